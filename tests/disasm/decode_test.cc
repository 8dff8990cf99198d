// The i386 decoder on tables of instructions, grouped by opcode map: the
// bytes, the options or machine, the AT&T and Intel lines (mnemonic padded
// to six columns and a space) and the length.  Then the failure paths,
// the record's defaults, the tables' own consistency and a bounded random
// sweep.

#include "decode_helpers.h"
#include "disasm/i386_private.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

namespace {

// One instruction and its expected lines. The last two members have defaults, so most rows can
// stop after the length; a row that needs another machine has to write out the options too, as
// nullptr.
struct decode_case {
  const char *bytes;
  const char *att;
  // Null when the case says nothing about Intel syntax.
  const char *intel;
  // One length serves both syntaxes, since the bytes used must not depend on how they are printed.
  int length;
  const char *options = nullptr;
  unsigned long machine = disasm_mach_i386;
};

// Turns blank-separated hex into bytes: "6a ff" gives 0x6a and 0xff, and an empty string gives no
// bytes at all, which the fetch tests use.
std::vector<std::uint8_t> parse_hex(const char *text)
{
  std::vector<std::uint8_t> bytes;
  std::istringstream in(text);
  for (std::string word; in >> word;)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  return bytes;
}

// Decodes each row in AT&T syntax and, where a line is given, again in Intel syntax. The buffer
// ends with the row's last byte, so a decoder that needed one more byte would run into a failed
// read and not print the expected line.
void check_cases(const std::vector<decode_case> &cases)
{
  // One printer serves all the rows; decode rewinds its stream each time, so no text carries over
  // from the row before.
  insn_printer printer;
  for (const decode_case &c : cases) {
    const std::vector<std::uint8_t> bytes = parse_hex(c.bytes);
    decode_setup setup;
    setup.machine = c.machine;
    setup.options = c.options;
    decoded_insn att = printer.decode(bytes, setup);
    EXPECT_EQ(att.text, c.att) << c.bytes;
    EXPECT_EQ(att.length, c.length) << c.bytes;
    if (c.intel) {
      // Only the syntax changes between the two decodings; machine, options and address stay as
      // they were.
      setup.intel = true;
      decoded_insn intel = printer.decode(bytes, setup);
      EXPECT_EQ(intel.text, c.intel) << c.bytes << " (Intel)";
      EXPECT_EQ(intel.length, c.length) << c.bytes << " (Intel)";
    }
  }
}

// AT&T puts the source first and Intel the destination. In "89 e5" the ModRM byte is 11 100 101:
// register 4, esp, is the source and register 5, ebp, the destination, giving "%esp,%ebp" and
// "ebp,esp".
TEST(I386Decode, OneByteMap)
{
  // The 8-bit displacement fc is -4. AT&T shows it widened to 32 bits as 0xfffffffc, Intel as a
  // signed decimal. A 0x66 prefix shortens the immediate as well as the register, so "66 b8 34 12"
  // is complete after four bytes.
  check_cases({
    {"55", "push   %ebp", "push   ebp", 1},
    {"89 e5", "mov    %esp,%ebp", "mov    ebp,esp", 2},
    {"8b 45 fc", "mov    0xfffffffc(%ebp),%eax", "mov    eax,DWORD PTR [ebp-4]", 3},
    {"01 c0", "add    %eax,%eax", "add    eax,eax", 2},
    {"00 18", "add    %bl,(%eax)", "add    BYTE PTR [eax],bl", 2},
    {"04 7f", "add    $0x7f,%al", "add    al,0x7f", 2},
    {"6a ff", "push   $0xffffffff", "push   0xffffffff", 2},
    {"68 00 10 00 00", "push   $0x1000", "push   0x1000", 5},
    {"b8 78 56 34 12", "mov    $0x12345678,%eax", "mov    eax,0x12345678", 5},
    {"b4 ff", "mov    $0xff,%ah", "mov    ah,0xff", 2},
    {"66 b8 34 12", "mov    $0x1234,%ax", "mov    ax,0x1234", 4},
    {"66 89 45 fc", "mov    %ax,0xfffffffc(%ebp)", "mov    WORD PTR [ebp-4],ax", 4},
    {"87 d1", "xchg   %edx,%ecx", "xchg   ecx,edx", 2},
    {"93", "xchg   %eax,%ebx", "xchg   ebx,eax", 1},
    {"8d 44 24 04", "lea    0x4(%esp,1),%eax", "lea    eax,[esp+4]", 4},
    {"8d 74 26 00", "lea    0x0(%esi,1),%esi", "lea    esi,[esi]", 4},
    {"8d 04 c5 00 00 00 00", "lea    0x0(,%eax,8),%eax", "lea    eax,[eax*8]", 7},
    {"8d 04 08", "lea    (%eax,%ecx,1),%eax", "lea    eax,[eax+ecx*1]", 3},
    {"8c d8", "mov    %ds,%eax", "mov    eax,ds", 2},
    {"8e d8", "mov    %eax,%ds", "mov    ds,eax", 2},
    {"0f 1f 00", "nopl   (%eax)", "nop    DWORD PTR [eax]", 3},
    {"90", "nop    ", "nop    ", 1},
    {"98", "cwtl   ", "cwde   ", 1},
    {"99", "cltd   ", "cdq    ", 1},
    {"66 98", "cbtw   ", "cbw    ", 2},
    {"66 99", "cwtd   ", "cwd    ", 2},
    {"60", "pusha  ", "pusha  ", 1},
    {"66 60", "pushaw ", "pushaw ", 2},
    {"9c", "pushf  ", "pushf  ", 1},
    {"c9", "leave  ", "leave  ", 1},
    {"c3", "ret    ", "ret    ", 1},
    {"c2 08 00", "ret    $0x8", "ret    0x8", 3},
    {"cb", "lret   ", "lret   ", 1},
    {"cf", "iret   ", "iret   ", 1},
    {"cc", "int3   ", "int3   ", 1},
    {"cd 80", "int    $0x80", "int    0x80", 2},
    {"c8 10 00 01", "enter  $0x10,$0x1", "enter  0x10,0x1", 4},
    {"62 03", "bound  %eax,(%ebx)", "bound  eax,[ebx]", 2},
    {"a1 00 10 00 00", "mov    0x1000,%eax", "mov    eax,ds:0x1000", 5},
    {"a0 44 33 22 11", "mov    0x11223344,%al", "mov    al,ds:0x11223344", 5},
    {"a3 00 10 00 00", "mov    %eax,0x1000", "mov    ds:0x1000,eax", 5},
    {"8b 05 00 10 00 00", "mov    0x1000,%eax", "mov    eax,ds:0x1000", 6},
    {"2e a1 00 10 00 00", "mov    %cs:0x1000,%eax", "mov    eax,cs:0x1000", 6},
    {"26 8b 00", "mov    %es:(%eax),%eax", "mov    eax,es:DWORD PTR [eax]", 3},
    {"a4", "movsb  %ds:(%esi),%es:(%edi)", "movs   es:[edi],ds:[esi]", 1},
    {"a7", "cmpsl  %es:(%edi),%ds:(%esi)", "cmps   ds:[esi],es:[edi]", 1},
    {"ab", "stos   %eax,%es:(%edi)", "stos   es:[edi],eax", 1},
    {"ac", "lods   %ds:(%esi),%al", "lods   al,ds:[esi]", 1},
    {"64 ac", "lods   %fs:(%esi),%al", "lods   al,fs:[esi]", 2},
    {"ae", "scas   %es:(%edi),%al", "scas   al,es:[edi]", 1},
    {"d7", "xlat   %ds:(%ebx)", "xlat   ds:[ebx]", 1},
    {"6c", "insb   (%dx),%es:(%edi)", "ins    es:[edi],[dx]", 1},
    {"ec", "in     (%dx),%al", "in     al,[dx]", 1},
    {"e4 60", "in     $0x60,%al", "in     al,0x60", 2},
    {"ef", "out    %eax,(%dx)", "out    [dx],eax", 1},
    {"ea 00 10 00 00 10 00", "ljmp   $0x10,$0x1000", "ljmp   0x10,0x1000", 7},
    {"d4 0a", "aam    $0xa", "aam    0xa", 2},
    {"f4", "hlt    ", "hlt    ", 1},
    {"d6", "(bad)  ", "(bad)  ", 1},
  });
}

// A target is the address after the instruction plus the signed displacement. For "e8 fb ff ff ff"
// that is 0x1005 - 5 = 0x1000, and for "7f f0" it is 0x1002 - 0x10 = 0xff2. With a 16-bit operand
// the displacement has two bytes: "66 e8 00 f0" gives 0x1004 - 0x1000 = 4.
TEST(I386Decode, Branches)
{
  // The buffer sits at 0x1000; targets go through print_insn_address_hex.
  check_cases({
    {"e8 00 00 00 00", "call   0x00001005", "call   0x00001005", 5},
    {"e8 fb ff ff ff", "call   0x00001000", "call   0x00001000", 5},
    {"e9 00 01 00 00", "jmp    0x00001105", "jmp    0x00001105", 5},
    {"eb fe", "jmp    0x00001000", "jmp    0x00001000", 2},
    {"74 05", "je     0x00001007", "je     0x00001007", 2},
    {"7f f0", "jg     0x00000ff2", "jg     0x00000ff2", 2},
    {"0f 85 00 02 00 00", "jne    0x00001206", "jne    0x00001206", 6},
    {"66 e8 00 00", "callw  0x00001004", nullptr, 4},
    {"66 e8 00 f0", "callw  0x00000004", nullptr, 4},
    {"66 0f 84 00 00", "data16 je 0x00001005", "je     0x00001005", 5},
    {"e3 05", "jecxz  0x00001007", "jecxz  0x00001007", 2},
    {"67 e3 05", "jcxz   0x00001008", "addr16 jcxz 0x00001008", 3},
    {"e2 fe", "loop   0x00001000", "loop   0x00001000", 2},
    {"67 e2 fd", "loopw  0x00001000", "addr16 loop 0x00001000", 3},
    {"e0 fe", "loopne 0x00001000", "loopne 0x00001000", 2},
    {"3e 74 00", "je,pt  0x00001003", "je,pt  0x00001003", 3},
    {"2e 75 00", "jne,pn 0x00001003", "jne,pn 0x00001003", 3},
    {"ff d0", "call   *%eax", "call   eax", 2},
    {"ff 24 85 00 10 00 00", "jmp    *0x1000(,%eax,4)", "jmp    DWORD PTR [eax*4+4096]", 7},
    {"ff 55 08", "call   *0x8(%ebp)", "call   DWORD PTR [ebp+8]", 3},
  });
}

// A prefix has three possible fates: it is absorbed into the instruction, printed in front of the
// mnemonic, or, when nothing uses it, returned as a line of its own with length 1. In the last
// case the following byte is left for the next call.
TEST(I386Decode, Prefixes)
{
  // The wait byte 9b shows two of these fates. Before "d9 3c 24" it joins the store and turns
  // fnstcw into fstcw, four bytes in all; before 90 it stands alone as fwait.
  check_cases({
    {"66 90", "data16", "data16", 1},
    {"9b 90", "fwait", "fwait", 1},
    {"9b 9b", "fwait", "fwait", 1},
    {"9b d9 3c 24", "fstcw  (%esp,1)", "fstcw  WORD PTR [esp]", 4},
    {"f3 a4", "repz movsb %ds:(%esi),%es:(%edi)", "repz movs es:[edi],ds:[esi]", 2},
    {"f2 ae", "repnz scas %es:(%edi),%al", "repnz scas al,es:[edi]", 2},
    {"f3 90", "repz nop ", "repz nop ", 2},
    {"f3 c3", "repz ret ", "repz ret ", 2},
    {"f0 ff 00", "lock incl (%eax)", "lock inc DWORD PTR [eax]", 3},
    {"f0 0f b1 0a", "lock cmpxchg %ecx,(%edx)", "lock cmpxchg DWORD PTR [edx],ecx", 4},
    {"66 c7 00 01 00", "movw   $0x1,(%eax)", "mov    WORD PTR [eax],0x1", 5},
    {"66 ff 00", "incw   (%eax)", "inc    WORD PTR [eax]", 3},
    {"67 8b 00", "addr16 mov (%bx,%si),%eax", "addr16 mov eax,DWORD PTR [bx+si]", 3},
    // A segment prefix that no operand uses stands alone.
    {"2e 90", "cs", "cs", 1},
    {"67 90", "addr16 nop ", "addr16 nop ", 2},
    // An unused prefix is named by what it switches to.
    {"66 eb 00", "data16", "data16", 1},
  });
}

// A size or hint prefix that only the AT&T suffix would show is used in
// Intel syntax too: the instruction is one line in both, with its size.
TEST(I386Decode, PrefixesTheMnemonicShows)
{
  // The 16-bit rows need this machine value, because there the 0x66 prefix selects 32-bit operands
  // instead of 16-bit ones.
  constexpr unsigned long m16 = disasm_mach_i8086;
  // The same bytes "66 60" are pushaw in 32-bit code and pushal, or pushad in Intel syntax, in
  // 16-bit code. Both lengths are 2, so the prefix is consumed with its instruction in either
  // mode.
  check_cases({
    {"66 c3", "retw   ", "retw   ", 2},
    {"66 c2 08 00", "retw   $0x8", "retw   0x8", 4},
    {"66 cb", "lretw  ", "lretw  ", 2},
    {"66 ca 08 00", "lretw  $0x8", "lretw  0x8", 4},
    {"66 cf", "iretw  ", "iretw  ", 2},
    {"66 c8 10 00 01", "enterw $0x10,$0x1", "enterw 0x10,0x1", 5},
    {"66 c9", "leavew ", "leavew ", 2},
    {"66 60", "pushaw ", "pushaw ", 2},
    {"66 61", "popaw  ", "popaw  ", 2},
    {"66 9c", "pushfw ", "pushfw ", 2},
    {"66 9d", "popfw  ", "popfw  ", 2},
    {"66 6a ff", "pushw  $0xffffffff", "pushw  0xffffffff", 3},
    {"66 06", "pushw  %es", "pushw  es", 2},
    {"66 1f", "popw   %ds", "popw   ds", 2},
    {"66 0f a0", "pushw  %fs", "pushw  fs", 3},
    {"66 0f a9", "popw   %gs", "popw   gs", 3},
    {"66 a5", "movsw  %ds:(%esi),%es:(%edi)", "movsw  es:[edi],ds:[esi]", 2},
    {"f3 66 a5", "repz movsw %ds:(%esi),%es:(%edi)", "repz movsw es:[edi],ds:[esi]", 3},
    {"66 a7", "cmpsw  %es:(%edi),%ds:(%esi)", "cmpsw  ds:[esi],es:[edi]", 2},
    {"66 6d", "insw   (%dx),%es:(%edi)", "insw   es:[edi],[dx]", 2},
    {"66 6f", "outsw  %ds:(%esi),(%dx)", "outsw  [dx],ds:[esi]", 2},
    // In 16-bit code the prefix gives 32 bits: the Intel manuals' names.
    {"66 60", "pushal ", "pushad ", 2, nullptr, m16},
    {"66 9c", "pushfl ", "pushfd ", 2, nullptr, m16},
    {"66 cf", "iretl  ", "iretd  ", 2, nullptr, m16},
    {"66 a5", "movsl  %ds:(%si),%es:(%di)", "movsd  es:[di],ds:[si]", 2, nullptr, m16},
    // Where an operand shows the size, the mnemonic does not repeat it.
    {"66 50", "pushw  %ax", "push   ax", 2},
    {"66 68 34 12", "pushw  $0x1234", "push   0x1234", 4},
    {"66 ff 30", "pushw  (%eax)", "push   WORD PTR [eax]", 3},
    // Branch hints.
    {"3e 75 02", "jne,pt 0x00001005", "jne,pt 0x00001005", 3},
    {"2e 74 00", "je,pn  0x00001003", "je,pn  0x00001003", 3},
    {"3e 0f 85 00 00 00 00", "jne,pt 0x00001007", "jne,pt 0x00001007", 7},
    // Two hints are no hint: the first prefix stands alone.
    {"3e 2e 75 02", "ds", "ds", 1},
    // A direct address shows the size only its size word can give.
    {"66 ff 05 00 10 00 00", "incw   0x1000", "inc    WORD PTR ds:0x1000", 7},
    {"ff 05 00 10 00 00", "incl   0x1000", "inc    ds:0x1000", 6},
    {"66 89 05 00 10 00 00", "mov    %ax,0x1000", "mov    ds:0x1000,ax", 7},
    {"66 ff 06 00 10", "incl   0x1000", "inc    DWORD PTR ds:0x1000", 5, nullptr, m16},
  });
}

// The segment-register moves and the descriptor-table stores write 16 bits
// to memory whatever the operand size; their register forms follow it.
TEST(I386Decode, SixteenBitStores)
{
  // The top two ModRM bits decide which rule applies. With "66 8c c0" they are 11, a register, so
  // the prefix is used and the length is 3; with "66 8c 00" they name memory, so the prefix is
  // left over and the length is 1.
  check_cases({
    {"8c 00", "mov    %es,(%eax)", "mov    WORD PTR [eax],es", 2},
    {"8e 18", "mov    (%eax),%ds", "mov    ds,WORD PTR [eax]", 2},
    {"8c c0", "mov    %es,%eax", "mov    eax,es", 2},
    {"66 8c c0", "mov    %es,%ax", "mov    ax,es", 3},
    // The prefix changes nothing in the memory forms: it stands alone.
    {"66 8c 00", "data16", "data16", 1},
    {"66 0f 00 00", "data16", "data16", 1},
    {"0f 00 00", "sldt   (%eax)", "sldt   WORD PTR [eax]", 3},
    {"0f 00 08", "str    (%eax)", "str    WORD PTR [eax]", 3},
    {"0f 01 20", "smsw   (%eax)", "smsw   WORD PTR [eax]", 3},
    {"0f 00 c0", "sldt   %eax", "sldt   eax", 3},
    {"66 0f 01 e0", "smsw   %ax", "smsw   ax", 4},
  });
}

// Every opcode of both maps behind each prefix, with ModRM forms of every
// kind, in 16-bit and 32-bit code: the two syntaxes split the bytes into
// the same instructions, so no prefix is used in one and alone in the
// other.
TEST(I386Decode, BothSyntaxesSplitTheSameInstructions)
{
  // Operand and address size, four segment overrides, the two repeats, lock and wait: each can be
  // used up by one opcode and left over by the next.
  static const int prefixes[] = {0x66, 0x67, 0x2e, 0x3e, 0x26, 0x64, 0xf3, 0xf2, 0xf0, 0x9b};
  // The first eight values put each reg field with a plain memory operand, and the last eight put
  // each with a register. Between them, 0x45 and 0x6d add an 8-bit displacement, 0x04 a SIB byte,
  // 0x05 the direct address of 32-bit code and 0x06 that of 16-bit code.
  static const int modrms[] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x45, 0x6d,
                               0x04, 0x05, 0x06, 0xc0, 0xc8, 0xd0, 0xd8, 0xe0, 0xe8, 0xf0, 0xf8};
  insn_printer printer;
  int differing = 0;
  for (unsigned long machine : {disasm_mach_i386, disasm_mach_i8086})
    for (bool two_byte : {false, true})
      for (int opcode = 0; opcode < 256; ++opcode)
        for (int prefix : prefixes)
          for (int modrm : modrms) {
            std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(prefix)};
            if (two_byte)
              bytes.push_back(0x0f);
            bytes.push_back(static_cast<std::uint8_t>(opcode));
            bytes.push_back(static_cast<std::uint8_t>(modrm));
            // Eight filler bytes cover the longest tail these forms can need: a four-byte direct
            // address followed by a four-byte immediate.
            bytes.insert(bytes.end(), 8, 0x11);
            decode_setup setup;
            setup.machine = machine;
            const decoded_insn att = printer.decode(bytes, setup);
            setup.intel = true;
            const decoded_insn intel = printer.decode(bytes, setup);
            // The lengths are compared, not the texts, which differ by design. The count goes on
            // past 20 but the messages stop there, so one broken rule does not flood the output
            // with thousands of lines.
            if (att.length != intel.length && ++differing <= 20)
              ADD_FAILURE() << (machine == disasm_mach_i8086 ? "16-bit " : "32-bit ")
                            << std::hex << prefix << (two_byte ? " 0f " : " ") << opcode << " "
                            << modrm << ": \"" << att.text << "\" (" << std::dec << att.length
                            << ") against \"" << intel.text << "\" (" << intel.length << ")";
          }
  // Fails with the full number of mismatches, including those beyond the twenty described.
  EXPECT_EQ(differing, 0);
}

