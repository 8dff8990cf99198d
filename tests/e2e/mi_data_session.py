#!/usr/bin/env python3
"""Machine-interface sessions of variable objects, the stack, registers,
memory and disassembly: disassembly compared with llvm-objdump, a
working directory longer than any fixed buffer, registers against the
scripted stub, and live programs on the emulator (skipped without it):
objects updated after a step and out of scope after a finish, frames,
arguments and locals, changed registers.

Usage: mi_data_session.py WYR FIXTURES
"""
import os
import re
import subprocess
import sys
import tempfile

import remote_session
from run_cases import mi_lines_match, mi_session_problems

MI = ["--interpreter=mi"]
TIMEOUT = 60


def piped(wyr, text, args=(), cwd=None):
    """WYR's standard output for TEXT piped to it."""
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, LANG="C", HOME=home)
        env.pop("TERM", None)
        done = subprocess.run([wyr, "-q", "-nx", *MI, *args], input=text, capture_output=True,
                              text=True, timeout=TIMEOUT, env=env, cwd=cwd or home)
    return done.stdout


def objdump_addresses(program, start, end):
    """The instruction addresses llvm-objdump shows in [START, END)."""
    listing = subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn", program], check=True,
                             capture_output=True, text=True).stdout
    addresses = []
    for line in listing.splitlines():
        m = re.match(r"^\s+([0-9a-f]+):\s+\S", line)
        if m and start <= int(m.group(1), 16) < end:
            addresses.append(int(m.group(1), 16))
    return addresses


def emulator_present():
    return subprocess.run(["sh", "-c", "command -v qemu-i386"],
                          capture_output=True).returncode == 0


def records(out):
    """The result and async records of OUT, prompts and streams left out."""
    return [l for l in out.split("\n") if (l and l[0] in "^*") or re.match(r"^\d+[\^*]", l)]


