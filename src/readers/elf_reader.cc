// The ELF symbol reader: turns both symbol tables into minimal symbols by
// the kind of section each symbol lies in, notes per source file where its
// data went, and hands the debugging sections to their scans in a fixed
// order (mdebug, stabs, DWARF 2 or else DWARF 1, frame information).

#include "readers/elf_reader.h"

#include "arch/arch.h"
#include "core/cleanups.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "objfile-lib/elf.h"
#include "objfile-lib/kaz.h"
#include "readers/canonical_symbols.h"
#include "readers/debug_scans.h"
#include "readers/readers.h"
#include "readers/stabs_reader_info.h"
#include "symtab/buildsym.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Drives one read of an ELF file from elf_reader_read: the static symbol table first, then the
// dynamic one, both through a symbol_walk that picks a kind for a symbol and files it through
// elf_record_msymbol. The walk also gathers section starts per source file into the
// stabs_reader_info hung on the objfile, where apply_elf_stab_section_info looks them up for a
// psymtab. Minimal symbols are installed before the debugging sections are located and scanned.
// The per-file records are dropped when the read ends, so a lookup after that finds nothing.
struct elf_debug_sections {
  // A zero position means the section was not found: elf_reader_read starts from a zeroed record
  // and wants both DWARF 1 positions nonzero before it scans them.
  long dwarf1_info_pos;
  std::uint32_t dwarf1_info_size;
  long dwarf1_line_pos;
  std::uint32_t dwarf1_line_size;
  kaz_section *stab_section;
  kaz_section *stab_index_section;
  kaz_section *mdebug_section;
};

// ELF section indexes of processor-specific absolute symbols that stand
// for text, data and bss.
constexpr std::uint16_t abs_text_index = 0xff01;
constexpr std::uint16_t abs_data_index = 0xff02;
constexpr std::uint16_t abs_bss_index = 0xff00;

// Callback for kaz_map_over_sections; data is the elf_debug_sections on the stack of
// elf_reader_read. If two sections share a name, the later one overwrites the earlier.
void elf_locate_debug_sections(kaz_file *, kaz_section *section, void *data)
{
  auto *ds = static_cast<elf_debug_sections *>(data);
  const char *name = section->section_name;
  if (name == nullptr)
    return;
  // The whole name must match, so ".debug_info" is not taken for the DWARF 1 ".debug".
  if (std::strcmp(name, ".debug") == 0) {
    ds->dwarf1_info_pos = section->contents_pos;
    ds->dwarf1_info_size = section->stored_size;
  } else if (std::strcmp(name, ".line") == 0) {
    ds->dwarf1_line_pos = section->contents_pos;
    ds->dwarf1_line_size = section->stored_size;
  } else if (std::strcmp(name, ".stab") == 0) {
    ds->stab_section = section;
  } else if (std::strcmp(name, ".stab.index") == 0) {
    ds->stab_index_section = section;
  } else if (std::strcmp(name, ".mdebug") == 0) {
    ds->mdebug_section = section;
  }
}

// The start-up vector, current until a file selects one, has no methods;
// symbols read under it are taken as they are.
template <typename method> bool has_vector_method(method wyrarch::*slot)
{
  return current_wyrarch != nullptr && current_wyrarch->*slot != nullptr;
}

// The cast holds for symbols that an ELF file made, so the file is asked first. Null tells the
// caller that there is no size or section index to read.
const elf_symbol_fields *elf_fields_of(kaz_file *kfile, const kaz_symbol *sym)
{
  if (!elf_is_elf_file(kfile))
    return nullptr;
  return &reinterpret_cast<const elf_symbol *>(sym)->internal;
}

// The walk over one symbol table, with the per-file record being filled.
struct symbol_walk {
  objfile *file;
  const char *last_file_name = nullptr;
  // The record being filled, null until the current source file shows its first marker. It joins
  // the chain when end_file_record runs.
  elf_stab_section_info *current = nullptr;

  // Links the finished record in at the front, which leaves the chain newest first.
  void end_file_record()
  {
    if (current == nullptr)
      return;
    stabs_reader_info *info = file->stab_reader_info;
    current->next = info->stab_section_chain;
    info->stab_section_chain = current;
    current = nullptr;
  }

