// Reading one line.  Until editing exists, the prompt is written to standard
// output and a plain line is read from standard input.

#include "lineedit/lineedit.h"

#include <cstdio>
#include <cstdlib>

std::optional<std::string> tq_read_line(const char *prompt)
{
  if (prompt && *prompt) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
  }
  std::string line;
  int c;
  while ((c = std::getc(stdin)) != EOF && c != '\n')
    line.push_back(static_cast<char>(c));
  if (c == EOF && line.empty())
    return std::nullopt;
  return line;
}

std::string tilde_expand_text(const char *text)
{
  std::string s = text ? text : "";
  if (s.empty() || s[0] != '~' || (s.size() > 1 && s[1] != '/'))
    return s;
  const char *home = std::getenv("HOME");
  return std::string(home ? home : "") + s.substr(1);
}
