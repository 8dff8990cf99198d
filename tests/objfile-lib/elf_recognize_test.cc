// Recognising ELF32 files: the record conversions both ways in both byte
// orders, which vector takes which file, the header fields a recognised
// file carries, and the refusal of malformed headers and truncated files.

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz.h"
#include "elf_image_builder.h"
#include "elf_test_files.h"
#include "drivers/copy_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using elf_test::open_object;

// Makes a file that is on no disk: everything is zero or null except the vector. The swap routines
// in the conversion tests get nothing else from their caller, so a test picks the byte order just
// by choosing the vector it passes here.
kaz_file file_of(const kaz_target_vector *vector)
{
  kaz_file file{};
  file.file_vector = vector;
  return file;
}

// Byte i is i * 37 + 11 modulo 256, so the bytes run 11, 48, 85 and, at i = 7, 270 - 256 = 14. As
// 37 is odd, no value repeats within 256 bytes, and the first zero comes at i = 145. The records
// here are at most 52 bytes long, so a byte that is moved, duplicated or left unwritten shows in
// the comparison.
std::string pattern(std::size_t size)
{
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i++)
    bytes[i] = static_cast<char>(i * 37 + 11);
  return bytes;
}

// Converting in and back out gives the bytes we started from.
TEST(elf_conversions, round_trip_every_record_in_both_byte_orders)
{
  // One external record layout: its name for the trace, its size in the file, and a function that
  // reads the record into its internal struct and writes that struct out again.
  struct record_case {
    const char *name;
    std::size_t size;
    // The second argument is the record as the file holds it, the third the buffer for the
    // rewritten one. Keeping the internal struct local to each lambda lets records of different
    // types share one table.
    std::function<void(kaz_file *, const void *, void *)> in_out;
  };
  const std::vector<record_case> cases = {
      {"header", 52,
       [](kaz_file *f, const void *in, void *out) {
         elf_file_header h;
         kaz_elf32_swap_header_in(f, in, &h);
         kaz_elf32_swap_header_out(f, &h, out);
       }},
      {"section header", 40,
       [](kaz_file *f, const void *in, void *out) {
         elf_section_header h;
         kaz_elf32_swap_shdr_in(f, in, &h);
         kaz_elf32_swap_shdr_out(f, &h, out);
       }},
      {"program header", 32,
       [](kaz_file *f, const void *in, void *out) {
         elf_program_header h;
         kaz_elf32_swap_phdr_in(f, in, &h);
         kaz_elf32_swap_phdr_out(f, &h, out);
       }},
      {"symbol", 16,
       [](kaz_file *f, const void *in, void *out) {
         elf_symbol_fields s;
         kaz_elf32_swap_symbol_in(f, in, nullptr, &s);
         kaz_elf32_swap_symbol_out(f, &s, out, nullptr);
       }},
      {"rel", 8,
       [](kaz_file *f, const void *in, void *out) {
         elf_reloc_fields r;
         kaz_elf32_swap_rel_in(f, in, &r);
         kaz_elf32_swap_rel_out(f, &r, out);
       }},
      {"rela", 12,
       [](kaz_file *f, const void *in, void *out) {
         elf_reloc_fields r;
         kaz_elf32_swap_rela_in(f, in, &r);
         kaz_elf32_swap_rela_out(f, &r, out);
       }},
      {"dynamic", 8,
       [](kaz_file *f, const void *in, void *out) {
         elf_dyn_entry d;
         kaz_elf32_swap_dyn_in(f, in, &d);
         kaz_elf32_swap_dyn_out(f, &d, out);
       }},
      {"verdef", 20,
       [](kaz_file *f, const void *in, void *out) {
         elf_verdef d{};
         kaz_elf_swap_verdef_in(f, in, &d);
         kaz_elf_swap_verdef_out(f, &d, out);
       }},
      {"verdaux", 8,
       [](kaz_file *f, const void *in, void *out) {
         elf_verdaux d{};
         kaz_elf_swap_verdaux_in(f, in, &d);
         kaz_elf_swap_verdaux_out(f, &d, out);
       }},
      {"verneed", 16,
       [](kaz_file *f, const void *in, void *out) {
         elf_verneed d{};
         kaz_elf_swap_verneed_in(f, in, &d);
         kaz_elf_swap_verneed_out(f, &d, out);
       }},
      {"vernaux", 16,
       [](kaz_file *f, const void *in, void *out) {
         elf_vernaux d{};
         kaz_elf_swap_vernaux_in(f, in, &d);
         kaz_elf_swap_vernaux_out(f, &d, out);
       }},
      {"versym", 2,
       [](kaz_file *f, const void *in, void *out) {
         std::uint16_t v;
         kaz_elf_swap_versym_in(f, in, &v);
         kaz_elf_swap_versym_out(f, &v, out);
       }},
  };
  // A round trip alone cannot tell a routine that uses the wrong byte order in both directions,
  // since the two mistakes cancel. The next test pins the actual order with known field values.
  for (const kaz_target_vector *vector : {&kaz_elf32_little_vector, &kaz_elf32_big_vector}) {
    kaz_file file = file_of(vector);
    for (const record_case &c : cases) {
      SCOPED_TRACE(std::string(vector->vector_name) + " " + c.name);
      std::string in = pattern(c.size);
      // The size stands in for the record's kind: the file header is the one case with 52 bytes.
      // Bytes 48 to 51 hold the section count and the name table index. Two equal bytes give the
      // same number in either order, here 0x0101 and 0x0202, so one setting serves both vectors.
      if (c.size == 52) {
        // Counts below the escape value, which would not come back.
        in[48] = in[49] = 1;
        in[50] = in[51] = 2;
      }
      // Three cases have 16 bytes: symbol, verneed and vernaux. For the symbol, bytes 14 and 15
      // are the section index, and 0x0303 is an ordinary one that needs no extension entry, which
      // matters because the symbol case passes a null extension pointer. For the other two they
      // are plain data and must survive like the rest.
      if (c.size == 16)
        in[14] = in[15] = 3;
      // The buffer starts as zeros and the pattern has no zero byte at these sizes, so a field the
      // writing routine skips makes the comparison fail.
      std::string out(c.size, '\0');
      c.in_out(&file, in.data(), out.data());
      EXPECT_EQ(out, in);
    }
  }
}

