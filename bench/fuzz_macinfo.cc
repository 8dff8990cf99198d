// A libFuzzer target for the DWARF 2 macro reader: the input is a unit's
// ".debug_macinfo", behind two units over two files (m.c, and a.h in /inc)
// whose macro information both start at offset 0, so the second replays
// what the first logged; the program is loaded and read in.  Complaints
// are expected; crashes, leaks, hangs and sanitizer reports are not, nor
// two units whose tables differ: they read the very same bytes.  Not part of the build or of CI; bench/fuzz_bounded.sh
// builds and runs it, seeded with the macro fixture's section.

#include "core/complaints.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"

#include "readers/dwarf2_builder.h"
#include "fuzz_dwarf_support.h"
#include "fuzz_scratch_file.h"
#include "quiet_streams.h"
#include "symtab/macro_table.h"
#include "symtab/symbols.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  kaz_error_hook = discard_report;
  quiet_standard_streams();
  complaint_limit = 1000;
  return 0;
}

namespace {

// Every definition of a table, in key order, as one text.
std::string table_text(macro_dictionary *d)
{
  std::string text;
  for_each_macro_definition(
      d,
      [](const macro_scope_key *key, const macro_body *body, void *data) {
        std::string &out = *static_cast<std::string *>(data);
        out += std::string(key->name) + "@" + key->start_source->file_name + ":" +
               std::to_string(key->start_line);
        if (key->end_source != nullptr)
          out += "-" + std::string(key->end_source->file_name) + ":" +
                 std::to_string(key->end_line);
        out += " " + std::to_string(body->kind) + "/" + std::to_string(body->param_count);
        for (int i = 0; i < body->param_count; i++)
          out += std::string(" ") + body->param_names[i];
        out += " = " + std::string(body->replacement_list) + "\n";
        return 0;
      },
      &text);
  return text;
}

// The two units' tables must be the same.
void compare_the_units()
{
  std::vector<macro_dictionary *> tables;
  for (objfile *file = object_files; file != nullptr; file = file->next)
    for (symtab *st = file->symtabs; st != nullptr; st = st->next)
      if (st->macro_table != nullptr &&
          std::find(tables.begin(), tables.end(), st->macro_table) == tables.end())
        tables.push_back(st->macro_table);
  if (tables.size() == 2 && table_text(tables[0]) != table_text(tables[1]))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  crafted_unit u(true, true);
  u.name = "m.c";
  u.open();
  u.close();
  u.add_macro_unit("n.c", 0);
  line_program_builder lines;
  lines.directories = {"/inc"};
  lines.files = {{"m.c", 0}, {"a.h", 1}};
  u.b.line = lines.bytes();
  u.b.macinfo.assign(reinterpret_cast<const char *>(data), size);
  static const std::string path = make_scratch_file("macinfo");
  std::string image = u.b.elf();
  if (!write_scratch_file(path, image.data(), image.size()))
    return 0;
  load_and_read_in(path, compare_the_units);
  return 0;
}
