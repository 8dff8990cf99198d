// The partial pass over stab entries: minimal symbols from the linker
// entries, one psymtab per source file (N_SO) with its include files and
// N_EXCL dependencies, partial symbols from the debugging strings.  Also
// the common read operation and the entry points by which ELF, COFF and
// other readers hand their stab sections over.

#include "readers/debug_scans.h"
#include "readers/stabs.h"
#include "readers/stabs_reader_info.h"

#include "core/cleanups.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "symtab/buildsym.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"
#include "values/cxx_abi.h"
#include "values/types.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Remembers one header opened by N_BINCL, so that a later N_EXCL naming it can be turned into a
// dependency on the unit that holds its contents. The pass walks the entries once, opens and
// closes psymtabs at unit boundaries, and hands each closed one to end_stabs_psymtab. Name and
// instance together identify a header, as one name can come with different contents.
struct bincl_entry {
  const char *name;
  std::uint32_t instance;
  psymtab *pst;
};

// The entry number of the last N_SO; it carries over only within a pass.
int previous_so_number = -10;
// The pass's current language: it keeps what the previous pass left.
int pass_language = language_unknown;
// Starts at the highest address so that the first text symbol lowers it. When the last psymtab is
// closed, it serves as the base to which the text size is added.
core_addr lowest_text_address = ~core_addr{0};

// Records the symbol in the language in force at the current entry, which N_SO, N_BINCL and N_SOL
// entries can change.
void add_psymbol(const char *name, int length, symbol_namespace ns, address_class aclass,
                 psymbol_list *list, core_addr value, core_addr address, objfile *file)
{
  record_psymbol(name, length, ns, aclass, list, value, address, pass_language, file);
}

// The state of one pass over the entries. A null pst means that no unit is open. The includes and
// dependencies belong to the open unit, while the bincls last for the whole pass, because an
// N_EXCL may refer to any earlier unit.
struct partial_pass {
  objfile *file = nullptr;
  psymtab *pst = nullptr;
  std::vector<const char *> includes;
  std::vector<psymtab *> dependencies;
  std::vector<bincl_entry> bincls;
  bool past_first_file = false;
  // True until a unit or a function has supplied a low text address.
  bool textlow_not_set = true;
  core_addr last_o_start = 0;
  // The relocated start of the latest function, needed because the entry that ends a function
  // gives only its size.
  core_addr last_function_start = 0;
  bool has_line_numbers = false;
  int first_so_number = 0;
  bool text_recorded = false;

  // Maps the entry's code to the kind and section of a minimal symbol and records it. The address
  // must already be relocated. A section of -1 stands for none. aout_record_dynamic_symbols calls
  // this too, with codes it makes up from section flags.
  void record_msymbol(const char *name, core_addr address, int code)
  {
    stabs_reader_info *info = file->stab_reader_info;
    msymbol_kind kind;
    int section;
    kaz_section *ksection = nullptr;
    switch (code) {
    case N_TEXT | N_EXT:
      kind = msym_text;
      section = file->sect_index_text;
      ksection = info->text_section;
      break;
    case N_DATA | N_EXT:
    case N_SETV | N_EXT:
      kind = msym_data;
      section = file->sect_index_data;
      ksection = info->data_section;
      break;
    case N_BSS | N_EXT:
      kind = msym_bss;
      section = file->sect_index_bss;
      ksection = info->bss_section;
      break;
    case N_ABS | N_EXT:
      kind = msym_abs;
      section = -1;
      break;
    case N_SETV:
      kind = msym_file_data;
      section = file->sect_index_data;
      ksection = info->data_section;
      break;
    case N_TEXT:
    case N_NBTEXT:
    case N_FN:
    case N_FN_SEQ:
      kind = msym_file_text;
      section = file->sect_index_text;
      ksection = info->text_section;
      break;
    case N_DATA: {
      char prefix = file->obkaz->file_vector->symbol_prefix_char;
      const char *bare = name[0] == prefix && prefix != '\0' ? name + 1 : name;
      // The length test keeps name[8] inside the string, and the test of that character spares
      // most names the full comparison. `__DYNAMIC` and virtual tables count as global data
      // although their entries are local.
      bool dynamic = std::strlen(name) >= 9 && name[8] == 'C' && std::strcmp(name, "__DYNAMIC") == 0;
      kind = dynamic || is_vtable_name(bare) ? msym_data : msym_file_data;
      section = file->sect_index_data;
      ksection = info->data_section;
      break;
    }
    case N_BSS:
      kind = msym_file_bss;
      section = file->sect_index_bss;
      ksection = info->bss_section;
      break;
    default:
      kind = msym_unknown;
      section = -1;
      break;
    }
    if ((kind == msym_text || kind == msym_file_text) && address < lowest_text_address)
      lowest_text_address = address;
    if (kind == msym_text || kind == msym_file_text)
      text_recorded = true;
    add_minimal_symbol_full(name, address, kind, 0, section, ksection, file);
  }

  // Drops what belonged to the closed unit. The bincls stay, since later units can still depend on
  // it through them.
  void forget_unit()
  {
    pst = nullptr;
    includes.clear();
    dependencies.clear();
  }

  void end_current(int capping_offset, core_addr capping_text)
  {
    // The psymtab must be ended first: it is built from the includes and dependencies that
    // forget_unit clears.
    end_psymtab(capping_offset, capping_text);
    forget_unit();
  }

