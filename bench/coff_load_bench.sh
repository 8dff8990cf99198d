#!/usr/bin/env bash
# Times reading generated i386 COFF programs of 20,000 and 40,000
# functions in 20 files (an argument, a block with a local and three line
# rows each, a structure per file), written by write_big_coff, best of
# several runs each, beside `llvm-readobj --symbols BIG` in the same run:
#   - `wyr -q -nx --batch BIG`, less wyr's start-up without a file, should
#     take at most twice the time of the dump;
#   - twice the functions should take about twice as long.
# Usage: bench/coff_load_bench.sh PATH/TO/wyr PATH/TO/write_big_coff [RUNS]
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr PATH/TO/write_big_coff [RUNS]}
writer=${2:?usage: $0 PATH/TO/wyr PATH/TO/write_big_coff [RUNS]}
runs=${3:-5}
[ -x "$wyr" ] || { echo "no wyr at $wyr" >&2; exit 1; }
[ -x "$writer" ] || { echo "no write_big_coff at $writer" >&2; exit 1; }
command -v llvm-readobj > /dev/null || { echo "llvm-readobj not on PATH" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/best_of.sh"

read -r startup_ms startup_kb < <(best_of "$wyr" -q -nx --batch)
echo "wyr start-up without a file: ${startup_ms} ms, ${startup_kb} KB"
for count in 20000 40000; do
  big=$work/big-$count.coff
  "$writer" "$big" "$count"
  size=$(stat -c %s "$big")
  read -r dump_ms dump_kb < <(best_of llvm-readobj --symbols "$big")
  read -r load_ms load_kb < <(best_of "$wyr" -q -nx --batch "$big")
  load_ms=$((load_ms - startup_ms))
  echo "$count functions, $((size / 1024)) KiB:"
  echo "  llvm-readobj --symbols ${dump_ms} ms, ${dump_kb} KB"
  echo "  wyr load ${load_ms} ms (at most $((2 * dump_ms)) ms), ${load_kb} KB"
done
