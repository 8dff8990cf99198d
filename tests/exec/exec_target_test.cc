// The exec-file target on real programs: its section table and "info
// target" beside llvm-readelf, the file, exec-file and section commands,
// the transfers served from the sections, opening for writing, and the
// refusals of missing, foreign, truncated and corrupt files.

#include "exec_fixture.h"
#include "test_target.h"

#include "common/external_tools.h"
#include "cli/cli.h"
#include "core/cleanups.h"
#include "core/startup_settings.h"
#include "exec/target_memory.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/scratch_files.h"
#include "readers/readers.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"
#include "symtab/symtab.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <vector>

namespace {

// Returns the whole file as raw bytes. A file that cannot be opened gives an empty string and no
// error, so a caller that indexes into the result should check its size first.
std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The messages and tables under test show resolved paths, so expectations have to be resolved in
// the same way. A path that cannot be resolved comes back unchanged.
std::string real_path(const std::string &path)
{
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Adds symbol loading and the core-file command to the base fixture, along with a scratch
// directory for programs that a test changes or whose open descriptors it counts.
class exec_target_test : public exec_fixture {
protected:
  void SetUp() override
  {
    exec_fixture::SetUp();
    register_program_loading();
    init_core_file_module();
  }
  void TearDown() override
  {
    // Symbol objfiles go first, while the base fixture still has its state. The pointer to the
    // main one must then be cleared, since it would refer to a destroyed object. Write mode and
    // the format setting are globals that some tests change, so they are reset for the next test.
    destroy_all_objfiles();
    main_symbol_objfile = nullptr;
    write_files = 0;
    set_zubtarget("auto");
    exec_fixture::TearDown();
  }

  // The rows "info target" must show for PROGRAM: llvm-readelf's allocated,
  // non-empty sections, and the entry point.
  static std::string readelf_table(const std::string &readelf, const std::string &program)
  {
    std::string rows;
    std::string entry;
    // One run prints both the ELF header, which has the entry point, and the section table. The
    // path is quoted so that spaces in it do not split the command.
    for (const std::string &line : output_lines(readelf + " -S -h -W '" + program + "'")) {
      if (line.find("Entry point address:") != std::string::npos) {
        std::istringstream in(line.substr(line.find(':') + 1));
        std::string hex;
        in >> hex;
        // Without leading zeros, in lower case.
        unsigned long value = std::strtoul(hex.c_str(), nullptr, 16);
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx", value);
        entry = text;
        continue;
      }
      // Parsing starts after the closing bracket because indexes below ten are printed as "[ 1]",
      // and that inner space would shift the fields.
      const std::size_t close = line.find(']');
      if (line.find('[') == std::string::npos || close == std::string::npos)
        continue;
      std::istringstream in(line.substr(close + 1));
      std::string name, type, address, offset, size, entsize, flags;
      in >> name >> type >> address >> offset >> size >> entsize >> flags;
      // This drops the column headings and the sections that take no memory at run time. For a
      // section with no flags the next column is read instead, and being a number it contains no
      // A.
      if (name == "Name" || flags.find('A') == std::string::npos)
        continue;
      const unsigned long low = std::strtoul(address.c_str(), nullptr, 16);
      const unsigned long length = std::strtoul(size.c_str(), nullptr, 16);
      if (length == 0)
        continue;
      char row[128];
      // The end is exclusive: .text of known_bytes starts at 0x08048100, is 0x21 bytes long and is
      // shown as ending at 0x08048121.
      std::snprintf(row, sizeof row, "\t0x%08lx - 0x%08lx is %s\n", low, low + length, name.c_str());
      rows += row;
    }
    return "\tEntry point: " + entry + "\n" + rows;
  }

  scratch_dir dir;
};

// The programs are loaded one after another with no reset between them, so each pass also checks
// that the rows of the previous program are gone.
TEST_F(exec_target_test, info_target_lists_the_sections_llvm_readelf_lists)
{
  const std::string readelf = find_on_path("llvm-readelf");
  if (readelf.empty())
    GTEST_SKIP() << "llvm-readelf is not installed";
  for (const char *name : {"known_bytes", "simple", "simple_stripped"}) {
    SCOPED_TRACE(name);
    const std::string program = real_path(fixture(name));
    ASSERT_EQ(error_of_line("file " + program), "(no error)") << captured_err();
    const std::string expected = "Symbols from \"" + program + "\".\n" + "Local exec file:\n" + "\t`" +
                                 program + "', file type elf32-i386.\n" + readelf_table(readelf, program);
    EXPECT_EQ(output_of_line("info target"), expected);
    EXPECT_EQ(output_of_line("info files"), expected);
  }
}

TEST_F(exec_target_test, exec_file_skips_options_and_drops_the_file_without_a_name)
{
  EXPECT_EQ(error_of_line("exec-file -readnow " + fixture("known_bytes")), "(no error)");
  EXPECT_NE(exec_kaz_file, nullptr);
  EXPECT_TRUE(target_is_stacked(&exec_target));
  EXPECT_STREQ(active_target.short_name, "exec");
  // Dropping the file is announced when the command comes from a terminal and is silent otherwise,
  // as the call with 0 below shows.
  EXPECT_EQ(output_of_line("exec-file", 1), "No executable file now.\n");
  EXPECT_EQ(exec_kaz_file, nullptr);
  EXPECT_FALSE(target_is_stacked(&exec_target));
  EXPECT_EQ(output_of_line("exec-file", 0), "");
  // Options without a name are an error and are not treated as the bare command, which would drop
  // the file.
  EXPECT_EQ(error_of_line("exec-file -readnow -x"), "No executable file name was specified");
  // With 1 a missing file is an error, and with 0 the function returns null.
  EXPECT_EQ(error_of([] { exec_file_name_or_error(1); }),
            "No executable file specified.\nUse the \"file\" or \"exec-file\" command.");
  EXPECT_EQ(exec_file_name_or_error(0), nullptr);
}

TEST_F(exec_target_test, bad_files_are_refused_and_leave_no_exec_target)
{
  const std::string program = read_file(fixture("known_bytes"));
  // The edits and cuts below index into this string, so an unread or very short fixture has to
  // stop the test here.
  ASSERT_GT(program.size(), 0x200u);
  std::string corrupt = program;
  // Section headers said to lie far past the end of the file.
  corrupt[0x20] = '\xff';
  corrupt[0x21] = '\xff';
  corrupt[0x22] = '\xff';
  std::string bad_count = program;
  // The two bytes at 0x30 are the ELF header's section count, which becomes 0x7fff, or 32767
  // sections, far more than the file holds.
  bad_count[0x30] = '\xff';
  bad_count[0x31] = '\x7f';
  struct bad_file {
    const char *name;
    std::string contents;
    const char *error;
  };
  // The 40-byte file is shorter than the 52-byte ELF32 header, so its format is not recognized.
  // The last three entries stop after the common prefix, which leaves the detailed reason open.
  const std::vector<bad_file> files = {
      {"t.txt", "just some text\n", "not in executable format: File format not recognized"},
      {"empty", "", "not in executable format: File format not recognized"},
      {"header_only", program.substr(0, 40), "not in executable format: File format not recognized"},
      {"truncated", program.substr(0, 0x180), "not in executable format: "},
      {"corrupt", corrupt, "not in executable format: "},
      {"bad_count", bad_count, "not in executable format: "},
  };
  for (const bad_file &f : files) {
    SCOPED_TRACE(f.name);
    // A good program is attached before each attempt, so the checks below show that a refused file
    // also removes the earlier one and its target.
    run("exec-file " + fixture("known_bytes"));
    const std::string path = real_path(dir.write(f.name, f.contents));
    const std::string error = error_of_line("exec-file " + path);
    // Matching at position 0 only makes this a prefix comparison.
    EXPECT_EQ(error.rfind("\"" + path + "\": " + f.error, 0), 0u) << error;
    EXPECT_EQ(exec_kaz_file, nullptr);
    EXPECT_FALSE(target_is_stacked(&exec_target));
  }
  EXPECT_EQ(error_of_line("file nosuch"), "nosuch: No such file or directory.");
}

// Only prog.exe exists in the scratch directory, and the stored name is that of the file actually
// opened, suffix included.
TEST_F(exec_target_test, a_name_without_its_exe_suffix_finds_the_file_with_it)
{
  const std::string path = dir.write("prog.exe", read_file(fixture("known_bytes")));
  EXPECT_EQ(error_of_line("exec-file " + dir.file("prog")), "(no error)");
  ASSERT_NE(exec_kaz_file, nullptr);
  EXPECT_EQ(std::string(exec_kaz_file->file_name), real_path(path));
}

TEST_F(exec_target_test, sections_serve_reads_up_to_their_end)
{
  run("exec-file " + fixture("known_bytes"));
  unsigned char bytes[16] = {};
  // .text is 0x08048100 - 0x08048121: a read across its end gets the part
  // inside; one below every section gets nothing.
  EXPECT_EQ(exec_transfer_memory(0x0804811d, bytes, 8, 0, nullptr, &exec_target), 4);
  // The read asked for 8 bytes at 0x0804811d, but .text ends at 0x08048121, so 4 arrive. These are
  // the last bytes of the section.
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{0x00, 0x00, 0xcd, 0x80}));
  EXPECT_EQ(exec_transfer_memory(0x1000, bytes, 8, 0, nullptr, &exec_target), 0);
  // In a gap before a section the answer is the distance to its start.
  EXPECT_EQ(exec_transfer_memory(0x0804a123, bytes, 8, 0, nullptr, &exec_target), -4);
  // .bss has no contents: it reads as zeros.
  std::memset(bytes, 0xee, sizeof bytes);
  EXPECT_EQ(exec_transfer_memory(0x0804a130, bytes, 4, 0, nullptr, &exec_target), 4);
  EXPECT_EQ(bytes[0], 0);
  // Without "set write" the file refuses writes.
  EXPECT_EQ(write_target_bytes(0x0804a127, bytes, 4), EIO);
  // The address is the first one past .text, and the checked read turns the empty transfer into an
  // error.
  EXPECT_EQ(error_of([&] { read_memory_checked(0x08048121, bytes, 1); }),
            "Cannot access memory at address 0x8048121");
}

