// What the language table gives the layers below it: the type layer's and
// the value layer's entries for the current language, and the top level's
// check after every command line that a language which changed by itself
// is announced.

#include "languages/language_state.h"
#include "languages/languages.h"

#include "core/pager.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_print.h"

namespace {

// Returns null when no language is active, so the type layer has to cope with an absent table.
type **const *language_primitive_types()
{
  return active_language != nullptr ? active_language->builtin_types : nullptr;
}

type *language_string_char_type()
{
  // The record holds the address of a type variable, not the type, so the variable is read at the
  // time of the call. Without such an entry the built-in char type is used.
  if (active_language != nullptr && active_language->string_char_type != nullptr)
    return *active_language->string_char_type;
  return builtin_type_char;
}

type *language_fundamental_type(objfile *owner, int id)
{
  // A language need not supply this function; null then tells the caller that no type was made.
  if (active_language == nullptr || active_language->create_fundamental_type == nullptr)
    return nullptr;
  return active_language->create_fundamental_type(owner, id);
}

int language_has_c_style_arrays()
{
  return active_language->c_like_arrays;
}

int language_string_lower_bound()
{
  return active_language->string_first_index;
}

// This and the next two functions look up active_language on every call. That is why the hooks can
// be installed once and still follow each change of language.
int language_val_print(type *t, const char *contents, int embedded_offset, core_addr address,
                       ui_file *stream, int format, int deref_ref, int recurse, int pretty)
{
  return active_language->val_print(t, contents, embedded_offset, address, stream, format,
                                    deref_ref, recurse, pretty);
}

int language_value_print(value_object *v, ui_file *stream, int format, int pretty)
{
  return active_language->value_print(v, stream, format, pretty);
}

void language_printstr(ui_file *stream, const char *bytes, unsigned length, int width,
                       int force_ellipses)
{
  active_language->printstr(stream, bytes, length, width, force_ellipses);
}

// Only octal and hexadecimal have their own case; every other letter, not just 'd', gets the
// decimal format.
const char *language_number_format(int letter, const char *modifier)
{
  switch (letter) {
  case 'o':
    return octal_format_with_modifier(modifier);
  case 'x':
    return hex_format_with_modifier(modifier);
  default:
    return decimal_format_with_modifier(modifier);
  }
}

// Gives the text to put before and after a number in the active language. The letters 't', 'o' and
// 'd' choose binary, octal and decimal, and anything else falls to hexadecimal.
void language_radix_affixes(int letter, const char **prefix, const char **suffix)
{
  const radix_format &group = letter == 't'   ? active_language->binary_format
                              : letter == 'o' ? active_language->octal_format
                              : letter == 'd' ? active_language->decimal_format
                                              : active_language->hex_format;
  *prefix = group.prefix;
  *suffix = group.suffix;
}

// Types named in messages go to the error stream, so they appear with the message and not in the
// command's ordinary output.
void print_type_in_message(type *t)
{
  print_type_via_language(t, "", err_stream, -1);
}

// After each command: a language that changed by itself is announced, and
// a language that differs from the selected frame's is warned about once.
void check_frame_language()
{
  // For an automatic change the summary prints the new name and also records it as announced, so
  // the next command stays quiet. A change made by hand is not announced here.
  if (active_language != last_announced_language) {
    if (!language_is_manual)
      print_language_summary(1);
    // A new language deserves a fresh warning, so the flag is cleared before it is tested below.
    language_warning_given = 0;
  }
  if (language_warning_given)
    return;
  const language_id frame = selected_frame_language_fn();
  // An unknown frame language is no mismatch; it is also what the default frame function returns.
  // After one warning the flag keeps later commands silent until the language changes.
  if (frame != language_unknown && frame != active_language->id) {
    print_paged("%s\n", "Warning: the current language does not match this frame.");
    language_warning_given = 1;
  }
}

}  // namespace

// Serves the commands directly and is also installed as a print hook below. It forwards to the
// active language with a final argument of 0.
void print_type_via_language(type *t, const char *variable_name, ui_file *stream, int show)
{
  active_language->print_type(t, variable_name, stream, show, 0);
}

// Fills the function tables of the lower layers, which thereby reach the current language without
// depending on this one. It must run before those layers use the entries.
void install_language_hooks()
{
  type_env.primitive_types = language_primitive_types;
  type_env.string_char_type = language_string_char_type;
  type_env.create_fundamental_type = language_fundamental_type;
  type_env.print_type_for_message = print_type_in_message;
  // This table is filled by position, so the order of the functions has to match its members.
  language_print = {language_val_print, language_value_print, language_printstr,
                    language_number_format, language_radix_affixes, print_type_via_language};
  value_env.c_style_arrays = language_has_c_style_arrays;
  value_env.string_lower_bound = language_string_lower_bound;
  value_env.boolean_type = boolean_type_of_current_language;
  value_env.hex_text = local_hex_string_default;
  // From here on the top level reaches check_frame_language through this pointer.
  language_check_hook = check_frame_language;
  install_expression_language_hooks();
}
