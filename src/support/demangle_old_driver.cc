// The old-scheme driver: special names (virtual tables, static data members,
// thunks, type_info), the prefix scan that finds where the function name
// ends, the trial of each "__" as that separator, and the function name with
// its operator forms.

#include "support/demangle_chars.h"
#include "support/demangle_depth.h"
#include "support/demangle_old.h"
#include "support/demangle_operators.h"

#include <cstring>
#include <string>

namespace {

// The first "__" at or after FROM, moved to the last pair of its run of
// underscores; null when there is none.
const char *find_separator(const char *from, const char *end)
{
  // Extra underscores in a run belong to the function name: in "foo___Fi" the run covers offsets 3
  // to 5, the result is offset 4, and the name becomes "foo_".
  std::string_view rest(from, static_cast<std::size_t>(end - from));
  std::size_t at = rest.find("__");
  if (at == std::string_view::npos)
    return nullptr;
  const char *scan = from + at;
  const char *run = scan;
  while (run < end && *run == '_')
    ++run;
  return run - 2;
}

const char *find_marker(const char *from, const char *end)
{
  for (const char *p = from; p < end; ++p)
    if (old_is_marker(*p))
      return p;
  return nullptr;
}

// "_GLOBAL_" m "N" m with the same marker twice: a member of the anonymous
// namespace.
bool is_anonymous_namespace(const char *text, std::size_t length)
{
  // The length test comes first because offsets 8 to 10 are read directly.
  return length > 10 && std::strncmp(text, "_GLOBAL_", 8) == 0 && text[9] == 'N' && text[8] == text[10] &&
         old_is_marker(text[8]);
}

// A "Q"/"K" qualified name, a "t" template or CLASS_OR_TYPE: the component
// forms that special names share.
bool decode_named_component(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration)
{
  // Qualified names are asked for in append mode and without a constructor name, because special
  // names are built from left to right.
  switch (cursor.peek()) {
  case 'Q':
  case 'K':
    return old_decode_qualified_name(work, cursor, declaration, false, true);
  case 't':
    return old_decode_template(work, cursor, declaration, nullptr, true, true);
  default:
    return false;
  }
}

bool decode_virtual_table(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration)
{
  // Each turn takes one component and the marker after it. With m as the marker, "3foom3bar" gives
  // "foo::bar virtual table".
  while (!cursor.at_end()) {
    bool success = true;
    char c = cursor.peek();
    if (c == 'Q' || c == 'K' || c == 't') {
      success = decode_named_component(work, cursor, declaration);
    } else if (demangle_is_digit(c)) {
      int n = old_read_count(cursor);
      // A count longer than the rest names nothing: an empty component.
      if (n >= 0 && static_cast<std::size_t>(n) <= cursor.remaining()) {
        declaration.append(std::string_view(cursor.p, static_cast<std::size_t>(n)));
        cursor.p += n;
      }
    } else {
      // A component with neither a code letter nor a count is plain text that runs to the next
      // marker, or to the end if there is none.
      const char *marker = find_marker(cursor.p, cursor.end);
      const char *stop = marker ? marker : cursor.end;
      declaration.append(std::string_view(cursor.p, static_cast<std::size_t>(stop - cursor.p)));
      cursor.p = stop;
    }
    const char *marker = find_marker(cursor.p, cursor.end);
    // A marker further on means that the component stopped short of its separator, so the name is
    // refused. With no marker left the loop goes on with the remaining text.
    if (!success || (marker != nullptr && marker != cursor.p))
      return false;
    if (marker != nullptr) {
      declaration.append(old_scope(work));
      ++cursor.p;
    }
  }
  declaration.append(" virtual table");
  return true;
}

// Reads "_", a class, a marker and the member's name: with m as the marker, "_3foomx" gives
// "foo::x". MARKER is the first marker in the text, as found by the caller.
bool decode_static_member(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration,
                          const char *marker)
{
  ++cursor.p;
  char c = cursor.peek();
  if (c == 'Q' || c == 'K' || c == 't') {
    if (!decode_named_component(work, cursor, declaration))
      return false;
  } else {
    int n = old_read_count(cursor);
    if (n < 0 || static_cast<std::size_t>(n) > cursor.remaining())
      return false;
    if (is_anonymous_namespace(cursor.p, static_cast<std::size_t>(n)))
      declaration.append("{anonymous}");
    else
      declaration.append(std::string_view(cursor.p, static_cast<std::size_t>(n)));
    cursor.p += n;
  }
  // The class must use up exactly the text before the marker. What follows the marker is the
  // member's name and is copied as it stands.
  if (cursor.p != marker)
    return false;
  ++cursor.p;
  declaration.append(old_scope(work));
  declaration.append(std::string_view(cursor.p, cursor.remaining()));
  cursor.p = cursor.end;
  return true;
}

bool decode_thunk(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration)
{
  // Steps over "__thunk_". The delta is written without a sign and printed negated, so a count of
  // 4 shows as "delta:-4".
  cursor.p += 8;
  int delta = old_read_count(cursor);
  // The character after the delta is skipped; at the end of the name there
  // is none, and nothing to decode either.
  if (delta == -1 || cursor.at_end())
    return false;
  ++cursor.p;
  std::string target(cursor.p, cursor.remaining());
  // The target is a complete mangled name, so it goes through the driver again. The nested call
  // saves and restores the constructor, destructor, static and qualifier state, but it releases
  // the tables in the shared work record, so nothing after it may rely on them.
  std::optional<std::string> method = old_demangle_driver(work, target.c_str());
  if (!method)
    return false;
  declaration.append("virtual function thunk (delta:" + std::to_string(-delta) + ") for ");
  declaration.append(*method);
  cursor.p = cursor.end;
  return true;
}

bool decode_type_info(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration)
{
  // The letter is read before the cursor moves over the four characters that hold it. The caller
  // has already checked that it is "i" or "f".
  const char *suffix = cursor.peek(3) == 'i' ? " type_info node" : " type_info function";
  cursor.p += 4;
  bool success;
  char c = cursor.peek();
  if (c == 'Q' || c == 'K' || c == 't') {
    success = decode_named_component(work, cursor, declaration);
  } else {
    old_text_buffer type;
    success = old_decode_type(work, cursor, type) != 0;
    declaration.append(type);
  }
  // Text left over after the type means that this was not a type_info name.
  if (!success || !cursor.at_end())
    return false;
  declaration.append(suffix);
  return true;
}

} // namespace

