// The DWARF 2 line lookup's line programs: a unit's program decoded into
// rows kept in descending address order, the address ranges its sequences
// cover, and the answers for one address from the rows and the functions.
// Nothing of a program is read past its end or its section's.

#include "objfile-lib/dwarf2_lookup.h"

#include "objfile-lib/kaz_bytes.h"
#include "support/catalog.h"

#include <cstring>
#include <vector>

namespace {

// Two sets of codes share this enum and overlap in value: the ext_ ones apply only to the byte
// that follows an op_extended and its length.
enum : std::uint8_t {
  op_extended = 0,
  op_copy = 1,
  op_advance_pc = 2,
  op_advance_line = 3,
  op_set_file = 4,
  op_set_column = 5,
  op_negate_stmt = 6,
  op_set_basic_block = 7,
  op_const_add_pc = 8,
  op_fixed_advance_pc = 9,
  ext_end_sequence = 1,
  ext_set_address = 2,
  ext_define_file = 3,
};

// The caller reads the name first, because in the header an empty name ends the list. The entry is
// appended even on an overrun, which the callers notice through the reader.
bool read_file_entry(dwarf2_reader &r, const char *name, std::vector<dwarf2_file_entry> &files)
{
  dwarf2_file_entry entry{};
  entry.name = name;
  entry.dir_index = r.uleb128();
  entry.mtime = r.uleb128();
  entry.length = r.uleb128();
  files.push_back(entry);
  return !r.overrun;
}

void mangled()
{
  dwarf2_lookup_error("Dwarf Error: mangled line number section.");
}

// Null is also the result for an empty list, so OK alone tells a failed allocation. The bytes are
// copied as they are, which suits only plain types like those used here.
template <typename T> T *pool_copy(kaz_file *file, const std::vector<T> &items, bool *ok)
{
  *ok = true;
  if (items.empty())
    return nullptr;
  auto *out = static_cast<T *>(kaz_pool_alloc(file, items.size() * sizeof(T)));
  if (out == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(out, items.data(), items.size() * sizeof(T));
  return out;
}

// The files grow while the program defines new ones: the table's arrays
// are set again from FILES before each name is asked.
struct file_list {
  dwarf2_line_table *table;
  std::vector<dwarf2_file_entry> files;
  const char *name(std::uint32_t number)
  {
    // Adding an entry can move the vector's storage, so a pointer kept from an earlier call could
    // dangle.
    table->files = files.data();
    table->file_count = static_cast<std::uint32_t>(files.size());
    return dwarf2_file_name(table, number);
  }
};

// A low of 0 counts as nothing noted yet. Addresses 0x40, 0x30 and 0x50 noted in turn give the
// bounds 0x30 to 0x50.
struct sequence_bounds {
  kaz_vma low = 0;
  kaz_vma high = 0;
  void note(kaz_vma address)
  {
    if (low == 0 || address < low)
      low = address;
    if (address > high)
      high = address;
  }
};

}  // namespace

// The unit's line offset, compilation directory and address size must be set beforehand. Besides
// returning the table, this adds the address range of each finished sequence to the unit; null
// means failure.
dwarf2_line_table *dwarf2_decode_lines(dwarf2_unit *unit, dwarf2_lookup_state *state)
{
  kaz_file *file = unit->owner_file;
  if (state->line_buffer == nullptr) {
    bool missing = false;
    if (!dwarf2_read_whole_section(file, ".debug_line", &state->line_buffer, &state->line_size,
                                   &missing)) {
      if (missing)
        dwarf2_lookup_error("Dwarf Error: Can't find .debug_line section.");
      return nullptr;
    }
  }
  if (unit->line_offset >= state->line_size) {
    dwarf2_lookup_error(
        "Dwarf Error: Line offset (%lu) greater than or equal to .debug_line size (%lu).",
        static_cast<unsigned long>(unit->line_offset),
        static_cast<unsigned long>(state->line_size));
    return nullptr;
  }
  auto *table = static_cast<dwarf2_line_table *>(kaz_pool_zalloc(file, sizeof(dwarf2_line_table)));
  if (table == nullptr)
    return nullptr;
  table->owner_file = file;
  table->comp_dir = unit->comp_dir;

  const unsigned char *section_end = state->line_buffer + state->line_size;
  // Until the length is known the section's end is the only bound; the reader is narrowed to the
  // program afterwards.
  dwarf2_reader r{file, state->line_buffer + unit->line_offset, section_end};
  std::uint64_t total_length = r.u32();
  unsigned offset_size = 4;
  // This value announces a 64-bit length in the next eight bytes, and with it an eight-byte header
  // length.
  if (total_length == 0xffffffff) {
    total_length = r.u64();
    offset_size = 8;
  } else if (total_length == 0 && unit->address_size == 8) {
    // With eight-byte addresses a zero first word is taken as part of an eight-byte length, whose
    // value is in the second word.
    total_length = r.u32();
    offset_size = 8;
  }
  // The length is compared with the bytes left before it is added, so a huge one is cut to the
  // section's end and cannot overflow the pointer.
  const unsigned char *program_end =
      total_length > static_cast<std::uint64_t>(section_end - r.pos) ? section_end
                                                                     : r.pos + total_length;
  r.end = program_end;
  r.u16();  // version
  if (offset_size == 4)
    r.u32();
  else
    r.u64();  // header length
  unsigned minimum_instruction_length = r.u8();
  r.u8();  // default is-statement
  int line_base = r.s8();
  unsigned line_range = r.u8();
  unsigned opcode_base = r.u8();
  // The line range is a divisor below, and an opcode base of 0 would leave no element for the
  // first write to the lengths.
  if (r.overrun || line_range == 0 || opcode_base == 0) {
    mangled();
    return nullptr;
  }
  // Indexed by opcode, from 1 up to the base; a base of 10 reads nine lengths.
  std::vector<std::uint8_t> opcode_lengths(opcode_base, 0);
  opcode_lengths[0] = 1;
  for (unsigned i = 1; i < opcode_base; i++)
    opcode_lengths[i] = r.u8();

  std::vector<const char *> dirs;
  // The reader gives null both for the empty text that closes the list and for an overrun, so the
  // loop ends either way. The overrun is checked once, after the files.
  while (const char *dir = r.string())
    dirs.push_back(dir);
  file_list files{table, {}};
  while (const char *name = r.string())
    read_file_entry(r, name, files.files);
  if (r.overrun) {
    mangled();
    return nullptr;
  }
  bool ok = true;
  // The directories must be in the table before the program runs, since file names are joined with
  // them while rows are made.
  table->dirs = pool_copy(file, dirs, &ok);
  if (!ok)
    return nullptr;
  table->dir_count = static_cast<std::uint32_t>(dirs.size());

  // Each pass decodes one sequence, with the address, file, line and column back at their starting
  // values.
  while (r.pos < r.end) {
    kaz_vma address = 0;
    const char *file_name = files.name(1);
    std::uint32_t line = 1;
    std::uint32_t column = 0;
    sequence_bounds bounds;
    bool end_sequence = false;
    while (!end_sequence) {
      std::uint8_t opcode = r.u8();
      // A sequence that the program's end cuts off keeps its rows.
      if (r.overrun)
        break;
      if (opcode >= opcode_base) {
        // One byte moves both address and line. With opcode base 10, line base -5, line range 14
        // and instruction length 1, opcode 75 gives 65: the address grows by 65 / 14 = 4 and the
        // line by -5 + 65 % 14 = 4.
        unsigned adjusted = opcode - opcode_base;
        address += (adjusted / line_range) * minimum_instruction_length;
        line += static_cast<std::uint32_t>(line_base + static_cast<int>(adjusted % line_range));
        if (!dwarf2_add_line_row(table, address, file_name, line, column, false))
          return nullptr;
        bounds.note(address);
        continue;
      }
      switch (opcode) {
      case op_extended: {
        // The length is read but not used to skip: each known operation consumes its own operands,
        // and an unknown one fails the whole table.
        r.uleb128();  // the length
        std::uint8_t extended = r.u8();
        if (r.overrun)
          break;
        switch (extended) {
        case ext_end_sequence:
          end_sequence = true;
          // This row marks where the sequence stops. Its address also becomes the high end of the
          // range added to the unit.
          if (!dwarf2_add_line_row(table, address, file_name, line, column, true))
            return nullptr;
          bounds.note(address);
          if (!dwarf2_add_range(unit, bounds.low, bounds.high))
            return nullptr;
          break;
        case ext_set_address:
          address = r.address(unit->address_size);
          break;
        // The new file takes the next free number, and a later op_set_file can select it.
        case ext_define_file: {
          const char *name = r.string();
          read_file_entry(r, name, files.files);
          break;
        }
        default:
          mangled();
          return nullptr;
        }
        break;
      }
      case op_copy:
        if (!dwarf2_add_line_row(table, address, file_name, line, column, false))
          return nullptr;
        bounds.note(address);
        break;
      case op_advance_pc:
        address += r.uleb128() * minimum_instruction_length;
        break;
      case op_advance_line:
        // A negative step becomes a large unsigned number, and the wrapping addition still lowers
        // the line as intended.
        line += static_cast<std::uint32_t>(r.sleb128());
        break;
      case op_set_file:
        // The name is built once here and shared by the rows that follow, until the file changes
        // again.
        file_name = files.name(r.uleb128());
        break;
      case op_set_column:
        column = r.uleb128();
        break;
      case op_negate_stmt:
      case op_set_basic_block:
        break;
      case op_const_add_pc:
        // Advances the address as special opcode 255 would, but adds no row. With base 10 and
        // range 14 that is 245 / 14 = 17 instruction lengths.
        address += minimum_instruction_length * ((255 - opcode_base) / line_range);
        break;
      case op_fixed_advance_pc:
        // This operand is added as it stands, without the instruction length factor.
        address += r.u16();
        break;
      default:
        // An opcode with no case here is skipped by the operand count from the header. The index
        // is in range because opcodes from the base up were handled above.
        for (unsigned i = 0; i < opcode_lengths[opcode]; i++)
          r.uleb128();
        break;
      }
    }
    // A cut-off sequence keeps its rows but adds no range, as ranges are added only at its end
    // operation.
    if (r.overrun)
      break;
  }
  // The names of the rows point at the entries' texts, not at the array,
  // so the array moves into the pool once the program is read.
  table->files = pool_copy(file, files.files, &ok);
  if (!ok)
    return nullptr;
  table->file_count = static_cast<std::uint32_t>(files.files.size());
  return table;
}

// File numbers start at 1. The result is never null, but may be fixed text, text in the section
// buffer or a string in the pool, so callers must not free it.
const char *dwarf2_file_name(dwarf2_line_table *table, std::uint32_t file_number)
{
  if (file_number == 0 || file_number > table->file_count) {
    kaz_error_hook("%s", catalog_translate_in_domain(
                             "kaz", "Dwarf Error: mangled line number section (bad file number)."));
    return "<unknown>";
  }
  const dwarf2_file_entry &entry = table->files[file_number - 1];
  const char *name = entry.name;
  if (name == nullptr)
    return "<unknown>";
  // Names starting with a slash, a backslash or a drive letter and colon are already absolute. The
  // first character is tested before the second is read, for the sake of an empty name.
  if (name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':'))
    return name;
  const char *dir = nullptr;
  // Directory 0 is the compilation directory and the others count from 1, so index 2 means
  // dirs[1]. An index past the list leaves DIR null and the name is returned bare.
  if (entry.dir_index == 0)
    dir = table->comp_dir;
  else if (entry.dir_index <= table->dir_count)
    dir = table->dirs[entry.dir_index - 1];
  if (dir == nullptr)
    return name;
  std::size_t dir_length = std::strlen(dir);
  std::size_t name_length = std::strlen(name);
  // Two extra bytes hold the slash and the NUL: "src" and "a.c" need 3 + 3 + 2 = 8.
  auto *joined =
      static_cast<char *>(kaz_pool_alloc(table->owner_file, dir_length + name_length + 2));
  // Without memory the bare name is still a usable answer, so decoding goes on.
  if (joined == nullptr)
    return name;
  std::memcpy(joined, dir, dir_length);
  joined[dir_length] = '/';
  std::memcpy(joined + dir_length + 1, name, name_length + 1);
  return joined;
}

