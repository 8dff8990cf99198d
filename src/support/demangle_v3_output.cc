// How the V3 decoder writes: the stack of result texts with their carets,
// the write budget every byte passes through, and the numbers read from
// the name.

#include <climits>

#include "support/demangle_v3_state.h"

// The name is kept as a view, so the caller's text must outlive the state. The result stack starts
// empty: v3_result_push has to come before any write, because the writers use back() unchecked.
v3_demangle_state::v3_demangle_state(std::string_view mangled, int decode_style)
    : name(mangled), style(decode_style)
{
  substitutions.reserve(10);
}

v3_status v3_expect_char(v3_demangle_state &dm, char c)
{
  if (!v3_at_end(dm) && v3_peek(dm) == c) {
    v3_advance(dm);
    return v3_ok;
  }
  // One buffer per thread, so the next mismatch rewrites a message returned earlier. Index 9 is
  // the question mark.
  static thread_local char message[] = "Expected ?";
  message[9] = c;
  return message;
}

void v3_result_push(v3_demangle_state &dm) { dm.result.emplace_back(); }

// Needs an entry on the stack. The caller gets the text, and the entry below becomes the target of
// writes again.
v3_result_entry v3_result_pop(v3_demangle_state &dm)
{
  v3_result_entry top = std::move(dm.result.back());
  dm.result.pop_back();
  return top;
}

// The caret counts back from the end: with the text " const" and a caret of -6 the position is 0,
// so a type written next lands before the qualifier.
std::size_t v3_result_position(const v3_demangle_state &dm)
{
  const v3_result_entry &top = dm.result.back();
  return top.text.size() - static_cast<std::size_t>(-top.caret);
}

long v3_result_get_caret(const v3_demangle_state &dm) { return dm.result.back().caret; }

// The caret never leaves the text, whatever amount a production asks for.
void v3_result_set_caret(v3_demangle_state &dm, long caret)
{
  v3_result_entry &top = dm.result.back();
  // For a text of 6 bytes, a request for -9 becomes -6 and one for 2 becomes 0, which keeps the
  // subtraction in v3_result_position from wrapping.
  long lowest = -static_cast<long>(top.text.size());
  top.caret = caret > 0 ? 0 : caret < lowest ? lowest : caret;
}

void v3_result_shift_caret(v3_demangle_state &dm, long amount)
{
  v3_result_set_caret(dm, dm.result.back().caret + amount);
}

bool v3_result_ends_with_space(const v3_demangle_state &dm)
{
  std::size_t position = v3_result_position(dm);
  return position > 0 && dm.result.back().text[position - 1] == ' ';
}

v3_status v3_charge(v3_demangle_state &, std::size_t bytes)
{
  return demangle_charge(bytes) ? v3_ok : v3_too_long;
}

v3_status v3_result_insert(v3_demangle_state &dm, std::size_t position, std::string_view text)
{
  std::string &target = dm.result.back().text;
  // std::string::insert would throw for a position past the end.
  if (position > target.size())
    return v3_internal_error;
  // Charged before the insertion, so a refused text leaves the entry as it was. The caret needs no
  // change: counted from the end, it keeps the same tail behind it.
  if (v3_status s = v3_charge(dm, text.size()))
    return s;
  target.insert(position, text);
  return v3_ok;
}

v3_status v3_result_add(v3_demangle_state &dm, std::string_view text)
{
  return v3_result_insert(dm, v3_result_position(dm), text);
}

v3_status v3_result_add_char(v3_demangle_state &dm, char c)
{
  if (v3_status s = v3_charge(dm, 1))
    return s;
  std::string &target = dm.result.back().text;
  target.insert(target.begin() + static_cast<std::ptrdiff_t>(v3_result_position(dm)), c);
  return v3_ok;
}

v3_status v3_add_separated_char(v3_demangle_state &dm, char c)
{
  std::size_t position = v3_result_position(dm);
  // The blank keeps two equal marks from running together: closing 'A<B<int>' gives 'A<B<int> >'.
  if (position > 0 && dm.result.back().text[position - 1] == c)
    if (v3_status s = v3_result_add_char(dm, ' '))
      return s;
  return v3_result_add_char(dm, c);
}

void v3_append_decimal(std::string &text, long long value)
{
  text += std::to_string(value);
}

// Appends to text and stops at the first character that is no digit, or at the end of the name.
// Finding no digits is still a success, which v3_parse_number turns into 0.
v3_status v3_copy_number_text(v3_demangle_state &dm, std::string &text, int base, bool is_signed)
{
  if (base != 10 && base != 36)
    return v3_internal_error;
  if (is_signed && v3_peek(dm) == 'n') {
    v3_advance(dm);
    text += '-';
  }
  for (;;) {
    char c = v3_peek(dm);
    if (!(v3_is_digit(c) || (base == 36 && v3_is_upper(c))))
      return v3_ok;
    text += c;
    v3_advance(dm);
  }
}

// The value of the digits, checked against int as it grows: a length or an
// index that wraps would otherwise pass every later comparison.
v3_status v3_parse_number(v3_demangle_state &dm, long &value, int base, bool is_signed)
{
  std::string text;
  if (v3_status s = v3_copy_number_text(dm, text, base, is_signed))
    return s;
  bool negative = !text.empty() && text[0] == '-';
  long magnitude = 0;
  for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    int digit = v3_is_digit(text[i]) ? text[i] - '0' : text[i] - 'A' + 10;
    // Tested before multiplying, so the product cannot overflow. With a 32-bit int, 2147483647
    // passes, but for a final digit of 8 the limit is 214748363 and 2147483648 is refused.
    if (magnitude > (INT_MAX - digit) / base)
      return v3_number_out_of_range;
    magnitude = magnitude * base + digit;
  }
  value = negative ? -magnitude : magnitude;
  return v3_ok;
}
