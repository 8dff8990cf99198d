// The DWARF 1 reader's own records: the DIE of ".debug" with the
// attributes the reader keeps, the reader-wide state of one scan or
// read-in, and the entry points of its DIE, symbol and type layers.
// References are offsets into ".debug"; the image in memory is the whole
// section during a scan and one unit's bytes during its read-in.
#pragma once

#include "core/format_cells.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct objfile;
struct psymtab;
struct type;
struct symbol;
struct language_definition;

enum dwarf1_tag : std::uint16_t {
  TAG_padding = 0x0000,
  TAG_array_type = 0x0001,
  TAG_class_type = 0x0002,
  TAG_entry_point = 0x0003,
  TAG_enumeration_type = 0x0004,
  TAG_formal_parameter = 0x0005,
  TAG_global_subroutine = 0x0006,
  TAG_global_variable = 0x0007,
  TAG_label = 0x000a,
  TAG_lexical_block = 0x000b,
  TAG_local_variable = 0x000c,
  TAG_member = 0x000d,
  TAG_pointer_type = 0x000f,
  TAG_reference_type = 0x0010,
  TAG_compile_unit = 0x0011,
  TAG_string_type = 0x0012,
  TAG_structure_type = 0x0013,
  TAG_subroutine = 0x0014,
  TAG_subroutine_type = 0x0015,
  TAG_typedef = 0x0016,
  TAG_union_type = 0x0017,
};

enum dwarf1_attr : std::uint16_t {
  AT_sibling = 0x0012,
  AT_location = 0x0023,
  AT_name = 0x0038,
  AT_fund_type = 0x0055,
  AT_mod_fund_type = 0x0063,
  AT_user_def_type = 0x0072,
  AT_mod_u_d_type = 0x0083,
  AT_ordering = 0x0095,
  AT_subscr_data = 0x00a3,
  AT_byte_size = 0x00b6,
  AT_bit_offset = 0x00c5,
  AT_bit_size = 0x00d6,
  AT_element_list = 0x00f3,
  AT_element_list_long = 0x00f4,
  AT_stmt_list = 0x0106,
  AT_low_pc = 0x0111,
  AT_high_pc = 0x0121,
  AT_language = 0x0136,
  AT_member = 0x0142,
  AT_discr = 0x0152,
  AT_discr_value = 0x0163,
  AT_string_length = 0x0193,
  AT_comp_dir = 0x01b8,
  AT_producer = 0x0258,
  AT_prototyped = 0x0278,
  AT_start_scope = 0x02c6,
  AT_stride_size = 0x02e6,
  AT_vendor_data4 = 0x8016,
};

enum dwarf1_form : unsigned {
  FORM_ADDR = 0x1,
  FORM_REF = 0x2,
  FORM_BLOCK2 = 0x3,
  FORM_BLOCK4 = 0x4,
  FORM_DATA2 = 0x5,
  FORM_DATA4 = 0x6,
  FORM_DATA8 = 0x7,
  FORM_STRING = 0x8,
};

// Bytes of the image that a block attribute spans, its length field left
// out; null when the DIE has no such attribute.
struct dwarf1_block {
  const unsigned char *data;
  std::uint32_t size;
};

struct dwarf1_die_info {
  const unsigned char *position;
  std::uint32_t length;
  std::uint32_t die_ref;
  std::uint16_t tag;
  std::uint32_t at_sibling;
  dwarf1_block at_location;
  const char *at_name;
  std::uint16_t at_fund_type;
  dwarf1_block at_mod_fund_type;
  std::uint32_t at_user_def_type;
  dwarf1_block at_mod_u_d_type;
  std::uint16_t at_ordering;
  dwarf1_block at_subscr_data;
  std::uint32_t at_byte_size;
  std::uint16_t at_bit_offset;
  std::uint32_t at_bit_size;
  dwarf1_block at_element_list;
  std::uint32_t at_stmt_list;
  core_addr at_low_pc;
  core_addr at_high_pc;
  std::uint32_t at_language;
  const char *at_comp_dir;
  const char *at_producer;
  const char *at_prototyped;
  bool has_at_low_pc;
  bool has_at_stmt_list;
  bool has_at_byte_size;
  bool short_element_list;
  // Set by dwarf1_location_value.
  bool isreg;
  bool optimized_out;
  bool offreg;
  std::uint16_t basereg;
};

