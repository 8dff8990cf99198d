// The ELF final link: once every input is added and the dynamic sections
// are sized, count the relocations each output section carries, lay the
// file out, write the symbol table (section symbols, each input's locals,
// the globals made local, the other globals), relocate and copy every
// input section, number the output relocations' symbols, sort the dynamic
// relocations, fill ".dynamic" and write the linker-made sections.

#include "objfile-lib/eh_frame.h"
#include "objfile-lib/stabs_merge.h"
#include "objfile-lib/elf_link_final.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_elf_dynamic.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Not among the tags the dynamic sections add.
constexpr std::uint32_t DT_RELA = 7;
constexpr std::uint32_t DT_RELASZ = 8;
// The two count tags take the place of a spare DT_NULL in fill_dynamic: DT_RELACOUNT when the
// sorted relocation section is SHT_RELA, DT_RELCOUNT when it is SHT_REL.
constexpr std::uint32_t DT_RELACOUNT = 0x6ffffff9;
constexpr std::uint32_t DT_RELCOUNT = 0x6ffffffa;

// The ".dynamic" tags whose value is an output section's address or size.
struct section_tag {
  std::uint32_t tag;
  const char *section;
  // True makes fill_dynamic store the section's size, false its address.
  bool size;
};
// fill_dynamic searches this table by tag. A tag without a row keeps the value it already had,
// while a tag whose output section is absent makes the link fail.
constexpr section_tag section_tags[] = {
    {DT_PREINIT_ARRAYSZ, ".preinit_array", true}, {DT_INIT_ARRAYSZ, ".init_array", true},
    {DT_FINI_ARRAYSZ, ".fini_array", true},       {DT_PREINIT_ARRAY, ".preinit_array", false},
    {DT_INIT_ARRAY, ".init_array", false},        {DT_FINI_ARRAY, ".fini_array", false},
    {DT_HASH, ".hash", false},                    {DT_STRTAB, ".dynstr", false},
    {DT_SYMTAB, ".dynsym", false},                {DT_VERDEF, ".zub.version_d", false},
    {DT_VERNEED, ".zub.version_r", false},        {DT_VERSYM, ".zub.version", false},
};

bool has_flag(const kaz_link_context *context, std::uint32_t flag)
{
  return (context->link_flags & flag) != 0;
}

// Size in bytes of one ELF32 relocation in the given section: offset and info words make 8, and
// the addend word of the RELA form makes 12.
unsigned entry_size_of(const kaz_section *section)
{
  return (section->section_state_bits & SECTION_STATE_USE_RELA) != 0 ? 12 : 8;
}

// Working data of one link. run() calls the other methods in a fixed order, and they hand results
// on through state, the link table and the headers of the output file, so a step can't be moved
// without checking what it reads.
struct final_link {
  kaz_file *output;
  kaz_link_context *context;
  elf_final_link_state state;
  elf_link_table *table;
  // Set by run() when relocations are to appear in the output. They may refer to section symbols,
  // so those are then written even under strip_all.
  bool emit_relocs = false;

  bool dynamic() const { return table != nullptr && table->dynamic_sections_created; }

  // Step 3: what each output section's link orders hold.
  bool count_relocations()
  {
    // The per-section totals gathered here decide the SECTION_RELOC flag and the size of the
    // relocation headers, so this runs before run() sizes and places them.
    bool relocs_out = has_flag(context, kaz_link_flags::relocatable_output)
                      || has_flag(context, kaz_link_flags::emit_relocations);
    for (kaz_section *out = output->section_list; out != nullptr; out = out->next_section) {
      elf_section_data *out_data = elf_section_of(out);
      unsigned total = 0;
      for (kaz_link_order *order = out->first_link_order; order != nullptr; order = order->next) {
        unsigned count = 0;
        // A relocation the linker itself was asked to make counts as one entry and goes to the
        // first header.
        if (order->order_kind == order_section_reloc || order->order_kind == order_symbol_reloc) {
          count = 1;
          out_data->reloc_count_1 += 1;
        } else if (order->order_kind == order_input_section) {
          kaz_section *input = order->u.input_section;
          input->section_state_bits |= SECTION_STATE_LINKER_MARK;
          count = relocs_out ? input->reloc_total : 0;
          elf_section_data *in_data = elf_section_of(input);
          if (count != 0 && in_data != nullptr) {
            // An input's relocations go to the output header with the same entry size. If the
            // output section uses 12-byte entries, an input header with 8-byte ones is counted in
            // reloc_count_2 rather than reloc_count_1.
            unsigned first_size = in_data->reloc_header.sh_entsize;
            unsigned *first = first_size == entry_size_of(out) ? &out_data->reloc_count_1
                                                               : &out_data->reloc_count_2;
            unsigned *other = first == &out_data->reloc_count_1 ? &out_data->reloc_count_2
                                                                : &out_data->reloc_count_1;
            if (first_size != 8 && first_size != 12)
              kaz_report_assertion("elflink", __LINE__);
            *first += count;
            // reloc_total covers both headers of an input that has two, so the second header's
            // share is moved to the other counter. With 10 relocations and a second header of 48
            // bytes in 12-byte entries, 4 move across and 6 stay.
            if (in_data->reloc_header_2 != nullptr && in_data->reloc_header_2->sh_entsize != 0) {
              unsigned second = in_data->reloc_header_2->sh_size / in_data->reloc_header_2->sh_entsize;
              *other += second;
              *first -= std::min(second, *first);
            }
          }
        }
        total += count;
      }
      // Later loops in run() choose their sections by SECTION_RELOC, so the flag is cleared as
      // well as set to agree with the new total.
      out->reloc_total = total;
      if (total != 0)
        out->section_flags |= SECTION_RELOC;
      else
        out->section_flags &= ~SECTION_RELOC;
      // A section that takes no memory at run time gets address zero, unless the user gave it an
      // address.
      if ((out->section_flags & SECTION_ALLOC) == 0
          && (out->section_state_bits & SECTION_STATE_USER_SET_VMA) == 0)
        out->section_vma = 0;
    }
    return true;
  }

