// Reading a file's canonical symbol table for the symbol readers.

#include "readers/canonical_symbols.h"

#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"

#include <algorithm>

void cannot_read_symbols(objfile *file)
{
  report_error("Can't read symbols from %s: %s", file->name, kaz_error_text(kaz_last_error()));
}

canonical_symbol_table read_canonical_symbols(objfile *file, long (*space_fn)(kaz_file *),
                                              long (*read_fn)(kaz_file *, kaz_symbol **),
                                              long *count)
{
  *count = 0;
  kaz_file *kfile = file->obkaz;
  long space = space_fn(kfile);
  if (space < 0)
    cannot_read_symbols(file);
  if (space == 0)
    return nullptr;
  canonical_symbol_table table(
      static_cast<kaz_symbol **>(std::malloc(static_cast<std::size_t>(space))));
  if (table == nullptr)
    report_error("virtual memory exhausted.");
  long read = read_fn(kfile, table.get());
  if (read < 0)
    cannot_read_symbols(file);
  // A vector that reports more symbols than it made room for is held to
  // the room.
  *count = std::min(read, space / static_cast<long>(sizeof(kaz_symbol *)));
  return table;
}
