#!/usr/bin/env bash
# Times linking a generated i386 program into a raw binary image through
# kaz_link, best of several runs, beside `ld.lld --threads=1 -T bin.ld
# --oformat binary` on the same inputs in the same run.  The program has
# COUNT functions in 100 objects: 90 named on the command line and 10 in an
# archive that the first 90 pull in one after another; each function calls
# the one before it, and each object's first function calls the next
# object's last, so every object carries relocations into another.
#   - the link should take at most three times ld.lld's time;
#   - ten times the functions should take about ten times as long.
# The images must be equal.
# Usage: bench/generic_link_bench.sh PATH/TO/kaz_link [RUNS]
set -euo pipefail

link=${1:?usage: $0 PATH/TO/kaz_link [RUNS]}
runs=${2:-3}
[ -x "$link" ] || { echo "no kaz_link at $link" >&2; exit 1; }
for tool in llvm-mc llvm-ar ld.lld; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/best_of.sh"
echo 'SECTIONS { . = 0x10000; .text : { *(.text*) } =0 . = ALIGN(4); .data : { *(.data*) } .bss : { *(.bss*) *(COMMON) } }' \
  > "$work/bin.ld"

objects=100
for count in 100000 1000000; do
  dir=$work/$count
  mkdir -p "$dir"
  per=$((count / objects))
  for k in $(seq 0 $((objects - 1))); do
    awk -v k="$k" -v per="$per" -v last=$((objects - 1)) 'BEGIN {
      print "        .text"
      if (k == 0) print "        .globl _start\n_start:\n        call f0_0\n        hlt"
      for (i = 0; i < per; i++) {
        printf "        .globl f%d_%d\n        .type f%d_%d,@function\nf%d_%d:\n", k, i, k, i, k, i
        if (i > 0) printf "        call f%d_%d\n", k, i - 1
        else if (k < last) printf "        call f%d_%d\n", k + 1, per - 1
        print "        ret"
      }
      print "        .data"
      printf "        .globl d%d\nd%d:\n        .long f%d_0\n", k, k, k
    }' > "$dir/o$k.s"
    llvm-mc -triple=i386-pc-linux -filetype=obj -o "$dir/o$k.o" "$dir/o$k.s"
    rm "$dir/o$k.s"
  done
  direct=()
  for k in $(seq 0 89); do direct+=("$dir/o$k.o"); done
  members=()
  for k in $(seq 90 99); do members+=("$dir/o$k.o"); done
  llvm-ar rcs "$dir/lib.a" "${members[@]}"
  read -r peer_ms peer_kb < <(best_of ld.lld -m elf_i386 -static --threads=1 -T "$work/bin.ld" \
    --oformat binary -o "$dir/peer.img" "${direct[@]}" "$dir/lib.a")
  read -r link_ms link_kb < <(best_of "$link" -b binary -o "$dir/kaz.img" "${direct[@]}" "$dir/lib.a")
  cmp -s "$dir/peer.img" "$dir/kaz.img" || { echo "the images differ" >&2; exit 1; }
  echo "$count functions in $objects objects (10 in an archive):"
  echo "  ld.lld --threads=1 ${peer_ms} ms, ${peer_kb} KB"
  echo "  kaz_link ${link_ms} ms (at most $((3 * peer_ms)) ms), ${link_kb} KB"
  rm -rf "$dir"
done
