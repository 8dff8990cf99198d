// ELF relocation tables: REL and RELA entries read into canonical
// relocations (ordinary tables hang on the section they relocate, dynamic
// ones on their own section), the pointer arrays callers ask for, writing
// a section's relocations back as entries, the symbol index a written
// relocation names, and the small relocation services every ELF back end
// shares.

#include <cstring>
#include <vector>

#include "objfile-lib/elf.h"
#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/merge_sections.h"
#include "objfile-lib/stabs_merge.h"

// Translates between the packed entries of relocation tables and kaz_reloc records. On reading,
// tables_of picks the headers that apply, kaz_elf32_read_relocs checks them against the file,
// decodes them into one pool array and hangs that on the section as input_relocs; the functions
// that fill pointer arrays then hand out pointers into it. A caller asks for the space first, then
// for the relocations, since each array ends with a null pointer. On writing,
// kaz_elf32_write_relocs walks output_relocs, finds a symbol index for each, converts relocations
// that come from another format and encodes the result. Failures are recorded as an error and
// reported as false, -1 or a set flag.
constinit const kaz_howto kaz_elf_generic_howto = {
    .howto_code = 0,
    .right_shift = 0,
    .size_code = 0,
    .bit_width = 0,
    .is_pc_relative = false,
    .bit_offset = 0,
    .overflow_kind = overflow_none,
    .special_fn = nullptr,
    .howto_name = "UNKNOWN",
    .addend_in_place = false,
    .source_mask = 0,
    .field_mask = 0,
    .pc_offset_included = false,
};

namespace {

// A table's entry size follows from its type, whatever sh_entsize says.
std::uint32_t entry_size_of(const elf_section_header *header)
{
  return header->sh_type == SHT_RELA ? 12 : 8;
}

// The division drops an incomplete entry at the end: a RELA table of 100 bytes counts as 8
// entries, and its last 4 bytes are not read.
std::size_t entries_of(const elf_section_header *header)
{
  return header->sh_size / entry_size_of(header);
}

// The one or two tables of SECTION's relocations.
struct reloc_tables {
  // Null here means there is nothing to read; second is then null as well, and total() gives 0.
  const elf_section_header *first = nullptr;
  std::size_t first_count = 0;
  const elf_section_header *second = nullptr;
  std::size_t second_count = 0;

  std::size_t total() const { return first_count + second_count; }
};

// For a dynamic request the section is itself the table, so its own header is used. For an
// ordinary one the headers are those that the section reader stored when it met the tables aimed
// at this section.
reloc_tables tables_of(const kaz_section *section, bool dynamic)
{
  const elf_section_data *data = elf_section_of(section);
  reloc_tables tables;
  if (dynamic) {
    if (section->stored_size != 0) {
      tables.first = &data->this_header;
      tables.first_count = entries_of(tables.first);
    }
    return tables;
  }
  // Both the flag and a nonzero count are needed; otherwise reloc_header may never have been
  // filled in, and its type and size would mean nothing.
  if ((section->section_flags & SECTION_RELOC) == 0 || section->reloc_total == 0)
    return tables;
  tables.first = &data->reloc_header;
  tables.first_count = entries_of(tables.first);
  if (data->reloc_header_2 != nullptr) {
    tables.second = data->reloc_header_2;
    tables.second_count = entries_of(tables.second);
  }
  return tables;
}

// A null header passes, so callers can test both tables without first asking whether a second one
// exists.
bool table_in_file(kaz_file *file, const elf_section_header *header)
{
  return header == nullptr || kaz_fits_in_file(file, header->sh_offset, 1, header->sh_size);
}

// The relocations of SECTION that read_relocs hung on it.
std::size_t hung_count(const kaz_section *section, bool dynamic)
{
  if (section->input_relocs == nullptr)
    return 0;
  // The count of ordinary relocations is held to reloc_total because kaz_elf_reloc_space sizes the
  // caller's array from that number. A larger count would write past the end of the array.
  std::size_t count = tables_of(section, dynamic).total();
  if (!dynamic && count > section->reloc_total)
    count = section->reloc_total;
  return count;
}

// A relocation table is taken as dynamic when its link names the dynamic symbol table. Call
// no_dynamic_symbols first: with dynsym_index still 0, tables whose link is 0 would match too.
bool is_dynamic_table(const kaz_file *file, const kaz_section *section)
{
  const elf_section_header &header = elf_section_of(section)->this_header;
  return header.sh_link == elf_data(file)->dynsym_index
         && (header.sh_type == SHT_REL || header.sh_type == SHT_RELA);
}

// Records the error itself, so the callers have only to return -1.
bool no_dynamic_symbols(kaz_file *file)
{
  if (elf_data(file)->dynsym_index != 0)
    return false;
  kaz_record_error(kaz_err_bad_operation);
  return true;
}

// Describes a foreign relocation by width and PC-relativity alone, to find a counterpart in
// another format. A 32-bit PC-relative howto gives KAZ_RELOC_32_PCREL; a 12-bit absolute one has
// no counterpart and gives KAZ_RELOC_UNINITIALISED, as does a width that is not in the table.
kaz_reloc_code replacement_code(const kaz_howto *howto)
{
  struct row {
    unsigned bits;
    kaz_reloc_code pc_relative;
    kaz_reloc_code absolute;
  };
  static constexpr row rows[] = {
      {8, KAZ_RELOC_8_PCREL, KAZ_RELOC_8},        {12, KAZ_RELOC_12_PCREL, KAZ_RELOC_UNINITIALISED},
      {14, KAZ_RELOC_UNINITIALISED, KAZ_RELOC_14}, {16, KAZ_RELOC_16_PCREL, KAZ_RELOC_16},
      {24, KAZ_RELOC_24_PCREL, KAZ_RELOC_UNINITIALISED}, {26, KAZ_RELOC_UNINITIALISED, KAZ_RELOC_26},
      {32, KAZ_RELOC_32_PCREL, KAZ_RELOC_32},      {64, KAZ_RELOC_64_PCREL, KAZ_RELOC_64},
  };
  for (const row &r : rows)
    if (r.bits == howto->bit_width)
      return howto->is_pc_relative ? r.pc_relative : r.absolute;
  return KAZ_RELOC_UNINITIALISED;
}

} // namespace

