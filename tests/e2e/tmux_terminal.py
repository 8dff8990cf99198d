#!/usr/bin/env python3
"""Runs wyr at a real terminal inside tmux, which is the oracle of what the
terminal shows: after each step the pane's text (capture-pane) and its
cursor are compared with what the case expects.  Beside the line editor's
keys and drawing, control-C must stop a runaway loop or a question within a
second, and control-D on an empty line must end wyr with status 0.

Each case names the terminal type, the locale, the window size and the
steps; it runs in the default (event-driven) mode and with --noasync unless
it names one mode.  Every case has a tmux server of its own (a private
socket), HOME is a temporary directory, wyr starts in a working directory
beside it that holds the case's files, INPUTRC names the file "inputrc"
there (empty unless the case gives its text), the terminal's flow control
is off, and in the pane the script runs itself with --child to learn wyr's
exit status.

Usage: tmux_terminal.py WYR.  Exits 77 (skipped) when tmux is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

DEADLINE = 30.0
# How soon control-C must stop a running command.
INTERRUPT_LIMIT = 1.0
BOTH_MODES = ("default", "--noasync")


def run_child(status_file, command):
    """In the pane: runs COMMAND and writes its exit status to STATUS_FILE.
    Only the debugger may act on control-C; it gets the default action back."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    proc = subprocess.Popen(command,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    with open(status_file + ".pid", "w") as f:
        f.write(f"{proc.pid}\n")
    status = proc.wait()
    with open(status_file + ".new", "w") as f:
        f.write(f"{status}\n")
    os.rename(status_file + ".new", status_file)
    return 0


def end_leftover(pid_file, grace=2.0):
    """Makes sure the debugger of a case has ended once its pane is gone.
    The hang-up normally ends it; a build with the leak checker can stay
    behind, spinning in the checker's exit scan after the terminal went
    away, so whatever is left after GRACE seconds is killed, with the
    checker's own helper process in the same process group."""
    try:
        with open(pid_file) as f:
            pid = int(f.read())
    except (OSError, ValueError):
        return
    def alive():
        # A process that ended but is not reaped yet counts as ended.
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    end = time.monotonic() + grace
    while alive():
        if time.monotonic() > end:
            break
        time.sleep(0.05)
    else:
        return
    try:
        os.killpg(os.getpgid(pid), signal.SIGKILL)
    except ProcessLookupError:
        pass


# Steps.  keys(...) sends tmux key names, text(...) sends its characters as
# they are; the checks wait until the pane shows what they expect.
def keys(*names):
    return ("keys", list(names))


def text(chars):
    return ("keys", ["-l", chars])


def hex_bytes(*values):
    return ("keys", ["-H"] + [f"{v:02x}" for v in values])


def row(number, expected):
    """Row NUMBER of the pane (from the top; negative from the last row
    with text) reads EXPECTED, trailing blanks aside."""
    return ("row", number, expected)


def rows_blank(*numbers):
    return ("blank", numbers)


def cursor(x, y):
    return ("cursor", x, y)


def shows(expected):
    """Some row reads EXPECTED, trailing blanks aside."""
    return ("shows", expected)


def never_shows(fragment):
    """Once the other checks of the step hold, no row holds FRAGMENT."""
    return ("never", fragment)


def styled_row(number, expected):
    """Row NUMBER with its attributes as escape sequences (capture-pane -e)."""
    return ("styled", number, expected)


def ends(status):
    return ("ends", status)


def quit_to_prompt(limit=DEADLINE):
    """Within LIMIT seconds: "Quit" ends the text above the last row, which
    is a fresh prompt."""
    return ("quit", limit)


def line(chars):
    """Types CHARS and RET."""
    return ("keys", ["-l", "--", chars + "\r"])


def signal_keys_off():
    """The terminal's signal characters are off (quoted-insert waits)."""
    return ("signals_off",)


def write_file(name, contents):
    """Replaces file NAME of the working directory with CONTENTS."""
    return ("write", name, contents)


def resize(width):
    """The window becomes WIDTH columns wide."""
    return ("resize", width)


def file_holds(name, contents, mode=None):
    """File NAME of the working directory holds exactly CONTENTS (and has
    permission bits MODE when given)."""
    return ("file", name, contents, mode)


