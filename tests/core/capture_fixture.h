// A fixture for tests of code that reports: out_stream and err_stream are
// memory streams whose text the test reads, the yes/no questions of the
// internal-problem reporter are answered from a queue (default "no") and
// recorded, and catch_kind runs code under a real catcher.
#pragma once

#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_out.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

inline bool running_under_address_sanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Sets the screen size the pager works with and starts a fresh page.
inline void set_screen(int height, int width)
{
  screen_height = height;
  chars_per_line = width;
  on_width_set();
  reset_line_counters();
}

class capture_fixture : public ::testing::Test {
protected:
  // Answers given in order to the questions asked; "no" once it is empty.
  static inline std::deque<int> answers;
  static inline std::vector<std::string> questions;

  static int answer_query(const char *fmt, va_list args)
  {
    char *text = nullptr;
    if (vasprintf(&text, fmt, args) >= 0) {
      questions.emplace_back(text);
      std::free(text);
    }
    if (answers.empty())
      return 0;
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  void SetUp() override
  {
    if (!out_stream)
      init_standard_streams();
    // Running out of memory is the internal error start-up installs.
    init_allocator();
    saved_out = out_stream;
    saved_err = err_stream;
    saved_query = query_override_fn;
    saved_error_prefix = error_prefix;
    saved_quit_prefix = quit_prefix;
    saved_warning_prefix = warning_prefix;
    out_stream = new_memory_stream();
    err_stream = new_memory_stream();
    query_override_fn = answer_query;
    answers.clear();
    questions.clear();
    create_error_buffer();
    // Each test starts at the left margin of an empty page, whatever the
    // test before it printed.
    reset_line_counters();
  }

  void TearDown() override
  {
    delete_stream(out_stream);
    delete_stream(err_stream);
    out_stream = saved_out;
    err_stream = saved_err;
    query_override_fn = saved_query;
    error_prefix = saved_error_prefix;
    quit_prefix = saved_quit_prefix;
    warning_prefix = saved_warning_prefix;
  }

  std::string captured_err() { return stream_to_string(err_stream); }
  std::string captured_out() { return stream_to_string(out_stream); }
  void clear_captured()
  {
    stream_rewind(err_stream);
    stream_rewind(out_stream);
    questions.clear();
  }

  static std::string last_error()
  {
    char *text = last_error_text();
    std::string copy = text;
    std::free(text);
    return copy;
  }

  // The message of the internal error BODY reports (the questions that
  // follow it cut off), or "" when it reports none.
  std::string internal_error_of(const std::function<void()> &body)
  {
    clear_captured();
    int kind = catch_kind(body);
    std::string err = captured_err();
    std::string::size_type at = err.find("internal-error: ");
    if (kind != RETURN_ERROR || at == std::string::npos)
      return "";
    std::string message = err.substr(at + 16);
    return message.substr(0, message.find("\nA problem internal"));
  }

  // Runs BODY under a catcher that stops everything; the caught kind, or 0.
  static int catch_kind(const std::function<void()> &body, const char *prefix = nullptr)
  {
    int result = 0;
    int kind = 0;
    run_under_catcher(
        [](ui_out *, void *data) {
          (*static_cast<const std::function<void()> *>(data))();
          return 0;
        },
        uiout, const_cast<std::function<void()> *>(&body), &result, &kind, prefix,
        RETURN_MASK_ALL);
    return kind;
  }

private:
  ui_file *saved_out = nullptr;
  ui_file *saved_err = nullptr;
  int (*saved_query)(const char *, va_list) = nullptr;
  const char *saved_error_prefix = nullptr;
  const char *saved_quit_prefix = nullptr;
  const char *saved_warning_prefix = nullptr;
};
