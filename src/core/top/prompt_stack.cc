// The prompt stack of the event-driven top level: annotations and commands
// that run the target push a level to change the prompt for a while, and a
// prompt the user sets meanwhile outlives the level.  The bottom level's
// prompt is the prompt setting's text itself, so "show prompt" always tells
// the prompt that comes back.

#include "core/top/event_top.h"

#include "core/errors.h"
#include "core/top/prompt.h"
#include "core/top/top.h"

#include <array>

namespace {

// Index 0 is the bottom level; its prompt lives in prompt_text.
std::array<prompt_level, prompt_stack_size> levels;
int top_index = 0;

std::string level_prompt(int index)
{
  if (index == 0)
    return prompt_text ? prompt_text : "";
  return levels[index].prompt;
}

void set_level_prompt(int index, const std::string &prompt)
{
  if (index == 0)
    set_prompt_text(prompt.c_str());
  else
    levels[index].prompt = prompt;
}

// The pushed level's prompt formatted like the prompt setting's.
std::string formatted(const std::string &text)
{
  if (prompt_escape_char == 0)
    return text;
  std::string result;
  int done = guarded_call(
      [&] {
        result = format_prompt(text.c_str(), prompt_escape_char, evaluate_prompt_expression);
        return 1;
      },
      "bad formatted prompt: ", RETURN_MASK_ERROR);
  return done ? result : text;
}

}  // namespace

void init_prompt_stack(const char *prompt)
{
  for (prompt_level &level : levels)
    level = prompt_level{};
  top_index = 0;
  set_prompt_text(prompt);
}

void enter_prompt_level(const char *prefix, const char *prompt, const char *suffix)
{
  if (top_index + 1 >= prompt_stack_size)
    report_internal_error(__FILE__, __LINE__, "The prompt stack is full (%d levels).",
                          prompt_stack_size);
  prompt_level level{prefix ? prefix : "", prompt ? prompt : level_prompt(top_index),
                     suffix ? suffix : ""};
  levels[++top_index] = std::move(level);
}

void leave_prompt_level()
{
  if (top_index == 0)
    report_internal_error(__FILE__, __LINE__, "The prompt stack has no level to leave.");
  std::string prompt = levels[top_index].prompt;
  if (!prompt.empty() && prompt != level_prompt(top_index - 1))
    set_level_prompt(top_index - 1, prompt);
  levels[top_index] = prompt_level{};
  top_index--;
}

prompt_level top_prompt_level()
{
  prompt_level level = levels[top_index];
  level.prompt = level_prompt(top_index);
  return level;
}

void set_top_prompt(const char *prompt)
{
  set_level_prompt(top_index, prompt ? prompt : "");
}

int prompt_stack_depth()
{
  return top_index;
}

std::string full_prompt()
{
  const prompt_level &top = levels[top_index];
  std::string prompt = top_index == 0 ? current_prompt() : formatted(top.prompt);
  return top.prefix + prompt + top.suffix;
}
