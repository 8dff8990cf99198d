// The user's limits on the size of memory packets: a size of 0 means the
// default, and unless the limit is fixed it is further cut to what the
// target's packet buffer and its register packets show it can take.

#include "remote/protocol_state.h"

#include "cli/cli.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"

#include <cstdlib>
#include <cstring>

// Both limits start with size 0 and not fixed, which means the default size, cut to what the
// target takes. The name is used in the messages about the limit.
memory_packet_limit memory_write_packet_limit = {"memory-write-packet-size", 0, 0};
memory_packet_limit memory_read_packet_limit = {"memory-read-packet-size", 0, 0};

namespace {

// The floor is applied after all other cuts, so it wins even over a smaller packet size of the
// target.
constexpr long smallest_memory_packet = 16;

#define WYR_MEMORY_PACKET_HELP                                            \
  "Specify the number of bytes in a packet or 0 (zero) for the\n"         \
  "default packet size.  The actual limit is further reduced\n"           \
  "dependent on the target.  Specify ``fixed'' to disable the\n"          \
  "further restriction and ``limit'' to enable that restriction\n"

void set_memory_write_packet_size(const char *args, int)
{
  set_memory_packet_limit(args, &memory_write_packet_limit);
}

void show_memory_write_packet_size(const char *, int)
{
  show_memory_packet_limit(&memory_write_packet_limit);
}

void set_memory_read_packet_size(const char *args, int)
{
  set_memory_packet_limit(args, &memory_read_packet_limit);
}

void show_memory_read_packet_size(const char *, int)
{
  show_memory_packet_limit(&memory_read_packet_limit);
}

}  // namespace

// Without "fixed" the result is the smallest of the layout's packet size, the user's size and the
// register packet size, where a value of 0 takes no part. With a packet size of 400, a user size
// of 0 and register packets of 200 it is 200; a user size of 5 gives 5, raised to 16.
long effective_memory_packet_limit(const memory_packet_limit *limit)
{
  long size;
  if (limit->fixed) {
    // A fixed limit ignores the layout altogether; without a size it stands for the largest packet
    // allowed.
    size = limit->size > 0 ? limit->size : largest_memory_packet;
  } else {
    const remote_protocol_layout *layout = current_remote_layout();
    size = layout->packet_size;
    if (limit->size > 0 && limit->size < size)
      size = limit->size;
    if (layout->actual_register_packet_size > 0 && layout->actual_register_packet_size < size)
      size = layout->actual_register_packet_size;
  }
  if (size > largest_memory_packet)
    size = largest_memory_packet;
  if (size < smallest_memory_packet)
    size = smallest_memory_packet;
  return size;
}

long memory_write_packet_size()
{
  return effective_memory_packet_limit(&memory_write_packet_limit);
}

long memory_read_packet_size()
{
  // Reads are cut to the layout's packet size even when the limit is fixed. With a packet size of
  // 400 and both limits fixed at 1000, writes use 1000 and reads 400. This cut comes after the
  // floor of 16.
  long size = effective_memory_packet_limit(&memory_read_packet_limit);
  long packet_size = current_remote_layout()->packet_size;
  return size < packet_size ? size : packet_size;
}

void set_memory_packet_limit(const char *args, memory_packet_limit *limit)
{
  if (!args || !*args)
    error_argument_required("integer, `fixed' or `limited'");
  // The new values are worked out in copies, so a syntax error or a refused question leaves the
  // limit as it was. A keyword keeps the stored size, and a number keeps the fixed or limited
  // state.
  int fixed = limit->fixed;
  long size = limit->size;
  if (std::strcmp(args, "hard") == 0 || std::strcmp(args, "fixed") == 0) {
    fixed = 1;
  } else if (std::strcmp(args, "soft") == 0 || std::strcmp(args, "limit") == 0) {
    fixed = 0;
  } else {
    char *end = nullptr;
    // Base 0 accepts C notation: "0x100" is 256 and "010" is 8. When no digit was read, END still
    // equals ARGS.
    size = static_cast<long>(std::strtoul(args, &end, 0));
    if (end == args)
      report_error("Invalid %s (bad syntax).", limit->name);
  }
  // The question is asked only on the change from limited to fixed. A new size given while the
  // limit is already fixed is stored without one.
  if (fixed && !limit->fixed &&
      !ask_yes_no("The target may not be able to correctly handle a %s\n"
                  "of %ld bytes. Change the packet size? ",
                  limit->name, size))
    report_error("Packet size not changed.");
  limit->fixed = fixed;
  limit->size = size;
}

void show_memory_packet_limit(const memory_packet_limit *limit)
{
  // The first number is the size as the user set it, the second the one that results from it: a
  // size of 0 with a packet size of 400 and no register packet size shows 0 and then 400.
  print_paged("The %s is %ld. ", limit->name, limit->size);
  print_paged(limit->fixed ? "Packets are fixed at %ld bytes.\n"
                           : "Packets are limited to %ld bytes.\n",
              effective_memory_packet_limit(limit));
}

void register_memory_packet_commands()
{
  command_roots &roots = command_list_roots;
  register_command("memory-write-packet-size", hc_none, set_memory_write_packet_size,
                   "Set the maximum number of bytes per memory-write packet.\n"
                   WYR_MEMORY_PACKET_HELP,
                   &remote_set_list);
  register_command("memory-read-packet-size", hc_none, set_memory_read_packet_size,
                   "Set the maximum number of bytes per memory-read packet.\n"
                   WYR_MEMORY_PACKET_HELP,
                   &remote_set_list);
  register_command("memory-write-packet-size", hc_none, show_memory_write_packet_size,
                   "Show the maximum number of bytes per memory-write packet.\n",
                   &remote_show_list);
  register_command("memory-read-packet-size", hc_none, show_memory_read_packet_size,
                   "Show the maximum number of bytes per memory-read packet.\n",
                   &remote_show_list);
  // The deprecated names share the handlers of "memory-write-packet-size", so either name changes
  // and shows the same limit. They hang directly under "set" and "show", not in the remote lists.
  register_command("remotewritesize", hc_none, set_memory_write_packet_size,
                   "Set the maximum number of bytes per memory write packet (deprecated).\n",
                   &roots.set_list);
  register_command("remotewritesize", hc_none, show_memory_write_packet_size,
                   "Show the maximum number of bytes per memory write packet (deprecated).\n",
                   &roots.show_list);
}