// The lengths count the 0f byte, so an opcode without operands has length 2. An undefined opcode
// such as "0f 04" also consumes both bytes.
TEST(I386Decode, TwoByteMap)
{
  // The widening moves name both sizes in AT&T syntax, so "0f b6 c0" is movzbl and with 0x66
  // movzbw; Intel writes movzx and leaves the sizes to the operands. In "0f a4 c3 04" the ModRM
  // byte is 11 000 011, so eax is shifted into ebx and the count follows as a last byte.
  check_cases({
    {"0f 0b", "ud2a   ", "ud2a   ", 2},
    {"0f 04", "(bad)  ", "(bad)  ", 2},
    {"0f a2", "cpuid  ", "cpuid  ", 2},
    {"0f 31", "rdtsc  ", "rdtsc  ", 2},
    {"0f 1f 44 00 00", "nopl   0x0(%eax,%eax,1)", "nop    DWORD PTR [eax+eax*1]", 5},
    {"66 2e 0f 1f 84 00 00 00 00 00", "nopw   %cs:0x0(%eax,%eax,1)",
     "nop    cs:WORD PTR [eax+eax*1]", 10},
    {"0f 44 c1", "cmove  %ecx,%eax", "cmove  eax,ecx", 3},
    {"0f 94 c0", "sete   %al", "sete   al", 3},
    {"0f 95 45 ff", "setne  0xffffffff(%ebp)", "setne  BYTE PTR [ebp-1]", 4},
    {"0f a3 c8", "bt     %ecx,%eax", "bt     eax,ecx", 3},
    {"0f a4 c3 04", "shld   $0x4,%eax,%ebx", "shld   ebx,eax,0x4", 4},
    {"0f ad c3", "shrd   %cl,%eax,%ebx", "shrd   ebx,eax,cl", 3},
    {"0f af c1", "imul   %ecx,%eax", "imul   eax,ecx", 3},
    {"0f b1 0a", "cmpxchg %ecx,(%edx)", "cmpxchg DWORD PTR [edx],ecx", 3},
    {"0f b6 c0", "movzbl %al,%eax", "movzx  eax,al", 3},
    {"66 0f b6 c0", "movzbw %al,%ax", "movzx  ax,al", 4},
    {"0f bf 45 08", "movswl 0x8(%ebp),%eax", "movsx  eax,WORD PTR [ebp+8]", 4},
    {"0f c8", "bswap  %eax", "bswap  eax", 2},
    {"0f c1 03", "xadd   %eax,(%ebx)", "xadd   DWORD PTR [ebx],eax", 3},
    {"0f bc c1", "bsf    %ecx,%eax", "bsf    eax,ecx", 3},
    {"0f a0", "push   %fs", "push   fs", 2},
    {"0f 20 c0", "mov    %cr0,%eax", "mov    eax,cr0", 3},
    {"0f 22 d8", "mov    %eax,%cr3", "mov    cr3,eax", 3},
    {"0f 21 c0", "mov    %db0,%eax", "mov    eax,db0", 3},
    {"0f 24 c0", "mov    %tr0,%eax", "mov    eax,tr0", 3},
    {"0f 02 c1", "lar    %cx,%eax", "lar    eax,cx", 3},
    {"0f 05", "syscall ", "syscall ", 2},
    {"0f 34", "sysenter ", "sysenter ", 2},
    {"0f 0e", "femms  ", "femms  ", 2},
    {"0f 77", "emms   ", "emms   ", 2},
    {"0f 38 00 c1", "(bad)  ", "(bad)  ", 2},
  });
}

