// Writing a NetWare Loadable Module: the layout of headers, code, data and
// other contents, contents stored with what the back end folds into them,
// and the closing write of fixups, externals, publics, debug records and
// the fixed header, located by the offsets the header then records.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/nlm.h"

namespace {

// VALUE aligned up to ALIGNMENT; a sum that wraps gives 0xFFFFFFFF.
std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment)
{
  std::uint64_t sum = std::uint64_t{value} + alignment - 1;
  // The sum is formed in 64 bits so the carry shows here instead of wrapping. ALIGNMENT must be a
  // power of two for the mask below to work: 0x1234 with 16 gives 0x1243, masked to 0x1240.
  if (sum > 0xffffffffu)
    return 0xffffffffu;
  return static_cast<std::uint32_t>(sum & ~std::uint64_t{alignment - 1});
}

std::uint32_t alignment_of(const kaz_section *section)
{
  // Shifting a 32-bit one by 32 or more is undefined, so larger exponents are held at 2^31.
  return section->align_log2 < 32 ? std::uint32_t{1} << section->align_log2 : 0x80000000u;
}

// Room to keep ahead of the code image. An optional header counts as present when its structure
// holds any nonzero byte, and this total must cover what the header writers emit, because
// nlm_write_object fails once they run past code_image_offset.
std::uint32_t header_bytes(kaz_file *file)
{
  const nlm_file_data *data = nlm_data(file);
  const nlm_backend_table *backend = nlm_backend(file);
  const nlm_variable_header &v = data->variable;
  std::uint32_t size = backend->prefix_size + backend->fixed_header_size + 19 +
                       v.description_length + v.screen_name_length + v.thread_name_length;
  if (nlm_any_nonzero(&data->version, sizeof data->version))
    size += 32;
  if (nlm_any_nonzero(&data->extended, sizeof data->extended))
    size += 124;
  if (nlm_any_nonzero(&data->notice, sizeof data->notice))
    size += 12 + data->notice.notice_length;
  if (nlm_any_nonzero(&data->custom, sizeof data->custom))
    size += 28 + data->custom.header_length;
  if (nlm_any_nonzero(&data->extra_sections, sizeof data->extra_sections))
    size += 28;
  return size;
}

bool has_output_relocs(const kaz_section *section)
{
  return section->output_relocs != nullptr && section->reloc_total != 0;
}

bool undefined(const kaz_reloc *reloc)
{
  // Sections are compared by address: every undefined symbol points at the one shared
  // kaz_und_section.
  return (*reloc->reloc_symbol_slot)->symbol_section == &kaz_und_section;
}

long position(kaz_file *file)
{
  return kaz_tell_position(file);
}

bool write_word(kaz_file *file, std::uint32_t value)
{
  unsigned char bytes[4];
  file->file_vector->hdr_store32(value, bytes);
  return nlm_write_exact(file, bytes, sizeof bytes);
}

bool write_name(kaz_file *file, const char *name)
{
  std::size_t length = std::strlen(name);
  // The length goes out as a single byte, so 255 is the limit. No terminator is written: "main"
  // becomes the byte 4 and four characters.
  if (length > 255) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  auto byte = static_cast<std::uint8_t>(length);
  return nlm_write_exact(file, &byte, 1) && nlm_write_exact(file, name, length);
}

// Fixups for relocations against defined symbols; the others are counted.
bool write_fixups(kaz_file *file, unsigned *externals)
{
  nlm_file_data *data = nlm_data(file);
  const nlm_backend_table *backend = nlm_backend(file);
  std::uint32_t fixups = 0;
  *externals = 0;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    // write_externals repeats this test. The two must stay alike, or the count handed over no
    // longer matches what it collects.
    if (!has_output_relocs(s) || (s->section_flags & (SECTION_CODE | SECTION_DATA)) == 0)
      continue;
    if (backend->write_reloc == nullptr) {
      kaz_record_error(kaz_err_bad_operation);
      return false;
    }
    for (unsigned i = 0; i < s->reloc_total; i++) {
      const kaz_reloc *reloc = s->output_relocs[i];
      if (undefined(reloc)) {
        // Nothing is written for an undefined symbol here; write_externals groups these
        // relocations by symbol and writes them after the fixups.
        ++*externals;
        continue;
      }
      if (!backend->write_reloc(file, s, reloc))
        return false;
      fixups++;
    }
  }
  data->fixed.fixup_count = fixups;
  return true;
}

