// Symbol-file loading through its commands and its library entry points:
// the errors of symbol-file and add-symbol-file, the rows add-symbol-file
// places a file by, memory images without a reader, the extension table,
// the debug-link search with zlib's CRC as the oracle, the program search
// path and the reread of changed files.

#include "symtab/symfile.h"
#include "symtab/symfile_private.h"
#include "symtab/symtab.h"

#include "arch/arch.h"
#include "cli/cli.h"
#include "cli/command_fixture.h"
#include "cli/settings.h"
#include "languages/languages.h"
#include "objfile-lib/elf_image_builder.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/scratch_files.h"
#include "readers/readers.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symtab_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

// Loaded files are recorded under their resolved name, so expected names go through the same
// resolution. This matters when the scratch directory is reached through a symbolic link. A path
// that cannot be resolved is returned as given.
std::string resolved_name(const std::string &path)
{
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// A small S-record file: a header record, one data record and a termination record. It holds
// memory contents and no symbols.
const std::string srec_image = "S007000070726F6740\n"
                               "S11810005589E55DC368656C6C6F2C20776F726C64000000006C\n"
                               "S9031000EC\n";
// The Intel hex counterpart: one data record and the end-of-file record.
const std::string ihex_image = ":151000005589E55DC368656C6C6F2C20776F726C640000000070\n"
                               ":00000001FF\n";

// Runs the symbol-file commands against files in a scratch directory. The state they work on is
// global, the objfile list, the current wyrarch and info_verbose, so SetUp saves or prepares it
// and TearDown puts it back.
class symfile_test : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    // The previous vector is remembered before the default one replaces it, so TearDown can
    // restore what other tests had.
    previous_vector = current_wyrarch;
    current_wyrarch = default_vector();
    register_builtin_commands();
    register_symbol_file_commands();
    register_extension_commands();
    register_debug_link_settings();
    saved_verbose = info_verbose;
    // Several tests compare whole outputs, and verbose mode adds text to them, so it starts
    // switched off.
    info_verbose = 0;
  }

  void TearDown() override
  {
    // The objfiles are destroyed while the vector they were loaded under is still the current one,
    // and before the base fixture goes.
    destroy_all_objfiles();
    current_wyrarch = previous_vector;
    info_verbose = saved_verbose;
    command_fixture::TearDown();
  }

  // Gives the error message of a command line, or "(no error)" when the line succeeds.
  std::string error_of_line(const std::string &line)
  {
    return error_of([&] { run(line); });
  }

  int count_objfiles()
  {
    int count = 0;
    for (objfile *file : all_objfiles()) {
      (void)file;
      count++;
    }
    return count;
  }

  // As a member the directory is destroyed after TearDown has run, so the files are still there
  // while the objfiles are being destroyed.
  scratch_dir dir;
  int saved_verbose = 0;
  wyrarch *previous_vector = nullptr;
};

TEST_F(symfile_test, symbol_file_refuses_what_it_cannot_load)
{
  // One file exists but has no recognizable format, and the other name is never created, so the
  // failures to open and to recognize are told apart.
  std::string text = dir.write("notes.txt", "just some text\n");
  std::string missing = dir.file("nosuch");
  struct row {
    std::string line;
    std::string message;
  };
  // Options alone do not count as a file name. The error for a missing file repeats the name as
  // typed, while the error for an unreadable format quotes the resolved name of the file that was
  // opened.
  const std::vector<row> rows = {
      {"symbol-file -readnow", "no symbol file name was specified"},
      {"symbol-file -mapped -readnow", "no symbol file name was specified"},
      {"symbol-file -x prog", "unknown option `-x'"},
      {"symbol-file " + missing, missing + ": No such file or directory."},
      {"symbol-file " + text,
       "\"" + resolved_name(text) + "\": can't read symbols: File format not recognized."},
  };
  for (const row &r : rows)
    EXPECT_EQ(error_of_line(r.line), r.message) << r.line;
  // None of the failed loads may leave an objfile behind in the list.
  EXPECT_EQ(count_objfiles(), 0);
}

TEST_F(symfile_test, add_symbol_file_wants_a_file_and_an_address)
{
  // The text address takes the first row and the loop adds 63 named sections, which makes 64, the
  // most that are accepted. The ".last" pair in the table below is the 65th.
  std::string rows_line = "add-symbol-file f.srec 0x1000";
  for (int i = 1; i < 64; i++)
    rows_line += " -s .s" + std::to_string(i) + " " + std::to_string(i);
  struct row {
    std::string line;
    std::string message;
  };
  // f.srec is never written, so these messages come from checking the command line and not from
  // opening the file. Trailing blanks after the name do not count as an address.
  const std::vector<row> rows = {
      {"add-symbol-file", "add-symbol-file takes a file name and an address"},
      {"add-symbol-file f.srec", "add-symbol-file takes a file name and an address"},
      {"add-symbol-file f.srec   ", "add-symbol-file takes a file name and an address"},
      {"add-symbol-file f.srec 0x1000 extra",
       "USAGE: add-symbol-file <filename> <textaddress> [-mapped] [-readnow] [-s <secname> "
       "<addr>]*"},
      {rows_line + " -s .last 0x9000", "Too many sections specified."},
  };
  // The longest line has more than sixty pairs, so a failure shows just its first 60 characters.
  for (const row &r : rows)
    EXPECT_EQ(error_of_line(r.line), r.message) << r.line.substr(0, 60);
  EXPECT_EQ(count_objfiles(), 0);
}

