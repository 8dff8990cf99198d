// Completion of command lines.  The command words are resolved through the
// command tables; what follows them is completed by the element's choices
// or its completer, and the word-break set handed to the line editor is
// chosen to match (command names keep '-', file names keep '/').

#include "cli/completion.h"

#include "cli/command_tables.h"
#include "core/memory.h"
#include "lineedit/lineedit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool is_blank(char ch)
{
  return ch == ' ' || ch == '\t';
}

// The characters of a command word.
bool is_command_word_char(char ch)
{
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '_';
}

const char *skip_blanks(const char *p)
{
  while (is_blank(*p))
    p++;
  return p;
}

void use_word_breaks(const char *breaks)
{
  tq_word_break_chars = breaks;
}

// Takes the strings of a completion array into NAMES and frees the array.
void take_completions(char **array, std::vector<char *> &names)
{
  if (!array)
    return;
  for (char **p = array; *p; p++)
    names.push_back(*p);
  std::free(array);
}

char **completion_array(const std::vector<char *> &names)
{
  if (names.empty())
    return nullptr;
  auto **array = static_cast<char **>(alloc_or_die((names.size() + 1) * sizeof(char *)));
  std::copy(names.begin(), names.end(), array);
  array[names.size()] = nullptr;
  return array;
}

void free_completions_from(char **array, int first)
{
  if (!array)
    return;
  for (char **p = array + first; *p; p++)
    std::free(*p);
  std::free(array);
}

// The element's completer on the argument that starts at ARGUMENT.  The
// file-name and location completers want the whole name being typed, which
// may begin before the line editor's word; they never look before the
// argument, nor start before WORD's own position when WORD lies before the
// argument (as for the complete command, whose WORD is the line's start).
char **run_completer(command_list_element *c, const char *argument, const char *word)
{
  if (!c->complete_fn)
    return nullptr;
  const char *from = std::max(word, argument);
  if (c->complete_fn == complete_file_name) {
    const char *start = from;
    while (start > argument && !std::strchr(file_name_break_chars, start[-1]))
      start--;
    use_word_breaks(file_name_break_chars);
    return complete_file_name(start, word);
  }
  if (c->complete_fn == complete_location) {
    const char *start = from;
    while (start > argument && !is_blank(start[-1]))
      start--;
    return complete_location(start, word);
  }
  return c->complete_fn(argument, word);
}

// Text follows the element C: an argument is being typed.
char **complete_argument(command_list_element *c, const char *argument, const char *word)
{
  if (c->sub_list && !c->accepts_unknown)
    return nullptr;
  if (c->choices)
    return complete_in_enum(c->choices, argument, word);
  return run_completer(c, argument, word);
}

// The completions while the command word at REST (in the sub-list of
// PREFIX, or the top-level list) is still incomplete or ambiguous.
char **complete_incomplete_command(command_list_element *prefix, const char *rest,
                                   const char *word)
{
  use_word_breaks(command_break_chars);
  const char *end = rest;
  while (is_command_word_char(*end))
    end++;
  if (*end)
    return nullptr;
  command_list_element *list = prefix ? *prefix->sub_list : command_list_roots.top_list;
  return complete_in_command_list(list, rest, word);
}

// The successive-call state: the last computation and the next string.
struct successive_completions {
  char **array = nullptr;
  int next = 0;
};
successive_completions successive;

// The candidate positions of a location text.
struct location_parts {
  const char *symbol_part;
  bool has_file;
  std::string file_name;
};

bool is_quote(char ch)
{
  return ch == '\'' || ch == '"';
}

location_parts split_location(const char *text)
{
  const char *start = text;
  char open_quote = 0;
  if (is_quote(*start))
    open_quote = *start++;

  location_parts parts{start, false, {}};
  const char *file_end = nullptr;
  for (const char *q = start; *q; q++) {
    if (open_quote) {
      if (*q == '\\' && q[1] == open_quote)
        q++;
      else if (*q == open_quote)
        open_quote = 0;
      continue;
    }
    if (is_quote(*q)) {
      open_quote = *q;
      continue;
    }
    // "c:/dir/file.c" names a drive, not a file followed by a symbol.
    bool drive_letter = q == start + 1 && (q[1] == '/' || q[1] == '\\') &&
                        ((*start >= 'a' && *start <= 'z') || (*start >= 'A' && *start <= 'Z'));
    if (*q == ':' && !file_end && !drive_letter) {
      file_end = q;
      parts.symbol_part = q + 1;
    } else if (std::strchr(completion_break_chars, *q)) {
      parts.symbol_part = q + 1;
    }
  }

  if (file_end) {
    parts.has_file = true;
    parts.file_name.assign(start, file_end);
    std::size_t cut = parts.file_name.find_last_of(":'\"");
    if (cut != std::string::npos)
      parts.file_name.resize(cut);
  }
  return parts;
}

}  // namespace

