// The i386 ELF back end: its back-end record, the larger per-file record
// that the i386 vector keeps for every file it reads or writes, the i386
// local-label names, the process notes of i386 core files and the small
// output hooks.  The relocation types are in elf_i386_relocs.cc.

#include <cstring>

#include "objfile-lib/elf.h"
#include "objfile-lib/elf_i386_link.h"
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

// A process-status note of 144 bytes: the signal, the process and the
// general registers.
bool elf_i386_read_prstatus_note(kaz_file *file, const elf_note *note)
{
  if (note->descriptor_size != 144)
    return false;
  elf_file_data *data = elf_data(file);
  const kaz_target_vector *v = file->file_vector;
  data->core_signal = v->load16(note->descriptor + 12);
  data->core_pid = static_cast<int>(v->load32(note->descriptor + 24));
  return kaz_elf_make_register_section(file, ".reg", 68, note->descriptor_position + 72);
}

// A process-information note of 124 bytes: the program's name and its
// command line, less one trailing blank.
bool elf_i386_read_psinfo_note(kaz_file *file, const elf_note *note)
{
  if (note->descriptor_size != 124)
    return false;
  elf_file_data *data = elf_data(file);
  data->core_program = kaz_elf_copy_text(file, note->descriptor + 28, 16);
  data->core_command = kaz_elf_copy_text(file, note->descriptor + 44, 80);
  if (data->core_program == nullptr || data->core_command == nullptr)
    return false;
  std::size_t length = std::strlen(data->core_command);
  if (length > 0 && data->core_command[length - 1] == ' ')
    data->core_command[length - 1] = '\0';
  return true;
}

bool elf_i386_fake_section_hook(kaz_file *, elf_section_header *header, kaz_section *section)
{
  if (std::strcmp(section->section_name, ".reloc") == 0)
    header->sh_type = SHT_PROGBITS;
  return true;
}

void elf_i386_mark_freebsd(kaz_file *file)
{
  elf_header(file)->e_ident[EI_OSABI] = ELFOSABI_FREEBSD;
}

namespace {

// Every hook not set here is null.
constexpr elf_backend_record make_backend()
{
  elf_backend_record r{};
  r.kaz_arch = kaz_arch_i386;
  r.elf_machine = EM_386;
  r.max_page_size = 0x1000;
  r.rela_to_howto = elf_i386_info_to_howto;
  r.rel_to_howto = elf_i386_rel_to_howto;
  r.object_hook = elf_i386_object_hook;
  r.fake_section_hook = elf_i386_fake_section_hook;
  r.read_prstatus_note = elf_i386_read_prstatus_note;
  r.read_psinfo_note = elf_i386_read_psinfo_note;
  r.reloc_class = elf_i386_reloc_class;
  r.create_dynamic_sections = elf_i386_create_dynamic_sections;
  r.check_relocs = elf_i386_check_relocs;
  r.adjust_dynamic_symbol = elf_i386_adjust_dynamic_symbol;
  r.size_dynamic_sections = elf_i386_size_dynamic_sections;
  r.relocate_section = elf_i386_relocate_section;
  r.finish_dynamic_symbol = elf_i386_finish_dynamic_symbol;
  r.finish_dynamic_sections = elf_i386_finish_dynamic_sections;
  r.gc_mark_hook = elf_i386_gc_mark_hook;
  r.gc_sweep_hook = elf_i386_gc_sweep_hook;
  r.copy_indirect_symbol = elf_i386_copy_indirect_symbol;
  r.hide_symbol = kaz_elf_hide_symbol;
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
