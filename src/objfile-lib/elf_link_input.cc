// One regular input of an ELF final link: its local symbols go into the
// output symbol table, each section the link keeps is relocated by the back
// end and written to its place, and, when the output carries relocations,
// they are rewritten to output offsets and symbol indexes and appended.
// Relocations against discarded sections are neutralised or reported.  The
// relocations a link order asks for directly become output relocations too.

#include "objfile-lib/stabs_merge.h"
#include "objfile-lib/merge_sections.h"
#include "objfile-lib/eh_frame.h"
#include "objfile-lib/elf_link_final.h"
#include "objfile-lib/kaz_bytes.h"

#include <cstring>
#include <string>

namespace {

bool relocatable(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::relocatable_output) != 0;
}

// Also true for a final link that keeps its relocations. Such a link writes them with full
// addresses, while relocatable() alone decides whether offsets stay section-relative.
bool emits_relocations(const kaz_link_context *context)
{
  return (context->link_flags
          & (kaz_link_flags::relocatable_output | kaz_link_flags::emit_relocations))
         != 0;
}

// Returns false in every case, so a caller can report the index and fail in one return statement.
bool bad_index(kaz_file *file, unsigned long index)
{
  kaz_error_hook(kaz_translate("%s: bad symbol index: %d"), kaz_display_name(file),
                 static_cast<int>(index));
  kaz_record_error(kaz_err_bad_value);
  return false;
}

// The section a local symbol's index names in FILE.
kaz_section *local_symbol_section(kaz_file *file, const elf_symbol_fields &symbol)
{
  std::uint32_t index = symbol.st_shndx;
  if (index == SHN_UNDEF)
    return &kaz_und_section;
  // The extended flag is tested before the reserved values: an index taken from the extension
  // table may equal the number of SHN_ABS or SHN_COMMON and still name a real section.
  if (symbol.shndx_extended || elf_is_real_index(index))
    return kaz_elf_section_of_index(file, index);
  if (index == SHN_ABS)
    return &kaz_abs_section;
  if (index == SHN_COMMON)
    return &kaz_com_section;
  // Other reserved indexes have no section here. output_locals records the null and leaves such a
  // symbol out.
  return nullptr;
}

// A local symbol as the output has it; false when its section has no
// index in the output.
bool output_local(elf_final_link_state *state, const elf_symbol_fields &input,
                  kaz_section *section, elf_symbol_fields *out)
{
  *out = input;
  // The flag copied from the input describes the input's section index, which is replaced below by
  // one of the output's.
  out->shndx_extended = false;
  // The absolute, undefined and common sections have no place in the output, so their symbols keep
  // the input value and take the matching reserved index.
  if (section == &kaz_abs_section) {
    out->st_shndx = SHN_ABS;
    return true;
  }
  if (section == &kaz_und_section) {
    out->st_shndx = SHN_UNDEF;
    return true;
  }
  if (section == &kaz_com_section) {
    out->st_shndx = SHN_COMMON;
    return true;
  }
  kaz_section *target = section->output_section_of;
  if (target == nullptr) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  long index = kaz_elf_section_index(state->output, target);
  if (index < 0)
    return false;
  out->st_shndx = static_cast<std::uint32_t>(index);
  // A value of 0x10 in a section placed at 0x200 becomes 0x210 in relocatable output. In a final
  // link with the output section at 0x8000 it becomes 0x8210, and a thread-local symbol is then
  // turned from that address into a segment offset, so the address must be added first.
  out->st_value = input.st_value + section->offset_in_output;
  if (!relocatable(state->context)) {
    out->st_value += target->section_vma;
    if (elf_st_type(input.st_info) == STT_TLS)
      out->st_value = elf_tls_relative(state, out->st_value);
  }
  return true;
}

// One input being processed.
struct input_run {
  elf_final_link_state *state;
  kaz_file *input;
  kaz_link_context *context;
  kaz_file *output;
  // Points into the symbol table cached on the input or into the state's shared buffer. The run
  // does not own it.
  elf_symbol_fields *locals = nullptr;
  unsigned long local_count = 0;
  unsigned long first_global = 0;
  // Counts locals and globals together. It is the bound for every symbol index found in a
  // relocation.
  unsigned long symbol_total = 0;

