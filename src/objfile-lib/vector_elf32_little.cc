// The generic little-endian ELF32 vector, twin of elf32-big.
// This file is where its operations are chosen: the ELF reader's shared
// slots and the generic link table come from kaz_elf32_vector_base, the
// final link is the generic linker's; garbage collection keeps the
// stand-in of kaz_vector_with_stubs.

#include "objfile-lib/vector_elf32_common.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_elf32_vector_base("elf32-little", kaz_byte_order::little);
  v.alternative_vector = &kaz_elf32_big_vector;
  v.format_initializer[kaz_format_object] = kaz_elf_make_object;
  v.format_backend = &kaz_elf32_generic_backend;
  v.local_label_test = kaz_elf_is_local_label;
  // The ELF add step, and otherwise the generic linker.
  v.free_link_table = generic_link_table_free;
  v.link_final = generic_link_final;
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_elf32_little_vector = make_vector();
