// Inside the message catalogues: the records of catalogue files tried, their
// loaded and checked contents, locale-name decomposition and aliases.
// Private to the catalogue code and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A catalogue read whole into memory.  Every table, string and hash entry
// was checked to lie inside the file when it was loaded.
struct catalog_data {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  bool byte_swapped = false;
  std::uint32_t string_count = 0;
  std::uint32_t id_table_offset = 0;
  std::uint32_t translation_table_offset = 0;
  std::uint32_t hash_size = 0;
  std::uint32_t hash_table_offset = 0;
};

// One catalogue file name tried.  `decided` once loading was tried, or from
// the start for a record that only groups less specific variants.
struct catalog_file {
  std::string file_name;
  bool decided = false;
  std::unique_ptr<catalog_data> data;
  std::vector<catalog_file *> successors;
};

// All records, in decreasing byte order of file name; never freed.
using catalog_file_list = std::map<std::string, std::unique_ptr<catalog_file>, std::greater<>>;

constexpr std::uint32_t catalog_magic = 0x950412DE;
constexpr std::uint32_t catalog_magic_swapped = 0xDE120495;
constexpr std::size_t catalog_header_size = 28;

// The parts of a locale name; which are present is told by a mask.
enum : int {
  locale_revision = 0x01,
  locale_sponsor = 0x02,
  locale_special = 0x04,
  locale_normalized_codeset = 0x08,
  locale_codeset = 0x10,
  locale_territory = 0x20,
  locale_audience = 0x40,
  locale_modifier = 0x80,
  // The two forms of locale names never mix these.
  locale_form_two_parts = locale_audience | locale_special | locale_sponsor | locale_revision,
  locale_form_one_parts = locale_modifier | locale_codeset | locale_normalized_codeset,
};

struct catalog_locale_parts {
  const char *language = nullptr;
  const char *territory = nullptr;
  const char *codeset = nullptr;
  std::string normalized_codeset;
  const char *modifier = nullptr;
  const char *audience = nullptr;
  const char *special = nullptr;
  const char *sponsor = nullptr;
  const char *revision = nullptr;
};

// The record to search for LOCALE's catalogue TAIL ("LC_MESSAGES/wyr.mo")
// under DIRECTORY, with its successors; null when the name cannot be used.
catalog_file *catalog_find_domain(const char *directory, const char *locale, const char *tail);
// The translation of MSGID in FILE alone, loading it first; or null.
const char *catalog_find_message(catalog_file *file, const char *msgid);
void catalog_load_file(catalog_file *file);

// Splits NAME in place; returns the mask of the parts present.
int catalog_explode_name(char *name, catalog_locale_parts &parts);
std::string catalog_normalize_codeset(const char *codeset, std::size_t length);
// DIRECTORIES holds DIRECTORIES_LENGTH bytes of NUL-ended directory names.
catalog_file *catalog_make_file_list(catalog_file_list &list, const char *directories,
                                     std::size_t directories_length, int mask,
                                     const catalog_locale_parts &parts, const char *tail, bool allocate);
// A locale name that may become part of a file name: no "/", not "." or "..".
bool catalog_locale_name_usable(const char *name);

// The value of alias NAME, or null.  Reads the next "locale.alias" of the
// search path each time a name is not yet known.
const char *catalog_expand_alias(const char *name);
// Reads DIRECTORY (LENGTH bytes)/locale.alias; returns the aliases added.
std::size_t catalog_read_alias_file(const char *directory, std::size_t length);
