// a.out headers and layout: recognising the four magics and placing the
// standard sections, the file flags the header implies, damaged headers,
// the machine codes, and output files laid out for each magic, with the
// addresses a user set and the sections a.out cannot hold.

#include <gtest/gtest.h>

#include <cstring>

#include "aout_test_support.h"

namespace {

using aout_test::open_image;
using symbol_test::report_catcher;

// Checks the i386 a.out format in both directions. The reading tests build an image with
// aout_image_builder, open it and compare sections, flags and file positions. The writing tests
// get sections from make_output; sizes and addresses are settled by the first write of contents,
// and header_of then decodes the finished bytes. The magic governs placement: data follows the
// text directly in an omagic file but starts on a 0x400000 segment in the nmagic and zmagic ones.
struct placed {
  const char *name;
  kaz_vma vma;
  std::uint32_t size;
  long position;
  std::uint32_t flags;
};

// Walks the section list in step with the rows, so order counts, and the final null check catches
// surplus sections. A section's load address must equal its vma. A failed ASSERT leaves only this
// helper, not the calling test.
void expect_sections(kaz_file *file, const std::vector<placed> &rows)
{
  kaz_section *section = file->section_list;
  for (const placed &row : rows) {
    ASSERT_NE(section, nullptr);
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(section->section_name, row.name);
    EXPECT_EQ(section->section_vma, row.vma);
    EXPECT_EQ(section->section_lma, row.vma);
    EXPECT_EQ(section->stored_size, row.size);
    EXPECT_EQ(section->contents_pos, row.position);
    EXPECT_EQ(section->section_flags, row.flags);
    section = section->next_section;
  }
  EXPECT_EQ(section, nullptr);
}

// The flags of a text section without relocations; one that has them carries SECTION_RELOC in
// addition.
constexpr std::uint32_t text_flags =
    SECTION_ALLOC | SECTION_LOAD | SECTION_CODE | SECTION_HAS_CONTENTS;
constexpr std::uint32_t data_flags =
    SECTION_ALLOC | SECTION_LOAD | SECTION_DATA | SECTION_HAS_CONTENTS;

// The three sizes are multiples of 8, which the alignment check in the first test depends on.
aout_image_builder nmagic_image()
{
  aout_image_builder b;
  b.magic = 0x108;
  b.text = std::string(0x2000, '\x90');
  b.data = std::string(0x800, '\0');
  b.bss = 0x100;
  return b;
}

TEST(AoutRecognize, NmagicPlacesDataOnTheNextSegment)
{
  aout_image_builder b = nmagic_image();
  std::string image = b.build();
  // The low half is the magic 0x108. The byte above it, 0x64, is 100, the code that the machine
  // table below gives for architecture 9.
  ASSERT_EQ(kaz_load_le32(image.data()), 0x00640108u);
  auto file = open_image("nmagic.out", image);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->file_vector->vector_name, "a.out-i386");
  // In memory the data moves up to 0x400000, but in the file it follows the text: 0x20 of header
  // plus 0x2000 gives 0x2020. The bss starts where the data ends, 0x400000 + 0x800, and has no
  // file position.
  expect_sections(file.get(), {{".text", 0, 0x2000, 0x20, text_flags},
                               {".data", 0x400000, 0x800, 0x2020, data_flags},
                               {".bss", 0x400800, 0x100, 0, SECTION_ALLOC}});
  // The mask limits the comparison to the low nine flag bits; higher ones are not examined here.
  EXPECT_EQ(file->file_flags & 0x1ff, FILE_PURE_TEXT | FILE_EXECUTABLE);
  EXPECT_EQ(kaz_arch_number(file.get()), kaz_arch_i386);
  aout_file_data *data = aout_data(file.get());
  EXPECT_EQ(data->magic_kind, aout_magic_kind::n);
  // 4, 6 and 8 are the a.out symbol types for text, data and bss, so an index can be compared with
  // a symbol's type directly.
  EXPECT_EQ(data->text_section->output_index, 4u);
  EXPECT_EQ(data->data_section->output_index, 6u);
  EXPECT_EQ(data->bss_section->output_index, 8u);
  // All three sizes are multiples of the i386 alignment.
  EXPECT_EQ(data->text_section->align_log2, 3u);
  EXPECT_EQ(aout_symbol_entry_size(file.get()), 12u);
  // Data ends at 0x2020 + 0x800 = 0x2820. With no relocations and no symbols, the symbol and
  // string tables both start there.
  EXPECT_EQ(aout_symbols_position(file.get()), 0x2820u);
  EXPECT_EQ(aout_strings_position(file.get()), 0x2820u);
}

