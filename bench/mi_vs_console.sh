#!/usr/bin/env bash
# Times one command with a long listing under --interpreter=mi beside the
# same command under the console interpreter, in the same run, on a
# generated i386 program of 10,000 functions (some 10,000 lines of output):
# the machine interface should take at most 1.3 times the console's time.
# Usage: bench/mi_vs_console.sh PATH/TO/wyr [RUNS] [COMMAND]
# COMMAND defaults to "info functions".
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr [RUNS] [COMMAND]}
runs=${2:-5}
command=${3:-info functions}
[ -x "$wyr" ] || { echo "no wyr at $wyr" >&2; exit 1; }
source "$(dirname "$0")/big_program.sh"

make_program 10000
big=$work/big-10000
printf '%s\n' "$command" > "$work/commands"
export HOME=$work

# The listing is printed under the mi interpreter as "~" records.
best_console=
best_mi=
for _ in $(seq "$runs"); do
  for interpreter in console mi; do
    start=$(date +%s%N)
    "$wyr" -q -nx --interpreter="$interpreter" "$big" < "$work/commands" > "$work/out.$interpreter" 2>&1
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ "$interpreter" = console ]; then
      if [ -z "$best_console" ] || [ "$ms" -lt "$best_console" ]; then best_console=$ms; fi
    else
      if [ -z "$best_mi" ] || [ "$ms" -lt "$best_mi" ]; then best_mi=$ms; fi
    fi
  done
done
lines=$(wc -l < "$work/out.console")
records=$(grep -c '^~' "$work/out.mi" || true)
echo "\"$command\" on 10000 functions: console ${best_console} ms (${lines} lines), mi ${best_mi} ms (${records} \"~\" records)"
echo "  mi / console = $(awk -v m="$best_mi" -v c="$best_console" 'BEGIN { printf "%.2f", c ? m / c : 0 }') (at most 1.30)"
