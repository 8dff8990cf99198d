// The a.out output of kaz_link: a demand-paged program from ELF objects
// that runs once copied to ELF, the one-image and pure-text kinds that -N
// and -n ask for, a program from a.out objects (header-file stabs written
// once) beside an ELF start file, a relocatable link that keeps the
// external relocations of undefined symbols and links again, and the ELF
// input a relocatable a.out link refuses.

#include "aout_link_support.h"
#include "elf_to_aout.h"
#include "link_fixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using aout_link_test::le32;
using aout_link_test::output_image;
using link_fixtures::file;
using link_fixtures::kaz_link;
using link_fixtures::read_file;

constexpr std::uint8_t N_LSYM = 0x80;
constexpr std::uint8_t N_BINCL = 0x82;
constexpr std::uint8_t N_EINCL = 0xA2;
constexpr std::uint8_t N_EXCL = 0xC2;

// a1's main calls twice (in a2) with the value its data pointer leads to
// (a2's counter, 3), and the result is the exit status; both open the same
// header group, each numbering its types its own way.
constexpr char a1_source[] = R"asm(
	.stabs	"a1.c",100,0,0,main
	.stabs	"h.h",130,0,0,0
	.stabs	"point:T(1,1)=s8x:(0,1),0,32;y:(0,1),32,32;;",128,0,0,0
	.stabs	"",162,0,0,0
	.text
	.globl	main
	.stabs	"main:F(0,1)",36,0,0,main
main:
	.stabn	68,0,3,main
	movl	ptr, %eax
	movl	(%eax), %eax
	pushl	%eax
	call	twice
	addl	$4, %esp
	ret
	.data
ptr:	.long	counter
)asm";

constexpr char a2_source[] = R"asm(
	.stabs	"a2.c",100,0,0,twice
	.stabs	"h.h",130,0,0,0
	.stabs	"point:T(2,1)=s8x:(0,1),0,32;y:(0,1),32,32;;",128,0,0,0
	.stabs	"",162,0,0,0
	.text
	.globl	twice
	.stabs	"twice:F(0,1)",36,0,0,twice
twice:
	movl	4(%esp), %eax
	addl	%eax, %eax
	ret
	.data
	.globl	counter
counter:	.long	3
)asm";

class aout_link_driver : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!link_fixtures::have_tools())
      GTEST_SKIP() << "clang or the llvm tools missing";
    for (const char *tool : {"file", "qemu-i386"})
      if (!elf_test::have_tool(tool))
        GTEST_SKIP() << tool << " missing";
    ASSERT_TRUE(link_fixtures::build());
  }
};

