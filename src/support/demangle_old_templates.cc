// Old-scheme template instances and their arguments: types, values of each
// kind (integral, character, bool, real, pointer or reference), value
// expressions, template-template parameters, the HP argument forms and
// names that are demangled on their own inside a template.

#include "support/demangle_chars.h"
#include "support/demangle_depth.h"
#include "support/demangle_old.h"
#include "support/demangle_operators.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Copies the text at the cursor without moving it or testing the length. Callers compare the
// length with cursor.remaining() first and advance afterwards, so that one name can go to two
// buffers.
void append_counted(old_text_buffer &output, const old_cursor &cursor, std::size_t length)
{
  output.append(std::string_view(cursor.p, length));
}

} // namespace

// Reads two numbers, each a single digit or digits between underscores. The first is the
// argument's index; the second must parse but is then dropped. With a table of arguments the text
// at that index is printed, and an index past its end fails. With no table the index itself is
// shown, so "_12_1" gives "T12".
bool old_decode_template_parameter_reference(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  int index = old_read_count_with_underscores(cursor);
  const auto &arguments = work.template_arguments;
  if (index == -1 || (arguments && static_cast<std::size_t>(index) >= arguments->size()) ||
      old_read_count_with_underscores(cursor) == -1)
    return false;
  if (arguments)
    output.append((*arguments)[static_cast<std::size_t>(index)]);
  else
    output.append_template_index(index);
  return true;
}

// With is_type the instance's name is read first: "t3Foo1Zi" gives "Foo<int>". Without it there is
// no name, and the arguments are stored in work.template_arguments, where later parameter
// references look them up. bare_name, if given, receives the name without its arguments. On
// failure the output may hold a partial text.
bool old_decode_template(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output,
                         old_text_buffer *bare_name, bool is_type, bool remember)
{
  demangle_depth_guard guard;
  if (!guard || cursor.at_end())
    return false;
  // Steps over the introducing letter, which the caller has already recognised; the at_end test
  // above keeps this step inside the input.
  ++cursor.p;
  // The instance's own slot comes before the slots of its arguments.
  int slot = is_type && remember ? old_reserve_class_type(work) : -1;
  bool java_array = false;
  if (is_type) {
    // The instance's name is itself a template parameter, so it is looked up rather than copied.
    // The "z" and the character after it are both skipped, hence the need for two characters.
    if (cursor.peek() == 'z') {
      if (cursor.remaining() < 2)
        return false;
      cursor.p += 2;
      old_text_buffer name;
      if (!old_decode_template_parameter_reference(work, cursor, name))
        return false;
      output.append(name);
      if (bare_name)
        bare_name->append(name);
    } else {
      int length = old_read_count(cursor);
      if (length <= 0 || static_cast<std::size_t>(length) > cursor.remaining())
        return false;
      // The test looks beyond the counted name, to the argument count and the "Z" of a type
      // argument. In Java "t6JArray1Zi" then gives "int[]": the name and the angle brackets are
      // left out and "[]" is added at the end.
      java_array = old_java(work) && cursor.starts_with("JArray1Z");
      if (!java_array)
        append_counted(output, cursor, static_cast<std::size_t>(length));
      if (bare_name)
        append_counted(*bare_name, cursor, static_cast<std::size_t>(length));
      cursor.p += length;
    }
  }
  if (!java_array)
    output.append("<");
  int count;
  // Every argument takes at least one character.
  if (!old_read_type_count(cursor, count) || static_cast<std::size_t>(count) > cursor.remaining())
    return false;
  // The table is replaced before the arguments are decoded, so an argument can refer to one
  // decoded before it. The count was compared with the remaining input above, which also bounds
  // this allocation.
  if (!is_type)
    work.template_arguments = std::vector<std::string>(static_cast<std::size_t>(count));
  auto keep = [&](int i, std::string_view text) {
    auto &arguments = work.template_arguments;
    // Decoding an argument works on the same work object, so the table and its size are tested
    // again at the time of storing.
    if (!is_type && arguments && static_cast<std::size_t>(i) < arguments->size())
      (*arguments)[static_cast<std::size_t>(i)] = std::string(text);
  };

  bool success = true;
  for (int i = 0; i < count && success; ++i) {
    if (demangle_limit_reached())
      return false;
    if (i > 0)
      output.append(", ");
    // The first character selects the form: "Z" for a type, "z" for a template template argument,
    // and otherwise a type followed by a value of that type.
    char c = cursor.peek();
    if (c == 'Z') {
      ++cursor.p;
      old_text_buffer type;
      success = old_decode_type(work, cursor, type) != 0;
      if (success) {
        output.append(type);
        keep(i, type.text());
      }
    } else if (c == 'z') {
      ++cursor.p;
      success = old_decode_template_template_parameter(work, cursor, output);
      int length;
      // The argument's name follows its parameter list: "z1Z3Bar" prints "template <class> class
      // Bar". The table keeps just "Bar", the text a later reference should print.
      if (success && (length = old_read_count(cursor)) > 0 && static_cast<std::size_t>(length) <= cursor.remaining()) {
        output.append(" ");
        append_counted(output, cursor, static_cast<std::size_t>(length));
        keep(i, std::string_view(cursor.p, static_cast<std::size_t>(length)));
        cursor.p += length;
      }
    } else {
      // The type is not printed; its kind tells how to read the value, so "i5" prints "5".
      // Decoding it still matters, because class names inside it take slots that later back
      // references count.
      old_text_buffer type;
      int kind = old_decode_type(work, cursor, type);
      if (kind == old_kind_none) {
        success = false;
        break;
      }
      old_text_buffer value;
      success = old_decode_template_value(work, cursor, value, kind);
      if (success) {
        output.append(value);
        keep(i, value.text());
      }
    }
  }

  if (java_array) {
    output.append("[]");
  } else {
    // Keeps two closing brackets apart, as in "Foo<Bar<int> >", since ">>" would read as a shift
    // operator in older C++.
    if (output.back() == '>')
      output.append(" ");
    output.append(">");
  }
  // The slot receives the whole output buffer, not just what was added here, so a caller that asks
  // for a slot has to pass an empty buffer.
  if (slot >= 0)
    old_fill_class_type(work, output.text(), slot);
  return success;
}

