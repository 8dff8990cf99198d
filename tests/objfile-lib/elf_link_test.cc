// The ELF linker's add step on real files: link entries and their initial
// counts, dynamic symbols and hiding, needed lists, a versioned shared
// library and an object using it (names as llvm-readelf shows them),
// merging of shared and regular definitions, archive searches, the GOT and
// dynamic sections, the generic vectors' refusal of relocatable input, the
// i386 relocation scan, and the simple reader leaving its file alone.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "elf_test_files.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using elf_test::file_ptr;

bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("ld.lld")
         && elf_test::have_tool("llvm-ar") && elf_test::have_tool("llvm-objcopy");
}

std::vector<std::string> calls;

bool log_member(kaz_link_context *, kaz_file *member, const char *name)
{
  calls.push_back(std::string("member ") + member->file_name + " " + name);
  return true;
}
bool log_multiple(kaz_link_context *, const char *name, kaz_file *, kaz_section *, kaz_vma,
                  kaz_file *, kaz_section *, kaz_vma)
{
  calls.push_back(std::string("multiple ") + name);
  return true;
}
bool log_clash(kaz_link_context *, const char *name, kaz_file *, kaz_link_kind, kaz_vma old_size,
               kaz_file *, kaz_link_kind, kaz_vma new_size)
{
  calls.push_back(std::string("clash ") + name + " " + std::to_string(old_size) + " "
                  + std::to_string(new_size));
  return true;
}
template <typename... Args>
bool answer_true(kaz_link_context *, Args...)
{
  return true;
}

constexpr kaz_link_hooks test_hooks = {
    log_member,  log_multiple, log_clash,   answer_true, answer_true, answer_true,
    answer_true, answer_true,  answer_true, answer_true, answer_true,
};

// Builds C source into an i386 object with FLAGS.
std::string object(const std::string &name, const std::string &source,
                   const std::string &flags = "")
{
  return elf_test::build(name, "c", source, "clang -m32 -c " + flags + " -o %o %s");
}

std::string assembled(const std::string &name, const std::string &source)
{
  return elf_test::build(name, "s", source,
                         "clang -m32 -c -Wa,-mrelax-relocations=no -o %o %s");
}

std::string library(const std::string &name, const std::string &source,
                    const std::string &extra = "")
{
  return elf_test::build(name, "c", source,
                         "clang -m32 -fPIC -shared -nostdlib -fuse-ld=lld " + extra + " -o %o %s");
}

// A link whose table the output's vector makes; reports are captured.
struct link_run {
  file_ptr output;
  kaz_link_context context{};
  std::vector<file_ptr> inputs;
  kaz_report_fn old_hook;

  explicit link_run(const std::string &output_path, std::uint32_t flags = 0,
                    const char *target = nullptr)
      : output(elf_test::open_object(output_path, target))
  {
    calls.clear();
    kaz_test::reports.clear();
    old_hook = kaz_install_report_hook(kaz_test::capture_report);
    context.link_flags = flags;
    context.hooks = &test_hooks;
    if (output != nullptr)
      context.link_table = output->file_vector->new_link_table(output.get());
  }
  ~link_run()
  {
    if (context.link_table != nullptr)
      output->file_vector->free_link_table(context.link_table);
    kaz_install_report_hook(old_hook);
  }
  elf_link_table *table() { return elf_link_table_of(&context); }

  kaz_file *open(const std::string &path, kaz_format format = kaz_format_object)
  {
    file_ptr file(kaz_open_for_reading(path.c_str(), nullptr));
    if (file == nullptr || !kaz_recognize_format(file.get(), format))
      return nullptr;
    inputs.push_back(std::move(file));
    return inputs.back().get();
  }
  bool add(kaz_file *file) { return file->file_vector->add_link_symbols(file, &context); }
  bool add(const std::string &path) { return add(open(path)); }
  elf_link_entry *entry(const char *name, bool follow = false)
  {
    return reinterpret_cast<elf_link_entry *>(
        kaz_link_lookup(context.link_table, name, false, false, follow));
  }
};

std::vector<std::string> section_names(kaz_file *file)
{
  std::vector<std::string> names;
  for (kaz_section *section = file->section_list; section != nullptr;
       section = section->next_section)
    names.push_back(section->section_name);
  return names;
}

const char sparc_source[] = "int a = 1;\nint b = 2;\nint main(void) { return a + b; }\n";

// An object of the generic big-endian vector; empty without the target.
std::string sparc_object()
{
  return elf_test::build("sp.o", "c", sparc_source,
                         "clang --target=sparc-linux -fintegrated-as -gdwarf-2 -c -o %o %s");
}

