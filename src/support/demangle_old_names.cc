// The old scheme after the function name: the suffix of classes, qualifiers
// and argument lists, class names with their ARM and HP template forms, the
// ARM virtual-table name and qualified names with their back references.

#include "support/demangle_chars.h"
#include "support/demangle_depth.h"
#include "support/demangle_old.h"

#include <algorithm>
#include <cstring>

namespace {

void remember_from(old_demangle_work &work, const char *start, const old_cursor &cursor)
{
  old_remember_argument_type(work, start, static_cast<std::size_t>(cursor.p - start));
}

const char *find_within(const char *text, std::size_t length, std::string_view needle)
{
  std::size_t at = std::string_view(text, length).find(needle);
  return at == std::string_view::npos ? nullptr : text + at;
}

// Template arguments in the HP form: "X", then arguments up to "_" or the
// end, separated by ",".
void decode_hp_template(old_demangle_work &work, old_cursor &cursor, std::size_t n, old_text_buffer &output)
{
  // The name is cut at a "<" of its own, but the cursor still moves over all N characters and the
  // "X" after them. N may be 0 when a function name is already in the output.
  const char *less = static_cast<const char *>(std::memchr(cursor.p, '<', n));
  output.append(std::string_view(cursor.p, less ? static_cast<std::size_t>(less - cursor.p) : n));
  cursor.p += n + 1;
  // Only the outermost class answers the request: once the value is set, class names inside the
  // arguments no longer see -1 and leave it alone.
  if (work.template_start == -1)
    work.template_start = static_cast<int>(output.size());
  output.append("<");
  for (;;) {
    old_text_buffer argument;
    bool decoded;
    switch (cursor.peek()) {
    case 'T':
      ++cursor.p;
      decoded = old_decode_type(work, cursor, argument) != 0;
      break;
    case 'U':
    case 'S':
      decoded = old_decode_hp_integral_argument(cursor, argument);
      break;
    case 'A':
      decoded = old_decode_hp_literal_argument(work, cursor, argument);
      break;
    default:
      decoded = false;
      break;
    }
    if (!decoded)
      break;
    output.append(argument);
    // A "_" closes the list and is stepped over below. Otherwise another argument must follow at
    // once, and the comma is written before it is read.
    if (cursor.at_end() || cursor.peek() == '_')
      break;
    output.append(",");
  }
  output.append(">");
  if (cursor.peek() == '_')
    ++cursor.p;
}

// Template arguments in the ARM form, within the class name's characters.
void decode_arm_template(old_demangle_work &work, const char *start, std::size_t n, const char *anchor,
                         const char *arguments, old_text_buffer &output)
{
  // ANCHOR is where the template marker begins, so the text before it is the bare class name.
  // ARGUMENTS to START + N is the argument text, which gets a cursor of its own.
  output.append(std::string_view(start, static_cast<std::size_t>(anchor - start)));
  if (work.template_start == -1)
    work.template_start = static_cast<int>(output.size());
  output.append("<");
  old_cursor args{arguments, start + n};
  while (!args.at_end()) {
    old_text_buffer argument;
    const char *before = args.p;
    bool decoded = true;
    switch (args.peek()) {
    // "X" carries a typed value: the type, an "L" and a literal. The type is printed as a cast in
    // front, so an int value starts with "(int)".
    case 'X': {
      ++args.p;
      old_text_buffer type;
      decoded = old_decode_type(work, args, type) != 0;
      if (decoded) {
        argument.append("(");
        argument.append(type);
        argument.append(")");
        decoded = args.peek() == 'L';
      }
      if (decoded) {
        ++args.p;
        decoded = old_copy_numeric_literal(args, argument);
      }
      break;
    }
    case 'L':
      ++args.p;
      decoded = old_copy_numeric_literal(args, argument);
      break;
    default:
      // A type that consumes nothing would loop for ever: it ends the list.
      decoded = old_decode_type(work, args, argument) != 0 && args.p != before;
      break;
    }
    if (!decoded)
      break;
    output.append(argument);
    output.append(",");
  }
  // A comma follows each argument, so the last one is removed. An empty list ends in "<", which
  // the test for "," keeps.
  if (args.at_end() && output.back() == ',')
    output.drop_last();
  output.append(">");
}

} // namespace

