// Section garbage collection of the ELF linker: from the sections kept by
// the caller, follow relocations (the back end says which section each one
// reaches) and exclude every section nothing reached.  Virtual-table slots
// that no code uses have their relocations cleared first so the functions
// they name can go as well; a derived table shares its parent's usage.

#include "objfile-lib/elf_link_final.h"
#include "objfile-lib/kaz_bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using slot_word = std::uint32_t;

// A table with no parent that cannot be merged.
elf_link_entry *const no_parent = reinterpret_cast<elf_link_entry *>(~std::uintptr_t{0});

// The parent field has three states: null for a symbol never recorded as a virtual table,
// no_parent for a table at the top, and otherwise a real parent. Only the last may be followed as
// a pointer.
bool has_parent(const elf_link_entry *entry)
{
  return entry->vtable_parent != nullptr && entry->vtable_parent != no_parent;
}

// Points at slot 0. The word before it, index -1, belongs to the same allocation and is the done
// word of propagate_vtable.
slot_word *used_slots(const elf_link_entry *entry)
{
  return static_cast<slot_word *>(entry->vtable_entries_used);
}

bool is_defined(const elf_link_entry *entry)
{
  return entry->link.link_kind == link_defined || entry->link.link_kind == link_defined_weak;
}

// Bytes per table slot, with 4 standing in when the back end gives none; at that width, byte
// offset 8 is slot 2.
unsigned slot_width(const kaz_file *file)
{
  unsigned width = elf_backend(file)->size_record->file_alignment;
  return width == 0 ? 4 : width;
}

bool keep_memory(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::keep_memory) != 0;
}

bool has_relocs(const kaz_section *section)
{
  return (section->section_flags & SECTION_RELOC) != 0 && section->reloc_total != 0;
}

bool marked(const kaz_section *section)
{
  return (section->section_state_bits & SECTION_STATE_GC_MARK) != 0;
}

// The entry a traversal visits for LINK: a warning entry stands for its
// target, which is not in the table itself; an indirect entry is skipped,
// its target being visited under its own name.
elf_link_entry *visited(kaz_link_entry *link)
{
  if (link->link_kind == link_indirect)
    return nullptr;
  if (link->link_kind == link_warning)
    link = link->u.indirect.link_target;
  // The cast relies on the generic link part being the first member of elf_link_entry.
  return reinterpret_cast<elf_link_entry *>(link);
}

// Carries a failure out of kaz_link_traverse: the callback clears ok and returns false to stop,
// and the caller looks at ok afterwards.
struct vtable_pass {
  bool ok;
};

bool propagate_vtable(kaz_link_entry *link, void *)
{
  elf_link_entry *entry = visited(link);
  if (entry == nullptr || !has_parent(entry))
    return true;
  // A chain of parents is walked from the top so that each child meets a
  // finished parent; the done word stops a second visit.
  std::vector<elf_link_entry *> chain;
  // Collects the entry and its ancestors up to a table without a parent. For C derived from B
  // derived from A the chain is C, B; walked backwards, B takes A's slots before C takes B's.
  for (elf_link_entry *at = entry; at != nullptr && has_parent(at); at = at->vtable_parent) {
    // A table already done has merged its own ancestors, so the chain can end below it.
    if (used_slots(at) != nullptr && used_slots(at)[-1] != 0)
      break;
    // Parents that form a ring would otherwise keep this loop going without end.
    if (std::find(chain.begin(), chain.end(), at) != chain.end())
      break;
    chain.push_back(at);
  }
  for (auto child = chain.rbegin(); child != chain.rend(); ++child) {
    elf_link_entry *at = *child;
    elf_link_entry *parent = at->vtable_parent;
    // A table with no usage of its own takes the parent's array itself, not a copy, along with its
    // size. If the parent has none either, the pointer stays null and every slot counts as unused
    // later.
    if (used_slots(at) == nullptr) {
      at->vtable_entries_used = parent->vtable_entries_used;
      at->vtable_entries_size = parent->vtable_entries_size;
      continue;
    }
    slot_word *own = used_slots(at);
    own[-1] = 1;
    slot_word *inherited = used_slots(parent);
    // Nothing to merge when the parent has no usage or when both already share one array.
    if (inherited == nullptr || inherited == own)
      continue;
    kaz_section *section = at->link.link_kind == link_defined || at->link.link_kind == link_defined_weak
                               ? at->link.u.def.def_section
                               : nullptr;
    // The slot width comes from the file that defines the table; a table without a defining
    // section falls back to 4.
    unsigned width = section != nullptr && section->owner_file != nullptr
                         ? slot_width(section->owner_file)
                         : 4;
    std::size_t parent_slots = parent->vtable_entries_size / width;
    // The array has one slot more than the size divided by the width, as
    // elf_gc_record_vtable_entry allocates it: size 8 at width 4 gives 3. The loop stops there, so
    // a longer parent cannot write past the child's array.
    std::size_t own_slots = at->vtable_entries_size / width + 1;
    for (std::size_t n = 0; n < parent_slots && n < own_slots; n++)
      if (inherited[n] != 0)
        own[n] = 1;
  }
  return true;
}

