// Macro tables and the expander over dictionaries made by hand: where a
// definition is in force across #includes and #undefs, colliding include
// lines, file-name matching, the expander's results and errors, and the
// "macro" commands at the current source position.

#include "symtab/macro_table.h"

#include "cli/command_fixture.h"
#include "common/debugger_start.h"
#include "languages/language_state.h"
#include "languages/languages.h"
#include "values/expression.h"
#include "core/bcache.h"
#include "core/complaints.h"
#include "support/checked_memory.h"
#include "support/obstack.h"
#include "symtab/current_source.h"
#include "symtab/line_locations.h"
#include "symtab/symbols.h"
#include "symtab/symtab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class macro_test : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    saved_limit = complaint_limit;
    // Several tests search captured_err() for a complaint, so the limit is raised and the counts
    // are reset to keep messages from being held back. The old limit is restored in TearDown.
    complaint_limit = 1000;
    reset_complaints(&symfile_complaints, 0, 0);
    // The two null arguments select a dictionary on the heap without a byte cache;
    // obstack_dictionary below covers the other kind.
    d = new_macro_dictionary(nullptr, nullptr);
    main_file = macro_set_main(d, "/src/m.c");
  }

  void TearDown() override
  {
    free_macro_dictionary(d);
    // The current source position may still point at a symtab owned by the fixture object, which
    // is about to be destroyed.
    clear_current_source_symtab();
    complaint_limit = saved_limit;
    command_fixture::TearDown();
  }

  std::string expand(const char *text, int line = 100)
  {
    macro_position where{main_file, line};
    // The expander returns malloc'd text. The owner frees it on return, after the string has taken
    // its copy.
    unique_malloc_ptr<char> result(expand_macros_fully(text, lookup_macro_at_position, &where));
    return result.get();
  }

  std::string expansion_error(const char *text)
  {
    return error_of([&] { expand(text); });
  }

  void define(const char *name, const char *replacement, int line = 1)
  {
    define_object_macro(main_file, line, name, replacement);
  }

  void define_fn(const char *name, std::vector<const char *> params, const char *replacement,
                 int line = 1)
  {
    // For a macro without parameters, such as E() below, the count is 0 and data() may be null.
    define_function_macro(main_file, line, name, static_cast<int>(params.size()), params.data(),
                          replacement);
  }

  bool in_force(macro_source *source, int line, const char *name)
  {
    return lookup_macro_body(source, line, name) != nullptr;
  }

  unsigned saved_limit = 0;
  macro_dictionary *d = nullptr;
  macro_source *main_file = nullptr;
};

TEST_F(macro_test, definitions_are_in_force_from_their_line_to_their_undef)
{
  define("X", "1", 10);
  undefine_macro(main_file, 20, "X");
  EXPECT_FALSE(in_force(main_file, 9, "X"));
  EXPECT_TRUE(in_force(main_file, 10, "X"));
  EXPECT_TRUE(in_force(main_file, 19, "X"));
  EXPECT_FALSE(in_force(main_file, 20, "X"));
  // An #undef of what is not defined is ignored; one inside a range that
  // already has an end complains and moves the end.
  define("X", "2", 30);
  undefine_macro(main_file, 40, "X");
  undefine_macro(main_file, 50, "Y");
  // X already ended at 40, so at 45 it is not defined and this #undef is ignored like the one of
  // Y.
  undefine_macro(main_file, 45, "X");
  EXPECT_EQ(captured_err(), "");
  undefine_macro(main_file, 35, "X");
  EXPECT_NE(captured_err().find("macro 'X' is #undefined twice, at /src/m.c:35 and /src/m.c:40"),
            std::string::npos);
  EXPECT_STREQ(lookup_macro_body(main_file, 31, "X")->replacement_list, "2");
  EXPECT_FALSE(in_force(main_file, 35, "X"));
}

TEST_F(macro_test, a_headers_definitions_start_after_the_include_line)
{
  macro_source *header = add_macro_include(main_file, 5, "/src/defs.h");
  define_object_macro(header, 2, "H", "7");
  EXPECT_FALSE(in_force(main_file, 5, "H"));
  EXPECT_TRUE(in_force(main_file, 6, "H"));
  EXPECT_GT(compare_locations(header, 1, main_file, 5), 0);
  EXPECT_LT(compare_locations(header, 1, main_file, 6), 0);
  // A null source sorts after a real position, on whichever side of the comparison it stands.
  EXPECT_EQ(compare_locations(nullptr, 0, main_file, 1000), 1);
  EXPECT_EQ(compare_locations(main_file, 1000, nullptr, 0), -1);
  int line = 0;
  EXPECT_EQ(macro_definition_position(main_file, 9, "H", &line), header);
  EXPECT_EQ(line, 2);
}

