// The registers of the selected frame: "info registers" (the general
// group, or the registers and groups named), "info all-registers", "info
// float" and "info vector", and the default printer of the architecture
// vector, which lays one register a line out as name, hexadecimal and
// natural value.

#include "exec/arch_defaults.h"
#include "exec/builtin_registers.h"
#include "exec/exec.h"
#include "exec/frame.h"
#include "exec/program_settings.h"
#include "exec/target.h"

#include "arch/arch.h"
#include "arch/reggroups.h"
#include "arch/wyrarch_generic.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/ui_file.h"
#include "values/types.h"
#include "values/value_object.h"
#include "values/value_print.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks both conditions the register commands depend on, a target with registers and a selected
// frame, each with its own message. Callers use the result without testing it for null.
frame_record *frame_with_registers()
{
  if (!active_target.provides_registers)
    report_error("The program has no registers now.");
  frame_record *frame = selected_frame_if_any();
  if (frame == nullptr)
    report_error("No selected frame.");
  return frame;
}

// The end of the architecture's own numbering, raw and pseudo together. Numbers from here up
// belong to the builtin registers.
int register_total(wyrarch *arch)
{
  return wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch);
}

void pad_register_name(ui_file *file, const char *name)
{
  fputs_paged(name, file);
  // Fills the name out to column 15 so the values line up: "pc" is followed by 13 spaces.
  for (int column = static_cast<int>(std::strlen(name)); column < 15; column++)
    fputs_paged(" ", file);
}

// The value's bytes in hexadecimal, then unless it is a vector a tab and
// its natural form.
void print_hex_and_natural(ui_file *file, type *t, const char *bytes)
{
  print_typed_contents(t, bytes, 0, 0, file, 'x', 1, 0, 2);
  if ((type_flags(t) & TYPE_FLAG_VECTOR) == 0) {
    fputs_paged("\t", file);
    print_typed_contents(t, bytes, 0, 0, file, 0, 1, 0, 2);
  }
}

void print_builtin_register(ui_file *file, frame_record *frame, int regnum)
{
  value_object *value = value_of_builtin_reg(regnum, frame);
  pad_register_name(file, builtin_register_name(regnum));
  // A builtin register may have no value in this frame. The name is already out by then, so the
  // message completes the line.
  if (value == nullptr || value->optimized_out) {
    fputs_paged("*value not available*\n", file);
    return;
  }
  // A lazy value has not had its bytes read yet; they must be fetched before the contents go to
  // the printer.
  if (value->lazy)
    fetch_lazy_contents(value);
  print_hex_and_natural(file, value->type, reinterpret_cast<const char *>(value_contents(value)));
  fputs_paged("\n", file);
}

void print_one_register(wyrarch *arch, frame_record *frame, int regnum, int all)
{
  // Only a lookup by name can bring a number this high, since numeric arguments are held below the
  // total. The architecture's printer is then bypassed, as it covers just its own registers.
  if (regnum >= register_total(arch)) {
    print_builtin_register(out_stream, frame, regnum);
    return;
  }
  wyrarch_print_registers_info(arch, out_stream, frame, regnum, all);
}

// The first group whose name begins with the LENGTH bytes of WORD.
register_group *group_named(wyrarch *arch, const char *word, std::size_t length)
{
  // The list ends with a null pointer. Its order settles ambiguous prefixes: the first match wins,
  // without an error.
  for (register_group *const *group = reggroups(arch); *group != nullptr; group++)
    if (std::strncmp(reggroup_get_name(*group), word, length) == 0)
      return *group;
  return nullptr;
}

void info_registers_command(const char *text, int)
{
  show_registers_command(text, 0);
}

void info_all_registers_command(const char *text, int)
{
  show_registers_command(text, 1);
}

// The unit's own printer, else the registers of GROUP; NONE when it has none.
void show_unit(const char *text, register_group *group, int has_printer,
               void (*printer)(wyrarch *, ui_file *, frame_record *, const char *),
               const char *none)
{
  // Checked before the printer is chosen, so a missing program or frame is reported even when the
  // architecture has its own printer.
  frame_record *frame = frame_with_registers();
  wyrarch *arch = current_wyrarch;
  if (has_printer) {
    printer(arch, out_stream, frame, text);
    return;
  }
  bool shown = false;
  for (int regnum = 0; regnum < register_total(arch); regnum++) {
    if (wyrarch_register_reggroup_p(arch, regnum, group)) {
      wyrarch_print_registers_info(arch, out_stream, frame, regnum, 1);
      shown = true;
    }
  }
  if (!shown)
    print_paged("%s", none);
}

void float_info_command(const char *text, int)
{
  show_unit(text, reggroup_float, wyrarch_print_float_info_p(current_wyrarch), wyrarch_print_float_info,
            "No floating-point info available for this processor.\n");
}

void vector_info_command(const char *text, int)
{
  show_unit(text, reggroup_vector, wyrarch_print_vector_info_p(current_wyrarch),
            wyrarch_print_vector_info, "No vector information\n");
}

}  // namespace

