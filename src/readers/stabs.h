// The stabs reader's shared declarations: the stab codes, the stab-string
// parser (symbols, types, structures and classes), the per-unit state it
// keeps, and the state of one partial pass or read-in, which the pass over
// the entries and the read-in share.
#pragma once

#include "core/format_cells.h"
#include "objfile-lib/aout.h"
#include "values/types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct objfile;
struct symbol;
struct psymtab;
struct psymbol;
struct kaz_section;

// The debugging codes; the linker codes (N_UNDF to N_FN) are the a.out
// format's own.
inline constexpr unsigned N_FN_SEQ = 0x0C;
inline constexpr unsigned N_GSYM = 0x20;
inline constexpr unsigned N_FNAME = 0x22;
inline constexpr unsigned N_FUN = 0x24;
inline constexpr unsigned N_STSYM = 0x26;
inline constexpr unsigned N_LCSYM = 0x28;
inline constexpr unsigned N_MAIN = 0x2A;
inline constexpr unsigned N_ROSYM = 0x2C;
inline constexpr unsigned N_PC = 0x30;
inline constexpr unsigned N_NSYMS = 0x32;
inline constexpr unsigned N_NOMAP = 0x34;
inline constexpr unsigned N_OBJ = 0x38;
inline constexpr unsigned N_OPT = 0x3C;
inline constexpr unsigned N_RSYM = 0x40;
inline constexpr unsigned N_M2C = 0x42;
inline constexpr unsigned N_SLINE = 0x44;
inline constexpr unsigned N_DSLINE = 0x46;
inline constexpr unsigned N_BSLINE = 0x48;
inline constexpr unsigned N_DEFD = 0x4A;
inline constexpr unsigned N_EHDECL = 0x50;
inline constexpr unsigned N_CATCH = 0x54;
inline constexpr unsigned N_SSYM = 0x60;
inline constexpr unsigned N_ENDM = 0x62;
inline constexpr unsigned N_SO = 0x64;
inline constexpr unsigned N_ALIAS = 0x6C;
inline constexpr unsigned N_LSYM = 0x80;
inline constexpr unsigned N_BINCL = 0x82;
inline constexpr unsigned N_SOL = 0x84;
inline constexpr unsigned N_PSYM = 0xA0;
inline constexpr unsigned N_EINCL = 0xA2;
inline constexpr unsigned N_ENTRY = 0xA4;
inline constexpr unsigned N_LBRAC = 0xC0;
inline constexpr unsigned N_EXCL = 0xC2;
inline constexpr unsigned N_SCOPE = 0xC4;
inline constexpr unsigned N_RBRAC = 0xE0;
inline constexpr unsigned N_BCOMM = 0xE2;
inline constexpr unsigned N_ECOMM = 0xE4;
inline constexpr unsigned N_ECOML = 0xE8;
inline constexpr unsigned N_NBTEXT = 0xF0;
inline constexpr unsigned N_NBDATA = 0xF2;
inline constexpr unsigned N_NBBSS = 0xF4;
inline constexpr unsigned N_NBSTS = 0xF6;
inline constexpr unsigned N_NBLCS = 0xF8;
inline constexpr unsigned N_LENG = 0xFE;

// A type number: (file number, index).
struct stab_type_number {
  int file;
  int index;
};

// ------------------------------------------------------------ string parser

// The continuation of a string that ends in a backslash or '?': the next
// entry's string.  The stabs pass and read-in install next_stab_string;
// the ECOFF reader its own.  Never null once a reader runs; "" when there
// is no further entry.
extern const char *(*next_symbol_text_function)(objfile *file);

// The entry number that complaints name ("at symtab pos N").
extern int stabs_symbol_number;

symbol *symbol_from_stab_string(core_addr value, const char *string, int desc, int code,
                                objfile *file);
const char *find_stab_name_end(const char *string);
void begin_common_block(const char *name, objfile *file);
void end_common_block(objfile *file);
void scan_global_sym_chain(objfile *file);
// Holds SYM back until a minimal symbol of its name gives its address.
void add_to_global_sym_chain(symbol *sym);
void begin_stabs_unit();
void end_stabs_unit();
void apply_pending_global_stabs(objfile *file);
void reset_stab_references();
void add_stab_reference(int number, symbol *sym, const char *string, core_addr value);
symbol *stab_reference_symbol(int number);
core_addr stab_reference_value(int number);
int read_reference_number(const char **cursor);
int read_reference_definition(const char **cursor);
void init_stabs_parser();