// Decodes COUNT entries of one table into RELOCS, which must have room for them. When it returns
// true, each record has a symbol slot and a howto that are not null, so later code can follow both
// without a test.
bool kaz_elf32_read_reloc_section(kaz_file *file, kaz_section *section,
                                  const elf_section_header *header, std::size_t count,
                                  kaz_reloc *relocs, kaz_symbol **symbols, bool dynamic)
{
  std::uint32_t entry_size = entry_size_of(header);
  // The walk below steps by the size taken from the type, so a different sh_entsize does not
  // change where entries are looked for.
  if (header->sh_entsize != entry_size)
    kaz_report_assertion("elfcode", __LINE__);
  bool rela = header->sh_type == SHT_RELA;
  const elf_backend_record *backend = elf_backend(file);
  // A back end without RELA conversions cannot read such a table.
  if (rela && (backend->backend_flags & ELF_BACKEND_MAY_USE_RELA) == 0) {
    kaz_error_hook("%s(%s): RELA relocations are not used by this format",
                   kaz_display_name(file), section->section_name);
    kaz_record_error(kaz_err_wrong_format);
    return false;
  }
  // The raw bytes are needed only while decoding and go away with the vector. An empty table skips
  // the read and succeeds.
  std::vector<unsigned char> raw(count * entry_size);
  if (!raw.empty() && !kaz_read_at(file, header->sh_offset, raw.data(), raw.size()))
    return false;

  // This is the highest index accepted. Without a symbol array it is 0, so a nonzero index ends in
  // the invalid branch and the null array is not touched.
  std::size_t symbol_total = symbols == nullptr ? 0
                             : dynamic          ? file->dynamic_symbol_count
                                                : file->symbol_count;
  // In executables and shared objects r_offset is a virtual address, while canonical offsets count
  // from the start of the section. With section_vma 0x8000, an r_offset of 0x8010 becomes 0x10.
  // Dynamic relocations keep the address, as their section is the table and not the place being
  // relocated.
  bool section_relative = !dynamic && (file->file_flags & (FILE_EXECUTABLE | FILE_DYNAMIC)) != 0;
  const elf_size_record *sizes = backend->size_record;
  elf_howto_setter set_howto = rela ? backend->rela_to_howto : backend->rel_to_howto;
  for (std::size_t i = 0; i < count; i++) {
    elf_reloc_fields fields{};
    if (rela)
      sizes->rela_in(file, &raw[i * entry_size], &fields);
    else
      sizes->rel_in(file, &raw[i * entry_size], &fields);
    kaz_reloc &relocation = relocs[i];
    relocation.reloc_offset = fields.r_offset;
    if (section_relative)
      relocation.reloc_offset -= section->section_vma;
    // The upper 24 bits of r_info are the symbol index and the low 8 the type: 0x0503 is symbol 5,
    // type 3. kaz_elf32_write_relocs packs the two the same way.
    std::uint32_t index = fields.r_info >> 8;
    if (index == 0) {
      relocation.reloc_symbol_slot = kaz_abs_section.section_symbol_slot;
    } else if (index > symbol_total) {
      kaz_error_hook("%s(%s): relocation %d has invalid symbol index %ld", kaz_display_name(file),
                     section->section_name, static_cast<int>(i), static_cast<long>(index));
      // A bad index does not stop the read. The relocation is tied to the absolute section's
      // symbol, just like one that names no symbol, so its slot stays usable.
      relocation.reloc_symbol_slot = kaz_abs_section.section_symbol_slot;
    } else {
      // The canonical array leaves out ELF's null symbol, so ELF index 1 is symbols[0], and an
      // index equal to symbol_total is still valid.
      kaz_symbol **slot = &symbols[index - 1];
      // Section symbols are exchanged for the section's own slot, so relocations against one
      // section share one symbol however the file's table spells it.
      if (((*slot)->symbol_flags & SYM_SECTION) != 0)
        slot = (*slot)->symbol_section->section_symbol_slot;
      relocation.reloc_symbol_slot = slot;
    }
    relocation.reloc_addend = fields.r_addend;
    relocation.reloc_howto = nullptr;
    if (set_howto != nullptr)
      set_howto(file, &relocation, &fields);
    // Covers both a back end without a converter and a converter that left the howto null.
    if (relocation.reloc_howto == nullptr)
      relocation.reloc_howto = &kaz_elf_generic_howto;
  }
  return true;
}

