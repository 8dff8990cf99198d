// Relocating one input section of a COFF link: each relocation's symbol
// is found among the input's symbols or the link table, and its field is
// filled with the symbol's final address.

#include "objfile-lib/coff_link.h"
#include "objfile-lib/kaz.h"

namespace {

// Walks a section's relocations in order and patches its contents in memory. For each one it
// settles the symbol, asks the backend how the field is laid out, works out the symbol's value and
// hands value and addend to the field routine. Link errors go through the context's hooks, which
// decide whether the walk goes on; a bad symbol index or field address ends it at once.
bool fail(kaz_error_code code)
{
  kaz_record_error(code);
  return false;
}

}  // namespace

bool _kaz_coff_generic_relocate_section(kaz_file *output, kaz_link_context *context,
                                        kaz_file *input, kaz_section *section,
                                        unsigned char *contents, coff_reloc_record *relocs,
                                        coff_entry *symbols, kaz_section **sections)
{
  (void)output;
  const coff_backend_table *backend = coff_backend(input);
  coff_file_data *data = coff_data(input);
  coff_link_entry **entries = coff_link_entries(input);
  bool relocatable = (context->link_flags & kaz_link_flags::relocatable_output) != 0;

  for (coff_reloc_record *rel = relocs; rel != relocs + section->reloc_total; rel++) {
    long index = static_cast<std::int32_t>(rel->r_symndx);
    coff_link_entry *entry = nullptr;
    const coff_symbol_record *symbol = nullptr;
    if (index != -1) {
      // An index naming an auxiliary entry names no symbol either.
      if (index < 0 || index >= static_cast<long>(data->raw_count) ||
          sections[index] == nullptr) {
        kaz_error_hook("%s: illegal symbol index %ld in relocs", kaz_display_name(input), index);
        return fail(kaz_err_bad_value);
      }
      entry = entries != nullptr ? entries[index] : nullptr;
      symbol = &symbols[index].sym;
    }

    // A COFF field may already include the symbol's input value, so that value is taken off before
    // the final address is added. A field of 0x1024 for a symbol at 0x1020 that ends up at 0x8320
    // becomes 0x1024 - 0x1020 + 0x8320 = 0x8324. Symbols with section number 0 are left out, as
    // their value is no address.
    kaz_vma addend = symbol != nullptr && symbol->n_scnum != 0 ? 0u - symbol->n_value : 0;
    const kaz_howto *howto =
        backend->howto_for_link(input, section, rel, entry != nullptr ? &entry->link : nullptr,
                                symbol, &addend);
    if (howto == nullptr)
      return false;
    // A field relative to its own place already holds the right value in
    // a relocatable output; in a program the symbol's value is not part of
    // it.
    if (howto->is_pc_relative && howto->pc_offset_included) {
      if (relocatable)
        continue;
      // Cancels the subtraction made above.
      if (symbol != nullptr && symbol->n_scnum != 0)
        addend += symbol->n_value;
    }

    kaz_vma value = 0;
    // Offset within the section's contents: a relocation at 0x1010 in a section at 0x1000 patches
    // offset 0x10.
    kaz_vma address = rel->r_vaddr - section->section_vma;
    if (entry == nullptr) {
      if (symbol != nullptr) {
        kaz_section *where = sections[index];
        value = coff_placed_section(where)->section_vma + where->offset_in_output + symbol->n_value -
                where->section_vma;
      }
    } else if (entry->link.link_kind == link_defined ||
               entry->link.link_kind == link_defined_weak) {
      kaz_section *where = entry->link.u.def.def_section;
      value = entry->link.u.def.def_value + coff_placed_section(where)->section_vma + where->offset_in_output;
    } else if (entry->link.link_kind == link_undefined_weak) {
      // An undefined weak symbol resolves to 0 without a report. Other undefined symbols also keep
      // the value 0 if the hook lets the link continue, or if the output is relocatable.
      value = 0;
    } else if (!relocatable) {
      if (!context->hooks->report_undefined(context, entry->link.root.name, input, section,
                                            address, true))
        return false;
    }

    kaz_reloc_status status =
        kaz_link_relocate_field(howto, input, section, contents, address, value, addend);
    switch (status) {
    case kaz_reloc_ok:
      break;
    case kaz_reloc_out_of_range:
      kaz_error_hook(kaz_translate("%s: bad reloc address 0x%lx in section `%s'"),
                     kaz_display_name(input), static_cast<unsigned long>(rel->r_vaddr),
                     section->section_name);
      return fail(kaz_err_bad_value);
    // Overflow is not fatal in itself: the hook gets a name for the symbol, "*ABS*" when there is
    // none, and the walk goes on if it returns true.
    case kaz_reloc_overflow: {
      const char *name;
      char buffer[9];
      if (index == -1) {
        name = "*ABS*";
      } else if (entry != nullptr) {
        name = entry->link.root.name;
      } else {
        name = coff_internal_symbol_name(input, symbol, buffer);
        if (name == nullptr)
          return false;
      }
      if (!context->hooks->report_reloc_overflow(context, name, howto->howto_name, 0, input,
                                                 section, address))
        return false;
      break;
    }
    default:
      kaz_internal_abort("coff_link_relocate", __LINE__, "_kaz_coff_generic_relocate_section");
    }
  }
  return true;
}
