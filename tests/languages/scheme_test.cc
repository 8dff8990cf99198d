// The language scheme: tagged words and heap cells laid out in a scripted
// memory image and printed (lists, improper pairs, nesting cut at its
// depth, cyclic lists, symbols, strings and vectors with damaged
// lengths), the words' integer meaning, and the datum parser's cells and
// exact errors.

#include "languages/memory_image_fixture.h"

#include "languages/scheme.h"
#include "values/builtin_types.h"
#include "values/print_settings.h"
#include "values/value_environment.h"
#include "values/value_print.h"

#include <cstring>

namespace {

// Fixture for tests that build Scheme data by hand. The cell and text helpers lay out memory,
// while printed and read turn a word or a source text into a string. Both give the error's message
// in place of a result, so one expected column can hold either an output or a failure.
class scheme_test : public memory_image_fixture {
protected:
  void SetUp() override
  {
    memory_image_fixture::SetUp();
    select_language_by_id(language_scheme);
  }

  // Puts car at the address and cdr four bytes after it. A cell thus takes eight bytes, and two
  // neighbouring cells also serve as four consecutive vector elements.
  static void cell(core_addr address, std::uint32_t car, std::uint32_t cdr)
  {
    poke_words(address, {car, cdr});
  }

  static void text(core_addr address, const std::string &bytes)
  {
    poke(address, bytes);
  }

  std::string printed(std::uint32_t word)
  {
    std::string out;
    std::string error = error_of([&] {
      // The cast keeps the 32 bits but makes the word signed: 0xfffffffe goes in as -2, which is
      // the tagged form of -1.
      value_object *v = value_from_integer(builtin_type_scm, static_cast<std::int32_t>(word));
      out = output_of([&] { print_whole_value(v, out_stream, 0, 0); });
    });
    // Output is assigned once printing finishes, so text written before an error is dropped and
    // the message stands alone.
    return error == "(no error)" ? out : error;
  }

