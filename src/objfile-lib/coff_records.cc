// Conversions of the i386 COFF records between the file's bytes and the
// internal records, field by field through the vector's header byte-order
// operations.  The plain records are listed in coff_record_fields.def; this
// file adds the second form of a symbol name, the three layouts of an
// auxiliary entry and the counts a section header cannot hold.

#include <cstring>

#include "objfile-lib/coff.h"
#include "objfile-lib/record_fields.h"

namespace {

// Translates COFF records between file bytes and internal structures. Plain records go straight
// through field lists expanded from the .def file, while symbols, auxiliary entries and section
// headers get extra handling. The byte order comes from the file's target vector, which io() wraps
// for the load and store helpers. The input and output functions of an auxiliary entry choose its
// layout from the type and storage class passed in, so both directions must be given the same
// pair. Output functions return the record's size, except that a section header with too many
// relocs returns 0.
struct field_io {
  const kaz_target_vector *v;
};

field_io io(kaz_file *file)
{
  return {file->file_vector};
}

using kaz_record_fields::load_bytes;
using kaz_record_fields::load_signed;
using kaz_record_fields::load_word;
using kaz_record_fields::store_bytes;
using kaz_record_fields::store_signed;
using kaz_record_fields::store_word;

// Each record in the list expands to its pair of field conversions and its size, which the
// functions below use under names such as filehdr_fields_in and filehdr_size. The macro has to be
// defined before the include and is dropped right after it.
#define COFF_RECORD(name, record, size, fields)           \
  KAZ_RECORD_CONVERSIONS(field_io, name, record, fields) \
  KAZ_RECORD_EXTENTS(name, size, fields)
#include "objfile-lib/coff_record_fields.def"
#undef COFF_RECORD

constexpr unsigned aux_size = 18;
// A file name takes the first 14 of the entry's 18 bytes.
constexpr unsigned file_name_length = 14;
// The reloc and line counts are 16-bit fields in a section header.
constexpr std::uint32_t max_header_count = 0xffff;

const unsigned char *bytes_of(const void *external)
{
  return static_cast<const unsigned char *>(external);
}

unsigned char *bytes_of(void *external)
{
  return static_cast<unsigned char *>(external);
}

// Cuts a section header's name to its 8 bytes for a message.
struct short_name {
  // One byte more than the field, which has no ending zero when the name is 8 characters long. The
  // text lives as long as the object, so a temporary serves for a single message call.
  char text[9];
  explicit short_name(const char (&name)[8])
  {
    std::memcpy(text, name, 8);
    text[8] = '\0';
  }
};

} // namespace

// The class is tested before the type. A static symbol of type 0 describes a section, but a static
// function, with type 0x20 for example, has a nonzero type and gets the symbol layout.
coff_aux_form coff_aux_form_of(unsigned type, unsigned storage_class)
{
  if (storage_class == coff_class_file)
    return coff_aux_form::file;
  bool section_class = storage_class == coff_class_static || storage_class == coff_class_section ||
                       storage_class == 113;
  if (section_class && type == 0)
    return coff_aux_form::section;
  return coff_aux_form::symbol;
}

// Decides how bytes 8 to 15 of a symbol's auxiliary entry are read: a line pointer and an end
// index, or four array dimensions. Bytes 4 to 7 depend on the function type alone, so a structure
// tag has an end index here and yet a 2-byte size there.
bool coff_aux_has_function_fields(unsigned type, unsigned storage_class)
{
  return coff_is_function_type(type) || storage_class == coff_class_struct_tag ||
         storage_class == coff_class_union_tag || storage_class == coff_class_enum_tag ||
         storage_class == coff_class_block || storage_class == coff_class_function;
}

void coff_i386_swap_filehdr_in(kaz_file *file, const void *external, coff_file_header *internal)
{
  filehdr_fields_in(io(file), external, internal);
}

unsigned coff_i386_swap_filehdr_out(kaz_file *file, const coff_file_header *internal,
                                    void *external)
{
  filehdr_fields_out(io(file), internal, external);
  return filehdr_size;
}

void coff_i386_swap_aouthdr_in(kaz_file *file, const void *external,
                               coff_optional_header *internal)
{
  aouthdr_fields_in(io(file), external, internal);
}

unsigned coff_i386_swap_aouthdr_out(kaz_file *file, const coff_optional_header *internal,
                                    void *external)
{
  aouthdr_fields_out(io(file), internal, external);
  return aouthdr_size;
}

void coff_i386_swap_scnhdr_in(kaz_file *file, const void *external, coff_section_header *internal)
{
  scnhdr_fields_in(io(file), external, internal);
}