// Reads one code letter at a time until the text is used up. Classes are put in front of the
// declaration and argument lists are added behind it: after the name "foo", the suffix "3barFi"
// gives first "bar::foo" and then "bar::foo(int)". Constructor and destructor counts set earlier
// are turned into names when the class turns up.
bool old_decode_suffix(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration)
{
  demangle_depth_guard guard;
  if (!guard)
    return false;
  bool success = true;
  bool function_done = false;
  bool expect_function = false;
  bool expect_return_type = false;
  const char *mangled_start = nullptr;
  // Marks the first of a run of modifiers, so that the class is remembered together with them: for
  // "C3foo" the table gets all of "C3foo". Each class resets the mark.
  auto start_here = [&] {
    if (mangled_start == nullptr)
      mangled_start = cursor.p;
  };

  while (success && !cursor.at_end()) {
    char c = cursor.peek();
    switch (c) {
    case 'Q':
    case 'K': {
      const char *start = cursor.p;
      success = old_decode_qualified_name(work, cursor, declaration, true, false);
      // A "K" name takes no slot in the argument table, while a spelled-out "Q" does. Later "T"
      // and "N" indexes depend on that numbering.
      if (success && c == 'Q')
        remember_from(work, start, cursor);
      if (old_style_auto_or_zub(work))
        expect_function = true;
      mangled_start = nullptr;
      break;
    }
    case 'S':
      start_here();
      ++cursor.p;
      work.static_member = 1;
      break;
    case 'C':
    case 'V':
    case 'u':
      work.member_qualifiers |= qualifier_code_for(c);
      start_here();
      ++cursor.p;
      break;
    case 'L':
      if (!old_style_hp(work)) {
        success = false;
        break;
      }
      // In the HP style the text up to and including the next "_" is skipped; without a "_" the
      // name fails.
      while (!cursor.at_end() && cursor.peek() != '_')
        ++cursor.p;
      if (cursor.at_end())
        success = false;
      else
        ++cursor.p;
      break;
    case 'B': {
      old_text_buffer type;
      success = old_decode_type(work, cursor, type) != 0;
      if (success) {
        type.append(old_scope(work));
        declaration.prepend(type);
      }
      mangled_start = nullptr;
      expect_function = true;
      break;
    }
    case 'F':
      mangled_start = nullptr;
      function_done = true;
      ++cursor.p;
      // In the ARM family indexes count just the function's own arguments, so a class remembered
      // before the "F" is dropped. In the other styles it stays and takes up the first slots.
      if (old_style_arm_family(work))
        old_forget_argument_types(work);
      success = old_decode_argument_list(work, cursor, declaration);
      // A return type may follow the list after "_". It is decoded to move the cursor past it but
      // is not printed.
      if (success && (old_style_auto(work) || old_style_edg(work)) && cursor.peek() == '_') {
        ++cursor.p;
        old_text_buffer return_type;
        success = old_decode_type(work, cursor, return_type) != 0;
      }
      break;
    case 't': {
      start_here();
      old_text_buffer name;
      old_text_buffer bare_name;
      success = old_decode_template(work, cursor, name, &bare_name, true, true);
      if (!success)
        break;
      remember_from(work, mangled_start, cursor);
      name.append(old_scope(work));
      declaration.prepend(name);
      // The template is already in front, so the bare name goes behind it: "foo<int>::" becomes
      // "foo<int>::~foo". Taking the count off keeps a later class from naming the destructor
      // again.
      if (work.destructor & 1) {
        declaration.append("~");
        declaration.append(bare_name);
        work.destructor -= 1;
      }
      if (work.constructor & 1) {
        declaration.append(bare_name);
        work.constructor -= 1;
      }
      mangled_start = nullptr;
      expect_function = true;
      break;
    }
    case '_':
      if (old_style_auto_or_zub(work) && expect_return_type) {
        // The return type of a template function comes last in the text. The class and the name
        // are already in place by then, so putting the type in front makes it the leftmost part.
        ++cursor.p;
        old_text_buffer return_type;
        success = old_decode_type(work, cursor, return_type) != 0;
        if (!return_type.empty())
          return_type.append(" ");
        declaration.prepend(return_type);
      } else if (old_style_hp(work)) {
        // An alternate entry point: "_" and its number.
        ++cursor.p;
        while (demangle_is_digit(cursor.peek()))
          ++cursor.p;
      } else {
        success = false;
      }
      break;
    case 'H':
      if (old_style_auto_or_zub(work)) {
        success = old_decode_template(work, cursor, declaration, nullptr, false, false);
        // A constructor has no return type, so a "_" after its arguments is not accepted as the
        // start of one.
        if (!(work.constructor & 1))
          expect_return_type = true;
        // Steps over the one character that closes the template part, so that the arguments come
        // next.
        if (!cursor.at_end())
          ++cursor.p;
        break;
      }
      [[fallthrough]];
    default:
      if (demangle_is_digit(c)) {
        start_here();
        // -1 asks the class rules to report where the template arguments begin. They answer with
        // the length of the bare name, or with 0 for a class that is no template, and
        // old_decode_class uses that to name a constructor.
        work.template_start = -1;
        success = old_decode_class(work, cursor, declaration);
        if (success)
          remember_from(work, mangled_start, cursor);
        // In these styles the arguments may follow the class with no "F" between them. If there is
        // an "F", its own case reads the list.
        if ((old_style_auto_or_zub(work) || old_style_edg(work)) && cursor.peek() != 'F')
          expect_function = true;
        mangled_start = nullptr;
      } else if (old_style_auto_or_zub(work)) {
        function_done = true;
        success = old_decode_argument_list(work, cursor, declaration);
      } else {
        success = false;
      }
      break;
    }
    // Reads the list that a class announced. Clearing the flag afterwards keeps the list from
    // being read again on the next turn.
    if (success && expect_function) {
      function_done = true;
      if (old_style_lucid(work) || old_style_arm(work) || old_style_edg(work))
        old_forget_argument_types(work);
      success = old_decode_argument_list(work, cursor, declaration);
      expect_function = false;
    }
  }

  // The text ended without any argument list, as after a lone "C". The cursor is at the end, so
  // the list printed is "(void)".
  if (success && !function_done && old_style_auto_or_zub(work))
    success = old_decode_argument_list(work, cursor, declaration);
  // "static" and the qualifiers belong behind the closing parenthesis, as in "bar::foo(int)
  // const", so they are left out when parameters are not printed.
  if (success && old_print_params(work)) {
    if (work.static_member)
      declaration.append(" static");
    if (work.member_qualifiers != 0) {
      if (!declaration.empty())
        declaration.append(" ");
      declaration.append(qualifier_text(work.member_qualifiers));
    }
  }
  return success;
}

