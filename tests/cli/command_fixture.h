// A fixture for tests of the command tables and settings: output and error
// streams are captured, the list roots start empty (and are put back
// afterwards), the pager neither wraps nor prompts unless a test sets a
// width, and sub-list heads made with new_list are emptied at the end.
#pragma once

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "common/literal_grammar.h"
#include "core/capture_fixture.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "values/values.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class command_fixture : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    // Commands run lines through the top level and evaluate expressions
    // through the value layer, as start-up installs them.
    install_top_level();
    install_value_layer();
    grammar.emplace();
    saved_roots = command_list_roots;
    command_list_roots = command_roots{};
    saved_width = chars_per_line;
    saved_height = screen_height;
    chars_per_line = -1;
    screen_height = -1;
    reset_line_counters();
  }

  void TearDown() override
  {
    mark_wrap_point(nullptr);
    for (command_list_element **head : command_root_heads())
      delete_command_list(head);
    for (command_list_element *&head : heads)
      delete_command_list(&head);
    command_list_roots = saved_roots;
    chars_per_line = saved_width;
    screen_height = saved_height;
    reset_line_counters();
    grammar.reset();
    capture_fixture::TearDown();
  }

  // A list head that lives until the end of the test.
  command_list_element **new_list()
  {
    heads.push_back(nullptr);
    return &heads.back();
  }

  // The message of the error BODY raises, or "(no error)".
  std::string error_of(const std::function<void()> &body)
  {
    if (catch_kind(body) == 0)
      return "(no error)";
    return last_error();
  }

  // Looks the words of LINE up ("set", "show" and "info" words in their
  // lists) and runs the element found with the rest as its argument.
  void run(const std::string &line, int from_tty = 0)
  {
    const char *cursor = line.c_str();
    command_list_element *list = command_list_roots.top_list;
    for (auto [word, sub] : {std::pair{"set ", command_list_roots.set_list},
                             std::pair{"show ", command_list_roots.show_list},
                             std::pair{"info ", command_list_roots.info_list}})
      if (line.rfind(word, 0) == 0) {
        cursor += std::char_traits<char>::length(word);
        list = sub;
      }
    command_list_element *c = lookup_command_or_error(&cursor, list, "", 0, 0);
    const char *args = *cursor ? cursor : nullptr;
    if (c->cmd_type != plain_cmd)
      do_setshow_command(args, from_tty, c);
    else
      invoke_command_function(c, args, from_tty);
  }

  // What BODY printed on out_stream.
  std::string output_of(const std::function<void()> &body)
  {
    stream_rewind(out_stream);
    body();
    mark_wrap_point(nullptr);
    return captured_out();
  }

private:
  command_roots saved_roots{};
  int saved_width = 0;
  int saved_height = 0;
  std::deque<command_list_element *> heads;
  // Command arguments are expressions of a literal grammar.
  std::optional<literal_grammar_scope> grammar;
};
