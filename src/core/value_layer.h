// What core, the command tables and the top level ask of the value layer,
// which sits above them: the evaluation of expression texts, the release
// of the values a command made, the end of the display being shown, and
// whether a type is a pointer that can be followed.  The value layer fills
// value_layer from its first initialiser (install_value_layer); until then
// evaluating an expression is an error and the rest does nothing.
#pragma once

struct type;

struct value_layer_operations {
  // The value of the expression TEXT as an integer, or as an address.
  long long (*eval_text_as_integer)(const char *text);
  unsigned (*eval_text_as_address)(const char *text);
  // The value of the expression at *CURSOR, which is left at the ',' that
  // ends it or at the end of the text.
  long long (*eval_text_up_to_comma)(const char **cursor);
  // Frees every value made since the last call.
  void (*free_all_chained_values)();
  // A throw while a display is shown stops showing that display.
  void (*disable_display_in_progress)();
  // Whether T is a pointer whose target can be shown.
  int (*is_dereferenceable_pointer)(type *t);
};
extern value_layer_operations value_layer;
