// The ROM-monitor toolkit on a socket pair: the target command's
// arguments, reading with the monitor's time-out, waiting for the prompt
// and for one of several texts, hex numbers, and "remote <command>".

#include "remote_fixture.h"

#include "remote/monitor.h"

#include "cli/cli.h"
#include "exec/target.h"

namespace {

// Input goes in one character at a time, and found is compared after the last one only.
struct matcher_case {
  std::vector<std::string> texts;
  bool wildcards;
  std::string input;
  int found;                // the index found at the input's end, or -1
  std::string released;     // what was let go on the way
};

TEST(text_matcher, finds_texts_whatever_came_before)
{
  // A character is released as soon as it can no longer begin a match. For "aab" and the input
  // "aaab" the third 'a' pushes out the first, and the last three characters match. The unfinished
  // "ROM" is held back, so nothing is released. With wildcards '?' stands for any one character;
  // without them "v=12;" fails and is released whole. In the last row both texts end at the same
  // 'c', and index 0 is reported with nothing released.
  const matcher_case cases[] = {
      {{"ROM>"}, false, "junk ROM>", 0, "junk "},
      {{"ROM>"}, false, "RORoROM>", 0, "RORo"},
      // A prompt whose beginning repeats inside what came before it.
      {{"aab"}, false, "aaab", 0, "a"},
      {{"abab>"}, false, "ababab>", 0, "ab"},
      {{"ROM>"}, false, "ROM", -1, ""},
      {{"ok", "err"}, true, "xxerr", 1, "xx"},
      {{"v=??;", "end"}, true, "v=12;", 0, ""},
      {{"v=??;"}, false, "v=12;", -1, "v=12;"},
      {{"abc", "bc"}, true, "abc", 0, ""},
  };
  for (const matcher_case &c : cases) {
    text_matcher matcher(c.texts, c.wildcards);
    std::string released;
    int found = -1;
    for (char ch : c.input)
      found = matcher.feed(ch, &released);
    EXPECT_EQ(found, c.found) << c.input;
    EXPECT_EQ(released, c.released) << c.input;
  }
}

class monitor_test : public remote_fixture {
protected:
  void SetUp() override
  {
    remote_fixture::SetUp();
    link = socket_pair_link();
    // The socket pair serves the monitor here, so the remote protocol must not hold the same link.
    remote_serial_link = nullptr;
    serial_monitor_link = link;
    // "ROM> " is the prompt that monitor_command waits for, and the short name in record is the
    // one that the files information prints.
    monitor = {"ROM> ", 1, nullptr, nullptr, nullptr, nullptr, &record};
    record.short_name = "rom";
    current_serial_monitor = &monitor;
    saved_baud = baud_rate;
  }

  void TearDown() override
  {
    // The globals are cleared because monitor and record are members of this fixture and would
    // dangle once the test is over.
    serial_monitor_link = nullptr;
    current_serial_monitor = nullptr;
    // The device name is a heap string owned by the global, so a test that sets it directly has to
    // use strdup. It may still be null here, which free accepts.
    std::free(serial_monitor_device);
    serial_monitor_device = nullptr;
    baud_rate = saved_baud;
    remote_fixture::TearDown();
  }

