// Running MI input lines: the line handler, the dispatch of a parsed line
// to its handler or console template, and the records written for it.
#pragma once

#include <optional>
#include <string>

struct mi_parse_record;
struct ui_out;

// Set by a handler (with mi_result_error) for the executor to write as the
// error record; cleared once written.
extern std::optional<std::string> pending_mi_error_text;
// The token of the MI command being run: written before "^running",
// "*stopped", "^connected", "^exit" and "+download".
extern std::optional<std::string> running_command_token;
// While the program runs, the token of the command that started it.
extern std::optional<std::string> previous_running_token;

// The MI interpreters' line handler; LINE null is the end of input, which
// quits the debugger.
void handle_mi_input_line(const char *line, int from_tty);
// The MI command's result code.
int dispatch_mi_command(mi_parse_record *record);
// Formats TEMPLATE with ARGS and runs it as a console command line.
void run_cli_from_mi(const char *template_text, const char *args);
// Keeps the last error text as the pending error text.
void save_caught_error_for_mi();

// Writes ^error,msg="TEXT" with TOKEN in front, TEXT escaped.
void write_mi_error_record(const char *token, const char *text);
// Writes "(wyr) " and a newline to the raw output and flushes it.
void write_mi_prompt();
// Writes the token of the running command, then TEXT.
void write_running_token(const char *text);
// The "*stopped" record of the last stop with the buffered results, with
// the running command's token in front unless WITH_TOKEN is false; the
// saved token of an interrupted run is forgotten.
void write_mi_stopped_record(bool with_token = true);

// The download progress records; installed while an MI interpreter is
// current.
void report_download_progress(const char *section, unsigned long section_sent,
                              unsigned long section_size, unsigned long total_sent,
                              unsigned long total_size);
// Seconds of the clock the progress records are timed with; replaceable
// for tests.  Forgetting the last section starts a new download.
extern double (*download_progress_clock)();
void reset_download_progress();

// The MI interpreters' command loop.
void run_mi_loop();
// The completion step interpreter-exec leaves when its commands set the
// program running: the "*stopped" record once it stops.
void mi_report_stopped(void *);
