#!/usr/bin/env bash
# Times reading the macro information of generated i386 programs of 200
# units, each including a header of 5,000 and then 10,000 definitions,
# built by gcc with -g3, best of several runs each, beside
# `llvm-dwarfdump --debug-macro BIG` in the same run:
#   - the macro share of `symbol-file -readnow` (the -g3 build less the
#     same build with -g) should take at most the dump's time;
#   - twice the definitions should take about twice as long.
# Usage: bench/macro_load_bench.sh PATH/TO/wyr [RUNS]
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr [RUNS]}
runs=${2:-3}
[ -x "$wyr" ] || { echo "no wyr at $wyr" >&2; exit 1; }
for tool in gcc clang llvm-dwarfdump; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/bench/best_of.sh"

# make_program DEFINITIONS DEBUG-FLAG: $work/macros-DEFINITIONS-FLAG.
make_program() {
  local defs=$1 flag=$2 objects=()
  awk -v n="$defs" 'BEGIN { for (i = 0; i < n; i++) printf "#define M%d (%d + M%d)\n", i, i, i + 1 }' \
    > "$work/defs.h"
  clang -m32 -c -o "$work/start.o" "$root/tests/fixtures/start.S"
  for unit in $(seq 0 199); do
    {
      echo '#include "defs.h"'
      echo "int f$unit(int x) { return x + $unit; }"
      [ "$unit" = 0 ] && echo 'int main(void) { return f0(1); }'
    } > "$work/unit$unit.c"
    gcc -m32 -std=c89 -O0 -fno-pie -ffreestanding -nostdinc -gdwarf-2 -gstrict-dwarf "$flag" \
      -c -o "$work/unit$unit-$flag.o" -I"$work" "$work/unit$unit.c"
    objects+=("$work/unit$unit-$flag.o")
  done
  clang -m32 -fuse-ld=lld -nostdlib -static -o "$work/macros-$defs$flag" "$work/start.o" \
    "${objects[@]}"
}

for defs in 5000 10000; do
  make_program "$defs" -g3
  make_program "$defs" -g
  big=$work/macros-$defs-g3
  read -r dump_ms dump_kb < <(best_of llvm-dwarfdump --debug-macro "$big")
  echo "symbol-file -readnow $big" > "$work/g3.cmd"
  echo "symbol-file -readnow $work/macros-$defs-g" > "$work/g.cmd"
  read -r g3_ms g3_kb < <(best_of "$wyr" -q -nx --batch -x "$work/g3.cmd")
  read -r g_ms _ < <(best_of "$wyr" -q -nx --batch -x "$work/g.cmd")
  echo "200 units of $defs definitions, $(( $(stat -c %s "$big") / 1024 )) KiB:"
  echo "  llvm-dwarfdump --debug-macro ${dump_ms} ms, ${dump_kb} KB"
  echo "  macro share $((g3_ms - g_ms)) ms (at most ${dump_ms} ms); -g3 load ${g3_ms} ms, ${g3_kb} KB"
done