const char plain_source[] =
    "int a = 1;\nint b = 2;\nint c;\nint main(void) { return a + b + c; }\n";

TEST(elf_link_table, new_entries_count_references_only_where_the_back_end_does)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  struct vector_case {
    std::string path;
    std::int32_t initial;
  };
  std::vector<vector_case> cases{{object("plain.o", plain_source, "-fcommon"), 0}};
  std::string sparc = sparc_object();
  if (!sparc.empty())
    cases.push_back({sparc, -1});
  for (const vector_case &c : cases) {
    SCOPED_TRACE(c.path);
    file_ptr file = elf_test::open_object(c.path);
    ASSERT_NE(file, nullptr);
    kaz_link_hash_table *table = kaz_elf_new_link_table(file.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->table_kind, 1u);
    auto *entry = reinterpret_cast<elf_link_entry *>(
        kaz_link_lookup(table, "x", true, true, false));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->got, c.initial);
    EXPECT_EQ(entry->plt, c.initial);
    EXPECT_EQ(entry->dynamic_index, -1);
    EXPECT_EQ(entry->elf_flags, ELF_LINK_NON_ELF);
    kaz_elf_link_table_free(table);
  }
}

TEST(elf_link_table, dynamic_symbols_are_numbered_from_one_and_hiding_releases_the_name)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  link_run run(object("plain.o", plain_source, "-fcommon"));
  ASSERT_NE(run.table(), nullptr);
  auto *first = reinterpret_cast<elf_link_entry *>(
      kaz_link_lookup(run.context.link_table, "first@VER", true, true, false));
  auto *second = reinterpret_cast<elf_link_entry *>(
      kaz_link_lookup(run.context.link_table, "second", true, true, false));
  ASSERT_TRUE(kaz_elf_record_dynamic_symbol(&run.context, first));
  ASSERT_TRUE(kaz_elf_record_dynamic_symbol(&run.context, second));
  EXPECT_EQ(first->dynamic_index, 1);
  EXPECT_EQ(second->dynamic_index, 2);
  elf_string_table *strings = run.table()->dynamic_strings;
  ASSERT_NE(strings, nullptr);
  // The version is not part of the dynamic name.
  elf_string_entry *name = strings->entry_array[first->dynamic_name_index];
  EXPECT_STREQ(name->root.name, "first");
  EXPECT_EQ(name->reference_count, 1u);
  // Hiding without force-local keeps the index; with it the index and the
  // name's reference go.
  kaz_elf_hide_symbol(&run.context, first, false);
  EXPECT_EQ(first->dynamic_index, 1);
  kaz_elf_hide_symbol(&run.context, first, true);
  EXPECT_EQ(first->dynamic_index, -1);
  EXPECT_EQ(name->reference_count, 0u);
  EXPECT_NE(first->elf_flags & ELF_LINK_FORCED_LOCAL, 0);
  // A hidden definition is made local instead.
  auto *hidden = reinterpret_cast<elf_link_entry *>(
      kaz_link_lookup(run.context.link_table, "hidden", true, true, false));
  hidden->link.link_kind = link_defined;
  hidden->other = STV_HIDDEN;
  ASSERT_TRUE(kaz_elf_record_dynamic_symbol(&run.context, hidden));
  EXPECT_EQ(hidden->dynamic_index, -1);
  EXPECT_NE(hidden->elf_flags & ELF_LINK_FORCED_LOCAL, 0);
}

TEST(elf_link_table, a_library_needing_two_lists_the_second_first)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string one = library("libone.so", "int one(void) { return 1; }\n", "-Wl,-soname,libone.so");
  std::string two = library("libtwo.so", "int two(void) { return 2; }\n", "-Wl,-soname,libtwo.so");
  std::string both = library("libboth.so", "int both(void) { return 3; }\n", one + " " + two);
  ASSERT_FALSE(both.empty());
  file_ptr file = elf_test::open_object(both);
  ASSERT_NE(file, nullptr);
  needed_entry *list = nullptr;
  ASSERT_TRUE(kaz_elf_file_needed_list(file.get(), &list));
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->name, "libtwo.so");
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->name, "libone.so");
  EXPECT_EQ(list->next->next, nullptr);
}

