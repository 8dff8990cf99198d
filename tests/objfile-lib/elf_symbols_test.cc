// ELF symbol tables against llvm-nm on compiled fixtures, and crafted
// tables for the cases a compiler never makes: empty tables, bad name
// offsets, unterminated strings, tables past the end of the file.

#include <gtest/gtest.h>

#include <cstring>

#include "symbol_test_support.h"

namespace {

using namespace symbol_test;

// One definition for many symbol kinds: initialized, uninitialized and read-only data, a local and
// a weak function. _start gives the -nostdlib link its entry point.
const char program_source[] = R"(
int counter = 3;
int common_thing;
static int hidden_helper(int x) { return x + counter; }
__attribute__((weak)) int weak_fn(void) { return 1; }
const char message[] = "hi";
int big_array[100];
int main(void) { return hidden_helper(2) + weak_fn(); }
void _start(void) { main(); }
)";

// Two symbols that the C source lacks: a global in a mergeable read-only string section, and a
// weak object that is referenced but not defined, which nm lists as 'v' with a blank value.
const char assembler_source[] = R"(
	.section .rodata.str1.1,"aMS",@progbits,1
	.globl greeting
greeting:
	.asciz "hello"
	.weak maybe_there
	.type maybe_there,@object
	.text
	.globl use_them
	.type use_them,@function
use_them:
	movl maybe_there, %eax
	ret
)";

// _start at the start of ".text" and a function 0x100 past it.
const char start_source[] = R"(
	.text
	.globl _start
	.type _start,@function
_start:
	call later
	.skip 0x100 - 5
	.globl later
	.type later,@function
later:
	ret
)";

// Builds a 32-bit C fixture from the given flags. %o and %s are passed through for elf_test::build
// to fill in.
std::string build_c(const std::string &name, const char *source, const std::string &flags)
{
  return elf_test::build(name, "c", source, "clang -m32 " + flags + " -o %o %s");
}

// The inline function and the two instantiations, add<int> by deduction and add<long> by name, may
// be defined in several objects, so the compiler emits them as weak symbols in section groups.
const char inline_source[] = R"(
inline int twice(int x) { return 2 * x; }
template <class T> T add(T a, T b) { return a + b; }
int use(int v) { return twice(v) + add(v, 1) + add<long>(v, 2); }
)";

struct fixture_case {
  const char *name;
  const char *ext;
  const char *source;
  // The command line with %o and %s in it. An empty one means that the shared versioned library is
  // used instead of a build.
  const char *compile;
  // Rows whose compiler is missing are left out.
  const char *tool = "clang";
};

// program_source appears linked, as an object, and from gcc, so that only the build differs
// between those rows. -fcommon is given because current compilers otherwise put common_thing in
// .bss, and no common symbol would be left to list.
const fixture_case nm_fixtures[] = {
    {"nm_program", "c", program_source,
     "clang -m32 -fcommon -fuse-ld=lld -nostdlib -static -o %o %s"},
    {"nm_object.o", "c", program_source, "clang -m32 -fcommon -c -o %o %s"},
    {"nm_asm.o", "s", assembler_source, "clang -m32 -c -o %o %s"},
    {"versioned_library.so", "c", elf_test::versioned_library_source, ""},
    {"nm_inline.o", "cc", inline_source, "clang++ -m32 -c -o %o %s", "clang++"},
    {"nm_gcc.o", "c", program_source, "gcc -m32 -fPIC -fcommon -c -o %o %s", "gcc"},
    {"nm_gcc_inline.o", "cc", inline_source, "g++ -m32 -fPIC -c -o %o %s", "g++"},
};

// The tools the clang fixtures need. gcc and g++ are not asked for here, since a missing one
// leaves out its own rows and not the whole test.
bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("llvm-nm") &&
         elf_test::have_tool("ld.lld");
}

