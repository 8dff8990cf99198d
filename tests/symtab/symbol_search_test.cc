// The symbol search on a DWARF 2 program and its stripped copy: minimal
// symbols against llvm-nm, the file filter, what rbreak hands the break
// command (and that it reads back as the same function), the operator
// names of search expressions, and completion of symbol and file names.

#include "program_fixture.h"

#include "common/external_tools.h"
#include "core/top/top.h"
#include "languages/languages.h"
#include "symtab/location_specs.h"
#include "symtab/minsyms.h"
#include "symtab/symbol_search.h"
#include "symtab/symtab.h"
#include "values/types.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The break hook is a plain function pointer and cannot carry a fixture, so the locations are
// collected in a global. SetUp empties it for each test.
std::vector<std::string> recorded_breaks;

// Called through the hook in place of the break command. It keeps the location text exactly as
// rbreak wrote it, so the tests can check its quoting.
void record_break(const char *location, int /*from_tty*/)
{
  recorded_breaks.push_back(location);
}

// The strings of a completion array, which is freed.
std::vector<std::string> taken(char **array)
{
  // A null array means no matches and gives an empty list. Otherwise the array ends at a null
  // entry, and its strings are freed one by one before the array itself.
  std::vector<std::string> names;
  if (array == nullptr)
    return names;
  for (char **p = array; *p != nullptr; p++) {
    names.push_back(*p);
    std::free(*p);
  }
  std::free(array);
  return names;
}

class symbol_search_test : public program_fixture {
protected:
  void SetUp() override
  {
    program_fixture::SetUp();
    recorded_breaks.clear();
    // The hook is set for the whole test, so an rbreak run here records locations and sets no
    // breakpoints.
    set_breakpoint_command_hook = record_break;
  }
  void TearDown() override
  {
    // The hook is global, so it is removed before the program is torn down and does not reach
    // tests of other fixtures.
    set_breakpoint_command_hook = nullptr;
    program_fixture::TearDown();
  }

  // Runs one command line and returns just what it printed, since earlier output is cleared first.
  // An error in the command fails the test with its message, but the output so far is still
  // returned.
  std::string run(const char *line)
  {
    clear_captured();
    int kind = catch_kind([&] { dispatch_command_line(line, 0); });
    EXPECT_EQ(kind, 0) << line << ": " << last_error();
    return captured_out();
  }
};

TEST_F(symbol_search_test, functions_without_debugging_information_are_llvm_nms_text_symbols)
{
  if (find_on_path("llvm-nm").empty())
    GTEST_SKIP() << "llvm-nm not on PATH";
  load("search_t_nodebug");
  std::string expected = "All defined functions:\n\nNon-debugging symbols:\n";
  // The -n option sorts by address, the order in which the command must list its minimal symbols.
  for (const std::string &line : output_lines("llvm-nm -n " + fixture_program("search_t_nodebug"))) {
    std::istringstream in(line);
    std::string value, kind, name;
    // An undefined symbol has no address on its line, so the kind lands in `value`, the name in
    // `kind`, and reading `name` fails; the line is skipped. Of the rest, T and t are the global
    // and local text symbols. The address is copied as text and so keeps its leading zeros.
    if (in >> value >> kind >> name && (kind == "T" || kind == "t"))
      expected += "0x" + value + "  " + name + "\n";
  }
  EXPECT_EQ(run("info functions"), expected);
}