TEST(elf_link_add, a_versioned_library_and_an_object_using_it)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string user = object("uses_foo.o", "int foo(void);\nint user(void) { return foo(); }\n");
  link_run run(user);
  const std::string library_path = elf_test::versioned_library_path();
  kaz_file *lib = run.open(library_path);
  ASSERT_NE(lib, nullptr);
  ASSERT_TRUE(run.add(lib)) << kaz_error_text(kaz_last_error());
  elf_link_entry *hidden = run.entry("foo@VERS_1");
  elf_link_entry *visible = run.entry("foo@@VERS_2");
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(visible, nullptr);
  EXPECT_EQ(hidden->link.link_kind, link_defined);
  EXPECT_EQ(visible->link.link_kind, link_defined);
  EXPECT_NE(visible->elf_flags & ELF_LINK_DEF_DYNAMIC, 0);
  elf_link_entry *plain = run.entry("foo");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->link.link_kind, link_indirect);
  EXPECT_EQ(run.entry("foo", true), visible);
  // The dynamic sections went on the library, the generic ones first.
  EXPECT_EQ(run.table()->dynamic_object, lib);
  EXPECT_EQ(section_names(lib),
            (std::vector<std::string>{".interp", ".eh_frame_hdr", ".zub.version_d", ".zub.version",
                                      ".zub.version_r", ".dynsym", ".dynstr", ".dynamic", ".hash",
                                      ".got", ".got.plt", ".rel.got", ".plt", ".rel.plt",
                                      ".dynbss", ".rel.bss"}));
  kaz_section *dynamic = kaz_find_section(lib, ".dynamic");
  ASSERT_EQ(dynamic->stored_size, 8u);
  EXPECT_EQ(kaz_load_le32(dynamic->memory_contents), 1u);
  EXPECT_STREQ(kaz_elf_needed_name(lib), library_path.c_str());
  // Needed once: a second add of the library adds nothing.
  kaz_file *again = run.open(library_path);
  ASSERT_TRUE(run.add(again));
  EXPECT_EQ(dynamic->stored_size, 8u);
  // The object's reference lands on the default version.
  ASSERT_TRUE(run.add(user));
  EXPECT_EQ(run.entry("foo", true), visible);
  EXPECT_NE(visible->elf_flags & ELF_LINK_REF_REGULAR, 0);
  EXPECT_NE(visible->dynamic_index, -1);
  EXPECT_TRUE(kaz_test::reports.empty());
}

std::string read_bytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(elf_link_add, a_version_past_the_definitions_is_refused)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string path = elf_test::versioned_library_path();
  file_ptr original = elf_test::open_object(path);
  ASSERT_NE(original, nullptr);
  const elf_file_data *data = elf_data(original.get());
  std::string bytes = read_bytes(path);
  // Every symbol's version becomes 9.
  for (std::uint32_t at = 2; at < data->versym_header.sh_size; at += 2) {
    bytes[data->versym_header.sh_offset + at] = 9;
    bytes[data->versym_header.sh_offset + at + 1] = 0;
  }
  std::string patched = elf_test::fixture_dir().write("versym9.so", bytes);
  link_run run(path);
  kaz_file *lib = run.open(patched);
  ASSERT_NE(lib, nullptr);
  EXPECT_FALSE(run.add(lib));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  ASSERT_FALSE(kaz_test::reports.empty());
  EXPECT_NE(kaz_test::reports[0].find("versym9.so: "), std::string::npos);
  EXPECT_NE(kaz_test::reports[0].find(": invalid version 9 (max 3)"), std::string::npos);
}

TEST(elf_link_add, visibility_takes_the_stronger_and_a_size_change_warns_once)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  std::string weak_hidden = object(
      "vis_hidden.o", "__attribute__((weak, visibility(\"hidden\"))) int v = 1;\n"
                      "int s[1] = {1};\n");
  std::string protected_one = object(
      "vis_protected.o", "__attribute__((visibility(\"protected\"))) int v = 2;\n"
                         "int s[2] = {1, 2};\n");
  link_run run(weak_hidden);
  ASSERT_TRUE(run.add(weak_hidden));
  ASSERT_TRUE(run.add(protected_one));
  EXPECT_EQ(elf_visibility(run.entry("v")->other), STV_PROTECTED);
  EXPECT_EQ(run.entry("s")->size, 8u);
  ASSERT_EQ(kaz_test::reports.size(), 1u);
  EXPECT_EQ(kaz_test::reports[0],
            "Warning: size of symbol `s' changed from 4 to 8 in " + protected_one);
  EXPECT_EQ(calls, std::vector<std::string>{"multiple s"});
}

