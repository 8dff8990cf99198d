// Debugging information entries: attribute values in every form, full DIEs
// with all their attributes, the partial DIEs the unit scan reads, a
// unit's DIE list with its index by offset, and the queries that walk
// children, siblings and the references between DIEs.

#include "readers/dwarf2.h"

#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The DIEs of the unit read in full, in reading order and so by offset.
std::vector<die_record *> unit_die_index;

// Offsets count from the start of .debug_info, not from the unit, so they can be compared directly
// with what die_ref_offset returns.
std::uint32_t info_offset_of(const unsigned char *pos)
{
  return static_cast<std::uint32_t>(pos - dwarf2_sections.info.contents);
}

[[noreturn]] void die_runs_off(std::uint32_t offset)
{
  dwarf2_error("DIE at offset 0x%lx runs past the end of its compilation unit",
               static_cast<unsigned long>(offset));
}

// The block's record lives on the DIE obstack. When fewer than SIZE bytes are left, the block
// becomes empty, so nobody trusts a length that the data does not back.
attr_block *read_block(dwarf2_cursor &c, std::uint32_t size)
{
  auto *blk = static_cast<attr_block *>(obstack_take(&die_obstack, sizeof(attr_block)));
  blk->size = size;
  blk->data = nullptr;
  if (!c.take(size, &blk->data))
    blk->size = 0;
  return blk;
}

// read_die_full returns on code 0 before it sets any other field than the offset, so abbrev stays
// 0 and marks the entry that closes a list of children.
bool is_null_entry(const die_record *die)
{
  return die->abbrev == 0;
}

// The DIE a specification or abstract origin at offset TARGET names, read
// as a partial DIE: only inside this unit, whose abbreviations it uses.
bool follow_partial_reference(partial_entry *part, std::uint32_t target, kaz_file *file,
                              const unit_header &header, int links);

// LINKS counts the references followed so far. This function and follow_partial_reference call
// each other, and that count is what ends a circle of DIEs that name one another.
void read_partial(partial_entry *part, kaz_file *file, dwarf2_cursor &c, const unit_header &header,
                  int links)
{
  std::memset(part, 0, sizeof *part);
  const unsigned char *start = c.pos;
  std::uint32_t offset = info_offset_of(start);
  std::uint32_t number = get_uleb128(c);
  if (c.overrun)
    die_runs_off(offset);
  // The caller recognises the end of a list of children by abbrev still being 0; offset is left at
  // 0 too.
  if (number == 0)
    return;
  abbrev_entry *abbrev = lookup_abbrev(number, &header);
  if (abbrev == nullptr)
    dwarf2_error("Could not find abbrev number %d", static_cast<int>(number));
  part->tag = abbrev->tag;
  part->has_children = abbrev->has_children;
  part->abbrev = number;
  part->offset = offset;

  bool has_low = false, has_high = false;
  const die_attribute *reference = nullptr;
  die_attribute reference_copy{};
  bool have_sibling = false;
  std::uint32_t sibling_offset = 0;
  // Attributes of no interest are read as well: nothing but its form tells how long a value is, so
  // skipping one would lose the place of the next.
  for (std::uint32_t i = 0; i < abbrev->num_attrs; i++) {
    die_attribute attr;
    read_attr(&attr, abbrev->attrs[i], file, c, header);
    if (c.overrun)
      die_runs_off(offset);
    std::uint32_t number_value = 0;
    bool is_number = attribute_number(&attr, &number_value);
    switch (attr.name) {
    case DW_AT_name:
      if (part->name == nullptr)
        part->name = attribute_string(&attr);
      break;
    case DW_AT_linkage_name_vendor:
      // A linkage name wins in either order: it overwrites a plain name already stored, and
      // DW_AT_name fills the field only while it is empty.
      if (attribute_is_string(&attr))
        part->name = attribute_string(&attr);
      break;
    case DW_AT_low_pc:
      has_low = is_number;
      part->lowpc = number_value;
      break;
    case DW_AT_high_pc:
      has_high = is_number;
      part->highpc = number_value;
      break;
    case DW_AT_location:
      if (attribute_is_block(&attr))
        part->locdesc = attr.u.blk;
      else if (attr.form == DW_FORM_data4 || attr.form == DW_FORM_data8)
        complain_location_too_complex();
      else
        complain_invalid_attribute_form("DW_AT_location", "partial symbol information");
      break;
    case DW_AT_language:
      part->language = number_value;
      break;
    case DW_AT_external:
      part->external = number_value;
      break;
    case DW_AT_declaration:
      part->declaration = number_value;
      break;
    case DW_AT_type:
      part->typed = true;
      break;
    case DW_AT_abstract_origin:
    case DW_AT_specification:
      // ATTR ends with this turn of the loop, so the reference is copied out. It is followed only
      // after the loop, when it is known whether the DIE has a name of its own.
      reference_copy = attr;
      reference = &reference_copy;
      break;
    case DW_AT_sibling:
      if (attr.form == DW_FORM_ref_addr)
        dwarf2_complaint("ignoring absolute DW_AT_sibling");
      else if (attribute_is_reference(&attr)) {
        have_sibling = true;
        sibling_offset = die_ref_offset(&attr);
      }
      break;
    default:
      break;
    }
  }

  // A sibling must lie after this DIE and inside its unit: anything else
  // would revisit DIEs or leave the unit.
  if (have_sibling) {
    // The check waits until here because the cursor only now stands at the DIE's end. If the
    // attributes end at 0x52 and the unit at 0x200, a sibling from 0x52 up to and including 0x200
    // is accepted, while 0x40 is ignored.
    if (sibling_offset >= info_offset_of(c.pos) && sibling_offset <= info_offset_of(header.end))
      part->sibling = dwarf2_sections.info.contents + sibling_offset;
    else
      dwarf2_complaint("bad DW_AT_sibling 0x%lx of the DIE at offset 0x%lx ignored",
                       static_cast<unsigned long>(sibling_offset),
                       static_cast<unsigned long>(offset));
  }

  if (reference != nullptr && part->name == nullptr) {
    partial_entry origin;
    // ORIGIN is uninitialised until read_partial clears it, so it may be looked at only when the
    // call returns true.
    if (follow_partial_reference(&origin, die_ref_offset(reference), file, header, links + 1)) {
      if (origin.name != nullptr) {
        part->name = origin.name;
        // Only a nonzero flag is taken over, so an origin without it cannot clear what this DIE
        // said itself.
        if (origin.external != 0)
          part->external = origin.external;
      }
    }
  }

  // An empty or reversed range does not count as code. A range of 0 to 0x20 counts only in a file
  // with relocations, where code may start at address 0; 0x1000 to 0x1040 counts in either kind.
  part->has_pc_info = has_low && has_high && part->lowpc < part->highpc &&
                      (part->lowpc != 0 || (file->file_flags & FILE_HAS_RELOCS) != 0);
}

