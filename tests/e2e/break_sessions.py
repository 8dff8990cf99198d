#!/usr/bin/env python3
"""Sessions of the breakpoint and run commands over the prog fixture: with
the executable alone, on the emulator and on the scripted stub.  Addresses
and lines come from llvm-dwarfdump and llvm-nm; on the emulator its exit
status and the session log of packets are checked as well.

Usage: break_sessions.py WYR FIXTURES
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_session import FIRST_EXCHANGE, STUB, run_emulator_session, run_session, stub_port  # noqa: E402

TIMEOUT = 60


def line_rows(program):
    """(address, line, prologue_end) of every row of PROGRAM's line table."""
    dump = subprocess.run(["llvm-dwarfdump", "--debug-line", program], check=True,
                          capture_output=True, text=True).stdout
    rows = []
    for row in dump.splitlines():
        fields = row.split()
        if fields and re.fullmatch(r"0x[0-9a-f]{16}", fields[0]):
            rows.append((int(fields[0], 16), int(fields[1]), "prologue_end" in fields))
    return rows


def symbols(program):
    listing = subprocess.run(["llvm-nm", program], check=True, capture_output=True,
                             text=True).stdout
    return {f[2]: int(f[0], 16) for f in (l.split() for l in listing.splitlines()) if len(f) == 3}


def instructions(program, start, stop):
    """(address, text) of each instruction in [START, STOP) as llvm-objdump
    decodes it."""
    listing = subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn",
                              "--start-address=%d" % start, "--stop-address=%d" % stop, program],
                             check=True, capture_output=True, text=True).stdout
    return [(int(m.group(1), 16), m.group(2))
            for m in re.finditer(r"^\s*([0-9a-f]+):\s*(.*)$", listing, re.M)]


def run_piped(wyr, program, commands, options=()):
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, LANG="C", HOME=work)
        env.pop("TERM", None)
        done = subprocess.run([wyr, "-q", "-nx", "--noasync", *options, program], input=commands,
                              capture_output=True, text=True, timeout=TIMEOUT, env=env, cwd=work)
    return done.stdout, done.stderr


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, title, got, expected):
        if got != expected:
            self.failures.append("%s\n  expected %r\n  got      %r" % (title, expected, got))

    def holds(self, title, text, *pieces):
        """Each of PIECES appears in TEXT, in that order."""
        at = 0
        for piece in pieces:
            found = text.find(piece, at)
            if found < 0:
                self.failures.append("%s\n  missing %r after offset %d of\n  %r"
                                     % (title, piece, at, text))
                return
            at = found + len(piece)


