# Sourced by the timing scripts of bench/: checks the tools the programs
# are built and compared with, sets $root to the repository and $work to a
# scratch directory removed on exit.  make_program COUNT then writes
# $work/big-COUNT, an i386 program of COUNT functions in ten units built by
# clang as DWARF 2, each function with a parameter, a local, a static and
# a structure of its unit, and its copy without debugging information,
# $work/big-COUNT-stripped.
for tool in clang llvm-dwarfdump llvm-strip; do
  command -v "$tool" > /dev/null || { echo "$tool not on PATH" >&2; exit 1; }
done
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_program() {
  local count=$1 per=$(( $1 / 10 )) objects=()
  clang -m32 -c -o "$work/start.o" "$root/tests/fixtures/start.S"
  for unit in $(seq 0 9); do
    awk -v u="$unit" -v n="$per" 'BEGIN {
      printf "struct s%d { int a; char b; struct s%d *next; };\n", u, u
      printf "static struct s%d head%d;\n", u, u
      for (i = 0; i < n; i++)
        printf "int f%d_%d(int x) { int y = x + %d; return y + head%d.a; }\n", u, i, i, u
      if (u == 0)
        print "int main(void) { return f0_0(1); }"
    }' > "$work/unit$unit.c"
    clang -m32 -std=c89 -O0 -fno-pic -gdwarf-2 -c -o "$work/unit$unit.o" "$work/unit$unit.c"
    objects+=("$work/unit$unit.o")
  done
  clang -m32 -fuse-ld=lld -nostdlib -static -o "$work/big-$count" "$work/start.o" "${objects[@]}"
  llvm-strip --strip-debug -o "$work/big-$count-stripped" "$work/big-$count"
}