  // A "Bbss.bss", "Ddata.data" or "Drodata.rodata" marker at ADDRESS.
  void note_file_section(const char *marker, int index, core_addr address)
  {
    if (index < 0 || index >= section_offset_slots(file)) {
      // The file has no such section and is placed at an offset, so the
      // marker cannot be tied to one: pass over it.
      report_complaint(&symfile_complaints,
                       "elf/stab section information %s names no section of the file", marker);
      return;
    }
    // The record is made at the first marker, so a source file without markers leaves none behind.
    if (current == nullptr) {
      current = &file->stab_reader_info->section_records.emplace_front();
      current->section_starts.assign(static_cast<std::size_t>(section_offset_slots(file)), 0);
      if (last_file_name != nullptr)
        current->file_name = last_file_name;
      else
        report_complaint(&symfile_complaints,
                         "elf/stab section information %s without a preceding file symbol", marker);
    }
    // Zero doubles as "not known", so a nonzero slot means a second marker for the same section.
    // That brings a complaint, and the later address replaces the earlier.
    core_addr &slot = current->section_starts[static_cast<std::size_t>(index)];
    if (slot != 0)
      report_complaint(&symfile_complaints, "duplicated elf/stab section information for %s",
                       current->file_name != nullptr ? current->file_name : "(null)");
    slot = address;
  }

  // The index the marker NAME selects, or -2 when NAME is no marker.
  int marker_index(const char *name) const
  {
    if (name[0] == 'B' && std::strcmp(name, "Bbss.bss") == 0)
      return file->sect_index_bss;
    if (name[0] == 'D' && std::strcmp(name, "Ddata.data") == 0)
      return file->sect_index_data;
    if (name[0] == 'D' && std::strcmp(name, "Drodata.rodata") == 0)
      return file->sect_index_rodata;
    // A value of its own, to keep "no marker" apart from a marker whose section index is unset;
    // note_file_section has to see the latter to complain about it.
    return -2;
  }

  // Records at most one minimal symbol for sym. The order of the tests matters, since the early
  // ones take out symbols that the later classification would misfile.
  void visit(kaz_symbol *sym, bool dynamic, bool stripped)
  {
    const char *name = sym->symbol_name;
    if (name == nullptr || name[0] == '\0')
      return;
    kaz_section *section = sym->symbol_section;
    if (section == nullptr)
      return;
    core_addr offset = section_offset_at(file, static_cast<int>(section->section_number));
    std::uint32_t flags = sym->symbol_flags;

    // Must come before the test on stripped below, or a file with a static table would lose its
    // trampolines.
    if (dynamic && section == &kaz_und_section && (flags & SYM_FUNCTION) != 0) {
      // A call into a shared library through the file's stub.
      if (sym->symbol_value != 0)
        elf_record_msymbol(name, sym->symbol_value + offset, msym_trampoline, 0, section, file);
      return;
    }
    // With a static table present, the dynamic table contributes just the stubs above. Without
    // one, its symbols are classified like static ones.
    if (dynamic && !stripped)
      return;
    // A file symbol precedes the symbols of its source file, so it closes the previous record and
    // names the next.
    if ((flags & SYM_FILE) != 0) {
      end_file_record();
      last_file_name = name;
      return;
    }
    // A section's own symbol would name an address after its section.
    if ((flags & SYM_SECTION) != 0)
      return;
    if ((flags & (SYM_LOCAL | SYM_GLOBAL | SYM_WEAK)) == 0)
      return;

    const elf_symbol_fields *elf = elf_fields_of(file->obkaz, sym);
    std::uint32_t size = elf != nullptr ? elf->st_size : 0;
    // Symbol values are relative to their section. A value of 0x10 in a section at 0x1000, placed
    // at offset 0x400000, gives 0x401010.
    core_addr address = sym->symbol_value + section->section_vma;
    if (section != &kaz_abs_section)
      address += offset;
    msymbol_kind kind;
    if (section == &kaz_abs_section) {
      std::uint16_t index = elf != nullptr ? static_cast<std::uint16_t>(elf->st_shndx) : 0;
      // These symbols sit in the absolute section but move with the file, so the offset that was
      // skipped above is added here, and the kind comes from the index.
      if (index == abs_text_index || index == abs_data_index || index == abs_bss_index) {
        if (name[0] == '.')
          return;
        address += offset;
        kind = index == abs_text_index ? msym_text : index == abs_data_index ? msym_data : msym_bss;
      } else {
        kind = msym_abs;
      }
    } else if ((section->section_flags & SECTION_CODE) != 0) {
      // Global names are kept whatever their spelling. Among the others ".L12" is dropped, a local
      // "$L3" is dropped too, and a local "helper" becomes msym_file_text.
      if ((flags & SYM_GLOBAL) != 0)
        kind = msym_text;
      else if ((name[0] == '.' && name[1] == 'L') ||
               ((flags & SYM_LOCAL) != 0 && name[0] == '$' && name[1] == 'L'))
        return;  // a compiler's label
      else
        kind = msym_file_text;
    } else if ((section->section_flags & SECTION_ALLOC) != 0) {
      // Memory that is allocated but not loaded from the file is bss.
      bool loaded = (section->section_flags & SECTION_LOAD) != 0;
      if ((flags & (SYM_GLOBAL | SYM_WEAK)) != 0) {
        kind = loaded ? msym_data : msym_bss;
      } else {
        int marker = marker_index(name);
        // A marker gives the start of a section for its source file and is not recorded as a
        // symbol.
        if (marker != -2) {
          note_file_section(name, marker, address);
          return;
        }
        kind = loaded ? msym_file_data : msym_file_bss;
      }
    } else {
      // A section that is not allocated has no address at run time, so its symbols are left out.
      return;
    }
    minimal_symbol *m = elf_record_msymbol(name, address, kind, size, section, file);
    if (m != nullptr && has_vector_method(&wyrarch::elf_make_msymbol_special))
      wyrarch_elf_make_msymbol_special(current_wyrarch, sym, m);
  }
};

