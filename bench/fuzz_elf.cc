// A libFuzzer target for the ELF reader: each input is put in a memfd and
// opened through kaz_fdopenr with every vector tried; a recognised file has
// its sections read (capped), both symbol tables read, classed and printed,
// its sections with relocations read relocated as the debugger reads
// debugging sections, its dynamic relocations read, nearest lines asked
// for a few addresses per code section, its symbols added to a link of its
// own vector, once for an executable and once for a shared output, and its
// private data and dynamic symbols printed; a file that is no object is
// tried as a core, its segments, notes and register sections read.
// Failures are expected; crashes,
// leaks and hangs are not.  Not part of the build or of CI;
// bench/fuzz_bounded.sh builds and runs it.
//
// Build (from the repository root; the libraries with clang and coverage):
//   CC=clang CXX=clang++ cmake -G Ninja -S . -B build-fuzz \
//     -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
//   cmake --build build-fuzz --target wyr_fixtures $(ninja -C build-fuzz -t targets all | \
//     grep -o '^src/[^:]*/libwyr_[^:]*\.a' | sort -u)
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Isrc \
//     bench/fuzz_elf.cc -Wl,--start-group build-fuzz/src/*/libwyr_*.a \
//     -Wl,--end-group -lncurses -o build-fuzz/fuzz_elf
// Seed it with the i386 fixtures, then run bounded:
//   mkdir -p build-fuzz/corpus-elf && cp build-fuzz/tests/fixtures/simple \
//     build-fuzz/tests/fixtures/*.o build-fuzz/corpus-elf/
//   build-fuzz/fuzz_elf -max_len=65536 -max_total_time=60 -timeout=10 build-fuzz/corpus-elf

#include "quiet_link_hooks.h"
#include "fuzz_input.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/kaz_link.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Large enough to cover the fixtures' sections, small enough that a
// forged size costs nothing.
constexpr std::size_t section_read_cap = 1u << 16;
constexpr std::size_t symbol_table_cap = 1u << 24;

void discard(const char *, ...) {}

std::FILE *null_stream()
{
  static std::FILE *stream = std::fopen("/dev/null", "w");
  return stream;
}

// Reads one table through SPACE and READ; the array stays owned by SYMBOLS.
long read_table(kaz_file *file, long (*space)(kaz_file *), long (*read)(kaz_file *, kaz_symbol **),
                std::vector<kaz_symbol *> &symbols)
{
  long bytes = space(file);
  if (bytes <= 0 || static_cast<std::size_t>(bytes) > symbol_table_cap)
    return -1;
  symbols.assign(static_cast<std::size_t>(bytes) / sizeof(kaz_symbol *) + 1, nullptr);
  long count = read(file, symbols.data());
  if (count < 0 || static_cast<std::size_t>(count) >= symbols.size())
    return -1;
  for (long i = 0; i < count; ++i) {
    kaz_symbol *symbol = symbols[static_cast<std::size_t>(i)];
    kaz_symbol_info info{};
    file->file_vector->symbol_details(file, symbol, &info);
    kaz_symbol_class(symbol);
    kaz_print_symbol_flags(file, null_stream(), symbol);
  }
  return count;
}

void read_sections(kaz_file *file)
{
  std::vector<unsigned char> bytes;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    kaz_section_class_by_flags(s);
    if ((s->section_flags & SECTION_HAS_CONTENTS) == 0)
      continue;
    std::size_t count = s->stored_size < section_read_cap ? s->stored_size : section_read_cap;
    bytes.resize(count);
    kaz_read_section_contents(file, s, bytes.data(), 0, count);
  }
}

void read_dynamic_relocations(kaz_file *file, std::vector<kaz_symbol *> &dynamic_symbols)
{
  long bytes = file->file_vector->dyn_reloc_space(file);
  if (bytes <= 0 || static_cast<std::size_t>(bytes) > symbol_table_cap || dynamic_symbols.empty())
    return;
  std::vector<kaz_reloc *> relocs(static_cast<std::size_t>(bytes) / sizeof(kaz_reloc *) + 1);
  file->file_vector->read_dyn_relocs(file, relocs.data(), dynamic_symbols.data());
}

void ask_nearest_lines(kaz_file *file, kaz_symbol **symbols)
{
  int asked = 0;
  for (kaz_section *s = file->section_list; s != nullptr && asked < 4; s = s->next_section) {
    if ((s->section_flags & SECTION_CODE) == 0)
      continue;
    ++asked;
    for (kaz_vma offset : {kaz_vma{0}, kaz_vma{s->stored_size / 2}, kaz_vma{s->stored_size + 1}}) {
      const char *file_name = nullptr;
      const char *function_name = nullptr;
      unsigned line = 0;
      file->file_vector->nearest_line(file, s, symbols, offset, &file_name, &function_name,
                                      &line);
    }
  }
}

constexpr const kaz_link_hooks &quiet_hooks = quiet_link::hooks;

void add_to_link(kaz_file *file, std::uint32_t flags)
{
  const kaz_target_vector *vector = file->file_vector;
  kaz_link_context context{};
  context.link_flags = flags;
  context.hooks = &quiet_hooks;
  context.input_files = file;
  context.link_table = vector->new_link_table(file);
  if (context.link_table == nullptr)
    return;
  vector->add_link_symbols(file, &context);
  vector->free_link_table(context.link_table);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  kaz_install_report_hook(discard);
  kaz_file *file = open_fuzz_input(data, size, "fuzz.elf");
  if (file == nullptr)
    return 0;
  if (kaz_recognize_format(file, kaz_format_object)) {
    const kaz_target_vector *vector = file->file_vector;
    read_sections(file);
    std::vector<kaz_symbol *> statics;
    std::vector<kaz_symbol *> dynamics;
    read_table(file, vector->symtab_space, vector->read_symtab, statics);
    read_table(file, vector->dyn_symtab_space, vector->read_dyn_symtab, dynamics);
    read_relocated_sections(file, section_read_cap);
    read_dynamic_relocations(file, dynamics);
    if (!statics.empty())
      ask_nearest_lines(file, statics.data());
    add_to_link(file, 0);
    add_to_link(file, kaz_link_flags::shared_output);
    vector->dump_file_private(file, null_stream());
    for (kaz_symbol *symbol : dynamics)
      if (symbol != nullptr)
        vector->dump_symbol(file, null_stream(), symbol, 2);
  } else if (kaz_recognize_format(file, kaz_format_core)) {
    // A core: its segment and register sections, and what its notes said.
    read_sections(file);
    const kaz_target_vector *vector = file->file_vector;
    vector->core_command(file);
    vector->core_signal(file);
    vector->core_fits_executable(file, file);
  }
  close_fuzz_input(file);
  return 0;
}
