// x/8i main and disassemble main on the C fixtures, run as commands of the
// debugger over the program opened by "file", beside llvm-objdump's listing
// of main: the same instruction boundaries, and texts that agree once
// normalised or by the reviewed list of known differences.  Skipped
// without llvm-objdump.

#include "exec_fixture.h"

#include "cli/cli.h"
#include "common/external_tools.h"
#include "core/cli_out.h"
#include "core/ui_out.h"
#include "disasm/objdump_comparison.h"
#include "exec/target_memory.h"
#include "symtab/objfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One instruction line of ours: its address and text.
struct listed_insn {
  core_addr address;
  std::string text;
};

// The instruction lines of a listing: "0xADDR <sym+N>:\tTEXT" or
// "0xADDR:\tTEXT".
std::vector<listed_insn> our_insns(const std::string &listing)
{
  std::vector<listed_insn> insns;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    // Headings and closing lines do not start with an address and are passed over.
    if (line.rfind("0x", 0) != 0)
      continue;
    // The colon and tab end the address part whether or not a "<sym+N>" stands in it.
    const std::size_t tab = line.find(":\t");
    if (tab == std::string::npos)
      continue;
    // strtoul accepts the 0x and stops at the blank or colon after the digits. For "0x8048403
    // <main+3>:\tnop" it gives 0x8048403, and the text starts two characters past the colon, at
    // "nop".
    insns.push_back({static_cast<core_addr>(std::strtoul(line.c_str(), nullptr, 16)), line.substr(tab + 2)});
  }
  return insns;
}

// Holds what a comparison needs: the path of llvm-objdump, the list of known differences and a
// console whose output can be captured. SetUp may stop early, by a skip or by a failed assertion,
// and TearDown still runs then, so a null saved marks that the console was never replaced.
class disassembly_oracle_test : public exec_fixture {
protected:
  void SetUp() override
  {
    exec_fixture::SetUp();
    objdump = find_on_path("llvm-objdump");
    if (objdump.empty())
      GTEST_SKIP() << "llvm-objdump is not installed";
    std::string problems;
    known = read_known_differences(known_differences_path(), problems);
    ASSERT_TRUE(problems.empty()) << problems;
    // One flag for each entry of known, in the same order.
    used.assign(known.size(), false);
    register_program_loading();
    register_builtin_commands();
    // The x/i path's disassembler record.
    init_wyrarch_module();
    saved = uiout;
    uiout = new_console_uiout(out_stream);
  }
  void TearDown() override
  {
    // After an early return from SetUp, uiout is still the former one and must not be deleted
    // here.
    if (saved != nullptr) {
      delete_console_uiout(uiout);
      uiout = saved;
    }
    // The flavor is a setting of the whole debugger, and the test ends with it at intel.
    run("set disassembly-flavor att");
    destroy_all_objfiles();
    main_symbol_objfile = nullptr;
    exec_fixture::TearDown();
  }

  // llvm-objdump's instructions of main.
  std::vector<oracle_insn> objdump_main(const std::string &program, bool intel)
  {
    std::vector<oracle_insn> insns;
    // The quotes keep a path with blanks in one piece for the shell, and messages on stderr are
    // dropped so that only the listing is parsed.
    const std::string command = objdump + " -d --disassemble-symbols=main " +
                                (intel ? "--x86-asm-syntax=intel " : "") + "'" + program + "' 2>/dev/null";
    for (const std::string &line : output_lines(command))
      if (std::optional<oracle_insn> insn = parse_listing_line(line))
        insns.push_back(*insn);
    return insns;
  }

  // Each of OURS against the instruction llvm-objdump lists at the same
  // place: the same start, the same length, texts that agree.
  void compare(const std::vector<listed_insn> &ours, const std::vector<oracle_insn> &theirs, bool intel,
               core_addr end)
  {
    ASSERT_FALSE(ours.empty());
    // Ours may be a shorter run from the start of main, but not a longer one, since theirs is
    // indexed by the same i.
    ASSERT_LE(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); i++) {
      SCOPED_TRACE(ours[i].text);
      ASSERT_EQ(ours[i].address, theirs[i].offset);
      // Our listing prints no lengths, so each is taken as the distance to the next address: lines
      // at 0x8048400 and 0x8048401 give 1. The last line uses end. If end is 0 the length is not
      // known, and theirs is used, which leaves only the start and the text to compare.
      const core_addr next = i + 1 < ours.size() ? ours[i + 1].address : end;
      const int length = next != 0 ? static_cast<int>(next - ours[i].address) : theirs[i].length;
      std::uint8_t bytes[20] = {};
      // The count is capped at the size of the buffer, and the same cap goes into the context.
      read_target_bytes(ours[i].address, bytes, std::min(theirs[i].length, 20));
      const insn_context context{intel, false, bytes, static_cast<std::size_t>(std::min(theirs[i].length, 20))};
      std::string a, b;
      // a and b receive the forms that were compared, for the failure message.
      EXPECT_TRUE(insns_agree(known, ours[i].text, length, theirs[i].text, theirs[i].length, context, &used,
                              &a, &b))
          << "ours \"" << ours[i].text << "\" (" << length << "), llvm-objdump \"" << theirs[i].text << "\" ("
          << theirs[i].length << "), compared \"" << a << "\" with \"" << b << "\"";
    }
  }

  std::string objdump;
  std::vector<known_difference> known;
  std::vector<bool> used;
  ui_out *saved = nullptr;
};

TEST_F(disassembly_oracle_test, main_of_the_c_fixtures_lists_as_llvm_objdump_lists_it)
{
  for (const char *name : {"simple", "simple_O2"}) {
    SCOPED_TRACE(name);
    const std::string program = fixture(name);
    run("file " + program);
    for (bool intel : {false, true}) {
      SCOPED_TRACE(intel ? "intel" : "att");
      // The flavor has to be set before either command runs, and objdump_main is asked for the
      // same syntax.
      run(std::string("set disassembly-flavor ") + (intel ? "intel" : "att"));
      const std::vector<oracle_insn> theirs = objdump_main(program, intel);
      // With fewer than eight instructions x/8i would run on past main, where theirs has nothing
      // to compare.
      ASSERT_GE(theirs.size(), 8u);
      const oracle_insn &last = theirs.back();
      // The address just past main: a last instruction at 0x8048420 of length 1 gives 0x8048421.
      const core_addr end = static_cast<core_addr>(last.offset + last.length);

      const std::string examined = output_of_line("x/8i main");
      const std::vector<listed_insn> eight = our_insns(examined);
      ASSERT_EQ(eight.size(), 8u) << examined;
      char first[32];
      // The first line is at offset 0, so its symbol is printed without a "+N".
      std::snprintf(first, sizeof first, "0x%lx <main>:\t", static_cast<unsigned long>(theirs[0].offset));
      EXPECT_EQ(examined.rfind(first, 0), 0u) << examined;
      // The eighth line need not be the last of main, so there is no end to pass.
      compare(eight, theirs, intel, 0);

      const std::string listing = output_of_line("disassemble main");
      EXPECT_EQ(listing.rfind("Dump of assembler code for function main:\n", 0), 0u) << listing;
      const std::vector<listed_insn> all = our_insns(listing);
      // Equal counts show that disassemble stops where main does, and compare then checks every
      // line, the last one against end.
      ASSERT_EQ(all.size(), theirs.size()) << listing;
      compare(all, theirs, intel, end);
    }
  }
}

}  // namespace
