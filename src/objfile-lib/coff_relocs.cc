// The relocations of a COFF section: the internal records the COFF linker
// works on, read into the caller's buffers or cached with the section, and
// the canonical relocations the library hands out, with their symbols and
// addends.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "objfile-lib/coff.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_reloc.h"
#include "support/checked_memory.h"

// Turns a section's raw relocation entries into internal records, and those into canonical
// relocations that point at symbol slots. The internal records go into the caller's buffer or a
// heap array, which can be left with the section for later calls. The canonical ones are built on
// the first request and kept in input_relocs; their slots point into the symbols array given at
// that request, so that array must stay in place as long as they are used.
coff_reloc_record *coff_load_internal_relocs(kaz_file *file, kaz_section *section, bool cache,
                                             unsigned char *external_buffer,
                                             bool require_internal,
                                             coff_reloc_record *internal_buffer)
{
  unsigned count = section->reloc_total;
  if (coff_section_data *kept = coff_section_of(section); kept != nullptr && kept->relocs != nullptr) {
    if (!require_internal)
      return kept->relocs;
    // The copy is made without a null check, so a caller that sets require_internal must bring a
    // buffer for reloc_total records.
    std::memcpy(internal_buffer, kept->relocs, sizeof(coff_reloc_record) * count);
    return internal_buffer;
  }

  const coff_backend_table *backend = coff_backend(file);
  if (count != 0 && !kaz_fits_in_file(file, section->relocs_pos, count, backend->reloc_size)) {
    kaz_record_error(kaz_err_truncated);
    return nullptr;
  }
  std::size_t bytes = std::size_t{count} * backend->reloc_size;
  unsigned char *temporary = nullptr;
  if (external_buffer == nullptr) {
    temporary = static_cast<unsigned char *>(kaz_alloc(bytes));
    // A null result for zero bytes is no failure: the section simply has no relocations.
    if (temporary == nullptr && bytes != 0)
      return nullptr;
    external_buffer = temporary;
  }
  if (bytes != 0 && !kaz_read_at(file, section->relocs_pos, external_buffer, bytes)) {
    std::free(temporary);
    return nullptr;
  }

  coff_reloc_record *made = nullptr;
  if (internal_buffer == nullptr) {
    made = static_cast<coff_reloc_record *>(kaz_alloc(sizeof(coff_reloc_record) * count));
    if (made == nullptr && count != 0) {
      std::free(temporary);
      return nullptr;
    }
    internal_buffer = made;
  }
  for (unsigned i = 0; i < count; i++)
    backend->swap_reloc_in(file, external_buffer + std::size_t{i} * backend->reloc_size,
                           &internal_buffer[i]);
  std::free(temporary);

  // Just an array allocated here is cached; a buffer the caller passed in remains the caller's.
  if (cache && made != nullptr) {
    coff_section_data *kept = coff_section_data_for(file, section);
    if (kept == nullptr) {
      std::free(made);
      return nullptr;
    }
    kept->relocs = made;
  }
  return internal_buffer;
}

