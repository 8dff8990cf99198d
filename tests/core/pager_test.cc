// The pager: wrap points moving held text to an indented line, line
// counting by width, the page prompt and its answers, streams and settings
// that are never paged; the yes/no question; and the print family's own
// rules (runs of spaces, symbol names, tabular columns).

#include "core/pager.h"

#include "capture_fixture.h"
#include "core/annotate.h"
#include "core/startup_settings.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "support/demangle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

// Tests join this to the expected output, since the prompt is written to the same captured stream
// as the paged text.
const char continue_prompt[] = "---Type <return> to continue, or q <return> to quit---";

// A FILE that reads TEXT.
FILE *input_of(const std::string &text)
{
  // The caller owns the file. A temporary file disappears when it is closed, so fclose is all the
  // cleanup there is.
  FILE *file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  // Back to the start, so that the first read finds the text just written and not the end of the
  // file.
  std::rewind(file);
  return file;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count_of(const std::string &text, const std::string &piece)
{
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    count++;
  return count;
}

// Captured streams plus the pager's own state, restored after each test.
// Answers to the page prompt come from `answers_file`.
class pager_fixture : public capture_fixture {
protected:
  // Paging depends on global settings, so they are saved one by one before set_screen changes
  // them. The base SetUp comes first because it provides the captured streams.
  void SetUp() override
  {
    capture_fixture::SetUp();
    // The page prompt reads its answer through the top level.
    install_top_level();
    saved_height = screen_height;
    saved_width = chars_per_line;
    saved_paging = paging_on;
    saved_annotation = annotation_level;
    saved_instream = instream;
    saved_event_loop = event_loop_enabled;
    // With unlimited height no prompt appears unless a test sets a page size itself.
    set_screen(-1, 80);
    // An empty file is at its end at once, which the page prompt takes as "continue", so a test
    // that expects no prompt cannot hang on the terminal.
    instream = answers_file = input_of("");
  }

  void TearDown() override
  {
    // Releases text held since the last wrap point while the captured streams still exist and the
    // test's width is still in force.
    mark_wrap_point(nullptr);
    paging_on = saved_paging;
    annotation_level = saved_annotation;
    event_loop_enabled = saved_event_loop;
    instream = saved_instream;
    // Closed only after instream has been put back, so that instream does not point to a closed
    // file.
    std::fclose(answers_file);
    set_screen(saved_height, saved_width);
    capture_fixture::TearDown();
  }

  // Replaces the answers given earlier. Both pointers change together, because the file they
  // shared has just been closed.
  void answer_prompts_with(const std::string &text)
  {
    std::fclose(answers_file);
    instream = answers_file = input_of(text);
  }

  FILE *answers_file = nullptr;

private:
  int saved_height = 0;
  int saved_width = 0;
  int saved_paging = 0;
  int saved_annotation = 0;
  FILE *saved_instream = nullptr;
  int saved_event_loop = 0;
};

class PagerTest : public pager_fixture {};

// One step of output: write TEXT paged, mark a wrap point with TEXT as the
// indent, or change the width with or without its notifier.
struct step {
  // set_width also runs on_width_set, as a proper change of the setting needs; poke_width changes
  // the variable alone, so that the pager meets a width it was not told about.
  enum kind { write, mark, set_width, poke_width } what;
  // Used by write and mark only; a null text is a valid indent for mark. The width below counts
  // only for the two width steps.
  const char *text = nullptr;
  int width = 0;
};

TEST_F(PagerTest, WrapPointsAndLineCounting)
{
  // Steps keep bare pointers into these strings, so the strings have to outlive the table.
  static const std::string long_x(300, 'x');
  static const std::string long_y(100, 'y');
  struct wrap_case {
    const char *name;
    int width;
    std::vector<step> steps;
    std::string expected;
    // The expected column_position after the last step, and below it the expected lines_on_screen.
    // They show whether a break was counted even where the text itself is unchanged.
    int column;
    int lines;
  };
  // In the first case "abcdef" fills 6 columns and "ghij" reaches the width of 10, so the held
  // part moves behind the two-space indent: column 2 + 4 = 6, one line. Fifteen letters at width
  // 10 count one line at the width and one at the newline. The tabs go from column 1 to 8 and from
  // 9 to 16. After the width grows to 20, the 21 letters stay on one unbroken run, counted as one
  // line with column 1.
  const std::vector<wrap_case> cases = {
      {"held text moves behind the indent",
       10,
       {{step::write, "abcdef"}, {step::mark, "  "}, {step::write, "ghij"}},
       "abcdef\n  ghij",
       6,
       1},
      {"a line longer than the width counts twice, unchanged",
       10,
       {{step::write, "abcdefghijklmno\n"}},
       "abcdefghijklmno\n",
       0,
       2},
      {"a newline writes out the held text",
       10,
       {{step::write, "abc"}, {step::mark, "    "}, {step::write, "de\nf"}},
       "abcde\nf",
       1,
       1},
      {"an empty mark writes out the held text at once",
       10,
       {{step::write, "abc"}, {step::mark, "  "}, {step::write, "de"}, {step::mark, ""}},
       "abcde",
       5,
       0},
      {"a null indent moves the text to the margin",
       10,
       {{step::write, "abcdefgh"}, {step::mark, nullptr}, {step::write, "ij"}},
       "abcdefgh\nij",
       2,
       1},
      {"tabs advance to the next multiple of eight",
       80,
       {{step::write, "a\tb\t"}},
       "a\tb\t",
       16,
       0},
      {"an unlimited width never wraps",
       -1,
       {{step::write, "abc"}, {step::mark, "  "}, {step::write, long_x.c_str()}},
       "abc" + std::string(300, 'x'),
       303,
       0},
      {"a new width keeps the held text",
       10,
       {{step::write, "abc"}, {step::mark, "  "}, {step::write, "de"}, {step::set_width, nullptr, 20},
        {step::write, "fghijklmnopqrstu"}},
       "abcdefghijklmnopqrstu",
       1,
       1},
      {"a width raised behind the pager's back cannot overflow the held text",
       10,
       {{step::write, "ab"}, {step::mark, "  "}, {step::poke_width, nullptr, 1000},
        {step::write, long_y.c_str()}},
       "ab" + std::string(100, 'y'),
       102,
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A page no test fills keeps the pager counting.
    set_screen(1000, c.width);
    clear_captured();
    for (const auto &s : c.steps) {
      switch (s.what) {
      case step::write: fputs_paged(s.text, out_stream); break;
      case step::mark: mark_wrap_point(s.text); break;
      case step::set_width:
        chars_per_line = s.width;
        // The step that poke_width leaves out.
        on_width_set();
        break;
      case step::poke_width: chars_per_line = s.width; break;
      }
    }
    EXPECT_EQ(captured_out(), c.expected);
    EXPECT_EQ(column_position, c.column);
    EXPECT_EQ(lines_on_screen, c.lines);
    // Ends this case's wrap point, so that held text cannot turn up in the output of the next
    // case.
    mark_wrap_point(nullptr);
  }
}

TEST_F(PagerTest, FullPagePromptsBeforeTheNextLine)
{
  // One row is kept for the prompt, so a height of 5 allows four lines. The page is then full, but
  // the prompt comes only when more text is written.
  set_screen(5, 80);
  answer_prompts_with("\n");
  fputs_paged("1\n2\n3\n4\n", out_stream);
  EXPECT_EQ(lines_on_screen, 4);
  EXPECT_EQ(captured_out(), "1\n2\n3\n4\n") << "the prompt waits for the next write";
  fputs_paged("5\n", out_stream);
  EXPECT_EQ(captured_out(), std::string("1\n2\n3\n4\n") + continue_prompt + "5\n");
  // The answer starts a new page, so only the line written after it is counted.
  EXPECT_EQ(lines_on_screen, 1);
  // The prompt must leave this depth as it found it; other tests check the same after a quit.
  EXPECT_EQ(quit_at_once_depth, 0);
}

TEST_F(PagerTest, LinesBrokenByTheWidthFillThePageToo)
{
  // Two lines fit on a page of height 3. The 25 characters break at 10 and at 20, so the prompt
  // stands before the 21st although no newline was written.
  set_screen(3, 10);
  answer_prompts_with("\n");
  fputs_paged(std::string(25, 'z').c_str(), out_stream);
  EXPECT_EQ(captured_out(), std::string(20, 'z') + continue_prompt + std::string(5, 'z'));
}

TEST_F(PagerTest, PromptAnswers)
{
  // A kind of 0 means that the write returned normally; RETURN_QUIT means that the answer
  // abandoned it.
  struct answer_case {
    const char *name;
    const char *answer;
    int event_loop;
    int kind;
  };
  const std::vector<answer_case> cases = {
      {"return continues", "\n", 1, 0},
      {"other text continues", "x\n", 1, 0},
      {"end of input continues", "", 1, 0},
      {"q quits under the event loop", "q\n", 1, RETURN_QUIT},
      {"blanks before q", " \t quit\n", 1, RETURN_QUIT},
      {"q quits without the event loop", "q\n", 0, RETURN_QUIT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Height 2 leaves room for one line: "a" fills the page, and the prompt comes before "b".
    set_screen(2, 80);
    answer_prompts_with(c.answer);
    event_loop_enabled = c.event_loop;
    clear_captured();
    int kind = catch_kind([] { fputs_paged("a\nb\n", out_stream); });
    EXPECT_EQ(kind, c.kind);
    // The quit has been raised by now, so no request may be left over to raise a second one later.
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(quit_at_once_depth, 0);
    // After a quit the rest of the text is dropped, so "b" appears only in the cases that
    // continue.
    EXPECT_EQ(captured_out(), std::string("a\n") + continue_prompt + (c.kind ? "" : "b\n"));
    if (c.kind) {
      EXPECT_NE(captured_err().find("Quit"), std::string::npos) << captured_err();
    }
  }
}

// At annotation level 2 the prompt is framed by three markers: before it, after it and after the
// answer. Each marker starts with a newline of its own, which is why a blank line follows "a".
TEST_F(PagerTest, PromptAnnotations)
{
  set_screen(2, 80);
  annotation_level = 2;
  answer_prompts_with("\n");
  fputs_paged("a\nb", out_stream);
  EXPECT_EQ(captured_out(), std::string("a\n\n\032\032pre-prompt-for-continue\n") + continue_prompt +
                                "\n\032\032prompt-for-continue\n\n\032\032post-prompt-for-continue\nb");
}

TEST_F(PagerTest, NeverPromptsWhenPagingDoesNotApply)
{
  struct unpaged_case {
    const char *name;
    int height;
    int width;
    int paging;
    bool to_err_stream;
  };
  // Each case removes one condition for paging: a limited height, the pagination setting, or
  // out_stream as the target.
  const std::vector<unpaged_case> cases = {
      {"unlimited height", -1, 80, 1, false},
      {"unlimited height and width", -1, -1, 1, false},
      {"pagination off", 5, 80, 0, false},
      {"err_stream is never paged", 5, 10, 1, true},
  };
  // Thirty lines are far more than a page of height 5 holds, so the cases with that height would
  // prompt if paging applied.
  std::string many_lines;
  for (int i = 0; i < 30; i++)
    many_lines += "a line longer than ten\n";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    set_screen(c.height, c.width);
    paging_on = c.paging;
    // Should a prompt appear after all, "q" makes the write quit, and the test fails on the kind
    // as well as on the text.
    answer_prompts_with("q\n");
    clear_captured();
    ui_file *stream = c.to_err_stream ? err_stream : out_stream;
    EXPECT_EQ(catch_kind([&] { fputs_paged(many_lines.c_str(), stream); }), 0);
    EXPECT_EQ(stream_to_string(stream), many_lines);
    EXPECT_EQ(captured_out().find(continue_prompt), std::string::npos);
  }
}

class QueryTest : public pager_fixture {
protected:
  void SetUp() override
  {
    pager_fixture::SetUp();
    // An override left in place would answer the questions before the input is looked at.
    query_override_fn = nullptr;
  }

  // Asks "Continue? " with answers read from TEXT.
  int ask_with_input(const std::string &text)
  {
    FILE *input = input_of(text);
    int answer = ask_from(input);
    std::fclose(input);
    return answer;
  }

  // Variadic only to obtain a va_list, which ask_yes_no_from takes; the question has no
  // conversions, so no further arguments are passed.
  static int ask_from(FILE *input, ...)
  {
    va_list args;
    va_start(args, input);
    int answer = ask_yes_no_from(input, "Continue? ", args);
    va_end(args);
    return answer;
  }
};

TEST_F(QueryTest, NonInteractiveInputAnswersYesSilently)
{
  // Commands from a file are not interactive.
  ASSERT_NE(instream, stdin);
  // The answer is yes, and the question itself is not printed either.
  EXPECT_EQ(ask_yes_no("Delete all %s? ", "breakpoints"), 1);
  EXPECT_EQ(captured_out(), "");
  EXPECT_EQ(captured_err(), "");
}

TEST_F(QueryTest, OverrideAnswersInstead)
{
  // Answers no only if the format and its argument arrive untouched. Anything else gives 1, which
  // is also the answer for input that is not interactive, so the 0 expected below proves that the
  // override was asked.
  query_override_fn = [](const char *fmt, va_list args) {
    return std::strcmp(fmt, "Delete %d? ") == 0 && va_arg(args, int) == 7 ? 0 : 1;
  };
  EXPECT_EQ(ask_yes_no("Delete %d? ", 7), 0);
}

TEST_F(QueryTest, AnswersFromTheInput)
{
  // The asked field counts how often the question is printed. Each time but the last is followed
  // by the reminder, hence asked - 1 below.
  struct answer_case {
    const char *input;
    int answer;
    int asked;
  };
  // Only the first character of a line counts, in either case, and the rest of the line is
  // skipped. A carriage return ends a line too: in "x\rn\n" the x is refused and the n answers the
  // second question. End of input means yes, at once for "" and after one refusal for "x".
  const std::vector<answer_case> cases = {
      {"y\n", 1, 1},      {"Y\n", 1, 1},       {"yes please\n", 1, 1}, {"n\n", 0, 1},
      {"N\n", 0, 1},      {"no\n", 0, 1},      {"\ny\n", 1, 2},        {"maybe\nn\n", 0, 2},
      {"x\rn\n", 0, 2}, {"", 1, 1},          {"x", 1, 2},            {"?\n\nN", 0, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
    clear_captured();
    EXPECT_EQ(ask_with_input(c.input), c.answer);
    std::string out = captured_out();
    EXPECT_EQ(count_of(out, "Continue? (y or n) "), c.asked) << out;
    EXPECT_EQ(count_of(out, "Please answer y or n.\n"), c.asked - 1) << out;
  }
}

TEST_F(QueryTest, AnnotatedQuestion)
{
  annotation_level = 2;
  EXPECT_EQ(ask_with_input("n\n"), 0);
  EXPECT_EQ(captured_out(),
            "\n\032\032pre-query\nContinue? (y or n) \n\032\032query\n\n\032\032post-query\n");
}

// The part after the wrap point is still held when the question is asked. Unless it is written out
// first, "main ()" would come after the question or be missing here.
TEST_F(QueryTest, HeldTextAppearsBeforeTheQuestion)
{
  fputs_paged("Breakpoint 1, ", out_stream);
  mark_wrap_point("    ");
  fputs_paged("main ()", out_stream);
  EXPECT_EQ(ask_with_input("y\n"), 1);
  EXPECT_EQ(captured_out(), "Breakpoint 1, main ()Continue? (y or n) ");
}

// A read broken by a signal is no end of file (which would answer yes):
// the requested quit is raised, and a stray interruption reads again.
struct interrupted_input {
  // How many reads still fail with EINTR before any text is handed out.
  int interruptions;
  bool request_quit;
  // The text not yet read; read_interrupted moves it forward.
  const char *rest;
};

// Read function for fopencookie: it returns the number of bytes, 0 for the end of the file or -1
// with errno set.
ssize_t read_interrupted(void *cookie, char *buffer, size_t size)
{
  auto *input = static_cast<interrupted_input *>(cookie);
  if (input->interruptions > 0) {
    input->interruptions--;
    if (input->request_quit)
      quit_requested = 1;
    errno = EINTR;
    return -1;
  }
  // Once the text is used up the length is 0, which stdio takes as the end of the file.
  size_t length = std::min(size, std::strlen(input->rest));
  std::memcpy(buffer, input->rest, length);
  input->rest += length;
  return static_cast<ssize_t>(length);
}

TEST_F(QueryTest, InterruptedReadIsNoAnswer)
{
  struct interrupt_case {
    const char *name;
    interrupted_input input;
    int kind;
    int answer;
  };
  const std::vector<interrupt_case> cases = {
      {"an interrupt quits", {1, true, "y\n"}, RETURN_QUIT, -1},
      {"a stray interruption reads again", {2, false, "n\n"}, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because reading counts down the interruptions and moves the text pointer, while the
    // table is const.
    interrupted_input input = c.input;
    FILE *file = fopencookie(&input, "r", {read_interrupted, nullptr, nullptr, nullptr});
    ASSERT_NE(file, nullptr);
    // Without a buffer the reads of the question go straight to read_interrupted, with nothing
    // fetched ahead.
    setvbuf(file, nullptr, _IONBF, 0);
    int answer = -1;
    EXPECT_EQ(catch_kind([&] { answer = ask_from(file); }), c.kind);
    std::fclose(file);
    // -1 is the value set above and no possible answer, so it shows that the quit left the
    // question before it returned.
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(quit_requested, 0);
  }
}

class PrintTest : public pager_fixture {};

TEST_F(PrintTest, SpacesStringGrowsAndShrinks)
{
  // The order matters: the counts ask for more than the call before, for less, and for the same
  // number twice. Zero and a negative count must give the empty string.
  const std::vector<int> counts = {3, 0, 10, 2, 40, 40, 1, -5};
  for (int count : counts) {
    SCOPED_TRACE(count);
    EXPECT_EQ(std::string(spaces_string(count)), std::string(count > 0 ? count : 0, ' '));
  }
}

TEST_F(PrintTest, PrintFamily)
{
  // The printers are lambdas without captures, so they fit a plain function pointer and look up
  // out_stream when they run, inside the fixture.
  struct print_case {
    const char *name;
    void (*print)();
    std::string out;
  };
  const std::vector<print_case> cases = {
      {"paged to a stream", [] { print_paged_to(out_stream, "%s=%d\n", "x", 4); }, "x=4\n"},
      {"raw to a stream", [] { print_raw_to(out_stream, "%05.1f", 2.5); }, "002.5"},
      {"paged", [] { print_paged("%c%c", 'o', 'k'); }, "ok"},
      {"raw", [] { print_raw("%x", 255u); }, "ff"},
      {"indented", [] { print_indented(3, "%s", "here"); }, "   here"},
      {"indented to a stream", [] { print_indented_to(0, out_stream, "none"); }, "none"},
      {"puts", [] { puts_paged("a"); puts_raw("b"); }, "ab"},
      {"characters", [] { put_char_paged('p'); put_char_raw('r'); put_char_paged_to('s', out_stream); }, "prs"},
      {"a raw NUL is one byte", [] { put_char_raw_to('\0', out_stream); }, std::string(1, '\0')},
      {"spaces", [] { print_spaces_paged_to(2, out_stream); print_spaces_raw_to(1, out_stream); }, "   "},
      {"host address", [] { print_host_address(reinterpret_cast<const void *>(0x1234abcdUL), out_stream); },
       "0x1234abcd"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    clear_captured();
    c.print();
    EXPECT_EQ(captured_out(), c.out);
  }
}

// The first three cases print one mangled name. It is demangled only with the demangle setting on
// and a language it suits; otherwise it appears unchanged. A null name prints nothing.
TEST_F(PrintTest, SymbolNames)
{
  struct symbol_case {
    const char *name;
    int language;
    int demangle_on;
    const char *expected;
  };
  // Expected texts as llvm-cxxfilt prints them; Java uses dots.
  const std::vector<symbol_case> cases = {
      {"_ZN3Foo3barEi", 3, 1, "Foo::bar(int)"},
      {"_ZN3Foo3barEi", 3, 0, "_ZN3Foo3barEi"},
      {"_ZN3Foo3barEi", 2, 1, "_ZN3Foo3barEi"},
      {"_ZN4java4lang6Object8toStringEv", 5, 1, "java.lang.Object.toString()"},
      {"not_mangled", 3, 1, "not_mangled"},
      {nullptr, 3, 1, ""},
  };
  // The pager fixture does not save this setting, so the test does it.
  int saved_demangle = demangle;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    demangle = c.demangle_on;
    clear_captured();
    print_symbol_name_to(out_stream, c.name, c.language, demangle_params | demangle_ansi);
    EXPECT_EQ(captured_out(), c.expected);
  }
  demangle = saved_demangle;
}

TEST_F(PrintTest, TabularColumns)
{
  struct column_case {
    const char *name;
    int screen_width;
    std::vector<const char *> texts;
    int width;
    int right_align;
    std::string expected;
  };
  // Padding is written before the next text and not after the last one, so no line ends in blanks.
  // At screen width 25 two columns of 10 fit; a third would need 30 and starts a new line.
  // Right-aligned in 5 columns, "x" gets four blanks and "yz" three. With an unlimited width each
  // text gets a line of its own.
  const std::vector<column_case> cases = {
      {"columns of ten", 80, {"ab", "cd", "e"}, 10, 0, "ab        cd        e"},
      {"a full line starts a new one", 25, {"ab", "cd", "ef"}, 10, 0, "ab        cd\nef"},
      {"right-aligned", 80, {"x", "yz"}, 5, 1, "    x   yz"},
      {"a text wider than its column", 80, {"abcdefgh"}, 4, 1, "abcdefgh"},
      {"unlimited width", -1, {"a", "b"}, 10, 0, "a\nb\n"},
      {"a zero width is one column", 80, {"a", "b"}, 0, 0, "ab"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    set_screen(-1, c.screen_width);
    clear_captured();
    for (const char *text : c.texts)
      puts_filtered_tabular(text, c.width, c.right_align);
    EXPECT_EQ(captured_out(), c.expected);
  }
}

// Uses no fixture, because the initialisation sets the very globals that the fixture would save
// and replace. The test therefore swaps out_stream itself and sets a screen size at the end.
TEST(PagerSettings, InitialisationQueuesTheSettingsAndSizesTheScreen)
{
  if (!out_stream)
    init_standard_streams();
  ui_file *saved_out = out_stream;
  // A memory stream is no terminal, which is what makes the height unlimited below.
  out_stream = new_memory_stream();
  // Only the rows queued by the call below may be in the list, since they are compared as a whole
  // and then by index.
  pending_setting_registrations.clear();
  init_pager_settings();
  EXPECT_EQ(screen_height, -1) << "output that is no terminal is not paged";
  EXPECT_GT(chars_per_line, 0);
  ASSERT_NE(held_text, nullptr);

  std::vector<std::string> rows;
  for (const auto &row : pending_setting_registrations)
    rows.push_back(std::string(row.prefix) + " " + row.name + (row.notifier ? " (notified)" : ""));
  // The checks after this use positions 0, 3 and 4 of this order: the width, pagination and
  // sevenbit-strings.
  EXPECT_EQ(rows, (std::vector<std::string>{"set width (notified)", "set height", "set print demangle",
                                            "set pagination", "set print sevenbit-strings",
                                            "set print asm-demangle"}));
  EXPECT_EQ(pending_setting_registrations[0].variable, &chars_per_line);
  EXPECT_EQ(pending_setting_registrations[0].kind, var_unsigned_or_unlimited);
  EXPECT_EQ(pending_setting_registrations[3].kind, var_on_off);
  EXPECT_STREQ(pending_setting_registrations[4].help, "Set printing of 8-bit characters in strings as \\nnn.");
  pending_setting_registrations.clear();

  delete_stream(out_stream);
  out_stream = saved_out;
  screen_height = 24;
  chars_per_line = 80;
  // chars_per_line was assigned directly, so the pager has to be told about the new width.
  on_width_set();
}

TEST(PagerSettings, XdbCommandsSwitchPagination)
{
  int saved = paging_on;
  // Switches off first, so that the change back to 1 shows whatever the setting was before.
  xdb_paging_commands[1].function(nullptr, 1);
  EXPECT_EQ(paging_on, 0);
  xdb_paging_commands[0].function(nullptr, 1);
  EXPECT_EQ(paging_on, 1);
  paging_on = saved;
}

} // namespace
