// Old-scheme argument lists: each argument is decoded and remembered for the
// "T" and "N" back references, "n" repeats the last argument, and nested
// lists (of function types) remember nothing.

#include "support/demangle_depth.h"
#include "support/demangle_old.h"

// Decodes arguments until "_", "e" or the end, and leaves a "_" for the caller. Arguments are
// decoded even when parameters are not printed, since decoding moves the cursor and fills the
// table that later back references index.
bool old_decode_argument_list(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  demangle_depth_guard guard;
  if (!guard)
    return false;
  bool params = old_print_params(work);
  if (params) {
    output.append("(");
    // A list at the end of the text prints "(void)"; one that stops at once on "_" prints "()".
    if (cursor.at_end())
      output.append("void");
  }
  bool need_comma = false;
  auto emit = [&](old_cursor &from) {
    if (need_comma && params)
      output.append(", ");
    old_text_buffer argument;
    if (!old_decode_argument(work, from, argument))
      return false;
    if (params)
      output.append(argument);
    need_comma = true;
    return true;
  };

  for (;;) {
    char c = cursor.peek();
    // Repeats still owed keep the loop going past a terminator: an "n" with a count of 2 serves
    // one copy at once, and the second may fall due when the cursor is already at the end.
    if ((c == '_' || c == '\0' || c == 'e') && work.repeats_left <= 0)
      break;
    if (demangle_limit_reached())
      return false;
    if (c != 'N' && c != 'T') {
      if (!emit(cursor))
        return false;
      continue;
    }
    ++cursor.p;
    int repeats = 1;
    if (c == 'N' && (!old_read_type_count(cursor, repeats) || repeats > old_repeat_limit))
      return false;
    int index;
    bool one_based = old_style_arm_family(work);
    if ((old_style_hp(work) || old_style_arm(work) || old_style_edg(work)) && work.argument_types.size() >= 10) {
      // With ten or more remembered types the index may have several digits.
      index = old_read_count(cursor);
      if (index <= 0)
        return false;
    } else if (!old_read_type_count(cursor, index)) {
      return false;
    }
    // The ARM family counts from one, so index 1 is slot 0.
    if (one_based)
      --index;
    if (index < 0 || static_cast<std::size_t>(index) >= work.argument_types.size())
      return false;
    // Repeats owed from an earlier "n" are served first; the short circuit leaves the "N" count
    // untouched while they last.
    while (work.repeats_left > 0 || --repeats >= 0) {
      if (demangle_limit_reached())
        return false;
      // Held here: remembering the re-decoded type may grow the table.
      std::shared_ptr<const std::string> type = work.argument_types[static_cast<std::size_t>(index)];
      old_cursor remembered = old_cursor::over(*type);
      if (!emit(remembered))
        return false;
    }
  }

  if (cursor.peek() == 'e') {
    ++cursor.p;
    if (params) {
      if (need_comma)
        output.append(",");
      output.append("...");
    }
  }
  if (params)
    output.append(")");
  return true;
}

// An inner "n" must repeat an inner argument, and repeats owed by the outer list must not be used
// up inside, so both are set aside and put back, on failure too.
bool old_decode_nested_argument_list(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  ++work.suppress_remembering;
  std::optional<std::string> saved_last = std::move(work.last_argument);
  int saved_repeats = work.repeats_left;
  work.last_argument.reset();
  work.repeats_left = 0;
  bool success = old_decode_argument_list(work, cursor, output);
  work.last_argument = std::move(saved_last);
  work.repeats_left = saved_repeats;
  --work.suppress_remembering;
  return success;
}

bool old_decode_argument(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output)
{
  if (work.repeats_left > 0) {
    --work.repeats_left;
    if (!work.last_argument)
      return false;
    output.append(*work.last_argument);
    return true;
  }
  if (cursor.peek() == 'n') {
    ++cursor.p;
    work.repeats_left = old_read_count(cursor);
    if (work.repeats_left <= 0 || work.repeats_left > old_repeat_limit)
      return false;
    if (work.repeats_left > 9) {
      if (cursor.peek() != '_')
        return false;
      ++cursor.p;
    }
    // Serves the first copy now, so a count of 3 leaves 2 owed. The count is positive here, so
    // this recursion goes one level deep.
    return old_decode_argument(work, cursor, output);
  }
  const char *start = cursor.p;
  old_text_buffer type;
  if (!old_decode_type(work, cursor, type))
    return false;
  // Two records are kept: the decoded text for "n", and the mangled text for "T" and "N", which is
  // decoded again on use.
  work.last_argument = type.text();
  output.append(type);
  old_remember_argument_type(work, start, static_cast<std::size_t>(cursor.p - start));
  return true;
}