bool follow_partial_reference(partial_entry *part, std::uint32_t target, kaz_file *file,
                              const unit_header &header, int links)
{
  // read_die_partial starts at 0 and the first reference arrives here as 1, so at most
  // max_reference_links references are followed from one DIE.
  if (links > max_reference_links)
    return false;
  if (target < info_offset_of(header.first_die_pos) || target >= info_offset_of(header.end))
    return false;
  // A cursor of its own leaves the caller's where it was, so the scan goes on behind the referring
  // DIE.
  dwarf2_cursor c = cursor_over(dwarf2_sections.info.contents + target, header.end);
  read_partial(part, file, c, header, links);
  return true;
}

}  // namespace

// Null is answered with false here and in the similar tests below, so the result of
// die_attribute_of can be passed without a check.
bool attribute_is_block(const die_attribute *attr)
{
  if (attr == nullptr)
    return false;
  switch (attr->form) {
  case DW_FORM_block1:
  case DW_FORM_block2:
  case DW_FORM_block4:
  case DW_FORM_block:
    return true;
  default:
    return false;
  }
}

bool attribute_is_string(const die_attribute *attr)
{
  return attr != nullptr && (attr->form == DW_FORM_string || attr->form == DW_FORM_strp);
}

bool attribute_is_reference(const die_attribute *attr)
{
  if (attr == nullptr)
    return false;
  switch (attr->form) {
  case DW_FORM_ref_addr:
  case DW_FORM_ref1:
  case DW_FORM_ref2:
  case DW_FORM_ref4:
  case DW_FORM_ref8:
  case DW_FORM_ref_udata:
    return true;
  default:
    return false;
  }
}

// VALUE is written only when the result is true. For a unit-relative reference it is the number as
// stored, without the unit's offset; die_ref_offset adds that.
bool attribute_number(const die_attribute *attr, std::uint32_t *value)
{
  if (attr == nullptr || attribute_is_block(attr) || attribute_is_string(attr))
    return false;
  *value = attr->form == DW_FORM_addr ? attr->u.addr : attr->u.unsnd;
  return true;
}

const char *attribute_string(const die_attribute *attr)
{
  return attribute_is_string(attr) ? attr->u.str : nullptr;
}

attr_block *attribute_block(const die_attribute *attr)
{
  return attribute_is_block(attr) ? attr->u.blk : nullptr;
}

