// The byte-order and architecture settings run as commands: the registry's
// trace of a switch they cause, the record a printable name picks, and the
// refusal of a builder.

#include "arch/arch.h"
#include "arch_test_world.h"

#include "cli/command_fixture.h"
#include "cli/settings.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz_arch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the endian and architecture settings as a user would and checks the reply, the selected
// vector and the automatic flags. Each test starts with the shared registrations in place, the log
// sent to a memory stream and a current architecture chosen afresh. The set helper looks the
// setting up in the real command list and returns what it printed. These settings live in globals,
// so TearDown has to put them back for the next test.
class arch_commands_fixture : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    arch_world::register_arch_test_world();
    saved_log = log_stream;
    log_stream = new_memory_stream();
    init_endian_commands();
    initialize_current_architecture();
  }

  // The refusal must be cleared here, since the next SetUp selects an architecture through the
  // same builder. The memory stream is deleted before the saved log returns, while log_stream
  // still points to it.
  void TearDown() override
  {
    arch_debug_level = 0;
    arch_world::refuse_next = false;
    byte_order_auto = 1;
    architecture_auto = 1;
    delete_stream(log_stream);
    log_stream = saved_log;
    command_fixture::TearDown();
  }

  static command_list_element *element(command_list_element *list, const char *name)
  {
    const char *cursor = name;
    return lookup_command_or_error(&cursor, list, "", 0, 0);
  }

  std::string set(const char *name, const char *arg)
  {
    return output_of([&] { do_setshow_command(arg, 0, element(command_list_roots.set_list, name)); });
  }

  std::string captured_log() { return stream_to_string(log_stream); }

private:
  ui_file *saved_log = nullptr;
};

TEST_F(arch_commands_fixture, ByteOrderSwitchIsTracedWithoutInternalErrors)
{
  // Raised only after SetUp has made its own selection, so the log holds the trace of the switch
  // below.
  arch_debug_level = 1;
  clear_captured();
  EXPECT_EQ(set("endian", "big"), "The target is assumed to be big endian\n");
  EXPECT_EQ(wyrarch_byte_order(current_wyrarch), 0);
  std::string log = captured_log();
  EXPECT_NE(log.find("wyrarch_update: info.byte_order 0 (big)\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" (i386) selected\n"), std::string::npos) << log;
  EXPECT_EQ(captured_err().find("internal-error"), std::string::npos) << captured_err();

  // "auto" gives the choice back but keeps the vector until a file decides.
  EXPECT_EQ(set("endian", "auto"), "The target endianness is set automatically (currently big endian)\n");
  EXPECT_EQ(byte_order_auto, 1);
  EXPECT_EQ(set("endian", "little"), "The target is assumed to be little endian\n");
}

// The names tried here belong to one architecture and differ in machine, so checking machine_code
// shows that the name's own record was taken and not the family's default.
TEST_F(arch_commands_fixture, PrintableNamePicksItsOwnRecord)
{
  EXPECT_EQ(set("architecture", "i386:intel"), "The target architecture is assumed to be i386:intel\n");
  const kaz_arch_record *record = wyrarch_kaz_arch_info(current_wyrarch);
  EXPECT_EQ(record->machine_code, kaz_mach_i386_intel);
  EXPECT_EQ(record->word_bits, 32u);
  EXPECT_EQ(architecture_auto, 0);

  EXPECT_EQ(set("architecture", "i386:x86-64"), "The target architecture is assumed to be i386:x86-64\n");
  EXPECT_EQ(wyrarch_kaz_arch_info(current_wyrarch)->machine_code, kaz_mach_x86_64);

  // The alias reaches the same setting.
  EXPECT_EQ(set("processor", "i8086"), "The target architecture is assumed to be i8086\n");
  EXPECT_EQ(wyrarch_kaz_arch_info(current_wyrarch)->machine_code, kaz_mach_i8086);

  // Going back to automatic changes only who decides: the i8086 record stays selected.
  EXPECT_EQ(set("architecture", "auto"), "The target architecture is set automatically (currently i8086)\n");
  EXPECT_EQ(wyrarch_kaz_arch_info(current_wyrarch)->machine_code, kaz_mach_i8086);
}

TEST_F(arch_commands_fixture, RefusedSelectionsKeepTheVectorAndTheFlags)
{
  // Kept so that the last check can compare pointers: a refused selection must leave the very same
  // vector current, not an equal one.
  wyrarch *before = current_wyrarch;
  arch_world::refuse_next = true;
  EXPECT_EQ(set("architecture", "i8086"),
            "Architecture `i8086' not recognized.\n"
            "The target architecture is set automatically (currently i386)\n");
  EXPECT_EQ(architecture_auto, 1);
  EXPECT_EQ(set("endian", "big"),
            "Big endian target not supported by WYR\n"
            "The target is assumed to be little endian\n");
  EXPECT_EQ(current_wyrarch, before);
}

}  // namespace
