// Writing an edited ".eh_frame" input once it is relocated: kept entries
// move together, FDEs point at their (possibly shared) CIE, pointers
// become PC-relative where the parse decided so, and each FDE's code
// address goes into the search table that ".eh_frame_hdr" holds sorted.

#include "objfile-lib/eh_frame.h"

#include <algorithm>
#include <cstring>

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"
#include "support/checked_memory.h"

namespace {

// Gives the address of the section's first byte in the output, or just its offset when it has no
// output section.
kaz_vma output_place(const kaz_section *section)
{
  const kaz_section *out = section->output_section_of;
  return (out != nullptr ? out->section_vma : 0) + section->offset_in_output;
}

// Skips a LEB128 number that must end before END; false when it does not.
bool skip_leb(const unsigned char *&p, const unsigned char *end)
{
  while (p < end && (*p & 0x80) != 0)
    p++;
  if (p >= end)
    return false;
  p++;
  return true;
}

// Rewrites the encodings (and moves the personality pointer) of a kept CIE
// whose relative bits are set.
void edit_cie(kaz_file *output, unsigned char *contents, const eh_entry &entry,
              unsigned pointer_size)
{
  // Skips the length (4 bytes), the id (4) and the version (1) to reach the augmentation string.
  // An "eh" CIE does not come here, because parse_cie() reads no encodings for it, so the numbers
  // follow the string directly.
  unsigned char *p = contents + entry.offset + 9;
  unsigned char *end = contents + entry.offset + entry.size;
  if (p >= end)
    return kaz_report_assertion("eh_frame", __LINE__);
  auto *nul = static_cast<unsigned char *>(std::memchr(p, 0, end - p));
  if (nul == nullptr)
    return kaz_report_assertion("eh_frame", __LINE__);
  const char *letters = reinterpret_cast<const char *>(p);
  p = nul + 1;
  const unsigned char *q = p;
  // These are the code alignment, the data alignment and the return column.
  if (!skip_leb(q, end) || !skip_leb(q, end) || !skip_leb(q, end))
    return kaz_report_assertion("eh_frame", __LINE__);
  if (*letters == 'z') {
    if (!skip_leb(q, end))
      return kaz_report_assertion("eh_frame", __LINE__);
    letters++;
  }
  p = contents + (q - contents);
  for (; *letters != 0 && p < end; letters++) {
    switch (*letters) {
    case 'L':
    case 'R': {
      // An absolute encoding made PC-relative.
      bool lsda = *letters == 'L';
      // The mark is set only on encodings whose high four bits are 0, so adding 0x10 changes
      // nothing else: 0x0b becomes 0x1b. The byte is stepped over whether it changes or not.
      if ((entry.bits & (lsda ? EH_ENTRY_MAKE_LSDA_RELATIVE : EH_ENTRY_MAKE_RELATIVE)) != 0) {
        if (*p != (lsda ? entry.lsda_encoding : entry.fde_encoding))
          kaz_report_assertion("eh_frame", __LINE__);
        *p += 0x10;
      }
      p++;
      break;
    }
    case 'P': {
      unsigned encoding = *p++;
      unsigned width = eh_pointer_width(encoding, pointer_size);
      if (width == 0)
        return kaz_report_assertion("eh_frame", __LINE__);
      bool relative = (encoding & 0x70) == 0x10;
      if (relative != ((entry.bits & EH_ENTRY_PERSONALITY_RELATIVE) != 0))
        kaz_report_assertion("eh_frame", __LINE__);
      if ((encoding & 0x70) == 0x50) {
        std::size_t at = p - (contents + entry.offset);
        p += (width - at % width) % width;
      }
      if (width > static_cast<std::size_t>(end - p))
        return kaz_report_assertion("eh_frame", __LINE__);
      // The value was computed for the old position. Moving the CIE from 64 to 40 brings it 24
      // bytes further from a target above it, so a value of 100 becomes 124.
      if (relative) {
        std::uint64_t value = eh_read_value(output, p, width, (encoding & 0x08) != 0);
        eh_write_value(output, p, value + entry.offset - entry.new_offset, width);
      }
      p += width;
      break;
    }
    default:
      return kaz_report_assertion("eh_frame", __LINE__);
    }
  }
}

kaz_vma got_address(kaz_file *output)
{
  kaz_section *got = kaz_find_section(output, ".got");
  if (got == nullptr) {
    kaz_report_assertion("eh_frame", __LINE__);
    return 0;
  }
  return got->section_vma;
}

} // namespace

