// Reading i386 prologues from target memory: the frame setup and the size
// of the locals it reserves, where the reader stops, the pushes and PIC
// base set-up that a prologue skip passes, and code that runs off the
// readable memory (the command's memory error, never a crash).

#include "arch/i386/i386_tdep.h"

#include "common/external_tools.h"
#include "core/capture_fixture.h"
#include "exec/target_memory.h"
#include "exec/test_target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

constexpr core_addr code_start = 0x1000;

// Tests put short byte sequences in target memory and ask two functions about them:
// i386_analyze_frame_setup answers the size of the locals, and i386_after_prologue the first pc
// past the prologue. Memory is cleared around each test, so that addresses outside the loaded code
// fail to read, which the error cases depend on.
class i386_prologue_fixture : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    clear_test_memory();
  }
  void TearDown() override
  {
    clear_test_memory();
    capture_fixture::TearDown();
  }

  test_target target;

  // CODE at code_start and nothing else readable.
  static void load(const bytes &code)
  {
    // Clearing first matters in the table loops: bytes of a longer earlier case must not stay
    // readable behind a shorter one.
    clear_test_memory();
    test_memory(code_start, code.data(), code.size());
  }
};

struct frame_setup_case {
  const char *what;
  bytes code;
  // -1 means that no frame setup was recognized, while 0 is a frame that reserves nothing.
  int locals;
  // Where the reader stands afterwards, from code_start; -1 not checked.
  int reader_at;
};

TEST_F(i386_prologue_fixture, FrameSetupGivesTheLocalsSizeAndStopsAfterTheSetup)
{
  // Offsets count from the first byte, jumps included. The short jump ends at 2 and skips 5, so
  // the setup starts at 7 and its six bytes end at 13. The 16-bit jump is four bytes long, lands
  // at 5, and the four-byte enter ends at 9. The size in enter is little-endian, so 04 01 gives
  // 260. For 81 C4 the second byte must be looked at to tell it from 81 EC, yet the reader ends at
  // 3, before the 81.
  const std::vector<frame_setup_case> cases = {
      {"subl $imm8", {0x55, 0x89, 0xE5, 0x83, 0xEC, 0x18, 0x90}, 24, 6},
      {"subl $imm32", {0x55, 0x89, 0xE5, 0x81, 0xEC, 0x00, 0x01, 0x00, 0x00, 0x90}, 256, 9},
      {"addl after the setup is no locals", {0x55, 0x89, 0xE5, 0x83, 0xC4, 0xF0, 0x90}, 0, 3},
      {"81 with another second byte", {0x55, 0x89, 0xE5, 0x81, 0xC4, 0, 0, 0, 0}, 0, 3},
      {"the other mov encoding", {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08}, 8, 6},
      {"no locals", {0x55, 0x89, 0xE5, 0x53, 0x90}, 0, 3},
      {"mov the wrong way round", {0x55, 0x89, 0xEC, 0x90}, -1, -1},
      {"push without mov", {0x55, 0x53, 0x90}, -1, -1},
      {"enter", {0xC8, 0x10, 0x00, 0x00, 0x90}, 16, 4},
      {"no frame at all", {0x53, 0x90}, -1, -1},
      {"a short jump first", {0xEB, 0x05, 0x90, 0x90, 0x90, 0x90, 0x90, 0x55, 0x89, 0xE5, 0x83,
                              0xEC, 0x20}, 32, 13},
      {"a 32-bit jump first", {0xE9, 0x02, 0x00, 0x00, 0x00, 0x90, 0x90, 0xC8, 0x04, 0x01, 0x00},
       260, 11},
      {"a 16-bit jump first", {0x66, 0xE9, 0x01, 0x00, 0x90, 0xC8, 0x08, 0x00, 0x00}, 8, 9},
      {"popl; xchgl %eax,(%esp)", {0x58, 0x87, 0x04, 0x24, 0x55, 0x89, 0xE5, 0x83, 0xEC, 0x04},
       4, 10},
      {"popl; xchgl %eax,0(%esp)",
       {0x58, 0x87, 0x44, 0x24, 0x00, 0x55, 0x89, 0xE5, 0x83, 0xEC, 0x0C}, 12, 11},
      {"push $imm8; call; addl $4,%esp",
       {0x6A, 0x01, 0xE8, 0, 0, 0, 0, 0x83, 0xC4, 0x04, 0x55, 0x89, 0xE5, 0x83, 0xEC, 0x10},
       16, 16},
      {"push $imm32 without the call is passed too",
       {0x68, 1, 0, 0, 0, 0x55, 0x89, 0xE5, 0x83, 0xEC, 0x10, 0, 0, 0}, 16, 11},
  };
  for (const frame_setup_case &c : cases) {
    SCOPED_TRACE(c.what);
    load(c.code);
    // A new reader for each case; the analysis leaves it where it stopped, which is what the
    // position check reads.
    insn_byte_reader reader;
    EXPECT_EQ(i386_analyze_frame_setup(reader, code_start), c.locals);
    if (c.reader_at >= 0) {
      EXPECT_EQ(insn_reader_tell(reader), code_start + c.reader_at);
    }
  }
}

