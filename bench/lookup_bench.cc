// Times the symbol lookups and the pc-to-line mapping on a loaded program:
// after the program's symbols are loaded, find_symbol of every function's
// name (which reads every unit in), then line_location_for_pc of every
// function's entry.  Prints the two times and their sum in milliseconds;
// bench/lookup_bench.sh runs it beside llvm-dwarfdump on the same files.
//
//   lookup_bench PROGRAM

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "symtab/line_locations.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symfile.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double milliseconds_since(clock_type::time_point start)
{
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct function_entry {
  std::string name;
  core_addr address;
};

// The text minimal symbols of every objfile: the program's functions.
std::vector<function_entry> functions_of_program()
{
  std::vector<function_entry> functions;
  for (objfile *file : all_objfiles())
    for (int i = 0; i < file->minimal_symbol_count; i++) {
      const minimal_symbol &m = file->msymbols[i];
      if (m.type == msym_text && m.name != nullptr && m.name[0] == 'f')
        functions.push_back({m.name, msymbol_address(&m)});
    }
  return functions;
}

int run(const char *program)
{
  init_standard_streams();
  initialize_everything("lookup_bench");
  const clock_type::time_point load_start = clock_type::now();
  load_symbol_file(program, 0, nullptr, 1, 0);
  const double load_ms = milliseconds_since(load_start);
  const std::vector<function_entry> functions = functions_of_program();

  const clock_type::time_point lookup_start = clock_type::now();
  std::size_t found = 0;
  for (const function_entry &f : functions)
    found += find_symbol(f.name.c_str(), nullptr, var_namespace, nullptr, nullptr) != nullptr;
  const double lookup_ms = milliseconds_since(lookup_start);

  const clock_type::time_point lines_start = clock_type::now();
  std::size_t with_line = 0;
  for (const function_entry &f : functions)
    with_line += line_location_for_pc(f.address, 0).line != 0;
  const double lines_ms = milliseconds_since(lines_start);

  std::printf("%zu functions: load %.0f ms; find_symbol %.0f ms (%zu found); "
              "line_location_for_pc %.0f ms (%zu with a line); lookups %.0f ms\n",
              functions.size(), load_ms, lookup_ms, found, lines_ms, with_line,
              lookup_ms + lines_ms);
  return found == functions.size() && with_line == functions.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
    return 2;
  }
  int status = 1;
  // A failed load is reported on the error stream; the run fails.
  guarded_call([&] { status = run(argv[1]); return 0; }, nullptr, RETURN_MASK_ALL);
  return status;
}