bool old_decode_class(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration)
{
  // The slot is taken before the name is decoded, so "B" numbers follow the order in which classes
  // begin; classes inside the template arguments come after this one.
  int slot = old_reserve_class_type(work);
  old_text_buffer class_name;
  if (!old_decode_counted_class_name(work, cursor, class_name))
    return false;
  const std::string &text = class_name.text();
  if ((work.constructor & 1) || (work.destructor & 1)) {
    // A constructor or destructor is named without the template arguments.
    std::string_view shown = text;
    // For "foo<int>" the start is 3, which leaves "foo", and the full result is "foo<int>::foo".
    // The values 0 and -1 mean that no arguments were found, and the whole name is used.
    if (work.template_start != 0 && work.template_start != -1)
      shown = shown.substr(0, std::min(static_cast<std::size_t>(work.template_start), shown.size()));
    declaration.prepend(shown);
    if (work.destructor & 1) {
      declaration.prepend("~");
      work.destructor -= 1;
    } else {
      work.constructor -= 1;
    }
  }
  old_remember_qualifier_type(work, text);
  old_fill_class_type(work, text, slot);
  // The declaration is built from right to left: the constructor name and "~" are already in
  // front, then comes the scope mark, then the full class name.
  declaration.prepend(old_scope(work));
  declaration.prepend(text);
  return true;
}

