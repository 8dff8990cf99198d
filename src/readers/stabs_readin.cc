// Reading one stabs psymtab in: its dependencies first, then exactly the
// entries of its unit, each fed to the symtab builder and the stab-string
// parser with the lexical blocks, line numbers and include files the
// entries describe.

#include "readers/stabs.h"
#include "readers/readin_messages.h"
#include "readers/stabs_reader_info.h"

#include "arch/arch.h"
#include "core/cleanups.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_search.h"
#include "symtab/symbols.h"
#include "symtab/symfile.h"

#include <cstdlib>
#include <cstring>

namespace {

// The state of one read.
objfile *current_objfile = nullptr;
// Added to N_SLINE addresses and, when block addresses are function-relative, to N_LBRAC and
// N_RBRAC addresses. In that mode it holds the current function's address and goes back to 0 when
// the function or the unit ends; otherwise it is set to the text section offset at each entry.
core_addr function_start_offset = 0;
// Address of the latest named N_FUN or N_FNAME after relocation. The function's first line entry
// is placed here, and its closing line entry is measured from here.
core_addr last_function_start = 0;
// False from a function's opening entry until its first N_SLINE, which is the one recorded at the
// function's own start.
bool line_found_in_function = false;
// Set by a named N_OPT other than the jov2 marker. While it is set, brackets with desc 1 are
// ignored on both sides, so the context stack stays balanced. An N_SO clears it.
bool option_found = false;
// Lets an N_SO see that the entry before it was also an N_SO, which makes the two a single pair of
// names and not two units.
int previous_stab_code = 0;
// The names N_BINCL saved in the builder for the unit being read; an
// N_EINCL without one is passed over, and a unit's end drops the rest.
int include_depth = 0;

// Calling this twice is harmless, because the count reaches zero together with the saved names.
void drop_include_names()
{
  for (; include_depth > 0; --include_depth)
    pop_subfile_name();
}

// A function's context saved what was pending before the function: locals
// outside any function, which no block takes.  Their chunks go back to
// the free list.
void release_saved_lists(lexical_context *context)
{
  recycle_symbol_chunks(context->locals);
  recycle_symbol_chunks(context->params);
  // Cleared so that nothing can reach the recycled chunks through the popped context.
  context->locals = context->params = nullptr;
}

void lbrac_mismatch()
{
  report_complaint(&symfile_complaints, "N_LBRAC/N_RBRAC symbol mismatch at symtab pos %d",
                   stabs_symbol_number);
}

// Passes an entry to the string parser, and opens a function's outermost context first if the
// descriptor is 'F' or 'f'. For "main:F1" the character after the colon is 'F', so any function
// still open is closed and a context of depth 0 is pushed.
void define_symbol(int code, int desc, core_addr value, const char *name, objfile *file)
{
  if (name == nullptr || name[0] == '\0')
    return;
  const char *colon = std::strchr(name, ':');
  if (colon != nullptr && (colon[1] == 'F' || colon[1] == 'f')) {
    // The N_SLINE and bracket entries that follow hold offsets from this address, so it has to be
    // in place before they are processed.
    if (stabs_state.block_address_function_relative)
      function_start_offset = value;
    within_function = 1;
    // Depth 1 is the previous function alone; anything deeper means one of its blocks was not
    // closed. The new function is then given up, with neither a context nor a symbol.
    if (context_stack_depth > 1) {
      report_complaint(&symfile_complaints, "unmatched N_LBRAC before symtab pos %d",
                       stabs_symbol_number);
      return;
    }
    // The previous function had no end entry. It is closed here with the new function's start as
    // its end address, so the two blocks don't overlap.
    if (context_stack_depth == 1) {
      lexical_context *context = pop_context();
      close_block(context->name, &local_symbol_list, context->old_blocks, context->start_addr,
                  value, file);
      release_saved_lists(context);
    }
    lexical_context *context = push_lexical_context(0, value);
    // The context keeps the function's symbol because close_block needs it later, when the
    // function's end is reached.
    context->name = symbol_from_stab_string(value, name, desc, code, file);
    return;
  }
  symbol_from_stab_string(value, name, desc, code, file);
}

// Registered as a cleanup by stabs_expand_partial_symtab, so that a read left by an exception
// doesn't leave half-built state for the next one.
void discard_builder(void *)
{
  drop_include_names();
  discard_unfinished_symtab();
  discard_pending_symbols();
}

// Positions the entry reader up to three times: on the entry before the unit for a compiler
// marker, on the unit's first entry to check it, and on the same entry again for the real pass.
void read_stabs_of_psymtab(psymtab *p)
{
  objfile *file = p->objfile;
  const auto *data = static_cast<const stabs_psymtab_data *>(p->read_symtab_private);
  // Going through an unsigned 32-bit type keeps an offset such as 0x90000000 from being
  // sign-extended into a huge 64-bit one.
  std::uint64_t offset = static_cast<std::uint32_t>(data->first_symbol_offset);
  std::uint64_t length = static_cast<std::uint32_t>(data->symbols_length);
  core_addr text_low = p->textlow;
  core_addr text_size = p->texthigh - p->textlow;
  const core_addr *offsets = p->section_offsets;
  stabs_state.file = file;
  current_objfile = file;
  compiled_by_jov = 0;

  unsigned entry_size = stabs_state.entry_size;
  stab_entry entry{};
  // The compiler marker can stand just before the unit's N_SO. With 12-byte entries and a unit at
  // offset 240, the entry at 228 is examined; a unit at offset 0 has nothing before it.
  if (!stabs_state.from_sections && offset >= entry_size) {
    start_stab_reading(offset - entry_size, entry_size);
    if (next_stab_entry(&entry) && entry.type == N_TEXT) {
      const char *before = stab_name_of(file, entry);
      char prefix = file->obkaz->file_vector->symbol_prefix_char;
      // The target's symbol prefix is skipped for the "__zub_compiled" test only. That test
      // compares 14 characters, so a longer name that begins this way matches too.
      const char *bare = prefix != '\0' && before[0] == prefix ? before + 1 : before;
      if (std::strcmp(before, "jov_compiled.") == 0)
        compiled_by_jov = 1;
      else if (std::strcmp(before, "jov2_compiled.") == 0 ||
               std::strncmp(bare, "__zub_compiled", 14) == 0)
        compiled_by_jov = 2;
    }
  }
  start_stab_reading(offset, length);
  if (!next_stab_entry(&entry) || entry.type != N_SO)
    report_error("First symbol in segment of executable not a source symbol");
  // The check above consumed the N_SO, so reading starts again to let the main loop process it.
  start_stab_reading(offset, length);

  while (next_stab_entry(&entry)) {
    if (quit_requested)
      raise_quit();
    const char *name = stab_name_of(file, entry);
    // An entry with one of the N_STAB bits set is debugging information. The rest are ordinary
    // linker symbols, of which just the N_TEXT compiler markers matter here.
    if ((entry.type & N_STAB) != 0) {
      try {
        process_stab_entry(entry.type, entry.desc, entry.value, name, offsets, file);
      } catch (const stab_entry_skipped &) {
      }
    } else if (entry.type == N_TEXT) {
      if (std::strcmp(name, "jov_compiled.") == 0)
        compiled_by_jov = 1;
      else if (std::strcmp(name, "jov2_compiled.") == 0)
        compiled_by_jov = 2;
    }
  }

  current_objfile = nullptr;
  // The start address must not lie above the psymtab's text. With text_low 0x1000, a start of 0 or
  // 0x1200 becomes 0x1000, while 0x800 is kept.
  if (last_source_start_address == 0 || last_source_start_address > text_low)
    last_source_start_address = text_low;
  drop_include_names();
  if (file->sect_index_text < 0) {
    report_complaint(&symfile_complaints, "sect_index_text not initialized");
    return;
  }
  // The sum is the psymtab's texthigh, so the symtab ends where the partial one did.
  p->symtab = end_symtab(text_low + text_size, file, file->sect_index_text);
  end_stabs_unit();
  previous_stab_code = 0;
}

// Reads dependencies depth first, then the psymtab's own entries. The readin flag is set last, so
// a read that throws leaves p marked as unread.
void stabs_expand_partial_symtab(psymtab *p)
{
  if (p->readin) {
    print_paged_to(err_stream, "Psymtab for %s already read in.  Shouldn't happen.\n",
                   p->filename);
    return;
  }
  for (int i = 0; i < p->number_of_dependencies; i++) {
    psymtab *dependency = p->dependencies[i];
    if (dependency->readin)
      continue;
    announce_dependency_readin(dependency->filename);
    stabs_expand_partial_symtab(dependency);
  }
  const auto *data = static_cast<const stabs_psymtab_data *>(p->read_symtab_private);
  // A psymtab without entries of its own is complete once its dependencies are in.
  if (data->symbols_length != 0) {
    // The marker goes in before discard_builder, so run_cleanups(marker) covers that cleanup
    // without touching those the callers pushed.
    cleanup_entry *marker = push_cleanup(no_op_cleanup, nullptr);
    reset_symtab_builder();
    push_cleanup(discard_builder, nullptr);
    // These fields are shared by the whole reader, and reading a dependency overwrites them. They
    // must therefore be set after the loop above, just before this unit's entries are read.
    stabs_state.file_string_offset = static_cast<std::uint32_t>(data->file_string_offset);
    stabs_state.entry_size = static_cast<unsigned>(data->entry_size);
    stabs_state.symbol_table_pos = data->symbol_table_pos;
    read_stabs_of_psymtab(p);
    run_cleanups(marker);
  }
  p->readin = 1;
}

// Owns the relocated copy of the stab section. The destructor also clears the pointer in
// stabs_state, so neither a normal exit nor an exception leaves it pointing at freed memory.
struct owned_entries {
  unsigned char *bytes = nullptr;
  ~owned_entries()
  {
    std::free(bytes);
    stabs_state.entries = nullptr;
    stabs_state.entries_size = 0;
  }
};

}  // namespace

