// A fixture for tests of expression building: a test-only language whose
// grammar is whatever the test hands it (it writes cells through the
// writers and moves the parse cursor), the expression environment answered
// by the test, and output captured.
#pragma once

#include "cli/command_fixture.h"
#include "common/test_language.h"
#include "languages/languages.h"
#include "values/expression.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

class expression_fixture : public command_fixture {
protected:
  static inline std::function<int()> grammar;

  static int test_parse() { return grammar(); }
  static void test_parse_error(const char *message)
  {
    report_error("A %s in expression, near `%s'.", message ? message : "syntax error",
                 parse_cursor);
  }
  void SetUp() override
  {
    command_fixture::SetUp();
    saved_env = expression_env;
    saved_debug = expression_debug;
    language.emplace(test_parse, test_parse_error);
    // A grammar that takes the whole text as one integer.
    grammar = [] {
      emit_integer_literal(0);
      parse_cursor += std::strlen(parse_cursor);
      return 0;
    };
  }

  void TearDown() override
  {
    language.reset();
    expression_env = saved_env;
    expression_debug = saved_debug;
    grammar = nullptr;
    command_fixture::TearDown();
  }

  static void emit_integer_literal(std::int64_t value)
  {
    emit_expr_opcode(OP_LONG);
    emit_expr_type(nullptr);
    emit_expr_integer(value);
    emit_expr_opcode(OP_LONG);
  }

  // The cells as 64-bit integers: an opcode reads as its value.
  static std::vector<std::int64_t> cells_of(const expression_cell *cells, int count)
  {
    std::vector<std::int64_t> out;
    for (int i = 0; i < count; i++)
      out.push_back(cells[i].longconst);
    return out;
  }
  static std::vector<std::int64_t> cells_of(const parsed_expression *expression)
  {
    return cells_of(expression->elts, expression->nelts);
  }

  // Runs BODY as the grammar over TEXT and gives back the expression.
  owned_expression build(const std::function<void()> &body, const char *text = "x")
  {
    grammar = [&body] {
      body();
      parse_cursor += std::strlen(parse_cursor);
      return 0;
    };
    return parse_whole_expression(text);
  }

  std::optional<test_language_scope> language;

private:
  expression_environment saved_env{};
  unsigned saved_debug = 0;
};
