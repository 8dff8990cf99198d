// The V3 decoder's name productions: encodings, plain, nested and local
// names, source names and their identifiers, constructor and destructor
// names, and the special names (tables, guards, thunks).

#include "support/demangle_v3_state.h"

namespace {

// Decodes the name part of a V3 link name by recursive descent: each production reads at the
// state's cursor, adds text at the caret of the topmost result, and returns a status that is zero
// on success. An encoding is either a special name or a name with optional parameter types; nested
// and local names lead back into the same productions. Names report through a flag whether a
// return type is encoded after them, which the encoding needs to read the types correctly. The
// state also carries the last source name, which constructors and destructors print again, and the
// kind of each that was met.
constexpr const char *v3_constructor_flavours[] = {"in-charge", "not-in-charge", "allocating"};
// Indexed by the flavour digit less '0', whereas the constructor words start at '1'.
constexpr const char *v3_destructor_flavours[] = {"in-charge deleting", "in-charge",
                                                  "not-in-charge"};

int v3_hex_value(char c)
{
  if (v3_is_digit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Anonymous namespaces arrive as "_GLOBAL_" + one of "._$" + "N" + noise.
bool v3_is_anonymous_namespace(std::string_view identifier)
{
  constexpr std::string_view prefix = "_GLOBAL_";
  // The size test asks for two characters beyond the prefix, so the mark and the "N" can be read
  // without a further check.
  if (identifier.substr(0, prefix.size()) != prefix || identifier.size() < prefix.size() + 2)
    return false;
  char mark = identifier[prefix.size()];
  return (mark == '.' || mark == '_' || mark == '$') && identifier[prefix.size() + 1] == 'N';
}

// A nv-offset: one signed number, shown only in verbose mode.
v3_status v3_parse_nv_offset(v3_demangle_state &dm)
{
  std::string number;
  // The number is read even when it will not be shown, since the cursor must move past it.
  if (v3_status s = v3_copy_number_text(dm, number, 10, true))
    return s;
  if (!v3_verbose_flag)
    return v3_ok;
  return v3_result_add(dm, " [nv:" + number + "]");
}

// A v-offset: two signed numbers separated by "_".
v3_status v3_parse_v_offset(v3_demangle_state &dm)
{
  std::string offset, vcall_offset;
  if (v3_status s = v3_copy_number_text(dm, offset, 10, true))
    return s;
  if (v3_status s = v3_expect_char(dm, '_'))
    return s;
  if (v3_status s = v3_copy_number_text(dm, vcall_offset, 10, true))
    return s;
  if (!v3_verbose_flag)
    return v3_ok;
  return v3_result_add(dm, " [v:" + offset + "," + vcall_offset + "]");
}

v3_status v3_parse_call_offset(v3_demangle_state &dm)
{
  char kind = v3_peek(dm);
  if (kind != 'h' && kind != 'v')
    return "Unrecognized <call-offset>.";
  v3_advance(dm);
  // The final "_" closes either kind. A v-offset has already used one between its two numbers, so
  // "v0_16_" is read whole.
  if (v3_status s = kind == 'h' ? v3_parse_nv_offset(dm) : v3_parse_v_offset(dm))
    return s;
  return v3_expect_char(dm, '_');
}

// "Th", "Tv", "Tc": the thunk's words, its offsets, " to " and the target.
v3_status v3_parse_thunk(v3_demangle_state &dm, char kind)
{
  const char *words = kind == 'h' ? "non-virtual thunk" : kind == 'v' ? "virtual thunk"
                                                                      : "covariant return thunk";
  if (v3_status s = v3_result_add(dm, words))
    return s;
  // A covariant thunk has two complete call offsets, each with its own letter and closing "_". For
  // the other two the letter was already read as KIND, so the bare offset is parsed here and its
  // "_" taken afterwards. "Th16_N1A1fEv" gives "non-virtual thunk to A::f()".
  if (kind == 'c') {
    if (v3_status s = v3_parse_call_offset(dm))
      return s;
    if (v3_status s = v3_parse_call_offset(dm))
      return s;
  } else {
    if (v3_status s = kind == 'h' ? v3_parse_nv_offset(dm) : v3_parse_v_offset(dm))
      return s;
    if (v3_status s = v3_expect_char(dm, '_'))
      return s;
  }
  if (v3_status s = v3_result_add(dm, " to "))
    return s;
  return v3_parse_encoding(dm);
}

// "TC": construction vtable for the base T2 in the derived type T1.
v3_status v3_parse_construction_vtable(v3_demangle_state &dm)
{
  if (v3_status s = v3_result_add(dm, "construction vtable for "))
    return s;
  // The derived type is encoded first but printed last, so it is decoded into a result of its own:
  // "TC1D0_1B" gives "construction vtable for B-in-D". The pop comes before the status test to
  // keep the result stack balanced on failure.
  v3_result_push(dm);
  v3_status derived_status = v3_parse_type(dm);
  v3_result_entry derived = v3_result_pop(dm);
  if (derived_status)
    return derived_status;
  std::string offset;
  if (v3_status s = v3_copy_number_text(dm, offset, 10, true))
    return s;
  if (v3_status s = v3_expect_char(dm, '_'))
    return s;
  if (v3_status s = v3_parse_type(dm))
    return s;
  if (v3_status s = v3_result_add(dm, "-in-"))
    return s;
  if (v3_status s = v3_result_add(dm, derived.text))
    return s;
  if (!v3_verbose_flag)
    return v3_ok;
  return v3_result_add(dm, " " + offset);
}

// A discriminator "_" number, shown in verbose mode as " [#number+1]".
v3_status v3_parse_discriminator(v3_demangle_state &dm, bool suppress_first)
{
  // No "_" means the first entity of its name. Verbose mode prints that as " [#0]" unless the
  // caller suppresses it, and "_0" is then the next one, " [#1]".
  if (v3_peek(dm) != '_') {
    if (!suppress_first && v3_verbose_flag)
      return v3_result_add(dm, " [#0]");
    return v3_ok;
  }
  v3_advance(dm);
  if (!v3_is_digit(v3_peek(dm)))
    return v3_error;
  long number = 0;
  if (v3_status s = v3_parse_number(dm, number, 10, false))
    return s;
  if (!v3_verbose_flag)
    return v3_ok;
  std::string text = " [#";
  v3_append_decimal(text, static_cast<long long>(number) + 1);
  text += ']';
  return v3_result_add(dm, text);
}

}  // namespace

v3_status v3_parse_mangled_name(v3_demangle_state &dm)
{
  if (v3_status s = v3_expect_char(dm, '_'))
    return s;
  if (v3_status s = v3_expect_char(dm, 'Z'))
    return s;
  return v3_parse_encoding(dm);
}

v3_status v3_parse_encoding(v3_demangle_state &dm)
{
  // Encodings, names and local names call one another, so the nesting depth is set by the input.
  // The guard must live until the function returns.
  v3_depth_guard guard(dm);
  if (guard.too_deep())
    return v3_too_deep;
  // The return type is encoded after the name but printed before it, so the place where the name
  // begins is kept.
  std::size_t start = v3_result_position(dm);
  // Template arguments met in this encoding must not stay visible to the enclosing one; the lists
  // are cut back to this point at the end.
  const v3_template_arg_list *lists = v3_current_template_arg_list(dm);
  char peek = v3_peek(dm);
  if (peek == 'G' || peek == 'T') {
    if (v3_status s = v3_parse_special_name(dm))
      return s;
  } else {
    bool has_return_type = false;
    if (v3_status s = v3_parse_name(dm, has_return_type))
      return s;
    // A name with nothing after it is a variable, and "E" ends an encoding held inside a local
    // name; neither has parameter types to read.
    if (!v3_at_end(dm) && v3_peek(dm) != 'E') {
      std::string return_tail;
      // A non-null start says that the first type is the return type. In "_Z1fIiEvT_" the name has
      // template arguments, so "v" is put before it: "void f<int>(int)".
      if (v3_status s =
              v3_parse_bare_function_type(dm, has_return_type ? &start : nullptr, return_tail))
        return s;
      // After the member qualifiers too: 'void (*A::f<int>() const)()'.
      if (v3_status s = v3_result_insert(dm, dm.result.back().text.size(), return_tail))
        return s;
    }
  }
  v3_pop_template_arg_lists_to(dm, lists);
  return v3_ok;
}

v3_status v3_parse_name(v3_demangle_state &dm, bool &has_return_type)
{
  v3_depth_guard guard(dm);
  if (guard.too_deep())
    return v3_too_deep;
  std::size_t start = v3_result_position(dm);
  bool suppress_return_type = false;
  char peek = v3_peek(dm);
  if (peek == 'N')
    return v3_parse_nested_name(dm, has_return_type);
  if (peek == 'Z') {
    has_return_type = false;
    return v3_parse_local_name(dm);
  }
  // "St" names and unscoped names become candidates when template
  // arguments follow; a substitution already is one.
  bool is_candidate = true;
  // Tested ahead of the general "S" case, which would otherwise take "St" as a substitution.
  if (peek == 'S' && v3_peek_next(dm) == 't') {
    v3_advance(dm);
    v3_advance(dm);
    if (v3_status s = v3_result_add(dm, "std::"))
      return s;
    if (v3_status s = v3_parse_unqualified_name(dm, suppress_return_type))
      return s;
  } else if (peek == 'S') {
    if (v3_status s = v3_parse_substitution(dm, has_return_type))
      return s;
    is_candidate = false;
  } else {
    if (v3_status s = v3_parse_unqualified_name(dm, suppress_return_type))
      return s;
  }
  // Without template arguments no return type is encoded, whatever the substitution reported.
  if (v3_peek(dm) != 'I') {
    has_return_type = false;
    return v3_ok;
  }
  // Recorded before the arguments are read, so a later reference can name the template itself: for
  // "1fIiE" the candidate is "f", not "f<int>".
  if (is_candidate)
    if (v3_status s = v3_add_substitution(dm, start, false))
      return s;
  if (v3_status s = v3_parse_template_args(dm))
    return s;
  has_return_type = !suppress_return_type;
  return v3_ok;
}

v3_status v3_parse_nested_name(v3_demangle_state &dm, bool &has_return_type)
{
  if (v3_status s = v3_expect_char(dm, 'N'))
    return s;
  char peek = v3_peek(dm);
  if (peek == 'r' || peek == 'V' || peek == 'K') {
    // Member-function qualifiers stay at the very end: 'A::f() const'.
    std::string qualifiers;
    v3_parse_cv_qualifiers(dm, qualifiers);
    if (v3_status s = v3_result_add(dm, " " + qualifiers))
      return s;
    // The name has to land ahead of the qualifiers already written. For "NK1A1fE" the text "
    // const" has 6 characters, so the caret moves back 6 and "A::f" is added in front of it.
    v3_result_shift_caret(dm, -static_cast<long>(qualifiers.size() + 1));
  }
  if (v3_status s = v3_parse_prefix(dm, has_return_type))
    return s;
  return v3_expect_char(dm, 'E');
}

v3_status v3_parse_prefix(v3_demangle_state &dm, bool &has_return_type)
{
  std::size_t start = v3_result_position(dm);
  bool nested = false;
  bool suppress_return_type = false;
  for (;;) {
    if (v3_at_end(dm))
      return "Unexpected end of name in <compound-name>.";
    char peek = v3_peek(dm);
    // Template arguments keep the flag of the name they follow.
    if (peek != 'I')
      suppress_return_type = false;
    // These characters begin a component that needs a separator after an earlier one. Template
    // arguments do not, since they attach directly to the name before them.
    if (v3_is_digit(peek) || v3_is_lower(peek) || peek == 'C' || peek == 'D' || peek == 'S' ||
        (peek == 'L' && v3_is_digit(v3_peek_next(dm)))) {
      if (nested) {
        if (v3_status s = v3_result_add(dm, dm.style == v3_style_java ? "." : "::"))
          return s;
      }
      nested = true;
      if (peek == 'S') {
        if (v3_status s = v3_parse_substitution(dm, has_return_type))
          return s;
      } else {
        if (v3_status s = v3_parse_unqualified_name(dm, suppress_return_type))
          return s;
        has_return_type = false;
      }
    } else if (peek == 'Z') {
      if (v3_status s = v3_parse_local_name(dm))
        return s;
    } else if (peek == 'I') {
      if (v3_status s = v3_parse_template_args(dm))
        return s;
      // In "N1AC1IiEE" the arguments follow a constructor, so the suppress flag is still set and
      // no return type is expected.
      has_return_type = !suppress_return_type;
    } else if (peek == 'E') {
      return v3_ok;
    } else {
      return "Unexpected character in <compound-name>.";
    }
    // Each proper prefix becomes a candidate, but the full name does not: "N1A1B1fE" records "A"
    // and "A::B" only. A substitution is skipped because it is in the table already.
    if (peek != 'S' && v3_peek(dm) != 'E')
      if (v3_status s = v3_add_substitution(dm, start, has_return_type))
        return s;
  }
}

v3_status v3_parse_unqualified_name(v3_demangle_state &dm, bool &suppress_return_type)
{
  suppress_return_type = false;
  char peek = v3_peek(dm);
  if (v3_is_digit(peek))
    return v3_parse_source_name(dm);
  if (v3_is_lower(peek)) {
    // Conversion operators, like constructors, never encode a return type.
    suppress_return_type = peek == 'c' && v3_peek_next(dm) == 'v';
    // The call needs both variables for its results, which a plain operator name has no use for.
    int operand_count = 0;
    bool type_operand = false;
    return v3_parse_operator_name(dm, false, operand_count, type_operand);
  }
  if (peek == 'C' || peek == 'D') {
    suppress_return_type = peek == 'C';
    return v3_parse_ctor_dtor_name(dm);
  }
  // An "L" before a source name marks a name of internal linkage (a
  // file-static function or variable); it prints as the name alone.
  if (peek == 'L' && v3_is_digit(v3_peek_next(dm))) {
    v3_advance(dm);
    return v3_parse_source_name(dm);
  }
  return "Unexpected character in <unqualified-name>.";
}

v3_status v3_parse_source_name(v3_demangle_state &dm)
{
  long length = 0;
  if (v3_status s = v3_parse_number(dm, length, 10, false))
    return s;
  if (length == 0)
    return "Zero length in <source-name>.";
  // Stored in the state as well as printed, because a constructor or destructor code carries no
  // name and repeats this one.
  if (v3_status s = v3_parse_identifier(dm, static_cast<std::size_t>(length), dm.recent_source_name))
    return s;
  return v3_result_add(dm, dm.recent_source_name);
}

v3_status v3_parse_identifier(v3_demangle_state &dm, std::size_t length, std::string &identifier)
{
  // Checked before anything is copied: the length comes from the name.
  if (length > dm.name.size() - dm.next)
    return "Unexpected end of name in <identifier>.";
  std::string_view text = dm.name.substr(dm.next, length);
  dm.next += length;
  identifier.clear();
  for (std::size_t i = 0; i < text.size();) {
    // Near the end substr returns fewer than three characters, which cannot match, so a cut-off
    // "__" is copied as it is.
    if (text.substr(i, 3) != "__U") {
      identifier += text[i++];
      continue;
    }
    // "__U" hex digits "_": one byte, the low 8 bits of the code.
    constexpr std::size_t max_digits = 27;
    std::size_t j = i + 3, digits = 0;
    unsigned code = 0;
    for (; j < text.size() && text[j] != '_'; ++j) {
      int value = v3_hex_value(text[j]);
      // A character that is no hex digit, or a 28th digit, fails the whole name.
      if (value < 0 || ++digits > max_digits)
        return v3_error;
      // Masking at each step keeps the value within a byte, so a long run of digits cannot
      // overflow.
      code = (code * 16 + static_cast<unsigned>(value)) & 0xff;
    }
    // The loop ran out of text without meeting the closing "_".
    if (j == text.size())
      return v3_error;
    if (digits == 0)
      identifier += "__U";
    else
      identifier += static_cast<char>(code);
    i = j + 1;
  }
  // Tested once the escapes are decoded, and replaced in the identifier itself, so later uses of
  // the stored name see the readable form too.
  if (v3_is_anonymous_namespace(identifier))
    identifier = "(anonymous namespace)";
  return v3_ok;
}

v3_status v3_parse_ctor_dtor_name(v3_demangle_state &dm)
{
  char peek = v3_peek(dm);
  if (peek != 'C' && peek != 'D')
    return v3_error;
  v3_advance(dm);
  char flavour = v3_next_char(dm);
  if (peek == 'C') {
    // The range check also keeps the index into the flavour words between 0 and 2.
    if (flavour < '1' || flavour > '3')
      return "Unrecognized constructor.";
    // Relies on the class name having been read just before: "N1AC1E" gives "A::A".
    if (v3_status s = v3_result_add(dm, dm.recent_source_name))
      return s;
    dm.constructor_kind = flavour - '0';
    if (!v3_verbose_flag)
      return v3_ok;
    return v3_result_add(dm, std::string("[") + v3_constructor_flavours[flavour - '1'] + "]");
  }
  if (flavour < '0' || flavour > '2')
    return "Unrecognized destructor.";
  if (v3_status s = v3_result_add(dm, "~" + dm.recent_source_name))
    return s;
  // Destructor digits start at 0, so one is added to leave 0 free for "no destructor": "D0" is
  // kind 1 and "D2" is kind 3.
  dm.destructor_kind = flavour - '0' + 1;
  if (!v3_verbose_flag)
    return v3_ok;
  return v3_result_add(dm, std::string(" [") + v3_destructor_flavours[flavour - '0'] + "]");
}

v3_status v3_parse_special_name(v3_demangle_state &dm)
{
  char peek = v3_next_char(dm);
  if (peek == 'G') {
    char kind = v3_next_char(dm);
    const char *words = kind == 'V' ? "guard variable for "
                        : kind == 'R' ? "reference temporary for "
                                      : nullptr;
    if (!words)
      return "Unrecognized <special-name>.";
    if (v3_status s = v3_result_add(dm, words))
      return s;
    bool has_return_type = false;
    // A guard or temporary belongs to an object, so only a name follows, with no parameter types;
    // the flag is dropped.
    return v3_parse_name(dm, has_return_type);
  }
  if (peek != 'T')
    return v3_error;
  char kind = v3_next_char(dm);
  const char *words = nullptr;
  switch (kind) {
  case 'V': words = "vtable for "; break;
  case 'T': words = "VTT for "; break;
  case 'I': words = "typeinfo for "; break;
  case 'S': words = "typeinfo name for "; break;
  case 'F': words = "typeinfo fn for "; break;
  case 'J': words = "java Class for "; break;
  // Thunks and construction vtables write their own words and do not continue with a single type,
  // so they return from the switch. The other kinds share the tail: "TV1A" gives "vtable for A".
  case 'h':
  case 'v':
  case 'c': return v3_parse_thunk(dm, kind);
  case 'C': return v3_parse_construction_vtable(dm);
  default: return "Unrecognized <special-name>.";
  }
  if (v3_status s = v3_result_add(dm, words))
    return s;
  return v3_parse_type(dm);
}

v3_status v3_parse_local_name(v3_demangle_state &dm)
{
  if (v3_status s = v3_expect_char(dm, 'Z'))
    return s;
  // The function's own qualifiers (" const") belong to it, not at the end
  // of the entity inside it: 'A::f() const::x'.
  long caret = v3_result_get_caret(dm);
  if (v3_status s = v3_parse_encoding(dm))
    return s;
  if (v3_status s = v3_expect_char(dm, 'E'))
    return s;
  v3_result_set_caret(dm, caret);
  if (v3_status s = v3_result_add(dm, "::"))
    return s;
  // Has to come before the name parser, which would take a lower-case "s" as the start of an
  // operator code.
  if (v3_peek(dm) == 's') {
    v3_advance(dm);
    if (v3_status s = v3_result_add(dm, "string literal"))
      return s;
    // String literals have no name to tell them apart, so verbose mode numbers even the first one;
    // for a named entity the first stays unmarked.
    return v3_parse_discriminator(dm, false);
  }
  bool has_return_type = false;
  if (v3_status s = v3_parse_name(dm, has_return_type))
    return s;
  return v3_parse_discriminator(dm, true);
}
