// Compilation units of .debug_info: their headers, the scan that indexes
// each unit into a psymtab with its partial symbols and text range, the
// unit's language, and the read-in that later turns one psymtab into a
// full symtab through process_die.

#include "readers/debug_scans.h"
#include "readers/dwarf2.h"
#include "readers/readin_messages.h"

#include "cli/cli.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "support/demangle.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <cstdlib>
#include <cstring>

namespace {

// DWARF language codes and the languages they are read as; any other code
// is the unknown language.
struct unit_language_row {
  std::uint32_t dwarf_code;
  language_id language;
};
constexpr unit_language_row unit_language_rows[] = {
    {0x0001, language_c},       // C89
    {0x0002, language_c},       // C
    {0x000c, language_c},       // C99
    {0x001d, language_c},       // C11
    {0x0004, language_cplus},   // C++
    {0x0019, language_cplus},   // C++03
    {0x001a, language_cplus},   // C++11
    {0x0021, language_cplus},   // C++14
    {0x0007, language_fortran}, // Fortran 77
    {0x0008, language_fortran}, // Fortran 90
    {0x000e, language_fortran}, // Fortran 95
    {0x000b, language_java},    // Java
    {0x8001, language_asm},     // MIPS assembler
};

// The sections the reader keeps in memory, and where each goes.
struct read_section_row {
  dwarf2_section_id id;
  dwarf2_section_buffer dwarf2_section_set::*buffer;
};
constexpr read_section_row read_section_rows[] = {
    {dwarf2_info, &dwarf2_section_set::info},       {dwarf2_abbrev, &dwarf2_section_set::abbrev},
    {dwarf2_line, &dwarf2_section_set::line},       {dwarf2_str, &dwarf2_section_set::str},
    {dwarf2_macinfo, &dwarf2_section_set::macinfo}, {dwarf2_ranges, &dwarf2_section_set::ranges},
};

void release_die_obstack(void *)
{
  obstack_release_to(&die_obstack, nullptr);
}

// The cleanup goes on the caller's chain, so a caller first pushes a marker and later runs the
// cleanups back to it; the obstack is released then.
void start_die_obstack()
{
  obstack_start(&die_obstack, 0, 0, alloc_or_die, std::free);
  push_cleanup(release_die_obstack, nullptr);
}

void free_abbrevs_cleanup(void *heads)
{
  free_abbrev_table(static_cast<abbrev_entry **>(heads));
}

void release_die_list_cleanup(void *first)
{
  release_die_list(static_cast<die_record *>(first));
}

void discard_builder_cleanup(void *)
{
  discard_unfinished_symtab();
  discard_pending_symbols();
}

// Records one partial symbol; a C++ name keeps the demangled form it was
// given, so its readable name is known without another demangling.
void add_named_psymbol(const char *name, symbol_namespace name_space, address_class aclass,
                       psymbol_list *list, core_addr address, objfile *file)
{
  int length = static_cast<int>(std::strlen(name));
  if (unit_language == language_cplus) {
    char *demangled = demangle_name(name, demangle_params | demangle_ansi);
    int demangled_length = demangled != nullptr ? static_cast<int>(std::strlen(demangled)) : 0;
    record_psymbol_with_demangled_name(name, length, demangled, demangled_length, name_space,
                                       aclass, list, 0, address, unit_language, file);
    std::free(demangled);
    return;
  }
  record_psymbol(name, length, name_space, aclass, list, 0, address, unit_language, file);
}

// Picks the list, name space and address class from the tag. Functions and variables go to the
// globals when external and otherwise to the statics; types and enumerators go to the statics
// whatever their external flag says. Whether the entry is at file level was already settled by
// scan_partial_symbols.
void dwarf2_add_psymbol(const partial_entry &part, objfile *file, const unit_header &header)
{
  psymbol_list *globals = &file->global_psymbols;
  psymbol_list *statics = &file->static_psymbols;
  const char *name = part.name;
  switch (part.tag) {
  case DW_TAG_subprogram:
    add_named_psymbol(name, var_namespace, loc_block, part.external ? globals : statics,
                      part.lowpc + unit_base_address, file);
    break;
  case DW_TAG_variable: {
    // An external variable with a type but no location is still recorded, at address 0 plus the
    // base, while a non-external one without a location is left out.
    core_addr address = 0;
    if (part.locdesc != nullptr)
      address = decode_location_simple(part.locdesc, file, header);
    if (part.external) {
      if (part.locdesc != nullptr || part.typed)
        add_named_psymbol(name, var_namespace, loc_static, globals, address + unit_base_address,
                          file);
    } else if (part.locdesc != nullptr) {
      add_named_psymbol(name, var_namespace, loc_static, statics, address + unit_base_address,
                        file);
    }
    break;
  }
  case DW_TAG_typedef:
  case DW_TAG_base_type:
    add_named_psymbol(name, var_namespace, loc_typedef, statics, 0, file);
    break;
  case DW_TAG_class_type:
  case DW_TAG_structure_type:
  case DW_TAG_union_type:
  case DW_TAG_enumeration_type:
    // A childless aggregate only refers to one defined elsewhere.
    if (!part.has_children)
      break;
    add_named_psymbol(name, struct_namespace, loc_typedef, statics, 0, file);
    // In C++ the tag is a type name by itself, so it is entered a second time among the ordinary
    // names and a lookup of either kind finds it.
    if (unit_language == language_cplus)
      add_named_psymbol(name, var_namespace, loc_typedef, statics, 0, file);
    break;
  case DW_TAG_enumerator:
    add_named_psymbol(name, var_namespace, loc_const, statics, 0, file);
    break;
  default:
    break;
  }
}

// Reads the partial DIEs under the unit DIE and records those that can name
// a global or file-level object.  LOWPC and HIGHPC get the range the
// functions found span.
void scan_partial_symbols(dwarf2_cursor &c, objfile *file, core_addr *lowpc, core_addr *highpc,
                          const unit_header &header)
{
  kaz_file *kfile = file->obkaz;
  // Both levels start at 1, the children of the unit DIE, and the unit's closing null entry takes
  // them to 0. file_scope_level rises only together with nesting_level, so it never exceeds it.
  int nesting_level = 1;
  int file_scope_level = 1;
  *lowpc = ~core_addr{0};
  *highpc = 0;
  // A unit that ends at a DIE boundary closes the levels still open.
  while (nesting_level > 0 && c.remaining() > 0) {
    partial_entry part;
    read_die_partial(&part, kfile, c, header);
    // A null entry closes one list of children. With a namespace open at levels 2 and 2, it brings
    // nesting_level to 1, below file_scope_level, so that drops to 1 as well; at the end of a
    // top-level struct nesting_level goes from 2 to 1 and file_scope_level stays 1.
    if (part.abbrev == 0) {
      nesting_level--;
      if (nesting_level < file_scope_level) {
        file_scope_level--;
        if (nesting_level != file_scope_level)
          dwarf2_error("unbalanced DIE nesting before offset 0x%lx",
                       static_cast<unsigned long>(part.offset));
      }
      continue;
    }

    bool file_level = nesting_level == file_scope_level;
    // Nameless entries add no symbol, but an anonymous namespace has to get through so that its
    // members count as file level.
    if (part.name != nullptr || part.tag == DW_TAG_namespace) {
      switch (part.tag) {
      case DW_TAG_subprogram:
        if (part.has_pc_info) {
          // The range grows for nested and static functions as well, ahead of the test that
          // decides whether a symbol is recorded, because the unit's text range has to cover their
          // code too.
          if (part.lowpc < *lowpc)
            *lowpc = part.lowpc;
          if (part.highpc > *highpc)
            *highpc = part.highpc;
          if ((part.external || file_level) && !part.declaration)
            dwarf2_add_psymbol(part, file, header);
        }
        break;
      case DW_TAG_variable:
      case DW_TAG_typedef:
      case DW_TAG_class_type:
      case DW_TAG_structure_type:
      case DW_TAG_union_type:
      case DW_TAG_enumeration_type:
        if ((part.external || file_level) && !part.declaration)
          dwarf2_add_psymbol(part, file, header);
        break;
      case DW_TAG_enumerator:
        // Enumerators sit one level below their enumeration, so this accepts those of a file-level
        // one: level 2 while file_scope_level is 1. Those of an enumeration inside a class, at
        // level 3, are passed over.
        if (nesting_level == file_scope_level + 1)
          dwarf2_add_psymbol(part, file, header);
        break;
      case DW_TAG_base_type:
        if (file_level)
          dwarf2_add_psymbol(part, file, header);
        break;
      case DW_TAG_namespace:
        // Names inside a namespace count as file level.
        if (part.has_children)
          file_scope_level++;
        break;
      default:
        break;
      }
    }

    // Jumping to the sibling skips the subtree along with its null entry, so nesting_level stays
    // as it is. Enumerations and namespaces are walked even when a sibling is known, because their
    // children give symbols; an entry with children and no sibling has to be walked to find its
    // end.
    if (part.sibling != nullptr && part.tag != DW_TAG_enumeration_type &&
        part.tag != DW_TAG_namespace)
      c.pos = part.sibling;
    else if (part.has_children)
      nesting_level++;
  }
  if (*lowpc == ~core_addr{0})
    *lowpc = *highpc;
}

void scan_one_unit(objfile *file, kaz_file *kfile, unit_header &header)
{
  unit_offset = header.offset;
  // Pushed first: a table that runs off its section is freed as well.
  cleanup_entry *unit_marker = push_cleanup(free_abbrevs_cleanup, header.abbrevs);
  read_abbrev_table(kfile, &header);
  void *die_mark = obstack_take(&die_obstack, 0);

  dwarf2_cursor c = cursor_over(header.first_die_pos, header.end);
  partial_entry unit_die;
  read_die_partial(&unit_die, kfile, c, header);
  // Has to come before the symbols are scanned, since add_named_psymbol chooses its path by
  // unit_language.
  set_unit_language(unit_die.language);

  psymtab *p = begin_psymtab(file, file->section_offsets,
                             unit_die.name != nullptr ? unit_die.name : "", unit_die.lowpc,
                             file->global_psymbols.next, file->static_psymbols.next);
  // Lives on the objfile's own obstack and not on die_obstack, because
  // dwarf2_expand_partial_symtab reads it after this scan has released its DIEs.
  auto *info = static_cast<dwarf2_unit_info *>(
      obstack_take(&file->psymbol_obstack, sizeof(dwarf2_unit_info)));
  info->sections = dwarf2_sections;
  info->unit_offset = header.offset;
  p->read_symtab_private = info;
  p->read_symtab = dwarf2_expand_partial_symtab;
  unit_base_address = text_section_offset(file);

  if (unit_die.abbrev != 0 && unit_die.has_children) {
    core_addr lowpc, highpc;
    scan_partial_symbols(c, file, &lowpc, &highpc, header);
    // A range given on the unit DIE takes precedence. Otherwise functions at 0x100 to 0x140 and
    // 0x200 to 0x260 give the unit 0x100 to 0x260, gap included.
    if (!unit_die.has_pc_info) {
      unit_die.lowpc = lowpc;
      unit_die.highpc = highpc;
    }
  }
  p->textlow = unit_die.lowpc + unit_base_address;
  p->texthigh = unit_die.highpc + unit_base_address;
  // With globals_offset 40 and 47 entries now in the list, this unit has 7. That holds as long as
  // nothing else adds to the lists between begin_psymtab and here.
  p->n_global_syms =
      static_cast<int>(file->global_psymbols.next - file->global_psymbols.list) - p->globals_offset;
  p->n_static_syms =
      static_cast<int>(file->static_psymbols.next - file->static_psymbols.list) - p->statics_offset;
  sort_psymtab_globals(p);
  discard_symtabs_of_file(p->filename);

  obstack_release_to(&die_obstack, die_mark);
  run_cleanups(unit_marker);
}

}  // namespace

