// The demangling style setting: a known name selects its style silently, an
// unknown one lists the styles and leaves the one in force (which the
// setting then shows again); and the method part of mangled names, checked
// against llvm-cxxfilt's reading of the same names.

#include "cli/command_fixture.h"

#include "cli/settings.h"

#include "common/external_tools.h"
#include "support/demangle.h"
#include "values/demangle_style.h"
#include "values/values.h"

#include <string>

namespace {

// Keeps the chosen style from reaching other tests: the one in force is saved before the setting
// is initialised and put back after each test.
class demangle_style_test : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    saved_style = active_demangle_style;
    init_demangle_style_setting();
  }

  void TearDown() override
  {
    set_demangle_style(saved_style);
    command_fixture::TearDown();
  }

  // The lookup moves cursor past the command's name, and what is left of the line becomes the
  // argument: "demangle-style lucid" runs the setting with "lucid", while a bare "demangle-style"
  // leaves an empty argument.
  std::string run(command_list_element *list, const char *line)
  {
    return output_of([&] {
      const char *cursor = line;
      command_list_element *c = lookup_command_or_error(&cursor, list, "", 0, 0);
      do_setshow_command(cursor, 0, c);
    });
  }
  std::string show() { return run(command_list_roots.show_list, "demangle-style"); }

private:
  demangle_options saved_style = 0;
};

TEST_F(demangle_style_test, a_known_style_is_chosen_silently)
{
  EXPECT_EQ(active_demangle_style, demangle_style_auto);
  EXPECT_EQ(show(), "The current C++ demangling style is \"auto\".\n");
  EXPECT_EQ(run(command_list_roots.set_list, "demangle-style lucid"), "");
  EXPECT_EQ(active_demangle_style, demangle_style_lucid);
  EXPECT_EQ(show(), "The current C++ demangling style is \"lucid\".\n");
  // The error comes before a new style is stored, so the check after it still finds lucid.
  EXPECT_EQ(error_of([&] { run(command_list_roots.set_list, "demangle-style foo"); }),
            "Undefined item: \"foo\".");
  EXPECT_EQ(active_demangle_style, demangle_style_lucid);
}

TEST_F(demangle_style_test, an_unknown_style_lists_the_styles_and_keeps_the_one_in_force)
{
  // A style other than auto is put in force first, so that keeping it can be told from falling
  // back to the default.
  EXPECT_EQ(output_of([] { choose_demangling_style("arm"); }), "");
  std::string listed = output_of([] { choose_demangling_style("bogus"); });
  EXPECT_EQ(listed,
            "Unknown demangling style `bogus'.\n"
            "The currently understood settings are:\n"
            "\n"
            "none       Demangling disabled\n"
            "auto       Automatic selection based on executable\n"
            "zub        ZUB (jov++) style demangling\n"
            "lucid      Lucid (lcc) style demangling\n"
            "arm        ARM style demangling\n"
            "hp         HP (aCC) style demangling\n"
            "edg        EDG style demangling\n"
            "zub-v3     ZUB (jov++) V3 ABI-style demangling\n"
            "java       Java style demangling\n"
            "pelk       PELK style demangling\n");
  EXPECT_EQ(active_demangle_style, demangle_style_arm);
  EXPECT_EQ(show(), "The current C++ demangling style is \"arm\".\n");

  // An empty name lists without the complaint.
  listed = output_of([] { choose_demangling_style(""); });
  // Searching backwards from position 0 can match only at the very start, so this fails if the
  // complaint line comes first.
  EXPECT_EQ(listed.rfind("The currently understood settings are:\n", 0), 0u) << listed;
  EXPECT_EQ(active_demangle_style, demangle_style_arm);
}

TEST_F(demangle_style_test, the_method_part_of_a_member_functions_name)
{
  struct row {
    const char *physname;
    const char *method;  // null: none
  };
  // The template argument in A::f(B<int>) must not be taken for the method, and operator() carries
  // parentheses in its own name. A plain function, an unmangled name and an empty one have no
  // method part.
  const row rows[] = {
      {"_ZN2ns5Klass6methodEi", "method"},
      {"_ZN1A1fE1BIiE", "f"},
      {"_ZN1AclEi", "operator()"},
      {"_ZNK2ns5Klass3getEv", "get"},
      {"_Z1fi", nullptr},
      {"main", nullptr},
      {"", nullptr},
  };
  for (const row &r : rows) {
    std::optional<std::string> method = physname_method_part(r.physname);
    if (r.method == nullptr) {
      EXPECT_FALSE(method.has_value()) << r.physname << " gave " << method.value_or("");
      continue;
    }
    // Stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(method.has_value()) << r.physname;
    EXPECT_EQ(*method, r.method) << r.physname;
    // The oracle's text holds the method name just before the argument list.
    std::string oracle = output_lines(std::string("llvm-cxxfilt ") + r.physname).at(0);
    // The leading "::" and the trailing "(" pin both ends of the name, so "f" is found in
    // "A::f(B<int>)" as "::f(" and not as a letter of some longer name.
    EXPECT_NE(oracle.find(std::string("::") + r.method + "("), std::string::npos) << oracle;
  }
}

}  // namespace
