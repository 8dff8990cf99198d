// Relocations: the howto record that describes one relocation type of a
// format, the canonical relocation every reader delivers, the library's
// relocation codes, and the engine that applies relocations to section
// contents, alone or for a whole section as the linkers and the simple
// relocated reader do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objfile-lib/kaz_file.h"

struct kaz_section;
struct kaz_symbol;
struct kaz_link_context;
struct kaz_link_order;

enum kaz_reloc_status : int {
  kaz_reloc_ok = 0,
  kaz_reloc_overflow = 1,
  kaz_reloc_out_of_range = 2,
  // A special function asks for the generic processing.
  kaz_reloc_continue = 3,
  kaz_reloc_not_supported = 4,
  kaz_reloc_other = 5,
  kaz_reloc_undefined = 6,
  kaz_reloc_dangerous = 7,
};

// A plain enumeration: a howto may carry a kind no check knows, which is an
// internal error when it is met.
enum kaz_overflow_kind : unsigned {
  overflow_none = 0,
  overflow_bitfield = 1,
  overflow_signed = 2,
  overflow_unsigned = 3,
};

// The library's relocation codes, from reloc_codes.def.
enum kaz_reloc_code : unsigned {
  KAZ_RELOC_UNINITIALISED = 0,
#define KAZ_RELOC_CODE(suffix, number) KAZ_RELOC_##suffix = number,
#include "objfile-lib/reloc_codes.def"
#undef KAZ_RELOC_CODE
  kaz_reloc_code_count = 776,
};

struct kaz_reloc;

// A howto's own treatment of a relocation: kaz_reloc_continue lets the
// generic code go on, any other status is the result.
using kaz_reloc_special_fn = kaz_reloc_status (*)(kaz_file *file, kaz_reloc *relocation,
                                                  kaz_symbol *symbol, void *data,
                                                  kaz_section *section, kaz_file *output,
                                                  char **message);

struct kaz_howto {
  unsigned howto_code;
  unsigned right_shift;
  // 0 one byte, 1 two, 2 four, 3 nothing stored, 4 eight, 8 sixteen;
  // -1 and -2 two and four bytes with the value negated.
  int size_code;
  unsigned bit_width;
  bool is_pc_relative;
  unsigned bit_offset;
  kaz_overflow_kind overflow_kind;
  kaz_reloc_special_fn special_fn;
  const char *howto_name;
  // The addend lives in the section contents.
  bool addend_in_place;
  std::uint32_t source_mask;
  std::uint32_t field_mask;
  // A pc-relative value is also taken relative to the place itself.
  bool pc_offset_included;
};

// One canonical relocation.  Readers hand out null-terminated arrays of
// pointers to them.
struct kaz_reloc {
  // Points into the symbol array the relocations were read with.
  kaz_symbol **reloc_symbol_slot;
  // In target bytes from the start of the section.
  kaz_vma reloc_offset;
  std::int32_t reloc_addend;
  const kaz_howto *reloc_howto;
};

// The relocations a constructor section collects, in order; a section's
// ctor_chain points at the first.
struct kaz_reloc_chain {
  kaz_reloc relent;
  kaz_reloc_chain *next;
};

// Fills RELOCS with pointers to the first COUNT records of CHAIN and a
// closing null; gives how many it stored.
unsigned kaz_hand_out_reloc_chain(const kaz_reloc_chain *chain, unsigned count, kaz_reloc **relocs);

extern const kaz_howto kaz_howto_32;

// "KAZ_RELOC_..." for a listed code, else null.
const char *kaz_reloc_code_name(unsigned code);

// Bytes the howto's field takes; an unknown size code is an internal error.
unsigned kaz_get_reloc_size(const kaz_howto *howto);
kaz_reloc_status kaz_check_overflow(kaz_overflow_kind kind, unsigned bit_width,
                                    unsigned right_shift, unsigned address_bits,
                                    std::uint32_t value);
// Applies RELOCATION to DATA, the contents of SECTION; OUTPUT is the file a
// relocatable link writes, else null.  The record's offset and addend are
// changed as well.
kaz_reloc_status kaz_perform_relocation(kaz_file *file, kaz_reloc *relocation, void *data,
                                        kaz_section *section, kaz_file *output, char **message);
// The same for relocatable output, whose DATA_START holds the section's
// bytes from DATA_START_OFFSET on.
kaz_reloc_status kaz_apply_reloc_in_place(kaz_file *file, kaz_reloc *relocation,
                                          void *data_start, kaz_vma data_start_offset,
                                          kaz_section *section, char **message);
// VALUE + ADDEND into the field at OFFSET of CONTENTS, the bytes of SECTION.
kaz_reloc_status kaz_link_relocate_field(const kaz_howto *howto, kaz_file *file,
                                         kaz_section *section, unsigned char *contents,
                                         kaz_vma offset, kaz_vma value, kaz_vma addend);
kaz_reloc_status _kaz_relocate_contents(const kaz_howto *howto, kaz_file *file,
                                        kaz_vma value, unsigned char *place);

const kaz_howto *kaz_howto_lookup(kaz_file *file, unsigned code);
const kaz_howto *kaz_default_howto_lookup(kaz_file *file, unsigned code);

bool kaz_generic_relax_pass(kaz_file *file, kaz_section *section, kaz_link_context *context,
                            bool *again);
bool kaz_generic_section_gc(kaz_file *file, kaz_link_context *context);
bool kaz_generic_section_merge(kaz_file *file, kaz_link_context *context);

// The contents of the link order's input section with its relocations
// applied, in BUFFER; null on failure.
unsigned char *kaz_generic_get_relocated_section_contents(kaz_file *output,
                                                          kaz_link_context *context,
                                                          kaz_link_order *order,
                                                          unsigned char *buffer, bool relocatable,
                                                          kaz_symbol **symbols);
// SECTION's contents with every relocation applied against FILE's own
// symbols, as a one-file link sees them; into BUFFER (at least the stored
// size) or a new buffer from kaz_alloc that the caller frees.  Null on
// failure.  The section is left as it was found.
unsigned char *kaz_simple_get_relocated_section_contents(kaz_file *file, kaz_section *section,
                                                         unsigned char *buffer);
