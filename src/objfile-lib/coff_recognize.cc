// Recognising a COFF object: the file header and optional header checked
// and converted through the back end, the per-file record made from them,
// and one section per section header.  A file that fails is left exactly
// as it was found.

#include <cstring>
#include <vector>

#include "objfile-lib/coff.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/recognition_attempt.h"

namespace {

// Decides whether a file is a COFF object and, if so, fills in its record and sections.
// coff_object_recognizer reads and checks both headers before it changes the file, then starts a
// recognition attempt. Under it the flags, the per-file data, the architecture and the sections
// are set, in that order. A failure in that stretch goes through run.fail(), and the results stay
// once run.keep() is reached. Other COFF code relies on what is set here, such as raw_count and
// the section numbers.
std::uint32_t file_flags_from(const coff_file_header &header)
{
  std::uint32_t flags = 0;
  // The header bits tell what was stripped, so a clear bit sets a flag. With f_flags 0 and f_nsyms
  // 3 the file has relocs, line numbers, locals and symbols, and is not executable.
  if ((header.f_flags & coff_flag_relocs_stripped) == 0)
    flags |= FILE_HAS_RELOCS;
  if ((header.f_flags & coff_flag_executable) != 0)
    flags |= FILE_EXECUTABLE | FILE_DEMAND_PAGED;
  if ((header.f_flags & coff_flag_lines_stripped) == 0)
    flags |= FILE_HAS_LINE_NUMBERS;
  if ((header.f_flags & coff_flag_locals_stripped) == 0)
    flags |= FILE_HAS_LOCALS;
  if (header.f_nsyms != 0)
    flags |= FILE_HAS_SYMBOLS;
  return flags;
}

// One section from its header, numbered NUMBER from 1.
bool section_from_header(kaz_file *file, const coff_section_header &header, unsigned number)
{
  const coff_backend_table *backend = coff_backend(file);
  // A name that fills its 8 bytes has no ending zero in the header, so the copy gets a ninth byte
  // for one.
  auto *name = static_cast<char *>(kaz_pool_alloc(file, sizeof header.s_name + 1));
  if (name == nullptr)
    return false;
  std::memcpy(name, header.s_name, sizeof header.s_name);
  name[sizeof header.s_name] = '\0';

  kaz_section *section = kaz_make_section_always(file, name);
  if (section == nullptr)
    return false;
  section->section_vma = header.s_vaddr;
  section->section_lma = header.s_paddr;
  section->stored_size = header.s_size;
  section->final_size = header.s_size;
  section->contents_pos = header.s_scnptr;
  section->relocs_pos = header.s_relptr;
  section->lines_pos = header.s_lnnoptr;
  section->reloc_total = header.s_nreloc;
  section->line_total = header.s_nlnno;
  // This is the number that symbols carry in n_scnum; the nearest-line search compares the two to
  // find a section's symbols.
  section->output_index = number;
  section->section_user_data = nullptr;
  backend->set_alignment_from_header(file, section, &header);

  std::uint32_t flags = 0;
  bool mapped = backend->section_flags_in(file, &header, name, section, &flags);
  // Stored before the additions below, which this plain assignment would otherwise wipe out.
  section->section_flags = flags;
  if ((flags & SECTION_COFF_SHARED_LIBRARY) != 0)
    section->line_total = 0;
  if (header.s_nreloc != 0)
    section->section_flags |= SECTION_RELOC;
  if (header.s_scnptr != 0)
    section->section_flags |= SECTION_HAS_CONTENTS;
  // The section is filled in even when its flags could not be mapped; the false result then makes
  // the recogniser give up the file.
  return mapped;
}

} // namespace

bool coff_make_file_data(kaz_file *file)
{
  // A record the library did not make has nowhere to keep format data.
  if (file->file_pool == nullptr)
    return kaz_stub_refuse(file);
  // Zeroed memory matters: coff_nearest_line, for one, takes a null raw_entries to mean that no
  // symbol table has been read.
  auto *data = static_cast<coff_file_data *>(kaz_pool_zalloc(file, sizeof(coff_file_data)));
  if (data == nullptr)
    return false;
  file->format_data = data;
  return true;
}

