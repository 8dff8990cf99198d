// The demangling entry: which decoder a style and the options select, the
// style table and its setters, the Ada decoder, and the conversions between
// old-scheme operator codes and operator text with the caller's buffer.

#include "support/demangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Drives the demangler's public entry points from tables of names and expected results. The active
// style is a global that steers demangle_name, so the fixture notes it when it is built and
// restores it after each test; a test may therefore change it freely. Results come back as
// allocated C strings, which are turned into optional strings so that a refusal (null) stays
// distinct from a name handed back unchanged. The operator tests instead pass a buffer of their
// own and check which bytes were written.
class DemangleEntryTest : public ::testing::Test {
protected:
  void TearDown() override { active_demangle_style = saved_style; }

  // Takes ownership of the text: it is copied first and then freed, so the pointer must not be
  // used afterwards. Null is allowed and gives an empty optional.
  static std::optional<std::string> taken(char *text)
  {
    std::optional<std::string> result;
    if (text != nullptr)
      result = text;
    std::free(text);
    return result;
  }

  // Initialised when the fixture object is built, which happens anew for each test and before its
  // body runs.
  demangle_options saved_style = active_demangle_style;
};

TEST_F(DemangleEntryTest, StyleAndOptionsChooseTheDecoder)
{
  struct dispatch_case {
    const char *style;
    const char *name;
    int options;
    const char *expected;
  };
  // For foo__Fi, 0x103 carries the style bit 0x100 and overrides the active zub-v3, whereas 0x4003
  // carries 0x4000, the value of zub-v3, and makes the same name fail under auto.
  const std::vector<dispatch_case> cases = {
      {"none", "_Z3foov", 3, "_Z3foov"},
      {"none", "foo__Fi", 0x803, "foo__Fi"},
      {"auto", "_Z3fooi", 3, "foo(int)"},
      {"auto", "foo__Fi", 3, "foo(int)"},
      {"auto", "foo__Fi", 0, "foo"},
      {"zub-v3", "_Z3fooi", 3, "foo(int)"},
      {"zub-v3", "foo__Fi", 3, nullptr},
      // Style bits in the options win over the active style.
      {"zub-v3", "foo__Fi", 0x103, "foo(int)"},
      {"auto", "foo__Fi", 0x4003, nullptr},
      {"zub", "_Z3fooi", 3, nullptr},
      // The Java flavour hands back any name that is not a V3 one.
      {"java", "_Z3fooPi", 3, "foo(int)"},
      {"java", "foo__Fi", 3, "foo__Fi"},
      // Under "pelk" only the Ada decoder runs.
      {"pelk", "ada__text_io__put", 3, "ada.text_io.put"},
      {"pelk", "_Z3foov", 3, "<_Z3foov>"},
      {"pelk", "foo__Fi", 3, "<foo__Fi>"},
  };
  for (const dispatch_case &c : cases) {
    // A result of 0 means the style was refused, and the following lines would then run under the
    // previous style, so the test stops here.
    ASSERT_NE(set_demangle_style(demangle_style_from_name(c.style)), 0) << c.style;
    std::optional<std::string> text = taken(demangle_name(c.name, c.options));
    if (c.expected == nullptr)
      EXPECT_FALSE(text.has_value()) << c.style << " " << c.name << " gave " << text.value_or("");
    else
      EXPECT_EQ(text.value_or("(null)"), c.expected) << c.style << " " << c.name;
  }
}

TEST_F(DemangleEntryTest, StyleTableAndSetters)
{
  // Expects the initial style, so it relies on the other tests having restored it.
  EXPECT_EQ(active_demangle_style, 0x100);
  const char *names[] = {"none", "auto", "zub", "lucid", "arm", "hp", "edg", "zub-v3", "java", "pelk"};
  for (std::size_t i = 0; i < demangle_style_count; ++i) {
    EXPECT_STREQ(demangle_style_table[i].name, names[i]);
    EXPECT_EQ(demangle_style_from_name(names[i]), demangle_style_table[i].style);
    EXPECT_EQ(set_demangle_style(demangle_style_table[i].style), demangle_style_table[i].style);
    EXPECT_EQ(active_demangle_style, demangle_style_table[i].style);
  }
  // The entry just past the count is a terminator with a null name, so the table can also be
  // walked without the count.
  EXPECT_EQ(demangle_style_table[demangle_style_count].name, nullptr);
  EXPECT_EQ(demangle_style_from_name("zub-v3"), 0x4000);
  EXPECT_EQ(demangle_style_from_name("ZUB"), 0);
  EXPECT_STREQ(demangle_style_table[7].description, "ZUB (jov++) V3 ABI-style demangling");

  // A valid style is set first so that the refusals can be seen to leave it in place. 0x300 joins
  // two bits, 0x100 and 0x200, and is no single style.
  set_demangle_style(0x800);
  EXPECT_EQ(set_demangle_style(0x10), 0);
  EXPECT_EQ(set_demangle_style(0x300), 0);
  EXPECT_EQ(active_demangle_style, 0x800);
}

