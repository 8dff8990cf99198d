#!/usr/bin/env bash
# Times reading the DWARF 2 of generated i386 programs of 100,000 and
# 200,000 functions in ten units, best of several runs each, beside
# `cat BIG` and `llvm-dwarfdump --debug-info BIG` in the same run:
#   - `wyr -q -nx --batch BIG`, less wyr's start-up without a file, should
#     take at most half the dump's time, and with --readnow at most its
#     whole time;
#   - the DWARF share (the load less the load of the same program after
#     llvm-strip --strip-debug) should stay within 50 plain reads of it;
#   - twice the functions should take about twice as long.
# Usage: bench/dwarf2_load_bench.sh PATH/TO/wyr [RUNS]
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr [RUNS]}
runs=${2:-5}
[ -x "$wyr" ] || { echo "no wyr at $wyr" >&2; exit 1; }
for tool in clang llvm-dwarfdump llvm-strip; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_program COUNT: $work/big-COUNT, COUNT functions in ten units, each
# with a parameter, a local, a static and a structure of its unit.
make_program() {
  local count=$1 per=$(( $1 / 10 )) objects=()
  clang -m32 -c -o "$work/start.o" "$root/tests/fixtures/start.S"
  for unit in $(seq 0 9); do
    awk -v u="$unit" -v n="$per" 'BEGIN {
      printf "struct s%d { int a; char b; struct s%d *next; };\n", u, u
      printf "static struct s%d head%d;\n", u, u
      for (i = 0; i < n; i++)
        printf "int f%d_%d(int x) { int y = x + %d; return y + head%d.a; }\n", u, i, i, u
      if (u == 0)
        print "int main(void) { return f0_0(1); }"
    }' > "$work/unit$unit.c"
    clang -m32 -std=c89 -O0 -fno-pic -gdwarf-2 -c -o "$work/unit$unit.o" "$work/unit$unit.c"
    objects+=("$work/unit$unit.o")
  done
  clang -m32 -fuse-ld=lld -nostdlib -static -o "$work/big-$count" "$work/start.o" "${objects[@]}"
  llvm-strip --strip-debug -o "$work/big-$count-stripped" "$work/big-$count"
}

source "$(dirname "$0")/best_of.sh"

read -r startup_ms startup_kb < <(best_of "$wyr" -q -nx --batch)
echo "wyr start-up without a file: ${startup_ms} ms, ${startup_kb} KB"
for count in 100000 200000; do
  make_program "$count"
  big=$work/big-$count
  size=$(stat -c %s "$big")
  read -r cat_ms _ < <(best_of cat "$big")
  read -r dump_ms dump_kb < <(best_of llvm-dwarfdump --debug-info "$big")
  read -r load_ms load_kb < <(best_of "$wyr" -q -nx --batch "$big")
  read -r readnow_ms readnow_kb < <(best_of "$wyr" -q -nx --batch --readnow "$big")
  read -r stripped_ms _ < <(best_of "$wyr" -q -nx --batch "$big-stripped")
  load_ms=$((load_ms - startup_ms))
  readnow_ms=$((readnow_ms - startup_ms))
  stripped_ms=$((stripped_ms - startup_ms))
  echo "$count functions, $((size / 1024)) KiB:"
  echo "  cat ${cat_ms} ms; llvm-dwarfdump --debug-info ${dump_ms} ms, ${dump_kb} KB"
  echo "  wyr load ${load_ms} ms (at most $((dump_ms / 2)) ms), ${load_kb} KB;" \
       "--readnow ${readnow_ms} ms (at most ${dump_ms} ms), ${readnow_kb} KB"
  echo "  DWARF share $((load_ms - stripped_ms)) ms (at most 50 reads, $((50 * cat_ms)) ms;" \
       "stripped load ${stripped_ms} ms)"
done
