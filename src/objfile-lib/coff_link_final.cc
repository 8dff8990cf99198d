// The COFF final link: it counts and places each output section's
// relocations and line numbers, links every COFF input as a whole, writes
// the globals the inputs left to it, the relocations of a relocatable
// output and the string table, and leaves the headers to the object
// writer at the close.

#include "objfile-lib/coff_link.h"
#include "objfile-lib/generic_link.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/kaz_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Records the error and returns false, so a caller can report a failure and leave in one return
// statement.
bool fail(kaz_error_code code)
{
  kaz_record_error(code);
  return false;
}

// The family comes from the file's target vector. Inputs that fail this test are neither counted
// nor linked as a whole; their link orders go to the default handler in link_orders.
bool is_coff_input(const kaz_file *file)
{
  return file->file_vector->format_family == kaz_format_family::coff;
}

bool relocatable(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::relocatable_output) != 0;
}

// Everything a final link holds, freed on every way out.
class final_link_owner {
public:
  // The owner keeps a bare pointer, so the state must outlive it. coff_link_final declares the
  // state first, which makes it the last of the two to be destroyed.
  explicit final_link_owner(coff_final_link_state *state) : state_(state) {}
  ~final_link_owner()
  {
    free_input_buffers();
    if (state_->out_strings != nullptr)
      kaz_strtab_destroy(state_->out_strings);
    if (state_->section_relocs != nullptr) {
      // The array is zeroed right after it is allocated, so a section without relocations, or one
      // not reached before an early return, holds null pointers here, and free accepts those.
      for (unsigned i = 0; i < state_->section_relocs_count; i++) {
        std::free(state_->section_relocs[i].relocs);
        std::free(state_->section_relocs[i].reloc_entries);
      }
      std::free(state_->section_relocs);
    }
  }
  final_link_owner(const final_link_owner &) = delete;
  final_link_owner &operator=(const final_link_owner &) = delete;

  // Runs once in the middle of the link, to give memory back before the globals are written, and
  // again from the destructor. Every pointer is therefore set to null after it is freed, which
  // makes the second run do nothing.
  void free_input_buffers()
  {
    // The table's own contents must be released before the memory of the table itself. A table
    // that was never set up must not get here; coff_link_final clears the pointer in that case.
    if (state_->merge_table != nullptr) {
      kaz_hash_release(state_->merge_table);
      std::free(state_->merge_table);
      state_->merge_table = nullptr;
    }
    for (void *buffer : {static_cast<void *>(state_->internal_syms),
                         static_cast<void *>(state_->sym_sections),
                         static_cast<void *>(state_->sym_indexes),
                         static_cast<void *>(state_->out_syms),
                         static_cast<void *>(state_->line_bytes),
                         static_cast<void *>(state_->contents_bytes),
                         static_cast<void *>(state_->ext_relocs),
                         static_cast<void *>(state_->int_relocs)})
      std::free(buffer);
    state_->internal_syms = nullptr;
    state_->sym_sections = nullptr;
    state_->sym_indexes = nullptr;
    state_->out_syms = nullptr;
    state_->line_bytes = nullptr;
    state_->contents_bytes = nullptr;
    state_->ext_relocs = nullptr;
    state_->int_relocs = nullptr;
  }

private:
  coff_final_link_state *state_;
};

// A buffer of COUNT records of SIZE bytes; true when none is needed.
template <typename T>
bool allocate(T **buffer, std::size_t count, std::size_t size = sizeof(T))
{
  *buffer = nullptr;
  // A count of zero leaves the pointer null and still succeeds, so callers must test the result
  // and not the pointer.
  if (count == 0)
    return true;
  *buffer = static_cast<T *>(kaz_alloc(count * size));
  return *buffer != nullptr;
}

// One set of buffers serves all inputs in turn, so each is sized for the largest single section
// and not for the sum. Sections with 10, 40 and 25 relocations need room for 40.
struct input_maxima {
  std::size_t contents = 0;
  std::size_t lines = 0;
  std::size_t relocs = 0;
};