TEST(AoutRecognize, FileNamesTheNmagicExecutable)
{
  // The file tool gives an outside opinion on the image, so the test is skipped where it is not
  // installed.
  if (!elf_test::have_tool("file"))
    GTEST_SKIP() << "the file tool is missing";
  aout_image_builder stripped = nmagic_image();
  std::string path = elf_test::fixture_dir().write("stripped.out", stripped.build());
  EXPECT_EQ(elf_test::run("file -b " + path), "Linux/i386 pure executable (NMAGIC), stripped\n");
  aout_image_builder with_symbols = nmagic_image();
  // One symbol is enough to make the word "stripped" disappear from the tool's answer.
  with_symbols.symbols = {{.name = "_main", .type = N_TEXT | N_EXT}};
  path = elf_test::fixture_dir().write("symbols.out", with_symbols.build());
  EXPECT_EQ(elf_test::run("file -b " + path), "Linux/i386 pure executable (NMAGIC)\n");
}

TEST(AoutRecognize, ZmagicOmagicAndQmagicPlacement)
{
  aout_image_builder z;
  z.magic = 0x10B;
  z.text = std::string(0x3000, '\x90');
  z.data = std::string(0x1000, '\0');
  z.bss = 0x10;
  z.entry = 0x1020;
  auto file = open_image("zmagic.out", z.build());
  ASSERT_NE(file, nullptr);
  // The text address equals the entry here, one page plus the 32-byte header: 0x1000 + 0x20. The
  // data still goes to the segment at 0x400000, and its file position is 0x20 + 0x3000.
  expect_sections(file.get(), {{".text", 0x1020, 0x3000, 32, text_flags},
                               {".data", 0x400000, 0x1000, 0x3020, data_flags},
                               {".bss", 0x401000, 0x10, 0, SECTION_ALLOC}});
  EXPECT_EQ(file->file_flags & 0x1ff, FILE_DEMAND_PAGED | FILE_PURE_TEXT | FILE_EXECUTABLE);
  EXPECT_EQ(file->entry_address, 0x1020u);

  aout_image_builder o;
  o.text = std::string(0x24, '\x90');
  o.data = std::string(0x10, '\0');
  o.bss = 4;
  file = open_image("omagic.out", o.build());
  ASSERT_NE(file, nullptr);
  // Nothing is rounded in an omagic file: data starts at 0x24, right after the text, and bss at
  // 0x24 + 0x10 = 0x34. In the file the data sits at 0x20 + 0x24 = 0x44.
  expect_sections(file.get(), {{".text", 0, 0x24, 32, text_flags},
                               {".data", 0x24, 0x10, 0x44, data_flags},
                               {".bss", 0x34, 4, 0, SECTION_ALLOC}});
  // Sizes that are not all multiples of 8 keep the alignment the sections
  // were made with, before the architecture was known.
  EXPECT_EQ(aout_data(file.get())->text_section->align_log2, 2u);
  EXPECT_EQ(aout_data(file.get())->magic_kind, aout_magic_kind::o);

  aout_image_builder q;
  q.magic = 0xCC;
  q.text = std::string(0x1000, '\x90');
  file = open_image("qmagic.out", q.build());
  ASSERT_NE(file, nullptr);
  // Qmagic is no kind of its own: it is recorded as a subformat of z.
  EXPECT_EQ(aout_data(file.get())->subformat, static_cast<unsigned>(aout_subformat_qmagic));
  EXPECT_EQ(aout_data(file.get())->magic_kind, aout_magic_kind::z);
  EXPECT_EQ(aout_data(file.get())->text_section->section_vma, 0u);
}

