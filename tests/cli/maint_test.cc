// The maintenance commands: word matching and the section lines, the
// arguments and errors of translate-address, deprecation from the command
// line, the statistics switches, the prefixes, the settings and the
// commands that report internal problems.

#include "cli/maint.h"

#include "arch/arch.h"
#include "cli/cli.h"
#include "cli/command_fixture.h"
#include "cli/settings.h"
#include "core/top/top.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The result is compared for equality, so match_substring has to return exactly 1 for a match and
// not just something nonzero.
struct match_case {
  const char *text;
  const char *word;
  int expected;
};

TEST(maint_matching, a_word_must_stand_between_blanks_or_the_ends)
{
  // Each occurrence is judged by the characters on both of its sides, and a bad one moves the
  // search on. In ".text.hot .text" the occurrence at offset 0 is followed by a dot and rejected,
  // and the one at offset 10 stands between a blank and the end.
  const std::vector<match_case> cases = {
      {".text", ".text", 1},
      {".text CODE", ".text", 1},
      {".data .text", ".text", 1},
      {".data\t.text\tCODE", ".text", 1},
      {".textual", ".text", 0},
      {"x.text", ".text", 0},
      {".text.hot", ".text", 0},
      // A failed occurrence does not hide a later good one.
      {"x.text .text", ".text", 1},
      {".text.hot .text", ".text", 1},
      {"", ".text", 0},
      // An empty word occurs nowhere, even between two blanks.
      {"a  b", "", 0},
      {"", "", 0},
  };
  for (const match_case &c : cases)
    EXPECT_EQ(match_substring(c.text, c.word), c.expected)
        << "text \"" << c.text << "\", word \"" << c.word << "\"";
}

TEST(maint_matching, a_flag_word_selects_only_the_sections_with_that_flag)
{
  struct flag_case {
    const char *text;
    unsigned flags;
    int expected;
  };
  // A word counts only when the bit it names is set in the flags. 0x233 is 0x200 + 0x20 + 0x10 +
  // 0x2 + 0x1, that is HAS_CONTENTS, CODE, READONLY, LOAD and ALLOC, so "ALLOC" matches it. "DATA
  // CODE" matches 0x40 through DATA alone, as one matching word is enough. Case matters: "code"
  // does not name 0x20.
  const std::vector<flag_case> cases = {
      {"CODE", 0x20, 1},
      {"CODE", 0x40, 0},
      {"DATA CODE", 0x40, 1},
      {"ALLOC", 0x233, 1},
      {"IS_COMMON", 0x8000, 1},
      {"COFF_SHARED_LIBRARY", 0x800, 1},
      // Names are whole words: LOAD is not found inside NEVER_LOAD.
      {"NEVER_LOAD", 0x2, 0},
      {"NEVER_LOAD", 0x400, 1},
      {"code", 0x20, 0},
      // Bits without a name select nothing.
      {"ALLOC LOAD", 0x8, 0},
  };
  for (const flag_case &c : cases)
    EXPECT_EQ(match_section_flags(c.text, c.flags), c.expected)
        << "text \"" << c.text << "\", flags 0x" << std::hex << c.flags;
}

// Runs the real maintenance commands on command tables set up afresh for each test. The settings
// they write are process-wide variables, so the fixture saves and restores them; a command that
// writes another global needs the same treatment here.
class maint_test : public command_fixture {
protected:
  // Stands in as the function of the bare "set" and "show" prefixes, which these tests use only
  // with a subcommand after them.
  static void ignore_prefix(const char *, int) {}

  void SetUp() override
  {
    command_fixture::SetUp();
    // "maintenance print architecture" dumps through the architecture's hook.
    install_architecture_hooks();
    // Saved before any command can run, so that a value such as the INT_MAX left by "maintenance
    // time 4294967296" does not reach the next test.
    saved_time = display_time;
    saved_space = display_space;
    saved_watchdog = watchdog_seconds;
    saved_profile = maintenance_profile;
    command_roots &roots = command_list_roots;
    // The watchdog tests dispatch "set watchdog" and "show watchdog", so both prefixes must be in
    // the top list, each tied to its own sublist, for the look-up to get past the first word.
    register_prefix_command("set", hc_none, ignore_prefix, "Set things.", &roots.set_list,
                            "set ", 0, &roots.top_list);
    register_prefix_command("show", hc_none, ignore_prefix, "Show things.", &roots.show_list,
                            "show ", 0, &roots.top_list);
    init_maintenance_commands();
  }

