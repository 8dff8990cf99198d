// The line-number program of a unit: its header with the directory and
// file tables, and the state machine whose rows become the line tables of
// the unit's source sub-files.  Damage here costs lines, never symbols:
// every problem is a complaint, and nothing is read past the program.

#include "readers/dwarf2.h"

#include "symtab/buildsym.h"

#include <algorithm>
#include <memory>
#include <string>
#include <strings.h>

namespace {

// Decodes a unit's line-number program into rows of the symtab builder's sub-files.
// read_line_program_header checks the lengths, confines its cursor to this one program and hands
// back a heap header holding the two tables; run_line_program then steps through the opcodes and
// may append files to that header as it goes. start_line_subfile picks the sub-file that receives
// the following rows, through current_subfile. The address of an ordinary row first passes through
// snap_to_function_start, which consults an index of unit_functions that run_line_program rebuilds
// at its start, so the functions must be gathered before it runs.
void complain_header_does_not_fit()
{
  dwarf2_complaint("line number info header doesn't fit in `.debug_line' section");
}

void complain_statement_list_does_not_fit()
{
  dwarf2_complaint("statement list doesn't fit in .debug_line section");
}

void complain_mangled()
{
  dwarf2_complaint("mangled .debug_line section");
}

// The unit's functions by start address, for the first-row check: the
// index in reading order, and the greatest end among the functions up to
// each position, which stops the backward walk early.
std::vector<std::size_t> functions_by_start;
std::vector<core_addr> greatest_end;

void index_unit_functions()
{
  functions_by_start.resize(unit_functions.size());
  for (std::size_t i = 0; i < functions_by_start.size(); i++)
    functions_by_start[i] = i;
  std::stable_sort(functions_by_start.begin(), functions_by_start.end(),
                   [](std::size_t a, std::size_t b) {
                     return unit_functions[a].lowpc < unit_functions[b].lowpc;
                   });
  greatest_end.resize(functions_by_start.size());
  core_addr greatest = 0;
  for (std::size_t i = 0; i < functions_by_start.size(); i++) {
    // A running maximum: ranges ending at 0x80 and then 0x30 give 0x80 and 0x80, so an enclosing
    // function stays visible behind a nested one.
    greatest = std::max(greatest, unit_functions[functions_by_start[i]].highpc);
    greatest_end[i] = greatest;
  }
}

// The first function in reading order whose range holds ADDRESS, or null.
unit_function *function_holding(core_addr address)
{
  // This notices only a change in the number of functions; a new unit with the same count relies
  // on the rebuild in run_line_program.
  if (functions_by_start.size() != unit_functions.size())
    index_unit_functions();
  auto after = std::upper_bound(functions_by_start.begin(), functions_by_start.end(), address,
                                [](core_addr a, std::size_t i) { return a < unit_functions[i].lowpc; });
  std::size_t best = unit_functions.size();
  for (auto at = after; at != functions_by_start.begin();) {
    --at;
    std::size_t position = static_cast<std::size_t>(at - functions_by_start.begin());
    // Functions before AFTER start at or below ADDRESS, so only their ends are left to test. Once
    // the greatest end up to here is not past ADDRESS, no earlier function can hold it either.
    if (greatest_end[position] <= address)
      break;
    if (address < unit_functions[*at].highpc)
      best = std::min(best, *at);
  }
  return best < unit_functions.size() ? &unit_functions[best] : nullptr;
}

// Starts the sub-file of file-table entry NUMBER (counted from 1).
void start_file_number(const line_program_header *lh, std::uint32_t number, const char *comp_dir)
{
  if (number == 0 || number > lh->file_names.size()) {
    dwarf2_complaint("line program names file %u, which its file table lacks",
                     static_cast<unsigned>(number));
    return;
  }
  const line_file_entry &entry = lh->file_names[number - 1];
  const char *dir = comp_dir;
  // Directory 0 is the compilation directory and the others count from 1. An index past the table
  // draws a complaint and falls back to COMP_DIR, so the file is still started.
  if (entry.dir_index != 0) {
    if (entry.dir_index <= lh->include_directories.size())
      dir = lh->include_directories[entry.dir_index - 1];
    else
      dwarf2_complaint("line program file '%s' names directory %u, which its table lacks",
                       entry.name, static_cast<unsigned>(entry.dir_index));
  }
  start_line_subfile(entry.name, dir);
}

void record_row(int line, core_addr address)
{
  if (current_subfile != nullptr)
    add_line_entry(current_subfile, line, address);
}

}  // namespace

