// Where keys come from: one pushed-back key, the running keyboard macro, a
// typeahead buffer of up to 510 keys, and the terminal, read a byte at a
// time.  Reading the terminal never throws on its own; an interrupted read
// lets the application's hook act on the signal first.

#include "lineedit/keymaps.h"
#include "lineedit/variables.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

// Indices wrap at 511; one slot always stays free.
constexpr int typeahead_slots = 511;
std::array<unsigned char, typeahead_slots> typeahead;
// The next key is read at pop_index and the next one stored at push_index; equal indices mean an
// empty buffer, which is why the buffer may never fill its last slot.
int pop_index = 0;
int push_index = 0;

// In microseconds: a tenth of a second unless changed.
long keyboard_timeout = 100000;

int free_slots()
{
  // With pop_index 5 and push_index 3 the free run lies between them, less the reserved slot: 1.
  // With both at 0 the whole 510 are free.
  return pop_index > push_index ? pop_index - push_index - 1
                                : typeahead_slots - 1 - (push_index - pop_index);
}

bool typeahead_empty()
{
  return pop_index == push_index;
}

int pop_typeahead()
{
  int key = typeahead[pop_index];
  pop_index = (pop_index + 1) % typeahead_slots;
  return key;
}

int input_descriptor()
{
  return fileno(tq_input_stream ? tq_input_stream : stdin);
}

}  // namespace

// The state flag, not the value, says that a key is waiting, so -1 can be handed over too. There
// is room for one key: a second call replaces the first.
int tq_mark_pending_input(int key)
{
  tq_pushed_key = key;
  tq_set_state(STATE_KEY_PUSHED);
  return 0;
}

int tq_drop_pending_input()
{
  tq_pushed_key = 0;
  tq_clear_state(STATE_KEY_PUSHED);
  return 0;
}

int tq_stuff_key(int key)
{
  if (free_slots() == 0)
    return 0;
  // A byte buffer cannot hold -1, so it travels as the pushed-back key, which tq_next_key returns
  // ahead of the newline stored here.
  if (key == -1) {
    key = '\n';
    tq_mark_pending_input(-1);
  }
  typeahead[push_index] = static_cast<unsigned char>(key);
  push_index = (push_index + 1) % typeahead_slots;
  return 1;
}

// Puts KEY in front of the typeahead, so several keys must be pushed back last one first. Returns
// 0 when the buffer is full.
int tq_unget_key(int key)
{
  if (free_slots() == 0)
    return 0;
  // Adding the size before subtracting keeps the index from going negative: 0 steps back to 510.
  pop_index = (pop_index + typeahead_slots - 1) % typeahead_slots;
  typeahead[pop_index] = static_cast<unsigned char>(key);
  return 1;
}

int tq_typeahead_count()
{
  return typeahead_slots - 1 - free_slots();
}

void tq_drop_typeahead()
{
  pop_index = push_index = 0;
}

// Looks at the descriptor alone, not at the pushed-back key, a macro or the typeahead. Zero or
// less means the keyboard timeout, so tq_input_ready_within(0) can still wait.
int tq_input_ready_within(long usec)
{
  int fd = input_descriptor();
  // FD_SET is undefined for a descriptor outside this range.
  if (fd < 0 || fd >= FD_SETSIZE)
    return 0;
  fd_set read_set;
  fd_set exception_set;
  FD_ZERO(&read_set);
  FD_ZERO(&exception_set);
  FD_SET(fd, &read_set);
  FD_SET(fd, &exception_set);
  long wait = usec > 0 ? usec : keyboard_timeout;
  // 1500000 microseconds become 1 second and 500000 microseconds.
  timeval timeout{wait / 1000000, wait % 1000000};
  return select(fd + 1, &read_set, nullptr, &exception_set, &timeout) > 0;
}

int tq_input_ready()
{
  return tq_input_ready_within(0);
}

// Zero or less changes nothing and just reports the present timeout.
long tq_set_keyboard_timeout(long usec)
{
  long old = keyboard_timeout;
  if (usec > 0)
    keyboard_timeout = usec;
  return old;
}

// 1 when a byte was moved into the buffer, 0 when none was waiting, -1 at
// the end of the input.
int tq_gather_typeahead()
{
  if (!tq_input_ready())
    return 0;
  int fd = input_descriptor();
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0)
    return -1;
  // Non-blocking for this one read, so that it cannot hang if the byte seen by select is gone. The
  // old flags go back straight after, and errno is saved first because that fcntl may overwrite
  // it.
  fcntl(fd, F_SETFL, flags | O_NDELAY);
  unsigned char byte;
  ssize_t got = read(fd, &byte, 1);
  int saved_errno = errno;
  fcntl(fd, F_SETFL, flags);
  if (got == 0)
    return -1;
  if (got < 0)
    return saved_errno == EAGAIN || saved_errno == EWOULDBLOCK || saved_errno == EINTR ? 0 : -1;
  tq_stuff_key(byte);
  return 1;
}

