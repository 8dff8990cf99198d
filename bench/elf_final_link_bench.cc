// Links a generated static i386 program of 100,000 functions (and then
// 1,000,000) spread over 100 objects, each function calling the next and
// reading a datum, with the library's final link, beside
// "ld.lld --threads=1 -T exe.ld" on the same objects in the same run, so the
// times and their scaling can be compared.  The library side places the
// inputs as the script does: ".text" from 0x08049000, ".data" on the next
// page.
//
//   elf_final_link_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default a new directory under /tmp) and are
// removed afterwards.
// Each side's time is the best of a few runs.

#include "quiet_link_hooks.h"
#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "peer_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using peer_timing::clock_type;
using peer_timing::seconds_since;
constexpr int rounds = 3;
constexpr unsigned objects = 100;

const char exe_script[] =
    "SECTIONS { . = 0x08049000; .text : { *(.text*) } =0 .rodata : { *(.rodata*) } "
    ". = ALIGN(0x1000); .data : { *(.data*) } .bss : { *(.bss*) *(COMMON) } }\n";

bool assemble(const std::string &source, const std::string &object)
{
  std::string command = "clang -m32 -c -o " + object + " " + source;
  bool built = std::system(command.c_str()) == 0;
  std::remove(source.c_str());
  return built;
}

// Object K of COUNT functions in all: functions K*PER to (K+1)*PER-1.
bool make_object(const std::string &directory, unsigned count, unsigned k,
                 const std::string &object)
{
  std::string source = directory + "/elf_final_link_bench.S";
  std::FILE *out = std::fopen(source.c_str(), "w");
  if (out == nullptr)
    return false;
  unsigned per = count / objects;
  std::fputs("\t.text\n", out);
  for (unsigned i = k * per; i < (k + 1) * per; ++i)
    std::fprintf(out, "\t.globl f_%u\n\t.type f_%u,@function\nf_%u:\n\tmovl d_%u, %%eax\n"
                      "\tcall f_%u\n\tret\n",
                 i, i, i, i, (i + 1) % count);
  std::fputs("\t.data\n", out);
  for (unsigned i = k * per; i < (k + 1) * per; ++i)
    std::fprintf(out, "\t.globl d_%u\nd_%u:\n\t.long %u\n", i, i, i);
  if (k == 0)
    std::fputs("\t.text\n\t.globl _start\n_start:\n\tcall f_0\n\tmovl $1, %eax\n\tint $0x80\n",
               out);
  std::fclose(out);
  return assemble(source, object);
}

constexpr const kaz_link_hooks &quiet_hooks = quiet_link::hooks;

// One output section of every input section whose name begins with NAME,
// at ADDRESS; the address past its end.
kaz_vma place(kaz_file *output, const std::vector<kaz_file *> &inputs, const char *name,
              kaz_vma address, std::uint32_t flags)
{
  kaz_section *out = kaz_make_new_section(output, name);
  kaz_vma offset = 0;
  for (kaz_file *file : inputs)
    for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
      if (std::strncmp(s->section_name, name, std::strlen(name)) != 0
          || (s->section_flags & SECTION_ALLOC) == 0)
        continue;
      kaz_vma align = kaz_vma{1} << s->align_log2;
      offset = (offset + align - 1) & ~(align - 1);
      kaz_link_order *order = kaz_append_link_order(output, out);
      order->order_kind = order_input_section;
      order->u.input_section = s;
      order->output_offset = offset;
      order->size = s->stored_size;
      s->output_section_of = out;
      s->offset_in_output = offset;
      offset += s->stored_size;
      out->align_log2 = std::max(out->align_log2, s->align_log2);
    }
  kaz_store_section_flags(output, out, flags);
  kaz_store_section_size(output, out, offset);
  out->section_vma = out->section_lma = address;
  return address + offset;
}

