// Locale aliases from "locale.alias" files: each directory of the search
// path is read once, when a name is first not found among the aliases
// already known.

#include "support/catalog_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string_view>
#include <strings.h>

namespace {

constexpr const char alias_search_path[] = "/usr/local/share/locale:.";

struct alias_entry {
  const char *alias;
  const char *value;
};

struct alias_table {
  std::vector<alias_entry> entries; // sorted case-insensitively by alias
  std::deque<std::string> pool;     // a deque never moves what it holds
  std::size_t path_position = 0;
};

alias_table &aliases()
{
  static auto *table = new alias_table;
  return *table;
}

bool alias_before(const alias_entry &a, const alias_entry &b)
{
  return strcasecmp(a.alias, b.alias) < 0;
}

const char *find_alias(const alias_table &table, const char *name)
{
  alias_entry key{name, nullptr};
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key, alias_before);
  if (it != table.entries.end() && strcasecmp(it->alias, name) == 0)
    return it->value;
  return nullptr;
}

bool is_space(char c)
{
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Cuts the word at CP off with a NUL; returns where the text after it starts.
char *end_word(char *cp)
{
  while (*cp != '\0' && !is_space(*cp))
    cp++;
  if (*cp != '\0')
    *cp++ = '\0';
  return cp;
}

} // namespace

std::size_t catalog_read_alias_file(const char *directory, std::size_t length)
{
  std::string file_name(directory, length);
  file_name += "/locale.alias";
  std::FILE *file = std::fopen(file_name.c_str(), "r");
  if (file == nullptr)
    return 0;

  alias_table &table = aliases();
  std::size_t added = 0;
  char line[1024];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strchr(line, '\n') == nullptr) {
      // Only the start of an over-long line counts.
      int c;
      while ((c = std::getc(file)) != EOF && c != '\n') {
      }
    }
    char *cp = line;
    while (is_space(*cp))
      cp++;
    if (*cp == '\0' || *cp == '#')
      continue;
    char *alias = cp;
    cp = end_word(cp);
    while (is_space(*cp))
      cp++;
    if (*cp == '\0')
      continue;
    char *value = cp;
    end_word(cp);
    const char *kept_alias = table.pool.emplace_back(alias).c_str();
    const char *kept_value = table.pool.emplace_back(value).c_str();
    table.entries.push_back({kept_alias, kept_value});
    added++;
  }
  std::fclose(file);
  if (added != 0)
    std::stable_sort(table.entries.begin(), table.entries.end(), alias_before);
  return added;
}

const char *catalog_expand_alias(const char *name)
{
  alias_table &table = aliases();
  for (;;) {
    if (const char *value = find_alias(table, name))
      return value;
    std::string_view path(alias_search_path);
    if (table.path_position >= path.size())
      return nullptr;
    std::size_t end = path.find(':', table.path_position);
    if (end == std::string_view::npos)
      end = path.size();
    std::size_t start = table.path_position;
    table.path_position = end + 1;
    if (end > start)
      catalog_read_alias_file(alias_search_path + start, end - start);
  }
}
