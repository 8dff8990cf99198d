#!/usr/bin/env python3
"""Runs wyr at a real terminal inside a detached tmux session: the prompt
appears, a typed command runs, control-C at the idle prompt quits back to a
fresh prompt, and control-D on an empty line ends the session with status 0.

Usage: tmux_terminal.py WYR.  Exits 77 (skipped) when tmux is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

DEADLINE = 60.0


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: tmux_terminal.py WYR")
    wyr = os.path.realpath(sys.argv[1])
    tmux = shutil.which("tmux")
    if not tmux:
        print("tmux is not installed: skipped")
        return 77
    with tempfile.TemporaryDirectory(prefix="wyr-tmux-") as top:
        home = os.path.join(top, "home")
        os.mkdir(home)
        config = os.path.join(top, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g remain-on-exit on\n")
        socket = os.path.join(top, "socket")
        base = [tmux, "-S", socket, "-f", config]

        def tmux_run(*args, check=True):
            return subprocess.run(base + list(args), check=check, capture_output=True,
                                  text=True)

        def screen():
            return tmux_run("capture-pane", "-p", "-t", "wyr").stdout

        def wait_for(what, test):
            end = time.monotonic() + DEADLINE
            while time.monotonic() < end:
                text = screen()
                if test(text):
                    return text
                time.sleep(0.1)
            raise AssertionError(f"no {what} on the screen:\n{screen()}")

        def status():
            return tmux_run("display-message", "-p", "-t", "wyr",
                            "#{pane_dead} #{pane_dead_status}").stdout.split()

        env = dict(os.environ, HOME=home, TERM="xterm", LANG="C")
        subprocess.run(base + ["new-session", "-d", "-s", "wyr", "-x", "100", "-y", "30",
                               "env", "TERM=xterm", f"HOME={home}", wyr, "-q", "-nx"],
                       check=True, env=env)
        try:
            wait_for("prompt", lambda t: t.rstrip().endswith("(wyr)"))

            tmux_run("send-keys", "-t", "wyr", "-l", "echo hi\\n")
            tmux_run("send-keys", "-t", "wyr", "Enter")
            wait_for("output of echo",
                     lambda t: "hi" in [line.rstrip() for line in t.splitlines()]
                     and t.rstrip().endswith("(wyr)"))

            tmux_run("send-keys", "-t", "wyr", "C-c")

            def quit_then_prompt(text):
                lines = [line.rstrip() for line in text.splitlines() if line.strip()]
                return "Quit" in "\n".join(lines) and lines[-1] == "(wyr)" and \
                    "Quit" in lines[-2]
            wait_for("quit and a fresh prompt", quit_then_prompt)

            tmux_run("send-keys", "-t", "wyr", "C-d")
            end = time.monotonic() + DEADLINE
            while status()[:1] != ["1"]:
                if time.monotonic() > end:
                    raise AssertionError(f"wyr did not end:\n{screen()}")
                time.sleep(0.1)
            dead = status()
            if dead[1:] != ["0"]:
                raise AssertionError(f"exit status {dead[1:]}:\n{screen()}")
        finally:
            tmux_run("kill-server", check=False)
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as failure:
        print(f"FAIL: {failure}")
        sys.exit(1)
