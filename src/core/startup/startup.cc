// The start-up driver: parses the command line, builds the tables, starts
// the interpreter, reads the init files, the program and the command files
// named on the command line, and then runs the command loop for ever.
// Every action that can fail runs under a catcher, so start-up goes on.

#include "core/startup/startup.h"

#include "cli/cli.h"
#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/cli_out.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/startup/startup_options.h"
#include "core/top/interps.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "exec/exec.h"
#include "exec/exec_file.h"
#include "remote/remote.h"
#include "support/catalog.h"
#include "symtab/symtab.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Carries the process from its arguments to an endless command loop. start_debugger calls
// enter_driver, which runs run_startup_sequence under an outermost catcher; that function parses
// the arguments into a startup_request, builds the tables, starts the interpreter and then
// performs the requested actions one by one through run_step. The order matters: the streams must
// exist before parsing can complain, parsing must settle the global settings before the tables are
// built, and the interpreter is looked up after its registration. Batch, version and help runs
// leave through std::exit before the loop.
extern char **environ;

static const char init_file_name[] = ".wyrinit";

// User and system time added together, so time spent waiting does not count. For example, 1.2 s of
// user and 0.05 s of system time give 1250000.
static long cpu_time_microseconds()
{
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

// What the command line asked for, beyond the global start-up settings.
struct startup_request {
  std::string interpreter;
  // The pointers here and below are kept as given, not copied, so the argument texts must outlive
  // the request.
  const char *exec_file = nullptr;
  const char *symbol_file = nullptr;
  // Set by -c, -p or the second plain argument; which of the two it is gets decided when it is
  // used.
  const char *core_or_pid = nullptr;
  const char *terminal = nullptr;
  const char *change_dir = nullptr;
  std::vector<const char *> command_files;
  std::vector<const char *> source_dirs;
};

// Later arguments replace earlier ones, and plain arguments are handled after the options, so a
// plain program name overrides one given with an option.
static void parse_command_line(int argc, char **argv, startup_request &req)
{
  // Tested before each option: once the parser has set args_follow, the remaining arguments belong
  // to the program to be debugged and must not be read as options.
  while (!args_follow) {
    int index = 0;
    int c = parse_long_options_single_dash(argc, argv, "", startup_option_table, &index);
    if (c == -1)
      break;
    switch (c) {
    case 0:
      break;
    case 'f':
      annotation_level = 1;
      break;
    case opt_annotate:
      annotation_level = std::atoi(option_argument);
      break;
    case opt_se:
      req.exec_file = req.symbol_file = option_argument;
      break;
    case 's':
      req.symbol_file = option_argument;
      break;
    case 'e':
      req.exec_file = option_argument;
      break;
    case 'c':
    case 'p':
      req.core_or_pid = option_argument;
      break;
    case 'x':
      req.command_files.push_back(option_argument);
      break;
    case 'i':
      req.interpreter = option_argument;
      break;
    case 'd':
      req.source_dirs.push_back(option_argument);
      break;
    case opt_cd:
      req.change_dir = option_argument;
      break;
    case 't':
      req.terminal = option_argument;
      break;
    case 'b': {
      char *end;
      long rate = std::strtol(option_argument, &end, 0);
      // Base 0 accepts decimal, octal and hexadecimal. The end pointer tells a real 0 from text
      // without a number, for which strtol also returns 0.
      if (rate == 0 && end == option_argument)
        print_raw_to(err_stream, translate_message("warning: could not set baud rate to `%s'.\n"),
                     option_argument);
      else
        baud_rate = static_cast<int>(rate);
      break;
    }
    case opt_nowindows:
      req.interpreter = "console";
      break;
    case opt_windows:
      break;
    case opt_statistics:
      display_time = 1;
      display_space = 1;
      break;
    default:
      print_raw_to(err_stream, translate_message("Use `%s --help' for a complete list of options.\n"),
                   argv[0]);
      stream_flush(err_stream);
      std::exit(1);
    }
  }

  if (args_follow) {
    if (next_argument_index >= argc) {
      print_raw_to(err_stream, translate_message("%s: `--args' specified but no program specified\n"),
                   argv[0]);
      stream_flush(err_stream);
      std::exit(1);
    }
    // With "--args prog a b" prog becomes both the executable and the symbol file, and the two
    // arguments a and b are stored for it.
    req.exec_file = req.symbol_file = argv[next_argument_index++];
    store_inferior_argument_vector(argc - next_argument_index, argv + next_argument_index);
    return;
  }
  for (int count = 0; next_argument_index < argc; next_argument_index++, count++) {
    const char *arg = argv[next_argument_index];
    // With "prog core x y" the third argument is reported once as "(x ...)" and y is passed over
    // silently.
    if (count == 0)
      req.exec_file = req.symbol_file = arg;
    else if (count == 1)
      req.core_or_pid = arg;
    else if (count == 2)
      print_raw_to(err_stream, translate_message("Excess command line arguments ignored. (%s%s)\n"),
                   arg, next_argument_index + 1 < argc ? " ..." : "");
  }
}

static void print_banner_now(const startup_request &req)
{
  print_banner(out_stream);
  if (req.symbol_file)
    print_paged("..");
  // The banner has no newline yet, so marking a wrap point writes out the held text and the flush
  // makes it visible before slower work begins.
  mark_wrap_point("");
  stream_flush(out_stream);
}

static void start_interpreter(const startup_request &req)
{
  // For mi1 the banner goes out before the switch, for the others after it. The later test looks
  // at the interpreter then running, so mi1 does not get it twice.
  if (!quiet_startup && req.interpreter == "mi1")
    print_banner_now(req);
  interp *chosen = interp_lookup(req.interpreter.c_str());
  if (!chosen) {
    print_raw_to(err_stream, translate_message("Interpreter `%s' unrecognized.\n"),
                 req.interpreter.c_str());
    stream_flush(err_stream);
    std::exit(1);
  }
  if (!switch_interpreter(chosen)) {
    print_raw_to(err_stream, translate_message("Interpreter `%s' failed to initialize.\n"),
                 req.interpreter.c_str());
    stream_flush(err_stream);
    std::exit(1);
  }
  const char *now = current_interpreter_name();
  if (!quiet_startup && !(now && std::strcmp(now, "mi1") == 0))
    print_banner_now(req);
}

static void set_message_prefixes(const char *error_and_quit, const char *warning)
{
  error_prefix = error_and_quit;
  quit_prefix = error_and_quit;
  warning_prefix = warning;
}

// Runs one start-up action under a catcher: a failure is reported and the
// next action runs.  Returns 1 when the action completed.
static int run_step(void (*command)(const char *, int), const char *arg, int from_tty)
{
  return guarded_command_call(command, arg, from_tty, RETURN_MASK_ALL);
}

// Gives attach_exec_file the signature run_step expects, as symbol_file_step does for the symbol
// loader.
static void exec_file_step(const char *file, int from_tty)
{
  attach_exec_file(file, from_tty);
}

static void symbol_file_step(const char *file, int /*from_tty*/)
{
  load_main_symbol_file(file, 0);
}

static void print_statistics(long start_time)
{
  if (display_time) {
    long used = cpu_time_microseconds() - start_time;
    // The padding keeps the fraction right: 2050000 microseconds print as 2.050000.
    print_paged(translate_message("Startup time: %ld.%06ld\n"), used / 1000000, used % 1000000);
  }
  if (display_space) {
    // Measured from the variable environ to the program break, so heap growth through the break is
    // included and separately mapped memory is not.
    long size = reinterpret_cast<char *>(sbrk(0)) - reinterpret_cast<char *>(&environ);
    print_paged(translate_message("Startup size: data size %ld\n"), size);
  }
}

void run_startup_sequence(startup_args *args)
{
  long start_time = cpu_time_microseconds();

  std::setlocale(LC_MESSAGES, "");
  std::setlocale(LC_CTYPE, "");
  catalog_bind_domain("wyr", "/usr/local/share/locale");
  catalog_set_domain("wyr");

  saved_command_line.clear();
  saved_command_line.reserve(100);
  quit_requested = 0;
  instream = stdin;
  refresh_current_directory();

  // Must precede parse_command_line, which reports bad arguments on err_stream.
  init_standard_streams();
  init_console_uiout();
  create_error_buffer();

  startup_request req;
  req.interpreter = args->interpreter_name;
  parse_command_line(args->argc, args->argv, req);

  // Settled before start_interpreter, which reads quiet_startup to decide on the banner.
  if (batch_mode)
    quiet_startup = 1;

  initialize_everything(args->argv[0]);

  if (version_requested) {
    print_banner(out_stream);
    mark_wrap_point("");
    print_paged("\n");
    stream_flush(out_stream);
    std::exit(0);
  }
  if (help_requested) {
    print_usage_text(out_stream);
    print_paged("\n");
    stream_flush(out_stream);
    std::exit(0);
  }

  start_interpreter(req);
  // The banner's line may still be open, so messages bring their own line breaks; the prefixes
  // shrink as start-up goes on and lose the break at the end.
  set_message_prefixes("\n\n", "\nwarning: ");

  // The two init files are compared by their stat records, so the one in
  // the current directory is not read twice when it is the home one.
  struct stat home_stat = {};
  struct stat local_stat = {};
  const char *home = std::getenv("HOME");
  if (home) {
    std::string home_init = std::string(home) + "/" + init_file_name;
    if (!skip_init_files)
      run_step(source_command, home_init.c_str(), 0);
    // Both records are taken after the home file was read, because the comparison covers the whole
    // record, including the access time that reading may change.
    stat(home_init.c_str(), &home_stat);
    stat(init_file_name, &local_stat);
  }

  if (req.change_dir)
    run_step(cd_command, req.change_dir, 0);
  for (const char *dir : req.source_dirs)
    run_step(directory_command, dir, 0);

  int from_tty = !batch_mode;
  if (req.exec_file && req.symbol_file && std::strcmp(req.exec_file, req.symbol_file) == 0) {
    // When one file serves as both, its symbols are loaded only if it could be attached, so a bad
    // name is not reported twice.
    if (run_step(exec_file_step, req.exec_file, from_tty))
      run_step(symbol_file_step, req.symbol_file, 0);
  } else {
    if (req.exec_file)
      run_step(exec_file_step, req.exec_file, from_tty);
    if (req.symbol_file)
      run_step(symbol_file_step, req.symbol_file, 0);
  }

  if (!quiet_startup)
    print_paged("\n");
  set_message_prefixes("\n", "\nwarning: ");

  if (req.core_or_pid) {
    bool attached = false;
    // A text such as "1234" is tried as a process id first and, if attaching fails, as a core
    // file; "core.12" goes straight to the core file.
    if (std::isdigit(static_cast<unsigned char>(req.core_or_pid[0])))
      attached = run_step(attach_command, req.core_or_pid, from_tty);
    if (!attached)
      run_step(core_file_command, req.core_or_pid, from_tty);
  }
  if (req.terminal)
    run_step(tty_command, req.terminal, from_tty);

  set_message_prefixes(nullptr, "warning: ");

  // HOME is tested as well because without it both records are still zero and would compare equal,
  // skipping the local file.
  if (!skip_init_files && !(home && std::memcmp(&home_stat, &local_stat, sizeof home_stat) == 0))
    run_step(source_command, init_file_name, 0);

  for (const char *file : req.command_files)
    run_step(source_command, file, from_tty);

  setup_command_history();

  if (batch_mode) {
    stream_flush(out_stream);
    std::exit(0);
  }

  print_statistics(start_time);

  // A failure that escapes one pass is caught here and the next pass begins, so an error does not
  // end the session.
  for (;;)
    guarded_call([](void *) { command_loop_body(); return 0; }, nullptr, "", RETURN_MASK_ALL);
}

void command_loop_body()
{
  run_interpreter_loop();
  run_cleanups(nullptr);
  // Reached when the interpreter's loop returns. The second argument is true only while commands
  // come from stdin.
  quit_command(nullptr, instream == stdin);
}

static int startup_adaptor(void *data)
{
  // No return statement is needed, as run_startup_sequence is declared noreturn.
  run_startup_sequence(static_cast<startup_args *>(data));
}

int enter_driver(startup_args *args)
{
  // Comes back only when a failure outside the inner catchers ends start-up.
  guarded_call(startup_adaptor, args, "", RETURN_MASK_ALL);
  return 0;
}

int start_debugger(int argc, char **argv)
{
  // Comes first so that the allocator is set up before the driver makes its first allocation.
  init_allocator();
  startup_args args = {argc, argv, "console"};
  enter_driver(&args);
  return 0;
}
