#!/usr/bin/env bash
# Times copying generated i386 ELF objects of 10,000 and 100,000 functions
# (each with a global symbol, a call to the one before and a relocation)
# through kaz_copy, best of several runs each, beside
# `llvm-objcopy BIG OUT` in the same run:
#   - the copy should take at most twice the time of llvm-objcopy;
#   - ten times the functions should take about ten times as long.
# Usage: bench/elf_copy_bench.sh PATH/TO/kaz_copy [RUNS]
set -euo pipefail

copy=${1:?usage: $0 PATH/TO/kaz_copy [RUNS]}
runs=${2:-5}
[ -x "$copy" ] || { echo "no kaz_copy at $copy" >&2; exit 1; }
for tool in llvm-mc llvm-objcopy llvm-nm; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/best_of.sh"

for count in 10000 100000; do
  source=$work/big-$count.s
  big=$work/big-$count.o
  awk -v n="$count" 'BEGIN {
    print "        .text"
    for (i = 0; i < n; i++) {
      printf "        .globl f%d\n        .type f%d,@function\nf%d:\n", i, i, i
      if (i > 0) printf "        call f%d\n", i - 1
      print "        ret"
    }
    print "        .data"
    for (i = 0; i < n; i += 10) printf "        .long f%d\n", i
  }' > "$source"
  llvm-mc -triple=i386-pc-linux -filetype=obj -o "$big" "$source"
  size=$(stat -c %s "$big")
  read -r peer_ms peer_kb < <(best_of llvm-objcopy "$big" "$work/peer.o")
  read -r copy_ms copy_kb < <(best_of "$copy" "$big" "$work/copy.o")
  cmp -s <(llvm-nm "$big") <(llvm-nm "$work/copy.o") || { echo "the copy's symbols differ" >&2; exit 1; }
  echo "$count functions, $((size / 1024)) KiB:"
  echo "  llvm-objcopy ${peer_ms} ms, ${peer_kb} KB"
  echo "  kaz_copy ${copy_ms} ms (at most $((2 * peer_ms)) ms), ${copy_kb} KB"
done
