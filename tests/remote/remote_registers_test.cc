// Registers and memory of a remote target: "g" replies of the layout's
// length, shorter and longer ones, out-of-step and silent ones; stores by
// "P" and by "G"; memory read in packet-sized "m" requests and written by
// "X" after its probe or by "M".

#include "remote/remote_target_fixture.h"

#include "exec/regcache.h"
#include "exec/target.h"
#include "exec/target_memory.h"

#include <cerrno>

namespace {

class remote_registers_test : public remote_target_fixture {
protected:
  // A stub that answers the first exchange and "g" with REGISTERS, then
  // the rows of REST.
  std::string script(const std::string &registers, const std::string &rest = "")
  {
    return first_exchange() + "packet g\n  reply " + registers + "\n" + rest;
  }
};

constexpr int st0_regnum = 16;
constexpr int fop_regnum = 31;

TEST_F(remote_registers_test, a_long_block_gives_the_general_registers_and_keeps_the_rest_out)
{
  // As the emulator sends it: 688 characters, other bytes between the
  // general and the floating-point registers.
  std::string block = register_block(688, 25);
  script_stub stub(script(block, "prefix G\n  reply OK\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  for (int regnum = 0; regnum < 16; regnum++)
    EXPECT_EQ(register_validity(regnum), 1) << regnum;
  EXPECT_EQ(read_register_unsigned(15), 16u);
  for (int regnum = st0_regnum; regnum <= fop_regnum; regnum++)
    EXPECT_LT(register_validity(regnum), 0) << regnum;
  EXPECT_EQ(register_bytes_found, 344);
  // Memory packets stay at the protocol's size.
  EXPECT_EQ(memory_read_packet_size(), 399);

  // A store sends every byte back, the general registers over theirs.
  EXPECT_EQ(catch_kind([] { write_register_value(0, 0x11); }), 0) << captured_err();
  std::string expected = block;
  expected.replace(0, 8, "11000000");
  EXPECT_EQ(error_of([] { write_register_value(st0_regnum + 8, 1); }),
            "Register fctrl is not in the target's register packet.");
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "P0=11000000", "G" + expected}));
}

TEST_F(remote_registers_test, a_short_block_leaves_the_registers_past_it_unavailable)
{
  std::string block = register_block(128);
  script_stub stub(script(block, "prefix P\n  reply\nprefix G\n  reply OK\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  EXPECT_EQ(read_register_unsigned(7), 8u);
  EXPECT_LT(register_validity(st0_regnum), 0);
  EXPECT_LT(register_validity(fop_regnum), 0);
  EXPECT_EQ(register_bytes_found, 64);
  // "P" answered empty: "G" carries the 64 bytes found.
  EXPECT_EQ(catch_kind([] { write_register_value(0, 5); }), 0) << captured_err();
  EXPECT_EQ(optional_packets[packet_P].support, packet_support_disabled);
  std::string expected = block;
  expected.replace(0, 8, "05000000");
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "P0=05000000", "G" + expected}));
}

TEST_F(remote_registers_test, unknown_bytes_mark_their_register_unavailable)
{
  std::string block = register_block(352);
  block.replace(8, 8, "xxxxxxxx");
  script_stub stub(script(block));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  EXPECT_LT(register_validity(1), 0);
  EXPECT_EQ(register_validity(2), 1);
  EXPECT_EQ(register_validity(fop_regnum), 1);
}

TEST_F(remote_registers_test, out_of_step_replies_are_read_past_a_few_times_then_refused)
{
  // Each "g" is answered by three stale stop replies and the block; a
  // later one by four, which is one too many.
  std::string stale = "  reply T05thread:01;\n  reply T05thread:01;\n  reply T05thread:01;\n";
  script_stub stub(first_exchange() + "packet g\n" + stale + "  reply " + register_block(352) +
                   "\n  once\npacket g\n" + stale + "  reply S05\n  reply S05\n");
  ASSERT_EQ(connect(stub), 0) << captured_err();
  EXPECT_EQ(read_register_unsigned(0), 1u);
  invalidate_all_registers();
  EXPECT_EQ(error_of([] { read_register_unsigned(0); }), "Invalid remote reply: S05");
  EXPECT_EQ(register_validity(0), 0);
}

TEST_F(remote_registers_test, a_stub_silent_to_g_gives_an_error_and_the_next_read_works)
{
  std::string block = register_block(352);
  script_stub stub(first_exchange() + "packet g\n  reply " + block + "\n  once\n" +
                   "packet g\n  silence\n  once\npacket g\n  reply " + block + "\n");
  ASSERT_EQ(connect(stub), 0) << captured_err();
  invalidate_all_registers();
  clear_captured();
  EXPECT_EQ(error_of([] { read_register_unsigned(0); }), "Invalid remote reply: timeout");
  EXPECT_EQ(captured_out(), "Ignoring packet error, continuing...\n");
  EXPECT_EQ(register_validity(0), 0);
  EXPECT_EQ(read_register_unsigned(0), 1u);
}

// The "g" reply of 352 characters limits the packets to 352 bytes.
TEST_F(remote_registers_test, memory_reads_go_in_requests_of_half_the_packet_size)
{
  std::string row = "prefix m\n  reply " + std::string(398, 'a') + "\n";
  script_stub stub(script(register_block(352), row));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  std::vector<unsigned char> bytes(400);
  EXPECT_EQ(read_target_bytes(0x1000, bytes.data(), 400), 0);
  EXPECT_EQ(bytes[399], 0xaa);
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "m1000,b0", "m10b0,b0", "m1160,30"}));
}

TEST_F(remote_registers_test, memory_errors_and_short_replies)
{
  script_stub stub(script(register_block(352),
                          "prefix m2000,\n  reply E01\nprefix m3000,\n  reply 0102\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  unsigned char bytes[4] = {};
  errno = 0;
  EXPECT_EQ(remote_read_memory_packets(0x2000, bytes, 4), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(remote_read_memory_packets(0x3000, bytes, 4), 2);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(error_of([&] { read_memory_checked(0x2000, bytes, 4); }),
            "Cannot access memory at address 0x2000");
}

TEST_F(remote_registers_test, writes_use_X_once_the_probe_is_answered_and_M_otherwise)
{
  script_stub stub(script(register_block(352), "prefix X\n  reply OK\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  const unsigned char bytes[] = {0x24, 0x41};
  EXPECT_EQ(remote_write_bytes(0x1000, bytes, 2), 2);
  EXPECT_EQ(optional_packets[packet_X].support, packet_support_enabled);
  EXPECT_EQ(received(stub),
            first_exchange_log() + sent({"g", "X1000,0:", std::string("X1000,2:}\x04") + "A"}));
}

TEST_F(remote_registers_test, a_stub_without_X_gets_M_packets)
{
  script_stub stub(script(register_block(352), "prefix X\n  reply\nprefix M\n  reply OK\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  const unsigned char bytes[] = {0xcc};
  EXPECT_EQ(remote_write_bytes(0x8048400, bytes, 1), 1);
  EXPECT_EQ(remote_write_bytes(0x8048401, bytes, 1), 1);
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "X8048400,0:", "M8048400,1:cc",
                                                         "M8048401,1:cc"}));
}

}  // namespace
