// The line editor's side of completion until completion exists: the
// variables the debugger hands over, and the file-name generator, which
// lists one directory's entries beginning with the typed name.

#include "lineedit/lineedit.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>

completion_entry_fn tq_completion_entry_hook = nullptr;
const char *tq_word_break_chars = nullptr;
const char *tq_word_quote_chars = nullptr;

namespace {

struct directory_closer {
  void operator()(DIR *directory) const { closedir(directory); }
};

// The listing in progress between calls.
struct file_name_listing {
  std::unique_ptr<DIR, directory_closer> directory;
  std::string typed_directory;  // as typed, with its '/'; empty for none
  std::string name_part;
};

file_name_listing listing;

char *copy_to_heap(const std::string &text)
{
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy)
    std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void start_listing(const char *text)
{
  listing.directory.reset();
  std::string typed = text ? text : "";
  std::size_t slash = typed.rfind('/');
  if (slash == std::string::npos) {
    listing.typed_directory.clear();
    listing.name_part = typed;
  } else {
    listing.typed_directory = typed.substr(0, slash + 1);
    listing.name_part = typed.substr(slash + 1);
  }
  std::string path = listing.typed_directory.empty()
                         ? std::string(".")
                         : tilde_expand_text(listing.typed_directory.c_str());
  listing.directory.reset(opendir(path.c_str()));
}

bool entry_matches(const char *name)
{
  if (listing.name_part.empty())
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
  return std::strncmp(name, listing.name_part.c_str(), listing.name_part.size()) == 0;
}

}  // namespace

char *tq_file_name_generator(const char *text, int state)
{
  if (state == 0)
    start_listing(text);
  if (!listing.directory)
    return nullptr;
  while (dirent *entry = readdir(listing.directory.get())) {
    if (entry_matches(entry->d_name))
      return copy_to_heap(listing.typed_directory + entry->d_name);
  }
  listing.directory.reset();
  return nullptr;
}
