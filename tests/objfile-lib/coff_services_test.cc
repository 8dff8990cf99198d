// The COFF vector's symbol services and record conversions: header sizes,
// local labels, symbol listings in every style, new and debugging
// symbols, the raw-record access, every record converted out and back in,
// and the section header counts that do not fit their 16 bits.

#include <gtest/gtest.h>

#include <cstring>

#include "coff_test_support.h"

namespace {

using coff_test::open_image;
using symbol_test::read_table;
using symbol_test::report_catcher;

// Compares two auxiliary records through the member that their form selects, so the content of the
// other members has no say. Records of different forms are unequal before any field is read.
bool same_aux(const coff_aux_record &a, const coff_aux_record &b)
{
  if (a.form != b.form)
    return false;
  switch (a.form) {
  case coff_aux_form::symbol: {
    const coff_aux_symbol &x = a.x_sym;
    const coff_aux_symbol &y = b.x_sym;
    return x.x_tagndx == y.x_tagndx && x.x_lnno == y.x_lnno && x.x_size == y.x_size &&
           x.x_fsize == y.x_fsize && x.x_lnnoptr == y.x_lnnoptr && x.x_endndx == y.x_endndx &&
           std::memcmp(x.x_dimen, y.x_dimen, sizeof x.x_dimen) == 0 && x.x_tvndx == y.x_tvndx;
  }
  case coff_aux_form::section: {
    const coff_aux_section &x = a.x_scn;
    const coff_aux_section &y = b.x_scn;
    return x.x_scnlen == y.x_scnlen && x.x_nreloc == y.x_nreloc && x.x_nlinno == y.x_nlinno &&
           x.x_checksum == y.x_checksum && x.x_associated == y.x_associated &&
           x.x_comdat == y.x_comdat;
  }
  // The name is compared over its full 14 bytes with memcmp because a name of that length, such as
  // "fourteen_chars", fills x_fname and leaves no room for a NUL.
  case coff_aux_form::file:
    return std::memcmp(a.x_file.x_fname, b.x_file.x_fname, 14) == 0 &&
           a.x_file.x_zeroes == b.x_file.x_zeroes && a.x_file.x_offset == b.x_file.x_offset;
  }
  return false;
}

// Captures what the vector's dump_symbol prints. The stream settles text and size when it is
// flushed or closed, so fclose comes before the copy. The buffer then belongs to the caller, hence
// the free.
std::string dump_of(kaz_file *file, kaz_symbol *symbol, int style)
{
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&text, &size);
  file->file_vector->dump_symbol(file, stream, symbol, style);
  std::fclose(stream);
  std::string out(text, size);
  std::free(text);
  return out;
}

struct opened {
  elf_test::file_ptr file;
  symbol_test::symbol_table table;
};

// Builds and opens the small object, then reads its symbols. A failed open skips the read, so
// tests that work on the file alone assert o.file, and those that need symbols assert o.table.ok.
opened small(const char *name)
{
  coff_test::small_object object;
  opened o{open_image(name, object.builder.build()), {}};
  if (o.file != nullptr)
    o.table = read_table(o.file.get(), false);
  return o;
}

TEST(CoffServices, HeadersSizeAndLocalLabels)
{
  opened o = small("services.o");
  ASSERT_NE(o.file, nullptr);
  const kaz_target_vector *v = o.file->file_vector;
  // The image has three sections, so the size is a 20-byte file header plus three 40-byte section
  // headers, 140. Passing false adds the 28-byte optional header, giving 168.
  EXPECT_EQ(v->headers_size(o.file.get(), true), 140);
  EXPECT_EQ(v->headers_size(o.file.get(), false), 168);
  EXPECT_TRUE(v->local_label_test(o.file.get(), ".Lfoo"));
  EXPECT_TRUE(v->local_label_test(o.file.get(), ".L"));
  EXPECT_FALSE(v->local_label_test(o.file.get(), ".lfoo"));
  EXPECT_FALSE(v->local_label_test(o.file.get(), "L.foo"));
  EXPECT_FALSE(v->local_label_test(o.file.get(), "."));
}