  // Undoes SetUp in reverse: the settings go back first and the base fixture is taken down last.
  void TearDown() override
  {
    display_time = saved_time;
    display_space = saved_space;
    watchdog_seconds = saved_watchdog;
    maintenance_profile = saved_profile;
    command_fixture::TearDown();
  }

  // Runs LINE as the dispatcher does: look-up, trailing blanks dropped, a
  // warning for a deprecated command, then the command or the setting.
  static void run_line(const char *line)
  {
    // The look-up takes the address of p and moves it past the command words, so what is left at p
    // afterwards is the argument text.
    const char *p = line;
    command_list_element *c =
        lookup_command_or_error(&p, command_list_roots.top_list, "", 0, 0);
    // A copy is needed because the blanks are cut off in place. It must live until the command
    // returns, since arg points into it.
    std::string args(p);
    while (!args.empty() && (args.back() == ' ' || args.back() == '\t'))
      args.pop_back();
    // Commands tell a missing argument by a null pointer. A line of blanks after the command name
    // ends up here as null too, which is why "maintenance translate-address    " gives the same
    // error as the bare command.
    const char *arg = args.empty() ? nullptr : args.c_str();
    // The warning goes out before the command runs and does not replace it: a deprecated command
    // still does its work.
    if (c->deprecation_flags & deprecated_warn_user)
      warn_deprecated_use(line);
    // Settings have no ordinary function call: the set or show element itself is passed on, and
    // the argument is the new value.
    if (c->cmd_type == set_cmd || c->cmd_type == show_cmd)
      do_setshow_command(arg, 0, c);
    else
      invoke_command_function(c, arg, 0);
  }

  // What LINE printed on out_stream; a raised error is appended as
  // "error: MESSAGE".
  std::string outcome_of(const char *line)
  {
    // Output of earlier lines is dropped, so the returned text belongs to this line alone.
    stream_rewind(out_stream);
    int kind = catch_kind([&] { run_line(line); });
    mark_wrap_point(nullptr);
    std::string text = captured_out();
    // Output printed before the error is kept in front of it. A kind other than RETURN_ERROR is
    // not marked in the text.
    if (kind == RETURN_ERROR)
      text += "error: " + last_error();
    return text;
  }

private:
  int saved_time = 0;
  int saved_space = 0;
  int saved_watchdog = 0;
  int saved_profile = 0;
};

TEST_F(maint_test, a_section_line_lists_addresses_position_name_and_flags)
{
  struct line_case {
    section_view section;
    const char *expected;
  };
  // The fields are name, flags, start address, size and file position. The end address is start
  // plus size: 0x08048074 + 0x20 = 0x08048094. Eight digits are a minimum and not a limit, as the
  // position 0x123456789 shows. For ".top" the sum 0x100000010 is cut to 32 bits and prints as
  // 0x00000010.
  const std::vector<line_case> cases = {
      {{".text", 0x233, 0x08048074, 0x20, 0x74},
       "    0x08048074->0x08048094 at 0x00000074: .text ALLOC LOAD READONLY CODE "
       "HAS_CONTENTS\n"},
      {{".bss", 0x0, 0x0, 0x0, 0x0}, "    0x00000000->0x00000000 at 0x00000000: .bss\n"},
      // Every named flag in table order; the bits without a name add nothing.
      {{"all", 0xFFFFFFFF, 0x10, 0x1, 0x123456789},
       "    0x00000010->0x00000011 at 0x123456789: all ALLOC LOAD RELOC READONLY CODE DATA ROM "
       "CONSTRUCTOR HAS_CONTENTS NEVER_LOAD COFF_SHARED_LIBRARY IS_COMMON\n"},
      // The end address wraps like the 32-bit address it is.
      {{".top", 0x1, 0xFFFFFFF0, 0x20, 0x1000},
       "    0xfffffff0->0x00000010 at 0x00001000: .top ALLOC\n"},
  };
  // With a null argument there is no selection, so a line is printed whatever the name and flags
  // are.
  for (const line_case &c : cases)
    EXPECT_EQ(output_of([&] { print_section_line(c.section, nullptr); }), c.expected);
}

