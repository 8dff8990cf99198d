// The serial layer's registry, the open-link list with its shared links and
// reference counts, the forwarders to each link's interface, the switch
// between blocking and event-driven input, and the layer's settings.

#include "remote/serial.h"

#include "remote/remote.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

unsigned serial_debug_level = 0;
// push_open_link sets this to the new link, and every release clears it, whichever link is
// released.
serial_link *last_opened_link = nullptr;
int (*serial_ui_poll_hook)(int) = nullptr;

namespace {

serial_interface *interface_registry = nullptr;
// Owns the open links, newest first. An entry leaves when its last reference is released.
serial_link *open_links = nullptr;

command_list_element *serial_set_list = nullptr;
command_list_element *serial_show_list = nullptr;

// The interface that serves NAME, and the text its open receives.
const serial_interface *interface_for_name(const char *name, const char **open_text)
{
  *open_text = name;
  // The first matching test decides, so the order matters. "localhost:2345" has a colon and goes
  // to "tcp", while "/dev/ttyS0" matches no test and falls through to "hardwire". The result is
  // null when the chosen interface was never registered.
  if (std::strcmp(name, "pc") == 0)
    return find_serial_interface("pc");
  if (std::strchr(name, ':'))
    return find_serial_interface("tcp");
  if (std::strncmp(name, "lpt", 3) == 0)
    return find_serial_interface("parallel");
  // The bar only selects the interface, so the open function gets the text after it: "|prog arg"
  // passes "prog arg".
  if (name[0] == '|') {
    *open_text = name + 1;
    return find_serial_interface("pipe");
  }
  return find_serial_interface("hardwire");
}

// Takes the link over from its unique_ptr. From here on the list holds it through a raw pointer,
// and serial_link_release has to free it.
void push_open_link(std::unique_ptr<serial_link> link)
{
  link->refcount = 1;
  link->next = open_links;
  open_links = link.release();
  last_opened_link = open_links;
}

void unlink_open_link(serial_link *link)
{
  // Walks the pointers to the links rather than the links, so removing the head needs no special
  // case.
  for (serial_link **p = &open_links; *p; p = &(*p)->next)
    if (*p == link) {
      *p = link->next;
      return;
    }
}

void serial_link_release(serial_link *link, bool close_fd)
{
  last_opened_link = nullptr;
  close_session_log();
  if (!link)
    return;
  // Each open of a shared link added a reference. After two opens the first release leaves the
  // count at 1 and stops here; the second tears the link down.
  if (--link->refcount > 0)
    return;
  // Event delivery is switched off while the descriptor is still open, since the interface may
  // need it to do so.
  if (link->async_handler)
    serial_link_set_async_handler(link, nullptr, nullptr);
  // When skipped, the descriptor stays open and belongs to the caller.
  if (close_fd)
    link->interface->close(link);
  // Done before the memory can go, so that no later lookup by name or descriptor finds this link.
  unlink_open_link(link);
  // An event being delivered to the link frees it when its handler returns.
  if (link->dispatch_depth > 0)
    link->released = true;
  else
    delete link;
}

// Keeps a link's memory alive while its async handler runs.
struct async_delivery {
  serial_link *link;
  explicit async_delivery(serial_link *l) : link(l) { link->dispatch_depth++; }
  ~async_delivery()
  {
    // Deliveries can nest when a handler causes another one. Only the outermost, which brings the
    // depth back to 0, frees a link that was released meanwhile.
    if (--link->dispatch_depth == 0 && link->released)
      delete link;
  }
  // A copy would lower the depth twice for one increment and free the link too early.
  async_delivery(const async_delivery &) = delete;
  async_delivery &operator=(const async_delivery &) = delete;
};

void set_serial_command(const char *, int)
{
  print_paged("\"set serial\" must be followed by the name of a command.\n");
  list_commands_of_class(serial_set_list, "set serial ", hc_none, out_stream);
}

void show_serial_command(const char *, int from_tty)
{
  list_all_settings(serial_show_list, from_tty, "");
}

// The null entry ends the list. The default is chosen by index in init_serial_layer, so reordering
// the names changes it.
const char *const logbase_choices[] = {"hex", "octal", "ascii", nullptr};

}  // namespace

// Links the caller's object itself into the list, so it must outlive the registry and be
// registered once: a second time would tie the list into a loop. A later interface hides an
// earlier one of the same name.
void register_serial_interface(serial_interface *interface)
{
  interface->next = interface_registry;
  interface_registry = interface;
}

const serial_interface *find_serial_interface(const char *name)
{
  for (const serial_interface *i = interface_registry; i; i = i->next)
    if (std::strcmp(i->name, name) == 0)
      return i;
  return nullptr;
}

