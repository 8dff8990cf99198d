// Reading agent programs back: the listing of sound, unknown and cut-short
// instructions, the analysis of heights, data sizes and registers, each
// flaw it must find, and the jump, trace and floating emitters' operands.

#include "cli/command_fixture.h"
#include "remote/agent_assembler.h"
#include "remote/bytecode.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using bytecode_analysis_test = command_fixture;
using bytes = std::vector<unsigned>;

// Feeds small agent programs to the lister and the analyser and compares the results with tables
// of expected values. listing_of and analyse each build a buffer from a byte vector, run one
// function over it and return plain values, so table rows share nothing and need no cleaning up.
// The random and cut-off programs go through the same two helpers, where getting back at all is
// the check. The last tests call the emitters directly, since refused operands and clean-ups
// concern the buffer being built.
std::string listing_of(const bytes &program)
{
  owned_bytecode_buffer buffer = agent_buffer_of(program);
  ui_file *stream = new_memory_stream();
  ax_print_listing(stream, buffer.get());
  std::string text = stream_to_string(stream);
  delete_stream(stream);
  return text;
}

// The table of expected analyses fills this by position, so swapping two of the heights would
// still compile and silently change what its rows mean.
struct analysis {
  bytecode_flaw flaw;
  int final_height, max_height, min_height, max_data_size;
  bytes mask;
};

// Turns the analyser's result into a value that frees itself. The register mask belongs to the
// caller and is released with free, which happens here once its bytes have been copied.
analysis analyse(const bytes &program)
{
  owned_bytecode_buffer buffer = agent_buffer_of(program);
  bytecode_requirements req{};
  ax_analyse_requirements(buffer.get(), &req);
  analysis a{req.flaw, req.final_height, req.max_height, req.min_height, req.max_data_size, {}};
  // The requirements start zeroed, so a null mask means the analysis supplied none, and the vector
  // stays empty.
  if (req.reg_mask != nullptr)
    a.mask.assign(req.reg_mask, req.reg_mask + req.reg_mask_len);
  std::free(req.reg_mask);
  return a;
}

TEST_F(bytecode_analysis_test, the_listing_prints_each_instruction_and_stops_at_a_cut_one)
{
  struct row {
    bytes program;
    const char *listing;
  };
  // The number in front is a byte offset: const8 takes 2 bytes, so the next instruction is at 2,
  // and const64 takes 9. An unknown byte is listed alone and the listing resumes at the next byte,
  // whereas a const16 with one operand byte left ends it.
  const row rows[] = {
      {assemble_agent("const8 1; const8 2; add; ext 32; pop; end"),
       "  0  const8 1\n  2  const8 2\n  4  add\n  5  ext 32\n  7  pop\n  8  end\n"},
      {assemble_agent("const8 200; const16 65336; ext 16"),
       "  0  const8 200\n  2  const16 65336\n  5  ext 16\n"},
      {assemble_agent("const64 -1; reg 65535"), "  0  const64 -1\n  9  reg 65535\n"},
      {{0x2c, 0x31, 0xff, 0x27}, "  0  <bad opcode 2c>\n  1  <bad opcode 31>\n  2  <bad opcode ff>\n  3  end\n"},
      {{0x23, 0x01}, "  0  <incomplete opcode const16>\n"},
      {{0x27, 0x26}, "  0  end\n  1  <incomplete opcode reg>\n"},
      {{}, ""},
  };
  for (const row &r : rows)
    EXPECT_EQ(listing_of(r.program), r.listing);
}

TEST_F(bytecode_analysis_test, the_analysis_finds_heights_registers_and_flaws)
{
  // Jump operands are byte offsets from the program's start. With two heights, if_goto 7 pops the
  // 1 and reaches end at height 0, while falling through const8 2 reaches it at 1. A target equal
  // to the length, as in goto 3, is already past the end.
  struct row {
    const char *what;
    bytes program;
    analysis expected;
  };
  // Register n is bit n % 8 of mask byte n / 8: reg 3 gives 0x08 in byte 0, reg 9 gives 0x02 in
  // byte 1. Heights are relative to the start, so pop then const64 goes to -1 and back to 0.
  const row rows[] = {
      {"empty", {}, {flaw_none, 0, 0, 0, 0, {0}}},
      {"two registers", assemble_agent("reg 3; reg 9; end"), {flaw_none, 2, 2, 0, 0, {0x08, 0x02}}},
      {"fetch and trace", assemble_agent("reg 5; const8 8; sub; trace_quick 4; ref32; const8 4; trace; end"),
       {flaw_none, 0, 2, 0, 32, {0x20}}},
      {"pops below the start", assemble_agent("pop; const64 1"), {flaw_none, 0, 0, -1, 64, {0}}},
      {"unknown byte 2c", {0x2c}, {flaw_bad_opcode, 0, 0, 0, 0, {}}},
      {"unknown byte 31", {0x22, 0x01, 0x31}, {flaw_bad_opcode, 1, 1, 0, 8, {}}},
      {"unknown byte ff", {0xff}, {flaw_bad_opcode, 0, 0, 0, 0, {}}},
      {"const16 short of a byte", {0x23, 0x01}, {flaw_truncated, 0, 0, 0, 0, {}}},
      {"goto past the end", assemble_agent("goto 3"), {flaw_bad_target, 0, 0, 0, 0, {}}},
      {"goto into an operand", assemble_agent("const8 1; if_goto 6; const16 1; end"),
       {flaw_bad_target, 1, 1, 0, 16, {}}},
      {"paths of two heights", assemble_agent("const8 1; if_goto 7; const8 2; end"),
       {flaw_depth_mismatch, 1, 1, 0, 8, {}}},
      {"code nobody reaches", assemble_agent("goto 4; end; end"), {flaw_unreachable, 0, 0, 0, 0, {}}},
      {"a forward jump over code", assemble_agent("const8 1; if_goto 8; const8 2; pop; end"),
       {flaw_none, 0, 1, 0, 8, {0}}},
      {"a goto over code a jump reaches", assemble_agent("const8 0; if_goto 8; goto 9; end; end"),
       {flaw_none, 0, 1, 0, 8, {0}}},
  };
  for (const row &r : rows) {
    analysis a = analyse(r.program);
    EXPECT_EQ(a.flaw, r.expected.flaw) << r.what;
    // In a row that expects a flaw the remaining figures are not compared, so they promise nothing
    // about a flawed program.
    if (r.expected.flaw != flaw_none)
      continue;
    EXPECT_EQ(a.final_height, r.expected.final_height) << r.what;
    EXPECT_EQ(a.max_height, r.expected.max_height) << r.what;
    EXPECT_EQ(a.min_height, r.expected.min_height) << r.what;
    EXPECT_EQ(a.max_data_size, r.expected.max_data_size) << r.what;
    EXPECT_EQ(a.mask, r.expected.mask) << r.what;
  }
}

