// Inserting an argument of an earlier history line: yank-nth-arg takes a
// word by number from the previous line, yank-last-arg the last word and,
// pressed again, the same word of the lines before, each press replacing
// the insertion of the one before.

#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"

namespace {

// What yank-last-arg keeps between presses in succession.
struct last_argument_state {
  int history_skip = 0;
  bool explicit_count = false;
  int count = 1;
  int direction = 1;
  bool undo_needed = false;
};
last_argument_state last_argument;

// The entry SKIP + 1 entries before the history position, the position
// left as it was.
const history_line *entry_before(int skip)
{
  int position = history_position();
  const history_line *entry = nullptr;
  for (int i = 0; i <= skip; i++) {
    entry = history_step_back();
    if (!entry)
      break;
  }
  history_seek_position(position);
  return entry;
}

// Inserts word NUMBER (HISTORY_LAST_WORD for the last) of the entry SKIP
// entries before the previous one; -1 with the bell when there is none.
int insert_history_argument(int number, int skip)
{
  const history_line *entry = entry_before(skip);
  if (!entry) {
    tq_bell();
    return -1;
  }
  std::optional<std::string> argument = history_words_between(number, number, entry->text.c_str());
  if (!argument || argument->empty()) {
    tq_bell();
    return -1;
  }
  tq_open_undo_group();
  tq_set_mark_at(tq_cursor);
  if (tq_edit_mode == VI_MODE) {
    tq_cmd_vi_append_mode(1, 0);
    tq_put_text(" ");
  }
  tq_put_text(argument->c_str(), static_cast<int>(argument->size()));
  tq_close_undo_group();
  return 0;
}

}  // namespace

int tq_cmd_yank_nth_arg(int count, int /*key*/)
{
  return insert_history_argument(count, 0);
}

int tq_cmd_yank_last_arg(int count, int /*key*/)
{
  last_argument_state &state = last_argument;
  if (tq_previous_command != tq_cmd_yank_last_arg) {
    state = last_argument_state{};
    state.explicit_count = tq_count_given != 0;
    state.count = count;
  } else {
    if (state.undo_needed)
      tq_undo_step();
    if (count < 1)
      state.direction = -state.direction;
    state.history_skip = std::max(state.history_skip + state.direction, 0);
  }
  int result = insert_history_argument(state.explicit_count ? state.count : HISTORY_LAST_WORD,
                                       state.history_skip);
  state.undo_needed = result == 0;
  return result;
}