  psymtab *end_psymtab(int capping_offset, core_addr capping_text);
  void object_file_boundary(core_addr value, const char *name);
  void unit_boundary(const stab_entry &entry, const char *name, core_addr text_offset);
  void debugging_symbol(const stab_entry &entry, const char *name);
  void dispatch(const stab_entry &entry);
};

// Records the object file that contains the entry point. The range is half open: with a start of
// 0x1000 and a value of 0x1800, an entry point of 0x1800 belongs to the next file.
void note_entry_file(objfile *file, core_addr value, core_addr last_o_start)
{
  objfile_entry_info &e = file->entry_info;
  if (e.entry_point < value && e.entry_point >= last_o_start) {
    e.entry_file_low = last_o_start;
    e.entry_file_high = value;
  }
}

psymtab *partial_pass::end_psymtab(int capping_offset, core_addr capping_text)
{
  return end_stabs_psymtab(file, pst, capping_offset, capping_text, includes, dependencies,
                           has_line_numbers, sizeof(stabs_psymtab_data));
}

// Handles an entry that names an object file or library, whose value is where that file's text
// starts. The open unit is closed unless it starts above that address.
void partial_pass::object_file_boundary(core_addr value, const char *)
{
  // Uses the start of the previous object file, so it has to run before last_o_start is moved on
  // below.
  note_entry_file(file, value, last_o_start);
  if (past_first_file && pst != nullptr && pst->textlow <= value)
    end_current(stabs_symbol_number * static_cast<int>(stabs_state.entry_size),
                std::max(pst->texthigh, value));
  else
    past_first_file = true;
  last_o_start = value;
}

// Handles N_SO, which may come as a pair, directory first and file name second. With `/src/` at
// entry 40 and `a.c` at 41, entry 40 closes the old unit, and entry 41 opens the new one with its
// entries starting at 40, so that read-in sees the directory too.
void partial_pass::unit_boundary(const stab_entry &entry, const char *name, core_addr text_offset)
{
  core_addr value = entry.value + text_offset;
  past_first_file = true;
  textlow_not_set = false;
  // Only the first of adjacent N_SO entries closes the open unit; one that directly follows
  // another is part of the same boundary.
  if (previous_so_number != stabs_symbol_number - 1) {
    first_so_number = stabs_symbol_number;
    if (pst != nullptr)
      end_current(stabs_symbol_number * static_cast<int>(stabs_state.entry_size),
                  std::max(pst->texthigh, value));
  }
  previous_so_number = stabs_symbol_number;
  std::size_t length = std::strlen(name);
  // An empty name only ends the previous unit, and a directory opens none by itself. The length is
  // tested first so that the index stays inside the string.
  if (length == 0 || name[length - 1] == '/')
    return;
  if (pst == nullptr) {
    pst = begin_stabs_psymtab(file, name, value,
                              first_so_number * static_cast<int>(stabs_state.entry_size),
                              file->global_psymbols.next, file->static_psymbols.next);
  }
}

// Turns a string of the form `name:descriptor...` into partial symbols. The letter after the colon
// decides the namespace, the list (global or static) and whether the value is an address in need
// of a section offset.
void partial_pass::debugging_symbol(const stab_entry &entry, const char *name)
{
  // A nameless N_FUN ends a function, and its value is the function's size. A start of 0x1000 and
  // a value of 0x40 raise texthigh to 0x1040; a lower end leaves it alone.
  if (pst != nullptr && entry.type == N_FUN && name[0] == '\0') {
    core_addr end = last_function_start + entry.value;
    if (pst->texthigh == 0 || end > pst->texthigh)
      pst->texthigh = end;
    return;
  }
  const char *p = std::strchr(name, ':');
  if (p == nullptr)
    return;
  int length = static_cast<int>(p - name);
  const core_addr *offsets = file->section_offsets;
  core_addr value = entry.value;
  switch (p[1]) {
  case 'S':
    value += stab_data_offset(file, offsets);
    add_psymbol(name, length, var_namespace, loc_static, &file->static_psymbols, 0, value, file);
    break;
  case 'G':
    value += stab_data_offset(file, offsets);
    add_psymbol(name, length, var_namespace, loc_static, &file->global_psymbols, 0, value, file);
    break;
  case 'T':
    // An empty name or a single space means an anonymous type. It gets no symbol, but its
    // enumerators are still scanned below.
    if (length >= 2 || (length == 1 && name[0] != ' ')) {
      add_psymbol(name, length, struct_namespace, loc_typedef, &file->static_psymbols, value, 0,
                  file);
      if (p[2] == 't') {
        add_psymbol(name, length, var_namespace, loc_typedef, &file->static_psymbols, value, 0,
                    file);
        // `Tt` defines a tag and a typedef at once. Moving on by one makes the fixed skip in
        // scan_stab_enum_constants land behind the 't', on the type number.
        ++p;
      }
    }
    scan_stab_enum_constants(p, pass_language, file);
    break;
  case 't':
    if (length > 0)
      add_psymbol(name, length, var_namespace, loc_typedef, &file->static_psymbols, value, 0,
                  file);
    scan_stab_enum_constants(p, pass_language, file);
    break;
  case 'c':
    add_psymbol(name, length, var_namespace, loc_const, &file->static_psymbols, value, 0, file);
    break;
  case 'F':
  case 'f': {
    // The complaint does not stop the work: the function is still recorded, only no unit's text
    // range is adjusted.
    if (pst == nullptr) {
      std::string copy(name, static_cast<std::size_t>(length));
      report_complaint(&symfile_complaints,
                       "function `%s' appears to be defined outside of all compilation units",
                       copy.c_str());
    }
    core_addr text_offset = stab_text_offset(file, offsets);
    value += text_offset;
    last_function_start = value;
    // A function below the unit's start lowers it, except when its entry had the value 0, which
    // makes value equal to the bare section offset.
    if (pst != nullptr &&
        (textlow_not_set || (value < pst->textlow && value != text_offset))) {
      pst->textlow = value;
      textlow_not_set = false;
    }
    add_psymbol(name, length, var_namespace, loc_block,
                p[1] == 'F' ? &file->global_psymbols : &file->static_psymbols, 0, value, file);
    break;
  }
  // These descriptors are known but give no partial symbol, so they pass without a complaint. A
  // digit, '(' or '-' means that the type follows the colon directly.
  case 'V':
  case '(':
  case '-':
  case '#':
  case ':':
  case '0': case '1': case '2': case '3': case '4':
  case '5': case '6': case '7': case '8': case '9':
    break;
  default:
    report_complaint(&symfile_complaints, "unknown symbol descriptor `%c'", p[1]);
    break;
  }
}

