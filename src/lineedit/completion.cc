// Completion of the word before the cursor: the word is found (a quoted
// part the user opened counts as one word), the application's generator
// (or the file-name generator) gives the matches, and their common part is
// inserted, or all of them, or they are listed; menu-complete steps
// through them one press at a time.

#include "lineedit/completion.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

// Turns the text before the cursor into a match list and edits the line from it. The driver and
// the first menu-complete press both go through start_completion, find_word, gather_matches and
// post_process in that order, and the inserting or listing functions then use the result. In a
// finished list a single element is a sole match, while a longer list holds the common part in
// element 0 and the matches from element 1. Settings and hooks are globals;
// completion_changed_line and menu carry state from one key press to the next.
const char tq_default_word_break_chars[] = " \t\n\"\\'`@$><=;|&{(";
const char tq_default_quote_chars[] = "\"'";

completion_entry_fn tq_completion_entry_hook = nullptr;
const char *tq_word_break_chars = nullptr;
const char *tq_word_quote_chars = nullptr;
completion_list (*tq_attempted_completion_hook)(const char *text, int start, int end) = nullptr;
// Nonzero stops the fallback to the generator when the attempted-completion hook returns an empty
// list. gather_matches sets it back to 0 when it returns the hook's answer, so it has to be set
// anew for each completion.
int tq_skip_default_completion = 0;
// Break characters that stay as the first character of the word; find_word steps over the others.
const char *tq_kept_prefix_chars = nullptr;
const char *tq_chars_needing_quotes = nullptr;
int (*tq_char_is_quoted_hook)(const char *line, int index) = nullptr;
std::string (*tq_file_name_quoting_hook)(const char *text, int match_kind,
                                         char *quote_char) = tq_quote_file_name;
std::string (*tq_file_name_dequoting_hook)(const char *text, int quote_char) = nullptr;
void (*tq_ignore_some_completions_hook)(std::vector<std::string> &matches) = nullptr;
void (*tq_display_matches_hook)(const completion_list &list, int count, int longest) = nullptr;
int tq_drop_duplicate_matches = 1;
int tq_match_suffix_char = ' ';
int tq_no_match_suffix = 0;
int tq_matches_are_files = 0;
int tq_quote_file_matches = 1;
int tq_completion_kind = 0;