TEST(CoffServices, ListingStyles)
{
  opened o = small("listing.o");
  ASSERT_TRUE(o.table.ok);
  kaz_file *file = o.file.get();
  kaz_symbol *f = symbol_test::find_symbol(o.table, "f");
  kaz_symbol *bf = symbol_test::find_symbol(o.table, ".bf");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dump_of(file, f, 0), "f");
  // In style 1 the letter n marks a symbol with a native entry, and the made symbol further down
  // gets g instead. The closing l stands for line numbers: f has them, .bf has a blank there.
  EXPECT_EQ(dump_of(file, f, 1), "coff n l");
  EXPECT_EQ(dump_of(file, bf, 1), "coff n  ");
  // Style 2 prints the raw entry. The index is 2 because the file symbol and its auxiliary entry
  // take 0 and 1; the type is in hexadecimal, the class in decimal. Each closing row is a line
  // number and its address.
  EXPECT_EQ(dump_of(file, f, 2),
            "[  2](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x00001010 f\n"
            "AUX tagndx 0 ttlsiz 0x20 lnnos 0 next 0\n"
            "f :\n"
            "   2 : 0x1014\n"
            "   5 : 0x1020");
  EXPECT_EQ(dump_of(file, bf, 2),
            "[  4](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x00001010 .bf\n"
            "AUX lnno 10 size 0x0 tagndx 0");
  EXPECT_EQ(dump_of(file, o.table.pointers[0], 2),
            "[  0](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 x.c\nFile ");
  EXPECT_EQ(dump_of(file, f, 3), "");

  // A symbol made here has no native entry.
  kaz_symbol *made = file->file_vector->new_symbol(file);
  ASSERT_NE(made, nullptr);
  made->symbol_name = "made";
  made->symbol_section = kaz_find_section(file, ".data");
  made->symbol_value = 4;
  made->symbol_flags = SYM_GLOBAL;
  EXPECT_EQ(dump_of(file, made, 1), "coff g  ");
  // Without a native entry style 2 falls back to a plain row. The address is the value 4 added to
  // the start of .data, 0x2000, which gives 0x2004.
  EXPECT_EQ(dump_of(file, made, 2), "00002004 g       .data g   made");
}

TEST(CoffServices, SectionListingAndEndIndexes)
{
  coff_image_builder b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(16, '\x90')});
  b.add({.name = ".text", .value = 0, .scnum = 1, .sclass = 3,
         .aux = {coff_image_builder::aux_section(16, 2, 1)}});
  // Entry numbers count auxiliary entries too: .text takes 0 and 1, .bb takes 2 and 3, and .eb
  // starts at 4. The end index 4 given to .bb is therefore the entry of .eb.
  b.add({.name = ".bb", .value = 0, .scnum = 1, .sclass = 100,
         .aux = {coff_image_builder::aux_block(4, 4)}});
  b.add({.name = ".eb", .value = 8, .scnum = 1, .sclass = 100,
         .aux = {coff_image_builder::aux_block(6, 0)}});
  opened o{open_image("sections_listing.o", b.build()), {}};
  ASSERT_NE(o.file, nullptr);
  o.table = read_table(o.file.get(), false);
  ASSERT_TRUE(o.table.ok);
  EXPECT_EQ(dump_of(o.file.get(), o.table.pointers[0], 2),
            "[  0](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000000 .text\n"
            "AUX scnlen 0x10 nreloc 2 nlnno 1");
  EXPECT_EQ(dump_of(o.file.get(), o.table.pointers[1], 2),
            "[  2](sec  1)(fl 0x00)(ty   0)(scl 100) (nx 1) 0x00000000 .bb\n"
            "AUX lnno 4 size 0x0 tagndx 0 endndx 4");
}

