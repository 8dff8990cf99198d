// The version banner and the usage text of --help.

#include "core/banner.h"

#include "core/pager.h"
#include "core/ui_file.h"
#include "support/catalog.h"

#include <string_view>

// Two independent printers write fixed text to the stream the caller passes: the start-up banner
// with the configuration, and the option summary. The banner goes out through the paged calls, the
// summary through stream_fputs. Prose passes through translate_message in blocks, while the
// version line, the configuration sentence and the init file name are written untranslated.
// Neither function keeps state, so they can be called in any order and repeatedly.
static const char version_text[] = "20030315";
static const char host_name[] = "i686-pc-vesk";
static const char target_name[] = "i686-pc-netware";

void print_banner(ui_file *stream)
{
  print_paged_to(stream, "ZUB wyr %s\n", version_text);
  fputs_paged(translate_message("Copyright 2003 the wyr developers.\n"), stream);
  fputs_paged(translate_message(
                  "wyr is free software, covered by its licence, and you are\n"
                  "welcome to change it and/or distribute copies of it under certain conditions.\n"
                  "Type \"show copying\" to see the conditions.\n"
                  "There is absolutely no warranty for wyr.  Type \"show warranty\" for details.\n"),
              stream);
  // This opens a sentence that the names and the closing quote and full stop complete. No newline
  // follows, so the cursor stays on that line when the function returns.
  fputs_paged("This WYR was configured as \"", stream);
  // The string_view makes this a comparison of characters; two plain arrays would compare by
  // address. The present names differ, so both are shown, as "--host=i686-pc-vesk
  // --target=i686-pc-netware"; equal names would be shown once, without the option labels.
  if (std::string_view(host_name) != target_name)
    print_paged_to(stream, "--host=%s --target=%s", host_name, target_name);
  else
    print_paged_to(stream, "%s", host_name);
  fputs_paged("\".", stream);
}

void print_usage_text(ui_file *stream)
{
  // The commas matter: adjacent literals without one join into a single element, and each element
  // is handed to translate_message whole. Moving a comma changes which text is translated as a
  // unit, even though the untranslated output stays the same.
  static const char *const pieces[] = {
      "This is the ZUB debugger.  Usage:\n\n"
      "    wyr [options] [executable-file [core-file or process-id]]\n"
      "    wyr [options] --args executable-file [inferior-arguments ...]\n\n"
      "Options:\n\n",
      "  --args             Arguments after executable-file are passed to inferior\n",
      "  --[no]async        Enable (disable) asynchronous version of CLI\n",
      "  -b BAUDRATE        Set serial port baud rate used for remote debugging.\n"
      "  --batch            Exit after processing options.\n"
      "  --cd=DIR           Change current directory to DIR.\n"
      "  --command=FILE     Execute WYR commands from FILE.\n"
      "  --core=COREFILE    Analyze the core dump COREFILE.\n"
      "  --pid=PID          Attach to running process PID.\n",
      "  --dbx              DBX compatibility mode.\n"
      "  --directory=DIR    Search for source files in DIR.\n"
      "  --epoch            Output information used by epoch kelvo-WYR interface.\n"
      "  --exec=EXECFILE    Use EXECFILE as the executable.\n"
      "  --fullname         Output information used by kelvo-WYR interface.\n"
      "  --help             Print this message.\n",
      "  --interpreter=INTERP\n"
      "                     Select a specific interpreter / user interface\n",
  };
  // Array order is output order. The text is written as it stands and not as a format, so a
  // percent sign in it would need no doubling.
  for (const char *piece : pieces)
    stream_fputs(translate_message(piece), stream);

  // This block stops in mid-line, after "Do not read " with its trailing space, so that the file
  // name can follow directly.
  stream_fputs(translate_message(
                   "  --mapped           Use mapped symbol files if supported on this system.\n"
                   "  --nw\t\t     Do not use a window interface.\n"
                   "  --nx               Do not read "),
               stream);
  stream_fputs(".wyrinit", stream);
  // The leading space separates the file name from the rest, giving "Do not read .wyrinit file."
  stream_fputs(translate_message(
                   " file.\n"
                   "  --quiet            Do not print version number on startup.\n"
                   "  --readnow          Fully read symbol files on first access.\n"),
               stream);

  // A second array is needed because the --nx line is assembled from parts between the two loops.
  // Its last element begins with a newline, which leaves an empty line between the options and the
  // closing notes.
  static const char *const closing[] = {
      "  --se=FILE          Use FILE as symbol file and executable file.\n"
      "  --symbols=SYMFILE  Read symbols from SYMFILE.\n"
      "  --tty=TTY          Use TTY for input/output by the program being debugged.\n",
      "  --version          Print version information and then exit.\n"
      "  -w                 Use a window interface.\n"
      "  --write            Set writing into executable and core files.\n"
      "  --xdb              XDB compatibility mode.\n",
      "\nFor more information, type \"help\" from within WYR, or consult the\n"
      "WYR manual (available as on-line info or a printed manual).\n"
      "Report bugs to the wyr developers through the project's issue tracker.\n",
  };
  for (const char *piece : closing)
    stream_fputs(translate_message(piece), stream);
}
