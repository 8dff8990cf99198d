// The remote protocol's initialiser: the register layout, the remote
// targets, the symbol look-up hook of new object files, and the commands
// and settings of the protocol, in the order they are registered.

#include "remote/cisco.h"
#include "remote/protocol_state.h"
#include "remote/remote_target.h"

#include "remote/remote.h"

#include "exec/run_control.h"

void init_remote_protocol()
{
  target_interrupt_twice_hook = ask_give_up_waiting;
  register_remote_layout_key();
  register_remote_targets();
  register_cisco_target();
  register_remote_new_objfile_hook();
  register_remote_prefix_commands();
  register_compare_sections_command();
  register_packet_command();
  register_remote_break_setting();
  register_memory_packet_commands();
  register_hardware_limit_settings();
  register_remote_address_size_command();
  register_optional_packet_setting(packet_X);
  register_remote_process_command();
  for (optional_packet_id id : {packet_qSymbol, packet_e, packet_E, packet_P, packet_Z0,
                                packet_Z1, packet_Z2, packet_Z3, packet_Z4})
    register_optional_packet_setting(id);
  register_z_packet_setting();
}
