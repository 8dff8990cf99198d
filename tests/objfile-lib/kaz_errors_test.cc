// The library's error texts and reports, display names, and the front-end
// queries on a whole file: flags, relocations, core files, signedness,
// address parsing and printing, and saving and restoring a file's state.

#include "objfile-lib/report_capture.h"
#include "objfile-lib/kaz.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The codes are held as int so that values outside the enumeration, such as -1, can be passed too.
// They must give the fixed invalid-code text instead of reading past a table of messages.
TEST(error_texts, every_code_and_beyond)
{
  const std::vector<std::pair<int, const char *>> cases = {
      {kaz_err_none, "No error"},
      {kaz_err_bad_target, "Invalid kaz target"},
      {kaz_err_wrong_format, "File in wrong format"},
      {kaz_err_wrong_member_format, "Archive object file in wrong format"},
      {kaz_err_bad_operation, "Invalid operation"},
      {kaz_err_no_memory, "Memory exhausted"},
      {kaz_err_no_symbols, "No symbols"},
      {kaz_err_no_archive_map, "Archive has no index; run ranlib to add one"},
      {kaz_err_no_more_members, "No more archived files"},
      {kaz_err_bad_archive, "Malformed archive"},
      {kaz_err_unrecognized, "File format not recognized"},
      {kaz_err_ambiguous, "File format is ambiguous"},
      {kaz_err_no_contents, "Section has no contents"},
      {kaz_err_unrepresentable, "Nonrepresentable section on output"},
      {kaz_err_needs_debug_section, "Symbol needs debug section which does not exist"},
      {kaz_err_bad_value, "Bad value"},
      {kaz_err_truncated, "File truncated"},
      {kaz_err_too_big, "File too big"},
      {kaz_err_invalid_code, "#<Invalid error code>"},
      {20, "#<Invalid error code>"},
      {25, "#<Invalid error code>"},
      {-1, "#<Invalid error code>"},
  };
  for (const auto &[code, text] : cases)
    EXPECT_STREQ(kaz_error_text(code), text) << "code " << code;
}

// For kaz_err_system the text is chosen from errno at the time of the call, so errno is set
// directly before each one. 99999 is no known error number and shows the fallback text with the
// number in it.
TEST(error_texts, system_error_uses_errno)
{
  errno = EACCES;
  EXPECT_STREQ(kaz_error_text(kaz_err_system), std::strerror(EACCES));
  errno = 99999;
  EXPECT_STREQ(kaz_error_text(kaz_err_system), "undocumented error #99999");
}

