// The prompt as the redisplay draws it: the markers around invisible bytes
// taken out and the visible length counted, a prompt of several lines
// split into the part printed once and the last line redrawn; messages
// shown in the prompt's place, and the prompt set aside meanwhile.

#include "lineedit/display.h"
#include "lineedit/terminal.h"

#include <cstdarg>
#include <cstring>
#include <vector>

const char *tq_shown_prompt = "";
int tq_prompt_columns = 0;

namespace {

prepared_prompt prompt;
// Prompts set aside, innermost last: a numeric argument can be read while
// another one is.
std::vector<prepared_prompt> stashed;

// At most 127 characters.
char message_buffer[128];

// TEXT[0..LENGTH) without the markers, with the invisible bytes noted.
prepared_prompt expand(const char *text, std::size_t length)
{
  prepared_prompt out;
  out.present = true;
  bool invisible = false;
  bool width_reached = false;
  int invisible_count = 0;
  for (std::size_t i = 0; i < length; i++) {
    char ch = text[i];
    if (ch == PROMPT_START_INVISIBLE) {
      invisible = true;
      continue;
    }
    if (ch == PROMPT_END_INVISIBLE && invisible) {
      invisible = false;
      continue;
    }
    out.text.push_back(ch);
    out.invisible.push_back(invisible);
    if (invisible) {
      out.last_invisible = static_cast<int>(out.text.size()) - 1;
      invisible_count++;
      continue;
    }
    out.visible_length++;
    if (!width_reached && out.visible_length == tq_screen_width) {
      width_reached = true;
      out.first_line_invisible = invisible_count;
    }
  }
  if (!width_reached)
    out.first_line_invisible = invisible_count;
  return out;
}

}  // namespace

const prepared_prompt &tq_prepared_prompt()
{
  return prompt;
}

int tq_prepare_prompt(const char *text)
{
  prompt = prepared_prompt{};
  if (!text || !*text)
    return 0;
  const char *last_newline = std::strrchr(text, '\n');
  if (!last_newline) {
    prompt = expand(text, std::strlen(text));
    return prompt.visible_length;
  }
  std::size_t prefix_length = static_cast<std::size_t>(last_newline - text) + 1;
  prepared_prompt prefix = expand(text, prefix_length);
  prompt = expand(last_newline + 1, std::strlen(last_newline + 1));
  prompt.prefix = prefix.text;
  return prefix.visible_length;
}

std::string tq_prompt_without_markers(const char *text)
{
  std::string out;
  bool invisible = false;
  for (const char *p = text ? text : ""; *p; p++) {
    if (*p == PROMPT_START_INVISIBLE) {
      invisible = true;
      continue;
    }
    if (*p == PROMPT_END_INVISIBLE && invisible) {
      invisible = false;
      continue;
    }
    out.push_back(*p);
  }
  return out;
}

void tq_stash_prompt()
{
  stashed.push_back(prompt);
  prompt = prepared_prompt{};
}

void tq_unstash_prompt()
{
  if (stashed.empty())
    return;
  prompt = std::move(stashed.back());
  stashed.pop_back();
}

void tq_unstash_every_prompt()
{
  while (!stashed.empty())
    tq_unstash_prompt();
}

std::string tq_search_prompt(int ch)
{
  tq_stash_prompt();
  const prepared_prompt &saved = stashed.back();
  std::string text = saved.present ? saved.text : (tq_prompt_text ? tq_prompt_text : "");
  text.push_back(static_cast<char>(ch));
  if (saved.present) {
    prompt = saved;
    prompt.text.push_back(static_cast<char>(ch));
    prompt.invisible.push_back(false);
    prompt.visible_length++;
  }
  return text;
}

int tq_show_message(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  std::vsnprintf(message_buffer, sizeof message_buffer, format, args);
  va_end(args);
  tq_shown_prompt = message_buffer;
  tq_redisplay_hook();
  return 0;
}

int tq_hide_message()
{
  tq_shown_prompt = tq_prompt_text ? tq_prompt_text : "";
  tq_redisplay_hook();
  return 0;
}
