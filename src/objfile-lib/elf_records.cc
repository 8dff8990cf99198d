// Conversions of the ELF32 structures between the file's bytes and the
// internal records, field by field through the vector's header byte-order
// operations, and the size record that every ELF32 vector shares.

#include <cstring>

#include "objfile-lib/elf.h"

namespace {

// Field access in the file's header byte order at a byte offset.
struct field_io {
  const kaz_target_vector *v;
  std::uint32_t w32(const void *base, std::size_t at) const
  {
    return v->hdr_load32(static_cast<const unsigned char *>(base) + at);
  }
  std::int32_t s32(const void *base, std::size_t at) const
  {
    return v->hdr_load32_signed(static_cast<const unsigned char *>(base) + at);
  }
  std::uint16_t w16(const void *base, std::size_t at) const
  {
    return v->hdr_load16(static_cast<const unsigned char *>(base) + at);
  }
  void put32(std::uint32_t value, void *base, std::size_t at) const
  {
    v->hdr_store32(value, static_cast<unsigned char *>(base) + at);
  }
  void put16(std::uint16_t value, void *base, std::size_t at) const
  {
    v->hdr_store16(value, static_cast<unsigned char *>(base) + at);
  }
};

field_io io(kaz_file *file)
{
  return {file->file_vector};
}

// Addresses sign-extend only under the back end's flag; with the 32-bit
// address type both loads give the same bits, but the choice is the back
// end's and kept here.
kaz_vma load_address(kaz_file *file, const void *base, std::size_t at)
{
  const auto *backend = elf_backend(file);
  field_io f = io(file);
  if (backend != nullptr && (backend->backend_flags & ELF_BACKEND_SIGN_EXTEND_VMA) != 0)
    return static_cast<kaz_vma>(f.s32(base, at));
  return f.w32(base, at);
}

constexpr std::uint32_t reserved_limit = SHN_LORESERVE;

} // namespace

void kaz_elf32_swap_header_in(kaz_file *file, const void *external, elf_file_header *header)
{
  field_io f = io(file);
  std::memcpy(header->e_ident, external, 16);
  header->e_type = f.w16(external, 16);
  header->e_machine = f.w16(external, 18);
  header->e_version = f.w32(external, 20);
  header->e_entry = load_address(file, external, 24);
  header->e_phoff = f.w32(external, 28);
  header->e_shoff = f.w32(external, 32);
  header->e_flags = f.w32(external, 36);
  header->e_ehsize = f.w16(external, 40);
  header->e_phentsize = f.w16(external, 42);
  header->e_phnum = f.w16(external, 44);
  header->e_shentsize = f.w16(external, 46);
  header->e_shnum = f.w16(external, 48);
  header->e_shstrndx = f.w16(external, 50);
}

void kaz_elf32_swap_header_out(kaz_file *file, const elf_file_header *header, void *external)
{
  field_io f = io(file);
  std::memcpy(external, header->e_ident, 16);
  f.put16(header->e_type, external, 16);
  f.put16(header->e_machine, external, 18);
  f.put32(header->e_version, external, 20);
  f.put32(header->e_entry, external, 24);
  f.put32(header->e_phoff, external, 28);
  f.put32(header->e_shoff, external, 32);
  f.put32(header->e_flags, external, 36);
  f.put16(static_cast<std::uint16_t>(header->e_ehsize), external, 40);
  f.put16(static_cast<std::uint16_t>(header->e_phentsize), external, 42);
  f.put16(static_cast<std::uint16_t>(header->e_phnum), external, 44);
  f.put16(static_cast<std::uint16_t>(header->e_shentsize), external, 46);
  // Counts that do not fit travel in section header 0.
  f.put16(header->e_shnum >= reserved_limit ? 0 : static_cast<std::uint16_t>(header->e_shnum),
          external, 48);
  f.put16(header->e_shstrndx >= reserved_limit ? std::uint16_t{SHN_XINDEX}
                                               : static_cast<std::uint16_t>(header->e_shstrndx),
          external, 50);
}

void kaz_elf32_swap_shdr_in(kaz_file *file, const void *external, elf_section_header *header)
{
  field_io f = io(file);
  header->sh_name = f.w32(external, 0);
  header->sh_type = f.w32(external, 4);
  header->sh_flags = f.w32(external, 8);
  header->sh_addr = load_address(file, external, 12);
  header->sh_offset = f.w32(external, 16);
  header->sh_size = f.w32(external, 20);
  header->sh_link = f.w32(external, 24);
  header->sh_info = f.w32(external, 28);
  header->sh_addralign = f.w32(external, 32);
  header->sh_entsize = f.w32(external, 36);
  header->owner_section = nullptr;
  header->contents = nullptr;
  header->being_made = false;
}

