// The dump, append and restore commands: program memory or the value of
// an expression copied into a raw, S-record, Intel hex or Tektronix hex
// file (raw files may also be appended to), and a raw file or any object
// file the library recognises written back into memory.

#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/dump_commands.h"
#include "cli/dump_services.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "core/value_layer.h"
#include "lineedit/lineedit.h"
#include "objfile-lib/kaz.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// How many bytes a single dump may ask for: the allocation is checked, but
// a typo in a stop address should not try to take gigabytes first.
constexpr core_addr largest_dump = core_addr{1} << 31;

void cannot_read_memory(core_addr address, unsigned char *, std::size_t)
{
  report_error("Cannot access memory at address 0x%s", address_hex_short(address));
}

int cannot_write_memory(core_addr, const unsigned char *, std::size_t)
{
  return EIO;
}

bool no_program()
{
  return false;
}

bool no_value(const char *, dump_value *)
{
  report_error("No symbol table is loaded.  Use the \"file\" command.");
}

// A malloc'd text released by the general clean-up chain.
char *text_with_cleanup(char *text)
{
  push_cleanup(std::free, text);
  return text;
}

char *copy_with_cleanup(const char *text, std::size_t length)
{
  auto *copy = static_cast<char *>(alloc_or_die(length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return text_with_cleanup(copy);
}

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

const char *skip_word(const char *text)
{
  while (*text && !is_blank(*text))
    text++;
  return text;
}

}  // namespace

dump_service_operations dump_services = {cannot_read_memory, cannot_write_memory, no_program,
                                         no_value};

const char *skip_blanks(const char *text)
{
  if (text)
    while (is_blank(*text))
      text++;
  return text;
}

char *scan_filename_with_cleanup(const char **cursor, const char *default_name)
{
  const char *text = skip_blanks(*cursor);
  std::string name;
  if (!text || !*text) {
    if (!default_name)
      report_error("Missing filename.");
    name = default_name;
  } else {
    const char *end = skip_word(text);
    name.assign(text, static_cast<std::size_t>(end - text));
    *cursor = skip_blanks(end);
  }
  std::string expanded = tilde_expand_text(name.c_str());
  return copy_with_cleanup(expanded.c_str(), expanded.size());
}

char *scan_expression_with_cleanup(const char **cursor, const char *default_text)
{
  const char *text = skip_blanks(*cursor);
  if (text && *text) {
    const char *end = skip_word(text);
    *cursor = skip_blanks(end);
    return copy_with_cleanup(text, static_cast<std::size_t>(end - text));
  }
  if (!default_text)
    return nullptr;
  return copy_with_cleanup(default_text, std::strlen(default_text));
}

namespace {

void close_stdio_file(void *file)
{
  std::fclose(static_cast<std::FILE *>(file));
}

// The clean-up of a raw file being written: closed when the command ends
// or fails, and checked when it ends, so that a full disk is an error.
struct checked_output {
  std::FILE *file;
  const char *path;
};

}  // namespace

std::FILE *fopen_with_cleanup(const char *path, const char *mode)
{
  std::FILE *file = std::fopen(path, mode);
  if (!file)
    error_with_errno(path);
  push_cleanup(close_stdio_file, file);
  return file;
}

kaz_file *kaz_openr_with_cleanup(const char *path, const char *target)
{
  kaz_file *file = kaz_open_for_reading(path, target);
  if (!file)
    report_error("Failed to open %s: %s.", path, kaz_error_text(kaz_last_error()));
  push_close_kaz_cleanup(file);
  if (!kaz_recognize_format(file, kaz_format_object))
    report_error("'%s' is not a recognized file format.", path);
  return file;
}

kaz_file *kaz_openw_with_cleanup(const char *path, const char *target, const char *mode)
{
  if (*mode != 'w') {
    if (*mode == 'a')
      report_error("kaz_openw does not work with append.");
    report_error("kaz_openw_with_cleanup: unknown mode %s.", mode);
  }
  kaz_file *file = kaz_openw(path, target);
  if (!file)
    report_error("Failed to open %s: %s.", path, kaz_error_text(kaz_last_error()));
  push_close_kaz_cleanup(file);
  if (!kaz_assign_format(file, kaz_format_object))
    report_error("kaz_openw_with_cleanup: %s.", kaz_error_text(kaz_last_error()));
  return file;
}

void dump_binary_file(const char *path, const char *mode, const unsigned char *bytes,
                      std::size_t count)
{
  std::FILE *file = std::fopen(path, mode);
  if (!file)
    error_with_errno(path);
  // A short write, or one that only fails when the buffer is flushed,
  // is the system's error for the file.
  bool written = std::fwrite(bytes, 1, count, file) == count;
  int saved = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written) {
    errno = saved;
    error_with_errno(path);
  }
}