TEST_F(macro_test, files_claimed_at_one_line_take_the_next_free_lines)
{
  // Siblings are told apart by their include line, so no two may share one. b.h finds 5 taken and
  // moves to 6; c.h finds 5 and 6 taken and moves to 7.
  macro_source *a = add_macro_include(main_file, 5, "a.h");
  macro_source *b = add_macro_include(main_file, 5, "b.h");
  macro_source *c = add_macro_include(main_file, 5, "c.h");
  EXPECT_EQ(a->include_line, 5);
  EXPECT_EQ(b->include_line, 6);
  EXPECT_EQ(c->include_line, 7);
  EXPECT_NE(captured_err().find("both `b.h' and `a.h' allegedly #included at /src/m.c:5"),
            std::string::npos)
      << captured_err();
  // The sibling chain runs in order of include line.
  EXPECT_EQ(main_file->first_included, a);
  EXPECT_EQ(a->next_sibling, b);
  EXPECT_EQ(b->next_sibling, c);
}

TEST_F(macro_test, included_files_are_found_by_a_trailing_name_the_shallowest_first)
{
  macro_source *outer = add_macro_include(main_file, 2, "/src/inc.h");
  add_macro_include(outer, 1, "/deep/foo.h");
  macro_source *shallow = add_macro_include(main_file, 3, "/usr/include/foo.h");
  EXPECT_EQ(find_included_source(main_file, "foo.h"), shallow);
  EXPECT_EQ(find_included_source(main_file, "include/foo.h"), shallow);
  // A match has to begin at a path component, so part of a file name is not enough.
  EXPECT_EQ(find_included_source(main_file, "oo.h"), nullptr);
  EXPECT_EQ(find_included_source(main_file, "m.c"), main_file);
}

TEST_F(macro_test, redefinitions_complain_only_when_they_differ)
{
  define("N", "10", 1);
  define("N", "10", 5);
  EXPECT_EQ(captured_err(), "");
  define("N", "11", 8);
  EXPECT_NE(captured_err().find("macro `N' redefined at /src/m.c:8; original definition at "
                                "/src/m.c:5"),
            std::string::npos)
      << captured_err();
  // A second definition at the very same place leaves the first.
  define("Z", "1", 3);
  define("Z", "2", 3);
  EXPECT_STREQ(lookup_macro_body(main_file, 4, "Z")->replacement_list, "1");
}

TEST_F(macro_test, a_symtab_outside_the_tree_looks_up_before_every_definition)
{
  define("N", "10", 0);
  symtab st{};
  // The filename member is not const; the test never writes through it.
  st.filename = const_cast<char *>("other.c");
  st.macro_table = d;
  line_location location{};
  location.symtab = &st;
  location.line = 50;
  unique_malloc_ptr<macro_position> where(macro_position_for_line(location));
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->source, main_file);
  EXPECT_EQ(where->line, -1);
  EXPECT_EQ(lookup_macro_at_position("N", where.get()), nullptr);
  EXPECT_NE(captured_err().find("symtab found for `other.c', but that file\nis not covered"),
            std::string::npos);
  st.macro_table = nullptr;
  EXPECT_EQ(macro_position_for_line(location), nullptr);
}

// A unit's kind of dictionary: on an obstack, its texts in a byte cache,
// with the main file x.c.
struct obstack_dictionary {
  obstack ob;
  bcache *cache = new_bcache();
  macro_source *main_file;

  obstack_dictionary()
  {
    obstack_start(&ob, 0, 0, std::malloc, std::free);
    main_file = macro_set_main(new_macro_dictionary(&ob, cache), "x.c");
  }
  ~obstack_dictionary()
  {
    free_bcache(cache);
    obstack_release_to(&ob, nullptr);
  }
};

