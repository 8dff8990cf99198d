// The nearest line of an address from DWARF 2: the file's ".debug_info"
// sections joined in one buffer, units parsed from it one at a time until
// one covers the address, and that unit's functions and line rows, read on
// its first question.

#include "objfile-lib/dwarf2_lookup.h"

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_dwarf_lines.h"
#include "objfile-lib/kaz_section.h"

#include <cstring>

namespace {

// Ranges include their low end and exclude their high end: 0x100 to 0x120 holds 0x11F but not
// 0x120. A range left at 0 to 0 holds nothing.
bool unit_has_address(const dwarf2_unit *unit, kaz_vma address)
{
  if (unit->unit_error)
    return false;
  for (const dwarf2_address_range *r = &unit->first_range; r != nullptr; r = r->next)
    if (r->low <= address && address < r->high)
      return true;
  return false;
}

// The first question decodes the line rows and then the functions; a non-null line table marks
// that as done. A failure sets unit_error, which is never cleared here, so the work is not tried
// again. A unit without line information counts as failed even if it has functions.
bool unit_nearest_line(dwarf2_unit *unit, kaz_vma address, const char **file_name,
                       const char **function_name, unsigned *line, dwarf2_lookup_state *state)
{
  if (unit->unit_error)
    return false;
  if (unit->line_table == nullptr) {
    if (!unit->has_line_info) {
      unit->unit_error = true;
      return false;
    }
    unit->line_table = dwarf2_decode_lines(unit, state);
    if (unit->line_table == nullptr) {
      unit->unit_error = true;
      return false;
    }
    if (unit->first_child_entry < unit->unit_end && !dwarf2_scan_functions(unit)) {
      unit->unit_error = true;
      return false;
    }
  }
  const dwarf2_function *function = nullptr;
  // The function is looked up first because the line search takes it as an input.
  bool found_function =
      dwarf2_function_for_address(unit->function_list, address, &function, function_name);
  bool found_line = dwarf2_line_for_address(unit->line_table, address, function, file_name, line);
  // Either one is enough for an answer.
  return found_function || found_line;
}

bool is_info_section(const kaz_section *section)
{
  // The second test compares just the 17 characters of the prefix, so whatever follows it is
  // accepted.
  return std::strcmp(section->section_name, ".debug_info") == 0 ||
         std::strncmp(section->section_name, ".zub.linkonce.wi.", 17) == 0;
}

}  // namespace

// Passing null starts at the head of the section list; otherwise the search starts behind the
// given section. Repeated calls therefore visit the sections in list order.
kaz_section *dwarf2_next_info_section(kaz_file *file, kaz_section *after)
{
  for (kaz_section *s = after != nullptr ? after->next_section : file->section_list; s != nullptr;
       s = s->next_section)
    if (is_info_section(s))
      return s;
  return nullptr;
}

namespace {

// Joins every debug-information section into one pool buffer.
bool load_info_sections(kaz_file *file, dwarf2_lookup_state *state, kaz_symbol **symbols)
{
  kaz_section *first = dwarf2_next_info_section(file, nullptr);
  if (first == nullptr)
    return false;
  // Summed in 64 bits so that the limit check below sees the true total and not a wrapped one.
  std::uint64_t total = 0;
  for (kaz_section *s = first; s != nullptr; s = dwarf2_next_info_section(file, s)) {
    if (!kaz_section_contents_fit_file(file, s))
      return false;
    total += s->stored_size;
  }
  if (total > UINT32_MAX) {
    kaz_record_error(kaz_err_too_big);
    return false;
  }
  auto *buffer = static_cast<unsigned char *>(kaz_pool_alloc(file, total + 1));
  if (buffer == nullptr)
    return false;
  std::size_t read = 0;
  for (kaz_section *s = first; s != nullptr; s = dwarf2_next_info_section(file, s)) {
    if (s->stored_size == 0)
      continue;
    // A section that cannot be read adds nothing, and the next one is placed where it would have
    // been. The end of the data is therefore set from the bytes read, not from the total.
    if (kaz_read_section_contents(file, s, buffer + read, 0, s->stored_size))
      read += s->stored_size;
  }
  if (read != total)
    kaz_report_assertion("dwarf2", 1949);
  state->info_next = buffer;
  state->info_end = buffer + read;
  state->current_info_section = first;
  state->current_section_start = buffer;
  state->lookup_symbols = symbols;
  return true;
}

}  // namespace

