// The exec-file target: the executable opened through the object-file
// library, its table of allocated sections by target address, memory
// transfers served from those sections, and the file, exec-file, section
// and "set write" commands.

#include "exec/exec_file.h"

#include "arch/arch.h"
#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/maint.h"
#include "cli/settings.h"
#include "cli/completion.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "exec/examine.h"
#include "exec/exec.h"
#include "exec/target.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "support/string_helpers.h"
#include "symtab/objfiles.h"
#include "symtab/symtab.h"
#include "values/values.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

// Opens an executable and serves target memory from its sections. attach_exec_file opens the file,
// builds section_rows, sets exec_kaz_file and the architecture, and pushes exec_target last;
// memory requests then reach exec_transfer_memory, which searches the rows by address. The
// target's two section pointers aim into the storage of section_rows, so code that rebuilds or
// empties the rows has to renew the pointers as well. init_exec_target_module has to fill
// exec_target before it registers it.
kaz_file *exec_kaz_file = nullptr;
target_vector exec_target;

namespace {

// The rows the exec target's section words point into.
std::vector<section_table_row> section_rows;

// The pointers are reset together with the rows, as they would otherwise dangle once the vector
// gives up its storage.
void clear_section_table()
{
  section_rows.clear();
  section_rows.shrink_to_fit();
  exec_target.sections_begin = nullptr;
  exec_target.sections_end = nullptr;
}

// Until the exec target is pushed, a failure closes the file being opened
// and forgets its section table.
struct exec_attach_guard {
  // The file to close on failure; null once the attach has succeeded, which turns the destructor
  // into a no-op.
  kaz_file *file;
  ~exec_attach_guard()
  {
    if (file == nullptr)
      return;
    // Cleared before the close, so the global does not go on naming a closed file.
    if (exec_kaz_file == file)
      exec_kaz_file = nullptr;
    kaz_close_file(file);
    clear_section_table();
  }
};

void close_exec_target(int)
{
  if (exec_kaz_file != nullptr) {
    // Copied because the warning below needs the name after the file itself may have been closed.
    const std::string name = exec_kaz_file->file_name;
    exec_kaz_file = nullptr;
    // An objfile may still read the file; it is closed when both let go.
    if (!keep_program_file(nullptr, nullptr, false))
      report_warning("cannot close \"%s\": %s", name.c_str(), kaz_error_text(kaz_last_error()));
  }
  clear_section_table();
}

// Reports success and changes nothing, so a breakpoint request that arrives here leaves the file's
// sections as they are.
int ignore_breakpoint(core_addr, char *)
{
  return 0;
}

char *no_core_notes(kaz_file *, int *)
{
  report_error("Can't create a corefile");
}

// Copies part of one row's section: the count moved, or 0.
int transfer_in_row(const section_table_row &row, core_addr address, unsigned char *buffer,
                    int length, int write)
{
  // Measured from the row's present start, so it stays right after the row has been moved: with
  // low at 0x401000, address 0x401020 is offset 0x20 in the section.
  const std::size_t offset = address - row.low;
  const bool done = write ? kaz_write_section_contents(row.the_kaz_file, row.the_section, buffer,
                                                       offset, length)
                          : kaz_read_section_contents(row.the_kaz_file, row.the_section, buffer,
                                                      offset, length);
  return done ? length : 0;
}

kaz_file *exec_file_for_maintenance()
{
  return exec_kaz_file;
}

void fill_exec_target()
{
  // Starts from an empty vector, so operations not set below keep their default values.
  exec_target = target_vector{};
  exec_target.short_name = "exec";
  exec_target.long_name = "Local exec file";
  exec_target.doc_text = "Use an executable file as a target.\n"
                         "Specify the filename of the executable file.";
  exec_target.target_open = open_exec_target;
  exec_target.target_close = close_exec_target;
  exec_target.target_attach = attach_via_runnable_target;
  exec_target.target_xfer_memory = exec_transfer_memory;
  exec_target.target_files_info = print_exec_files;
  exec_target.target_insert_breakpoint = ignore_breakpoint;
  exec_target.target_remove_breakpoint = ignore_breakpoint;
  exec_target.target_create_inferior = create_via_runnable_target;
  exec_target.make_core_notes = no_core_notes;
  exec_target.layer = file_layer;
  exec_target.provides_memory = 1;
  exec_target.magic = target_vector_magic;
}

}  // namespace

