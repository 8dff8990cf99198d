// Printing a decoded i386 instruction: one driver assembles the line from
// the record (prefix words, the mnemonic template, operands in order) and
// asks a syntax record for what AT&T and Intel spell differently: the
// template's alternative, the macro letters, the operands, the order.
#pragma once

#include "disasm/i386_insn.h"

#include <cstdint>

// A bounded text: one mnemonic or operand.  Appends past the end are
// dropped; no instruction of 20 bytes comes near the size.
struct insn_text {
  char text[256];
  int length = 0;

  insn_text() { text[0] = '\0'; }
  void append(const char *more);
  void append(char c);
  // Inserts C before the last COUNT characters.
  void insert_before_last(int count, char c);
  // Cuts the text back to LENGTH characters.
  void truncate(int new_length);
};

struct i386_syntax;

// The state of printing one record in one syntax: the prefixes and REX
// bits the line uses grow from the decoding's as the spelling shows more.
struct insn_printer {
  const i386_insn &insn;
  const i386_syntax &syntax;
  unsigned used_prefixes;
  int rex_used;
  insn_text mnemonic;
  insn_text operands[3];

  insn_printer(const i386_insn &record, const i386_syntax &spelling)
      : insn(record), syntax(spelling), used_prefixes(record.used_prefixes),
        rex_used(record.rex_used)
  {
  }

  void use_prefix(unsigned bits) { used_prefixes |= insn.prefixes & bits; }
  // As the decoder's: marks REX bits used when present; 0 marks only that
  // the REX byte was consulted.
  void use_rex(int bits)
  {
    if (bits == 0)
      rex_used |= rex_consulted;
    else if (insn.rex & bits)
      rex_used |= bits | rex_consulted;
  }
  bool suffix_always() const { return insn.sizeflag & size_suffix_always; }
};

// What one syntax spells its own way.
struct i386_syntax {
  // Which member of a template's {AT&T|Intel} pairs applies: 0 or 1.
  int alternative;
  // Register names keep the '%' of the name tables.
  bool percent;
  // Operands print in the rows' order, destination first, rather than
  // reversed.
  bool operands_in_row_order;
  // An address-size word is written before loop and jcxz rows, whose
  // suffix does not show the size.
  bool address_word_on_loops;
  // An operand-size word is written before a conditional jump whose
  // displacement it sizes.
  bool data_word_on_jumps;
  // Written before immediates, and before the target of an indirect call
  // or jump.
  const char *immediate_mark;
  const char *indirect_mark;
  // Around the pointer register of string operands and the port register.
  char open;
  char close;
  // Expands one macro letter of a template into the mnemonic; the letters
  // both syntaxes spell alike are the driver's.
  void (*macro)(insn_printer &p, char letter);
  // Writes the address of a memory or direct-offset operand, after its
  // segment overrides.
  void (*address)(insn_printer &p, const insn_operand &op, insn_text &out);
};

extern const i386_syntax att_syntax;
extern const i386_syntax intel_syntax;

// Prints INSN through INFO's print function in SYNTAX and answers its
// length, -1 when it could not be read.
int i386_print_insn_record(const i386_insn &insn, disasm_info_record &info,
                           const i386_syntax &syntax);

// Writes one operand in the printer's syntax.
void append_operand(insn_printer &p, const insn_operand &op, insn_text &out);

// Pieces the two syntaxes share.
const char *internal_disassembler_error();
// A name of the AT&T tables as the syntax spells it.
void append_name(const insn_printer &p, const char *att_name, insn_text &out);
void append_register(const insn_printer &p, const insn_operand &op, insn_text &out);
// A number: "0x%x" or "%d" outside 64-bit mode, 64 bits wide in it.
void append_value(const insn_printer &p, insn_text &out, bool hex, std::int64_t value);
// A signed decimal with its sign always written.
void append_signed_displacement(const insn_printer &p, insn_text &out, std::int64_t value);
// The segment overrides of SEGMENTS, in the order cs, ds, ss, es, fs, gs.
void append_segments(const insn_printer &p, unsigned segments, insn_text &out);
// The operand size in the letter the AT&T suffixes use: 'q', 'l' or 'w',
// marking the operand-size prefix or REX.W used.
char operand_size_letter(insn_printer &p);
// The same for the sign extensions of cbw and its kind, whose 64-bit form
// any REX prefix selects.
char extended_size_letter(insn_printer &p);
// The 16-bit address bases, and the address registers of a 32-bit or
// 64-bit form.
extern const char *const names_index16_att[8];
extern const char *const names_index16_intel[8];
const char *address_register(const insn_address &address, int number);