def main(argv):
    wyr, fixtures = argv[1], argv[2]
    failures = []

    def check(title, got, expected):
        if got != expected:
            failures.append("%s\n  expected %r\n  got      %r" % (title, expected, got))

    def check_session(title, out, expected, whole=True):
        for problem in mi_session_problems(out) if whole else []:
            failures.append("%s: not MI output: %s" % (title, problem))
        if not mi_lines_match(expected, out):
            failures.append("%s\n  expected %r\n  got      %r" % (title, expected, out))

    # Disassembly of sum: one tuple per instruction llvm-objdump shows, at
    # its address and offset.
    sum_loop = os.path.join(fixtures, "sum_loop")
    start, end = remote_session.symbol_range(sum_loop, "sum")
    out = piped(wyr, "-data-disassemble -s 0x%x -e 0x%x -- 0\n" % (start, end), [sum_loop])
    tuples = re.findall(r'\{address="0x([0-9a-f]{8})",func-name="sum",offset="(\d+)",inst="[^"]+"\}',
                        out)
    check("disassembly: addresses", [int(a, 16) for a, _ in tuples],
          objdump_addresses(sum_loop, start, end))
    check("disassembly: offsets", [int(o) for _, o in tuples],
          [int(a, 16) - start for a, _ in tuples])
    check("disassembly: the whole record", bool(re.fullmatch(
        r'\(wyr\) \n\^done,asm_insns=\[(\{[^{}]*\},)*\{[^{}]*\}\]\n\(wyr\) \n', out)), True)

    # A working directory of more than 2,000 bytes comes back whole.
    with tempfile.TemporaryDirectory() as top:
        deep = os.path.realpath(top)
        while len(deep) < 2100:
            deep = os.path.join(deep, "d" * 200)
            os.mkdir(deep)
        out = piped(wyr, "-environment-pwd\n", cwd=deep)
        check("long working directory", out, '(wyr) \n^done,cwd="%s"\n(wyr) \n' % deep)

    # The scripted stub: eax holds 10 in the full register block.
    block = "0a000000" + "00" * 172
    first = remote_session.FIRST_EXCHANGE.replace("00" * 176, block)
    port, out, err, log = remote_session.run_session(
        wyr, first + "prefix g\n  reply %s\nprefix P\n  reply OK\n" % block,
        "-target-select remote localhost:@PORT@\n-data-list-register-values r 0\n"
        "-data-list-register-values x 0 8\n-data-list-register-values x 99\n"
        "-data-list-changed-registers\n-data-list-changed-registers\n"
        "-data-list-changed-registers 0 99\n-data-write-register-values x 0 7\n"
        "-data-write-register-values x 0\n-data-list-changed-registers 0\n",
        args=MI, mode=None)
    check_session("registers on the stub", out,
                  "(wyr) \n^connected\n(wyr) \n"
                  "^done,register-values=[{number=\"0\",value=\"0x0000000a\"}]\n(wyr) \n"
                  "^done,register-values=[{number=\"0\",value=\"0xa\"},"
                  "{number=\"8\",value=\"0x0\"}]\n(wyr) \n"
                  "^error,msg=\"bad register number\"\n(wyr) \n"
                  "^done,changed-registers=[\"0\"]\n(wyr) \n"
                  "^done,changed-registers=[]\n(wyr) \n"
                  "^error,msg=\"bad register number\"\n(wyr) \n"
                  "^done\n(wyr) \n"
                  "^error,msg=\"mi_cmd_data_write_register_values: Regs and vals are not in "
                  "pairs.\"\n(wyr) \n"
                  "^done,changed-registers=[\"0\"]\n(wyr) \n")
    check("registers on the stub: the write", "$P0=07000000#" in log, True)

    if not emulator_present():
        for failure in failures:
            print("FAIL", failure)
        return 1 if failures else 0

    def emulator(program, commands):
        path = os.path.join(fixtures, program)
        port, out, err, status = remote_session.run_emulator_session(
            wyr, path, "-target-select remote localhost:@PORT@\n" + commands + "-wyr-exit\n",
            args=MI + [path], mode=None)
        for problem in mi_session_problems(out):
            failures.append("%s: not MI output: %s" % (program, problem))
        return records(out)

    # Objects in change's frame: x changes with the step; the floating
    # object follows the selected frame; out of scope after the finish.
    got = emulator("mi_vars",
                   "-break-insert change\n-exec-continue\n-var-create - * x\n"
                   "-var-create - * counter\n-var-create - @ x\n-var-create - * nest\n"
                   "-var-list-children var4\n-var-update *\n-exec-next\n-exec-next\n"
                   "-var-update *\n-var-evaluate-expression var1\n-var-assign var1 5\n"
                   "-data-evaluate-expression x\n-var-update var1\n-var-assign var1 20\n"
                   "-var-update *\n-stack-list-frames\n-stack-list-arguments 1\n"
                   "-stack-list-arguments 0 1 1\n-stack-list-locals 1\n"
                   "-exec-finish\n-var-update var1\n-var-update *\n")
    expected = [
        '^connected',
        '^done,bkpt={number="1",type="breakpoint",disp="keep",enabled="y",addr="0x…",'
        'func="change",file="vars.c",line="32",times="0"}',
        '^running', '*stopped,reason="breakpoint-hit",…',
        '^done,name="var1",numchild="0",type="int"',
        '^done,name="var2",numchild="0",type="int"',
        '^done,name="var3",numchild="0",type="int"',
        '^done,name="var4",numchild="3",type="struct outer"',
        '^done,numchild="3",…',
        '^done,changelist=[]',
        '^running', '*stopped,reason="end-stepping-range",…line="33"}',
        '^running', '*stopped,reason="end-stepping-range",…line="34"}',
        '^done,changelist=[{name="var3",in_scope="true",type_changed="false"},'
        '{name="var1",in_scope="true",type_changed="false"}]',
        '^done,value="5"',
        '^done,value="5"',
        '^done,value="5"',
        '^done,changelist=[]',
        '^done,value="20"',
        '^done,changelist=[{name="var3",in_scope="true",type_changed="false"},'
        '{name="var1",in_scope="true",type_changed="false"}]',
        '^done,stack=[frame={level="0",addr="0x…",func="change",file="vars.c",line="34"},'
        'frame={level="1",addr="0x…",func="main",file="vars.c",line="61"}]',
        '^done,stack-args=[frame={level="0",args=[{name="start",value="4"}]},'
        'frame={level="1",args=[]}]',
        '^done,stack-args=[frame={level="1",args=[]}]',
        '^done,locals=[{name="x",value="20"}]',
        '^running', '*stopped,reason="function-finished",…',
        '^done,changelist=[{name="var1",in_scope="false"}]',
        # counter, which needs no frame, changed in the finish.
        '^done,changelist=[{name="var3",in_scope="false"},'
        '{name="var2",in_scope="true",type_changed="false"},{name="var1",in_scope="false"}]',
        '^exit',
    ]
    check_session("variable objects on the emulator", "\n".join(got), "\n".join(expected),
                  False)

    # The locals i and j of pair, and the registers a step changes.
    got = emulator("mi_vars",
                   "-break-insert pair\n-exec-continue\n-stack-list-locals 0\n"
                   "-data-list-changed-registers\n-data-list-changed-registers\n"
                   "-exec-next\n-data-list-changed-registers 8\n"
                   "-data-list-register-values x 8 4\n-data-list-register-values r 99\n")
    expected = [
        '^connected', '^done,bkpt={number="1",…func="pair",…}', '^running',
        '*stopped,reason="breakpoint-hit",…',
        '^done,locals=[name="i",name="j"]',
        '^done,changed-registers=["0",…]',
        '^done,changed-registers=[]',
        '^running', '*stopped,reason="end-stepping-range",…',
        '^done,changed-registers=["8"]',
        '^done,register-values=[{number="8",value="0x…"},{number="4",value="0x…"}]',
        '^error,msg="bad register number"',
        '^exit',
    ]
    check_session("locals and registers on the emulator", "\n".join(got), "\n".join(expected),
                  False)

    # Five frames below leaf: the depth, ranges of levels and their ends.
    got = emulator("stack_crash",
                   "-break-insert leaf\n-exec-continue\n-stack-info-depth\n-stack-info-depth 2\n"
                   "-stack-list-frames 1 1\n-stack-list-frames 2 5\n-stack-list-arguments 0 2 5\n"
                   "-stack-list-frames 9 9\n-stack-select-frame 1\n-stack-list-locals 1\n"
                   "-stack-list-arguments 1 0 0\n")
    expected = [
        '^connected', '^done,bkpt={number="1",…func="leaf",…}', '^running',
        '*stopped,reason="breakpoint-hit",…',
        '^done,depth="5"', '^done,depth="2"',
        '^done,stack=[frame={level="1",addr="0x…",func="mid",file="crash.c",line="…"}]',
        '^error,msg="mi_cmd_stack_list_frames: Not enough frames in stack."',
        '^error,msg="mi_cmd_stack_list_args: Not enough frames in stack."',
        '^error,msg="mi_cmd_stack_list_frames: Not enough frames in stack."',
        '^done',
        '^done,locals=[{name="m",value="4"}]',
        '^done,stack-args=[frame={level="0",args=[{name="p",value="(int *) 0x…"},'
        '{name="n",value="4"}]}]',
        '^exit',
    ]
    check_session("frames on the emulator", "\n".join(got), "\n".join(expected),
                  False)

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
