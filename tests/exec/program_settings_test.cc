// The program's argument quoting, its environment vector and the words of
// the handle command.

#include "cli/command_fixture.h"
#include "core/pager.h"
#include "exec/arch_defaults.h"
#include "exec/env_vector.h"
#include "exec/exec.h"
#include "exec/run_control.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks three separate pieces of program set-up: quoting argument words into one command text,
// keeping NAME=value entries in a growing array that ends in a null pointer, and changing signal
// handling through the words of the handle command. The quoting and environment tests build their
// own data and release it themselves. The handle tests work on program-wide signal tables and a
// program-wide question hook, so their fixture resets the tables before each test and both
// afterwards.
struct quoting_case {
  std::vector<std::string> words;
  const char *quoted;
};

TEST(quote_program_arguments_test, specials_get_a_backslash_and_empty_words_two_quotes)
{
  // Blanks, tabs and newlines are escaped with a backslash like the other specials. An empty word
  // becomes '' so that it is not lost between its neighbours, while an empty list gives an empty
  // text.
  const quoting_case cases[] = {
      {{}, ""},
      {{""}, "''"},
      {{"a b", ""}, "a\\ b ''"},
      {{"plain", "words"}, "plain words"},
      {{"tab\there", "new\nline"}, "tab\\\there new\\\nline"},
      {{"\"!#$&*()\\|[]{}<>?'`~^;"}, "\\\"\\!\\#\\$\\&\\*\\(\\)\\\\\\|\\[\\]\\{\\}\\<\\>\\?\\'\\`\\~\\^\\;"},
      {{"x=1", "-f", "a.b,c"}, "x=1 -f a.b,c"},
  };
  for (const quoting_case &c : cases) {
    std::vector<char *> argv;
    // The pointers borrow the strings held in cases, which outlive the call. No null pointer ends
    // the array; the length is passed separately.
    for (const std::string &word : c.words)
      argv.push_back(const_cast<char *>(word.c_str()));
    char *text = quote_program_arguments(nullptr, static_cast<int>(argv.size()), argv.data());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.quoted);
    // The text is allocated for the caller, who releases it with free.
    std::free(text);
  }
}

TEST(env_vector_test, grows_past_its_capacity_and_keeps_its_order)
{
  env_vector *vector = new_env_vector();
  EXPECT_EQ(vector->capacity, 10u);
  for (int i = 0; i < 25; i++)
    environment_assign(vector, ("V" + std::to_string(i)).c_str(), std::to_string(i * i).c_str());
  // The 25 entries and the closing null pointer need 26 slots, which the starting capacity of 10
  // cannot hold.
  EXPECT_EQ(vector->capacity, 30u);
  EXPECT_STREQ(environment_lookup(vector, "V24"), "576");
  const char *const *entries = env_vector_entries(vector);
  EXPECT_STREQ(entries[0], "V0=0");
  EXPECT_STREQ(entries[24], "V24=576");
  EXPECT_EQ(entries[25], nullptr);

  environment_assign(vector, "V3", "again");
  environment_remove(vector, "V1");
  // The array is asked for again after the changes. V3 was replaced in place rather than moved to
  // the end, so once V1 is gone it stands at index 2, right after V2, and 24 entries remain before
  // the null pointer.
  entries = env_vector_entries(vector);
  EXPECT_STREQ(entries[0], "V0=0");
  EXPECT_STREQ(entries[1], "V2=4");
  EXPECT_STREQ(entries[2], "V3=again");
  EXPECT_EQ(entries[24], nullptr);
  free_env_vector(vector);
}

TEST(env_vector_test, a_name_matches_only_up_to_its_equals_sign)
{
  env_vector *vector = new_env_vector();
  // FOOBAR comes first on purpose: a lookup or removal of FOO that compared only the leading
  // letters would stop at the wrong entry.
  char foo_bar[] = "FOOBAR=1";
  char foo[] = "FOO=2";
  char *process[] = {foo_bar, foo, nullptr};
  load_process_environment(vector, process);
  EXPECT_STREQ(environment_lookup(vector, "FOO"), "2");
  EXPECT_EQ(environment_lookup(vector, "FO"), nullptr);
  environment_remove(vector, "FOO");
  EXPECT_STREQ(environment_lookup(vector, "FOOBAR"), "1");
  EXPECT_EQ(environment_lookup(vector, "FOO"), nullptr);
  environment_assign(vector, "FOO", "");
  EXPECT_STREQ(env_vector_entries(vector)[1], "FOO=");
  free_env_vector(vector);
}

