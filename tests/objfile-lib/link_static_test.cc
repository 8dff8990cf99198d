// Static ELF links through kaz_link beside ld.lld's links of the same
// inputs placed by exe.ld: a program with ld.lld's code, data and symbol
// order, thread-local code and segment, relocatable output, merged
// strings, shared and dropped frames with their search table, section
// garbage collection, and the debugger reading both linkers' programs
// alike.

#include "elf_image_builder.h"
#include "link_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using link_fixtures::exit_status;
using link_fixtures::kaz_link;
using link_fixtures::run_here;

// The "=0" fixes the padding between pieces of code to zero bytes, which matters because the tests
// compare .text byte for byte. ALIGN(0x1000) moves the writable sections to a fresh page: a
// position of 0x0804a123 becomes 0x0804b000. .tdata and .tbss must stay next to each other, since
// one TLS segment covers both.
const char exe_ld[] =
    "SECTIONS { . = 0x08049000; .text : { *(.text*) } =0 .rodata : { *(.rodata*) } "
    ".eh_frame_hdr : { *(.eh_frame_hdr) } .eh_frame : { *(.eh_frame) } . = ALIGN(0x1000); "
    ".tdata : { *(.tdata*) } .tbss : { *(.tbss*) } .data : { *(.data*) } "
    ".bss : { *(.bss*) *(COMMON) } }\n";

// qemu-i386 is needed on top of the fixture's tools because most tests run the linked programs.
// The tests call this in their own bodies, since GTEST_SKIP returns only from the function it
// stands in.
bool have_tools()
{
  return link_fixtures::have_tools() && elf_test::have_tool("qemu-i386");
}

// SOURCE compiled as NAME in the fixture directory with COMPILER's flags
// for the link tests (and FLAGS); false when it does not compile.
bool compile(const std::string &name, const std::string &source, const std::string &flags,
             const char *compiler = "clang")
{
  // The extension is appended to the whole object name and chosen by the exact compiler name: s1.o
  // is built from s1.o.c with clang, in1.o from in1.o.cc with clang++.
  std::string ext = std::string(compiler) == "clang" ? ".c" : ".cc";
  link_fixtures::write(name + ext, source);
  return run_here(std::string(compiler) + " -m32 -ffreestanding -fno-addrsig " + flags + " -c -o "
                  + name + " " + name + ext);
}

// ld.lld's static program of OPTIONS (inputs among them) placed by
// exe.ld; REPORT gets what it printed.
bool lld_static(const std::string &output, const std::string &options,
                std::string *report = nullptr)
{
  link_fixtures::write("exe.ld", exe_ld);
  // Error output is folded into standard output so that REPORT gets both, whichever stream a
  // message was printed on.
  return run_here("ld.lld -m elf_i386 -static --no-rosegment -T exe.ld -o " + output + " "
                      + options + " 2>&1",
                  report);
}

// The command's status is dropped, so a failed run looks like output without the wanted text. A
// test that expects something to be absent needs other evidence that the file is good, as the
// strip test has from running its program.
std::string readelf(const std::string &options, const std::string &path)
{
  std::string out;
  run_here("llvm-readelf " + options + " " + path, &out);
  return out;
}

std::string section_bytes(const std::string &path, const char *name)
{
  std::string dumped = link_fixtures::file(path + ".section");
  // /dev/null takes the copy that llvm-objcopy insists on writing; only the dump is wanted.
  // Sections of one program share a dump file, which each call overwrites, and a failed dump
  // returns before a stale one could be read.
  if (!run_here(std::string("llvm-objcopy --dump-section ") + name + "=" + dumped + " " + path
                + " /dev/null"))
    return {};
  return link_fixtures::read_file(dumped);
}