TEST_F(symfile_test, add_symbol_file_prints_its_rows_and_loads_the_image)
{
  std::string path = dir.write("f.srec", srec_image);
  // An address without 0x is read as decimal, so 2000 is printed as 0x7d0. The trailing -q adds no
  // row and causes no error.
  std::string out = output_of([&] { run("add-symbol-file " + path + " 0x1000 -s .data 2000 -q"); });
  EXPECT_EQ(out, "add symbol table from file \"" + path + "\" at\n\t.text_addr = 0x1000\n"
                 "\t.data_addr = 0x7d0\n(no debugging symbols found)...");
  ASSERT_EQ(count_objfiles(), 1);
  // A memory image is added without a symbol reader, is marked as loaded by the user and does not
  // become the main symbol file.
  EXPECT_EQ(object_files->reader, nullptr);
  EXPECT_NE(object_files->flags & objfile_flag_user_loaded, 0);
  EXPECT_EQ(main_symbol_objfile, nullptr);

  // A section name whose address never came is no row, whether the line
  // ends or the next pair begins.
  for (const char *tail : {" -s .bss -s .data 2000", " -s .data 2000 -s .bss"}) {
    out = output_of([&] { run("add-symbol-file " + path + " 0x1000" + tail); });
    EXPECT_EQ(out.substr(0, out.find("(no")),
              "add symbol table from file \"" + path + "\" at\n\t.text_addr = 0x1000\n"
              "\t.data_addr = 0x7d0\n")
        << tail;
  }

  // From the terminal the empty question is asked; a no refuses.
  answers = {0};
  // The queued answer is a no, so success here shows that no question was put to a command that
  // did not come from the terminal.
  EXPECT_EQ(error_of_line("add-symbol-file " + path + " 0x1000"), "(no error)");
  // Clearing drops the earlier output and questions, so the count below covers the next command
  // alone.
  clear_captured();
  answers = {0};
  EXPECT_EQ(error_of([&] { run("add-symbol-file " + path + " 0x1000", 1); }), "Not confirmed.");
  // The size is asserted first because the next line reads the first question.
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "");
}

TEST_F(symfile_test, memory_images_load_as_objfiles_without_a_reader)
{
  struct row {
    std::string name;
    std::string contents;
  };
  // Both formats must behave alike, so each goes through the same load and the same checks.
  const std::vector<row> rows = {{"p.srec", srec_image}, {"p.ihex", ihex_image}};
  for (const row &r : rows) {
    std::string path = dir.write(r.name, r.contents);
    // The second argument marks the line as typed at the terminal, which brings the "Reading
    // symbols" and "done" messages.
    std::string out = output_of([&] { run("symbol-file " + path, 1); });
    EXPECT_EQ(out, "Reading symbols from " + path + "...(no debugging symbols found)...done.\n");
    // The objfile just loaded is looked for at the end of the list.
    objfile *last = object_files;
    while (last && last->next)
      last = last->next;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->reader, nullptr);
    EXPECT_EQ(std::string(last->name), resolved_name(path));
    // Sections are recorded even though there is no reader, so addresses in the image can still be
    // matched to them.
    EXPECT_NE(last->sections, last->sections_end) << r.name;
  }
  // Not from the terminal only the missing symbols are announced, unless
  // verbose.
  std::string path = dir.write("q.srec", srec_image);
  EXPECT_EQ(output_of([&] { run("symbol-file " + path, 0); }), "(no debugging symbols found)...");
  // Verbose mode brings back the full messages for a command that did not come from the terminal.
  info_verbose = 1;
  EXPECT_EQ(output_of([&] { run("symbol-file " + path, 0); }),
            "Reading symbols from " + path + "...(no debugging symbols found)...done.\n");
  info_verbose = 0;

  // Without an argument the command drops the loaded files. No answer is queued because these
  // images brought in no symbols, so no question is expected.
  EXPECT_EQ(output_of([&] { run("symbol-file", 1); }), "No symbol file now.\n");
  EXPECT_EQ(count_objfiles(), 0);
}

