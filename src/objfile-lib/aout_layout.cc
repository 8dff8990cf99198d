// Laying out an a.out output file: the magic number its flags choose, the
// addresses and file positions of the three standard sections for each
// magic (honouring addresses the user set), the writing of section
// contents, and the writer of the whole file.

#include <cstring>

#include "objfile-lib/aout.h"
#include "objfile-lib/kaz_bytes.h"
#include "support/catalog.h"

namespace {

// X aligned up to BOUNDARY (a power of two); all ones when that wraps.
std::uint32_t align_up(std::uint32_t x, std::uint32_t boundary)
{
  // Adding boundary - 1 and clearing the low bits rounds up: 0x1001 with a boundary of 0x1000
  // gives 0x2000, while 0x1000 stays put. The unsigned sum wraps around on overflow, which shows
  // as a sum below x.
  std::uint32_t sum = x + (boundary - 1);
  if (sum < x)
    return 0xffffffff;
  return sum & ~(boundary - 1);
}

std::uint32_t align_power(std::uint32_t x, unsigned power)
{
  return align_up(x, std::uint32_t{1} << power);
}

// The layout functions ask this before they assign an address. set_vma leaves the bit alone, so an
// address computed here is not mistaken for one the user chose.
bool user_set(const kaz_section *section)
{
  return (section->section_state_bits & SECTION_STATE_USER_SET_VMA) != 0;
}

void set_size(kaz_section *section, std::uint32_t size)
{
  section->stored_size = size;
  section->final_size = size;
}

void set_vma(kaz_section *section, kaz_vma vma)
{
  section->section_vma = vma;
}

void set_magic(aout_exec_header *header, std::uint32_t magic)
{
  // The magic takes the low 16 bits and must fit them, since it is not masked. The upper half,
  // where aout_i386_write_object puts the machine type, survives.
  header->info_word = (header->info_word & 0xffff0000) | magic;
}

bool write_at(kaz_file *file, std::uint64_t position, const void *bytes, std::size_t count)
{
  return kaz_seek_to(file, static_cast<long>(position), 0) == 0 &&
         kaz_write_bytes(bytes, count, file) == count;
}

// The text of an OMAGIC or NMAGIC file starts right after the header, at
// 0 unless the user placed it; gives the address just past it.
kaz_vma place_text_after_header(kaz_section *text, std::uint64_t position)
{
  text->contents_pos = static_cast<long>(position);
  if (!user_set(text))
    set_vma(text, 0);
  return text->section_vma + text->stored_size;
}

// Copies the sizes as they stand, so the callers finish padding the sections first.
void store_section_sizes(aout_exec_header *header, const kaz_section *text,
                         const kaz_section *data_section, const kaz_section *bss,
                         std::uint32_t magic)
{
  header->text_size = text->stored_size;
  header->data_size = data_section->stored_size;
  header->bss_size = bss->stored_size;
  set_magic(header, magic);
}

} // namespace

// A read-only section with contents can go into a demand-paged file when it fits wholly between
// the end of the text and the start of the data. With text at 0x1000 of size 0x800 and data at
// 0x3000, a section at 0x1800 of size 0x200 qualifies. The sums are made in 64 bits so that an end
// near the top of the 32-bit address space cannot wrap.
bool aout_section_merges_with_text(kaz_file *file, const kaz_section *section)
{
  const aout_file_data *data = aout_data(file);
  const kaz_section *text = data->text_section;
  const kaz_section *data_section = data->data_section;
  constexpr std::uint32_t needed = SECTION_HAS_CONTENTS | SECTION_READONLY;
  return (section->section_flags & needed) == needed && text != nullptr &&
         data_section != nullptr &&
         std::uint64_t{text->section_vma} + text->stored_size <= section->section_vma &&
         std::uint64_t{section->section_vma} + section->stored_size <= data_section->section_vma &&
         (file->file_flags & FILE_DEMAND_PAGED) != 0;
}

void aout_adjust_omagic(kaz_file *file, aout_exec_header *header)
{
  aout_file_data *data = aout_data(file);
  kaz_section *text = data->text_section;
  kaz_section *data_section = data->data_section;
  kaz_section *bss = data->bss_section;
  // position runs through the file and vma through memory. They part when the user places a
  // section, because text and data stay back to back in the file whatever their addresses.
  std::uint64_t position = data->exec_header_size;
  kaz_vma vma = place_text_after_header(text, position);
  position += text->stored_size;

  if (!user_set(data_section))
    set_vma(data_section, vma);
  else
    vma = data_section->section_vma;
  data_section->contents_pos = static_cast<long>(position);
  position += data_section->stored_size;
  vma += data_section->stored_size;

  if (!user_set(bss)) {
    set_vma(bss, vma);
  } else if (bss->section_vma > vma) {
    // The data grows up to where the user wants the bss.
    std::uint32_t pad = bss->section_vma - vma;
    // With data at 0x1000 of size 0x100 and bss placed at 0x1180, pad is 0x80 and the data section
    // grows to 0x180. The file position moves along, since the padding is now part of the data.
    set_size(data_section, data_section->stored_size + pad);
    position += pad;
  }
  bss->contents_pos = static_cast<long>(position);

  store_section_sizes(header, text, data_section, bss, OMAGIC);
}