// The program-header line of TYPE in llvm-readelf -l.
std::string program_header(const std::string &path, const char *type)
{
  for (const std::string &line : elf_test::lines_of(readelf("-lW", path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    // The whole row is returned, so comparing two of them compares offset, addresses, sizes, flags
    // and alignment at once. The first row of the type wins, and a program without one gives an
    // empty string.
    if (!w.empty() && w[0] == type)
      return line;
  }
  return {};
}

// The volatile keeps the read of factor in the code, and with it a relocation against the data
// section that holds the static. That is the ".data" which the relocatable test looks for.
const char u_source[] = R"(
__attribute__((noinline)) static int twice(int x) { return x * 2; }
static volatile int factor = 2;
int helper(int x) { return twice(x) * factor / 2; }
)";
// The exit status is 6: helper(4) is twice(4) * 2 / 2 = 8, less 2, plus the 0 in zeroed. The sum
// draws on .data and .bss as well as on the call between the two objects.
const char tnu_source[] = R"(
extern int helper(int);
int data_value = 4;
int zeroed;
int main(void) { return helper(data_value) - 2 + zeroed; }
)";

TEST(kaz_link_static, a_program_has_the_code_data_and_symbol_order_of_ld_lld)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  ASSERT_TRUE(lld_static("tn.lld", "start.o tn.o"));
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -o tn.kaz start.o tn.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status("qemu-i386 ./tn.kaz"), 6);
  for (const char *name : {".text", ".data"}) {
    SCOPED_TRACE(name);
    std::string ours = section_bytes("tn.kaz", name);
    // section_bytes gives an empty string when the dump fails, and two failures would compare
    // equal.
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, section_bytes("tn.lld", name));
  }

  // The null symbol, the section symbols, each input's locals, then the
  // globals, the first of which sh_info names.
  std::vector<std::vector<std::string>> symbols;
  unsigned first_global = 0;
  for (const std::string &line : elf_test::lines_of(readelf("-sSW", "tn.kaz"))) {
    std::vector<std::string> w = elf_test::words_of(line);
    // A symbol row starts with its number and a colon, followed by value, size, type, binding,
    // visibility and section index. That makes seven words; the name is an eighth, which the null
    // symbol lacks. The digit test rejects the "Num:" heading.
    if (w.size() >= 7 && w[0].back() == ':' && std::isdigit(static_cast<unsigned char>(w[0][0])))
      symbols.push_back(w);
    auto name = std::find(w.begin(), w.end(), ".symtab");
    // In a section row sh_info is the last word but one, before the alignment. It is counted from
    // the end because "[ 5]" splits into two words where "[10]" is one, and because the flags
    // column can be blank.
    if (name != w.end() && name + 1 != w.end() && name[1] == "SYMTAB")
      first_global = static_cast<unsigned>(std::stoul(w[w.size() - 2]));
  }
  ASSERT_GE(symbols.size(), 5u);
  EXPECT_EQ(symbols[0][3], "NOTYPE");
  std::size_t at = 1;
  while (at < symbols.size() && symbols[at][3] == "SECTION")
    at++;
  // The scan starts at 1, past the null symbol, so 3 means that at least two section symbols were
  // found.
  EXPECT_GE(at, 3u);
  std::vector<std::string> locals, globals;
  for (; at < symbols.size(); at++) {
    bool local = symbols[at][4] == "LOCAL";
    if (local) {
      EXPECT_TRUE(globals.empty()) << "local after a global";
    }
    (local ? locals : globals).push_back(symbols[at].back());
    // The rows are stored from number 0 on, so a position in the vector is also the symbol's
    // index. With the null symbol, three section symbols and two locals, the first global stands
    // at 6, and sh_info has to say 6.
    if (!local && globals.size() == 1) {
      EXPECT_EQ(first_global, at);
    }
  }
  EXPECT_NE(std::find(locals.begin(), locals.end(), "helper"), locals.end());
  for (const char *name : {"_start", "main", "a", "b"})
    EXPECT_NE(std::find(globals.begin(), globals.end(), name), globals.end()) << name;
}

TEST(kaz_link_static, strip_all_writes_no_symbols)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -s -o tn_stripped.kaz start.o tn.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status("qemu-i386 ./tn_stripped.kaz"), 6);
  std::string symbols = readelf("-sW", "tn_stripped.kaz");
  EXPECT_EQ(symbols.find("main"), std::string::npos) << symbols;
  // The section symbols have to go too, not just the names that came from the inputs.
  EXPECT_EQ(symbols.find("SECTION"), std::string::npos) << symbols;
}