// Sorts one entry by its code: linker codes become minimal symbols or object file boundaries, and
// debugging codes change the open unit or add partial symbols. It can leave through
// stab_entry_skipped, which the scanning loop catches.
void partial_pass::dispatch(const stab_entry &entry)
{
  const core_addr *offsets = file->section_offsets;
  // The offsets are computed on demand because stab_section_offset throws when the section is
  // missing. Computed up front, a file without bss, for instance, would lose every entry and not
  // only those that need bss.
  auto text = [&] { return stab_text_offset(file, offsets); };
  auto data = [&] { return stab_data_offset(file, offsets); };
  auto bss = [&] { return stab_bss_offset(file, offsets); };
  int code = entry.type;
  switch (code) {
  case N_TEXT | N_EXT:
  case N_NBTEXT | N_EXT:
    record_msymbol(stab_name_of(file, entry), entry.value + text(), code);
    break;
  case N_DATA | N_EXT:
  case N_NBDATA | N_EXT:
    record_msymbol(stab_name_of(file, entry), entry.value + data(), code);
    break;
  case N_BSS:
  case N_BSS | N_EXT:
  case N_NBBSS | N_EXT:
  case N_SETV | N_EXT:
    record_msymbol(stab_name_of(file, entry), entry.value + bss(), code);
    break;
  case N_ABS | N_EXT:
    record_msymbol(stab_name_of(file, entry), entry.value, code);
    break;
  case N_DATA:
    record_msymbol(stab_name_of(file, entry), entry.value + data(), code);
    break;
  case N_TEXT:
  case N_FN:
  case N_FN_SEQ:
  case N_NBTEXT: {
    const char *name = stab_name_of(file, entry);
    core_addr value = entry.value + text();
    std::size_t length = std::strlen(name);
    // A name such as `-lfoo` or `main.o` marks the start of an object file; everything else under
    // these codes is a local text symbol.
    if ((name[0] == '-' && name[1] == 'l') ||
        (length >= 2 && name[length - 2] == '.' && name[length - 1] == 'o'))
      object_file_boundary(value, name);
    else
      record_msymbol(name, value, code);
    break;
  }
  case N_UNDF:
    // In section stabs this entry opens one object file's share, and its value is the size of that
    // file's strings. With sizes 300 and 200 the string bases are 0 and then 300, and the next
    // share would start at 500.
    if (stabs_state.from_sections && entry.strx == 1) {
      stabs_state.file_string_offset = stabs_state.next_file_string_offset;
      std::uint64_t next = std::uint64_t{stabs_state.next_file_string_offset} + entry.value;
      past_first_file = true;
      // The sum is formed in 64 bits, so a total that does not fit the 32-bit offset is seen here
      // instead of wrapping round.
      if (next > 0xffffffffu || next < stabs_state.file_string_offset)
        report_error("string table offset backs up at %d", stabs_symbol_number);
      stabs_state.next_file_string_offset = static_cast<std::uint32_t>(next);
    }
    break;
  case N_UNDF | N_EXT:
    // A common symbol (its value is its size): only the target can say
    // where it went.
    if (entry.value != 0) {
      const char *name = stab_name_of(file, entry);
      core_addr address = 0;
      // A result of zero means that the symbol was found. Otherwise nothing is recorded, as the
      // entry itself holds no address.
      if (target_lookup_symbol_hook(name, &address) == 0)
        record_msymbol(name, address, N_BSS | N_EXT);
    }
    break;
  case N_SO:
    unit_boundary(entry, stab_name_of(file, entry), text());
    break;
  case N_BINCL: {
    const char *name = stab_name_of(file, entry);
    int language = language_of_file_name(name);
    // A name of unknown language changes nothing, and a C name does not turn a C++ unit into C, so
    // a plain header included from C++ keeps the unit's language.
    if (language != language_unknown &&
        !(language == language_c && pass_language == language_cplus))
      pass_language = language;
    if (pst == nullptr) {
      report_complaint(&symfile_complaints, "N_BINCL %s not in entries for any file, at symtab pos %d",
                       name, stabs_symbol_number);
      break;
    }
    // Since the name also goes into the includes, this unit can't be released as empty when it
    // ends, and the pst kept here stays valid for later N_EXCL entries.
    bincls.push_back({name, entry.value, pst});
    includes.push_back(name);
    break;
  }
  case N_SOL: {
    const char *name = stab_name_of(file, entry);
    int language = language_of_file_name(name);
    if (language != language_unknown &&
        !(language == language_c && pass_language == language_cplus))
      pass_language = language;
    // Returning from a header to the main file produces an N_SOL with the unit's own name, which
    // is not an include. Other names are listed once, as each becomes a psymtab of its own.
    if (pst != nullptr && std::strcmp(name, pst->filename) == 0)
      break;
    bool listed = std::any_of(includes.begin(), includes.end(),
                              [&](const char *n) { return std::strcmp(n, name) == 0; });
    if (!listed)
      includes.push_back(name);
    break;
  }
  case N_EXCL: {
    const char *name = stab_name_of(file, entry);
    // Both name and instance must match, so a header whose contents differed is not taken for the
    // one wanted.
    auto found = std::find_if(bincls.begin(), bincls.end(), [&](const bincl_entry &b) {
      return b.instance == entry.value && std::strcmp(b.name, name) == 0;
    });
    if (found == bincls.end()) {
      report_complaint(&symfile_complaints,
                       "\"repeated\" header file %s not previously seen, at symtab pos %d", name,
                       stabs_symbol_number);
      break;
    }
    // The header's contents were given only in the earlier unit, so this unit must depend on it. A
    // unit does not depend on itself, and each dependency is listed once.
    if (found->pst != pst &&
        std::find(dependencies.begin(), dependencies.end(), found->pst) == dependencies.end())
      dependencies.push_back(found->pst);
    break;
  }
  case N_GSYM:
  case N_FUN:
  case N_STSYM:
  case N_LCSYM:
  case N_ROSYM:
  case N_PC:
  case N_M2C:
  case N_LSYM:
  case N_SCOPE:
  case N_NBSTS:
  case N_NBLCS:
    debugging_symbol(entry, stab_name_of(file, entry));
    break;
  // Codes that the partial pass knows and has no use for. They are listed so that only truly
  // unknown codes reach the complaint below.
  case N_ABS:
  case N_INDR:
  case N_INDR | N_EXT:
  case N_SETA:
  case N_SETA | N_EXT:
  case N_SETT:
  case N_SETT | N_EXT:
  case N_SETD:
  case N_SETD | N_EXT:
  case N_SETB:
  case N_SETB | N_EXT:
  case N_SETV:
  case N_FNAME:
  case N_MAIN:
  case N_NSYMS:
  case N_OBJ:
  case N_OPT:
  case N_RSYM:
  case N_DSLINE:
  case N_BSLINE:
  case N_DEFD:
  case N_EHDECL:
  case N_CATCH:
  case N_SSYM:
  case N_ENDM:
  case N_ALIAS:
  case N_PSYM:
  case N_EINCL:
  case N_ENTRY:
  case N_LBRAC:
  case N_RBRAC:
  case N_BCOMM:
  case N_ECOMM:
  case N_ECOML:
  case N_NBDATA:
  case N_NBBSS:
  case N_LENG:
    break;
  default:
    report_complaint(&symfile_complaints, "unknown symbol type %s",
                     local_hex_string_default(static_cast<unsigned>(code)));
    break;
  }
}

