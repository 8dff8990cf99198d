// The language table as the rest of the debugger sees it, and this
// folder's initialisers.
#pragma once

enum language_id {
  language_unknown = 0,
  language_auto = 1,
  language_c = 2,
  language_cplus = 3,
  language_java = 5,
};

// The current language's id.
extern int current_language_id;

// Makes the language with this id current.
void select_language_by_id(int id);

void init_language_commands();
void init_c_languages();
void init_fortran_language();
void init_java_language();
void init_modula2_language();
void init_pascal_language();
void init_pascal_print_settings();
void init_scheme_language();
void init_fortran_common_commands();
