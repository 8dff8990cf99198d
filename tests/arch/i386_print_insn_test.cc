// The vector's disassembler method: the "disassembly-flavor" setting
// reaches the decoder as the record's options text and the vector's
// machine as its machine, so the next instruction follows both.

#include "i386_vector_fixture.h"

#include "cli/settings.h"
#include "core/ui_file.h"
#include "disasm/disasm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test decodes bytes through the current vector's method and compares the text, the length
// and the record that came back. The flavor is a global that outlives a test, so TearDown puts
// att_flavor back before the base fixture's own teardown; without that a test that sets "intel"
// would change what later ones see.
class i386_print_insn_fixture : public i386_vector_fixture {
protected:
  void SetUp() override
  {
    i386_vector_fixture::SetUp();
    register_i386_settings();
  }
  void TearDown() override
  {
    disassembly_flavor = att_flavor;
    i386_vector_fixture::TearDown();
  }

  void set(const char *name, const char *argument)
  {
    const char *cursor = name;
    do_setshow_command(argument, 0,
                       lookup_command_or_error(&cursor, command_list_roots.set_list, "", 0, 0));
  }

  // The text of the instruction in BYTES through the current vector, with
  // the record it was decoded with and the length it answered.
  struct decoded {
    std::string text;
    int length;
    const char *options;
    unsigned long machine;
  };
  // Ties the memory stream to a scope. The text has to be copied out before the owner goes, as
  // decode does by filling a std::string.
  struct owned_stream {
    ui_file *stream = new_memory_stream();
    ~owned_stream() { delete_stream(stream); }
  };
  static decoded decode(const std::vector<unsigned char> &bytes)
  {
    disasm_info_record info;
    owned_stream owner;
    ui_file *stream = owner.stream;
    info.print_function = print_raw_to;
    info.stream = stream;
    info.buffer = bytes.data();
    // The same address is passed as the pc below, so decoding starts at the first of BYTES.
    info.buffer_vma = 0x1000;
    info.buffer_length = bytes.size();
    decoded d;
    d.length = wyrarch_print_insn(current_wyrarch, 0x1000, &info);
    d.text = stream_to_string(stream);
    // Nothing above sets options or machine, so a match with the setting and the vector shows that
    // the method filled them in.
    d.options = info.disassembler_options;
    d.machine = info.machine;
    return d;
  }
};

struct flavor_case {
  const char *flavor;
  unsigned machine;
  std::vector<unsigned char> bytes;
  const char *text;
  int length;
};

TEST_F(i386_print_insn_fixture, FlavorAndMachineReachTheDecoder)
{
  // The bytes 89 E5 appear under both i386 and i8086, where only the machine decides between
  // %esp,%ebp and %sp,%bp. In 64-bit code the leading 0x48 is a REX.W prefix that widens the same
  // move to %rsp,%rbp. The displacement 0xFC is a signed byte, hence ebp-4.
  const std::vector<flavor_case> cases = {
      {"att", kaz_mach_i386, {0x55}, "push   %ebp", 1},
      {"intel", kaz_mach_i386, {0x55}, "push   ebp", 1},
      {"intel", kaz_mach_i386, {0x8B, 0x45, 0xFC}, "mov    eax,DWORD PTR [ebp-4]", 3},
      {"att", kaz_mach_i386, {0x89, 0xE5}, "mov    %esp,%ebp", 2},
      {"att", kaz_mach_i8086, {0x89, 0xE5}, "mov    %sp,%bp", 2},
      {"intel", kaz_mach_i8086, {0x89, 0xE5}, "mov    bp,sp", 2},
      {"att", kaz_mach_x86_64, {0x48, 0x89, 0xE5}, "mov    %rsp,%rbp", 3},
  };
  for (const flavor_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.flavor << " machine " << c.machine << " " << c.text);
    select_vector(c.machine, 0);
    set("disassembly-flavor", c.flavor);
    const decoded d = decode(c.bytes);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.length, c.length);
    // This compares pointers: the record must carry the setting's own string, not a copy. The next
    // check compares the characters.
    EXPECT_EQ(d.options, disassembly_flavor);
    EXPECT_STREQ(d.options, c.flavor);
    EXPECT_EQ(d.machine, c.machine);
  }
}

TEST_F(i386_print_insn_fixture, TheSettingRefusesOtherWordsAndTheMethodOtherPointers)
{
  EXPECT_EQ(error_of([&] { set("disassembly-flavor", "foo"); }), "Undefined item: \"foo\".");
  EXPECT_EQ(disassembly_flavor, att_flavor);

  // Only the table's own words pass, even with the same text.
  static const char other_att[] = "att";
  disassembly_flavor = other_att;
  clear_captured();
  EXPECT_EQ(catch_kind([] { decode({0x55}); }), RETURN_ERROR);
  EXPECT_NE(captured_err().find(
                "disassembly_flavor == att_flavor || disassembly_flavor == intel_flavor"),
            std::string::npos);
}

TEST_F(i386_print_insn_fixture, AnUnreadableFirstByteAnswersMinusOne)
{
  disasm_info_record info;
  owned_stream owner;
  info.print_function = print_raw_to;
  info.stream = owner.stream;
  // The record has no buffer, so not even the byte at 0x1000 can be fetched. The message goes to
  // the record's stream, and -1 cannot be mistaken for a length.
  EXPECT_EQ(wyrarch_print_insn(current_wyrarch, 0x1000, &info), -1);
  EXPECT_EQ(stream_to_string(owner.stream), "Address 0x1000 is out of bounds.\n");
}

}  // namespace
