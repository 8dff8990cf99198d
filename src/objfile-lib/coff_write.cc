// Writing an i386 COFF file: the layout of headers, contents, relocations,
// line numbers, symbols and strings; contents written as they arrive; and
// at the close the section headers, the symbol table in its output order
// with its pointers renumbered, the string table, the line numbers, the
// relocations and the file and optional headers.

#include "objfile-lib/coff.h"
#include "objfile-lib/kaz.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Turns the sections and symbols held in memory into an i386 COFF file. The first store of
// contents fixes the section positions through coff_lay_out_file, which marks the output as
// started; if nothing was stored, the close does it. coff_write_object_contents then counts lines,
// derives the remaining positions and runs the symbol passes in a fixed order: sort, resolve
// links, write symbols, emit lines, write relocations. These passes share the renumbered indices
// in the native entries and the table index in a symbol's user data. The file header goes out
// last, because it needs the final symbol count.
constexpr unsigned file_header_size = 20;
constexpr unsigned optional_header_size = 28;
constexpr unsigned section_header_size = 40;
// The sizes here place the tables and bound the buffers, while the backend's own sizes decide how
// many bytes go out. The two must agree, or tables would overlap or leave gaps and the swap
// buffers could be overrun.
constexpr unsigned reloc_size = 10;
constexpr unsigned line_size = 6;
constexpr unsigned symbol_size = 18;
constexpr unsigned file_name_room = 14;
// A debugging symbol whose value moves with its section.
constexpr std::uint32_t sym_debug_relocated = 0x20000;

// Recognizes the four shared section objects by address. Callers use it to keep one file's line
// totals and line positions off objects that belong to no particular file.
bool standard_section(const kaz_section *s)
{
  return s == &kaz_und_section || s == &kaz_abs_section || s == &kaz_com_section ||
         s == &kaz_ind_section;
}

bool undefined_section(const kaz_section *s)
{
  return s == &kaz_und_section;
}

// Accepts null, and also takes a section that merely carries the common flag, so a target's own
// common sections count beside the shared one.
bool common_section(const kaz_section *s)
{
  return s != nullptr && (s == &kaz_com_section || (s->section_flags & SECTION_IS_COMMON) != 0);
}

// A section with no output section stands for itself, which is the case when the file's own
// sections are written directly rather than linked from inputs.
kaz_section *output_of(kaz_section *s)
{
  return s->output_section_of != nullptr ? s->output_section_of : s;
}

// Divides instead of masking, so the alignment need not be a power of two; 0 and 1 leave the value
// alone. For example, 13 with alignment 4 gives (13 + 3) / 4 * 4 = 16.
std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment)
{
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

bool executable(const kaz_file *file)
{
  return (file->file_flags & FILE_EXECUTABLE) != 0;
}

// A short write counts as failure. On success the file position is just past the bytes, which lets
// write_here continue from there.
bool write_at(kaz_file *file, std::uint64_t position, const void *bytes, std::size_t count)
{
  return kaz_seek_to(file, static_cast<long>(position), SEEK_SET) == 0 &&
         kaz_write_bytes(bytes, count, file) == count;
}

bool write_here(kaz_file *file, const void *bytes, std::size_t count)
{
  return kaz_write_bytes(bytes, count, file) == count;
}

// The canonical COFF record of SYMBOL, or null for a symbol of another
// format.
coff_symbol *coff_of(kaz_file *file, kaz_symbol *symbol)
{
  return coff_symbol_of(file, symbol);
}

// The user data pointer holds a plain number, not an address. It is first the symbol's place in
// the sorted array, set by coff_order_symbols, and later its index in the written table, set by
// coff_emit_symbol; line numbers and relocations need the second.
std::size_t symbol_index(const kaz_symbol *symbol)
{
  return reinterpret_cast<std::uintptr_t>(symbol->symbol_user_data);
}

void set_symbol_index(kaz_symbol *symbol, std::size_t index)
{
  symbol->symbol_user_data = reinterpret_cast<void *>(static_cast<std::uintptr_t>(index));
}

// The elements of a line list: the function's start and the lines after
// it up to the next start.
unsigned line_list_length(const kaz_line_entry *lines)
{
  unsigned count = 1;
  for (const kaz_line_entry *e = lines + 1; e->line_number != 0; e++)
    count++;
  return count;
}

// The counting, placing and emitting passes share this test, so that they agree on which symbols
// contribute lines. A symbol whose section has no owner file is left out.
bool has_line_list(const coff_symbol *c)
{
  return c != nullptr && c->lines != nullptr && c->symbol.symbol_section != nullptr &&
         c->symbol.symbol_section->owner_file != nullptr;
}

// The value and section number of a native symbol in the output.
void place_native_symbol(kaz_symbol *symbol, coff_entry *native)
{
  coff_symbol_record &record = native->sym;
  kaz_section *section = symbol->symbol_section;
  if (section == nullptr) {
    kaz_report_assertion("coff_write", __LINE__);
    record.n_scnum = coff_section_absolute;
    record.n_value = symbol->symbol_value;
    return;
  }
  // COFF expresses a common symbol as an undefined one with a nonzero value, its size, so the
  // value is kept here while a truly undefined symbol gets 0 below.
  if (common_section(section)) {
    record.n_scnum = coff_section_undefined;
    record.n_value = symbol->symbol_value;
  } else if ((symbol->symbol_flags & SYM_DEBUG) != 0 &&
             (symbol->symbol_flags & sym_debug_relocated) == 0) {
    // The value is the debugging information's own.
  } else if (undefined_section(section)) {
    record.n_scnum = coff_section_undefined;
    record.n_value = 0;
  } else {
    kaz_section *out = output_of(section);
    record.n_scnum = static_cast<std::int16_t>(out->output_index);
    // External definitions are placed by load address, other classes by virtual address. With
    // value 0x10, the input section at offset 0x200 and the output section at 0x1000, the result
    // is 0x1210.
    kaz_vma base = record.n_sclass == coff_class_external_def ? out->section_lma
                                                              : out->section_vma;
    record.n_value = static_cast<std::uint32_t>(symbol->symbol_value + section->offset_in_output +
                                                base);
  }
}

}  // namespace

