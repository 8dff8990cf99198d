// The i386 OS ABI sniffers and handlers: DJGPP is told by the COFF
// vector's name, every NLM file is NetWare, and each handler changes what
// its OS ABI does differently in the vectors built for it.

#include "i386_vector_fixture.h"

#include "arch/osabi.h"
#include "objfile-lib/kaz.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class i386_osabi_fixture : public i386_vector_fixture {};

struct sniff_case {
  const char *vector_name;
  int djgpp_answer;
};

TEST_F(i386_osabi_fixture, DjgppIsToldByTheExactVectorName)
{
  const std::vector<sniff_case> cases = {
      {"coff-go32-exe", osabi_djgpp}, {"coff-go32", osabi_djgpp}, {"coff-i386", osabi_none},
      {"coff-go32-exe2", osabi_none}, {"coff-go3", osabi_none},   {"", osabi_none},
  };
  for (const sniff_case &c : cases) {
    SCOPED_TRACE(c.vector_name);
    kaz_target_vector vector = kaz_coff_i386_vector;
    vector.vector_name = c.vector_name;
    kaz_file file{};
    file.file_vector = &vector;
    EXPECT_EQ(i386_djgpp_osabi_sniffer(&file), c.djgpp_answer);
    EXPECT_EQ(i386_nlm_osabi_sniffer(&file), osabi_netware);
  }
}

TEST_F(i386_osabi_fixture, HandlersAdjustTheirVectors)
{
  struct handler_case {
    int osabi;
    int jb_pc_offset;
    int sc_pc_offset;
    int sc_sp_offset;
    bool has_sigcontext;
    int stabs_of_11;  // stabs 11 is no register; under SVR4 it reads as DWARF st0
  };
  const std::vector<handler_case> cases = {
      {osabi_none, -1, -1, -1, false, 40},
      {osabi_svr4, 20, 56, 28, true, 16},
      {osabi_djgpp, 36, -1, -1, false, 40},
      {osabi_netware, 24, -1, -1, false, 40},
  };
  for (const handler_case &c : cases) {
    SCOPED_TRACE(c.osabi);
    wyrarch *arch = select_vector(kaz_mach_i386, c.osabi);
    EXPECT_EQ(wyrarch_osabi(arch), c.osabi);
    const i386_arch_private *tdep = i386_private_of(arch);
    EXPECT_EQ(tdep->jb_pc_offset, c.jb_pc_offset);
    EXPECT_EQ(tdep->sc_pc_offset, c.sc_pc_offset);
    EXPECT_EQ(tdep->sc_sp_offset, c.sc_sp_offset);
    EXPECT_EQ(tdep->sigcontext_addr != nullptr, c.has_sigcontext);
    EXPECT_EQ(tdep->struct_return, 0);
    EXPECT_EQ(wyrarch_stab_reg_to_regnum(arch, 11), c.stabs_of_11);
    EXPECT_EQ(wyrarch_in_solib_call_trampoline(arch, 0x1000, "f"), 0);
    EXPECT_EQ(wyrarch_skip_trampoline_code(arch, 0x1000), 0u);
  }
  // A vector is built once per selection.
  EXPECT_EQ(select_vector(kaz_mach_i386, osabi_svr4), select_vector(kaz_mach_i386, osabi_svr4));
}

}  // namespace