serial_link *serial_link_open(const char *name)
{
  // An equal name shares the open link instead of opening the device twice. Adopted links have no
  // name and are never matched here.
  for (serial_link *link = open_links; link; link = link->next)
    if (link->name && *link->name == name) {
      link->refcount++;
      return link;
    }

  const char *open_text = nullptr;
  const serial_interface *interface = interface_for_name(name, &open_text);
  if (!interface) {
    // The caller prints the reason from errno, which must be this one.
    errno = ENODEV;
    return nullptr;
  }

  auto link = std::make_unique<serial_link>();
  link->interface = interface;
  // On failure the unique_ptr frees the link, which has not joined the list yet.
  if (interface->open(link.get(), open_text) != 0)
    return nullptr;
  link->name = name;
  link->async_state = 0;
  push_open_link(std::move(link));
  serial_link *opened = last_opened_link;
  // Reached for a new link only; a shared one returned above. The link is closed before the error
  // is raised, and errno is kept across the close because the message is built from it.
  if (serial_logfile && !open_session_log()) {
    // Nobody would hold the link the error leaves behind.
    int saved_errno = errno;
    serial_link_close(opened);
    errno = saved_errno;
    error_with_errno(serial_logfile);
  }
  return opened;
}

serial_link *serial_link_adopt_fd(const char *interface_name, int fd)
{
  // A descriptor already in use shares its link, which keeps its own interface whatever
  // INTERFACE_NAME says.
  for (serial_link *link = open_links; link; link = link->next)
    if (link->fd == fd) {
      link->refcount++;
      return link;
    }
  const serial_interface *interface = find_serial_interface(interface_name);
  if (!interface)
    return nullptr;
  // The interface's open function is not called, because the descriptor is already open. The link
  // also gets no name.
  auto link = std::make_unique<serial_link>();
  link->interface = interface;
  link->fd = fd;
  push_open_link(std::move(link));
  return last_opened_link;
}

serial_link *serial_link_open_fd(int fd)
{
  return serial_link_adopt_fd("hardwire", fd);
}

void serial_link_close(serial_link *link)
{
  serial_link_release(link, true);
}

void serial_link_release_keep_fd(serial_link *link)
{
  serial_link_release(link, false);
}

int serial_link_read_char(serial_link *link, int timeout)
{
  int ch = link->interface->read_char(link, timeout);
  // The result is logged before the caller sees it, whatever the interface returned, along with
  // the timeout that was used.
  if (session_log_stream) {
    session_log_char(session_log_stream, 'r', ch, timeout);
    stream_flush(session_log_stream);
  }
  if (serial_link_debug_enabled(link)) {
    stream_fputs("[", log_stream);
    session_log_char(log_stream, 'r', ch, timeout);
    stream_fputs("]", log_stream);
    stream_flush(log_stream);
  }
  return ch;
}

int serial_link_write(serial_link *link, const char *bytes, int length)
{
  if (session_log_stream) {
    // The bytes are recorded before they are sent, so the log shows them even if the write fails.
    // The cast keeps a byte such as 0xff at 255 instead of -1 where char is signed.
    for (int i = 0; i < length; i++)
      session_log_char(session_log_stream, 'w', static_cast<unsigned char>(bytes[i]), 0);
    stream_flush(session_log_stream);
  }
  return link->interface->write(link, bytes, length);
}

int serial_link_printf(serial_link *link, const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  std::string text = format_string_va(fmt, args);
  va_end(args);
  // Goes through serial_link_write so that formatted text reaches the session log too.
  return serial_link_write(link, text.data(), static_cast<int>(text.size()));
}

// Gives direct access to input already read, to spare a call per character. It reports nothing
// while logging, debugging or async input is on, which sends the caller back to
// serial_link_read_char, where each character is logged. The bytes stay in the link until
// serial_link_take_buffered consumes them.
int serial_link_buffered(serial_link *link, const unsigned char **bytes)
{
  if (link->read_ahead_count <= 0 || session_log_stream || serial_link_debug_enabled(link) ||
      serial_link_is_async(link))
    return 0;
  *bytes = link->read_pointer;
  return link->read_ahead_count;
}

// COUNT must not exceed what serial_link_buffered returned, as nothing is checked here. Taking 3
// of 5 bytes leaves 2.
void serial_link_take_buffered(serial_link *link, int count)
{
  link->read_pointer += count;
  link->read_ahead_count -= count;
}

int serial_link_send_break(serial_link *link)
{
  // A break is not a byte, so the log gets a special mark in its place.
  if (session_log_stream)
    session_log_char(session_log_stream, 'w', serial_break_mark, 0);
  return link->interface->send_break(link);
}

int serial_link_drain_output(serial_link *link)
{
  return link->interface->drain_output(link);
}

int serial_link_flush_output(serial_link *link)
{
  return link->interface->flush_output(link);
}

