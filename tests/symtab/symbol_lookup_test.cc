// Symbol lookup over units built as a reader builds them: the scope order
// and its tie-breaks, partial symbol tables read in on demand, case
// folding, the searches of sorted blocks and psymtabs, source files by
// name, complete definitions of opaque types and method link names.

#include "symtab/symbol_lookup.h"

#include "languages/languages.h"
#include "symtab/line_locations.h"
#include "symtab/unit_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The inherited `file` receives the units and psymtabs that the tests build. A test opens its
// scopes in source order, closes them innermost first and calls finish before it looks anything
// up.
class symbol_lookup_test : public unit_fixture {
protected:
  // Each field counts 4 bytes, so two fields give a length of 8. With no fields one slot is still
  // taken, which keeps the field pointer non-null while nfields stays 0, the mark of an opaque
  // type in the tests below. The class data points at the shared default record, so a caller must
  // give the type its own before writing there.
  static type *struct_type(const char *tag, int fields)
  {
    type *t = create_type(TYPE_CODE_STRUCT, 4 * fields, 0, nullptr, nullptr);
    t->core->tagname = tag;
    t->core->nfields = static_cast<std::int16_t>(fields);
    t->core->fields = type_storage_new<type_field>(nullptr, fields > 0 ? fields : 1);
    t->core->type_specific.cplus = &default_cplus_stuff;
    return t;
  }
};

TEST_F(symbol_lookup_test, a_local_shadows_a_parameter_of_its_name)
{
  // The function opens a block at 0x1000 and open_block nests one at 0x1010. Each close ends the
  // innermost open block, so the inner scope runs to 0x1030 and the body to 0x1080.
  unit_builder unit(file, "shadow.c", 0x1000);
  unit.function("shadow", 0x1000);
  symbol *param = unit.local("x", loc_arg, 8);
  // The parameter y is made before the local y and both land in the function's own block, so
  // nesting cannot decide between them. The two x symbols sit in different blocks instead.
  unit.local("y", loc_arg, 12);
  symbol *local_y = unit.local("y", loc_local, -4);
  unit.open_block(0x1010);
  symbol *inner_x = unit.local("x", loc_local, -8);
  block *inner = unit.close(0x1030);
  block *body = unit.close(0x1080);
  symtab *s = unit.finish(0x1100);

  symtab *found_in = nullptr;
  EXPECT_EQ(find_symbol("x", inner, var_namespace, nullptr, &found_in), inner_x);
  EXPECT_EQ(last_found_block, inner);
  EXPECT_EQ(found_in, s);
  // From the body the inner block is out of scope, so the search settles on the parameter.
  EXPECT_EQ(find_symbol("x", body, var_namespace, nullptr, nullptr), param);
  // One block with both: the local wins.
  EXPECT_EQ(find_symbol("y", body, var_namespace, nullptr, nullptr), local_y);
  // found_in still holds the symtab of the first lookup, so the null checked next shows that a
  // failed search clears it.
  EXPECT_EQ(find_symbol("x", body, struct_namespace, nullptr, &found_in), nullptr);
  EXPECT_EQ(found_in, nullptr);
  // The block at a pc inside the inner scope is that scope.
  EXPECT_EQ(innermost_block_at_pc(0x1020), inner);
  // 0x1040 lies past the inner block's end at 0x1030 but before the body's end at 0x1080.
  EXPECT_EQ(innermost_block_at_pc(0x1040), body);
}

TEST_F(symbol_lookup_test, a_files_static_wins_only_inside_that_file)
{
  // One unit defines v as a global and the other as a file static. Both are finished before the
  // first lookup, so the block passed in is what decides which v is seen.
  unit_builder first(file, "a.c", 0x1000);
  symbol *global_v = first.global("v", loc_static);
  first.function("fa", 0x1000);
  block *in_a = first.close(0x1080);
  first.finish(0x1100);

  unit_builder second(file, "b.c", 0x2000);
  symbol *static_v = second.file_static("v", loc_static);
  second.function("fb", 0x2000);
  block *in_b = second.close(0x2080);
  symtab *b = second.finish(0x2100);

  symtab *found_in = nullptr;
  EXPECT_EQ(find_symbol("v", in_b, var_namespace, nullptr, &found_in), static_v);
  EXPECT_EQ(found_in, b);
  EXPECT_EQ(find_symbol("v", in_a, var_namespace, nullptr, nullptr), global_v);
  // Without a block there is no file whose statics come first, so the global wins although b.c
  // also has a v.
  EXPECT_EQ(find_symbol("v", nullptr, var_namespace, nullptr, nullptr), global_v);
  // The field-of-this question is answered, with no receiver known.
  int field_of_this = 7;
  // The variable starts at 7, a value the lookup does not give here, so the 0 checked next must
  // have been written by the call.
  find_symbol("v", in_a, var_namespace, &field_of_this, nullptr);
  EXPECT_EQ(field_of_this, 0);
}