// Reads a section's relocations once and keeps them on the section. A section without tables also
// gives true but leaves input_relocs null, which is why hung_count tests for that.
bool kaz_elf32_read_relocs(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                           bool dynamic)
{
  if (section->input_relocs != nullptr)
    return true;
  reloc_tables tables = tables_of(section, dynamic);
  if (tables.first == nullptr)
    return true;
  if (!dynamic) {
    if (section->reloc_total != tables.total())
      kaz_report_assertion("elfcode", __LINE__);
    // relocs_pos holds the offset of whichever table was attached last, so with two tables a match
    // with either one is right.
    if (section->relocs_pos != static_cast<long>(tables.first->sh_offset)
        && (tables.second == nullptr
            || section->relocs_pos != static_cast<long>(tables.second->sh_offset)))
      kaz_report_assertion("elfcode", __LINE__);
  }
  // Nothing is allocated for tables the file does not hold.
  if (!table_in_file(file, tables.first) || !table_in_file(file, tables.second)) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }
  // One array holds both tables, so callers see a single run of relocations.
  auto *relocs =
      static_cast<kaz_reloc *>(kaz_pool_zalloc(file, sizeof(kaz_reloc) * tables.total()));
  if (relocs == nullptr)
    return false;
  if (!kaz_elf32_read_reloc_section(file, section, tables.first, tables.first_count, relocs,
                                    symbols, dynamic))
    return false;
  // The second table's records follow the first's directly: if the first has 3 entries, this one
  // starts at relocs + 3.
  if (tables.second != nullptr
      && !kaz_elf32_read_reloc_section(file, section, tables.second, tables.second_count,
                                       relocs + tables.first_count, symbols, dynamic))
    return false;
  // Set only after both tables have been decoded. A failed read leaves the field null, so
  // half-filled records are not taken for a finished result and a later call reads again.
  section->input_relocs = relocs;
  return true;
}

// Gives bytes, not a count: 5 relocations with 8-byte pointers need (5 + 1) * 8 = 48, the extra
// slot being for the closing null. The file check comes first so that a caller does not allocate
// for a table the file cannot hold.
long kaz_elf_reloc_space(kaz_file *file, kaz_section *section)
{
  reloc_tables tables = tables_of(section, false);
  if (!table_in_file(file, tables.first) || !table_in_file(file, tables.second)) {
    kaz_record_error(kaz_err_truncated);
    return -1;
  }
  return static_cast<long>((std::size_t{section->reloc_total} + 1) * sizeof(kaz_reloc *));
}

