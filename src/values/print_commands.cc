// The commands that look at data: print and its variants inspect and call,
// output, set variable (and "set" with an expression), x, and "info
// symbol"; the format specification they share with display, the printing
// of one value in a format, and the state x keeps between commands: the
// last format and size, the next address and "$_" and "$__".

#include "values/print_commands.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "cli/completion.h"
#include "cli/settings.h"
#include "core/annotate.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz_arch.h"
#include "support/scope_guard.h"
#include "values/builtin_types.h"
#include "values/display.h"
#include "values/evaluate.h"
#include "values/print_settings.h"
#include "values/printf_format.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_print.h"
#include "values/values.h"

#include <cctype>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Parses the /FMT prefix, evaluates an expression and prints the result for the print family, and
// dumps raw memory for x. parse_format_spec turns the letters into a print_format, and
// print_value_in_format does the printing for print, output and the units of examine_memory. A
// value that lives in memory leaves the address after it in next_examine_address, so a plain x
// goes on where the last print or x ended. x_command also saves its letters and publishes the last
// unit in $_ and $__. init_print_commands has to run before x, because it creates the unit types.
unsigned max_symbolic_offset = UINT_MAX;
int print_symbol_filename = 0;
int (*describe_sections_hook)(core_addr address) = nullptr;
void (*info_address_hook)(const char *name) = nullptr;

namespace {

command_roots &roots = command_list_roots;

// Defaults for letters the user leaves out. x updates both; print reads and updates the format
// letter alone, so print/d followed by a plain x examines in d.
char last_format_letter = 'x';
char last_size_letter = 'w';
core_addr next_examine_address = 0;
kaz_section *next_examine_section = nullptr;
// The last unit x printed, kept off the value chain.
core_addr last_examine_address = 0;
// Owns its unit, since examine_memory takes it off the chain. It is null until x has built a first
// unit, and x_command then leaves $_ and $__ alone.
std::unique_ptr<value_object, value_deleter> last_examine_value;

// The unit types of x, one per size letter and one for instructions.
type *examine_i_type = nullptr;
type *examine_b_type = nullptr;
type *examine_h_type = nullptr;
type *examine_w_type = nullptr;
type *examine_g_type = nullptr;

// The size letter of a target pointer.
char pointer_size_letter()
{
  switch (wyrarch_ptr_bit(current_wyrarch)) {
  case 64:
    return 'g';
  case 32:
    return 'w';
  case 16:
    return 'h';
  default:
    report_internal_error(__FILE__, __LINE__, "failed internal consistency check");
  }
}

type *unit_type_of_size(char size)
{
  switch (size) {
  case 'b':
    return examine_b_type;
  case 'h':
    return examine_h_type;
  case 'g':
    return examine_g_type;
  default:
    return examine_w_type;
  }
}

// Strings and instructions vary in length and get a line each. Otherwise a line holds 16 bytes of
// g, w or h units, for example 4 units of 4 bytes, but 8 bytes of b units.
int units_per_line(char format, char size)
{
  if (format == 's' || format == 'i')
    return 1;
  switch (size) {
  case 'g':
    return 2;
  case 'w':
    return 4;
  default:
    return 8;
  }
}

// The address of V's object in memory.
core_addr value_address(const value_object *v)
{
  return v->location + static_cast<core_addr>(v->offset);
}

// The expression text as one string of the reader inspect writes for.
std::string quoted_for_inspect(const char *text)
{
  std::string out;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p == '\\' || *p == '"')
      out.push_back('\\');
    out.push_back(*p);
  }
  return out;
}

