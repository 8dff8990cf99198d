// The regex compiler: reads a pattern once from left to right under a word
// of syntax bits and writes the byte-coded program that the matcher runs.
// Positions in the program are kept as offsets, so growing the buffer moves
// nothing that has to be fixed up.

#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "support/regex.h"
#include "support/regex_program.h"

// Compiles a pattern by dispatching on one byte at a time and appending operations to the program
// held in the caller's record. Because a repetition or an alternation is seen after its operand
// has been written, its handler shifts the operand up and writes the controlling jump in front of
// it. The handlers cooperate through a few shared offsets: the write position, the start of the
// last expression, the open literal run, and the start and unfinished jump of the current
// alternative. Opening a group saves the alternation state on a stack and closing it restores that
// state. Errors unwind as an exception to the core entry point, which turns them into codes that
// index the table of texts here.
const char *const regex_error_texts[17] = {
  "Success",
  "No match",
  "Invalid regular expression",
  "Invalid collation character",
  "Invalid character class name",
  "Trailing backslash",
  "Invalid back reference",
  "Unmatched [ or [^",
  "Unmatched ( or \\(",
  "Unmatched \\{",
  "Invalid content of \\{\\}",
  "Invalid range end",
  "Memory exhausted",
  "Invalid preceding regular expression",
  "Premature end of regular expression",
  "Regular expression too big",
  "Unmatched ) or \\)",
};

// Non-zero for letters, digits and the underscore, as classified under the locale in force when
// the table was first filled.
unsigned char regex_word_table[256];

void regex_init_word_table()
{
  static bool done = false;
  if (done)
    return;
  for (int c = 0; c < 256; c++)
    regex_word_table[c] = std::isalnum(c) || c == '_';
  done = true;
}

namespace {

// The values are indexes into regex_error_texts, so the two must change together.
enum : int {
  error_collate = 3,
  error_class = 4,
  error_escape = 5,
  error_subreg = 6,
  error_bracket = 7,
  error_paren = 8,
  error_brace = 9,
  error_bad_brace = 10,
  error_range = 11,
  error_space = 12,
  error_bad_repeat = 13,
  error_size = 15,
  error_rparen = 16,
};

// Thrown from any depth of the compiler and caught in regex_compile_core, so no handler has to
// pass an error back by hand.
struct compile_failure {
  int code;
};

// Offsets that may be absent are signed for the sake of this value: 0 is a real position, the
// first byte of the program.
constexpr std::ptrdiff_t none = -1;

// One open group on the compile stack: what to restore at its close.
struct open_group {
  // The first three fields are the enclosing context, put back into the compiler's members of the
  // same names. last_expression is where the group itself begins, so an operator after the close
  // repeats the whole group.
  std::size_t alternative_start;
  std::ptrdiff_t pending_alt_jump;
  std::ptrdiff_t last_expression;
  std::ptrdiff_t inner_group_offset;  // none when the group has no operations
  // Groups are numbered from 1 in the order of their opening parentheses.
  unsigned number;
};

struct char_class {
  const char *name;
  int (*test)(int);
};

int test_blank(int c)
{
  return c == ' ' || c == '\t';
}

constexpr char_class char_classes[] = {
  {"alnum", [](int c) { return std::isalnum(c); }},
  {"alpha", [](int c) { return std::isalpha(c); }},
  {"blank", test_blank},
  {"cntrl", [](int c) { return std::iscntrl(c); }},
  {"digit", [](int c) { return std::isdigit(c); }},
  {"graph", [](int c) { return std::isgraph(c); }},
  {"lower", [](int c) { return std::islower(c); }},
  {"print", [](int c) { return std::isprint(c); }},
  {"punct", [](int c) { return std::ispunct(c); }},
  {"space", [](int c) { return std::isspace(c); }},
  {"upper", [](int c) { return std::isupper(c); }},
  {"xdigit", [](int c) { return std::isxdigit(c); }},
};

// The length of "xdigit", the longest name in the table. A longer name in a pattern skips the
// lookup and is reported as unknown, so this must grow with the table.
constexpr std::size_t char_class_max_length = 6;

class regex_compiler {
public:
  regex_compiler(const unsigned char *text, std::size_t length, regex_syntax_bits syntax,
                 regex_pattern &pattern)
    : pattern_text(text), length(length), syntax(syntax), pattern(pattern),
      translate(pattern.translate)
  {
    stack.reserve(32);
  }

