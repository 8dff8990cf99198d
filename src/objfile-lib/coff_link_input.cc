// One COFF input of a final link, as a whole: its local symbols (and its
// global functions) go to the output's symbol table, less what the strip
// and discard modes drop and the struct, union and enum tags an earlier
// input already wrote; every reference between symbols is renumbered, the
// file and ".bf" chains run on across inputs, the line numbers follow
// their functions, and each linked section is relocated and written.

#include "objfile-lib/coff_link.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/kaz_bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Takes one input through fixed passes that share the output index recorded for each symbol in
// sym_indexes. symbols() settles those indexes and fills the output buffer; auxiliary_entries()
// and line_numbers() then use them to renumber references and patch entries still in that buffer,
// and write_symbols() flushes it. contents() comes last and uses the same indexes when it carries
// relocations over. The symbol count, the ends of the file and ".bf" chains and the scratch
// buffers live in the output file or the link state, so inputs must go through one after another.
// A pass that fails returns false and ends the run.
bool fail(kaz_error_code code)
{
  kaz_record_error(code);
  return false;
}

bool in_list(unsigned value, std::initializer_list<unsigned> list)
{
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Classes whose value and section number are the debugging information's
// own, never relocated.
bool debug_class(unsigned storage_class)
{
  return in_list(storage_class, {1, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 102});
}

bool tag_class(unsigned storage_class)
{
  return storage_class == coff_class_struct_tag || storage_class == coff_class_union_tag ||
         storage_class == coff_class_enum_tag;
}

// After symbols(), sym_indexes[i] has one of three meanings that the later passes test: -1 says
// entry i was given no index here, base_ or more is an entry this input wrote, and 0 up to base_
// is an equal tag from an earlier input that stands in for it. Auxiliary entries hold -1 as well,
// since their place follows from their symbol.
class input_link {
public:
  input_link(coff_final_link_state *state, kaz_file *input)
      : state_(state), context_(state->context), output_(state->output), input_(input),
        in_(coff_backend(input)), out_(coff_backend(state->output)), data_(coff_data(input)),
        count_(data_->raw_count), base_(coff_data(state->output)->raw_count),
        symbol_size_(out_->symbol_size)
  {
  }

  bool run()
  {
    // line_numbers() converts records in place within one buffer, which works only while an output
    // record is no larger than an input record.
    if (in_->line_size != out_->line_size)
      kaz_report_assertion("coff_link_input", __LINE__);
    // Set in exactly the case where run() ends by freeing the input's symbol buffers, while the
    // output string table is still in use.
    copy_ = (context_->link_flags & kaz_link_flags::keep_memory) == 0;
    hash_ = (output_->file_flags & FILE_TRADITIONAL) == 0;
    if (!coff_load_external_symbols(input_))
      return false;
    bool relocatable = (context_->link_flags & kaz_link_flags::relocatable_output) != 0;
    // A relocatable output keeps its relocations, so a symbol they name has to survive stripping.
    // The array is cleared to 0 and the marking pass puts -1 at each symbol a relocation names;
    // symbols() reads that mark before it reuses the slot for the output index.
    if (relocatable && (context_->strip_mode != strip_none || context_->discard_mode != discard_none)) {
      std::fill(state_->sym_indexes, state_->sym_indexes + count_, 0);
      if (!coff_mark_reloc_symbols(state_, input_))
        return false;
      marking_ = true;
    }
    output_index_ = base_;
    // The order matters: auxiliary entries may refer forward, so every index must be known first,
    // and line numbers patch function entries in the buffer, so they must come before it is
    // written.
    if (!symbols() || !auxiliary_entries() || !line_numbers() || !write_symbols() || !contents())
      return false;
    if ((context_->link_flags & kaz_link_flags::keep_memory) == 0)
      return coff_free_symbol_buffers(input_);
    return true;
  }

private:
  coff_final_link_state *state_;
  kaz_link_context *context_;
  kaz_file *output_;
  kaz_file *input_;
  const coff_backend_table *in_;
  const coff_backend_table *out_;
  coff_file_data *data_;
  unsigned count_;
  // Output index of this input's first symbol, and so the index that slot 0 of out_syms stands
  // for.
  long base_;
  unsigned symbol_size_;
  long output_index_ = 0;
  bool copy_ = true;
  bool hash_ = true;
  bool marking_ = false;
  // Filled on the first call of next_written(), which must not come before symbols() has finished.
  std::vector<long> next_written_;

  const unsigned char *raw(unsigned index) const
  {
    return data_->external_symbols + std::size_t{index} * in_->symbol_size;
  }
  unsigned char *out_slot(long index) const
  {
    return state_->out_syms + std::size_t(index - base_) * symbol_size_;
  }
  coff_symbol_record &internal(unsigned index) const { return state_->internal_syms[index].sym; }
  bool global_relocatable() const
  {
    return (context_->link_flags & kaz_link_flags::relocatable_output) != 0;
  }

  // Rewrites an output entry already converted once: in this input's
  // buffer when it belongs to it, else in the file (through the next free
  // slot as scratch).
  template <typename Convert>
  bool rewrite(long index, Convert convert)
  {
    if (index >= base_) {
      convert(out_slot(index));
      return true;
    }
    // The slot at output_index_ holds nothing yet, so callers must rewrite before they fill it.
    // When every entry of the input was kept, this is one slot past the input's own count, and
    // out_syms needs room for it.
    unsigned char *scratch = out_slot(output_index_);
    convert(scratch);
    return coff_write_output_entry(output_, index, scratch);
  }

  // Adds 4 because offsets in a COFF string table count from its four-byte length field: a string
  // placed at 0 gets offset 4. On failure the offset is left as it was.
  bool put_string(const char *text, std::uint32_t *offset)
  {
    std::uint32_t at = kaz_strtab_put(state_->out_strings, text, hash_, copy_);
    if (at == kaz_strtab_no_index)
      return false;
    *offset = at + 4;
    return true;
  }

  bool symbols()
  {
    for (unsigned i = 0; i < count_;) {
      coff_symbol_record &symbol = internal(i);
      in_->swap_sym_in(input_, raw(i), &symbol);
      state_->internal_syms[i].is_symbol = true;
      if (!coff_symbol_fits_table(input_, i, symbol))
        return false;
      int kind = in_->classify_symbol(input_, &symbol);
      kaz_section *section = kind == coff_symbol_common      ? &kaz_com_section
                             : kind == coff_symbol_undefined ? &kaz_und_section
                                                             : coff_section_of_number(input_, symbol.n_scnum);
      state_->sym_sections[i] = section;
      // The mark has to be read before the next line overwrites it with -1, the value an entry
      // keeps unless it is written or merged.
      bool marked = marking_ && state_->sym_indexes[i] != 0;
      state_->sym_indexes[i] = -1;
      bool global = false;
      bool skip = false;
      unsigned step = 1 + symbol.n_numaux;

      // A mark lifts the strip and discard tests, but not the two that follow from the symbol's
      // kind: a global that is no function, or a section symbol whose section is not placed, stays
      // out even when marked.
      if (context_->strip_mode == strip_all && !marked)
        skip = true;
      if (!skip) {
        if (kind == coff_symbol_global || kind == coff_symbol_common) {
          // Globals other than functions are written by the global walk.
          global = true;
          skip = !coff_is_function_type(symbol.n_type);
        } else if (kind == coff_symbol_undefined) {
          global = true;
          skip = true;
        } else if (context_->discard_mode == discard_all_locals && !marked) {
          skip = true;
        }
      }
      // A static symbol of type 0 with auxiliary entries is how COFF describes a section; with its
      // section placed in the absolute section, there is no output section left for it to
      // describe.
      if (!skip && symbol.n_sclass == coff_class_static && symbol.n_type == 0 &&
          symbol.n_numaux > 0 && coff_placed_section(section) == &kaz_abs_section)
        skip = true;
      if (!skip && context_->strip_mode == strip_debugger && !marked &&
          (symbol.n_scnum == coff_section_debug ||
           (symbol.n_scnum == coff_section_absolute &&
            in_list(symbol.n_sclass, {1, 4, 8, 9, 11, 16, 17, 18, 102}))))
        skip = true;
      if (!skip && (context_->strip_mode == strip_some ||
                    context_->discard_mode == discard_local_labels)) {
        // Eight characters of an inline name plus a terminator, since a full inline name has none
        // of its own.
        char buffer[9];
        const char *name = coff_internal_symbol_name(input_, &symbol, buffer);
        if (name == nullptr)
          return false;
        if (!marked &&
            ((context_->strip_mode == strip_some &&
              kaz_hash_lookup(context_->keep_table, name, false, false) == nullptr) ||
             (!global && context_->discard_mode == discard_local_labels &&
              input_->file_vector->local_label_test(input_, name))))
          skip = true;
      }
      // Runs only for a tag that survived the tests above, so a stripped tag never enters the
      // merge table. merge_tag() may raise step to pass over the members as well.
      if (!skip && (output_->file_flags & FILE_TRADITIONAL) == 0 && tag_class(symbol.n_sclass) &&
          symbol.n_numaux == 1 && !merge_tag(i, &skip, &step))
        return false;

      if (!skip && !write_symbol(i, kind, global, step))
        return false;
      // Clears what the step passes over: the auxiliary entries, and the members of a merged tag.
      // The null section is what lets the relocation code reject an index that names no symbol.
      for (unsigned j = 1; j < step; j++) {
        state_->sym_sections[i + j] = nullptr;
        state_->sym_indexes[i + j] = -1;
      }
      i += step;
    }
    return true;
  }

  bool write_symbol(unsigned i, int kind, bool global, unsigned step)
  {
    // Works on a copy, because relocation and the later passes still need the input's own value,
    // section number and class.
    coff_symbol_record out = internal(i);
    if (coff_name_in_strings(out)) {
      char buffer[9];
      const char *name = coff_internal_symbol_name(input_, &out, buffer);
      if (name == nullptr || !put_string(name, &out.n_offset))
        return false;
    }
    if (out.n_sclass == coff_class_file) {
      // A file symbol's value is the index of the next file symbol, so the previous one is
      // corrected once this one's place is known. No rewrite is needed when write_symbols()
      // already guessed the index right.
      if (state_->last_file_index != -1 &&
          static_cast<long>(state_->last_file.n_value) != output_index_) {
        state_->last_file.n_value = static_cast<std::uint32_t>(output_index_);
        if (!rewrite(state_->last_file_index, [&](unsigned char *slot) {
              out_->swap_sym_out(output_, &state_->last_file, slot);
            }))
          return false;
      }
      state_->last_file_index = output_index_;
      state_->last_file = out;
    } else if (!debug_class(out.n_sclass) && out.n_scnum > 0) {
      kaz_section *section = state_->sym_sections[i];
      kaz_section *placed = coff_placed_section(section);
      out.n_scnum = placed == &kaz_abs_section ? std::int16_t{coff_section_absolute}
                                                : static_cast<std::int16_t>(placed->output_index);
      // Moves the value from the input section's address to its final one. With value 0x1010,
      // input section at 0x1000, offset 0x200 and output section at 0x4000, the result is 0x4210.
      out.n_value = static_cast<std::uint32_t>(out.n_value + section->offset_in_output +
                                               placed->section_vma - section->section_vma);
    }
    if ((context_->link_flags & kaz_link_flags::task_link) != 0 &&
        (out.n_sclass == coff_class_external || out.n_sclass == coff_class_weak_external))
      out.n_sclass = coff_class_static;
    out_->swap_sym_out(output_, &out, out_slot(output_index_));
    state_->sym_indexes[i] = output_index_;
    if (global) {
      coff_link_entry **entries = coff_link_entries(input_);
      coff_link_entry *entry = entries != nullptr ? entries[i] : nullptr;
      // A global's index is also kept in its link entry, where relocations of other inputs find
      // it, so a global without an entry cannot be written.
      if (entry == nullptr)
        return fail(kaz_err_bad_value);
      entry->coff_index = output_index_;
    }
    (void)kind;
    // Leaves the slots of the auxiliary entries unfilled; auxiliary_entries() fills them at index
    // + 1 onwards.
    output_index_ += step;
    return true;
  }

  // Compiler-made tag names ("~", "." or "$" first, after the symbol
  // prefix when there is one) are all the empty name.
  const char *merge_name(const char *name) const
  {
    auto marker = [](char c) { return c == '~' || c == '.' || c == '$'; };
    char prefix = input_->file_vector->symbol_prefix_char;
    if (marker(name[0]) || (prefix != 0 && name[0] == prefix && marker(name[1])))
      return "";
    return name;
  }

  // Merge types and their names stay in the link-wide merge table after this input is done, so the
  // input's pool must live as long as that table is searched.
  const char *pool_copy(const char *text)
  {
    std::size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(kaz_pool_alloc(input_, length + 1));
    if (copy != nullptr)
      std::memcpy(copy, text, length + 1);
    return copy;
  }

  // Order counts, and lists of different length differ. The tag indexes compared are output
  // indexes, so they mean the same whichever input a list came from.
  static bool same_elements(const coff_merge_element *a, const coff_merge_element *b)
  {
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
      if (std::strcmp(a->name, b->name) != 0 || a->type != b->type || a->tag_index != b->tag_index)
        return false;
    return a == nullptr && b == nullptr;
  }

  // A tag with exactly one auxiliary entry: dropped with its members when
  // an earlier input wrote one of the same name and members.
  bool merge_tag(unsigned i, bool *skip, unsigned *step)
  {
    const coff_symbol_record &symbol = internal(i);
    char buffer[9];
    const char *name = coff_internal_symbol_name(input_, &symbol, buffer);
    if (name == nullptr)
      return false;
    auto *entry = reinterpret_cast<coff_merge_entry *>(
        kaz_hash_lookup(state_->merge_table, merge_name(name), true, true));
    if (entry == nullptr)
      return false;
    auto *type = static_cast<coff_merge_type *>(kaz_pool_alloc(input_, sizeof(coff_merge_type)));
    if (type == nullptr)
      return false;
    *type = coff_merge_type{nullptr, symbol.n_sclass, 0, nullptr};

    coff_aux_record tag_aux;
    in_->swap_aux_in(input_, raw(i + 1), symbol.n_type, symbol.n_sclass, 0, 1, &tag_aux);
    long end = tag_aux.form == coff_aux_form::symbol ? tag_aux.x_sym.x_endndx : 0;
    // Keeps the member walk inside the table when the tag's end index is too large. A missing end
    // index gives 0, the walk finds no members, and the tag is written as usual.
    end = std::min<long>(end, count_);
    coff_merge_element **tail = &type->elements;
    for (long j = i + 2; j < end;) {
      coff_symbol_record &member = internal(static_cast<unsigned>(j));
      // Members are converted here because a merged tag makes symbols() jump over them, while
      // auxiliary_entries() still reads each one to step through the table. For a tag that is
      // kept, symbols() converts them again.
      in_->swap_sym_in(input_, raw(static_cast<unsigned>(j)), &member);
      state_->internal_syms[j].is_symbol = true;
      if (!coff_symbol_fits_table(input_, static_cast<unsigned>(j), member))
        return false;
      auto *element =
          static_cast<coff_merge_element *>(kaz_pool_alloc(input_, sizeof(coff_merge_element)));
      if (element == nullptr)
        return false;
      char member_buffer[9];
      const char *member_name = coff_internal_symbol_name(input_, &member, member_buffer);
      if (member_name == nullptr)
        return false;
      *element = coff_merge_element{nullptr, pool_copy(member_name), member.n_type, 0};
      if (element->name == nullptr)
        return false;
      if (member.n_numaux > 0 && member.n_type != 0 && member.n_sclass != 102) {
        coff_aux_record aux;
        in_->swap_aux_in(input_, raw(static_cast<unsigned>(j + 1)), member.n_type,
                         member.n_sclass, 0, member.n_numaux, &aux);
        // Only a tag before this one has its final output index already; a dropped one counts as
        // 0.
        long tag = aux.form == coff_aux_form::symbol ? aux.x_sym.x_tagndx : 0;
        // Members that refer forward keep 0.
        if (tag > 0 && tag < static_cast<long>(i))
          element->tag_index = std::max<long>(state_->sym_indexes[tag], 0);
      }
      *tail = element;
      tail = &element->next;
      j += 1 + member.n_numaux;
    }

    if (type->elements == nullptr) {
      kaz_pool_release(input_, type);
      return true;
    }
    for (coff_merge_type *seen = entry->merge_types; seen != nullptr; seen = seen->next) {
      if (seen->merge_class != type->merge_class || !same_elements(seen->elements, type->elements))
        continue;
      // Only an entry of an earlier input replaces this tag. If the equal tag is from this same
      // input, the search stops and both are written.
      if (seen->merge_index < base_) {
        kaz_pool_release(input_, type);
        // References to this tag now resolve to the earlier entry. The step covers the members
        // too: a tag at 10 with end index 16 gives 6, so symbols() goes on at 16.
        state_->sym_indexes[i] = seen->merge_index;
        *skip = true;
        *step = static_cast<unsigned>(end - i);
        return true;
      }
      break;
    }
    // The caller writes the tag right after this returns, at this very index, so nothing may be
    // written in between.
    type->merge_index = output_index_;
    type->next = entry->merge_types;
    entry->merge_types = type;
    return true;
  }

  bool auxiliary_entries()
  {
    coff_link_entry **entries = coff_link_entries(input_);
    for (unsigned i = 0; i < count_;) {
      const coff_symbol_record &symbol = internal(i);
      unsigned n = symbol.n_numaux;
      long index = state_->sym_indexes[i];
      coff_link_entry *owner = nullptr;
      // No entry of this input's own to patch: it was dropped, merged into an earlier one, or is a
      // global written later. Only the last has work here, and only when its auxiliary entries
      // were taken from this input, so that they are renumbered once and by the right table.
      if (index < base_) {
        coff_link_entry *entry = entries != nullptr ? entries[i] : nullptr;
        if (entry == nullptr || entry->aux_file != input_ || n == 0) {
          i += 1 + n;
          continue;
        }
        // A global the walk writes later: its own copy of the entries is
        // fixed.
        owner = entry;
        if (n != entry->aux_count) {
          kaz_report_assertion("coff_link_input", __LINE__);
          n = std::min<unsigned>(n, entry->aux_count);
        }
      }
      for (unsigned j = 0; j < n; j++) {
        coff_aux_record read;
        coff_aux_record *aux = &read;
        if (owner != nullptr)
          aux = &owner->aux_entries[j];
        else
          in_->swap_aux_in(input_, raw(i + 1 + j), symbol.n_type, symbol.n_sclass, j, n, &read);
        if (!fix_aux(i, j, symbol, aux, owner != nullptr))
          return false;
        if (owner == nullptr)
          out_->swap_aux_out(output_, aux, symbol.n_type, symbol.n_sclass, j, n,
                             out_slot(index + 1 + j));
      }
      // Steps by the symbol's own count, because n may have been lowered to what the link entry
      // holds.
      i += 1 + symbol.n_numaux;
    }
    return true;
  }

  bool fix_aux(unsigned i, unsigned j, const coff_symbol_record &symbol, coff_aux_record *aux,
               bool entry_owned)
  {
    if (symbol.n_sclass == coff_class_file) {
      coff_aux_file &file = aux->x_file;
      // An empty inline name with a nonzero offset is a file name kept in the input's string
      // table. It moves to the output's table; an inline name needs no change.
      if (aux->form == coff_aux_form::file && file.x_fname[0] == 0 && file.x_zeroes == 0 &&
          file.x_offset != 0) {
        if (file.x_offset < 4)
          kaz_report_assertion("coff_link_input", __LINE__);
        if (coff_load_string_table(input_) == nullptr)
          return false;
        // An offset past the table names no text.
        const char *name = file.x_offset < data_->string_table_size
                               ? data_->string_table + file.x_offset
                               : "";
        if (!put_string(name, &file.x_offset))
          return false;
      }
      return true;
    }
    if (aux->form != coff_aux_form::symbol)
      return true;
    coff_aux_symbol &fields = aux->x_sym;
    long count = count_;
    // The end index may name an entry that was dropped, so it moves on to the next one written.
    if (coff_aux_has_function_fields(symbol.n_type, symbol.n_sclass) && fields.x_endndx > 0 &&
        fields.x_endndx < count)
      fields.x_endndx = static_cast<std::int32_t>(next_written(fields.x_endndx));
    // A reference to a dropped tag becomes 0, which means no tag; one to a merged tag becomes the
    // earlier input's index.
    if (fields.x_tagndx > 0 && fields.x_tagndx < count) {
      long tag = state_->sym_indexes[fields.x_tagndx];
      fields.x_tagndx = static_cast<std::int32_t>(tag < 0 ? 0 : tag);
    }
    if (!entry_owned && j == 0 && symbol.n_sclass == coff_class_function &&
        !coff_name_in_strings(symbol) && std::strncmp(symbol.n_name, ".bf", 8) == 0)
      return chain_bf(i, fields, symbol, aux);
    return true;
  }

  // The output index of the first entry at or after K that this input
  // wrote, else the index after its symbols; made once, so that every end
  // index takes one step.
  long next_written(long k)
  {
    // Filled from the end backwards, so one pass serves all lookups. With base_ 50, indexes 50,
    // -1, -1, 52, -1, -1 and 54 as the next free index, the table is 50, 52, 52, 52, 54, 54.
    if (next_written_.empty()) {
      next_written_.resize(count_);
      long next = output_index_;
      for (long at = static_cast<long>(count_) - 1; at >= 0; at--) {
        if (state_->sym_indexes[at] >= base_)
          next = state_->sym_indexes[at];
        next_written_[at] = next;
      }
    }
    return next_written_[k];
  }

  // Each ".bf" whose end index is 0 names the next ".bf", in this input or
  // a later one.
  bool chain_bf(unsigned i, const coff_aux_symbol &fields, const coff_symbol_record &symbol,
                const coff_aux_record *aux)
  {
    long index = state_->sym_indexes[i];
    // The previous ".bf" may lie in an earlier input, already in the file; rewrite() handles both
    // cases.
    if (state_->last_bf_index != -1) {
      state_->last_bf.x_sym.x_endndx = static_cast<std::int32_t>(index);
      if (!rewrite(state_->last_bf_index, [&](unsigned char *slot) {
            out_->swap_aux_out(output_, &state_->last_bf, symbol.n_type, symbol.n_sclass, 0,
                               symbol.n_numaux, slot);
          }))
        return false;
    }
    if (fields.x_endndx != 0) {
      state_->last_bf_index = -1;
    } else {
      state_->last_bf = *aux;
      // Remembers the auxiliary entry, one past the symbol, since that is where the link to the
      // next ".bf" is stored.
      state_->last_bf_index = index + 1;
    }
    return true;
  }

  bool line_numbers()
  {
    if (context_->strip_mode != strip_none && context_->strip_mode != strip_some)
      return true;
    unsigned line_size = in_->line_size;
    for (kaz_section *o = input_->section_list; o != nullptr; o = o->next_section) {
      if (o->line_total == 0)
        continue;
      kaz_section *out = coff_placed_section(o);
      if (out == &kaz_abs_section || (out->section_flags & SECTION_HAS_CONTENTS) == 0)
        continue;
      std::size_t bytes = std::size_t{o->line_total} * line_size;
      if (!kaz_fits_in_file(input_, static_cast<std::uint64_t>(o->lines_pos), o->line_total,
                            line_size))
        return fail(kaz_err_truncated);
      if (!kaz_read_at(input_, static_cast<std::uint64_t>(o->lines_pos), state_->line_bytes, bytes))
        return false;
      kaz_vma offset = out->section_vma + o->offset_in_output - o->section_vma;
      // Lines of earlier inputs already in the output section come first; line_total counts them
      // and grows by the kept lines below.
      std::uint64_t lines_at = static_cast<std::uint64_t>(out->lines_pos) +
                               std::uint64_t{out->line_total} * out_->line_size;
      bool skipping = false;
      std::size_t kept = 0;
      for (unsigned n = 0; n < o->line_total; n++) {
        coff_line_record line;
        in_->swap_lineno_in(input_, state_->line_bytes + std::size_t{n} * line_size, &line);
        // Line number 0 opens a function and holds its symbol index instead of an address. Every
        // other record holds an address, which moves with its section.
        if (line.l_lnno != 0) {
          line.l_addr = static_cast<std::uint32_t>(line.l_addr + offset);
        } else if (line.l_addr < count_) {
          long k = state_->sym_indexes[line.l_addr];
          // Without its symbol a function's lines have nothing to belong to, so they are dropped
          // up to the next function record.
          if (k < 0) {
            skipping = true;
          } else {
            skipping = false;
            if (k >= base_)
              point_function_at_lines(k, lines_at + kept * out_->line_size);
            line.l_addr = static_cast<std::uint32_t>(k);
          }
        }
        if (skipping)
          continue;
        // Written over the buffer being read. That works because kept never exceeds n, so the
        // record overwritten has already been read.
        out_->swap_lineno_out(output_, &line, state_->line_bytes + kept * out_->line_size);
        kept++;
      }
      std::size_t written = kept * out_->line_size;
      if (kaz_seek_to(output_, static_cast<long>(lines_at), SEEK_SET) != 0 ||
          kaz_write_bytes(state_->line_bytes, written, output_) != written)
        return false;
      out->line_total += static_cast<unsigned>(kept);
    }
    return true;
  }

  // Stores the file position of the function's first line record in its auxiliary entry. K must be
  // an index this input wrote, as the entry is changed in the output buffer before that is
  // flushed.
  void point_function_at_lines(long k, std::uint64_t position)
  {
    unsigned char *slot = out_slot(k);
    coff_symbol_record symbol;
    out_->swap_sym_in(output_, slot, &symbol);
    if ((!coff_is_function_type(symbol.n_type) && symbol.n_sclass != coff_class_block) ||
        symbol.n_numaux == 0 || k + 1 >= output_index_)
      return;
    coff_aux_record aux;
    out_->swap_aux_in(output_, slot + symbol_size_, symbol.n_type, symbol.n_sclass, 0,
                      symbol.n_numaux, &aux);
    if (aux.form != coff_aux_form::symbol)
      return;
    aux.x_sym.x_lnnoptr = static_cast<std::uint32_t>(position);
    out_->swap_aux_out(output_, &aux, symbol.n_type, symbol.n_sclass, 0, symbol.n_numaux,
                       slot + symbol_size_);
  }

  bool write_symbols()
  {
    coff_file_data *out_data = coff_data(output_);
    // Assumes the next input opens with a file symbol, which would land at this index. If so,
    // write_symbol() need not go back into the file to correct it.
    if (state_->last_file_index >= base_) {
      state_->last_file.n_value = static_cast<std::uint32_t>(output_index_);
      out_->swap_sym_out(output_, &state_->last_file, out_slot(state_->last_file_index));
    }
    if (output_index_ > base_) {
      std::size_t bytes = std::size_t(output_index_ - base_) * symbol_size_;
      long at = static_cast<long>(out_data->symbols_pos + std::uint64_t(base_) * symbol_size_);
      if (kaz_seek_to(output_, at, SEEK_SET) != 0 ||
          kaz_write_bytes(state_->out_syms, bytes, output_) != bytes)
        return false;
    }
    // The next input takes its base_ from this count.
    out_data->raw_count = static_cast<unsigned>(output_index_);
    return true;
  }

  bool contents()
  {
    bool relocatable = global_relocatable();
    coff_link_entry **entries = coff_link_entries(input_);
    for (kaz_section *o = input_->section_list; o != nullptr; o = o->next_section) {
      if ((o->section_state_bits & SECTION_STATE_LINKER_MARK) == 0)
        continue;
      bool has_relocs = (o->section_flags & SECTION_RELOC) != 0;
      // An empty section is passed over, but relocations with no bytes to apply them to are an
      // error.
      if ((o->section_flags & SECTION_HAS_CONTENTS) == 0 || (o->stored_size == 0 && !has_relocs)) {
        if (has_relocs && o->reloc_total != 0) {
          kaz_error_hook(kaz_translate("%s: relocs in section `%s', but it has no contents"),
                         kaz_display_name(input_), o->section_name);
          return fail(kaz_err_no_contents);
        }
        continue;
      }
      kaz_section *out = coff_placed_section(o);
      unsigned char *contents = nullptr;
      if (coff_section_data *kept = coff_section_of(o); kept != nullptr && kept->contents != nullptr) {
        contents = kept->contents;
      } else {
        // The buffer holds the largest contents that fit their files.
        contents = state_->contents_bytes;
        if (o->stored_size != 0 && (!kaz_section_contents_fit_file(input_, o) ||
                                    !kaz_read_section_contents(input_, o, contents, 0,
                                                               o->stored_size)))
          return false;
      }
      if (has_relocs && o->reloc_total != 0) {
        coff_reloc_record *relocs = read_relocs(o, out);
        if (relocs == nullptr)
          return false;
        // Relocation needs the input's addresses and symbol indexes, so it comes before
        // carry_relocs(), which replaces both in the same records.
        if (!in_->relocate_section(output_, context_, input_, o, contents, relocs,
                                   state_->internal_syms, state_->sym_sections))
          return false;
        if (relocatable && out != &kaz_abs_section && !carry_relocs(o, out, relocs, entries))
          return false;
      }
      // Never writes more than the stored size, which is all that was read: final size 0x120 with
      // 0x100 stored writes 0x100.
      std::size_t size = o->final_size != 0 ? o->final_size : o->stored_size;
      size = std::min<std::size_t>(size, o->stored_size);
      if (out != &kaz_abs_section && size != 0 &&
          !kaz_write_section_contents(output_, out, contents,
                                      o->offset_in_output * kaz_file_octets(output_), size))
        return false;
    }
    return true;
  }

  coff_reloc_record *read_relocs(kaz_section *o, kaz_section *out)
  {
    coff_reloc_record *into = state_->int_relocs;
    bool relocatable = global_relocatable();
    // A relocatable link reads the records straight into the output section's array, after those
    // of earlier sections, and carry_relocs() then advances the total. Otherwise one scratch array
    // is reused for each section.
    if (relocatable) {
      if (out == &kaz_abs_section || state_->section_relocs == nullptr ||
          out->output_index >= state_->section_relocs_count)
        into = nullptr;
      else
        into = state_->section_relocs[out->output_index].relocs + out->reloc_total;
    }
    if (into == nullptr) {
      fail(kaz_err_bad_value);
      return nullptr;
    }
    return coff_load_internal_relocs(input_, o, false, state_->ext_relocs, relocatable, into);
  }

  bool carry_relocs(kaz_section *o, kaz_section *out, coff_reloc_record *relocs,
                    coff_link_entry **entries)
  {
    coff_section_relocs &pair = state_->section_relocs[out->output_index];
    kaz_vma offset = out->section_vma + o->offset_in_output - o->section_vma;
    for (unsigned k = 0; k < o->reloc_total; k++) {
      coff_reloc_record &rel = relocs[k];
      pair.reloc_entries[out->reloc_total + k] = nullptr;
      rel.r_vaddr += offset;
      long index = static_cast<std::int32_t>(rel.r_symndx);
      if (index == -1 || index < 0 || index >= static_cast<long>(count_))
        continue;
      coff_link_entry *entry = entries != nullptr ? entries[index] : nullptr;
      if (entry != nullptr) {
        if (entry->coff_index >= 0) {
          rel.r_symndx = static_cast<std::uint32_t>(entry->coff_index);
        } else {
          // The global has no output index yet. The entry is noted beside the relocation so the
          // index can be filled in later, and coff_index_wanted records on the entry that
          // something refers to it.
          pair.reloc_entries[out->reloc_total + k] = entry;
          entry->coff_index = coff_index_wanted;
        }
      } else if (state_->sym_indexes[index] != -1) {
        rel.r_symndx = static_cast<std::uint32_t>(state_->sym_indexes[index]);
      } else {
        // The relocation names a local symbol that was not written; the hook decides whether the
        // link goes on.
        char buffer[9];
        const char *name = coff_internal_symbol_name(input_, &internal(static_cast<unsigned>(index)),
                                                     buffer);
        if (name == nullptr)
          return false;
        if (!context_->hooks->report_unattached_reloc(context_, name, input_, o, rel.r_vaddr))
          return false;
      }
    }
    out->reloc_total += o->reloc_total;
    return true;
  }
};

}  // namespace