def exec_file_sessions(wyr, program, check, leaf_line, leaf_pc):
    out, err = run_piped(wyr, program, "break leaf\ntbreak leaf\nhbreak leaf\ninfo breakpoints\n"
                         "catch sig\ncatch throw\ncatch e\ncatch t\ncatch catchy\ncatch\n"
                         "catch ?\n")
    rows = ("Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x%08x in leaf at prog.c:%d\n"
            "2   breakpoint     del  y   0x%08x in leaf at prog.c:%d\n"
            % (leaf_pc, leaf_line, leaf_pc, leaf_line))
    check.equal("exec file: breakpoints", out,
                "(wyr) Breakpoint 1 at 0x%x: file prog.c, line %d.\n"
                "(wyr) Note: breakpoint 1 also set at pc 0x%x.\n"
                "Breakpoint 2 at 0x%x: file prog.c, line %d.\n"
                "(wyr) (wyr) %s" % (leaf_pc, leaf_line, leaf_pc, leaf_pc, leaf_line, rows)
                + "(wyr) " * 8)
    check.equal("exec file: breakpoint errors", err,
                "No hardware breakpoint support in the target.\n"
                "Catch of signal not yet implemented\n"
                "You can't do that without a process to debug.\n"
                "Catch of exit not yet implemented\n"
                "You can't do that without a process to debug.\n"
                "Unknown event kind specified for catch\n"
                "Catch requires an event name.\n"
                "catch requires an event\n")

    # Every run command needs a program; the two texts differ on purpose.
    out, err = run_piped(wyr, program, "continue\nstep\njump 5\nsignal 0\nkill\nuntil\n"
                         "advance 5\nfinish\ninfo program\ninfo terminal\nrun\n")
    check.equal("exec file: run commands", out,
                "(wyr) " * 9 + "The program being debugged is not being run.\n"
                "(wyr) No saved terminal information.\n"
                "(wyr) Starting program: %s \n(wyr) " % program)
    check.equal("exec file: run command errors", err,
                "The program is not being run.\n" * 5 + "The program is not running.\n" * 3
                + "Don't know how to run.  Try \"help target\".\n")

    # Editing: a failed condition keeps the old one; numbers that name
    # nothing are reported and the list goes on.
    out, err = run_piped(wyr, program, "break leaf\nbreak mid\ncondition 1 n == 3\n"
                         "condition 1 n ==\ninfo breakpoints 1\ncondition 1\nignore 1 2\n"
                         "ignore 2 -1\nignore 1\ndisable 1 9 2\ninfo breakpoints\nenable once 2\n"
                         "enable delete 1\ndelete 9\nclear leaf\nclear leaf\ninfo breakpoints\n"
                         "delete\ninfo breakpoints\n")
    check.holds("editing: condition kept", out,
                "\tstop only if n == 3\n", "Breakpoint 1 now unconditional.\n",
                "Will ignore next 2 crossings of breakpoint 1.\n",
                "Will stop next time breakpoint 2 is reached.\n",
                "No breakpoint number 9.\n",
                "1   breakpoint     keep n", "2   breakpoint     keep n",
                "No breakpoint number 9.\n", "Deleted breakpoint 1 \n",
                "2   breakpoint     dis  y", "No breakpoints or watchpoints.\n")
    check.equal("editing: errors", err,
                "A parse error in expression, near `'.\n"
                "Second argument (specified ignore-count) is missing.\n"
                "No breakpoint at leaf.\n")

    # Target calls traced on the log stream after they return.
    out, err = run_piped(wyr, program, "set debug target 1\nfile %s\nx/xw %d\n"
                         % (program, symbols(program)["table"]))
    check.holds("tracing: memory", err,
                "target_xfer_memory (0x%x, xxx, 4, read, xxx) = 4, bytes =\n 01 00 00 00\n"
                % symbols(program)["table"])
    # A value longer than a line of the trace goes on on the next.
    out, err = run_piped(wyr, program, "set debug target 1\nfile %s\nprint table\n" % program)
    check.equal("tracing: a value", err,
                "target_xfer_memory (0x%x, xxx, 20, read, xxx) = 20, bytes =\n"
                " 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00\n 05 00 00 00\n"
                % symbols(program)["table"])
    check.holds("tracing: the value printed", out, "$1 = {1, 2, 3, 4, 5}\n")

    # Reading another program re-sets the breakpoints: one whose function is
    # gone is reported and left disabled, the other moves.
    other = os.path.join(os.path.dirname(program), "sum_loop")
    other_main = next(a for a, l, end in line_rows(other) if end and a > symbols(other)["main"])
    out, err = run_piped(wyr, program, "break leaf\nbreak main\nfile %s\ninfo breakpoints\n" % other)
    check.equal("re-set: errors", err, "Error in re-setting breakpoint 1:\nFunction \"leaf\" not defined.\n")
    check.holds("re-set: output", out, "Breakpoint 2 at 0x%x: file " % other_main,
                "1   breakpoint     keep n   0x%08x prog.c:%d\n" % (leaf_pc, leaf_line),
                "2   breakpoint     keep y   0x%08x in main" % other_main)

    # The dbx-mode stop in and stop at refuse what does not fit them.
    out, err = run_piped(wyr, program, "stop\nstop in 11\nstop at leaf\nstop in prog.c:11\n"
                         "stop at *0x1\nstop in leaf\nstop at %d\n" % leaf_line, options=["-dbx"])
    check.equal("dbx stop", out,
                "(wyr) Specify the type of breakpoint to set.\n"
                "Usage: stop in <function | address>\n       stop at <line>\n"
                "(wyr) Usage: stop in <function | address>\n(wyr) Usage: stop at <line>\n"
                "(wyr) Usage: stop in <function | address>\n(wyr) Usage: stop at <line>\n"
                "(wyr) Breakpoint 1 at 0x%x: file prog.c, line %d.\n"
                "(wyr) Note: breakpoint 1 also set at pc 0x%x.\n"
                "Breakpoint 2 at 0x%x: file prog.c, line %d.\n(wyr) "
                % (leaf_pc, leaf_line, leaf_pc, leaf_pc, leaf_line))

    # A command list cut off by the end of a command file ends there.
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "cut")
        with open(script, "w") as f:
            f.write("break leaf\ncommands 1\nsilent\necho hi\n")
        out, err = run_piped(wyr, program, "source %s\necho next\\n\ncommands 2\ncommands 1 x\n"
                             % script)
    check.holds("cut command list", out, "Breakpoint 1 at ", "next\n")
    check.equal("cut command list: errors", err, "No breakpoint number 2.\n"
                "Unexpected extra arguments following breakpoint number.\n")

    # A failing break creates nothing.
    out, err = run_piped(wyr, program, "break leaf junk\nbreak leaf thread\nbreak leaf thread 7\n"
                         "break nosuch\nbreak 99\ninfo breakpoints\n")
    check.equal("bad break: output", out, "(wyr) " * 5 + "(wyr) No breakpoints or watchpoints.\n(wyr) ")
    check.equal("bad break: errors", err,
                "Junk at end of arguments.\nJunk after thread keyword.\nUnknown thread 7\n\n"
                "Function \"nosuch\" not defined.\nNo line 99 in file \"prog.c\".\n")