struct prologue_case {
  const char *what;
  bytes code;
  // The first pc after the prologue, from code_start.
  int after;
};

TEST_F(i386_prologue_fixture, PrologueSkipPassesPushesAndThePicBaseSetup)
{
  // addl $0x44332211,%ebx, six bytes that finish the PIC base set-up, and then two nops that
  // belong to the body.
  const bytes pic_tail = {0x81, 0xC3, 0x11, 0x22, 0x33, 0x44, 0x90, 0x90};
  auto with_tail = [&](bytes head) {
    head.insert(head.end(), pic_tail.begin(), pic_tail.end());
    return head;
  };
  // In the PIC rows push %ebx ends at 4; call (5), popl (1) and addl (6) add 12. A store of %ebx
  // between popl and addl adds 3 bytes with disp8, making 15, or 6 with disp32, making 18. When
  // the sequence does not match, the answer falls back to the point before the call, not to
  // somewhere inside it. At most eight pushes are passed: 3 + 8 = 11, which leaves the ninth.
  const std::vector<prologue_case> cases = {
      {"no frame: the pc itself", {0x53, 0x56, 0x90}, 0},
      {"frame and locals", {0x55, 0x89, 0xE5, 0x83, 0xEC, 0x18, 0x8B, 0x45, 0x08}, 6},
      {"three pushes", {0x55, 0x89, 0xE5, 0x57, 0x56, 0x53, 0x8B, 0x45, 0x08}, 6},
      {"eight pushes and a ninth",
       {0x55, 0x89, 0xE5, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x50, 0x90}, 11},
      {"PIC base", with_tail({0x55, 0x89, 0xE5, 0x53, 0xE8, 0, 0, 0, 0, 0x5B}), 4 + 12},
      {"PIC base stored with disp8",
       with_tail({0x55, 0x89, 0xE5, 0x53, 0xE8, 0, 0, 0, 0, 0x5B, 0x89, 0x5D, 0xF8}), 4 + 15},
      {"PIC base stored with disp32",
       with_tail({0x55, 0x89, 0xE5, 0x53, 0xE8, 0, 0, 0, 0, 0x5B, 0x89, 0x9D, 0xF8, 0xFF, 0xFF,
                  0xFF}),
       4 + 18},
      {"PIC base stored elsewhere is not skipped",
       with_tail({0x55, 0x89, 0xE5, 0x53, 0xE8, 0, 0, 0, 0, 0x5B, 0x89, 0x1C, 0x24}), 4},
      {"a call that is not to the next instruction",
       {0x55, 0x89, 0xE5, 0xE8, 1, 0, 0, 0, 0x5B, 0x90, 0x90}, 3},
      {"a jump after the prologue is followed",
       {0x55, 0x89, 0xE5, 0xEB, 0x02, 0x90, 0x90, 0x31, 0xC0}, 7},
  };
  for (const prologue_case &c : cases) {
    SCOPED_TRACE(c.what);
    load(c.code);
    EXPECT_EQ(i386_after_prologue(code_start), code_start + c.after);
  }
}

struct unreadable_case {
  const char *what;
  bytes code;
  core_addr failing_address;
};

// Code that runs off the readable memory ends the command with its memory
// error at the first unreadable byte.
TEST_F(i386_prologue_fixture, CodeRunningOffReadableMemoryIsTheMemoryError)
{
  // In the first row six bytes are readable, so the immediate starts at 5 but the error names 6.
  // Jump targets count from the end of the jump: the forward one is 0x1005 + 0x1000 = 0x2005, and
  // the backward one, with 0x80 as -128, is 0x1002 - 0x80 = 0xF82.
  const std::vector<unreadable_case> cases = {
      {"cut inside subl $imm32", {0x55, 0x89, 0xE5, 0x81, 0xEC, 0x00}, code_start + 6},
      {"cut after push %ebp", {0x55}, code_start + 1},
      {"a jump into unreadable memory", {0xE9, 0x00, 0x10, 0x00, 0x00}, code_start + 5 + 0x1000},
      {"a backward jump below the code", {0xEB, 0x80}, code_start + 2 - 0x80},
      {"cut inside enter", {0xC8, 0x10}, code_start + 2},
  };
  for (const unreadable_case &c : cases) {
    SCOPED_TRACE(c.what);
    load(c.code);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Cannot access memory at address 0x%x",
                  static_cast<unsigned>(c.failing_address));
    EXPECT_EQ(catch_kind([] { i386_analyze_frame_setup(code_start); }), RETURN_ERROR);
    EXPECT_EQ(last_error(), expected);
    EXPECT_EQ(catch_kind([] { i386_after_prologue(code_start); }), RETURN_ERROR);
    EXPECT_EQ(last_error(), expected);
  }
}

