// The programs the ECOFF tests and the fuzz target write as tables: the
// model program "a.c" (with "a.h" and "b.c") of native symbols, types,
// blocks and line bytes, and a file whose local symbols carry stabs.
#pragma once

#include "readers/ecoff_tables.h"
#include "readers/mdebug.h"
#include "readers/stabs.h"

namespace ecoff_test {

// Type words.
enum : unsigned { bt_nil = 0, bt_char = 2, bt_int = 6, bt_float = 10, bt_struct = 12,
                  bt_enum = 14, bt_typedef = 15, bt_void = 26 };
// Qualifiers for the tq fields of a type word, four bits each. aux_tir leaves them 0 when the type
// is plain.
enum : unsigned { tq_ptr = 1, tq_proc = 2, tq_array = 3 };

// ISYM is the index of the procedure's symbol within its own file. LN_LOW of -1 means no line
// numbers, and then iline and lnHigh are -1 as well. Otherwise lnHigh is simply LN_LOW + 100, a
// bound and not the last line: 10 gives 110.
inline PDR procedure(std::uint32_t adr, std::int32_t isym, std::int32_t ln_low = -1,
              std::int32_t line_offset = 0)
{
  PDR p{};
  p.adr = adr;
  p.isym = isym;
  p.iline = ln_low == -1 ? -1 : 0;
  p.lnLow = ln_low;
  p.lnHigh = ln_low == -1 ? -1 : ln_low + 100;
  p.cbLineOffset = line_offset;
  p.pcreg = 31;
  return p;
}

// The model program: "a.c" (procedures, a static, struct, union and enum
// declarations, a typedef, line bytes), "a.h" included by it and "b.c",
// which refers to a.c's struct.
inline ecoff_writer model_program()
{
  // The numbers at the ends of the lines are symbol indices in the file, and other entries refer
  // to them. The opener of a struct, union or enum carries the index one past its stEnd, and the
  // stEnd carries the index of the opener: "point" opens at 1 with 5 and closes at 4 with 1.
  // Inserting a symbol means renumbering all that follow.
  ecoff_writer w;
  w.begin_file("a.c", 0, 0x400);
  w.cur().cline = 8;
  w.sym("a.c", 0, stFile, scText, 25);                 // 0
  w.sym("point", 8, stStruct, scInfo, 5);              // 1
  // This must remain the file's first auxiliary entry: the array below names its index type as
  // entry 0.
  int t_int = w.aux_tir(bt_int);
  w.sym("x", 0, stMember, scInfo, static_cast<unsigned>(t_int));   // 2
  w.sym("y", 32, stMember, scInfo, static_cast<unsigned>(t_int));  // 3
  w.sym("point", 0, stEnd, scInfo, 1);                 // 4
  w.sym("u", 4, stBlock, scInfo, 9);                   // 5
  w.sym("i", 0, stMember, scInfo, static_cast<unsigned>(t_int));   // 6
  int t_float = w.aux_tir(bt_float);
  w.sym("f", 0, stMember, scInfo, static_cast<unsigned>(t_float)); // 7
  w.sym("u", 0, stEnd, scInfo, 5);                     // 8
  w.sym("color", 4, stBlock, scInfo, 13);              // 9
  int t_void = w.aux_tir(bt_void);
  w.sym("red", 0, stMember, scInfo, static_cast<unsigned>(t_void));   // 10
  w.sym("green", 1, stMember, scInfo, static_cast<unsigned>(t_void)); // 11
  w.sym("color", 0, stEnd, scInfo, 9);                 // 12
  int t_point = w.aux_tir(bt_struct);
  // A struct type word is followed at once by the reference to its symbol, here symbol 1, "point",
  // of relative file 0, which is a.c itself.
  w.aux_rndx(0, 1);
  w.sym("pt", 0, stTypedef, scInfo, static_cast<unsigned>(t_point));  // 13
  w.sym("counter", 0x10, stStatic, scData, static_cast<unsigned>(t_int));  // 14
  // A procedure's symbol points at a word holding the index one past its stEnd, 20 for main, and
  // the return type is the next entry. The two calls must stay adjacent and in this order.
  int main_aux = w.aux_word(20);
  w.aux_tir(bt_int);
  w.sym("main", 0x400, stProc, scText, static_cast<unsigned>(main_aux));  // 15
  w.sym("argc", 8, stParam, scAbs, static_cast<unsigned>(t_int));        // 16
  int t_pint = w.aux_tir(bt_int, tq_ptr);
  w.sym("$t", 4, stParam, scRegister, static_cast<unsigned>(t_pint));    // 17
  w.sym("r", 5, stLocal, scRegister, static_cast<unsigned>(t_int));      // 18
  w.sym("main", 0x20, stEnd, scText, 15);                                // 19
  int helper_aux = w.aux_word(22);
  w.aux_tir(bt_void);
  w.sym("helper", 0x420, stStaticProc, scText, static_cast<unsigned>(helper_aux));  // 20
  w.sym("helper", 0x10, stEnd, scText, 20);                              // 21
  int malloc_aux = w.aux_word(24);
  w.aux_tir(bt_void);
  w.sym("malloc", 0x430, stProc, scText, static_cast<unsigned>(malloc_aux));  // 22
  w.sym("malloc", 0x10, stEnd, scText, 22);                              // 23
  int arr = w.aux_tir(bt_struct, tq_array);
  w.aux_rndx(0, 26);  // an empty declaration: an element of length 0
  w.aux_rndx(0, 0);   // index type int
  w.aux_word(0);
  // The bounds are 0 and 9, so the array has ten elements.
  w.aux_word(9);
  w.aux_word(0);
  w.sym("table", 0x20, stStatic, scBss, static_cast<unsigned>(arr));     // 24
  w.sym("a.c", 0x40, stEnd, scText, 0);                                  // 25
  w.sym("empty", 0, stStruct, scInfo, 28);                               // 26
  w.sym("empty", 0, stEnd, scInfo, 26);                                  // 27
  w.proc(procedure(0x400, 15, 10, 0));
  // The line offset 7 is the length of main's line bytes, so the procedures without line numbers
  // start where those bytes end.
  w.proc(procedure(0x420, 20, -1, 7));
  w.proc(procedure(0x430, 22, -1, 7));
  // main's lines: 10, +2, +5 through the escape, +1, a repeat of 18.
  w.line_bytes(std::string("\x00\x21\x80\x00\x05\x10\x01", 7));
  // Relative files 0 and 1 of a.c are a.c and a.h. References count through this table, not
  // through the file numbers directly.
  w.rfd(0);
  w.rfd(1);

  w.begin_file("a.h", 0, 0);
  w.sym("a.h", 0, stFile, scText, 2);
  w.sym("a.h", 0, stEnd, scText, 0);
  w.rfd(1);

  w.begin_file("b.c", 0, 0x500);
  int b_point = w.aux_tir(bt_struct);
  w.aux_rndx(1, 1);  // relative file 1 is a.c
  w.sym("b.c", 0, stFile, scText, 4);
  w.sym("ppt", 0, stStatic, scData, static_cast<unsigned>(b_point));
  int worker_aux = w.aux_word(4);
  w.aux_tir(bt_int);
  w.sym("worker", 0x500, stProc, scText, static_cast<unsigned>(worker_aux));
  w.sym("worker", 0x8, stEnd, scText, 2);
  w.sym("b.c", 0, stEnd, scText, 0);
  w.proc(procedure(0x500, 2));
  w.rfd(2);
  // This second entry makes a.c relative file 1 of b.c, so the reference (1, 1) above reaches the
  // struct "point".
  w.rfd(0);

  w.ext("main", 0, 0x400, stProc, scText);
  w.ext("worker", 2, 0x500, stProc, scText);
  w.ext("helper2", 0, 0x440, stStaticProc, scText);
  w.ext("shared", 0, 0x20, stGlobal, scData, static_cast<unsigned>(t_int));
  w.ext("zeroed", 2, 0x30, stGlobal, scBss);
  w.ext("tiny", 2, 0x8, stGlobal, scSBss);
  w.ext("common_buf", 0, 64, stGlobal, scCommon);
  w.ext("undef_fn", -1, 0, stProc, scUndefined);
  w.ext("orphan", -1, 0x50, stGlobal, scData);
  // There are only files 0 to 2, so 7 names no file; -1 in the entries above stands for having
  // none.
  w.ext("stray", 7, 0x60, stGlobal, scData);
  return w;
}

// Stabs of the gcc kind carried as local symbols: the file's second symbol
// is "@stabs".
inline ecoff_writer stabs_program()
{
  ecoff_writer w;
  w.begin_file("s.c", 0, 0x100);
  w.sym("s.c", 0, stFile, scText, 0);
  w.sym("@stabs", 0, stNil, scInfo, ecoff_index_nil);
  w.stab("s.c", N_SO, 0x100);
  w.stab("int:t1=r1;-2147483648;2147483647;", N_LSYM, 0);
  // The trailing backslash continues the stab in the next symbol, so these three symbols form one
  // enum definition and must stay together in this order.
  w.stab("colour:T2=eRED:0,\\", N_LSYM, 0);
  w.stab("GREEN:1,\\", N_LSYM, 0);
  w.stab("BLUE:2,;", N_LSYM, 0);
  w.stab("total:G1", N_GSYM, 0);
  w.stab("main:F1", N_FUN, 0x100);
  int end = w.aux_word(13);
  w.sym("main", 0x100, stProc, scText, static_cast<unsigned>(end));  // 9
  w.sym("", 0x100, stLabel, scText, 5);
  w.sym("", 0x108, stLabel, scText, 6);
  w.sym("", 0x110, stLabel, scText, 7);
  w.sym("main", 0x20, stEnd, scText, 9);  // 12
  // The address is main's start 0x100 plus its size 0x20.
  w.stab("", N_SO, 0x120);
  w.proc(procedure(0x100, 9));
  w.ext("main", 0, 0x100, stProc, scText);
  w.ext("total", 0, 0x40, stGlobal, scData);
  return w;
}

}  // namespace ecoff_test