void read_comp_unit_head(unit_header *header, dwarf2_cursor &c, kaz_file *file)
{
  // Also empties the abbreviation table heads, so the cleanup that frees them may be pushed before
  // read_abbrev_table has stored anything.
  std::memset(header, 0, sizeof *header);
  header->header_pos = c.pos;
  header->offset = static_cast<std::uint32_t>(c.pos - dwarf2_sections.info.contents);
  // Comes first because it fills in the sizes of the length field and of offsets, which
  // read_offset needs for the abbreviation offset.
  header->length = read_unit_length(file, c, header);
  header->version = get_u16(file, c);
  header->abbrev_offset = read_offset(file, c, *header);
  header->addr_size = get_u8(file, c);
  // A format that cannot say whether addresses sign-extend has them
  // unsigned.
  header->signed_addr_p = kaz_vma_is_signed(file) > 0 ? 1 : 0;
  header->first_die_pos = c.pos;
}

// Callers may rely on the header once this returns: the unit lies inside the section, holds its
// own header and has an address size of 2, 4 or 8. The overrun test comes first, since fields read
// past the end mean nothing.
void read_checked_unit_head(unit_header *header, std::uint32_t offset, kaz_file *file)
{
  const dwarf2_section_buffer &info = dwarf2_sections.info;
  dwarf2_cursor c = cursor_over(info.contents + offset, info.contents + info.size);
  read_comp_unit_head(header, c, file);
  unsigned long unit = offset;
  if (c.overrun)
    dwarf2_error("bad length (0x%lx) in compilation unit header (offset 0x%lx + 0)",
                 static_cast<unsigned long>(header->length), unit);
  if (header->version != 2)
    dwarf2_error("wrong version in compilation unit header (is %d, should be %d)",
                 header->version, 2);
  if (header->abbrev_offset >= dwarf2_sections.abbrev.size)
    dwarf2_error("bad offset (0x%lx) in compilation unit header (offset 0x%lx + 6)",
                 static_cast<unsigned long>(header->abbrev_offset), unit);
  // Added in 64 bits so that a huge length can't wrap: offset 0x10, length 0xfffffff8 and a 4-byte
  // length field give 0x10000000c, which fails against a smaller section, where 32 bits would give
  // 0xc.
  std::uint64_t unit_end =
      std::uint64_t{offset} + header->length + header->initial_length_size;
  // The unit must also hold its own header.
  if (unit_end > info.size || info.contents + unit_end < header->first_die_pos)
    dwarf2_error("bad length (0x%lx) in compilation unit header (offset 0x%lx + 0)",
                 static_cast<unsigned long>(header->length), unit);
  if (header->addr_size != 2 && header->addr_size != 4 && header->addr_size != 8)
    dwarf2_error("bad address size (%d) in compilation unit header (offset 0x%lx + %d)",
                 header->addr_size, unit,
                 static_cast<int>(header->initial_length_size + 2 + header->offset_size));
  header->end = info.contents + unit_end;
}