// Collects the relocations against undefined symbols, sorts them so that those for one symbol lie
// side by side, and writes one record per run.
bool write_externals(kaz_file *file, unsigned expected)
{
  nlm_file_data *data = nlm_data(file);
  const nlm_backend_table *backend = nlm_backend(file);
  std::vector<nlm_external_reloc> externals;
  externals.reserve(expected);
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    if (!has_output_relocs(s) || (s->section_flags & (SECTION_CODE | SECTION_DATA)) == 0)
      continue;
    for (unsigned i = 0; i < s->reloc_total; i++)
      if (undefined(s->output_relocs[i]))
        externals.push_back({s->output_relocs[i], s});
  }
  if (externals.size() != expected)
    kaz_report_assertion("nlmcode", 1792);
  // An empty vector may have a null data pointer, which qsort need not accept even for zero
  // elements.
  if (!externals.empty())
    std::qsort(externals.data(), externals.size(), sizeof(nlm_external_reloc),
               nlm_compare_external_relocs);
  // The stream stands just behind the last fixup, so the externals' place is known only now, not
  // at layout time.
  data->fixed.external_reference_offset = static_cast<std::uint32_t>(position(file));
  std::uint32_t runs = 0;
  for (std::size_t i = 0; i < externals.size();) {
    const kaz_symbol *symbol = *externals[i].reloc->reloc_symbol_slot;
    std::size_t j = i + 1;
    // A run is recognised by symbol pointer, not by name. Sorted relocations for a, a, b give a
    // run of two (i = 0, j = 2) and a run of one (i = 2, j = 3), so the header counts two
    // references, not three.
    while (j < externals.size() && *externals[j].reloc->reloc_symbol_slot == symbol)
      j++;
    if (!backend->write_external(file, static_cast<unsigned>(j - i), symbol, &externals[i]))
      return false;
    runs++;
    i = j;
  }
  data->fixed.external_reference_count = runs;
  return true;
}

bool write_publics(kaz_file *file)
{
  nlm_file_data *data = nlm_data(file);
  const nlm_backend_table *backend = nlm_backend(file);
  data->fixed.publics_offset = static_cast<std::uint32_t>(position(file));
  std::uint32_t publics = 0;
  for (unsigned i = 0; i < file->symbol_count; i++) {
    const kaz_symbol *symbol = file->output_symbols[i];
    if ((symbol->symbol_flags & SYM_GLOBAL) == 0 || symbol->symbol_section == &kaz_und_section)
      continue;
    const kaz_section *section = symbol->symbol_section;
    kaz_vma offset;
    // A back end with its own rule supplies the offset complete; neither the code bit nor the
    // section check below is then applied.
    if (backend->public_offset != nullptr) {
      offset = backend->public_offset(file, symbol);
    } else {
      offset = symbol->symbol_value + section->section_vma;
      if ((section->section_flags & SECTION_CODE) != 0) {
        // The top bit tells code offsets from data offsets. A symbol of value 0x20 in a code
        // section at 0x1000, with text_low also 0x1000, is written as 0x80000020.
        offset = (offset - data->text_low) | 0x80000000u;
      } else if ((section->section_flags & (SECTION_DATA | SECTION_ALLOC)) != 0) {
        offset -= data->data_low;
      } else {
        // An offset needs a base in either the code or the data image. A global in any other kind
        // of section fails the whole write, whereas a debug record accepts it.
        kaz_record_error(kaz_err_bad_operation);
        return false;
      }
    }
    bool written = backend->write_public != nullptr
                       ? backend->write_public(file, symbol, offset)
                       : write_name(file, symbol->symbol_name) && write_word(file, offset);
    if (!written)
      return false;
    publics++;
  }
  data->fixed.publics_count = publics;
  return true;
}

