// Merges the string sections of 100 generated i386 objects, 1,000,000 and
// then 2,000,000 strings in all (half of them repeats of strings of other
// objects, a quarter tails of longer ones), beside ld.lld -O2 --threads=1
// linking the same objects in the same run, so that the times and their
// scaling can be compared.  Our side opens the objects, adds them to a
// link, merges, and writes the merged ".rodata" of an output file.
//
//   merge_strings_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default /tmp) and are removed afterwards.
// Each side's time is the best of a few runs.

#include "quiet_link_hooks.h"
#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/merge_sections.h"
#include "peer_timing.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using peer_timing::clock_type;
using peer_timing::seconds_since;
constexpr int rounds = 3;
constexpr unsigned objects = 100;

constexpr const kaz_link_hooks &quiet_hooks = quiet_link::hooks;

// A long string of its own for number I, with an ending that varies.
std::string long_string(unsigned i)
{
  char text[64];
  std::snprintf(text, sizeof text, "message %u of the %08x table", i, i * 2654435761u);
  return text;
}

// Object K of COUNT strings in all: a quarter long strings of its own, a
// quarter tails of them, half strings of the previous object again.
std::vector<std::string> strings_of(unsigned k, unsigned count)
{
  unsigned each = count / objects;
  std::vector<std::string> strings;
  unsigned base = k * (each / 4);
  for (unsigned i = 0; i < each / 4; i++)
    strings.push_back(long_string(base + i));
  for (unsigned i = 0; i < each / 4; i++)
    strings.push_back(long_string(base + i).substr(8));
  unsigned previous = ((k + objects - 1) % objects) * (each / 4);
  for (unsigned i = 0; i < each / 4; i++) {
    strings.push_back(long_string(previous + i));
    strings.push_back(long_string(previous + i).substr(8));
  }
  return strings;
}

bool make_objects(const std::string &directory, unsigned count, std::vector<std::string> &paths)
{
  std::string source = directory + "/merge_strings_bench.s";
  for (unsigned k = 0; k < objects; k++) {
    std::FILE *out = std::fopen(source.c_str(), "w");
    if (out == nullptr)
      return false;
    if (k == 0)
      std::fputs("\t.text\n\t.globl _start\n_start:\n\tret\n", out);
    std::fputs("\t.section .rodata.str1.1,\"aMS\",@progbits,1\n", out);
    for (const std::string &text : strings_of(k, count))
      std::fprintf(out, "\t.asciz \"%s\"\n", text.c_str());
    std::fclose(out);
    std::string object = directory + "/merge_strings_bench." + std::to_string(k) + ".o";
    std::string command = "clang -m32 -c -o " + object + " " + source;
    if (std::system(command.c_str()) != 0)
      return false;
    paths.push_back(object);
  }
  std::remove(source.c_str());
  return true;
}

struct file_closer {
  void operator()(kaz_file *file) const { kaz_close_file(file); }
};
using file_ptr = std::unique_ptr<kaz_file, file_closer>;