// The body of print, inspect and call.
void print_value_command(const char *args, int inspect, int print_void)
{
  print_format format{1, 0, 0};
  const char *text = args;
  if (text != nullptr && *text == '/') {
    text++;
    // The default size is 0, so a size in the result can only be one the user typed, and the check
    // below refuses it. The format falls back to the last letter, so print/ alone repeats it.
    format = parse_format_spec(&text, last_format_letter, 0);
    check_format_for_command(format, "print");
    // Saved only after the check, so a refused letter such as s does not become the default for
    // later commands.
    last_format_letter = format.format;
  }
  value_object *v = nullptr;
  if (text != nullptr && *text != '\0') {
    owned_expression expression = parse_whole_expression(text);
    v = evaluate_parsed_expression(expression.get());
  } else {
    v = value_history_entry(0);
  }
  // call passes 0 for print_void: a void result ends here, before it can take a history number.
  // Typedefs are resolved first so that another name for void counts too.
  if (!print_void && type_code(resolve_typedef(v->type)) == TYPE_CODE_VOID)
    return;
  const int history_index = add_to_value_history(v);
  if (history_index > 0)
    annot_value_history_begin(history_index, v->type);
  else
    annot_value_begin(v->type);
  // The raw text opens a form that the print_raw at the end closes. The printed value becomes the
  // string inside it, which is why inspect_mode has to be on meanwhile.
  if (inspect)
    print_raw("\031(wyr-makebuffer \"%s\"  %d '(\"",
              quoted_for_inspect(text != nullptr ? text : "").c_str(), history_index);
  else if (history_index > 0)
    print_paged("$%d = ", history_index);
  if (history_index > 0)
    annot_value_history_value();
  {
    inspect_mode = inspect;
    // Later printing must not escape quotes, so the guard clears the flag whichever way the block
    // is left.
    scope_guard reset_inspect_mode([] { inspect_mode = 0; });
    print_value_in_format(v, format.format, format.size, out_stream);
  }
  print_paged("\n");
  if (history_index > 0)
    annot_value_history_end();
  else
    annot_value_end();
  if (inspect)
    print_raw("\") )\030");
}

void print_command(const char *args, int)
{
  print_value_command(args, 0, 1);
}

void inspect_command(const char *args, int)
{
  // epoch_interface doubles as the inspect flag: when it is 0, inspect prints just as print does.
  print_value_command(args, epoch_interface, 1);
}

void call_command(const char *args, int)
{
  print_value_command(args, 0, 0);
}

void output_command(const char *args, int)
{
  print_format format{1, 0, 0};
  const char *text = args;
  if (text != nullptr && *text == '/') {
    text++;
    // Both defaults are 0, so unlike print, output does not take up the last format letter, and it
    // does not save its own either.
    format = parse_format_spec(&text, 0, 0);
    check_format_for_command(format, "output");
  }
  owned_expression expression = parse_whole_expression(text != nullptr ? text : "");
  value_object *v = evaluate_parsed_expression(expression.get());
  annot_value_begin(v->type);
  print_value_in_format(v, format.format, format.size, out_stream);
  annot_value_end();
  mark_wrap_point("");
  stream_flush(out_stream);
}

// An expression evaluated for what it changes.
void evaluate_for_effect(const char *args)
{
  owned_expression expression = parse_whole_expression(args != nullptr ? args : "");
  evaluate_parsed_expression(expression.get());
}

void set_command(const char *args, int)
{
  if (args != nullptr)
    evaluate_for_effect(args);
}

void set_variable_command(const char *args, int)
{
  evaluate_for_effect(args);
}

void x_command(const char *args, int from_tty)
{
  print_format format{1, last_format_letter, last_size_letter};
  const char *text = args;
  if (text != nullptr && *text == '/') {
    text++;
    format = parse_format_spec(&text, last_format_letter, last_size_letter);
  }
  if (text != nullptr && *text != '\0') {
    // Holds just the part before the expression. After x/4xw buf the repeated arguments are /4xw
    // and a blank, so the next round finds no expression and starts at next_examine_address.
    const std::string format_part(args, text);
    owned_expression expression = parse_whole_expression(text);
    // An empty line repeats x from where this one stopped.
    if (from_tty)
      replace_repeated_arguments(format_part.c_str());
    value_object *v = evaluate_parsed_expression(expression.get());
    if (type_code(resolve_typedef(v->type)) == TYPE_CODE_REF)
      v = follow_reference(v);
    // A function in memory is examined at its own address, so x/i main shows its code. Other
    // values are themselves converted to the address to examine.
    if (type_code(resolve_typedef(v->type)) == TYPE_CODE_FUNC && v->lval_kind == lv_memory)
      next_examine_address = value_address(v);
    else
      next_examine_address = value_to_address(v);
    if (v->section != nullptr)
      next_examine_section = v->section;
  }
  examine_memory(format, next_examine_address, next_examine_section);
  // Saved after the dump, so an error while reading memory leaves the old defaults in force. After
  // x/s the size kept is the pointer's letter, although the dump itself ran with b.
  last_size_letter = format.size;
  last_format_letter = format.format;
  if (last_examine_value == nullptr)
    return;
  value_object *unit = last_examine_value.get();
  // $_ is typed as a pointer to the unit, so printing *$_ shows that unit again. With a count of 0
  // no unit is built, and an earlier one is used here.
  set_convenience_var(find_or_create_convenience_var("_"),
                      value_from_target_address(pointer_type_to(unit->type),
                                                last_examine_address));
  // Units of s and i are printed without their contents being fetched and are still lazy here, so
  // $__ becomes void rather than forcing a read.
  set_convenience_var(find_or_create_convenience_var("__"),
                      unit->lazy ? new_value_of_type(builtin_type_void) : unit);
}