// Moving .data from 0x0804a127 to 0x2000 must shift both ends of its row. The four bytes then
// answer at 0x2000 to 0x2003, and 0x2004 is already outside.
TEST_F(exec_target_test, the_section_command_moves_a_whole_row)
{
  run("exec-file " + fixture("known_bytes"));
  EXPECT_EQ(output_of_line("section .data 0x2000", 0), "");
  unsigned char bytes[4] = {};
  ASSERT_EQ(read_target_bytes(0x2000, bytes, 4), 0);
  EXPECT_EQ(read_memory_unsigned(0x2000, 4), 0x12345678u);
  EXPECT_EQ(read_target_bytes(0x2004, bytes, 1), EIO);
  // With a terminal the command also prints the updated table. The row has moved again, from
  // 0x2000 to 0x3000, and keeps its length of 4.
  EXPECT_NE(output_of_line("section .data 0x3000", 1).find("\t0x00003000 - 0x00003004 is .data\n"),
            std::string::npos);
  EXPECT_EQ(error_of_line("section .nosuch 1"), "Section .nosuch not found");
  // A section name is cut to 99 characters before the lookup, so the message shows 99 of the 300.
  EXPECT_EQ(error_of_line("section " + std::string(300, 'n') + " 1"),
            "Section " + std::string(99, 'n') + " not found");
  EXPECT_EQ(error_of_line("section"), "Must specify section name and its virtual address");
}

