// The symbol reader of COFF files: it reads the file's symbol table, line
// entries and string table, runs the one pass that builds minimal symbols
// and full symbol tables, then hands the stab sections to the stabs reader
// and DWARF 2 sections to their reader.  Also the names of entries, read
// from the inline bytes or the string table.

#include "readers/coff_reader.h"

#include "core/cleanups.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/kaz_bytes.h"
#include "readers/debug_scans.h"
#include "readers/readers.h"
#include "readers/stabs_reader_info.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace coff_reader {

// Reads a COFF file's tables into this one shared state and builds symbols from them.
// coff_reader_read fills it with the entry sizes, line entries, strings and raw symbols, runs the
// symbol pass, and only then turns to stabs and DWARF 2. The helpers at the end of the namespace
// decode names, entries and sections out of the same state, so they work only while a read is
// under way, and two reads cannot overlap. What must outlast a read is kept per objfile in
// coff_symfile_info.
read_state state;

namespace {

// What the reader keeps per objfile between setup and teardown.
struct coff_symfile_info {
  // File positions: the first byte of line entries and the byte after the last. A minimum of 0
  // means that none have been found.
  std::uint32_t min_lineno_offset = 0;
  std::uint32_t max_lineno_offset = 0;
  core_addr text_addr = 0;
  std::uint32_t text_size = 0;
  std::vector<kaz_section *> stab_sections;
  kaz_section *stabstr_section = nullptr;
};

coff_symfile_info *info_of(objfile *file)
{
  return static_cast<coff_symfile_info *>(file->reader_private);
}

const char bad_offset_name[] = "<bad string table offset>";

// The text at OFFSET of the string table, or the bad-offset name with its
// complaint when OFFSET lies outside it.
const char *string_at(std::uint32_t offset, int symnum)
{
  // Offsets count from the length word, so anything below 4 would point into the length itself.
  // With no table loaded the size is 0 and each offset is refused. An accepted offset always
  // reaches a NUL, because read_string_table insists that the last byte is one.
  if (offset < 4 || offset >= state.strings.size()) {
    report_complaint(&symfile_complaints, "bad string table offset in symbol %d", symnum);
    return bad_offset_name;
  }
  return state.strings.data() + offset;
}

void coff_reader_setup(objfile *file)
{
  delete info_of(file);
  file->reader_private = new coff_symfile_info{};
  release_stabs_reader_info(file);
  file->stab_reader_info = new stabs_reader_info{};
  file->flags |= objfile_flag_reordered;
  reset_objfile_entry_info(file);
}

void coff_reader_teardown(objfile *file)
{
  delete info_of(file);
  file->reader_private = nullptr;
  release_stabs_reader_info(file);
}

// Nothing to reset here, since coff_reader_read assigns a new read_state each time.
void coff_reader_fresh_start(objfile *) {}

// The lowest position and highest end of the sections' line entries.
void find_line_range(kaz_file *kfile, coff_symfile_info *info)
{
  for (kaz_section *s = kfile->section_list; s != nullptr; s = s->next_section) {
    // Skipping position 0 also keeps 0 free to mean "none yet" in the minimum.
    if (s->line_total == 0 || s->lines_pos <= 0)
      continue;
    auto position = static_cast<std::uint64_t>(s->lines_pos);
    // Computed in 64 bits so that a large count cannot wrap: 10 entries of 6 bytes at 1000 end at
    // 1060. The end is capped below to fit its 32-bit field.
    std::uint64_t end = position + std::uint64_t{s->line_total} * state.line_size;
    if (info->min_lineno_offset == 0 || position < info->min_lineno_offset)
      info->min_lineno_offset = static_cast<std::uint32_t>(position);
    if (end > info->max_lineno_offset)
      info->max_lineno_offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xffffffffu));
  }
}