// Reads one value in the form that its kind calls for. A "Y" is tested before the kind, because a
// reference to a template parameter can stand for a value of whatever kind. The depth guard is
// needed since expressions call back into this function for their operands.
bool old_decode_template_value(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output, int kind)
{
  demangle_depth_guard guard;
  if (!guard)
    return false;
  if (cursor.peek() == 'Y') {
    // A malformed reference is a failure, not a value silently left out.
    ++cursor.p;
    return old_decode_template_parameter_reference(work, cursor, output);
  }
  switch (kind) {
  case old_kind_integral:
    return old_decode_integral_value(work, cursor, output);
  case old_kind_char: {
    // The sign goes outside the quotes: "m65" becomes -'A'.
    if (cursor.peek() == 'm') {
      output.append("-");
      ++cursor.p;
    }
    output.append("'");
    int value = old_read_count(cursor);
    // A code that is no byte would put a NUL or a wrapped character in the text.
    if (value <= 0 || value > 255)
      return false;
    output.append(std::string(1, static_cast<char>(value)));
    output.append("'");
    return true;
  }
  case old_kind_bool: {
    // A missing number reads as -1 and so fails along with numbers above 1.
    int value = old_read_count(cursor);
    if (value == 0)
      output.append("false");
    else if (value == 1)
      output.append("true");
    else
      return false;
    return true;
  }
  case old_kind_real:
    return old_decode_real_value(work, cursor, output);
  case old_kind_pointer:
  case old_kind_reference: {
    if (cursor.peek() == 'Q')
      return old_decode_qualified_name(work, cursor, output, false, true);
    // A length of zero is the null pointer, printed as "0". Otherwise the length covers a complete
    // symbol name, which is demangled on its own; a pointer gets "&" in front and a reference does
    // not.
    int length = old_read_count(cursor);
    if (length == -1)
      return false;
    if (length == 0) {
      output.append("0");
      return true;
    }
    if (static_cast<std::size_t>(length) > cursor.remaining())
      return false;
    if (kind == old_kind_pointer)
      output.append("&");
    return old_demangle_embedded_name(work, cursor, output, static_cast<std::size_t>(length));
  }
  default:
    return false;
  }
}

