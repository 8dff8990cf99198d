// The maintenance dumps of full and partial symbol tables and the check of
// partial against full ones, on units built as a reader builds them: the
// layout of a symtab's line table and blocks, each address class's text,
// the partial symbols' namespace and class words, and the three kinds of
// report of the check.

#include "cli/maint.h"
#include "common/debugger_start.h"
#include "languages/languages.h"
#include "objfile-lib/scratch_files.h"
#include "support/scope_guard.h"
#include "symtab/objfiles.h"
#include "symtab/symtab.h"
#include "symtab/unit_builder.h"
#include "values/types.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include "common/test_regex.h"
#include <string>
#include <unistd.h>

namespace {

// Runs the maintenance commands through maint_hooks on units built in memory and compares the text
// they produce. The print tests pass a path in a scratch directory and read the result back
// through dumped(), which masks host addresses that differ between runs; the check tests read
// captured_out() instead. Each call is wrapped in catch_kind, where 0 means no error was raised
// and last_error() holds the message otherwise. SetUp changes the shared hook table, so TearDown
// puts the saved copy back for the tests that follow.
class symtab_block_dumps : public unit_fixture {
protected:
  // The dumps name languages as start-up registers them, whether or not
  // another test of this program started the debugger first.
  static void SetUpTestSuite() { start_debugger_once(); }

  void SetUp() override
  {
    unit_fixture::SetUp();
    // Types kept on an objfile's storage need the symbol tables' hooks.
    install_symbol_table_hooks();
    // Copied before init_symbol_dump_streams runs, so that TearDown can return the table to its
    // state before this fixture touched it.
    saved_hooks = maint_hooks;
    init_symbol_dump_streams();
    directory = scratch.path();
  }

  void TearDown() override
  {
    maint_hooks = saved_hooks;
    unit_fixture::TearDown();
  }

  std::string dump_path() const { return directory + "/dump.txt"; }

  // The dump file with every host address (longer than any target address
  // of these units) read as "HOST".
  std::string dumped() const
  {
    std::ifstream in(dump_path());
    // A dump that was never written reads as an empty string, so the test fails on its comparison
    // and not here.
    std::string text(std::istreambuf_iterator<char>(in), {});
    // The seven-digit threshold separates the two kinds of address: 0x1020 has four digits and
    // stays, while a pointer such as 0x55d0c0a41010 becomes HOST. A unit placed at 0x1000000 or
    // above would have its own addresses masked too.
    return std::regex_replace(text, std::regex("0x[0-9a-f]{7,}"), "HOST");
  }

  // A unit "a.c" with a line table and the function f over 0x1000-0x1020
  // holding LOCALS; its symtab.
  symtab *unit_with_function(const std::function<void(unit_builder &)> &locals)
  {
    unit_builder unit(file, "a.c", 0x1000, "/src");
    unit.line(3, 0x1000);
    unit.line(4, 0x1008);
    unit.function("f", 0x1000);
    // Runs while f is still open, so what the callback adds lands in f's block and not in the
    // file-level ones.
    locals(unit);
    // Closing f at the address where the unit ends gives f and the blocks around it the same
    // range, 0x1000..0x1020.
    unit.close(0x1020);
    return unit.finish(0x1020);
  }

