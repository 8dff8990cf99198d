// Links 50 and then 100 generated a.out objects of 1,000 functions each
// (every function calls the next, the last one the next object's first)
// into a demand-paged a.out program, beside ld.lld linking the same code
// assembled as ELF objects in the same run, so the times and how each side
// scales with twice the objects can be compared.
//
//   aout_link_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default /tmp) and are removed afterwards.
// Each side's time is the best of a few runs.

#include "quiet_link_hooks.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/kaz_link.h"
#include "aout_bench_image.h"
#include "peer_timing.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using peer_timing::clock_type;
using peer_timing::seconds_since;
constexpr int rounds = 7;
// Sizes both generators. In the a.out objects it is also the symbol index of the undefined
// next-object entry, which follows the defined entries 0 to 999.
constexpr unsigned functions = 1000;

constexpr const kaz_link_hooks &quiet_hooks = quiet_link::hooks;

std::string name_of(unsigned object, unsigned function)
{
  return "f_" + std::to_string(object) + "_" + std::to_string(function);
}

// Object K of COUNT as an OMAGIC a.out image: each call an external
// pc-relative relocation whose field holds minus its end.
std::string aout_object(unsigned k, unsigned count)
{
  std::string text, relocs, symbols, names;
  for (unsigned i = 0; i < functions; i++) {
    auto at = static_cast<std::uint32_t>(text.size());
    text += '\xe8';
    // The end of the call is at + 5, and the unsigned subtraction wraps to its two's-complement
    // negative. Function 2 starts at 12, so its field holds -17 (0xffffffef) and its relocation
    // address is 13.
    aout_bench::put32(text, 0u - (at + 5));
    text += '\xc3';
    // The symbol index is the position in the table built below, so the symbols must be added in
    // function order. Function 0 refers to entry 1, and function 999 to entry 1000, the undefined
    // one.
    aout_bench::add_call_reloc(relocs, at + 1, i + 1 < functions ? i + 1 : functions);
  }
  for (unsigned i = 0; i < functions; i++)
    aout_bench::add_symbol(symbols, names, name_of(k, i), 0x05, i * 6);
  // Must come after the defined symbols to get index 1000. The modulo closes the ring: with 50
  // objects, object 49 refers to f_0_0. The last object thus depends on COUNT, so a set made for
  // 50 can't serve as part of a set of 100.
  aout_bench::add_symbol(symbols, names, name_of((k + 1) % count, 0), 0x01, 0);
  return aout_bench::omagic_object(text, relocs, symbols, names);
}

// The same ring of calls as aout_object, as assembler text. Only object 0 defines _start, so the
// link sees a single definition of the entry symbol that measure names to ld.lld.
std::string elf_source(unsigned k, unsigned count)
{
  std::string source = "\t.text\n";
  for (unsigned i = 0; i < functions; i++) {
    std::string next = i + 1 < functions ? name_of(k, i + 1) : name_of((k + 1) % count, 0);
    source += "\t.globl " + name_of(k, i) + "\n" + name_of(k, i) + ":\n\tcall " + next + "\n\tret\n";
  }
  if (k == 0)
    source += "\t.globl _start\n_start:\n\tjmp " + name_of(0, 0) + "\n";
  return source;
}

bool write_file(const std::string &path, const std::string &bytes)
{
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
    return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Buffered bytes may reach the file only at the close, so its result counts too. The close comes
  // first in the condition so that it also runs after a short write.
  return std::fclose(out) == 0 && written;
}