class Case:
    def __init__(self, name, steps, term="xterm", lang="C", width=80, height=24,
                 modes=BOTH_MODES, files=None, inputrc="", env=None, args=()):
        self.name = name
        # Arguments of wyr after -q -nx and the mode.
        self.args = list(args)
        self.steps = steps
        self.term = term
        self.lang = lang
        self.width = width
        self.height = height
        self.modes = modes
        # {name: contents} of the working directory; a name ending in "/"
        # is a directory.
        self.files = files or {}
        self.inputrc = inputrc
        self.env = env or {}


UNDEFINED_XABC = 'Undefined command: "xabc".  Try "help".'
X200 = "x" * 200
BOLD_PROMPT = "set prompt \\001\\033[1m\\002(wyr) \\001\\033[0m\\002"


def editing_cases(term):
    """The cases every terminal type runs."""
    return [
        Case(f"{term}: C-a then x inserts before the text",
             [row(0, "(wyr)"), text("abc"), keys("C-a"), text("x"), cursor(7, 0),
              keys("Enter"), row(1, UNDEFINED_XABC), row(2, "(wyr)")], term=term),
        Case(f"{term}: C-a C-d deletes the first character",
             [row(0, "(wyr)"), text("abc"), keys("C-a", "C-d"), row(0, "(wyr) bc"),
              keys("Enter"), row(1, 'Undefined command: "bc".  Try "help".')], term=term),
        Case(f"{term}: C-d on an empty line ends wyr",
             [row(0, "(wyr)"), keys("C-d"), ends(0)], term=term),
        Case(f"{term}: M-1 M-2 x inserts twelve x",
             [row(0, "(wyr)"), keys("M-1", "M-2"), row(0, "(arg: 12)"), text("x"),
              row(0, "(wyr) " + "x" * 12), cursor(18, 0)], term=term),
        Case(f"{term}: a keyboard macro replays its keys",
             [row(0, "(wyr)"), keys("C-x", "("), text("abc"), keys("C-x", ")", "C-x", "e"),
              row(0, "(wyr) abcabc"), keys("M-3", "C-x", "e"), row(0, "(wyr) " + "abc" * 5)],
             term=term),
        Case(f"{term}: M-2 M-c capitalizes and C-_ takes it back",
             [row(0, "(wyr)"), text("hELLO wORLD"), keys("C-a", "M-2", "M-c"),
              row(0, "(wyr) Hello World"), keys("C-_"), row(0, "(wyr) hELLO wORLD")],
             term=term),
        Case(f"{term}: ten characters typed in a row go with one C-_",
             [row(0, "(wyr)"), text("0123456789"), row(0, "(wyr) 0123456789"), keys("C-_"),
              row(0, "(wyr)"), cursor(6, 0)], term=term),
        Case(f"{term}: C-p recalls, C-o runs and brings up the next entry",
             [row(0, "(wyr)"), text("echo one\\n"), keys("Enter"), row(1, "one"),
              row(2, "(wyr)"), text("echo two\\n"), keys("Enter"), row(3, "two"),
              row(4, "(wyr)"), keys("C-p", "C-p"), row(4, "(wyr) echo one\\n"), keys("C-o"),
              row(5, "one"), row(6, "(wyr) echo two\\n"), keys("C-a", "M-f"), text(" X"),
              keys("Enter"), row(7, "X two"), row(8, "(wyr)"), keys("C-p", "C-p", "C-p"),
              row(8, "(wyr) echo two\\n")],
             term=term),
    ]


COMPLETION_FILES = {"abc": "", "sub/": "", "print": "", "printf": ""}
MANY_FILES = {f"f{n:03d}": "" for n in range(150)}
INIT_FILE = ('Control-a: end-of-line\n"\\C-xq": "quit\\n"\nset bell-style visible\n'
             '"\\C-x\\C-r": re-read-init-file\n"\\C-y: yank\n')