def emulator_sessions(wyr, program, check, rows, names, leaf_line, leaf_pc):
    def session(commands, before=""):
        return run_emulator_session(wyr, program, "%sfile %s\ntarget remote localhost:@PORT@\n"
                                    % (before, program) + commands)

    port, out, err, status = session("break leaf\ncontinue\ncontinue\ninfo program\ndelete\n"
                                     "continue\ninfo program\n")
    hit = "Continuing.\n\nBreakpoint 1, leaf (p=0x%x, n=%%d) at prog.c:%d\n%d\t  *p = *p + 10;\n" % (
        names["counter"], leaf_line, leaf_line)
    check.holds("emulator: two hits and the exit", out,
                "Breakpoint 1 at 0x%x: file prog.c, line %d.\n" % (leaf_pc, leaf_line),
                hit % 3, hit % 4,
                "Program stopped at 0x%x.\nIt stopped at breakpoint 1.\n" % leaf_pc,
                "Continuing.\n\nProgram exited with code 010.\n",
                "The program being debugged is not being run.\n")
    check.equal("emulator: exit status", status, 8)

    # stepi after next leaves the first instruction of leaf's next line;
    # finish returns into mid just after its call.
    next_line = next(a for a, l, end in rows if l == leaf_line + 1 and a > leaf_pc)
    stepped = instructions(program, next_line, next_line + 16)[1][0]
    in_mid = instructions(program, names["mid"], names["upper"])
    mid_return = next(in_mid[i + 1][0] for i, (a, text) in enumerate(in_mid) if "call" in text)
    port, out, err, status = session("break leaf\ncontinue\nnext\nstepi\ninfo program\nfinish\n"
                                     "delete\nsignal 0\n")
    check.holds("emulator: next, stepi and finish", out,
                "(wyr) %d\t  return n * 2;\n" % (leaf_line + 1),
                "(wyr) 0x%08x\t%d\t  return n * 2;\n" % (stepped, leaf_line + 1),
                "It stopped after being stepped.\n", "Run till exit from #0  0x%08x in leaf (" % stepped,
                "\n0x%08x in mid (n=2) at prog.c:17\n17\t" % mid_return,
                "Value returned is $1 = 6\n", "Continuing with no signal.\n",
                "Program exited with code 010.\n")
    check.equal("emulator: finish errors", err, "")
    check.equal("emulator: signal 0 status", status, 8)

    # From main: step stops in top after its prologue, finish returns its
    # value, advance and until stop at main's later lines.
    def first_after_prologue(function):
        return next(a for a, l, end in rows if end and a > names[function])

    def line_start(line):
        return next(a for a, l, end in rows if l == line and a > names["main"])
    port, out, err, status = session("break main\ncontinue\nstep\ninfo program\nfinish\n"
                                     "advance 37\ninfo program\nuntil\ninfo program\n")
    check.holds("emulator: step, finish, advance and until", out,
                "(wyr) top (n=0) at prog.c:29\n29\t  int r = upper(n + 1);\n",
                "Program stopped at 0x%x.\nIt stopped after being stepped.\n"
                % first_after_prologue("top"),
                "Run till exit from #0  ", "Value returned is $1 = 10\n",
                "Program stopped at 0x%x.\n" % line_start(37),
                "Program stopped at 0x%x.\nIt stopped after being stepped.\n" % line_start(38))
    check.equal("emulator: step errors", err, "")

    port, out, err, status = session("break leaf\ncontinue\nsignal SIGUSR1\ninfo program\n")
    check.holds("emulator: a signal ends the program", out,
                "Continuing with signal SIGUSR1.\n\n"
                "Program terminated with signal SIGUSR1, User defined signal 1.\n"
                "The program no longer exists.\n",
                "The program being debugged is not being run.\n")

    # A silent command list that continues: each hit prints only its echo.
    port, out, err, status = session("break leaf\ncommands\nsilent\necho hit\\n\ncontinue\nend\n"
                                     "continue\ninfo breakpoints\n")
    check.holds("emulator: command list", out, "hit\nhit\n\nProgram exited with code 010.\n",
                "\tbreakpoint already hit 2 times\n    silent\n    echo hit\\n\n    continue\n")
    check.equal("emulator: command list status", status, 8)

    # An ignore count: the second crossing stops.
    port, out, err, status = session("break leaf\nignore 1 1\ncontinue\ninfo breakpoints\n"
                                     "continue\n")
    check.holds("emulator: ignore count", out, "Will ignore next crossing of breakpoint 1.\n",
                "Breakpoint 1, ", "\tbreakpoint already hit 2 times\n",
                "Program exited with code 010.\n")
    check.equal("emulator: ignore status", status, 8)

    # jump from main's first line past both calls: leaf is never reached.
    port, out, err, status = session("break leaf\nbreak main\ncontinue\njump 37\n")
    check.holds("emulator: jump", out, "Continuing at 0x%x.\n\nProgram exited with code 010.\n"
                % line_start(37))
    check.equal("emulator: jump errors", err, "")

    # continue with a count sets the ignore count of the breakpoint it
    # stopped at to one less.
    port, out, err, status = session("break leaf\ncontinue\ncontinue 2\n")
    check.holds("emulator: continue 2", out,
                "Will ignore next crossing of breakpoint 1.  Continuing.\n\n"
                "Program exited with code 010.\n")

    # Bad input at a stop: each error leaves the session going.
    port, out, err, status = session("break leaf\ncontinue\nbreak leaf junk\nbreak leaf thread\n"
                                     "enable 99\nignore 1\njump\nadvance\nfinish 1\nsignal 99\n"
                                     "delete\ncontinue\n")
    check.equal("emulator: bad input", err,
                "Junk at end of arguments.\nJunk after thread keyword.\n"
                "Second argument (specified ignore-count) is missing.\n"
                "Argument required (starting address).\nArgument required (a location).\n"
                "The \"finish\" command does not take any arguments.\n"
                "Only signals 1-15 are valid as numeric signals.\n"
                "Use \"info signals\" for a list of symbolic signals.\n")
    check.holds("emulator: bad input goes on", out, "No breakpoint number 99.\n",
                "Program exited with code 010.\n")
    check.equal("emulator: bad input status", status, 8)

    # The session log: every resume plants each breakpoint once, every stop
    # takes each out, and detach leaves none behind.
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "log")
        port, out, err, status = run_emulator_session(
            wyr, program, "file %s\nset remotelogfile %s\ntarget remote localhost:@PORT@\n"
            "break leaf\nbreak mid\ncontinue\ncontinue\ncontinue\ndetach\n" % (program, log))
        with open(log, "rb") as f:
            packets = re.findall(r"\$([Zz]0,[0-9a-f]+),1#", f.read().decode("latin-1"))
    leaf, mid = "%x" % leaf_pc, "%x" % next(a for a, l, end in rows if end and a > names["mid"])
    check.equal("emulator: breakpoint packets", packets,
                ["Z0," + leaf, "Z0," + mid, "z0," + leaf, "z0," + mid] * 3)
    check.equal("emulator: logged session status", status, 8)

    # With tracing on the resume comes before the wait; a detach without an
    # argument shows its missing text as "(null)".
    port, out, err, status = session("continue\n", before="set debug target 1\n")
    thread = out.split("[New Thread ")[-1].split("]")[0]
    check.holds("tracing: resume and wait", err, "target_resume (-1, continue, 0)\n",
                "target_wait (-1, status) = %s,   status->kind = exited, status = 8\n" % thread)
    port, out, err, status = session("detach\n", before="set debug target 1\n")
    check.holds("tracing: detach", err, "target_detach ((null), 1)\n")

    # Quitting at a stop kills the program, and the emulator ends.
    port, out, err, status = session("break leaf\ncontinue\nquit\n")
    check.equal("emulator: quit status", status != 8, True)

    # A hardware breakpoint goes in with Z1 and out with z1.
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "log")
        port, out, err, status = run_emulator_session(
            wyr, program, "file %s\nset remotelogfile %s\ntarget remote localhost:@PORT@\n"
            "hbreak leaf\ncontinue\ndelete\ncontinue\n" % (program, log))
        with open(log, "rb") as f:
            packets = re.findall(r"\$([Zz][01],[0-9a-f]+),1#", f.read().decode("latin-1"))
    check.holds("emulator: hbreak", out,
                "Hardware assisted breakpoint 1 at 0x%x: file prog.c, line %d.\n" % (leaf_pc, leaf_line),
                "\nBreakpoint 1, leaf (", "Program exited with code 010.\n")
    check.equal("emulator: hardware breakpoint packets", packets, ["Z1," + leaf, "z1," + leaf])

    # Detach lets the program run to its end; kill ends the emulator.
    port, out, err, status = session("detach\n")
    check.holds("emulator: detach", out, "Ending remote debugging.\n")
    check.equal("emulator: detach status", status, 8)
    port, out, err, status = session("kill\ninfo program\nbt\n")
    check.holds("emulator: kill", out, "The program being debugged is not being run.\n")
    check.equal("emulator: kill errors", err, "No stack.\n")
    check.equal("emulator: kill status", status != 8, True)
    # run while connected kills the program first, then cannot start one.
    port, out, err, status = session("run\ninfo program\n")
    check.holds("emulator: run", out, "Starting program: %s \n" % program,
                "The program being debugged is not being run.\n")
    check.equal("emulator: run errors", err, "Don't know how to run.  Try \"help target\".\n")
    check.equal("emulator: run status", status != 8, True)


