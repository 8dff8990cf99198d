// Bounded access to the ECOFF tables in memory: the reader state every
// entry point sets, the file descriptors checked against the header once,
// local symbols, procedure descriptors, names, auxiliary words and
// relative-file entries, and the section offsets values are moved by.

#include "readers/mdebug.h"

#include "core/complaints.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"

#include <cstring>

// Turns indexes taken from the tables into decoded records, names or offsets, and answers a bad
// index through its result where it checks one. The table lookups read mdebug_state, so
// mdebug_set_state must run before them and again when another object file is taken up. Names and
// auxiliary entries are addressed relative to a file descriptor's bases, while symbols, procedures
// and relative-file entries take table-wide indexes.
mdebug_reader_state mdebug_state;

void mdebug_set_state(objfile *file, const mdebug_symloc *symloc)
{
  mdebug_state.file = file;
  mdebug_state.cur_kfile = symloc->cur_kfile;
  mdebug_state.swap = symloc->debug_swap;
  mdebug_state.info = symloc->debug_info;
  mdebug_state.pending_types = symloc->pending_types;
  mdebug_state.pst_language = symloc->pst_language;
}

const HDRR &mdebug_header()
{
  return mdebug_state.info->symbolic_header;
}

// INDEX is not checked here. A caller must already know that it lies below ifdMax, as
// referenced_file makes sure in the types reader.
const FDR &mdebug_fdr(int index)
{
  return mdebug_state.info->fdr[index];
}

// An index outside the table gives a zeroed symbol whose index is ecoff_index_nil, which
// parse_type_inner reads as int.
SYMR mdebug_local_symbol(long index)
{
  SYMR sym{};
  sym.index = ecoff_index_nil;
  if (index < 0 || index >= mdebug_header().isymMax)
    return sym;
  const ecoff_debug_swap *swap = mdebug_state.swap;
  swap->swap_sym_in(mdebug_state.cur_kfile,
                    mdebug_state.info->external_sym + index * swap->external_sym_size, &sym);
  return sym;
}

PDR mdebug_procedure(long index)
{
  PDR pdr{};
  if (index < 0 || index >= mdebug_header().ipdMax)
    return pdr;
  const ecoff_debug_swap *swap = mdebug_state.swap;
  swap->swap_pdr_in(mdebug_state.cur_kfile,
                    mdebug_state.info->external_pdr + index * swap->external_pdr_size, &pdr);
  return pdr;
}

namespace {

// The NUL-terminated name at POS of a string space of SIZE bytes, or null.
const char *name_in_space(const char *space, long size, long pos)
{
  if (space == nullptr || pos < 0 || pos >= size)
    return nullptr;
  // The terminator must lie inside the space too, or a later strcmp would run past its end. With
  // SIZE 10 and POS 7, just the 3 bytes at 7 to 9 are searched.
  if (std::memchr(space + pos, '\0', static_cast<std::size_t>(size - pos)) == nullptr)
    return nullptr;
  return space + pos;
}

}  // namespace

const char *mdebug_local_name(const FDR &fdr, long iss)
{
  // Refused before the base is added: issBase 200 with iss -5 would give 195, a valid position
  // outside this file's names.
  if (iss < 0)
    return nullptr;
  return name_in_space(mdebug_state.info->ss, mdebug_header().issMax, fdr.issBase + iss);
}

const char *mdebug_external_name(long iss)
{
  return name_in_space(mdebug_state.info->ssext, mdebug_header().issExtMax, iss);
}

const char *mdebug_symbol_name(const FDR &fdr, const SYMR &sym)
{
  const char *name = mdebug_local_name(fdr, sym.iss);
  return name != nullptr ? name : "";
}

bool mdebug_aux_word(const FDR &fdr, long index, std::uint32_t *word)
{
  if (index < 0 || index >= fdr.caux)
    return false;
  // Entries are 4 bytes wide and count from the file's own base, so iauxBase 100 and index 3 give
  // byte 412. Their byte order comes from the descriptor's fBigendian, not from the object file.
  const unsigned char *p = mdebug_state.info->external_aux + (fdr.iauxBase + index) * 4;
  *word = fdr.fBigendian ? kaz_load_be32(p) : kaz_load_le32(p);
  return true;
}

bool mdebug_aux_tir(const FDR &fdr, long index, TIR *tir)
{
  if (index < 0 || index >= fdr.caux)
    return false;
  mdebug_state.swap->swap_tir_in(fdr.fBigendian,
                                 mdebug_state.info->external_aux + (fdr.iauxBase + index) * 4, tir);
  return true;
}

bool mdebug_aux_rndx(const FDR &fdr, long index, RNDX *rndx)
{
  if (index < 0 || index >= fdr.caux)
    return false;
  mdebug_state.swap->swap_rndx_in(
      fdr.fBigendian, mdebug_state.info->external_aux + (fdr.iauxBase + index) * 4, rndx);
  return true;
}

bool mdebug_rfd_entry(long index, std::int32_t *entry)
{
  if (index < 0 || index >= mdebug_header().crfd)
    return false;
  const ecoff_debug_swap *swap = mdebug_state.swap;
  swap->swap_rfd_in(mdebug_state.cur_kfile,
                    mdebug_state.info->external_rfd + index * swap->external_rfd_size, entry);
  return true;
}

// On failure *OFFSET is left as it was. A caller that needs a defined value sets it first, as
// mdebug_storage_offset does.
bool mdebug_section_offset(objfile *file, int index, const char *message, core_addr *offset)
{
  if (index < 0 || index >= file->num_sections) {
    report_complaint(&symfile_complaints, "%s", message);
    return false;
  }
  *offset = file->section_offsets[index];
  return true;
}

bool mdebug_storage_offset(objfile *file, unsigned sc, bool is_end, core_addr *offset)
{
  *offset = 0;
  if (sc == scText || sc == scRConst) {
    // The end of text gets offset 0 and success, even when the text section index is unset.
    if (is_end)
      return true;
    return mdebug_section_offset(file, file->sect_index_text, "sect_index_text not initialized",
                                 offset);
  }
  if (sc_is_data(sc))
    return mdebug_section_offset(file, file->sect_index_data, "sect_index_data not initialized",
                                 offset);
  if (sc == scBss || sc == scSBss)
    return mdebug_section_offset(file, file->sect_index_bss, "Section index is uninitialized",
                                 offset);
  // The remaining storage classes are moved by no section, so offset 0 counts as success.
  return true;
}

bool mdebug_file_has_stabs(const FDR &fdr)
{
  // With a single symbol, isymBase + 1 would reach past this file's own symbols.
  if (fdr.csym < 2)
    return false;
  SYMR second = mdebug_local_symbol(fdr.isymBase + 1);
  const char *name = mdebug_local_name(fdr, second.iss);
  return name != nullptr && std::strcmp(name, "@stabs") == 0;
}
