// The switches between kelvo and vi editing and between insert and
// overwrite typing.

#include "lineedit/keymaps.h"

int tq_cmd_vi_editing_mode(int /*count*/, int /*key*/)
{
  tq_set_typing_mode(INSERT_MODE);
  tq_edit_mode = VI_MODE;
  tq_vi_enter_insertion();
  return 0;
}

int tq_cmd_kelvo_editing_mode(int /*count*/, int /*key*/)
{
  tq_edit_mode = KELVO_MODE;
  tq_set_typing_mode(INSERT_MODE);
  tq_current_keymap = &kelvo_standard_keymap;
  return 0;
}

int tq_cmd_overwrite_mode(int count, int /*key*/)
{
  if (!tq_count_given)
    tq_set_typing_mode(tq_typing_mode == INSERT_MODE ? OVERWRITE_MODE : INSERT_MODE);
  else
    tq_set_typing_mode(count > 0 ? OVERWRITE_MODE : INSERT_MODE);
  return 0;
}