// Fills the ten 32-bit words of a section header with values that name their own position and
// checks that each lands in the right field. Unlike the round trip, this fails if reading and
// writing agree with each other but use the wrong order or place.
TEST(elf_conversions, fields_come_from_their_places_in_the_files_byte_order)
{
  // No image is built here; the builder serves just for put32, which follows its big_endian
  // setting.
  elf_image_builder big;
  big.big_endian = true;
  std::string raw = std::string(40, '\0');
  // Word f is 0x01000000 * (f + 1) + f, so word 2 is 0x03000002. Its first and last bytes differ:
  // read in the wrong order it would be 0x02000003, and a field taken from a neighbouring word
  // would differ as well.
  for (int f = 0; f < 10; f++)
    big.put32(raw, 4 * f, 0x01000000u * (f + 1) + f);
  kaz_file file = file_of(&kaz_elf32_big_vector);
  elf_section_header h;
  kaz_elf32_swap_shdr_in(&file, raw.data(), &h);
  EXPECT_EQ(h.sh_name, 0x01000000u);
  EXPECT_EQ(h.sh_type, 0x02000001u);
  EXPECT_EQ(h.sh_flags, 0x03000002u);
  EXPECT_EQ(h.sh_addr, 0x04000003u);
  EXPECT_EQ(h.sh_offset, 0x05000004u);
  EXPECT_EQ(h.sh_size, 0x06000005u);
  EXPECT_EQ(h.sh_link, 0x07000006u);
  EXPECT_EQ(h.sh_info, 0x08000007u);
  EXPECT_EQ(h.sh_addralign, 0x09000008u);
  EXPECT_EQ(h.sh_entsize, 0x0a000009u);
  // These two pointers have no place in the 40 bytes of the file's record, so the conversion has
  // to hand them back as null.
  EXPECT_EQ(h.owner_section, nullptr);
  EXPECT_EQ(h.contents, nullptr);
}

