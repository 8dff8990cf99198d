// Program download: the "load" command and the download a target may use
// as its load operation, writing an object file's loadable sections into
// the program's memory and reporting the transfer.
#pragma once

#include "core/format_cells.h"

#include <ctime>

struct ui_file;

// What the download asks of execution control, which sits above the
// symbol tables and installs these (install_execution_control); until
// then there is no exec file, no target to load into and no memory.
struct download_target_operations {
  // The exec file's name; without one, the error when RAISE is set.
  const char *(*exec_file_name_or_error)(int raise);
  // The current target's load operation.
  void (*load_into_target)(const char *args, int from_tty);
  // Writes up to LENGTH bytes at ADDRESS: the count written, with the
  // errno of a failure in *ERROR.
  int (*write_bytes_partial)(core_addr address, const void *buffer, int length, int *error);
  void (*write_pc)(core_addr pc);
};
extern download_target_operations download_target;

// "download-write-size": the largest block of one write.
extern int download_write_size;

// Writes the loadable sections of the file ARGS names ("FILE [OFFSET]")
// into the program's memory, then sets the pc to the file's entry.
void generic_download(const char *args, int from_tty);
// "Transfer rate: ..." through the structured output.
void print_transfer_rate(ui_file *stream, unsigned long data_count, unsigned long write_count,
                         unsigned long seconds);
void report_transfer_rate(unsigned long data_count, std::time_t start, std::time_t end);

// Registers "load" and "download-write-size".
void register_download_commands();
