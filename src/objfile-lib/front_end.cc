// Small questions and settings the debugger puts to a whole file:
// relocations, file flags, entry address, address size and signedness, the
// global pointer and small-data limit, segments, address printing, machine
// alternatives, saving and restoring a file's state, and core-file queries.
// The ELF-only answers read the ELF back end and the file's ELF record.

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_tables.h"
#include "objfile-lib/kaz_target.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Answers single questions about an open file and applies single settings to it, from the file's
// own fields, through its target vector or from its ELF record. Calls that need a certain file
// format check it first and report a mismatch through kaz_record_error and a failure value.
// Saving, restoring and dropping a state work as a set: a save hands the file's section index to
// the saved record and gives the file an empty one, and a restore or drop then frees whichever
// index is no longer wanted.
long kaz_reloc_space_needed(kaz_file *file, kaz_section *section)
{
  if (file->file_format != kaz_format_object) {
    kaz_record_error(kaz_err_bad_operation);
    return -1;
  }
  return file->file_vector->reloc_space(file, section);
}

// ARRAY must have the room kaz_reloc_space_needed reported for the same section. The result is the
// number of relocations read, or negative on failure, so zero is a valid answer.
long kaz_read_relocs(kaz_file *file, kaz_section *section, kaz_reloc **array, kaz_symbol **symbols)
{
  if (file->file_format != kaz_format_object) {
    kaz_record_error(kaz_err_bad_operation);
    return -1;
  }
  return file->file_vector->read_reloc_table(file, section, array, symbols);
}

void kaz_set_output_relocs(kaz_file *, kaz_section *section, kaz_reloc **array, unsigned count)
{
  section->output_relocs = array;
  section->reloc_total = count;
}

bool kaz_store_file_flags(kaz_file *file, std::uint32_t flags)
{
  if (file->file_format != kaz_format_object) {
    kaz_record_error(kaz_err_wrong_format);
    return false;
  }
  if (file->open_direction == kaz_direction_read
      || file->open_direction == kaz_direction_read_write) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  file->file_flags = flags;
  if ((flags & ~file->file_vector->object_flags_mask) != 0) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  return true;
}

int kaz_address_size(kaz_file *file)
{
  if (elf_is_elf_file(file))
    return elf_backend(file)->size_record->address_bits;
  return -1;
}

int kaz_vma_is_signed(kaz_file *file)
{
  if (elf_is_elf_file(file))
    return (elf_backend(file)->backend_flags & ELF_BACKEND_SIGN_EXTEND_VMA) != 0 ? 1 : 0;
  // Only the first nine characters are compared, the full length of coff-go32, so a longer name
  // such as coff-go32-exe matches too.
  if (std::strncmp(file->file_vector->vector_name, "coff-go32", 9) == 0)
    return 1;
  kaz_record_error(kaz_err_wrong_format);
  return -1;
}

bool kaz_set_entry_address(kaz_file *file, kaz_vma address)
{
  file->entry_address = address;
  return true;
}

namespace {

// The ELF record of an object file of an ELF vector, else null.
elf_file_data *elf_object_data(kaz_file *file)
{
  // An ELF core file also gives null here, so the getters below answer 0 for it and the setters do
  // nothing.
  if (file->file_format != kaz_format_object || !elf_is_elf_file(file))
    return nullptr;
  return elf_data(file);
}

} // namespace

kaz_vma kaz_global_pointer(kaz_file *file)
{
  elf_file_data *data = elf_object_data(file);
  return data != nullptr ? data->global_pointer_value : 0;
}

void kaz_store_global_pointer(kaz_file *file, kaz_vma value)
{
  if (elf_file_data *data = elf_object_data(file))
    data->global_pointer_value = value;
}

kaz_vma kaz_small_data_limit(kaz_file *file)
{
  elf_file_data *data = elf_object_data(file);
  return data != nullptr ? data->small_data_limit : 0;
}

void kaz_store_small_data_limit(kaz_file *file, kaz_vma value)
{
  if (elf_file_data *data = elf_object_data(file))
    data->small_data_limit = value;
}

// The rules of strtoul hold: with no digits the value is 0 and *END is TEXT, and a number too
// large gives ULONG_MAX. For example "1f" in base 16 gives 31, with *END at the terminator. END
// may be null.
kaz_vma kaz_parse_address(const char *text, const char **end, int base)
{
  char *stop = nullptr;
  unsigned long value = std::strtoul(text, &stop, base);
  if (end != nullptr)
    *end = stop;
  return static_cast<kaz_vma>(value);
}

// The input section's own format relocates it, whichever file asks.
unsigned char *kaz_relocated_contents(kaz_file *file, kaz_link_context *context,
                                      kaz_link_order *order, unsigned char *buffer,
                                      bool relocatable, kaz_symbol **symbols)
{
  const kaz_target_vector *vector = file->file_vector;
  if (order->order_kind == order_input_section && order->u.input_section != nullptr
      && order->u.input_section->owner_file != nullptr)
    vector = order->u.input_section->owner_file->file_vector;
  return vector->apply_relocs_to_contents(file, context, order, buffer, relocatable, symbols);
}

