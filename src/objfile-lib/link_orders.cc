// The default handling of link orders, which every final link uses for the
// pieces it has nothing special for: an input section is copied into its
// output section with its relocations applied, a data order writes its
// fill pattern, and in a relocatable link a reloc order becomes one output
// relocation.

#include "objfile-lib/generic_link.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"
#include "support/checked_memory.h"

#include <cstring>

namespace {

// Turns one link order at a time into bytes or a relocation in the output file.
// _kaz_default_link_order sends input sections to default_indirect_link_order and data orders to
// write_data_link_order, and both end in kaz_write_section_contents at the position
// output_position works out. _kaz_generic_reloc_link_order is a separate entry point for reloc
// orders and appends to the section's output_relocs array. Relocating an input section relies on
// its canonical symbols, which update_input_symbols loads and brings into line with the link table
// first unless the caller is the generic linker.
constexpr const char unit[] = "linker";

bool relocatable(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::relocatable_output) != 0;
}

// The order's offset is counted in the output's address units, so it is scaled to octets for
// writing: offset 0x10 with 2 octets per unit gives 0x20. The product is computed in std::size_t.
std::size_t output_position(kaz_file *output, const kaz_link_order *order)
{
  return std::size_t{order->output_offset} * kaz_file_octets(output);
}

bool write_data_link_order(kaz_file *output, kaz_section *output_section,
                           kaz_link_order *order)
{
  if ((output_section->section_flags & SECTION_HAS_CONTENTS) == 0)
    kaz_report_assertion(unit, __LINE__);
  std::size_t size = order->size;
  if (size == 0)
    return true;
  const unsigned char *fill = order->u.data.fill;
  std::size_t fill_size = order->u.data.fill_size;
  unique_malloc_ptr<unsigned char> filled;
  const unsigned char *bytes = fill;
  // A pattern at least as long as the order is written straight from the order's own data, of
  // which the first size bytes are used. A shorter one needs a buffer built here.
  if (fill_size == 0 || fill_size < size) {
    filled.reset(static_cast<unsigned char *>(kaz_alloc(size)));
    if (filled == nullptr)
      return false;
    unsigned char *buffer = filled.get();
    if (fill_size == 0) {
      // No pattern at all fills with zeros rather than reading past one.
      std::memset(buffer, 0, size);
    } else if (fill_size == 1) {
      std::memset(buffer, fill[0], size);
    } else {
      std::size_t at = 0;
      // Whole copies go in while a full pattern still fits, then the tail takes the front of one
      // more. For size 10 and a 4-byte pattern, copies land at 0 and 4, the loop stops at 8, and 2
      // bytes finish the buffer.
      for (; size - at >= fill_size; at += fill_size)
        std::memcpy(buffer + at, fill, fill_size);
      std::memcpy(buffer + at, fill, size - at);
    }
    bytes = buffer;
  }
  return kaz_write_section_contents(output, output_section, bytes, output_position(output, order),
                                    size);
}

// The input's symbols take the table's final state: a link that did not go
// through the generic output pass still relocates against what the table
// decided.
bool update_input_symbols(kaz_file *input, kaz_link_context *context)
{
  if (!generic_load_input_symbols(input))
    return false;
  for (unsigned i = 0; i < input->symbol_count; i++) {
    kaz_symbol *symbol = input->output_symbols[i];
    if (!generic_symbol_is_global(symbol))
      continue;
    // An entry already attached to the symbol is used as it is; the table is searched by name when
    // there is none.
    auto *entry = static_cast<kaz_link_entry *>(symbol->symbol_user_data);
    if (entry == nullptr) {
      // References go through the wrapped lookup, so an undefined symbol whose name is being
      // wrapped gets the replacement's state. A definition keeps its own name. Neither lookup
      // creates entries, and a name the table lacks leaves the symbol unchanged.
      if (symbol->symbol_section == &kaz_und_section)
        entry = kaz_link_lookup_wrapped(input, context, symbol->symbol_name, false, false, true);
      else
        entry = kaz_link_lookup(context->link_table, symbol->symbol_name, false, false, true);
    }
    if (entry != nullptr)
      set_symbol_from_hash(symbol, entry);
  }
  return true;
}

} // namespace

// Returns true without writing for an empty order or an output section without contents. Otherwise
// the section's placement must already be settled: its output section, offset and final size are
// checked against the order before the contents are relocated and written.
bool default_indirect_link_order(kaz_file *output, kaz_link_context *context,
                                 kaz_section *output_section, kaz_link_order *order,
                                 bool generic_linker)
{
  // Nothing can be written to an output section without contents: the
  // input takes its room there and no more (its size may be anything).
  if ((output_section->section_flags & SECTION_HAS_CONTENTS) == 0) {
    kaz_report_assertion(unit, __LINE__);
    return true;
  }
  if (order->size == 0)
    return true;
  kaz_section *input_section = order->u.input_section;
  kaz_file *input = input_section->owner_file;
  if (input_section->output_section_of != output_section)
    kaz_report_assertion(unit, __LINE__);
  if (input_section->offset_in_output != order->output_offset)
    kaz_report_assertion(unit, __LINE__);
  if (input_section->final_size != order->size)
    kaz_report_assertion(unit, __LINE__);

  bool has_relocs =
      (input_section->section_flags & SECTION_RELOC) != 0 && input_section->reloc_total != 0;
  // In a relocatable link the input's relocations have to be carried to the output, which needs
  // the output_relocs array in place beforehand. Without it the link fails with a wrong-format
  // error that names both file formats.
  if (relocatable(context) && has_relocs && output_section->output_relocs == nullptr) {
    kaz_error_hook(kaz_translate("Attempt to do relocateable link with %s input and %s output"),
                   input->file_vector->vector_name, output->file_vector->vector_name);
    kaz_record_error(kaz_err_wrong_format);
    return false;
  }
  // This must come before kaz_relocated_contents, which is handed input->output_symbols. A caller
  // passing generic_linker as true skips it, so the symbols must already be loaded and up to date.
  if (!generic_linker && !update_input_symbols(input, context))
    return false;
  if ((input_section->section_state_bits & SECTION_STATE_RELOC_DONE) != 0)
    kaz_internal_abort(unit, __LINE__, "default_indirect_link_order");

  std::size_t stored = input_section->stored_size;
  unique_malloc_ptr<unsigned char> buffer(static_cast<unsigned char *>(kaz_alloc(stored)));
  // A null buffer counts as a failure when there were bytes to hold; for a stored size of zero it
  // is accepted.
  if (buffer == nullptr && stored != 0)
    return false;
  // The returned pointer, not the buffer passed in, is what gets written, and null means failure.
  // The buffer stays owned by the guard and lives until the write is over.
  unsigned char *contents = kaz_relocated_contents(output, context, order, buffer.get(),
                                                   relocatable(context), input->output_symbols);
  if (contents == nullptr)
    return false;
  return kaz_write_section_contents(output, output_section, contents,
                                    output_position(output, order), order->size);
}