// The form alone decides how many bytes are consumed and which member of the union is filled, so a
// reader of the value must choose the member by attr->form. Callers check c.overrun afterwards,
// before they use the value.
void read_attr(die_attribute *attr, const attr_spec &spec, kaz_file *file, dwarf2_cursor &c,
               const unit_header &header)
{
  attr->name = spec.name;
  std::uint32_t form = spec.form;
  // An indirect form names the real one first; a run of them is a loop,
  // not a recursion, however long the data makes it.
  while (form == DW_FORM_indirect && !c.overrun)
    form = get_uleb128(c);
  attr->form = form;
  attr->u.unsnd = 0;
  switch (form) {
  case DW_FORM_addr:
  case DW_FORM_ref_addr:
    attr->u.addr = read_address(file, c, header);
    break;
  case DW_FORM_block2:
    attr->u.blk = read_block(c, get_u16(file, c));
    break;
  case DW_FORM_block4:
    attr->u.blk = read_block(c, get_u32(file, c));
    break;
  case DW_FORM_block:
    attr->u.blk = read_block(c, get_uleb128(c));
    break;
  case DW_FORM_block1:
    attr->u.blk = read_block(c, get_u8(file, c));
    break;
  case DW_FORM_data1:
  case DW_FORM_flag:
  case DW_FORM_ref1:
    attr->u.unsnd = get_u8(file, c);
    break;
  case DW_FORM_data2:
  case DW_FORM_ref2:
    attr->u.unsnd = get_u16(file, c);
    break;
  case DW_FORM_data4:
  case DW_FORM_ref4:
    attr->u.unsnd = get_u32(file, c);
    break;
  case DW_FORM_data8:
  case DW_FORM_ref8:
    // The value kept is 32 bits wide: 0x100000002 is stored as 2.
    attr->u.unsnd = static_cast<std::uint32_t>(get_u64(file, c));
    break;
  case DW_FORM_string:
    attr->u.str = read_inline_string(c);
    break;
  case DW_FORM_strp:
    attr->u.str = read_strp_string(file, c, header);
    break;
  case DW_FORM_sdata:
    attr->u.snd = get_sleb128(c);
    break;
  case DW_FORM_udata:
  case DW_FORM_ref_udata:
    attr->u.unsnd = get_uleb128(c);
    break;
  default:
    // After an overrun the form itself may be meaningless. Leaving quietly lets the caller report
    // the DIE that runs off instead of an unknown form.
    if (c.overrun)
      break;
    dwarf2_error("Cannot handle %s in DWARF reader", form_name_of(form));
  }
}

void read_die_full(die_record *die, kaz_file *file, dwarf2_cursor &c, const unit_header &header)
{
  std::memset(die, 0, sizeof *die);
  // Set before the test for code 0, because null entries go into the offset index too and must
  // keep it sorted.
  die->offset = info_offset_of(c.pos);
  std::uint32_t number = get_uleb128(c);
  if (c.overrun)
    die_runs_off(die->offset);
  if (number == 0)
    return;
  abbrev_entry *abbrev = lookup_abbrev(number, &header);
  if (abbrev == nullptr)
    dwarf2_error("could not find abbrev number %d", static_cast<int>(number));
  die->abbrev = number;
  die->tag = abbrev->tag;
  die->has_children = abbrev->has_children;
  die->num_attrs = abbrev->num_attrs;
  die->attrs = static_cast<die_attribute *>(
      obstack_take(&die_obstack, sizeof(die_attribute) * abbrev->num_attrs));
  for (std::uint32_t i = 0; i < abbrev->num_attrs; i++) {
    read_attr(&die->attrs[i], abbrev->attrs[i], file, c, header);
    if (c.overrun)
      die_runs_off(die->offset);
  }
}

void read_die_partial(partial_entry *part, kaz_file *file, dwarf2_cursor &c,
                      const unit_header &header)
{
  read_partial(part, file, c, header, 0);
}

// The result is a flat list in reading order, linked by next, with the null entries kept in it:
// die_first_child and die_sibling rebuild the tree from them and from has_children. The index is
// cleared first, so lookups find DIEs of the latest unit only.
die_record *read_unit_dies(dwarf2_cursor &c, kaz_file *file, const unit_header &header)
{
  unit_die_index.clear();
  die_record *first = nullptr;
  die_record **link = &first;
  int nesting = 0;
  // A unit that ends at a DIE boundary with levels still open closes them.
  while (c.remaining() > 0) {
    auto *die = static_cast<die_record *>(obstack_take(&die_obstack, sizeof(die_record)));
    read_die_full(die, file, c, header);
    *link = die;
    // LINK is the field that the next DIE goes into. read_die_full clears each record, so the list
    // is properly ended after every step.
    link = &die->next;
    enter_die_ref(die->offset, die);
    if (is_null_entry(die))
      nesting--;
    else if (die->has_children)
      nesting++;
    // A unit DIE with children gives 1, a function with children 2, its closing null 1, the unit's
    // closing null 0, and reading stops. A unit DIE without children stops at once.
    if (nesting <= 0)
      break;
  }
  return first;
}