TEST(kaz_link_static, thread_local_code_and_segment_are_those_of_ld_lld)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  // GD, LDM and LDO_32 in tlsgd.o, GOTIE in tlsie.o; the i386 back end
  // reads no relaxable GOT relocations.
  const std::string pic = "-O1 -fPIC -Wa,-mrelax-relocations=no";
  ASSERT_TRUE(compile("tlsgd.o",
                      "__thread int tx = 3;\nstatic __thread int ty = 5;\n"
                      "int tls_sum(void) { ty += 1; tx += ty; return tx; }\n",
                      pic));
  ASSERT_TRUE(compile("tlsie.o", "extern __thread int tx;\nint tls_read(void) { return tx; }\n",
                      pic + " -ftls-model=initial-exec"));
  // The test compares this program and does not run it. Its sum would be 6: ty becomes 6, tx
  // becomes 3 + 6 = 9, both calls return 9, and 18 - 12 is 6.
  ASSERT_TRUE(compile("tmain.o",
                      "int tls_sum(void);\nint tls_read(void);\n"
                      "int main(void) { return tls_sum() + tls_read() - 12; }\n",
                      "-O1 -fno-pic"));
  const std::string inputs = "start.o tmain.o tlsgd.o tlsie.o";
  ASSERT_TRUE(lld_static("tls.lld", inputs));
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -o tls.kaz " + inputs);
  ASSERT_TRUE(run.ok) << run.out << run.err;
  std::string text = section_bytes("tls.kaz", ".text");
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text, section_bytes("tls.lld", ".text"));
  // The rewrites: GD to a thread-pointer load less the offset, LDM to the
  // thread pointer, GOTIE's load to a move of the constant.
  for (const std::string &code : {std::string("\x65\xa1\x00\x00\x00\x00\x81\xe8", 8),
                                  std::string("\x65\xa1\x00\x00\x00\x00\x90\x8d\x74\x26\x00", 11),
                                  std::string("\xc7\xc0", 2)})
    EXPECT_NE(text.find(code), std::string::npos);
  std::string tls = program_header("tls.kaz", "TLS");
  EXPECT_FALSE(tls.empty());
  EXPECT_EQ(tls, program_header("tls.lld", "TLS"));
}

TEST(kaz_link_static, relocatable_output_names_its_own_symbols_and_sections)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  // Without unwind tables there is no .eh_frame with relocations of its own, so the names found in
  // tnu_r.o's relocations come from the code.
  ASSERT_TRUE(compile("tnu_main.o", tnu_source, "-O1 -fno-pic -fno-asynchronous-unwind-tables"));
  ASSERT_TRUE(compile("tnu_helper.o", u_source, "-O1 -fno-pic -fno-asynchronous-unwind-tables"));
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -r -o tnu_r.o tnu_main.o tnu_helper.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  // A second linker judges the relocatable file: a wrong symbol index or addend in it would make
  // this link fail or the program's status differ from the 6 worked out at tnu_source.
  ASSERT_TRUE(run_here("ld.lld -m elf_i386 -static -o tnu_r.lld start.o tnu_r.o"));
  EXPECT_EQ(exit_status("qemu-i386 ./tnu_r.lld"), 6);
  std::string relocs = readelf("-rW", "tnu_r.o");
  EXPECT_NE(relocs.find("helper"), std::string::npos) << relocs;
  EXPECT_NE(relocs.find(".data"), std::string::npos) << relocs;
}

