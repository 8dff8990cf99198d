// What the language table gives expression building: the language a parse
// runs in, its grammar and syntax error, the dumps of the expression, and
// the evaluator and id of the language an expression was parsed in.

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

language_evaluator_fn own_evaluator(const language_definition *language)
{
  return language != nullptr ? language->evaluate : nullptr;
}

int id_of_language(const language_definition *language)
{
  return language != nullptr ? language->id : language_unknown;
}

}  // namespace

void install_expression_language_hooks()
{
  expression_env.active_language = current_language;
  expression_env.parse = run_grammar;
  expression_env.parse_error = raise_syntax_error;
  expression_env.dump_elements = dump_expression_elements;
  expression_env.dump_tree = dump_expression_tree;
  expression_env.language_evaluator = own_evaluator;
  expression_env.language_id_of = id_of_language;
  expression_env.print_text = print_expression_text;
}