void dump_kaz_file(const char *path, const char *mode, const char *target, core_addr address,
                   const unsigned char *bytes, std::size_t count)
{
  cleanup_entry *marker = general_cleanups;
  kaz_file *file = kaz_openw_with_cleanup(path, target, mode);
  kaz_section *section = kaz_make_new_section(file, ".newsec");
  if (!section ||
      !kaz_store_section_flags(file, section, SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS) ||
      !kaz_store_section_size(file, section, static_cast<std::uint32_t>(count)))
    report_error("%s: %s.", path, kaz_error_text(kaz_last_error()));
  section->section_vma = section->section_lma = address;
  section->align_log2 = 0;
  if (!kaz_write_section_contents(file, section, bytes, 0, count))
    report_error("%s: %s.", path, kaz_error_text(kaz_last_error()));
  // The library writes the file as it closes it: close it here, so that a
  // failure is reported rather than lost in the clean-up.
  drop_cleanups(marker);
  if (!kaz_close_file(file))
    report_error("%s: %s.", path, kaz_error_text(kaz_last_error()));
}

namespace {

using dump_worker = void (*)(const char *args, const char *mode, const char *format);

// What a dump or append sub-command does: its worker, the file mode and
// the library's name of the format (null for raw bytes).
struct dump_context {
  dump_worker worker;
  const char *mode;
  const char *format;
};

bool is_raw_format(const char *format)
{
  return !format || std::strcmp(format, "binary") == 0;
}

}  // namespace

void dump_memory_to_file(const char *args, const char *mode, const char *format)
{
  const char *cursor = args;
  char *path = scan_filename_with_cleanup(&cursor, nullptr);
  if (!cursor || !*cursor)
    report_error("Missing start address.");
  char *start_text = scan_expression_with_cleanup(&cursor, nullptr);
  if (!cursor || !*cursor)
    report_error("Missing stop address.");
  core_addr start = value_layer.eval_text_as_address(start_text);
  core_addr stop = value_layer.eval_text_as_address(cursor);
  if (start >= stop)
    report_error("Invalid memory address range (start >= end).");
  if (stop - start > largest_dump)
    report_error("Too many bytes to dump (0x%s).", address_hex_short(stop - start));
  std::size_t count = static_cast<std::size_t>(stop - start);
  auto *buffer = static_cast<unsigned char *>(alloc_or_die(count));
  push_cleanup(std::free, buffer);
  // The memory is read before the file is opened: a read that fails leaves
  // no file behind.
  dump_services.read_memory(start, buffer, count);
  if (is_raw_format(format))
    dump_binary_file(path, mode, buffer, count);
  else
    dump_kaz_file(path, mode, format, start, buffer, count);
}

void dump_value_to_file(const char *args, const char *mode, const char *format)
{
  const char *cursor = args;
  char *path = scan_filename_with_cleanup(&cursor, nullptr);
  if (!cursor || !*cursor)
    report_error("No value to %s.", *mode == 'a' ? "append" : "dump");
  dump_value value;
  if (!dump_services.evaluate(cursor, &value))
    report_error("Invalid expression.");
  if (is_raw_format(format)) {
    dump_binary_file(path, mode, value.contents.data(), value.contents.size());
    return;
  }
  core_addr address = value.address;
  if (!value.has_address) {
    address = 0;
    report_warning("value is not an lval: address assumed to be zero");
  }
  dump_kaz_file(path, mode, format, address, value.contents.data(), value.contents.size());
}

