// The V3 decoder's type productions, written in C++ declarator syntax:
// qualifiers after the type ('char const*'), a blank before a parenthesised
// declarator ('void (*)(int)', 'int (*) [10]'), and the substitution
// candidate each type adds.

#include "support/demangle_v3_state.h"

namespace {

struct v3_builtin {
  const char *cxx;
  const char *java;  // null: as in C++
};

// Indexed by code letter; a null C++ text marks an unused letter.
constexpr v3_builtin v3_builtin_types[26] = {
    {"signed char", nullptr},        // a
    {"bool", "boolean"},             // b
    {"char", "byte"},                // c
    {"double", nullptr},             // d
    {"long double", nullptr},        // e
    {"float", nullptr},              // f
    {"__float128", nullptr},         // g
    {"unsigned char", nullptr},      // h
    {"int", nullptr},                // i
    {"unsigned", nullptr},           // j
    {nullptr, nullptr},              // k
    {"long", nullptr},               // l
    {"unsigned long", nullptr},      // m
    {"__int128", nullptr},           // n
    {"unsigned __int128", nullptr},  // o
    {nullptr, nullptr},              // p
    {nullptr, nullptr},              // q
    {nullptr, nullptr},              // r
    {"short", nullptr},              // s
    {"unsigned short", nullptr},     // t
    {nullptr, nullptr},              // u: a vendor type, read by name
    {"void", nullptr},               // v
    {"wchar_t", "char"},             // w
    {"long long", "long"},           // x
    {"unsigned long long", nullptr}, // y
    {"...", nullptr},                // z
};

// "r", "V", "K": the qualifiers go after the type they qualify, or, for an
// array, after its element: 'char const[3]'.
v3_status v3_parse_qualified_type(v3_demangle_state &dm, v3_hole &hole)
{
  long caret = v3_result_get_caret(dm);
  std::string qualifiers;
  v3_parse_cv_qualifiers(dm, qualifiers);
  std::string written = " " + qualifiers;
  if (v3_status s = v3_result_add(dm, written))
    return s;
  v3_result_shift_caret(dm, -static_cast<long>(written.size()));
  v3_status s = v3_parse_type(dm);
  v3_hole inner = dm.type_hole;
  if (!s && inner.exists() && inner.is_array) {
    std::string &text = dm.result.back().text;
    text.erase(v3_result_position(dm), written.size());
    text.insert(inner.at, written);
    hole = {inner.at + written.size(), true};
  }
  v3_result_set_caret(dm, caret);
  return s;
}

// Where a pointer, reference or member mark goes into a type just written
// with hole INNER: into its declarator, or into new parentheses before an
// array's bounds ('int (&) [3]').
v3_status v3_enter_hole(v3_demangle_state &dm, v3_hole inner, std::size_t &insert_position,
                        bool &has_hole)
{
  has_hole = inner.exists();
  if (!has_hole)
    return v3_ok;
  insert_position = inner.at;
  if (!inner.is_array)
    return v3_ok;
  insert_position += 2;
  return v3_result_insert(dm, inner.at, " () ");
}

}  // namespace

v3_status v3_parse_type(v3_demangle_state &dm)
{
  v3_depth_guard guard(dm);
  if (guard.too_deep())
    return v3_too_deep;
  std::size_t start = v3_result_position(dm);
  const v3_template_arg_list *lists = v3_current_template_arg_list(dm);
  bool is_template = false;
  bool is_candidate = true;
  v3_hole hole;
  char peek = v3_peek(dm);
  v3_status s = v3_ok;
  if (v3_is_digit(peek) || peek == 'N' || peek == 'Z') {
    s = v3_parse_class_enum_type(dm, is_template);
  } else if (v3_is_lower(peek) && peek != 'r') {
    s = v3_parse_builtin_type(dm);
    // A vendor type is a name of its own and, unlike the others, a candidate.
    is_candidate = peek == 'u';
  } else {
    switch (peek) {
    case 'r':
    case 'V':
    case 'K': s = v3_parse_qualified_type(dm, hole); break;
    case 'F': return "Non-pointer or -reference function type.";
    case 'A':
      s = v3_parse_array_type(dm, nullptr);
      hole = dm.type_hole;
      break;
    case 'T':
      s = v3_parse_template_param(dm);
      if (!s && v3_peek(dm) == 'I') {
        // The parameter alone is a candidate, then the whole template-id.
        s = v3_add_substitution(dm, start, is_template);
        if (!s)
          s = v3_parse_template_args(dm);
      } else {
        hole = dm.type_hole;
      }
      break;
    case 'S': {
      // A numbered substitution ("S_", "S<base 36>_") is no new candidate;
      // an abbreviation is, unless it was all that was read ("Ss").
      char kind = v3_peek_next(dm);
      if (v3_is_digit(kind) || v3_is_upper(kind) || kind == '_') {
        s = v3_parse_substitution(dm, is_template);
        hole = dm.type_hole;
        if (!s && v3_peek(dm) == 'I') {
          hole = {};
          s = v3_parse_template_args(dm);
        } else {
          is_candidate = false;
        }
      } else {
        std::size_t at = dm.next;
        s = v3_parse_class_enum_type(dm, is_template);
        if (dm.next == at + 2)
          is_candidate = false;
      }
      break;
    }
    case 'P':
    case 'R':
    case 'M': {
      std::size_t insert_position = 0;
      bool has_hole = false;
      s = v3_parse_type_modifiers(dm, insert_position, start, has_hole);
      if (has_hole)
        hole = {insert_position, false};
      is_candidate = false;  // the modifiers add their own
      break;
    }
    case 'C':
    case 'G':
      v3_advance(dm);
      s = v3_result_add(dm, peek == 'C' ? "complex " : "imaginary ");
      if (!s)
        s = v3_parse_type(dm);
      break;
    case 'U':
      v3_advance(dm);
      s = v3_parse_source_name(dm);
      if (!s)
        s = v3_result_add_char(dm, ' ');
      if (!s)
        s = v3_parse_type(dm);
      break;
    default: return "Unexpected character in <type>.";
    }
  }
  if (s)
    return s;
  if (is_candidate)
    if (v3_status added = v3_add_substitution(dm, start, is_template, hole))
      return added;
  v3_pop_template_arg_lists_to(dm, lists);
  dm.type_hole = hole;
  return v3_ok;
}