TEST(AoutRecognize, FlagsFromTheHeader)
{
  struct row {
    const char *what;
    // Alters a default image; the lambdas capture nothing, so they convert to this plain function
    // pointer.
    void (*shape)(aout_image_builder &);
    std::uint32_t flags;
  };
  // With entry 0 a single byte of text decides whether the file counts as executable, since only
  // then does the entry lie inside the text. A nonzero entry is enough even when it points
  // outside. Any symbols set four flags together.
  const row rows[] = {
      {"empty text at 0, entry 0", [](aout_image_builder &) {}, 0},
      {"text at 0, entry 0", [](aout_image_builder &b) { b.text = "\xc3"; }, FILE_EXECUTABLE},
      {"entry elsewhere", [](aout_image_builder &b) { b.entry = 0x9999; }, FILE_EXECUTABLE},
      {"dynamic", [](aout_image_builder &b) { b.flags = 0x80; }, FILE_DYNAMIC},
      {"symbols",
       [](aout_image_builder &b) { b.symbols = {{.name = "x", .type = N_ABS}}; },
       FILE_HAS_LINE_NUMBERS | FILE_HAS_DEBUG | FILE_HAS_SYMBOLS | FILE_HAS_LOCALS},
      {"relocations",
       [](aout_image_builder &b) {
         b.data = std::string(4, '\0');
         b.data_relocs = {aout_image_builder::std_reloc(0, 4, false, 2, false)};
       },
       FILE_HAS_RELOCS},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    aout_image_builder b;
    r.shape(b);
    auto file = open_image("flags.out", b.build());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->file_flags & 0x1ff, r.flags);
  }

  aout_image_builder relocated;
  relocated.text = std::string(8, '\x90');
  // Two four-byte relocations at 0 and 4 cover the eight bytes of text exactly.
  relocated.text_relocs = {aout_image_builder::std_reloc(0, 4, false, 2, false),
                           aout_image_builder::std_reloc(4, 4, false, 2, false)};
  auto file = open_image("relocated.out", relocated.build());
  ASSERT_NE(file, nullptr);
  kaz_section *text = aout_data(file.get())->text_section;
  EXPECT_EQ(text->section_flags, text_flags | SECTION_RELOC);
  EXPECT_EQ(text->reloc_total, 2u);
  // Relocations follow the contents: 32 bytes of header, 8 of text and no data give 40.
  EXPECT_EQ(text->relocs_pos, 40);
  EXPECT_EQ(aout_data(file.get())->data_section->reloc_total, 0u);
}

TEST(AoutRecognize, OtherMagicsAndShortHeaders)
{
  for (std::uint16_t magic : {0x10D, 0x14c, 0x109, 0x0}) {
    SCOPED_TRACE(magic);
    aout_image_builder b;
    b.magic = magic;
    b.text = std::string(64, 'x');
    std::string path = elf_test::fixture_dir().write("magic.out", b.build());
    elf_test::file_ptr file(kaz_open_for_reading(path.c_str(), "a.out-i386"));
    ASSERT_NE(file, nullptr);
    // Cleared so that the check after the call can tell whether the recognizer touched the error.
    kaz_record_error(kaz_err_none);
    // Called straight from the vector, so the untouched error is the recognizer's own doing.
    EXPECT_EQ(kaz_aout_i386_vector.format_recognizer[kaz_format_object](file.get()), nullptr);
    // A wrong magic leaves the error as it was.
    EXPECT_EQ(kaz_last_error(), kaz_err_none);
  }
  aout_image_builder b;
  // Keeps 20 of the header's 32 bytes. The refused file must be left with no format data and no
  // sections.
  std::string path = elf_test::fixture_dir().write("short.out", b.build().substr(0, 20));
  elf_test::file_ptr file(kaz_open_for_reading(path.c_str(), "a.out-i386"));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(kaz_recognize_format(file.get(), kaz_format_object));
  EXPECT_EQ(file->format_data, nullptr);
  EXPECT_EQ(file->section_total, 0u);
}