  serial_link *link = nullptr;
  target_vector record{};
  serial_monitor_target monitor{};
  int saved_baud = -1;
};

TEST_F(monitor_test, arguments_give_the_device_speed_and_debug_level)
{
  // Arguments go by position and extra blanks are skipped. Those left out keep their earlier
  // values, as the speed does in the next call.
  serial_monitor_scan_args("rom", "  dev 9600 1 ");
  EXPECT_STREQ(serial_monitor_device, "dev");
  EXPECT_EQ(baud_rate, 9600);
  EXPECT_EQ(remote_debug, 1);
  remote_debug = 0;

  serial_monitor_scan_args("rom", "other");
  EXPECT_STREQ(serial_monitor_device, "other");
  EXPECT_EQ(baud_rate, 9600);
  // No arguments keep "remotedevice".
  serial_monitor_scan_args("rom", nullptr);
  EXPECT_STREQ(serial_monitor_device, "other");

  const char *usage =
      "Usage: target rom [DEVICE [SPEED [DEBUG]]]\nwhere DEVICE is the name of a device or "
      "HOST:PORT";
  EXPECT_EQ(error_of([] { serial_monitor_scan_args("rom", "dev fast"); }), usage);
  // The offending argument is named on the error stream, while the raised error holds just the
  // usage text.
  EXPECT_EQ(captured_err().find("Unrecognized arguments: `fast'.\n") != std::string::npos, true)
      << captured_err();
  // A fourth argument is refused even though the first three are good.
  EXPECT_EQ(error_of([] { serial_monitor_scan_args("rom", "dev 1 2 3"); }), usage);
}

TEST_F(monitor_test, reads_time_out_and_characters_lose_their_eighth_bit)
{
  // 0xc1 without its top bit is 0x41, 'A'.
  feed("\xc1");
  EXPECT_EQ(serial_monitor_read_char(), 'A');
  EXPECT_EQ(error_of([] { serial_monitor_read_char(); }), "Timeout reading from remote system.");
  // With no input a poll gives 0 where a read raises an error.
  EXPECT_EQ(serial_monitor_poll_char(), 0);
  feed("ab");
  remote_debug = 1;
  EXPECT_EQ(serial_monitor_poll_char(), 'a');
  EXPECT_EQ(serial_monitor_read_char(), 'b');
  EXPECT_EQ(serial_monitor_poll_char(), 0);
  remote_debug = 0;
  // Debugging logs each character as it is read and marks an empty poll; the earlier reads left no
  // trace because it was off.
  EXPECT_EQ(captured_log(), "ab<empty character poll>");
  // A closed connection has its own error, distinct from the time-out above.
  close(peer);
  peer = -1;
  EXPECT_EQ(error_of([] { serial_monitor_read_char(); }), "Remote connection closed");
}

TEST_F(monitor_test, the_prompt_is_found_after_its_own_beginning_twice)
{
  // The prompt's last blank belongs to the match, so 'x' is the next character to be read.
  feed("RORoROM> x");
  serial_monitor_expect("ROM> ");
  EXPECT_EQ(serial_monitor_read_char(), 'x');
  feed("garbage ok done");
  // Text passed over on the way to a match is shown to the user; the result 1 is the index of "ok"
  // in the list.
  EXPECT_EQ(output_of([] { EXPECT_EQ(serial_monitor_expect_any({"err?", "ok"}, true), 1); }),
            "garbage ");
}

TEST_F(monitor_test, hex_digits_bytes_and_words)
{
  // Leading blanks are skipped before the byte, the word and, because of the true argument, the
  // single digit. Digits of both cases count.
  feed("  1f  DEADbeef 5");
  unsigned char byte = 0;
  serial_monitor_hex_byte(&byte);
  EXPECT_EQ(byte, 0x1f);
  EXPECT_EQ(serial_monitor_hex_word(), 0xdeadbeefu);
  EXPECT_EQ(serial_monitor_hex_digit(true), 5);
  feed("xROM> ");
  EXPECT_EQ(error_of([] { serial_monitor_hex_digit(true); }),
            "Invalid hex digit from remote system.");
}

TEST_F(monitor_test, timed_reads_end_before_a_nul_or_at_a_time_out)
{
  // The length is given since the text holds a NUL. The first read takes the NUL but does not
  // count it, so the second starts at 'c' and ends by time-out.
  feed(std::string("ab\0cd", 5));
  char buffer[8] = {};
  EXPECT_EQ(serial_monitor_timed_read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  EXPECT_EQ(serial_monitor_timed_read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "cd");
}

TEST_F(monitor_test, remote_commands_go_to_the_monitor_and_wait_for_its_prompt)
{
  feed("reset done\r\nROM> ");
  monitor_command("reset", 0);
  // The command goes out with a carriage return, followed by the byte 0x18, written here in octal.
  EXPECT_EQ(peer_received(), "reset\r\030");
  // No prompt is left in the input, so an empty command that waited for one would time out.
  monitor_command("", 0);
  EXPECT_EQ(peer_received(), "");

  serial_monitor_link = nullptr;
  EXPECT_EQ(error_of([] { monitor_command("reset", 0); }), "Remote device not open");
  // The link is checked before the command is looked at, so a null command gives the same error.
  EXPECT_EQ(error_of([] { monitor_command(nullptr, 0); }), "Remote device not open");
  EXPECT_EQ(error_of([] { serial_monitor_create_inferior("prog", "", nullptr); }),
            "No executable file specified");
  // The arguments are checked before the executable: none is loaded here either, yet this error
  // comes first.
  EXPECT_EQ(error_of([] { serial_monitor_create_inferior("prog", "a b", nullptr); }),
            "Can't pass arguments to remote process.");
}

TEST_F(monitor_test, files_information_names_the_device_speed_and_protocol)
{
  serial_monitor_device = strdup("/dev/ttyS1");
  baud_rate = 9600;
  EXPECT_EQ(output_of([&] { serial_monitor_files_info(&record); }),
            "\tAttached to /dev/ttyS1 at 9600 baud\n\tusing the rom protocol.\n");
  // A speed of -1 means that none was set, and the line leaves it out.
  baud_rate = -1;
  EXPECT_EQ(output_of([&] { serial_monitor_files_info(&record); }),
            "\tAttached to /dev/ttyS1\n\tusing the rom protocol.\n");
}

}  // namespace
