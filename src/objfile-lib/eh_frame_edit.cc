// Parsing one input's ".eh_frame" before relocation: which entries stay,
// where they go, which CIE the link keeps, and how an input offset maps
// to its edited place.  Anything the parser cannot follow leaves the
// section as it is and turns the search table off.

#include "objfile-lib/eh_frame.h"

#include <cstring>

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"

namespace {

// Kept by a pass of run() that found neither a CIE nor an FDE, which is the case at the terminator
// and at the end of the section. A stored id with this value is refused, so the two cannot be
// confused.
constexpr std::uint32_t end_id = 0xffffffff;
constexpr std::uint32_t entries_step = 100;

std::uint32_t digest_of(const unsigned char *bytes, std::uint32_t count)
{
  return kaz_crc32(0, bytes, count);
}

// Reads inside one entry; any read past its end marks the parse failed.
struct entry_reader {
  kaz_file *file;
  const unsigned char *contents;
  std::uint32_t at;
  std::uint32_t end;
  // Stays set once set: later reads return 0 and leave the position alone, so a caller may read
  // several fields and test once.
  bool failed = false;

  // Compares with the room left instead of adding to the position, so a huge count cannot wrap
  // around. This needs AT to be no greater than END.
  bool has(std::uint32_t count) const { return !failed && count <= end - at; }
  unsigned char byte()
  {
    if (!has(1)) {
      failed = true;
      return 0;
    }
    return contents[at++];
  }
  // A LEB128 number must end inside the entry.
  bool leb_ends() const
  {
    for (std::uint32_t i = at; i < end; i++)
      if ((contents[i] & 0x80) == 0)
        return true;
    return false;
  }
  template <typename T>
  T number(T (*read)(kaz_file *, const unsigned char *, unsigned *))
  {
    // The readers passed in take no end pointer and stop only at a byte without bit 0x80, so that
    // byte is looked for first.
    if (failed || !leb_ends()) {
      failed = true;
      return 0;
    }
    unsigned length = 0;
    T value = read(file, contents + at, &length);
    at += length;
    return value;
  }
  std::uint32_t uleb() { return number(eh_read_uleb128); }
  std::int32_t sleb() { return number(eh_read_sleb128); }
  void skip(std::uint32_t count)
  {
    if (!has(count))
      failed = true;
    else
      at += count;
  }
};

// Follows the relocations in step with the parse. The position lives in the caller's cursor, which
// the deleted test also receives, and only the current relocation is looked at, so they must be
// sorted by r_offset. A null cursor acts as an empty list.
struct relocation_walk {
  elf_reloc_cursor *cursor;

