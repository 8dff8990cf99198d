// Sizes the dynamic sections of a shared i386 output that exports 10,000
// and 100,000 globals (functions and data, half each, from one generated
// object), beside ld.lld --threads=1 -shared linking the same object whole
// in the same run, so the times and their scaling can be compared.  Our
// time is the sizing's; adding the object and sizing are printed too.
//
//   elf_size_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default a new directory under /tmp) and are
// removed afterwards.
// Each side's time is the best of several runs: ours are short, and a
// shared machine disturbs short runs most, so ours get more of them, in
// three processes of five runs each.

#include "quiet_link_hooks.h"
#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "generated_globals.h"
#include "peer_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using peer_timing::clock_type;
using peer_timing::seconds_since;
constexpr int rounds = 5;
constexpr int our_rounds = 5;
constexpr int our_processes = 3;

constexpr const kaz_link_hooks &quiet_hooks = quiet_link::hooks;

struct run_result {
  unsigned long dynamic_symbols = 0;
  double sizing = -1;
};

// Our side: add the object to a shared link with its sections placed in
// the output, then size it.
run_result add_and_size(const std::string &path, const std::string &output_path)
{
  run_result result;
  kaz_file *input = kaz_open_for_reading(path.c_str(), nullptr);
  kaz_file *output = kaz_openw(output_path.c_str(), "elf32-i386");
  if (input != nullptr && output != nullptr && kaz_recognize_format(input, kaz_format_object)
      && kaz_assign_format(output, kaz_format_object)) {
    kaz_link_context context{};
    context.hooks = &quiet_hooks;
    context.link_flags = kaz_link_flags::shared_output;
    context.input_files = input;
    context.link_table = output->file_vector->new_link_table(output);
    if (context.link_table != nullptr
        && input->file_vector->add_link_symbols(input, &context)) {
      for (kaz_file *file = input; file != nullptr; file = file->link_next)
        for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
          kaz_section *out = kaz_make_section_or_existing(output, s->section_name);
          if (out != nullptr)
            s->output_section_of = out;
        }
      if (kaz_file *owner = elf_link_table_of(&context)->dynamic_object)
        for (kaz_section *s = owner->section_list; s != nullptr; s = s->next_section)
          if (s->output_section_of == nullptr)
            s->output_section_of = kaz_make_section_or_existing(output, s->section_name);
      kaz_section *interpreter = nullptr;
      auto start = clock_type::now();
      if (kaz_elf32_size_dynamic_sections(output, nullptr, nullptr, nullptr, nullptr, &context,
                                          &interpreter, nullptr)) {
        result.sizing = seconds_since(start);
        result.dynamic_symbols = elf_link_table_of(&context)->dynamic_symbol_count;
      }
    }
    if (context.link_table != nullptr)
      output->file_vector->free_link_table(context.link_table);
  }
  if (output != nullptr) {
    output->file_vector->on_close(output);
    kaz_close_file_only(output);
    std::remove(output_path.c_str());
  }
  if (input != nullptr)
    kaz_close_file(input);
  return result;
}

struct measurement {
  double ours = -1;  // the sizing
  double theirs = -1;
  double add_and_size = -1;
  unsigned long dynamic_symbols = 0;
};

measurement measure(const std::string &directory, unsigned count)
{
  measurement result;
  std::string object = directory + "/elf_size_bench." + std::to_string(count) + ".o";
  std::string output = directory + "/elf_size_bench." + std::to_string(count) + ".so";
  if (!make_globals_object(count, object, "\tret\n"))
    return result;
  // Our rounds run in a few child processes, as each of ld.lld's runs is
  // a process of its own: a process's memory can be slower than the next
  // one's for its whole life.
  for (int process = 0; process < our_processes; ++process) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
      break;
    pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      measurement own;
      for (int i = 0; i < our_rounds; ++i) {
        auto start = clock_type::now();
        run_result run = add_and_size(object, output);
        double elapsed = run.sizing < 0 ? -1 : seconds_since(start);
        own.dynamic_symbols = run.dynamic_symbols;
        if (run.sizing >= 0 && (own.ours < 0 || run.sizing < own.ours))
          own.ours = run.sizing;
        if (elapsed >= 0 && (own.add_and_size < 0 || elapsed < own.add_and_size))
          own.add_and_size = elapsed;
      }
      bool written = write(pipe_ends[1], &own, sizeof own) == static_cast<ssize_t>(sizeof own);
      _exit(written ? 0 : 1);
    }
    close(pipe_ends[1]);
    measurement own;
    bool read_whole = child > 0 && read(pipe_ends[0], &own, sizeof own) == sizeof own;
    close(pipe_ends[0]);
    if (child > 0)
      waitpid(child, nullptr, 0);
    if (!read_whole)
      continue;
    result.dynamic_symbols = own.dynamic_symbols;
    if (own.ours >= 0 && (result.ours < 0 || own.ours < result.ours))
      result.ours = own.ours;
    if (own.add_and_size >= 0 && (result.add_and_size < 0 || own.add_and_size < result.add_and_size))
      result.add_and_size = own.add_and_size;
  }
  for (int i = 0; i < rounds; ++i) {
    double theirs = peer_timing::time_tool(
        {"ld.lld", "-m", "elf_i386", "--threads=1", "-shared", "-o", output, object},
        "/dev/null");
    result.theirs = i == 0 ? theirs : std::min(result.theirs, theirs);
  }
  std::remove(object.c_str());
  std::remove(output.c_str());
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  auto describe = [](unsigned count, const measurement &m) {
    std::printf("%6u exported: kaz sizing %.4f s (add and size %.4f s, %lu dynamic symbols), "
                "ld.lld --threads=1 -shared %.4f s\n",
                count, m.ours, m.add_and_size, m.dynamic_symbols, m.theirs);
    return m.dynamic_symbols > count;
  };
  return peer_timing::report_tenfold(argc, argv, 10000u, "exported symbols", "ld.lld", measure,
                                     describe);
}
