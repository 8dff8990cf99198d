// The DIE dump printed before an error about a DIE that cannot become a
// type: the tag, abbreviation and offset, then each attribute with its
// form and value.

#include "readers/dwarf2.h"

#include "core/pager.h"
#include "languages/languages.h"

// Writes a DIE as indented text: a header, then a line for each attribute. The attribute's form
// decides which member of its value is read, so the cases here must agree with the member that was
// filled in for that form. Children are mentioned but not descended into; the list printer follows
// the next links and prints each DIE in turn.
void print_die(const die_record *die, ui_file *stream)
{
  print_raw_to(stream, "Die: %s (abbrev = %d, offset = %d)\n", tag_name_of(die->tag),
               static_cast<int>(die->abbrev), static_cast<int>(die->offset));
  print_raw_to(stream, "\thas children: %s\n", bool_name_of(die->has_children));
  print_raw_to(stream, "\tattributes:\n");
  for (std::uint32_t i = 0; i < die->num_attrs; i++) {
    const die_attribute &attr = die->attrs[i];
    print_raw_to(stream, "\t\t%s (%s) ", attr_name_of(attr.name), form_name_of(attr.form));
    switch (attr.form) {
    case DW_FORM_addr:
    case DW_FORM_ref_addr:
      print_raw_to(stream, "address: %s", local_hex_string_default(attr.u.addr));
      break;
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
      // The block's length is printed, not its bytes.
      print_raw_to(stream, "block: size %d", static_cast<int>(attr.u.blk->size));
      break;
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_udata:
      // The fixed-size references listed here are read from the same member as unsigned data, so
      // they too are printed as constants.
      print_raw_to(stream, "constant: %ld", static_cast<long>(attr.u.unsnd));
      break;
    case DW_FORM_sdata:
      print_raw_to(stream, "constant: %ld", static_cast<long>(attr.u.snd));
      break;
    case DW_FORM_string:
    case DW_FORM_strp:
      // A null string is possible, since read_strp_string returns null for empty text, and null
      // must not reach %s.
      print_raw_to(stream, "string: \"%s\"", attr.u.str != nullptr ? attr.u.str : "");
      break;
    case DW_FORM_flag:
      print_raw_to(stream, "flag: %s", attr.u.unsnd != 0 ? "TRUE" : "FALSE");
      break;
    case DW_FORM_indirect:
      print_raw_to(stream, "unexpected attribute form: DW_FORM_indirect");
      break;
    default:
      // Forms without a case, such as DW_FORM_ref8, print their number, and the dump goes on with
      // the next attribute.
      print_raw_to(stream, "unsupported attribute form: %d.", static_cast<int>(attr.form));
      break;
    }
    print_raw_to(stream, "\n");
  }
}

void print_die_list(const die_record *first, ui_file *stream)
{
  for (const die_record *die = first; die != nullptr; die = die->next)
    print_die(die, stream);
}
