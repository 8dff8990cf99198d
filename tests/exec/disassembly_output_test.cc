// The disassembly output through a structured output that records what it
// is given: plain lists of instruction tuples, instructions grouped under
// source lines, limits, addresses without a symbol, the choice of the
// memory read, and a read failure part-way.

#include "exec/disassembly_output.h"

#include "arch/arch.h"
#include "arch/i386/i386_tdep.h"
#include "core/capture_fixture.h"
#include "core/errors.h"
#include "core/ui_out.h"
#include "objfile-lib/kaz_arch.h"
#include "symtab/symbols.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every call as text: "{id" and "}" for tuples, "[id" and "]" for lists,
// name=value for fields and |text| for text outside fields.
std::string recorded;

// A null id becomes an empty string, because appending a null pointer to a std::string is
// undefined. An unnamed tuple therefore starts as "{ ", which is the prefix insn() expects.
void record_group_begin(ui_out *, ui_group_type type, int, const char *id)
{
  recorded += type == ui_group_type::tuple ? "{" : "[";
  recorded += id != nullptr ? id : "";
  recorded += " ";
}
void record_group_end(ui_out *, ui_group_type type, int)
{
  recorded += type == ui_group_type::tuple ? "} " : "] ";
}
// The width and alignment arguments are dropped, so the expected strings depend on field names,
// values and order and not on column layout. The trailing space after each item lets expected
// pieces be joined by plain concatenation.
void record_int(ui_out *, int, int, ui_alignment, const char *name, int value)
{
  recorded += std::string(name) + "=" + std::to_string(value) + " ";
}
void record_string(ui_out *, int, int, ui_alignment, const char *name, const char *text)
{
  recorded += std::string(name) + "=" + (text != nullptr ? text : "") + " ";
}
void record_text(ui_out *, const char *text)
{
  recorded += std::string("|") + text + "| ";
}

// Starting from a copy of the default table keeps a usable entry in the slots that are not
// replaced here.
uiout_impl_table recording_table()
{
  uiout_impl_table table = default_uiout_table;
  table.group_begin = record_group_begin;
  table.group_end = record_group_end;
  table.int_field = record_int;
  table.string_field = record_string;
  table.plain_text = record_text;
  table.machine_like = 1;
  return table;
}

// push %ebp, mov %esp,%ebp, then nops: eight bytes per source line.
const std::uint8_t code[] = {0x55, 0x89, 0xE5, 0x90, 0x90, 0x90, 0x90, 0x90,
                             0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3,
                             0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3};
constexpr core_addr code_start = 0x100;
// This is code_start plus the 24 bytes of code. read_code relies on the two agreeing, so a longer
// array needs a higher bound here, and a shorter one needs a lower bound to keep memcpy inside the
// array.
constexpr core_addr unreadable_from = 0x118;
int reads = 0;

// Stands in for target memory. It returns 0 on success and an errno value on failure, and it
// counts failed calls too, so reads == 0 proves that this path was not taken at all.
int read_code(disasm_vma address, std::uint8_t *buffer, unsigned length, disasm_info_record &)
{
  reads++;
  // A range is refused as a whole when its end passes the bound: two bytes at 0x116 end at 0x118
  // and succeed, while four bytes there end at 0x11a and fail with the buffer untouched.
  if (address < code_start || address + length > unreadable_from)
    return EIO;
  std::memcpy(buffer, code + (address - code_start), length);
  return 0;
}

// Leaves through report_error instead of returning, which is how a failed read unwinds out of
// disassemble_range in the unreadable-instruction test. The cast makes the argument match the %x
// conversion.
void raise_unreadable(int, disasm_vma address, disasm_info_record &)
{
  report_error("Cannot access memory at address 0x%x", static_cast<unsigned>(address));
}

// Every address is inside "f" at 0x100; none with NO_SYMBOLS.
bool no_symbols = false;
// A non-zero result means that no symbol was found, and the outputs are then left unset. Otherwise
// the offset is the distance from code_start, so 0x10f is reported as f+15.
int describe_in_f(core_addr address, const char **name, int *offset)
{
  if (no_symbols)
    return 1;
  *name = "f";
  *offset = static_cast<int>(address - code_start);
  return 0;
}

