// The i386 NetWare Loadable Module vector.
// This file is where its operations are chosen: the generic NLM layer, the
// i386 back end and the generic linker.

#include "objfile-lib/kaz_link.h"
#include "objfile-lib/nlm.h"
#include "objfile-lib/vector_defaults.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = "nlm32-i386",
      .format_family = kaz_format_family::nlm,
      .data_order = kaz_byte_order::little,
      .header_order = kaz_byte_order::little,
      .object_flags_mask = 0xbf,
      .section_flags_mask = 0x257,
      .symbol_prefix_char = 0,
      .archive_pad_char = '/',
      .archive_name_max = 15,
  });
  // Archives are recognised but no map loads, so none is accepted.
  v.format_recognizer[kaz_format_archive] = kaz_recognize_archive;
  v.format_initializer[kaz_format_archive] = kaz_archive_init;
  v.format_recognizer[kaz_format_object] = nlm_recognize_object;
  v.format_initializer[kaz_format_object] = nlm_new_object;
  v.contents_writer[kaz_format_object] = nlm_write_object;

  v.symtab_space = nlm_symtab_space;
  v.read_symtab = nlm_read_symtab;
  v.new_symbol = nlm_new_symbol;
  v.dump_symbol = nlm_dump_symbol;
  v.symbol_details = nlm_symbol_details;
  v.load_minisymbols = kaz_generic_load_minisymbols;
  v.expand_minisymbol = kaz_generic_expand_minisymbol;

  v.reloc_space = nlm_reloc_space;
  v.read_reloc_table = nlm_read_reloc_table;

  kaz_vector_with_generic_linker(v);

  v.set_arch_machine = nlm_set_arch_machine;
  v.store_section_contents = nlm_store_section_contents;
  v.format_backend = &nlm_i386_backend;
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_nlm32_i386_vector = make_vector();