// Relocates the value by the rule for the entry's code, then acts on it. The name must not be
// null, since several cases look at its first character directly.
void process_stab_entry(int code, int desc, core_addr value, const char *name,
                        const core_addr *offsets, objfile *file)
{
  if (!stabs_state.block_address_function_relative)
    function_start_offset = stab_text_offset(file, offsets);
  // With no unit open there is no subfile or type vector to fill, so nothing but an N_SO is
  // accepted.
  if (last_source_file_name == nullptr && code != N_SO)
    return;
  auto data = [&] { return stab_data_offset(file, offsets); };
  auto bss = [&] { return stab_bss_offset(file, offsets); };
  auto rodata = [&] { return stab_rodata_offset(file, offsets); };
  // Makes a bracket address absolute. In function-relative mode, offset 0x20 in a function at
  // 0x1000 gives 0x1020; otherwise the offset counts from the start of the unit.
  auto relative = [&](core_addr v) {
    return v + (stabs_state.block_address_function_relative ? function_start_offset
                                                            : last_source_start_address);
  };

  switch (code) {
  case N_LBRAC:
    if (option_found && desc == 1)
      break;
    push_lexical_context(desc, relative(value));
    break;
  case N_RBRAC: {
    if (option_found && desc == 1)
      break;
    value = relative(value);
    if (context_stack_depth <= 0) {
      lbrac_mismatch();
      break;
    }
    lexical_context *context = pop_context();
    // A wrong depth brings a complaint, but the popped block is still closed.
    if (desc != context->depth)
      lbrac_mismatch();
    // A block's variables come before its N_LBRAC, so they were saved in the context when it was
    // pushed. Symbols still pending here were defined after that N_LBRAC without an inner block to
    // take them.
    if (local_symbol_list != nullptr) {
      report_complaint(&symfile_complaints,
                       "misplaced N_LBRAC entry; discarding local symbols which have no enclosing "
                       "block");
      recycle_symbol_chunks(local_symbol_list);
    }
    local_symbol_list = context->locals;
    // The depth is read after the pop. The function is level 1, its outer brackets level 2 and an
    // inner block level 3, so closing the inner one leaves 2 and makes a block. Closing the outer
    // pair leaves 1, and its locals stay pending for the function's own block.
    if (context_stack_depth > 1) {
      if (local_symbol_list != nullptr) {
        if (context->start_addr > value) {
          report_complaint(&symfile_complaints, "block start larger than block end");
          // The start is moved down to the end, which gives an empty block and not an inverted
          // one.
          context->start_addr = value;
        }
        close_block(nullptr, &local_symbol_list, context->old_blocks, context->start_addr, value,
                    file);
      }
    } else {
      within_function = 0;
    }
    break;
  }
  case N_FN:
  case N_FN_SEQ:
    break;
  case N_SO:
    value += stab_text_offset(file, offsets);
    option_found = false;
    // A unit is already open, so this N_SO is either the second half of a name pair or the end of
    // that unit.
    if (last_source_file_name != nullptr) {
      // For a directory entry followed by a file name, the first opened the symtab under the
      // directory's name and the second corrects it.
      if (previous_stab_code == N_SO) {
        fix_subfile_names(current_subfile, name);
        break;
      }
      drop_include_names();
      end_symtab(value, file, file->sect_index_text);
      end_stabs_unit();
    }
    // An N_SO with an empty name just ends a unit and doesn't start another.
    if (name[0] == '\0')
      break;
    if (stabs_state.block_address_function_relative)
      function_start_offset = 0;
    // Type numbers and header indexes restart with the unit, so they are cleared before its
    // strings are parsed.
    begin_stabs_unit();
    begin_symtab(name, nullptr, value);
    set_subfile_debug_format("stabs");
    break;
  case N_SOL:
    begin_subfile(name, current_subfile != nullptr ? current_subfile->dirname : nullptr);
    break;
  case N_BINCL:
    push_subfile_name();
    ++include_depth;
    register_header_file(name, value);
    begin_subfile(name, current_subfile != nullptr ? current_subfile->dirname : nullptr);
    break;
  case N_EINCL: {
    if (include_depth == 0) {
      report_complaint(&symfile_complaints, "N_EINCL without N_BINCL at symtab pos %d",
                       stabs_symbol_number);
      break;
    }
    --include_depth;
    char *saved = pop_subfile_name();
    begin_subfile(saved, current_subfile != nullptr ? current_subfile->dirname : nullptr);
    break;
  }
  case N_EXCL:
    reuse_header_file(name, value);
    break;
  case N_SLINE:
    value += function_start_offset;
    // The first line is moved back to the function's entry. If the function starts at 0x1000 and
    // its first N_SLINE says 0x1004, the entry is recorded at 0x1000, so the start address has a
    // line.
    if (within_function && !line_found_in_function) {
      add_line_entry(current_subfile, desc, last_function_start);
      line_found_in_function = true;
    } else {
      add_line_entry(current_subfile, desc, value);
    }
    break;
  case N_BCOMM:
    begin_common_block(name, file);
    break;
  case N_ECOMM:
    end_common_block(file);
    break;
  case N_FUN:
  case N_FNAME:
    // An empty name marks the end of a function, and value is then its size: start 0x1000 and
    // value 0x40 give an end of 0x1040.
    if (name[0] == '\0') {
      if (context_stack_depth <= 0) {
        lbrac_mismatch();
        break;
      }
      if (line_found_in_function)
        add_line_entry(current_subfile, 0, last_function_start + value);
      within_function = 0;
      lexical_context *context = pop_context();
      close_block(context->name, &local_symbol_list, context->old_blocks, context->start_addr,
                  context->start_addr + value, file);
      release_saved_lists(context);
      if (stabs_state.block_address_function_relative)
        function_start_offset = 0;
      break;
    }
    line_found_in_function = false;
    // The section offset and the architecture's adjustment are applied before the address is
    // stored, so the line table and the function symbol agree on it.
    value = wyrarch_smash_text_address(current_wyrarch, value + stab_text_offset(file, offsets));
    last_function_start = value;
    define_symbol(code, desc, value, name, file);
    break;
  case N_STSYM:
  case N_LCSYM:
  case N_ROSYM: {
    const char *colon = std::strchr(name, ':');
    // When the file is not relocatable, an 'S' symbol moves by the text offset whatever its code.
    // Other symbols move by the offset of the section their code names.
    if (!stabs_state.relocatable && colon != nullptr && colon[1] == 'S') {
      value += stab_text_offset(file, offsets);
    } else if (code == N_STSYM) {
      value += data();
    } else if (code == N_LCSYM) {
      value += bss();
    } else {
      value += rodata();
    }
    define_symbol(code, desc, value, name, file);
    break;
  }
  case N_DSLINE:
    define_symbol(code, desc, value + data(), name, file);
    break;
  case N_BSLINE:
    define_symbol(code, desc, value + bss(), name, file);
    break;
  case N_ENTRY:
    define_symbol(code, desc, value + stab_text_offset(file, offsets), name, file);
    break;
  case N_OPT:
    if (name[0] != '\0') {
      if (std::strcmp(name, "jov2_compiled.") == 0)
        compiled_by_jov = 2;
      else
        option_found = true;
    }
    break;
  case N_MAIN:
    if (name[0] != '\0')
      remember_main_name(name);
    break;
  case N_OBJ:
  case N_ENDM:
  case N_ALIAS:
    break;
  case N_GSYM:
  case N_NSYMS:
  case N_NOMAP:
  case N_RSYM:
  case N_DEFD:
  case N_SSYM:
  case N_LSYM:
  case N_PSYM:
  case N_LENG:
    define_symbol(code, desc, value, name, file);
    break;
  default:
    report_complaint(&symfile_complaints, "unknown symbol type %s",
                     local_hex_string_default(static_cast<unsigned>(code)));
    // An unknown code is still tried as a symbol, with its value left unrelocated.
    define_symbol(code, desc, value, name, file);
    break;
  }

  // A "#N=" string that produced a symbol was recorded by the parser. The others are recorded here
  // without a symbol, so that live ranges can still use N for its address. The null test keeps an
  // existing symbol from being overwritten.
  if (name[0] == '#') {
    const char *p = name;
    int number = read_reference_definition(&p);
    if (number >= 0 && stab_reference_symbol(number) == nullptr)
      add_stab_reference(number, nullptr, name, value);
  }
  previous_stab_code = code;
}