symbol_reader_record elf_reader_record = {
    static_cast<int>(kaz_format_family::elf),
    elf_reader_fresh_start,
    elf_reader_file_setup,
    elf_reader_read,
    elf_reader_file_teardown,
    default_section_offsets,
    nullptr,
};

}  // namespace

// Only the two text kinds go through the architecture's smash_text_address; other addresses are
// stored unchanged. The symbol joins the collection that elf_reader_read opens beforehand.
minimal_symbol *elf_record_msymbol(const char *name, core_addr address, msymbol_kind kind,
                                   std::uint32_t size, kaz_section *section, objfile *file)
{
  if ((kind == msym_text || kind == msym_file_text) &&
      has_vector_method(&wyrarch::smash_text_address))
    address = wyrarch_smash_text_address(current_wyrarch, address);
  return add_minimal_symbol_full(name, address, kind, size,
                                 static_cast<int>(section->section_number), section, file);
}

void elf_record_minimal_symbols(objfile *file, int dynamic)
{
  kaz_file *kfile = file->obkaz;
  const kaz_target_vector *vector = kfile->file_vector;
  bool stripped = kfile->symbol_count == 0;
  auto space_fn = dynamic ? vector->dyn_symtab_space : vector->symtab_space;
  auto read_fn = dynamic ? vector->read_dyn_symtab : vector->read_symtab;
  if (space_fn == nullptr || read_fn == nullptr)
    return;
  // A file without dynamic symbols is no error.
  if (dynamic && space_fn(kfile) < 0)
    return;
  long count = 0;
  canonical_symbol_table table = read_canonical_symbols(file, space_fn, read_fn, &count);
  if (table == nullptr)
    return;
  reserve_interned_names(file, static_cast<std::size_t>(count));

  symbol_walk walk{file};
  for (long i = 0; i < count; ++i) {
    check_quit();
    walk.visit(table.get()[i], dynamic != 0, stripped);
  }
  // No file symbol follows the last source file, so its record has to be linked in here.
  walk.end_file_record();
}

// The chain points into section_records, which owns the records, so it is cut before they are
// destroyed.
void release_elf_stab_section_info(objfile *file)
{
  stabs_reader_info *info = file->stab_reader_info;
  if (info == nullptr)
    return;
  info->stab_section_chain = nullptr;
  info->section_records.clear();
}

