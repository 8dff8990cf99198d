// Whole ELF links through the final link with the inputs placed by hand
// as a linker places them, for what the test linker kaz_link cannot show:
// links that fail (a local symbol of a discarded section, REL input for
// RELA output, sections larger than their file), and relocations against
// a dropped COMDAT group with the relocations emitted.

#include "objfile-lib/elf_link_final.h"
#include "objfile-lib/kaz.h"
#include "elf_image_builder.h"
#include "elf_test_files.h"
#include "link_test_hooks.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace {

using elf_test::file_ptr;

bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("ld.lld")
         && elf_test::have_tool("llvm-readelf");
}

// The output sections of exe.ld and the input names each collects.
struct output_rule {
  const char *name;
  std::vector<const char *> prefixes;
};
const std::vector<output_rule> exe_rules = {
    {".text", {".text"}},
    {".rodata", {".rodata"}},
    {".eh_frame_hdr", {".eh_frame_hdr"}},
    {".eh_frame", {".eh_frame"}},
    {".tdata", {".tdata"}},
    {".tbss", {".tbss"}},
    {".data", {".data"}},
    {".bss", {".bss", "COMMON"}},
    {".got", {".got.plt", ".got"}},
};

const char tn_source[] = R"(
extern int helper(int);
int data_value = 4;
int zeroed;
int main(void) { return helper(data_value) - 2 + zeroed; }
)";
const char u_source[] = R"(
__attribute__((noinline)) static int twice(int x) { return x * 2; }
static volatile int factor = 2;
int helper(int x) { return twice(x) * factor / 2; }
)";
// The test programs' start file: call main, exit with its result.
std::string start_object()
{
  return elf_test::build("final_start.o", "S", "",
                         std::string("clang -m32 -c -o %o ") + WYR_TEST_SOURCE_DIR
                             + "/fixtures/start.S");
}
std::string c_object(const std::string &name, const char *source, const std::string &flags)
{
  return elf_test::build(name, "c", source,
                         "clang -m32 -ffreestanding -fno-addrsig -fno-asynchronous-unwind-tables "
                         "-O1 " + flags + " -c -o %o %s");
}
std::vector<std::string> undefined;
bool note_undefined(kaz_link_context *, const char *name, kaz_file *, kaz_section *, kaz_vma,
                    bool)
{
  undefined.push_back(name);
  return false;
}
constexpr kaz_link_hooks hooks = kaz_test::hooks_with_undefined(note_undefined);

