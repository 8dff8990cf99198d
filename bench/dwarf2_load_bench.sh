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
source "$(dirname "$0")/big_program.sh"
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