bool kaz_record_segment(kaz_file *file, unsigned type, bool flags_valid, unsigned flags,
                        bool address_valid, kaz_vma address, bool includes_file_header,
                        bool includes_program_headers, unsigned count, kaz_section **sections)
{
  if (!elf_is_elf_file(file))
    return true;
  if (file->format_data == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  // The entry type already holds one section pointer, so a COUNT of 3 adds room for two more. The
  // test for zero keeps count - 1 from wrapping round to a huge unsigned number.
  std::size_t size = sizeof(elf_segment_entry) + sizeof(kaz_section *) * (count > 0 ? count - 1 : 0);
  auto *entry = static_cast<elf_segment_entry *>(kaz_pool_zalloc(file, size));
  if (entry == nullptr)
    return false;
  entry->p_type = type;
  entry->p_flags = flags;
  entry->p_paddr = address;
  // Each bit says that a value was given or a header is included: valid flags plus the file header
  // give 1 | 4 = 5.
  entry->bits = (flags_valid ? 1u : 0u) | (address_valid ? 2u : 0u)
                | (includes_file_header ? 4u : 0u) | (includes_program_headers ? 8u : 0u);
  entry->count = count;
  for (unsigned i = 0; i < count; i++)
    entry->sections[i] = sections[i];
  // Appending at the end keeps the segments in the order they were recorded. Walking by the
  // address of each link means an empty map needs no special case.
  elf_segment_entry **tail = &elf_data(file)->segment_map;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = entry;
  return true;
}

void kaz_print_address(kaz_file *file, std::FILE *stream, kaz_vma value)
{
  if (elf_is_elf_file(file)) {
    elf_backend(file)->print_vma(file, stream, value);
    return;
  }
  std::fprintf(stream, "%08lx", static_cast<unsigned long>(value));
}

bool kaz_select_alt_machine(kaz_file *file, int alternative)
{
  if (!elf_is_elf_file(file) || file->format_data == nullptr)
    return false;
  const elf_backend_record *backend = elf_backend(file);
  std::uint32_t code;
  if (alternative == 0)
    code = backend->elf_machine;
  else if (alternative == 1)
    code = backend->alt_machine_code_1;
  else if (alternative == 2)
    code = backend->alt_machine_code_2;
  else
    return false;
  // A zero alternative code means the back end has none, so it is refused. Alternative 0, the main
  // machine code, is accepted whatever its value.
  if (alternative != 0 && code == 0)
    return false;
  elf_header(file)->e_machine = static_cast<std::uint16_t>(code);
  return true;
}

// The new index is made before anything in FILE changes, so a failed save leaves the file as it
// was. On success the saved record owns the old index. The marker is not set here.
bool kaz_save_state(kaz_file *file, kaz_saved_state *saved)
{
  auto *fresh = new (std::nothrow) kaz_hash_table{};
  if (fresh == nullptr) {
    kaz_record_error(kaz_err_no_memory);
    saved->section_index = nullptr;
    return false;
  }
  if (!kaz_hash_setup(fresh, kaz_section_entry_new)) {
    delete fresh;
    // Nothing was taken from the file: a later restore or drop leaves its
    // live index alone.
    saved->section_index = nullptr;
    return false;
  }
  saved->format_data = file->format_data;
  saved->arch_record = file->arch_record;
  saved->file_flags = file->file_flags;
  saved->section_list = file->section_list;
  saved->section_list_tail = file->section_list_tail;
  saved->section_total = file->section_total;
  saved->section_index = file->section_index;

  file->section_index = fresh;
  file->format_data = nullptr;
  file->arch_record = &kaz_unknown_arch;
  file->file_flags &= FILE_IN_MEMORY;
  file->section_list = nullptr;
  // An empty list's tail is the address of the list head, so the next section appended there
  // becomes the first.
  file->section_list_tail = &file->section_list;
  file->section_total = 0;
  return true;
}

void kaz_restore_state(kaz_file *file, kaz_saved_state *saved)
{
  // A null index means the save failed or the state was already restored or dropped, so the file's
  // fields are left alone.
  if (saved->section_index != nullptr) {
    kaz_hash_release(file->section_index);
    delete file->section_index;
    file->section_index = saved->section_index;
    saved->section_index = nullptr;
    file->format_data = saved->format_data;
    file->arch_record = saved->arch_record;
    file->file_flags = saved->file_flags;
    file->section_list = saved->section_list;
    file->section_list_tail = saved->section_list_tail;
    file->section_total = saved->section_total;
  }
  // The pool is released last, once the file's fields no longer point at what was built after the
  // save. The marker is cleared so that a second restore does not release it again.
  if (saved->marker != nullptr) {
    kaz_pool_release(file, saved->marker);
    saved->marker = nullptr;
  }
}

// Keeps the file's present state: only the old section index is freed, and the marker and the pool
// are left as they are. A second call does nothing.
void kaz_drop_saved_state(kaz_file *, kaz_saved_state *saved)
{
  if (saved->section_index == nullptr)
    return;
  kaz_hash_release(saved->section_index);
  delete saved->section_index;
  saved->section_index = nullptr;
}

const char *kaz_core_failing_command(kaz_file *file)
{
  if (file->file_format != kaz_format_core) {
    kaz_record_error(kaz_err_bad_operation);
    return nullptr;
  }
  return file->file_vector->core_command(file);
}

// Zero is also the failure value, so a caller that needs to tell failure apart must look at the
// recorded error.
int kaz_core_failing_signal(kaz_file *file)
{
  if (file->file_format != kaz_format_core) {
    kaz_record_error(kaz_err_bad_operation);
    return 0;
  }
  return file->file_vector->core_signal(file);
}

bool kaz_core_matches_executable(kaz_file *core_file, kaz_file *executable)
{
  if (core_file->file_format != kaz_format_core || executable->file_format != kaz_format_object) {
    kaz_record_error(kaz_err_wrong_format);
    return false;
  }
  return core_file->file_vector->core_fits_executable(core_file, executable);
}
