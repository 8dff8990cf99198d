// Completion over a command table built here: command words, prefixes,
// setting choices and the word-break set each case leaves with the line
// editor; file names in a scratch directory (backups skipped); the split
// of location texts into file and symbol; the successive-call protocol;
// and stepping over quoted words.

#include "cli/completion.h"

#include "cli/command_fixture.h"
#include "cli/command_tables.h"
#include "cli/settings.h"
#include "lineedit/lineedit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

void do_nothing(const char *, int) {}

// Takes ownership of a completion array: its strings, sorted.
std::vector<std::string> take_sorted(char **array)
{
  std::vector<std::string> names;
  if (!array)
    return names;
  for (char **p = array; *p; p++) {
    names.emplace_back(*p);
    std::free(*p);
  }
  std::free(array);
  std::sort(names.begin(), names.end());
  return names;
}

// As the complete command asks: the line is both the text and the line.
std::vector<std::string> complete_as_command(const std::string &line)
{
  return take_sorted(
      compute_line_completions(line.c_str(), line.c_str(), static_cast<int>(line.size())));
}

// As the line editor asks: TEXT is the last LENGTH characters of LINE.
std::vector<std::string> complete_in_editor(const std::string &line, std::size_t length)
{
  std::string text = line.substr(line.size() - length);
  return take_sorted(
      compute_line_completions(text.c_str(), line.c_str(), static_cast<int>(line.size())));
}

using names = std::vector<std::string>;

// A table with the shapes completion meets: plain commands, a class
// element and an abbreviation (never offered), prefixes that do and do not
// take unknown words, nested prefixes, an on/off setting and settings with
// '-' in their names, and the file-name and location completers.
class completion_table : public command_fixture {
protected:
  int confirm = 1;
  int write_mode = 0;
  int write_size = 0;

  void SetUp() override
  {
    command_fixture::SetUp();
    command_list_element **top = &command_list_roots.top_list;
    command_list_element **set = &command_list_roots.set_list;
    command_list_element **show = &command_list_roots.show_list;
    command_list_element **info = &command_list_roots.info_list;
    command_list_element **set_history = &command_list_roots.set_history_list;
    command_list_element **show_history = &command_list_roots.show_history_list;

    register_command("support", hc_support, nullptr, "Support facilities.", top);
    install_command_completer(register_command("help", hc_support, do_nothing, "Help.", top),
                              complete_command_name);
    register_command("echo", hc_support, do_nothing, "Echo.", top);
    install_command_completer(register_command("file", hc_files, do_nothing, "File.", top),
                              complete_file_name);
    install_command_completer(
        register_command("break", hc_breakpoints, do_nothing, "Break.", top), complete_location);
    register_prefix_command("info", hc_status, do_nothing, "Info.", info, "info ", 0, top);
    register_alias("i", "info", hc_status, 1, top);
    register_command("breakpoints", hc_status, do_nothing, "Breakpoints.", info);
    register_command("buffers", hc_status, do_nothing, "Buffers.", info);
    register_command("frame", hc_status, do_nothing, "Frame.", info);
    register_prefix_command("set", hc_support, do_nothing, "Set.", set, "set ", 1, top);
    register_prefix_command("show", hc_support, do_nothing, "Show.", show, "show ", 0, top);
    register_prefix_command("history", hc_support, do_nothing, "Set history.", set_history,
                            "set history ", 0, set);
    register_prefix_command("history", hc_support, do_nothing, "Show history.", show_history,
                            "show history ", 0, show);
    for (const char *name : {"save", "size", "expansion"}) {
      register_command(name, hc_support, do_nothing, "History setting.", set_history);
      register_command(name, hc_support, do_nothing, "History setting.", show_history);
    }
    register_set_show_on_off("confirm", hc_support, &confirm, "Set confirmation.",
                             "Show confirmation.", nullptr, nullptr, set, show);
    register_set_show_on_off("write-mode", hc_support, &write_mode, "Set writing.",
                             "Show writing.", nullptr, nullptr, set, show);
    register_set_show_on_off("write-size", hc_support, &write_size, "Set the size.",
                             "Show the size.", nullptr, nullptr, set, show);
  }
};

