// The option parser's scan: stepping over non-options (and moving them behind
// the options in permute mode), long options with abbreviations, "-W name",
// and short-option groups.  Messages go straight to standard error, as this
// parser sits below the output streams.

#include "support/long_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// Parses an argument vector one option per call, keeping its place between calls in
// next_argument_index and the file-local scan record. parse_options_core clears the previous
// result, initialises the scan when needed and, unless a group of short options is still in
// progress, has advance_to_option find the next element. That element goes to parse_long_element,
// which may hand it back, or to parse_short_option, which consumes one character and leaves
// scan.next_char in the group for the next call. The "--name" and "-W name" forms share
// match_long_name and deliver_long_option.
char *option_argument = nullptr;
// While a group of short options is in progress this still names the group's own element; it moves
// on once the group is used up.
int next_argument_index = 1;
int report_option_errors = 1;
int rejected_option_char = '?';

namespace {

enum class option_ordering { require_order, permute, return_in_order };

struct option_scan {
  char *next_char = nullptr; // inside the current group of short options
  option_ordering ordering = option_ordering::permute;
  // The non-options skipped so far occupy argv from first_nonoption up to, but not including,
  // last_nonoption; equal values mean there are none.
  int first_nonoption = 1;
  int last_nonoption = 1;
  const char *posixly_correct = nullptr;
  bool initialised = false;
};

option_scan scan;

// A lone "-" counts as a non-option, and so does an empty string.
bool is_nonoption(const char *element)
{
  return element[0] != '-' || element[1] == '\0';
}

const char *skip_ordering_prefix(const char *optstring)
{
  return (optstring[0] == '-' || optstring[0] == '+') ? optstring + 1 : optstring;
}

// Expects OPTSTRING already past its ordering prefix, so that with "+:ab" the ':' is the first
// character seen here.
int missing_argument_result(const char *optstring)
{
  return optstring[0] == ':' ? ':' : '?';
}

// What a long-option name (up to "=" or the end) selects in the table.
struct table_match {
  const long_option *row = nullptr;
  int index = -1;
  bool ambiguous = false;
};

// Scans for rows whose name begins with the first LENGTH characters of NAME. With rows "verbose"
// and "version", "ver" gives the first row marked ambiguous, while "verb" selects "verbose" alone.
// Two partial matches are ambiguous even if their rows would deliver the same result.
table_match match_long_name(const long_option *table, const char *name, std::size_t length)
{
  table_match match;
  for (int i = 0; table[i].name != nullptr; i++) {
    const long_option &row = table[i];
    if (std::strncmp(row.name, name, length) != 0)
      continue;
    if (std::strlen(row.name) == length)
      return {&row, i, false}; // an exact match wins over longer names
    if (match.row == nullptr) {
      match.row = &row;
      match.index = i;
    } else {
      match.ambiguous = true;
    }
  }
  return match;
}

// The texts a matched long option reports with; "-W name" and "--name" word
// them differently.
struct long_option_messages {
  bool print;
  const char *program;
  const char *element; // the vector element holding the option
  bool via_w;
};

// Takes the matched row's argument and delivers the result.  NAME_END is
// where the name stopped (at "=" or the end).
int deliver_long_option(int argc, char **argv, const char *optstring, const table_match &match,
                        const char *name_end, int *index_out, const long_option_messages &msg)
{
  const long_option &row = *match.row;
  if (*name_end == '=') {
    if (row.has_arg != arg_none) {
      // For "--name=" this points at an empty string rather than being null, so the caller can
      // tell an empty argument from an absent one.
      option_argument = const_cast<char *>(name_end + 1);
    } else {
      if (msg.print) {
        if (msg.via_w)
          std::fprintf(stderr, "%s: option `-W %s' doesn't allow an argument\n", msg.program, row.name);
        else if (msg.element[1] == '-')
          std::fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", msg.program, row.name);
        else
          std::fprintf(stderr, "%s: option `%c%s' doesn't allow an argument\n", msg.program,
                       msg.element[0], row.name);
      }
      rejected_option_char = row.val;
      return '?';
    }
  } else if (row.has_arg == arg_required) {
    // Both callers have already stepped past the option, so next_argument_index names the element
    // after it. An optional argument never comes from there; it has to be attached with "=".
    if (next_argument_index < argc) {
      option_argument = argv[next_argument_index++];
    } else {
      if (msg.print)
        std::fprintf(stderr, "%s: option `%s' requires an argument\n", msg.program, msg.element);
      rejected_option_char = row.val;
      return missing_argument_result(optstring);
    }
  }
  // Reached only on success: after an error the caller's index keeps its old value.
  if (index_out != nullptr)
    *index_out = match.index;
  if (row.flag != nullptr) {
    *row.flag = row.val;
    return 0;
  }
  return row.val;
}

// Sentinel of parse_long_element: the element is to be read as short options.
constexpr int read_as_short_options = -2;

// The current element (its name at scan.next_char) as a long option.
int parse_long_element(int argc, char **argv, const char *optstring, const long_option *table,
                       int *index_out, bool single_dash, bool print)
{
  // Fetched before the index moves, because the messages still need the option's own element.
  char *element = argv[next_argument_index];
  char *name = scan.next_char;
  char *name_end = name;
  while (*name_end != '\0' && *name_end != '=')
    name_end++;
  std::size_t length = static_cast<std::size_t>(name_end - name);
  table_match match = match_long_name(table, name, length);

  if (match.ambiguous) {
    if (print)
      std::fprintf(stderr, "%s: option `%s' is ambiguous\n", argv[0], element);
    // Clearing next_char and stepping the index finishes this element; otherwise the next call
    // would go on reading it as a group of short options.
    scan.next_char = nullptr;
    next_argument_index++;
    rejected_option_char = 0;
    return '?';
  }
  if (match.row != nullptr) {
    scan.next_char = nullptr;
    next_argument_index++;
    return deliver_long_option(argc, argv, optstring, match, name_end, index_out,
                               {print, argv[0], element, false});
  }
  // Nothing has been consumed yet: next_char still points at the name's first character, so
  // parse_short_option can read the same text. The dash test is needed because single_dash is also
  // set while a "--name" element is being read.
  if (single_dash && element[1] != '-' && find_char_in(optstring, *name) != nullptr)
    return read_as_short_options;
  if (print) {
    if (element[1] == '-')
      std::fprintf(stderr, "%s: unrecognized option `--%.*s'\n", argv[0], static_cast<int>(length), name);
    else
      std::fprintf(stderr, "%s: unrecognized option `%c%.*s'\n", argv[0], element[0],
                   static_cast<int>(length), name);
  }
  scan.next_char = nullptr;
  next_argument_index++;
  rejected_option_char = 0;
  return '?';
}

// "-W name": the name is the rest of the group or the next element.
int parse_w_option(int argc, char **argv, const char *optstring, const long_option *table,
                   int *index_out, bool print)
{
  char *name;
  // In "-Wname" the rest of the group is the name and the index still has to step over it. In "-W
  // name" the W ended the group, so parse_short_option has already stepped.
  if (*scan.next_char != '\0') {
    name = scan.next_char;
    next_argument_index++;
  } else if (next_argument_index >= argc) {
    if (print)
      std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], 'W');
    rejected_option_char = 'W';
    return missing_argument_result(optstring);
  } else {
    name = argv[next_argument_index++];
  }
  scan.next_char = nullptr;
  const char *element = argv[next_argument_index - 1];

  char *name_end = name;
  while (*name_end != '\0' && *name_end != '=')
    name_end++;
  std::size_t length = static_cast<std::size_t>(name_end - name);
  table_match match = match_long_name(table, name, length);
  if (match.ambiguous) {
    // The name itself, not whatever element follows it.
    if (print)
      std::fprintf(stderr, "%s: option `-W %s' is ambiguous\n", argv[0], name);
    rejected_option_char = 0;
    return '?';
  }
  if (match.row == nullptr)
    return 'W';
  return deliver_long_option(argc, argv, optstring, match, name_end, index_out,
                             {print, argv[0], element, true});
}