  const elf_reloc_fields *next() const
  {
    return cursor != nullptr && cursor->current < cursor->end ? cursor->current : nullptr;
  }
  // A relocation before POS is allowed only when it does nothing.
  bool none_before(std::uint32_t pos) const
  {
    const elf_reloc_fields *r = next();
    return r == nullptr || r->r_offset >= pos || r->r_info == 0;
  }
  void skip_before(std::uint32_t pos)
  {
    while (const elf_reloc_fields *r = next()) {
      if (r->r_offset >= pos)
        break;
      cursor->current++;
    }
  }
  const elf_reloc_fields *at(std::uint32_t pos) const
  {
    const elf_reloc_fields *r = next();
    return r != nullptr && r->r_offset == pos ? r : nullptr;
  }
};

// The link entry of global symbol INDEX of the cursor's file, or null.
elf_link_entry *global_entry(const elf_reloc_cursor *cursor, unsigned long index)
{
  // The link entries start at first_global, so a local index is turned away before the subtraction
  // below can wrap. With first_global 5, symbol 7 is element 2.
  if (cursor->symbol_link_entries == nullptr || index < cursor->first_global
      || cursor->file == nullptr || !elf_is_elf_file(cursor->file))
    return nullptr;
  unsigned long total = elf_data(cursor->file)->symtab_header.sh_size / 16;
  if (index >= total)
    return nullptr;
  auto *entry = static_cast<kaz_link_entry *>(cursor->symbol_link_entries[index - cursor->first_global]);
  return elf_link_follow(entry);
}

// The parser frees its section contents when it is done, while the kept CIE is compared with CIEs
// of later sections, so long instructions are copied into memory that STATE owns.
// last_cie.long_instructions only borrows that memory.
void copy_as_last_cie(elf_eh_frame_info *state, const eh_cie_summary &cie)
{
  std::free(state->long_instructions);
  state->long_instructions = nullptr;
  state->last_cie = cie;
  if (cie.long_instructions_length != 0) {
    state->long_instructions = static_cast<unsigned char *>(kaz_alloc(cie.long_instructions_length));
    if (state->long_instructions != nullptr)
      std::memcpy(state->long_instructions, cie.long_instructions,
                  cie.long_instructions_length);
    else
      // Without its bytes the CIE can merge with nothing.
      state->last_cie.length = 0;
  }
  state->last_cie.long_instructions = state->long_instructions;
}

// Holds the work of one elf_discard_eh_frame_entries() call. The state belongs to the link and
// carries the kept CIE and the FDE count from one section to the next. The entry list comes from
// the file's pool because the writer needs it after the parser has gone; the contents are freed
// with the parser.
struct eh_parser {
  kaz_file *file;
  kaz_link_context *context;
  kaz_section *section;
  kaz_deleted_test deleted;
  elf_reloc_cursor *cursor;
  elf_eh_frame_info *state;
  unsigned pointer_size = 4;
  bool shared = false;
  bool relocatable = false;
  unsigned char *contents = nullptr;
  eh_section_info *info = nullptr;

  ~eh_parser() { std::free(contents); }

  // Clearing the length also blocks merging with the kept CIE, since a parsed CIE has a length of
  // at least 4. That CIE may lie in this very section, whose new offsets will not be worked out.
  // run() sets special_info only after its last call of this, so the writer has no edited entries
  // to follow.
  bool give_up()
  {
    state->want_table = false;
    state->last_cie.length = 0;
    return false;
  }

  // Returns the slot after the last counted entry; run() counts it once it is filled. A full array
  // of 100 is copied into one of 200, which moves the entries, so run() remembers its current CIE
  // by index and not by pointer. Slots must start zeroed because run() ORs flags into their bits.
  eh_entry *new_entry()
  {
    if (info->count == info->capacity) {
      std::uint32_t capacity = info->capacity + entries_step;
      auto *entries = static_cast<eh_entry *>(kaz_pool_zalloc(file, sizeof(eh_entry) * capacity));
      if (entries == nullptr)
        return nullptr;
      if (info->count != 0)
        std::memcpy(entries, info->entries, sizeof(eh_entry) * info->count);
      info->entries = entries;
      info->capacity = capacity;
    }
    return &info->entries[info->count];
  }