TEST_F(symbol_lookup_test, names_fold_to_lower_case_when_case_is_ignored)
{
  unit_builder unit(file, "c.c", 0x1000);
  symbol *counter = unit.global("counter", loc_static);
  unit.finish(0x1100);
  // With case respected the stored name "counter" is not matched by its upper-case spelling. The
  // same call succeeds below once the setting is changed.
  EXPECT_EQ(find_symbol("COUNTER", nullptr, var_namespace, nullptr, nullptr), nullptr);
  // The setting is global and outlives the test, so it is put back at the end. EXPECT_EQ does not
  // leave the function on failure, so the restoring line is still reached.
  const case_setting saved = case_sensitivity_setting;
  case_sensitivity_setting = case_off;
  EXPECT_EQ(find_symbol("COUNTER", nullptr, var_namespace, nullptr, nullptr), counter);
  case_sensitivity_setting = saved;
}

TEST_F(symbol_lookup_test, partial_symbols_read_their_unit_in_once)
{
  // The reader lambda fills this in when the lookup first needs the unit. EXPECT_EQ binds its
  // arguments by reference, so the comparison sees the value set during the call and not the
  // initial null.
  symbol *later = nullptr;
  psymtab *p = psymtab_maker::make(file, "later.c", 0x3000, 0x3100, {{"later", 0x3000}}, [&] {
    unit_builder unit(file, "later.c", 0x3000);
    later = unit.function("later", 0x3000);
    unit.close(0x3080);
    return unit.finish(0x3100);
  });
  symtab *found_in = nullptr;
  EXPECT_EQ(find_symbol("later", nullptr, var_namespace, nullptr, &found_in), later);
  EXPECT_EQ(psymtab_maker::read_count(p), 1);
  EXPECT_EQ(found_in, p->symtab);
  // The second lookup must give the same symbol with the read count still at 1, so the unit read
  // before is used again.
  EXPECT_EQ(find_symbol("later", nullptr, var_namespace, nullptr, nullptr), later);
  EXPECT_EQ(psymtab_maker::read_count(p), 1);

  // A psymtab that promises a name its unit lacks.
  psymtab_maker::make(file, "ghost.c", 0x4000, 0x4100, {{"ghost", 0x4000}}, [&] {
    // The psymtab lists ghost at 0x4000, but the unit it reads in defines a function named other
    // at that address. The lookup therefore trusts the partial symbol, reads the unit and comes
    // back without the name.
    unit_builder unit(file, "ghost.c", 0x4000);
    unit.function("other", 0x4000);
    unit.close(0x4080);
    return unit.finish(0x4100);
  });
  const std::string expected =
      "Internal: global symbol `ghost' found in ghost.c psymtab but not in symtab.\n"
      "ghost may be an inlined function, or may be a template function\n"
      "(if a template, try specifying an instantiation: ghost<type>).";
  // The kind of error is ignored here; the full three-line message is what gets compared.
  catch_kind([] { find_symbol("ghost", nullptr, var_namespace, nullptr, nullptr); });
  EXPECT_EQ(last_error(), expected);
}