// The three offsets apply to code, data and zero-filled sections in that order. For .data,
// 0x0804a127 + 0x20000 gives 0x0806a127; for .bss, 0x0804a12b + 0x300000 gives 0x0834a12b.
TEST_F(exec_target_test, remote_section_offsets_move_rows_by_their_kind)
{
  run("exec-file " + fixture("known_bytes"));
  shift_exec_sections(0x1000, 0x20000, 0x300000);
  std::string rows = output_of([] { print_exec_files(&exec_target); });
  EXPECT_NE(rows.find("\t0x08049100 - 0x08049121 is .text\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("\t0x0806a127 - 0x0806a12b is .data\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("\t0x0834a12b - 0x0834a16b is .bss\n"), std::string::npos) << rows;
  // The contents move with the row: the first byte of .text is now read at the shifted address.
  EXPECT_EQ(read_memory_unsigned(0x08049100, 1), 0x55u);
}

TEST_F(exec_target_test, verbose_info_target_shows_file_positions)
{
  run("exec-file " + fixture("known_bytes"));
  info_verbose = 1;
  const std::string out = output_of_line("info target");
  // The flag is global and is put back before the check, so it does not stay set for later tests
  // if the expectation fails.
  info_verbose = 0;
  EXPECT_NE(out.find("\t0x08048100 - 0x08048121 @ 0x00000100 is .text\n"), std::string::npos) << out;
}

TEST_F(exec_target_test, with_write_on_the_executable_itself_is_patched)
{
  // The test works on a copy because it changes the program on disk, and the fixture is shared
  // with other tests.
  const std::string path = dir.write("prog", read_file(fixture("known_bytes")));
  // Write mode is switched on before the program is opened, so that it applies to this open.
  run("set write on");
  run("exec-file " + path);
  const unsigned char patch[4] = {0x78, 0x56, 0x34, 0x13};
  ASSERT_EQ(write_target_bytes(0x0804a127, patch, 4), 0);
  EXPECT_EQ(read_memory_unsigned(0x0804a127, 4), 0x13345678u);
  // Dropping the program closes it before the file is read back. The patched address 0x0804a127
  // lies at offset 0x127 in the file, which is where the new bytes are looked for.
  run("exec-file");
  const std::string after = read_file(path);
  EXPECT_EQ(after.substr(0x127, 4), std::string("\x78\x56\x34\x13", 4));
}

TEST_F(exec_target_test, a_rebuilt_executable_is_opened_again)
{
  const std::string path = dir.write("prog", read_file(fixture("known_bytes")));
  run("exec-file " + path);
  // A fixed time in the past differs from the one the file had when it was opened, so the test
  // need not wait for the clock to move on.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  kaz_file *before = exec_kaz_file;
  reopen_exec_file_if_changed();
  EXPECT_NE(exec_kaz_file, nullptr);
  EXPECT_TRUE(target_is_stacked(&exec_target));
  // The recorded modification time shows that the file was opened again. Comparing pointers would
  // prove nothing, since a new object may get the address of the old one.
  EXPECT_EQ(kaz_modification_time(exec_kaz_file), 1000000000);
  // Unchanged, it stays as it is.
  before = exec_kaz_file;
  reopen_exec_file_if_changed();
  EXPECT_EQ(exec_kaz_file, before);
}

// The setting accepts any name, and a wrong one surfaces when a program is next opened, with a
// message of its own. "auto" is stored as a null format.
TEST_F(exec_target_test, the_format_setting_names_the_library_format)
{
  run("set zubtarget binary");
  EXPECT_STREQ(current_target_format, "binary");
  EXPECT_EQ(output_of_line("show zubtarget"), "The current KAZ target is \"binary\".\n");
  run("set zubtarget auto");
  EXPECT_EQ(current_target_format, nullptr);
  run("set zubtarget nosuch-format");
  const std::string error = error_of_line("exec-file " + fixture("known_bytes"));
  EXPECT_EQ(error.rfind("\"" + real_path(fixture("known_bytes")) + "\": could not open as an executable file: ", 0), 0u)
      << error;
}

// The refusal is the same with and without a file name, so it comes before the name matters.
TEST_F(exec_target_test, core_files_need_a_core_layer_target)
{
  EXPECT_EQ(error_of_line("core-file x"), "WYR can't read core files on this machine.");
  EXPECT_EQ(error_of_line("core-file"), "WYR can't read core files on this machine.");
}

// This is a second way to the same state as the exec-file command: the target is stacked and
// memory reads come from the program.
TEST_F(exec_target_test, target_exec_opens_the_exec_target)
{
  EXPECT_EQ(error_of_line("target exec " + fixture("known_bytes")), "(no error)");
  EXPECT_TRUE(target_is_stacked(&exec_target));
  EXPECT_EQ(read_memory_unsigned(0x08048100, 1), 0x55u);
}

}  // namespace

