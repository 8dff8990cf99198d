// The V3 demangler against llvm-cxxfilt on the link names of a C++98
// fixture built for the 32-bit target.  Both texts are normalised for the
// spelling choices known to differ; what remains must be listed, with our
// exact text, in the reviewed table below.  Skipped without the tools.

#include "support/demangle_v3.h"

#include "common/external_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::optional<std::string> decode(const std::string &name, int options = 3)
{
  std::unique_ptr<char, decltype(&std::free)> text(demangle_v3(name.c_str(), options), &std::free);
  if (!text)
    return std::nullopt;
  return std::string(text.get());
}

bool is_word_char(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool is_operator_char(char c) { return std::strchr("-+*/%^&|~!=<>,?:", c) != nullptr; }

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to);
}

// The text between word boundaries at AT equals WORDS.
bool words_at(const std::string &text, std::size_t at, const std::string &words)
{
  return text.compare(at, words.size(), words) == 0 && (at == 0 || !is_word_char(text[at - 1])) &&
         (at + words.size() == text.size() || !is_word_char(text[at + words.size()]));
}

const std::vector<std::string> builtin_names = {
    "unsigned long long", "long long", "unsigned long", "unsigned short", "unsigned char",
    "signed char", "unsigned int", "long double", "unsigned", "wchar_t", "double", "float",
    "short", "char", "long", "bool", "int"};

// The built-in type name that starts at AT, or empty.
std::string builtin_at(const std::string &text, std::size_t at)
{
  for (const std::string &name : builtin_names)
    if (words_at(text, at, name))
      return name;
  return "";
}

// "(char)97" and "7u" both read "97" and "7".
void drop_literal_casts_and_suffixes(std::string &text)
{
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '(') {
      std::string type = builtin_at(text, at + 1);
      std::size_t after = at + 1 + type.size();
      std::size_t digit = after + 1 < text.size() && text[after + 1] == '-' ? after + 2 : after + 1;
      if (!type.empty() && after < text.size() && text[after] == ')' && digit < text.size() &&
          std::isdigit(static_cast<unsigned char>(text[digit])))
        text.erase(at, type.size() + 2);
    }
    if (std::isdigit(static_cast<unsigned char>(text[at])) && (at == 0 || !is_word_char(text[at - 1]))) {
      std::size_t end = at;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
      for (const char *suffix : {"ull", "ul", "ll", "u", "l"})
        if (words_at(text, at, text.substr(at, end - at) + suffix)) {
          text.erase(end, std::strlen(suffix));
          break;
        }
      at = end - 1;
    }
  }
}

// ") + (" reads ")+(", " sizeof (" reads "sizeof(".
void drop_expression_blanks(std::string &text)
{
  for (std::size_t at = text.find(") "); at != std::string::npos; at = text.find(") ", at + 1)) {
    std::size_t end = at + 2;
    while (end < text.size() && is_operator_char(text[end]))
      ++end;
    if (end > at + 2 && text.compare(end, 2, " (") == 0) {
      text.erase(end, 1);
      text.erase(at + 1, 1);
    }
  }
  replace_all(text, "sizeof (", "sizeof(");
  replace_all(text, "< sizeof(", "<sizeof(");
  replace_all(text, "[ sizeof(", "[sizeof(");
}

// "complex double" and "AS1 int" read "double complex" and "int AS1".
void move_qualifier_after_type(std::string &text, const std::string &prefix)
{
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, prefix.size(), prefix) != 0 || (at > 0 && is_word_char(text[at - 1])))
      continue;
    std::size_t end = at + prefix.size();
    while (end < text.size() && is_word_char(text[end]))
      ++end;
    if (end >= text.size() || text[end] != ' ')
      continue;
    std::string type = builtin_at(text, end + 1);
    if (type.empty())
      continue;
    std::string qualifier = text.substr(at, end - at);
    text.replace(at, end + 1 + type.size() - at, type + " " + qualifier);
  }
}

