// Conversions of the ELF32 structures between the file's bytes and the
// internal records, field by field through the vector's header byte-order
// operations, and the size record that every ELF32 vector shares.  The
// fields of each record are listed once, in elf_record_fields.def; the
// conversions here only add what a list cannot say (escaped counts and
// indexes, the extension word of a symbol, fields that are not in the file).

#include <cstddef>
#include <cstring>
#include <vector>

#include "objfile-lib/elf.h"
#include "objfile-lib/record_fields.h"

namespace {

// The file's header byte order and whether addresses sign-extend.
// Addresses sign-extend only under the back end's flag; with the 32-bit
// address type both loads give the same bits, but the choice is the back
// end's and kept here.
struct field_io {
  const kaz_target_vector *v;
  bool sign_extend;
};

field_io io(kaz_file *file)
{
  const auto *backend = elf_backend(file);
  return {file->file_vector,
          backend != nullptr && (backend->backend_flags & ELF_BACKEND_SIGN_EXTEND_VMA) != 0};
}

// The kinds of field the lists use beyond the shared ones: an address
// sign-extends under the back end's flag.
using kaz_record_fields::load_bytes;
using kaz_record_fields::load_signed;
using kaz_record_fields::load_word;
using kaz_record_fields::store_bytes;
using kaz_record_fields::store_signed;
using kaz_record_fields::store_word;

template <unsigned width>
void load_address(const field_io &f, const unsigned char *p, kaz_vma &out)
{
  static_assert(width == 4, "an address is 4 bytes");
  out = f.sign_extend ? static_cast<kaz_vma>(f.v->hdr_load32_signed(p)) : f.v->hdr_load32(p);
}

template <unsigned width>
void store_address(const field_io &f, kaz_vma value, unsigned char *p)
{
  static_assert(width == 4, "an address is 4 bytes");
  f.v->hdr_store32(value, p);
}

// Each record's fields in and out (NAME_fields_in, NAME_fields_out), its
// external size NAME_size and the check that its fields tile it.
#define ELF_RECORD(name, record, size, fields)             \
  KAZ_RECORD_CONVERSIONS(field_io, name, record, fields) \
  KAZ_RECORD_EXTENTS(name, size, fields)
#include "objfile-lib/elf_record_fields.def"
#undef ELF_RECORD

constexpr std::uint32_t reserved_limit = SHN_LORESERVE;

} // namespace

void kaz_elf32_swap_header_in(kaz_file *file, const void *external, elf_file_header *header)
{
  header_fields_in(io(file), external, header);
}

void kaz_elf32_swap_header_out(kaz_file *file, const elf_file_header *header, void *external)
{
  // Counts that do not fit travel in section header 0.
  elf_file_header escaped = *header;
  if (escaped.e_shnum >= reserved_limit)
    escaped.e_shnum = 0;
  if (escaped.e_shstrndx >= reserved_limit)
    escaped.e_shstrndx = SHN_XINDEX;
  header_fields_out(io(file), &escaped, external);
}

void kaz_elf32_swap_shdr_in(kaz_file *file, const void *external, elf_section_header *header)
{
  shdr_fields_in(io(file), external, header);
  header->owner_section = nullptr;
  header->contents = nullptr;
  header->being_made = false;
}

void kaz_elf32_swap_shdr_out(kaz_file *file, const elf_section_header *header, void *external)
{
  shdr_fields_out(io(file), header, external);
}

void kaz_elf32_swap_phdr_in(kaz_file *file, const void *external, elf_program_header *header)
{
  phdr_fields_in(io(file), external, header);
}

void kaz_elf32_swap_phdr_out(kaz_file *file, const elf_program_header *header, void *external)
{
  phdr_fields_out(io(file), header, external);
}

void kaz_elf32_swap_symbol_in(kaz_file *file, const void *external, const void *extension,
                              elf_symbol_fields *internal)
{
  field_io f = io(file);
  symbol_fields_in(f, external, internal);
  internal->shndx_extended = false;
  if (internal->st_shndx == SHN_XINDEX) {
    if (extension == nullptr)
      kaz_internal_abort("elfcode", __LINE__, __func__);
    load_word<4>(f, static_cast<const unsigned char *>(extension), internal->st_shndx);
    internal->shndx_extended = true;
  }
}

void kaz_elf32_swap_symbol_out(kaz_file *file, const elf_symbol_fields *internal, void *external,
                               void *extension)
{
  field_io f = io(file);
  std::uint32_t index = internal->st_shndx;
  // A real index in the reserved range must escape too, or it would read
  // back as a reserved value.
  bool escape = index > 0xffff || (internal->shndx_extended && !elf_is_real_index(index));
  elf_symbol_fields fields = *internal;
  if (escape) {
    if (extension == nullptr)
      kaz_internal_abort("elfcode", __LINE__, __func__);
    fields.st_shndx = SHN_XINDEX;
    store_word<4>(f, index, static_cast<unsigned char *>(extension));
  }
  symbol_fields_out(f, &fields, external);
}

void kaz_elf32_swap_rel_in(kaz_file *file, const void *external, elf_reloc_fields *internal)
{
  rel_fields_in(io(file), external, internal);
  internal->r_addend = 0;
}

void kaz_elf32_swap_rela_in(kaz_file *file, const void *external, elf_reloc_fields *internal)
{
  rela_fields_in(io(file), external, internal);
}

