// The decoder against llvm-objdump on the .text of the corpus objects: the
// assembler files that walk each opcode map, clang builds of C fixtures
// and, where a multilib compiler names it, the 32-bit C library.  Every instruction must start and end where llvm-objdump puts
// it, and its normalised text must be equal, in AT&T and in Intel syntax;
// what differs on purpose is listed, with its reason, in
// known_differences.txt.  Skipped without llvm-objdump.

#include "decode_helpers.h"
#include "objdump_comparison.h"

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
#include <sstream>
#include <string>
#include <vector>

namespace {

// One object of the corpus and the mode its code is in.
struct corpus_object {
  std::string path;
  unsigned long machine = disasm_mach_i386;
};

const char *const corpus[] = {
  "disasm_one_byte.o",  "disasm_two_byte.o", "disasm_groups.o",  "disasm_x87.o",
  "disasm_mmx.o",       "disasm_sse.o",      "disasm_sse2.o",    "disasm_3dnow.o",
  "disasm_prefixes.o",  "disasm_rare.o",     "disasm_simple_O2.o", "disasm_code_O2.o",
  "disasm_code_Os.o",   "disasm_code_sse2.o",
};
// 16-bit code, which llvm-objdump reads in its 16-bit mode.
const char *const corpus_code16[] = {"disasm_code16.o"};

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
std::vector<corpus_object> corpus_objects()
{
  std::vector<corpus_object> objects;
  for (const char *name : corpus)
    objects.push_back({std::string(WYR_FIXTURE_DIR) + "/" + name});
  for (const char *name : corpus_code16)
    objects.push_back({std::string(WYR_FIXTURE_DIR) + "/" + name, disasm_mach_i8086});
  const std::vector<std::string> libc = output_lines("gcc -m32 -print-file-name=libc.so.6 2>/dev/null");
  if (libc.size() == 1 && libc[0].find('/') != std::string::npos &&
      access(libc[0].c_str(), R_OK) == 0)
    objects.push_back({libc[0]});
  return objects;
}

std::vector<oracle_insn> objdump_insns(const std::string &objdump, const corpus_object &object,
                                       bool intel)
{
  std::string command = objdump + " -d -j .text " + (intel ? "--x86-asm-syntax=intel " : "") +
                        (object.machine == disasm_mach_i8086
                             ? "--triple=i386-unknown-unknown-code16 "
                             : "") +
                        "'" + object.path + "' 2>/dev/null";
  std::vector<oracle_insn> insns;
  for (const std::string &line : output_lines(command))
    if (std::optional<oracle_insn> insn = parse_listing_line(line))
      insns.push_back(std::move(*insn));
  return insns;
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
    known_ = read_known_differences(known_differences_path(), problems);
    ASSERT_TRUE(problems.empty()) << problems;
  }

  void compare_corpus(bool intel)
  {
    const char *syntax = intel ? "Intel" : "AT&T";
    std::map<std::string, std::vector<std::string>> mismatches;
    std::vector<bool> used(known_.size(), false);
    int compared = 0;
    insn_printer printer;
    decode_setup setup;
    setup.intel = intel;
    setup.vma = 0;
    setup.print_address = print_hex_address;
    for (const corpus_object &object : corpus_objects()) {
      const std::string &path = object.path;
      const std::string name = path.substr(path.rfind('/') + 1);
      auto text = read_text_section(path);
      ASSERT_TRUE(text) << path << " has no readable .text";
      std::vector<oracle_insn> insns = objdump_insns(objdump_, object, intel);
      ASSERT_FALSE(insns.empty()) << path;
      setup.vma = text->address;
      setup.machine = object.machine;
      for (const oracle_insn &insn : insns) {
        ASSERT_GE(insn.offset, text->address) << path;
        const std::size_t offset = insn.offset - text->address;
        ASSERT_LT(offset, text->bytes.size()) << path;
        decoded_insn ours = printer.decode(text->bytes.data(), text->bytes.size(), offset, setup);
        ++compared;
        const std::uint8_t *bytes = text->bytes.data() + offset;
        const insn_context context{intel, object.machine == disasm_mach_i8086, bytes,
                                   std::min<std::size_t>(text->bytes.size() - offset, 20)};
        std::string a2, b2;
        if (insns_agree(known_, ours.text, ours.length, insn.text, insn.length, context, &used, &a2, &b2))
          continue;
        mismatches[opcode_key(bytes, insn.length)].push_back(
            name + " +" + std::to_string(offset) + " [" + hex_bytes(bytes, insn.length) +
            "]: ours \"" + ours.text + "\" (" + std::to_string(ours.length) +
            "), llvm-objdump \"" + insn.text + "\" (" + std::to_string(insn.length) +
            "), compared \"" + a2 + "\" with \"" + b2 + "\"");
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
    // An entry nothing in the corpus needs is stale.
    std::string unused;
    for (std::size_t i = 0; i < known_.size(); ++i)
      if (!used[i] && known_[i].syntax != (intel ? "att" : "intel"))
        unused += "  [" + known_[i].name + "]\n";
    EXPECT_TRUE(unused.empty()) << "known differences no " << syntax
                                << " instruction of the corpus needs:\n" << unused;
  }

  std::string objdump_;
  std::vector<known_difference> known_;
};

TEST_F(I386Oracle, AttSyntaxMatches) { compare_corpus(false); }

TEST_F(I386Oracle, IntelSyntaxMatches) { compare_corpus(true); }

}  // namespace