def kill_and_complete_cases(term):
    """The kill ring, argument yanks, completion and the init file, which
    every terminal type runs."""
    return [
        Case(f"{term}: two word kills join and C-y yanks them",
             [row(0, "(wyr)"), text("aa bb cc"), keys("C-a", "M-d", "M-d"), row(0, "(wyr)  cc"),
              keys("C-e", "C-y"), row(0, "(wyr)  ccaa bb"), cursor(14, 0)], term=term),
        Case(f"{term}: M-y goes round the kill ring",
             [row(0, "(wyr)"), text("x1"), keys("C-a", "C-k"), text("x2"), keys("C-a", "C-k"),
              row(0, "(wyr)"), keys("C-y"), row(0, "(wyr) x2"), keys("M-y"), row(0, "(wyr) x1"),
              keys("M-y"), row(0, "(wyr) x2"), keys("C-b", "M-y"), text("!"),
              row(0, "(wyr) x!2")], term=term),
        Case(f"{term}: M-. and M-C-y yank words of earlier lines",
             # echo ends no line, so each prompt follows the output on its row.
             [row(0, "(wyr)"), line("echo a b"), line("echo c d"), row(2, "c d(wyr)"),
              keys("M-."), row(2, "c d(wyr) d"), keys("M-."), row(2, "c d(wyr) b"),
              cursor(10, 2)], term=term),
        Case(f"{term}: M-1 M-C-y on an empty line yanks word 1 of the line before",
             # The numeric argument redraws the line, which must begin a row.
             [row(0, "(wyr)"), line("echo a b\\n"), line("echo c d\\n"), row(4, "(wyr)"),
              keys("M-1", "M-C-y"), row(4, "(wyr) c"), cursor(7, 4)], term=term),
        Case(f"{term}: TAB completes file names",
             [row(0, "(wyr)"), text("file ab"), keys("Tab"), row(0, "(wyr) file abc"),
              cursor(15, 0), keys("C-a", "C-k"), text("file su"), keys("Tab"),
              row(0, "(wyr) file sub/"), cursor(15, 0), keys("C-a", "C-k"), text("file print"),
              keys("Tab"), row(0, "(wyr) file print"), cursor(16, 0), keys("Tab"),
              row(1, "print   printf"), row(2, "(wyr) file print"), cursor(16, 2)],
             term=term, files=COMPLETION_FILES),
        Case(f"{term}: 150 matches ask before they are listed",
             [row(0, "(wyr)"), text("file f"), keys("Tab", "Tab"),
              row(1, "Display all 150 possibilities? (y or n)"), text("n"),
              row(2, "(wyr) file f"), cursor(12, 2), never_shows("f149")],
             term=term, files=MANY_FILES),
        Case(f"{term}: the init file binds keys, and re-reading it binds more",
             [shows("tessel: inputrc: line 5: no closing `\"' in key binding"),
              row(-1, "(wyr)"), text("abc"), keys("C-a"), text("d"), row(-1, "(wyr) abcd"),
              write_file("inputrc", INIT_FILE + '"\\C-xa": "A"\n'), keys("C-x", "C-r"),
              keys("C-x", "a"), row(-1, "(wyr) abcdA"), keys("C-u", "C-x", "q"),
              ends(0)],
             term=term, inputrc=INIT_FILE),
    ]


SEARCH_HISTORY = [line("echo pr 1\\n"), line("echo x\\n")]


def search_cases(term):
    """The history searches every terminal type runs."""
    return [
        Case(f"{term}: M-p reads a string and fetches the newest line holding it",
             [row(0, "(wyr)"), line("echo ab 1\\n"), line("echo zz\\n"), row(4, "(wyr)"),
              keys("M-p"), row(4, "(wyr) :"), text("ab"), row(4, "(wyr) :ab"), keys("Enter"),
              row(4, "(wyr) echo ab 1\\n"), cursor(6, 4), keys("C-e", "C-u"), keys("M-p"),
              text("^ab"), keys("Enter"), row(4, "(wyr)"), keys("C-e"), text("x"),
              row(4, "(wyr) x")], term=term),
        Case(f"{term}: the prefix search shows equal lines once",
             [row(0, "(wyr)"), line("ab 1"), line("ab 1"), line("xab"), row(-1, "(wyr)"),
              text("ab"), keys("C-x", "p"), row(-1, "(wyr) ab 1"), cursor(8, 6),
              keys("C-x", "p"), row(-1, "(wyr) ab 1"), cursor(8, 6), keys("C-u", "C-x", "p"),
              row(-1, "(wyr) xab")],
             term=term, inputrc='"\\C-xp": history-search-backward\n'),
    ]