def logged_packets(wyr, program, commands, pattern):
    """The output streams, the emulator's status and the packets of the
    session log that match PATTERN."""
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "log")
        port, out, err, status = run_emulator_session(
            wyr, program, "file %s\nset remotelogfile %s\ntarget remote localhost:@PORT@\n%s"
            % (program, log, commands))
        with open(log, "rb") as f:
            packets = re.findall(pattern, f.read().decode("latin-1"))
    return out, err, status, packets


def evaluating_sessions(wyr, program, check, names, leaf_line):
    """What needs the evaluator on the emulator: watchpoints, conditions,
    printing from a command list and a call into the program."""
    def session(commands):
        return run_emulator_session(wyr, program, "file %s\ntarget remote localhost:@PORT@\n"
                                    % program + commands)
    counter = names["counter"]
    entry = int(subprocess.run(["llvm-readelf", "-h", program], check=True, capture_output=True,
                               text=True).stdout.split("Entry point address:")[1].split()[0], 16)

    # The emulator answers Z2 with nothing: the hardware watchpoint cannot
    # go in, the program stays where it was, and the Z2 packet is not sent
    # again.  A software watchpoint then steps to each change.
    out, err, status, packets = logged_packets(
        wyr, program, "watch counter\ncontinue\ninfo program\ndelete 1\n"
        "set can-use-hw-watchpoints 0\nwatch counter\ncontinue\ncontinue\n",
        r"\$([Zz]2,[0-9a-f]+,[0-9a-f]+)#")
    changed = ("Continuing.\nWatchpoint 2: counter\n\nOld value = %d\nNew value = %d\n"
               "leaf (p=0x%x, n=%d) at prog.c:%d\n%d\t  return n * 2;\n")
    check.holds("watch: hardware then software", out,
                "Hardware watchpoint 1: counter\n",
                "Program stopped at 0x%x.\n" % entry, "Watchpoint 2: counter\n",
                changed % (7, 17, counter, 3, leaf_line + 1, leaf_line + 1),
                changed % (17, 27, counter, 4, leaf_line + 1, leaf_line + 1))
    check.equal("watch: hardware refused", err,
                "Warning:\nCould not insert hardware watchpoint 1.\n"
                "Could not insert hardware breakpoints:\n"
                "You may have requested too many hardware breakpoints/watchpoints.\n\n")
    check.equal("watch: the one Z2", packets, ["Z2,%x,4" % counter])

    # A watchpoint on a local goes when its frame does: the stop is in the
    # caller, just after the call (mid's return, where %ebp is already
    # upper's, is no place to judge it); the program goes on to the next
    # stop.
    in_upper = instructions(program, names["upper"], names["top"])
    upper_return = next(in_upper[i + 1][0] for i, (a, text) in enumerate(in_upper)
                        if "call" in text)
    port, out, err, status = session("break mid\ncontinue\nset can-use-hw-watchpoints 0\n"
                                     "watch r\ncontinue\ncontinue\ninfo breakpoints\ncontinue\n")
    check.holds("watch: scope", out, "Watchpoint 2: r\n", "Watchpoint 2: r\n\nOld value = ",
                "\nNew value = 6\nmid (n=2) at prog.c:18\n18\t  return r + 1;\n",
                "\nWatchpoint 2 deleted because the program has left the block in\n"
                "which its expression is valid.\n0x%08x in upper (n=1) at prog.c:23\n"
                "23\t  int r = mid(n + 1);\n" % upper_return,
                "1   breakpoint     keep y   ", "\tbreakpoint already hit 1 time\n(wyr) ",
                "\nBreakpoint 1, mid (n=3) at prog.c:17\n")
    check.equal("watch: scope errors", err, "")

    # Read and access watchpoints go in with Z3 and Z4, which the emulator
    # refuses as well; without hardware they cannot be had at all.
    out, err, status, packets = logged_packets(
        wyr, program, "rwatch counter\ncontinue\ndelete\nawatch counter\ncontinue\ndelete\n"
        "set can-use-hw-watchpoints 0\nrwatch counter\nawatch counter\ninfo breakpoints\n",
        r"\$([Zz][34],[0-9a-f]+,[0-9a-f]+)#")
    check.holds("rwatch and awatch", out, "Hardware read watchpoint 1: counter\n",
                "Hardware access (read/write) watchpoint 2: counter\n",
                "No breakpoints or watchpoints.\n")
    check.holds("rwatch and awatch: refused", err, "Could not insert hardware watchpoint 1.\n",
                "Could not insert hardware watchpoint 2.\n",
                "Expression cannot be implemented with read/access watchpoint.\n"
                "Expression cannot be implemented with read/access watchpoint.\n")
    check.equal("rwatch and awatch: packets", packets, ["Z3,%x,4" % counter, "Z4,%x,4" % counter])

    # Conditions are evaluated at each crossing, in the frame of the stop:
    # mid sees n = 2 then 3, leaf n = 3 then 4.
    port, out, err, status = session("break leaf if n == 4\nbreak mid\ncondition 2 n == 3\n"
                                     "info breakpoints\ncontinue\nprint n\ncondition 1\ncontinue\n"
                                     "print n\nprint *p\ncondition 2 n ==\ninfo breakpoints\ncontinue\n")
    check.holds("condition", out,
                "\tstop only if n == 4\n", "\tstop only if n == 3\n",
                "Breakpoint 2, mid (n=3) at prog.c:17\n", "$1 = 3\n",
                "Breakpoint 1 now unconditional.\n",
                "Breakpoint 1, leaf (p=0x%x, n=4) at prog.c:%d\n" % (counter, leaf_line),
                "$2 = 4\n", "$3 = 17\n", "\tstop only if n == 3\n",
                "\nProgram exited with code 010.\n")
    check.equal("condition: errors", err, "A parse error in expression, near `'.\n")
    check.equal("condition: status", status, 8)
    port, out, err, status = session("break leaf if n == 2\ncontinue\ninfo breakpoints\n")
    check.holds("condition never true", out, "\nProgram exited with code 010.\n",
                "\tstop only if n == 2\n")
    check.equal("condition never true: no hit counted", "already hit" in out, False)

    # next steps over each call as a whole: its result is in the variable
    # and its side effect in counter.
    port, out, err, status = session("break main\ncontinue\nnext\nprint a\nnext\nprint b\n"
                                     "print counter\nnext\nprint a\n")
    check.holds("next over calls", out, "(wyr) 36\t  int b = top(1);\n(wyr) $1 = 10\n"
                "(wyr) 37\t  a = a + b;\n(wyr) $2 = 12\n(wyr) $3 = 27\n"
                "(wyr) 38\t  return 8;\n(wyr) $4 = 22\n")
    check.equal("next over calls: errors", err, "")

    # A command list that prints: each hit gives its value, then the list
    # continues the program.
    port, out, err, status = session("break leaf\ncommands\nsilent\nprint n\ncontinue\nend\n"
                                     "continue\ninfo breakpoints\n")
    check.holds("print in a command list", out, "Continuing.\n", "$1 = 3\n$2 = 4\n\n"
                "Program exited with code 010.\n", "\tbreakpoint already hit 2 times\n"
                "    silent\n    print n\n    continue\n")
    check.equal("print in a command list: errors", err, "")

    # A call into the program runs it to the call's end and leaves the
    # stack as it was; its side effect stays.
    port, out, err, status = session("bt\nprint top(0)\nbt\nprint counter\nprint leaf(&table[1], 5) + 1\n"
                                     "print table\ncontinue\n")
    check.equal("call: output", re.sub(r"at /\S*start\.S:", "at start.S:", out).split("currently asm\n", 1)[-1],
                "(wyr) #0  _start () at start.S:5\n(wyr) $1 = 10\n(wyr) #0  _start () at start.S:5\n"
                "(wyr) $2 = 17\n(wyr) $3 = 11\n(wyr) $4 = {1, 12, 3, 4, 5}\n(wyr) Continuing.\n\n"
                "Program exited with code 010.\n(wyr) ")
    check.equal("call: errors", err, "")
    check.equal("call: status", status, 8)

    # A breakpoint inside the called function stops the call there, with
    # the call's frame on the stack.
    port, out, err, status = session("break leaf\ncontinue\nprint top(0)\nbt\n")
    check.holds("call stopped", out, "\nBreakpoint 1, leaf (p=0x%x, n=3)" % counter,
                "\nBreakpoint 1, leaf (p=0x%x, n=3)" % counter,
                "#3  0x", " in top (n=0) at prog.c:29\n#4  <function called from wyr>\n"
                "#5  leaf (p=0x%x, n=3) at prog.c:%d\n" % (counter, leaf_line))
    check.equal("call stopped: errors", err,
                "The program being debugged stopped while in a function called from WYR.\n"
                "When the function (top) is done executing, WYR will silently\n"
                "stop (instead of continuing to evaluate the expression containing\n"
                "the function call).\n")