  bool read_locals()
  {
    elf_file_data *data = elf_data(input);
    elf_local_symbol_counts(input, &local_count, &first_global);
    symbol_total = data->symtab_header.sh_size / 16;
    // The state is shared by successive inputs, so both tables are reset here. An index of -1
    // means not written to the output, and a null section means not yet resolved.
    state->indices.assign(local_count, -1);
    // The extra element keeps the vector from being empty when the input has no locals.
    state->sections.assign(local_count + 1, nullptr);
    // Cached contents are used as already decoded symbols, so nothing is read from the file in
    // that case.
    if (data->symtab_header.contents != nullptr) {
      locals = reinterpret_cast<elf_symbol_fields *>(data->symtab_header.contents);
      return true;
    }
    state->internal_symbols.resize(local_count + 1);
    locals = state->internal_symbols.data();
    // An input without locals succeeds without a read.
    return local_count == 0
           || kaz_elf_read_elf_symbols(input, &data->symtab_header, local_count, 0, locals,
                                       nullptr, nullptr)
                  != nullptr;
  }

  // Writes local symbol I when it is to be output.
  bool output_locals()
  {
    bool relocating = relocatable(context);
    for (unsigned long i = 0; i < local_count; i++) {
      const elf_symbol_fields &symbol = locals[i];
      // A bad symbol table can mix globals in with the locals. Skipping them here leaves their
      // section null, and discarded_targets and emit_relocations later take that null as the sign
      // of a global.
      if (elf_data(input)->bad_symbol_table && elf_st_bind(symbol.st_info) != STB_LOCAL)
        continue;
      kaz_section *section = local_symbol_section(input, symbol);
      // Recorded before the tests that drop a symbol, because relocation needs the section of a
      // local even when the symbol itself is not written.
      state->sections[i] = section;
      // Symbol 0 is the null entry. Section symbols are not copied either, since emit_relocations
      // points their relocations at the output section instead.
      if (i == 0 || elf_st_type(symbol.st_info) == STT_SECTION
          || context->strip_mode == strip_all || context->discard_mode == discard_all_locals)
        continue;
      // Drops symbols of sections whose contents the link did not keep, and in a final link those
      // of excluded sections. A section without contents passes the mark test, so its symbols can
      // stay even when it is unmarked.
      if ((symbol.shndx_extended || elf_is_real_index(symbol.st_shndx)) && section != nullptr
          && (((section->section_state_bits & SECTION_STATE_LINKER_MARK) == 0
               && (section->section_flags & SECTION_HAS_CONTENTS) != 0)
              || (!relocating && (section->section_flags & SECTION_EXCLUDED) != 0)))
        continue;
      if (section == nullptr)
        continue;
      const char *name = kaz_elf_symbol_name(input, &symbol);
      if (name == nullptr)
        return false;
      // Without a keep table, strip_some drops every local that gets this far.
      if (context->strip_mode == strip_some
          && (context->keep_table == nullptr
              || kaz_hash_lookup(context->keep_table, name, false, false) == nullptr))
        continue;
      const kaz_target_vector *v = input->file_vector;
      // Local labels go in discard_local_labels mode. In discard_sec_merge mode they go only from
      // mergeable sections of a final link, where merging can move the data they point at.
      if (v->local_label_test != nullptr && v->local_label_test(input, name)
          && (context->discard_mode == discard_local_labels
              || (context->discard_mode == discard_sec_merge
                  && (section->section_flags & SECTION_MERGEABLE) != 0 && !relocating)))
        continue;
      if (!write_local(i, name))
        return false;
    }
    return true;
  }

  // Called for the locals kept by output_locals, and again from emit_relocations for a dropped
  // local that a relocation turns out to need.
  bool write_local(unsigned long i, const char *name)
  {
    elf_symbol_fields out;
    if (!output_local(state, locals[i], state->sections[i], &out))
      return false;
    // The count before the write is the index the symbol will have, so it is taken ahead of the
    // call that appends it.
    state->indices[i] = static_cast<long>(output->symbol_count);
    return elf_link_output_symbol(state, name, &out, state->sections[i]);
  }