namespace {

TEST_F(exec_target_test, the_section_table_gives_the_addresses_that_place_symbols)
{
  run("exec-file " + fixture("known_bytes"));
  section_address_list *list = section_addresses_from_table(exec_target.sections_begin, exec_target.sections_end);
  std::vector<std::string> rows;
  // The list ends at the first entry without a name. The number after # is the section's position
  // in the table, counted from 0.
  for (const section_address_row &row : list->other) {
    if (row.name == nullptr)
      break;
    char text[96];
    std::snprintf(text, sizeof text, "%s@0x%x#%d", row.name, row.addr, row.sectindex);
    rows.push_back(text);
  }
  // The rows hold their own copies of the names, so the list can be freed before they are
  // compared.
  free_section_address_list(list);
  EXPECT_EQ(rows, (std::vector<std::string>{".text@0x8048100#0", ".rodata@0x8049121#1", ".data@0x804a127#2",
                                            ".bss@0x804a12b#3"}));
}

TEST_F(exec_target_test, a_clean_up_closes_an_object_file)
{
  const std::string path = dir.write("prog", read_file(fixture("known_bytes")));
  kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(kaz_recognize_format(file, kaz_format_object));
  // The count of open descriptors under the scratch directory shows that the file is still open
  // before the clean-up and closed after it.
  EXPECT_EQ(dir.open_descriptors(), 1);
  cleanup_entry *marker = push_close_kaz_cleanup(file);
  // Running the clean-ups back to the marker includes the one just pushed, which closes the file.
  run_cleanups(marker);
  EXPECT_EQ(dir.open_descriptors(), 0);
}

}  // namespace