kaz_hash_entry *coff_merge_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                     const char *name)
{
  // A caller that has already allocated a larger entry passes it in; only a null entry is
  // allocated here. The cast below needs the hash entry to sit at the start of coff_merge_entry.
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(coff_merge_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_hash_new_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  reinterpret_cast<coff_merge_entry *>(entry)->merge_types = nullptr;
  return entry;
}

bool coff_mark_reloc_symbols(coff_final_link_state *state, kaz_file *input)
{
  if ((input->file_flags & FILE_HAS_SYMBOLS) == 0)
    return true;
  bool relocatable = (state->context->link_flags & kaz_link_flags::relocatable_output) != 0;
  unsigned count = coff_data(input)->raw_count;
  for (kaz_section *o = input->section_list; o != nullptr; o = o->next_section) {
    if ((o->section_flags & SECTION_RELOC) == 0 || o->reloc_total == 0)
      continue;
    kaz_section *out = coff_placed_section(o);
    if (out == &kaz_abs_section)
      continue;
    // Loads into the same place that contents() uses later, but leaves the output section's total
    // alone, so the later load simply overwrites these records.
    coff_reloc_record *into = state->int_relocs;
    if (relocatable) {
      if (state->section_relocs == nullptr || out->output_index >= state->section_relocs_count)
        continue;
      into = state->section_relocs[out->output_index].relocs + out->reloc_total;
    }
    if (into == nullptr)
      continue;
    coff_reloc_record *relocs =
        coff_load_internal_relocs(input, o, false, state->ext_relocs, relocatable, into);
    if (relocs == nullptr)
      continue;
    // A relocation with no symbol has index -1, which as an unsigned value is far above count and
    // marks nothing.
    for (unsigned k = 0; k < o->reloc_total; k++)
      if (relocs[k].r_symndx < count)
        state->sym_indexes[relocs[k].r_symndx] = -1;
  }
  return true;
}

// Each input gets a fresh object, so base_ is read from the output's symbol count after the
// previous input has updated it.
bool _kaz_coff_link_input_kaz(coff_final_link_state *state, kaz_file *input)
{
  return input_link(state, input).run();
}