  // Parses the CIE at READER (past its id) into CIE; false to give up.
  bool parse_cie(entry_reader &reader, relocation_walk &relocs, eh_cie_summary &cie)
  {
    cie.version = reader.byte();
    if (reader.failed || cie.version != 1)
      return false;
    const unsigned char *text = contents + reader.at;
    const void *nul = std::memchr(text, 0, reader.end - reader.at);
    if (nul == nullptr)
      return false;
    std::size_t length = static_cast<const unsigned char *>(nul) - text;
    if (length > eh_max_augmentation)
      return false;
    std::memcpy(cie.augmentation, text, length + 1);
    reader.skip(static_cast<std::uint32_t>(length + 1));
    // A field read as a plain number must not be the target of a working relocation, or the value
    // parsed here would differ from the final one. The same test follows the other groups of
    // fields.
    if (!relocs.none_before(reader.at))
      return false;
    bool eh = std::strcmp(cie.augmentation, "eh") == 0;
    // This augmentation puts a pointer-sized field before the alignment numbers. Its relocations
    // are passed over, and eh_cie_differs() never treats two such CIEs as equal.
    if (eh) {
      reader.skip(pointer_size);
      relocs.skip_before(reader.at);
    }
    cie.code_alignment = reader.uleb();
    cie.data_alignment = reader.sleb();
    cie.return_column = reader.uleb();
    if (reader.failed || !relocs.none_before(reader.at))
      return false;
    // 0xff means that the CIE names no such encoding.
    cie.personality_encoding = cie.lsda_encoding = cie.fde_encoding = 0xff;
    if (!eh) {
      const char *letter = cie.augmentation;
      if (*letter == 'z') {
        cie.augmentation_size = reader.uleb();
        if (reader.failed || !relocs.none_before(reader.at))
          return false;
        letter++;
      }
      // The data lies in the order of the letters, so after an unknown letter nothing further
      // could be located.
      for (; *letter != 0; letter++) {
        switch (*letter) {
        case 'L':
          cie.lsda_encoding = reader.byte();
          if (reader.failed || !relocs.none_before(reader.at)
              || eh_pointer_width(cie.lsda_encoding, pointer_size) == 0)
            return false;
          break;
        case 'R':
          cie.fde_encoding = reader.byte();
          if (reader.failed || !relocs.none_before(reader.at)
              || eh_pointer_width(cie.fde_encoding, pointer_size) == 0)
            return false;
          break;
        case 'P': {
          cie.personality_encoding = reader.byte();
          unsigned width = eh_pointer_width(cie.personality_encoding, pointer_size);
          if (reader.failed || width == 0)
            return false;
          // An aligned pointer has padding in front: at offset 18 with width 4 it is (4 - 2) % 4 =
          // 2 bytes, at offset 20 it is none.
          if ((cie.personality_encoding & 0x70) == 0x50)
            reader.skip((width - (reader.at % width)) % width);
          if (reader.failed || !relocs.none_before(reader.at))
            return false;
          if (const elf_reloc_fields *r = relocs.at(reader.at)) {
            // The symbol number sits above the low eight bits: 0x0502 names symbol 5. A local
            // symbol leaves the personality null.
            unsigned long index = r->r_info >> 8;
            if (index >= cursor->local_count)
              cie.personality = global_entry(cursor, index);
            // Stepped over here, or the next none_before() would find a working relocation behind
            // the reader and fail the parse.
            cursor->current++;
          }
          reader.skip(width);
          if (reader.failed)
            return false;
          break;
        }
        default:
          return false;
        }
      }
    }
    // In a shared output an absolute pointer would need a relocation at run time. Encodings whose
    // high four bits are 0 are therefore marked to become PC-relative, and edit_cie() later turns
    // 0x0b, for example, into 0x1b.
    if (shared) {
      cie.make_relative = cie.fde_encoding != 0xff && (cie.fde_encoding & 0xf0) == 0;
      cie.make_lsda_relative = cie.lsda_encoding != 0xff && (cie.lsda_encoding & 0xf0) == 0;
    }
    // Without an 'R' the code address is a plain pointer, encoding 0. Setting this only after the
    // test above keeps make_relative false, since such a CIE has no encoding byte to rewrite.
    if (cie.fde_encoding == 0xff)
      cie.fde_encoding = 0;
    std::uint32_t rest = reader.end - reader.at;
    if (rest <= eh_max_initial_instructions) {
      cie.initial_instructions_length = rest;
      std::memcpy(cie.initial_instructions, contents + reader.at, rest);
    } else {
      cie.long_instructions_length = rest;
      // Points into the parser's own buffer, so it is good only while the parser lives;
      // copy_as_last_cie() makes the lasting copy.
      cie.long_instructions = contents + reader.at;
      cie.long_instructions_digest = digest_of(cie.long_instructions, rest);
    }
    return relocs.none_before(reader.end);
  }