bool read_line_table(kaz_file *kfile, coff_symfile_info *info)
{
  state.lines.clear();
  state.lines_start = 0;
  // A file without line entries is a success with an empty table; false is kept for entries that
  // cannot be read.
  if (info->min_lineno_offset == 0 || info->max_lineno_offset <= info->min_lineno_offset)
    return true;
  std::uint32_t size = info->max_lineno_offset - info->min_lineno_offset;
  if (!kaz_fits_in_file(kfile, info->min_lineno_offset, size, 1))
    return false;
  // One zeroed entry follows the bytes read, so decoding an entry right at the end finds zeros
  // instead of running off the vector.
  state.lines.assign(size + state.line_size, 0);
  if (!kaz_read_at(kfile, info->min_lineno_offset, state.lines.data(), size)) {
    state.lines.clear();
    return false;
  }
  // Byte 0 of state.lines is this file position, so an entry at 1030 in a table starting at 1000
  // is at index 30.
  state.lines_start = info->min_lineno_offset;
  return true;
}

bool read_string_table(kaz_file *kfile, std::uint64_t position)
{
  state.strings.clear();
  if (position == 0)
    return true;
  unsigned char length_word[4];
  if (!kaz_fits_in_file(kfile, position, 4, 1))
    // A table that ends right at the symbols has no string table.
    return kaz_fits_in_file(kfile, position, 0, 1);
  if (!kaz_read_at(kfile, position, length_word, 4))
    return false;
  std::uint32_t length = kfile->file_vector->hdr_load32(length_word);
  // A length too small to cover its own word is taken as no table, and strings stays empty; the
  // a.out reader treats the same case as an error.
  if (length < 4)
    return true;
  if (!kaz_fits_in_file(kfile, position, length, 1))
    return false;
  state.strings.assign(length, '\0');
  // The length word stays at the front so that symbol offsets index the vector directly, the first
  // string being at 4.
  std::memcpy(state.strings.data(), length_word, 4);
  // The final NUL is required because string_at hands out bare pointers. A length of exactly 4
  // holds no strings and skips both the read and this test.
  if (length > 4 && (!kaz_read_at(kfile, position + 4, state.strings.data() + 4, length - 4) ||
                     state.strings.back() != '\0')) {
    state.strings.clear();
    return false;
  }
  return true;
}

void read_entries(objfile *file, kaz_file *kfile, std::uint64_t position)
{
  state.entries.clear();
  if (state.symbol_count <= 0)
    return;
  errno = 0;
  if (kaz_seek_to(kfile, static_cast<long>(position), 0) != 0)
    error_with_errno(file->name);
  // Checked before the resize, so that a damaged symbol count ends in an error and not in a huge
  // allocation.
  if (!kaz_fits_in_file(kfile, position, static_cast<std::uint64_t>(state.symbol_count),
                        state.symbol_size))
    report_error("Can't read symbols from %s: %s", file->name, kaz_error_text(kaz_err_truncated));
  state.entries.resize(static_cast<std::size_t>(state.symbol_count) * state.symbol_size);
  if (!kaz_read_at(kfile, position, state.entries.data(), state.entries.size()))
    report_error("Can't read symbols from %s: %s", file->name,
                 kaz_error_text(kaz_last_error()));
}

// Accepts ".stab" alone or followed by digits only, so ".stab12" passes while ".stabstr" and
// ".stab.index" do not.
bool stab_section_name(const char *name)
{
  if (std::strncmp(name, ".stab", 5) != 0)
    return false;
  for (const char *p = name + 5; *p != '\0'; p++)
    if (*p < '0' || *p > '9')
      return false;
  return true;
}

void locate_sections(kaz_file *kfile, coff_symfile_info *info)
{
  info->stab_sections.clear();
  info->stabstr_section = nullptr;
  info->text_size = 0;
  for (kaz_section *s = kfile->section_list; s != nullptr; s = s->next_section) {
    const char *name = s->section_name;
    if (std::strcmp(name, ".text") == 0)
      info->text_addr = static_cast<core_addr>(s->section_vma);
    // The size adds up each section whose name begins with ".text", but the address comes from the
    // one named exactly that. With .text of 0x100 bytes and .text.hot of 0x40 the size is 0x140.
    if (std::strncmp(name, ".text", 5) == 0)
      info->text_size += s->stored_size;
    else if (std::strcmp(name, ".stabstr") == 0)
      info->stabstr_section = s;
    else if (stab_section_name(name))
      info->stab_sections.push_back(s);
  }
}

// Forgets the tables of one read, whether it ended or failed.
struct read_tables_release {
  ~read_tables_release()
  {
    // Names from string_at point into state.strings, so whatever outlives the read must hold its
    // own copy.
    state.entries = {};
    state.strings = {};
    state.lines = {};
    state.type_vector = {};
    state.file = nullptr;
    state.kfile = nullptr;
  }
};

