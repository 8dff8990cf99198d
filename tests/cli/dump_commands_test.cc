// The dump, append and restore commands over a pretend program: 256 bytes
// of memory at 0x1000 (anything else unreadable), two expressions with
// values, and a switch for whether a program runs.  Files are checked
// byte by byte; object files are read back through restore.

#include "cli/cli.h"
#include "cli/dump_services.h"

#include "cli/command_fixture.h"
#include "objfile-lib/scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Readable addresses run from 0x1000 up to but not including 0x1100. Each byte there is the low
// eight bits of its own address, so expected file contents can be read straight off the addresses
// in a command.
constexpr core_addr memory_start = 0x1000;
constexpr core_addr memory_size = 0x100;

// What the program side of a test is set to do and what it received. The map is ordered by
// address, and a second write to the same address replaces the first, so tests that restore more
// than once clear it in between.
struct pretend_program {
  bool running = true;
  int write_error = 0;
  std::map<core_addr, unsigned char> written;
  std::vector<std::pair<core_addr, std::size_t>> writes;
};
// The service functions take no context argument, so they reach the current test's state through
// this pointer. It is valid only between SetUp and TearDown.
pretend_program *program = nullptr;

void read_pretend_memory(core_addr address, unsigned char *buffer, std::size_t length)
{
  // The end is exclusive: one byte at 0x10ff gives 0x1100 and passes, while a read at 0 fails and
  // names the address as 0x0.
  if (address < memory_start || address + length > memory_start + memory_size)
    report_error("Cannot access memory at address 0x%s", address_hex_short(address));
  for (std::size_t i = 0; i < length; ++i)
    buffer[i] = static_cast<unsigned char>(address + i);
}

// Returns zero on success or an errno value. Unlike the reader it accepts any address, which lets
// a restore with an offset land at 0x2020.
int write_pretend_memory(core_addr address, const unsigned char *bytes, std::size_t length)
{
  // The call is logged before the refusal check, so a refused write still appears here although
  // none of its bytes reach the map.
  program->writes.emplace_back(address, length);
  if (program->write_error)
    return program->write_error;
  for (std::size_t i = 0; i < length; ++i)
    program->written[address + i] = bytes[i];
  return 0;
}

bool pretend_running()
{
  return program->running;
}

// "v" lives at 0x1010 and holds 1, 2, 3, 4; "42" lives nowhere.
bool pretend_evaluate(const char *text, dump_value *value)
{
  // The three parts of a value are its bytes, whether it has an address in memory, and that
  // address.
  if (std::string(text) == "v") {
    *value = {{1, 2, 3, 4}, true, 0x1010};
    return true;
  }
  if (std::string(text) == "42") {
    *value = {{0x2a, 0, 0, 0}, false, 0};
    return true;
  }
  // False marks a text that cannot be evaluated; the dump command then reports "Invalid
  // expression."
  return false;
}

