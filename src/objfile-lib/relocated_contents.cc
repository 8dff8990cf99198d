// A section's contents with all its relocations applied: the generic
// operation behind every vector's apply_relocs_to_contents, which reads
// the bytes and the relocations and hands each problem to the link's
// hooks, and the simple reader with which the debugger reads a debugging
// section of a relocatable object through a one-file link that reports
// nothing.

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"
#include "support/checked_memory.h"

#include <cstdlib>
#include <memory>

namespace {

// Frees the buffer a reader made itself unless it is handed out.
struct owned_buffer {
  unique_malloc_ptr<unsigned char> made;
  unsigned char *bytes = nullptr;

  // BUFFER when given, else SIZE new bytes; null when allocation fails.
  unsigned char *take(unsigned char *buffer, std::size_t size)
  {
    if (buffer != nullptr)
      return bytes = buffer;
    // One byte at least, so an empty section still gets a buffer.
    made.reset(static_cast<unsigned char *>(kaz_alloc(size == 0 ? 1 : size)));
    return bytes = made.get();
  }
  unsigned char *hand_out()
  {
    made.release();
    return bytes;
  }
};

// Sections whose bytes come from the file must fit in it before a buffer
// of their size is made for them.
bool contents_fit(kaz_file *file, const kaz_section *section)
{
  std::uint32_t flags = section->section_flags;
  if ((flags & SECTION_HAS_CONTENTS) == 0 || (flags & SECTION_CONTENTS_IN_MEMORY) != 0
      || (flags & SECTION_CONSTRUCTOR) != 0)
    return true;
  if (section->contents_pos >= 0
      && kaz_fits_in_file(file, static_cast<std::uint64_t>(section->contents_pos), 1,
                          section->stored_size))
    return true;
  kaz_record_error(kaz_err_truncated);
  return false;
}

// Passes a status other than ok to the link's hooks; false fails the
// section.
bool report_status(kaz_link_context *context, kaz_reloc_status status, kaz_reloc *relocation,
                   kaz_file *input, kaz_section *section, const char *message)
{
  const kaz_link_hooks *hooks = context->hooks;
  const kaz_symbol *symbol = *relocation->reloc_symbol_slot;
  switch (status) {
  case kaz_reloc_ok:
    return true;
  case kaz_reloc_undefined:
    return hooks->report_undefined(context, symbol->symbol_name, input, section,
                                   relocation->reloc_offset, true);
  case kaz_reloc_dangerous:
    if (message == nullptr)
      kaz_report_assertion("reloc", __LINE__);
    return hooks->report_reloc_dangerous(context, message, input, section,
                                         relocation->reloc_offset);
  case kaz_reloc_overflow:
    return hooks->report_reloc_overflow(context, symbol->symbol_name,
                                        relocation->reloc_howto->howto_name,
                                        static_cast<kaz_vma>(relocation->reloc_addend), input,
                                        section, relocation->reloc_offset);
  default:
    return false;
  }
}

template <typename... Args>
bool kaz_simple_hook(kaz_link_context *, Args...)
{
  return true;
}

// The simple link reports nothing: overflows leave their truncated values.
constexpr kaz_link_hooks simple_hooks = {
    kaz_simple_hook, kaz_simple_hook, kaz_simple_hook, kaz_simple_hook,
    kaz_simple_hook, kaz_simple_hook, kaz_simple_hook, kaz_simple_hook,
    kaz_simple_hook, kaz_simple_hook, kaz_simple_hook,
};

} // namespace

unsigned char *kaz_generic_get_relocated_section_contents(kaz_file *output,
                                                          kaz_link_context *context,
                                                          kaz_link_order *order,
                                                          unsigned char *buffer, bool relocatable,
                                                          kaz_symbol **symbols)
{
  kaz_section *section = order->u.input_section;
  kaz_file *input = section->owner_file;
  long space = kaz_reloc_space_needed(input, section);
  if (space < 0)
    return nullptr;
  unique_malloc_ptr<kaz_reloc *> relocs(
      static_cast<kaz_reloc **>(kaz_alloc(static_cast<std::size_t>(space))));
  if (relocs == nullptr && space != 0)
    return nullptr;
  if (!kaz_read_section_contents(input, section, buffer, 0, section->stored_size))
    return nullptr;
  section->final_size = section->stored_size;
  section->section_state_bits |= SECTION_STATE_RELOC_DONE;
  long count = kaz_read_relocs(input, section, relocs.get(), symbols);
  if (count < 0)
    return nullptr;

  for (long i = 0; i < count; i++) {
    kaz_reloc *relocation = relocs.get()[i];
    char *message = nullptr;
    kaz_reloc_status status = kaz_perform_relocation(input, relocation, buffer, section,
                                                     relocatable ? output : nullptr, &message);
    if (relocatable) {
      kaz_section *out = section->output_section_of;
      out->output_relocs[out->reloc_total++] = relocation;
    }
    if (!report_status(context, status, relocation, input, section, message))
      return nullptr;
  }
  return buffer;
}

unsigned char *kaz_simple_get_relocated_section_contents(kaz_file *file, kaz_section *section,
                                                         unsigned char *buffer)
{
  owned_buffer contents;
  if ((section->section_flags & SECTION_RELOC) == 0) {
    if ((section->section_state_bits & SECTION_STATE_RELOC_DONE) != 0)
      kaz_internal_abort("simple", __LINE__, "kaz_simple_get_relocated_section_contents");
    if (!contents_fit(file, section) || contents.take(buffer, section->stored_size) == nullptr)
      return nullptr;
    if (!kaz_read_section_contents(file, section, contents.bytes, 0, section->stored_size))
      return nullptr;
    return contents.hand_out();
  }

  kaz_link_context context{};
  context.input_files = file;
  context.reader_context = true;
  context.hooks = &simple_hooks;
  const kaz_target_vector *vector = file->file_vector;
  struct table_guard {
    const kaz_target_vector *vector;
    kaz_link_hash_table *table;
    ~table_guard()
    {
      if (table != nullptr)
        vector->free_link_table(table);
    }
  } table{vector, vector->new_link_table(file)};
  if (table.table == nullptr)
    return nullptr;
  context.link_table = table.table;

  kaz_link_order order{};
  order.order_kind = order_input_section;
  order.size = section->stored_size;
  order.u.input_section = section;

  if (!contents_fit(file, section) || contents.take(buffer, section->stored_size) == nullptr)
    return nullptr;
  // A file whose symbols the format's link refuses (with its report) is
  // still relocated: relocations resolve through its canonical symbols.
  // Those stay with the file, so relocations read against them remain good
  // for a later read of the same section.
  vector->add_link_symbols(file, &context);
  if (!generic_load_input_symbols(file))
    return nullptr;

  unsigned char *relocated = kaz_relocated_contents(file, &context, &order, contents.bytes, false,
                                                    file->output_symbols);
  if (section->stored_size != section->final_size)
    kaz_report_assertion("simple", __LINE__);
  section->section_state_bits &= ~SECTION_STATE_RELOC_DONE;
  if (relocated == contents.bytes)
    contents.hand_out();
  return relocated;
}