  // Writes the null symbol that ELF requires at index 0, then one STT_SECTION symbol for each
  // header index from 1 up. They come before the inputs' symbols because relocations refer to them
  // through output_index.
  bool section_symbols()
  {
    elf_file_data *data = elf_data(output);
    elf_symbol_fields null_symbol{};
    if (!elf_link_output_symbol(&state, nullptr, &null_symbol, nullptr))
      return false;
    // The section list need not be in header order, so the sections are first arranged by header
    // index. A slot stays null where a header has no section behind it, and its symbol then gets
    // the value zero.
    std::vector<kaz_section *> by_index(data->section_header_count + 1, nullptr);
    for (kaz_section *s = output->section_list; s != nullptr; s = s->next_section) {
      unsigned index = elf_section_of(s)->section_index;
      if (index < by_index.size())
        by_index[index] = s;
    }
    for (unsigned index = 1; index < data->section_header_count; index++) {
      kaz_section *s = by_index[index];
      elf_symbol_fields symbol{};
      symbol.st_info = STT_SECTION;
      symbol.st_shndx = index;
      // In relocatable output the value stays zero, since section symbols there are relative to
      // their section.
      if (s != nullptr && !has_flag(context, kaz_link_flags::relocatable_output))
        symbol.st_value = s->section_vma;
      // Taken before the symbol is written, while symbol_count is still the index that symbol will
      // get.
      if (s != nullptr)
        s->output_index = output->symbol_count;
      if (!elf_link_output_symbol(&state, nullptr, &symbol, nullptr))
        return false;
    }
    return true;
  }

  // Records the address, size and alignment of the thread-local template in the link table. It
  // walks the unbroken run of thread-local sections that starts at first_tls_section, and does
  // nothing if there is none.
  void thread_local_segment()
  {
    kaz_section *first = state.first_tls_section;
    if (first == nullptr || table == nullptr)
      return;
    unsigned align = 0;
    kaz_vma end = first->section_vma;
    for (kaz_section *s = first; s != nullptr && (s->section_flags & SECTION_TLS_DATA) != 0;
         s = s->next_section) {
      align = std::max(align, s->align_log2);
      kaz_vma size = s->stored_size;
      // A section without contents may still have a stored size of zero, so its extent comes from
      // the link orders. Orders of 16 bytes at offset 0 and 8 bytes at offset 16 give 24.
      if (size == 0 && (s->section_flags & SECTION_HAS_CONTENTS) == 0)
        for (kaz_link_order *o = s->first_link_order; o != nullptr; o = o->next)
          size = std::max<kaz_vma>(size, o->output_offset + o->size);
      // The last section of the run sets the end, which relies on the list being in address order.
      // The segment size therefore includes padding between the sections.
      end = s->section_vma + size;
    }
    table->tls_segment = {first->section_vma, end - first->section_vma, align};
  }

