// The initial architecture until the byte-order and architecture settings
// exist: i386, little-endian, the OS ABI of the start-up vector.

#include "arch/arch.h"

#include "core/errors.h"
#include "objfile-lib/kaz_arch.h"

void initialize_current_architecture()
{
  arch_selection_info info;
  clear_arch_selection_info(&info);
  info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, kaz_mach_i386);
  info.byte_order = 1;
  if (!wyrarch_update_p(info))
    report_internal_error(__FILE__, __LINE__,
                          "initialize_current_architecture: Selection of initial architecture failed");
}
