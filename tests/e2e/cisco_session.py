#!/usr/bin/env python3
"""Sessions of the real binary with the scripted stub playing a router (the
"cisco" target) and a stub with kernel objects: for the router the commands
come from a -x file and standard input carries what the user types at the
router's console.  Console output, errors and every byte the stub received
are compared exactly.

Usage: cisco_session.py WYR FIXTURES
"""
import os
import stat
import subprocess
import sys
import tempfile
import time

from remote_session import FIRST_EXCHANGE, FIRST_LOG, KILL, STUB, TIMEOUT, run_session, sent, \
    stub_port

REGISTERS = "packet g\n  reply " + "00" * 88 + "\n"


def wait_for(path, text, process):
    """Waits until the file PATH holds TEXT, or the process has ended."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and process.poll() is None:
        with open(path, "rb") as f:
            if text.encode("latin-1") in f.read():
                return
        time.sleep(0.01)


def run_router(wyr, script, commands, steps=(), close_after=None, args=(), before=None,
               then=None):
    """Runs the debugger with COMMANDS ("@PORT@" for the stub's port,
    "@WORK@" for the working directory) in a -x file, and THEN in a second
    one, which runs when the first failed too.  Its standard input
    is what the user types at the router's console: for each (SHOWN,
    TYPED) of STEPS, once standard output holds SHOWN the text TYPED is
    written; the input ends once the stub's log holds CLOSE_AFTER (at once
    when None).  BEFORE (WORK) prepares the working directory.  Returns
    the port, both output streams (the working directory read as
    "@WORK@"), the stub's log and the working directory's other files as
    {name: (mode, bytes)}."""
    with tempfile.TemporaryDirectory() as work:
        script_path = os.path.join(work, "script")
        log_path = os.path.join(work, "log")
        out_path = os.path.join(work, "stdout")
        err_path = os.path.join(work, "stderr")
        with open(script_path, "w") as f:
            f.write(script)
        if before:
            before(work)
        stub = subprocess.Popen([sys.executable, STUB, script_path, log_path],
                                stdout=subprocess.PIPE, text=True)
        try:
            port = stub_port(stub)
            open(log_path, "ab").close()
            commands_path = os.path.join(work, "commands")
            with open(commands_path, "w") as f:
                f.write(commands.replace("@PORT@", port).replace("@WORK@", work))
            files = ["-x", commands_path]
            if then is not None:
                then_path = os.path.join(work, "then")
                with open(then_path, "w") as f:
                    f.write(then)
                files += ["-x", then_path]
            env = dict(os.environ, LANG="C", HOME=work)
            env.pop("TERM", None)
            with open(out_path, "wb") as out, open(err_path, "wb") as err:
                debugger = subprocess.Popen(
                    [wyr, "-q", "-nx", "--noasync", *files, *args],
                    stdin=subprocess.PIPE, stdout=out, stderr=err, env=env, cwd=work)
                try:
                    for shown, typed in steps:
                        wait_for(out_path, shown, debugger)
                        debugger.stdin.write(typed.encode("latin-1"))
                        debugger.stdin.flush()
                    if close_after is not None:
                        wait_for(log_path, close_after, debugger)
                    debugger.stdin.close()
                    debugger.wait(timeout=TIMEOUT)
                finally:
                    if debugger.poll() is None:
                        debugger.kill()
                        debugger.wait()
            stub.wait(timeout=TIMEOUT)
        finally:
            if stub.poll() is None:
                stub.kill()
                stub.wait()
        with open(log_path, "rb") as f:
            log = f.read().decode("latin-1")
        with open(out_path, "rb") as f:
            stdout = f.read().decode("latin-1").replace(work, "@WORK@")
        with open(err_path, "rb") as f:
            stderr = f.read().decode("latin-1").replace(work, "@WORK@")
        files = {}
        for name in os.listdir(work):
            path = os.path.join(work, name)
            if os.path.isfile(path) and name not in ("script", "log", "commands", "then",
                                                      "stdout", "stderr"):
                with open(path, "rb") as f:
                    files[name] = (stat.S_IMODE(os.lstat(path).st_mode), f.read())
        return port, stdout, stderr, log, files


def nm_address(program, name):
    for line in subprocess.run(["llvm-nm", program], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == name:
            return int(fields[0], 16)
    raise LookupError(name)


def section_base(program, suffix):
    """The lowest address of PROGRAM's allocated sections whose names end in
    SUFFIX, from llvm-readelf; 0 when there is none."""
    listing = subprocess.run(["llvm-readelf", "-S", "-W", program], check=True,
                             capture_output=True, text=True).stdout
    bases = []
    for line in listing.splitlines():
        fields = line.replace("[", " ").replace("]", " ").split()
        if len(fields) > 7 and fields[1].endswith(suffix) and "A" in fields[7]:
            bases.append(int(fields[3], 16))
    return min(bases) if bases else 0


def main(argv):
    wyr, fixtures = argv[1], argv[2]
    program = os.path.join(fixtures, "sum_loop")
    failures = []

    def check(title, got, expected):
        if got != expected:
            failures.append("%s\n  expected %r\n  got      %r" % (title, expected, got))

    # The console relayed: carriage returns dropped, fewer than four '|'
    # shown, the typed line sent with a carriage return and its echo not
    # shown; four '|' switch to debug mode, where "?" is the first packet.
    # Register replies are run-length encoded with two hex digits.
    router = ("connect\n  raw Router>\\r\\n||x\\r\\n\n"
              "typed show ver\\r\n  raw show ver\\r\\nIOS 12\\r\\nRouter>||||\n"
              "packet ?\n  reply S05\n"
              "packet g\n  reply 0*7f\n")
    port, out, err, log, _ = run_router(
        wyr, router, "target cisco localhost:@PORT@\nshow remotebaud\ninfo registers eax\n",
        steps=[("||x\n", "show ver\n")], close_after="$g#67")
    check("relay: output", out,
          "Router>\n||x\n\nIOS 12\nRouter>Baud rate for remote serial I/O is 9600.\n"
          "eax            0x0\t0\n(wyr) ")
    check("relay: errors", err, "")
    check("relay: log", log, "show ver\r" + sent("?", "Hg0", "g") + KILL)

    # Every wait relays the console again until the next switch.
    resumed = ("connect\n  raw ||||\npacket ?\n  reply S05\n" + REGISTERS +
               "packet c\n  raw back\\r\\n||||\n")
    port, out, err, log, _ = run_router(
        wyr, resumed, "target cisco localhost:@PORT@\ncontinue\n", close_after="$c#63$?#3f+$g#67+",
        then="info registers eip\n")
    check("resume: output", out,
          "back\n\nProgram received signal SIGTRAP, Trace/breakpoint trap.\n0x00000000 in ?? ()\n"
          "eip            0x0\t0x0\n(wyr) ")
    # The resume is acknowledged by the router and answers nothing.
    check("resume: log", log, sent("?", "Hg0", "g", "Hc0") + "$c#63" + sent("?", "g") + KILL)

    # A line "~" leaves the relay and the session with it; so does the end
    # of the input.  No cisco target is left.
    for typed in ("~\n", ""):
        port, out, err, log, _ = run_router(
            wyr, "", "target cisco localhost:@PORT@\n", steps=[("", typed)], then="kill\n")
        check("leave %r: output" % typed, out, "(wyr) ")
        check("leave %r: errors" % typed, err,
              "Couldn't establish connection to remote target\n"
              "Debugging session terminated by protocol error\n"
              "@WORK@/then:1: Error in sourced command file:\n"
              "The program is not being run.\n")
        check("leave %r: log" % typed, log, "")

    # Router noise: NUL bytes, three '|', an echo longer than the line.
    noise = ("connect\n  raw a\\x00\\x00|||b\\r\\n\n"
             "typed ab\\r\n  raw abab\\r\\nc||||\n"
             "packet ?\n  reply S05\n" + REGISTERS)
    port, out, err, log, _ = run_router(wyr, noise, "target cisco localhost:@PORT@\n",
                                        steps=[("|||b\n", "ab\n")], close_after="$g#67")
    check("noise: output", out, "a\0\0|||b\nabab\nc(wyr) ")
    check("noise: log", log, "ab\r" + sent("?", "Hg0", "g") + KILL)

    # The "N" stop reply moves symbols and sections to where the router
    # loaded the image.
    text = nm_address(program, "_start") + 0x1000
    data = section_base(program, "data") + 0x1000
    bss = section_base(program, "bss") + 0x1000
    relocated = ("connect\n  raw ||||\n"
                 "packet ?\n  reply N05%x;%x;%x\n" % (text, data, bss) + REGISTERS)
    port, out, err, log, _ = run_router(
        wyr, relocated, "set width 0\ntarget cisco localhost:@PORT@\nprint &main\n"
                        "info symbol 0x%x\n" % (nm_address(program, "counter") + 0x1000),
        close_after="$g#67", args=[program])
    check("relocation: output", out,
          "$1 = (int (*)(void)) 0x%x <main>\ncounter in section .bss\n(wyr) "
          % (nm_address(program, "main") + 0x1000))
    check("relocation: errors", err, "")

    # Relocation replies that cannot be used.
    for reply, args, warning in (
            ("N05zz;1;2", [program], "warning: Malformed relocation packet: Packet 'N05zz;1;2'\n"),
            ("N05%x" % text, [program], "warning: Malformed relocation packet: Packet 'N05%x'\n"
             % text),
            ("N051000;2000;3000", [],
             "warning: Relocation packet received with no symbol file.  Packet Dropped\n")):
        script = "connect\n  raw ||||\npacket ?\n  reply %s\n" % reply + REGISTERS
        port, out, err, log, _ = run_router(
            wyr, script, "target cisco localhost:@PORT@\nprint &main\n", close_after="$g#67",
            args=args)
        if args:
            check("bad relocation %s: errors" % reply, err, warning)
            check("bad relocation %s: main stays" % reply,
                  "0x%x <main>" % nm_address(program, "main") in out, True)
        else:
            check("bad relocation %s: errors" % reply, err,
                  warning + "@WORK@/commands:2: Error in sourced command file:\n"
                  "No symbol table is loaded.  Use the \"file\" command.\n")

    # The session log of a relay keeps what was typed, passwords too: a
    # log that existed is made private.
    def old_log(work):
        path = os.path.join(work, "session")
        with open(path, "w") as f:
            f.write("old\n")
        os.chmod(path, 0o644)

    secret = "typed enable secret\\r\n  raw ||||\npacket ?\n  reply S05\n" + REGISTERS
    port, out, err, log, files = run_router(
        wyr, secret, "set remotelogfile @WORK@/session\ntarget cisco localhost:@PORT@\n",
        steps=[("", "enable secret\n")], close_after="$g#67", before=old_log)
    mode, content = files.get("session", (None, b""))
    check("session log: mode", mode, 0o600)
    check("session log: holds the line", b"w enable secret\\r" in content, True)
    check("session log: truncated", b"old" in content, False)

    # Kernel objects on a remote target.
    objects = (FIRST_EXCHANGE + "packet qKoI;\n  reply x y 0.0.0\n"
               "packet qKaL;\n  reply KAL,01,1,00000000;0000abcd;\n"
               "packet qKaI,0000abcd;\n  reply KAI,0000abcd,0804a000,00000001;\n")
    port, out, err, log = run_session(
        wyr, objects, "target remote localhost:@PORT@\nset os foo\nset os cisco\ninfo cisco\n"
                      "info cisco any\nset os\ninfo cisco\n")
    check("kernel objects: output", out,
          "(wyr) Remote debugging using localhost:%s\n[New Thread 1]\n(wyr) (wyr) "
          "cisco -  Cisco Kernel Object Display\n(wyr) "
          "List of Cisco Kernel Objects\nObject\tDescription\nany\tAny and all objects\n(wyr) "
          "Object ID\tObject Pointer\tThread ID\n0000abcd\t0804a000\t00000001\n(wyr) (wyr) "
          "(wyr) " % port)
    check("kernel objects: errors", err,
          "Unknown operating system: foo\n\n"
          "Undefined info command: \"cisco\".  Try \"help info\".\n")
    check("kernel objects: log", log,
          FIRST_LOG + sent("qKoI;", "qKaL;", "qKaI,0000abcd;") + KILL)

    # The monitor command without a monitor.
    env = dict(os.environ, LANG="C")
    env.pop("TERM", None)
    done = subprocess.run([wyr, "-q", "-nx", "--noasync"], input="remote\nremote reset\n",
                          capture_output=True, text=True, timeout=TIMEOUT, env=env)
    check("monitor: errors", done.stderr, "Remote device not open\nRemote device not open\n")

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
