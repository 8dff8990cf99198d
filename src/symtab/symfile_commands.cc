// The commands that load symbol files: "symbol-file" (the main symbol
// file, or none), "add-symbol-file" (a file placed at given addresses) and
// "add-shared-symbol-files"; their settings and the symbol-file
// initialiser.

#include "symtab/program_download.h"
#include "symtab/symfile.h"
#include "symtab/symfile_private.h"
#include "symtab/symtab.h"

#include "cli/completion.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/top.h"
#include "languages/languages.h"
#include "lineedit/lineedit.h"
#include "support/string_helpers.h"
#include "symtab/objfiles.h"
#include "symtab/overlays.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns the words typed after the symbol-loading commands into file names, flags and section
// addresses, and passes them to the loader. One path replaces the main symbol file, or drops all
// symbols when no argument is given; the other collects rows of section name and address as text,
// shows them for confirmation and loads the file beside those already there. Bad input ends a
// command through report_error, so nothing after that call runs. The registration functions at the
// end must have run before the commands can be typed.
int symbol_reloading;

// The words of TEXT separated by runs of white space.
std::vector<std::string> split_at_blanks(const char *text)
{
  // Quotes have no meaning here: a file name with a blank in it becomes two words.
  std::vector<std::string> words;
  const char *p = text;
  while (*p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
      p++;
    const char *start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p)))
      p++;
    // Trailing blanks bring the scan to the end with nothing collected. For "a.out " the second
    // pass skips the blank and finds p equal to start, and without this test it would add an empty
    // word.
    if (p > start)
      words.emplace_back(start, p);
  }
  return words;
}

// "0x" and hex digits, else decimal.
core_addr address_of_word(const std::string &word)
{
  // A leading zero alone does not mean octal: "0x10" gives 16, "010" gives 10. Conversion stops at
  // the first character that is no digit of the base, so "12z" gives 12 and a word without digits
  // gives 0.
  if (word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    return static_cast<core_addr>(std::strtoul(word.c_str() + 2, nullptr, 16));
  return static_cast<core_addr>(std::strtoul(word.c_str(), nullptr, 10));
}

// One row as typed. The address stays empty between reading a section's name and reading the word
// after it.
struct section_request {
  std::string name;
  std::string address;
};

// Lets a unique_ptr own the address list, so it is freed also when the user declines or the load
// throws.
struct address_list_deleter {
  void operator()(section_address_list *list) const { free_section_address_list(list); }
};

}  // namespace

void symbol_file_command(const char *args, int from_tty)
{
  suppress_command_repeat();
  if (!args) {
    drop_all_symbols(from_tty);
    return;
  }
  arg_vector words(split_into_args(args));
  int flags = objfile_flag_user_loaded;
  bool loaded = false;
  // Flags gather from left to right and count only for names after them: in "-readnow a.out" the
  // flag applies to a.out, in "a.out -readnow" the file is loaded before the flag is seen.
  for (char **word = words.get(); word && *word; word++) {
    if (std::strcmp(*word, "-mapped") == 0)
      flags |= objfile_flag_mapped;
    else if (std::strcmp(*word, "-readnow") == 0)
      flags |= objfile_flag_read_now;
    else if (**word == '-')
      report_error("unknown option `%s'", *word);
    else if (**word) {
      load_main_symbol_file_with_flags(*word, from_tty, flags);
      loaded = true;
    }
  }
  // Reached with options alone or with an empty word, neither of which loads anything.
  if (!loaded)
    report_error("no symbol file name was specified");
}