// The exit status of COMMAND run in the fixture directory, or -1.
int exit_status(const std::string &command)
{
  int status = std::system(("cd " + link_fixtures::dir() + " && " + command + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What `file` says of NAME, without the name.
std::string file_kind(const std::string &name)
{
  return elf_test::run("file -b " + file(name));
}

// The address llvm-readelf gives SECTION in the ELF copy of the a.out
// program NAME (made as NAME.elf), or -1 when there is none.
long copied_address(const std::string &name, const char *section)
{
  std::string copy = name + ".elf";
  if (exit_status(std::string(WYR_KAZ_COPY) + " -O elf32-i386 --strip-all " + name + " " + copy) != 0)
    return -2;
  for (const elf_test::readelf_section &s : elf_test::readelf_sections(file(copy)))
    if (s.name == section)
      return static_cast<long>(s.address);
  return -1;
}

TEST_F(aout_link_driver, a_demand_paged_program_from_elf_objects_runs)
{
  link_fixtures::link_run run = kaz_link("-b a.out-i386 -e _start -o t.aout start.o tn.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_NE(file_kind("t.aout").find("Linux/i386 demand-paged executable (ZMAGIC)"),
            std::string::npos)
      << file_kind("t.aout");
  EXPECT_EQ(copied_address("t.aout", ".text"), 0x1020);
  EXPECT_EQ(copied_address("t.aout", ".data"), 0x400000);
  EXPECT_EQ(exit_status("qemu-i386 t.aout.elf"), 6);
}

// The kinds of output the options ask for: the header's magic number, what
// `file` calls it, and where a reader puts the text and data of each.  A
// relocatable output takes a.out inputs (the ELF objects converted).
TEST_F(aout_link_driver, each_option_gives_its_kind_of_output)
{
  for (const char *name : {"start", "tn"}) {
    std::string image = elf_to_aout::convert(read_file(file(std::string(name) + ".o")));
    ASSERT_FALSE(image.empty()) << name;
    link_fixtures::write(std::string(name) + ".aout", image);
  }
  struct kind_case {
    const char *arguments;
    const char *output;
    std::uint32_t magic;
    const char *file_says;
    long text_address;
    // Where the data starts: at a fixed address, or (-1) right after the
    // text.
    long data_address;
  };
  const kind_case cases[] = {
      {"start.o tn.o", "z.aout", 0x10B, "demand-paged executable (ZMAGIC)", 0x1020, 0x400000},
      {"-n start.o tn.o", "n.aout", 0x108, "pure executable (NMAGIC)", 0, 0x400000},
      {"-N start.o tn.o", "o.aout", 0x107, "impure executable (OMAGIC)", 0, -1},
      {"-r start.aout tn.aout", "r.aout", 0x107, "(OMAGIC)", 0, -1},
  };
  for (const kind_case &c : cases) {
    SCOPED_TRACE(c.arguments);
    link_fixtures::link_run run =
        kaz_link(std::string("-b a.out-i386 -o ") + c.output + " " + c.arguments);
    ASSERT_TRUE(run.ok) << run.out << run.err;
    output_image out(read_file(file(c.output)));
    EXPECT_EQ(out.info & 0xFFFF, c.magic);
    EXPECT_EQ(out.info >> 16 & 0xFF, 100u);
    EXPECT_NE(file_kind(c.output).find(c.file_says), std::string::npos) << file_kind(c.output);
    EXPECT_EQ(copied_address(c.output, ".text"), c.text_address);
    long data = c.data_address >= 0 ? c.data_address : c.text_address + static_cast<long>(out.text);
    EXPECT_EQ(copied_address(c.output, ".data"), data);
  }
}

std::string assembled(const char *name, const char *source)
{
  return elf_test::build("link/" + std::string(name), "S", source, "gcc -m32 -c -o %o %s");
}

// a1.aout and a2.aout, the a.out objects of a1_source and a2_source; false
// when they cannot be made.
bool write_aout_inputs()
{
  if (!elf_test::have_tool("gcc"))
    return false;
  for (auto [name, source] : {std::pair{"a1", a1_source}, {"a2", a2_source}}) {
    std::string elf = assembled((std::string(name) + ".o").c_str(), source);
    std::string image = elf.empty() ? std::string() : elf_to_aout::convert(read_file(elf));
    if (image.empty())
      return false;
    link_fixtures::write(std::string(name) + ".aout", image);
  }
  return true;
}

TEST_F(aout_link_driver, a_program_from_aout_objects_writes_a_header_group_once)
{
  if (!write_aout_inputs())
    GTEST_SKIP() << "gcc missing";
  ASSERT_TRUE(link_fixtures::run_here("ld.lld -static -e _start -o a12.elf start.o a1.o a2.o"));
  int expected = exit_status("qemu-i386 a12.elf");
  ASSERT_EQ(expected, 6);

  link_fixtures::link_run run = kaz_link("-b a.out-i386 -e _start -o a12.aout start.o a1.aout a2.aout");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(copied_address("a12.aout", ".text"), 0x1020);
  EXPECT_EQ(exit_status("qemu-i386 a12.aout.elf"), expected);
  // One N_BINCL, and in the second file's place one N_EXCL with the same
  // checksum and none of the group's entries.
  output_image out(read_file(file("a12.aout")));
  ASSERT_EQ(out.count_of(N_BINCL), 1u);
  ASSERT_EQ(out.count_of(N_EXCL), 1u);
  EXPECT_EQ(out.count_of(N_LSYM), 1u);
  EXPECT_EQ(out.count_of(N_EINCL), 1u);
  std::uint32_t bincl = 0, excl = 0;
  for (const aout_link_test::raw_symbol &s : out.symbols) {
    if (s.type == N_BINCL)
      bincl = s.value;
    if (s.type == N_EXCL) {
      excl = s.value;
      EXPECT_EQ(s.name, "h.h");
    }
  }
  EXPECT_EQ(excl, bincl);
  EXPECT_NE(bincl, 0u);
}

// The rows of a table of standard relocations: address, symbol index and
// the external bit.
struct std_reloc {
  std::uint32_t address;
  std::uint32_t index;
  bool external;
};
std::vector<std_reloc> relocs_of(const std::string &table)
{
  std::vector<std_reloc> rows;
  for (std::size_t at = 0; at + 8 <= table.size(); at += 8) {
    std::uint32_t word = le32(table, at + 4);
    rows.push_back({le32(table, at), word & 0xFFFFFF, (word >> 27 & 1) != 0});
  }
  return rows;
}

TEST_F(aout_link_driver, a_relocatable_link_keeps_undefined_references_external)
{
  if (!write_aout_inputs())
    GTEST_SKIP() << "gcc missing";
  // a1 alone leaves twice and counter undefined: each of its relocations
  // against them stays external and names the output's own entry, which
  // the file symbol and the stabs put at another index than the input's.
  link_fixtures::link_run run = kaz_link("-b a.out-i386 -r -o a1r.o a1.aout");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  output_image in(read_file(file("a1.aout")));
  output_image out(read_file(file("a1r.o")));
  std::vector<std_reloc> before = relocs_of(in.text_relocs);
  std::vector<std_reloc> after = relocs_of(out.text_relocs);
  ASSERT_EQ(after.size(), before.size());
  std::size_t external = 0;
  for (std::size_t i = 0; i < after.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i].address, before[i].address);
    EXPECT_EQ(after[i].external, before[i].external);
    if (!before[i].external)
      continue;
    external++;
    ASSERT_LT(before[i].index, in.symbols.size());
    ASSERT_LT(after[i].index, out.symbols.size());
    EXPECT_EQ(out.symbols[after[i].index].name, in.symbols[before[i].index].name);
    EXPECT_EQ(out.symbols[after[i].index].type, 0x01u);  // N_UNDF | N_EXT
  }
  EXPECT_GT(external, 0u);
  std::vector<std_reloc> data_after = relocs_of(out.data_relocs);
  ASSERT_EQ(data_after.size(), 1u);
  EXPECT_TRUE(data_after[0].external);
  EXPECT_EQ(out.symbols[data_after[0].index].name, "counter");

  run = kaz_link("-b a.out-i386 -e _start -o a1r.aout start.o a1r.o a2.aout");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  copied_address("a1r.aout", ".text");
  EXPECT_EQ(exit_status("qemu-i386 a1r.aout.elf"), 6);

  // With a2 beside it every reference is defined: each relocation becomes
  // one against its section, and the object still links to the program.
  run = kaz_link("-b a.out-i386 -r -o a12r.o a1.aout a2.aout");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  output_image both(read_file(file("a12r.o")));
  std::vector<std_reloc> rows = relocs_of(both.text_relocs);
  for (const std_reloc &r : relocs_of(both.data_relocs))
    rows.push_back(r);
  EXPECT_EQ(rows.size(), before.size() + 1);
  for (const std_reloc &r : rows)
    EXPECT_FALSE(r.external) << r.address;
  run = kaz_link("-b a.out-i386 -e _start -o a12r.aout start.o a12r.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  copied_address("a12r.aout", ".text");
  EXPECT_EQ(exit_status("qemu-i386 a12r.aout.elf"), 6);
}

TEST_F(aout_link_driver, an_elf_input_of_a_relocatable_link_is_refused)
{
  if (!write_aout_inputs())
    GTEST_SKIP() << "gcc missing";
  link_fixtures::link_run run = kaz_link("-b a.out-i386 -r -o out.o start.o a1.aout");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.err,
            "KAZ: out.o: relocateable link from elf32-i386 to a.out-i386 not supported\n"
            "out.o: Invalid operation\n");
  EXPECT_FALSE(std::ifstream(file("out.o")).good());
}

} // namespace