// Adds the header to the objfile's list, which outlasts the unit, and its index there to the
// unit's list. The third header of an objfile gets index 2, whichever unit brought it in.
void register_header_file(const char *name, std::uint32_t instance)
{
  stabs_reader_info *info = current_objfile->stab_reader_info;
  header_file_entry entry;
  entry.name = name;
  // The instance tells apart inclusions of one header that expanded differently; reuse_header_file
  // compares it as well as the name.
  entry.instance = instance;
  entry.types.assign(10, nullptr);
  info->header_files.push_back(std::move(entry));
  unit_header_files.push_back(static_cast<int>(info->header_files.size() - 1));
}

// Finds the header an earlier N_BINCL registered and gives this unit the same index, so both units
// share one table of its types. Name and instance must both match.
void reuse_header_file(const char *name, std::uint32_t instance)
{
  stabs_reader_info *info = current_objfile->stab_reader_info;
  for (std::size_t i = 0; i < info->header_files.size(); i++) {
    const header_file_entry &h = info->header_files[i];
    if (h.name[0] == name[0] && h.name == name && h.instance == instance) {
      unit_header_files.push_back(static_cast<int>(i));
      return;
    }
  }
  report_complaint(&symfile_complaints,
                   "\"repeated\" header file %s not previously seen, at symtab pos %d", name,
                   stabs_symbol_number);
}