void line_program_add_dir(line_program_header *lh, const char *name)
{
  lh->include_directories.push_back(name);
}

void line_program_add_file(line_program_header *lh, const char *name, std::uint32_t dir_index,
                           std::uint32_t mod_time, std::uint32_t length)
{
  lh->file_names.push_back({name, dir_index, mod_time, length});
}

void release_line_header(void *lh)
{
  delete static_cast<line_program_header *>(lh);
}

// Returns a header the caller owns, to be freed with release_line_header, or null when the section
// is missing, the lengths do not fit or a field needed for decoding is unusable. Damage in the
// tables alone still yields a header, with the entries read before it.
line_program_header *read_line_program_header(std::uint32_t offset, kaz_file *file,
                                              const unit_header &header)
{
  const dwarf2_section_buffer &line = dwarf2_sections.line;
  if (line.contents == nullptr) {
    dwarf2_complaint("missing .debug_line section");
    return nullptr;
  }
  if (std::uint64_t{offset} + 4 >= line.size) {
    complain_statement_list_does_not_fit();
    return nullptr;
  }
  auto lh = std::make_unique<line_program_header>();
  unit_header sizes{};
  dwarf2_cursor c = cursor_over(line.contents + offset, line.contents + line.size);
  lh->total_length = read_unit_length(file, c, &sizes);
  if (c.overrun ||
      std::uint64_t{offset} + sizes.initial_length_size + lh->total_length > line.size) {
    complain_statement_list_does_not_fit();
    return nullptr;
  }
  // The length counts from just after its own field. Ending the cursor here too makes a read
  // beyond this program an overrun, even where the section holds more bytes.
  lh->program_end = c.pos + lh->total_length;
  c.end = lh->program_end;

  sizes.addr_size = header.addr_size;
  lh->version = get_u16(file, c);
  lh->header_length = read_offset(file, c, sizes);
  lh->minimum_instruction_length = get_u8(file, c);
  lh->default_is_stmt = get_u8(file, c);
  lh->line_base = get_s8(file, c);
  lh->line_range = get_u8(file, c);
  lh->opcode_base = get_u8(file, c);
  // Without these the state machine would divide by zero or have no
  // opcode table at all.
  if (c.overrun || lh->line_range == 0 || lh->opcode_base == 0) {
    complain_header_does_not_fit();
    return nullptr;
  }
  lh->standard_opcode_lengths.assign(lh->opcode_base, 0);
  lh->standard_opcode_lengths[0] = 1;
  // The table has no byte for opcode 0, so an opcode_base of 10 is followed by nine lengths.
  for (int i = 1; i < lh->opcode_base; i++)
    lh->standard_opcode_lengths[static_cast<std::size_t>(i)] = get_u8(file, c);

  while (!c.overrun) {
    const char *dir = read_inline_string(c);
    if (dir == nullptr)
      break;
    line_program_add_dir(lh.get(), dir);
  }
  while (!c.overrun) {
    const char *name = read_inline_string(c);
    if (name == nullptr)
      break;
    std::uint32_t dir_index = get_uleb128(c);
    std::uint32_t mod_time = get_uleb128(c);
    std::uint32_t length = get_uleb128(c);
    // Tested before adding, so an entry cut short does not enter the table.
    if (c.overrun)
      break;
    line_program_add_file(lh.get(), name, dir_index, mod_time, length);
  }
  lh->program_start = c.pos;
  if (c.overrun)
    complain_header_does_not_fit();
  return lh.release();
}