namespace {

// Whether the last completion changed the line: a second TAB after one
// that did not lists the matches.
bool completion_changed_line = false;
// mark-symlinked-directories as it was when this completion began.
bool mark_symlinked_now = false;

// Quote flags of the word.
enum : int { QUOTED_SINGLE = 1, QUOTED_DOUBLE = 2, QUOTED_BACKSLASH = 4, QUOTED_OTHER = 8 };

// Offsets are bytes into tq_edit_buffer. FLAGS records the quoting met anywhere between the start
// of the line and the cursor, even a quote closed long before the word.
struct completion_word {
  int start = 0;
  int end = 0;
  char quote = 0;  // the quote still open at the cursor
  int flags = 0;
  // A quote character the word was found to begin with; append_to_match puts it after a sole match
  // in place of the usual suffix character.
  char delimiter = 0;
};

// Ties the state flag to a scope, so that each return clears it. A copy's destructor would clear
// it too early, hence no copying.
struct in_completion {
  in_completion() { tq_set_state(STATE_IN_COMPLETION); }
  ~in_completion() { tq_clear_state(STATE_IN_COMPLETION); }
  in_completion(const in_completion &) = delete;
  in_completion &operator=(const in_completion &) = delete;
};

const char *break_chars()
{
  return tq_word_break_chars ? tq_word_break_chars : tq_default_word_break_chars;
}

// strchr also finds the terminating NUL, so a zero CH has to be refused first.
bool has_char(const char *set, char ch)
{
  return set && ch && std::strchr(set, ch);
}

// The hook is asked only when find_word has met some quoting; otherwise a break character counts
// as unquoted.
bool quoted_at(int index, int flags)
{
  return tq_char_is_quoted_hook && flags && tq_char_is_quoted_hook(tq_edit_buffer, index);
}

// Scans forward from the start of the line, since that is what tells whether a quote is still open
// at the cursor. An open quote fixes the start just after it: with '"' as a quote character, `cat
// "my fi` gives start 5 and end 10. Otherwise the word reaches back to the nearest unquoted break
// character: `cat foo` stops at the blank at 3 and starts at 4.
completion_word find_word()
{
  completion_word word;
  word.end = tq_cursor;
  if (tq_cursor == 0)
    return word;
  const char *line = tq_edit_buffer;
  word.start = word.end;
  if (tq_word_quote_chars && *tq_word_quote_chars) {
    bool pass_next = false;
    for (int i = 0; i < word.end; i = tq_char_forward(i)) {
      char ch = line[i];
      if (pass_next) {
        pass_next = false;
      } else if (word.quote != '\'' && ch == '\\') {
        // The next character is skipped, so an escaped quote neither opens nor closes anything.
        // Inside single quotes a backslash is an ordinary character.
        pass_next = true;
        word.flags |= QUOTED_BACKSLASH;
      } else if (word.quote) {
        if (ch == word.quote) {
          word.quote = 0;
          // A closed quote no longer marks the start; the walk back below begins at the cursor
          // again.
          word.start = word.end;
        }
      } else if (has_char(tq_word_quote_chars, ch)) {
        word.quote = ch;
        word.start = i + 1;
        word.flags |= ch == '\'' ? QUOTED_SINGLE : ch == '"' ? QUOTED_DOUBLE : QUOTED_OTHER;
      }
    }
  }
  if (!word.quote) {
    while (word.start > 0) {
      word.start = tq_char_backward(word.start);
      if (has_char(break_chars(), line[word.start]) && !quoted_at(word.start, word.flags))
        break;
    }
  }
  char at_start = line[word.start];
  if (word.start < word.end && has_char(break_chars(), at_start) &&
      !quoted_at(word.start, word.flags)) {
    // With no quote characters set, `say "ab` stops at the quote at 4 with end 7; 7 - 4 > 1, so
    // the quote becomes the delimiter and the word starts at 5. A quote with nothing after it sets
    // none.
    if (has_char(tq_default_quote_chars, at_start) && word.end - word.start > 1)
      word.delimiter = at_start;
    if (!has_char(tq_kept_prefix_chars, at_start))
      word.start++;
  }
  return word;
}

completion_list gather_matches(std::string text, const completion_word &word)
{
  if (tq_attempted_completion_hook) {
    completion_list list = tq_attempted_completion_hook(text.c_str(), word.start, word.end);
    if (!list.empty() || tq_skip_default_completion) {
      tq_skip_default_completion = 0;
      return list;
    }
  }
  completion_entry_fn generator =
      tq_completion_entry_hook ? tq_completion_entry_hook : tq_file_name_generator;
  // Only the built-in file-name generator gets dequoted text; an application's generator sees the
  // word as typed.
  if (word.flags && generator == tq_file_name_generator && tq_file_name_dequoting_hook)
    text = tq_file_name_dequoting_hook(text.c_str(), word.quote);
  return tq_collect_matches(text.c_str(), generator);
}

// Equal matches listed once, and those a file-name completion's own hook
// removes; false when none is left.
bool post_process(completion_list &list)
{
  if (tq_drop_duplicate_matches)
    tq_drop_equal_matches(list);
  if (tq_matches_are_files && tq_ignore_some_completions_hook) {
    bool single = list.size() == 1;
    // The hook is given real matches only, so the common part in element 0 is left out unless it
    // is itself the sole match.
    std::vector<std::string> matches(single ? list.begin() : list.begin() + 1, list.end());
    std::size_t before = matches.size();
    tq_ignore_some_completions_hook(matches);
    if (matches.empty())
      return false;
    // Only a change in the number of matches is taken over. {ab, abc, abd} with abd removed is
    // rebuilt as {"", abc}, which tq_find_common_prefix turns into the sole match {abc}.
    if (matches.size() != before) {
      std::string typed = list[0];
      list.assign(1, std::string());
      list.insert(list.end(), matches.begin(), matches.end());
      tq_find_common_prefix(list, typed);
    }
  }
  return !list.empty();
}

// MATCH as it goes into the line, quoted when it is a file name that needs
// it.
std::string quoted_replacement(const std::string &match, int match_kind, char *quote)
{
  // The null test of tq_chars_needing_quotes must stay ahead of find_first_of, which needs a real
  // string.
  bool wanted = tq_matches_are_files && tq_quote_file_matches && tq_word_quote_chars &&
                *tq_word_quote_chars && (!*quote || has_char(tq_word_quote_chars, *quote)) &&
                tq_chars_needing_quotes && match.find_first_of(tq_chars_needing_quotes) !=
                                               std::string::npos &&
                tq_file_name_quoting_hook;
  return wanted ? tq_file_name_quoting_hook(match.c_str(), match_kind, quote) : match;
}

// Replaces START..cursor with MATCH, as one change.
void insert_match(const std::string &match, int start, int match_kind, char *quote)
{
  // The quoting hook can change the quote through the pointer, so the one the user typed is
  // remembered.
  char old_quote = *quote;
  std::string replacement = quoted_replacement(match, match_kind, quote);
  // The typed quote lies just before START. It is replaced too when the new text brings the same
  // quote itself, which would otherwise be doubled, or when the hook chose another quote and the
  // old one would be left behind.
  if (*quote && start > 0 && tq_edit_buffer[start - 1] == *quote && !replacement.empty() &&
      replacement[0] == *quote)
    start--;
  else if (*quote != old_quote && start > 0 && tq_edit_buffer[start - 1] == old_quote &&
           (replacement.empty() || replacement[0] != old_quote))
    start--;
  // Unchanged text leaves no undo entry.
  if (tq_text_between(start, tq_cursor) == replacement)
    return;
  tq_open_undo_group();
  tq_remove_text(start, tq_cursor);
  tq_cursor = start;
  tq_put_text(replacement.c_str(), static_cast<int>(replacement.size()));
  tq_close_undo_group();
}

// After a sole match: the closing quote and a blank, or '/' after a
// directory.
void append_to_match(const std::string &match, char delimiter, char quote, bool nontrivial)
{
  std::string suffix;
  if (quote && tq_cursor > 0 && tq_edit_buffer[tq_cursor - 1] != quote)
    suffix.push_back(quote);
  if (delimiter)
    suffix.push_back(delimiter);
  else if (!tq_no_match_suffix && tq_match_suffix_char)
    suffix.push_back(static_cast<char>(tq_match_suffix_char));
  bool at_end = tq_cursor == tq_line_end;
  if (!tq_matches_are_files) {
    if (at_end && !suffix.empty())
      tq_put_text(suffix.c_str());
    return;
  }
  std::string name = tilde_expand_text(match.c_str());
  struct stat info;
  // For a match that differs from the typed word, lstat keeps a link to a directory from looking
  // like a directory, unless such links are to be marked. It then gets no suffix at all;
  // completing the same full name again uses stat and adds the '/'.
  int found = nontrivial && !mark_symlinked_now ? lstat(name.c_str(), &info)
                                                : stat(name.c_str(), &info);
  if (found == 0 && S_ISDIR(info.st_mode)) {
    if (!tq_mark_directories)
      return;
    if (at_end && tq_cursor > 0 && tq_edit_buffer[tq_cursor - 1] == '/')
      return;
    if (tq_edit_buffer[tq_cursor] != '/')
      tq_put_text("/");
    return;
  }
  if (found == 0 && S_ISLNK(info.st_mode) && stat(name.c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode))
    return;
  if (at_end && !suffix.empty())
    tq_put_text(suffix.c_str());
}

// {fo, fob, foo} puts in "fob foo " as one undo step; the common part is used only when it is the
// sole match.
void insert_all_matches(const completion_list &list, int start, char *quote)
{
  tq_open_undo_group();
  if (*quote && start > 0 && tq_edit_buffer[start - 1] == *quote)
    start--;
  tq_remove_text(start, tq_cursor);
  tq_cursor = start;
  auto insert_one = [quote](const std::string &match) {
    std::string text = quoted_replacement(match, SINGLE_MATCH, quote) + " ";
    tq_put_text(text.c_str(), static_cast<int>(text.size()));
  };
  if (list.size() == 1)
    insert_one(list[0]);
  else
    std::for_each(list.begin() + 1, list.end(), insert_one);
  tq_close_undo_group();
}

// Has to run before any hook or generator, so that what they set holds for this completion and
// values left by the last one are gone.
void start_completion(int kind)
{
  tq_matches_are_files = 0;
  tq_quote_file_matches = 1;
  tq_completion_kind = kind;
  tq_no_match_suffix = 0;
  mark_symlinked_now = tq_mark_symlinked_directories != 0;
}

// What menu-complete keeps between presses.
struct menu_state {
  completion_list list;
  std::size_t index = 0;
  std::string typed;
  int start = 0;
  int end = 0;
  char quote = 0;
  char delimiter = 0;
};
menu_state menu;

}  // namespace