TEST_F(macro_test, obstack_dictionaries_intern_their_texts)
{
  obstack_dictionary on_obstack;
  macro_source *m = on_obstack.main_file;
  const char *params[] = {"a", "b"};
  define_function_macro(m, 1, "F", 2, params, "a+b");
  define_function_macro(m, 1, "G", 2, params, "a+b");
  macro_body *f = lookup_macro_body(m, 2, "F");
  macro_body *g = lookup_macro_body(m, 2, "G");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(g, nullptr);
  // These compare pointers, not characters: equal texts and equal parameter lists must share one
  // stored copy.
  EXPECT_EQ(f->replacement_list, g->replacement_list);
  EXPECT_EQ(f->param_names, g->param_names);
  EXPECT_TRUE(obstack_owns(&on_obstack.ob, f));
}

// A definition #undefined on its own line and made again there has the
// same key: the entry keeps its key (and its end) and takes the new body,
// in a heap dictionary (whose old texts are freed) and an obstack one.
TEST_F(macro_test, a_definition_made_again_where_it_ended_replaces_its_body)
{
  obstack_dictionary on_obstack;
  for (macro_source *file : {main_file, on_obstack.main_file}) {
    const char *params[] = {"a"};
    define_object_macro(file, 4, "X", "1");
    undefine_macro(file, 4, "X");
    define_function_macro(file, 4, "X", 1, params, "a+2");
    struct seen {
      int count = 0;
      const macro_scope_key *key = nullptr;
      const macro_body *body = nullptr;
    } s;
    // A lambda without captures converts to a plain function pointer, so its results travel
    // through the data argument.
    for_each_macro_definition(
        file->dictionary,
        [](const macro_scope_key *key, const macro_body *body, void *data) {
          auto *s = static_cast<seen *>(data);
          s->count++;
          s->key = key;
          s->body = body;
          return 0;
        },
        &s);
    ASSERT_EQ(s.count, 1);
    EXPECT_EQ(s.key->end_line, 4);
    EXPECT_EQ(s.body->kind, macro_function_like);
    EXPECT_EQ(s.body->param_count, 1);
    EXPECT_STREQ(s.body->param_names[0], "a");
    EXPECT_STREQ(s.body->replacement_list, "a+2");
    // The new body sits under the old key, whose end is still 4, so the macro stays out of force
    // on the following line.
    EXPECT_FALSE(in_force(file, 5, "X"));
  }
}

// The second text is the expansion in one table and the error message in the others.
struct expansion_case {
  const char *text;
  const char *expected;
};

TEST_F(macro_test, expansions)
{
  define("N", "10");
  // A macro is not expanded again inside its own expansion, directly as in M or through another as
  // in A and B. Without that rule these would never end.
  define("M", "M+1");
  define("A", "B");
  define("B", "A");
  // Text that a macro produces must not fuse with its neighbour into a new token. AMP before &
  // would read as &&, so a blank goes between them; a && written in the source is left as it is.
  define("AMP", "&");
  define_fn("F", {"x"}, "x*2");
  // Replacing y by x gives "s.x", but replacing it by 1 would give ".1", which is a number, so the
  // blank in "s. 1" keeps the dot apart.
  define_fn("G", {"y"}, "s.y");
  define_fn("E", {}, "5");
  define_fn("ADD", {"a", "b"}, "a + b");
  // Next to a * this slash would open a comment, hence the blank in "x / *y".
  define("DIV", "/");
  // Arguments are expanded before they are put in, so F(F(1)) becomes F(1*2) and then 1*2*2. A
  // comma inside inner parentheses does not split arguments, blanks around an argument are
  // dropped, and F without a following parenthesis stays a plain name. Macros in comments, strings
  // and character constants are left alone.
  const expansion_case cases[] = {
      {"N+1", "10+1"},
      {"x  +  N", "x  +  10"},
      {"M", "M+1"},
      {"A", "A"},
      {"F(3)", "3*2"},
      {"F (3)", "3*2"},
      {"F", "F"},
      {"F(F(1))", "1*2*2"},
      {"F((1,2))", "(1,2)*2"},
      {"E()", "5"},
      {"AMP&x", "& &x"},
      {"a&&b", "a&&b"},
      {"G(x)", "s.x"},
      {"G(1)", "s. 1"},
      {"ADD( 1 ,  2 )", "1 + 2"},
      {"a /* N */ N", "a /* N */ 10"},
      {"1 // N", "1 // N"},
      {"\"N\" 'N' N", "\"N\" 'N' 10"},
      {"x DIV*y", "x / *y"},
      {"", ""},
  };
  for (const expansion_case &c : cases)
    EXPECT_EQ(expand(c.text), c.expected) << c.text;
}

