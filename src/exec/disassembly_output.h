// Disassembly of a range of target addresses into the structured output:
// a plain list of instructions, or instructions grouped under the source
// lines the line table gives them.  One static disassembler record serves
// every call; whether it reads the target's memory or the executable file
// is decided at the first disassembly and kept for the rest of the run.
#pragma once

#include "core/format_cells.h"
#include "disasm/disasm.h"

#include <cstdint>

struct ui_out;
struct symtab;
struct linetable_row;
struct memory_field_stream;

// What the disassembly needs from the layers above it, installed by
// execution control and the symbol tables.  An empty source slot makes the
// disassembly plain.
struct disassembly_services {
  // Target memory, its errors and symbolic addresses (the disassembler's
  // callbacks), and the active target's short name.
  disasm_read_memory_fn read_target_memory;
  disasm_memory_error_fn memory_error;
  disasm_print_address_fn print_address;
  const char *(*target_short_name)();
  // One step of the exec-file target's transfer: the count read, 0 or
  // less when nothing could be.
  int (*read_exec_file)(core_addr address, unsigned char *buffer, int length);
  // The symbolic form of an address: 0 with the name and offset, 1 when
  // there is none.
  int (*describe_address)(core_addr address, const char **name, int *offset);
  // The symtab holding a pc, one source line of a symtab printed into
  // the output, and the end of the code of the line holding a pc.
  symtab *(*symtab_for_pc)(core_addr pc);
  void (*print_source_line)(ui_out *out, symtab *s, int line);
  core_addr (*line_code_end)(symtab *s, core_addr pc);
  // Called once per instruction when installed (front ends show progress).
  void (*progress)();
};
extern disassembly_services disassembly_neighbours;

// -1 undecided, 0 read target memory, 1 read the executable file.
extern int disassemble_from_exec;

// Disassembles [LOW, HIGH) into OUT, at most LIMIT instructions (-1 for no
// limit), with source lines when MIXED_SOURCE is set and the line table of
// LOW's symtab has rows.  FILE_NAME and LINE are not used.
void disassemble_range(ui_out *out, const char *file_name, int line, int mixed_source, int limit,
                       core_addr low, core_addr high);
// The instructions of [LOW, HIGH) as tuples; the number shown.
int dump_insns(ui_out *out, disasm_info_record *record, core_addr low, core_addr high, int limit,
               memory_field_stream *stream);
void disassemble_plain(ui_out *out, disasm_info_record *record, core_addr low, core_addr high,
                       int limit, memory_field_stream *stream);
void disassemble_with_source(ui_out *out, disasm_info_record *record, const linetable_row *rows,
                             int row_count, core_addr low, core_addr high, symtab *s, int limit,
                             memory_field_stream *stream);
// Reads instruction bytes from the executable file's sections: 0, or the
// errno value (5 when none is set).
int read_insn_from_exec(disasm_vma address, std::uint8_t *buffer, unsigned length,
                        disasm_info_record &record);
