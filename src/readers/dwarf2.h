// The DWARF 2 reader's own records and the functions its files share: the
// sections in memory, unit headers, abbreviations, DIEs with their
// attributes, partial DIEs, the reader-wide state of one scan or read-in,
// and the entry points of the symbol, type and line-number layers.
#pragma once

#include "core/format_cells.h"
#include "readers/dwarf_expr.h"
#include "readers/dwarf_location.h"
#include "support/obstack.h"
#include "symtab/symbols.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct kaz_file;
struct kaz_section;
struct objfile;
struct psymtab;
struct type;
struct ui_file;
struct language_definition;
struct pending_symbol_chunk;

// DWARF codes the reader acts on, named as the standard names them.
enum dwarf2_tag : std::uint32_t {
  DW_TAG_padding = 0x00,
  DW_TAG_array_type = 0x01,
  DW_TAG_class_type = 0x02,
  DW_TAG_enumeration_type = 0x04,
  DW_TAG_formal_parameter = 0x05,
  DW_TAG_imported_declaration = 0x08,
  DW_TAG_label = 0x0a,
  DW_TAG_lexical_block = 0x0b,
  DW_TAG_member = 0x0d,
  DW_TAG_pointer_type = 0x0f,
  DW_TAG_reference_type = 0x10,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_string_type = 0x12,
  DW_TAG_structure_type = 0x13,
  DW_TAG_subroutine_type = 0x15,
  DW_TAG_typedef = 0x16,
  DW_TAG_union_type = 0x17,
  DW_TAG_unspecified_parameters = 0x18,
  DW_TAG_common_block = 0x1a,
  DW_TAG_common_inclusion = 0x1b,
  DW_TAG_inheritance = 0x1c,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_ptr_to_member_type = 0x1f,
  DW_TAG_subrange_type = 0x21,
  DW_TAG_base_type = 0x24,
  DW_TAG_const_type = 0x26,
  DW_TAG_enumerator = 0x28,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_variable = 0x34,
  DW_TAG_volatile_type = 0x35,
  DW_TAG_namespace = 0x39,
  DW_TAG_imported_module = 0x3a,
};

enum dwarf2_attr : std::uint32_t {
  DW_AT_sibling = 0x01,
  DW_AT_location = 0x02,
  DW_AT_name = 0x03,
  DW_AT_byte_size = 0x0b,
  DW_AT_bit_offset = 0x0c,
  DW_AT_bit_size = 0x0d,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_language = 0x13,
  DW_AT_string_length = 0x19,
  DW_AT_comp_dir = 0x1b,
  DW_AT_const_value = 0x1c,
  DW_AT_containing_type = 0x1d,
  DW_AT_lower_bound = 0x22,
  DW_AT_prototyped = 0x27,
  DW_AT_upper_bound = 0x2f,
  DW_AT_abstract_origin = 0x31,
  DW_AT_accessibility = 0x32,
  DW_AT_address_class = 0x33,
  DW_AT_artificial = 0x34,
  DW_AT_count = 0x37,
  DW_AT_data_member_location = 0x38,
  DW_AT_decl_line = 0x3b,
  DW_AT_declaration = 0x3c,
  DW_AT_encoding = 0x3e,
  DW_AT_external = 0x3f,
  DW_AT_frame_base = 0x40,
  DW_AT_macro_info = 0x43,
  DW_AT_specification = 0x47,
  DW_AT_type = 0x49,
  DW_AT_virtuality = 0x4c,
  DW_AT_vtable_elem_location = 0x4d,
  DW_AT_entry_pc = 0x52,
  DW_AT_ranges = 0x55,
  DW_AT_linkage_name_vendor = 0x2007,
  DW_AT_ZUB_vector = 0x2107,
};

enum dwarf2_form : std::uint32_t {
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
};

enum dwarf2_encoding : std::uint32_t {
  DW_ATE_address = 1,
  DW_ATE_boolean = 2,
  DW_ATE_complex_float = 3,
  DW_ATE_float = 4,
  DW_ATE_signed = 5,
  DW_ATE_signed_char = 6,
  DW_ATE_unsigned = 7,
  DW_ATE_unsigned_char = 8,
};

// Accessibility and virtuality codes of members and bases.
enum : std::uint32_t {
  DW_ACCESS_public = 1,
  DW_ACCESS_protected = 2,
  DW_ACCESS_private = 3,
  DW_VIRTUALITY_none = 0,
  DW_VIRTUALITY_virtual = 1,
  DW_VIRTUALITY_pure_virtual = 2,
};

