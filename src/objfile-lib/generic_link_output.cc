// The generic linker's output symbol table, in two halves: each input's
// symbols take the state their link entries ended in and those the strip
// and discard modes keep are appended; then every global not written yet
// is appended from the table.  A symbol's state comes from its entry
// through set_symbol_from_hash.

#include "objfile-lib/generic_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

#include <cstring>

namespace {

// Builds the array of symbols that the output file will carry. Each input is walked first: a
// global-like symbol is matched to its link entry, replaced by the entry's chosen symbol where
// there is one, and given the entry's final state. The strip, discard and section tests then
// decide whether it is appended. The table traversal afterwards appends the globals left over, and
// the written flag on each entry tells it what the first half has already done. Both halves append
// through generic_append_output_symbol, which also grows the array.
constexpr const char unit[] = "linker";

bool is_common(const kaz_section *section)
{
  return section != nullptr && (section->section_flags & SECTION_IS_COMMON) != 0;
}

bool kept_by_strip(const kaz_link_context *context, const char *name)
{
  // Without a keep table strip_some keeps nothing. The remaining modes keep every name here;
  // output_now judges debugging symbols separately.
  if (context->strip_mode == strip_all)
    return false;
  return context->strip_mode != strip_some
         || (context->keep_table != nullptr
             && kaz_hash_lookup(context->keep_table, name, false, false) != nullptr);
}

// The entry a global-like input symbol stands for, or null.
generic_link_entry *entry_of(kaz_file *input, kaz_link_context *context, kaz_symbol *symbol)
{
  // The add step stored this pointer as a kaz_link_entry, so the cast needs the link part to be at
  // the start of generic_link_entry.
  if (symbol->symbol_user_data != nullptr)
    return static_cast<generic_link_entry *>(symbol->symbol_user_data);
  if ((symbol->symbol_flags & SYM_CONSTRUCTOR) != 0)
    return nullptr;
  // Only undefined references take the wrapped lookup; other symbols are looked up directly in the
  // table.
  kaz_link_entry *entry =
      symbol->symbol_section == &kaz_und_section
          ? kaz_link_lookup_wrapped(input, context, symbol->symbol_name, false, false, true)
          : kaz_link_lookup(context->link_table, symbol->symbol_name, false, false, true);
  return reinterpret_cast<generic_link_entry *>(entry);
}

void take_definition(kaz_symbol *symbol, const kaz_link_entry *entry, std::uint32_t flag)
{
  symbol->symbol_flags |= flag;
  symbol->symbol_flags &= ~static_cast<std::uint32_t>(SYM_CONSTRUCTOR);
  symbol->symbol_value = entry->u.def.def_value;
  symbol->symbol_section = entry->u.def.def_section;
}

// An input symbol takes the state its entry ended in.
void take_entry_state(kaz_symbol *symbol, const kaz_link_entry *entry)
{
  constexpr const char name[] = "_kaz_generic_link_output_symbols";
  switch (entry->link_kind) {
  case link_undefined:
    break;
  case link_undefined_weak:
    symbol->symbol_flags |= SYM_WEAK;
    break;
  case link_defined:
    take_definition(symbol, entry, SYM_GLOBAL);
    break;
  case link_defined_weak:
    take_definition(symbol, entry, SYM_WEAK);
    break;
  case link_indirect: {
    const kaz_link_entry *target = entry->u.indirect.link_target;
    // An alias of a definition takes the target's section and value. For other targets the call
    // repeats with the target, so a chain of aliases is followed on.
    if (target->link_kind == link_defined || target->link_kind == link_defined_weak)
      take_definition(symbol, target, SYM_GLOBAL);
    else
      take_entry_state(symbol, target);
    break;
  }
  case link_common:
    symbol->symbol_value = entry->u.common.common_size;
    symbol->symbol_flags |= SYM_GLOBAL;
    // A symbol already in a common section keeps that section, which need not be kaz_com_section.
    // An undefined reference to a 16-byte common gets the value 16 and moves to kaz_com_section.
    if (!is_common(symbol->symbol_section)) {
      if (symbol->symbol_section != &kaz_und_section)
        kaz_report_assertion(unit, __LINE__);
      symbol->symbol_section = &kaz_com_section;
    }
    break;
  default:
    kaz_internal_abort(unit, __LINE__, name);
  }
}

// Whether the symbol of INPUT goes into the output now.
bool output_now(kaz_file *input, const kaz_link_context *context,
                const kaz_symbol *symbol)
{
  std::uint32_t flags = symbol->symbol_flags;
  const kaz_section *section = symbol->symbol_section;
  if (!kept_by_strip(context, symbol->symbol_name))
    return false;
  // Globals normally wait for the table traversal. One goes out here only if it carries
  // SYM_OUTPUT_NOW and belongs to this input, since the chosen symbol may come from another file.
  if ((flags & (SYM_GLOBAL | SYM_WEAK)) != 0)
    return symbol->symbol_owner == input && (flags & SYM_OUTPUT_NOW) != 0;
  if (section == &kaz_ind_section)
    return false;
  if ((flags & SYM_DEBUG) != 0)
    return context->strip_mode == strip_none;
  if (section == &kaz_und_section || is_common(section))
    return false;
  if ((flags & SYM_WARNING) != 0)
    return false;
  if ((flags & SYM_CONSTRUCTOR) != 0 && (flags & SYM_LOCAL) == 0)
    return true;
  // Locals, and symbols of no class at all (ELF bindings beyond local,
  // global and weak), by the discard mode.
  switch (context->discard_mode) {
  case discard_none:
    return true;
  case discard_local_labels:
    return !kaz_symbol_is_local_label(input, symbol);
  case discard_sec_merge:
    // Only a local label in a mergeable section of a final link is dropped; a relocatable link
    // keeps it.
    return (context->link_flags & kaz_link_flags::relocatable_output) != 0
           || (section->section_flags & SECTION_MERGEABLE) == 0
           || !kaz_symbol_is_local_label(input, symbol);
  default:
    return false;
  }
}

bool marked_or_contentless(const kaz_section *section)
{
  // A section with contents but no mark has no link order in the output, so its symbols would name
  // data that is not there. The marks must therefore be set before this runs.
  return (section->section_flags & SECTION_HAS_CONTENTS) == 0
         || (section->section_state_bits & SECTION_STATE_LINKER_MARK) != 0;
}

} // namespace