// Runs the whole partial pass. The caller must have set the entry size and table position in
// stabs_state; the string offsets and the address and N_SO trackers are reset here, since they
// outlive a pass.
void stabs_scan_symbols(objfile *file)
{
  stabs_reader_info *info = file->stab_reader_info;
  partial_pass pass{};
  pass.file = file;
  lowest_text_address = ~core_addr{0};
  // Far enough below zero that an N_SO at entry 0 is not taken for the second of a pair.
  previous_so_number = -10;
  stabs_state.file_string_offset = 0;
  stabs_state.next_file_string_offset = 0;
  // Installed before any entry is read, because an enumeration may continue in the string of the
  // next entry.
  next_symbol_text_function = next_stab_string;
  start_stab_reading(0, std::uint64_t{static_cast<unsigned>(info->symbol_count)} *
                            stabs_state.entry_size);
  stab_entry entry{};
  bool any = false;
  core_addr last_value = 0;
  while (next_stab_entry(&entry)) {
    if (quit_requested)
      raise_quit();
    any = true;
    last_value = entry.value;
    // Line entries need neither a string nor a section offset, so they never reach dispatch. The
    // flag keeps a unit that has only line numbers from being released as empty.
    if (entry.type == N_SLINE) {
      pass.has_line_numbers = true;
      continue;
    }
    // An entry that needs a missing section is dropped alone, and the pass goes on with the next
    // one.
    try {
      pass.dispatch(entry);
    } catch (const stab_entry_skipped &) {
    }
  }
  // No boundary follows the last object file, so the value of the last entry serves as its end.
  if (any && pass.last_o_start != 0)
    note_entry_file(file, last_value, pass.last_o_start);
  if (pass.pst != nullptr) {
    // The last unit reaches at least to the end of the text. The base is the lowest text symbol
    // seen, or the relocated section start if there was none; 0x1000 with a text size of 0x500
    // gives 0x1500.
    core_addr text_end = (pass.text_recorded ? lowest_text_address
                                             : info->text_start + section_offset_at(
                                                                      file, file->sect_index_text)) +
                         info->text_size;
    stabs_symbol_number = info->symbol_count;
    pass.end_psymtab(info->symbol_count * static_cast<int>(stabs_state.entry_size),
                     std::max(pass.pst->texthigh, text_end));
    pass.forget_unit();
  }
}