  // The groups of TEXT's cells: W and the word of each constant, N and
  // the text of each name.
  std::string read(const std::string &text)
  {
    std::string out;
    std::string error = error_of([&] {
      owned_expression e = parse(text);
      // The index moves by whole groups, since their sizes differ. A constant takes four cells
      // with its value in the third. A name takes four cells plus those of its text, with the
      // length in the second. A wrong step would read an operand as an opcode.
      for (int i = 0; i < e->nelts;) {
        if (!out.empty())
          out += ' ';
        if (e->elts[i].opcode == OP_LONG) {
          out += "W" + std::to_string(e->elts[i + 2].longconst);
          i += 4;
        } else if (e->elts[i].opcode == OP_LANGUAGE_94) {
          const std::int64_t length = e->elts[i + 1].longconst;
          out += "N" + std::string(e->elts[i + 2].string, static_cast<std::size_t>(length));
          i += 4 + static_cast<int>(string_text_cells(length));
        } else {
          // Any other opcode counts as one cell and shows as a question mark, as the one in front
          // of the operands of (foo 1).
          out += "?";
          i++;
        }
      }
    });
    return error == "(no error)" ? out : error;
  }

};

TEST_F(scheme_test, immediate_words_print_by_their_tag)
{
  struct row {
    std::uint32_t word;
    const char *expected;
  };
  // Integers carry 2 in their low two bits and the value above them: 0x0a is 2 * 4 + 2, and 0x7e
  // is 31 * 4 + 2. A character has its code above the low byte f4. The last two rows hold 1 from
  // bit 8 and 3 from bit 20, and differ just in bit 0x80000, which turns the plus into a minus.
  const row rows[] = {
      {0x2174, "#f"},       {0x2374, "#t"},     {0x0a, "2"},
      {0x41f4, "#\\A"},     {0x7e, "31"},       {0xfffffffe, "-1"},
      {0x2974, "()"},       {0x0004, "and"},
      {0x003001fc, "#@1+3"}, {0x003801fc, "#@1-3"},
  };
  for (const row &r : rows)
    EXPECT_EQ(printed(r.word), r.expected) << std::hex << r.word;
  // An immediate no table knows, at a cell's address: its two words too.
  cell(0x0c000004, 1, 2);
  EXPECT_EQ(printed(0x0c000004), "#<unknown-immediate (0x1 . 0x2) @ 0xc000004>");
}

TEST_F(scheme_test, cells_print_as_lists_pairs_and_data)
{
  // The words 0x6, 0xa and 0xe are the integers 1, 2 and 3. A tail of 0x2174 closes the list
  // without a dot, though the same word alone prints as #f; an integer as tail, as at 0x1100, is
  // written after a dot.
  cell(0x1000, 0x6, 0x1008);
  cell(0x1008, 0xa, 0x1010);
  cell(0x1010, 0xe, 0x2174);
  EXPECT_EQ(printed(0x1000), "(1 2 3)");
  cell(0x1100, 0x6, 0xa);
  EXPECT_EQ(printed(0x1100), "(1 . 2)");
  // A global location holds its value in its cell.
  cell(0x1200, 0x1100, 0);
  EXPECT_EQ(printed(0x1201), "(1 . 2)");
  // Symbols, strings and vectors keep their length above the low byte of the first word and the
  // address of their data in the second. The low bytes used here are 5 for a symbol, 13 for a
  // string and 21 for a vector.
  cell(0x1300, (3 << 8) | 5, 0x1380);
  text(0x1380, "foo");
  EXPECT_EQ(printed(0x1300), "foo");
  cell(0x1400, (5 << 8) | 13, 0x1480);
  text(0x1480, "a\"b\\c");
  EXPECT_EQ(printed(0x1400), "\"a\\\"b\\\\c\"");
  cell(0x1500, (2 << 8) | 21, 0x1580);
  cell(0x1580, 0x6, 0x1000);
  EXPECT_EQ(printed(0x1500), "#(1 (1 2 3))");
  cell(0x1600, 15, 0);
  EXPECT_EQ(printed(0x1600), "#<unknown-type (0xf . 0x0) @ 0x1600>");
}

TEST_F(scheme_test, damaged_heaps_print_cut_and_end)
{
  // Eight lists each holding the next: the levels past six print "...".
  for (int i = 0; i < 8; i++)
    cell(0x2000 + 8 * static_cast<core_addr>(i), i == 7 ? 0x6 : 0x2008 + 8 * static_cast<std::uint32_t>(i), 0x2174);
  EXPECT_EQ(printed(0x2000), "(((((((...)))))))");
  // A list whose tail comes back to its start, and one that is its own
  // first member.
  cell(0x2100, 0x6, 0x2108);
  cell(0x2108, 0xa, 0x2100);
  EXPECT_EQ(printed(0x2100), "(1 2 1 2 ...)");
  cell(0x2200, 0x2200, 0x2174);
  EXPECT_EQ(printed(0x2200), "(((((((...)))))))");
  // Lengths from garbage: no more than the limit of characters or
  // elements is read.
  print_elements_limit = 4;
  // The three garbage headers share the length 0xffffff and differ in the low byte: 05 is a
  // symbol, 0d a string, 15 a vector.
  cell(0x2300, 0xffffff05, 0x2380);
  text(0x2380, "abcde");
  EXPECT_EQ(printed(0x2300), "abcde");
  cell(0x2400, 0xffffff0d, 0x2380);
  EXPECT_EQ(printed(0x2400), "\"abcd...\"");
  cell(0x2500, 0xffffff15, 0x2580);
  cell(0x2580, 0x6, 0xa);
  cell(0x2588, 0xe, 0x12);
  EXPECT_EQ(printed(0x2500), "#(1 2 3 4 ...)");
  print_elements_limit = 5;
  // Four words were laid at 0x2580, so a fifth element is looked for at 0x2590, where nothing can
  // be read. With a limit of 4 the same vector prints because the walk stops before that address.
  EXPECT_EQ(printed(0x2500), "Cannot access memory at address 0x2590");
  print_elements_limit = 4;
  cell(0x2600, 0x6, 0x2608);
  cell(0x2608, 0xa, 0x2610);
  cell(0x2610, 0xe, 0x2618);
  cell(0x2618, 0x12, 0x2620);
  cell(0x2620, 0x16, 0x2174);
  // Lists run one member past the limit, unlike the vector above: at 4 all five members print, and
  // at 3 four print before the dots.
  EXPECT_EQ(printed(0x2600), "(1 2 3 4 5)");
  print_elements_limit = 3;
  EXPECT_EQ(printed(0x2600), "(1 2 3 4 ...)");
}

TEST_F(scheme_test, words_unpack_by_their_tag)
{
  struct row {
    std::int32_t word;
    int context;
    std::int64_t expected;
  };
  // Without a context, 0x1a gives 26 >> 2 = 6 and 0x41f4 its character code. In a boolean context
  // the false word gives 0, while the plain word 0 counts as true.
  const row rows[] = {{0x29, 0, 0x29},    {0x1a, 0, 6},        {0x41f4, 0, 0x41},
                      {0x2174, 0, 0},     {0x2374, 0, 1},      {-2, 0, -1},
                      {0x2174, TYPE_CODE_BOOL, 0}, {0, TYPE_CODE_BOOL, 1},
                      {0x2374, TYPE_CODE_BOOL, 1}};
  for (const row &r : rows) {
    const std::int32_t bytes = r.word;
    EXPECT_EQ(scheme_unpack(builtin_type_scm, &bytes, r.context), r.expected) << r.word;
  }
  // This word prints as a name, and, shown by the error, has no integer meaning.
  const std::int32_t immediate = 0x0004;
  EXPECT_EQ(error_of([&] { scheme_unpack(builtin_type_scm, &immediate, 0); }),
            "Value can't be converted to integer.");
}

TEST_F(scheme_test, the_datum_parser_reads_constants_and_names)
{
  struct row {
    const char *text;
    const char *expected;
  };
  // Constants are stored as tagged words: 31 becomes 31 * 4 + 2 = 126, -7 becomes -26, and #t is
  // 0x2374 = 9076. Prefixed texts that don't read as numbers, such as #i10 or #x#x1, become names.
  // A string alone is a parse error, yet inside a list it is passed over and leaves W6 for the 1
  // after it. Block comments nest, so the 5 is read after the second close.
  const row rows[] = {
      {"31", "W126"},
      {"#x1f", "W126"},
      {"#e10", "W42"},
      {"#b101", "W22"},
      {"-7", "W-26"},
      {"#t", "W9076"},
      {"#F", "W8564"},
      {"#i10", "N#i10"},
      {"#xx1", "N#xx1"},
      {"#x#x1", "N#x#x1"},
      {"-", "N-"},
      {"foo", "Nfoo"},
      {"(foo 1)", "? Nfoo W6"},
      {"[1 (2)]", "? W6 W10"},
      {"#| a #| b |# c |#5", "W22"},
      {"(; note\n 5)", "W22"},
      {"\"ab\"", "A parse error in expression, near `\"ab\"'."},
      {"#\\a", "A parse error in expression, near `#\\a'."},
      {"#{ a } b }#", "A parse error in expression, near `#{ a } b }#'."},
      {":key", "A parse error in expression, near `:key'."},
      {"(\"ab\" 1)", "W6"},
      {"(1", "missing close paren"},
      {")", "unexpected #\\)"},
      {"\"ab", "non-terminated string literal"},
      {"\"ab\\", "non-terminated string literal"},
      {"#| x", "unbalanced comment"},
  };
  for (const row &r : rows)
    EXPECT_EQ(read(r.text), r.expected) << r.text;
}

TEST_F(scheme_test, deep_nesting_is_refused_without_exhausting_the_stack)
{
  // The first 44 characters are the fixed part of the message up to the blank after "near"; what
  // follows is not compared.
  EXPECT_EQ(read(std::string(20000, '(')).substr(0, 44),
            "A parser stack overflow in expression, near ");
}

TEST_F(scheme_test, values_of_other_types_print_as_c_from_their_own_bytes)
{
  const std::int32_t words[2] = {7, 9};
  EXPECT_EQ(output_of([&] {
              // The offset of 4 selects the second word, so a printer that ignored it would show
              // 7.
              print_typed_contents(builtin_type_int, reinterpret_cast<const char *>(words), 4, 0,
                                   out_stream, 0, 0, 0, 0);
            }),
            "9");
}

TEST_F(scheme_test, strings_print_up_to_their_length_or_nul)
{
  EXPECT_EQ(output_of([] { scheme_printstr(out_stream, "abcd", 4, 1, 0); }), "\"abcd\"");
  // The NUL sits at index 2 inside the given length of 4, and printing ends there instead of going
  // on to the d.
  EXPECT_EQ(output_of([] { scheme_printstr(out_stream, "ab\0d", 4, 1, 0); }), "\"ab\"");
  EXPECT_EQ(output_of([] { scheme_printchar('x', out_stream); }), "#\\x");
}

}  // namespace