// Tries a special name, then the prefix scan, then the suffix rules on whatever text is left. A
// thunk target re-enters this function on the same work record, so the counters of the call in
// progress are saved here and put back on the way out, whether or not decoding succeeded.
std::optional<std::string> old_demangle_driver(old_demangle_work &work, const char *name)
{
  demangle_depth_guard guard(name != nullptr ? std::strlen(name) : 0);
  if (!guard)
    return std::nullopt;
  int saved_constructor = work.constructor;
  int saved_destructor = work.destructor;
  int saved_static_member = work.static_member;
  int saved_member_qualifiers = work.member_qualifiers;
  work.constructor = 0;
  work.destructor = 0;
  work.member_qualifiers = 0;
  work.import_stub = 0;

  bool success = false;
  old_text_buffer declaration;
  if (name != nullptr && *name != '\0') {
    old_cursor cursor = old_cursor::over(name);
    // Every special name begins with an underscore.
    if (old_style_auto_or_zub(work) && cursor.peek() == '_') {
      // A special-name form that fails half-way must not leave its partial
      // text or cursor behind for the prefix scan.
      old_demangle_work before;
      old_copy_work(before, work);
      success = old_decode_special_name(work, cursor, declaration);
      if (!success) {
        old_copy_work(work, before);
        cursor = old_cursor::over(name);
        declaration.clear();
      }
    }
    if (!success)
      success = old_decode_prefix(work, cursor, declaration);
    // A prefix step may already have used up the whole text: a successful trial in
    // old_try_separators runs the suffix rules itself, and running them again would add a second
    // argument list.
    if (success && !cursor.at_end())
      success = old_decode_suffix(work, cursor, declaration);
  }

  // The value 2 stands for a "keyed to" name, while an ordinary constructor or destructor adds 1,
  // which old_decode_class takes off once it has printed the name: 2 becomes 3 and then 2 again.
  // These tests must come before the saved counters are put back.
  if (work.constructor == 2) {
    declaration.prepend("global constructors keyed to ");
    work.constructor = 0;
  } else if (work.destructor == 2) {
    declaration.prepend("global destructors keyed to ");
  } else if (work.import_stub == 1) {
    declaration.prepend("import stub for ");
  }
  old_release_work_tables(work);

  work.constructor = saved_constructor;
  work.destructor = saved_destructor;
  work.static_member = saved_static_member;
  work.member_qualifiers = saved_member_qualifiers;
  if (!success)
    return std::nullopt;
  return declaration.text();
}