def hardware_watch_session(wyr, program, check, names):
    """On the scripted stub, which takes Z2 to Z4 and reports each stop as a
    watchpoint's: the write watchpoint shows the old and new value, the read
    and access ones the value; each goes in before its resume and out at
    its stop."""
    counter = "%x" % names["counter"]
    registers = "00" * 32 + "00104000" + "00" * 140  # eip 0x401000, in no function
    script = (FIRST_EXCHANGE.replace("00" * 176, registers) + "packet g\n  reply %s\n" % registers
              + "packet m%s,4\n  reply 07000000\n  once\npacket m%s,4\n  reply 11000000\n"
              % (counter, counter) + "prefix Z\n  reply OK\nprefix z\n  reply OK\n"
              "packet Hc0\n  reply OK\n"
              + "".join("packet c\n  reply T05%s:%s;\n  once\n" % (kind, counter)
                        for kind in ("watch", "rwatch", "awatch"))
              + "packet c\n  reply W08\n")
    port, out, err, log = run_session(
        wyr, script, "target remote localhost:@PORT@\nwatch counter\ncontinue\ndelete\n"
        "rwatch counter\ncontinue\ndelete\nawatch counter\ncontinue\ndelete\ncontinue\n",
        args=[program])
    check.holds("stub watchpoints", out,
                "(wyr) Hardware watchpoint 1: counter\n(wyr) Continuing.\n"
                "Hardware watchpoint 1: counter\n\nOld value = 7\nNew value = 17\n0x00401000 in ?? ()\n",
                "(wyr) Hardware read watchpoint 2: counter\n(wyr) Continuing.\n"
                "Hardware read watchpoint 2: counter\n\nValue = 17\n0x00401000 in ?? ()\n",
                "(wyr) Hardware access (read/write) watchpoint 3: counter\n(wyr) Continuing.\n"
                "Hardware access (read/write) watchpoint 3: counter\n\nValue = 17\n",
                "\nProgram exited with code 010.\n")
    check.equal("stub watchpoints: errors", err, "")
    check.equal("stub watchpoints: packets", re.findall(r"\$([Zz][234],[0-9a-f]+,4|c)#", log),
                ["Z2,%s,4" % counter, "c", "z2,%s,4" % counter,
                 "Z3,%s,4" % counter, "c", "z3,%s,4" % counter,
                 "Z4,%s,4" % counter, "c", "z4,%s,4" % counter, "c"])