// Fixes the file position of the sections that have contents and pads their sizes to their
// alignment. Sizes, flags and alignments must be settled beforehand, because output_started keeps
// callers from laying the file out again. Sections without contents still get a header and a
// number.
bool coff_lay_out_file(kaz_file *file)
{
  if (file->entry_address != 0)
    file->file_flags |= FILE_EXECUTABLE;
  bool exec = executable(file);
  std::uint64_t p = file_header_size + (exec ? optional_header_size : 0);
  // Section numbers start at 1, since 0 denotes an undefined symbol in COFF. They follow the
  // section list, the same order in which the headers are written later.
  unsigned index = 1;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    s->output_index = index++;
    // Contents begin after the headers. An executable with three sections starts them at 20 + 28 +
    // 3 * 40 = 168.
    p += section_header_size;
  }
  kaz_section *previous = nullptr;
  bool padded = false;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    if ((s->section_flags & SECTION_HAS_CONTENTS) == 0)
      continue;
    std::uint64_t alignment = std::uint64_t{1} << s->align_log2;
    if (exec) {
      std::uint64_t before = p;
      p = round_up(p, alignment);
      // The gap before an aligned section is added to the section before it, so the stored sizes
      // in an executable account for the alignment padding.
      if (previous != nullptr)
        previous->stored_size += static_cast<std::uint32_t>(p - before);
    }
    // Makes the file position equal the address modulo 0x1000, so that pages can be mapped
    // straight from the file. At p = 0xa8 with address 0x401000, the remainder is 0xf58 and p
    // becomes 0x1000. The unsigned 32-bit difference keeps the right remainder even when p exceeds
    // the address, as 0x1000 divides 2^32.
    if ((file->file_flags & FILE_DEMAND_PAGED) != 0 && (s->section_flags & SECTION_ALLOC) != 0)
      p += static_cast<std::uint32_t>(s->section_vma - p) % 0x1000;
    s->contents_pos = static_cast<long>(p);
    p += s->stored_size;
    // An executable rounds the end position in the file, while an object file rounds the size
    // alone and leaves the start unaligned. In an object file, size 10 with alignment 4 becomes
    // 12, and p moves on by the extra 2.
    if (exec) {
      std::uint64_t before = p;
      p = round_up(p, alignment);
      s->stored_size += static_cast<std::uint32_t>(p - before);
      padded = p != before;
    } else {
      std::uint32_t before = s->stored_size;
      s->stored_size = static_cast<std::uint32_t>(round_up(before, alignment));
      p += s->stored_size - before;
      padded = s->stored_size != before;
    }
    // The load address of .lib serves as a record counter, which coff_store_section_contents
    // advances from this zero.
    if (std::strcmp(s->section_name, ".lib") == 0) {
      s->section_vma = 0;
      s->section_lma = 0;
    }
    previous = s;
  }
  // The file must reach the end of the padding.
  if (padded) {
    unsigned char zero = 0;
    // One zero byte at the last padded position is enough to extend the file that far; the padding
    // of the final section would otherwise not exist if nothing were written after it.
    if (!write_at(file, p - 1, &zero, 1))
      return false;
  }
  // Relocations start at the next multiple of 4. The later tables are placed from this base at the
  // close, once their counts are known.
  coff_data(file)->relocs_base = static_cast<std::uint32_t>(round_up(p, 4));
  file->output_started = true;
  return true;
}

