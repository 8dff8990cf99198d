#!/usr/bin/env python3
"""Sessions of the real binary with the scripted remote stub: commands piped
to standard input, "@PORT@" in them standing for the stub's port, and both
the console output and every byte the stub received compared exactly.

Usage: remote_session.py WYR FIXTURES
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
STUB = os.path.join(HERE, "..", "remote", "script_stub.py")
TIMEOUT = 60

FIRST_EXCHANGE = """packet Hc-1
  reply OK
packet qC
  reply QC1
packet qOffsets
  reply
packet ?
  reply T05thread:01;
packet g
  reply """ + "00" * 176 + "\n"


def sent(*packets):
    """The frames of PACKETS, each followed by the acknowledgement of its
    reply, as the stub logs them."""
    return "".join("$%s#%02x+" % (p, sum(p.encode("latin-1")) & 0xFF) for p in packets)


FIRST_LOG = "+" + sent("Hc-1", "qC", "qOffsets", "?", "g")
# The kill packet quitting sends for a live program; no reply is awaited.
KILL = "$k#6b"


def crc32_mpeg2(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def text_section(program, work):
    """The address, size and bytes of PROGRAM's .text as the LLVM tools give
    them."""
    out = os.path.join(work, "text.bin")
    subprocess.run(["llvm-objcopy", "-O", "binary", "--only-section=.text", program, out],
                   check=True)
    listing = subprocess.run(["llvm-readelf", "-S", program], check=True,
                             capture_output=True, text=True).stdout
    for line in listing.splitlines():
        fields = line.replace("[", " ").replace("]", " ").split()
        if len(fields) > 5 and fields[1] == ".text":
            address, size = int(fields[3], 16), int(fields[5], 16)
            break
    with open(out, "rb") as f:
        return address, size, f.read()


def stub_port(stub):
    """The port the stub listens on: its first line, read a character at a
    time so that nothing more is taken from its output."""
    port = ""
    while not port.endswith("\n"):
        c = stub.stdout.read(1)
        if not c:
            break
        port += c
    return port.strip()


def run_session(wyr, script, commands, args=(), mode="--noasync", want_status=False):
    with tempfile.TemporaryDirectory() as work:
        script_path = os.path.join(work, "script")
        log_path = os.path.join(work, "log")
        with open(script_path, "w") as f:
            f.write(script)
        stub = subprocess.Popen([sys.executable, STUB, script_path, log_path],
                                stdout=subprocess.PIPE, text=True)
        try:
            port = stub_port(stub)
            stdin = commands.replace("@PORT@", port)
            env = dict(os.environ, LANG="C", HOME=work)
            env.pop("TERM", None)
            done = subprocess.run([wyr, "-q", "-nx", *([mode] if mode else []), *args],
                                  input=stdin,
                                  capture_output=True, text=True, timeout=TIMEOUT, env=env,
                                  cwd=work)
            stub.wait(timeout=TIMEOUT)
        finally:
            if stub.poll() is None:
                stub.kill()
                stub.wait()
        with open(log_path, "rb") as f:
            log = f.read().decode("latin-1")
        if want_status:
            return port, done.stdout, done.stderr, log, done.returncode
        return port, done.stdout, done.stderr, log


def listening(port):
    """Whether some socket listens on the TCP port (IPv4 or IPv6)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[1].endswith(":%04X" % port) and fields[3] == "0A":
                return True
    return False


def run_emulator_session(wyr, program, commands, args=(), mode="--noasync", want_status=False):
    """Runs PROGRAM under the emulator's protocol server and the debugger
    with COMMANDS ("@PORT@" for its port) and ARGS after the mode: the
    debugger's output streams and the emulator's exit status (and with
    WANT_STATUS the debugger's)."""
    import socket
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    emulator = subprocess.Popen(["qemu-i386", "-g", str(port), program],
                                stderr=subprocess.DEVNULL)
    try:
        # The emulator serves one connection: wait until it listens
        # without connecting to it.
        import time
        for _ in range(1000):
            if listening(port):
                break
            time.sleep(0.01)
        env = dict(os.environ, LANG="C")
        env.pop("TERM", None)
        with tempfile.TemporaryDirectory() as work:
            done = subprocess.run([wyr, "-q", "-nx", *([mode] if mode else []), *args],
                                  input=commands.replace("@PORT@", str(port)),
                                  capture_output=True, text=True, timeout=TIMEOUT,
                                  env=dict(env, HOME=work), cwd=work)
        status = emulator.wait(timeout=TIMEOUT)
    finally:
        if emulator.poll() is None:
            emulator.kill()
            emulator.wait()
    if want_status:
        return port, done.stdout, done.stderr, status, done.returncode
    return port, done.stdout, done.stderr, status