void stabs_read_psymtab(psymtab *p)
{
  if (p == nullptr)
    return;
  if (p->readin) {
    print_paged_to(err_stream, "Psymtab for %s already read in.  Shouldn't happen.\n",
                   p->filename);
    return;
  }
  const auto *data = static_cast<const stabs_psymtab_data *>(p->read_symtab_private);
  // There is nothing to read, so the function returns without an announcement and without setting
  // readin.
  if (data->symbols_length == 0 && p->number_of_dependencies == 0)
    return;
  announce_readin(p->filename);
  objfile *file = p->objfile;
  stabs_reader_info *info = file->stab_reader_info;
  // What waits for the end of a read lives no longer than the read: a read
  // that fails leaves nothing that names its symbols or types.
  struct read_state_scope {
    // Clearing on entry as well as on exit means the read starts with empty chains and references,
    // whatever ran before.
    read_state_scope() { forget_read_state(); }
    ~read_state_scope() { forget_read_state(); }
    static void forget_read_state()
    {
      reset_global_sym_chain();
      reset_stab_references();
      forget_undefined_types();
    }
  } read_state;
  // Must be set before parsing, since the string parser gets continuation strings through this
  // pointer.
  next_symbol_text_function = next_stab_string;
  note_stab_file_kind(file);
  {
    owned_entries relocated;
    if (info != nullptr && info->stab_section != nullptr) {
      // When this returns null, stabs_state.entries is not set from here and the read goes ahead
      // without a relocated copy.
      relocated.bytes = read_debug_section_relocated(file->obkaz, info->stab_section, nullptr);
      if (relocated.bytes != nullptr) {
        stabs_state.entries = relocated.bytes;
        stabs_state.entries_size = info->stab_section->stored_size;
      }
    }
    stabs_expand_partial_symtab(p);
  }
  // Runs once the whole tree of dependencies is in, because their globals are on the same chain.
  // It must come before read_state is destroyed, which empties that chain.
  scan_global_sym_chain(file);
  announce_readin_done();
}