// In a group the middle three ModRM bits choose the instruction. "83 ec 10" has ModRM 11 101 100:
// row 5 is sub and register 4 is esp, which leaves 0x10 as the immediate.
TEST(I386Decode, Groups)
{
  // AT&T adds a size suffix only where no register shows the size: cmpb for "80 38 05", a memory
  // operand, but plain add for "80 c1 05", whose operand is cl. An undefined row gives length 1
  // even when its immediate bytes are present, as "f7 c8 00 00 00 00" shows.
  check_cases({
    {"80 38 05", "cmpb   $0x5,(%eax)", "cmp    BYTE PTR [eax],0x5", 3},
    {"80 c1 05", "add    $0x5,%cl", "add    cl,0x5", 3},
    {"81 7d 08 ff 00 00 00", "cmpl   $0xff,0x8(%ebp)", "cmp    DWORD PTR [ebp+8],0xff", 7},
    {"83 ec 10", "sub    $0x10,%esp", "sub    esp,0x10", 3},
    {"83 e4 f0", "and    $0xfffffff0,%esp", "and    esp,0xfffffff0", 3},
    {"c6 00 41", "movb   $0x41,(%eax)", "mov    BYTE PTR [eax],0x41", 3},
    {"c7 45 f8 01 00 00 00", "movl   $0x1,0xfffffff8(%ebp)", "mov    DWORD PTR [ebp-8],0x1", 7},
    {"c1 e8 04", "shr    $0x4,%eax", "shr    eax,0x4", 3},
    {"d1 e0", "shl    %eax", "shl    eax", 2},
    {"d0 38", "sarb   (%eax)", "sar    BYTE PTR [eax]", 2},
    {"d3 f8", "sar    %cl,%eax", "sar    eax,cl", 2},
    // An undefined group row ends after its opcode byte.
    {"d1 f0", "(bad)  ", "(bad)  ", 1},
    {"f6 c4 01", "test   $0x1,%ah", "test   ah,0x1", 3},
    {"f7 d8", "neg    %eax", "neg    eax", 2},
    {"f7 6d 08", "imull  0x8(%ebp)", "imul   DWORD PTR [ebp+8]", 3},
    {"f6 f1", "div    %cl", "div    cl", 2},
    {"f7 c8 00 00 00 00", "(bad)  ", "(bad)  ", 1},
    {"fe 00", "incb   (%eax)", "inc    BYTE PTR [eax]", 2},
    {"fe 10", "(bad)  ", "(bad)  ", 1},
    {"ff 75 08", "pushl  0x8(%ebp)", "push   DWORD PTR [ebp+8]", 3},
    {"ff 38", "(bad)  ", "(bad)  ", 1},
    {"0f 00 d8", "ltr    %ax", "ltr    ax", 3},
    {"0f 01 10", "lgdt   (%eax)", "lgdt   [eax]", 3},
    // A register where only memory makes sense ends after the opcode byte.
    {"0f 01 f8", "invlpg (bad)", "invlpg (bad)", 1},
    {"0f ba e0 05", "bt     $0x5,%eax", "bt     eax,0x5", 4},
    {"0f ba 28 05", "btsl   $0x5,(%eax)", "bts    DWORD PTR [eax],0x5", 4},
    {"0f c7 08", "cmpxchg8b (%eax)", "cmpxchg8b [eax]", 3},
    {"0f c7 c8", "cmpxchg8b (bad)", "cmpxchg8b (bad)", 1},
    {"0f 18 08", "prefetcht0 (%eax)", "prefetcht0 [eax]", 3},
    {"0f 0d 08", "prefetchw (%eax)", "prefetchw [eax]", 3},
    {"0f ae f0", "mfence ", "mfence ", 3},
    {"0f ae e8", "lfence ", "lfence ", 3},
    {"0f ae f8", "sfence ", "sfence ", 3},
    {"0f ae e9", "lfence (bad)", "lfence (bad)", 1},
    {"0f ae 38", "clflush (%eax)", "clflush [eax]", 3},
    {"0f ae 18", "stmxcsr (%eax)", "stmxcsr [eax]", 3},
    {"0f ae 00", "fxsave (%eax)", "fxsave [eax]", 3},
  });
}

