// What help, help all and apropos print from the command lists, and the
// completion of command names and setting choices.  Every listing line is
// the prefix, the name, " -- " and the first line of the doc.

#include "cli/command_tables.h"

#include "core/memory.h"
#include "core/pager.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Prints listings of commands and builds completion arrays, both by walking the linked command
// lists. describe_command chooses the listing; list_commands_of_class puts a header and footer
// around what list_commands_in selects and prints. An element without a function counts as a help
// class, which shapes both selection and completion. Completion collects pointers to matching
// names, then copies them into a null-terminated array, adjusted to where the line editor's word
// begins.
void print_command_summary(ui_file *stream, const char *prefix, command_list_element *c)
{
  print_paged_to(stream, "%s%s -- ", prefix ? prefix : "", c->name);
  print_doc_first_line(stream, c->doc);
  fputs_paged("\n", stream);
}

// An ordinary class takes only elements with a function, so its listing leaves out the heading of
// the class itself, while hc_all_classes takes just such headings.
bool selected_for_listing(command_list_element *c, command_help_class help_class)
{
  if (help_class == hc_none)
    return true;
  if (help_class == hc_all_classes)
    return !c->dispatch_fn;
  return c->help_class == help_class && c->dispatch_fn;
}

// CANDIDATE adjusted to begin where the line editor's WORD begins.
char *adjusted_candidate(const char *candidate, const char *text, const char *word)
{
  // With text "foo-ba" and word at "ba", the candidate "foo-bar" becomes "bar"; with word at
  // "info" and text five characters later at "se", "set" becomes "info set".
  std::string result;
  if (word == text)
    result = candidate;
  else if (word > text)
    result = candidate + (word - text);
  else
    result = std::string(word, text) + candidate;
  return copy_counted_string(result.data(), result.size());
}

char **completion_array(const std::vector<const char *> &candidates, const char *text,
                        const char *word)
{
  // No candidates gives null rather than an empty array; otherwise a null pointer ends the array,
  // hence the extra slot.
  if (candidates.empty())
    return nullptr;
  auto **array =
      static_cast<char **>(alloc_or_die((candidates.size() + 1) * sizeof(char *)));
  for (std::size_t i = 0; i < candidates.size(); i++)
    array[i] = adjusted_candidate(candidates[i], text, word);
  array[candidates.size()] = nullptr;
  return array;
}

}  // namespace

void print_doc_first_line(ui_file *stream, const char *doc)
{
  if (!doc)
    return;
  // Stops at the first newline, comma or period, so "Print a constant string.  Give the string as
  // argument." is shown as "Print a constant string".
  std::string line(doc, std::strcspn(doc, "\n,."));
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z')
    line[0] = static_cast<char>(line[0] - 'a' + 'A');
  fputs_paged(line.c_str(), stream);
}

void list_commands_in(command_list_element *list, command_help_class help_class,
                      const char *prefix, int recurse, ui_file *stream)
{
  for (command_list_element *c = list; c; c = c->next) {
    if (!c->is_abbrev && selected_for_listing(c, help_class))
      print_command_summary(stream, prefix, c);
    // Tested apart from the selection above, so a prefix of another class is still entered for the
    // matching commands under it.
    if (recurse && c->sub_list && !c->is_abbrev)
      list_commands_in(*c->sub_list, help_class, c->sub_prefix, 1, stream);
  }
}

void list_commands_of_class(command_list_element *list, const char *cmdtype,
                            command_help_class help_class, ui_file *stream)
{
  // For "info " the footer says " info" and the header "info sub".
  std::string blank_stem, sub_stem;
  if (cmdtype && *cmdtype) {
    // Drops the last character, taken to be the blank; the test above keeps the length from going
    // below zero.
    std::string stem(cmdtype, std::strlen(cmdtype) - 1);
    blank_stem = " " + stem;
    sub_stem = stem + " sub";
  }

  if (help_class == hc_all_classes)
    print_paged_to(stream, "List of classes of %scommands:\n\n", sub_stem.c_str());
  else
    print_paged_to(stream, "List of %scommands:\n\n", sub_stem.c_str());

  // The sign of the class value decides whether sub-lists are entered, so renumbering the classes
  // can change what a listing shows.
  list_commands_in(list, help_class, cmdtype, help_class >= 0, stream);

  if (help_class == hc_all_classes) {
    print_paged_to(stream,
                   "\nType \"help%s\" followed by a class name for a list of commands in ",
                   blank_stem.c_str());
    mark_wrap_point("");
    fputs_paged("that class.", stream);
  }
  print_paged_to(stream, "\nType \"help%s\" followed by %scommand name ", blank_stem.c_str(),
                 sub_stem.c_str());
  mark_wrap_point("");
  fputs_paged("for ", stream);
  mark_wrap_point("");
  fputs_paged("full ", stream);
  mark_wrap_point("");
  fputs_paged("documentation.\n", stream);
  fputs_paged("Command name abbreviations are allowed if unambiguous.\n", stream);
}