// Ignores the symtab, so with_source can pass a zero-filled one that has no file name.
void print_line_fields(ui_out *out, symtab *, int line)
{
  emit_int_field(out, "line", line);
  emit_string_field(out, "file", "f.c");
}

// Runs disassemble_range against an i386 vector and a recording output. The architecture, the
// service hooks and disassemble_from_exec are globals, so SetUp installs test values and TearDown
// must undo them before another fixture runs.
class disassembly_output_test : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    arch_selection_info info;
    clear_arch_selection_info(&info);
    info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, kaz_mach_i386);
    info.byte_order = 1;
    arch = new_wyrarch(&info, nullptr);
    set_wyrarch_print_insn(arch, i386_print_insn);
    set_wyrarch_addr_bit(arch, 32);
    saved_arch = current_wyrarch;
    current_wyrarch = arch;
    // The whole hook table is copied, so a test may replace any hook and TearDown still puts back
    // what was there.
    saved_services = disassembly_neighbours;
    disassembly_neighbours = disassembly_services{};
    disassembly_neighbours.read_target_memory = read_code;
    disassembly_neighbours.memory_error = raise_unreadable;
    disassembly_neighbours.describe_address = describe_in_f;
    disassembly_neighbours.print_source_line = print_line_fields;
    // 0 reads through read_target_memory, 1 reads through the exec file, and -1 leaves the choice
    // to the next disassembly. Fixing it at 0 keeps the other tests independent of the target's
    // name.
    disassemble_from_exec = 0;
    // The table is a member so that it lives as long as the output created from its address.
    table = recording_table();
    out = create_uiout(&table, nullptr, 0);
    recorded.clear();
    reads = 0;
    no_symbols = false;
  }
  void TearDown() override
  {
    delete_uiout(out);
    disassembly_neighbours = saved_services;
    disassemble_from_exec = -1;
    // The global goes back to the earlier vector before arch is freed, so it does not point at
    // released memory.
    current_wyrarch = saved_arch;
    wyrarch_free(arch);
    capture_fixture::TearDown();
  }

  // Disassembles low to high in source mode against a line table built from rows. The first call
  // covers the empty range low to low, and whatever it recorded is cleared, so a test sees the
  // second listing alone.
  void with_source(const std::vector<linetable_row> &rows, core_addr low, core_addr high, int limit)
  {
    disassemble_range(out, nullptr, 0, 0, limit, low, low);  // sets up the record
    recorded.clear();
    table_rows.assign(rows.begin(), rows.end());
    symtab s{};
    linetable *lines = make_linetable();
    s.linetable = lines;
    // The lambda captures nothing, so it finds the symtab through the static current_symtab. It
    // gives the same answer for any address.
    disassembly_neighbours.symtab_for_pc = [](core_addr) -> symtab * { return current_symtab; };
    current_symtab = &s;
    disassemble_range(out, nullptr, 0, 1, limit, low, high);
    // The symtab is a local and dies with this call, while the hook stays installed until
    // TearDown. Clearing the pointer keeps the hook from handing out a dead object.
    current_symtab = nullptr;
    std::free(lines);
  }

  // Builds the header and its rows in one malloc block, which the caller releases with std::free.
  // With no rows, nitems is 0, the case the plain-listing test uses.
  linetable *make_linetable()
  {
    auto *lines = static_cast<linetable *>(
        std::malloc(sizeof(linetable) + table_rows.size() * sizeof(linetable_row)));
    lines->nitems = static_cast<int>(table_rows.size());
    for (std::size_t i = 0; i < table_rows.size(); i++)
      lines->item[i] = table_rows[i];
    return lines;
  }

  static inline symtab *current_symtab = nullptr;
  std::vector<linetable_row> table_rows;
  uiout_impl_table table{};
  ui_out *out = nullptr;
  wyrarch *arch = nullptr;
  wyrarch *saved_arch = nullptr;
  disassembly_services saved_services{};
};