// Reads each fixture's static table and compares the listing with llvm-nm's text as a whole, so
// names, values, letters and order must all agree.
TEST(elf_symbols_oracle, static_symbols_match_llvm_nm)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or llvm-nm missing";
  for (const fixture_case &c : nm_fixtures) {
    SCOPED_TRACE(c.name);
    if (!elf_test::have_tool(c.tool))
      continue;
    std::string path = *c.compile == '\0'
                           ? elf_test::versioned_library_path()
                           : elf_test::build(c.name, c.ext, c.source, c.compile);
    ASSERT_FALSE(path.empty());
    auto file = elf_test::open_object(path);
    ASSERT_NE(file, nullptr);
    symbol_table table = read_table(file.get(), false);
    ASSERT_TRUE(table.ok);
    // The pointer array holds one entry more than the count, a null that ends it.
    EXPECT_EQ(table.pointers[static_cast<std::size_t>(table.count)], nullptr);
    EXPECT_EQ(file->symbol_count, static_cast<unsigned>(table.count));
    std::string listing = nm_listing(file.get(), table, false);
    // -p turns off sorting, so llvm-nm lists the symbols in table order, as nm_listing must.
    EXPECT_EQ(listing, elf_test::run("llvm-nm -p " + path));
    // Pins two letters by hand, so that a listing without these symbols cannot pass merely because
    // both sides agree.
    if (std::strcmp(c.name, "nm_asm.o") == 0) {
      EXPECT_NE(listing.find("         v maybe_there\n"), std::string::npos);
      EXPECT_NE(listing.find(" R greeting\n"), std::string::npos);
    }
  }
}

// Does the same for the dynamic table. The library defines versioned symbols and the program
// refers to them, so both sides of symbol versioning are covered.
TEST(elf_symbols_oracle, dynamic_symbols_and_versions_match_llvm_nm)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or llvm-nm missing";
  for (const std::string &path :
       {elf_test::versioned_library_path(), elf_test::program_using_versioned_library_path()}) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    auto file = elf_test::open_object(path);
    ASSERT_NE(file, nullptr);
    symbol_table table = read_table(file.get(), true);
    ASSERT_TRUE(table.ok);
    EXPECT_EQ(file->dynamic_symbol_count, static_cast<unsigned>(table.count));
    // Symbols from the dynamic table must carry SYM_DYNAMIC, which tells them from those of the
    // static table.
    for (long i = 0; i < table.count; i++)
      EXPECT_NE(table.pointers[static_cast<std::size_t>(i)]->symbol_flags & SYM_DYNAMIC, 0u);
    EXPECT_EQ(nm_listing(file.get(), table, true), elf_test::run("llvm-nm -p -D " + path));
  }
}

// A relocatable object has no dynamic symbol table. The answer must be -1 with an error set, not a
// size for an empty table.
TEST(elf_symbols_oracle, an_object_without_dynamic_symbols_refuses_them)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  std::string path = build_c("nm_plain.o", program_source, "-fcommon -c");
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_vector->dyn_symtab_space(file.get()), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
}

// In a linked program the symbol table holds addresses, while symbol_value is an offset in the
// section, so reading must subtract the section's address.
TEST(elf_symbols_program, values_are_relative_to_their_sections)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string object = elf_test::build("start.o", "s", start_source, "clang -m32 -c -o %o %s");
  ASSERT_FALSE(object.empty());
  std::string program = elf_test::fixture_dir().file("start_program");
  bool linked = false;
  // Fixes the address of .text so the expected numbers are known: later is stored as 0x08048194
  // and must read as 0x08048194 - 0x08048094 = 0x100.
  elf_test::run("ld.lld -m elf_i386 --section-start=.text=0x08048094 -o " + program + " " + object,
                &linked);
  ASSERT_TRUE(linked);
  auto file = elf_test::open_object(program);
  ASSERT_NE(file, nullptr);
  symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  kaz_symbol *start = find_symbol(table, "_start");
  kaz_symbol *later = find_symbol(table, "later");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(later, nullptr);
  EXPECT_STREQ(later->symbol_section->section_name, ".text");
  // The call instruction takes 5 bytes and .skip adds 0x100 - 5, which puts later exactly 0x100
  // after _start.
  EXPECT_EQ(later->symbol_value, 0x100u);
  EXPECT_EQ(start->symbol_value, 0u);

  char *text = nullptr;
  std::size_t length = 0;
  // open_memstream sets text and length when the stream is flushed or closed, so text is read
  // after fclose. The buffer then belongs to the test, which frees it.
  std::FILE *stream = open_memstream(&text, &length);
  kaz_print_symbol_flags(file.get(), stream, start);
  std::fclose(stream);
  // Printing adds the section's address back: the offset 0 is shown as 08048094, followed by g for
  // global and F for function.
  EXPECT_STREQ(text, "08048094 g     F");
  std::free(text);
}

