// The final link of an a.out output: sizes and positions decided from the
// inputs, every a.out input linked whole in link-order order (contents,
// relocations and symbols), other inputs through the default link order,
// the globals no input wrote, the relocations link orders ask for, and the
// header counts and string table at the end.

#include <cstdint>
#include <cstring>

#include "objfile-lib/generic_link.h"
#include "objfile-lib/aout_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "support/catalog.h"

namespace {

// Records the code and returns false, so a caller can report and leave in one return statement.
bool fail(kaz_error_code code)
{
  kaz_record_error(code);
  return false;
}

bool is_aout(const kaz_file *file)
{
  return file->file_vector->format_family == kaz_format_family::aout;
}

// The null check on the format data matters: callers read the section pointers and the header
// through it straight after this test.
bool is_aout_object(const kaz_file *file)
{
  return file->file_format == kaz_format_object && is_aout(file)
         && file->format_data != nullptr;
}

// With strip_some only names found in the keep table survive, and a null keep table strips
// everything. The lookup creates no entry, so asking about a name doesn't add it to the table.
bool strips(const kaz_link_context *context, const char *name)
{
  switch (context->strip_mode) {
  case strip_all:
    return true;
  case strip_some:
    return context->keep_table == nullptr
           || kaz_hash_lookup(context->keep_table, name, false, false) == nullptr;
  default:
    return false;
  }
}

// A short write counts as failure, just like a failed seek. The position is absolute from the
// start of the file.
bool write_at(kaz_file *file, std::uint32_t position, const void *bytes, std::size_t count)
{
  return kaz_seek_to(file, static_cast<long>(position), 0) == 0
         && kaz_write_bytes(bytes, count, file) == count;
}

// The final link ignores what the traversal returns, so a failure is kept in walk_failed, which it
// tests afterwards.
bool walk_write_other(kaz_link_entry *entry, void *data)
{
  auto *state = static_cast<aout_final_link_state *>(data);
  if (!aout_link_write_other_symbol(state, entry)) {
    state->walk_failed = true;
    return false;
  }
  return true;
}

// What the inputs need of the buffers.
struct input_sizes {
  // Each field is a maximum over the inputs, not a sum: the buffers are reused, holding one
  // section or one symbol table at a time.
  std::uint32_t contents = 0;
  std::uint32_t relocs = 0;
  unsigned symbols = 0;
};

void note_max(std::uint32_t *largest, std::uint32_t value)
{
  if (value > *largest)
    *largest = value;
}

// Whether an a.out input holds the contents, relocations and symbols its
// header claims.
bool tables_fit(kaz_file *input)
{
  const aout_file_data *data = aout_data(input);
  const aout_exec_header &h = *data->exec_header;
  for (const kaz_section *section : {data->text_section, data->data_section})
    if (!kaz_section_contents_fit_file(input, section))
      return false;
  const kaz_section *text = data->text_section;
  const kaz_section *data_section = data->data_section;
  // A table of size zero passes without a look at its position. Otherwise relocs_pos is signed and
  // has to be tested before the cast, since -1 would turn into a huge 64-bit offset.
  return (h.text_reloc_size == 0
          || (text->relocs_pos >= 0
              && kaz_fits_in_file(input, static_cast<std::uint64_t>(text->relocs_pos), 1,
                                  h.text_reloc_size)))
         && (h.data_reloc_size == 0
             || (data_section->relocs_pos >= 0
                 && kaz_fits_in_file(input, static_cast<std::uint64_t>(data_section->relocs_pos),
                                     1, h.data_reloc_size)))
         && (h.symbols_size == 0 || kaz_fits_in_file(input, data->symbols_pos, 1, h.symbols_size));
}

// First pass over the inputs, before anything is allocated. It refuses inputs that can't take
// part, collects the buffer maxima, and for relocatable output also sums the relocation bytes. The
// two totals keep the caller's zero in an ordinary link, where no input entries are copied.
bool size_inputs(kaz_file *output, kaz_link_context *context, input_sizes *sizes,
                 std::uint32_t *text_relocs, std::uint32_t *data_relocs)
{
  bool relocatable = (context->link_flags & kaz_link_flags::relocatable_output) != 0;
  for (kaz_file *input = context->input_files; input != nullptr; input = input->link_next) {
    // Relocatable output copies raw a.out relocation entries, so an input of another format ends
    // the link here. In an ordinary link such inputs are passed over and reach the output through
    // the default link order.
    if (relocatable && !is_aout(input)) {
      kaz_error_hook(catalog_translate_in_domain(
                         "kaz", "%s: relocateable link from %s to %s not supported"),
                     output->file_name, input->file_vector->vector_name,
                     output->file_vector->vector_name);
      return fail(kaz_err_bad_operation);
    }
    if (!is_aout_object(input))
      continue;
    const aout_file_data *data = aout_data(input);
    const aout_exec_header &h = *data->exec_header;
    // The buffers take the sizes the headers give: each must fit in its
    // file, so a damaged header costs nothing.
    if (!tables_fit(input))
      return fail(kaz_err_truncated);
    if (relocatable) {
      // Tested before adding, because a 32-bit sum would wrap. With a total of 0xFFFFFFF0 there is
      // room for 15 more bytes, so an input with 16 is refused.
      if (h.text_reloc_size > UINT32_MAX - *text_relocs
          || h.data_reloc_size > UINT32_MAX - *data_relocs)
        return fail(kaz_err_too_big);
      *text_relocs += h.text_reloc_size;
      *data_relocs += h.data_reloc_size;
    }
    for (kaz_section *section : {data->text_section, data->data_section}) {
      // A section already relocated must not come through again, because its raw entries would be
      // applied a second time.
      if ((section->section_state_bits & SECTION_STATE_RELOC_DONE) != 0)
        kaz_internal_abort("aoutx", __LINE__, "aout_32_final_link");
      note_max(&sizes->contents, section->stored_size);
    }
    note_max(&sizes->relocs, h.text_reloc_size);
    note_max(&sizes->relocs, h.data_reloc_size);
    // The division drops a partial entry at the end of the table.
    unsigned count = h.symbols_size / aout_symbol_entry_bytes;
    if (count > sizes->symbols)
      sizes->symbols = count;
  }
  return true;
}

// Asks for one byte when the count is zero. A null result is then accepted if the caller allows an
// empty buffer; with a nonzero count null is always a failure.
template <typename T>
bool make_buffer(unique_malloc_ptr<T> *buffer, std::size_t count, bool may_be_empty)
{
  buffer->reset(static_cast<T *>(kaz_alloc(count == 0 ? 1 : count * sizeof(T))));
  return *buffer != nullptr || (may_be_empty && count == 0);
}

} // namespace

