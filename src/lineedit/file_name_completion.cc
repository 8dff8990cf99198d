// The generators of file names and user names, and the quoting of a file
// name for the line.  Each generator keeps its listing between calls:
// state 0 starts a new one, and the last call closes it.

#include "lineedit/lineedit.h"
#include "lineedit/variables.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <strings.h>

// Produces completions one per call, for paths from a directory scan and for login names from the
// password database. The scan position and the split of the typed text stay in static state
// between calls, so one listing of each kind can be in progress at a time. Matches are allocated
// with malloc and belong to the caller, and null marks the end. The two hooks can change the
// directory before it is opened.
void (*tq_dir_rewrite_hook)(std::string &directory) = nullptr;
int (*tq_dir_complete_hook)(std::string &directory) = nullptr;

namespace {

// unique_ptr does not call its deleter for null, so a failed opendir never reaches closedir.
struct directory_closer {
  void operator()(DIR *directory) const { closedir(directory); }
};

// The listing in progress between calls.
struct file_name_listing {
  std::unique_ptr<DIR, directory_closer> directory;
  std::string opened;  // the directory opened, expanded
  std::string typed;   // the directory as typed, with its '/'
  std::string name_part;
};
file_name_listing listing;

// The result has to be released with free. Running out of memory aborts, so a null from a
// generator is not mistaken for a failed allocation.
char *copy_to_heap(const std::string &text)
{
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (!copy)
    std::abort();
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void start_listing(const char *text)
{
  // Also closes a listing that was left before its end.
  listing = file_name_listing{};
  std::string typed = text ? text : "";
  std::size_t slash = typed.rfind('/');
  std::string directory = ".";
  // "src/ma" splits into "src/" and "ma", while plain "ma" is looked up in ".".
  if (slash != std::string::npos) {
    directory = typed.substr(0, slash + 1);
    listing.name_part = typed.substr(slash + 1);
  } else {
    listing.name_part = typed;
  }
  // Saved before the tilde is expanded, so that matches can keep the prefix the user typed.
  listing.typed = directory;
  if (directory[0] == '~')
    directory = *tilde_expand_one_word(directory.c_str());
  if (tq_dir_rewrite_hook)
    tq_dir_rewrite_hook(directory);
  // Unlike the rewrite hook, which changes just the directory opened, a nonzero result here also
  // changes the prefix shown in the matches.
  if (tq_dir_complete_hook && tq_dir_complete_hook(directory))
    listing.typed = directory;
  listing.opened = directory;
  listing.directory.reset(opendir(directory.c_str()));
  tq_matches_are_files = 1;
}

bool entry_matches(const char *name)
{
  const std::string &part = listing.name_part;
  // With nothing typed after the slash, "." and ".." are left out even when hidden files are
  // wanted.
  if (part.empty()) {
    if (name[0] == '.' && !tq_match_hidden_files)
      return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
  }
  if (tq_completion_ignore_case)
    return strncasecmp(name, part.c_str(), part.size()) == 0;
  return std::strncmp(name, part.c_str(), part.size()) == 0;
}

std::string with_slash(const std::string &directory)
{
  return !directory.empty() && directory.back() == '/' ? directory : directory + "/";
}

// State the user-name generator keeps between calls.
struct user_listing {
  bool tilde = false;
  std::string name_part;
};
user_listing users;

}  // namespace

char *tq_file_name_generator(const char *text, int state)
{
  if (state == 0)
    start_listing(text);
  if (!listing.directory)
    return nullptr;
  while (const dirent *entry = readdir(listing.directory.get())) {
    if (!entry_matches(entry->d_name))
      continue;
    // Applies when no directory was typed; for "./fo" the directory is "./", so its matches keep
    // that prefix.
    if (listing.opened == ".")
      return copy_to_heap(entry->d_name);
    if (tq_expand_tilde && listing.typed[0] == '~')
      return copy_to_heap(with_slash(listing.opened) + entry->d_name);
    return copy_to_heap(with_slash(listing.typed) + entry->d_name);
  }
  listing = file_name_listing{};
  return nullptr;
}

char *tq_user_name_generator(const char *text, int state)
{
  if (state == 0) {
    std::string typed = text ? text : "";
    users.tilde = !typed.empty() && typed[0] == '~';
    users.name_part = users.tilde ? typed.substr(1) : typed;
    // Rewinds the password database, so that the scan starts at its first entry.
    setpwent();
  }
  while (const passwd *entry = getpwent()) {
    if (std::strncmp(entry->pw_name, users.name_part.c_str(), users.name_part.size()) != 0)
      continue;
    if (users.tilde)
      tq_matches_are_files = 1;
    // The tilde taken off for the comparison is put back: "~ro" looks for "ro" and returns
    // "~root".
    return copy_to_heap((users.tilde ? "~" : "") + std::string(entry->pw_name));
  }
  endpwent();
  return nullptr;
}

std::string tq_quote_file_name(const char *text, int /*match_kind*/, char *quote_char)
{
  char quote = tq_word_quote_chars && *tq_word_quote_chars ? tq_word_quote_chars[0] : '"';
  if (quote_char)
    *quote_char = quote;
  // Puts just the opening quote before the name; the character chosen is reported through
  // quote_char.
  return std::string(1, quote) + (text ? text : "");
}
