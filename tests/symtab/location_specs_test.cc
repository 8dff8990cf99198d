// Location specifications on a C++ program linked with a C unit: what each
// form decodes to, what it leaves in the text for the caller, its
// canonical name, and the errors of bad and very long texts.

#include "program_fixture.h"

#include "languages/languages.h"
#include "symtab/current_source.h"
#include "symtab/location_specs.h"
#include "symtab/minsyms.h"
#include "symtab/source_files.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"

#include <string>

namespace {

// Shares one loaded C++ program between two ways of driving resolve_line_spec: decode() expects a
// text to succeed and hands back the positions, the unread text and the canonical names, while
// error_of() expects a failure and hands back its message. The selected language and the current
// source position are global, so SetUp and TearDown keep one test's choice from reaching the next.
class location_specs_test : public program_fixture {
protected:
  void SetUp() override
  {
    program_fixture::SetUp();
    clear_current_source_symtab();
    load("locations_shapes");
    // As "file" leaves it: main is C++, so names are looked up as C++.
    saved_language = current_language_id();
    select_language_by_id(language_cplus);
  }

  void TearDown() override
  {
    select_language_by_id(saved_language);
    clear_current_source_symtab();
    program_fixture::TearDown();
  }

  language_id saved_language = language_c;

  static core_addr address_of(const char *name)
  {
    const minimal_symbol *m = find_minimal_symbol(name, nullptr, nullptr);
    EXPECT_NE(m, nullptr) << name;
    // EXPECT_NE only records a failure and runs on, so a missing symbol still has to be kept from
    // being dereferenced here.
    return m != nullptr ? msymbol_address(m) : 0;
  }

  // Decodes TEXT against DEFAULT_LINE of shapes.cc; the text left over.
  line_location_list decode(const char *text, std::string *rest = nullptr,
                            canonical_names *canonical = nullptr, int default_line = 30,
                            int skip_prologue = 0)
  {
    symtab *shapes = find_symtab_by_file_name("shapes.cc");
    EXPECT_NE(shapes, nullptr);
    // The decoder moves this cursor through &p, while text stays at the start for the failure
    // messages.
    const char *p = text;
    line_location_list found;
    // A result of 0 means that no error was raised. After an error, found is still empty, so the
    // size checks in the callers stop them before they read found[0].
    int kind = catch_kind([&] {
      found = resolve_line_spec(&p, skip_prologue, shapes, default_line, canonical);
    });
    EXPECT_EQ(kind, 0) << text << ": " << last_error();
    if (rest != nullptr)
      *rest = p;
    return found;
  }

