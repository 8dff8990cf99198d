#!/usr/bin/env python3
"""Machine-interface sessions of the real binary against live targets (the
scripted remote stub and the emulator), and MI input no case file can
hold (long lines, NUL and high bytes).  Every line of every session's
output must parse with the MI output grammar of run_cases.py.

Usage: mi_session.py WYR FIXTURES
"""
import os
import select
import subprocess
import sys
import tempfile
import time

import remote_session
from run_cases import mi_lines_match, mi_session_problems

TIMEOUT = 60
MI = ["--interpreter=mi"]


def piped(wyr, text):
    """WYR's standard output and status for TEXT (bytes) piped to it."""
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, LANG="C", HOME=home)
        env.pop("TERM", None)
        done = subprocess.run([wyr, "-q", "-nx", *MI], input=text, capture_output=True,
                              timeout=TIMEOUT, env=env, cwd=home)
    return done.stdout.decode("latin-1"), done.returncode


def stepped_session(wyr, script, steps, args=()):
    """WYR's standard output against the stub playing SCRIPT, with input
    given a line at a time: STEPS are (line, awaited) pairs, each line
    ("@PORT@" for the stub's port; none for no line) sent once the output
    holds the text awaited before it (a text, or a text and how many times
    it must be there); input ends after the last step's text is
    awaited."""
    with tempfile.TemporaryDirectory() as work:
        script_path = os.path.join(work, "script")
        with open(script_path, "w") as f:
            f.write(script)
        stub = subprocess.Popen([sys.executable, remote_session.STUB, script_path,
                                 os.path.join(work, "log")], stdout=subprocess.PIPE, text=True)
        port = ""
        while not port.endswith("\n"):
            c = stub.stdout.read(1)
            if not c:
                break
            port += c
        env = dict(os.environ, LANG="C", HOME=work)
        env.pop("TERM", None)
        debugger = subprocess.Popen([wyr, "-q", "-nx", *MI, *args], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, env=env, cwd=work)
        out = b""
        try:
            deadline = time.monotonic() + TIMEOUT
            for line, awaited in steps:
                text, times = awaited if isinstance(awaited, tuple) else (awaited, 1)
                if line is not None:
                    debugger.stdin.write(line.replace("@PORT@", port.strip()).encode() + b"\n")
                    debugger.stdin.flush()
                while out.count(text.encode()) < times and time.monotonic() < deadline:
                    ready, _, _ = select.select([debugger.stdout], [], [], 0.1)
                    if ready:
                        chunk = os.read(debugger.stdout.fileno(), 65536)
                        if not chunk:
                            break
                        out += chunk
            debugger.stdin.close()
            out += debugger.stdout.read()
            debugger.wait(timeout=TIMEOUT)
        finally:
            for process in (debugger, stub):
                if process.poll() is None:
                    process.kill()
                    process.wait()
        return out.decode("latin-1")


def second_instruction(program):
    """The address of the instruction after the first at PROGRAM's entry, as
    llvm-objdump disassembles it."""
    listing = subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn", program],
                             check=True, capture_output=True, text=True).stdout
    entry = int(subprocess.run(["llvm-readelf", "-h", program], check=True, capture_output=True,
                               text=True).stdout.split("Entry point address:")[1].split()[0], 16)
    addresses = [int(l.split(":")[0], 16) for l in listing.splitlines()
                 if l.startswith("  ") and ":" in l]
    return addresses[addresses.index(entry) + 1]