// Builds the recorded form of one instruction inside f. insn(0x101, 1, "mov    %esp,%ebp") starts
// "{ address=0x00000101 | <| func-name=f |+| offset=1 |>:\t|". The newline text comes after the
// closing brace because it is printed outside the tuple.
std::string insn(core_addr address, int offset, const char *text)
{
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "{ address=0x%08x |%s| func-name=f |+| offset=%d |>:\t| inst=%s } |\n| ",
                address, " <", offset, text);
  return buffer;
}

// The upper bound is exclusive and a limit of -1 means no limit. The instructions take 1, 2 and 1
// bytes, so they start at 0x100, 0x101 and 0x103, and the listing stops at 0x104.
TEST_F(disassembly_output_test, a_plain_range_is_one_list_of_instruction_tuples)
{
  disassemble_range(out, nullptr, 0, 0, -1, 0x100, 0x104);
  EXPECT_EQ(recorded, "[asm_insns " + insn(0x100, 0, "push   %ebp") + insn(0x101, 1, "mov    %esp,%ebp") +
                          insn(0x103, 3, "nop    ") + "] ");
  // A nesting level of 0 shows that each group that was opened has been closed.
  EXPECT_EQ(out->level, 0);
}

// The range holds 15 instructions, and a limit of 3 stops after the one at 0x103. Four bytes have
// been used by then, so the limit cannot be a byte count.
TEST_F(disassembly_output_test, a_limit_counts_instructions)
{
  disassemble_range(out, nullptr, 0, 0, 3, 0x100, 0x110);
  EXPECT_EQ(recorded, "[asm_insns " + insn(0x100, 0, "push   %ebp") + insn(0x101, 1, "mov    %esp,%ebp") +
                          insn(0x103, 3, "nop    ") + "] ");
}

// Without a symbol the " <", name, offset and ">" pieces all vanish, and the separator shrinks
// from ">:\t" to ":\t".
TEST_F(disassembly_output_test, an_address_without_a_symbol_gets_no_symbol_fields)
{
  no_symbols = true;
  disassemble_range(out, nullptr, 0, 0, -1, 0x100, 0x101);
  EXPECT_EQ(recorded, "[asm_insns { address=0x00000100 |:\t| inst=push   %ebp } |\n| ] ");
}

TEST_F(disassembly_output_test, lines_share_tuples_and_skipped_lines_get_empty_ones)
{
  with_source({{10, 0x100}, {10, 0x100}, {12, 0x108}, {0, 0x110}}, 0x100, 0x110, -1);
  std::string line_10 = "{src_and_asm_line line=10 file=f.c [line_asm_insn " + insn(0x100, 0, "push   %ebp") +
                        insn(0x101, 1, "mov    %esp,%ebp");
  for (core_addr a = 0x103; a < 0x108; a++)
    line_10 += insn(a, static_cast<int>(a - 0x100), "nop    ");
  line_10 += "] } |\n| ";
  const std::string line_11 = "{src_and_asm_line line=11 file=f.c [line_asm_insn ] } |\n| ";
  std::string line_12 = "{src_and_asm_line line=12 file=f.c [line_asm_insn ";
  for (core_addr a = 0x108; a < 0x10f; a++)
    line_12 += insn(a, static_cast<int>(a - 0x100), "nop    ");
  line_12 += insn(0x10f, 15, "ret    ") + "] } |\n| ";
  EXPECT_EQ(recorded, "[asm_insns " + line_10 + line_11 + line_12 + "] ");
  EXPECT_EQ(out->level, 0);
}

TEST_F(disassembly_output_test, out_of_order_rows_are_sorted_and_one_line_gets_one_tuple)
{
  // Line 12's code comes first; line 10 has two ranges.
  with_source({{12, 0x100}, {10, 0x104}, {12, 0x106}, {10, 0x108}, {0, 0x10a}}, 0x100, 0x10a, -1);
  const std::string expected =
      "[asm_insns {src_and_asm_line line=10 file=f.c [line_asm_insn " + insn(0x104, 4, "nop    ") +
      insn(0x105, 5, "nop    ") + insn(0x108, 8, "nop    ") + insn(0x109, 9, "nop    ") + "] } |\n| " +
      "{src_and_asm_line line=11 file=f.c [line_asm_insn ] } |\n| " +
      "{src_and_asm_line line=12 file=f.c [line_asm_insn " + insn(0x100, 0, "push   %ebp") +
      insn(0x101, 1, "mov    %esp,%ebp") + insn(0x103, 3, "nop    ") + insn(0x106, 6, "nop    ") +
      insn(0x107, 7, "nop    ") + "] } |\n| ] ";
  EXPECT_EQ(recorded, expected);
}