// With no line tables to consult, nearest_line falls back on the symbols: it names the function
// that covers the offset, and the source file where a file symbol tells it.
TEST(elf_symbols_program, nearest_line_without_debugging_information_names_the_function)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string path = build_c("nm_program", program_source, "-fcommon -fuse-ld=lld -nostdlib -static");
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  kaz_symbol *main_symbol = find_symbol(table, "main");
  ASSERT_NE(main_symbol, nullptr);
  // Starting values that no right answer has, so a result left unwritten is noticed; line has to
  // change from 99 to 0.
  const char *file_name = "unset";
  const char *function = nullptr;
  unsigned line = 99;
  // Five bytes into main, so an exact match on the symbol's value is not enough. The function that
  // starts at or before the offset must be found.
  ASSERT_TRUE(file->file_vector->nearest_line(file.get(), main_symbol->symbol_section,
                                              table.pointers.data(), main_symbol->symbol_value + 5,
                                              &file_name, &function, &line));
  EXPECT_STREQ(function, "main");
  EXPECT_EQ(line, 0u);
  // The local helper follows the file symbol that names its source.
  kaz_symbol *helper = find_symbol(table, "hidden_helper");
  ASSERT_NE(helper, nullptr);
  // The file name is checked for the helper and not for main: in an ELF table the local symbols
  // follow their file symbol, while globals come after all locals and cannot be tied to one.
  ASSERT_TRUE(file->file_vector->nearest_line(file.get(), helper->symbol_section,
                                              table.pointers.data(), helper->symbol_value + 1,
                                              &file_name, &function, &line));
  EXPECT_STREQ(function, "hidden_helper");
  ASSERT_NE(file_name, nullptr);
  // Looks for the name inside the string, so a directory in front of it does not matter.
  EXPECT_NE(std::strstr(file_name, "nm_program.c"), nullptr);
  // Without symbols there is nothing to go on.
  EXPECT_FALSE(file->file_vector->nearest_line(file.get(), main_symbol->symbol_section, nullptr,
                                               main_symbol->symbol_value, &file_name, &function,
                                               &line));
}

// One section per function, enough that section indexes need the
// extension table and reach the values reserved in 16-bit fields.
std::string many_sections_source()
{
  // 66000 function sections take the indexes past 0xff00 (65280), where the 16-bit field can no
  // longer hold them directly, and past 0xffff (65535). Each section holds a single ret and is
  // named after its function, so a symbol's right section can be told from its name.
  std::string source;
  for (int i = 0; i < 66000; i++) {
    std::string name = "f" + std::to_string(i);
    source += ".section .text." + name + ",\"ax\",@progbits\n.globl " + name + "\n.type " + name +
              ",@function\n" + name + ": ret\n";
  }
  return source;
}

// Checks the section of each function twice: by name for all of them, then by header index for
// those whose index equals a reserved 16-bit value.
TEST(elf_symbols_oracle, extended_section_indexes_reach_every_section)
{
  if (!have_tools() || !elf_test::have_tool("llvm-readelf"))
    GTEST_SKIP() << "clang or llvm-readelf missing";
  std::string path =
      elf_test::build("many_sections.o", "s", many_sections_source(), "clang -m32 -c -o %o %s");
  ASSERT_FALSE(path.empty());
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  unsigned functions = 0;
  for (long i = 0; i < table.count; i++) {
    kaz_symbol *symbol = table.pointers[static_cast<std::size_t>(i)];
    if ((symbol->symbol_flags & SYM_FUNCTION) == 0)
      continue;
    functions++;
    // Function f123 must be in .text.f123. An index cut to 16 bits or taken for a reserved value
    // gives another section. ASSERT stops at the first mismatch out of 66000.
    ASSERT_EQ(std::string(symbol->symbol_section->section_name), std::string(".text.") + symbol->symbol_name)
        << symbol->symbol_name;
  }
  // Shows that the loop above really met all the functions and did not pass by skipping them.
  EXPECT_EQ(functions, 66000u);

  // The symbols llvm-readelf puts in headers 0xff00 to 0xffff: indexes that
  // came through the extension table are sections, not reserved values.
  unsigned checked = 0;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readelf -s " + path))) {
    // A symbol row has eight words: number, value, size, type, binding, visibility, section index
    // and name. The heading also has eight, but its fourth is not FUNC.
    std::vector<std::string> words = elf_test::words_of(line);
    if (words.size() != 8 || words[3] != "FUNC")
      continue;
    // Words such as UND or ABS convert to 0 and fall out at the range test below.
    unsigned long index = std::strtoul(words[6].c_str(), nullptr, 10);
    if (index < 0xff00 || index > 0xffff)
      continue;
    kaz_symbol *symbol = find_symbol(table, words[7]);
    ASSERT_NE(symbol, nullptr) << words[7];
    EXPECT_EQ(symbol->symbol_section, kaz_elf_section_of_index(file.get(), static_cast<unsigned>(index)))
        << words[7];
    checked++;
  }
  // 0xff00 to 0xffff is 256 indexes, and each of these sections holds one function.
  EXPECT_EQ(checked, 0x100u);
}