TEST_F(symbol_search_test, results_by_kind_block_and_file)
{
  load("search_t");
  struct row {
    const char *regexp;
    int kind;
    const char *expected;  // NAME/BLOCK for symbols, NAME! for minimal symbols
  };
  // Block 0 holds the globals and block 1 the file's statics, so f2, a static function, comes
  // after main although it sorts before it by name. Minimal symbols follow the full ones. A
  // pattern matches anywhere in a name unless anchored: "my" finds myint, while "^s$" finds s
  // alone.
  const row rows[] = {
      {nullptr, functions_search, "f1/0 f3/0 main/0 f2/1 _start!"},
      {"^f", functions_search, "f1/0 f3/0 f2/1"},
      {nullptr, variables_search, "counter/0 greeting/0 pair/0 hidden/1 raw_table!"},
      {"table", variables_search, "raw_table!"},
      {"my", types_search, "myint/1"},
      {"^s$", types_search, "s/1"},
  };
  for (const row &r : rows) {
    std::string found;
    for (const symbol_search &result : search_symbols(r.regexp, r.kind, {})) {
      if (!found.empty())
        found += " ";
      // A result carries either a minimal symbol or a full one, and msymbol tells which. The
      // symbol and block are read in the other branch.
      if (result.msymbol != nullptr)
        found += std::string(result.msymbol->name) + "!";
      else
        found += std::string(result.symbol->name) + "/" + std::to_string(result.block);
    }
    EXPECT_EQ(found, r.expected) << (r.regexp != nullptr ? r.regexp : "(all)") << " " << r.kind;
  }
  // The unfiltered search gives five results. _start has no symtab to compare with a file name, so
  // the filter leaves the four full symbols.
  EXPECT_EQ(search_symbols(nullptr, functions_search, {"t.c"}).size(), 4u);
  EXPECT_TRUE(search_symbols(nullptr, functions_search, {"other.c"}).empty());

  // The kind 3 is none of the searches offered, so it is refused before any symbol is looked at.
  EXPECT_NE(catch_kind([] { search_symbols(nullptr, 3, {}); }), 0);
  EXPECT_EQ(last_error(), "must search on specific namespace");
  // The pattern is a\( and opens a group that it never closes.
  EXPECT_NE(catch_kind([] { search_symbols("a\\(", variables_search, {}); }), 0);
  // The reason between the parentheses comes from the regular-expression library and may differ
  // between systems, so just the beginning and the last six characters are compared.
  EXPECT_EQ(last_error().rfind("Invalid regexp (", 0), 0u);
  EXPECT_EQ(last_error().substr(last_error().size() - 6), "): a\\(");
}

TEST_F(symbol_search_test, rbreak_hands_each_function_to_the_break_command)
{
  load("search_t");
  // The printed declarations and the recorded locations have the same order, globals before the
  // static f2.
  EXPECT_EQ(run("rbreak ^f"), "int f1(int);\nint f3(void);\nstatic int f2(int);\n");
  EXPECT_EQ(recorded_breaks, (std::vector<std::string>{"t.c:'f1'", "t.c:'f3'", "t.c:'f2'"}));

  destroy_all_objfiles();
  // Without debugging information there is no source file to put before the name, so the location
  // handed over is the bare function name.
  load("search_t_nodebug");
  recorded_breaks.clear();
  EXPECT_EQ(run("rbreak ^f[13]"),
            "<function, no debug info> f1;\n<function, no debug info> f3;\n");
  EXPECT_EQ(recorded_breaks, (std::vector<std::string>{"f1", "f3"}));
}

TEST_F(symbol_search_test, a_file_name_with_a_blank_reads_back_as_the_same_function)
{
  load("locations_shapes");
  run("rbreak twice");
  // The file name needs its own quotes, or the blank in it would end the file part when the
  // location is parsed again.
  ASSERT_EQ(recorded_breaks, (std::vector<std::string>{"\"odd name.c\":'twice'"}));
  line_location_list found = parse_location_spec(recorded_breaks[0].c_str(), 0);
  ASSERT_EQ(found.size(), 1u);
  const minimal_symbol *twice = find_minimal_symbol("twice", nullptr, nullptr);
  ASSERT_NE(twice, nullptr);
  // The expected line is reached by another road, from the minimal symbol's address through the
  // line table, so the check does not depend on the parser's own answer.
  EXPECT_EQ(found[0].line, line_location_for_pc(msymbol_address(twice), 0).line);
  EXPECT_STREQ(found[0].symtab->filename, "odd name.c");
}