def vi_case(name, typed, moves, shown, column, term="xterm"):
    """In vi mode (M-C-j): types TYPED, then ESC and the keys MOVES; the
    line then reads SHOWN with the cursor at COLUMN."""
    return Case(f"{term}: vi: {name}",
                [row(0, "(wyr)"), keys("M-C-j"), text(typed), keys("Escape"), text(moves),
                 row(0, "(wyr) " + shown), cursor(6 + column, 0)], term=term)


def vi_cases(term):
    """Vi mode's commands every terminal type runs."""
    return [
        Case(f"{term}: vi: dw deletes the first word",
             [row(0, "(wyr)"), keys("M-C-j"), text("abc xdef"), keys("Escape"), text("0dw"),
              row(0, "(wyr) xdef"), keys("Enter"),
              row(1, 'Undefined command: "xdef".  Try "help".')], term=term),
        vi_case("cw changes only the word", "abc def", "0cwxyz", "xyz def", 3, term),
        Case(f"{term}: vi: cw and ESC leave the cursor on the last character typed",
             [row(0, "(wyr)"), keys("M-C-j"), text("abc def"), keys("Escape"), text("0cwxyz"),
              keys("Escape"), row(0, "(wyr) xyz def"), cursor(8, 0)], term=term),
        vi_case(". repeats 3x", "abcdefg", "03x.", "g", 0, term),
        vi_case("dd empties the line", "abc def", "dd", "", 0, term),
        vi_case("3x on two characters", "ab", "03x", "", 0, term),
        vi_case("% moves to the matching bracket", "(a[b]c)", "0%", "(a[b]c)", 6, term),
        vi_case("% without brackets stays", "abc", "0l%", "abc", 1, term),
        vi_case("a mark is gone back to", "abc def", "0llmaw`a", "abc def", 2, term),
        vi_case("a count past a million after d", "abc def", "0d1000001w", "abc def", 0, term),
        vi_case("r replaces and ~ changes case", "abc", "0rx~", "Xbc", 1, term),
        vi_case("f and ; search for a character", "a-b-c-d", "0f-;x", "a-bc-d", 3, term),
        vi_case("yw then P puts the word back", "ab cd", "0ywP", "ab ab cd", 2, term),
        vi_case("R overwrites and DEL takes it back", "abcd", "0Rxy\x7f", "xbcd", 1, term),
        vi_case("D deletes to the end", "abc def", "0wD", "abc", 3, term),
        vi_case("A appends at the end", "abc", "0Ax", "abcx", 4, term),
        vi_case("u undoes the last change", "abc def", "0dwu", "abc def", 4, term),
    ]


