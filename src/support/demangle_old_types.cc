// Old-scheme type codes: declarators (pointers, references, arrays, function
// and member types, qualifiers) around a base type that is a qualified
// name, a back reference, a template parameter or a fundamental type.

#include "support/demangle_chars.h"
#include "support/demangle_depth.h"
#include "support/demangle_old.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// Gives each qualifier its own bit, so that codes can be combined with | and used as an index in
// qualifier_text. Callers test for the three letters first; another letter aborts.
int qualifier_code_for(char letter)
{
  switch (letter) {
  case 'C':
    return 1;
  case 'V':
    return 2;
  case 'u':
    return 4;
  default:
    std::abort();
  }
}

// The index is the sum of the bits from qualifier_code_for: const is 1 and __restrict is 4, so 5
// selects "const __restrict". The order of the table must follow those bits.
const char *qualifier_text(int qualifiers)
{
  static const char *const texts[] = {
      "",           "const",           "volatile",           "const volatile",
      "__restrict", "const __restrict", "volatile __restrict", "const volatile __restrict",
  };
  if (qualifiers < 0 || qualifiers > 7)
    std::abort();
  return texts[qualifiers];
}

namespace {

bool starts_with_declarator(const old_text_buffer &declarator)
{
  return declarator.front() == '*' || declarator.front() == '&';
}

// Array bounds and argument lists bind tighter than "*" and "&", so a declarator that starts with
// one of these is bracketed before a suffix is added. "PA10_i" becomes "int (*)[10]"; without the
// brackets it would read as an array of pointers.
void parenthesise(old_text_buffer &declarator)
{
  if (starts_with_declarator(declarator)) {
    declarator.prepend("(");
    declarator.append(")");
  }
}

// A member pointer after its "M" or "O": the class, then for "M" the
// member function's qualifiers and arguments.
bool decode_member(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declarator)
{
  // The text grows outwards from what the declarator already holds. For "PM3FooFi_i", with "::" as
  // the scope text, "*" becomes "*)", "::*)", "Foo::*)" and "(Foo::*)", and then the argument list
  // is appended. The type after the closing "_" is left for old_decode_type.
  bool function = cursor.peek() == 'M';
  ++cursor.p;
  int qualifiers = 0;
  declarator.append(")");
  // For "Q" the declarator itself is handed to old_decode_qualified_name below, so no scope text
  // is added here.
  if (cursor.peek() != 'Q')
    declarator.prepend(old_scope(work));
  char c = cursor.peek();
  if (demangle_is_digit(c)) {
    int n = old_read_count(cursor);
    if (n == -1 || static_cast<std::size_t>(n) > cursor.remaining())
      return false;
    declarator.prepend(std::string_view(cursor.p, static_cast<std::size_t>(n)));
    cursor.p += n;
  } else if (c == 'X' || c == 'Y' || c == 't') {
    old_text_buffer type;
    bool decoded = c == 't' ? old_decode_template(work, cursor, type, nullptr, true, true)
                            : old_decode_type(work, cursor, type) != 0;
    if (!decoded)
      return false;
    declarator.prepend(type);
  } else if (c == 'Q') {
    if (!old_decode_qualified_name(work, cursor, declarator, false, false))
      return false;
  } else {
    return false;
  }
  declarator.prepend("(");
  if (function) {
    c = cursor.peek();
    // The qualifier belongs to the member function and is read before its arguments but printed
    // after them, so it is held in qualifiers until the end. One letter at most is accepted before
    // the "F".
    if (c == 'C' || c == 'V' || c == 'u') {
      qualifiers |= qualifier_code_for(c);
      ++cursor.p;
    }
    if (cursor.peek() != 'F')
      return false;
    ++cursor.p;
    if (!old_decode_nested_argument_list(work, cursor, declarator))
      return false;
  }
  if (cursor.peek() != '_')
    return false;
  ++cursor.p;
  if (old_print_ansi(work) && qualifiers != 0) {
    if (!declarator.empty())
      declarator.append(" ");
    declarator.append(qualifier_text(qualifiers));
  }
  return true;
}

// "I" and a width in hexadecimal: "_", up to nine characters, "_"; or the
// next two characters.
bool decode_sized_int(old_cursor &cursor, old_text_buffer &output)
{
  // Both forms name the width in hexadecimal: "I20" and "I_20_" give 32 and so "int32_t". The
  // short form takes two characters whatever they are, and conversion stops at the first that is
  // not a hexadecimal digit.
  ++cursor.p;
  std::string digits;
  if (cursor.peek() == '_') {
    ++cursor.p;
    while (digits.size() < 9 && !cursor.at_end() && cursor.peek() != '_')
      digits += *cursor.p++;
    if (cursor.peek() != '_')
      return false;
    ++cursor.p;
  } else {
    while (digits.size() < 2 && !cursor.at_end())
      digits += *cursor.p++;
  }
  std::uint32_t width = 0;
  for (char c : digits) {
    int value;
    if (demangle_is_digit(c))
      value = c - '0';
    else if (c >= 'a' && c <= 'f')
      value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      value = c - 'A' + 10;
    else
      break;
    width = width * 16 + static_cast<std::uint32_t>(value);
  }
  if (!output.empty())
    output.append(" ");
  output.append("int" + std::to_string(width) + "_t");
  return true;
}

// One base type letter with its printed name and its kind. The kind tells
// old_decode_template_value how to read a template argument of that type, which is why wchar_t
// shares the kind of char.
struct fundamental_code {
  char code;
  const char *text;
  int kind;
};

constexpr fundamental_code fundamental_codes[] = {
    {'v', "void", old_kind_integral},         {'x', "long long", old_kind_integral},
    {'l', "long", old_kind_integral},         {'i', "int", old_kind_integral},
    {'s', "short", old_kind_integral},        {'b', "bool", old_kind_bool},
    {'c', "char", old_kind_char},             {'w', "wchar_t", old_kind_char},
    {'r', "long double", old_kind_real},      {'d', "double", old_kind_real},
    {'f', "float", old_kind_real},
};

} // namespace

