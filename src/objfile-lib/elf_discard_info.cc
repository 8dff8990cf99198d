// When the link drops sections, the stabs and ".eh_frame" entries that
// describe their code go too: one walk over the regular inputs before the
// final link lets each editor remove them, all asking one shared test
// whether the relocation at an offset of the edited section refers to a
// discarded place.  Also which sections keep their relocations against
// discarded places as they are, for those editors to judge.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/stabs_merge.h"

namespace {

bool targets_discarded(kaz_vma offset, void *cursor)
{
  return elf_reloc_targets_discarded(offset, static_cast<elf_reloc_cursor *>(cursor));
}

bool has_relocs(const kaz_section *section)
{
  return (section->section_flags & SECTION_RELOC) != 0 && section->reloc_total != 0;
}

// A section of FILE the editors look at: present, with contents, and
// going into the output.
kaz_section *edited_section(kaz_file *file, const char *name)
{
  kaz_section *section = kaz_find_section(file, name);
  if (section == nullptr || section->stored_size == 0
      || section->output_section_of == &kaz_abs_section)
    return nullptr;
  return section;
}

// Runs EDIT over SECTION's relocations under CURSOR; without relocations
// (or when they cannot be read) the cursor is empty.
template <typename Edit>
bool edit_with_relocs(elf_reloc_cursor &cursor, kaz_section *section, bool keep, Edit edit)
{
  elf_section_relocs read{section, nullptr};
  if (has_relocs(section))
    read.relocs = elf_link_read_relocs(section->owner_file, section, nullptr, nullptr, keep);
  cursor.first = cursor.current = read.relocs;
  cursor.end = read.relocs != nullptr ? read.relocs + read.count() : nullptr;
  bool removed = edit();
  cursor.first = cursor.current = cursor.end = nullptr;
  return removed;
}

} // namespace

bool elf_discard_unneeded_info(kaz_file *output, kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  if ((context->link_flags & kaz_link_flags::traditional_format) != 0 || table == nullptr
      || !elf_is_elf_vector(table->root.creator_vector))
    return false;
  bool relocatable = (context->link_flags & kaz_link_flags::relocatable_output) != 0;
  bool keep = (context->link_flags & kaz_link_flags::keep_memory) != 0;
  bool changed = false;
  for (kaz_file *file = context->input_files; file != nullptr; file = file->link_next) {
    if (!elf_is_elf_file(file) || (file->file_flags & FILE_DYNAMIC) != 0)
      continue;
    kaz_section *eh = relocatable ? nullptr : edited_section(file, ".eh_frame");
    kaz_section *stab = edited_section(file, ".stab");
    if (stab != nullptr && kaz_section_kind(stab) != kaz_contents_stabs)
      stab = nullptr;
    elf_discard_info_hook own = elf_backend(file)->discard_info_hook;
    if (eh == nullptr && stab == nullptr && own == nullptr)
      continue;
    elf_file_data *data = elf_data(file);
    elf_local_symbols locals;
    if (!elf_read_local_symbols(file, keep, &locals))
      return changed;
    elf_reloc_cursor cursor{nullptr,        nullptr,     nullptr,
                            locals.symbols, file,        locals.count,
                            locals.first_global, data->symbol_link_entries,
                            data->bad_symbol_table};
    // Stabs are edited only where relocations say what each entry names.
    if (stab != nullptr && has_relocs(stab)
        && edit_with_relocs(cursor, stab, keep, [&] {
             return cursor.first != nullptr
                    && kaz_stabs_discard_functions(file, stab, elf_section_of(stab)->special_info,
                                                   targets_discarded, &cursor);
           }))
      changed = true;
    if (eh != nullptr && edit_with_relocs(cursor, eh, keep, [&] {
          return elf_discard_eh_frame_entries(file, context, eh, targets_discarded, &cursor);
        }))
      changed = true;
    if (own != nullptr && own(file, &cursor, context))
      changed = true;
  }
  if ((context->link_flags & kaz_link_flags::eh_frame_header) != 0 && !relocatable
      && elf_size_eh_frame_hdr(output, context))
    changed = true;
  return changed;
}

bool elf_reloc_targets_discarded(kaz_vma offset, elf_reloc_cursor *cursor)
{
  if (cursor->bad_symbol_table)
    cursor->current = cursor->first;
  for (; cursor->current < cursor->end; cursor->current++) {
    const elf_reloc_fields &r = *cursor->current;
    if (!cursor->bad_symbol_table && r.r_offset > offset)
      return false;
    if (r.r_offset != offset)
      continue;
    unsigned long index = r.r_info >> 8;
    if (index == 0)
      return true;
    if (index >= cursor->local_count
        || elf_st_bind(cursor->local_symbols[index].st_info) != STB_LOCAL) {
      elf_link_entry *entry = elf_global_of_index(cursor->file, index, cursor->first_global);
      return entry != nullptr
             && (entry->link.link_kind == link_defined
                 || entry->link.link_kind == link_defined_weak)
             && elf_section_discarded(entry->link.u.def.def_section);
    }
    const elf_symbol_fields &symbol = cursor->local_symbols[index];
    if (!symbol.shndx_extended && !elf_is_real_index(symbol.st_shndx))
      return false;
    kaz_section *section = kaz_elf_section_of_index(cursor->file, symbol.st_shndx);
    return section != nullptr && elf_section_discarded(section);
  }
  return false;
}

bool elf_section_ignores_discarded_relocs(kaz_section *section)
{
  std::uint32_t kind = kaz_section_kind(section);
  if (kind == kaz_contents_stabs || kind == kaz_contents_exception_frames)
    return true;
  elf_ignore_discarded_relocs_hook hook = elf_backend(section->owner_file)->ignore_discarded_relocs_hook;
  return hook != nullptr && hook(section);
}
