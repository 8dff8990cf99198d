// How this decoder's lines are compared with llvm-objdump's: the
// normalised text, mnemonics up to a size suffix, numbers by value, Intel
// size words where both show one, and the reviewed list of intended
// differences (known_differences.txt), whose entries cover instructions by
// their bytes and match only their own spellings.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <optional>
#include "common/test_regex.h"
#include <sstream>
#include <string>
#include <vector>

inline bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

inline bool is_word_char(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The text both sides are compared in, and the list's patterns matched
// against: case, blanks, commas, comments and symbolic annotations evened
// out; what else the two tools spell differently is in the list.
inline std::string normalise(const std::string &raw)
{
  // What llvm-objdump prints for bytes it cannot decode.
  if (raw == "<unknown>")
    return raw;
  std::string text;
  text.reserve(raw.size());
  bool in_note = false;
  for (char c : raw) {
    if (c == '#')
      break;
    if (in_note) {
      in_note = c != '>';
      continue;
    }
    if (c == '<') {
      in_note = true;
      continue;
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '\t')
      c = ' ';
    if (c == ' ' && (text.empty() || text.back() == ' ' || text.back() == ','))
      continue;
    if (c == ',' && !text.empty() && text.back() == ' ')
      text.pop_back();
    text += c;
  }
  // " + ", " * " and " - " lose their blanks; the line its outer blanks.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' && i + 2 < text.size() && std::strchr("+*-", text[i + 1]) && text[i + 2] == ' ') {
      out += text[i + 1];
      i += 2;
      continue;
    }
    out += c;
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

// A line split into its mnemonic words and its operand tokens.
struct line_parts {
  std::vector<std::string> words;
  std::vector<std::string> tokens;
};

inline bool is_prefix_word(const std::string &word)
{
  static const char *const words[] = {"repz", "repnz", "lock", "data16", "data32", "addr16",
                                      "addr32"};
  for (const char *w : words)
    if (word == w)
      return true;
  return word.rfind("rex", 0) == 0;
}

// Where a number token starting at AT ends ("$", "-", then "0x" and hex
// digits or decimal digits, not followed by a word character), or AT.
inline std::size_t number_end(const std::string &text, std::size_t at)
{
  std::size_t i = at;
  if (i < text.size() && text[i] == '$')
    ++i;
  if (i < text.size() && text[i] == '-')
    ++i;
  std::size_t digits = i;
  if (i + 2 < text.size() && text[i] == '0' && text[i + 1] == 'x' && is_hex_digit(text[i + 2])) {
    digits = i + 2;
    while (digits < text.size() && is_hex_digit(text[digits]) &&
           !std::isupper(static_cast<unsigned char>(text[digits])))
      ++digits;
  } else {
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
      ++digits;
  }
  if (digits == i || (digits < text.size() && is_word_char(text[digits])))
    return at;
  return digits;
}

// Where a name token ("%", "_", "." or a letter, then letters, digits,
// "_" and ".") starting at AT ends, or AT.
inline std::size_t name_end(const std::string &text, std::size_t at)
{
  auto starts = [](char c) { return (c >= 'a' && c <= 'z') || c == '%' || c == '_' || c == '.'; };
  auto continues = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  };
  if (at >= text.size() || !starts(text[at]))
    return at;
  std::size_t i = at + 1;
  while (i < text.size() && continues(text[i]))
    ++i;
  return i;
}

inline line_parts split_line(const std::string &text)
{
  line_parts parts;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    parts.words.push_back(word);
    if (!is_prefix_word(word))
      break;
  }
  std::string rest;
  std::getline(in, rest);
  // Tokens: words, numbers (with their sign and '$') and single marks.
  for (std::size_t at = 0; at < rest.size();) {
    if (std::isspace(static_cast<unsigned char>(rest[at]))) {
      ++at;
      continue;
    }
    std::size_t end = number_end(rest, at);
    if (end == at)
      end = name_end(rest, at);
    if (end == at)
      end = at + 1;
    parts.tokens.push_back(rest.substr(at, end - at));
    at = end;
  }
  return parts;
}