bool clear_idle_slot_relocs(kaz_link_entry *link, void *data)
{
  auto *pass = static_cast<vtable_pass *>(data);
  elf_link_entry *entry = visited(link);
  // Tests for null, not has_parent: a table marked no_parent has idle slots to clear too.
  if (entry == nullptr || entry->vtable_parent == nullptr)
    return true;
  if (!is_defined(entry)) {
    kaz_report_assertion("elf_gc", __LINE__);
    return true;
  }
  kaz_section *section = entry->link.u.def.def_section;
  kaz_file *file = section->owner_file;
  if (file == nullptr || !elf_is_elf_file(file) || !has_relocs(section))
    return true;
  // The keep argument is true whatever the link's flags, because the relocations are edited in
  // place and the marking pass asks the same reader for them afterwards.
  elf_section_relocs read{section, elf_link_read_relocs(file, section, nullptr, nullptr, true)};
  if (read.relocs == nullptr) {
    pass->ok = false;
    return false;
  }
  unsigned width = slot_width(file);
  kaz_vma start = entry->link.u.def.def_value;
  const slot_word *used = used_slots(entry);
  for (std::size_t i = 0; i < read.count(); i++) {
    elf_reloc_fields &r = read.relocs[i];
    // Skips relocations outside the table. The first comparison must come first, since the offsets
    // are unsigned and the subtraction would wrap for one below the start.
    if (r.r_offset < start || r.r_offset - start >= entry->size)
      continue;
    kaz_vma at = r.r_offset - start;
    // With the table at 0x20 and width 4, a relocation at 0x28 belongs to slot 2 and stays if that
    // slot is used. Slots beyond the recorded usage, or in a table without any, count as unused.
    if (used != nullptr && at < entry->vtable_entries_size && used[at / width] != 0)
      continue;
    // Zeroed fields give symbol index 0, which elf_gc_mark_section passes over, so the slot no
    // longer keeps its function.
    r = elf_reloc_fields{};
  }
  return true;
}

bool renumber_dynamic(kaz_link_entry *link, void *data)
{
  auto *counter = static_cast<unsigned long *>(data);
  elf_link_entry *entry = visited(link);
  if (entry == nullptr || entry->dynamic_index == -1)
    return true;
  // A symbol defined in a section nothing reached uses up no number, which leaves the numbers
  // given out without gaps. Symbols without a definition have no section to judge and are
  // numbered.
  if (is_defined(entry) && !marked(entry->link.u.def.def_section))
    return true;
  // Incremented before use, so the first symbol gets 1.
  entry->dynamic_index = static_cast<std::int32_t>(++*counter);
  return true;
}

bool assign_got_offset(kaz_link_entry *link, void *data)
{
  auto *next = static_cast<std::int32_t *>(data);
  elf_link_entry *entry = visited(link);
  if (entry == nullptr)
    return true;
  // The field changes meaning here: a reference count before, an offset or -1 after. A second pass
  // would take offsets for counts.
  if (entry->got > 0) {
    entry->got = *next;
    *next += 4;
  } else {
    entry->got = -1;
  }
  return true;
}

} // namespace

