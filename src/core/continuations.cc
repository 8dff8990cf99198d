// The two lists of continuation steps that asynchronous execution commands
// leave behind: the main list, run when the command completes, and the
// intermediate list, run at each intermediate stop.

#include "core/cleanups.h"

#include "core/memory.h"

#include <cstdlib>

static async_completion_step *completion_steps = nullptr;
static async_completion_step *intermediate_steps = nullptr;

static void push_step(async_completion_step **list, cleanup_fn function, void *arg)
{
  auto *step = static_cast<async_completion_step *>(alloc_or_die(sizeof(async_completion_step)));
  step->function = function;
  step->arg = arg;
  step->next = *list;
  *list = step;
}

static void free_steps(async_completion_step *step)
{
  while (step) {
    async_completion_step *next = step->next;
    std::free(step);
    step = next;
  }
}

// Owns the steps taken from a list that have not run yet, so a step that
// throws does not leave the rest allocated: they are freed, not run, as
// the throw abandons the completion they belonged to.
struct taken_steps {
  async_completion_step *rest;
  ~taken_steps() { free_steps(rest); }
};

static void run_steps(async_completion_step **list)
{
  taken_steps taken{*list};
  *list = nullptr;
  while (taken.rest) {
    async_completion_step *step = taken.rest;
    taken.rest = step->next;
    cleanup_fn function = step->function;
    void *arg = step->arg;
    std::free(step);
    function(arg);
  }
}

static void drop_steps(async_completion_step **list)
{
  free_steps(*list);
  *list = nullptr;
}

void push_completion_step(cleanup_fn function, void *arg)
{
  push_step(&completion_steps, function, arg);
}

void run_completion_steps()
{
  run_steps(&completion_steps);
}

void drop_completion_steps()
{
  drop_steps(&completion_steps);
}

void push_intermediate_step(cleanup_fn function, void *arg)
{
  push_step(&intermediate_steps, function, arg);
}

void run_intermediate_steps()
{
  run_steps(&intermediate_steps);
}

void drop_intermediate_steps()
{
  drop_steps(&intermediate_steps);
}
