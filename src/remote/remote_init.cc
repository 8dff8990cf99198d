// The remote protocol's initialiser: the register layout, the settings of
// the remote lists and the optional packets, in the order the protocol's
// commands are registered.

#include "remote/protocol_state.h"

#include "remote/remote.h"

void init_remote_protocol()
{
  register_remote_layout_key();
  register_remote_prefix_commands();
  register_memory_packet_commands();
  register_remote_address_size_command();
  register_optional_packet_setting(packet_X);
  for (optional_packet_id id : {packet_qSymbol, packet_e, packet_E, packet_P, packet_Z0,
                                packet_Z1, packet_Z2, packet_Z3, packet_Z4})
    register_optional_packet_setting(id);
  register_z_packet_setting();
}
