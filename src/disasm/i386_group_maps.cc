// The opcode groups, whose ModRM reg field picks the row, the rows chosen
// by the F3, 66 and F2 prefixes, and the rows that differ in 64-bit mode.

#include "disasm/i386_private.h"

using namespace i386_rows;

namespace {
constexpr opcode_table_row r(const char *name, operand_pair a = XX, operand_pair b = XX,
                             operand_pair c = XX)
{
  return {name, {a, b, c}};
}
}  // namespace

constinit const opcode_table_row opcode_group_map[opcode_group_count][8] = {
  // 0: 80
  {r("addA", Eb, Ib), r("orA", Eb, Ib), r("adcA", Eb, Ib), r("sbbA", Eb, Ib), r("andA", Eb, Ib),
   r("subA", Eb, Ib), r("xorA", Eb, Ib), r("cmpA", Eb, Ib)},
  // 1: 81
  {r("addQ", Ev, Iv), r("orQ", Ev, Iv), r("adcQ", Ev, Iv), r("sbbQ", Ev, Iv), r("andQ", Ev, Iv),
   r("subQ", Ev, Iv), r("xorQ", Ev, Iv), r("cmpQ", Ev, Iv)},
  // 2: 83
  {r("addQ", Ev, sIb), r("orQ", Ev, sIb), r("adcQ", Ev, sIb), r("sbbQ", Ev, sIb),
   r("andQ", Ev, sIb), r("subQ", Ev, sIb), r("xorQ", Ev, sIb), r("cmpQ", Ev, sIb)},
  // 3: C0
  {r("rolA", Eb, Ib), r("rorA", Eb, Ib), r("rclA", Eb, Ib), r("rcrA", Eb, Ib), r("shlA", Eb, Ib),
   r("shrA", Eb, Ib), bad, r("sarA", Eb, Ib)},
  // 4: C1
  {r("rolQ", Ev, Ib), r("rorQ", Ev, Ib), r("rclQ", Ev, Ib), r("rcrQ", Ev, Ib), r("shlQ", Ev, Ib),
   r("shrQ", Ev, Ib), bad, r("sarQ", Ev, Ib)},
  // 5: D0, by one
  {r("rolA", Eb), r("rorA", Eb), r("rclA", Eb), r("rcrA", Eb), r("shlA", Eb), r("shrA", Eb), bad,
   r("sarA", Eb)},
  // 6: D1
  {r("rolQ", Ev), r("rorQ", Ev), r("rclQ", Ev), r("rcrQ", Ev), r("shlQ", Ev), r("shrQ", Ev), bad,
   r("sarQ", Ev)},
  // 7: D2, by %cl
  {r("rolA", Eb, CL), r("rorA", Eb, CL), r("rclA", Eb, CL), r("rcrA", Eb, CL), r("shlA", Eb, CL),
   r("shrA", Eb, CL), bad, r("sarA", Eb, CL)},
  // 8: D3
  {r("rolQ", Ev, CL), r("rorQ", Ev, CL), r("rclQ", Ev, CL), r("rcrQ", Ev, CL), r("shlQ", Ev, CL),
   r("shrQ", Ev, CL), bad, r("sarQ", Ev, CL)},
  // 9: F6
  {r("testA", Eb, Ib), bad, r("notA", Eb), r("negA", Eb), r("mulA", Eb), r("imulA", Eb),
   r("divA", Eb), r("idivA", Eb)},
  // 10: F7
  {r("testQ", Ev, Iv), bad, r("notQ", Ev), r("negQ", Ev), r("mulQ", Ev), r("imulQ", Ev),
   r("divQ", Ev), r("idivQ", Ev)},
  // 11: FE
  {r("incA", Eb), r("decA", Eb), bad, bad, bad, bad, bad, bad},
  // 12: FF
  {r("incQ", Ev), r("decQ", Ev), r("callT", indirEv), r("lcallT", indirEv), r("jmpT", indirEv),
   r("ljmpT", indirEv), r("pushU", Ev), bad},
  // 13: 0F 00
  {r("sldt", MwRv), r("str", MwRv), r("lldt", Ew), r("ltr", Ew), r("verr", Ew), r("verw", Ew), bad,
   bad},
  // 14: 0F 01
  {r("sgdt", M), r("sidt", M), r("lgdt", M), r("lidt", M), r("smsw", MwRv), bad, r("lmsw", Ew),
   r("invlpg", M)},
  // 15: 0F BA
  {bad, bad, bad, bad, r("btQ", Ev, Ib), r("btsQ", Ev, Ib), r("btrQ", Ev, Ib), r("btcQ", Ev, Ib)},
  // 16: 0F C7
  {bad, r("cmpxchg8b", M), bad, bad, bad, bad, bad, bad},
  // 17: 0F 71
  {bad, bad, r("psrlw", MS, Ib), bad, r("psraw", MS, Ib), bad, r("psllw", MS, Ib), bad},
  // 18: 0F 72
  {bad, bad, r("psrld", MS, Ib), bad, r("psrad", MS, Ib), bad, r("pslld", MS, Ib), bad},
  // 19: 0F 73
  {bad, bad, r("psrlq", MS, Ib), r("psrldq", MS, Ib), bad, bad, r("psllq", MS, Ib),
   r("pslldq", MS, Ib)},
  // 20: 0F AE
  {r("fxsave", M), r("fxrstor", M), r("ldmxcsr", M), r("stmxcsr", M), bad, r("lfence", M),
   r("mfence", M), r("sfence", M, XX, CLFLUSH)},
  // 21: 0F 18
  {r("prefetchnta", M), r("prefetcht0", M), r("prefetcht1", M), r("prefetcht2", M), bad, bad, bad,
   bad},
  // 22: 0F 0D
  {r("prefetch", M), r("prefetchw", M), bad, bad, bad, bad, bad, bad},
};

