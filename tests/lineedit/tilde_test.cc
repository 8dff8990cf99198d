// Tilde expansion of a word and of every tilde word in a text, with the
// home directory from HOME and other users' from the password database
// or the hooks.

#include "lineedit/lineedit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// Checks tilde expansion against a home directory the fixture fixes at /h, so that the expected
// texts do not depend on who runs the tests. HOME and the two hooks are state of the whole
// process: the fixture puts HOME back and clears the hooks after each test, and the tests change
// them freely in between. Names of other users are tried against the password database and against
// the hooks.
class tilde : public testing::Test {
protected:
  void SetUp() override
  {
    const char *home = std::getenv("HOME");
    // Copied, because the setenv below may invalidate the pointer from getenv. An unset HOME is
    // kept apart from an empty one, so that TearDown can unset it again.
    saved_home = home ? std::optional<std::string>(home) : std::nullopt;
    setenv("HOME", "/h", 1);
  }
  void TearDown() override
  {
    if (saved_home)
      setenv("HOME", saved_home->c_str(), 1);
    else
      unsetenv("HOME");
    tilde_pre_expansion_hook = nullptr;
    tilde_failure_hook = nullptr;
  }
  std::optional<std::string> saved_home;
};

TEST_F(tilde, texts)
{
  struct text_case {
    const char *text;
    const char *expanded;
  };
  // A tilde counts only at the start of the text or after a blank or tab, so a~b and x/~/y stay,
  // and ~/a/~/b changes once. An unknown user's word stays as typed.
  const std::vector<text_case> cases = {
      {"cd ~/x", "cd /h/x"},
      {"~", "/h"},
      {"~/src", "/h/src"},
      {"cd ~", "cd /h"},
      {"a~b", "a~b"},
      {"no tilde at all", "no tilde at all"},
      {"", ""},
      {"~nosuchuser/x", "~nosuchuser/x"},
      {"x ~nosuchuser", "x ~nosuchuser"},
      {"a\t~/b c ~", "a\t/h/b c /h"},
      {"~/a ~/b", "/h/a /h/b"},
      {"x/~/y", "x/~/y"},
      {"~/a/~/b", "/h/a/~/b"},
  };
  for (const text_case &c : cases)
    EXPECT_EQ(tilde_expand_text(c.text), c.expanded) << c.text;
  EXPECT_EQ(tilde_expand_text(nullptr), "");
}

TEST_F(tilde, a_home_of_slash_makes_no_double_slash)
{
  // Plain substitution would turn ~/x into //x; the home's slash gives way only when another
  // follows, so a lone ~ is still /.
  setenv("HOME", "/", 1);
  EXPECT_EQ(tilde_expand_text("~/x"), "/x");
  EXPECT_EQ(tilde_expand_text("cd ~"), "cd /");
  EXPECT_EQ(tilde_expand_text("~"), "/");
}

TEST_F(tilde, other_users)
{
  const passwd *root = getpwuid(0);
  ASSERT_NE(root, nullptr);
  std::string root_home = root->pw_dir;
  EXPECT_EQ(tilde_expand_text(("~" + std::string(root->pw_name) + "/x").c_str()),
            root_home + "/x");

  tilde_pre_expansion_hook = [](const char *) -> std::optional<std::string> { return "/u"; };
  EXPECT_EQ(tilde_expand_text("x ~y ~z"), "x /u /u");
  EXPECT_EQ(tilde_expand_text("~/own"), "/h/own") << "the hook is asked only for ~user";

  // Returning nullopt declines, and the lookup goes on to the password database and then to the
  // failure hook.
  tilde_pre_expansion_hook = [](const char *) -> std::optional<std::string> {
    return std::nullopt;
  };
  // The hook receives the bare name, without tilde or path: nosuchuser gives /lost/nosuchuser, and
  // the rest, /x, is added after it.
  tilde_failure_hook = [](const char *user) -> std::optional<std::string> {
    return std::string("/lost/") + user;
  };
  EXPECT_EQ(tilde_expand_text("~nosuchuser/x"), "/lost/nosuchuser/x");
  EXPECT_EQ(tilde_expand_text(("~" + std::string(root->pw_name)).c_str()), root_home)
      << "the failure hook only for users the database does not know";
}

TEST_F(tilde, one_word)
{
  // Null gives no value here, unlike tilde_expand_text, which gives an empty string.
  EXPECT_EQ(tilde_expand_one_word(nullptr), std::nullopt);
  EXPECT_EQ(tilde_expand_one_word("x~"), "x~");
  EXPECT_EQ(tilde_expand_one_word("~/a b ~/c"), "/h/a b ~/c") << "one word, expanded once";
  // Without HOME the password database gives the user's own directory.
  unsetenv("HOME");
  const passwd *own = getpwuid(getuid());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(tilde_expand_one_word("~/f"), std::string(own->pw_dir) + "/f");
}

}  // namespace