// Writes COUNT bytes at OFFSET within the section, laying out the file on the first call. From
// then on the section sizes are fixed.
bool coff_store_section_contents(kaz_file *file, kaz_section *section, const void *bytes,
                                 std::size_t offset, std::size_t count)
{
  if (!file->output_started && !coff_lay_out_file(file))
    return false;
  if (std::strcmp(section->section_name, ".lib") == 0) {
    // Each record's first word is its length in words; the load address
    // counts the records.
    const auto *at = static_cast<const unsigned char *>(bytes);
    std::size_t walked = 0;
    // Walks the records from the start of the given bytes, whatever the offset, so a call must
    // carry whole records. Lengths of 4 and 2 words in 24 bytes cover 16 + 8 and add 2 to the load
    // address. A zero length, which would loop forever, or one that runs past the end sets walked
    // to count + 1, and the check below reports it.
    while (walked < count) {
      if (count - walked < 4) {
        walked = count + 1;
        break;
      }
      std::uint32_t words = file->file_vector->load32(at + walked);
      section->section_lma += 1;
      if (words == 0 || std::uint64_t{words} * 4 > count - walked) {
        walked = count + 1;
        break;
      }
      walked += std::size_t{words} * 4;
    }
    if (walked != count)
      kaz_report_assertion("coff_write", __LINE__);
  }
  // Position 0 belongs to the file header, so a zero here means the layout gave the section no
  // room in the file. The call then succeeds without writing.
  if (section->contents_pos == 0 || count == 0)
    return true;
  return write_at(file, static_cast<std::uint64_t>(section->contents_pos) + offset, bytes, count);
}

// Returns the number of line entries and, when there are symbols, fills in the sections' line
// totals from their lists. Without symbols, as after a final link, the totals already stand and
// are just added up.
unsigned coff_count_lines(kaz_file *file)
{
  unsigned total = 0;
  if (file->symbol_count == 0 || file->output_symbols == nullptr) {
    for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
      total += s->line_total;
    return total;
  }
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    if (s->line_total != 0)
      kaz_report_assertion("coff_write", __LINE__);
  for (kaz_symbol **p = file->output_symbols; p != file->output_symbols + file->symbol_count; p++) {
    coff_symbol *c = coff_of(file, *p);
    if (!has_line_list(c))
      continue;
    kaz_section *out = output_of(c->symbol.symbol_section);
    if (standard_section(out))
      continue;
    unsigned n = line_list_length(c->lines);
    total += n;
    out->line_total += n;
  }
  return total;
}

// Sorts the output symbols into three groups, keeping the original order within a group, and then
// gives them their table indices. An undefined printf, a global variable counter and a function
// main come out as main, counter, printf, with *first_undefined = 2. coff_write_relocs starts its
// search by name there.
bool coff_order_symbols(kaz_file *file, unsigned *first_undefined)
{
  unsigned count = file->symbol_count;
  std::vector<kaz_symbol *> first, second, third;
  for (unsigned i = 0; i < count; i++) {
    kaz_symbol *s = file->output_symbols[i];
    std::uint32_t flags = s->symbol_flags;
    bool undefined = undefined_section(s->symbol_section);
    bool common = common_section(s->symbol_section);
    bool global = (flags & (SYM_GLOBAL | SYM_WEAK)) != 0;
    bool function = (flags & SYM_FUNCTION) != 0;
    // The first group takes defined functions, defined non-global symbols and those flagged for
    // output now. Common symbols and defined global data follow, which leaves the undefined
    // symbols for the last group.
    if ((flags & SYM_OUTPUT_NOW) != 0 || (!undefined && !common && (function || !global)))
      first.push_back(s);
    else if (common || (global && !function && !undefined))
      second.push_back(s);
    else
      third.push_back(s);
  }
  // The extra slot holds the closing null. The new array replaces the file's symbol list, so the
  // later passes walk the symbols in this order.
  auto **array = static_cast<kaz_symbol **>(
      kaz_pool_zalloc(file, sizeof(kaz_symbol *) * (std::size_t{count} + 1)));
  if (array == nullptr)
    return false;
  unsigned at = 0;
  for (auto *group : {&first, &second, &third})
    for (kaz_symbol *s : *group)
      array[at++] = s;
  array[at] = nullptr;
  file->output_symbols = array;
  *first_undefined = static_cast<unsigned>(first.size() + second.size());

  unsigned running = 0;
  coff_symbol_record *last_file = nullptr;
  for (unsigned i = 0; i < count; i++) {
    kaz_symbol *s = array[i];
    set_symbol_index(s, i);
    coff_symbol *c = coff_of(file, s);
    if (c == nullptr || c->native == nullptr) {
      // A symbol without a native entry is counted as a single table entry, since it is given no
      // auxiliary ones.
      running++;
      continue;
    }
    coff_entry *native = c->native;
    if (native->sym.n_sclass == coff_class_file) {
      // The file symbols form a chain, each naming the next.
      if (last_file != nullptr)
        last_file->n_value = running;
      last_file = &native->sym;
    } else {
      place_native_symbol(s, native);
    }
    // Auxiliary entries take up table slots too. A symbol at index 7 with two of them occupies 7,
    // 8 and 9, and the next symbol starts at 10.
    for (unsigned j = 0; j <= native->sym.n_numaux; j++)
      native[j].renumbered_index = running++;
  }
  coff_data(file)->raw_table_size = running;
  return true;
}