// A ModRM byte of c0 or above selects a register form, anything lower a memory form. In "d9 c9"
// the byte is 11 001 001: row 1 is fxch and the low bits pick st(1).
TEST(I386Decode, X87)
{
  // With st(i) as the destination, the two syntaxes swap the plain and reversed names of subtract
  // and divide: "de e9" is fsubrp in AT&T and fsubp in Intel. An undefined x87 form is consumed
  // whole with length 2, unlike an undefined group row, and "d9 08" even prints its operand.
  check_cases({
    {"d9 c9", "fxch   %st(1)", "fxch   st(1)", 2},
    {"de e9", "fsubrp %st,%st(1)", "fsubp  st(1),st", 2},
    {"de e1", "fsubp  %st,%st(1)", "fsubrp st(1),st", 2},
    {"dc e1", "fsub   %st,%st(1)", "fsubr  st(1),st", 2},
    {"dc f9", "fdivr  %st,%st(1)", "fdiv   st(1),st", 2},
    {"d8 c1", "fadd   %st(1),%st", "fadd   st,st(1)", 2},
    {"de c1", "faddp  %st,%st(1)", "faddp  st(1),st", 2},
    {"dd d8", "fstp   %st(0)", "fstp   st(0)", 2},
    {"dd e1", "fucom  %st(1)", "fucom  st(1)", 2},
    {"db e9", "fucomi %st(1),%st", "fucomi st,st(1)", 2},
    {"df e9", "fucomip %st(1),%st", "fucomip st,st(1)", 2},
    {"da c1", "fcmovb %st(1),%st", "fcmovb st,st(1)", 2},
    {"d9 e8", "fld1   ", "fld1   ", 2},
    {"d9 ee", "fldz   ", "fldz   ", 2},
    {"d9 e0", "fchs   ", "fchs   ", 2},
    {"d9 fa", "fsqrt  ", "fsqrt  ", 2},
    {"d9 d0", "fnop   ", "fnop   ", 2},
    {"d9 d8", "(bad)  ", "(bad)  ", 2},
    {"d9 e2", "(bad)  ", "(bad)  ", 2},
    {"da e9", "fucompp ", "fucompp ", 2},
    {"de d9", "fcompp ", "fcompp ", 2},
    {"df e0", "fnstsw %ax", "fnstsw ax", 2},
    {"df e1", "(bad)  ", "(bad)  ", 2},
    {"9b df e0", "fstsw  %ax", "fstsw  ax", 3},
    {"db e3", "fninit ", "fninit ", 2},
    {"9b db e3", "finit  ", "finit  ", 3},
    {"db e2", "fnclex ", "fnclex ", 2},
    {"d9 45 08", "flds   0x8(%ebp)", "fld    DWORD PTR [ebp+8]", 3},
    {"dd 45 08", "fldl   0x8(%ebp)", "fld    QWORD PTR [ebp+8]", 3},
    {"db 2c 24", "fldt   (%esp,1)", "fld    XWORD PTR [esp]", 3},
    {"dd 1c 24", "fstpl  (%esp,1)", "fstp   QWORD PTR [esp]", 3},
    {"da 00", "fiaddl (%eax)", "fiadd  DWORD PTR [eax]", 2},
    {"de 00", "fiadd  (%eax)", "fiadd  WORD PTR [eax]", 2},
    {"db 45 f8", "fildl  0xfffffff8(%ebp)", "fild   DWORD PTR [ebp-8]", 3},
    {"df 6d f0", "fildll 0xfffffff0(%ebp)", "fild   QWORD PTR [ebp-16]", 3},
    {"df 7d f0", "fistpll 0xfffffff0(%ebp)", "fistpll QWORD PTR [ebp-16]", 3},
    {"d9 7d fe", "fnstcw 0xfffffffe(%ebp)", "fnstcw WORD PTR [ebp-2]", 3},
    {"d9 6d fe", "fldcw  0xfffffffe(%ebp)", "fldcw  WORD PTR [ebp-2]", 3},
    {"dd 30", "fnsave (%eax)", "fnsave [eax]", 2},
    {"d9 08", "(bad)  (%eax)", "(bad)  DWORD PTR [eax]", 2},
  });
}

// The reg field is normally the destination, as in "0f 6f 00", which loads mm0. The store opcode
// 7f turns this round, so the same ModRM byte then writes mm0 to memory.
TEST(I386Decode, Mmx)
{
  // The shifts by a constant are group opcodes too: in "0f 71 d0 04" the ModRM byte is 11 010 000,
  // where row 2 is psrlw, the register is mm0 and the count is the byte after it.
  check_cases({
    {"0f 6f c1", "movq   %mm1,%mm0", "movq   mm0,mm1", 3},
    {"0f 6f 00", "movq   (%eax),%mm0", "movq   mm0,[eax]", 3},
    {"0f 7f 00", "movq   %mm0,(%eax)", "movq   [eax],mm0", 3},
    {"0f 6e c0", "movd   %eax,%mm0", "movd   mm0,eax", 3},
    {"0f 7e c0", "movd   %mm0,%eax", "movd   eax,mm0", 3},
    {"0f 7e 00", "movd   %mm0,(%eax)", "movd   DWORD PTR [eax],mm0", 3},
    {"0f fe c1", "paddd  %mm1,%mm0", "paddd  mm0,mm1", 3},
    {"0f ef 44 24 08", "pxor   0x8(%esp,1),%mm0", "pxor   mm0,[esp+8]", 5},
    {"0f 71 d0 04", "psrlw  $0x4,%mm0", "psrlw  mm0,0x4", 4},
    {"0f 73 f1 20", "psllq  $0x20,%mm1", "psllq  mm1,0x20", 4},
    {"0f d7 c1", "pmovmskb %mm1,%eax", "pmovmskb eax,mm1", 3},
    {"0f c5 c1 02", "pextrw $0x2,%mm1,%eax", "pextrw eax,mm1,0x2", 4},
    {"0f c4 c0 03", "pinsrw $0x3,%eax,%mm0", "pinsrw mm0,eax,0x3", 4},
    {"0f f7 c1", "maskmovq %mm1,%mm0", "maskmovq mm0,mm1", 3},
    {"0f 70 c1 1b", "pshufw $0x1b,%mm1,%mm0", "pshufw mm0,mm1,0x1b", 4},
    {"0f e7 00", "movntq %mm0,(%eax)", "movntq DWORD PTR [eax],mm0", 3},
  });
}

