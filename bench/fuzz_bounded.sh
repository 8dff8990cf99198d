#!/bin/bash
# Builds the libFuzzer targets in bench/ against the project's libraries and
# runs each for a bounded time, seeded where seeds exist.  Not run in CI.
#
#   bench/fuzz_bounded.sh [SECONDS_EACH] [BUILD_DIR]
#
# SECONDS_EACH defaults to 60, BUILD_DIR to build-fuzz in the repository;
# WYR_FUZZ_ONLY="fuzz_a fuzz_b" runs only the targets it names.
# A crash leaves its input as BUILD_DIR/findings/<target>/crash-* and the
# script exits non-zero after running the rest.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
case $seconds in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS_EACH] [BUILD_DIR]" >&2; exit 2 ;;
esac

if ! command -v clang++ >/dev/null; then
  echo "clang++ is needed (Debian package clang)" >&2
  exit 2
fi
# The fuzzer runtime ships apart from the compiler.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' \
  >"$probe/probe.cc"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cc" -o "$probe/probe" 2>/dev/null; then
  echo "libFuzzer's runtime is missing: install Debian's libclang-rt-14-dev" >&2
  exit 2
fi

targets=()
for name in fuzz_elf fuzz_archive fuzz_symbol_load fuzz_dwarf2 fuzz_dwarf1 fuzz_memimg fuzz_demangle \
    fuzz_disasm fuzz_packet_receiver fuzz_remote_replies fuzz_mem_commands fuzz_exec_transfers \
    fuzz_init_file fuzz_number_list fuzz_thread_apply fuzz_old_formats \
    fuzz_history_expand fuzz_dwarf_expr fuzz_macinfo fuzz_macro_expand \
    fuzz_stabs_strings fuzz_stabs_sections fuzz_c_expression fuzz_pascal_expression \
    fuzz_m2_expression fuzz_mi_parse fuzz_program_settings \
    fuzz_location_spec fuzz_symbol_search fuzz_ecoff \
    fuzz_break_commands fuzz_printf_display fuzz_language_expression fuzz_agent_bytecode \
    fuzz_action_lines fuzz_trace_replies fuzz_cisco_relay fuzz_kod_replies fuzz_monitor_input \
    fuzz_mi_commands fuzz_java_classes fuzz_version_script fuzz_link_object fuzz_eh_frame; do
  case " ${WYR_FUZZ_ONLY:-$name} " in *" $name "*) ;; *) continue ;; esac
  [ -f "$root/bench/$name.cc" ] && targets+=("$name")
done

# The libraries carry coverage; the fixtures give the ELF target its seeds.
# The targets run from their findings folders, so the build folder is made
# absolute first.
mkdir -p "$build" && build=$(cd "$build" && pwd)
CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >"$build/configure.log" 2>&1 ||
  { echo "configure failed; see $build/configure.log" >&2; exit 1; }
# Every library, from the top of cmake/layers.txt down: each comes before
# the libraries it uses, so one pass of the linker resolves them all.
archives=()
for library in $(sed 's/#.*//' "$root/cmake/layers.txt" | tac | tr -s ' \t' '\n'); do
  archives+=("src/$library/libwyr_${library//\//_}.a")
done
cmake --build "$build" --target "${archives[@]}" wyr_fixtures >"$build/libraries.log" 2>&1 ||
  { echo "building the libraries failed; see $build/libraries.log" >&2; exit 1; }
archives=("${archives[@]/#/$build/}")

# A seed of FIRST_BYTE followed by the i386 COFF object clang writes for
# the C SOURCE, as OUT; nothing without clang.
clang_coff_seed() {
  local first=$1 source=$2 out=$3
  command -v clang >/dev/null || return 0
  echo "$source" >"$out.c"
  clang --target=i386-pc-windows-msvc -c -g0 -fno-addrsig -o "$out.o" "$out.c" 2>/dev/null &&
    { printf "$first"; cat "$out.o"; } >"$out"
  rm -f "$out.c" "$out.o"
}