// RELOCS must have the size given by kaz_elf_reloc_space. The pointers lead into the section's own
// array, so changing a relocation through one of them changes it for later callers as well.
long kaz_elf_read_reloc_table(kaz_file *file, kaz_section *section, kaz_reloc **relocs,
                              kaz_symbol **symbols)
{
  if (!elf_backend(file)->size_record->read_relocs(file, section, symbols, false))
    return -1;
  std::size_t count = hung_count(section, false);
  for (std::size_t i = 0; i < count; i++)
    relocs[i] = &section->input_relocs[i];
  relocs[count] = nullptr;
  return static_cast<long>(count);
}

// Adds up the tables of the whole file, because kaz_elf_read_dyn_relocs puts them into one array.
// Both functions must choose sections by the same test, or the space and the number of pointers
// would differ.
long kaz_elf_dyn_reloc_space(kaz_file *file)
{
  if (no_dynamic_symbols(file))
    return -1;
  std::size_t count = 0;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    if (!is_dynamic_table(file, s))
      continue;
    const elf_section_header &header = elf_section_of(s)->this_header;
    if (!table_in_file(file, &header)) {
      kaz_record_error(kaz_err_truncated);
      return -1;
    }
    count += entries_of(&header);
  }
  return static_cast<long>((count + 1) * sizeof(kaz_reloc *));
}

// Appends section after section in list order and closes the array with one null at the end.
// SYMBOLS must be the dynamic symbols, since the indices are checked against dynamic_symbol_count.
long kaz_elf_read_dyn_relocs(kaz_file *file, kaz_reloc **relocs, kaz_symbol **symbols)
{
  if (no_dynamic_symbols(file))
    return -1;
  std::size_t total = 0;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    if (!is_dynamic_table(file, s))
      continue;
    if (!elf_backend(file)->size_record->read_relocs(file, s, symbols, true))
      return -1;
    std::size_t count = hung_count(s, true);
    for (std::size_t i = 0; i < count; i++)
      relocs[total++] = &s->input_relocs[i];
  }
  relocs[total] = nullptr;
  return static_cast<long>(total);
}

// The symbol's user data holds its ELF index as an integer, so the output symbols must be numbered
// before this is called. Zero means that no index was given.
long kaz_elf_symbol_index(kaz_file *file, kaz_symbol **symbol_slot)
{
  kaz_symbol *symbol = *symbol_slot;
  auto index = reinterpret_cast<std::uintptr_t>(symbol->symbol_user_data);
  // A section symbol without a number borrows that of the symbol standing for its output section.
  // The result is stored in the symbol, so the next relocation against it finds the index at once.
  if (index == 0 && (symbol->symbol_flags & SYM_SECTION) != 0) {
    const kaz_section *section = symbol->symbol_section;
    const kaz_section *out = section->output_section_of != nullptr ? section->output_section_of
                                                                   : section;
    const elf_file_data *data = elf_data(file);
    unsigned number = out->section_number;
    if (number < data->section_symbol_count && data->section_symbols != nullptr
        && data->section_symbols[number] != nullptr)
      index = reinterpret_cast<std::uintptr_t>(data->section_symbols[number]->symbol_user_data);
    symbol->symbol_user_data = reinterpret_cast<void *>(index);
  }
  if (index == 0) {
    kaz_error_hook("%s: symbol `%s' required but not present", kaz_display_name(file),
                   symbol->symbol_name);
    kaz_record_error(kaz_err_no_symbols);
    return -1;
  }
  return static_cast<long>(index);
}

