// A grammar for the tests of layers below the languages, which evaluate
// command arguments through the real evaluator: integer literals in C's
// three bases with an optional minus, and names of minimal symbols, which
// stand for their addresses (any other name finds no symbol table).  It is the language expressions are parsed in
// for the scope's lifetime.
#pragma once

#include "common/test_language.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/types.h"
#include "values/value_environment.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

class literal_grammar_scope : public test_language_scope {
public:
  // Literals need no frame, so none is looked for.
  literal_grammar_scope() : test_language_scope(parse, parse_error)
  {
    expression_env.selected_frame_block = [](core_addr *) -> const block * { return nullptr; };
  }

private:
  static void skip_blanks()
  {
    while (*parse_cursor == ' ' || *parse_cursor == '\t')
      parse_cursor++;
  }

  static void emit_long(std::int64_t number)
  {
    emit_expr_opcode(OP_LONG);
    // The built-in types need an architecture, which not every test has.
    static type *const literal_type = create_type(TYPE_CODE_INT, 8, 0, "long long", nullptr);
    emit_expr_type(literal_type);
    emit_expr_integer(number);
    emit_expr_opcode(OP_LONG);
  }

  static std::int64_t read_name()
  {
    const char *start = parse_cursor;
    while (std::isalnum(static_cast<unsigned char>(*parse_cursor)) || *parse_cursor == '_')
      parse_cursor++;
    const std::string name(start, parse_cursor);
    core_addr address = 0;
    kaz_section *section = nullptr;
    if (value_env.minimal_symbol_address == nullptr ||
        !value_env.minimal_symbol_address(name.c_str(), &address, &section))
      report_error("No symbol table is loaded.  Use the \"file\" command.");
    return static_cast<std::int64_t>(address);
  }

  static int parse()
  {
    skip_blanks();
    bool negative = false;
    if (*parse_cursor == '-') {
      negative = true;
      parse_cursor++;
      skip_blanks();
    }
    std::uint64_t value = 0;
    if (std::isdigit(static_cast<unsigned char>(*parse_cursor))) {
      char *end = nullptr;
      errno = 0;
      value = std::strtoull(parse_cursor, &end, 0);
      if (std::isalnum(static_cast<unsigned char>(*end)) || *end == '_')
        report_error("Invalid number \"%.*s\".", static_cast<int>(end - parse_cursor + 1),
                     parse_cursor);
      if (errno == ERANGE)
        report_error("Numeric constant too large.");
      parse_cursor = end;
    } else if (std::isalpha(static_cast<unsigned char>(*parse_cursor)) || *parse_cursor == '_') {
      value = static_cast<std::uint64_t>(read_name());
    } else {
      parse_error("");
    }
    emit_long(static_cast<std::int64_t>(negative ? 0 - value : value));
    skip_blanks();
    if (*parse_cursor != '\0' && !(comma_terminates && *parse_cursor == ','))
      parse_error("");
    return 0;
  }

  static void parse_error(const char *)
  {
    report_error("A syntax error in expression, near `%s'.", parse_cursor);
  }
};