bool old_decode_special_name(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration)
{
  // Only the destructor count is set here; the class is left to the suffix rules. With m as the
  // marker, "_m_3foo" goes on with "3foo" and becomes "foo::~foo", followed by its argument list.
  if (cursor.peek() == '_' && old_is_marker(cursor.peek(1)) && cursor.peek(2) == '_') {
    cursor.p += 3;
    work.destructor += 1;
    return true;
  }
  if (cursor.starts_with("__vt_")) {
    cursor.p += 5;
    return decode_virtual_table(work, cursor, declaration);
  }
  if (cursor.starts_with("_vt") && old_is_marker(cursor.peek(3))) {
    cursor.p += 4;
    return decode_virtual_table(work, cursor, declaration);
  }
  // strchr also matches the terminating NUL, hence the separate test for it. Without a marker
  // later in the text none of the forms below can match either, and the name goes back to the
  // prefix scan.
  if (cursor.peek() == '_' && cursor.peek(1) != '\0' && std::strchr("0123456789Qt", cursor.peek(1)) != nullptr) {
    if (const char *marker = find_marker(cursor.p, cursor.end))
      return decode_static_member(work, cursor, declaration, marker);
  }
  if (cursor.starts_with("__thunk_"))
    return decode_thunk(work, cursor, declaration);
  if (cursor.starts_with("__t") && (cursor.peek(3) == 'i' || cursor.peek(3) == 'f'))
    return decode_type_info(work, cursor, declaration);
  return false;
}