// Installs the pretend services for the length of one test. A fresh fixture is built for each
// test, so the program starts out running, with no write error and nothing received.
class dump_commands : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    // The service table is global, so the previous one must be kept before it is overwritten;
    // TearDown puts it back.
    saved_services = dump_services;
    dump_services = {read_pretend_memory, write_pretend_memory, pretend_running,
                     pretend_evaluate};
    program = &pretend;
    init_dump_commands();
    directory = scratch.path();
  }

  void TearDown() override
  {
    program = nullptr;
    dump_services = saved_services;
    command_fixture::TearDown();
  }

  std::string path(const std::string &name) const { return directory + "/" + name; }

  // A file that cannot be opened reads as an empty string, so this cannot tell a missing file from
  // an empty one. Where that matters, access is used instead.
  std::string contents(const std::string &name) const
  {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void write_file(const std::string &name, const std::string &bytes) const
  {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next command runs.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  // The bytes the pretend program received, in address order.
  std::string received() const
  {
    std::string bytes;
    // Addresses are dropped and gaps do not show, which is why tests also check the first key of
    // the map or the printed range.
    for (const auto &[address, byte] : pretend.written)
      bytes += static_cast<char>(byte);
    return bytes;
  }

  std::string run_and_error(const std::string &line)
  {
    return error_of([&] { run(line); });
  }

  pretend_program pretend;
  scratch_dir scratch;
  std::string directory;

private:
  dump_service_operations saved_services{};
};

TEST_F(dump_commands, each_prefix_alone_lists_its_sub_commands)
{
  run("dump");
  std::string out = captured_out();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out.rfind("\"dump\" must be followed by a subcommand.\n\n", 0), 0u) << out;
  for (const char *line :
       {"dump binary -- Write target code/data to a raw binary file\n",
        "dump ihex -- Write target code/data to an intel hex file\n",
        "dump memory -- Write contents of memory to a raw binary file\n",
        "dump srec -- Write target code/data to an srec file\n",
        "dump tekhex -- Write target code/data to a tekhex file\n",
        "dump value -- Write the value of an expression to a raw binary file\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  clear_captured();
  run("append");
  out = captured_out();
  EXPECT_EQ(out.rfind("\"append\" must be followed by a subcommand.\n\n", 0), 0u) << out;
  // The three lines are matched as one string, which also fixes their order and the blank line
  // after them.
  EXPECT_NE(out.find("append binary -- Append target code/data to a raw binary file\n"
                     "append memory -- Append contents of memory to a raw binary file\n"
                     "append value -- Append the value of an expression to a raw binary file\n\n"),
            std::string::npos)
      << out;
  clear_captured();
  run("dump srec");
  EXPECT_EQ(captured_out().rfind("\"dump srec\" must be followed by a subcommand.\nList of dump srec", 0), 0u)
      << captured_out();
}

TEST_F(dump_commands, memory_and_values_go_to_raw_files_and_append_adds_to_their_end)
{
  // The stop address is exclusive, so this writes four bytes. The ranges here avoid 0x1000, whose
  // byte is zero: a string built from a literal ends at its first zero byte.
  run("dump memory " + path("t.bin") + " 0x1010 0x1014");
  EXPECT_EQ(contents("t.bin"), std::string("\x10\x11\x12\x13"));
  run("append memory " + path("t.bin") + " 0x10ff 0x1100");
  EXPECT_EQ(contents("t.bin"), std::string("\x10\x11\x12\x13\xff"));
  // A plain dump replaces the file: the five bytes already there give way to the four of the
  // value.
  run("dump value " + path("t.bin") + " v");
  EXPECT_EQ(contents("t.bin"), std::string("\x01\x02\x03\x04"));
  run("append binary value " + path("t.bin") + " v");
  EXPECT_EQ(contents("t.bin"), std::string("\x01\x02\x03\x04\x01\x02\x03\x04"));
  run("dump binary memory " + path("t.bin") + " 0x1001 0x1002");
  EXPECT_EQ(contents("t.bin"), std::string("\x01"));
}

TEST_F(dump_commands, bad_arguments_are_refused_before_any_file_is_written)
{
  // All rows share one file name, so a file created by any row would also make the later existence
  // checks fail.
  const std::string file = path("z.bin");
  struct row {
    std::string line;
    std::string error;
  };
  const row rows[] = {
      {"dump memory", "Missing filename."},
      {"dump memory " + file, "Missing start address."},
      {"dump memory " + file + " 16", "Missing stop address."},
      {"dump memory " + file + " 16 16", "Invalid memory address range (start >= end)."},
      {"dump memory " + file + " 17 16", "Invalid memory address range (start >= end)."},
      {"dump value " + file, "No value to dump."},
      {"append value " + file, "No value to append."},
      {"dump value " + file + " nosuch", "Invalid expression."},
      // The read comes before the file is opened.
      {"dump memory " + file + " 0 16", "Cannot access memory at address 0x0"},
      {"dump srec memory " + file + " 0 16", "Cannot access memory at address 0x0"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(run_and_error(r.line), r.error) << r.line;
    EXPECT_NE(access(file.c_str(), F_OK), 0) << r.line;
  }
}

TEST_F(dump_commands, a_file_that_cannot_be_written_whole_is_an_error)
{
  // Opening /dev/full succeeds and writing to it fails. With so few bytes, buffered output may not
  // meet the error until it is flushed or closed, so that result has to be checked too.
  EXPECT_EQ(run_and_error("dump memory /dev/full 0x1000 0x1010"),
            "/dev/full: No space left on device.");
  EXPECT_EQ(run_and_error("dump memory " + path("no/such") + " 0x1000 0x1010"),
            path("no/such") + ": No such file or directory.");
}

TEST_F(dump_commands, a_value_that_lives_nowhere_is_dumped_at_address_zero)
{
  run("dump srec value " + path("t.srec") + " 42");
  EXPECT_NE(captured_err().find("value is not an lval: address assumed to be zero"),
            std::string::npos)
      << captured_err();
  // The data record: count, a 2- to 4-byte address, the bytes, a checksum.
  std::string text = contents("t.srec");
  bool found = false;
  // The increment steps past the 'S' just examined; without it the search would find the same one
  // for ever.
  for (std::size_t at = 0; (at = text.find('S', at)) != std::string::npos; ++at) {
    char kind = text[at + 1];
    // Only S1, S2 and S3 records carry data; the header and the end records are passed over.
    if (kind < '1' || kind > '3')
      continue;
    // An S1 address has 2 bytes or 4 digits, S2 has 6 digits and S3 has 8. The address begins 4
    // characters in, after the 'S', the kind and two count digits, as in S1 07 0000 2A000000 CE
    // written without the spaces.
    std::size_t address_digits = static_cast<std::size_t>(kind - '0' + 1) * 2;
    std::string address = text.substr(at + 4, address_digits);
    std::string data = text.substr(at + 4 + address_digits, 8);
    EXPECT_EQ(std::stoul(address, nullptr, 16), 0u) << text;
    EXPECT_EQ(data, "2A000000") << text;
    found = true;
  }
  // Without this, a file holding no data record would pass, as the checks in the loop would not
  // run.
  EXPECT_TRUE(found) << text;
}

TEST_F(dump_commands, formatted_dumps_restore_to_where_they_came_from)
{
  for (const char *format : {"srec", "ihex", "tekhex"}) {
    // One pretend program serves all three formats, so bytes left from the previous round would
    // hide a restore that wrote nothing.
    pretend.written.clear();
    std::string file = path(std::string("t.") + (std::string(format) == "ihex" ? "hex" : format));
    run(std::string("dump ") + format + " memory " + file + " 0x1020 0x1028");
    clear_captured();
    run("restore " + file);
    EXPECT_EQ(received(), std::string("\x20\x21\x22\x23\x24\x25\x26\x27")) << format << captured_out() << captured_err();
    EXPECT_EQ(pretend.written.begin()->first, 0x1020u) << format;
    EXPECT_NE(captured_out().find(" (0x1020 to 0x1028)\n"), std::string::npos)
        << format << ": " << captured_out();
  }
}

TEST_F(dump_commands, restoring_an_object_file_honours_offset_start_and_end)
{
  run("dump ihex memory " + path("t.hex") + " 0x1020 0x1028");
  clear_captured();
  // An offset moves every section; the range printed is where it went.
  run("restore " + path("t.hex") + " 0x1000");
  // The section was dumped from 0x1020, and 0x1020 + 0x1000 = 0x2020.
  EXPECT_EQ(pretend.written.begin()->first, 0x2020u);
  EXPECT_NE(captured_out().find(" into memory (0x2020 to 0x2028)\n"), std::string::npos)
      << captured_out();
  // A start inside the section writes it from there on.
  pretend.written.clear();
  // Start and end are compared with the section's addresses. The section covers 0x1020 to 0x1028,
  // so starting at 0x1024 drops its first four bytes.
  run("restore " + path("t.hex") + " 0 0x1024");
  EXPECT_EQ(received(), std::string("\x24\x25\x26\x27"));
  EXPECT_EQ(pretend.written.begin()->first, 0x1024u);
  // A range the section lies outside is skipped.
  pretend.written.clear();
  clear_captured();
  run("restore " + path("t.hex") + " 0 0x2000 0x3000");
  EXPECT_TRUE(pretend.written.empty());
  EXPECT_NE(captured_out().find("skipping section "), std::string::npos) << captured_out();
}

TEST_F(dump_commands, restoring_a_raw_file_keeps_to_the_file_and_the_range)
{
  write_file("t.bin", "abcdefgh");
  // A raw file carries no addresses, so the offset alone decides where its first byte goes.
  run("restore " + path("t.bin") + " binary 0x1000");
  EXPECT_EQ(captured_out(),
            "Restoring binary file " + path("t.bin") + " into memory (0x1000 to 0x1008)\n");
  EXPECT_EQ(received(), "abcdefgh");
  // An end past the file stops at its end.
  pretend.written.clear();
  // For a raw file, start and end are positions in the file: 2 to 100 is cut to 2 to 8.
  run("restore " + path("t.bin") + " binary 0x1000 2 100");
  EXPECT_EQ(received(), "cdefgh");
  // An end inside the file stops there: nothing beyond the range is written.
  pretend.written.clear();
  clear_captured();
  // The offset is added to both positions: 0x1000 + 2 and 0x1000 + 5 give the printed range.
  run("restore " + path("t.bin") + " binary 0x1000 2 5");
  EXPECT_EQ(received(), "cde");
  EXPECT_EQ(captured_out(),
            "Restoring binary file " + path("t.bin") + " into memory (0x1002 to 0x1005)\n");
  // The file has 8 bytes at positions 0 to 7, so a start equal to its length is already refused.
  EXPECT_EQ(run_and_error("restore " + path("t.bin") + " binary 0 8"),
            "Start address is greater than length of binary file " + path("t.bin") + ".");
  EXPECT_EQ(run_and_error("restore " + path("t.bin") + " binary 0 4 4"),
            "Start must be less than end.");
}

TEST_F(dump_commands, restore_needs_a_program_and_warns_when_its_memory_refuses)
{
  write_file("t.bin", "ab");
  pretend.running = false;
  EXPECT_EQ(run_and_error("restore " + path("t.bin") + " binary"),
            "The program is not being run.");
  pretend.running = true;
  pretend.write_error = EIO;
  // A refused write is a warning, not an error: the command finishes, and "(no error)" is what the
  // helper returns when nothing was raised.
  EXPECT_EQ(run_and_error("restore " + path("t.bin") + " binary"), "(no error)");
  EXPECT_NE(captured_err().find("restore: memory write failed (Input/output error)."),
            std::string::npos)
      << captured_err();
}

TEST_F(dump_commands, restore_refuses_files_it_cannot_read)
{
  write_file("t.bin", "S1 this is no S-record at all\n");
  EXPECT_EQ(run_and_error("restore " + path("t.bin")),
            "'" + path("t.bin") + "' is not a recognized file format.");
  // The header record is well formed, but the S1 record announces 0x13 = 19 bytes and the file
  // ends after two. The exact message is left open; what counts is that some error is raised and
  // no byte reaches the program.
  write_file("t.srec", "S00600004844521B\nS1130000");
  EXPECT_NE(run_and_error("restore " + path("t.srec")), "(no error)");
  EXPECT_TRUE(pretend.written.empty());
  EXPECT_EQ(run_and_error("restore " + path("no.bin") + " binary"),
            path("no.bin") + ": No such file or directory.");
}

}  // namespace
