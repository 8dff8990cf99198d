// The disassembly output: the static record handed to the architecture's
// print_insn, the choice of the memory it reads, and the plain and
// source-interleaved listings of an address range as "asm_insns" lists of
// instruction tuples.

#include "exec/disassembly_output.h"

#include "arch/arch.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "symtab/symbols.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

// Lists the instructions of an address range through one shared disassembler record.
// disassemble_range prepares the record, then picks the plain or the source-grouped listing, and
// both rely on dump_insns to decode into a memory stream and emit its contents as a field. The
// service slots are tested for null before use, and a missing one gives a simpler result or a read
// error. The record, its stream and disassemble_from_exec persist between calls.
disassembly_services disassembly_neighbours;
int disassemble_from_exec = -1;

namespace {

disasm_info_record record;
// Null also means that the record has not been filled in yet.
memory_field_stream *record_stream = nullptr;

// One line-table row used for interleaving: [start, end) is LINE's code.
struct line_range_entry {
  int line;
  core_addr start_pc;
  core_addr end_pc;
};

bool reads_target_memory(const char *short_name)
{
  if (short_name == nullptr)
    return false;
  // The last test finds "-threads" anywhere in the name, so "x-threads" counts as live memory. A
  // name that matches nothing here makes prepare_record choose the executable file.
  return std::strcmp(short_name, "child") == 0 || std::strcmp(short_name, "procfs") == 0 ||
         std::strcmp(short_name, "vxprocess") == 0 || std::strstr(short_name, "-threads") != nullptr;
}

void report_unreadable(int status, disasm_vma address, disasm_info_record &info)
{
  if (disassembly_neighbours.memory_error != nullptr)
    disassembly_neighbours.memory_error(status, address, info);
  // Reached when no handler is installed, and also if the installed one returns.
  report_error("Cannot access memory at address 0x%llx", static_cast<unsigned long long>(address));
}

void print_plain_address(disasm_vma address, disasm_info_record &info)
{
  if (disassembly_neighbours.print_address != nullptr)
    disassembly_neighbours.print_address(address, info);
  else
    print_insn_address_hex(address, info);
}

int unreadable(disasm_vma, std::uint8_t *, unsigned, disasm_info_record &)
{
  return EIO;
}

// Fills the fixed fields once, and refreshes the machine, byte order and memory reader on each
// call, since the current architecture may have changed.
disasm_info_record *prepare_record(ui_out *out)
{
  if (record_stream == nullptr) {
    record_stream = new_field_stream(out);
    record = disasm_info_record{};
    record.print_function = print_raw_to;
    record.stream = record_stream->stream;
    record.display_byte_order = 2;
    record.octets_per_byte = 0;
    record.symbol_at_address = no_symbol_at_address;
    record.memory_error = report_unreadable;
    record.print_address = print_plain_address;
  }
  // The first call settles the choice from the target active at that moment; a later change of
  // target does not alter it.
  if (disassemble_from_exec == -1) {
    const char *name = disassembly_neighbours.target_short_name != nullptr
                           ? disassembly_neighbours.target_short_name()
                           : nullptr;
    disassemble_from_exec = reads_target_memory(name) ? 0 : 1;
  }
  record.machine = static_disasm_info.machine;
  record.display_byte_order = wyrarch_byte_order(current_wyrarch) == 0 ? 0 : 1;
  if (disassemble_from_exec)
    record.read_memory = read_insn_from_exec;
  else
    record.read_memory = disassembly_neighbours.read_target_memory != nullptr
                             ? disassembly_neighbours.read_target_memory
                             : unreadable;
  return &record;
}

// Groups are closed by clean-ups, so that an error part-way leaves the
// output's nesting as it was.
void close_source_line(ui_out *out, cleanup_entry *marker)
{
  // The marker is that of the outer tuple, so running back to it closes the instruction list first
  // and then the tuple.
  run_cleanups(marker);
  emit_text(out, "\n");
}

cleanup_entry *open_source_line(ui_out *out, symtab *s, int line)
{
  cleanup_entry *marker = begin_tuple_with_cleanup(out, "src_and_asm_line");
  if (disassembly_neighbours.print_source_line != nullptr)
    disassembly_neighbours.print_source_line(out, s, line);
  begin_list_with_cleanup(out, "line_asm_insn");
  return marker;
}

}  // namespace

int read_insn_from_exec(disasm_vma address, std::uint8_t *buffer, unsigned length, disasm_info_record &)
{
  // Addresses above 32 bits are refused before the cast, so they cannot turn into lower ones.
  if (disassembly_neighbours.read_exec_file == nullptr || address > 0xffffffffu)
    return EIO;
  core_addr at = static_cast<core_addr>(address);
  int left = static_cast<int>(length);
  // A transfer may deliver part of the request: of 16 bytes, 10 may come first and the loop asks
  // for the other 6.
  while (left > 0) {
    // Cleared so that an old errno value is not reported as the cause of this failure.
    errno = 0;
    const int count = disassembly_neighbours.read_exec_file(at, buffer, left);
    if (count <= 0)
      return errno != 0 ? errno : EIO;
    at += count;
    buffer += count;
    left -= count;
  }
  return 0;
}

