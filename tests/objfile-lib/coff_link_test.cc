// The COFF linker on clang's objects: a program that runs once copied to
// ELF, and a relocatable link that links again, by the library and by
// kaz_link, which also prints what stops a link.

#include "coff_image_builder.h"
#include "coff_link_support.h"
#include "elf_test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

namespace {

using elf_test::run;

// main returns sum(3) + zeros[1], which is 5 + 0, the exit status the tests expect. noinline keeps
// the call to sum as a real call, and counter and zeros add a reference each to initialized and
// zeroed data.
const char w_source[] = R"(int counter = 3;
int zeros[4];
__attribute__((noinline)) int sum(int n) { return n + 2; }
int main(void) { return sum(counter) + zeros[1]; }
)";

// Enters main without a C runtime and passes its result to the Linux exit call, number 1, through
// int 0x80. _main carries the underscore that i386 Windows targets put before C names.
const char cstart_source[] = R"(        .text
        .globl  _start
_start:
        xorl    %ebp, %ebp
        calll   _main
        movl    %eax, %ebx
        movl    $1, %eax
        int     $0x80
        hlt
)";

bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("llvm-mc") &&
         elf_test::have_tool("llvm-readobj") && elf_test::have_tool("llvm-objdump") &&
         elf_test::have_tool("llvm-nm");
}

