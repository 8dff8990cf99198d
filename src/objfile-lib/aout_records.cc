// Conversions of the a.out exec header and symbol-table entries between
// the file's bytes and the internal records, field by field through the
// vector's header byte-order operations, from the lists of
// aout_record_fields.def.

#include <cstring>

#include "objfile-lib/aout.h"
#include "objfile-lib/record_fields.h"

namespace {

struct field_io {
  const kaz_target_vector *v;
};

using kaz_record_fields::load_word;
using kaz_record_fields::store_word;

#define AOUT_RECORD(name, record, size, fields)           \
  KAZ_RECORD_CONVERSIONS(field_io, name, record, fields) \
  KAZ_RECORD_EXTENTS(name, size, fields)
#include "objfile-lib/aout_record_fields.def"
#undef AOUT_RECORD

static_assert(exec_size == aout_exec_header_bytes);
static_assert(nlist_size == aout_symbol_entry_bytes);

} // namespace

void aout_32_exec_header_in(kaz_file *file, const void *bytes, aout_exec_header *header)
{
  // The fields the file does not have start at zero.
  *header = aout_exec_header{};
  exec_fields_in({file->file_vector}, bytes, header);
}

void aout_32_exec_header_out(kaz_file *file, const aout_exec_header *header, void *bytes)
{
  exec_fields_out({file->file_vector}, header, bytes);
}

void aout_swap_nlist_in(kaz_file *file, const void *bytes, aout_nlist *entry)
{
  nlist_fields_in({file->file_vector}, bytes, entry);
}

void aout_swap_nlist_out(kaz_file *file, const aout_nlist *entry, void *bytes)
{
  nlist_fields_out({file->file_vector}, entry, bytes);
}