def symbol_range(program, name):
    """The start and end of NAME in PROGRAM, from llvm-nm."""
    for line in subprocess.run(["llvm-nm", "-S", program], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[3] == name:
            return int(fields[0], 16), int(fields[0], 16) + int(fields[1], 16)
    raise LookupError(name)


def instruction_after(program, pc):
    """The address of the instruction after the one at PC, from llvm-objdump."""
    addresses = []
    for line in subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn", program],
                               check=True, capture_output=True, text=True).stdout.splitlines():
        head = line.split(":")[0].strip()
        if line.startswith("  ") and head and all(c in "0123456789abcdef" for c in head):
            addresses.append(int(head, 16))
    return addresses[addresses.index(pc) + 1]


def return_address_of_call(program, callee):
    """The address after the call of CALLEE, from llvm-objdump."""
    lines = subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn", program], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    for i, line in enumerate(lines):
        if "call" in line and "<%s>" % callee in line:
            return int(lines[i + 1].split(":")[0].strip(), 16)
    raise LookupError(callee)


def console_session_failures(wyr, program):
    failures = []
    sum_start, sum_end = symbol_range(program, "sum")
    port, out, err, status = run_emulator_session(
        wyr, program, "target remote localhost:@PORT@\nbreak sum\ncontinue\ninfo registers\n"
        "x/4xw $sp\nprint counter\nstepi\ninfo registers eip\ndetach\n", args=[program])
    if "Breakpoint 1 at 0x" not in out:
        return ["console: no breakpoint announced: %r %r" % (out, err)]
    at = int(out.split("Breakpoint 1 at 0x")[1].split(":")[0], 16)
    lines = [line.replace("(wyr) ", "") for line in out.splitlines()]
    rows = [line for line in lines if len(line) > 15 and line[15:17] == "0x"]
    names = [row.split()[0] for row in rows]
    after_call = return_address_of_call(program, "sum")
    checks = [
        ("break inside sum past its first instruction", sum_start < at < sum_end, True),
        ("continue reports the breakpoint", "\nBreakpoint 1, " in out, True),
        ("sixteen registers eax to gs", names[:16],
         ["eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", "eip", "eflags", "cs", "ss",
          "ds", "es", "fs", "gs"]),
        ("eip at the breakpoint", "eip            0x%x" % at in out, True),
        ("the return address on the stack", ("0x%08x" % after_call) in out, True),
        ("counter", "$1 = 0\n" in out, True),
        ("eip after stepi", "eip            0x%x" % instruction_after(program, at) in out, True),
        ("detach", "Ending remote debugging." in out, True),
        ("the program's status", status, 7),
    ]
    failures += ["console: %s: got %r\n%s%s" % (title, got, out, err)
                 for title, got, expected in checks if got != expected]
    port, out, err, status = run_emulator_session(
        wyr, program, "target remote localhost:@PORT@\nkill\ninfo registers\n", args=[program])
    if "The program has no registers now." not in err:
        failures.append("console kill: %r" % err)
    return failures


