// A libFuzzer target for the format linkers: the first input byte chooses
// the format (its value modulo 4: 0 COFF, 1 a.out, 2 ELF i386, 3 a.out
// again), the rest is one object that is linked with a start object of
// that format into a program (for 3 into a relocatable object), through
// the final link and the close of the output.  Refusals and reports are
// expected; crashes, leaks, hangs and sanitizer reports are not.  Not part
// of the build or of CI; bench/fuzz_bounded.sh builds and runs it.

#include "fuzz_scratch_file.h"
#include "quiet_link_hooks.h"
#include "objfile-lib/aout_link_support.h"
#include "objfile-lib/coff_image_builder.h"
#include "objfile-lib/coff_link_support.h"
#include "objfile-lib/elf_image_builder.h"
#include "objfile-lib/elf_link.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include <string>

namespace {

// _start calls _main (a DISP32 field holding minus its offset and 4).
std::string coff_start_object()
{
  coff_image_builder b;
  b.add({.name = ".text", .flags = 0x20,
         .data = std::string("\x31\xed\xe8\xf9\xff\xff\xff\x89\xc3\xb8\x01\x00\x00\x00\xcd\x80\xf4",
                             17)});
  b.add({.name = "_start", .value = 0, .scnum = 1, .type = 0x20, .sclass = 2});
  std::uint32_t main_index = b.add({.name = "_main", .scnum = 0, .sclass = 2});
  b.sections[0].relocs = {{3, main_index, 20}};
  return b.build();
}

void link_coff(const std::string &object)
{
  static const std::string start = [] {
    std::string path = make_scratch_file("cstart");
    std::string image = coff_start_object();
    if (!write_scratch_file(path, image.data(), image.size()))
      std::abort();
    return path;
  }();
  static const std::string input = make_scratch_file("coff-object");
  static const std::string output = make_scratch_file("coff-output");
  if (!write_scratch_file(input, object.data(), object.size()))
    return;
  coff_link_test::link l(output);
  if (l.add(start) && l.add(input))
    l.finish("_start");
}

// The ELF start object: _start calls main (a PC32 field holding -4) and
// exits with its result.
std::string elf_start_object()
{
  elf_image_builder b;
  elf_image_builder::strings names;
  std::uint32_t start_name = names.add("_start");
  std::uint32_t main_name = names.add("main");
  b.add({.name = ".text", .flags = 6, .addralign = 4,
         .data = std::string("\x31\xed\xe8\xfc\xff\xff\xff\x89\xc3\xb8\x01\x00\x00\x00\xcd\x80\xf4",
                             17)});
  b.add({.name = ".rel.text", .type = 9, .link = 3, .info = 1, .addralign = 4, .entsize = 8,
         .data = b.u32(3) + b.u32((2 << 8) | 2)});
  b.add({.name = ".symtab", .type = 2, .link = 4, .info = 1, .addralign = 4, .entsize = 16,
         .data = b.symbol(0, 0, 0, 0, 0, 0) + b.symbol(start_name, 0, 0, 1, 2, 1)
                 + b.symbol(main_name, 0, 0, 1, 0, 0)});
  b.add({.name = ".strtab", .type = 3, .data = names.bytes});
  return b.build();
}

// Output sections of a static program in address order, each taking the
// input sections whose names start with one of its prefixes.
struct elf_rule {
  const char *name;
  const char *prefixes[2];
  bool new_page;
};
constexpr elf_rule elf_rules[] = {
    {".text", {".text", nullptr}, false},        {".rodata", {".rodata", nullptr}, false},
    {".eh_frame_hdr", {".eh_frame_hdr", nullptr}, false},
    {".eh_frame", {".eh_frame", nullptr}, false}, {".tdata", {".tdata", nullptr}, true},
    {".tbss", {".tbss", nullptr}, false},         {".got", {".got.plt", ".got"}, false},
    {".data", {".data", nullptr}, false},
    {".bss", {".bss", "COMMON"}, false},
};

bool taken_by(const elf_rule &rule, const kaz_section *s)
{
  for (const char *prefix : rule.prefixes)
    if (prefix != nullptr && std::strncmp(s->section_name, prefix, std::strlen(prefix)) == 0)
      return true;
  return false;
}

bool placeable(const kaz_section *s)
{
  return s->output_section_of == nullptr
         && (s->section_flags & (SECTION_EXCLUDED | SECTION_GROUP)) == 0;
}

// Every placeable section RULE takes (or, without a rule, every
// unallocated one of NAME) into OUT from DOT on; the address after it.
kaz_vma place_into(kaz_file *output, kaz_link_context &context, kaz_section *out,
                   const elf_rule *rule, const char *name, kaz_vma dot)
{
  kaz_vma offset = 0;
  std::uint32_t flags = 0;
  for (kaz_file *f = context.input_files; f != nullptr; f = f->link_next)
    for (kaz_section *s = f->section_list; s != nullptr; s = s->next_section) {
      bool alloc = (s->section_flags & SECTION_ALLOC) != 0;
      if (!placeable(s) || (rule != nullptr ? !alloc || !taken_by(*rule, s)
                                            : alloc || std::strcmp(s->section_name, name) != 0))
        continue;
      kaz_vma align = kaz_vma{1} << (s->align_log2 & 15);
      offset = (offset + align - 1) & ~(align - 1);
      kaz_vma size = s->final_size != 0 ? s->final_size : s->stored_size;
      s->output_section_of = out;
      s->offset_in_output = offset;
      if ((s->section_flags & SECTION_HAS_CONTENTS) != 0) {
        kaz_link_order *order = kaz_append_link_order(output, out);
        if (order == nullptr)
          return dot;
        order->order_kind = order_input_section;
        order->u.input_section = s;
        order->output_offset = offset;
        order->size = size;
      }
      offset += size;
      flags |= s->section_flags & (SECTION_ALLOC | SECTION_LOAD | SECTION_CODE | SECTION_DATA
                                   | SECTION_HAS_CONTENTS | SECTION_TLS_DATA | SECTION_DEBUG_INFO
                                   | SECTION_READONLY);
    }
  kaz_store_section_flags(output, out, flags);
  kaz_store_section_size(output, out, static_cast<std::uint32_t>(offset));
  out->section_vma = out->section_lma = rule != nullptr ? dot : 0;
  return rule != nullptr ? dot + offset : dot;
}

// A static link of the start object and OBJECT as a front end does it:
// groups an earlier input kept are dropped, mergeable sections merged,
// the allocated sections placed from 0x08049000 (thread-local and
// writable data on the next page), unallocated ones in sections of their
// own names, the frames of discarded code dropped with a search table,
// then the final link and the close.
void link_elf(const std::string &object)
{
  static const std::string start = [] {
    std::string path = make_scratch_file("estart");
    std::string image = elf_start_object();
    if (!write_scratch_file(path, image.data(), image.size()))
      std::abort();
    return path;
  }();
  static const std::string input_path = make_scratch_file("elf-object");
  static const std::string output_path = make_scratch_file("elf-output");
  if (!write_scratch_file(input_path, object.data(), object.size()))
    return;
  kaz_report_fn previous = kaz_install_report_hook(discard_report);
  kaz_file *output = kaz_openw(output_path.c_str(), "elf32-i386");
  if (output == nullptr) {
    kaz_install_report_hook(previous);
    return;
  }
  kaz_file *inputs[2] = {kaz_open_for_reading(start.c_str(), nullptr),
                         kaz_open_for_reading(input_path.c_str(), nullptr)};
  kaz_link_context context{};
  context.hooks = &quiet_link::hooks;
  context.link_flags = kaz_link_flags::eh_frame_header;
  bool ok = inputs[0] != nullptr && inputs[1] != nullptr
            && kaz_assign_format(output, kaz_format_object)
            && output->file_vector->set_arch_machine(output, kaz_arch_i386, 0);
  if (ok)
    context.link_table = output->file_vector->new_link_table(output);
  ok = ok && context.link_table != nullptr;
  std::vector<std::string> kept_groups;
  kaz_file **tail = &context.input_files;
  for (kaz_file *input : inputs) {
    if (!ok || !kaz_recognize_format(input, kaz_format_object)) {
      ok = false;
      break;
    }
    *tail = input;
    tail = &input->link_next;
    for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section)
      if ((s->section_flags & SECTION_GROUP) != 0) {
        std::string name = s->section_name;
        if (std::find(kept_groups.begin(), kept_groups.end(), name) != kept_groups.end())
          input->file_vector->link_discard_group(input, s);
        else
          kept_groups.push_back(name);
      }
    ok = input->file_vector->add_link_symbols(input, &context);
  }
  elf_link_table *table = ok ? elf_link_table_of(&context) : nullptr;
  if (table != nullptr && output->file_vector->link_merge_sections(output, &context)) {
    kaz_section *header = kaz_make_new_section(inputs[0], ".eh_frame_hdr");
    if (header != nullptr
        && kaz_store_section_flags(inputs[0], header,
                                   SECTION_ALLOC | SECTION_LOAD | SECTION_READONLY
                                       | SECTION_HAS_CONTENTS | SECTION_LINKER_MADE)) {
      header->align_log2 = 2;
      table->eh_frame_info.header_section = header;
    }
    elf_maybe_drop_eh_frame_hdr(&context);
    // What the sizing gives the linker-made sections (".got" of GOT
    // relocations): their sizes and contents.
    const char *const no_filters[] = {nullptr};
    kaz_section *interpreter = nullptr;
    ok = kaz_elf32_size_dynamic_sections(output, nullptr, nullptr, nullptr, no_filters, &context,
                                         &interpreter, nullptr);
    elf_discard_unneeded_info(output, &context);
    kaz_vma dot = 0x08049000;
    for (const elf_rule &rule : elf_rules) {
      if (rule.new_page)
        dot = (dot + 0xfff) & ~kaz_vma{0xfff};
      if (kaz_section *out = kaz_make_section_or_existing(output, rule.name))
        dot = place_into(output, context, out, &rule, rule.name, dot);
    }
    for (kaz_section *s = inputs[1]->section_list; s != nullptr; s = s->next_section)
      if (placeable(s) && (s->section_flags & SECTION_ALLOC) == 0 && s->stored_size != 0) {
        // A name such as "*ABS*" gives one of the library's standard
        // sections, shared by every file: it takes no link orders.
        kaz_section *out = kaz_make_section_or_existing(output, s->section_name);
        if (out != nullptr && out->owner_file == output)
          place_into(output, context, out, nullptr, s->section_name, 0);
      }
    for (kaz_file *f = context.input_files; f != nullptr; f = f->link_next)
      for (kaz_section *s = f->section_list; s != nullptr; s = s->next_section)
        if (s->output_section_of == nullptr)
          s->output_section_of = &kaz_abs_section;
    output->file_flags |= FILE_EXECUTABLE | FILE_DEMAND_PAGED;
    ok = ok && output->file_vector->link_final(output, &context);
  } else {
    ok = false;
  }
  if (context.link_table != nullptr)
    output->file_vector->free_link_table(context.link_table);
  if (ok)
    kaz_close_file(output);
  else {
    output->file_vector->on_close(output);
    kaz_close_file_only(output);
  }
  for (kaz_file *input : inputs)
    if (input != nullptr)
      kaz_close_file(input);
  kaz_install_report_hook(previous);
}