// Rewrites fields that still hold an index into the owner's input table as indices into the output
// table. coff_order_symbols must have run over the whole list first, because a link may point
// forward to a symbol that comes later.
bool coff_resolve_symbol_links(kaz_file *file)
{
  for (kaz_symbol **p = file->output_symbols; p != file->output_symbols + file->symbol_count; p++) {
    coff_symbol *c = coff_of(file, *p);
    if (c == nullptr || c->native == nullptr)
      continue;
    coff_entry *native = c->native;
    const coff_file_data *owner = coff_data(c->symbol.symbol_owner);
    auto renumbered = [&](std::uint32_t index) -> std::uint32_t {
      // An index the owner's table does not cover is reported and left unchanged, rather than read
      // out of bounds.
      if (owner == nullptr || owner->raw_entries == nullptr || index >= owner->raw_count) {
        kaz_report_assertion("coff_write", __LINE__);
        return index;
      }
      return owner->raw_entries[index].renumbered_index;
    };
    if (native->fix_value)
      native->sym.n_value = renumbered(native->sym.n_value);
    if (native->fix_line) {
      kaz_section *out = output_of(c->symbol.symbol_section);
      // The value arrives as a count of line entries and becomes a file position: entry 3 of a
      // section whose lines start at 0x400 gives 0x400 + 3 * 6 = 0x412. The section's lines_pos
      // must therefore be set before this pass.
      native->sym.n_value = static_cast<std::uint32_t>(out->lines_pos) + native->sym.n_value * line_size;
      if ((c->symbol.symbol_flags & SYM_DEBUG) == 0)
        kaz_report_assertion("coff_write", __LINE__);
      native->sym.n_scnum = coff_section_debug;
    }
    // Clearing the marks keeps another pass from translating a number that is already an output
    // index or a file position.
    native->fix_value = native->fix_line = false;
    for (unsigned j = 1; j <= native->sym.n_numaux; j++) {
      coff_entry &aux = native[j];
      if (aux.fix_tag)
        aux.aux.x_sym.x_tagndx = static_cast<std::int32_t>(
            renumbered(static_cast<std::uint32_t>(aux.aux.x_sym.x_tagndx)));
      if (aux.fix_end)
        aux.aux.x_sym.x_endndx = static_cast<std::int32_t>(
            renumbered(static_cast<std::uint32_t>(aux.aux.x_sym.x_endndx)));
      if (aux.fix_scnlen)
        aux.aux.x_scn.x_scnlen = renumbered(aux.aux.x_scn.x_scnlen);
      aux.fix_tag = aux.fix_end = aux.fix_scnlen = false;
    }
  }
  return true;
}

// Stores the name in the record, in the file auxiliary entry, or as an offset into the string
// table. No string is written here: coff_write_symbols does that afterwards, and name_in_strings
// must pick the same names in the same order or the offsets go wrong.
bool coff_fix_symbol_name(kaz_file *file, kaz_symbol *symbol, coff_entry *native,
                          std::uint32_t *string_size, void *, void *)
{
  if (symbol->symbol_name == nullptr)
    symbol->symbol_name = "strange";
  const char *name = symbol->symbol_name;
  std::size_t length = std::strlen(name);
  coff_symbol_record &record = native->sym;
  if (record.n_sclass == coff_class_file && record.n_numaux > 0) {
    std::memset(record.n_name, 0, sizeof record.n_name);
    std::memcpy(record.n_name, ".file", 5);
    coff_aux_file &aux = native[1].aux.x_file;
    aux = coff_aux_file{};
    std::memcpy(aux.x_fname, name, std::min<std::size_t>(length, file_name_room));
    // The auxiliary entry holds 14 bytes, with no terminator when full. A longer name is also cut
    // in the symbol itself, using a zeroed copy of 15 bytes from the file's pool, so that the
    // symbol and the table agree.
    if (length > file_name_room) {
      auto *cut = static_cast<char *>(kaz_pool_zalloc(file, file_name_room + 1));
      if (cut == nullptr)
        return false;
      std::memcpy(cut, name, file_name_room);
      symbol->symbol_name = cut;
    }
    return true;
  }
  std::memset(record.n_name, 0, sizeof record.n_name);
  record.n_zeroes = 0;
  record.n_offset = 0;
  // A name that exactly fills the field is stored without a terminator; readers stop at the
  // field's width.
  if (length <= sizeof record.n_name) {
    std::memcpy(record.n_name, name, length);
    return true;
  }
  // Offsets count from the start of the string table, whose first 4 bytes hold its size. The first
  // long name, of 10 characters, gets offset 4 and raises string_size to 11 with its terminator,
  // so the next gets 15.
  record.n_offset = *string_size + 4;
  *string_size += static_cast<std::uint32_t>(length + 1);
  return true;
}