namespace {

void run_dump_subcommand(const char *args, int, command_list_element *c)
{
  const auto *context = static_cast<const dump_context *>(command_context(c));
  context->worker(args, context->mode, context->format);
}

command_list_element *register_dump_worker(const char *name, const dump_context *context,
                                           const char *doc, command_list_element **list)
{
  command_list_element *c = register_command(name, hc_none, nullptr, doc, list);
  set_command_context(c, const_cast<dump_context *>(context));
  set_setshow_function(c, run_dump_subcommand);
  if (file_name_completer)
    install_command_completer(c, file_name_completer);
  return c;
}

command_list_element *dump_list = nullptr;
command_list_element *append_list = nullptr;
command_list_element *srec_list = nullptr;
command_list_element *ihex_list = nullptr;
command_list_element *tekhex_list = nullptr;
command_list_element *binary_dump_list = nullptr;
command_list_element *binary_append_list = nullptr;

}  // namespace

void add_dump_command(const char *name, dump_worker worker, const char *doc)
{
  static std::vector<std::unique_ptr<dump_context>> contexts;
  contexts.push_back(std::make_unique<dump_context>(dump_context{worker, "wb", nullptr}));
  register_dump_worker(name, contexts.back().get(), doc, &dump_list);
  contexts.push_back(std::make_unique<dump_context>(dump_context{worker, "ab", nullptr}));
  const char *append_doc = doc;
  if (std::strncmp(doc, "Write ", 6) == 0) {
    static std::deque<std::string> docs;
    docs.push_back(std::string("Append ") + (doc + 6));
    append_doc = docs.back().c_str();
  }
  register_dump_worker(name, contexts.back().get(), append_doc, &append_list);
}

namespace {

struct restore_range {
  long long offset = 0;
  core_addr start = 0;
  core_addr end = 0;
};

void warn_failed_write(int error)
{
  report_warning("restore: memory write failed (%s).", std::strerror(error));
}

// Writes COUNT bytes at ADDRESS, warning about the first failure.
void write_restored_bytes(core_addr address, const unsigned char *bytes, std::size_t count)
{
  if (int error = dump_services.write_memory(address, bytes, count))
    warn_failed_write(error);
}

void restore_binary_file(const char *path, const restore_range &range)
{
  std::FILE *file = fopen_with_cleanup(path, "rb");
  if (std::fseek(file, 0, SEEK_END) != 0)
    error_with_errno(path);
  long size = std::ftell(file);
  if (size < 0)
    error_with_errno(path);
  core_addr length = static_cast<core_addr>(size);
  if (range.start >= length)
    report_error("Start address is greater than length of binary file %s.", path);
  // An end inside the file stops the restore there.
  if (range.end != 0 && range.end < length)
    length = range.end;
  print_paged("Restoring binary file %s into memory (0x%lx to 0x%lx)\n", path,
              static_cast<unsigned long>(range.start + range.offset),
              static_cast<unsigned long>(length + range.offset));
  if (std::fseek(file, static_cast<long>(range.start), SEEK_SET) != 0)
    error_with_errno(path);
  std::size_t count = static_cast<std::size_t>(length - range.start);
  auto *buffer = static_cast<unsigned char *>(alloc_or_die(count ? count : 1));
  push_cleanup(std::free, buffer);
  if (std::fread(buffer, 1, count, file) != count) {
    if (!std::ferror(file))
      errno = EIO;
    error_with_errno(path);
  }
  write_restored_bytes(range.start + range.offset, buffer, count);
}

struct section_restore {
  const char *path;
  restore_range range;
};

void restore_section(kaz_file *file, kaz_section *section, void *data)
{
  const auto *job = static_cast<const section_restore *>(data);
  const restore_range &range = job->range;
  if (!(section->section_flags & SECTION_LOAD))
    return;
  core_addr address = section->section_vma;
  core_addr size = section->stored_size;
  core_addr section_end = address + size;
  if (section_end <= range.start || (range.end != 0 && range.end <= address)) {
    print_paged("skipping section %s...\n", section->section_name);
    return;
  }
  core_addr skip = range.start > address ? range.start - address : 0;
  std::vector<unsigned char> contents(static_cast<std::size_t>(size));
  if (size != 0 && !kaz_read_section_contents(file, section, contents.data(), 0, contents.size()))
    report_error("Failed to read kaz file %s: '%s'.", job->path,
                 kaz_error_text(kaz_last_error()));
  print_paged("Restoring section %s (0x%lx to 0x%lx)", section->section_name,
              static_cast<unsigned long>(address), static_cast<unsigned long>(section_end));
  core_addr count =
      (range.end != 0 && range.end < section_end ? range.end - address : size) - skip;
  core_addr target = address + skip + static_cast<core_addr>(range.offset);
  if (range.offset != 0 || range.start != 0 || range.end != 0)
    print_paged(" into memory (0x%s to 0x%s)\n", address_hex_short(target),
                address_hex_short(target + count));
  else
    print_paged("\n");
  write_restored_bytes(target, contents.data() + skip, static_cast<std::size_t>(count));
}

}  // namespace

