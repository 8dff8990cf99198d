// Whole ELF links through kaz_link: a static program, a relocatable
// output that ld.lld links into a program, a dynamic executable run
// through the system's i386 loader, and a shared library that ld.lld and
// kaz_link both link programs against.

#include "link_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using link_fixtures::exit_status;
using link_fixtures::kaz_link;
using link_fixtures::run_here;

bool have_tools()
{
  return link_fixtures::have_tools() && elf_test::have_tool("qemu-i386");
}

bool have_loader() { return access("/lib/ld-linux.so.2", R_OK) == 0; }

std::string readelf(const std::string &options, const std::string &path)
{
  std::string out;
  run_here("llvm-readelf " + options + " " + path, &out);
  return out;
}

// The relocation lines of llvm-readelf -r: "TYPE SYMBOL" each.
std::vector<std::string> dynamic_relocations(const std::string &path)
{
  std::vector<std::string> found;
  for (const std::string &line : elf_test::lines_of(readelf("-r", path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    if (w.size() >= 5 && w[2].rfind("R_386_", 0) == 0)
      found.push_back(w[2] + " " + w[4]);
  }
  return found;
}

TEST(kaz_link_elf, a_static_program_runs)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -o tn.kaz start.o tn.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status("qemu-i386 ./tn.kaz"), 6);
  // Placed as the static script places it.
  std::string sections = readelf("-S", "tn.kaz");
  EXPECT_NE(sections.find(" .text             PROGBITS        08049000 "), std::string::npos)
      << sections;
  EXPECT_EQ(sections.find(".dynamic"), std::string::npos) << sections;
}

TEST(kaz_link_elf, a_relocatable_output_links_into_a_program)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -r -o tnu.o tn.o u.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  ASSERT_TRUE(run_here("ld.lld -m elf_i386 -static -o tnu.lld start.o tnu.o"));
  EXPECT_EQ(exit_status("qemu-i386 ./tnu.lld"), 6);
}

TEST(kaz_link_elf, a_dynamic_executable_runs_through_the_loader)
{
  if (!have_tools() || !have_loader())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools, qemu-i386 or the i386 loader missing";
  ASSERT_TRUE(link_fixtures::build_dynamic());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -o dm.kaz start.o dm.o libl.so");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status("qemu-i386 /lib/ld-linux.so.2 --library-path . ./dm.kaz"), 42);
  ASSERT_TRUE(run_here("ld.lld -m elf_i386 -o dm.lld start.o dm.o libl.so"));
  EXPECT_EQ(dynamic_relocations("dm.kaz"), dynamic_relocations("dm.lld"));
  EXPECT_EQ(dynamic_relocations("dm.kaz"),
            (std::vector<std::string>{"R_386_COPY shared_var", "R_386_JUMP_SLOT add2"}));
}

TEST(kaz_link_elf, programs_link_against_a_shared_library)
{
  if (!have_tools() || !have_loader())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools, qemu-i386 or the i386 loader missing";
  ASSERT_TRUE(link_fixtures::build_dynamic());
  link_fixtures::link_run run =
      kaz_link("-b elf32-i386 -shared -soname libk.so --version-script vers1.map -o libk.so lib.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  ASSERT_TRUE(run_here("ld.lld -m elf_i386 -dynamic-linker /lib/ld-linux.so.2 -rpath '$ORIGIN' "
                       "-o dmk.lld start.o dm.o libk.so"));
  EXPECT_EQ(exit_status("qemu-i386 ./dmk.lld"), 42);
  run = kaz_link("-b elf32-i386 -o dmk.kaz start.o dm.o libk.so");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status("qemu-i386 /lib/ld-linux.so.2 --library-path . ./dmk.kaz"), 42);
}

} // namespace