// Makes a relocation from another format usable in FILE by exchanging its howto for FILE's
// equivalent. It returns true with nothing changed when the symbol has no owner or its owner
// shares FILE's format.
bool kaz_elf_validate_reloc(kaz_file *file, kaz_reloc *relocation)
{
  const kaz_symbol *symbol = *relocation->reloc_symbol_slot;
  if (symbol->symbol_owner == nullptr || symbol->symbol_owner->file_vector == file->file_vector)
    return true;
  const kaz_howto *old = relocation->reloc_howto;
  kaz_reloc_code code = replacement_code(old);
  const kaz_howto *fresh = code != KAZ_RELOC_UNINITIALISED ? kaz_howto_lookup(file, code) : nullptr;
  if (fresh == nullptr) {
    kaz_error_hook("%s: unsupported relocation type %s", kaz_display_name(file), old->howto_name);
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  // Formats differ on whether a PC-relative addend already allows for the relocation's offset.
  // When the new howto includes it and the old did not, offset 0x10 and addend -4 become addend
  // 12; the other way round the offset is subtracted.
  if (old->is_pc_relative && fresh->pc_offset_included != old->pc_offset_included) {
    auto offset = static_cast<std::int32_t>(relocation->reloc_offset);
    relocation->reloc_addend += fresh->pc_offset_included ? offset : -offset;
  }
  relocation->reloc_howto = fresh;
  return true;
}

// DATA points to a bool shared by a series of calls. Once it is set, later calls return at once,
// and whoever runs the series has to look at it at the end, as there is no return value.
void kaz_elf32_write_relocs(kaz_file *file, kaz_section *section, void *data)
{
  bool *failed = static_cast<bool *>(data);
  if (*failed || (section->section_flags & SECTION_RELOC) == 0 || section->reloc_total == 0)
    return;
  elf_section_header *header = &elf_section_of(section)->reloc_header;
  bool rela;
  if (header->sh_type == SHT_RELA)
    rela = true;
  else if (header->sh_type == SHT_REL)
    rela = false;
  else
    kaz_internal_abort("elfcode", __LINE__, "kaz_elf32_write_relocs");
  std::uint32_t entry_size = rela ? 12 : 8;
  if (header->sh_entsize != entry_size)
    kaz_report_assertion("elfcode", __LINE__);
  // The header is completed here from the type and the count: three RELA entries give an sh_size
  // of 36. The encoded entries stay in a pool buffer that the header's contents field points to.
  header->sh_entsize = entry_size;
  header->sh_size = entry_size * section->reloc_total;
  auto *contents = static_cast<unsigned char *>(kaz_pool_alloc(file, header->sh_size));
  if (contents == nullptr) {
    *failed = true;
    return;
  }
  header->contents = contents;

  const elf_size_record *sizes = elf_backend(file)->size_record;
  // Undoes the subtraction made on reading: in executables and shared objects the stored offset is
  // an address again.
  bool add_address = (file->file_flags & (FILE_EXECUTABLE | FILE_DYNAMIC)) != 0;
  // Relocations in a row often name the same symbol, so the last lookup is kept. Null is a fitting
  // start value, since a relocation's symbol is not null.
  const kaz_symbol *last_symbol = nullptr;
  long last_index = 0;
  for (unsigned i = 0; i < section->reloc_total; i++) {
    kaz_reloc *relocation = section->output_relocs[i];
    const kaz_symbol *symbol = *relocation->reloc_symbol_slot;
    long index;
    if (symbol == last_symbol) {
      index = last_index;
    } else if (symbol->symbol_section == &kaz_abs_section && symbol->symbol_value == 0) {
      // An absolute symbol of value zero adds nothing to the result, so the null index serves and
      // the symbol needs no place in the table. Reading turns index 0 back into the absolute
      // section's symbol.
      index = 0;
    } else {
      index = kaz_elf_symbol_index(file, relocation->reloc_symbol_slot);
      if (index < 0) {
        *failed = true;
        return;
      }
      last_symbol = symbol;
      last_index = index;
    }
    // This must come before the fields are filled in, because the conversion can replace the howto
    // and the addend that are read below.
    if (symbol->symbol_owner != nullptr && symbol->symbol_owner->file_vector != file->file_vector
        && !kaz_elf_validate_reloc(file, relocation)) {
      *failed = true;
      return;
    }
    elf_reloc_fields fields{};
    fields.r_offset = relocation->reloc_offset + (add_address ? section->section_vma : 0);
    // Index 5 with howto_code 2 gives 0x502. The code must stay below 256, or it would spill into
    // the index, and the index has to fit in 24 bits.
    fields.r_info = static_cast<std::uint32_t>(index) * 256 + relocation->reloc_howto->howto_code;
    fields.r_addend = relocation->reloc_addend;
    if (rela)
      sizes->rela_out(file, &fields, contents + std::size_t{i} * entry_size);
    else
      sizes->rel_out(file, &fields, contents + std::size_t{i} * entry_size);
  }
}

// With an output file, a relocation against an ordinary symbol is kept and just moves with its
// section. Section symbols and nonzero in-place addends need more than a new offset, so they get
// kaz_reloc_continue, which leaves the work to the caller.
kaz_reloc_status kaz_elf_generic_reloc(kaz_file *, kaz_reloc *relocation, kaz_symbol *symbol,
                                       void *, kaz_section *section, kaz_file *output, char **)
{
  if (output != nullptr && (symbol->symbol_flags & SYM_SECTION) == 0
      && (!relocation->reloc_howto->addend_in_place || relocation->reloc_addend == 0)) {
    relocation->reloc_offset += section->offset_in_output;
    return kaz_reloc_ok;
  }
  return kaz_reloc_continue;
}

namespace {

// The flag alone is not enough: the section's kind must also say that it was taken up for merging,
// since special_info is passed to the merge code on the strength of this answer.
bool merged(const kaz_section *section)
{
  return (section->section_flags & SECTION_MERGEABLE) != 0
         && kaz_section_kind(section) == kaz_contents_mergeable;
}

// A section without an output section counts from base 0, which leaves its offset_in_output.
kaz_vma output_address(const kaz_section *section)
{
  const kaz_section *out = section->output_section_of;
  return (out != nullptr ? out->section_vma : 0) + section->offset_in_output;
}

} // namespace

// A section symbol's addend in a merged section is moved to where the
// entity it reaches now lies, which may be another section's output.
// Without a relocation record (a REL input, whose addends lie in the
// contents) the caller moves the addend itself.
kaz_vma kaz_elf_local_symbol_relocation(kaz_file *file, const elf_symbol_fields *symbol,
                                        kaz_section *section, elf_reloc_fields *relocation)
{
  kaz_vma address = output_address(section) + symbol->st_value;
  // The low four bits of st_info are the symbol type, and 3 is STT_SECTION. With such a symbol it
  // is value plus addend that picks the entity, so the addend has to take part in the lookup.
  if (relocation != nullptr && (symbol->st_info & 0xf) == 3 && merged(section)) {
    // Passed by address because the lookup may switch it to another section; the caller's own
    // section pointer stays as it was.
    kaz_section *holder = section;
    kaz_vma place = _kaz_merged_section_offset(file, &holder, elf_section_of(section)->special_info,
                                               symbol->st_value + relocation->r_addend, 0);
    // Chosen so that the returned address plus the new addend is the entity's final place. With
    // the section at 0x1000, symbol value 0 and an entity moved from 0x20 to 8 in the same
    // section, the addend becomes 8 and the sum 0x1008.
    relocation->r_addend = static_cast<std::int32_t>(place - address + output_address(holder));
  }
  return address;
}

// Gives an offset within *SECTION, not an address, and may change *SECTION to the section that now
// holds the entity. ADDEND is already part of the result, so the caller must not add it again.
kaz_vma kaz_elf_local_symbol_value(kaz_file *file, const elf_symbol_fields *symbol,
                                   kaz_section **section, kaz_vma addend)
{
  if (!merged(*section))
    return symbol->st_value + addend;
  return _kaz_merged_section_offset(file, section, elf_section_of(*section)->special_info,
                                    symbol->st_value + addend, 0);
}

// Maps an offset in an input section to its offset after stabs or exception frame contents have
// been edited. Other kinds keep their offsets, and so do stabs when there is no link table to hold
// the record of the edits.
kaz_vma kaz_elf_output_offset(kaz_file *file, kaz_link_context *context, kaz_section *section,
                              kaz_vma offset)
{
  switch (kaz_section_kind(section)) {
  case kaz_contents_stabs: {
    elf_link_table *table = context != nullptr ? elf_link_table_of(context) : nullptr;
    if (table == nullptr)
      return offset;
    return kaz_stabs_section_offset(file, &table->stabs_info, section,
                                    &elf_section_of(section)->special_info, offset);
  }
  case kaz_contents_exception_frames:
    return elf_eh_frame_output_offset(file, section, offset);
  default:
    return offset;
  }
}

// Ends in an internal abort and sets no howto, so it suits only a converter slot that is not
// expected to be called.
void _kaz_elf_no_info_to_howto(kaz_file *, kaz_reloc *, const elf_reloc_fields *)
{
  kaz_internal_abort("elf", __LINE__, "_kaz_elf_no_info_to_howto");
}

// Ignores the entry's type: relocations read this way get the zero-width "UNKNOWN" howto. They can
// be listed, but the howto does not describe a field to patch.
void kaz_elf_generic_rela_to_howto(kaz_file *, kaz_reloc *relocation, const elf_reloc_fields *)
{
  relocation->reloc_howto = &kaz_elf_generic_howto;
}

void kaz_elf_generic_rel_to_howto(kaz_file *, kaz_reloc *relocation, const elf_reloc_fields *)
{
  relocation->reloc_howto = &kaz_elf_generic_howto;
}

// Puts every relocation in the normal class without looking at it, for back ends that draw no
// distinction between their dynamic relocations.
elf_reloc_class kaz_elf_reloc_class_normal(const elf_reloc_fields *)
{
  return reloc_class_normal;
}