TEST(CoffServices, RelocationSpace)
{
  coff_test::small_object object;
  object.builder.sections[0].relocs = {{0x1011, object.f_index, 20}, {0x1015, 0, 6}};
  auto file = open_image("reloc_space.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  kaz_section *text = kaz_find_section(file.get(), ".text");
  // The answer is in bytes for an array of pointers with one slot more than there are relocations:
  // two relocations need three slots, and .bss with none still needs one.
  EXPECT_EQ(file->file_vector->reloc_space(file.get(), text),
            static_cast<long>(3 * sizeof(kaz_reloc *)));
  EXPECT_EQ(file->file_vector->reloc_space(file.get(), kaz_find_section(file.get(), ".bss")),
            static_cast<long>(sizeof(kaz_reloc *)));
  // The call looks at the file's format too: for a core file it answers -1 and records
  // bad_operation. The object format is put back before the file is released, so closing sees the
  // state the open left.
  file->file_format = kaz_format_core;
  EXPECT_EQ(file->file_vector->reloc_space(file.get(), text), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  file->file_format = kaz_format_object;
}

TEST(CoffServices, NewAndDebugSymbols)
{
  opened o = small("new_symbols.o");
  ASSERT_NE(o.file, nullptr);
  kaz_file *file = o.file.get();
  kaz_symbol *symbol = file->file_vector->new_symbol(file);
  ASSERT_NE(symbol, nullptr);
  coff_symbol *coff = coff_symbol_of(file, symbol);
  ASSERT_NE(coff, nullptr);
  EXPECT_EQ(symbol->symbol_owner, file);
  EXPECT_EQ(coff->native, nullptr);
  EXPECT_EQ(coff->lines, nullptr);
  EXPECT_FALSE(coff->lines_done);

  kaz_symbol *debug = file->file_vector->new_debug_symbol(file, nullptr, 0);
  ASSERT_NE(debug, nullptr);
  coff = coff_symbol_of(file, debug);
  ASSERT_NE(coff, nullptr);
  ASSERT_NE(coff->native, nullptr);
  EXPECT_EQ(debug->symbol_section, &kaz_abs_section);
  EXPECT_EQ(debug->symbol_flags, SYM_DEBUG);
  // Reading entry 9 means the debugging symbol's native block has to hold at least ten entries,
  // and they must start out zeroed.
  EXPECT_EQ(coff->native[9].renumbered_index, 0u);

  // Section symbols carry a native entry of class 3 and type 0.
  kaz_section *text = kaz_find_section(file, ".text");
  coff = coff_symbol_of(file, text->section_symbol);
  ASSERT_NE(coff, nullptr);
  ASSERT_NE(coff->native, nullptr);
  EXPECT_EQ(coff->native->sym.n_sclass, coff_class_static);
  EXPECT_EQ(coff->native->sym.n_type, 0u);

  // A symbol of another format is not a COFF symbol.
  kaz_symbol foreign{};
  EXPECT_EQ(coff_symbol_of(file, &foreign), nullptr);
}

TEST(CoffServices, SymbolDetails)
{
  opened o = small("details.o");
  ASSERT_TRUE(o.table.ok);
  kaz_symbol_info info{};
  kaz_symbol *f = symbol_test::find_symbol(o.table, "f");
  o.file->file_vector->symbol_details(o.file.get(), f, &info);
  EXPECT_EQ(info.class_letter, 'T');
  EXPECT_EQ(info.value, 0x1010u);
  EXPECT_STREQ(info.name, "f");
}

TEST(CoffServices, RawRecordAccess)
{
  opened o = small("access.o");
  ASSERT_TRUE(o.table.ok);
  kaz_file *file = o.file.get();
  kaz_symbol *f = symbol_test::find_symbol(o.table, "f");
  coff_symbol_record record{};
  ASSERT_TRUE(coff_symbol_record_of(file, f, &record));
  EXPECT_EQ(record.n_value, 0x1010u);
  EXPECT_EQ(record.n_sclass, coff_class_external);
  EXPECT_EQ(record.n_numaux, 1u);

  coff_aux_record aux{};
  // Auxiliary entries are numbered from 0 behind their symbol. With n_numaux 1, the request for
  // index 1 is out of range and fails with bad_operation.
  ASSERT_TRUE(coff_aux_record_of(file, f, 0, &aux));
  EXPECT_EQ(aux.form, coff_aux_form::symbol);
  EXPECT_EQ(aux.x_sym.x_fsize, 0x20u);
  EXPECT_FALSE(coff_aux_record_of(file, f, 1, &aux));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);

  ASSERT_TRUE(coff_set_storage_class(file, f, coff_class_static));
  ASSERT_TRUE(coff_symbol_record_of(file, f, &record));
  EXPECT_EQ(record.n_sclass, coff_class_static);

  // A made symbol gets a native entry from its section.
  kaz_symbol *made = file->file_vector->new_symbol(file);
  made->symbol_section = kaz_find_section(file, ".data");
  made->symbol_value = 4;
  // The made symbol has no raw record until coff_set_storage_class creates one, so the first fetch
  // fails. The new entry takes section number 2 from .data, and its value is turned from
  // section-relative into an address: 4 + 0x2000 = 0x2004.
  EXPECT_FALSE(coff_symbol_record_of(file, made, &record));
  ASSERT_TRUE(coff_set_storage_class(file, made, coff_class_external));
  ASSERT_TRUE(coff_symbol_record_of(file, made, &record));
  EXPECT_EQ(record.n_scnum, 2);
  EXPECT_EQ(record.n_value, 0x2004u);
  EXPECT_EQ(record.n_sclass, coff_class_external);
  kaz_symbol *common = file->file_vector->new_symbol(file);
  common->symbol_section = &kaz_com_section;
  common->symbol_value = 12;
  ASSERT_TRUE(coff_set_storage_class(file, common, coff_class_external));
  ASSERT_TRUE(coff_symbol_record_of(file, common, &record));
  // A common symbol has no section in the file, so its number is 0 and the value stays the size,
  // 12, with no address added.
  EXPECT_EQ(record.n_scnum, 0);
  EXPECT_EQ(record.n_value, 12u);

  kaz_symbol foreign{};
  EXPECT_FALSE(coff_set_storage_class(file, &foreign, 2));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
}

// Every record converted out and read back is the record it was.
TEST(CoffRecords, RoundTrips)
{
  opened o = small("records.o");
  ASSERT_NE(o.file, nullptr);
  kaz_file *file = o.file.get();
  const coff_backend_table *b = coff_backend(file);
  unsigned char bytes[40];

  // The field values differ from one another so that two swapped fields would fail the comparison.
  // Each swap-out function returns the size it wrote, 20 bytes here.
  coff_file_header header{0x14c, 3, 0x12345678, 0x200, 17, 28, 0x10f};
  coff_file_header header_back{};
  EXPECT_EQ(b->swap_filehdr_out(file, &header, bytes), 20u);
  b->swap_filehdr_in(file, bytes, &header_back);
  EXPECT_EQ(std::memcmp(&header, &header_back, sizeof header), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 4), std::string("\x4c\x01\x03\x00", 4));

  coff_optional_header optional{0x10b, 1, 2, 3, 4, 5, 6, 7};
  coff_optional_header optional_back{};
  EXPECT_EQ(b->swap_aouthdr_out(file, &optional, bytes), 28u);
  b->swap_aouthdr_in(file, bytes, &optional_back);
  EXPECT_EQ(std::memcmp(&optional, &optional_back, sizeof optional), 0);

  coff_section_header section{};
  std::memcpy(section.s_name, ".longest", 8);
  section.s_paddr = 1;
  section.s_vaddr = 2;
  section.s_size = 3;
  section.s_scnptr = 4;
  section.s_relptr = 5;
  section.s_lnnoptr = 6;
  section.s_nreloc = 0xffff;
  section.s_nlnno = 8;
  section.s_flags = 0x8020;
  coff_section_header section_back{};
  EXPECT_EQ(b->swap_scnhdr_out(file, &section, bytes), 40u);
  b->swap_scnhdr_in(file, bytes, &section_back);
  EXPECT_EQ(std::memcmp(&section, &section_back, sizeof section), 0);

  coff_symbol_record inline_name{};
  std::memcpy(inline_name.n_name, "sym", 3);
  inline_name.n_value = 0x10;
  // A negative section number checks that the 16-bit field is sign-extended on the way in.
  inline_name.n_scnum = -2;
  inline_name.n_type = 0x24;
  inline_name.n_sclass = 2;
  inline_name.n_numaux = 1;
  coff_symbol_record long_name{};
  long_name.n_offset = 0x44;
  long_name.n_scnum = 3;
  for (const coff_symbol_record &record : {inline_name, long_name}) {
    coff_symbol_record back{};
    EXPECT_EQ(b->swap_sym_out(file, &record, bytes), 18u);
    b->swap_sym_in(file, bytes, &back);
    EXPECT_EQ(std::memcmp(&record, &back, sizeof record), 0);
  }
  // The buffer still holds long_name, the last record written by the loop, so the order of that
  // list matters to this check.
  coff_swap_sym_in(file, bytes, &long_name);
  EXPECT_TRUE(coff_name_in_strings(long_name));

  coff_line_record line{0x1234, 56};
  coff_line_record line_back{};
  EXPECT_EQ(b->swap_lineno_out(file, &line, bytes), 6u);
  coff_swap_lineno_in(file, bytes, &line_back);
  EXPECT_EQ(line_back.l_addr, 0x1234u);
  EXPECT_EQ(line_back.l_lnno, 56u);

  coff_reloc_record reloc{0x10, 7, 20, 0, 0, 0};
  coff_reloc_record reloc_back{};
  EXPECT_EQ(b->swap_reloc_out(file, &reloc, bytes), 10u);
  b->swap_reloc_in(file, bytes, &reloc_back);
  EXPECT_EQ(std::memcmp(&reloc, &reloc_back, sizeof reloc), 0);
}