TEST_F(macro_test, expansion_errors)
{
  // The definitions themselves are accepted, even those using #, ## or varargs; the errors arise
  // only when a macro is used.
  define_fn("F", {"x"}, "x*2");
  define_fn("STR", {"a"}, "#a");
  define_fn("CAT", {"a", "b"}, "a##b");
  define_fn("V", {"..."}, "__VA_ARGS__");
  define("VA", "__VA_ARGS__");
  const expansion_case cases[] = {
      {"F(1,2)", "Wrong number of arguments to macro `F' (expected 1, got 2)."},
      {"F(1", "Malformed argument list for macro `F'."},
      {"STR(x)", "Stringification is not implemented yet."},
      {"CAT(x,y)", "Token splicing is not implemented yet."},
      {"V(1)", "Varargs macros not implemented yet."},
      {"x /* open", "Unterminated comment in macro expansion."},
      {"'ab", "Unmatched single quote."},
      {"''", "A character constant must contain at least one character."},
      {"\"abc", "Unterminated string in expression."},
  };
  for (const expansion_case &c : cases)
    EXPECT_EQ(expansion_error(c.text), c.expected) << c.text;
  // An object-like body naming __VA_ARGS__ is plain text; only a function
  // body's is refused.
  EXPECT_EQ(expand("VA"), "__VA_ARGS__");
}

TEST_F(macro_test, deep_nesting_is_an_error_not_a_crash)
{
  define_fn("F", {"x"}, "x");
  // Ten thousand levels would take far more stack than a thread has.
  std::string text;
  for (int i = 0; i < 10000; ++i)
    text += "F(";
  text += "1";
  text += std::string(10000, ')');
  // rfind with position 0 is a prefix test, so the limit that the message goes on to state is not
  // fixed here.
  EXPECT_EQ(expansion_error(text.c_str()).rfind("Macro expansion nested more than", 0), 0u);
}

TEST_F(macro_test, the_next_token_is_expanded_alone)
{
  define("N", "10");
  define_fn("F", {"x"}, "x*2");
  macro_position where{main_file, 100};
  const char *text = "F(4) + N";
  // The call takes the whole use, "F(4)", and moves text past it. N is also a macro but stays
  // unexpanded in the remaining " + N".
  unique_malloc_ptr<char> first(expand_next_macro_token(&text, lookup_macro_at_position, &where));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first.get(), "4*2");
  EXPECT_STREQ(text, " + N");
  const char *plain = "y + N";
  // Null with the text unmoved says that the first token is no macro use. N further on does not
  // count, and neither does F without an argument list.
  EXPECT_EQ(expand_next_macro_token(&plain, lookup_macro_at_position, &where), nullptr);
  EXPECT_STREQ(plain, "y + N");
  const char *not_called = "F + 1";
  EXPECT_EQ(expand_next_macro_token(&not_called, lookup_macro_at_position, &where), nullptr);
  const char *blank = "   ";
  EXPECT_EQ(expand_next_macro_token(&blank, lookup_macro_at_position, &where), nullptr);
}

// Adds the "macro" commands and a symtab for the unit to the dictionary fixture.
// at_current_source() sets the two globals from which the commands take the place to look up
// macros.
class macro_command_test : public macro_test {
protected:
  void SetUp() override
  {
    macro_test::SetUp();
    init_macro_commands();
    // The short name finds the main file /src/m.c because files are matched by trailing path
    // components.
    unit.filename = const_cast<char *>("m.c");
    unit.macro_table = d;
  }

  void at_current_source(int line)
  {
    current_source_symtab = &unit;
    current_source_line = line;
  }

  symtab unit{};
};