TEST(kaz_link_static, equal_strings_are_merged_as_ld_lld_merges_them)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  // sm.o adds up the lengths of the six strings of s1.o and s2.o, three
  // of which are tails of others and one a repeat.
  ASSERT_TRUE(compile("s1.o",
                      "const char *p1(void) { return \"hello world\"; }\n"
                      "const char *p2(void) { return \"world\"; }\n"
                      "const char *p3(void) { return \"shared\"; }\n",
                      "-O1 -fno-pic"));
  ASSERT_TRUE(compile("s2.o",
                      "const char *q1(void) { return \"shared\"; }\n"
                      "const char *q2(void) { return \"another hello world\"; }\n"
                      "const char *q3(void) { return \"d\"; }\n",
                      "-O1 -fno-pic"));
  // The lengths are 11 + 5 + 6 + 6 + 19 + 1 = 48, less 15 gives the exit status 33. A pointer that
  // the merge moved to the wrong place in the kept strings would change one of the lengths.
  ASSERT_TRUE(compile("sm.o",
                      "const char *p1(void), *p2(void), *p3(void), *q1(void), *q2(void), "
                      "*q3(void);\n"
                      "static int length(const char *s) { int n = 0; while (s[n] != 0) n++; "
                      "return n; }\n"
                      "int main(void) { return length(p1()) + length(p2()) + length(p3()) + "
                      "length(q1()) + length(q2()) + length(q3()) - 15; }\n",
                      "-O1 -fno-pic"));
  const std::string inputs = "start.o sm.o s1.o s2.o";
  // ld.lld merges tails only from -O2 on. At its default level it just drops the repeated
  // "shared", and the five strings left would take 12 + 6 + 7 + 20 + 2 = 47 bytes.
  ASSERT_TRUE(lld_static("sm.lld", "-O2 " + inputs));
  EXPECT_EQ(exit_status("qemu-i386 ./sm.lld"), 33);
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -o sm.kaz " + inputs);
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status("qemu-i386 ./sm.kaz"), 33);
  // "another hello world" holds the other two ending in "world" and "d";
  // "shared" is kept once.
  std::string rodata = section_bytes("sm.kaz", ".rodata");
  // 20 bytes for "another hello world" and 7 for "shared", each with its closing zero. Only the
  // sizes are compared with ld.lld's, so the order of the two strings is left open.
  EXPECT_EQ(rodata.size(), 27u);
  EXPECT_EQ(rodata.size(), section_bytes("sm.lld", ".rodata").size());
}

// The CIEs, the FDE count and the FDEs' initial locations of llvm-readelf
// -u, in order.
struct unwind_summary {
  unsigned cies = 0;
  std::string fde_count;
  std::vector<std::string> initial_locations;
};