void add_symbol_file_command(const char *args, int from_tty)
{
  suppress_command_repeat();
  std::vector<std::string> words = args ? split_at_blanks(args) : std::vector<std::string>{};
  // A file without its text address has nothing to be placed by.
  if (words.size() < 2)
    report_error("add-symbol-file takes a file name and an address");
  int flags = objfile_flag_user_loaded;
  std::string file_name = tilde_expand_text(words[0].c_str());

  // The text address is positional and needs no "-s". Its row comes first and counts towards the
  // row limit.
  std::vector<section_request> rows{{".text", words[1]}};
  bool pair_pending = false;
  bool have_name = false;
  // Two flags track a "-s" pair: pair_pending from "-s" until the address, have_name once the
  // section name is in. With "f.o 0x1000 -s .data 0x2000", .data opens a second row and 0x2000
  // fills and closes it; a further bare word would then be a usage error.
  for (std::size_t i = 2; i < words.size(); i++) {
    const std::string &word = words[i];
    if (word == "-mapped")
      flags |= objfile_flag_mapped;
    else if (word == "-readnow")
      flags |= objfile_flag_read_now;
    else if (word == "-s") {
      // A row counts once its address is given: a name left without one
      // is replaced by the next pair.
      if (pair_pending && have_name)
        rows.pop_back();
      // Each "-s" adds at most one row, so checking here, before the name is read, keeps the later
      // writes to list->other within max_section_address_rows.
      if (rows.size() >= static_cast<std::size_t>(max_section_address_rows))
        report_error("Too many sections specified.");
      pair_pending = true;
      have_name = false;
    } else if (word[0] == '-')
      continue;
    else if (pair_pending && !have_name) {
      rows.push_back({word, ""});
      have_name = true;
    } else if (pair_pending) {
      rows.back().address = word;
      pair_pending = false;
    } else
      report_error("USAGE: add-symbol-file <filename> <textaddress> [-mapped] [-readnow] "
                   "[-s <secname> <addr>]*");
  }
  // A name whose address never came is not a row.
  if (pair_pending && have_name)
    rows.pop_back();

  std::unique_ptr<section_address_list, address_list_deleter> list(new_section_address_list());
  print_paged("add symbol table from file \"%s\" at\n", file_name.c_str());
  for (std::size_t i = 0; i < rows.size(); i++) {
    section_address_row &row = list->other[i];
    row.name = strdup(rows[i].name.c_str());
    row.addr = address_of_word(rows[i].address);
    row.sectindex = 0;
    print_paged("\t%s_addr = %s\n", row.name, local_hex_string_default(row.addr));
  }
  // The question has no text of its own, as the lines printed above serve as the prompt. A call
  // with from_tty zero goes ahead without asking.
  if (from_tty && !ask_yes_no("%s", ""))
    report_error("Not confirmed.");
  // Mainline is 0, so the file is loaded as an addition and not as the main symbol file. The list
  // remains owned here and is freed on return.
  load_symbol_file(file_name.c_str(), from_tty, list.get(), 0, flags);
  rebuild_frame_chain_hook();
}

static void add_shared_symbol_files_command(const char *, int)
{
  report_error("This command is not available in this configuration of WYR.");
}

void register_symbol_file_commands()
{
  command_list_element *c = register_top_command(
      "symbol-file", hc_files, symbol_file_command,
      "Load symbol table from executable file FILE.\n"
      "The `file' command can also load symbol tables, as well as setting the file\n"
      "to execute.");
  install_command_completer(c, complete_file_name);

  c = register_top_command(
      "add-symbol-file", hc_files, add_symbol_file_command,
      "Usage: add-symbol-file FILE ADDR [-s <SECT> <SECT_ADDR> -s <SECT> <SECT_ADDR> ...]\n"
      "Load the symbols from FILE, assuming FILE has been dynamically loaded.\n"
      "ADDR is the starting address of the file's text.\n"
      "The optional arguments are section-name section-address pairs and\n"
      "should be specified if the data and bss segments are not contiguous\n"
      "with the text.  SECT is a section name to be loaded at SECT_ADDR.");
  install_command_completer(c, complete_file_name);

  register_top_command("add-shared-symbol-files", hc_files, add_shared_symbol_files_command,
                       "Load the symbols from shared objects in the dynamic linker's link map.");
  register_top_alias("assf", "add-shared-symbol-files", hc_files, 1);

  register_set_show_on_off("symbol-reloading", hc_support, &symbol_reloading,
                           "Set dynamic symbol table reloading multiple times in one run.",
                           "Show dynamic symbol table reloading multiple times in one run.",
                           nullptr, nullptr, &command_list_roots.set_list,
                           &command_list_roots.show_list);
}

// Registers these commands together with the extension, debug-link, overlay and download ones, so
// start-up has a single call to make.
void init_symbol_file_commands()
{
  register_symbol_file_commands();
  register_extension_commands();
  register_debug_link_settings();
  register_overlay_commands();
  register_download_commands();
}
