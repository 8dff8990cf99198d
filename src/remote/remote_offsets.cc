// What the stub tells about the program's placement and asks of its
// symbols: the section offsets of "qOffsets", by which the main symbol
// file is relocated, and the "qSymbol" service that answers the stub's
// symbol look-ups from the minimal symbols.

#include "remote/remote_target.h"

#include "remote/packet_framing.h"
#include "remote/protocol_state.h"
#include "remote/serial.h"

#include "core/errors.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "symtab/symfile.h"

#include <cstring>
#include <vector>

namespace {

void (*previous_new_objfile_hook)(objfile *) = nullptr;

// The number after KEY in REPLY at *POS, up to the next ';' or the end;
// false when REPLY does not go on with KEY there.
bool read_offset_field(const std::string &reply, std::size_t *pos, const char *key,
                       core_addr *value)
{
  std::size_t length = std::strlen(key);
  if (reply.compare(*pos, length, key) != 0)
    return false;
  *pos += length;
  std::uint32_t number = 0;
  while (*pos < reply.size() && reply[*pos] != ';')
    number = (number << 4) + static_cast<std::uint32_t>(hex_digit_value(reply[(*pos)++]));
  *value = number;
  return true;
}

}  // namespace

void remote_query_offsets()
{
  std::string reply;
  if (!remote_request("qOffsets", reply))
    report_error("Invalid remote reply: %s", reply.c_str());
  if (reply.empty())
    return;
  if (reply[0] == 'E') {
    report_warning("Remote failure reply: %s", reply.c_str());
    return;
  }
  std::size_t pos = 0;
  core_addr text = 0, data = 0, bss = 0;
  if (!read_offset_field(reply, &pos, "Text=", &text) ||
      !read_offset_field(reply, &pos, ";Data=", &data) ||
      !read_offset_field(reply, &pos, ";Bss=", &bss))
    report_error("Malformed response to offset query, %s", reply.c_str());

  objfile *file = main_symbol_objfile;
  if (file == nullptr)
    return;
  std::vector<core_addr> offsets(file->section_offsets,
                                 file->section_offsets + file->num_sections);
  if (file->sect_index_text < 0)
    report_internal_error(__FILE__, __LINE__, "sect_index_text not initialized");
  if (file->sect_index_data < 0)
    report_internal_error(__FILE__, __LINE__, "sect_index_data not initialized");
  offsets[static_cast<std::size_t>(file->sect_index_text)] = text;
  offsets[static_cast<std::size_t>(file->sect_index_data)] = data;
  // The bss moves with the data; the stub's Bss value is not used.
  if (file->sect_index_bss >= 0)
    offsets[static_cast<std::size_t>(file->sect_index_bss)] = data;
  apply_objfile_offsets(file, offsets.data());
}

void remote_symbol_lookup_loop()
{
  optional_packet *packet = &optional_packets[packet_qSymbol];
  if (packet->support == packet_support_disabled)
    return;
  std::string reply;
  if (!remote_request("qSymbol::", reply))
    return;
  packet_ok(reply.c_str(), packet);
  while (reply.compare(0, 8, "qSymbol:") == 0) {
    std::string hex_name = reply.substr(8);
    std::vector<unsigned char> name(hex_name.size() / 2 + 1, 0);
    hex_to_bytes(hex_name.c_str(), name.data(), static_cast<int>(hex_name.size() / 2));
    minimal_symbol *symbol =
        find_minimal_symbol(reinterpret_cast<const char *>(name.data()), nullptr, nullptr);
    std::string answer = symbol != nullptr
                             ? "qSymbol:" + hex_number_string(msymbol_address(symbol)) + ":" +
                                   hex_name
                             : "qSymbol::" + hex_name;
    if (!remote_request(answer, reply))
      return;
  }
}

void remote_new_objfile(objfile *file)
{
  if (remote_serial_link != nullptr) {
    remote_symbol_lookup_loop();
    return;
  }
  if (previous_new_objfile_hook != nullptr)
    previous_new_objfile_hook(file);
}

void register_remote_new_objfile_hook()
{
  previous_new_objfile_hook = new_objfile_hook;
  new_objfile_hook = remote_new_objfile;
}