  // Adds one entry per pass and returns whether the section's size changes. A CIE is judged only
  // when the next CIE or the end is reached, because only then is it known how many FDEs still use
  // it. False does not mean untouched: pointers may still become PC-relative in a section that
  // keeps its size.
  bool run()
  {
    std::uint32_t size = section->stored_size;
    // A plain false, unlike give_up(), leaves the search table on: an empty or discarded section
    // has no FDE that the table would miss.
    if (size == 0 || section->output_section_of == &kaz_abs_section)
      return false;
    if (!kaz_section_contents_fit_file(section->owner_file, section))
      return give_up();
    contents = static_cast<unsigned char *>(kaz_alloc(size));
    if (contents == nullptr
        || !kaz_read_section_contents(section->owner_file, section, contents, 0, size))
      return give_up();
    relocation_walk relocs{cursor};
    // A section that opens with a terminator and has no relocations is left alone, again without
    // turning the table off.
    if (size >= 4 && file->file_vector->load32(contents) == 0 && relocs.next() == nullptr)
      return false;
    // Byte 4 of e_ident is the ELF class, and 2 is the 64-bit one.
    if (elf_is_elf_file(file) && elf_header(file)->e_ident[4] == 2)
      pointer_size = 8;
    info = static_cast<eh_section_info *>(kaz_pool_zalloc(file, sizeof(eh_section_info)));
    if (info == nullptr)
      return give_up();

    eh_cie_summary cie{};
    cie.make_relative = state->last_cie.make_relative;
    cie.make_lsda_relative = state->last_cie.make_lsda_relative;
    long last_cie = -1;
    std::uint32_t usage = 0;
    std::uint32_t new_size = size;
    std::uint32_t pos = 0;
    for (;;) {
      eh_entry *entry = new_entry();
      if (entry == nullptr)
        return give_up();
      std::uint32_t id = end_id;
      std::uint32_t entry_end = pos;
      if (pos != size) {
        if (size - pos < 4)
          return give_up();
        std::uint32_t length = file->file_vector->load32(contents + pos);
        // The value 0xffffffff announces a 64-bit length, which is not followed. Subtracting on
        // the right avoids overflow: with size 100 and pos 80, a length of up to 16 fits.
        if (length == 0xffffffff || length > size - pos - 4)
          return give_up();
        entry->offset = pos;
        entry->size = 4 + length;
        entry_end = pos + 4 + length;
        if (length == 0) {
          // A terminator is accepted only as the last four bytes of the section. It is counted
          // here because the loop ends before the common count below.
          if (entry_end != size || !relocs.none_before(entry_end))
            return give_up();
          info->count++;
        } else {
          if (length < 4)
            return give_up();
          id = file->file_vector->load32(contents + pos + 4);
          if (id == end_id)
            return give_up();
        }
      }

      if (id == 0 || id == end_id) {
        if (last_cie >= 0) {
          eh_entry &previous = info->entries[last_cie];
          // Set even when the CIE is about to be removed: assign_new_offsets() hands these bits on
          // to the FDEs that follow it.
          previous.bits |= (cie.make_relative ? EH_ENTRY_MAKE_RELATIVE : 0)
                           | (cie.make_lsda_relative ? EH_ENTRY_MAKE_LSDA_RELATIVE : 0);
          // Goes when it equals the kept CIE or when no remaining FDE uses it. A relocatable
          // output merges nothing but still loses unused CIEs.
          if ((!relocatable && eh_cie_differs(&cie, &state->last_cie) == 0) || usage == 0) {
            new_size -= previous.size;
            previous.bits |= EH_ENTRY_REMOVED;
            // Records the CIE that stands in for this one. The section may be null when an unused
            // CIE goes before the link has kept any. An offset in this same section is still an
            // input offset and is translated by assign_new_offsets().
            previous.cie_section = state->last_cie_section;
            previous.new_offset = state->last_cie_offset;
          } else {
            copy_as_last_cie(state, cie);
            state->last_cie_section = section;
            state->last_cie_offset = previous.offset;
            // Only a kept CIE needs this mark: when it moves, the writer must correct its
            // PC-relative personality pointer.
            if ((cie.personality_encoding & 0x70) == 0x10)
              previous.bits |= EH_ENTRY_PERSONALITY_RELATIVE;
          }
        }
        if (id == end_id)
          break;
        last_cie = info->count;
        entry->bits = EH_ENTRY_CIE;
        usage = 0;
        cie = eh_cie_summary{};
        cie.length = entry->size - 4;
        cie.id = id;
        entry_reader reader{file, contents, pos + 8, entry_end};
        if (!parse_cie(reader, relocs, cie))
          return give_up();
      } else {
        // An FDE's id is the distance from the id field back to its CIE. With the CIE at 0 and the
        // FDE at 24, the id must be 28. Only the latest CIE is accepted, as its summary is the
        // only one held.
        if (last_cie < 0 || id != pos + 4 - info->entries[last_cie].offset)
          return give_up();
        std::uint32_t address = pos + 8;
        // The code address must carry a relocation, and the cursor must stand on it when the
        // deleted test is called.
        if (!relocs.none_before(address) || relocs.at(address) == nullptr)
          return give_up();
        // A deleted FDE does not add to usage, so a CIE that loses all its FDEs is removed as
        // well.
        if (deleted(address, cursor)) {
          entry->bits |= EH_ENTRY_REMOVED;
          new_size -= entry->size;
        } else {
          // In a shared output, a code address that stays absolute, as when there is no 'R' to
          // rewrite, turns the search table off, and so does an aligned one.
          if (shared
              && (((cie.fde_encoding & 0xf0) == 0 && !cie.make_relative)
                  || (cie.fde_encoding & 0x70) == 0x50))
            state->want_table = false;
          usage++;
          state->fde_count++;
          if (cie.lsda_encoding != 0xff) {
            unsigned width = eh_pointer_width(cie.fde_encoding, pointer_size);
            // Counted from byte 8 of the entry. The start address and the range take one width
            // each, then comes the augmentation size, of which only the length matters. With width
            // 4 and a one-byte size this gives 9, so the LSDA pointer is at byte 17.
            entry->lsda_offset = 2 * width;
            if (cie.augmentation[0] == 'z') {
              entry_reader reader{file, contents, address + 2 * width, entry_end};
              if (!reader.has(0))
                return give_up();
              std::uint32_t start = reader.at;
              reader.uleb();
              if (reader.failed)
                return give_up();
              entry->lsda_offset += reader.at - start;
            }
          }
        }
        // Needed for kept and deleted FDEs alike, or a leftover relocation would make the checks
        // on the next entry fail.
        relocs.skip_before(entry_end);
      }
      // Each FDE carries the encodings of its CIE as they were in the input, so the writer need
      // not look the CIE up.
      entry->fde_encoding = cie.fde_encoding;
      entry->lsda_encoding = cie.lsda_encoding;
      info->count++;
      pos = entry_end;
    }

    // The writer and elf_eh_frame_output_offset() treat the section as edited only when both the
    // kind and this pointer are set, so they are set once the whole parse has succeeded.
    elf_section_of(section)->special_info = info;
    kaz_set_section_kind(section, kaz_contents_exception_frames);
    assign_new_offsets();
    // Matches the 16-byte empty CIE that elf_write_eh_frame() puts out when no entry is left.
    if (new_size == 0)
      new_size = 16;
    section->final_size = new_size;
    return new_size != size;
  }

