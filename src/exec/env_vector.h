// The environment given to the program: NAME=VALUE strings kept in order,
// found by name (a name matches only up to its "="), replaced in place,
// appended at the end and removed with the later entries moving down.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct env_vector {
  // Room before the next growth; grows by 10 (or to the size of a larger
  // process environment).
  std::size_t capacity = 10;
  std::vector<std::string> entries;
  // The null-terminated view env_vector_entries hands out.
  std::vector<const char *> view;
};

env_vector *new_env_vector();
void free_env_vector(env_vector *vector);
// Appends a copy of every entry of ENVIRON.
void load_process_environment(env_vector *vector, char **environ);
// The entries, null-terminated; valid until the vector next changes.
const char *const *env_vector_entries(env_vector *vector);
// The text after "=" of the first entry NAME=...; null when none.
const char *environment_lookup(const env_vector *vector, const char *name);
void environment_assign(env_vector *vector, const char *name, const char *value);
void environment_remove(env_vector *vector, const char *name);

// The program's environment: the debugger's own at start-up.
extern env_vector *program_environment;