  // Walks the link orders of the output sections and carries out each by its kind. The stabs
  // strings and the frame search table come after the loop because they depend on what the inputs
  // contributed.
  bool inputs()
  {
    // output_started serves as a "done" mark on each input below, so marks left from earlier use
    // must be cleared first.
    for (kaz_file *f = context->input_files; f != nullptr; f = f->link_next)
      f->output_started = false;
    std::uint8_t elf_class = elf_backend(output)->size_record->elf_class;
    for (kaz_section *out = output->section_list; out != nullptr; out = out->next_section)
      for (kaz_link_order *order = out->first_link_order; order != nullptr; order = order->next) {
        switch (order->order_kind) {
        case order_input_section: {
          kaz_file *owner = order->u.input_section->owner_file;
          // The ELF input path can take just files of the output's own class. An input of another
          // format or class ends the link with a wrong-format error.
          if (owner != nullptr && elf_is_elf_file(owner)
              && elf_header(owner)->e_ident[EI_CLASS] == elf_class) {
            // One call to elf_link_input_file deals with the whole file, so the first order that
            // names a file triggers it and the file's later orders are skipped.
            if (owner->output_started)
              break;
            owner->output_started = true;
            if (!elf_link_input_file(&state, owner))
              return false;
            break;
          }
          kaz_record_error(kaz_err_wrong_format);
          return false;
        }
        case order_section_reloc:
        case order_symbol_reloc:
          if (!elf_reloc_link_order(output, context, out, order))
            return false;
          break;
        case order_data:
          // Fill between input sections: the pattern repeated over the
          // order.
          if (order->size != 0 && order->u.data.fill_size != 0) {
            // A 4-byte pattern over a 10-byte order gives pattern bytes 0 1 2 3 0 1 2 3 0 1; the
            // last repeat is simply cut short.
            std::vector<unsigned char> bytes(order->size);
            for (std::size_t i = 0; i < bytes.size(); i++)
              bytes[i] = order->u.data.fill[i % order->u.data.fill_size];
            if (!kaz_write_section_contents(output, out, bytes.data(), order->output_offset,
                                            bytes.size()))
              return false;
          }
          break;
        default:
          break;
        }
      }
    // The merged stabs strings, once every stabs section is written.
    elf_link_table *table = elf_link_table_of(context);
    if (table->stabs_info != nullptr && !kaz_stabs_write_strings(output, &table->stabs_info))
      return false;
    // The search table, once every input's frames gave it their entries.
    if ((context->link_flags & kaz_link_flags::eh_frame_header) != 0
        && !elf_write_eh_frame_hdr(output, context))
      return false;
    return true;
  }

  // Stores the local part of the dynamic symbol table in the memory of ".dynsym";
  // linker_made_sections copies that memory to the file later. Without a usable ".dynsym" there is
  // nothing to do, which counts as success.
  bool dynamic_local_symbols()
  {
    if (!dynamic() || state.dynsym_section == nullptr
        || state.dynsym_section->output_section_of == &kaz_abs_section
        || state.dynsym_section->memory_contents == nullptr)
      return true;
    kaz_section *dynsym = state.dynsym_section;
    // An ELF32 symbol is 16 bytes, so index 3 occupies bytes 48 to 63. An index outside the sized
    // section aborts, because the slots were allotted earlier and a mismatch would overwrite other
    // memory.
    auto put = [&](long index, const elf_symbol_fields &symbol) {
      std::size_t at = static_cast<std::size_t>(index) * 16;
      if (index < 0 || at + 16 > dynsym->stored_size)
        kaz_internal_abort("elflink", __LINE__, "elf_link_final");
      kaz_elf32_swap_symbol_out(output, &symbol, dynsym->memory_contents + at, nullptr);
    };
    long last_local = 0;
    if (has_flag(context, kaz_link_flags::shared_output)) {
      for (kaz_section *s = output->section_list; s != nullptr; s = s->next_section) {
        // Sections that were given no dynamic symbol have an index of zero or less. Slot 0 belongs
        // to the null symbol.
        long index = elf_section_of(s)->dynamic_index;
        if (index <= 0)
          continue;
        elf_symbol_fields symbol{};
        symbol.st_info = STT_SECTION;
        symbol.st_value = s->section_vma;
        symbol.st_shndx = elf_section_of(s)->section_index;
        if (symbol.st_shndx == 0)
          kaz_report_assertion("elflink", __LINE__);
        put(index, symbol);
        last_local = std::max(last_local, index);
      }
    }
    for (elf_local_dynamic_symbol *local = table->local_dynamic_symbols; local != nullptr;
         local = local->next) {
      // A copy is edited, so the recorded symbol keeps its input values.
      elf_symbol_fields symbol = local->symbol;
      // Reserved section indices, such as the one for absolute symbols, name no section and pass
      // through unchanged. For the others the index becomes the output section's, and the
      // section-relative value becomes an address.
      if (elf_is_real_index(symbol.st_shndx)) {
        kaz_section *section = kaz_elf_section_of_index(local->input_file, symbol.st_shndx);
        if (section != nullptr && section->output_section_of != nullptr) {
          long index = kaz_elf_section_index(output, section->output_section_of);
          symbol.st_shndx = index < 0 ? 0 : static_cast<std::uint32_t>(index);
          symbol.st_value += kaz_elf_output_address(section);
        }
      }
      put(local->dynamic_index, symbol);
      last_local = std::max(last_local, local->dynamic_index);
    }
    // ELF wants sh_info to be one more than the index of the last local symbol. With no locals
    // last_local is 0 and the result is 1, which accounts for the null symbol.
    if (dynsym->output_section_of != nullptr)
      elf_section_of(dynsym->output_section_of)->this_header.sh_info =
          static_cast<std::uint32_t>(last_local + 1);
    return true;
  }

