// What the commands of the command tables read of the symbol tables: the
// maintenance dumps (the minimal symbols written to a file, all objfiles or
// one; the objfile list with its symtabs and psymtabs; the statistics that
// leave out the zero counters), the objfile section tables, translate-address
// finding the minimal symbol at or below an address, and whether the list
// command has symbols to list.

#include "cli/builtin_commands.h"
#include "cli/cli.h"
#include "cli/maint.h"

#include "core/cleanups.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symtab.h"
#include "values/values.h"

#include "core/capture_fixture.h"
#include "symtab/symtab_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include "common/literal_grammar.h"

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Gives the tests captured output, working value evaluation, the dump functions in maint_hooks,
// two section records and a fresh directory for dump files. Tests leave their objfiles on the
// global list; TearDown destroys them while the section records they point at still exist.
class symtab_dumps : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    // translate-address evaluates its argument through the value layer.
    install_value_layer();
    // The copy is taken before init_symbol_dump_streams, so TearDown puts back the hooks that
    // stood before this test.
    saved_hooks = maint_hooks;
    init_symbol_dump_streams();
    text_section.section_name = ".text";
    text_section.section_flags = SECTION_ALLOC | SECTION_CODE;
    text_section.contents_pos = 0x400;
    data_section.section_name = ".data";
    data_section.section_flags = SECTION_ALLOC | SECTION_DATA;
    data_section.contents_pos = 0x1400;
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/wyr-dumps-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }

  void TearDown() override
  {
    // The loop rereads the list head, so it ends only because destroy_objfile unlinks the file it
    // is given.
    while (object_files != nullptr)
      destroy_objfile(object_files);
    // rmdir removes only an empty directory, so the dump file goes first. In tests that wrote no
    // dump the remove fails and its result is ignored.
    std::remove(dump_path().c_str());
    rmdir(directory.c_str());
    maint_hooks = saved_hooks;
    capture_fixture::TearDown();
  }

  // An objfile named NAME with text at 0x1000-0x2000 and data at
  // 0x3000-0x4000 and three minimal symbols.
  objfile *program(const char *name)
  {
    objfile *file = named_objfile(name);
    begin_minimal_symbol_collection();
    // The discard is registered as soon as collection begins and run after the install, so the
    // temporary collection is dropped once the objfile has its symbols.
    cleanup_entry *back_to = defer_minimal_symbol_discard();
    add_minimal_symbol_full("main", 0x1100, msym_text, 0, 0, &text_section, file);
    add_minimal_symbol_full("helper", 0x1200, msym_file_text, 0, 0, &text_section, file);
    add_minimal_symbol_full("counter", 0x3004, msym_data, 0, 1, nullptr, file);
    install_collected_minimal_symbols(file);
    run_cleanups(back_to);
    return file;
  }

  objfile *named_objfile(const char *name)
  {
    objfile *file = objfile_with_text_and_data(&text_section, &data_section);
    // The old name is released with free, so it is malloc storage; strdup gives the objfile a copy
    // of the same kind, and the caller's string need not outlive the call.
    std::free(file->name);
    file->name = strdup(name);
    return file;
  }

  std::string dump_path() const { return directory + "/dump.txt"; }

  std::string dumped() const
  {
    std::ifstream in(dump_path());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Writes an address as the objfile list is expected to print it: lower-case hex after 0x, with a
  // null pointer as 0x0, where %p output depends on the C library.
  static std::string host(const void *pointer)
  {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
  }

  kaz_section text_section{};
  kaz_section data_section{};
  std::string directory;

private:
  maintenance_hooks saved_hooks{};
  // The argument is a number of the literal grammar.
  literal_grammar_scope grammar;
};

TEST_F(symtab_dumps, msymbols_go_to_the_named_file_with_kind_address_and_section)
{
  program("prog");
  named_objfile("empty");
  // The letter follows the symbol kind: T for msym_text, t for msym_file_text, D for msym_data. An
  // objfile with no symbols keeps its heading and gets a notice in place of rows.
  ASSERT_EQ(catch_kind([&] { maint_hooks.print_msymbols(dump_path().c_str()); }), 0);
  // A symbol without a section record names none.
  EXPECT_EQ(dumped(),
            "\nObject file prog:\n\n"
            "[ 0] T 0x1100 main section .text\n"
            "[ 1] t 0x1200 helper section .text\n"
            "[ 2] D 0x3004 counter\n"
            "\n"
            "\nObject file empty:\n\n"
            "No minimal symbols found.\n"
            "\n\n");
}