void coff_reader_read(objfile *file, int mainline)
{
  kaz_file *kfile = file->obkaz;
  coff_symfile_info *info = info_of(file);
  // Lets a read work with no setup before it, or after a teardown.
  if (info == nullptr) {
    coff_reader_setup(file);
    info = info_of(file);
  }
  const coff_file_data *data = coff_data(kfile);
  // Declared ahead of the loading steps so that its destructor covers an exit from any of them.
  read_tables_release release;
  state = read_state{};
  state.kfile = kfile;
  state.symbol_count = data != nullptr ? static_cast<long>(data->raw_count) : 0;
  if (data != nullptr) {
    // A size of zero falls back to the usual COFF layout: 18 bytes for symbol and auxiliary
    // entries, 6 for line entries.
    state.symbol_size = data->symbol_entry_size != 0 ? data->symbol_entry_size : 18;
    state.aux_size = data->aux_entry_size != 0 ? data->aux_entry_size : 18;
    state.line_size = data->line_entry_size != 0 ? data->line_entry_size : 6;
    state.btmask = data->n_btmask;
    state.btshift = data->n_btshft;
    state.tmask = data->n_tmask;
    state.tshift = data->n_tshift;
  }
  const char *vector_name = kfile->file_vector->vector_name;
  state.pe_image = std::strncmp(vector_name, "pe", 2) == 0 ||
                   std::strncmp(vector_name, "epoc-pe", 7) == 0;
  std::uint64_t symbols_pos = data != nullptr ? data->symbols_pos : 0;
  // The string table directly follows the symbols: 10 entries of 18 bytes at 1000 put it at 1180.
  // The count includes auxiliary entries.
  std::uint64_t strings_pos =
      symbols_pos + static_cast<std::uint64_t>(state.symbol_count) * state.symbol_size;
  info->min_lineno_offset = 0;
  info->max_lineno_offset = 0;

  if (state.symbol_count > 0) {
    find_line_range(kfile, info);
    if (!read_line_table(kfile, info))
      report_error("\"%s\": error reading line numbers\n", file->name);
  }
  // Without a symbol table the sum above is no real position, so 0 is passed to mean no string
  // table.
  if (!read_string_table(kfile, symbols_pos != 0 ? strings_pos : 0))
    report_error("\"%s\": can't get string table", file->name);
  read_entries(file, kfile, symbols_pos);

  begin_minimal_symbol_collection();
  // Registered before the symbol pass so that an error there discards the half-built collection.
  // On success the symbols must be installed before run_cleanups, which runs that same discard.
  cleanup_entry *back_to = defer_minimal_symbol_discard();
  read_symbol_table(file);
  for (symtab *s = file->symtabs; s != nullptr; s = s->next)
    sort_unhashed_block_symbols(s);
  install_collected_minimal_symbols(file);
  run_cleanups(back_to);

  locate_sections(kfile, info);
  if (!info->stab_sections.empty()) {
    // Stab entries refer to their names by offset, so they are useless without the string section.
    // A .stabstr section with no stab sections is simply ignored.
    if (info->stabstr_section == nullptr)
      report_error("The debugging information in `%s' is corrupted.\nThe file has a `.stabs' "
                   "section, but no `.stabstr' section.",
                   file->name);
    stabs_scan_coff_sections(file, mainline, info->text_addr, info->text_size,
                             info->stab_sections, info->stabstr_section->contents_pos,
                             info->stabstr_section->stored_size);
  }
  if (dwarf2_present(kfile))
    dwarf2_scan_units(file, mainline);
}

symbol_reader_record coff_reader_record = {
    static_cast<int>(kaz_format_family::coff),
    coff_reader_fresh_start,
    coff_reader_setup,
    coff_reader_read,
    coff_reader_teardown,
    default_section_offsets,
    nullptr,
};

}  // namespace

const char *symbol_name(const coff_symbol_record &record, char buffer[9], int symnum)
{
  // The name is inline unless its first four bytes are zero and the offset is not. An entry of
  // eight zero bytes therefore gives an empty name, not a complaint. An inline name may fill all
  // eight bytes without a NUL, hence the ninth byte of the buffer.
  if (record.n_name[0] != 0 || record.n_zeroes != 0 || record.n_offset == 0) {
    std::memcpy(buffer, record.n_name, 8);
    buffer[8] = '\0';
    return buffer;
  }
  return string_at(record.n_offset, symnum);
}