TEST(AoutHeaders, MachineCodes)
{
  struct row {
    std::uint32_t arch;
    std::uint32_t machine;
    unsigned code;
    bool unknown;
  };
  // Code 0 alone does not mean failure: 2/1 and 3/77 give 0 and are known, while 9/2 gives 0 and
  // is unknown. Callers have to look at the flag. Several machines may share a code, as 9/0, 9/1
  // and 9/3 share 100.
  const row rows[] = {
      {2, 0, 1, false},      {2, 3, 1, false},     {2, 1, 0, false},      {2, 4, 2, false},
      {2, 5, 0, true},       {3, 77, 0, false},    {6, 0, 101, false},    {6, 1, 0, true},
      {7, 6, 3, false},      {7, 2, 131, false},   {8, 3900, 151, false}, {8, 12310201, 152, false},
      {8, 4, 0, true},       {9, 0, 100, false},   {9, 1, 100, false},    {9, 3, 100, false},
      {9, 2, 0, true},       {34, 0, 103, false},  {35, 0, 69, false},    {35, 32032, 64, false},
      {35, 32532, 69, false}, {54, 255, 255, false}, {54, 1, 0, true},    {12, 0, 0, true},
  };
  for (const row &r : rows) {
    // Reset for each row, so an expected true has to come from the call itself.
    bool unknown = false;
    EXPECT_EQ(aout_32_machine_code(r.arch, r.machine, &unknown), r.code) << r.arch << "/" << r.machine;
    EXPECT_EQ(unknown, r.unknown) << r.arch << "/" << r.machine;
  }
}

TEST(AoutHeaders, ArchitectureSetsTheSizes)
{
  std::string path;
  auto file = aout_test::open_output("arch.out", &path);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->file_vector->set_arch_machine(file.get(), kaz_arch_i386, 0));
  aout_file_data *data = aout_data(file.get());
  EXPECT_EQ(data->page_size, 0x1000u);
  EXPECT_EQ(data->segment_size, 0x400000u);
  EXPECT_EQ(data->zmagic_block_size, 0x1000u);
  EXPECT_EQ(data->reloc_entry_size, 8u);
  // The header is eight 32-bit words, which is why contents begin at 32 in the tests here.
  EXPECT_EQ(file->file_vector->headers_size(file.get(), false), 32);
  // The i8086 machine has no a.out code.
  EXPECT_FALSE(file->file_vector->set_arch_machine(file.get(), kaz_arch_i386, kaz_mach_i8086));
}

// The section pointers belong with the open file; the tests read them only before close_and_read.
struct output {
  elf_test::file_ptr file;
  std::string path;
  kaz_section *text = nullptr;
  kaz_section *data = nullptr;
  kaz_section *bss = nullptr;
};

// Sets the architecture and the flags before adding sections. The flags choose the magic: 0 gives
// 0x107, FILE_PURE_TEXT 0x108 and FILE_DEMAND_PAGED 0x10B. If the file cannot be opened, file
// stays null and callers must check it before using the sections.
output make_output(const char *name, std::uint32_t flags, std::uint32_t text_size,
                   std::uint32_t data_size, std::uint32_t bss_size)
{
  output o;
  o.file = aout_test::open_output(name, &o.path);
  if (o.file == nullptr)
    return o;
  kaz_file *file = o.file.get();
  file->file_vector->set_arch_machine(file, kaz_arch_i386, 0);
  kaz_store_file_flags(file, flags);
  o.text = aout_test::output_section(file, ".text", text_flags, text_size);
  o.data = aout_test::output_section(file, ".data", data_flags, data_size);
  o.bss = aout_test::output_section(file, ".bss", SECTION_ALLOC, bss_size);
  return o;
}

// Reads eight little-endian words at offsets 0 to 28, so the bytes must hold at least a full
// 32-byte header.
aout_exec_header header_of(const std::string &bytes)
{
  aout_exec_header h{};
  const char *p = bytes.data();
  h.info_word = kaz_load_le32(p);
  h.text_size = kaz_load_le32(p + 4);
  h.data_size = kaz_load_le32(p + 8);
  h.bss_size = kaz_load_le32(p + 12);
  h.symbols_size = kaz_load_le32(p + 16);
  h.entry_point = kaz_load_le32(p + 20);
  h.text_reloc_size = kaz_load_le32(p + 24);
  h.data_reloc_size = kaz_load_le32(p + 28);
  return h;
}

