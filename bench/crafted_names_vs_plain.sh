#!/usr/bin/env bash
# Loading a program of many old-scheme names built to make the demangler
# retry (each a 72-byte name and "_<i>") against one of as many plain names
# of the same length, and one of as many ordinary old-scheme names of that
# length (a function of many int arguments): the time of
# `wyr -q -nx --batch PROG` for each, best of several runs, in one run.  The
# crafted names should load within ten times of the plain ones.
# Usage: bench/crafted_names_vs_plain.sh PATH/TO/wyr [COUNT] [RUNS]
set -euo pipefail

wyr=${1:?usage: $0 PATH/TO/wyr [COUNT] [RUNS]}
count=${2:-4000}
runs=${3:-5}
[ -x "$wyr" ] || { echo "no wyr at $wyr" >&2; exit 1; }
command -v clang > /dev/null || { echo "clang not on PATH" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

crafted='__t1a1Pc55__00000N949_0f__f__A0Fi__t1a_t1a1Pc5__t1a1Pc55__0000000N49_0'
plain=$(printf 'plain%0*d' $(( ${#crafted} - 5 )) 0)
ordinary=__F$(printf 'i%.0s' $(seq $(( ${#crafted} - 4 ))))

# make_program NAME PREFIX [SUFFIX]: $work/NAME with $count functions
# PREFIX<i>SUFFIX.
make_program() {
  awk -v n="$count" -v prefix="$2" -v suffix="${3:-}" 'BEGIN {
    print "\t.text\n\t.globl\t_start\n_start:\tret"
    for (i = 0; i < n; i++) {
      name = prefix i suffix
      printf "\t.globl\t%s\n\t.type\t%s, @function\n%s:\tret\n", name, name, name
    }
  }' > "$work/$1.S"
  clang -m32 -nostdlib -static -fuse-ld=lld -o "$work/$1" "$work/$1.S"
}

# best_ms COMMAND...: the fastest of $runs runs, in milliseconds.
. "$(dirname "$0")/best_of.sh"
best_ms() { best_of "$@" | cut -d' ' -f1; }

make_program crafted "${crafted}_"
make_program plain "${plain}_"
make_program ordinary f "$ordinary"
startup=$(best_ms "$wyr" -q -nx --batch)
crafted_ms=$(best_ms "$wyr" -q -nx --batch "$work/crafted")
plain_ms=$(best_ms "$wyr" -q -nx --batch "$work/plain")
ordinary_ms=$(best_ms "$wyr" -q -nx --batch "$work/ordinary")
echo "wyr start-up without a file: $startup ms"
echo "$count crafted names: $crafted_ms ms; $count plain names: $plain_ms ms;" \
  "$count ordinary old-scheme names: $ordinary_ms ms"
echo "ratio of the loads: $(awk -v a="$crafted_ms" -v b="$plain_ms" 'BEGIN { printf "%.1f", a / (b ? b : 1) }')," \
  "beyond start-up: $(awk -v a="$crafted_ms" -v b="$plain_ms" -v s="$startup" \
  'BEGIN { d = b - s; printf "%.1f", (a - s) / (d > 0 ? d : 1) }')"
