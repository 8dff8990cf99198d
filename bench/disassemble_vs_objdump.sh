#!/usr/bin/env bash
# Times `disassemble START END` over the whole .text of the 32-bit C library
# opened as the executable (`wyr -q -nx --batch -x CMDS`, output discarded,
# less wyr's start-up with the file alone) against `llvm-objdump -d
# --no-show-raw-insn -j .text` on the same file; best of several runs each,
# reported as instructions per second.  The disassembler should reach at
# least llvm-objdump's rate.
# Usage: bench/disassemble_vs_objdump.sh PATH/TO/wyr [RUNS] [FILE]
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr [RUNS] [FILE]}
runs=${2:-5}
file=${3:-$(gcc -m32 -print-file-name=libc.so.6 2>/dev/null || true)}
[ -x "$wyr" ] || { echo "no wyr at $wyr" >&2; exit 1; }
[ -f "$file" ] || { echo "no 32-bit C library (install gcc-multilib) or FILE given" >&2; exit 1; }
for tool in llvm-objdump llvm-readelf; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done
file=$(realpath "$file")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The .text's bounds from llvm-readelf.
read -r start size < <(llvm-readelf -S -W "$file" |
  awk '$2 == ".text" { print $4, $6; exit } $3 == ".text" { print $5, $7; exit }')
[ -n "${start:-}" ] || { echo "$file has no .text" >&2; exit 1; }
low=$((16#$start))
high=$((low + 16#$size))
printf 'set width 0\nset height 0\nexec-file %s\n' "$file" > "$work/open.cmd"
cp "$work/open.cmd" "$work/disassemble.cmd"
printf 'disassemble 0x%x 0x%x\n' "$low" "$high" >> "$work/disassemble.cmd"

# The instructions, counted once from our own listing.
insns=$("$wyr" -q -nx --batch -x "$work/disassemble.cmd" 2>/dev/null | grep -c '^0x')
theirs=$(llvm-objdump -d --no-show-raw-insn -j .text "$file" | grep -c '^ *[0-9a-f]*:')

# best_ms COMMAND...: the fastest of $runs runs, in milliseconds.
. "$(dirname "$0")/best_of.sh"
best_ms() { best_of "$@" | cut -d' ' -f1; }

opening=$(best_ms "$wyr" -q -nx --batch -x "$work/open.cmd")
ours=$(best_ms "$wyr" -q -nx --batch -x "$work/disassemble.cmd")
objdump=$(best_ms llvm-objdump -d --no-show-raw-insn -j .text "$file")
elapsed=$(( ours - opening > 0 ? ours - opening : 1 ))
echo "$file .text: $insns instructions (llvm-objdump lists $theirs)"
echo "wyr disassemble: ${elapsed} ms ($((insns * 1000 / elapsed)) instructions/s; total $ours ms, opening $opening ms)"
echo "llvm-objdump: ${objdump} ms ($((theirs * 1000 / (objdump > 0 ? objdump : 1))) instructions/s)"