// CONTENTS must already be relocated and is edited in place. Output addresses must be final, since
// they go into pointers and the search table. A section that the parser left alone is written out
// whole.
bool elf_write_eh_frame(kaz_file *output, kaz_link_context *context, kaz_section *section,
                        unsigned char *contents)
{
  kaz_section *out = section->output_section_of;
  if (out == nullptr) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  elf_link_table *table = elf_link_table_of(context);
  auto *info = static_cast<eh_section_info *>(elf_section_of(section)->special_info);
  if (kaz_section_kind(section) != kaz_contents_exception_frames || info == nullptr
      || table == nullptr)
    return kaz_write_section_contents(output, out, contents, section->offset_in_output,
                                      section->stored_size);
  elf_eh_frame_info *state = &table->eh_frame_info;
  // Allocated by the first section that needs it and then shared, so fde_count must be final by
  // now. If the allocation fails, the frames are still written and the header goes without a
  // table.
  if (state->want_table && state->table == nullptr && state->fde_count != 0)
    state->table =
        static_cast<eh_table_entry *>(kaz_alloc(sizeof(eh_table_entry) * state->fde_count));
  bool building = state->want_table && state->table != nullptr;
  unsigned pointer_size =
      elf_is_elf_file(output) && elf_header(output)->e_ident[4] == 2 ? 8 : 4;
  const kaz_target_vector *vector = output->file_vector;
  kaz_vma base = output_place(section);

  // Holds where the CIE of the following FDEs lies, relative to this section's place in the
  // output.
  std::uint32_t cie_offset = 0;
  std::uint32_t written = 0;
  for (std::uint32_t i = 0; i < info->count; i++) {
    eh_entry &entry = info->entries[i];
    bool is_cie = (entry.bits & EH_ENTRY_CIE) != 0;
    if ((entry.bits & EH_ENTRY_REMOVED) != 0) {
      // The CIE may be in an earlier section, which makes the offset negative and lets it wrap
      // modulo 2^32. With the CIE at 16 in a section at 0x1000 and this section at 0x1100, it is
      // -240; the FDE at new offset 0 then stores 0 + 4 + 240 = 244.
      if (is_cie)
        cie_offset = entry.cie_section == nullptr
                         ? 0
                         : static_cast<std::uint32_t>(entry.new_offset
                                                      + output_place(entry.cie_section) - base);
      continue;
    }
    unsigned char *at = contents + entry.offset;
    if (is_cie) {
      cie_offset = entry.new_offset;
      if ((entry.bits & (EH_ENTRY_MAKE_RELATIVE | EH_ENTRY_MAKE_LSDA_RELATIVE
                         | EH_ENTRY_PERSONALITY_RELATIVE))
          != 0)
        edit_cie(output, contents, entry, pointer_size);
    } else if (entry.size > 4) {
      vector->store32(entry.new_offset + 4 - cie_offset, at + 4);
      unsigned encoding = entry.fde_encoding;
      unsigned width = eh_pointer_width(encoding, pointer_size);
      if (width != 0 && 8 + width <= entry.size) {
        std::uint64_t value = eh_read_value(output, at + 8, width, (encoding & 0x08) != 0);
        kaz_vma address = 0;
        // Zero stands for no address and stays zero; moving it would make it look like a real
        // pointer.
        if (value != 0) {
          unsigned kind = encoding & 0xf0;
          if (kind == 0x10) {
            // The address is worked out from the old position, for which the value was relocated.
            // Only then is the value corrected for the move.
            address = static_cast<kaz_vma>(base + entry.offset + 8 + value);
            value += entry.offset - entry.new_offset;
          } else if (kind == 0x20 || kind == 0x80) {
            if (building)
              kaz_report_assertion("eh_frame", __LINE__);
            address = static_cast<kaz_vma>(value);
          } else if (kind == 0x30) {
            address = static_cast<kaz_vma>(value + got_address(output));
          } else {
            address = static_cast<kaz_vma>(value);
          }
          // Turns the absolute address into a distance from its own field at byte 8. With base
          // 0x2000, new offset 0x28 and address 0x1000, this stores 0x1000 - 0x2030 = -0x1030.
          if ((entry.bits & EH_ENTRY_MAKE_RELATIVE) != 0)
            value -= base + entry.new_offset + 8;
          eh_write_value(output, at + 8, value, width);
        }
        if (building) {
          // Entries are added in output order across all sections; elf_write_eh_frame_hdr() sorts
          // them.
          if (state->table_count < state->fde_count)
            state->table[state->table_count++] = {address, base + entry.new_offset};
          else
            kaz_report_assertion("eh_frame", __LINE__);
        }
      }
      bool lsda_pc = (entry.lsda_encoding & 0xf0) == 0x10;
      bool lsda_relative = (entry.bits & EH_ENTRY_MAKE_LSDA_RELATIVE) != 0;
      unsigned lsda_width = eh_pointer_width(entry.lsda_encoding, pointer_size);
      std::uint32_t lsda_at = 8 + entry.lsda_offset;
      // The LSDA pointer needs work in two cases: it was PC-relative and its entry moved, or it
      // was absolute and becomes PC-relative. A zero, meaning no LSDA, is kept.
      if (entry.lsda_encoding != 0xff && (lsda_pc || lsda_relative) && lsda_width != 0
          && lsda_at + lsda_width <= entry.size) {
        std::uint64_t value =
            eh_read_value(output, at + lsda_at, lsda_width, (entry.lsda_encoding & 0x08) != 0);
        if (value != 0) {
          if (lsda_pc)
            value += entry.offset - entry.new_offset;
          else
            value -= base + entry.new_offset + lsda_at;
          eh_write_value(output, at + lsda_at, value, lsda_width);
        }
      }
    } else if (i + 1 != info->count) {
      kaz_report_assertion("eh_frame", __LINE__);
    }
    if (entry.new_offset != written)
      kaz_report_assertion("eh_frame", __LINE__);
    // Comes after the edits, which use the old position. The target is at or before the source, so
    // entries not yet handled are not overwritten, but the two ranges may overlap.
    std::memmove(contents + written, at, entry.size);
    written += entry.size;
  }

  unsigned char minimal[16] = {};
  const unsigned char *bytes = contents;
  if (written == 0 && section->final_size == 16) {
    // A section whose entries all went keeps room for one empty CIE.
    vector->store32(12, minimal);
    minimal[8] = 1;
    bytes = minimal;
    written = 16;
  }
  if (written != section->final_size) {
    kaz_report_assertion("eh_frame", __LINE__);
    written = std::min(written, section->final_size);
  }
  return kaz_write_section_contents(output, out, bytes, section->offset_in_output, written);
}

