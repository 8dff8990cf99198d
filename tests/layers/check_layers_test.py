#!/usr/bin/env python3
"""The layer check fails on an include that runs up the order and passes on
one that runs down: a copy of the build's order over a small source tree.

Usage: check_layers_test.py CHECK-LAYERS LAYERS-FILE
"""

import os
import subprocess
import sys
import tempfile


def tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def run(check, layers, root):
    return subprocess.run([sys.executable, check, "--layers", layers,
                           "--src", os.path.join(root, "src")],
                          capture_output=True, text=True)


def main():
    check, layers = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        downward = {
            "support/x.cc": '#include "support/x.h"\n',
            "core/errors.cc": '#include "support/x.h"\n#include "core/errors.h"\n',
            "core/top/top.cc": '#include "core/errors.h"\n#include "cli/cli.h"\n',
            "main.cc": '#include "core/startup/startup.h"\n',
        }
        tree(root, downward)
        result = run(check, layers, root)
        if result.returncode != 0:
            failures.append("a tree of downward includes failed:\n" + result.stdout)

        tree(root, {
            "support/x.cc": '#include "support/x.h"\n\n#include "core/memory.h"\n',
            "core/pager.cc": '// paging\n#include "core/top/top.h"\n',
        })
        result = run(check, layers, root)
        if result.returncode != 1:
            failures.append(f"upward includes gave status {result.returncode}, not 1")
        for expected in ('src/support/x.cc:3: support includes "core/memory.h"',
                         'src/core/pager.cc:2: core includes "core/top/top.h"'):
            if expected not in result.stdout:
                failures.append(f"no line naming the file and line:\n  {expected}\n"
                                f"in:\n{result.stdout}")
        if "core/errors.cc" in result.stdout or "core/top/top.cc" in result.stdout:
            failures.append("a downward include was reported:\n" + result.stdout)

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