// Collects declarator codes first, then decodes the base type and puts it in front. The codes run
// from the outermost inwards, so pointers and qualifiers are prepended while bounds and argument
// lists are appended: "PCc" gives "char const *" when qualifiers are printed. Returns the kind of
// the type, or old_kind_none on failure.
int old_decode_type(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  // Earlier text in the buffer is lost, so callers that are building a longer text decode into a
  // separate buffer.
  output.clear();
  demangle_depth_guard guard;
  if (!guard)
    return old_kind_none;
  // A "T" back reference goes on reading inside the remembered text; the
  // caller's cursor stays after the reference.
  old_cursor *at = &cursor;
  old_cursor remembered_cursor;
  // Holds the remembered text alive while remembered_cursor points into it, even if a nested
  // decode changes the table it came from.
  std::shared_ptr<const std::string> remembered;
  old_text_buffer declarator;
  int kind = old_kind_none;
  bool success = true;
  bool done = false;

  while (success && !done) {
    // A remembered text can itself lead to another through "T", so each step is charged to keep
    // such chains within the budget.
    if (!demangle_charge(1))
      return old_kind_none;
    char c = at->peek();
    switch (c) {
    case 'P':
    case 'p':
      ++at->p;
      // Java output shows no star, but the type still counts as a pointer when a value of it is
      // read.
      if (!old_java(work))
        declarator.prepend("*");
      // The outermost pointer or reference decides the kind; codes further in do not change it. A
      // pointer to char is thus read as a pointer value, not as a character.
      if (kind == old_kind_none)
        kind = old_kind_pointer;
      break;
    case 'R':
      ++at->p;
      declarator.prepend("&");
      if (kind == old_kind_none)
        kind = old_kind_reference;
      break;
    case 'A':
      ++at->p;
      parenthesise(declarator);
      declarator.append("[");
      // The bound may be absent: "A_i" prints empty brackets. A bound that is present leaves its
      // underscore unread, so both cases meet at the test below.
      if (at->peek() != '_')
        success = old_decode_template_value(work, *at, declarator, old_kind_integral);
      if (at->peek() == '_')
        ++at->p;
      declarator.append("]");
      break;
    case 'T': {
      ++at->p;
      int n;
      if (!old_read_type_count(*at, n) || n < 0 || static_cast<std::size_t>(n) >= work.argument_types.size()) {
        success = false;
      } else {
        // From here the codes come from the remembered text, while the caller's cursor already
        // stands after the number.
        remembered = work.argument_types[static_cast<std::size_t>(n)];
        remembered_cursor = old_cursor::over(*remembered);
        at = &remembered_cursor;
      }
      break;
    }
    case 'F':
      ++at->p;
      parenthesise(declarator);
      // The argument list is followed by "_" and the return type, or by the end of the text. In
      // the latter case the base type decodes as empty.
      if (!old_decode_nested_argument_list(work, *at, declarator) || (at->peek() != '_' && !at->at_end())) {
        success = false;
        break;
      }
      if (at->peek() == '_')
        ++at->p;
      break;
    case 'M':
    case 'O':
      success = decode_member(work, *at, declarator);
      break;
    case 'G':
      ++at->p;
      break;
    case 'C':
    case 'V':
    case 'u':
      if (old_print_ansi(work)) {
        if (!declarator.empty())
          declarator.prepend(" ");
        declarator.prepend(qualifier_text(qualifier_code_for(c)));
      }
      ++at->p;
      break;
    default:
      // The character is not consumed, because it begins the base type handled below.
      done = true;
      break;
    }
  }

  if (success) {
    switch (at->peek()) {
    case 'Q':
    case 'K':
      success = old_decode_qualified_name(work, *at, output, false, true);
      break;
    case 'B': {
      ++at->p;
      int n;
      // The number must name a slot that has been reserved. A slot still without text is accepted
      // and prints nothing.
      if (!old_read_type_count(*at, n) || static_cast<std::size_t>(n) >= work.class_types.size())
        success = false;
      else if (const auto &text = work.class_types[static_cast<std::size_t>(n)])
        output.append(*text);
      break;
    }
    case 'X':
    case 'Y':
      ++at->p;
      success = old_decode_template_parameter_reference(work, *at, output);
      break;
    default: {
      int fundamental = old_decode_fundamental_type(work, *at, output);
      success = fundamental != old_kind_none;
      // Base types decoded here supply the kind only if no pointer or reference came before.
      // Qualified names, back references and parameters leave it unset, and the return below then
      // makes it integral.
      if (kind == old_kind_none)
        kind = fundamental;
      break;
    }
    }
  }

  // A failed decode leaves no partial text, but the caller's cursor is not moved back.
  if (!success) {
    output.clear();
    return old_kind_none;
  }
  if (!declarator.empty()) {
    output.append(" ");
    output.append(declarator);
  }
  return kind == old_kind_none ? old_kind_integral : kind;
}