// ---------------------------------------------------------------- sections

// One read section in memory; null contents when absent or empty.
struct dwarf2_section_buffer {
  const unsigned char *contents;
  std::uint32_t size;
};

// Where a section lies in the file, as dwarf2_present found it.
struct dwarf2_section_place {
  long file_pos;
  std::uint32_t size;
  kaz_section *section;
};

enum dwarf2_section_id : int {
  dwarf2_info,
  dwarf2_abbrev,
  dwarf2_line,
  dwarf2_str,
  dwarf2_macinfo,
  dwarf2_ranges,
  dwarf2_pubnames,
  dwarf2_aranges,
  dwarf2_loc,
  dwarf2_frame,
  dwarf2_eh_frame,
  dwarf2_section_count,
};
extern const char *const dwarf2_section_names[dwarf2_section_count];
extern dwarf2_section_place dwarf2_section_places[dwarf2_section_count];

// The six sections read, of the file being scanned or the unit being read.
// The macro information, the largest of them in a program built for its
// macros, is read again a window at a time as each unit's entries are
// decoded, unless relocations must be applied to it: its place is then in
// macinfo_in_file and macinfo has no contents.
struct dwarf2_section_set {
  dwarf2_section_buffer info, abbrev, line, str, macinfo, ranges;
  dwarf2_section_place macinfo_in_file;
};
extern dwarf2_section_set dwarf2_sections;

const unsigned char *load_debug_section(objfile *file, long file_pos, std::uint32_t size,
                                        kaz_section *section);
// The error of load_debug_section when SIZE bytes at FILE_POS are not all
// in the file, or when a read of them fails.
void check_debug_section_place(objfile *file, long file_pos, std::uint32_t size);
[[noreturn]] void debug_section_unreadable(objfile *file);

// ------------------------------------------------------------ reader state

// Reader-wide state of the one scan or read-in in progress.
extern objfile *dwarf2_objfile;
extern std::uint32_t unit_offset;
extern core_addr unit_base_address;
extern int unit_language;
extern const language_definition *unit_language_record;
// DIE data of one unit: attribute arrays, blocks, DIEs, abbreviations.
extern obstack die_obstack;

// Every error of the reader: "Dwarf Error: " + the text + " [in module %s]".
[[noreturn]] void dwarf2_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// TEXT + " [in module %s]", without the prefix (the strp errors).
[[noreturn]] void dwarf2_module_error(const char *text);
void dwarf2_complaint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The complaints several layers share; each is one format text.
void complain_location_too_complex();
void complain_invalid_attribute_form(const char *attribute, const char *where);

// --------------------------------------------------------- primitive reads

// A bounded position: every read checks END first.  A read that would pass
// it reads nothing, yields 0 and sets OVERRUN, leaving the position at END;
// callers look at OVERRUN where the data must stop (a DIE, a header, an
// opcode) and report the damage in their own terms.
struct dwarf2_cursor {
  const unsigned char *pos;
  const unsigned char *end;
  bool overrun;

  std::size_t remaining() const { return static_cast<std::size_t>(end - pos); }
  // Advances by N bytes when they are there; false (and OVERRUN) otherwise.
  bool take(std::size_t n, const unsigned char **start)
  {
    if (overrun || remaining() < n) {
      overrun = true;
      pos = end;
      return false;
    }
    if (start != nullptr)
      *start = pos;
    pos += n;
    return true;
  }
  bool skip(std::size_t n) { return take(n, nullptr); }
};
dwarf2_cursor cursor_over(const unsigned char *start, const unsigned char *end);

struct unit_header;

