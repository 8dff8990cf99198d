// An objfile's sections: the table of its allocated sections, the offsets
// by which each file section has been relocated, the standard section
// indexes, relocating a whole objfile, and finding the section of a pc.

#include "symtab/objfiles.h"

#include "core/complaints.h"
#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "symtab/block_symbols.h"
#include "symtab/minsyms.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// An index from a file that names no slot of its offset table.
void complain_outside_offsets(const objfile *file, int index)
{
  report_complaint(&symfile_complaints, "section index %d outside the offsets of %s", index,
                   file->name);
}

// Called once per section by build_objfile_sections. Empty sections are left out because the range
// is half-open and could hold no pc: a section at 0x1000 of size 0x200 ends at 0x1200, which is
// already outside. The entry joins the object growing on psymbol_obstack, so nothing else may be
// allocated there until it is finished.
void note_allocated_section(kaz_file *, kaz_section *section, void *data)
{
  objfile *file = static_cast<objfile *>(data);
  if ((section->section_flags & SECTION_ALLOC) == 0 || section->stored_size == 0)
    return;
  objfile_section entry{};
  entry.addr = section->section_vma;
  entry.endaddr = section->section_vma + section->stored_size;
  entry.the_kaz_section = section;
  entry.objfile = file;
  obstack_append(&file->psymbol_obstack, &entry, sizeof entry);
}

// The relocations one apply_objfile_offsets pass adds, by section index.
struct offset_deltas {
  objfile *file;
  std::vector<core_addr> delta;

  // An index of -1 means it was never set and is an internal error. Any other index outside the
  // table only draws a complaint, and what it names stays unmoved.
  core_addr at(int index) const
  {
    if (index == -1)
      report_internal_error(__FILE__, __LINE__, "Section index is uninitialized");
    if (index < 0 || static_cast<std::size_t>(index) >= delta.size()) {
      complain_outside_offsets(file, index);
      return 0;
    }
    return delta[static_cast<std::size_t>(index)];
  }
  core_addr text() const
  {
    if (file->sect_index_text == -1)
      report_internal_error(__FILE__, __LINE__, "sect_index_text not initialized");
    return at(file->sect_index_text);
  }
};

// Only these classes have their value relocated as an address; for the others the value is left
// alone. The section must be settled before it is read, and a negative one is skipped because
// at(-1) would be an internal error.
void relocate_block_symbol(symbol *sym, const offset_deltas &d)
{
  ensure_symbol_section(sym, d.file);
  if ((sym->aclass == loc_static || sym->aclass == loc_label || sym->aclass == loc_indirect) &&
      sym->section >= 0)
    sym->value.address += d.at(sym->section);
}

void relocate_symtabs(const offset_deltas &d)
{
  for (symtab *s = d.file->symtabs; s != nullptr; s = s->next) {
    core_addr delta = d.at(s->block_line_section);
    if (s->linetable != nullptr)
      for (int i = 0; i < s->linetable->nitems; ++i)
        s->linetable->item[i].pc += delta;
    // Only the primary symtab moves the blocks, so a blockvector shared by several symtabs is not
    // shifted twice. Line tables were moved above for primary and secondary symtabs alike.
    if (!s->primary || s->blockvector == nullptr)
      continue;
    for (int b = 0; b < s->blockvector->nblocks; ++b) {
      block *blk = s->blockvector->blocks[b];
      blk->start += delta;
      blk->end += delta;
      // The visitor returns false so that no symbol ends the walk early.
      find_block_symbol(blk, [&](symbol *sym) {
        relocate_block_symbol(sym, d);
        return false;
      });
    }
  }
}

// Equal partial symbols share one interned record, which may sit in both
// lists or several times in one: each record moves once.
void relocate_psymbols(const offset_deltas &d)
{
  std::unordered_set<const psymbol *> moved;
  for (psymbol_list *list : {&d.file->global_psymbols, &d.file->static_psymbols})
    for (psymbol **p = list->list; p != nullptr && p < list->next; ++p) {
      if (!moved.insert(*p).second)
        continue;
      ensure_psymbol_section(*p, d.file);
      if ((*p)->section >= 0)
        (*p)->value.address += d.at((*p)->section);
    }
}

}  // namespace

