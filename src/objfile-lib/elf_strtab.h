// The builder of one ELF string section (section names, ".dynstr"): each
// distinct string gets a stable index and a count of the references taken
// to it; layout drops the strings nobody refers to any more, places a
// string that ends a longer kept one inside it, and gives every string its
// byte position, each position asked for consuming one reference.
#pragma once

#include <cstdint>

#include "objfile-lib/kaz_tables.h"

struct kaz_file;

struct elf_string_entry {
  kaz_hash_entry root;
  // Bytes with the NUL; 0 on a fresh entry, and after layout for a string
  // that was dropped or placed inside another.
  std::uint32_t string_length;
  std::uint32_t reference_count;
  // What the entry's slot holds in each phase: its index once interned;
  // while laying out, the string it is placed inside or the next one on its
  // last character's list; its byte position once laid out.
  union {
    std::uint32_t index;
    elf_string_entry *host;
    elf_string_entry *next;
    std::uint32_t position;
  } entry_slot;
};

struct elf_string_table {
  kaz_hash_table string_index;
  // Slots of entry_array in use, and the next index to hand out.
  std::uint32_t entry_count;
  std::uint32_t entry_capacity;
  // 0 until laid out.
  std::uint32_t final_size;
  // By index; slot 0 stands for the empty string and is null.
  elf_string_entry **entry_array;
};

// The failure result of elf_strtab_intern.
constexpr std::uint32_t elf_strtab_failed = 0xffffffff;

// Null when memory runs out.
elf_string_table *elf_strtab_new();
kaz_hash_entry *elf_strtab_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                     const char *string);
void elf_strtab_delete(elf_string_table *table);
// STRING's index, taking one reference (0 for the empty string), or
// elf_strtab_failed.  COPY keeps a copy of the text in the table's pool.
std::uint32_t elf_strtab_intern(elf_string_table *table, const char *string, bool copy);
void elf_strtab_hold(elf_string_table *table, std::uint32_t index);
void elf_strtab_release(elf_string_table *table, std::uint32_t index);
void elf_strtab_release_all(elf_string_table *table);
// The section's size once laid out; before, the count of entries, which
// grows by one exactly when an intern adds a string.
std::uint32_t elf_strtab_size(const elf_string_table *table);
void elf_strtab_layout(elf_string_table *table);
// The byte position of the string of INDEX; consumes one reference.
std::uint32_t elf_strtab_position(elf_string_table *table, std::uint32_t index);
// The laid-out section's final size of bytes, into BYTES.
void elf_strtab_copy_out(const elf_string_table *table, unsigned char *bytes);
// Writes the laid-out section at FILE's position; false on a short write.
bool elf_strtab_write(kaz_file *file, const elf_string_table *table);