  // Runs after the loop because a CIE's removal is settled only after its FDEs were parsed. Kept
  // entries are packed in input order, so no entry's new offset exceeds its old one, which the
  // writer's in-place move relies on.
  void assign_new_offsets()
  {
    std::uint32_t running = 0;
    eh_entry *kept_cie = nullptr;
    std::uint8_t group = 0;
    constexpr std::uint8_t relative_bits = EH_ENTRY_MAKE_RELATIVE | EH_ENTRY_MAKE_LSDA_RELATIVE;
    for (std::uint32_t i = 0; i < info->count; i++) {
      eh_entry &entry = info->entries[i];
      bool is_cie = (entry.bits & EH_ENTRY_CIE) != 0;
      // Taken from removed CIEs too, since their FDEs may stay and must be rewritten in the same
      // way.
      if (is_cie)
        group = entry.bits & relative_bits;
      if ((entry.bits & EH_ENTRY_REMOVED) == 0) {
        if (is_cie) {
          // The link's kept CIE moves with its section.
          if (state->last_cie_section == section && state->last_cie_offset == entry.offset)
            state->last_cie_offset = running;
          kept_cie = &entry;
        } else {
          entry.bits = (entry.bits & ~(relative_bits | EH_ENTRY_PERSONALITY_RELATIVE)) | group;
        }
        entry.new_offset = running;
        running += entry.size;
      } else if (is_cie && entry.cie_section == section) {
        // The replacement lies in this section, so its offset is still the input one. If the kept
        // CIE moved from 40 to 16, 40 becomes 16 here. For a replacement in an earlier section the
        // offset is already the new one.
        if (kept_cie == nullptr || kept_cie->offset != entry.new_offset)
          kaz_report_assertion("eh_frame", __LINE__);
        else
          entry.new_offset = kept_cie->new_offset;
      }
    }
  }
};

} // namespace