TEST(elf_link_merge, shared_and_regular_definitions_meet)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string regular = object("regular_f.o", "int f(void) { return 1; }\n");
  std::string shared = library("libf.so", "int f(void) { return 2; }\n");
  {
    SCOPED_TRACE("shared after regular");
    link_run run(regular);
    ASSERT_TRUE(run.add(regular));
    ASSERT_TRUE(run.add(shared));
    EXPECT_TRUE(calls.empty());
    elf_link_entry *f = run.entry("f");
    EXPECT_EQ(f->link.link_kind, link_defined);
    EXPECT_STREQ(f->link.u.def.def_section->owner_file->file_name, regular.c_str());
    EXPECT_NE(f->elf_flags & ELF_LINK_REF_DYNAMIC, 0);
  }
  {
    SCOPED_TRACE("regular after shared");
    link_run run(regular);
    ASSERT_TRUE(run.add(shared));
    ASSERT_TRUE(run.add(regular));
    EXPECT_TRUE(calls.empty());
    elf_link_entry *f = run.entry("f");
    EXPECT_EQ(f->link.link_kind, link_defined);
    EXPECT_STREQ(f->link.u.def.def_section->owner_file->file_name, regular.c_str());
    EXPECT_EQ(f->version_info, nullptr);
  }
}

TEST(elf_link_merge, shared_bss_commons_take_the_larger_size_with_one_clash)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string four = library("libbss4.so", "int shared_bss;\n");
  std::string eight = library("libbss8.so", "long long shared_bss;\n");
  std::string user = object("bss_user.o", "int main(void) { return 0; }\n");
  link_run run(user);
  ASSERT_TRUE(run.add(four));
  ASSERT_TRUE(run.add(eight));
  EXPECT_EQ(run.entry("shared_bss")->size, 8u);
  EXPECT_EQ(calls, std::vector<std::string>{"clash shared_bss 4 8"});
}

TEST(elf_link_merge, a_default_version_is_also_reached_plain_and_with_one_at)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  std::string versioned = object("default_version.o",
                                 "int f_impl(void) { return 1; }\n"
                                 "__asm__(\".symver f_impl, f@@V1\");\n");
  link_run run(versioned);
  ASSERT_TRUE(run.add(versioned));
  elf_link_entry *target = run.entry("f@@V1");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->link.link_kind, link_defined);
  for (const char *name : {"f", "f@V1"}) {
    SCOPED_TRACE(name);
    elf_link_entry *alias = run.entry(name);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->link.link_kind, link_indirect);
    EXPECT_EQ(run.entry(name, true), target);
  }
}

// Archives by llvm-ar: FLAGS "rcs" with a map, "rcS" without.
std::string archive(const std::string &name, const std::string &flags,
                    const std::vector<std::string> &members)
{
  std::string path = elf_test::fixture_dir().file(name);
  std::remove(path.c_str());
  std::string command = "llvm-ar " + flags + " " + path;
  for (const std::string &member : members)
    command += " " + member;
  bool ok = false;
  elf_test::run(command, &ok);
  return ok ? path : std::string();
}

TEST(elf_link_archive, the_search_pulls_what_is_needed)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-ar missing";
  std::string needs_a = object("needs_a.o", "int a(void);\nint start(void) { return a(); }\n");
  std::string defines_a =
      object("defines_a.o", "int b(void);\nint a(void) { return b(); }\n");
  std::string defines_b = object("defines_b.o", "int a(void);\nint b(void) { return 2; }\n"
                                                "int use_a(void) { return a(); }\n");
  std::string unrelated = object("unrelated.o", "int lonely(void) { return 3; }\n");
  std::string weak_ref = object(
      "weak_ref.o", "__attribute__((weak)) int lonely(void);\n"
                    "int maybe(void) { return lonely ? lonely() : 0; }\n");
  // b's member comes first: only a second pass finds it.
  std::string mapped = archive("mapped.a", "rcs", {defines_b, defines_a, unrelated});
  ASSERT_FALSE(mapped.empty());
  {
    SCOPED_TRACE("members that need each other");
    link_run run(needs_a);
    ASSERT_TRUE(run.add(needs_a));
    kaz_file *lib = run.open(mapped, kaz_format_archive);
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(run.add(lib)) << kaz_error_text(kaz_last_error());
    EXPECT_EQ(calls, (std::vector<std::string>{"member defines_a.o a", "member defines_b.o b"}));
    EXPECT_EQ(run.entry("a")->link.link_kind, link_defined);
    EXPECT_EQ(run.entry("b")->link.link_kind, link_defined);
    EXPECT_EQ(run.entry("lonely"), nullptr);
  }
  {
    SCOPED_TRACE("a weak reference");
    link_run run(weak_ref);
    ASSERT_TRUE(run.add(weak_ref));
    kaz_file *lib = run.open(mapped, kaz_format_archive);
    ASSERT_TRUE(run.add(lib));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(run.entry("lonely")->link.link_kind, link_undefined_weak);
  }
  {
    SCOPED_TRACE("no map");
    std::string unmapped = archive("unmapped.a", "rcS", {defines_a});
    link_run run(needs_a);
    ASSERT_TRUE(run.add(needs_a));
    kaz_file *lib = run.open(unmapped, kaz_format_archive);
    ASSERT_NE(lib, nullptr);
    EXPECT_FALSE(run.add(lib));
    EXPECT_STREQ(kaz_error_text(kaz_last_error()), "Archive has no index; run ranlib to add one");
  }
  {
    SCOPED_TRACE("empty without a map");
    std::string empty = elf_test::fixture_dir().write("empty.a", "!<arch>\n");
    link_run run(needs_a);
    kaz_file *lib = run.open(empty, kaz_format_archive);
    ASSERT_NE(lib, nullptr);
    EXPECT_TRUE(run.add(lib));
  }
}