// Writes one symbol and its auxiliary entries at the current file position, so calls must follow
// one another without a seek between them. NATIVE must point to 1 + n_numaux consecutive entries.
bool coff_emit_symbol(kaz_file *file, kaz_symbol *symbol, coff_entry *native,
                      std::uint32_t *written, std::uint32_t *string_size, void *debug_section,
                      void *debug_size)
{
  coff_symbol_record &record = native->sym;
  // The flag has to be set before the section number is chosen: it gives a file symbol in the
  // absolute section the debug number instead of the absolute one.
  if (record.n_sclass == coff_class_file)
    symbol->symbol_flags |= SYM_DEBUG;
  kaz_section *section = symbol->symbol_section;
  if (section == &kaz_abs_section)
    record.n_scnum = (symbol->symbol_flags & SYM_DEBUG) != 0 ? coff_section_debug
                                                             : coff_section_absolute;
  else if (section == nullptr || undefined_section(section))
    record.n_scnum = coff_section_undefined;
  else
    record.n_scnum = static_cast<std::int16_t>(output_of(section)->output_index);
  if (!coff_fix_symbol_name(file, symbol, native, string_size, debug_section, debug_size))
    return false;
  const coff_backend_table *backend = coff_backend(file);
  unsigned char buffer[symbol_size];
  backend->swap_sym_out(file, &record, buffer);
  if (!write_here(file, buffer, backend->symbol_size))
    return false;
  for (unsigned j = 1; j <= record.n_numaux; j++) {
    backend->swap_aux_out(file, &native[j].aux, record.n_type, record.n_sclass, j - 1,
                          record.n_numaux, buffer);
    if (!write_here(file, buffer, backend->aux_size))
      return false;
  }
  // From here on the user data holds the index in the written table, replacing the array position.
  // After a symbol at 7 with two auxiliary entries, the counter stands at 10.
  set_symbol_index(symbol, *written);
  *written += 1 + record.n_numaux;
  return true;
}

namespace {

// A symbol of another format: its value in its output section, no type,
// no auxiliary entries.  Debugging symbols of other formats have no
// place in the table.
bool emit_foreign_symbol(kaz_file *file, kaz_symbol *symbol, std::uint32_t *written,
                         std::uint32_t *string_size)
{
  coff_entry native[1] = {};
  native[0].is_symbol = true;
  coff_symbol_record &record = native[0].sym;
  kaz_section *section = symbol->symbol_section;
  if (section == nullptr || undefined_section(section) || common_section(section)) {
    record.n_value = symbol->symbol_value;
  } else if ((symbol->symbol_flags & SYM_DEBUG) != 0) {
    symbol->symbol_name = "";
    return true;
  } else {
    kaz_section *out = output_of(section);
    record.n_value = static_cast<std::uint32_t>(symbol->symbol_value + section->offset_in_output +
                                                out->section_vma);
  }
  // The local flag is tested first, so a symbol marked both local and weak becomes static. One
  // with neither flag is written as external.
  record.n_sclass = (symbol->symbol_flags & SYM_LOCAL) != 0  ? coff_class_static
                    : (symbol->symbol_flags & SYM_WEAK) != 0 ? coff_class_weak_external
                                                             : coff_class_external;
  return coff_emit_symbol(file, symbol, native, written, string_size, nullptr, nullptr);
}

// Points a native symbol's line list at its place in the output.
void place_line_list(coff_symbol *c, std::uint32_t index)
{
  if (!has_line_list(c) || c->lines_done)
    return;
  kaz_section *section = c->symbol.symbol_section;
  kaz_section *out = output_of(section);
  c->lines[0].u.offset = index;
  // output_lines_pos is a cursor that starts at the section's lines_pos. With lines at 0x500 and a
  // first list of 4 elements, the second list is placed at 0x500 + 24 = 0x518. coff_emit_lines
  // writes the lists in the same symbol order, which makes these pointers come true.
  if (c->native != nullptr && c->native->sym.n_numaux > 0)
    c->native[1].aux.x_sym.x_lnnoptr = static_cast<std::uint32_t>(out->output_lines_pos);
  unsigned count = 1;
  // Turns offsets within the input section into output addresses in place; lines_done guards
  // against adding the base twice.
  for (kaz_line_entry *e = c->lines + 1; e->line_number != 0; e++, count++)
    e->u.offset += out->section_vma + section->offset_in_output;
  c->lines_done = true;
  if (!standard_section(out))
    out->output_lines_pos += count * line_size;
}

// Whether SYMBOL's name went to the string table.
bool name_in_strings(kaz_file *file, kaz_symbol *symbol)
{
  coff_symbol *c = coff_of(file, symbol);
  bool file_entry = c != nullptr && c->native != nullptr &&
                    c->native->sym.n_sclass == coff_class_file && c->native->sym.n_numaux > 0;
  if (file_entry)
    return false;
  return symbol->symbol_name != nullptr && std::strlen(symbol->symbol_name) > 8;
}

}  // namespace

