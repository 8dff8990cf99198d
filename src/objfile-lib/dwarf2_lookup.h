// The records of the library's DWARF 2 line lookup: the per-file state over
// the joined ".debug_info" sections, the units parsed so far with their
// abbreviations, address ranges, functions and line rows, and the bounded
// reader every byte of them goes through.
#pragma once

#include "objfile-lib/kaz_file.h"

#include <cstddef>
#include <cstdint>

struct kaz_section;
struct kaz_symbol;
struct dwarf2_unit;

struct dwarf2_lookup_state {
  dwarf2_unit *unit_list;
  // Null when the file has no DWARF 2 information.
  const unsigned char *info_next;
  const unsigned char *info_end;
  kaz_section *current_info_section;
  const unsigned char *current_section_start;
  kaz_symbol **lookup_symbols;
  // The whole sections, each read on first need; each buffer carries one
  // NUL past its size, so that a text running to the end still ends.
  const unsigned char *abbrev_buffer;
  std::uint32_t abbrev_size;
  const unsigned char *line_buffer;
  std::uint32_t line_size;
  const unsigned char *string_buffer;
  std::uint32_t string_size;
};

struct dwarf2_address_range {
  dwarf2_address_range *next;
  kaz_vma low;
  kaz_vma high;
};

struct dwarf2_attr_spec {
  std::uint32_t name;
  std::uint32_t form;
};

struct dwarf2_abbrev {
  std::uint32_t number;
  std::uint32_t tag;
  bool has_children;
  std::uint32_t attr_count;
  dwarf2_attr_spec *attr_specs;
  dwarf2_abbrev *next_in_bucket;
};

constexpr unsigned dwarf2_abbrev_buckets = 121;

struct dwarf2_block {
  std::uint32_t size;
  const unsigned char *data;
};

enum class dwarf2_value_kind { number, signed_number, string, block };

struct dwarf2_attribute {
  std::uint32_t name;
  std::uint32_t form;
  dwarf2_value_kind kind;
  union {
    std::uint64_t number;
    std::int64_t signed_number;
    const char *string;
    dwarf2_block block;
  } value;
};

struct dwarf2_file_entry {
  const char *name;
  std::uint32_t dir_index;
  std::uint32_t mtime;
  std::uint32_t length;
};

struct dwarf2_line_row {
  dwarf2_line_row *prev_row;
  kaz_vma address;
  const char *file_name;
  std::uint32_t line;
  std::uint32_t column;
  bool end_sequence;
};

struct dwarf2_line_table {
  kaz_file *owner_file;
  std::uint32_t file_count;
  std::uint32_t dir_count;
  const char *comp_dir;
  const char **dirs;
  dwarf2_file_entry *files;
  dwarf2_line_row *last_row;
  dwarf2_line_row *local_head;
};

struct dwarf2_function {
  dwarf2_function *prev_function;
  const char *name;
  kaz_vma low;
  kaz_vma high;
};

struct dwarf2_unit {
  dwarf2_unit *next_unit;
  kaz_file *owner_file;
  dwarf2_address_range first_range;
  const char *unit_name;
  dwarf2_abbrev **abbrev_table;
  bool unit_error;
  const char *comp_dir;
  bool has_line_info;
  std::uint32_t line_offset;
  const unsigned char *first_child_entry;
  const unsigned char *unit_end;
  dwarf2_line_table *line_table;
  dwarf2_function *function_list;
  dwarf2_lookup_state *lookup_state;
  std::uint8_t address_size;
  std::uint8_t offset_size;
};

// Reads of section bytes in the file's byte order, each bounded by END: a
// read that would pass it yields 0, leaves the position at END and sets
// OVERRUN, which the caller turns into the failure of what it reads.
struct dwarf2_reader {
  kaz_file *file;
  const unsigned char *pos;
  const unsigned char *end;
  bool overrun = false;

  // The start of N bytes, consumed; null (and overrun) when they are not
  // all there.
  const unsigned char *take(std::size_t n);
  std::uint8_t u8();
  std::int8_t s8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  // The low 32 bits of the number.
  std::uint32_t uleb128();
  std::int32_t sleb128();
  // The text in place; null for the empty text, and for one without its
  // NUL before END (an overrun).
  const char *string();
  kaz_vma address(unsigned size);
};

// Every message of the lookup goes through the library's report hook in
// its own message domain; each also records kaz_err_bad_value.
void dwarf2_lookup_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The section NAME read whole into the pool, with a NUL past its end;
// false (MISSING set when the file has no such section) otherwise.
bool dwarf2_read_whole_section(kaz_file *file, const char *name, const unsigned char **buffer,
                               std::uint32_t *size, bool *missing);

// The next debug-information section after AFTER, or from the first.
kaz_section *dwarf2_next_info_section(kaz_file *file, kaz_section *after);

dwarf2_abbrev **dwarf2_read_abbrevs(kaz_file *file, std::uint32_t offset,
                                    dwarf2_lookup_state *state);
dwarf2_abbrev *dwarf2_find_abbrev(std::uint32_t number, dwarf2_abbrev **table);
// False after reporting an unhandled form, or on an overrun.
bool dwarf2_read_attribute(dwarf2_attribute *attr, const dwarf2_attr_spec &spec,
                           dwarf2_unit *unit, dwarf2_reader &r);
// R stands at the version field; LENGTH counts from there.
dwarf2_unit *dwarf2_parse_unit(kaz_file *file, dwarf2_lookup_state *state, dwarf2_reader &r,
                               std::uint64_t length, unsigned offset_size);
bool dwarf2_scan_functions(dwarf2_unit *unit);

dwarf2_line_table *dwarf2_decode_lines(dwarf2_unit *unit, dwarf2_lookup_state *state);
const char *dwarf2_file_name(dwarf2_line_table *table, std::uint32_t file_number);
bool dwarf2_add_line_row(dwarf2_line_table *table, kaz_vma address, const char *file_name,
                         std::uint32_t line, std::uint32_t column, bool end_sequence);
bool dwarf2_add_range(dwarf2_unit *unit, kaz_vma low, kaz_vma high);
bool dwarf2_line_for_address(const dwarf2_line_table *table, kaz_vma address,
                             const dwarf2_function *function, const char **file_name,
                             unsigned *line);
bool dwarf2_function_for_address(const dwarf2_function *list, kaz_vma address,
                                 const dwarf2_function **function, const char **name);
