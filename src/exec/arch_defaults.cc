// The architecture defaults of execution control.  Register numbers are
// checked now; reading or writing the program itself waits for the
// register cache and the target, so those paths raise an error.

#include "exec/arch_defaults.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"

#include <cstring>

namespace {

[[noreturn]] void no_program()
{
  report_error("You can't do that without a process to debug.");
}

}  // namespace

core_addr generic_target_read_pc(ptid)
{
  if (wyrarch_pc_regnum(current_wyrarch) < 0)
    report_internal_error(__FILE__, __LINE__, "generic_target_read_pc");
  no_program();
}

void write_pc_and_next_pc(core_addr, ptid)
{
  no_program();
}

core_addr generic_target_read_fp()
{
  if (wyrarch_fp_regnum(current_wyrarch) < 0)
    report_internal_error(__FILE__, __LINE__, "generic_target_read_fp");
  no_program();
}

core_addr generic_target_read_sp()
{
  if (wyrarch_sp_regnum(current_wyrarch) < 0)
    report_internal_error(__FILE__, __LINE__, "generic_target_read_sp");
  no_program();
}

void generic_target_write_sp(core_addr)
{
  if (wyrarch_sp_regnum(current_wyrarch) < 0)
    report_internal_error(__FILE__, __LINE__, "generic_target_write_sp");
  no_program();
}

int pc_inside_dummy_frame(core_addr)
{
  // No dummy frame can be pushed before the program runs.
  return 0;
}

int pc_in_dummy_frame_code(core_addr pc, core_addr, core_addr)
{
  return pc_inside_dummy_frame(pc);
}

int insert_breakpoint_bytes(core_addr addr, char *)
{
  int length = 0;
  core_addr at = addr;
  if (!wyrarch_breakpoint_from_pc(current_wyrarch, &at, &length) || length == 0)
    report_error("Software breakpoints not implemented for this target.");
  no_program();
}

int remove_breakpoint_bytes(core_addr addr, char *)
{
  int length = 0;
  core_addr at = addr;
  if (!wyrarch_breakpoint_from_pc(current_wyrarch, &at, &length) || length == 0)
    report_error("Software breakpoints not implemented for this target.");
  no_program();
}

void print_registers_default(wyrarch *, ui_file *, frame_record *, int, int)
{
  report_error("The program has no registers now.");
}

int disasm_read_memory(disasm_vma, std::uint8_t *, unsigned, disasm_info_record &)
{
  // No target memory can be read yet: every address is inaccessible.
  return 5;
}

void disasm_memory_error(int status, disasm_vma address, disasm_info_record &)
{
  if (status == 5)
    report_error("Cannot access memory at address 0x%llx", static_cast<unsigned long long>(address));
  report_error("Error accessing memory address 0x%llx: %s.", static_cast<unsigned long long>(address),
               errno_text(status));
}

void disasm_print_address(disasm_vma address, disasm_info_record &info)
{
  // Symbolic addresses arrive with the symbol tables.
  print_paged_to(info.stream, "0x%llx", static_cast<unsigned long long>(address));
}

char *quote_program_arguments(wyrarch *, int argc, char **argv)
{
  static const char special[] = "\"!#$&*()\\|[]{}<>?'`~^; \t\n";
  std::size_t size = 1;
  for (int i = 0; i < argc; i++) {
    std::size_t length = std::strlen(argv[i]);
    size += length == 0 ? 3 : 2 * length + 1;
  }
  char *result = static_cast<char *>(alloc_or_die(size));
  char *out = result;
  for (int i = 0; i < argc; i++) {
    if (i > 0)
      *out++ = ' ';
    if (argv[i][0] == '\0') {
      *out++ = '\'';
      *out++ = '\'';
      continue;
    }
    for (const char *c = argv[i]; *c; c++) {
      if (std::strchr(special, *c))
        *out++ = '\\';
      *out++ = *c;
    }
  }
  *out = '\0';
  return result;
}