TEST(CoffRecords, AuxiliaryFormsRoundTrip)
{
  opened o = small("aux_records.o");
  ASSERT_NE(o.file, nullptr);
  kaz_file *file = o.file.get();
  const coff_backend_table *b = coff_backend(file);
  unsigned char bytes[18];

  // The type and class passed to the swap functions decide how the 18 bytes are read, and form is
  // the expected outcome. Class 3 shows why both are needed: with type 0 it is a section record,
  // with type 4 a symbol record.
  struct row {
    unsigned type;
    unsigned storage_class;
    coff_aux_form form;
  };
  const row rows[] = {
      {0x20, 2, coff_aux_form::symbol},   {0, 2, coff_aux_form::symbol},
      {0, 101, coff_aux_form::symbol},    {0, 10, coff_aux_form::symbol},
      {0, 3, coff_aux_form::section},     {0, 106, coff_aux_form::section},
      {0, 113, coff_aux_form::section},   {4, 3, coff_aux_form::symbol},
      {0, 103, coff_aux_form::file},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.storage_class);
    coff_aux_record record{};
    record.form = r.form;
    switch (r.form) {
    case coff_aux_form::symbol:
      record.x_sym = coff_aux_symbol{};
      record.x_sym.x_tagndx = -3;
      // x_fsize shares its on-disk bytes with x_lnno and x_size, so one or the other is filled,
      // depending on the type. Filling both would lose one in the conversion.
      if (coff_is_function_type(r.type)) {
        record.x_sym.x_fsize = 0x12345;
      } else {
        record.x_sym.x_lnno = 12;
        record.x_sym.x_size = 34;
      }
      // In the same way the line pointer and end index share eight bytes with the four 16-bit
      // dimensions. The choice depends on the class as well as the type.
      if (coff_aux_has_function_fields(r.type, r.storage_class)) {
        record.x_sym.x_lnnoptr = 0x400;
        record.x_sym.x_endndx = 9;
      } else {
        for (unsigned i = 0; i < 4; i++)
          record.x_sym.x_dimen[i] = static_cast<std::uint16_t>(i + 1);
      }
      record.x_sym.x_tvndx = 5;
      break;
    case coff_aux_form::section:
      record.x_scn = coff_aux_section{};
      record.x_scn.x_scnlen = 0x100;
      record.x_scn.x_nreloc = 2;
      record.x_scn.x_nlinno = 3;
      break;
    case coff_aux_form::file:
      record.x_file = coff_aux_file{};
      std::memcpy(record.x_file.x_fname, "fourteen_chars", 14);
      break;
    }
    EXPECT_EQ(b->swap_aux_out(file, &record, r.type, r.storage_class, 0, 1, bytes), 18u);
    coff_aux_record back{};
    coff_swap_aux_in(file, bytes, r.type, r.storage_class, 0, 1, &back);
    EXPECT_TRUE(same_aux(record, back));
  }

  // A file name in the string table; the second of two entries is empty.
  coff_aux_record name{};
  name.form = coff_aux_form::file;
  name.x_file = coff_aux_file{};
  name.x_file.x_offset = 0x30;
  b->swap_aux_out(file, &name, 0, 103, 0, 2, bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 8), std::string("\0\0\0\0\x30\0\0\0", 8));
  coff_aux_record back{};
  coff_swap_aux_in(file, bytes, 0, 103, 0, 2, &back);
  EXPECT_EQ(back.x_file.x_offset, 0x30u);
  EXPECT_EQ(back.x_file.x_zeroes, 0u);
  // The record still holds the offset 0x30 from the first entry, so the zeros expected below show
  // that reading entry 1 of 2 clears it and ignores the bytes just written.
  std::memcpy(bytes, "second_entry_xx", 15);
  coff_swap_aux_in(file, bytes, 0, 103, 1, 2, &back);
  EXPECT_EQ(back.x_file.x_fname[0], 0);
  EXPECT_EQ(back.x_file.x_offset, 0u);
}