def main(argv):
    wyr, fixtures = argv[1], argv[2]
    program = os.path.join(fixtures, "sum_loop")
    failures = []

    def check(title, got, expected):
        if got != expected:
            failures.append("%s\n  expected %r\n  got      %r" % (title, expected, got))

    # Connecting, detaching with and without an argument.
    port, out, err, log = run_session(
        wyr, FIRST_EXCHANGE + "packet D\n  reply OK\n",
        "target remote localhost:@PORT@\ndetach x\ndetach\n")
    check("connect: output", out,
          "(wyr) Remote debugging using localhost:%s\n[New Thread 1]\n(wyr) (wyr) "
          "Ending remote debugging.\n(wyr) " % port)
    check("connect: errors", err, "Argument given to \"detach\" when remotely debugging.\n")
    check("connect: log", log, FIRST_LOG + sent("D"))

    # A malformed offsets reply leaves no remote target.
    port, out, err, log = run_session(
        wyr, "packet Hc-1\n  reply OK\npacket qC\n  reply QC1\npacket qOffsets\n"
             "  reply Text=1000\n",
        "target remote localhost:@PORT@\ninfo remote-process\n")
    check("offsets: errors", err,
          "Couldn't establish connection to remote target\n"
          "Malformed response to offset query, Text=1000\n"
          "Command can only be used when connected to the remote target.\n")

    # Raw packets, monitor commands (their console output goes where the
    # program's does, the error stream) and an extended target's greeting.
    port, out, err, log = run_session(
        wyr, FIRST_EXCHANGE + "packet !\n  reply OK\npacket qfoo\n  reply\n"
             "packet qRcmd,7265736574\n  reply O48690a\n  reply OK\n"
             "packet qRcmd,6e6f6e65\n  reply\n",
        "target extended-remote localhost:@PORT@\nmaintenance packet qfoo\nmonitor reset\n"
        "monitor none\ncompare-sections\n", args=[program])
    check("packets: output", out,
          "(wyr) Remote debugging using localhost:%s\n[New Thread 1]\n(wyr) "
          "sending: \"qfoo\"\nreceived: \"\"\n(wyr) (wyr) (wyr) (wyr) " % port)
    check("packets: errors", err,
          "Hi\nTarget does not support this command\n\n"
          "command can only be used with remote target\n")
    # The end of input quits, which kills the program still connected.
    check("packets: log", log, FIRST_LOG + sent("!", "qfoo", "qRcmd,7265736574") + "+" +
          sent("qRcmd,6e6f6e65") + KILL)

    # The event loop serves the wait of an asynchronous target: console
    # output while the program runs, then its stop; a connection closed
    # while it runs gives the target up.
    running = FIRST_EXCHANGE + "packet c\n  delay 0.2\n  reply O48690a\n  delay 0.2\n"
    port, out, err, log = run_session(
        wyr, running + "  reply S05\n",
        "target async localhost:@PORT@\ncontinue\necho after\\n\n", mode=None)
    check("async: output", out,
          "(wyr) Remote debugging using localhost:%s\n[New Thread 1]\n(wyr) Continuing.\n"
          "\nProgram received signal SIGTRAP, Trace/breakpoint trap.\n0x00000000 in ?? ()\n"
          "(wyr) after\n(wyr) " % port)
    check("async: errors", err, "Hi\n")
    check("async: log", log, FIRST_LOG + sent("Hc0") + "$c#63++" + sent("g") + KILL)
    port, out, err, log = run_session(
        wyr, running + "  close\n",
        "target async localhost:@PORT@\ncontinue\ninfo remote-process\n", mode=None)
    check("async close: errors", err,
          "Hi\nRemote connection closed\n"
          "Command can only be used when connected to the remote target.\n")

    # The section check against the CRC of the file's own bytes.
    with tempfile.TemporaryDirectory() as work:
        address, size, data = text_section(program, work)
    crc = "%x" % crc32_mpeg2(data)
    port, out, err, log = run_session(
        wyr, FIRST_EXCHANGE + "prefix qCRC:\n  reply C%s\n" % crc,
        "target remote localhost:@PORT@\ncompare-sections .text\n", args=[program])
    check("crc: output", out,
          "(wyr) Remote debugging using localhost:%s\n[New Thread 1]\n(wyr) "
          "Section .text, range 0x%08x -- 0x%08x: matched.\n(wyr) "
          % (port, address, address + size))
    check("crc: log", log, FIRST_LOG + sent("qCRC:%x,%x" % (address, size)) + KILL)

    # A download: the file's one section in blocks of the write size, each an
    # "M" packet at the next address, then the pc set to the entry.
    blob = os.path.join(fixtures, "blob")
    with tempfile.TemporaryDirectory() as work:
        lma, size, _ = text_section(blob, work)
    entry = int(subprocess.run(["llvm-readelf", "-h", blob], check=True, capture_output=True,
                               text=True).stdout.split("Entry point address:")[1].split()[0], 16)
    loading = FIRST_EXCHANGE + "prefix M\n  reply OK\nprefix P\n  reply OK\n"
    port, out, err, log = run_session(
        wyr, loading,
        "target remote localhost:@PORT@\nset remote memory-write-packet-size 4096\n"
        "set remote memory-write-packet-size fixed\nload\nset download-write-size 0\n"
        "load %s\nload %s zz\n" % (blob, blob), args=[blob])
    check("load: output", out,
          ("(no debugging symbols found)...(wyr) Remote debugging using localhost:%s\n"
           "[New Thread 1]\n(wyr) (wyr) (wyr) " % port) +
          "Loading section .text, size 0x%x lma 0x%x\nStart address 0x%x, load size %d\n"
          "Transfer rate: 10400 bits in <1 sec, 433 bytes/write.\n(wyr) (wyr) "
          "Loading section .text, size 0x%x lma 0x%x\nStart address 0x%x, load size %d\n"
          "Transfer rate: 10400 bits in <1 sec, 1300 bytes/write.\n(wyr) (wyr) "
          % (size, lma, entry, size, size, lma, entry, size))
    check("load: errors", err, "Invalid download offset:zz\n\n")
    blocks = [(int(m.split(",")[0], 16), int(m.split(",")[1].split(":")[0], 16))
              for m in log.split("$M")[1:]]
    # eip is register 8, written in the target's byte order.
    check("load: pc", "$P8=%s" % entry.to_bytes(4, "little").hex() in log, True)
    check("load: blocks", blocks,
          [(lma, 0x200), (lma + 0x200, 0x200), (lma + 0x400, 0x114), (lma, 0x514)])

    # A download empties the data cache: memory in a cached region is read
    # once before it, and again after it, though the load wrote nothing there.
    port, out, err, log = run_session(
        wyr, loading + "prefix m\n  reply %s\n" % ("ab" * 32),
        "target remote localhost:@PORT@\nmem 0x%x 0x%x cache\nx/xw 0x%x\nx/xw 0x%x\nload\n"
        "x/xw 0x%x\n" % (lma & ~31, lma + size, lma & ~31, lma & ~31, lma & ~31), args=[blob])
    check("load empties the cache: reads", re.findall(r"\$(m[0-9a-f]+,[0-9a-f]+)#", log),
          ["m%x,20" % (lma & ~31)] * 2)
    check("load empties the cache: errors", err, "")

    # The emulator: two instructions stepped, then the program runs to its
    # end; another run is killed.
    if subprocess.run(["sh", "-c", "command -v qemu-i386"], capture_output=True).returncode == 0:
        port, out, err, status = run_emulator_session(
            wyr, program, "target remote localhost:@PORT@\nstepi\nstepi\ncontinue\n")
        thread = out.split("[New Thread ")[-1].split("]")[0]
        # Each stepi shows the new pc (no symbols are loaded).
        check("emulator: output", re.sub(r"0x[0-9a-f]{8} in", "0x… in", out),
              "(wyr) Remote debugging using localhost:%d\n[New Thread %s]\n(wyr) 0x… in ?? ()\n"
              "(wyr) 0x… in ?? ()\n(wyr) "
              "Continuing.\n\nProgram exited with code 07.\n(wyr) " % (port, thread))
        check("emulator: thread", thread.isdigit(), True)
        check("emulator: status", status, 7)
        port, out, err, status = run_emulator_session(
            wyr, program, "target remote localhost:@PORT@\nkill\nkill\n")
        check("kill: errors", err, "The program is not being run.\n")
        check("kill: status", status != 7, True)

    # The main road on the emulator: a breakpoint in sum, the registers and
    # stack there, a variable, a step, then detach; another run is killed.
    if subprocess.run(["sh", "-c", "command -v qemu-i386"], capture_output=True).returncode == 0:
        failures.extend(console_session_failures(wyr, program))

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