// A prefix can be part of the opcode here. "0f 58 c1" is addps, and with f3 in front it becomes
// addss; the f3 is counted in the length of 4 but not printed as repz.
TEST(I386Decode, Sse)
{
  // The compares take their name from the byte after the operands: 00 gives cmpeqps, 07 after an
  // f3 prefix gives cmpordss, and 08 is out of range, so the row is bad with length 1. For opcode
  // 12 the operand decides: a register gives movhlps, memory gives movlps.
  check_cases({
    {"0f 58 c1", "addps  %xmm1,%xmm0", "addps  xmm0,xmm1", 3},
    {"f3 0f 58 c1", "addss  %xmm1,%xmm0", "addss  xmm0,xmm1", 4},
    {"0f 10 00", "movups (%eax),%xmm0", "movups xmm0,[eax]", 3},
    {"f3 0f 11 45 f8", "movss  %xmm0,0xfffffff8(%ebp)", "movss  [ebp-8],xmm0", 5},
    {"0f 28 c1", "movaps %xmm1,%xmm0", "movaps xmm0,xmm1", 3},
    {"0f 12 c1", "movhlps %xmm1,%xmm0", "movhlps xmm0,xmm1", 3},
    {"0f 12 01", "movlps (%ecx),%xmm0", "movlps xmm0,[ecx]", 3},
    {"0f 16 c1", "movlhps %xmm1,%xmm0", "movlhps xmm0,xmm1", 3},
    {"0f 17 00", "movhps %xmm0,(%eax)", "movhps [eax],xmm0", 3},
    {"0f c2 c1 00", "cmpeqps %xmm1,%xmm0", "cmpeqps xmm0,xmm1", 4},
    {"f3 0f c2 c1 07", "cmpordss %xmm1,%xmm0", "cmpordss xmm0,xmm1", 5},
    {"0f c2 c1 08", "       (bad)", "       (bad)", 1},
    {"f3 0f 2a c0", "cvtsi2ss %eax,%xmm0", "cvtsi2ss xmm0,eax", 4},
    {"f3 0f 2d c1", "cvtss2si %xmm1,%eax", "cvtss2si eax,xmm1", 4},
    {"0f 2a c1", "cvtpi2ps %mm1,%xmm0", "cvtpi2ps xmm0,mm1", 3},
    {"0f 2d c1", "cvtps2pi %xmm1,%mm0", "cvtps2pi mm0,xmm1", 3},
    {"0f 2e c1", "ucomiss %xmm1,%xmm0", "ucomiss xmm0,xmm1", 3},
    {"0f 50 c1", "movmskps %xmm1,%eax", "movmskps eax,xmm1", 3},
    {"0f 57 c0", "xorps  %xmm0,%xmm0", "xorps  xmm0,xmm0", 3},
    {"0f c6 c1 44", "shufps $0x44,%xmm1,%xmm0", "shufps xmm0,xmm1,0x44", 4},
    {"0f 53 c1", "rcpps  %xmm1,%xmm0", "rcpps  xmm0,xmm1", 3},
    {"66 0f 53 c1", "(bad)  %xmm1,%xmm0", "(bad)  xmm0,xmm1", 4},
    {"0f 2b 00", "movntps %xmm0,(%eax)", "movntps [eax],xmm0", 3},
    {"0f 14 c1", "unpcklps %xmm1,%xmm0", "unpcklps xmm0,xmm1", 3},
  });
}

// The same opcodes reached with 0x66 and 0xf2 give the double-precision and 128-bit integer forms.
// The prefix can change the register set as well: "0f fe c1" adds mm registers and "66 0f fe c1"
// adds xmm registers.
TEST(I386Decode, Sse2)
{
  // Opcode d6 has a different meaning under each prefix: 66 gives movq between xmm registers, f3
  // gives movq2dq and f2 gives movdq2q. The direction changes too: for c1, reg 0 and rm 1, the 66
  // form copies xmm0 to xmm1, while the other two read register 1.
  check_cases({
    {"66 0f 58 c1", "addpd  %xmm1,%xmm0", "addpd  xmm0,xmm1", 4},
    {"f2 0f 58 c1", "addsd  %xmm1,%xmm0", "addsd  xmm0,xmm1", 4},
    {"f2 0f c2 c1 00", "cmpeqsd %xmm1,%xmm0", "cmpeqsd xmm0,xmm1", 5},
    {"66 0f c2 c1 01", "cmpltpd %xmm1,%xmm0", "cmpltpd xmm0,xmm1", 5},
    {"f2 0f 10 00", "movsd  (%eax),%xmm0", "movsd  xmm0,[eax]", 4},
    {"66 0f 6f c1", "movdqa %xmm1,%xmm0", "movdqa xmm0,xmm1", 4},
    {"f3 0f 6f 00", "movdqu (%eax),%xmm0", "movdqu xmm0,[eax]", 4},
    {"66 0f 7f 00", "movdqa %xmm0,(%eax)", "movdqa [eax],xmm0", 4},
    {"66 0f d6 c1", "movq   %xmm0,%xmm1", "movq   xmm1,xmm0", 4},
    {"f3 0f 7e c1", "movq   %xmm1,%xmm0", "movq   xmm0,xmm1", 4},
    {"66 0f 7e c0", "movd   %xmm0,%eax", "movd   eax,xmm0", 4},
    {"66 0f 6e c0", "movd   %eax,%xmm0", "movd   xmm0,eax", 4},
    {"66 0f fe c1", "paddd  %xmm1,%xmm0", "paddd  xmm0,xmm1", 4},
    {"66 0f 73 d8 04", "psrldq $0x4,%xmm0", "psrldq xmm0,0x4", 5},
    {"66 0f 70 c1 1b", "pshufd $0x1b,%xmm1,%xmm0", "pshufd xmm0,xmm1,0x1b", 5},
    {"f3 0f e6 c1", "cvtdq2pd %xmm1,%xmm0", "cvtdq2pd xmm0,xmm1", 4},
    {"f2 0f 5a c1", "cvtsd2ss %xmm1,%xmm0", "cvtsd2ss xmm0,xmm1", 4},
    {"f2 0f 2c c1", "cvttsd2si %xmm1,%eax", "cvttsd2si eax,xmm1", 4},
    {"66 0f 2a c1", "cvtpi2pd %mm1,%xmm0", "cvtpi2pd xmm0,mm1", 4},
    {"66 0f 2d c1", "cvtpd2pi %xmm1,%mm0", "cvtpd2pi mm0,xmm1", 4},
    {"66 0f 6c c1", "punpcklqdq %xmm1,%xmm0", "punpcklqdq xmm0,xmm1", 4},
    {"66 0f e7 00", "movntdq %xmm0,(%eax)", "movntdq DWORD PTR [eax],xmm0", 4},
    {"66 0f d7 c1", "pmovmskb %xmm1,%eax", "pmovmskb eax,xmm1", 4},
    {"66 0f f7 c1", "maskmovdqu %xmm1,%xmm0", "maskmovdqu xmm0,xmm1", 4},
    {"f3 0f d6 c1", "movq2dq %mm1,%xmm0", "movq2dq xmm0,mm1", 4},
    {"f2 0f d6 c1", "movdq2q %xmm1,%mm0", "movdq2q mm0,xmm1", 4},
    {"66 0f 57 c0", "xorpd  %xmm0,%xmm0", "xorpd  xmm0,xmm0", 4},
    {"66 0f 2f 00", "comisd (%eax),%xmm0", "comisd xmm0,[eax]", 4},
    {"0f c3 00", "movnti %eax,(%eax)", "movnti DWORD PTR [eax],eax", 3},
  });
}

// These instructions share the opcode 0f 0f and are told apart by a last byte that follows the
// operand.
TEST(I386Decode, Amd3dnow)
{
  // In "0f 0f 44 24 04 0d" the bytes 44 24 04 are ModRM, SIB and displacement, and only then comes
  // 0d, which names pi2fd. So the operand has to be decoded before the mnemonic is known; an
  // unknown last byte gives a bad line of length 1.
  check_cases({
    {"0f 0f c1 9e", "pfadd  %mm1,%mm0", "pfadd  mm0,mm1", 4},
    {"0f 0f 00 b4", "pfmul  (%eax),%mm0", "pfmul  mm0,[eax]", 4},
    {"0f 0f c1 bf", "pavgusb %mm1,%mm0", "pavgusb mm0,mm1", 4},
    {"0f 0f 44 24 04 0d", "pi2fd  0x4(%esp,1),%mm0", "pi2fd  mm0,[esp+4]", 6},
    {"0f 0f c1 00", "       (bad)", "       (bad)", 1},
  });
}