  scratch_dir scratch;
  std::string directory;

private:
  maintenance_hooks saved_hooks{};
};

// The expected text fixes the nesting: f is listed in block #000, block #001 is empty, and f's own
// block #002 hangs under #001. Each level indents by two spaces and a symbol by one more than its
// block, so n in block #002 starts after five spaces.
TEST_F(symtab_block_dumps, a_symtab_shows_its_lines_and_nested_blocks)
{
  unit_with_function([](unit_builder &unit) { unit.local("n", loc_local, 8); });
  ASSERT_EQ(catch_kind([&] { maint_hooks.print_symbols(dump_path().c_str()); }), 0) << captured_err();
  EXPECT_EQ(dumped(),
            "\nSymtab for file a.c\n"
            "Compilation directory is /src\n"
            "Read from object file <<anonymous objfile>> (HOST)\n"
            "Language: c\n"
            "\nLine table:\n\n"
            " line 3 at 0x1000\n"
            " line 4 at 0x1008\n"
            "\nBlockvector:\n\n"
            "block #000, object at HOST, 1 buckets in 0x1000..0x1020\n"
            " f block object HOST, 0x1000..0x1020\n"
            "  block #001, object at HOST under HOST, 1 buckets in 0x1000..0x1020\n"
            "    block #002, object at HOST under HOST, 1 syms in 0x1000..0x1020, function f\n"
            "     n local at offset 0x8\n"
            "\n");
}

TEST_F(symtab_block_dumps, each_address_class_has_its_text)
{
  struct row {
    const char *name;
    address_class aclass;
    int value;
    const char *text;
  };
  // Values appear in decimal for registers and in hex for offsets, so 12 reads 0xc, and a constant
  // shows both forms, 26 (0x1a). The last two rows expect a fallback text that carries the class's
  // own number, so renumbering address_class changes them.
  const row rows[] = {
      {"c", loc_const, 26, "c const 26 (0x1a)"},
      {"r", loc_register, 3, "r register 3"},
      {"a", loc_arg, 12, "a arg at offset 0xc"},
      {"ra", loc_ref_arg, 16, "ra reference arg at 0x10"},
      {"rp", loc_regparm, 1, "rp parameter register 1"},
      {"rpa", loc_regparm_addr, 2, "rpa address parameter register 2"},
      {"la", loc_local_arg, 8, "la arg at offset 0x8 from fp"},
      {"u", loc_unresolved, 0, "u unresolved"},
      {"o", loc_optimized_out, 0, "o optimized out"},
      {"cr", loc_computed, 0, "cr computed at runtime"},
      {"ca", loc_computed_arg, 0, "ca computed at runtime"},
      {"tl", loc_thread_local, 0, "tl botched symbol class 12"},
      {"ud", loc_undef, 0, "ud botched symbol class 0"},
  };
  unit_with_function([&](unit_builder &unit) {
    for (const row &r : rows)
      unit.local(r.name, r.aclass, r.value);
    // These classes need more than the one integer a row holds. A base-register symbol keeps its
    // offset in value and its register in aux_value: 20 and 5 read as "0x14 from register 5".
    symbol *base = unit.local("br", loc_basereg, 20);
    base->aux_value.basereg = 5;
    symbol *base_arg = unit.local("bra", loc_basereg_arg, 24);
    base_arg->aux_value.basereg = 4;
    symbol *indirect = unit.local("ind", loc_indirect);
    indirect->value.address = 0x3000;
    symbol *label = unit.make("out", loc_label, nullptr, label_namespace);
    label->value.address = 0x1010;
    // The label comes from make() because it needs label_namespace, and is put on the pending
    // local list by hand so that closing f collects it.
    add_pending_symbol(label, &local_symbol_list);
  });
  ASSERT_EQ(catch_kind([&] { maint_hooks.print_symbols(dump_path().c_str()); }), 0) << captured_err();
  std::string text = dumped();
  // The leading newline and five spaces, with the trailing newline, make each match a whole line
  // of f's block, whatever order the symbols are printed in.
  for (const row &r : rows)
    EXPECT_NE(text.find(std::string("\n     ") + r.text + "\n"), std::string::npos)
        << r.text << "\n" << text;
  for (const char *line : {"br local at 0x14 from register 5", "bra arg at 0x18 from register 4",
                           "ind extern global at *(0x3000),", "label out at 0x1010"})
    EXPECT_NE(text.find(std::string("\n     ") + line + "\n"), std::string::npos) << line;
}

TEST_F(symtab_block_dumps, constant_bytes_print_each_byte_of_the_type_unsigned)
{
  // The symbol's type is printed by the current language's printer.
  init_c_languages();
  language_id previous = select_language_by_id(language_c);
  // A failing ASSERT returns from the test early; the guard still restores the language then.
  scope_guard restore([&] { select_language_by_id(previous); });
  type *word = create_type(TYPE_CODE_INT, 4, 0, "word", file);
  // 0x80 and 0xff have the top bit set and would show as negative if read as signed chars. The
  // final 0x00 must print too, since the count comes from the type's length of 4 and not from a
  // terminator.
  static const unsigned char bytes[] = {0x80, 0x01, 0xff, 0x00};
  unit_with_function([&](unit_builder &unit) {
    symbol *sym = unit.local("cb", loc_const_bytes);
    sym->type = word;
    sym->value.bytes = bytes;
  });
  ASSERT_EQ(catch_kind([&] { maint_hooks.print_symbols(dump_path().c_str()); }), 0)
      << captured_err();
  std::string text = dumped();
  EXPECT_NE(text.find("\n     word cb; const 4 hex bytes: 80 01 ff 00\n"), std::string::npos)
      << text;
}

TEST_F(symtab_block_dumps, a_second_symtab_of_a_unit_shares_its_blocks)
{
  unit_builder unit(file, "main.c", 0x1000);
  unit.subfile("inc.h");
  unit.line(7, 0x1004);
  // Going back to main.c after inc.h leaves one unit with two symtabs, each with its own line
  // entry but one set of blocks.
  unit.subfile("main.c");
  unit.line(2, 0x1000);
  unit.finish(0x1010);
  ASSERT_EQ(catch_kind([&] { maint_hooks.print_symbols(dump_path().c_str()); }), 0) << captured_err();
  std::string text = dumped();
  EXPECT_NE(text.find("\nBlockvector:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nBlockvector same as previous symtab\n\n"), std::string::npos) << text;
  // A name after the output path limits the dump to that symtab. The same file is written again,
  // so the missing main.c also shows that the earlier text was replaced.
  std::string only = dump_path() + " inc.h";
  ASSERT_EQ(catch_kind([&] { maint_hooks.print_symbols(only.c_str()); }), 0);
  text = dumped();
  EXPECT_NE(text.find("Symtab for file inc.h\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("main.c"), std::string::npos) << text;
}

TEST_F(symtab_block_dumps, a_psymtab_lists_its_symbols_with_their_namespace_and_class)
{
  psymtab *p = psymtab_maker::make(file, "p.c", 0x1000, 0x1040, {{"main", 0x1000}}, [] {
    return nullptr;
  });
  // The psymtab finds its statics as a slice of the objfile's shared list, by start and count. The
  // start is set before recording and the count of 3 after it; the two must match the records made
  // between them.
  p->statics_offset = 0;
  record_psymbol("point", 5, struct_namespace, loc_typedef, &file->static_psymbols, 0, 0, 2, file);
  record_psymbol("here", 4, label_namespace, loc_label, &file->static_psymbols, 0, 0x1010, 2, file);
  record_psymbol("odd", 3, var_namespace, loc_thread_local, &file->static_psymbols, 0, 0, 2,
                 file);
  p->n_static_syms = 3;
  ASSERT_EQ(catch_kind([&] { maint_hooks.print_psymbols(dump_path().c_str()); }), 0) << captured_err();
  std::string text = dumped();
  // The header is matched in two pieces because the text after "Relocate symbols by " is left
  // unchecked.
  EXPECT_NE(text.find("\nPartial symtab for source file p.c (object HOST)\n\n"
                      "  Read from object file <<anonymous objfile>> (HOST)\n"
                      "  Relocate symbols by "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  Symbols cover text addresses 0x1000-0x1040\n"
                      "  Depends on 0 other partial symtabs.\n"
                      "  Global partial symbols:\n"
                      "    `main', function, 0x1000\n"
                      "  Static partial symbols:\n"
                      "    `point', struct namespace, type, 0x0\n"
                      "    `here', label namespace, label, 0x1010\n"
                      "    `odd', <invalid location>, 0x0\n"
                      "\n"),
            std::string::npos)
      << text;
  // Dumping a psymtab must not expand it into a full symtab.
  EXPECT_EQ(text.find("Full symtab was read"), std::string::npos) << text;
}

TEST_F(symtab_block_dumps, the_check_reports_missing_symbols_and_ranges)
{
  // "gone" is promised by the psymtab but its unit has no such symbol; the
  // unit covers less text than the psymtab claims.
  psymtab_maker::make(file, "short.c", 0x1000, 0x1100, {{"f", 0x1000}, {"gone", 0x1080}}, [&] {
    // The unit is named a.c, yet the reports say short.c: they carry the psymtab's name. f is
    // found and gives no report, gone is missing, and the claimed end 0x1100 lies past the unit's
    // 0x1020.
    return unit_with_function([](unit_builder &) {});
  });
  // The end lies below the start, which gives the bad range report and no other for this psymtab.
  psymtab_maker::make(file, "bad.c", 0x2000, 0x1000, {}, [&] {
    unit_builder unit(file, "bad.c", 0x2000);
    unit.line(1, 0x2000);
    return unit.finish(0x2010);
  });
  ASSERT_EQ(catch_kind([&] { maint_hooks.check_symtabs(); }), 0) << captured_err();
  // The newest psymtab comes first.
  EXPECT_EQ(captured_out(),
            "Psymtab bad.c covers bad range 0x2000 - 0x1000\n"
            "Global symbol `gone' only found in short.c psymtab\n"
            "Psymtab short.c covers 0x1000 - 0x1100 but symtab covers only 0x1000 - 0x1020\n");
}

TEST_F(symtab_block_dumps, a_psymtab_that_matches_its_symtab_passes_the_check_silently)
{
  // Both ranges are exactly 0x1000-0x1020, so equal bounds count as covered.
  psymtab_maker::make(file, "a.c", 0x1000, 0x1020, {{"f", 0x1000}}, [&] {
    return unit_with_function([](unit_builder &) {});
  });
  ASSERT_EQ(catch_kind([&] { maint_hooks.check_symtabs(); }), 0) << captured_err();
  EXPECT_EQ(captured_out(), "");
}

TEST_F(symtab_block_dumps, the_file_dumps_need_an_output_file)
{
  EXPECT_NE(catch_kind([&] { maint_hooks.print_symbols(nullptr); }), 0);
  EXPECT_EQ(last_error(), "Arguments missing: an output file name and an optional symbol file name");
  EXPECT_NE(catch_kind([&] { maint_hooks.print_psymbols(nullptr); }), 0);
  EXPECT_EQ(last_error(), "print-psymbols takes an output file name and optional symbol file name");
  // The scratch directory has no "no/such" below it, so opening the file fails and the system's
  // message follows the path.
  std::string unwritable = directory + "/no/such/dir";
  EXPECT_NE(catch_kind([&] { maint_hooks.print_symbols(unwritable.c_str()); }), 0);
  EXPECT_EQ(last_error(), unwritable + ": No such file or directory.");
}

}  // namespace
