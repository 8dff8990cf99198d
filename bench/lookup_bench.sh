#!/usr/bin/env bash
# Times the lookups of a loaded program beside llvm-dwarfdump in the same
# run, on generated i386 programs of 100,000 and 200,000 functions:
# lookup_bench loads the program, then times find_symbol of every
# function's name and line_location_for_pc of every function's entry.
#   - the two together should take at most the time of
#     `llvm-dwarfdump --debug-info --debug-line BIG`;
#   - twice the functions should take about twice as long.
# Usage: bench/lookup_bench.sh PATH/TO/lookup_bench [RUNS]
set -euo pipefail

bench=${1:?usage: $0 PATH/TO/lookup_bench [RUNS]}
runs=${2:-5}
[ -x "$bench" ] || { echo "no lookup_bench at $bench" >&2; exit 1; }
source "$(dirname "$0")/big_program.sh"
source "$(dirname "$0")/best_of.sh"

for count in 100000 200000; do
  make_program "$count"
  big=$work/big-$count
  read -r dump_ms dump_kb < <(best_of llvm-dwarfdump --debug-info --debug-line "$big")
  best=
  for _ in $(seq "$runs"); do
    line=$("$bench" "$big")
    ms=${line##*lookups }
    ms=${ms%% ms*}
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; report=$line; fi
  done
  echo "$count functions: llvm-dwarfdump --debug-info --debug-line ${dump_ms} ms, ${dump_kb} KB"
  echo "  $report"
  echo "  lookups ${best} ms (at most ${dump_ms} ms)"
done