void restore_command(const char *args, int /*from_tty*/)
{
  if (!dump_services.program_is_running())
    report_error("The program is not being run.");
  const char *cursor = args;
  char *path = scan_filename_with_cleanup(&cursor, nullptr);
  bool raw = false;
  if (cursor && std::strncmp(cursor, "binary", 6) == 0) {
    raw = true;
    cursor = skip_blanks(cursor + 6);
  }
  restore_range range;
  if (cursor && *cursor) {
    char *offset = scan_expression_with_cleanup(&cursor, nullptr);
    range.offset = value_layer.eval_text_as_integer(offset);
    if (cursor && *cursor) {
      char *start = scan_expression_with_cleanup(&cursor, nullptr);
      range.start = static_cast<core_addr>(value_layer.eval_text_as_integer(start));
      if (cursor && *cursor) {
        range.end = static_cast<core_addr>(value_layer.eval_text_as_integer(cursor));
        if (range.start >= range.end)
          report_error("Start must be less than end.");
      }
    }
  }
  if (info_verbose)
    print_paged("Restore file %s offset 0x%lx start 0x%lx end 0x%lx\n", path,
                static_cast<unsigned long>(range.offset), static_cast<unsigned long>(range.start),
                static_cast<unsigned long>(range.end));
  if (raw) {
    restore_binary_file(path, range);
    return;
  }
  kaz_file *file = kaz_openr_with_cleanup(path, nullptr);
  section_restore job{path, range};
  kaz_map_over_sections(file, restore_section, &job);
}

namespace {

// A prefix without its sub-command: the line that says so, then the
// sub-commands.
struct prefix_row {
  const char *name;
  const char *doc;
  command_list_element **sub_list;
  const char *sub_prefix;
  const char *complaint;
  command_list_element **list;
};

}  // namespace

