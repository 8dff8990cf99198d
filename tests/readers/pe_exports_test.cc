// The export-table reader on a DLL linked by lld-link: under a "pe-i386"
// vector its exports become "KERNEL!name" and "name" at the addresses
// llvm-readobj gives, of the kind of the section they lie in; any other
// vector, and images whose tables point outside the export data, record
// nothing they cannot follow.

#include "readers/pe_exports.h"

#include "core/capture_fixture.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/scratch_files.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"
#include "tool_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include "common/test_regex.h"
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using msym_rows = std::vector<std::tuple<std::string, core_addr, int>>;

std::string file_bytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The image's sections as llvm-readobj lists them: name, RVA, size.
struct pe_section {
  std::string name;
  std::uint32_t rva;
  std::uint32_t size;
};

std::vector<pe_section> readobj_sections(const std::string &path)
{
  std::string text = run_tool("llvm-readobj --sections " + path);
  std::regex row(R"(Name: (\S+) \([^)]*\)\s+VirtualSize: (0x[0-9A-F]+)\s+VirtualAddress: (0x[0-9A-F]+))");
  std::vector<pe_section> sections;
  for (std::sregex_iterator i(text.begin(), text.end(), row), end; i != end; ++i)
    sections.push_back({(*i)[1], static_cast<std::uint32_t>(std::stoul((*i)[3], nullptr, 16)),
                        static_cast<std::uint32_t>(std::stoul((*i)[2], nullptr, 16))});
  return sections;
}

core_addr readobj_image_base(const std::string &path)
{
  std::string text = run_tool("llvm-readobj --file-headers " + path);
  std::smatch m;
  std::regex base(R"(ImageBase: (0x[0-9A-F]+))");
  return std::regex_search(text, m, base) ? std::stoull(m[1], nullptr, 16) : 0;
}

// The vector under which the reader acts: the binary vector's operations
// under the export reader's name.
const kaz_target_vector &pe_test_vector()
{
  static const kaz_target_vector vector = [] {
    kaz_target_vector v = *kaz_find_target("binary");
    v.vector_name = "pe-i386";
    return v;
  }();
  return vector;
}

class pe_exports : public capture_fixture {
protected:
  void TearDown() override
  {
    while (object_files != nullptr)
      destroy_objfile(object_files);
    capture_fixture::TearDown();
  }

  // PATH opened under VECTOR with its sections at the image base plus
  // their RVAs, as a PE reader of the library would present them.
  objfile *open_image(const std::string &path, const kaz_target_vector &vector)
  {
    paths.push_back(path);
    kaz_file *kfile = kaz_open_for_reading(paths.back().c_str(), "binary");
    if (kfile == nullptr)
      return nullptr;
    kfile->file_vector = &vector;
    kfile->file_format = kaz_format_object;
    // Damaged copies keep the fixture's sections.
    core_addr base = readobj_image_base(fixture("KERNEL.DLL"));
    for (const pe_section &s : readobj_sections(fixture("KERNEL.DLL"))) {
      names.push_back(s.name);
      kaz_section *section = kaz_make_section_always(kfile, names.back().c_str());
      section->section_vma = section->section_lma = base + s.rva;
      section->stored_size = s.size;
      section->section_flags = SECTION_ALLOC | SECTION_LOAD;
    }
    objfile *file = create_objfile(kfile, 0);
    default_section_offsets(file, nullptr);
    return file;
  }

