// The language folder's own state: the texts behind the four settings and
// the functions that rebuild them from the values in force.
#pragma once

#include "languages/languages.h"

#include <vector>

// Heap texts (malloc'd) the settings engine stores into and frees; they
// always hold what "show" prints.
extern char *language_text;
extern char *type_check_text;
extern char *range_check_text;
extern char *case_sensitivity_text;

// Replaces a setting text with a heap copy of TEXT.
void set_setting_text(char **variable, const char *text);
void refresh_language_text();
// Each raises its "Unrecognized ... setting." for a value out of range.
void refresh_type_check_text();
void refresh_range_check_text();
void refresh_case_sensitivity_text();

// The records of this folder, and the registry's reset for tests.
extern const language_definition unknown_language_definition;
extern const language_definition local_language_definition;
extern const language_definition auto_language_definition;
void clear_language_registry();

// The registry, the active language and the check settings, as a test
// that replaces them keeps them to put back afterwards.
struct language_registry_snapshot {
  std::vector<const language_definition *> records;
  const language_definition *active;
  const language_definition *last_announced;
  int language_is_manual, range_check_is_manual, type_check_is_manual, case_sensitivity_is_manual;
  check_setting range_check, type_check;
  case_setting case_sensitivity;
};
language_registry_snapshot snapshot_language_registry();
void restore_language_registry(const language_registry_snapshot &snapshot);

// The selected frame's language (unknown without one): execution control's
// answer; a stand-in answers unknown until frames exist, and tests put in
// their own.
extern language_id (*selected_frame_language_fn)();
