#!/usr/bin/env python3
"""A command file that sources itself, with a descriptor limit high enough
for the default nesting limit of 1024 and not for twice as many files: the
source command and the -x option each end in "source nesting too deep"
after 1024 files, and the files are closed again, so a second attempt
meets the same limit rather than running out of descriptors.  The session
goes on afterwards.

Usage: source_nesting.py WYR.  Exits 77 (skipped) when the hard descriptor
limit is too low for the test.
"""
import os
import resource
import subprocess
import sys
import tempfile

TIMEOUT = 120
DEPTH = 1024
# Room for one chain of files and the debugger's own descriptors.
DESCRIPTORS = DEPTH + 76

PREFIX = b"self:1: Error in sourced command file:\n"
ONE_CHAIN = PREFIX * DEPTH + b"source nesting too deep\n"


def limit_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (DESCRIPTORS, DESCRIPTORS))


def main():
    wyr = os.path.realpath(sys.argv[1])
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    if hard != resource.RLIM_INFINITY and hard < DESCRIPTORS:
        print(f"descriptor limit {hard} is below {DESCRIPTORS}: skipped")
        return 77
    # (name, extra arguments, standard input, expected stdout, expected stderr)
    cases = [
        ("the source command, twice", [],
         b"source self\necho after\\n\nsource self\necho again\\n\n",
         b"(wyr) (wyr) after\n(wyr) (wyr) again\n(wyr) ", ONE_CHAIN * 2),
        ("a -x command file, then the source command", ["-x", "self"],
         b"source self\necho after\\n\n",
         b"(wyr) (wyr) after\n(wyr) ", ONE_CHAIN * 2),
    ]
    failed = 0
    for name, extra_args, data, expected_out, expected_err in cases:
        with tempfile.TemporaryDirectory(prefix="wyr-nesting-") as home:
            with open(os.path.join(home, "self"), "w") as f:
                f.write("source self\n")
            env = dict(os.environ, HOME=home, LANG="C")
            env.pop("TERM", None)
            try:
                run = subprocess.run([wyr, "-q", "-nx"] + extra_args, input=data,
                                     capture_output=True, env=env, cwd=home, timeout=TIMEOUT,
                                     preexec_fn=limit_descriptors)
            except subprocess.TimeoutExpired:
                print(f"FAIL {name}: no end within {TIMEOUT} s")
                failed += 1
                continue
        problems = []
        if run.returncode != 0:
            problems.append(f"status {run.returncode}")
        if run.stdout != expected_out:
            problems.append(f"stdout {run.stdout[-200:]!r}")
        if run.stderr != expected_err:
            lines = run.stderr.splitlines(keepends=True)
            problems.append(f"stderr of {len(lines)} lines, {lines.count(PREFIX)} prefixes, "
                            f"ending {run.stderr[-200:]!r}")
        if problems:
            print(f"FAIL {name}: " + "; ".join(problems))
            failed += 1
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
