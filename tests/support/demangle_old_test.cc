// The old-scheme decoder through demangle_name: one table of names with
// their options, style and expected text (or none), the bounds that keep
// hostile names from crashing or hanging, and every prefix and one-byte
// change of every name in the table.

#include "support/demangle.h"
#include "support/demangle_depth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct old_case {
  std::string name;
  int options;
  const char *style;
  const char *expected; // null: no decoder accepts the name
};

// Runs a test with a chosen active style and puts the one in force back.
class OldSchemeTest : public ::testing::Test {
protected:
  void TearDown() override { active_demangle_style = saved_style; }

  std::optional<std::string> demangle(const std::string &name, int options, const char *style)
  {
    active_demangle_style = demangle_style_from_name(style);
    char *text = demangle_name(name.c_str(), options);
    std::optional<std::string> result;
    if (text != nullptr)
      result = text;
    std::free(text);
    return result;
  }

  demangle_options saved_style = active_demangle_style;
};

const std::vector<old_case> &old_cases()
{
  static const std::vector<old_case> cases = {
      // Names, suffixes, classes and qualified names.
      {"foo__Fi", 3, "auto", "foo(int)"},
      {"foo__Fi", 0, "auto", "foo"},
      {"bar__3foo", 3, "auto", "foo::bar(void)"},
      {"foo__C3bar", 3, "auto", "bar::foo(void) const"},
      {"foo__S3bar", 3, "auto", "bar::foo(void) static"},
      {"foo__Q23bar3baz", 3, "auto", "bar::baz::foo(void)"},
      {"foo__FQ23bar3bazK0", 3, "auto", "foo(bar::baz, bar)"},
      {"foo__F3barB0", 3, "auto", "foo(bar, bar)"},
      {"bar__14_GLOBAL_$N$foo", 3, "auto", "{anonymous}::bar(void)"},
      {"__3foo", 3, "auto", "foo::foo(void)"},
      {"_$_3foo", 3, "auto", "foo::~foo(void)"},
      {"__opi__3foo", 3, "auto", "foo::operator int(void)"},
      {"type$i__3foo", 3, "auto", "foo::operator int(void)"},
      {"__pl__3fooRC3foo", 3, "auto", "foo::operator+(foo const &)"},
      {"op$assign_plus__3fooi", 3, "auto", "foo::operator+=(int)"},
      {"foo__zub_style__Fi", 3, "zub", "foo__zub_style(int)"},
      // Special names.
      {"_vt$foo", 3, "auto", "foo virtual table"},
      {"__vt_3foo$3bar", 3, "auto", "foo::bar virtual table"},
      {"_3foo$bar", 3, "auto", "foo::bar"},
      {"__tf3foo", 3, "auto", "foo type_info function"},
      {"__ti3foo", 3, "auto", "foo type_info node"},
      {"__thunk_4_bar__3foo", 3, "auto", "virtual function thunk (delta:-4) for foo::bar(void)"},
      {"_GLOBAL_$I$foo", 3, "auto", "global constructors keyed to foo"},
      {"_GLOBAL_$D$foo", 3, "auto", "global destructors keyed to foo"},
      {"_imp__foo__Fi", 3, "auto", "import stub for foo(int)"},
      {"__imp_foo__Fi", 3, "auto", "import stub for foo(int)"},
      // Argument lists and back references.
      {"foo__FiT0", 3, "auto", "foo(int, int)"},
      {"foo__FRC3barT0", 3, "auto", "foo(bar const &, bar const &)"},
      {"foo__Fin2", 3, "auto", "foo(int, int, int)"},
      {"foo__FiN20", 3, "auto", "foo(int, int, int)"},
      {"foo__Fie", 3, "auto", "foo(int,...)"},
      {"foo__Fe", 3, "auto", "foo(...)"},
      {"foo__Fv", 3, "auto", "foo(void)"},
      {"foo__H1Zi_X01_v", 3, "auto", "void foo<int>(int)"},
      // Types.
      {"foo__FPc", 3, "auto", "foo(char *)"},
      {"foo__FRCi", 3, "auto", "foo(int const &)"},
      {"foo__FRCi", 1, "auto", "foo(int &)"},
      {"foo__FCPc", 3, "auto", "foo(char *const)"},
      {"foo__FPCc", 3, "auto", "foo(char const *)"},
      {"foo__FA10_i", 3, "auto", "foo(int [10])"},
      {"foo__FPA10_i", 3, "auto", "foo(int (*)[10])"},
      {"foo__FPFi_v", 3, "auto", "foo(void (*)(int))"},
      {"f__FPM3fooFi_v", 3, "auto", "f(void (foo::*)(int))"},
      {"f__FPM3fooCFi_v", 3, "auto", "f(void (foo::*)(int) const)"},
      {"foo__FUi", 3, "auto", "foo(unsigned int)"},
      {"foo__FSc", 3, "auto", "foo(signed char)"},
      {"foo__FJd", 3, "auto", "foo(__complex double)"},
      {"foo__FI_20_", 3, "auto", "foo(int32_t)"},
      {"foo__FI20", 3, "auto", "foo(int32_t)"},
      // Templates and their arguments.
      {"foo__t3bar1Zi", 3, "auto", "bar<int>::foo(void)"},
      {"foo__t3bar1Zt3baz1Zi", 3, "auto", "bar<baz<int> >::foo(void)"},
      {"foo__t3bar1i5", 3, "auto", "bar<5>::foo(void)"},
      {"foo__t3bar1im5", 3, "auto", "bar<-5>::foo(void)"},
      {"foo__t3bar1c97", 3, "auto", "bar<'a'>::foo(void)"},
      {"foo__t3bar1b1", 3, "auto", "bar<true>::foo(void)"},
      {"foo__t3bar1Pc3foo", 3, "auto", "bar<&foo>::foo(void)"},
      {"f__t1a1Pc5f__Fi", 3, "auto", "a<&f(int)>::f(void)"},
      {"foo__t3bar1iE1pl2W", 3, "auto", "bar<(1 + 2)>::foo(void)"},
      {"foo__t3bar1z2ZZ3baz", 3, "auto", "bar<template <class, class> class baz>::foo(void)"},
      // The ARM family.
      {"__ct__3fooFi", 0x803, "auto", "foo::foo(int)"},
      {"__dt__3fooFv", 0x803, "auto", "foo::~foo(void)"},
      {"__vtbl__3foo__3bar", 0x803, "auto", "bar::foo virtual table"},
      {"__std__foo", 0x803, "auto", "global destructors keyed to foo"},
      {"__sti__foo", 0x803, "auto", "global constructors keyed to foo"},
      {"f__12foo__pt__2_iFv", 0x803, "auto", "foo<int>::f(void)"},
      {"f__12foo__tm__2_iFv", 0x2003, "auto", "foo<int>::f(void)"},
      {"__1foo", 0x403, "auto", "foo"},
      {"foo__XTi_Fi", 0x1003, "auto", "foo<int>(int)"},
      {"f__3fooXTiSP5_Fv", 0x1003, "auto", "foo<int,5>::f(void)"},
      {"foo__3bar", 3, "arm", "bar::foo"},
      // Not names of the scheme.
      {"foo", 3, "auto", nullptr},
      {"foo__", 3, "auto", nullptr},
      {"__not_mangled", 3, "auto", nullptr},
      {"", 3, "auto", nullptr},
      {"foo__Fi", 3, "zub-v3", nullptr},
      // Counts and lengths that run past the name or overflow.
      {"__thunk_4", 3, "auto", nullptr},
      {"foo__t3bar1Pc9foo", 3, "auto", nullptr},
      {"foo__F99999999999a", 3, "auto", nullptr},
      {"bar__99999999999999999999foo", 3, "auto", nullptr},
      {"__vtbl__9foo", 0x803, "auto", nullptr},
      {"__vtbl__3foo__99999999999", 0x803, "auto", nullptr},
      {"foo__Q_99999999_", 3, "auto", nullptr},
      {"foo__H99999999_Zi", 3, "auto", nullptr},
      {"foo__FiT99999999999_", 3, "auto", nullptr},
      {"foo__FiN9999_0", 3, "auto", nullptr},
      {"foo__Fin2000_", 3, "auto", nullptr},
      {"foo__XA9ab_Fi", 0x1003, "auto", nullptr},
      // A character code that is no byte; a malformed parameter reference.
      {"foo__t3bar1c256", 3, "auto", nullptr},
      {"foo__t3bar1iY", 3, "auto", nullptr},
      // A special-name form that fails half-way leaves nothing behind.
      {"__tfi__3foo", 3, "auto", nullptr},
  };
  return cases;
}

