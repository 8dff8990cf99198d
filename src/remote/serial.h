// The serial layer: one kind of byte channel, the `serial_link`, over
// whatever carries it (a terminal line, a TCP or UDP connection, a pipe to
// a local command).  Each carrier is a `serial_interface`, a record of
// operations registered by name; the layer picks one from the device name,
// shares links opened twice, logs all traffic to the session log and
// switches links between blocking and event-driven input.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct serial_link;
struct ui_file;

// Results of a read besides a byte 0..255.  An error or an end of file
// sticks to the link until it is closed.
enum : int { serial_error = -1, serial_timeout = -2, serial_eof = -3 };
// The session log's pseudo character for a sent break.
inline constexpr int serial_break_mark = 1235;

// A saved terminal state: the bytes of the line's attributes as its back
// end keeps them (empty of meaning for lines that are no terminal).
struct serial_terminal_state {
  std::vector<unsigned char> bytes;
};
using serial_terminal_state_ptr = std::unique_ptr<serial_terminal_state>;

// Called from the event loop when input may be ready on an asynchronous link.
using serial_async_handler = void (*)(serial_link *link, void *context);

// The operations of one kind of line.  Every operation takes the link first.
struct serial_interface {
  const char *name;
  serial_interface *next;
  // 0, or -1 with errno set.
  int (*open)(serial_link *link, const char *name);
  void (*close)(serial_link *link);
  // A byte, or serial_timeout, serial_error or serial_eof.  A time-out of 0
  // polls, a negative one waits without limit.
  int (*read_char)(serial_link *link, int timeout);
  // 0 when everything was written.
  int (*write)(serial_link *link, const char *bytes, int length);
  int (*flush_output)(serial_link *link);
  // -1 when the link holds a sticky error or end of file.
  int (*flush_input)(serial_link *link);
  int (*send_break)(serial_link *link);
  void (*go_raw)(serial_link *link);
  // Null when the state cannot be read.
  serial_terminal_state_ptr (*get_terminal_state)(serial_link *link);
  int (*set_terminal_state)(serial_link *link, const serial_terminal_state *state);
  void (*print_terminal_state)(serial_link *link, const serial_terminal_state *state,
                               ui_file *stream);
  int (*set_terminal_state_noflush)(serial_link *link, const serial_terminal_state *new_state,
                                    const serial_terminal_state *old_state);
  int (*set_baud_rate)(serial_link *link, int rate);
  // 1 one stop bit, 2 one and a half, 3 two; 1 is returned for any other code.
  int (*set_stop_bits)(serial_link *link, int code);
  int (*drain_output)(serial_link *link);
  // Null when the interface cannot work asynchronously.
  void (*set_async)(serial_link *link, int on);
};

// What a link's async_state holds besides the id of a zero-delay timer.
enum : int { async_nothing_scheduled = -2, async_fd_scheduled = -1 };

inline constexpr int serial_buffer_size = 1024;

// One open connection, owned by the open-link list.
struct serial_link {
  int fd = -1;
  const serial_interface *interface = nullptr;
  // The pipe back end's child process; 0 for every other link.
  int child_pid = 0;
  // Bytes left in the buffer; a negative value is a sticky serial_error or
  // serial_eof that every later read returns.
  int read_ahead_count = 0;
  unsigned char *read_pointer = buffer;
  unsigned char buffer[serial_buffer_size];
  // The read time-out the terminal is programmed for, and what is left to
  // wait after the current terminal read.
  int current_timeout = 0;
  int timeout_remaining = 0;
  // The device name as opened; none for a link made around a descriptor.
  std::optional<std::string> name;
  serial_link *next = nullptr;
  int refcount = 0;
  int debug = 0;
  int async_state = 0;
  void *async_context = nullptr;
  serial_async_handler async_handler = nullptr;
  // Handler calls under way, and whether the link was released during
  // one: it is freed when the last call returns.
  int dispatch_depth = 0;
  bool released = false;
};

// ---- Registry ------------------------------------------------------------

void register_serial_interface(serial_interface *interface);
// The registered interface of exactly this name, or null.
const serial_interface *find_serial_interface(const char *name);

// ---- Opening and closing -------------------------------------------------