void run_line_program(line_program_header *lh, const char *comp_dir, kaz_file *file,
                      const unit_header &header)
{
  index_unit_functions();
  const unsigned opcode_base = lh->opcode_base;
  const unsigned line_range = lh->line_range;
  const unsigned min_length = lh->minimum_instruction_length;
  dwarf2_cursor c = cursor_over(lh->program_start, lh->program_end);

  while (c.remaining() > 0) {
    core_addr address = 0;
    // Damaged advances wrap rather than overflow.
    std::uint32_t line = 1;
    bool end_sequence = false;
    if (!lh->file_names.empty())
      start_file_number(lh, 1, comp_dir);

    // A sequence without its end stops where the program does.
    while (!end_sequence && c.remaining() > 0) {
      unsigned op = get_u8(file, c);
      // Special opcodes move both registers and record a row in one byte. With opcode_base 10,
      // line_base -5, line_range 14 and min_length 1, opcode 75 gives adjusted 65: the address
      // grows by 65 / 14 = 4 and the line by -5 + 65 % 14 = 4.
      if (op >= opcode_base) {
        unsigned adjusted = op - opcode_base;
        address += (adjusted / line_range) * min_length;
        line += static_cast<std::uint32_t>(lh->line_base + static_cast<int>(adjusted % line_range));
        address = snap_to_function_start(address);
        record_row(static_cast<int>(line), address);
        continue;
      }
      switch (op) {
      case 0: {
        std::uint32_t length = get_uleb128(c);
        if (c.overrun || length == 0)
          break;
        const unsigned char *operands_end =
            length <= c.remaining() ? c.pos + length : c.end;
        switch (get_u8(file, c)) {
        case 1:
          record_row(0, address);
          end_sequence = true;
          break;
        case 2:
          address = read_address(file, c, header) + unit_base_address;
          break;
        case 3: {
          const char *name = read_inline_string(c);
          std::uint32_t dir_index = get_uleb128(c);
          std::uint32_t mod_time = get_uleb128(c);
          std::uint32_t file_length = get_uleb128(c);
          if (!c.overrun && name != nullptr)
            line_program_add_file(lh, name, dir_index, mod_time, file_length);
          break;
        }
        default:
          // An opcode this reader does not know: its length says where
          // the next one starts.
          complain_mangled();
          break;
        }
        // The operands end where the length says, however few were read.
        if (!c.overrun && c.pos < operands_end)
          c.pos = operands_end;
        break;
      }
      case 1:
        address = snap_to_function_start(address);
        record_row(static_cast<int>(line), address);
        break;
      case 2:
        address += min_length * get_uleb128(c);
        break;
      case 3:
        line += static_cast<std::uint32_t>(get_sleb128(c));
        break;
      case 4: {
        std::uint32_t number = get_uleb128(c);
        if (!c.overrun)
          start_file_number(lh, number, comp_dir);
        break;
      }
      case 5:
        get_uleb128(c);
        break;
      case 6:
      case 7:
        break;
      case 8:
        // The address step of special opcode 255, without its row: opcode_base 10 and line_range
        // 14 give 245 / 14 = 17 instruction lengths.
        address += min_length * ((255 - opcode_base) / line_range);
        break;
      case 9:
        address += get_u16(file, c);
        break;
      default:
        // The header's table gives the operand count, so unknown standard opcodes can be stepped
        // over. OP is below opcode_base here, which keeps the index in range.
        for (unsigned i = 0; i < lh->standard_opcode_lengths[op]; i++)
          get_uleb128(c);
        break;
      }
      if (c.overrun) {
        complain_mangled();
        return;
      }
    }
  }
}

// Makes a sub-file for NAME current, reusing one already listed as DIRNAME/NAME, so that a program
// switching back and forth between files keeps adding to the same one. NAME must not be null;
// DIRNAME may be.
void start_line_subfile(const char *name, const char *dirname)
{
  if (name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':')) {
    begin_subfile(name, dirname);
    return;
  }
  if (dirname != nullptr) {
    std::string full = std::string(dirname) + "/" + name;
    for (source_subfile *subfile = subfile_list; subfile != nullptr; subfile = subfile->next)
      if (subfile->name != nullptr && strcasecmp(subfile->name, full.c_str()) == 0) {
        current_subfile = subfile;
        return;
      }
  }
  begin_subfile(name, dirname);
}

// Moves the first row that falls inside a function to the function's start, once per function. For
// a function at 0x1000, a first row at 0x1004 becomes 0x1000 with a complaint, and a later row at
// 0x1008 is returned unchanged. Addresses outside the known functions pass through.
core_addr snap_to_function_start(core_addr address)
{
  unit_function *fn = function_holding(address);
  if (fn == nullptr || fn->seen_line)
    return address;
  fn->seen_line = true;
  if (address != fn->lowpc)
    dwarf2_complaint("misplaced first line number at 0x%lx for '%s'",
                     static_cast<unsigned long>(address), fn->name);
  return fn->lowpc;
}