// Writes the symbol table at symbols_pos and the string table directly behind it. Needs the sorted
// list and resolved links, and leaves the number of entries written, auxiliary ones included, in
// raw_count for the file header.
bool coff_write_symbols(kaz_file *file)
{
  coff_file_data *data = coff_data(file);
  if (kaz_seek_to(file, static_cast<long>(data->symbols_pos), SEEK_SET) != 0)
    return false;
  std::uint32_t written = 0;
  std::uint32_t string_size = 0;
  for (kaz_symbol **p = file->output_symbols; p != file->output_symbols + file->symbol_count; p++) {
    coff_symbol *c = coff_of(file, *p);
    if (c != nullptr && c->native != nullptr) {
      place_line_list(c, written);
      if (!coff_emit_symbol(file, *p, c->native, &written, &string_size, nullptr, nullptr))
        return false;
    } else if (!emit_foreign_symbol(file, *p, &written, &string_size)) {
      return false;
    }
  }
  data->raw_count = written;
  unsigned char size_word[4];
  // The size word counts itself, so one 10-character name gives 11 + 4 = 15, and a table without
  // strings is just the word 4.
  file->file_vector->hdr_store32(string_size != 0 ? string_size + 4 : 4, size_word);
  if (!write_here(file, size_word, 4))
    return false;
  if (string_size == 0)
    return true;
  // Walks the symbols in the order in which the offsets were handed out, so the strings land where
  // the records point.
  for (kaz_symbol **p = file->output_symbols; p != file->output_symbols + file->symbol_count; p++)
    if (name_in_strings(file, *p) &&
        !write_here(file, (*p)->symbol_name, std::strlen((*p)->symbol_name) + 1))
      return false;
  return true;
}

// Writes the line entries section by section. It must follow coff_write_symbols, which supplies
// the table indices and converts the line offsets to addresses.
bool coff_emit_lines(kaz_file *file)
{
  const coff_backend_table *backend = coff_backend(file);
  unsigned char buffer[line_size];
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    if (s->line_total == 0)
      continue;
    if (kaz_seek_to(file, s->lines_pos, SEEK_SET) != 0)
      return false;
    for (kaz_symbol **p = file->output_symbols; p != file->output_symbols + file->symbol_count; p++) {
      coff_symbol *c = coff_of(file, *p);
      if (!has_line_list(c) || output_of(c->symbol.symbol_section) != s)
        continue;
      // Line number 0 marks the start of a function, and the address field then carries the
      // function's symbol index instead of an address.
      coff_line_record start{static_cast<std::uint32_t>(symbol_index(*p)), 0};
      backend->swap_lineno_out(file, &start, buffer);
      if (!write_here(file, buffer, backend->line_size))
        return false;
      for (kaz_line_entry *e = c->lines + 1; e->line_number != 0; e++) {
        coff_line_record line{static_cast<std::uint32_t>(e->u.offset),
                              static_cast<std::uint16_t>(e->line_number)};
        backend->swap_lineno_out(file, &line, buffer);
        if (!write_here(file, buffer, backend->line_size))
          return false;
      }
    }
  }
  return true;
}

