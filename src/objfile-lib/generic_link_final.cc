// The generic final link: the output symbol table is built from every
// input and then the table's globals, a relocatable output gets room for
// its relocations, and each output section's link orders are carried out
// in order.

#include "objfile-lib/generic_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"
#include "support/checked_memory.h"

namespace {

// Carries out a whole link for the generic linker. It marks the input sections that have link
// orders, builds the output symbol array from the inputs and then from the link table, and ends
// the array with a null. For relocatable output it then counts the relocations and allocates an
// array for each section that has some. Last it runs the link orders, which rely on the finished
// symbols. The steps must keep this order, and the first one that fails ends the link.
constexpr const char unit[] = "linker";

void mark_linked_input_sections(kaz_file *output)
{
  for (kaz_section *section = output->section_list; section != nullptr;
       section = section->next_section)
    for (kaz_link_order *order = section->first_link_order; order != nullptr; order = order->next)
      if (order->order_kind == order_input_section)
        order->u.input_section->section_state_bits |= SECTION_STATE_LINKER_MARK;
}

// The number of relocations an input section brings, read as the link will
// read them.
bool count_input_relocs(kaz_section *input_section, unsigned *count)
{
  kaz_file *input = input_section->owner_file;
  long space = kaz_reloc_space_needed(input, input_section);
  if (space < 0)
    return false;
  unique_malloc_ptr<kaz_reloc *> relocs(
      static_cast<kaz_reloc **>(kaz_alloc(static_cast<std::size_t>(space))));
  // A size of zero may give a null buffer without that being a failure.
  if (relocs == nullptr && space != 0)
    return false;
  if (!generic_load_input_symbols(input))
    return false;
  long read = kaz_read_relocs(input, input_section, relocs.get(), input->output_symbols);
  if (read < 0)
    return false;
  // The count read back is what gets returned, even when it differs from the section's own total.
  if (static_cast<unsigned long>(read) != input_section->reloc_total)
    kaz_report_assertion(unit, __LINE__);
  *count = static_cast<unsigned>(read);
  return true;
}

// Each output section gets an array for the relocations its link orders
// will bring, filled as they are carried out.
bool size_output_relocs(kaz_file *output)
{
  for (kaz_section *section = output->section_list; section != nullptr;
       section = section->next_section) {
    // The room needed is counted in TOTAL; reloc_total stays at zero because the new array starts
    // out empty.
    section->reloc_total = 0;
    unsigned total = 0;
    for (kaz_link_order *order = section->first_link_order; order != nullptr;
         order = order->next) {
      if (order->order_kind == order_section_reloc || order->order_kind == order_symbol_reloc) {
        total++;
      } else if (order->order_kind == order_input_section) {
        unsigned count = 0;
        if (!count_input_relocs(order->u.input_section, &count))
          return false;
        total += count;
      }
    }
    if (total == 0)
      continue;
    // Two input sections with 3 and 5 relocations and one symbol reloc order make a total of 9, so
    // 10 zeroed pointers are allocated and the last is left as a null end.
    auto **relocs = static_cast<kaz_reloc **>(
        kaz_pool_zalloc(output, (std::size_t{total} + 1) * sizeof(kaz_reloc *)));
    if (relocs == nullptr)
      return false;
    section->output_relocs = relocs;
    section->section_flags |= SECTION_RELOC;
  }
  return true;
}

bool run_link_orders(kaz_file *output, kaz_link_context *context)
{
  for (kaz_section *section = output->section_list; section != nullptr;
       section = section->next_section) {
    for (kaz_link_order *order = section->first_link_order; order != nullptr;
         order = order->next) {
      bool done;
      switch (order->order_kind) {
      case order_input_section:
        // The final true says that the input's symbols have been through the generic output pass,
        // which generic_link_final has finished by now.
        done = default_indirect_link_order(output, context, section, order, true);
        break;
      case order_section_reloc:
      case order_symbol_reloc:
        done = _kaz_generic_reloc_link_order(output, context, section, order);
        break;
      default:
        done = _kaz_default_link_order(output, context, section, order);
        break;
      }
      if (!done)
        return false;
    }
  }
  return true;
}

} // namespace

bool generic_link_final(kaz_file *output, kaz_link_context *context)
{
  // The count, the array and the capacity start out empty together, because the append decides
  // when to grow by comparing the count with ALLOCATED.
  output->symbol_count = 0;
  output->output_symbols = nullptr;
  std::size_t allocated = 0;
  mark_linked_input_sections(output);
  for (kaz_file *input = context->input_files; input != nullptr; input = input->link_next)
    if (!_kaz_generic_link_output_symbols(output, input, context, &allocated))
      return false;
  generic_write_global_data writer{context, output, &allocated, false};
  kaz_link_traverse(context->link_table, _kaz_generic_link_write_global_symbol, &writer);
  // A callback that returns false only stops the traversal, so the failure is passed on through
  // this flag.
  if (writer.failed) {
    kaz_record_error(kaz_err_no_memory);
    return false;
  }
  if (!generic_append_output_symbol(output, &allocated, nullptr))
    return false;
  if ((context->link_flags & kaz_link_flags::relocatable_output) != 0
      && !size_output_relocs(output))
    return false;
  return run_link_orders(output, context);
}
