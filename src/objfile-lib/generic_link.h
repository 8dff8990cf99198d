// The generic linker, which links files of any format through their
// canonical symbols and relocations alone, and the pieces of it that the
// format-specific linkers share: the archive search by map, the default
// handling of link orders and the two halves of the output symbol table.
#pragma once

#include "objfile-lib/kaz_link.h"

// The vector slots.  Adding a file's symbols: an object's canonical symbols
// go into the table, an archive is searched through its map.  The collect
// variant also records global constructor names.
bool generic_add_link_symbols(kaz_file *file, kaz_link_context *context);
bool generic_add_link_symbols_collect(kaz_file *file, kaz_link_context *context);
// FILE is linked for its symbols only: each of its sections maps to the
// absolute section at its own address, so its symbols keep their addresses
// and nothing of it is written.
void generic_link_symbols_only(kaz_file *file, kaz_link_context *context);
bool generic_link_final(kaz_file *output, kaz_link_context *context);

// The check an archive search asks of each candidate member: false on an
// error, *NEEDED set when it linked the member.
using kaz_member_check_fn = bool (*)(kaz_file *member, kaz_link_context *context,
                                     bool *needed);
// Pulls into the link every member of ARCHIVE whose map names a symbol the
// link still wants, again and again while linking one makes others wanted.
bool kaz_link_search_archive(kaz_file *archive, kaz_link_context *context,
                             kaz_member_check_fn member_check);
bool generic_member_check(kaz_file *member, kaz_link_context *context, bool *needed);
bool generic_member_check_collect(kaz_file *member, kaz_link_context *context, bool *needed);

// The default handling of one link order: input sections are copied
// relocated (their symbols updated from the table first), data orders
// written.  Any other kind is a caller's error that ends the program.
bool _kaz_default_link_order(kaz_file *output, kaz_link_context *context,
                             kaz_section *output_section, kaz_link_order *order);
// Copies one input section into OUTPUT_SECTION, relocated.  GENERIC_LINKER
// says the input's symbols have been through the generic output pass.
bool default_indirect_link_order(kaz_file *output, kaz_link_context *context,
                                 kaz_section *output_section, kaz_link_order *order,
                                 bool generic_linker);
// A reloc link order of a relocatable link as one output relocation.
bool _kaz_generic_reloc_link_order(kaz_file *output, kaz_link_context *context,
                                   kaz_section *output_section, kaz_link_order *order);

// The output symbol table: the symbols of one input (*ALLOCATED is the
// room of OUTPUT's array, grown as needed), then every global through a
// traversal of the table with a writer_data.
bool _kaz_generic_link_output_symbols(kaz_file *output, kaz_file *input,
                                      kaz_link_context *context, std::size_t *allocated);
struct generic_write_global_data {
  kaz_link_context *context;
  kaz_file *output;
  std::size_t *allocated;
  // Set when a global could not be made or appended: the link fails.
  bool failed;
};
bool _kaz_generic_link_write_global_symbol(kaz_link_entry *entry, void *writer_data);
// SYMBOL takes the final state of ENTRY.
void set_symbol_from_hash(kaz_symbol *symbol, kaz_link_entry *entry);
// Appends SYMBOL (null terminates the array without counting) to OUTPUT's
// output_symbols, growing it from 124 pointers by doubling.
bool generic_append_output_symbol(kaz_file *output, std::size_t *allocated, kaz_symbol *symbol);

// Within the generic linker.  Enters COUNT canonical symbols of FILE into
// the table: indirect and warning symbols take the symbol after them as
// their target or name.
bool generic_enter_symbols(kaz_file *file, kaz_link_context *context, unsigned count,
                           kaz_symbol **symbols, bool collect);
// Whether SYMBOL takes part in the link table: global-like flags or one of
// the undefined, common and indirect sections.
bool generic_symbol_is_global(const kaz_symbol *symbol);
