// Tilde expansion: "~" and "~/..." become the home directory, "~name" and
// "~name/..." that user's home directory, wherever a tilde word begins the
// text or follows a blank or a tab.  A word no directory is found for
// stays as it was typed.

#include "lineedit/editor.h"

#include <cstring>
#include <pwd.h>

const char *const tilde_prefixes[] = {" ~", "\t~", nullptr};
const char *const tilde_suffixes[] = {" ", "\n", nullptr};
std::optional<std::string> (*tilde_pre_expansion_hook)(const char *user) = nullptr;
std::optional<std::string> (*tilde_failure_hook)(const char *user) = nullptr;

namespace {

// Closes the password database however the lookup ends.
struct password_database_closer {
  ~password_database_closer() { endpwent(); }
};

std::optional<std::string> home_of_user(const std::string &user)
{
  if (tilde_pre_expansion_hook)
    if (std::optional<std::string> directory = tilde_pre_expansion_hook(user.c_str()))
      return directory;
  {
    password_database_closer closer;
    if (const passwd *entry = getpwnam(user.c_str()))
      if (entry->pw_dir)
        return std::string(entry->pw_dir);
  }
  if (tilde_failure_hook)
    return tilde_failure_hook(user.c_str());
  return std::nullopt;
}

std::optional<std::string> own_home()
{
  if (const char *home = tq_getenv("HOME"))
    return std::string(home);
  password_database_closer closer;
  if (const char *home = tq_user_home())
    return std::string(home);
  return std::nullopt;
}

// The first of LIST that matches TEXT at AT.
const char *match_at(const char *text, std::size_t at, const char *const *list)
{
  for (const char *const *p = list; *p; p++)
    if (std::strncmp(text + at, *p, std::strlen(*p)) == 0)
      return *p;
  return nullptr;
}

// Where the next tilde word of TEXT begins at or after FROM, or npos.
std::size_t next_tilde_word(const char *text, std::size_t length, std::size_t from)
{
  if (from == length || text[from] == '~')
    return from;
  for (std::size_t at = from; at < length; at++)
    if (const char *prefix = match_at(text, at, tilde_prefixes))
      return at + std::strlen(prefix) - 1;
  return std::string::npos;
}

std::size_t tilde_word_end(const char *text, std::size_t length, std::size_t start)
{
  std::size_t end = start;
  while (end < length && text[end] != '/' && !match_at(text, end, tilde_suffixes))
    end++;
  return end;
}

}  // namespace

std::optional<std::string> tilde_expand_one_word(const char *word)
{
  if (!word)
    return std::nullopt;
  std::string text = word;
  if (text.empty() || text[0] != '~')
    return text;
  std::size_t slash = text.find('/');
  std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? std::string() : text.substr(slash);
  std::optional<std::string> directory = user.empty() ? own_home() : home_of_user(user);
  if (!directory)
    return text;
  return *directory + rest;
}

std::string tilde_expand_text(const char *text)
{
  if (!text)
    return std::string();
  std::size_t length = std::strlen(text);
  std::string result;
  std::size_t at = 0;
  for (;;) {
    std::size_t start = next_tilde_word(text, length, at);
    if (start == std::string::npos) {
      result.append(text + at, length - at);
      break;
    }
    result.append(text + at, start - at);
    std::size_t end = tilde_word_end(text, length, start);
    if (start == at && end == start)
      break;
    std::string expansion =
        *tilde_expand_one_word(std::string(text + start, end - start).c_str());
    // "~/x" with the home directory "/" is "/x", not "//x".
    if (!(expansion == "/" && text[end] == '/'))
      result += expansion;
    at = end;
  }
  return result;
}
