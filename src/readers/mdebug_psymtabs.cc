// The partial pass over ECOFF symbolic tables: minimal symbols from the
// external table, one psymtab per file descriptor (scanned with stab rules
// when its second local symbol is "@stabs", else natively) with its
// externals and dependencies, and the entry points by which the ELF and
// ECOFF readers hand their tables over.

#include "readers/mdebug.h"

#include "readers/debug_scans.h"
#include "readers/readin_messages.h"
#include "readers/stabs.h"
#include "readers/stabs_reader_info.h"

#include "core/cleanups.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "core/language_id.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "symtab/buildsym.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One file's share of the pass.
struct pst_map_entry {
  // Null while the file has no psymtab: it had no local symbols, or end_stabs_psymtab returned
  // null. The dependency pass skips such files.
  psymtab *pst = nullptr;
  // Counts the file's externals first, then serves as the fill position, and ends up as the count
  // again.
  int n_globals = 0;
  // Index in extern_tab of the file's first external.
  int globals_offset = 0;
};

// Checks each file descriptor's ranges against the header's counts; a
// range outside its table is a complaint and the file keeps none of it.
void check_file_ranges(FDR &fdr, int index, const HDRR &hdr)
{
  // Compares count with max - base instead of adding base and count, so large values cannot
  // overflow. With base 90, count 20 and max 100, 20 exceeds 10 and the count becomes 0. An empty
  // range at the very end passes.
  auto check = [&](const char *what, long base, auto &count, long max) {
    if (base >= 0 && count >= 0 && base <= max && count <= max - base)
      return;
    report_complaint(&symfile_complaints, "bad %s range for file %d", what, index);
    count = 0;
  };
  check("symbol", fdr.isymBase, fdr.csym, hdr.isymMax);
  check("procedure", fdr.ipdFirst, fdr.cpd, hdr.ipdMax);
  check("aux", fdr.iauxBase, fdr.caux, hdr.iauxMax);
  check("rfd", fdr.rfdBase, fdr.crfd, hdr.crfd);
  check("line", fdr.cbLineOffset, fdr.cbLine, hdr.cbLine);
  // Moving a bad base to the end of the string space puts the file's name offsets outside it, so
  // the name getters give null.
  if (fdr.issBase < 0 || fdr.issBase > hdr.issMax)
    fdr.issBase = hdr.issMax;
}

// Swaps in the file descriptors once; a second call finds info->fdr set and changes nothing. The
// state's swap, info and cur_kfile must be set before the call.
void build_file_descriptors(objfile *file)
{
  ecoff_debug_info *info = mdebug_state.info;
  if (info->fdr != nullptr)
    return;
  const HDRR &hdr = info->symbolic_header;
  // A negative count is treated as none, and the extra byte in the request below keeps its size
  // above zero.
  int count = hdr.ifdMax > 0 ? hdr.ifdMax : 0;
  auto *fdrs = static_cast<FDR *>(
      obstack_take(&file->psymbol_obstack, sizeof(FDR) * static_cast<std::size_t>(count) + 1));
  const ecoff_debug_swap *swap = mdebug_state.swap;
  for (int i = 0; i < count; ++i) {
    swap->swap_fdr_in(mdebug_state.cur_kfile, info->external_fdr + i * swap->external_fdr_size,
                      &fdrs[i]);
    check_file_ranges(fdrs[i], i, hdr);
  }
  info->fdr = fdrs;
}

// The low eight bits of the index hold the stab code, so the mask leaves them out of the
// comparison; stab_symbol subtracts the marker to get the code back.
bool is_stab(const SYMR &sym)
{
  return (sym.index & 0xFFF00) == ecoff_stab_marker;
}

// Unlike mdebug_section_offset, this makes no complaint about an unset index and falls back on 0.
core_addr offset_or_zero(objfile *file, int index)
{
  return index >= 0 && index < file->num_sections ? file->section_offsets[index] : 0;
}

// The working state of one mdebug_scan_files call. externals must run before files, which takes
// each file's slice of the sorted externals from map, and files before dependencies, which needs
// the psymtabs stored there.
struct partial_scan {
  objfile *file = nullptr;
  // Whether .text carries relocations. Address 0 is then a real address and not a sign that the
  // start is unknown.
  bool relocatable = false;
  // Suppresses minimal symbols from the external table, because the ELF reader has already made
  // them from the file's own symbol tables.
  bool elf_mdebug = false;
  core_addr text_offset = 0;
  std::vector<pst_map_entry> map;  // index + 1: file -1 first
  // The valid externals sorted by file, on the psymbol obstack, as the psymtabs' private records
  // point into it.
  EXTR *extern_tab = nullptr;
  std::vector<const char *> includes;
  // Include names of the stabs file being scanned. They stay here as strings until its end, when
  // stabs_file copies them to the obstack and fills includes.
  std::vector<std::string> include_names;

  // Takes the language from mdebug_state.pst_language, so that has to be right before a symbol is
  // added.
  void add_psymbol(const char *name, symbol_namespace ns, address_class aclass,
                   psymbol_list *list, core_addr value, core_addr address)
  {
    record_psymbol(name, static_cast<int>(std::strlen(name)), ns, aclass, list,
                   static_cast<long>(value), address, mdebug_state.pst_language, file);
  }