bool kaz_dwarf2_nearest_line(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                             kaz_vma offset, const char **file_name, const char **function_name,
                             unsigned *line, unsigned address_size, void **slot)
{
  *file_name = nullptr;
  *function_name = nullptr;
  *line = 0;
  if (address_size == 0)
    address_size = 4;
  if (address_size != 4 && address_size != 8) {
    kaz_report_assertion("dwarf2", 1894);
    return false;
  }
  // Unit ranges hold absolute addresses, so the section's own address is added to the offset.
  kaz_vma address = section->section_vma + offset;
  auto *state = static_cast<dwarf2_lookup_state *>(*slot);
  // The slot keeps the state between calls. It is filled before the sections are loaded, so after
  // a failed load later calls find a state with a null info_next and return false without loading
  // again.
  if (state == nullptr) {
    state = static_cast<dwarf2_lookup_state *>(kaz_pool_zalloc(file, sizeof(dwarf2_lookup_state)));
    if (state == nullptr)
      return false;
    *slot = state;
    if (!load_info_sections(file, state, symbols))
      return false;
  }
  if (state->info_next == nullptr)
    return false;

  // Units parsed by earlier calls are asked first. The first one that covers the address decides,
  // even when its answer is false.
  for (dwarf2_unit *unit = state->unit_list; unit != nullptr; unit = unit->next_unit)
    if (unit_has_address(unit, address))
      return unit_nearest_line(unit, address, file_name, function_name, line, state);

  while (state->info_next < state->info_end) {
    dwarf2_reader r{file, state->info_next, state->info_end};
    std::uint64_t length = 0;
    unsigned offset_size = 4;
    if (address_size == 4) {
      length = r.u32();
      // 0xffffffff announces a 64-bit length. A first word of 0 is taken as the upper half of a
      // big-endian 64-bit length, so the words 0 and 0x40 mean 0x40 bytes. Both cases use 8-byte
      // offsets.
      if (length == 0xffffffff) {
        length = r.u64();
        offset_size = 8;
      } else if (length == 0) {
        length = r.u32();
        offset_size = 8;
      }
    } else {
      length = r.u64();
      offset_size = 8;
    }
    if (r.overrun) {
      // Too few bytes are left for a length; moving to the end keeps later calls from reading them
      // again.
      state->info_next = state->info_end;
      break;
    }
    state->info_next = r.pos;
    if (length == 0)
      continue;
    dwarf2_unit *unit = dwarf2_parse_unit(file, state, r, length, offset_size);
    std::uint64_t room = static_cast<std::uint64_t>(state->info_end - state->info_next);
    // Steps over the unit even if parsing failed, so one bad unit does not hide those behind it.
    // The step is limited to the room left.
    state->info_next += length < room ? length : room;
    // Keeps the current section in step with the joined buffer: with a first section of 0x100
    // bytes, reaching offset 0x100 makes the next section current.
    if (static_cast<std::uint64_t>(state->info_next - state->current_section_start) ==
        state->current_info_section->stored_size) {
      kaz_section *next = dwarf2_next_info_section(file, state->current_info_section);
      if (next != nullptr) {
        state->current_info_section = next;
        state->current_section_start = state->info_next;
      }
    }
    if (unit == nullptr)
      continue;
    // Kept even if it does not cover this address, since a later question may need it.
    unit->next_unit = state->unit_list;
    state->unit_list = unit;
    // With a known range the unit is asked only if it covers the address, and its answer is final.
    // Without one it is asked directly, and a false answer moves on to the next unit.
    if (unit->first_range.high != 0) {
      if (unit_has_address(unit, address))
        return unit_nearest_line(unit, address, file_name, function_name, line, state);
    } else if (unit_nearest_line(unit, address, file_name, function_name, line, state)) {
      return true;
    }
  }
  return false;
}