  std::string error_of(const std::string &text)
  {
    const char *p = text.c_str();
    // No default file or line is given here, so a text passed to error_of() must fail without
    // depending on one.
    int kind = catch_kind([&] { resolve_line_spec(&p, 0, nullptr, 0, nullptr); });
    // The text is cut to 80 characters because some callers pass ten thousand.
    EXPECT_NE(kind, 0) << text.substr(0, 80);
    return last_error();
  }
};

TEST_F(location_specs_test, line_forms_relative_to_the_default_and_after_a_file)
{
  struct row {
    const char *text;
    int line;
  };
  const row rows[] = {
      {"12", 12},          {"+3", 33},      {"-4", 26},           {"+", 35},
      {"-", 15},           {"shapes.cc:7", 7}, {"shapes.cc:+7", 7}, {"shapes.cc:-3", 1},
      {"shapes.cc:+", 5},  {"\"odd name.c\":4", 4},
  };
  for (const row &r : rows) {
    line_location_list found = decode(r.text);
    ASSERT_EQ(found.size(), 1u) << r.text;
    EXPECT_EQ(found[0].line, r.line) << r.text;
    // A line form yields only a file and a line; its pc stays 0.
    EXPECT_EQ(found[0].pc, 0u) << r.text;
  }
  EXPECT_STREQ(decode("\"odd name.c\":4")[0].symtab->filename, "odd name.c");
}

TEST_F(location_specs_test, conditions_and_second_halves_are_left_for_the_caller)
{
  struct row {
    const char *text;
    const char *rest;
  };
  // Blanks before the stopping point are consumed: "12 , 14" leaves ", 14" and two trailing blanks
  // leave nothing. A tab ends a name just as a space does, and the parentheses of a condition are
  // not taken for the parameter list of geo::distance.
  const row rows[] = {
      {"main if (counter > 1)", "if (counter > 1)"},
      {"main\tif counter", "if counter"},
      {"shapes.cc:5,6", ",6"},
      {"12 , 14", ", 14"},
      {"geo::distance if (a == b)", "if (a == b)"},
      {"Shape::area  ", ""},
  };
  for (const row &r : rows) {
    std::string rest;
    line_location_list found = decode(r.text, &rest);
    EXPECT_EQ(found.size(), 1u) << r.text;
    EXPECT_EQ(rest, r.rest) << r.text;
  }
}

TEST_F(location_specs_test, functions_methods_and_scopes)
{
  struct row {
    const char *text;
    const char *function;  // whose line the position is
  };
  // The right column holds linker names, since address_of() looks there for the expected place. C2
  // and D2 are the base-object constructor and destructor of the Itanium C++ ABI, and _ZL marks a
  // function with internal linkage. The functions of the C unit have unmangled names.
  const row rows[] = {
      {"main", "main"},
      {"::main", "main"},
      {"'main'", "main"},
      {"geo::distance", "_ZN3geo8distanceEii"},
      {"Shape::area", "_ZNK5Shape4areaEv"},
      {"Shape::Shape", "_ZN5ShapeC2Ei"},
      {"Shape::~Shape", "_ZN5ShapeD2Ev"},
      {"\"odd name.c\":twice", "twice"},
      {"odd_function", "odd_function"},
      {"helper", "_ZL6helperi"},
  };
  for (const row &r : rows) {
    line_location_list found = decode(r.text);
    ASSERT_EQ(found.size(), 1u) << r.text;
    // The expected line is worked out from the function's entry address, so the test needs no line
    // numbers of its own. This agrees with decode() only because its skip_prologue defaults to 0.
    const line_location at = line_location_for_pc(address_of(r.function), 0);
    EXPECT_EQ(found[0].line, at.line) << r.text;
    // Two files can have the same line number, so the line alone would not prove the match.
    EXPECT_EQ(found[0].symtab, at.symtab) << r.text;
  }
}

TEST_F(location_specs_test, an_address_is_kept_exactly)
{
  // Three bytes past the entry would be lost if decoding went back to the start of the function.
  // to_string writes the address in decimal, and the second half of the test covers hexadecimal.
  const std::string text = "*" + std::to_string(address_of("main") + 3);
  line_location_list found = decode(text.c_str());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pc, address_of("main") + 3);
  EXPECT_STREQ(found[0].symtab->filename, "shapes.cc");

  found = decode("*0x1000");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pc, 0x1000u);
  // An address that no source file covers is still a valid position; it just has no symtab.
  EXPECT_EQ(found[0].symtab, nullptr);
}

TEST_F(location_specs_test, canonical_names_name_file_statics_and_lines)
{
  struct row {
    const char *text;
    const char *canonical;
  };
  // A canonical name is filled in when the text alone would not be enough later: a file-local
  // function, or a bare line that leans on the default file. Otherwise the entry is empty, but
  // there is still one entry for each position found.
  const row rows[] = {
      {"twice", "odd name.c:twice"},
      {"helper", "shapes.cc:helper"},
      {"odd_function", ""},
      {"main", ""},
      {"14", "shapes.cc:14"},
      {"shapes.cc:14", ""},
  };
  for (const row &r : rows) {
    canonical_names names;
    line_location_list found = decode(r.text, nullptr, &names);
    ASSERT_EQ(found.size(), 1u) << r.text;
    ASSERT_EQ(names.size(), 1u) << r.text;
    EXPECT_EQ(names[0], r.canonical) << r.text;
  }
}

