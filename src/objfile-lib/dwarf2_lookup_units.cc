// The DWARF 2 line lookup's reading of units: bounded reads of section
// bytes, abbreviation tables, attribute values, the unit entry with its
// name, ranges and line offset, and the subprograms of a unit.  Every read
// stops at the end of its unit or section; what runs past it fails the unit.

#include "objfile-lib/dwarf2_lookup.h"

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"
#include "support/catalog.h"

#include <cstdarg>
#include <cstring>
#include <vector>

namespace {

// Only the tag and the attributes that the unit and subprogram readers act on are named; the
// values of other attributes are still read, because that is how the reader gets past them.
enum : std::uint32_t {
  tag_subprogram = 0x2e,
  at_name = 0x03,
  at_stmt_list = 0x10,
  at_low_pc = 0x11,
  at_high_pc = 0x12,
  at_comp_dir = 0x1b,
  at_linkage_name = 0x2007,
};

// The size of a value follows from its form alone. After a form that is not handled the start of
// the next attribute is unknown, so such a form fails the whole entry instead of being skipped.
enum : std::uint32_t {
  form_addr = 0x01,
  form_block2 = 0x03,
  form_block4 = 0x04,
  form_data2 = 0x05,
  form_data4 = 0x06,
  form_data8 = 0x07,
  form_string = 0x08,
  form_block = 0x09,
  form_block1 = 0x0a,
  form_data1 = 0x0b,
  form_flag = 0x0c,
  form_sdata = 0x0d,
  form_strp = 0x0e,
  form_udata = 0x0f,
  form_ref_addr = 0x10,
  form_ref1 = 0x11,
  form_ref2 = 0x12,
  form_ref4 = 0x13,
  form_ref8 = 0x14,
  form_ref_udata = 0x15,
  form_indirect = 0x16,
};

// Copies raw bytes, so T must be trivially copyable. Null comes back both for an empty list and
// for a failed allocation; a caller has to look at the list itself to tell them apart.
template <typename T> T *pool_array(kaz_file *file, const std::vector<T> &items)
{
  if (items.empty())
    return nullptr;
  auto *out = static_cast<T *>(kaz_pool_alloc(file, items.size() * sizeof(T)));
  if (out != nullptr)
    std::memcpy(out, items.data(), items.size() * sizeof(T));
  return out;
}

// Reads an offset of the unit's offset size and turns it into a pointer into ".debug_str", which
// is loaded on the first such attribute and shared by later ones through the lookup state. Null
// alone is no failure, since an empty string gives null too; only *ok set to false says that the
// read failed.
const char *indirect_string(dwarf2_unit *unit, dwarf2_reader &r, bool *ok)
{
  std::uint64_t offset = unit->offset_size == 4 ? r.u32() : r.u64();
  if (r.overrun) {
    *ok = false;
    return nullptr;
  }
  dwarf2_lookup_state *state = unit->lookup_state;
  if (state->string_buffer == nullptr) {
    bool missing = false;
    if (!dwarf2_read_whole_section(unit->owner_file, ".debug_str", &state->string_buffer,
                                   &state->string_size, &missing)) {
      if (missing)
        dwarf2_lookup_error("Dwarf Error: Can't find .debug_str section.");
      *ok = false;
      return nullptr;
    }
  }
  if (offset >= state->string_size) {
    dwarf2_lookup_error(
        "Dwarf Error: DW_FORM_strp offset (%lu) greater than or equal to .debug_str size (%lu).",
        static_cast<unsigned long>(offset), static_cast<unsigned long>(state->string_size));
    *ok = false;
    return nullptr;
  }
  // The buffer ends in a NUL of its own, so the text ends inside it.
  const char *text = reinterpret_cast<const char *>(state->string_buffer + offset);
  return *text == '\0' ? nullptr : text;
}

// The size is an argument, so it is read before the block is taken. If that read ran over, the
// overrun flag is already set and the take fails too. The data points into the section buffer and
// is not copied.
bool read_block(dwarf2_attribute *attr, dwarf2_reader &r, std::uint64_t size)
{
  attr->kind = dwarf2_value_kind::block;
  attr->value.block.size = static_cast<std::uint32_t>(size);
  attr->value.block.data = r.take(static_cast<std::size_t>(size));
  return !r.overrun;
}

// After an ULEB form of DW_FORM_indirect the value of that form; the loop
// takes indirect forms one after the other without recursing.
bool read_attribute_value(dwarf2_attribute *attr, std::uint32_t form, dwarf2_unit *unit,
                          dwarf2_reader &r)
{
  while (form == form_indirect) {
    form = r.uleb128();
    if (r.overrun)
      return false;
  }
  // Records the form that was finally used, never the indirect one.
  attr->form = form;
  attr->kind = dwarf2_value_kind::number;
  bool ok = true;
  switch (form) {
  case form_addr:
  case form_ref_addr:
    attr->value.number = r.address(unit->address_size);
    break;
  case form_block2:
    return read_block(attr, r, r.u16());
  case form_block4:
    return read_block(attr, r, r.u32());
  case form_block:
    return read_block(attr, r, r.uleb128());
  case form_block1:
    return read_block(attr, r, r.u8());
  case form_data2:
  case form_ref2:
    attr->value.number = r.u16();
    break;
  case form_data4:
  case form_ref4:
    attr->value.number = r.u32();
    break;
  case form_data8:
  case form_ref8:
    attr->value.number = r.u64();
    break;
  case form_string:
    attr->kind = dwarf2_value_kind::string;
    // Null here means either an empty string or one without its NUL; the overrun test at the end
    // separates the two.
    attr->value.string = r.string();
    break;
  case form_data1:
  case form_flag:
  case form_ref1:
    attr->value.number = r.u8();
    break;
  case form_sdata:
    attr->kind = dwarf2_value_kind::signed_number;
    attr->value.signed_number = r.sleb128();
    break;
  case form_udata:
  case form_ref_udata:
    attr->value.number = r.uleb128();
    break;
  case form_strp:
    attr->kind = dwarf2_value_kind::string;
    attr->value.string = indirect_string(unit, r, &ok);
    break;
  default:
    dwarf2_lookup_error("Dwarf Error: Invalid or unhandled FORM value: %u.", form);
    return false;
  }
  return ok && !r.overrun;
}

// A block, string or signed value gives 0, so an address or line offset in an unexpected form
// reads as if it were 0.
kaz_vma attribute_address(const dwarf2_attribute &attr)
{
  return attr.kind == dwarf2_value_kind::number ? static_cast<kaz_vma>(attr.value.number) : 0;
}

const char *attribute_string(const dwarf2_attribute &attr)
{
  return attr.kind == dwarf2_value_kind::string ? attr.value.string : nullptr;
}

// A compilation directory written as host.domain:/path names the path.
const char *comp_dir_path(const char *text)
{
  if (text == nullptr)
    return nullptr;
  // "host.dom:/usr/src" gives "/usr/src". "C:/src" stays whole because no dot stands before the
  // colon, and so does ":/src", whose colon comes first.
  const char *colon = std::strchr(text, ':');
  if (colon != nullptr && colon != text && colon[1] == '/' &&
      std::memchr(text, '.', static_cast<std::size_t>(colon - text)) != nullptr)
    return colon + 1;
  return text;
}

}  // namespace