  // For names inside a stab string, which end at the colon and not at a NUL.
  void add_psymbol(const char *name, int length, symbol_namespace ns, address_class aclass,
                   psymbol_list *list, core_addr value, core_addr address)
  {
    record_psymbol(name, length, ns, aclass, list, static_cast<long>(value), address,
                   mdebug_state.pst_language, file);
  }

  // Looks up the section whose number equals the given index. With no match, or with -1, the
  // symbol is recorded with a null section pointer.
  void record_msymbol(const char *name, core_addr address, msymbol_kind kind, int section)
  {
    kaz_section *ksection = nullptr;
    if (section >= 0 && file->sections != nullptr)
      for (objfile_section *s = file->sections; s < file->sections_end; ++s)
        if (s->the_kaz_section != nullptr &&
            static_cast<int>(s->the_kaz_section->section_number) == section) {
          ksection = s->the_kaz_section;
          break;
        }
    add_minimal_symbol_full(name, address, kind, 0, section, ksection, file);
  }

  void externals();
  void external_minimal_symbol(const EXTR &ext);
  void files();
  void stabs_file(psymtab *pst, const FDR &fdr);
  void stab_symbol(psymtab *pst, const FDR &fdr, const SYMR &sym, bool *have_unit);
  void native_file(psymtab *pst, const FDR &fdr);
  void native_enumerators(const FDR &fdr, unsigned st, std::int32_t value);
  void procedure_end(psymtab *pst, const FDR &fdr, const SYMR &proc, core_addr procaddr,
                     long end_index);
  void native_externals(int f, psymtab *pst);
  void dependencies();
};

// Sorts the externals by file with a counting sort, keeping table order within a file. If file -1
// has one, file 0 two and file 1 one, their offsets are 0, 1 and 3. Minimal symbols are made
// during the same second walk.
void partial_scan::externals()
{
  const HDRR &hdr = mdebug_header();
  const ecoff_debug_swap *swap = mdebug_state.swap;
  long count = hdr.iextMax > 0 ? hdr.iextMax : 0;
  std::vector<EXTR> ext_in(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i)
    swap->swap_ext_in(mdebug_state.cur_kfile, mdebug_state.info->external_ext +
                                                 i * swap->external_ext_size,
                      &ext_in[static_cast<std::size_t>(i)]);
  // The counting walk and the filling walk must accept the same entries. If the second took one
  // that the first had not counted, it would run into the next file's slots.
  auto valid = [&](const EXTR &ext) {
    return ext.ifd >= -1 && ext.ifd < hdr.ifdMax && ext.asym.iss >= 0 &&
           ext.asym.iss < hdr.issExtMax;
  };
  // Entries with a file number of -1 belong to no file and land in slot 0, hence the + 1.
  for (const EXTR &ext : ext_in)
    if (valid(ext))
      map[static_cast<std::size_t>(ext.ifd + 1)].n_globals++;
  int offset = 0;
  for (pst_map_entry &entry : map) {
    entry.globals_offset = offset;
    offset += entry.n_globals;
    // Reset so that the second walk can use it as the fill position.
    entry.n_globals = 0;
  }
  for (const EXTR &ext : ext_in) {
    check_quit();
    if (ext.ifd < -1 || ext.ifd >= hdr.ifdMax) {
      report_complaint(&symfile_complaints, "bad ifd for external symbol: %d (max %ld)", ext.ifd,
                       static_cast<long>(hdr.ifdMax));
      continue;
    }
    if (ext.asym.iss < 0 || ext.asym.iss >= hdr.issExtMax) {
      report_complaint(&symfile_complaints, "bad iss for external symbol: %ld (max %ld)",
                       static_cast<long>(ext.asym.iss), static_cast<long>(hdr.issExtMax));
      continue;
    }
    pst_map_entry &entry = map[static_cast<std::size_t>(ext.ifd + 1)];
    extern_tab[entry.globals_offset + entry.n_globals++] = ext;
    external_minimal_symbol(ext);
  }
}