// Reads the string table of SIZE bytes at POS, with a NUL past its end.
void read_string_table(objfile *file, long pos, std::uint32_t size)
{
  stabs_reader_info *info = file->stab_reader_info;
  long file_size = kaz_file_size(file->obkaz);
  // A negative file size means that it is unknown, and then the test is left out.
  if (file_size >= 0 && size > static_cast<std::uint64_t>(file_size))
    report_error("ridiculous string table size: %d bytes", static_cast<int>(size));
  // The extra byte holds the NUL that ends the last string, and it makes a table of size 0 a valid
  // empty string.
  auto *table = static_cast<char *>(obstack_take(&file->psymbol_obstack, size + 1));
  // Cleared so that the error below does not report a value left by some earlier call.
  errno = 0;
  if (size != 0 && (kaz_seek_to(file->obkaz, pos, 0) != 0 ||
                    kaz_read_bytes(table, size, file->obkaz) != size))
    error_with_errno(file->name);
  table[size] = '\0';
  info->string_table = table;
  info->string_table_size = size;
  file->stats.sz_strtab += static_cast<int>(size);
}

// What every section entry point does before the common read.
void start_section_read(objfile *file)
{
  reset_global_sym_chain();
  reset_symtab_builder_for_new_file();
  unit_header_files.clear();
  // note_stab_file_kind copies this into stabs_state.from_sections, which turns on the string base
  // per object file. It must therefore be set before aout_reader_read, and stab_reader_info must
  // exist by now.
  file->stab_reader_info->entries_from_sections = true;
}

void discard_builder(void *)
{
  discard_pending_symbols();
}

// Frees the relocated entries with std::free on every way out of the scope, an exception included.
// It must not be copied, since both copies would free the same bytes.
struct owned_entries {
  unsigned char *bytes = nullptr;
  ~owned_entries() { std::free(bytes); }
};

// Unlike stab_section_offset, an unknown section gives 0 here, without a complaint or an
// exception.
core_addr section_offset_or_zero(const objfile *file, int index)
{
  return index >= 0 && index < file->num_sections ? file->section_offsets[index] : 0;
}

}  // namespace

// The constants of an enumeration defined in the stab string at P (the
// descriptor character), as static psymbols of LANGUAGE.
void scan_stab_enum_constants(const char *p, int language, objfile *file)
{
  // Passes the colon and the descriptor letter. For `color:t5=eRED:0,GREEN:1,;` P comes in at the
  // first colon and lands on the 5, and the loop below runs over `5=` to the 'e'.
  p += 2;
  while ((*p >= '0' && *p <= '9') || *p == '(' || *p == ',' || *p == ')' || *p == '=')
    ++p;
  if (*p++ != 'e')
    return;
  // An enumeration may name its base type first, as a negative number up to a colon; that part is
  // skipped.
  if (*p == '-') {
    while (*p != '\0' && *p != ':')
      ++p;
    if (*p == ':')
      ++p;
  }
  // Each turn records the name before the colon and skips its value up to the comma: RED, then
  // GREEN, then the ';' ends the loop.
  while (*p != '\0' && *p != ';' && *p != ',') {
    // The next string replaces this one. If there is none, the empty string has no colon, and the
    // loop ends below.
    if (*p == '\\' || (*p == '?' && p[1] == '\0'))
      p = next_symbol_text_function(file);
    const char *q = p;
    while (*q != '\0' && *q != ':')
      ++q;
    if (*q == '\0')
      break;
    // The value is recorded as 0, as this pass takes in only the names of the constants.
    record_psymbol(p, static_cast<int>(q - p), var_namespace, loc_const, &file->static_psymbols, 0,
                   0, language, file);
    p = q;
    while (*p != '\0' && *p != ',')
      ++p;
    if (*p != '\0')
      ++p;
  }
}

psymtab *end_stabs_psymtab(objfile *file, psymtab *p, int capping_offset, core_addr capping_text,
                           const std::vector<const char *> &includes,
                           const std::vector<psymtab *> &dependencies, bool has_line_numbers,
                           std::size_t include_private_size)
{
  // The cast holds only for a psymtab whose private record is a stabs_psymtab_data; a caller with
  // another kind of record must pass -1.
  if (capping_offset != -1) {
    auto *data = static_cast<stabs_psymtab_data *>(p->read_symtab_private);
    data->symbols_length = capping_offset - data->first_symbol_offset;
  }
  p->texthigh = capping_text;
  // The unit's symbols are those added since it began. With 120 globals in the list and a
  // globals_offset of 100 it has 20, so units must not overlap in time.
  p->n_global_syms =
      static_cast<int>(file->global_psymbols.next - file->global_psymbols.list) - p->globals_offset;
  p->n_static_syms =
      static_cast<int>(file->static_psymbols.next - file->static_psymbols.list) - p->statics_offset;
  if (!dependencies.empty()) {
    // Copied to the obstack because the psymtab outlives the caller's vector, which is emptied for
    // the next unit.
    auto *deps = static_cast<psymtab **>(
        obstack_take(&file->psymbol_obstack, sizeof(psymtab *) * dependencies.size()));
    std::copy(dependencies.begin(), dependencies.end(), deps);
    p->dependencies = deps;
    p->number_of_dependencies = static_cast<int>(dependencies.size());
  } else {
    p->dependencies = nullptr;
    p->number_of_dependencies = 0;
  }
  // An include has no text range or symbols of its own. Its only dependency is P, so reading it in
  // leads to reading the unit that includes it.
  for (const char *name : includes) {
    psymtab *sub = new_psymtab(name, file);
    sub->section_offsets = p->section_offsets;
    void *sub_data = obstack_take(&file->psymbol_obstack, include_private_size);
    std::memset(sub_data, 0, include_private_size);
    sub->read_symtab_private = sub_data;
    sub->textlow = sub->texthigh = 0;
    auto *dep = static_cast<psymtab **>(obstack_take(&file->psymbol_obstack, sizeof(psymtab *)));
    dep[0] = p;
    sub->dependencies = dep;
    sub->number_of_dependencies = 1;
    sub->readin = 0;
    sub->read_symtab = p->read_symtab;
  }
  sort_psymtab_globals(p);
  // Has to come before the release below, since it still reads the psymtab's file name.
  discard_symtabs_of_file(p->filename);
  // Any include, dependency, symbol or line number is enough to keep the unit. After a null result
  // the caller's pointer must not be used again.
  if (includes.empty() && dependencies.empty() && p->n_global_syms == 0 &&
      p->n_static_syms == 0 && !has_line_numbers) {
    release_psymtab(p);
    return nullptr;
  }
  return p;
}