// Runs of "const", "volatile", "restrict" in one order.
void sort_cv_runs(std::string &text)
{
  static const std::vector<std::string> words = {"const", "volatile", "restrict"};
  auto word_at = [&](std::size_t at) -> std::string {
    for (const std::string &w : words)
      if (words_at(text, at, w))
        return w;
    return "";
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::vector<std::string> run;
    std::size_t end = at;
    for (std::string w; !(w = word_at(end)).empty();) {
      run.push_back(w);
      end += w.size();
      if (end < text.size() && text[end] == ' ' && !word_at(end + 1).empty())
        ++end;
      else
        break;
    }
    if (run.size() < 2)
      continue;
    std::sort(run.begin(), run.end());
    std::string joined;
    for (const std::string &w : run)
      joined += (joined.empty() ? "" : " ") + w;
    text.replace(at, end - at, joined);
    at += joined.size();
  }
}

// Writes the spelling choices that legitimately differ the same way on both
// sides: template closers, array bounds, "unsigned int", literal casts and
// suffixes, blanks around expression operators, where "complex" and
// address-space qualifiers stand, and the order of cv-qualifiers.
std::string normalise(std::string text)
{
  for (std::string before; before != text;) {
    before = text;
    replace_all(text, "> >", ">>");
  }
  replace_all(text, " [", "[");
  for (std::size_t at = text.find("unsigned int"); at != std::string::npos;
       at = text.find("unsigned int", at + 1))
    if (words_at(text, at, "unsigned int"))
      text.erase(at + 8, 4);
  drop_literal_casts_and_suffixes(text);
  drop_expression_blanks(text);
  move_qualifier_after_type(text, "complex");
  move_qualifier_after_type(text, "AS");
  sort_cv_runs(text);
  return text;
}

// Differences reviewed one by one; the value is our exact text.
const std::map<std::string, std::string> reviewed = {
    // "Ss" names the class "string", and its constructors after it.
    {"_ZNSsC1Ev", "std::string::string()"},
    {"_ZNSsC2Ev", "std::string::string()"},
    {"_ZNSsD1Ev", "std::string::~string()"},
    {"_ZNSsD2Ev", "std::string::~string()"},
    // A blank keeps the operator's "<" apart from the arguments' "<".
    {"_ZltIiEbRK3BoxIT_Ei", "bool operator< <int>(Box<int> const&, int)"},
    // The oracle puts the comparison inside one more pair of parentheses.
    {"_Z13more_than_oneILi2EE5FixedIXgtT_Li1EEEv", "Fixed<(2)>(1)> more_than_one<2>()"},
    // The oracle writes a blank between "*" and a nested declarator.
    {"_Z11fn_pointersPFvvEPFiczEPFPFvdEiE",
     "fn_pointers(void (*)(), int (*)(char, ...), void (*(*)(int))(double))"},
};

// Fixture names the oracle decodes and we refuse: later productions.
const std::set<std::string> rejected = {
    "_Z9vector_ofDv4_i",                      // vector types
    "_Z20const_member_pointerM1AKFivE",       // cv-qualified member function types
};

// Names from outside the fixture that the oracle decodes and we refuse.
const std::vector<std::string> rejected_elsewhere = {
    "_Z1fPFvE",           // a function type without parameters
    "_Z1fv.cold",         // clone suffixes
    "_ZN1A1fEv.constprop.0",
    "_Z1fDn",             // std::nullptr_t
    "_Z1fIJiEEvv",        // packs
    "_Z1fB5cxx11v",       // ABI tags
    "_ZZ4mainENKUlvE_clEv",  // lambdas
    "_Z1fDTcl1gEE",       // decltype
};

class DemangleV3Oracle : public ::testing::Test {
protected:
  void SetUp() override
  {
    nm = find_on_path("llvm-nm");
    cxxfilt = find_on_path("llvm-cxxfilt");
    if (nm.empty() || cxxfilt.empty())
      GTEST_SKIP() << "llvm-nm or llvm-cxxfilt not on PATH";
  }

