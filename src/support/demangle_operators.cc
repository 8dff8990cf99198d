// The old scheme's operator table and the two public conversions between
// operator codes and operator text.  A code is found by the first matching
// row, so the order of the rows is part of the behaviour.

#include "support/demangle.h"
#include "support/demangle_depth.h"
#include "support/demangle_old.h"
#include "support/demangle_operators.h"

#include <cstring>
#include <string>

namespace {
// Pairs operator codes with their spellings in one fixed table and scans it linearly in both
// directions. Lookup by whole or leading code hands back a pointer to a row, while the two
// conversions work on C text. Decoding runs the old-scheme parser under a depth guard and copies
// the result into the caller's buffer; encoding compares spellings and needs no parser. The short
// constant marks the ANSI rows, which encoding checks against the caller's option bit.
constexpr int a = demangle_ansi;
} // namespace

// Where one spelling has several codes, the upper row wins on encoding: "*=" with the ANSI bit
// gives "amu", not "aml". "plus" stands above "pl", so a prefix search on "plus" takes the whole
// word.
const old_operator_row old_operator_table[old_operator_count] = {
    {"nw", " new", a},          {"dl", " delete", a},      {"new", " new", 0},
    {"delete", " delete", 0},   {"vn", " new []", a},      {"vd", " delete []", a},
    {"as", "=", a},             {"ne", "!=", a},           {"eq", "==", a},
    {"ge", ">=", a},            {"gt", ">", a},            {"le", "<=", a},
    {"lt", "<", a},             {"plus", "+", 0},          {"pl", "+", a},
    {"apl", "+=", a},           {"minus", "-", 0},         {"mi", "-", a},
    {"ami", "-=", a},           {"mult", "*", 0},          {"ml", "*", a},
    {"amu", "*=", a},           {"aml", "*=", a},          {"convert", "+", 0},
    {"negate", "-", 0},         {"trunc_mod", "%", 0},     {"md", "%", a},
    {"amd", "%=", a},           {"trunc_div", "/", 0},     {"dv", "/", a},
    {"adv", "/=", a},           {"truth_andif", "&&", 0},  {"aa", "&&", a},
    {"truth_orif", "||", 0},    {"oo", "||", a},           {"truth_not", "!", 0},
    {"nt", "!", a},             {"postincrement", "++", 0}, {"pp", "++", a},
    {"postdecrement", "--", 0}, {"mm", "--", a},           {"bit_ior", "|", 0},
    {"or", "|", a},             {"aor", "|=", a},          {"bit_xor", "^", 0},
    {"er", "^", a},             {"aer", "^=", a},          {"bit_and", "&", 0},
    {"ad", "&", a},             {"aad", "&=", a},          {"bit_not", "~", 0},
    {"co", "~", a},             {"call", "()", 0},         {"cl", "()", a},
    {"alshift", "<<", 0},       {"ls", "<<", a},           {"als", "<<=", a},
    {"arshift", ">>", 0},       {"rs", ">>", a},           {"ars", ">>=", a},
    {"component", "->", 0},     {"pt", "->", a},           {"rf", "->", a},
    {"indirect", "*", 0},       {"method_call", "->()", 0}, {"addr", "&", 0},
    {"array", "[]", 0},         {"vc", "[]", a},           {"compound", ", ", 0},
    {"cm", ", ", a},            {"cond", "?:", 0},         {"cn", "?:", a},
    {"max", ">?", 0},           {"mx", ">?", a},           {"min", "<?", 0},
    {"mn", "<?", a},            {"nop", "", 0},            {"rm", "->*", a},
    {"sz", "sizeof ", a},
};

const old_operator_row *old_operator_with_code(std::string_view code)
{
  for (const old_operator_row &row : old_operator_table)
    if (code == row.code)
      return &row;
  return nullptr;
}

const old_operator_row *old_operator_prefix_of(std::string_view text)
{
  for (const old_operator_row &row : old_operator_table)
    if (text.starts_with(row.code))
      return &row;
  return nullptr;
}

int demangle_operator_name(const char *mangled, char *buffer, std::size_t size, demangle_options options)
{
  // Cleared before anything can fail, so a refusal leaves an empty string; with size 0 there is no
  // byte to write.
  if (size > 0)
    buffer[0] = '\0';
  if (mangled == nullptr)
    return 0;
  // The guard has to stay in scope for the whole decode. It needs the text's length, so the null
  // test comes first.
  demangle_depth_guard guard(std::strlen(mangled));
  if (!guard)
    return 0;
  old_demangle_work work;
  work.options = options;
  std::string text;
  // A text produced after the limit was hit is dropped too.
  bool found = old_operator_function_text(work, mangled, text) && !demangle_limit_reached();
  // A conversion type can be of any length: what does not fit the
  // caller's buffer is refused rather than cut or written past its end.
  if (!found || text.size() >= size)
    return 0;
  // The extra byte is the terminator: seven characters need a size of at least eight.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

const char *mangle_operator_name(const char *text, demangle_options options)
{
  // The spelling must match to the blank, as in " new" or "sizeof ". Without the ANSI bit "+="
  // yields null, since its one row is an ANSI row.
  for (const old_operator_row &row : old_operator_table)
    if ((options & demangle_ansi) == row.ansi && std::strcmp(row.text, text) == 0)
      return row.code;
  return nullptr;
}