  // Writes the extended section index table, if there is one, and then the symbol string table.
  // Both sizes depend on the finished symbol list, so run() calls this after the last symbol is
  // flushed; each placement moves next_file_position on for the next.
  bool string_and_index_tables()
  {
    elf_file_data *data = elf_data(output);
    // A nonzero name offset shows that the layout set up an extended index header.
    if (data->shndx_header.sh_name != 0) {
      elf_section_header &h = data->shndx_header;
      h.sh_type = SHT_SYMTAB_SHNDX;
      h.sh_entsize = 4;
      h.sh_addralign = 4;
      // One 32-bit word for each symbol, in symbol order. Words beyond the end of the extension
      // buffer stay zero.
      h.sh_size = 4 * output->symbol_count;
      data->next_file_position = kaz_elf_place_section(&h, data->next_file_position, true);
      std::vector<unsigned char> words(h.sh_size);
      for (unsigned i = 0; i < output->symbol_count && i < state.extension_buffer.size(); i++)
        output->file_vector->hdr_store32(state.extension_buffer[i], words.data() + 4 * i);
      if (!words.empty()
          && (kaz_seek_to(output, static_cast<long>(h.sh_offset), SEEK_SET) != 0
              || kaz_write_bytes(words.data(), words.size(), output) != words.size()))
        return false;
    }
    elf_section_header &strtab = data->strtab_header;
    strtab.sh_type = SHT_STRTAB;
    strtab.sh_flags = 0;
    strtab.sh_addr = 0;
    strtab.sh_size = kaz_strtab_total(state.symbol_strings);
    strtab.sh_entsize = 0;
    strtab.sh_link = 0;
    strtab.sh_info = 0;
    strtab.sh_addralign = 1;
    data->next_file_position = kaz_elf_place_section(&strtab, data->next_file_position, true);
    if (output->symbol_count > 0
        && (kaz_seek_to(output, static_cast<long>(strtab.sh_offset), SEEK_SET) != 0
            || !kaz_strtab_write(output, state.symbol_strings)))
      return false;
    return true;
  }

  // Step 22: the ".dynamic" entries that name the output's sections.
  bool fill_dynamic(unsigned long relative_count, kaz_section *sorted)
  {
    kaz_section *dynamic_section = kaz_find_section(table->dynamic_object, ".dynamic");
    if (dynamic_section == nullptr || dynamic_section->memory_contents == nullptr) {
      kaz_report_assertion("elflink", __LINE__);
      return true;
    }
    // Entries are decoded and encoded with the size record of the dynamic object, while addresses
    // and sizes come from the output's headers and sections.
    const elf_size_record *sizes = elf_backend(table->dynamic_object)->size_record;
    elf_file_data *data = elf_data(output);
    std::uint32_t size = dynamic_section->stored_size;
    bool count_written = false;
    // Each ELF32 entry is 8 bytes, a tag and a value. The walk goes on past DT_NULL to the end of
    // the section, since spare entries may follow the first one.
    for (std::uint32_t at = 0; at + 8 <= size; at += 8) {
      unsigned char *bytes = dynamic_section->memory_contents + at;
      elf_dyn_entry entry;
      sizes->dyn_in(table->dynamic_object, bytes, &entry);
      switch (entry.d_tag) {
      case DT_NULL:
        // The count may replace a DT_NULL just when another entry follows it, so the table keeps
        // its terminator. In a 64-byte table a DT_NULL at 48 qualifies, as 48 + 16 is 64, but one
        // at 56 does not. count_written limits this to one entry.
        if (!count_written && relative_count > 0 && at + 16 <= size && sorted != nullptr) {
          std::uint32_t type = elf_section_of(sorted)->this_header.sh_type;
          if (type == SHT_RELA || type == SHT_REL) {
            entry.d_tag = type == SHT_RELA ? DT_RELACOUNT : DT_RELCOUNT;
            entry.d_val = static_cast<std::uint32_t>(relative_count);
            count_written = true;
          }
        }
        break;
      case DT_INIT:
      case DT_FINI: {
        const char *name =
            entry.d_tag == DT_INIT ? context->init_function_name : context->fini_function_name;
        kaz_link_entry *found =
            name == nullptr ? nullptr : kaz_link_lookup(&table->root, name, false, false, true);
        // If the function isn't defined by the link, the entry keeps its old value. A definition
        // whose section went into no output section gives zero.
        if (found != nullptr
            && (found->link_kind == link_defined || found->link_kind == link_defined_weak)) {
          kaz_section *section = found->u.def.def_section;
          entry.d_val = section->output_section_of != nullptr
                            ? found->u.def.def_value + kaz_elf_output_address(section)
                            : 0;
        }
        break;
      }
      case DT_REL:
      case DT_RELSZ:
      case DT_RELA:
      case DT_RELASZ: {
        // Address tags take the lowest address among the allocated headers of the wanted type,
        // size tags the sum of their sizes. Headers at 0x400 with 24 bytes and at 0x418 with 16
        // give DT_REL 0x400 and DT_RELSZ 40.
        std::uint32_t wanted = entry.d_tag == DT_REL || entry.d_tag == DT_RELSZ ? SHT_REL : SHT_RELA;
        bool sum = entry.d_tag == DT_RELSZ || entry.d_tag == DT_RELASZ;
        std::uint32_t value = 0;
        bool any = false;
        for (unsigned i = 1; i < data->section_header_count; i++) {
          const elf_section_header *h = data->section_headers[i];
          if (h == nullptr || h->sh_type != wanted || (h->sh_flags & SHF_ALLOC) == 0)
            continue;
          // value starts at zero, which no address can undercut, so any makes the first matching
          // header count whatever its address.
          if (sum)
            value += h->sh_size;
          else if (!any || h->sh_addr < value)
            value = h->sh_addr;
          any = true;
        }
        entry.d_val = value;
        break;
      }
      default: {
        const section_tag *row = nullptr;
        for (const section_tag &t : section_tags)
          if (t.tag == entry.d_tag)
            row = &t;
        if (row == nullptr)
          break;
        kaz_section *out = kaz_find_section(output, row->section);
        // The tag promises the loader a section, so a missing one is an error; an empty one below
        // merely draws a warning.
        if (out == nullptr) {
          kaz_error_hook(kaz_translate("%s: could not find output section %s"),
                         output->file_name, row->section);
          kaz_record_error(kaz_err_bad_value);
          return false;
        }
        if (row->size) {
          entry.d_val = out->stored_size;
          if (entry.d_val == 0)
            kaz_error_hook(kaz_translate("warning: %s section has zero size"), row->section);
        } else {
          entry.d_val = out->section_vma;
        }
        break;
      }
      }
      sizes->dyn_out(table->dynamic_object, &entry, bytes);
    }
    return true;
  }

