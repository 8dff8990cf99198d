// The generic ELF OS ABI sniffer: the identification byte EI_OSABI, then
// the ABI-tag and NetBSD identification notes, then "FreeBSD" in the
// identification padding.  Damaged notes are ignored, never trusted.

#include "arch/osabi.h"

#include "core/errors.h"
#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"

#include <cstdint>
#include <cstring>

namespace {

// The bytes of a note section that are read at most.
constexpr std::uint32_t max_note_bytes = 128;
constexpr std::uint32_t note_header_bytes = 12;

struct note_form {
  const char *section_name;
  const char *owner;  // with its NUL: name size is strlen + 1
  std::uint32_t description_size;
  int osabi;  // 0: the OS number in the first description word decides
};

constexpr note_form note_forms[] = {
    {".note.ABI-tag", "ZUB", 16, osabi_none},
    {".note.ABI-tag", "FreeBSD", 4, osabi_freebsd_elf},
    {".note.netbsd.ident", "NetBSD", 4, osabi_netbsd_elf},
};

int osabi_of_abi_tag_os(std::uint32_t os_number)
{
  switch (os_number) {
  case 0:
    return osabi_zub_linux;
  case 1:
    return osabi_zub_mevo;
  case 2:
    return osabi_solaris;
  }
  // One byte of a program file must not end the session: the OS is
  // simply not known.
  report_warning("generic_elf_osabi_sniff_abi_tag_sections: unknown OS number %u", os_number);
  return osabi_none;
}

std::uint32_t rounded_to_word(std::uint32_t size)
{
  return (size + 3) & ~std::uint32_t{3};
}

}  // namespace

void generic_elf_osabi_sniff_abi_tag_sections(kaz_file *file, kaz_section *section, void *result)
{
  const char *name = section->section_name;
  if (name == nullptr || section->stored_size == 0)
    return;
  bool wanted = false;
  for (const note_form &form : note_forms)
    wanted = wanted || std::strcmp(name, form.section_name) == 0;
  if (!wanted)
    return;

  unsigned char note[max_note_bytes];
  std::uint32_t length = section->stored_size < max_note_bytes ? section->stored_size : max_note_bytes;
  if (length < note_header_bytes || !kaz_read_section_contents(file, section, note, 0, length))
    return;
  auto word = file->file_vector->hdr_load32;
  std::uint32_t name_size = word(note);
  std::uint32_t description_size = word(note + 4);
  std::uint32_t note_type = word(note + 8);
  // Sizes are checked one at a time so that huge ones cannot wrap the sum.
  if (name_size > length || description_size > length ||
      note_header_bytes + rounded_to_word(name_size) + description_size > length)
    return;
  const unsigned char *owner = note + note_header_bytes;
  const unsigned char *description = owner + rounded_to_word(name_size);

  for (const note_form &form : note_forms) {
    std::uint32_t owner_size = static_cast<std::uint32_t>(std::strlen(form.owner)) + 1;
    if (std::strcmp(name, form.section_name) != 0 || name_size != owner_size ||
        description_size != form.description_size || note_type != 1 ||
        std::memcmp(owner, form.owner, owner_size) != 0)
      continue;
    int osabi = form.osabi != osabi_none ? form.osabi : osabi_of_abi_tag_os(word(description));
    if (osabi != osabi_none)
      *static_cast<int *>(result) = osabi;
    return;
  }
}

int elf_ident_osabi_sniffer(kaz_file *file)
{
  const unsigned char *ident = elf_header(file)->e_ident;
  int osabi = osabi_none;
  switch (ident[7]) {
  case 0:
    kaz_map_over_sections(file, generic_elf_osabi_sniff_abi_tag_sections, &osabi);
    break;
  case 1:
    osabi = osabi_hpux_elf;
    break;
  case 2:
    osabi = osabi_netbsd_elf;
    break;
  case 3:
    osabi = osabi_zub_linux;
    break;
  case 4:
    osabi = osabi_zub_mevo;
    break;
  case 6:
    osabi = osabi_solaris;
    break;
  case 9:
    osabi = osabi_freebsd_elf;
    break;
  }
  if (osabi == osabi_none && std::memcmp(ident + 8, "FreeBSD", 8) == 0)
    osabi = osabi_freebsd_elf;
  return osabi;
}