// Reads the file whole, in blocks, until fread returns 0. A file that cannot be opened gives an
// empty string.
std::string file_bytes(const std::string &path)
{
  std::FILE *in = std::fopen(path.c_str(), "rb");
  std::string bytes;
  if (in == nullptr)
    return bytes;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    bytes.append(buffer, got);
  std::fclose(in);
  return bytes;
}

// Overwrites four bytes, least significant first, as a 32-bit little-endian ELF file stores them:
// 0x7ffffff0 becomes f0 ff ff 7f. All four must already be inside the string, since the indexing
// is not checked.
void put32(std::string &bytes, std::size_t at, std::uint32_t value)
{
  for (unsigned i = 0; i < 4; i++)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Reads everything the symbol code reads; the file must be refused or read,
// never past its bytes (the sanitizers watch).
void read_everything(kaz_file *file)
{
  for (bool dynamic : {false, true}) {
    symbol_table table = read_table(file, dynamic);
    // A refused table has ok false and skips the loop; for a damaged file that is as good a result
    // as reading it.
    for (long i = 0; table.ok && i < table.count; i++) {
      kaz_symbol *symbol = table.pointers[static_cast<std::size_t>(i)];
      // A damaged name may read as empty, but the pointer itself must be usable.
      ASSERT_NE(symbol->symbol_name, nullptr);
      const char *file_name = nullptr;
      const char *function = nullptr;
      unsigned line = 0;
      if (!dynamic)
        file->file_vector->nearest_line(file, symbol->symbol_section, table.pointers.data(),
                                        symbol->symbol_value, &file_name, &function, &line);
    }
  }
  // Runs whether or not the symbol tables could be read, because the version sections may be the
  // damaged ones.
  kaz_elf_read_versions(file);
}

// Each section in turn garbled, made huge, or moved to the end of the file.
TEST(elf_symbols_crafted, every_section_spoilt_in_turn_reads_safely)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  // Damaged files are expected to cause reports; they are caught here and not compared with
  // anything.
  report_catcher quiet;
  for (const std::string &path :
       {elf_test::versioned_library_path(), elf_test::program_using_versioned_library_path()}) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    std::string bytes = file_bytes(path);
    // Where a section's header lies in the file, and the offset and size of its contents as that
    // header gives them.
    struct place {
      std::size_t header;
      std::uint32_t offset;
      std::uint32_t size;
    };
    std::vector<place> places;
    {
      auto whole = elf_test::open_object(path);
      ASSERT_NE(whole, nullptr);
      elf_file_data *data = elf_data(whole.get());
      // Starts at 1 because header 0 is the null section. A 32-bit section header is 40 bytes, so
      // header i lies at e_shoff + 40 * i.
      for (unsigned i = 1; i < data->section_header_count; i++)
        places.push_back({data->header.e_shoff + 40 * std::size_t{i},
                          data->section_headers[i]->sh_offset,
                          data->section_headers[i]->sh_size});
    }
    int spoilt = 0;
    for (const place &p : places) {
      for (int how = 0; how < 3; how++) {
        // A fresh copy each time, so an image has one fault only and the damage does not add up.
        std::string image = bytes;
        if (how == 0) {
          // Overwriting needs contents that lie in the file, which a large .bss may not have.
          // Anything before offset 52 is the ELF header, and spoiling that would stop the file
          // from opening before a symbol is read.
          if (std::size_t{p.offset} + p.size > image.size() || p.offset < 52)
            continue;
          std::fill(image.begin() + p.offset, image.begin() + p.offset + p.size, '\xff');
        } else if (how == 1) {
          // sh_size is at byte 20 of the section header. The new size is just under 2 GiB, far
          // more than the file holds.
          put32(image, p.header + 20, 0x7ffffff0);
        } else {
          // sh_offset is at byte 16. Only three bytes remain after the new offset, fewer than a
          // single 16-byte symbol needs.
          put32(image, p.header + 16, static_cast<std::uint32_t>(image.size() - 3));
        }
        auto file = open_image("spoilt_" + std::to_string(spoilt++), image);
        // A null file means that the image was refused on opening, which is accepted too.
        if (file != nullptr)
          read_everything(file.get());
      }
    }
  }
}

