// A language for tests whose grammar and syntax error are functions of the
// test's, made the language expressions are parsed in for the scope's
// lifetime; the expression environment is put back afterwards.
#pragma once

#include "languages/languages.h"
#include "values/expression.h"

class test_language_scope {
public:
  test_language_scope(int (*parse)(), void (*parse_error)(const char *message)) : saved(expression_env)
  {
    record.name = "test";
    record.parse = parse;
    record.parse_error = parse_error;
    record.magic = language_magic;
    current = &record;
    expression_env.active_language = [] { return current; };
    expression_env.parse = [](const language_definition *language) { return language->parse(); };
    expression_env.parse_error = [](const language_definition *language, const char *message) {
      language->parse_error(message);
    };
  }
  ~test_language_scope()
  {
    expression_env = saved;
    current = nullptr;
  }
  test_language_scope(const test_language_scope &) = delete;
  test_language_scope &operator=(const test_language_scope &) = delete;

  const language_definition *language() const { return &record; }

private:
  static inline const language_definition *current = nullptr;
  language_definition record{};
  expression_environment saved;
};
