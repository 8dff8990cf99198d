// The generic linker end to end, through kaz_link: raw binary images byte
// for byte against ld.lld's under bin.ld (plain objects, archives made by
// llvm-ar and by the library, a raw binary input), Intel hex and S-record
// outputs read back to the same image, the symbol lines of "symbolsrec"
// against llvm-nm, generic ELF output against llvm-readelf and llvm-nm,
// undefined references, and the driver's own errors.

#include "link_fixtures.h"
#include "objfile-lib/kaz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using link_fixtures::file;
using link_fixtures::kaz_link;
using link_fixtures::lld;
using link_fixtures::read_file;

// SetUp runs before each test: without the tools GTEST_SKIP leaves SetUp and the test body is not
// run; otherwise the build step must succeed before a test starts to link.
class generic_link : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!link_fixtures::have_tools())
      GTEST_SKIP() << "clang or the llvm tools missing";
    ASSERT_TRUE(link_fixtures::build());
  }
};

// Inputs are listed twice because the options differ: kaz_link takes -b for the output format and
// --format for an input, while ld.lld takes --oformat and -b. The name also serves as the stem of
// both image files.
struct image_case {
  const char *name;
  const char *kaz_inputs;
  const char *lld_inputs;
  // The members the link must pull in, in order.
  const char *members_needed;
};

// The archive rows also check loading on demand: members_needed is compared exactly, so order and
// extra members matter. The name averylongmembername_v.o has 23 characters, more than the 16 an ar
// header holds, so long member names are covered too.
const image_case image_cases[] = {
    {"objects", "start.o tn.o", "start.o tn.o", ""},
    {"llvm_ar_archive", "start.o um.o libu.a", "start.o um.o libu.a",
     "member needed: libu.a(u.o) for twice\n"
     "member needed: libu.a(averylongmembername_v.o) for thrice\n"},
    {"library_archive", "start.o um.o libu_kaz.a", "start.o um.o libu_kaz.a",
     "member needed: libu_kaz.a(u.o) for twice\n"
     "member needed: libu_kaz.a(averylongmembername_v.o) for thrice\n"},
    {"raw_binary_input", "start.o bm.o --format binary blob.bin",
     "start.o bm.o -b binary blob.bin", ""},
};

TEST_F(generic_link, binary_images_equal_ld_lld_s)
{
  for (const image_case &c : image_cases) {
    SCOPED_TRACE(c.name);
    std::string ours = std::string(c.name) + ".img";
    std::string theirs = std::string(c.name) + ".lld.img";
    ASSERT_TRUE(lld("--oformat binary -o " + theirs + " " + c.lld_inputs));
    link_fixtures::link_run run = kaz_link("-b binary -o " + ours + " " + c.kaz_inputs);
    ASSERT_TRUE(run.ok) << run.out << run.err;
    EXPECT_EQ(run.out, c.members_needed);
    std::string image = read_file(file(ours));
    EXPECT_FALSE(image.empty());
    EXPECT_EQ(image, read_file(file(theirs)));
  }
}

// The image ld.lld makes of start.o and tn.o.
std::string tn_image()
{
  // A function that returns a value cannot use the ASSERT macros, so a failed link is noted here
  // and the test goes on with whatever was read.
  EXPECT_TRUE(lld("--oformat binary -o tn.lld.img start.o tn.o"));
  return read_file(file("tn.lld.img"));
}

