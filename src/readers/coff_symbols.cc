// The COFF reader's pass over the symbol table: file entries open and end
// symbol tables, external and static entries become minimal symbols,
// ".bf"/".ef" and ".bb"/".eb" make function and lexical blocks with their
// line rows, and every typed entry becomes a full symbol.

#include "readers/coff_reader.h"

#include "arch/arch.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "core/language_id.h"
#include "objfile-lib/kaz.h"
#include "readers/pe_exports.h"
#include "symtab/buildsym.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "symtab/symfile.h"
#include "values/types.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace coff_reader {

namespace {

void complain(const char *format, auto... args)
{
  report_complaint(&symfile_complaints, format, args...);
}

// The start address is given as 0 because a file's text range is not known yet.
// end_symtab_of_source supplies the real name and start address just before the unit is finished.
void start_symtab(const char *name)
{
  begin_symtab(name, nullptr, 0);
  set_subfile_debug_format("COFF");
}

// Setting have_source_file is what makes the open unit count: file_entry and the end of the pass
// finish a unit as a symtab when the flag is set.
void set_source_range(const std::string &name, core_addr start, core_addr size)
{
  state.last_source_file = name;
  state.have_source_file = true;
  state.source_start = start;
  state.source_end = start + size;
  objfile_entry_info &entry = state.file->entry_info;
  // The range is half open. With start 0x1000 and size 0x200 an entry point of 0x11ff lies inside
  // and 0x1200 does not. A size of 0 can match nothing, so the "_globals_" and empty-range calls
  // leave entry_info alone.
  if (entry.entry_point >= start && entry.entry_point < start + size) {
    entry.entry_file_low = start;
    entry.entry_file_high = start + size;
  }
}

// Ends the blocks a lost ".ef" or ".eb" left open at END, innermost
// first, so that every function symbol gets its block.
void close_open_contexts(core_addr end)
{
  while (context_stack_depth > 0) {
    lexical_context *context = pop_context();
    // The larger of the two addresses is used so that a damaged table cannot give a block that
    // ends before it starts.
    close_block(context->name, &local_symbol_list, context->old_blocks, context->start_addr,
                std::max(end, context->start_addr), state.file);
    // The locals saved when the scope was opened become current again, so the next turn of the
    // loop closes the enclosing block over its own symbols.
    local_symbol_list = context->locals;
  }
  state.depth = 0;
}

// The order matters here. Open blocks are closed while the unit still exists, then the name and
// start address are put in place, and end_symtab consumes them. The flag and name are cleared
// last, so a following file starts with no range of its own.
void end_symtab_of_source()
{
  close_open_contexts(state.source_end);
  // Locals met outside every function belong to no block.
  recycle_symbol_chunks(local_symbol_list);
  local_symbol_list = nullptr;
  // The unit may have been started under another name, as the first one is with an empty string,
  // so the name kept with the range is applied now.
  rename_current_subfile(state.last_source_file.c_str());
  last_source_start_address = state.source_start;
  // An objfile with no text section has a negative index, and section 0 is used in its place.
  int section = state.file->sect_index_text >= 0 ? state.file->sect_index_text : 0;
  symtab *s = end_symtab(state.source_end, state.file, section);
  if (s != nullptr)
    discard_symtabs_of_file(s->filename);
  state.have_source_file = false;
  state.last_source_file.clear();
}

// Names the linker and assembler give their own labels.
bool compiler_label(const char *name)
{
  static const char *const prefixes[] = {"LI%", "LF%", "LC%", "LP%", "LPB%", "LBB%", "LBE%",
                                         "LPBX%"};
  // A match needs the start of the name alone, so "LBB%12" counts as a label. static_entry asks
  // this for untyped entries; a typed entry with such a name is kept.
  for (const char *prefix : prefixes)
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
      return true;
  return false;
}

// SECNUM is the entry's COFF section number, SECTION its objfile index.
minimal_symbol *record_minimal_symbol(const char *name, core_addr address, msymbol_kind kind,
                                      int section, int secnum)
{
  // Names that start with '@' get no minimal symbol. The null result must be checked before use,
  // as external_or_static does.
  if (name[0] == '@')
    return nullptr;
  // The section pointer stays null for numbers of 0 and below, which stand for no real section,
  // and for a number that resolves to the undefined section.
  kaz_section *the_section = nullptr;
  if (secnum > 0) {
    kaz_section *s = coff_section_of_number(state.kfile, secnum);
    if (s != &kaz_und_section)
      the_section = s;
  }
  return add_minimal_symbol_full(name, address, kind, 0, section, the_section, state.file);
}

// The minimal symbol, and the full symbol of a typed entry, of an
// external or static entry.
void external_or_static(coff_symbol &sym, coff_aux_record &aux)
{
  objfile *file = state.file;
  bool external = is_external_class(sym.sclass);
  core_addr address = sym.value;
  int section;
  msymbol_kind kind;
  if (sym.secnum == 0) {
    // An undefined entry is kept only if the target's hook can find its address. With no hook, or
    // a nonzero result from it, the entry is dropped and gets neither kind of symbol.
    if (target_lookup_symbol_hook == nullptr || target_lookup_symbol_hook(sym.name, &address) != 0)
      return;
    section = -2;
    kind = external ? msym_bss : msym_file_bss;
  } else {
    section = section_index_of_symbol(sym.secnum);
    if (section < 0) {
      complain("Section index is uninitialized");
      return;
    }
    if (external)
      address += section < file->num_sections ? file->section_offsets[section] : 0;
    if (section == file->sect_index_text) {
      kind = external ? msym_text : msym_file_text;
      // The architecture may adjust a text address here. The adjusted value goes into the minimal
      // symbol and, for a typed entry, into the full symbol as well.
      address = wyrarch_smash_text_address(current_wyrarch, address);
    } else if (section == file->sect_index_data || section == file->sect_index_bss) {
      kind = external ? msym_data : msym_file_data;
    } else {
      kind = msym_unknown;
    }
  }
  minimal_symbol *msym = record_minimal_symbol(sym.name, address, kind, section, sym.secnum);
  if (msym != nullptr)
    wyrarch_coff_make_msymbol_special(current_wyrarch, sym.sclass, msym);
  if (sym.type != 0) {
    symbol *full = make_symbol(sym, aux, file);
    // make_symbol has already filled in an address and a section from the raw entry. Both are
    // replaced with the values worked out above, so that the full symbol and the minimal symbol
    // agree.
    full->value.address = address;
    full->section = static_cast<std::int16_t>(section);
  }
}

void static_entry(coff_symbol &sym, coff_aux_record &aux)
{
  // Names with a leading dot are section entries and make no symbols. The ".text" entry that
  // follows a file entry supplies that file's range: a value of 0x1000 with x_scnlen 0x240 gives
  // 0x1000 to 0x1240, moved by the text offset. Clearing in_source_file keeps a second ".text"
  // entry from replacing the range.
  if (sym.name[0] == '.') {
    if (std::strcmp(sym.name, ".text") == 0 && state.in_source_file) {
      set_source_range(state.file_name, sym.value + text_offset(), aux.x_scn.x_scnlen);
      state.in_source_file = false;
    }
    return;
  }
  if (sym.type == 0 && compiler_label(sym.name))
    return;
  external_or_static(sym, aux);
}

// The function's own entry came earlier and was stored by save_function. The ".bf" entry adds the
// first source line and its address, and the function's symbol and outermost context are made at
// this point.
void begin_function(coff_symbol &sym, coff_aux_record &aux)
{
  // function_start already belongs to the new function, so a preceding function that never met its
  // ".ef" is closed where this one begins.
  close_open_contexts(state.function_start);
  state.within_function = true;
  if (sym.naux != 1)
    complain("`.bf' symbol %d has no aux entry", sym.symnum);
  state.first_line = aux.x_sym.x_lnno;
  state.first_line_address = sym.value;
  state.depth = 0;
  lexical_context *context = push_lexical_context(0, state.function_start);
  coff_symbol &saved = state.function_symbol;
  // The name is fetched again from the raw record into the saved entry's own buffer, because the
  // pass has since reused its working entry for other symbols.
  saved.name = symbol_name(state.function_raw, saved.inline_name, saved.symnum);
  context->name = make_symbol(saved, state.function_aux, state.file);
}

void end_function(coff_symbol &sym, coff_aux_record &aux)
{
  if (!state.within_function)
    report_error("Bad coff function information\n");
  state.within_function = false;
  // The context can be gone even inside a function, since an ".eb" entry also pops the stack.
  if (context_stack_depth <= 0) {
    complain("`.ef' symbol without matching `.bf' symbol ignored starting at symnum %d",
             sym.symnum);
    return;
  }
  lexical_context *context = pop_context();
  // If a context remains after the pop, the one removed was an inner block whose ".eb" is missing.
  // The function's context stays on the stack, and close_open_contexts ends it later.
  if (context_stack_depth > 0) {
    complain("Unmatched .ef symbol(s) ignored starting at symnum %d", sym.symnum);
    // The dropped scope's symbols stay with the one around it.
    merge_symbol_lists(&context->locals, &local_symbol_list);
    return;
  }
  // Without an auxiliary entry the last line is unknown. The largest int lets enter_line_numbers
  // take rows until it meets a line number of 0.
  int last_line = INT_MAX;
  if (sym.naux == 1)
    last_line = aux.x_sym.x_lnno;
  else
    complain("`.ef' symbol %d has no aux entry", sym.symnum);
  // A last line of 1 means the function sits on one line, so a single row at the ".bf" address is
  // enough and the line table is not consulted.
  if (last_line == 1)
    add_line_entry(current_subfile, state.first_line, state.first_line_address);
  else
    enter_line_numbers(state.function_lines, state.first_line, last_line);
  // The size comes from the function's own auxiliary record, not from the ".ef" entry. The saved
  // value is still unrelocated, hence the text offset: value 0x1000 and size 0x40 end at 0x1040
  // plus the offset.
  core_addr end = state.function_symbol.value + state.function_aux.x_sym.x_fsize + text_offset();
  close_block(context->name, &local_symbol_list, context->old_blocks, context->start_addr, end,
              state.file);
  local_symbol_list = context->locals;
}

void begin_block(coff_symbol &sym)
{
  // The function's context has depth 0, so its first inner block gets 1 and a block nested in that
  // gets 2. end_block compares these numbers to find missing entries.
  state.depth++;
  push_lexical_context(state.depth, sym.value + text_offset());
}

void end_block(coff_symbol &sym)
{
  if (context_stack_depth <= 0) {
    complain("`.eb' symbol without matching `.bb' symbol ignored starting at symnum %d",
             sym.symnum);
    return;
  }
  lexical_context *context = pop_context();
  // The depth drops by one whether or not the numbers match. After two ".bb" entries, the first
  // ".eb" finds 2 in both places and leaves 1 for the next.
  if (state.depth-- != context->depth) {
    complain("Mismatched .eb symbol ignored starting at symnum %d", state.running_index);
    merge_symbol_lists(&context->locals, &local_symbol_list);
    return;
  }
  // A scope that declared nothing gets no block, which keeps empty blocks out of the symtab.
  if (local_symbol_list != nullptr && context_stack_depth > 0)
    close_block(nullptr, &local_symbol_list, context->old_blocks, context->start_addr,
                sym.value + text_offset(), state.file);
  // A block outside every function has no place for its symbols.
  recycle_symbol_chunks(local_symbol_list);
  local_symbol_list = context->locals;
}

void file_entry(coff_symbol &sym, coff_aux_record &aux)
{
  // A file entry's value is the index of the next file entry. The main loop watches for that index
  // to notice where the last file's entries end.
  state.next_file_index = sym.value;
  state.file_name = sym.naux > 0 ? file_name_of(aux, sym.symnum) : std::string();
  // If the previous file never received a range, its unit is not ended but carries on, and takes
  // the name of the next file that gets one.
  if (state.have_source_file) {
    end_symtab_of_source();
    start_symtab(state.file_name.c_str());
  }
  state.in_source_file = true;
}

void dispatch(coff_symbol &sym, coff_aux_record &aux)
{
  switch (sym.sclass) {
  case class_external:
  case class_thumb_external:
  case class_thumb_external_function:
    external_or_static(sym, aux);
    break;
  case class_static:
  case class_thumb_static:
  case class_thumb_label:
  case class_thumb_static_function:
    static_entry(sym, aux);
    break;
  // Labels inside a function are ignored; elsewhere they are handled like static entries.
  case class_label:
    if (!state.within_function)
      static_entry(sym, aux);
    break;
  case class_block:
    if (std::strcmp(sym.name, ".bb") == 0)
      begin_block(sym);
    else if (std::strcmp(sym.name, ".eb") == 0)
      end_block(sym);
    break;
  case class_function:
    if (std::strcmp(sym.name, ".bf") == 0)
      begin_function(sym, aux);
    else if (std::strcmp(sym.name, ".ef") == 0)
      end_function(sym, aux);
    break;
  case class_file:
    file_entry(sym, aux);
    break;
  case class_external_def:
  case class_undefined_label:
  case class_undefined_static:
  case class_line:
  case class_alias:
  case class_hidden:
  case class_end_of_function:
    complain("Bad n_sclass for symbol %s", sym.name);
    break;
  // Locals, arguments, registers, tags and typedefs arrive here, and make_symbol picks the list
  // for them. A class it has no case for still has its type decoded but joins no list.
  default:
    make_symbol(sym, aux, state.file);
    break;
  }
}

void save_function(const coff_symbol &sym, const coff_symbol_record &record,
                   const coff_aux_record &aux, core_addr address)
{
  state.function_symbol = sym;
  // The copied name pointer would still refer to the caller's inline buffer, which the next read
  // overwrites, so it is turned to the copy's own buffer.
  if (sym.name == sym.inline_name)
    state.function_symbol.name = state.function_symbol.inline_name;
  state.function_raw = record;
  state.function_aux = aux;
  state.function_start = address;
  state.function_lines = aux.x_sym.x_lnnoptr;
}

// Everything the builder holds for the unit goes: its pending symbols,
// its blocks (on the objfile's obstack) and its sub-files.
void discard_unit()
{
  discard_unfinished_symtab();
  discard_pending_symbols();
}

// Whatever a failed pass left in the builder goes.
struct unfinished_pass {
  // This is set as the last step of the pass. Leaving read_symbol_table earlier, for instance
  // through an error, therefore clears the builder.
  bool finished = false;
  ~unfinished_pass()
  {
    if (!finished)
      discard_unit();
  }
};

}  // namespace

