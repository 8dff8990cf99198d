// Archives: a library of members in the ar layout, read as a kaz_file of
// format archive whose members are kaz_files of their own sharing its
// stream.  The archive keeps its symbol map, its long-name table and every
// member it has opened, once per position, for its whole life; closing the
// archive closes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objfile-lib/kaz_file.h"

struct kaz_target_vector;

constexpr std::size_t kaz_member_header_size = 60;

// One symbol of the map and the header position of the member defining it.
struct kaz_map_entry {
  const char *name;
  std::uint32_t position;
};

struct kaz_member_cache_node {
  long position;
  // Null once the member was closed on its own.
  kaz_file *member;
  kaz_member_cache_node *next;
};

// A member's parsed header: its member_data.  The 60 header bytes and, when
// it is not in the long-name table, the name follow the record.
struct kaz_member_info {
  const unsigned char *raw_header;
  std::uint32_t parsed_size;
  const char *name;
  long header_position;
};

struct kaz_archive_data {
  long first_member_position;
  kaz_member_cache_node *member_cache;
  kaz_file *archive_head;
  kaz_map_entry *map_entries;
  unsigned map_entry_count;
  // One NUL follows the table's bytes.
  char *long_names;
  std::uint32_t long_name_size;
  long map_timestamp;
  long map_date_position;
  void *format_data;
  // The cache's last node, and an index of its nodes by position.
  kaz_member_cache_node *cache_tail;
  kaz_member_cache_node **cache_index;
  std::size_t cache_index_size;
  std::size_t cache_count;
};

// Null when FILE holds no archive record.
kaz_archive_data *kaz_archive_data_of(const kaz_file *file);

bool kaz_archive_init(kaz_file *file);
const kaz_target_vector *kaz_recognize_archive(kaz_file *file);

bool kaz_load_archive_map(kaz_file *archive);
bool kaz_load_bsd_map(kaz_file *archive);
bool kaz_load_coff_map(kaz_file *archive);
// A map loader no vector installs: "/" maps with a 16-bit count and the
// strings ahead of the entries.
bool kaz_load_bsd_map_variant(kaz_file *archive);
bool kaz_load_long_names(kaz_file *archive);

// The header at the archive's current position; ALTERNATIVE_TRAILER, when
// given, is a second accepted pair of trailer bytes.
kaz_member_info *kaz_read_member_header(kaz_file *archive);
kaz_member_info *kaz_read_member_header_magic(kaz_file *archive, const char *alternative_trailer);
const char *kaz_long_name_at(kaz_file *archive, const unsigned char *name_field);

kaz_file *kaz_member_at_position(kaz_file *archive, long position);
kaz_file *kaz_member_at_map_index(kaz_file *archive, unsigned index);
kaz_file *kaz_open_next_member(kaz_file *archive, kaz_file *previous);
kaz_file *kaz_generic_next_member(kaz_file *archive, kaz_file *previous);
// The index of the map entry after PREVIOUS (0xffffffff starts), with the
// entry in *ENTRY; 0xffffffff when there are no more.
unsigned kaz_next_map_entry(kaz_file *archive, unsigned previous, kaz_map_entry **entry);

kaz_file *kaz_member_cache_find(kaz_file *archive, long position);
bool kaz_member_cache_add(kaz_file *archive, long position, kaz_file *member);
kaz_file *kaz_new_member_shell(kaz_file *archive);
bool kaz_set_archive_members(kaz_file *archive, kaz_file *first_member);

// One symbol of a map being written: its name, the member defining it and
// the name's offset in the map's strings.
struct kaz_map_symbol {
  const char *name;
  kaz_file *member;
  std::uint32_t name_offset;
};

// Writing: an archive opened for writing, given its members through
// kaz_set_archive_members (chained by next_cached_member) and has_map,
// is written when it is closed.
const char *kaz_member_base_name(kaz_file *archive, const char *path);
// A header for PATH's file (or MEMBER's memory) with a blank name field;
// it lives in MEMBER's pool, or the archive's without a member.
kaz_member_info *kaz_member_header_from_file(kaz_file *archive, const char *path,
                                             kaz_file *member);
char *kaz_raw_member_header(kaz_file *archive, const char *path);
int kaz_member_status(kaz_file *member, struct stat *status);
// The three ways a name goes into a header's 16-byte field.
void kaz_dont_truncate_arname(kaz_file *archive, const char *path, char *header);
void kaz_cut_member_name(kaz_file *archive, const char *path, char *header);
void kaz_cut_member_name_keep_suffix(kaz_file *archive, const char *path, char *header);
bool kaz_build_long_names(kaz_file *archive, bool trailing_slash, char **table,
                          std::uint32_t *length);
// "ARFILENAMES/" with newline-ended names, "//" with "/\n"-ended ones.
bool kaz_build_long_names_bsd(kaz_file *archive, char **table, std::uint32_t *length,
                              const char **name);
bool kaz_build_long_names_sysv(kaz_file *archive, char **table, std::uint32_t *length,
                               const char **name);
bool kaz_build_archive_map(kaz_file *archive, std::uint32_t name_table_length);
bool kaz_write_bsd_map(kaz_file *archive, std::uint32_t names_space, kaz_map_symbol *map,
                       unsigned count, int string_size);
bool kaz_write_coff_map(kaz_file *archive, std::uint32_t names_space, kaz_map_symbol *map,
                        unsigned count, int string_size);
bool kaz_refresh_bsd_map_time(kaz_file *archive);
bool kaz_write_archive(kaz_file *archive);

// Closing: an archive closes the members it opened; a member closed on its
// own leaves its archive's cache.
void kaz_archive_close_members(kaz_file *archive);
void kaz_member_cache_forget(kaz_file *archive, kaz_file *member);
