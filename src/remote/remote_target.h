// The remote targets: the state of one connection to a debugging stub and
// the operations its target records carry.  Connecting, threads,
// registers and memory, execution and stop replies, breakpoints and the
// queries each live in a file of their own; this header is what they
// share.
#pragma once

#include "exec/inferior.h"
#include "exec/target.h"

#include <string>

struct thread_record;
struct objfile;
struct ui_file;

// The process number that stands for the target as a whole (no particular
// thread); it goes on the wire as "0".
inline constexpr int remote_whole_target_pid = 42000;

// ---- Connection state ----------------------------------------------------

// The threads last selected with "Hg" and "Hc"; -2: none since the open.
extern int general_thread;
extern int continue_thread;
// Cleared for the rest of a connection when the stub ignores the newer
// thread queries.
extern int use_threadinfo_query;
extern int use_threadextra_query;
// 0 while an asynchronous target connects, so that its first wait ends.
extern int wait_forever_enabled;
// Whether the debugger holds the terminal (asynchronous targets).
extern int async_terminal_ours;
// Set when a stop reply said the program was killed; consumed by kill.
extern int kill_pending;

// The four records of the process layer.
extern target_vector remote_target_ops;
extern target_vector remote_async_ops;
extern target_vector extended_remote_ops;
extern target_vector extended_async_ops;

// Sends PACKET and reads its reply (not forever) into REPLY: true when a
// reply came, false when the framing gave up on it (REPLY then says
// "timeout").
bool remote_request(const std::string &packet, std::string &reply);
// The same with the whole reply as result; a reply given up on raises
// "Invalid remote reply: timeout".
std::string remote_request_or_error(const std::string &packet);

// The hex digits of VALUE without leading zeros.
std::string hex_number_string(core_addr value);

// Fills the operation words the four records share (everything but the
// names, help texts and the open, create and mourn operations).
void fill_remote_operations(target_vector *record);
void fill_remote_async_operations(target_vector *record);

// ---- Connecting ----------------------------------------------------------

// Opens DEVICE as the connection's link at the speed of "remotebaud"
// (unless -1), raw and with its input flushed, and says so when FROM_TTY;
// a failure names the device with the system's reason.
void open_remote_connection(const char *device, int from_tty);
// What a new connection starts from: no packets known, no threads
// selected, the target as a whole the current process.
void reset_remote_connection_state();

void remote_connect(const char *device, int from_tty, target_vector *record, int extended,
                    int async);
void remote_query_offsets();
void remote_symbol_lookup_loop();
void remote_new_objfile(objfile *file);
void extended_remote_restart();

// ---- Threads -------------------------------------------------------------

// Selects THREAD for register and memory access (GENERAL) or for
// resumption with "Hg" or "Hc", unless it is selected already.
void remote_select_thread(int thread, int general);
// THREAD reported by the stub: current for register access, and added to
// the thread list ("[New Thread N]") when it is new.
void record_current_thread(int thread);
ptid remote_current_thread(ptid old);
int remote_thread_alive(ptid thread);
void remote_threads_info();
void remote_find_new_threads();
const char *remote_threads_extra_info(thread_record *thread);
const char *remote_thread_id_text(ptid thread);

// ---- Registers and memory ------------------------------------------------

// Bytes in the last "g" reply; what a "G" packet carries.
extern long register_bytes_found;
void remote_fetch_registers(int regnum);
void remote_prepare_to_store();
void remote_target_store_registers(int regnum);
int remote_target_xfer_memory(core_addr address, unsigned char *buffer, int length, int write,
                              memory_region_attributes *attributes, target_vector *target);
int remote_read_memory_packets(core_addr address, unsigned char *buffer, int length);
int remote_write_bytes(core_addr address, const unsigned char *buffer, int length);
// Forgets the last "g" reply (a new connection or a new stop).
void forget_register_reply();

// ---- Execution -----------------------------------------------------------

extern int last_sent_signal;
extern int last_sent_step;
extern int stopped_by_watchpoint;
extern core_addr watch_data_address;
extern int cisco_kernel_mode;
// "remotebreak": interrupt with a serial break instead of the byte 0x03.
extern int remote_break;

void remote_target_resume(ptid thread, int step, target_signal_number signal);
void remote_target_resume_async(ptid thread, int step, target_signal_number signal);
// With the event loop on and a link that serves it, run control's event
// handler takes the stub's replies from here on.
void install_inferior_event_handler();
ptid await_stop_packet(ptid thread, inferior_wait_status *status);
ptid await_stop_packet_async(ptid thread, inferior_wait_status *status);
void remote_stop();
void remote_kill();
void remote_kill_async();
// Prints the hex text of an "O" reply on the program's output stream.
void print_console_output_packet(const char *hex);
// The interrupt asked twice: offers to give up the program.
void ask_give_up_waiting();
void remote_terminal_inferior_async();
void remote_terminal_ours_async();
int remote_can_async();
int remote_is_async();
void remote_async(target_event_callback callback, void *context);
// Drops the link's event-loop handler when the target is asynchronous.
void remove_async_handler();

// ---- Breakpoints, watchpoints and queries --------------------------------

extern int hw_watchpoint_limit;
extern int hw_breakpoint_limit;
int remote_target_insert_breakpoint(core_addr address, char *shadow);
int remote_target_remove_breakpoint(core_addr address, char *shadow);
int remote_insert_hw_breakpoint(core_addr address, char *shadow);
int remote_remove_hw_breakpoint(core_addr address, char *shadow);
int remote_insert_watchpoint(core_addr address, int length, int kind);
int remote_remove_watchpoint(core_addr address, int length, int kind);
int remote_check_watch_resources(int kind, int count, int other_kinds);
// Whether a Z0 or Z1 breakpoint of the stub's is at PC: the stub reports
// its hit with the pc at the breakpoint itself.
int remote_planted_breakpoint_at(core_addr pc);
// A new connection starts with none.
void forget_planted_breakpoints();
int remote_stopped_by_watchpoint();
core_addr remote_stopped_data_address();
int remote_target_query(int kind, char *text, char *buffer, int *length);
void remote_target_monitor_command(const char *command, ui_file *stream);
// The CRC-32/MPEG-2 of LENGTH bytes, continued from CRC.
unsigned remote_crc32(const unsigned char *bytes, long length, unsigned crc);

// Fills the four records; registering them makes their "target" commands.
void build_remote_target_records();
// The commands, registered by the protocol's initialiser.
void register_remote_targets();
void register_remote_new_objfile_hook();
void register_compare_sections_command();
void register_packet_command();
void register_remote_break_setting();
void register_hardware_limit_settings();
void register_remote_process_command();