namespace {

// The low 32 bits of a LEB128 number, its length and the bits it filled.
std::uint32_t read_leb(const unsigned char *bytes, unsigned *length, unsigned *shift,
                       unsigned char *last)
{
  std::uint32_t value = 0;
  unsigned count = 0;
  *shift = 0;
  unsigned char byte;
  do {
    byte = bytes[count++];
    // Bits from 32 up are read but dropped, as shifting by 32 or more is undefined. The bytes 0x90
    // 0x01 give 0x10 + (1 << 7) = 144 and a shift of 14. Nothing bounds the loop, so the caller
    // must know that the number ends.
    if (*shift < 32)
      value |= static_cast<std::uint32_t>(byte & 0x7f) << *shift;
    *shift += 7;
  } while ((byte & 0x80) != 0);
  *length = count;
  *last = byte;
  return value;
}

} // namespace

std::uint32_t eh_read_uleb128(kaz_file *, const unsigned char *bytes, unsigned *length)
{
  unsigned shift;
  unsigned char last;
  return read_leb(bytes, length, &shift, &last);
}

std::int32_t eh_read_sleb128(kaz_file *, const unsigned char *bytes, unsigned *length)
{
  unsigned shift;
  unsigned char last;
  std::uint32_t value = read_leb(bytes, length, &shift, &last);
  // Bit 0x40 of the last byte is the sign. The byte 0x7f gives 127 with shift 7, and filling the
  // upper bits makes it -1; 0x3f stays 63.
  if (shift < 32 && (last & 0x40) != 0)
    value |= ~std::uint32_t{0} << shift;
  return static_cast<std::int32_t>(value);
}

// The low three bits choose the size and bit 0x08, the sign, is ignored, so 0x1b is 4 bytes wide.
// Zero means the format is not handled; 0xff, the mark for no encoding, gives zero too.
unsigned eh_pointer_width(unsigned encoding, unsigned pointer_size)
{
  if ((encoding & 0x60) == 0x60)
    return 0;
  switch (encoding & 7) {
  case 2:
    return 2;
  case 3:
    return 4;
  case 4:
    return 8;
  case 0:
    return pointer_size;
  default:
    return 0;
  }
}