TEST_F(symbol_lookup_test, sorted_blocks_and_psymtabs_are_searched_by_halves)
{
  // The names must stay in alphabetical order, because they go into the block as they stand and
  // the block is searched by halves.
  const char *names[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                         "golf",  "hotel", "india",   "juliet", "kilo", "lima"};
  constexpr int count = sizeof names / sizeof names[0];
  // The block is laid out by hand, its header followed by room for twelve symbol pointers.
  // Clearing the whole span leaves the fields this test does not set at zero.
  auto *b = static_cast<block *>(
      obstack_take(&file->symbol_obstack, sizeof(block) + count * sizeof(symbol *)));
  std::memset(b, 0, sizeof(block) + count * sizeof(symbol *));
  b->nsyms = count;
  // This unit serves to make the symbols. The hand-built block is not one of its scopes and is
  // passed to the search directly.
  unit_builder unit(file, "sorted.c", 0);
  for (int i = 0; i < count; i++)
    b->syms[i] = unit.make(names[i], loc_static);
  unit.finish(0);
  // Looking up each index covers both ends and both halves, where a wrong bound in the halving
  // would lose a name.
  for (int i = 0; i < count; i++)
    EXPECT_EQ(find_symbol_in_block(b, names[i], nullptr, var_namespace), b->syms[i]) << names[i];
  // "bingo" falls between alpha and bravo and "zulu" after lima, so one miss ends inside the range
  // and the other at its upper edge.
  EXPECT_EQ(find_symbol_in_block(b, "bingo", nullptr, var_namespace), nullptr);
  EXPECT_EQ(find_symbol_in_block(b, "zulu", nullptr, var_namespace), nullptr);
  // A parameter list after the name still matches the bare name.
  b->syms[5]->name = "foxtrot(int)";
  EXPECT_EQ(find_symbol_in_block(b, "foxtrot", nullptr, var_namespace), b->syms[5]);
  // The third argument is a fuller name to prefer. "foxtrot(long)" in the next call belongs to no
  // symbol here, yet the search still falls back on the match by bare name.
  EXPECT_EQ(find_symbol_in_block(b, "foxtrot", "foxtrot(int)", var_namespace), b->syms[5]);
  EXPECT_EQ(find_symbol_in_block(b, "foxtrot", "foxtrot(long)", var_namespace), b->syms[5]);

  std::vector<std::pair<const char *, core_addr>> globals;
  // The names go in backwards, from lima at 0xb00 to alpha at 0, so the search cannot rely on the
  // order in which they were handed over.
  for (int i = count - 1; i >= 0; i--)
    globals.emplace_back(names[i], 0x100 * i);
  psymtab *p = psymtab_maker::make(file, "many.c", 0, 0x2000, globals, [] { return nullptr; },
                                   loc_static);
  for (int i = 0; i < count; i++) {
    // The fourth argument picks the list: 1 finds the names passed as globals, while 0 misses
    // alpha further down.
    const psymbol *found = find_psymbol_in_psymtab(p, names[i], nullptr, 1, var_namespace);
    // An ASSERT is needed because the next line reads through the pointer.
    ASSERT_NE(found, nullptr) << names[i];
    EXPECT_STREQ(found->name, names[i]);
  }
  EXPECT_EQ(find_psymbol_in_psymtab(p, "bingo", nullptr, 1, var_namespace), nullptr);
  EXPECT_EQ(find_psymbol_in_psymtab(p, "alpha", nullptr, 1, struct_namespace), nullptr);
  EXPECT_EQ(find_psymbol_in_psymtab(p, "alpha", nullptr, 0, var_namespace), nullptr);
}

TEST_F(symbol_lookup_test, source_files_by_name_case_and_base_name)
{
  // The directory is kept apart from the file name. The full path checked below is the two joined,
  // "/src/" and "prog.c".
  unit_builder first(file, "prog.c", 0x1000, "/src/");
  first.line(1, 0x1000);
  symtab *prog = first.finish(0x1100);
  unit_builder second(file, "sub/x.c", 0x2000);
  second.line(1, 0x2000);
  symtab *sub_x = second.finish(0x2100);
  ASSERT_NE(prog, nullptr);
  ASSERT_NE(sub_x, nullptr);

  EXPECT_EQ(find_symtab_by_file_name("PROG.C"), prog);
  // A bare name is compared with the last component of each file name, so x.c finds sub/x.c.
  EXPECT_EQ(find_symtab_by_file_name("x.c"), sub_x);
  EXPECT_EQ(find_symtab_by_file_name("sub/x.c"), sub_x);
  EXPECT_EQ(find_symtab_by_file_name("/src/prog.c"), prog);
  EXPECT_EQ(symtab_full_path(prog), "/src/prog.c");
  // "b/x.c" is the tail of "sub/x.c" as plain text but starts in the middle of a directory name,
  // so it must not match.
  EXPECT_EQ(find_symtab_by_file_name("b/x.c"), nullptr);
  EXPECT_EQ(find_symtab_by_file_name("nosuch.c"), nullptr);

  psymtab *p = psymtab_maker::make(file, "later.c", 0x3000, 0x3100, {}, [&] {
    unit_builder unit(file, "later.c", 0x3000);
    unit.line(1, 0x3000);
    return unit.finish(0x3100);
  });
  // Finding the psymtab does not read it. The count of 1 after the next lookup is owed to that
  // lookup alone.
  EXPECT_EQ(find_psymtab_by_file_name("LATER.C"), p);
  symtab *later = find_symtab_by_file_name("later.c");
  ASSERT_NE(later, nullptr);
  EXPECT_STREQ(later->filename, "later.c");
  EXPECT_EQ(psymtab_maker::read_count(p), 1);

  // A psymtab that yields no symtab is not read again and again.
  psymtab *empty = psymtab_maker::make(file, "empty.c", 0x5000, 0x5100, {}, [] { return nullptr; });
  // With no read function there is nothing that could produce a symtab, so the lookup must give up
  // with null.
  empty->read_symtab = nullptr;
  EXPECT_EQ(find_symtab_by_file_name("empty.c"), nullptr);
}