  void compile();

private:
  const unsigned char *pattern_text;
  std::size_t length;
  // Offset of the next pattern byte to read; the handlers are entered with it already past the
  // byte that selected them.
  std::size_t p = 0;
  regex_syntax_bits syntax;
  regex_pattern &pattern;
  const unsigned char *translate;

  // Offset at which the next program byte goes. It can be less than the vector's size, and becomes
  // the pattern's used length at the end.
  std::size_t b = 0;
  // Offset of the operation that a following repetition or interval applies to, or none where
  // there is nothing to repeat.
  std::ptrdiff_t last_expression = none;
  // Offset of the count byte of the latest literal, not of its opcode. It may be stale, which
  // compile_ordinary detects before extending the run.
  std::ptrdiff_t literal_run = none;
  // Offset of three reserved bytes at the end of the previous alternative, to be filled with a
  // jump once its target is known.
  std::ptrdiff_t pending_alt_jump = none;
  // Where the current alternative begins, and so where a "|" inserts its failure point.
  std::size_t alternative_start = 0;
  unsigned groups_opened = 0;
  std::vector<open_group> stack;

  bool has(regex_syntax_bits bit) const { return (syntax & bit) != 0; }
  unsigned char tr(unsigned char c) const { return translate ? translate[c] : c; }
  bool at_end() const { return p >= length; }
  int raw_at(std::size_t at) const { return at < length ? pattern_text[at] : -1; }

  unsigned char *code() { return pattern.program.data(); }
  void ensure(std::size_t n);
  void emit(unsigned char byte);
  void store_jump(std::size_t at, regex_opcode op, std::size_t target);
  void store_jump2(std::size_t at, regex_opcode op, std::size_t target, int count);
  void open_gap(std::size_t at, std::size_t n);

  bool regex_caret_is_anchor() const;
  bool regex_dollar_is_anchor() const;
  bool regex_group_is_open(unsigned group) const;
  bool repetition_follows(std::size_t at) const;
  bool is_alternation_byte(unsigned char c) const;

