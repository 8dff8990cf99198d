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
// three processes of five runs at each size.  A process runs the two
// sizes by turns, so that both meet the machine in the same state: on a
// shared machine a spell of slow memory can last for seconds.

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
#include <utility>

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

// Ours for both sizes, by turns in each of a few child processes (as each
// of ld.lld's runs is a process of its own, and a process's memory can be
// slower than the next one's for its whole life), then ld.lld's.
std::pair<measurement, measurement> measure_both(const std::string &directory,
                                                 unsigned small_count, unsigned large_count)
{
  std::pair<measurement, measurement> result;
  measurement *both[2] = {&result.first, &result.second};
  const unsigned counts[2] = {small_count, large_count};
  std::string objects[2];
  std::string output = directory + "/elf_size_bench.so";
  for (int size = 0; size < 2; ++size) {
    objects[size] = directory + "/elf_size_bench." + std::to_string(counts[size]) + ".o";
    if (!make_globals_object(counts[size], objects[size], "\tret\n"))
      return result;
  }
  auto keep_best = [](measurement &best, const measurement &run) {
    best.dynamic_symbols = run.dynamic_symbols;
    if (run.ours >= 0 && (best.ours < 0 || run.ours < best.ours))
      best.ours = run.ours;
    if (run.add_and_size >= 0 && (best.add_and_size < 0 || run.add_and_size < best.add_and_size))
      best.add_and_size = run.add_and_size;
  };
  for (int process = 0; process < our_processes; ++process) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
      break;
    pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      measurement own[2];
      for (int i = 0; i < our_rounds; ++i)
        for (int size = 0; size < 2; ++size) {
          auto start = clock_type::now();
          run_result run = add_and_size(objects[size], output);
          measurement this_run;
          this_run.ours = run.sizing;
          this_run.add_and_size = run.sizing < 0 ? -1 : seconds_since(start);
          this_run.dynamic_symbols = run.dynamic_symbols;
          keep_best(own[size], this_run);
        }
      bool written = write(pipe_ends[1], own, sizeof own) == static_cast<ssize_t>(sizeof own);
      _exit(written ? 0 : 1);
    }
    close(pipe_ends[1]);
    measurement own[2];
    bool read_whole = child > 0 && read(pipe_ends[0], own, sizeof own) == sizeof own;
    close(pipe_ends[0]);
    if (child > 0)
      waitpid(child, nullptr, 0);
    if (read_whole)
      for (int size = 0; size < 2; ++size)
        keep_best(*both[size], own[size]);
  }
  for (int size = 0; size < 2; ++size) {
    for (int i = 0; i < rounds; ++i) {
      double theirs = peer_timing::time_tool(
          {"ld.lld", "-m", "elf_i386", "--threads=1", "-shared", "-o", output, objects[size]},
          "/dev/null");
      both[size]->theirs = i == 0 ? theirs : std::min(both[size]->theirs, theirs);
    }
    std::remove(objects[size].c_str());
  }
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
  return peer_timing::report_tenfold_paired(argc, argv, 10000u, "exported symbols", "ld.lld",
                                            measure_both, describe);
}