std::uint32_t get16(const std::string &s, std::size_t at)
{
  // The casts keep bytes of 0x80 and above from being sign-extended. The low byte comes first: 4c
  // 01 gives 0x14c.
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
std::uint32_t get32(const std::string &s, std::size_t at)
{
  return get16(s, at) | get16(s, at + 2) << 16;
}
void set32(std::string &s, std::size_t at, std::uint32_t v)
{
  for (int i = 0; i < 4; i++)
    s[at + i] = static_cast<char>(v >> (8 * i));
}

// clang's DISP32 fields hold the displacement from the field's end; this
// linker's hold it less the field's offset and 4, so each is moved there.
std::string to_place_relative(const std::string &path, const std::string &name)
{
  std::string image = read_whole_file(path);
  std::uint32_t sections = get16(image, 2);
  // The section headers, 40 bytes each, follow the 20-byte file header and the optional header,
  // whose size is the 16-bit field at 16.
  std::uint32_t headers = 20 + get16(image, 16);
  for (std::uint32_t i = 0; i < sections; i++) {
    std::size_t h = headers + 40 * i;
    std::uint32_t contents = get32(image, h + 20);
    std::uint32_t relocs = get32(image, h + 24);
    std::uint32_t count = get16(image, h + 32);
    for (std::uint32_t r = 0; r < count; r++) {
      std::size_t at = relocs + 10 * r;
      // Type 20 is the i386 pc-relative 32-bit relocation; fields of other types keep their
      // contents.
      if (get16(image, at + 8) != 20)
        continue;
      std::uint32_t offset = get32(image, at);
      // In cstart.obj the call's field is at offset 3, after a two-byte xorl and the opcode byte.
      // It holds 0, and 0 - (3 + 4) makes it -7, which wraps to 0xfffffff9.
      set32(image, contents + offset, get32(image, contents + offset) - (offset + 4));
    }
  }
  return elf_test::fixture_dir().write(name, image);
}

std::string w_object()
{
  // The compiler's output has a name of its own, and w.obj is the adjusted copy. An empty result
  // means that the build failed, which callers check before linking.
  std::string built = elf_test::build("w.obj.orig", "c", w_source,
                                      "clang --target=i386-pc-windows-msvc -c -g0 -fno-addrsig "
                                      "-O1 -o %o %s");
  return built.empty() ? built : to_place_relative(built, "w.obj");
}

std::string cstart_object()
{
  std::string built = elf_test::build("cstart.obj.orig", "s", cstart_source,
                                      "llvm-mc -triple=i386-pc-win32 -filetype=obj -o %o %s");
  return built.empty() ? built : to_place_relative(built, "cstart.obj");
}

int exit_status_of_copy(const std::string &coff, const std::string &name)
{
  // Failures are negative, so they can't be taken for an exit status: -2 when the copy to ELF
  // fails, -1 when the program does not exit normally.
  std::string elf = elf_test::fixture_dir().file(name);
  bool ok = false;
  run(std::string(WYR_KAZ_COPY) + " -O elf32-i386 --strip-all " + coff + " " + elf, &ok);
  if (!ok)
    return -2;
  int status = std::system(("qemu-i386 " + elf).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Symbol values by name, as "llvm-readobj --symbols" prints them.  (Its
// llvm-nm adds each symbol's section address, reading the values as
// offsets within their sections; in this linker's output they are
// addresses already.)
std::map<std::string, std::uint32_t> symbol_values(const std::string &path)
{
  std::map<std::string, std::uint32_t> values;
  std::string name;
  for (const std::string &line : elf_test::lines_of(run("llvm-readobj --symbols " + path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    // A symbol's Name line comes before its Value line, so name has to outlive one round of the
    // loop. Values are read as decimal, and a repeated name keeps the last one.
    if (w.size() == 2 && w[0] == "Name:")
      name = w[1];
    else if (w.size() == 2 && w[0] == "Value:")
      values[name] = static_cast<std::uint32_t>(std::stoul(w[1]));
  }
  return values;
}

TEST(coff_link, a_program_of_two_objects_runs)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  std::string w = w_object(), cstart = cstart_object();
  ASSERT_FALSE(w.empty());
  ASSERT_FALSE(cstart.empty());
  coff_link_test::link l("w.coff");
  ASSERT_TRUE(l.add(cstart));
  ASSERT_TRUE(l.add(w));
  ASSERT_TRUE(l.finish("_start")) << kaz_error_text(kaz_last_error());
  // reports[0] is evaluated only when the check fails, which is when the list has an element.
  EXPECT_TRUE(kaz_test::reports.empty()) << kaz_test::reports[0];

  std::string headers = run("llvm-readobj --file-headers " + l.path);
  EXPECT_NE(headers.find("Machine: IMAGE_FILE_MACHINE_I386 (0x14C)"), std::string::npos) << headers;
  // 28 bytes is the size of the plain COFF optional header; a PE image's is larger.
  EXPECT_NE(headers.find("OptionalHeaderSize: 28"), std::string::npos) << headers;
  EXPECT_NE(headers.find("IMAGE_FILE_EXECUTABLE_IMAGE"), std::string::npos) << headers;

  std::map<std::string, std::uint32_t> addresses = symbol_values(l.path);
  std::vector<std::uint32_t> targets;
  for (const std::string &line : elf_test::lines_of(run("llvm-objdump -d " + l.path))) {
    // The target starts after these six characters. stoul reads it as hexadecimal and stops at the
    // first character that is not a digit, before the symbol name.
    std::size_t at = line.find("calll\t");
    if (at != std::string::npos)
      targets.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(at + 6), nullptr, 16)));
  }
  // _start calls _main, and _main calls _sum.
  EXPECT_EQ(targets, (std::vector<std::uint32_t>{addresses["_main"], addresses["_sum"]}));
  // Indexing the map makes a zero entry for a missing name, so this keeps a lost symbol from
  // matching a zero target above.
  EXPECT_NE(addresses["_main"], 0u);
  EXPECT_EQ(exit_status_of_copy(l.path, "w.elf"), 5);
}

}  // namespace

namespace {

// "llvm-readobj --relocations" rows as "type symbol", in order.
std::vector<std::string> relocation_rows(const std::string &path)
{
  std::vector<std::string> rows;
  for (const std::string &line : elf_test::lines_of(run("llvm-readobj --relocations " + path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    // Relocation rows begin with an offset such as 0x3. It is left out of the result because a
    // link may move it, while type and symbol must stay the same.
    if (w.size() >= 3 && w[0].rfind("0x", 0) == 0)
      rows.push_back(w[1] + " " + w[2]);
  }
  return rows;
}

TEST(coff_link, a_relocatable_link_keeps_each_relocation_on_its_symbol_and_links_again)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  std::string w = w_object(), cstart = cstart_object();
  ASSERT_FALSE(w.empty());
  ASSERT_FALSE(cstart.empty());
  std::vector<std::string> originals = relocation_rows(cstart);
  for (const std::string &row : relocation_rows(w))
    originals.push_back(row);
  // cstart.obj has one call and w.obj refers to counter, zeros and sum. Without this count, two
  // empty lists would compare equal below if nothing could be printed.
  ASSERT_EQ(originals.size(), 4u);
  {
    // The block ends this link before wr.obj is read again as an input.
    coff_link_test::link l("wr.obj", kaz_link_flags::relocatable_output);
    ASSERT_TRUE(l.add(cstart));
    ASSERT_TRUE(l.add(w));
    ASSERT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
    EXPECT_EQ(relocation_rows(l.path), originals);
  }
  coff_link_test::link again("wr.coff");
  ASSERT_TRUE(again.add(elf_test::fixture_dir().file("wr.obj")));
  ASSERT_TRUE(again.finish("_start")) << kaz_error_text(kaz_last_error());
  // The rows compared above leave out offsets and field contents; a wrong one would show when the
  // program runs.
  EXPECT_EQ(exit_status_of_copy(again.path, "wr.elf"), 5);
}

}  // namespace

namespace {

std::string scratch(const std::string &name) { return elf_test::fixture_dir().file(name); }

// kaz_link in the scratch directory on files named there: what it printed
// on both streams, and whether it succeeded.
std::string kaz_link(const std::string &arguments, bool *ok)
{
  // The cd happens in a subshell, so the test's own directory does not change. Files are named
  // without a path, and the messages expected below show them that way.
  return run("(cd " + elf_test::fixture_dir().path() + " && " + WYR_KAZ_LINK + " " + arguments +
                 " 2>&1)",
             ok);
}

TEST(coff_link_driver, a_program_and_a_relocatable_object_that_links_again)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  // These calls are made for the files they write: the commands below name w.obj and cstart.obj in
  // the scratch directory.
  ASSERT_FALSE(w_object().empty());
  ASSERT_FALSE(cstart_object().empty());
  bool ok = false;
  std::string printed = kaz_link("-b coff-i386 -e _start -o w-driver.coff cstart.obj w.obj", &ok);
  ASSERT_TRUE(ok) << printed;
  EXPECT_EQ(printed, "");
  std::string headers = run("llvm-readobj --file-headers " + scratch("w-driver.coff"));
  EXPECT_NE(headers.find("Machine: IMAGE_FILE_MACHINE_I386 (0x14C)"), std::string::npos) << headers;
  EXPECT_NE(headers.find("OptionalHeaderSize: 28"), std::string::npos) << headers;
  EXPECT_NE(headers.find("IMAGE_FILE_EXECUTABLE_IMAGE"), std::string::npos) << headers;
  EXPECT_EQ(exit_status_of_copy(scratch("w-driver.coff"), "w-driver.elf"), 5);

  printed = kaz_link("-b coff-i386 -r -o wr-driver.obj cstart.obj w.obj", &ok);
  ASSERT_TRUE(ok) << printed;
  std::vector<std::string> originals = relocation_rows(scratch("cstart.obj"));
  for (const std::string &row : relocation_rows(scratch("w.obj")))
    originals.push_back(row);
  EXPECT_EQ(relocation_rows(scratch("wr-driver.obj")), originals);
  printed = kaz_link("-b coff-i386 -e _start -o wr-driver.coff wr-driver.obj", &ok);
  ASSERT_TRUE(ok) << printed;
  EXPECT_EQ(exit_status_of_copy(scratch("wr-driver.coff"), "wr-driver.elf"), 5);
}

TEST(coff_link_driver, the_library_reports_what_stops_a_link)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  // x.obj relocates ".text" against symbol 99 of a table of one; e.o is an
  // ELF object whose ".text" has a relocation.  (A section without
  // contents gets no link order from kaz_link, so its relocations never
  // reach the linker here.)
  coff_image_builder x;
  x.add({.name = ".text", .flags = 0x20, .data = std::string(8, '\0')});
  x.add({.name = "l", .value = 0, .scnum = 1, .sclass = coff_class_static});
  // l is the whole symbol table, so 0 is the only index a relocation here could validly use.
  x.sections[0].relocs = {{2, 99, 6}};
  elf_test::fixture_dir().write("x.obj", x.build());
  ASSERT_FALSE(elf_test::build("e.o", "c", "extern int x;\nint e(void) { return x; }\n",
                               "clang -m32 -ffreestanding -fno-pic -c -o %o %s")
                   .empty());
  ASSERT_FALSE(cstart_object().empty());
  struct report_case {
    const char *arguments;
    const char *printed;
  };
  const report_case cases[] = {
      {"-b coff-i386 -o x.coff x.obj", "KAZ: x.obj: illegal symbol index 99 in relocs\n"},
      {"-b coff-i386 -r -o mixed.obj cstart.obj e.o",
       "KAZ: Attempt to do relocateable link with elf32-i386 input and coff-i386 output\n"},
  };
  for (const report_case &c : cases) {
    SCOPED_TRACE(c.arguments);
    // Starts as true, so the check below passes only if the run itself reported failure.
    bool ok = true;
    std::string printed = kaz_link(c.arguments, &ok);
    EXPECT_FALSE(ok);
    // Only the start of the output is compared, so kaz_link may print more after the message.
    EXPECT_EQ(printed.substr(0, std::strlen(c.printed)), c.printed) << printed;
  }
}

}  // namespace