// Writes the sections' relocations at the positions set by coff_write_object_contents. It depends
// on the final symbol indices, so it too runs after coff_write_symbols.
bool coff_write_relocs(kaz_file *file, unsigned first_undefined)
{
  const coff_backend_table *backend = coff_backend(file);
  const coff_file_data *data = coff_data(file);
  unsigned char buffer[reloc_size];
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    if (s->reloc_total == 0)
      continue;
    if (kaz_seek_to(file, s->relocs_pos, SEEK_SET) != 0)
      return false;
    for (unsigned i = 0; i < s->reloc_total; i++) {
      kaz_reloc *r = s->output_relocs[i];
      kaz_symbol *symbol = r->reloc_symbol_slot != nullptr ? *r->reloc_symbol_slot : nullptr;
      if (symbol != nullptr && symbol->symbol_owner != file) {
        // An undefined symbol of another file: the output's of that name.
        for (kaz_symbol **p = file->output_symbols + first_undefined;
             p < file->output_symbols + file->symbol_count; p++)
          if (std::strcmp((*p)->symbol_name, symbol->symbol_name) == 0) {
            symbol = *p;
            break;
          }
      }
      coff_reloc_record record{};
      // Relocations are recorded by address rather than by offset in the section: offset 0x24 in a
      // section at 0x1000 becomes 0x1024.
      record.r_vaddr = r->reloc_offset + s->section_vma;
      if (symbol != nullptr && symbol->symbol_section == &kaz_abs_section &&
          (symbol->symbol_flags & SYM_SECTION) != 0) {
        // The section symbol of the absolute section is expressed by index -1, which refers to no
        // table entry.
        record.r_symndx = 0xffffffffu;
      } else {
        std::size_t index = symbol != nullptr ? symbol_index(symbol) : 0;
        // An index beyond the table size computed by coff_order_symbols would yield a corrupt
        // file, so writing stops with an abort.
        if (index > data->raw_table_size)
          kaz_internal_abort("coff_write", __LINE__, "coff_write_relocs");
        record.r_symndx = static_cast<std::uint32_t>(index);
      }
      record.r_type = static_cast<std::uint16_t>(r->reloc_howto->howto_code);
      backend->swap_reloc_out(file, &record, buffer);
      if (!write_here(file, buffer, backend->reloc_size))
        return false;
    }
  }
  return true;
}

