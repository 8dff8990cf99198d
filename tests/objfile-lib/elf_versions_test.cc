// Symbol versions of a shared library (with one hidden version) and of a
// program linked against it, against llvm-readelf -V; then the library
// patched so that its version records point outside their section.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "symbol_test_support.h"

namespace {

using namespace symbol_test;

// The fixtures are linked with "clang -fuse-ld=lld", so ld.lld has to be there as well as clang;
// llvm-readelf supplies the expected values.
bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("ld.lld") &&
         elf_test::have_tool("llvm-readelf");
}

// Gives the first blank-delimited word that follows the first KEY in LINE, or empty when KEY is
// absent: "Index: 2  Cnt: 1" with "Cnt: " gives "1". The keys include their colon and blank.
std::string after(const std::string &line, const std::string &key)
{
  std::size_t at = line.find(key);
  if (at == std::string::npos)
    return "";
  std::istringstream words(line.substr(at + key.size()));
  std::string word;
  words >> word;
  return word;
}

// The version records in one layout: "def INDEX COUNT NAME", "need FILE
// COUNT", "aux NAME VERSION" and "sym VERSION[h]" per dynamic symbol.
std::string readelf_versions(const std::string &path)
{
  std::string out;
  // Set while the lines belong to the version-symbol section, whose rows have no field labels and
  // need a parser of their own.
  bool in_symbols = false;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readelf -V " + path))) {
    if (line.find("Version symbols section") != std::string::npos) {
      in_symbols = true;
      continue;
    }
    if (line.find("Version definition section") != std::string::npos ||
        line.find("Version needs section") != std::string::npos)
      in_symbols = false;
    // The section's address line has a colon too and would otherwise be split as if it were a row
    // of entries.
    if (in_symbols && line.find("Addr:") == std::string::npos) {
      std::size_t colon = line.find(':');
      if (colon == std::string::npos)
        continue;
      std::string rest = line.substr(colon + 1);
      // Entries are "N (name)" or "Nh(name)".
      for (std::size_t at = 0; at < rest.size();) {
        // Each pass takes one entry and resumes after its closing parenthesis; a row without a
        // further pair of parentheses ends the loop. "  2 (VERS_1)  3h(VERS_2)" gives "sym 2" and
        // then "sym 3h", the blank before the parenthesis being trimmed from the first.
        while (at < rest.size() && rest[at] == ' ')
          at++;
        std::size_t open = rest.find('(', at);
        std::size_t close = rest.find(')', at);
        if (open == std::string::npos || close == std::string::npos)
          break;
        std::string number = rest.substr(at, open - at);
        while (!number.empty() && number.back() == ' ')
          number.pop_back();
        out += "sym " + number + "\n";
        at = close + 1;
      }
    } else if (line.find("Index: ") != std::string::npos) {
      out += "def " + after(line, "Index: ") + " " + after(line, "Cnt: ") + " " +
             after(line, "Name: ") + "\n";
    } else if (line.find("File: ") != std::string::npos) {
      out += "need " + after(line, "File: ") + " " + after(line, "Cnt: ") + "\n";
    } else if (line.find("Name: ") != std::string::npos && line.find("Version: ") != std::string::npos) {
      out += "aux " + after(line, "Name: ") + " " + after(line, "Version: ") + "\n";
    }
  }
  return out;
}

// Renders the library's own records in the layout of readelf_versions. The two are compared as
// single strings, so the order has to agree as well: symbols, then definitions, then requirements
// with their auxiliaries.
std::string our_versions(kaz_file *file, const symbol_table &table)
{
  elf_file_data *data = elf_data(file);
  // The table leaves out the null symbol at index 0, which llvm-readelf lists with version 0.
  std::string out = "sym 0\n";
  for (long i = 0; i < table.count; i++) {
    auto *symbol = reinterpret_cast<elf_symbol *>(table.pointers[static_cast<std::size_t>(i)]);
    // The low 15 bits are the version index and the top bit marks a hidden version: 0x8002 becomes
    // "sym 2h", 3 becomes "sym 3".
    out += "sym " + std::to_string(symbol->version & 0x7fff) +
           ((symbol->version & 0x8000) != 0 ? "h" : "") + "\n";
  }
  std::string symbols = out;
  out.clear();
  for (unsigned i = 0; i < data->verdef_count; i++) {
    const elf_verdef &def = data->verdefs[i];
    // A slot with a null owner holds no definition, so it has no line in the listing.
    if (def.owner == nullptr)
      continue;
    out += "def " + std::to_string(def.vd_ndx & 0x7fff) + " " + std::to_string(def.vd_cnt) + " " +
           (def.name != nullptr ? def.name : "") + "\n";
  }
  for (elf_verneed *need = data->verneeds; need != nullptr; need = need->next_need) {
    out += std::string("need ") + need->file_name + " " + std::to_string(need->vn_cnt) + "\n";
    for (elf_vernaux *aux = need->first_aux; aux != nullptr; aux = aux->next_aux)
      out += std::string("aux ") + aux->name + " " + std::to_string(aux->vna_other) + "\n";
  }
  return symbols + out;
}