std::uint64_t eh_read_value(kaz_file *file, const unsigned char *bytes, unsigned width,
                            bool is_signed)
{
  // Signed values are widened to 64 bits with their sign, so callers can add and subtract modulo
  // 2^64: a two-byte 0xfffc comes back as -4.
  const kaz_target_vector *v = file->file_vector;
  switch (width) {
  case 2:
    return is_signed ? static_cast<std::uint64_t>(std::int64_t{v->load16_signed(bytes)})
                     : v->load16(bytes);
  case 4:
    return is_signed ? static_cast<std::uint64_t>(std::int64_t{v->load32_signed(bytes)})
                     : v->load32(bytes);
  case 8:
    return is_signed ? static_cast<std::uint64_t>(v->load64_signed(bytes)) : v->load64(bytes);
  default:
    kaz_report_assertion("eh_frame", __LINE__);
    return 0;
  }
}

void eh_write_value(kaz_file *file, unsigned char *bytes, std::uint64_t value, unsigned width)
{
  // Bits above the width are dropped, which lets a negative difference held in 64 bits be stored
  // in a shorter field.
  const kaz_target_vector *v = file->file_vector;
  switch (width) {
  case 2:
    v->store16(static_cast<std::uint16_t>(value), bytes);
    break;
  case 4:
    v->store32(static_cast<std::uint32_t>(value), bytes);
    break;
  case 8:
    v->store64(value, bytes);
    break;
  default:
    kaz_report_assertion("eh_frame", __LINE__);
  }
}

// Returns 0 for CIEs that can share one copy. Lengths are compared ahead of the bytes, so memcmp()
// stays within both arrays.
int eh_cie_differs(const eh_cie_summary *a, const eh_cie_summary *b)
{
  if (a->length != b->length || a->version != b->version
      || std::strcmp(a->augmentation, b->augmentation) != 0
      || std::strcmp(a->augmentation, "eh") == 0 || a->code_alignment != b->code_alignment
      || a->data_alignment != b->data_alignment || a->return_column != b->return_column
      || a->augmentation_size != b->augmentation_size || a->personality != b->personality
      || a->personality_encoding != b->personality_encoding
      || a->lsda_encoding != b->lsda_encoding || a->fde_encoding != b->fde_encoding
      || a->initial_instructions_length != b->initial_instructions_length
      || std::memcmp(a->initial_instructions, b->initial_instructions,
                     a->initial_instructions_length)
             != 0)
    return 1;
  // Long instructions merge only when they are the same bytes.
  if (a->long_instructions_length != b->long_instructions_length
      || a->long_instructions_digest != b->long_instructions_digest)
    return 1;
  // Equal digests do not prove equal bytes, so the bytes decide; the digest only saves that
  // comparison when it differs.
  if (a->long_instructions_length != 0
      && (a->long_instructions == nullptr || b->long_instructions == nullptr
          || std::memcmp(a->long_instructions, b->long_instructions, a->long_instructions_length)
                 != 0))
    return 1;
  return 0;
}

// Call once per input section, in link order: the kept CIE and the FDE count in the link table
// build up from call to call. True means that final_size now differs from stored_size.
bool elf_discard_eh_frame_entries(kaz_file *file, kaz_link_context *context,
                                  kaz_section *section, kaz_deleted_test deleted,
                                  elf_reloc_cursor *cursor)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr)
    return false;
  eh_parser parser{file, context, section, deleted, cursor, &table->eh_frame_info};
  parser.shared = (context->link_flags & kaz_link_flags::shared_output) != 0;
  parser.relocatable = (context->link_flags & kaz_link_flags::relocatable_output) != 0;
  return parser.run();
}

