// The regex matcher's state and operations, shared by matching at one
// position and by the search that tries successive positions.  Private to
// the engine.
#pragma once

#include <cstddef>
#include <vector>

#include "support/regex.h"
#include "support/regex_program.h"

namespace regex_engine {

constexpr std::ptrdiff_t unset = -1;
constexpr unsigned no_lowest_active = 257;
constexpr unsigned no_highest_active = 256;

// Backtracking steps allowed to one search (or match), so that a pattern
// with exponentially many ways to fail still ends, with -2.
constexpr std::size_t regex_max_backtracks = std::size_t{1} << 21;

// Bits of a group's status word.
enum : unsigned {
  empty_unknown = 0,
  empty_yes = 1,
  empty_no = 2,
  status_active = 4,
  status_matched = 8,
  status_ever_matched = 16,
};

struct limit_reached {};

class regex_matcher {
public:
  regex_matcher(regex_pattern &pattern, unsigned char flags, const char *text1, int length1,
                const char *text2, int length2, int stop);
  // Returns the match length at POSITION, -1 or -2.
  int match(std::size_t position, regex_registers *registers);

private:
  regex_pattern &pattern;
  unsigned char *prog;
  std::size_t pend;
  unsigned char flags;
  regex_syntax_bits syntax;
  const unsigned char *translate;
  const unsigned char *s1;
  std::size_t size1;
  const unsigned char *s2;
  std::size_t total;
  std::size_t stop;
  std::size_t num_regs;  // groups + 1
  std::size_t op_regs;   // groups that have operations + 1

  // Six position arrays and two status arrays of op_regs entries, inline for
  // the usual few groups.
  static constexpr std::size_t inline_groups = 16;
  std::ptrdiff_t inline_positions[6 * inline_groups];
  unsigned inline_status[2 * inline_groups];
  std::vector<std::ptrdiff_t> heap_positions;
  std::vector<unsigned> heap_status;
  std::ptrdiff_t *group_start, *group_end, *previous_start, *previous_end, *best_start, *best_end;
  unsigned *status;
  unsigned *empty_answer;  // per group, kept across positions
  unsigned lowest_active = no_lowest_active;
  unsigned highest_active = no_highest_active;
  bool groups_marked = false;

  std::vector<std::ptrdiff_t> &failure;
  std::size_t failure_top = 0;
  std::size_t failure_capacity = 5;
  std::vector<std::ptrdiff_t> &trail;  // offset, old value
  std::size_t backtracks = 0;

  unsigned char byte(std::size_t d) const { return d < size1 ? s1[d] : s2[d - size1]; }
  unsigned char tr(unsigned char c) const { return translate ? translate[c] : c; }
  bool word_before(std::size_t d) const { return d > 0 && regex_word_table[byte(d - 1)]; }
  bool word_after(std::size_t d) const { return d < total && regex_word_table[byte(d)]; }

  void mark_groups_matched();
  std::size_t byte_op_length(std::size_t at) const;
  bool byte_op_matches(std::size_t at, unsigned char c) const;
  std::size_t possessive_loop_exit(std::size_t push_at) const;
  bool group_can_be_empty(std::size_t after_start, unsigned group);
  bool group_answer(unsigned group);
  // What a group's position was before this pass: set, or unset with the
  // position the pass began at, which counts only for a group that can
  // match the empty string.
  static std::ptrdiff_t unset_at(std::size_t d) { return -2 - static_cast<std::ptrdiff_t>(d); }
  std::ptrdiff_t previous_position(unsigned group, std::ptrdiff_t remembered)
  {
    if (remembered >= unset)
      return remembered;
    return group_answer(group) ? -2 - remembered : unset;
  }
  void set_count(std::size_t at, int value);
  void push_failure(std::ptrdiff_t program_position, std::ptrdiff_t text_position);
  bool pop_failure(std::size_t &p, std::size_t &d);
  void drop_loop_failure(std::size_t loop);
  void note_loop_groups(std::size_t after);
  void rewrite_maybe_pop(std::size_t op_at);
  int fill_registers(std::size_t position, std::size_t d, regex_registers *registers);
};

}  // namespace regex_engine