struct line_case {
  const char *line;
  names expected;
  const char *breaks;  // the word-break set left with the line editor
};

TEST_F(completion_table, lines_complete_through_the_tables)
{
  const std::vector<line_case> cases = {
      // Every top-level command with a function or a sub-list, except
      // abbreviations.
      {"", {"break", "echo", "file", "help", "info", "set", "show"}, command_break_chars},
      {"he", {"help"}, command_break_chars},
      {"help", {"help"}, command_break_chars},
      {"info ", {"info breakpoints", "info buffers", "info frame"}, completion_break_chars},
      {"info b", {"info breakpoints", "info buffers"}, command_break_chars},
      {"info fr", {"info frame"}, command_break_chars},
      {"info zz", {}, completion_break_chars},
      {"info b,", {}, command_break_chars},
      {"show history s", {"show history save", "show history size"}, command_break_chars},
      {"show history ", {"show history expansion", "show history save", "show history size"},
       completion_break_chars},
      {"set confirm o", {"set confirm off", "set confirm on"}, completion_break_chars},
      {"set confirm of", {"set confirm off"}, completion_break_chars},
      {"set confirm ", {"set confirm off", "set confirm on"}, command_break_chars},
      {"set write-", {"set write-mode", "set write-size"}, command_break_chars},
      {"set write-m", {"set write-mode"}, command_break_chars},
      {"help sh", {"help show"}, completion_break_chars},
      {"echo ", {}, completion_break_chars},
      {"xyz", {}, completion_break_chars},
  };
  for (const line_case &c : cases) {
    tq_word_break_chars = nullptr;
    EXPECT_EQ(complete_as_command(c.line), c.expected) << "line \"" << c.line << "\"";
    EXPECT_STREQ(tq_word_break_chars, c.breaks) << "line \"" << c.line << "\"";
  }
}

TEST_F(completion_table, editor_words_are_completed_from_where_they_begin)
{
  // A setting name with '-' is one word under the command set.
  EXPECT_EQ(complete_in_editor("set write-m", 7), names{"write-mode"});
  EXPECT_EQ(complete_in_editor("info b", 1), (names{"breakpoints", "buffers"}));
  // The editor's word may be shorter than what is matched: the part before
  // it is dropped from each candidate.
  EXPECT_EQ(complete_in_editor("set write-m", 1), names{"mode"});
  EXPECT_EQ(complete_in_editor("", 0).size(), 7u);
}

TEST_F(completion_table, the_cursor_bounds_the_line)
{
  const char *line = "show history size";
  EXPECT_EQ(take_sorted(compute_line_completions("s", line, 14)),
            (names{"save", "size"}));
  // A cursor past the end and a word longer than the line stay inside it.
  EXPECT_EQ(take_sorted(compute_line_completions("he", "he", 99)), names{"help"});
  EXPECT_EQ(take_sorted(compute_line_completions("a long word", "he", 2)),
            names{"help"});
  EXPECT_EQ(take_sorted(compute_line_completions("", "he", -5)).size(), 7u);
}

TEST_F(completion_table, successive_calls_hand_out_one_string_each)
{
  const char *line = "show history s";
  std::vector<std::string> got;
  for (int state = 0;; state++) {
    char *name = next_completion("s", state, line, 14);
    if (!name)
      break;
    got.emplace_back(name);
    std::free(name);
  }
  EXPECT_EQ(got, (names{"save", "size"}));
  EXPECT_EQ(next_completion("s", 1, line, 14), nullptr);

  // Starting again before the end frees what was never handed out.
  char *first = next_completion("", 0, "info ", 5);
  ASSERT_NE(first, nullptr);
  std::free(first);
  // The line the editor holds, as the generator reads it.
  char typed[] = "he";
  char *saved_buffer = tq_edit_buffer;
  tq_edit_buffer = typed;
  tq_cursor = 2;
  char *help = line_editor_completion_entry("he", 0);
  ASSERT_NE(help, nullptr);
  EXPECT_STREQ(help, "help");
  std::free(help);
  EXPECT_EQ(line_editor_completion_entry("he", 1), nullptr);
  EXPECT_EQ(next_completion("xyz", 0, "xyz", 3), nullptr);
  tq_edit_buffer = saved_buffer;
  tq_cursor = 0;
}