inline std::uint8_t get_u8(kaz_file *, dwarf2_cursor &c)
{
  const unsigned char *at;
  return c.take(1, &at) ? *at : 0;
}
std::int8_t get_s8(kaz_file *file, dwarf2_cursor &c);
std::uint16_t get_u16(kaz_file *file, dwarf2_cursor &c);
std::int16_t get_s16(kaz_file *file, dwarf2_cursor &c);
std::uint32_t get_u32(kaz_file *file, dwarf2_cursor &c);
std::int32_t get_s32(kaz_file *file, dwarf2_cursor &c);
std::uint64_t get_u64(kaz_file *file, dwarf2_cursor &c);
core_addr read_address(kaz_file *file, dwarf2_cursor &c, const unit_header &header);
std::uint32_t read_offset(kaz_file *file, dwarf2_cursor &c, const unit_header &header);
// Sets the header's offset size and length-field size.
std::uint32_t read_unit_length(kaz_file *file, dwarf2_cursor &c, unit_header *header);
// Bits beyond the 32 of the result are dropped.
inline std::uint32_t get_uleb128(dwarf2_cursor &c)
{
  std::uint32_t result = 0;
  unsigned shift = 0;
  for (;;) {
    const unsigned char *at;
    if (!c.take(1, &at))
      return 0;
    if (shift < 32)
      result |= static_cast<std::uint32_t>(*at & 0x7f) << shift;
    shift += 7;
    if ((*at & 0x80) == 0)
      return result;
  }
}
std::int32_t get_sleb128(dwarf2_cursor &c);
// Null for an empty text; a text without its NUL before END is an overrun.
inline const char *read_inline_string(dwarf2_cursor &c)
{
  if (c.overrun)
    return nullptr;
  const void *nul = std::memchr(c.pos, '\0', c.remaining());
  if (nul == nullptr) {
    c.skip(c.remaining() + 1);
    return nullptr;
  }
  const char *text = reinterpret_cast<const char *>(c.pos);
  c.pos = static_cast<const unsigned char *>(nul) + 1;
  return *text != '\0' ? text : nullptr;
}
const char *read_strp_string(kaz_file *file, dwarf2_cursor &c, const unit_header &header);

// ------------------------------------------------------------ unit headers

constexpr int abbrev_hash_size = 121;

struct attr_spec {
  std::uint32_t name;
  std::uint32_t form;
};

struct abbrev_entry {
  std::uint32_t number;
  std::uint32_t tag;
  std::uint8_t has_children;
  std::uint32_t num_attrs;
  attr_spec *attrs;
  abbrev_entry *next;
};

struct die_record;

struct unit_header {
  std::uint32_t length;
  std::uint16_t version;
  std::uint32_t abbrev_offset;
  std::uint8_t addr_size;
  std::int8_t signed_addr_p;
  std::uint32_t offset_size;
  std::uint32_t initial_length_size;
  std::uint32_t offset;
  const unsigned char *header_pos;
  const unsigned char *first_die_pos;
  // One past the unit's last byte: no DIE, attribute or number of the unit
  // is read beyond it.
  const unsigned char *end;
  abbrev_entry *abbrevs[abbrev_hash_size];
  die_record *dies;
};

// Reads the header at C as it stands; the cursor is left at the unit DIE,
// or marked overrun when the header's own bytes are not all there.
void read_comp_unit_head(unit_header *header, dwarf2_cursor &c, kaz_file *file);
// The header at OFFSET of .debug_info with every check of the unit scan:
// its version, abbreviation offset, length and address size.
void read_checked_unit_head(unit_header *header, std::uint32_t offset, kaz_file *file);

// ---------------------------------------------------------- abbreviations

void read_abbrev_table(kaz_file *file, unit_header *header);
abbrev_entry *lookup_abbrev(std::uint32_t number, const unit_header *header);
void free_abbrev_table(abbrev_entry **heads);

// ------------------------------------------------------------------- DIEs

struct attr_block {
  std::uint32_t size;
  const unsigned char *data;
};

// One attribute.  The form tags the value: an address for the address
// forms, a number for data, flag and reference forms, a text for the
// string forms and a block for the block forms.
struct die_attribute {
  std::uint32_t name;
  std::uint32_t form;
  union {
    core_addr addr;
    std::uint32_t unsnd;
    std::int32_t snd;
    const char *str;
    attr_block *blk;
  } u;
};

struct die_record {
  std::uint32_t tag;
  std::uint16_t has_children;
  std::uint32_t abbrev;
  std::uint32_t offset;
  std::uint32_t num_attrs;
  die_attribute *attrs;
  die_record *next;
  struct type *type;
  // How many readers of this DIE's type are under way.  A chain of types
  // may lead back to a DIE whose type is being made: through a structure,
  // which is cached at once, the second visit ends there; a third visit
  // means a chain that nothing caches (a const type of itself).
  std::uint8_t type_visits;
};

struct partial_entry {
  std::uint32_t tag;
  std::uint8_t has_children;
  std::uint32_t external;
  std::uint32_t declaration;
  bool typed;
  std::uint32_t offset;
  std::uint32_t abbrev;
  const char *name;
  bool has_pc_info;
  core_addr lowpc;
  core_addr highpc;
  attr_block *locdesc;
  std::uint32_t language;
  const unsigned char *sibling;
};