void kaz_elf32_swap_rel_out(kaz_file *file, const elf_reloc_fields *internal, void *external)
{
  rel_fields_out(io(file), internal, external);
}

void kaz_elf32_swap_rela_out(kaz_file *file, const elf_reloc_fields *internal, void *external)
{
  rela_fields_out(io(file), internal, external);
}

void kaz_elf32_swap_dyn_in(kaz_file *file, const void *external, elf_dyn_entry *internal)
{
  dyn_fields_in(io(file), external, internal);
}

void kaz_elf32_swap_dyn_out(kaz_file *file, const elf_dyn_entry *internal, void *external)
{
  dyn_fields_out(io(file), internal, external);
}

void kaz_elf_swap_verdef_in(kaz_file *file, const void *external, elf_verdef *internal)
{
  verdef_fields_in(io(file), external, internal);
}

void kaz_elf_swap_verdef_out(kaz_file *file, const elf_verdef *internal, void *external)
{
  verdef_fields_out(io(file), internal, external);
}

void kaz_elf_swap_verdaux_in(kaz_file *file, const void *external, elf_verdaux *internal)
{
  verdaux_fields_in(io(file), external, internal);
}

void kaz_elf_swap_verdaux_out(kaz_file *file, const elf_verdaux *internal, void *external)
{
  verdaux_fields_out(io(file), internal, external);
}

void kaz_elf_swap_verneed_in(kaz_file *file, const void *external, elf_verneed *internal)
{
  verneed_fields_in(io(file), external, internal);
}

void kaz_elf_swap_verneed_out(kaz_file *file, const elf_verneed *internal, void *external)
{
  verneed_fields_out(io(file), internal, external);
}

void kaz_elf_swap_vernaux_in(kaz_file *file, const void *external, elf_vernaux *internal)
{
  vernaux_fields_in(io(file), external, internal);
}

void kaz_elf_swap_vernaux_out(kaz_file *file, const elf_vernaux *internal, void *external)
{
  vernaux_fields_out(io(file), internal, external);
}

// A version-symbol entry is one bare 2-byte word.
void kaz_elf_swap_versym_in(kaz_file *file, const void *external, std::uint16_t *internal)
{
  load_word<2>(io(file), static_cast<const unsigned char *>(external), *internal);
}

void kaz_elf_swap_versym_out(kaz_file *file, const std::uint16_t *internal, void *external)
{
  store_word<2>(io(file), *internal, static_cast<unsigned char *>(external));
}

int kaz_elf32_write_phdrs(kaz_file *file, const elf_program_header *headers, unsigned count)
{
  unsigned char external[phdr_size];
  for (unsigned i = 0; i < count; i++) {
    kaz_elf32_swap_phdr_out(file, &headers[i], external);
    if (kaz_write_bytes(external, phdr_size, file) != phdr_size)
      return -1;
  }
  return 0;
}

bool kaz_elf32_write_headers(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  unsigned char external[header_size];
  kaz_elf32_swap_header_out(file, &data->header, external);
  if (kaz_seek_to(file, 0, 0) != 0 || kaz_write_bytes(external, header_size, file) != header_size)
    return false;
  unsigned count = data->header.e_shnum;
  if (count == 0)
    return true;
  // Counts that the header cannot hold travel in section header 0.
  elf_section_header *zero = data->section_headers[0];
  if (count >= reserved_limit)
    zero->sh_size = count;
  if (data->header.e_shstrndx >= reserved_limit)
    zero->sh_link = data->header.e_shstrndx;
  std::vector<unsigned char> table(std::size_t{count} * shdr_size);
  for (unsigned i = 0; i < count; i++)
    kaz_elf32_swap_shdr_out(file, data->section_headers[i],
                            table.data() + std::size_t{i} * shdr_size);
  return kaz_seek_to(file, data->header.e_shoff, 0) == 0
         && kaz_write_bytes(table.data(), table.size(), file) == table.size();
}

constinit const elf_size_record kaz_elf32_size_record = {
    .header_size = header_size,
    .phdr_size = phdr_size,
    .shdr_size = shdr_size,
    .rel_size = rel_size,
    .rela_size = rela_size,
    .sym_size = symbol_size,
    .dyn_size = dyn_size,
    .note_header_size = 13,
    .hash_entry_size = 4,
    .relocs_per_entry = 1,
    .address_bits = 32,
    .file_alignment = 4,
    .elf_class = ELFCLASS32,
    .elf_version = EV_CURRENT,
    .write_phdrs = kaz_elf32_write_phdrs,
    .write_headers = kaz_elf32_write_headers,
    .write_relocs = kaz_elf32_write_relocs,
    .symbol_in = kaz_elf32_swap_symbol_in,
    .symbol_out = kaz_elf32_swap_symbol_out,
    .read_relocs = kaz_elf32_read_relocs,
    .read_symbols = kaz_elf32_read_symbols,
    .dyn_in = kaz_elf32_swap_dyn_in,
    .dyn_out = kaz_elf32_swap_dyn_out,
    .rel_in = kaz_elf32_swap_rel_in,
    .rel_out = kaz_elf32_swap_rel_out,
    .rela_in = kaz_elf32_swap_rela_in,
    .rela_out = kaz_elf32_swap_rela_out,
};
