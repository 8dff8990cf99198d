// The generic linker's add step: an object's canonical symbols are read
// once and entered into the link table one by one, each remembering its
// entry; an archive is searched through its map for the members the link
// needs.

#include "objfile-lib/generic_link.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

namespace {

bool is_indirect(const kaz_symbol *symbol)
{
  return (symbol->symbol_flags & SYM_INDIRECT) != 0 || symbol->symbol_section == &kaz_ind_section;
}

bool is_common(const kaz_section *section)
{
  return (section->section_flags & SECTION_IS_COMMON) != 0;
}

// Whether SYMBOL should stand for ENTRY in the output: an entry takes the
// first symbol that names it, then prefers a definition to an undefined
// reference and a real definition to a common one.
bool better_canonical(const generic_link_entry *entry, const kaz_symbol *symbol)
{
  if (entry->canonical_symbol == nullptr)
    return true;
  if (symbol->symbol_section == &kaz_und_section)
    return false;
  return !is_common(symbol->symbol_section)
         || entry->canonical_symbol->symbol_section == &kaz_und_section;
}

bool generic_add_object_symbols(kaz_file *file, kaz_link_context *context, bool collect)
{
  if (!generic_load_input_symbols(file))
    return false;
  return generic_enter_symbols(file, context, file->symbol_count, file->output_symbols, collect);
}

bool generic_add_symbols_of_file(kaz_file *file, kaz_link_context *context, bool collect)
{
  switch (file->file_format) {
  case kaz_format_object:
    return generic_add_object_symbols(file, context, collect);
  case kaz_format_archive:
    return kaz_link_search_archive(file, context,
                                   collect ? generic_member_check_collect : generic_member_check);
  default:
    kaz_record_error(kaz_err_wrong_format);
    return false;
  }
}

} // namespace

bool generic_symbol_is_global(const kaz_symbol *symbol)
{
  constexpr std::uint32_t global_like =
      SYM_INDIRECT | SYM_WARNING | SYM_CONSTRUCTOR | SYM_WEAK | SYM_GLOBAL;
  const kaz_section *section = symbol->symbol_section;
  return (symbol->symbol_flags & global_like) != 0 || section == &kaz_und_section
         || is_common(section) || section == &kaz_ind_section;
}

bool generic_enter_symbols(kaz_file *file, kaz_link_context *context, unsigned count,
                           kaz_symbol **symbols, bool collect)
{
  bool same_creator = context->link_table->creator_vector == file->file_vector;
  for (unsigned i = 0; i < count; i++) {
    kaz_symbol *symbol = symbols[i];
    if (!generic_symbol_is_global(symbol))
      continue;
    const char *name = symbol->symbol_name;
    const char *string = nullptr;
    bool last = i + 1 >= count;
    if (is_indirect(symbol)) {
      if (!last)
        string = symbols[++i]->symbol_name;
    } else if ((symbol->symbol_flags & SYM_WARNING) != 0 && !last) {
      // The warning symbol's own name is the text; the next names the
      // symbol it warns about.
      string = name;
      name = symbols[++i]->symbol_name;
    }
    kaz_link_entry *entry = nullptr;
    if (!_kaz_generic_link_add_one_symbol(context, file, name, symbol->symbol_flags,
                                          symbol->symbol_section, symbol->symbol_value, string,
                                          false, collect, &entry))
      return false;
    if ((symbol->symbol_flags & SYM_CONSTRUCTOR) != 0
        && (entry == nullptr || entry->link_kind == link_new)) {
      // A set element that made no entry passes through untouched.
      symbol->symbol_user_data = nullptr;
      continue;
    }
    if (same_creator) {
      auto *generic = reinterpret_cast<generic_link_entry *>(entry);
      if (better_canonical(generic, symbol)) {
        generic->canonical_symbol = symbol;
        if (is_common(symbol->symbol_section))
          symbol->symbol_flags |= SYM_OLD_COMMON;
      }
    }
    symbol->symbol_user_data = entry;
  }
  return true;
}

bool generic_add_link_symbols(kaz_file *file, kaz_link_context *context)
{
  return generic_add_symbols_of_file(file, context, false);
}

bool generic_add_link_symbols_collect(kaz_file *file, kaz_link_context *context)
{
  return generic_add_symbols_of_file(file, context, true);
}

void generic_link_symbols_only(kaz_file *file, kaz_link_context *)
{
  for (kaz_section *section = file->section_list; section != nullptr;
       section = section->next_section) {
    section->output_section_of = &kaz_abs_section;
    section->offset_in_output = section->section_vma;
  }
}
