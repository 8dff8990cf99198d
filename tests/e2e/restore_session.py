#!/usr/bin/env python3
"""restore and load against a live program on the emulator.

The files restored are the debugger's own dumps of prog's table, checked
first against llvm-objdump's view of .data; what a restore wrote is read
back with print.  load sends the file's sections in order, the first
loadable one as llvm-readelf lists it, and stops at the first one the
emulator refuses to write (its read-only pages).  Exits 77 when the
emulator is missing.

Usage: restore_session.py WYR FIXTURES
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from break_sessions import Checks, symbols  # noqa: E402
from remote_session import run_emulator_session  # noqa: E402


def section_bytes(program, section, address, length):
    """LENGTH bytes of PROGRAM's SECTION at ADDRESS, from llvm-objdump -s."""
    dump = subprocess.run(["llvm-objdump", "-s", "-j", section, program], check=True,
                          capture_output=True, text=True).stdout
    memory = {}
    for line in dump.splitlines():
        found = re.match(r"^ ([0-9a-f]+) ((?:[0-9a-f]{2,8} )+)", line)
        if found:
            start = int(found.group(1), 16)
            for i, b in enumerate(bytes.fromhex(found.group(2).replace(" ", ""))):
                memory[start + i] = b
    return bytes(memory[address + i] for i in range(length))


def first_loaded_section(program):
    """The name, address and size of the first section llvm-readelf lists
    as allocated with contents in the file."""
    listing = subprocess.run(["llvm-readelf", "-S", "-W", program], check=True,
                             capture_output=True, text=True).stdout
    for line in listing.splitlines():
        fields = line.replace("[", " ").replace("]", " ").split()
        if (len(fields) > 7 and fields[1].startswith(".") and fields[2] != "NOBITS"
                and "A" in fields[7]):
            return fields[1], int(fields[3], 16), int(fields[5], 16)
    raise LookupError("no loadable section")


def main(argv):
    wyr, fixtures = argv[1], argv[2]
    if subprocess.run(["sh", "-c", "command -v qemu-i386"], capture_output=True).returncode != 0:
        return 77
    program = os.path.join(fixtures, "prog")
    names = symbols(program)
    table = names["table"]
    code = int.from_bytes(section_bytes(program, ".text", names["main"], 4), "little")
    check = Checks()

    with tempfile.TemporaryDirectory() as work:
        raw, srec = os.path.join(work, "t.bin"), os.path.join(work, "s.srec")
        done = subprocess.run([wyr, "-q", "-nx", program], capture_output=True, text=True,
                              input="dump memory %s &table &table[5]\n"
                                    "dump srec memory %s &table &table[5]\n" % (raw, srec),
                              env=dict(os.environ, LANG="C", HOME=work), cwd=work, timeout=60)
        check.equal("dump: errors", done.stderr, "")
        with open(raw, "rb") as f:
            check.equal("dump: the table's bytes", f.read(), section_bytes(program, ".data", table, 20))

        # The first four bytes of the raw file go back over table[0] only;
        # the S-record file puts back the whole table; text is read-only.
        port, out, err, status = run_emulator_session(
            wyr, program, "set width 0\nfile %s\ntarget remote localhost:@PORT@\n"
            "set var table[0] = 9\nset var table[1] = 9\nrestore %s binary &table 0 4\n"
            "print table\nset var table[4] = 0\nrestore %s\nprint table\n"
            "restore %s binary &main\nprint/x *(unsigned int *) main\ncontinue\n"
            % (program, raw, srec, raw))
    check.holds("restore", out,
                "Restoring binary file %s into memory (0x%x to 0x%x)\n" % (raw, table, table + 4),
                "$1 = {1, 9, 3, 4, 5}\n",
                "Restoring section .sec1 (0x%x to 0x%x)\n" % (table, table + 20),
                "$2 = {1, 2, 3, 4, 5}\n",
                "Restoring binary file %s into memory (0x%x to 0x%x)\n"
                % (raw, names["main"], names["main"] + 20),
                "$3 = 0x%x\n" % code, "\nProgram exited with code 010.\n")
    check.equal("restore: errors", err, "warning: restore: memory write failed (Input/output error).\n")
    check.equal("restore: status", status, 8)

    # The emulator's first loadable section is read-only: load reports it
    # and stops there, and the session goes on.
    name, address, size = first_loaded_section(program)
    port, out, err, status = run_emulator_session(
        wyr, program, "file %s\ntarget remote localhost:@PORT@\nload\nprint table\ncontinue\n"
        % program)
    check.holds("load", out, "Loading section %s, size 0x%x lma 0x%x\n" % (name, size, address),
                "$1 = {1, 2, 3, 4, 5}\n", "\nProgram exited with code 010.\n")
    check.equal("load: errors", err, "Memory access error while loading section %s.\n" % name)
    check.equal("load: status", status, 8)

    for failure in check.failures:
        print("FAIL", failure)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