TEST(elf_link_dynamic, the_got_of_each_back_end)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  std::string path = object("plain.o", plain_source, "-fcommon");
  {
    SCOPED_TRACE("i386");
    link_run run(path);
    kaz_file *owner = run.open(path);
    ASSERT_TRUE(kaz_elf_create_got_section(owner, &run.context));
    ASSERT_TRUE(kaz_elf_create_got_section(owner, &run.context));
    kaz_section *got_plt = kaz_find_section(owner, ".got.plt");
    ASSERT_NE(got_plt, nullptr);
    EXPECT_EQ(got_plt->stored_size, 12u);
    elf_link_entry *symbol = run.entry("_GLOBAL_OFFSET_TABLE_");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->link.u.def.def_section, got_plt);
    EXPECT_EQ(symbol->link.u.def.def_value, 0u);
    EXPECT_EQ(run.table()->got_symbol, symbol);
    std::vector<std::string> names = section_names(owner);
    EXPECT_EQ(std::count(names.begin(), names.end(), ".got"), 1);
  }
  {
    SCOPED_TRACE("generic");
    std::string sparc = sparc_object();
    if (sparc.empty())
      GTEST_SKIP() << "no SPARC target in clang";
    file_ptr generic = elf_test::open_object(sparc);
    ASSERT_NE(generic, nullptr);
    kaz_link_context context{};
    context.hooks = &test_hooks;
    context.link_table = kaz_elf_new_link_table(generic.get());
    ASSERT_TRUE(kaz_elf_create_got_section(generic.get(), &context));
    kaz_section *got = kaz_find_section(generic.get(), ".got");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->stored_size, 0u);
    EXPECT_EQ(kaz_find_section(generic.get(), ".got.plt"), nullptr);
    kaz_elf_link_table_free(context.link_table);
  }
}

TEST(elf_link_dynamic, a_shared_output_numbers_sections_then_symbols)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  std::string path = object("plain.o", plain_source, "-fcommon");
  link_run run(path, kaz_link_flags::shared_output);
  kaz_file *out = kaz_new_file_record();
  out->file_vector = &kaz_elf32_i386_vector;
  ASSERT_NE(kaz_make_section_or_existing(out, ".text"), nullptr);
  ASSERT_NE(kaz_make_section_or_existing(out, ".data"), nullptr);
  kaz_section *excluded = kaz_make_section_or_existing(out, ".unused");
  excluded->section_flags |= SECTION_EXCLUDED;
  std::vector<elf_link_entry *> symbols;
  for (const char *name : {"g1", "g2", "g3"}) {
    auto *entry = reinterpret_cast<elf_link_entry *>(
        kaz_link_lookup(run.context.link_table, name, true, true, false));
    ASSERT_TRUE(kaz_elf_record_dynamic_symbol(&run.context, entry));
    symbols.push_back(entry);
  }
  EXPECT_EQ(kaz_elf_renumber_dynamic_symbols(out, &run.context), 6u);
  EXPECT_EQ(elf_section_of(kaz_find_section(out, ".text"))->dynamic_index, 1);
  EXPECT_EQ(elf_section_of(kaz_find_section(out, ".data"))->dynamic_index, 2);
  std::vector<long> indexes;
  for (elf_link_entry *entry : symbols)
    indexes.push_back(entry->dynamic_index);
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<long>{3, 4, 5}));
  EXPECT_EQ(run.table()->dynamic_symbol_count, 6u);
  kaz_delete_file_record(out);
}