v3_status v3_parse_type_modifiers(v3_demangle_state &dm, std::size_t &insert_position,
                                  std::size_t substitution_start, bool &has_hole)
{
  v3_depth_guard guard(dm);
  if (guard.too_deep())
    return v3_too_deep;
  char peek = v3_peek(dm);
  switch (peek) {
  case 'P':
  case 'R': {
    v3_advance(dm);
    if (v3_status s = v3_parse_type_modifiers(dm, insert_position, substitution_start, has_hole))
      return s;
    // Java has no pointer mark; the position moves only past what was written.
    if (peek == 'P' && dm.style == v3_style_java)
      break;
    if (v3_status s = v3_result_insert(dm, insert_position, peek == 'P' ? "*" : "&"))
      return s;
    ++insert_position;
    break;
  }
  case 'M': {
    v3_advance(dm);
    v3_result_push(dm);
    v3_status class_status = v3_parse_type(dm);
    v3_result_entry class_type = v3_result_pop(dm);
    if (class_status)
      return class_status;
    char member = v3_peek(dm);
    if (member == 'F') {
      if (v3_status s = v3_parse_type_modifiers(dm, insert_position, substitution_start, has_hole))
        return s;
    } else if (member == 'A') {
      if (v3_status s = v3_parse_array_type(dm, &insert_position))
        return s;
      has_hole = true;
    } else {
      if (v3_status s = v3_parse_type(dm))
        return s;
      // 'void (*A::*)()', 'int (A::*) [3]', 'int A::*'.
      if (v3_status s = v3_enter_hole(dm, dm.type_hole, insert_position, has_hole))
        return s;
      if (!has_hole) {
        if (!v3_result_ends_with_space(dm))
          if (v3_status s = v3_result_add_char(dm, ' '))
            return s;
        insert_position = v3_result_position(dm);
      }
    }
    if (v3_status s = v3_result_insert(dm, insert_position, class_type.text + "::*"))
      return s;
    insert_position += class_type.text.size() + 3;
    break;
  }
  case 'F': {
    // 'void ()(int)': the return type goes before the "()", the pointer
    // marks inside it.
    insert_position = v3_result_position(dm);
    if (v3_status s = v3_result_add(dm, "()"))
      return s;
    std::string return_tail;
    if (v3_status s = v3_parse_function_type(dm, &insert_position, return_tail))
      return s;
    if (v3_status s = v3_result_add(dm, return_tail))
      return s;
    ++insert_position;
    has_hole = true;
    break;
  }
  case 'A':
    if (v3_status s = v3_parse_array_type(dm, &insert_position))
      return s;
    has_hole = true;
    break;
  default:
    // The pointed-to type added its own candidate.  A pointer to a type
    // with a hole goes into it: 'void (**)()'.
    if (v3_status s = v3_parse_type(dm))
      return s;
    if (v3_status s = v3_enter_hole(dm, dm.type_hole, insert_position, has_hole))
      return s;
    if (!has_hole)
      insert_position = v3_result_position(dm);
    return v3_ok;
  }
  return v3_add_substitution(dm, substitution_start, false,
                             has_hole ? v3_hole{insert_position, false} : v3_hole{});
}

v3_status v3_parse_function_type(v3_demangle_state &dm, std::size_t *return_position,
                                 std::string &return_tail)
{
  if (v3_status s = v3_expect_char(dm, 'F'))
    return s;
  if (v3_peek(dm) == 'Y') {
    v3_advance(dm);
    if (v3_verbose_flag)
      if (v3_status s = v3_result_add(dm, " [extern \"C\"] "))
        return s;
  }
  if (v3_status s = v3_parse_bare_function_type(dm, return_position, return_tail))
    return s;
  return v3_expect_char(dm, 'E');
}