// Counts each output section's relocations and line numbers from its link
// orders, marks the linked input sections and places the relocations.
void count_sections(kaz_file *output, kaz_link_context *context, input_maxima *maxima,
                    std::uint64_t *position)
{
  const coff_backend_table *backend = coff_backend(output);
  // In the other strip modes the output sections count no line numbers, so no space is set aside
  // for them in the file.
  bool keep_lines = context->strip_mode == strip_none || context->strip_mode == strip_some;
  for (kaz_section *o = output->section_list; o != nullptr; o = o->next_section) {
    o->reloc_total = 0;
    o->line_total = 0;
    for (kaz_link_order *p = o->first_link_order; p != nullptr; p = p->next) {
      if (p->order_kind == order_input_section && is_coff_input(p->u.input_section->owner_file)) {
        kaz_section *sec = p->u.input_section;
        sec->section_state_bits |= SECTION_STATE_LINKER_MARK;
        if (keep_lines)
          o->line_total += sec->line_total;
        if (relocatable(context))
          o->reloc_total += sec->reloc_total;
        // Only contents in the file are read into the buffer; a size the
        // file cannot hold fails when the contents are read.
        if ((sec->section_flags & SECTION_HAS_CONTENTS) != 0 &&
            kaz_section_contents_fit_file(sec->owner_file, sec))
          maxima->contents = std::max<std::size_t>(maxima->contents, sec->stored_size);
        // These two maxima are taken even when the output keeps no line numbers or relocations,
        // because they size input buffers and not output. A link that is not relocatable still
        // allocates int_relocs from the relocation maximum.
        maxima->lines = std::max<std::size_t>(maxima->lines, sec->line_total);
        maxima->relocs = std::max<std::size_t>(maxima->relocs, sec->reloc_total);
      } else if ((p->order_kind == order_section_reloc || p->order_kind == order_symbol_reloc) &&
                 relocatable(context)) {
        // Each such order yields one output relocation, which _kaz_coff_reloc_link_order stores
        // later. This count must match it, since it fixes the size of the arrays that function
        // fills.
        o->reloc_total++;
      }
    }
    // Sections take their relocation space one after the other in list order. With a position of
    // 1000 and a record size of 10, a section with 3 relocations starts at 1000 and the next one
    // at 1030.
    if (o->reloc_total != 0) {
      o->section_flags |= SECTION_RELOC;
      o->relocs_pos = static_cast<long>(*position);
      *position += std::uint64_t{o->reloc_total} * backend->reloc_size;
    } else {
      o->relocs_pos = 0;
    }
  }
}

// Must run after the walk over the globals, because that walk gives the waiting entries their
// final symbol index.
bool write_relocations(kaz_file *output, coff_final_link_state *state)
{
  const coff_backend_table *backend = coff_backend(output);
  // Holds one converted record, so the back end's reloc_size must not exceed 32.
  unsigned char buffer[32];
  for (kaz_section *o = output->section_list; o != nullptr; o = o->next_section) {
    // By now reloc_total is the number of records really stored during the link, not the count
    // made beforehand, which was reset to zero after the arrays were sized.
    if (o->reloc_total == 0)
      continue;
    coff_section_relocs &pair = state->section_relocs[o->output_index];
    // One seek per section is enough: the records that follow are written back to back.
    if (kaz_seek_to(output, o->relocs_pos, SEEK_SET) != 0)
      return false;
    for (unsigned k = 0; k < o->reloc_total; k++) {
      coff_reloc_record record = pair.relocs[k];
      // A non-null entry means the symbol had no index when the relocation was stored, so its
      // r_symndx is filled in now. A null entry means the stored index is already right.
      if (coff_link_entry *entry = pair.reloc_entries[k]; entry != nullptr) {
        if (entry->coff_index < 0)
          kaz_report_assertion("coff_link_final", __LINE__);
        record.r_symndx = static_cast<std::uint32_t>(entry->coff_index);
      }
      backend->swap_reloc_out(output, &record, buffer);
      if (kaz_write_bytes(buffer, backend->reloc_size, output) != backend->reloc_size)
        return false;
    }
  }
  return true;
}