bool old_decode_counted_class_name(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  int n = old_read_count(cursor);
  if (n == -1 || static_cast<std::size_t>(n) > cursor.remaining())
    return false;
  old_decode_class_text(work, cursor, static_cast<std::size_t>(n), output);
  return true;
}

void old_decode_class_text(old_demangle_work &work, old_cursor &cursor, std::size_t n, old_text_buffer &output)
{
  demangle_depth_guard guard;
  const char *start = cursor.p;
  // Callers may pass a length that was not checked against the text, so it is cut to what is left
  // before the searches below.
  if (n > cursor.remaining())
    n = cursor.remaining();
  if (!guard) {
    // There is no return value to report failure with, so the text is stepped over and nothing is
    // written.
    cursor.p += n;
    return;
  }
  // HP template arguments lie after the N characters, not within them. decode_hp_template moves
  // the cursor itself, so this must return before the cursor is set at the end.
  if (old_style_hp(work) && cursor.peek(n) == 'X') {
    decode_hp_template(work, cursor, n, output);
    return;
  }
  const char *anchor;
  const char *arguments;
  if (old_find_arm_template(work, start, n, anchor, arguments)) {
    decode_arm_template(work, start, n, anchor, arguments, output);
  } else if (n > 10 && std::strncmp(start, "_GLOBAL_", 8) == 0 && start[9] == 'N' && start[8] == start[10] &&
             old_is_marker(start[8])) {
    output.append("{anonymous}");
  } else {
    // Answers the request with 0: the class has no template arguments to cut off.
    if (work.template_start == -1)
      work.template_start = 0;
    output.append(std::string_view(start, n));
  }
  // ARM arguments lie within the N characters, so the cursor ends up here even if the argument
  // list broke off early.
  cursor.p = start + n;
}

bool old_find_arm_template(const old_demangle_work &work, const char *text, std::size_t length,
                           const char *&anchor, const char *&arguments)
{
  const char *end = text + length;
  // The count must cover exactly the rest of the name, its "_" included. In "foo__pt__3_ic" the
  // count 3 matches "_ic", and the arguments start at "i", which gives "foo<int,char>". The exact
  // match keeps an ordinary name that happens to contain the marker from being read as a template.
  auto counted_to_end = [&](std::size_t skip) {
    old_cursor count{anchor + skip, end};
    int n = old_read_count(count);
    if (n == -1 || static_cast<std::size_t>(n) != count.remaining() || count.peek() != '_')
      return false;
    arguments = count.p + 1;
    return true;
  };
  if ((old_style_arm(work) || old_style_hp(work)) && (anchor = find_within(text, length, "__pt__")) &&
      counted_to_end(6))
    return true;
  if (old_style_auto(work) || old_style_edg(work)) {
    // The first marker found decides: if its count does not fit, the other markers are not tried.
    // ANCHOR may be set even when the result is false, so it has a meaning for the caller only on
    // true.
    if ((anchor = find_within(text, length, "__tm__")) || (anchor = find_within(text, length, "__ps__")) ||
        (anchor = find_within(text, length, "__pt__")))
      return counted_to_end(6);
    if ((anchor = find_within(text, length, "__S")))
      return counted_to_end(3);
  }
  return false;
}

bool old_decode_arm_vtable(old_cursor &cursor, old_text_buffer &output)
{
  if (!cursor.starts_with("__vtbl__"))
    return false;
  // Every count is checked before anything is written.
  old_cursor scan{cursor.p + 8, cursor.end};
  while (!scan.at_end()) {
    int n = old_read_count(scan);
    if (n == -1 || static_cast<std::size_t>(n) > scan.remaining())
      return false;
    scan.p += n;
    if (scan.starts_with("__"))
      scan.p += 2;
  }
  cursor.p += 8;
  // The innermost class comes first in the text, so each name goes in front: "__vtbl__3foo__3bar"
  // gives "foo", then "::foo", then "bar::foo virtual table". The counts need no test here because
  // the first pass read the same ones.
  while (!cursor.at_end()) {
    int n = old_read_count(cursor);
    output.prepend(std::string_view(cursor.p, static_cast<std::size_t>(n)));
    cursor.p += n;
    if (cursor.starts_with("__")) {
      output.prepend("::");
      cursor.p += 2;
    }
  }
  output.append(" virtual table");
  return true;
}

