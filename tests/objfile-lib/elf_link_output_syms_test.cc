// The output symbols of an ELF final link: hash chains of dynamic symbols
// sharing a bucket, the binding of a reference that a shared object
// satisfies, and the growth of the extended section indexes.

#include "objfile-lib/elf_link_final.h"
#include "objfile-lib/kaz.h"
#include "elf_test_files.h"
#include "link_test_hooks.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using elf_test::file_ptr;

// Stands in for a final link's output-symbol stage. A small assembled object is opened and used as
// the output, and the link state is filled by hand, so a test can hand single entries to the
// symbol writer and look at the buffers without running a whole link.
struct symbols_run {
  // Before the file, which keeps it as its name.
  std::string path;
  file_ptr file;
  kaz_link_context context{};
  elf_final_link_state state{};
  kaz_report_fn old_hook;

  // Returns early when the object could not be built or opened. The link table and string table
  // are then still null, so a test must check file before it touches the state.
  symbols_run()
  {
    kaz_test::reports.clear();
    old_hook = kaz_install_report_hook(kaz_test::capture_report);
    path =
        elf_test::build("output_syms.o", "s", "  .text\n  ret\n", "clang -m32 -c -o %o %s");
    file = elf_test::open_object(path);
    if (file == nullptr)
      return;
    context.hooks = &kaz_test::accepting_hooks;
    context.link_table = file->file_vector->new_link_table(file.get());
    state.context = &context;
    state.output = file.get();
    state.symbol_strings = kaz_elf_new_string_table();
    state.symbol_buffer_capacity = 20;
    // Room for 20 ELF32 symbols of 16 bytes each, 320 bytes in all. The tests write at most three,
    // so the symbols are still in this buffer when they are checked.
    state.symbol_buffer.resize(20 * 16);
    // The file was opened as an input. Counting from 0 makes symbol_count the number of symbols
    // written by the test, and gives the first one index 0.
    file->symbol_count = 0;
  }
  // Both null checks matter: the constructor may have stopped early, and a test may have freed the
  // link table itself and cleared the pointer. The table is freed through the file's own vector,
  // so this has to happen while file is still open.
  ~symbols_run()
  {
    if (state.symbol_strings != nullptr)
      kaz_strtab_destroy(state.symbol_strings);
    if (context.link_table != nullptr)
      file->file_vector->free_link_table(context.link_table);
    kaz_install_report_hook(old_hook);
  }
  // A new entry as the sizing leaves it: no GOT or PLT entry.
  elf_link_entry *entry(const char *name)
  {
    auto *made = reinterpret_cast<elf_link_entry *>(
        kaz_link_lookup(context.link_table, name, true, true, false));
    made->got = made->plt = -1;
    return made;
  }
  // Passes one entry to the writer as a table walk would. A failure can show in the return value
  // or in pass.failed, so both are combined here.
  bool global_pass(elf_link_entry *entry)
  {
    elf_output_pass pass{false, false, &state};
    return elf_link_output_extsym(&entry->link, &pass) && !pass.failed;
  }
  // Decodes a symbol straight from the buffer, at 16 bytes per index: symbol 2 starts at byte 32.
  // It is meaningful only for an index below symbol_buffer_count.
  elf_symbol_fields buffered(std::size_t index)
  {
    elf_symbol_fields symbol{};
    kaz_elf32_swap_symbol_in(file.get(), state.symbol_buffer.data() + index * 16, nullptr,
                             &symbol);
    return symbol;
  }
};

TEST(elf_link_output_syms, a_shared_bucket_chains_from_the_last_written)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  symbols_run run;
  ASSERT_NE(run.file, nullptr);
  elf_link_table *table = elf_link_table_of(&run.context);
  table->dynamic_sections_created = true;
  // With a single bucket every hash modulo 1 is 0, so the two names must collide whatever their
  // hashes are.
  table->bucket_count = 1;
  // Space for four symbols, and a hash section of seven words: the two counts, one bucket and four
  // chain words. Bucket 0 is therefore at byte 8 and the chain starts at byte 12. The sections
  // only point at these vectors, which must outlive both passes.
  std::vector<unsigned char> dynsym(4 * 16), hash((2 + 1 + 4) * 4);
  kaz_section dynsym_section{}, hash_section{};
  dynsym_section.memory_contents = dynsym.data();
  dynsym_section.stored_size = static_cast<std::uint32_t>(dynsym.size());
  hash_section.memory_contents = hash.data();
  hash_section.stored_size = static_cast<std::uint32_t>(hash.size());
  run.state.dynsym_section = &dynsym_section;
  run.state.hash_section = &hash_section;
  // Dynamic symbols stripped from ".symtab" still reach ".dynsym".
  run.context.strip_mode = strip_all;
  elf_link_entry *first = run.entry("first");
  elf_link_entry *second = run.entry("second");
  first->link.link_kind = second->link.link_kind = link_undefined;
  first->dynamic_index = 1;
  second->dynamic_index = 2;
  ASSERT_TRUE(run.global_pass(first));
  ASSERT_TRUE(run.global_pass(second));
  const kaz_target_vector *v = run.file->file_vector;
  // Bucket 0, then the chain words of symbols 0 to 3.
  EXPECT_EQ(v->load32(hash.data() + 8), 2u);
  // Writing symbol 1 puts 1 in the bucket. Writing symbol 2 moves that 1 into chain word 2, at
  // byte 20, and puts 2 in the bucket. A lookup then goes 2, 1, 0, where 0 ends the chain.
  EXPECT_EQ(v->load32(hash.data() + 12 + 2 * 4), 1u);
  EXPECT_EQ(v->load32(hash.data() + 12 + 1 * 4), 0u);
  // strip_all kept both symbols out of the ordinary symbol table, so the count did not move
  // although both went through the pass.
  EXPECT_EQ(run.file->symbol_count, 0u);
}