// Our side: the merged size, or 0.
std::uint32_t merge(const std::vector<std::string> &paths, const std::string &output_path)
{
  file_ptr output(kaz_openw(output_path.c_str(), "elf32-i386"));
  if (output == nullptr || !kaz_assign_format(output.get(), kaz_format_object)
      || !output->file_vector->set_arch_machine(output.get(), 9, 0))
    return 0;
  kaz_link_context context{};
  context.hooks = &quiet_hooks;
  context.link_table = output->file_vector->new_link_table(output.get());
  std::vector<file_ptr> inputs;
  std::vector<kaz_section *> sections;
  std::uint32_t total = 0;
  bool ok = context.link_table != nullptr;
  for (const std::string &path : paths) {
    if (!ok)
      break;
    file_ptr input(kaz_open_for_reading(path.c_str(), nullptr));
    ok = input != nullptr && kaz_recognize_format(input.get(), kaz_format_object)
         && input->file_vector->add_link_symbols(input.get(), &context);
    if (ok)
      sections.push_back(kaz_find_section(input.get(), ".rodata.str1.1"));
    inputs.push_back(std::move(input));
  }
  ok = ok && output->file_vector->link_merge_sections(output.get(), &context);
  kaz_section *rodata = nullptr;
  if (ok) {
    for (kaz_section *section : sections)
      total += section->final_size;
    rodata = kaz_make_section_or_existing(output.get(), ".rodata");
    ok = rodata != nullptr
         && kaz_store_section_flags(output.get(), rodata, SECTION_HAS_CONTENTS | SECTION_READONLY)
         && kaz_store_section_size(output.get(), rodata, total);
  }
  if (ok) {
    std::uint32_t at = 0;
    for (kaz_section *section : sections) {
      section->output_section_of = rodata;
      section->offset_in_output = at;
      at += section->final_size;
    }
    std::vector<unsigned char> zeros(total);
    ok = kaz_write_section_contents(output.get(), rodata, zeros.data(), 0, total);
    for (kaz_section *section : sections)
      ok = ok && kaz_merge_write_section(output.get(), section,
                                         elf_section_of(section)->special_info);
  }
  if (context.link_table != nullptr)
    output->file_vector->free_link_table(context.link_table);
  return ok ? total : 0;
}

// The size of ".rodata" in what ld.lld wrote, read through the library.
std::uint32_t rodata_size(const std::string &path)
{
  file_ptr file(kaz_open_for_reading(path.c_str(), nullptr));
  if (file == nullptr || !kaz_recognize_format(file.get(), kaz_format_object))
    return 0;
  kaz_section *rodata = kaz_find_section(file.get(), ".rodata");
  return rodata != nullptr ? rodata->stored_size : 0;
}

struct measurement {
  double ours = -1;
  double theirs = -1;
  std::uint32_t our_size = 0;
  std::uint32_t their_size = 0;
};

measurement measure(const std::string &directory, unsigned count)
{
  measurement result;
  std::vector<std::string> paths;
  if (!make_objects(directory, count, paths))
    return result;
  std::string ours = directory + "/merge_strings_bench.kaz";
  std::string theirs = directory + "/merge_strings_bench.lld";
  std::vector<std::string> lld = {"ld.lld", "-O2", "--threads=1", "-e", "_start", "-o", theirs};
  lld.insert(lld.end(), paths.begin(), paths.end());
  for (int i = 0; i < rounds; ++i) {
    auto start = clock_type::now();
    result.our_size = merge(paths, ours);
    double elapsed = seconds_since(start);
    result.ours = i == 0 ? elapsed : std::min(result.ours, elapsed);
    double peer = peer_timing::time_tool(lld, "/dev/null");
    result.theirs = i == 0 ? peer : std::min(result.theirs, peer);
  }
  result.their_size = rodata_size(theirs);
  for (const std::string &path : paths)
    std::remove(path.c_str());
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  std::string directory = argc > 1 ? argv[1] : "/tmp";
  constexpr unsigned count = 1000000;
  measurement one = measure(directory, count);
  measurement two = measure(directory, 2 * count);
  bool ok = true;
  for (const auto &[n, m] : {std::pair{count, one}, std::pair{2 * count, two}}) {
    std::printf("%7u strings: kaz merge %.3f s (%u bytes), ld.lld -O2 --threads=1 %.3f s "
                "(%u bytes)\n",
                n, m.ours, m.our_size, m.theirs, m.their_size);
    ok = ok && m.ours >= 0 && m.theirs >= 0 && m.our_size != 0;
  }
  if (ok)
    std::printf("2x the strings: kaz %.2fx the time, ld.lld %.2fx\n", two.ours / one.ours,
                two.theirs / one.theirs);
  return ok ? 0 : 1;
}