void info_symbol_command(const char *args, int)
{
  if (args == nullptr || *args == '\0')
    report_error("Argument required (%s).", "address");
  const core_addr address = value_to_address(eval_text_as_value(args));
  if (describe_sections_hook == nullptr || describe_sections_hook(address) == 0)
    print_paged("No symbol matches %s.\n", args);
}

void info_address_command(const char *args, int)
{
  if (args == nullptr)
    report_error("Argument required.");
  if (info_address_hook == nullptr)
    report_error("No symbol \"%s\" in current context.", args);
  info_address_hook(args);
}

type *make_unit_type(const char *name, int length)
{
  return create_type(TYPE_CODE_INT, length, 0, name, nullptr);
}

}  // namespace

// Reads an optional count, then letters in any order, then blanks. For "3xh buf" it gives count 3,
// format x and size h, and leaves the cursor at buf. The defaults fill what is missing; a default
// size of 0 means the command takes no size, and the size then stays 0 unless typed.
print_format parse_format_spec(const char **cursor, int default_format, int default_size)
{
  const char *p = *cursor;
  print_format spec;
  // Without digits the count stays at the 1 of print_format. A typed 0 is kept, and examine_memory
  // then prints no units.
  if (std::isdigit(static_cast<unsigned char>(*p))) {
    spec.count = static_cast<unsigned>(std::strtoul(p, nullptr, 10));
    while (std::isdigit(static_cast<unsigned char>(*p)))
      p++;
  }
  int format = '?';
  int size = '?';
  // The last letter of a kind wins, and reading stops at the first character that is not a
  // lowercase letter. An expression must therefore be set off by a blank: /xbuf is read as the
  // letters x, b, u and f, giving format f and size b.
  for (;; p++) {
    if (*p == 'b' || *p == 'h' || *p == 'w' || *p == 'g')
      size = *p;
    else if (*p >= 'a' && *p <= 'z')
      format = *p;
    else
      break;
  }
  while (*p == ' ' || *p == '\t')
    p++;
  *cursor = p;
  if (format == '?') {
    if (size == '?') {
      format = default_format;
      size = default_size;
    } else {
      // A size does not fit instructions, so after x/i a request such as x/h goes back to hex;
      // other formats carry over.
      format = default_format == 'i' ? 'x' : default_format;
    }
  }
  // A format typed without a size picks a fitting one: on a 64-bit target a gives g, c gives b,
  // and f keeps w or g but turns b or h into g. Other letters keep the default size.
  if (size == '?') {
    switch (format) {
    case 'a':
    case 's':
      size = default_size != 0 ? pointer_size_letter() : 0;
      break;
    case 'f':
      if (default_size == 'w' || default_size == 'g')
        size = default_size;
      else
        size = default_size != 0 ? 'g' : 0;
      break;
    case 'c':
      size = default_size != 0 ? 'b' : 0;
      break;
    default:
      size = default_size;
      break;
    }
  }
  spec.format = static_cast<char>(format);
  spec.size = static_cast<char>(size);
  return spec;
}

void check_format_for_command(const print_format &format, const char *command)
{
  // Relies on the caller having parsed with a default size of 0; otherwise a size filled in by
  // default would be refused like a typed one.
  if (format.size != 0)
    report_error("Size letters are meaningless in \"%s\" command.", command);
  if (format.count != 1)
    report_error("Item count other than 1 is meaningless in \"%s\" command.", command);
  if (format.format == 'i' || format.format == 's')
    report_error("Format letter \"%c\" is meaningless in \"%s\" command.", format.format, command);
}

void print_value_in_format(value_object *v, int format, int size, ui_file *stream)
{
  // Done before printing, whatever the format: a 4-byte value at 0x1000 makes the next address
  // 0x1004. The i and s branches below replace this, since their length is known only after they
  // have printed.
  if (v->lval_kind == lv_memory) {
    next_examine_address = value_address(v) + value_type_length(v);
    next_examine_section = v->section;
  }
  if (format == 'i') {
    mark_wrap_point("    ");
    const core_addr address = value_address(v);
    next_examine_address =
        address + static_cast<core_addr>(disassemble_one_for_examine(address, stream));
    return;
  }
  if (format == 's') {
    const core_addr address = value_address(v);
    next_examine_address =
        address + static_cast<core_addr>(print_string_from_memory(address, -1, 1, stream));
    return;
  }
  const type_kind code = type_code(resolve_typedef(v->type));
  if (format == 0 || code == TYPE_CODE_ARRAY || code == TYPE_CODE_STRUCT ||
      code == TYPE_CODE_UNION || code == TYPE_CODE_STRING) {
    print_whole_value(v, stream, format, 2);
    return;
  }
  if (v->lazy)
    fetch_lazy_contents(v);
  print_scalar_in_format(value_contents(v), v->type, format, size, stream);
}