// The external header and symbol have 16-bit fields for section numbers, while the internal
// structs hold larger ones. This checks the escape values written when a number does not fit, and
// that a symbol's index survives the trip through its extension entry.
TEST(elf_conversions, large_counts_and_indexes_escape)
{
  kaz_file file = file_of(&kaz_elf32_i386_vector);
  elf_file_header header{};
  header.e_shnum = 0x10005;
  header.e_shstrndx = 0x10004;
  unsigned char out[52];
  kaz_elf32_swap_header_out(&file, &header, out);
  // Offset 48 is the section count, written as 0 when it does not fit, and offset 50 is the name
  // table index, written as 0xffff. In ELF both escapes tell a reader to take the true value from
  // section header 0.
  EXPECT_EQ(kaz_load_le16(out + 48), 0);
  EXPECT_EQ(kaz_load_le16(out + 50), 0xffff);

  // The index and flag put into the symbol, and the 16 bits expected in its record. For 0x10005
  // the record gets 0xffff and the extension entry holds the full index; SHN_ABS is a reserved
  // value that fits and is written as it stands.
  struct index_case {
    std::uint32_t index;
    bool extended;
    std::uint16_t written;
  };
  // A real 0xff00 that came through the table must go back through it, or
  // it would read as a reserved value.
  const std::vector<index_case> cases = {
      {5, false, 5}, {SHN_ABS, false, SHN_ABS}, {0x10005, true, 0xffff}, {0xff00, true, 0xffff}};
  for (const index_case &c : cases) {
    SCOPED_TRACE(c.index);
    elf_symbol_fields symbol{};
    symbol.st_shndx = c.index;
    symbol.shndx_extended = c.extended;
    unsigned char raw[16];
    unsigned char extension[4] = {};
    kaz_elf32_swap_symbol_out(&file, &symbol, raw, extension);
    EXPECT_EQ(kaz_load_le16(raw + 14), c.written);
    elf_symbol_fields back{};
    kaz_elf32_swap_symbol_in(&file, raw, extension, &back);
    EXPECT_EQ(back.st_shndx, c.index);
    // Reading sets the flag exactly when the record held 0xffff. That keeps a real section 0xff00
    // apart from the reserved value of the same number on the next write.
    EXPECT_EQ(back.shndx_extended, c.written == 0xffff);
  }
}

// Gives the fixtures a spread of symbols: initialised, constant and zeroed data, a common symbol
// (hence -fcommon in the commands), a weak one, a static function and a global one. It brings its
// own _start because the program is linked without the standard library.
const char program_source[] = R"(
int counter = 3;
const char message[] = "hello";
static int zeros[100];
int shared_thing;
__attribute__((weak)) int weak_value = 1;
static int hidden(int x) { return x + counter + zeros[x]; }
int main(void) { return hidden(message[0]) + shared_thing + weak_value; }
void _start(void) { main(); for (;;) {} }
)";

// Compiles and links in one command. The caller treats an empty path as a failed build.
std::string program_fixture()
{
  return elf_test::build("program", "c", program_source,
                         "clang -m32 -fcommon -O0 -fuse-ld=lld -nostdlib -static -o %o %s");
}

// The same source stopped before linking, so the references between its functions and data stay
// behind as relocations.
std::string object_fixture()
{
  return elf_test::build("object.o", "c", program_source, "clang -m32 -fcommon -O0 -c -o %o %s");
}