// An integral value is an expression, a qualified name or a number. Numbers come as "12", "m12",
// "_12_" or "_m12_", where "m" is the minus sign.
bool old_decode_integral_value(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  char c = cursor.peek();
  if (c == 'E')
    return old_decode_template_expression(work, cursor, output, old_kind_integral);
  if (c == 'Q' || c == 'K')
    return old_decode_qualified_name(work, cursor, output, false, true);
  bool plain_count = false;
  bool keep_underscore = false;
  if (c == '_') {
    // In "_m12_" the sign stands between the underscore and the digits, so both characters are
    // skipped here and the digits are read as a plain count. The closing underscore is then
    // removed at the end.
    if (cursor.peek(1) == 'm') {
      plain_count = true;
      output.append("-");
      cursor.p += 2;
    } else {
      // The opening underscore is left in place because old_read_count_with_underscores consumes
      // both underscores itself. One that follows belongs to the caller.
      keep_underscore = true;
    }
  } else {
    if (c == 'm') {
      output.append("-");
      ++cursor.p;
    }
    plain_count = true;
    // An underscore after a plain number is not part of it. In the array type "A10_i",
    // old_decode_type skips it after the bound.
    keep_underscore = true;
  }
  int value = plain_count ? old_read_count(cursor) : old_read_count_with_underscores(cursor);
  if (value == -1)
    return false;
  output.append(std::to_string(value));
  if ((value > 9 || plain_count) && !keep_underscore && cursor.peek() == '_')
    ++cursor.p;
  return true;
}

// Copies the number as text, without converting it, so no precision is lost: "m1.5e10" gives
// "-1.5e10".
bool old_decode_real_value(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  if (cursor.peek() == 'E')
    return old_decode_template_expression(work, cursor, output, old_kind_real);
  auto copy_digits = [&] {
    const char *start = cursor.p;
    while (demangle_is_digit(cursor.peek()))
      ++cursor.p;
    output.append(std::string_view(start, static_cast<std::size_t>(cursor.p - start)));
  };
  if (cursor.peek() == 'm') {
    output.append("-");
    ++cursor.p;
  }
  copy_digits();
  if (cursor.peek() == '.') {
    output.append(".");
    ++cursor.p;
    copy_digits();
  }
  if (cursor.peek() == 'e') {
    output.append("e");
    ++cursor.p;
    copy_digits();
  }
  return true;
}

// Entered on the "E" and ended by "W", with operands and operators alternating between them. If
// the operator table has a row with code "pl" and text "+", "E1pl2W" gives "(1 + 2)". The operands
// share the kind passed in.
bool old_decode_template_expression(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output,
                                    int kind)
{
  demangle_depth_guard guard;
  if (!guard)
    return false;
  output.append("(");
  ++cursor.p;
  bool need_operator = false;
  bool success = true;
  while (success && cursor.peek() != 'W' && !cursor.at_end()) {
    if (need_operator) {
      const old_operator_row *row = old_operator_prefix_of(std::string_view(cursor.p, cursor.remaining()));
      if (row == nullptr) {
        success = false;
        break;
      }
      output.append(" ");
      output.append(row->text);
      output.append(" ");
      // The row matched a prefix of the input, so the length of its code is exactly what has to be
      // skipped.
      cursor.p += std::strlen(row->code);
    } else {
      need_operator = true;
    }
    success = old_decode_template_value(work, cursor, output, kind);
  }
  // The loop also ends at the end of input or after a failed operand, so the closing "W" has to be
  // confirmed before it is consumed.
  if (cursor.peek() != 'W')
    return false;
  output.append(")");
  ++cursor.p;
  return success;
}

