#!/usr/bin/env python3
"""Runs wyr at a real terminal inside a detached tmux session: the prompt
appears, a typed command runs, control-C at the idle prompt quits back to a
fresh prompt, control-C stops a runaway "while 1" loop and answers a yes/no
question within a second, and control-D on an empty line ends the session
with status 0.

Usage: tmux_terminal.py WYR.  Exits 77 (skipped) when tmux is missing.  In
the pane the script runs itself with --child to learn the exit status.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEADLINE = 60.0
# How soon control-C must stop a running command.
INTERRUPT_LIMIT = 1.0


def run_child(status_file, command):
    """In the pane: runs COMMAND and writes its exit status to STATUS_FILE.
    Only the debugger may act on control-C; it gets the default action back."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    status = subprocess.call(command,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    with open(status_file + ".new", "w") as f:
        f.write(f"{status}\n")
    os.rename(status_file + ".new", status_file)
    return 0


def main():
    if len(sys.argv) > 3 and sys.argv[1] == "--child":
        return run_child(sys.argv[2], sys.argv[3:])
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
            f.write("")
        status_file = os.path.join(top, "status")
        socket = os.path.join(top, "socket")
        base = [tmux, "-S", socket, "-f", config]

        def tmux_run(*args, check=True):
            return subprocess.run(base + list(args), check=check, capture_output=True,
                                  text=True)

        def screen():
            return tmux_run("capture-pane", "-p", "-t", "wyr", check=False).stdout

        def wait_for(what, test, limit=DEADLINE):
            end = time.monotonic() + limit
            while time.monotonic() < end:
                text = screen()
                if test(text):
                    return text
                time.sleep(0.1)
            raise AssertionError(f"no {what} on the screen:\n{screen()}")

        env = dict(os.environ, HOME=home, TERM="xterm", LANG="C")
        subprocess.run(base + ["new-session", "-d", "-s", "wyr", "-x", "100", "-y", "30",
                               sys.executable, os.path.realpath(__file__), "--child", status_file,
                               "env", "TERM=xterm", f"HOME={home}", wyr, "-q", "-nx"],
                       check=True, env=env)
        try:
            wait_for("prompt", lambda t: t.rstrip().endswith("(wyr)"))

            tmux_run("send-keys", "-t", "wyr", "-l", "echo hi\\n")
            tmux_run("send-keys", "-t", "wyr", "Enter")
            wait_for("output of echo",
                     lambda t: "hi" in [line.rstrip() for line in t.splitlines()]
                     and t.rstrip().endswith("(wyr)"))

            def type_line(text):
                tmux_run("send-keys", "-t", "wyr", "-l", text)
                tmux_run("send-keys", "-t", "wyr", "Enter")

            def quit_then_prompt(text):
                lines = [line.rstrip() for line in text.splitlines() if line.strip()]
                return "Quit" in "\n".join(lines) and lines[-1] == "(wyr)" and \
                    "Quit" in lines[-2]

            tmux_run("send-keys", "-t", "wyr", "C-c")
            wait_for("quit and a fresh prompt", quit_then_prompt)

            # No page prompt may stop the dots before the interrupt does.
            type_line("set height 0")
            type_line("while 1")
            type_line("echo .")
            type_line("end")
            wait_for("the loop's dots", lambda t: "....." in t)
            tmux_run("send-keys", "-t", "wyr", "C-c")
            wait_for("the loop quit within a second", quit_then_prompt, INTERRUPT_LIMIT)

            type_line("define echo")
            wait_for("the question", lambda t: t.rstrip().endswith("(y or n)"))
            tmux_run("send-keys", "-t", "wyr", "C-c")
            wait_for("the question answered by the quit", quit_then_prompt, INTERRUPT_LIMIT)

            tmux_run("send-keys", "-t", "wyr", "C-d")
            end = time.monotonic() + DEADLINE
            while not os.path.exists(status_file):
                if time.monotonic() > end:
                    raise AssertionError(f"wyr did not end:\n{screen()}")
                time.sleep(0.1)
            with open(status_file) as f:
                status = f.read().strip()
            if status != "0":
                raise AssertionError(f"exit status {status}")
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
