#!/usr/bin/env python3
"""Sessions of the source languages on the emulator: the Fortran fixture
stopped at its CALL, whose frame selects fortran, with its locals printed
in Fortran notation.  The line of the CALL comes from the source, the
addresses of the locals from llvm-dwarfdump.  Exits 77 (skipped) without
the emulator.

Usage: language_sessions.py WYR FIXTURES
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from break_sessions import Checks  # noqa: E402
from remote_session import run_emulator_session  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "fortran",
                      "f.f")


def call_line():
    with open(SOURCE) as source:
        for number, line in enumerate(source, 1):
            if "CALL FNEXT" in line:
                return number
    raise LookupError("CALL FNEXT")


def variable_addresses(program):
    """{name: address} of the variables llvm-dwarfdump places at a fixed
    address."""
    dump = subprocess.run(["llvm-dwarfdump", "--debug-info", program], check=True,
                          capture_output=True, text=True).stdout
    found = {}
    for die in dump.split("\n\n"):
        name = re.search(r'DW_AT_name\s+\("([^"]+)"\)', die)
        where = re.search(r"DW_AT_location\s+\(DW_OP_addr 0x([0-9a-f]+)\)", die)
        if "DW_TAG_variable" in die and name and where:
            found[name.group(1)] = int(where.group(1), 16)
    return found


def fortran_session(wyr, fixtures, check):
    program = os.path.join(fixtures, "fortran_fsub")
    line = call_line()
    addresses = variable_addresses(program)
    commands = "\n".join([
        "set width 0",
        "target remote :@PORT@",
        "break f.f:%d" % line,
        "continue",
        "show language",
        "output c", "echo \\n",
        "output l", "echo \\n",
        "output z", "echo \\n",
        "output m", "echo \\n",
        "output m(1,2)", "echo \\n",
        "output m(2,3)", "echo \\n",
        "output s", "echo \\n",
        "output d", "echo \\n",
        "whatis s",
        "ptype m",
        "output/x &m", "echo \\n",
        "output/x &s", "echo \\n",
        "info common",
        "info common blk",
        "kill", ""])
    _, out, err, _ = run_emulator_session(wyr, program, commands, args=[program])
    check.holds("fortran: the frame of fsub selects fortran", out,
                "fsub_ () at ", "f.f:%d\n" % line,
                'The current source language is "auto; currently fortran".\n')
    expected = [
        "65 'A'", ".TRUE.", "(1,2)", "(( 1, 2, 3) ( 4, 5, 6) )", "3", "6", "'ab\\'cd'", "2.5",
        "type = character*5", "type = integer(kind=4) (3,2)",
        "0x%x" % addresses["m"], "0x%x" % addresses["s"],
        "All COMMON blocks visible at this level:\n\n",
        "Cannot locate the common block blk in function 'fsub_'\n"]
    check.holds("fortran: locals in Fortran notation", out, *expected)
    check.equal("fortran: no errors", err, "")


def main():
    wyr, fixtures = sys.argv[1], sys.argv[2]
    if shutil.which("qemu-i386") is None:
        print("qemu-i386 is missing")
        return 77
    check = Checks()
    fortran_session(wyr, fixtures, check)
    for failure in check.failures:
        print("FAIL " + failure)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