// A scratch directory holding "file1", "file2" and the backup "file3~",
// with HOME pointing at it.
class file_names : public completion_table {
protected:
  std::string directory;
  std::optional<std::string> saved_home;

  void SetUp() override
  {
    completion_table::SetUp();
    char pattern[] = "/tmp/wyr-complete-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    for (const char *name : {"file1", "file2", "file3~"})
      std::ofstream(directory + "/" + name) << "x\n";
    if (const char *home = std::getenv("HOME"))
      saved_home = home;
    setenv("HOME", directory.c_str(), 1);
  }

  void TearDown() override
  {
    if (saved_home)
      setenv("HOME", saved_home->c_str(), 1);
    else
      unsetenv("HOME");
    std::filesystem::remove_all(directory);
    completion_table::TearDown();
  }
};

TEST_F(file_names, backups_are_skipped_and_the_typed_directory_kept)
{
  std::string prefix = directory + "/fi";
  EXPECT_EQ(take_sorted(complete_file_name(prefix.c_str(), prefix.c_str())),
            (names{directory + "/file1", directory + "/file2"}));
  std::string whole = directory + "/";
  EXPECT_EQ(take_sorted(complete_file_name(whole.c_str(), whole.c_str())),
            (names{directory + "/file1", directory + "/file2"}));
  EXPECT_EQ(take_sorted(complete_file_name("~/file", "~/file")),
            (names{"~/file1", "~/file2"}));
  std::string missing = directory + "/none/fi";
  EXPECT_EQ(complete_file_name(missing.c_str(), missing.c_str()), nullptr);
}

TEST_F(file_names, a_file_argument_is_one_word_across_slashes)
{
  std::string line = "file " + directory + "/fi";
  EXPECT_EQ(complete_as_command(line),
            (names{"file " + directory + "/file1", "file " + directory + "/file2"}));
  EXPECT_STREQ(tq_word_break_chars, file_name_break_chars);
  // The editor's word starts after the last slash; the directory is
  // matched all the same and left out of the candidates.
  EXPECT_EQ(complete_in_editor(line, 2), (names{"file1", "file2"}));
  EXPECT_EQ(complete_in_editor("file ~/fi", 2), (names{"file1", "file2"}));
  EXPECT_EQ(complete_in_editor("file ~/fi", 4), (names{"~/file1", "~/file2"}));
}

// Location sources that record what they were asked and answer from fixed
// lists, adjusted to the word.
struct recorded_sources {
  static inline std::vector<std::string> calls;
  static inline names symbols;
  static inline names file_symbols;
  static inline names files;

  static char **answer(const names &candidates, const char *text, const char *word)
  {
    std::vector<char *> found;
    for (const std::string &candidate : candidates)
      if (candidate.compare(0, std::strlen(text), text) == 0)
        found.push_back(adjust_completion_to_word(candidate.c_str(), text, word));
    if (found.empty())
      return nullptr;
    auto **array = static_cast<char **>(std::malloc((found.size() + 1) * sizeof(char *)));
    std::copy(found.begin(), found.end(), array);
    array[found.size()] = nullptr;
    return array;
  }
  static char **symbol_names(const char *text, const char *word)
  {
    calls.push_back(std::string("symbols ") + text);
    return answer(symbols, text, word);
  }
  static char **symbol_names_in_file(const char *text, const char *word, const char *file)
  {
    calls.push_back(std::string("in ") + file + " " + text);
    return answer(file_symbols, text, word);
  }
  static char **source_file_names(const char *text, const char *word)
  {
    calls.push_back(std::string("files ") + text);
    return answer(files, text, word);
  }
  static constexpr location_name_sources sources = {symbol_names, symbol_names_in_file,
                                                    source_file_names};
};

struct location_case {
  const char *text;
  int word_offset;  // where the editor's word begins in TEXT
  names expected;
  std::vector<std::string> calls;
};

