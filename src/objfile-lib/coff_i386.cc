// The i386 decisions of the COFF back end: which file headers are read,
// which architecture they mean, how COFF section flags and the library's
// section flags map onto each other, what every new section starts with,
// and the back-end table that gathers them with the record conversions.

#include <cstring>

#include "objfile-lib/coff.h"
#include "objfile-lib/coff_link.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"

namespace {

constexpr std::uint16_t i386_magic = 0x14c;
// Both the format check and the architecture choice go through this list, so a value added here
// becomes readable and is given the i386 architecture in one step.
constexpr std::uint16_t accepted_magics[] = {i386_magic, 0x154, 0x175, 0x10d};

bool magic_is_i386(std::uint16_t magic)
{
  for (std::uint16_t accepted : accepted_magics)
    if (magic == accepted)
      return true;
  return false;
}

// A power of two, so 2 means sections start out aligned to 4 bytes.
constexpr unsigned default_align_log2 = 2;
// The native entries every new section symbol gets.
constexpr unsigned section_native_entries = 10;

bool starts_with(const char *name, const char *prefix)
{
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// The first row whose name matches may set another alignment, but only
// when the default alignment lies within the row's bounds.
struct alignment_row {
  const char *name;
  // 0 compares the whole name.
  std::size_t compared;
  // Inclusive lower bound, compared with the default alignment as a log2, not in bytes.
  unsigned default_at_least;
  // 0 for no limit.
  unsigned default_at_most;
  unsigned align_log2;
};

// Order matters because the search stops at the first match: ".stabstr" also begins with ".stab",
// so its row has to come first. With the default of 2, only the ".stabstr" row takes effect,
// giving alignment 0; the other rows need a default of at least 3 and leave their sections at 2.
constexpr alignment_row alignment_rows[] = {
    {".stabstr", 8, 1, 0, 0},
    {".stab", 5, 3, 0, 2},
    {".ctors", 0, 3, 0, 2},
    {".dtors", 0, 3, 0, 2},
};

// A nonzero length makes this a prefix test, so ".stab.index" matches the ".stab" row, while
// ".ctors.1" does not match ".ctors".
bool row_matches(const alignment_row &row, const char *name)
{
  return row.compared == 0 ? std::strcmp(name, row.name) == 0
                           : std::strncmp(name, row.name, row.compared) == 0;
}

// The flags of the three standard names, with and without no-load.
std::uint32_t standard_section_flags(std::uint32_t kind, bool no_load)
{
  switch (kind) {
  case coff_styp_text:
    return no_load ? SECTION_CODE | SECTION_COFF_SHARED_LIBRARY
                   : SECTION_CODE | SECTION_LOAD | SECTION_ALLOC;
  case coff_styp_data:
    return no_load ? SECTION_DATA | SECTION_COFF_SHARED_LIBRARY
                   : SECTION_DATA | SECTION_LOAD | SECTION_ALLOC;
  // Reached for bss. It has no contents to load, so it gets SECTION_ALLOC without SECTION_LOAD.
  default:
    return no_load ? SECTION_ALLOC | SECTION_COFF_SHARED_LIBRARY : SECTION_ALLOC;
  }
}

// Matches whole names only, so ".text.hot" yields 0. No section kind has the value 0, which lets
// callers read it as "not a standard name".
std::uint32_t standard_kind_of_name(const char *name)
{
  if (std::strcmp(name, ".text") == 0)
    return coff_styp_text;
  if (std::strcmp(name, ".data") == 0)
    return coff_styp_data;
  if (std::strcmp(name, ".bss") == 0)
    return coff_styp_bss;
  return 0;
}

bool print_no_aux(kaz_file *, std::FILE *, coff_entry *, coff_entry *, coff_entry *, unsigned)
{
  return false;
}

// Fills a table slot that must not be called for i386; a call ends the program instead of
// returning.
[[noreturn]] void dummy_reloc16_extra_cases()
{
  kaz_internal_abort("coff-i386", __LINE__, "dummy_reloc16_extra_cases");
}

[[noreturn]] int dummy_reloc16_estimate()
{
  kaz_internal_abort("coff-i386", __LINE__, "dummy_reloc16_estimate");
}

bool output_has_begun(kaz_file *file, kaz_link_context *)
{
  return file->output_started;
}

} // namespace

bool coff_i386_bad_format(const coff_file_header *header)
{
  return !magic_is_i386(header->f_magic);
}

bool coff_i386_set_arch_from_header(kaz_file *file, const coff_file_header *header)
{
  // Any other magic asks for an architecture the library does not know,
  // which leaves the file at "unknown"; that is no failure here.
  if (magic_is_i386(header->f_magic))
    kaz_assign_arch_mach(file, kaz_arch_i386, 0);
  else
    kaz_assign_arch_mach(file, 1, 0);
  return true;
}

bool coff_i386_set_arch_machine(kaz_file *file, std::uint32_t arch, std::uint32_t machine)
{
  // The assignment is followed by a check of what the file ended up with: an architecture the
  // library accepts but that is not i386 still gives false. Asking for "unknown" is allowed.
  if (!kaz_assign_arch_mach(file, arch, machine))
    return false;
  return arch == kaz_arch_unknown || kaz_arch_number(file) == kaz_arch_i386;
}

bool coff_i386_section_flags_in(kaz_file *, const coff_section_header *header, const char *name,
                                kaz_section *, std::uint32_t *flags_out)
{
  std::uint32_t styp = header->s_flags;
  bool no_load = (styp & coff_styp_noload) != 0;
  std::uint32_t flags = no_load ? std::uint32_t{SECTION_NEVER_LOAD} : 0;
  // Type bits are tested before the name, and the first hit decides, so text wins over data when
  // both are set. The name counts only if none of these bits is set: a header with s_flags 0 named
  // ".data" becomes loaded data. A pad section drops even the never-load flag, and ".lib" gains
  // nothing beyond it.
  if ((styp & coff_styp_text) != 0)
    flags |= standard_section_flags(coff_styp_text, no_load);
  else if ((styp & coff_styp_data) != 0)
    flags |= standard_section_flags(coff_styp_data, no_load);
  else if ((styp & coff_styp_bss) != 0)
    flags |= standard_section_flags(coff_styp_bss, no_load);
  else if ((styp & coff_styp_info) != 0)
    flags |= SECTION_DEBUG_INFO;
  else if ((styp & coff_styp_pad) != 0)
    flags = 0;
  else if (std::uint32_t kind = standard_kind_of_name(name); kind != 0)
    flags |= standard_section_flags(kind, no_load);
  else if (std::strcmp(name, ".debug") == 0 || std::strcmp(name, ".comment") == 0 ||
           starts_with(name, ".stab"))
    flags |= SECTION_DEBUG_INFO;
  else if (std::strcmp(name, ".lib") != 0)
    flags |= SECTION_ALLOC | SECTION_LOAD;

  // coff_styp_rdata contains the text bit (0x8020 includes 0x20), so such a section has already
  // been taken for code above. Comparing against the full mask keeps plain text (0x20) out, and
  // the assignment replaces everything gathered so far.
  if ((styp & coff_styp_rdata) == coff_styp_rdata)
    flags = SECTION_READONLY | SECTION_LOAD | SECTION_ALLOC;
  if (flags_out != nullptr)
    *flags_out = flags;
  return true;
}

std::uint32_t coff_i386_section_flags_out(const char *name, std::uint32_t flags)
{
  std::uint32_t styp;
  // The name outranks the flags here, the reverse of reading. Among the flags, code and data come
  // before read-only, so read-only data carrying SECTION_DATA is written as data, whereas the
  // flags produced when reading rdata lack it and map back to rdata. SECTION_LOAD is tested before
  // SECTION_ALLOC because loaded sections usually have both; allocation alone means bss.
  if (std::uint32_t kind = standard_kind_of_name(name); kind != 0)
    styp = kind;
  else if (std::strcmp(name, ".comment") == 0 || std::strcmp(name, ".debug") == 0 ||
           starts_with(name, ".stab"))
    styp = coff_styp_info;
  else if (std::strcmp(name, ".lib") == 0)
    styp = coff_styp_lib;
  else if ((flags & SECTION_CODE) != 0)
    styp = coff_styp_text;
  else if ((flags & SECTION_DATA) != 0)
    styp = coff_styp_data;
  else if ((flags & SECTION_READONLY) != 0)
    styp = coff_styp_rdata;
  else if ((flags & SECTION_LOAD) != 0)
    styp = coff_styp_text;
  else if ((flags & SECTION_ALLOC) != 0)
    styp = coff_styp_bss;
  else
    styp = 0;
  // Added on top of the chosen kind: never-loaded text becomes 0x20 | 0x2 = 0x22, which reads back
  // as no-load text.
  if ((flags & (SECTION_NEVER_LOAD | SECTION_COFF_SHARED_LIBRARY)) != 0)
    styp |= coff_styp_noload;
  return styp;
}

bool coff_i386_section_created(kaz_file *file, kaz_section *section)
{
  unsigned align = coff_backend(file)->default_section_align_log2;
  section->align_log2 = align;

  auto *native = static_cast<coff_entry *>(
      kaz_pool_zalloc(file, sizeof(coff_entry) * section_native_entries));
  if (native == nullptr)
    return false;
  // The pool memory is zeroed, so the other nine entries have is_symbol false and count as
  // auxiliary entries. The section symbol must already exist, since the entries are attached to it
  // below.
  native[0].is_symbol = true;
  native[0].sym.n_type = 0;
  native[0].sym.n_sclass = coff_class_static;
  // The section symbol was made by this vector's new_symbol.
  reinterpret_cast<coff_symbol *>(section->section_symbol)->native = native;

  for (const alignment_row &row : alignment_rows) {
    if (!row_matches(row, section->section_name))
      continue;
    // Traced for ".stabstr": the default 2 is at least 1 and there is no upper limit, so the
    // alignment becomes 0. For ".ctors", 2 is below 3 and the default stays.
    if (align >= row.default_at_least && (row.default_at_most == 0 || align <= row.default_at_most))
      section->align_log2 = row.align_log2;
    break;
  }
  return true;
}

// The sizes are those of the records in the file, not of the internal structs: a symbol takes 8 +
// 4 + 2 + 2 + 1 + 1 = 18 bytes. Initializers must keep the declaration order of
// coff_backend_table. Three hooks are null, so they have to be tested before a call.
constinit const coff_backend_table coff_i386_backend = {
    .swap_aux_in = coff_i386_swap_aux_in,
    .swap_sym_in = coff_i386_swap_sym_in,
    .swap_lineno_in = coff_i386_swap_lineno_in,
    .swap_aux_out = coff_i386_swap_aux_out,
    .swap_sym_out = coff_i386_swap_sym_out,
    .swap_lineno_out = coff_i386_swap_lineno_out,
    .swap_reloc_out = coff_i386_swap_reloc_out,
    .swap_filehdr_out = coff_i386_swap_filehdr_out,
    .swap_aouthdr_out = coff_i386_swap_aouthdr_out,
    .swap_scnhdr_out = coff_i386_swap_scnhdr_out,
    .file_header_size = 20,
    .optional_header_size = 28,
    .section_header_size = 40,
    .symbol_size = 18,
    .aux_size = 18,
    .reloc_size = 10,
    .line_size = 6,
    .file_name_length = 14,
    .long_file_names = false,
    .long_section_names = false,
    .default_section_align_log2 = default_align_log2,
    .force_names_to_strings = false,
    .debug_string_prefix_length = 2,
    .swap_filehdr_in = coff_i386_swap_filehdr_in,
    .swap_aouthdr_in = coff_i386_swap_aouthdr_in,
    .swap_scnhdr_in = coff_i386_swap_scnhdr_in,
    .swap_reloc_in = coff_i386_swap_reloc_in,
    .bad_format = coff_i386_bad_format,
    .set_arch_from_header = coff_i386_set_arch_from_header,
    .make_file_data = coff_file_data_from_headers,
    .section_flags_in = coff_i386_section_flags_in,
    .set_alignment_from_header = kaz_stub_nothing,
    .read_symbols = coff_read_canonical_symbols,
    .name_in_debug_section = kaz_stub_refuse,
    .fix_aux_pointers = nullptr,
    .print_aux = print_no_aux,
    .reloc16_extra_cases = dummy_reloc16_extra_cases,
    .reloc16_estimate = dummy_reloc16_estimate,
    .classify_symbol = coff_classify_symbol,
    .compute_section_positions = coff_lay_out_file,
    .start_final_link = nullptr,
    .relocate_section = _kaz_coff_generic_relocate_section,
    .howto_for_link = coff_i386_howto_for_link,
    .adjust_symbol_index = nullptr,
    .add_link_symbol = _kaz_generic_link_add_one_symbol,
    .output_has_begun = output_has_begun,
    .final_link_postscript = kaz_stub_true,
};
