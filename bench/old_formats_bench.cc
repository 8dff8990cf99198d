// Reads the canonical symbols of generated COFF and a.out objects: a COFF
// object of 200,000 symbols beside llvm-nm -p on the same file in the same
// run (its output thrown away), and a.out objects and NLM modules of
// 100,000 and 200,000 symbols, so that the scaling shows.  The files are
// written by the tests' image writers.
//
//   old_formats_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default /tmp) and are removed afterwards.
// Each time is the best of a few runs.

#include "objfile-lib/kaz.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "aout_image_builder.h"
#include "coff_image_builder.h"
#include "nlm_image_builder.h"
#include "peer_timing.h"

namespace {

constexpr int rounds = 5;

bool write(const std::string &path, const std::string &bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// COUNT symbols in ".text", every fourth a local and every tenth with a
// name longer than eight characters, with a function's auxiliary entry on
// every other one.
std::string coff_object(unsigned count)
{
  coff_image_builder b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(count, '\xc3')});
  b.add({.name = ".file", .scnum = -2, .sclass = 103, .aux = {coff_image_builder::aux_file("b.c")}});
  for (unsigned i = 0; i < count; ++i) {
    std::string name = (i % 10 == 0 ? "_function_number_" : "_f") + std::to_string(i);
    coff_image_builder::symbol s{.name = name, .value = i, .scnum = 1, .type = 0x20,
                                 .sclass = static_cast<std::uint8_t>(i % 4 == 0 ? 3 : 2)};
    if (i % 2 == 0)
      s.aux = {coff_image_builder::aux_function(0, 1, 0, 0)};
    b.add(s);
  }
  return b.build();
}

std::string aout_object(unsigned count)
{
  aout_image_builder b;
  b.text = std::string(count, '\xc3');
  b.share_strings = false;
  for (unsigned i = 0; i < count; ++i)
    b.symbols.push_back({.name = "_function_" + std::to_string(i),
                         .type = static_cast<std::uint8_t>(i % 4 == 0 ? 4 : 5),  // N_TEXT, external or not
                         .value = i});
  return b.build();
}

// COUNT publics in the code, every fourth in the data, and one import
// with a relocation word for every tenth public.
std::string nlm_module(unsigned count)
{
  nlm_image_builder b;
  b.code = std::string(count, '\xc3');
  b.data = std::string(count, '\0');
  nlm_image_builder::import import{"printf", {}};
  for (unsigned i = 0; i < count; ++i) {
    b.publics.push_back({"function_" + std::to_string(i), (i % 4 == 0 ? 0u : 0x80000000u) | i});
    if (i % 10 == 0)
      import.words.push_back(0x40000000u | i);
  }
  b.imports.push_back(import);
  return b.build();
}

// Our side: open, recognise, read the symbols and touch every name.
double time_reading(const std::string &path, long *count)
{
  auto start = peer_timing::clock_type::now();
  kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
  if (file == nullptr)
    return -1;
  *count = -1;
  if (kaz_recognize_format(file, kaz_format_object)) {
    const kaz_target_vector *vector = file->file_vector;
    long space = vector->symtab_space(file);
    if (space > 0) {
      std::vector<kaz_symbol *> symbols(static_cast<std::size_t>(space) / sizeof(kaz_symbol *));
      *count = vector->read_symtab(file, symbols.data());
      std::size_t letters = 0;
      for (long i = 0; i < *count; ++i)
        letters += symbols[static_cast<std::size_t>(i)]->symbol_name[0] != 0;
      if (letters == 0)
        *count = -1;
    }
  }
  kaz_close_file(file);
  return *count >= 0 ? peer_timing::seconds_since(start) : -1;
}

double best_reading(const std::string &path, long *count)
{
  return peer_timing::best_of(rounds, [&] { return time_reading(path, count); });
}

} // namespace

int main(int argc, char **argv)
{
  std::string directory = argc > 1 ? argv[1] : "/tmp";
  bool ok = true;

  std::string coff = directory + "/old_formats_bench.coff";
  if (!write(coff, coff_object(200000)))
    return 1;
  long count = 0;
  double ours = best_reading(coff, &count);
  double theirs = peer_timing::best_of(
      rounds, [&] { return peer_timing::time_tool({"llvm-nm", "-p", coff}, "/dev/null"); });
  std::printf("COFF, 200000 symbols: kaz %.4f s (%ld canonical symbols), llvm-nm -p %.4f s\n",
              ours, count, theirs);
  ok = ok && ours >= 0 && theirs >= 0;
  std::remove(coff.c_str());

  double times[2] = {-1, -1};
  unsigned sizes[2] = {100000, 200000};
  for (int i = 0; i < 2; ++i) {
    std::string aout = directory + "/old_formats_bench.aout";
    if (!write(aout, aout_object(sizes[i])))
      return 1;
    times[i] = best_reading(aout, &count);
    std::printf("a.out, %u symbols: kaz %.4f s (%ld symbols)\n", sizes[i], times[i], count);
    std::remove(aout.c_str());
    ok = ok && times[i] >= 0;
  }
  if (ok)
    std::printf("a.out: twice the symbols take %.2fx the time\n", times[1] / times[0]);

  for (int i = 0; i < 2; ++i) {
    std::string nlm = directory + "/old_formats_bench.nlm";
    if (!write(nlm, nlm_module(sizes[i])))
      return 1;
    times[i] = best_reading(nlm, &count);
    std::printf("NLM, %u publics: kaz %.4f s (%ld symbols)\n", sizes[i], times[i], count);
    std::remove(nlm.c_str());
    ok = ok && times[i] >= 0;
  }
  if (ok)
    std::printf("NLM: twice the publics take %.2fx the time\n", times[1] / times[0]);
  return ok ? 0 : 1;
}
