// Resolving the words of a command line through the nested command lists:
// abbreviations, the lower-case retry, aliases, ambiguity and the errors
// for unknown words, plus the warning about deprecated commands.

#include "cli/command_tables.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"

#include <cstring>
#include <string>

namespace {

// Turns typed words into command elements. count_prefix_matches counts the names a word begins in
// one list, and match_word adds the lower-case retry; lookup_command_path applies them down the
// nested sub-lists and moves the caller's text pointer past the words it accepts.
// lookup_command_or_error turns failures into errors, while resolve_command walks from the top
// list for the deprecation warning. ambiguous_marker serves only by its address: compare a result
// with ambiguous_command before using its fields.
command_list_element ambiguous_marker;

bool is_ascii_alnum(char ch)
{
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

bool is_command_char(char ch)
{
  if (is_ascii_alnum(ch) || ch == '-' || ch == '_')
    return true;
  // In xdb mode "!" can itself be a command word; otherwise a word ends before these characters.
  return xdb_commands && (ch == '!' || ch == '/' || ch == '?');
}

const char *skip_blanks(const char *p)
{
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

// The element the LENGTH characters at WORD name, trying the word folded
// to lower case when it names nothing as typed.
command_list_element *match_word(const char *word, int length, command_list_element *list,
                                 int ignore_help_classes, int *count)
{
  command_list_element *found = count_prefix_matches(word, length, list, ignore_help_classes,
                                                     count);
  // Only a count of zero is retried, so "LIST" can find "list", while a name with capitals is
  // still found as typed.
  if (*count == 0) {
    std::string lower(word, length);
    for (char &ch : lower)
      if (ch >= 'A' && ch <= 'Z')
        ch = static_cast<char>(ch - 'A' + 'a');
    found = count_prefix_matches(lower.c_str(), length, list, ignore_help_classes, count);
  }
  return found;
}

// The names in LIST that WORD begins, joined for the ambiguity message;
// cut with ".." before the text would pass 99 characters.
std::string ambiguous_names(const char *word, command_list_element *list)
{
  std::size_t length = std::strcspn(word, " \t");
  std::string names;
  for (command_list_element *c = list; c; c = c->next) {
    if (std::strncmp(word, c->name, length) != 0)
      continue;
    // The 6 leaves room for the separator and the closing dots. With 80 characters so far, a name
    // of 13 gives 99 and is added; one of 14 gives 100 and the dots take its place.
    if (names.size() + std::strlen(c->name) + 6 > 99) {
      names += "..";
      break;
    }
    if (!names.empty())
      names += ", ";
    names += c->name;
  }
  return names;
}

}  // namespace

command_list_element *const ambiguous_command = &ambiguous_marker;

// The returned element identifies the command only when the count is 1; with several matches it is
// merely the last one.
command_list_element *count_prefix_matches(const char *word, int length,
                                           command_list_element *list,
                                           int ignore_help_classes, int *count)
{
  command_list_element *found = nullptr;
  int matches = 0;
  for (command_list_element *c = list; c; c = c->next) {
    if (std::strncmp(word, c->name, length) != 0 || (ignore_help_classes && !c->dispatch_fn))
      continue;
    found = c;
    matches++;
    // An exact name overrides the longer ones: "i" equals the alias "i", so "info" and "if" do not
    // make it ambiguous.
    if (c->name[length] == '\0') {
      matches = 1;
      break;
    }
  }
  *count = matches;
  return found;
}

command_list_element *lookup_command_path(const char **text, command_list_element *list,
                                          command_list_element **result_list,
                                          int ignore_help_classes)
{
  const char *word = skip_blanks(*text);
  *text = word;
  const char *end = word;
  while (is_command_char(*end))
    end++;
  int length = static_cast<int>(end - word);
  if (length == 0)
    return nullptr;

  int count;
  command_list_element *found = match_word(word, length, list, ignore_help_classes, &count);
  if (count == 0)
    return nullptr;
  // The text pointer stays at the ambiguous word for the message. Null in result_list says that no
  // prefix is involved yet; the calling level fills in its own below.
  if (count > 1) {
    if (result_list)
      *result_list = nullptr;
    return ambiguous_command;
  }

  *text = end;
  if (found->alias_of) {
    if (found->deprecation_flags & deprecated_warn_user)
      warn_deprecated_use(word);
    found = found->alias_of;
  }

  // Null from the sub-list falls back to the prefix itself: an unknown "foo" in "info foo" returns
  // "info" with the text pointer at "foo", and the caller decides whether that is an error.
  if (found->sub_list) {
    command_list_element *sub = lookup_command_path(text, *found->sub_list, result_list,
                                                    ignore_help_classes);
    if (sub == ambiguous_command) {
      // Only the innermost prefix is recorded, since outer levels find the slot already filled.
      if (result_list && !*result_list)
        *result_list = found;
      return sub;
    }
    if (sub)
      return sub;
  }
  if (result_list)
    *result_list = list;
  return found;
}

void report_undefined_command(const char *cmdtype, const char *word)
{
  int length = static_cast<int>(std::strlen(cmdtype));
  // For "info " the precision 4 drops the blank and gives "help info"; an empty cmdtype gives
  // plain "help".
  report_error("Undefined %scommand: \"%s\".  Try \"help%s%.*s\".", cmdtype, word,
               length ? " " : "", length ? length - 1 : 0, cmdtype);
}

command_list_element *lookup_command_or_error(const char **line, command_list_element *list,
                                              const char *cmdtype, int accepts_unknown,
                                              int ignore_help_classes)
{
  if (!line || !*line) {
    if (accepts_unknown)
      return nullptr;
    report_error("Lack of needed %scommand", cmdtype);
  }

  command_list_element *last_list = nullptr;
  command_list_element *c = lookup_command_path(line, list, &last_list, ignore_help_classes);

  if (!c) {
    if (accepts_unknown)
      return nullptr;
    const char *end = *line;
    while (is_ascii_alnum(*end) || *end == '-')
      end++;
    report_undefined_command(cmdtype, std::string(*line, end).c_str());
  }

  if (c == ambiguous_command) {
    // The ambiguity was met in a prefix's sub-list: its rules apply.
    if (last_list) {
      accepts_unknown = last_list->accepts_unknown;
      cmdtype = last_list->sub_prefix ? last_list->sub_prefix : "";
      list = *last_list->sub_list;
    }
    // A negative value leaves an ambiguous word to the prefix, with the line still pointing at
    // that word. In the outermost list last_list is null, and so is the result.
    if (accepts_unknown < 0)
      return last_list;
    report_error("Ambiguous %scommand \"%s\": %s.", cmdtype, *line,
                 ambiguous_names(*line, list).c_str());
  }

  *line = skip_blanks(*line);
  // Text left after a prefix means that no subcommand matched; after a plain command it is the
  // arguments.
  if (c->sub_list && **line && !c->accepts_unknown)
    report_undefined_command(c->sub_prefix ? c->sub_prefix : "", *line);
  return c;
}

int resolve_command(const char *line, command_list_element **alias,
                    command_list_element **prefix, command_list_element **command)
{
  *alias = nullptr;
  *prefix = nullptr;
  *command = nullptr;
  command_list_element *list = command_list_roots.top_list;
  const char *p = line;
  for (;;) {
    const char *word = skip_blanks(p);
    const char *end = word;
    while (is_command_char(*end))
      end++;
    int length = static_cast<int>(end - word);
    // Running out of words at a prefix gives 0, so "show" alone does not resolve. The out
    // parameters may be partly filled then and count only when the result is 1.
    if (length == 0)
      return 0;
    int count;
    command_list_element *found = match_word(word, length, list, 1, &count);
    if (count != 1)
      return 0;
    p = end;
    *prefix = *command;
    if (found->alias_of) {
      *alias = found;
      found = found->alias_of;
    }
    *command = found;
    if (!found->sub_list)
      return 1;
    list = *found->sub_list;
  }
}

void warn_deprecated_use(const char *line)
{
  command_list_element *alias, *prefix, *command;
  if (!resolve_command(line, &alias, &prefix, &command))
    return;
  bool alias_warns = alias && (alias->deprecation_flags & deprecated_warn_user);
  if (!alias_warns && !(command->deprecation_flags & deprecated_warn_user))
    return;

  // Decides the wording: when only the alias is deprecated it is named first; when the command is,
  // the alias used follows in parentheses.
  bool command_deprecated = command->deprecation_flags & cmd_deprecated;
  print_paged("Warning:");
  if (alias && !command_deprecated)
    print_paged(" '%s', an alias for the", alias->name);
  print_paged(" command '");
  if (prefix && prefix->sub_prefix)
    print_paged("%s", prefix->sub_prefix);
  print_paged("%s", command->name);
  if (alias && command_deprecated)
    print_paged("' (%s) is deprecated.\n", alias->name);
  else
    print_paged("' is deprecated.\n");

  const char *replacement =
      command_deprecated || !alias ? command->replacement_text : alias->replacement_text;
  if (replacement)
    print_paged("Use '%s'.\n\n", replacement);
  else
    print_paged("No alternative known.\n\n");

  // Clearing the flags after the message keeps it from coming again at each use.
  if (alias)
    alias->deprecation_flags &= ~deprecated_warn_user;
  command->deprecation_flags &= ~deprecated_warn_user;
}

void invoke_command_function(command_list_element *c, const char *args, int from_tty)
{
  // Help classes have no function, so trying to run one ends in this error.
  if (!c->dispatch_fn)
    report_error("Invalid command");
  c->dispatch_fn(c, args, from_tty);
}

int command_has_function(command_list_element *c)
{
  return c->dispatch_fn != nullptr;
}