bool attribute_is_block(const die_attribute *attr);
bool attribute_is_string(const die_attribute *attr);
bool attribute_is_reference(const die_attribute *attr);
// The attribute's address, constant, flag or reference offset; false (the
// value is absent) for blocks and strings.
bool attribute_number(const die_attribute *attr, std::uint32_t *value);
// The attribute's text; null for any form but the string forms.
const char *attribute_string(const die_attribute *attr);
// The attribute's block; null for any form but the block forms.
attr_block *attribute_block(const die_attribute *attr);

void read_attr(die_attribute *attr, const attr_spec &spec, kaz_file *file, dwarf2_cursor &c,
               const unit_header &header);
// Both read the DIE at C, which the unit's end bounds.
void read_die_full(die_record *die, kaz_file *file, dwarf2_cursor &c, const unit_header &header);
void read_die_partial(partial_entry *part, kaz_file *file, dwarf2_cursor &c,
                      const unit_header &header);
// Reads the unit's DIEs from C into one list, also indexed by offset.
die_record *read_unit_dies(dwarf2_cursor &c, kaz_file *file, const unit_header &header);
void release_die_list(die_record *first);

die_attribute *die_attribute_of(const die_record *die, std::uint32_t name);
// The attribute's number, or FALLBACK when it is absent or not a number.
std::uint32_t die_number(const die_record *die, std::uint32_t name, std::uint32_t fallback);
// The attribute's text, or null.
const char *die_string(const die_record *die, std::uint32_t name);
bool die_flag(const die_record *die, std::uint32_t name);
bool die_is_decl_only(const die_record *die);
die_record *die_sibling(const die_record *die);
// The first child, or null.
die_record *die_first_child(const die_record *die);
const char *die_linkage_name(const die_record *die);
std::uint32_t die_ref_offset(const die_attribute *attr);
die_record *find_die_by_offset(std::uint32_t offset);
void enter_die_ref(std::uint32_t offset, die_record *die);

// References followed from one DIE to the next (declarations, origins)
// before the search gives up: damaged input may link DIEs in a ring.
constexpr int max_reference_links = 16;

// How deep the read-in may nest scopes within scopes and types within
// types; real programs stay far below it, damaged ones would exhaust the
// stack.  Each level holds one of these while it is read.
constexpr int max_read_in_depth = 1000;
class read_in_depth_guard {
public:
  explicit read_in_depth_guard(const die_record *die);
  ~read_in_depth_guard();
  read_in_depth_guard(const read_in_depth_guard &) = delete;
  read_in_depth_guard &operator=(const read_in_depth_guard &) = delete;
};

// ------------------------------------------------------------- name tables

const char *tag_name_of(std::uint32_t tag);
const char *attr_name_of(std::uint32_t attr);
const char *form_name_of(std::uint32_t form);
const char *op_name_of(std::uint32_t op);
const char *bool_name_of(std::uint32_t value);
const char *encoding_name_of(std::uint32_t encoding);

void print_die(const die_record *die, ui_file *stream);
void print_die_list(const die_record *first, ui_file *stream);

// ------------------------------------------------------ units and psymtabs

// What a psymtab keeps to be read in long after the scan of its file.
struct dwarf2_unit_info {
  dwarf2_section_set sections;
  std::uint32_t unit_offset;
};

// Scans the sections now in dwarf2_sections into FILE's psymtabs.
void dwarf2_scan_loaded_sections(objfile *file, kaz_file *kfile, int mainline);
void set_unit_language(std::uint32_t dwarf_language);
void dwarf2_expand_partial_symtab(psymtab *p);

// ---------------------------------------------------------- full symbols

// Flags of the last decode_location_simple.
extern bool loc_in_register;
extern bool loc_register_relative;
extern int loc_base_register;
extern bool loc_dereferenced;
// The frame base of the function being read: a DWARF register (-1
// unknown) and an offset.
extern int fb_register;
extern std::int32_t fb_offset;
// The list new local-like symbols go to.
extern pending_symbol_chunk **scope_list;

struct unit_function {
  const char *name;
  core_addr lowpc;
  core_addr highpc;
  bool seen_line;
};
extern std::vector<unit_function> unit_functions;

// Forgets what the last unit read in left: its fundamental types, its
// functions, its scope and frame base.
void reset_unit_state();
void process_die(die_record *die, objfile *file, const unit_header &header);
symbol *dwarf2_new_symbol(die_record *die, struct type *given_type, objfile *file,
                          const unit_header &header);
