// What the editor still lacks, in the smallest form that keeps the rest
// working: the commands of the history searches and vi mode ring the bell
// and fail; vi mode's steps only select its insertion keymap.

#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"

namespace {

int command_not_built()
{
  tq_bell();
  return -1;
}

}  // namespace

#define TQ_STANDIN_built(function)
#define TQ_STANDIN_later(function)    \
  int function(int, int)              \
  {                                   \
    return command_not_built();       \
  }
#define TQ_COMMAND(name, function, state) TQ_STANDIN_##state(function)
#include "lineedit/commands.def"
#undef TQ_COMMAND
#undef TQ_STANDIN_later
#undef TQ_STANDIN_built

int tq_cmd_vi_undo(int, int)
{
  return command_not_built();
}

void tq_vi_start_line()
{
}

void tq_vi_enter_insertion()
{
  tq_current_keymap = &vi_insert_keymap;
}

void tq_vi_check_cursor()
{
}

void tq_vi_note_for_redo(int, int)
{
}

void tq_vi_finish_line()
{
}
