// Sections: the shared standard sections, making and finding sections by
// name, unique names, the section symbol, the freeze once output started,
// and the bounds of contents reads and writes.

#include "objfile-lib/kaz.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A record of its own with the binary vector, no stream.
struct file_record {
  // Null if the record could not be made; the constructor and destructor both allow for that.
  kaz_file *file = kaz_new_file_record();
  // The vector is kept by pointer, so one passed in must outlive this record.
  file_record(const kaz_target_vector *vector = &kaz_binary_vector)
  {
    if (file != nullptr)
      file->file_vector = vector;
  }
  // The null check also lets a test delete the record early, provided it then sets file to null.
  ~file_record()
  {
    if (file != nullptr)
      kaz_delete_file_record(file);
  }
};

// Names in the order the library walks the sections. The lambda captures nothing, so it converts
// to the plain callback pointer, and the vector travels through the void pointer.
std::vector<std::string> section_names(kaz_file *file)
{
  std::vector<std::string> names;
  kaz_map_over_sections(
      file,
      [](kaz_file *, kaz_section *section, void *data) {
        static_cast<std::vector<std::string> *>(data)->push_back(section->section_name);
      },
      &names);
  return names;
}

TEST(sections_death, the_first_section_of_a_program_gets_id_16)
{
  // In this style the death test runs the program anew for the child, so sections made by other
  // tests do not shift the ids. The child answers through its exit status: 0 for ids 16 and 17, 2
  // otherwise.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process: no section has been made in it yet.
  EXPECT_EXIT(
      {
        file_record r;
        kaz_section *first = kaz_make_new_section(r.file, ".text");
        kaz_section *second = kaz_make_new_section(r.file, ".data");
        std::exit(first != nullptr && first->section_id == 16 && second->section_id == 17 ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

TEST(standard_sections, shared_constant_records)
{
  // One expected row per shared section. Their ids, 0 to 3, lie below 16, where the ids of made
  // sections begin.
  struct standard {
    kaz_section *section;
    const char *name;
    unsigned id;
    std::uint32_t flags;
  };
  for (const standard &s : {standard{&kaz_com_section, "*COM*", 0, SECTION_IS_COMMON},
                            standard{&kaz_und_section, "*UND*", 1, 0},
                            standard{&kaz_abs_section, "*ABS*", 2, 0},
                            standard{&kaz_ind_section, "*IND*", 3, 0}}) {
    SCOPED_TRACE(s.name);
    EXPECT_STREQ(s.section->section_name, s.name);
    EXPECT_EQ(s.section->section_id, s.id);
    EXPECT_EQ(s.section->section_flags, s.flags);
    // Each one is its own output section and belongs to no file, so code handling them cannot rely
    // on owner_file.
    EXPECT_EQ(s.section->output_section_of, s.section);
    EXPECT_EQ(s.section->owner_file, nullptr);
    EXPECT_NE(s.section->section_state_bits & SECTION_STATE_GC_MARK, 0u);
    kaz_symbol *symbol = s.section->section_symbol;
    ASSERT_NE(symbol, nullptr);
    EXPECT_STREQ(symbol->symbol_name, s.name);
    EXPECT_EQ(symbol->symbol_flags, SYM_SECTION);
    EXPECT_EQ(symbol->symbol_section, s.section);
    // Checked fatally because the next line dereferences the slot.
    ASSERT_NE(s.section->section_symbol_slot, nullptr);
    EXPECT_EQ(*s.section->section_symbol_slot, symbol);
  }
}

TEST(making_sections, by_name_with_the_standard_names_apart)
{
  file_record r;
  ASSERT_NE(r.file, nullptr);
  kaz_section *data = kaz_make_new_section(r.file, ".data");
  ASSERT_NE(data, nullptr);
  // Asking for a name that exists gives back the same section, not an error and not a second one.
  EXPECT_EQ(kaz_make_new_section(r.file, ".data"), data);
  EXPECT_EQ(kaz_make_section_or_existing(r.file, ".data"), data);
  EXPECT_EQ(kaz_find_section(r.file, ".data"), data);

  // Clearing the error shows that refusing a standard name is silent: a caller sees null with no
  // error recorded.
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_make_new_section(r.file, "*UND*"), nullptr);
  EXPECT_EQ(kaz_last_error(), kaz_err_none);
  // Unlike kaz_make_new_section, this call accepts a standard name and hands out the shared
  // record, which is not the file's to change.
  EXPECT_EQ(kaz_make_section_or_existing(r.file, "*ABS*"), &kaz_abs_section);
  EXPECT_EQ(kaz_make_section_or_existing(r.file, "*COM*"), &kaz_com_section);
  // The standard names never enter the file.
  EXPECT_EQ(kaz_find_section(r.file, "*ABS*"), nullptr);
  EXPECT_EQ(kaz_find_section(r.file, "*UND*"), nullptr);
  // Only .data counts so far; the repeated requests and the standard names added nothing.
  EXPECT_EQ(r.file->section_total, 1u);

  // This call makes a section even when the name is taken. Lookups by name keep returning the
  // first, so the second is reachable only by its pointer or by walking the list.
  kaz_section *second = kaz_make_section_always(r.file, ".data");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, data);
  EXPECT_EQ(kaz_find_section(r.file, ".data"), data);
  kaz_section *bss = kaz_make_section_always(r.file, ".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(kaz_find_section(r.file, ".bss"), bss);

  EXPECT_EQ(section_names(r.file), (std::vector<std::string>{".data", ".data", ".bss"}));
  // Numbers count from 0 within the file and follow the list order, whereas ids continue from
  // whatever was made before; only the difference between two ids can be tested here.
  EXPECT_EQ(data->section_number, 0u);
  EXPECT_EQ(second->section_number, 1u);
  EXPECT_EQ(bss->section_number, 2u);
  EXPECT_EQ(second->section_id, data->section_id + 1);
  EXPECT_EQ(bss->owner_file, r.file);
}

TEST(making_sections, each_section_has_its_own_symbol)
{
  file_record r;
  kaz_section *text = kaz_make_new_section(r.file, ".text");
  ASSERT_NE(text, nullptr);
  kaz_symbol *symbol = text->section_symbol;
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->symbol_owner, r.file);
  EXPECT_STREQ(symbol->symbol_name, ".text");
  EXPECT_EQ(symbol->symbol_value, 0u);
  EXPECT_EQ(symbol->symbol_flags, SYM_SECTION);
  EXPECT_EQ(symbol->symbol_section, text);
  // The slot is the address of the section's own symbol field, so a symbol stored in that field
  // later is seen through the slot as well.
  EXPECT_EQ(text->section_symbol_slot, &text->section_symbol);
}

// Stands in for a target that turns down every new section, leaving an error of its own for the
// caller to find.
bool refusing_hook(kaz_file *, kaz_section *)
{
  kaz_record_error(kaz_err_bad_value);
  return false;
}

TEST(making_sections, a_refused_section_is_neither_listed_nor_found)
{
  // A local copy, so the shared binary vector stays unchanged. It is declared before the record
  // and therefore outlives it.
  kaz_target_vector refusing = kaz_binary_vector;
  refusing.section_created_hook = refusing_hook;
  file_record r(&refusing);
  EXPECT_EQ(kaz_make_section_or_existing(r.file, ".text"), nullptr);
  // The hook's error reaches the caller unchanged.
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  EXPECT_EQ(kaz_find_section(r.file, ".text"), nullptr);
  EXPECT_EQ(r.file->section_total, 0u);
  EXPECT_EQ(r.file->section_list, nullptr);
  // Asking again tries again rather than handing out the half-made one.
  EXPECT_EQ(kaz_make_new_section(r.file, ".text"), nullptr);

  // With the accepting vector back, the same name now succeeds, so the earlier refusals left
  // nothing behind that blocks it.
  r.file->file_vector = &kaz_binary_vector;
  kaz_section *text = kaz_make_new_section(r.file, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->section_symbol, nullptr);
  EXPECT_EQ(kaz_find_section(r.file, ".text"), text);
  // Listed exactly once, although it was asked for three times.
  EXPECT_EQ(section_names(r.file), (std::vector<std::string>{".text"}));
}

TEST(making_sections, reset_empties_list_and_index)
{
  file_record r;
  ASSERT_NE(kaz_make_new_section(r.file, ".text"), nullptr);
  ASSERT_NE(kaz_make_new_section(r.file, ".data"), nullptr);
  kaz_reset_section_list(r.file);
  EXPECT_EQ(r.file->section_total, 0u);
  // The name index has to be emptied together with the list, or this lookup would return a section
  // the file no longer lists.
  EXPECT_EQ(kaz_find_section(r.file, ".text"), nullptr);
  EXPECT_TRUE(section_names(r.file).empty());
  kaz_section *again = kaz_make_new_section(r.file, ".text");
  ASSERT_NE(again, nullptr);
  // Numbering starts over at 0 after a reset.
  EXPECT_EQ(again->section_number, 0u);
}

TEST(unique_names, the_first_free_number)
{
  file_record r;
  ASSERT_NE(kaz_make_new_section(r.file, ".text"), nullptr);
  // Without a counter the search starts at 1. The returned name is allocated and the caller frees
  // it.
  char *name = kaz_get_unique_section_name(r.file, ".text", nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, ".text.1");
  // The file keeps the name pointer, so the name stays allocated.
  ASSERT_NE(kaz_make_new_section(r.file, name), nullptr);
  // ".text.1" is now taken, so the search moves on. No section is made under the new name, which
  // is why the next call can return it again.
  char *next = kaz_get_unique_section_name(r.file, ".text", nullptr);
  EXPECT_STREQ(next, ".text.2");
  std::free(next);

  unsigned counter = 1;
  // The counter is read and written: the search starts at 1, passes the taken ".text.1", returns 2
  // and leaves 3, the next number to try.
  next = kaz_get_unique_section_name(r.file, ".text", &counter);
  EXPECT_STREQ(next, ".text.2");
  EXPECT_EQ(counter, 3u);
  std::free(next);
  // 999999 is the largest number that still yields a name.
  counter = 999999;
  next = kaz_get_unique_section_name(r.file, ".text", &counter);
  EXPECT_STREQ(next, ".text.999999");
  std::free(next);
  // The record goes before the name its section points to, and the null keeps the destructor from
  // deleting it twice.
  kaz_delete_file_record(r.file);
  r.file = nullptr;
  std::free(name);
}

TEST(unique_names_death, numbers_beyond_six_digits_stop_the_program)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  file_record r;
  // The first seven-digit number. The pattern accepts any line number, so edits to the library do
  // not break the test.
  unsigned counter = 1000000;
  EXPECT_EXIT(kaz_get_unique_section_name(r.file, ".text", &counter), testing::ExitedWithCode(1),
              "internal error, aborting at section line [0-9]+\n");
}

// A file opened for writing with one 4-byte section that has contents.
class contents : public testing::Test {
protected:
  scratch_dir dir;
  // Uses dir, so it must stay declared after it; members are initialized in declaration order.
  std::string path = dir.file("out.bin");
  kaz_file *file = nullptr;
  kaz_section *section = nullptr;

  // A fatal failure here skips the test body but not TearDown, which is why file starts out null.
  void SetUp() override
  {
    file = kaz_openw(path.c_str(), "binary");
    ASSERT_NE(file, nullptr);
    section = kaz_make_new_section(file, ".data");
    ASSERT_NE(section, nullptr);
    // Without SECTION_HAS_CONTENTS the writes in these tests would be refused.
    kaz_store_section_flags(file, section, SECTION_HAS_CONTENTS | SECTION_LOAD);
    ASSERT_TRUE(kaz_store_section_size(file, section, 4));
  }
  void TearDown() override
  {
    // A test that closes the file itself sets the pointer to null to avoid a second close.
    if (file != nullptr)
      kaz_close_file_only(file);
  }
};

TEST_F(contents, nothing_is_made_or_resized_after_output_started)
{
  // The first successful write is what sets output_started and so begins the freeze.
  EXPECT_TRUE(kaz_write_section_contents(file, section, "abcd", 0, 4));
  EXPECT_TRUE(file->output_started);
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_make_new_section(file, ".bss"), nullptr);
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "Invalid operation");
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_make_section_always(file, ".data"), nullptr);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  // Even a name that already exists is refused now, where before output it would return the
  // section.
  EXPECT_EQ(kaz_make_section_or_existing(file, ".data"), nullptr);
  EXPECT_FALSE(kaz_store_section_size(file, section, 8));
  EXPECT_EQ(section->stored_size, 4u);
  EXPECT_EQ(file->section_total, 1u);
  // Contents can still be written.
  EXPECT_TRUE(kaz_write_section_contents(file, section, "xy", 2, 2));
  // The file is closed before it is read back. "xy" at offset 2 replaced "cd", giving "abxy".
  EXPECT_TRUE(kaz_close_file_only(file));
  file = nullptr;
  EXPECT_EQ(read_whole_file(path), "abxy");
}