// Besides an offset this can return eh_place_removed, for a place in a dropped entry, or
// eh_place_no_reloc, for a pointer that becomes PC-relative. A section that was not parsed keeps
// its offsets.
kaz_vma elf_eh_frame_output_offset(kaz_file *, kaz_section *section, kaz_vma offset)
{
  if (kaz_section_kind(section) != kaz_contents_exception_frames)
    return offset;
  auto *info = static_cast<const eh_section_info *>(elf_section_of(section)->special_info);
  if (info == nullptr || info->count == 0)
    return offset;
  // Past every entry the section's shrinking is all that moves it.
  if (offset >= section->stored_size)
    return offset - (section->stored_size - section->final_size);
  // The binary search works because run() starts each entry where the one before it ended, so they
  // are sorted and leave no gaps.
  std::uint32_t low = 0;
  std::uint32_t high = info->count;
  std::uint32_t middle = 0;
  const eh_entry *entry = nullptr;
  while (low < high) {
    middle = (low + high) / 2;
    const eh_entry &candidate = info->entries[middle];
    if (offset < candidate.offset)
      high = middle;
    else if (offset >= candidate.offset + candidate.size)
      low = middle + 1;
    else {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    kaz_report_assertion("eh_frame", __LINE__);
    entry = &info->entries[middle];
  }
  if ((entry->bits & EH_ENTRY_REMOVED) != 0)
    return eh_place_removed;
  if ((entry->bits & EH_ENTRY_CIE) == 0) {
    // Byte 8 of an FDE holds its code address.
    if ((entry->bits & EH_ENTRY_MAKE_RELATIVE) != 0 && offset == entry->offset + 8)
      return eh_place_no_reloc;
    if ((entry->bits & EH_ENTRY_MAKE_LSDA_RELATIVE) != 0
        && offset == entry->offset + 8 + entry->lsda_offset)
      return eh_place_no_reloc;
  }
  // An entry moved from 64 to 40 takes offset 72 to 48.
  return entry->new_offset + (offset - entry->offset);
}

bool elf_maybe_drop_eh_frame_hdr(kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr)
    return true;
  elf_eh_frame_info *state = &table->eh_frame_info;
  kaz_section *header = state->header_section;
  if (header == nullptr)
    return true;
  bool discarded = header->output_section_of == &kaz_abs_section;
  bool wanted = (context->link_flags & kaz_link_flags::eh_frame_header) != 0;
  bool frames = false;
  for (kaz_file *input = context->input_files; input != nullptr && !frames;
       input = input->link_next) {
    kaz_section *eh = kaz_find_section(input, ".eh_frame");
    // A section of eight bytes or fewer does not count, so one with nothing but a terminator does
    // not keep the header alive.
    frames = eh != nullptr && eh->stored_size > 8 && eh->output_section_of != &kaz_abs_section;
  }
  if (discarded || !wanted || !frames) {
    if (!discarded)
      kaz_exclude_section_from_output(context, header);
    // With no header section the functions that size and write the header have nothing to do.
    state->header_section = nullptr;
    return true;
  }
  // Must happen before the inputs are parsed: the parser only clears this flag, and setting it
  // later would undo that.
  state->want_table = true;
  return true;
}

bool elf_size_eh_frame_hdr(kaz_file *output, kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr || table->eh_frame_info.header_section == nullptr)
    return false;
  elf_eh_frame_info *state = &table->eh_frame_info;
  kaz_section *header = state->header_section;
  // Call after all inputs are parsed, when fde_count is final. Three FDEs need 12 + 8 * 3 = 36
  // bytes; without a table only the first 8 remain.
  header->final_size = state->want_table ? 12 + 8 * state->fde_count : 8;
  if (elf_is_elf_file(output)) {
    elf_data(output)->program_header_bytes = 0;
    elf_data(output)->eh_frame_header_section = header;
  }
  return true;
}

void elf_eh_frame_free(elf_eh_frame_info *info)
{
  std::free(info->table);
  info->table = nullptr;
  std::free(info->long_instructions);
  info->long_instructions = nullptr;
  // This pointer shared the block freed above, so it is cleared and not freed again.
  info->last_cie.long_instructions = nullptr;
}