void set_unit_language(std::uint32_t dwarf_language)
{
  // A code without a row, such as the 0 that the read-in passes for a missing attribute, leaves
  // this in place.
  unit_language = language_unknown;
  for (const unit_language_row &row : unit_language_rows)
    if (row.dwarf_code == dwarf_language)
      unit_language = row.language;
  unit_language_record = language_record_for_id(unit_language);
  // A language without a registered record reads as the unknown one.
  if (unit_language_record == nullptr)
    unit_language_record = language_record_for_id(language_unknown);
}

void dwarf2_scan_units(objfile *file, int mainline)
{
  dwarf2_objfile = file;
  // Clears what an earlier objfile left, so that a section missing here isn't taken from there.
  // scan_one_unit copies this set into each psymtab's private data.
  dwarf2_sections = {};
  for (const read_section_row &row : read_section_rows) {
    const dwarf2_section_place &place = dwarf2_section_places[row.id];
    // Macro information without relocations stays in the file: its place is checked and noted, and
    // the macinfo buffer stays empty. With relocations it is loaded like the others.
    if (row.id == dwarf2_macinfo && place.size != 0 &&
        (place.section == nullptr || !debug_section_has_relocations(place.section))) {
      check_debug_section_place(file, place.file_pos, place.size);
      dwarf2_sections.macinfo_in_file = place;
      continue;
    }
    const unsigned char *contents =
        load_debug_section(file, place.file_pos, place.size, place.section);
    // A section that couldn't be loaded gets size 0, so the bounds checks and the unit loop see it
    // as empty.
    dwarf2_sections.*row.buffer = {contents, contents != nullptr ? place.size : 0};
  }
  dwarf2_scan_loaded_sections(file, file->obkaz, mainline);
}