// One loop drives everything. A function entry is stored until its ".bf" arrives, and the other
// entries go to dispatch. Decoding a structure or enumeration reads its member entries and moves
// running_index, so the loop resumes after them.
void read_symbol_table(objfile *file)
{
  state.file = file;
  forget_opaque_types();
  state.type_vector.assign(160, nullptr);
  state.running_index = 0;
  state.next_file_index = -1;
  state.have_source_file = false;
  state.in_source_file = false;
  unfinished_pass pass;
  start_symtab("");

  coff_symbol sym;
  coff_symbol_record record{};
  coff_aux_record aux{};
  while (state.running_index < state.symbol_count) {
    check_quit();
    read_one_symbol(sym, record, aux);

    // The entry at the announced next-file index is not a file entry, so the files are finished.
    // What follows is collected in a separate "_globals_" unit with an empty range.
    if (sym.symnum == state.next_file_index && sym.sclass != class_file) {
      if (state.have_source_file)
        end_symtab_of_source();
      start_symtab("_globals_");
      set_source_range("_globals_", 0, 0);
    }
    // A typed debug entry can come before any ".text" entry. An empty range is enough to mark the
    // unit as worth finishing, so its types are not thrown away.
    if (!state.have_source_file && sym.type != 0 && sym.secnum == coff_section_debug)
      set_source_range(state.file_name, 0, 0);

    // A function with no ".bf" entry ends up with just the minimal symbol made here, since nothing
    // later turns the saved entry into a full one.
    if (is_function_entry(sym.type) && sym.sclass != class_typedef) {
      core_addr address = sym.value + text_offset();
      int section = section_index_of_symbol(sym.secnum);
      record_minimal_symbol(sym.name, address, msym_text, section, sym.secnum);
      save_function(sym, record, aux, address);
      continue;
    }
    dispatch(sym, aux);
  }

  if (state.symbol_count == 0 && state.pe_image)
    load_pe_exports(file);
  if (state.have_source_file) {
    end_symtab_of_source();
  } else {
    // No source file was ever opened (a damaged table), so nothing ends
    // the unit: what it left pending makes no symtab, and goes before the
    // objfile that holds its blocks can.
    discard_unit();
  }
  // This waits until every unit is finished, because a pointer typedef in one file may be
  // completed by a type in another.
  for (symtab *s = file->symtabs; s != nullptr; s = s->next)
    patch_opaque_types(s);
  pass.finished = true;
}