// Our side: add every object, place, link and write; true when it worked.
bool link(const std::vector<std::string> &paths, const std::string &output_path)
{
  std::vector<kaz_file *> inputs;
  kaz_file *output = kaz_openw(output_path.c_str(), "elf32-i386");
  bool ok = output != nullptr && kaz_assign_format(output, kaz_format_object)
            && output->file_vector->set_arch_machine(output, kaz_arch_i386, 0);
  kaz_link_context context{};
  context.hooks = &quiet_hooks;
  if (ok)
    context.link_table = output->file_vector->new_link_table(output);
  kaz_file **tail = &context.input_files;
  for (const std::string &path : paths) {
    kaz_file *file = ok ? kaz_open_for_reading(path.c_str(), nullptr) : nullptr;
    if (file == nullptr)
      break;
    inputs.push_back(file);
    *tail = file;
    tail = &file->link_next;
    ok = ok && kaz_recognize_format(file, kaz_format_object)
         && file->file_vector->add_link_symbols(file, &context);
  }
  ok = ok && inputs.size() == paths.size();
  if (ok) {
    for (kaz_file *file : inputs)
      for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
        s->output_section_of = &kaz_abs_section;
    constexpr std::uint32_t code =
        SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS | SECTION_CODE | SECTION_READONLY;
    constexpr std::uint32_t data = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS | SECTION_DATA;
    kaz_vma end = place(output, inputs, ".text", 0x08049000, code);
    place(output, inputs, ".data", (end + 0xfff) & ~kaz_vma{0xfff}, data);
    output->file_flags |= FILE_EXECUTABLE | FILE_DEMAND_PAGED;
    ok = output->file_vector->link_final(output, &context);
  }
  if (output != nullptr) {
    ok = kaz_close_file(output) && ok;
    if (context.link_table != nullptr)
      kaz_elf_link_table_free(context.link_table);
  }
  for (kaz_file *file : inputs)
    kaz_close_file(file);
  return ok;
}

struct measurement {
  double ours = -1;
  double theirs = -1;
  bool linked = false;
};

measurement measure(const std::string &directory, unsigned count)
{
  measurement result;
  std::vector<std::string> paths;
  for (unsigned k = 0; k < objects; ++k) {
    paths.push_back(directory + "/elf_final_link_bench." + std::to_string(k) + ".o");
    if (!make_object(directory, count, k, paths.back()))
      return result;
  }
  std::string script = directory + "/elf_final_link_bench.ld";
  if (std::FILE *out = std::fopen(script.c_str(), "w")) {
    std::fputs(exe_script, out);
    std::fclose(out);
  }
  std::string ours = directory + "/elf_final_link_bench.kaz";
  std::string theirs = directory + "/elf_final_link_bench.lld";
  std::vector<std::string> command{"ld.lld", "-m", "elf_i386", "--threads=1", "-static",
                                   "-T", script, "-o", theirs};
  command.insert(command.end(), paths.begin(), paths.end());
  for (int i = 0; i < rounds; ++i) {
    auto start = clock_type::now();
    result.linked = link(paths, ours);
    double elapsed = seconds_since(start);
    result.ours = i == 0 ? elapsed : std::min(result.ours, elapsed);
    double peer = peer_timing::time_tool(command, "/dev/null");
    result.theirs = i == 0 ? peer : std::min(result.theirs, peer);
  }
  for (const std::string &path : paths)
    std::remove(path.c_str());
  for (const std::string &path : {script, ours, theirs})
    std::remove(path.c_str());
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  auto describe = [](unsigned count, const measurement &m) {
    std::printf("%7u functions in %u objects: kaz final link %.3f s, ld.lld %.3f s (%.1fx)\n",
                count, objects, m.ours, m.theirs, m.theirs > 0 ? m.ours / m.theirs : 0.0);
    return m.linked;
  };
  return peer_timing::report_tenfold(argc, argv, 100000u, "functions", "ld.lld", measure,
                                     describe);
}
