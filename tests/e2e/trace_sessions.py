#!/usr/bin/env python3
"""Sessions of the tracepoint commands over the trace fixture: tracepoints
made, listed, counted and deleted at the prompt, action lists typed and read
from a command file, saved scripts and info scope; trace runs and trace
frames against the scripted stub (every packet it received compared); and
on the emulator the agent programs that expressions compile to.  Addresses
and lines are those the break command gives for the same location; data
addresses come from llvm-nm, sections from llvm-readelf.

Usage: trace_sessions.py WYR FIXTURES
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from break_sessions import Checks, run_piped, symbols  # noqa: E402
from remote_session import FIRST_EXCHANGE, run_emulator_session, run_session, sent  # noqa: E402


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

    out, err = run_piped(wyr, program, "tstart\ntstop\ntstatus\ntfind\ntdump\n")
    check.equal("prompt: trace runs need the remote target", err,
                "Trace can only be run on remote targets.\n" * 5)


def script_sessions(wyr, program, check):
    saved = ("trace sum\n  passcount 3\n  actions\n    collect $regs\n    while-stepping 5\n"
             "      collect a\n      end\n    end\n")
    out, err = run_piped(wyr, program,
                         "save-tracepoints ~/t.wyr\nsave-tracepoints\n"
                         "trace sum\npasscount 3\nactions\ncollect $regs\nwhile-stepping 5\n"
                         "collect a\nend\nend\nsave-tracepoints ~/t.wyr\nshell cat ~/t.wyr\n"
                         "delete tracepoints\nsource ~/t.wyr\nsave-tracepoints ~/u.wyr\n"
                         "shell cmp ~/t.wyr ~/u.wyr && echo same\n")
    check.holds("scripts: the saved script, read back and saved again", out,
                "Tracepoints saved to file '~/t.wyr'.\n", saved,
                "Tracepoints saved to file '~/u.wyr'.\n", "same\n")
    check.equal("scripts: errors", err,
                "warning: save-tracepoints: no tracepoints to save.\n"
                "Argument required (file name in which to save tracepoints\n")

    out, err = run_piped(wyr, program, "info scope\ninfo scope sum\ninfo scope use\n"
                         "info scope nothing\n")
    check.holds("scope: arguments and DWARF locals", out,
                "Scope for sum:\n"
                "Symbol a is an argument at offset 8 from register $ebp, length 4.\n"
                "Symbol b is an argument at offset 12 from register $ebp, length 4.\n",
                "Scope for use:\n",
                "Symbol t is a variable with complex or multiple locations (DWARF2), length 4.\n",
                "Scope for nothing contains no locals or arguments.\n")
    check.equal("scope: errors", err,
                "requires an argument (function, line or *addr) to define a scope\n")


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


def read_only_ranges(program):
    """The ":start,end" of each loadable read-only section, in order, as
    llvm-readelf lists them."""
    listing = subprocess.run(["llvm-readelf", "-S", "-W", program], check=True,
                             capture_output=True, text=True).stdout
    ranges = ""
    for line in listing.splitlines():
        fields = line.replace("[", " ").replace("]", " ").split()
        if len(fields) < 8 or not re.fullmatch(r"[0-9a-f]{8}", fields[3] if len(fields) > 3 else ""):
            continue
        kind, address, size, flags = fields[2], int(fields[3], 16), int(fields[5], 16), fields[7]
        if "A" in flags and "W" not in flags and kind != "NOBITS" and size > 0:
            ranges += ":%08x,%08x" % (address, address + size)
    return ranges


def registers_with_eip(eip):
    """A "g" reply of 176 hex digits with every register 0 but eip."""
    words = ["00000000"] * 22
    words[8] = eip.to_bytes(4, "little").hex()
    return "".join(words)


TRACE_OK = """packet QTinit
  reply OK
prefix QTDP
  reply OK
prefix QTro
  reply OK
packet QTStart
  reply OK
packet QTStop
  reply OK
packet qTStatus
  reply T1
