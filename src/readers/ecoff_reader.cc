// The symbol reader of the ECOFF object-file family: the format's own
// swapping record reads the symbolic tables, the ECOFF partial pass makes
// minimal symbols and psymtabs from them, a shared object of architecture
// 33 adds its dynamic symbols, and the entry file's range is repaired from
// the minimal symbols when the tables left it unknown.

#include "readers/mdebug.h"
#include "readers/readers.h"
#include "readers/stabs_reader_info.h"

#include "core/cleanups.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "symtab/buildsym.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Declared ahead of the unnamed namespace because ecoff_reader_read calls it before its
// definition, which has external linkage.
void ecoff_read_dynamic_symbols(const core_addr *offsets, objfile *file);

namespace {

constexpr std::uint32_t dt_mips_local_gotno = 0x7000000A;
constexpr std::uint32_t dt_mips_gotsym = 0x70000013;
// A tag and a value of eight bytes each.
constexpr std::size_t dynamic_entry_size = 16;
constexpr std::size_t dynsym_entry_size = 24;
constexpr std::size_t got_entry_size = 8;

// Clears the symbol chain and builder state shared between files, so that nothing from an earlier
// file leaks into this one.
void ecoff_reader_fresh_start(objfile *)
{
  reset_global_sym_chain();
  reset_symtab_builder_for_new_file();
}

void ecoff_reader_file_setup(objfile *) {}

void ecoff_reader_file_teardown(objfile *) {}

// The range of the entry point's minimal symbol up to the next one.
void note_entry_file(objfile *file)
{
  objfile_entry_info &e = file->entry_info;
  // A range already known from the symbol tables is kept; only an unknown one is filled in.
  if (e.entry_point == invalid_entry_point || e.entry_file_low != unknown_range_low)
    return;
  // The file's minimal symbols are sorted by address: the last one at or
  // below the entry point, and the one after it.
  const minimal_symbol *first = file->msymbols;
  const minimal_symbol *last = file->msymbols + file->minimal_symbol_count;
  // Finds the first symbol strictly above the entry point. With symbols at 0x1000, 0x1400 and
  // 0x2000 and an entry of 0x1450 it finds 0x2000, and the range becomes 0x1400 to 0x2000. Several
  // symbols at the entry address are all passed over, so the range is never empty.
  const minimal_symbol *after = std::upper_bound(
      first, last, e.entry_point,
      [](core_addr pc, const minimal_symbol &m) { return pc < msymbol_address(&m); });
  // An entry point below the first symbol has no start, and one at or above the last has no end,
  // so the range stays unknown.
  if (after == first || after == last)
    return;
  e.entry_file_low = msymbol_address(after - 1);
  e.entry_file_high = msymbol_address(after);
}

void ecoff_reader_read(objfile *file, int mainline)
{
  begin_minimal_symbol_collection();
  // If an error leaves this function early, the cleanup drops the minimal symbols collected so
  // far.
  cleanup_entry *back_to = defer_minimal_symbol_discard();
  kaz_file *kfile = file->obkaz;
  const auto *backend =
      static_cast<const ecoff_backend_record *>(kfile->file_vector->format_backend);
  const ecoff_debug_swap *swap = backend != nullptr ? backend->debug_swap : nullptr;
  if (swap == nullptr) {
    kaz_record_error(kaz_err_wrong_format);
    report_error("Error reading symbol table: %s", kaz_error_text(kaz_last_error()));
  }
  ecoff_debug_info *info;
  // The tables' descriptor is kept in the file's own data or, failing that, on the objfile's
  // obstack. Either way it outlives this call.
  if (auto *data = static_cast<ecoff_file_data *>(kfile->format_data); data != nullptr) {
    info = &data->debug_info;
  } else {
    info = static_cast<ecoff_debug_info *>(
        obstack_take(&file->psymbol_obstack, sizeof(ecoff_debug_info)));
  }
  // Clears whatever an earlier read left, or the uninitialized obstack memory, before the swapping
  // record fills it.
  std::memset(info, 0, sizeof *info);
  if (!swap->read_debug_info(kfile, nullptr, info))
    report_error("Error reading symbol table: %s", kaz_error_text(kaz_last_error()));
  mdebug_scan_files(file, swap, info);
  // Runs before the install below, so that dynamic symbols join the same collection as those from
  // the ECOFF tables.
  ecoff_read_dynamic_symbols(file->section_offsets, file);
  install_collected_minimal_symbols(file);
  // Has to follow the install, because it searches the file's sorted minimal symbols.
  if (mainline)
    note_entry_file(file);
  run_cleanups(back_to);
}

symbol_reader_record ecoff_reader_record = {
    static_cast<int>(kaz_format_family::ecoff),
    ecoff_reader_fresh_start,
    ecoff_reader_file_setup,
    ecoff_reader_read,
    ecoff_reader_file_teardown,
    default_section_offsets,
    nullptr,
};

// A whole section's contents, or false when it cannot be read.
bool read_whole(kaz_file *kfile, kaz_section *section, std::vector<unsigned char> *bytes)
{
  bytes->assign(section->stored_size, 0);
  // An empty section counts as read, without asking the library for zero bytes.
  return section->stored_size == 0 ||
         kaz_read_section_contents(kfile, section, bytes->data(), 0, section->stored_size);
}

}  // namespace