TEST_F(OldSchemeTest, TableOfNames)
{
  for (const old_case &c : old_cases()) {
    std::optional<std::string> text = demangle(c.name, c.options, c.style);
    if (c.expected == nullptr)
      EXPECT_FALSE(text.has_value()) << c.name << " gave " << text.value_or("");
    else
      EXPECT_EQ(text.value_or("(null)"), c.expected) << c.name;
  }
}

TEST_F(OldSchemeTest, MarkerCharacterCanBeReplaced)
{
  set_demangle_marker_char('#');
  EXPECT_EQ(demangle("_vt#foo", 3, "auto").value_or("(null)"), "foo virtual table");
  EXPECT_EQ(demangle("_vt$foo", 3, "auto").value_or("(null)"), "foo virtual table");
  EXPECT_EQ(demangle("_3foo.bar", 3, "auto").value_or("(null)"), "foo::bar");
  set_demangle_marker_char('$');
}

std::string repeated(const std::string &piece, int times)
{
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

// Each level re-enters demangle_name for an embedded name.
std::string embedded_names(int levels)
{
  std::string name = "f__Fi";
  for (int i = 0; i < levels; ++i)
    name = "f__t1a1Pc" + std::to_string(name.size()) + name;
  return name;
}

TEST_F(OldSchemeTest, HostileNamesFailAtOnce)
{
  std::string growing = "foo__Fi";
  for (int k = 0; k < 40; ++k)
    growing += "FT" + std::to_string(k) + "T" + std::to_string(k) + "_v";
  const std::vector<std::string> names = {
      std::string(100000, 'P'),
      "foo__F" + std::string(100000, 'P') + "i",
      "foo__F" + std::string(100000, 'C') + "i",
      "foo__F" + repeated("PF", 5000) + "i",
      "foo__" + repeated("t3bar1Z", 5000) + "i",
      "foo__t3bar1i" + std::string(50000, 'E'),
      "foo__Fi" + repeated("N9_0", 20000),
      "foo__Fi" + repeated("T0", 100000),
      "f" + repeated("__1a", 20000),
      repeated("__thunk_1_", 5000) + "f__Fi",
      embedded_names(400),
      growing,
  };
  for (const std::string &name : names)
    for (const char *style : {"auto", "arm", "hp", "edg"})
      EXPECT_FALSE(demangle(name, 3, style).has_value()) << name.substr(0, 40) << " under " << style;
  EXPECT_EQ(demangle(embedded_names(2), 3, "auto").value_or("(null)"), "a<&a<&f(int)>::f(void)>::f(void)");
}

// Names strung from separators, templates and repeats make the decoder try
// each "__" as the end of the function name, and each trial try again: they
// fail within the steps a plain name of their length takes, a few per byte.
TEST_F(OldSchemeTest, NamesBuiltToRetryCostNoMoreThanPlainOnes)
{
  const std::string crafted = "__t1a1Pc55__00000N949_0f__f__A0Fi__t1a_t1a1Pc5__t1a1Pc55__0000000N49_0";
  for (const std::string &name : {crafted + "_1", "foo__F" + crafted, repeated(crafted, 20)}) {
    std::string plain = "foo__F" + std::string(name.size() - 6, 'i');
    ASSERT_TRUE(demangle(plain, 3, "auto").has_value());
    std::size_t plain_steps = demangle_steps_taken();
    EXPECT_FALSE(demangle(name, 3, "auto").has_value()) << name;
    EXPECT_LE(demangle_steps_taken(), 10 * plain_steps) << name;
  }
}

// Every prefix and every one-byte change of every name gives a text or none,
// under each style of the old scheme (and the Ada decoder), without a fault
// the sanitizers would report.
TEST_F(OldSchemeTest, EveryPrefixAndOneByteChangeIsSafe)
{
  const char *styles[] = {"auto", "zub", "lucid", "arm", "hp", "edg", "java", "pelk"};
  for (const old_case &c : old_cases()) {
    const std::string &name = c.name;
    for (std::size_t length = 0; length < name.size(); ++length)
      for (const char *style : styles)
        demangle(name.substr(0, length), 3, style);
    for (std::size_t at = 0; at < name.size(); ++at)
      for (int byte = 1; byte < 256; ++byte) {
        std::string changed = name;
        changed[at] = static_cast<char>(byte);
        demangle(changed, c.options, c.style);
      }
  }
}

} // namespace
