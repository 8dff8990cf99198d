// The words of a command's argument text, split as the argument-vector
// helper splits them (blanks separate, quotes group, a backslash makes the
// next character literal), without the empty word a blank text gives.
#pragma once

#include "support/string_helpers.h"

#include <string>
#include <vector>

inline std::vector<std::string> command_words(const char *text)
{
  std::vector<std::string> words;
  if (text == nullptr)
    return words;
  arg_vector vector(split_into_args(text));
  for (char **word = vector.get(); word != nullptr && *word != nullptr; word++)
    if (**word != '\0')
      words.emplace_back(*word);
  return words;
}