namespace {

// The canonical symbol slot of raw symbol INDEX, or null when the index
// names no symbol entry of the table.
kaz_symbol **slot_of_index(kaz_file *file, std::uint32_t index, kaz_symbol **symbols)
{
  coff_file_data *data = coff_data(file);
  if (index >= data->raw_count || data->raw_to_canonical == nullptr)
    return nullptr;
  // The map sends the index of an auxiliary entry to coff_no_canonical, so a relocation that names
  // one is turned away like an index past the end.
  unsigned canonical = data->raw_to_canonical[index];
  if (canonical == coff_no_canonical)
    return nullptr;
  return &symbols[canonical];
}

// The addend a relocation against SYMBOL starts with: the file's own
// symbols are taken back out of the field, which already holds their
// address.
std::int64_t starting_addend(kaz_file *file, kaz_symbol *symbol)
{
  // This test comes first because a common symbol has a section as well: with n_scnum 0 and
  // n_value 16 the addend is -16, and an undefined symbol with value 0 gives 0.
  if (coff_symbol *native = coff_symbol_of(file, symbol);
      native != nullptr && native->native != nullptr && native->native->sym.n_scnum == 0)
    return -static_cast<std::int64_t>(native->native->sym.n_value);
  // Canonical values are relative to the section, so its address is added back: address 0x1000 and
  // value 0x20 give -0x1020.
  if (symbol->symbol_owner == file && symbol->symbol_section != nullptr)
    return -(std::int64_t{symbol->symbol_section->section_vma} + symbol->symbol_value);
  return 0;
}

// Reads the section's relocations once into canonical records.
bool load_canonical_relocs(kaz_file *file, kaz_section *section, kaz_symbol **symbols)
{
  if (section->input_relocs != nullptr || section->reloc_total == 0)
    return true;
  // raw_to_canonical, which slot_of_index needs, is filled by this call.
  if (!coff_read_canonical_symbols(file))
    return false;
  unsigned count = section->reloc_total;
  std::unique_ptr<coff_reloc_record, free_deleter> records(
      coff_load_internal_relocs(file, section, false, nullptr, false, nullptr));
  if (records == nullptr)
    return false;
  auto *relocs = static_cast<kaz_reloc *>(kaz_pool_zalloc(file, sizeof(kaz_reloc) * count));
  if (relocs == nullptr)
    return false;

  for (unsigned i = 0; i < count; i++) {
    const coff_reloc_record &record = records.get()[i];
    kaz_reloc &relocation = relocs[i];
    relocation.reloc_offset = record.r_vaddr;
    kaz_symbol **slot = nullptr;
    // An index of 0xffffffff goes to the absolute section's symbol without a message; another
    // index that finds no slot gets a warning and the same symbol.
    if (record.r_symndx != 0xffffffff) {
      slot = slot_of_index(file, record.r_symndx, symbols);
      if (slot == nullptr)
        kaz_error_hook(kaz_translate("%s: warning: illegal symbol index %ld in relocs"),
                       kaz_display_name(file), static_cast<long>(record.r_symndx));
    }
    relocation.reloc_symbol_slot = slot != nullptr ? slot : kaz_abs_section.section_symbol_slot;
    // The slot is read here, so the caller's symbols array must already be filled.
    kaz_symbol *symbol = slot != nullptr ? *slot : nullptr;

    const kaz_howto *howto = coff_i386_howto_of_type(record.r_type);
    if (howto == nullptr) {
      kaz_error_hook(kaz_translate("%s: illegal relocation type %d at address 0x%lx"),
                     kaz_display_name(file), static_cast<int>(record.r_type),
                     static_cast<unsigned long>(record.r_vaddr));
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    std::int64_t addend = symbol != nullptr ? starting_addend(file, symbol) : 0;
    if (symbol != nullptr && howto->is_pc_relative)
      addend += section->section_vma;
    // The sum is cut to 32 bits with its sign: -0x90000000 is stored as 0x70000000.
    relocation.reloc_addend = static_cast<std::int32_t>(addend);
    relocation.reloc_offset -= section->section_vma;
    relocation.reloc_howto = howto;
  }
  // Stored after the whole loop, so an unknown type leaves no half-converted array behind and the
  // next call starts again.
  section->input_relocs = relocs;
  return true;
}

} // namespace

long coff_read_reloc_table(kaz_file *file, kaz_section *section, kaz_reloc **relocs,
                           kaz_symbol **symbols)
{
  if ((section->section_flags & SECTION_CONSTRUCTOR) != 0)
    return kaz_hand_out_reloc_chain(section->ctor_chain, section->reloc_total, relocs);
  if (!load_canonical_relocs(file, section, symbols))
    return -1;
  unsigned count = section->input_relocs != nullptr ? section->reloc_total : 0;
  for (unsigned i = 0; i < count; i++)
    relocs[i] = &section->input_relocs[i];
  // The caller's array needs room for this terminator too, as coff_reloc_space counts it.
  relocs[count] = nullptr;
  return count;
}