v3_status v3_parse_bare_function_type(v3_demangle_state &dm, std::size_t *return_position,
                                      std::string &return_tail)
{
  v3_depth_guard guard(dm);
  if (guard.too_deep())
    return v3_too_deep;
  if (v3_status s = v3_result_add_char(dm, '('))
    return s;
  // -1 while the return type is still to come; then the parameter position.
  int sequence = return_position ? -1 : 0;
  for (; !v3_at_end(dm) && v3_peek(dm) != 'E'; ++sequence) {
    if (sequence == -1) {
      v3_result_push(dm);
      v3_status s = v3_parse_type(dm);
      v3_hole hole = dm.type_hole;
      v3_result_entry return_type = v3_result_pop(dm);
      if (s)
        return s;
      // A return type with a hole wraps the declarator: 'void (*f(int))(double)'.
      if (hole.exists() && !hole.is_array) {
        return_tail = return_type.text.substr(hole.at);
        return_type.text.resize(hole.at);
      } else if (return_type.text.empty() || return_type.text.back() != ' ') {
        return_type.text += ' ';
      }
      if (v3_status inserted = v3_result_insert(dm, *return_position, return_type.text))
        return inserted;
      *return_position += return_type.text.size();
    } else if (v3_peek(dm) == 'v') {
      v3_advance(dm);
    } else {
      if (sequence > 0)
        if (v3_status s = v3_result_add(dm, ", "))
          return s;
      if (v3_status s = v3_parse_type(dm))
        return s;
    }
  }
  if (v3_status s = v3_result_add_char(dm, ')'))
    return s;
  if (sequence == -1)
    return "Missing function return type.";
  if (sequence == 0)
    return "Missing function parameter.";
  return v3_ok;
}

// With an insertion point the array is pointed or referred to: 'int () [10]'
// leaves the point between the parentheses.  The bound of an array of arrays
// goes before the element's own ('A2_A3_i' reads 'int[2][3]'), and into the
// hole of an element that has one ('void (*[2])()').  Leaves the array hole
// in type_hole.
v3_status v3_parse_array_type(v3_demangle_state &dm, std::size_t *insert_position)
{
  v3_depth_guard guard(dm);
  if (guard.too_deep())
    return v3_too_deep;
  if (v3_status s = v3_expect_char(dm, 'A'))
    return s;
  std::string bound;
  char peek = v3_peek(dm);
  if (v3_is_digit(peek)) {
    if (v3_status s = v3_copy_number_text(dm, bound, 10, false))
      return s;
  } else if (peek != '_') {
    v3_result_push(dm);
    v3_status s = v3_parse_expression(dm);
    bound = v3_result_pop(dm).text;
    if (s)
      return s;
  }
  if (v3_status s = v3_expect_char(dm, '_'))
    return s;
  if (v3_status s = v3_parse_type(dm))
    return s;
  v3_hole element = dm.type_hole;
  bool in_declarator = element.exists() && !element.is_array;
  std::size_t dims = element.exists() ? element.at : v3_result_position(dm);
  if (insert_position) {
    std::string_view parentheses = in_declarator ? "() " : " () ";
    if (v3_status s = v3_result_insert(dm, dims, parentheses))
      return s;
    *insert_position = dims + parentheses.size() - 2;
    dims += parentheses.size();
  }
  if (v3_status s = v3_result_insert(dm, dims, "[" + bound + "]"))
    return s;
  dm.type_hole = {dims, true};
  return v3_ok;
}

v3_status v3_parse_class_enum_type(v3_demangle_state &dm, bool &is_template)
{
  return v3_parse_name(dm, is_template);
}

v3_status v3_parse_builtin_type(v3_demangle_state &dm)
{
  char code = v3_peek(dm);
  if (!v3_is_lower(code))
    return "Non-alphabetic <builtin-type> code.";
  if (code == 'u') {
    v3_advance(dm);
    return v3_parse_source_name(dm);
  }
  const v3_builtin &row = v3_builtin_types[code - 'a'];
  if (!row.cxx)
    return "Unrecognized <builtin-type> code.";
  v3_advance(dm);
  return v3_result_add(dm, dm.style == v3_style_java && row.java ? row.java : row.cxx);
}

void v3_parse_cv_qualifiers(v3_demangle_state &dm, std::string &qualifiers)
{
  for (;;) {
    char code = v3_peek(dm);
    const char *word = code == 'r' ? "restrict" : code == 'V' ? "volatile"
                       : code == 'K' ? "const" : nullptr;
    if (!word)
      return;
    if (!qualifiers.empty())
      qualifiers += ' ';
    qualifiers += word;
    v3_advance(dm);
  }
}
