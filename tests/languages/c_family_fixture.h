// A fixture for the C family's tests: the debugger started as start-up
// leaves it, output captured, a language and input radix chosen per test,
// and the C and C++ fixture programs loaded on demand (each once).
#pragma once

#include "core/capture_fixture.h"

#include "common/debugger_start.h"
#include "languages/languages.h"
#include "symtab/objfiles.h"
#include "symtab/symtab.h"
#include "values/expression.h"
#include "values/types.h"
#include "values/value_object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class c_family_fixture : public capture_fixture {
protected:
  static void SetUpTestSuite() { start_debugger_once(); }

  void SetUp() override
  {
    capture_fixture::SetUp();
    saved_width = chars_per_line;
    saved_height = screen_height;
    chars_per_line = -1;
    screen_height = -1;
    reset_line_counters();
    select_language_by_id(language_c);
    input_radix = 10;
  }

  void TearDown() override
  {
    input_radix = 10;
    select_language_by_id(language_c);
    free_all_chained_values();
    mark_wrap_point(nullptr);
    chars_per_line = saved_width;
    screen_height = saved_height;
    reset_line_counters();
    capture_fixture::TearDown();
  }

private:
  int saved_width = 0;
  int saved_height = 0;

protected:

  // Makes NAME (a program of the fixtures) the program whose symbols are
  // read; the one loaded last stays until another is asked for.
  void load_program(const std::string &name)
  {
    static std::string loaded;
    if (loaded == name)
      return;
    std::string path = std::string(WYR_FIXTURE_DIR) + "/" + name;
    ASSERT_EQ(catch_kind([&] { symbol_file_command(path.c_str(), 0); }), 0) << last_error();
    loaded = name;
  }

  // The message of the error BODY raises, or "(no error)".
  std::string error_of(const std::function<void()> &body)
  {
    if (catch_kind(body) == 0)
      return "(no error)";
    return last_error();
  }

  // What BODY printed on out_stream.
  std::string output_of(const std::function<void()> &body)
  {
    stream_rewind(out_stream);
    body();
    mark_wrap_point(nullptr);
    return captured_out();
  }

  static owned_expression parse(const std::string &text)
  {
    return parse_whole_expression(text.c_str());
  }

  // The groups of EXPRESSION in prefix order, one word per cell that
  // matters: opcode names, type names, integers, names of members.
  static std::string render(const parsed_expression *expression)
  {
    std::string out;
    for (int i = 0; i < expression->nelts;) {
      const element_opcode_row *row = element_opcode_row_of(expression->elts[i].opcode);
      if (!out.empty())
        out += ' ';
      if (row == nullptr || row->name == nullptr) {
        out += "?";
        i++;
        continue;
      }
      out += row->name;
      int cell = i + 1;
      std::string layout = row->layout;
      for (std::size_t k = 1; k + 1 < layout.size(); k++) {
        const expression_cell &c = expression->elts[cell];
        switch (layout[k]) {
        case 't':
          out += std::string(" ") + (c.type && type_name(c.type) ? type_name(c.type) : "?");
          cell++;
          break;
        case 'p': {
          const element_opcode_row *inner = element_opcode_row_of(c.opcode);
          out += std::string(" ") + (inner && inner->name ? inner->name : "?");
          cell++;
          break;
        }
        case 'S': {
          std::int64_t length = c.longconst;
          out += " " + std::string(expression->elts[cell + 1].string, static_cast<std::size_t>(length));
          cell += 2 + static_cast<int>(string_text_cells(length));
          break;
        }
        case 'f':
          out += " " + std::to_string(static_cast<double>(c.doubleconst));
          cell++;
          break;
        case 'i':
        case 'l':
        case 'h':
        case 'n':
          out += " " + std::to_string(c.longconst);
          cell++;
          break;
        default:
          cell++;
          break;
        }
      }
      i = layout.size() > 1 ? cell + 1 : cell;
    }
    return out;
  }

  std::string rendered(const std::string &text)
  {
    std::string out;
    std::string error = error_of([&] { out = render(parse(text).get()); });
    return error == "(no error)" ? out : error;
  }

  // TEXT parsed, or the error it raises.
  std::string parse_error_of(const std::string &text)
  {
    return error_of([&] { parse(text); });
  }
};
