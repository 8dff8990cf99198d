// Pointer slots in linker-made sections: while relocations are scanned, one
// slot is reserved per distinct (symbol, addend) of a linker section's
// kind; while a section is relocated the slot is filled once (with a
// run-time relative relocation for a local symbol of a shared output) and
// the code is pointed at it.

#include "objfile-lib/elf_link.h"

namespace {

// Works in two phases that share lists of slots, kept on the link entry for a global symbol and in
// a per-file array for a local one. elf_create_section_pointer adds a slot and grows the sections,
// whose stored size doubles as the next free offset. elf_finish_section_pointer later finds the
// same slot by addend and kind, fills it if needed and returns the displacement for the code. The
// contents must be allocated between the phases, once the sizes are final.
constexpr std::uint32_t rela_entry_size = 12;

bool shared_output(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::shared_output) != 0;
}

// The list head of a local symbol's slots, made on first use; null for an
// index outside the locals or when memory runs out.
elf_linker_pointer **local_list(kaz_file *file, unsigned long index, bool make)
{
  elf_file_data *data = elf_data(file);
  unsigned long count, first_global;
  // Only the first count is used, as the bound for the index and the length of the array.
  elf_local_symbol_counts(file, &count, &first_global);
  if (index >= count) {
    kaz_error_hook(kaz_translate("%s: bad symbol index: %d"), kaz_display_name(file),
                   static_cast<int>(index));
    kaz_record_error(kaz_err_bad_value);
    return nullptr;
  }
  if (data->local_pointer_entries == nullptr) {
    if (!make) {
      kaz_report_assertion("elf_linker_sections", __LINE__);
      return nullptr;
    }
    // One list head per local symbol, zeroed so that each list starts empty.
    data->local_pointer_entries =
        static_cast<void **>(kaz_pool_zalloc(file, count * sizeof(void *)));
    if (data->local_pointer_entries == nullptr)
      return nullptr;
  }
  return reinterpret_cast<elf_linker_pointer **>(&data->local_pointer_entries[index]);
}

void grow(kaz_section *section, std::uint32_t bytes)
{
  section->stored_size += bytes;
}

// The slot's four bytes in the linker section's contents.
unsigned char *slot_bytes(const elf_linker_section *linker_section, kaz_vma offset)
{
  kaz_section *section = linker_section->section;
  // The offset is compared first so that the subtraction cannot wrap. With 12 bytes stored, offset
  // 8 leaves the four needed, while offset 10 leaves two and aborts.
  if (section->memory_contents == nullptr || offset > section->stored_size
      || section->stored_size - offset < 4)
    kaz_internal_abort("elf_linker_sections", __LINE__, "elf_finish_section_pointer");
  return section->memory_contents + offset;
}

} // namespace

// One list can hold slots for several linker sections, so the addend alone does not identify a
// slot; the kind must match too.
elf_linker_pointer *kaz_elf_find_linker_pointer(elf_linker_pointer *list, std::int32_t addend,
                                                unsigned kind)
{
  for (; list != nullptr; list = list->next)
    if (list->addend == addend && list->kind == kind)
      return list;
  return nullptr;
}

// Call this once or more per relocation target before section contents are allocated. A repeated
// symbol, addend and kind returns early, before any section grows, so the space is reserved once.
bool elf_create_section_pointer(kaz_file *file, kaz_link_context *context,
                                elf_linker_section *linker_section, elf_link_entry *entry,
                                const elf_reloc_fields *relocation)
{
  if (linker_section == nullptr) {
    kaz_report_assertion("elf_linker_sections", __LINE__);
    return false;
  }
  elf_linker_pointer **list;
  if (entry != nullptr) {
    list = reinterpret_cast<elf_linker_pointer **>(&entry->section_pointers);
    if (kaz_elf_find_linker_pointer(*list, relocation->r_addend, linker_section->kind) != nullptr)
      return true;
    if (entry->dynamic_index == -1 && !kaz_elf_record_dynamic_symbol(context, entry))
      return false;
    // A global symbol gets room for a run-time relocation whenever the section has a relocation
    // section; a local one needs it only in a shared output.
    if (linker_section->reloc_section != nullptr)
      grow(linker_section->reloc_section, rela_entry_size);
  } else {
    // The upper 24 bits of r_info hold the symbol index, the low 8 the relocation type.
    list = local_list(file, relocation->r_info >> 8, true);
    if (list == nullptr)
      return false;
    if (kaz_elf_find_linker_pointer(*list, relocation->r_addend, linker_section->kind) != nullptr)
      return true;
    if (shared_output(context)) {
      if (linker_section->reloc_section == nullptr)
        kaz_report_assertion("elf_linker_sections", __LINE__);
      else
        grow(linker_section->reloc_section, rela_entry_size);
    }
  }
  auto *made = static_cast<elf_linker_pointer *>(kaz_pool_zalloc(file, sizeof(elf_linker_pointer)));
  if (made == nullptr)
    return false;
  // Read before the section grows: the first slot of an empty section gets offset 0 and the next
  // gets 4.
  made->offset = linker_section->section->stored_size;
  made->addend = relocation->r_addend;
  made->kind = linker_section->kind;
  made->written = false;
  made->next = *list;
  *list = made;
  grow(linker_section->section, 4);
  return true;
}