TEST(location_completion, texts_split_into_file_and_symbol)
{
  recorded_sources::symbols = {"main", "malloc", "c_helper", "src/mangled"};
  recorded_sources::file_symbols = {"main", "map_init"};
  recorded_sources::files = {"src/main.c", "m.c"};
  const std::vector<location_case> cases = {
      {"m.c:ma", 4, {"main", "map_init"}, {"in m.c ma"}},
      {"'m.c':ma", 6, {"main", "map_init"}, {"in m.c ma"}},
      {"\"m.c\":ma", 6, {"main", "map_init"}, {"in m.c ma"}},
      // A drive letter is no file name: the colon and slashes only break.
      {"c:/src/m.c", 9, {"c_helper"}, {"symbols c", "files c:/src/m.c"}},
      // Symbols and source files side by side, both from the editor's word.
      {"src/ma", 4, {"main", "main.c", "malloc"}, {"symbols ma", "files src/ma"}},
      {"ma", 0, {"main", "malloc"}, {"symbols ma", "files ma"}},
      // No file names are looked up for a text with a file-name break.
      {"x@ma", 2, {"main", "malloc"}, {"symbols ma"}},
      // Nothing for the symbol part: the whole text is tried as a symbol.
      {"src/mangled", 0, {"src/mangled"},
       {"symbols mangled", "files src/mangled", "symbols src/mangled"}},
      // An unterminated quote hides what follows it.
      {"'m.c:ma", 1, {}, {"symbols m.c:ma", "symbols 'm.c:ma"}},
  };
  for (const location_case &c : cases) {
    recorded_sources::calls.clear();
    char **result =
        complete_location_from(c.text, c.text + c.word_offset, recorded_sources::sources);
    EXPECT_EQ(take_sorted(result), c.expected) << c.text;
    EXPECT_EQ(recorded_sources::calls, c.calls) << c.text;
  }
}

TEST_F(completion_table, a_location_argument_starts_after_the_last_blank)
{
  // The symbol tables have nothing to offer yet.
  EXPECT_EQ(complete_as_command("break m.c:ma"), names{});
  EXPECT_STREQ(tq_word_break_chars, completion_break_chars);
  EXPECT_EQ(complete_location("ma", "ma"), nullptr);
}

TEST(quoted_words, a_word_ends_at_a_break_or_after_its_closing_quote)
{
  struct skip_case {
    const char *text;
    const char *quotes;
    const char *breaks;
    int length;
  };
  const std::vector<skip_case> cases = {
      {"abc def", nullptr, nullptr, 3},
      {"foo.bar", nullptr, nullptr, 3},
      {"'a b' c", nullptr, nullptr, 5},
      {"ab'c d'e f", nullptr, nullptr, 7},
      {"'abc", nullptr, nullptr, 4},
      {"", nullptr, nullptr, 0},
      {"\"a,b\",c", "\"", ",", 5},
      {"a b,c", "\"", ",", 3},
      {"\"a b", nullptr, nullptr, 0},
  };
  for (const skip_case &c : cases)
    EXPECT_EQ(skip_word_with_quote_sets(c.text, c.quotes, c.breaks) - c.text, c.length)
        << c.text;
  const char *text = "'x y'.z";
  EXPECT_EQ(skip_word_honouring_quotes(text) - text, 5);
}

TEST(completion_words, candidates_are_adjusted_to_the_word)
{
  const char *line = "set history";
  auto adjusted = [](const char *candidate, const char *text, const char *word) {
    char *result = adjust_completion_to_word(candidate, text, word);
    std::string copy = result;
    std::free(result);
    return copy;
  };
  EXPECT_EQ(adjusted("history", line + 4, line + 4), "history");
  EXPECT_EQ(adjusted("history", line + 4, line + 7), "tory");
  EXPECT_EQ(adjusted("history", line + 4, line), "set history");
  // A candidate shorter than the part to drop gives the empty text.
  EXPECT_EQ(adjusted("hi", line + 4, line + 9), "");
}

}  // namespace
