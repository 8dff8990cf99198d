#!/usr/bin/env python3
"""Feeds the default, event-driven top level piped input that a case file
cannot hold: CR LF line ends, a 1 MB line, a last line without a newline and
random bytes; and no standard input at all.  Each must give its output, or at least end cleanly at the end
of input, never crash or hang.

Usage: event_top_input.py WYR
"""
import os
import random
import subprocess
import sys
import tempfile

TIMEOUT = 120


def random_bytes():
    generator = random.Random(20261221)
    return bytes(generator.randrange(256) for _ in range(64 * 1024))


def main():
    wyr = os.path.realpath(sys.argv[1])
    big = b"x" * (1 << 20)
    # (name, input or None for a closed descriptor, expected stdout, or bytes
    # it must end with when the name ends in "...", or None to check only a
    # clean end)
    cases = [
        ("CR LF line ends", b"echo a\\n\r\necho b\\n\r\n\r\n",
         b"(wyr) a\n(wyr) b\n(wyr) b\n(wyr) "),
        ("a 1 MB line", b"echo " + big + b"\\n\n", b"(wyr) " + big + b"\n(wyr) "),
        ("a last line without newline", b"echo a\\n\necho b", b"(wyr) a\n(wyr) b(wyr) "),
        ("random bytes", random_bytes(), None),
        # Closed: no other descriptor may stand in for it.
        ("standard input closed...", None, b"\nerror detected on stdin\n"),
    ]
    passed = failed = 0
    for name, data, expected in cases:
        with tempfile.TemporaryDirectory(prefix="wyr-input-") as home:
            env = dict(os.environ, HOME=home, LANG="C")
            env.pop("TERM", None)
            try:
                closed = data is None
                run = subprocess.run([wyr, "-q", "-nx"], input=data, capture_output=True,
                                     env=env, cwd=home, timeout=TIMEOUT,
                                     preexec_fn=(lambda: os.close(0)) if closed else None)
            except subprocess.TimeoutExpired:
                print(f"FAIL {name}: no end within {TIMEOUT} s")
                failed += 1
                continue
        problems = []
        if run.returncode != 0:
            problems.append(f"status {run.returncode}")
        ending = name.endswith("...")
        if expected is not None and not ending and run.stdout != expected or \
                ending and not run.stdout.endswith(expected):
            problems.append(f"stdout {run.stdout[:200]!r}... ({len(run.stdout)} bytes)")
        if expected is not None and run.stderr:
            problems.append(f"stderr {run.stderr[:400]!r}")
        for marker in (b"Sanitizer", b"runtime error", b"internal-error"):
            if marker in run.stderr:
                problems.append(f"stderr {run.stderr[:2000]!r}")
                break
        if problems:
            print(f"FAIL {name}: " + "; ".join(problems))
            failed += 1
        else:
            passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
