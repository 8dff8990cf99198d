// The terminal's modes while a line is read: one character at a time,
// without echo, carriage return and newline kept apart, the signal
// characters still working; and the settings saved before, put back after.
// SIGINT is held off while the modes change so that its handler always
// finds the terminal in one state or the other.

#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <cerrno>
#include <csignal>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios saved_settings;
bool prepared = false;
// The editing settings and their descriptor, for the signal handlers,
// which switch with nothing but tcsetattr.
termios edit_settings;
int prepared_fd = -1;

// The settings before quoted-insert switched the signal characters off.
termios settings_before_quoting;
bool signals_disabled = false;

// Holds SIGINT off for its lifetime.
struct sigint_held {
  sigset_t old_mask;
  sigint_held()
  {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, &old_mask);
  }
  ~sigint_held() { sigprocmask(SIG_SETMASK, &old_mask, nullptr); }
};

int input_descriptor()
{
  return fileno(tq_input_stream ? tq_input_stream : stdin);
}

// Output suspended with the flush flag would keep the settings reporting
// it; after a few reads the flag is taken as it is (the new settings
// clear it).
constexpr int flush_flag_reads = 8;

int read_settings(int fd, termios *settings)
{
  winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) == 0)
    ioctl(fd, TIOCSWINSZ, &size);
  for (int reads = 1;; reads++) {
    if (tcgetattr(fd, settings) < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if ((settings->c_lflag & FLUSHO) && reads < flush_flag_reads)
      continue;
    return 0;
  }
}

// Waits for the output to drain; keys typed ahead stay to be read.
int write_settings(int fd, const termios *settings)
{
  while (tcsetattr(fd, TCSADRAIN, settings) < 0)
    if (errno != EINTR)
      return -1;
  return 0;
}

}  // namespace

void tq_prepare_terminal(int meta_flag)
{
  if (prepared)
    return;
  sigint_held held;
  int fd = input_descriptor();
  termios settings;
  if (read_settings(fd, &settings) < 0) {
    // Not a terminal: nothing echoes, so nothing is drawn either.
    tq_draws_line = 0;
    return;
  }
  saved_settings = settings;
  tq_draws_line = (settings.c_lflag & ECHO) != 0;
  settings.c_lflag &= ~(ICANON | ECHO);
  if (saved_settings.c_cc[VEOF] != 0)
    tq_eof_key = static_cast<unsigned char>(saved_settings.c_cc[VEOF]);
  if ((saved_settings.c_cflag & CSIZE) == CS8 || meta_flag)
    settings.c_iflag &= ~(ISTRIP | INPCK);
  settings.c_iflag &= ~(ICRNL | INLCR);
  // C-q and C-s are editing keys, not the terminal's flow control.
  settings.c_iflag &= ~IXON;
  settings.c_lflag |= ISIG;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  settings.c_lflag &= ~FLUSHO;
  settings.c_cc[VLNEXT] = 0;
  if (write_settings(fd, &settings) < 0)
    return;
  if (tq_enable_keypad)
    tq_keypad_mode(1);
  tq_flush_output();
  edit_settings = settings;
  prepared_fd = fd;
  prepared = true;
  tq_set_state(STATE_TERMINAL_PREPARED);
}

void tq_restore_terminal()
{
  if (!prepared)
    return;
  sigint_held held;
  if (tq_enable_keypad)
    tq_keypad_mode(0);
  tq_flush_output();
  if (write_settings(input_descriptor(), &saved_settings) < 0)
    return;
  prepared = false;
  tq_clear_state(STATE_TERMINAL_PREPARED);
}

int tq_signal_restore_terminal()
{
  if (!prepared)
    return 0;
  return write_settings(prepared_fd, &saved_settings);
}

int tq_signal_prepare_terminal()
{
  if (!prepared)
    return 0;
  return write_settings(prepared_fd, &edit_settings);
}

int tq_terminal_default_bindings(keymap_table *map)
{
  termios settings;
  if (!map || tcgetattr(input_descriptor(), &settings) < 0)
    return 0;
  struct special_character {
    int index;
    bindable_command_fn command;
  };
  const special_character specials[] = {
      {VERASE, tq_cmd_backward_delete_char},
      {VKILL, tq_cmd_unix_line_discard},
      {VLNEXT, tq_cmd_quoted_insert},
      {VWERASE, tq_cmd_unix_word_rubout},
  };
  for (const special_character &special : specials) {
    int key = static_cast<unsigned char>(settings.c_cc[special.index]);
    if (key != 0 && map->slots[key].kind == SLOT_COMMAND)
      map->slots[key].command = special.command;
  }
  return 0;
}

int tq_disable_terminal_signals()
{
  if (signals_disabled)
    return 0;
  int fd = input_descriptor();
  if (tcgetattr(fd, &settings_before_quoting) < 0)
    return -1;
  termios settings = settings_before_quoting;
  settings.c_lflag &= ~ISIG;
  settings.c_iflag &= ~IXON;
  if (write_settings(fd, &settings) < 0) {
    write_settings(fd, &settings_before_quoting);
    return -1;
  }
  signals_disabled = true;
  return 0;
}

int tq_restore_terminal_signals()
{
  if (!signals_disabled)
    return 0;
  signals_disabled = false;
  return write_settings(input_descriptor(), &settings_before_quoting);
}

int tq_output_resume()
{
  return tcflow(fileno(tq_output_stream ? tq_output_stream : stdout), TCOON);
}

int tq_output_pause()
{
  return tcflow(input_descriptor(), TCOOFF);
}