int build_objfile_sections(objfile *file)
{
  kaz_map_over_sections(file->obkaz, note_allocated_section, file);
  // The size has to be read before the object is finished, since finishing starts a new, empty
  // one. With no allocated sections, sections equals sections_end and loops over the table do
  // nothing.
  std::size_t bytes = obstack_object_size(&file->psymbol_obstack);
  file->sections = static_cast<objfile_section *>(obstack_finish_object(&file->psymbol_obstack));
  file->sections_end = file->sections + bytes / sizeof(objfile_section);
  return 0;
}

// Section numbers may run past the section count: with 40 sections and a highest number of 49, at
// least 50 slots are needed for the number to index the table directly.
int section_offset_slots(const objfile *file)
{
  int slots = default_section_offset_slots;
  if (file->obkaz == nullptr)
    return slots;
  slots = std::max(slots, static_cast<int>(file->obkaz->section_total));
  for (kaz_section *s = file->obkaz->section_list; s != nullptr; s = s->next_section)
    slots = std::max(slots, static_cast<int>(s->section_number) + 1);
  return slots;
}

// The table lives on the objfile's psymbol_obstack and is not freed by itself. Zeroed slots mean
// sections that have not been moved.
core_addr *new_section_offset_table(objfile *file, int count)
{
  std::size_t bytes = sizeof(core_addr) * static_cast<std::size_t>(count);
  core_addr *table = static_cast<core_addr *>(obstack_take(&file->psymbol_obstack, bytes));
  std::memset(table, 0, bytes);
  return table;
}

core_addr section_offset_at(const objfile *file, int index)
{
  if (index < 0 || index >= file->num_sections || file->section_offsets == nullptr) {
    complain_outside_offsets(file, index);
    return 0;
  }
  return file->section_offsets[index];
}

// Unlike section_offset_at, treats a missing index as an internal error instead of complaining and
// going on with 0.
core_addr text_section_offset(const objfile *file)
{
  if (file->sect_index_text < 0)
    report_internal_error(__FILE__, __LINE__, "sect_index_text not initialized");
  return section_offset_at(file, file->sect_index_text);
}

void default_section_offsets(objfile *file, section_address_list *addrs)
{
  file->num_sections = section_offset_slots(file);
  file->section_offsets = new_section_offset_table(file, file->num_sections);
  if (addrs != nullptr)
    for (const section_address_row &row : addrs->other) {
      // The first row without a name ends the list.
      if (row.name == nullptr)
        break;
      if (row.addr == 0)
        continue;
      if (row.sectindex < 0 || row.sectindex >= file->num_sections) {
        complain_outside_offsets(file, row.sectindex);
        continue;
      }
      // The row's address is stored unchanged, so it must already be an offset and not a load
      // address.
      file->section_offsets[row.sectindex] = row.addr;
    }
  // Comes last because it reads num_sections and tests whether all the offsets are zero.
  init_standard_section_indexes(file);
}

void init_standard_section_indexes(objfile *file)
{
  struct standard_index {
    const char *name;
    int objfile::*index;
  };
  static constexpr standard_index standard[] = {
      {".text", &objfile::sect_index_text},
      {".data", &objfile::sect_index_data},
      {".bss", &objfile::sect_index_bss},
      {".rodata", &objfile::sect_index_rodata},
  };
  for (const standard_index &s : standard) {
    // A name not found leaves the index as it was, normally -1 for the fallback below to see.
    int index = section_index_of_name(file, s.name);
    if (index != -1)
      file->*s.index = index;
  }
  // Once some offset is nonzero, slot 0 could give a missing section the wrong offset, so its
  // index stays unset and later use can report it.
  for (int i = 0; i < file->num_sections; ++i)
    if (file->section_offsets[i] != 0)
      return;
  // With every offset zero any slot serves.
  for (const standard_index &s : standard)
    if (file->*s.index == -1)
      file->*s.index = 0;
}

int section_index_of_name(objfile *file, const char *name)
{
  if (file->obkaz == nullptr)
    return -1;
  kaz_section *section = kaz_find_section(file->obkaz, name);
  return section != nullptr ? static_cast<int>(section->section_number) : -1;
}

