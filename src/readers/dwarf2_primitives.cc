// The primitive reads of the DWARF 2 reader: integers in the object file's
// byte order, target addresses, section offsets, unit lengths, LEB128
// numbers and strings.  Every read is bounded by its cursor's end, so
// damaged lengths and offsets never carry a read outside the data.

#include "readers/dwarf2.h"

#include "core/errors.h"
#include "objfile-lib/kaz.h"

#include <cstring>

dwarf2_cursor cursor_over(const unsigned char *start, const unsigned char *end)
{
  return dwarf2_cursor{start, end, false};
}

namespace {

const kaz_target_vector *vector_of(kaz_file *file)
{
  return file->file_vector;
}

}  // namespace

std::int8_t get_s8(kaz_file *file, dwarf2_cursor &c)
{
  return static_cast<std::int8_t>(get_u8(file, c));
}

std::uint16_t get_u16(kaz_file *file, dwarf2_cursor &c)
{
  const unsigned char *at;
  return c.take(2, &at) ? vector_of(file)->load16(at) : 0;
}

std::int16_t get_s16(kaz_file *file, dwarf2_cursor &c)
{
  const unsigned char *at;
  return c.take(2, &at) ? vector_of(file)->load16_signed(at) : 0;
}

std::uint32_t get_u32(kaz_file *file, dwarf2_cursor &c)
{
  const unsigned char *at;
  return c.take(4, &at) ? vector_of(file)->load32(at) : 0;
}

std::int32_t get_s32(kaz_file *file, dwarf2_cursor &c)
{
  const unsigned char *at;
  return c.take(4, &at) ? vector_of(file)->load32_signed(at) : 0;
}

std::uint64_t get_u64(kaz_file *file, dwarf2_cursor &c)
{
  const unsigned char *at;
  return c.take(8, &at) ? vector_of(file)->load64(at) : 0;
}

// The header's address size was checked when it was read, so any size
// reaching here is 2, 4 or 8.
core_addr read_address(kaz_file *file, dwarf2_cursor &c, const unit_header &header)
{
  const kaz_target_vector *v = vector_of(file);
  const unsigned char *at;
  if (!c.take(header.addr_size, &at))
    return 0;
  bool sign = header.signed_addr_p > 0;
  switch (header.addr_size) {
  case 2:
    return sign ? static_cast<core_addr>(v->load16_signed(at)) : v->load16(at);
  case 4:
    return sign ? static_cast<core_addr>(v->load32_signed(at)) : v->load32(at);
  default:
    return sign ? static_cast<core_addr>(v->load64_signed(at))
                : static_cast<core_addr>(v->load64(at));
  }
}

std::uint32_t read_offset(kaz_file *file, dwarf2_cursor &c, const unit_header &header)
{
  if (header.offset_size == 8)
    return static_cast<std::uint32_t>(get_u64(file, c));
  return get_u32(file, c);
}

std::uint32_t read_unit_length(kaz_file *file, dwarf2_cursor &c, unit_header *header)
{
  std::uint32_t length = get_u32(file, c);
  if (length == 0xffffffffu) {
    length = static_cast<std::uint32_t>(get_u64(file, c));
    header->initial_length_size = 12;
    header->offset_size = 8;
  } else if (length == 0) {
    // The eight bytes at the same place hold the length.
    c.pos -= 4;
    length = static_cast<std::uint32_t>(get_u64(file, c));
    header->initial_length_size = 8;
    header->offset_size = 8;
  } else {
    header->initial_length_size = 4;
    header->offset_size = 4;
  }
  return length;
}

std::int32_t get_sleb128(dwarf2_cursor &c)
{
  std::uint32_t result = 0;
  unsigned shift = 0;
  unsigned char last = 0;
  for (;;) {
    const unsigned char *at;
    if (!c.take(1, &at))
      return 0;
    last = *at;
    if (shift < 32)
      result |= static_cast<std::uint32_t>(last & 0x7f) << shift;
    shift += 7;
    if ((last & 0x80) == 0)
      break;
  }
  if (shift < 32 && (last & 0x40) != 0)
    result |= ~std::uint32_t{0} << shift;
  return static_cast<std::int32_t>(result);
}

const char *read_strp_string(kaz_file *file, dwarf2_cursor &c, const unit_header &header)
{
  std::uint32_t offset = read_offset(file, c, header);
  if (c.overrun)
    return nullptr;
  const dwarf2_section_buffer &str = dwarf2_sections.str;
  if (str.contents == nullptr)
    dwarf2_module_error("DW_FORM_strp used without .debug_str section");
  // The text and its NUL must both lie inside the section.
  if (offset >= str.size || std::memchr(str.contents + offset, '\0', str.size - offset) == nullptr)
    dwarf2_module_error("DW_FORM_strp pointing outside of .debug_str section");
  const char *text = reinterpret_cast<const char *>(str.contents + offset);
  return *text != '\0' ? text : nullptr;
}