seed_corpus() {
  local name=$1 corpus=$2
  mkdir -p "$corpus"
  case $name in
    fuzz_elf)
      for f in "$build"/tests/fixtures/*; do
        [ -f "$f" ] && head -c 4 "$f" | grep -q 'ELF' && cp "$f" "$corpus/"
      done
      # A core: one note segment with a process status and a process
      # information note, and one loaded segment.
      python3 - "$corpus/seed.core" <<'PY'
import struct, sys
def note(name, kind, desc):
    n = name + b"\0"
    pad = lambda b: b + b"\0" * (-len(b) % 4)
    return struct.pack("<III", len(n), len(desc), kind) + pad(n) + pad(desc)
status = bytearray(144); status[12] = 11; status[24:28] = struct.pack("<I", 100)
info = bytearray(124); info[28:33] = b"prog\0"; info[44:52] = b"./prog \0"
notes = note(b"CORE", 1, bytes(status)) + note(b"CORE", 3, bytes(info))
phoff, phnum = 52, 2
data = phoff + 32 * phnum
header = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
header += struct.pack("<HHIIIIIHHHHHH", 4, 3, 1, 0, phoff, 0, 0, 52, 32, phnum, 40, 0, 0)
phdrs = struct.pack("<IIIIIIII", 4, data, 0, 0, len(notes), 0, 0, 1)
phdrs += struct.pack("<IIIIIIII", 1, data + len(notes), 0x1000, 0, 16, 0x2000, 5, 0x1000)
open(sys.argv[1], "wb").write(header + phdrs + notes + b"\x90" * 16)
PY
      ;;
    fuzz_symbol_load)
      # ELF programs, and the COFF programs the COFF symbol reader reads.
      for f in "$build"/tests/fixtures/*; do
        [ -f "$f" ] && head -c 4 "$f" | grep -q 'ELF' && cp "$f" "$corpus/"
      done
      for f in "$build"/tests/fixtures/*.coff; do
        [ -f "$f" ] && cp "$f" "$corpus/"
      done ;;
    fuzz_archive)
      # Small archives of the fixtures' objects in both layouts, and one
      # member whose name needs the extended-name table.
      local objects=() f
      for f in "$build"/tests/fixtures/*.o; do
        [ -f "$f" ] && [ "$(stat -c %s "$f")" -lt 16384 ] && objects+=("$f")
      done
      if [ ${#objects[@]} -gt 0 ] && command -v llvm-ar >/dev/null; then
        cp "${objects[0]}" "$corpus/a_member_name_over_fifteen.o"
        llvm-ar rcs "$corpus/plain.a" "${objects[@]:0:3}" "$corpus/a_member_name_over_fifteen.o"
        llvm-ar --format=bsd rcs "$corpus/bsd.a" "${objects[@]:0:3}"
        rm -f "$corpus/a_member_name_over_fifteen.o"
      fi ;;
    fuzz_old_formats)
      # The first byte chooses the vector: 0 COFF, 1 a.out, 3 NLM.
      for f in "$build"/tests/fixtures/*.coff; do
        [ -f "$f" ] && { printf '\000'; cat "$f"; } >"$corpus/$(basename "$f")"
      done
      for f in "$build"/tests/fixtures/*.aout; do
        [ -f "$f" ] && { printf '\001'; cat "$f"; } >"$corpus/$(basename "$f")"
      done
      for f in "$build"/tests/fixtures/*.nlm; do
        [ -f "$f" ] && { printf '\003'; cat "$f"; } >"$corpus/$(basename "$f")"
      done
      clang_coff_seed '\000' 'int g; static int s; int f(int x) { return x + g + s; }' \
        "$corpus/clang.coff" ;;
    fuzz_link_object)
      # The first byte chooses the format (modulo 4: 0 COFF, 1 a.out, 2 ELF,
      # 3 a relocatable a.out link); the object is linked with a start
      # object that calls _main (main for ELF).  The a.out seed is an
      # OMAGIC object that calls an undefined function, points at its data
      # and has a header group of stabs.
      clang_coff_seed '\000' 'static int s = 2; int g; int main(void) { return s + g; }' \
        "$corpus/main.coff"
      for f in "$build"/tests/fixtures/*.o; do
        [ -f "$f" ] && [ "$(stat -c %s "$f")" -lt 65536 ] && head -c 4 "$f" | grep -q 'ELF' &&
          { printf '\002'; cat "$f"; } >"$corpus/elf-$(basename "$f")"
      done
      python3 - "$corpus/main.aout" <<'PY'
import struct, sys
text = b"\xe8\xfb\xff\xff\xff\xc3\x90\x90"
data = struct.pack("<I", 8)
trel = struct.pack("<I", 1) + bytes([1, 0, 0, 0x01 | 2 << 1 | 0x08])
drel = struct.pack("<I", 0) + bytes([6, 0, 0, 2 << 1])
strings = b""
def sym(name, kind, value):
    global strings
    strx = 4 + len(strings) if name else 0
    strings += name + b"\0" if name else b""
    return struct.pack("<IBBHI", strx, kind, 0, 0, value)
syms = sym(b"_main", 5, 0) + sym(b"_f", 1, 0) + sym(b"h.h", 0x82, 0) + \
    sym(b"p:T(1,1)=s4x:(0,1),0,32;;", 0x80, 0) + sym(b"", 0xa2, 0) + sym(b"main:F(0,1)", 0x24, 0)
head = struct.pack("<8I", 0x107 | 100 << 16, len(text), len(data), 0, len(syms), 0, len(trel), len(drel))
image = head + text + data + trel + drel + syms + struct.pack("<I", len(strings) + 4) + strings
open(sys.argv[1], "wb").write(b"\x01" + image)
open(sys.argv[1] + ".r", "wb").write(b"\x03" + image)
PY
      ;;
    fuzz_demangle)
      awk -v dir="$corpus" '{ printf "%s", $0 > sprintf("%s/seed%03d", dir, NR) }' \
        "$root/bench/fuzz_demangle_seeds.txt" ;;
    fuzz_dwarf2)
      # Four sizes, then the sections: what llvm-objcopy dumps of each
      # DWARF 2 program.
      for f in "$build"/tests/fixtures/dwarf2_prog* "$build"/tests/fixtures/dwarf2_two_units \
               "$build"/tests/fixtures/dwarf2_inline_o2; do
        [ -f "$f" ] || continue
        parts=()
        for s in info abbrev line str; do
          part="$corpus/.$(basename "$f").$s"
          llvm-objcopy --dump-section ".debug_$s=$part" "$f" /dev/null 2>/dev/null || : >"$part"
          parts+=("$part")
        done
        python3 - "$corpus/$(basename "$f")" "${parts[@]}" <<'PY'
import struct, sys
parts = [open(p, "rb").read() for p in sys.argv[2:]]
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<4I", *[len(p) for p in parts]) + b"".join(parts))
PY
        rm -f "${parts[@]}"
      done ;;
    fuzz_dwarf1)
      # The fixture's two sections behind their sizes.
      f="$build/tests/fixtures/dwarf1_d1"
      if [ -f "$f" ]; then
        llvm-objcopy --dump-section ".debug=$corpus/.debug" --dump-section ".line=$corpus/.line" \
          "$f" /dev/null 2>/dev/null || : >"$corpus/.debug"
        python3 - "$corpus/d1" "$corpus/.debug" "$corpus/.line" <<'PY'
import struct, sys
debug, line = (open(p, "rb").read() if p else b"" for p in sys.argv[2:])
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<2I", len(debug), len(line)) + debug + line)
PY
        rm -f "$corpus/.debug" "$corpus/.line"
      fi ;;
    fuzz_stabs_strings)
      # Strings gcc writes, each behind its code's index.
      printf '\007int:t(0,1)=r(0,1);-2147483648;2147483647;\n\000counter:G(0,1)\n' >"$corpus/c"
      printf '\007node:T(0,3)=s8v:(0,1),0,32;next:(0,2),32,32;;\n\000head:G(0,2)=*(0,3)=xsnode:\n' \
        >"$corpus/struct"
      printf '\001add:F(0,1)\n\012a:p(0,1)\n\007sum:(0,1)\n\014\n\016\n\001\n' >"$corpus/function"
      printf '\007Base:Tt(0,4)=s8_vptr.Base:(0,5)=*(0,6)=*(0,7)=f(0,1),0,32;b:(0,1),32,32;f::(0,16)=#(0,4),(0,1),(0,4),(0,9);:_ZN4Base1fEv;2A*0;(0,4);;~%%(0,4);\n' \
        >"$corpus/class" ;;
    fuzz_stabs_sections)
      # The stab sections of the fixtures' objects behind the first's size.
      for f in "$build"/tests/fixtures/stabs_*.o; do
        [ -f "$f" ] || continue
        llvm-objcopy --dump-section ".stab=$corpus/.stab" --dump-section ".stabstr=$corpus/.stabstr" \
          "$f" /dev/null 2>/dev/null || continue
        python3 - "$corpus/$(basename "$f")" "$corpus/.stab" "$corpus/.stabstr" <<'PY'
import struct, sys
stab, strings = (open(p, "rb").read() for p in sys.argv[2:])
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<I", len(stab)) + stab + strings)
PY
        rm -f "$corpus/.stab" "$corpus/.stabstr"
      done ;;
    fuzz_disasm)
      for f in "$build"/tests/fixtures/disasm_*.o; do
        [ -f "$f" ] && llvm-objcopy -O binary --only-section=.text "$f" \
          "$corpus/$(basename "$f").bin" 2>/dev/null
      done ;;
    fuzz_packet_receiver)
      # The first byte chooses the reader; the rest is what the target sends.
      printf '\001$OK#9a' >"$corpus/reply"
      printf '\001$0*"#7c' >"$corpus/repeat"
      printf '\005$0*05#cs' >"$corpus/cisco"
      printf '\040$00*"#00$OK#9a' >"$corpus/small"
      printf '\002x$T05#b9-+' >"$corpus/ack"
      printf '\003}$#0aF' >"$corpus/hex" ;;
    fuzz_remote_replies)
      # The first byte chooses the operation; then the stub's replies, one
      # a line.
      printf '\000O48690a\nT05thread:2a;05:44332211;watch:1000;' >"$corpus/stop"
      printf '\001%s' "$(printf '01000000%.0s' $(seq 44))" >"$corpus/registers"
      printf '\002aabbcc\nE01' >"$corpus/memory"
      printf '\003m1,2\nm3\nl' >"$corpus/threads"
      printf '\003\nqM0210000000000000000000000000000000400000000000000005' >"$corpus/qL"
      printf '\004\nQP0000001f000000000000000700000001100000000000000007' >"$corpus/qP"
      printf '\005Text=1000;Data=2000;Bss=3000' >"$corpus/offsets"
      printf '\006qSymbol:6d61696e\nOK' >"$corpus/symbol"
      printf '\007O48690a\n6869\nOK' >"$corpus/monitor"
      printf '\010\nOK' >"$corpus/write" ;;
    fuzz_mem_commands)
      printf '\000 0x1000 0x2000 ro\n\000 0x1800 0x3000\n\004\n\002 1\n\001\n\003 1\n' >"$corpus/regions"
      printf '\000 0x1001 0x2000 16 cache\n\000 f 0\n\002\n' >"$corpus/words" ;;
    fuzz_break_commands)
      # The first byte chooses the command: 0 break, 3 condition, 4 ignore,
      # 8 delete, 9 clear, 10 catch.
      printf '\000leaf if n == 3\n\003 1 n\n\004 1 2\n\011 leaf\n' >"$corpus/edits"
      printf '\000prog.c:11 thread 1\n\000 mid junk\n\010 1-3 $bpnum\n\012 thr\n' >"$corpus/words" ;;
    fuzz_cisco_relay)
      # The first byte even: a typed line, then the router's console; odd:
      # the fields of an "N" reply.
      printf '\000show ver\n\000Router>\r\nshow ver\r\nIOS\r\n||x|||||' >"$corpus/relay"
      printf '\001401000;402000;403000' >"$corpus/relocation" ;;
    fuzz_kod_replies)
      printf 'x y 0.0.0\nKAL,02,0,00000010;aaaaaaaa;bbbbbbbb;\nKAL,00,1,00000000;\n' >"$corpus/list"
      printf 'KAI,aaaaaaaa,11111111,00000001;\nKAI,bbbbbbbb,22222222,00000002;\n' >>"$corpus/list"
      printf 'x y 0.0.0\nKAL,01,0,00000001;aaaaaaaa;\n' >"$corpus/no_end" ;;
    fuzz_monitor_input)
      printf 'ROM> |err?r\nRORoROM> ' >"$corpus/prompt"
      printf 'aab|ab?\naaab' >"$corpus/repeat" ;;
    fuzz_printf_display)
      printf '"%%5.2f|%%-8s|%%lld %%hhx %%p %%%% %%\\n", 1, "ab", 2, 3, 4' >"$corpus/conversions"
      printf '1 2 x3' >"$corpus/numbers" ;;
    fuzz_number_list)
      printf '3-5 7' >"$corpus/ranges"
      printf '$bpnum 1-1 -3' >"$corpus/variables" ;;
    fuzz_mi_parse)
      printf '123-break-insert -t -c "x == \\"a\\"" main' >"$corpus/options"
      printf '  42 -interpreter-exec console "echo \\101\\n"' >"$corpus/escapes"
      printf -- '-data-read-memory -o 4 -- 100 x 2 1 1' >"$corpus/positional"
      printf 'info frame' >"$corpus/console" ;;
    fuzz_mi_commands)
      # The first byte chooses the command: 1 var-create v, 4 list-children,
      # 5 update, 6 assign, 12 data-read-memory, 15 data-disassemble.
      printf '\001nest\n\004v\n\004v.in\n\006v.in.a 3\n\005*\n\010v\n' >"$corpus/objects"
      printf '\014&arr x 4 2 3 .\n\014-o 2 &arr x 3 1 5\n\016arr[1] + 1\n' >"$corpus/memory"
      printf '\017-f vars.c -l 32 -n 3 -- 1\n\001*ip\n\025.*ip\n\026\n' >"$corpus/mixed" ;;
    fuzz_program_settings)
      printf 'SIGUSR1 14-3 all nostop noprint pass' >"$corpus/signals"
      printf 'FOO = BAR' >"$corpus/assignment"
      printf '=x $cwd:/a b' >"$corpus/odd" ;;
    fuzz_thread_apply)
      printf '1-3 5 bt' >"$corpus/ranges"
      printf '2-1 x-y info threads' >"$corpus/reversed"
      printf 'all thread' >"$corpus/all" ;;
    fuzz_agent_bytecode)
      # A translated local with its trace, and jumps forward and back.
      printf '\046\000\005\042\010\003\042\004\014\047' >"$corpus/local"
      printf '\042\001\040\000\010\042\002\051\041\000\000\047' >"$corpus/jumps" ;;
    fuzz_action_lines)
      # The first byte's low bit: 0 a tracepoint at sum, 1 at use.
      printf '\000collect a, b, $regs\nwhile-stepping 3\ncollect counter, flags.bf\nend\nend' \
        >"$corpus/sum"
      printf '\001collect t, *p, $locals, $args\n# a note\nws 0x10\ncollect {int} 4096\nend' \
        >"$corpus/use" ;;
    fuzz_trace_replies)
      printf 'F05T02OK' >"$corpus/frame"
      printf 'F-1' >"$corpus/none"
      printf 'E15' >"$corpus/field" ;;
    fuzz_exec_transfers)
      printf '\000\201\004\010\020\000\000\120\240\004\010\010\000\004' >"$corpus/reads"
      printf '\000\040\000\000\010\001\005\100\201\004\010\004\020\006' >"$corpus/moves" ;;
    fuzz_init_file)
      printf 'set bell-style visible\n"\\C-xq": "quit\\n"\nControl-a: end-of-line\n' \
        >"$corpus/bindings"
      printf '$if mode=kelvo\n$if term=xterm\nset mark-directories on\n$else\n$endif\n$endif\n' \
        >"$corpus/conditions"
      printf '"\\C-\\M-a": "\\x41\\101\\1019"\r\n"\\C-y: yank\n$include ~/none' \
        >"$corpus/escapes" ;;
    fuzz_history_expand)
      printf 'echo a b\nprint 1\naaa\n!!:gs/a/x/' >"$corpus/global"
      printf 'one\ntwo\n!?wo?:%%:q !-2:$:x' >"$corpus/search"
      printf 'a b\n^b^c^' >"$corpus/quick" ;;
    fuzz_macinfo)
      f="$build/tests/fixtures/dwarf2_macros"
      [ -f "$f" ] && llvm-objcopy --dump-section ".debug_macinfo=$corpus/macros" "$f" /dev/null \
        2>/dev/null
      printf '\003\000\001\001\001A 1\000\003\004\002\001\001H 7\000\004\004\000' >"$corpus/small" ;;
    fuzz_macro_expand)
      printf 'F(F(1)) + N' >"$corpus/nested"
      printf 'AMP&x G(1) ADD(1, 2)' >"$corpus/fusing"
      printf "E() /* c */ 'a' \"s\" M A" >"$corpus/mixed" ;;
    fuzz_dwarf_expr)
      # The first byte is the frame base's length; the fixtures' locations
      # are frame-base offsets under DW_OP_reg5 or DW_OP_breg5, fixed
      # addresses, registers and thread-local offsets.
      printf '\001\125\221\154' >"$corpus/fbreg"
      printf '\002\165\010\221\164' >"$corpus/breg_base"
      printf '\000\003\000\240\004\010' >"$corpus/addr"
      printf '\000\123' >"$corpus/reg3"
      printf '\000\014\010\000\000\000\340' >"$corpus/tls"
      printf '\000\061\062\034\060\050\001\000\067\057\375\377' >"$corpus/branches" ;;
    fuzz_c_expression)
      # The first byte: bit 0 C++, bit 1 input radix 16.
      printf '\000$a = ($b ? $c : -$d[1]) << 2, sizeof (unsigned long) * 0x10ul' >"$corpus/operators"
      printf '\001p->T::m + (char) 1.5e3f - {int} &$x' >"$corpus/cxx"
      printf '\002abc + 1e5 - 0t10' >"$corpus/radix"
      printf "\\000'a' + \"b\\\\n\" + 'ab" >"$corpus/quotes"
      { printf '\000'; head -c 12000 /dev/zero | tr '\0' '('; printf '1'; } >"$corpus/deep"
      { printf '\000'; head -c 60000 /dev/zero | tr '\0' 'n'; } >"$corpus/long_name" ;;
    fuzz_language_expression)
      # The first byte modulo 3: Fortran, Java, Scheme; bit 2 radix 16.
      printf "\000(1.0, 2.0) .eq. 'don''t' .and. .not. .true. + 1.5d2 / integer_2" >"$corpus/fortran"
      printf '\000$a(1:2) + sizeof (real_8) @ 3 + (integer*) $b' >"$corpus/fortran_args"
      printf '\001(char) 9786 + 0x1F << 017 ? 1.5f : 10L, $a[3] += ~$b' >"$corpus/java"
      printf "\001pkg.Cls.field + 'abc' + \"s\\n\"" >"$corpus/java_names"
      printf '\002(define (f x) #x1f #t #\\a "ab\\"c" #| a #| b |# c |# ,@x `(y . z))' >"$corpus/scheme"
      printf '\002#| open' >"$corpus/scheme_comment"
      printf '\002"open' >"$corpus/scheme_string"
      { printf '\000'; head -c 12000 /dev/zero | tr '\0' '('; printf '1'; } >"$corpus/fortran_deep"
      { printf '\001'; head -c 12000 /dev/zero | tr '\0' '('; printf '1'; } >"$corpus/java_deep"
      { printf '\002'; head -c 12000 /dev/zero | tr '\0' '('; } >"$corpus/scheme_deep"
      { printf '\001'; head -c 60000 /dev/zero | tr '\0' 'n'; } >"$corpus/long_name" ;;
    fuzz_java_classes)
      # The first byte: bit 0 the program's own java.lang.Object, the byte
      # times 4 the reference's offset.  Then the image at 0x1000: a class
      # object of 8 words (vtable, superclass, name, field count, size,
      # method count, methods, fields), then a name string at 0x1020.
      printf '\015\000\000\000\000\000\000\000\000\040\020\000\000\002\000\000\000\020\000\000\000\001\000\000\000\100\020\000\000\120\020\000\000' >"$corpus/counts"
      printf '\000\000\000\000\000\000\000\000\000\040\020\000\000\000\000\000\000\010\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\005\000pkg/P' >"$corpus/named" ;;
    fuzz_pascal_expression)
      # The first byte: bit 1 input radix 16.
      printf '\000$a := ($b xor $c) AND not $d^[1] Div 2 shl 3, sizeof(int)' >"$corpus/operators"
      printf '\002ff + 0x1e - 0t10 + 1.5L + 1e-5' >"$corpus/radix"
      printf "\\000'a' + \"b\\\\n\" + 'ab' + ''" >"$corpus/quotes"
      printf '\000A<B<C>>::D::::E < F<G' >"$corpus/templates"
      { printf '\000'; head -c 12000 /dev/zero | tr '\0' '('; printf '1'; } >"$corpus/deep"
      { printf '\000'; head -c 60000 /dev/zero | tr '\0' 'n'; } >"$corpus/long_name" ;;
    fuzz_m2_expression)
      # The first byte: bit 1 input radix 16.
      printf '\000VAL(INTEGER, CAP(x)) + MAX(CARDINAL) DIV 17B MOD 0FFH # 101C' >"$corpus/procedures"
      printf '\000INC(a, -5) OR NOT b^.c[1, 2] = 1.5E3' >"$corpus/operators"
      printf '\000%s' "'\\12' + \"a\\\"b\" + '\\" >"$corpus/quotes"
      printf '\000a::b::::c{1, 2}' >"$corpus/scopes"
      { printf '\000'; head -c 12000 /dev/zero | tr '\0' '('; printf '1'; } >"$corpus/deep"
      { printf '\000'; head -c 60000 /dev/zero | tr '\0' 'n'; } >"$corpus/long_name" ;;
    fuzz_location_spec)
      # The first byte: bit 0 skips prologues, bit 1 goes through list.
      printf '\000Shape::scale' >"$corpus/menu"
      printf '\001"odd name.c":3 if (x > 1)' >"$corpus/quoted_file"
      printf '\002::main,+3' >"$corpus/list_range"
      printf "\\000'Shape::area() const'" >"$corpus/quoted"
      printf '\000*main, $$2' >"$corpus/address"
      printf '\000geo::x<int, char<a>>::y' >"$corpus/template"
      { printf '\002'; head -c 10000 /dev/zero | tr '\0' '9'; } >"$corpus/long_line" ;;
    fuzz_eh_frame)
      # Frames clang writes: each .eh_frame behind flags, its relocations
      # (offset, symbol 1, PC-relative) and their count.
      for f in "$build"/tests/fixtures/*.o; do
        [ -f "$f" ] || continue
        llvm-objcopy --dump-section ".eh_frame=$corpus/.eh" "$f" /dev/null 2>/dev/null || continue
        llvm-readelf -r "$f" 2>/dev/null | awk '/\.rel\.eh_frame/ {on=1; next} on && /^[0-9a-f]+ / {print $1} /^$/ {on=0}' \
          >"$corpus/.offsets"
        python3 - "$corpus/$(basename "$f")" "$corpus/.eh" "$corpus/.offsets" <<'PY'
import struct, sys
frames = open(sys.argv[2], "rb").read()
offsets = [int(w, 16) for w in open(sys.argv[3]).read().split()][:255]
relocs = b"".join(struct.pack("<HB", o & 0xffff, 3) for o in offsets)
with open(sys.argv[1], "wb") as out:
    out.write(bytes([2, len(offsets)]) + relocs + frames)
PY
        rm -f "$corpus/.eh" "$corpus/.offsets"
      done ;;
    fuzz_symbol_search)
      # The first byte: 0-3 a search kind, 4-6 completion, 7 rbreak.
      printf '\001^f[0-9]$' >"$corpus/functions"
      printf '\000operator  +=' >"$corpus/operator"
      printf '\002\\(my\\)*int' >"$corpus/types"
      printf "\\004'gre" >"$corpus/quoted"
      printf '\005f' >"$corpus/in_file"
      printf '\006T.' >"$corpus/files"
      printf '\007^[mf]' >"$corpus/rbreak" ;;
  esac
}

max_len() {
  case $1 in
    fuzz_elf | fuzz_symbol_load | fuzz_dwarf2 | fuzz_dwarf1 | fuzz_archive | fuzz_old_formats | \
      fuzz_stabs_sections | fuzz_link_object) echo 65536 ;;
    fuzz_stabs_strings) echo 8192 ;;
    fuzz_memimg) echo 4096 ;;
    fuzz_disasm) echo 256 ;;
    fuzz_packet_receiver) echo 20000 ;;
    fuzz_mem_commands | fuzz_break_commands | fuzz_mi_commands) echo 1024 ;;
    fuzz_exec_transfers) echo 700 ;;
    fuzz_number_list | fuzz_thread_apply | fuzz_program_settings) echo 256 ;;
    fuzz_dwarf_expr) echo 512 ;;
    fuzz_c_expression | fuzz_language_expression | fuzz_pascal_expression | fuzz_m2_expression)
      echo 65536 ;;
    fuzz_mi_parse) echo 131072 ;;
    *) echo 4096 ;;
  esac
}

status=0
for name in "${targets[@]}"; do
  binary=$build/$name
  if ! clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$root/src" -I"$root/tests" \
      "$root/bench/$name.cc" "${archives[@]}" -lncurses \
      -o "$binary" 2>"$build/$name.build.log"; then
    echo "$name: build failed; see $build/$name.build.log"
    status=1
    continue
  fi
  corpus=$build/corpus/$name
  findings=$build/findings/$name
  seed_corpus "$name" "$corpus"
  mkdir -p "$findings"
  log=$build/$name.log
  # The transfers' program: the known bytes of the fixtures.
  export WYR_FUZZ_PROGRAM=$build/tests/fixtures/known_bytes
  # The breakpoint commands' program: the one with leaf, mid and main.
  export WYR_FUZZ_SYMBOLS_PROGRAM=$build/tests/fixtures/prog
  (cd "$findings" && "$binary" -max_len="$(max_len "$name")" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" >"$log" 2>&1)
  result=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  crashes=$(find "$findings" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ "$result" -eq 0 ] && [ "$crashes" -eq 0 ]; then
    echo "$name: ${runs:-?} runs in ${seconds}s, no findings"
  else
    echo "$name: FINDING after ${runs:-?} runs (exit $result); inputs in $findings, log $log"
    grep -m1 -E 'ERROR: |runtime error|deadly signal' "$log" | sed 's/^/  /'
    status=1
  fi
done
exit $status