// The zeroed memory makes every row's name null, which reads as an empty list and lets
// free_section_address_list run over all rows, used or not.
section_address_list *new_section_address_list()
{
  return static_cast<section_address_list *>(std::calloc(1, sizeof(section_address_list)));
}

void free_section_address_list(section_address_list *list)
{
  if (list == nullptr)
    return;
  for (section_address_row &row : list->other)
    std::free(row.name);
  std::free(list);
}

// Moves everything by the difference between NEW_OFFSETS and the present offsets, so the call can
// be repeated: going from 0x1000 to 0x3000 adds 0x2000, and a second call with the same table adds
// nothing. NEW_OFFSETS must hold num_sections entries.
void apply_objfile_offsets(objfile *file, const core_addr *new_offsets)
{
  symbol_tables_generation++;
  offset_deltas d{file, std::vector<core_addr>(static_cast<std::size_t>(file->num_sections))};
  bool changed = false;
  for (int i = 0; i < file->num_sections; ++i) {
    d.delta[i] = new_offsets[i] - file->section_offsets[i];
    changed = changed || d.delta[i] != 0;
  }
  if (!changed)
    return;

  relocate_symtabs(d);
  for (psymtab *p = file->psymtabs; p != nullptr; p = p->next) {
    p->textlow += d.text();
    p->texthigh += d.text();
  }
  relocate_psymbols(d);
  for (int i = 0; i < file->minimal_symbol_count; ++i)
    if (file->msymbols[i].section >= 0)
      file->msymbols[i].value.address += d.at(file->msymbols[i].section);
  // Sections may move by different amounts, which can change the address order that pc lookups
  // bisect. Sorting also moves records and overwrites hash_next, so the hash chains are rebuilt
  // with it.
  resort_minimal_symbols(file);

  // The old offsets are overwritten only now that the deltas have been taken from them.
  std::copy(new_offsets, new_offsets + file->num_sections, file->section_offsets);

  objfile_entry_info &info = file->entry_info;
  if (info.entry_point != invalid_entry_point) {
    // The entry point is still an old address, so it must be looked up before the section table
    // moves below. If no section holds it, index stays -2 and the text delta applies.
    int index = -2;
    for (objfile_section *s = file->sections; s != file->sections_end; ++s)
      if (s->addr <= info.entry_point && info.entry_point < s->endaddr) {
        index = static_cast<int>(s->the_kaz_section->section_number);
        break;
      }
    info.entry_point += index == -2 ? d.text() : d.at(index);
  }
  for (objfile_section *s = file->sections; s != file->sections_end; ++s) {
    core_addr delta = d.at(static_cast<int>(s->the_kaz_section->section_number));
    s->addr += delta;
    s->endaddr += delta;
  }
  // A range whose low end is unknown_range_low was never set and must keep that marker; for the
  // others both ends move with the text section.
  for (auto [low, high] : {std::pair{&info.entry_file_low, &info.entry_file_high},
                           std::pair{&info.entry_func_low, &info.entry_func_high},
                           std::pair{&info.main_func_low, &info.main_func_high}})
    if (*low != unknown_range_low) {
      *low += d.text();
      *high += d.text();
    }
  // Breakpoints are re-set by execution control once it exists.
}

// A null SECTION accepts any section. Where ranges overlap, the first match in objfile and table
// order wins.
objfile_section *objfile_section_for_pc_in_section(core_addr pc, kaz_section *section)
{
  for (objfile *file : all_objfiles())
    for (objfile_section *s = file->sections; s != file->sections_end; ++s)
      if (s->addr <= pc && pc < s->endaddr && (section == nullptr || s->the_kaz_section == section))
        return s;
  return nullptr;
}

objfile_section *objfile_section_for_pc(core_addr pc)
{
  return objfile_section_for_pc_in_section(pc, mapped_section_at_pc(pc));
}

// The name must be exactly ".plt"; a pc in no known section gives 0.
int pc_in_plt_section(core_addr pc)
{
  objfile_section *s = objfile_section_for_pc(pc);
  return s != nullptr && s->the_kaz_section->section_name != nullptr &&
         std::strcmp(s->the_kaz_section->section_name, ".plt") == 0;
}