bool matches(const char *name, const char *prefix)
{
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// One link: inputs added, placed and written by the final link.
struct whole_link {
  std::vector<file_ptr> inputs;
  file_ptr output;
  kaz_link_context context{};
  kaz_report_fn old_hook;
  std::string path;
  std::list<std::string> names;

  explicit whole_link(const std::string &name, std::uint32_t flags = 0)
      : path(elf_test::fixture_dir().file(name))
  {
    kaz_test::reports.clear();
    undefined.clear();
    old_hook = kaz_install_report_hook(kaz_test::capture_report);
    output.reset(kaz_openw(path.c_str(), "elf32-i386"));
    if (output == nullptr || !kaz_assign_format(output.get(), kaz_format_object)
        || !output->file_vector->set_arch_machine(output.get(), kaz_arch_i386, 0))
      output.reset();
    context.hooks = &hooks;
    context.link_flags = flags;
    if (output != nullptr)
      context.link_table = output->file_vector->new_link_table(output.get());
  }
  ~whole_link()
  {
    if (output != nullptr)
      kaz_close_file(output.release());
    if (context.link_table != nullptr)
      kaz_elf_link_table_free(context.link_table);
    kaz_install_report_hook(old_hook);
  }

  bool add(const std::vector<std::string> &paths)
  {
    kaz_file **tail = &context.input_files;
    for (const std::string &p : paths) {
      file_ptr file = elf_test::open_object(p);
      if (file == nullptr)
        return false;
      *tail = file.get();
      tail = &file->link_next;
      inputs.push_back(std::move(file));
      if (!inputs.back()->file_vector->add_link_symbols(inputs.back().get(), &context))
        return false;
    }
    return true;
  }

  elf_link_table *table() { return elf_link_table_of(&context); }

  // Every input section (and the linker-made ones) in the output section
  // of its rule, one after another at its alignment; ADDRESSES gives the
  // output sections' addresses (all 0 without).  Sections no rule names
  // are dropped, unless RELOCATABLE gives each name its own section.
  void place(const std::map<std::string, kaz_vma> &addresses, bool relocatable_names = false)
  {
    // As a linker does before placing: equal constants and strings of
    // mergeable sections are kept once.
    ASSERT_TRUE(output->file_vector->link_merge_sections(output.get(), &context));
    std::vector<output_rule> rules = exe_rules;
    // Sections the link dropped before placing (a group already kept)
    // stay dropped.
    std::vector<kaz_section *> dropped;
    std::vector<std::string> own_names;
    std::vector<kaz_file *> files;
    for (file_ptr &f : inputs)
      files.push_back(f.get());
    if (table()->dynamic_object != nullptr
        && std::find(files.begin(), files.end(), table()->dynamic_object) == files.end())
      files.push_back(table()->dynamic_object);
    // Debugging sections (and for relocatable output every section) go
    // to an output section of their own name.
    if (relocatable_names)
      rules.clear();
    for (kaz_file *f : files)
      for (kaz_section *s = f->section_list; s != nullptr; s = s->next_section) {
        std::string n = s->section_name;
        bool debugging = n.rfind(".debug", 0) == 0;
        if (!debugging && (!relocatable_names || (s->section_flags & SECTION_ALLOC) == 0))
          continue;
        if ((s->section_flags & SECTION_GROUP) != 0 || s->stored_size == 0)
          continue;
        if (std::find(own_names.begin(), own_names.end(), n) == own_names.end())
          own_names.push_back(n);
      }
    // The output keeps the names: section names live as long as the file.
    for (const std::string &n : own_names)
      rules.push_back({names.emplace_back(n).c_str(), {n.c_str()}});
    for (kaz_file *f : files)
      for (kaz_section *s = f->section_list; s != nullptr; s = s->next_section) {
        if (s->output_section_of == &kaz_abs_section)
          dropped.push_back(s);
        s->output_section_of = &kaz_abs_section;
        // What the sizing gives the linker-made sections: zeroed contents.
        if ((s->section_flags & SECTION_LINKER_MADE) != 0 && s->stored_size != 0
            && s->memory_contents == nullptr)
          s->memory_contents = static_cast<unsigned char *>(kaz_pool_zalloc(f, s->stored_size));
      }
    for (const output_rule &rule : rules) {
      kaz_section *out = nullptr;
      kaz_vma offset = 0;
      std::uint32_t flags = 0;
      bool writable = false;
      for (const char *prefix : rule.prefixes)
        for (kaz_file *f : files)
          for (kaz_section *s = f->section_list; s != nullptr; s = s->next_section) {
            bool exact = relocatable_names || std::strncmp(prefix, ".debug", 6) == 0;
            bool named = exact ? std::strcmp(s->section_name, prefix) == 0
                               : matches(s->section_name, prefix);
            if (!named || s->output_section_of != &kaz_abs_section
                || (s->section_flags & SECTION_EXCLUDED) != 0
                || std::find(dropped.begin(), dropped.end(), s) != dropped.end()
                || (!exact && (s->section_flags & SECTION_ALLOC) == 0))
              continue;
            if (out == nullptr) {
              out = kaz_make_new_section(output.get(), rule.name);
              ASSERT_NE(out, nullptr);
            }
            kaz_vma align = kaz_vma{1} << s->align_log2;
            offset = (offset + align - 1) & ~(align - 1);
            kaz_link_order *order = kaz_append_link_order(output.get(), out);
            order->order_kind = order_input_section;
            order->u.input_section = s;
            order->output_offset = offset;
            // Edited sections (merged, stabs, frames) take their final size.
            kaz_vma size = s->final_size != 0 ? s->final_size : s->stored_size;
            order->size = size;
            s->output_section_of = out;
            s->offset_in_output = offset;
            offset += size;
            flags |= s->section_flags & (SECTION_ALLOC | SECTION_LOAD | SECTION_CODE
                                         | SECTION_DATA | SECTION_HAS_CONTENTS | SECTION_TLS_DATA
                                         | SECTION_DEBUG_INFO);
            writable = writable || (s->section_flags & SECTION_READONLY) == 0;
            out->align_log2 = std::max(out->align_log2, s->align_log2);
          }
      if (out == nullptr)
        continue;
      if (!writable)
        flags |= SECTION_READONLY;
      ASSERT_TRUE(kaz_store_section_flags(output.get(), out, flags));
      ASSERT_TRUE(kaz_store_section_size(output.get(), out, offset));
      auto found = addresses.find(rule.name);
      if (found == addresses.end() && std::strcmp(rule.name, ".got") == 0)
        found = addresses.find(".got.plt");
      out->section_vma = out->section_lma = found != addresses.end() ? found->second : 0;
    }
  }

  bool final_link(bool executable)
  {
    if (executable) {
      output->file_flags |= FILE_EXECUTABLE | FILE_DEMAND_PAGED;
      kaz_link_entry *start = kaz_link_lookup(context.link_table, "_start", false, false, true);
      if (start != nullptr && start->link_kind == link_defined)
        kaz_set_entry_address(output.get(),
                              start->u.def.def_value + kaz_elf_output_address(start->u.def.def_section));
    }
    return output->file_vector->link_final(output.get(), &context);
  }

  // Writes the output; false when the close fails.
  bool close()
  {
    bool ok = kaz_close_file(output.release());
    return ok;
  }
};

std::vector<unsigned char> section_bytes(const std::string &path, const char *name)
{
  file_ptr file = elf_test::open_object(path);
  if (file == nullptr)
    return {};
  kaz_section *s = kaz_find_section(file.get(), name);
  if (s == nullptr)
    return {};
  std::vector<unsigned char> bytes(s->stored_size);
  if (!bytes.empty() && !kaz_read_section_contents(file.get(), s, bytes.data(), 0, bytes.size()))
    return {};
  return bytes;
}

} // namespace