  // Relocations against discarded places: neutralised in debugging
  // information and duplicates, reported elsewhere.
  bool discarded_targets(kaz_section *section, elf_reloc_fields *relocs, std::size_t count)
  {
    for (std::size_t k = 0; k < count; k++) {
      elf_reloc_fields &r = relocs[k];
      // The upper 24 bits of r_info hold the symbol index and the low 8 the type: 0x0502 is symbol
      // 5, type 2.
      unsigned long index = r.r_info >> 8;
      // Checked before the index is used on the per-symbol tables or to look up a global.
      if (index >= symbol_total)
        return bad_index(input, index);
      bool debug = (section->section_flags & SECTION_DEBUG_INFO) != 0;
      // With a bad symbol table an index below local_count may still be a global, which the null
      // section left by output_locals shows.
      if (index < local_count
          && (!elf_data(input)->bad_symbol_table || state->sections[index] != nullptr)) {
        kaz_section *target = state->sections[index];
        if (target == nullptr || !elf_section_discarded(target))
          continue;
        if (debug || (target->section_flags & SECTION_DISCARD_DUPLICATES) != 0) {
          if (index == 0)
            kaz_report_assertion("elflink", __LINE__);
          // Clears the symbol and keeps the type and offset, so 0x0502 becomes 0x02. The back end
          // then sees a relocation against symbol 0 with no addend.
          r.r_info &= 0xff;
          r.r_addend = 0;
          continue;
        }
        // The hook takes a finished name, so the section name is put into the translated text by
        // hand. A translation without the placeholder is passed on unchanged.
        std::string text = std::string(kaz_translate("local symbols in discarded section %s"));
        std::size_t at = text.find("%s");
        if (at != std::string::npos)
          text.replace(at, 2, target->section_name);
        // A true result from the hook lets the link go on with this relocation unchanged; false
        // ends the processing of the input.
        if (!context->hooks->report_undefined(context, text.c_str(), input, section, r.r_offset,
                                              true))
          return false;
        continue;
      }
      elf_link_entry *entry = elf_global_of_index(input, index, first_global);
      // The link kind is tested first because the defining section is read from a union that holds
      // it just for defined symbols.
      if (entry == nullptr
          || (entry->link.link_kind != link_defined && entry->link.link_kind != link_defined_weak)
          || !elf_section_discarded(entry->link.u.def.def_section))
        continue;
      if (debug) {
        if (index == 0)
          kaz_report_assertion("elflink", __LINE__);
        // Unlike the local case above, this clears the whole record, including its type and
        // offset.
        r = elf_reloc_fields{};
        continue;
      }
      if (!context->hooks->report_undefined(context, entry->link.root.name, input, section,
                                            r.r_offset, true))
        return false;
    }
    return true;
  }

