// Whole ELF links through kaz_link: a static program, a relocatable
// output that ld.lld links into a program, a dynamic executable run
// through the system's i386 loader, a shared library that ld.lld and
// kaz_link both link programs against; the ".dynamic" entries the final
// link fills, the hash chains, weak references, and damaged libraries.

#include "link_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using link_fixtures::exit_status;
using link_fixtures::kaz_link;
using link_fixtures::run_here;

bool have_tools()
{
  return link_fixtures::have_tools() && elf_test::have_tool("qemu-i386")
         && elf_test::have_tool("llvm-readobj");
}

bool have_loader() { return access("/lib/ld-linux.so.2", R_OK) == 0; }

const char run_through_loader[] = "qemu-i386 /lib/ld-linux.so.2 --library-path . ./";

// The inputs of these links beyond the shared ones.
bool build()
{
  static const bool built = [] {
    if (!link_fixtures::build_dynamic())
      return false;
    const std::pair<const char *, const char *> sources[] = {
        // Three relative relocations and two against symbols.
        {"rel3.c", "static int a = 1, b = 2, c = 3;\nextern int ext1, ext2;\n"
                   "int *pa = &a, *pb = &b, *pc = &c;\nint *pe = &ext1, *pf = &ext2;\n"},
        // add2 reached through the GOT only: it keeps no PLT entry.
        {"dp.c", "int add2(int);\n"
                 "int main(void) { int (*volatile p)(int) = add2; return p(40); }\n"},
        // shared_var through the GOT beside dm.o's copy of it.
        {"dg.c", "extern int shared_var; int add2(int);\n"
                 "int g(void) { int (*volatile p)(int) = add2; return p(0) - 42 + shared_var; }\n"},
        {"wr.c", "extern int shared_var; int add2(int) __attribute__((weak));\n"
                 "int main(void) { return add2(shared_var); }\n"},
        {"ws.c", "int add2(int); int strong_user(int x) { return add2(x); }\n"},
        // General and local dynamic access to thread-local variables.
        {"libt.c", "__thread int tx = 3;\nstatic __thread int ty = 5;\n"
                   "int tls_sum(void) { ty += 1; tx += ty; return tx; }\n"},
        {"mt.c", "int tls_sum(void); int main(void) { return tls_sum() + 33; }\n"},
        // shared_var is 40 only once the library's constructor has run.
        {"lib3.c", "int shared_var = 0;\nstatic volatile int start = 40;\n"
                   "__attribute__((constructor)) static void set_up(void) { shared_var = start; }\n"
                   "int add2(int x) { return x + 2; }\n"},
    };
    for (auto [name, source] : sources)
      link_fixtures::write(name, source);
    const char *pic = "clang -m32 -ffreestanding -fno-addrsig -O1 -Wa,-mrelax-relocations=no "
                      "-fPIC -c ";
    const char *fixed = "clang -m32 -ffreestanding -fno-addrsig -O1 -fno-pic -c ";
    return run_here(std::string(pic) + "-o rel3.o rel3.c")
           && run_here(std::string(pic) + "-o dp.o dp.c")
           && run_here(std::string(pic) + "-o dg.o dg.c")
           && run_here(std::string(pic) + "-o lib3.o lib3.c")
           && run_here(std::string(pic) + "-o libt.o libt.c")
           && run_here(std::string(fixed) + "-o mt.o mt.c")
           && run_here(std::string(fixed) + "-o wr.o wr.c")
           && run_here(std::string(fixed) + "-o ws.o ws.c");
  }();
  return built;
}

std::string readelf(const std::string &options, const std::string &path)
{
  std::string out;
  run_here("llvm-readelf " + options + " " + path, &out);
  return out;
}

