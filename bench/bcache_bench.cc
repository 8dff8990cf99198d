// De-duplicating real C++ link names (the "_Z" symbols llvm-nm -D lists for
// the installed LLVM shared library, in order, repeats kept) with the byte
// cache and an open hash table, against std::unordered_set.  The argument
// is the number of passes: 1 is all insertions, 2 adds a pass of hits.

#include "core/bcache.h"
#include "support/open_hash.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Takes the first match in sorted path order, so the choice does not hang on the order the
// directories are listed in. The order is textual: llvm-14 comes before llvm-9. With the error
// code, a directory that cannot be opened yields no entries instead of throwing.
std::string find_llvm_library()
{
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto &dir : std::filesystem::directory_iterator("/usr/lib", error)) {
    if (dir.path().filename().string().rfind("llvm-", 0) != 0)
      continue;
    for (const auto &file : std::filesystem::directory_iterator(dir.path() / "lib", error)) {
      std::string name = file.path().filename().string();
      if (name.rfind("libLLVM", 0) == 0 && name.find(".so") != std::string::npos)
        found.push_back(file.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.front().string();
}

// The list is built on the first call and kept until the program exits, so the tables below may
// hold pointers into its strings. An empty result is kept as well and not retried.
const std::vector<std::string> &link_names()
{
  static const std::vector<std::string> names = [] {
    std::vector<std::string> listed;
    std::string library = find_llvm_library();
    if (library.empty())
      return listed;
    std::string command = "llvm-nm -D '" + library + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
      return listed;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe)) {
      std::string_view text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
      // The name is the last field: "0000000000001234 T _Zfoo" gives "_Zfoo". A line without a
      // space is taken whole.
      std::size_t space = text.rfind(' ');
      std::string_view name = space == std::string_view::npos ? text : text.substr(space + 1);
      if (name.substr(0, 2) == "_Z")
        listed.emplace_back(name);
    }
    pclose(pipe);
    return listed;
  }();
  return names;
}

// Each benchmark calls this before its timed loop, which also keeps the llvm-nm run out of the
// measured time. On false the caller must return without entering the loop.
bool have_names(benchmark::State &state)
{
  if (!link_names().empty())
    return true;
  state.SkipWithError("no _Z names: llvm-nm or the LLVM shared library is missing");
  return false;
}

void count_items(benchmark::State &state)
{
  // Every lookup counts, hits included: 10 iterations of 2 passes over 50,000 names make 1,000,000
  // items.
  state.SetItemsProcessed(state.iterations() * state.range(0) *
                          static_cast<long>(link_names().size()));
}

void bcache_intern_names(benchmark::State &state)
{
  if (!have_names(state))
    return;
  for (auto _ : state) {
    // A new cache for each iteration, so the first pass always starts empty. Creating and freeing
    // it are part of the time.
    bcache *cache = new_bcache();
    for (long pass = 0; pass < state.range(0); pass++)
      for (const std::string &name : link_names())
        benchmark::DoNotOptimize(bcache_intern(name.data(), name.size(), cache));
    free_bcache(cache);
  }
  count_items(state);
}

// Nonzero means equal, the reverse of strcmp's own result.
int equal_c_strings(const void *a, const void *b)
{
  return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

void open_hash_find_slot_names(benchmark::State &state)
{
  if (!have_names(state))
    return;
  for (auto _ : state) {
    open_hash_table *table = open_hash_create_plain(0, hash_c_string, equal_c_strings, nullptr);
    for (long pass = 0; pass < state.range(0); pass++)
      for (const std::string &name : link_names()) {
        void **slot = open_hash_find_slot(table, name.c_str(), 1);
        // A null slot means the name is new, and the caller has to fill it. The table then holds a
        // pointer to link_names' string, not a copy.
        if (!*slot)
          *slot = const_cast<char *>(name.c_str());
      }
    benchmark::DoNotOptimize(open_hash_live_count(table));
    open_hash_delete(table);
  }
  count_items(state);
}

void unordered_set_names(benchmark::State &state)
{
  if (!have_names(state))
    return;
  for (auto _ : state) {
    // Keyed by views, so the set allocates for its nodes but does not copy the characters.
    std::unordered_set<std::string_view> seen;
    for (long pass = 0; pass < state.range(0); pass++)
      for (const std::string &name : link_names())
        benchmark::DoNotOptimize(seen.insert(name));
    benchmark::DoNotOptimize(seen.size());
  }
  count_items(state);
}

}  // namespace

BENCHMARK(bcache_intern_names)->Arg(1)->Arg(2);
BENCHMARK(open_hash_find_slot_names)->Arg(1)->Arg(2);
BENCHMARK(unordered_set_names)->Arg(1)->Arg(2);

BENCHMARK_MAIN();