bool _kaz_default_link_order(kaz_file *output, kaz_link_context *context,
                             kaz_section *output_section, kaz_link_order *order)
{
  switch (order->order_kind) {
  case order_input_section:
    return default_indirect_link_order(output, context, output_section, order, false);
  case order_data:
    return write_data_link_order(output, output_section, order);
  // Reloc orders and orders still at order_none end here, so callers must send reloc orders to
  // _kaz_generic_reloc_link_order themselves.
  default:
    kaz_internal_abort(unit, __LINE__, "_kaz_default_link_order");
  }
}

// Builds one relocation in the output's pool, against a section's symbol or a named symbol, and
// appends it to the section. The link must be relocatable and output_relocs already allocated, or
// the call aborts.
bool _kaz_generic_reloc_link_order(kaz_file *output, kaz_link_context *context,
                                   kaz_section *output_section, kaz_link_order *order)
{
  constexpr const char name[] = "_kaz_generic_reloc_link_order";
  if (!relocatable(context) || output_section->output_relocs == nullptr)
    kaz_internal_abort(unit, __LINE__, name);
  kaz_link_reloc_request *request = order->u.reloc;
  auto *relocation = static_cast<kaz_reloc *>(kaz_pool_zalloc(output, sizeof(kaz_reloc)));
  if (relocation == nullptr)
    return false;
  relocation->reloc_offset = order->output_offset;
  relocation->reloc_howto = kaz_howto_lookup(output, request->reloc_code);
  if (relocation->reloc_howto == nullptr) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }

  const char *target_name;
  if (order->order_kind == order_section_reloc) {
    kaz_section *target = request->target.section;
    target_name = target->section_name;
    // The relocation keeps the address of a symbol pointer, not the symbol itself, so both
    // branches supply a slot that must outlive this call.
    relocation->reloc_symbol_slot = target->section_symbol_slot;
  } else {
    target_name = request->target.symbol_name;
    // The cast needs a table whose entries were made by generic_link_new_entry. The symbol must
    // also have been written to the output already, since the relocation will point at its
    // canonical symbol.
    auto *entry = reinterpret_cast<generic_link_entry *>(
        kaz_link_lookup_wrapped(output, context, target_name, false, false, true));
    if (entry == nullptr || !entry->written) {
      // The order fails whatever the hook answers; its result just decides whether a bad-value
      // error is recorded as well.
      if (context->hooks->report_unattached_reloc(context, target_name, nullptr, nullptr, 0))
        kaz_record_error(kaz_err_bad_value);
      return false;
    }
    relocation->reloc_symbol_slot = &entry->canonical_symbol;
  }

  const kaz_howto *howto = relocation->reloc_howto;
  // Formats that keep the addend in the section get it encoded into a zeroed field of the
  // relocation's size and written at the order's offset. The relocation's own addend is then zero,
  // so that it is not counted twice.
  if (howto->addend_in_place) {
    unsigned size = kaz_get_reloc_size(howto);
    unique_malloc_ptr<unsigned char> field(static_cast<unsigned char *>(kaz_zalloc(size)));
    if (field == nullptr && size != 0)
      return false;
    kaz_reloc_status status = _kaz_relocate_contents(
        howto, output, static_cast<kaz_vma>(request->addend), field.get());
    if (status == kaz_reloc_overflow) {
      // An overflow is left to the hook: if it returns true, the field is still written and the
      // relocation added. Any other bad status aborts.
      if (!context->hooks->report_reloc_overflow(context, target_name, howto->howto_name,
                                                 request->addend, nullptr, nullptr, 0))
        return false;
    } else if (status != kaz_reloc_ok) {
      kaz_internal_abort(unit, __LINE__, name);
    }
    if (!kaz_write_section_contents(output, output_section, field.get(),
                                    output_position(output, order), size))
      return false;
    relocation->reloc_addend = 0;
  } else {
    // The low 32 bits are taken as a signed number, so 0xfffffffc becomes -4.
    relocation->reloc_addend = static_cast<std::int32_t>(request->addend);
  }
  // reloc_total doubles as the next free index, so the array needs room for this entry beforehand.
  // The count goes up after all the failing steps, and a failed order leaves no relocation behind.
  output_section->output_relocs[output_section->reloc_total++] = relocation;
  return true;
}