namespace {

// A local function in a section the link discards, called from kept code.
const char discarded_source[] = R"(
  .text
  .globl main
main:
  call f
  ret
  .section .discard.f,"ax",@progbits
f:
  ret
)";

TEST(elf_link_final, inputs_that_cannot_be_linked_fail_with_their_reason)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string discarded = elf_test::build("discarded_local.o", "s", discarded_source, "clang -m32 -c -o %o %s");
  std::string tn = c_object("tn.o", tn_source, "-fno-pic");
  std::string u = c_object("final_u.o", u_source, "-fno-pic");
  struct bad_link {
    const char *what;
    std::vector<std::string> objects;
    std::uint32_t flags;
    bool rela_output;
    const char *report;
  };
  const bad_link cases[] = {
      {"a local symbol of a discarded section", {start_object(), discarded}, 0, false,
       "local symbols in discarded section .discard.f"},
      {"REL input for RELA output", {tn, u}, kaz_link_flags::relocatable_output, true,
       "relocation size mismatch in "},
  };
  for (const bad_link &c : cases) {
    SCOPED_TRACE(c.what);
    whole_link link("bad.kaz", c.flags);
    ASSERT_NE(link.output, nullptr);
    ASSERT_TRUE(link.add(c.objects));
    link.place({{".text", 0x08049000}, {".data", 0x0804a000}}, c.flags != 0);
    if (c.rela_output)
      for (kaz_section *s = link.output->section_list; s != nullptr; s = s->next_section)
        s->section_state_bits |= SECTION_STATE_USE_RELA;
    EXPECT_FALSE(link.final_link(c.flags == 0));
    std::vector<std::string> said = kaz_test::reports;
    said.insert(said.end(), undefined.begin(), undefined.end());
    bool found = false;
    for (const std::string &r : said)
      found = found || r.find(c.report) != std::string::npos;
    EXPECT_TRUE(found) << (said.empty() ? "nothing reported" : said.back());
  }
}

// A ".dynamic" entry that names an output section the output lacks (here
// DT_INIT_ARRAYSZ, added by the caller, with no ".init_array") fails the
// final link and names the section.
TEST(elf_link_final, a_dynamic_entry_without_its_output_section_fails)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string lib = c_object("final_lib.o", "int shared_var = 40; int add2(int x) { return x + 2; }\n",
                             "-fPIC -Wa,-mrelax-relocations=no");
  whole_link link("noarray.so", kaz_link_flags::shared_output);
  ASSERT_NE(link.output, nullptr);
  ASSERT_TRUE(link.add({lib}));
  ASSERT_TRUE(elf_add_dynamic_entry(&link.context, DT_INIT_ARRAYSZ, 0));
  link.place({{".text", 0x1000}, {".data", 0x2000}});
  kaz_section *interpreter = nullptr;
  ASSERT_TRUE(kaz_elf32_size_dynamic_sections(link.output.get(), nullptr, nullptr, nullptr,
                                              nullptr, &link.context, &interpreter, nullptr));
  EXPECT_FALSE(link.final_link(false));
  bool found = false;
  for (const std::string &r : kaz_test::reports)
    found = found || r.find(": could not find output section .init_array") != std::string::npos;
  EXPECT_TRUE(found) << (kaz_test::reports.empty() ? "nothing reported" : kaz_test::reports.back());
}

} // namespace

