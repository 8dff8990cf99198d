#!/usr/bin/env python3
"""Sessions of the tracepoint commands over the trace fixture: tracepoints
made, listed, counted and deleted at the prompt, action lists typed and read
from a command file, and on the emulator the agent programs that
expressions compile to.  Addresses and lines are those the break command
gives for the same location; data addresses come from llvm-nm.

Usage: trace_sessions.py WYR FIXTURES
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from break_sessions import Checks, run_piped, symbols  # noqa: E402
from remote_session import run_emulator_session  # noqa: E402


def break_position(out, number=1):
    """The address and the ": file F, line L." of breakpoint NUMBER's
    announcement in OUT."""
    m = re.search(r"Breakpoint %d at (0x[0-9a-f]+)(: file .*, line \d+\.)\n" % number, out)
    return (m.group(1), m.group(2)) if m else ("?", "?")


def prompt_sessions(wyr, program, check):
    out, err = run_piped(wyr, program, "set width 0\nhelp\ninfo tracepoints\ntrace\n"
                         "break sum\ntrace sum\nprint $tpnum\ninfo tracepoints\n"
                         "info tracepoints 7\npasscount 5\npasscount 5 all x\npasscount\n"
                         "disable tracepoints 1\ninfo tracepoints\n"
                         "collect x\nwhile-stepping 2\nend\n")
    address, where = break_position(out)
    file_line = re.search(r"file (.*), line (\d+)\.", where)
    at = "%s:%s" % file_line.groups() if file_line else "?"
    check.holds("prompt: help lists the class", out,
                "tracepoints -- Tracing of program execution without stopping the program\n")
    check.holds("prompt: tracepoints made, listed and counted", out,
                "No tracepoints.\n",
                "Tracepoint 1 at %s%s\n" % (address, where),
                "$1 = 1\n",
                "Num Enb Address    PassC StepC What\n"
                "1   y   0x%08x 0     0     in sum at %s\n" % (int(address, 16), at),
                "No tracepoint number 7.\n",
                "Setting tracepoint 1's passcount to 5\n",
                "Num Enb Address    PassC StepC What\n"
                "1   n   0x%08x 5     0     in sum at %s\n" % (int(address, 16), at))
    check.equal("prompt: errors", err,
                "trace command requires an argument\n"
                "Junk at end of arguments.\n"
                "passcount command requires an argument (count + optional TP num)\n"
                "This command can only be used in a tracepoint actions list.\n"
                "This command can only be used in a tracepoint actions list.\n"
                "This command cannot be used at the top level.\n")

    out, err = run_piped(wyr, program, "trace sum\ntrace use\ntrace main\ndelete tracepoints 2\n"
                         "delete tracepoints 2-4\ninfo tracepoints\ndelete tracepoints 4-2\n"
                         "actions 0\npasscount 99999999999\npasscount -1\n")
    check.holds("prompt: a range deletes what exists", out,
                "No tracepoint number 2.\nNo tracepoint number 4.\n",
                "Num Enb Address    PassC StepC What\n1   y   ")
    check.equal("prompt: only tracepoint 1 is left", out.count("\n1   y   "), 1)
    check.equal("prompt: no tracepoint 3 is left", "\n3   y" in out, False)
    check.holds("prompt: a bad number names itself", out, "bad tracepoint number at or near '0'\n")
    check.equal("prompt: bad numbers", err,
                "inverted range\n"
                "passcount 99999999999: count out of range\n"
                "negative value\n")

    out, err = run_piped(wyr, program, "actions\ninfo tracepoints\n")
    check.holds("prompt: actions without tracepoints", out,
                "Tracepoint argument missing and no previous tracepoint\n", "No tracepoints.\n")
    check.equal("prompt: actions without tracepoints, errors", err, "")


def action_sessions(wyr, program, check):
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "actions.wyr")
        with open(script, "w") as f:
            f.write("trace sum\nactions 1\ncollect $regs\nwhile-stepping 5\ncollect a\nend\nend\n"
                    "trace use\nactions\nwhile-stepping 0\nfrobnicate\ninfo\nend\n"
                    "trace main\nactions\n  collect counter\n  collect t\n")
        out, err = run_piped(wyr, program, "set width 0\nsource %s\ninfo tracepoints\n" % script)
        # The end of the file inside a list keeps the lines read, and the
        # debugger goes on with the next command.
        with open(script, "w") as f:
            f.write("trace sum\nactions\ncollect counter\nwhile-stepping 2\ncollect a\n")
        cut_out, cut_err = run_piped(wyr, program, "source %s\ninfo tracepoints\necho on\\n\n"
                                     % script)
    check.holds("actions: the end of a file inside a list", cut_out,
                "  Actions for tracepoint 1: \n\tcollect counter\n\twhile-stepping 2\n"
                "\tcollect a\n", "on\n")
    check.equal("actions: the end of a file inside a list, errors", cut_err, "")
    check.holds("actions: a list read from a file", out,
                "StepC What\n1   y   ",
                " 0     5     in sum at ",
                "  Actions for tracepoint 1: \n"
                "\tcollect $regs\n\twhile-stepping 5\n\tcollect a\n\tend\n\tend\n"
                "2   y   ",
                " 0     0     in use at ",
                "3   y   ",
                " in main at ")
    check.equal("actions: a list of only end keeps none", "Actions for tracepoint 2" in out, False)
    check.equal("actions: a list cut by an error keeps none", "Actions for tracepoint 3" in out,
                False)
    check.equal("actions: warnings, and the error naming its line", err,
                "warning: 'while-stepping 0': bad step-count; command ignored.\n"
                "warning: 'frobnicate' is not an action that I know, or is ambiguous.\n"
                "warning: 'info' is not a supported tracepoint action.\n"
                "%s:17: Error in sourced command file:\n"
                "No symbol \"t\" in current context.\n" % script)


def emulator_sessions(wyr, program, check, names):
    def session(commands):
        return run_emulator_session(wyr, program, "file %s\ntarget remote localhost:@PORT@\n"
                                    "break sum\ncontinue\n%skill\n" % (program, commands))
    _, out, err, _ = session("maintenance agent 1+2\nmaintenance agent $eax\n"
                             "maintenance agent counter\nmaintenance agent flags.bf\n"
                             "maintenance agent\nmaintenance agent $foo\n"
                             "maintenance agent &$eax\nmaintenance agent counter@counter\n"
                             "maintenance agent counter@0\nmaintenance agent -ratio\n")
    check.holds("emulator: agent programs", out,
                "  0  const8 1\n  2  const8 2\n  4  add\n  5  ext 32\n  7  pop\n  8  end\n",
                "  0  reg 0\n  3  pop\n  4  end\n",
                "  0  const32 %d\n  5  const8 4\n  7  trace\n  8  end\n" % names["counter"],
                "  0  const32 %d\n  5  trace_quick 1\n  7  ref8\n  8  const8 3\n"
                " 10  rsh_unsigned\n 11  zero_ext 5\n 13  pop\n 14  end\n" % names["flags"])
    check.equal("emulator: agent errors", err,
                "Argument required (expression to translate).\n"
                "WYR agent expressions cannot use convenience variables.\n"
                "Operand of `&' is in a register, and has no address.\n"
                "Right operand of `@' must be a constant, in agent expressions.\n"
                "Right operand of `@' must be positive.\n"
                "gen_fetch: bad type code\n")


def main(argv):
    wyr, fixtures = argv[1], argv[2]
    program = os.path.join(fixtures, "trace")
    check = Checks()
    prompt_sessions(wyr, program, check)
    action_sessions(wyr, program, check)
    if subprocess.run(["sh", "-c", "command -v qemu-i386"], capture_output=True).returncode == 0:
        emulator_sessions(wyr, program, check, symbols(program))
    for failure in check.failures:
        print("FAIL", failure)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
