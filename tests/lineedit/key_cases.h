// Tables of keys typed at a fresh editor on a pseudo-terminal and the
// lines they give.
#pragma once

#include "keys.h"
#include "pty_session.h"

#include <gtest/gtest.h>

struct key_case {
  const char *name;
  std::string keys;
  std::vector<std::string> lines;  // the lines read, then the end
};

// The reports of a fresh editor reading lines from KEYS; SETUP runs first
// in the child.
inline std::vector<std::string> lines_typed(const std::string &keys,
                                            const pty_options &options = {},
                                            const std::function<void()> &setup = nullptr)
{
  pty_session session(options, [setup] {
    if (setup)
      setup();
    read_lines_until_eof();
  });
  session.settle();
  session.type(keys);
  return session.finish();
}

// The reports of LINES read and then the end of input.
inline std::vector<std::string> expected(const std::vector<std::string> &lines)
{
  std::vector<std::string> reports;
  for (const std::string &line : lines)
    reports.push_back("line:" + line);
  reports.push_back("eof");
  return reports;
}

inline void check_cases(const std::vector<key_case> &cases, const pty_options &options = {},
                        const std::function<void()> &setup = nullptr)
{
  for (const key_case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_typed(c.keys, options, setup), expected(c.lines));
  }
}