TEST(AoutLayout, OmagicObject)
{
  output o = make_output("omagic_out.out", 0, 0x12, 0x8, 0x20);
  ASSERT_NE(o.file, nullptr);
  std::string text(0x12, '\x90');
  ASSERT_TRUE(kaz_write_section_contents(o.file.get(), o.text, text.data(), 0, text.size()));
  // The text was aligned to 8 before anything was written.
  EXPECT_EQ(o.text->stored_size, 0x18u);
  // Data follows the aligned text, 0x12 rounded up to 0x18, and bss follows the eight bytes of
  // data at 0x20.
  EXPECT_EQ(o.data->section_vma, 0x18u);
  EXPECT_EQ(o.bss->section_vma, 0x20u);
  ASSERT_TRUE(kaz_write_section_contents(o.file.get(), o.data, "datadata", 0, 8));
  std::string bytes = aout_test::close_and_read(o.file, o.path);
  // Header, padded text and data make up the whole file; the bss adds only a number in the header.
  ASSERT_EQ(bytes.size(), 32u + 0x18 + 8);
  aout_exec_header h = header_of(bytes);
  EXPECT_EQ(h.info_word, 0x00640107u);
  EXPECT_EQ(h.text_size, 0x18u);
  EXPECT_EQ(h.data_size, 8u);
  EXPECT_EQ(h.bss_size, 0x20u);
  EXPECT_EQ(h.symbols_size, 0u);
  EXPECT_EQ(bytes.substr(32, 0x12), text);
  // Skips the six padding bytes between the 0x12 bytes written and the aligned end of the text at
  // 0x18.
  EXPECT_EQ(bytes.substr(32 + 0x18), "datadata");
}

TEST(AoutLayout, UserSetBssGrowsTheData)
{
  output o = make_output("omagic_bss.out", 0, 0x10, 0x8, 0x20);
  ASSERT_NE(o.file, nullptr);
  // The address asked for lies 16 bytes past the end of the data at 0x18. The header has no field
  // for a bss address, so the gap can only be expressed as data: 8 + 16 = 24 bytes.
  aout_test::set_user_vma(o.bss, 0x10 + 0x8 + 16);
  ASSERT_TRUE(kaz_write_section_contents(o.file.get(), o.text, std::string(16, 'T').data(), 0, 16));
  EXPECT_EQ(o.data->stored_size, 8u + 16);
  EXPECT_EQ(o.bss->section_vma, 0x28u);
  std::string bytes = aout_test::close_and_read(o.file, o.path);
  EXPECT_EQ(header_of(bytes).data_size, 24u);
}

TEST(AoutLayout, ZmagicBssInsideTheDataPage)
{
  output o = make_output("zmagic_out.out", FILE_DEMAND_PAGED, 0x100, 0x10, 0x80);
  ASSERT_NE(o.file, nullptr);
  ASSERT_TRUE(kaz_write_section_contents(o.file.get(), o.text, std::string(0x100, 'T').data(), 0,
                                         0x100));
  // The header rides in the text's first page.
  EXPECT_EQ(o.text->section_vma, 32u);
  EXPECT_EQ(o.text->contents_pos, 32);
  // Header and text together fill one page: 32 + 0xfe0 = 0x1000. The 0x100 bytes given are padded
  // to that size, and the data follows at file position 0x1000.
  EXPECT_EQ(o.text->stored_size, 0x1000u - 32);
  EXPECT_EQ(o.data->section_vma, 0x400000u);
  EXPECT_EQ(o.data->contents_pos, 0x1000);
  EXPECT_EQ(o.bss->section_vma, 0x400010u);
  std::string bytes = aout_test::close_and_read(o.file, o.path);
  aout_exec_header h = header_of(bytes);
  EXPECT_EQ(h.info_word, 0x0064010Bu);
  EXPECT_EQ(h.text_size, 0x1000u - 32);
  // The 0x10 bytes of data are padded to a page. That leaves 0xff0 spare bytes, enough for the
  // 0x80 of bss, so the header asks for none.
  EXPECT_EQ(h.data_size, 0x1000u);
  // The padding of the data page is larger than the bss.
  EXPECT_EQ(h.bss_size, 0u);
}

TEST(AoutLayout, NmagicObject)
{
  output o = make_output("nmagic_out.out", FILE_PURE_TEXT, 0x2000, 0x7fc, 0x100);
  ASSERT_NE(o.file, nullptr);
  // One byte is enough: the first write settles the layout of the whole file, whichever section it
  // goes to.
  ASSERT_TRUE(kaz_write_section_contents(o.file.get(), o.data, "x", 0, 1));
  EXPECT_EQ(o.text->section_vma, 0u);
  EXPECT_EQ(o.data->section_vma, 0x400000u);
  // The data ends where the bss's alignment wants it.
  EXPECT_EQ(o.data->stored_size, 0x800u);
  // The bss address is the unpadded end of the data, 0x400000 + 0x7fc, although the stored data
  // runs four bytes further.
  EXPECT_EQ(o.bss->section_vma, 0x4007fcu);
  std::string bytes = aout_test::close_and_read(o.file, o.path);
  aout_exec_header h = header_of(bytes);
  EXPECT_EQ(h.info_word, 0x00640108u);
  EXPECT_EQ(h.data_size, 0x800u);
}