bool write_debug_records(kaz_file *file)
{
  nlm_fixed_header &h = nlm_data(file)->fixed;
  const nlm_file_data *data = nlm_data(file);
  // An offset of all ones on entry means no debug records are wanted. It is turned into zero,
  // which write_fixed_header then replaces with the end of the file, leaving a count of zero.
  if (h.debug_info_offset == 0xffffffffu) {
    h.debug_info_offset = 0;
    h.debug_record_count = 0;
    return true;
  }
  h.debug_info_offset = static_cast<std::uint32_t>(position(file));
  std::uint32_t records = 0;
  unsigned symbols = file->output_symbols != nullptr ? file->symbol_count : 0;
  for (unsigned i = 0; i < symbols; i++) {
    const kaz_symbol *symbol = file->output_symbols[i];
    if ((symbol->symbol_flags & (SYM_LOCAL | SYM_GLOBAL)) == 0 ||
        (symbol->symbol_flags & SYM_DEBUG) != 0 || symbol->symbol_section == &kaz_und_section)
      continue;
    const kaz_section *section = symbol->symbol_section;
    kaz_vma offset = symbol->symbol_value + section->section_vma;
    std::uint8_t kind;
    // Kind 1 is relative to text_low and kind 0 to data_low; kind 2 keeps the full value. The kind
    // byte already separates code from data, so no top bit is set as it is for publics.
    if ((section->section_flags & SECTION_CODE) != 0) {
      kind = 1;
      offset -= data->text_low;
    } else if ((section->section_flags & (SECTION_DATA | SECTION_ALLOC)) != 0) {
      kind = 0;
      offset -= data->data_low;
    } else {
      kind = 2;
    }
    if (!nlm_write_exact(file, &kind, 1) || !write_word(file, offset) ||
        !write_name(file, symbol->symbol_name))
      return false;
    records++;
  }
  h.debug_record_count = records;
  return true;
}

bool write_fixed_header(kaz_file *file, std::vector<unsigned char> &raw)
{
  nlm_file_data *data = nlm_data(file);
  const nlm_backend_table *backend = nlm_backend(file);
  nlm_fixed_header &h = data->fixed;
  // Taken before the seek back to the start, while the stream still stands behind the last record.
  std::uint32_t end = static_cast<std::uint32_t>(position(file));
  // A part that was left out still has offset zero, which would point at the file's own beginning,
  // so it gets the end of the file instead.
  for (std::uint32_t *offset : {&h.code_image_offset, &h.data_image_offset, &h.custom_data_offset,
                                &h.module_dependency_offset, &h.fixup_offset,
                                &h.external_reference_offset, &h.publics_offset,
                                &h.debug_info_offset})
    if (*offset == 0)
      *offset = end;
  std::memcpy(h.nlm_magic, backend->magic, nlm_magic_size);
  h.header_version = 4;
  h.code_start_offset = static_cast<std::uint32_t>(file->entry_address - data->text_low);
  // Addresses become offsets from the start of the code image. The subtraction is done in place,
  // so running this twice on one file would subtract text_low twice.
  h.exit_procedure_offset -= static_cast<std::uint32_t>(data->text_low);
  // Zero stands for no such procedure and has to stay zero.
  if (h.check_unload_procedure_offset != 0)
    h.check_unload_procedure_offset -= static_cast<std::uint32_t>(data->text_low);
  if (kaz_seek_to(file, 0, SEEK_SET) != 0)
    return false;
  if (backend->write_prefix != nullptr) {
    if (!backend->write_prefix(file))
      return false;
    // The fixed header is written wherever the prefix ends, so the prefix must fill exactly the
    // room reserved for it.
    if (position(file) != static_cast<long>(backend->prefix_size))
      kaz_report_assertion("nlmcode", 2028);
  }
  backend->fixed_header_out(file, &h, raw.data());
  return nlm_write_exact(file, raw.data(), raw.size());
}

} // namespace

