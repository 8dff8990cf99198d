// The COFF symbol reader's shared pieces: the working record of one symbol
// table entry, the state of one read, and the operations its files call in
// each other.  The reader reads COFF symbols in one pass straight into full
// symbol tables; its names live in their own namespace, apart from the
// object-file library's canonical COFF records.
#pragma once

#include "core/format_cells.h"
#include "objfile-lib/coff.h"

#include <cstdint>
#include <string>
#include <vector>

struct objfile;
struct symbol;
struct symtab;
struct type;
struct kaz_file;

namespace coff_reader {

// One symbol entry as the pass reads it.
struct coff_symbol {
  const char *name = nullptr;
  // The inline name, NUL-terminated; NAME points here when the entry had
  // one.
  char inline_name[9] = {};
  int symnum = 0;
  // Its auxiliary entries (cleared when an array or function type finds a
  // zero tag index).
  int naux = 0;
  std::uint32_t value = 0;
  int sclass = 0;
  int secnum = 0;
  // Kept only when it has a bit inside the base or derived masks.
  unsigned type = 0;
};

// The pending opaque-type chain's bucket count.
constexpr int opaque_buckets = 127;

// The state of one read, from the start of the symbol-table pass to the
// end of the read.
struct read_state {
  objfile *file = nullptr;
  kaz_file *kfile = nullptr;
  // The whole symbol table, entries and auxiliary entries.
  std::vector<unsigned char> entries;
  long symbol_count = 0;
  unsigned symbol_size = 18;
  unsigned aux_size = 18;
  unsigned line_size = 6;
  std::uint32_t btmask = N_BTMASK;
  unsigned btshift = N_BTSHFT;
  std::uint32_t tmask = N_TMASK;
  unsigned tshift = N_TSHIFT;
  bool pe_image = false;
  // The string table with its length word; empty when there is none.
  std::vector<char> strings;
  // The line entries from the lowest to the highest position any section
  // has, then one entry of zeros.
  std::vector<unsigned char> lines;
  long lines_start = 0;
  // The index of the next entry to read.
  int running_index = 0;
  // Types by the index of the entry that defines them.
  std::vector<type *> type_vector;
  // The source file whose symtab is open, and its text range.
  std::string last_source_file;
  bool have_source_file = false;
  core_addr source_start = 0;
  core_addr source_end = 0;
  bool within_function = false;
  // The function being read: its entry, raw records, address and line
  // position.
  coff_symbol function_symbol;
  coff_symbol_record function_raw{};
  coff_aux_record function_aux{};
  core_addr function_start = 0;
  std::uint32_t function_lines = 0;
  int first_line = 0;
  core_addr first_line_address = 0;
  int depth = 0;
  std::string file_name;
  bool in_source_file = false;
  long next_file_index = -1;
};

extern read_state state;

// The text offset of the objfile being read.
core_addr text_offset();
// The objfile section index of the COFF section numbered NUMBER.
int section_index_of_symbol(int number);
// The name of RECORD (entry SYMNUM): the inline bytes copied into BUFFER,
// or the string table's text.
const char *symbol_name(const coff_symbol_record &record, char buffer[9], int symnum);
// The file name of a file entry's auxiliary record, after its last "/".
std::string file_name_of(const coff_aux_record &aux, int symnum);
// Converts the entry at INDEX into RECORD and, when it has one, its first
// auxiliary entry into AUX; fills SYM.  Advances the running index past
// the entry and its auxiliary entries.
void read_one_symbol(coff_symbol &sym, coff_symbol_record &record, coff_aux_record &aux);

void read_symbol_table(objfile *file);
symbol *make_symbol(coff_symbol &sym, coff_aux_record &aux, objfile *file);
void enter_line_numbers(std::uint32_t position, int first_line, int last_line);

type *decode_type(coff_symbol &sym, unsigned type_word, coff_aux_record &aux);
type *decode_function_type(coff_symbol &sym, unsigned type_word, coff_aux_record &aux);
void patch_opaque_types(symtab *s);
// Adds SYM (a typedef of a pointer to an incomplete type) to the chain.
void add_opaque_type(symbol *sym);
// Empties the chain at the start of a read.
void forget_opaque_types();

// The storage classes the reader tells apart.
enum : int {
  class_automatic = 1,
  class_external = 2,
  class_static = 3,
  class_register = 4,
  class_external_def = 5,
  class_label = 6,
  class_undefined_label = 7,
  class_member_of_struct = 8,
  class_argument = 9,
  class_struct_tag = 10,
  class_member_of_union = 11,
  class_union_tag = 12,
  class_typedef = 13,
  class_undefined_static = 14,
  class_enum_tag = 15,
  class_member_of_enum = 16,
  class_register_parameter = 17,
  class_bit_field = 18,
  class_block = 100,
  class_function = 101,
  class_end_of_struct = 102,
  class_file = 103,
  class_line = 104,
  class_alias = 105,
  class_hidden = 106,
  class_thumb_external = 130,
  class_thumb_static = 131,
  class_thumb_label = 134,
  class_thumb_external_function = 150,
  class_thumb_static_function = 151,
  class_end_of_function = 255,
};

constexpr bool is_external_class(int sclass)
{
  return sclass == class_external || sclass == class_thumb_external ||
         sclass == class_thumb_external_function;
}
constexpr bool is_static_class(int sclass)
{
  return sclass == class_static || sclass == class_thumb_static ||
         sclass == class_thumb_static_function;
}

// The derived-type codes of one level of a type word.
enum : unsigned {
  derived_none = 0,
  derived_pointer = 1,
  derived_function = 2,
  derived_array = 3,
};

inline unsigned derived_type_of(unsigned type_word)
{
  return (type_word & state.tmask) >> state.btshift;
}
inline bool is_function_entry(unsigned type_word)
{
  return derived_type_of(type_word) == derived_function;
}

}  // namespace coff_reader
