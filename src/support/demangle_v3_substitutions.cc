// The V3 decoder's memory of earlier text: the substitution table that
// "S_" and "S<n>_" index, the "St"-style abbreviations, and the stack of
// template-argument lists that "T_" and "T<n>_" index.

#include "support/demangle_v3_state.h"

namespace {

// template_flag: 1 or 0 set the caller's flag, -1 leaves it alone.
struct v3_abbreviation {
  // The letter after the "S".
  char code;
  const char *text;
  const char *verbose_text;
  const char *source_name;  // null: recent_source_name is left alone
  const char *verbose_source_name;
  int template_flag;
};

// The verbose texts spell out the full template, yet those rows still clear the template flag.
// "St" touches neither the flag nor the recent name.
constexpr v3_abbreviation v3_abbreviations[] = {
    {'t', "std", "std", nullptr, nullptr, -1},
    {'a', "std::allocator", "std::allocator", "allocator", "allocator", 1},
    {'b', "std::basic_string", "std::basic_string", "basic_string", "basic_string", 1},
    {'s', "std::string",
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> >", "string",
     "basic_string", 0},
    {'i', "std::istream", "std::basic_istream<char, std::char_traits<char> >", "istream",
     "basic_istream", 0},
    {'o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >", "ostream",
     "basic_ostream", 0},
    {'d', "std::iostream", "std::basic_iostream<char, std::char_traits<char> >", "iostream",
     "basic_iostream", 0},
};

// Expects the cursor on the code letter, with the "S" already read. The letter is consumed only
// once the text has been written.
v3_status v3_write_abbreviation(v3_demangle_state &dm, const v3_abbreviation &row,
                                bool &is_template)
{
  if (v3_status s = v3_result_add(dm, v3_verbose_flag ? row.verbose_text : row.text))
    return s;
  v3_advance(dm);
  if (row.source_name)
    dm.recent_source_name = v3_verbose_flag ? row.verbose_source_name : row.source_name;
  if (row.template_flag >= 0)
    is_template = row.template_flag == 1;
  return v3_ok;
}

}  // namespace

// Records the top entry's text from start up to the write position, not up to its end. While "K1A"
// is read, " const" waits behind the caret, so the inner type records "A"; the outer one, with the
// caret restored, records "A const".
v3_status v3_add_substitution(v3_demangle_state &dm, std::size_t start, bool is_template,
                              v3_hole hole)
{
  const std::string &text = dm.result.back().text;
  std::size_t end = v3_result_position(dm);
  if (start > end)
    return v3_internal_error;
  // The copy is paid for like written text, before it is made.
  if (v3_status s = v3_charge(dm, end - start))
    return s;
  // A hole outside the recorded range is dropped, and one inside becomes an offset, so it stays
  // valid wherever the text is written later.
  dm.substitutions.push_back(
      {text.substr(start, end - start), is_template, v3_hole_from(hole, start, end)});
  return v3_ok;
}

// The pointer goes into the vector, so adding another substitution may invalidate it.
const v3_substitution *v3_get_substitution(const v3_demangle_state &dm, std::size_t index)
{
  return index < dm.substitutions.size() ? &dm.substitutions[index] : nullptr;
}

v3_status v3_parse_substitution(v3_demangle_state &dm, bool &is_template)
{
  if (v3_status s = v3_expect_char(dm, 'S'))
    return s;
  char peek = v3_peek(dm);
  std::size_t index = 0;
  // "S_" is entry 0 and the numbers start one later: "S0_" is entry 1 and "SA_" is entry 11.
  if (v3_is_digit(peek) || v3_is_upper(peek)) {
    long number = 0;
    if (v3_parse_number(dm, number, 36, false))
      return "Substitution number out of range.";
    // Converted before adding 1, so the largest accepted number cannot overflow a long.
    index = static_cast<std::size_t>(number) + 1;
  } else if (peek != '_') {
    // Abbreviations have no hole; one left by an earlier type must not be taken for theirs.
    dm.type_hole = {};
    for (const v3_abbreviation &row : v3_abbreviations)
      if (row.code == peek)
        return v3_write_abbreviation(dm, row, is_template);
    return "Unrecognized <substitution>.";
  }
  const v3_substitution *substitution = v3_get_substitution(dm, index);
  if (!substitution)
    return "Substitution number out of range.";
  is_template = substitution->is_template;
  // Taken before the write, because the stored hole counts from the start of the text. 'void
  // (*)()' has its hole at 7; written at position 4, it becomes 11.
  std::size_t at = v3_result_position(dm);
  if (v3_status s = v3_result_add(dm, substitution->text))
    return s;
  dm.type_hole = v3_hole_at(substitution->hole, at);
  return v3_expect_char(dm, '_');
}

std::unique_ptr<v3_template_arg_list> v3_template_arg_list_new()
{
  return std::make_unique<v3_template_arg_list>();
}

void v3_template_arg_list_add(v3_template_arg_list &list, v3_template_arg arg)
{
  list.args.push_back(std::move(arg));
}

// The pointer holds only until the list grows; an index past the end gives null.
const v3_template_arg *v3_template_arg_list_get(const v3_template_arg_list &list,
                                                std::size_t index)
{
  return index < list.args.size() ? &list.args[index] : nullptr;
}

// The stack takes ownership, and this list now answers "T_" until another is pushed or it is
// popped.
void v3_push_template_arg_list(v3_demangle_state &dm, std::unique_ptr<v3_template_arg_list> list)
{
  dm.template_arg_lists.push_back(std::move(list));
}

// Null when no list has been pushed. The stack keeps ownership of what is returned.
const v3_template_arg_list *v3_current_template_arg_list(const v3_demangle_state &dm)
{
  return dm.template_arg_lists.empty() ? nullptr : dm.template_arg_lists.back().get();
}

// Drops the lists pushed since list was current; v3_parse_type uses it to discard those of its own
// arguments. A null list empties the stack.
void v3_pop_template_arg_lists_to(v3_demangle_state &dm, const v3_template_arg_list *list)
{
  while (!dm.template_arg_lists.empty() && dm.template_arg_lists.back().get() != list)
    dm.template_arg_lists.pop_back();
}
