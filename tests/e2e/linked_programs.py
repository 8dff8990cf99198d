#!/usr/bin/env python3
"""The debugger reads a program the object-file library linked as it
reads ld.lld's: simple.c (DWARF 2) and the fixtures' start file are linked
by kaz_link and by ld.lld (placed by the static script exe.ld), each into
a "prog" of its own directory.  llvm-dwarfdump's --debug-info and
--debug-line print the same for both but the line naming the file, and
"file prog", "break sum_squares" and "info line main" piped to
wyr -q -nx print the same text.

Usage: linked_programs.py WYR KAZ_LINK SOURCE_DIR (tests/).  Exits 77
(skipped) when clang, ld.lld or llvm-dwarfdump is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 120
EXE_LD = (
    "SECTIONS { . = 0x08049000; .text : { *(.text*) } =0 .rodata : { *(.rodata*) } "
    ".eh_frame_hdr : { *(.eh_frame_hdr) } .eh_frame : { *(.eh_frame) } . = ALIGN(0x1000); "
    ".tdata : { *(.tdata*) } .tbss : { *(.tbss*) } .data : { *(.data*) } "
    ".bss : { *(.bss*) *(COMMON) } }\n")
COMMANDS = b"file prog\nbreak sum_squares\ninfo line main\n"


def run(args, cwd, stdin=None):
    return subprocess.run(args, cwd=cwd, input=stdin, capture_output=True, timeout=TIMEOUT)


def dump(directory):
    """llvm-dwarfdump's text less the line naming the dumped file."""
    out = run(["llvm-dwarfdump", "--debug-info", "--debug-line", "prog"], directory)
    return [line for line in out.stdout.decode().splitlines() if not line.startswith("prog:")]


def main():
    wyr, kaz_link, source = (os.path.realpath(a) for a in sys.argv[1:4])
    for tool in ("clang", "ld.lld", "llvm-dwarfdump"):
        if shutil.which(tool) is None:
            print(f"{tool} missing: skipped")
            return 77
    with tempfile.TemporaryDirectory(prefix="wyr-linked-") as work:
        steps = [
            ["clang", "-m32", "-c", "-o", "start.o", os.path.join(source, "fixtures", "start.S")],
            ["clang", "-m32", "-gdwarf-2", "-O0", "-ffreestanding", "-fno-addrsig",
             "-fno-asynchronous-unwind-tables", "-fno-pic", "-c", "-o", "simple.o",
             os.path.join(source, "fixtures", "simple.c")],
        ]
        with open(os.path.join(work, "exe.ld"), "w") as f:
            f.write(EXE_LD)
        for d in ("kaz", "lld"):
            os.mkdir(os.path.join(work, d))
        steps.append([kaz_link, "-b", "elf32-i386", "-o", "kaz/prog", "start.o", "simple.o"])
        steps.append(["ld.lld", "-m", "elf_i386", "-static", "--no-rosegment", "-T", "exe.ld",
                      "-o", "lld/prog", "start.o", "simple.o"])
        for step in steps:
            done = run(step, work)
            if done.returncode != 0:
                print(f"FAIL {os.path.basename(step[0])}: {done.stdout.decode()}"
                      f"{done.stderr.decode()}")
                return 1
        failed = 0
        ours, theirs = dump(os.path.join(work, "kaz")), dump(os.path.join(work, "lld"))
        if not any("sum_squares" in line for line in ours) or ours != theirs:
            print("FAIL llvm-dwarfdump differs:")
            for a, b in zip(ours, theirs):
                if a != b:
                    print(f"  kaz: {a}\n  lld: {b}")
                    break
            failed += 1
        env = dict(os.environ, LANG="C")
        env.pop("TERM", None)
        texts = {}
        for d in ("kaz", "lld"):
            home = os.path.join(work, d + "-home")
            os.mkdir(home)
            session = subprocess.run([wyr, "-q", "-nx"], input=COMMANDS, capture_output=True,
                                     cwd=os.path.join(work, d), env=dict(env, HOME=home),
                                     timeout=TIMEOUT)
            texts[d] = (session.stdout.decode(), session.stderr.decode())
        if "Breakpoint 1 at" not in texts["lld"][0] or texts["kaz"] != texts["lld"]:
            print("FAIL the debugger reads the programs differently:")
            print("--- kaz_link's\n" + "".join(texts["kaz"]))
            print("--- ld.lld's\n" + "".join(texts["lld"]))
            failed += 1
    if failed == 0:
        print("both programs read alike")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