  // Rewrites SECTION's relocations to output places and symbols and
  // appends them to its output section.
  bool emit_relocations(kaz_section *section, elf_reloc_fields *relocs, std::size_t count)
  {
    kaz_section *out = section->output_section_of;
    elf_section_data *out_data = elf_section_of(out);
    elf_section_data *in_data = elf_section_of(section);
    const elf_backend_record *backend = elf_backend(output);
    // Section-symbol addends are adjusted below only for a back end with this flag and for 12-byte
    // input entries, the form that carries an addend.
    bool rela_normal = (backend->backend_flags & 0x20) != 0 && in_data->reloc_header.sh_entsize == 12;
    // One entry in the file may expand to several internal records. Zero counts as one, so the
    // division below is defined.
    unsigned per_entry = backend->size_record->relocs_per_entry;
    if (per_entry == 0)
      per_entry = 1;
    // Entries already written to both output tables come before this section's. The slot must be
    // computed before elf_link_output_relocs advances the counts. With 10 entries written and two
    // records per entry, record 3 belongs to slot 11.
    std::size_t slot = std::size_t{out_data->reloc_count_1} + out_data->reloc_count_2;
    // Offsets are section-relative in relocatable output and addresses otherwise. With the section
    // at 0x40 of an output section at 0x1000, offset 8 becomes 0x48 or 0x1048.
    kaz_vma base = section->offset_in_output + (relocatable(context) ? 0 : out->section_vma);
    kaz_vma last = base;
    for (std::size_t k = 0; k < count; k++) {
      elf_reloc_fields &r = relocs[k];
      std::size_t entry_slot = slot + k / per_entry;
      kaz_vma mapped = kaz_elf_output_offset(output, context, section, r.r_offset);
      // Both values mean that the place has no offset in the output. The record is still written,
      // because the output routine takes the entry count from the input header, so it becomes an
      // empty one. Reusing the last good offset keeps it in line with its neighbours.
      if (mapped == ~kaz_vma{0} || mapped == ~kaz_vma{0} - 1) {
        r = elf_reloc_fields{last, 0, 0};
        continue;
      }
      r.r_offset = mapped + base;
      last = r.r_offset;
      unsigned long index = r.r_info >> 8;
      unsigned type = r.r_info & 0xff;
      // A relocation without a symbol needs just its new offset.
      if (index == 0)
        continue;
      if (index >= symbol_total)
        return bad_index(input, index);
      bool global = index >= local_count
                    || (elf_data(input)->bad_symbol_table && state->sections[index] == nullptr);
      long new_index;
      if (global) {
        elf_link_entry *entry = elf_global_of_index(input, index, first_global);
        if (entry == nullptr)
          return bad_index(input, index);
        if (entry->symbol_index >= 0)
          kaz_report_assertion("elflink", __LINE__);
        // The global has no output index yet. Marking it -2 asks for it to be written, and its
        // entry is kept in the slot so the index can be filled in later; until then the relocation
        // holds 0.
        entry->symbol_index = -2;
        out_data->reloc_link_entries[entry_slot] = entry;
        new_index = 0;
      } else {
        // A null slot says that the index stored in the relocation is already final.
        out_data->reloc_link_entries[entry_slot] = nullptr;
        const elf_symbol_fields &symbol = locals[index];
        kaz_section *target = state->sections[index];
        if (elf_st_type(symbol.st_info) == STT_SECTION) {
          if (target == nullptr || (target != &kaz_abs_section && target->owner_file == nullptr)) {
            kaz_record_error(kaz_err_bad_value);
            return false;
          }
          // Absolute targets, and sections with no place in the output, have no section symbol to
          // refer to, so symbol 0 is used.
          if (target == &kaz_abs_section || target->output_section_of == &kaz_abs_section
              || target->output_section_of == nullptr) {
            new_index = 0;
          } else {
            // The output section's index serves directly as the symbol index. As the reference
            // moves from the input section to the output section, the addend must grow by the
            // distance between them: addend 8 in a section placed at 0x40 becomes 0x48.
            new_index = target->output_section_of->output_index;
            if (new_index == 0)
              kaz_report_assertion("elflink", __LINE__);
            if (rela_normal)
              r.r_addend += static_cast<std::int32_t>(target->offset_in_output);
          }
        } else {
          // This local was dropped by output_locals, but a relocation now needs it, so it is
          // written here. Its index is then recorded, and later relocations reuse it. With
          // strip_all no symbol may be added, and the request is an error.
          if (state->indices[index] == -1) {
            if (context->strip_mode == strip_all) {
              kaz_record_error(kaz_err_bad_operation);
              return false;
            }
            const char *name = kaz_elf_symbol_name(input, &symbol);
            if (name == nullptr || target == nullptr || !write_local(index, name))
              return false;
          }
          new_index = state->indices[index];
        }
      }
      // Puts the new index above the unchanged type: index 7 with type 2 gives 0x0702.
      r.r_info = static_cast<std::uint32_t>(new_index << 8) | type;
    }
    if (in_data->reloc_header.sh_size != 0
        && !elf_link_output_relocs(output, section, &in_data->reloc_header, relocs))
      return false;
    if (in_data->reloc_header_2 != nullptr && in_data->reloc_header_2->sh_size != 0) {
      // The internal records of the second relocation section follow those of the first. If the
      // first holds 96 bytes of 12-byte entries, the second starts after 8 entries, each per_entry
      // records long.
      std::size_t first_entries = in_data->reloc_header.sh_entsize == 0
                                      ? 0
                                      : in_data->reloc_header.sh_size
                                            / in_data->reloc_header.sh_entsize;
      if (!elf_link_output_relocs(output, section, in_data->reloc_header_2,
                                  relocs + first_entries * per_entry))
        return false;
    }
    return true;
  }