TEST_F(symfile_test, replacing_or_dropping_loaded_symbols_asks_first)
{
  std::string path = dir.write("main.srec", srec_image);
  // The image itself has no symbols, and the command asks before discarding just when some are
  // loaded. The load is therefore followed by a symtab made by hand.
  objfile *file = load_symbol_file(path.c_str(), 0, nullptr, 1, 0);
  // A symtab of its own makes symbols loaded.
  new_symtab("main.c", file);
  // The question about discarding names the main symbol file, so the test sets that pointer
  // itself.
  main_symbol_objfile = file;

  // A no must stop the command before it touches anything: the same objfile is still counted
  // afterwards.
  answers = {0};
  EXPECT_EQ(error_of([&] { run("symbol-file " + path, 1); }), "Not confirmed.");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Load new symbol table from \"" + path + "\"? ");
  EXPECT_EQ(count_objfiles(), 1);

  // Questions pile up until they are cleared, and without this the size check below would count
  // the earlier one too.
  clear_captured();
  answers = {0};
  EXPECT_EQ(error_of([&] { run("symbol-file", 1); }), "Not confirmed.");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Discard symbol table from `" + std::string(file->name) + "'? ");
  EXPECT_EQ(count_objfiles(), 1);

  clear_captured();
  // A yes goes through with the discard, which must also reset the main symbol file so that it
  // does not point at a destroyed objfile.
  answers = {1};
  EXPECT_EQ(output_of([&] { run("symbol-file", 1); }), "No symbol file now.\n");
  EXPECT_EQ(count_objfiles(), 0);
  EXPECT_EQ(main_symbol_objfile, nullptr);
}

TEST_F(symfile_test, extension_setting_adds_or_changes_rows)
{
  EXPECT_EQ(error_of_line("set extension-language foo"),
            "'foo': Filename extension must begin with '.'");
  EXPECT_EQ(error_of_line("set extension-language .foo"),
            "'.foo': two arguments required -- filename extension and language");
  // Blanks after the extension are not a language, so the error is that of a missing argument. The
  // message repeats the argument with its blanks.
  EXPECT_EQ(error_of_line("set extension-language .foo   "),
            "'.foo   ': two arguments required -- filename extension and language");
  int before = 0;
  // The table may already have been changed, so the test compares its growth with this count and
  // not with a fixed size.
  extension_rows(&before);
  EXPECT_EQ(error_of_line("set extension-language .zz9 c"), "(no error)");
  // The language named "c" when the table has one (0 otherwise).
  EXPECT_EQ(language_of_file_name("dir.x/file.zz9"), static_cast<int>(language_id_by_name("c")));
  // A language name that is not known is no error. It sets the row to language 0, as the next line
  // shows.
  EXPECT_EQ(error_of_line("set extension-language .zz9 nosuch"), "(no error)");
  EXPECT_EQ(language_of_file_name("file.zz9"), 0);
  int after = 0;
  const extension_row *rows = extension_rows(&after);
  // The extension was set twice but the table grew by one: the first command added the row at the
  // end and the second changed it in place.
  EXPECT_EQ(after, before + 1);
  EXPECT_STREQ(rows[after - 1].extension, ".zz9");

  std::string out = output_of([&] { run("info extensions"); });
  std::string c_row = "\t.c\t- " + std::string(language_name_of_id(2)) + "\n";
  // Searching backwards from position 0 can match at the very start alone, so this checks that the
  // output begins with the heading and the .c row.
  EXPECT_EQ(out.rfind("Filename extensions and the languages they represent:\n\n" + c_row, 0), 0u)
      << out;
  EXPECT_NE(out.find("\t.zz9\t- " + std::string(language_name_of_id(0)) + "\n"),
            std::string::npos);

  struct name_row {
    const char *name;
    int language;
  };
  // Case counts, as .c and .C give different languages. The last dot decides, so a.c.orig is
  // looked up as .orig and not as .c. Names with no extension or an unlisted one give 0.
  for (const name_row &r : std::vector<name_row>{{"a.c", 2},
                                                 {"a.cc", 3},
                                                 {"a.C", 3},
                                                 {"a.f", 6},
                                                 {"a.S", 8},
                                                 {"a.pas", 10},
                                                 {"a.h", 0},
                                                 {"noext", 0},
                                                 {"a.c.orig", 0}})
    EXPECT_EQ(language_of_file_name(r.name), r.language) << r.name;
  // The command exists in this configuration but does nothing except report that it is not
  // available.
  EXPECT_EQ(error_of_line("add-shared-symbol-files"),
            "This command is not available in this configuration of WYR.");
}

// Builds the contents of a debug-link section: the name, a NUL, zero bytes up to a multiple of
// four and then the CRC. "prog.debug" takes 11 bytes with its NUL, is padded to 12 and ends at 16
// with the CRC.
std::string link_bytes(const std::string &name, std::uint32_t crc, bool big_endian)
{
  std::string bytes = name + '\0';
  // "abc" and its NUL already fill four bytes, so no padding is added and the CRC starts at offset
  // 4.
  while (bytes.size() % 4)
    bytes += '\0';
  for (int i = 0; i < 4; i++) {
    // For 0x11223344 the little-endian shifts 0, 8, 16, 24 give the bytes 44 33 22 11. The
    // big-endian shifts 24, 16, 8, 0 give 11 22 33 44.
    int shift = big_endian ? 24 - 8 * i : 8 * i;
    bytes += static_cast<char>((crc >> shift) & 0xff);
  }
  return bytes;
}

TEST(debug_link, only_plain_names_with_their_crc_are_links)
{
  struct row {
    const char *what;
    std::string bytes;
    bool big_endian;
    bool accepted;
    std::string name;
    std::uint32_t crc;
  };
  // A link must be a plain file name, so separators, a drive prefix, the dot names and an empty
  // name are refused even with a well-formed CRC. The last rows break the layout instead. They
  // give an explicit length because the strings contain NULs, at which a plain C string would end.
  const std::vector<row> rows = {
      {"plain name", link_bytes("prog.debug", 0x11223344, false), false, true, "prog.debug",
       0x11223344},
      {"big-endian CRC", link_bytes("prog.debug", 0x11223344, true), true, true, "prog.debug",
       0x11223344},
      {"name filling its word", link_bytes("abc", 0xdeadbeef, false), false, true, "abc",
       0xdeadbeef},
      {"parent directory", link_bytes("../../x", 1, false), false, false, "", 0},
      {"absolute name", link_bytes("/etc/x", 1, false), false, false, "", 0},
      {"sub-directory", link_bytes("a/b", 1, false), false, false, "", 0},
      {"backslash", link_bytes("a\\b", 1, false), false, false, "", 0},
      {"drive prefix", link_bytes("c:x", 1, false), false, false, "", 0},
      {"dot", link_bytes(".", 1, false), false, false, "", 0},
      {"dot dot", link_bytes("..", 1, false), false, false, "", 0},
      {"empty name", link_bytes("", 1, false), false, false, "", 0},
      {"no NUL", std::string("prog.debug"), false, false, "", 0},
      {"no room for the CRC", std::string("prog.debug\0\0", 12), false, false, "", 0},
      {"CRC cut short", std::string("prog.debug\0\0\1\2\3", 15), false, false, "", 0},
  };
  for (const row &r : rows) {
    // Both starting values differ from those in the accepted rows, so a match proves that the call
    // wrote them. After a refusal they are not checked.
    std::string name = "unchanged";
    std::uint32_t crc = 7;
    bool accepted =
        parse_debug_link(reinterpret_cast<const unsigned char *>(r.bytes.data()), r.bytes.size(),
                         r.big_endian, &name, &crc);
    EXPECT_EQ(accepted, r.accepted) << r.what;
    if (r.accepted) {
      EXPECT_EQ(name, r.name) << r.what;
      EXPECT_EQ(crc, r.crc) << r.what;
    }
  }
}

TEST(debug_link, garbled_sections_never_yield_a_name_that_leaves_the_directory)
{
  // Short sections of bytes drawn mostly from the troublesome ones.
  const unsigned char alphabet[] = {'\0', '/', '\\', '.', ':', 'a', 'b', 0xff};
  // The fixed seed makes each run try the same sections, so a failure can be repeated. The upper
  // bits are used because the low bits of such a generator repeat after a short cycle.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 20000; round++) {
    // Sizes run from 0 to 23, which covers sections too short for a CRC as well as names of
    // several words.
    std::size_t size = next() % 24;
    std::vector<unsigned char> bytes(size);
    for (unsigned char &b : bytes)
      b = alphabet[next() % sizeof alphabet];
    std::string name;
    std::uint32_t crc = 0;
    // Being refused is a fine outcome for random bytes. The checks below apply to the names that
    // were accepted.
    if (!parse_debug_link(bytes.data(), bytes.size(), false, &name, &crc))
      continue;
    EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << name;
    EXPECT_NE(name, "..");
    EXPECT_NE(name, ".");
    EXPECT_FALSE(name.empty());
    EXPECT_FALSE(name.size() >= 2 && name[1] == ':') << name;
    // The name, its NUL and the padding, followed by four CRC bytes, must fit in the section. For
    // a name of 3 characters this is (3 + 4) rounded down to 4, plus 4, so at least 8 bytes; for
    // 10 characters it is 12 plus 4, or 16.
    EXPECT_LE(((name.size() + 4) & ~std::size_t{3}) + 4, size) << name;
  }
}

// zlib's CRC-32 of a file, computed by Python.
std::uint32_t zlib_crc32(const std::string &path)
{
  // The path travels as an argument of the script and not as part of its text. The single quotes
  // keep the shell from splitting it at blanks.
  std::string command = "python3 -c \"import sys, zlib; "
                        "print(zlib.crc32(open(sys.argv[1], 'rb').read()))\" '" +
                        path + "'";
  FILE *pipe = popen(command.c_str(), "r");
  // EXPECT is used because ASSERT returns without a value and would not compile in a function that
  // returns one. The null case is therefore tested again before reading.
  EXPECT_NE(pipe, nullptr);
  unsigned long value = 0;
  if (pipe) {
    EXPECT_EQ(std::fscanf(pipe, "%lu", &value), 1);
    pclose(pipe);
  }
  return static_cast<std::uint32_t>(value);
}

// A small ELF file with a debug-link section.
std::string elf_with_link(const std::string &link)
{
  // The link contents are taken as raw bytes, so a caller can pass a malformed link or an empty
  // one.
  elf_image_builder image;
  image.type = 2;
  elf_image_builder::section text;
  text.name = ".text";
  text.flags = 6;
  // The placement test relies on this address: moving .text to 0x5000 gives an offset of 0x5000 -
  // 0x1000 = 0x4000.
  text.addr = 0x1000;
  text.data = std::string("\x90\x90\xc3", 3);
  image.add(text);
  elf_image_builder::section debuglink;
  debuglink.name = ".zub_debuglink";
  debuglink.data = link;
  image.add(debuglink);
  return image.build();
}

// Each test writes a program with a link and puts debug files in some of the places the search
// tries. A file matches when it holds debug_contents, because the link carries the CRC of those
// bytes.
class debug_file_search : public ::testing::Test {
protected:
  void SetUp() override
  {
    saved_directory = debug_file_directory;
    global = dir.file("global");
    // The setting is a pointer that TearDown frees, so it needs a heap copy. The old pointer is
    // kept aside and not freed.
    debug_file_directory = strdup(global.c_str());
    debug_contents = "the debug file's own bytes\n";
    std::string probe = dir.write("probe", debug_contents);
    // The CRC comes from zlib and not from the code being tested, so an error in that code cannot
    // cancel itself out.
    crc = zlib_crc32(probe);
  }
  void TearDown() override
  {
    std::free(debug_file_directory);
    debug_file_directory = saved_directory;
  }

  // The debug file the program at PATH links to, or "".
  std::string search(const std::string &path)
  {
    kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
    EXPECT_NE(file, nullptr);
    if (!file)
      return "";
    // The format has to be recognized before the file's sections, and with them the link, can be
    // found.
    EXPECT_TRUE(kaz_recognize_format(file, kaz_format_object));
    char *found = search_debug_link(file, path.c_str());
    kaz_close_file(file);
    // The result is copied before the allocated name is freed, and null becomes the empty string.
    std::string result = found ? found : "";
    std::free(found);
    return result;
  }

  scratch_dir dir;
  char *saved_directory = nullptr;
  std::string global;
  std::string debug_contents;
  std::uint32_t crc = 0;
};

TEST_F(debug_file_search, candidates_come_in_order_and_a_wrong_crc_falls_through)
{
  std::string prog = dir.write("prog", elf_with_link(link_bytes("prog.debug", crc, false)));
  std::string beside = dir.file("prog.debug");
  std::string in_debug = dir.file(".debug/prog.debug");
  // The directory of the program is appended to the global one. Its path is itself absolute, so
  // the expected name has two slashes where they meet, which lead to the same file as one.
  std::string in_global = global + "/" + dir.path() + "/prog.debug";
  EXPECT_EQ(search(prog), "");

  // The candidates are created from the last in the order to the first, so each new file must take
  // over from the one found before: global directory, .debug, then beside the program.
  dir.write("global" + dir.path() + "/prog.debug", debug_contents);
  EXPECT_EQ(search(prog), in_global);
  dir.write(".debug/prog.debug", debug_contents);
  EXPECT_EQ(search(prog), in_debug);
  // The file beside the program comes first but has other contents, so its CRC differs and the
  // search goes on to .debug.
  dir.write("prog.debug", "something else\n");
  EXPECT_EQ(search(prog), in_debug);
  dir.write("prog.debug", debug_contents);
  EXPECT_EQ(search(prog), beside);

  std::uint32_t file_crc = 0;
  // The program's own CRC function must agree with zlib's for the same bytes.
  ASSERT_TRUE(crc32_of_file(beside.c_str(), &file_crc));
  EXPECT_EQ(file_crc, crc);
}

// A candidate that is no regular file is passed over, never opened to wait
// for a writer or read without end.
TEST_F(debug_file_search, a_fifo_or_a_device_is_no_candidate)
{
  std::string prog = dir.write("prog", elf_with_link(link_bytes("prog.debug", crc, false)));
  std::string beside = dir.file("prog.debug");
  std::string in_debug = dir.file(".debug/prog.debug");
  // Nobody writes to this fifo, so opening it for reading in the usual way would block the test.
  ASSERT_EQ(mkfifo(beside.c_str(), 0600), 0);
  // Writing a placeholder creates the .debug directory, which has to exist before the symbolic
  // link can be made in it.
  dir.write(".debug/placeholder", "");
  // /dev/zero never comes to an end, so computing its CRC would not finish.
  ASSERT_EQ(symlink("/dev/zero", in_debug.c_str()), 0);
  EXPECT_EQ(search(prog), "");
  // With a regular file in the last place the search must pass both odd candidates and still reach
  // it.
  dir.write("global" + dir.path() + "/prog.debug", debug_contents);
  EXPECT_EQ(search(prog), global + "/" + dir.path() + "/prog.debug");
  std::uint32_t ignored = 0;
  // The CRC function refuses such files by itself as well, whether named directly or through a
  // symbolic link.
  EXPECT_FALSE(crc32_of_file(beside.c_str(), &ignored));
  EXPECT_FALSE(crc32_of_file(in_debug.c_str(), &ignored));
}

TEST_F(debug_file_search, links_out_of_the_directory_or_malformed_load_nothing)
{
  // The files these links lead to exist and have the right CRC, so it is the form of the link that
  // must stop them.
  dir.write("sub/prog.debug", debug_contents);
  dir.write("prog.debug", debug_contents);
  // The first three reach a matching file through a sub-directory, through the parent and back,
  // and by an absolute name. The last two have no terminating NUL and no CRC.
  const std::vector<std::string> links = {
      link_bytes("sub/prog.debug", crc, false),
      link_bytes("../" + dir.path().substr(dir.path().rfind('/') + 1) + "/prog.debug", crc,
                 false),
      link_bytes(dir.file("prog.debug"), crc, false),
      std::string("prog.debug"),
      std::string("prog.debug\0\0", 12),
  };
  int n = 0;
  for (const std::string &link : links) {
    std::string prog = dir.write("prog" + std::to_string(n++), elf_with_link(link));
    EXPECT_EQ(search(prog), "") << n;
  }
}

TEST(search_path, files_open_along_the_path_with_their_absolute_name)
{
  scratch_dir dir;
  dir.write("bin/tool", "x");
  dir.write("other/tool2", "y");
  // The path starts with a directory that does not exist and ends with one written with a trailing
  // slash. Neither may disturb the search or the name that is returned.
  std::string path = dir.file("none") + ":" + dir.file("other") + ":" + dir.file("bin") + "/";
  std::string full;
  int fd = open_on_search_path(path.c_str(), 0, "tool", O_RDONLY, 0, &full);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(full, resolved_name(dir.file("bin/tool")));

  // The leading "./" does not tie the name to the current directory: the file is still found in
  // the second place on the path, and the name returned has no "./" in it.
  fd = open_on_search_path(path.c_str(), 0, "./tool2", O_RDONLY, 0, &full);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(full, resolved_name(dir.file("other/tool2")));

  // A name with directories tried first is not searched further.
  EXPECT_EQ(open_on_search_path(path.c_str(), 1, "nowhere/tool", O_RDONLY, 0, &full), -1);
  // `full` held the name from the search before, so a failed search must empty it.
  EXPECT_EQ(full, "");
  EXPECT_EQ(open_on_search_path(path.c_str(), 0, "absent", O_RDONLY, 0, &full), -1);
}

TEST_F(symfile_test, changed_files_are_reread_and_missing_ones_kept)
{
  std::string path = dir.write("r.srec", srec_image);
  std::string gone = dir.write("gone.ihex", ihex_image);
  // Both files are loaded as added files, not as the main one, and stay in the list in this order.
  load_symbol_file(path.c_str(), 0, nullptr, 0, objfile_flag_user_loaded);
  load_symbol_file(gone.c_str(), 0, nullptr, 0, objfile_flag_user_loaded);
  ASSERT_EQ(count_objfiles(), 2);
  objfile *first = object_files;
  objfile *second = object_files->next;

  clear_captured();
  // Nothing has changed since loading, so the check must be silent and reread nothing.
  EXPECT_EQ(output_of([] { reload_changed_symbol_files(); }), "");

  // The file's time is set far into the past, so a differing time is enough for a reread; it need
  // not be newer.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  ASSERT_EQ(unlink(gone.c_str()), 0);
  std::string out = output_of([] { reload_changed_symbol_files(); });
  EXPECT_EQ(out, "`" + std::string(first->name) + "' has changed; re-reading symbols.\n"
                 "(no debugging symbols found)\n"
                 "`" + std::string(second->name) + "' has disappeared; keeping its symbols.\n");
  ASSERT_EQ(count_objfiles(), 2);
  // The reread reuses the same objfile, so pointers to it held elsewhere stay valid.
  EXPECT_EQ(object_files, first);
  EXPECT_EQ(first->mtime, 1000000000);
  EXPECT_NE(first->sections, first->sections_end);
  // The image has few sections, yet at least 64 offset slots are kept after the reread.
  EXPECT_GE(first->num_sections, 64);
  // The new time was recorded, so the first file is quiet now. The missing one is still missing
  // and is reported at each check.
  EXPECT_EQ(output_of([] { reload_changed_symbol_files(); }),
            "`" + std::string(second->name) + "' has disappeared; keeping its symbols.\n");
}