kaz_vma elf_finish_section_pointer(kaz_file *output, kaz_file *input, kaz_link_context *context,
                                   elf_linker_section *linker_section, elf_link_entry *entry,
                                   kaz_vma value, const elf_reloc_fields *relocation,
                                   unsigned relative_type)
{
  elf_linker_pointer *pointer;
  const kaz_target_vector *v = output->file_vector;
  elf_link_table *table = elf_link_table_of(context);
  if (entry != nullptr) {
    pointer = kaz_elf_find_linker_pointer(static_cast<elf_linker_pointer *>(entry->section_pointers),
                                          relocation->r_addend, linker_section->kind);
    if (pointer == nullptr) {
      kaz_report_assertion("elf_linker_sections", __LINE__);
      return 0;
    }
    bool dynamic = table != nullptr && table->dynamic_sections_created;
    // The output binds such a symbol to its own definition, so its value is already known at link
    // time even in a dynamic link.
    bool bound_here = shared_output(context)
                      && (context->link_flags & kaz_link_flags::symbolic) != 0
                      && (entry->elf_flags & ELF_LINK_DEF_REGULAR) != 0;
    // Otherwise the slot of a global symbol is left unwritten here, as its value may come from
    // another module at run time.
    if ((!dynamic || bound_here) && !pointer->written) {
      pointer->written = true;
      v->store32(value + static_cast<kaz_vma>(pointer->addend),
                 slot_bytes(linker_section, pointer->offset));
    }
  } else {
    elf_linker_pointer **list = local_list(input, relocation->r_info >> 8, false);
    pointer = list != nullptr ? kaz_elf_find_linker_pointer(*list, relocation->r_addend,
                                                            linker_section->kind)
                              : nullptr;
    if (pointer == nullptr) {
      kaz_report_assertion("elf_linker_sections", __LINE__);
      return 0;
    }
    // Several relocations can share the slot. The flag keeps later ones from storing it again and,
    // for a local symbol, from adding a second relative relocation.
    if (!pointer->written) {
      pointer->written = true;
      v->store32(value + static_cast<kaz_vma>(pointer->addend),
                 slot_bytes(linker_section, pointer->offset));
      if (shared_output(context)) {
        kaz_section *relocs = linker_section->reloc_section;
        // The relocation section may still be unset at this point; it is then found by name and
        // kept for the following slots.
        if (relocs == nullptr && table != nullptr && table->dynamic_object != nullptr)
          relocs = linker_section->reloc_section =
              kaz_find_section(table->dynamic_object, linker_section->reloc_name);
        // Counts the entry about to be added: with 24 bytes stored, totals of 0 and 1 leave room,
        // while 2 does not.
        if (relocs == nullptr || relocs->memory_contents == nullptr
            || (std::size_t{relocs->reloc_total} + 1) * rela_entry_size > relocs->stored_size) {
          kaz_report_assertion("elf_linker_sections", __LINE__);
        } else {
          kaz_vma base = kaz_elf_output_address(linker_section->section);
          // The type alone means symbol index 0. The addend is 0 because the slot already contains
          // the value plus its addend.
          elf_reloc_fields relative{base + pointer->offset, relative_type, 0};
          kaz_elf32_swap_rela_out(output, &relative,
                                  relocs->memory_contents
                                      + std::size_t{relocs->reloc_total} * rela_entry_size);
          relocs->reloc_total += 1;
        }
      }
    }
  }
  // The addend is taken off so that adding it back lands on the slot. With the section at 0x100,
  // slot offset 8, no gap, symbol offset 0x80 and addend 4, the result is 0x84.
  return linker_section->section->offset_in_output + pointer->offset - linker_section->gap_offset
         - linker_section->symbol_offset - static_cast<kaz_vma>(pointer->addend);
}
