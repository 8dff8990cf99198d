// The nearest line of an address from DWARF 1: the ".debug" entries parsed
// one unit at a time until one covers the address, and that unit's line
// rows (from ".line") and functions read on its first question.  Every
// entry, attribute and row is bounded by its entry or section.

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_dwarf_lines.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"

#include <cstring>

namespace {

// Each attribute code carries its form in the low four bits, so matching a whole code also fixes
// how its value is stored: 0x38 has form 8, a string, and 0x111 has form 1, an address.
enum : std::uint16_t {
  tag_entry_point = 0x03,
  tag_global_subroutine = 0x06,
  tag_compile_unit = 0x11,
  tag_subroutine = 0x14,
  tag_inlined_subroutine = 0x1d,
  at_sibling = 0x12,
  at_name = 0x38,
  at_stmt_list = 0x106,
  at_low_pc = 0x111,
  at_high_pc = 0x121,
};

enum : unsigned {
  form_addr = 1,
  form_ref = 2,
  form_block2 = 3,
  form_block4 = 4,
  form_data2 = 5,
  form_data4 = 6,
  form_data8 = 7,
  form_string = 8,
};

// A row is a four-byte line, two bytes that are skipped and a four-byte address offset from the
// table's base.
constexpr std::uint32_t line_row_size = 10;

struct dwarf1_line_row {
  kaz_vma address;
  std::uint32_t line;
};

// The name points into the ".debug" buffer and is null when the entry gave none.
struct dwarf1_function {
  dwarf1_function *prev_function;
  const char *name;
  kaz_vma low_pc;
  kaz_vma high_pc;
};

// Units come zeroed from the pool. A null first_child means there are no functions to scan, and
// the last three fields are filled only when details are read.
struct dwarf1_unit {
  dwarf1_unit *prev_unit;
  const char *unit_name;
  kaz_vma low_pc;
  kaz_vma high_pc;
  bool has_line_info;
  std::uint32_t line_offset;
  const unsigned char *first_child;
  bool details_read;
  std::uint32_t line_count;
  dwarf1_line_row *line_rows;
  dwarf1_function *function_list;
};

// Kept in the caller's slot between calls. The buffers stay null until their section has been read
// in full, and next_entry_pos marks where the parsing of units resumes.
struct dwarf1_lookup_state {
  kaz_file *owner_file;
  dwarf1_unit *unit_chain;
  const unsigned char *debug_buffer;
  const unsigned char *debug_end;
  const unsigned char *line_section_buffer;
  const unsigned char *line_section_end;
  const unsigned char *next_entry_pos;
};

// An attribute that the entry lacks leaves its field zero. A sibling_offset of 0 therefore means
// no sibling, while has_line_info is needed because 0 is a usable line_offset.
struct dwarf1_entry_info {
  std::uint32_t entry_length;
  std::uint32_t sibling_offset;
  kaz_vma low_pc;
  kaz_vma high_pc;
  std::uint32_t line_offset;
  const char *entry_name;
  bool has_line_info;
  std::uint16_t entry_tag;
};

std::uint16_t load16(kaz_file *file, const unsigned char *p)
{
  return file->file_vector->load16(p);
}

std::uint32_t load32(kaz_file *file, const unsigned char *p)
{
  return file->file_vector->load32(p);
}

// Parses the entry at POS, which must end by END; an entry may end right
// at END, as the null entry closing the last unit does.
bool dwarf1_parse_entry(dwarf1_lookup_state *state, dwarf1_entry_info *info,
                        const unsigned char *pos, const unsigned char *end)
{
  kaz_file *file = state->owner_file;
  *info = dwarf1_entry_info{};
  if (end - pos < 4)
    return false;
  info->entry_length = load32(file, pos);
  // A zero length would keep the walk on the same entry for ever, so it is refused along with one
  // that passes END.
  if (info->entry_length == 0 || info->entry_length > static_cast<std::size_t>(end - pos))
    return false;
  // Four or five bytes leave no room for a tag. Such a null entry succeeds with tag 0, so that
  // callers can step over it by its length.
  if (info->entry_length < 6)
    return true;
  const unsigned char *entry_end = pos + info->entry_length;
  info->entry_tag = load16(file, pos + 4);
  const unsigned char *p = pos + 6;
  // A single byte left at the end cannot hold an attribute code and is ignored.
  while (entry_end - p >= 2) {
    std::uint16_t attribute = load16(file, p);
    p += 2;
    std::size_t room = static_cast<std::size_t>(entry_end - p);
    std::size_t size = 0;
    switch (attribute & 0xf) {
    case form_addr:
    case form_ref:
    case form_data4:
      size = 4;
      break;
    case form_block2:
      // When the count itself does not fit, the size is set just large enough to fail the room
      // check below, and nothing is read.
      size = room < 2 ? 2 : 2 + std::size_t{load16(file, p)};
      break;
    case form_block4:
      size = room < 4 ? 4 : 4 + std::size_t{load32(file, p)};
      break;
    case form_data2:
      size = 2;
      break;
    case form_data8:
      size = 8;
      break;
    case form_string: {
      // The search stops at the entry's end, so a string without its NUL there fails the entry
      // instead of running into the next one.
      const void *nul = std::memchr(p, 0, room);
      if (nul == nullptr)
        return false;
      size = static_cast<std::size_t>(static_cast<const unsigned char *>(nul) - p) + 1;
      if (attribute == at_name)
        info->entry_name = reinterpret_cast<const char *>(p);
      break;
    }
    default:
      break;
    }
    // This must come before the values are loaded: the four attributes read below all have
    // four-byte forms, so passing here means their bytes are present.
    if (size > room)
      return false;
    switch (attribute) {
    case at_low_pc:
      info->low_pc = load32(file, p);
      break;
    case at_high_pc:
      info->high_pc = load32(file, p);
      break;
    case at_sibling:
      info->sibling_offset = load32(file, p);
      break;
    case at_stmt_list:
      info->line_offset = load32(file, p);
      info->has_line_info = true;
      break;
    default:
      break;
    }
    p += size;
  }
  return true;
}

// The entry after the one at POS: its sibling when that lies after it and
// inside the section, else the next entry in the section.
const unsigned char *next_entry(const dwarf1_lookup_state *state, const dwarf1_entry_info &info,
                                const unsigned char *pos, bool *has_sibling)
{
  // The entry has been parsed successfully, so its length is at least 4 and this position always
  // moves forward.
  const unsigned char *after = pos + info.entry_length;
  *has_sibling = false;
  if (info.sibling_offset == 0)
    return after;
  std::size_t size = static_cast<std::size_t>(state->debug_end - state->debug_buffer);
  // The offset is capped before it is added, so that no pointer beyond the section is ever formed.
  const unsigned char *sibling = state->debug_buffer + (info.sibling_offset <= size ? info.sibling_offset : size);
  // A sibling at or before POS would make the walk loop. One exactly at the section's end is
  // accepted and finishes the walk.
  if (info.sibling_offset > size || sibling <= pos)
    return after;
  *has_sibling = true;
  return sibling;
}

// BUFFER and END are set only on success, which lets callers take a null buffer to mean that the
// section has not been read.
bool read_whole(kaz_file *file, kaz_section *section, const unsigned char **buffer,
                const unsigned char **end, int line, const char *function)
{
  if ((section->section_state_bits & SECTION_STATE_RELOC_DONE) != 0)
    kaz_internal_abort("dwarf1", line, function);
  if (!kaz_section_contents_fit_file(file, section))
    return false;
  std::uint32_t size = section->stored_size;
  // The sum is made in size_t, so the extra byte for the NUL does not wrap a 32-bit size.
  auto *bytes = static_cast<unsigned char *>(kaz_pool_alloc(file, std::size_t{size} + 1));
  if (bytes == nullptr || !kaz_read_section_contents(file, section, bytes, 0, size))
    return false;
  bytes[size] = 0;
  *buffer = bytes;
  *end = bytes + size;
  return true;
}

// False means that the section or memory could not be had. A table that lies outside the section
// or holds no rows still returns true, so the unit's functions can answer alone.
bool parse_line_table(dwarf1_lookup_state *state, dwarf1_unit *unit)
{
  kaz_file *file = state->owner_file;
  // The section is read for the first unit that needs it and then shared by the others.
  if (state->line_section_buffer == nullptr) {
    kaz_section *section = kaz_find_section(file, ".line");
    if (section == nullptr)
      return false;
    if (!read_whole(file, section, &state->line_section_buffer, &state->line_section_end, 288,
                    "parse_line_table"))
      return false;
  }
  std::size_t size = static_cast<std::size_t>(state->line_section_end - state->line_section_buffer);
  if (unit->line_offset >= size)
    return true;
  const unsigned char *table = state->line_section_buffer + unit->line_offset;
  std::size_t room = static_cast<std::size_t>(state->line_section_end - table);
  if (room < 8)
    return true;
  // Taken as signed, so a length with its top bit set turns negative and yields no rows.
  auto length = static_cast<std::int32_t>(load32(file, table));
  kaz_vma base = load32(file, table + 4);
  // The count is that of the table's own length, but never more than the
  // section holds; a length below 8 holds no rows.
  std::int64_t count = (static_cast<std::int64_t>(length) - 8) / line_row_size;
  // For a length of 38 the table claims (38 - 8) / 10 = 3 rows; with only 30 bytes of room, (30 -
  // 8) / 10 = 2 are read.
  std::int64_t fits = static_cast<std::int64_t>((room - 8) / line_row_size);
  if (count > fits)
    count = fits;
  if (count <= 0)
    return true;
  auto *rows = static_cast<dwarf1_line_row *>(
      kaz_pool_alloc(file, static_cast<std::size_t>(count) * sizeof(dwarf1_line_row)));
  if (rows == nullptr)
    return false;
  const unsigned char *p = table + 8;
  for (std::int64_t i = 0; i < count; i++, p += line_row_size) {
    rows[i].line = load32(file, p);
    rows[i].address = base + load32(file, p + 6);
  }
  unit->line_rows = rows;
  unit->line_count = static_cast<std::uint32_t>(count);
  return true;
}

// Walks the unit's direct children from sibling to sibling. An entry without a usable sibling,
// such as the closing null entry, ends the walk, and functions nested inside a child are passed
// over.
bool dwarf1_scan_functions(dwarf1_lookup_state *state, dwarf1_unit *unit)
{
  const unsigned char *pos = unit->first_child;
  while (pos != nullptr && pos < state->debug_end) {
    dwarf1_entry_info info;
    if (!dwarf1_parse_entry(state, &info, pos, state->debug_end))
      return false;
    if (info.entry_tag == tag_global_subroutine || info.entry_tag == tag_subroutine ||
        info.entry_tag == tag_inlined_subroutine || info.entry_tag == tag_entry_point) {
      auto *function = static_cast<dwarf1_function *>(
          kaz_pool_zalloc(state->owner_file, sizeof(dwarf1_function)));
      if (function == nullptr)
        return false;
      function->name = info.entry_name;
      function->low_pc = info.low_pc;
      function->high_pc = info.high_pc;
      // Pushed in front, so a lookup meets the functions in reverse order of their entries.
      function->prev_function = unit->function_list;
      unit->function_list = function;
    }
    bool has_sibling = false;
    pos = next_entry(state, info, pos, &has_sibling);
    if (!has_sibling)
      break;
  }
  return true;
}

// Fills in whatever it finds and returns true for either half: the line may be known without the
// function, or the function without the line.
bool dwarf1_unit_nearest_line(dwarf1_lookup_state *state, dwarf1_unit *unit, kaz_vma address,
                              const char **file_name, const char **function_name,
                              unsigned *line)
{
  if (!(unit->low_pc <= address && address < unit->high_pc) || !unit->has_line_info)
    return false;
  if (!unit->details_read) {
    if (!parse_line_table(state, unit) || !dwarf1_scan_functions(state, unit))
      return false;
    // Set only after both reads succeed; a failure leaves the unit to be read at the next
    // question.
    unit->details_read = true;
  }
  bool found_line = false;
  for (std::uint32_t i = 0; i + 1 < unit->line_count; i++)
    if (unit->line_rows[i].address <= address && address < unit->line_rows[i + 1].address) {
      *file_name = unit->unit_name;
      *line = unit->line_rows[i].line;
      found_line = true;
      break;
    }
  bool found_function = false;
  for (const dwarf1_function *f = unit->function_list; f != nullptr; f = f->prev_function)
    if (f->low_pc <= address && address < f->high_pc) {
      *function_name = f->name;
      found_function = true;
      break;
    }
  return found_line || found_function;
}

// The unit is linked into the chain before the caller fills it; being zeroed, it covers no address
// until then.
dwarf1_unit *dwarf1_new_unit(dwarf1_lookup_state *state)
{
  auto *unit = static_cast<dwarf1_unit *>(kaz_pool_zalloc(state->owner_file, sizeof(dwarf1_unit)));
  if (unit != nullptr) {
    unit->prev_unit = state->unit_chain;
    state->unit_chain = unit;
  }
  return unit;
}

}  // namespace