// Options override the machine, and among options of the same kind the later one wins:
// "i8086,i386" decodes as 32-bit and "intel,att" prints AT&T.
TEST(I386Decode, OptionsAndMachines)
{
  // The rows with "intel" expect Intel text in the AT&T column, because the option outranks the
  // entry point that was called. In 16-bit code "e8 fd ff" is three bytes long, so its target is
  // 0x1003 - 3 = 0x1000.
  check_cases({
    {"01 c0", "addl   %eax,%eax", nullptr, 2, "suffix"},
    {"55", "pushl  %ebp", nullptr, 1, "suffix"},
    {"89 e5", "mov    %sp,%bp", "mov    bp,sp", 2, nullptr, disasm_mach_i8086},
    {"89 e5", "mov    %sp,%bp", nullptr, 2, "i8086"},
    {"89 e5", "mov    %sp,%bp", nullptr, 2, "data16"},
    {"89 e5", "mov    %esp,%ebp", nullptr, 2, "i8086,i386"},
    {"8b 00", "mov    (%bx,%si),%eax", nullptr, 2, "addr16"},
    {"89 e5", "mov    ebp,esp", nullptr, 2, "intel"},
    {"89 e5", "mov    %esp,%ebp", nullptr, 2, "intel,att"},
    {"8b 46 fc", "mov    -4(%bp),%ax", "mov    ax,WORD PTR [bp-4]", 3, nullptr,
     disasm_mach_i8086},
    {"8b 00", "mov    (%bx,%si),%ax", "mov    ax,WORD PTR [bx+si]", 2, nullptr,
     disasm_mach_i8086},
    {"8b 1e 00 c0", "mov    0xc000,%bx", "mov    bx,ds:0xc000", 4, nullptr, disasm_mach_i8086},
    {"a1 00 10", "mov    0x1000,%ax", "mov    ax,ds:0x1000", 3, nullptr, disasm_mach_i8086},
    {"e8 fd ff", "call   0x00001000", "call   0x00001000", 3, nullptr, disasm_mach_i8086},
    {"66 89 e5", "mov    %esp,%ebp", nullptr, 3, nullptr, disasm_mach_i8086},
    {"67 8b 00", "addr32 mov (%eax),%ax", nullptr, 3, nullptr, disasm_mach_i8086},
    {"a4", "movsb  %ds:(%si),%es:(%di)", nullptr, 1, nullptr, disasm_mach_i8086},
  });
}

// The bytes 40 to 4f are REX prefixes in this mode. Their low bits widen the operand or extend a
// register number: "55" is rbp, register 5, and "41 55" is 5 + 8, r13.
TEST(I386Decode, SixtyFourBitMode)
{
  constexpr unsigned long m64 = disasm_mach_x86_64;
  // In "42 8b 04 a0" the SIB byte is 10 100 000: scale 4, index 4 and base rax, and the prefix
  // raises the index to 12, so it reads r12*4. An operand relative to rip counts from the next
  // instruction: 0x1000 + 6 + 0x10 = 0x1016. A REX prefix that nothing uses is printed before the
  // mnemonic, as in "40 90".
  check_cases({
    {"48 89 e5", "mov    %rsp,%rbp", "mov    rbp,rsp", 3, nullptr, m64},
    {"55", "pushq  %rbp", "push   rbp", 1, nullptr, m64},
    {"41 55", "pushq  %r13", "push   r13", 2, nullptr, m64},
    {"40 88 c6", "mov    %al,%sil", "mov    sil,al", 3, nullptr, m64},
    {"45 31 c0", "xor    %r8d,%r8d", "xor    r8d,r8d", 3, nullptr, m64},
    {"48 b8 88 77 66 55 44 33 22 11", "mov    $0x1122334455667788,%rax",
     "mov    rax,0x1122334455667788", 10, nullptr, m64},
    {"48 a1 88 77 66 55 44 33 22 11", "mov    0x1122334455667788,%rax",
     "mov    rax,ds:0x1122334455667788", 10, nullptr, m64},
    {"8b 05 10 00 00 00", "mov    16(%rip),%eax        # 0x00001016",
     "mov    eax,DWORD PTR [rip+16]        # 0x00001016", 6, nullptr, m64},
    {"48 63 c7", "movslq %edi,%rax", "movsxd rax,edi", 3, nullptr, m64},
    {"48 98", "cltq   ", "cdqe   ", 2, nullptr, m64},
    {"48 99", "cqto   ", "cqo    ", 2, nullptr, m64},
    {"06", "(bad)  ", "(bad)  ", 1, nullptr, m64},
    {"f3 48 a5", "repz movsq %ds:(%rsi),%es:(%rdi)", nullptr, 3, nullptr, m64},
    {"40 90", "rex nop    ", "rex nop    ", 2, nullptr, m64},
    {"48 40 90", "rex rex64 nop ", nullptr, 3, nullptr, m64},
    {"4c 8b 04 24", "mov    (%rsp,1),%r8", "mov    r8,QWORD PTR [rsp]", 4, nullptr, m64},
    {"42 8b 04 a0", "mov    (%rax,%r12,4),%eax", "mov    eax,DWORD PTR [rax+r12*4]", 4, nullptr,
     m64},
    {"48 83 c4 f8", "add    $0xfffffffffffffff8,%rsp", "add    rsp,0xfffffffffffffff8", 4, nullptr,
     m64},
    {"e8 00 00 00 00", "callq  0x00001005", "call   0x00001005", 5, nullptr, m64},
    {"89 e5", "mov    %esp,%ebp", nullptr, 2, "x86-64", disasm_mach_i386},
  });
}

// The entry that takes the syntax from the machine.
TEST(I386Decode, SyntaxFromMachine)
{
  // The same two bytes serve all cases, so any difference in the text comes from the machine value
  // or the options.
  const std::vector<std::uint8_t> bytes = parse_hex("89 e5");
  insn_printer printer;
  // The record is filled in by hand because the printer's decode calls the two entries with a
  // fixed syntax, which would bypass the choice tested here.
  disasm_info_record &info = printer.info();
  info.buffer = bytes.data();
  info.buffer_length = bytes.size();
  info.buffer_vma = 0;
  // Without options the machine value decides the syntax; the last two rows show that "att" and
  // "intel" override it in either direction.
  struct {
    unsigned long machine;
    const char *options;
    const char *text;
  } cases[] = {
    {disasm_mach_i386, nullptr, "mov    %esp,%ebp"},
    {disasm_mach_i386_intel, nullptr, "mov    ebp,esp"},
    {disasm_mach_x86_64_intel, nullptr, "mov    ebp,esp"},
    {disasm_mach_i386_intel, "att", "mov    %esp,%ebp"},
    {disasm_mach_i386, "intel", "mov    ebp,esp"},
  };
  for (const auto &c : cases) {
    info.machine = c.machine;
    info.disassembler_options = c.options;
    // The stream keeps what was printed before, and this loop does not pass through decode, so it
    // has to be emptied here.
    stream_rewind(info.stream);
    EXPECT_EQ(i386_disasm_by_options(0, info), 2);
    EXPECT_EQ(stream_to_string(info.stream), c.text) << c.machine;
  }
  // A decoding sets this in the record, for callers that lay out the raw bytes in rows.
  EXPECT_EQ(info.bytes_per_line, 7);
  // The pointer must be null again after the call, so that nothing in the record refers to state
  // that ended with the decoding.
  EXPECT_EQ(info.private_data, nullptr);
}

// Records every read and memory-error call a decoding makes.
struct recording_reader {
  std::vector<std::uint8_t> bytes;
  disasm_vma vma = 0x1000;
  int error_calls = 0;
  int error_status = 0;
  disasm_vma error_address = 0;
  // The highest end address asked for, one past the last byte requested.
  disasm_vma furthest = 0;