TEST(elf_symbols_crafted, a_table_of_only_the_null_symbol_reads_empty)
{
  symbol_image image;
  auto file = open_image("null_only.o", image.build());
  ASSERT_NE(file, nullptr);
  // Room for the closing null pointer alone; the null symbol at index 0 is not counted.
  EXPECT_EQ(file->file_vector->symtab_space(file.get()), static_cast<long>(sizeof(kaz_symbol *)));
  // Filled with a pointer that is not null and is never followed, so the test can see that
  // read_symtab writes the terminator even for an empty table.
  kaz_symbol *array[1] = {reinterpret_cast<kaz_symbol *>(&image)};
  EXPECT_EQ(file->file_vector->read_symtab(file.get(), array), 0);
  EXPECT_EQ(array[0], nullptr);
}

// Crafted symbols, one per rule for turning binding, type and section index into flags, section
// and value. The expected rows below are in the order in which the symbols are added.
TEST(elf_symbols_crafted, flags_sections_and_names_follow_binding_type_and_index)
{
  symbol_image image;
  image.add("local_fn", 4, STB_LOCAL, STT_FUNC, 1);
  // A section symbol usually has no name of its own; the reader gives it its section's name,
  // ".text".
  image.add("", 0, STB_LOCAL, STT_SECTION, 1);
  image.add("global_obj", 8, STB_GLOBAL, STT_OBJECT, 1);
  image.add("undefined_global", 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF);
  // For a common symbol the ELF value, 4 here, is the alignment and the size is 24. The symbol
  // read back has the size as its value.
  image.add("common_global", 4, STB_GLOBAL, STT_OBJECT, SHN_COMMON, 24);
  image.add("absolute", 0x1234, STB_GLOBAL, STT_NOTYPE, SHN_ABS);
  image.add("weak_fn", 0, STB_WEAK, STT_FUNC, 1);
  // 0x3000 is beyond the sections of this small image, and the next symbol has the escape index.
  // Both are expected in the absolute section.
  image.add("far_index", 0, STB_GLOBAL, STT_NOTYPE, 0x3000);
  image.add("escaped", 0, STB_GLOBAL, STT_NOTYPE, SHN_XINDEX);
  auto file = open_image("flags.o", image.build());
  ASSERT_NE(file, nullptr);
  symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  ASSERT_EQ(table.count, 9);

  struct expectation {
    const char *name;
    std::uint32_t flags;
    const kaz_section *section;  // null: ".text"
    std::uint32_t value;
    char letter;
  };
  // Undefined and common symbols are expected without SYM_GLOBAL, although their binding is
  // global. The letter follows the section, so global_obj in .text is 'T' in spite of its object
  // type, and a local symbol gets the lower-case form.
  const expectation expected[] = {
      {"local_fn", SYM_LOCAL | SYM_FUNCTION, nullptr, 4, 't'},
      {".text", SYM_LOCAL | SYM_SECTION | SYM_DEBUG, nullptr, 0, 't'},
      {"global_obj", SYM_GLOBAL | SYM_OBJECT, nullptr, 8, 'T'},
      {"undefined_global", 0, &kaz_und_section, 0, 'U'},
      {"common_global", SYM_OBJECT, &kaz_com_section, 24, 'C'},
      {"absolute", SYM_GLOBAL, &kaz_abs_section, 0x1234, 'A'},
      {"weak_fn", SYM_WEAK | SYM_FUNCTION, nullptr, 0, 'W'},
      {"far_index", SYM_GLOBAL, &kaz_abs_section, 0, 'A'},
      {"escaped", SYM_GLOBAL, &kaz_abs_section, 0, 'A'},
  };
  for (std::size_t i = 0; i < std::size(expected); i++) {
    const expectation &e = expected[i];
    SCOPED_TRACE(e.name);
    kaz_symbol *symbol = table.pointers[i];
    EXPECT_STREQ(symbol->symbol_name, e.name);
    EXPECT_EQ(symbol->symbol_flags, e.flags);
    // Each file has its own .text, so that one is compared by name. The undefined, common and
    // absolute sections are shared objects and are compared by address.
    if (e.section == nullptr)
      EXPECT_STREQ(symbol->symbol_section->section_name, ".text");
    else
      EXPECT_EQ(symbol->symbol_section, e.section);
    EXPECT_EQ(symbol->symbol_value, e.value);
    EXPECT_EQ(kaz_symbol_class(symbol), e.letter);
    EXPECT_EQ(symbol->symbol_owner, file.get());
  }
}