bool write_strings(kaz_file *output, coff_final_link_state *state)
{
  coff_file_data *data = coff_data(output);
  // Without symbols there is no string table either, not even its size word.
  if (data->raw_count == 0)
    return true;
  // The string table starts right behind the last symbol entry. With symbols at 1000 and 10
  // entries of 18 bytes each, it starts at 1180.
  std::uint64_t at = data->symbols_pos + std::uint64_t{data->raw_count} * coff_backend(output)->symbol_size;
  unsigned char size_word[4];
  // The size word counts its own 4 bytes, so 20 bytes of strings are stored as 24. Name offsets in
  // symbols are raised by the same 4.
  output->file_vector->hdr_store32(kaz_strtab_total(state->out_strings) + 4, size_word);
  if (kaz_seek_to(output, static_cast<long>(at), SEEK_SET) != 0 ||
      kaz_write_bytes(size_word, 4, output) != 4 || !kaz_strtab_write(output, state->out_strings))
    return false;
  data->strings_written = true;
  return true;
}

// Walks the orders in output order, but links a COFF object completely at the first order that
// names one of its sections. Later orders for the same object find output_started set and do
// nothing.
bool link_orders(kaz_file *output, coff_final_link_state *state)
{
  for (kaz_section *o = output->section_list; o != nullptr; o = o->next_section)
    for (kaz_link_order *p = o->first_link_order; p != nullptr; p = p->next) {
      if (p->order_kind == order_input_section && is_coff_input(p->u.input_section->owner_file)) {
        kaz_file *input = p->u.input_section->owner_file;
        if (!input->output_started) {
          if (!_kaz_coff_link_input_kaz(state, input))
            return false;
          input->output_started = true;
        }
      } else if (p->order_kind == order_section_reloc || p->order_kind == order_symbol_reloc) {
        if (!_kaz_coff_reloc_link_order(output, state, o, p))
          return false;
      } else if (!_kaz_default_link_order(output, state->context, o, p)) {
        // Takes what is left: sections from inputs of other formats and orders that are neither
        // input sections nor relocations.
        return false;
      }
    }
  return true;
}

}  // namespace

// INDEX counts raw entries, auxiliary ones included. The file position is left just behind the
// entry, and _kaz_coff_write_global_sym relies on that to write the auxiliary entries without
// another seek.
bool coff_write_output_entry(kaz_file *output, long index, const void *bytes)
{
  unsigned size = coff_backend(output)->symbol_size;
  long at = static_cast<long>(coff_data(output)->symbols_pos + std::uint64_t(index) * size);
  return kaz_seek_to(output, at, SEEK_SET) == 0 && kaz_write_bytes(bytes, size, output) == size;
}