CASES = editing_cases("xterm") + editing_cases("dumb") + \
    vi_cases("xterm") + vi_cases("dumb") + \
    kill_and_complete_cases("xterm") + kill_and_complete_cases("dumb") + \
    search_cases("xterm") + search_cases("dumb") + [
    # Commands run by the machine interface's interpreter-exec ask no
    # questions at a terminal: the MI answers them.
    Case("mi: interpreter-exec deletes the breakpoints without asking",
         [row(0, "(wyr)"), line("break *0x1000"), shows("^done"), line("break *0x1004"),
          line("-break-list"), shows('nr_rows="2"'),
          line('-interpreter-exec console "delete"'), never_shows("Delete all breakpoints"),
          line("-break-list"), shows('nr_rows="0"')],
         args=["--interpreter=mi"], width=200),
    Case("C-r finds a line as its string is typed and RET runs it",
         [row(0, "(wyr)")] + SEARCH_HISTORY + [row(4, "(wyr)"), keys("C-r"), text("pr"),
          row(4, "(reverse-i-search)`pr': echo pr 1\\n"), cursor(29, 4), keys("Enter"),
          row(5, "pr 1"), row(6, "(wyr)")]),
    Case("C-g gives back the line a search began from",
         [row(0, "(wyr)")] + SEARCH_HISTORY + [row(4, "(wyr)"), text("abc"), keys("C-b"),
          keys("C-r"), text("pr"), row(4, "(reverse-i-search)`pr': echo pr 1\\n"),
          keys("C-g"), row(4, "(wyr) abc"), cursor(8, 4)]),
    Case("C-r C-r with no string searches for the last one",
         [row(0, "(wyr)")] + SEARCH_HISTORY + [row(4, "(wyr)"), keys("C-r"), text("pr"),
          keys("Enter"), row(5, "pr 1"), row(6, "(wyr)"), keys("C-r", "C-r"),
          row(6, "(reverse-i-search)`pr': echo pr 1\\n"), keys("Escape", "[", "D"),
          text("Z"), row(6, "(wyr) echoZ pr 1\\n")]),
    Case("history expansion runs the line it expands to",
         [row(0, "(wyr)"), line("set history expansion on"), line("echo hello\\n"),
          row(2, "hello"), line("!!"), row(3, "(wyr) !!"), row(4, "echo hello\\n"),
          row(5, "hello"), line("!zzz"), row(7, "!zzz: event not found"), row(8, "(wyr)"),
          # Shown and remembered once, not run.
          line("echo !!:p"), row(9, "echo echo hello\\n"), row(10, "(wyr)"), keys("C-p"),
          row(10, "(wyr) echo echo hello\\n"), keys("C-p"), row(10, "(wyr) echo hello\\n")]),
    Case("C-s after M-< searches forwards",
         [row(0, "(wyr)"), line("echo p1\\n"), line("echo x\\n"), line("echo p2\\n"),
          row(6, "(wyr)"), keys("M-<", "C-s"), text("p"),
          row(6, "(i-search)`p': echo p2\\n")]),
    Case("the history file holds the lines of the session",
         [row(0, "(wyr)"), line("echo one"), line("set history save on"), line("quit"),
          ends(0), file_holds("hist", "echo one\nset history save on\nquit\n", 0o600)],
         env={"WYRHISTFILE": "hist"}),
    Case("a line redrawn after the window narrows",
         [row(0, "(wyr)"), text("z" * 60), row(0, "(wyr) " + "z" * 60), resize(40),
          row(-2, "(wyr) " + "z" * 34), row(-1, "z" * 26), text("yy"), row(-1, "z" * 26 + "yy"),
          ]),
    Case("a long line wraps over three rows",
         [row(0, "(wyr)"), text(X200),
          row(0, "(wyr) " + "x" * 74), row(1, "x" * 80), row(2, "x" * 46), cursor(46, 2),
          keys("C-a"), cursor(6, 0),
          keys("C-e", *["BSpace"] * 140), row(0, "(wyr) " + "x" * 60), rows_blank(1, 2),
          cursor(66, 0)]),
    Case("a long line wraps at 40 columns",
         [row(0, "(wyr)"), text("y" * 100), row(0, "(wyr) " + "y" * 34), row(1, "y" * 40),
          row(2, "y" * 26), cursor(26, 2), keys("C-a"), text("z"),
          row(0, "(wyr) z" + "y" * 33), row(2, "y" * 27), cursor(7, 0)], width=40),
    Case("a line that fills the row exactly",
         [row(0, "(wyr)"), text("w" * 74), cursor(0, 1), keys("Enter"),
          row(1, 'Undefined command: "' + "w" * 60), row(3, "(wyr)")]),
    Case("a prompt with invisible escapes",
         [row(0, "(wyr)"), text(BOLD_PROMPT), keys("Enter"),
          styled_row(1, "\x1b[1m(wyr)"), cursor(6, 1), text("y" * 100),
          row(1, "(wyr) " + "y" * 74), row(2, "y" * 26), cursor(26, 2),
          keys("C-a"), cursor(6, 1), text("z"), styled_row(1, "\x1b[1m(wyr) \x1b[0m"),
          row(1, "(wyr) z" + "y" * 73), row(2, "y" * 27)]),
    Case("a prompt with invisible escapes at 40 columns",
         [row(0, "(wyr)"), text(BOLD_PROMPT), keys("Enter"), cursor(6, 2), text("y" * 50),
          row(2, "(wyr) " + "y" * 34), row(3, "y" * 16), cursor(16, 3)], width=40),
    Case("a dumb terminal scrolls the line sideways",
         [row(0, "(wyr)"), text(X200), row(0, "<" + "x" * 75), cursor(76, 0),
          rows_blank(1), keys("C-a"), row(0, "(wyr) " + "x" * 72 + ">"), cursor(6, 0)],
         term="dumb"),
    Case("C-q C-c puts ^C in the line",
         [row(0, "(wyr)"), text("ab"), keys("C-q"), signal_keys_off(), keys("C-c"),
          row(0, "(wyr) ab^C"),
          cursor(10, 0), never_shows("Quit")]),
    Case("C-q and a byte of the upper half shows it in octal",
         [row(0, "(wyr)"), keys("C-q"), hex_bytes(0xe9), row(0, "(wyr) \\351"),
          cursor(10, 0), text("a"), row(0, "(wyr) \\351a")]),
    Case("TAB and control characters",
         [row(0, "(wyr)"), text("a"), keys("M-Tab"), text("b"), row(0, "(wyr) a b"),
          cursor(9, 0), keys("C-v", "C-a"), row(0, "(wyr) a b^A"), cursor(11, 0),
          keys("C-a", "C-v", "Tab"), row(0, "(wyr)   a       b^A"), cursor(8, 0)]),
    Case("UTF-8: one character for C-b, C-f and DEL",
         [row(0, "(wyr)"), text("aéb"), keys("C-b", "C-b", "BSpace"), row(0, "(wyr) éb"),
          cursor(6, 0), keys("C-f", "C-d"), row(0, "(wyr) é"), keys("BSpace"),
          row(0, "(wyr)"), cursor(6, 0)], lang="C.UTF-8"),
    Case("control-C at the prompt quits to a fresh prompt",
         [row(0, "(wyr)"), text("abc"), keys("C-c"), quit_to_prompt(), keys("C-_"), text("d"),
          row(-1, "(wyr) d"), keys("C-a"), text("e"), keys("C-e"), text("f"),
          row(-1, "(wyr) edf"), cursor(9, 1)]),
    Case("control-C stops a running loop within a second",
         # No page prompt may stop the dots before the interrupt does.
         [row(0, "(wyr)"), line("set height 0"), row(1, "(wyr)"), line("while 1"),
          line("echo ."), line("end"), shows("....."), keys("C-c"),
          quit_to_prompt(INTERRUPT_LIMIT)]),
    Case("control-C answers a question within a second",
         [row(0, "(wyr)"), line("define echo"), ("question",), keys("C-c"),
          quit_to_prompt(INTERRUPT_LIMIT)]),
]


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
    passed = failed = 0
    # WYR_TMUX_CASE=TEXT runs only the cases whose name holds TEXT.
    only = os.environ.get("WYR_TMUX_CASE", "")
    for case in [c for c in CASES if only in c.name]:
        for mode in case.modes:
            title = f"{case.name} [{mode}]"
            try:
                run_case(tmux, wyr, case, mode)
                passed += 1
            except AssertionError as failure:
                print(f"FAIL {title}: {failure}")
                failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


