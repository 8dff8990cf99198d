// Trace runs and trace frames on the remote target: the reply handling
// every trace packet shares, and the commands that start, stop and query a
// run and select its frames.
#pragma once

#include <string>

// The reply to the trace packet just sent: console output from the target
// is printed and skipped, an empty reply and error replies raise.
std::string await_trace_reply();
// What a reply to a trace-frame request says: the frame selected and its
// tracepoint, -1 for none.
struct trace_frame_reply {
  long frame = -1;
  long tracepoint = -1;
  bool frame_given = false;
};
// Reads REPLY's fields; a malformed one is "Bogus reply from target".
trace_frame_reply parse_trace_frame_reply(const char *reply);
// Raises the error an 'E' REPLY stands for.
[[noreturn]] void report_trace_error_reply(const std::string &reply);
// Tells the target the read-only loadable ranges of the executable.
void download_read_only_ranges();
// tstart, tstop, tstatus and tfind with its subcommands.
void register_trace_run_commands();