void attach_exec_file(const char *name, int from_tty)
{
  // The old target leaves the stack before its section pointers are rebuilt. With a null name this
  // is the whole job.
  remove_target_vector(&exec_target);
  if (name == nullptr) {
    if (from_tty)
      print_paged("No executable file now.\n");
    return;
  }
  // The write setting is read at this point and decides the mode in which the file is opened.
  program_file_request request = {write_files ? O_RDWR : O_RDONLY,
                                   "\"%s\": could not open as an executable file: %s",
                                   "\"%s\": not in executable format: %s", current_target_format};
  kaz_file *opened = open_program_file(name, request);
  // From here until the guard is disarmed, an error thrown by a step closes the file and drops the
  // half-built table.
  exec_attach_guard guard{opened};
  build_section_table(opened, &exec_target.sections_begin, &exec_target.sections_end);
  // Recorded now, so that a rebuilt file is noticed and opened again.
  opened->mod_time = kaz_modification_time(opened);
  opened->mtime_known = true;
  exec_kaz_file = opened;
  // This check is handed no file, so it has to follow the assignment to exec_kaz_file.
  check_exec_against_core();
  update_wyrarch_from_file(opened);
  // The attach can no longer be undone by the guard; from here the file is let go through
  // keep_program_file, as close_exec_target does.
  guard.file = nullptr;
  // The symbol step that loads the same name borrows the file.
  keep_program_file(name, opened, write_files != 0);
  push_target_vector(&exec_target);
}

void open_exec_target(const char *name, int from_tty)
{
  prepare_to_open_target(from_tty);
  attach_exec_file(name, from_tty);
}

void exec_file_command(const char *text, int from_tty)
{
  prepare_to_open_target(from_tty);
  if (text == nullptr) {
    attach_exec_file(nullptr, from_tty);
    return;
  }
  std::unique_ptr<char *[], arg_vector_deleter> words(split_into_args(text));
  if (words == nullptr)
    report_error("No executable file name was specified");
  for (char **word = words.get(); *word != nullptr; word++) {
    // Words starting with a dash are passed over and the first other word is the file: "-x prog
    // rest" opens prog and ignores rest.
    if (**word == '-')
      continue;
    // Tilde-expanded as it is opened, so that the symbol step of the same
    // word borrows the open file.
    attach_exec_file(*word, from_tty);
    return;
  }
  // Reached when the text held nothing but dash words or no words.
  report_error("No executable file name was specified");
}

void file_command(const char *text, int from_tty)
{
  // The executable goes first so that the symbol step can borrow the open file. If it throws, the
  // symbols are not touched.
  exec_file_command(text, from_tty);
  symbol_file_command(text, from_tty);
}

int build_section_table(kaz_file *file, section_table_row **begin, section_table_row **end)
{
  section_rows.clear();
  section_rows.reserve(file->section_total);
  for (kaz_section *section = file->section_list; section != nullptr; section = section->next_section) {
    if ((section->section_flags & SECTION_ALLOC) == 0 || section->stored_size == 0)
      continue;
    // The section list must not yield more rows than the file's own section count, which is also
    // the room reserved above.
    if (section_rows.size() >= file->section_total)
      report_internal_error(__FILE__, __LINE__, "failed internal consistency check");
    // The end is exclusive: a section at 0x1000 with 0x200 bytes becomes 0x1000 to 0x1200.
    section_rows.push_back({section->section_vma, section->section_vma + section->stored_size,
                            section, file});
  }
  *begin = section_rows.data();
  *end = section_rows.data() + section_rows.size();
  return 0;
}

int exec_transfer_memory(core_addr address, unsigned char *buffer, int length, int write,
                         memory_region_attributes *, target_vector *target)
{
  if (length <= 0)
    report_internal_error(__FILE__, __LINE__, "failed internal consistency check");
  // Summed in 64 bits, so that the end does not wrap where core_addr is narrower.
  const std::uint64_t request_end = std::uint64_t{address} + length;
  // Doubles as the "none found" mark: it drops below request_end when a row starts inside the
  // request.
  std::uint64_t next_start = request_end;
  for (section_table_row *row = target->sections_begin; row != nullptr && row < target->sections_end;
       row++) {
    if (row->low <= address) {
      // Rows are tried in table order, and the first one that holds the address serves the
      // request, even if a later one overlaps it.
      if (request_end <= row->high)
        return transfer_in_row(*row, address, buffer, length, write);
      // The request runs past this row, so just the part inside is moved: with a row ending at
      // 0x1200, 0x20 bytes at 0x11f0 give a count of 0x10.
      if (address < row->high)
        return transfer_in_row(*row, address, buffer, static_cast<int>(row->high - address), write);
    } else if (row->low < next_start) {
      next_start = row->low;
    }
  }
  if (next_start == request_end)
    return 0;
  // Tells the caller how far the gap reaches: 0x80 bytes at 0xfc0 with the next row at 0x1000 give
  // -0x40. The distance is less than length, so it fits an int.
  return -static_cast<int>(next_start - address);
}