void examine_memory(const print_format &format, core_addr address, kaz_section *section)
{
  // For s the parser may have filled in the pointer's size. Strings and instructions step by their
  // own length, so a 1-byte unit stands in for both.
  const char size = format.format == 's' || format.format == 'i' ? 'b' : format.size;
  type *unit = format.format == 'i' ? examine_i_type : unit_type_of_size(size);
  const int per_line = units_per_line(format.format, size);
  next_examine_address = address;
  next_examine_section = section;
  // Units of a fixed size are read a line at a time; a line that cannot be
  // read whole is read unit by unit, so the error comes at its first
  // unreadable unit.
  const bool whole_lines = format.format != 's' && format.format != 'i';
  std::vector<unsigned char> line_bytes;
  unsigned left = format.count;
  while (left > 0) {
    check_quit();
    print_address_with_symbol(next_examine_address, out_stream);
    fputs_paged(":", out_stream);
    // For x/10xw per_line is 4, so the lines take 4, 4 and 2 units and read 16, 16 and 8 bytes.
    const unsigned units = std::min<unsigned>(left, static_cast<unsigned>(per_line));
    bool line_read = false;
    if (whole_lines) {
      line_bytes.resize(units * unit->length);
      // A failure is no error yet: it leaves line_read false and the units lazy, to be fetched one
      // by one while printing.
      line_read = program_access.read_memory_quietly(next_examine_address, line_bytes.data(),
                                                     static_cast<int>(line_bytes.size())) == 0;
    }
    for (unsigned i = 0; i < units; i++, left--) {
      fputs_paged("\t", out_stream);
      // Kept before printing, because print_value_in_format moves next_examine_address on to the
      // following unit.
      last_examine_address = next_examine_address;
      value_object *v = lazy_value_at_address(unit, next_examine_address, next_examine_section);
      // Off the chain, the value belongs to last_examine_value alone, which frees the previous
      // unit and can keep this one after the command ends.
      unchain_value(v);
      last_examine_value.reset(v);
      if (line_read) {
        // Filling the raw buffer and clearing lazy avoids a second read in print_value_in_format,
        // and lets x_command hand the contents to $__.
        std::memcpy(value_contents_raw(v), line_bytes.data() + i * unit->length, unit->length);
        v->lazy = 0;
      }
      print_value_in_format(v, format.format, size, out_stream);
    }
    fputs_paged("\n", out_stream);
    stream_flush(out_stream);
  }
}

void set_next_examine_address(core_addr address)
{
  next_examine_address = address;
  set_convenience_var(find_or_create_convenience_var("_"),
                      value_from_target_address(builtin_type_void_data_ptr, address));
}

int disassemble_one_for_examine(core_addr address, ui_file *stream)
{
  // The record is shared and static, so the fields that depend on the stream and the current
  // architecture are filled in again for each instruction.
  disasm_info_record &info = static_disasm_info;
  info.stream = stream;
  info.display_byte_order = wyrarch_byte_order(current_wyrarch) == 0 ? 0 : 1;
  info.machine = wyrarch_kaz_arch_info(current_wyrarch)->machine_code;
  const int length = wyrarch_print_insn(current_wyrarch, address, &info);
  // At least 1, so that x moves forward even where nothing could be decoded.
  return length > 0 ? length : 1;
}