TEST_F(macro_command_test, expand_and_info_at_the_current_line)
{
  define_fn("SQUARE", {"x"}, "((x)*(x))", 1);
  define_fn("ADD", {"a", "b"}, "a+b", 1);
  macro_source *header = add_macro_include(main_file, 3, "/src/defs.h");
  define_object_macro(header, 2, "H", "7");
  at_current_source(15);

  clear_captured();
  run("macro expand SQUARE(H)");
  // "exp" is accepted as a short form of "expand".
  run("macro exp H");
  EXPECT_EQ(captured_out(), "expands to: ((7)*(7))\nexpands to: 7\n");

  clear_captured();
  run("info macro H");
  // The place of the definition comes first, then the #include that led to it.
  EXPECT_EQ(captured_out(),
            "Defined at /src/defs.h:2\n  included at /src/m.c:3\n#define H 7\n");
  clear_captured();
  // The heading of a function-like macro is rebuilt from its parameter names, joined by a comma
  // and a blank.
  run("info macro ADD");
  EXPECT_EQ(captured_out(), "Defined at /src/m.c:1\n#define ADD(a, b) a+b\n");
  clear_captured();
  run("info macro NOPE");
  // An unknown name is a normal answer, printed to the output and not raised as an error.
  EXPECT_EQ(captured_out(), "The symbol `NOPE' has no definition as a C/C++ preprocessor macro\n"
                            "at /src/m.c:15\n");
}

TEST_F(macro_command_test, errors_and_missing_information)
{
  // "exp1" answers with the usage text of "expand-once", so the two are one command, and without
  // an argument that text comes before the refusal.
  const expansion_case cases[] = {
      {"macro expand", "You must follow the `macro expand' command with the expression you\n"
                       "want to expand."},
      {"info macro", "You must follow the `info macro' command with the name of the macro\n"
                     "whose definition you want to see."},
      {"macro expand-once N", "Expand-once not implemented yet."},
      {"macro exp1", "You must follow the `macro expand-once' command with the expression\n"
                     "you want to expand."},
      {"macro define X 1", "Command not implemented yet."},
      {"macro undef X", "Command not implemented yet."},
      {"macro list", "Command not implemented yet."},
  };
  at_current_source(5);
  for (const expansion_case &c : cases)
    EXPECT_EQ(error_of([&] { run(c.text); }), c.expected) << c.text;

  // With no current source there is no place to look from. "macro expand" then only prints the
  // message, while "info macro" raises it as an error.
  clear_current_source_symtab();
  clear_captured();
  run("macro expand N+1");
  EXPECT_EQ(captured_out(), "WYR has no preprocessor macro information for that code.\n");
  EXPECT_EQ(error_of([&] { run("info macro N"); }),
            "WYR has no preprocessor macro information for that code.");

  clear_captured();
  run("macro");
  EXPECT_EQ(captured_out().rfind("\"macro\" must be followed by the name of a macro command.\n", 0),
            0u);
  EXPECT_NE(captured_out().find("macro expand"), std::string::npos);
}

// The C parser expands the macros in force at the current source line.
// The debugger is started as the program starts it, outside the command
// fixture's own command tables.
class macro_parse_test : public capture_fixture {
protected:
  // Runs once for the whole suite, before its first test.
  static void SetUpTestSuite() { start_debugger_once(); }
};

TEST_F(macro_parse_test, expressions_are_parsed_after_expansion)
{
  macro_dictionary *d = new_macro_dictionary(nullptr, nullptr);
  macro_source *main_file = macro_set_main(d, "/src/m.c");
  define_object_macro(main_file, 1, "N", "10");
  const char *params[] = {"x"};
  define_function_macro(main_file, 1, "SQUARE", 1, params, "((x)*(x))");
  symtab unit{};
  unit.filename = const_cast<char *>("m.c");
  unit.macro_table = d;
  current_source_symtab = &unit;
  current_source_line = 15;
  // The selected language and source position are globals that this test changes directly, so it
  // saves the language here and restores it at the end.
  const language_definition *saved = active_language;
  select_language_by_id(language_c);

  owned_expression parsed = parse_whole_expression("SQUARE(3) + N");
  ui_file *text = new_memory_stream();
  print_expression_text(parsed.get(), text);
  // The expansion is ((3)*(3)) + 10. The printer writes from the parsed tree and shows only the
  // parentheses that precedence needs; multiplication binds tighter than addition, so none remain.
  EXPECT_EQ(stream_to_string(text), "3 * 3 + 10");
  delete_stream(text);

  active_language = saved;
  // unit is a local variable, so the global must stop pointing at it before the test returns.
  clear_current_source_symtab();
  free_macro_dictionary(d);
}

}  // namespace
