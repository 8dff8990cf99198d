// Overlay state and address mapping.  A section is an overlay while
// overlay debugging is on and it is stored away from where it runs; its
// mapped state lives in the objfile section, asserted by the user or read
// from the program's overlay table, whose rows are cached here.

#include "symtab/overlays.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "values/target_integers.h"
#include "values/value_environment.h"

#include <array>
#include <cstdint>
#include <vector>

// Answers whether an overlay section is mapped and converts addresses between its run and load
// ranges. A section's ovly_mapped is 1 when mapped, 0 when not and -1 when unknown. In automatic
// mode objfile_section_is_mapped calls overlay_update_hook for an unknown state; the default,
// simple_overlay_update, first re-reads one cached table row and falls back to the whole table.
// With overlay debugging off is_overlay_section refuses every section, so conversions return their
// address unchanged.
int overlay_mode = overlay_off;
int overlay_cache_invalid = 0;
void (*overlay_update_hook)(objfile_section *section) = simple_overlay_update;

namespace {

// A row of the program's table: run address, size, load address, mapped.
using overlay_row = std::array<std::uint32_t, 4>;
enum { row_vma, row_size, row_lma, row_mapped };

// The base is the address the rows were read from. If `_ovly_table' is later found elsewhere, the
// rows no longer count; an empty vector means nothing is cached.
struct overlay_table_cache {
  std::vector<overlay_row> rows;
  core_addr base = 0;
};
overlay_table_cache table_cache;

// The table may be garbage: a count that no real table has is refused
// before anything is allocated.
constexpr std::uint64_t overlay_table_byte_limit = 1u << 20;

core_addr section_size(const kaz_section *section)
{
  return section->stored_size;
}

// Visits nothing while overlay debugging is off, because is_overlay_section then fails for every
// section.
template <typename F> void for_each_overlay_section(F f)
{
  for (objfile *file : all_objfiles())
    for (objfile_section *s = file->sections; s != file->sections_end; ++s)
      if (is_overlay_section(s->the_kaz_section))
        f(s);
}

int target_long_size()
{
  return wyrarch_long_bit(current_wyrarch) / 8;
}

// Reads COUNT rows of four target longs at ADDRESS.
std::vector<overlay_row> read_overlay_rows(core_addr address, int count)
{
  // Three rows of 4-byte longs take 3 * 4 * 4 = 48 bytes. Word 1 of row 2 then starts at byte (2 *
  // 4 + 1) * 4 = 36.
  const int word = target_long_size();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * 4 * word);
  if (!bytes.empty())
    program_access.read_memory(address, bytes.data(), static_cast<int>(bytes.size()));
  std::vector<overlay_row> rows(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < rows.size(); i++)
    for (int w = 0; w < 4; w++)
      rows[i][w] = static_cast<std::uint32_t>(
          target_bytes_to_unsigned(&bytes[(i * 4 + w) * word], word));
  return rows;
}

// Both addresses must agree, since overlays that share a run address differ only in where they are
// stored.
bool row_matches(const overlay_row &row, const kaz_section *section)
{
  return row[row_vma] == section->section_vma && row[row_lma] == section->section_lma;
}

minimal_symbol *table_symbol()
{
  return find_minimal_symbol("_ovly_table", nullptr, nullptr);
}

// Step 1 of the update: the one row of a cached table that still
// describes SECTION, re-read from the program.
bool refresh_cached_row(objfile_section *section)
{
  minimal_symbol *table = table_symbol();
  if (table == nullptr || table_cache.rows.empty() || table_cache.base != msymbol_address(table))
    return false;
  const kaz_section *ks = section->the_kaz_section;
  for (std::size_t i = 0; i < table_cache.rows.size(); i++) {
    if (!row_matches(table_cache.rows[i], ks))
      continue;
    // With 4-byte longs a row is 16 bytes, so row 2 lies 32 bytes past the base.
    const core_addr at = table_cache.base + static_cast<core_addr>(i * 4 * target_long_size());
    const overlay_row row = read_overlay_rows(at, 1)[0];
    table_cache.rows[i] = row;
    // The program has put another section in this row since it was cached. False sends the caller
    // on to read the whole table.
    if (!row_matches(row, ks))
      return false;
    // Any nonzero word becomes 1, the value the mapped test looks for.
    section->ovly_mapped = row[row_mapped] != 0;
    return true;
  }
  return false;
}

void read_whole_overlay_table()
{
  // Emptied first, so that an error further down leaves no stale rows behind.
  forget_overlay_table();
  minimal_symbol *count_symbol = find_minimal_symbol("_novlys", nullptr, nullptr);
  if (count_symbol == nullptr)
    report_error("Error reading inferior's overlay table: couldn't find `_novlys' variable\n"
                 "in inferior.  Use `overlay manual' mode.");
  minimal_symbol *table = table_symbol();
  if (table == nullptr)
    report_error("Error reading inferior's overlay table: couldn't find `_ovly_table' array\n"
                 "in inferior.  Use `overlay manual' mode.");
  unsigned char count_bytes[4];
  program_access.read_memory(msymbol_address(count_symbol), count_bytes, 4);
  const std::int64_t count = target_bytes_to_signed(count_bytes, 4);
  // The sign is tested before the cast, which would turn a negative count into a huge one. With
  // 4-byte longs 65536 rows just fit the limit and 65537 are refused.
  if (count < 0 || static_cast<std::uint64_t>(count) * 4 * target_long_size() >
                       overlay_table_byte_limit)
    report_error("Error reading inferior's overlay table: `_novlys' holds %lld, which is not "
                 "the size of a table.",
                 static_cast<long long>(count));
  table_cache.rows = read_overlay_rows(msymbol_address(table), static_cast<int>(count));
  table_cache.base = msymbol_address(table);
}

}  // namespace

