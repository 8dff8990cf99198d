// The callback interface: the event loop hands the editor one key each
// time the terminal is readable, and the editor gives the handler each
// finished line.  The terminal is prepared from the start of a line until
// it is finished, so that the command a line runs finds the terminal as
// the debugger left it.

#include "lineedit/display.h"
#include "lineedit/editor.h"
#include "lineedit/variables.h"

#include <cstdlib>
#include <cstring>

namespace {

tessel_line_handler line_handler = nullptr;
// The terminal was prepared by this interface.
bool prepared_here = false;
// A line has been set up and not yet torn down.
bool line_begun = false;

void begin_line()
{
  tq_init_editor();
  if (!prepared_here) {
    prepared_here = true;
    tq_prep_term_hook(tq_eight_bit_input);
    tq_install_signal_handlers();
  }
  line_begun = true;
  tq_line_setup();
}

void stop_preparing()
{
  if (!prepared_here)
    return;
  prepared_here = false;
  tq_deprep_term_hook();
  tq_release_signals();
}

// Keys the editor holds itself (pushed back, typed ahead or from a macro)
// are read without waiting for the terminal.
bool keys_waiting()
{
  return tq_in_state(STATE_KEY_PUSHED | STATE_PLAYING_MACRO) || tq_typeahead_count() > 0;
}

void hand_over_finished_line(int at_eof)
{
  std::optional<std::string> line = tq_tear_down(at_eof);
  line_begun = false;
  stop_preparing();
  char *copy = nullptr;
  if (line) {
    copy = static_cast<char *>(std::malloc(line->size() + 1));
    if (!copy)
      std::abort();
    std::memcpy(copy, line->c_str(), line->size() + 1);
  }
  line_handler(copy);
  if (tq_line_end > 0)
    tq_clear_line();
  if (!prepared_here && line_handler)
    begin_line();
}

}  // namespace

void tessel_callback_install(const char *prompt, tessel_line_handler handler)
{
  if (line_begun)
    tq_drop_line_state();
  line_begun = false;
  tq_install_prompt(prompt);
  line_handler = handler;
  begin_line();
}

void tessel_callback_read_char()
{
  if (!line_handler) {
    std::fputs("tessel: tessel_callback_read_char() called with no handler!\r\n", stderr);
    std::abort();
  }
  tq_handle_pending_signals();
  int at_eof = tq_read_step();
  for (;;) {
    if (tq_line_finished) {
      hand_over_finished_line(at_eof);
      if (!line_handler || !line_begun)
        return;
    }
    if (!keys_waiting())
      return;
    at_eof = tq_read_step();
  }
}

int tessel_callback_remove()
{
  line_handler = nullptr;
  if (line_begun)
    tq_drop_line_state();
  line_begun = false;
  stop_preparing();
  return 0;
}

int tq_line_on_screen()
{
  return line_handler && line_begun && !tq_line_finished && tq_draws_line;
}
