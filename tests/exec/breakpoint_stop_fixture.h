// A fixture for breakpoints in a running program: the call_chain program
// over the test target, the console's structured output, and expressions
// of a small test grammar (decimal numbers, the program's data symbols as
// int lvalues, "fail" for something that cannot be evaluated) for
// conditions and watched expressions.
#pragma once

#include "call_chain_fixture.h"

#include "cli/cli.h"
#include "cli/scripts.h"
#include "common/test_language.h"
#include "core/cli_out.h"
#include "exec/stop_chain.h"
#include "symtab/buildsym.h"
#include "languages/languages.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/value_object.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

class breakpoint_stop_fixture : public call_chain_fixture {
protected:
  void SetUp() override
  {
    call_chain_fixture::SetUp();
    if (IsSkipped())
      return;
    // Reading the program's symbols re-set the breakpoints, which made run
    // control's own; each test starts from an empty list.
    while (breakpoint_list != nullptr)
      delete_breakpoint_record(breakpoint_list);
    saved_uiout = uiout;
    uiout = new_console_uiout(out_stream);
    saved_env = expression_env;
    language.emplace(test_parse, test_parse_error);
    expression_env.selected_frame_block = [](core_addr *) -> const block * { return nullptr; };
    names = &data_symbols;
    register_builtin_commands();
  }

  void TearDown() override
  {
    if (saved_uiout != nullptr) {
      clear_stop_chain(&chain);
      clear_stop_chain(&stop_chain);
      while (breakpoint_list != nullptr)
        delete_breakpoint_record(breakpoint_list);
      set_breakpoint_count(0);
      delete_console_uiout(uiout);
      uiout = saved_uiout;
      language.reset();
      expression_env = saved_env;
      free_all_chained_values();
    }
    call_chain_fixture::TearDown();
  }

  // A user breakpoint of KIND at PC, numbered as the break command numbers
  // them.
  breakpoint_record *user_breakpoint(core_addr pc, breakpoint_kind kind = bp_breakpoint)
  {
    breakpoint_record *b = new_breakpoint_record({nullptr, nullptr, 0, pc}, kind);
    set_breakpoint_count(breakpoint_count + 1);
    b->number = breakpoint_count;
    b->disposition = disp_donttouch;
    return b;
  }

  breakpoint_record *watchpoint(const char *text, breakpoint_kind kind = bp_hardware_watchpoint)
  {
    breakpoint_record *b = user_breakpoint(0, kind);
    b->watch_expression = parse_whole_expression(text);
    b->watch_expression_text = copy_breakpoint_text(text);
    return b;
  }

  static void set_commands(breakpoint_record *b, const std::vector<std::string> &lines)
  {
    control_node **tail = &b->commands;
    for (const std::string &line : lines) {
      *tail = new control_node;
      (*tail)->line = line;
      tail = &(*tail)->next;
    }
  }

  void store_counter(core_addr value) { store_word(data_symbols.at("counter").address, value); }

  // The program stopped with its pc at PC: the chain of that stop.
  bpstat *stop_at(core_addr pc, int not_at_breakpoint = 0)
  {
    clear_stop_chain(&chain);
    target->set_register(i386_eip_regnum, pc);
    invalidate_all_registers();
    discard_frame_chain();
    core_addr stop_pc = pc;
    chain = build_stop_chain(&stop_pc, not_at_breakpoint);
    last_stop_pc = stop_pc;
    return chain;
  }

  int decision() { return stop_chain_decision(chain).main_action; }

  bpstat *chain = nullptr;
  core_addr last_stop_pc = 0;

private:
  static inline const std::map<std::string, nm_symbol> *names = nullptr;

  static int test_parse()
  {
    while (*parse_cursor == ' ')
      parse_cursor++;
    const char *start = parse_cursor;
    while (std::isalnum(static_cast<unsigned char>(*parse_cursor)) || *parse_cursor == '_')
      parse_cursor++;
    const std::string word(start, parse_cursor);
    if (word.empty())
      return 1;
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
      emit_long(std::stoll(word));
    } else if (word == "fail") {
      emit_expr_opcode(OP_TYPE);
      emit_expr_type(builtin_type_int);
      emit_expr_opcode(OP_TYPE);
    } else {
      auto found = names->find(word);
      if (found == names->end())
        return 1;
      emit_long(static_cast<std::int64_t>(found->second.address));
      emit_expr_opcode(UNOP_MEMVAL);
      emit_expr_type(builtin_type_int);
      emit_expr_opcode(UNOP_MEMVAL);
    }
    return 0;
  }
  static void emit_long(std::int64_t number)
  {
    emit_expr_opcode(OP_LONG);
    emit_expr_type(builtin_type_int);
    emit_expr_integer(number);
    emit_expr_opcode(OP_LONG);
  }
  static void test_parse_error(const char *) { report_error("A syntax error in expression."); }

  ui_out *saved_uiout = nullptr;
  expression_environment saved_env{};
  std::optional<test_language_scope> language;
};