inline std::optional<std::int64_t> number_of(const std::string &token)
{
  std::size_t i = 0;
  if (i < token.size() && token[i] == '$')
    ++i;
  const bool negative = i < token.size() && token[i] == '-';
  if (negative)
    ++i;
  if (number_end(token, 0) != token.size() || i == token.size())
    return std::nullopt;
  const bool hex = token.compare(i, 2, "0x") == 0;
  const std::int64_t value =
      static_cast<std::int64_t>(std::stoull(token.substr(hex ? i + 2 : i), nullptr, hex ? 16 : 10));
  return negative ? -value : value;
}

inline bool same_number(std::int64_t ours, std::int64_t theirs)
{
  if (((ours - theirs) & 0xffffffff) == 0)
    return true;
  // A narrow immediate that one side shows unsigned, the other negative.
  for (std::int64_t width : {0x100, 0x10000})
    if (ours >= 0 && ours < width && theirs < 0 && ((ours - theirs) % width) == 0)
      return true;
  return false;
}

inline bool same_mnemonic(const std::string &ours, const std::string &theirs, bool intel)
{
  if (ours == theirs)
    return true;
  const std::string &longer = ours.size() > theirs.size() ? ours : theirs;
  const std::string &shorter = ours.size() > theirs.size() ? theirs : ours;
  if (longer.compare(0, shorter.size(), shorter) != 0)
    return false;
  const std::string suffix = longer.substr(shorter.size());
  for (const char *s : {"b", "w", "l", "q", "s", "t", "ll"})
    if (suffix == s)
      return true;
  return intel && suffix == "d";
}

inline bool same_tokens(const std::vector<std::string> &ours, const std::vector<std::string> &theirs)
{
  if (ours.size() != theirs.size())
    return false;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    auto a = number_of(ours[i]);
    auto b = number_of(theirs[i]);
    if (a && b) {
      if (!same_number(*a, *b))
        return false;
    } else if (ours[i] != theirs[i]) {
      return false;
    }
  }
  return true;
}

// One Intel operand: its size word, if any, and the rest.
struct intel_operand {
  std::string size;
  std::vector<std::string> tokens;
};

inline std::vector<intel_operand> intel_operands(const std::vector<std::string> &tokens)
{
  std::vector<intel_operand> operands(1);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == ",") {
      operands.emplace_back();
    } else if (i + 1 < tokens.size() && tokens[i + 1] == "ptr") {
      operands.back().size = tokens[i++];
    } else {
      operands.back().tokens.push_back(tokens[i]);
    }
  }
  return operands;
}

// Intel operands compare with their size words where both sides show one.
inline bool same_intel_operands(const std::vector<std::string> &ours,
                         const std::vector<std::string> &theirs)
{
  const std::vector<intel_operand> a = intel_operands(ours);
  const std::vector<intel_operand> b = intel_operands(theirs);
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].size.empty() && !b[i].size.empty() && a[i].size != b[i].size)
      return false;
    if (!same_tokens(a[i].tokens, b[i].tokens))
      return false;
  }
  return true;
}

inline bool same_text(const std::string &ours, const std::string &theirs, bool intel)
{
  const line_parts a = split_line(ours);
  const line_parts b = split_line(theirs);
  if (a.words.size() != b.words.size())
    return false;
  for (std::size_t i = 0; i < a.words.size(); ++i)
    if (!same_mnemonic(a.words[i], b.words[i], intel))
      return false;
  return intel ? same_intel_operands(a.tokens, b.tokens) : same_tokens(a.tokens, b.tokens);
}

// One byte of a pattern: the byte's bits under MASK lie in [LOW, HIGH].
struct byte_test {
  std::uint8_t low = 0;
  std::uint8_t high = 0xff;
  std::uint8_t mask = 0;

  bool matches(std::uint8_t byte) const
  {
    const std::uint8_t bits = byte & mask;
    return bits >= low && bits <= high;
  }
};

// A pattern over the first bytes of an instruction.  Tokens, separated by
// blanks:
//   8b        that byte
//   d8-df     a byte in that range
//   04/c7     a byte whose bits under the mask c7 are 04
//   08-38/38  a byte whose bits under the mask 38 lie in 08-38
//   a&b       a byte that passes both tests a and b (a ModRM's mod and rm)
//   ..        any byte
//   p*        any run of legacy prefix bytes, none included
//   op        an opcode: 0F and the byte after it, or any other byte
// The bytes after the last token are free.
struct byte_pattern_token {
  enum class kind { byte, prefixes, opcode } what = kind::byte;
  std::vector<byte_test> tests;

