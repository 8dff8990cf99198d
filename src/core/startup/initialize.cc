// Table building at start-up: the fixed order in which every file's
// initialiser registers its commands, settings, readers, targets,
// languages, serial interfaces and architectures.

#include "core/startup/startup.h"

#include "arch/arch.h"
#include "arch/i386/i386.h"
#include "cli/cli.h"
#include "cli/completion.h"
#include "cli/settings.h"
#include "core/annotate.h"
#include "core/charset.h"
#include "core/pager.h"
#include "core/top/event_top.h"
#include "core/top/initialisers.h"
#include "core/top/interps.h"
#include "core/top/top.h"
#include "core/ui_out.h"
#include "exec/exec.h"
#include "languages/languages.h"
#include "mi/mi.h"
#include "readers/readers.h"
#include "remote/remote.h"
#include "signals/signals.h"
#include "symtab/symtab.h"
#include "values/values.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

// Later entries may look up or extend lists that earlier ones created, so
// the order is part of the design.
static void (*const module_initialisers[])() = {
    init_type_system,
    init_breakpoint_module,
    init_register_cache_module,
    init_charsets,
    init_source_commands,
    init_value_commands,
    init_value_operation_settings,
    init_value_arithmetic,
    init_print_settings,
    init_print_commands,
    init_symbol_search_commands,
    init_symbol_file_commands,
    init_symbol_dump_streams,
    init_inferior_commands_module,
    init_run_control_module,
    init_stack_commands_module,
    init_thread_module,
    register_interpreter_exec_command,
    init_macro_commands,
    init_wyrarch_module,
    init_endian_commands,
    init_osabi_module,
    init_copying_commands,
    init_i386_architecture,
    init_hardwire_serial_interface,
    init_pipe_serial_interface,
    init_tcp_serial_interface,
    init_remote_protocol,
    init_dcache_commands,
    init_serial_monitor_commands,
    init_tracepoint_commands,
    init_agent_commands,
    init_memory_region_module,
    init_parse_settings,
    init_language_commands,
    init_standard_registers_module,
    init_signal_table_module,
    init_kod_commands,
    init_event_notifications,
    init_exec_target_module,
    init_maintenance_commands,
    init_demangle_style_setting,
    init_aout_reader,
    init_coff_reader,
    init_elf_reader,
    init_ecoff_reader,
    init_stabs_parser,
    init_core_file_module,
    init_c_languages,
    init_fortran_language,
    init_ui_out_module,
    init_cli_out_module,
    init_varobj_module,
    init_java_language,
    init_modula2_language,
    init_pascal_language,
    init_pascal_print_settings,
    init_scheme_language,
    init_complaints,
    init_type_print_commands,
    init_cxx_print_settings,
    init_fortran_common_commands,
    init_nlm_reader,
    init_serial_layer,
    init_mdebug_types,
    init_frame_module,
    init_unwinder_table_module,
    init_zub_v2_abi,
    init_zub_v3_abi,
    init_hpacc_abi,
    init_cxx_abi_commands,
    init_register_groups,
    install_annotation_hooks,
    init_inferior_terminal_module,
    init_dump_commands,
    register_console_interpreter,
    init_mi_output_module,
    init_mi_command_index,
    save_initial_path,
    register_mi_interpreters,
    init_mi_register_buffer_key,
    init_mi_parser_module,
};

// Brings the system's tables into being in layers: initialize_everything prepares the command
// roots, target stack and pager settings, has run_module_initialisers walk the table above from
// first to last, and finishes with the architecture, built-in commands, signal handlers and
// language. The command line has to be parsed before that, because event_loop_enabled decides
// which signal handlers are installed. The assertion stops the build when an entry is added or
// removed without changing the count here.
static_assert(std::size(module_initialisers) == 82);

void refresh_current_directory()
{
  // getcwd fails with ERANGE when the path and its terminator do not fit, so the buffer doubles
  // from 1024 to 2048, 4096 and so on until they do.
  std::vector<char> buffer(1024);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) {
      // After any other failure the buffer's contents cannot be relied on; the terminator makes
      // current_directory an empty string.
      buffer[0] = '\0';
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  current_directory = buffer.data();
}

void run_module_initialisers()
{
  for (auto init : module_initialisers)
    init();
}

void initialize_everything(const char * /*argv0*/)
{
  // The lower layers reach the top level through its hooks from now on.
  install_top_level();
  refresh_current_directory();
  // Has to stay ahead of the calls below that register commands and settings, since a reset after
  // them could drop what they added.
  reset_command_roots();
  init_target_stack();
  init_pager_settings();
  // Has to follow init_pager_settings, which queues the pager's rows on
  // pending_setting_registrations; a row queued after this call is not seen by it.
  register_pending_settings();
  install_argument_completers();
  run_module_initialisers();
  initialize_current_architecture();
  register_builtin_commands();
  init_top_settings();
  if (event_loop_enabled)
    install_async_signal_handlers();
  else
    install_signal_handlers();
  select_language_by_id(language_c);
  // Copied after the selection, so that it holds the starting language and not whatever was active
  // before.
  last_announced_language = active_language;
}
