// The remote register layout of each architecture: where each register
// sits in the block the "g" and "G" packets carry, its number on the wire,
// and the packet size the block needs.  Also the address size of memory
// packets, which follows the architecture.

#include "remote/protocol_state.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"

int remote_address_size = 32;

namespace {

const wyrarch_data_key *remote_layout_key = nullptr;

// Room for the whole block in hex and a header, and never below the
// protocol's traditional 399 bytes.
long packet_size_for_block(long block_size)
{
  return block_size > 183 ? 2 * block_size + 32 : 399;
}

void *build_layout(wyrarch *arch)
{
  return remote_layout_new(arch);
}

void free_layout(wyrarch *, void *layout)
{
  delete static_cast<remote_protocol_layout *>(layout);
}

void init_remote_address_size()
{
  remote_address_size = wyrarch_addr_bit(current_wyrarch);
}

}  // namespace

remote_protocol_layout *remote_layout_new(wyrarch *arch)
{
  auto *layout = new remote_protocol_layout{};
  layout->block_size = wyrarch_register_bytes(arch);
  int raw = wyrarch_num_regs(arch);
  int total = raw + wyrarch_num_pseudo_regs(arch);
  layout->registers.reserve(static_cast<std::size_t>(total));
  for (int regnum = 0; regnum < total; regnum++)
    layout->registers.push_back(
        protocol_register{wyrarch_register_byte(arch, regnum), regnum, regnum, regnum < raw});
  layout->packet_size = packet_size_for_block(layout->block_size);
  return layout;
}

remote_protocol_layout *current_remote_layout()
{
  auto *layout =
      static_cast<remote_protocol_layout *>(wyrarch_data(current_wyrarch, remote_layout_key));
  wyr_assert(layout != nullptr);
  return layout;
}

protocol_register *packet_reg_from_regnum(remote_protocol_layout *layout, long regnum)
{
  if (regnum < 0 || regnum >= static_cast<long>(layout->registers.size()))
    return nullptr;
  protocol_register *r = &layout->registers[static_cast<std::size_t>(regnum)];
  wyr_assert(r->regnum == regnum);
  return r;
}

protocol_register *packet_reg_from_pnum(remote_protocol_layout *layout, std::int64_t pnum)
{
  for (protocol_register &r : layout->registers)
    if (r.pnum == pnum)
      return &r;
  return nullptr;
}

core_addr remote_address_masked(core_addr address)
{
  if (remote_address_size > 0 && remote_address_size < 32)
    address &= (core_addr{1} << remote_address_size) - 1;
  return address;
}

void register_remote_layout_key()
{
  remote_layout_key = new_wyrarch_data_key(build_layout, free_layout);
  add_wyrarch_swap_variable(&remote_address_size, sizeof remote_address_size,
                            init_remote_address_size);
}

void register_remote_address_size_command()
{
  command_roots &roots = command_list_roots;
  command_list_element *c = register_set_command(
      "remoteaddresssize", hc_obscure, var_int_or_unlimited, &remote_address_size,
      "Set the maximum size of the address (in bits) in a memory packet.\n", &roots.set_list);
  add_show_from_set(c, &roots.show_list);
}