void init_print_commands()
{
  examine_i_type = make_unit_type("examine_i_type", 1);
  examine_b_type = make_unit_type("examine_b_type", 1);
  examine_h_type = make_unit_type("examine_h_type", 2);
  examine_w_type = make_unit_type("examine_w_type", 4);
  examine_g_type = make_unit_type("examine_g_type", 8);

  register_info_command("address", info_address_command, "Describe where symbol SYM is stored.");
  register_info_command("symbol", info_symbol_command,
                        "Describe what symbol is at location ADDR.\n"
                        "Only for symbols with fixed locations (global or static scope).");

  register_top_command("x", hc_data, x_command,
                       "Examine memory: x/FMT ADDRESS.\n"
                       "ADDRESS is an expression for the memory address to examine.\n"
                       "FMT is a repeat count followed by a format letter and a size letter.\n"
                       "Format letters are o(octal), x(hex), d(decimal), u(unsigned decimal),\n"
                       "  t(binary), f(float), a(address), i(instruction), c(char) and s(string).\n"
                       "Size letters are b(byte), h(halfword), w(word), g(giant, 8 bytes).\n"
                       "The specified number of objects of the specified size are printed\n"
                       "according to the format.\n\n"
                       "Defaults for format and size letters are those previously used.\n"
                       "Default count is 1.  Default address is following last thing printed\n"
                       "with this command or \"print\".");
  register_top_command("output", hc_data, output_command,
                       "Like \"print\" but don't put in value history and don't print newline.\n"
                       "This is useful in user-defined commands.");
  // The expression form of set shares its name with the subcommand prefix, which is why "set
  // variable" is registered below for names that clash with a subcommand.
  register_prefix_command(
      "set", hc_data, set_command,
      "Evaluate expression EXP and assign result to variable VAR, using assignment\n"
      "syntax appropriate for the current language (VAR = EXP or VAR := EXP for\n"
      "example).  VAR may be a debugger \"convenience\" variable (names starting\n"
      "with $), a register (a few standard names starting with $), or an actual\n"
      "variable in the program being debugged.  EXP is any valid expression.\n"
      "Use \"set variable\" for variables with names identical to set subcommands.\n\n"
      "With a subcommand, this command modifies parts of the debugger's environment.\n"
      "You can see these environment settings with the \"show\" command.",
      &roots.set_list, "set ", 1, &roots.top_list);
  // assign runs the same handler as set and is offered only when dbx_commands is on.
  if (dbx_commands)
    register_top_command("assign", hc_data, set_command,
                         "Evaluate expression EXP and assign result to variable VAR, using "
                         "assignment\nsyntax appropriate for the current language (VAR = EXP "
                         "or VAR := EXP for\nexample).");
  install_command_completer(
      register_top_command("call", hc_data, call_command,
                           "Call a function in the program.\n"
                           "The argument is the function name and arguments, in the notation of "
                           "the\ncurrent working language.  The result is printed and saved in "
                           "the value\nhistory, if it is not void."),
      complete_location);
  register_command("variable", hc_data, set_variable_command,
                   "Evaluate expression EXP and assign result to variable VAR, using assignment\n"
                   "syntax appropriate for the current language (VAR = EXP or VAR := EXP for\n"
                   "example).  VAR may be a debugger \"convenience\" variable (names starting\n"
                   "with $), a register (a few standard names starting with $), or an actual\n"
                   "variable in the program being debugged.  EXP is any valid expression.\n"
                   "This may usually be abbreviated to simply \"set\".",
                   &roots.set_list);
  const char *print_doc =
      "Print value of expression EXP.\n"
      "Variables accessible are those of the lexical environment of the selected\n"
      "stack frame, plus all those whose scope is global or an entire file.\n\n"
      "$NUM gets previous value number NUM.  $ and $$ are the last two values.\n"
      "$$NUM refers to the NUM'th value back from the last one.\n"
      "Names starting with $ refer to registers (with the values they would have\n"
      "if the program were to return to the stack frame now selected, restoring\n"
      "all registers saved by frames farther in) or else to debugger\n"
      "\"convenience\" variables (any such name not a known register).\n"
      "Use assignment expressions to give values to convenience variables.\n\n"
      "EXP may be preceded with /FMT, where FMT is a format letter\n"
      "but no count or size letter (see \"x\" command).";
  install_command_completer(register_top_command("print", hc_data, print_command, print_doc),
                            complete_location);
  register_top_alias("p", "print", hc_data, 1);
  install_command_completer(register_top_command("inspect", hc_data, inspect_command, print_doc),
                            complete_location);

  register_display_commands();
  register_printf_command();

  add_show_from_set(
      register_set_command("max-symbolic-offset", hc_support, var_unsigned_or_unlimited,
                           &max_symbolic_offset,
                           "Set the largest offset that will be printed in <symbol+1234> form.",
                           &roots.set_print_list),
      &roots.show_print_list);
  add_show_from_set(
      register_set_command("symbol-filename", hc_support, var_on_off, &print_symbol_filename,
                           "Set printing of source filename and line number with <symbol>.",
                           &roots.set_print_list),
      &roots.show_print_list);
}