// What a psymtab keeps to be read in later.
struct dwarf1_unit_info {
  long debug_file_pos;
  std::uint32_t unit_offset;
  std::uint32_t unit_length;
  long line_file_pos;
  // Where ".line" ends in the file: no table is read past it.
  long line_section_end;
};

// ------------------------------------------------------------ reader state

// The image being read: BYTES holds ".debug" from offset IMAGE_OFFSET on.
extern const unsigned char *dwarf1_image;
extern std::uint32_t dwarf1_image_size;
extern std::uint32_t dwarf1_image_offset;
extern objfile *dwarf1_objfile;
extern core_addr dwarf1_base_address;
extern int dwarf1_language;
extern const language_definition *dwarf1_language_record;
// The ".line" table of the unit being read in, or null.
extern std::vector<unsigned char> *dwarf1_line_table;
// DIEs whose attributes were read in this read-in.
extern int dwarf1_die_count;

constexpr int dwarf1_fundamental_type_count = 29;
extern type *dwarf1_fundamental_types[dwarf1_fundamental_type_count];
// One slot per 4 bytes of the unit being read in.
extern std::vector<type *> dwarf1_user_types;

void dwarf1_complaint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// "DIE @ 0x%x \"%s\", " + the text, with the DIE's reference and name.
void dwarf1_die_complaint(const dwarf1_die_info &die, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// ------------------------------------------------------------------ DIEs

std::int64_t dwarf1_target_integer(const dwarf1_die_info &die, const unsigned char *at,
                                   int size, bool is_signed);
// Clears DIE and reads the length and tag of the DIE at POS of the image.
void dwarf1_die_basics(dwarf1_die_info *die, const unsigned char *pos);
void dwarf1_die_attributes(dwarf1_die_info *die);
// The end of DIE's extent: its sibling when that lies after it and inside
// the image, else its own end; a bad sibling gets a complaint.
const unsigned char *dwarf1_die_extent_end(const dwarf1_die_info &die);
core_addr dwarf1_location_value(dwarf1_die_info *die);
// Each enumerator of DIE's element list in the list's order: a value of
// the target's long, then its name.
void dwarf1_read_elements(const dwarf1_die_info &die,
                          const std::function<void(std::int32_t, const char *)> &body);
void dwarf1_set_language(std::uint32_t language, const char *file_name);

// ------------------------------------------------------- read-in, symbols

void dwarf1_process_dies(const unsigned char *pos, const unsigned char *end, objfile *file);
symbol *dwarf1_new_symbol(dwarf1_die_info *die, objfile *file);
// Adds SYM to the list the current scope collects.
void dwarf1_add_to_scope(symbol *sym);
void dwarf1_expand_partial_symtab(psymtab *p);
// The producer's marks in the symbol-table builder and the demangling style.
void dwarf1_note_producer(const char *producer);

// ------------------------------------------------------------------ types

type *dwarf1_die_type(dwarf1_die_info *die);
type *dwarf1_fund_type(const dwarf1_die_info &die, unsigned code);
type *dwarf1_fundamental_type(int id);
type *dwarf1_modified_type(const dwarf1_die_info &die, const unsigned char *modifiers,
                           int count, unsigned base_attribute);
type *dwarf1_lookup_user_type(const dwarf1_die_info &die, std::uint32_t die_ref);
type *dwarf1_alloc_user_type(const dwarf1_die_info &die, std::uint32_t die_ref, type *given);
void dwarf1_structure_scope(dwarf1_die_info *die, const unsigned char *end, objfile *file);
void dwarf1_enumeration_scope(dwarf1_die_info *die, objfile *file);
void dwarf1_array_type(dwarf1_die_info *die);
void dwarf1_pointer_type(dwarf1_die_info *die);
void dwarf1_string_type(dwarf1_die_info *die);
void dwarf1_subroutine_type(dwarf1_die_info *die);