  // Copies the sections that were built in memory into the output file. It must follow the steps
  // that change those buffers: local dynamic symbols, relocation sorting, fill_dynamic and the
  // backend's finishing hook.
  bool linker_made_sections()
  {
    kaz_file *owner = table->dynamic_object;
    for (kaz_section *s = owner->section_list; s != nullptr; s = s->next_section) {
      if ((s->section_flags & SECTION_HAS_CONTENTS) == 0 || s->stored_size == 0
          || s->output_section_of == nullptr || s->output_section_of == &kaz_abs_section
          || (s->section_flags & SECTION_LINKER_MADE) == 0)
        continue;
      // ".dynstr" has only its size: its bytes come from the string table.
      if (std::strcmp(s->section_name, ".dynstr") == 0
          && elf_section_of(s->output_section_of)->this_header.sh_type == SHT_STRTAB) {
        // The string table writes at the current file position, so the file is first moved to the
        // place the layout gave ".dynstr".
        if (kaz_seek_to(output,
                        static_cast<long>(elf_section_of(s->output_section_of)->this_header.sh_offset),
                        SEEK_SET)
                != 0
            || !elf_strtab_write(output, table->dynamic_strings))
          return false;
        continue;
      }
      if (s->memory_contents == nullptr)
        continue;
      if (!kaz_write_section_contents(output, s->output_section_of, s->memory_contents,
                                      s->offset_in_output, s->stored_size))
        return false;
    }
    return true;
  }

