// The decoder against llvm-objdump on the .text of the corpus objects: the
// assembler files that walk each opcode map, clang builds of C fixtures
// and, where a multilib compiler names it, the 32-bit C library.  Every instruction must start and end where llvm-objdump puts
// it, and its normalised text must be equal, in AT&T and in Intel syntax;
// what differs on purpose is listed, with its reason, in
// known_differences.txt.  Skipped without llvm-objdump.

#include "decode_helpers.h"

#include "common/external_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
// GCC 12 warns about its own <regex> internals under the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const corpus[] = {
  "disasm_one_byte.o", "disasm_two_byte.o", "disasm_groups.o",  "disasm_x87.o",
  "disasm_mmx.o",      "disasm_sse.o",      "disasm_sse2.o",    "disasm_3dnow.o",
  "disasm_simple_O2.o", "disasm_code_O2.o", "disasm_code_Os.o", "disasm_code_sse2.o",
};

// The .text of a 32-bit little-endian ELF file, read without the
// object-file library, with the address it is loaded at.
struct text_section {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

std::optional<text_section> read_text_section(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return at + 2 <= file.size() ? file[at] | file[at + 1] << 8 : 0;
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return at + 4 <= file.size() ? u16(at) | u16(at + 2) << 16 : 0;
  };
  if (file.size() < 52 || std::memcmp(file.data(), "\x7f" "ELF\x01\x01", 6) != 0)
    return std::nullopt;
  const std::uint32_t shoff = u32(0x20), shentsize = u16(0x2e), shnum = u16(0x30);
  const std::uint32_t shstrndx = u16(0x32);
  auto header = [&](std::uint32_t index) { return shoff + index * shentsize; };
  const std::uint32_t names = u32(header(shstrndx) + 16);
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::uint32_t at = header(i);
    const std::uint32_t name = names + u32(at);
    if (name + 6 > file.size() || std::memcmp(&file[name], ".text", 6) != 0)
      continue;
    const std::uint32_t address = u32(at + 12), offset = u32(at + 16), size = u32(at + 20);
    if (offset + size > file.size())
      return std::nullopt;
    return text_section{address, std::vector<std::uint8_t>(file.begin() + offset,
                                                           file.begin() + offset + size)};
  }
  return std::nullopt;
}

// The corpus objects, then the 32-bit C library when a multilib compiler
// can name it.
std::vector<std::string> corpus_paths()
{
  std::vector<std::string> paths;
  for (const char *name : corpus)
    paths.push_back(std::string(WYR_FIXTURE_DIR) + "/" + name);
  const std::vector<std::string> libc = output_lines("gcc -m32 -print-file-name=libc.so.6 2>/dev/null");
  if (libc.size() == 1 && libc[0].find('/') != std::string::npos &&
      access(libc[0].c_str(), R_OK) == 0)
    paths.push_back(libc[0]);
  return paths;
}

// One instruction as llvm-objdump shows it.
struct oracle_insn {
  std::size_t offset;
  int length;
  std::string text;
};

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// One line of llvm-objdump's listing: "  ADDR: BYTES... \tTEXT".  Hand-parsed:
// the C library's listing has hundreds of thousands of lines.
std::optional<oracle_insn> parse_listing_line(const std::string &line)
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

std::vector<oracle_insn> objdump_insns(const std::string &objdump, const std::string &object,
                                       bool intel)
{
  std::string command = objdump + " -d -j .text " + (intel ? "--x86-asm-syntax=intel " : "") +
                        "'" + object + "' 2>/dev/null";
  std::vector<oracle_insn> insns;
  for (const std::string &line : output_lines(command))
    if (std::optional<oracle_insn> insn = parse_listing_line(line))
      insns.push_back(std::move(*insn));
  return insns;
}