TEST_F(maint_test, an_argument_selects_sections_by_name_or_by_flag)
{
  // The flags are chosen so that each word splits the list differently. CODE (0x20) is in 0x233
  // but not in 0x243, which has DATA (0x40) instead. ".bss" has only ALLOC, and ".comment" only
  // HAS_CONTENTS.
  const std::vector<section_view> sections = {
      {".text", 0x233, 0x1000, 0x10, 0x100}, {".init", 0x233, 0x1010, 0x10, 0x110},
      {".data", 0x243, 0x2000, 0x10, 0x200}, {".bss", 0x1, 0x3000, 0x10, 0x0},
      {".comment", 0x200, 0, 0x10, 0x300},
  };
  struct selection_case {
    const char *arg;
    std::vector<const char *> listed;
  };
  // A section is listed if its name or one of its flags is among the words. ".text CODE" therefore
  // lists .text by name and .init by flag, while ".tex" lists nothing because part of a name does
  // not count.
  const std::vector<selection_case> cases = {
      {nullptr, {".text", ".init", ".data", ".bss", ".comment"}},
      {"", {".text", ".init", ".data", ".bss", ".comment"}},
      {".text CODE", {".text", ".init"}},
      {".bss .comment", {".bss", ".comment"}},
      {"DATA", {".data"}},
      {"HAS_CONTENTS", {".text", ".init", ".data", ".comment"}},
      {".tex", {}},
      {"nothing", {}},
  };
  for (const selection_case &c : cases) {
    SCOPED_TRACE(c.arg ? c.arg : "(null)");
    std::string want;
    // The expected text is made with the same function and a null argument, so this test judges
    // the selection only; the layout is checked above. The names in a row must be in the order of
    // the section list, because the real output follows that order.
    for (const char *name : c.listed)
      for (const section_view &s : sections)
        if (std::string(s.name) == name)
          want += output_of([&] { print_section_line(s, nullptr); });
    std::string got = output_of([&] {
      for (const section_view &s : sections)
        print_section_line(s, c.arg);
    });
    EXPECT_EQ(got, want);
  }
}

TEST_F(maint_test, the_file_header_wraps_before_the_file_type)
{
  section_file_view file{"/build/a-rather-long-name/program.nlm", "elf32-i386", {}};
  EXPECT_EQ(output_of([&] { print_section_file_header("Exec file:\n", file); }),
            "Exec file:\n    `/build/a-rather-long-name/program.nlm', file type elf32-i386.\n");

  // The line up to the comma and blank is 45 characters, and "file type elf32-i386." adds 21. The
  // total of 66 does not fit in 50, so the break falls at the wrap point before "file type". The
  // blank after the comma stays at the end of the first line.
  chars_per_line = 50;
  // Has to follow the change of chars_per_line, so that the held text is sized for the new width.
  resize_held_text();
  EXPECT_EQ(output_of([&] { print_section_file_header("Core file:\n", file); }),
            "Core file:\n    `/build/a-rather-long-name/program.nlm', \n"
            "        file type elf32-i386.\n");
}

TEST_F(maint_test, translate_address_checks_its_arguments)
{
  struct translate_case {
    const char *line;
    const char *outcome;
  };
  // The checks run in order: an argument must be there, a section name needs an address after it,
  // and then the section must exist. A tab separates the two words as well as a blank. A plain
  // address may be decimal, and the answer is in hexadecimal: 4096 comes back as 0x1000.
  const std::vector<translate_case> cases = {
      {"maintenance translate-address",
       "error: requires argument (address or section + address)"},
      {"maintenance translate-address    ",
       "error: requires argument (address or section + address)"},
      {"maintenance translate-address .data",
       "error: Need to specify <section-name> and <address>"},
      {"maintenance translate-address .data 0x10", "error: Unknown section .data."},
      {"maintenance translate-address .text\t16", "error: Unknown section .text."},
      // Without symbols nothing is found at any address.
      {"maintenance translate-address 0x10", "no symbol at 0x10\n"},
      {"maintenance translate-address 4096", "no symbol at 0x1000\n"},
      {"mt translate-address 0", "no symbol at 0x0\n"},
  };
  for (const translate_case &c : cases)
    EXPECT_EQ(outcome_of(c.line), c.outcome) << c.line;
}

// Counts the runs of frob, to show that a deprecation warning does not keep the command from
// running. It outlives a test, so a test that reads it sets it to zero first.
int frob_calls = 0;
void frob_command(const char *, int)
{
  frob_calls++;
}

