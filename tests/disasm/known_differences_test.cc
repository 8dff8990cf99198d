// The list of known differences from llvm-objdump, apart from the tool: its
// byte patterns, that each entry's bytes decode as the entry says, and that
// no entry explains an instruction it does not cover or a spelling that is
// not its own.

#include "decode_helpers.h"
#include "objdump_comparison.h"

#include <gtest/gtest.h>

namespace {

std::vector<known_difference> the_list()
{
  std::string problems;
  std::vector<known_difference> list = read_known_differences(known_differences_path(), problems);
  EXPECT_TRUE(problems.empty()) << problems;
  return list;
}

TEST(KnownDifferences, BytePatterns)
{
  struct {
    const char *pattern;
    const char *bytes;
    bool matches;
  } cases[] = {
    {"66 c3", "66 c3", true},
    {"66 c3", "c3", false},
    {"d8-df", "dc c1", true},
    {"d8-df", "d7", false},
    {"04/c7", "8b 04 24", false},
    {"op 04/c7", "8b 04 24", true},
    {"op 04/c7", "8b 44 24 04", false},
    {"op 04/c7", "0f b6 04 24", true},
    // The prefix run may hold the prefix the pattern names anywhere.
    {"p* 67 p* op", "67 8b 00", true},
    {"p* 67 p* op", "f3 67 a4", true},
    {"p* 67 p* op", "66 67 66 8b 00", true},
    {"p* 67 p* op", "66 8b 00", false},
    {"08-38/38", "c8", true},
    {"08-38/38", "c0", false},
    // Memory forms with a SIB byte: mod 0-2 and rm 4.
    {"op 00-80/c0&04/07", "8b 44 24 04", true},
    {"op 00-80/c0&04/07", "8b c4", false},
    {"op 00-80/c0&04/07", "8b 45 fc", false},
    {".. ..", "90", false},
  };
  for (const auto &c : cases) {
    const std::optional<byte_pattern> pattern = parse_byte_pattern(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    const std::vector<std::uint8_t> bytes = parse_hex_bytes(c.bytes);
    EXPECT_EQ(pattern_matches(*pattern, bytes.data(), bytes.size()), c.matches)
        << c.pattern << " on " << c.bytes;
  }
  for (const char *bad : {"", "8", "8g", "c0-80", "04/03", "p+", "1234", "04&", "&04"})
    EXPECT_FALSE(parse_byte_pattern(bad)) << bad;
}

// Each entry's bytes decode to what the entry says this decoder prints,
// so the list cannot drift from the decoder.
TEST(KnownDifferences, EntriesDescribeThisDecoder)
{
  insn_printer printer;
  for (const known_difference &entry : the_list()) {
    const std::vector<std::uint8_t> bytes = parse_hex_bytes(entry.bytes);
    for (bool intel : {false, true}) {
      const bool code16 = entry.mode == "16";
      if (!entry.applies(intel, code16))
        continue;
      decode_setup setup;
      setup.intel = intel;
      setup.vma = 0;
      setup.machine = code16 ? disasm_mach_i8086 : disasm_mach_i386;
      setup.print_address = print_hex_address;
      const std::string text = normalise(printer.decode(bytes, setup).text);
      EXPECT_TRUE(std::regex_match(text, entry.ours))
          << entry.name << ": " << entry.bytes << " gives \"" << text << "\"";
    }
  }
}

// Lines a fault of this decoder would print beside what llvm-objdump
// prints for the same bytes: no entry may explain them, nor respell them
// into agreement.
TEST(KnownDifferences, NoEntryExplainsAFault)
{
  struct {
    const char *bytes;
    bool intel;
    const char *ours;
    const char *theirs;
  } faults[] = {
    // A size prefix only the mnemonic shows, printed as a line of its own.
    {"66 c3", true, "data16", "ret"},
    {"66 c3", false, "data16", "retw"},
    {"f3 66 a5", true, "repz", "rep movsw word ptr es:[edi],word ptr [esi]"},
    {"66 6a ff", true, "data16", "push -1"},
    {"66 9c", true, "data16", "pushf"},
    // A branch hint printed as a line of its own.
    {"3e 75 02", true, "ds", "jne 0x5"},
    // A defined instruction decoded as undefined, or as another one.
    {"0f 58 c1", false, "(bad)", "addps %xmm1,%xmm0"},
    {"0f 38 00 c1", false, "addps %xmm1,%xmm0", "pshufb %mm1,%mm0"},
    {"87 ca", false, "xchg %eax,%ebx", "xchgl %ecx,%edx"},
    {"f0 ff 00", false, "lock incl (%ebx)", "lock incl (%eax)"},
    {"9b d9 3c 24", false, "fld (%esp,1)", "wait"},
    {"9b 90", false, "nop", "wait"},
    {"d4 0a", false, "aam $0xb", "aam"},
    {"0f 00 00", true, "sldt dword ptr [eax]", "sldt word ptr [eax]"},
  };
  const std::vector<known_difference> list = the_list();
  for (const auto &f : faults) {
    const std::vector<std::uint8_t> bytes = parse_hex_bytes(f.bytes);
    const insn_context insn{f.intel, false, bytes.data(), bytes.size()};
    const std::optional<std::size_t> entry = explaining_entry(list, f.ours, f.theirs, insn);
    EXPECT_FALSE(entry) << f.bytes << ": \"" << f.ours << "\" is explained by ["
                        << list[entry.value_or(0)].name << "]";
    EXPECT_FALSE(same_text(respell(list, f.ours, true, insn, nullptr),
                           respell(list, f.theirs, false, insn, nullptr), f.intel))
        << f.bytes << ": \"" << f.ours << "\" is respelt into agreement";
  }
}

}  // namespace