unwind_summary unwind_of(const std::string &path)
{
  unwind_summary summary;
  // True between the "fde_count:" line and the heading of .eh_frame. Initial locations are
  // collected only there, so they come from the search table; those printed again with the frames
  // themselves are not added a second time.
  bool in_table = false;
  for (const std::string &line : elf_test::lines_of(readelf("-u", path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    if (w.size() >= 2 && w[0] == "fde_count:") {
      summary.fde_count = w[1];
      in_table = true;
    } else if (in_table && w.size() >= 2 && w[0] == "initial_location:") {
      summary.initial_locations.push_back(w[1]);
    } else if (line.find(".eh_frame section at") != std::string::npos) {
      in_table = false;
    } else if (w.size() >= 2 && w[1] == "CIE") {
      // The kind of a record is the second word of its row, after the offset in brackets. Rows of
      // FDEs have another word there and are not counted.
      summary.cies++;
    }
  }
  return summary;
}

// Gives the value as readelf's hex digits, for comparing as text. Asking for eight words skips
// rows without a name. An empty result means that the symbol is not in the table, which the
// garbage collection test relies on.
std::string symbol_value(const std::string &path, const std::string &name)
{
  for (const std::string &line : elf_test::lines_of(readelf("-sW", path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    if (w.size() >= 8 && w.back() == name)
      return w[1];
  }
  return {};
}

TEST(kaz_link_static, frames_share_one_cie_and_lose_the_dropped_copy_of_an_inline_function)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  // Both define the inline function twice in a COMDAT group; the second
  // copy and its FDE go.
  const std::string flags = "-O0 -fno-pic -fno-exceptions -fasynchronous-unwind-tables";
  // At -O0 the calls to twice stay calls and both objects carry a copy of it; inlined, there would
  // be no second copy to drop. The program exits with 6: one() is 1, three() is 2 + 1 = 3, and
  // twice(3) is 6.
  ASSERT_TRUE(compile("in1.o",
                      "inline int twice(int x) { return 2 * x; }\nint three();\n"
                      "extern \"C\" int main() { return twice(three()); }\n",
                      flags, "clang++"));
  ASSERT_TRUE(compile("in2.o",
                      "inline int twice(int x) { return 2 * x; }\nint one() { return 1; }\n"
                      "int three() { return twice(one()) + one(); }\n",
                      flags, "clang++"));
  const std::string inputs = "start.o in1.o in2.o";
  ASSERT_TRUE(lld_static("in.lld", "--eh-frame-hdr " + inputs));
  link_fixtures::link_run run = kaz_link("-b elf32-i386 --eh-frame-hdr -o in.kaz " + inputs);
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status("qemu-i386 ./in.kaz"), 6);
  unwind_summary ours = unwind_of("in.kaz");
  unwind_summary theirs = unwind_of("in.lld");
  // The two C++ objects are compiled with the same flags and bring equal CIEs, which have to
  // become one.
  EXPECT_EQ(ours.cies, 1u) << readelf("-u", "in.kaz");
  // One FDE each for main, one, three and the kept copy of twice; a fifth would be that of the
  // dropped copy.
  EXPECT_EQ(ours.fde_count, "4");
  // The search table is sorted by address, so comparing the lists in order checks the sorting as
  // well as the addresses.
  EXPECT_EQ(ours.initial_locations, theirs.initial_locations);
  EXPECT_EQ(ours.initial_locations.size(), 4u);
  // One copy of the code, where ld.lld put it.
  EXPECT_EQ(section_bytes("in.kaz", ".text"), section_bytes("in.lld", ".text"));
  EXPECT_EQ(symbol_value("in.kaz", "_Z5twicei"), symbol_value("in.lld", "_Z5twicei"));
}

// The "FILE:(SECTION)" names of the lines reporting removed sections.
std::set<std::string> removed_sections(const std::string &report)
{
  // A set, so the order in which a linker reports its removals does not count.
  std::set<std::string> removed;
  for (const std::string &line : elf_test::lines_of(report)) {
    std::size_t at = line.find("removing unused section ");
    // Whatever precedes the phrase is cut off, so a prefix such as the linker's own name makes no
    // difference to the comparison.
    if (at != std::string::npos)
      removed.insert(line.substr(at + std::strlen("removing unused section ")));
  }
  return removed;
}

TEST(kaz_link_static, garbage_collection_removes_what_ld_lld_removes)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  // chained_only is referred to, but just by chain_root, which nothing reaches. The collector
  // therefore has to follow references from the entry point; asking whether a section has some
  // reference to it would keep chained_only and unused_static. The program itself returns 4 + 2 =
  // 6.
  ASSERT_TRUE(compile("gc.o",
                      "static int unused_static(int x) { return x * 3; }\n"
                      "int unused_global(int x) { return unused_static(x) + 1; }\n"
                      "int used_helper(int x) { return x + 2; }\n"
                      "int used_data = 4;\nint unused_data = 7;\nint unused_bss;\n"
                      "const char unused_text[] = \"never read\";\n"
                      "static int chained_only(void) { return 1; }\n"
                      "int chain_root(void) { return chained_only(); }\n"
                      "int main(void) { return used_helper(used_data); }\n",
                      "-O0 -fno-pic -ffunction-sections -fdata-sections"));
  std::string lld_report;
  ASSERT_TRUE(lld_static("gc.lld", "--gc-sections --print-gc-sections start.o gc.o", &lld_report));
  link_fixtures::link_run run =
      kaz_link("-b elf32-i386 --gc-sections --print-gc-sections -o gc.kaz start.o gc.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status("qemu-i386 ./gc.kaz"), 6);
  std::set<std::string> expected = removed_sections(lld_report);
  EXPECT_FALSE(expected.empty()) << lld_report;
  // The expectation is ld.lld's own list, because the section names depend on how the compiler
  // split the object.
  EXPECT_EQ(removed_sections(run.out), expected) << run.out;
  // The globals of removed sections go with them, as from ld.lld's.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(symbol_value("gc.kaz", "unused_global"), "");
  EXPECT_EQ(symbol_value("gc.lld", "unused_global"), "");
}

TEST(kaz_link_static, garbage_collection_keeps_the_sections_the_linker_made)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  // Position-independent code reads counter through ".got", which no
  // relocation of an input reaches.
  ASSERT_TRUE(compile("gc_pic.o",
                      "int counter = 4;\nint unused_fn(void) { return 11; }\n"
                      "int main(void) { return counter + 2; }\n",
                      "-O1 -fPIC -Wa,-mrelax-relocations=no -ffunction-sections -fdata-sections"));
  link_fixtures::link_run run =
      kaz_link("-b elf32-i386 --gc-sections --print-gc-sections -o gc_pic.kaz start.o gc_pic.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status("qemu-i386 ./gc_pic.kaz"), 6);
  // The plain .text is in the list because -ffunction-sections puts each function in a section of
  // its own; what is left in .text is empty and nothing refers to it.
  EXPECT_EQ(removed_sections(run.out),
            (std::set<std::string>{"gc_pic.o:(.text)", "gc_pic.o:(.text.unused_fn)"}));
  // The blanks around the name keep ".got.plt" from matching.
  EXPECT_NE(readelf("-SW", "gc_pic.kaz").find(" .got "), std::string::npos);
}

// x.o: main calls f through a RELA relocation, which an i386 output's
// REL relocation sections cannot take.
std::string rela_object()
{
  elf_image_builder b;
  elf_image_builder::strings names;
  std::uint32_t main_name = names.add("main");
  std::uint32_t f_name = names.add("f");
  // The order of the add calls sets the section numbers that the link and info fields use: .text
  // is 1, the relocations 2, .symtab 3 and .strtab 4. The code is a call, opcode e8 with four
  // displacement bytes, and a return.
  b.add({.name = ".text", .flags = 6, .addralign = 4, .data = std::string("\xe8\0\0\0\0\xc3", 6)});
  // Offset 1 is the displacement behind the opcode. The info word holds symbol 2, which is f, and
  // type 2, R_386_PC32. The addend 0xfffffffc is -4, because the processor counts from the end of
  // the four-byte field. The addend is what makes an entry 12 bytes long instead of 8.
  b.add({.name = ".rela.text", .type = 4, .link = 3, .info = 1, .addralign = 4, .entsize = 12,
         .data = b.u32(1) + b.u32((2 << 8) | 2) + b.u32(0xfffffffc)});
  // Info 1 says that the globals start at index 1, after the null symbol. main is a global
  // function in section 1; f has section 0, which leaves it undefined.
  b.add({.name = ".symtab", .type = 2, .link = 4, .info = 1, .addralign = 4, .entsize = 16,
         .data = b.symbol(0, 0, 0, 0, 0, 0) + b.symbol(main_name, 0, 0, 1, 2, 1)
                 + b.symbol(f_name, 0, 0, 1, 0, 0)});
  b.add({.name = ".strtab", .type = 3, .data = names.bytes});
  return b.build();
}

TEST(kaz_link_static, relocations_of_the_other_size_fail_a_relocatable_link)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  link_fixtures::write("x.o", rela_object());
  // With -r the relocations are copied to the output rather than applied, so the 12-byte entries
  // of x.o meet an output whose entries have 8 bytes.
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -r -o out x.o");
  EXPECT_FALSE(run.ok);
  EXPECT_NE(run.err.find("KAZ: out: relocation size mismatch in x.o section .text\n"),
            std::string::npos)
      << run.err;
  // "test -e" exits with 1 when the file is absent: the failed link must not leave its output
  // behind.
  EXPECT_EQ(exit_status("test -e out"), 1);
}

// CODE whose relocation TYPE at offset 1 names "odd", a symbol of local
// binding among the globals, for which the link makes no entry.
std::string entryless_object(const std::string &code, unsigned type)
{
  elf_image_builder b;
  elf_image_builder::strings names;
  std::uint32_t odd_name = names.add("odd");
  b.add({.name = ".text", .flags = 6, .addralign = 4, .data = code});
  // The symbol index sits above the low byte and the type in it: for type 23 the info word is 256
  // + 23 = 279, symbol 1.
  b.add({.name = ".rel.text", .type = 9, .link = 3, .info = 1, .addralign = 4, .entsize = 8,
         .data = b.u32(1) + b.u32((1 << 8) | type)});
  // Info 1 counts odd among the globals while its own binding is 0, local. Its section is 0 as
  // well, so it is undefined.
  b.add({.name = ".symtab", .type = 2, .link = 4, .info = 1, .addralign = 4, .entsize = 16,
         .data = b.symbol(0, 0, 0, 0, 0, 0) + b.symbol(odd_name, 0, 0, 0, 0, 0)});
  b.add({.name = ".strtab", .type = 3, .data = names.bytes});
  return b.build();
}

TEST(kaz_link_static, relocations_against_a_symbol_without_an_entry_fail_with_its_name)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  // A jump whose 8-bit displacement cannot reach it.
  link_fixtures::write("y.o", entryless_object(std::string("\xeb\0\xc3", 3), 23));
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -o y.kaz y.o");
  EXPECT_FALSE(run.ok);
  // The name has to come from the input's own symbol table, as there is no link entry to take it
  // from. This line is expected on standard output, the GOT message below on the error stream.
  EXPECT_NE(run.out.find("overflow: odd R_386_PC8 0x0 y.o .text 0x1\n"), std::string::npos)
      << run.out << run.err;
  // A load through a GOT slot the scan never counted.
  link_fixtures::write("yg.o", entryless_object(std::string("\x8b\0\0\0\0\xc3", 6), 3));
  run = kaz_link("-b elf32-i386 -o yg.kaz yg.o");
  EXPECT_FALSE(run.ok);
  EXPECT_NE(run.err.find("KAZ: yg.o(.text+0x1): no GOT entry for symbol `odd'\n"),
            std::string::npos)
      << run.out << run.err;
}