TEST(env_vector_test, a_large_process_environment_widens_the_capacity)
{
  // All the strings are built before any pointer to them is taken. Growing this vector later could
  // move the strings and leave the pointers in process dangling.
  std::vector<std::string> texts;
  for (int i = 0; i < 15; i++)
    texts.push_back("E" + std::to_string(i) + "=x");
  std::vector<char *> process;
  for (std::string &text : texts)
    process.push_back(text.data());
  process.push_back(nullptr);
  env_vector *vector = new_env_vector();
  load_process_environment(vector, process.data());
  EXPECT_EQ(vector->capacity, 20u);
  EXPECT_STREQ(environment_lookup(vector, "E14"), "x");
  free_env_vector(vector);
}

class handle_words_test : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    init_signal_policy();
  }
  void TearDown() override
  {
    // The hook and the signal tables belong to the whole program, so a scripted answer or a
    // changed signal left here would carry over into later tests.
    query_override_fn = nullptr;
    init_signal_policy();
    command_fixture::TearDown();
  }
  // Gives stop, print and pass as three digits, so "110" is a signal that stops and is printed but
  // is not passed on.
  static std::string states(int signal)
  {
    return std::to_string(signal_stop_state(signal)) + std::to_string(signal_print_state(signal)) +
           std::to_string(signal_pass_state(signal));
  }
};

struct handle_case {
  const char *words;
  int signal;
  const char *after;  // stop, print, pass
};

TEST_F(handle_words_test, action_words_by_their_shortest_forms)
{
  // SIGUSR1 starts as 111 and SIGALRM as 001. "i" clears pass and "noi" sets it, the same effect
  // as "nopa" and "pa". "nopr" also clears stop, which turns 111 into 001. The range 14-12 works
  // although its ends are reversed.
  const handle_case cases[] = {
      {"SIGUSR1 s", 30, "111"},        {"SIGUSR1 nos", 30, "011"},
      {"SIGUSR1 noi", 30, "111"},      {"SIGUSR1 i", 30, "110"},
      {"SIGUSR1 nopr", 30, "001"},     {"SIGUSR1 nopa", 30, "110"},
      {"SIGALRM pr", 14, "011"},       {"SIGALRM pa nostop", 14, "001"},
      {"14-12 nopass", 12, "110"},     {"14-12 nopass", 13, "110"},
      {"SIGHUP SIGQUIT noprint", 3, "001"},
  };
  for (const handle_case &c : cases) {
    // Each case must start from the default settings, since a handle command leaves its changes in
    // the tables.
    init_signal_policy();
    handle_signal_command(c.words, 0);
    EXPECT_EQ(states(c.signal), c.after) << c.words;
  }
  // One letter is too short here, because "p" could begin both print and pass.
  EXPECT_EQ(error_of([] { handle_signal_command("SIGUSR1 p", 0); }),
            "Unrecognized or ambiguous flag word: \"p\".");
  EXPECT_EQ(error_of([] { handle_signal_command("0 stop", 0); }),
            "Only signals 1-15 are valid as numeric signals.\n"
            "Use \"info signals\" for a list of symbolic signals.");
  EXPECT_EQ(error_of([] { handle_signal_command(nullptr, 0); }), "Argument required (signal to handle).");
}

TEST_F(handle_words_test, all_never_selects_the_special_rows)
{
  handle_signal_command("all nostop noprint nopass", 0);
  EXPECT_EQ(states(0), "111");
  EXPECT_EQ(states(143), "111");
  EXPECT_EQ(states(144), "111");
  // Signal 2 keeps its default 110 too: "all" passes over it although the words ask for stop and
  // print to be cleared. Ordinary row 150 takes all three words and ends as 000.
  EXPECT_EQ(states(2), "110");
  EXPECT_EQ(states(150), "000");
}

TEST_F(handle_words_test, a_refused_question_leaves_the_debuggers_signals_unchanged)
{
  // Answers every question with no. SIGINT and SIGTRAP each ask one and stay as they were, while
  // SIGHUP asks none and is still changed by the same command.
  query_override_fn = [](const char *, va_list) { return 0; };
  const std::string out = output_of([] { handle_signal_command("SIGINT SIGTRAP SIGHUP nostop", 0); });
  EXPECT_EQ(out, "Not confirmed, unchanged.\nNot confirmed, unchanged.\n");
  EXPECT_EQ(states(2), "110");
  EXPECT_EQ(states(5), "110");
  EXPECT_EQ(states(1), "011");
  query_override_fn = [](const char *, va_list) { return 1; };
  handle_signal_command("SIGINT pass", 0);
  EXPECT_EQ(states(2), "111");
}

TEST_F(handle_words_test, a_fourteen_character_name_gets_one_blank)
{
  // The name column is 13 characters wide and followed by a blank. SIGALRM is padded to fit, while
  // this longer name overruns the column and still keeps its blank.
  EXPECT_EQ(output_of([] { print_signal_table_row(145); }),
            "EXC_BAD_ACCESS Yes\tYes\tYes\t\tCould not access memory\n");
  EXPECT_EQ(output_of([] { print_signal_table_row(14); }),
            "SIGALRM       No\tNo\tYes\t\tAlarm clock\n");
}

}  // namespace