// The one place where the fixed-size reads are checked against the end. The overrun flag is
// sticky: once set, each later take fails as well, so a caller may do several reads and test the
// flag once. With 3 bytes left, take(4) returns null and moves to the end.
const unsigned char *dwarf2_reader::take(std::size_t n)
{
  // Comparing with the bytes left, rather than forming pos + n, keeps a huge n from making a
  // pointer outside the buffer.
  if (overrun || n > static_cast<std::size_t>(end - pos)) {
    overrun = true;
    pos = end;
    return nullptr;
  }
  const unsigned char *at = pos;
  pos += n;
  return at;
}

// A 0 may be a real byte or a failed read; only the overrun flag tells. The wider reads below
// follow the same rule.
std::uint8_t dwarf2_reader::u8()
{
  const unsigned char *p = take(1);
  return p != nullptr ? *p : 0;
}

std::int8_t dwarf2_reader::s8()
{
  return static_cast<std::int8_t>(u8());
}

std::uint16_t dwarf2_reader::u16()
{
  const unsigned char *p = take(2);
  // The file's own vector does the load, so the value comes out in the byte order of that file.
  return p != nullptr ? file->file_vector->load16(p) : 0;
}

std::uint32_t dwarf2_reader::u32()
{
  const unsigned char *p = take(4);
  return p != nullptr ? file->file_vector->load32(p) : 0;
}

