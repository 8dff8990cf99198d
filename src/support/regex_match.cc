// The regex matcher: runs a compiled program at one text position with
// backtracking, keeps looking for a longer match while failure points
// remain, and reports group positions.  Its failure stack lives on the heap
// and is bounded; so is its work.

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "support/regex.h"
#include "support/regex_matcher.h"
#include "support/regex_program.h"

namespace regex_engine {

// The six position arrays and two status arrays are slices of one block each, so their pointers
// hold only while those blocks stay put. The matcher also keeps a raw pointer into the pattern's
// program and writes through it, so the program must not be resized while a matcher exists.
regex_matcher::regex_matcher(regex_pattern &pattern, unsigned char flags, const char *text1,
                             int length1, const char *text2, int length2, int stop)
  : pattern(pattern), prog(pattern.program.data()), pend(pattern.used), flags(flags),
    syntax(pattern.syntax), translate(pattern.translate), failure(pattern.failure_stack), trail(pattern.count_trail)
{
  // A lone text is moved to the second piece. With lengths 5 and 0, size1 becomes 0 and total 5,
  // so every position lies in the second piece and the test for text that straddles the two pieces
  // cannot hold.
  if (length2 <= 0 && length1 > 0) {
    text2 = text1;
    length2 = length1;
    length1 = 0;
  }
  s1 = reinterpret_cast<const unsigned char *>(text1);
  size1 = length1 > 0 ? static_cast<std::size_t>(length1) : 0;
  s2 = reinterpret_cast<const unsigned char *>(text2);
  total = size1 + (length2 > 0 ? static_cast<std::size_t>(length2) : 0);
  // The stop is clamped to 0..total: a stop of 12 on 10 bytes of text becomes 10, and a negative
  // one becomes 0. Later tests such as stop - d rely on unsigned values in that range.
  this->stop = stop < 0 ? 0 : std::min(static_cast<std::size_t>(stop), total);
  num_regs = pattern.group_count + 1;
  // Slot 0 stands for the whole match, hence the added one. Groups beyond regex_max_group_op get
  // no slot here; fill_registers reports them as -1.
  op_regs = std::min<std::size_t>(pattern.group_count, regex_max_group_op) + 1;
  std::ptrdiff_t *positions = inline_positions;
  status = inline_status;
  if (op_regs > inline_groups) {
    // Size the blocks before taking their addresses, since a later resize could move them.
    heap_positions.resize(6 * op_regs);
    heap_status.resize(2 * op_regs);
    positions = heap_positions.data();
    status = heap_status.data();
  }
  group_start = positions;
  group_end = group_start + op_regs;
  // The first four arrays must stay adjacent and in this order, because match() clears them with a
  // single fill that runs from group_start to the end of previous_end.
  previous_start = group_end + op_regs;
  previous_end = previous_start + op_regs;
  best_start = previous_end + op_regs;
  best_end = best_start + op_regs;
  empty_answer = status + op_regs;
  // These answers are not reset by match(), so they last as long as the matcher.
  std::fill(empty_answer, empty_answer + op_regs, unsigned{empty_unknown});
}

// Called after an operation has consumed text, to record that the active groups matched something.
// The groups_marked flag skips the loop when nothing has changed, so code that alters the active
// range or a group's status must clear it, as the group operations and pop_failure do.
void regex_matcher::mark_groups_matched()
{
  if (groups_marked)
    return;
  groups_marked = true;
  // The highest active number can pass the last slot, because note_loop_groups adds the inner
  // group count without clipping.
  for (unsigned r = lowest_active; r <= highest_active && r < op_regs; r++)
    status[r] |= status_matched | status_ever_matched;
}

// The length of the operation at AT when it matches exactly one byte and
// has no other effect, else 0.
std::size_t regex_matcher::byte_op_length(std::size_t at) const
{
  switch (prog[at]) {
  // A literal is an opcode, a count and the bytes, so a one-byte literal is 3 long. A longer
  // literal consumes more than one byte and does not qualify.
  case RXOP_LITERAL:
    return prog[at + 1] == 1 ? 3 : 0;
  // A set is an opcode, a length byte and that many bytes of membership data: a length of 32 makes
  // an operation of 34 bytes.
  case RXOP_CHAR_SET:
  case RXOP_CHAR_SET_NOT:
    return 2 + prog[at + 1];
  case RXOP_ANY_CHAR:
  case RXOP_WORD_CHAR:
  case RXOP_NOT_WORD_CHAR:
    return 1;
  default:
    return 0;
  }
}

// Whether that operation matches the (translated) byte C.
bool regex_matcher::byte_op_matches(std::size_t at, unsigned char c) const
{
  // Callers must first have had a nonzero byte_op_length for this position; that leaves only the
  // negated word operation for the default case.
  switch (prog[at]) {
  case RXOP_LITERAL:
    return prog[at + 2] == c;
  case RXOP_CHAR_SET:
  case RXOP_CHAR_SET_NOT:
    return regex_set_has(prog + at + 2, prog[at + 1], c) != (prog[at] == RXOP_CHAR_SET_NOT);
  case RXOP_ANY_CHAR:
    // This condition must agree with the RXOP_ANY_CHAR case in match(), or the fast loop would
    // take different bytes from the ordinary one.
    return !((!(syntax & SYN_DOT_NEWLINE) && c == '\n') || ((syntax & SYN_DOT_NOT_NULL) && c == 0));
  case RXOP_WORD_CHAR:
    return regex_word_table[c] != 0;
  default:
    return regex_word_table[c] == 0;
  }
}

// For a push-failure at PUSH_AT that opens a loop of one byte-matching
// operation closed by a pop-failure jump back to it: the loop's exit.
// Otherwise 0.
std::size_t regex_matcher::possessive_loop_exit(std::size_t push_at) const
{
  // A push is three bytes, an opcode and a two-byte offset, so the body begins right after it.
  std::size_t body = push_at + 3;
  std::size_t length = body < pend ? byte_op_length(body) : 0;
  std::size_t back = body + length;
  // The jump must land exactly on the push. With the push at 0 and a one-byte literal at 3, the
  // jump sits at 6 and needs an offset of -9, since 6 + 3 - 9 = 0. A maybe-pop jump qualifies only
  // once rewrite_maybe_pop has turned it into a pop-failure jump.
  if (length == 0 || back + 3 > pend || prog[back] != RXOP_POP_FAILURE_JUMP
      || static_cast<std::ptrdiff_t>(back + 3) + regex_read_number(prog + back + 1)
           != static_cast<std::ptrdiff_t>(push_at))
    return 0;
  // Offsets count from the end of the offset field: in a nine-byte loop at 0 the push holds 6,
  // giving an exit at 9.
  return push_at + 3 + regex_read_number(prog + push_at + 1);
}

// Whether the group can match the empty string, decided once per search.
bool regex_matcher::group_answer(unsigned group)
{
  if (empty_answer[group] == empty_unknown) {
    // A provisional no is stored first. It remains the answer if the group's start is not found,
    // and it makes a reference to the group from inside itself end that path.
    empty_answer[group] = empty_no;
    for (std::size_t p = 0; p < pend;) {
      unsigned char op = prog[p];
      if (op == RXOP_GROUP_START && prog[p + 1] == group) {
        empty_answer[group] = group_can_be_empty(p + 3, group) ? empty_yes : empty_no;
        break;
      }
      // The walk must step by whole operations, or an operand byte could be taken for a group
      // start. The range tests depend on the numeric order of the opcodes, so a new or moved
      // opcode needs its length checked here.
      p += op == RXOP_LITERAL ? 2 + prog[p + 1]
        : op == RXOP_CHAR_SET || op == RXOP_CHAR_SET_NOT ? 2 + prog[p + 1]
        : op == RXOP_GROUP_START || op == RXOP_GROUP_END ? 3
        : op == RXOP_BACKREF ? 2
        : op >= RXOP_JUMP && op <= RXOP_DUMMY_FAILURE_JUMP ? 3
        : op >= RXOP_REPEAT_MIN && op <= RXOP_SET_COUNT ? 5
                                                       : 1;
    }
  }
  return empty_answer[group] == empty_yes;
}

// Whether some path from the group's start reaches its end through
// operations that consume nothing.
bool regex_matcher::group_can_be_empty(std::size_t after_start, unsigned group)
{
  // Small programs, the usual case, need no allocation here.
  constexpr std::size_t small_program = 1024;
  // Positions tested are below pend, so 1024 bits cover a program of up to 1024 bytes.
  std::bitset<small_program> small_seen;
  std::vector<bool> large_seen(pend > small_program ? pend + 1 : 0);
  // Returns true only on the first visit to a position, which is what makes the walk end on
  // programs with loops.
  auto visit = [&](std::size_t at) {
    if (pend > small_program) {
      bool was = large_seen[at];
      large_seen[at] = true;
      return !was;
    }
    bool was = small_seen[at];
    small_seen[at] = true;
    return !was;
  };
  std::size_t small_todo[32];
  std::size_t small_count = 0;
  std::vector<std::size_t> large_todo;
  // The first 32 pending positions stay in the local array and the rest spill into the vector. The
  // order in which they are taken does not matter, because only reachability is asked.
  auto push = [&](std::size_t at) {
    if (small_count < 32)
      small_todo[small_count++] = at;
    else
      large_todo.push_back(at);
  };
  push(after_start);
  while (small_count > 0 || !large_todo.empty()) {
    std::size_t p;
    if (!large_todo.empty()) {
      p = large_todo.back();
      large_todo.pop_back();
    } else {
      p = small_todo[--small_count];
    }
    // Follow one path until it leaves the program, meets something that may consume text, or joins
    // ground already covered.
    while (p < pend && visit(p)) {
      unsigned char op = prog[p];
      // Ending the path is the default, so an operation not listed below counts as consuming text.
      std::size_t next = pend;
      switch (op) {
      // Only the end of the group in question answers yes; the ends of other groups are stepped
      // over.
      case RXOP_GROUP_END:
        if (prog[p + 1] == group)
          return true;
        next = p + 3;
        break;
      case RXOP_GROUP_START:
        next = p + 3;
        break;
      // Assertions are taken to hold, so the answer means that an empty match is possible, not
      // that it succeeds at a given position.
      case RXOP_NOP:
      case RXOP_LINE_START:
      case RXOP_LINE_END:
      case RXOP_TEXT_START:
      case RXOP_TEXT_END:
      case RXOP_WORD_START:
      case RXOP_WORD_END:
      case RXOP_WORD_BOUNDARY:
      case RXOP_NOT_WORD_BOUNDARY:
      case RXOP_PUSH_DUMMY_FAILURE:
        next = p + 1;
        break;
      case RXOP_SET_COUNT:
      case RXOP_REPEAT_JUMP:
        next = p + 5;
        break;
      case RXOP_JUMP:
      case RXOP_JUMP_PAST_ALT:
      case RXOP_DUMMY_FAILURE_JUMP:
      case RXOP_MAYBE_POP_JUMP:
      case RXOP_POP_FAILURE_JUMP: {
        int distance = regex_read_number(prog + p + 1);
        // A backward jump leaves next at pend and so ends the path.
        if (distance >= 0)
          next = p + 3 + distance;
        break;
      }
      // Both ways on are explored: the target is queued and the walk goes on into the body.
      case RXOP_PUSH_FAILURE:
      case RXOP_PUSH_FAILURE_KEEP:
        push(p + 3 + regex_read_number(prog + p + 1));
        next = p + 3;
        break;
      // The target is a way round the body only when the count stored in the program is zero;
      // otherwise the body has to be passed first.
      case RXOP_REPEAT_MIN:
        if (regex_read_number(prog + p + 3) == 0)
          push(p + 3 + regex_read_number(prog + p + 1));
        next = p + 5;
        break;
      case RXOP_BACKREF: {
        unsigned other = prog[p + 1];
        // A group whose answer is still unknown is treated as possibly empty; only a settled no
        // ends the path here.
        if (other < op_regs && empty_answer[other] != empty_no)
          next = p + 2;
        break;
      }
      default:
        break;
      }
      p = next;
    }
  }
  return false;
}

// Loop counters live in the program itself, so a change has to be undone on backtracking. With no
// failure point pending there is nothing to go back to, and the old value is not recorded.
void regex_matcher::set_count(std::size_t at, int value)
{
  if (failure_top > 0) {
    if (trail.size() >= 2 * regex_failure_words_limit)
      throw limit_reached{};
    // The position goes in first and the old value second, because pop_failure reads them
    // backwards. Changing a count of 3 at position 12 records 12, then 3.
    trail.push_back(static_cast<std::ptrdiff_t>(at));
    trail.push_back(regex_read_number(prog + at));
  }
  regex_store_number(prog + at, value);
}

// A failure point: each active group's start, end and status, the active
// range, the trail height, then the program and text positions.
void regex_matcher::push_failure(std::ptrdiff_t program_position, std::ptrdiff_t text_position)
{
  // Clipping to the last slot must be done the same way in pop_failure and drop_loop_failure,
  // since all three work out a point's size from its range.
  unsigned high = std::min<unsigned>(highest_active, static_cast<unsigned>(op_regs - 1));
  std::size_t groups = lowest_active <= high ? high - lowest_active + 1 : 0;
  // With groups 1 and 2 active a point takes 3 * 2 + 5 = 11 words.
  std::size_t needed = 3 * groups + 5;
  // The capacity is a budget that grows by doubling, apart from the vector's real size; passing
  // the limit ends the match with -2.
  while (failure_capacity - failure_top < needed) {
    if (failure_capacity * 2 > regex_failure_words_limit)
      throw limit_reached{};
    failure_capacity *= 2;
  }
  if (failure.size() < failure_top + needed)
    failure.resize(std::max<std::size_t>(failure_capacity, 128));
  // Taken after the resize, which may have moved the storage.
  std::ptrdiff_t *top = failure.data() + failure_top;
  for (unsigned r = lowest_active; r <= high; r++) {
    *top++ = group_start[r];
    *top++ = group_end[r];
    *top++ = status[r];
  }
  *top++ = lowest_active;
  *top++ = highest_active;
  *top++ = static_cast<std::ptrdiff_t>(trail.size());
  *top++ = program_position;
  *top++ = text_position;
  failure_top = static_cast<std::size_t>(top - failure.data());
}

// Restores the newest failure point; false when there is none.  A text
// position of none keeps D.  P becomes the program position (pend + 1 for
// a dummy point).
bool regex_matcher::pop_failure(std::size_t &p, std::size_t &d)
{
  if (failure_top == 0)
    return false;
  std::ptrdiff_t *top = failure.data() + failure_top;
  // Words come off in the reverse of the order in which push_failure wrote them; the two must
  // change together.
  std::ptrdiff_t text_position = *--top;
  std::ptrdiff_t program_position = *--top;
  std::size_t trail_height = static_cast<std::size_t>(*--top);
  highest_active = static_cast<unsigned>(*--top);
  lowest_active = static_cast<unsigned>(*--top);
  unsigned high = std::min<unsigned>(highest_active, static_cast<unsigned>(op_regs - 1));
  if (lowest_active <= high) {
    // Counting down in the condition keeps the unsigned index from wrapping even if the range
    // starts at 0.
    for (unsigned r = high + 1; r-- > lowest_active;) {
      status[r] = static_cast<unsigned>(*--top);
      group_end[r] = *--top;
      group_start[r] = *--top;
    }
  }
  failure_top = static_cast<std::size_t>(top - failure.data());
  // Undo the newest change first, so that the oldest value is written last: a count that went 3,
  // 2, 1 is set back to 2 and then to 3.
  while (trail.size() > trail_height) {
    int old_value = static_cast<int>(trail.back());
    trail.pop_back();
    regex_store_number(prog + trail.back(), old_value);
    trail.pop_back();
  }
  // Without an older failure point the remaining records can no longer be needed.
  if (failure_top == 0)
    trail.clear();
  if (text_position != unset)
    d = static_cast<std::size_t>(text_position);
  // The value pend means the whole program has matched, so a dummy needs a different one.
  p = program_position == unset ? pend + 1 : static_cast<std::size_t>(program_position);
  // The restored status words may lack the matched bits, so the next consumed byte has to set them
  // again.
  groups_marked = false;
  return true;
}

// At the end of a loop that never has to be left early: forgets the loop's
// own failure point (or the dummy standing for it), keeping the current
// groups.  A newer point left by a choice inside the loop body stays, with
// the loop's point under it, so that the choice can still be revisited.
// The forgotten point's count changes stay on the trail for an older point
// to undo.
void regex_matcher::drop_loop_failure(std::size_t loop)
{
  if (failure_top == 0)
    return;
  // The last five words are the lowest and highest active group, the trail height, the program
  // position and the text position, so index 3 is where the point would resume.
  std::ptrdiff_t *top = failure.data() + failure_top - 5;
  std::ptrdiff_t resume = top[3];
  if (resume != unset) {
    // A real point is dropped only if the loop opens with a push whose exit is where the point
    // resumes; otherwise it belongs to something else and stays. A dummy is dropped without this
    // check.
    if (loop + 2 >= pend || (prog[loop] != RXOP_PUSH_FAILURE && prog[loop] != RXOP_PUSH_FAILURE_KEEP))
      return;
    std::size_t exit = loop + 3 + regex_read_number(prog + loop + 1);
    if (static_cast<std::size_t>(resume) != exit)
      return;
  }
  // The size comes from the range saved in the point, not the current one, because groups may have
  // opened or closed since. A saved range of 1 to 2 frees 11 words.
  unsigned low = static_cast<unsigned>(top[0]);
  unsigned high = std::min<unsigned>(static_cast<unsigned>(top[1]), static_cast<unsigned>(op_regs - 1));
  std::size_t groups = low <= high ? high - low + 1 : 0;
  failure_top -= 5 + 3 * groups;
  if (failure_top == 0)
    trail.clear();
}

// Before a failure point is pushed for a loop around a group, count that
// group and its inner ones as active so that the point saves them.
void regex_matcher::note_loop_groups(std::size_t after)
{
  while (after < pend && prog[after] == RXOP_NOP)
    after++;
  if (after + 2 < pend && prog[after] == RXOP_GROUP_START) {
    // The operands are the group's number and how many groups it contains: group 1 with 2 inside
    // makes 3 the highest. An outer group already active keeps its place as the lowest.
    highest_active = prog[after + 1] + prog[after + 2];
    if (lowest_active == no_lowest_active)
      lowest_active = prog[after + 1];
  }
}

// Decides once whether a loop's end can drop its failure point: when
// nothing the loop body can begin with can also begin what follows the
// loop, the loop never has to be left early.
void regex_matcher::rewrite_maybe_pop(std::size_t op_at)
{
  // Look past group boundaries and forward dummy jumps, which consume nothing, to the operation
  // that tests the text after the loop.
  std::size_t p2 = op_at + 3;
  for (;;) {
    if (p2 + 2 < pend && (prog[p2] == RXOP_GROUP_START || prog[p2] == RXOP_GROUP_END))
      p2 += 3;
    else if (p2 + 2 < pend && prog[p2] == RXOP_DUMMY_FAILURE_JUMP
             && regex_read_number(prog + p2 + 1) >= 0)
      p2 += 3 + regex_read_number(prog + p2 + 1);
    else
      break;
  }
  std::size_t loop = op_at + 3 + regex_read_number(prog + op_at + 1);
  std::size_t body = loop + 3;
  bool disjoint = false;
  // Nothing follows the loop, so there is no reason to give back what it took.
  if (p2 >= pend) {
    disjoint = true;
  } else if (body < pend) {
    unsigned char body_op = prog[body];
    unsigned char next_op = prog[p2];
    bool body_literal = body_op == RXOP_LITERAL;
    bool body_set = body_op == RXOP_CHAR_SET || body_op == RXOP_CHAR_SET_NOT;
    // Valid only for a literal or set body, which the conditions below check before calling it.
    // For a literal only its first byte counts.
    auto body_matches = [&](unsigned c) {
      if (body_literal)
        return prog[body + 2] == c;
      return regex_set_has(prog + body + 2, prog[body + 1], c) != (body_op == RXOP_CHAR_SET_NOT);
    };
    // With newline anchoring, a line end is treated like a literal newline. In a*b the body cannot
    // begin with b, so the point can go; in a*a it can, so the point must stay.
    if (next_op == RXOP_LITERAL || (next_op == RXOP_LINE_END && (flags & REGEX_NEWLINE_ANCHOR))) {
      unsigned c = next_op == RXOP_LINE_END ? '\n' : prog[p2 + 2];
      disjoint = (body_literal || body_set) && !body_matches(c);
    } else if (next_op == RXOP_CHAR_SET && (body_literal || body_set)) {
      disjoint = true;
      for (unsigned c = 0; c < 256 && disjoint; c++)
        if (regex_set_has(prog + p2 + 2, prog[p2 + 1], c) && body_matches(c))
          disjoint = false;
    }
  }
  // The choice is written into the program, so later passes, and later matches with the same
  // pattern, run the chosen jump directly. Cases not recognised above become a plain jump, which
  // keeps all failure points.
  prog[op_at] = disjoint ? RXOP_POP_FAILURE_JUMP : RXOP_JUMP;
}

int regex_matcher::fill_registers(std::size_t position, std::size_t d, regex_registers *registers)
{
  if (!registers || (flags & REGEX_NO_SUB))
    return 0;
  unsigned char mode = flags & REGEX_REGS_MODE_MASK;
  try {
    // The first use makes room for at least 30 registers, so a pattern with 4 groups still gets
    // 30, and switches the pattern to the mode in which later calls only enlarge the count.
    if (mode == REGEX_REGS_UNALLOCATED) {
      registers->count = std::max<std::size_t>(30, num_regs);
      registers->start.assign(registers->count, -1);
      registers->end.assign(registers->count, -1);
      pattern.flags = static_cast<unsigned char>((pattern.flags & ~REGEX_REGS_MODE_MASK) | REGEX_REGS_REALLOCATE);
    } else if (mode == REGEX_REGS_REALLOCATE && registers->count < num_regs) {
      registers->count = num_regs;
    }
    // In the remaining mode the caller's count stands. The arrays are only lengthened here, never
    // cut.
    registers->start.resize(std::max(registers->start.size(), registers->count), -1);
    registers->end.resize(std::max(registers->end.size(), registers->count), -1);
  } catch (const std::bad_alloc &) {
    return -2;
  }
  // With no registers there is not even a slot 0 to write.
  if (registers->count == 0)
    return 0;
  registers->start[0] = static_cast<regex_offset>(position);
  registers->end[0] = static_cast<regex_offset>(d);
  // Both ends are reported as -1 when a group has no slot or either of its ends is unset, and so
  // are registers beyond the pattern's groups.
  for (std::size_t g = 1; g < registers->count; g++) {
    bool known = g < op_regs && group_start[g] != unset && group_end[g] != unset;
    registers->start[g] = known ? static_cast<regex_offset>(group_start[g]) : -1;
    registers->end[g] = known ? static_cast<regex_offset>(group_end[g]) : -1;
  }
  return 0;
}

// Returns the length of the match at the given position, which may be 0, or -1 for no match and -2
// when a limit or memory ran out. Operations set failed, and the common code at the bottom of the
// loop does the backtracking.
int regex_matcher::match(std::size_t position, regex_registers *registers)
{
  // A position equal to the total is allowed, since an empty match can succeed at the end.
  if (position > total)
    return -1;
  std::fill(group_start, previous_end + op_regs, unset);
  for (std::size_t r = 0; r < op_regs; r++)
    status[r] = 0;
  lowest_active = no_lowest_active;
  highest_active = no_highest_active;
  groups_marked = false;
  failure_top = 0;
  trail.clear();

  bool best_set = false;
  std::size_t match_end = 0;
  std::size_t d = position;
  std::size_t p = 0;
  const bool dot_newline = syntax & SYN_DOT_NEWLINE;
  const bool dot_not_null = syntax & SYN_DOT_NOT_NULL;
  const bool newline_anchor = flags & REGEX_NEWLINE_ANCHOR;

  try {
    for (;;) {
      bool failed = false;
      bool succeeded = false;
      if (p == pend) {
        succeeded = true;
        // A match that reaches the stop cannot be beaten, so it is taken at once even with failure
        // points pending.
        if (d != stop) {
          bool longer = !best_set || d > match_end;
          if (failure_top > 0) {
            // Look for a longer match before settling on this one.
            if (longer) {
              // Save this result and fail on purpose to try the other choices. For a|ab on abc,
              // the first choice ends at 1 and is saved, then the second ends at 2 and wins. A
              // later match of equal length does not replace the saved one.
              best_set = true;
              match_end = d;
              std::copy(group_start, group_start + op_regs, best_start);
              std::copy(group_end, group_end + op_regs, best_end);
            }
            succeeded = false;
            failed = true;
          } else if (best_set && !longer) {
            // The last choice was no longer than the saved match, so the saved end and groups come
            // back.
            d = match_end;
            std::copy(best_start, best_start + op_regs, group_start);
            std::copy(best_end, best_end + op_regs, group_end);
          }
        }
      } else {
        unsigned char op = prog[p++];
        switch (op) {
        case RXOP_NOP:
          break;
        case RXOP_SUCCEED:
          succeeded = true;
          break;
        case RXOP_LITERAL: {
          std::size_t n = prog[p];
          const unsigned char *bytes = prog + p + 1;
          // Checking d > stop first keeps the unsigned subtraction from wrapping.
          if (d > stop || stop - d < n || tr(byte(d)) != bytes[0]) {
            failed = true;
            break;
          }
          // A block compare works only on untranslated text within one piece. With size1 4, a
          // two-byte literal at 3 spans both pieces and is compared byte by byte.
          if (!translate && d + n <= size1) {
            failed = std::memcmp(s1 + d, bytes, n) != 0;
          } else if (!translate && d >= size1) {
            failed = std::memcmp(s2 + (d - size1), bytes, n) != 0;
          } else {
            for (std::size_t i = 0; i < n && !failed; i++)
              failed = tr(byte(d + i)) != bytes[i];
          }
          if (failed)
            break;
          d += n;
          p += 1 + n;
          mark_groups_matched();
          break;
        }
        case RXOP_ANY_CHAR: {
          if (d >= stop) {
            failed = true;
            break;
          }
          unsigned char c = tr(byte(d));
          if ((!dot_newline && c == '\n') || (dot_not_null && c == 0)) {
            failed = true;
            break;
          }
          mark_groups_matched();
          d++;
          break;
        }
        case RXOP_CHAR_SET:
        case RXOP_CHAR_SET_NOT: {
          if (d >= stop) {
            failed = true;
            break;
          }
          unsigned char c = tr(byte(d));
          bool member = regex_set_has(prog + p + 1, prog[p], c);
          // Failure is membership in a negated set or absence from a plain one.
          if (member == (op == RXOP_CHAR_SET_NOT)) {
            failed = true;
            break;
          }
          p += 1 + prog[p];
          mark_groups_matched();
          d++;
          break;
        }
        case RXOP_WORD_CHAR:
        case RXOP_NOT_WORD_CHAR:
          if (d >= stop || (regex_word_table[tr(byte(d))] != 0) != (op == RXOP_WORD_CHAR)) {
            failed = true;
            break;
          }
          mark_groups_matched();
          d++;
          break;
        case RXOP_GROUP_START: {
          unsigned g = prog[p];
          // Keep the last pass's start so that RXOP_GROUP_END can bring it back if this pass turns
          // out empty.
          previous_start[g] = group_start[g] != unset ? group_start[g] : unset_at(d);
          group_start[g] = static_cast<std::ptrdiff_t>(d);
          // The matched bit covers this pass only and is cleared; the ever-matched bit survives
          // from earlier passes.
          status[g] = (status[g] | status_active) & ~unsigned{status_matched};
          groups_marked = false;
          highest_active = g;
          if (lowest_active == no_lowest_active)
            lowest_active = g;
          p += 2;
          break;
        }
        case RXOP_GROUP_END: {
          unsigned g = prog[p];
          unsigned inner = prog[p + 1];
          previous_end[g] = group_end[g] != unset ? group_end[g] : unset_at(d);
          group_end[g] = static_cast<std::ptrdiff_t>(d);
          status[g] &= ~unsigned{status_active};
          groups_marked = false;
          if (lowest_active == highest_active) {
            lowest_active = no_lowest_active;
            highest_active = no_highest_active;
          } else {
            // Find the nearest lower-numbered group that is still open: closing 3 with 2 closed
            // and 1 open makes 1 the highest.
            unsigned r = g - 1;
            while (r > 0 && !(status[r] & status_active))
              r--;
            if (r == 0) {
              lowest_active = no_lowest_active;
              highest_active = no_highest_active;
            } else {
              highest_active = r;
            }
          }
          // A group in a loop that matched nothing this time round: leave
          // the loop rather than go round it for ever.
          if (!(status[g] & status_matched) && p + 2 < pend) {
            std::size_t p1 = p + 2;
            unsigned char next = prog[p1];
            int distance = 0;
            if (next == RXOP_POP_FAILURE_JUMP || next == RXOP_MAYBE_POP_JUMP
                || next == RXOP_JUMP || next == RXOP_DUMMY_FAILURE_JUMP)
              distance = regex_read_number(prog + p1 + 1);
            std::ptrdiff_t target = static_cast<std::ptrdiff_t>(p1 + 3) + distance;
            // The jump must lead back to a push followed directly by this same group's start. For
            // other operations the distance stays 0, which rules them out.
            if (distance < 0 && target >= 0 && static_cast<std::size_t>(target) + 4 < pend
                && prog[target] == RXOP_PUSH_FAILURE && prog[target + 3] == RXOP_GROUP_START
                && prog[target + 4] == g) {
              // An earlier pass did match text, so the empty pass must not replace its capture.
              // For (a*)* on aa, the first pass captures 0 to 2 and the second is empty at 2; the
              // group goes back to 0 to 2.
              if (status[g] & status_ever_matched) {
                status[g] &= ~unsigned{status_ever_matched};
                for (unsigned r = g; r <= g + inner && r < op_regs; r++) {
                  group_start[r] = previous_position(r, previous_start[r]);
                  std::ptrdiff_t end = previous_position(r, previous_end[r]);
                  if (end >= group_start[r])
                    group_end[r] = end;
                }
              }
              std::size_t exit = static_cast<std::size_t>(target) + 3
                + regex_read_number(prog + target + 1);
              // Pushing the exit and then failing makes the code below pop this point at once, so
              // matching resumes after the loop at the same text position.
              push_failure(static_cast<std::ptrdiff_t>(exit), static_cast<std::ptrdiff_t>(d));
              failed = true;
              break;
            }
          }
          p += 2;
          break;
        }
        case RXOP_BACKREF: {
          unsigned g = prog[p++];
          if (g >= op_regs || group_start[g] == unset || group_end[g] == unset) {
            failed = true;
            break;
          }
          std::size_t from = static_cast<std::size_t>(group_start[g]);
          std::size_t to = static_cast<std::size_t>(group_end[g]);
          // An end that lies before the start counts as an empty group, which keeps the length
          // from wrapping.
          if (to < from)
            to = from;
          std::size_t n = to - from;
          if (d > stop || stop - d < n) {
            failed = true;
            break;
          }
          for (std::size_t i = 0; i < n && !failed; i++)
            failed = tr(byte(from + i)) != tr(byte(d + i));
          if (failed)
            break;
          d += n;
          // An empty reference is not progress; marking it would hide an empty pass from the check
          // at the group's end.
          if (n > 0)
            mark_groups_matched();
          break;
        }
        case RXOP_LINE_START:
          if (d == 0)
            failed = (flags & REGEX_NOT_BOL) != 0;
          else
            failed = !(newline_anchor && byte(d - 1) == '\n');
          break;
        case RXOP_LINE_END:
          // The end here is the end of the whole text, not the stop, so bytes beyond the stop
          // still decide the assertion.
          if (d == total)
            failed = (flags & REGEX_NOT_EOL) != 0;
          else
            failed = !(newline_anchor && byte(d) == '\n');
          break;
        case RXOP_TEXT_START:
          failed = d != 0;
          break;
        case RXOP_TEXT_END:
          failed = d != total;
          break;
        case RXOP_WORD_START:
          failed = word_before(d) || !word_after(d);
          break;
        case RXOP_WORD_END:
          failed = !word_before(d) || word_after(d);
          break;
        case RXOP_WORD_BOUNDARY:
          failed = word_before(d) == word_after(d);
          break;
        case RXOP_NOT_WORD_BOUNDARY:
          failed = word_before(d) != word_after(d);
          break;
        case RXOP_PUSH_FAILURE_KEEP:
          // No text position is saved, so resuming here keeps the position at which the later
          // failure happened.
          push_failure(static_cast<std::ptrdiff_t>(p + 2 + regex_read_number(prog + p)), unset);
          p += 2;
          break;
        case RXOP_PUSH_FAILURE:
          if (std::size_t exit = possessive_loop_exit(p - 1)) {
            // Each pass would drop the last pass's point: take the bytes at
            // once and leave where the body stops matching.
            std::size_t body = p + 2;
            std::size_t from = d;
            // For a*b on aaab this moves from 0 to 3 and goes on at the exit without pushing a
            // failure point.
            while (d < stop && byte_op_matches(body, tr(byte(d))))
              d++;
            if (d != from)
              mark_groups_matched();
            p = exit;
            break;
          }
          note_loop_groups(p + 2);
          push_failure(static_cast<std::ptrdiff_t>(p + 2 + regex_read_number(prog + p)),
                       static_cast<std::ptrdiff_t>(d));
          p += 2;
          break;
        case RXOP_MAYBE_POP_JUMP:
          // This changes the opcode just read, so the line below looks at the program again to see
          // which jump was chosen.
          rewrite_maybe_pop(p - 1);
          if (prog[p - 1] == RXOP_POP_FAILURE_JUMP)
            drop_loop_failure(p + 2 + regex_read_number(prog + p));
          p += 2 + regex_read_number(prog + p);
          break;
        case RXOP_POP_FAILURE_JUMP:
          drop_loop_failure(p + 2 + regex_read_number(prog + p));
          p += 2 + regex_read_number(prog + p);
          break;
        case RXOP_JUMP:
        case RXOP_JUMP_PAST_ALT:
          p += 2 + regex_read_number(prog + p);
          break;
        case RXOP_DUMMY_FAILURE_JUMP:
          // The jump can skip the loop's own push, so a dummy takes its place for
          // drop_loop_failure to remove at the loop's end.
          push_failure(unset, unset);
          p += 2 + regex_read_number(prog + p);
          break;
        case RXOP_PUSH_DUMMY_FAILURE:
          push_failure(unset, unset);
          break;
        // A positive count means the pass is compulsory, so it is counted down and no way out is
        // pushed. At zero the operation acts like an ordinary push.
        case RXOP_REPEAT_MIN: {
          int count = regex_read_number(prog + p + 2);
          if (count > 0) {
            set_count(p + 2, count - 1);
          } else {
            note_loop_groups(p + 4);
            push_failure(static_cast<std::ptrdiff_t>(p + 2 + regex_read_number(prog + p)),
                         static_cast<std::ptrdiff_t>(d));
          }
          p += 4;
          break;
        }
        // Jump back while passes remain, counting each one; at zero step over the four operand
        // bytes and carry on.
        case RXOP_REPEAT_JUMP: {
          int count = regex_read_number(prog + p + 2);
          if (count > 0) {
            set_count(p + 2, count - 1);
            p += 2 + regex_read_number(prog + p);
          } else {
            p += 4;
          }
          break;
        }
        case RXOP_SET_COUNT: {
          // The counter's position is relative to the end of the first operand, and the new value
          // is the second operand.
          std::size_t at = p + 2 + regex_read_number(prog + p);
          set_count(at, regex_read_number(prog + p + 2));
          p += 4;
          break;
        }
        default:
          std::abort();
        }
      }

      if (succeeded) {
        if (fill_registers(position, d, registers) < 0)
          return -2;
        return static_cast<int>(d - position);
      }
      if (!failed)
        continue;

      // Back to the newest failure point that can still lead somewhere.
      for (;;) {
        if (failure_top == 0) {
          if (!best_set)
            return -1;
          d = match_end;
          std::copy(best_start, best_start + op_regs, group_start);
          std::copy(best_end, best_end + op_regs, group_end);
          if (fill_registers(position, d, registers) < 0)
            return -2;
          return static_cast<int>(d - position);
        }
        // Bounds the work on patterns with very many choices. The counter is not reset by match(),
        // so repeated calls on one matcher share the allowance.
        if (++backtracks > regex_max_backtracks)
          return -2;
        // The stack was found non-empty above, so the result needs no check.
        pop_failure(p, d);
        if (p > pend)
          continue;  // a dummy point
        if (p < pend) {
          // Failing back to the jump that closes a loop would only go round
          // the loop again from the same place.
          unsigned char op = prog[p];
          // Such a point is skipped and the next older one tried, but only when the jump goes
          // backward to the matching kind of loop head.
          if (op == RXOP_REPEAT_JUMP || op == RXOP_MAYBE_POP_JUMP || op == RXOP_POP_FAILURE_JUMP
              || op == RXOP_JUMP) {
            int distance = regex_read_number(prog + p + 1);
            std::ptrdiff_t target = static_cast<std::ptrdiff_t>(p + 3) + distance;
            if (distance < 0 && target >= 0
                && ((op == RXOP_REPEAT_JUMP && prog[target] == RXOP_REPEAT_MIN)
                    || (op != RXOP_REPEAT_JUMP && prog[target] == RXOP_PUSH_FAILURE)))
              continue;
          }
        }
        break;
      }
    }
  } catch (const limit_reached &) {
    return -2;
  } catch (const std::bad_alloc &) {
    return -2;
  }
}

}  // namespace regex_engine

int regex_match_split(regex_pattern &pattern, const char *text1, int length1,
                      const char *text2, int length2, int position,
                      regex_registers *registers, int stop)
{
  // Negative lengths become 0 before the position is checked against their sum.
  if (length1 < 0)
    length1 = 0;
  if (length2 < 0)
    length2 = 0;
  if (position < 0 || position > length1 + length2)
    return -1;
  try {
    // A new matcher for each call starts with a full backtracking allowance. Its constructor may
    // allocate for patterns with many groups, so it has to be inside the try block.
    regex_engine::regex_matcher matcher(pattern, pattern.flags, text1, length1, text2, length2, stop);
    return matcher.match(static_cast<std::size_t>(position), registers);
  } catch (const std::bad_alloc &) {
    return -2;
  }
}

int regex_match_string(regex_pattern &pattern, const char *text, int length, int position,
                       regex_registers *registers)
{
  // The text goes in as the second piece with an empty first one, and the stop is its full length.
  return regex_match_split(pattern, nullptr, 0, text, length, position, registers, length);
}
