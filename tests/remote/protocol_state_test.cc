// The remote protocol's state: the i386 register layout and packet size,
// the memory packet limits and their setting, the optional packets'
// verdicts on replies, and the address size that follows the architecture.

#include "arch/i386_vector_fixture.h"
#include "remote/debugger_started_first.h"
#include "remote/protocol_state.h"
#include "remote/remote.h"
#include "remote/remote_fixture.h"

#include "cli/settings.h"

namespace {

// Exercises the protocol state that outlives a single call: the register layout, the memory packet
// limits, the optional packets' verdicts and the address size. No stub takes part; a test changes
// the globals, calls the functions that read them and compares results, error texts or logged
// output. SetUp saves the limits, the packet table and the log stream, and TearDown puts them
// back, so a test may leave these changed. The address size isn't among them, so the test that
// changes it restores it itself.
class protocol_state_test : public i386_vector_fixture {
protected:
  void SetUp() override
  {
    i386_vector_fixture::SetUp();
    saved_log = log_stream;
    log_stream = new_memory_stream();
    saved_write = memory_write_packet_limit;
    saved_read = memory_read_packet_limit;
    std::copy(std::begin(optional_packets), std::end(optional_packets), saved_packets);
  }

  void TearDown() override
  {
    // The layout is built once per architecture and outlives the test, so the learned size must go
    // back to zero. A 256 left here would lower the 399-byte limits that other tests expect.
    current_remote_layout()->actual_register_packet_size = 0;
    memory_write_packet_limit = saved_write;
    memory_read_packet_limit = saved_read;
    std::copy(std::begin(saved_packets), std::end(saved_packets), optional_packets);
    remote_debug = 0;
    // log_stream still points to the memory stream here; restoring the pointer first would delete
    // the saved stream instead.
    delete_stream(log_stream);
    log_stream = saved_log;
    i386_vector_fixture::TearDown();
  }

  ui_file *saved_log = nullptr;
  memory_packet_limit saved_write{};
  memory_packet_limit saved_read{};
  optional_packet saved_packets[optional_packet_count]{};
};

TEST_F(protocol_state_test, the_i386_layout_holds_every_register_at_its_offset)
{
  remote_protocol_layout *layout = current_remote_layout();
  // A "g" reply carries two hex digits a byte, so 176 bytes take 352 digits and fit in 399.
  EXPECT_EQ(layout->block_size, 176);
  EXPECT_EQ(layout->packet_size, 399);
  EXPECT_EQ(layout->actual_register_packet_size, 0);
  int raw = wyrarch_num_regs(current_wyrarch);
  int total = raw + wyrarch_num_pseudo_regs(current_wyrarch);
  ASSERT_EQ(static_cast<int>(layout->registers.size()), total);
  for (int regnum = 0; regnum < total; regnum++) {
    protocol_register *r = packet_reg_from_regnum(layout, regnum);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->offset, wyrarch_register_byte(current_wyrarch, regnum));
    EXPECT_EQ(r->pnum, regnum);
    EXPECT_EQ(r->in_g_packet, regnum < raw) << regnum;
  }
  EXPECT_EQ(packet_reg_from_regnum(layout, -1), nullptr);
  EXPECT_EQ(packet_reg_from_regnum(layout, total), nullptr);
  EXPECT_EQ(packet_reg_from_pnum(layout, 8)->regnum, 8);
  EXPECT_EQ(packet_reg_from_pnum(layout, total), nullptr);
  EXPECT_EQ(current_remote_layout(), layout) << "built once per architecture";
}

struct limit_case {
  long size;
  int fixed;
  long register_packet;  // the data length of the last "g" reply
  long write_limit;
  long read_limit;
};