  void compile_repetition(unsigned char c);
  void compile_bracket();
  void regex_add_range(unsigned start, std::size_t bits);
  void compile_open_group();
  void compile_close_group();
  void compile_alternation();
  bool compile_interval();
  void compile_backslash();
  void compile_ordinary(unsigned char c);
};

// Makes room for N bytes at the write position without moving it. The limit is tested first, so
// capping the doubled size still leaves enough room: with 32 bytes allocated, 30 written and 5
// wanted, the buffer grows to 64. Growth may move the storage, so pointers obtained from code()
// must not be held across a call.
void regex_compiler::ensure(std::size_t n)
{
  if (b + n > regex_max_program)
    throw compile_failure{error_size};
  std::size_t size = pattern.program.size();
  if (b + n <= size)
    return;
  if (size == 0)
    size = 32;
  while (size < b + n)
    size *= 2;
  if (size > regex_max_program)
    size = regex_max_program;
  pattern.program.resize(size);
}

void regex_compiler::emit(unsigned char byte)
{
  ensure(1);
  code()[b++] = byte;
}

// A distance that does not fit the 16-bit operand would send the matcher
// somewhere else entirely: refuse the pattern as too big instead.
void regex_compiler::store_jump(std::size_t at, regex_opcode op, std::size_t target)
{
  // Distances count from the end of the three-byte jump: one at 10 with target 20 stores 7.
  // Neither the write position nor the buffer size changes here, so the caller must have reserved
  // the bytes.
  std::ptrdiff_t distance =
    static_cast<std::ptrdiff_t>(target) - static_cast<std::ptrdiff_t>(at + 3);
  if (!regex_fits_number(distance))
    throw compile_failure{error_size};
  code()[at] = op;
  regex_store_number(code() + at + 1, static_cast<int>(distance));
}

// A five-byte operation: the three of a plain jump, with the distance still measured from their
// end, then a two-byte count.
void regex_compiler::store_jump2(std::size_t at, regex_opcode op, std::size_t target, int count)
{
  store_jump(at, op, target);
  regex_store_number(code() + at + 3, count);
}

// Shifts everything from AT upwards by N bytes, which the caller must then fill. Jumps lying
// wholly inside the moved part stay right because they are relative, but a saved offset at or
// beyond AT goes stale, which is why callers reset literal_run afterwards.
void regex_compiler::open_gap(std::size_t at, std::size_t n)
{
  ensure(n);
  std::memmove(code() + at + n, code() + at, b - at);
  b += n;
}

// P is just past the "^".
bool regex_compiler::regex_caret_is_anchor() const
{
  // Past this test at least one byte precedes the "^", so p - 2 is a valid index. In "a\|^b" with
  // backslashed operators, P is 4: index 2 holds "|" and index 1 the backslash, so the "^" is an
  // anchor.
  if (p == 1 || has(SYN_ANCHORS_ANYWHERE))
    return true;
  int prev = raw_at(p - 2);
  bool prev_backslash = p >= 3 && pattern_text[p - 3] == '\\';
  return (prev == '(' && (has(SYN_NO_BK_PARENS) || prev_backslash))
    || (prev == '|' && (has(SYN_NO_BK_VBAR) || prev_backslash));
}

// P is just past the "$".
bool regex_compiler::regex_dollar_is_anchor() const
{
  // Otherwise the "$" must stand directly before a group close or an alternation, spelled as the
  // syntax bits require.
  if (at_end() || has(SYN_ANCHORS_ANYWHERE))
    return true;
  int next = raw_at(p);
  bool next_backslash = next == '\\';
  int next_next = raw_at(p + 1);
  return (has(SYN_NO_BK_PARENS) ? next == ')' : next_backslash && next_next == ')')
    || (has(SYN_NO_BK_VBAR) ? next == '|' : next_backslash && next_next == '|');
}

bool regex_compiler::regex_group_is_open(unsigned group) const
{
  for (const open_group &open : stack)
    if (open.number == group)
      return true;
  return false;
}

// Whether a repetition or interval operator starts at AT: the byte before
// it must then begin a literal of its own, for the operator to apply to.
bool regex_compiler::repetition_follows(std::size_t at) const
{
  int c = raw_at(at);
  int next = raw_at(at + 1);
  if (c == '*')
    return true;
  if (!has(SYN_LIMITED_OPS)) {
    if (has(SYN_BK_PLUS_QM) ? c == '\\' && (next == '+' || next == '?') : c == '+' || c == '?')
      return true;
  }
  if (has(SYN_INTERVALS))
    return has(SYN_NO_BK_BRACES) ? c == '{' : c == '\\' && next == '{';
  return false;
}

void regex_compiler::compile()
{
  while (!at_end()) {
    // The byte is translated before the switch, so it is the translated value that decides whether
    // it acts as an operator.
    unsigned char c = tr(pattern_text[p++]);
    switch (c) {
    case '^':
      if (regex_caret_is_anchor())
        emit(RXOP_LINE_START);
      else
        compile_ordinary(c);
      break;
    case '$':
      if (regex_dollar_is_anchor())
        emit(RXOP_LINE_END);
      else
        compile_ordinary(c);
      break;
    case '+':
    case '?':
      if (has(SYN_BK_PLUS_QM) || has(SYN_LIMITED_OPS))
        compile_ordinary(c);
      else
        compile_repetition(c);
      break;
    case '*':
      compile_repetition(c);
      break;
    case '.':
      last_expression = static_cast<std::ptrdiff_t>(b);
      emit(RXOP_ANY_CHAR);
      break;
    case '[':
      compile_bracket();
      break;
    case '(':
      if (has(SYN_NO_BK_PARENS))
        compile_open_group();
      else
        compile_ordinary(c);
      break;
    case ')':
      if (has(SYN_NO_BK_PARENS))
        compile_close_group();
      else
        compile_ordinary(c);
      break;
    case '\n':
      if (has(SYN_NEWLINE_ALT) && !has(SYN_LIMITED_OPS))
        compile_alternation();
      else
        compile_ordinary(c);
      break;
    case '|':
      if (has(SYN_NO_BK_VBAR) && !has(SYN_LIMITED_OPS))
        compile_alternation();
      else
        compile_ordinary(c);
      break;
    case '{':
      if (!(has(SYN_INTERVALS) && has(SYN_NO_BK_BRACES)) || !compile_interval())
        compile_ordinary(c);
      break;
    case '\\':
      compile_backslash();
      break;
    default:
      compile_ordinary(c);
      break;
    }
  }
  // The last alternative has no jump of its own. The one before it is patched to land here, on the
  // closing operation if one is added below.
  if (pending_alt_jump != none)
    store_jump(static_cast<std::size_t>(pending_alt_jump), RXOP_JUMP_PAST_ALT, b);
  if (!stack.empty())
    throw compile_failure{error_paren};
  if (has(SYN_NO_POSIX_BACKTRACKING))
    emit(RXOP_SUCCEED);
  // Set last, so a compilation that fails leaves the zero stored by regex_compile_core.
  pattern.used = b;
}

// C is the first operator of a run; P is just past it.
void regex_compiler::compile_repetition(unsigned char c)
{
  // An operator with nothing before it is an error, an ordinary byte or, with SYN_OPS_ANYWHERE,
  // dropped: in that last case the run is still read below and the function returns without
  // writing.
  if (last_expression == none) {
    if (has(SYN_OPS_INVALID_AT_START))
      throw compile_failure{error_bad_repeat};
    if (!has(SYN_OPS_ANYWHERE)) {
      compile_ordinary(c);
      return;
    }
  }
  bool zero_times_ok = false;
  bool many_times_ok = false;
  for (;;) {
    zero_times_ok |= c != '+';
    many_times_ok |= c != '?';
    if (at_end())
      break;
    unsigned char next = tr(pattern_text[p]);
    if (next == '*' || (!has(SYN_BK_PLUS_QM) && !has(SYN_LIMITED_OPS) && (next == '+' || next == '?'))) {
      c = next;
      p++;
    } else if (has(SYN_BK_PLUS_QM) && !has(SYN_LIMITED_OPS) && next == '\\') {
      if (p + 1 >= length)
        throw compile_failure{error_escape};
      // A backslash followed by something else is left unread for the main loop to handle.
      unsigned char quoted = pattern_text[p + 1];
      if (quoted != '+' && quoted != '?')
        break;
      c = quoted;
      p += 2;
    } else {
      break;
    }
  }
  if (last_expression == none)
    return;
  std::size_t start = static_cast<std::size_t>(last_expression);

  // ".*" before a literal newline that "." cannot match: the loop can only
  // end where "." fails, so one failure point that resumes at the failing
  // position serves the whole loop.  Not when the newline is optional or an
  // alternation, where the loop may have to end earlier.
  bool keep_string = many_times_ok && zero_times_ok && b == start + 1
    && code()[start] == RXOP_ANY_CHAR && !has(SYN_DOT_NEWLINE) && !has(SYN_NEWLINE_ALT)
    && !at_end() && tr(pattern_text[p]) == '\n' && !repetition_follows(p + 1);

  // For "a*" the three-byte literal moves from 0 to 3, a failure point at 0 leads to 9, and the
  // loop jump at 6 goes back to 0 so that a new failure point is pushed on each round. "a?" has no
  // loop jump, and its failure point leads to 6.
  open_gap(start, 3);
  if (many_times_ok) {
    ensure(3);
    if (keep_string)
      store_jump(b, RXOP_JUMP, start + 3);
    else
      store_jump(b, RXOP_MAYBE_POP_JUMP, start);
    b += 3;
  }
  // Written after the loop jump is in place, since the failure target must lie beyond it.
  store_jump(start, keep_string ? RXOP_PUSH_FAILURE_KEEP : RXOP_PUSH_FAILURE, b);
  literal_run = none;
  if (!zero_times_ok) {
    // One pass is mandatory, so the loop is entered past its failure point: for "a+" the jump at 0
    // goes to the literal at 6, skipping the failure point now at 3. The loop's own jumps moved as
    // a block and need no change.
    open_gap(start, 3);
    store_jump(start, RXOP_DUMMY_FAILURE_JUMP, start + 6);
  }
  // An operator that was not folded into this run now finds no operand and falls under the rules
  // for one at the start.
  last_expression = none;
}

void regex_compiler::compile_bracket()
{
  if (at_end())
    throw compile_failure{error_bracket};
  // One opcode, one length byte and a full 32-byte bitmap. With the whole set reserved here, the
  // bit-setting code below needs no further checks.
  ensure(34);
  last_expression = static_cast<std::ptrdiff_t>(b);
  literal_run = none;
  bool negate = pattern_text[p] == '^';
  if (negate)
    p++;
  code()[b++] = negate ? RXOP_CHAR_SET_NOT : RXOP_CHAR_SET;
  code()[b++] = 32;
  std::size_t bits = b;
  std::memset(code() + bits, 0, 32);
  b += 32;
  auto set_bit = [&](unsigned c) { code()[bits + c / 8] |= static_cast<unsigned char>(1u << (c % 8)); };
  // The set is stored as listed and negated by its opcode, so adding the newline to the list keeps
  // it out of what the set matches.
  if (negate && has(SYN_HAT_LISTS_NOT_NEWLINE))
    set_bit('\n');

  // A "]" at this position is a member and not the end, so "[]a]" holds "]" and "a".
  std::size_t first = p;
  bool had_class = false;
  for (;;) {
    if (at_end())
      throw compile_failure{error_bracket};
    std::size_t here = p;
    unsigned char c = pattern_text[p++];
    int member = -1;  // a single byte that a following "-" may extend
    if (c == '\\' && has(SYN_BACKSLASH_IN_LISTS)) {
      if (at_end())
        throw compile_failure{error_escape};
      member = pattern_text[p++];
    } else if (c == ']' && here != first) {
      // A class cannot be the lower end of a range, so "[[:digit:]-z]" is refused, while the
      // hyphen in "[[:digit:]-]" is a member.
      break;
    } else if (had_class && c == '-' && raw_at(p) != ']') {
      throw compile_failure{error_range};
    } else if (c == '-' && here != first && raw_at(p) != ']') {
      // A hyphen after a range: a range from the byte before it.
      regex_add_range(pattern_text[here - 1], bits);
      had_class = false;
      continue;
    } else if (c == '[' && has(SYN_CHAR_CLASSES) && (raw_at(p) == ':' || raw_at(p) == '=' || raw_at(p) == '.')) {
      unsigned char kind = pattern_text[p];
      std::size_t name = p + 1;
      if (name >= length)
        throw compile_failure{error_bracket};
      // A class name ends at the first ":" or "]". The other two kinds look for their marker and
      // "]" together, so that "]" can itself be the name, as in "[[.].]]".
      std::size_t close = name;
      if (kind == ':') {
        while (close < length && pattern_text[close] != ':' && pattern_text[close] != ']')
          close++;
      } else {
        while (close + 1 < length && !(pattern_text[close] == kind && pattern_text[close + 1] == ']'))
          close++;
      }
      bool terminated = close + 1 < length && pattern_text[close] == kind && pattern_text[close + 1] == ']';
      if (!terminated || (kind == '=' && close - name != 1)) {
        // Not a class after all: "[" and the marker are members and the
        // bytes after them are read again.
        set_bit(tr('['));
        set_bit(tr(kind));
        p = name;
        had_class = false;
        continue;
      }
      std::size_t name_length = close - name;
      p = close + 2;
      if (kind == '.') {
        // Collating elements are limited to a single byte. Unlike a class, one is kept as MEMBER
        // and can begin a range.
        if (name_length != 1)
          throw compile_failure{error_collate};
        member = pattern_text[name];
      } else if (kind == '=') {
        set_bit(tr(pattern_text[name]));
        had_class = true;
        continue;
      } else {
        const char_class *found = nullptr;
        if (name_length <= char_class_max_length)
          for (const char_class &entry : char_classes)
            if (std::strlen(entry.name) == name_length
                && std::memcmp(entry.name, pattern_text + name, name_length) == 0)
              found = &entry;
        if (!found)
          throw compile_failure{error_class};
        // With a translate table, "upper" and "lower" both take in all letters, so the set does
        // not depend on which case the table folds to.
        bool case_class = std::strcmp(found->name, "upper") == 0 || std::strcmp(found->name, "lower") == 0;
        for (int ch = 0; ch < 256; ch++) {
          if (translate && case_class ? std::isalpha(ch) != 0 : found->test(ch) != 0)
            set_bit(static_cast<unsigned>(ch));
        }
        had_class = true;
        continue;
      }
    } else {
      member = c;
    }
    had_class = false;
    // A hyphen just before "]" is a member, so "[a-]" holds two bytes. If the pattern ends after
    // the hyphen, regex_add_range reports a bad range end.
    if (raw_at(p) == '-' && raw_at(p + 1) != ']') {
      p++;
      regex_add_range(static_cast<unsigned>(member), bits);
    } else {
      set_bit(tr(static_cast<unsigned char>(member)));
    }
  }
  // Trailing zero bytes of the bitmap are dropped and the write position is pulled back. For
  // "[a-c]" the bits 97 to 99 fall in byte 12, so 13 bytes are kept and the operation takes 15. An
  // empty set keeps none.
  unsigned char map_length = 32;
  while (map_length > 0 && code()[bits + map_length - 1] == 0)
    map_length--;
  code()[bits - 1] = map_length;
  b = bits + map_length;
}

// P is at the range's end byte.  The ends are taken as written, so that a
// range spans the same bytes with or without a translate table; each byte
// of it is then translated.
void regex_compiler::regex_add_range(unsigned start, std::size_t bits)
{
  if (at_end())
    throw compile_failure{error_range};
  unsigned end = pattern_text[p++];
  // A reversed range such as "z-a" is an error or adds nothing, depending on the syntax.
  if (start > end) {
    if (has(SYN_NO_EMPTY_RANGES))
      throw compile_failure{error_range};
    return;
  }
  // The counter is wider than a byte, so a range that ends at 255 still terminates.
  for (unsigned c = start; c <= end; c++) {
    unsigned char t = tr(static_cast<unsigned char>(c));
    code()[bits + t / 8] |= static_cast<unsigned char>(1u << (t % 8));
  }
}

void regex_compiler::compile_open_group()
{
  pattern.group_count++;
  groups_opened++;
  open_group open{alternative_start, pending_alt_jump, static_cast<std::ptrdiff_t>(b), none, groups_opened};
  // Groups beyond the limit are still counted and stacked, but get no operations in the program.
  if (groups_opened <= regex_max_group_op) {
    open.inner_group_offset = static_cast<std::ptrdiff_t>(b + 2);
    ensure(3);
    code()[b] = RXOP_GROUP_START;
    code()[b + 1] = static_cast<unsigned char>(groups_opened);
    // A placeholder: the number of nested groups is not known until the close, which finds this
    // byte through inner_group_offset.
    code()[b + 2] = 0;
    b += 3;
  }
  stack.push_back(open);
  pending_alt_jump = none;
  last_expression = none;
  // Set after the start operation, so that an alternation inside the group inserts its failure
  // point within it.
  alternative_start = b;
  literal_run = none;
}

void regex_compiler::compile_close_group()
{
  if (stack.empty()) {
    if (has(SYN_UNMATCHED_RPAREN_ORD)) {
      compile_ordinary(tr(')'));
      return;
    }
    throw compile_failure{error_rparen};
  }
  if (pending_alt_jump != none) {
    // The pending alternative ends on a dummy failure point, as the others do
    // (they reach it through their jump), for a loop-closing pop to take.
    emit(RXOP_PUSH_DUMMY_FAILURE);
    store_jump(static_cast<std::size_t>(pending_alt_jump), RXOP_JUMP_PAST_ALT, b - 1);
  }
  open_group open = stack.back();
  stack.pop_back();
  alternative_start = open.alternative_start;
  pending_alt_jump = open.pending_alt_jump;
  last_expression = open.last_expression;
  literal_run = none;
  if (open.inner_group_offset != none) {
    // Groups opened since this one are the ones nested in it: closing the outer group of
    // "((a)(b))" gives 3 - 1 = 2. The value is capped to fit its byte and stored in both the start
    // and the end operation.
    unsigned inner = groups_opened - open.number;
    if (inner > 255)
      inner = 255;
    code()[open.inner_group_offset] = static_cast<unsigned char>(inner);
    ensure(3);
    code()[b] = RXOP_GROUP_END;
    code()[b + 1] = static_cast<unsigned char>(open.number);
    code()[b + 2] = static_cast<unsigned char>(inner);
    b += 3;
  }
}

void regex_compiler::compile_alternation()
{
  // For "a|b" the first literal moves from 0 to 3, the failure point at 0 leads to 9 where "b"
  // will start, and bytes 6 to 8 are kept for the jump past it. An earlier pending jump lies
  // before the gap, so its offset is still good. It is aimed at those reserved bytes, which chains
  // the jumps of successive alternatives.
  open_gap(alternative_start, 3);
  store_jump(alternative_start, RXOP_PUSH_FAILURE, b + 3);
  literal_run = none;
  if (pending_alt_jump != none)
    store_jump(static_cast<std::size_t>(pending_alt_jump), RXOP_JUMP_PAST_ALT, b);
  pending_alt_jump = static_cast<std::ptrdiff_t>(b);
  ensure(3);
  b += 3;
  last_expression = none;
  alternative_start = b;
}

// P is just past the "{" (or "\{").  Returns false when the "{" is to be
// taken as an ordinary byte.
bool regex_compiler::compile_interval()
{
  // Index of the brace itself. Giving up on the interval rewinds to just past it, so the digits
  // are read again as ordinary bytes.
  std::size_t open_brace = p - 1;
  auto malformed = [&]() -> bool {
    if (has(SYN_INVALID_INTERVAL_ORD)) {
      p = open_brace + 1;
      return false;
    }
    throw compile_failure{at_end() ? error_brace : error_bad_brace};
  };
  // Returns -1 when there are no digits. Accumulation stops once the value exceeds the limit,
  // which prevents overflow, yet the remaining digits are consumed and the value stays too large
  // for the check below.
  auto read_number = [&]() {
    int value = -1;
    while (!at_end() && std::isdigit(pattern_text[p])) {
      if (value < 0)
        value = 0;
      if (value <= regex_dup_max)
        value = value * 10 + (pattern_text[p] - '0');
      p++;
    }
    return value;
  };
  int lower = read_number();
  int upper = lower;
  if (!at_end() && pattern_text[p] == ',') {
    p++;
    upper = read_number();
    if (upper < 0)
      upper = regex_dup_max;
  }
  if (!has(SYN_NO_BK_BRACES)) {
    if (at_end() || pattern_text[p] != '\\')
      return malformed();
    p++;
  }
  if (at_end() || pattern_text[p] != '}')
    return malformed();
  p++;
  // A count above the limit is an error even where malformed intervals may be ordinary text.
  if (upper > regex_dup_max)
    throw compile_failure{error_bad_brace};
  // Rejects a missing minimum, as in "{,5}", and a reversed pair such as "{3,2}".
  if (lower < 0 || lower > upper)
    return malformed();

  if (last_expression == none) {
    if (has(SYN_OPS_INVALID_AT_START) && !has(SYN_INVALID_INTERVAL_ORD))
      throw compile_failure{error_bad_repeat};
    if (has(SYN_OPS_ANYWHERE)) {
      // An empty operand: the interval is built around no bytes at all.
      last_expression = static_cast<std::ptrdiff_t>(b);
    } else {
      p = open_brace + 1;
      return false;
    }
  }
  std::size_t start = static_cast<std::size_t>(last_expression);
  // Zero repetitions: the expression stays in the program, with its group numbers, but is jumped
  // over.
  if (upper == 0) {
    open_gap(start, 3);
    store_jump(start, RXOP_JUMP, b);
  } else {
    // SET_COUNT (repeat counter) when upper > 1, SET_COUNT (minimum),
    // REPEAT_MIN (exit, minimum), the expression, REPEAT_JUMP when upper > 1.
    bool looping = upper > 1;
    // For "a{2,3}" the counter is set at 0 and the minimum at 5, REPEAT_MIN is at 10, the literal
    // at 15 and REPEAT_JUMP at 18, ending at 23. The counter starts at 2, one less than the
    // maximum, since the first pass is made without jumping back.
    std::size_t prefix = looping ? 15 : 10;
    open_gap(start, prefix);
    std::size_t repeat_min = start + prefix - 5;
    std::size_t counter_set = start;
    std::size_t minimum_set = repeat_min - 5;
    std::size_t repeat_jump = b;
    if (looping) {
      ensure(5);
      b += 5;
      store_jump2(repeat_jump, RXOP_REPEAT_JUMP, repeat_min, upper - 1);
    }
    store_jump2(repeat_min, RXOP_REPEAT_MIN, b, lower);
    // A set-count offset reaches the count operand of its operation.
    store_jump2(minimum_set, RXOP_SET_COUNT, repeat_min + 3, lower);
    if (looping)
      store_jump2(counter_set, RXOP_SET_COUNT, repeat_jump + 3, upper - 1);
  }
  literal_run = none;
  last_expression = none;
  return true;
}

// P is just past the backslash.
void regex_compiler::compile_backslash()
{
  if (at_end())
    throw compile_failure{error_escape};
  // Read untranslated, so a translate table cannot turn one escape into another; translation is
  // applied at the end if the byte proves ordinary.
  unsigned char c = pattern_text[p++];
  switch (c) {
  case '(':
    if (has(SYN_NO_BK_PARENS))
      break;
    compile_open_group();
    return;
  case ')':
    if (has(SYN_NO_BK_PARENS))
      break;
    compile_close_group();
    return;
  case '|':
    if (has(SYN_NO_BK_VBAR) || has(SYN_LIMITED_OPS))
      break;
    compile_alternation();
    return;
  case '{':
    if (has(SYN_INTERVALS) && !has(SYN_NO_BK_BRACES) && compile_interval())
      return;
    break;
  case '+':
  case '?':
    if (has(SYN_BK_PLUS_QM) && !has(SYN_LIMITED_OPS)) {
      compile_repetition(c);
      return;
    }
    break;
  case 'w':
  case 'W':
    if (has(SYN_NO_EXTRA_OPS))
      break;
    last_expression = static_cast<std::ptrdiff_t>(b);
    literal_run = none;
    emit(c == 'w' ? RXOP_WORD_CHAR : RXOP_NOT_WORD_CHAR);
    return;
  case '<':
  case '>':
  case 'b':
  case 'B':
  case '`':
  case '\'':
    if (has(SYN_NO_EXTRA_OPS))
      break;
    emit(c == '<' ? RXOP_WORD_START
         : c == '>' ? RXOP_WORD_END
         : c == 'b' ? RXOP_WORD_BOUNDARY
         : c == 'B' ? RXOP_NOT_WORD_BOUNDARY
         : c == '`' ? RXOP_TEXT_START
                    : RXOP_TEXT_END);
    return;
  default:
    if (c >= '1' && c <= '9' && !has(SYN_NO_BK_REFS)) {
      unsigned group = c - '0';
      // A reference to a group not yet opened is an error. One to a group still open is taken as
      // the digit itself, so "(a\1)" matches the text "a1".
      if (group > groups_opened)
        throw compile_failure{error_subreg};
      if (regex_group_is_open(group))
        break;
      last_expression = static_cast<std::ptrdiff_t>(b);
      literal_run = none;
      ensure(2);
      code()[b++] = RXOP_BACKREF;
      code()[b++] = static_cast<unsigned char>(group);
      return;
    }
    break;
  }
  compile_ordinary(tr(c));
}

// Appends to a literal of the form opcode, count, bytes. A new one starts when other code was
// written since, when the count byte is full at 255, or when an operator follows: "abc*" becomes
// "ab" and a separate "c", so the star repeats "c" alone. The test for none must come first, as
// the later ones index with literal_run.
void regex_compiler::compile_ordinary(unsigned char c)
{
  bool new_run = literal_run == none
    || static_cast<std::size_t>(literal_run) + 1 + code()[literal_run] != b
    || code()[literal_run] == 255
    || raw_at(p) == '^'
    || repetition_follows(p);
  if (new_run) {
    ensure(2);
    last_expression = static_cast<std::ptrdiff_t>(b);
    code()[b++] = RXOP_LITERAL;
    literal_run = static_cast<std::ptrdiff_t>(b);
    code()[b++] = 0;
  }
  emit(c);
  code()[literal_run]++;
}

}  // namespace

