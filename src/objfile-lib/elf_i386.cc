// The i386 ELF back end as far as reading needs it: its back-end record,
// the larger per-file record that the i386 vector keeps for every file it
// reads or writes, and the i386 local-label names.

#include <cstring>

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"

namespace {

// Header slots that point at the old record's embedded headers must follow
// the copy, or later reads would cache contents in a record nobody sees.
void repoint_embedded_headers(elf_file_data *from, elf_file_data *to)
{
  const auto *begin = reinterpret_cast<const unsigned char *>(from);
  const auto *end = begin + sizeof(elf_file_data);
  for (unsigned i = 0; i < to->section_header_count; i++) {
    auto *slot = reinterpret_cast<unsigned char *>(to->section_headers[i]);
    if (slot >= begin && slot < end)
      to->section_headers[i] =
          reinterpret_cast<elf_section_header *>(reinterpret_cast<unsigned char *>(to) + (slot - begin));
  }
}

} // namespace

bool elf_i386_make_object(kaz_file *file)
{
  // A record the library did not make has nowhere to keep format data.
  if (file->file_pool == nullptr)
    return kaz_stub_refuse(file);
  void *data = kaz_pool_zalloc(file, sizeof(elf_i386_file_data));
  if (data == nullptr)
    return false;
  file->format_data = data;
  return true;
}

bool elf_i386_object_hook(kaz_file *file)
{
  auto *grown = static_cast<elf_i386_file_data *>(kaz_pool_zalloc(file, sizeof(elf_i386_file_data)));
  if (grown == nullptr)
    return false;
  elf_file_data *old = elf_data(file);
  grown->elf = *old;
  repoint_embedded_headers(old, &grown->elf);
  file->format_data = grown;
  return true;
}

// The i386 assemblers also make local labels that start with ".X".
bool elf_i386_is_local_label(kaz_file *file, const char *name)
{
  return (name[0] == '.' && name[1] == 'X') || kaz_elf_is_local_label(file, name);
}

namespace {

// Every hook not set here is null.
constexpr elf_backend_record make_backend()
{
  elf_backend_record r{};
  r.kaz_arch = kaz_arch_i386;
  r.elf_machine = EM_386;
  r.max_page_size = 0x1000;
  r.object_hook = elf_i386_object_hook;
  r.format_vma = kaz_elf_format_vma;
  r.print_vma = kaz_elf_print_vma;
  r.size_record = &kaz_elf32_size_record;
  r.got_header_size = 12;
  r.plt_header_size = 16;
  r.backend_flags = 0x79184;
  return r;
}

} // namespace

constinit const elf_backend_record kaz_elf32_i386_backend = make_backend();