// The relocation lines of llvm-readelf -r: "TYPE SYMBOL" each, in order.
std::vector<std::string> dynamic_relocations(const std::string &path)
{
  std::vector<std::string> found;
  for (const std::string &line : elf_test::lines_of(readelf("-r", path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    if (w.size() >= 3 && w[2].rfind("R_386_", 0) == 0)
      found.push_back(w[2] + (w.size() >= 5 ? " " + w[4] : ""));
  }
  return found;
}

// ".dynamic" as llvm-readelf -d shows it: each tag's name and its first
// value word, in order.
std::vector<std::pair<std::string, std::string>> dynamic_entries(const std::string &path)
{
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string &line : elf_test::lines_of(readelf("-d", path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    if (w.size() >= 3 && w[0].rfind("0x", 0) == 0 && w[1].front() == '(')
      entries.push_back({w[1].substr(1, w[1].size() - 2), w[2]});
  }
  return entries;
}

std::string dynamic_value(const std::string &path, const std::string &tag)
{
  for (const auto &[name, value] : dynamic_entries(path))
    if (name == tag)
      return value;
  return "none";
}

// One row of llvm-readelf --dyn-syms.
struct dynamic_symbol {
  unsigned index;
  std::string bind;
  std::string section;
  std::string name;
};

std::vector<dynamic_symbol> dynamic_symbols(const std::string &path)
{
  std::vector<dynamic_symbol> symbols;
  for (const std::string &line : elf_test::lines_of(readelf("--dyn-syms", path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    if (w.size() == 8 && w[0].back() == ':' && w[0] != "Num:")
      symbols.push_back({static_cast<unsigned>(std::stoul(w[0])), w[4], w[6], w[7]});
  }
  return symbols;
}

// The numbers of a "Name: [1, 2, 3]" line of llvm-readelf --hash-table.
std::vector<unsigned> numbers_after(const std::string &text, const std::string &name)
{
  std::vector<unsigned> numbers;
  for (const std::string &line : elf_test::lines_of(text)) {
    std::size_t at = line.find(name + ": [");
    if (at == std::string::npos)
      continue;
    std::string list = line.substr(at + name.size() + 3);
    for (char &c : list)
      if (c == ',' || c == ']')
        c = ' ';
    std::istringstream in(list);
    for (unsigned n; in >> n;)
      numbers.push_back(n);
  }
  return numbers;
}

// The System V hash of a symbol name.
std::uint32_t sysv_hash(const std::string &name)
{
  std::uint32_t h = 0;
  for (unsigned char c : name) {
    h = (h << 4) + c;
    std::uint32_t g = h & 0xf0000000u;
    if (g != 0)
      h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// ".hash" of PATH reaches every global dynamic symbol from the bucket of
// its name's hash, and each bucket lists its symbols from the last one
// written (the highest index) down to the first.
void expect_hash_chains(const std::string &path)
{
  SCOPED_TRACE(path);
  std::string table = readelf("--hash-table", path);
  std::vector<unsigned> buckets = numbers_after(table, "Buckets");
  std::vector<unsigned> chains = numbers_after(table, "Chains");
  std::vector<dynamic_symbol> symbols = dynamic_symbols(path);
  ASSERT_FALSE(buckets.empty()) << table;
  ASSERT_EQ(chains.size(), symbols.size() + 1) << table;
  std::set<std::string> globals;
  for (const dynamic_symbol &symbol : symbols) {
    if (symbol.bind == "LOCAL")
      continue;
    std::string name = symbol.name.substr(0, symbol.name.find('@'));
    globals.insert(name);
    bool reached = false;
    unsigned previous = ~0u;
    for (unsigned at = buckets[sysv_hash(name) % buckets.size()]; at != 0; at = chains.at(at)) {
      EXPECT_LT(at, previous) << name << "\n" << table;
      if (at >= previous)
        break;
      previous = at;
      reached = reached || at == symbol.index;
    }
    EXPECT_TRUE(reached) << name << "\n" << table;
  }
  std::set<std::string> hashed;
  for (const std::string &line : elf_test::lines_of(readelf("--hash-symbols", path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    if (w.size() == 9 && w[1].back() == ':' && w[0] != "Num")
      hashed.insert(w[8].substr(0, w[8].find('@')));
  }
  EXPECT_EQ(hashed, globals);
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
  // ".rel.plt" is its own: no byte of it in DT_RELSZ.
  EXPECT_EQ(dynamic_value("dm.kaz", "PLTRELSZ"), "8");
  EXPECT_EQ(dynamic_value("dm.kaz", "RELSZ"), "8");
  expect_hash_chains("dm.kaz");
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
  std::set<std::string> versioned;
  for (const dynamic_symbol &symbol : dynamic_symbols("-V libk.so"))
    if (symbol.bind != "LOCAL")
      versioned.insert(symbol.name);
  EXPECT_EQ(versioned, (std::set<std::string>{"add2@@V1", "shared_var@@V1", "V1@@V1"}));
  expect_hash_chains("libk.so");
  // ld.lld's program requires V1 of libk.so.
  std::string needs;
  run_here("llvm-readobj -V dmk.lld", &needs);
  std::size_t at = needs.find("VersionRequirements");
  ASSERT_NE(at, std::string::npos) << needs;
  std::vector<std::string> lines = elf_test::lines_of(needs.substr(at));
  auto follows = [&](const std::string &a, const std::string &b) {
    for (const std::string &line : lines)
      if (elf_test::words_of(line) == std::vector<std::string>{a, b})
        return true;
    return false;
  };
  EXPECT_TRUE(follows("FileName:", "libk.so")) << needs.substr(at);
  EXPECT_TRUE(follows("Name:", "V1")) << needs.substr(at);
  run = kaz_link("-b elf32-i386 -o dmk.kaz start.o dm.o libk.so");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status("qemu-i386 /lib/ld-linux.so.2 --library-path . ./dmk.kaz"), 42);
}

// The tags of ".dynamic" from its first NULL (or the RELCOUNT that took
// its place) to its end; llvm-readelf shows none past the first NULL, the
// section's size tells how many more there are.
std::vector<std::string> tags_from_first_null(const std::string &path)
{
  std::vector<std::pair<std::string, std::string>> entries = dynamic_entries(path);
  std::vector<std::string> tail;
  for (std::size_t i = 0; i < entries.size(); i++)
    if (entries[i].first == "NULL"
        || (entries[i].first == "RELCOUNT" && i + 1 < entries.size()
            && entries[i + 1].first == "NULL"))
      tail.push_back(entries[i].first);
  for (const elf_test::readelf_section &row : elf_test::readelf_sections(link_fixtures::file(path)))
    if (row.name == ".dynamic")
      for (std::size_t shown = entries.size(); shown < row.size / 8; shown++)
        tail.push_back("NULL");
  return tail;
}

// The entries the final link fills in ".dynamic" and the order of the
// dynamic relocations it sorts.
TEST(kaz_link_elf, dynamic_entries_of_the_final_link)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(build());
  struct entry_case {
    const char *output;
    const char *arguments;
    std::vector<std::string> tail;
    std::vector<std::string> relocations;
  };
  const std::vector<std::string> rel3_relocations = {
      "R_386_RELATIVE", "R_386_RELATIVE", "R_386_RELATIVE", "R_386_32 ext1", "R_386_32 ext2"};
  const entry_case cases[] = {
      // Three relative relocations: their count takes the first spare NULL.
      {"librel3.so", "-shared -z combreloc --spare-dynamic-tags 1 rel3.o", {"RELCOUNT", "NULL"},
       rel3_relocations},
      {"librel3s.so", "-shared -z combreloc --spare-dynamic-tags 2 rel3.o",
       {"RELCOUNT", "NULL", "NULL"}, rel3_relocations},
      // The only NULL is the last entry: nothing takes it.
      {"librel3n.so", "-shared -z combreloc rel3.o", {"NULL"}, rel3_relocations},
      // Sorted, the relocations of one symbol stay together and the copy
      // comes after the others of its symbol.
      {"dg.kaz", "-z combreloc start.o dm.o dg.o libl.so", {"NULL"},
       {"R_386_GLOB_DAT shared_var", "R_386_COPY shared_var", "R_386_GLOB_DAT add2",
        "R_386_JUMP_SLOT add2"}},
      // Unsorted they keep the order of their sections.
      {"dg2.kaz", "start.o dm.o dg.o libl.so", {"NULL"},
       {"R_386_GLOB_DAT shared_var", "R_386_GLOB_DAT add2", "R_386_COPY shared_var",
        "R_386_JUMP_SLOT add2"}},
  };
  for (const entry_case &c : cases) {
    SCOPED_TRACE(c.arguments);
    link_fixtures::link_run run =
        kaz_link(std::string("-b elf32-i386 -o ") + c.output + " " + c.arguments);
    ASSERT_TRUE(run.ok) << run.out << run.err;
    EXPECT_EQ(tags_from_first_null(c.output), c.tail) << readelf("-d", c.output);
    if (c.tail.front() == "RELCOUNT") {
      EXPECT_EQ(dynamic_value(c.output, "RELCOUNT"), "3");
    }
    EXPECT_EQ(dynamic_relocations(c.output), c.relocations);
  }
  if (have_loader()) {
    for (const char *program : {"dg.kaz", "dg2.kaz"})
      EXPECT_EQ(exit_status(std::string(run_through_loader) + program), 42) << program;
  }
}

// With a shared object first among the inputs, the linker's sections are
// made in it; they reach the output all the same, its own sections do not.
TEST(kaz_link_elf, a_library_first_among_the_inputs)
{
  if (!have_tools() || !have_loader())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools, qemu-i386 or the i386 loader missing";
  ASSERT_TRUE(build());
  for (const char *library : {"libl.so", "libv.so"}) {
    SCOPED_TRACE(library);
    link_fixtures::link_run run =
        kaz_link(std::string("-b elf32-i386 -o first.kaz ") + library + " start.o dm.o");
    ASSERT_TRUE(run.ok) << run.out << run.err;
    EXPECT_EQ(exit_status(std::string(run_through_loader) + "first.kaz"), 42);
  }
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -shared -o libonly.so libl.so");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(dynamic_value("libonly.so", "NEEDED"), "Shared");
  std::string sections = readelf("-S", "libonly.so");
  EXPECT_NE(sections.find(" .dynsym "), std::string::npos) << sections;
  EXPECT_EQ(sections.find(" .text "), std::string::npos) << sections;
}

// A program that needs versions of a library's symbols names them as
// ld.lld's program does, and the loader, which checks them, runs it.
TEST(kaz_link_elf, a_program_needing_versions_runs)
{
  if (!have_tools() || !have_loader())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools, qemu-i386 or the i386 loader missing";
  ASSERT_TRUE(build());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -o dmv.kaz start.o dm.o libv.so");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  ASSERT_TRUE(run_here("ld.lld -m elf_i386 -o dmv.lld start.o dm.o libv.so"));
  auto versioned_names = [](const std::string &path) {
    std::set<std::string> names;
    for (const dynamic_symbol &symbol : dynamic_symbols("-V " + path))
      if (symbol.bind != "LOCAL")
        names.insert(symbol.name);
    return names;
  };
  EXPECT_EQ(versioned_names("dmv.kaz"), (std::set<std::string>{"add2@V1", "shared_var@V2"}));
  EXPECT_EQ(versioned_names("dmv.kaz"), versioned_names("dmv.lld"));
  EXPECT_EQ(exit_status(std::string(run_through_loader) + "dmv.kaz"), 42);
}

// A shared library's constructor, reached through DT_INIT_ARRAY, runs
// before the program that reads what it set.
TEST(kaz_link_elf, a_library_constructor_runs)
{
  if (!have_tools() || !have_loader())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools, qemu-i386 or the i386 loader missing";
  ASSERT_TRUE(build());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -shared -soname lib3.so -o lib3.so lib3.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(dynamic_value("lib3.so", "INIT_ARRAYSZ"), "4");
  EXPECT_NE(dynamic_value("lib3.so", "INIT_ARRAY"), "0x0");
  run = kaz_link("-b elf32-i386 -o d3.kaz start.o dm.o lib3.so");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status(std::string(run_through_loader) + "d3.kaz"), 42);
}

// A shared library's thread-local variables, reached through
// ___tls_get_addr with a module word and an offset word in the GOT for
// the loader to fill; the system's C library is linked for the loader's
// thread-local setup.  ld.lld's program against the library runs too.
TEST(kaz_link_elf, a_library_with_thread_local_variables)
{
  const char libc[] = "/lib32/libc.so.6";
  if (!have_tools() || !have_loader() || access(libc, R_OK) != 0)
    GTEST_SKIP() << "clang, ld.lld, the llvm tools, qemu-i386 or the i386 C library missing";
  ASSERT_TRUE(build());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -shared -soname libt.so -o libt.so libt.o");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(dynamic_relocations("libt.so"),
            (std::vector<std::string>{"R_386_TLS_DTPMOD32", "R_386_TLS_DTPMOD32 tx",
                                      "R_386_TLS_DTPOFF32 tx", "R_386_JUMP_SLOT ___tls_get_addr"}));
  std::string system = std::string(" ") + libc + " /lib/ld-linux.so.2";
  run = kaz_link("-b elf32-i386 -o mt.kaz start.o mt.o libt.so" + system);
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(exit_status(std::string(run_through_loader) + "mt.kaz"), 42);
  ASSERT_TRUE(run_here("ld.lld -m elf_i386 -dynamic-linker /lib/ld-linux.so.2 -rpath '$ORIGIN' "
                       "-o mt.lld start.o mt.o libt.so" + system));
  EXPECT_EQ(exit_status("qemu-i386 ./mt.lld"), 42);
}

// DT_INIT names a function: its address when the program has it, 0 when
// only a shared object defines it (add2 reached through the GOT keeps no
// PLT entry the program could name).
TEST(kaz_link_elf, the_init_entry)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(build());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -init add2 -o dp.kaz start.o dp.o libl.so");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  EXPECT_EQ(dynamic_value("dp.kaz", "INIT"), "0x0");
  EXPECT_EQ(dynamic_relocations("dp.kaz"), (std::vector<std::string>{"R_386_GLOB_DAT add2"}));
  if (have_loader()) {
    EXPECT_EQ(exit_status(std::string(run_through_loader) + "dp.kaz"), 42);
  }
  run = kaz_link("-b elf32-i386 -init main -o dpm.kaz start.o dp.o libl.so");
  ASSERT_TRUE(run.ok) << run.out << run.err;
  std::string main_address;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-nm " + link_fixtures::file("dpm.kaz")))) {
    std::vector<std::string> w = elf_test::words_of(line);
    if (w.size() == 3 && w[2] == "main")
      main_address = "0x" + w[0].substr(w[0].find_first_not_of('0'));
  }
  EXPECT_EQ(dynamic_value("dpm.kaz", "INIT"), main_address);
}

// A reference that every regular object makes weak is written weak, as
// ld.lld writes it; one strong reference makes it global.
TEST(kaz_link_elf, weak_references)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(build());
  struct weak_case {
    const char *name;
    const char *objects;
    const char *binding;
  };
  for (const weak_case &c : {weak_case{"wr", "start.o wr.o", "WEAK"},
                             weak_case{"wrs", "start.o wr.o ws.o", "GLOBAL"}}) {
    SCOPED_TRACE(c.objects);
    std::string ours = std::string(c.name) + ".kaz";
    std::string theirs = std::string(c.name) + ".lld";
    link_fixtures::link_run run =
        kaz_link("-b elf32-i386 -o " + ours + " " + c.objects + " libl.so");
    ASSERT_TRUE(run.ok) << run.out << run.err;
    ASSERT_TRUE(run_here("ld.lld -m elf_i386 -o " + theirs + " " + c.objects + " libl.so"));
    for (const std::string &path : {ours, theirs}) {
      std::string binding;
      for (const dynamic_symbol &symbol : dynamic_symbols(path))
        if (symbol.name == "add2")
          binding = symbol.bind + " " + symbol.section;
      EXPECT_EQ(binding, std::string(c.binding) + " UND") << path;
    }
    if (have_loader()) {
      EXPECT_EQ(exit_status(run_through_loader + ours), 42);
    }
  }
}

// A copy of PATH with the 32-bit word at byte AT of its section of TYPE
// (as llvm-readelf names types) set to VALUE; AT past the section's
// contents names a field of its section header instead (20 the size).
std::string damaged(const std::string &path, const std::string &type, unsigned long at,
                    std::uint32_t value, const std::string &copy_name, bool header_field = false)
{
  std::string bytes = link_fixtures::read_file(link_fixtures::file(path));
  if (bytes.size() < 52)
    return "";
  for (const elf_test::readelf_section &row : elf_test::readelf_sections(link_fixtures::file(path)))
    if (row.type == type) {
      std::size_t place = header_field
                              ? kaz_load_le32(reinterpret_cast<const unsigned char *>(&bytes[32]))
                                    + 40 * std::size_t{row.index} + at
                              : row.offset + at;
      if (place + 4 > bytes.size())
        return "";
      for (int k = 0; k < 4; k++)
        bytes[place + k] = static_cast<char>((value >> (8 * k)) & 0xff);
      link_fixtures::write(copy_name, bytes);
      return copy_name;
    }
  return "";
}

// Libraries whose ".hash" or version records are damaged: the link ends
// with a clear error, or links within the bounds of what is there.
TEST(kaz_link_elf, damaged_libraries)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld, the llvm tools or qemu-i386 missing";
  ASSERT_TRUE(build());
  struct damage {
    const char *type;
    unsigned long at;
    std::uint32_t value;
    bool header_field;
    // What the link reports; null: it links (the program, which loads the
    // undamaged libv.so, runs).
    const char *error;
  };
  const damage cases[] = {
      {"HASH", 0, 0xffffffff, false, nullptr},       // bucket count
      {"HASH", 4, 0x00ffffff, false, nullptr},       // chain count
      {"HASH", 0, 0, false, nullptr},                // no buckets
      {"HASH", 20, 4, true, nullptr},                // section cut short
      {"VERDEF", 16, 0x7ffffff0, false, "Bad value"}, // next definition past the end
      {"VERDEF", 12, 0x7ffffff0, false, "Bad value"}, // auxiliary entry past the end
      {"VERDEF", 16, 0, false, nullptr},             // one definition only
      {"VERDEF", 20, 12, true, "Bad value"},         // section cut short
      {"VERSYM", 2, 0x7fff, false, "add2: invalid version 32767 (max 3)"},
      {"VERSYM", 20, 2, true, nullptr},              // fewer versions than symbols
  };
  int n = 0;
  for (const damage &d : cases) {
    std::string name = "damaged" + std::to_string(n++) + ".so";
    SCOPED_TRACE(name + " " + d.type + " " + std::to_string(d.at));
    ASSERT_EQ(damaged("libv.so", d.type, d.at, d.value, name, d.header_field), name);
    link_fixtures::link_run run = kaz_link("-b elf32-i386 -o damaged.kaz start.o dm.o " + name);
    EXPECT_EQ(run.ok, d.error == nullptr) << run.out << run.err;
    if (d.error != nullptr) {
      EXPECT_NE(run.err.find(d.error), std::string::npos) << run.err;
    } else if (have_loader()) {
      EXPECT_EQ(exit_status(std::string(run_through_loader) + "damaged.kaz"), 42);
    }
  }
}

} // namespace
