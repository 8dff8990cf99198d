// The error-raising memory layer: the texts of memory errors, integers in
// the target's byte order, strings read in pieces, and software
// breakpoints planted in memory through regions and the target.

#include "exec_fixture.h"
#include "test_target.h"

#include "arch/i386/i386_tdep.h"
#include "exec/memory_breakpoints.h"
#include "exec/target_memory.h"
#include "objfile-lib/kaz_arch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

class memory_access_test : public exec_fixture {
protected:
  void SetUp() override
  {
    exec_fixture::SetUp();
    select_i386();
    pushed = std::make_unique<test_target>();
  }
  void TearDown() override
  {
    pushed.reset();
    exec_fixture::TearDown();
  }

  test_target &target() { return *pushed; }

  // Pushed once the fixture has made the stack afresh.
  std::unique_ptr<test_target> pushed;
};

TEST_F(memory_access_test, errors_name_the_address_and_the_reason)
{
  EXPECT_EQ(error_of([] { raise_memory_error(EIO, 0); }), "Cannot access memory at address 0x0");
  EXPECT_EQ(error_of([] { raise_memory_error(EIO, 0x8048100); }),
            "Cannot access memory at address 0x8048100");
  EXPECT_EQ(error_of([] { raise_memory_error(EFAULT, 0x10); }),
            std::string("Error accessing memory address 0x10: ") + std::strerror(EFAULT) + ".");
  int word = 0;
  EXPECT_EQ(error_of([&] { read_memory_checked(0, &word, 4); }), "Cannot access memory at address 0x0");
  EXPECT_EQ(error_of([&] { write_memory_checked(0x20, &word, 4); }),
            "Cannot access memory at address 0x20");
}

TEST_F(memory_access_test, integers_come_in_the_target_byte_order)
{
  target().set_memory(0x1000, {0x11, 0x22, 0x33, 0xF4, 0x55, 0x66, 0x77, 0x88});
  EXPECT_EQ(read_memory_unsigned(0x1000, 4), 0xF4332211u);
  EXPECT_EQ(read_memory_signed(0x1003, 1), -12);
  EXPECT_EQ(read_memory_signed(0x1000, 2), 0x2211);
  EXPECT_EQ(read_memory_unsigned(0x1000, 8), 0x88776655F4332211u);
  EXPECT_EQ(read_memory_signed(0x1000, 8), static_cast<std::int64_t>(0x88776655F4332211u));
  EXPECT_EQ(error_of([] { read_memory_unsigned(0x1000, 9); }),
            "That operation is not available on integers of more than 8 bytes.");
  EXPECT_EQ(error_of([] { read_memory_unsigned(0x1005, 4); }), "Cannot access memory at address 0x1005");
}

TEST_F(memory_access_test, text_is_read_in_pieces_up_to_its_nul)
{
  const char text[] = "twenty characters!!!";
  ASSERT_EQ(std::strlen(text), 20u);
  target().set_memory(0x2000, nullptr, 64);
  target().set_memory(0x2000, text, sizeof text);
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  read_memory_text(0x2000, buffer, 8);
  EXPECT_EQ(std::string(buffer), "twenty ");
  EXPECT_EQ(buffer[8], 'x');

  // The piece holding the NUL is the last read, even when the limit allows
  // more; pieces are 8 bytes, so the last one reads past the NUL.
  std::memset(buffer, 'x', sizeof buffer);
  read_memory_text(0x2000, buffer, 32);
  EXPECT_EQ(std::string(buffer), text);
  EXPECT_EQ(target().reads, 1 + 3);

  // No room: nothing is read and nothing written.
  std::memset(buffer, 'x', sizeof buffer);
  target().reads = 0;
  read_memory_text(0x2000, buffer + 1, 0);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(buffer[1], 'x');
  EXPECT_EQ(target().reads, 0);

  // A piece running into unreadable memory is an error.
  target().set_memory(0x3000, "abc", 3);
  EXPECT_EQ(error_of([&] { read_memory_text(0x3000, buffer, 16); }), "Cannot access memory at address 0x3000");
}

TEST_F(memory_access_test, a_breakpoint_keeps_the_bytes_it_replaces)
{
  target().set_memory(0x8048100, {0x55, 0x89, 0xE5});
  char shadow[16] = {};
  EXPECT_EQ(active_target.target_insert_breakpoint(0x8048100, shadow), 0);
  EXPECT_EQ(target().memory_at(0x8048100, 2), (std::vector<std::uint8_t>{0xCC, 0x89}));
  EXPECT_EQ(static_cast<unsigned char>(shadow[0]), 0x55);
  // Removal writes back what insertion read, whatever memory holds now.
  target().set_memory(0x8048100, {0x90});
  EXPECT_EQ(active_target.target_remove_breakpoint(0x8048100, shadow), 0);
  EXPECT_EQ(target().memory_at(0x8048100, 1), std::vector<std::uint8_t>{0x55});
}

TEST_F(memory_access_test, a_breakpoint_in_read_only_memory_fails_with_the_transfer_error)
{
  target().set_memory(0x8048100, {0x55, 0x89});
  run("mem 0x8048100 0x8048108 ro");
  char shadow[16] = {};
  EXPECT_EQ(insert_software_breakpoint(0x8048100, shadow), EIO);
  EXPECT_EQ(static_cast<unsigned char>(shadow[0]), 0x55);
  EXPECT_EQ(target().memory_at(0x8048100, 1), std::vector<std::uint8_t>{0x55});
  // An unreadable address fails before anything is written.
  target().writes = 0;
  EXPECT_EQ(default_memory_insert_breakpoint(0x9000, shadow), EIO);
  EXPECT_EQ(target().writes, 0);
}

TEST_F(memory_access_test, a_vector_without_a_breakpoint_instruction_cannot_plant_one)
{
  set_wyrarch_breakpoint_from_pc(current_wyrarch, [](core_addr *, int *length) -> const unsigned char * {
    *length = 0;
    return nullptr;
  });
  char shadow[16] = {};
  EXPECT_EQ(error_of([&] { default_memory_insert_breakpoint(0x1000, shadow); }),
            "Software breakpoints not implemented for this target.");
  EXPECT_EQ(error_of([&] { default_memory_remove_breakpoint(0x1000, shadow); }),
            "Software breakpoints not implemented for this target.");
  set_wyrarch_breakpoint_from_pc(current_wyrarch, i386_breakpoint_bytes);
}

}  // namespace
