// Breakpoint numbers as the user types them: one number or convenience
// variable, and lists of numbers and N-M ranges.

#include "exec/breakpoint.h"

#include "core/errors.h"
#include "core/pager.h"
#include "values/builtin_types.h"
#include "values/types.h"
#include "values/value_object.h"

#include <cctype>
#include <climits>
#include <string>

namespace {

// Reads breakpoint numbers from a text cursor, moving it past each word and the blanks after it.
// Zero is the answer for anything malformed, so callers must treat it as no breakpoint. The list
// parser is built on the same reader and hands out a range one number per call.
bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

void skip_blanks(const char **cursor)
{
  while (is_blank(**cursor))
    (*cursor)++;
}

// Moves past the rest of a malformed word.
void skip_word(const char **cursor, int trailer)
{
  while (**cursor != '\0' && !is_blank(**cursor) && **cursor != trailer)
    (*cursor)++;
}

// Expects the cursor on the dollar sign and moves it past the name even when the value is
// unusable, so that the caller always makes progress.
int variable_value(const char **cursor)
{
  const char *p = *cursor + 1;
  const char *start = p;
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
    p++;
  *cursor = p;
  const std::string name(start, p);
  value_object *value = find_or_create_convenience_var(name.c_str())->value.get();
  if (value == nullptr || type_code(resolve_typedef(value->type)) != TYPE_CODE_INT) {
    print_paged("Convenience variable must have integer value.\n");
    return 0;
  }
  return static_cast<int>(value_to_integer(value));
}

}  // namespace

void set_breakpoint_count(int count)
{
  breakpoint_count = count;
  // The variable keeps a copy: the value leaves no trace on the chain,
  // however many breakpoints one command makes.
  owned_value number(value_from_integer(builtin_type_int, count));
  // The local owner frees the value on return, so it must not stay on the chain as well.
  unchain_value(number.get());
  set_convenience_var(find_or_create_convenience_var("bpnum"), number.get());
}

// A null cursor means the latest breakpoint count. The trailer is one extra character allowed to
// end a number: with '-', "3-7" gives 3 and leaves the cursor on the dash, while "12abc" is
// skipped whole and gives 0.
int parse_number_or_variable(const char **cursor, int trailer)
{
  if (cursor == nullptr)
    return breakpoint_count;
  const char *p = *cursor;
  int result = 0;
  if (*p == '$') {
    result = variable_value(&p);
  } else {
    const char *start = p;
    if (*p == '-')
      p++;
    // Wider than int, so that one step past INT_MAX still fits; after that the digits are consumed
    // without being added. 2147483648 thus ends as 0.
    long long value = 0;
    const char *digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      // Beyond an int a number names no breakpoint.
      if (value <= INT_MAX)
        value = value * 10 + (*p - '0');
      p++;
    }
    if (p == digits) {
      p = start;
      // Without digits the whole word is dropped, trailer included: "abc-5" gives 0 and is not
      // read as a range.
      skip_word(&p, -1);
      value = 0;
    } else if (value > INT_MAX) {
      value = 0;
    }
    result = static_cast<int>(*start == '-' ? -value : value);
  }
  if (*p != '\0' && !is_blank(*p) && *p != trailer) {
    skip_word(&p, trailer);
    result = 0;
  }
  skip_blanks(&p);
  *cursor = p;
  return result;
}

int parse_number(const char **cursor)
{
  return parse_number_or_variable(cursor, '\0');
}

bool number_list_parser::finished() const
{
  // Inside a range the cursor rests on the dash, so in_range has to be checked too.
  return !in_range && (cursor == nullptr || *cursor == '\0');
}

int number_list_parser::next()
{
  // For "3-5 8" the first call returns 3 and parks the cursor on the dash. The next two return 4
  // and 5, the last of them moving the cursor to 8.
  if (*cursor == '-') {
    if (!in_range)
      report_error("negative value");
    last++;
    if (last >= range_end) {
      cursor = after_range;
      in_range = false;
    }
    return last;
  }
  last = parse_number_or_variable(&cursor, '-');
  if (*cursor != '-')
    return last;
  const char *dash = cursor;
  const char *p = cursor + 1;
  skip_blanks(&p);
  range_end = parse_number(&p);
  after_range = p;
  // An unreadable end counts as 0, so "3-x" is also reported as inverted.
  if (range_end < last)
    report_error("inverted range");
  if (range_end == last) {
    cursor = after_range;
  } else {
    in_range = true;
    cursor = dash;
  }
  return last;
}
