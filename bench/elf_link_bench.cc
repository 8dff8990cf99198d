// Adds generated i386 objects of 10,000 and 100,000 globals (functions and
// data, half each) to an i386 link and then interns and lays out their
// names as ".dynstr" would, beside llvm-nm on the same object in the same
// run (its output thrown away), so the times and their scaling can be
// compared.
//
//   elf_link_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default a new directory under /tmp) and are
// removed afterwards.
// Each side's time is the best of a few runs.

#include "quiet_link_hooks.h"
#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "generated_globals.h"
#include "peer_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

using peer_timing::clock_type;
using peer_timing::seconds_since;
constexpr int rounds = 5;

constexpr const kaz_link_hooks &quiet_hooks = quiet_link::hooks;

struct interning {
  elf_string_table *strings;
  std::size_t count;
};

bool intern_one(kaz_link_entry *entry, void *data)
{
  auto *names = static_cast<interning *>(data);
  if (elf_strtab_intern(names->strings, entry->root.name, false) != elf_strtab_failed)
    names->count++;
  return true;
}

// Our side: open, add to a link, intern and lay out every name; the number
// of names, or 0.
std::size_t link_and_lay_out(const std::string &path)
{
  kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
  if (file == nullptr)
    return 0;
  std::size_t names = 0;
  if (kaz_recognize_format(file, kaz_format_object)) {
    const kaz_target_vector *vector = file->file_vector;
    kaz_link_context context{};
    context.hooks = &quiet_hooks;
    context.input_files = file;
    context.link_table = vector->new_link_table(file);
    if (context.link_table != nullptr && vector->add_link_symbols(file, &context)) {
      interning data{elf_strtab_new(), 0};
      kaz_link_traverse(context.link_table, intern_one, &data);
      elf_strtab_layout(data.strings);
      if (elf_strtab_size(data.strings) > 1)
        names = data.count;
      elf_strtab_delete(data.strings);
    }
    if (context.link_table != nullptr)
      vector->free_link_table(context.link_table);
  }
  kaz_close_file(file);
  return names;
}

struct measurement {
  double ours = -1;
  double theirs = -1;
  std::size_t names = 0;
};

measurement measure(const std::string &directory, unsigned count)
{
  measurement result;
  std::string object = directory + "/elf_link_bench." + std::to_string(count) + ".o";
  if (!make_globals_object(count, object, "\tcall data_%u\n\tret\n"))
    return result;
  for (int i = 0; i < rounds; ++i) {
    auto start = clock_type::now();
    result.names = link_and_lay_out(object);
    double elapsed = seconds_since(start);
    result.ours = i == 0 ? elapsed : std::min(result.ours, elapsed);
    double theirs = peer_timing::time_tool({"llvm-nm", object}, "/dev/null");
    result.theirs = i == 0 ? theirs : std::min(result.theirs, theirs);
  }
  std::remove(object.c_str());
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  auto describe = [](unsigned count, const measurement &m) {
    std::printf("%6u globals: kaz link and lay out %.4f s (%zu names), llvm-nm %.4f s\n", count,
                m.ours, m.names, m.theirs);
    return m.names >= count;
  };
  return peer_timing::report_tenfold(argc, argv, 10000u, "globals", "llvm-nm", measure, describe);
}