std::uint64_t dwarf2_reader::u64()
{
  const unsigned char *p = take(8);
  return p != nullptr ? file->file_vector->load64(p) : 0;
}

// Seven bits per byte, lowest group first, with the top bit set on every byte but the last: 0xAC
// 0x02 gives 0x2C + (2 << 7) = 300.
std::uint32_t dwarf2_reader::uleb128()
{
  std::uint32_t result = 0;
  unsigned shift = 0;
  for (;;) {
    std::uint8_t byte = u8();
    if (overrun)
      return 0;
    // Bits above the 32nd are dropped, and a shift by 32 or more would be undefined. The loop
    // still eats the rest of the bytes, so the reader ends up behind the number.
    if (shift < 32)
      result |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
    shift += 7;
    if ((byte & 0x80) == 0)
      return result;
  }
}

std::int32_t dwarf2_reader::sleb128()
{
  std::uint32_t result = 0;
  unsigned shift = 0;
  std::uint8_t byte = 0;
  do {
    byte = u8();
    if (overrun)
      return 0;
    if (shift < 32)
      result |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
    shift += 7;
  } while ((byte & 0x80) != 0);
  // Bit 0x40 of the last byte is the sign and is copied into the bits above. The single byte 0x7E
  // gives 0x7E | (~0 << 7) = -2. After five bytes the shift is 35 and all 32 bits are already
  // filled.
  if (shift < 32 && (byte & 0x40) != 0)
    result |= ~std::uint32_t{0} << shift;
  return static_cast<std::int32_t>(result);
}

// Returns a pointer into the buffer and moves past the NUL. An empty string gives null without an
// overrun; a missing NUL gives null with one.
const char *dwarf2_reader::string()
{
  if (overrun)
    return nullptr;
  const void *nul = std::memchr(pos, 0, static_cast<std::size_t>(end - pos));
  if (nul == nullptr) {
    // Asking for one byte more than is left sets the overrun flag and moves to the end, as with
    // other failed reads.
    take(static_cast<std::size_t>(end - pos) + 1);
    return nullptr;
  }
  const char *text = reinterpret_cast<const char *>(pos);
  pos = static_cast<const unsigned char *>(nul) + 1;
  return *text == '\0' ? nullptr : text;
}

// The size must be 2, 4 or 8, as any other aborts. Unit parsing refuses bad sizes before it reads
// the first attribute.
kaz_vma dwarf2_reader::address(unsigned size)
{
  switch (size) {
  case 2:
    return u16();
  case 4:
    return u32();
  case 8:
    return static_cast<kaz_vma>(u64());
  default:
    kaz_internal_abort("dwarf2", 490, "read_address");
  }
}