// When all matches were the same text, {foo, foo, foo} shrinks to {foo, foo} and then to {foo},
// the form of a sole match.
void tq_drop_equal_matches(completion_list &list)
{
  if (list.size() < 2)
    return;
  std::sort(list.begin() + 1, list.end(), [](const std::string &a, const std::string &b) {
    return tq_compare_for_sort(a.c_str(), b.c_str()) < 0;
  });
  list.erase(std::unique(list.begin() + 1, list.end()), list.end());
  if (list.size() == 2 && list[1] == list[0])
    list.pop_back();
}

int tq_completion_driver(int kind)
{
  in_completion running;
  start_completion(kind);
  std::string saved_line = tq_text_between(0, tq_line_end);
  completion_word word = find_word();
  std::string text = tq_text_between(word.start, word.end);
  completion_list list = gather_matches(text, word);
  if (list.empty() || !post_process(list)) {
    tq_bell();
    completion_changed_line = false;
    return 0;
  }
  bool nontrivial = list[0] != text;
  char quote = word.quote;
  switch (kind) {
  case COMPLETE_INSERT:
  case COMPLETE_INSERT_AND_LIST:
    // An empty common part is not inserted, as it would delete what the user typed.
    if (!list[0].empty())
      insert_match(list[0], word.start, list.size() > 1 ? MULTIPLE_MATCHES : SINGLE_MATCH, &quote);
    if (list.size() > 1) {
      if (kind == COMPLETE_INSERT_AND_LIST)
        tq_show_matches(list);
      else if (tq_edit_mode == KELVO_MODE)
        tq_bell();
    } else {
      append_to_match(list[0], word.delimiter, quote, nontrivial);
    }
    break;
  case COMPLETE_INSERT_ALL:
    insert_all_matches(list, word.start, &quote);
    break;
  case COMPLETE_LIST:
    tq_show_matches(list);
    break;
  default:
    std::fprintf(stderr, "\r\ntessel: bad value %d for what_to_do in tq_complete\n", kind);
    tq_bell();
    return 1;
  }
  // Compares whole lines, so a listing counts as no change and the next press lists again.
  completion_changed_line = tq_text_between(0, tq_line_end) != saved_line;
  return 0;
}