void enter_line_numbers(std::uint32_t position, int first_line, int last_line)
{
  if (state.lines.empty())
    return;
  long start = state.lines_start;
  // The closing entry of zeros is left out of the size. Ten line entries of 6 bytes plus that one
  // make 66 bytes, of which 60 count.
  long table_size = static_cast<long>(state.lines.size()) - state.line_size;
  long at = static_cast<long>(position);
  if (at < start) {
    complain("Line number pointer %ld lower than start of line numbers", at);
    if (at > table_size)
      return;
    // A position below the start, if small enough, is taken as already relative to the table. With
    // start 1000 and position 12, adding 1000 here and subtracting it below gives 12 again.
    at += start;
  }
  at -= start;
  // A position at or past the end of what was read gives no rows.
  if (at < 0 || at >= table_size)
    return;
  core_addr offset = text_offset();
  // The function's own entry comes first.
  for (at += state.line_size; at + state.line_size <= static_cast<long>(state.lines.size());
       at += state.line_size) {
    // A line number of 0 marks the next function's own entry or the closing zeros, so the rows of
    // one function cannot run into another's.
    coff_line_record line{};
    coff_swap_lineno_in(state.kfile, state.lines.data() + at, &line);
    if (line.l_lnno == 0 || line.l_lnno > last_line)
      break;
    add_line_entry(current_subfile, first_line + line.l_lnno - 1, line.l_addr + offset);
  }
}

