#!/usr/bin/env bash
# Reading the minimal symbols of generated i386 ELF programs of 100,000 and
# 1,000,000 functions (symbols kept, no debugging information): the time and
# peak memory of `wyr -q -nx --batch BIG` beside `llvm-nm BIG`, best of
# several runs each, and the bytes wyr needs per symbol beyond its start-up.
# wyr's peak should stay below llvm-nm's at both sizes, and ten times the
# functions should take about ten times as long.  A second wyr (an earlier
# build) is measured in the same run, so that the two can be compared.
# Usage: bench/minsyms_vs_nm.sh PATH/TO/wyr [PATH/TO/EARLIER/wyr] [RUNS] [COUNTS]
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr [PATH/TO/EARLIER/wyr] [RUNS] [COUNTS]}
earlier=${2:-}
runs=${3:-5}
counts=${4:-"100000 1000000"}
for binary in "$wyr" ${earlier:+"$earlier"}; do
  [ -x "$binary" ] || { echo "no wyr at $binary" >&2; exit 1; }
done
for tool in clang llvm-nm llvm-strip; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 1; }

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

source "$(dirname "$0")/best_of.sh"

declare -A startup_ms startup_kb
for binary in "$wyr" ${earlier:+"$earlier"}; do
  read -r startup_ms[$binary] startup_kb[$binary] < <(best_of "$binary" -q -nx --batch)
  echo "$binary without a file: ${startup_ms[$binary]} ms, ${startup_kb[$binary]} KB"
done
for count in $counts; do
  make_program "$count"
  read -r nm_ms nm_kb < <(best_of llvm-nm "$work/big-$count")
  echo "$count functions: llvm-nm $nm_ms ms, $nm_kb KB"
  for binary in "$wyr" ${earlier:+"$earlier"}; do
    read -r ms kb < <(best_of "$binary" -q -nx --batch "$work/big-$count")
    per_symbol=$(( (kb - startup_kb[$binary]) * 1024 / count ))
    echo "  $binary: $ms ms (reading $((ms - startup_ms[$binary])) ms), $kb KB" \
      "(${per_symbol} bytes per symbol)"
  done
done
