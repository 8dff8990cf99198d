// The V3 decoder's operator names: the sorted table of two-letter operator
// codes with their source text and operand count, searched by halving, and
// the vendor, conversion and sizeof-of-a-type forms outside it.

#include <array>

#include "support/demangle_v3_state.h"

namespace {

// Only the first two characters of code are ever compared; the third holds the terminator.
struct v3_operator {
  char code[3];
  const char *text;
  // Read by v3_parse_expression: a count above 1 puts a first operand before the text, and 3 adds
  // a third one after ":(".
  int operand_count;
};

// The blank before a word such as " new" parts it from "operator", so "nw" reads "operator new"
// while "pl" reads "operator+". With too few rows the array would end in empty codes, which the
// sort check rejects.
constexpr std::array<v3_operator, 48> v3_operator_table = {{
    {"aN", "&=", 2},       {"aS", "=", 2},        {"aa", "&&", 2},  {"ad", "&", 1},
    {"an", "&", 2},        {"cl", "()", 0},       {"cm", ",", 2},   {"co", "~", 1},
    {"dV", "/=", 2},       {"da", " delete[]", 1}, {"de", "*", 1},  {"dl", " delete", 1},
    {"dv", "/", 2},        {"eO", "^=", 2},       {"eo", "^", 2},   {"eq", "==", 2},
    {"ge", ">=", 2},       {"gt", ">", 2},        {"ix", "[]", 2},  {"lS", "<<=", 2},
    {"le", "<=", 2},       {"ls", "<<", 2},       {"lt", "<", 2},   {"mI", "-=", 2},
    {"mL", "*=", 2},       {"mi", "-", 2},        {"ml", "*", 2},   {"mm", "--", 1},
    {"na", " new[]", 1},   {"ne", "!=", 2},       {"ng", "-", 1},   {"nt", "!", 1},
    {"nw", " new", 1},     {"oR", "|=", 2},       {"oo", "||", 2},  {"or", "|", 2},
    {"pL", "+=", 2},       {"pl", "+", 2},        {"pm", "->*", 2}, {"pp", "++", 1},
    {"ps", "+", 1},        {"pt", "->", 2},       {"qu", "?", 3},   {"rM", "%=", 2},
    {"rS", ">>=", 2},      {"rm", "%", 2},        {"rs", ">>", 2},  {"sz", " sizeof", 1},
}};

// Codes compare as unsigned bytes, the order the table is sorted in.
constexpr bool v3_code_less(unsigned char a0, unsigned char a1, const char *b)
{
  unsigned char b0 = static_cast<unsigned char>(b[0]), b1 = static_cast<unsigned char>(b[1]);
  return a0 < b0 || (a0 == b0 && a1 < b1);
}

// The comparison is strict, so a duplicate code fails the check as well.
constexpr bool v3_table_sorted()
{
  for (std::size_t i = 1; i < v3_operator_table.size(); ++i) {
    const char *prev = v3_operator_table[i - 1].code;
    if (!v3_code_less(static_cast<unsigned char>(prev[0]), static_cast<unsigned char>(prev[1]),
                      v3_operator_table[i].code))
      return false;
  }
  return true;
}
static_assert(v3_table_sorted(), "the operator search needs the codes in ascending order");

const v3_operator *v3_find_operator(char c0, char c1)
{
  unsigned char u0 = static_cast<unsigned char>(c0), u1 = static_cast<unsigned char>(c1);
  std::size_t low = 0, high = v3_operator_table.size();
  for (;;) {
    // A code that is present lies in [low, high). For "aN" the probes are 24, 12, 6, 3, 1 and 0.
    std::size_t probe = low + (high - low) / 2;
    const v3_operator &row = v3_operator_table[probe];
    if (row.code[0] == c0 && row.code[1] == c1)
      return &row;
    // Here the range holds just this row, already compared. Going on would set low to itself and
    // loop forever.
    if (probe == low)
      return nullptr;
    if (v3_code_less(u0, u1, row.code))
      high = probe;
    else
      low = probe;
  }
}

}  // namespace

// short_form drops the word "operator" for codes found in the table, as expressions need; the two
// forms that write "operator " themselves ignore it.
v3_status v3_parse_operator_name(v3_demangle_state &dm, bool short_form, int &operand_count,
                                 bool &type_operand)
{
  // Both letters are consumed before any test. Past the end they read as '\0', which matches no
  // row, so a truncated name ends as an unknown code.
  char c0 = v3_next_char(dm);
  char c1 = v3_next_char(dm);
  type_operand = false;
  if (c0 == 'v' && v3_is_digit(c1)) {
    operand_count = 0;
    if (v3_status s = v3_result_add(dm, "operator "))
      return s;
    return v3_parse_source_name(dm);
  }
  // The target type follows the code: "cvi" reads "operator int".
  if (c0 == 'c' && c1 == 'v') {
    operand_count = 0;
    if (v3_status s = v3_result_add(dm, "operator "))
      return s;
    return v3_parse_type(dm);
  }
  // This code has no row, so it must be caught before the search. type_operand makes
  // v3_parse_expression read a type where it would otherwise read an expression.
  if (c0 == 's' && c1 == 't') {
    operand_count = 1;
    type_operand = true;
    return v3_result_add(dm, " sizeof");
  }
  const v3_operator *row = v3_find_operator(c0, c1);
  if (!row)
    return "Unknown code in <operator-name>.";
  operand_count = row->operand_count;
  if (!short_form)
    if (v3_status s = v3_result_add(dm, "operator"))
      return s;
  return v3_result_add(dm, row->text);
}