symbol *make_symbol(coff_symbol &sym, coff_aux_record &aux, objfile *file)
{
  auto *s = static_cast<symbol *>(obstack_take(&file->symbol_obstack, sizeof(symbol)));
  std::memset(s, 0, sizeof(symbol));
  const char *name = sym.name;
  char prefix = file->obkaz->file_vector->symbol_prefix_char;
  // The target's symbol prefix is dropped, so "_main" is stored as "main" where the prefix is an
  // underscore.
  if (prefix != '\0' && name[0] == prefix)
    name++;
  s->language = language_auto;
  intern_symbol_names(s, name, static_cast<int>(std::strlen(name)), file);
  s->value.address = sym.value;
  s->section = static_cast<std::int16_t>(section_index_of_symbol(sym.secnum));
  s->name_space = var_namespace;

  // For functions the outermost derived level is known to be "function", so the rest of the type
  // word is decoded as the return type and wrapped again.
  if (is_function_entry(sym.type)) {
    s->value.address += text_offset();
    s->type = function_type_returning(decode_function_type(sym, sym.type, aux));
    s->aclass = loc_block;
    if (is_external_class(sym.sclass))
      add_pending_symbol(s, &global_symbol_list);
    else if (is_static_class(sym.sclass))
      add_pending_symbol(s, &file_symbol_list);
    return s;
  }

  s->type = decode_type(sym, sym.type, aux);
  switch (sym.sclass) {
  case class_automatic:
    s->aclass = loc_local;
    // Frame offsets may be negative. The conversion through a signed 32-bit value turns 0xfffffff8
    // into -8.
    s->value.ivalue = static_cast<std::int32_t>(sym.value);
    add_pending_symbol(s, &local_symbol_list);
    break;
  case class_external:
  case class_thumb_external:
  case class_thumb_external_function:
    s->aclass = loc_static;
    s->value.address = sym.value + text_offset();
    add_pending_symbol(s, &global_symbol_list);
    break;
  case class_static:
  case class_thumb_static:
  case class_thumb_static_function:
    s->aclass = loc_static;
    s->value.address = sym.value + text_offset();
    // A static declared inside a function belongs to the block being read, while others go to the
    // file's list.
    add_pending_symbol(s, state.within_function ? &local_symbol_list : &file_symbol_list);
    break;
  case class_register:
    s->aclass = loc_register;
    s->value.ivalue = wyrarch_sdb_reg_to_regnum(current_wyrarch, static_cast<int>(sym.value));
    add_pending_symbol(s, &local_symbol_list);
    break;
  case class_argument:
    s->aclass = loc_arg;
    s->value.ivalue = static_cast<std::int32_t>(sym.value);
    add_pending_symbol(s, &local_symbol_list);
    break;
  case class_register_parameter:
    s->aclass = loc_regparm;
    s->value.ivalue = wyrarch_sdb_reg_to_regnum(current_wyrarch, static_cast<int>(sym.value));
    add_pending_symbol(s, &local_symbol_list);
    break;
  case class_typedef: {
    s->aclass = loc_typedef;
    s->name_space = var_namespace;
    type *t = s->type;
    // An unnamed type takes the typedef's name. Pointers and functions are left unnamed.
    if (t != nullptr && t->core->name == nullptr && type_code(t) != TYPE_CODE_PTR &&
        type_code(t) != TYPE_CODE_FUNC)
      t->core->name = type_storage_copy_text(nullptr, s->name);
    // A target of length 0 whose kind is known is an incomplete aggregate. The typedef is queued
    // so that patch_opaque_types can fill the target in later.
    if (t != nullptr && type_code(t) == TYPE_CODE_PTR && type_target(t) != nullptr &&
        type_target(t)->length == 0 && type_code(type_target(t)) != TYPE_CODE_UNDEF)
      add_opaque_type(s);
    add_pending_symbol(s, &file_symbol_list);
    break;
  }
  case class_struct_tag:
  case class_union_tag:
  case class_enum_tag: {
    s->aclass = loc_typedef;
    s->name_space = struct_namespace;
    type *t = s->type;
    // A name that is empty or starts with '~' or '.' is not stored as a tag, and a tag name
    // already present is kept.
    if (t != nullptr && t->core->tagname == nullptr && s->name[0] != '\0' && s->name[0] != '~' &&
        s->name[0] != '.')
      t->core->tagname = type_storage_copy_text(nullptr, s->name);
    add_pending_symbol(s, &file_symbol_list);
    break;
  }
  default:
    break;
  }
  return s;
}

}  // namespace coff_reader