// The order of steps is fixed: lay out sections, count, place relocations, line numbers and
// symbols, link the inputs, write the globals, then the relocations that need their indexes, and
// last the strings that the globals still add to.
bool coff_link_final(kaz_file *output, kaz_link_context *context)
{
  // The braces zero every pointer, which the owner depends on when an early return frees a state
  // that is only partly filled.
  coff_final_link_state state{};
  final_link_owner owner(&state);
  state.context = context;
  state.output = output;
  // Index 0 is a valid place in the symbol table, so -1 stands for no file symbol and no bf entry
  // seen yet.
  state.last_file_index = -1;
  state.last_bf_index = -1;
  const coff_backend_table *backend = coff_backend(output);
  coff_file_data *data = coff_data(output);
  data->link_context = context;

  state.out_strings = kaz_strtab_create();
  if (state.out_strings == nullptr)
    return fail(kaz_err_no_memory);
  state.merge_table = static_cast<kaz_hash_table *>(kaz_alloc(sizeof(kaz_hash_table)));
  if (state.merge_table == nullptr)
    return false;
  // On failure the memory is freed here and the pointer cleared, because the owner would otherwise
  // call kaz_hash_release on a table that was never set up.
  if (!kaz_hash_setup_sized(state.merge_table, coff_merge_new_entry, kaz_hash_default_size)) {
    std::free(state.merge_table);
    state.merge_table = nullptr;
    return false;
  }
  // The section layout has to be in place before relocs_base is read below; an output already
  // started is not laid out a second time.
  if (!output->output_started && !backend->compute_section_positions(output))
    return false;

  input_maxima maxima;
  std::uint64_t position = data->relocs_base;
  count_sections(output, context, &maxima, &position);

  if (relocatable(context)) {
    // The array is indexed by output_index, the COFF section number, which starts at 1. Three
    // sections use slots 1 to 3, so four are needed and slot 0 stays empty.
    state.section_relocs_count = output->section_total + 1;
    state.section_relocs = static_cast<coff_section_relocs *>(
        kaz_alloc(sizeof(coff_section_relocs) * state.section_relocs_count));
    if (state.section_relocs == nullptr)
      return false;
    std::memset(state.section_relocs, 0, sizeof(coff_section_relocs) * state.section_relocs_count);
  }

  // Line numbers follow the relocations, the symbols the line numbers.
  for (kaz_section *o = output->section_list; o != nullptr; o = o->next_section) {
    if (o->line_total != 0) {
      o->lines_pos = static_cast<long>(position);
      position += std::uint64_t{o->line_total} * backend->line_size;
    } else {
      o->lines_pos = 0;
    }
    if (o->reloc_total != 0) {
      if (!relocatable(context) || o->output_index >= state.section_relocs_count) {
        kaz_report_assertion("coff_link_final", __LINE__);
      } else {
        coff_section_relocs &pair = state.section_relocs[o->output_index];
        if (!allocate(&pair.relocs, o->reloc_total) ||
            !allocate(&pair.reloc_entries, o->reloc_total))
          return false;
        // Null means that no relocation waits for a symbol index; write_relocations tests for it.
        std::memset(pair.reloc_entries, 0, sizeof(coff_link_entry *) * o->reloc_total);
      }
    }
    // The totals have done their work as sizes and now start again as running counts.
    // _kaz_coff_reloc_link_order uses reloc_total as the next free slot, so without the reset it
    // would write behind the end of the arrays.
    o->reloc_total = 0;
    o->line_total = 0;
  }
  data->symbols_pos = static_cast<std::uint32_t>(position);

  std::size_t max_symbols = 0;
  for (kaz_file *input = context->input_files; input != nullptr; input = input->link_next) {
    // link_orders uses this flag to tell which inputs are already linked, so a value left from
    // earlier would make it skip the object.
    input->output_started = false;
    if (input->file_format == kaz_format_object && is_coff_input(input))
      max_symbols = std::max<std::size_t>(max_symbols, coff_data(input)->raw_count);
  }
  // The extra entry in out_syms means it is allocated even when no input has symbols. int_relocs
  // is left out of a relocatable link, which has the arrays in section_relocs for its records.
  if (!allocate(&state.internal_syms, max_symbols) || !allocate(&state.sym_sections, max_symbols) ||
      !allocate(&state.sym_indexes, max_symbols) ||
      !allocate(&state.out_syms, max_symbols + 1, backend->symbol_size) ||
      !allocate(&state.line_bytes, maxima.lines, backend->line_size) ||
      !allocate(&state.contents_bytes, maxima.contents, 1) ||
      !allocate(&state.ext_relocs, maxima.relocs, backend->reloc_size) ||
      (!relocatable(context) && !allocate(&state.int_relocs, maxima.relocs)))
    return false;
  // From here on raw_count is the number of entries written so far and so the index of the next
  // one. It must be zero before the first input is linked.
  data->raw_count = 0;

  if (!link_orders(output, &state))
    return false;
  if (!backend->final_link_postscript(output, context))
    return false;
  // Nothing after this point reads an input, so the large buffers and the merge table can go. The
  // string table and section_relocs are still needed.
  owner.free_input_buffers();

  // The last file symbol names the end of the table.
  if (state.last_file_index != -1 &&
      static_cast<long>(state.last_file.n_value) != static_cast<long>(data->raw_count)) {
    state.last_file.n_value = data->raw_count;
    unsigned char buffer[32];
    backend->swap_sym_out(output, &state.last_file, buffer);
    if (!coff_write_output_entry(output, state.last_file_index, buffer))
      return false;
  }

  // This walk comes first so that defined globals are written as static symbols. They then have an
  // index, and the general walk below passes over them.
  if ((context->link_flags & kaz_link_flags::task_link) != 0) {
    kaz_link_traverse(context->link_table, coff_write_task_global, &state);
    if (state.walk_failed)
      return false;
  }
  kaz_link_traverse(context->link_table, _kaz_coff_write_global_sym, &state);
  // The walk's functions report failure through walk_failed, since the result of the traversal is
  // not looked at.
  if (state.walk_failed)
    return false;

  if (relocatable(context) && !write_relocations(output, &state))
    return false;
  if (!write_strings(output, &state))
    return false;
  // The object writer writes no symbols of its own.
  output->symbol_count = 0;
  return true;
}

