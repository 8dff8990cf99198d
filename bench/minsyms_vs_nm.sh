#!/usr/bin/env bash
# Times reading the minimal symbols of generated i386 ELF programs of
# 100,000 and 200,000 functions (symbols kept, no debugging information):
# `wyr -q -nx --batch BIG`, less wyr's start-up without a file, against
# `llvm-nm BIG`; best of several runs each.  The first should stay within
# twice llvm-nm, and twice the functions should take about twice as long.
# Usage: bench/minsyms_vs_nm.sh PATH/TO/wyr [RUNS]
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr [RUNS]}
runs=${2:-5}
[ -x "$wyr" ] || { echo "no wyr at $wyr" >&2; exit 1; }
for tool in clang llvm-nm llvm-strip; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_program COUNT: $work/big-COUNT, COUNT global functions.
make_program() {
  local count=$1
  awk -v n="$count" 'BEGIN {
    print "\t.text\n\t.globl\t_start\n_start:\tret"
    for (i = 0; i < n; i++)
      printf "\t.globl\tf%d\n\t.type\tf%d, @function\nf%d:\tret\n\t.size\tf%d, 1\n", i, i, i, i
  }' > "$work/big-$count.S"
  clang -m32 -nostdlib -static -fuse-ld=lld -o "$work/big-$count" "$work/big-$count.S"
  llvm-strip --strip-debug "$work/big-$count"
}

# best_of COMMAND...: the fastest of $runs runs, in milliseconds.
best_of() {
  local best= start end elapsed
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 < /dev/null
    end=$(date +%s%N)
    elapsed=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  echo "$best"
}

startup=$(best_of "$wyr" -q -nx --batch)
echo "wyr start-up without a file: ${startup} ms"
for count in 100000 200000; do
  make_program "$count"
  reading=$(best_of "$wyr" -q -nx --batch "$work/big-$count")
  nm=$(best_of llvm-nm "$work/big-$count")
  echo "$count functions: wyr $((reading - startup)) ms (total $reading ms), llvm-nm $nm ms"
done
