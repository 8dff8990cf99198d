// The names of DWARF codes that complaints and the DIE dump print: tags,
// attributes, forms, location operations and base-type encodings, each a
// table indexed by its code, with the vendor codes beside it.  A code the
// standard leaves unassigned has no entry and prints as unknown.

#include "readers/dwarf2.h"

#include <cstddef>

namespace {

// Turns a numeric DWARF code into a printable name. A tag or attribute code first indexes a dense
// table and, on a miss, is searched for in a short list of vendor codes; forms and encodings have
// the dense table alone, and location operations go to a lookup shared with other code. The steps
// report a miss as null, so they chain, and the last one swaps a remaining null for a placeholder.
// The public functions therefore never return null, and callers can hand the result straight to a
// %s format.
struct vendor_name {
  std::uint32_t code;
  const char *name;
};

// Taking the array by reference lets the compiler deduce N from the table itself, so the bound
// follows the table when rows are added.
template <std::size_t N>
const char *dense_name(const char *const (&table)[N], std::uint32_t code)
{
  // The code is unsigned, so one comparison covers both ends. A hole inside a table and a code
  // past its end give the same null: in tag_names, 0x06 is a hole and 0x3e is the first code past
  // the end.
  return code < N ? table[code] : nullptr;
}

// The first matching row wins and the rows need no order. A linear scan is enough for lists of
// four and seven rows.
template <std::size_t N>
const char *vendor_lookup(const vendor_name (&table)[N], std::uint32_t code)
{
  for (const vendor_name &row : table)
    if (row.code == code)
      return row.name;
  return nullptr;
}

// Closes the lookup chain; the result is non-null as long as the placeholder passed in is.
const char *or_unknown(const char *name, const char *unknown)
{
  return name != nullptr ? name : unknown;
}

// Indexed by tag; 0x37 onwards are the later standard's names.
const char *const tag_names[] = {
    "DW_TAG_padding",
    "DW_TAG_array_type",
    "DW_TAG_class_type",
    "DW_TAG_entry_point",
    "DW_TAG_enumeration_type",
    "DW_TAG_formal_parameter",
    nullptr,
    nullptr,
    "DW_TAG_imported_declaration",
    nullptr,
    "DW_TAG_label",
    "DW_TAG_lexical_block",
    nullptr,
    "DW_TAG_member",
    nullptr,
    "DW_TAG_pointer_type",
    "DW_TAG_reference_type",
    "DW_TAG_compile_unit",
    "DW_TAG_string_type",
    "DW_TAG_structure_type",
    nullptr,
    "DW_TAG_subroutine_type",
    "DW_TAG_typedef",
    "DW_TAG_union_type",
    "DW_TAG_unspecified_parameters",
    "DW_TAG_variant",
    "DW_TAG_common_block",
    "DW_TAG_common_inclusion",
    "DW_TAG_inheritance",
    "DW_TAG_inlined_subroutine",
    "DW_TAG_module",
    "DW_TAG_ptr_to_member_type",
    "DW_TAG_set_type",
    "DW_TAG_subrange_type",
    "DW_TAG_with_stmt",
    "DW_TAG_access_declaration",
    "DW_TAG_base_type",
    "DW_TAG_catch_block",
    "DW_TAG_const_type",
    "DW_TAG_constant",
    "DW_TAG_enumerator",
    "DW_TAG_file_type",
    "DW_TAG_friend",
    "DW_TAG_namelist",
    "DW_TAG_namelist_item",
    "DW_TAG_packed_type",
    "DW_TAG_subprogram",
    "DW_TAG_template_type_param",
    "DW_TAG_template_value_param",
    "DW_TAG_thrown_type",
    "DW_TAG_try_block",
    "DW_TAG_variant_part",
    "DW_TAG_variable",
    "DW_TAG_volatile_type",
    nullptr,
    "DW_TAG_restrict_type",
    "DW_TAG_interface_type",
    "DW_TAG_namespace",
    "DW_TAG_imported_module",
    "DW_TAG_unspecified_type",
    "DW_TAG_partial_unit",
    "DW_TAG_imported_unit",
};
// A name's position is its code, so a row lost or doubled would shift the names after it. The
// count pins DW_TAG_imported_unit to 0x3d and catches such a slip, but it can't notice two rows
// that changed places.
static_assert(sizeof tag_names / sizeof tag_names[0] == 0x3e);

// These codes are too sparse to index: a dense table reaching 0x4103 would need more than sixteen
// thousand slots, nearly all of them null.
const vendor_name vendor_tag_names[] = {
    {0x4081, "DW_TAG_MIPS_loop"},
    {0x4101, "DW_TAG_format_label"},
    {0x4102, "DW_TAG_function_template"},
    {0x4103, "DW_TAG_class_template"},
};

// Indexed by attribute; 0x4e onwards are the later standard's names.
const char *const attr_names[] = {
    nullptr,
    "DW_AT_sibling",
    "DW_AT_location",
    "DW_AT_name",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "DW_AT_ordering",
    nullptr,
    "DW_AT_byte_size",
    "DW_AT_bit_offset",
    "DW_AT_bit_size",
    nullptr,
    nullptr,
    "DW_AT_stmt_list",
    "DW_AT_low_pc",
    "DW_AT_high_pc",
    "DW_AT_language",
    nullptr,
    "DW_AT_discr",
    "DW_AT_discr_value",
    "DW_AT_visibility",
    "DW_AT_import",
    "DW_AT_string_length",
    "DW_AT_common_reference",
    "DW_AT_comp_dir",
    "DW_AT_const_value",
    "DW_AT_containing_type",
    "DW_AT_default_value",
    nullptr,
    "DW_AT_inline",
    "DW_AT_is_optional",
    "DW_AT_lower_bound",
    nullptr,
    nullptr,
    "DW_AT_producer",
    nullptr,
    "DW_AT_prototyped",
    nullptr,
    nullptr,
    "DW_AT_return_addr",
    nullptr,
    "DW_AT_start_scope",
    nullptr,
    "DW_AT_stride_size",
    "DW_AT_upper_bound",
    nullptr,
    "DW_AT_abstract_origin",
    "DW_AT_accessibility",
    "DW_AT_address_class",
    "DW_AT_artificial",
    "DW_AT_base_types",
    "DW_AT_calling_convention",
    "DW_AT_count",
    "DW_AT_data_member_location",
    "DW_AT_decl_column",
    "DW_AT_decl_file",
    "DW_AT_decl_line",
    "DW_AT_declaration",
    "DW_AT_discr_list",
    "DW_AT_encoding",
    "DW_AT_external",
    "DW_AT_frame_base",
    "DW_AT_friend",
    "DW_AT_identifier_case",
    "DW_AT_macro_info",
    "DW_AT_namelist_items",
    "DW_AT_priority",
    "DW_AT_segment",
    "DW_AT_specification",
    "DW_AT_static_link",
    "DW_AT_type",
    "DW_AT_use_location",
    "DW_AT_variable_parameter",
    "DW_AT_virtuality",
    "DW_AT_vtable_elem_location",
    "DW_AT_allocated",
    "DW_AT_associated",
    "DW_AT_data_location",
    "DW_AT_byte_stride",
    "DW_AT_entry_pc",
    "DW_AT_use_UTF8",
    "DW_AT_extension",
    "DW_AT_ranges",
    "DW_AT_trampoline",
    "DW_AT_call_column",
    "DW_AT_call_file",
    "DW_AT_call_line",
};
// The same guard as for the tags: 0x5a rows put DW_AT_call_line at 0x59. A null row has to stay in
// place, since it holds the position of an unassigned code.
static_assert(sizeof attr_names / sizeof attr_names[0] == 0x5a);

// Consulted after attr_names has missed, so a row here can't override a name from the dense table.
const vendor_name vendor_attr_names[] = {
    {0x2101, "DW_AT_sf_names"},   {0x2102, "DW_AT_src_info"},   {0x2103, "DW_AT_mac_info"},
    {0x2104, "DW_AT_src_coords"}, {0x2105, "DW_AT_body_begin"}, {0x2106, "DW_AT_body_end"},
    {0x2107, "DW_AT_ZUB_vector"},
};

// Indexed by form. Codes 0 and 2 have no name, which is why DW_FORM_block2 sits at 3.
const char *const form_names[] = {
    nullptr,
    "DW_FORM_addr",
    nullptr,
    "DW_FORM_block2",
    "DW_FORM_block4",
    "DW_FORM_data2",
    "DW_FORM_data4",
    "DW_FORM_data8",
    "DW_FORM_string",
    "DW_FORM_block",
    "DW_FORM_block1",
    "DW_FORM_data1",
    "DW_FORM_flag",
    "DW_FORM_sdata",
    "DW_FORM_strp",
    "DW_FORM_udata",
    "DW_FORM_ref_addr",
    "DW_FORM_ref1",
    "DW_FORM_ref2",
    "DW_FORM_ref4",
    "DW_FORM_ref8",
    "DW_FORM_ref_udata",
    "DW_FORM_indirect",
};
// With 23 rows the last index is 22, or 0x16, the code of DW_FORM_indirect.
static_assert(sizeof form_names / sizeof form_names[0] == 23);

// Indexed by encoding, from 1 to 9. The array's own length is the lookup bound, so 0 and anything
// from 10 up come out as unknown.
const char *const encoding_names[] = {
    nullptr,
    "DW_ATE_address",
    "DW_ATE_boolean",
    "DW_ATE_complex_float",
    "DW_ATE_float",
    "DW_ATE_signed",
    "DW_ATE_signed_char",
    "DW_ATE_unsigned",
    "DW_ATE_unsigned_char",
    "DW_ATE_imaginary_float",
};

}  // namespace

