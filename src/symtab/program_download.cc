// The "load" command and the generic download: each loadable section of
// an object file written in blocks at its load address plus an offset,
// the progress told to a front end, the start address and the transfer
// rate reported, and the pc set to the file's entry.

#include "symtab/program_download.h"

#include "cli/command_tables.h"
#include "cli/completion.h"
#include "cli/settings.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/top/interps.h"
#include "core/ui_out.h"
#include "objfile-lib/kaz.h"
#include "symtab/overlays.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Splits the argument into a file name and an offset, opens the file and copies its loadable
// sections to the target in pieces, through the function table download_target. Until that table
// is replaced, its defaults raise an error, fail with EIO or do nothing. One download_progress
// passes through the section writes, so the offset and the running counts carry over from section
// to section into the final report. The "load" command copies nothing itself: it hands its
// argument to load_into_target, then invalidates the overlay cache.
const char *no_exec_file(int raise)
{
  if (raise)
    report_error("No executable file specified.\n"
                 "Use the \"file\" or \"exec-file\" command.");
  return nullptr;
}

void no_target_load(const char *, int)
{
  report_error("You can't do that when your target is `None'");
}

int no_memory(core_addr, const void *, int, int *error)
{
  *error = EIO;
  return 0;
}

void no_pc(core_addr) {}

}  // namespace

// The initializer is positional, so the functions must stay in the order of the struct's fields.
download_target_operations download_target = {no_exec_file, no_target_load, no_memory, no_pc};

int download_write_size = 512;

namespace {

struct download_progress {
  core_addr load_offset = 0;
  unsigned long write_count = 0;
  unsigned long data_count = 0;
  unsigned long total_size = 0;
};

// "FILE" or "FILE OFFSET": the file name, and the offset after the first
// blank (0 without one).
std::string split_download_argument(const char *args, core_addr *offset)
{
  // The name ends at the first blank, so it cannot contain one itself. "prog 0x1000" gives "prog"
  // and 4096; "prog " with nothing after the blank is an error.
  std::string name = args ? args : "";
  *offset = 0;
  std::string::size_type blank = name.find(' ');
  if (blank == std::string::npos)
    return name;
  const char *text = name.c_str() + blank + 1;
  char *end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose the radix: 0x for hexadecimal, a leading 0 for octal, otherwise
  // decimal.
  unsigned long value = std::strtoul(text, &end, 0);
  if (end == text)
    report_error("Invalid download offset:%s\n", text);
  *offset = static_cast<core_addr>(value);
  // The cut comes last because text points into name and is still needed for the error message.
  name.resize(blank);
  return name;
}

void download_section(kaz_file *file, kaz_section *section, download_progress *progress)
{
  unsigned long size = section->stored_size;
  if (!(section->section_flags & SECTION_LOAD) || size == 0)
    return;
  // A setting of zero or less, or one no smaller than the section, asks for the whole section at
  // once. With 512, a section of 1300 bytes goes out as 512, 512 and 276 if each write is
  // complete.
  unsigned long block = download_write_size;
  if (download_write_size <= 0 || block >= size)
    block = size;
  std::vector<unsigned char> contents(size);
  if (!kaz_read_section_contents(file, section, contents.data(), 0, size))
    report_error("Memory access error while loading section %s.", section->section_name);
  // The load address is used, not the run address, and the user's offset shifts it for each
  // section alike.
  core_addr address = section->section_lma + progress->load_offset;
  emit_message(uiout, 0, "Loading section %s, size 0x%s lma 0x%s\n", section->section_name,
               address_hex_short(size), address_hex_short(address));
  unsigned long sent = 0;
  while (sent < size) {
    // A short write is no error: the next piece starts at the first byte not yet accepted, so the
    // pieces need not fall on multiples of block.
    unsigned long piece = std::min(block, size - sent);
    int error = 0;
    int written = download_target.write_bytes_partial(address + sent, contents.data() + sent,
                                                      static_cast<int>(piece), &error);
    // A write that moves nothing without an error would repeat for ever.
    if (error != 0 || written <= 0)
      report_error("Memory access error while loading section %s.", section->section_name);
    sent += static_cast<unsigned long>(written);
    progress->data_count += static_cast<unsigned long>(written);
    progress->write_count++;
    // The quit flag is looked at between writes, so a piece already started is finished and
    // counted first. What was written before stays in the target's memory.
    if (quit_requested)
      report_error("Canceled the download");
    if (download_progress_hook)
      download_progress_hook(section->section_name, sent, size, progress->data_count,
                             progress->total_size);
  }
}

void load_command(const char *args, int from_tty)
{
  // Without an argument the exec file is loaded; passing 1 asks for an error when there is none.
  if (!args || !*args)
    args = download_target.exec_file_name_or_error(1);
  download_target.load_into_target(args, from_tty);
  // Whatever was mapped before, the overlays are now unknown.
  overlay_cache_invalid = 1;
}

}  // namespace