// Picks kind, section and offset from the symbol type and storage class. Undefined and scNil
// entries have no address and are dropped at once.
void partial_scan::external_minimal_symbol(const EXTR &ext)
{
  unsigned sc = ext.asym.sc;
  if (sc == scNil || sc_is_undef(sc))
    return;
  const char *name = mdebug_external_name(ext.asym.iss);
  if (name == nullptr) {
    report_complaint(&symfile_complaints, "bad iss for external symbol: %ld (max %ld)",
                     static_cast<long>(ext.asym.iss),
                     static_cast<long>(mdebug_header().issExtMax));
    return;
  }
  // Going through an unsigned 32-bit value keeps an address with its top bit set, such as
  // 0x80001000, from being sign-extended.
  core_addr address = static_cast<std::uint32_t>(ext.asym.value);
  msymbol_kind kind = msym_text;
  int section = -1;
  core_addr offset = 0;
  // Sets offset and section together. When the objfile has no such section it returns false, with
  // the complaint made, and the symbol is dropped.
  auto in = [&](int index, const char *message) {
    if (!mdebug_section_offset(file, index, message, &offset))
      return false;
    section = index;
    return true;
  };
  switch (ext.asym.st) {
  case stProc:
    if (!in(file->sect_index_text, "sect_index_text not initialized"))
      return;
    kind = msym_text;
    break;
  case stStaticProc:
    if (!in(file->sect_index_text, "sect_index_text not initialized"))
      return;
    kind = msym_file_text;
    break;
  case stGlobal:
    // A common symbol holds a size where others hold an address.
    if (sc_is_common(sc))
      return;
    if (sc_is_data(sc)) {
      if (!in(file->sect_index_data, "sect_index_data not initialized"))
        return;
      kind = msym_data;
    } else if (sc == scBss) {
      if (!in(file->sect_index_bss, "Section index is uninitialized"))
        return;
      kind = msym_bss;
    } else if (sc == scSBss) {
      // The objfile keeps no ready index for .sbss, so it is found by name.
      if (!in(section_index_of_name(file, ".sbss"), "Section index is uninitialized"))
        return;
      kind = msym_bss;
    } else {
      kind = msym_abs;
    }
    break;
  case stLabel: {
    // A label of a section the objfile lacks is left out.
    int index = -1;
    if (sc_is_text(sc)) {
      index = file->sect_index_text;
      kind = msym_file_text;
    } else if (sc_is_data(sc)) {
      index = file->sect_index_data;
      kind = msym_file_data;
    } else if (sc == scBss) {
      index = file->sect_index_bss;
      kind = msym_file_bss;
    } else if (sc == scSBss) {
      index = section_index_of_name(file, ".sbss");
      kind = msym_file_bss;
    } else {
      // An absolute label belongs to no section: section stays -1 and offset stays 0.
      kind = msym_abs;
      break;
    }
    if (index < 0 || index >= file->num_sections)
      return;
    offset = file->section_offsets[index];
    section = index;
    break;
  }
  // Names that start with a dot are dropped silently; the rest are treated like an unknown type.
  case stNil:
  case stLocal:
    if (name[0] == '.')
      return;
    [[fallthrough]];
  default:
    kind = msym_unknown;
    report_complaint(&symfile_complaints, "unknown external symbol %s", name);
    break;
  }
  // Placed after the switch so that complaints about bad entries are still made for ELF files.
  if (elf_mdebug)
    return;
  record_msymbol(name, address + offset, kind, section);
}

// Widens the psymtab's text range to cover one procedure. end_index is relative to the file and
// points one past the stEnd symbol: with 9, the stEnd is local symbol 8. Its value is added to the
// start, so procaddr 0x1000 and value 0x40 give a high end of 0x1040.
void partial_scan::procedure_end(psymtab *pst, const FDR &fdr, const SYMR &, core_addr procaddr,
                                 long end_index)
{
  // end_index comes from the file's data, and this keeps the read below within the file's own
  // symbols.
  if (end_index < 1 || end_index > fdr.csym)
    return;
  SYMR end = mdebug_local_symbol(fdr.isymBase + end_index - 1);
  if (end.st != stEnd)
    return;
  core_addr high = procaddr + static_cast<std::uint32_t>(end.value);
  // A textlow of 0 means that it is not known yet, except in a relocatable file, where the start
  // from the file descriptor stands.
  if (!relocatable && (pst->textlow == 0 || procaddr < pst->textlow))
    pst->textlow = procaddr;
  if (high > pst->texthigh)
    pst->texthigh = high;
}

// The descriptor table of stab types in a stabs file's partial scan.
enum class stab_action { ignore, descriptor, so, sol, rbrac };

// Sorts stab codes by what the partial scan does with them. Codes under ignore are known but give
// no partial symbol.
stab_action action_of_stab(unsigned code)
{
  switch (code) {
  case 5: case 241: case 6: case 7: case 243: case 8: case 9: case 29: case 245:
  case 0: case 1: case 2: case 3: case 4: case 10: case 11: case 12:
  case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28:
  case 31: case 34: case 42: case 50: case 56: case 60: case 64: case 68: case 70:
  case 72: case 74: case 80: case 84: case 96: case 98: case 108: case 130: case 160:
  case 162: case 164: case 192: case 194: case 226: case 228: case 232: case 240:
  case 242: case 244: case 254:
    return stab_action::ignore;
  case 32: case 36: case 38: case 40: case 44: case 48: case 66: case 128: case 196:
  case 246: case 248:
    return stab_action::descriptor;
  case N_SO:
    return stab_action::so;
  case N_SOL:
    return stab_action::sol;
  case N_RBRAC:
    return stab_action::rbrac;
  default:
    // Matches no enumerator, so stab_symbol reaches its default case and complains about the code.
    return static_cast<stab_action>(-1);
  }
}

