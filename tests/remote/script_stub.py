#!/usr/bin/env python3
"""A scripted remote-protocol target for tests.

    script_stub.py SCRIPT LOG [--lifetime SECONDS]

Listens on a free loopback port, prints it on standard output ("PORT\\n"),
accepts one connection and plays SCRIPT against it.  Every byte received is
appended to LOG as it arrives, acknowledgements and interrupt bytes
included, so a test can compare exactly what the debugger sent.  The stub
ends when the debugger closes the connection, after a "close" action, or
after the lifetime (default 60 seconds) with status 1.

The script is a list of rows.  A row is a line naming what it matches,
followed by indented action lines.  Blank lines and lines starting with
'#' are ignored.

    packet TEXT      a packet whose data is exactly TEXT
    prefix TEXT      a packet whose data begins with TEXT
    any              any packet
    connect          runs once when the connection is accepted
    interrupt        runs when the byte 0x03 arrives
    typed TEXT       the bytes received outside frames (acknowledgements
                     and interrupts aside) since the last such match end
                     with TEXT: what a user typed at a console

A received packet is answered by the first row that matches it; a packet
no row matches gets the empty reply.  A frame with a wrong checksum is
answered with '-' and nothing else.

Actions, run in order:

    ack | nak | noack     how the received frame is answered: '+' (the
                          default, sent before the other actions), '-'
                          (the debugger sends it again, which matches the
                          row again), or nothing
    reply [TEXT]          sends the frame of TEXT and waits for its
                          acknowledgement, sending it again on '-'
    bad-checksum TEXT     sends TEXT's frame with a wrong checksum and waits
                          for the answer
    truncated N TEXT      sends the first N bytes of TEXT's frame and waits
                          for the answer
    raw TEXT              sends TEXT's bytes as they are
    delay SECONDS         waits
    silence               does nothing (documents that no reply comes)
    close                 closes the connection and ends the stub
    once                  the row is dropped after this use

In TEXT, \\xHH is the byte HH, \\s a blank, \\n, \\r and \\t the usual
characters and \\\\ a backslash; everything else stands for itself.

The module can also be imported: parse_script() reads a script and
ScriptStub serves it on a listening socket.
"""
import os
import select
import socket
import sys
import time

ACK_TIMEOUT = 5.0
RESENDS = 10