unsigned coff_i386_swap_scnhdr_out(kaz_file *file, const coff_section_header *internal,
                                   void *external)
{
  // Counts are cut down in a copy, so the caller's header keeps the true numbers.
  coff_section_header fitted = *internal;
  unsigned result = scnhdr_size;
  // Too many line numbers cost debugging detail only, so the count is cut to 0xffff with a warning
  // and the result stays a success.
  if (fitted.s_nlnno > max_header_count) {
    kaz_error_hook(kaz_translate("%s: warning: %s: line number overflow: 0x%lx > 0xffff"),
                   file->file_name, short_name(internal->s_name).text,
                   static_cast<unsigned long>(internal->s_nlnno));
    fitted.s_nlnno = max_header_count;
  }
  // Lost relocs would make the object wrong, so this is an error: 70000 relocs are reported as
  // 0x11170, 0xffff is written and 0 is returned. The header bytes are still filled in, so the
  // caller must look at the result.
  if (fitted.s_nreloc > max_header_count) {
    kaz_error_hook(kaz_translate("%s: %s: reloc overflow: 0x%lx > 0xffff"),
                   file->file_name, short_name(internal->s_name).text,
                   static_cast<unsigned long>(internal->s_nreloc));
    fitted.s_nreloc = max_header_count;
    kaz_record_error(kaz_err_truncated);
    result = 0;
  }
  scnhdr_fields_out(io(file), &fitted, external);
  return result;
}

void coff_i386_swap_sym_in(kaz_file *file, const void *external, coff_symbol_record *internal)
{
  field_io f = io(file);
  sym_fields_in(f, external, internal);
  // These three have no field of their own in the record, so they are cleared rather than left
  // with what the caller's memory held.
  internal->n_flags = 0;
  internal->n_zeroes = 0;
  internal->n_offset = 0;
  // A first byte of zero marks a long name: the 8 name bytes are then a zero word and an offset
  // into the string table. In a little-endian file, 00 00 00 00 10 00 00 00 gives offset 16.
  if (internal->n_name[0] == 0) {
    // Without this the bytes of the offset would remain in n_name and could be taken for
    // characters.
    std::memset(internal->n_name, 0, sizeof internal->n_name);
    load_word<4>(f, bytes_of(external), internal->n_zeroes);
    load_word<4>(f, bytes_of(external) + 4, internal->n_offset);
  }
}

unsigned coff_i386_swap_sym_out(kaz_file *file, const coff_symbol_record *internal,
                                void *external)
{
  field_io f = io(file);
  sym_fields_out(f, internal, external);
  // The choice rests on n_name alone, so a long name needs an empty n_name and its offset in
  // n_offset; n_zeroes is not looked at.
  if (internal->n_name[0] == 0) {
    store_word<4>(f, 0u, bytes_of(external));
    store_word<4>(f, internal->n_offset, bytes_of(external) + 4);
  }
  return sym_size;
}

void coff_i386_swap_aux_in(kaz_file *file, const void *external, unsigned type,
                           unsigned storage_class, unsigned index, unsigned,
                           coff_aux_record *internal)
{
  field_io f = io(file);
  const unsigned char *p = bytes_of(external);
  *internal = coff_aux_record{};
  // The chosen layout is kept with the data so that later readers can tell which member is valid;
  // the nearest-line code tests it before it uses x_sym.
  internal->form = coff_aux_form_of(type, storage_class);
  switch (internal->form) {
  case coff_aux_form::file: {
    internal->x_file = coff_aux_file{};
    // Only the first entry carries the name; the others stay empty.
    if (index != 0)
      break;
    // As with symbol names, a leading zero byte means that the name is in the string table, at the
    // offset in the second word.
    if (p[0] == 0) {
      load_word<4>(f, p, internal->x_file.x_zeroes);
      load_word<4>(f, p + 4, internal->x_file.x_offset);
    } else {
      // A name of 14 characters fills the field and leaves no ending zero from the file.
      std::memcpy(internal->x_file.x_fname, p, file_name_length);
    }
    break;
  }
  case coff_aux_form::section: {
    coff_aux_section &s = internal->x_scn;
    s = coff_aux_section{};
    load_word<4>(f, p, s.x_scnlen);
    load_word<2>(f, p + 4, s.x_nreloc);
    load_word<2>(f, p + 6, s.x_nlinno);
    break;
  }
  case coff_aux_form::symbol: {
    coff_aux_symbol &s = internal->x_sym;
    s = coff_aux_symbol{};
    load_signed<4>(f, p, s.x_tagndx);
    // Both layouts cover the same 8 bytes, so exactly one of them is read and the other fields
    // stay zero.
    if (coff_aux_has_function_fields(type, storage_class)) {
      load_word<4>(f, p + 8, s.x_lnnoptr);
      load_signed<4>(f, p + 12, s.x_endndx);
    } else {
      for (unsigned i = 0; i < 4; i++)
        load_word<2>(f, p + 8 + 2 * i, s.x_dimen[i]);
    }
    // Bytes 4 to 7 are one 4-byte size for a function, and otherwise a line number followed by a
    // 2-byte size.
    if (coff_is_function_type(type)) {
      load_word<4>(f, p + 4, s.x_fsize);
    } else {
      load_word<2>(f, p + 4, s.x_lnno);
      load_word<2>(f, p + 6, s.x_size);
    }
    load_word<2>(f, p + 16, s.x_tvndx);
    break;
  }
  }
}