namespace {

// Symbols and executable share one open file, so it must stay open until both have let go, in
// either order. The descriptor count stays at 1 while one user remains and reaches 0 when the
// second leaves.
TEST_F(exec_target_test, file_opens_the_program_once_for_both_steps)
{
  const std::string path = dir.write("prog", read_file(fixture("known_bytes")));
  run("file " + path);
  ASSERT_NE(main_symbol_objfile, nullptr);
  EXPECT_EQ(main_symbol_objfile->obkaz, exec_kaz_file);
  EXPECT_EQ(dir.open_descriptors(), 1);
  // Without the executable the symbols still read the file.
  run("exec-file");
  EXPECT_EQ(exec_kaz_file, nullptr);
  EXPECT_EQ(dir.open_descriptors(), 1);
  destroy_all_objfiles();
  main_symbol_objfile = nullptr;
  EXPECT_EQ(dir.open_descriptors(), 0);
  // The other way round: the symbols go first, the executable stays.
  run("file " + path);
  destroy_all_objfiles();
  main_symbol_objfile = nullptr;
  EXPECT_EQ(dir.open_descriptors(), 1);
  // The read shows that the file the executable still holds is usable after the symbols are gone,
  // and not merely open.
  EXPECT_EQ(read_memory_unsigned(0x08048100, 1), 0x55u);
  run("exec-file");
  EXPECT_EQ(dir.open_descriptors(), 0);
}

}  // namespace