void release_die_list(die_record *)
{
  // The DIEs live on the DIE obstack and go with it; only the index is
  // this list's own.
  unit_die_index.clear();
  // clear() alone keeps the vector's capacity; this asks for the memory back as well.
  unit_die_index.shrink_to_fit();
}

void enter_die_ref(std::uint32_t offset, die_record *die)
{
  // DIEs arrive in reading order, so the index stays sorted by offset.
  wyr_assert(unit_die_index.empty() || unit_die_index.back()->offset < offset);
  unit_die_index.push_back(die);
}

die_record *find_die_by_offset(std::uint32_t offset)
{
  // lower_bound finds the first DIE at or after OFFSET, so equality must still be checked. With
  // DIEs at 0x2d and 0x40, a search for 0x30 lands on 0x40 and yields null.
  auto at = std::lower_bound(unit_die_index.begin(), unit_die_index.end(), offset,
                             [](const die_record *die, std::uint32_t o) { return die->offset < o; });
  return at != unit_die_index.end() && (*at)->offset == offset ? *at : nullptr;
}

std::uint32_t die_ref_offset(const die_attribute *attr)
{
  switch (attr->form) {
  case DW_FORM_ref_addr:
    return attr->u.addr;
  case DW_FORM_ref1:
  case DW_FORM_ref2:
  case DW_FORM_ref4:
  case DW_FORM_ref8:
  case DW_FORM_ref_udata:
    // These forms count from the start of the unit: 0x2d in a unit at 0x100 means 0x12d.
    // DW_FORM_ref_addr already counts from the start of the section.
    return attr->u.unsnd + unit_offset;
  default:
    dwarf2_complaint("unsupported die ref attribute form: '%s'", form_name_of(attr->form));
    return 0;
  }
}

// The DIE's own attributes come before those of the DIE it refers to, so the attribute returned
// may belong to another DIE.
die_attribute *die_attribute_of(const die_record *die, std::uint32_t name)
{
  // A definition completes its declaration: what it lacks, the DIE its
  // specification or origin names may have.
  for (int links = 0; die != nullptr && links <= max_reference_links; links++) {
    const die_attribute *reference = nullptr;
    for (std::uint32_t i = 0; i < die->num_attrs; i++) {
      die_attribute *attr = &die->attrs[i];
      if (attr->name == name)
        return attr;
      if (attr->name == DW_AT_specification || attr->name == DW_AT_abstract_origin)
        reference = attr;
    }
    if (reference == nullptr)
      return nullptr;
    // An offset at which no DIE of the indexed unit starts gives null, which ends the loop.
    die = find_die_by_offset(die_ref_offset(reference));
  }
  return nullptr;
}

// FALLBACK also stands in for an attribute that is present but holds a block or a string.
std::uint32_t die_number(const die_record *die, std::uint32_t name, std::uint32_t fallback)
{
  std::uint32_t value;
  return attribute_number(die_attribute_of(die, name), &value) ? value : fallback;
}

const char *die_string(const die_record *die, std::uint32_t name)
{
  return attribute_string(die_attribute_of(die, name));
}

bool die_flag(const die_record *die, std::uint32_t name)
{
  return die_number(die, name, 0) != 0;
}

// A definition finds DW_AT_declaration through its specification, so the first test alone would
// take it for a declaration. Having a specification rules that out.
bool die_is_decl_only(const die_record *die)
{
  return die_attribute_of(die, DW_AT_declaration) != nullptr &&
         die_attribute_of(die, DW_AT_specification) == nullptr;
}

die_record *die_first_child(const die_record *die)
{
  // The children flag may be set on a DIE whose list is empty; then the closing null entry follows
  // directly.
  if (!die->has_children || die->next == nullptr || is_null_entry(die->next))
    return nullptr;
  return die->next;
}

die_record *die_sibling(const die_record *die)
{
  die_record *at = die->next;
  if (die->has_children) {
    // LEVEL counts the lists of children still open. For a child with one child of its own it goes
    // 1, 2, 2, 1, 0, and AT then stands just behind the last closing null.
    int level = 1;
    while (at != nullptr && level > 0) {
      if (is_null_entry(at))
        level--;
      else if (at->has_children)
        level++;
      at = at->next;
    }
  }
  // A null entry here closes the parent's list, so DIE was the last child.
  if (at == nullptr || is_null_entry(at))
    return nullptr;
  return at;
}

// Both lookups follow references, so a linkage name found on the declaration is preferred to the
// plain name on the definition itself.
const char *die_linkage_name(const die_record *die)
{
  if (const char *name = die_string(die, DW_AT_linkage_name_vendor))
    return name;
  return die_string(die, DW_AT_name);
}