// With report1 and report2, the first TAB turns "rep" into "report", the second changes nothing,
// and the third lists.
int tq_completion_kind_for(bindable_command_fn command)
{
  if (tq_previous_command == command && !completion_changed_line)
    return COMPLETE_LIST;
  return tq_show_all_if_ambiguous ? COMPLETE_INSERT_AND_LIST : COMPLETE_INSERT;
}

int tq_cmd_complete(int count, int key)
{
  if (tq_disable_completion)
    return tq_cmd_self_insert(count, key);
  return tq_completion_driver(tq_completion_kind_for(tq_cmd_complete));
}

int tq_cmd_possible_completions(int /*count*/, int /*key*/)
{
  return tq_completion_driver(COMPLETE_LIST);
}

int tq_cmd_insert_completions(int /*count*/, int /*key*/)
{
  return tq_completion_driver(COMPLETE_INSERT_ALL);
}

int tq_cmd_menu_complete(int count, int /*key*/)
{
  // Matches are gathered on the first press of a run only; later presses step through the stored
  // list, even an empty one.
  if (tq_previous_command != tq_cmd_menu_complete) {
    in_completion running;
    start_completion(COMPLETE_MENU);
    completion_word word = find_word();
    menu = menu_state{};
    menu.typed = tq_text_between(word.start, word.end);
    menu.start = word.start;
    menu.end = word.end;
    menu.quote = word.quote;
    menu.delimiter = word.delimiter;
    menu.list = gather_matches(menu.typed, word);
    // post_process can return false with the list still filled, so it is emptied here.
    if (!menu.list.empty() && !post_process(menu.list))
      menu.list.clear();
  }
  if (menu.list.empty()) {
    tq_bell();
    completion_changed_line = false;
    return 0;
  }
  long size = static_cast<long>(menu.list.size());
  // The remainder keeps the sign of a negative count: with three elements, -1 from index 0 gives
  // -1, then 2, the last match.
  long index = (static_cast<long>(menu.index) + count) % size;
  if (index < 0)
    index += size;
  menu.index = static_cast<std::size_t>(index);
  char quote = menu.quote;
  // Slot 0 of a longer list stands for the word as typed, so going past the last match restores it
  // with a bell. A sole match also has index 0 but is inserted below.
  if (menu.index == 0 && menu.list.size() > 1) {
    tq_bell();
    insert_match(menu.typed, menu.start, MULTIPLE_MATCHES, &quote);
  } else {
    const std::string &match = menu.list[menu.index];
    // Replacement runs up to the cursor, which also takes away the suffix added after the previous
    // match.
    insert_match(match, menu.start, SINGLE_MATCH, &quote);
    append_to_match(match, menu.delimiter, quote, match != menu.typed);
  }
  completion_changed_line = true;
  return 0;
}