bool old_decode_prefix(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration)
{
  bool arm_hp_edg = old_style_arm(work) || old_style_hp(work) || old_style_edg(work);
  // More than six characters are required, so that something remains after the import prefix.
  if (cursor.remaining() > 6 && (cursor.starts_with("_imp__") || cursor.starts_with("__imp_"))) {
    cursor.p += 6;
    work.import_stub = 1;
  } else if (cursor.remaining() >= 11 && cursor.starts_with("_GLOBAL_")) {
    char marker = cursor.peek(8);
    char kind = cursor.peek(9);
    if (old_is_marker(marker) && cursor.peek(10) == marker && (kind == 'D' || kind == 'I')) {
      cursor.p += 11;
      (kind == 'D' ? work.destructor : work.constructor) = 2;
      old_demangle_work before;
      // The copy is made after the 2 is set. If no special name follows, the restored state still
      // holds it, both for the fallback at the end of this function and for the text that the
      // driver puts in front.
      old_copy_work(before, work);
      old_cursor rest = cursor;
      if (old_decode_special_name(work, cursor, declaration))
        return true;
      old_copy_work(work, before);
      cursor = rest;
      declaration.clear();
    }
  } else if (arm_hp_edg && cursor.starts_with("__std__")) {
    cursor.p += 7;
    work.destructor = 2;
  } else if (arm_hp_edg && cursor.starts_with("__sti__")) {
    cursor.p += 7;
    work.constructor = 2;
  }

  bool success = false;
  const char *scan = find_separator(cursor.p, cursor.end);
  // Reads past the end give NUL, so the tests below need no length checks of their own. The null
  // test on the separator has to come first, because this adds to that pointer.
  auto at = [&](std::size_t i) { return scan + i < cursor.end ? scan[i] : '\0'; };
  if (scan == nullptr) {
    success = false;
  } else if (scan == cursor.p && (demangle_is_digit(at(2)) || at(2) == 'Q' || at(2) == 't' || at(2) == 'K' ||
                                  at(2) == 'H')) {
    if ((old_style_lucid(work) || old_style_arm(work) || old_style_hp(work)) && demangle_is_digit(at(2))) {
      // A local variable: "__", its nesting level, its name.
      cursor.p = scan + 2;
      // The count is read just to step over it; the nesting level is not printed.
      old_read_count(cursor);
      declaration.append(std::string_view(cursor.p, cursor.remaining()));
      cursor.p = cursor.end;
      success = true;
    } else {
      // There is no name before the separator, so outside the ARM family this is a constructor:
      // "__3foo" leaves "3foo" for the suffix rules, which print "foo::foo". The ARM family spells
      // constructors "__ct", which old_decode_function_name counts.
      if (!old_style_arm_family(work))
        work.constructor += 1;
      cursor.p = scan + 2;
      success = true;
    }
  } else if ((old_style_arm(work) && at(2) == 'p' && at(3) == 't') ||
             (old_style_edg(work) && ((at(2) == 't' && at(3) == 'm') || (at(2) == 'p' && at(3) == 's') ||
                                      (at(2) == 'p' && at(3) == 't')))) {
    // A template class stands here on its own. The whole remaining text goes to the class rules,
    // which look for the template marker themselves, so no function name is split off.
    old_decode_class_text(work, cursor, cursor.remaining(), declaration);
    success = true;
  } else if (scan == cursor.p && !demangle_is_digit(at(2)) && at(2) != 't') {
    if (old_style_arm_family(work) && old_decode_arm_vtable(cursor, declaration)) {
      success = true;
    } else {
      // The name itself starts with "__", as in "__eq__3foo". The leading underscores are passed
      // over and the next "__" is the separator, which leaves "__eq" as the name and "3foo" as the
      // suffix.
      const char *p = scan;
      while (p < cursor.end && *p == '_')
        ++p;
      std::string_view rest(p, static_cast<std::size_t>(cursor.end - p));
      std::size_t next = rest.find("__");
      if (next == std::string_view::npos || p + next + 2 >= cursor.end)
        return false;
      return old_try_separators(work, cursor, declaration, p + next);
    }
  } else if (scan + 2 < cursor.end) {
    return old_try_separators(work, cursor, declaration, scan);
  }

  // The text that global constructors or destructors are keyed to need not be mangled. If no rule
  // above accepted it, it is shown whole, so "foo.cc" gives "global constructors keyed to foo.cc".
  if (!success && (work.constructor == 2 || work.destructor == 2)) {
    declaration.append(std::string_view(cursor.p, cursor.remaining()));
    cursor.p = cursor.end;
    success = true;
  }
  return success;
}

bool old_try_separators(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration,
                        const char *separator)
{
  if (separator + 2 >= cursor.end)
    return false;
  std::string_view after(separator + 2, static_cast<std::size_t>(cursor.end - separator - 2));
  // One candidate needs no trial, and the ARM family always takes the separator it is given. The
  // suffix is then left to the driver, so true here does not yet mean that the name decodes.
  if (old_style_arm_family(work) || after.find("__") == std::string_view::npos) {
    old_decode_function_name(work, cursor, declaration, separator);
    return true;
  }

  // A "__" may also sit inside a name or a type: try each in turn, from the
  // first, with the state as it was before the first trial.
  old_cursor start = cursor;
  old_text_buffer declaration_before = declaration;
  old_demangle_work work_before;
  old_copy_work(work_before, work);
  const char *scan = separator;
  while (scan + 2 < cursor.end) {
    // Splitting off the name cannot fail, so the suffix rules decide whether this separator was
    // the right one.
    old_decode_function_name(work, cursor, declaration, scan);
    if (old_decode_suffix(work, cursor, declaration))
      return true;
    cursor = start;
    declaration = declaration_before;
    old_copy_work(work, work_before);
    if (demangle_limit_reached())
      return false;
    // Moves to the last pair of the next run of underscores. In "foo__bar__Fi" the scan goes from
    // 3 to 5, finds the run at 8, passes it to 10 and steps back to 8. With no further run it
    // stops two short of the end, which ends the loop.
    scan += 2;
    while (scan < cursor.end && !(scan[0] == '_' && scan + 1 < cursor.end && scan[1] == '_'))
      ++scan;
    while (scan < cursor.end && *scan == '_')
      ++scan;
    scan -= 2;
  }
  return false;
}