int regex_compile_core(const char *text, std::size_t length, regex_syntax_bits syntax,
                       regex_pattern &pattern)
{
  regex_init_word_table();
  pattern.syntax = syntax;
  pattern.used = 0;
  pattern.group_count = 0;
  // The other flag bits survive, which lets callers set the register mode, REGEX_NO_SUB and
  // REGEX_NEWLINE_ANCHOR beforehand. The first-byte map is marked out of date because the program
  // is about to change.
  pattern.flags &= static_cast<unsigned char>(
    ~(REGEX_CAN_BE_EMPTY | REGEX_FASTMAP_VALID | REGEX_NOT_BOL | REGEX_NOT_EOL));
  try {
    if (pattern.program.empty())
      pattern.program.resize(32);
    // Built inside the try block, since reserving its group stack can itself run out of memory.
    regex_compiler compiler(reinterpret_cast<const unsigned char *>(text), length, syntax, pattern);
    compiler.compile();
  } catch (const compile_failure &failure) {
    return failure.code;
  } catch (const std::bad_alloc &) {
    return error_space;
  }
  return 0;
}

regex_syntax_bits regex_syntax = 0;

regex_syntax_bits regex_select_syntax(regex_syntax_bits bits)
{
  // The old value is returned so that a caller can restore it after compiling.
  regex_syntax_bits previous = regex_syntax;
  regex_syntax = bits;
  return previous;
}

const char *regex_compile_buffer(const char *text, std::size_t length, regex_pattern &pattern)
{
  // Changed before compiling, so these bits are reset even when the pattern is rejected.
  pattern.flags &= static_cast<unsigned char>(~(REGEX_REGS_MODE_MASK | REGEX_NO_SUB));
  pattern.flags |= REGEX_NEWLINE_ANCHOR;
  int code = regex_compile_core(text, length, regex_syntax, pattern);
  // The text is a static string that the caller must not free.
  return code == 0 ? nullptr : regex_error_texts[code];
}