TEST_F(symbol_search_test, completion_of_symbol_and_file_names)
{
  load("search_t");
  struct row {
    const char *text;
    std::vector<std::string> expected;
  };
  // Completion works on the last word, so "1 + f" offers the names starting with f. After an
  // opening single quote symbols are still offered, but inside double quotes none are.
  const row rows[] = {
      {"mai", {"main"}},
      {"1 + f", {"f1", "f2", "f3"}},
      {"'gre", {"greeting"}},
      {"\"gre", {}},
      {"raw", {"raw_table"}},
      {"zz", {}},
  };
  for (const row &r : rows) {
    std::vector<std::string> names = taken(complete_symbol_names(r.text, r.text));
    // The array is adjusted to begin at WORD, here the whole text.
    std::vector<std::string> expected;
    const std::string text = r.text;
    // Everything up to the last blank or single quote is kept in front of each completion. In "1 +
    // f" the last blank is at index 3, so the cut is 4 and f1 is expected as "1 + f1".
    const std::size_t cut = text.find_last_of(" '") == std::string::npos
                                ? 0
                                : text.find_last_of(" '") + 1;
    for (const std::string &name : r.expected)
      expected.push_back(text.substr(0, cut) + name);
    // The expected names are listed alphabetically, so the result is sorted before comparing and
    // its own order is left open.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected) << r.text;
  }
  // This result is not sorted, so its order counts: the globals f1 and f3 come before the static
  // f2.
  EXPECT_EQ(taken(complete_symbol_names_in_file("f", "f", "t.c")),
            (std::vector<std::string>{"f1", "f3", "f2"}));
  EXPECT_TRUE(taken(complete_symbol_names_in_file("f", "f", "nosuch.c")).empty());
  // An upper-case T finds t.c, so file names are completed without regard to case.
  EXPECT_EQ(taken(complete_source_file_names("T", "T")), (std::vector<std::string>{"t.c"}));

  destroy_all_objfiles();
  EXPECT_TRUE(taken(complete_source_file_names("", "")).empty());
}

TEST_F(symbol_search_test, operator_names_after_operator)
{
  struct row {
    const char *text;
    const char *op;  // the operator's text, "" for none
  };
  // Blanks after the word operator are skipped, and the longest operator is taken, so "->*" does
  // not stop at "->". A backslash written for a regular expression stays in the result.
  // "operatorx" is an ordinary identifier and gives no operator.
  const row rows[] = {
      {"operator+", "+"},       {"operator  +=", "+="},   {"operator<<", "<<"},
      {"operator->*", "->*"},   {"operator->", "->"},     {"operator()", "()"},
      {"operator[]", "[]"},     {"operator ?:", "?:"},    {"operator int", "int"},
      {"operator\\*=", "\\*="}, {"operator\\[\\]", "\\[\\]"}, {"operatorx", ""},
      {"operator", ""},         {"main", ""},             {"operator~", "~"},
  };
  for (const row &r : rows) {
    const char *end = nullptr;
    const char *op = operator_suffix(r.text, &end);
    // When there is no operator the result is an empty string, and the length is then taken as 0
    // without using `end`. Otherwise the operator is the text from `op` up to `end`.
    EXPECT_EQ(std::string(op, *op != '\0' ? static_cast<std::size_t>(end - op) : 0), r.op)
        << r.text;
  }
  // A blank inside a two-character operator is an error, not a missing match. Quoted brackets must
  // be quoted on both sides and have nothing between them.
  const char *errors[][2] = {
      {"operator ( )", "`operator ()' must be specified without whitespace in `()'"},
      {"operator [ ]", "`operator []' must be specified without whitespace in `[]'"},
      {"operator ? :", "`operator ?:' must be specified without whitespace in `?:'"},
      {"operator @", "`operator @' not supported"},
      {"operator\\[]", "mismatched quoting on brackets, try 'operator\\[\\]'"},
      {"operator\\[x]", "nothing is allowed between '[' and ']'"},
  };
  for (const auto &e : errors) {
    const char *end = nullptr;
    EXPECT_NE(catch_kind([&] { operator_suffix(e[0], &end); }), 0) << e[0];
    EXPECT_EQ(last_error(), e[1]) << e[0];
  }
}

TEST_F(symbol_search_test, the_error_type_names_broken_debugging_information)
{
  // The checks below read through the pointer, so a missing type must stop the test here.
  ASSERT_NE(error_type, nullptr);
  EXPECT_EQ(type_code(error_type), TYPE_CODE_ERROR);
  EXPECT_STREQ(type_name(error_type), "<unknown type>");
  EXPECT_EQ(error_type->length, 0u);
}

}  // namespace