TEST_F(maint_test, deprecate_marks_a_command_until_undeprecate)
{
  command_list_element *frob = register_top_command("frob", hc_support, frob_command, "Frob.");
  frob_calls = 0;

  EXPECT_EQ(outcome_of("maintenance deprecate frob \"twiddle\""), "");
  // The whole flag word is compared, so a stray extra flag fails as well. replacement_heap_owned
  // records that the replacement text was allocated for this command and must be freed when it is
  // replaced.
  EXPECT_EQ(frob->deprecation_flags,
            cmd_deprecated | deprecated_warn_user | replacement_heap_owned);
  EXPECT_STREQ(frob->replacement_text, "twiddle");

  // The warning is given once per deprecation. The first use prints it and the second is silent,
  // yet both reach frob_command, so the count below is 2.
  EXPECT_EQ(outcome_of("frob"), "Warning: command 'frob' is deprecated.\nUse 'twiddle'.\n\n");
  EXPECT_EQ(outcome_of("frob"), "");
  EXPECT_EQ(frob_calls, 2);

  // Deprecating again replaces the owned replacement (the old copy is freed).
  outcome_of("maintenance deprecate frob \"fiddle\" please");
  // The replacement ends at the closing quote, and the word "please" after it is ignored.
  EXPECT_STREQ(frob->replacement_text, "fiddle");
  // A second deprecation arms the warning again, although the first one had already been shown.
  EXPECT_EQ(outcome_of("frob"), "Warning: command 'frob' is deprecated.\nUse 'fiddle'.\n\n");

  EXPECT_EQ(outcome_of("maintenance undeprecate frob"), "");
  // undeprecate drops the text and the two deprecation flags but leaves the ownership flag set.
  // Code that frees the replacement therefore has to cope with the flag being set while the
  // pointer is null.
  EXPECT_EQ(frob->deprecation_flags, replacement_heap_owned);
  EXPECT_EQ(frob->replacement_text, nullptr);
  EXPECT_EQ(outcome_of("frob"), "");
}

TEST_F(maint_test, deprecating_an_alias_leaves_its_command_alone)
{
  command_list_element *frob = register_top_command("frob", hc_support, frob_command, "Frob.");
  command_list_element *alias = register_top_alias("fr", "frob", hc_support, 0);
  // The alias is dereferenced below, so the test must stop here if it was not made.
  ASSERT_NE(alias, nullptr);

  outcome_of("maintenance deprecate fr \"frob\"");
  // The alias has an element of its own, and the flags go there. The full name stays free of them
  // and runs without a warning.
  EXPECT_EQ(frob->deprecation_flags, 0u);
  EXPECT_NE(alias->deprecation_flags & cmd_deprecated, 0u);
  EXPECT_EQ(outcome_of("frob"), "");
  // For an alias the message names both the alias and the command behind it, so the user can see
  // that only the short name is going away.
  EXPECT_EQ(outcome_of("fr"),
            "Warning: 'fr', an alias for the command 'frob' is deprecated.\nUse 'frob'.\n\n");
  EXPECT_EQ(outcome_of("fr"), "");

  outcome_of("maintenance deprecate fr");
  // Comes before the new warning has been shown, so it also has to disarm a warning that is still
  // pending; otherwise the use below would print it.
  outcome_of("maintenance undeprecate fr");
  EXPECT_EQ(outcome_of("fr"), "");
}

TEST_F(maint_test, deprecate_reports_what_it_cannot_do)
{
  command_list_element *frob = register_top_command("frob", hc_support, frob_command, "Frob.");
  struct deprecate_case {
    const char *line;
    const char *outcome;
  };
  // These are plain messages and not raised errors: the expected texts have no "error: " in front,
  // which outcome_of would have added.
  const std::vector<deprecate_case> cases = {
      {"maintenance deprecate",
       "\"maintenance deprecate\" takes an argument, \n"
       "the command you want to deprecate, and optionally the replacement command \n"
       "enclosed in quotes.\n"},
      {"maintenance undeprecate",
       "\"maintenance undeprecate\" takes an argument, \n"
       "the command you want to undeprecate.\n"},
      {"maintenance deprecate nosuch", "Can't find command 'nosuch' to deprecate.\n"},
      {"maintenance undeprecate nosuch", "Can't find command 'nosuch' to deprecate.\n"},
  };
  for (const deprecate_case &c : cases)
    EXPECT_EQ(outcome_of(c.line), c.outcome) << c.line;

  // Without a closing quote there is no replacement.
  EXPECT_EQ(outcome_of("maintenance deprecate frob \"twiddle"), "");
  // The command is still deprecated; only the replacement is missing, which selects the "No
  // alternative known." form below.
  EXPECT_EQ(frob->replacement_text, nullptr);
  EXPECT_EQ(outcome_of("frob"),
            "Warning: command 'frob' is deprecated.\nNo alternative known.\n\n");
}