  // Carries out the link in order and stops at the first step that fails. Cleanup is left to
  // elf_link_final, so an early return here may leave the string table and the entry arrays
  // allocated.
  bool run()
  {
    if (table == nullptr)
      return false;
    if (has_flag(context, kaz_link_flags::shared_output))
      output->file_flags |= FILE_DYNAMIC;
    emit_relocs = has_flag(context, kaz_link_flags::relocatable_output)
                  || has_flag(context, kaz_link_flags::emit_relocations);
    state.symbol_strings = kaz_elf_new_string_table();
    if (state.symbol_strings == nullptr)
      return false;
    if (dynamic()) {
      kaz_file *owner = table->dynamic_object;
      state.dynsym_section = owner != nullptr ? kaz_find_section(owner, ".dynsym") : nullptr;
      state.hash_section = owner != nullptr ? kaz_find_section(owner, ".hash") : nullptr;
      if (state.dynsym_section == nullptr || state.hash_section == nullptr)
        kaz_report_assertion("elflink", __LINE__);
      state.versym_section = owner != nullptr ? kaz_find_section(owner, ".zub.version") : nullptr;
    }
    // Just the first loaded thread-local section is needed; thread_local_segment follows the list
    // on from there.
    for (kaz_section *s = output->section_list; s != nullptr; s = s->next_section)
      if ((s->section_flags & (SECTION_TLS_DATA | SECTION_LOAD)) == (SECTION_TLS_DATA | SECTION_LOAD)) {
        state.first_tls_section = s;
        break;
      }
    if (!count_relocations())
      return false;
    // A provisional count for the layout, telling apart "no symbols" and "some symbols". The real
    // count restarts from zero once the layout is done.
    output->symbol_count = context->strip_mode == strip_all ? 0 : 1;
    if (output->output_started)
      kaz_report_assertion("elflink", __LINE__);
    if (!kaz_elf_compute_file_positions(output, context))
      return false;
    for (kaz_section *s = output->section_list; s != nullptr; s = s->next_section) {
      if ((s->section_flags & SECTION_RELOC) == 0)
        continue;
      elf_section_data *own = elf_section_of(s);
      // Uses the totals from count_relocations to allocate room for the relocations, so it has to
      // come before the counters are cleared.
      if (!elf_size_reloc_section(output, &own->reloc_header, s)
          || (own->reloc_header_2 != nullptr
              && !elf_size_reloc_section(output, own->reloc_header_2, s)))
        return false;
      // From here on the counters mean relocations written so far. The adjusting loop near the end
      // reads them as the number of filled entries.
      own->reloc_count_1 = own->reloc_count_2 = 0;
    }
    // File positions for the relocation sections can be given now that their sizes are known.
    kaz_elf_assign_reloc_positions(output);

    elf_file_data *data = elf_data(output);
    output->symbol_count = 0;
    elf_section_header &symtab = data->symtab_header;
    symtab.sh_type = SHT_SYMTAB;
    symtab.sh_entsize = 16;
    symtab.sh_addralign = elf_backend(output)->size_record->file_alignment;
    symtab.sh_size = 0;
    // This fixes where the symbol table starts, but its size is still zero. The returned position
    // is therefore dropped, and next_file_position is set from sh_offset and sh_size after the
    // last symbol is flushed.
    kaz_elf_place_section(&symtab, data->next_file_position, true);

    state.symbol_buffer_capacity = 20;
    state.symbol_buffer.resize(state.symbol_buffer_capacity * 16);
    // Section indices from 0xff00 up are reserved in ELF and don't fit the 16-bit field of a
    // symbol, so this many headers call for a separate table of full indices.
    if (data->section_header_count > 0xff00)
      state.extension_buffer.assign(data->section_header_count + 1000, 0);
    if ((context->strip_mode != strip_all || emit_relocs) && !section_symbols())
      return false;
    // The extent of the thread-local segment is recorded before the inputs are relocated.
    thread_local_segment();
    if (!inputs())
      return false;
    // The global table is walked twice, first for the symbols that were made local and then for
    // the rest, because ELF puts local symbols ahead of global ones.
    elf_output_pass pass{false, true, &state};
    kaz_link_traverse(&table->root, elf_link_output_extsym, &pass);
    if (pass.failed)
      return false;
    // Between the two walks symbol_count is the index of the first global symbol, which is what
    // sh_info must hold. Writing another local symbol after this point would make it wrong.
    symtab.sh_info = output->symbol_count;
    if (!dynamic_local_symbols())
      return false;
    pass.local_pass = false;
    kaz_link_traverse(&table->root, elf_link_output_extsym, &pass);
    // Symbols are buffered, so the rest must reach the file before the size of the table is used
    // to place what follows.
    if (pass.failed || !elf_flush_output_symbols(&state))
      return false;
    data->next_file_position = symtab.sh_offset + symtab.sh_size;
    if (!string_and_index_tables())
      return false;

    for (kaz_section *s = output->section_list; s != nullptr; s = s->next_section) {
      if ((s->section_flags & SECTION_RELOC) == 0)
        continue;
      elf_section_data *own = elf_section_of(s);
      // Both headers share one array of entries: the first header's come first and the second's
      // start at reloc_count_1. With 6 and 4 relocations the second header begins at entries[6].
      auto **entries = reinterpret_cast<elf_link_entry **>(own->reloc_link_entries);
      elf_link_adjust_relocs(output, &own->reloc_header, own->reloc_count_1, entries);
      if (own->reloc_header_2 != nullptr)
        elf_link_adjust_relocs(output, own->reloc_header_2, own->reloc_count_2,
                               entries + own->reloc_count_1);
      s->reloc_total = 0;
    }
    kaz_section *sorted = nullptr;
    unsigned long relative = 0;
    // Sorting comes before fill_dynamic because the number of relative relocations it returns goes
    // into the ".dynamic" table.
    if (dynamic() && has_flag(context, kaz_link_flags::combine_dynamic_relocs)
        && table->dynamic_object != nullptr)
      relative = elf_sort_dynamic_relocs(output, context, &sorted);
    if (dynamic() && !fill_dynamic(relative, sorted))
      return false;
    if (table->dynamic_object != nullptr) {
      // The backend's hook runs on the filled ".dynamic" and before the sections are written, so
      // what it changes in their buffers still reaches the file.
      const elf_backend_record *backend = elf_backend(output);
      if (backend->finish_dynamic_sections != nullptr
          && !backend->finish_dynamic_sections(output, context))
        return false;
      if (!linker_made_sections())
        return false;
    }
    if (has_flag(context, kaz_link_flags::relocatable_output)) {
      bool failed = false;
      kaz_map_over_sections(output, kaz_elf_set_group_contents, &failed);
      if (failed)
        return false;
    }
    data->linker_output = true;
    return true;
  }
};