void dwarf2_scan_loaded_sections(objfile *file, kaz_file *kfile, int mainline)
{
  dwarf2_objfile = file;
  // No frame base of another file's function applies here.
  fb_register = -1;
  if (mainline || (file->global_psymbols.size == 0 && file->static_psymbols.size == 0))
    reset_psymbol_lists(file, 1024);

  cleanup_entry *marker = push_cleanup(no_op_cleanup, nullptr);
  start_die_obstack();
  const dwarf2_section_buffer &info = dwarf2_sections.info;
  std::uint32_t offset = 0;
  while (offset < info.size) {
    unit_header header;
    read_checked_unit_head(&header, offset, kfile);
    scan_one_unit(file, kfile, header);
    // read_checked_unit_head has made sure that the end lies past the unit's own header, so the
    // offset grows on each pass and the loop ends.
    offset = static_cast<std::uint32_t>(header.end - info.contents);
  }
  run_cleanups(marker);
}

void dwarf2_expand_partial_symtab(psymtab *p)
{
  if (p == nullptr)
    return;
  if (p->readin) {
    report_warning("bug: psymtab for %s is already read in.", p->filename);
    return;
  }
  announce_readin(p->filename);

  objfile *file = p->objfile;
  kaz_file *kfile = file->obkaz;
  const auto *info = static_cast<const dwarf2_unit_info *>(p->read_symtab_private);
  // Other units or objfiles may have been scanned or read in since, so the shared state is set
  // again from what was saved with the psymtab.
  dwarf2_objfile = file;
  dwarf2_sections = info->sections;
  unit_offset = info->unit_offset;
  unit_base_address = text_section_offset(file);
  // Even a unit whose first DIE is no unit DIE starts afresh: nothing of
  // another unit's, or another objfile's, types may be taken.
  reset_unit_state();

  cleanup_entry *marker = push_cleanup(no_op_cleanup, nullptr);
  start_die_obstack();
  reset_symtab_builder();
  push_cleanup(discard_builder_cleanup, nullptr);

  unit_header header;
  read_checked_unit_head(&header, info->unit_offset, kfile);
  push_cleanup(free_abbrevs_cleanup, header.abbrevs);
  read_abbrev_table(kfile, &header);
  dwarf2_cursor c = cursor_over(header.first_die_pos, header.end);
  header.dies = read_unit_dies(c, kfile, header);
  push_cleanup(release_die_list_cleanup, header.dies);

  die_record *unit_die = header.dies;
  set_unit_language(die_number(unit_die, DW_AT_language, 0));
  process_die(unit_die, file, header);

  core_addr lowpc, highpc;
  // Without a range on the unit DIE, the end of the text is the highest end among its direct child
  // functions: ends of 0x140 and 0x260 give 0x260. With no such child it stays 0, and end_symtab
  // gets just the base address.
  if (die_pc_range(unit_die, &lowpc, &highpc, file, header) == 0) {
    highpc = 0;
    for (die_record *child = die_first_child(unit_die); child != nullptr;
         child = die_sibling(child)) {
      core_addr low, high;
      if (child->tag == DW_TAG_subprogram && die_pc_range(child, &low, &high, file, header) != 0 &&
          high > highpc)
        highpc = high;
    }
  }
  symtab *st = end_symtab(highpc + unit_base_address, file, file->sect_index_text);
  if (st != nullptr) {
    // A C unit made from another language's source keeps the language its
    // file name gave.
    if (unit_language != language_c || st->language == language_unknown)
      st->language = unit_language;
    sort_unhashed_block_symbols(st);
  }
  // Reached with a null symtab too, when the unit produced none; the psymtab then still counts as
  // read in. A failure that leaves the function earlier keeps readin at 0, so the next request
  // tries again.
  p->symtab = st;
  p->readin = 1;
  run_cleanups(marker);

  announce_readin_done();
}
