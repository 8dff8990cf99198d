// Minimal symbols: duplicates collapse on install, lookups by pc respect
// sections and absolute symbols, lookups by name prefer globals and reach
// C++ functions by their demangled names, and the compiler markers and
// the C++ ABI hint behave as the readers rely on.

#include "common/debugger_start.h"
#include "values/cxx_abi.h"
#include "symtab/minsyms.h"

#include "core/cleanups.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include "core/capture_fixture.h"
#include "symtab/symtab_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the tables given to install(), which adds the rows in the order written. A row
// without a section gets a null one.
struct planned_symbol {
  const char *name;
  core_addr address;
  msymbol_kind kind;
  kaz_section *section = nullptr;
};

class minsyms_test : public capture_fixture {
protected:
  void TearDown() override
  {
    // The loop ends because destroy_objfile takes the file off the object_files list. A test may
    // therefore destroy its own objfile early, and this frees what is left.
    while (object_files != nullptr)
      destroy_objfile(object_files);
    capture_fixture::TearDown();
  }

  // An objfile without an object file whose text runs 0x1000-0x2000 and
  // data 0x3000-0x4000.
  objfile *new_objfile()
  {
    return objfile_with_text_and_data(&text_section, &data_section);
  }

  static void install(objfile *file, const std::vector<planned_symbol> &symbols)
  {
    // The order matters: start a collection, defer its discard, add the symbols, install them in
    // the objfile, then run the cleanup. Deferring before the first add means that an error
    // halfway does not leave a partial collection behind.
    begin_minimal_symbol_collection();
    cleanup_entry *back_to = defer_minimal_symbol_discard();
    for (const planned_symbol &s : symbols)
      add_minimal_symbol_full(s.name, s.address, s.kind, 0, s.kind == msym_data ? 1 : 0, s.section,
                              file);
    install_collected_minimal_symbols(file);
    run_cleanups(back_to);
  }

  static std::string name_at(core_addr pc, kaz_section *section = nullptr)
  {
    const minimal_symbol *m = minimal_symbol_at_pc_in_section(pc, section);
    return m != nullptr ? m->name : "(none)";
  }

  // The objfiles refer to these sections, so they belong to the fixture and outlive the
  // destruction in TearDown.
  kaz_section text_section{};
  kaz_section data_section{};
};

TEST_F(minsyms_test, equal_address_and_name_collapse_keeping_a_known_kind)
{
  struct case_row {
    msymbol_kind first, second, survivor;
  };
  // A known kind beats an unknown one in either order; between two known kinds the later one
  // survives, so data followed by text gives text.
  const std::vector<case_row> cases = {
      {msym_text, msym_unknown, msym_text},
      {msym_unknown, msym_data, msym_data},
      {msym_data, msym_text, msym_text},
  };
  for (const case_row &c : cases) {
    objfile *file = new_objfile();
    // "other" has the same address and stands between the two "dup" entries, so the duplicates
    // meet only after sorting by name within an address. Three symbols go in and two remain.
    install(file,
            {{"dup", 0x1100, c.first}, {"other", 0x1100, msym_text}, {"dup", 0x1100, c.second}});
    ASSERT_EQ(file->minimal_symbol_count, 2);
    const minimal_symbol *m = find_minimal_symbol("dup", nullptr, file);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, c.survivor);
    // The terminator follows the last record.
    EXPECT_EQ(file->msymbols[2].name, nullptr);
    destroy_objfile(file);
  }
}

TEST_F(minsyms_test, a_pc_finds_the_symbol_at_or_below_it_within_a_section)
{
  objfile *file = new_objfile();
  install(file, {{"a", 0x1000, msym_text},
                 {"b", 0x1100, msym_text},
                 {"absolute", 0x1200, msym_abs},
                 {"c", 0x1300, msym_text},
                 {"y", 0x1400, msym_text},
                 {"x", 0x1400, msym_text},
                 {"var", 0x3000, msym_data}});
  struct case_row {
    core_addr pc;
    const char *expected;
  };
  // At 0x1250 the nearest symbol below is the absolute one at 0x1200, so the search goes on down
  // to "b" at 0x1100. At 0x1400, "y" wins although it was installed before "x". The text section
  // ends just before 0x2000, so that address and the gap up to 0x3000 give nothing, even though
  // "y" lies below them.
  const std::vector<case_row> cases =
      {
          {0x1000, "a"},      {0x1050, "a"},      {0x1100, "b"},
          {0x1250, "b"},                      // the absolute symbol is passed over
          {0x1300, "c"},      {0x1400, "y"},  // the last in name order
          {0x1fff, "y"},      {0x0fff, "(none)"}, {0x2000, "(none)"},
          {0x2500, "(none)"}, {0x3004, "var"},
      };
  for (const case_row &c : cases) {
    SCOPED_TRACE(c.pc);
    EXPECT_EQ(name_at(c.pc), c.expected);
  }
}