// Call after every input's frames are written, because those calls fill the table.
bool elf_write_eh_frame_hdr(kaz_file *output, kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr || table->eh_frame_info.header_section == nullptr)
    return true;
  elf_eh_frame_info *state = &table->eh_frame_info;
  kaz_section *header = state->header_section;
  // A table that lacks some FDEs would make lookups miss them, so it is used only when every
  // counted FDE was added.
  bool with_table = state->table != nullptr && state->table_count == state->fde_count;
  std::size_t size = with_table ? 12 + std::size_t{8} * state->fde_count : 8;
  // The size was fixed while a table was still expected. If three FDEs reserved 36 bytes and the
  // table fell away, 8 bytes carry data and the other 28 are written as zeros.
  std::size_t room = std::max<std::size_t>(size, header->final_size);
  unique_malloc_ptr<unsigned char> buffer(static_cast<unsigned char *>(kaz_zalloc(room)));
  if (buffer == nullptr)
    return false;
  kaz_section *eh = kaz_find_section(output, ".eh_frame");
  if (eh == nullptr || header->output_section_of == nullptr)
    return false;
  const kaz_target_vector *vector = output->file_vector;
  kaz_vma here = output_place(header);
  unsigned char *b = buffer.get();
  b[0] = 1;
  // 0x1b is a signed 4-byte PC-relative pointer, 0x03 an unsigned 4-byte count and 0x3b a signed
  // 4-byte offset from the start of this header; 0xff says that the field is absent.
  b[1] = 0x1b;
  b[2] = with_table ? 0x03 : 0xff;
  b[3] = with_table ? 0x3b : 0xff;
  // The pointer is relative to its own field, which starts 4 bytes into the header.
  vector->store32(eh->section_vma - here - 4, b + 4);
  if (with_table) {
    vector->store32(state->fde_count, b + 8);
    // Sorted by code address because readers of the header search the table by halving.
    std::sort(state->table, state->table + state->table_count,
              [](const eh_table_entry &x, const eh_table_entry &y) {
                return x.initial_location < y.initial_location;
              });
    for (std::uint32_t i = 0; i < state->table_count; i++) {
      // Both halves of a pair are distances from the header's start. Pair 2 occupies bytes 28 to
      // 35.
      vector->store32(state->table[i].initial_location - here, b + 12 + 8 * i);
      vector->store32(state->table[i].fde_address - here, b + 16 + 8 * i);
    }
  }
  std::uint32_t count = header->final_size != 0 ? header->final_size : static_cast<std::uint32_t>(size);
  return kaz_write_section_contents(output, header->output_section_of, b,
                                    header->offset_in_output, count);
}
