// Text domains and the translation entry: bindings of domains to
// directories, the default domain, and the walk over the user's language
// list to the first catalogue that has the message.

#include "support/catalog.h"

#include "support/catalog_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>

// Finds the translation of a message by trying each language the user asked for, in order, until a
// catalogue has it. The public translate calls all end in catalog_lookup, which joins the domain's
// bound directory, the language and a "category/domain.mo" tail, and leaves finding and reading
// the files to the catalog_files.h functions. Bindings and the default domain are state shared by
// the whole process, changed by catalog_bind_domain and catalog_set_domain and read by later
// lookups. When nothing is found or memory runs out during a lookup, the caller gets its own
// message back.
int catalog_load_count = 0;

namespace {

constexpr const char default_directory[] = "/usr/local/share/locale";
constexpr const char default_domain_name[] = "messages";

struct text_domains {
  // The transparent comparison lets a domain be looked up by string_view without building a
  // std::string first.
  std::map<std::string, std::string, std::less<>> bindings;
  std::string default_domain = default_domain_name;
};

text_domains &domains()
{
  static auto *state = new text_domains; // lives as long as the texts handed out
  return *state;
}

// Translation calls leave errno as they found it.
struct errno_guard {
  // Saved on construction and put back by the destructor, so every return path of catalog_lookup
  // is covered.
  int saved = errno;
  ~errno_guard() { errno = saved; }
};

bool current_directory(std::string &out)
{
  std::string buffer(261, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      // Going through c_str() cuts the text at the NUL getcwd wrote and drops the unused rest of
      // the buffer.
      out = buffer.c_str();
      return true;
    }
    // ERANGE means the buffer was too small, so it grows from 261 to 293, 325 and so on; another
    // error gives up.
    if (errno != ERANGE)
      return false;
    buffer.resize(buffer.size() + 32);
  }
}

const char *first_translation(catalog_file *record, const char *msgid)
{
  if (const char *found = catalog_find_message(record, msgid))
    return found;
  // The record's own file goes first because the successors are less specific variants of the
  // locale.
  for (catalog_file *successor : record->successors)
    if (const char *found = catalog_find_message(successor, msgid))
      return found;
  return nullptr;
}

} // namespace

const char *catalog_bind_domain(const char *domain, const char *directory)
{
  if (domain == nullptr || *domain == '\0')
    return nullptr;
  try {
    auto &bindings = domains().bindings;
    auto it = bindings.find(std::string_view(domain));
    if (directory == nullptr)
      return it != bindings.end() ? it->second.c_str() : default_directory;
    // Binding the same directory again leaves the string alone, so pointers returned earlier stay
    // valid; a different directory may invalidate them.
    if (it == bindings.end())
      it = bindings.emplace(domain, directory).first;
    else if (it->second != directory)
      it->second = directory;
    return it->second.c_str();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

const char *catalog_set_domain(const char *domain)
{
  std::string &current = domains().default_domain;
  if (domain != nullptr) {
    try {
      current = *domain == '\0' ? default_domain_name : domain;
    } catch (const std::bad_alloc &) {
      // The old default stays.
    }
  }
  return current.c_str();
}

const char *catalog_category_name(int category)
{
  // The order must match the category numbers in catalog.h, which index this array.
  static constexpr const char *names[] = {"LC_ALL",     "LC_COLLATE", "LC_CTYPE",   "LC_MONETARY",
                                          "LC_NUMERIC", "LC_TIME",    "LC_MESSAGES"};
  if (category < 0 || category >= static_cast<int>(std::size(names)))
    return "LC_XXX";
  return names[category];
}

const char *catalog_guess_language(int /*category*/, const char *category_name)
{
  // A variable set to the empty text counts as unset: with LANGUAGE empty, LC_ALL and the
  // category's variable unset and LANG "fr", the result is "fr".
  for (const char *variable : {"LANGUAGE", "LC_ALL", category_name, "LANG"}) {
    const char *value = std::getenv(variable);
    if (value != nullptr && *value != '\0')
      return value;
  }
  return "C";
}

const char *catalog_lookup(const char *domain, const char *msgid, int category)
{
  if (msgid == nullptr)
    return nullptr;
  errno_guard keep_errno;
  try {
    if (domain == nullptr)
      domain = domains().default_domain.c_str();
    const char *bound = catalog_bind_domain(domain, nullptr);
    std::string directory = bound != nullptr ? bound : default_directory;
    // A relative binding is resolved against the working directory at each lookup, so it follows a
    // change of directory.
    if (directory[0] != '/') {
      std::string cwd;
      if (!current_directory(cwd))
        return msgid;
      directory = cwd + "/" + directory;
    }
    const char *category_name = catalog_category_name(category);
    std::string languages = catalog_guess_language(category, category_name);
    std::string tail = std::string(category_name) + "/" + domain + ".mo";

    std::string_view rest = languages;
    // With "de::fr:C", "de" is tried, the empty element is skipped, "fr" is tried, and "C" ends
    // the search with the original message. Languages listed after "C" or "POSIX" are not reached.
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string element(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (element.empty())
        continue;
      if (element == "C" || element == "POSIX")
        return msgid;
      catalog_file *record = catalog_find_domain(directory.c_str(), element.c_str(), tail.c_str());
      if (record == nullptr)
        continue;
      // A catalogue without this message does not end the search; the next language gets its turn.
      if (const char *found = first_translation(record, msgid))
        return found;
    }
  } catch (const std::bad_alloc &) {
    // No memory means no translation.
  }
  return msgid;
}

const char *catalog_translate(const char *domain, const char *msgid, int category)
{
  return catalog_lookup(domain, msgid, category);
}

const char *catalog_translate_in_domain(const char *domain, const char *msgid)
{
  return catalog_lookup(domain, msgid, catalog_lc_messages);
}

const char *catalog_translate_default(const char *msgid)
{
  return catalog_lookup(nullptr, msgid, catalog_lc_messages);
}
