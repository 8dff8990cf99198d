// a.out relocations.

#include "objfile-lib/aout.h"
#include "objfile-lib/kaz_bytes.h"

bool aout_32_write_relocs(kaz_file *, kaz_section *section)
{
  if (section->output_relocs == nullptr || section->reloc_total == 0)
    return true;
  kaz_record_error(kaz_err_bad_operation);
  return false;
}