void generic_download(const char *args, int /*from_tty*/)
{
  download_progress progress;
  std::string name = split_download_argument(args, &progress.load_offset);
  kaz_file *file = kaz_open_for_reading(name.c_str(), nullptr);
  if (!file)
    error_with_errno(name.c_str());
  // Queued before the format check, so that the close is already registered when a later step
  // raises an error. On the normal path run_cleanups does it at the end.
  cleanup_entry *marker = push_close_kaz_cleanup(file);
  if (!kaz_recognize_format(file, kaz_format_object))
    report_error("\"%s\" is not an object file: %s", name.c_str(),
                 kaz_error_text(kaz_last_error()));
  // The total has to be complete before the first section is sent, since the progress hook
  // receives it with each piece.
  for (kaz_section *s = file->section_list; s; s = s->next_section)
    progress.total_size += s->stored_size;
  // The two clock readings enclose just the section writes, so opening and recognising the file do
  // not lower the rate.
  std::time_t start = std::time(nullptr);
  for (kaz_section *s = file->section_list; s; s = s->next_section)
    download_section(file, s, &progress);
  std::time_t end = std::time(nullptr);
  core_addr entry = file->entry_address;
  emit_text(uiout, "Start address ");
  emit_formatted_field(uiout, "address", "0x%s", address_hex_short(entry));
  emit_text(uiout, ", load size ");
  emit_formatted_field(uiout, "load-size", "%lu", progress.data_count);
  emit_text(uiout, "\n");
  // The pc moves after the last section is written; a failed or canceled download does not reach
  // this line.
  download_target.write_pc(entry);
  print_transfer_rate(nullptr, progress.data_count, progress.write_count,
                      static_cast<unsigned long>(end - start));
  run_cleanups(marker);
}

// For 3000 bytes in 6 writes over 2 seconds this reports 24000 / 2 = 12000 bits/sec and 500
// bytes/write. Under one second it gives the plain bit count instead of dividing by zero, and with
// no writes it drops the last part.
void print_transfer_rate(ui_file * /*stream*/, unsigned long data_count,
                         unsigned long write_count, unsigned long seconds)
{
  // The report is unsigned 32-bit arithmetic, truncating.
  auto data = static_cast<std::uint32_t>(data_count);
  auto writes = static_cast<std::uint32_t>(write_count);
  auto elapsed = static_cast<std::uint32_t>(seconds);
  emit_text(uiout, "Transfer rate: ");
  if (elapsed > 0) {
    emit_formatted_field(uiout, "transfer-rate", "%lu",
                         static_cast<unsigned long>(static_cast<std::uint32_t>(data * 8) / elapsed));
    emit_text(uiout, " bits/sec");
  } else {
    emit_formatted_field(uiout, "transferred-bits", "%lu",
                         static_cast<unsigned long>(static_cast<std::uint32_t>(data * 8)));
    emit_text(uiout, " bits in <1 sec");
  }
  if (writes > 0) {
    emit_text(uiout, ", ");
    emit_formatted_field(uiout, "write-rate", "%lu", static_cast<unsigned long>(data / writes));
    emit_text(uiout, " bytes/write");
  }
  emit_text(uiout, ".\n");
}

void report_transfer_rate(unsigned long data_count, std::time_t start, std::time_t end)
{
  // The write count is not known here; passing 0 leaves out the bytes/write part.
  print_transfer_rate(nullptr, data_count, 0, static_cast<unsigned long>(end - start));
}

void register_download_commands()
{
  command_list_element *load = register_top_command(
      "load", hc_files, load_command,
      "Dynamically load FILE into the running program, and record its symbols\n"
      "for access from WYR.");
  install_command_completer(load, complete_file_name);
  // The command stores straight into download_write_size, which download_section reads anew for
  // each section. The returned element is needed below to make the matching show command.
  command_list_element *set = register_set_command(
      "download-write-size", hc_obscure, var_int_or_unlimited, &download_write_size,
      "Set the write size used when downloading a program.\n"
      "Only used when downloading a program onto a remote\n"
      "target. Specify zero, or a negative value, to disable\n"
      "blocked writes. The actual size of each transfer is also\n"
      "limited by the size of the target packet and the memory\n"
      "cache.\n",
      &command_list_roots.set_list);
  add_show_from_set(set, &command_list_roots.show_list);
}
