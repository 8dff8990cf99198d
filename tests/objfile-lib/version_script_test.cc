// The test linker's version scripts: versions in order with their numbers,
// scopes and parents, wildcard matching, and the scripts it refuses.

#include "objfile-lib/drivers/version_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the patterns in list order, and an empty vector for a null list.
std::vector<std::string> texts_of(const version_pattern *pattern)
{
  std::vector<std::string> texts;
  for (; pattern != nullptr; pattern = pattern->next)
    texts.push_back(pattern->pattern);
  return texts;
}

TEST(version_script, versions_scopes_and_parents)
{
  version_script script;
  std::string error;
  ASSERT_TRUE(script.parse("# two versions\nV1 { global: add2; shared_var; local: *; };\n"
                           "V2 { global: f*; } V1;\n",
                           &error))
      << error;
  // The list keeps the order of the script, and named versions are numbered from 1.
  version_node *v1 = script.head;
  ASSERT_NE(v1, nullptr);
  EXPECT_STREQ(v1->name, "V1");
  EXPECT_EQ(v1->version_number, 1u);
  EXPECT_EQ(texts_of(v1->global_patterns), (std::vector<std::string>{"add2", "shared_var"}));
  EXPECT_EQ(texts_of(v1->local_patterns), std::vector<std::string>{"*"});
  // Parsing leaves the index at all ones.
  EXPECT_EQ(v1->name_index, 0xffffffffu);
  version_node *v2 = v1->next;
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->version_number, 2u);
  ASSERT_NE(v2->dependencies, nullptr);
  // The parent is linked as the node itself, not as a name to look up later, hence the comparison
  // with v1.
  EXPECT_EQ(v2->dependencies->version, v1);
  EXPECT_EQ(v2->next, nullptr);
  const version_pattern *wild = v2->global_patterns;
  // The pattern is passed to its own match function, which needs its text: "f*" takes "f_impl" and
  // not "add2".
  EXPECT_TRUE(wild->match(wild, "f_impl"));
  EXPECT_FALSE(wild->match(wild, "add2"));
}

// The name is an empty string, not null, so it can be compared without a check.
TEST(version_script, an_anonymous_version_is_number_zero)
{
  version_script script;
  std::string error;
  ASSERT_TRUE(script.parse("{ global: add2; local: *; };", &error)) << error;
  ASSERT_NE(script.head, nullptr);
  EXPECT_STREQ(script.head->name, "");
  EXPECT_EQ(script.head->version_number, 0u);
}

TEST(version_script, malformed_scripts_are_refused)
{
  struct bad_case {
    const char *text;
    const char *message;
  };
  // Offsets count from 0 and point at what was found in place of the expected token. In "V1 {
  // global: f };" that is the "}" at 15; in "V1 { global: f; }" it is the end of the text, 17. A
  // version can't be its own parent: V1 naming V1 is reported as unknown. An anonymous version is
  // refused both before and after a named one.
  const bad_case cases[] = {
      {"V2 { global: f; } V9;", "version `V2' inherits from unknown version `V9'"},
      {"V1 { global: f; } V1;", "version `V1' inherits from unknown version `V1'"},
      {"V1 { public: f; };", "unknown scope `public'"},
      {"V1 { global: f };", "expected `;' at offset 15"},
      {"V1 { global: f; }", "expected `;' at offset 17"},
      {"V1 global: f; };", "expected `{' at offset 3"},
      {"V1 { global: ; };", "a pattern expected at offset 13"},
      {"{ global: f; }; V2 { global: g; };", "an anonymous version must be the only one"},
      {"V1 { global: f; }; { local: *; };", "an anonymous version must be the only one"},
  };
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.text);
    // A new script for each case, so that no version of a refused one is left for the next.
    version_script script;
    std::string error;
    EXPECT_FALSE(script.parse(c.text, &error));
    EXPECT_EQ(error, c.message);
  }
}

} // namespace
