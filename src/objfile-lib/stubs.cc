// The generic operations that fill vector slots: the stubs that cannot be
// templates, the section-contents reader and writer that go straight to the
// file, and the default local-label test.

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"

// Refuses core and format requests by recording an error and returning null, 0 or false. The
// section reader and writer add the section offset to contents_pos, seek there, and succeed only
// if the full count is transferred.
const char *kaz_stub_no_core_command(kaz_file *)
{
  kaz_record_error(kaz_err_bad_operation);
  return nullptr;
}

int kaz_stub_no_core_signal(kaz_file *)
{
  kaz_record_error(kaz_err_bad_operation);
  return 0;
}

bool kaz_stub_no_core_match(kaz_file *, kaz_file *)
{
  kaz_record_error(kaz_err_bad_operation);
  return false;
}

const kaz_target_vector *kaz_stub_not_this_format(kaz_file *)
{
  kaz_record_error(kaz_err_wrong_format);
  return nullptr;
}

// A range ending exactly at stored_size is accepted: with 100 bytes stored, offset 90 and count 10
// pass, while count 11 records an error and reads nothing.
bool kaz_generic_read_contents(kaz_file *file, kaz_section *section, void *buffer,
                               std::size_t offset, std::size_t count)
{
  if (count == 0)
    return true;
  // Compared without forming offset + count, which could wrap.
  if (offset > section->stored_size || count > section->stored_size - offset) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  if (kaz_seek_to(file, section->contents_pos + static_cast<long>(offset), 0) != 0)
    return false;
  return kaz_read_bytes(buffer, count, file) == count;
}

bool kaz_generic_store_contents(kaz_file *file, kaz_section *section, const void *data,
                                std::size_t offset, std::size_t count)
{
  if (count == 0)
    return true;
  if (kaz_seek_to(file, section->contents_pos + static_cast<long>(offset), 0) != 0)
    return false;
  return kaz_write_bytes(data, count, file) == count;
}

bool kaz_generic_get_section_contents_in_window(kaz_file *, kaz_section *, kaz_window *,
                                                std::size_t, std::size_t)
{
  // No return value follows, so control must not come back from this call.
  kaz_internal_abort("libkaz", __LINE__, "kaz_generic_get_section_contents_in_window");
}

bool kaz_generic_local_label_test(kaz_file *file, const char *name)
{
  // A vector that prefixes symbols with '_' treats "L12" as local; with another prefix character
  // ".L12" is local. An empty name matches neither.
  char prefix = file->file_vector->symbol_prefix_char == '_' ? 'L' : '.';
  return name != nullptr && name[0] == prefix;
}
