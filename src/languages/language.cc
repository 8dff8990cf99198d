// The language registry and the active language: registration with its
// magic check, lookups by id and name, selection with the check defaults
// that follow it, and the setting texts rebuilt from the values in force.

#include "languages/language_state.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The list is built on the first call and returned by reference, so callers change the one shared
// registry. It holds pointers only; the records must outlive their registration.
std::vector<const language_definition *> &language_registry()
{
  static std::vector<const language_definition *> registry = [] {
    std::vector<const language_definition *> v;
    v.reserve(4);
    return v;
  }();
  return registry;
}

const char *automatic_prefix(int is_manual)
{
  return is_manual ? "" : "auto; currently ";
}

// Builds the text that the user sees from the value in force, for example "warn" when set by hand
// and "auto; currently warn" when it follows the language.
void refresh_check_text(char **text, check_setting value, int is_manual, const char *which)
{
  static const char *const words[] = {"off", "warn", "on"};
  // The value is used as an index into the words, so it is checked first. The words must stay in
  // the order of the enumerators from check_off to check_on.
  if (value < check_off || value > check_on)
    report_error("Unrecognized %s check setting.", which);
  set_setting_text(text, (std::string(automatic_prefix(is_manual)) + words[value]).c_str());
}

}  // namespace

const language_definition *active_language = &unknown_language_definition;
// The placeholder active before start-up counts as announced: nothing has
// changed until a language is selected.
const language_definition *last_announced_language = &unknown_language_definition;
int language_is_manual = 0;
int range_check_is_manual = 0;
int type_check_is_manual = 0;
int case_sensitivity_is_manual = 0;
check_setting range_check_setting = check_off;
check_setting type_check_setting = check_off;
case_setting case_sensitivity_setting = case_on;
char *language_text = nullptr;
char *type_check_text = nullptr;
char *range_check_text = nullptr;
char *case_sensitivity_text = nullptr;

// Replaces a setting text and frees the old one. The variable must hold null or memory that free
// accepts, and pointers to the old text are invalid afterwards.
void set_setting_text(char **variable, const char *text)
{
  // The copy is made before the old text is freed, so a caller may pass the variable's own current
  // text.
  char *copy = strdup(text);
  std::free(*variable);
  *variable = copy;
}

// Depends on both the manual flag and the active language, so it has to run after either has
// changed.
void refresh_language_text()
{
  set_setting_text(&language_text,
                   (std::string(automatic_prefix(language_is_manual)) + active_language->name)
                       .c_str());
}

void refresh_type_check_text()
{
  refresh_check_text(&type_check_text, type_check_setting, type_check_is_manual, "type");
}

void refresh_range_check_text()
{
  refresh_check_text(&range_check_text, range_check_setting, range_check_is_manual, "range");
}

void refresh_case_sensitivity_text()
{
  // Here "on" comes first, unlike in the check settings, because the index is the case setting's
  // own value, starting at case_on.
  static const char *const words[] = {"on", "off"};
  if (case_sensitivity_setting < case_on || case_sensitivity_setting > case_off)
    report_error("Unrecognized case-sensitive setting.");
  set_setting_text(&case_sensitivity_text,
                   (std::string(automatic_prefix(case_sensitivity_is_manual)) +
                    words[case_sensitivity_setting])
                       .c_str());
}

// Appends the record and returns the new count. Duplicates are not looked for; the lookups return
// the first match, so an earlier record hides a later one with the same id or name.
int register_language_definition(const language_definition *record)
{
  if (record->magic != language_magic) {
    print_raw_to(err_stream, "Magic number of %s language struct wrong\n", record->name);
    report_internal_error(__FILE__, __LINE__, "failed internal consistency check");
  }
  language_registry().push_back(record);
  return static_cast<int>(language_registry().size());
}

// Both language pointers go back to the placeholder along with the list, so neither refers to a
// record that is no longer registered. Manual flags and check settings keep their values.
void clear_language_registry()
{
  language_registry().clear();
  active_language = &unknown_language_definition;
  last_announced_language = &unknown_language_definition;
}

// The initialisers are matched by position, so their order must follow the members of the snapshot
// type. The list of record pointers is copied, which makes later registrations invisible to the
// snapshot.
language_registry_snapshot snapshot_language_registry()
{
  return {language_registry(),      active_language,         last_announced_language,
          language_is_manual,       range_check_is_manual,   type_check_is_manual,
          case_sensitivity_is_manual, range_check_setting,   type_check_setting,
          case_sensitivity_setting};
}

// Assigns the saved values directly instead of selecting the language, since a selection would
// apply the language's defaults to settings that are not manual.
void restore_language_registry(const language_registry_snapshot &snapshot)
{
  language_registry() = snapshot.records;
  active_language = snapshot.active;
  last_announced_language = snapshot.last_announced;
  language_is_manual = snapshot.language_is_manual;
  range_check_is_manual = snapshot.range_check_is_manual;
  type_check_is_manual = snapshot.type_check_is_manual;
  case_sensitivity_is_manual = snapshot.case_sensitivity_is_manual;
  range_check_setting = snapshot.range_check;
  type_check_setting = snapshot.type_check;
  case_sensitivity_setting = snapshot.case_sensitivity;
}

int language_count()
{
  return static_cast<int>(language_registry().size());
}

// The index runs from 0 to language_count() - 1. The checked access throws for anything else,
// including a negative index, which becomes a very large one in the cast.
const language_definition *language_record_at(int index)
{
  return language_registry().at(static_cast<std::size_t>(index));
}

// Returns null for an id that is not registered; the callers below test for it.
const language_definition *language_record_for_id(int id)
{
  for (const language_definition *record : language_registry())
    if (record->id == id)
      return record;
  return nullptr;
}

// The name must match exactly, including case. An unregistered name gives language_unknown rather
// than an error.
language_id language_id_by_name(const char *name)
{
  for (const language_definition *record : language_registry())
    if (std::strcmp(record->name, name) == 0)
      return record->id;
  return language_unknown;
}

const char *language_name_of_id(int id)
{
  const language_definition *record = language_record_for_id(id);
  return record ? record->name : "Unknown";
}

// Switches the language and returns the former id, so that a caller can go back to it. An
// unregistered id changes nothing. The last announced language is left alone, which lets the check
// after each command notice the change.
language_id select_language_by_id(int id)
{
  language_id previous = active_language->id;
  const language_definition *record = language_record_for_id(id);
  if (!record)
    return previous;
  active_language = record;
  // The defaults are read from active_language, so this must follow the assignment above.
  apply_language_check_defaults();
  refresh_language_text();
  return previous;
}

// Settings made by hand survive a change of language. If range checking was set to "on" and the
// new language defaults to off, it stays on, while an automatic type check takes the new default.
void apply_language_check_defaults()
{
  if (!range_check_is_manual)
    range_check_setting = active_language->range_check_default;
  if (!type_check_is_manual)
    type_check_setting = active_language->type_check_default;
  if (!case_sensitivity_is_manual)
    case_sensitivity_setting = active_language->case_sensitivity_default;
  // All three texts are rebuilt, even for manual settings, because a set command may have left the
  // user's typed word, such as "auto", in one of them.
  refresh_range_check_text();
  refresh_type_check_text();
  refresh_case_sensitivity_text();
}
