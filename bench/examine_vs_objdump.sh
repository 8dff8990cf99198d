#!/usr/bin/env bash
# Times `x/262144xw` over a 1 MiB initialised array of a program built
# here (`wyr -q -nx --batch -x CMDS`, output discarded, less wyr's start-up
# with the file alone) against `llvm-objdump -s -j .data` on the same file;
# best of several runs each.  Examining should take at most three times
# what llvm-objdump takes to dump the section.
# Usage: bench/examine_vs_objdump.sh PATH/TO/wyr [RUNS]
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr [RUNS]}
runs=${2:-5}
[ -x "$wyr" ] || { echo "no wyr at $wyr" >&2; exit 1; }
for tool in clang llvm-objdump; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 262144 words of data that do not repeat, and an entry point.
cat > "$work/big.c" <<'PROGRAM'
#define ROW(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
#define ROWS8(n) ROW(n), ROW(n + 8), ROW(n + 16), ROW(n + 24), ROW(n + 32), ROW(n + 40), ROW(n + 48), ROW(n + 56)
#define ROWS64(n) ROWS8(n), ROWS8(n + 64), ROWS8(n + 128), ROWS8(n + 192), ROWS8(n + 256), ROWS8(n + 320), ROWS8(n + 384), ROWS8(n + 448)
#define ROWS512(n) ROWS64(n), ROWS64(n + 512), ROWS64(n + 1024), ROWS64(n + 1536), ROWS64(n + 2048), ROWS64(n + 2560), ROWS64(n + 3072), ROWS64(n + 3584)
#define ROWS4K(n) ROWS512(n), ROWS512(n + 4096), ROWS512(n + 8192), ROWS512(n + 12288), ROWS512(n + 16384), ROWS512(n + 20480), ROWS512(n + 24576), ROWS512(n + 28672)
#define ROWS32K(n) ROWS4K(n), ROWS4K(n + 32768), ROWS4K(n + 65536), ROWS4K(n + 98304), ROWS4K(n + 131072), ROWS4K(n + 163840), ROWS4K(n + 196608), ROWS4K(n + 229376)
unsigned int big[262144] = {ROWS32K(1)};
void _start(void) { for (;;) ; }
PROGRAM
clang -m32 -O0 -fuse-ld=lld -nostdlib -static -o "$work/big" "$work/big.c"

printf 'set width 0\nset height 0\nfile %s\n' "$work/big" > "$work/open.cmd"
cp "$work/open.cmd" "$work/examine.cmd"
printf 'x/262144xw &big\n' >> "$work/examine.cmd"

lines=$("$wyr" -q -nx --batch -x "$work/examine.cmd" 2>/dev/null | grep -c '0x[0-9a-f]* <big+*[0-9]*>:')
[ "$lines" -eq 65536 ] || { echo "x printed $lines lines, not 65536" >&2; exit 1; }

. "$(dirname "$0")/best_of.sh"
opening=$(best_of "$wyr" -q -nx --batch -x "$work/open.cmd")
ours=$(best_of "$wyr" -q -nx --batch -x "$work/examine.cmd")
objdump=$(best_of llvm-objdump -s -j .data "$work/big")
ours_ms=${ours% *}
opening_ms=${opening% *}
objdump_ms=${objdump% *}
elapsed=$(( ours_ms - opening_ms > 0 ? ours_ms - opening_ms : 1 ))
echo "x/262144xw over 1 MiB: ${elapsed} ms (total ${ours_ms} ms, opening ${opening_ms} ms, peak ${ours#* } KB)"
echo "llvm-objdump -s -j .data: ${objdump_ms} ms (peak ${objdump#* } KB)"
echo "ratio: $(( elapsed * 100 / (objdump_ms > 0 ? objdump_ms : 1) ))% of llvm-objdump (goal: at most 300%)"