// Adds what the dynamic tables of an a.out file offer: its symbols, if it has no others, and the
// targets of procedure linkage calls. Any table that is absent or can't be read just ends the work
// without an error.
void aout_record_dynamic_symbols(objfile *file)
{
  kaz_file *kfile = file->obkaz;
  const kaz_target_vector *vector = kfile->file_vector;
  if (vector->format_family != kaz_format_family::aout || (kfile->file_flags & FILE_DYNAMIC) == 0 ||
      kaz_arch_number(kfile) == 0)
    return;
  long space = vector->dyn_symtab_space(kfile);
  if (space <= 0)
    return;
  // The space is in bytes and is turned into slots, with one to spare: 40 bytes of 8-byte pointers
  // give 6.
  std::vector<kaz_symbol *> symbols(static_cast<std::size_t>(space) / sizeof(kaz_symbol *) + 1);
  long count = vector->read_dyn_symtab(kfile, symbols.data());
  if (count < 0)
    return;
  // Kept within the slots that exist, whatever count the format's reader returned.
  count = std::min<long>(count, static_cast<long>(symbols.size()));

  // With ordinary symbols present, the dynamic ones are not recorded, but they were still needed
  // because the relocations below refer to them.
  if (kfile->symbol_count == 0) {
    // The dynamic symbols are all there is.
    partial_pass recorder{};
    recorder.file = file;
    for (long i = 0; i < count; i++) {
      const kaz_symbol *sym = symbols[static_cast<std::size_t>(i)];
      const kaz_section *section = sym != nullptr ? sym->symbol_section : nullptr;
      if (section == nullptr || sym->symbol_name == nullptr)
        continue;
      int code;
      int index;
      // The section's flags are turned into the stab code that record_msymbol expects. The order
      // matters, because a section can carry several of these flags: code first, then data, and
      // merely allocated space counts as bss.
      if ((section->section_flags & SECTION_CODE) != 0) {
        code = N_TEXT;
        index = file->sect_index_text;
      } else if ((section->section_flags & SECTION_DATA) != 0) {
        code = N_DATA;
        index = file->sect_index_data;
      } else if ((section->section_flags & SECTION_ALLOC) != 0) {
        code = N_BSS;
        index = file->sect_index_bss;
      } else {
        continue;
      }
      // Makes the symbol global; without it record_msymbol chooses the kinds local to a file.
      if ((sym->symbol_flags & SYM_GLOBAL) != 0)
        code |= N_EXT;
      // The symbol's value is relative to its section, so both the section's address and the
      // objfile's load offset are added.
      core_addr address = sym->symbol_value + section->section_vma +
                          section_offset_or_zero(file, index);
      recorder.record_msymbol(sym->symbol_name, address, code);
    }
  }

  long reloc_space = vector->dyn_reloc_space(kfile);
  if (reloc_space <= 0)
    return;
  std::vector<kaz_reloc *> relocs(static_cast<std::size_t>(reloc_space) / sizeof(kaz_reloc *) + 1);
  long reloc_count = vector->read_dyn_relocs(kfile, relocs.data(), symbols.data());
  if (reloc_count < 0)
    return;
  reloc_count = std::min<long>(reloc_count, static_cast<long>(relocs.size()));
  std::uint32_t arch = kaz_arch_number(kfile);
  core_addr data_offset = section_offset_or_zero(file, file->sect_index_data);
  for (long i = 0; i < reloc_count; i++) {
    const kaz_reloc *reloc = relocs[static_cast<std::size_t>(i)];
    // A relocation without a type or a named symbol can't give a trampoline its name, so it is
    // passed over.
    if (reloc == nullptr || reloc->reloc_howto == nullptr || reloc->reloc_symbol_slot == nullptr ||
        *reloc->reloc_symbol_slot == nullptr || (*reloc->reloc_symbol_slot)->symbol_name == nullptr)
      continue;
    const char *name = (*reloc->reloc_symbol_slot)->symbol_name;
    core_addr address = reloc->reloc_offset + data_offset;
    unsigned kind = reloc->reloc_howto->howto_code;
    // A call through the procedure linkage table of a shared library.
    if (arch == 2 && kind == 16)
      add_minimal_symbol(name, address - 2, msym_trampoline, file);
    else if (arch == 7 && kind == 22)
      add_minimal_symbol(name, address, msym_trampoline, file);
  }
}

