// Tables that complete a mnemonic from a byte after the operands: the SSE
// compare predicates and the 3DNow! suffixes of 0F 0F.

#include "disasm/i386_private.h"

const char *const sse_compare_predicates[8] = {
  "eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord",
};

namespace {
struct suffix_entry {
  int byte;
  const char *name;
};

constexpr suffix_entry amd3dnow_suffix_list[] = {
  {0x0C, "pi2fw"},    {0x0D, "pi2fd"},    {0x1C, "pf2iw"},    {0x1D, "pf2id"},
  {0x8A, "pfnacc"},   {0x8E, "pfpnacc"},  {0x90, "pfcmpge"},  {0x94, "pfmin"},
  {0x96, "pfrcp"},    {0x97, "pfrsqrt"},  {0x9A, "pfsub"},    {0x9E, "pfadd"},
  {0xA0, "pfcmpgt"},  {0xA4, "pfmax"},    {0xA6, "pfrcpit1"}, {0xA7, "pfrsqit1"},
  {0xAA, "pfsubr"},   {0xAE, "pfacc"},    {0xB0, "pfcmpeq"},  {0xB4, "pfmul"},
  {0xB6, "pfrcpit2"}, {0xB7, "pfmulhrw"}, {0xBB, "pswapd"},   {0xBF, "pavgusb"},
};

struct suffix_table {
  const char *names[256] = {};
  constexpr suffix_table()
  {
    for (const suffix_entry &entry : amd3dnow_suffix_list)
      names[entry.byte] = entry.name;
  }
};

constexpr suffix_table amd3dnow_table;
}  // namespace

// Null where the suffix byte names no instruction.
const char *const (&amd3dnow_suffixes)[256] = amd3dnow_table.names;