TEST_F(generic_link, intel_hex_output_reads_back_as_the_image)
{
  std::string image = tn_image();
  link_fixtures::link_run run = kaz_link("-b ihex -o tn.hex start.o tn.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  // llvm-objcopy refuses the start address record it writes itself for an
  // entry above 0xffff (CS 0x1000, IP 0): that exact record is dropped.
  std::string hex = read_file(file("tn.hex"));
  // A type 03 record with 4 data bytes, CS 1000 and IP 0000, which gives 0x1000 * 16 + 0 =
  // 0x10000. The checksum is the two's complement of 04 + 03 + 10 = 17 hex, so E9. The line end is
  // part of the string, so erasing it leaves the other records whole.
  const std::string start_record = ":0400000310000000E9\r\n";
  std::size_t at = hex.find(start_record);
  ASSERT_NE(at, std::string::npos) << hex;
  hex.erase(at, start_record.size());
  link_fixtures::write("tn_nostart.hex", hex);
  ASSERT_TRUE(link_fixtures::run_here("llvm-objcopy -I ihex -O binary tn_nostart.hex tn.hex.bin"));
  EXPECT_EQ(read_file(file("tn.hex.bin")), image);
}

TEST_F(generic_link, s_record_output_reads_back_as_the_image)
{
  std::string image = tn_image();
  link_fixtures::link_run run = kaz_link("-b srec -o tn.srec start.o tn.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  elf_test::file_ptr srec = elf_test::open_object(file("tn.srec"), "srec");
  ASSERT_NE(srec, nullptr);
  std::string laid;
  // Sections are laid at their address minus 0x10000, the start of the image, and gaps between
  // them are zeros: one at 0x10020 goes to offset 0x20. The lower bound is checked first, because
  // the unsigned subtraction would wrap below it.
  for (kaz_section *s = srec->section_list; s != nullptr; s = s->next_section) {
    ASSERT_GE(s->section_vma, 0x10000u);
    std::size_t at = s->section_vma - 0x10000;
    // The string only grows, so a section that lies below an earlier one does not cut that one
    // off.
    if (laid.size() < at + s->stored_size)
      laid.resize(at + s->stored_size, '\0');
    ASSERT_TRUE(kaz_read_section_contents(srec.get(), s, laid.data() + at, 0, s->stored_size));
  }
  EXPECT_EQ(laid, image);
}

// "  NAME $HEX\r\n" for every symbol llvm-nm lists in ld.lld's ELF output.
std::multiset<std::string> nm_lines(const std::string &elf)
{
  // A multiset ignores the order of the two listings but still counts duplicate names.
  std::multiset<std::string> lines;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-nm " + elf))) {
    std::vector<std::string> w = elf_test::words_of(line);
    // A defined symbol gives three words, value, type and name; an undefined one has no value and
    // is passed over.
    if (w.size() != 3)
      continue;
    std::ostringstream text;
    text << "  " << w[2] << " $" << std::hex << std::stoul(w[0], nullptr, 16) << "\r\n";
    lines.insert(text.str());
  }
  return lines;
}

TEST_F(generic_link, symbolsrec_lists_every_symbol_with_ld_lld_s_value)
{
  ASSERT_TRUE(lld("-o tn.elf start.o tn.o"));
  link_fixtures::link_run run = kaz_link("-b symbolsrec -o tn.sym start.o tn.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  std::string text = read_file(file("tn.sym"));
  // The symbol block sits between the two "$$" lines.
  std::size_t first = text.find("\r\n");
  std::size_t end = text.find("$$ \r\n", first);
  ASSERT_NE(end, std::string::npos) << text;
  std::multiset<std::string> ours;
  std::istringstream block(text.substr(first + 2, end - first - 2));
  // getline removes only the \n and leaves the \r, so adding \n gives back the line ending that
  // nm_lines uses.
  for (std::string line; std::getline(block, line);)
    ours.insert(line + "\n");
  EXPECT_EQ(ours, nm_lines(file("tn.elf")));
  // One known symbol is counted as well, since two empty sets would also be equal.
  EXPECT_EQ(ours.count("  main $10020\r\n"), 1u);
}

// The address of each section "llvm-readelf -S" lists, by name.
std::map<std::string, unsigned long> section_addresses(const std::string &path)
{
  std::map<std::string, unsigned long> addresses;
  for (const elf_test::readelf_section &row : elf_test::readelf_sections(path))
    if (row.name == ".text" || row.name == ".data" || row.name == ".bss")
      addresses[row.name] = row.address;
  return addresses;
}

TEST_F(generic_link, generic_elf_output_matches_ld_lld_s_layout_and_symbols)
{
  // zeroed_counter has no initialiser and so ends up in .bss, which gives the link all three of
  // the sections compared; the size check below makes sure that none is missing from both outputs.
  ASSERT_FALSE(link_fixtures::c_object("zeroed.o", "int zeroed_counter;\nint *counter_at(void) "
                                                   "{ return &zeroed_counter; }\n")
                   .empty());
  ASSERT_TRUE(lld("-o tnz.elf start.o tn.o zeroed.o"));
  link_fixtures::link_run run = kaz_link("-b elf32-little -o tnz.o start.o tn.o zeroed.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  std::map<std::string, unsigned long> theirs = section_addresses(file("tnz.elf"));
  EXPECT_EQ(theirs.size(), 3u);
  EXPECT_EQ(section_addresses(file("tnz.o")), theirs);
  std::string nm = "llvm-nm --defined-only ";
  EXPECT_EQ(elf_test::run(nm + file("tnz.o")), elf_test::run(nm + file("tnz.elf")));
}

TEST_F(generic_link, an_undefined_reference_ends_the_link_and_leaves_no_output)
{
  link_fixtures::link_run run = kaz_link("-b binary -o undefined.img start.o um.o");
  EXPECT_FALSE(run.ok);
  // The hook answers false at the first one.
  EXPECT_EQ(run.out, "undefined: twice um.o .text 0xe fatal\n");
  EXPECT_EQ(run.err, "kaz_link: undefined.img: link failed\n");
  EXPECT_TRUE(read_file(file("undefined.img")).empty());
}

TEST_F(generic_link, a_member_nobody_needs_stays_out)
{
  link_fixtures::link_run run = kaz_link("-b symbolsrec -o um.sym start.o um.o libu.a");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  std::string text = read_file(file("um.sym"));
  // um.o refers to twice, so finding it shows that the archive was used and that the absence of
  // unused_fn is not the effect of an empty listing.
  EXPECT_NE(text.find("  twice $"), std::string::npos) << text;
  EXPECT_EQ(text.find("unused_fn"), std::string::npos) << text;
}

struct bad_input_case {
  const char *name;
  const char *arguments;
  const char *error;
};

TEST_F(generic_link, inputs_it_cannot_link_fail_with_a_clear_error)
{
  link_fixtures::write("notes.txt", "not an object\n");
  const bad_input_case cases[] = {
      {"unrecognised", "-b binary -o bad.img start.o notes.txt",
       "notes.txt: File format not recognized\n"},
      {"missing", "-b binary -o bad.img start.o absent.o", "absent.o: No such file or directory\n"},
      {"unknown_output", "-b no-such-vector -o bad.img start.o",
       "bad.img: Invalid kaz target\n"},
  };
  // The cases share bad.img, so the check after each link shows that the failure left no output
  // behind. The error names the input at fault, or the output when its format is unknown.
  for (const bad_input_case &c : cases) {
    SCOPED_TRACE(c.name);
    link_fixtures::link_run run = kaz_link(c.arguments);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.err, c.error);
    EXPECT_TRUE(read_file(file("bad.img")).empty());
  }
}

TEST_F(generic_link, an_empty_raw_binary_input_defines_an_empty_blob)
{
  link_fixtures::write("empty.bin", "");
  link_fixtures::link_run run =
      kaz_link("-b symbolsrec -o empty.sym start.o tn.o --format binary empty.bin");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  std::string text = read_file(file("empty.sym"));
  EXPECT_NE(text.find("  _binary_empty_bin_size $0\r\n"), std::string::npos) << text;
  std::size_t start = text.find("  _binary_empty_bin_start $");
  std::size_t end = text.find("  _binary_empty_bin_end $");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // The lengths of the two search strings are 27 and 25, so both cuts begin just after the $. An
  // address such as 10054 has five digits, so six characters take in the whole number and the \r
  // after it.
  EXPECT_EQ(text.substr(start + 27, 6), text.substr(end + 25, 6));
}

struct symbol_choice_case {
  const char *options;
  const char *expected;
};

TEST_F(generic_link, strip_and_discard_modes_choose_the_output_symbols)
{
  // A ret is one byte on i386, so the labels lie at 0x10000 to 0x10003 in the order written:
  // keep_me, drop_me, local_fn, .L_label.
  link_fixtures::write("labels.s", ".text\n.globl keep_me, drop_me\nkeep_me: ret\n"
                                            "drop_me: ret\nlocal_fn: ret\n.L_label: ret\n");
  // The option -save-temp-labels keeps .L_label in the object's symbol table; without it the
  // assembler would drop the name and -X would have nothing to remove.
  ASSERT_TRUE(link_fixtures::run_here(
      "llvm-mc -triple=i386-pc-linux -filetype=obj -save-temp-labels -o labels.o labels.s"));
  // -X takes out only the .L name, -x the other local as well, and --keep leaves nothing but the
  // names given, local ones included. The rows are in llvm-nm's order, by name.
  const symbol_choice_case cases[] = {
      {"", "00010003 t .L_label\n00010001 T drop_me\n00010000 T keep_me\n00010002 t local_fn\n"},
      {"-X", "00010001 T drop_me\n00010000 T keep_me\n00010002 t local_fn\n"},
      {"-x", "00010001 T drop_me\n00010000 T keep_me\n"},
      {"--keep keep_me", "00010000 T keep_me\n"},
      {"--keep keep_me --keep local_fn", "00010000 T keep_me\n00010002 t local_fn\n"},
  };
  for (const symbol_choice_case &c : cases) {
    SCOPED_TRACE(c.options);
    link_fixtures::link_run run =
        kaz_link(std::string("-b elf32-little ") + c.options + " -o labels.elf labels.o");
    ASSERT_TRUE(run.ok) << run.out << run.err;
    EXPECT_EQ(elf_test::run("llvm-nm " + file("labels.elf")), c.expected);
  }
}

// g++ gives the static locals of inline functions ELF binding 10, which
// maps to no symbol class: the link goes on and takes them as locals.
TEST_F(generic_link, a_symbol_of_no_class_is_output_as_a_local)
{
  if (!elf_test::have_tool("g++"))
    GTEST_SKIP() << "g++ missing";
  std::string unique = elf_test::build(
      "link/unique.o", "cc", "inline int &counter() { static int c; return c; }\n"
                        "int use() { return ++counter(); }\n",
      "g++ -m32 -fno-pic -c -o %o %s");
  ASSERT_FALSE(unique.empty());
  // g++ can be configured not to emit this binding, so the object is checked first; without it the
  // links below would prove nothing.
  ASSERT_NE(elf_test::run("llvm-readelf -s " + unique).find("UNIQUE"), std::string::npos);
  auto listed = [](const char *options) {
    link_fixtures::link_run run =
        kaz_link(std::string("-b symbolsrec ") + options + " -o unique.sym unique.o");
    EXPECT_TRUE(run.ok) << run.out << run.err;
    std::string text = read_file(file("unique.sym"));
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find("  _ZZ7countervE1c $", at)) != std::string::npos; at++)
      count++;
    return count;
  };
  std::size_t kept = listed("");
  std::size_t discarded = listed("-x");
  // The ELF add step enters the name as a global too, which the table
  // writes; only the local copy goes with -x.
  EXPECT_GE(kept, 1u);
  EXPECT_EQ(kept - discarded, 1u);
}