// A link to the device NAME: a terminal device, [tcp:|udp:]host:port, or
// '|' and a shell command.  A link already open under this name is shared.
// Null with errno set when it cannot be opened (ENODEV when no interface
// serves the name).  Opens the session log when "remotelogfile" is set.
serial_link *serial_link_open(const char *name);
// A link of the interface INTERFACE_NAME made around the open descriptor
// FD without opening anything (shared per descriptor); null when that
// interface is not registered.
serial_link *serial_link_adopt_fd(const char *interface_name, int fd);
// serial_link_adopt_fd with the "hardwire" interface.
serial_link *serial_link_open_fd(int fd);
// Both end an open session log and drop one reference; the last one frees
// the link, closing its descriptor or leaving it open.
void serial_link_close(serial_link *link);
void serial_link_release_keep_fd(serial_link *link);

// The link opened last; null after any release.
extern serial_link *last_opened_link;

// ---- Reading and writing -------------------------------------------------

int serial_link_read_char(serial_link *link, int timeout);
// 0 on success, nonzero on failure.
int serial_link_write(serial_link *link, const char *bytes, int length);
int serial_link_printf(serial_link *link, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
int serial_link_send_break(serial_link *link);

// The bytes LINK has read ahead that a reader may take in bulk, through
// *BYTES: their count, or 0 when there are none or when each byte must
// pass one at a time (through the session log, the serial trace or the
// scheduling of an asynchronous link).
int serial_link_buffered(serial_link *link, const unsigned char **bytes);
// Takes the first COUNT of those bytes.
void serial_link_take_buffered(serial_link *link, int count);

int serial_link_drain_output(serial_link *link);
int serial_link_flush_output(serial_link *link);
int serial_link_flush_input(serial_link *link);
void serial_link_raw_mode(serial_link *link);
serial_terminal_state_ptr serial_link_get_terminal_state(serial_link *link);
int serial_link_set_terminal_state(serial_link *link, const serial_terminal_state *state);
void serial_link_print_terminal_state(serial_link *link, const serial_terminal_state *state,
                                      ui_file *stream);
int serial_link_set_terminal_state_noflush(serial_link *link,
                                           const serial_terminal_state *new_state,
                                           const serial_terminal_state *old_state);
int serial_link_set_baud_rate(serial_link *link, int rate);
int serial_link_set_stop_bits(serial_link *link, int code);

// ---- Asynchronous input --------------------------------------------------

int serial_link_can_async(serial_link *link);
int serial_link_is_async(serial_link *link);
// Installs or removes (null HANDLER) the handler the event loop calls
// when input may be ready.
void serial_link_set_async_handler(serial_link *link, serial_async_handler handler,
                                   void *context);

// Calls the link's async handler.  False when the handler released the
// link for good (it is gone then); true when the link lives on.
bool serial_link_deliver_async(serial_link *link);

// The link's descriptor; an internal error when it has none.
int serial_link_fd(serial_link *link);

// ---- Traces and waits ----------------------------------------------------

// "set debug serial".
extern unsigned serial_debug_level;
void serial_link_set_debug(serial_link *link, int flag);
int serial_link_debug_enabled(serial_link *link);

// When set, asked before each step of a wait: nonzero ends the wait as a
// time-out.  A front end or a remote target installs it.
extern int (*serial_ui_poll_hook)(int argument);
// Nonzero when a wait must end now: the poll hook asks for it or a quit
// was requested (Control-C).  The hook may also act on an interrupt itself
// (send the target one) and return 0 to go on waiting.
int serial_wait_interrupted();

// ---- Session log ---------------------------------------------------------

// "remotelogfile" and "remotelogbase".
extern char *serial_logfile;
extern const char *serial_logbase;
// The open session log, or null.
extern ui_file *session_log_stream;

// Writes one logged item to STREAM: a new direction letter starts a line.
void session_log_char(ui_file *stream, int direction, int ch, int timeout);
// Opens "remotelogfile" as the session log, with mode 0600 (also for a
// file that existed) since it holds every byte in the clear, and never
// through a symbolic link: false with errno set on failure.
bool open_session_log();
// Writes "End of log" and closes the session log when one is open.
void close_session_log();