// STREAM must be the one INFO prints to, because the decoder's text is picked up from it. A
// negative LIMIT means no limit, and 0 shows nothing.
int dump_insns(ui_out *out, disasm_info_record *info, core_addr low, core_addr high, int limit,
               memory_field_stream *stream)
{
  int shown = 0;
  // Held in 64 bits so that the end of the address space does not wrap: 0xfffffffc plus 4 gives
  // 0x100000000, which ends the loop, where 32 bits would give 0 and start over.
  std::uint64_t pc = low;
  while (pc < high) {
    check_quit();
    if (disassembly_neighbours.progress != nullptr)
      disassembly_neighbours.progress();
    if (limit >= 0 && shown >= limit)
      break;
    const core_addr here = static_cast<core_addr>(pc);
    cleanup_entry *tuple = begin_tuple_with_cleanup(out, nullptr);
    emit_address_field(out, "address", here);
    const char *name = nullptr;
    int offset = 0;
    if (disassembly_neighbours.describe_address != nullptr &&
        disassembly_neighbours.describe_address(here, &name, &offset) == 0) {
      emit_text(out, " <");
      emit_string_field(out, "func-name", name);
      emit_text(out, "+");
      emit_int_field(out, "offset", offset);
      emit_text(out, ">:\t");
    } else {
      emit_text(out, ":\t");
    }
    // Emptied before decoding so that the field holds this instruction alone, even if an error cut
    // the previous one short.
    stream_rewind(stream->stream);
    const int length = wyrarch_print_insn(current_wyrarch, here, info);
    emit_stream_field(out, "inst", stream);
    stream_rewind(stream->stream);
    run_cleanups(tuple);
    emit_text(out, "\n");
    shown++;
    // An instruction that could not be read has reported its error; a
    // decoder that answers no length cannot move on.
    if (length <= 0)
      break;
    pc += static_cast<unsigned>(length);
  }
  return shown;
}

void disassemble_plain(ui_out *out, disasm_info_record *info, core_addr low, core_addr high,
                       int limit, memory_field_stream *stream)
{
  cleanup_entry *list = begin_list_with_cleanup(out, "asm_insns");
  dump_insns(out, info, low, high, limit, stream);
  run_cleanups(list);
}

void disassemble_with_source(ui_out *out, disasm_info_record *info, const linetable_row *rows,
                             int row_count, core_addr low, core_addr high, symtab *s, int limit,
                             memory_field_stream *stream)
{
  std::vector<line_range_entry> entries;
  bool out_of_order = false;
  int i = 0;
  // The last row is left out of both loops because an entry takes its end from the row after it.
  while (i < row_count - 1 && rows[i].pc < low)
    i++;
  for (; i < row_count - 1 && rows[i].pc < high; i++) {
    const linetable_row &row = rows[i];
    const linetable_row &next = rows[i + 1];
    if ((row.line == next.line && row.pc == next.pc) || row.line == 0)
      continue;
    entries.push_back({row.line, row.pc, next.pc});
    if (next.line < row.line)
      out_of_order = true;
  }
  if (i == row_count - 1 && rows[i].pc < high && rows[i].line != 0) {
    const core_addr end = disassembly_neighbours.line_code_end != nullptr
                              ? disassembly_neighbours.line_code_end(s, rows[i].pc)
                              : high;
    entries.push_back({rows[i].line, rows[i].pc, end});
  }
  // Sorting by line and then address brings the scattered pieces of one line together, which the
  // grouping below depends on.
  if (out_of_order)
    std::stable_sort(entries.begin(), entries.end(), [](const line_range_entry &a, const line_range_entry &b) {
      return a.line != b.line ? a.line < b.line : a.start_pc < b.start_pc;
    });

  cleanup_entry *list = begin_list_with_cleanup(out, "asm_insns");
  // One past the highest line opened so far; 0 means none yet.
  int next_line = 0;
  int shown = 0;
  cleanup_entry *open = nullptr;
  for (std::size_t e = 0; e < entries.size(); e++) {
    const line_range_entry &entry = entries[e];
    if (entry.line >= next_line) {
      if (next_line != 0)
        for (int skipped = next_line; skipped < entry.line; skipped++) {
          close_source_line(out, open_source_line(out, s, skipped));
        }
      open = open_source_line(out, s, entry.line);
      next_line = entry.line + 1;
    }
    // Passes on what is left of the limit: with a limit of 10 and 4 shown, this entry may add 6.
    shown += dump_insns(out, info, entry.start_pc, entry.end_pc, limit >= 0 ? limit - shown : -1,
                        stream);
    // The group stays open while the next entry has the same line, so its instructions join this
    // one.
    if (e + 1 == entries.size() || entries[e + 1].line > entry.line) {
      close_source_line(out, open);
      open = nullptr;
    }
    if (limit >= 0 && shown >= limit)
      break;
  }
  // The limit can end the loop between two entries of one line, with the group still open.
  if (open != nullptr)
    close_source_line(out, open);
  run_cleanups(list);
}

void disassemble_range(ui_out *out, const char *, int, int mixed_source, int limit, core_addr low,
                       core_addr high)
{
  disasm_info_record *info = prepare_record(out);
  symtab *s = disassembly_neighbours.symtab_for_pc != nullptr ? disassembly_neighbours.symtab_for_pc(low)
                                                             : nullptr;
  const linetable *table = s != nullptr ? s->linetable : nullptr;
  // The line table is that of the symtab holding LOW, even if the range runs beyond it.
  if (mixed_source && table != nullptr && table->nitems > 0)
    disassemble_with_source(out, info, table->item, table->nitems, low, high, s, limit, record_stream);
  else
    disassemble_plain(out, info, low, high, limit, record_stream);
  stream_flush(out_stream);
}