TEST(elf_link_generic, relocatable_input_is_refused_and_still_read_relocated)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  std::string path = sparc_object();
  if (path.empty())
    GTEST_SKIP() << "no SPARC target in clang";
  link_run run(path);
  ASSERT_NE(run.output, nullptr);
  EXPECT_STREQ(run.output->file_vector->vector_name, "elf32-big");
  EXPECT_FALSE(run.add(run.output.get()));
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "File in wrong format");
  const std::vector<std::string> refusal{path + ": Relocations in generic ELF (EM: 2)"};
  EXPECT_EQ(kaz_test::reports, refusal);
  kaz_test::reports.clear();
  kaz_section *info = kaz_find_section(run.output.get(), ".debug_info");
  ASSERT_NE(info, nullptr);
  std::vector<unsigned char> stored(info->stored_size);
  ASSERT_TRUE(kaz_read_section_contents(run.output.get(), info, stored.data(), 0, stored.size()));
  unsigned char *relocated =
      kaz_simple_get_relocated_section_contents(run.output.get(), info, nullptr);
  ASSERT_NE(relocated, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(relocated, relocated + info->stored_size), stored);
  std::free(relocated);
  EXPECT_EQ(kaz_test::reports, refusal);
}

const char tls_source[] = R"(
	.text
	.globl	f
f:
	movl	x@GOT(%ebx), %eax
	leal	x@TLSGD(,%ebx,1), %eax
	ret
	.section .tbss,"awT",@nobits
	.globl	x
x:	.zero	4
)";

const char tls_kinds_source[] = R"(
	.text
	.globl	g
g:
	leal	local_t@TLSGD(,%ebx,1), %eax
	leal	global_t@TLSGD(,%ebx,1), %eax
	ret
	.section .tbss,"awT",@nobits
local_t:	.zero	4
)";

TEST(elf_i386_link, the_relocation_scan_counts_and_transitions)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  {
    SCOPED_TRACE("normal then thread local");
    std::string path = assembled("tls.o", tls_source);
    ASSERT_FALSE(path.empty());
    link_run run(path);
    EXPECT_FALSE(run.add(run.output.get()));
    EXPECT_EQ(kaz_test::reports,
              std::vector<std::string>{
                  path + ": `x' accessed both as normal and thread local symbol"});
  }
  {
    SCOPED_TRACE("an executable link");
    std::string path = assembled("tls_kinds.o", tls_kinds_source);
    ASSERT_FALSE(path.empty());
    link_run run(path);
    ASSERT_TRUE(run.add(run.output.get())) << kaz_error_text(kaz_last_error());
    auto *global = reinterpret_cast<elf_i386_link_entry *>(run.entry("global_t"));
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->tls_kind, TLS_KIND_IE);
    EXPECT_EQ(global->elf.got, 1);
    // The local symbol became local-exec: no GOT count of its own.
    EXPECT_EQ(elf_data(run.output.get())->local_got, nullptr);
    EXPECT_EQ(elf_i386_tls_transition(&run.context, 18, true), 34u);
    EXPECT_EQ(elf_i386_tls_transition(&run.context, 18, false), 33u);
    run.context.link_flags = kaz_link_flags::shared_output;
    EXPECT_EQ(elf_i386_tls_transition(&run.context, 18, true), 18u);
  }
}

TEST(elf_i386_link, a_bad_symbol_index_fails_the_scan)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  std::string path = assembled("tls_kinds.o", tls_kinds_source);
  link_run run(path);
  kaz_section *text = kaz_find_section(run.output.get(), ".text");
  ASSERT_NE(text, nullptr);
  elf_reloc_fields bad{0, (999u << 8) | 1u, 0};
  unsigned saved = text->reloc_total;
  text->reloc_total = 1;
  EXPECT_FALSE(elf_i386_check_relocs(run.output.get(), &run.context, text, &bad));
  text->reloc_total = saved;
  EXPECT_EQ(kaz_test::reports, std::vector<std::string>{path + ": bad symbol index: 999"});
}

// What a relocated read must leave as it was.
struct section_state {
  std::string name;
  std::uint32_t stored;
  std::uint32_t final_size;
  std::uint32_t flags;
  std::uint32_t state;
  bool operator==(const section_state &) const = default;
};

std::vector<section_state> snapshot(kaz_file *file)
{
  std::vector<section_state> states;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    states.push_back({s->section_name, s->stored_size, s->final_size, s->section_flags,
                      s->section_state_bits});
  return states;
}