TEST_F(minsyms_test, a_given_section_passes_over_symbols_of_other_sections)
{
  objfile *file = new_objfile();
  install(file, {{"in_text", 0x1000, msym_text, &text_section},
                 {"no_section", 0x1080, msym_text, nullptr},
                 {"elsewhere", 0x1100, msym_text, &data_section}});
  // Without a section the nearest symbol, at 0x1100, is taken whatever section it has. With the
  // text section given it is skipped, and the next one down, at 0x1080, is accepted because a
  // symbol without a section does not conflict.
  EXPECT_EQ(name_at(0x1150), "elsewhere");
  EXPECT_EQ(name_at(0x1150, &text_section), "no_section");
  EXPECT_EQ(name_at(0x1050, &text_section), "in_text");
}

TEST_F(minsyms_test, names_prefer_globals_then_the_last_file_local)
{
  objfile *first = new_objfile();
  install(first, {{"shared", 0x1000, msym_file_text},
                  {"both", 0x1100, msym_file_text},
                  {"stub", 0x1200, msym_trampoline}});
  objfile *second = new_objfile();
  install(second, {{"shared", 0x1500, msym_file_text},
                   {"both", 0x1600, msym_text},
                   {"stub", 0x1700, msym_text}});
  const minimal_symbol *shared = find_minimal_symbol("shared", nullptr, nullptr);
  ASSERT_NE(shared, nullptr);
  // Both are file-local, so neither is preferred by kind and the one in the later objfile is
  // returned.
  EXPECT_EQ(msymbol_address(shared), 0x1500u);
  const minimal_symbol *both = find_minimal_symbol("both", nullptr, nullptr);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->type, msym_text);
  // The file-local "both" of the first objfile is met as well, but a global takes precedence.
  EXPECT_EQ(msymbol_address(both), 0x1600u);
  // Only one objfile asked: its file-local symbol is the answer.
  EXPECT_EQ(msymbol_address(find_minimal_symbol("both", nullptr, first)), 0x1100u);
  EXPECT_EQ(find_minimal_symbol("absent", nullptr, nullptr), nullptr);
  // A trampoline leads to the text symbol of its name.
  EXPECT_EQ(trampoline_target(0x1200), 0x1700u);
  // The symbol at 0x1100 is ordinary text and no trampoline, so there is no target and the answer
  // is 0.
  EXPECT_EQ(trampoline_target(0x1100), 0u);
  EXPECT_EQ(msymbol_address(find_minimal_text_symbol("both", nullptr, nullptr)), 0x1600u);
}

TEST_F(minsyms_test, a_cxx_function_is_found_by_its_demangled_name_and_sets_the_abi)
{
  // The registered ABIs, as start-up leaves them.
  start_debugger_once();
  // The default starts at the other ABI, so that a later change to zub-v3 can only come from
  // installing symbols. "main" is not a mangled name and must leave it alone.
  make_cxx_abi_auto_default("zub-v2");
  objfile *plain = new_objfile();
  install(plain, {{"main", 0x1000, msym_text}});
  EXPECT_STREQ(find_cxx_abi_by_name("auto")->longname, "currently \"zub-v2\"");

  objfile *file = new_objfile();
  install(file, {{"_ZN3foo3barEi", 0x1100, msym_text}});
  EXPECT_STREQ(find_cxx_abi_by_name("auto")->longname, "currently \"zub-v3\"");
  // The current ABI keeps the name "auto" while its functions become those of zub-v3, which the
  // comparison of is_vtable_name shows.
  EXPECT_STREQ(current_cxx_abi.short_name, "auto");
  EXPECT_EQ(current_cxx_abi.is_vtable_name, find_cxx_abi_by_name("zub-v3")->is_vtable_name);
  // Installing changed a process-wide default, so it is put back before the lookups.
  make_cxx_abi_auto_default("zub-v2");
  // The qualified name works with or without its parameter list, and so does the linker name. A
  // mere beginning such as "foo::ba" does not match.
  for (const char *name : {"foo::bar", "foo::bar(int)", "_ZN3foo3barEi"}) {
    SCOPED_TRACE(name);
    const minimal_symbol *m = find_minimal_symbol(name, nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "_ZN3foo3barEi");
  }
  EXPECT_EQ(find_minimal_symbol("foo::ba", nullptr, nullptr), nullptr);
}