TEST(CoffRecords, SectionHeaderCountsThatDoNotFit)
{
  opened o = small("overflow.o");
  ASSERT_NE(o.file, nullptr);
  kaz_file *file = o.file.get();
  const coff_backend_table *b = coff_backend(file);
  unsigned char bytes[40];
  coff_section_header section{};
  std::memcpy(section.s_name, ".text\0\0\0", 8);
  std::string name = file->file_name;

  report_catcher reports;
  // 70000 is 0x11170, more than 16 bits hold. For line numbers that is a warning: the field is
  // stored as 0xffff, the full 40 bytes are returned as written and the last error stays none.
  section.s_nlnno = 70000;
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(b->swap_scnhdr_out(file, &section, bytes), 40u);
  ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
  EXPECT_EQ(symbol_test::caught_reports()[0],
            name + ": warning: .text: line number overflow: 0x11170 > 0xffff");
  EXPECT_EQ(kaz_load_le16(bytes + 34), 0xffffu);
  EXPECT_EQ(kaz_last_error(), kaz_err_none);

  // The caught reports accumulate, so they are emptied before the second case, and s_nlnno drops
  // to 1 so that just the relocation count overflows.
  symbol_test::caught_reports().clear();
  section.s_nlnno = 1;
  section.s_nreloc = 70000;
  std::memcpy(section.s_name, "eightchr", 8);
  // Too many relocations is an error, unlike line numbers: the field still gets 0xffff, but the
  // return value is 0 and the last error becomes truncated.
  EXPECT_EQ(b->swap_scnhdr_out(file, &section, bytes), 0u);
  ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
  EXPECT_EQ(symbol_test::caught_reports()[0], name + ": eightchr: reloc overflow: 0x11170 > 0xffff");
  EXPECT_EQ(kaz_load_le16(bytes + 32), 0xffffu);
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
}