namespace {

// A COMDAT group the link drops, which frames, debugging information and
// (with CODE in _start) kept code refer to, through a local and a global.
std::string dropped_group_source(const char *code)
{
  return std::string("  .text\n  .globl _start\n_start:\n  .cfi_startproc\n  ") + code
         + "\n  ret\n  .cfi_endproc\n"
           "  .section .text.f,\"axG\",@progbits,f_group,comdat\n"
           "lf:\n  .cfi_startproc\n  .globl gf\ngf:\n  ret\n  .cfi_endproc\n"
           "  .section .debug_info,\"\",@progbits\n  .long lf + 4\n  .long gf + 8\n";
}

// Adds the object of CODE, drops its group and places the rest.
bool link_with_dropped_group(whole_link &link, const char *name, const char *code)
{
  std::string path = elf_test::build(name, "s", dropped_group_source(code), "gcc -m32 -c -o %o %s");
  if (path.empty() || !link.add({path}))
    return false;
  kaz_file *input = link.inputs.back().get();
  for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section)
    if ((s->section_flags & SECTION_GROUP) != 0 && !input->file_vector->link_discard_group(input, s))
      return false;
  if (kaz_find_section(input, ".text.f")->output_section_of != &kaz_abs_section)
    return false;
  link.place({{".text", 0x08049000}});
  elf_discard_unneeded_info(link.output.get(), &link.context);
  return true;
}

TEST(elf_link_final, relocations_against_a_dropped_group_are_neutralised_where_harmless)
{
  if (!have_tools() || !elf_test::have_tool("gcc"))
    GTEST_SKIP() << "gcc, clang or ld.lld missing";
  {
    whole_link link("dropped_group.kaz", kaz_link_flags::emit_relocations);
    ASSERT_NE(link.output, nullptr);
    ASSERT_TRUE(link_with_dropped_group(link, "dropped_group.o", "nop"));
    ASSERT_TRUE(link.final_link(true)) << (kaz_test::reports.empty() ? "" : kaz_test::reports.back());
    ASSERT_TRUE(link.close());
  }
  std::string ours = elf_test::fixture_dir().file("dropped_group.kaz");
  // In debugging information the local keeps its relocation's type with
  // symbol 0 and the global's relocation is cleared; the words keep their
  // addends.
  EXPECT_EQ(section_bytes(ours, ".debug_info"),
            (std::vector<unsigned char>{4, 0, 0, 0, 8, 0, 0, 0}));
  std::vector<std::string> debug, frames;
  std::vector<std::string> *into = nullptr;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readelf -rW " + ours))) {
    if (line.find("'.rel.debug_info'") != std::string::npos)
      into = &debug;
    else if (line.find("'.rel.eh_frame'") != std::string::npos)
      into = &frames;
    else if (line.find("Relocation section") != std::string::npos)
      into = nullptr;
    std::vector<std::string> w = elf_test::words_of(line);
    if (into != nullptr && w.size() >= 3 && w[2].rfind("R_386_", 0) == 0)
      into->push_back(w[0] + " " + w[1] + " " + w[2]);
  }
  EXPECT_EQ(debug, (std::vector<std::string>{"00000000 00000001 R_386_32",
                                             "00000000 00000000 R_386_NONE"}));
  // The dropped function's FDE is gone: its relocation takes the offset of
  // the one before it and does nothing.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NE(frames[0].find("R_386_PC32"), std::string::npos) << frames[0];
  EXPECT_EQ(frames[1], frames[0].substr(0, 9) + "00000000 R_386_NONE");
}

TEST(elf_link_final, code_that_refers_to_a_dropped_group_fails_the_link)
{
  if (!have_tools() || !elf_test::have_tool("gcc"))
    GTEST_SKIP() << "gcc, clang or ld.lld missing";
  struct reference {
    const char *object;
    const char *code;
    const char *undefined;
  };
  for (const reference &r :
       {reference{"dropped_local.o", "call lf", "local symbols in discarded section .text.f"},
        reference{"dropped_global.o", "call gf", "gf"}}) {
    SCOPED_TRACE(r.code);
    whole_link link("dropped_call.kaz");
    ASSERT_NE(link.output, nullptr);
    ASSERT_TRUE(link_with_dropped_group(link, r.object, r.code));
    EXPECT_FALSE(link.final_link(true));
    EXPECT_EQ(undefined, std::vector<std::string>{r.undefined});
  }
}

} // namespace