bool elf_gc_mark_section(kaz_link_context *context, kaz_section *first, elf_gc_mark_hook hook)
{
  // The sections still to walk; a worklist keeps long chains of calls off
  // the stack.
  std::vector<kaz_section *> pending{first};
  // A section is marked when it is queued, not when it is walked, so relocation cycles end and no
  // section is queued twice.
  first->section_state_bits |= SECTION_STATE_GC_MARK;
  while (!pending.empty()) {
    kaz_section *section = pending.back();
    pending.pop_back();
    auto reach = [&](kaz_section *target) {
      if (target == nullptr || marked(target))
        return;
      target->section_state_bits |= SECTION_STATE_GC_MARK;
      // A target outside an ELF file, or without ELF section data, is marked but not queued,
      // because the walk needs that data for its group and relocations.
      if (target->owner_file != nullptr && elf_is_elf_file(target->owner_file)
          && elf_section_of(target) != nullptr)
        pending.push_back(target);
    };
    // A group is kept whole.
    reach(elf_section_of(section)->next_in_group);
    if (!has_relocs(section) || hook == nullptr)
      continue;
    kaz_file *file = section->owner_file;
    elf_local_symbols locals;
    if (!elf_read_local_symbols(file, keep_memory(context), &locals))
      return false;
    elf_section_relocs read{section,
                        elf_link_read_relocs(file, section, nullptr, nullptr, keep_memory(context))};
    if (read.relocs == nullptr)
      return false;
    // Each symbol takes 16 bytes, so a symbol table of 160 bytes has 10 symbols and the highest
    // valid index is 9.
    unsigned long total = elf_data(file)->symtab_header.sh_size / 16;
    for (std::size_t i = 0; i < read.count(); i++) {
      const elf_reloc_fields &r = read.relocs[i];
      // The symbol index sits above the low 8 bits: 0x501 names symbol 5.
      unsigned long index = r.r_info >> 8;
      if (index == 0)
        continue;
      // An index past the table fails the whole collection, and has to be caught before the global
      // lookup below uses it.
      if (index >= total) {
        kaz_error_hook(kaz_translate("%s: bad symbol index: %d"), kaz_display_name(file),
                       static_cast<int>(index));
        kaz_record_error(kaz_err_bad_value);
        return false;
      }
      // The position alone does not decide: a symbol among the first ones whose binding is not
      // local is looked up as a global. The hook receives either the link entry or the local
      // symbol, with null for the other.
      if (index < locals.count && elf_st_bind(locals.symbols[index].st_info) == STB_LOCAL)
        reach(hook(section, context, &r, nullptr, &locals.symbols[index]));
      else if (elf_link_entry *entry = elf_global_of_index(file, index, locals.first_global))
        reach(hook(section, context, &r, entry, nullptr));
    }
  }
  return true;
}

bool elf_gc_sweep_sections(kaz_link_context *context, elf_gc_sweep_hook hook)
{
  for (kaz_file *file = context->input_files; file != nullptr; file = file->link_next) {
    if (!elf_is_elf_file(file))
      continue;
    for (kaz_section *section = file->section_list; section != nullptr;
         section = section->next_section) {
      // Kept although no relocation may reach them. They are marked only now, after the walk, so
      // what they refer to is not kept on their account.
      if ((section->section_flags & (SECTION_LINKER_MADE | SECTION_DEBUG_INFO)) != 0)
        section->section_state_bits |= SECTION_STATE_GC_MARK;
      if (marked(section) || (section->section_flags & SECTION_EXCLUDED) != 0)
        continue;
      section->section_flags |= SECTION_EXCLUDED;
      // The hook is shown the relocations of each section being dropped; without relocations there
      // is nothing to show it.
      if (hook == nullptr || !has_relocs(section) || elf_section_of(section) == nullptr)
        continue;
      elf_section_relocs read{section, elf_link_read_relocs(file, section, nullptr, nullptr,
                                                        keep_memory(context))};
      if (read.relocs == nullptr || !hook(file, context, section, read.relocs))
        return false;
    }
  }
  // Renumbering waits until the loop is over because it reads the marks, including those the loop
  // gives to linker-made sections.
  elf_link_table *table = elf_link_table_of(context);
  if (table != nullptr) {
    unsigned long counter = 0;
    kaz_link_traverse(&table->root, renumber_dynamic, &counter);
    // Index 0 of ".dynsym" is the null symbol, which the count includes.
    table->dynamic_symbol_count = counter + 1;
  }
  return true;
}

bool elf_gc_collect_sections(kaz_file *output, kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  constexpr std::uint32_t no_collection =
      kaz_link_flags::relocatable_output | kaz_link_flags::emit_relocations;
  // A link that cannot be collected is left alone and reported as success; false is reserved for
  // real errors.
  if (!elf_is_elf_file(output) || table == nullptr
      || (elf_backend(output)->backend_flags & ELF_BACKEND_CAN_GC_SECTIONS) == 0
      || (context->link_flags & no_collection) != 0 || table->dynamic_sections_created)
    return true;
  vtable_pass pass{true};
  // The order matters: a slot used only through a parent must reach the derived table before idle
  // slots are cleared, and clearing must precede marking, or the functions in idle slots would be
  // kept.
  kaz_link_traverse(&table->root, propagate_vtable, &pass);
  kaz_link_traverse(&table->root, clear_idle_slot_relocs, &pass);
  if (!pass.ok)
    return false;
  const elf_backend_record *backend = elf_backend(output);
  for (kaz_file *file = context->input_files; file != nullptr; file = file->link_next) {
    if (!elf_is_elf_file(file))
      continue;
    for (kaz_section *section = file->section_list; section != nullptr;
         section = section->next_section)
      if ((section->section_flags & SECTION_KEEP_IN_GC) != 0 && !marked(section)
          && !elf_gc_mark_section(context, section, backend->gc_mark_hook))
        return false;
  }
  return elf_gc_sweep_sections(context, backend->gc_sweep_hook);
}