TEST_F(generic_link, a_relocation_past_the_symbol_table_is_reported_and_taken_as_absolute)
{
  std::string image = tn_image();
  std::string bytes = read_file(file("tn.o"));
  unsigned long rel = 0;
  for (const elf_test::readelf_section &row : elf_test::readelf_sections(file("tn.o")))
    if (row.name == ".rel.text")
      rel = row.offset;
  // Offset 0 is where the ELF header lies, so 0 here can only mean that no .rel.text was found.
  ASSERT_NE(rel, 0u);
  // The first relocation's symbol index becomes 0xfff0, its type stays.
  bytes[rel + 5] = '\xf0';
  // In the entry, bytes 0 to 3 are the offset and 4 to 7 the info word, low byte first: 4 is the
  // type, 5 to 7 the symbol index. The bytes f0 ff 00 thus read 0x00fff0, the 65520 of the
  // message.
  bytes[rel + 6] = '\xff';
  bytes[rel + 7] = '\0';
  link_fixtures::write("badrel.o", bytes);
  link_fixtures::link_run run = kaz_link("-b binary -o badrel.img start.o badrel.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(run.err, "KAZ: badrel.o(.text): relocation 0 has invalid symbol index 65520\n");
  // The one difference: that relocation's field holds its addend alone, 0,
  // where ld.lld's holds the address of a (0x10054).
  std::uint32_t field = 0x20 + static_cast<unsigned char>(bytes[rel]);
  // The code of tn.o starts at 0x20 in the image, and the low byte of the entry's offset locates
  // the field in it; the cast keeps a byte of 0x80 or more from turning negative. The length 4 is
  // given because the string holds zero bytes.
  ASSERT_EQ(image.substr(field, 4), std::string("\x54\x00\x01\x00", 4));
  image.replace(field, 4, std::string(4, '\0'));
  EXPECT_EQ(read_file(file("badrel.img")), image);
}

} // namespace