namespace {

// An object whose section CLAIMED claims nearly 4 GiB its file does not
// hold, with _start in ".text".
std::string oversized_object(const std::string &name, const char *claimed, std::uint32_t flags,
                             std::uint32_t entity_size)
{
  elf_image_builder b;
  elf_image_builder::strings names;
  std::uint32_t start = names.add("_start");
  b.add({.name = ".text", .flags = 6, .data = std::string("\xc3", 1)});
  b.add({.name = claimed, .flags = flags, .entsize = entity_size, .data = std::string(4, 'x'),
         .size_set = true, .size = 0xfff00000});
  b.add({.name = ".symtab", .type = 2, .link = 4, .info = 1, .addralign = 4, .entsize = 16,
         .data = b.symbol(0, 0, 0, 0, 0, 0) + b.symbol(start, 0, 0, 1, 2, 1)});
  b.add({.name = ".strtab", .type = 3, .data = names.bytes});
  return elf_test::fixture_dir().write(name, b.build());
}

TEST(elf_link_final, sections_larger_than_their_file_fail_before_their_buffers_are_made)
{
  struct oversized {
    const char *what;
    const char *section;
    std::uint32_t flags;
    std::uint32_t entity_size;
    bool added;
  };
  // Plain data fails the final link, and so do frames, which the editor
  // leaves whole; mergeable strings fail as they are offered to the merge.
  for (const oversized &c : {oversized{"data", ".data.big", 3, 0, true},
                             oversized{"frames", ".eh_frame", 2, 0, true},
                             oversized{"strings", ".rodata.str", 0x32, 1, false}}) {
    SCOPED_TRACE(c.what);
    std::string path = oversized_object(std::string("oversized_") + c.what + ".o", c.section,
                                        c.flags, c.entity_size);
    whole_link link(std::string("oversized_") + c.what + ".kaz");
    ASSERT_NE(link.output, nullptr);
    kaz_record_error(kaz_err_none);
    ASSERT_EQ(link.add({path}), c.added);
    if (c.added) {
      link.place({{".text", 0x08049000}, {".data", 0x0804a000}});
      elf_discard_unneeded_info(link.output.get(), &link.context);
      EXPECT_FALSE(link.final_link(true));
    }
    EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  }
}

// An object of _start alone; SYMBOLS_CLAIMED (when not 0) is the size its
// symbol table claims.
std::string start_only_object(std::uint32_t symbols_claimed)
{
  elf_image_builder b;
  elf_image_builder::strings names;
  std::uint32_t start = names.add("_start");
  b.add({.name = ".text", .flags = 6, .data = std::string("\xc3", 1)});
  b.add({.name = ".symtab", .type = 2, .link = 3, .info = 1, .addralign = 4, .entsize = 16,
         .data = b.symbol(0, 0, 0, 0, 0, 0) + b.symbol(start, 0, 0, 1, 2, 1),
         .size_set = symbols_claimed != 0, .size = symbols_claimed});
  b.add({.name = ".strtab", .type = 3, .data = names.bytes});
  return b.build();
}

TEST(elf_link_final, a_symbol_table_larger_than_its_file_fails_before_its_slots_are_made)
{
  std::string path = elf_test::fixture_dir().write("huge_symtab.o", start_only_object(0xfffffff0));
  whole_link link("huge_symtab.kaz");
  ASSERT_NE(link.output, nullptr);
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(link.add({path}));
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
}

TEST(elf_link_final, section_names_in_the_symbol_table_are_refused)
{
  elf_image_builder b;
  std::string image = start_only_object(0);
  // e_shstrndx names the symbol table (header 2) instead of the names.
  b.put16(image, 50, 2);
  std::string path = elf_test::fixture_dir().write("names_in_symtab.o", image);
  EXPECT_EQ(elf_test::open_object(path), nullptr);
  // The link of a sound copy reads its symbols as symbols.
  std::string sound = elf_test::fixture_dir().write("names_apart.o", start_only_object(0));
  whole_link link("names_apart.kaz");
  ASSERT_NE(link.output, nullptr);
  EXPECT_TRUE(link.add({sound}));
}

} // namespace