TEST_F(disassembly_output_test, the_limit_counts_across_source_lines)
{
  with_source({{10, 0x100}, {11, 0x101}, {12, 0x103}, {0, 0x110}}, 0x100, 0x110, 3);
  EXPECT_EQ(recorded, "[asm_insns {src_and_asm_line line=10 file=f.c [line_asm_insn " +
                          insn(0x100, 0, "push   %ebp") + "] } |\n| " +
                          "{src_and_asm_line line=11 file=f.c [line_asm_insn " +
                          insn(0x101, 1, "mov    %esp,%ebp") + "] } |\n| " +
                          "{src_and_asm_line line=12 file=f.c [line_asm_insn " + insn(0x103, 3, "nop    ") +
                          "] } |\n| ] ");
}

// Source mode is requested and a symtab is found, but its line table has no rows, so the output
// has no src_and_asm_line tuples.
TEST_F(disassembly_output_test, without_a_line_table_the_listing_is_plain)
{
  with_source({}, 0x100, 0x101, -1);
  EXPECT_EQ(recorded, "[asm_insns " + insn(0x100, 0, "push   %ebp") + "] ");
}

// Four one-byte instructions at 0x114 to 0x117 are still readable, and the error names 0x118, the
// first address past the code.
TEST_F(disassembly_output_test, an_unreadable_instruction_ends_the_listing_with_the_nesting_restored)
{
  EXPECT_EQ(catch_kind([&] { disassemble_range(out, nullptr, 0, 0, -1, 0x114, 0x120); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), "Cannot access memory at address 0x118");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // What was recorded for the failing instruction itself is left open.
  EXPECT_EQ(recorded.rfind("[asm_insns " + insn(0x114, 20, "nop    ") + insn(0x115, 21, "nop    ") +
                               insn(0x116, 22, "nop    ") + insn(0x117, 23, "ret    "),
                           0),
            0u)
      << recorded;
  EXPECT_EQ(out->level, 0);
}

TEST_F(disassembly_output_test, the_memory_read_is_chosen_once_by_the_target)
{
  disassemble_from_exec = -1;
  disassembly_neighbours.target_short_name = [] { return "remote"; };
  // Unlike read_code, this hook answers with the number of bytes read, so 0 means failure here.
  disassembly_neighbours.read_exec_file = [](core_addr address, unsigned char *buffer, int length) {
    if (address < code_start || address + length > unreadable_from)
      return 0;
    std::memcpy(buffer, code + (address - code_start), length);
    return length;
  };
  disassemble_range(out, nullptr, 0, 0, -1, 0x100, 0x101);
  EXPECT_EQ(disassemble_from_exec, 1);
  EXPECT_EQ(reads, 0);
  // Another target later does not change the choice.
  disassembly_neighbours.target_short_name = [] { return "child"; };
  disassemble_range(out, nullptr, 0, 0, -1, 0x100, 0x101);
  EXPECT_EQ(disassemble_from_exec, 1);
  EXPECT_EQ(reads, 0);

  // Setting -1 again makes the choice open once more, and "child" now leads to target memory.
  disassemble_from_exec = -1;
  disassemble_range(out, nullptr, 0, 0, -1, 0x100, 0x101);
  EXPECT_EQ(disassemble_from_exec, 0);
  EXPECT_GT(reads, 0);
  disassemble_from_exec = -1;
  // A name that merely begins with "remote" does not select the exec file.
  disassembly_neighbours.target_short_name = [] { return "remote-threads"; };
  disassemble_range(out, nullptr, 0, 0, -1, 0x100, 0x101);
  EXPECT_EQ(disassemble_from_exec, 0);
}

}  // namespace