int die_pc_range(const die_record *die, core_addr *lowpc, core_addr *highpc, objfile *file,
                 const unit_header &header);
core_addr decode_location_simple(const attr_block *blk, objfile *file, const unit_header &header);
// DW_AT_data_member_location: a block decoded, a constant as it is.
core_addr decode_member_location(const die_attribute *attr, objfile *file,
                                 const unit_header &header);
void attach_location_expression(const die_attribute *attr, symbol *sym, const unit_header &header,
                                objfile *file);
void process_children(die_record *die, objfile *file, const unit_header &header);

// ------------------------------------------------------------------ types

constexpr int dwarf2_fundamental_type_count = 29;
// The unit language's fundamental types, made on first use.
extern struct type *unit_fundamental_types[dwarf2_fundamental_type_count];
struct type *unit_fundamental_type(objfile *file, int id);
// COUNT, or the most fields a type record holds (with a complaint).
int clamp_field_count(std::size_t count, const die_record *die);

struct type *read_type_die(die_record *die, objfile *file, const unit_header &header);
struct type *die_declared_type(die_record *die, objfile *file, const unit_header &header);
struct type *containing_type_of(die_record *die, objfile *file, const unit_header &header);
struct type *type_of_die(die_record *die, objfile *file, const unit_header &header);

void dwarf2_base_type(die_record *die, objfile *file, const unit_header &header);
void dwarf2_array_type(die_record *die, objfile *file, const unit_header &header);
void dwarf2_enum_type(die_record *die, objfile *file, const unit_header &header);
void dwarf2_struct_type(die_record *die, objfile *file, const unit_header &header);
void dwarf2_function_type(die_record *die, objfile *file, const unit_header &header);
void read_tag_pointer_type(die_record *die, objfile *file, const unit_header &header);
void dwarf2_reference_type(die_record *die, objfile *file, const unit_header &header);
void dwarf2_member_pointer_type(die_record *die, objfile *file, const unit_header &header);
void dwarf2_string_type(die_record *die, objfile *file, const unit_header &header);
void dwarf2_typedef_type(die_record *die, objfile *file, const unit_header &header);
void dwarf2_const_type(die_record *die, objfile *file, const unit_header &header);
void dwarf2_volatile_type(die_record *die, objfile *file, const unit_header &header);

// ----------------------------------------------------------- line numbers

struct line_file_entry {
  const char *name;
  std::uint32_t dir_index;
  std::uint32_t mod_time;
  std::uint32_t length;
};

struct line_program_header {
  std::uint32_t total_length;
  std::uint16_t version;
  std::uint32_t header_length;
  std::uint8_t minimum_instruction_length;
  std::uint8_t default_is_stmt;
  std::int8_t line_base;
  std::uint8_t line_range;
  std::uint8_t opcode_base;
  std::vector<std::uint8_t> standard_opcode_lengths;
  std::vector<const char *> include_directories;
  std::vector<line_file_entry> file_names;
  const unsigned char *program_start;
  const unsigned char *program_end;
};

line_program_header *read_line_program_header(std::uint32_t offset, kaz_file *file,
                                              const unit_header &header);
void run_line_program(line_program_header *lh, const char *comp_dir, kaz_file *file,
                      const unit_header &header);
void start_line_subfile(const char *name, const char *dirname);
core_addr snap_to_function_start(core_addr address);
void release_line_header(void *lh);
void line_program_add_dir(line_program_header *lh, const char *name);
void line_program_add_file(line_program_header *lh, const char *name, std::uint32_t dir_index,
                           std::uint32_t mod_time, std::uint32_t length);

// ------------------------------------------------------- macro information

struct macro_source;
// Replays the unit's entries at OFFSET of ".debug_macinfo" into the
// builder's pending macro table, naming files through LH.
void decode_macro_info(line_program_header *lh, std::uint32_t offset, const char *comp_dir,
                       kaz_file *kfile, const unit_header &header, objfile *file);
// The full name of file FILE_INDEX of LH's table (a heap string).
char *macro_file_name(std::uint32_t file_index, line_program_header *lh, const char *comp_dir);
macro_source *open_macro_source(std::uint32_t file_index, int line, macro_source *current,
                                const char *comp_dir, line_program_header *lh, objfile *file);
// TEXT is "NAME REPLACEMENT" or "NAME(ARGS) REPLACEMENT".
void define_macro_from_text(macro_source *file, int line, const char *text);