  bool section(kaz_section *section)
  {
    elf_section_data *own = elf_section_of(section);
    std::uint32_t size = section->stored_size;
    unsigned char *contents;
    // Cached contents are handed to the back end directly, without a copy.
    if (own != nullptr && own->this_header.contents != nullptr) {
      contents = own->this_header.contents;
    } else {
      // A size the file cannot hold fails before the buffer is made.
      if (!kaz_section_contents_fit_file(input, section))
        return false;
      // At least one byte, so that an empty section still gets a valid buffer pointer.
      state->contents.resize(size == 0 ? 1 : size);
      contents = state->contents.data();
      if (size != 0 && !kaz_read_section_contents(input, section, contents, 0, size))
        return false;
    }
    unique_malloc_ptr<elf_reloc_fields> owned;
    elf_reloc_fields *relocs = nullptr;
    std::size_t count = 0;
    const elf_backend_record *backend = elf_backend(output);
    if ((section->section_flags & SECTION_RELOC) != 0 && section->reloc_total != 0) {
      relocs = elf_link_read_relocs(input, section, nullptr, nullptr, false);
      if (relocs == nullptr)
        return false;
      // Records cached on the section belong to it. Only a separately allocated array is handed to
      // the owner that frees it on every return path.
      if (relocs != own->cached_relocs)
        owned.reset(relocs);
      // Counts internal records, not file entries.
      count = std::size_t{section->reloc_total} * backend->size_record->relocs_per_entry;
      // Must come before the back end runs, since it edits the records in place. A relocatable
      // link skips the check.
      if (!relocatable(context) && !elf_section_ignores_discarded_relocs(section)
          && !discarded_targets(section, relocs, count))
        return false;
    }
    // Has to run before emit_relocations, which overwrites the offsets and symbol indexes. The
    // back end looks symbols up by their input indexes in the locals and sections passed here.
    if (backend->relocate_section != nullptr
        && !backend->relocate_section(output, context, input, section, contents, relocs, locals,
                                      state->sections.data()))
      return false;
    if (relocs != nullptr && emits_relocations(context)
        && !emit_relocations(section, relocs, count))
      return false;
    // Stabs, merged and exception-frame sections go through their editors,
    // which write what the link kept of them.
    void **special_info = &elf_section_of(section)->special_info;
    // These three kinds return from their editor, so the plain write below is not reached and
    // cannot overwrite the edited result.
    switch (kaz_section_kind(section)) {
    case kaz_contents_stabs:
      return kaz_stabs_write_section(output, &elf_link_table_of(context)->stabs_info, section,
                                     special_info, contents);
    case kaz_contents_mergeable:
      return kaz_merge_write_section(output, section, *special_info);
    case kaz_contents_exception_frames:
      return elf_write_eh_frame(output, context, section, contents);
    default:
      break;
    }
    // An excluded section has been relocated by now, and its relocations emitted if asked for, but
    // its bytes are not written.
    if ((section->section_flags & SECTION_EXCLUDED) != 0)
      return true;
    // A final size of zero means that the stored size applies. The result is capped at the stored
    // size because the buffer holds no more: with 0x100 bytes stored, a final size of 0xe0 writes
    // 0xe0, and 0x120 writes 0x100.
    std::uint32_t written = section->final_size != 0 ? section->final_size : size;
    if (written > size)
      written = size;
    return written == 0
           || kaz_write_section_contents(output, section->output_section_of, contents,
                                         section->offset_in_output, written);
  }