// A null prefix and an empty one both leave out the leading "prefix: ". The row with
// kaz_err_system checks that the text of errno comes after the prefix just like a fixed text.
TEST(error_texts, print_error_with_and_without_prefix)
{
  struct print_case {
    kaz_error_code code;
    int errnum;
    const char *prefix;
    std::string expected;
  };
  const std::vector<print_case> cases = {
      {kaz_err_unrecognized, 0, "t.txt", "t.txt: File format not recognized\n"},
      {kaz_err_unrecognized, 0, "", "File format not recognized\n"},
      {kaz_err_truncated, 0, nullptr, "File truncated\n"},
      {kaz_err_system, ENOENT, "p", std::string("p: ") + std::strerror(ENOENT) + "\n"},
  };
  for (const print_case &c : cases) {
    kaz_record_error(c.code);
    testing::internal::CaptureStderr();
    // Set after the capture starts, because starting it opens files and may change errno, and as
    // close as possible to the call that reads it.
    errno = c.errnum;
    kaz_print_error(c.prefix);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

using kaz_test::reports;
using kaz_test::capture_report;

// Calls the default hook with printf-style arguments. Without a program name the line starts with
// "KAZ: ", and the newline is added by the hook, not by the caller.
TEST(reports, default_report_names_the_program_when_set)
{
  testing::internal::CaptureStderr();
  kaz_error_hook("%s: warning %d", "x.o", 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "KAZ: x.o: warning 3\n");

  kaz_set_report_program("wyr");
  testing::internal::CaptureStderr();
  kaz_error_hook("hello");
  // Null brings back the default "KAZ" prefix. Later tests in the same process expect that prefix,
  // so the name must not stay set.
  kaz_set_report_program(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "wyr: hello\n");
}

// A failed library assertion is only a report: it passes through the installed hook and control
// comes back to the caller, unlike kaz_internal_abort, which ends the process.
TEST(reports, assertion_goes_through_the_hook_and_returns)
{
  // The list of reports is shared between tests, so it is emptied first; the size check below
  // would otherwise count reports from an earlier test.
  reports.clear();
  kaz_report_fn previous = kaz_install_report_hook(capture_report);
  EXPECT_EQ(kaz_report_hook(), capture_report);
  kaz_report_assertion("section", 123);
  // The old hook goes back before the ASSERT, which leaves the test when it fails and would
  // otherwise keep the capturing hook installed for the tests that follow.
  kaz_install_report_hook(previous);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "KAZ 20030315 20030315 assertion fail section:123");
}

// Null arguments are caught by an assertion inside the library, and the call then returns null
// instead of using them.
TEST(reports, assertion_on_a_null_debug_link_argument_gives_no_link)
{
  reports.clear();
  kaz_report_fn previous = kaz_install_report_hook(capture_report);
  EXPECT_EQ(get_debug_link_info(nullptr, nullptr), nullptr);
  kaz_install_report_hook(previous);
  ASSERT_EQ(reports.size(), 1u);
  // Searches only up to the colon, since the number after it is a source line and moves whenever
  // that source is edited.
  EXPECT_NE(reports[0].find("assertion fail opncls:"), std::string::npos);
}

// EXPECT_EXIT runs the call in a child process and checks both its exit code and its standard
// error, so the test itself survives the exit.
TEST(reports_death_test, internal_abort_prints_both_lines_and_exits_1)
{
  EXPECT_EXIT(kaz_internal_abort("cache", 42, "kaz_cache_lookup_worker"),
              testing::ExitedWithCode(1),
              "KAZ: KAZ 20030315 20030315 internal error, aborting at cache line 42 in "
              "kaz_cache_lookup_worker\n\nKAZ: Please report this bug.\n\n");
  // A null function name drops the " in ..." part, and the message ends right after the line
  // number.
  EXPECT_EXIT(kaz_internal_abort("section", 7, nullptr), testing::ExitedWithCode(1),
              "KAZ: KAZ 20030315 20030315 internal error, aborting at section line 7\n\n"
              "KAZ: Please report this bug.\n\n");
}

// A file kept in memory has nothing on disk to ask about, so kaz_stat treats the request as an
// internal error and exits with 1 instead of returning a failure.
TEST(reports_death_test, stat_of_an_in_memory_file_is_an_internal_error)
{
  kaz_file *file = kaz_new_file_record();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(kaz_make_memory_writable(file));
  struct stat status;
  EXPECT_EXIT(kaz_stat(file, &status), testing::ExitedWithCode(1), "aborting at kazio line");
  // Still needed here: the exit happened in the child process, and the parent's record is
  // untouched.
  kaz_delete_file_record(file);
}

// A record made with kaz_new_member_record knows its archive, and its display name becomes
// "archive(member)". A record made on its own shows just its file name.
TEST(display_names, members_show_their_archive)
{
  kaz_file *archive = kaz_new_file_record();
  ASSERT_NE(archive, nullptr);
  archive->file_name = "libx.a";
  kaz_file *member = kaz_new_member_record(archive);
  ASSERT_NE(member, nullptr);
  member->file_name = "foo.o";
  EXPECT_STREQ(kaz_display_name(archive), "libx.a");
  EXPECT_STREQ(kaz_display_name(member), "libx.a(foo.o)");

  // A longer pair needs a bigger buffer than the last one.
  std::string long_name(300, 'm');
  member->file_name = long_name.c_str();
  EXPECT_EQ(kaz_display_name(member), "libx.a(" + long_name + ")");
  // Going back to a short name after the 300-character one shows that nothing of the longer text
  // is left behind in the result.
  member->file_name = "b.o";
  EXPECT_STREQ(kaz_display_name(member), "libx.a(b.o)");
  // The member is deleted before the archive it was created from.
  kaz_delete_file_record(member);
  kaz_delete_file_record(archive);
}

// A record of VECTOR in FORMAT with DIRECTION, without any stream.
kaz_file *bare_file(const kaz_target_vector *vector, kaz_format format, kaz_direction direction)
{
  // Returns null when no record can be made, which the callers check. The caller owns the record
  // and gives it back with kaz_delete_file_record.
  kaz_file *file = kaz_new_file_record();
  if (file == nullptr)
    return nullptr;
  file->file_name = "bare";
  file->file_vector = vector;
  file->file_format = format;
  file->open_direction = direction;
  return file;
}

// The format is checked first, then the direction: only an object opened purely for writing takes
// flags, and a read-write file is refused like a read-only one. A flag that the target does not
// support also fails, but by then the flags have been stored, as the ihex row shows.
TEST(front_end, store_file_flags_checks_format_direction_and_mask)
{
  struct flags_case {
    const char *what;
    const kaz_target_vector *vector;
    kaz_format format;
    kaz_direction direction;
    std::uint32_t flags;
    bool result;
    kaz_error_code error;
    // Kept apart from result because the ihex row fails and still changes file_flags. Where
    // nothing is stored, the flags keep the zero of a new record.
    bool stored;
  };
  const std::vector<flags_case> cases = {
      {"ihex keeps no flags", &kaz_ihex_vector, kaz_format_object, kaz_direction_write,
       FILE_HAS_SYMBOLS, false, kaz_err_bad_operation, true},
      {"binary marks executables", &kaz_binary_vector, kaz_format_object, kaz_direction_write,
       FILE_EXECUTABLE, true, kaz_err_none, true},
      {"not an object", &kaz_binary_vector, kaz_format_archive, kaz_direction_write,
       FILE_EXECUTABLE, false, kaz_err_wrong_format, false},
      {"opened for reading", &kaz_binary_vector, kaz_format_object, kaz_direction_read,
       FILE_EXECUTABLE, false, kaz_err_bad_operation, false},
      {"opened read-write", &kaz_binary_vector, kaz_format_object, kaz_direction_read_write,
       FILE_EXECUTABLE, false, kaz_err_bad_operation, false},
  };
  for (const flags_case &c : cases) {
    SCOPED_TRACE(c.what);
    kaz_file *file = bare_file(c.vector, c.format, c.direction);
    ASSERT_NE(file, nullptr);
    // Clears the error left by the previous row, so that the success row can expect kaz_err_none
    // and a failing row cannot pass on an old code.
    kaz_record_error(kaz_err_none);
    EXPECT_EQ(kaz_store_file_flags(file, c.flags), c.result);
    EXPECT_EQ(kaz_last_error(), c.error);
    EXPECT_EQ(file->file_flags, c.stored ? c.flags : 0u);
    kaz_delete_file_record(file);
  }
}

// Asks an object and an archive for things that their format or target cannot answer. Each query
// has its own failure value, such as -1, null, 0 or false, and most also record an error.
TEST(front_end, queries_refuse_files_of_the_wrong_format)
{
  kaz_file *object = bare_file(&kaz_coff_i386_vector, kaz_format_object, kaz_direction_read);
  kaz_file *archive = bare_file(&kaz_coff_i386_vector, kaz_format_archive, kaz_direction_read);
  ASSERT_NE(object, nullptr);
  ASSERT_NE(archive, nullptr);

  kaz_record_error(kaz_err_none);
  // The null section does no harm, because the format is refused before the section is looked at;
  // the same goes for the null arguments of kaz_read_relocs below.
  EXPECT_EQ(kaz_reloc_space_needed(archive, nullptr), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_read_relocs(archive, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);

  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_core_failing_command(object), nullptr);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_core_failing_signal(object), 0);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  kaz_record_error(kaz_err_none);
  // The object stands in for both the core file and the executable. Not being a core file, it is
  // refused with a wrong-format error, where the two queries above give a bad operation.
  EXPECT_FALSE(kaz_core_matches_executable(object, object));
  EXPECT_EQ(kaz_last_error(), kaz_err_wrong_format);

  kaz_record_error(kaz_err_none);
  // This COFF target does not say whether its addresses are signed, so the answer is -1 for
  // unknown with an error recorded, neither 0 nor 1.
  EXPECT_EQ(kaz_vma_is_signed(object), -1);
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "File in wrong format");
  EXPECT_EQ(kaz_address_size(object), -1);
  EXPECT_FALSE(kaz_select_alt_machine(object, 0));
  // For a target without program segments there is nothing to record, and the call reports
  // success, so callers need not check the target first.
  EXPECT_TRUE(kaz_record_segment(object, 1, true, 5, true, 0x1000, false, false, 0, nullptr));
  // The store is silently ignored for this target, and the value read back is still 0.
  kaz_store_global_pointer(object, 0x8000);
  EXPECT_EQ(kaz_global_pointer(object), 0u);

  kaz_delete_file_record(object);
  kaz_delete_file_record(archive);
}

