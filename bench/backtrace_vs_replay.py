#!/usr/bin/env python3
"""Times `bt` over a deep recursion on the emulator beside a minimal client
that replays the debugger's own packets.

For each depth (the fixtures stack_recurse2000 and stack_recurse4000, which
fault at the bottom of DEPTH frames) one round runs three emulators
(qemu-i386 -g PORT) in turn.  On the first the debugger runs to the fault
and `bt` with a session log, which gives the packets.  On the second it does
the same without the log and its `bt` is timed, from sending the command to
the echo that follows it: the log, written and flushed a character at a
time, is the measurement's own cost, which the replay does not carry.  The
client connects to the third, replays the packets the log shows before `bt`
(bringing its emulator to the same stop) without timing, then replays the
packets of `bt` itself, timed: framing, acknowledgements and the wait for
each reply, nothing more.  Best of ROUNDS; the debugger should stay within
1.5 times the replay, and 4,000 frames should take about twice 2,000.

    bench/backtrace_vs_replay.py PATH/TO/wyr FIXTURE-DIR [ROUNDS]
"""
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import time

PACKET = re.compile(r"\$([^#]*)#[0-9a-f]{2}")


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def listening(port):
    """Whether a socket listens on PORT, without connecting to it."""
    suffix = ":%04X" % port
    with open("/proc/net/tcp") as table:
        next(table)  # the heading
        return any(fields[1].endswith(suffix) and fields[3] == "0A"
                   for fields in (line.split() for line in table))


def start_emulator(program):
    port = free_port()
    emulator = subprocess.Popen(["qemu-i386", "-g", str(port), program], stderr=subprocess.DEVNULL)
    for _ in range(1000):
        if listening(port):
            break
        time.sleep(0.01)
    return emulator, port


def stop(emulator):
    if emulator.poll() is None:
        emulator.kill()
    emulator.wait()


class debugger:
    """wyr on pipes; commands are sent one at a time and read up to a marker."""

    def __init__(self, wyr, work):
        env = dict(os.environ, LANG="C", HOME=work)
        env.pop("TERM", None)
        self.proc = subprocess.Popen([wyr, "-q", "-nx", "--noasync"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                                     cwd=work, bufsize=0)
        self.count = 0

    def run(self, command):
        """Sends COMMAND and waits for its output; the seconds it took."""
        self.count += 1
        marker = "--done %d--" % self.count
        begin = time.perf_counter()
        self.proc.stdin.write(("%s\necho %s\\n\n" % (command, marker)).encode())
        seen = b""
        while marker.encode() not in seen:
            ready, _, _ = select.select([self.proc.stdout], [], [], 120)
            if not ready:
                raise RuntimeError("no answer to " + command)
            chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
            if not chunk:
                raise RuntimeError("debugger ended during " + command)
            seen = seen[-64:] + chunk if len(seen) > 1 << 20 else seen + chunk
        return time.perf_counter() - begin

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


class client:
    def __init__(self, port):
        for _ in range(1000):
            try:
                self.sock = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                time.sleep(0.01)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def exchange(self, packet):
        data = packet.encode()
        self.sock.sendall(b"$%s#%02x" % (data, sum(data) & 0xff))
        # Skip acknowledgements up to the reply frame, then acknowledge it.
        while True:
            start = self.buffer.find(b"$")
            end = self.buffer.find(b"#", start) if start >= 0 else -1
            if start >= 0 and end >= 0 and len(self.buffer) >= end + 3:
                reply = self.buffer[start + 1:end]
                self.buffer = self.buffer[end + 3:]
                self.sock.sendall(b"+")
                return reply
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise RuntimeError("emulator closed the connection")
            self.buffer += chunk


def logged_packets(log):
    """The packets written before `bt` and those written by it."""
    before, during, current = [], [], None
    for line in log.splitlines():
        if line.startswith("c "):
            current = during if line == "c bt" else (before if current is None or current is before else None)
            continue
        if line.startswith("w ") and current is not None:
            current.extend(PACKET.findall(line))
        elif line.startswith("w ") and not during:
            before.extend(PACKET.findall(line))
    return before, during


def debugger_to_stop(wyr, program, work, log_path=None):
    """The debugger connected to a new emulator and stopped at the fault,
    with a session log at LOG_PATH when given."""
    emulator, port = start_emulator(program)
    d = debugger(wyr, work)
    d.run("file %s" % program + ("\nset remotelogfile %s" % log_path if log_path else ""))
    d.run("target remote localhost:%d" % port)
    d.run("continue")
    return emulator, d


def one_round(wyr, program, work):
    log_path = os.path.join(work, "session.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    emulator, d = debugger_to_stop(wyr, program, work, log_path)
    try:
        d.run("bt")
        d.run("set remotelogfile")
    finally:
        d.proc.kill()
        d.proc.wait()
        stop(emulator)
    with open(log_path, encoding="latin-1") as f:
        before, during = logged_packets(f.read())

    emulator, d = debugger_to_stop(wyr, program, work)
    try:
        debugger_time = d.run("bt")
    finally:
        d.proc.kill()
        d.proc.wait()
        stop(emulator)

    emulator, port = start_emulator(program)
    try:
        c = client(port)
        for packet in before:
            c.exchange(packet)
        begin = time.perf_counter()
        for packet in during:
            c.exchange(packet)
        replay_time = time.perf_counter() - begin
    finally:
        stop(emulator)
    return debugger_time, replay_time, len(during)


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    wyr, fixtures = os.path.realpath(argv[1]), os.path.realpath(argv[2])
    rounds = int(argv[3]) if len(argv) > 3 else 3
    results = {}
    with tempfile.TemporaryDirectory() as work:
        for depth in (2000, 4000):
            program = os.path.join(fixtures, "stack_recurse%d" % depth)
            best = None
            for _ in range(rounds):
                sample = one_round(wyr, program, work)
                if best is None or sample[0] < best[0]:
                    best = (sample[0], best[1] if best else sample[1], sample[2])
                best = (best[0], min(best[1], sample[1]), best[2])
            results[depth] = best
            print("bt of %d frames: wyr %.1f ms, replay of its %d packets %.1f ms, ratio %.2f"
                  % (depth, best[0] * 1e3, best[2], best[1] * 1e3, best[0] / best[1]))
    print("4000 frames / 2000 frames: wyr %.2f, replay %.2f"
          % (results[4000][0] / results[2000][0], results[4000][1] / results[2000][1]))


if __name__ == "__main__":
    main(sys.argv)
