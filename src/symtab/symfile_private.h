// What the symbol-file loading files share among themselves and with their
// tests: the command registrations, the debug-link parsing and search, and
// the loading of a separate debug file.
#pragma once

#include "core/format_cells.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct kaz_file;
struct objfile;
struct section_address_list;

void register_extension_commands();
void register_symbol_file_commands();
void register_debug_link_settings();

// The debug link in a ".zub_debuglink" section's bytes: a plain base name
// with its NUL, padding to 4 bytes and the CRC; false for anything else.
bool parse_debug_link(const unsigned char *contents, std::size_t size, bool big_endian,
                      std::string *name, std::uint32_t *crc);
// Whether FILE has a debug link at all.
bool names_debug_file(kaz_file *file);
// The debug file FILE (opened as FILE_NAME) links to, as a malloc'd path,
// or null.
char *search_debug_link(kaz_file *file, const char *file_name);

// Loads PATH as FILE's separate debug file (not mainline); null, loading
// nothing, when PATH is FILE itself or a file whose own debug file is
// being loaded, as a link cycle would never end.
objfile *load_separate_debug_file(objfile *file, const char *path, int from_tty,
                                  section_address_list *addrs, const core_addr *offsets,
                                  int num_offsets, int flags);

// The reader registry's head (newest first).
extern struct symbol_reader_record *symbol_reader_registry;