def main(argv):
    wyr, fixtures = argv[1], argv[2]
    failures = []

    def check(title, got, expected):
        if got != expected:
            failures.append("%s\n  expected %r\n  got      %r" % (title, expected, got))

    def check_session(title, out, expected):
        for problem in mi_session_problems(out):
            failures.append("%s: not MI output: %s" % (title, problem))
        if not mi_lines_match(expected, out):
            failures.append("%s\n  expected %r\n  got      %r" % (title, expected, out))

    # Bad input: one record and the prompt for each line.
    long_name = "x" * 100000
    out, status = piped(wyr, b"-" + long_name.encode() + b"\n-wyr-\x00exit\n-f\xc8o\n"
                        b"-thread-select \"a\x00b\"\n" + b"9" * 100000 + b"-foo\n")
    check_session("bad input", out,
                  "(wyr) \n^error,msg=\"Undefined MI command: %s\"\n(wyr) \n"
                  "^error,msg=\"Undefined MI command: wyr-\"\n(wyr) \n"
                  "^error,msg=\"Undefined MI command: f\\310o\"\n(wyr) \n"
                  "^error,msg=\"Problem parsing arguments: thread-select \\\"a\"\n(wyr) \n"
                  "%s^error,msg=\"Undefined MI command: foo\"\n(wyr) \n" % (long_name, "9" * 100000))
    check("bad input: status", status, 0)

    first = remote_session.FIRST_EXCHANGE

    # A target that runs synchronously: the stop comes before the next
    # prompt, with the token of the command.
    port, out, err, log, status = remote_session.run_session(
        wyr, first + "packet c\n  reply W00\n",
        "-target-select remote localhost:@PORT@\n5-exec-continue\n-thread-list-ids\n",
        args=MI, mode=None, want_status=True)
    check_session("continue to the exit", out,
                  "(wyr) \n^connected\n(wyr) \n5^running\n(wyr) \n"
                  "5*stopped,reason=\"exited-normally\"\n(wyr) \n"
                  "^done,thread-ids={},number-of-threads=\"0\"\n(wyr) \n")
    check("continue to the exit: status", status, 0)
    check("continue to the exit: log", log,
          remote_session.FIRST_LOG + remote_session.sent("Hc0") + "$c#63+")

    # The same without the event loop; the connection then closes while
    # the program runs: an error record, and the session goes on.
    port, out, err, log, status = remote_session.run_session(
        wyr, first + "packet c\n  close\n",
        "-target-select remote localhost:@PORT@\n5-exec-continue\necho alive\\n\n",
        args=MI, want_status=True)
    check_session("connection closed", out,
                  "(wyr) \n^connected\n(wyr) \n5^running\n(wyr) \n"
                  "&\"Remote connection closed\\n\"\n5^error,msg=\"Remote connection closed\"\n"
                  "(wyr) \n&\"echo alive\\\\n\\n\"\n~\"alive\\n\"\n^done\n(wyr) \n")
    check("connection closed: status", status, 0)

    # interpreter-exec of a command that leaves an asynchronous target
    # running: "^running" at once, and "*stopped" from the stop.
    out = stepped_session(
        wyr, first + "packet c\n  delay 0.2\n  reply O48690a\n  delay 0.2\n"
                     "  reply T05thread:01;\n",
        [("-target-select async localhost:@PORT@", "^connected"),
         ("4-interpreter-exec console continue", "^running\n(wyr) \n"),
         ("8-thread-list-ids", ("(wyr) \n", 4)),
         ("9-wyr-show confirm", "*stopped"), (None, "*stopped,")])
    check_session("interpreter-exec: continue", out,
                  "(wyr) \n^connected\n(wyr) \n~\"Continuing.\\n\"\n^running\n(wyr) \n"
                  "8^error,msg=\"Cannot execute command thread-list-ids while target running\"\n"
                  "(wyr) \n"
                  "~\"Whether to confirm potentially dangerous operations is on.\\n\"\n9^done\n"
                  "(wyr) \n@\"Hi\\n\"\n*stopped,…\n(wyr) \n")

    # A download: the progress records of its one section carry the token
    # of the command, then its result.
    blob = os.path.join(fixtures, "blob")
    with tempfile.TemporaryDirectory() as work:
        lma, size, _ = remote_session.text_section(blob, work)
    port, out, err, log = remote_session.run_session(
        wyr, first + "prefix M\n  reply OK\nprefix P\n  reply OK\n",
        "-target-select remote localhost:@PORT@\n7-target-download\n", args=MI + [blob],
        mode=None)
    check_session("download", out,
                  "~\"(no debugging symbols found)...\"\n(wyr) \n^connected\n(wyr) \n"
                  "7+download,{section=\".text\",section-size=\"%d\",total-size=\"…\"}\n"
                  "7+download,{section=\".text\",section-sent=\"…\",section-size=\"%d\","
                  "total-sent=\"…\",total-size=\"…\"}\n"
                  "7^done,address=\"…\",load-size=\"%d\",…\n(wyr) \n" % (size, size, size))

    # With packets large enough for the default block of 512 bytes the
    # records are exact: the total counts every section of the file (the
    # symbol and string tables are not sections to the object-file
    # library), the progress record follows the first block.
    listing = subprocess.run(["llvm-readelf", "-S", "-h", "-W", blob], check=True,
                             capture_output=True, text=True).stdout
    total = sum(int(f[5], 16) for f in (l.replace("[", " ").replace("]", " ").split()
                                        for l in listing.splitlines())
                if len(f) > 6 and f[0].isdigit() and f[1].startswith(".")
                and f[2] not in ("SYMTAB", "STRTAB"))
    entry = int(listing.split("Entry point address:")[1].split()[0], 16)
    port, out, err, log = remote_session.run_session(
        wyr, first + "prefix M\n  reply OK\nprefix P\n  reply OK\n",
        "-target-select remote localhost:@PORT@\n"
        "-interpreter-exec console \"set remote memory-write-packet-size 4096\"\n"
        "-interpreter-exec console \"set remote memory-write-packet-size fixed\"\n"
        "3-target-download %s\n" % blob, args=MI + [blob], mode=None)
    check("download records", out.split("^done\n(wyr) \n")[-1],
          "3+download,{section=\".text\",section-size=\"1300\",total-size=\"%d\"}\n"
          "3+download,{section=\".text\",section-sent=\"512\",section-size=\"1300\","
          "total-sent=\"512\",total-size=\"%d\"}\n"
          "3^done,address=\"0x%x\",load-size=\"1300\",transferred-bits=\"10400\","
          "write-rate=\"433\"\n(wyr) \n" % (total, total, entry))
    check("download records: errors", err, "")

    # The emulator: the program runs to its end; -wyr-exit leaves with
    # status 0.
    if subprocess.run(["sh", "-c", "command -v qemu-i386"], capture_output=True).returncode == 0:
        program = os.path.join(fixtures, "sum_loop")
        port, out, err, emulator_status, status = remote_session.run_emulator_session(
            wyr, program,
            "-target-select remote localhost:@PORT@\n-exec-step-instruction\n"
            "-thread-list-ids\n-thread-select 1\n-exec-continue\n-thread-list-ids\n"
            "-wyr-exit\n-wyr-version\n",
            args=MI + [program], mode=None, want_status=True)
        check_session("emulator", out,
                      "(wyr) \n~\"Current language:  auto; currently asm\\n\"\n^connected\n(wyr) \n"
                      "^running\n(wyr) \n*stopped,reason=\"end-stepping-range\",thread-id=\"1\","
                      "frame={addr=\"0x%08x\",func=\"_start\",file=\"…/start.S\",line=\"…\"}\n"
                      "(wyr) \n^done,thread-ids={thread-id=\"1\"},number-of-threads=\"1\"\n(wyr) \n"
                      "^done,new-thread-id=\"1\",frame={func=\"_start\",file=\"…/start.S\","
                      "line=\"…\"}\n(wyr) \n^running\n(wyr) \n"
                      "*stopped,reason=\"exited\",exit-code=\"07\"\n(wyr) \n"
                      "^done,thread-ids={},number-of-threads=\"0\"\n(wyr) \n^exit\n"
                      % second_instruction(program))
        check("emulator: status", status, 0)
        check("emulator: program status", emulator_status, 7)

    def check_order(title, out, *prefixes):
        """Each of PREFIXES begins a line of OUT, in that order."""
        for problem in mi_session_problems(out):
            failures.append("%s: not MI output: %s" % (title, problem))
        lines = out.split("\n")
        at = 0
        for prefix in prefixes:
            while at < len(lines) and not lines[at].startswith(prefix):
                at += 1
            if at == len(lines):
                failures.append("%s: no line beginning %r in order in\n%s" % (title, prefix, out))
                return
            at += 1

    # An asynchronous target: the prompt comes at once and commands are
    # answered while the program runs.
    port, out, err, log = remote_session.run_session(
        wyr, first + "packet c\n  delay 0.5\n  reply T05thread:01;\n",
        "-target-select async localhost:@PORT@\n6-exec-continue\n8-thread-list-ids\n",
        args=MI, mode=None)
    check_session("background continue", out,
                  "(wyr) \n^connected\n(wyr) \n6^running\n(wyr) \n"
                  "8^error,msg=\"Cannot execute command thread-list-ids while target running\"\n"
                  "(wyr) \n")

    # A breakpoint hit, a line stepped and the function finished on the
    # emulator.
    if subprocess.run(["sh", "-c", "command -v qemu-i386"], capture_output=True).returncode == 0:
        program = os.path.join(fixtures, "sum_loop")
        port, out, err, emulator_status, status = remote_session.run_emulator_session(
            wyr, program, "-target-select remote localhost:@PORT@\nbreak sum\n-exec-continue\n"
            "-exec-next\n-exec-finish\n-wyr-exit\n", args=MI + [program], mode=None,
            want_status=True)
        check_order("breakpoint", out, "^connected", "^running",
                    "*stopped,reason=\"breakpoint-hit\",bkptno=\"1\",thread-id=\"1\","
                    "frame={addr=\"0x", "^running",
                    "*stopped,reason=\"end-stepping-range\",thread-id=\"1\",frame={", "^running",
                    "*stopped,reason=\"function-finished\",thread-id=\"1\",frame={", "^exit")
        stops = [l for l in out.split("\n") if l.startswith("*stopped")]
        check("breakpoint: in sum", all('func="sum"' in l and 'sum_loop.c",line="' in l
                                        for l in stops[:2]), True)
        check("breakpoint: finished into main", 'func="main"' in stops[-1], True)
        check("breakpoint: status", status, 0)

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