struct range_case {
  const char *name;
  std::size_t offset;
  std::size_t count;
  bool ok;
};

TEST_F(contents, writes_stay_inside_the_section)
{
  // Offset and count together may reach 4 but not pass it, so an empty write is fine at 4 and
  // wrong at 5. The last row guards against checking a wrapped sum: SIZE_MAX plus 2 comes to 1,
  // which looks as if it fits.
  const std::vector<range_case> cases = {
      {"all of it", 0, 4, true},
      {"nothing at the end", 4, 0, true},
      {"past the end", 3, 2, false},
      {"offset past the end", 5, 0, false},
      {"count larger than the section", 0, 5, false},
      {"a sum that would wrap", SIZE_MAX, 2, false},
  };
  for (const range_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Successful writes must leave the error untouched, so each row starts from a cleared one.
    kaz_record_error(kaz_err_none);
    EXPECT_EQ(kaz_write_section_contents(file, section, "abcd", c.offset, c.count), c.ok);
    EXPECT_EQ(kaz_last_error(), c.ok ? kaz_err_none : kaz_err_bad_value);
  }
}

TEST_F(contents, writes_need_contents_and_an_output_file)
{
  // This section gets a size but no flags, so the refusal comes from the missing contents and not
  // from the range.
  kaz_section *bss = kaz_make_new_section(file, ".bss");
  ASSERT_NE(bss, nullptr);
  ASSERT_TRUE(kaz_store_section_size(file, bss, 16));
  EXPECT_FALSE(kaz_write_section_contents(file, bss, "abcd", 0, 4));
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "Section has no contents");

  // Only the direction is altered, to reach the check for an output file; it is put back before
  // the writes below and the close.
  file->open_direction = kaz_direction_read;
  EXPECT_FALSE(kaz_write_section_contents(file, section, "abcd", 0, 4));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  // None of the refused writes began output, so sections could still be made at this point.
  EXPECT_FALSE(file->output_started);
  file->open_direction = kaz_direction_write;

  // Relocated contents are bounded by their final size.
  section->section_state_bits |= SECTION_STATE_RELOC_DONE;
  // The stored size is still 4, but once the section is marked relocated the limit is 2: four
  // bytes fail and two succeed.
  section->final_size = 2;
  EXPECT_FALSE(kaz_write_section_contents(file, section, "abcd", 0, 4));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  EXPECT_TRUE(kaz_write_section_contents(file, section, "ab", 0, 2));
}