bool generic_append_output_symbol(kaz_file *output, std::size_t *allocated, kaz_symbol *symbol)
{
  // The null terminator needs a slot too: with 124 symbols in 124 slots, appending it moves the
  // array to 248. The copy is skipped the first time, when there is no old array.
  if (output->symbol_count >= *allocated) {
    // The array lives in the output's pool, so it goes with the file; the
    // smaller arrays left behind take no more room than the last one.
    std::size_t grown = *allocated == 0 ? 124 : *allocated * 2;
    auto **array =
        static_cast<kaz_symbol **>(kaz_pool_alloc(output, grown * sizeof(kaz_symbol *)));
    if (array == nullptr)
      return false;
    if (output->symbol_count != 0)
      std::memcpy(array, output->output_symbols, output->symbol_count * sizeof(kaz_symbol *));
    output->output_symbols = array;
    *allocated = grown;
  }
  output->output_symbols[output->symbol_count] = symbol;
  if (symbol != nullptr)
    output->symbol_count++;
  return true;
}

bool _kaz_generic_link_output_symbols(kaz_file *output, kaz_file *input,
                                      kaz_link_context *context, std::size_t *allocated)
{
  if (!generic_load_input_symbols(input))
    return false;
  if (context->object_symbols_section != nullptr) {
    for (kaz_section *section = input->section_list; section != nullptr;
         section = section->next_section) {
      if (section->output_section_of != context->object_symbols_section)
        continue;
      kaz_symbol *file_symbol = input->file_vector->new_symbol(input);
      if (file_symbol == nullptr)
        return false;
      file_symbol->symbol_name = input->file_name;
      file_symbol->symbol_value = 0;
      file_symbol->symbol_flags = SYM_LOCAL | SYM_FILE;
      file_symbol->symbol_section = section;
      if (!generic_append_output_symbol(output, allocated, file_symbol))
        return false;
      // One file-name symbol per input is enough, placed in the first section that maps there.
      break;
    }
  }

  kaz_link_hash_table *table = context->link_table;
  for (unsigned i = 0; i < input->symbol_count; i++) {
    kaz_symbol *symbol = input->output_symbols[i];
    generic_link_entry *entry = nullptr;
    if (generic_symbol_is_global(symbol)) {
      entry = entry_of(input, context, symbol);
      if (entry != nullptr) {
        // The add step records chosen symbols only for inputs whose vector created the table, so
        // the field is read only for those.
        if (table->creator_vector == input->file_vector && entry->canonical_symbol != nullptr) {
          // The entry's chosen symbol stands in for this one from here on.
          input->output_symbols[i] = entry->canonical_symbol;
          symbol = entry->canonical_symbol;
        }
        // The state must be taken before output_now, which judges by the updated flags and
        // section.
        take_entry_state(symbol, &entry->link);
      }
    }
    if (!output_now(input, context, symbol))
      continue;
    if (!marked_or_contentless(symbol->symbol_section))
      continue;
    if (!generic_append_output_symbol(output, allocated, symbol))
      return false;
    if (entry != nullptr)
      entry->written = true;
  }
  return true;
}