// Finds a section's load offset. A negative index means that the objfile has no such section, and
// the exception abandons the current entry only. An index past the objfile's sections, or null
// OFFSETS, goes to the objfile's own lookup.
core_addr stab_section_offset(const objfile *file, const core_addr *offsets, int index,
                              const char *message)
{
  if (index < 0) {
    report_complaint(&symfile_complaints, "%s", message);
    throw stab_entry_skipped{};
  }
  if (offsets == nullptr || index >= file->num_sections)
    return section_offset_at(file, index);
  return offsets[index];
}

core_addr stab_text_offset(const objfile *file, const core_addr *offsets)
{
  return stab_section_offset(file, offsets, file->sect_index_text, "sect_index_text not initialized");
}
core_addr stab_data_offset(const objfile *file, const core_addr *offsets)
{
  return stab_section_offset(file, offsets, file->sect_index_data, "sect_index_data not initialized");
}
core_addr stab_bss_offset(const objfile *file, const core_addr *offsets)
{
  return stab_section_offset(file, offsets, file->sect_index_bss, "Section index is uninitialized");
}
core_addr stab_rodata_offset(const objfile *file, const core_addr *offsets)
{
  return stab_section_offset(file, offsets, file->sect_index_rodata,
                         "sect_index_rodata not initialized");
}

// Opens a psymtab and saves in its private record what read-in will need later, when stabs_state
// may describe another file: the entry size, the table position and the string base.
psymtab *begin_stabs_psymtab(objfile *file, const char *name, core_addr textlow, int first_offset,
                             psymbol **global_next, psymbol **static_next)
{
  psymtab *p = begin_psymtab(file, file->section_offsets, name, textlow, global_next, static_next);
  auto *data =
      static_cast<stabs_psymtab_data *>(obstack_take(&file->psymbol_obstack, sizeof(stabs_psymtab_data)));
  data->first_symbol_offset = first_offset;
  // Filled in by end_stabs_psymtab, once it is known where the unit's entries end.
  data->symbols_length = 0;
  data->entry_size = static_cast<std::int32_t>(stabs_state.entry_size);
  data->symbol_table_pos = static_cast<std::int32_t>(stabs_state.symbol_table_pos);
  data->string_table_pos = 0;
  data->file_string_offset = static_cast<std::int32_t>(stabs_state.file_string_offset);
  p->read_symtab_private = data;
  p->read_symtab = stabs_read_psymtab;
  apply_elf_stab_section_info(file, p);
  // Sets the language for the symbols that follow; an include in the unit may still change it.
  pass_language = language_of_file_name(name);
  return p;
}

void note_stab_file_kind(objfile *file)
{
  kaz_file *kfile = file->obkaz;
  stabs_state.file = file;
  // A file without stabs reader info counts as not read from sections.
  stabs_state.from_sections =
      file->stab_reader_info != nullptr && file->stab_reader_info->entries_from_sections;
  stabs_state.relocatable = (kfile->file_flags & 0x1) != 0;
  const char *vector = kfile->file_vector->vector_name;
  // Only the start of the target's name is compared, so `elf32-i386` and `elf64-x86-64` both match
  // "elf". For targets not listed, block addresses are not taken as relative to the function.
  stabs_state.block_address_function_relative =
      std::strncmp(vector, "elf", 3) == 0 || std::strncmp(vector, "som", 3) == 0 ||
      std::strncmp(vector, "coff", 4) == 0 || std::strncmp(vector, "pe", 2) == 0 ||
      std::strncmp(vector, "epoc-pe", 7) == 0 || std::strncmp(vector, "nlm", 3) == 0;
}

// The read that all section entry points end in. They must first have filled in the reader info
// with the entry count, size and position and the string table, as the scan takes everything from
// there.
void aout_reader_read(objfile *file, int mainline)
{
  stabs_reader_info *info = file->stab_reader_info;
  note_stab_file_kind(file);
  // The lists are set up for a main file or when they were never allocated. Otherwise symbols are
  // appended, which keeps those that another reader has already added for this file.
  if (mainline || (file->global_psymbols.size == 0 && file->static_psymbols.size == 0))
    reset_psymbol_lists(file, info->symbol_count);
  stabs_state.entry_size = info->symbol_entry_size;
  stabs_state.symbol_table_pos = info->symbol_table_pos;
  forget_pending_blocks();
  // If an error leaves the scan early, the pending symbols are still discarded; on the normal way
  // the same cleanup runs at the end.
  cleanup_entry *marker = push_cleanup(discard_builder, nullptr);
  begin_minimal_symbol_collection();
  defer_minimal_symbol_discard();
  stabs_scan_symbols(file);
  aout_record_dynamic_symbols(file);
  // Comes after both the scan and the dynamic symbols, since both add to the collection installed
  // here.
  install_collected_minimal_symbols(file);
  run_cleanups(marker);
}