TEST_F(DemangleEntryTest, AdaNames)
{
  struct ada_case {
    const char *name;
    const char *expected;
  };
  // There are three outcomes: decoded text, null, or the name in angle brackets when it does not
  // follow the encoding. A name already in brackets is not wrapped again. A trailing number or
  // ___X is dropped, but ___Y makes the whole name unacceptable.
  const std::vector<ada_case> cases = {
      {"ada__text_io__put", "ada.text_io.put"},
      {"foo", nullptr},
      {"_ada_main", "main"},
      {"pkg__proc__2", "pkg.proc"},
      {"name$1", "name"},
      {"pkg__proc___X", "pkg.proc"},
      {"pkg__proc___Y", "<pkg__proc___Y>"},
      {"Foo", "<Foo>"},
      {"_foo", "<_foo>"},
      {"<foo>", "<foo>"},
      {"a__b", "a.b"},
      // No character before the digits: nothing to look at there.
      {"123", nullptr},
      {"", nullptr},
      {"_ada_7", "7"},
  };
  for (const ada_case &c : cases) {
    std::optional<std::string> text = taken(demangle_ada_name(c.name));
    if (c.expected == nullptr)
      EXPECT_FALSE(text.has_value()) << c.name << " gave " << text.value_or("");
    else
      EXPECT_EQ(text.value_or("(null)"), c.expected) << c.name;
    // The style bit in the options selects the Ada decoder whatever style is active, and both
    // routes must agree, null included.
    EXPECT_EQ(taken(demangle_name(c.name, demangle_style_pelk)), text) << c.name;
  }
}

TEST_F(DemangleEntryTest, OperatorNames)
{
  struct operator_case {
    const char *name;
    int options;
    const char *expected; // null: not an operator name
  };
  // The two __opPCc rows differ only in the options: with 2 the const is kept, with 0 it is left
  // out.
  const std::vector<operator_case> cases = {
      {"__pl", 0, "operator+"},
      {"__apl", 0, "operator+="},
      {"__nw", 0, "operator new"},
      {"__sz", 0, "operator sizeof "},
      {"op$plus", 0, "operator+"},
      {"op$assign_plus", 0, "operator+="},
      {"op.assign_bit_ior", 0, "operator|="},
      {"type$i", 0, "operator int"},
      {"__opi", 0, "operator int"},
      {"__opPCc", 2, "operator char const *"},
      {"__opPCc", 0, "operator char *"},
      {"__xyz", 0, nullptr},
      {"__xy", 0, nullptr},
      {"op$nothing", 0, nullptr},
      {"plain", 0, nullptr},
  };
  for (const operator_case &c : cases) {
    char buffer[64];
    // The filler has no NUL, so a call that wrote nothing could not pass for one that stored an
    // empty string.
    std::memset(buffer, 'x', sizeof buffer);
    int found = demangle_operator_name(c.name, buffer, sizeof buffer, c.options);
    // The result is compared with a bool, so success must be exactly 1.
    EXPECT_EQ(found, c.expected != nullptr) << c.name;
    EXPECT_STREQ(buffer, c.expected ? c.expected : "") << c.name;
  }
}

TEST_F(DemangleEntryTest, OperatorTextThatDoesNotFitIsRefused)
{
  // "operator int" and its NUL need 13 bytes.
  char exact[13];
  EXPECT_EQ(demangle_operator_name("__opi", exact, sizeof exact, 0), 1);
  EXPECT_STREQ(exact, "operator int");

  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  // The size given is 12, one byte short, though the array has 16. Only the first byte may change,
  // to make an empty string; the filler after it shows that no partial text was written.
  EXPECT_EQ(demangle_operator_name("__opi", buffer, 12, 0), 0);
  EXPECT_EQ(buffer[0], '\0');
  for (std::size_t i = 1; i < sizeof buffer; ++i)
    EXPECT_EQ(buffer[i], '#') << i;

  // A type name of 300 letters needs 9 bytes for "operator " and one for the NUL, 310 in all
  // against the 200 allowed. The array is larger than that, so a write past the limit would still
  // land in it and be noticed.
  std::string long_type = "__op300" + std::string(300, 'k');
  char small[256];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(demangle_operator_name(long_type.c_str(), small, 200, 0), 0);
  EXPECT_EQ(small[0], '\0');
  for (std::size_t i = 1; i < sizeof small; ++i)
    ASSERT_EQ(small[i], '#') << i;

  // With size 0 there is no room even for the NUL, so the byte must stay untouched.
  char none[1] = {'#'};
  EXPECT_EQ(demangle_operator_name("__pl", none, 0, 0), 0);
  EXPECT_EQ(none[0], '#');
}

TEST_F(DemangleEntryTest, MangleOperatorName)
{
  // Option 2 selects the short codes and 0 the long names. The text is what follows the word
  // operator, so new needs its leading space, and without it the lookup gives null.
  EXPECT_STREQ(mangle_operator_name("+", 2), "pl");
  EXPECT_STREQ(mangle_operator_name("+", 0), "plus");
  EXPECT_STREQ(mangle_operator_name("*", 0), "mult");
  EXPECT_STREQ(mangle_operator_name("*=", 2), "amu");
  EXPECT_STREQ(mangle_operator_name(" new", 2), "nw");
  EXPECT_EQ(mangle_operator_name("new", 2), nullptr);
  EXPECT_EQ(mangle_operator_name("<=>", 2), nullptr);
}

} // namespace