char *adjust_completion_to_word(const char *candidate, const char *text, const char *word)
{
  std::size_t length = std::strlen(candidate);
  if (word >= text) {
    std::size_t drop = std::min(static_cast<std::size_t>(word - text), length);
    return copy_counted_string(candidate + drop, length - drop);
  }
  std::string adjusted(word, text);
  adjusted += candidate;
  return copy_counted_string(adjusted.data(), adjusted.size());
}

char **compute_line_completions(const char *text, const char *line, int cursor)
{
  use_word_breaks(completion_break_chars);
  if (!line)
    line = "";
  std::size_t line_length = std::strlen(line);
  std::size_t kept = cursor < 0 ? 0 : std::min(static_cast<std::size_t>(cursor), line_length);
  std::string copy(line, kept);
  const char *start = copy.c_str();
  const char *end = start + copy.size();
  std::size_t text_length = std::min(std::strlen(text ? text : ""), copy.size());
  const char *word = end - text_length;

  if (copy.empty())
    return complete_incomplete_command(nullptr, start, word);

  const char *p = start;
  command_list_element *found_in = nullptr;
  command_list_element *c =
      lookup_command_path(&p, command_list_roots.top_list, &found_in, 1);
  p = skip_blanks(p);
  if (!c)
    return nullptr;
  if (c == ambiguous_command)
    return complete_incomplete_command(found_in, p, word);

  if (*p)
    return complete_argument(c, p, word);

  if (is_blank(end[-1])) {
    if (c->sub_list)
      return complete_in_command_list(*c->sub_list, p, word);
    if (c->choices) {
      char **choices = complete_in_enum(c->choices, p, word);
      use_word_breaks(command_break_chars);
      return choices;
    }
    return run_completer(c, p, word);
  }

  // The command word itself is being typed.
  const char *command_word = p;
  while (command_word > start && is_command_word_char(command_word[-1]))
    command_word--;
  use_word_breaks(command_break_chars);
  return complete_in_command_list(found_in, command_word, word);
}

char *next_completion(const char *text, int state, const char *line, int cursor)
{
  if (state == 0) {
    // Strings already handed out belong to the caller; the rest are ours.
    free_completions_from(successive.array, successive.next);
    successive = {};
    successive.array = compute_line_completions(text, line, cursor);
  }
  if (!successive.array || !successive.array[successive.next])
    return nullptr;
  return successive.array[successive.next++];
}

char *line_editor_completion_entry(const char *text, int state)
{
  return next_completion(text, state, tq_edit_buffer ? tq_edit_buffer : "", tq_cursor);
}

char **complete_nothing(const char * /*text*/, const char * /*word*/)
{
  return nullptr;
}

char **complete_file_name(const char *text, const char *word)
{
  std::vector<char *> names;
  for (int state = 0;; state++) {
    char *name = tq_file_name_generator(text, state);
    if (!name)
      break;
    std::size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '~') {
      std::free(name);
      continue;
    }
    if (word != text) {
      char *adjusted = adjust_completion_to_word(name, text, word);
      std::free(name);
      name = adjusted;
    }
    names.push_back(name);
  }
  return completion_array(names);
}

char **complete_location_from(const char *text, const char *word,
                              const location_name_sources &sources)
{
  location_parts parts = split_location(text);
  if (parts.has_file)
    return sources.symbol_names_in_file(parts.symbol_part, word, parts.file_name.c_str());

  std::vector<char *> names;
  take_completions(sources.symbol_names(parts.symbol_part, word), names);
  // Source-file names are adjusted to WORD like the symbols, so the two
  // kinds can be offered side by side.
  if (!std::strpbrk(text, file_name_break_chars))
    take_completions(sources.source_file_names(text, word), names);
  if (names.empty())
    return sources.symbol_names(text, word);
  return completion_array(names);
}

namespace {

char **no_names(const char *, const char *)
{
  return nullptr;
}

char **no_names_in_file(const char *, const char *, const char *)
{
  return nullptr;
}

}  // namespace

location_name_sources location_sources = {no_names, no_names_in_file, no_names};

char **complete_default_names(const char *text, const char *word)
{
  return location_sources.symbol_names(text, word);
}

char **complete_location(const char *text, const char *word)
{
  return complete_location_from(text, word, location_sources);
}

char **complete_command_name(const char *text, const char *word)
{
  return complete_in_command_list(command_list_roots.top_list, text, word);
}

void install_argument_completers()
{
  file_name_completer = complete_file_name;
  location_completer = complete_location;
}

const char *skip_word_with_quote_sets(const char *text, const char *quotes, const char *breaks)
{
  if (!quotes)
    quotes = completion_quote_chars;
  if (!breaks)
    breaks = completion_break_chars;
  char open_quote = 0;
  const char *p = text;
  for (; *p; p++) {
    if (open_quote) {
      if (*p == open_quote)
        return p + 1;
    } else if (std::strchr(quotes, *p)) {
      open_quote = *p;
    } else if (std::strchr(breaks, *p)) {
      return p;
    }
  }
  return p;
}

const char *skip_word_honouring_quotes(const char *text)
{
  return skip_word_with_quote_sets(text, nullptr, nullptr);
}
