// ELF string sections: blocks read from the file into its pool, string
// sections read once and kept (with one NUL of our own after the bytes, so
// a table without a final NUL still ends every string), strings by offset,
// and the symbol hash of ".hash" sections.

#include <cstring>

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_bytes.h"

namespace {

// SIZE bytes at POSITION followed by PAD zero bytes, never more than the
// file holds: the range is checked before the pool gives anything.
unsigned char *read_padded(kaz_file *file, long position, std::size_t size, std::size_t pad)
{
  if (position < 0 || !kaz_fits_in_file(file, static_cast<std::uint64_t>(position), 1, size)) {
    kaz_record_error(kaz_err_truncated);
    return nullptr;
  }
  auto *bytes = static_cast<unsigned char *>(kaz_pool_alloc(file, size + pad));
  if (bytes == nullptr)
    return nullptr;
  if (!kaz_read_at(file, static_cast<std::uint64_t>(position), bytes, size)) {
    kaz_pool_release(file, bytes);
    return nullptr;
  }
  std::memset(bytes + size, 0, pad);
  return bytes;
}

elf_section_header *header_at(kaz_file *file, unsigned index)
{
  elf_file_data *data = elf_data(file);
  if (index >= data->section_header_count || data->section_headers == nullptr)
    return nullptr;
  return data->section_headers[index];
}

} // namespace

std::uint32_t kaz_elf_hash(const char *name) { return kaz_elf_hash_prefix(name, '\0'); }

std::uint32_t kaz_elf_hash_prefix(const char *name, char stop)
{
  std::uint32_t h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
       *p != 0 && *p != static_cast<unsigned char>(stop); p++) {
    h = (h << 4) + *p;
    std::uint32_t top = h & 0xf0000000u;
    if (top != 0) {
      h ^= top >> 24;
      h &= ~top;
    }
  }
  return h;
}

unsigned char *kaz_elf_read_block(kaz_file *file, long position, std::size_t size)
{
  return read_padded(file, position, size, 0);
}

unsigned char *kaz_elf_string_section(kaz_file *file, unsigned index)
{
  elf_section_header *header = header_at(file, index);
  // A symbol table is no string table, and its contents slot holds the
  // symbols a link reads from it.
  if (header == nullptr || header->sh_type == SHT_SYMTAB || header->sh_type == SHT_DYNSYM) {
    kaz_record_error(kaz_err_bad_value);
    return nullptr;
  }
  if (header->contents == nullptr)
    header->contents = read_padded(file, header->sh_offset, header->sh_size, 1);
  return header->contents;
}

const char *kaz_elf_string_at(kaz_file *file, unsigned index, std::uint32_t offset)
{
  if (offset == 0)
    return "";
  unsigned char *bytes = kaz_elf_string_section(file, index);
  if (bytes == nullptr)
    return nullptr;
  elf_section_header *header = header_at(file, index);
  if (offset >= header->sh_size) {
    unsigned names_index = elf_header(file)->e_shstrndx;
    const char *own_name;
    if (index == names_index && offset == header->sh_name)
      own_name = ".shstrtab";
    else
      own_name = kaz_elf_string_at(file, names_index, header->sh_name);
    kaz_error_hook("%s: invalid string offset %u >= %lu for section `%s'", kaz_display_name(file),
                   offset, static_cast<unsigned long>(header->sh_size),
                   own_name != nullptr ? own_name : "");
    return "";
  }
  return reinterpret_cast<const char *>(bytes) + offset;
}