// Fixes the file layout once: the first pass totals sizes per kind of section, the second hands
// out positions, and common symbols are then moved into .bss. The sizes and alignments of the
// sections must be final before the first call.
bool nlm_compute_section_file_positions(kaz_file *file)
{
  // A second pass would change sizes and offsets that contents already written depend on.
  if (file->output_started)
    return true;
  nlm_file_data *data = nlm_data(file);
  const nlm_backend_table *backend = nlm_backend(file);
  kaz_section *bss = kaz_find_section(file, ".bss");
  // Common symbols are given space in .bss below, so the section has to exist even if nothing else
  // uses it.
  if (bss == nullptr) {
    if (!nlm_add_section(file, ".bss", 0, 0, SECTION_ALLOC))
      return false;
    bss = kaz_find_section(file, ".bss");
  }
  file->output_started = true;

  std::uint32_t headers = header_bytes(file);
  std::uint32_t code_size = 0, data_size = 0, other_size = 0, bss_size = 0;
  std::uint32_t code_align = 1, data_align = 1, other_align = 1;
  // Starts at the top of the 32-bit range so that the first section's lower address replaces it.
  data->text_low = 0xffffffffu;
  data->data_low = 0xffffffffu;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    std::uint32_t alignment = alignment_of(s);
    // The rounded size is stored back, so both passes add up the same numbers.
    s->stored_size = align_up(s->stored_size, alignment);
    // The first matching flag decides, so a section marked both code and data counts as code. The
    // second pass must test in the same order, or positions would not fit the totals.
    if ((s->section_flags & SECTION_CODE) != 0) {
      code_size += s->stored_size;
      data->text_low = std::min<kaz_vma>(data->text_low, s->section_vma);
      code_align = std::max(code_align, alignment);
    } else if ((s->section_flags & SECTION_DATA) != 0) {
      data_size += s->stored_size;
      data->data_low = std::min<kaz_vma>(data->data_low, s->section_vma);
      data_align = std::max(data_align, alignment);
    } else if ((s->section_flags & SECTION_HAS_CONTENTS) != 0) {
      other_align = std::max(other_align, alignment);
      other_size += s->stored_size;
    } else if ((s->section_flags & SECTION_ALLOC) != 0) {
      bss_size += s->stored_size;
    }
  }
  // Without an uninitialized area in the format, that space is counted as part of the data image.
  if (backend->no_uninitialized_data) {
    data_size += bss_size;
    bss_size = 0;
  }
  // With headers of 0x1a3 bytes, 0x50 bytes of code aligned to 16 and 0x30 bytes of data aligned
  // to 4, code lands at 0x1b0, data at 0x200 and the rest is aligned up from 0x230.
  std::uint32_t code_at = align_up(headers, code_align);
  std::uint32_t data_at = align_up(code_at + code_size, data_align);
  std::uint32_t other_at = align_up(data_at + data_size, other_align);

  nlm_fixed_header &h = data->fixed;
  // Recorded before the next loop, which uses code_at and data_at as moving cursors.
  h.code_image_offset = code_at;
  h.code_image_size = code_size;
  h.data_image_offset = data_at;
  h.data_image_size = data_size;
  h.uninitialized_data_size = bss_size;

  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    if ((s->section_flags & SECTION_CODE) != 0) {
      s->contents_pos = code_at;
      code_at += s->stored_size;
    } else if ((s->section_flags & SECTION_DATA) != 0) {
      s->contents_pos = data_at;
      data_at += s->stored_size;
    } else if ((s->section_flags & SECTION_HAS_CONTENTS) != 0) {
      s->contents_pos = other_at;
      other_at += s->stored_size;
    }
  }
  // The cursor now stands behind the last section with contents, where the fixups begin.
  h.fixup_offset = other_at;

  std::uint32_t common = 0;
  unsigned symbols = file->output_symbols != nullptr ? file->symbol_count : 0;
  for (unsigned i = 0; i < symbols; i++) {
    kaz_symbol *symbol = file->output_symbols[i];
    if (symbol->symbol_section != &kaz_com_section)
      continue;
    // A common symbol's value is its size until it is placed; it must be read before the value
    // becomes an offset.
    std::uint32_t size = symbol->symbol_value;
    symbol->symbol_section = bss;
    // Placed behind what .bss already holds. With 0x20 bytes there and alignment 4, commons of 6
    // and 8 bytes land at 0x20 and 0x28, and .bss ends at 0x30.
    symbol->symbol_value = bss->stored_size + common;
    common = align_up(common + size, alignment_of(bss));
  }
  if (common != 0) {
    if (backend->no_uninitialized_data)
      kaz_internal_abort("nlmcode", 1552, "nlm_compute_section_file_positions");
    h.uninitialized_data_size += common;
    // Added only after the loop, since the loop counts each offset from the old size.
    bss->stored_size += common;
  }
  return true;
}