TEST(elf_link_output_syms, a_reference_a_shared_object_satisfies_keeps_its_strength)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  for (bool strong : {false, true}) {
    SCOPED_TRACE(strong ? "strong reference" : "weak reference");
    symbols_run run;
    ASSERT_NE(run.file, nullptr);
    kaz_section in_shared_object{};
    in_shared_object.section_name = ".text";
    elf_link_entry *entry = run.entry("shared_function");
    entry->link.link_kind = link_defined;
    entry->link.u.def.def_section = &in_shared_object;
    entry->type = STT_FUNC;
    // The definition comes from a shared object and the regular files only refer to it. The output
    // symbol must then be undefined, with section index 0, and its binding can only come from
    // whether a strong regular reference was seen.
    entry->elf_flags = ELF_LINK_DEF_DYNAMIC | ELF_LINK_REF_REGULAR
                       | (strong ? ELF_LINK_REF_REGULAR_STRONG : 0);
    ASSERT_TRUE(run.global_pass(entry));
    ASSERT_EQ(run.state.symbol_buffer_count, 1u);
    elf_symbol_fields symbol = run.buffered(0);
    EXPECT_EQ(symbol.st_shndx, 0u);
    EXPECT_EQ(elf_st_bind(symbol.st_info), strong ? STB_GLOBAL : STB_WEAK);
    EXPECT_EQ(entry->symbol_index, 0);
  }
}

TEST(elf_link_output_syms, extended_indexes_double_with_zeroed_words)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  symbols_run run;
  ASSERT_NE(run.file, nullptr);
  // Two words filled with 7 hold the first two symbols; the third forces the buffer to double from
  // 2 to 4. The last word belongs to no symbol yet and must read 0, which the filler 7 makes
  // distinguishable from old contents.
  run.state.extension_buffer.assign(2, 7);
  elf_symbol_fields symbol{};
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(elf_link_output_symbol(&run.state, "x", &symbol, nullptr));
  ASSERT_EQ(run.state.extension_buffer.size(), 4u);
  EXPECT_EQ(run.state.extension_buffer[3], 0u);
  EXPECT_EQ(run.file->symbol_count, 3u);
}

} // namespace

namespace {

std::string shared_library(const std::string &name, const std::string &source,
                           const std::string &extra)
{
  return elf_test::build(name, "c", source,
                         "clang -m32 -fPIC -shared -nostdlib -fuse-ld=lld " + extra + " -o %o %s");
}

TEST(elf_link_output_syms, only_a_hidden_second_version_excuses_an_undefined_symbol)
{
  if (!elf_test::have_tool("clang") || !elf_test::have_tool("ld.lld"))
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string script = elf_test::fixture_dir().write("v2.map", "V2 { global: *; };\n");
  // A shared link may leave foo undefined, so this library carries the unresolved reference that
  // the check is asked about.
  std::string needing = shared_library("libneed.so", "int foo(void);\nint bar(void) { return foo(); }\n",
                                       "-Wl,-soname,libneed.so");
  // One @ makes V2 a hidden version: a plain reference to foo does not bind to it. The library
  // below uses @@, which makes V2 the default version that a plain foo would bind to, so there the
  // check must not excuse the reference.
  std::string hidden = shared_library(
      "libhidden.so", "int foo_v2(void) { return 2; }\n__asm__(\".symver foo_v2,foo@V2\");\n",
      "-Wl,--version-script," + script);
  std::string visible = shared_library(
      "libvisible.so", "int foo_v2(void) { return 2; }\n__asm__(\".symver foo_v2,foo@@V2\");\n",
      "-Wl,--version-script," + script);
  ASSERT_FALSE(needing.empty() || hidden.empty() || visible.empty());
  struct library_case {
    // A reference member, so the strings hidden and visible must live as long as the cases; both
    // are locals of the enclosing test.
    const std::string &defining;
    bool excused;
  };
  for (const library_case &c : {library_case{hidden, true}, library_case{visible, false}}) {
    SCOPED_TRACE(c.defining);
    symbols_run run;
    ASSERT_NE(run.file, nullptr);
    file_ptr need = elf_test::open_object(needing);
    file_ptr define = elf_test::open_object(c.defining);
    ASSERT_NE(need, nullptr);
    ASSERT_NE(define, nullptr);
    kaz_elf_set_needed_soname(need.get(), "libneed.so");
    ASSERT_TRUE(need->file_vector->add_link_symbols(need.get(), &run.context));
    ASSERT_TRUE(define->file_vector->add_link_symbols(define.get(), &run.context));
    // The reference as the add step leaves it when nothing defines the
    // plain name.
    auto *foo = reinterpret_cast<elf_link_entry *>(
        kaz_link_lookup(run.context.link_table, "foo", true, true, false));
    foo->link.link_kind = link_undefined;
    foo->link.u.undef.first_referrer = need.get();
    EXPECT_EQ(elf_link_check_versioned_symbol(&run.context, foo), c.excused);
    // need and define are declared after run and so are closed before its destructor runs. The
    // table is freed here while both libraries are still open, and the null pointer keeps the
    // destructor from freeing it again.
    run.file->file_vector->free_link_table(run.context.link_table);
    run.context.link_table = nullptr;
  }
}

} // namespace
