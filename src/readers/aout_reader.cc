// The symbol reader of a.out files: the file's symbol table is its stab
// entries, read by the common stabs pass; its string table starts with
// its own length.  Also the one release of the stabs record that every
// reader's teardown uses.

#include "readers/readers.h"
#include "readers/stabs.h"
#include "readers/stabs_reader_info.h"

#include "core/errors.h"
#include "objfile-lib/aout.h"
#include "objfile-lib/kaz.h"
#include "symtab/buildsym.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <cerrno>

namespace {

// Prepares an a.out file for the common stabs pass and releases what was prepared. Setup hangs a
// stabs_reader_info on the objfile, fills in the sections and the place of the symbol table, and
// loads the string table; the symbol step then starts the pass over that record. Setup must
// therefore come before reading, which uses the record without a null check. The fresh start
// clears builder state that is shared between files, not state of the objfile.
void aout_reader_fresh_start(objfile *)
{
  reset_global_sym_chain();
  reset_symtab_builder_for_new_file();
  unit_header_files.clear();
}

[[noreturn]] void file_failed(objfile *file)
{
  error_with_errno(file->name);
}

void aout_reader_file_setup(objfile *file)
{
  kaz_file *kfile = file->obkaz;
  // A repeated setup would otherwise leak the record of the previous one.
  release_stabs_reader_info(file);
  auto *info = new stabs_reader_info{};
  // The objfile owns the record from here on, so an error further down still leaves it where
  // teardown can free it.
  file->stab_reader_info = info;
  info->text_section = kaz_find_section(kfile, ".text");
  info->data_section = kaz_find_section(kfile, ".data");
  info->bss_section = kaz_find_section(kfile, ".bss");
  if (info->text_section == nullptr)
    report_error("Can't find .text section in symbol file");
  info->text_start = static_cast<core_addr>(info->text_section->section_vma);
  info->text_size = info->text_section->stored_size;
  info->symbol_entry_size = aout_symbol_entry_size(kfile);
  info->symbol_count = static_cast<int>(kfile->symbol_count);
  info->symbol_table_pos = static_cast<long>(aout_symbols_position(kfile));

  std::uint64_t strings_pos = aout_strings_position(kfile);
  if (strings_pos == 0)
    return;
  unsigned char size_word[4];
  // Cleared so that file_failed does not report an errno left by an earlier call.
  errno = 0;
  if (kaz_seek_to(kfile, static_cast<long>(strings_pos), 0) != 0)
    file_failed(file);
  std::size_t got = kaz_read_bytes(size_word, 4, kfile);
  // Nothing at all at the position means there is no string table, which is accepted; one to three
  // bytes is a cut-off length word and an error.
  if (got == 0)
    return;
  if (got != 4)
    file_failed(file);
  std::uint32_t size = kfile->file_vector->hdr_load32(size_word);
  long file_size = kaz_file_size(kfile);
  // The length counts its own four bytes, so 4 is an empty table and 3 is impossible. A negative
  // file size skips the upper bound.
  if (size < 4 || (file_size >= 0 && size > static_cast<std::uint64_t>(file_size)))
    report_error("ridiculous string table size (%d bytes).", static_cast<int>(size));
  // One NUL past the table ends a last string that has none.
  auto *table = static_cast<char *>(obstack_take(&file->psymbol_obstack, size + 1));
  file->stats.sz_strtab += static_cast<int>(size);
  // Seeks back so that the length word is loaded too: offsets into the table then count from the
  // word's first byte.
  if (kaz_seek_to(kfile, static_cast<long>(strings_pos), 0) != 0 ||
      kaz_read_bytes(table, size, kfile) != size)
    file_failed(file);
  table[size] = '\0';
  info->string_table = table;
  info->string_table_size = size;
}

void aout_reader_symbols(objfile *file, int mainline)
{
  file->stab_reader_info->entries_from_sections = false;
  aout_reader_read(file, mainline);
}

void aout_reader_file_teardown(objfile *file)
{
  release_stabs_reader_info(file);
}

symbol_reader_record aout_reader_record = {
    static_cast<int>(kaz_format_family::aout),
    aout_reader_fresh_start,
    aout_reader_file_setup,
    aout_reader_symbols,
    aout_reader_file_teardown,
    default_section_offsets,
    nullptr,
};

}  // namespace

void release_stabs_reader_info(objfile *file)
{
  // Deleting null does nothing and the pointer is cleared, so calling this twice is harmless.
  delete file->stab_reader_info;
  file->stab_reader_info = nullptr;
}

void init_aout_reader()
{
  register_symbol_reader(&aout_reader_record);
}