void kaz_elf32_swap_shdr_out(kaz_file *file, const elf_section_header *header, void *external)
{
  field_io f = io(file);
  f.put32(header->sh_name, external, 0);
  f.put32(header->sh_type, external, 4);
  f.put32(header->sh_flags, external, 8);
  f.put32(header->sh_addr, external, 12);
  f.put32(header->sh_offset, external, 16);
  f.put32(header->sh_size, external, 20);
  f.put32(header->sh_link, external, 24);
  f.put32(header->sh_info, external, 28);
  f.put32(header->sh_addralign, external, 32);
  f.put32(header->sh_entsize, external, 36);
}

void kaz_elf32_swap_phdr_in(kaz_file *file, const void *external, elf_program_header *header)
{
  field_io f = io(file);
  header->p_type = f.w32(external, 0);
  header->p_offset = f.w32(external, 4);
  header->p_vaddr = load_address(file, external, 8);
  header->p_paddr = load_address(file, external, 12);
  header->p_filesz = f.w32(external, 16);
  header->p_memsz = f.w32(external, 20);
  header->p_flags = f.w32(external, 24);
  header->p_align = f.w32(external, 28);
}

void kaz_elf32_swap_phdr_out(kaz_file *file, const elf_program_header *header, void *external)
{
  field_io f = io(file);
  f.put32(header->p_type, external, 0);
  f.put32(header->p_offset, external, 4);
  f.put32(header->p_vaddr, external, 8);
  f.put32(header->p_paddr, external, 12);
  f.put32(header->p_filesz, external, 16);
  f.put32(header->p_memsz, external, 20);
  f.put32(header->p_flags, external, 24);
  f.put32(header->p_align, external, 28);
}

void kaz_elf32_swap_symbol_in(kaz_file *file, const void *external, const void *extension,
                              elf_symbol_fields *internal)
{
  field_io f = io(file);
  const auto *bytes = static_cast<const unsigned char *>(external);
  internal->st_name = f.w32(external, 0);
  internal->st_value = load_address(file, external, 4);
  internal->st_size = f.w32(external, 8);
  internal->st_info = bytes[12];
  internal->st_other = bytes[13];
  internal->st_shndx = f.w16(external, 14);
  internal->shndx_extended = false;
  if (internal->st_shndx == SHN_XINDEX) {
    if (extension == nullptr)
      kaz_internal_abort("elfcode", __LINE__, __func__);
    internal->st_shndx = f.w32(extension, 0);
    internal->shndx_extended = true;
  }
}

void kaz_elf32_swap_symbol_out(kaz_file *file, const elf_symbol_fields *internal, void *external,
                               void *extension)
{
  field_io f = io(file);
  auto *bytes = static_cast<unsigned char *>(external);
  f.put32(internal->st_name, external, 0);
  f.put32(internal->st_value, external, 4);
  f.put32(internal->st_size, external, 8);
  bytes[12] = internal->st_info;
  bytes[13] = internal->st_other;
  std::uint32_t index = internal->st_shndx;
  // A real index in the reserved range must escape too, or it would read
  // back as a reserved value.
  bool escape = index > 0xffff || (internal->shndx_extended && !elf_is_real_index(index));
  if (escape) {
    if (extension == nullptr)
      kaz_internal_abort("elfcode", __LINE__, __func__);
    f.put16(std::uint16_t{SHN_XINDEX}, external, 14);
    f.put32(index, extension, 0);
  } else {
    f.put16(static_cast<std::uint16_t>(index), external, 14);
  }
}

void kaz_elf32_swap_rel_in(kaz_file *file, const void *external, elf_reloc_fields *internal)
{
  field_io f = io(file);
  internal->r_offset = f.w32(external, 0);
  internal->r_info = f.w32(external, 4);
  internal->r_addend = 0;
}

void kaz_elf32_swap_rela_in(kaz_file *file, const void *external, elf_reloc_fields *internal)
{
  field_io f = io(file);
  internal->r_offset = f.w32(external, 0);
  internal->r_info = f.w32(external, 4);
  internal->r_addend = f.s32(external, 8);
}

void kaz_elf32_swap_rel_out(kaz_file *file, const elf_reloc_fields *internal, void *external)
{
  field_io f = io(file);
  f.put32(internal->r_offset, external, 0);
  f.put32(internal->r_info, external, 4);
}

void kaz_elf32_swap_rela_out(kaz_file *file, const elf_reloc_fields *internal, void *external)
{
  field_io f = io(file);
  f.put32(internal->r_offset, external, 0);
  f.put32(internal->r_info, external, 4);
  f.put32(static_cast<std::uint32_t>(internal->r_addend), external, 8);
}

void kaz_elf32_swap_dyn_in(kaz_file *file, const void *external, elf_dyn_entry *internal)
{
  field_io f = io(file);
  internal->d_tag = f.w32(external, 0);
  internal->d_val = f.w32(external, 4);
}