namespace {

// The order of the row list: by address, and at one address the end of a
// sequence below the rows of another that starts there, whichever came
// first, so that a lookup at that address finds the starting row.
bool row_below(kaz_vma address, bool end_sequence, const dwarf2_line_row *other)
{
  // Of two rows equal in both address and kind neither is below the other, so the later one is
  // placed on top.
  return address < other->address ||
         (address == other->address && end_sequence && !other->end_sequence);
}

}  // namespace

bool dwarf2_add_line_row(dwarf2_line_table *table, kaz_vma address, const char *file_name,
                         std::uint32_t line, std::uint32_t column, bool end_sequence)
{
  auto *row =
      static_cast<dwarf2_line_row *>(kaz_pool_zalloc(table->owner_file, sizeof(dwarf2_line_row)));
  if (row == nullptr)
    return false;
  row->address = address;
  row->file_name = file_name;
  row->line = line;
  row->column = column;
  row->end_sequence = end_sequence;
  // LOCAL_HEAD remembers where the last out-of-order row went, so that a
  // run of them is placed without a search from the top each time.
  for (;;) {
    dwarf2_line_row *head = table->local_head;
    // Rows usually arrive in rising order and go straight on top. An empty list also ends here, so
    // HEAD, null only in that case, is not followed below.
    if (table->last_row == nullptr || !row_below(address, end_sequence, table->last_row)) {
      row->prev_row = table->last_row;
      table->last_row = row;
      if (table->local_head == nullptr)
        table->local_head = row;
      return true;
    }
    // HEAD is the lowest row and the new one belongs beneath it.
    if (head->prev_row == nullptr && row_below(address, end_sequence, head)) {
      head->prev_row = row;
      row->prev_row = nullptr;
      return true;
    }
    if (head->prev_row != nullptr && row_below(address, end_sequence, head) &&
        !row_below(address, end_sequence, head->prev_row)) {
      row->prev_row = head->prev_row;
      head->prev_row = row;
      return true;
    }
    // The search stops at the row just above the new one's place, or at the lowest row, so the
    // next pass succeeds. With rows 0x30, 0x20 and 0x10, a new 0x18 stops at 0x20 and goes in
    // beneath it.
    dwarf2_line_row *r = table->last_row;
    while (r->prev_row != nullptr && !(row_below(address, end_sequence, r) &&
                                       !row_below(address, end_sequence, r->prev_row)))
      r = r->prev_row;
    table->local_head = r;
  }
}