// Takes the first line of the header listing that contains the label and converts what follows its
// first colon. Base 0 lets strtoul accept both "0x8049000" and plain decimal. If no line matches,
// the result is all ones rather than 0, since 0 is the proper entry address of an object and would
// hide the failure.
unsigned long readelf_header_field(const std::string &path, const std::string &label)
{
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readelf -h " + path)))
    if (line.find(label) != std::string::npos)
      return std::strtoul(line.substr(line.find(':') + 1).c_str(), nullptr, 0);
  return ~0ul;
}

// Opens a linked program and a plain object without naming a vector and checks that the i386 one
// takes them. The file flags are compared whole, so an extra flag fails the test just as a lost
// one does.
TEST(elf_recognize, programs_and_objects_of_the_i386)
{
  if (!elf_test::have_tool("clang") || !elf_test::have_tool("llvm-readelf"))
    GTEST_SKIP() << "clang or llvm-readelf missing";
  // A built file and the exact set of flags its recognition must give.
  struct fixture_case {
    std::string path;
    std::uint32_t file_flags;
  };
  const std::vector<fixture_case> cases = {
      {program_fixture(), FILE_DEMAND_PAGED | FILE_HAS_SYMBOLS | FILE_EXECUTABLE},
      {object_fixture(), FILE_HAS_SYMBOLS | FILE_HAS_RELOCS},
  };
  for (const fixture_case &c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_FALSE(c.path.empty());
    auto file = open_object(c.path);
    ASSERT_NE(file, nullptr) << kaz_error_text(kaz_last_error());
    EXPECT_STREQ(file->file_vector->vector_name, "elf32-i386");
    EXPECT_STREQ(kaz_printable_arch_name(file.get()), "i386");
    EXPECT_EQ(file->file_flags, c.file_flags);
    EXPECT_EQ(file->entry_address, readelf_header_field(c.path, "Entry point address"));
    EXPECT_EQ(kaz_address_size(file.get()), 32);
    EXPECT_EQ(kaz_vma_is_signed(file.get()), 0);
    // The i386 record replaced the generic one and its tables still reach
    // the embedded headers.
    elf_file_data *data = elf_data(file.get());
    // Index 0 is the reserved null section header in ELF, so 0 here means that no symbol table was
    // found. The next check compares addresses, not contents: a copy of the header would not do.
    ASSERT_NE(data->symtab_index, 0u);
    EXPECT_EQ(data->section_headers[data->symtab_index], &data->symtab_header);
  }
}

// A minimal relocatable image with one code section and a symbol table.
elf_image_builder small_image()
{
  elf_image_builder b;
  elf_image_builder::strings names;
  std::uint32_t main_name = names.add("main");
  unsigned text = b.add({.name = ".text", .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_EXECINSTR,
                         .addralign = 16, .data = std::string(32, '\x90')});
  // Symbol 0 must be the null symbol, hence the 16 zero bytes in front. It is also the one local
  // symbol, which is why the table's info field below, the index of the first global, is 1.
  std::string symbols = std::string(16, '\0') + b.symbol(main_name, 0, 4, STB_GLOBAL, STT_FUNC, 1);
  // The symbol table has to name its string table before that section is added. With .text at 1,
  // .symtab becomes 2 and .strtab 3; a section inserted between them would break this link.
  unsigned strtab = text + 2;
  b.add({.name = ".symtab", .type = SHT_SYMTAB, .link = strtab, .info = 1, .addralign = 4,
         .entsize = 16, .data = symbols});
  b.add({.name = ".strtab", .type = SHT_STRTAB, .data = names.bytes});
  return b;
}

// One damaged image. It is made by a function so that building happens inside the loop, under the
// trace with the case's name.
struct refusal_case {
  const char *name;
  std::function<std::string()> image;
};