// PLAIN with a warning section for the symbol b added, as NAME; empty when
// llvm-objcopy fails.
std::string with_warning_section(const std::string &plain, const std::string &name)
{
  std::string warning_text = elf_test::fixture_dir().write(name + ".txt", "b is old");
  std::string warned = elf_test::fixture_dir().file(name);
  bool ok = false;
  elf_test::run("llvm-objcopy --add-section .zub.warning.b=" + warning_text + " " + plain + " "
                    + warned,
                &ok);
  return ok ? warned : "";
}

TEST(elf_link_reader, relocated_reads_leave_the_open_file_as_it_was)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-objcopy missing";
  std::string plain = object("link_t.o", plain_source, "-fPIC -fcommon -gdwarf-2");
  ASSERT_FALSE(plain.empty());
  std::string warned = with_warning_section(plain, "t_warned.o");
  ASSERT_FALSE(warned.empty());
  std::vector<std::string> paths{warned};
  if (elf_test::have_tool("gcc")) {
    std::string stabs = elf_test::build("link_stabs.o", "c", plain_source,
                                        "gcc -m32 -gstabs -c -o %o %s");
    if (!stabs.empty())
      paths.push_back(stabs);
  }
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    file_ptr file = elf_test::open_object(path);
    ASSERT_NE(file, nullptr);
    std::vector<section_state> before = snapshot(file.get());
    std::vector<std::vector<unsigned char>> first_reads;
    for (int round = 0; round < 2; round++) {
      std::size_t k = 0;
      for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
        if ((s->section_flags & SECTION_DEBUG_INFO) == 0
            && std::strncmp(s->section_name, ".debug", 6) != 0
            && std::strncmp(s->section_name, ".stab", 5) != 0)
          continue;
        unsigned char *bytes = kaz_simple_get_relocated_section_contents(file.get(), s, nullptr);
        ASSERT_NE(bytes, nullptr) << s->section_name;
        std::vector<unsigned char> read(bytes, bytes + s->stored_size);
        std::free(bytes);
        if (round == 0)
          first_reads.push_back(read);
        else
          EXPECT_EQ(read, first_reads[k]) << s->section_name;
        k++;
      }
    }
    EXPECT_FALSE(first_reads.empty());
    EXPECT_EQ(snapshot(file.get()), before);
  }
}

}  // namespace