// Handles one stab together with its continuation lines. have_unit belongs to stabs_file and says
// whether an N_SO has opened a compilation unit.
void partial_scan::stab_symbol(psymtab *pst, const FDR &fdr, const SYMR &sym, bool *have_unit)
{
  unsigned code = sym.index - ecoff_stab_marker;
  // A string that ends in a backslash goes on in the next local symbol.
  std::string text = mdebug_symbol_name(fdr, sym);
  // The text "ab\" followed by "cd" becomes "abcd". Reading on moves cur_sdx, so stabs_file does
  // not meet the continuation again. At the last local symbol the loop stops and the backslash
  // stays.
  while (!text.empty() && text.back() == '\\' && mdebug_state.cur_sdx + 1 < fdr.csym) {
    text.pop_back();
    text += mdebug_next_symbol_text(file);
  }
  const char *name = text.c_str();
  core_addr value = static_cast<std::uint32_t>(sym.value);
  switch (action_of_stab(code)) {
  case stab_action::ignore:
    return;
  case stab_action::so:
    if (file->sect_index_text < 0) {
      report_complaint(&symfile_complaints, "sect_index_text not initialized");
      return;
    }
    *have_unit = false;
    // A new N_SO starts over, so includes gathered before it are forgotten.
    includes.clear();
    include_names.clear();
    // A name ending in a slash gives just the directory, and an empty one closes the unit; neither
    // opens a unit.
    if (name[0] != '\0' && text.back() != '/')
      *have_unit = true;
    return;
  case stab_action::sol: {
    int lang = language_of_file_name(name);
    // An included file with a C name does not turn a C++ psymtab into a C one. Other known
    // languages replace the current one.
    if (lang != language_unknown &&
        !(lang == language_c && mdebug_state.pst_language == language_cplus))
      mdebug_state.pst_language = lang;
    // Coming back from a header names the main file again, which is not an include. The loop below
    // drops names already seen.
    if (std::strcmp(name, pst->filename) == 0)
      return;
    for (const std::string &known : include_names)
      if (known == text)
        return;
    include_names.push_back(text);
    return;
  }
  case stab_action::rbrac:
    if (value > pst->texthigh)
      pst->texthigh = value;
    return;
  case stab_action::descriptor:
    break;
  default:
    report_complaint(&symfile_complaints, "unknown symbol type %s",
                     local_hex_string_default(code));
    return;
  }
  // Without a colon the string describes no symbol.
  const char *p = std::strchr(name, ':');
  if (p == nullptr)
    return;
  int length = static_cast<int>(p - name);
  core_addr offset = 0;
  switch (p[1]) {
  case 'S':
  case 'G':
    if (!mdebug_section_offset(file, file->sect_index_data, "sect_index_data not initialized",
                               &offset))
      return;
    add_psymbol(name, length, var_namespace, loc_static,
                p[1] == 'S' ? &file->static_psymbols : &file->global_psymbols, 0,
                value + offset);
    return;
  case 'T':
    // A type without a name is written with an empty name or a single blank, as in " :T3=". It
    // adds no symbol, but its enumeration constants are still scanned below.
    if (length >= 2 || (length == 1 && name[0] != ' ')) {
      add_psymbol(name, length, struct_namespace, loc_typedef, &file->static_psymbols, value, 0);
      // The form "point:Tt12=" names both a tag and a typedef, so the name goes into both
      // namespaces.
      if (p[2] == 't')
        add_psymbol(name, length, var_namespace, loc_typedef, &file->static_psymbols, value, 0);
    }
    scan_stab_enum_constants(p, mdebug_state.pst_language, file);
    return;
  case 't':
    if (length > 0)
      add_psymbol(name, length, var_namespace, loc_typedef, &file->static_psymbols, value, 0);
    scan_stab_enum_constants(p, mdebug_state.pst_language, file);
    return;
  case 'c':
    add_psymbol(name, length, var_namespace, loc_const, &file->static_psymbols, value, 0);
    return;
  case 'F':
  case 'f': {
    // The complaint does not stop the function from being added.
    if (!*have_unit)
      report_complaint(&symfile_complaints,
                       "function `%s' appears to be defined outside of all compilation units",
                       std::string(name, static_cast<std::size_t>(length)).c_str());
    if (!mdebug_section_offset(file, file->sect_index_text, "sect_index_text not initialized",
                               &offset))
      return;
    add_psymbol(name, length, var_namespace, loc_block,
                p[1] == 'F' ? &file->global_psymbols : &file->static_psymbols, 0,
                value + offset);
    return;
  }
  // Known descriptors that give no partial symbol. A type number directly after the colon, as in
  // "i:1", marks a local variable.
  case 'V': case '(': case '-': case '#': case ':':
  case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
  case '9':
    return;
  default:
    report_complaint(&symfile_complaints, "unknown symbol descriptor `%c'", p[1]);
    return;
  }
}

// Reads the local symbols of an "@stabs" file. Stabs go to stab_symbol; ordinary procedure and
// static entries in between supply minimal symbols and the text range.
void partial_scan::stabs_file(psymtab *pst, const FDR &fdr)
{
  // Starts true so that functions ahead of the first N_SO bring no complaint.
  bool have_unit = true;
  // Local symbol 1 is the "@stabs" mark, so the stabs start at 2. The index lives in mdebug_state
  // because continuation lines advance it from mdebug_next_symbol_text.
  for (mdebug_state.cur_sdx = 2; mdebug_state.cur_sdx < fdr.csym; ++mdebug_state.cur_sdx) {
    check_quit();
    SYMR sym = mdebug_local_symbol(fdr.isymBase + mdebug_state.cur_sdx);
    if (is_stab(sym)) {
      stab_symbol(pst, fdr, sym, &have_unit);
      continue;
    }
    const char *name = mdebug_symbol_name(fdr, sym);
    core_addr value = static_cast<std::uint32_t>(sym.value);
    core_addr offset = 0;
    if (sym.st == stProc || sym.st == stStaticProc) {
      if (!mdebug_section_offset(file, file->sect_index_text, "sect_index_text not initialized",
                                 &offset))
        continue;
      core_addr procaddr = value + offset;
      if (sym.st == stStaticProc)
        record_msymbol(name, procaddr, msym_file_text, file->sect_index_text);
      // The auxiliary word at sym.index holds the index one past the procedure's end, as
      // procedure_end expects.
      std::uint32_t isym = 0;
      if (!mdebug_aux_word(fdr, sym.index, &isym)) {
        report_complaint(&symfile_complaints, "bad aux index at symbol %s", name);
        continue;
      }
      procedure_end(pst, fdr, sym, procaddr, static_cast<long>(isym));
    } else if (sym.st == stStatic) {
      if (sym.sc == scNil || sym.sc == scAbs || sc_is_undef(sym.sc))
        continue;
      if (sc_is_data(sym.sc)) {
        if (mdebug_section_offset(file, file->sect_index_data, "sect_index_data not initialized",
                                  &offset))
          record_msymbol(name, value + offset, msym_file_data, file->sect_index_data);
      } else if (mdebug_section_offset(file, file->sect_index_bss,
                                       "Section index is uninitialized", &offset)) {
        record_msymbol(name, value + offset, msym_file_bss, file->sect_index_bss);
      }
    }
  }
  // The copies on the obstack outlive the strings, which are cleared for the next file.
  for (const std::string &name : include_names)
    includes.push_back(
        obstack_copy_name(name.c_str(), static_cast<int>(name.size()), &file->psymbol_obstack));
}