// A load address of 0 counts as none, and one equal to the run address means the section never
// moves. A null section is accepted and is no overlay.
int is_overlay_section(const kaz_section *section)
{
  return overlay_mode != overlay_off && section != nullptr && section->section_lma != 0 &&
         section->section_lma != section->section_vma;
}

void invalidate_overlay_states()
{
  for_each_overlay_section([](objfile_section *s) { s->ovly_mapped = -1; });
}

int objfile_section_is_mapped(objfile_section *section)
{
  if (section == nullptr || !is_overlay_section(section->the_kaz_section))
    return 0;
  switch (overlay_mode) {
  case overlay_auto:
    if (overlay_update_hook != nullptr) {
      // The flag is cleared after one pass, so a reload costs a single round of forgetting; each
      // section is then looked up when it is first asked about.
      if (overlay_cache_invalid) {
        invalidate_overlay_states();
        overlay_cache_invalid = 0;
      }
      // A known state is reused without reading the target until something sets it back to -1.
      if (section->ovly_mapped == -1)
        overlay_update_hook(section);
    }
    [[fallthrough]];
  case overlay_manual:
    // A state still unknown after the update counts as unmapped.
    return section->ovly_mapped == 1;
  default:
    return 0;
  }
}

// The state is kept in the objfile section, so the one that wraps SECTION is searched for; if no
// objfile has it, the answer is 0.
int is_overlay_section_mapped(const kaz_section *section)
{
  if (overlay_mode == overlay_off || !is_overlay_section(section))
    return 0;
  for (objfile *file : all_objfiles())
    for (objfile_section *s = file->sections; s != file->sections_end; ++s)
      if (s->the_kaz_section == section)
        return objfile_section_is_mapped(s);
  return 0;
}

// The lower bound is tested first, so the subtraction cannot wrap, and no end address is formed
// that could overflow. For a load address of 0x8000 and size 0x200, 0x81ff is inside and 0x8200 is
// not.
int pc_in_load_range(core_addr pc, const kaz_section *section)
{
  return is_overlay_section(section) && section->section_lma <= pc &&
         pc - section->section_lma < section_size(section);
}

int pc_in_run_range(core_addr pc, const kaz_section *section)
{
  return is_overlay_section(section) && section->section_vma <= pc &&
         pc - section->section_vma < section_size(section);
}

// Compares run ranges only, and neither section may be null. Ranges that merely touch do not
// overlap: 0x1000 with size 0x100 ends where one at 0x1100 begins.
int sections_overlap(const kaz_section *a, const kaz_section *b)
{
  return a->section_vma < b->section_vma + section_size(b) &&
         b->section_vma < a->section_vma + section_size(a);
}

// With run address 0x1000 and load address 0x8000, 0x1010 becomes 0x8010. An address outside the
// run range comes back as it is, and to_mapped_address does the reverse.
core_addr to_load_address(core_addr pc, const kaz_section *section)
{
  if (pc_in_run_range(pc, section))
    return pc + section->section_lma - section->section_vma;
  return pc;
}

core_addr to_mapped_address(core_addr pc, const kaz_section *section)
{
  if (pc_in_load_range(pc, section))
    return pc + section->section_vma - section->section_lma;
  return pc;
}

// While its overlay is unmapped, a symbol's contents are found only in the load range, so its run
// address is converted.
core_addr overlay_adjusted_symbol_address(core_addr address, const kaz_section *section)
{
  if (overlay_mode != overlay_off && is_overlay_section(section) &&
      !is_overlay_section_mapped(section))
    return to_load_address(address, section);
  return address;
}

kaz_section *overlay_section_at_pc(core_addr pc)
{
  if (overlay_mode == overlay_off)
    return nullptr;
  kaz_section *remembered = nullptr;
  for (objfile *file : all_objfiles())
    for (objfile_section *s = file->sections; s != file->sections_end; ++s) {
      kaz_section *section = s->the_kaz_section;
      if (!is_overlay_section(section))
        continue;
      if (pc_in_run_range(pc, section)) {
        if (objfile_section_is_mapped(s))
          return section;
        // Keeps looking, because a mapped section further on takes precedence over this one.
        remembered = section;
      } else if (pc_in_load_range(pc, section)) {
        remembered = section;
      }
    }
  return remembered;
}

// The range is tested before the state, so in automatic mode the target is asked only about
// sections that could hold PC.
kaz_section *mapped_section_at_pc(core_addr pc)
{
  if (overlay_mode == overlay_off)
    return nullptr;
  for (objfile *file : all_objfiles())
    for (objfile_section *s = file->sections; s != file->sections_end; ++s)
      if (pc_in_run_range(pc, s->the_kaz_section) && objfile_section_is_mapped(s))
        return s->the_kaz_section;
  return nullptr;
}

void forget_overlay_table()
{
  table_cache.rows.clear();
  table_cache.base = 0;
}

void simple_overlay_update(objfile_section *section)
{
  if (section != nullptr && refresh_cached_row(section))
    return;
  read_whole_overlay_table();
  // Reading the whole table settles all overlay sections at once, not just the one asked about.
  // The first matching row wins, and a section without a row keeps the state it had.
  for_each_overlay_section([](objfile_section *s) {
    for (const overlay_row &row : table_cache.rows)
      if (row_matches(row, s->the_kaz_section)) {
        s->ovly_mapped = row[row_mapped] != 0;
        break;
      }
  });
}
