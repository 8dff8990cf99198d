// The symbol reader of NetWare Loadable Modules: every symbol of the
// module's canonical table becomes a minimal symbol, the stabs in ".stab"
// and ".stabstr" give the partial symbol tables, and the address range of
// the program's main function is noted once its symbol is known.

#include "core/cleanups.h"
#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "readers/canonical_symbols.h"
#include "readers/debug_scans.h"
#include "readers/readers.h"
#include "readers/stabs_reader_info.h"
#include "symtab/buildsym.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symfile.h"

#include <cstdlib>

// Turns one loaded module into minimal symbols, partial symbol tables and an address range for
// main, through a record of callbacks that init_nlm_reader registers. nlm_reader_read works in a
// fixed order: minimal symbols are collected and installed, then the stabs are scanned, and main
// is looked up last because the lookup needs the tables built before it. The fresh-start callback
// resets the global symbol chain and the symtab builder, which are shared between files.
void nlm_record_minimal_symbols(kaz_file *kfile, core_addr base, objfile *file);

namespace {

void nlm_reader_fresh_start(objfile *)
{
  reset_global_sym_chain();
  reset_symtab_builder_for_new_file();
}

void nlm_reader_file_setup(objfile *) {}

void nlm_reader_file_teardown(objfile *file)
{
  // std::free releases the block, so it must come from malloc or its kin; clearing the pointer
  // lets a repeated teardown do nothing.
  if (file->reader_private != nullptr) {
    std::free(file->reader_private);
    file->reader_private = nullptr;
  }
}

void note_main_function(objfile *file)
{
  symbol *main_symbol = find_symbol(program_main_name(), nullptr, var_namespace, nullptr, nullptr);
  // Only a symbol of class loc_block has a block to take the range from; otherwise entry_info
  // keeps what it held.
  if (main_symbol == nullptr || main_symbol->aclass != loc_block ||
      main_symbol->value.block == nullptr)
    return;
  file->entry_info.main_func_low = main_symbol->value.block->start;
  file->entry_info.main_func_high = main_symbol->value.block->end;
}

void nlm_reader_read(objfile *file, int mainline)
{
  begin_minimal_symbol_collection();
  // Set up before the first symbol is recorded, so that an error or a quit in the loop does not
  // leave a half-built collection behind.
  cleanup_entry *back_to = defer_minimal_symbol_discard();
  // One offset moves the whole module.
  core_addr base = file->num_sections > 0 ? file->section_offsets[0] : 0;
  nlm_record_minimal_symbols(file->obkaz, base, file);
  install_collected_minimal_symbols(file);
  run_cleanups(back_to);

  stabsect_build_psymtabs(file, mainline, ".stab", ".stabstr", ".text");
  note_main_function(file);
}

symbol_reader_record nlm_reader_record = {
    static_cast<int>(kaz_format_family::nlm),
    nlm_reader_fresh_start,
    nlm_reader_file_setup,
    nlm_reader_read,
    nlm_reader_file_teardown,
    default_section_offsets,
    nullptr,
};

} // namespace

void nlm_record_minimal_symbols(kaz_file *kfile, core_addr base, objfile *file)
{
  const kaz_target_vector *vector = kfile->file_vector;
  long count = 0;
  canonical_symbol_table table =
      read_canonical_symbols(file, vector->symtab_space, vector->read_symtab, &count);
  for (long i = 0; i < count; i++) {
    check_quit();
    const kaz_symbol *symbol = table.get()[i];
    const kaz_section *section = symbol->symbol_section;
    // Symbol values are relative to their section: value 0x20 in a section at 0x1000 with base
    // 0x400000 gives 0x401020. Absolute symbols do not move with the module and get no base.
    core_addr address = symbol->symbol_value + section->section_vma;
    if (section != &kaz_abs_section)
      address += base;
    // The code flag is tested first, so a section with both flags yields msym_text.
    msymbol_kind kind = (section->section_flags & SECTION_CODE) != 0   ? msym_text
                        : (section->section_flags & SECTION_DATA) != 0 ? msym_data
                                                                       : msym_unknown;
    add_minimal_symbol(symbol->symbol_name, address, kind, file);
  }
}

void init_nlm_reader()
{
  register_symbol_reader(&nlm_reader_record);
}
