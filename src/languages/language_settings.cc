// The settings "language", "check type", "check range" and
// "case-sensitive" with their callbacks, the language summary the
// dispatcher prints when the language changes by itself, and the
// initialiser that registers them with the placeholder records.

#include "languages/language_state.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr command_roots &roots = command_list_roots;

// Default for selected_frame_language_fn, so callers can call through the pointer without a null
// test. Its answer turns off the mismatch warnings and leaves the language as it is under "auto".
language_id no_frame_language()
{
  return language_unknown;
}

void list_understood_languages()
{
  print_paged("The currently understood settings are:\n\n");
  print_paged("local or auto    Automatic setting based on source file\n");
  for (int i = 0; i < language_count(); i++) {
    const language_definition *record = language_record_at(i);
    // Ids up to language_auto are not offered as languages of their own; the fixed line above
    // describes the automatic choice.
    if (record->id <= language_auto)
      continue;
    // The cast keeps the value in the range that islower and toupper accept, where a negative char
    // would be undefined. The name "java" gives the row "java" with "Use the Java language".
    int first = static_cast<unsigned char>(record->name[0]);
    if (std::islower(first))
      first = std::toupper(first);
    print_paged("%-16s Use the %c%s language\n", record->name, first,
                record->name[0] ? record->name + 1 : "");
  }
}

// Prints only the warning, not the setting's value. It applies to a language chosen by hand, and
// only when the frame's language is known and different.
void show_language_command(const char *, int, command_list_element *)
{
  language_id frame = selected_frame_language_fn();
  if (language_is_manual && frame != language_unknown && frame != active_language->id)
    print_paged("%s\n", "Warning: the current language does not match this frame.");
}

// The setting has already been stored in language_text when this runs, so the typed word is read
// from there. Each successful path that selects a language also replaces that word with the
// rebuilt text.
void set_language_command(const char *, int, command_list_element *)
{
  const char *text = language_text;
  if (text == nullptr || *text == '\0') {
    list_understood_languages();
    // Selecting the active language again changes no language but rebuilds the texts, so the empty
    // input does not remain as the setting.
    select_language_by_id(active_language->id);
    return;
  }
  for (int i = 0; i < language_count(); i++) {
    const language_definition *record = language_record_at(i);
    if (std::strcmp(record->name, text) != 0)
      continue;
    if (record->id == language_auto) {
      // The flag is cleared before the selection because the rebuilt text depends on it: the name
      // alone when manual, with "auto; currently " in front otherwise.
      language_is_manual = 0;
      language_id frame = selected_frame_language_fn();
      // With no known frame language the current one stays active.
      if (frame != language_unknown)
        select_language_by_id(frame);
    } else {
      language_is_manual = 1;
      select_language_by_id(record->id);
    }
    // The user has just asked for this language, so it is marked as announced and the check after
    // the command does not report it again.
    last_announced_language = active_language;
    return;
  }
  // The copy is needed because the next call rebuilds language_text and frees the buffer that text
  // points to, while the message still has to quote the typed word.
  std::string typed = text;
  select_language_by_id(active_language->id);
  report_error("Unknown language `%s'.", typed.c_str());
}

// One of the two check settings: its value, manual flag, text, default,
// and the words of its messages.
struct check_setting_row {
  // Pointers to the global settings, so that one set of functions can read and change either the
  // type check or the range check.
  check_setting *value;
  int *is_manual;
  char **text;
  // A pointer to a member rather than a value: it is applied to active_language at each use and so
  // gives the default of the language then in force.
  check_setting language_definition::*language_default;
  void (*refresh)();
  const char *warning;
  const char *unrecognized;
};

const check_setting_row type_check_row = {
    &type_check_setting,
    &type_check_is_manual,
    &type_check_text,
    &language_definition::type_check_default,
    refresh_type_check_text,
    "Warning: the current type check setting does not match the language.\n",
    "Unrecognized type check setting: \"%s\"",
};
const check_setting_row range_check_row = {
    &range_check_setting,
    &range_check_is_manual,
    &range_check_text,
    &language_definition::range_check_default,
    refresh_range_check_text,
    "Warning: the current range check setting does not match the language.\n",
    "Unrecognized range check setting: \"%s\"",
};

// Silent when the setting agrees with the active language's default, whether it was set by hand or
// automatically.
void show_check(const check_setting_row &row)
{
  if (*row.value != active_language->*row.language_default)
    print_raw(row.warning);
}

// Interprets the word that the setting machinery stored in the row's text. It must match exactly;
// a null text is treated as an empty, unrecognized word.
void set_check(const check_setting_row &row)
{
  static const struct {
    const char *word;
    check_setting value;
  } words[] = {{"on", check_on}, {"warn", check_warn}, {"off", check_off}};
  // Taken as a copy because refreshing replaces the stored text, and the warning further down
  // quotes the word.
  std::string text = *row.text ? *row.text : "";
  for (const auto &w : words)
    if (text == w.word) {
      *row.value = w.value;
      *row.is_manual = 1;
      // Value and flag must both be set by now, since the refreshed text is made from the two.
      row.refresh();
      show_check(row);
      return;
    }
  if (text == "auto") {
    *row.is_manual = 0;
    // With the flag cleared, this takes over the language's default and rebuilds the texts, so
    // "auto" becomes, for example, "auto; currently off".
    apply_language_check_defaults();
    return;
  }
  report_warning(row.unrecognized, text.c_str());
  // An unknown word changes neither value nor flag. The refresh removes it from the setting, which
  // then shows the value still in force.
  row.refresh();
  show_check(row);
}

void show_type_check_command(const char *, int, command_list_element *)
{
  show_check(type_check_row);
}