void aout_adjust_zmagic(kaz_file *file, aout_exec_header *header)
{
  aout_file_data *data = aout_data(file);
  const aout_backend_table *backend = aout_backend(file);
  kaz_section *text = data->text_section;
  kaz_section *data_section = data->data_section;
  kaz_section *bss = data->bss_section;
  std::uint32_t page = data->page_size;

  bool header_in_text = backend->text_includes_header || data->subformat == aout_subformat_qmagic;
  text->contents_pos = header_in_text ? data->exec_header_size : data->zmagic_block_size;
  std::uint32_t text_pad;
  if (!user_set(text)) {
    // A file that still has relocations starts at 0, any other at the back end's default address.
    // A header that counts as text shifts the text up by its size.
    kaz_vma start = (file->file_flags & FILE_HAS_RELOCS) != 0 ? 0 : backend->default_text_vma;
    set_vma(text, start + (header_in_text ? data->exec_header_size : 0));
    text_pad = 0;
  } else if (header_in_text) {
    // Makes up for a user address that is out of step with the file position within a page, so
    // that the rounding below brings the end address of the text to a page boundary. With a page
    // of 0x1000, contents at 0x20 and an address of 0x1100, this is 0xf20.
    text_pad = (static_cast<std::uint32_t>(text->contents_pos) - text->section_vma) & (page - 1);
  } else {
    text_pad = (0u - text->section_vma) & (page - 1);
  }

  std::uint32_t text_end;
  if (header_in_text) {
    text_end = static_cast<std::uint32_t>(text->contents_pos) + text->stored_size;
    // The header shares the text's pages, so header and text are rounded together: a header of
    // 0x20 and text of 0x1000 need 0xfe0 more bytes to reach 0x2000.
    text_pad += align_up(text_end, page) - text_end;
  } else {
    text_end = text->stored_size;
    text_pad += align_up(text_end, page) - text_end;
    text_end += static_cast<std::uint32_t>(text->contents_pos);
  }
  set_size(text, text->stored_size + text_pad);

  if (!user_set(data_section))
    set_vma(data_section, align_up(text->section_vma + text->stored_size, data->segment_size));
  if (backend->zmagic_contiguous) {
    // The gap is signed because a user address may put the data below the end of the text. Only a
    // positive gap is filled, by growing the text up to the data.
    std::int64_t gap = std::int64_t{data_section->section_vma} -
                       (std::int64_t{text->section_vma} + text->stored_size);
    if (gap > 0)
      set_size(text, text->stored_size + static_cast<std::uint32_t>(gap));
  }
  // Taken after the last change to the text size, or the data would overlap the text in the file.
  data_section->contents_pos = text->contents_pos + text->stored_size;

  header->text_size = text->stored_size;
  if (header_in_text && !backend->exec_header_not_counted)
    header->text_size += data->exec_header_size;
  set_magic(header, data->subformat == aout_subformat_qmagic ? QMAGIC : ZMAGIC);

  set_size(data_section, align_power(data_section->stored_size, bss->align_log2));
  header->data_size = align_up(data_section->stored_size, page);
  // The padding to the page goes into the header's data size but not into the section's own. Data
  // of 0x1234 with a page of 0x1000 gives 0x2000 in the header and a data_pad of 0xdcc; a bss of
  // 0x1000 right behind it is then recorded as 0x234, and one of 0x500 as 0.
  std::uint32_t data_pad = header->data_size - data_section->stored_size;

  if (!user_set(bss))
    set_vma(bss, data_section->section_vma + data_section->stored_size);
  // A bss right after the data takes the data's padding to the page:
  // the header tells the smaller size.
  if (align_power(bss->section_vma, bss->align_log2) ==
      data_section->section_vma + data_section->stored_size)
    header->bss_size = data_pad > bss->stored_size ? 0 : bss->stored_size - data_pad;
  else
    header->bss_size = bss->stored_size;
}

void aout_adjust_nmagic(kaz_file *file, aout_exec_header *header)
{
  aout_file_data *data = aout_data(file);
  kaz_section *text = data->text_section;
  kaz_section *data_section = data->data_section;
  kaz_section *bss = data->bss_section;
  std::uint64_t position = data->exec_header_size;
  kaz_vma vma = place_text_after_header(text, position);
  position += text->stored_size;

  // The data follows the text directly in the file, while in memory it moves up to the next
  // segment boundary unless the user placed it.
  data_section->contents_pos = static_cast<long>(position);
  if (!user_set(data_section))
    set_vma(data_section, align_up(vma, data->segment_size));
  vma = data_section->section_vma + data_section->stored_size;
  // The bss follows the data at its own alignment.
  std::uint32_t pad = align_power(vma, bss->align_log2) - vma;
  // Data ending at 0x2105 before a bss aligned to 16 bytes grows by 0xb, to end at 0x2110.
  set_size(data_section, data_section->stored_size + pad);
  position += data_section->stored_size;

  if (!user_set(bss))
    set_vma(bss, vma);

  store_section_sizes(header, text, data_section, bss, NMAGIC);
}

