#!/usr/bin/env bash
# Times the V3 demangler's driver (demangle_bench) against llvm-cxxfilt on
# the dynamic symbols of the LLVM shared library: best of several runs of
# each, names per second, and how many names each decoded.
# Usage: bench/demangle_vs_cxxfilt.sh PATH/TO/demangle_bench [RUNS]
set -euo pipefail

driver=${1:?usage: $0 PATH/TO/demangle_bench [RUNS]}
runs=${2:-5}
cxxfilt=$(command -v llvm-cxxfilt || true)
library=$(ls /usr/lib/llvm-*/lib/libLLVM*.so* 2>/dev/null | head -n 1 || true)
[ -x "$driver" ] || { echo "no driver at $driver" >&2; exit 1; }
[ -n "$cxxfilt" ] || { echo "llvm-cxxfilt not on PATH" >&2; exit 1; }
[ -n "$library" ] || { echo "no libLLVM under /usr/lib/llvm-*/lib" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
llvm-nm -D -j "$library" | sed 's/@.*//' | grep '^_Z' | sort -u > "$work/corpus"
names=$(wc -l < "$work/corpus")
echo "corpus: $names names from $library"

# best_of NAME COMMAND...: the fastest of $runs runs in nanoseconds; the
# output of the last run is left in $work/NAME.out.
best_of() {
  local name=$1 best= start end elapsed
  shift
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" < "$work/corpus" > "$work/$name.out"
    end=$(date +%s%N)
    elapsed=$((end - start))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  echo "$best"
}

report() {
  local name=$1 nanoseconds=$2 decoded
  decoded=$(paste -d '\n' "$work/corpus" "$work/$name.out" | paste - - | awk -F '\t' '$1 != $2' | wc -l)
  awk -v n="$names" -v ns="$nanoseconds" -v d="$decoded" -v who="$name" \
    'BEGIN { printf "%-14s %8.3f s  %10.0f names/s  %d decoded\n", who, ns / 1e9, n / (ns / 1e9), d }'
}

ours=$(best_of demangle_bench "$driver")
theirs=$(best_of llvm-cxxfilt "$cxxfilt")
echo "best of $runs runs:"
report demangle_bench "$ours"
report llvm-cxxfilt "$theirs"
