// Symbol-file loading: the registry of symbol readers (one record per
// object-file flavour), the load sequence that turns a file on disk into a
// filled objfile, the separate debug-file search and the table that maps
// file-name extensions to source languages.
#pragma once

#include "core/format_cells.h"

#include <cstdint>

struct objfile;
struct section_address_list;
struct kaz_file;
struct kaz_section;

// One symbol reader, registered by its initialiser.  `flavour` is the
// numeric `kaz_format_family` it serves (-2 for the vectors whose
// symbol_reading says "apollo").
struct symbol_reader_record {
  int flavour;
  void (*fresh_start)(objfile *);
  void (*file_setup)(objfile *);
  void (*read_symbols)(objfile *, int mainline);
  void (*file_teardown)(objfile *);
  void (*compute_offsets)(objfile *, section_address_list *);
  symbol_reader_record *next;
};

void register_symbol_reader(symbol_reader_record *record);

// Rebuilds execution control's frame chain after symbols were loaded or
// reread.  Execution control sits above the symbol tables and installs it
// when start-up builds the target stack; until then there is no chain.
extern void (*rebuild_frame_chain_hook)();
// Asks the active target where the symbol NAME lies: 0 with *ADDRESS set
// when it can say, non-zero otherwise.  Execution control installs it;
// without it no target places anything.
extern int (*target_lookup_symbol_hook)(const char *name, core_addr *address);
// Decodes every breakpoint's location again after the symbols changed;
// execution control installs it beside the frame chain's hook, and until
// then there are no breakpoints.
extern void (*reevaluate_breakpoints_hook)();
// Sets the objfile's `reader`; leaves it null for the flavours that carry no
// symbols (memory images); error for an unknown flavour.
void find_symbol_reader(objfile *file);

// ADDRS and OFFSETS are mutually exclusive; both null places the file where
// it says it goes.
void syms_from_objfile(objfile *file, section_address_list *addrs, const core_addr *offsets,
                       int num_offsets, int mainline, int verbose);
objfile *load_symbol_file_at(const char *name, int from_tty, section_address_list *addrs,
                             const core_addr *offsets, int num_offsets, int mainline,
                             int flags);
objfile *load_symbol_file(const char *name, int from_tty, section_address_list *addrs,
                          int mainline, int flags);
void load_main_symbol_file_with_flags(const char *name, int from_tty, int flags);
// load_main_symbol_file (name, from_tty) is declared in symtab/symtab.h.

// Opens and recognises NAME as an object file; errors are thrown.
kaz_file *open_symbol_file(const char *name);

void announce_new_objfile(objfile *file, int mainline, int verbose);
void clear_symtab_users();
void drop_all_symbols(int from_tty);
void reload_changed_symbol_files();

// The contents of SECTION with its relocations applied, in BUFFER (or a
// new buffer when null), for a debugging section that has relocations;
// null when there is nothing to apply or it cannot be done, and the caller
// then reads the plain contents.
unsigned char *read_debug_section_relocated(kaz_file *file, kaz_section *section,
                                            unsigned char *buffer);
// Whether read_debug_section_relocated has relocations to apply to SECTION.
bool debug_section_has_relocations(const kaz_section *section);

// The separate debug file named by the objfile's debug link, as a malloc'd
// path, or null.
char *find_separate_debug_file(objfile *file);
// The CRC-32 of the whole file at PATH into *CRC; false when it can't be
// read or is no regular file.
bool crc32_of_file(const char *path, std::uint32_t *crc);

// Called with each new objfile, and with null when all symbols are cleared.
extern void (*new_objfile_hook)(objfile *);
// The "debug-file-directory" setting.
extern char *debug_file_directory;

// The extension table.
int language_of_file_name(const char *name);
void add_extension_language(const char *extension, int language);
void init_extension_table();
struct extension_row {
  char *extension;
  int language;
};
// The rows in order (valid until the next change of the table).
const extension_row *extension_rows(int *count);

