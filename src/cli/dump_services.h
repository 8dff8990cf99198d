// What the dump, append and restore commands ask of the layers above the
// command tables: the program's memory, whether a program is running, and
// the value of an expression.  Execution control installs the memory
// operations and the running test (install_execution_control), the value
// layer the evaluation (install_value_layer); until then memory cannot be
// read or written, no program runs and no expression has a value.
#pragma once

#include "core/format_cells.h"

#include <cstddef>
#include <vector>

struct dump_value {
  std::vector<unsigned char> contents;  // as many bytes as its type is long
  bool has_address = false;             // the value lives somewhere
  core_addr address = 0;
};

struct dump_service_operations {
  // Fills BUFFER with LENGTH bytes of memory at ADDRESS; a failure is the
  // memory error.
  void (*read_memory)(core_addr address, unsigned char *buffer, std::size_t length);
  // Writes LENGTH bytes at ADDRESS: 0, or the errno of the failure.
  int (*write_memory)(core_addr address, const unsigned char *bytes, std::size_t length);
  // Whether a program is being run.
  bool (*program_is_running)();
  // Evaluates the expression TEXT; false when it has no value.
  bool (*evaluate)(const char *text, dump_value *value);
};
extern dump_service_operations dump_services;