void kaz_elf32_swap_dyn_out(kaz_file *file, const elf_dyn_entry *internal, void *external)
{
  field_io f = io(file);
  f.put32(internal->d_tag, external, 0);
  f.put32(internal->d_val, external, 4);
}

void kaz_elf_swap_verdef_in(kaz_file *file, const void *external, elf_verdef *internal)
{
  field_io f = io(file);
  internal->vd_version = f.w16(external, 0);
  internal->vd_flags = f.w16(external, 2);
  internal->vd_ndx = f.w16(external, 4);
  internal->vd_cnt = f.w16(external, 6);
  internal->vd_hash = f.w32(external, 8);
  internal->vd_aux = f.w32(external, 12);
  internal->vd_next = f.w32(external, 16);
}

void kaz_elf_swap_verdef_out(kaz_file *file, const elf_verdef *internal, void *external)
{
  field_io f = io(file);
  f.put16(internal->vd_version, external, 0);
  f.put16(internal->vd_flags, external, 2);
  f.put16(internal->vd_ndx, external, 4);
  f.put16(internal->vd_cnt, external, 6);
  f.put32(internal->vd_hash, external, 8);
  f.put32(internal->vd_aux, external, 12);
  f.put32(internal->vd_next, external, 16);
}

void kaz_elf_swap_verdaux_in(kaz_file *file, const void *external, elf_verdaux *internal)
{
  field_io f = io(file);
  internal->vda_name = f.w32(external, 0);
  internal->vda_next = f.w32(external, 4);
}

void kaz_elf_swap_verdaux_out(kaz_file *file, const elf_verdaux *internal, void *external)
{
  field_io f = io(file);
  f.put32(internal->vda_name, external, 0);
  f.put32(internal->vda_next, external, 4);
}

void kaz_elf_swap_verneed_in(kaz_file *file, const void *external, elf_verneed *internal)
{
  field_io f = io(file);
  internal->vn_version = f.w16(external, 0);
  internal->vn_cnt = f.w16(external, 2);
  internal->vn_file = f.w32(external, 4);
  internal->vn_aux = f.w32(external, 8);
  internal->vn_next = f.w32(external, 12);
}

void kaz_elf_swap_verneed_out(kaz_file *file, const elf_verneed *internal, void *external)
{
  field_io f = io(file);
  f.put16(internal->vn_version, external, 0);
  f.put16(internal->vn_cnt, external, 2);
  f.put32(internal->vn_file, external, 4);
  f.put32(internal->vn_aux, external, 8);
  f.put32(internal->vn_next, external, 12);
}

void kaz_elf_swap_vernaux_in(kaz_file *file, const void *external, elf_vernaux *internal)
{
  field_io f = io(file);
  internal->vna_hash = f.w32(external, 0);
  internal->vna_flags = f.w16(external, 4);
  internal->vna_other = f.w16(external, 6);
  internal->vna_name = f.w32(external, 8);
  internal->vna_next = f.w32(external, 12);
}

void kaz_elf_swap_vernaux_out(kaz_file *file, const elf_vernaux *internal, void *external)
{
  field_io f = io(file);
  f.put32(internal->vna_hash, external, 0);
  f.put16(internal->vna_flags, external, 4);
  f.put16(internal->vna_other, external, 6);
  f.put32(internal->vna_name, external, 8);
  f.put32(internal->vna_next, external, 12);
}

void kaz_elf_swap_versym_in(kaz_file *file, const void *external, std::uint16_t *internal)
{
  *internal = io(file).w16(external, 0);
}

void kaz_elf_swap_versym_out(kaz_file *file, const std::uint16_t *internal, void *external)
{
  io(file).put16(*internal, external, 0);
}

constinit const elf_size_record kaz_elf32_size_record = {
    .header_size = 52,
    .phdr_size = 32,
    .shdr_size = 40,
    .rel_size = 8,
    .rela_size = 12,
    .sym_size = 16,
    .dyn_size = 8,
    .note_header_size = 13,
    .hash_entry_size = 4,
    .relocs_per_entry = 1,
    .address_bits = 32,
    .file_alignment = 4,
    .elf_class = ELFCLASS32,
    .elf_version = EV_CURRENT,
    .write_phdrs = nullptr,
    .write_headers = nullptr,
    .write_relocs = nullptr,
    .symbol_in = kaz_elf32_swap_symbol_in,
    .symbol_out = kaz_elf32_swap_symbol_out,
    .read_relocs = nullptr,
    .read_symbols = kaz_elf32_read_symbols,
    .dyn_in = kaz_elf32_swap_dyn_in,
    .dyn_out = kaz_elf32_swap_dyn_out,
    .rel_in = kaz_elf32_swap_rel_in,
    .rel_out = kaz_elf32_swap_rel_out,
    .rela_in = kaz_elf32_swap_rela_in,
    .rela_out = kaz_elf32_swap_rela_out,
};
