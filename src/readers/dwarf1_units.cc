// DWARF 1 compilation units: the scan of ".debug" that indexes each unit
// into a psymtab with its partial symbols, and the read-in that turns one
// psymtab into a full symtab from the unit's bytes and its ".line" table.

#include "readers/debug_scans.h"
#include "readers/dwarf1.h"
#include "readers/readin_messages.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "cli/cli.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "support/demangle.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"

#include <cstring>
#include <string>

namespace {

// NAME and its length, for the partial-symbol recorders.
void add_psymbol(const char *name, symbol_namespace name_space, address_class aclass,
                 psymbol_list *list, core_addr address, objfile *file)
{
  // NAME must not be null, because its length is taken here.
  record_psymbol(name, static_cast<int>(std::strlen(name)), name_space, aclass, list, 0, address,
                 static_cast<language_id>(dwarf1_language), file);
}

// Chooses list, namespace and class by tag. Subroutines carry their start address; variables and
// types are entered with address 0. The caller has made sure that the DIE has a name.
void record_partial(const dwarf1_die_info &die, objfile *file)
{
  psymbol_list *globals = &file->global_psymbols;
  psymbol_list *statics = &file->static_psymbols;
  const char *name = die.at_name;
  switch (die.tag) {
  case TAG_global_subroutine:
    add_psymbol(name, var_namespace, loc_block, globals, die.at_low_pc, file);
    break;
  case TAG_subroutine:
    add_psymbol(name, var_namespace, loc_block, statics, die.at_low_pc, file);
    break;
  case TAG_global_variable:
    add_psymbol(name, var_namespace, loc_static, globals, 0, file);
    break;
  case TAG_local_variable:
    add_psymbol(name, var_namespace, loc_static, statics, 0, file);
    break;
  case TAG_typedef:
    add_psymbol(name, var_namespace, loc_typedef, statics, 0, file);
    break;
  case TAG_class_type:
  case TAG_structure_type:
  case TAG_union_type:
  case TAG_enumeration_type:
    // Without a size the DIE merely declares the type, so no partial symbol points to this unit
    // for it.
    if (!die.has_at_byte_size)
      break;
    add_psymbol(name, struct_namespace, loc_typedef, statics, 0, file);
    // In C++ the tag is also a plain type name and has to be found in both namespaces.
    if (dwarf1_language == language_cplus)
      add_psymbol(name, var_namespace, loc_typedef, statics, 0, file);
    break;
  default:
    break;
  }
}

// Steps from DIE to DIE by length, which leads from a parent straight into its children. Types
// nested in a structure are therefore recorded too, while the inside of a subroutine is jumped
// over.
void scan_partial_symbols(const unsigned char *pos, const unsigned char *end, objfile *file)
{
  while (pos < end) {
    dwarf1_die_info die;
    dwarf1_die_basics(&die, pos);
    // A DIE shorter than its own length field ends the walk; a length of zero would otherwise keep
    // it on the same spot for ever.
    if (die.length < 4)
      break;
    const unsigned char *next = pos + die.length;
    if (die.tag != TAG_padding) {
      dwarf1_die_attributes(&die);
      // A subroutine or variable with neither a start address nor a location is just declared here
      // and gets no partial symbol.
      bool placed = die.has_at_low_pc || die.at_location.data != nullptr;
      switch (die.tag) {
      case TAG_global_subroutine:
      case TAG_subroutine:
        if (die.at_name != nullptr && placed)
          record_partial(die, file);
        // Their children are local: the walk goes on at the sibling.
        next = dwarf1_die_extent_end(die);
        break;
      case TAG_global_variable:
      case TAG_local_variable:
        if (die.at_name != nullptr && placed)
          record_partial(die, file);
        break;
      case TAG_typedef:
      case TAG_class_type:
      case TAG_structure_type:
      case TAG_union_type:
        if (die.at_name != nullptr)
          record_partial(die, file);
        break;
      case TAG_enumeration_type:
        if (die.at_name != nullptr)
          record_partial(die, file);
        // Enumerators are recorded even when the enumeration has no name or no size, since they
        // are looked up by their own names.
        dwarf1_read_elements(die, [&](std::int32_t, const char *name) {
          add_psymbol(name, var_namespace, loc_const, &file->static_psymbols, 0, file);
        });
        break;
      default:
        break;
      }
    }
    pos = next;
  }
}

// SIZE bytes of the file at POS; a range the file does not hold, or a read
// that fails, is the error MESSAGE.
std::vector<unsigned char> read_file_bytes(objfile *file, long pos, std::uint64_t size,
                                           const std::string &message)
{
  kaz_file *kfile = file->obkaz;
  // The range is checked before the buffer is allocated, so a damaged size can't ask for more
  // memory than the file has bytes. The sum is made in 64 bits, where a 32-bit size can't wrap it.
  long file_size = kaz_file_size(kfile);
  if (pos < 0 || file_size < 0 ||
      static_cast<std::uint64_t>(pos) + size > static_cast<std::uint64_t>(file_size))
    report_error("%s", message.c_str());
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  if (kaz_seek_to(kfile, pos, 0) != 0 || kaz_read_bytes(bytes.data(), bytes.size(), kfile) != size)
    report_error("%s", message.c_str());
  return bytes;
}

// The image of one scan or read-in, put back to none when it ends.
struct image_scope {
  // OFFSET is where the bytes begin in ".debug": 0 for the whole section, the unit's offset for a
  // single unit. DIE references thus keep their section offsets in both cases. BYTES must outlive
  // this object, as only a pointer to them is kept.
  explicit image_scope(const std::vector<unsigned char> &bytes, std::uint32_t offset)
  {
    dwarf1_image = bytes.data();
    dwarf1_image_size = static_cast<std::uint32_t>(bytes.size());
    dwarf1_image_offset = offset;
  }
  ~image_scope()
  {
    dwarf1_image = nullptr;
    dwarf1_image_size = 0;
    dwarf1_image_offset = 0;
  }
  // A copy would clear the shared image when it went away, while the original still needed it.
  image_scope(const image_scope &) = delete;
  image_scope &operator=(const image_scope &) = delete;
};

void discard_builder_cleanup(void *)
{
  discard_unfinished_symtab();
  discard_pending_symbols();
}

// Reads the unit's bytes and line table back from the file, sets the reader's shared state and
// processes the DIEs. The places come from the record that dwarf1_scan_units left with the
// psymtab.
void read_unit(psymtab *p)
{
  objfile *file = p->objfile;
  const auto *info = static_cast<const dwarf1_unit_info *>(p->read_symtab_private);
  std::vector<unsigned char> unit = read_file_bytes(
      file, info->debug_file_pos + info->unit_offset, info->unit_length, "can't read DWARF data");
  std::vector<unsigned char> lines;
  // Zero means that the unit named no line table; LINES then stays empty.
  if (info->line_file_pos != 0) {
    std::vector<unsigned char> size_bytes =
        read_file_bytes(file, info->line_file_pos, 4, "can't read DWARF line number table size");
    // The size word is read on its own first, in the file's byte order. The second read starts at
    // the same position, so the size counts this word as well.
    std::uint64_t size = file->obkaz->file_vector->load32(size_bytes.data());
    // A table that claims more than its section holds is cut at the end.
    std::uint64_t room = info->line_section_end > info->line_file_pos
                             ? static_cast<std::uint64_t>(info->line_section_end -
                                                          info->line_file_pos)
                             : 0;
    // With the table at 900 and the section's end at 1000, a claimed size of 500 is cut to 100.
    if (size > room)
      size = room;
    lines = read_file_bytes(file, info->line_file_pos, size, "can't read DWARF line numbers");
  }
  dwarf1_objfile = file;
  dwarf1_base_address = section_offset_at(file, 0);
  // Points to a local vector, so it is set back to null before the function returns.
  dwarf1_line_table = &lines;
  // Declared after UNIT, so it is destroyed first and the image is gone before its bytes are.
  image_scope scope(unit, info->unit_offset);
  dwarf1_process_dies(unit.data(), unit.data() + unit.size(), file);
  dwarf1_line_table = nullptr;
  // The head of the file's list is taken as the symtab just made, so this has to follow the
  // processing of the DIEs.
  p->symtab = file->symtabs;
}

// Reads the units this one depends on first, each by the same route, then the unit itself. READIN
// is set at the very end, so an error on the way leaves the psymtab marked as unread.
void read_psymtab(psymtab *p)
{
  for (int i = 0; i < p->number_of_dependencies; i++) {
    psymtab *dependency = p->dependencies[i];
    if (dependency->readin)
      continue;
    announce_dependency_readin(dependency->filename);
    read_psymtab(dependency);
  }
  const auto *info = static_cast<const dwarf1_unit_info *>(p->read_symtab_private);
  // A psymtab without bytes of its own has just its dependencies read and is then marked as done.
  if (info->unit_length > 0) {
    // Marks the place in the cleanup chain: run_cleanups below undoes what was pushed after it and
    // leaves the caller's cleanups alone.
    cleanup_entry *marker = push_cleanup(no_op_cleanup, nullptr);
    reset_symtab_builder();
    push_cleanup(discard_builder_cleanup, nullptr);
    dwarf1_die_count = 0;
    read_unit(p);
    if (info_verbose) {
      print_paged("%d DIE's, sorting...", dwarf1_die_count);
      mark_wrap_point("");
      stream_flush(out_stream);
    }
    if (p->symtab != nullptr)
      sort_unhashed_block_symbols(p->symtab);
    run_cleanups(marker);
  }
  p->readin = 1;
}

}  // namespace