void dwarf2_lookup_error(const char *format, ...)
{
  char text[512];
  std::va_list args;
  va_start(args, format);
  // The format is translated first, so a translation must keep the same conversions in the same
  // order. Text longer than 511 characters is cut.
  std::vsnprintf(text, sizeof text, catalog_translate_in_domain("kaz", format), args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not taken as a conversion.
  kaz_error_hook("%s", text);
  kaz_record_error(kaz_err_bad_value);
}

// Loads a section into pool memory with one NUL added behind it. *missing is written only when the
// section does not exist, so the caller sets it to false first. The buffer and size are written
// only on success; a failed load therefore leaves a cached pointer null, and the next request
// tries again.
bool dwarf2_read_whole_section(kaz_file *file, const char *name, const unsigned char **buffer,
                               std::uint32_t *size, bool *missing)
{
  kaz_section *section = kaz_find_section(file, name);
  if (section == nullptr) {
    *missing = true;
    return false;
  }
  if (!kaz_section_contents_fit_file(file, section))
    return false;
  std::uint32_t stored = section->stored_size;
  // The extra byte holds the NUL and also keeps the request above zero for an empty section, whose
  // buffer is then non-null and counts as loaded. The size is widened before 1 is added.
  auto *bytes = static_cast<unsigned char *>(kaz_pool_alloc(file, std::size_t{stored} + 1));
  if (bytes == nullptr || !kaz_read_section_contents(file, section, bytes, 0, stored))
    return false;
  bytes[stored] = 0;
  *buffer = bytes;
  *size = stored;
  return true;
}

// Builds a hash table of the abbreviations that start at the offset. The section bytes are cached
// in the state, but each call builds a new table.
dwarf2_abbrev **dwarf2_read_abbrevs(kaz_file *file, std::uint32_t offset,
                                    dwarf2_lookup_state *state)
{
  if (state->abbrev_buffer == nullptr) {
    bool missing = false;
    if (!dwarf2_read_whole_section(file, ".debug_abbrev", &state->abbrev_buffer,
                                   &state->abbrev_size, &missing)) {
      if (missing)
        dwarf2_lookup_error("Dwarf Error: Can't find .debug_abbrev section.");
      return nullptr;
    }
  }
  if (offset >= state->abbrev_size) {
    dwarf2_lookup_error(
        "Dwarf Error: Abbrev offset (%lu) greater than or equal to .debug_abbrev size (%lu).",
        static_cast<unsigned long>(offset), static_cast<unsigned long>(state->abbrev_size));
    return nullptr;
  }
  // The memory must be zeroed: a null bucket is what ends a chain.
  auto **table = static_cast<dwarf2_abbrev **>(
      kaz_pool_zalloc(file, dwarf2_abbrev_buckets * sizeof(dwarf2_abbrev *)));
  if (table == nullptr)
    return nullptr;
  dwarf2_reader r{file, state->abbrev_buffer + offset, state->abbrev_buffer + state->abbrev_size};
  std::vector<dwarf2_attr_spec> specs;
  std::uint32_t number = r.uleb128();
  while (number != 0 && !r.overrun) {
    auto *abbrev = static_cast<dwarf2_abbrev *>(kaz_pool_zalloc(file, sizeof(dwarf2_abbrev)));
    if (abbrev == nullptr)
      return nullptr;
    abbrev->number = number;
    abbrev->tag = r.uleb128();
    abbrev->has_children = r.u8() != 0;
    specs.clear();
    // The list ends with a pair whose name is 0. The form of that pair is read before the test, so
    // both halves are consumed.
    for (;;) {
      std::uint32_t name = r.uleb128();
      std::uint32_t form = r.uleb128();
      if (r.overrun || name == 0)
        break;
      specs.push_back({name, form});
    }
    abbrev->attr_count = static_cast<std::uint32_t>(specs.size());
    abbrev->attr_specs = pool_array(file, specs);
    // A null array is right for an entry without attributes and a failed allocation for one with
    // some.
    if (!specs.empty() && abbrev->attr_specs == nullptr)
      return nullptr;
    unsigned bucket = number % dwarf2_abbrev_buckets;
    abbrev->next_in_bucket = table[bucket];
    table[bucket] = abbrev;
    // A table without its closing 0 ends where the next one starts: at
    // the end of the section, or at a number this table has already.
    if (r.pos >= r.end)
      break;
    number = r.uleb128();
    if (dwarf2_find_abbrev(number, table) != nullptr)
      break;
  }
  return table;
}

// Number 0 is never stored, so looking it up gives null. The table reader relies on this to leave
// its loop through the loop condition at the closing 0.
dwarf2_abbrev *dwarf2_find_abbrev(std::uint32_t number, dwarf2_abbrev **table)
{
  for (dwarf2_abbrev *a = table[number % dwarf2_abbrev_buckets]; a != nullptr;
       a = a->next_in_bucket)
    if (a->number == number)
      return a;
  return nullptr;
}

bool dwarf2_read_attribute(dwarf2_attribute *attr, const dwarf2_attr_spec &spec,
                           dwarf2_unit *unit, dwarf2_reader &r)
{
  attr->name = spec.name;
  return read_attribute_value(attr, spec.form, unit, r);
}

// Parses the header and first entry of the unit whose length has just been read. It works on a
// reader of its own and leaves the caller's where it was, so the caller must step over the unit
// itself, whether or not this succeeds.
dwarf2_unit *dwarf2_parse_unit(kaz_file *file, dwarf2_lookup_state *state, dwarf2_reader &r,
                               std::uint64_t length, unsigned offset_size)
{
  // A length past the joined sections is cut at their end.
  const unsigned char *unit_end =
      length > static_cast<std::uint64_t>(state->info_end - r.pos) ? state->info_end
                                                                   : r.pos + length;
  dwarf2_reader h{file, r.pos, unit_end};
  unsigned version = h.u16();
  if (offset_size != 4)
    kaz_report_assertion("dwarf2", 1609);
  std::uint64_t abbrev_offset = offset_size == 4 ? h.u32() : h.u64();
  unsigned address_size = h.u8();
  // One test covers all the header reads, since the overrun flag stays set.
  if (h.overrun) {
    kaz_record_error(kaz_err_bad_value);
    return nullptr;
  }
  if (version != 2) {
    dwarf2_lookup_error(
        "Dwarf Error: found dwarf version '%u', this reader only handles version 2 information.",
        version);
    return nullptr;
  }
  if (address_size > 4) {
    dwarf2_lookup_error("Dwarf Error: found address size '%u', this reader can not handle sizes "
                        "greater than '%u'.",
                        address_size, 4u);
    return nullptr;
  }
  // Together with the check above, only 2 and 4 get through.
  if (address_size != 2 && address_size != 4) {
    kaz_error_hook("Dwarf Error: found address size '%u', this reader can only handle address "
                   "sizes '2', '4' and '8'.",
                   address_size);
    kaz_record_error(kaz_err_bad_value);
    return nullptr;
  }
  // Tested before the offset is narrowed to 32 bits; otherwise 0x100000010 would silently become
  // 0x10.
  if (abbrev_offset > UINT32_MAX) {
    dwarf2_lookup_error(
        "Dwarf Error: Abbrev offset (%lu) greater than or equal to .debug_abbrev size (%lu).",
        static_cast<unsigned long>(abbrev_offset), static_cast<unsigned long>(state->abbrev_size));
    return nullptr;
  }
  dwarf2_abbrev **table =
      dwarf2_read_abbrevs(file, static_cast<std::uint32_t>(abbrev_offset), state);
  if (table == nullptr)
    return nullptr;
  std::uint32_t number = h.uleb128();
  if (h.overrun) {
    kaz_record_error(kaz_err_bad_value);
    return nullptr;
  }
  // Number 0 marks the end of a list of children, so it cannot open a unit.
  if (number == 0) {
    dwarf2_lookup_error("Dwarf Error: Bad abbrev number: %u.", number);
    return nullptr;
  }
  dwarf2_abbrev *abbrev = dwarf2_find_abbrev(number, table);
  if (abbrev == nullptr) {
    dwarf2_lookup_error("Dwarf Error: Could not find abbrev number %u.", number);
    return nullptr;
  }
  auto *unit = static_cast<dwarf2_unit *>(kaz_pool_zalloc(file, sizeof(dwarf2_unit)));
  if (unit == nullptr)
    return nullptr;
  unit->owner_file = file;
  unit->address_size = static_cast<std::uint8_t>(address_size);
  unit->offset_size = static_cast<std::uint8_t>(offset_size);
  unit->abbrev_table = table;
  unit->unit_end = unit_end;
  unit->lookup_state = state;
  // The values stand one after another with no names or sizes between them. Each must be read in
  // the order of the abbreviation, wanted or not, to find the next.
  for (std::uint32_t i = 0; i < abbrev->attr_count; i++) {
    dwarf2_attribute attr{};
    if (!dwarf2_read_attribute(&attr, abbrev->attr_specs[i], unit, h)) {
      if (h.overrun)
        kaz_record_error(kaz_err_bad_value);
      return nullptr;
    }
    switch (attr.name) {
    case at_name:
      unit->unit_name = attribute_string(attr);
      break;
    case at_stmt_list:
      unit->has_line_info = true;
      unit->line_offset = static_cast<std::uint32_t>(attribute_address(attr));
      break;
    case at_low_pc:
      // The unit starts out zeroed, so a high end left at 0 tells the caller that the entry gave
      // no range.
      unit->first_range.low = attribute_address(attr);
      break;
    case at_high_pc:
      unit->first_range.high = attribute_address(attr);
      break;
    case at_comp_dir:
      unit->comp_dir = comp_dir_path(attribute_string(attr));
      break;
    default:
      break;
    }
  }
  // Just behind the attributes of the unit entry, where the scan for subprograms starts.
  unit->first_child_entry = h.pos;
  return unit;
}

// Walks all entries below the unit entry in file order and collects the subprograms at any depth.
// On failure the list may hold a half-filled function; the caller then marks the unit as bad, and
// its list is not used again.
bool dwarf2_scan_functions(dwarf2_unit *unit)
{
  kaz_file *file = unit->owner_file;
  dwarf2_reader r{file, unit->first_child_entry, unit->unit_end};
  // Level 1 is the list of the unit's direct children. An entry with children adds one and a 0
  // takes one away, so the 0 that closes the outermost list brings the level to 0 and ends the
  // walk.
  int level = 1;
  while (level > 0 && r.pos < r.end) {
    std::uint32_t number = r.uleb128();
    if (r.overrun)
      break;
    if (number == 0) {
      level--;
      continue;
    }
    dwarf2_abbrev *abbrev = dwarf2_find_abbrev(number, unit->abbrev_table);
    if (abbrev == nullptr) {
      dwarf2_lookup_error("Dwarf Error: Could not find abbrev number %u.", number);
      return false;
    }
    dwarf2_function *function = nullptr;
    if (abbrev->tag == tag_subprogram) {
      function = static_cast<dwarf2_function *>(kaz_pool_zalloc(file, sizeof(dwarf2_function)));
      if (function == nullptr)
        return false;
      // Each function goes to the front, so the list runs from the last one read to the first.
      function->prev_function = unit->function_list;
      unit->function_list = function;
    }
    for (std::uint32_t i = 0; i < abbrev->attr_count; i++) {
      dwarf2_attribute attr{};
      if (!dwarf2_read_attribute(&attr, abbrev->attr_specs[i], unit, r)) {
        if (r.overrun)
          kaz_record_error(kaz_err_bad_value);
        return false;
      }
      // Attributes of other entries are read only to get past them.
      if (function == nullptr)
        continue;
      switch (attr.name) {
      case at_name:
        // The linkage name wins in either order: a plain name does not replace it, while it
        // replaces a plain name.
        if (function->name == nullptr)
          function->name = attribute_string(attr);
        break;
      case at_linkage_name:
        function->name = attribute_string(attr);
        break;
      case at_low_pc:
        function->low = attribute_address(attr);
        break;
      case at_high_pc:
        function->high = attribute_address(attr);
        break;
      default:
        break;
      }
    }
    if (abbrev->has_children)
      level++;
  }
  return true;
}