// The address at which an input section starts in the output. A section placed 0x40 into an output
// section at 0x1000 gives 0x1040; without an output section the base is 0.
kaz_vma aout_output_place(const kaz_section *section)
{
  const kaz_section *out = section->output_section_of;
  return (out != nullptr ? out->section_vma : 0) + section->offset_in_output;
}

// Reads the definition part of the entry's union, so the entry must be of kind link_defined or
// link_defined_weak.
kaz_vma aout_entry_address(const kaz_link_entry *entry)
{
  return entry->u.def.def_value + aout_output_place(entry->u.def.def_section);
}

// Sections are compared by identity with the output's own three, so an input section passed by
// mistake would read as N_ABS. N_EXT is left for the caller to add.
std::uint8_t aout_output_type_of(kaz_file *output, const kaz_section *section)
{
  const aout_file_data *data = aout_data(output);
  if (section == data->text_section)
    return N_TEXT;
  if (section == data->data_section)
    return N_DATA;
  if (section == data->bss_section)
    return N_BSS;
  return N_ABS;
}

// The allocation happens here with the size of the larger entry, because the base constructor
// knows only its own part. The cast relies on the base entry lying at the start of
// aout_include_entry.
kaz_hash_entry *aout_link_includes_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                             const char *name)
{
  if (entry == nullptr)
    entry =
        static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(aout_include_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_hash_new_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  reinterpret_cast<aout_include_entry *>(entry)->totals = nullptr;
  return entry;
}

// Writes at most one symbol table entry for a global and records its output index. True also
// covers the cases where nothing is written; false means the string table or the file write
// failed. The traversal calls it for leftovers, and relocation code calls it when an entry needs
// an index early.
bool aout_link_write_other_symbol(aout_final_link_state *state, kaz_link_entry *link)
{
  // A warning entry only stands in front of the real symbol, so the work is done on its target. A
  // target that never got past link_new has nothing to write.
  if (link->link_kind == link_warning) {
    link = link->u.indirect.link_target;
    if (link == nullptr || link->link_kind == link_new)
      return true;
  }
  aout_link_entry *entry = aout_entry(link);
  if (entry->written_flag)
    return true;
  // Set before the strip test, so a stripped symbol is settled too. Code that needs it after all
  // must clear the flag and set aout_index_forced before calling again.
  entry->written_flag = true;
  const char *name = link->root.name;
  if (entry->symbol_index != aout_index_forced && strips(state->context, name))
    return true;

  std::uint8_t type;
  kaz_vma value;
  switch (link->link_kind) {
  case link_new:
  case link_undefined_weak:
  case link_indirect:
    return true;
  case link_undefined:
    type = N_UNDF | N_EXT;
    value = 0;
    break;
  case link_defined:
  case link_defined_weak: {
    kaz_section *section = link->u.def.def_section;
    kaz_section *out = section->output_section_of;
    if (out != &kaz_abs_section && (out == nullptr || out->owner_file != state->output))
      kaz_report_assertion("aoutx", __LINE__);
    type = aout_output_type_of(state->output, out);
    // A strong definition is its section's type plus N_EXT. A weak one has a type of its own for
    // each section and no N_EXT, so N_DATA becomes N_WEAKD.
    if (link->link_kind == link_defined)
      type |= N_EXT;
    else
      type = type == N_TEXT ? N_WEAKT : type == N_DATA ? N_WEAKD : type == N_BSS ? N_WEAKB : N_WEAKA;
    value = aout_entry_address(link);
    break;
  }
  // A common symbol looks like an undefined one except for its value, which is the size. An
  // undefined symbol has value 0.
  case link_common:
    type = N_UNDF | N_EXT;
    value = link->u.common.common_size;
    break;
  default:
    kaz_internal_abort("aoutx", __LINE__, "aout_link_write_other_symbol");
  }

  bool hash = (state->output->file_flags & FILE_TRADITIONAL) == 0;
  std::uint32_t index = kaz_strtab_put(state->strings.get(), name, hash, false);
  if (index == kaz_strtab_no_index)
    return false;
  // String offsets count from the start of the table, whose first 4 bytes hold its size, so index
  // 0 becomes offset 4.
  aout_nlist out{index + 4, type, 0, 0, value};
  unsigned char raw[aout_symbol_entry_bytes];
  aout_swap_nlist_out(state->output, &out, raw);
  if (!write_at(state->output, state->symbol_pos, raw, sizeof raw))
    return false;
  // The index is the count before this entry: with 4 symbols written it gets index 4 and the count
  // becomes 5. Position and count must advance together, or later indexes would name the wrong
  // entries.
  state->symbol_pos += aout_symbol_entry_bytes;
  entry->symbol_index = state->symbol_count++;
  return true;
}

// Links one input whole, both sections at once. Its symbols go first, because relocating a section
// looks up the input's link entries and, for relocatable output, the output index of each symbol.
bool aout_link_input_file(aout_final_link_state *state, kaz_file *input)
{
  if (input->file_format != kaz_format_object) {
    kaz_report_assertion("aoutx", __LINE__);
    return true;
  }
  aout_file_data *data = aout_data(input);
  if (!aout_load_external_symbols(input) || !aout_link_copy_input_symbols(state, input))
    return false;
  const aout_exec_header &h = *data->exec_header;
  // The final link sets this mark on sections some link order names. A section without it has no
  // place in the output, so its contents and relocations are skipped.
  if ((data->text_section->section_state_bits & SECTION_STATE_LINKER_MARK) != 0
      && !aout_link_input_section(state, input, data->text_section, &state->text_reloc_pos,
                                  h.text_reloc_size))
    return false;
  if ((data->data_section->section_state_bits & SECTION_STATE_LINKER_MARK) != 0
      && !aout_link_input_section(state, input, data->data_section, &state->data_reloc_pos,
                                  h.data_reloc_size))
    return false;
  if ((state->context->link_flags & kaz_link_flags::keep_memory) == 0)
    aout_link_drop_symbols(input);
  return true;
}

// The callback chooses where the two relocation tables and the symbol table start. It gets only
// the output file, so the header sizes must be filled in before it is called.
bool aout_32_final_link(kaz_file *output, kaz_link_context *context,
                        void (*positions)(kaz_file *file, std::uint32_t *text_relocs,
                                          std::uint32_t *data_relocs, std::uint32_t *symbols))
{
  bool relocatable = (context->link_flags & kaz_link_flags::relocatable_output) != 0;
  if ((context->link_flags & kaz_link_flags::shared_output) != 0)
    output->file_flags |= FILE_DYNAMIC;
  if (!aout_32_make_standard_sections(output))
    return false;
  aout_file_data *out_data = aout_data(output);
  // Zero means no size was chosen yet, and 8 is that of a standard entry. It must not stay zero,
  // because the relocation counts are divided by it below.
  if (out_data->reloc_entry_size == 0)
    out_data->reloc_entry_size = 8;
  unsigned entry_size = out_data->reloc_entry_size;

  aout_final_link_state state;
  state.context = context;
  state.output = output;
  if (!kaz_hash_setup_sized(&state.include_table, aout_link_includes_new_entry, 251))
    return false;
  state.include_table_made = true;

  input_sizes sizes;
  std::uint32_t text_relocs = 0;
  std::uint32_t data_relocs = 0;
  if (!size_inputs(output, context, &sizes, &text_relocs, &data_relocs))
    return false;
  kaz_section *text = out_data->text_section;
  kaz_section *data = out_data->data_section;
  if (relocatable) {
    // Each relocation link order adds one entry after those copied from the inputs, so 3 orders at
    // 8 bytes reserve 24 more.
    text_relocs += kaz_count_reloc_link_orders(text->first_link_order) * entry_size;
    data_relocs += kaz_count_reloc_link_orders(data->first_link_order) * entry_size;
  }
  aout_exec_header *header = out_data->exec_header;
  header->text_reloc_size = text_relocs;
  header->data_reloc_size = data_relocs;
  header->entry_point = output->entry_address;
  std::uint32_t text_size;
  if (!aout_32_adjust_sizes_and_vmas(output, &text_size))
    return false;
  std::uint32_t symbols_at;
  // The positions in the state move forward as entries are written, while relocs_pos and
  // symbols_pos keep the starts of the tables.
  positions(output, &state.text_reloc_pos, &state.data_reloc_pos, &symbols_at);
  text->relocs_pos = state.text_reloc_pos;
  data->relocs_pos = state.data_reloc_pos;
  out_data->symbols_pos = symbols_at;
  state.symbol_pos = symbols_at;
  state.strings.reset(kaz_strtab_create());
  if (state.strings == nullptr)
    return false;

  // The symbol buffer has room for one entry more than the largest input table, so it is never
  // empty and null is always a failure there.
  if (!make_buffer(&state.contents, sizes.contents, true)
      || !make_buffer(&state.relocs, sizes.relocs, true)
      || !make_buffer(&state.symbol_map, sizes.symbols, true)
      || !make_buffer(&state.output_symbols, (std::size_t{sizes.symbols} + 1) * aout_symbol_entry_bytes, false))
    return false;
  state.contents_room = sizes.contents;
  state.relocs_room = sizes.relocs;
  state.symbols_room = sizes.symbols;

  // Written before any input's symbols, so that it comes first in the table when it gives an entry
  // at all.
  if (kaz_link_entry *dynamic =
          kaz_link_lookup(context->link_table, "__DYNAMIC", false, false, false);
      dynamic != nullptr && !aout_link_write_other_symbol(&state, dynamic))
    return false;

  for (kaz_file *input = context->input_files; input != nullptr; input = input->link_next)
    input->output_started = false;
  // All marks must be set before the first input is linked: linking a file at its text order also
  // handles its data section, whose own order may only come later.
  for (kaz_section *section = output->section_list; section != nullptr;
       section = section->next_section)
    for (kaz_link_order *order = section->first_link_order; order != nullptr; order = order->next)
      if (order->order_kind == order_input_section)
        order->u.input_section->section_state_bits |= SECTION_STATE_LINKER_MARK;

  bool have_reloc_orders = false;
  for (kaz_section *section = output->section_list; section != nullptr;
       section = section->next_section) {
    for (kaz_link_order *order = section->first_link_order; order != nullptr;
         order = order->next) {
      // The first order that names a section of an a.out file links the whole file. Later orders
      // for the same file find output_started set and do nothing.
      if (order->order_kind == order_input_section
          && is_aout_object(order->u.input_section->owner_file)) {
        kaz_file *input = order->u.input_section->owner_file;
        if (!input->output_started) {
          if (!aout_link_input_file(&state, input))
            return false;
          input->output_started = true;
        }
      } else if (order->order_kind == order_section_reloc
                 || order->order_kind == order_symbol_reloc) {
        // Put off to a pass of its own, since these entries need output symbol indexes and follow
        // the copied ones in the tables.
        have_reloc_orders = true;
      } else if (!_kaz_default_link_order(output, context, section, order)) {
        return false;
      }
    }
  }

  kaz_link_traverse(context->link_table, walk_write_other, &state);
  if (state.walk_failed)
    return false;

  if (have_reloc_orders)
    for (kaz_section *section = output->section_list; section != nullptr;
         section = section->next_section)
      for (kaz_link_order *order = section->first_link_order; order != nullptr;
           order = order->next)
        if ((order->order_kind == order_section_reloc || order->order_kind == order_symbol_reloc)
            && !aout_link_reloc_link_order(&state, section, order))
          return false;

  output->symbol_count = state.symbol_count;
  header->symbols_size = state.symbol_count * aout_symbol_entry_bytes;
  // The string table starts right behind the symbols, whose number is known only now. Ten entries
  // of 12 bytes at 0x400 put it at 0x478.
  out_data->strings_pos = out_data->symbols_pos + header->symbols_size;
  text->reloc_total = header->text_reloc_size / entry_size;
  data->reloc_total = header->data_reloc_size / entry_size;
  if (state.symbol_count != 0) {
    if (kaz_seek_to(output, static_cast<long>(out_data->strings_pos), 0) != 0
        || !aout_emit_string_table(output, state.strings.get()))
      return false;
  } else if (text->reloc_total == 0 && data->reloc_total == 0) {
    // Nothing follows the data image, but the file must still reach its
    // end (or the text's, without data).  The zero byte goes only where
    // nothing was written: the last byte may be code or data.
    std::uint64_t end = static_cast<std::uint64_t>(data->contents_pos) + header->data_size;
    // Flushed first, so that the size read below counts buffered writes.
    if (kaz_flush_stream(output) != 0)
      return fail(kaz_err_system);
    // With data at 0x1000 and size 0x200 the end is 0x1200, and a shorter file gets its zero byte
    // at 0x11ff. The test for zero keeps end - 1 from wrapping.
    if (end != 0 && static_cast<std::uint64_t>(kaz_file_size(output)) < end) {
      unsigned char zero = 0;
      if (!write_at(output, static_cast<std::uint32_t>(end - 1), &zero, 1))
        return false;
    }
  }
  return true;
}

bool aout_i386_final_link(kaz_file *file, kaz_link_context *context)
{
  return aout_32_final_link(file, context, aout_i386_link_positions);
}