TEST(kaz_link_static, a_first_global_index_past_the_symbols_counts_only_the_symbols)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(link_fixtures::build());
  // _start loads its own address through the GOT; the table's first
  // global is claimed to be the 2147483647th of its two symbols.
  elf_image_builder b;
  elf_image_builder::strings names;
  std::uint32_t start = names.add("_start");
  // The load has an opcode and a ModRM byte, so its displacement starts at offset 2, the offset
  // the relocation gives.
  b.add({.name = ".text", .flags = 6, .addralign = 4,
         .data = std::string("\x8b\x83\0\0\0\0\xc3", 7)});
  b.add({.name = ".rel.text", .type = 9, .link = 3, .info = 1, .addralign = 4, .entsize = 8,
         .data = b.u32(2) + b.u32((1 << 8) | 3)});
  // The data holds 32 bytes, two entries of 16. A per-symbol array sized from the info field would
  // need 2147483647 elements, so the number of locals has to be limited to the two symbols
  // present.
  b.add({.name = ".symtab", .type = 2, .link = 4, .info = 0x7fffffff, .addralign = 4,
         .entsize = 16,
         .data = b.symbol(0, 0, 0, 0, 0, 0) + b.symbol(start, 0, 0, 0, 2, 1)});
  b.add({.name = ".strtab", .type = 3, .data = names.bytes});
  link_fixtures::write("many_locals.o", b.build());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -e _start -o many_locals.kaz many_locals.o");
  EXPECT_TRUE(run.ok) << run.out << run.err;
  // The section shows that the GOT reference was counted although the symbol falls among the
  // locals.
  EXPECT_NE(readelf("-SW", "many_locals.kaz").find(" .got "), std::string::npos);
}

} // namespace

