// The x87 escapes D8-DF: the memory forms by opcode and ModRM reg, the
// register forms, and the lines of no-operand instructions that ModRM rm
// picks.  In AT&T syntax the reversed subtractions and divisions of DC and
// DE swap their mnemonics, as AT&T assemblers expect.

#include "disasm/i386_private.h"

using namespace i386_rows;

// The operand's byte mode sizes it in Intel syntax: 10 a 32-bit operand,
// 3 16 bits, 4 64 bits, 6 80 bits, 0 an environment or state image.
const x87_memory_form x87_memory_mnemonics[64] = {
  // D8
  {"fadd{s||s|}", opmode_dq},
  {"fmul{s||s|}", opmode_dq},
  {"fcom{s||s|}", opmode_dq},
  {"fcomp{s||s|}", opmode_dq},
  {"fsub{s||s|}", opmode_dq},
  {"fsubr{s||s|}", opmode_dq},
  {"fdiv{s||s|}", opmode_dq},
  {"fdivr{s||s|}", opmode_dq},
  // D9
  {"fld{s||s|}", opmode_dq},
  {"(bad)", opmode_dq},
  {"fst{s||s|}", opmode_dq},
  {"fstp{s||s|}", opmode_dq},
  {"fldenv", opmode_address},
  {"fldcw", opmode_word},
  {"fNstenv", opmode_address},
  {"fNstcw", opmode_word},
  // DA
  {"fiadd{l||l|}", opmode_dq},
  {"fimul{l||l|}", opmode_dq},
  {"ficom{l||l|}", opmode_dq},
  {"ficomp{l||l|}", opmode_dq},
  {"fisub{l||l|}", opmode_dq},
  {"fisubr{l||l|}", opmode_dq},
  {"fidiv{l||l|}", opmode_dq},
  {"fidivr{l||l|}", opmode_dq},
  // DB
  {"fild{l||l|}", opmode_dq},
  {"(bad)", opmode_dq},
  {"fist{l||l|}", opmode_dq},
  {"fistp{l||l|}", opmode_dq},
  {"(bad)", opmode_dq},
  {"fld{t||t|}", opmode_tbyte},
  {"(bad)", opmode_dq},
  {"fstp{t||t|}", opmode_tbyte},
  // DC
  {"fadd{l||l|}", opmode_dword},
  {"fmul{l||l|}", opmode_dword},
  {"fcom{l||l|}", opmode_dword},
  {"fcomp{l||l|}", opmode_dword},
  {"fsub{l||l|}", opmode_dword},
  {"fsubr{l||l|}", opmode_dword},
  {"fdiv{l||l|}", opmode_dword},
  {"fdivr{l||l|}", opmode_dword},
  // DD
  {"fld{l||l|}", opmode_dword},
  {"(bad)", opmode_dword},
  {"fst{l||l|}", opmode_dword},
  {"fstp{l||l|}", opmode_dword},
  {"frstor", opmode_address},
  {"(bad)", opmode_dword},
  {"fNsave", opmode_address},
  {"fNstsw", opmode_word},
  // DE
  {"fiadd", opmode_word},
  {"fimul", opmode_word},
  {"ficom", opmode_word},
  {"ficomp", opmode_word},
  {"fisub", opmode_word},
  {"fisubr", opmode_word},
  {"fidiv", opmode_word},
  {"fidivr", opmode_word},
  // DF
  {"fild", opmode_word},
  {"(bad)", opmode_word},
  {"fist", opmode_word},
  {"fistp", opmode_word},
  {"fbld", opmode_tbyte},
  {"fild{ll||ll|}", opmode_dword},
  {"fbstp", opmode_tbyte},
  {"fistpll", opmode_dword},
};

namespace {
constexpr opcode_table_row st_sti(const char *name) { return {name, {ST, STi}}; }
constexpr opcode_table_row sti_st(const char *name) { return {name, {STi, ST}}; }
constexpr opcode_table_row sti(const char *name) { return {name, {STi}}; }
}  // namespace

constinit const opcode_table_row x87_register_forms[8][8] = {
  // D8
  {st_sti("fadd"), st_sti("fmul"), sti("fcom"), sti("fcomp"), st_sti("fsub"), st_sti("fsubr"),
   st_sti("fdiv"), st_sti("fdivr")},
  // D9
  {sti("fld"), sti("fxch"), x87_group(0), bad, x87_group(1), x87_group(2), x87_group(3),
   x87_group(4)},
  // DA
  {st_sti("fcmovb"), st_sti("fcmove"), st_sti("fcmovbe"), st_sti("fcmovu"), bad, x87_group(5), bad,
   bad},
  // DB
  {st_sti("fcmovnb"), st_sti("fcmovne"), st_sti("fcmovnbe"), st_sti("fcmovnu"), x87_group(6),
   st_sti("fucomi"), st_sti("fcomi"), bad},
  // DC
  {sti_st("fadd"), sti_st("fmul"), bad, bad, sti_st("fsub{|r||r}"), sti_st("fsub{r||r|}"),
   sti_st("fdiv{|r||r}"), sti_st("fdiv{r||r|}")},
  // DD
  {sti("ffree"), bad, sti("fst"), sti("fstp"), sti("fucom"), sti("fucomp"), bad, bad},
  // DE
  {sti_st("faddp"), sti_st("fmulp"), bad, x87_group(7), sti_st("fsub{|r||r}p"),
   sti_st("fsub{r||r|}p"), sti_st("fdiv{|r||r}p"), sti_st("fdiv{r||r|}p")},
  // DF
  {bad, bad, bad, bad, x87_group(8), st_sti("fucomip"), st_sti("fcomip"), bad},
};

const char *const x87_register_groups[x87_register_group_count][8] = {
  // 0: D9 D0
  {"fnop", "(bad)", "(bad)", "(bad)", "(bad)", "(bad)", "(bad)", "(bad)"},
  // 1: D9 E0
  {"fchs", "fabs", "(bad)", "(bad)", "ftst", "fxam", "(bad)", "(bad)"},
  // 2: D9 E8
  {"fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz", "(bad)"},
  // 3: D9 F0
  {"f2xm1", "fyl2x", "fptan", "fpatan", "fxtract", "fprem1", "fdecstp", "fincstp"},
  // 4: D9 F8
  {"fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos"},
  // 5: DA E8
  {"(bad)", "fucompp", "(bad)", "(bad)", "(bad)", "(bad)", "(bad)", "(bad)"},
  // 6: DB E0
  {"feni(287 only)", "fdisi(287 only)", "fNclex", "fNinit", "fNsetpm(287 only)", "(bad)", "(bad)",
   "(bad)"},
  // 7: DE D8
  {"(bad)", "fcompp", "(bad)", "(bad)", "(bad)", "(bad)", "(bad)", "(bad)"},
  // 8: DF E0, with %ax as its operand
  {"fNstsw", "(bad)", "(bad)", "(bad)", "(bad)", "(bad)", "(bad)", "(bad)"},
};