int tq_read_byte(FILE *stream)
{
  int fd = fileno(stream ? stream : stdin);
  bool cleared_nonblocking = false;
  for (;;) {
    // A signal caught just before the wait has left its work to do now.
    tq_handle_pending_signals();
    unsigned char byte;
    ssize_t got = read(fd, &byte, 1);
    if (got == 1)
      return byte;
    if (got == 0)
      return -1;
    if (errno == EINTR) {
      tq_handle_pending_signals();
      if (tq_interrupted_read_hook)
        tq_interrupted_read_hook();
      continue;
    }
    // Tried once per call: if the read would still block afterwards, the result is -1 instead of
    // an endless loop.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && !cleared_nonblocking) {
      if (tq_clear_nonblocking(fd) < 0)
        return -1;
      cleared_nonblocking = true;
      continue;
    }
    return -1;
  }
}

namespace {

// Set when the key tq_next_key last returned came from a keyboard macro.
bool key_from_macro = false;

}  // namespace

bool tq_last_key_from_macro()
{
  return key_from_macro;
}

// Sources are tried in a fixed order: pushed-back key, macro, typeahead, then the terminal through
// tq_getc_hook. A negative result means no key could be had.
int tq_next_key()
{
  tq_keys_in_command++;
  key_from_macro = false;
  if (tq_in_state(STATE_KEY_PUSHED)) {
    int key = tq_pushed_key;
    tq_drop_pending_input();
    return key;
  }
  // Zero can mean "no macro key" because macro texts are cut at their first NUL when fed.
  if (int key = tq_macro_key()) {
    key_from_macro = true;
    return key;
  }
  // While idle the hook runs again after each wait of up to the keyboard timeout. It may finish
  // the line itself, in which case a newline is returned to let the reader end.
  while (tq_idle_hook && typeahead_empty()) {
    tq_idle_hook();
    if (tq_line_finished)
      return '\n';
    if (tq_gather_typeahead() < 0)
      return -1;
  }
  if (!typeahead_empty())
    return pop_typeahead();
  return tq_getc_hook(tq_input_stream);
}

int tq_read_multibyte_char(char *buffer, int size)
{
  std::mbstate_t state{};
  int length = 0;
  while (length < size) {
    int key = tq_next_key();
    if (key < 0)
      break;
    buffer[length++] = static_cast<char>(key);
    // STATE stays initial and a copy is used, since each try decodes the buffer from its first
    // byte. In UTF-8, 0xC3 alone is incomplete (-2) and 0xC3 0xA9 ends the loop with length 2; an
    // invalid sequence ends it as well.
    std::mbstate_t probe = state;
    std::size_t result = std::mbrtowc(nullptr, buffer, static_cast<std::size_t>(length), &probe);
    if (result != static_cast<std::size_t>(-2))
      break;
  }
  return length;
}

// Returns the last key read, which is negative if the input ended inside the character; the bytes
// so far stay in the buffer.
int tq_read_multibyte_rest(int first, char *buffer, int size)
{
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  if (size <= 0)
    return first;
  buffer[0] = static_cast<char>(first);
  int length = 1;
  int key = first;
  while (length < size) {
    std::mbstate_t state{};
    if (std::mbrtowc(nullptr, buffer, static_cast<std::size_t>(length), &state) !=
        static_cast<std::size_t>(-2))
      break;
    key = tq_next_key();
    if (key < 0)
      break;
    buffer[length++] = static_cast<char>(key);
  }
  return key;
}

std::string tq_read_whole_character(int key)
{
  std::string text(1, static_cast<char>(key));
  if (!tq_multibyte() || key < 0x80)
    return text;
  char bytes[MB_LEN_MAX] = {};
  tq_read_multibyte_rest(key, bytes, MB_LEN_MAX);
  // The buffer holds the character, NUL-padded when shorter.
  text.assign(bytes, strnlen(bytes, MB_LEN_MAX));
  return text;
}

// Takes the run of self-inserting keys already typed ahead and inserts it with KEY in one call.
void tq_insert_typeahead(int key)
{
  std::string text(1, static_cast<char>(key));
  while (!typeahead_empty()) {
    int next = pop_typeahead();
    const keymap_slot &slot = tq_current_keymap->slots[next];
    bool meta = next >= 128 && tq_convert_meta;
    // A meta key goes through ESC's keymap, so its own slot here does not count. The first key
    // that does not simply insert returns to the front for normal dispatch.
    if (meta || slot.kind != SLOT_COMMAND || slot.command != tq_cmd_self_insert) {
      tq_unget_key(next);
      break;
    }
    text.push_back(static_cast<char>(next));
  }
  tq_put_text(text.c_str(), static_cast<int>(text.size()));
}