void show_registers_command(const char *text, int all)
{
  frame_record *frame = frame_with_registers();
  wyrarch *arch = current_wyrarch;
  if (text == nullptr || *text == '\0') {
    // Register number -1 asks the printer for a whole group instead of one register; ALL then
    // picks which group.
    wyrarch_print_registers_info(arch, out_stream, frame, -1, all);
    return;
  }
  const char *p = text;
  while (*p != '\0') {
    check_quit();
    while (*p == ' ' || *p == '\t')
      p++;
    // Blanks at the end of the text finish the loop here instead of being taken for an empty name.
    if (*p == '\0')
      break;
    const char *start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t')
      p++;
    const char *word = start;
    if (*word == '$')
      word++;
    // Measured after the optional dollar sign, so "$pc" has length 2 and a lone "$" has length 0,
    // which is an error.
    const std::size_t length = static_cast<std::size_t>(p - word);
    if (length == 0)
      report_error("Missing register name");

    // Each word is tried as a name, then a number, then a group prefix, so a register's name wins
    // over a group that begins the same way. Words are printed as they are met: a bad third word
    // is reported after the first two have been shown.
    const int named = frame_map_name_to_regnum(word, static_cast<int>(length));
    if (named >= 0) {
      print_one_register(arch, frame, named, all);
      continue;
    }
    // The word is not terminated within TEXT, so strtol gets a copy that ends where the word does.
    // Base 0 accepts other radixes: "0x10" is 16 and "010" is 8.
    const std::string number_text(word, length);
    char *end = nullptr;
    const long number = std::strtol(number_text.c_str(), &end, 0);
    // The whole word must be digits that strtol consumed, so "3x" goes on to the group lookup. The
    // range is tested on the long, before the cast to int could cut it short.
    if (end != number_text.c_str() && *end == '\0' && number >= 0 && number < register_total(arch)) {
      print_one_register(arch, frame, static_cast<int>(number), all);
      continue;
    }
    if (register_group *group = group_named(arch, word, length)) {
      // A named group is shown in full whatever ALL says, one printer call per member.
      for (int regnum = 0; regnum < register_total(arch); regnum++)
        if (wyrarch_register_reggroup_p(arch, regnum, group))
          wyrarch_print_registers_info(arch, out_stream, frame, regnum, all);
      continue;
    }
    report_error("Invalid register `%.*s'", static_cast<int>(length), word);
  }
}

void print_registers_default(wyrarch *arch, ui_file *file, frame_record *frame, int regnum, int all)
{
  // An architecture with the older printing method handles the request entirely by itself; it is
  // given neither FILE nor FRAME.
  if (wyrarch_deprecated_do_registers_info_p(arch)) {
    wyrarch_deprecated_do_registers_info(arch, regnum, all);
    return;
  }
  register_group *const group = all ? reggroup_all : reggroup_general;
  for (int i = 0; i < register_total(arch); i++) {
    check_quit();
    // With -1, registers outside the group are skipped. With a specific number just that one
    // passes, and its group is not consulted, so "info registers" can show a named register
    // outside the general group.
    if (regnum == -1 ? !wyrarch_register_reggroup_p(arch, i, group) : i != regnum)
      continue;
    const char *name = wyrarch_register_name(arch, i);
    // Registers without a name are passed over before anything is written, even when asked for by
    // number.
    if (name == nullptr || *name == '\0')
      continue;
    pad_register_name(file, name);

    type *value_type = register_type_of(arch, i);
    const int raw_size = wyrarch_register_raw_size(arch, i);
    // The buffer has 16 bytes more than the register and is never empty: a 4-byte register gets 20
    // zeroed bytes.
    std::vector<char> raw(static_cast<std::size_t>(std::max(raw_size, 1)) + 16);
    if (!read_frame_register_bytes(frame, i, raw.data())) {
      fputs_paged("*value not available*\n", file);
      continue;
    }
    // Large enough for both the value type and the entire raw buffer. That lets the plain copy
    // below take all raw bytes without overrunning, while a longer type sees zeros in its tail.
    std::vector<char> natural(std::max<std::size_t>(value_type->length, raw.size()));
    // Some registers are stored in a form that differs from their value type and need the
    // architecture's conversion; for the others the raw bytes already are the value.
    if (wyrarch_register_convertible(arch, i))
      wyrarch_register_convert_to_virtual(arch, i, value_type, raw.data(), natural.data());
    else
      std::memcpy(natural.data(), raw.data(), std::min(natural.size(), raw.size()));

    // Floating-point registers show the natural value first and then the unconverted raw bytes, so
    // the exact stored pattern stays visible after a conversion.
    if (type_code(value_type) == TYPE_CODE_FLT) {
      print_typed_contents(value_type, natural.data(), 0, 0, file, 0, 1, 0, 2);
      fputs_paged("\t(raw 0x", file);
      const bool little = wyrarch_byte_order(arch) == 1;
      for (int j = 0; j < raw_size; j++) {
        // Puts the most significant byte first in either byte order. Little-endian bytes 00 00 80
        // 3f are taken from index 3 down to 0 and print as 3f800000.
        const int at = little ? raw_size - 1 - j : j;
        // Without the unsigned cast, a byte such as 0x80 could be sign-extended and print as
        // ffffff80.
        print_paged_to(file, "%02x", static_cast<unsigned char>(raw[static_cast<std::size_t>(at)]));
      }
      fputs_paged(")", file);
    } else {
      print_hex_and_natural(file, value_type, natural.data());
    }
    fputs_paged("\n", file);
  }
}

void register_register_display_commands()
{
  register_info_command("registers", info_registers_command,
                        "List of integer registers and their contents, for selected stack frame.\n"
                        "Register name as argument means describe only that register.");
  register_info_alias("r", "registers", 1);
  // The setting is read once, while the commands are being registered, so it must have its final
  // value before this runs.
  if (xdb_commands)
    register_top_command("lr", hc_status, info_registers_command,
                         "List of integer registers and their contents, for selected stack frame.\n"
                         "Register name as argument means describe only that register.");
  register_info_command("all-registers", info_all_registers_command,
                        "List of all registers and their contents, for selected stack frame.\n"
                        "Register name as argument means describe only that register.");
  register_info_command("float", float_info_command, "Print the status of the floating point unit\n");
  register_info_command("vector", vector_info_command, "Print the status of the vector unit\n");
}
