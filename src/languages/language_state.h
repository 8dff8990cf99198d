// The language folder's own state: the texts behind the four settings and
// the functions that rebuild them from the values in force.
#pragma once

#include "languages/languages.h"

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

// The selected frame's language (unknown without one): execution control's
// answer; a stand-in answers unknown until frames exist, and tests put in
// their own.
extern language_id (*selected_frame_language_fn)();
