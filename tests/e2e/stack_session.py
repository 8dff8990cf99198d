#!/usr/bin/env python3
"""Stack, stop and register commands against programs on the emulator.

Runs the fixtures crash (a fault five frames deep), sig (SIGUSR1 to
itself, then exit 3), the exit programs and clobbered (a fault after its
frame pointer is destroyed) under qemu-i386 -g with the remote issue's
launcher, and checks the debugger's reports.  Addresses are checked
against llvm-nm (each frame's pc lies in the function it names) and lines
against llvm-dwarfdump.  The x87 registers, which the emulator does not
send, are read from the scripted stub.  Exits 77 when the emulator is
missing (after the stub's checks).
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_session import FIRST_EXCHANGE, run_emulator_session, run_session  # noqa: E402

failures = []


def check(title, got, expected):
    if got != expected:
        failures.append("%s:\n  expected %r\n  got      %r" % (title, expected, got))


def check_in(title, text, piece):
    if piece not in text:
        failures.append("%s: %r not in\n%s" % (title, piece, text))


def function_ranges(program):
    """Function name -> [start, end) from llvm-nm's sorted text symbols."""
    out = subprocess.run(["llvm-nm", "-n", program], capture_output=True, text=True).stdout
    symbols = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tT":
            symbols.append((int(parts[0], 16), parts[2]))
    ranges = {}
    for i, (start, name) in enumerate(symbols):
        end = symbols[i + 1][0] if i + 1 < len(symbols) else start + 0x1000
        ranges[name] = (start, end)
    return ranges


def dwarf_line(program, address):
    out = subprocess.run(["llvm-dwarfdump", "--lookup=0x%x" % address, program],
                         capture_output=True, text=True).stdout
    found = re.search(r"Line info: file '([^']*)', line (\d+)", out)
    return (found.group(1), int(found.group(2))) if found else None


FRAME = re.compile(r"^#(\d)  0x([0-9a-f]{8}) in (\w+) \((.*)\) at crash\.c:(\d+)$", re.M)


def session(wyr, fixtures, name, commands, target="remote", mode="--noasync"):
    program = os.path.join(fixtures, name)
    return run_emulator_session(wyr, program, "file %s\ntarget %s localhost:@PORT@\n%s"
                                % (program, target, commands), mode=mode)


def crash_checks(wyr, fixtures):
    program = os.path.join(fixtures, "stack_crash")
    _, out, err, status = session(wyr, fixtures, "stack_crash", "\n".join([
        "continue", "echo --\\n", "bt", "echo --\\n", "bt 2", "echo --\\n", "bt -2", "echo --\\n",
        "frame 1", "info locals", "info args", "info frame", "echo --\\n",
        "up 9", "up", "frame 0", "down", "frame 1 2", "echo --\\n", "frame 0x7fff0000",
        "echo --\\n", "info registers", "echo --\\n", "info registers $cs ss",
        "info registers $", "info registers foo", "info registers 40", "echo --\\n",
        "continue", "bt", ""]))
    parts = out.replace("(wyr) ", "").split("--\n")
    stop, bt, bt2, bt_neg, frame1, up, address, regs, some_regs, end = parts
    check_in("crash: stop report", stop, "\nProgram received signal SIGSEGV, Segmentation fault.\n")
    fault = re.search(r"\n0x([0-9a-f]{8}) in leaf \(p=0x0, n=4\) at crash\.c:(\d+)\n(\d+)\t", stop)
    check("crash: stop frame line", bool(fault), True)
    if fault:
        check("crash: source line follows", fault.group(2), fault.group(3))
        check("crash: fault line by llvm-dwarfdump", dwarf_line(program, int(fault.group(1), 16)),
              ("crash.c", int(fault.group(2))))

    ranges = function_ranges(program)
    frames = FRAME.findall(bt)
    check("bt: levels", [f[0] for f in frames], ["0", "1", "2", "3", "4"])
    check("bt: functions", [f[2] for f in frames], ["leaf", "mid", "upper", "top", "main"])
    check("bt: arguments", [f[3] for f in frames],
          ["p=0x0, n=4", "p=0x0, n=3", "p=0x0, n=2", "p=0x0, n=1", ""])
    check("bt: nothing else", len(bt.strip().splitlines()), 5)
    for level, pc, function, _, line in frames:
        low, high = ranges.get(function, (0, 0))
        check("bt: #%s pc in %s by llvm-nm" % (level, function), low <= int(pc, 16) < high, True)
        # A caller's pc is a return address: its line is the one before it.
        lookup = int(pc, 16) - (1 if level != "0" else 0)
        check("bt: #%s line by llvm-dwarfdump" % level, dwarf_line(program, lookup),
              ("crash.c", int(line)))
    check("bt 2: levels", [f[0] for f in FRAME.findall(bt2)], ["0", "1"])
    check_in("bt 2: more", bt2, "(More stack frames follow...)\n")
    check("bt -2: levels", [f[0] for f in FRAME.findall(bt_neg)], ["3", "4"])

    check("frame 1: line", [f[2:4] for f in FRAME.findall(frame1)], [("mid", "p=0x0, n=3")])
    check_in("frame 1: source", frame1, "\t  return leaf(p, m) + m;\n")
    check_in("info locals", frame1, "\nm = 4\n")
    # A listing prints each value as print does, a pointer with its type.
    check_in("info args", frame1, "\np = (int *) 0x0\nn = 3\n")
    for piece in ("Stack level 1, frame at 0x", " eip = 0x", " in mid (crash.c:", "; saved eip 0x",
                  " caller of frame at 0x", " source language c.\n", " Saved registers:\n"):
        check_in("info frame", frame1, piece)
    check("up 9 / up / frame 0 / down: frames", [f[0] for f in FRAME.findall(up)], ["4", "0"])
    check("frame at no frame's base", address.strip().splitlines()[0], "#0  0x00000000 in ?? ()")

    lines = regs.strip().splitlines()
    check("info registers: count", len(lines), 16)
    check("info registers: names", [l[:15].rstrip() for l in lines],
          ["eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", "eip", "eflags",
           "cs", "ss", "ds", "es", "fs", "gs"])
    check_in("info registers: cs", regs, "cs             0x23\t35\n")
    check_in("info registers: ss", regs, "ss             0x2b\t43\n")
    check("info registers $cs ss", some_regs, "cs             0x23\t35\nss             0x2b\t43\n")

    check_in("second continue", end, "\nProgram terminated with signal SIGSEGV, Segmentation fault.\n"
             "The program no longer exists.\n")
    check("errors", err, "Initial frame selected; you cannot go up.\n"
          "Bottom (i.e., innermost) frame selected; you cannot go down.\n"
          "Too many args in frame specification\n"
          "Missing register name\nInvalid register `foo'\nInvalid register `40'\n"
          "No stack.\n")
    check("crash: exit status", status, -11)