TEST_F(maint_test, time_and_space_read_a_number_from_their_argument)
{
  // The variable is reached through a pointer so that one table covers both switches.
  struct switch_case {
    const char *line;
    int *display;
    int before;
    int after;
    const char *output;
  };
  // The number is read from the front of the argument and the rest is ignored: "7x" gives 7, and
  // "abc" gives 0 and so switches the display off. 4294967296 is 2 to the power 32; cut to 32 bits
  // it would be 0 and mean off, so the reading has to stop at INT_MAX.
  const std::vector<switch_case> cases = {
      {"maintenance time 1", &display_time, 0, 1, ""},
      {"maintenance time 0", &display_time, 1, 0, ""},
      {"maintenance time abc", &display_time, 1, 0, ""},
      {"maintenance time 7x", &display_time, 0, 7, ""},
      {"maintenance time -3", &display_time, 0, -3, ""},
      // Too large for an int: held at the bound, so still on.
      {"maintenance time 4294967296", &display_time, 0, INT_MAX, ""},
      {"maintenance time", &display_time, 5, 5, "\"maintenance time\" takes a numeric argument.\n"},
      {"maintenance space 2", &display_space, 0, 2, ""},
      {"maintenance space", &display_space, 1, 1,
       "\"maintenance space\" takes a numeric argument.\n"},
  };
  // Where a value is stored, before differs from after, so a command that did nothing would fail.
  // Where the argument is missing the two are equal, which shows that the setting was left alone.
  for (const switch_case &c : cases) {
    *c.display = c.before;
    EXPECT_EQ(outcome_of(c.line), c.output) << c.line;
    EXPECT_EQ(*c.display, c.after) << c.line;
  }
}

TEST_F(maint_test, the_prefixes_alone_explain_themselves)
{
  struct prefix_case {
    const char *line;
    const char *first_line;
  };
  // "mt" and "i" print the text of the full names. "i" means info although internal-error and
  // internal-warning begin with the same letter.
  const std::vector<prefix_case> cases = {
      {"maintenance", "\"maintenance\" must be followed by the name of a maintenance command.\n"},
      {"mt", "\"maintenance\" must be followed by the name of a maintenance command.\n"},
      {"maintenance info",
       "\"maintenance info\" must be followed by the name of an info command.\n"},
      {"maintenance i", "\"maintenance info\" must be followed by the name of an info command.\n"},
      {"maintenance print",
       "\"maintenance print\" must be followed by the name of a print command.\n"},
      {"maintenance set", "\"maintenance set\" must be followed by the name of a set command.\n"},
  };
  // Only the opening line is compared, because a list of subcommands may follow it, and that list
  // grows with each command registered.
  for (const prefix_case &c : cases) {
    std::string outcome = outcome_of(c.line);
    EXPECT_EQ(outcome.substr(0, std::strlen(c.first_line)), c.first_line) << c.line;
  }
  EXPECT_NE(outcome_of("maintenance").find("maintenance translate-address -- "),
            std::string::npos);
  EXPECT_NE(outcome_of("maintenance print").find("maintenance print architecture -- "),
            std::string::npos);
  // The message names the prefix under which the look-up failed, so the word is reported as an
  // undefined maintenance command.
  EXPECT_EQ(outcome_of("maintenance frob"),
            "error: Undefined maintenance command: \"frob\".  Try \"help maintenance\".");
}

TEST_F(maint_test, profile_is_stored_before_its_error)
{
  // Starts from 0, so the 1 found below can only come from the command that raised the error.
  maintenance_profile = 0;
  EXPECT_EQ(outcome_of("maintenance set profile on"),
            "error: Profiling support is not available on this system.");
  // The new value is written before the error is raised and is not taken back, so the show
  // commands report "on" afterwards.
  EXPECT_EQ(maintenance_profile, 1);
  EXPECT_EQ(outcome_of("maintenance show profile"), "Internal profiling is on.\n");
  // Showing the whole prefix puts the name of the setting before each line; showing one setting
  // does not.
  EXPECT_EQ(outcome_of("maintenance show"), "profile:  Internal profiling is on.\n");
}