bool _kaz_generic_link_write_global_symbol(kaz_link_entry *link_entry, void *writer_data)
{
  auto *data = static_cast<generic_write_global_data *>(writer_data);
  // A warning entry stands in front of the real one, whose state and written flag are what count.
  if (link_entry->link_kind == link_warning)
    link_entry = link_entry->u.indirect.link_target;
  auto *entry = reinterpret_cast<generic_link_entry *>(link_entry);
  if (entry->written)
    return true;
  entry->written = true;
  if (!kept_by_strip(data->context, entry->link.root.name))
    return true;
  kaz_symbol *symbol = entry->canonical_symbol;
  // No input symbol stands for this entry, so one is made in the output. It uses the entry's own
  // name string rather than a copy.
  if (symbol == nullptr) {
    symbol = data->output->file_vector->new_symbol(data->output);
    if (symbol == nullptr) {
      // Stopping here would leave the remaining globals out of a link that
      // then reports success.
      data->failed = true;
      return false;
    }
    symbol->symbol_name = entry->link.root.name;
    symbol->symbol_flags = 0;
  }
  set_symbol_from_hash(symbol, &entry->link);
  // set_symbol_from_hash does not set SYM_GLOBAL, so it is added here; a weak definition ends up
  // with both SYM_WEAK and SYM_GLOBAL.
  symbol->symbol_flags |= SYM_GLOBAL;
  if (!generic_append_output_symbol(data->output, data->allocated, symbol)) {
    data->failed = true;
    kaz_record_error(kaz_err_no_memory);
    return false;
  }
  return true;
}

void set_symbol_from_hash(kaz_symbol *symbol, kaz_link_entry *entry)
{
  switch (entry->link_kind) {
  case link_new:
    // A null section marks a symbol that has no place yet. As its entry is still new, it becomes a
    // set element at absolute address 0.
    if (symbol->symbol_section == nullptr) {
      symbol->symbol_flags |= SYM_CONSTRUCTOR;
      symbol->symbol_section = &kaz_abs_section;
      symbol->symbol_value = 0;
    } else if ((symbol->symbol_flags & SYM_CONSTRUCTOR) == 0) {
      kaz_report_assertion(unit, __LINE__);
    }
    break;
  case link_undefined:
    symbol->symbol_section = &kaz_und_section;
    symbol->symbol_value = 0;
    break;
  case link_undefined_weak:
    symbol->symbol_section = &kaz_und_section;
    symbol->symbol_value = 0;
    symbol->symbol_flags |= SYM_WEAK;
    break;
  case link_defined:
    symbol->symbol_section = entry->u.def.def_section;
    symbol->symbol_value = entry->u.def.def_value;
    break;
  case link_defined_weak:
    symbol->symbol_section = entry->u.def.def_section;
    symbol->symbol_value = entry->u.def.def_value;
    symbol->symbol_flags |= SYM_WEAK;
    break;
  case link_common:
    symbol->symbol_value = entry->u.common.common_size;
    if (symbol->symbol_section == nullptr) {
      symbol->symbol_section = &kaz_com_section;
    } else if (!is_common(symbol->symbol_section)) {
      if (symbol->symbol_section != &kaz_und_section)
        kaz_report_assertion(unit, __LINE__);
      symbol->symbol_section = &kaz_com_section;
    }
    break;
  // SYMBOL keeps its present section and value; the target is not followed here.
  case link_indirect:
  case link_warning:
    break;
  default:
    kaz_internal_abort(unit, __LINE__, "set_symbol_from_hash");
  }
}