  bool run()
  {
    // A dynamic input adds no locals or section contents here.
    if ((input->file_flags & FILE_DYNAMIC) != 0)
      return true;
    // Locals come first: section() relies on the sections and output indexes that this step fills
    // in.
    if (!read_locals() || !output_locals())
      return false;
    for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section) {
      // Handles only sections that the link marked, that have contents and a place in the output,
      // and that the linker did not make itself. An empty section is still visited when it carries
      // relocations.
      if ((s->section_state_bits & SECTION_STATE_LINKER_MARK) == 0
          || (s->section_flags & SECTION_HAS_CONTENTS) == 0
          || (s->stored_size == 0 && (s->section_flags & SECTION_RELOC) == 0)
          || (s->section_flags & SECTION_LINKER_MADE) != 0 || s->output_section_of == nullptr)
        continue;
      if (!section(s))
        return false;
    }
    return true;
  }
};

} // namespace

bool elf_link_input_file(elf_final_link_state *state, kaz_file *input)
{
  // The remaining members take their defaults. The run works in the state's buffers, so inputs
  // must be processed one after another.
  input_run run{state, input, state->context, state->output};
  return run.run();
}

bool elf_link_output_relocs(kaz_file *output, kaz_section *input_section,
                            const elf_section_header *input_header,
                            const elf_reloc_fields *relocs)
{
  kaz_section *out = input_section->output_section_of;
  elf_section_data *out_data = elf_section_of(out);
  elf_section_header *header = &out_data->reloc_header;
  unsigned *count = &out_data->reloc_count_1;
  // An output section may have two relocation tables, told apart by entry size, each with its own
  // count. The input's entries go to the table whose size matches, and if neither does the link
  // fails.
  if (header->sh_entsize != input_header->sh_entsize) {
    header = out_data->reloc_header_2;
    count = &out_data->reloc_count_2;
    if (header == nullptr || header->sh_entsize != input_header->sh_entsize) {
      kaz_error_hook(kaz_translate("%s: relocation size mismatch in %s section %s"),
                     output->file_name, kaz_display_name(input_section->owner_file),
                     input_section->section_name);
      kaz_record_error(kaz_err_wrong_member_format);
      return false;
    }
  }
  const elf_size_record *sizes = elf_backend(output)->size_record;
  // Entries of 8 bytes have no addend field and those of 12 bytes do; each form has its own
  // writer.
  auto out_fn = header->sh_entsize == 8 ? sizes->rel_out : header->sh_entsize == 12 ? sizes->rela_out : nullptr;
  if (out_fn == nullptr)
    kaz_internal_abort("elflink", __LINE__, "elf_link_output_relocs");
  unsigned per_entry = sizes->relocs_per_entry == 0 ? 1 : sizes->relocs_per_entry;
  // The entry sizes were matched above and are 8 or 12 here, so neither division is by zero.
  std::size_t entries = input_header->sh_size / input_header->sh_entsize;
  std::size_t room = header->sh_size / header->sh_entsize;
  // The output buffer must already be allocated and large enough. A 60-byte table of 12-byte
  // entries has room for 5, so with 4 written a section bringing 2 more stops the link.
  if (header->contents == nullptr || *count + entries > room)
    kaz_internal_abort("elflink", __LINE__, "elf_link_output_relocs");
  // Appends after the entries of earlier sections and then advances the count, which the next
  // section uses for its slots and position.
  for (std::size_t k = 0; k < entries; k++)
    out_fn(output, &relocs[k * per_entry],
           header->contents + (std::size_t{*count} + k) * header->sh_entsize);
  *count += static_cast<unsigned>(entries);
  return true;
}

