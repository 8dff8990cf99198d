// The first-byte map of a compiled pattern: every byte that can begin a
// match, and whether the pattern can match the empty string.  The search
// skips positions whose byte is not in the map.

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "support/regex.h"
#include "support/regex_program.h"

namespace {

// Pending program positions; grows by doubling, like the failure stack, and
// fails rather than pass the same limit.
class pending_paths {
public:
  pending_paths() { positions.reserve(capacity); }
  bool empty() const { return positions.empty(); }
  std::size_t top() const { return positions.back(); }
  std::size_t pop()
  {
    std::size_t at = positions.back();
    positions.pop_back();
    return at;
  }
  void drop() { positions.pop_back(); }
  bool push(std::size_t at)
  {
    if (positions.size() == capacity) {
      if (capacity * 2 > regex_failure_words_limit)
        return false;
      capacity *= 2;
      positions.reserve(capacity);
    }
    positions.push_back(at);
    return true;
  }

private:
  std::size_t capacity = 5;
  std::vector<std::size_t> positions;
};

int regex_fastmap_core(regex_pattern &pattern)
{
  char *fastmap = pattern.fastmap;
  const unsigned char *prog = pattern.program.data();
  const std::size_t pend = pattern.used;
  std::memset(fastmap, 0, 256);
  pattern.flags |= REGEX_FASTMAP_VALID;
  pattern.flags &= static_cast<unsigned char>(~REGEX_CAN_BE_EMPTY);
  auto set_can_be_empty = [&] { pattern.flags |= REGEX_CAN_BE_EMPTY; };

  pending_paths pending;
  bool path_can_be_empty = true;
  std::size_t p = 0;
  for (;;) {
    if (p >= pend || prog[p] == RXOP_SUCCEED) {
      if (path_can_be_empty)
        set_can_be_empty();
      if (pending.empty())
        return 0;
      p = pending.pop();
      path_can_be_empty = true;
      continue;
    }
    bool path_consumes = false;
    unsigned char op = prog[p++];
    switch (op) {
    case RXOP_BACKREF:
      // What a group matched is too hard to foresee: give the map up.
      set_can_be_empty();
      return 0;
    case RXOP_LITERAL:
      fastmap[prog[p + 1]] = 1;
      path_consumes = true;
      break;
    case RXOP_CHAR_SET:
    case RXOP_CHAR_SET_NOT: {
      unsigned length = prog[p];
      bool negated = op == RXOP_CHAR_SET_NOT;
      for (unsigned c = 0; c < 256; c++)
        if (regex_set_has(prog + p + 1, length, c) != negated)
          fastmap[c] = 1;
      path_consumes = true;
      break;
    }
    case RXOP_WORD_CHAR:
    case RXOP_NOT_WORD_CHAR:
      for (unsigned c = 0; c < 256; c++)
        if ((regex_word_table[c] != 0) == (op == RXOP_WORD_CHAR))
          fastmap[c] = 1;
      path_consumes = true;
      break;
    case RXOP_ANY_CHAR: {
      // Marking every byte must not clear a newline that another path put
      // in the map.
      char newline = fastmap['\n'];
      std::memset(fastmap, 1, 256);
      if (!(pattern.syntax & SYN_DOT_NEWLINE))
        fastmap['\n'] = newline;
      else if (pattern.flags & REGEX_CAN_BE_EMPTY)
        return 0;
      path_consumes = true;
      break;
    }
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
      break;
    case RXOP_GROUP_START:
    case RXOP_GROUP_END:
      p += 2;
      break;
    case RXOP_SET_COUNT:
      p += 4;
      break;
    case RXOP_JUMP:
    case RXOP_JUMP_PAST_ALT:
    case RXOP_POP_FAILURE_JUMP:
    case RXOP_MAYBE_POP_JUMP:
    case RXOP_DUMMY_FAILURE_JUMP:
    case RXOP_REPEAT_JUMP: {
      int distance = regex_read_number(prog + p);
      p = p + 2 + distance;
      if (distance > 0)
        break;
      // Back at a loop's start having matched nothing: its failure point is
      // already pending, so leave by the loop's exit instead.
      if (p < pend && (prog[p] == RXOP_PUSH_FAILURE || prog[p] == RXOP_PUSH_FAILURE_KEEP
                       || prog[p] == RXOP_REPEAT_MIN)) {
        p = p + 3 + regex_read_number(prog + p + 1);
        if (!pending.empty() && pending.top() == p)
          pending.drop();
        break;
      }
      // A backward jump to anything else would walk the same path again.
      path_consumes = true;
      break;
    }
    case RXOP_REPEAT_MIN:
      if (regex_read_number(prog + p + 2) > 0) {
        p += 4;
        break;
      }
      [[fallthrough]];
    case RXOP_PUSH_FAILURE:
    case RXOP_PUSH_FAILURE_KEEP: {
      std::size_t target = p + 2 + regex_read_number(prog + p);
      if (target < pend) {
        if (!pending.push(target))
          return -2;
      } else {
        set_can_be_empty();
      }
      p += op == RXOP_REPEAT_MIN ? 4 : 2;
      break;
    }
    default:
      std::abort();
    }
    if (path_consumes) {
      path_can_be_empty = false;
      p = pend;
    }
  }
}

}  // namespace

int regex_build_fastmap(regex_pattern &pattern)
{
  if (!pattern.fastmap)
    return 0;
  try {
    return regex_fastmap_core(pattern);
  } catch (const std::bad_alloc &) {
    return -2;
  }
}