TEST(elf_symbols_crafted, a_name_past_its_table_is_reported_and_reads_empty)
{
  symbol_image image;
  image.add("fine", 0, STB_GLOBAL, STT_FUNC, 1);
  // Gives the name offset directly. The string table is a NUL, "fine" and its NUL, 6 bytes in all,
  // so 5000 is far outside and the report says ">= 6".
  image.add_raw(5000, STB_GLOBAL, STT_FUNC, 1);
  std::string bytes = image.build();
  report_catcher catcher;
  auto file = open_image("bad_name.o", bytes);
  ASSERT_NE(file, nullptr);
  symbol_table table = read_table(file.get(), false);
  // One bad name does not make the table fail; the symbol stays in it with an empty name.
  ASSERT_TRUE(table.ok);
  ASSERT_EQ(table.count, 2);
  EXPECT_STREQ(table.pointers[0]->symbol_name, "fine");
  EXPECT_STREQ(table.pointers[1]->symbol_name, "");
  std::string expected = std::string(kaz_display_name(file.get())) +
                         ": invalid string offset 5000 >= 6 for section `.strtab'";
  // Must stop here when there are no reports, since back() on an empty vector is undefined.
  ASSERT_FALSE(caught_reports().empty());
  EXPECT_EQ(caught_reports().back(), expected);
}

TEST(elf_symbols_crafted, a_string_table_without_its_final_nul_still_ends_the_last_name)
{
  symbol_image image;
  image.add("first", 0, STB_GLOBAL, STT_FUNC, 1);
  image.add("last", 0, STB_GLOBAL, STT_FUNC, 1);
  auto file = open_image("no_nul.o", image.build(false));
  ASSERT_NE(file, nullptr);
  symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  ASSERT_EQ(table.count, 2);
  EXPECT_STREQ(table.pointers[1]->symbol_name, "last");
  // The symbol table's sh_link holds the index of the section with its names.
  unsigned strtab = elf_data(file.get())->symtab_header.sh_link;
  // The table is a NUL at 0, "first" at 1 to 5, a NUL at 6 and "last" at 7 to 10, with nothing
  // after it. Offset 9 is inside "last" and must give "st", as an offset into a shared tail would.
  EXPECT_STREQ(kaz_elf_string_at(file.get(), strtab, 7), "last");
  EXPECT_STREQ(kaz_elf_string_at(file.get(), strtab, 9), "st");
}

TEST(elf_symbols_crafted, a_table_past_the_end_of_the_file_has_no_space)
{
  symbol_image image;
  image.add("only", 0, STB_GLOBAL, STT_FUNC, 1);
  std::string bytes = image.build();
  // Make the symbol table claim far more than the file holds.
  unsigned symtab = static_cast<unsigned>(image.builder.sections.size()) - 1;
  image.builder.put32(bytes, image.builder.header_at(symtab) + 20, 0x7ffffff0);
  auto file = open_image("huge_table.o", bytes);
  ASSERT_NE(file, nullptr);
  // The claimed size is checked against the file before it is turned into a space figure, so no
  // caller allocates for a table that is not there.
  EXPECT_EQ(file->file_vector->symtab_space(file.get()), -1);
  kaz_symbol *array[2] = {};
  EXPECT_EQ(file->file_vector->read_symtab(file.get(), array), -1);
  void *minis = nullptr;
  unsigned entry_size = 0;
  // The generic loader turns the failure into its own error, kaz_err_no_symbols, and also returns
  // -1.
  EXPECT_EQ(kaz_generic_load_minisymbols(file.get(), false, &minis, &entry_size), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_no_symbols);
}