// Completes the file at the close. Returns false as soon as a seek, write or allocation fails,
// leaving the output partly written.
bool coff_write_object_contents(kaz_file *file)
{
  // Recorded in advance, so that the plain false returns after a failed seek or write already have
  // an error behind them.
  kaz_record_error(kaz_err_system);
  const coff_backend_table *backend = coff_backend(file);
  coff_file_data *data = coff_data(file);
  std::uint64_t line_bytes = std::uint64_t{coff_count_lines(file)} * line_size;
  if (!file->output_started && !coff_lay_out_file(file))
    return false;
  bool exec = executable(file);

  // A final link has written the symbols, line numbers and relocations
  // where it placed them, and may have dropped line numbers it counted:
  // its positions stand.
  bool linked = data->link_context != nullptr && file->symbol_count == 0;
  std::uint64_t reloc_bytes = 0;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    reloc_bytes += std::uint64_t{s->reloc_total} * reloc_size;
  // Relocations, line numbers, symbols and strings follow one another. With relocs_base 0x200, 3
  // relocations and 4 line entries, the lines start at 0x200 + 30 = 0x21e and the symbols at 0x21e
  // + 24 = 0x236.
  std::uint64_t lines_at = data->relocs_base + reloc_bytes;
  std::uint64_t symbols_at = linked ? data->symbols_pos : lines_at + line_bytes;
  std::uint64_t relocs_at = data->relocs_base;
  bool any_relocs = false, any_lines = false;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    if (s->line_total != 0) {
      if (!linked)
        s->lines_pos = static_cast<long>(lines_at);
      // Resets the cursor that place_line_list advances while the symbols are written; lines_pos
      // itself stays at the start for the header and for coff_emit_lines.
      s->output_lines_pos = s->lines_pos;
      lines_at += std::uint64_t{s->line_total} * line_size;
      any_lines = true;
    } else {
      s->lines_pos = 0;
    }
    if (s->reloc_total != 0) {
      if (!linked)
        s->relocs_pos = static_cast<long>(relocs_at);
      relocs_at += std::uint64_t{s->reloc_total} * reloc_size;
      any_relocs = true;
    } else {
      s->relocs_pos = 0;
    }
  }

  // The section headers go out before the file header, so the seek skips the room reserved for it
  // and, in an executable, for the optional header.
  if (kaz_seek_to(file, file_header_size + (exec ? optional_header_size : 0), SEEK_SET) != 0)
    return false;
  kaz_section *text = nullptr, *data_section = nullptr, *bss = nullptr;
  unsigned section_count = 0;
  unsigned char header[section_header_size];
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    section_count++;
    bool lib = std::strcmp(s->section_name, ".lib") == 0;
    coff_section_header h{};
    // The header starts zeroed, so a short name is padded with zeros; a longer one is cut to the
    // field's width.
    std::memcpy(h.s_name, s->section_name,
                std::min<std::size_t>(std::strlen(s->section_name), sizeof h.s_name));
    h.s_vaddr = lib ? 0 : s->section_vma;
    h.s_paddr = s->section_lma;
    h.s_size = s->stored_size;
    // A section with nothing in the file, such as .bss, must show file position 0 rather than a
    // stale one.
    bool stored = s->stored_size != 0 &&
                  (s->section_flags & (SECTION_LOAD | SECTION_HAS_CONTENTS)) != 0;
    h.s_scnptr = stored ? static_cast<std::uint32_t>(s->contents_pos) : 0;
    h.s_relptr = static_cast<std::uint32_t>(s->relocs_pos);
    h.s_lnnoptr = static_cast<std::uint32_t>(s->lines_pos);
    h.s_nreloc = s->reloc_total;
    h.s_nlnno = s->line_total;
    h.s_flags = coff_i386_section_flags_out(s->section_name, s->section_flags);
    if (std::strcmp(s->section_name, ".text") == 0)
      text = s;
    else if (std::strcmp(s->section_name, ".data") == 0)
      data_section = s;
    else if (std::strcmp(s->section_name, ".bss") == 0)
      bss = s;
    if (backend->swap_scnhdr_out(file, &h, header) == 0 ||
        !write_here(file, header, backend->section_header_size))
      return false;
  }

  coff_file_header fh{};
  fh.f_magic = 0x14c;
  fh.f_nscns = static_cast<std::uint16_t>(section_count);
  fh.f_timdat = 0;
  fh.f_opthdr = exec ? optional_header_size : 0;
  std::uint16_t flags = 0;
  if (!any_relocs)
    flags |= coff_flag_relocs_stripped;
  if (!any_lines)
    flags |= coff_flag_lines_stripped;
  if (exec)
    flags |= coff_flag_executable;
  flags |= file->file_vector->data_order == kaz_byte_order::big ? 0x200 : 0x100;

  data->symbols_pos = static_cast<std::uint32_t>(symbols_at);
  // Clears any earlier count so that a file without symbols reports none. After a final link the
  // count belongs to symbols already written and has to survive.
  if (!linked)
    data->raw_count = 0;
  // The order of these calls matters: links need the new indices, symbols need resolved links, and
  // lines and relocations need the indices of the written table. Short-circuiting stops at the
  // first failure.
  if (file->symbol_count != 0 && file->output_symbols != nullptr) {
    unsigned first_undefined = 0;
    if (!coff_order_symbols(file, &first_undefined) || !coff_resolve_symbol_links(file) ||
        !coff_write_symbols(file) || !coff_emit_lines(file) ||
        !coff_write_relocs(file, first_undefined))
      return false;
  }
  if (data->raw_count == 0)
    flags |= coff_flag_locals_stripped;
  fh.f_flags = flags;
  fh.f_symptr = data->raw_count != 0 ? data->symbols_pos : 0;
  fh.f_nsyms = data->raw_count;

  coff_optional_header oh{};
  if (exec) {
    auto size_of = [](kaz_section *s) -> std::uint32_t {
      if (s == nullptr)
        return 0;
      // Aborts if the section already carries the relocation-done state bit, before its size is
      // used. A section that does not exist counts as size 0.
      if ((s->section_state_bits & SECTION_STATE_RELOC_DONE) != 0)
        kaz_internal_abort("coff_write", __LINE__, "coff_write_object_contents");
      return s->stored_size;
    };
    oh.magic = 0x10b;
    oh.vstamp = 0;
    oh.tsize = size_of(text);
    oh.text_start = oh.tsize != 0 ? text->section_vma : 0;
    oh.dsize = size_of(data_section);
    oh.data_start = data_section != nullptr ? data_section->section_vma : 0;
    oh.bsize = size_of(bss);
    // The data start must cover the lower of the two sections: with .data at 0x3000 and a
    // non-empty .bss at 0x2000, it becomes 0x2000.
    if (oh.bsize != 0 && bss->section_vma < oh.data_start)
      oh.data_start = bss->section_vma;
    oh.entry = file->entry_address;
  }

  unsigned char buffer[file_header_size + optional_header_size];
  backend->swap_filehdr_out(file, &fh, buffer);
  // Written last, at offset 0, because the flags, symbol count and symbol position depend on what
  // was written above. The optional header then follows directly from the current position.
  if (!write_at(file, 0, buffer, backend->file_header_size))
    return false;
  if (exec) {
    backend->swap_aouthdr_out(file, &oh, buffer);
    if (!write_here(file, buffer, backend->optional_header_size))
      return false;
  }
  return true;
}