def decode_text(text):
    """The bytes TEXT stands for, escapes decoded."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out += c.encode("latin-1")
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
            continue
        out += {"s": b" ", "n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\"}.get(
            n, ("\\" + n).encode("latin-1"))
        i += 2
    return bytes(out)


def frame(data, checksum_offset=0):
    """DATA framed as '$', the data, '#' and the checksum."""
    checksum = (sum(data) + checksum_offset) & 0xFF
    return b"$" + data + b"#" + b"%02x" % checksum


class Row:
    def __init__(self, kind, text, line):
        self.kind = kind
        self.text = text
        self.line = line
        self.actions = []  # (verb, argument text)
        self.once = False

    def matches(self, data):
        if self.kind == "packet":
            return data == self.text
        if self.kind == "prefix":
            return data.startswith(self.text)
        return self.kind == "any"


ROW_KINDS = ("packet", "prefix", "any", "connect", "interrupt", "typed")
# Rows that no packet matches.
EVENT_KINDS = ("connect", "interrupt", "typed")
VERBS = ("ack", "nak", "noack", "reply", "bad-checksum", "truncated", "raw",
         "delay", "silence", "close", "once")


def parse_script(text):
    rows = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        indented = line[0] in " \t"
        word, _, rest = line.strip(" \t").partition(" ")
        if not indented:
            if word not in ROW_KINDS:
                raise ValueError(f"line {number}: unknown row kind {word!r}")
            rows.append(Row(word, decode_text(rest), number))
            continue
        if not rows:
            raise ValueError(f"line {number}: action before the first row")
        if word not in VERBS:
            raise ValueError(f"line {number}: unknown action {word!r}")
        if word == "once":
            rows[-1].once = True
        rows[-1].actions.append((word, rest))
    return rows


class Closed(Exception):
    """The connection ended."""


class ScriptStub:
    def __init__(self, rows, log):
        self.rows = rows
        self.log = log
        self.conn = None
        self.pending = bytearray()
        self.typed = bytearray()

    # ---- The connection ------------------------------------------------

    def receive(self, timeout):
        """Reads what arrives within TIMEOUT seconds into the pending bytes;
        False when nothing came."""
        ready, _, _ = select.select([self.conn], [], [], timeout)
        if not ready:
            return False
        chunk = self.conn.recv(65536)
        if not chunk:
            raise Closed()
        self.log.write(chunk)
        self.log.flush()
        self.pending += chunk
        return True

    def next_byte(self, timeout=None):
        deadline = None if timeout is None else time.monotonic() + timeout
        while not self.pending:
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                return None
            self.receive(left)
        byte = self.pending[0]
        del self.pending[0]
        return byte

    def send(self, data):
        self.conn.sendall(data)

    # ---- Acknowledgements ---------------------------------------------

    def await_ack(self):
        """'+', '-', or None when a new frame or nothing came instead."""
        deadline = time.monotonic() + ACK_TIMEOUT
        while True:
            if self.pending:
                byte = self.pending[0]
                if byte == ord("$"):
                    return None
                del self.pending[0]
                if byte in (ord("+"), ord("-")):
                    return chr(byte)
                continue
            left = deadline - time.monotonic()
            if left <= 0 or not self.receive(left):
                return None

    # ---- Actions -------------------------------------------------------

    def run_actions(self, row, packet_frame):
        verbs = [verb for verb, _ in row.actions]
        if packet_frame and not {"ack", "nak", "noack"} & set(verbs):
            self.send(b"+")
        for verb, arg in row.actions:
            if verb == "ack":
                self.send(b"+")
            elif verb == "nak":
                self.send(b"-")
            elif verb == "reply":
                data = frame(decode_text(arg))
                self.send(data)
                for _ in range(RESENDS):
                    if self.await_ack() != "-":
                        break
                    self.send(data)
            elif verb == "bad-checksum":
                self.send(frame(decode_text(arg), 1))
                self.await_ack()
            elif verb == "truncated":
                count, _, text = arg.partition(" ")
                self.send(frame(decode_text(text))[:int(count)])
                self.await_ack()
            elif verb == "raw":
                self.send(decode_text(arg))
            elif verb == "delay":
                time.sleep(float(arg))
            elif verb == "close":
                raise Closed()
        if row.once:
            self.rows.remove(row)

    def row_for(self, kind, data=b""):
        for row in self.rows:
            if kind in ("connect", "interrupt"):
                if row.kind == kind:
                    return row
            elif kind == "typed":
                if row.kind == kind and data.endswith(row.text):
                    return row
            elif row.kind not in EVENT_KINDS and row.matches(data):
                return row
        return None

    def read_frame(self):
        """The data of the frame whose '$' was read, or None when its
        checksum is wrong."""
        data = bytearray()
        while True:
            byte = self.next_byte()
            if byte == ord("#"):
                break
            data.append(byte)
        digits = bytes([self.next_byte(), self.next_byte()])
        try:
            sent = int(digits, 16)
        except ValueError:
            return None
        return bytes(data) if sent == sum(data) & 0xFF else None

    def serve(self, conn):
        self.conn = conn
        try:
            row = self.row_for("connect")
            if row:
                self.run_actions(row, False)
            while True:
                byte = self.next_byte()
                if byte == 0x03:
                    row = self.row_for("interrupt")
                    if row:
                        self.run_actions(row, False)
                elif byte == ord("$"):
                    data = self.read_frame()
                    if data is None:
                        self.send(b"-")
                        continue
                    row = self.row_for("packet", data)
                    if row:
                        self.run_actions(row, True)
                    else:
                        self.send(b"+" + frame(b""))
                        self.await_ack()
                elif byte not in b"+-":
                    self.typed.append(byte)
                    row = self.row_for("typed", bytes(self.typed))
                    if row:
                        self.typed.clear()
                        self.run_actions(row, False)
        except (Closed, ConnectionError):
            pass
        finally:
            conn.close()


def main(argv):
    args = list(argv[1:])
    lifetime = 60.0
    if "--lifetime" in args:
        i = args.index("--lifetime")
        lifetime = float(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__.split("\n\n")[1])
    script_path, log_path = args
    with open(script_path, encoding="utf-8") as f:
        rows = parse_script(f.read())

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)

    # A stub left behind by a failed test ends by itself.
    def expire(*_):
        os._exit(1)
    import signal
    signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, lifetime)

    conn, _ = listener.accept()
    listener.close()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    with open(log_path, "wb") as log:
        ScriptStub(rows, log).serve(conn)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
