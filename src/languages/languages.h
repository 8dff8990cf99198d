// The language table as the rest of the debugger sees it: the constant
// record of operations each source language registers, the registry, the
// active language with its automatic or manual choice, the check settings,
// the language's number notation, and this folder's initialisers.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/format_cells.h"
#include "core/language_id.h"
#include "values/demangle_style.h"

struct type;
struct value_object;
struct objfile;
struct ui_file;
struct parsed_expression;
struct symbol;
struct block;
struct minimal_symbol;

enum check_setting : std::int32_t { check_off = 0, check_warn = 1, check_on = 2 };
enum case_setting : std::int32_t { case_on = 0, case_off = 1 };

// One number base.  `format` is the whole printf format of a long value;
// number text is built from prefix, letter and suffix only.
struct radix_format {
  const char *format;
  const char *prefix;
  const char *letter;
  const char *suffix;
};

// A row of the table by which an expression is printed back as text; a
// null text ends the table.
struct operator_print_row {
  const char *text;
  int element_opcode;
  int precedence;
  int right_associative;
};

inline constexpr std::uint32_t language_magic = 910823;

struct language_definition {
  const char *name;
  language_id id;
  type **const *builtin_types;  // null-ended
  check_setting range_check_default;
  check_setting type_check_default;
  case_setting case_sensitivity_default;
  // 0 on success.
  int (*parse)();
  void (*parse_error)(const char *message);  // never returns
  // Null: the standard evaluator.
  value_object *(*evaluate)(type *expect_type, parsed_expression *exp, int *pos, int eval_mode);
  void (*printchar)(int c, ui_file *stream);
  void (*printstr)(ui_file *stream, const char *bytes, unsigned length, int width,
                   int force_ellipses);
  void (*emit_char)(int c, ui_file *stream, int quoter);
  type *(*create_fundamental_type)(objfile *owner, int fundamental_id);
  void (*print_type)(type *t, const char *variable_name, ui_file *stream, int show, int level);
  int (*val_print)(type *t, const char *contents, int embedded_offset, core_addr address,
                   ui_file *stream, int format, int deref_ref, int recurse, int pretty);
  int (*value_print)(value_object *v, ui_file *stream, int format, int pretty);
  radix_format binary_format;
  radix_format octal_format;
  radix_format decimal_format;
  radix_format hex_format;
  const operator_print_row *operator_table;
  std::uint8_t c_like_arrays;
  std::int8_t string_first_index;
  type **string_char_type;
  std::uint32_t magic;
};

// The record that parsing, printing and number text go through.
extern const language_definition *active_language;
// 0 while the language follows the program (automatic), 1 once the user
// chose one; likewise for the three checks.
extern int language_is_manual;
extern int range_check_is_manual;
extern int type_check_is_manual;
extern int case_sensitivity_is_manual;
extern check_setting range_check_setting;
extern check_setting type_check_setting;
extern case_setting case_sensitivity_setting;
// The record print_language_summary announced last.
extern const language_definition *last_announced_language;

// The active language's id.
inline language_id current_language_id()
{
  return active_language->id;
}

// Checks the magic and appends; the new count.  A record with a wrong
// magic is reported and never added.
int register_language_definition(const language_definition *record);
// Makes the first record of ID active and applies its check defaults; the
// id active before.  An id without record changes nothing.
language_id select_language_by_id(int id);
language_id language_id_by_name(const char *name);
const language_definition *language_record_for_id(int id);
const char *language_name_of_id(int id);
// The registered records in registration order.
int language_count();
const language_definition *language_record_at(int index);

// For each check still automatic, the active language's default.
void apply_language_check_defaults();
// Announces the language (and, without ONLY_LANGUAGE, the checks); with
// ONLY_LANGUAGE only when the active language was not announced yet.
void print_language_summary(int only_language);

// Number text in the active language's notation.  Each result lives in a
// buffer that the next call of the same function overwrites.
const char *local_hex_string_custom(std::uint64_t value, const char *modifier);
const char *local_hex_string_default(std::uint64_t value);
const char *hex_format_with_modifier(const char *modifier);
const char *octal_format_with_modifier(const char *modifier);
const char *decimal_format_with_modifier(const char *modifier);

// The type of comparisons and logical operators in the active language.
type *boolean_type_of_current_language();

// A failed check: a warning, an error or a note on err_stream, as the
// setting in force asks.
void type_check_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void range_check_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The operations of the records "unknown", "auto" and "local", which fail.
int unk_lang_parse();
[[noreturn]] void unk_lang_error(const char *message);
void unk_lang_printchar(int c, ui_file *stream);
void unk_lang_printstr(ui_file *stream, const char *bytes, unsigned length, int width,
                       int force_ellipses);
