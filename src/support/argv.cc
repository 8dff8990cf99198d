// Argument vectors: splitting a command text into words with shell-like
// quoting, copying and freeing.  Vectors and words are separate C heap
// blocks so that any caller can free them with free_arg_vector.

#include "support/string_helpers.h"

#include <cstdlib>
#include <cstring>

namespace {

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

// A null-terminated vector that grows by doubling; on failure the caller
// frees what was built.
struct arg_vector_builder {
  char **vector = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;

  bool append(const char *word)
  {
    if (count + 2 > capacity) {
      std::size_t wanted = capacity == 0 ? 8 : capacity * 2;
      void *grown = std::realloc(vector, wanted * sizeof(char *));
      if (grown == nullptr)
        return false;
      vector = static_cast<char **>(grown);
      capacity = wanted;
    }
    char *copy = strdup(word);
    if (copy == nullptr)
      return false;
    vector[count++] = copy;
    vector[count] = nullptr;
    return true;
  }

  void discard()
  {
    free_arg_vector(vector);
    vector = nullptr;
  }
};

// Copies one word from TEXT into WORD (which has room for all of TEXT),
// dropping the quotes and escaping backslashes; returns where the word ended.
const char *read_word(const char *text, char *word)
{
  bool single_quoted = false;
  bool double_quoted = false;
  bool escaped = false;
  for (; *text != '\0'; text++) {
    char c = *text;
    if (escaped) {
      escaped = false;
      *word++ = c;
    } else if (c == '\\') {
      escaped = true;
    } else if (single_quoted) {
      if (c == '\'')
        single_quoted = false;
      else
        *word++ = c;
    } else if (double_quoted) {
      if (c == '"')
        double_quoted = false;
      else
        *word++ = c;
    } else if (c == '\'') {
      single_quoted = true;
    } else if (c == '"') {
      double_quoted = true;
    } else if (is_blank(c)) {
      break;
    } else {
      *word++ = c;
    }
  }
  // A backslash at the very end has nothing to escape and is dropped.
  *word = '\0';
  return text;
}

} // namespace

char **split_into_args(const char *text)
{
  if (text == nullptr)
    return nullptr;
  char *word = static_cast<char *>(std::malloc(std::strlen(text) + 1));
  if (word == nullptr)
    return nullptr;

  arg_vector_builder builder;
  while (is_blank(*text))
    text++;
  do {
    text = read_word(text, word);
    if (!builder.append(word)) {
      builder.discard();
      break;
    }
    while (is_blank(*text))
      text++;
  } while (*text != '\0');
  std::free(word);
  return builder.vector;
}

char **copy_arg_vector(char *const *vector)
{
  if (vector == nullptr)
    return nullptr;
  std::size_t count = 0;
  while (vector[count] != nullptr)
    count++;
  auto **copy = static_cast<char **>(std::malloc((count + 1) * sizeof(char *)));
  if (copy == nullptr)
    return nullptr;
  for (std::size_t i = 0; i < count; i++) {
    copy[i] = strdup(vector[i]);
    if (copy[i] == nullptr) {
      free_arg_vector(copy); // stops at the failed, null slot
      return nullptr;
    }
  }
  copy[count] = nullptr;
  return copy;
}

void free_arg_vector(char **vector)
{
  if (vector == nullptr)
    return;
  for (char **word = vector; *word != nullptr; word++)
    std::free(*word);
  std::free(vector);
}