TEST_F(protocol_state_test, memory_packet_limits_follow_the_settings_and_the_target)
{
  // With fixed 0, size 0 means the 399-byte packet size, and a non-zero register packet lowers the
  // result: size 100 with 50 gives 50. With fixed 1, size 0 means 16384 and the register packet is
  // ignored for writes, so 1000 with 256 stays 1000. Small sizes are raised to 16, and reads stay
  // capped at 399 even when fixed.
  const limit_case cases[] = {
      {0, 0, 0, 399, 399},        {0, 0, 256, 256, 256},       {100, 0, 0, 100, 100},
      {500, 0, 0, 399, 399},      {100, 0, 50, 50, 50},        {8, 0, 0, 16, 16},
      {0, 1, 0, 16384, 399},      {8, 1, 0, 16, 16},           {20000, 1, 0, 16384, 399},
      {1000, 1, 256, 1000, 399},
  };
  for (const limit_case &c : cases) {
    memory_write_packet_limit.size = memory_read_packet_limit.size = c.size;
    memory_write_packet_limit.fixed = memory_read_packet_limit.fixed = c.fixed;
    current_remote_layout()->actual_register_packet_size = c.register_packet;
    EXPECT_EQ(memory_write_packet_size(), c.write_limit) << c.size << " " << c.fixed;
    EXPECT_EQ(memory_read_packet_size(), c.read_limit) << c.size << " " << c.fixed;
  }
}

TEST_F(protocol_state_test, setting_a_limit_reads_sizes_and_asks_before_fixing_it)
{
  memory_packet_limit *limit = &memory_read_packet_limit;
  EXPECT_EQ(error_of([&] { set_memory_packet_limit(nullptr, limit); }),
            "Argument required (integer, `fixed' or `limited').");
  EXPECT_EQ(error_of([&] { set_memory_packet_limit("abc", limit); }),
            "Invalid memory-read-packet-size (bad syntax).");

  // The prefix picks the base: 0x20 is 32 and 010 is octal 8. The last pass leaves size 200, which
  // the question below quotes, so 200 must stay last.
  for (auto [text, size] : {std::pair{"0x20", 32L}, {"010", 8L}, {"200", 200L}}) {
    set_memory_packet_limit(text, limit);
    EXPECT_EQ(limit->size, size) << text;
    EXPECT_EQ(limit->fixed, 0);
  }

  answers = {0};
  EXPECT_EQ(error_of([&] { set_memory_packet_limit("fixed", limit); }),
            "Packet size not changed.");
  EXPECT_EQ(limit->fixed, 0);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "The target may not be able to correctly handle a "
                          "memory-read-packet-size\nof 200 bytes. Change the packet size? ");

  // "hard" asks and fixes just as "fixed" does. "soft" below clears the flag again but keeps the
  // size, here 300.
  answers = {1};
  set_memory_packet_limit("hard", limit);
  EXPECT_EQ(limit->fixed, 1);
  set_memory_packet_limit("300", limit);
  EXPECT_EQ(questions.size(), 2u) << "a limit already fixed is not asked about again";
  set_memory_packet_limit("soft", limit);
  EXPECT_EQ(limit->fixed, 0);
  EXPECT_EQ(limit->size, 300);
}

TEST_F(protocol_state_test, showing_a_limit_gives_the_setting_and_what_it_allows)
{
  EXPECT_EQ(output_of([] { show_memory_packet_limit(&memory_write_packet_limit); }),
            "The memory-write-packet-size is 0. Packets are limited to 399 bytes.\n");
  memory_write_packet_limit.fixed = 1;
  EXPECT_EQ(output_of([] { show_memory_packet_limit(&memory_write_packet_limit); }),
            "The memory-write-packet-size is 0. Packets are fixed at 16384 bytes.\n");
}

struct verdict_case {
  const char *reply;
  packet_result result;
};