// Our side: open the objects, add them, place them and link; the time, or
// -1 when any step failed.
double link_aout(const std::vector<std::string> &objects, const std::string &output_path)
{
  // The clock covers opening and reading the inputs as well as the cleanup at the end, not just
  // the final link.
  auto start = clock_type::now();
  kaz_file *output = kaz_openw(output_path.c_str(), "a.out-i386");
  if (output == nullptr || !kaz_assign_format(output, kaz_format_object))
    return -1;
  const kaz_target_vector *v = output->file_vector;
  v->set_arch_machine(output, kaz_arch_i386, 0);
  output->file_flags |= FILE_DEMAND_PAGED | FILE_PURE_TEXT;
  kaz_section *text = kaz_make_section_or_existing(output, ".text");
  kaz_store_section_flags(output, text,
                          SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS | SECTION_CODE);
  kaz_link_context context{};
  context.hooks = &quiet_hooks;
  context.link_table = v->new_link_table(output);
  std::vector<kaz_file *> inputs;
  bool ok = context.link_table != nullptr;
  // Points at the link to fill next: first the list head, then the last input's link_next. The
  // chain so grows in command order with no special case for the first input.
  kaz_file **tail = &context.input_files;
  std::uint32_t size = 0;
  for (const std::string &path : objects) {
    if (!ok)
      break;
    kaz_file *input = kaz_open_for_reading(path.c_str(), "a.out-i386");
    ok = input != nullptr && kaz_recognize_format(input, kaz_format_object);
    // Recorded before the result is tested, so an input that opened but was not recognized is
    // still closed below.
    if (input != nullptr)
      inputs.push_back(input);
    if (!ok)
      break;
    *tail = input;
    tail = &input->link_next;
    ok = v->add_link_symbols(input, &context);
    kaz_section *section = kaz_find_section(input, ".text");
    section->output_section_of = text;
    // The section and its link order must carry the same offset. SIZE is the running total: with
    // 6,000 bytes of text per object, the third object lands at 12,000.
    section->offset_in_output = size;
    kaz_link_order *order = kaz_append_link_order(output, text);
    order->order_kind = order_input_section;
    order->u.input_section = section;
    order->output_offset = size;
    order->size = section->stored_size;
    size += section->stored_size;
  }
  if (ok) {
    // The output section gets its size only once every input is placed, when SIZE is the full
    // total. The entry address equals the section address, so the program starts at the first byte
    // of object 0, which is f_0_0.
    kaz_store_section_size(output, text, size);
    text->section_vma = text->section_lma = 0x1020;
    text->section_state_bits |= SECTION_STATE_USER_SET_VMA;
    kaz_set_entry_address(output, 0x1020);
    ok = v->link_final(output, &context) && kaz_close_file(output);
  }
  if (!ok)
    kaz_close_file_only(output);
  if (context.link_table != nullptr)
    v->free_link_table(context.link_table);
  // The context chains these files as its inputs, so they stay open until the final link is over.
  for (kaz_file *input : inputs)
    kaz_close_file(input);
  return ok ? seconds_since(start) : -1;
}

// A negative time marks a side that failed or never ran, which main tests for.
struct measurement {
  double ours = -1;
  double theirs = -1;
};

measurement measure(const std::string &directory, unsigned count)
{
  measurement result;
  std::vector<std::string> aout, elf;
  bool made = true;
  // Paths are recorded before their files are written, so the removal below also covers an object
  // whose making failed halfway. The first failure ends the loop and leaves both times at -1.
  for (unsigned k = 0; k < count && made; k++) {
    std::string base = directory + "/aout_link_bench." + std::to_string(k);
    aout.push_back(base + ".aout");
    elf.push_back(base + ".o");
    made = write_file(aout.back(), aout_object(k, count)) &&
           write_file(base + ".s", elf_source(k, count)) &&
           std::system(("clang -m32 -c -o " + elf.back() + " " + base + ".s").c_str()) == 0;
    // Only the assembled object is needed from here on, so the source goes at once, even when
    // clang failed.
    std::remove((base + ".s").c_str());
  }
  std::string ours_out = directory + "/aout_link_bench.out";
  std::string theirs_out = directory + "/aout_link_bench.elf";
  if (made) {
    result.ours = peer_timing::best_of(rounds, [&] { return link_aout(aout, ours_out); });
    std::vector<std::string> command = {"ld.lld", "-static", "-e", "_start", "-o", theirs_out};
    command.insert(command.end(), elf.begin(), elf.end());
    result.theirs =
        peer_timing::best_of(rounds, [&] { return peer_timing::time_tool(command, "/dev/null"); });
  }
  for (const std::string &path : aout)
    std::remove(path.c_str());
  for (const std::string &path : elf)
    std::remove(path.c_str());
  std::remove(ours_out.c_str());
  std::remove(theirs_out.c_str());
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  std::string directory = argc > 1 ? argv[1] : "/tmp";
  measurement small = measure(directory, 50);
  measurement large = measure(directory, 100);
  for (const auto &[count, m] : {std::pair{50u, small}, std::pair{100u, large}})
    std::printf("%3u objects of %u functions: kaz a.out link %.4f s, ld.lld (ELF) %.4f s\n",
                count, functions, m.ours, m.theirs);
  // Checked before the ratios, which would mean nothing with a -1 in them. The lines above are
  // still printed, so the failing side shows.
  if (small.ours < 0 || large.ours < 0 || small.theirs < 0 || large.theirs < 0)
    return 1;
  // Linear growth gives about 2.0: 0.020 s for 50 objects and 0.040 s for 100 print as 2.0x.
  std::printf("2x the objects: kaz %.1fx the time, ld.lld %.1fx\n", large.ours / small.ours,
              large.theirs / small.theirs);
  return 0;
}