int parse_short_option(int argc, char **argv, const char *optstring, const long_option *table,
                       int *index_out, bool print)
{
  char c = *scan.next_char++;
  const char *entry = find_char_in(optstring, c);
  // Stepping as soon as the group runs out means that argv[next_argument_index] is the following
  // element when a separate argument is looked for below.
  if (*scan.next_char == '\0')
    next_argument_index++;

  // In OPTSTRING a ':' is only a marker, so it is refused as an option even though the search
  // finds it.
  if (entry == nullptr || c == ':') {
    if (print)
      std::fprintf(stderr,
                   scan.posixly_correct ? "%s: illegal option -- %c\n" : "%s: invalid option -- %c\n",
                   argv[0], c);
    // The cast keeps characters above 127 positive, and so distinct from the -1 that marks the
    // end.
    rejected_option_char = static_cast<unsigned char>(c);
    return '?';
  }
  // Without a table "W;" is a plain option rather than a lookup in nothing.
  if (entry[0] == 'W' && entry[1] == ';' && table != nullptr)
    return parse_w_option(argc, argv, optstring, table, index_out, print);

  // One ':' asks for a required argument, two for an optional one. With "o:" both "-ofile" and "-o
  // file" give "file"; with "o::" the second form leaves the argument null and "file" is read as
  // an element of its own.
  if (entry[1] == ':') {
    if (*scan.next_char != '\0') {
      option_argument = scan.next_char;
      // The argument used up the rest of the group, so the step at the group's end has not been
      // made yet.
      next_argument_index++;
    } else if (entry[2] == ':') {
      option_argument = nullptr;
    } else if (next_argument_index < argc) {
      option_argument = argv[next_argument_index++];
    } else {
      if (print)
        std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
      rejected_option_char = static_cast<unsigned char>(c);
      scan.next_char = nullptr;
      return missing_argument_result(optstring);
    }
    scan.next_char = nullptr;
  }
  return static_cast<unsigned char>(c);
}