TEST_F(bytecode_analysis_test, random_and_cut_programs_give_a_flaw_or_a_listing_and_stay_inside)
{
  // Under the sanitizers a read past a program's end would fail here.
  std::mt19937 random(49);
  // The fixed seed makes each run try the same programs, 0 to 23 bytes long. Byte values stop at
  // 0x33, which mixes known opcodes with unknown ones such as 0x2c.
  for (int round = 0; round < 2000; round++) {
    bytes program(random() % 24);
    for (unsigned &b : program)
      b = random() % 0x34;
    analyse(program);
    listing_of(program);
  }
  // The cuts fall between instructions and inside operands alike: at n = 2, const32 has one of its
  // four operand bytes. if_goto 0 adds a backward jump, which the analysis must not follow
  // forever.
  bytes whole = assemble_agent("const32 70000; reg 4; if_goto 0; trace16 9; goto 14; end");
  for (std::size_t n = 0; n <= whole.size(); n++) {
    bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
    analyse(cut);
    listing_of(cut);
  }
}

TEST_F(bytecode_analysis_test, jumps_traces_and_constants_check_their_operands)
{
  owned_bytecode_buffer buffer(bytecode_buffer_new(0));
  ax_emit_opcode(buffer.get(), bytecode_op_dup);
  // The jump goes out with 0xffff as its target, and the returned offset is that of the operand,
  // not the opcode: dup is byte 0 and if_goto byte 1, hence 2.
  int patch = ax_emit_jump(buffer.get(), bytecode_op_if_goto);
  EXPECT_EQ(patch, 2);
  EXPECT_EQ(agent_program_bytes(buffer.get()), bytes({0x28, 0x20, 0xff, 0xff}));
  ax_trace_quick(buffer.get(), 255);
  // The target is written over the two placeholder bytes, high byte first, so the trace_quick
  // emitted after the jump stays where it is.
  ax_label(buffer.get(), patch, 0x0102);
  EXPECT_EQ(agent_program_bytes(buffer.get()), bytes({0x28, 0x20, 0x01, 0x02, 0x0d, 0xff}));
  EXPECT_EQ(read_const(buffer.get(), 2, 2), 0x0102u);
  EXPECT_EQ(read_const(buffer.get(), 5, 0), 0u);

  struct row {
    std::function<void()> call;
    const char *error;
  };
  // 0xffff is refused as a target although it fits two bytes; it is also what an unpatched jump
  // holds. The last row asks for bytes 5 and 6 of a 6-byte program.
  const row rows[] = {
      {[&] { ax_trace_quick(buffer.get(), 256); },
       "WYR bug: ax-general (ax_trace_quick): size out of range for trace_quick"},
      {[&] { ax_label(buffer.get(), patch, 0xffff); },
       "WYR bug: ax-general (ax_label): label target out of range"},
      {[&] { generic_ext(buffer.get(), bytecode_op_zero_ext, 256); },
       "WYR bug: ax-general (generic_ext): bit count out of range"},
      {[&] { ax_reg(buffer.get(), 0x10000); },
       "WYR bug: ax-general (ax_reg): register number out of range"},
      {[&] { ax_const_d(buffer.get(), 1.5); },
       "WYR bug: ax-general (ax_const_d): floating point not supported yet"},
      {[&] { read_const(buffer.get(), 5, 2); }, "WYR bug: ax-general (read_const): incomplete constant"},
  };
  for (const row &r : rows)
    EXPECT_EQ(error_of(r.call), r.error);
  EXPECT_EQ(agent_program_bytes(buffer.get()), bytes({0x28, 0x20, 0x01, 0x02, 0x0d, 0xff}))
      << "a refused operand leaves the program as it was";
}

TEST_F(bytecode_analysis_test, a_clean_up_frees_the_buffer_of_a_failed_build)
{
  // The sanitizers report the buffer as leaked unless the error's unwinding
  // runs the clean-up.
  EXPECT_EQ(error_of([] {
              bytecode_buffer *buffer = bytecode_buffer_new(0);
              // The pointer is raw, so this registration is what releases the buffer when 300,
              // above the limit of 255, raises the error. It directly follows the allocation
              // because an error in between would leak.
              bytecode_buffer_free_on_cleanup(buffer);
              ax_emit_integer_constant(buffer, 7);
              ax_trace_quick(buffer, 300);
            }),
            "WYR bug: ax-general (ax_trace_quick): size out of range for trace_quick");
}

}  // namespace