// Prepares an ELF file's stab section for the common read. The text range is worked out from all
// code sections, and the entries are relocated in memory first if that is possible.
void stabs_scan_elf_sections(objfile *file, int mainline, kaz_section *stab_section,
                             long stabstr_pos, std::uint32_t stabstr_size)
{
  if (file->stab_reader_info == nullptr)
    file->stab_reader_info = new stabs_reader_info{};
  stabs_reader_info *info = file->stab_reader_info;
  kaz_file *kfile = file->obkaz;
  bool any_code = false;
  core_addr low = ~core_addr{0}, high = 0;
  for (kaz_section *s = kfile->section_list; s != nullptr; s = s->next_section)
    if ((s->section_flags & SECTION_CODE) != 0) {
      any_code = true;
      // The range spans all code sections, gaps included: 0x200 bytes at 0x1000 and 0x100 bytes at
      // 0x2000 give a start of 0x1000 and a size of 0x1100.
      low = std::min<core_addr>(low, static_cast<core_addr>(s->section_vma));
      high = std::max<core_addr>(high, static_cast<core_addr>(s->section_vma + s->stored_size));
    }
  if (!any_code)
    report_error("Can't find any code sections in symbol file");
  info->text_start = low;
  info->text_size = high - low;
  info->symbol_entry_size = 12;
  // An entry takes 12 bytes; an incomplete one at the end of the section is not counted.
  info->symbol_count = static_cast<int>(stab_section->stored_size / 12);
  info->symbol_table_pos = stab_section->contents_pos;
  info->stab_section = stab_section;
  info->stab_section_list.assign(1, stab_section);
  read_string_table(file, stabstr_pos, stabstr_size);
  start_section_read(file);

  // Declared before the guard below, so it is destroyed after it: stabs_state lets go of the bytes
  // before they are freed, even when the read fails.
  owned_entries relocated;
  relocated.bytes = read_debug_section_relocated(kfile, stab_section, nullptr);
  stabs_state.entries = relocated.bytes;
  // A null result leaves entries null, and the entries are then read from the file at
  // symbol_table_pos.
  stabs_state.entries_size = relocated.bytes != nullptr ? stab_section->stored_size : 0;
  struct forget_entries {
    ~forget_entries()
    {
      stabs_state.entries = nullptr;
      stabs_state.entries_size = 0;
    }
  } forget;
  (void)mainline;
  aout_reader_read(file, 0);
}

// Prepares stabs that may be spread over several COFF sections. The reading starts in the first,
// and stab_section_list holds them all in order. With no sections it returns before touching the
// objfile.
void stabs_scan_coff_sections(objfile *file, int mainline, core_addr text_addr,
                              std::uint32_t text_size, const std::vector<kaz_section *> &sections,
                              long stabstr_pos, std::uint32_t stabstr_size)
{
  if (sections.empty())
    return;
  if (file->stab_reader_info == nullptr)
    file->stab_reader_info = new stabs_reader_info{};
  stabs_reader_info *info = file->stab_reader_info;
  info->text_start = text_addr;
  info->text_size = text_size;
  info->symbol_entry_size = 12;
  long count = 0;
  // Each section is rounded down to whole entries by itself, since an entry does not run on into
  // the next section.
  for (kaz_section *s : sections)
    count += static_cast<long>(s->stored_size / 12);
  info->symbol_count = static_cast<int>(count);
  info->symbol_table_pos = sections.front()->contents_pos;
  info->stab_section = nullptr;
  info->stab_section_list = sections;
  read_string_table(file, stabstr_pos, stabstr_size);
  start_section_read(file);
  (void)mainline;
  aout_reader_read(file, 0);
}

// Prepares stabs found by section name. A missing stab section only means that there is nothing to
// read, but stabs without their strings or text section are an error.
void stabsect_build_psymtabs(objfile *file, int mainline, const char *stab_name,
                             const char *stabstr_name, const char *text_name)
{
  kaz_file *kfile = file->obkaz;
  kaz_section *stab = kaz_find_section(kfile, stab_name);
  if (stab == nullptr)
    return;
  kaz_section *strings = kaz_find_section(kfile, stabstr_name);
  if (strings == nullptr)
    report_error("stabsect_build_psymtabs:  Found stabs (%s), but not string section (%s)",
                 stab_name, stabstr_name);
  if (file->stab_reader_info == nullptr)
    file->stab_reader_info = new stabs_reader_info{};
  stabs_reader_info *info = file->stab_reader_info;
  kaz_section *text = kaz_find_section(kfile, text_name);
  if (text == nullptr)
    report_error("Can't find %s section in symbol file", text_name);
  info->text_start = static_cast<core_addr>(text->section_vma);
  info->text_size = static_cast<std::uint32_t>(text->stored_size);
  info->symbol_entry_size = 12;
  info->symbol_count = static_cast<int>(stab->stored_size / 12);
  info->symbol_table_pos = stab->contents_pos;
  info->stab_section_list.assign(1, stab);
  std::uint32_t size = static_cast<std::uint32_t>(strings->stored_size);
  long file_size = kaz_file_size(kfile);
  if (file_size >= 0 && size > static_cast<std::uint64_t>(file_size))
    report_error("ridiculous string table size: %d bytes", static_cast<int>(size));
  // Laid out as in read_string_table, with a NUL past the end, but filled through the section's
  // contents instead of from a file position.
  auto *table = static_cast<char *>(obstack_take(&file->psymbol_obstack, size + 1));
  errno = 0;
  if (size != 0 && !kaz_read_section_contents(kfile, strings, table, 0, size))
    error_with_errno(file->name);
  table[size] = '\0';
  info->string_table = table;
  info->string_table_size = size;
  file->stats.sz_strtab += static_cast<int>(size);
  // Must come before the read below, which picks up the mark that the entries come from sections.
  start_section_read(file);
  (void)mainline;
  aout_reader_read(file, 0);
}