TEST(AoutLayout, FourthSectionOnlyInsideADemandPagedText)
{
  for (bool paged : {false, true}) {
    SCOPED_TRACE(paged);
    output o = make_output(paged ? "fourth_z.out" : "fourth_o.out", paged ? std::uint32_t{FILE_DEMAND_PAGED} : 0,
                           0x100, 0x10, 0);
    ASSERT_NE(o.file, nullptr);
    kaz_section *rodata = aout_test::output_section(
        o.file.get(), ".rodata", SECTION_ALLOC | SECTION_LOAD | SECTION_READONLY |
                                     SECTION_HAS_CONTENTS, 0x10);
    ASSERT_NE(rodata, nullptr);
    std::uint32_t text_size;
    // The layout is forced here, before any write, because the address given to .rodata depends on
    // where the text ends.
    ASSERT_TRUE(aout_32_adjust_sizes_and_vmas(o.file.get(), &text_size));
    // Between the end of the text and the start of the data.
    aout_test::set_user_vma(rodata, o.text->section_vma + o.text->stored_size);
    if (paged) {
      // Room for it: the text ends a page below the data here.
      o.text->stored_size -= 0x20;
      aout_test::set_user_vma(rodata, o.text->section_vma + o.text->stored_size);
    }
    // Has to exist before the write, so that the message of the refused case is caught.
    report_catcher reports;
    bool written = kaz_write_section_contents(o.file.get(), rodata, "0123456789abcdef", 0, 16);
    if (paged) {
      EXPECT_TRUE(written);
      // The section gets the file position its address has within the text. If the text was cut
      // from 0xfe0 to 0xfc0 bytes, that is 32 + 0xfc0 = 0xfe0, and its 0x10 bytes end before the
      // data at 0x1000.
      EXPECT_EQ(rodata->contents_pos,
                o.text->contents_pos + (rodata->section_vma - o.text->section_vma));
      EXPECT_TRUE(symbol_test::caught_reports().empty());
    } else {
      EXPECT_FALSE(written);
      // An omagic file has no room between text and data, so the fourth section is refused with an
      // error code and exactly one message naming file and section.
      EXPECT_EQ(kaz_last_error(), kaz_err_unrepresentable);
      ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
      EXPECT_EQ(symbol_test::caught_reports()[0],
                o.path + ": can not represent section `.rodata' in a.out object file format");
    }
    // Ownership is given up first, because this call closes the file and the smart pointer must
    // not do so again.
    kaz_close_file_only(o.file.release());
  }
}

TEST(AoutLayout, BssHasNoContents)
{
  output o = make_output("bss_contents.out", 0, 0x10, 0x10, 0x10);
  ASSERT_NE(o.file, nullptr);
  // Setting the contents flag by hand changes nothing: the write is still refused, so the flag is
  // not what decides.
  kaz_store_section_flags(o.file.get(), o.bss, SECTION_ALLOC | SECTION_HAS_CONTENTS);
  EXPECT_FALSE(kaz_write_section_contents(o.file.get(), o.bss, "x", 0, 1));
  EXPECT_EQ(kaz_last_error(), kaz_err_no_contents);
}

TEST(AoutLayout, SizesWithoutAnArchitecture)
{
  std::string path;
  // Bypasses make_output, which would have set an architecture.
  auto file = aout_test::open_output("no_arch.out", &path);
  ASSERT_NE(file, nullptr);
  kaz_section *text = aout_test::output_section(file.get(), ".text", text_flags, 8);
  ASSERT_TRUE(kaz_write_section_contents(file.get(), text, "abcdefgh", 0, 8));
  std::string bytes = aout_test::close_and_read(file, path);
  // Without an architecture the header still takes 32 bytes, and the eight bytes of text follow it
  // unpadded.
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(bytes.substr(32), "abcdefgh");
}

} // namespace