TEST_F(location_specs_test, errors_name_what_is_wrong)
{
  struct row {
    const char *text;
    const char *error;
  };
  const row rows[] = {
      {"nosuch", "Function \"nosuch\" not defined."},
      {"nofile.cc:3", "No source file named nofile.cc."},
      {"'main", "Unmatched single quote."},
      {"Shape::nosuch", "the class Shape does not have any method named nosuch\n"
                        "Hint: try 'Shape::nosuch<TAB> or 'Shape::nosuch<ESC-?>\n"
                        "(Note leading single quote.)"},
      {"nons::thing", "Can't find member of namespace, class, struct, or union named "
                      "\"nons::thing\"\nHint: try 'nons::thing<TAB> or 'nons::thing<ESC-?>\n"
                      "(Note leading single quote.)"},
      {"a<b::c", "malformed template specification in command"},
      {"$1", "History has not yet reached $1."},
  };
  for (const row &r : rows)
    EXPECT_EQ(error_of(r.text), r.error) << r.text;

  // error_of() passes 0 for skip_prologue, so this case calls the decoder directly with 1, where
  // naming a variable is refused.
  const char *p = "counter";
  EXPECT_NE(catch_kind([&] { resolve_line_spec(&p, 1, nullptr, 0, nullptr); }), 0);
  EXPECT_EQ(last_error(), "\"counter\" is not a function");

  // resolve_line_spec leaves unread text to its caller, but parse_location_spec has no one to
  // leave it to and must reject it.
  EXPECT_NE(catch_kind([] { parse_location_spec("main junk", 0); }), 0);
  EXPECT_EQ(last_error(), "Junk at end of line specification: junk");
  EXPECT_NE(catch_kind([] { decode_location_with_default("", 0); }), 0);
  EXPECT_EQ(last_error(), "Empty line specification.");
}

TEST_F(location_specs_test, texts_of_ten_thousand_characters)
{
  const std::string name(10000, 'n');
  EXPECT_EQ(error_of(name), "Function \"" + name + "\" not defined.");
  EXPECT_EQ(error_of("'" + name), "Unmatched single quote.");
  EXPECT_EQ(error_of(name + ".c:3"), "No source file named " + name + ".c.");
  // The hint after the first line repeats the name, so only a prefix is compared: 47 fixed
  // characters and the first 13 of the name.
  EXPECT_EQ(error_of("Shape::" + name).substr(0, 60),
            ("the class Shape does not have any method named " + name).substr(0, 60));
  EXPECT_EQ(error_of(std::string(5000, '<')), "malformed template specification in command");

  // A line number too large for an int is the largest line, not a wrap.
  line_location_list found = decode(std::string(10000, '9').c_str());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].line, 0x7FFFFFFF);
  found = decode(("-" + std::string(10000, '9')).c_str());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_LT(found[0].line, 0);
}

TEST(find_toplevel_char, skips_quotes_and_nesting)
{
  struct row {
    const char *text;
    char c;
    int at;  // -1: not found
  };
  // Offsets count from 0. In "f(a,b),c" the comma at 3 is nested, so 6 is the answer; in the
  // escaped case the quote at 3 does not close the string, so the comma at 4 is skipped and 7 is
  // found. An unclosed "(" hides everything after it, while a stray ">" does not push the depth
  // below zero.
  const row rows[] = {
      {"a,b", ',', 1},           {"f(a,b),c", ',', 6},  {"x<int,char>,y", ',', 11},
      {"'a,b',c", ',', 5},       {"\"a,b\"", ',', -1},  {"\"a\\\",b\",c", ',', 7},
      {"(a,b", ',', -1},         {"a>b,c", ',', 3},     {"", ',', -1},
  };
  for (const row &r : rows) {
    const char *found = find_toplevel_char(r.text, r.c);
    EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - r.text), r.at) << r.text;
  }
}

}  // namespace