void set_type_check_command(const char *, int, command_list_element *)
{
  set_check(type_check_row);
}

void show_range_check_command(const char *, int, command_list_element *)
{
  show_check(range_check_row);
}

void set_range_check_command(const char *, int, command_list_element *)
{
  set_check(range_check_row);
}

void show_case_command(const char *, int, command_list_element *)
{
  if (case_sensitivity_setting != active_language->case_sensitivity_default)
    print_raw("Warning: the current case sensitivity setting does not match the language.\n");
}

// Works like set_check but with two words only, as there is no "warn" for case sensitivity. The
// setting and its flag are changed before the text is rebuilt from them.
void set_case_command(const char *, int, command_list_element *)
{
  std::string text = case_sensitivity_text ? case_sensitivity_text : "";
  if (text == "on" || text == "off") {
    case_sensitivity_setting = text == "on" ? case_on : case_off;
    case_sensitivity_is_manual = 1;
    refresh_case_sensitivity_text();
    show_case_command(nullptr, 0, nullptr);
    return;
  }
  if (text == "auto") {
    case_sensitivity_is_manual = 0;
    apply_language_check_defaults();
    return;
  }
  report_warning("Unrecognized case-sensitive setting: \"%s\"", text.c_str());
  refresh_case_sensitivity_text();
}

// Runs when "set check" is given without a subcommand and lists the available ones instead of
// changing anything.
void set_check_command(const char *, int)
{
  print_raw("\"set check\" must be followed by the name of a check subcommand.\n");
  list_commands_of_class(roots.set_check_list, "set check ", hc_none, out_stream);
}

void show_check_command(const char *, int from_tty)
{
  list_all_settings(roots.show_check_list, from_tty, "");
}

}  // namespace

// Called without a null test here and in the check after each command, so a replacement must be a
// real function. It should return language_unknown when there is no frame to judge by.
language_id (*selected_frame_language_fn)() = no_frame_language;

// With a nonzero argument it prints the language line alone, and only if the language has changed
// since the last announcement. With zero it prints all four settings, each followed by its
// mismatch warning if one applies.
void print_language_summary(int only_language)
{
  if (only_language && active_language == last_announced_language)
    return;
  // Recorded in both modes, so a full summary also counts as the announcement of the current
  // language.
  last_announced_language = active_language;
  print_paged("Current language:  %s\n", language_text);
  show_language_command(nullptr, 0, nullptr);
  if (only_language)
    return;
  print_paged("Type checking:     %s\n", type_check_text);
  show_check(type_check_row);
  print_paged("Range checking:    %s\n", range_check_text);
  show_check(range_check_row);
  print_paged("Case sensitivity:  %s\n", case_sensitivity_text);
  show_case_command(nullptr, 0, nullptr);
}

// Installs the hooks, registers the commands, then the placeholder records, and selects the
// automatic language last, when everything the selection uses is in place.
void init_language_commands()
{
  install_language_hooks();
  // The command stores the typed word in language_text itself; the set callback then interprets it
  // and has the text rebuilt.
  register_set_show_pair("language", hc_support, var_literal_string, &language_text,
                         "Set the current source language.", "Show the current source language.",
                         set_language_command, show_language_command, &roots.set_list,
                         &roots.show_list);

  // "check" is a prefix in both the set and the show list, with a separate list of subcommands for
  // each. The type and range settings below are entered in those two lists.
  register_prefix_command("check", hc_support, set_check_command,
                          "Set the status of the type/range checker.", &roots.set_check_list,
                          "set check ", 0, &roots.set_list);
  // "c" is also the beginning of "case-sensitive" in the same list; the alias settles that it
  // means "check".
  register_alias("c", "check", hc_none, 1, &roots.set_list);
  register_alias("ch", "check", hc_none, 1, &roots.set_list);
  register_prefix_command("check", hc_support, show_check_command,
                          "Show the status of the type/range checker.", &roots.show_check_list,
                          "show check ", 0, &roots.show_list);
  register_alias("c", "check", hc_none, 1, &roots.show_list);
  register_alias("ch", "check", hc_none, 1, &roots.show_list);

  register_set_show_pair("type", hc_support, var_literal_string, &type_check_text,
                         "Set type checking.  (on/warn/off/auto)",
                         "Show type checking.  (on/warn/off/auto)", set_type_check_command,
                         show_type_check_command, &roots.set_check_list, &roots.show_check_list);
  register_set_show_pair("range", hc_support, var_literal_string, &range_check_text,
                         "Set range checking.  (on/warn/off/auto)",
                         "Show range checking.  (on/warn/off/auto)", set_range_check_command,
                         show_range_check_command, &roots.set_check_list,
                         &roots.show_check_list);
  register_set_show_pair(
      "case-sensitive", hc_support, var_literal_string, &case_sensitivity_text,
      "Set case sensitivity in name search.  (on/off/auto)\n"
      "For Fortran the default is off; for other languages the default is on.",
      "Show case sensitivity in name search.  (on/off/auto)\n"
      "For Fortran the default is off; for other languages the default is on.",
      set_case_command, show_case_command, &roots.set_list, &roots.show_list);

  // Must come before the selection at the end, because selecting an id that is not registered does
  // nothing.
  register_language_definition(&unknown_language_definition);
  register_language_definition(&local_language_definition);
  register_language_definition(&auto_language_definition);
  // Gives each setting a text of its own on the heap before the selection rebuilds all four, so
  // none is null when a command shows it.
  for (char **text : {&language_text, &type_check_text, &range_check_text, &case_sensitivity_text})
    set_setting_text(text, "auto");
  select_language_by_id(language_auto);
}
