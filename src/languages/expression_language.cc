// What the language table gives expression building: the language a parse
// runs in, its grammar and syntax error, and the dumps of the expression.

#include "languages/languages.h"

#include "core/errors.h"
#include "values/expression.h"

namespace {

const language_definition *current_language()
{
  return active_language;
}

int run_grammar(const language_definition *language)
{
  return language->parse();
}

void raise_syntax_error(const language_definition *language, const char *message)
{
  language->parse_error(message);
}

}  // namespace

void install_expression_language_hooks()
{
  expression_env.active_language = current_language;
  expression_env.parse = run_grammar;
  expression_env.parse_error = raise_syntax_error;
  expression_env.dump_elements = dump_expression_elements;
  expression_env.dump_tree = dump_expression_tree;
}
