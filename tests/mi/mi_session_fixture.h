// The whole debugger under an MI interpreter ("mi" unless a test switches
// to "mi1"), its records collected in memory: each line run gives the
// records written for it.
#pragma once

#include "mi/mi_main.h"
#include "mi/mi_parse.h"

#include "common/debugger_start.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/interps.h"
#include "core/ui_file.h"
#include "exec/exec.h"

#include <gtest/gtest.h>

#include <string>

class mi_session_fixture : public testing::Test {
protected:
  void SetUp() override
  {
    start_debugger_once();
    saved_raw = mi_raw_stdout;
    // One stream for the whole program: the interpreter's console streams,
    // made when it is first initialised, write to the stream current then.
    static ui_file *const collected = new_memory_stream();
    stream_rewind(collected);
    mi_raw_stdout = collected;
    saved_event_loop = event_loop_enabled;
    event_loop_enabled = 0;
    saved_sevenbit = sevenbit_strings;
    sevenbit_strings = 1;
    console = interp_lookup("console");
    mi = interp_lookup("mi");
    mark_interpreter_quiet(console, 1);
    mark_interpreter_quiet(mi, 1);
    switch_interpreter(mi);
  }
  void TearDown() override
  {
    switch_interpreter(console);
    mark_interpreter_quiet(console, 0);
    mark_interpreter_quiet(mi, 0);
    download_progress_clock = saved_clock;
    sevenbit_strings = saved_sevenbit;
    event_loop_enabled = saved_event_loop;
    mi_raw_stdout = saved_raw;
  }

  std::string run(const char *line)
  {
    handle_mi_input_line(line, 0);
    return written();
  }
  std::string written()
  {
    std::string text = stream_to_string(mi_raw_stdout);
    stream_rewind(mi_raw_stdout);
    return text;
  }

  interp *console = nullptr;
  interp *mi = nullptr;
  ui_file *saved_raw = nullptr;
  int saved_event_loop = 0;
  int saved_sevenbit = 0;
  double (*saved_clock)() = download_progress_clock;
};