TEST_F(minsyms_test, compiler_markers_are_dropped_only_as_file_text)
{
  objfile *file = new_objfile();
  begin_minimal_symbol_collection();
  cleanup_entry *back_to = defer_minimal_symbol_discard();
  // Null tells the caller that the name was recognised as a marker and not recorded. The same name
  // as file data below is an ordinary symbol, so just one record is installed.
  EXPECT_EQ(add_minimal_symbol_full("jov_compiled.", 0x1000, msym_file_text, 0, 0, nullptr, file),
            nullptr);
  EXPECT_EQ(
      add_minimal_symbol_full("__zub_compiled_c", 0x1000, msym_file_text, 0, 0, nullptr, file),
      nullptr);
  EXPECT_NE(add_minimal_symbol_full("jov_compiled.", 0x3000, msym_file_data, 0, 1, nullptr, file),
            nullptr);
  install_collected_minimal_symbols(file);
  run_cleanups(back_to);
  ASSERT_EQ(file->minimal_symbol_count, 1);
  EXPECT_EQ(file->msymbols[0].type, msym_file_data);
}

TEST_F(minsyms_test, many_chunks_install_and_merge_with_what_is_there)
{
  objfile *file = new_objfile();
  std::vector<std::string> names;
  // Three full chunks and five more symbols, so the last chunk is only partly filled when it is
  // installed.
  for (int i = 0; i < 3 * msymbol_chunk_size + 5; ++i)
    names.push_back("f" + std::to_string(i));
  std::vector<planned_symbol> plan;
  // Addresses go up by 2, which leaves the odd ones free: "late" at 0x1001 falls between f0 at
  // 0x1000 and f1 at 0x1002.
  for (std::size_t i = 0; i < names.size(); ++i)
    plan.push_back({names[i].c_str(), static_cast<core_addr>(0x1000 + 2 * i), msym_text});
  install(file, plan);
  // The second install has to merge with the sorted records already there and not just append, as
  // the order check below shows.
  install(file, {{"late", 0x1001, msym_text}});
  ASSERT_EQ(file->minimal_symbol_count, static_cast<int>(names.size()) + 1);
  for (int i = 1; i < file->minimal_symbol_count; ++i)
    EXPECT_LE(file->msymbols[i - 1].value.address, file->msymbols[i].value.address);
  // Merging moves records, so each name must still lead to its own address afterwards.
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(msymbol_address(find_minimal_symbol(names[i].c_str(), nullptr, file)),
              0x1000 + 2 * i);
  EXPECT_EQ(name_at(0x1001), "late");
  EXPECT_EQ(file->stats.n_msyms, static_cast<int>(names.size()) + 1);
}

TEST_F(minsyms_test, the_blank_ignoring_hash_stops_at_the_parameter_list)
{
  // For a single character the hash is its code less 113: 97 - 113 is -16, which wraps to
  // 4294967280 as an unsigned 32-bit value.
  EXPECT_EQ(name_hash_exact("a"), static_cast<std::uint32_t>('a' - 113));
  // The blanks around "::" are skipped and hashing ends at "(", so both spellings give one value
  // and a lookup can find either.
  EXPECT_EQ(name_hash_ignoring_blanks("foo :: bar (int)"), name_hash_exact("foo::bar"));
  EXPECT_NE(name_hash_exact("foo::bar"), name_hash_exact("foo::baz"));
}

TEST_F(minsyms_test, a_text_symbol_needs_the_text_section_index)
{
  // This objfile has no sections, unlike those from new_objfile(), so it has no text section index
  // for add_minimal_symbol to use.
  objfile *file = create_objfile(nullptr, 0);
  begin_minimal_symbol_collection();
  cleanup_entry *back_to = defer_minimal_symbol_discard();
  EXPECT_NE(catch_kind([&] { add_minimal_symbol("f", 0x10, msym_text, file); }), 0);
  // The two texts are joined so that the test does not depend on which of them carries the
  // message.
  EXPECT_NE((captured_err() + last_error()).find("sect_index_text not initialized"),
            std::string::npos);
  // Nothing was installed after the error, so the cleanup has to end the open collection.
  run_cleanups(back_to);
}

}  // namespace