void print_section_table(target_vector *target, kaz_file *file)
{
  print_paged("\t`%s', ", file->file_name);
  mark_wrap_point("        ");
  print_paged("file type %s.\n", file->file_vector->vector_name);
  if (file == exec_kaz_file)
    print_paged("\tEntry point: %s\n", local_hex_string_default(file->entry_address));
  for (section_table_row *row = target->sections_begin; row != nullptr && row < target->sections_end;
       row++) {
    print_paged("\t%s", local_hex_string_custom(row->low, "08l"));
    print_paged(" - %s", local_hex_string_custom(row->high, "08l"));
    if (info_verbose)
      print_paged(" @ %s",
                  local_hex_string_custom(static_cast<unsigned long>(row->the_section->contents_pos), "08l"));
    print_paged(" is %s", row->the_section->section_name);
    // The owner is named just for rows that come from a file other than the one in the heading.
    if (row->the_kaz_file != file)
      print_paged(" in %s", row->the_kaz_file->file_name);
    print_paged("\n");
  }
}

void print_exec_files(target_vector *target)
{
  if (exec_kaz_file != nullptr)
    print_section_table(target, exec_kaz_file);
}

section_address_list *section_addresses_from_table(const section_table_row *first,
                                                   const section_table_row *last)
{
  section_address_list *list = new_section_address_list();
  int count = 0;
  for (const section_table_row *row = first; row < last && count < max_section_address_rows; row++) {
    const kaz_section *section = row->the_section;
    if ((section->section_flags & (SECTION_ALLOC | SECTION_LOAD)) == 0)
      continue;
    // The count grows for accepted rows alone, so skipped sections leave no holes in the list.
    section_address_row &slot = list->other[count++];
    slot.addr = row->low;
    // A copy of its own, so the list does not depend on the file's section names staying alive.
    slot.name = strdup(section->section_name);
    slot.sectindex = static_cast<int>(section->section_number);
  }
  return list;
}

void shift_exec_sections(core_addr code, core_addr data, core_addr other)
{
  for (section_table_row &row : section_rows) {
    const std::uint32_t flags = row.the_section->section_flags;
    core_addr offset = 0;
    // The order of the tests matters, because a section can carry several flags: one with both
    // code and load set moves by the code offset.
    if ((flags & SECTION_CODE) != 0)
      offset = code;
    else if ((flags & (SECTION_DATA | SECTION_LOAD)) != 0)
      offset = data;
    else if ((flags & SECTION_ALLOC) != 0)
      offset = other;
    // Both ends move by the same amount, which keeps the row's size.
    row.low += offset;
    row.high += offset;
  }
}

void set_section_address_command(const char *text, int from_tty)
{
  if (text == nullptr)
    report_error("Must specify section name and its virtual address");
  const char *blank = text;
  while (*blank != '\0' && *blank != ' ' && *blank != '\t')
    blank++;
  const std::string name(text, blank);
  // What follows the name is evaluated as an expression, so the address may be more than a plain
  // number.
  const core_addr address = eval_text_as_address(blank);
  for (section_table_row &row : section_rows) {
    if (std::strcmp(row.the_section->section_name, name.c_str()) != 0)
      continue;
    // The end has to move first, while low still holds the old start: for 0x1000 to 0x1200 moved
    // to 0x5000, high gains 0x4000 and becomes 0x5200. With the lines swapped the difference would
    // be zero.
    row.high += address - row.low;
    row.low = address;
    if (from_tty)
      print_exec_files(&exec_target);
    // Stops at the first match, so a later section of the same name keeps its address.
    return;
  }
  report_error("Section %.99s not found", name.c_str());
}

void init_exec_target_module()
{
  command_list_element *c;
  // With dbx_commands set, the name "file" is not registered here; exec-file is available either
  // way.
  if (!dbx_commands) {
    c = register_top_command("file", hc_files, file_command,
                             "Use FILE as program to be debugged.");
    install_command_completer(c, complete_file_name);
  }
  c = register_top_command("exec-file", hc_files, exec_file_command,
                           "Use FILE as program for getting contents of pure memory.");
  install_command_completer(c, complete_file_name);
  register_top_command("section", hc_files, set_section_address_command,
                       "Change the base address of section SECTION of the exec file to ADDR.");
  register_set_show_on_off("write", hc_support, &write_files,
                           "Set writing into executable and core files.",
                           "Show writing into executable and core files.", nullptr, nullptr,
                           &command_list_roots.set_list, &command_list_roots.show_list);
  fill_exec_target();
  register_target(&exec_target);
  maint_hooks.exec_file = exec_file_for_maintenance;
  install_disassembly_services();
}