  bool matches(std::uint8_t byte) const
  {
    for (const byte_test &test : tests)
      if (!test.matches(byte))
        return false;
    return true;
  }
};
using byte_pattern = std::vector<byte_pattern_token>;

inline bool is_legacy_prefix(std::uint8_t byte)
{
  switch (byte) {
  case 0xf0: case 0xf2: case 0xf3: case 0x2e: case 0x36: case 0x3e:
  case 0x26: case 0x64: case 0x65: case 0x66: case 0x67:
    return true;
  default:
    return false;
  }
}

inline std::optional<std::uint8_t> parse_hex_byte(const std::string &text)
{
  if (text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(text[0])) ||
      !std::isxdigit(static_cast<unsigned char>(text[1])))
    return std::nullopt;
  return static_cast<std::uint8_t>(std::stoul(text, nullptr, 16));
}

// One test of a byte token: "8b", "d8-df", "04/c7" or "08-38/38".
inline std::optional<byte_test> parse_byte_test(const std::string &word)
{
  std::string range = word;
  std::uint8_t mask = 0xff;
  if (const std::size_t slash = word.find('/'); slash != std::string::npos) {
    const auto m = parse_hex_byte(word.substr(slash + 1));
    if (!m)
      return std::nullopt;
    mask = *m;
    range = word.substr(0, slash);
  }
  std::optional<std::uint8_t> low, high;
  if (const std::size_t dash = range.find('-'); dash != std::string::npos) {
    low = parse_hex_byte(range.substr(0, dash));
    high = parse_hex_byte(range.substr(dash + 1));
  } else {
    low = high = parse_hex_byte(range);
  }
  if (!low || !high || *low > *high || (*low & ~mask) || (*high & ~mask))
    return std::nullopt;
  return byte_test{*low, *high, mask};
}

inline std::optional<byte_pattern> parse_byte_pattern(const std::string &text)
{
  byte_pattern pattern;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    byte_pattern_token token;
    if (word == "p*") {
      token.what = byte_pattern_token::kind::prefixes;
    } else if (word == "op") {
      token.what = byte_pattern_token::kind::opcode;
    } else if (word != "..") {
      for (std::size_t start = 0;;) {
        const std::size_t amp = word.find('&', start);
        const std::optional<byte_test> test = parse_byte_test(word.substr(start, amp - start));
        if (!test)
          return std::nullopt;
        token.tests.push_back(*test);
        if (amp == std::string::npos)
          break;
        start = amp + 1;
      }
    }
    pattern.push_back(token);
  }
  if (pattern.empty())
    return std::nullopt;
  return pattern;
}

inline bool pattern_matches_at(const byte_pattern &pattern, std::size_t token,
                               const std::uint8_t *bytes, std::size_t count, std::size_t at)
{
  if (token == pattern.size())
    return true;
  const byte_pattern_token &t = pattern[token];
  switch (t.what) {
  case byte_pattern_token::kind::prefixes: {
    // The longest run first, then shorter ones.
    std::size_t end = at;
    while (end < count && is_legacy_prefix(bytes[end]))
      ++end;
    for (std::size_t stop = end + 1; stop-- > at;)
      if (pattern_matches_at(pattern, token + 1, bytes, count, stop))
        return true;
    return false;
  }
  case byte_pattern_token::kind::opcode: {
    if (at >= count)
      return false;
    const std::size_t length = bytes[at] == 0x0f ? 2 : 1;
    return at + length <= count && pattern_matches_at(pattern, token + 1, bytes, count, at + length);
  }
  case byte_pattern_token::kind::byte:
    return at < count && t.matches(bytes[at]) &&
           pattern_matches_at(pattern, token + 1, bytes, count, at + 1);
  }
  return false;
}

inline bool pattern_matches(const byte_pattern &pattern, const std::uint8_t *bytes, std::size_t count)
{
  return pattern_matches_at(pattern, 0, bytes, count, 0);
}

