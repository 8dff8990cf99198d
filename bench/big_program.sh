# Sourced by the timing scripts of bench/: checks the tools the programs
# are built and compared with, sets $root to the repository and $work to a
# scratch directory removed on exit.  make_program COUNT then writes
# $work/big-COUNT, an i386 program of COUNT functions in ten units built by
# clang as DWARF 2, each function with a parameter, a local, a static and
# a structure of its unit, and its copy without debugging information,
# $work/big-COUNT-stripped.  write_big_unit writes one unit's source.
for tool in clang llvm-dwarfdump llvm-strip; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# write_big_unit UNIT COUNT writes $work/unitUNIT.c: COUNT functions of
# that unit (main in unit 0).
write_big_unit() {
  awk -v u="$1" -v n="$2" 'BEGIN {
    printf "struct s%d { int a; char b; struct s%d *next; };\n", u, u
    printf "static struct s%d head%d;\n", u, u
    for (i = 0; i < n; i++)
      printf "int f%d_%d(int x) { int y = x + %d; return y + head%d.a; }\n", u, i, i, u
    if (u == 0)
      print "int main(void) { return f0_0(1); }"
  }' > "$work/unit$1.c"
}

make_program() {
  local count=$1 per=$(( $1 / 10 )) objects=()
  clang -m32 -c -o "$work/start.o" "$root/tests/fixtures/start.S"
  for unit in $(seq 0 9); do
    write_big_unit "$unit" "$per"
    clang -m32 -std=c89 -O0 -fno-pic -gdwarf-2 -c -o "$work/unit$unit.o" "$work/unit$unit.c"
    objects+=("$work/unit$unit.o")
  done
  clang -m32 -fuse-ld=lld -nostdlib -static -o "$work/big-$count" "$work/start.o" "${objects[@]}"
  llvm-strip --strip-debug -o "$work/big-$count-stripped" "$work/big-$count"
}