bool elf_gc_record_vtable_parent(kaz_file *file, kaz_section *section, elf_link_entry *parent,
                                 kaz_vma offset)
{
  elf_file_data *data = elf_data(file);
  unsigned long count, first_global;
  elf_local_symbol_counts(file, &count, &first_global);
  unsigned long total = data->symtab_header.sh_size / 16;
  elf_link_entry *child = nullptr;
  // Looks through the file's global symbols for one defined exactly at OFFSET in SECTION, since
  // the table is identified by its place and not by a name.
  for (unsigned long i = first_global; data->symbol_link_entries != nullptr && i < total; i++) {
    auto *candidate = static_cast<elf_link_entry *>(data->symbol_link_entries[i - first_global]);
    if (candidate != nullptr && is_defined(candidate)
        && candidate->link.u.def.def_section == section
        && candidate->link.u.def.def_value == offset) {
      child = candidate;
      break;
    }
  }
  if (child == nullptr) {
    kaz_error_hook("%s: %s+%lu: No symbol found for INHERIT", kaz_display_name(file),
                   section->section_name, static_cast<unsigned long>(offset));
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  // A null parent is stored as no_parent, so the child still counts as a virtual table and its
  // idle slots are cleared.
  child->vtable_parent = parent != nullptr ? parent : no_parent;
  return true;
}

bool elf_gc_record_vtable_entry(kaz_file *file, kaz_section *, elf_link_entry *entry,
                                kaz_vma addend)
{
  unsigned width = slot_width(file);
  // The array is grown only when ADDEND lies at or past the recorded size; otherwise the slot
  // already exists.
  if (addend >= entry->vtable_entries_size) {
    // An undefined table has no size to go by, so ADDEND sets it. Otherwise the symbol's size is
    // used when larger, which spares regrowing: size 16 and ADDEND 8 allocate for 16 at once.
    kaz_vma size = entry->link.link_kind == link_undefined ? addend
                   : entry->size > addend                  ? entry->size
                                                           : addend;
    // The extra slot makes room for ADDEND itself when it equals the size: 8 at width 4 gives 3
    // slots, and slot 2 is the last.
    std::size_t slots = size / width + 1;
    // The done word, then the slots; pool memory goes with the input.
    auto *words =
        static_cast<slot_word *>(kaz_pool_zalloc(file, (slots + 1) * sizeof(slot_word)));
    if (words == nullptr)
      return false;
    // Copies from the done word on, so the marks of earlier calls survive the growth. This must
    // happen before the size is overwritten, as the old size tells how much to copy.
    if (slot_word *old = used_slots(entry)) {
      std::size_t old_slots = entry->vtable_entries_size / width + 1;
      std::memcpy(words, old - 1, (old_slots + 1) * sizeof(slot_word));
    }
    entry->vtable_entries_used = words + 1;
    entry->vtable_entries_size = size;
  }
  used_slots(entry)[addend / width] = 1;
  return true;
}

// Turns reference counts into offsets, one running offset for the locals of all inputs and then
// the globals. Starting at 12, counts of 2, 0 and 1 become 12, -1 and 16.
bool elf_gc_assign_got_offsets(kaz_file *output, kaz_link_context *context)
{
  const elf_backend_record *backend = elf_backend(output);
  // The offsets begin after the header unless the back end wants a separate table for the PLT, in
  // which case they begin at 0.
  std::int32_t next = (backend->backend_flags & ELF_BACKEND_WANT_GOT_PLT) != 0
                          ? 0
                          : static_cast<std::int32_t>(backend->got_header_size);
  for (kaz_file *file = context->input_files; file != nullptr; file = file->link_next) {
    if (!elf_is_elf_file(file) || elf_data(file)->local_got == nullptr)
      continue;
    unsigned long count, first_global;
    elf_local_symbol_counts(file, &count, &first_global);
    auto *counts = static_cast<std::int32_t *>(elf_data(file)->local_got);
    for (unsigned long i = 0; i < count; i++) {
      if (counts[i] > 0) {
        counts[i] = next;
        next += 4;
      } else {
        counts[i] = -1;
      }
    }
  }
  if (elf_link_table *table = elf_link_table_of(context))
    kaz_link_traverse(&table->root, assign_got_offset, &next);
  return true;
}

// Offsets come first because the final link would otherwise find reference counts in their place;
// if assigning them fails, the link is not started.
bool elf_gc_final_link(kaz_file *output, kaz_link_context *context)
{
  return elf_gc_assign_got_offsets(output, context) && elf_link_final(output, context);
}
