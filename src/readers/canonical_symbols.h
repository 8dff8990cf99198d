// A file's canonical symbol table as the object-file library hands it out,
// read for a symbol reader: the pointer array, released with the table,
// and the error every reader gives when the table cannot be read.
#pragma once

#include <cstdlib>
#include <memory>

struct objfile;
struct kaz_file;
struct kaz_symbol;

struct free_pointer_table {
  void operator()(kaz_symbol **table) const { std::free(table); }
};

using canonical_symbol_table = std::unique_ptr<kaz_symbol *, free_pointer_table>;

// "Can't read symbols from FILE: <the library's error>".
[[noreturn]] void cannot_read_symbols(objfile *file);

// The symbols of FILE's object file through its vector's SPACE and READ
// slots: a table of *COUNT pointers, or null when there are none (space 0).
// An unreadable table is an error.
canonical_symbol_table read_canonical_symbols(objfile *file, long (*space_fn)(kaz_file *),
                                              long (*read_fn)(kaz_file *, kaz_symbol **),
                                              long *count);