  std::vector<std::string> fixture_names()
  {
    std::string object = std::string(WYR_FIXTURE_DIR) + "/cxx98_names.o";
    std::set<std::string> names;
    for (const std::string &line : output_lines("'" + nm + "' -j '" + object + "'"))
      if (line.rfind("_Z", 0) == 0)
        names.insert(line);
    return {names.begin(), names.end()};
  }

  std::vector<std::string> oracle(const std::vector<std::string> &names)
  {
    char path[] = "/tmp/demangle_v3_oracle_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
      return {};
    close(fd);
    {
      std::ofstream out(path);
      for (const std::string &name : names)
        out << name << '\n';
    }
    std::vector<std::string> lines = output_lines("'" + cxxfilt + "' < '" + path + "'");
    unlink(path);
    return lines;
  }

  std::string nm, cxxfilt;
};

TEST_F(DemangleV3Oracle, FixtureNamesMatch)
{
  std::vector<std::string> names = fixture_names();
  ASSERT_GT(names.size(), 150u) << "the fixture object is missing or empty";
  std::vector<std::string> theirs = oracle(names);
  ASSERT_EQ(theirs.size(), names.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string &name = names[i];
    seen.insert(name);
    std::optional<std::string> ours = decode(name);
    if (theirs[i] == name || rejected.count(name)) {
      EXPECT_FALSE(ours.has_value()) << name << " gave " << *ours;
      continue;
    }
    ASSERT_TRUE(ours.has_value()) << name << " should read " << theirs[i];
    auto entry = reviewed.find(name);
    if (entry != reviewed.end())
      EXPECT_EQ(*ours, entry->second) << name;
    else
      EXPECT_EQ(normalise(*ours), normalise(theirs[i])) << name << "\n ours:   " << *ours
                                                        << "\n oracle: " << theirs[i];
  }
  // The tables speak of names the fixture has.
  for (const auto &entry : reviewed)
    EXPECT_TRUE(seen.count(entry.first)) << entry.first << " is not in the fixture";
  for (const std::string &name : rejected)
    EXPECT_TRUE(seen.count(name)) << name << " is not in the fixture";
}

TEST_F(DemangleV3Oracle, LaterProductionsAreRefused)
{
  std::vector<std::string> theirs = oracle(rejected_elsewhere);
  ASSERT_EQ(theirs.size(), rejected_elsewhere.size());
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    EXPECT_NE(theirs[i], rejected_elsewhere[i]) << "the oracle no longer reads it";
    EXPECT_FALSE(decode(rejected_elsewhere[i]).has_value()) << rejected_elsewhere[i];
  }
}

// Today's compilers mark file-static names with "L" (internal linkage);
// they read as the name alone, as the oracle reads them.
TEST_F(DemangleV3Oracle, InternalLinkageNamesReadAsTheirNames)
{
  const std::vector<std::string> names = {"_ZL6helperi", "_ZL3bar", "_ZN12_GLOBAL__N_1L3fooE",
                                          "_ZN1AL1fEv", "_ZL1fPKc"};
  std::vector<std::string> theirs = oracle(names);
  ASSERT_EQ(theirs.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(decode(names[i]).value_or("(null)"), theirs[i]) << names[i];
}

// Every prefix and every one-byte change of every fixture name decodes to
// a text or to null: no crash, no hang, under the sanitizers.
TEST_F(DemangleV3Oracle, DamagedFixtureNamesStaySafe)
{
  std::vector<std::string> names = fixture_names();
  ASSERT_FALSE(names.empty());
  for (const std::string &name : names) {
    for (std::size_t n = 0; n < name.size(); ++n) {
      std::string prefix = name.substr(0, n);
      decode(prefix);
      decode(prefix, 0x8 | 0x10);
      std::free(demangle_v3_java(prefix.c_str()));
      v3_destructor_kind(prefix.c_str());
    }
    for (std::size_t at = 0; at < name.size(); ++at)
      for (int byte = 1; byte < 256; ++byte) {
        std::string changed = name;
        changed[at] = static_cast<char>(byte);
        decode(changed);
      }
  }
}

}  // namespace