// Each case spoils one aspect of an image that is otherwise accepted. Where a finished image is
// patched, the numbers are offsets in the ELF32 header: 28 and 32 are the file offsets of the
// program and section headers, 44 the program header count, 46 the section header size, 48 the
// section header count and 50 the name table index.
TEST(elf_recognize, malformed_headers_are_not_recognized)
{
  const std::vector<refusal_case> cases = {
      {"big-endian i386",
       [] {
         elf_image_builder b = small_image();
         b.big_endian = true;
         return b.build();
       }},
      {"64-bit class",
       [] {
         elf_image_builder b = small_image();
         b.elf_class = ELFCLASS64;
         return b.build();
       }},
      {"relocatable without section headers",
       [] {
         elf_image_builder b = small_image();
         std::string image = b.build();
         // Offset, count and name index are cleared together, so the header consistently says
         // there are no section headers. The same edit on an executable is accepted in a later
         // test; it is the relocatable type that makes it an error.
         b.put32(image, 32, 0);
         b.put16(image, 48, 0);
         b.put16(image, 50, 0);
         return image;
       }},
      {"core file",
       [] {
         elf_image_builder b = small_image();
         b.type = ET_CORE;
         return b.build();
       }},
      {"section name table 200",
       [] {
         elf_image_builder b = small_image();
         std::string image = b.build();
         // The image has five section headers: the null one, the three that were added and the
         // name table. Index 200 is far beyond them.
         b.put16(image, 50, 200);
         return image;
       }},
      {"section name table reserved",
       [] {
         elf_image_builder b = small_image();
         std::string image = b.build();
         // Values from 0xff00 up are reserved in this 16-bit field, so 0xff10 cannot be the index
         // of a table.
         b.put16(image, 50, 0xff10);
         return image;
       }},
      {"header 0 claims 0x10000000 sections",
       [] {
         elf_image_builder b = small_image();
         std::string image = b.build();
         // A count of 0 with a section header offset present sends the reader to the size field of
         // header 0, at offset 20 in it. At 40 bytes each, 0x10000000 headers would take 10 GiB, a
         // product that does not fit in 32 bits, so the claim has to be held against the file's
         // real size.
         b.put16(image, 48, 0);
         b.put32(image, b.header_at(0) + 20, 0x10000000);
         return image;
       }},
      {"0xffff program headers",
       [] {
         elf_image_builder b = small_image();
         std::string image = b.build();
         // 0xffff headers of 32 bytes would need 2097120 bytes from offset 52 on, far more than
         // this small image has.
         b.put16(image, 44, 0xffff);
         b.put32(image, 28, 52);
         return image;
       }},
      {"section header size 20",
       [] {
         elf_image_builder b = small_image();
         std::string image = b.build();
         b.put16(image, 46, 20);
         return image;
       }},
      {"section headers past the end",
       [] {
         elf_image_builder b = small_image();
         std::string image = b.build();
         // Sixteen bytes below 4 GiB: adding one 40-byte header in 32 bits would wrap round to
         // 0x18, an offset inside the file.
         b.put32(image, 32, 0xfffffff0);
         return image;
       }},
      {"not ELF", [] { return std::string("\x7f" "ELG") + std::string(100, '\0'); }},
  };
  scratch_dir dir;
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write("bad", c.image());
    // Clears the error left by the previous case, so the text checked below was set by this one.
    kaz_record_error(kaz_err_none);
    elf_test::file_ptr file(kaz_open_for_reading(path.c_str(), nullptr));
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(kaz_recognize_format(file.get(), kaz_format_object));
    EXPECT_STREQ(kaz_error_text(kaz_last_error()), "File format not recognized");
    // A refusal has to leave the file as it was before the attempt, with no format, sections or
    // private data from a vector that was tried and gave up.
    EXPECT_EQ(file->file_format, kaz_format_unknown);
    EXPECT_EQ(file->section_total, 0u);
    EXPECT_EQ(file->format_data, nullptr);
  }
}