// Adds the members of an enumeration as constants. An stEnum is taken as it is, while an stBlock
// has to prove by its first member that it is an enumeration.
void partial_scan::native_enumerators(const FDR &fdr, unsigned st, std::int32_t value)
{
  if (st == stBlock) {
    if (mdebug_state.cur_sdx + 1 >= fdr.csym)
      return;
    SYMR next = mdebug_local_symbol(fdr.isymBase + mdebug_state.cur_sdx + 1);
    if (next.st != stMember)
      return;
    // With a nil index, or with index and value both 0, there is no auxiliary record to consult
    // and the block counts as an enumeration. Otherwise the member's type record decides.
    if (!(next.index == ecoff_index_nil || (next.index == 0 && value == 0))) {
      TIR tir{};
      if (!mdebug_aux_tir(fdr, next.index, &tir))
        return;
      if ((tir.bt != 0 && tir.bt != 26 && (tir.bt != 14 || value != 0)) || tir.tq0 != 0)
        return;
    }
  } else if (st != stEnum) {
    return;
  }
  for (;;) {
    if (mdebug_state.cur_sdx + 1 >= fdr.csym)
      break;
    SYMR member = mdebug_local_symbol(fdr.isymBase + mdebug_state.cur_sdx + 1);
    if (member.st != stMember)
      break;
    // Leaves cur_sdx on the last member. For a block at 10 with members 11 to 13 it ends at 13,
    // and the block's end index 15 is still ahead when native_file checks it.
    ++mdebug_state.cur_sdx;
    const char *name = mdebug_local_name(fdr, member.iss);
    if (name != nullptr)
      add_psymbol(name, var_namespace, loc_const, &file->static_psymbols, 0, 0);
  }
}

// Walks the file's outermost symbols, jumping over the insides of procedures and blocks by their
// end indexes. Each path through the loop must move cur_sdx forward, or the walk would not end.
void partial_scan::native_file(psymtab *pst, const FDR &fdr)
{
  mdebug_state.cur_sdx = 0;
  while (mdebug_state.cur_sdx < fdr.csym) {
    check_quit();
    // A reference into the shared state, because native_enumerators moves the index too.
    int &cur_sdx = mdebug_state.cur_sdx;
    SYMR sym = mdebug_local_symbol(fdr.isymBase + cur_sdx);
    // A nil index is acceptable just for an stStatic symbol outside scAbs; other kinds need the
    // index to find their type or their end.
    if (is_stab(sym) || sc_is_undef(sym.sc) || sym.sc == scNil ||
        (sym.index == ecoff_index_nil && !(sym.st == stStatic && sym.sc != scAbs))) {
      ++cur_sdx;
      continue;
    }
    const char *name = mdebug_local_name(fdr, sym.iss);
    if (name == nullptr) {
      report_complaint(&symfile_complaints, "bad string offset %ld for local symbol %d",
                       static_cast<long>(sym.iss), cur_sdx);
      ++cur_sdx;
      continue;
    }
    core_addr offset = 0;
    if (!mdebug_storage_offset(file, sym.sc, sym.st == stEnd, &offset)) {
      ++cur_sdx;
      continue;
    }
    core_addr value = static_cast<std::uint32_t>(sym.value) + offset;
    switch (sym.st) {
    case stStatic:
      if (sc_is_data(sym.sc))
        record_msymbol(name, value, msym_file_data, file->sect_index_data);
      else
        record_msymbol(name, value, msym_file_bss, file->sect_index_bss);
      add_psymbol(name, var_namespace, loc_static, &file->static_psymbols, 0, value);
      ++cur_sdx;
      continue;
    case stProc:
    case stStaticProc: {
      if (sym.st == stStaticProc)
        record_msymbol(name, value, msym_file_text, file->sect_index_text);
      std::uint32_t end_index = 0;
      if (!mdebug_aux_word(fdr, sym.index, &end_index)) {
        report_complaint(&symfile_complaints, "bad aux index at symbol %s", name);
        ++cur_sdx;
        continue;
      }
      // The end must lie ahead and within the file. For a procedure at 4 in a file of 20 symbols,
      // 5 to 20 pass. A smaller value would send the walk backwards.
      if (static_cast<long>(end_index) <= cur_sdx || static_cast<long>(end_index) > fdr.csym) {
        report_complaint(&symfile_complaints, "bad proc end in aux found from symbol %s", name);
        ++cur_sdx;
        continue;
      }
      // Without a jump here, the symbols inside such a procedure are visited one by one.
      if (sym.sc != scText) {
        ++cur_sdx;
        continue;
      }
      add_psymbol(name, var_namespace, loc_block,
                  sym.st == stProc ? &file->global_psymbols : &file->static_psymbols, 0, value);
      cur_sdx = static_cast<int>(end_index);
      procedure_end(pst, fdr, sym, value, static_cast<long>(end_index));
      continue;
    }
    case stBlock:
    case stStruct:
    case stUnion:
    case stEnum: {
      // An end index two past the start leaves room for just the closing symbol: a struct at 7
      // with index 9 has its stEnd at 8 and no members. Such an empty definition adds no tag.
      if ((sym.sc == scInfo || sc_is_common(sym.sc)) && sym.iss != 0 &&
          static_cast<long>(sym.index) != cur_sdx + 2)
        add_psymbol(name, struct_namespace, loc_typedef, &file->static_psymbols, 0, 0);
      native_enumerators(fdr, sym.st, sym.value);
      long next = static_cast<long>(sym.index);
      // Checked after native_enumerators may have moved cur_sdx, so the end must also lie beyond
      // the members already consumed.
      if (next <= cur_sdx || next > fdr.csym) {
        report_complaint(&symfile_complaints, "bad aux index at block symbol %s", name);
        ++cur_sdx;
        continue;
      }
      cur_sdx = static_cast<int>(next);
      continue;
    }
    case stTypedef:
      // A typedef of a struct, union or enum that no file defines is left out.
      if (sym.iss != 0 && name[0] != '\0' && !mdebug_opaque_typedef(fdr, sym))
        add_psymbol(name, var_namespace, loc_typedef, &file->static_psymbols, 0, 0);
      ++cur_sdx;
      continue;
    case stConstant:
      add_psymbol(name, var_namespace, loc_const, &file->static_psymbols, value, value);
      ++cur_sdx;
      continue;
    case stLocal:
    case stLabel:
    case stEnd:
    case stFile:
    case stIndirect:
      ++cur_sdx;
      continue;
    // Unknown types are stepped over one at a time, so the rest of the file is still read.
    default:
      report_complaint(&symfile_complaints, "unknown local symbol %s", name);
      report_complaint(&symfile_complaints, "with type %d", static_cast<int>(sym.st));
      ++cur_sdx;
      continue;
    }
  }
}

