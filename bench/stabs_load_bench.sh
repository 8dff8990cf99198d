#!/usr/bin/env bash
# Times reading the stabs of generated i386 programs of 20,000 and 40,000
# functions in 20 units (gcc -gstabs+, linked with their string sections
# added back), best of several runs each, beside
# `llvm-objdump -s -j .stab -j .stabstr BIG` in the same run:
#   - `wyr -q -nx --batch BIG`, less wyr's start-up without a file, should
#     take no longer than the dump, and with --readnow at most three times
#     its time;
#   - twice the functions should take about twice as long.
# Usage: bench/stabs_load_bench.sh PATH/TO/wyr [RUNS]
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr [RUNS]}
runs=${2:-5}
[ -x "$wyr" ] || { echo "no wyr at $wyr" >&2; exit 1; }
for tool in gcc ld.lld llvm-objcopy llvm-readelf llvm-objdump python3; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done
source "$(dirname "$0")/big_program.sh"
source "$(dirname "$0")/best_of.sh"

# make_stabs_program COUNT writes $work/big-COUNT.
make_stabs_program() {
  local count=$1 per=$(( $1 / 20 )) objects=()
  clang -m32 -c -o "$work/start.o" "$root/tests/fixtures/start.S"
  for unit in $(seq 0 19); do
    write_big_unit "$unit" "$per"
    (cd "$work" && gcc -m32 -std=c89 -O0 -fno-pie -ffreestanding -w -gstabs+ -c \
      -o "unit$unit.o" "unit$unit.c")
    objects+=("$work/unit$unit.o")
  done
  python3 "$root/tests/fixtures/stabs/link_stabs.py" "$work/big-$count" ld.lld llvm-objcopy \
    llvm-readelf -- "$work/start.o" "${objects[@]}"
}

read -r startup_ms startup_kb < <(best_of "$wyr" -q -nx --batch)
echo "wyr start-up without a file: ${startup_ms} ms, ${startup_kb} KB"
for count in 20000 40000; do
  make_stabs_program "$count"
  big=$work/big-$count
  size=$(stat -c %s "$big")
  read -r dump_ms dump_kb < <(best_of llvm-objdump -s -j .stab -j .stabstr "$big")
  read -r load_ms load_kb < <(best_of "$wyr" -q -nx --batch "$big")
  read -r readnow_ms readnow_kb < <(best_of "$wyr" -q -nx --batch --readnow "$big")
  load_ms=$((load_ms - startup_ms))
  readnow_ms=$((readnow_ms - startup_ms))
  echo "$count functions, $((size / 1024)) KiB:"
  echo "  llvm-objdump -s -j .stab -j .stabstr ${dump_ms} ms, ${dump_kb} KB"
  echo "  wyr load ${load_ms} ms (at most ${dump_ms} ms), ${load_kb} KB;" \
       "--readnow ${readnow_ms} ms (at most $((3 * dump_ms)) ms), ${readnow_kb} KB"
done