// One entry.  A spelling entry rewrites one side's text of the
// instructions it covers before they are compared; an instruction entry
// explains a whole mismatch of an instruction it covers by a pattern for
// each side's text.  OURS is what this decoder prints for BYTES.
struct known_difference {
  std::string name;
  std::string syntax;
  // "16" or "32" for code of that size only; empty for both.
  std::string mode;
  std::vector<std::string> covers_text;
  std::vector<byte_pattern> covers;
  std::string bytes;
  std::string ours_pattern;
  std::string theirs_pattern;
  std::string rule;
  std::regex ours;
  std::regex theirs;
  struct rewrite {
    bool ours_side;
    std::regex from;
    std::string to;
  };
  std::vector<rewrite> rewrites;

  bool applies(bool intel, bool code16) const
  {
    if (!(syntax == "both" || syntax == (intel ? "intel" : "att")))
      return false;
    return mode.empty() || mode == (code16 ? "16" : "32");
  }
  bool covers_bytes(const std::uint8_t *data, std::size_t count) const
  {
    for (const byte_pattern &pattern : covers)
      if (pattern_matches(pattern, data, count))
        return true;
    return false;
  }
  bool is_spelling() const { return !rewrites.empty(); }
};

inline std::vector<std::uint8_t> parse_hex_bytes(const std::string &text)
{
  std::vector<std::uint8_t> bytes;
  std::istringstream in(text);
  for (std::string word; in >> word;)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  return bytes;
}

inline std::string known_differences_path()
{
  return std::string(WYR_TEST_SOURCE_DIR) + "/disasm/known_differences.txt";
}

inline std::vector<known_difference> read_known_differences(const std::string &path,
                                                            std::string &problems)
{
  std::vector<known_difference> list;
  std::ifstream in(path);
  if (!in)
    problems += path + " cannot be read\n";
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    if (line.front() == '[' && line.back() == ']') {
      list.emplace_back();
      list.back().name = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (list.empty() || colon == std::string::npos) {
      problems += "stray line: " + line + "\n";
      continue;
    }
    const std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    known_difference &entry = list.back();
    if (key == "syntax") {
      entry.syntax = value;
    } else if (key == "mode") {
      entry.mode = value;
    } else if (key == "covers") {
      if (std::optional<byte_pattern> pattern = parse_byte_pattern(value)) {
        entry.covers.push_back(*pattern);
        entry.covers_text.push_back(value);
      } else {
        problems += entry.name + ": bad byte pattern " + value + "\n";
      }
    } else if (key == "bytes") {
      entry.bytes = value;
    } else if (key == "ours") {
      entry.ours_pattern = value;
    } else if (key == "theirs") {
      entry.theirs_pattern = value;
    } else if (key == "rule") {
      entry.rule += (entry.rule.empty() ? "" : " ") + value;
    } else if (key == "rewrite-ours" || key == "rewrite-theirs") {
      const std::size_t arrow = value.find(" => ");
      if (arrow == std::string::npos) {
        problems += entry.name + ": a rewrite needs PATTERN => REPLACEMENT\n";
        continue;
      }
      std::string to = value.substr(arrow + 4);
      if (to == "\"\"")
        to.clear();
      entry.rewrites.push_back({key == "rewrite-ours", std::regex(value.substr(0, arrow)), to});
    } else if (key != "example") {
      problems += entry.name + ": unknown key " + key + "\n";
    }
  }
  for (known_difference &entry : list) {
    if (entry.ours_pattern.empty() || entry.rule.empty() || entry.bytes.empty() ||
        entry.covers.empty() || (!entry.is_spelling() && entry.theirs_pattern.empty()) ||
        (entry.is_spelling() && !entry.theirs_pattern.empty()) ||
        (entry.syntax != "att" && entry.syntax != "intel" && entry.syntax != "both") ||
        (entry.mode != "" && entry.mode != "16" && entry.mode != "32"))
      problems += entry.name +
                  ": needs syntax, covers, bytes, ours, rule and theirs or a rewrite\n";
    const std::vector<std::uint8_t> example = parse_hex_bytes(entry.bytes);
    if (!entry.covers_bytes(example.data(), example.size()))
      problems += entry.name + ": its bytes are not among those it covers\n";
    entry.ours = std::regex(entry.ours_pattern);
    entry.theirs = std::regex(entry.theirs_pattern.empty() ? "$^" : entry.theirs_pattern);
  }
  return list;
}

// The entries that apply to one instruction: its syntax, mode and bytes.
struct insn_context {
  bool intel;
  bool code16;
  const std::uint8_t *bytes;
  std::size_t count;
};

