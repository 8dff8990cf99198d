// A libFuzzer target for the COFF, a.out and NLM readers: the first input
// byte chooses the vector ("coff-i386" when even, "nlm32-i386" when its two
// low bits are set, "a.out-i386" otherwise), the rest is opened from a
// memfd (fuzz_input.h).  A recognised
// file has its symbols read, listed in every style and summarised, each
// section's relocations read, compact symbols loaded and expanded, and
// nearest lines asked at a few offsets per section (twice, rising, so the
// remembered walk is taken).  Failures are expected; crashes, leaks and
// hangs are not.  Not part of the build or of CI; bench/fuzz_bounded.sh
// builds and runs it.

#include "fuzz_input.h"
#include "objfile-lib/kaz.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t symbol_table_cap = 1u << 22;
constexpr std::size_t reloc_table_cap = 1u << 20;

void discard(const char *, ...) {}

std::FILE *null_stream()
{
  static std::FILE *stream = std::fopen("/dev/null", "w");
  return stream;
}

long read_symbols(kaz_file *file, std::vector<kaz_symbol *> &symbols)
{
  const kaz_target_vector *v = file->file_vector;
  long bytes = v->symtab_space(file);
  if (bytes <= 0 || static_cast<std::size_t>(bytes) > symbol_table_cap)
    return -1;
  symbols.assign(static_cast<std::size_t>(bytes) / sizeof(kaz_symbol *) + 1, nullptr);
  long count = v->read_symtab(file, symbols.data());
  if (count < 0 || static_cast<std::size_t>(count) >= symbols.size())
    return -1;
  for (long i = 0; i < count; ++i) {
    kaz_symbol *symbol = symbols[static_cast<std::size_t>(i)];
    kaz_symbol_info info{};
    v->symbol_details(file, symbol, &info);
    for (int style = 0; style < 3; style++)
      v->dump_symbol(file, null_stream(), symbol, style);
    v->line_numbers(file, symbol);
  }
  return count;
}

void read_relocations(kaz_file *file, kaz_symbol **symbols)
{
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    long bytes = kaz_reloc_space_needed(file, s);
    if (bytes <= 0 || static_cast<std::size_t>(bytes) > reloc_table_cap)
      continue;
    std::vector<kaz_reloc *> relocs(static_cast<std::size_t>(bytes) / sizeof(kaz_reloc *) + 1);
    kaz_read_relocs(file, s, relocs.data(), symbols);
  }
}

void ask_nearest_lines(kaz_file *file, kaz_symbol **symbols)
{
  int asked = 0;
  for (kaz_section *s = file->section_list; s != nullptr && asked < 4; s = s->next_section) {
    ++asked;
    for (kaz_vma offset : {kaz_vma{0}, kaz_vma{s->stored_size / 2}, kaz_vma{s->stored_size / 2},
                           kaz_vma{s->stored_size + 0x200}, kaz_vma{1}}) {
      const char *file_name = nullptr;
      const char *function_name = nullptr;
      unsigned line = 0;
      file->file_vector->nearest_line(file, s, symbols, offset, &file_name, &function_name,
                                      &line);
    }
  }
}

void load_minisymbols(kaz_file *file)
{
  const kaz_target_vector *v = file->file_vector;
  void *array = nullptr;
  unsigned entry_size = 0;
  long count = v->load_minisymbols(file, false, &array, &entry_size);
  if (count > 0 && array != nullptr) {
    kaz_symbol *record = v->new_symbol(file);
    if (record != nullptr)
      v->expand_minisymbol(file, false, array, record);
  }
  std::free(array);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size == 0)
    return 0;
  kaz_install_report_hook(discard);
  const char *target = (data[0] & 1) == 0   ? "coff-i386"
                       : (data[0] & 2) != 0 ? "nlm32-i386"
                                            : "a.out-i386";
  kaz_file *file = open_fuzz_input(data + 1, size - 1, "fuzz.obj", target);
  if (file == nullptr)
    return 0;
  if (kaz_recognize_format(file, kaz_format_object)) {
    std::vector<kaz_symbol *> symbols;
    read_symbols(file, symbols);
    kaz_symbol **array = symbols.empty() ? nullptr : symbols.data();
    // Relocations name their symbols in the array they are read with.
    if (array != nullptr)
      read_relocations(file, array);
    ask_nearest_lines(file, array);
    load_minisymbols(file);
  }
  close_fuzz_input(file);
  return 0;
}