TEST_F(i386_prologue_fixture, ReaderSeeksAndPeeksWithoutConsuming)
{
  load({0x10, 0x11, 0x12, 0x13});
  insn_byte_reader reader;
  insn_reader_seek(reader, code_start + 2);
  EXPECT_EQ(insn_reader_tell(reader), code_start + 2);
  EXPECT_EQ(insn_reader_peek(reader), 0x12);
  EXPECT_EQ(insn_reader_peek(reader), 0x12);
  EXPECT_EQ(insn_reader_get(reader), 0x12);
  unsigned char two[2];
  // The reader stands at 0x1003, the last loaded byte. A two-byte read delivers that one before it
  // fails at 0x1004, so two[0] is already filled in.
  EXPECT_EQ(catch_kind([&] { insn_reader_read(reader, two, 2); }), RETURN_ERROR);
  EXPECT_EQ(two[0], 0x13);
  EXPECT_EQ(last_error(), "Cannot access memory at address 0x1004");
}

// One function of llvm-objdump -d: its start, bytes and instructions
// (text with blanks for tabs, comments dropped).
struct listed_function {
  core_addr start = 0;
  bytes code;
  std::vector<std::string> instructions;
};

// Runs over the listing once: a header line selects the function, and the instruction lines after
// it add their bytes and text to that entry.
std::map<std::string, listed_function> list_functions(const std::string &objdump,
                                                      const std::string &object)
{
  std::map<std::string, listed_function> functions;
  // Points into the map; this stays valid as functions are added, because std::map does not move
  // its elements.
  listed_function *current = nullptr;
  for (const std::string &line : output_lines(objdump + " -d " + object)) {
    // "00000010 <name>:" starts a function.
    const std::size_t open = line.find(" <");
    if (open != std::string::npos && line.size() > 2 && line.compare(line.size() - 2, 2, ">:") == 0) {
      // For "00000010 <f>:" open is 8 and the size 13, so the name is 13 - 2 - 8 - 2 = 1 character
      // long, and the start is 0x10.
      current = &functions[line.substr(open + 2, line.size() - 2 - open - 2)];
      current->start = static_cast<core_addr>(std::stoul(line.substr(0, open), nullptr, 16));
      continue;
    }
    // "      10: 55 89 e5    \tpushl\t%ebp" is one instruction.
    const std::size_t colon = line.find(": ");
    const std::size_t tab = line.find('\t');
    if (current == nullptr || colon == std::string::npos || tab == std::string::npos || tab < colon)
      continue;
    std::istringstream hex(line.substr(colon + 1, tab - colon - 1));
    for (std::string byte; hex >> byte;)
      current->code.push_back(static_cast<unsigned char>(std::stoul(byte, nullptr, 16)));
    std::string text = line.substr(tab + 1);
    text = text.substr(0, text.find('#'));
    for (char &c : text)
      if (c == '\t')
        c = ' ';
    // Dropping a comment can leave the blanks that stood before it, and the prologue check
    // compares whole strings.
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
    current->instructions.push_back(text);
  }
  return functions;
}

struct compiled_case {
  const char *function;
  std::vector<std::string> prologue;
  int locals;
  // The bytes of the prologue: the first pc after it, from the start.
  int after;
};

// Real clang -O0 functions: the test first checks that the compiler still
// writes the prologue it expects, then analyses the function's bytes.
TEST_F(i386_prologue_fixture, ClangProloguesAreReadAsTheCompilerWroteThem)
{
  const std::string objdump = find_on_path("llvm-objdump");
  if (objdump.empty())
    GTEST_SKIP() << "llvm-objdump is not installed";
  const auto functions = list_functions(objdump, WYR_FIXTURE_DIR "/i386_prologues_O0.o");
  const std::vector<std::string> frame = {"pushl %ebp", "movl %esp, %ebp"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), frame.begin(), frame.end());
    return more;
  };
  // 16 fits a signed byte, so its subl takes three bytes and the prologue ends at 6; 300 needs the
  // six-byte form and ends at 9. Four one-byte pushes end at 7 and count as no locals.
  const std::vector<compiled_case> cases = {
      {"no_locals", frame, 0, 3},
      {"small_locals", with({"subl $16, %esp"}), 16, 6},
      {"large_locals", with({"subl $300, %esp"}), 300, 9},
      {"saves_registers", with({"pushl %ebx", "pushl %edi", "pushl %esi", "pushl %eax"}), 0, 7},
  };
  for (const compiled_case &c : cases) {
    SCOPED_TRACE(c.function);
    auto found = functions.find(c.function);
    ASSERT_NE(found, functions.end());
    const listed_function &f = found->second;
    // The range copied below needs at least this many instructions; one more ensures that code
    // follows the prologue.
    ASSERT_GT(f.instructions.size(), c.prologue.size());
    const std::vector<std::string> leading(f.instructions.begin(),
                                           f.instructions.begin() + c.prologue.size());
    // Fatal, since the expected size and offset only hold for exactly this prologue.
    ASSERT_EQ(leading, c.prologue) << "the compiler writes another prologue now";

    clear_test_memory();
    // The code goes to the address from the listing, not to code_start, so the expected pc is
    // relative to f.start.
    test_memory(f.start, f.code.data(), f.code.size());
    EXPECT_EQ(i386_analyze_frame_setup(f.start), c.locals);
    EXPECT_EQ(i386_after_prologue(f.start), f.start + c.after);
  }
}

}  // namespace
