// The relocations of a COFF section: the internal records the COFF linker
// works on, read into the caller's buffers or cached with the section, and
// the canonical relocations the library hands out, with their symbols and
// addends.

#include <cstdlib>
#include <cstring>

#include "objfile-lib/coff.h"
#include "objfile-lib/kaz_bytes.h"

coff_reloc_record *coff_load_internal_relocs(kaz_file *file, kaz_section *section, bool cache,
                                             unsigned char *external_buffer,
                                             bool require_internal,
                                             coff_reloc_record *internal_buffer)
{
  unsigned count = section->reloc_total;
  if (coff_section_data *kept = coff_section_of(section); kept != nullptr && kept->relocs != nullptr) {
    if (!require_internal)
      return kept->relocs;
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