// The same small image is given different machine numbers and byte orders. A machine without a
// back end of its own falls to the generic vector of its byte order, and the sections must still
// be readable there.
TEST(elf_recognize, other_machines_go_to_the_generic_vectors)
{
  // What is put into the image, and the name of the vector that must take it.
  struct machine_case {
    bool big_endian;
    std::uint16_t machine;
    const char *vector;
  };
  const std::vector<machine_case> cases = {
      {true, EM_SPARC, "elf32-big"},
      {false, EM_SPARC, "elf32-little"},
      {false, EM_386, "elf32-i386"},
  };
  scratch_dir dir;
  for (const machine_case &c : cases) {
    SCOPED_TRACE(c.vector);
    elf_image_builder b = small_image();
    b.big_endian = c.big_endian;
    b.machine = c.machine;
    std::string path = dir.write("machine", b.build());
    auto file = open_object(path);
    ASSERT_NE(file, nullptr) << kaz_error_text(kaz_last_error());
    EXPECT_STREQ(file->file_vector->vector_name, c.vector);
    EXPECT_STREQ(kaz_printable_arch_name(file.get()),
                 c.machine == EM_386 ? "i386" : "unknown");
    EXPECT_NE(kaz_find_section(file.get(), ".text"), nullptr);
  }
  // Asked by name, the generic vector still leaves the i386 to its own.
  elf_image_builder b = small_image();
  std::string path = dir.write("named", b.build());
  // Naming a vector is not binding here: the open asks for the generic little-endian one, yet
  // recognition ends at the i386 vector.
  elf_test::file_ptr file(kaz_open_for_reading(path.c_str(), "elf32-little"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(kaz_recognize_format(file.get(), kaz_format_object));
  EXPECT_STREQ(file->file_vector->vector_name, "elf32-i386");
}

// An executable can be loaded from its program headers alone, so losing the section headers must
// not make it unreadable. It has no sections and no symbol flag, but keeps its entry address and
// its segment.
TEST(elf_recognize, executables_without_section_headers_keep_their_program_headers)
{
  elf_image_builder b;
  b.type = ET_EXEC;
  b.entry = 0x08048080;
  b.segments.push_back({.type = PT_LOAD, .offset = 0, .vaddr = 0x08048000, .paddr = 0x08048000,
                        .filesz = 0x60, .memsz = 0x60});
  std::string image = b.build();
  // Clears the section header offset, count and name index, the same three fields that make a
  // relocatable file unacceptable.
  b.put32(image, 32, 0);
  b.put16(image, 48, 0);
  b.put16(image, 50, 0);
  scratch_dir dir;
  auto file = open_object(dir.write("exec", image));
  ASSERT_NE(file, nullptr) << kaz_error_text(kaz_last_error());
  EXPECT_EQ(file->section_total, 0u);
  EXPECT_EQ(file->entry_address, 0x08048080u);
  EXPECT_EQ(file->file_flags, FILE_EXECUTABLE | FILE_DEMAND_PAGED);
  ASSERT_NE(elf_data(file.get())->program_headers, nullptr);
  EXPECT_EQ(elf_data(file.get())->program_headers[0].p_vaddr, 0x08048000u);
}

// Tries each length from the empty file up to one byte short of the whole. The executable type and
// the segment give the reader a program header table to load as well, so cuts fall in the file
// header, in that table, in the data and in the section headers.
TEST(elf_recognize, files_cut_short_anywhere_are_refused_cleanly)
{
  elf_image_builder b = small_image();
  b.type = ET_EXEC;
  b.segments.push_back({.type = PT_LOAD, .offset = 0, .vaddr = 0x1000, .paddr = 0x1000,
                        .filesz = 0x40, .memsz = 0x40});
  std::string image = b.build();
  // There are two more headers than added sections, the null one and the name table, so three
  // sections give headers 0 to 4 and this asks where header 5 would start. That this equals the
  // image's size is what the loop rests on: if anything followed the headers, the last cuts would
  // lose no header and could be accepted.
  std::size_t tables_end = b.header_at(static_cast<unsigned>(b.sections.size()) + 2);
  ASSERT_EQ(tables_end, image.size());
  scratch_dir dir;
  for (std::size_t length = 0; length < image.size(); length++) {
    SCOPED_TRACE(length);
    std::string path = dir.write("cut", image.substr(0, length));
    elf_test::file_ptr file(kaz_open_for_reading(path.c_str(), "elf32-i386"));
    ASSERT_NE(file, nullptr);
    // The section headers end the file: every cut loses some of them.
    EXPECT_FALSE(kaz_recognize_format(file.get(), kaz_format_object));
    EXPECT_EQ(file->format_data, nullptr);
  }
}

// Checks the zero padding of 32-bit addresses twice, through the back end's formatter and through
// the public printing call, and then the choice of alternative machine numbers.
TEST(elf_recognize, addresses_print_in_eight_digits)
{
  scratch_dir dir;
  auto file = open_object(dir.write("small", small_image().build()));
  ASSERT_NE(file, nullptr);
  // Eight digits and the terminating null.
  char buffer[9];
  elf_backend(file.get())->format_vma(file.get(), buffer, 0x8048094);
  EXPECT_STREQ(buffer, "08048094");
  std::FILE *stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  kaz_print_address(file.get(), stream, 0x94);
  std::rewind(stream);
  char printed[16] = {};
  ASSERT_NE(std::fgets(printed, sizeof printed, stream), nullptr);
  std::fclose(stream);
  EXPECT_STREQ(printed, "00000094");
  // The i386 back end has no alternative number 1, so that choice is refused; 0 selects the main
  // number, and the header still says EM_386 afterwards.
  EXPECT_FALSE(kaz_select_alt_machine(file.get(), 1));
  EXPECT_TRUE(kaz_select_alt_machine(file.get(), 0));
  EXPECT_EQ(elf_header(file.get())->e_machine, EM_386);
}

} // namespace

namespace {

// Takes the place of the report hook during the mutation rounds, whose damaged files would
// otherwise fill the test's output with messages.
void ignore_report(const char *, ...)
{
}

// Bytes of the headers overwritten at random (with a fixed seed): every
// such file is refused or read, and what is read can be walked.
TEST(elf_recognize, mutated_headers_never_crash)
{
  // .text 1, .symtab 2, .strtab 3, a group 4 of .text and .data 5, and
  // the relocations 6 of .text.
  elf_image_builder b = small_image();
  b.sections[0].flags |= SHF_GROUP;
  // A group's contents are a flag word followed by the indexes of its members, here 1 and 5. Index
  // 5 is .data, which is added right after this section, so the order of these calls matters.
  b.add({.name = ".group", .type = SHT_GROUP, .link = 2, .info = 1, .addralign = 4, .entsize = 4,
         .data = b.u32(GRP_COMDAT) + b.u32(1) + b.u32(5)});
  b.add({.name = ".data", .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_WRITE | SHF_GROUP,
         .data = std::string(8, '\1')});
  // Sixteen zero bytes are two REL entries of 8 bytes, and the info field 1 applies them to .text.
  b.add({.name = ".rel.text", .type = SHT_REL, .link = 2, .info = 1, .addralign = 4, .entsize = 8,
         .data = std::string(16, '\0')});
  b.segments.push_back({.type = PT_LOAD, .offset = 0, .vaddr = 0x1000, .paddr = 0x2000,
                        .filesz = 0x40, .memsz = 0x80});
  std::string image = b.build();
  {
    // The unchanged image must open first. Otherwise a mistake in the image itself would make the
    // rounds below refuse everything for the wrong reason. Of the six sections added, three become
    // sections of the library.
    scratch_dir check;
    auto whole = open_object(check.write("whole", image));
    ASSERT_NE(whole, nullptr) << kaz_error_text(kaz_last_error());
    EXPECT_EQ(whole->section_total, 3u);
  }
  // The offsets a round may change: the file header after its 16 identification bytes, the one
  // 32-byte program header behind it, up to offset 83, and the section headers at the end. The
  // identification is spared because damage there would mostly end in an early refusal.
  std::vector<std::size_t> spots;
  for (std::size_t at = 16; at < 52 + 32; at++)
    spots.push_back(at);
  for (std::size_t at = b.shoff; at < image.size(); at++)
    spots.push_back(at);
  std::uint32_t seed = 12345;
  // A linear congruential generator, so each run makes the same mutants. The low bits of such a
  // sequence repeat quickly, the lowest simply alternating, and the shift drops them. All choices
  // draw from this one sequence: adding or removing a draw changes the mutants that follow.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const std::uint32_t values[] = {0, 1, 2, 3, 4, 8, 9, 0x10, 0x11, 0x40, 0xff, 0xffff, 0xff00};
  scratch_dir dir;
  kaz_report_fn previous = kaz_install_report_hook(ignore_report);
  unsigned read = 0;
  unsigned copied = 0;
  for (int round = 0; round < 1500; round++) {
    std::string bad = image;
    unsigned changes = 1 + next() % 3;
    for (unsigned c = 0; c < changes; c++) {
      std::size_t at = spots[next() % spots.size()];
      // Half of the changes use the small and boundary numbers from the table, which reach more
      // checks than random ones do. Two bytes are written, low byte first, so 0xff00 becomes 00
      // ff; at the last byte of the image the bound leaves room for one.
      std::uint32_t value = next() % 2 == 0 ? values[next() % std::size(values)] : next();
      for (int i = 0; i < 2 && at + i < bad.size(); i++)
        bad[at + i] = static_cast<char>(value >> (8 * i));
    }
    std::string path = dir.write("mutant", bad);
    elf_test::file_ptr file(kaz_open_for_reading(path.c_str(), "elf32-i386"));
    ASSERT_NE(file, nullptr);
    if (!kaz_recognize_format(file.get(), kaz_format_object))
      continue;
    read++;
    for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
      unsigned char buffer[64];
      // A mutated size can be anything, so the read is capped at the buffer: a section of 10 bytes
      // is read whole, one of 5000 gives its first 64. The result is ignored because failing is a
      // proper answer here.
      std::size_t count = s->stored_size < sizeof buffer ? s->stored_size : sizeof buffer;
      if ((s->section_flags & SECTION_HAS_CONTENTS) != 0)
        kaz_read_section_contents(file.get(), s, buffer, 0, count);
    }
    long space = file->file_vector->symtab_space(file.get());
    // The space is in bytes and can be negative on failure or huge after a mutation. Tables of 1
    // MiB and more are skipped to keep the allocation small.
    if (space > 0 && space < (1 << 20)) {
      std::vector<kaz_symbol *> symbols(static_cast<std::size_t>(space) / sizeof(kaz_symbol *) + 1);
      file->file_vector->read_symtab(file.get(), symbols.data());
    }
    // A copy either fails cleanly or writes a file the library reads.
    std::string copy_path = dir.file("mutant-copy");
    const char *failed = nullptr;
    if (kaz_copy_file(kaz_copy_options{}, path.c_str(), copy_path.c_str(), &failed)) {
      copied++;
      elf_test::file_ptr copy(kaz_open_for_reading(copy_path.c_str(), "elf32-i386"));
      ASSERT_NE(copy, nullptr);
      // The mutant itself may be odd, but what the copy writes has to be well formed. The round
      // number in the message is enough to find the mutant again, since the sequence is fixed.
      EXPECT_TRUE(kaz_recognize_format(copy.get(), kaz_format_object))
          << "round " << round << ": " << kaz_error_text(kaz_last_error());
    }
  }
  kaz_install_report_hook(previous);
  // Some mutants leave the file readable: the walk above was exercised.
  EXPECT_GT(read, 0u);
  // Without a single successful copy, the check on copied files would have passed by never
  // running.
  EXPECT_GT(copied, 0u);
}

} // namespace