"""


def stub_sessions(wyr, program, check, names):
    # Tracepoints are made on the executable, before the stub is reached.
    start = "file %s\n" % program
    remote = "target remote localhost:@PORT@\n"
    _, out, err, log = run_session(wyr, TRACE_OK + FIRST_EXCHANGE,
                                   start + "set width 0\ntrace sum\n" + remote +
                                   "tstart\ntstatus\ntstop\n")
    address = int(re.search(r"Tracepoint 1 at 0x([0-9a-f]+)", out).group(1), 16) \
        if "Tracepoint 1 at" in out else 0
    check.equal("stub: tstart without actions, errors", err, "")
    check.holds("stub: tstart without actions", log,
                sent("QTinit"), sent("QTDP:1:%08x:E:0:0" % address),
                sent("QTro" + read_only_ranges(program)), sent("QTStart"), sent("qTStatus"),
                sent("QTStop"))

    _, out, err, log = run_session(
        wyr, TRACE_OK + FIRST_EXCHANGE,
        start + "trace sum\nactions\ncollect counter\nwhile-stepping 2\ncollect a\nend\nend\n"
        "disable tracepoints 1\n" + remote + "tstart\n")
    check.equal("stub: tstart with actions, errors", err, "")
    check.holds("stub: tstart with actions", log,
                sent("QTDP:1:%08x:D:2:0-" % address),
                sent("QTDP:-1:%08x:MFFFFFFFF,%08x,4-" % (address, names["counter"])),
                sent("QTDP:-1:%08x:SR20-" % address),
                sent("QTDP:-1:%08x:M5,00000008,4" % address), sent("QTStart"))

    failing = """packet QTinit
  reply
  once
packet QTinit
  reply OK
prefix QTDP
  reply E10
  once
prefix QTDP
  reply E15
  once
prefix QTDP
  reply E2xyz
  once
prefix QTDP
  reply E77
  once
prefix QTDP
  reply XX
  once
prefix QTDP
  reply OK
packet QTStart
  reply foo
packet qTStatus
  reply OK
"""
    _, out, err, log = run_session(wyr, failing + FIRST_EXCHANGE,
                                   start + "trace sum\n" + remote + "tstart\n" * 7 + "tstatus\n")
    check.equal("stub: trace replies", err,
                "Target does not support this command.\n"
                "tracepoint: error in outgoing packet.\n"
                "tracepoint: error in outgoing packet at field #5.\n"
                "trace API error 0xxyz.\n"
                "Target returns error code '77'.\n"
                "Target does not support tracepoints.\n"
                "Bogus reply from target: foo\n"
                "Bogus reply from target: OK\n")
    check.equal("stub: no start after a failed download", log.count(sent("QTStart")), 1)

    # The hit frame of tracepoint 2 at use: its address from the exec file.
    listed, _ = run_piped(wyr, program, "trace sum\ntrace use\n")
    found = re.search(r"Tracepoint 2 at 0x([0-9a-f]+)", listed)
    use_address = int(found.group(1), 16) if found else 0
    frames = """packet QTFrame:0
  reply F05T02OK
  once
packet QTFrame:0
  reply F00T01OK
packet QTFrame:3
  reply F-1
prefix QTFrame:pc:
  reply F01T01OK
packet QTFrame:tdp:1
  reply F02T01OK
packet QTFrame:range:08048000:08049000
  reply F03T01OK
packet QTFrame:ffffffff
  reply OK
prefix m%x,
  reply 07000000
packet g
  reply %s
""" % (names["counter"], registers_with_eip(use_address))
    _, out, err, log = run_session(
        wyr, frames + FIRST_EXCHANGE,
        start + "set width 0\ntrace sum\ntrace use\nactions 2\ncollect counter\nend\n" + remote +
        "tdump\ntfind\nprint $trace_frame\nprint $tracepoint\ntdump\ntfind 0\ntfind -\n"
        "tfind -2\ntfind 3\nprint $trace_frame\ntfind pc\ntfind tracepoint 1\n"
        "tfind range 0x8048000,0x8049000\ntfind none\nprint $trace_frame\n")
    check.holds("stub: trace frames and tdump", out,
                "$1 = 5\n", "$2 = 2\n",
                "Data collected at tracepoint 2, trace frame 5:\ncounter = 7\n",
                "$3 = 0\n", "$4 = -1\n")
    check.holds("stub: trace frame requests", log, sent("QTFrame:0"), sent("QTFrame:0"),
                sent("QTFrame:3"), sent("QTFrame:pc:%08x" % use_address), sent("QTFrame:tdp:1"),
                sent("QTFrame:range:08048000:08049000"), sent("QTFrame:ffffffff"))
    check.equal("stub: trace frame errors", err,
                "warning: No current trace frame.\n"
                "already at start of trace buffer\n"
                "invalid input (-2 is less than zero)\n"
                "Target failed to find requested trace frame.\n")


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
    script_sessions(wyr, program, check)
    stub_sessions(wyr, program, check, symbols(program))
    if subprocess.run(["sh", "-c", "command -v qemu-i386"], capture_output=True).returncode == 0:
        emulator_sessions(wyr, program, check, symbols(program))
    for failure in check.failures:
        print("FAIL", failure)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