bool coff_file_data_from_headers(kaz_file *file, const coff_file_header *header,
                                 const coff_optional_header *)
{
  if (!coff_make_file_data(file))
    return false;
  const coff_backend_table *backend = coff_backend(file);
  coff_file_data *data = coff_data(file);
  data->symbols_pos = header->f_symptr;
  data->n_btmask = N_BTMASK;
  data->n_btshft = N_BTSHFT;
  data->n_tmask = N_TMASK;
  data->n_tshift = N_TSHIFT;
  data->symbol_entry_size = backend->symbol_size;
  data->aux_entry_size = backend->aux_size;
  data->line_entry_size = backend->line_size;
  data->timestamp = header->f_timdat;
  // Counts raw entries, so a symbol with two auxiliary entries adds three. The symbol walks use it
  // as their limit.
  data->raw_count = header->f_nsyms;
  data->raw_table_size = header->f_nsyms;
  return true;
}

const kaz_target_vector *coff_object_recognizer(kaz_file *file)
{
  const coff_backend_table *backend = coff_backend(file);
  // The size of a COFF file header; the back end's file_header_size must not exceed it.
  unsigned char raw_header[20];
  if (!kaz_read_at(file, 0, raw_header, backend->file_header_size)) {
    // A file too short for a header is simply not of this format, but a system error is kept as it
    // is.
    if (kaz_last_error() != kaz_err_system)
      kaz_record_error(kaz_err_wrong_format);
    return nullptr;
  }
  coff_file_header header;
  backend->swap_filehdr_in(file, raw_header, &header);
  // The bound on f_opthdr also protects the fixed buffer below: with an optional header size of
  // 28, a claim of 29 bytes is refused before anything is read.
  if (backend->bad_format(&header) || header.f_opthdr > backend->optional_header_size) {
    kaz_record_error(kaz_err_wrong_format);
    return nullptr;
  }

  coff_optional_header optional{};
  if (header.f_opthdr != 0) {
    // A short optional header reads as the whole one with zeros after it.
    unsigned char raw_optional[28] = {};
    if (!kaz_read_at(file, backend->file_header_size, raw_optional, header.f_opthdr))
      return nullptr;
    backend->swap_aouthdr_in(file, raw_optional, &optional);
  }

  kaz_recognition_attempt run(file);
  if (!run.start())
    return nullptr;
  // Added to the flags already there rather than replacing them.
  file->file_flags |= file_flags_from(header);
  file->symbol_count = header.f_nsyms;
  file->entry_address = header.f_opthdr != 0 ? optional.entry : 0;

  // Everything from here on comes from the pool after the record, so
  // giving the record back gives all of it back.
  if (!backend->make_file_data(file, &header, header.f_opthdr != 0 ? &optional : nullptr))
    return run.fail();
  run.release_from(file->format_data);

  std::uint64_t headers_at = std::uint64_t{backend->file_header_size} + header.f_opthdr;
  // Checked before the vector is sized, so a false section count cannot ask for memory the file
  // does not back. Headers of 20 and 28 bytes put three 40-byte section headers at bytes 48 to
  // 167.
  if (!kaz_fits_in_file(file, headers_at, header.f_nscns, backend->section_header_size)) {
    kaz_record_error(kaz_err_truncated);
    return run.fail();
  }
  std::vector<unsigned char> raw_sections(std::size_t{header.f_nscns} *
                                          backend->section_header_size);
  // An object without sections is accepted, and nothing is read for it.
  if (!raw_sections.empty() &&
      !kaz_read_at(file, headers_at, raw_sections.data(), raw_sections.size()))
    return run.fail();

  if (!backend->set_arch_from_header(file, &header))
    return run.fail();

  for (unsigned i = 0; i < header.f_nscns; i++) {
    coff_section_header section_header;
    backend->swap_scnhdr_in(file, &raw_sections[std::size_t{i} * backend->section_header_size],
                            &section_header);
    if (!section_from_header(file, section_header, i + 1))
      return run.fail();
  }

  run.keep();
  return file->file_vector;
}

// Makes the record on first use, from the file's pool. Allocation can fail, so callers test the
// result for null, as coff_nearest_line does before it caches a walk.
coff_section_data *coff_section_data_for(kaz_file *file, kaz_section *section)
{
  if (section->section_format_data == nullptr)
    section->section_format_data = kaz_pool_zalloc(file, sizeof(coff_section_data));
  return coff_section_of(section);
}
