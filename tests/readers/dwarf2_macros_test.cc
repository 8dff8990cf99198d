// The DWARF 2 macro reader: a gcc -g3 program's dictionary against
// llvm-dwarfdump's listing of its ".debug_macinfo", the same program built
// without macros, crafted sections with damaged entries, and units that
// read one header again.

#include "readers/dwarf2_test_support.h"

#include "readers/dwarf2_oracle.h"
#include "support/checked_memory.h"
#include "symtab/macro_table.h"
#include "symtab/symbols.h"

#include <map>
#include "common/test_regex.h"
#include <sstream>

namespace {

// One definition as "NAME@LINE FILE = BODY", with " until LINE" when an
// #undef ends it; FILE is the base name of the file that holds it.
std::string base_name(const std::string &path)
{
  return path.substr(path.rfind('/') + 1);
}

std::vector<std::string> dictionary_rows(macro_dictionary *d)
{
  std::vector<std::string> rows;
  for_each_macro_definition(
      d,
      [](const macro_scope_key *key, const macro_body *body, void *data) {
        std::ostringstream row;
        row << key->name;
        if (body->kind == macro_function_like) {
          row << "(";
          for (int i = 0; i < body->param_count; ++i)
            row << (i ? "," : "") << body->param_names[i];
          row << ")";
        }
        row << "@" << key->start_line << " " << base_name(key->start_source->file_name) << " = "
            << body->replacement_list;
        if (key->end_source != nullptr)
          row << " until " << key->end_line;
        static_cast<std::vector<std::string> *>(data)->push_back(row.str());
        return 0;
      },
      &rows);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The same rows from llvm-dwarfdump's listing, with the files named
// through its line table: definitions outside any file are left out, as
// the reader leaves them out.
std::vector<std::string> oracle_rows(const std::string &path)
{
  std::map<unsigned, std::string> files;
  std::regex file_entry(R"(file_names\[\s*(\d+)\]:)");
  std::regex file_name(R"(name:\s+"([^"]*)\")");
  unsigned pending = 0;
  for (const std::string &line : output_lines("llvm-dwarfdump --debug-line '" + path + "'")) {
    std::smatch m;
    if (std::regex_search(line, m, file_entry))
      pending = static_cast<unsigned>(std::stoul(m[1]));
    else if (pending != 0 && std::regex_search(line, m, file_name)) {
      files[pending] = base_name(m[1]);
      pending = 0;
    }
  }

  std::regex start(R"(DW_MACINFO_start_file - lineno: \d+ filenum: (\d+))");
  std::regex define(R"(DW_MACINFO_define - lineno: (\d+) macro: (\S+?)(\(([^)]*)\))? (.*)$)");
  std::regex undef(R"(DW_MACINFO_undef - lineno: (\d+) macro: (\S+))");
  std::vector<std::string> file_stack;
  std::vector<std::string> rows;
  std::map<std::string, std::size_t> open_row;
  for (const std::string &line : output_lines("llvm-dwarfdump --debug-macro '" + path + "'")) {
    std::smatch m;
    if (std::regex_search(line, m, start)) {
      file_stack.push_back(files[static_cast<unsigned>(std::stoul(m[1]))]);
    } else if (line.find("DW_MACINFO_end_file") != std::string::npos) {
      if (!file_stack.empty())
        file_stack.pop_back();
    } else if (std::regex_search(line, m, define) && !file_stack.empty()) {
      std::string params = m[3].matched ? "(" + std::string(m[4]) + ")" : "";
      rows.push_back(std::string(m[2]) + params + "@" + std::string(m[1]) + " " +
                     file_stack.back() + " = " + std::string(m[5]));
      open_row[m[2]] = rows.size() - 1;
    } else if (std::regex_search(line, m, undef) && !file_stack.empty()) {
      rows[open_row.at(m[2])] += " until " + std::string(m[1]);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

class dwarf2_macros_test : public dwarf2_test {
protected:
  // Loads a unit over two files, m.c and a.h, whose ".debug_macinfo" is
  // MACINFO; the error of the read, or "".
  symtab *load_macinfo(const std::string &macinfo)
  {
    crafted_unit u(true, true);
    build_macro_unit(u, macinfo);
    EXPECT_EQ(load_image(u.b.elf()), "");
    return expand(object_files, "m.c");
  }
  // The unit m.c over the files m.c and a.h (in /inc), its macro
  // information MACINFO from offset 0.
  static void build_macro_unit(crafted_unit &u, const std::string &macinfo)
  {
    u.name = "m.c";
    u.open();
    u.close();
    line_program_builder lines;
    lines.directories = {"/inc"};
    lines.files = {{"m.c", 0}, {"a.h", 1}};
    u.b.line = lines.bytes();
    u.b.macinfo = macinfo;
  }

  std::string complaints() { return captured_err(); }
};

TEST_F(dwarf2_macros_test, the_gcc_g3_program_reads_as_llvm_dwarfdump_lists_it)
{
  std::string path = dwarf2_fixture("dwarf2_macros");
  objfile *file = load_ok(path);
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "macros.c");
  ASSERT_NE(st, nullptr);
  ASSERT_NE(st->macro_table, nullptr);
  std::vector<std::string> expected = oracle_rows(path);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(dictionary_rows(st->macro_table), expected);

  macro_source *main = macro_main(st->macro_table);
  EXPECT_EQ(base_name(main->file_name), "macros.c");
  ASSERT_NE(main->first_included, nullptr);
  EXPECT_EQ(main->first_included->file_name, std::string(st->dirname) + "/defs.h");
  EXPECT_EQ(main->first_included->include_line, 3);
  // Predefined macros come before the main file starts: each is a
  // complaint and none is defined.
  EXPECT_NE(complaints().find("debug info gives macro definition outside of any file: "
                              "__STDC__ 1"),
            std::string::npos);
  EXPECT_EQ(lookup_macro_body(main, 15, "__i386__"), nullptr);
}

TEST_F(dwarf2_macros_test, a_program_without_macros_has_no_table)
{
  objfile *file = load_ok(dwarf2_fixture("dwarf2_macros_g"));
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "macros.c");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->macro_table, nullptr);
}

std::string start_file(unsigned line, unsigned index)
{
  using namespace dwarf2_bytes;
  return u8(3) + uleb(line) + uleb(index);
}

std::string define(unsigned line, const std::string &text, unsigned type = 1)
{
  using namespace dwarf2_bytes;
  return u8(type) + uleb(line) + cstr(text);
}

const std::string end_file = std::string(1, '\4');
const std::string end_list = std::string(1, '\0');

TEST_F(dwarf2_macros_test, definition_texts)
{
  symtab *st = load_macinfo(start_file(0, 1) + define(1, "A 1") + define(2, "EMPTY") +
                            define(3, "F(x,y) x+y") + define(4, "S( x) x") +
                            define(5, "T(x)") + define(6, "U(x)y") + end_file + end_list);
  ASSERT_NE(st, nullptr);
  ASSERT_NE(st->macro_table, nullptr);
  EXPECT_EQ(dictionary_rows(st->macro_table),
            (std::vector<std::string>{"A@1 m.c = 1", "EMPTY@2 m.c = ", "F(x,y)@3 m.c = x+y",
                                      "S(x)@4 m.c = x", "T(x)@5 m.c = "}));
  const std::string err = complaints();
  EXPECT_NE(err.find("macro debug info contains a malformed macro definition:\n`EMPTY'"),
            std::string::npos);
  EXPECT_NE(err.find("macro definition contains spaces in formal argument list:\n`S( x) x'"),
            std::string::npos);
  EXPECT_NE(err.find("malformed macro definition:\n`T(x)'"), std::string::npos);
  EXPECT_NE(err.find("malformed macro definition:\n`U(x)y'"), std::string::npos);
}

struct damaged_case {
  const char *what;
  std::string macinfo;
  const char *complaint;
};

TEST_F(dwarf2_macros_test, damaged_entries_are_complaints)
{
  using namespace dwarf2_bytes;
  const std::string main_open = start_file(0, 1);
  const damaged_case cases[] = {
      {"define outside any file", define(1, "X 1") + main_open + end_file + end_list,
       "debug info gives macro definition outside of any file: X 1"},
      {"undef outside any file", define(1, "X", 2) + main_open + end_file + end_list,
       "debug info gives macro undefinition outside of any file: X"},
      {"main closed at the section end", main_open + define(1, "X 1") + end_file,
       "macro info runs off end of `.debug_macinfo' section"},
      {"no end entry after the main file", main_open + end_file + define(1, "X 1"),
       "no terminating 0-type entry for macros in `.debug_macinfo' section"},
      {"end without start", end_file + main_open + end_file + end_list,
       "macro debug info has an unmatched `close_file' directive"},
      {"cut inside a line number", main_open + u8(1) + u8(0x80),
       "macro info runs off end of `.debug_macinfo' section"},
      {"cut inside a text", main_open + u8(1) + uleb(1) + "X 1",
       "macro info runs off end of `.debug_macinfo' section"},
      {"file index 0", start_file(0, 0) + end_file + end_list,
       "macro debug info names file 0, which the line table does not have"},
      {"file index past the table", main_open + start_file(2, 99) + end_file + end_file + end_list,
       "macro debug info names file 99, which the line table does not have"},
  };
  for (const damaged_case &c : cases) {
    SCOPED_TRACE(c.what);
    clear_captured();
    load_macinfo(c.macinfo);
    EXPECT_NE(complaints().find(c.complaint), std::string::npos) << complaints();
    destroy_all_objfiles();
  }
}

TEST_F(dwarf2_macros_test, vendor_and_unknown_entries_are_skipped)
{
  using namespace dwarf2_bytes;
  std::string unknown;
  for (unsigned type = 5; type < 255; ++type)
    unknown += u8(type);
  symtab *st = load_macinfo(start_file(0, 1) + u8(255) + uleb(7) + cstr("vendor") + unknown +
                            start_file(4, 2) + define(1, "H 7") + end_file + end_file + end_list);
  ASSERT_NE(st, nullptr);
  ASSERT_NE(st->macro_table, nullptr);
  EXPECT_EQ(dictionary_rows(st->macro_table), std::vector<std::string>{"H@1 a.h = 7"});
  macro_source *header = macro_main(st->macro_table)->first_included;
  ASSERT_NE(header, nullptr);
  EXPECT_STREQ(header->file_name, "/inc/a.h");
  EXPECT_EQ(header->include_line, 4);
  EXPECT_EQ(complaints(), "");
}

TEST_F(dwarf2_macros_test, a_unit_without_the_section_complains)
{
  crafted_unit u(true, true);
  u.name = "m.c";
  u.open();
  u.close();
  u.b.line = line_program_builder{}.bytes();
  ASSERT_EQ(load_image(u.b.elf()), "");
  expand(object_files, "m.c");
  EXPECT_NE(complaints().find("missing .debug_macinfo section"), std::string::npos);
}

// Units that include one header replay its entries; each must read as if
// it were the only one, complaints included.
class dwarf2_macro_units_test : public dwarf2_macros_test {
protected:
  // Two units, m.c with macro entries at offset 0 and n.c with them at
  // SECOND_OFFSET, over one line table of m.c and a.h.
  void load_two_units(const std::string &macinfo, std::uint32_t second_offset)
  {
    crafted_unit u(true, true);
    build_macro_unit(u, macinfo);
    u.add_macro_unit("n.c", second_offset);
    ASSERT_EQ(load_image(u.b.elf()), "");
  }
  std::vector<std::string> rows_of(const std::string &unit)
  {
    symtab *st = expand(object_files, unit);
    if (st == nullptr || st->macro_table == nullptr)
      return {"no table for " + unit};
    return dictionary_rows(st->macro_table);
  }
};

std::size_t occurrences(const std::string &text, const std::string &part)
{
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    count++;
  return count;
}

TEST_F(dwarf2_macro_units_test, a_header_read_again_gives_the_same_table_and_complaints)
{
  const std::string entries = start_file(0, 1) + define(1, "A 1") + start_file(2, 2) +
                              define(1, "H 7") + define(2, "F(x,y) x+y") + define(3, "S( x) x") +
                              define(4, "T 2") + end_file + define(5, "B 2") + end_file + end_list;
  load_two_units(entries, 0);
  const std::vector<std::string> expected{"A@1 m.c = 1",       "B@5 m.c = 2",
                                          "F(x,y)@2 a.h = x+y", "H@1 a.h = 7",
                                          "S(x)@3 a.h = x",     "T@4 a.h = 2"};
  EXPECT_EQ(rows_of("m.c"), expected);
  EXPECT_EQ(rows_of("n.c"), expected);
  EXPECT_EQ(occurrences(complaints(), "spaces in formal argument list"), 2u) << complaints();
}

TEST_F(dwarf2_macro_units_test, a_header_whose_texts_differ_reads_its_own_texts)
{
  const std::string first = start_file(0, 1) + start_file(2, 2) + define(1, "H 7") +
                            define(2, "F(x) x*2") + define(3, "T 2") + end_file + end_file +
                            end_list;
  const std::string second = start_file(0, 1) + start_file(2, 2) + define(1, "H 7") +
                             define(2, "F(x) x*3") + define(3, "T 2") + define(4, "U 4") +
                             end_file + end_file + end_list;
  load_two_units(first + second, static_cast<std::uint32_t>(first.size()));
  EXPECT_EQ(rows_of("m.c"),
            (std::vector<std::string>{"F(x)@2 a.h = x*2", "H@1 a.h = 7", "T@3 a.h = 2"}));
  EXPECT_EQ(rows_of("n.c"), (std::vector<std::string>{"F(x)@2 a.h = x*3", "H@1 a.h = 7",
                                                      "T@3 a.h = 2", "U@4 a.h = 4"}));
  EXPECT_EQ(complaints(), "");
}

// A header's leading definitions are compared with the log as one run of
// bytes: a unit whose run differs anywhere (a line, a text, an #undef in
// between) reads its own entries, and one that matches reads past the
// window the section is read through.
TEST_F(dwarf2_macro_units_test, a_header_read_again_whose_entries_differ_in_their_lines)
{
  const std::string first = start_file(0, 1) + start_file(2, 2) + define(1, "H 7") +
                            define(2, "G 8") + define(3, "T 2") + end_file + end_file + end_list;
  const std::string second = start_file(0, 1) + start_file(2, 2) + define(1, "H 7") +
                             define(5, "G 8") + define(3, "T 2") + end_file + end_file + end_list;
  load_two_units(first + second, static_cast<std::uint32_t>(first.size()));
  EXPECT_EQ(rows_of("m.c"),
            (std::vector<std::string>{"G@2 a.h = 8", "H@1 a.h = 7", "T@3 a.h = 2"}));
  EXPECT_EQ(rows_of("n.c"),
            (std::vector<std::string>{"G@5 a.h = 8", "H@1 a.h = 7", "T@3 a.h = 2"}));
}

TEST_F(dwarf2_macro_units_test, a_header_with_an_undef_read_again_gives_the_same_table)
{
  const std::string entries = start_file(0, 1) + start_file(2, 2) + define(1, "H 7") +
                              define(2, "G 8") + define(3, "G", 2) + define(4, "T 2") +
                              end_file + end_file + end_list;
  load_two_units(entries, 0);
  const std::vector<std::string> expected{"G@2 a.h = 8 until 3", "H@1 a.h = 7", "T@4 a.h = 2"};
  EXPECT_EQ(rows_of("m.c"), expected);
  EXPECT_EQ(rows_of("n.c"), expected);
  EXPECT_EQ(complaints(), "");
}

// Units that replay a definition share its body; a unit that then gives
// the same place another body (an #undef where the definition began, and a
// new definition there) changes only its own.
TEST_F(dwarf2_macro_units_test, a_body_replaced_in_one_unit_stays_in_the_others)
{
  const std::string first = start_file(0, 1) + start_file(2, 2) + define(1, "H 7") +
                            define(2, "G 8") + end_file + end_file + end_list;
  const std::string second = start_file(0, 1) + start_file(2, 2) + define(1, "H 7") +
                             define(2, "G 8") + define(2, "G", 2) + define(2, "G 9") +
                             end_file + end_file + end_list;
  load_two_units(first + second, static_cast<std::uint32_t>(first.size()));
  const std::vector<std::string> first_rows{"G@2 a.h = 8", "H@1 a.h = 7"};
  EXPECT_EQ(rows_of("m.c"), first_rows);
  EXPECT_EQ(rows_of("n.c"), (std::vector<std::string>{"G@2 a.h = 9 until 2", "H@1 a.h = 7"}));
  EXPECT_EQ(rows_of("m.c"), first_rows);

  auto body_of = [&](const std::string &unit, const char *name) -> const macro_body * {
    macro_source *header = find_included_source(
        macro_main(expand(object_files, unit)->macro_table), "a.h");
    return header == nullptr ? nullptr : lookup_macro_body(header, 3, name);
  };
  EXPECT_NE(body_of("m.c", "H"), nullptr);
  EXPECT_EQ(body_of("m.c", "H"), body_of("n.c", "H"));
}

// A header whose leading texts match the log is defined at once when that
// is sure to give what defining its texts one by one gives; the cases where
// it is not (a name the unit already defines, or ended, a name the header
// defines twice, more old definitions than new ones) read one by one.
// Either way both units give the same rows, walked in key order, the same
// lookups and the same complaints.
struct leading_case {
  const char *what;
  std::string before;  // entries of m.c before it includes a.h at line 9
  std::string header;  // a.h's entries
  std::vector<std::string> rows;
  // Each name's replacement at the end of a.h ("-": none in force).
  std::vector<std::pair<const char *, const char *>> at_end;
  std::size_t redefinitions;  // complaints of each unit
};

TEST_F(dwarf2_macro_units_test, a_header_defined_at_once_reads_as_one_by_one)
{
  const std::vector<leading_case> cases{
      {"new names between old ones",
       define(1, "A 1") + define(2, "Z 26"),
       define(1, "H 7") + define(2, "B 2") + define(3, "Y 25") + define(4, "F(x) x"),
       {"A@1 m.c = 1", "B@2 a.h = 2", "F(x)@4 a.h = x", "H@1 a.h = 7", "Y@3 a.h = 25",
        "Z@2 m.c = 26"},
       {{"A", "1"}, {"B", "2"}, {"F", "x"}, {"H", "7"}, {"Y", "25"}, {"Z", "26"}, {"G", "-"}},
       0},
      {"a name the unit defines",
       define(1, "H 1"),
       define(1, "B 2") + define(2, "H 7"),
       {"B@1 a.h = 2", "H@1 m.c = 1", "H@2 a.h = 7"},
       {{"B", "2"}, {"H", "7"}},
       1},
      {"a name the unit ended",
       define(1, "H 1") + define(2, "H", 2),
       define(1, "B 2") + define(2, "H 7"),
       {"B@1 a.h = 2", "H@1 m.c = 1 until 2", "H@2 a.h = 7"},
       {{"B", "2"}, {"H", "7"}},
       0},
      {"a name the header defines twice",
       "",
       define(1, "H 1") + define(2, "B 2") + define(3, "H 7"),
       {"B@2 a.h = 2", "H@1 a.h = 1", "H@3 a.h = 7"},
       {{"B", "2"}, {"H", "7"}},
       1},
      {"more old definitions than new ones",
       define(1, "A 1") + define(2, "C 3") + define(3, "D 4"),
       define(1, "B 2") + define(2, "E 5"),
       {"A@1 m.c = 1", "B@1 a.h = 2", "C@2 m.c = 3", "D@3 m.c = 4", "E@2 a.h = 5"},
       {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}},
       0},
  };
  for (const leading_case &c : cases) {
    SCOPED_TRACE(c.what);
    destroy_all_objfiles();
    clear_captured();
    const std::string entries = start_file(0, 1) + c.before + start_file(9, 2) + c.header +
                                end_file + end_file + end_list;
    load_two_units(entries, 0);
    for (const char *unit : {"m.c", "n.c"}) {
      SCOPED_TRACE(unit);
      EXPECT_EQ(rows_of(unit), c.rows);
      macro_dictionary *d = expand(object_files, unit)->macro_table;
      std::vector<std::string> walked;
      for_each_macro_definition(
          d,
          [](const macro_scope_key *key, const macro_body *, void *data) {
            static_cast<std::vector<std::string> *>(data)->push_back(key->name);
            return 0;
          },
          &walked);
      EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end())) << "the walk is in key order";
      macro_source *header = find_included_source(macro_main(d), "a.h");
      ASSERT_NE(header, nullptr);
      for (auto [name, replacement] : c.at_end) {
        macro_body *body = lookup_macro_body(header, 100, name);
        EXPECT_EQ(body == nullptr ? "-" : body->replacement_list, std::string(replacement))
            << name;
      }
    }
    EXPECT_EQ(occurrences(complaints(), "redefined"), 2 * c.redefinitions) << complaints();
  }
}

TEST_F(dwarf2_macro_units_test, a_long_header_read_again_reads_past_the_window)
{
  std::string entries = start_file(0, 1) + start_file(2, 2);
  for (int i = 0; i < 20000; i++)
    entries += define(i + 1, "M" + std::to_string(i) + " " + std::to_string(i * 7));
  entries += end_file + define(3, "B 2") + end_file + end_list;
  std::string second = start_file(0, 1) + start_file(2, 2);
  for (int i = 0; i < 20000; i++)
    second += define(i + 1, "M" + std::to_string(i) + " " + std::to_string(i * 7));
  second += end_file + end_file + end_list;
  load_two_units(entries + second, static_cast<std::uint32_t>(entries.size()));
  std::vector<std::string> first_rows = rows_of("m.c");
  ASSERT_EQ(first_rows.size(), 20001u);
  std::vector<std::string> second_rows = rows_of("n.c");
  first_rows.erase(std::find(first_rows.begin(), first_rows.end(), "B@3 m.c = 2"));
  EXPECT_EQ(second_rows, first_rows);
  EXPECT_EQ(complaints(), "");
}

// The section is read from the file a window at a time: entries cut by a
// window's end, a text longer than the window, and a unit that starts far
// into the section read as they would from memory.
TEST_F(dwarf2_macro_units_test, entries_beyond_the_first_window_read_as_the_first)
{
  using namespace dwarf2_bytes;
  std::string long_text(150000, 'x');
  std::string first = start_file(0, 1);
  std::vector<std::string> expected;
  for (int i = 0; i < 20000; i++) {
    first += define(i + 1, "M" + std::to_string(i) + " " + std::to_string(i * 7));
    expected.push_back("M" + std::to_string(i) + "@" + std::to_string(i + 1) + " m.c = " +
                       std::to_string(i * 7));
  }
  first += define(20001, "LONG " + long_text) + end_file + end_list;
  expected.push_back("LONG@20001 m.c = " + long_text);
  std::sort(expected.begin(), expected.end());
  // The second unit's last text is cut by the section's end.
  const std::string second =
      start_file(0, 1) + define(1, "LONG " + long_text) + define(2, "A 1") + u8(1) + uleb(3) + "CUT";
  load_two_units(first + second, static_cast<std::uint32_t>(first.size()));
  EXPECT_EQ(rows_of("m.c"), expected);
  EXPECT_EQ(complaints(), "");
  EXPECT_EQ(rows_of("n.c"), (std::vector<std::string>{"A@2 m.c = 1", "LONG@1 m.c = " + long_text}));
  EXPECT_EQ(occurrences(complaints(), "macro info runs off end of `.debug_macinfo' section"), 1u)
      << complaints();
}

}  // namespace
