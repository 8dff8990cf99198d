#!/usr/bin/env python3
"""Symbols seen from a stopped program's frames, on the emulator.

The stabs program (gcc -gstabs+) and the DWARF crash program run under
qemu-i386 -g: at a breakpoint, "info address" answers for the arguments
and locals of the selected frame (and no longer for them once the frame
above is selected), print reads them, and the frame lines list the
arguments with their values; a display of a local is shown only while
its block is active.  Offsets are those of the compiled code
(llvm-objdump shows add reading 8(%ebp) and 12(%ebp) and storing to
-4(%ebp)).  Exits 77 when the emulator is missing.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_session import run_emulator_session  # noqa: E402

failures = []


def check(title, got, expected):
    if got != expected:
        failures.append("%s:\n  expected %r\n  got      %r" % (title, expected, got))


def session(wyr, program, commands):
    _, out, err, status = run_emulator_session(
        wyr, program, "set width 0\nfile %s\ntarget remote localhost:@PORT@\n%s" % (program, commands))
    return out.replace("(wyr) ", ""), err, status


def after(marker, text):
    """The lines of TEXT after the line MARKER, up to the next "--" line."""
    return text.split(marker + "\n", 1)[-1].split("--\n", 1)[0].splitlines()


def stabs_checks(wyr, fixtures):
    program = os.path.join(fixtures, "stabs_prog")
    out, err, status = session(wyr, program, "\n".join([
        "break add", "continue", "echo --\\n",
        "info address a", "info address b", "info address sum", "print a + b", "bt",
        "echo --\\n", "up", "info address counter", "info address a", "echo --\\n",
        "continue", ""]))
    objdump = subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn", program],
                             capture_output=True, text=True).stdout
    add = objdump.split("<add>:\n", 1)[-1].split("\n\n", 1)[0]
    check("stabs: add reads its arguments where the reader says",
          [bool(re.search(r"(?<![\w-])%s\(%%ebp\)" % offset, add)) for offset in ("8", "12", "-4")],
          [True, True, True])
    parts = out.split("--\n")
    check("stabs: the stop", parts[0].splitlines()[-2:],
          ["Breakpoint 1, add (a=2, b=3) at prog.c:21", "21\t  sum = a + b;"])
    lines = parts[1].splitlines()
    check("stabs: in add", lines[:4], [
        'Symbol "a" is an argument at offset 8.',
        'Symbol "b" is an argument at offset 12.',
        'Symbol "sum" is a local variable at frame offset -4.',
        "$1 = 5"])
    check("stabs: backtrace", [re.sub(r"0x[0-9a-f]+", "ADDR", line) for line in lines[4:]],
          ["#0  add (a=2, b=3) at prog.c:21", "#1  ADDR in main () at prog.c:27"])
    check("stabs: in main", [line for line in parts[2].splitlines() if line.startswith("Symbol")],
          ['Symbol "counter" is static storage at address 0x%s.' % nm_address(program, "counter")])
    check("stabs: errors", err, 'No symbol "a" in current context.\n')
    check("stabs: exit", ("Program exited with code 013." in parts[3], status), (True, 11))


def display_scope_checks(wyr, fixtures):
    program = os.path.join(fixtures, "stabs_prog")
    out, err, status = session(wyr, program, "\n".join([
        "break add", "break prog.c:28", "continue", "display sum", "display/x counter",
        "echo --\\n", "continue", "echo --\\n", "info display", "continue", ""]))
    parts = out.split("--\n")
    # Outside add, the display of its local is left out and marked so.
    check("display scope: the stop in main", parts[1].splitlines()[-3:],
          ["Breakpoint 2, main () at prog.c:28", "28\t  return counter;", "2: /x counter = 0xb"])
    check("display scope: info display", parts[2].splitlines()[:4], [
        "Auto-display expressions now in effect:", "Num Enb Expression", "2:   y  /x counter",
        "1:   y  sum (cannot be evaluated in the current context)"])
    check("display scope: errors", (err, status), ("", 11))


def nm_address(program, name):
    for line in subprocess.run(["llvm-nm", program], capture_output=True, text=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return parts[0].lstrip("0") or "0"
    return None


def dwarf_checks(wyr, fixtures):
    program = os.path.join(fixtures, "stack_crash")
    out, err, status = session(wyr, program, "\n".join([
        "break mid", "continue", "echo --\\n",
        "info address m", "info address p", "info address value", "print n", "echo --\\n",
        "kill", ""]))
    lines = out.split("--\n")[1].splitlines()
    check("dwarf: in mid", lines, [
        'Symbol "m" is a variable with complex or multiple locations (DWARF2).',
        'Symbol "p" is an argument at offset 8 from register ebp.',
        'Symbol "value" is static storage at address 0x%s.' % nm_address(program, "value"),
        "$1 = 3"])
    check("dwarf: errors", err, "")


def main(argv):
    wyr, fixtures = argv[1], argv[2]
    if subprocess.run(["sh", "-c", "command -v qemu-i386"], capture_output=True).returncode != 0:
        return 77
    stabs_checks(wyr, fixtures)
    display_scope_checks(wyr, fixtures)
    dwarf_checks(wyr, fixtures)
    for failure in failures:
        print("FAIL", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