void init_dump_commands()
{
  // The prefixes' functions print their complaint from the row they were
  // registered with; the rows outlive the commands.
  static const prefix_row prefixes[] = {
      {"dump", "Dump target code/data to a local file.", &dump_list, "dump ",
       "\"dump\" must be followed by a subcommand.\n\n", &command_list_roots.top_list},
      {"append", "Append target code/data to a local file.", &append_list, "append ",
       "\"append\" must be followed by a subcommand.\n\n", &command_list_roots.top_list},
      {"srec", "Write target code/data to an srec file.", &srec_list, "dump srec ",
       "\"dump srec\" must be followed by a subcommand.\n", &dump_list},
      {"ihex", "Write target code/data to an intel hex file.", &ihex_list, "dump ihex ",
       "\"dump ihex\" must be followed by a subcommand.\n", &dump_list},
      {"tekhex", "Write target code/data to a tekhex file.", &tekhex_list, "dump tekhex ",
       "\"dump tekhex\" must be followed by a subcommand.\n", &dump_list},
      {"binary", "Write target code/data to a raw binary file.", &binary_dump_list,
       "dump binary ", "\"dump binary\" must be followed by a subcommand.\n", &dump_list},
      {"binary", "Append target code/data to a raw binary file.", &binary_append_list,
       "append binary ", "\"append binary\" must be followed by a subcommand.\n",
       &append_list},
  };
  for (const prefix_row &row : prefixes) {
    command_list_element *c = register_prefix_command(
        row.name, row.list == &command_list_roots.top_list ? hc_data : hc_none, nullptr,
        row.doc, row.sub_list, row.sub_prefix, 0, row.list);
    set_command_context(c, const_cast<prefix_row *>(&row));
    set_setshow_function(c, [](const char *, int, command_list_element *self) {
      const auto *r = static_cast<const prefix_row *>(command_context(self));
      print_raw("%s", r->complaint);
      list_commands_of_class(*r->sub_list, r->sub_prefix, hc_none, out_stream);
    });
  }

  add_dump_command("memory", dump_memory_to_file,
                   "Write contents of memory to a raw binary file.\n"
                   "Arguments are FILE START STOP.  Writes the contents of memory within the\n"
                   "range [START .. STOP) to the specifed FILE in raw target ordered bytes.");
  add_dump_command("value", dump_value_to_file,
                   "Write the value of an expression to a raw binary file.\n"
                   "Arguments are FILE EXPRESSION.  Writes the value of EXPRESSION to\n"
                   "the specified FILE in raw target ordered bytes.");

  // The formatted sub-commands: memory and value under each format prefix.
  struct format_row {
    command_list_element **list;
    const char *format;
    const char *mode;
    const char *file_kind;  // "an srec file"
    const char *format_words;  // "srec format"
  };
  static const format_row formats[] = {
      {&srec_list, "srec", "wb", "an srec file", "srec format"},
      {&ihex_list, "ihex", "wb", "an intel hex file", "intel hex format"},
      {&tekhex_list, "tekhex", "wb", "a tekhex file", "tekhex format"},
      {&binary_dump_list, "binary", "wb", "a raw binary file", "binary format"},
      {&binary_append_list, "binary", "ab", "a raw binary file", "binary format"},
  };
  static std::vector<std::unique_ptr<dump_context>> contexts;
  // A deque keeps each text where it is while more are added.
  static std::deque<std::string> docs;
  for (const format_row &row : formats) {
    const char *verb = *row.mode == 'a' ? "Append" : "Write";
    contexts.push_back(
        std::make_unique<dump_context>(dump_context{dump_memory_to_file, row.mode, row.format}));
    docs.push_back(std::string(verb) + " contents of memory to " + row.file_kind +
                   ".\nArguments are FILE START STOP.  Writes the contents of memory\n"
                   "within the range [START .. STOP) to the specifed FILE in " +
                   row.format_words + ".");
    register_dump_worker("memory", contexts.back().get(), docs.back().c_str(), row.list);
    contexts.push_back(
        std::make_unique<dump_context>(dump_context{dump_value_to_file, row.mode, row.format}));
    docs.push_back(std::string(verb) + " the value of an expression to " + row.file_kind +
                   ".\nArguments are FILE EXPRESSION.  Writes the value of EXPRESSION\n"
                   "to the specified FILE in " + row.format_words + ".");
    register_dump_worker("value", contexts.back().get(), docs.back().c_str(), row.list);
  }

  command_list_element *restore = register_top_command(
      "restore", hc_data, restore_command,
      "Restore the contents of FILE to target memory.\n"
      "Arguments are FILE OFFSET START END where all except FILE are optional.\n"
      "OFFSET will be added to the base address of the file (default zero).\n"
      "If START and END are given, only the file contents within that range\n"
      "(file relative) will be restored to target memory.");
  if (file_name_completer)
    install_command_completer(restore, file_name_completer);
}