// Order for the first sort: relative relocations ahead of the others, then by symbol index, which
// is r_info without its low 8 bits, then by offset. This puts entries for one symbol side by side
// with the lowest offset first.
bool by_first_order(const elf_reloc_fields &a, const elf_reloc_fields &b, int class_a,
                    int class_b)
{
  bool relative_a = class_a == reloc_class_relative;
  bool relative_b = class_b == reloc_class_relative;
  if (relative_a != relative_b)
    return relative_a;
  if ((a.r_info >> 8) != (b.r_info >> 8))
    return (a.r_info >> 8) < (b.r_info >> 8);
  return a.r_offset < b.r_offset;
}

} // namespace

// Entry point of the link. It refuses an output that isn't ELF or a context without an ELF link
// table, and releases the temporary tables whether or not run() succeeds.
bool elf_link_final(kaz_file *output, kaz_link_context *context)
{
  if (elf_link_table_of(context) == nullptr || !elf_is_elf_file(output))
    return false;
  final_link link{output, context, {}, elf_link_table_of(context)};
  link.state.context = context;
  link.state.output = output;
  bool ok = link.run();
  if (link.state.symbol_strings != nullptr)
    kaz_strtab_destroy(link.state.symbol_strings);
  // The relocations are in their headers' contents (or the link failed):
  // the writer must not look for canonical ones when the file is closed.
  for (kaz_section *s = output->section_list; s != nullptr; s = s->next_section) {
    s->reloc_total = 0;
    elf_section_data *own = elf_section_of(s);
    if (own != nullptr && own->reloc_link_entries != nullptr) {
      std::free(own->reloc_link_entries);
      own->reloc_link_entries = nullptr;
    }
  }
  return ok;
}

// Sets the size of one relocation header and allocates its zeroed contents. The header must be one
// of the section's own two, since its address decides which counter applies.
bool elf_size_reloc_section(kaz_file *output, elf_section_header *header,
                            kaz_section *output_section)
{
  elf_section_data *own = elf_section_of(output_section);
  unsigned count = header == &own->reloc_header ? own->reloc_count_1 : own->reloc_count_2;
  // The entry array is allocated on the first call and serves both headers, so it is sized by the
  // section's total. With counts 6 and 4 the first call takes max(6, 10), which is 10 slots.
  unsigned entries = std::max(count, output_section->reloc_total);
  header->sh_size = header->sh_entsize * count;
  if (header->sh_size != 0) {
    header->contents = static_cast<unsigned char *>(kaz_pool_zalloc(output, header->sh_size));
    if (header->contents == nullptr)
      return false;
  }
  if (own->reloc_link_entries == nullptr && entries != 0) {
    // Allocated on the heap, unlike the header contents from the output's pool, and freed at the
    // end of elf_link_final.
    own->reloc_link_entries = static_cast<void **>(kaz_zalloc(entries * sizeof(void *)));
    if (own->reloc_link_entries == nullptr)
      return false;
  }
  return true;
}

// Puts final symbol indices into relocations that were stored before their global symbols had one.
// It has to run after both walks over the global table, when symbol_index is settled.
void elf_link_adjust_relocs(kaz_file *output, elf_section_header *header, unsigned count,
                            elf_link_entry **entries)
{
  const elf_size_record *sizes = elf_backend(output)->size_record;
  // The entry size selects the reader and writer: 8 bytes for REL, 12 for RELA. Another size
  // leaves them null and aborts below.
  auto in = header->sh_entsize == 8 ? sizes->rel_in : header->sh_entsize == 12 ? sizes->rela_in : nullptr;
  auto out = header->sh_entsize == 8 ? sizes->rel_out : header->sh_entsize == 12 ? sizes->rela_out : nullptr;
  if (in == nullptr || sizes->relocs_per_entry > 3)
    kaz_internal_abort("elflink", __LINE__, "elf_link_adjust_relocs");
  if (entries == nullptr || header->contents == nullptr)
    return;
  for (unsigned i = 0; i < count && std::size_t{i + 1} * header->sh_entsize <= header->sh_size; i++) {
    elf_link_entry *entry = entries[i];
    // A null entry marks a relocation that waits for no global symbol, so it stays as it was
    // written.
    if (entry == nullptr)
      continue;
    if (entry->symbol_index < 0)
      kaz_report_assertion("elflink", __LINE__);
    unsigned char *place = header->contents + std::size_t{i} * header->sh_entsize;
    elf_reloc_fields r;
    in(output, place, &r);
    // The low 8 bits hold the relocation type and are kept; the symbol index goes above them. With
    // symbol_index 5, an r_info of 0x102 becomes 0x502.
    r.r_info = static_cast<std::uint32_t>(entry->symbol_index << 8) | (r.r_info & 0xff);
    out(output, &r, place);
  }
}