  // The callbacks are plain functions without an object, so the reader finds itself again through
  // application_data. The test has to set that pointer before decoding.
  static recording_reader &of(disasm_info_record &info)
  {
    return *static_cast<recording_reader *>(info.application_data);
  }
  // Serves reads from the vector as if it lay at vma. It returns 0 on success and status 5, with
  // nothing copied, when any part of the range falls outside.
  static int read(disasm_vma address, std::uint8_t *buffer, unsigned length,
                  disasm_info_record &info)
  {
    recording_reader &self = of(info);
    // Noted before the range check, so that a refused request counts as well as a served one.
    self.furthest = std::max(self.furthest, address + length);
    // The end is exclusive: with two bytes at 0x1000, a read ending at 0x1002 is served and one
    // ending at 0x1003 is refused.
    if (address < self.vma || address + length > self.vma + self.bytes.size())
      return 5;
    std::memcpy(buffer, self.bytes.data() + (address - self.vma), length);
    return 0;
  }
  // Only stores what it is told and prints nothing, so the expected text in these tests is the
  // decoder's own.
  static void memory_error(int status, disasm_vma address, disasm_info_record &info)
  {
    recording_reader &self = of(info);
    self.error_calls++;
    self.error_status = status;
    self.error_address = address;
  }
};

TEST(I386Decode, FetchFailures)
{
  // What happens depends on how much was read. With no byte at all the result is -1 and the error
  // is reported once; with at least one byte, the first is printed alone, by name if it is a
  // prefix and as .byte otherwise, with length 1 and no report.
  struct {
    const char *bytes;
    int length;
    const char *text;
    int error_calls;
  } cases[] = {
    {"", -1, "", 1},
    {"66", 1, "data16", 0},
    {"f0", 1, "lock", 0},
    {"8b", 1, ".byte 0x8b", 0},
    {"8b 45", 1, ".byte 0x8b", 0},
    {"e8 00 00", 1, ".byte 0xe8", 0},
    {"0f", 1, ".byte 0xf", 0},
    {"f3 0f 58", 1, "repz", 0},
  };
  insn_printer printer;
  disasm_info_record &info = printer.info();
  for (const auto &c : cases) {
    // A fresh reader for each case starts the counters at zero. It lives only for one round, so
    // the record must be pointed at the new one each time.
    recording_reader reader;
    reader.bytes = parse_hex(c.bytes);
    info.application_data = &reader;
    // Replaces the record's own buffer read, so the buffer fields play no part in this test.
    info.read_memory = recording_reader::read;
    info.memory_error = recording_reader::memory_error;
    stream_rewind(info.stream);
    EXPECT_EQ(i386_disasm_att(0x1000, info), c.length) << c.bytes;
    EXPECT_EQ(stream_to_string(info.stream), c.text) << c.bytes;
    EXPECT_EQ(reader.error_calls, c.error_calls) << c.bytes;
    if (c.error_calls) {
      // The status is passed on unchanged from the read function, and the address is that of the
      // first byte, the one that could not be read.
      EXPECT_EQ(reader.error_status, 5);
      EXPECT_EQ(reader.error_address, 0x1000u);
    }
  }
}

// However long the run of prefixes, no byte past the 20-byte fetch buffer
// is asked for.
TEST(I386Decode, LongPrefixRunsStopAtTheFetchBuffer)
{
  // In the first and last cases the prefixes alone overrun the buffer. In the middle one, 19
  // prefixes and the opcode fill it exactly, and the ModRM byte would be the 21st.
  struct {
    int count;
    int prefix;
    const char *text;
  } cases[] = {
    {25, 0x66, "data16"},
    {19, 0xf3, "repz"},
    {40, 0x2e, "cs"},
  };
  insn_printer printer;
  disasm_info_record &info = printer.info();
  for (const auto &c : cases) {
    recording_reader reader;
    reader.bytes.assign(c.count, static_cast<std::uint8_t>(c.prefix));
    // Enough bytes after the run for any instruction.
    for (std::uint8_t b : {0xc7, 0x84, 0x24, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08})
      reader.bytes.push_back(b);
    info.application_data = &reader;
    info.read_memory = recording_reader::read;
    info.memory_error = recording_reader::memory_error;
    stream_rewind(info.stream);
    // The instruction cannot be completed inside the limit, so only the first prefix is consumed
    // and the rest is left for later calls.
    EXPECT_EQ(i386_disasm_att(0x1000, info), 1) << c.count;
    EXPECT_EQ(stream_to_string(info.stream), c.text) << c.count;
    // Running out of buffer is not a memory error, as the first byte was read without trouble.
    EXPECT_EQ(reader.error_calls, 0);
    // The reader has more bytes than the limit in all three cases, so it is the decoder that must
    // stop asking.
    EXPECT_LE(reader.furthest, 0x1000u + i386_max_insn_length);
  }
}

TEST(I386Decode, ReadInsnBuffer)
{
  // Each value is its index plus one, so the first byte copied tells which octet the read started
  // from.
  const std::uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  // The buffer covers 0x100 to 0x105. The rows try its first and last byte, one address past each
  // end, a read that starts inside and runs over, and a length so large that adding it carelessly
  // could wrap round and look valid.
  struct {
    disasm_vma address;
    unsigned length;
    unsigned octets_per_byte;
    int status;
    // Expected first octet of a successful read; the failing rows put 0 here and it is not
    // compared.
    int first;
  } cases[] = {
    {0x100, 1, 1, 0, 1},
    {0x105, 1, 1, 0, 6},
    {0x102, 4, 1, 0, 3},
    {0x106, 1, 1, 5, 0},
    {0x105, 2, 1, 5, 0},
    {0xff, 1, 1, 5, 0},
    {0x100, 0xffffffffu, 1, 5, 0},
    // Octets per byte 0 counts as 1.
    {0x102, 1, 0, 0, 3},
    // Two octets per byte: byte 0x102 starts at octet 4.
    {0x102, 2, 2, 0, 5},
    {0x102, 3, 2, 5, 0},
    {0x103, 1, 2, 5, 0},
  };
  for (const auto &c : cases) {
    disasm_info_record info;
    info.buffer = bytes;
    info.buffer_length = sizeof bytes;
    info.buffer_vma = 0x100;
    // The address is scaled to octets but the length already counts them: 0x102 with two octets
    // per byte starts at octet 4, so a length of 2 just fits the six and a length of 3 does not.
    info.octets_per_byte = c.octets_per_byte;
    std::uint8_t out[8] = {};
    const unsigned length = std::min(c.length, 8u);
    // A read expected to succeed is capped at the size of the output array. One expected to fail
    // gets its full length, even 0xffffffff, so the range must be refused before anything is
    // copied.
    EXPECT_EQ(read_insn_buffer(c.address, out, c.status == 0 ? length : c.length, info), c.status)
        << std::hex << c.address << " " << c.length;
    if (c.status == 0) {
      EXPECT_EQ(out[0], c.first);
    }
  }
}

TEST(I386Decode, DefaultReporters)
{
  insn_printer printer;
  disasm_info_record &info = printer.info();
  // Status 5 is the out-of-range result of read_insn_buffer and has a message with the address; 7
  // stands for any other status, which is reported by number alone.
  struct {
    int status;
    const char *text;
  } cases[] = {
    {5, "Address 0x1234 is out of bounds.\n"},
    {7, "Unknown error 7\n"},
  };
  for (const auto &c : cases) {
    stream_rewind(info.stream);
    report_insn_memory_error(c.status, 0x1234, info);
    EXPECT_EQ(stream_to_string(info.stream), c.text);
  }
  stream_rewind(info.stream);
  // The address is padded to eight digits, so 0x8048000 prints with a leading zero.
  print_insn_address_hex(0x8048000, info);
  EXPECT_EQ(stream_to_string(info.stream), "0x08048000");
  // With no symbol table behind it, the default accepts any address.
  EXPECT_EQ(no_symbol_at_address(0, info), 1);

  // Reading past the buffer through the default reporter.
  const std::uint8_t nothing[1] = {0};
  info.buffer = nothing;
  info.buffer_length = 0;
  info.buffer_vma = 0x2000;
  stream_rewind(info.stream);
  // The printer's record still has its own read and report functions here, so this runs the real
  // pair: the read fails with 5 and the reporter prints the address.
  EXPECT_EQ(i386_disasm_att(0x2000, info), -1);
  EXPECT_EQ(stream_to_string(info.stream), "Address 0x2000 is out of bounds.\n");
}

// Every row of every table is either a template or an escape that leads
// somewhere, and every template expands: a missing or misspelt row shows
// here rather than as a wrong line.
bool template_is_well_formed(const char *text)
{
  // Number of open braces, which stays at 0 or 1 because alternatives do not nest.
  int depth = 0;
  for (const char *p = text; *p; ++p) {
    if (*p == '{') {
      // Tests the depth before raising it, so a second opening brace inside the first fails:
      // "a{b|c}" passes and "{a{b}}" does not.
      if (depth++)
        return false;
    } else if (*p == '}') {
      // A closing brace with nothing open fails at once.
      if (!depth--)
        return false;
    } else if (*p == '|') {
      // The bar separates alternatives and has no meaning outside braces.
      if (!depth)
        return false;
    } else if (*p >= 'A' && *p <= 'Z' && !std::strchr("ABEFHLNOPQRSTUWXY", *p)) {
      // Capitals are codes to be expanded, not text, so one outside the accepted set would be a
      // misspelling. Lower-case letters and other characters stand for themselves.
      return false;
    }
  }
  // Catches a brace still open at the end.
  return depth == 0;
}