def return_checks(wyr, fixtures, work):
    script = os.path.join(work, "return.cmds")
    with open(script, "w") as f:
        f.write("return 5\nhandle SIGSEGV nopass\ncontinue\n")
    _, out, err, status = session(wyr, fixtures, "stack_crash", "continue\nsource %s\n" % script)
    check_in("return: exit report", out, "\nProgram exited with code 012.\n")
    check("return: errors", err, "")
    check("return: exit status", status, 10)


def signal_checks(wyr, fixtures):
    _, out, err, status = session(wyr, fixtures, "stack_sig", "continue\n")
    check_in("sig: report", out, "\nProgram received signal SIGUSR1, User defined signal 1.\n")
    _, out, err, status = session(wyr, fixtures, "stack_sig",
                                  "handle SIGUSR1 nostop noprint nopass\ncontinue\n")
    check("sig: one report", re.findall(r"\nProgram [^\n]*\n", out), ["\nProgram exited with code 03.\n"])
    check("sig: exit status", status, 3)
    for name, report, code in (("stack_exit8", "\nProgram exited with code 010.\n", 8),
                               ("stack_exit0", "\nProgram exited normally.\n", 0)):
        _, out, err, status = session(wyr, fixtures, name, "continue\n")
        check_in(name + ": report", out, report)
        check(name + ": status", status, code)


def clobbered_checks(wyr, fixtures):
    _, out, err, status = session(wyr, fixtures, "stack_clobbered", "continue\nbt\necho --\\n\n")
    bt = out.replace("(wyr) ", "").split("Segmentation fault.\n", 1)[-1].split("--\n")[0]
    check_in("clobbered: innermost frame", bt, "#0  0x")
    check_in("clobbered: in broken", bt, " in broken (n=")


def language_checks(wyr, fixtures):
    _, out, err, status = session(wyr, fixtures, "stack_crash",
                                  "continue\nset language asm\nframe\necho --\\n\n")
    warning = "Warning: the current language does not match this frame.\n"
    check("language: warned once after the command", out.count(warning), 1)
    check_in("language: at the set", out, "(wyr) " + warning + "(wyr) #0  0x")


def hook_checks(wyr, fixtures):
    program = os.path.join(fixtures, "stack_crash")
    _, out, err, status = run_emulator_session(
        wyr, program, "file %s\ndefine hook-stop\necho HOOK\\n\nbogus\nend\n"
        "target remote localhost:@PORT@\nbt\ncontinue\n" % program)
    # The hook runs at the first stop and at the fault; its error does not
    # keep the frame from being shown.
    check("hook: runs at each stop", out.count("HOOK\n"), 2)
    # At the entry, where the frame cannot be unwound, the frame is still #0.
    check_in("entry: bt", out, "(wyr) #0  _start () at ")
    check_in("hook: before the frame", out, "Segmentation fault.\nHOOK\n0x")
    check("hook: errors", err, 2 * "Error while running hook_stop:\nUndefined command: \"bogus\".  Try \"help\".\n")