TEST_F(symtab_dumps, a_second_word_restricts_the_msymbols_to_one_objfile)
{
  program("prog");
  program("other");
  std::string args = dump_path() + " prog";
  ASSERT_EQ(catch_kind([&] { maint_hooks.print_msymbols(args.c_str()); }), 0);
  std::string text = dumped();
  EXPECT_NE(text.find("\nObject file prog:\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("other"), std::string::npos) << text;
  // A name that matches no objfile is no error. The dump holds just the closing newlines, which
  // also shows that the second run replaces the longer text of the first.
  args = dump_path() + " nosuch";
  ASSERT_EQ(catch_kind([&] { maint_hooks.print_msymbols(args.c_str()); }), 0);
  EXPECT_EQ(dumped(), "\n\n");
}

TEST_F(symtab_dumps, msymbols_need_a_file_that_can_be_written)
{
  EXPECT_EQ(catch_kind([] { maint_hooks.print_msymbols(nullptr); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), "print-msymbols takes an output file name and optional symbol file name");
  std::string missing = directory + "/no/such/dir/dump.txt";
  EXPECT_EQ(catch_kind([&] { maint_hooks.print_msymbols(missing.c_str()); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), missing + ": No such file or directory.");
}

TEST_F(symtab_dumps, objfiles_list_their_psymtabs_and_symtabs)
{
  objfile *file = program("prog");
  psymtab *p = new_psymtab("a.c", file);
  symtab *s = new_symtab("b.c", file);
  clear_captured();
  maint_hooks.print_objfiles();
  // The kaz address is 0x0 because the test objfile is created from a null one; the 3 minsyms are
  // those installed by program().
  EXPECT_EQ(captured_out(), "\nObject file prog:  Objfile at " + host(file) + ", kaz at " +
                                host(nullptr) + ", 3 minsyms\n\n" + "Psymtabs:\na.c at " +
                                host(p) + ", \n\n" + "Symtabs:\nb.c at " + host(s) + ", \n\n");
}

TEST_F(symtab_dumps, statistics_leave_out_the_counters_that_are_zero)
{
  objfile *file = program("prog");
  file->stats.n_msyms = 3;
  file->stats.n_types = 2;
  // a.c is marked as read in, which leaves b.c as the one psymtab not yet expanded.
  new_psymtab("a.c", file)->readin = 1;
  new_psymtab("b.c", file);
  // A primary symtab counts as one with a blockvector. It has no line table, and that count is
  // still printed as 0: leaving out zeros applies to the read counters, not to these table totals.
  new_symtab("c.c", file)->primary = 1;
  clear_captured();
  maint_hooks.print_statistics();
  std::string text = captured_out();
  for (const char *line : {"Statistics for 'prog':\n",
                           "  Number of \"minimal\" symbols read: 3\n",
                           "  Number of \"types\" defined: 2\n",
                           "  Number of psym tables (not yet expanded): 1\n",
                           "  Number of symbol tables: 1\n",
                           "  Number of symbol tables with line tables: 0\n",
                           "  Number of symbol tables with blockvectors: 1\n",
                           "  Total memory used for type obstack: ",
                           "Byte cache statistics for 'prog':\n",
                           "  Cached 'partial symbol cache' statistics:\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
  for (const char *absent : {"\"stab\"", "\"partial\"", "\"full\"", "a.out string tables"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in:\n" << text;
}

TEST_F(symtab_dumps, objfile_sections_are_the_relocated_section_table)
{
  program("prog");
  std::vector<section_file_view> views = maint_hooks.objfile_sections();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_STREQ(views[0].file_name, "prog");
  ASSERT_EQ(views[0].sections.size(), 2u);
  // Addresses come from the objfile's section entry and the rest from the kaz_section: the size is
  // 0x2000 - 0x1000 = 0x1000, while 0x400 is contents_pos from SetUp.
  const section_view &text = views[0].sections[0];
  EXPECT_STREQ(text.name, ".text");
  EXPECT_EQ(text.flags, SECTION_ALLOC | SECTION_CODE);
  EXPECT_EQ(text.vma, 0x1000u);
  EXPECT_EQ(text.size, 0x1000u);
  EXPECT_EQ(text.filepos, 0x400u);
  EXPECT_STREQ(views[0].sections[1].name, ".data");
}

TEST_F(symtab_dumps, translate_address_names_the_minimal_symbol_at_or_below)
{
  program("prog");
  struct translate_case {
    const char *argument;
    const char *expected;
  };
  // Offsets are decimal: 0x1150 - 0x1100 = 0x50 = 80, and 0x1fff - 0x1200 = 0xdff = 3583, however
  // far past the symbol the address lies. 0x0fff is below the lowest symbol and gets a message,
  // not an error.
  const std::vector<translate_case> cases = {
      {"0x1100", "main+0\n"},
      {"0x1150", "main+80\n"},
      {"0x1fff", "helper+3583\n"},
      {"0x3010", "counter+12\n"},
      {"0x0fff", "no symbol at 0xfff\n"},
  };
  for (const translate_case &c : cases) {
    clear_captured();
    ASSERT_EQ(catch_kind([&] { maintenance_translate_address(c.argument, 0); }), 0)
        << c.argument << ": " << last_error();
    EXPECT_EQ(captured_out(), c.expected) << c.argument;
  }
}

}  // namespace

namespace {

// The list command asks the symbol tables whether anything is loaded:
// partial symbol tables count as much as full ones.
class list_needs_symbols : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    saved = loaded_symbols;
    init_source_commands();
  }
  void TearDown() override
  {
    while (object_files != nullptr)
      destroy_objfile(object_files);
    loaded_symbols = saved;
    capture_fixture::TearDown();
  }

  loaded_symbol_queries saved{};
  kaz_section text_section{};
  kaz_section data_section{};
};

TEST_F(list_needs_symbols, any_full_or_partial_symbol_table_will_do)
{
  const char *no_symbols = "No symbol table is loaded.  Use the \"file\" command.";
  // An objfile by itself does not count as loaded symbols: with no symtab or psymtab yet, the
  // command stops before any lookup.
  objfile *file = objfile_with_text_and_data(&text_section, &data_section);
  EXPECT_EQ(catch_kind([] { list_command("main", 0); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), no_symbols);
  // With symbols loaded the lookup itself runs, and finds no main here.
  const char *no_main = "Function \"main\" not defined.";
  new_psymtab("a.c", file);
  EXPECT_EQ(catch_kind([] { list_command("main", 0); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), no_main);
  // The first objfile goes, so the symtab below is tested with no psymtab left to satisfy the
  // check.
  destroy_objfile(file);
  file = objfile_with_text_and_data(&text_section, &data_section);
  new_symtab("b.c", file);
  EXPECT_EQ(catch_kind([] { list_command("main", 0); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), no_main);
}

}  // namespace