// Resolves the target to a symbol index, puts the addend where the relocation form expects it, and
// appends one entry to the section's first relocation table.
bool elf_reloc_link_order(kaz_file *output, kaz_link_context *context,
                          kaz_section *output_section, kaz_link_order *order)
{
  kaz_link_reloc_request *request = order->u.reloc;
  const kaz_howto *howto = output->file_vector->howto_for_code(output, request->reloc_code);
  if (howto == nullptr) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  elf_section_data *out_data = elf_section_of(output_section);
  std::size_t slot = std::size_t{out_data->reloc_count_1} + out_data->reloc_count_2;
  kaz_vma addend = request->addend;
  long index = 0;
  const char *name;
  if (order->order_kind == order_section_reloc) {
    index = request->target.section->output_index;
    if (index == 0)
      kaz_report_assertion("elflink", __LINE__);
    out_data->reloc_link_entries[slot] = nullptr;
    name = request->target.section->section_name;
  } else {
    name = request->target.symbol_name;
    auto *entry = reinterpret_cast<elf_link_entry *>(
        kaz_link_lookup_wrapped(output, context, name, false, false, true));
    // A defined symbol is replaced by its output section, so the addend takes up the section's
    // place. With the output section at 0x1000, the input section at 0x20 and an addend of 4, the
    // result is 0x1024.
    if (entry != nullptr
        && (entry->link.link_kind == link_defined || entry->link.link_kind == link_defined_weak)) {
      kaz_section *section = entry->link.u.def.def_section;
      index = section->output_section_of->output_index;
      out_data->reloc_link_entries[slot] = nullptr;
      addend += section->output_section_of->section_vma + section->offset_in_output;
    } else if (entry != nullptr) {
      // As in emit_relocations, the symbol is marked as needed and its entry kept until it has an
      // index.
      entry->symbol_index = -2;
      out_data->reloc_link_entries[slot] = entry;
    } else {
      out_data->reloc_link_entries[slot] = nullptr;
      // If the hook lets an unknown name pass, the relocation is written against symbol 0.
      if (!context->hooks->report_unattached_reloc(context, name, nullptr, nullptr, 0))
        return false;
    }
  }
  // For this kind the addend lives in the section's bytes, so it is applied to a zeroed field and
  // written at the order's offset. A zero addend needs no write.
  if (howto->addend_in_place && addend != 0) {
    unsigned size = kaz_get_reloc_size(howto);
    std::vector<unsigned char> buffer(size, 0);
    kaz_reloc_status status = _kaz_relocate_contents(howto, output, addend, buffer.data());
    // An overflow is reported and, if the hook agrees, the field is still written. Any other
    // failure aborts.
    if (status == kaz_reloc_overflow) {
      if (!context->hooks->report_reloc_overflow(context, name, howto->howto_name, addend,
                                                 nullptr, nullptr, 0))
        return false;
    } else if (status != kaz_reloc_ok) {
      kaz_internal_abort("elflink", __LINE__, "elf_reloc_link_order");
    }
    if (!kaz_write_section_contents(output, output_section, buffer.data(), order->output_offset,
                                    size))
      return false;
  }
  const elf_size_record *sizes = elf_backend(output)->size_record;
  elf_reloc_fields entry{};
  entry.r_offset = order->output_offset
                   + ((context->link_flags & kaz_link_flags::relocatable_output) != 0
                          ? 0
                          : output_section->section_vma);
  entry.r_info = static_cast<std::uint32_t>(index << 8) | howto->howto_code;
  elf_section_header *header = &out_data->reloc_header;
  std::size_t width = header->sh_type == SHT_REL ? 8 : 12;
  // The check covers the entry about to be added: with 4 written, a fifth 12-byte entry needs a
  // table of at least 60 bytes.
  if (header->contents == nullptr || (std::size_t{out_data->reloc_count_1} + 1) * width > header->sh_size)
    kaz_internal_abort("elflink", __LINE__, "elf_reloc_link_order");
  unsigned char *place = header->contents + std::size_t{out_data->reloc_count_1} * width;
  // The 8-byte form has no addend field, so there the addend can be carried only by the section
  // contents written above.
  if (header->sh_type == SHT_REL) {
    sizes->rel_out(output, &entry, place);
  } else {
    entry.r_addend = static_cast<std::int32_t>(addend);
    sizes->rela_out(output, &entry, place);
  }
  // Advanced last, since the slot and the write position were both taken from the old count.
  out_data->reloc_count_1 += 1;
  return true;
}