void list_all_command_classes(ui_file *stream)
{
  command_list_element *top = command_list_roots.top_list;
  for (command_list_element *c = top; c; c = c->next) {
    if (c->is_abbrev)
      continue;
    // Tested first so that a prefix without a function is not taken for a class. Plain commands
    // are passed over here and come out under their class.
    if (c->sub_list)
      list_commands_in(*c->sub_list, hc_none, c->sub_prefix, 0, stream);
    else if (!c->dispatch_fn)
      list_commands_in(top, c->help_class, "", 0, stream);
  }
}

void describe_command(const char *command, ui_file *stream)
{
  command_list_element *top = command_list_roots.top_list;
  if (!command || !*command) {
    list_commands_of_class(top, "", hc_all_classes, stream);
    return;
  }
  // Caught before the lookup, so "all" is not treated as a command name.
  if (std::strcmp(command, "all") == 0) {
    list_all_command_classes(stream);
    return;
  }

  const char *cursor = command;
  command_list_element *c = lookup_command_or_error(&cursor, top, "", 0, 0);
  fputs_paged(c->doc ? c->doc : "", stream);
  fputs_paged("\n", stream);
  if (!c->sub_list && c->dispatch_fn)
    return;
  fputs_paged("\n", stream);
  if (c->sub_list)
    list_commands_of_class(*c->sub_list, c->sub_prefix, hc_none, stream);
  if (!c->dispatch_fn)
    list_commands_of_class(top, "", c->help_class, stream);

  if (c->run_before || c->run_after)
    fputs_paged("\nThis command has a hook (or hooks) defined:\n", stream);
  if (c->run_before)
    print_paged_to(stream, "\tThis command is run after  : %s (pre hook)\n", c->run_before->name);
  if (c->run_after)
    print_paged_to(stream, "\tThis command is run before : %s (post hook)\n",
                   c->run_after->name);
}

// Name and doc share one test, so an element that matches in both is printed once. Sub-lists are
// searched even when their prefix does not match.
void search_command_docs(ui_file *stream, command_list_element *list,
                         const std::function<bool(const char *)> &matches, const char *prefix)
{
  for (command_list_element *c = list; c; c = c->next) {
    if (matches(c->name) || (c->doc && matches(c->doc)))
      print_command_summary(stream, prefix, c);
    if (c->sub_list)
      search_command_docs(stream, *c->sub_list, matches, c->sub_prefix);
  }
}

// Compares in the case typed, without the lower-case retry of match_word. Help classes are left
// out, having neither function nor sub-list; empty text offers the rest.
char **complete_in_command_list(command_list_element *list, const char *text, const char *word)
{
  std::size_t length = std::strlen(text);
  std::vector<const char *> candidates;
  for (command_list_element *c = list; c; c = c->next)
    if (!c->is_abbrev && (c->dispatch_fn || c->sub_list) &&
        std::strncmp(c->name, text, length) == 0)
      candidates.push_back(c->name);
  return completion_array(candidates, text, word);
}

char **complete_in_enum(const char *const *choices, const char *text, const char *word)
{
  std::size_t length = std::strlen(text);
  std::vector<const char *> candidates;
  // CHOICES must end with a null pointer; a null CHOICES offers nothing.
  for (const char *const *choice = choices; choice && *choice; choice++)
    if (std::strncmp(*choice, text, length) == 0)
      candidates.push_back(*choice);
  return completion_array(candidates, text, word);
}