bool nlm_store_section_contents(kaz_file *file, kaz_section *section, const void *bytes,
                                std::size_t offset, std::size_t count)
{
  // The first store freezes the layout, even when it has no bytes to write.
  if (!file->output_started && !nlm_compute_section_file_positions(file))
    return false;
  if (count == 0)
    return true;
  const void *out = bytes;
  std::vector<unsigned char> folded;
  const nlm_backend_table *backend = nlm_backend(file);
  if (has_output_relocs(section) && backend->fold_addends != nullptr) {
    // The folded addends change the bytes written, not the caller's.
    folded.assign(static_cast<const unsigned char *>(bytes),
                  static_cast<const unsigned char *>(bytes) + count);
    if (!backend->fold_addends(file, section, folded.data(), offset, count))
      return false;
    out = folded.data();
  }
  if (kaz_seek_to(file, section->contents_pos + static_cast<long>(offset), SEEK_SET) != 0)
    return false;
  return nlm_write_exact(file, out, count);
}

int nlm_compare_external_relocs(const void *a, const void *b)
{
  const auto *x = static_cast<const nlm_external_reloc *>(a);
  const auto *y = static_cast<const nlm_external_reloc *>(b);
  // The name comes first because write_externals relies on relocations for one symbol being
  // neighbours.
  int by_name = std::strcmp((*x->reloc->reloc_symbol_slot)->symbol_name,
                            (*y->reloc->reloc_symbol_slot)->symbol_name);
  if (by_name != 0)
    return by_name;
  // Compared, not subtracted, as a difference of offsets need not fit in an int.
  if (x->reloc->reloc_offset != y->reloc->reloc_offset)
    return x->reloc->reloc_offset < y->reloc->reloc_offset ? -1 : 1;
  return 0;
}

bool nlm_write_object(kaz_file *file)
{
  const nlm_backend_table *backend = nlm_backend(file);
  std::vector<unsigned char> raw(backend->fixed_header_size);
  if (!file->output_started && !nlm_compute_section_file_positions(file))
    return false;
  // Leaves a gap for the prefix and the fixed header, which are written last, once the offsets and
  // counts they record are known.
  if (kaz_seek_to(file, backend->prefix_size + backend->fixed_header_size, SEEK_SET) != 0)
    return false;
  if (!nlm_write_variable_header(file) || !nlm_write_auxiliary_headers(file)) {
    kaz_record_error(kaz_err_system);
    return false;
  }
  nlm_file_data *data = nlm_data(file);
  // The headers may end before the code image, because of alignment, but not inside it, where they
  // would overwrite stored contents.
  if (position(file) > static_cast<long>(data->fixed.code_image_offset)) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  if (kaz_seek_to(file, data->fixed.fixup_offset, SEEK_SET) != 0)
    return false;
  unsigned externals = 0;
  // The order matters: the count comes from the fixups pass, and each later part starts where the
  // one before it stopped.
  if (!write_fixups(file, &externals) || !write_externals(file, externals))
    return false;
  if (file->symbol_count != 0 && file->output_symbols != nullptr && !write_publics(file))
    return false;
  if (!write_debug_records(file))
    return false;
  return write_fixed_header(file, raw);
}
