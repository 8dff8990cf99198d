#!/usr/bin/env python3
"""Runs black-box cases of the wyr binary.

A case file holds one or more cases.  Each begins with a line "=== title"
and has key lines and sections:

    args: WORDS          command-line arguments (shell quoting)
    env: NAME=VALUE      one more environment variable (may repeat)
    status: N            expected exit status (default 0; -6 = SIGABRT)
    ignore: stdout|stderr  do not compare that stream
    mask: REGEX          in both output streams, text matching REGEX reads
                         as "…" (may repeat), for host addresses
    mi: yes              standard output is a machine-interface session:
                         every line must parse as an MI output record (see
                         mi_record_problem), and a "…" in an expected line
                         stands for any text
    --- stdin            text fed to standard input (default: none)
    --- stdout           expected standard output (default: empty)
    --- stderr           expected standard error (default: empty)
    --- file NAME [+x]   a file created in the case's working directory

Key lines come before the sections.  A section runs to the next "--- " or
"=== " line and ends with a newline unless its header ends in " -n".
Blank lines at the end of a case separate cases and are dropped; a section
that must end in blank lines is closed by a line "--- end".  "@FIXTURES@", "@WORK@", "@HOME@" and
"@SOURCE@" in arguments, environment and sections stand for the built test
programs, the working directory, the home directory and tests/e2e.

Each case runs in a fresh working directory with HOME an empty directory,
LANG=C and TERM unset.  A failure prints a diff of every stream that
differs.
"""
import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile

TIMEOUT = 60


class Case:
    def __init__(self, title, line):
        self.title = title
        self.line = line
        self.args = []
        self.env = {}
        self.status = 0
        self.ignore = set()
        self.masks = []
        self.stdin = None
        self.stdout = ""
        self.stderr = ""
        self.files = []  # (name, text, executable)
        self.sections_started = False
        self.mi = False


def parse(path):
    cases = []
    case = None
    section = None
    lines = []

    def close_section(strip_blank=False):
        nonlocal section, lines
        if section is None:
            return
        kind, arg, no_newline = section
        while strip_blank and lines and not lines[-1]:
            lines.pop()
        text = "\n".join(lines)
        if lines and not no_newline:
            text += "\n"
        if kind == "file":
            name, _, mode = arg.partition(" ")
            case.files.append((name, text, mode.strip() == "+x"))
        else:
            setattr(case, kind, text)
        section, lines = None, []

    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("=== "):
                close_section(strip_blank=True)
                case = Case(line[4:].strip(), number)
                cases.append(case)
                continue
            if line == "--- end":
                close_section()
                continue
            if line.startswith("--- "):
                close_section()
                header = line[4:].strip()
                no_newline = header.endswith(" -n")
                if no_newline:
                    header = header[:-3].strip()
                kind, _, arg = header.partition(" ")
                if kind not in ("stdin", "stdout", "stderr", "file"):
                    sys.exit(f"{path}:{number}: unknown section {kind!r}")
                section = (kind, arg, no_newline)
                case.sections_started = True
                continue
            if section is not None:
                lines.append(line)
                continue
            if case is not None and case.sections_started:
                sys.exit(f"{path}:{number}: key line after a section")
            if not line.strip() or line.startswith("#"):
                continue
            if case is None:
                sys.exit(f"{path}:{number}: text before the first case")
            key, _, value = line.partition(":")
            value = value.strip()
            if key == "args":
                case.args = shlex.split(value)
            elif key == "env":
                name, _, val = value.partition("=")
                case.env[name] = val
            elif key == "status":
                case.status = int(value)
            elif key == "ignore":
                case.ignore.update(value.split())
            elif key == "mask":
                case.masks.append(re.compile(value))
            elif key == "mi":
                case.mi = value == "yes"
            else:
                sys.exit(f"{path}:{number}: unknown key {key!r}")
    close_section(strip_blank=True)
    return cases


# The MI output grammar, as a front end reads it:
#   line      = prompt | stream | record
#   prompt    = "(wyr) "
#   stream    = ("~" | "&" | "@") cstring | "=" text of printable characters
#   record    = token? ("^" result-class | "*" "stopped" | "+" "download")
#               ("," result)*
#   result-class = "done" | "running" | "connected" | "error" | "exit"
#   result    = variable "=" value
#   value     = cstring | "{" [result ("," result)*] "}"
#             | "[" [value ("," value)* | result ("," result)*] "]"
#   cstring   = '"' (printable character other than '"' and '\'
#                    | '\' [abtnfre"\] | '\' octal octal octal)* '"'
#   variable  = letter (letter | digit | "-" | "_")*
# Every byte is printable 7-bit text.
MI_RESULT_CLASSES = ("done", "running", "connected", "error", "exit")
MI_ASYNC = {"*": ("stopped",), "+": ("download",)}
MI_VARIABLE = re.compile(r"[A-Za-z_][A-Za-z0-9_-]*")
MI_CSTRING = re.compile(r'"(?:[ !#-\[\]-~]|\\[abtnfre"\\]|\\[0-7]{3})*"')


class MiSyntax(Exception):
    pass