TEST(elf_symbols_crafted, compact_symbols_are_one_pointer_each)
{
  symbol_image image;
  image.add("one", 1, STB_GLOBAL, STT_FUNC, 1);
  image.add("two", 2, STB_GLOBAL, STT_FUNC, 1);
  auto file = open_image("minis.o", image.build());
  ASSERT_NE(file, nullptr);
  void *minis = nullptr;
  unsigned entry_size = 0;
  // Returns the number of symbols and hands over a malloc block, which the caller frees.
  ASSERT_EQ(file->file_vector->load_minisymbols(file.get(), false, &minis, &entry_size), 2);
  EXPECT_EQ(entry_size, sizeof(kaz_symbol *));
  // The block is untyped and is stepped through by the entry size the loader returned, so the
  // second entry starts entry_size bytes in.
  auto *bytes = static_cast<unsigned char *>(minis);
  kaz_symbol *second = file->file_vector->expand_minisymbol(file.get(), false,
                                                            bytes + entry_size, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->symbol_name, "two");
  std::free(minis);
}

// Looks up each dynamic name in a .hash section made by the linker. A name is found only if
// kaz_elf_hash picks the same bucket as the linker did.
TEST(elf_hash, finds_every_dynamic_symbol_in_a_linked_hash_section)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string map = elf_test::fixture_dir().file("versions.map");
  // The result is dropped: the call is here so that the fixture's version script exists before the
  // link below names it.
  elf_test::versioned_library_path();
  std::string path = elf_test::build(
      "hashed_library.so", "c", elf_test::versioned_library_source,
      "clang -m32 -fPIC -shared -fuse-ld=lld -nostdlib -Wl,--hash-style=sysv "
      "-Wl,--version-script=" + map + " -o %o %s");
  ASSERT_FALSE(path.empty());
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  kaz_section *hash = kaz_find_section(file.get(), ".hash");
  ASSERT_NE(hash, nullptr);
  std::vector<unsigned char> bytes(hash->stored_size);
  ASSERT_TRUE(kaz_read_section_contents(file.get(), hash, bytes.data(), 0, bytes.size()));
  // The section is an array of 32-bit words: the bucket count, the chain count, the buckets, then
  // the chains.
  auto word = [&](std::size_t i) { return kaz_load_le32(bytes.data() + 4 * i); };
  std::uint32_t buckets = word(0);
  std::uint32_t chains = word(1);
  // The bucket count is used as a divisor below, so zero must stop the test.
  ASSERT_GT(buckets, 0u);
  ASSERT_EQ(bytes.size(), 4 * (2 + std::size_t{buckets} + chains));
  symbol_table table = read_table(file.get(), true);
  ASSERT_TRUE(table.ok);
  ASSERT_GT(table.count, 0);
  for (long i = 0; i < table.count; i++) {
    const char *name = table.pointers[static_cast<std::size_t>(i)]->symbol_name;
    // The table read leaves out the null symbol, so entry i is symbol i + 1 in the file, and the
    // hash section uses the file's numbering.
    std::uint32_t wanted = static_cast<std::uint32_t>(i + 1);
    bool found = false;
    std::uint32_t steps = 0;
    // A bucket holds the first symbol index and the chain word at that index holds the next, until
    // 0 ends the list. Buckets start at word 2 and chains at word 2 + buckets. The step limit ends
    // the walk if a chain loops back on itself.
    for (std::uint32_t at = word(2 + kaz_elf_hash(name) % buckets); at != 0 && steps <= chains;
         at = word(2 + buckets + at), steps++)
      found = found || at == wanted;
    EXPECT_TRUE(found) << name;
  }
  EXPECT_EQ(kaz_elf_hash(""), 0u);
}

} // namespace