// Moves past the non-options (permuting them away when asked) to the next
// element worth reporting.
enum class step_result { option, nonoption, end };

// Trace for "prog a -x b" in permute mode with x taking no argument: the first call skips "a" and
// stops at "-x". The second moves "-x" in front, giving "prog -x a b", skips "b", and ends with
// next_argument_index at 2, where "a" now stands.
step_result advance_to_option(int argc, char **argv)
{
  // The caller may have set next_argument_index back between calls; the range must not reach
  // beyond it.
  if (scan.last_nonoption > next_argument_index)
    scan.last_nonoption = next_argument_index;
  if (scan.first_nonoption > next_argument_index)
    scan.first_nonoption = next_argument_index;

  if (scan.ordering == option_ordering::permute) {
    // Elements from last_nonoption up to next_argument_index are options parsed since the last
    // skip. They must change places with the non-options before them, or the skipped range would
    // not stay in one piece.
    if (scan.first_nonoption != scan.last_nonoption && scan.last_nonoption != next_argument_index)
      permute_arguments(argv);
    else if (scan.last_nonoption != next_argument_index)
      scan.first_nonoption = next_argument_index;
    while (next_argument_index < argc && is_nonoption(argv[next_argument_index]))
      next_argument_index++;
    scan.last_nonoption = next_argument_index;
  }

  // The "--" is treated like an option and moved before the skipped non-options; everything after
  // it then joins their range without being examined.
  if (next_argument_index < argc && std::strcmp(argv[next_argument_index], "--") == 0) {
    next_argument_index++;
    if (scan.first_nonoption != scan.last_nonoption && scan.last_nonoption != next_argument_index)
      permute_arguments(argv);
    else if (scan.first_nonoption == scan.last_nonoption)
      scan.first_nonoption = next_argument_index;
    scan.last_nonoption = argc;
    next_argument_index = argc;
  }

  if (next_argument_index >= argc) {
    // Points the index back at the first skipped non-option, so that the caller finds the operands
    // from there to the end of the vector.
    if (scan.first_nonoption != scan.last_nonoption)
      next_argument_index = scan.first_nonoption;
    return step_result::end;
  }
  return is_nonoption(argv[next_argument_index]) ? step_result::nonoption : step_result::option;
}

} // namespace

const char *find_char_in(const char *text, int c)
{
  for (; *text != '\0'; text++)
    if (*text == static_cast<char>(c))
      return text;
  return nullptr;
}

