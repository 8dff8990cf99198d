// The words of a history entry as the shell would split them: blanks
// separate words, quoted stretches and backslashed characters stay inside
// one, and the shell's operators are words of their own.  Yanking an
// argument and history expansion pick words out of an entry by number.

#include "lineedit/lineedit.h"

#include <cstring>

char history_comment_char = 0;

namespace {

bool is_blank(char ch)
{
  return ch == ' ' || ch == '\t';
}

bool is_word_delimiter(char ch)
{
  return ch == ' ' || ch == '\t' || ch == '\n' || std::strchr(";&()|<>", ch) != nullptr;
}

bool is_quote(char ch)
{
  return ch == '"' || ch == '\'' || ch == '`';
}

// The length of the operator at TEXT, or 0.
std::size_t operator_length(const char *text)
{
  char ch = text[0];
  if (ch == '(' || ch == ')' || ch == '\n')
    return 1;
  if (ch == '<' && text[1] == '<' && text[2] == '-')
    return 3;
  if (std::strchr("<>;&|", ch) && text[1] == ch)
    return 2;
  if ((ch == '<' || ch == '>') && text[1] == '&')
    return 2;
  if ((ch == '&' && text[1] == '>') || (ch == '$' && text[1] == '('))
    return 2;
  if (std::strchr("<>;&|", ch))
    return 1;
  return 0;
}

// The end of the plain word that starts at START.
std::size_t plain_word_end(const char *text, std::size_t start)
{
  std::size_t i = start;
  char quote = 0;
  while (text[i]) {
    char ch = text[i];
    if (ch == '\\' && text[i + 1] == '\n') {
      i += 2;
      continue;
    }
    if (ch == '\\' && quote != '\'' && text[i + 1]) {
      i += 2;
      continue;
    }
    if (quote) {
      if (ch == quote)
        quote = 0;
      i++;
      continue;
    }
    if (is_quote(ch)) {
      quote = ch;
      i++;
      continue;
    }
    if (is_word_delimiter(ch))
      break;
    i++;
  }
  return i;
}

struct word_span {
  std::size_t start;
  std::size_t end;
};

std::vector<word_span> word_spans(const char *text)
{
  std::vector<word_span> spans;
  if (!text)
    return spans;
  std::size_t i = 0;
  for (;;) {
    while (is_blank(text[i]))
      i++;
    if (!text[i] || (history_comment_char && text[i] == history_comment_char))
      break;
    std::size_t length = operator_length(text + i);
    std::size_t end = length ? i + length : plain_word_end(text, i);
    spans.push_back({i, end});
    i = end;
  }
  return spans;
}

}  // namespace

std::vector<std::string> history_split_words(const char *text)
{
  std::vector<std::string> words;
  for (const word_span &span : word_spans(text))
    words.emplace_back(text + span.start, span.end - span.start);
  return words;
}

std::optional<std::string> history_word_containing(const char *text, int index)
{
  if (index < 0)
    return std::nullopt;
  for (const word_span &span : word_spans(text))
    if (static_cast<std::size_t>(index) >= span.start && static_cast<std::size_t>(index) < span.end)
      return std::string(text + span.start, span.end - span.start);
  return std::nullopt;
}

std::optional<std::string> history_words_between(int first, int last, const char *text)
{
  std::vector<std::string> words = history_split_words(text);
  long count = static_cast<long>(words.size());
  auto resolve = [count](int number) -> long {
    if (number == HISTORY_LAST_WORD)
      return count - 1;
    if (number < 0)
      return count - 1 + number;
    return number;
  };
  long from = resolve(first);
  long to = resolve(last);
  if (from < 0 || from >= count || to >= count || to < from)
    return std::nullopt;
  std::string joined;
  for (long i = from; i <= to; i++) {
    if (i > from)
      joined.push_back(' ');
    joined += words[static_cast<std::size_t>(i)];
  }
  return joined;
}
