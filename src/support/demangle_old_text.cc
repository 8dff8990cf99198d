// The old-scheme decoder's plumbing: the counted output buffer, marker
// characters, the three ways a count is read from a name (all checked for
// overflow) and the tables of remembered types.

#include "support/demangle_chars.h"
#include "support/demangle_depth.h"
#include "support/demangle_old.h"

#include <climits>
#include <cstring>

void old_text_buffer::append(std::string_view text)
{
  if (!text.empty() && demangle_charge(text.size()))
    text_.append(text);
}

void old_text_buffer::prepend(std::string_view text)
{
  if (!text.empty() && demangle_charge(text_.size() + text.size()))
    text_.insert(0, text);
}

void old_text_buffer::append_template_index(int index)
{
  append("T");
  append(std::to_string(index));
}

bool old_is_marker(char c) { return c != '\0' && std::memchr(demangle_marker_chars, c, 3) != nullptr; }

namespace {

// Reads a run of digits.  On overflow the rest of the run is skipped and
// false comes back.
bool read_decimal(old_cursor &cursor, int &value)
{
  value = 0;
  bool overflow = false;
  while (demangle_is_digit(cursor.peek())) {
    int digit = cursor.peek() - '0';
    if (overflow || value > (INT_MAX - digit) / 10)
      overflow = true;
    else
      value = value * 10 + digit;
    ++cursor.p;
  }
  return !overflow;
}

} // namespace

int old_read_count(old_cursor &cursor)
{
  if (!demangle_is_digit(cursor.peek()))
    return -1;
  int value;
  return read_decimal(cursor, value) ? value : -1;
}

int old_read_count_with_underscores(old_cursor &cursor)
{
  if (cursor.peek() == '_') {
    ++cursor.p;
    if (!demangle_is_digit(cursor.peek()))
      return -1;
    int value = old_read_count(cursor);
    if (cursor.peek() != '_')
      return -1;
    ++cursor.p;
    return value;
  }
  if (!demangle_is_digit(cursor.peek()))
    return -1;
  return *cursor.p++ - '0';
}

bool old_read_type_count(old_cursor &cursor, int &count)
{
  if (!demangle_is_digit(cursor.peek()))
    return false;
  count = *cursor.p++ - '0';
  if (demangle_is_digit(cursor.peek())) {
    old_cursor scan{cursor.p - 1, cursor.end};
    int whole;
    bool fits = read_decimal(scan, whole);
    if (scan.peek() == '_') {
      if (!fits)
        return false;
      cursor.p = scan.p + 1;
      count = whole;
    }
  }
  return true;
}

void old_remember_argument_type(old_demangle_work &work, const char *text, std::size_t length)
{
  if (work.suppress_remembering > 0 || !demangle_charge(length + 1))
    return;
  work.argument_types.push_back(std::make_shared<const std::string>(text, length));
}

void old_remember_qualifier_type(old_demangle_work &work, std::string_view text)
{
  if (demangle_charge(text.size() + 1))
    work.qualifier_types.emplace_back(text);
}

int old_reserve_class_type(old_demangle_work &work)
{
  demangle_charge(1);
  work.class_types.emplace_back();
  return static_cast<int>(work.class_types.size() - 1);
}

void old_fill_class_type(old_demangle_work &work, std::string_view text, int index)
{
  if (demangle_charge(text.size()))
    work.class_types[static_cast<std::size_t>(index)] = std::string(text);
}

void old_forget_argument_types(old_demangle_work &work) { work.argument_types.clear(); }

// A copy costs a step per remembered entry: retries that copy the tables
// over and over spend the budget like any other work.
void old_copy_work(old_demangle_work &to, const old_demangle_work &from)
{
  if (&to == &from)
    return;
  demangle_charge_steps(1 + from.argument_types.size() + from.qualifier_types.size() +
                        from.class_types.size());
  to = from;
}

void old_release_work_tables(old_demangle_work &work)
{
  work.argument_types.clear();
  work.template_arguments.reset();
  work.last_argument.reset();
}

void old_release_type_tables(old_demangle_work &work)
{
  work.class_types.clear();
  work.qualifier_types.clear();
}