def wait_for(test, limit=TIMEOUT):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.01)
    return test()


def interrupt_session(wyr, check, title, target, resume, how):
    """The program stopped while it runs on the remote TARGET after RESUME:
    by Ctrl-C (HOW "signal") or by the interrupt command ("command").  The
    interrupt byte goes to the stub, which answers with "T02".  With HOW
    "twice" the stub does not answer and a second Ctrl-C gives the program
    up (piped input answers the question)."""
    with tempfile.TemporaryDirectory() as work:
        script, log = os.path.join(work, "script"), os.path.join(work, "log")
        with open(script, "w") as f:
            f.write(FIRST_EXCHANGE + "packet Hc0\n  reply OK\npacket c\n  silence\n"
                    "interrupt\n  %s\n" % ("silence" if how == "twice" else "reply T02"))
        stub = subprocess.Popen([sys.executable, STUB, script, log], stdout=subprocess.PIPE,
                                text=True)
        env = dict(os.environ, LANG="C", HOME=work)
        env.pop("TERM", None)
        wyr_process = None

        def logged(*pieces):
            def test():
                if not os.path.exists(log):
                    return False
                text, at = open(log, "rb").read().decode("latin-1"), 0
                for piece in pieces:
                    at = text.find(piece, at)
                    if at < 0:
                        return False
                return True
            return test
        try:
            port = stub_port(stub)
            wyr_process = subprocess.Popen([wyr, "-q", "-nx"], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           text=True, env=env, cwd=work)
            wyr_process.stdin.write("target %s localhost:%s\n%s\n" % (target, port, resume))
            wyr_process.stdin.flush()
            check.equal(title + ": resumed", wait_for(logged("$c#63")), True)
            if how == "signal":
                wyr_process.send_signal(signal.SIGINT)
            elif how == "twice":
                wyr_process.send_signal(signal.SIGINT)
                check.equal(title + ": interrupted", wait_for(logged("$c#63", "\x03")), True)
                wyr_process.send_signal(signal.SIGINT)
            else:
                wyr_process.stdin.write("interrupt\n")
                wyr_process.stdin.flush()
                # The registers are read while the stop is handled, before
                # the next command line.
                check.equal(title + ": stopped", wait_for(logged("$c#63", "\x03", "$g#67")), True)
            out, err = wyr_process.communicate("echo after\\n\ninfo program\n", timeout=TIMEOUT)
        finally:
            for process in (wyr_process, stub):
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait()
        with open(log, "rb") as f:
            sent_bytes = f.read().decode("latin-1")
    check.equal(title + ": errors", err, "")
    if how == "twice":
        check.holds(title + ": output", out, "Continuing.\n", "after\n",
                    "The program being debugged is not being run.\n")
        check.equal(title + ": one byte", sent_bytes.count("\x03"), 1)
    else:
        check.holds(title + ": output", out, "Continuing.\n",
                    "\nProgram received signal SIGINT, Interrupt.\n", "after\n",
                    "It stopped with signal SIGINT, Interrupt.\n")
    check.holds(title + ": the byte", sent_bytes, "$c#63", "\x03")


def main(argv):
    wyr, fixtures = argv[1], argv[2]
    program = os.path.join(fixtures, "prog")
    rows = line_rows(program)
    names = symbols(program)
    # The first line after leaf's prologue, as the line table marks it.
    leaf_pc, leaf_line = next((a, l) for a, l, end in rows if end and a > names["leaf"])
    check = Checks()
    exec_file_sessions(wyr, program, check, leaf_line, leaf_pc)
    interrupt_session(wyr, check, "interrupt", "remote", "continue", "signal")
    interrupt_session(wyr, check, "async interrupt", "async", "continue", "signal")
    interrupt_session(wyr, check, "interrupt command", "async", "continue &", "command")
    interrupt_session(wyr, check, "async interrupt twice", "async", "continue", "twice")
    hardware_watch_session(wyr, program, check, names)
    if subprocess.run(["sh", "-c", "command -v qemu-i386"], capture_output=True).returncode == 0:
        emulator_sessions(wyr, program, check, rows, names, leaf_line, leaf_pc)
        evaluating_sessions(wyr, program, check, names, leaf_line)
    for failure in check.failures:
        print("FAIL", failure)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