void unk_lang_emit_char(int c, ui_file *stream, int quoter);
type *unk_lang_create_fundamental_type(objfile *owner, int fundamental_id);
void unk_lang_print_type(type *t, const char *variable_name, ui_file *stream, int show,
                         int level);
int unk_lang_val_print(type *t, const char *contents, int embedded_offset, core_addr address,
                       ui_file *stream, int format, int deref_ref, int recurse, int pretty);
int unk_lang_value_print(value_object *v, ui_file *stream, int format, int pretty);

// The C family's fundamental type ID (the ids of the type layer), made in
// OWNER's type storage.
type *c_make_fundamental_type(objfile *owner, int id);

// The groups shared by the records that write numbers as C does.
inline constexpr radix_format c_style_binary_format = {"", "", "", ""};
inline constexpr radix_format c_style_octal_format = {"0%lo", "0", "o", ""};
inline constexpr radix_format c_style_decimal_format = {"%ld", "", "d", ""};
inline constexpr radix_format c_style_hex_format = {"0x%lx", "0x", "x", ""};

// EXPRESSION as source text in its language; the subexpression at *POS
// (which moves past it) inside an operator of precedence PREC.
void print_expression_text(const parsed_expression *expression, ui_file *stream);
void print_subexp(const parsed_expression *expression, int *pos, ui_file *stream, int prec);
// The dumps' name of an opcode, or "<unknown N>" (in a buffer the next
// call may overwrite).
const char *opcode_name(int opcode);
// T through the current language's type printer, declaring VARIABLE_NAME.
void print_type_via_language(type *t, const char *variable_name, ui_file *stream, int show);
// VALUE as a scalar of type T reads: an enumerator's name, a decimal, a
// character through the current language, or TRUE and FALSE.
void print_type_scalar(type *t, std::int64_t value, ui_file *stream);

// The expression dumps of "set debug expression": the cells one per line,
// and the expression as an indented tree, each under a heading with NOTE.
void dump_expression_elements(const parsed_expression *expression, ui_file *stream,
                              const char *note);
void dump_expression_tree(const parsed_expression *expression, ui_file *stream, const char *note);

// What the grammars ask of the symbol tables, which sit above the language
// table: the symbol tables fill it from install_symbol_table_hooks.  Until
// then no name is found and no macro expands.
struct grammar_symbol_services {
  // NAME in NAME_SPACE seen from SCOPE (the global scope when null), or
  // null.  With MEMBER_OF_THIS, *MEMBER_OF_THIS tells whether NAME is a
  // member of the current method's object; with FOUND_IN, *FOUND_IN gets
  // the block the symbol was found in.
  symbol *(*find)(const char *name, const block *scope, int name_space, int *member_of_this,
                  const block **found_in);
  int (*address_class_of)(const symbol *sym);
  type *(*type_of)(const symbol *sym);
  // The block of a function symbol.
  const block *(*function_block)(const symbol *sym);
  // The static block of the source file NAME, or null.
  const block *(*file_static_block)(const char *name);
  minimal_symbol *(*find_minimal_symbol)(const char *name);
  // Non-zero when any object file has full or partial symbol tables.
  int (*have_symbol_tables)();
  // Non-zero when INNER lies inside OUTER (or is OUTER).
  int (*block_contains)(const block *outer, const block *inner);
  // The name a user reads (demangled when demangling is on).
  const char *(*print_name)(const symbol *sym);
  // The function whose body B is, or null.
  symbol *(*block_function)(const block *b);
  // The name of the minimal symbol at or before ADDRESS, with its address
  // in *START; null when none covers it.
  const char *(*symbol_at_address)(core_addr address, core_addr *start);
  // The expansion of the macro call at *CURSOR (a malloc'd text; *CURSOR
  // moves past the call), or null when it is no macro call.
  char *(*expand_macro)(const char **cursor);
};
extern grammar_symbol_services grammar_symbols;

// Gives expression building the active language, its grammar and the dumps;
// install_language_hooks calls it.
void install_expression_language_hooks();

// Puts the current language's entries in the type layer's environment
// and the language check after every command in the top level; the first
// of this folder's initialisers (init_language_commands) calls it.
void install_language_hooks();
void init_language_commands();
void init_c_languages();
void init_fortran_language();
void init_java_language();
void init_modula2_language();
void init_pascal_language();
void init_pascal_print_settings();
void init_scheme_language();
void init_fortran_common_commands();
