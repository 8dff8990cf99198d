// What the ELF linker's later passes (section garbage collection,
// discarding, the final link) ask of a regular input: its local symbols,
// read once and kept as the symbol table header's cache when the link keeps
// memory; the entry of a global symbol index; whether a section was
// discarded and where one lands.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_bytes.h"

void elf_local_symbol_counts(kaz_file *file, unsigned long *count, unsigned long *first_global)
{
  elf_file_data *data = elf_data(file);
  unsigned long total = data->symtab_header.sh_size / 16;
  if (data->bad_symbol_table) {
    *count = total;
    *first_global = 0;
    return;
  }
  *count = data->symtab_header.sh_info < total ? data->symtab_header.sh_info : total;
  *first_global = *count;
}

bool elf_read_local_symbols(kaz_file *file, bool keep, elf_local_symbols *locals)
{
  elf_file_data *data = elf_data(file);
  elf_local_symbol_counts(file, &locals->count, &locals->first_global);
  locals->owned.reset();
  elf_section_header *header = &data->symtab_header;
  if (header->contents != nullptr) {
    locals->symbols = reinterpret_cast<elf_symbol_fields *>(header->contents);
    return true;
  }
  if (locals->count == 0) {
    locals->symbols = nullptr;
    return true;
  }
  elf_symbol_fields *buffer = nullptr;
  if (!keep) {
    locals->owned.reset(
        static_cast<elf_symbol_fields *>(kaz_alloc(locals->count * sizeof(elf_symbol_fields))));
    if (locals->owned == nullptr)
      return false;
    buffer = locals->owned.get();
  }
  locals->symbols =
      kaz_elf_read_elf_symbols(file, header, locals->count, 0, buffer, nullptr, nullptr);
  if (locals->symbols == nullptr)
    return false;
  if (keep)
    header->contents = reinterpret_cast<unsigned char *>(locals->symbols);
  return true;
}

elf_link_entry *elf_global_of_index(kaz_file *file, unsigned long index,
                                    unsigned long first_global)
{
  elf_file_data *data = elf_data(file);
  unsigned long total = data->symtab_header.sh_size / 16;
  if (data->symbol_link_entries == nullptr || index < first_global || index >= total)
    return nullptr;
  return elf_link_follow(
      static_cast<kaz_link_entry *>(data->symbol_link_entries[index - first_global]));
}

bool elf_section_discarded(const kaz_section *section)
{
  unsigned kind = (section->section_state_bits & SECTION_STATE_KIND_MASK) >> SECTION_STATE_KIND_SHIFT;
  return section != &kaz_abs_section && section->output_section_of == &kaz_abs_section
         && kind != kaz_contents_mergeable && kind != kaz_contents_symbols_only;
}

kaz_vma kaz_elf_output_address(const kaz_section *section)
{
  const kaz_section *out = section->output_section_of;
  return (out != nullptr ? out->section_vma : 0) + section->offset_in_output;
}