const char *option_parser_init(const char *optstring)
{
  // Element 0 is the program name, so a restart begins at 1.
  if (next_argument_index == 0)
    next_argument_index = 1;
  scan.first_nonoption = scan.last_nonoption = next_argument_index;
  scan.next_char = nullptr;
  scan.posixly_correct = std::getenv("POSIXLY_CORRECT");
  // An explicit prefix is tested before the environment, so '-' keeps return-in-order mode even
  // with POSIXLY_CORRECT set.
  if (optstring[0] == '-')
    scan.ordering = option_ordering::return_in_order;
  else if (optstring[0] == '+')
    scan.ordering = option_ordering::require_order;
  else if (scan.posixly_correct != nullptr)
    scan.ordering = option_ordering::require_order;
  else
    scan.ordering = option_ordering::permute;
  scan.initialised = true;
  return skip_ordering_prefix(optstring);
}

void permute_arguments(char **argv)
{
  int bottom = scan.first_nonoption;
  int middle = scan.last_nonoption;
  int top = next_argument_index;
  // Swap equal-length runs until both blocks have changed places.
  while (top > middle && middle > bottom) {
    // The shorter block is swapped with the far end of the longer one, which puts it in its final
    // place, and the loop continues on the rest. Order within both blocks survives: a b 1 2 3
    // becomes 2 3 1 a b, then 1 3 2 a b, then 1 2 3 a b.
    if (top - middle > middle - bottom) {
      int length = middle - bottom;
      for (int i = 0; i < length; i++)
        std::swap(argv[bottom + i], argv[top - length + i]);
      top -= length;
    } else {
      int length = top - middle;
      for (int i = 0; i < length; i++)
        std::swap(argv[bottom + i], argv[middle + i]);
      bottom += length;
    }
  }
  // The non-options moved up by the number of options that passed them, and their range now ends
  // at next_argument_index.
  scan.first_nonoption += next_argument_index - scan.last_nonoption;
  scan.last_nonoption = next_argument_index;
}

int parse_options_core(int argc, char **argv, const char *optstring, const long_option *table,
                       int *index_out, int single_dash)
{
  option_argument = nullptr;
  if (next_argument_index == 0 || !scan.initialised)
    optstring = option_parser_init(optstring);
  else
    optstring = skip_ordering_prefix(optstring);
  bool print = report_option_errors != 0 && optstring[0] != ':';

  // A null or used-up next_char means that no group is in progress; otherwise the call goes
  // straight to the group's next character.
  if (scan.next_char == nullptr || *scan.next_char == '\0') {
    switch (advance_to_option(argc, argv)) {
    case step_result::end:
      return -1;
    case step_result::nonoption:
      if (scan.ordering == option_ordering::require_order)
        return -1;
      // Only return-in-order mode gets here, since permute mode skips non-options inside
      // advance_to_option.
      option_argument = argv[next_argument_index++];
      return 1;
    case step_result::option:
      break;
    }
    char *element = argv[next_argument_index];
    // Without a table the second '-' of "--name" is read as a short option character.
    bool double_dash = table != nullptr && element[1] == '-';
    scan.next_char = element + (double_dash ? 2 : 1);

    // Long options are recognised only at the start of an element, never in
    // the middle of a group of short ones.
    if (table != nullptr &&
        (double_dash ||
         (single_dash && (element[2] != '\0' || find_char_in(optstring, element[1]) == nullptr)))) {
      // In single-dash mode a two-character element such as "-x" skips this when x is a short
      // option; "-xy", or an unknown "-x", is tried as a long name first.
      int result = parse_long_element(argc, argv, optstring, table, index_out, single_dash, print);
      if (result != read_as_short_options)
        return result;
    }
  }
  return parse_short_option(argc, argv, optstring, table, index_out, print);
}

int parse_short_options(int argc, char **argv, const char *optstring)
{
  return parse_options_core(argc, argv, optstring, nullptr, nullptr, 0);
}

int parse_long_options(int argc, char **argv, const char *optstring, const long_option *table,
                       int *index_out)
{
  return parse_options_core(argc, argv, optstring, table, index_out, 0);
}

int parse_long_options_single_dash(int argc, char **argv, const char *optstring,
                                   const long_option *table, int *index_out)
{
  return parse_options_core(argc, argv, optstring, table, index_out, 1);
}
