// What the V3 decoder's productions share: the cursor over the mangled
// text, the stack of result texts with their carets, the substitution table,
// the template-argument lists, and the bounds that keep a hostile name cheap.
// Private to the decoder's files.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/demangle_depth.h"

// Null for success, else a fixed text saying what went wrong.  The texts
// are never shown: the entries turn every one of them into a null result.
using v3_status = const char *;
inline constexpr v3_status v3_ok = nullptr;

inline constexpr const char v3_allocation_failed[] = "Allocation failed.";
inline constexpr const char v3_error[] = "Error.";
inline constexpr const char v3_internal_error[] = "Internal error.";
// A number in the name that does not fit the decoder's int arithmetic.
inline constexpr const char v3_number_out_of_range[] = "Number out of range.";
inline constexpr const char v3_too_deep[] = "Name nested too deeply.";
inline constexpr const char v3_too_long[] = "Demangled text too long.";

inline constexpr int v3_style_cxx = 0;
inline constexpr int v3_style_java = 4;
inline constexpr int v3_style_plain = 0x4000;

// Set by demangle_v3 from option 0x8; the other entries use its current value.
extern bool v3_verbose_flag;

// One text under construction.  Writes go to text.size() + caret, so a tail
// (" const", the "()" of a function type) stays at the end.  caret <= 0.
struct v3_result_entry {
  std::string text;
  long caret = 0;
};

inline constexpr std::size_t v3_no_hole = std::string::npos;

// Where an enclosing declarator goes into a type.  A declarator hole lies
// inside parentheses already ('void (*)(int)', 'int (*) [3]': just after
// the "*"); an array hole is where the bounds begin ('int[3]': before the
// "["), and whatever goes there brings its own parentheses.  Remembered
// with substitutions and template arguments, so that a type read back
// through them nests like one written out.
struct v3_hole {
  std::size_t at = v3_no_hole;
  bool is_array = false;
  bool exists() const { return at != v3_no_hole; }
};

// HOLE, a position in the text from START to END, as an offset from START.
inline v3_hole v3_hole_from(v3_hole hole, std::size_t start, std::size_t end)
{
  if (!hole.exists() || hole.at < start || hole.at > end)
    return {};
  return {hole.at - start, hole.is_array};
}

// HOLE, an offset into a text written at AT, as a position.
inline v3_hole v3_hole_at(v3_hole hole, std::size_t at)
{
  return hole.exists() ? v3_hole{at + hole.at, hole.is_array} : v3_hole{};
}

struct v3_substitution {
  std::string text;
  bool is_template = false;
  v3_hole hole;  // an offset into text
};

struct v3_template_arg {
  std::string text;
  v3_hole hole;  // an offset into text
};

struct v3_template_arg_list {
  std::vector<v3_template_arg> args;
};

struct v3_demangle_state {
  std::string_view name;
  std::size_t next = 0;
  std::vector<v3_result_entry> result;  // back() is the top
  std::vector<v3_substitution> substitutions;
  // back() is the current list; owned through pointers so that a remembered
  // "current list" stays valid while others are pushed.
  std::vector<std::unique_ptr<v3_template_arg_list>> template_arg_lists;
  std::string recent_source_name;
  int style = v3_style_cxx;
  int constructor_kind = 0;
  int destructor_kind = 0;
  // The hole of the type (substitution, template parameter) written last,
  // as a position in the top entry.
  v3_hole type_hole;

  v3_demangle_state(std::string_view mangled, int decode_style);
};

// Counts one level of production nesting for as long as it lives, in the
// count shared with the other decoders; past the bound (or once the shared
// write budget is spent) the level must fail at once.
class v3_depth_guard {
public:
  explicit v3_depth_guard(v3_demangle_state &dm) : shared(dm.name.size()) {}
  bool too_deep() const { return !shared.ok(); }

private:
  demangle_depth_guard shared;
};

// Character classes of the C locale over ASCII only.
inline bool v3_is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool v3_is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool v3_is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Cursor.  Past the end every peek reads '\0' and nothing advances.
inline bool v3_at_end(const v3_demangle_state &dm) { return dm.next >= dm.name.size(); }
inline char v3_peek(const v3_demangle_state &dm) { return v3_at_end(dm) ? '\0' : dm.name[dm.next]; }
inline char v3_peek_next(const v3_demangle_state &dm)
{
  return dm.next + 1 < dm.name.size() ? dm.name[dm.next + 1] : '\0';
}
inline void v3_advance(v3_demangle_state &dm)
{
  if (!v3_at_end(dm))
    ++dm.next;
}
inline char v3_next_char(v3_demangle_state &dm)
{
  char c = v3_peek(dm);
  v3_advance(dm);
  return c;
}
v3_status v3_expect_char(v3_demangle_state &dm, char c);

