// Listing matches below the line: file names by their last part, control
// characters as ^X, in columns down the screen (or across it), a pager
// between screenfuls, and a question first when the matches are many.
// The line is drawn again below the listing.

#include "lineedit/completion.h"
#include "lineedit/display.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The part of a match that is shown: for a file name what follows its
// last '/' (or, when it ends in '/', the last directory with its '/').
std::string printable_part(const std::string &match)
{
  if (!tq_matches_are_files)
    return match;
  std::size_t slash = match.rfind('/');
  if (slash == std::string::npos)
    return match;
  if (slash + 1 < match.size())
    return match.substr(slash + 1);
  std::size_t before = slash == 0 ? std::string::npos : match.rfind('/', slash - 1);
  return before == std::string::npos ? match : match.substr(before + 1);
}

// The columns TEXT takes, control characters shown as ^X.
int shown_width(const std::string &text)
{
  int columns = 0;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 32 || byte == RUBOUT) {
      columns += 2;
      i++;
      continue;
    }
    if (!tq_multibyte() || byte < 128) {
      columns++;
      i++;
      continue;
    }
    wchar_t wc;
    std::size_t got = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
    if (got == static_cast<std::size_t>(-1) || got == static_cast<std::size_t>(-2) || got == 0) {
      state = std::mbstate_t{};
      columns++;
      i++;
      continue;
    }
    columns += std::max(tq_char_width(static_cast<unsigned>(wc)), 0);
    i += got;
  }
  return columns;
}

// The type character visible-stats shows after a file name.
char type_character(const std::string &match, const std::string &shown)
{
  std::string path;
  if (shown.size() < match.size()) {
    std::string directory = match.substr(0, match.size() - shown.size());
    if (directory.size() > 1 && directory.back() == '/')
      directory.pop_back();
    directory = tilde_expand_text(directory.c_str());
    if (tq_dir_complete_hook)
      tq_dir_complete_hook(directory);
    path = directory + (directory.empty() || directory.back() != '/' ? "/" : "") + shown;
  } else {
    path = tilde_expand_text(match.c_str());
  }
  struct stat info;
  if (lstat(path.c_str(), &info) != 0)
    return 0;
  if (S_ISDIR(info.st_mode))
    return '/';
  if (S_ISCHR(info.st_mode))
    return '%';
  if (S_ISBLK(info.st_mode))
    return '#';
  if (S_ISLNK(info.st_mode))
    return '@';
  if (S_ISSOCK(info.st_mode))
    return '=';
  if (S_ISFIFO(info.st_mode))
    return '|';
  if (S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0)
    return '*';
  return 0;
}

// Prints one match as the listing shows it; the columns it took.
int print_match(const std::string &match)
{
  std::string shown = printable_part(match);
  std::string out;
  for (char ch : shown) {
    unsigned char byte = static_cast<unsigned char>(ch);
    if (byte < 32 || byte == RUBOUT) {
      out.push_back('^');
      out.push_back(byte == RUBOUT ? '?' : static_cast<char>(byte + 64));
    } else {
      out.push_back(ch);
    }
  }
  int columns = shown_width(shown);
  if (tq_matches_are_files && tq_visible_stats)
    if (char type = type_character(match, shown)) {
      out.push_back(type);
      columns++;
    }
  tq_output_text(out);
  return columns;
}

void pad(int columns)
{
  for (int i = 0; i < columns; i++)
    tq_output_char(' ');
}

// After a screenful: "--More--" and the answer; how many rows the listing
// goes on with before it asks again (0 a whole screen), or -1 to stop.
int ask_for_more(int rows)
{
  tq_output_text("--More--");
  tq_flush_output();
  int answer = tq_ask_yes_no(1);
  tq_wipe_screen_line();
  if (answer == 0)
    return -1;
  return answer == 2 ? rows - 1 : 0;
}

// A listing ended: the line is drawn again below it.
void draw_line_again()
{
  tq_redraw_all();
  tq_set_display_fixed();
}

bool compare_for_listing(const std::string &a, const std::string &b)
{
  return tq_compare_for_sort(a.c_str(), b.c_str()) < 0;
}

}  // namespace

int tq_ask_yes_no(int pager)
{
  for (;;) {
    int key = tq_next_key();
    if (key < 0)
      return 0;
    if (key == 'y' || key == 'Y' || key == ' ')
      return 1;
    if (key == 'n' || key == 'N' || key == RUBOUT)
      return 0;
    if (key == tq_control('g'))
      tq_abandon_keys();
    if (pager && (key == '\n' || key == '\r'))
      return 2;
    if (pager && (key == 'q' || key == 'Q'))
      return 0;
    tq_bell();
  }
}

void tq_list_matches_in_columns(const completion_list &list, int count, int longest)
{
  int width = longest + 2;
  int per_row = std::max(tq_screen_width, 1) / width;
  if (per_row > 1 && per_row * width == tq_screen_width)
    per_row--;
  per_row = std::max(per_row, 1);
  int rows = (count + per_row - 1) / per_row;

  std::vector<std::string> matches(list.begin() + 1, list.begin() + 1 + count);
  if (!tq_drop_duplicate_matches)
    std::sort(matches.begin(), matches.end(), compare_for_listing);

  tq_newline_out();
  int rows_shown = 0;
  if (!tq_print_completions_horizontally) {
    for (int row = 0; row < rows; row++) {
      for (int index = row; index < count; index += rows) {
        int columns = print_match(matches[static_cast<std::size_t>(index)]);
        if (index + rows < count)
          pad(width - columns);
      }
      tq_newline_out();
      rows_shown++;
      if (tq_page_completions && rows_shown >= tq_screen_height - 1 && row + 1 < rows) {
        rows_shown = ask_for_more(rows_shown);
        if (rows_shown < 0)
          return;
      }
    }
    return;
  }
  for (int index = 0; index < count; index++) {
    int columns = print_match(matches[static_cast<std::size_t>(index)]);
    if (index + 1 == count)
      break;
    if ((index + 1) % per_row == 0) {
      tq_newline_out();
      rows_shown++;
      if (tq_page_completions && rows_shown >= tq_screen_height - 1) {
        rows_shown = ask_for_more(rows_shown);
        if (rows_shown < 0)
          return;
      }
    } else {
      pad(width - columns);
    }
  }
  tq_newline_out();
}

void tq_show_matches(const completion_list &list)
{
  if (list.empty())
    return;
  tq_cursor_to_row(tq_bottom_row());
  if (list.size() == 1) {
    tq_newline_out();
    print_match(list[0]);
    tq_newline_out();
    draw_line_again();
    return;
  }
  int count = static_cast<int>(list.size()) - 1;
  int longest = 0;
  for (std::size_t i = 1; i < list.size(); i++)
    longest = std::max(longest, shown_width(printable_part(list[i])));
  if (tq_display_matches_hook) {
    tq_display_matches_hook(list, count, longest);
    return;
  }
  if (count >= tq_completion_query_items) {
    tq_newline_out();
    tq_output_text("Display all " + std::to_string(count) + " possibilities? (y or n)");
    tq_flush_output();
    if (!tq_ask_yes_no(0)) {
      tq_newline_out();
      draw_line_again();
      return;
    }
  }
  tq_list_matches_in_columns(list, count, longest);
  draw_line_again();
}