TEST_F(maint_test, watchdog_keeps_zero_as_zero)
{
  EXPECT_EQ(outcome_of("set watchdog 5"), "");
  EXPECT_EQ(watchdog_seconds, 5);
  EXPECT_EQ(outcome_of("show watchdog"), "Watchdog timer is 5.\n");
  // Zero must be stored and shown as the number 0, and not be turned into some other value on the
  // way.
  EXPECT_EQ(outcome_of("set watchdog 0"), "");
  EXPECT_EQ(outcome_of("show watchdog"), "Watchdog timer is 0.\n");
}

TEST_F(maint_test, demangle_prints_the_source_form_or_says_it_cannot)
{
  struct demangle_case {
    const char *line;
    const char *output;
  };
  // In _Z3fooic the 3 is the length of "foo", and i and c are the int and char parameters. In
  // _ZNK1A3getEv, N to E encloses the nested name A::get, K makes it const, and v stands for an
  // empty parameter list. A name that cannot be demangled is reported as normal output and not as
  // an error.
  const std::vector<demangle_case> cases = {
      {"maintenance demangle", "\"maintenance demangle\" takes an argument to demangle.\n"},
      {"mt demangle xyz", "Can't demangle \"xyz\"\n"},
      {"maintenance demangle _Z3fooic", "foo(int, char)\n"},
      {"maintenance demangle _ZNK1A3getEv", "A::get() const\n"},
  };
  for (const demangle_case &c : cases)
    EXPECT_EQ(outcome_of(c.line), c.output) << c.line;
}

TEST_F(maint_test, print_architecture_reports_a_file_it_cannot_write)
{
  // The directory does not exist, so opening the file for writing fails. The error is the command
  // name followed by the system's text for the failure.
  EXPECT_EQ(outcome_of("maintenance print architecture /nonexistent/x"),
            "error: maintenance print architecture: No such file or directory.");

  // mkstemp writes the final name over the X characters, so this must be a writable array. It also
  // creates and opens the file; only the name is needed, so the descriptor is closed.
  char name[] = "/tmp/wyr-maint-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner block closes the stream, and so writes out its buffer, before the command opens
    // the same file.
    std::ofstream old(name);
    old << "old contents";
  }
  std::string line = std::string("maintenance print architecture ") + name;
  EXPECT_EQ(outcome_of(line.c_str()), "");
  // The file is opened for writing: what it held is gone, the dump is there.
  std::ifstream written(name);
  std::string contents((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  // rfind with position 0 can match only at the start, so this checks that the dump begins the
  // file.
  EXPECT_EQ(contents.rfind("wyrarch_dump: WYR_MULTI_ARCH = 1\n", 0), 0u);
  EXPECT_EQ(contents.find("old contents"), std::string::npos);
  std::remove(name);
}

TEST_F(maint_test, internal_problems_report_from_the_maint_source)
{
  // One reply for each of the two questions that follow an internal problem. Zero declines both,
  // so the test process keeps running.
  answers = {0, 0};
  EXPECT_EQ(outcome_of("maintenance internal-warning careful"), "");
  // The position before the message is compared literally, so a change of the reported name or
  // number must be made here as well.
  EXPECT_EQ(captured_err(), "maint:132: internal-error: careful\n"
                            "A problem internal to WYR has been detected.  Further\n"
                            "debugging may prove unreliable.\n");

  clear_captured();
  answers = {0, 0};
  // Going on after an internal error still ends the command.
  EXPECT_EQ(catch_kind([] { run_line("maintenance internal-error boom"); }), RETURN_ERROR);
  // Only the first line is compared: 27 characters up to the message, 4 for "boom" and 1 for the
  // newline make 32.
  EXPECT_EQ(captured_err().substr(0, 32), "maint:121: internal-error: boom\n");

  clear_captured();
  answers = {0, 0};
  // Without an argument the command still raises the problem, with an empty message. That leaves
  // 27 characters and the newline, hence the 28 below.
  EXPECT_EQ(catch_kind([] { run_line("maintenance internal-error"); }), RETURN_ERROR);
  EXPECT_EQ(captured_err().substr(0, 28), "maint:121: internal-error: \n");
}

}  // namespace