namespace {
// Operand kinds of the prefix-selected rows.
constexpr operand_pair rm_osize = Ev;
constexpr operand_pair rm32{operand_modrm, opmode_dq, true};
constexpr operand_pair rm32_dword{operand_modrm, opmode_dword, true};
constexpr operand_pair pred = OPSIMD;

constexpr opcode_table_row x(const char *name) { return {name, {XM, EX}}; }
}  // namespace

constinit const opcode_table_row prefix_selected_map[prefix_selected_count][4] = {
  // none, F3, 66, F2
  // 0: 0F 58
  {x("addps"), x("addss"), x("addpd"), x("addsd")},
  // 1: 0F C2
  {r("", XM, EX, pred), r("", XM, EX, pred), r("", XM, EX, pred), r("", XM, EX, pred)},
  // 2: 0F 2A
  {r("cvtpi2ps", XM, EM), r("cvtsi2ssY", XM, rm_osize), r("cvtpi2pd", XM, EM),
   r("cvtsi2sdY", XM, rm_osize)},
  // 3: 0F 2D
  {r("cvtps2pi", MX, EX), r("cvtss2siY", Gv, EX), r("cvtpd2pi", MX, EX), r("cvtsd2siY", Gv, EX)},
  // 4: 0F 2C
  {r("cvttps2pi", MX, EX), r("cvttss2siY", Gv, EX), r("cvttpd2pi", MX, EX),
   r("cvttsd2siY", Gv, EX)},
  // 5: 0F 5E
  {x("divps"), x("divss"), x("divpd"), x("divsd")},
  // 6: 0F 5F
  {x("maxps"), x("maxss"), x("maxpd"), x("maxsd")},
  // 7: 0F 5D
  {x("minps"), x("minss"), x("minpd"), x("minsd")},
  // 8: 0F 10
  {x("movups"), x("movss"), x("movupd"), x("movsd")},
  // 9: 0F 11
  {r("movups", EX, XM), r("movss", EX, XM), r("movupd", EX, XM), r("movsd", EX, XM)},
  // 10: 0F 59
  {x("mulps"), x("mulss"), x("mulpd"), x("mulsd")},
  // 11: 0F 53
  {x("rcpps"), x("rcpss"), x("(bad)"), x("(bad)")},
  // 12: 0F 52
  {x("rsqrtps"), x("rsqrtss"), x("(bad)"), x("(bad)")},
  // 13: 0F 51
  {x("sqrtps"), x("sqrtss"), x("sqrtpd"), x("sqrtsd")},
  // 14: 0F 5C
  {x("subps"), x("subss"), x("subpd"), x("subsd")},
  // 15: 0F E6
  {x("(bad)"), x("cvtdq2pd"), x("cvttpd2dq"), x("cvtpd2dq")},
  // 16: 0F 5B
  {x("cvtdq2ps"), x("cvttps2dq"), x("cvtps2dq"), x("(bad)")},
  // 17: 0F 5A
  {x("cvtps2pd"), x("cvtss2sd"), x("cvtpd2ps"), x("cvtsd2ss")},
  // 18: 0F F7
  {r("maskmovq", MX, MS), x("(bad)"), r("maskmovdqu", XM, XS), x("(bad)")},
  // 19: 0F 6F
  {r("movq", MX, EM), x("movdqu"), x("movdqa"), x("(bad)")},
  // 20: 0F 7F
  {r("movq", EM, MX), r("movdqu", EX, XM), r("movdqa", EX, XM), r("(bad)", EX, XM)},
  // 21: 0F D6
  {r("(bad)", EX, XM), r("movq2dq", XM, MS), r("movq", EX, XM), r("movdq2q", MX, XS)},
  // 22: 0F 70
  {r("pshufw", MX, EM, Ib), r("pshufhw", XM, EX, Ib), r("pshufd", XM, EX, Ib),
   r("pshuflw", XM, EX, Ib)},
  // 23: 0F 7E
  {r("movd", rm32, MX), r("movq", XM, EX), r("movd", rm32, XM), r("(bad)", rm32_dword, XM)},
  // 24: 0F 6D
  {r("(bad)", MX, EX), x("(bad)"), x("punpckhqdq"), x("(bad)")},
  // 25: 0F E7
  {r("movntq", rm_osize, MX), r("(bad)", rm_osize, XM), r("movntdq", rm_osize, XM),
   r("(bad)", rm_osize, XM)},
  // 26: 0F 6C
  {r("(bad)", MX, EX), x("(bad)"), x("punpcklqdq"), x("(bad)")},
};

// By 64-bit mode: outside it, in it.
constinit const opcode_table_row x86_64_variant_map[x86_64_variant_count][2] = {
  // 63
  {r("arpl", Ew, Gw), r("movs{||lq|xd}", Gv, Ed)},
};