const char *tag_name_of(std::uint32_t tag)
{
  const char *name = dense_name(tag_names, tag);
  // For 0x4081 the dense lookup is out of range and the vendor list supplies DW_TAG_MIPS_loop;
  // 0x06 misses in both and yields the placeholder.
  return or_unknown(name ? name : vendor_lookup(vendor_tag_names, tag), "DW_TAG_<unknown>");
}

const char *attr_name_of(std::uint32_t attr)
{
  const char *name = dense_name(attr_names, attr);
  return or_unknown(name ? name : vendor_lookup(vendor_attr_names, attr), "DW_AT_<unknown>");
}

const char *form_name_of(std::uint32_t form)
{
  return or_unknown(dense_name(form_names, form), "DW_FORM_<unknown>");
}

const char *op_name_of(std::uint32_t op)
{
  // The range is tested before the narrowing to int, so a value such as 0xffffffff can't reach
  // dwarf_op_name as a negative number. An operation code is a single byte, hence the limit of
  // 0xff.
  return or_unknown(op <= 0xff ? dwarf_op_name(static_cast<int>(op)) : nullptr, "OP_<unknown>");
}

const char *bool_name_of(std::uint32_t value)
{
  // Any nonzero value counts as true, so 2 prints as TRUE as well.
  return value != 0 ? "TRUE" : "FALSE";
}

const char *encoding_name_of(std::uint32_t encoding)
{
  return or_unknown(dense_name(encoding_names, encoding), "DW_ATE_<unknown>");
}
