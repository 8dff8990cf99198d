#!/usr/bin/env python3
"""Interrupts a runaway command read from a pipe: a "while 1" loop whose
body echoes a dot runs until SIGINT, which must stop it within a second
with "Quit", in the event-driven mode and with --noasync alike.  The
debugger then reads on: the next command runs and the end of input ends
it with status 0.

Usage: interrupt_pipe.py WYR
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

# The loop must stop this soon after the signal.
INTERRUPT_LIMIT = 1.0
# Generous bounds for start-up and the end, which are not what is tested.
START_LIMIT = 60.0
END_LIMIT = 60.0


class Output:
    """Collects what a pipe delivers, on a thread of its own, so that the
    debugger never blocks on a full pipe."""

    def __init__(self, pipe):
        self.chunks = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.pump, args=(pipe,), daemon=True)
        self.thread.start()

    def pump(self, pipe):
        while True:
            chunk = pipe.read1(65536)
            if not chunk:
                return
            with self.lock:
                self.chunks.append(chunk)

    def text(self):
        with self.lock:
            return b"".join(self.chunks)


def wait_for(test, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.005)
    return test()


def run_case(wyr, extra_args):
    with tempfile.TemporaryDirectory(prefix="wyr-interrupt-") as home:
        env = dict(os.environ, HOME=home, LANG="C")
        env.pop("TERM", None)
        child = subprocess.Popen([wyr, "-q", "-nx"] + extra_args, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                 cwd=home)
        out = Output(child.stdout)
        err = Output(child.stderr)
        try:
            child.stdin.write(b"while 1\necho .\nend\n")
            child.stdin.flush()
            if not wait_for(lambda: b"." in out.text(), START_LIMIT):
                return "the loop never ran"
            child.send_signal(signal.SIGINT)
            if not wait_for(lambda: b"Quit" in err.text(), INTERRUPT_LIMIT):
                return f"no quit within {INTERRUPT_LIMIT} s of the interrupt"
            child.stdin.write(b"echo after\\n\n")
            child.stdin.close()
            status = child.wait(timeout=END_LIMIT)
        except subprocess.TimeoutExpired:
            return "no end after the input ended"
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
        out.thread.join()
        err.thread.join()
        problems = []
        if status != 0:
            problems.append(f"status {status}")
        # The dots may have filled a line the pager then breaks.
        if not out.text().endswith(b"after\n(wyr) "):
            problems.append(f"stdout ends {out.text()[-60:]!r}")
        if err.text() != b"Quit\n":
            problems.append(f"stderr {err.text()[:400]!r}")
        return "; ".join(problems)


def main():
    wyr = os.path.realpath(sys.argv[1])
    cases = [("event-driven", []), ("synchronous", ["--noasync"])]
    failed = 0
    for name, extra_args in cases:
        problem = run_case(wyr, extra_args)
        if problem:
            print(f"FAIL {name}: {problem}")
            failed += 1
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