// Adds the file's slice of the external table as global partial symbols. It is run for native
// files and not for stabs files, whose globals come from their stabs.
void partial_scan::native_externals(int f, psymtab *pst)
{
  auto *symloc = static_cast<mdebug_symloc *>(pst->read_symtab_private);
  for (int i = 0; i < symloc->extern_count; ++i) {
    check_quit();
    const EXTR &ext = symloc->extern_tab[i];
    // Guards the sort done by externals: an entry of another file here means that the offsets or
    // counts in map are wrong.
    if (ext.ifd != f)
      report_internal_error(__FILE__, __LINE__, "failed internal consistency check");
    unsigned sc = ext.asym.sc;
    if (sc_is_undef(sc) || sc == scNil)
      continue;
    core_addr offset = 0;
    if (!mdebug_storage_offset(file, sc, false, &offset))
      continue;
    const char *name = mdebug_external_name(ext.asym.iss);
    if (name == nullptr)
      continue;
    core_addr value = static_cast<std::uint32_t>(ext.asym.value) + offset;
    address_class aclass = loc_static;
    switch (ext.asym.st) {
    // Procedures are skipped because native_file adds them from the local symbols.
    case stNil:
    case stProc:
    case stStaticProc:
      continue;
    case stLabel:
      aclass = loc_label;
      break;
    case stGlobal:
      break;
    default:
      report_complaint(&symfile_complaints, "unknown external symbol %s", name);
      break;
    }
    if (aclass == loc_static && sc_is_common(sc))
      continue;
    add_psymbol(name, var_namespace, aclass, &file->global_psymbols, 0, value);
  }
}

