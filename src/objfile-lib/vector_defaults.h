// The starting point of every vector file: a vector with its data words and
// each operation slot holding the generic operation or the stub that fits
// it.  A vector file then replaces the slots its format provides, so every
// vector's own operations are listed in its one file.
#pragma once

#include "objfile-lib/generic_link.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_archive.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

struct kaz_vector_data {
  const char *vector_name;
  kaz_format_family format_family;
  kaz_byte_order data_order;
  kaz_byte_order header_order;
  std::uint32_t object_flags_mask;
  std::uint32_t section_flags_mask;
  char symbol_prefix_char;
  char archive_pad_char;
  std::uint16_t archive_name_max;
};

namespace kaz_vector_parts {

// Little-endian access for order 1, big-endian for 0 and 2.
struct byte_access {
  std::uint64_t (*load64)(const void *);
  std::int64_t (*load64_signed)(const void *);
  void (*store64)(std::uint64_t, void *);
  std::uint32_t (*load32)(const void *);
  std::int32_t (*load32_signed)(const void *);
  void (*store32)(std::uint32_t, void *);
  std::uint16_t (*load16)(const void *);
  std::int16_t (*load16_signed)(const void *);
  void (*store16)(std::uint16_t, void *);
};

constexpr byte_access little = {kaz_load_le64, kaz_load_le64_signed, kaz_store_le64,
                                kaz_load_le32, kaz_load_le32_signed, kaz_store_le32,
                                kaz_load_le16, kaz_load_le16_signed, kaz_store_le16};
constexpr byte_access big = {kaz_load_be64, kaz_load_be64_signed, kaz_store_be64,
                             kaz_load_be32, kaz_load_be32_signed, kaz_store_be32,
                             kaz_load_be16, kaz_load_be16_signed, kaz_store_be16};

constexpr const byte_access &access_for(kaz_byte_order order)
{
  return order == kaz_byte_order::little ? little : big;
}

} // namespace kaz_vector_parts

constexpr kaz_target_vector kaz_vector_with_stubs(const kaz_vector_data &data)
{
  kaz_target_vector v{};
  v.vector_name = data.vector_name;
  v.format_family = data.format_family;
  v.data_order = data.data_order;
  v.header_order = data.header_order;
  v.object_flags_mask = data.object_flags_mask;
  v.section_flags_mask = data.section_flags_mask;
  v.symbol_prefix_char = data.symbol_prefix_char;
  v.archive_pad_char = data.archive_pad_char;
  v.archive_name_max = data.archive_name_max;

  const auto &d = kaz_vector_parts::access_for(data.data_order);
  v.load64 = d.load64;
  v.load64_signed = d.load64_signed;
  v.store64 = d.store64;
  v.load32 = d.load32;
  v.load32_signed = d.load32_signed;
  v.store32 = d.store32;
  v.load16 = d.load16;
  v.load16_signed = d.load16_signed;
  v.store16 = d.store16;
  const auto &h = kaz_vector_parts::access_for(data.header_order);
  v.hdr_load64 = h.load64;
  v.hdr_load64_signed = h.load64_signed;
  v.hdr_store64 = h.store64;
  v.hdr_load32 = h.load32;
  v.hdr_load32_signed = h.load32_signed;
  v.hdr_store32 = h.store32;
  v.hdr_load16 = h.load16;
  v.hdr_load16_signed = h.load16_signed;
  v.hdr_store16 = h.store16;

  for (std::size_t format = 0; format < kaz_format_count; format++) {
    v.format_recognizer[format] = kaz_stub_not_this_format;
    v.format_initializer[format] = kaz_stub_refuse;
    v.contents_writer[format] = kaz_stub_refuse;
  }
  v.on_close = kaz_stub_true;
  v.drop_cached_info = kaz_stub_true;
  v.section_created_hook = kaz_stub_true;
  v.read_contents = kaz_generic_read_contents;
  v.read_contents_window = kaz_generic_get_section_contents_in_window;
  v.copy_file_private = kaz_stub_true;
  v.merge_file_private = kaz_stub_true;
  v.copy_section_private = kaz_stub_true;
  v.copy_symbol_private = kaz_stub_true;
  v.store_private_flags = kaz_stub_true;
  v.dump_file_private = kaz_stub_true;

  v.core_command = kaz_stub_no_core_command;
  v.core_signal = kaz_stub_no_core_signal;
  v.core_fits_executable = kaz_stub_no_core_match;

  v.load_archive_map = kaz_stub_refuse;
  v.load_long_name_table = kaz_stub_refuse;
  v.build_long_name_table = kaz_stub_refuse;
  v.shorten_member_name = kaz_stub_nothing;
  v.write_archive_map = kaz_stub_refuse;
  v.read_member_header = kaz_stub_refuse_null;
  v.open_next_member = kaz_stub_refuse_null;
  v.member_at_map_index = kaz_stub_refuse_null;
  v.member_status = kaz_stub_refuse_minus_one;
  v.refresh_map_timestamp = kaz_stub_refuse;

  v.symtab_space = kaz_stub_zero;
  v.read_symtab = kaz_stub_zero;
  v.new_symbol = kaz_generic_new_symbol;
  v.dump_symbol = kaz_stub_nothing;
  v.symbol_details = kaz_stub_nothing;
  v.local_label_test = kaz_generic_local_label_test;
  v.line_numbers = kaz_stub_refuse_null;
  v.nearest_line = kaz_stub_refuse;
  v.new_debug_symbol = kaz_stub_refuse_null;
  // No symbols: the count a generic load of them gives.
  v.load_minisymbols = kaz_stub_zero;
  v.expand_minisymbol = kaz_stub_refuse_null;

  v.reloc_space = kaz_stub_zero;
  v.read_reloc_table = kaz_stub_zero;
  v.howto_for_code = kaz_stub_refuse_null;

  v.set_arch_machine = kaz_assign_arch_mach;
  v.store_section_contents = kaz_generic_store_contents;

  v.headers_size = kaz_stub_zero;
  v.apply_relocs_to_contents = kaz_generic_get_relocated_section_contents;
  v.relax_section_pass = kaz_generic_relax_pass;
  v.new_link_table = kaz_stub_refuse_null;
  v.free_link_table = kaz_stub_nothing;
  v.add_link_symbols = kaz_stub_refuse;
  v.link_just_symbols = kaz_stub_nothing;
  v.link_final = kaz_stub_refuse;
  // Nothing to split, collect or merge: these succeed.
  v.split_link_section = kaz_stub_true;
  v.link_gc_sections = kaz_generic_section_gc;
  v.link_merge_sections = kaz_generic_section_merge;
  v.link_discard_group = kaz_keep_group;

  v.dyn_symtab_space = kaz_stub_refuse_minus_one;
  v.read_dyn_symtab = kaz_stub_refuse_minus_one;
  v.dyn_reloc_space = kaz_stub_refuse_minus_one;
  v.read_dyn_relocs = kaz_stub_refuse_minus_one;

  v.alternative_vector = nullptr;
  v.format_backend = nullptr;
  return v;
}