// Sorts the dynamic relocations in memory and returns how many relative ones lead the list.
// Relocations for one symbol end up together, which lets a loader reuse its last symbol lookup. A
// return of 0 before the sort leaves slot untouched.
unsigned long elf_sort_dynamic_relocs(kaz_file *output, kaz_link_context *context,
                                      kaz_section **slot)
{
  kaz_section *section = kaz_find_section(output, ".rela.dyn");
  unsigned width = 12;
  if (section == nullptr || section->stored_size == 0) {
    section = kaz_find_section(output, ".rel.dyn");
    width = 8;
  }
  if (section == nullptr || section->stored_size == 0)
    return 0;
  elf_link_table *table = elf_link_table_of(context);
  kaz_file *owner = table->dynamic_object;
  std::size_t count = section->stored_size / width;
  std::size_t total = 0;
  for (kaz_section *s = owner->section_list; s != nullptr; s = s->next_section)
    if ((s->section_flags & (SECTION_HAS_CONTENTS | SECTION_LINKER_MADE))
            == (SECTION_HAS_CONTENTS | SECTION_LINKER_MADE)
        && s->output_section_of == section)
      total += s->stored_size;
  // The linker-made sections must account for every byte of the output section. Otherwise some
  // entries come from elsewhere and can't be reordered through these buffers, so the order stays
  // as it is.
  if (total != section->stored_size)
    return 0;
  const elf_size_record *sizes = elf_backend(output)->size_record;
  const elf_backend_record *backend = elf_backend(output);
  auto in = width == 8 ? sizes->rel_in : sizes->rela_in;
  auto out = width == 8 ? sizes->rel_out : sizes->rela_out;
  struct sort_entry {
    // Offset of the first relocation in the same symbol's group, which keeps the group together in
    // the second sort.
    kaz_vma key;
    int reloc_class;
    elf_reloc_fields reloc;
  };
  std::vector<sort_entry> entries(count);
  // Each entry of the contributing sections with its place among all.
  auto each_entry = [&](auto &&visit) {
    for (kaz_section *s = owner->section_list; s != nullptr; s = s->next_section) {
      if ((s->section_flags & (SECTION_HAS_CONTENTS | SECTION_LINKER_MADE))
              != (SECTION_HAS_CONTENTS | SECTION_LINKER_MADE)
          || s->output_section_of != section || s->memory_contents == nullptr)
        continue;
      for (std::size_t at = 0; at + width <= s->stored_size; at += width) {
        std::size_t index = (s->offset_in_output + at) / width;
        if (index < count)
          visit(s->memory_contents + at, entries[index]);
      }
    }
  };
  each_entry([&](unsigned char *bytes, sort_entry &entry) {
    in(output, bytes, &entry.reloc);
    entry.reloc_class = backend->reloc_class != nullptr ? backend->reloc_class(&entry.reloc) : 0;
  });
  std::stable_sort(entries.begin(), entries.end(), [](const sort_entry &a, const sort_entry &b) {
    return by_first_order(a.reloc, b.reloc, a.reloc_class, b.reloc_class);
  });
  std::size_t relative = 0;
  while (relative < count && entries[relative].reloc_class == reloc_class_relative)
    relative++;
  // Gives each run of equal symbols the offset of its first entry, the lowest one after the first
  // sort. If symbol 2 has 0x20 and symbol 5 has 0x10 and 0x30, the keys are 0x20, 0x10 and 0x10,
  // so symbol 5's pair moves ahead of symbol 2 and stays adjacent.
  for (std::size_t i = relative; i < count;) {
    std::size_t run = i;
    while (run < count && (entries[run].reloc.r_info >> 8) == (entries[i].reloc.r_info >> 8))
      entries[run++].key = entries[i].reloc.r_offset;
    i = run;
  }
  // Among entries with equal keys, copy relocations go last and PLT ones just before them.
  auto class_rank = [](int c) { return c == reloc_class_copy ? 2 : c == reloc_class_plt ? 1 : 0; };
  // The relative entries at the front are left out of this sort, as the returned count depends on
  // them staying there.
  std::stable_sort(entries.begin() + static_cast<long>(relative), entries.end(),
                   [&](const sort_entry &a, const sort_entry &b) {
                     if (a.key != b.key)
                       return a.key < b.key;
                     if (class_rank(a.reloc_class) != class_rank(b.reloc_class))
                       return class_rank(a.reloc_class) < class_rank(b.reloc_class);
                     return a.reloc.r_offset < b.reloc.r_offset;
                   });
  each_entry([&](unsigned char *bytes, sort_entry &entry) { out(output, &entry.reloc, bytes); });
  *slot = section;
  return relative;
}