void partial_scan::files()
{
  const HDRR &hdr = mdebug_header();
  // Set once, before the loop: a file whose name reveals no language inherits that of the file
  // before it.
  mdebug_state.pst_language = language_unknown;
  for (int f = 0; f < hdr.ifdMax; ++f) {
    check_quit();
    const FDR &fdr = mdebug_fdr(f);
    mdebug_state.cur_fd = f;
    mdebug_state.cur_fdr = &fdr;
    if (fdr.csym == 0)
      continue;
    core_addr textlow = 0;
    // Address 0 in a linked file is left at 0, meaning not known, and procedure_end fills it in
    // later. In a relocatable file 0 is genuine and gets the text offset.
    if (fdr.cpd != 0)
      textlow = fdr.adr + (relocatable || fdr.adr != 0 ? text_offset : 0);
    psymtab *pst = begin_psymtab(file, file->section_offsets, mdebug_file_name(fdr), textlow,
                                 file->global_psymbols.next, file->static_psymbols.next);
    auto *symloc = static_cast<mdebug_symloc *>(
        obstack_take(&file->psymbol_obstack, sizeof(mdebug_symloc)));
    // Fields not set below stay null or zero.
    std::memset(symloc, 0, sizeof *symloc);
    symloc->fdr_index = f;
    symloc->cur_kfile = mdebug_state.cur_kfile;
    symloc->debug_swap = mdebug_state.swap;
    symloc->debug_info = mdebug_state.info;
    symloc->pending_types = mdebug_state.pending_types;
    symloc->extern_tab = extern_tab + map[static_cast<std::size_t>(f + 1)].globals_offset;
    symloc->extern_count = map[static_cast<std::size_t>(f + 1)].n_globals;
    pst->read_symtab_private = symloc;
    pst->read_symtab = mdebug_expand_partial_symtab;
    pst->texthigh = pst->textlow;

    // Language code 10 in the descriptor overrides the file name, which settles the other cases.
    int lang = fdr.lang == 10 ? static_cast<int>(language_cplus)
                              : language_of_file_name(pst->filename);
    if (lang != language_unknown)
      mdebug_state.pst_language = lang;
    symloc->pst_language = mdebug_state.pst_language;

    includes.clear();
    include_names.clear();
    if (mdebug_file_has_stabs(fdr)) {
      mdebug_state.processing_stabs = 2;
      stabs_file(pst, fdr);
    } else {
      mdebug_state.processing_stabs = 0;
      native_file(pst, fdr);
      native_externals(f, pst);
    }
    mdebug_state.processing_stabs = 0;
    // Stored a second time because an included file's name may have changed the language during
    // the scan.
    symloc->pst_language = mdebug_state.pst_language;

    // Copied first because end_stabs_psymtab may return null, and the range is still needed for
    // the entry point.
    core_addr low = pst->textlow;
    core_addr high = pst->texthigh;
    psymtab *done = end_stabs_psymtab(file, pst, -1, pst->texthigh, includes, {}, false,
                                      sizeof(mdebug_symloc));
    includes.clear();
    map[static_cast<std::size_t>(f + 1)].pst = done;
    objfile_entry_info &e = file->entry_info;
    if (e.entry_point >= low && e.entry_point < high) {
      e.entry_file_low = low;
      e.entry_file_high = high;
    }
    // Looks for an earlier psymtab that covers low but ends before high. Ranges 0x1000 to 0x2000
    // and 0x1800 to 0x2800 set the flag; one range wholly inside the other does not. A single case
    // is enough, and the search is skipped once the flag is set.
    if (done != nullptr && low != 0 && (file->flags & objfile_flag_reordered) == 0) {
      for (psymtab *other = file->psymtabs; other != nullptr; other = other->next)
        if (other != done && other->textlow <= low && low < other->texthigh &&
            other->texthigh < high) {
          file->flags |= objfile_flag_reordered;
          break;
        }
    }
  }
}

// Runs after files, because a file may depend on one with a higher number.
void partial_scan::dependencies()
{
  const HDRR &hdr = mdebug_header();
  for (int f = 0; f < hdr.ifdMax; ++f) {
    psymtab *pst = map[static_cast<std::size_t>(f + 1)].pst;
    const FDR &fdr = mdebug_fdr(f);
    // Entry 0 of the relative-file table is passed over, so a table of one entry yields no
    // dependency. With four entries, three slots are reserved for entries 1 to 3.
    if (pst == nullptr || fdr.crfd <= 1)
      continue;
    auto *deps = static_cast<psymtab **>(obstack_take(
        &file->psymbol_obstack, sizeof(psymtab *) * static_cast<std::size_t>(fdr.crfd - 1)));
    int n = 0;
    for (int s = 1; s < fdr.crfd; ++s) {
      std::int32_t rh = 0;
      if (!mdebug_rfd_entry(fdr.rfdBase + s, &rh))
        continue;
      if (rh < 0 || rh >= hdr.ifdMax) {
        report_complaint(&symfile_complaints, "bad file number %ld", static_cast<long>(rh));
        continue;
      }
      // A file is not its own dependency, and one without a psymtab has nothing to read in.
      if (rh == f)
        continue;
      psymtab *dep = map[static_cast<std::size_t>(rh + 1)].pst;
      if (dep == nullptr)
        continue;
      deps[n++] = dep;
    }
    pst->dependencies = deps;
    pst->number_of_dependencies = n;
  }
}

// A scan that ends early leaves no stabs file open.
struct scan_scope {
  ~scan_scope()
  {
    mdebug_state.processing_stabs = 0;
  }
};

}  // namespace

// Gives a placeholder in angle brackets when there is no usable name, so callers get a printable
// string and not null.
const char *mdebug_file_name(const FDR &fdr)
{
  if (fdr.rss == -1)
    return "<stripped file>";
  if (fdr.rss == 0)
    return "<NFY>";
  const char *name = mdebug_local_name(fdr, fdr.rss);
  return name != nullptr ? name : "<illegal>";
}

// Translates a file number as seen from one file into a number in the whole table. With rfdBase 0
// the number is already global; -1 means that the entry does not exist.
int mdebug_relative_file(int file_index, int relative_index)
{
  const FDR &fdr = mdebug_fdr(file_index);
  if (fdr.rfdBase == 0)
    return relative_index;
  std::int32_t entry = -1;
  if (!mdebug_rfd_entry(static_cast<long>(fdr.rfdBase) + relative_index, &entry))
    return -1;
  return entry;
}

// Steps to the next local symbol before reading it, so the caller's loop resumes after the text
// returned. Past the end of the file it gives an empty string.
const char *mdebug_next_symbol_text(objfile *)
{
  ++mdebug_state.cur_sdx;
  const FDR *fdr = mdebug_state.cur_fdr;
  if (fdr == nullptr || mdebug_state.cur_sdx >= fdr->csym)
    return "";
  SYMR sym = mdebug_local_symbol(fdr->isymBase + mdebug_state.cur_sdx);
  return mdebug_symbol_name(*fdr, sym);
}