namespace {

void put_le32(std::string &bytes, std::size_t at, std::uint32_t value)
{
  for (unsigned i = 0; i < 4; i++)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The section header of NAME in an ELF file's bytes, by llvm-readelf.
std::size_t header_offset(const std::string &path, const std::string &name)
{
  file_ptr file = elf_test::open_object(path);
  if (file == nullptr)
    return 0;
  elf_file_data *data = elf_data(file.get());
  for (const elf_test::readelf_section &row : elf_test::readelf_sections(path))
    if (row.name == name)
      return data->header.e_shoff + 40 * std::size_t{row.index};
  return 0;
}

TEST(elf_link_bad_input, damaged_libraries_fail_cleanly_or_are_read_within_bounds)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string one = library("libone.so", "int one(void) { return 1; }\n", "-Wl,-soname,libone.so");
  std::string two = library("libtwo.so", "int two(void) { return 2; }\n", "-Wl,-soname,libtwo.so");
  std::string both = library("libboth.so", "int both(void) { return 3; }\n", one + " " + two);
  std::string versioned = elf_test::versioned_library_path();
  ASSERT_FALSE(both.empty());
  ASSERT_FALSE(versioned.empty());
  std::size_t dynamic_header = header_offset(both, ".dynamic");
  std::size_t versym_header = 0;
  {
    file_ptr file = elf_test::open_object(versioned);
    ASSERT_NE(file, nullptr);
    versym_header = elf_data(file.get())->header.e_shoff + 40 * elf_data(file.get())->versym_index;
  }
  ASSERT_NE(dynamic_header, 0u);
  ASSERT_NE(versym_header, 0u);
  std::string both_bytes = read_bytes(both);
  std::uint32_t dynamic_offset = kaz_load_le32(&both_bytes[dynamic_header + 16]);
  std::uint32_t dynamic_size = kaz_load_le32(&both_bytes[dynamic_header + 20]);

  struct damage {
    const char *name;
    std::string source;
    std::function<void(std::string &)> patch;
    // Every case reads within bounds; a name past its table is reported
    // and read as empty.
    const char *report;
  };
  const std::vector<damage> cases = {
      {"needed_offset.so", both,
       [&](std::string &b) {
         // Every DT_NEEDED names a string far past its table.
         for (std::uint32_t at = 0; at + 8 <= dynamic_size; at += 8)
           if (kaz_load_le32(&b[dynamic_offset + at]) == 1)
             put_le32(b, dynamic_offset + at + 4, 0x00fffff0);
       },
       "invalid string offset 16777200"},
      {"dynamic_odd.so", both,
       [&](std::string &b) { put_le32(b, dynamic_header + 20, dynamic_size - 3); }, nullptr},
      {"versym_short.so", versioned,
       [&](std::string &b) { put_le32(b, versym_header + 20, 4); }, nullptr},
  };
  for (const damage &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = read_bytes(c.source);
    c.patch(bytes);
    std::string path = elf_test::fixture_dir().write(c.name, bytes);
    link_run run(versioned);
    kaz_file *lib = run.open(path);
    ASSERT_NE(lib, nullptr);
    EXPECT_TRUE(run.add(lib));
    needed_entry *list = nullptr;
    file_ptr again = elf_test::open_object(path);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(kaz_elf_file_needed_list(again.get(), &list));
    bool reported = false;
    for (const std::string &report : kaz_test::reports)
      reported |= c.report != nullptr && report.find(c.report) != std::string::npos;
    EXPECT_EQ(reported, c.report != nullptr);
  }
}

// A warning section whose header claims more bytes than the file holds
// fails the adding as truncated, before its text is allocated.
TEST(elf_link_bad_input, a_warning_section_longer_than_its_file_fails_as_truncated)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-objcopy missing";
  std::string plain = object("link_w.o", plain_source, "-fPIC -fcommon");
  ASSERT_FALSE(plain.empty());
  std::string warned = with_warning_section(plain, "w_warned.o");
  ASSERT_FALSE(warned.empty());
  std::size_t header = header_offset(warned, ".zub.warning.b");
  ASSERT_NE(header, 0u);
  std::string bytes = read_bytes(warned);
  put_le32(bytes, header + 20, 0xfffffff0);
  std::string path = elf_test::fixture_dir().write("w_warned_long.o", bytes);
  link_run run(plain);
  kaz_file *input = run.open(path);
  ASSERT_NE(input, nullptr);
  kaz_record_error(kaz_err_none);
  // What the input's pool took is kept while the input is open: no block
  // the size of the claim.  (With the sanitizers' allocator the heap's
  // own figures stay still.)
  std::size_t mapped_before = mallinfo2().hblkhd;
  EXPECT_FALSE(run.add(input));
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  EXPECT_LT(mallinfo2().hblkhd - mapped_before, std::size_t{1} << 30);
}

TEST(elf_link_bad_input, damaged_archive_maps_fail_the_search)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-ar missing";
  std::string start = object("wants_axb.o", "int a(void), x(void), b(void);\n"
                                            "int start(void) { return a() + x() + b(); }\n");
  std::string m1 = object("m1.o", "int a(void) { return 1; }\n");
  std::string m2 = object("m2.o", "int x(void) { return 2; }\n");
  std::string m3 = object("m3.o", "int b(void) { return 3; }\n");
  std::string good = archive("axb.a", "rcs", {m1, m2, m3});
  ASSERT_FALSE(good.empty());
  std::string bytes = read_bytes(good);
  // The map member's data: a count, then one offset per symbol, big-endian.
  ASSERT_EQ(bytes.compare(8, 2, "/ "), 0);
  ASSERT_EQ(kaz_load_be32(&bytes[68]), 3u);
  struct damage {
    const char *name;
    std::function<void(std::string &)> patch;
    kaz_error_code code;
  };
  const std::vector<damage> cases = {
      {"outside.a", [](std::string &b) { kaz_store_be32(0x7ffffff0, &b[72]); },
       kaz_err_no_more_members},
      // b's entry names a's member, which does not define b: pulled twice.
      {"twice.a", [](std::string &b) { std::memcpy(&b[80], &b[72], 4); }, kaz_err_bad_value},
  };
  for (const damage &c : cases) {
    SCOPED_TRACE(c.name);
    std::string patched = bytes;
    c.patch(patched);
    std::string path = elf_test::fixture_dir().write(c.name, patched);
    link_run run(start);
    ASSERT_TRUE(run.add(start));
    kaz_file *lib = run.open(path, kaz_format_archive);
    ASSERT_NE(lib, nullptr);
    EXPECT_FALSE(run.add(lib));
    if (c.code == kaz_err_bad_value) {
      EXPECT_EQ(kaz_last_error(), c.code);
    }
  }
}

}  // namespace