TEST(elf_versions_oracle, records_and_symbol_versions_match_llvm_readelf)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or llvm-readelf missing";
  // The library brings the version definitions and the program the requirements, so the two
  // together exercise both kinds of record.
  for (const std::string &path :
       {elf_test::versioned_library_path(), elf_test::program_using_versioned_library_path()}) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    auto file = elf_test::open_object(path);
    ASSERT_NE(file, nullptr);
    symbol_table table = read_table(file.get(), true);
    ASSERT_TRUE(table.ok);
    EXPECT_EQ(our_versions(file.get(), table), readelf_versions(path));
  }
}

TEST(elf_versions_oracle, the_hidden_version_keeps_its_bit)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string path = elf_test::versioned_library_path();
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  symbol_table table = read_table(file.get(), true);
  ASSERT_TRUE(table.ok);
  // Index 1 is the library's own base definition, so VERS_1 is 2 and VERS_2 is 3. "foo@VERS_1" is
  // the hidden one and reads as 0x8000 + 2; "foo@@VERS_2" is the default and reads as plain 3.
  std::vector<unsigned> foo_versions;
  for (long i = 0; i < table.count; i++) {
    auto *symbol = reinterpret_cast<elf_symbol *>(table.pointers[static_cast<std::size_t>(i)]);
    if (std::string(symbol->symbol.symbol_name) == "foo")
      foo_versions.push_back(symbol->version);
  }
  ASSERT_EQ(foo_versions.size(), 2u);
  EXPECT_NE(std::find(foo_versions.begin(), foo_versions.end(), 0x8002u), foo_versions.end());
  EXPECT_NE(std::find(foo_versions.begin(), foo_versions.end(), 3u), foo_versions.end());
  elf_file_data *data = elf_data(file.get());
  // The base definition counts too, which puts VERS_1 in slot 1. The next_def links follow the
  // slots and end in null.
  ASSERT_EQ(data->verdef_count, 3u);
  EXPECT_STREQ(data->verdefs[1].name, "VERS_1");
  EXPECT_EQ(data->verdefs[0].next_def, &data->verdefs[1]);
  EXPECT_EQ(data->verdefs[2].next_def, nullptr);
}

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The library's bytes and where its version sections are.
struct library_layout {
  std::string bytes;
  std::uint32_t shoff = 0;
  // Zero stands for no such section, since section header 0 is reserved in ELF.
  unsigned versym_index = 0;
  std::uint32_t verdef_offset = 0;
  std::uint32_t verdef_size = 0;
  std::string path;
};

// BYTES is filled only after the library has been built and opened, so callers need to check just
// that it is not empty. The offsets are copied out, because the file is closed on return.
library_layout layout_of_library()
{
  library_layout layout;
  layout.path = elf_test::versioned_library_path();
  if (layout.path.empty())
    return layout;
  auto file = elf_test::open_object(layout.path);
  if (file == nullptr)
    return layout;
  elf_file_data *data = elf_data(file.get());
  layout.bytes = read_file(layout.path);
  layout.shoff = data->header.e_shoff;
  layout.versym_index = data->versym_index;
  layout.verdef_offset = data->verdef_header.sh_offset;
  layout.verdef_size = data->verdef_header.sh_size;
  return layout;
}