// Gives p an offset table of its own, built from the record whose file name matches. Without a
// match, p keeps the offsets it had.
void apply_elf_stab_section_info(objfile *file, psymtab *p)
{
  stabs_reader_info *info = file->stab_reader_info;
  if (info == nullptr || p->filename == nullptr)
    return;
  // Records are matched by base name: "/src/lib/util.c" looks for "util.c".
  const char *slash = std::strrchr(p->filename, '/');
  const char *base = slash != nullptr ? slash + 1 : p->filename;
  elf_stab_section_info *taken = nullptr, *questionable = nullptr;
  for (elf_stab_section_info *r = info->stab_section_chain; r != nullptr; r = r->next) {
    // A record made before any file symbol belongs to no file.
    if (r->file_name == nullptr || std::strcmp(r->file_name, base) != 0)
      continue;
    // Source files may share a base name, so an unused record is preferred. With two "util.c"
    // records, the first two psymtabs take one each and a third reuses one, with a complaint.
    if (r->times_found == 0) {
      taken = r;
      break;
    }
    questionable = r;
  }
  if (taken == nullptr && questionable != nullptr) {
    report_complaint(&symfile_complaints, "elf/stab section information questionable for %s", base);
    taken = questionable;
  }
  // An empty chain means that the file had no markers at all, which is no cause for a complaint.
  if (taken == nullptr) {
    if (info->stab_section_chain != nullptr)
      report_complaint(&symfile_complaints, "elf/stab section information missing for %s", base);
    return;
  }
  ++taken->times_found;
  core_addr *offsets = new_section_offset_table(file, file->num_sections);
  // The record was sized by section_offset_slots and the new table by num_sections, so the shorter
  // length bounds the copy.
  std::size_t slots = std::min(taken->section_starts.size(),
                               static_cast<std::size_t>(file->num_sections));
  std::copy(taken->section_starts.begin(), taken->section_starts.begin() + slots, offsets);
  p->section_offsets = offsets;
}

void elf_reader_fresh_start(objfile *)
{
  reset_global_sym_chain();
  reset_symtab_builder_for_new_file();
}

void elf_reader_file_setup(objfile *file)
{
  // Set without looking at the layout; mdebug_psymtabs.cc then skips its search for overlapping
  // psymtabs.
  file->flags |= objfile_flag_reordered;
}

void elf_reader_file_teardown(objfile *file)
{
  release_stabs_reader_info(file);
}

void elf_reader_read(objfile *file, int mainline)
{
  begin_minimal_symbol_collection();
  cleanup_entry *back_to = defer_minimal_symbol_discard();
  elf_debug_sections ds{};

  if (file->stab_reader_info == nullptr)
    file->stab_reader_info = new stabs_reader_info{};
  // The per-file section information lives only as long as this read.
  struct release_at_end {
    objfile *file;
    ~release_at_end() { release_elf_stab_section_info(file); }
  } release{file};

  // An error runs the discard clean-up on its way out.
  elf_record_minimal_symbols(file, 0);
  elf_record_minimal_symbols(file, 1);
  install_collected_minimal_symbols(file);
  // Runs the deferred discard, so the symbols must be installed before this point.
  run_cleanups(back_to);

  // The psymbol lists are reset once here. Clearing mainline means that the scans below are passed
  // 0 and add to the same lists.
  if (mainline) {
    reset_psymbol_lists(file, 0);
    mainline = 0;
  }
  kaz_file *kfile = file->obkaz;
  kaz_map_over_sections(kfile, elf_locate_debug_sections, &ds);

  if (ds.mdebug_section != nullptr && elf_is_elf_file(kfile) &&
      elf_backend(kfile)->mdebug_swap != nullptr)
    mdebug_scan_elf_section(file, elf_backend(kfile)->mdebug_swap, ds.mdebug_section);
  if (ds.stab_section != nullptr) {
    kaz_section *strings = kaz_find_section(kfile, ".stabstr");
    if (strings != nullptr)
      stabs_scan_elf_sections(file, mainline, ds.stab_section, strings->contents_pos,
                              strings->stored_size);
  }
  if (dwarf2_present(kfile))
    dwarf2_scan_units(file, mainline);
  else if (ds.dwarf1_info_pos != 0 && ds.dwarf1_line_pos != 0)
    dwarf1_scan_units(file, mainline, ds.dwarf1_info_pos, ds.dwarf1_info_size, ds.dwarf1_line_pos,
                      ds.dwarf1_line_size);
  if (has_vector_method(&wyrarch::dwarf2_build_frame_info) &&
      wyrarch_dwarf2_build_frame_info_p(current_wyrarch))
    wyrarch_dwarf2_build_frame_info(current_wyrarch, file);
}

void init_elf_reader()
{
  register_symbol_reader(&elf_reader_record);
}