bool coff_write_task_global(kaz_link_entry *entry, void *data)
{
  if (entry->link_kind == link_warning)
    entry = entry->u.indirect.link_target;
  auto *coff = coff_link_entry_of(entry);
  // Undefined and common symbols are left to the general walk, and so is nothing that already has
  // an index, which would otherwise be written twice.
  if ((entry->link_kind != link_defined && entry->link_kind != link_defined_weak) ||
      coff->coff_index >= 0)
    return true;
  auto *state = static_cast<coff_final_link_state *>(data);
  // The flag makes the shared writer change the class to static. It is cleared again at once so
  // that the general walk keeps globals external.
  state->global_to_local = true;
  bool result = _kaz_coff_write_global_sym(entry, data);
  state->global_to_local = false;
  return result;
}

namespace {

// The length, relocation and line counts of a section symbol's first
// auxiliary entry, from the output section its definition went to.
void fill_section_aux(kaz_file *output, kaz_section *out, coff_aux_record *aux)
{
  const char *file_name = output->file_name;
  // The final size is preferred, with the stored size as the fallback when it is zero.
  aux->x_scn.x_scnlen = out->final_size != 0 ? out->final_size : out->stored_size;
  // The counts go into 16-bit fields, so 0xffff is the largest that fits. A larger one is reported
  // through the error hook and the link goes on.
  if (out->reloc_total > 0xffff)
    kaz_error_hook(kaz_translate("%s: %s: reloc overflow: 0x%lx > 0xffff"), file_name,
                   out->section_name, static_cast<unsigned long>(out->reloc_total));
  if (out->line_total > 0xffff)
    kaz_error_hook(kaz_translate("%s: warning: %s: line number overflow: 0x%lx > 0xffff"),
                   file_name, out->section_name, static_cast<unsigned long>(out->line_total));
  aux->x_scn.x_nreloc = static_cast<std::uint16_t>(out->reloc_total);
  aux->x_scn.x_nlinno = static_cast<std::uint16_t>(out->line_total);
  aux->x_scn.x_checksum = 0;
  aux->x_scn.x_associated = 0;
  aux->x_scn.x_comdat = 0;
}

}  // namespace