// Result stack and writing (demangle_v3_output.cc).
void v3_result_push(v3_demangle_state &dm);
v3_result_entry v3_result_pop(v3_demangle_state &dm);
std::size_t v3_result_position(const v3_demangle_state &dm);
long v3_result_get_caret(const v3_demangle_state &dm);
void v3_result_set_caret(v3_demangle_state &dm, long caret);
void v3_result_shift_caret(v3_demangle_state &dm, long amount);
bool v3_result_ends_with_space(const v3_demangle_state &dm);
v3_status v3_result_add(v3_demangle_state &dm, std::string_view text);
v3_status v3_result_add_char(v3_demangle_state &dm, char c);
v3_status v3_result_insert(v3_demangle_state &dm, std::size_t position, std::string_view text);
v3_status v3_add_separated_char(v3_demangle_state &dm, char c);
// Every byte written, to results and to substitution copies, counts against
// the shared budget: substitutions let a short name ask for exponential text.
v3_status v3_charge(v3_demangle_state &dm, std::size_t bytes);
void v3_append_decimal(std::string &text, long long value);

// Numbers (demangle_v3_output.cc).
v3_status v3_copy_number_text(v3_demangle_state &dm, std::string &text, int base, bool is_signed);
v3_status v3_parse_number(v3_demangle_state &dm, long &value, int base, bool is_signed);

// Substitutions and template-argument lists (demangle_v3_substitutions.cc).
// HOLE: a position in the top entry.
v3_status v3_add_substitution(v3_demangle_state &dm, std::size_t start, bool is_template,
                              v3_hole hole = {});
const v3_substitution *v3_get_substitution(const v3_demangle_state &dm, std::size_t index);
v3_status v3_parse_substitution(v3_demangle_state &dm, bool &is_template);
std::unique_ptr<v3_template_arg_list> v3_template_arg_list_new();
void v3_template_arg_list_add(v3_template_arg_list &list, v3_template_arg arg);
const v3_template_arg *v3_template_arg_list_get(const v3_template_arg_list &list,
                                                std::size_t index);
void v3_push_template_arg_list(v3_demangle_state &dm, std::unique_ptr<v3_template_arg_list> list);
const v3_template_arg_list *v3_current_template_arg_list(const v3_demangle_state &dm);
void v3_pop_template_arg_lists_to(v3_demangle_state &dm, const v3_template_arg_list *list);

// Names (demangle_v3_names.cc).
v3_status v3_parse_mangled_name(v3_demangle_state &dm);
v3_status v3_parse_encoding(v3_demangle_state &dm);
v3_status v3_parse_name(v3_demangle_state &dm, bool &has_return_type);
v3_status v3_parse_nested_name(v3_demangle_state &dm, bool &has_return_type);
v3_status v3_parse_prefix(v3_demangle_state &dm, bool &has_return_type);
v3_status v3_parse_unqualified_name(v3_demangle_state &dm, bool &suppress_return_type);
v3_status v3_parse_source_name(v3_demangle_state &dm);
v3_status v3_parse_identifier(v3_demangle_state &dm, std::size_t length, std::string &identifier);
v3_status v3_parse_ctor_dtor_name(v3_demangle_state &dm);
v3_status v3_parse_special_name(v3_demangle_state &dm);
v3_status v3_parse_local_name(v3_demangle_state &dm);

// Operators (demangle_v3_operators.cc).  TYPE_OPERAND: the operand is a type.
v3_status v3_parse_operator_name(v3_demangle_state &dm, bool short_form, int &operand_count,
                                 bool &type_operand);

// Types (demangle_v3_types.cc).  Each type production leaves its hole in
// type_hole.  A return position of null: no return type.  RETURN_TAIL gets
// what of a return type with a hole must follow the parameters: the
// ")(double)" of 'void (*f(int))(double)'.
v3_status v3_parse_type(v3_demangle_state &dm);
v3_status v3_parse_type_modifiers(v3_demangle_state &dm, std::size_t &insert_position,
                                  std::size_t substitution_start, bool &has_hole);
v3_status v3_parse_function_type(v3_demangle_state &dm, std::size_t *return_position,
                                 std::string &return_tail);
v3_status v3_parse_bare_function_type(v3_demangle_state &dm, std::size_t *return_position,
                                      std::string &return_tail);
v3_status v3_parse_array_type(v3_demangle_state &dm, std::size_t *insert_position);
v3_status v3_parse_class_enum_type(v3_demangle_state &dm, bool &is_template);
v3_status v3_parse_builtin_type(v3_demangle_state &dm);
void v3_parse_cv_qualifiers(v3_demangle_state &dm, std::string &qualifiers);

// Template arguments, literals and expressions (demangle_v3_templates.cc).
v3_status v3_parse_template_args(v3_demangle_state &dm);
v3_status v3_parse_template_param(v3_demangle_state &dm);
v3_status v3_parse_template_arg(v3_demangle_state &dm);
v3_status v3_parse_literal(v3_demangle_state &dm);
v3_status v3_parse_expression(v3_demangle_state &dm);
v3_status v3_parse_scope_expression(v3_demangle_state &dm);
v3_status v3_parse_expr_primary(v3_demangle_state &dm);