TEST_F(protocol_state_test, replies_to_an_optional_packet_teach_whether_it_is_supported)
{
  // An error is a capital E and exactly two hex digits: E1 is too short, E123 too long, Exy isn't
  // hex and e12 is lower case, so these count as ok. E12 still marks the packet enabled, since a
  // stub that reports an error has understood the request.
  const verdict_case cases[] = {
      {"OK", packet_result_ok},    {"E12", packet_result_error}, {"E1", packet_result_ok},
      {"E123", packet_result_ok},  {"Exy", packet_result_ok},    {"1234", packet_result_ok},
      {"e12", packet_result_ok},
  };
  optional_packet &packet = optional_packets[packet_X];
  for (const verdict_case &c : cases) {
    packet.detect = auto_boolean_auto;
    optional_packet_apply_setting(&packet);
    EXPECT_EQ(packet_ok(c.reply, &packet), c.result) << c.reply;
    EXPECT_EQ(packet.support, packet_support_enabled) << c.reply;
  }

  // Clears the verdict that the loop left enabled; otherwise the empty reply would raise the error
  // for conflicting responses.
  optional_packet_apply_setting(&packet);
  remote_debug = 1;
  EXPECT_EQ(packet_ok("", &packet), packet_result_unknown);
  EXPECT_EQ(packet.support, packet_support_disabled);
  EXPECT_EQ(packet_ok("", &packet), packet_result_unknown) << "an empty reply to a disabled packet";
  EXPECT_EQ(stream_to_string(log_stream), "Packet X (binary-download) is NOT supported\n");
  EXPECT_EQ(internal_error_of([&] { packet_ok("OK", &packet); }),
            "packet_ok: attempt to use a disabled packet");
}

TEST_F(protocol_state_test, an_enabled_packet_answered_empty_is_an_error)
{
  optional_packet &packet = optional_packets[packet_P];
  packet.detect = auto_boolean_auto;
  optional_packet_apply_setting(&packet);
  packet_ok("OK", &packet);
  EXPECT_EQ(error_of([&] { packet_ok("", &packet); }),
            "Protocol error: P (set-register) conflicting enabled responses.");
  // With the packet forced on by its setting, an empty reply gets a different error: it blames the
  // stub for not knowing the packet rather than for contradicting itself.
  packet.detect = auto_boolean_true;
  optional_packet_apply_setting(&packet);
  EXPECT_EQ(error_of([&] { packet_ok("", &packet); }),
            "Enabled packet P (set-register) not recognized by stub");
}

TEST_F(protocol_state_test, a_new_connection_applies_every_setting_again)
{
  // Starts with every packet enabled, so a reset that did nothing would show in the disabled and
  // unknown verdicts below.
  for (optional_packet &packet : optional_packets)
    packet.support = packet_support_enabled;
  optional_packets[packet_Z2].detect = auto_boolean_false;
  optional_packets[packet_X].detect = auto_boolean_true;
  reset_optional_packets();
  EXPECT_EQ(optional_packets[packet_Z2].support, packet_support_disabled);
  EXPECT_EQ(optional_packets[packet_X].support, packet_support_enabled);
  EXPECT_EQ(optional_packets[packet_e].support, packet_support_disabled);
  EXPECT_EQ(optional_packets[packet_qSymbol].support, packet_support_unknown);
}

TEST_F(protocol_state_test, addresses_are_cut_to_the_address_size)
{
  EXPECT_EQ(remote_address_size, 32) << "the architecture's address width";
  int saved = remote_address_size;
  // Size 16 keeps the low four hex digits; size 1 keeps bit 0, which is clear in 0x12345678. Size
  // 0 means no mask, and 0x7fffffff must leave the address whole, although shifting by such a
  // count would be undefined in C++.
  const std::pair<int, core_addr> cases[] = {
      {16, 0x5678}, {32, 0x12345678}, {0, 0x12345678}, {0x7fffffff, 0x12345678}, {1, 0}};
  for (auto [size, masked] : cases) {
    remote_address_size = size;
    EXPECT_EQ(remote_address_masked(0x12345678), masked) << size;
  }
  remote_address_size = saved;
}

}  // namespace