void old_decode_function_name(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration,
                              const char *separator)
{
  // On entry the cursor is at the start of the name; afterwards it is just past the separator,
  // where the suffix rules take over.
  declaration.append(std::string_view(cursor.p, static_cast<std::size_t>(separator - cursor.p)));
  cursor.p = separator + 2;
  // An "X" straight after the separator gives template arguments to the function itself. The
  // length of 0 says that there is no class name to copy, so just the "<...>" part is added to the
  // name.
  if (old_style_hp(work) && cursor.peek() == 'X')
    old_decode_class_text(work, cursor, 0, declaration);

  if (old_style_arm_family(work)) {
    // The name is dropped because the class name, known only once the suffix is decoded, takes its
    // place. The counter carries that request to the suffix rules.
    if (declaration.text() == "__ct") {
      work.constructor += 1;
      declaration.clear();
      return;
    }
    if (declaration.text() == "__dt") {
      work.destructor += 1;
      declaration.clear();
      return;
    }
  }
  // A name that matches no operator rule stays in the declaration as it is.
  std::string name = declaration.text();
  std::string text;
  if (old_operator_function_text(work, name, text)) {
    declaration.clear();
    declaration.append(text);
  }
}

bool old_operator_function_text(old_demangle_work &work, std::string_view name, std::string &text)
{
  // The type code is copied into a string because old_cursor works on NUL-terminated text, which a
  // string_view does not promise.
  auto conversion = [&](std::string_view type_code) {
    std::string code(type_code);
    old_cursor cursor = old_cursor::over(code);
    old_text_buffer type;
    if (!old_decode_type(work, cursor, type))
      return false;
    text = "operator " + type.text();
    return true;
  };
  auto named = [&](const old_operator_row *row, const char *suffix) {
    if (row == nullptr)
      return false;
    // "sizeof " is the one text that starts with a letter: it needs the
    // blank that the texts of "new" and "delete" carry themselves.
    text = std::string("operator") + (demangle_is_alpha(row->text[0]) ? " " : "") + row->text + suffix;
    return true;
  };

  std::size_t n = name.size();
  if (n >= 3 && name[0] == 'o' && name[1] == 'p' && old_is_marker(name[2])) {
    // Tested before the plain form, which would look up "assign_" and the code as one name. The
    // code starts at offset 10, after "op", the marker and "assign_"; a code for "+" thus gives
    // "operator+=".
    if (n >= 10 && name.substr(3, 7) == "assign_")
      return named(old_operator_with_code(name.substr(10)), "=");
    return named(old_operator_with_code(name.substr(3)), "");
  }
  if (n >= 5 && name.starts_with("type") && old_is_marker(name[4]))
    return conversion(name.substr(5));
  // Tested before the two-letter codes, so "op" is taken as the start of a conversion and the rest
  // as its target type.
  if (name.starts_with("__op"))
    return conversion(name.substr(4));
  // The length must fit exactly: two letters, or three if the first is "a", as in "__apl". A
  // longer name such as "__apply" matches neither and stays an ordinary name.
  if (n >= 4 && name.starts_with("__") && demangle_is_lower(name[2]) && demangle_is_lower(name[3])) {
    if (n == 4)
      return named(old_operator_with_code(name.substr(2, 2)), "");
    if (name[2] == 'a' && n == 5)
      return named(old_operator_with_code(name.substr(2, 3)), "");
  }
  return false;
}
