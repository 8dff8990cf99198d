// What the symbol-file loading files share among themselves and with their
// tests: the command registrations and the language questions they ask of
// the language table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct kaz_file;

// The language table's answers; "Unknown" and 0 until it has records.
const char *language_name_of(int id);
int language_id_of_name(const char *name);

void register_extension_commands();
void register_symbol_file_commands();
void register_debug_link_settings();

// The debug link in a ".zub_debuglink" section's bytes: a plain base name
// with its NUL, padding to 4 bytes and the CRC; false for anything else.
bool parse_debug_link(const unsigned char *contents, std::size_t size, bool big_endian,
                      std::string *name, std::uint32_t *crc);
// The debug file FILE (opened as FILE_NAME) links to, as a malloc'd path,
// or null.
char *search_debug_link(kaz_file *file, const char *file_name);

// The reader registry's head (newest first).
extern struct symbol_reader_record *symbol_reader_registry;