// Stores the low WIDTH bytes of VALUE in little-endian order: 0x8000 in 2 bytes is 00 80. BYTES is
// not grown, so AT + WIDTH must lie within it.
void put(std::string &bytes, std::size_t at, std::uint32_t value, unsigned width)
{
  for (unsigned i = 0; i < width; i++)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

TEST(elf_versions_crafted, a_count_mismatch_is_reported_and_reads_no_versions)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  library_layout layout = layout_of_library();
  ASSERT_FALSE(layout.bytes.empty());
  ASSERT_NE(layout.versym_index, 0u);
  // An ELF32 section header is 40 bytes with sh_size at offset 20, so for section 5 the field is
  // at shoff + 220.
  std::string bytes = layout.bytes;
  // sh_size of the version-symbol header: one entry short.
  std::size_t size_at = layout.shoff + 40 * std::size_t{layout.versym_index} + 20;
  std::uint32_t size = static_cast<unsigned char>(bytes[size_at]) |
                       static_cast<unsigned char>(bytes[size_at + 1]) << 8;
  // A version entry is 2 bytes: six symbols take 12, and writing 10 leaves five versions for six
  // symbols.
  put(bytes, size_at, size - 2, 4);
  report_catcher catcher;
  auto file = open_image("short_versym.so", bytes);
  ASSERT_NE(file, nullptr);
  // The mismatch is reported but is no error: the symbols are still read, each with version 0.
  symbol_table table = read_table(file.get(), true);
  ASSERT_TRUE(table.ok);
  for (long i = 0; i < table.count; i++)
    EXPECT_EQ(reinterpret_cast<elf_symbol *>(table.pointers[static_cast<std::size_t>(i)])->version, 0);
  // Adds back the null symbol that the table omits. With 5 symbols in the table the message has
  // version count 5 and symbol count 6.
  long symbols = table.count + 1;
  std::string expected = std::string(kaz_display_name(file.get())) + ": version count (" +
                         std::to_string(symbols - 1) + ") does not match symbol count (" +
                         std::to_string(symbols) + ")";
  EXPECT_NE(std::find(caught_reports().begin(), caught_reports().end(), expected),
            caught_reports().end());
}

TEST(elf_versions_crafted, records_outside_their_section_read_no_versions)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  library_layout layout = layout_of_library();
  ASSERT_FALSE(layout.bytes.empty());
  ASSERT_NE(layout.verdef_size, 0u);
  struct patch {
    const char *what;
    unsigned field;  // offset in the first definition
    unsigned width;
    std::uint32_t value;
  };
  // Index 0x8000 is the hidden bit over index 0, so it is as invalid as plain 0. The vd_next
  // value, added in 32 bits, would wrap to 16 bytes before the record instead of landing past the
  // end.
  const patch patches[] = {
      {"vd_ndx 0", 4, 2, 0},
      {"vd_ndx 0x8000", 4, 2, 0x8000},
      {"vd_aux past the section", 12, 4, 0x7ffffff0},
      {"vd_next past the section", 16, 4, 0xfffffff0},
      {"vd_cnt beyond the section", 6, 2, 0xffff},
  };
  for (const patch &p : patches) {
    SCOPED_TRACE(p.what);
    std::string bytes = layout.bytes;
    put(bytes, layout.verdef_offset + p.field, p.value, p.width);
    // Field and value together keep the names apart, as two patches share field 4.
    auto file = open_image(std::string("bad_verdef_") + std::to_string(p.field) + "_" +
                               std::to_string(p.value) + ".so",
                           bytes);
    ASSERT_NE(file, nullptr);
    // Unlike a count mismatch, a bad definition fails the read outright, leaves no partial records
    // behind and makes the dynamic symbol table unreadable too.
    EXPECT_FALSE(kaz_elf_read_versions(file.get()));
    EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
    EXPECT_EQ(elf_data(file.get())->verdef_count, 0u);
    EXPECT_EQ(elf_data(file.get())->verdefs, nullptr);
    EXPECT_EQ(file->file_vector->read_dyn_symtab(file.get(), nullptr), -1);
  }
}

TEST(elf_versions_crafted, a_requirement_outside_its_section_reads_no_versions)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string path = elf_test::program_using_versioned_library_path();
  ASSERT_FALSE(path.empty());
  std::uint32_t verneed_offset = 0;
  {
    auto file = elf_test::open_object(path);
    ASSERT_NE(file, nullptr);
    verneed_offset = elf_data(file.get())->verneed_header.sh_offset;
    ASSERT_NE(verneed_offset, 0u);
  }
  // The first requirement's vn_aux, and the vna_next of its first
  // auxiliary (which vn_aux 16 puts right after it).
  const unsigned fields[] = {8, 16 + 12};
  // A requirement record is 16 bytes, so 28 is offset 12 of the auxiliary after it. Either field
  // then leads 0x40000000 bytes on, far beyond the section.
  for (unsigned field : fields) {
    SCOPED_TRACE(field);
    std::string bytes = read_file(path);
    put(bytes, verneed_offset + field, 0x40000000, 4);
    auto file = open_image("bad_verneed_" + std::to_string(field), bytes);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(kaz_elf_read_versions(file.get()));
    EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
    EXPECT_EQ(elf_data(file.get())->verneeds, nullptr);
  }
}

} // namespace