// The archive slots of a vector that reads archives.
constexpr void kaz_vector_with_archives(kaz_target_vector &v)
{
  v.format_recognizer[kaz_format_archive] = kaz_recognize_archive;
  v.format_initializer[kaz_format_archive] = kaz_archive_init;
  v.load_archive_map = kaz_load_archive_map;
  v.load_long_name_table = kaz_load_long_names;
  v.read_member_header = kaz_read_member_header;
  v.open_next_member = kaz_generic_next_member;
  v.member_at_map_index = kaz_member_at_map_index;
  v.member_status = kaz_member_status;
}

// Archives written the ELF and COFF way: names kept whole with a "//"
// table, a COFF map whose date needs no second look.
constexpr void kaz_vector_writes_sysv_archives(kaz_target_vector &v)
{
  v.contents_writer[kaz_format_archive] = kaz_write_archive;
  v.build_long_name_table = kaz_build_long_names_sysv;
  v.shorten_member_name = kaz_dont_truncate_arname;
  v.write_archive_map = kaz_write_coff_map;
  v.refresh_map_timestamp = kaz_stub_true;
}

// Archives written the a.out way: names cut to their field, a BSD map whose
// date is refreshed once the archive is written.
constexpr void kaz_vector_writes_bsd_archives(kaz_target_vector &v)
{
  v.contents_writer[kaz_format_archive] = kaz_write_archive;
  v.build_long_name_table = kaz_build_long_names_bsd;
  v.shorten_member_name = kaz_cut_member_name;
  v.write_archive_map = kaz_write_bsd_map;
  v.refresh_map_timestamp = kaz_refresh_bsd_map_time;
}

// The link slots of a format without a linker of its own: the generic
// linker's table, add step, symbols-only mapping, final link and split.
constexpr void kaz_vector_with_generic_linker(kaz_target_vector &v)
{
  v.new_link_table = generic_link_table_create;
  v.free_link_table = generic_link_table_free;
  v.add_link_symbols = generic_add_link_symbols;
  v.link_just_symbols = generic_link_symbols_only;
  v.link_final = generic_link_final;
  v.split_link_section = generic_split_link_section;
}