TEST(CoffI386, SectionFlagsOut)
{
  struct row {
    const char *name;
    std::uint32_t flags;
    std::uint32_t styp;
  };
  // Known names override the flags, so .data marked as code is still 0x40. For other names the
  // flags have an order: code wins over data, data over read-only. The shared-library and
  // never-load flags add 0x2, turning 0x20 into 0x22 and 0x80 into 0x82.
  const row rows[] = {
      {".text", 0, 0x20},
      {".data", SECTION_CODE, 0x40},
      {".bss", SECTION_DATA, 0x80},
      {".comment", 0, 0x200},
      {".debug", SECTION_ALLOC, 0x200},
      {".stabstr", 0, 0x200},
      {".lib", 0, 0x800},
      {"code", SECTION_CODE | SECTION_DATA, 0x20},
      {"data", SECTION_DATA | SECTION_READONLY, 0x40},
      {".rodata", SECTION_READONLY, 0x8020},
      {"loaded", SECTION_LOAD, 0x20},
      {"alloc", SECTION_ALLOC, 0x80},
      {"none", 0, 0},
      {"shlib", SECTION_CODE | SECTION_COFF_SHARED_LIBRARY, 0x22},
      {".bss", SECTION_NEVER_LOAD, 0x82},
  };
  for (const row &r : rows)
    EXPECT_EQ(coff_i386_section_flags_out(r.name, r.flags), r.styp) << r.name << " " << r.flags;
}

TEST(CoffI386, ArchitectureForOutput)
{
  opened o = small("arch.o");
  ASSERT_NE(o.file, nullptr);
  kaz_file *file = o.file.get();
  EXPECT_TRUE(file->file_vector->set_arch_machine(file, kaz_arch_i386, 0));
  EXPECT_EQ(kaz_arch_number(file), kaz_arch_i386);
  // The library has records for i386 alone.
  EXPECT_FALSE(file->file_vector->set_arch_machine(file, 77, 0));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);

  coff_file_header header{};
  header.f_magic = 0x200;
  // A magic number the backend does not know is no failure here: the call returns true and records
  // the architecture as unknown, replacing the i386 set above.
  EXPECT_TRUE(coff_backend(file)->set_arch_from_header(file, &header));
  EXPECT_EQ(kaz_arch_number(file), kaz_arch_unknown);
  EXPECT_TRUE(coff_backend(file)->bad_format(&header));
}

} // namespace