// Set while read_unit processes a unit, null once it has finished; the bytes belong to read_unit.
std::vector<unsigned char> *dwarf1_line_table;

// The blank at the end of "ZUB C " keeps "ZUB C++ " from matching it. "ZUB C 2.9" gives 2, "ZUB C
// 1.4" gives 1, and a producer with neither prefix gives 0. The demangling style changes only
// while it is automatic, so one that was fixed is kept.
void dwarf1_note_producer(const char *producer)
{
  if (std::strncmp(producer, "ZUB C ", 6) == 0)
    compiled_by_jov = producer[6] == '2' ? 2 : 1;
  else if (std::strncmp(producer, "ZUB C++ ", 8) == 0)
    compiled_by_jov = 1;
  else
    compiled_by_jov = 0;
  if (active_demangle_style == demangle_style_auto &&
      std::strncmp(producer, "ZUB C++ ", 8) != 0 && std::strncmp(producer, "NCR C/C++", 9) == 0)
    set_demangle_style(demangle_style_lucid);
}

// Reads the whole section once and makes a psymtab for each compile unit. What the later read-in
// needs is kept as file positions, since the section's bytes are freed on return.
void dwarf1_scan_units(objfile *file, int mainline, long debug_pos, std::uint32_t debug_size,
                       long line_pos, std::uint32_t line_size)
{
  std::vector<unsigned char> section = read_file_bytes(
      file, debug_pos, debug_size, std::string("can't read DWARF data from '") + file->name + "'");
  // The lists start afresh for the main program or when both are empty; otherwise new symbols are
  // added behind those of earlier scans.
  if (mainline || (file->global_psymbols.size == 0 && file->static_psymbols.size == 0))
    reset_psymbol_lists(file, 1024);
  dwarf1_objfile = file;
  dwarf1_base_address = section_offset_at(file, 0);
  image_scope scope(section, 0);

  const unsigned char *pos = section.data();
  const unsigned char *end = pos + section.size();
  while (pos < end) {
    dwarf1_die_info die;
    dwarf1_die_basics(&die, pos);
    if (die.length < 4)
      break;
    // DIEs between units are stepped over one at a time by their length.
    if (die.tag != TAG_compile_unit) {
      pos += die.length;
      continue;
    }
    dwarf1_die_attributes(&die);
    // The language must be set before the unit is scanned, because add_psymbol stores it with
    // every symbol.
    dwarf1_set_language(die.at_language, die.at_name);
    const unsigned char *unit_end = dwarf1_die_extent_end(die);
    psymtab *p = begin_psymtab(file, file->section_offsets,
                               die.at_name != nullptr ? die.at_name : "<unknown>", die.at_low_pc,
                               file->global_psymbols.next, file->static_psymbols.next);
    p->texthigh = die.at_high_pc;
    // Allocated on the file's obstack because the psymtab needs it long after this scan.
    auto *info = static_cast<dwarf1_unit_info *>(
        obstack_take(&file->psymbol_obstack, sizeof(dwarf1_unit_info)));
    info->debug_file_pos = debug_pos;
    info->unit_offset = die.die_ref;
    info->unit_length = static_cast<std::uint32_t>(unit_end - pos);
    // The attribute is an offset within the line section and becomes a file position here; 0 is
    // kept for units without one.
    info->line_file_pos = die.has_at_stmt_list ? line_pos + die.at_stmt_list : 0;
    info->line_section_end = line_pos + line_size;
    p->read_symtab_private = info;
    p->read_symtab = dwarf1_expand_partial_symtab;

    scan_partial_symbols(pos + die.length, unit_end, file);

    // The list is shared by the units of the file, so the unit's share is what was added since it
    // began: a list grown from 40 to 55 entries gives 15.
    p->n_global_syms = static_cast<int>(file->global_psymbols.next - file->global_psymbols.list) -
                       p->globals_offset;
    p->n_static_syms = static_cast<int>(file->static_psymbols.next - file->static_psymbols.list) -
                       p->statics_offset;
    sort_psymtab_globals(p);
    discard_symtabs_of_file(p->filename);
    pos = unit_end;
  }
}

// The entry point stored in each psymtab, called when its full symbols are needed. It turns away a
// null psymtab and one already read in, then announces the read-in around the work of
// read_psymtab.
void dwarf1_expand_partial_symtab(psymtab *p)
{
  if (p == nullptr)
    return;
  if (p->readin) {
    report_warning("psymtab for %s already read in.  Shouldn't happen.", p->filename);
    return;
  }
  const auto *info = static_cast<const dwarf1_unit_info *>(p->read_symtab_private);
  // With no bytes and no dependencies there is nothing to read; the psymtab is left unmarked and
  // nothing is announced.
  if (info->unit_length == 0 && p->number_of_dependencies == 0)
    return;
  announce_readin(p->filename);
  read_psymtab(p);
  announce_readin_done();
}