// TEXT with the rewrites of one side applied, from each entry that
// covers the instruction; the entries whose rewrites changed it are
// added to USED.
inline std::string respell(const std::vector<known_difference> &list, std::string text,
                           bool ours_side, const insn_context &insn, std::vector<std::size_t> *used)
{
  for (std::size_t i = 0; i < list.size(); ++i) {
    const known_difference &entry = list[i];
    if (!entry.is_spelling() || !entry.applies(insn.intel, insn.code16) ||
        !entry.covers_bytes(insn.bytes, insn.count))
      continue;
    for (const auto &rewrite : entry.rewrites) {
      if (rewrite.ours_side != ours_side)
        continue;
      std::string rewritten = std::regex_replace(text, rewrite.from, rewrite.to);
      if (rewritten != text && used)
        used->push_back(i);
      text = std::move(rewritten);
    }
  }
  return text;
}

// The instruction entry that explains a mismatch, if one does.
inline std::optional<std::size_t> explaining_entry(const std::vector<known_difference> &list,
                                                   const std::string &ours,
                                                   const std::string &theirs,
                                                   const insn_context &insn)
{
  for (std::size_t i = 0; i < list.size(); ++i) {
    const known_difference &entry = list[i];
    if (!entry.is_spelling() && entry.applies(insn.intel, insn.code16) &&
        entry.covers_bytes(insn.bytes, insn.count) && std::regex_match(ours, entry.ours) &&
        std::regex_match(theirs, entry.theirs))
      return i;
  }
  return std::nullopt;
}

// Whether this decoder's text OURS of OURS_LENGTH bytes and llvm-objdump's
// THEIRS of THEIRS_LENGTH say the same: directly, after the list's
// respellings, or by an entry that explains the difference.  The entries
// that served are marked in USED; the respelt normalised texts are left
// in OURS_SEEN and THEIRS_SEEN for a report.
inline bool insns_agree(const std::vector<known_difference> &list, const std::string &ours,
                        int ours_length, const std::string &theirs, int theirs_length,
                        const insn_context &insn, std::vector<bool> *used, std::string *ours_seen,
                        std::string *theirs_seen)
{
  const std::string a = normalise(ours);
  const std::string b = normalise(theirs);
  *ours_seen = a;
  *theirs_seen = b;
  if (ours_length == theirs_length && same_text(a, b, insn.intel))
    return true;
  std::vector<std::size_t> respelt;
  *ours_seen = respell(list, a, true, insn, &respelt);
  *theirs_seen = respell(list, b, false, insn, &respelt);
  if (ours_length == theirs_length && same_text(*ours_seen, *theirs_seen, insn.intel)) {
    for (std::size_t i : respelt)
      (*used)[i] = true;
    return true;
  }
  if (std::optional<std::size_t> entry = explaining_entry(list, a, b, insn)) {
    (*used)[*entry] = true;
    return true;
  }
  return false;
}

// One instruction as llvm-objdump shows it.
struct oracle_insn {
  std::size_t offset;
  int length;
  std::string text;
};

// One line of llvm-objdump's listing: "  ADDR: BYTES... \tTEXT".  Hand-parsed:
// the C library's listing has hundreds of thousands of lines.
inline std::optional<oracle_insn> parse_listing_line(const std::string &line)
{
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || !is_hex_digit(line[at]))
    return std::nullopt;
  const std::size_t address_start = at;
  while (at < line.size() && is_hex_digit(line[at]))
    ++at;
  if (at + 1 >= line.size() || line[at] != ':' || !std::isspace(static_cast<unsigned char>(line[at + 1])))
    return std::nullopt;
  const std::size_t offset = std::stoul(line.substr(address_start, at - address_start), nullptr, 16);
  at += 2;
  int length = 0;
  while (at + 2 < line.size() && is_hex_digit(line[at]) && is_hex_digit(line[at + 1]) &&
         line[at + 2] == ' ') {
    ++length;
    at += 3;
  }
  if (length == 0)
    return std::nullopt;
  while (at < line.size() && line[at] == ' ')
    ++at;
  if (at >= line.size() || line[at] != '\t')
    return std::nullopt;
  return oracle_insn{offset, length, line.substr(at + 1)};
}