// Case, blanks, commas, comments and symbolic annotations; what else the
// two tools spell differently is in the list of known differences.
std::string normalise(const std::string &raw)
{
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

bool is_prefix_word(const std::string &word)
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
std::size_t number_end(const std::string &text, std::size_t at)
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
std::size_t name_end(const std::string &text, std::size_t at)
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

line_parts split_line(const std::string &text)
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

std::optional<std::int64_t> number_of(const std::string &token)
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

bool same_number(std::int64_t ours, std::int64_t theirs)
{
  if (((ours - theirs) & 0xffffffff) == 0)
    return true;
  // A narrow immediate that one side shows unsigned, the other negative.
  for (std::int64_t width : {0x100, 0x10000})
    if (ours >= 0 && ours < width && theirs < 0 && ((ours - theirs) % width) == 0)
      return true;
  return false;
}

bool same_mnemonic(const std::string &ours, const std::string &theirs, bool intel)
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

bool same_tokens(const std::vector<std::string> &ours, const std::vector<std::string> &theirs)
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

std::vector<intel_operand> intel_operands(const std::vector<std::string> &tokens)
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
bool same_intel_operands(const std::vector<std::string> &ours,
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

bool same_text(const std::string &ours, const std::string &theirs, bool intel)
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

// One entry of the reviewed list of intended differences.  A spelling
// entry rewrites one side's text before the comparison; an instruction
// entry explains a whole mismatch by a pattern for each side.  Either way
// OURS is what this decoder prints for BYTES.
struct known_difference {
  std::string name;
  std::string syntax;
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
};

bool applies(const known_difference &entry, bool intel)
{
  return entry.syntax == "both" || entry.syntax == (intel ? "intel" : "att");
}

std::vector<known_difference> read_known_differences(std::string &problems)
{
  std::vector<known_difference> list;
  std::ifstream in(std::string(WYR_TEST_SOURCE_DIR) + "/disasm/known_differences.txt");
  if (!in)
    problems += "known_differences.txt cannot be read\n";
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
    const bool spelling = !entry.rewrites.empty();
    if (entry.ours_pattern.empty() || entry.rule.empty() || entry.bytes.empty() ||
        (!spelling && entry.theirs_pattern.empty()) ||
        (entry.syntax != "att" && entry.syntax != "intel" && entry.syntax != "both"))
      problems += entry.name + ": needs syntax, bytes, ours, rule and theirs or a rewrite\n";
    entry.ours = std::regex(entry.ours_pattern);
    entry.theirs = std::regex(entry.theirs_pattern.empty() ? "$^" : entry.theirs_pattern);
  }
  return list;
}

void print_hex_address(disasm_vma address, disasm_info_record &info)
{
  info.print_function(info.stream, "0x%lx", static_cast<unsigned long>(address));
}

std::string hex_bytes(const std::uint8_t *bytes, int count)
{
  std::string text;
  char buffer[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%02x", i ? " " : "", bytes[i]);
    text += buffer;
  }
  return text;
}

// The opcode that names a mismatch's group: the first byte after the
// prefixes, with the byte after 0F.
std::string opcode_key(const std::uint8_t *bytes, int count)
{
  int i = 0;
  while (i < count && std::strchr("\xf3\xf2\xf0\x2e\x36\x3e\x26\x64\x65\x66\x67", bytes[i]) &&
         bytes[i] != 0)
    ++i;
  if (i < count && bytes[i] == 0x0f && i + 1 < count)
    return hex_bytes(bytes + i, 2);
  return i < count ? hex_bytes(bytes + i, 1) : hex_bytes(bytes, 1);
}

class I386Oracle : public ::testing::Test {
protected:
  void SetUp() override
  {
    objdump_ = find_on_path("llvm-objdump");
    if (objdump_.empty())
      GTEST_SKIP() << "llvm-objdump is not installed";
    std::string problems;
    known_ = read_known_differences(problems);
    ASSERT_TRUE(problems.empty()) << problems;
  }

  void compare_corpus(bool intel)
  {
    const char *syntax = intel ? "Intel" : "AT&T";
    std::map<std::string, std::vector<std::string>> mismatches;
    int compared = 0;
    insn_printer printer;
    decode_setup setup;
    setup.intel = intel;
    setup.vma = 0;
    setup.print_address = print_hex_address;
    for (const std::string &path : corpus_paths()) {
      const std::string name = path.substr(path.rfind('/') + 1);
      auto text = read_text_section(path);
      ASSERT_TRUE(text) << path << " has no readable .text";
      std::vector<oracle_insn> insns = objdump_insns(objdump_, path, intel);
      ASSERT_FALSE(insns.empty()) << path;
      setup.vma = text->address;
      for (const oracle_insn &insn : insns) {
        ASSERT_GE(insn.offset, text->address) << path;
        const std::size_t offset = insn.offset - text->address;
        ASSERT_LT(offset, text->bytes.size()) << path;
        decoded_insn ours = printer.decode(text->bytes.data(), text->bytes.size(), offset, setup);
        const std::string a = normalise(ours.text);
        const std::string b = normalise(insn.text);
        ++compared;
        if (ours.length == insn.length &&
            (same_text(a, b, intel) ||
             same_text(respell(a, true, intel), respell(b, false, intel), intel)))
          continue;
        if (explained(a, b, intel))
          continue;
        const std::uint8_t *bytes = text->bytes.data() + offset;
        mismatches[opcode_key(bytes, insn.length)].push_back(
            name + " +" + std::to_string(offset) + " [" + hex_bytes(bytes, insn.length) +
            "]: ours \"" + ours.text + "\" (" + std::to_string(ours.length) +
            "), llvm-objdump \"" + insn.text + "\" (" + std::to_string(insn.length) +
            "), compared \"" + respell(a, true, intel) + "\" with \"" +
            respell(b, false, intel) + "\"");
      }
    }
    EXPECT_GT(compared, 1000);
    std::string report;
    for (const auto &[opcode, lines] : mismatches) {
      report += "opcode " + opcode + ": " + std::to_string(lines.size()) + "\n";
      for (const std::string &line : lines)
        report += "  " + line + "\n";
    }
    EXPECT_TRUE(mismatches.empty()) << syntax << " mismatches, by opcode:\n" << report;
  }

  std::string respell(std::string text, bool ours_side, bool intel) const
  {
    for (const known_difference &entry : known_) {
      if (!applies(entry, intel))
        continue;
      for (const auto &rewrite : entry.rewrites)
        if (rewrite.ours_side == ours_side)
          text = std::regex_replace(text, rewrite.from, rewrite.to);
    }
    return text;
  }

  bool explained(const std::string &ours, const std::string &theirs, bool intel) const
  {
    for (const known_difference &entry : known_) {
      if (applies(entry, intel) && entry.rewrites.empty() && std::regex_match(ours, entry.ours) &&
          std::regex_match(theirs, entry.theirs))
        return true;
    }
    return false;
  }

  std::string objdump_;
  std::vector<known_difference> known_;
};

TEST_F(I386Oracle, AttSyntaxMatches) { compare_corpus(false); }

TEST_F(I386Oracle, IntelSyntaxMatches) { compare_corpus(true); }

// Each entry's bytes decode to what the entry says this decoder prints,
// so the list cannot drift from the decoder.
TEST_F(I386Oracle, KnownDifferencesDescribeThisDecoder)
{
  insn_printer printer;
  for (const known_difference &entry : known_) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(entry.bytes);
    for (std::string word; in >> word;)
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    for (bool intel : {false, true}) {
      if (!applies(entry, intel))
        continue;
      decode_setup setup;
      setup.intel = intel;
      setup.vma = 0;
      setup.print_address = print_hex_address;
      const std::string text = normalise(printer.decode(bytes, setup).text);
      EXPECT_TRUE(std::regex_match(text, entry.ours))
          << entry.name << ": " << entry.bytes << " gives \"" << text << "\"";
    }
  }
}

}  // namespace