// Reads prefixes such as unsigned and then one base type: a letter from the table, a sized
// integer, a class name or a template instance. Unlike old_decode_type it adds to the output
// without clearing it.
int old_decode_fundamental_type(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  auto blank = [&] {
    if (!output.empty())
      output.append(" ");
  };
  for (bool prefixes = true; prefixes;) {
    if (!demangle_charge(1))
      return old_kind_none;
    char c = cursor.peek();
    switch (c) {
    case 'C':
    case 'V':
    case 'u':
      // Qualifiers go in front of the words gathered so far, so "UCi" gives "const unsigned int".
      // The letter is consumed even when qualifiers are not printed.
      if (old_print_ansi(work)) {
        if (!output.empty())
          output.prepend(" ");
        output.prepend(qualifier_text(qualifier_code_for(c)));
      }
      ++cursor.p;
      break;
    case 'U':
      ++cursor.p;
      blank();
      output.append("unsigned");
      break;
    case 'S':
      ++cursor.p;
      blank();
      output.append("signed");
      break;
    case 'J':
      ++cursor.p;
      blank();
      output.append("__complex");
      break;
    default:
      prefixes = false;
      break;
    }
  }

  char c = cursor.peek();
  // A missing base type is valid and adds no text; this is how a function type without a return
  // type gets through.
  if (c == '\0' || c == '_')
    return old_kind_integral;
  for (const fundamental_code &code : fundamental_codes)
    if (code.code == c) {
      ++cursor.p;
      blank();
      output.append(code.text);
      return code.kind;
    }
  if (c == 'I')
    return decode_sized_int(cursor, output) ? old_kind_integral : old_kind_none;
  if (demangle_is_digit(c)) {
    // The slot is reserved before the name is decoded, so that it precedes slots taken during
    // decoding, and is filled once the text is known.
    int slot = old_reserve_class_type(work);
    old_text_buffer name;
    if (!old_decode_counted_class_name(work, cursor, name))
      return old_kind_none;
    old_fill_class_type(work, name.text(), slot);
    blank();
    output.append(name);
    return old_kind_integral;
  }
  if (c == 't') {
    old_text_buffer name;
    // No slot is reserved here because old_decode_template takes its own when both flags are true.
    if (!old_decode_template(work, cursor, name, nullptr, true, true))
      return old_kind_none;
    blank();
    output.append(name);
    return old_kind_integral;
  }
  return old_kind_none;
}