// "used" is the distance from the start of the text to the end pointer that the parser sets. Base
// 0 follows the prefix: 0x1f is hexadecimal and stops at the space after 4 characters, while 017
// is octal, 1 * 8 + 7 = 15. With "zz" nothing is parsed, and the end pointer stays at the start.
TEST(front_end, addresses_parse_and_print)
{
  struct parse_case {
    const char *text;
    int base;
    kaz_vma value;
    std::size_t used;
  };
  const std::vector<parse_case> cases = {
      {"0x1f rest", 0, 0x1f, 4}, {"017", 0, 15, 3}, {"017", 10, 17, 3}, {"zz", 16, 0, 0}};
  for (const parse_case &c : cases) {
    const char *end = nullptr;
    EXPECT_EQ(kaz_parse_address(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.used) << c.text;
  }

  kaz_file *file = bare_file(&kaz_binary_vector, kaz_format_object, kaz_direction_read);
  ASSERT_NE(file, nullptr);
  char *text = nullptr;
  std::size_t length = 0;
  std::FILE *stream = open_memstream(&text, &length);
  ASSERT_NE(stream, nullptr);
  kaz_print_address(file, stream, 0xbeef);
  // The text of an open_memstream stream is settled only once it is flushed or closed, so the
  // close comes before the comparison. The buffer belongs to the caller, who frees it.
  std::fclose(stream);
  // The address is padded with zeros to eight digits for this file.
  EXPECT_STREQ(text, "0000beef");
  std::free(text);
  kaz_delete_file_record(file);
}

// Follows the sequence used when trying out a format: save the state, let a reader change the
// file, then restore it. Saving also blanks the file, which is why the checks between the two
// calls expect no sections, no format data and the unknown architecture.
TEST(front_end, restore_puts_back_sections_and_gives_back_pool_memory)
{
  kaz_file *file = bare_file(&kaz_binary_vector, kaz_format_unknown, kaz_direction_read);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(kaz_make_section_or_existing(file, ".text"), nullptr);
  // Two flags with different fates: FILE_IN_MEMORY says how the file is stored and survives the
  // save, while FILE_HAS_SYMBOLS is cleared by it and comes back with the restore.
  file->file_flags = FILE_HAS_SYMBOLS | FILE_IN_MEMORY;
  // Only the address of this variable matters; it shows whether the pointer is cleared and put
  // back.
  int format_data = 0;
  file->format_data = &format_data;
  ASSERT_TRUE(kaz_assign_arch_mach(file, kaz_arch_i386, 0));
  const kaz_arch_record *arch = file->arch_record;

  kaz_saved_state saved{};
  ASSERT_TRUE(kaz_save_state(file, &saved));
  EXPECT_EQ(file->section_total, 0u);
  EXPECT_EQ(kaz_find_section(file, ".text"), nullptr);
  EXPECT_EQ(file->file_flags, FILE_IN_MEMORY);
  EXPECT_EQ(file->format_data, nullptr);
  EXPECT_EQ(file->arch_record, &kaz_unknown_arch);

  // A reader tries the file: it takes pool memory and makes sections.
  saved.marker = kaz_pool_alloc(file, 64);
  ASSERT_NE(saved.marker, nullptr);
  ASSERT_NE(kaz_make_section_or_existing(file, ".data"), nullptr);
  ASSERT_NE(kaz_make_section_or_existing(file, ".bss"), nullptr);

  // Drops the two sections of the trial, brings back the one saved before, and clears the marker
  // once the pool memory from it onwards is released.
  kaz_restore_state(file, &saved);
  EXPECT_EQ(saved.marker, nullptr);
  EXPECT_EQ(file->section_total, 1u);
  ASSERT_NE(kaz_find_section(file, ".text"), nullptr);
  EXPECT_EQ(kaz_find_section(file, ".data"), nullptr);
  EXPECT_EQ(file->file_flags, FILE_HAS_SYMBOLS | FILE_IN_MEMORY);
  EXPECT_EQ(file->format_data, &format_data);
  EXPECT_EQ(file->arch_record, arch);
  // New sections go on after the restored list.
  kaz_section *next = kaz_make_section_or_existing(file, ".rodata");
  ASSERT_NE(next, nullptr);
  // Checks the link itself as well as the count: if the end of the list still pointed at a dropped
  // section, ".rodata" would be counted but not reached from ".text".
  EXPECT_EQ(file->section_list->next_section, next);
  EXPECT_EQ(file->section_total, 2u);
  kaz_delete_file_record(file);
}

// The other way to end a save: the file keeps what was made since, and the saved sections are let
// go. The count is 1 for ".new" alone, not 2.
TEST(front_end, dropped_state_keeps_the_new_sections)
{
  kaz_file *file = bare_file(&kaz_binary_vector, kaz_format_unknown, kaz_direction_read);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(kaz_make_section_or_existing(file, ".old"), nullptr);
  kaz_saved_state saved{};
  ASSERT_TRUE(kaz_save_state(file, &saved));
  ASSERT_NE(kaz_make_section_or_existing(file, ".new"), nullptr);
  kaz_drop_saved_state(file, &saved);
  EXPECT_NE(kaz_find_section(file, ".new"), nullptr);
  EXPECT_EQ(kaz_find_section(file, ".old"), nullptr);
  EXPECT_EQ(file->section_total, 1u);
  kaz_delete_file_record(file);
}

} // namespace