// A row with a name is a template. A row without one is an escape whose first operand slot holds
// the kind and whose second holds the index into the table it leads to.
void check_row(const opcode_table_row &row, const std::string &where)
{
  if (row.name) {
    EXPECT_TRUE(template_is_well_formed(row.name)) << where << " " << row.name;
    // A named row uses its operand slots for operands, so reading them as an escape would be
    // meaningless.
    return;
  }
  const int kind = row.op[0].mode;
  const int index = row.op[1].mode;
  switch (kind) {
  // This escape carries no index to check; its own tables are checked in the test below.
  case escape_x87: break;
  case escape_group: EXPECT_LT(index, opcode_group_count) << where; break;
  case escape_prefix: EXPECT_LT(index, prefix_selected_count) << where; break;
  case escape_x86_64: EXPECT_LT(index, x86_64_variant_count) << where; break;
  // Reached by a row with neither a name nor one of the four escape kinds, such as a row left out
  // of a table by mistake.
  default: ADD_FAILURE() << where << " is an empty row"; break;
  }
}

TEST(I386Tables, EveryRowIsATemplateOrAnEscape)
{
  for (int i = 0; i < 256; ++i) {
    check_row(one_byte_opcode_map[i], "one-byte " + std::to_string(i));
    check_row(two_byte_opcode_map[i], "two-byte " + std::to_string(i));
    // The x87 opcodes d8 to df belong to the one-byte map, so that escape would lead nowhere from
    // this one.
    if (!two_byte_opcode_map[i].name) {
      EXPECT_NE(two_byte_opcode_map[i].op[0].mode, escape_x87) << i;
    }
  }
  for (int g = 0; g < opcode_group_count; ++g)
    for (int r = 0; r < 8; ++r) {
      check_row(opcode_group_map[g][r], "group " + std::to_string(g));
      // Groups are a last step: a nameless row would pass check_row as an escape, but here a
      // second jump is not allowed.
      EXPECT_NE(opcode_group_map[g][r].name, nullptr);
    }
  // Four rows to an entry, one for each prefix choice the SSE cases show: none, 66, f2 and f3. An
  // undefined choice still needs a name, such as a bad one, since escapes are not allowed here
  // either.
  for (int p = 0; p < prefix_selected_count; ++p)
    for (int c = 0; c < 4; ++c) {
      EXPECT_NE(prefix_selected_map[p][c].name, nullptr) << p;
      check_row(prefix_selected_map[p][c], "prefix row " + std::to_string(p));
    }
  // Eight opcodes by eight values of the ModRM reg field, used when the operand is a register.
  for (int e = 0; e < 8; ++e)
    for (int r = 0; r < 8; ++r) {
      const opcode_table_row &row = x87_register_forms[e][r];
      if (row.name) {
        EXPECT_TRUE(template_is_well_formed(row.name)) << row.name;
      } else {
        // A nameless row here keeps the index of its group directly in the first slot, not a kind
        // followed by an index, so check_row would misread it.
        EXPECT_LT(row.op[0].mode, x87_register_group_count);
      }
    }
  for (const x87_memory_form &form : x87_memory_mnemonics)
    EXPECT_TRUE(form.name && template_is_well_formed(form.name));
  for (const auto &line : x87_register_groups)
    for (const char *name : line)
      EXPECT_TRUE(name && template_is_well_formed(name));
}

// Every ModRM form of every group opcode, with arbitrary bytes after it,
// in every mode and syntax: an answer from 1 to 20 and "(bad)" for the
// undefined rows.
TEST(I386Tables, EveryGroupModrmForm)
{
  // The bytes that come before the ModRM byte: one for the short opcodes and the x87 range, two
  // for those behind 0f.
  const std::vector<std::vector<std::uint8_t>> openings = {
    {0x80}, {0x81}, {0x82}, {0x83}, {0xc0}, {0xc1}, {0xd0}, {0xd1}, {0xd2}, {0xd3},
    {0xf6}, {0xf7}, {0xfe}, {0xff}, {0x0f, 0x00}, {0x0f, 0x01}, {0x0f, 0xba}, {0x0f, 0xc7},
    {0x0f, 0x71}, {0x0f, 0x72}, {0x0f, 0x73}, {0x0f, 0xae}, {0x0f, 0x18}, {0x0f, 0x0d},
    {0xd8}, {0xd9}, {0xda}, {0xdb}, {0xdc}, {0xdd}, {0xde}, {0xdf},
  };
  insn_printer printer;
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(14);
  for (const auto &opening : openings) {
    for (int modrm = 0; modrm < 256; ++modrm) {
      std::vector<std::uint8_t> bytes = opening;
      bytes.push_back(static_cast<std::uint8_t>(modrm));
      // Twelve bytes after the ModRM byte leave room for whatever SIB, displacement and immediate
      // the random values call for.
      for (int i = 0; i < 12; ++i)
        bytes.push_back(static_cast<std::uint8_t>(random()));
      // The same bytes go through all six pairs of machine and syntax, which makes 32 x 256 x 6 =
      // 49152 decodings.
      for (unsigned long machine : {disasm_mach_i386, disasm_mach_i8086, disasm_mach_x86_64}) {
        for (bool intel : {false, true}) {
          decode_setup setup;
          setup.machine = machine;
          setup.intel = intel;
          decoded_insn insn = printer.decode(bytes, setup);
          EXPECT_GE(insn.length, 1);
          // The bound is the buffer itself, 14 bytes after a one-byte opening and 15 after a
          // two-byte one, which is tighter than the decoder's own limit.
          EXPECT_LE(insn.length, static_cast<int>(bytes.size()));
          // This text would mean that a table row sent the decoder somewhere it has no case for; a
          // length check alone would miss it.
          EXPECT_EQ(insn.text.find("internal disassembler error"), std::string::npos)
              << insn.text;
        }
      }
    }
  }
}

// Random buffers of random lengths under every machine and syntax: every
// answer is -1 (nothing readable) or a length from 1 to 20.
TEST(I386Decode, RandomBuffers)
{
  // Fixed, so that the round number in a failure message is enough to reproduce the buffer.
  std::mt19937 random(20030315);
  const unsigned long machines[] = {disasm_mach_i386, disasm_mach_i8086, disasm_mach_x86_64};
  insn_printer printer;
  std::uint8_t bytes[24];
  for (int round = 0; round < 300000; ++round) {
    // Sizes run from 0 to 24, so both the empty buffer and buffers longer than the 20-byte limit
    // occur.
    const std::size_t size = random() % (sizeof bytes + 1);
    for (std::size_t i = 0; i < size; ++i) {
      // Lean towards prefixes and escapes, where the decoder branches most.
      const unsigned pick = random();
      static const std::uint8_t interesting[] = {0x0f, 0x66, 0x67, 0xf2, 0xf3, 0xf0, 0x9b,
                                                 0x2e, 0x48, 0x41, 0xd9, 0xdf, 0x8f};
      // One draw serves both choices. The low two bits pick the list one time in four and the bits
      // above them index its 13 entries; otherwise bits 8 to 15 become the byte.
      bytes[i] = (pick & 3) == 0 ? interesting[(pick >> 2) % sizeof interesting]
                                 : static_cast<std::uint8_t>(pick >> 8);
    }
    decode_setup setup;
    // The machine changes each round and the syntax every third, so six rounds in a row cover all
    // the pairs: round 4, for one, is i8086 with Intel syntax.
    setup.machine = machines[round % 3];
    setup.intel = (round / 3) % 2;
    // Seven shares no factor with six, so over the rounds the suffix option meets each pair of
    // machine and syntax.
    setup.options = round % 7 == 0 ? "suffix" : nullptr;
    // Only the first bytes of the array were filled this round; passing the size keeps the decoder
    // off what earlier rounds left behind.
    decoded_insn insn = printer.decode(bytes, size, 0, setup);
    if (size == 0) {
      // An assertion, not an expectation, so a broken decoder stops the sweep at the first bad
      // round instead of reporting a great many.
      ASSERT_EQ(insn.length, -1);
    } else {
      ASSERT_GE(insn.length, 1) << round;
      // Whichever is smaller holds: a buffer of 5 bytes allows at most 5, and one of 24 allows at
      // most 20.
      ASSERT_LE(insn.length, std::min<int>(size, i386_max_insn_length)) << round;
    }
  }
}

}  // namespace