// SLOT must hold null on the first call and be passed back unchanged afterwards. The texts
// returned live in the file's pool and are not the caller's to free.
bool _kaz_dwarf1_find_nearest_line(kaz_file *file, kaz_section *section, kaz_symbol **,
                                   kaz_vma offset, const char **file_name,
                                   const char **function_name, unsigned *line, void **slot)
{
  *file_name = nullptr;
  *function_name = nullptr;
  *line = 0;
  kaz_vma address = section->section_vma + offset;
  auto *state = static_cast<dwarf1_lookup_state *>(*slot);
  if (state == nullptr) {
    state = static_cast<dwarf1_lookup_state *>(kaz_pool_zalloc(file, sizeof(dwarf1_lookup_state)));
    if (state == nullptr)
      return false;
    *slot = state;
    // The state is already in the slot at this point, so if ".debug" is missing or unreadable,
    // later calls find a null buffer and return false without trying again.
    state->owner_file = file;
    kaz_section *debug = kaz_find_section(file, ".debug");
    if (debug == nullptr)
      return false;
    if (!read_whole(file, debug, &state->debug_buffer, &state->debug_end, 505,
                    "_kaz_dwarf1_find_nearest_line"))
      return false;
    state->next_entry_pos = state->debug_buffer;
  }
  if (state->debug_buffer == nullptr)
    return false;

  // Units parsed by earlier calls are asked first. The first one that covers the address decides
  // the result, even when it has no line or function to give.
  for (dwarf1_unit *unit = state->unit_chain; unit != nullptr; unit = unit->prev_unit)
    if (unit->low_pc <= address && address < unit->high_pc)
      return dwarf1_unit_nearest_line(state, unit, address, file_name, function_name, line);

  while (state->next_entry_pos < state->debug_end) {
    const unsigned char *pos = state->next_entry_pos;
    dwarf1_entry_info info;
    if (!dwarf1_parse_entry(state, &info, pos, state->debug_end))
      return false;
    bool has_sibling = false;
    // Moved on before the unit is examined, so returning from inside the loop does not parse the
    // same unit twice. Entries that are not units are skipped the same way.
    state->next_entry_pos = next_entry(state, info, pos, &has_sibling);
    if (info.entry_tag != tag_compile_unit)
      continue;
    dwarf1_unit *unit = dwarf1_new_unit(state);
    if (unit == nullptr)
      return false;
    unit->unit_name = info.entry_name;
    unit->low_pc = info.low_pc;
    unit->high_pc = info.high_pc;
    unit->has_line_info = info.has_line_info;
    unit->line_offset = info.line_offset;
    // Children start right after the unit's own entry. If the sibling is that very position, the
    // unit has none and first_child stays null.
    const unsigned char *after = pos + info.entry_length;
    if (has_sibling && after < state->debug_end && after != state->next_entry_pos)
      unit->first_child = after;
    // The high end is exclusive, so a unit without address attributes has the range 0 to 0 and
    // matches nothing.
    if (unit->low_pc <= address && address < unit->high_pc)
      return dwarf1_unit_nearest_line(state, unit, address, file_name, function_name, line);
  }
  return false;
}