// Adds undefined global functions as trampolines and, in a stripped file, defined symbols as well.
// A missing or unreadable section makes it return quietly, since these symbols are only an
// addition.
void ecoff_read_dynamic_symbols(const core_addr *offsets, objfile *file)
{
  kaz_file *kfile = file->obkaz;
  if (kfile->arch_record == nullptr || kfile->arch_record->arch_code != 33)
    return;
  kaz_section *dynsym = kaz_find_section(kfile, ".dynsym");
  kaz_section *dynstr = kaz_find_section(kfile, ".dynstr");
  kaz_section *dynamic = kaz_find_section(kfile, ".dynamic");
  kaz_section *got = kaz_find_section(kfile, ".got");
  if (dynsym == nullptr || dynstr == nullptr || dynamic == nullptr || got == nullptr)
    return;
  std::vector<unsigned char> sym_bytes, str_bytes, dyn_bytes, got_bytes;
  if (!read_whole(kfile, dynsym, &sym_bytes) || !read_whole(kfile, dynstr, &str_bytes) ||
      !read_whole(kfile, dynamic, &dyn_bytes) || !read_whole(kfile, got, &got_bytes))
    return;
  const kaz_target_vector *v = kfile->file_vector;

  bool have_local_gotno = false, have_gotsym = false;
  std::uint32_t local_gotno = 0, gotsym = 0;
  // The bound skips an incomplete last entry: 40 bytes hold two entries, and the remaining 8 are
  // ignored.
  for (std::size_t off = 0; off + dynamic_entry_size <= dyn_bytes.size();
       off += dynamic_entry_size) {
    std::uint32_t tag = v->hdr_load32(&dyn_bytes[off]);
    std::uint32_t val = v->hdr_load32(&dyn_bytes[off + 8]);
    if (tag == 0)
      break;
    // The first entry with a given tag wins; later duplicates are ignored.
    if (tag == dt_mips_local_gotno && !have_local_gotno) {
      local_gotno = val;
      have_local_gotno = true;
    } else if (tag == dt_mips_gotsym && !have_gotsym) {
      gotsym = val;
      have_gotsym = true;
    }
  }
  // Both numbers are needed to turn a symbol's index into its slot in .got.
  if (!have_local_gotno || !have_gotsym)
    return;

  // When the file has ordinary symbols, the defined dynamic ones are skipped below and only the
  // trampolines are taken from here.
  bool stripped = kfile->symbol_count == 0;
  // Checks a section index before it is used on offsets. A bad one costs a complaint and that one
  // symbol, not the whole read.
  auto offset_of = [&](int index, const char *message, core_addr *offset) {
    if (index < 0 || index >= file->num_sections) {
      report_complaint(&symfile_complaints, "%s", message);
      return false;
    }
    *offset = offsets[index];
    return true;
  };
  std::size_t count = sym_bytes.size() / dynsym_entry_size;
  // Starts at 1 because entry 0 of a dynamic symbol table is the reserved null symbol.
  for (std::size_t i = 1; i < count; ++i) {
    check_quit();
    const unsigned char *p = &sym_bytes[i * dynsym_entry_size];
    std::uint32_t name_off = v->hdr_load32(p);
    // Only the low 32 bits are kept, so 0x120001000 becomes 0x20001000.
    auto value = static_cast<core_addr>(static_cast<std::uint32_t>(v->hdr_load64(p + 8)));
    unsigned info = p[20];
    unsigned shndx = v->hdr_load16(p + 22);
    if (name_off >= str_bytes.size())
      continue;
    const char *name = reinterpret_cast<const char *>(&str_bytes[name_off]);
    // The name must end inside .dynstr, or using it as a C string would run past the buffer. Empty
    // names and those starting with a dot are passed over.
    if (std::memchr(name, '\0', str_bytes.size() - name_off) == nullptr || name[0] == '\0' ||
        name[0] == '.')
      continue;
    // The high four bits are the binding and the low four the type, so 0x12 is a global function.
    bool global = (info >> 4) == 1;
    unsigned sym_type = info & 0xF;
    msymbol_kind kind;
    core_addr offset = 0;
    if (shndx == 0) {
      if (!global || sym_type != 2)
        continue;
      kind = msym_trampoline;
      // An undefined function with no address of its own gets one from its .got slot.
      if (value == 0) {
        // Global symbols from gotsym on follow the local slots in order. With gotsym 10 and
        // local_gotno 4, symbol 12 has slot 6, at byte 48. The arithmetic is signed because symbol
        // 3 would give slot -3, which the next test rejects.
        std::int64_t slot = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(gotsym) +
                            static_cast<std::int64_t>(local_gotno);
        std::int64_t got_off = slot * static_cast<std::int64_t>(got_entry_size);
        if (got_off < 0 ||
            static_cast<std::uint64_t>(got_off) + got_entry_size > got_bytes.size())
          continue;
        value = static_cast<std::uint32_t>(v->hdr_load64(&got_bytes[static_cast<std::size_t>(got_off)]));
        if (value == 0)
          continue;
      }
    } else {
      if (!stripped)
        continue;
      // The reserved section index decides both the symbol's kind and which section offset
      // applies. Absolute symbols take no offset, and symbols with an index not listed are
      // skipped.
      switch (shndx) {
      case 0xFF01:
        if (!offset_of(file->sect_index_text, "sect_index_text not initialized", &offset))
          continue;
        kind = global ? msym_text : msym_file_text;
        break;
      case 0xFF02:
        if (!offset_of(file->sect_index_data, "sect_index_data not initialized", &offset))
          continue;
        kind = global ? msym_data : msym_file_data;
        break;
      case 0xFF00:
        if (!offset_of(file->sect_index_bss, "Section index is uninitialized", &offset))
          continue;
        kind = global ? msym_bss : msym_file_bss;
        break;
      case 0xFFF1:
        kind = msym_abs;
        break;
      default:
        continue;
      }
    }
    // For trampolines and absolute symbols the offset is still 0. A text symbol at 0x1000 in a
    // section moved by 0x20000 is recorded at 0x21000.
    add_minimal_symbol(name, value + offset, kind, file);
  }
}

void init_ecoff_reader()
{
  // Passes the record's address, which stays valid because the record has static storage.
  register_symbol_reader(&ecoff_reader_record);
}
