// The environment vector of the program being debugged.

#include "exec/env_vector.h"

#include <algorithm>
#include <cstring>

// Keeps the NAME=VALUE strings of one environment and answers lookups, assignments and removals
// through a single linear search, find_entry. Changes touch just the strings in entries. The
// pointer array for callers is built from them on request, so pointers handed out earlier go stale
// once an entry changes.
env_vector *program_environment = nullptr;

namespace {

// The index of the first entry NAME=...; entries.size() when none.
std::size_t find_entry(const env_vector *vector, const char *name)
{
  const std::size_t length = std::strlen(name);
  for (std::size_t i = 0; i < vector->entries.size(); i++) {
    const std::string &entry = vector->entries[i];
    // The size test keeps entry[length] inside the string, and the "=" test stops PATH from
    // matching PATHEXT=x.
    if (entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '=')
      return i;
  }
  return vector->entries.size();
}

}  // namespace

env_vector *new_env_vector()
{
  return new env_vector;
}

void free_env_vector(env_vector *vector)
{
  delete vector;
}

void load_process_environment(env_vector *vector, char **environ)
{
  std::size_t count = 0;
  while (environ != nullptr && environ[count] != nullptr)
    count++;
  // With capacity 10 and no entries, 15 new ones give max(20, 15) = 20 and 25 give max(20, 25) =
  // 25.
  if (vector->entries.size() + count > vector->capacity)
    vector->capacity = std::max(vector->capacity + 10, vector->entries.size() + count);
  vector->entries.reserve(vector->capacity);
  for (std::size_t i = 0; i < count; i++)
    vector->entries.emplace_back(environ[i]);
}

const char *const *env_vector_entries(env_vector *vector)
{
  vector->view.clear();
  for (const std::string &entry : vector->entries)
    vector->view.push_back(entry.c_str());
  vector->view.push_back(nullptr);
  return vector->view.data();
}

const char *environment_lookup(const env_vector *vector, const char *name)
{
  const std::size_t at = find_entry(vector, name);
  if (at == vector->entries.size())
    return nullptr;
  // For HOME=/root the offset is 4 + 1 = 5, the start of /root. The pointer aims into the stored
  // entry.
  return vector->entries[at].c_str() + std::strlen(name) + 1;
}

void environment_assign(env_vector *vector, const char *name, const char *value)
{
  std::string entry = std::string(name) + "=" + value;
  const std::size_t at = find_entry(vector, name);
  // Replacing in place keeps the entry's position and needs no room.
  if (at < vector->entries.size()) {
    vector->entries[at] = std::move(entry);
    return;
  }
  if (vector->entries.size() == vector->capacity) {
    vector->capacity += 10;
    vector->entries.reserve(vector->capacity);
  }
  vector->entries.push_back(std::move(entry));
}

void environment_remove(env_vector *vector, const char *name)
{
  const std::size_t at = find_entry(vector, name);
  if (at < vector->entries.size())
    vector->entries.erase(vector->entries.begin() + static_cast<std::ptrdiff_t>(at));
}
