// The i386 ELF vector, the library's default.
// This file is where its operations are chosen: the ELF reader's shared
// slots come from kaz_elf32_vector_base with its own link table, add step
// and final link.

#include "objfile-lib/elf_link_final.h"
#include "objfile-lib/vector_elf32_common.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_elf32_vector_base("elf32-i386", kaz_byte_order::little);
  v.format_initializer[kaz_format_object] = elf_i386_make_object;
  v.format_backend = &kaz_elf32_i386_backend;
  v.local_label_test = elf_i386_is_local_label;
  v.howto_for_code = elf_i386_howto_for_code;
  v.new_link_table = elf_i386_new_link_table;
  v.add_link_symbols = elf_link_add_symbols;
  v.link_final = elf_link_final;
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_elf32_i386_vector = make_vector();