// Types.
type *parse_stab_type(const char **cursor, objfile *file);
int read_stab_type_number(const char **cursor, stab_type_number *number);
type **lookup_stab_type_slot(stab_type_number number);
type *stab_type_for_number(stab_type_number number, objfile *file);
type *negative_stab_type(int number);
long read_stab_number(const char **cursor, int terminator, int *bits);
type *stab_error_type(const char **cursor, objfile *file);
void note_undefined_type(type *t);
void cleanup_undefined_types();
// Forgets the listed forward references without completing them (a read
// that failed).
void forget_undefined_types();
// The most fields, enumerators, base classes or method lists one type
// can hold.
inline constexpr std::size_t max_type_fields = 0x7fff;
// The unit's type vector and include files (file numbers 1 and up map to
// header files of the objfile's record); reset by begin_stabs_unit.
extern std::vector<type *> unit_type_vector;
extern std::vector<int> unit_header_files;
// Forgets how deep the type parser is nested (a unit's fresh start).
void stabs_nesting_reset();

// Structures and classes.
type *read_stab_struct_type(const char **cursor, type *t, type_kind code, objfile *file);
// The next string when the cursor stands at a backslash or a final '?'.
void fetch_stab_continuation(const char **cursor, objfile *file);
// The general complaint of malformed stabs, with its text.
void stabs_general_complaint(const char *text);

// -------------------------------------------------- pass and read-in state

// The entry just decoded.
struct stab_entry {
  std::uint32_t strx;
  std::uint8_t type;
  std::uint8_t other;
  std::uint16_t desc;
  core_addr value;
};

// Where the entries come from and how they are decoded; one pass or
// read-in at a time.
struct stab_reading {
  objfile *file = nullptr;
  // The entries held in memory (relocated stab-section contents), or
  // null when they are read from the file.
  const unsigned char *entries = nullptr;
  std::uint64_t entries_size = 0;
  unsigned entry_size = 12;
  long symbol_table_pos = 0;
  // The string base of the current unit (per-file strings of ELF stabs).
  std::uint32_t file_string_offset = 0;
  std::uint32_t next_file_string_offset = 0;
  // Set for stabs taken from sections; holds for every later read.
  bool from_sections = false;
  bool relocatable = false;
  bool block_address_function_relative = false;
  // The buffer of entries read from the file.
  std::vector<unsigned char> buffer;
  std::size_t buffer_pos = 0;
  std::size_t buffer_end = 0;
  // Bytes of entries left to read, from the read position.
  std::uint64_t bytes_left = 0;
  std::uint64_t read_pos = 0;
};
extern stab_reading stabs_state;

// Positions the reading at byte OFFSET of the entries with LENGTH bytes to
// read from there.
void start_stab_reading(std::uint64_t offset, std::uint64_t length);
// The next entry, or false at the end of what was asked for.
bool next_stab_entry(stab_entry *entry);
// The string of ENTRY, tested against the table.
const char *stab_name_of(objfile *file, const stab_entry &entry);
const char *next_stab_string(objfile *file);

// Closes the psymtab P of a partial pass: its symbol counts, its
// dependencies, one psymtab per include name (each with a zeroed private
// record of INCLUDE_PRIVATE_SIZE bytes) that depends on P.  Null when P came
// out empty and was released.  A CAPPING_OFFSET of -1 leaves the symbol
// range of P's stabs record as it is.
psymtab *end_stabs_psymtab(objfile *file, psymtab *p, int capping_offset, core_addr capping_text,
                           const std::vector<const char *> &includes,
                           const std::vector<psymtab *> &dependencies, bool has_line_numbers,
                           std::size_t include_private_size);
// The enumerators of the stab string at P (its descriptor character) as
// static psymbols of LANGUAGE; continuations through next_symbol_text_function.
void scan_stab_enum_constants(const char *p, int language, objfile *file);
psymtab *begin_stabs_psymtab(objfile *file, const char *name, core_addr textlow, int first_offset,
                             psymbol **global_next, psymbol **static_next);
void stabs_read_psymtab(psymtab *p);
void register_header_file(const char *name, std::uint32_t instance);
void reuse_header_file(const char *name, std::uint32_t instance);
void process_stab_entry(int code, int desc, core_addr value, const char *name,
                        const core_addr *offsets, objfile *file);
// Thrown for an entry that names a section the objfile lacks (with its
// complaint): the entry is passed over.
struct stab_entry_skipped {};
// The offset of section INDEX in OFFSETS (the objfile's when null); an
// unknown section is MESSAGE and stab_entry_skipped.
core_addr stab_section_offset(const objfile *file, const core_addr *offsets, int index,
                              const char *message);
core_addr stab_text_offset(const objfile *file, const core_addr *offsets);
core_addr stab_data_offset(const objfile *file, const core_addr *offsets);
core_addr stab_bss_offset(const objfile *file, const core_addr *offsets);
core_addr stab_rodata_offset(const objfile *file, const core_addr *offsets);
// Installs the builder's calls into the stabs support at a symtab's end.
void install_stabs_builder_hooks();
// Notes how the entries of FILE are to be read: whether the file is
// relocatable and whether its block addresses are function-relative.
void note_stab_file_kind(objfile *file);