std::string file_name_of(const coff_aux_record &aux, int symnum)
{
  const coff_aux_file &f = aux.x_file;
  std::string name;
  if (f.x_fname[0] != 0)
    name.assign(f.x_fname, strnlen(f.x_fname, sizeof f.x_fname));
  else
    name = string_at(f.x_offset, symnum);
  // Only the part after the last slash is kept: "src/a.c" gives "a.c", and a name without a slash
  // is returned whole.
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

void read_one_symbol(coff_symbol &sym, coff_symbol_record &record, coff_aux_record &aux)
{
  kaz_file *kfile = state.kfile;
  int index = state.running_index;
  const unsigned char *at = state.entries.data() + std::size_t(index) * state.symbol_size;
  coff_swap_sym_in(kfile, at, &record);
  int room = static_cast<int>(state.symbol_count - index - 1);
  // A damaged count may claim more auxiliary entries than are left: at index 8 of 10, a claim of 3
  // is cut to 1. The caller must make sure that running_index is below symbol_count, as it is not
  // checked here.
  int naux = std::min<int>(record.n_numaux, room);
  aux = coff_aux_record{};
  if (naux > 0)
    coff_swap_aux_in(kfile, at + state.symbol_size, record.n_type, record.n_sclass, 0,
                     record.n_numaux, &aux);
  else
    aux.form = coff_aux_form_of(record.n_type, record.n_sclass);
  sym = coff_symbol{};
  sym.symnum = index;
  // An inline name lives in sym's own buffer and lasts no longer than sym; a longer one points
  // into state.strings.
  sym.name = symbol_name(record, sym.inline_name, index);
  sym.naux = naux;
  sym.value = record.n_value;
  sym.sclass = record.n_sclass;
  sym.secnum = record.n_scnum;
  // A type with no bits under either mask is stored as 0, though record keeps the raw value.
  sym.type = (record.n_type & (state.btmask | state.tmask)) != 0 ? record.n_type : 0;
  // Steps by the claimed count, not the cut one, so it can pass symbol_count: index 8 with 3
  // claimed gives 12. Loops must test for less than, not for equality.
  state.running_index = index + 1 + record.n_numaux;

  // In PE files these classes hold offsets within their section, so the section's address is
  // added: 0x20 in a section at 0x401000 becomes 0x401020. Other classes keep their value, and
  // record.n_value is left unadjusted.
  if (state.pe_image && sym.secnum > 0) {
    switch (sym.sclass) {
    case class_external:
    case class_static:
    case class_label:
    case class_block:
    case class_function:
    case class_line:
    case class_alias:
    case class_thumb_external:
    case class_thumb_static:
    case class_thumb_label:
    case class_thumb_external_function:
    case class_thumb_static_function:
    case class_end_of_function: {
      kaz_section *section = coff_section_of_number(kfile, sym.secnum);
      if (section != &kaz_und_section && section != &kaz_abs_section)
        sym.value += static_cast<std::uint32_t>(section->section_vma);
      break;
    }
    default:
      break;
    }
  }
}

core_addr text_offset()
{
  objfile *file = state.file;
  // An index outside the section table yields an offset of 0, so addresses stay as they are in the
  // file.
  if (file == nullptr || file->sect_index_text < 0 || file->sect_index_text >= file->num_sections)
    return 0;
  return file->section_offsets[file->sect_index_text];
}

int section_index_of_symbol(int number)
{
  objfile *file = state.file;
  kaz_section *section = coff_section_of_number(state.kfile, number);
  if (section == &kaz_und_section || section == &kaz_abs_section)
    return file->sect_index_text;
  // Code is tested before load because a section can carry both flags, and such a section belongs
  // with text. Undefined and absolute symbols count as text too.
  if ((section->section_flags & SECTION_CODE) != 0)
    return file->sect_index_text;
  if ((section->section_flags & SECTION_LOAD) != 0)
    return file->sect_index_data;
  return static_cast<int>(section->section_number);
}

}  // namespace coff_reader

void init_coff_reader()
{
  register_symbol_reader(&coff_reader::coff_reader_record);
}
