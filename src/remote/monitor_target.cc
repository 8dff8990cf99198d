// The target operations ROM-monitor targets share: the arguments of their
// target command, opening and closing the monitor's link, files
// information, mourning and starting the program; and the commands that
// go with them, "remotedevice" and "remote <command>".

#include "remote/monitor.h"

#include "remote/remote.h"
#include "remote/serial.h"

#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/exec_file.h"
#include "exec/regcache.h"
#include "exec/run_control.h"
#include "exec/run_control_breakpoints.h"
#include "exec/target.h"
#include "objfile-lib/kaz.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Owned heap memory: it is released with free before a new name is stored, so it must not point at
// a literal. The setting "remotedevice" works on the same variable.
char *serial_monitor_device = nullptr;
serial_link *serial_monitor_link = nullptr;
// Closing leaves this set; whether a connection is open is told by serial_monitor_link alone.
serial_monitor_target *current_serial_monitor = nullptr;

namespace {

const char *skip_blanks(const char *p)
{
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

// A decimal number at *P, when one is there.
bool take_number(const char **p, int *value)
{
  // Tested before strtol, which would also take signs and leading blanks. "-5" is therefore left
  // in place and ends as an unrecognized argument, as does the "abc" of "9600abc".
  if (!std::isdigit(static_cast<unsigned char>(**p)))
    return false;
  char *end = nullptr;
  long number = std::strtol(*p, &end, 10);
  *value = static_cast<int>(number);
  *p = skip_blanks(end);
  return true;
}

// The monitor's own command is preferred, if it has one.
void clear_all_breakpoints()
{
  if (current_serial_monitor != nullptr && current_serial_monitor->clear_all_breakpoints)
    current_serial_monitor->clear_all_breakpoints();
  else
    remove_breakpoints_from_inferior();
}

void check_in()
{
  if (current_serial_monitor != nullptr && current_serial_monitor->check_in)
    current_serial_monitor->check_in();
}

}  // namespace

void serial_monitor_usage(const char *target_name, const char *extra)
{
  // Printed first because report_error does not return.
  if (extra != nullptr && *extra != '\0')
    print_raw_to(err_stream, "Unrecognized arguments: `%s'.\n", extra);
  report_error("Usage: target %s [DEVICE [SPEED [DEBUG]]]\n"
               "where DEVICE is the name of a device or HOST:PORT",
               target_name);
}

void serial_monitor_scan_args(const char *target_name, const char *args)
{
  // Without arguments the device, speed and debug level of earlier commands or settings stay in
  // force.
  const char *p = skip_blanks(args != nullptr ? args : "");
  if (*p == '\0')
    return;
  const char *end = p;
  while (*end != '\0' && *end != ' ' && *end != '\t')
    end++;
  std::free(serial_monitor_device);
  serial_monitor_device = strndup(p, static_cast<std::size_t>(end - p));
  p = skip_blanks(end);
  int value = 0;
  // The debug level is looked for only after a speed: "/dev/ttyS0 9600 1" sets the speed to 9600
  // and the level to 1, while "/dev/ttyS0 1" sets the speed to 1. Values are stored as they are
  // read, before leftover text raises the usage error.
  if (take_number(&p, &value)) {
    baud_rate = value;
    if (take_number(&p, &value))
      remote_debug = value;
  }
  if (*p != '\0')
    serial_monitor_usage(target_name, p);
}

void serial_monitor_close()
{
  // The monitor's hook runs while the link is still open, so it can still send a farewell.
  if (current_serial_monitor != nullptr && current_serial_monitor->close)
    current_serial_monitor->close();
  if (serial_monitor_link != nullptr) {
    serial_link *link = serial_monitor_link;
    // Cleared before the link is closed, so the variable never refers to a closed link and a
    // second call finds nothing to close.
    serial_monitor_link = nullptr;
    serial_link_close(link);
  }
}

void serial_monitor_open(const char *args, int from_tty, serial_monitor_target *monitor)
{
  const char *name = monitor->record->short_name;
  prepare_to_open_target(from_tty);
  serial_monitor_scan_args(name, args);
  remove_target_vector(monitor->record);
  // The old link is closed while current_serial_monitor still names the monitor it served, so that
  // monitor's close hook runs and not the new one's.
  if (serial_monitor_link != nullptr)
    serial_monitor_close();
  current_serial_monitor = monitor;
  if (serial_monitor_device == nullptr || *serial_monitor_device == '\0')
    serial_monitor_usage(name, nullptr);

  serial_monitor_link = serial_link_open(serial_monitor_device);
  if (serial_monitor_link == nullptr)
    error_with_errno(serial_monitor_device);
  // A speed of -1 means none was chosen, and the line keeps its own. errno is saved because
  // closing the link may overwrite it before the error is reported.
  if (baud_rate != -1 && serial_link_set_baud_rate(serial_monitor_link, baud_rate) != 0) {
    int saved = errno;
    serial_monitor_close();
    errno = saved;
    error_with_errno(serial_monitor_device);
  }
  serial_link_raw_mode(serial_monitor_link);
  // Input left over from before would otherwise be taken for the monitor's answer to check_in.
  serial_link_flush_input(serial_monitor_link);
  if (from_tty) {
    print_paged("Remote debugging using `%s'", serial_monitor_device);
    if (baud_rate != -1)
      print_paged(" at baud rate of %d", baud_rate);
    print_paged("\n");
  }
  // The target goes on the stack before the monitor is spoken to. Breakpoints are cleared last,
  // once check_in has brought both sides in step.
  push_target_vector(monitor->record);
  check_in();
  clear_all_breakpoints();
}

void serial_monitor_files_info(target_vector *record)
{
  print_paged("\tAttached to %s", serial_monitor_device != nullptr ? serial_monitor_device : "");
  if (baud_rate != -1)
    print_paged(" at %d baud", baud_rate);
  print_paged("\n");
  // The line is left out when no program is known.
  if (const char *program = exec_file_name_or_error(0))
    print_paged("\tand running program %s\n", program);
  print_paged("\tusing the %s protocol.\n", record->short_name);
}

void serial_monitor_mourn()
{
  // The kill hook runs first, while the target is still in place.
  if (current_serial_monitor != nullptr && current_serial_monitor->kill)
    current_serial_monitor->kill();
  if (current_serial_monitor != nullptr)
    remove_target_vector(current_serial_monitor->record);
  clean_up_after_inferior_exit();
}

void serial_monitor_create_inferior(const char *executable, const char *args, char **)
{
  if (args != nullptr && *args != '\0')
    report_error("Can't pass arguments to remote process.");
  // exec_kaz_file is tested here because its entry address is used below. The executable's name is
  // only checked for being present.
  if (executable == nullptr || *executable == '\0' || exec_kaz_file == nullptr)
    report_error("No executable file specified");
  if (serial_monitor_link == nullptr)
    report_error("Remote device not open");
  // Old breakpoints go before the current ones are inserted, and check_in comes between so that
  // the monitor is ready for commands. Running from the entry address has to be the last step.
  clear_all_breakpoints();
  reset_wait_state();
  check_in();
  insert_breakpoints_into_inferior();
  continue_from_address(exec_kaz_file->entry_address, TARGET_SIGNAL_0, 0);
}

void monitor_command(const char *text, int)
{
  if (serial_monitor_link == nullptr)
    report_error("Remote device not open");
  if (text == nullptr || *text == '\0')
    return;
  serial_monitor_write_line(text);
  sr_write("\030", 1);
  // The command may have changed registers, so cached values can no longer be relied on.
  invalidate_all_registers();
  // The wait discards what the monitor prints before its prompt; it shows up only in the log under
  // "set debug remote".
  if (current_serial_monitor != nullptr)
    serial_monitor_expect(current_serial_monitor->prompt);
}

void init_serial_monitor_commands()
{
  command_roots &roots = command_list_roots;
  // No hooks are passed: a new device name takes effect at the next open and doesn't touch a link
  // already in use.
  register_set_show_pair("remotedevice", hc_none, var_filename, &serial_monitor_device,
                         "Set device for remote serial I/O.\n"
                         "This device is used as the serial port when debugging using remote\n"
                         "targets.",
                         "Show device for remote serial I/O.\n"
                         "This device is used as the serial port when debugging using remote\n"
                         "targets.",
                         nullptr, nullptr, &roots.set_list, &roots.show_list);
  register_top_command("remote <command>", hc_obscure, monitor_command,
                       "Send a command to the remote monitor.");
}