def _mi_value(line, pos):
    if pos < len(line) and line[pos] == '"':
        m = MI_CSTRING.match(line, pos)
        if not m:
            raise MiSyntax("bad C string at column %d" % pos)
        return m.end()
    if pos < len(line) and line[pos] in "{[":
        close = "}" if line[pos] == "{" else "]"
        pos += 1
        if pos < len(line) and line[pos] == close:
            return pos + 1
        # A list holds values or results throughout; a tuple results.
        named = line[pos] not in '"{[' or close == "}"
        while True:
            pos = _mi_result(line, pos) if named else _mi_value(line, pos)
            if pos < len(line) and line[pos] == ",":
                pos += 1
                continue
            if pos < len(line) and line[pos] == close:
                return pos + 1
            raise MiSyntax("expected ',' or %r at column %d" % (close, pos))
    raise MiSyntax("expected a value at column %d" % pos)


def _mi_result(line, pos):
    m = MI_VARIABLE.match(line, pos)
    if not m or m.end() >= len(line) or line[m.end()] != "=":
        raise MiSyntax("expected variable= at column %d" % pos)
    return _mi_value(line, m.end() + 1)


def mi_record_problem(line):
    """None when LINE (without its newline) is one MI output line, else
    what is wrong with it."""
    if any(not (" " <= c <= "~") for c in line):
        return "a byte that is not printable 7-bit text"
    if line == "(wyr) ":
        return None
    try:
        if line[:1] in "~&@":
            m = MI_CSTRING.match(line, 1)
            if not m or m.end() != len(line):
                raise MiSyntax("a stream record is one C string")
            return None
        if line[:1] == "=":
            return None
        pos = len(line) - len(line.lstrip("0123456789"))
        kind = line[pos:pos + 1]
        classes = MI_RESULT_CLASSES if kind == "^" else MI_ASYNC.get(kind)
        if not classes:
            raise MiSyntax("not a record, a stream or the prompt")
        m = MI_VARIABLE.match(line, pos + 1)
        if not m or m.group() not in classes:
            raise MiSyntax("unknown record class")
        pos = m.end()
        while pos < len(line):
            if line[pos] != ",":
                raise MiSyntax("expected ',' at column %d" % pos)
            # Progress records carry one unnamed tuple.
            if kind == "+" and line[pos + 1:pos + 2] == "{":
                pos = _mi_value(line, pos + 1)
            else:
                pos = _mi_result(line, pos + 1)
        return None
    except MiSyntax as e:
        return str(e)


def mi_lines_match(want, got):
    """Whether GOT equals WANT line by line, a "…" in WANT standing for any
    text."""
    want_lines, got_lines = want.split("\n"), got.split("\n")
    if len(want_lines) != len(got_lines):
        return False
    for w, g in zip(want_lines, got_lines):
        pattern = ".*".join(re.escape(part) for part in w.split("\u2026"))
        if not re.fullmatch(pattern, g, re.S):
            return False
    return True


def mi_session_problems(text):
    """The lines of an MI session's output that do not parse."""
    problems = []
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    else:
        problems.append("the output does not end with a newline")
    for number, line in enumerate(lines, 1):
        problem = mi_record_problem(line)
        if problem:
            problems.append("line %d %r: %s" % (number, line, problem))
    return problems


def show(text):
    return [repr(l)[1:-1] + "\n" for l in text.splitlines(keepends=True)]


def run(case, wyr, subst):
    with tempfile.TemporaryDirectory(prefix="wyr-e2e-") as top:
        work = os.path.realpath(os.path.join(top, "work"))
        home = os.path.realpath(os.path.join(top, "home"))
        os.mkdir(work)
        os.mkdir(home)
        names = dict(subst, WORK=work, HOME=home)

        def fill(text):
            for k, v in names.items():
                text = text.replace("@" + k + "@", v)
            return text

        for name, text, executable in case.files:
            path = os.path.join(work, fill(name))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(fill(text))
            if executable:
                os.chmod(path, 0o755)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "LANG": "C"}
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if k in os.environ:
                env[k] = os.environ[k]
        for k, v in case.env.items():
            env[k] = fill(v)
        # The program is invoked by its bare name, as a user would.
        argv = ["wyr"] + [fill(a) for a in case.args]
        stdin = fill(case.stdin).encode() if case.stdin is not None else None
        try:
            proc = subprocess.run(argv, executable=wyr, cwd=work, env=env, input=stdin,
                                  stdin=None if stdin is not None else subprocess.DEVNULL,
                                  capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return [f"timed out after {TIMEOUT} s"]
        problems = []
        for stream in ("stdout", "stderr"):
            if stream in case.ignore:
                continue
            want = fill(getattr(case, stream))
            got = getattr(proc, stream).decode("utf-8", "replace")
            for mask in case.masks:
                got = mask.sub("\u2026", got)
            if stream == "stdout" and case.mi:
                problems.extend("not MI output: " + p for p in mi_session_problems(got))
                if mi_lines_match(want, got):
                    continue
            if want != got:
                diff = difflib.unified_diff(show(want), show(got), "expected " + stream,
                                            "actual " + stream)
                problems.append("".join(diff))
        if proc.returncode != case.status:
            problems.append(f"exit status {proc.returncode}, expected {case.status}")
        return problems


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: run_cases.py WYR FIXTURE-DIR CASE-FILE...")
    wyr, fixtures = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    subst = {"FIXTURES": fixtures, "SOURCE": os.path.dirname(os.path.realpath(__file__))}
    failed = 0
    total = 0
    for path in sys.argv[3:]:
        for case in parse(path):
            total += 1
            problems = run(case, wyr, subst)
            if problems:
                failed += 1
                print(f"FAIL {os.path.basename(path)}:{case.line}: {case.title}")
                for p in problems:
                    print(p.rstrip("\n"))
                print()
    print(f"{total - failed} of {total} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
