// What "srec" and "symbolsrec" share: every data word but the name, and
// every operation but recognition and writing, which decide whether the
// symbol block is read and written.
#pragma once

#include "objfile-lib/memory_images.h"
#include "objfile-lib/vector_defaults.h"

constexpr kaz_target_vector kaz_srec_vector_base(const char *name)
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = name,
      .format_family = kaz_format_family::srec,
      .data_order = kaz_byte_order::unknown,
      .header_order = kaz_byte_order::unknown,
      .object_flags_mask = 0x1bf,
      .section_flags_mask = 0x2e7,
      .symbol_prefix_char = 0,
      .archive_pad_char = ' ',
      .archive_name_max = 16,
  });
  // A memory image carries no symbols for the debugger to read.
  v.symbol_reading = kaz_symbol_reading::none;
  v.format_initializer[kaz_format_object] = kaz_srec_new;
  v.read_contents = kaz_srec_read_contents;
  v.set_arch_machine = kaz_srec_set_arch;
  v.store_section_contents = kaz_srec_store_contents;
  v.symtab_space = kaz_srec_symtab_space;
  v.read_symtab = kaz_srec_read_symtab;
  v.symbol_details = kaz_symbol_summary;
  v.dump_symbol = kaz_srec_dump_symbol;
  kaz_vector_with_generic_linker(v);
  return v;
}