std::string read_fixture(const std::string &name)
{
  std::ifstream in(std::string(WYR_FIXTURE_DIR) + "/" + name, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration. A fixture that cannot be opened gives an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Registering twice must not loop the registry.
void register_elf_reader()
{
  init_elf_reader();
}

TEST_F(symfile_test, a_changed_program_is_read_again_with_its_offsets)
{
  register_elf_reader();
  // The fixture is copied so that its time can be changed without touching the original.
  std::string path = dir.write("prog", read_fixture("simple"));
  // The offsets differ from section to section, so a reread that dropped or mixed them would show.
  const core_addr offsets[] = {0, 0x10000, 0x20000};
  objfile *file = nullptr;
  ASSERT_EQ(error_of([&] { file = load_symbol_file_at(path.c_str(), 0, nullptr, offsets, 3, 0, 0); }),
            "(no error)")
      << captured_err();
  ASSERT_NE(file, nullptr);
  ASSERT_NE(file->reader, nullptr);
  // The counts from the first reading are kept as the measure for the second: symbols read twice
  // into the same objfile would raise the number.
  int count = file->minimal_symbol_count;
  EXPECT_GT(count, 0);
  int slots = file->num_sections;
  EXPECT_GE(slots, 64);

  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  clear_captured();
  std::string out;
  EXPECT_EQ(error_of([&] { out = output_of([] { reload_changed_symbol_files(); }); }),
            "(no error)");
  // Unlike a memory image this program has a reader, and no remark about missing debugging symbols
  // follows the message.
  EXPECT_EQ(out, "`" + std::string(file->name) + "' has changed; re-reading symbols.\n");
  EXPECT_EQ(object_files, file);
  EXPECT_EQ(file->minimal_symbol_count, count);
  EXPECT_EQ(file->num_sections, slots);
  // The caller's offsets are not passed again for the reread, so these values must have been
  // carried over from before it.
  EXPECT_EQ(file->section_offsets[1], 0x10000u);
  EXPECT_EQ(file->section_offsets[2], 0x20000u);
  EXPECT_NE(file->flags & objfile_flag_symbols_read, 0);
}

TEST_F(symfile_test, offsets_of_an_object_with_more_than_64_sections_survive_a_reread)
{
  register_elf_reader();
  std::string path = dir.write("many.o", read_fixture("elf_many_sections.o"));
  // More offsets than the usual 64 slots, each one different: slot 64 holds 0x40000 and slot 119
  // holds 0x77000. A copy cut off at 64 or shifted by a slot is noticed below.
  std::vector<core_addr> offsets(120);
  for (std::size_t i = 0; i < offsets.size(); i++)
    offsets[i] = 0x1000 * static_cast<core_addr>(i);
  objfile *file = nullptr;
  ASSERT_EQ(error_of([&] {
              file = load_symbol_file_at(path.c_str(), 0, nullptr, offsets.data(),
                                         static_cast<int>(offsets.size()), 0, 0);
            }),
            "(no error)")
      << captured_err();
  ASSERT_NE(file, nullptr);
  // Makes sure the fixture really needs more than 64 slots, as otherwise the test would prove
  // nothing.
  ASSERT_GE(section_offset_slots(file), 100);
  int slots = file->num_sections;
  EXPECT_GE(slots, 120);

  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  std::string out;
  EXPECT_EQ(error_of([&] { out = output_of([] { reload_changed_symbol_files(); }); }),
            "(no error)");
  EXPECT_NE(out.find("has changed; re-reading symbols."), std::string::npos) << out;
  ASSERT_EQ(object_files, file);
  EXPECT_EQ(file->num_sections, slots);
  // Slots past the object's own sections are compared too, so the whole array must survive.
  for (std::size_t i = 0; i < offsets.size(); i++)
    EXPECT_EQ(file->section_offsets[i], offsets[i]) << i;
}

// A file added at an address takes its separate debug file with it: the
// debug file is placed by the rows as they were given, before reading the
// program turned them into offsets.
TEST_F(symfile_test, a_separate_debug_file_is_placed_by_the_rows_as_given)
{
  register_elf_reader();
  // The debug file has an empty link of its own, so the search does not go on from it to a further
  // file.
  std::string debug_path = dir.write("prog.debug", elf_with_link(""));
  // The CRC is taken from the finished debug file, so that file has to be written before the
  // program that links to it.
  std::string prog =
      dir.write("prog", elf_with_link(link_bytes("prog.debug", zlib_crc32(debug_path), false)));
  section_address_list *addrs = new_section_address_list();
  addrs->other[0] = {0x5000, strdup(".text"), 0};
  objfile *file = nullptr;
  ASSERT_EQ(error_of([&] { file = load_symbol_file(prog.c_str(), 0, addrs, 0, 0); }), "(no error)")
      << captured_err();
  // The list belongs to the caller and is freed before the checks, so what they read must be held
  // by the objfiles.
  free_section_address_list(addrs);
  ASSERT_NE(file, nullptr);
  objfile *debug = file->separate_debug_objfile;
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(std::string(debug->name), resolved_name(debug_path));
  // Both files have .text at 0x1000 and must end up at 0x5000 with an offset of 0x4000. If the
  // debug file were given the row after it had become 0x4000, its .text would land there with an
  // offset of 0x3000.
  for (objfile *f : {file, debug}) {
    ASSERT_NE(f->sections, f->sections_end);
    EXPECT_EQ(f->sections[0].addr, 0x5000u) << f->name;
    EXPECT_EQ(f->sections[0].offset, 0x4000u) << f->name;
  }
}

// The exec step of naming a program keeps the file it opened; the symbol
// step of the same name next reads that open file, even when the name no
// longer leads to it, and gives it back to the exec step when its objfile
// goes.  A file kept for writing, or another name, is opened again.
TEST_F(symfile_test, the_symbol_step_reads_the_file_the_exec_step_opened)
{
  register_elf_reader();
  const program_file_request exec_step = {O_RDONLY, "cannot open %s: %s", "not a program %s: %s"};
  std::string path = dir.write("prog", read_fixture("simple"));
  kaz_file *exec_file = open_program_file(path.c_str(), exec_step);
  keep_program_file(path.c_str(), exec_file, false);
  // Removing the name does not close the file. A load that succeeds after this must have read the
  // descriptor that is already open.
  std::remove(path.c_str());
  ASSERT_EQ(error_of([&] { load_main_symbol_file(path.c_str(), 0); }), "(no error)");
  ASSERT_NE(main_symbol_objfile, nullptr);
  // The objfile holds the very file of the exec step, not a second one opened on the same name.
  EXPECT_EQ(main_symbol_objfile->obkaz, exec_file);
  EXPECT_NE(find_minimal_symbol("main", nullptr, main_symbol_objfile), nullptr);
  // The open file is now in use by the first objfile, so a second load has to go by the name,
  // which is gone.
  EXPECT_EQ(error_of([&] { load_main_symbol_file(path.c_str(), 0); }),
            path + ": No such file or directory.");
  // Destroying the objfile must return the file without closing it; finding a section in it
  // afterwards shows that it is still usable.
  destroy_all_objfiles();
  EXPECT_EQ(kept_program_file(), exec_file);
  EXPECT_NE(kaz_find_section(exec_file, ".text"), nullptr);

  program_file_request for_writing = exec_step;
  for_writing.mode = O_RDWR;
  path = dir.write("prog", read_fixture("simple"));
  // The last argument marks the file as kept for writing. The name is the same, yet the symbol
  // step must not share this file and fails on the removed name.
  keep_program_file(path.c_str(), open_program_file(path.c_str(), for_writing), true);
  std::remove(path.c_str());
  EXPECT_EQ(error_of([&] { load_main_symbol_file(path.c_str(), 0); }),
            path + ": No such file or directory.");

  path = dir.write("prog", read_fixture("simple"));
  std::string other = dir.write("other", read_fixture("simple"));
  keep_program_file(other.c_str(), open_program_file(other.c_str(), exec_step), false);
  // With the kept file's name removed as well, the load can still succeed, since the name asked
  // for leads to a file of its own.
  std::remove(other.c_str());
  ASSERT_EQ(error_of([&] { load_main_symbol_file(path.c_str(), 0); }), "(no error)");
  EXPECT_EQ(std::string(main_symbol_objfile->name), resolved_name(path));
  // Ends the test with no program file kept, so later tests do not find this one.
  keep_program_file(nullptr, nullptr, false);
}

TEST_F(symfile_test, a_flavour_without_a_reader_fails_and_keeps_no_objfile)
{
  std::string path = dir.write("prog", read_fixture("simple"));
  symbol_reader_record *saved = symbol_reader_registry;
  // An empty registry makes the ELF program one whose format no reader claims. error_of catches
  // the error, so the line that restores the registry is reached.
  symbol_reader_registry = nullptr;
  std::string message = error_of([&] { load_symbol_file(path.c_str(), 0, nullptr, 1, 0); });
  symbol_reader_registry = saved;
  // The format's name stands between the two pieces checked here and is left open.
  EXPECT_EQ(message.rfind("I'm sorry, Tavo, I can't do that.  Symbol format `", 0), 0u)
      << message;
  EXPECT_NE(message.find("' unknown."), std::string::npos) << message;
  EXPECT_EQ(count_objfiles(), 0);
}

// The vector's own record says which reader its files take: the memory
// images none, the "apollo" vectors that of flavour -2, the others that
// of their format family.
TEST_F(symfile_test, each_vector_names_the_reader_of_its_files)
{
  // The registry refers to these records by address, so they are static and outlast the call.
  static symbol_reader_record elf_reader{};
  static symbol_reader_record apollo_reader{};
  elf_reader.flavour = static_cast<int>(kaz_format_family::elf);
  apollo_reader.flavour = -2;
  symbol_reader_record *saved = symbol_reader_registry;
  // Starting from an empty registry leaves the two records below as the only choices. The saved
  // list is put back at the end.
  symbol_reader_registry = nullptr;
  register_symbol_reader(&elf_reader);
  register_symbol_reader(&apollo_reader);

  struct reading_case {
    kaz_format_family family;
    kaz_symbol_reading reading;
    symbol_reader_record *reader;
  };
  // The reading kind goes before the family: an ELF vector gets the ELF reader by family, the
  // other one when marked apollo, and none when marked none.
  const reading_case cases[] = {
      {kaz_format_family::elf, kaz_symbol_reading::by_family, &elf_reader},
      {kaz_format_family::elf, kaz_symbol_reading::apollo, &apollo_reader},
      {kaz_format_family::coff, kaz_symbol_reading::apollo, &apollo_reader},
      {kaz_format_family::srec, kaz_symbol_reading::none, nullptr},
      {kaz_format_family::elf, kaz_symbol_reading::none, nullptr},
  };
  for (const reading_case &c : cases) {
    kaz_target_vector vector{};
    vector.vector_name = "test-vector";
    vector.format_family = c.family;
    vector.symbol_reading = c.reading;
    kaz_file file_record{};
    file_record.file_vector = &vector;
    objfile file{};
    file.obkaz = &file_record;
    // The reader is preset to a non-null value, so the cases that expect null show that the
    // function clears it.
    file.reader = &elf_reader;
    find_symbol_reader(&file);
    EXPECT_EQ(file.reader, c.reader) << static_cast<int>(c.family) << " "
                                     << static_cast<int>(c.reading);
  }
  symbol_reader_registry = saved;
}

TEST_F(symfile_test, damaged_programs_fail_cleanly)
{
  register_elf_reader();
  std::string program = read_fixture("simple");
  // The last loop below subtracts 400 from the size, which is unsigned and would wrap around for a
  // smaller file.
  ASSERT_GT(program.size(), 512u);
  // Bytes of the headers, spread over the whole file and near its end
  // (the section table), each replaced by a few patterns.
  std::vector<std::size_t> offsets;
  // The first 64 bytes, where the file header lies, are sampled closely, every third byte.
  for (std::size_t at = 0; at < 64; at += 3)
    offsets.push_back(at);
  // The step grows with the file, so this loop adds at most about 150 offsets whatever the size.
  for (std::size_t at = 64; at < program.size(); at += program.size() / 150 + 1)
    offsets.push_back(at);
  for (std::size_t at = program.size() - 1; at > program.size() - 400 && at > 64; at -= 7)
    offsets.push_back(at);
  int n = 0;
  // Each offset is tried with three patterns in turn, always on a fresh copy, so one byte at most
  // differs from the good program.
  for (std::size_t at : offsets)
    for (unsigned char pattern : {0x00, 0xff, 0x7f}) {
      std::string damaged = program;
      damaged[at] = static_cast<char>(pattern);
      std::string path = dir.write("damaged" + std::to_string(n++), damaged);
      // Loading and refusing are both accepted, as many of these bytes do no harm. What counts is
      // that the load comes back at all.
      catch_kind([&] { load_symbol_file(path.c_str(), 0, nullptr, 1, 0); });
      // Whatever was loaded is dropped before the next round, so the damaged files do not add up
      // in the list.
      destroy_all_objfiles();
    }
  SUCCEED();
}

}  // namespace