bool old_decode_qualified_name(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output,
                               bool function_name, bool append)
{
  demangle_depth_guard guard;
  if (!guard)
    return false;
  int slot = old_reserve_class_type(work);
  // The last component is repeated as a function name just for constructors and destructors; other
  // functions already have theirs in OUTPUT.
  function_name = function_name && ((work.constructor & 1) || (work.destructor & 1));
  old_text_buffer text;
  old_text_buffer last_name;
  int qualifiers = 0;
  bool success = true;

  // Appends a name remembered earlier, by its index. An index beyond the table fails instead of
  // reading past it.
  auto remembered_qualifier = [&]() {
    ++cursor.p;
    int index = old_read_count_with_underscores(cursor);
    if (index == -1 || static_cast<std::size_t>(index) >= work.qualifier_types.size())
      return false;
    text.append(work.qualifier_types[static_cast<std::size_t>(index)]);
    return true;
  };

  // A leading "K" stands for the whole name. The component count stays 0, so the loop below is
  // skipped.
  if (cursor.peek() == 'K') {
    if (!remembered_qualifier())
      return false;
  } else if (cursor.peek(1) == '_') {
    // Steps over the "Q" but not the "_", which old_read_count_with_underscores expects as part of
    // the count.
    ++cursor.p;
    qualifiers = old_read_count_with_underscores(cursor);
    if (qualifiers == -1)
      return false;
  } else if (cursor.peek(1) >= '1' && cursor.peek(1) <= '9') {
    // A one-digit count may be followed by "_", which is stepped over too: "Q2" takes two
    // characters and "Q2_" three.
    qualifiers = cursor.peek(1) - '0';
    if (cursor.peek(2) == '_')
      ++cursor.p;
    cursor.p += 2;
  } else {
    return false;
  }
  // Each component takes at least one character.
  if (static_cast<std::size_t>(qualifiers) > cursor.remaining())
    return false;

  while (qualifiers-- > 0) {
    bool remember = true;
    last_name.clear();
    if (cursor.peek() == '_')
      ++cursor.p;
    if (cursor.peek() == 't') {
      success = old_decode_template(work, cursor, text, &last_name, true, false);
    } else if (cursor.peek() == 'K') {
      success = remembered_qualifier();
      remember = false;
    } else if (old_style_edg(work)) {
      int length = old_read_count(cursor);
      success = length != -1 && old_demangle_embedded_name(work, cursor, text, static_cast<std::size_t>(length));
    } else {
      success = old_decode_type(work, cursor, last_name) != 0;
      if (success)
        text.append(last_name);
    }
    if (!success)
      break;
    // Each prefix is entered as it grows, so "Q23foo3bar" remembers "foo" and then "foo::bar". A
    // "K" component is in the table already and is not entered again, which would shift later
    // indexes.
    if (remember)
      old_remember_qualifier_type(work, text.text());
    if (qualifiers > 0)
      text.append(old_scope(work));
  }
  old_fill_class_type(work, text.text(), slot);
  if (!success)
    return false;

  // LAST_NAME holds the last component without template arguments or scope, so a constructor of
  // "foo::bar" becomes "foo::bar::bar" and a destructor "foo::bar::~bar".
  if (function_name) {
    text.append(old_scope(work));
    if (work.destructor & 1)
      text.append("~");
    text.append(last_name);
  }
  if (append) {
    output.append(text);
  } else {
    // The scope mark is needed only if a name is there to be qualified. For a constructor the
    // declaration is normally empty, and a mark would be left hanging at the end.
    if (!output.empty())
      text.append(old_scope(work));
    output.prepend(text);
  }
  return true;
}
