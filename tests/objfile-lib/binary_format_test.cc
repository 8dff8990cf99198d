// The raw binary format: a file read by name as one ".data" section with
// its three symbols, never chosen without a name, and sections written at
// their distance from the lowest load address.

#include "memimg_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using memimg::loadable;

// Runs in the scratch directory so the file name is the bare "mem.bin".
struct in_directory {
  // Member initializers run before the constructor's body, so this records the directory in force
  // before the body changes it.
  std::string old = std::filesystem::current_path().string();
  explicit in_directory(const std::string &path) { std::filesystem::current_path(path); }
  // In the test below the guard is declared after its scratch_dir and is therefore destroyed
  // first: the process has left the directory by the time scratch_dir's destructor runs. Keep that
  // order of declaration.
  ~in_directory() { std::filesystem::current_path(old); }
};

TEST(binary_format, a_named_file_is_one_data_section_with_three_symbols)
{
  struct row {
    std::string contents;
  };
  // The empty row checks that a zero-length file still gives a section and three symbols, with
  // start, end and size at 0.
  for (const row &r : std::vector<row>{{"hello world!"}, {""}}) {
    scratch_dir dir;
    dir.write("mem.bin", r.contents);
    in_directory here(dir.path());
    kaz_file *file = kaz_open_for_reading("mem.bin", "binary");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(kaz_recognize_format(file, kaz_format_object));
    kaz_section *data = file->section_list;
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->section_name, ".data");
    EXPECT_EQ(data->next_section, nullptr);
    EXPECT_EQ(data->section_flags, 0x243u);
    EXPECT_EQ(data->stored_size, r.contents.size());
    std::string bytes(r.contents.size(), '\0');
    // For the empty row this asks for no bytes at offset 0, which must succeed too.
    EXPECT_TRUE(kaz_read_section_contents(file, data, bytes.data(), 0, bytes.size()));
    EXPECT_EQ(bytes, r.contents);

    // The names, values and classes llvm-nm shows for the same file made an
    // ELF object by llvm-objcopy -I binary.
    std::vector<kaz_symbol *> array(static_cast<std::size_t>(
        file->file_vector->symtab_space(file) / static_cast<long>(sizeof(kaz_symbol *))));
    // symtab_space answers in bytes, so the division gives pointer slots: three symbols and one
    // for the closing null, which read_symtab writes but leaves out of its count of 3.
    ASSERT_EQ(array.size(), 4u);
    ASSERT_EQ(file->file_vector->read_symtab(file, array.data()), 3);
    EXPECT_EQ(array[3], nullptr);
    struct expected {
      const char *name;
      std::uint32_t value;
      char letter;
    } const want[3] = {{"_binary_mem_bin_start", 0, 'D'},
                       {"_binary_mem_bin_end", static_cast<std::uint32_t>(r.contents.size()), 'D'},
                       {"_binary_mem_bin_size", static_cast<std::uint32_t>(r.contents.size()), 'A'}};
    // For "hello world!" both end and size are 12. The end is an address in .data, hence 'D'; the
    // size is a plain number tied to no section, hence the absolute class 'A'.
    for (int i = 0; i < 3; ++i) {
      EXPECT_STREQ(array[i]->symbol_name, want[i].name);
      EXPECT_EQ(array[i]->symbol_value, want[i].value);
      EXPECT_EQ(kaz_symbol_class(array[i]), want[i].letter) << want[i].name;
    }
    kaz_close_file(file);
  }
}

TEST(binary_format, symbol_names_replace_every_other_character)
{
  scratch_dir dir;
  std::string path = dir.write("sub dir/mem-1.bin", "x");
  kaz_file *file = kaz_open_for_reading(path.c_str(), "binary");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(kaz_recognize_format(file, kaz_format_object));
  // The symbol is built from the whole path given to open, directories included, so the slash,
  // space, hyphen and dots must each turn into an underscore.
  std::string expected = "_binary_" + path + "_start";
  for (char &c : expected)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  // Three symbols and the closing null.
  kaz_symbol *array[4];
  file->file_vector->read_symtab(file, array);
  EXPECT_EQ(array[0]->symbol_name, expected);
  kaz_close_file(file);
}

TEST(binary_format, never_chosen_without_a_target_name)
{
  scratch_dir dir;
  for (const char *contents : {"\x01\x02\x03", "", "plain text\n"}) {
    std::string path = dir.write("raw", contents);
    kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    // Two outcomes pass: no format accepts the contents, or another format than binary does.
    if (kaz_recognize_format(file, kaz_format_object)) {
      EXPECT_NE(file->file_vector, &kaz_binary_vector);
    }
    kaz_close_file(file);
  }
}

TEST(binary_format, sections_land_at_their_distance_from_the_lowest_load_address)
{
  scratch_dir dir;
  std::string path = dir.file("out.bin");
  // The sections are listed out of address order. The base is 0x1000, from .first, so .second goes
  // to 0x1100 - 0x1000 = 0x100. Without the loadable flags, .note must neither pull the base down
  // to 0x10 nor reach the file.
  ASSERT_TRUE(memimg::write_image(path, "binary",
                                  {{".second", loadable, 0x1100, std::string(8, 'b')},
                                   {".first", loadable, 0x1000, std::string(16, 'a')},
                                   {".note", SECTION_HAS_CONTENTS, 0x10, "zz"}}));
  // The image ends at 0x100 + 8 = 0x108, and the gap from 0x10 to 0x100 must read as zeros.
  std::string expected(0x108, '\0');
  expected.replace(0, 16, std::string(16, 'a'));
  expected.replace(0x100, 8, std::string(8, 'b'));
  EXPECT_EQ(read_whole_file(path), expected);
}

TEST(binary_format, a_section_below_the_lowest_load_address_is_warned_about)
{
  memimg::report_capture capture;
  scratch_dir dir;
  std::string path = dir.file("out.bin");
  // The base stays 0x1000 because .low is not loadable, so its distance 0 - 0x1000 wraps in 32
  // bits to 0xfffff000, the offset the warning quotes.
  memimg::write_image(path, "binary",
                      {{".text", loadable, 0x1000, "abcd"},
                       {".low", SECTION_ALLOC | SECTION_HAS_CONTENTS, 0, "xy"}});
  EXPECT_NE(capture.text().find("Warning: Writing section `.low' to huge (ie negative) file "
                                "offset 0xfffff000."),
            std::string::npos)
      << capture.text();
  // The bytes of .low are left out, and .text still starts at offset 0.
  EXPECT_EQ(read_whole_file(path), "abcd");
}

} // namespace