// Prints a parameter list, not arguments: "1Z" gives "template <class> class", and "1z1Z" nests
// one list in another as "template <template <class> class> class". A parameter that is neither
// "Z" nor "z" is a value parameter, shown by its type.
bool old_decode_template_template_parameter(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  demangle_depth_guard guard;
  if (!guard)
    return false;
  output.append("template <");
  bool success = true;
  int count;
  if (old_read_type_count(cursor, count)) {
    if (static_cast<std::size_t>(count) > cursor.remaining())
      return false;
    for (int i = 0; i < count; ++i) {
      if (i > 0)
        output.append(", ");
      char c = cursor.peek();
      if (c == 'Z') {
        ++cursor.p;
        output.append("class");
      } else if (c == 'z') {
        ++cursor.p;
        success = old_decode_template_template_parameter(work, cursor, output);
      } else {
        old_text_buffer type;
        success = old_decode_type(work, cursor, type) != 0;
        if (success)
          output.append(type);
      }
      if (!success)
        break;
    }
  }
  if (output.back() == '>')
    output.append(" ");
  output.append("> class");
  return success;
}

// "U" or "S" gives the signedness, then "P" or "N" the sign: "UP7" gives "7U" and "SN5" gives
// "-5". On failure the cursor may have moved and a "-" may have been written, so the caller must
// discard both.
bool old_decode_hp_integral_argument(old_cursor &cursor, old_text_buffer &output)
{
  char c = cursor.peek();
  if (c != 'U' && c != 'S')
    return false;
  bool is_unsigned = c == 'U';
  ++cursor.p;
  switch (cursor.peek()) {
  case 'N':
    output.append("-");
    [[fallthrough]];
  case 'P':
    ++cursor.p;
    break;
  // "M" is a complete value with no digits after it, so it returns before the digit check.
  case 'M':
    output.append("-2147483648");
    ++cursor.p;
    return true;
  default:
    return false;
  }
  if (!demangle_is_digit(cursor.peek()))
    return false;
  const char *start = cursor.p;
  while (demangle_is_digit(cursor.peek()))
    ++cursor.p;
  output.append(std::string_view(start, static_cast<std::size_t>(cursor.p - start)));
  if (is_unsigned)
    output.append("U");
  return true;
}

// Reads "A", a length and a symbol name of that length, and prints the address of that symbol. An
// empty name is rejected.
bool old_decode_hp_literal_argument(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  if (cursor.peek() != 'A')
    return false;
  ++cursor.p;
  int length = old_read_count(cursor);
  if (length <= 0 || static_cast<std::size_t>(length) > cursor.remaining())
    return false;
  output.append("&");
  return old_demangle_embedded_name(work, cursor, output, static_cast<std::size_t>(length));
}

// Copies an optionally signed run of digits as text, so its length is not limited by an integer
// type. A "+" is consumed but not printed: "+42" gives "42".
bool old_copy_numeric_literal(old_cursor &cursor, old_text_buffer &output)
{
  if (cursor.peek() == '-') {
    output.append("-");
    ++cursor.p;
  } else if (cursor.peek() == '+') {
    ++cursor.p;
  }
  if (!demangle_is_digit(cursor.peek()))
    return false;
  const char *start = cursor.p;
  while (demangle_is_digit(cursor.peek()))
    ++cursor.p;
  output.append(std::string_view(start, static_cast<std::size_t>(cursor.p - start)));
  return true;
}

// Demangles part of the input as a symbol in its own right. It receives the options but none of
// the remembered types or arguments, so its back references are separate from those of the
// surrounding name. A name that cannot be demangled is printed as it stands and is not a failure.
bool old_demangle_embedded_name(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output,
                                std::size_t length)
{
  if (length > cursor.remaining())
    return false;
  // The copy supplies the terminating NUL that demangle_name needs, since the name usually lies in
  // the middle of a longer input.
  std::string name(cursor.p, length);
  char *demangled = demangle_name(name.c_str(), work.options);
  output.append(demangled ? std::string_view(demangled) : std::string_view(name));
  // The result is a C allocation that belongs to this function. It is freed after the append has
  // copied it, and std::free accepts null.
  std::free(demangled);
  cursor.p += length;
  return true;
}