bool aout_32_adjust_sizes_and_vmas(kaz_file *file, std::uint32_t *text_size)
{
  if (!aout_32_make_standard_sections(file))
    return false;
  aout_file_data *data = aout_data(file);
  // A decided magic marks the layout as done. Another pass would pad the sections again, so this
  // returns at once and leaves *text_size unwritten.
  if (data->magic_kind != aout_magic_kind::undecided)
    return true;
  // A file whose architecture was never set still needs the back end's
  // sizes, or its sections would overwrite the header.
  if (data->page_size == 0 && !aout_backend(file)->set_sizes(file))
    return false;
  kaz_section *text = data->text_section;
  set_size(text, align_power(text->stored_size, text->align_log2));
  *text_size = text->stored_size;

  if ((file->file_flags & FILE_DEMAND_PAGED) != 0)
    data->magic_kind = aout_magic_kind::z;
  else if ((file->file_flags & FILE_PURE_TEXT) != 0)
    data->magic_kind = aout_magic_kind::n;
  else
    data->magic_kind = aout_magic_kind::o;

  switch (data->magic_kind) {
  case aout_magic_kind::o:
    aout_adjust_omagic(file, data->exec_header);
    break;
  case aout_magic_kind::z:
    aout_adjust_zmagic(file, data->exec_header);
    break;
  case aout_magic_kind::n:
    aout_adjust_nmagic(file, data->exec_header);
    break;
  default:
    kaz_internal_abort("aoutx", 1201, "aout_32_adjust_sizes_and_vmas");
  }
  return true;
}

bool aout_32_store_section_contents(kaz_file *file, kaz_section *section, const void *bytes,
                                    std::size_t offset, std::size_t count)
{
  // The layout fixes the file positions that the write below depends on, so it comes before any
  // contents go out.
  if (!file->output_started) {
    std::uint32_t text_size;
    if (!aout_32_adjust_sizes_and_vmas(file, &text_size))
      return false;
  }
  aout_file_data *data = aout_data(file);
  if (section == data->bss_section) {
    kaz_record_error(kaz_err_no_contents);
    return false;
  }
  if (section != data->text_section && section != data->data_section) {
    if (!aout_section_merges_with_text(file, section)) {
      kaz_error_hook(catalog_translate_in_domain(
                         "kaz", "%s: can not represent section `%s' in a.out object file format"),
                     file->file_name, section->section_name);
      kaz_record_error(kaz_err_unrepresentable);
      return false;
    }
    const kaz_section *text = data->text_section;
    // The section keeps the same distance from the text in the file as in memory: text at file
    // position 0x20 and address 0x1020 puts a section at 0x1820 at position 0x820.
    section->contents_pos = text->contents_pos + (section->section_vma - text->section_vma);
  }
  if (count == 0)
    return true;
  return write_at(file, std::uint64_t(section->contents_pos) + offset, bytes, count);
}

bool aout_i386_write_object(kaz_file *file)
{
  aout_file_data *data = aout_data(file);
  aout_exec_header *header = data->exec_header;
  header->info_word = (header->info_word & 0xff00ffff) | (aout_machine_i386 << 16);
  data->reloc_entry_size = 8;
  // If no section contents were stored, nothing may have laid the file out yet, and the header
  // needs the final sizes.
  if (data->magic_kind == aout_magic_kind::undecided) {
    std::uint32_t text_size;
    if (!aout_32_adjust_sizes_and_vmas(file, &text_size))
      return false;
  }
  header->symbols_size = file->symbol_count * aout_symbol_entry_bytes;
  header->entry_point = file->entry_address;
  header->text_reloc_size = data->text_section->reloc_total * data->reloc_entry_size;
  header->data_reloc_size = data->data_section->reloc_total * data->reloc_entry_size;

  unsigned char raw[aout_exec_header_bytes];
  aout_32_exec_header_out(file, header, raw);
  if (!write_at(file, 0, raw, sizeof raw))
    return false;

  std::uint64_t relocs_at = std::uint64_t{aout_exec_header_bytes} + header->text_size +
                            header->data_size;
  // The text relocations come first in the file, then the data relocations, then the symbols. Each
  // step seeks for itself because the symbols are written before the relocations.
  std::uint64_t symbols_at = relocs_at + header->text_reloc_size + header->data_reloc_size;
  if (file->output_symbols != nullptr && file->symbol_count != 0) {
    if (kaz_seek_to(file, static_cast<long>(symbols_at), 0) != 0 || !aout_32_write_symbols(file))
      return false;
  }
  if (kaz_seek_to(file, static_cast<long>(relocs_at), 0) != 0 ||
      !aout_32_write_relocs(file, data->text_section))
    return false;
  if (kaz_seek_to(file, static_cast<long>(relocs_at + header->text_reloc_size), 0) != 0 ||
      !aout_32_write_relocs(file, data->data_section))
    return false;
  return true;
}