// Appends one global to the output's symbol table. It returns true both when the symbol is written
// and when it is skipped, so the walk goes on; each false return sets walk_failed first.
bool _kaz_coff_write_global_sym(kaz_link_entry *link, void *data)
{
  auto *state = static_cast<coff_final_link_state *>(data);
  kaz_link_context *context = state->context;
  kaz_file *output = state->output;
  // A warning entry only wraps the real symbol, so the target is written in its place. A target
  // that is still new has nothing to write.
  if (link->link_kind == link_warning) {
    link = link->u.indirect.link_target;
    if (link->link_kind == link_new)
      return true;
  }
  coff_link_entry *entry = coff_link_entry_of(link);
  if (entry->coff_index >= 0)
    return true;
  // A symbol that a relocation waits for is written whatever the strip mode says, because the
  // relocation needs a valid index. The strip tests apply to the others.
  if (entry->coff_index != coff_index_wanted) {
    if (context->strip_mode == strip_all)
      return true;
    if (context->strip_mode == strip_some &&
        kaz_hash_lookup(context->keep_table, link->root.name, false, false) == nullptr)
      return true;
  }

  coff_symbol_record record{};
  kaz_section *out = nullptr;
  switch (link->link_kind) {
  case link_undefined:
  case link_undefined_weak:
    record.n_scnum = coff_section_undefined;
    record.n_value = 0;
    break;
  case link_defined:
  case link_defined_weak: {
    kaz_section *section = link->u.def.def_section;
    out = coff_placed_section(section);
    record.n_scnum = out == &kaz_abs_section ? std::int16_t{coff_section_absolute}
                                             : static_cast<std::int16_t>(out->output_index);
    // The value is an address in the output. A symbol at 0x10 in an input section placed at offset
    // 0x200 of an output section at 0x1000 gets 0x1210.
    record.n_value = static_cast<std::uint32_t>(link->u.def.def_value + section->offset_in_output +
                                                out->section_vma);
    break;
  }
  // COFF has no section for common symbols: an undefined section number with a nonzero value marks
  // one, and the value is its size.
  case link_common:
    record.n_scnum = coff_section_undefined;
    record.n_value = static_cast<std::uint32_t>(link->u.common.common_size);
    break;
  // An entry still new names only the elements of a set, which an input
  // of another format (an a.out set symbol) may leave behind: nothing
  // defines it.
  case link_new:
  case link_indirect:
    return true;
  default:
    kaz_internal_abort("coff_link_final", __LINE__, "_kaz_coff_write_global_sym");
  }

  const char *name = link->root.name;
  // A name that exactly fills the field is stored without a terminating zero. Shorter ones are
  // padded by the zeroed record, and longer ones go to the string table.
  if (std::strlen(name) <= sizeof record.n_name) {
    std::memcpy(record.n_name, name, std::strlen(name));
  } else {
    bool hash = (output->file_flags & FILE_TRADITIONAL) == 0;
    std::uint32_t offset = kaz_strtab_put(state->out_strings, name, hash, false);
    if (offset == kaz_strtab_no_index) {
      state->walk_failed = true;
      return false;
    }
    // Offsets in the file count from the size word in front of the strings, so the first string is
    // at 4 and not at 0.
    record.n_offset = offset + 4;
  }

  unsigned storage_class = entry->storage_class != 0 ? entry->storage_class : unsigned{coff_class_external};
  // In the task walk, a symbol of any other class is skipped without getting an index, so the
  // general walk can still write it with its own class.
  if (state->global_to_local) {
    if (storage_class != coff_class_external && storage_class != coff_class_weak_external)
      return true;
    storage_class = coff_class_static;
  }
  // The weak class is kept in shared and relocatable outputs, which are linked again later. In
  // other outputs the symbol becomes a plain external one.
  if ((context->link_flags & (kaz_link_flags::shared_output | kaz_link_flags::relocatable_output)) == 0 &&
      storage_class == coff_class_weak_external)
    storage_class = coff_class_external;
  record.n_sclass = static_cast<std::uint8_t>(storage_class);
  record.n_type = entry->symbol_type;
  record.n_numaux = entry->aux_count;

  const coff_backend_table *backend = coff_backend(output);
  coff_file_data *data_of_output = coff_data(output);
  unsigned char buffer[32];
  backend->swap_sym_out(output, &record, buffer);
  if (!coff_write_output_entry(output, data_of_output->raw_count, buffer)) {
    state->walk_failed = true;
    return false;
  }
  // The index is taken before the auxiliary entries are counted, so it names the symbol entry
  // itself. A symbol at 40 with one auxiliary entry fills 40 and 41, and the next symbol gets 42.
  entry->coff_index = data_of_output->raw_count++;

  for (unsigned i = 0; i < entry->aux_count; i++) {
    // Works on a copy, so filling in the section data leaves the entry in the link table as it
    // was.
    coff_aux_record aux = entry->aux_entries[i];
    // Type 0 with the static or section class and a first auxiliary entry is the form of a section
    // symbol. Its counts can be filled in now because the inputs are already linked and the totals
    // are final.
    if (i == 0 && out != nullptr && record.n_type == 0 &&
        (storage_class == coff_class_static || storage_class == coff_class_section))
      fill_section_aux(output, out, &aux);
    backend->swap_aux_out(output, &aux, record.n_type, record.n_sclass, i, record.n_numaux,
                          buffer);
    if (kaz_write_bytes(buffer, backend->aux_size, output) != backend->aux_size) {
      state->walk_failed = true;
      return false;
    }
    data_of_output->raw_count++;
  }
  return true;
}