def dbx_func_checks(wyr, fixtures):
    program = os.path.join(fixtures, "stack_crash")
    _, out, err, _ = run_emulator_session(
        wyr, program, "target remote localhost:@PORT@\ncontinue\nfunc mid\nfunc mid\nfunc main\n"
        "func value\nfunc nosuch\n", args=["--dbx", program])
    frames = FRAME.findall(out.replace("(wyr) ", ""))
    # The second "func mid" finds the frame already selected and says nothing.
    check("dbx func: frames selected", [(f[0], f[2]) for f in frames], [("1", "mid"), ("4", "main")])
    check_in("dbx func: not a function on the stack", out, "'value' not within current stack frame.\n")
    check("dbx func: errors", err, 'Function "nosuch" not defined.\n')


def async_checks(wyr, fixtures):
    _, out, err, status = session(wyr, fixtures, "stack_crash", "continue\nbt\ninfo target\n",
                                  target="async", mode=None)
    check_in("async: stop report", out, "\nProgram received signal SIGSEGV, Segmentation fault.\n")
    check("async: bt", [f[0] for f in FRAME.findall(out.replace("(wyr) ", ""))], ["0", "1", "2", "3", "4"])
    check_in("async: info target", out, "Remote serial target in async version")
    check("async: errors", err, "")


def display_recursion_checks(wyr, fixtures):
    """A display that cannot be shown at an asynchronous stop is disabled;
    the stop still completes, so the next commands run as at any stop."""
    program = os.path.join(fixtures, "stack_crash")
    _, out, err, status = run_emulator_session(
        wyr, program, "file %s\ndisplay *(int *)0\ntarget async localhost:@PORT@\ncontinue\n"
        "bt\ninfo target\ninfo display\ncontinue\n" % program, mode=None)
    check_in("display recursion: stop report", out,
             "\nProgram received signal SIGSEGV, Segmentation fault.\n")
    check("display recursion: errors", err, "Cannot access memory at address 0x0\n"
          "Disabling display 1 to avoid infinite recursion.\n")
    check("display recursion: bt", [f[0] for f in FRAME.findall(out.replace("(wyr) ", "\n"))],
          ["0", "1", "2", "3", "4"])
    # The prompt follows the stop, as after a stop that reports no error.
    check_in("display recursion: prompt", out, "1: *(int *) 0 = (wyr) #0  0x")
    check_in("display recursion: info target", out, "Remote serial target in async version")
    check_in("display recursion: disabled", out, "1:   n  *(int *) 0\n")
    check_in("display recursion: the program goes on", out,
             "\nProgram terminated with signal SIGSEGV, Segmentation fault.\n")
    check("display recursion: exit status", status, -11)


def x87_checks(wyr):
    """The scripted stub's longer register block holds the x87 unit: st0 is
    1.0 and the control word 0x37f."""
    block = "00" * 64 + "0000000000000080ff3f" + "00" * 70 + "7f030000" + "00" * 28
    _, out, err, _ = run_session(wyr, FIRST_EXCHANGE.replace("00" * 176, block),
                                 "target remote localhost:@PORT@\ninfo registers st0 fctrl\n"
                                 "info all-registers st1\ninfo float\n")
    check_in("x87: st0", out, "st0            1\t(raw 0x3fff8000000000000000)\n")
    check_in("x87: fctrl", out, "fctrl          0x37f\t895\n")
    check_in("x87: st1", out, "st1            0\t(raw 0x00000000000000000000)\n")
    check_in("x87: info float", out, "=>R0: Valid   0x3fff8000000000000000 +1")
    check_in("x87: control word", out, "Control Word:        0x037f")
    check("x87: errors", err, "")


def main(argv):
    wyr, fixtures = argv[1], argv[2]
    x87_checks(wyr)
    if subprocess.run(["sh", "-c", "command -v qemu-i386"], capture_output=True).returncode != 0:
        for failure in failures:
            print("FAIL", failure)
        return 1 if failures else 77
    import tempfile
    with tempfile.TemporaryDirectory() as work:
        crash_checks(wyr, fixtures)
        return_checks(wyr, fixtures, work)
    signal_checks(wyr, fixtures)
    clobbered_checks(wyr, fixtures)
    language_checks(wyr, fixtures)
    async_checks(wyr, fixtures)
    display_recursion_checks(wyr, fixtures)
    hook_checks(wyr, fixtures)
    dbx_func_checks(wyr, fixtures)
    for failure in failures:
        print("FAIL", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