void mdebug_scan_files(objfile *file, const ecoff_debug_swap *swap, ecoff_debug_info *info)
{
  scan_scope scope;
  mdebug_state.file = file;
  mdebug_state.cur_kfile = file->obkaz;
  mdebug_state.swap = swap;
  mdebug_state.info = info;
  reset_symtab_builder_for_new_file();
  if (file->stab_reader_info != nullptr)
    file->stab_reader_info->header_files.clear();
  // Needs the swap and info set above, and must come before anything that calls mdebug_fdr.
  build_file_descriptors(file);

  const HDRR &hdr = info->symbolic_header;
  partial_scan scan;
  scan.file = file;
  kaz_section *text = kaz_find_section(file->obkaz, ".text");
  scan.relocatable = text != nullptr && (text->section_flags & SECTION_RELOC) != 0;
  scan.elf_mdebug = file->obkaz->file_vector->format_family == kaz_format_family::elf &&
                    kaz_find_section(file->obkaz, ".mdebug") != nullptr;
  scan.text_offset = offset_or_zero(file, file->sect_index_text);
  long ext_count = hdr.iextMax > 0 ? hdr.iextMax : 0;
  scan.extern_tab = static_cast<EXTR *>(obstack_take(
      &file->psymbol_obstack, sizeof(EXTR) * static_cast<std::size_t>(ext_count) + 1));
  int fd_count = hdr.ifdMax > 0 ? hdr.ifdMax : 0;
  scan.map.resize(static_cast<std::size_t>(fd_count) + 1);
  std::size_t sym_count = hdr.isymMax > 0 ? static_cast<std::size_t>(hdr.isymMax) : 0;
  auto *pending =
      static_cast<type **>(obstack_take(&file->psymbol_obstack, sizeof(type *) * sym_count + 1));
  // A null slot means that no type has been made at that position yet.
  std::memset(pending, 0, sizeof(type *) * sym_count + 1);
  mdebug_state.pending_types = pending;
  next_symbol_text_function = mdebug_next_symbol_text;

  // Stands for file -1, the owner of externals that name no file.
  psymtab *dummy = begin_psymtab(file, file->section_offsets, "", 0, file->global_psymbols.next,
                                 file->static_psymbols.next);
  auto *dummy_loc = static_cast<mdebug_symloc *>(
      obstack_take(&file->psymbol_obstack, sizeof(mdebug_symloc)));
  std::memset(dummy_loc, 0, sizeof *dummy_loc);
  dummy_loc->fdr_index = -1;
  dummy_loc->cur_kfile = file->obkaz;
  dummy_loc->debug_swap = swap;
  dummy_loc->debug_info = info;
  dummy_loc->pending_types = pending;
  dummy->read_symtab_private = dummy_loc;
  dummy->read_symtab = mdebug_expand_partial_symtab;
  scan.map[0].pst = dummy;

  scan.externals();
  // File -1 is sorted first, so its slice starts at the head of the table. Its count is known once
  // externals has run.
  dummy_loc->extern_tab = scan.extern_tab;
  dummy_loc->extern_count = scan.map[0].n_globals;
  scan.files();
  scan.dependencies();

  // The dummy is dropped when it is the objfile's sole psymtab and has no symbols or dependencies.
  if (file->psymtabs == dummy && dummy->next == nullptr && dummy->number_of_dependencies == 0 &&
      dummy->n_global_syms == 0 && dummy->n_static_syms == 0)
    release_psymtab(dummy);
}

// Reads one psymtab in full, doing nothing for null or one already read. The chain of waiting
// symbols is emptied before the read and again on leaving, and is resolved in between once the
// symbols are in.
void mdebug_expand_partial_symtab(psymtab *p)
{
  if (p == nullptr || p->readin)
    return;
  announce_readin(p->filename);
  // What waits for addresses belongs to this read alone.
  struct chain_scope {
    ~chain_scope() { reset_global_sym_chain(); }
  } chain;
  reset_global_sym_chain();
  // The hook is global and may have been set for another reader since the partial pass.
  next_symbol_text_function = mdebug_next_symbol_text;
  mdebug_read_psymtab(p, p->filename);
  scan_global_sym_chain(p->objfile);
  announce_readin_done();
}

// Opens a collection of minimal symbols of its own, since elf_reader_read has already installed
// the one it made.
void mdebug_scan_elf_section(objfile *file, const ecoff_debug_swap *swap, kaz_section *section)
{
  begin_minimal_symbol_collection();
  cleanup_entry *back_to = defer_minimal_symbol_discard();
  // Lives on the psymbol obstack because the private record of each psymtab keeps a pointer to it
  // for the later read-in.
  auto *info = static_cast<ecoff_debug_info *>(
      obstack_take(&file->psymbol_obstack, sizeof(ecoff_debug_info)));
  std::memset(info, 0, sizeof *info);
  if (!swap->read_debug_info(file->obkaz, section, info))
    report_error("Error reading ECOFF debugging information: %s",
                 kaz_error_text(kaz_last_error()));
  mdebug_scan_files(file, swap, info);
  // Must come before run_cleanups, which discards what is still collected.
  install_collected_minimal_symbols(file);
  run_cleanups(back_to);
}