bool dwarf2_add_range(dwarf2_unit *unit, kaz_vma low, kaz_vma high)
{
  // A range that touches an existing one extends it: 0x100 to 0x120 followed by 0x120 to 0x140
  // becomes 0x100 to 0x140. A high of 0 marks the unit's built-in first range as unused.
  for (dwarf2_address_range *range = &unit->first_range; range != nullptr; range = range->next) {
    if (range->high != 0 && range->high == low) {
      range->high = high;
      return true;
    }
    if (range->high != 0 && range->low == high) {
      range->low = low;
      return true;
    }
  }
  if (unit->first_range.high == 0) {
    unit->first_range.low = low;
    unit->first_range.high = high;
    unit->first_range.next = nullptr;
    return true;
  }
  auto *range = static_cast<dwarf2_address_range *>(
      kaz_pool_zalloc(unit->owner_file, sizeof(dwarf2_address_range)));
  if (range == nullptr)
    return false;
  range->low = low;
  range->high = high;
  // The first range lives inside the unit and cannot be displaced, so new ones are linked right
  // behind it.
  range->next = unit->first_range.next;
  unit->first_range.next = range;
  return true;
}

bool dwarf2_line_for_address(const dwarf2_line_table *table, kaz_vma address,
                             const dwarf2_function *function, const char **file_name,
                             unsigned *line)
{
  *file_name = nullptr;
  const dwarf2_line_row *next = table->last_row;
  if (next == nullptr)
    return false;
  // Rows descend, so an address above the top row lies in no pair and the loop is skipped. NEXT is
  // always the row just above ROW.
  const dwarf2_line_row *row = address > next->address ? nullptr : next->prev_row;
  for (; row != nullptr; next = row, row = row->prev_row) {
    if (!(row->address <= address && address <= next->address))
      continue;
    const dwarf2_line_row *answer = row;
    // When the function starts between the two rows, the lower row belongs to code before it, so
    // the upper one answers. With rows at 0x100 and 0x110 and a function at 0x108, the row at
    // 0x110 is used.
    if (function != nullptr && row->address < function->low && function->low < next->address)
      answer = next;
    *file_name = answer->file_name;
    *line = answer->line;
    // A pair that begins at a sequence's end spans a gap between sequences, so it is not accepted
    // and the search continues downwards.
    if (!row->end_sequence)
      return true;
  }
  // A file name set by such a gap still gives false, so callers must go by the result, not the
  // outputs. With nothing matched, a known function falls back on NEXT: the top row for an address
  // above it, otherwise the lowest row.
  if (*file_name != nullptr || function == nullptr)
    return false;
  *file_name = next->file_name;
  *line = next->line;
  return true;
}

// The first function in list order whose range holds the address wins, with the high end excluded.
// The outputs are left untouched when none does.
bool dwarf2_function_for_address(const dwarf2_function *list, kaz_vma address,
                                 const dwarf2_function **function, const char **name)
{
  for (const dwarf2_function *f = list; f != nullptr; f = f->prev_function)
    if (f->low <= address && address < f->high) {
      *function = f;
      *name = f->name;
      return true;
    }
  return false;
}
