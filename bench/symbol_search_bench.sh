#!/usr/bin/env bash
# Times "info functions" over generated i386 programs of 100,000 and
# 200,000 functions in ten units (DWARF 2, every unit read in by the
# search), best of several runs each, beside `llvm-dwarfdump --debug-info
# BIG` in the same run.  The listing (the run less the same run without
# the command) should take no longer than the dump, and twice the
# functions about twice as long.
# Usage: bench/symbol_search_bench.sh PATH/TO/wyr [RUNS]
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr [RUNS]}
runs=${2:-5}
[ -x "$wyr" ] || { echo "no wyr at $wyr" >&2; exit 1; }
source "$(dirname "$0")/big_program.sh"
source "$(dirname "$0")/best_of.sh"

echo "info functions" > "$work/listing.cmd"
previous_ms=
for count in 100000 200000; do
  make_program "$count"
  big=$work/big-$count
  read -r dump_ms dump_kb < <(best_of llvm-dwarfdump --debug-info "$big")
  read -r load_ms _ < <(best_of "$wyr" -q -nx --batch "$big")
  read -r listing_ms listing_kb < <(best_of "$wyr" -q -nx --batch -x "$work/listing.cmd" "$big")
  search_ms=$((listing_ms - load_ms))
  echo "$count functions:"
  echo "  llvm-dwarfdump --debug-info ${dump_ms} ms, ${dump_kb} KB"
  echo "  info functions ${search_ms} ms (at most ${dump_ms} ms), ${listing_kb} KB;" \
       "load alone ${load_ms} ms"
  if [ -n "$previous_ms" ]; then
    echo "  scaling: ${search_ms} ms against ${previous_ms} ms at half the functions" \
         "(about twice)"
  fi
  previous_ms=$search_ms
done