unsigned coff_i386_swap_aux_out(kaz_file *file, const coff_aux_record *internal, unsigned type,
                                unsigned storage_class, unsigned, unsigned, void *external)
{
  field_io f = io(file);
  unsigned char *p = bytes_of(external);
  // Not every layout fills the 18 bytes; clearing them first keeps leftover memory out of the
  // file.
  std::memset(p, 0, aux_size);
  // The layout follows from the arguments and not from internal->form, so an entry read under one
  // type and class must be written under the same ones.
  switch (coff_aux_form_of(type, storage_class)) {
  case coff_aux_form::file: {
    const coff_aux_file &s = internal->x_file;
    // An empty x_fname selects the string table form. x_zeroes is not consulted; the zero word is
    // written outright.
    if (s.x_fname[0] != 0) {
      std::memcpy(p, s.x_fname, file_name_length);
    } else {
      store_word<4>(f, 0u, p);
      store_word<4>(f, s.x_offset, p + 4);
    }
    break;
  }
  case coff_aux_form::section: {
    const coff_aux_section &s = internal->x_scn;
    store_word<4>(f, s.x_scnlen, p);
    store_word<2>(f, s.x_nreloc, p + 4);
    store_word<2>(f, s.x_nlinno, p + 6);
    break;
  }
  case coff_aux_form::symbol: {
    const coff_aux_symbol &s = internal->x_sym;
    store_signed<4>(f, s.x_tagndx, p);
    if (coff_aux_has_function_fields(type, storage_class)) {
      store_word<4>(f, s.x_lnnoptr, p + 8);
      store_signed<4>(f, s.x_endndx, p + 12);
    } else {
      // The dimensions go to bytes 8, 10, 12 and 14, the same places the input function reads.
      for (unsigned i = 0; i < 4; i++)
        store_word<2>(f, s.x_dimen[i], p + 8 + 2 * i);
    }
    if (coff_is_function_type(type)) {
      store_word<4>(f, s.x_fsize, p + 4);
    } else {
      store_word<2>(f, s.x_lnno, p + 4);
      store_word<2>(f, s.x_size, p + 6);
    }
    store_word<2>(f, s.x_tvndx, p + 16);
    break;
  }
  }
  return aux_size;
}

void coff_i386_swap_lineno_in(kaz_file *file, const void *external, coff_line_record *internal)
{
  lineno_fields_in(io(file), external, internal);
}

unsigned coff_i386_swap_lineno_out(kaz_file *file, const coff_line_record *internal,
                                   void *external)
{
  lineno_fields_out(io(file), internal, external);
  return lineno_size;
}

void coff_i386_swap_reloc_in(kaz_file *file, const void *external, coff_reloc_record *internal)
{
  reloc_fields_in(io(file), external, internal);
  // The i386 reloc record on disk has no such fields, so they get fixed values here.
  internal->r_size = 0;
  internal->r_extern = 0;
  internal->r_offset = 0;
}

unsigned coff_i386_swap_reloc_out(kaz_file *file, const coff_reloc_record *internal,
                                  void *external)
{
  reloc_fields_out(io(file), internal, external);
  return reloc_size;
}

// This and the two functions after it go through the file's back end, so callers such as generic
// readers need not know which record layout the file uses.
void coff_swap_sym_in(kaz_file *file, const void *external, coff_symbol_record *internal)
{
  coff_backend(file)->swap_sym_in(file, external, internal);
}

void coff_swap_aux_in(kaz_file *file, const void *external, unsigned type, unsigned storage_class,
                      unsigned index, unsigned count, coff_aux_record *internal)
{
  coff_backend(file)->swap_aux_in(file, external, type, storage_class, index, count, internal);
}

void coff_swap_lineno_in(kaz_file *file, const void *external, coff_line_record *internal)
{
  coff_backend(file)->swap_lineno_in(file, external, internal);
}
