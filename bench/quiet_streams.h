// Benchmarks and fuzz targets run the libraries without a terminal: every
// standard stream swallows what it is given, so that no output is held
// however much a command prints (a range of a million breakpoint numbers
// prints a line for each), and the error buffer exists for the messages
// that end an operation.
#pragma once

#include "core/errors.h"
#include "core/ui_file.h"

inline void quiet_standard_streams()
{
  out_stream = new_null_stream();
  err_stream = new_null_stream();
  log_stream = new_null_stream();
  create_error_buffer();
}