def run_case(tmux, wyr, case, mode):
    with tempfile.TemporaryDirectory(prefix="wyr-tmux-") as top:
        home = os.path.join(top, "home")
        os.mkdir(home)
        work = os.path.join(top, "work")
        os.mkdir(work)
        for name, contents in case.files.items():
            if name.endswith("/"):
                os.mkdir(os.path.join(work, name))
            else:
                with open(os.path.join(work, name), "w") as f:
                    f.write(contents)
        with open(os.path.join(work, "inputrc"), "w") as f:
            f.write(case.inputrc)
        config = os.path.join(top, "tmux.conf")
        with open(config, "w") as f:
            f.write("")
        status_file = os.path.join(top, "status")
        socket = os.path.join(top, "socket")
        base = [tmux, "-u", "-S", socket, "-f", config]

        def tmux_run(*args, check=True):
            return subprocess.run(base + list(args), check=check, capture_output=True,
                                  encoding="utf-8", errors="replace")

        def screen(styled=False):
            args = ["capture-pane", "-p", "-t", "wyr"] + (["-e"] if styled else [])
            return tmux_run(*args, check=False).stdout.split("\n")[:case.height]

        def cursor_at():
            out = tmux_run("display", "-p", "-t", "wyr", "#{cursor_x},#{cursor_y}",
                           check=False).stdout.strip()
            x, _, y = out.partition(",")
            return (int(x), int(y)) if x.isdigit() and y.isdigit() else None

        def holds(check):
            kind = check[0]
            lines = screen()
            if kind in ("row", "styled"):
                number = check[1]
                if number < 0:
                    filled = [i for i, line in enumerate(lines) if line.strip()]
                    if not filled:
                        return False
                    number = filled[number]
                if kind == "styled":
                    styled = screen(styled=True)
                    return number < len(styled) and styled[number].startswith(check[2])
                line = lines[number].rstrip() if number < len(lines) else ""
                return line == check[2].rstrip()
            if kind == "blank":
                return all(n >= len(lines) or not lines[n].strip() for n in check[1])
            if kind == "cursor":
                return cursor_at() == (check[1], check[2])
            if kind == "shows":
                return any(line.rstrip() == check[1] or check[1] in line for line in lines)
            if kind == "quit":
                # "Quit" may be broken across two rows by the output before it.
                filled = [line.rstrip() for line in lines if line.strip()]
                return len(filled) >= 2 and filled[-1] == "(wyr)" and \
                    "".join(filled[:-1]).endswith("Quit")
            if kind == "question":
                filled = [line.rstrip() for line in lines if line.strip()]
                return bool(filled) and filled[-1].endswith("(y or n)")
            if kind == "signals_off":
                tty = tmux_run("display", "-p", "-t", "wyr", "#{pane_tty}").stdout.strip()
                fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
                try:
                    return not termios.tcgetattr(fd)[3] & termios.ISIG
                finally:
                    os.close(fd)
            if kind == "file":
                path = os.path.join(work, check[1])
                if not os.path.exists(path):
                    return False
                with open(path) as f:
                    if f.read() != check[2]:
                        return False
                return check[3] is None or (os.stat(path).st_mode & 0o777) == check[3]
            if kind == "ends":
                if not os.path.exists(status_file):
                    return False
                with open(status_file) as f:
                    return f.read().strip() == str(check[1])
            return True

        def describe():
            return "\n".join(screen()).rstrip() + f"\n(cursor {cursor_at()})"

        env = dict(os.environ, HOME=home, LANG=case.lang, TERM=case.term)
        env.pop("LC_ALL", None)
        env.pop("LC_CTYPE", None)
        # tmux may give the pane a locale of its own; flow control off lets
        # C-s reach wyr.
        # The pane's debugger ends by the hang-up of its terminal; the leak
        # checker cannot finish its scan then, so it is off for these runs.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
        command = ["sh", "-c", 'stty -ixon && exec "$@"', "sh",
                   "env", "-u", "LC_ALL", "-u", "LC_CTYPE", f"TERM={case.term}",
                   f"ASAN_OPTIONS={asan}",
                   f"LANG={case.lang}", f"HOME={home}",
                   "INPUTRC=inputrc"] + [f"{k}={v}" for k, v in case.env.items()] + \
                  [wyr, "-q", "-nx"]
        if mode != "default":
            command.append(mode)
        command += case.args
        subprocess.run(base + ["new-session", "-d", "-s", "wyr", "-c", work,
                               "-x", str(case.width),
                               "-y", str(case.height), sys.executable,
                               os.path.realpath(__file__), "--child", status_file] + command,
                       check=True, env=env)
        try:
            for step in case.steps:
                if step[0] == "keys":
                    tmux_run("send-keys", "-t", "wyr", *step[1])
                    continue
                if step[0] == "write":
                    with open(os.path.join(work, step[1]), "w") as f:
                        f.write(step[2])
                    continue
                if step[0] == "resize":
                    tmux_run("resize-window", "-t", "wyr", "-x", str(step[1]))
                    continue
                end = time.monotonic() + (step[1] if step[0] == "quit" else DEADLINE)
                while not holds(step):
                    if time.monotonic() > end:
                        raise AssertionError(f"{step} does not hold:\n{describe()}")
                    time.sleep(0.05)
                if step[0] == "never":
                    continue
            for step in case.steps:
                if step[0] == "never" and any(step[1] in line for line in screen()):
                    raise AssertionError(f"{step[1]!r} is shown:\n{describe()}")
        finally:
            tmux_run("kill-server", check=False)
            end_leftover(status_file + ".pid")


if __name__ == "__main__":
    sys.exit(main())