// _start calls _main (an external pc-relative field holding minus its
// end) and exits with its result.
std::string aout_start_object()
{
  aout_image_builder b;
  b.text = std::string("\x31\xed\xe8\xf9\xff\xff\xff\x89\xc3\xb8\x01\x00\x00\x00\xcd\x80", 16);
  b.text_relocs = {aout_image_builder::std_reloc(3, 1, true, 2, true)};
  b.symbols = {{.name = "_start", .type = 0x05}, {.name = "_main", .type = 0x01}};
  return b.build();
}

void link_aout(const std::string &object, bool relocatable)
{
  using aout_link_test::magic;
  static const std::string start = aout_start_object();
  aout_link_test::link_run run("fuzz.out", relocatable ? magic::omagic : magic::zmagic,
                               relocatable);
  if (run.output == nullptr || run.context.link_table == nullptr
      || run.add_image("start.o", start) == nullptr)
    std::abort();
  // Only an object the a.out vector recognised is linked, not one of the
  // formats tried after it.
  kaz_file *input = run.open("fuzz.o", object);
  if (input == nullptr || input->file_vector != run.vector || !run.add(input))
    return;
  run.place();
  if (run.link())
    run.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size == 0)
    return 0;
  std::string object(reinterpret_cast<const char *>(data) + 1, size - 1);
  switch (data[0] % 4) {
  case 0:
    link_coff(object);
    break;
  case 1:
    link_aout(object, false);
    break;
  case 2:
    link_elf(object);
    break;
  default:
    link_aout(object, true);
    break;
  }
  return 0;
}