bool _kaz_coff_reloc_link_order(kaz_file *output, coff_final_link_state *state,
                                kaz_section *output_section, kaz_link_order *order)
{
  kaz_link_context *context = state->context;
  kaz_link_reloc_request *request = order->u.reloc;
  const kaz_howto *howto = kaz_howto_lookup(output, request->reloc_code);
  if (howto == nullptr)
    return fail(kaz_err_bad_value);

  auto target_name = [&]() {
    return order->order_kind == order_section_reloc ? request->target.section->section_name
                                                    : request->target.symbol_name;
  };
  // The relocation record built below has no place for an addend, so a nonzero one is written into
  // the section contents. The buffer starts as zeros, so the field ends up holding the addend
  // alone.
  if (request->addend != 0) {
    unsigned size = kaz_get_reloc_size(howto);
    // At least one byte is requested, so a null result can only mean that memory ran out.
    auto *buffer = static_cast<unsigned char *>(std::calloc(size != 0 ? size : 1, 1));
    if (buffer == nullptr)
      return fail(kaz_err_no_memory);
    kaz_reloc_status status = _kaz_relocate_contents(howto, output, request->addend, buffer);
    // The hook decides whether an overflow ends the link. If it returns true, the contents are
    // written all the same.
    if (status == kaz_reloc_overflow) {
      if (!context->hooks->report_reloc_overflow(context, target_name(), howto->howto_name,
                                                 request->addend, nullptr, nullptr, 0)) {
        std::free(buffer);
        return false;
      }
    } else if (status != kaz_reloc_ok) {
      std::free(buffer);
      kaz_internal_abort("coff_link_final", __LINE__, "_kaz_coff_reloc_link_order");
    }
    bool written = kaz_write_section_contents(output, output_section, buffer,
                                              order->output_offset * kaz_file_octets(output),
                                              size);
    std::free(buffer);
    if (!written)
      return false;
  }

  // Only a relocatable output carries relocations.
  if (state->section_relocs == nullptr || output_section->output_index >= state->section_relocs_count)
    return fail(kaz_err_bad_operation);
  coff_section_relocs &pair = state->section_relocs[output_section->output_index];
  // The slot is the number of relocations stored so far in this section. count_sections counted
  // this order too, so there is room for it.
  coff_reloc_record &record = pair.relocs[output_section->reloc_total];
  record = coff_reloc_record{};
  pair.reloc_entries[output_section->reloc_total] = nullptr;
  record.r_vaddr = output_section->section_vma + order->output_offset;

  if (order->order_kind == order_section_reloc)
    kaz_internal_abort("coff_link_final", __LINE__, "_kaz_coff_reloc_link_order");
  auto *entry = coff_link_entry_of(kaz_link_lookup_wrapped(output, context,
                                                           request->target.symbol_name, false,
                                                           false, true));
  if (entry != nullptr) {
    if (entry->coff_index >= 0) {
      record.r_symndx = static_cast<std::uint32_t>(entry->coff_index);
    } else {
      // The symbol has no index yet. The mark makes the walk over the globals write it even when
      // stripping, and the entry kept beside the record lets write_relocations put in the index
      // afterwards.
      entry->coff_index = coff_index_wanted;
      pair.reloc_entries[output_section->reloc_total] = entry;
      record.r_symndx = 0;
    }
  } else {
    // When the hook accepts a symbol the link table does not know, the relocation is kept and
    // refers to symbol index 0.
    if (!context->hooks->report_unattached_reloc(context, request->target.symbol_name, nullptr,
                                                  nullptr, 0))
      return false;
    record.r_symndx = 0;
  }
  record.r_type = static_cast<std::uint16_t>(howto->howto_code);
  // Counted last, so a request that fails on the way leaves no half-filled record in the total.
  output_section->reloc_total++;
  return true;
}