int serial_link_flush_input(serial_link *link)
{
  return link->interface->flush_input(link);
}

void serial_link_raw_mode(serial_link *link)
{
  link->interface->go_raw(link);
}

serial_terminal_state_ptr serial_link_get_terminal_state(serial_link *link)
{
  return link->interface->get_terminal_state(link);
}

int serial_link_set_terminal_state(serial_link *link, const serial_terminal_state *state)
{
  return link->interface->set_terminal_state(link, state);
}

void serial_link_print_terminal_state(serial_link *link, const serial_terminal_state *state,
                                      ui_file *stream)
{
  link->interface->print_terminal_state(link, state, stream);
}

int serial_link_set_terminal_state_noflush(serial_link *link,
                                           const serial_terminal_state *new_state,
                                           const serial_terminal_state *old_state)
{
  return link->interface->set_terminal_state_noflush(link, new_state, old_state);
}

int serial_link_set_baud_rate(serial_link *link, int rate)
{
  return link->interface->set_baud_rate(link, rate);
}

int serial_link_set_stop_bits(serial_link *link, int code)
{
  return link->interface->set_stop_bits(link, code);
}

int serial_link_can_async(serial_link *link)
{
  // A null set_async marks an interface without event support. The forwarders call the other
  // members unchecked, so an interface has to supply those.
  return link->interface->set_async != nullptr;
}

int serial_link_is_async(serial_link *link)
{
  return serial_link_can_async(link) && link->async_handler != nullptr;
}

void serial_link_set_async_handler(serial_link *link, serial_async_handler handler,
                                   void *context)
{
  // True only when going from no handler to one or back. Swapping one handler for another just
  // stores the new pair and leaves the interface alone. Callers must know from
  // serial_link_can_async that the interface supports this.
  bool switching = (handler == nullptr) != (link->async_handler == nullptr);
  // Stored first: re-arming inside set_async must already see the new state.
  link->async_handler = handler;
  link->async_context = context;
  if (switching)
    link->interface->set_async(link, handler != nullptr);
}

bool serial_link_deliver_async(serial_link *link)
{
  if (!link->async_handler)
    return true;
  {
    // Holds the link through the handler, which may close it. The inner scope ends before the
    // return below, so the link may already be freed then.
    async_delivery delivery(link);
    link->async_handler(link, link->async_context);
    // Read while the delivery still holds the memory. A false result tells the caller not to touch
    // the link again.
    if (!link->released)
      return true;
  }
  return false;
}

int serial_link_fd(serial_link *link)
{
  // A link without a descriptor is a programming error here, not a condition reported to the
  // caller.
  if (link->fd < 0)
    report_internal_error("serial", __LINE__, "serial: FD not valid");
  return link->fd;
}

void serial_link_set_debug(serial_link *link, int flag)
{
  link->debug = flag;
}

int serial_link_debug_enabled(serial_link *link)
{
  // Either the link's own flag or the global level turns debugging on.
  return link->debug || serial_debug_level;
}

int serial_wait_interrupted()
{
  // The user interface is polled first, and a nonzero answer counts as an interruption even if no
  // quit was requested.
  if (serial_ui_poll_hook && serial_ui_poll_hook(0))
    return 1;
  return quit_requested;
}

void init_serial_layer()
{
  command_roots &roots = command_list_roots;
  // "serial" is registered under both "set" and "show", each with a subcommand list of its own.
  register_prefix_command("serial", hc_internals, set_serial_command,
                          "Set default serial/parallel port configuration.", &serial_set_list,
                          "set serial ", 0, &roots.set_list);
  register_prefix_command("serial", hc_internals, show_serial_command,
                          "Show default serial/parallel port configuration.", &serial_show_list,
                          "show serial ", 0, &roots.show_list);

  // serial_link_open reads this name when it makes a new link, so setting it does not by itself
  // start a log.
  command_list_element *logfile = register_set_command(
      "remotelogfile", hc_none, var_filename, &serial_logfile,
      "Set filename for remote session recording.\n"
      "This file is used to record the remote session for future playback\n"
      "by wyrserver.",
      &roots.set_list);
  add_show_from_set(logfile, &roots.show_list);

  // The default, "ascii", is in place before the command that shows and changes it is registered.
  serial_logbase = logbase_choices[2];
  command_list_element *logbase =
      register_set_enum_command("remotelogbase", hc_none, logbase_choices, &serial_logbase,
                                "Set numerical base for remote session logging",
                                &roots.set_list);
  add_show_from_set(logbase, &roots.show_list);

  command_list_element *debug = register_set_command(
      "serial", hc_internals, var_plain_uint, &serial_debug_level,
      "Set serial debugging.\n"
      "When non-zero, serial port debugging is enabled.",
      &roots.set_debug_list);
  add_show_from_set(debug, &roots.show_debug_list);
}