TEST_F(symbol_lookup_test, an_opaque_type_resolves_to_another_units_definition)
{
  type *complete = struct_type("node", 2);
  unit_builder defining(file, "defining.c", 0x2000);
  // The tag is entered as a typedef in the struct namespace, and as a file static. Neither unit
  // makes its "node" visible as a global, so the search has to look through the statics of other
  // units.
  defining.file_static("node", loc_typedef, complete, struct_namespace);
  defining.finish(0x2100);
  // The declaring unit comes first in the list, so its opaque type is met
  // and passed over.
  unit_builder declaring(file, "declaring.c", 0x1000);
  type *opaque = struct_type("node", 0);
  declaring.file_static("node", loc_typedef, opaque, struct_namespace);
  declaring.finish(0x1100);
  EXPECT_EQ(find_complete_type_definition("node"), complete);
  EXPECT_EQ(find_complete_type_definition("leaf"), nullptr);
}

TEST_F(symbol_lookup_test, method_link_names_in_the_older_scheme)
{
  // One method of one class per row: the class name, the method's own name, the physname recorded
  // for it and the link name to be built.
  struct case_row {
    const char *class_name;
    const char *method;
    const char *physname;
    bool is_const;
    const char *expected;
  };
  // In the plain case the parts are joined as method, "__", class name with its length, and
  // signature: move, 5Point and Fii give move__5PointFii. A const method puts C before the length,
  // and a constructor leaves its own name out. A physname that is already a full link name is
  // passed through unchanged. One starting with a qualified class gets no second class name, and
  // without a class the signature follows the underscores directly.
  const case_row rows[] = {
      {"Point", "move", "Fii", false, "move__5PointFii"},
      {"Point", "get", "Fv", true, "get__C5PointFv"},
      {"Point", "Point", "Fii", false, "__5PointFii"},
      {"Point", "area", "_ZN5Point4areaEv", false, "_ZN5Point4areaEv"},
      {"Point", "~Point", "__dt__5PointFv", false, "__dt__5PointFv"},
      {"Point", "make", "Q25Outer5PointFv", false, "make__Q25Outer5PointFv"},
      {nullptr, "f", "Fv", false, "f__Fv"},
  };
  for (const case_row &row : rows) {
    type *t = struct_type(nullptr, 0);
    t->core->name = row.class_name;
    // struct_type leaves the type on the shared default class data. Without a copy of its own, the
    // method list written below would show up in other types using that default.
    ensure_own_class_data(t);
    auto *variant = type_storage_new<method_variant>(nullptr);
    variant->physname = row.physname;
    variant->is_const = row.is_const;
    auto *list = type_storage_new<method_list>(nullptr);
    list->name = row.method;
    list->length = 1;
    list->variants = variant;
    type_cplus(t)->fn_fieldlists = list;
    type_cplus(t)->nfn_fields = 1;
    // The two zeros choose the first method list and the first variant in it. The returned string
    // belongs to the caller, who frees it.
    char *name = build_method_physname(t, 0, 0);
    EXPECT_STREQ(name, row.expected) << row.physname;
    std::free(name);
  }
}

}  // namespace