TEST_F(contents, memory_contents_follow_the_writes)
{
  unsigned char held[4] = {'-', '-', '-', '-'};
  // From here on a write also updates this buffer, not just the file.
  section->memory_contents = held;
  EXPECT_TRUE(kaz_write_section_contents(file, section, "wxyz", 0, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(held), 4), "wxyz");
  // Writing the held bytes themselves copies nothing.
  EXPECT_TRUE(kaz_write_section_contents(file, section, held + 1, 1, 2));
  // The array ends with this function while the file is closed later in TearDown, so the section
  // must not keep pointing at it.
  section->memory_contents = nullptr;
}

TEST(reading_sections, bounds_and_the_kinds_of_contents)
{
  scratch_dir dir;
  std::string path = dir.write("in.bin", "0123456789");
  kaz_file *file = kaz_open_for_reading(path.c_str(), "coff-i386");
  ASSERT_NE(file, nullptr);
  // Built by hand and not part of the file; the reads depend on the flags, sizes and position set
  // here.
  kaz_section section{};
  section.section_flags = SECTION_HAS_CONTENTS;
  section.stored_size = 4;
  section.contents_pos = 3;
  char buffer[8];

  // The offset comes before the count: this is an empty read at the very end, and the next asks
  // for one byte beyond it.
  EXPECT_TRUE(kaz_read_section_contents(file, &section, buffer, 4, 0));
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(kaz_read_section_contents(file, &section, buffer, 4, 1));
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "Bad value");
  EXPECT_FALSE(kaz_read_section_contents(file, &section, buffer, SIZE_MAX, 2));

  std::memset(buffer, 'z', sizeof buffer);
  // The contents begin at file position 3, so offset 1 starts at the digit 4.
  EXPECT_TRUE(kaz_read_section_contents(file, &section, buffer, 1, 3));
  EXPECT_EQ(std::string(buffer, 3), "456");

  // The stored size bounds the read even after relocation.
  section.section_state_bits = SECTION_STATE_RELOC_DONE;
  // Reads differ from writes here: six bytes fit the final size of 8 but not the stored 4, and the
  // read fails.
  section.final_size = 8;
  EXPECT_FALSE(kaz_read_section_contents(file, &section, buffer, 0, 6));
  section.section_state_bits = 0;

  // A section without contents reads as zeros and succeeds; the buffer is filled with 'z' first so
  // that untouched bytes would show.
  section.section_flags = 0;
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_TRUE(kaz_read_section_contents(file, &section, buffer, 0, 4));
  EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));

  // The constructor flag wins over the contents flag. Zeros are returned, and for 8 bytes although
  // the stored size is 4.
  section.section_flags = SECTION_CONSTRUCTOR | SECTION_HAS_CONTENTS;
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_TRUE(kaz_read_section_contents(file, &section, buffer, 0, 8));
  EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0'));

  unsigned char held[4] = {'h', 'e', 'l', 'd'};
  section.section_flags = SECTION_HAS_CONTENTS | SECTION_CONTENTS_IN_MEMORY;
  section.memory_contents = held;
  // Offset 2 into the held bytes gives "ld"; the file's digits are not consulted.
  EXPECT_TRUE(kaz_read_section_contents(file, &section, buffer, 2, 2));
  EXPECT_EQ(std::string(buffer, 2), "ld");
  // Contents said to be in memory that are not there fail the read.
  section.memory_contents = nullptr;
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(kaz_read_section_contents(file, &section, buffer, 2, 2));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  EXPECT_TRUE(kaz_close_file_only(file));
}

TEST(section_flag_names, the_printed_words_in_bit_order)
{
  std::string words;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < kaz_section_flag_name_count; i++) {
    // Strictly greater, starting from 0, so the table can hold neither a zero bit nor a repeated
    // one.
    EXPECT_GT(kaz_section_flag_names[i].bit, previous);
    previous = kaz_section_flag_names[i].bit;
    // A space follows every word, the last included, which is why the expected text ends in one.
    words += std::string(kaz_section_flag_names[i].name) + " ";
  }
  EXPECT_EQ(words, "ALLOC LOAD RELOC READONLY CODE DATA ROM CONSTRUCTOR HAS_CONTENTS "
                   "NEVER_LOAD COFF_SHARED_LIBRARY IS_COMMON ");
}

} // namespace
