// The i386 back end of the NLM layer: the 32-bit relocation word of fixups
// and imports, the import and external records, the folding of addends
// into contents before they are written, and the 130-byte fixed header.

#include <cstring>
#include <iterator>

#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/nlm.h"

namespace {

// Its meaning depends on the record. In a fixup, set means the target is the code image and clear
// the data image; in an import, set means an absolute reference and clear a pc-relative one.
constexpr std::uint32_t target_bit = 0x80000000u;  // code image / absolute
constexpr std::uint32_t place_bit = 0x40000000u;   // the location is in the code image
constexpr unsigned i386_fixed_header_bytes = 130;

// The header's words and where each lies; the magic and the module name
// are copied as bytes.
struct header_word_field {
  unsigned offset;
  std::uint32_t nlm_fixed_header::*field;
};

// Both fixed_header_in and fixed_header_out walk this table, so reading and writing cannot
// disagree on an offset. The gap between 28 and 42 is the module name, and the last word, at 126,
// ends at byte 130, the size of the header.
constexpr header_word_field header_words[] = {
    {24, &nlm_fixed_header::header_version},
    {42, &nlm_fixed_header::code_image_offset},
    {46, &nlm_fixed_header::code_image_size},
    {50, &nlm_fixed_header::data_image_offset},
    {54, &nlm_fixed_header::data_image_size},
    {58, &nlm_fixed_header::uninitialized_data_size},
    {62, &nlm_fixed_header::custom_data_offset},
    {66, &nlm_fixed_header::custom_data_size},
    {70, &nlm_fixed_header::module_dependency_offset},
    {74, &nlm_fixed_header::module_dependency_count},
    {78, &nlm_fixed_header::fixup_offset},
    {82, &nlm_fixed_header::fixup_count},
    {86, &nlm_fixed_header::external_reference_offset},
    {90, &nlm_fixed_header::external_reference_count},
    {94, &nlm_fixed_header::publics_offset},
    {98, &nlm_fixed_header::publics_count},
    {102, &nlm_fixed_header::debug_info_offset},
    {106, &nlm_fixed_header::debug_record_count},
    {110, &nlm_fixed_header::code_start_offset},
    {114, &nlm_fixed_header::exit_procedure_offset},
    {118, &nlm_fixed_header::check_unload_procedure_offset},
    {122, &nlm_fixed_header::module_type},
    {126, &nlm_fixed_header::module_flags},
};
constexpr unsigned module_name_offset = 28;

// Accepts only a full, unshifted 32-bit field, the one shape a relocation word can stand for. It
// does not look at is_pc_relative, so both howtos of this back end pass and callers test that
// themselves.
bool plain_32(const kaz_howto *howto)
{
  return howto->right_shift == 0 && howto->size_code == 2 && howto->bit_width == 32 &&
         howto->bit_offset == 0 && howto->source_mask == 0xffffffffu &&
         howto->field_mask == 0xffffffffu;
}

kaz_section *section_named(kaz_file *file, const char *name)
{
  return kaz_find_section(file, name);
}

// Decodes one word for a fixup (null symbol) or an import. For example, the fixup 0xC0000010 has
// both bits set: its target is .text, its location is in .text too, and clearing the bits leaves
// offset 0x10. The fixup 0x00000010 would mean .data for both.
bool nlm_i386_read_reloc_word(kaz_file *file, nlm_symbol *symbol, kaz_section **section, kaz_reloc *reloc)
{
  unsigned char bytes[4];
  if (!nlm_read_exact(file, bytes, sizeof bytes))
    return false;
  std::uint32_t word = file->file_vector->load32(bytes);
  if (symbol != nullptr) {
    // The slot must point into the caller's symbol table, which is not known yet.
    // nlm_read_reloc_table fills it in later.
    reloc->reloc_symbol_slot = nullptr;
    reloc->reloc_howto = (word & target_bit) != 0 ? &nlm_i386_howto_32 : &nlm_i386_howto_disp32;
  } else {
    kaz_section *target = section_named(file, (word & target_bit) != 0 ? ".text" : ".data");
    if (target == nullptr) {
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    // A fixup names no symbol, only an image, so it refers to the symbol of that image's section.
    reloc->reloc_symbol_slot = target->section_symbol_slot;
    reloc->reloc_howto = &nlm_i386_howto_32;
  }
  // Both flag bits must be gone before the word is used as an offset, which leaves 30 bits for it.
  word &= ~target_bit;
  *section = section_named(file, (word & place_bit) != 0 ? ".text" : ".data");
  word &= ~place_bit;
  reloc->reloc_offset = word;
  // The addend is already in the section contents, as addend_in_place in the howtos says.
  reloc->reloc_addend = 0;
  return true;
}

// Encodes one relocation as the reader above expects it. The word has no room for an addend, so
// nlm_i386_fold_addends must have moved it into the contents first; a remaining addend or a field
// that is not a plain 32-bit one is refused.
bool nlm_i386_write_reloc_word(kaz_file *file, kaz_section *section, const kaz_reloc *reloc)
{
  const kaz_howto *howto = reloc->reloc_howto;
  if (reloc->reloc_addend != 0 || !plain_32(howto)) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  const nlm_file_data *data = nlm_data(file);
  // The offset is counted from the start of the code or data image, not of the section. With a
  // code section at 0x1000, a relocation at 0x10 and text_low 0x1000, the value is 0x10, and the
  // place bit makes it 0x40000010.
  std::uint32_t value = section->section_vma + reloc->reloc_offset;
  if ((section->section_flags & SECTION_CODE) != 0) {
    value -= data->text_low;
    value |= place_bit;
  } else {
    value -= data->data_low;
  }
  const kaz_symbol *symbol = *reloc->reloc_symbol_slot;
  // A defined symbol is written as a fixup, where the target bit chooses between images, so a
  // pc-relative reference cannot be expressed. For an undefined symbol the same bit separates
  // absolute from pc-relative.
  if (symbol->symbol_section != &kaz_und_section) {
    if (howto->is_pc_relative) {
      kaz_record_error(kaz_err_bad_operation);
      return false;
    }
    if ((symbol->symbol_section->section_flags & SECTION_CODE) != 0)
      value |= target_bit;
  } else if (!howto->is_pc_relative) {
    value |= target_bit;
  } else if (!howto->pc_offset_included) {
    // The format's pc-relative form is the one whose howto has pc_offset_included.
    // nlm_i386_fold_addends converts plain 32-bit relocations of the other kind.
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  unsigned char bytes[4];
  file->file_vector->store32(value, bytes);
  return nlm_write_exact(file, bytes, sizeof bytes);
}

// Changes the bytes about to be written so that the relocation words need carry nothing but a
// place and a target. BYTES holds COUNT bytes of the section starting at OFFSET. The symbol value
// is added anew on each pass, so a relocation's field should go through here once.
bool nlm_i386_fold_addends(kaz_file *file, kaz_section *section, unsigned char *bytes, std::size_t offset,
                  std::size_t count)
{
  for (unsigned i = 0; i < section->reloc_total; i++) {
    kaz_reloc *reloc = section->output_relocs[i];
    // Skips relocations whose four bytes are not wholly in the buffer. The order keeps the
    // unsigned subtractions from wrapping. With offset 0x100 and count 0x20, a relocation at 0x11c
    // still fits with exactly 4 bytes left, and one at 0x11d does not.
    if (reloc->reloc_offset < offset || reloc->reloc_offset - offset > count ||
        count - (reloc->reloc_offset - offset) < 4)
      continue;
    unsigned char *field = bytes + (reloc->reloc_offset - offset);
    const kaz_symbol *symbol = *reloc->reloc_symbol_slot;
    std::uint32_t addend = reloc->reloc_addend + symbol->symbol_value;
    std::uint32_t flags = symbol->symbol_section->section_flags;
    // A section that is allocated but not loaded, such as .bss, is addressed as following the data
    // image. With a data image of 0x200 bytes, a symbol value of 8 and an addend of 4, the field
    // grows by 0x20c.
    if ((flags & SECTION_ALLOC) != 0 && (flags & SECTION_LOAD) == 0)
      addend += nlm_data(file)->fixed.data_image_size;
    const kaz_howto *howto = reloc->reloc_howto;
    if (addend != 0 && plain_32(howto)) {
      file->file_vector->store32(file->file_vector->load32(field) + addend, field);
      // Cleared because the contents now hold it; nlm_i386_write_reloc_word refuses a relocation
      // with an addend.
      reloc->reloc_addend = 0;
    }
    if (howto->is_pc_relative && !howto->pc_offset_included && plain_32(howto)) {
      file->file_vector->store32(
          file->file_vector->load32(field) + static_cast<std::uint32_t>(reloc->reloc_offset),
          field);
      // The field now matches the DISP32 form, so the howto must change with it. This also stops
      // the offset from being added a second time.
      reloc->reloc_howto = &nlm_i386_howto_disp32;
    }
  }
  return true;
}

// A record is a length byte, the name without a zero byte, a count, and that many relocation
// words. SYMBOL must arrive zeroed: with a count of zero its relocation fields are not touched,
// and otherwise the counter is only incremented.
bool nlm_i386_read_import(kaz_file *file, nlm_symbol *symbol)
{
  std::uint8_t length;
  if (!nlm_read_exact(file, &length, 1))
    return false;
  auto *name = static_cast<char *>(kaz_pool_alloc(file, length + 1u));
  if (name == nullptr || !nlm_read_exact(file, name, length))
    return false;
  name[length] = '\0';
  kaz_symbol &s = symbol->symbol;
  s.symbol_name = name;
  s.symbol_flags = 0;
  s.symbol_value = 0;
  s.symbol_section = &kaz_und_section;
  s.symbol_owner = file;
  unsigned char bytes[4];
  if (!nlm_read_exact(file, bytes, sizeof bytes))
    return false;
  std::uint32_t count = file->file_vector->hdr_load32(bytes);
  if (count == 0)
    return true;
  // Each word takes four bytes in the file, so an impossible count is refused before the larger
  // in-memory array is allocated for it.
  if (!kaz_fits_in_file(file, static_cast<std::uint64_t>(kaz_tell_position(file)), count, 4)) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }
  auto *relocs = static_cast<nlm_import_reloc *>(
      kaz_pool_zalloc(file, std::size_t{count} * sizeof(nlm_import_reloc)));
  if (relocs == nullptr)
    return false;
  symbol->import_relocs = relocs;
  for (std::uint32_t i = 0; i < count; i++) {
    if (!nlm_i386_read_reloc_word(file, symbol, &relocs[i].section, &relocs[i].reloc))
      return false;
    // Counted one at a time, so the count covers only relocations that were really read.
    symbol->import_reloc_count++;
  }
  return true;
}

// Writes a record in the layout nlm_i386_read_import reads. The length is one byte, so a name of
// 255 characters is the longest that can be written and 256 is an error, found before any byte
// goes out.
bool nlm_i386_write_external(kaz_file *file, unsigned count, const kaz_symbol *symbol,
                    const nlm_external_reloc *relocs)
{
  std::size_t length = std::strlen(symbol->symbol_name);
  if (length > 255) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  auto byte = static_cast<std::uint8_t>(length);
  unsigned char word[4];
  file->file_vector->store32(count, word);
  if (!nlm_write_exact(file, &byte, 1) || !nlm_write_exact(file, symbol->symbol_name, length) ||
      !nlm_write_exact(file, word, sizeof word))
    return false;
  for (unsigned i = 0; i < count; i++)
    if (!nlm_i386_write_reloc_word(file, relocs[i].section, relocs[i].reloc))
      return false;
  return true;
}

void nlm_i386_fixed_header_in(kaz_file *file, const void *raw, nlm_fixed_header *header)
{
  const auto *bytes = static_cast<const unsigned char *>(raw);
  std::memcpy(header->nlm_magic, bytes, nlm_magic_size);
  std::memcpy(header->module_name, bytes + module_name_offset, nlm_module_name_size);
  for (const header_word_field &w : header_words)
    header->*w.field = file->file_vector->hdr_load32(bytes + w.offset);
}

void nlm_i386_fixed_header_out(kaz_file *file, const nlm_fixed_header *header, void *raw)
{
  auto *bytes = static_cast<unsigned char *>(raw);
  // RAW must have room for the whole 130 bytes. Clearing it first means that a byte no field
  // covers is written as zero.
  std::memset(bytes, 0, i386_fixed_header_bytes);
  std::memcpy(bytes, header->nlm_magic, nlm_magic_size);
  std::memcpy(bytes + module_name_offset, header->module_name, nlm_module_name_size);
  for (const header_word_field &w : header_words)
    file->file_vector->hdr_store32(header->*w.field, bytes + w.offset);
}

} // namespace

// The absolute form, used for fixups and for imports with the target bit set.
constinit const kaz_howto nlm_i386_howto_32 = {
    .howto_code = 0,
    .right_shift = 0,
    .size_code = 2,
    .bit_width = 32,
    .is_pc_relative = false,
    .bit_offset = 0,
    .overflow_kind = overflow_bitfield,
    .special_fn = nullptr,
    .howto_name = "32",
    .addend_in_place = true,
    .source_mask = 0xffffffffu,
    .field_mask = 0xffffffffu,
    .pc_offset_included = false,
};

// The pc-relative form for imports. It differs from the absolute one in pc_offset_included as
// well, which nlm_i386_write_reloc_word requires of a pc-relative relocation.
constinit const kaz_howto nlm_i386_howto_disp32 = {
    .howto_code = 1,
    .right_shift = 0,
    .size_code = 2,
    .bit_width = 32,
    .is_pc_relative = true,
    .bit_offset = 0,
    .overflow_kind = overflow_signed,
    .special_fn = nullptr,
    .howto_name = "DISP32",
    .addend_in_place = true,
    .source_mask = 0xffffffffu,
    .field_mask = 0xffffffffu,
    .pc_offset_included = true,
};

// The table through which the common code reaches this file. The magic fills its 24 bytes with no
// zero byte at the end. With public_section null, read_symbols tells code from data by the top bit
// of a public's word, and with prefix_size 0 the fixed header starts the file.
constinit const nlm_backend_table nlm_i386_backend = {
    .magic = {'N', 'e', 't', 'W', 'a', 'r', 'e', ' ', 'L', 'o', 'a', 'd',
              'a', 'b', 'l', 'e', ' ', 'M', 'o', 'd', 'u', 'l', 'e', 0x1a},
    .fixed_header_size = i386_fixed_header_bytes,
    .prefix_size = 0,
    .arch = kaz_arch_i386,
    .machine = 0,
    .no_uninitialized_data = false,
    .recognize_prefix = nullptr,
    .write_prefix = nullptr,
    .read_reloc = nlm_i386_read_reloc_word,
    .fold_addends = nlm_i386_fold_addends,
    .read_import = nlm_i386_read_import,
    .write_reloc = nlm_i386_write_reloc_word,
    .public_section = nullptr,
    .public_offset = nullptr,
    .fixed_header_in = nlm_i386_fixed_header_in,
    .fixed_header_out = nlm_i386_fixed_header_out,
    .write_external = nlm_i386_write_external,
    .write_public = nullptr,
};