  msym_rows exports_of(objfile *file)
  {
    begin_minimal_symbol_collection();
    load_pe_exports(file);
    install_collected_minimal_symbols(file);
    msym_rows rows;
    for (int i = 0; i < file->minimal_symbol_count; ++i)
      rows.emplace_back(file->msymbols[i].name, file->msymbols[i].value.address,
                        file->msymbols[i].type);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::deque<std::string> paths;
  std::deque<std::string> names;
  scratch_dir scratch;
};

TEST_F(pe_exports, a_dlls_exports_are_minimal_symbols_at_the_tools_addresses)
{
  std::string path = fixture("KERNEL.DLL");
  core_addr base = readobj_image_base(path);
  ASSERT_NE(base, 0u);
  // The oracle's exports: name and RVA.
  std::string text = run_tool("llvm-readobj --coff-exports " + path);
  std::regex row(R"(Name: (\w+)\s+RVA: (0x[0-9A-F]+))");
  std::map<std::string, core_addr> rva;
  for (std::sregex_iterator i(text.begin(), text.end(), row), end; i != end; ++i)
    rva[(*i)[1]] = std::stoull((*i)[2], nullptr, 16);
  ASSERT_EQ(rva.size(), 2u) << text;

  objfile *file = open_image(path, pe_test_vector());
  ASSERT_NE(file, nullptr);
  clear_captured();
  msym_rows wanted = {{"Bar", base + rva["Bar"], msym_data},
                      {"Foo", base + rva["Foo"], msym_text},
                      {"KERNEL!Bar", base + rva["Bar"], msym_data},
                      {"KERNEL!Foo", base + rva["Foo"], msym_text}};
  EXPECT_EQ(exports_of(file), wanted);
  EXPECT_EQ(captured_out(), "Minimal symbols from KERNEL.DLL...");
}

TEST_F(pe_exports, another_vector_records_and_prints_nothing)
{
  kaz_target_vector other = pe_test_vector();
  other.vector_name = "pei-x86-64";
  objfile *file = open_image(fixture("KERNEL.DLL"), other);
  ASSERT_NE(file, nullptr);
  clear_captured();
  EXPECT_TRUE(exports_of(file).empty());
  EXPECT_EQ(captured_out(), "");
}

// Damaged copies of the DLL: each one's export directory patched.
TEST_F(pe_exports, positions_outside_the_export_data_are_not_followed)
{
  std::string image = file_bytes(fixture("KERNEL.DLL"));
  ASSERT_GT(image.size(), 0x40u);
  std::uint32_t header = kaz_load_le32(image.data() + 0x3c);
  std::uint32_t export_rva = kaz_load_le32(image.data() + header + 120);
  // The export directory's file position, through the section holding it.
  std::uint32_t directory = 0;
  unsigned count = kaz_load_le16(image.data() + header + 6);
  std::uint32_t table = header + 24 + kaz_load_le16(image.data() + header + 20);
  for (unsigned i = 0; i < count; i++) {
    const char *entry = image.data() + table + 40 * i;
    std::uint32_t va = kaz_load_le32(entry + 12);
    if (va <= export_rva && export_rva < va + kaz_load_le32(entry + 8))
      directory = kaz_load_le32(entry + 20) + (export_rva - va);
  }
  ASSERT_NE(directory, 0u);

  struct damage {
    const char *name;
    unsigned field;  // offset in the export directory
    std::uint32_t value;
    bool printed;
    std::size_t symbols;
  };
  const damage cases[] = {
      {"the DLL name outside", 12, 0x7fffffff, false, 0},
      {"the name table outside", 32, 0x7fffff00, true, 0},
      {"the ordinal table outside", 36, 0xfffffffe, true, 0},
      {"the address table outside", 28, 0x10, true, 0},
      {"a name count past the tables", 24, 0xffffffff, true, 4},
  };
  for (const damage &c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = image;
    kaz_store_le32(c.value, damaged.data() + directory + c.field);
    std::string path = scratch.write("damaged.dll", damaged);
    objfile *file = open_image(path, pe_test_vector());
    ASSERT_NE(file, nullptr);
    clear_captured();
    EXPECT_EQ(exports_of(file).size(), c.symbols);
    EXPECT_EQ(!captured_out().empty(), c.printed);
    destroy_objfile(file);
    paths.pop_back();
  }
  // A file too short for its headers is left alone.
  objfile *file = open_image(scratch.write("short.dll", image.substr(0, 0x50)), pe_test_vector());
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(exports_of(file).empty());
}

} // namespace
