// The command tables: look-up through nested lists (abbreviations, exact
// names, the lower-case retry, aliases, ambiguity), the errors for unknown
// words, replacement of elements that aliases and hooks still name, the
// deprecation warning, the help listings and completion.

#include "cli/command_tables.h"
#include "cli/settings.h"

#include "command_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared by every test here and outliving each of them, so a fixture whose tests read it clears it
// in SetUp. Entries stay in call order, which lets a test compare the whole vector at once.
std::vector<std::string> calls;

// Records a tag and the argument, so one entry shows both which function ran and what it was
// given. A null argument and an empty one both give "first:", so the log cannot tell them apart.
void run_first(const char *args, int) { calls.push_back(std::string("first:") + (args ? args : "")); }
void run_second(const char *args, int) { calls.push_back(std::string("second:") + (args ? args : "")); }
void do_nothing(const char *, int) {}

// Turns a look-up result into text that can be compared. Ambiguity is reported by the address of a
// special element, so that test and the null test come before the name is read.
const char *name_of(command_list_element *c)
{
  if (!c)
    return "(none)";
  if (c == ambiguous_command)
    return "(ambiguous)";
  return c->name;
}

// Follows the next links from the first element, so the result shows the list's own order and
// would show any duplicate name.
std::vector<std::string> names_in(command_list_element *list)
{
  std::vector<std::string> names;
  for (command_list_element *c = list; c; c = c->next)
    names.push_back(c->name);
  return names;
}

// Takes over the completion array: each string, then the array itself, is released with free, so
// both must come from malloc. A null array, which is how the completer reports no match, gives an
// empty vector.
std::vector<std::string> take_completions(char **array)
{
  std::vector<std::string> result;
  for (char **p = array; p && *p; p++) {
    result.push_back(*p);
    std::free(*p);
  }
  std::free(array);
  return result;
}

// A small top-level list: commands sharing beginnings, an abbreviation
// alias, a help class element and an info prefix with three sub-commands.
class command_lists : public command_fixture {
protected:
  // These point at the heads inside command_list_roots, not at first elements. They stay right
  // when a registration puts a new element first, and when the base SetUp assigns a fresh value to
  // the whole structure.
  command_list_element **top = &command_list_roots.top_list;
  command_list_element **info = &command_list_roots.info_list;
  command_list_element *info_prefix = nullptr;

  void SetUp() override
  {
    // The base runs first because it saves and then empties the roots; anything registered before
    // it would not be in the lists the tests use.
    command_fixture::SetUp();
    calls.clear();
    register_command("backtrace", hc_stack, run_first, "Print backtrace of all stack frames.", top);
    register_command("break", hc_breakpoints, do_nothing,
                     "set breakpoint at specified line or function.", top);
    // The command must be registered before its alias, since register_alias looks the target up
    // and returns null when it is missing. The 1 marks "bt" as an abbreviation, which completion
    // and class listings leave out although look-up accepts it.
    register_alias("bt", "backtrace", hc_stack, 1, top);
    register_command("step", hc_running, run_second, "Step program until another line.", top);
    register_command("stepi", hc_running, do_nothing, "Step one instruction exactly.", top);
    // A null function makes this element a class heading and not something to run. Look-up can be
    // told to pass over it, and help uses it to introduce the commands of hc_stack.
    register_command("stack", hc_stack, nullptr, "Examining the stack.\nMore text.", top);
    register_command("running", hc_running, nullptr, "Running the program.", top);
    // The prefix text ends in a blank because it is put directly before sub-command names: "info "
    // and "float" give "info float" in the listings.
    info_prefix = register_prefix_command("info", hc_status, do_nothing,
                                          "Generic command for showing things.", info, "info ",
                                          0, top);
    // The three sub-commands share the letter "f", so "info f" is ambiguous while "info fr" is
    // not. They are registered out of order on purpose for the sorted list: float, frame,
    // functions.
    register_command("frame", hc_none, do_nothing, "All about the selected stack frame.", info);
    register_command("functions", hc_none, do_nothing, "All function names.", info);
    register_command("float", hc_none, do_nothing, "Print the status of the floating point unit",
                     info);
  }
};

TEST_F(command_lists, lists_stay_sorted_and_hold_one_element_per_name)
{
  // SetUp registered "stepi" before "stack" and "info" last, so this order can only come from
  // sorted insertion.
  EXPECT_EQ(names_in(*top), (std::vector<std::string>{"backtrace", "break", "bt", "info",
                                                      "running", "stack", "step", "stepi"}));
  // A name already in the list is replaced, so "break" still appears once. The next line adds
  // "abc", which sorts before "backtrace" and so changes the head itself.
  register_command("break", hc_breakpoints, run_second, "Again.", top);
  register_command("abc", hc_support, do_nothing, "First.", top);
  EXPECT_EQ(names_in(*top), (std::vector<std::string>{"abc", "backtrace", "break", "bt", "info",
                                                      "running", "stack", "step", "stepi"}));
}

TEST_F(command_lists, lookup_resolves_words_through_prefixes)
{
  // One look-up and what it must leave behind. A unique match reports the list it was found in,
  // seen here through that list's first element. An ambiguous word reports the prefix that owns
  // the list, or null at the top level, where no prefix exists.
  struct lookup_case {
    const char *line;
    int ignore_help_classes;
    const char *found;
    const char *rest;  // where the cursor stops; null: not checked
    const char *result_list;  // first element of the list, or the prefix
  };
  // For "i fr", "i" can only be info and "fr" can only be frame, so the result list is the info
  // list, which starts with "float". "st" fits stack, step and stepi and is ambiguous. "sta" fits
  // stack alone, so ignoring help classes leaves nothing. After a plain match the cursor stays
  // right behind the word and keeps the blanks, but after a prefix with an unknown sub-word it
  // stands on that word.
  const std::vector<lookup_case> cases = {
      {"ba", 0, "backtrace", "", "backtrace"},
      {"step", 0, "step", "", "backtrace"},  // the exact name beats "stepi"
      {"STEP 3", 0, "step", " 3", "backtrace"},  // lower-case retry
      {"StepI", 0, "stepi", "", "backtrace"},
      {"bt full", 0, "backtrace", " full", "backtrace"},  // the alias gives its command
      {"  step  now", 0, "step", "  now", "backtrace"},
      {"i fr", 0, "frame", "", "float"},
      {"info functions x", 0, "functions", " x", "float"},
      {"info xyz", 0, "info", "xyz", "backtrace"},  // the prefix, the rest as argument
      {"info", 0, "info", "", "backtrace"},
      {"info f", 0, "(ambiguous)", nullptr, "info"},
      {"b", 0, "(ambiguous)", nullptr, "(none)"},
      {"st", 0, "(ambiguous)", nullptr, "(none)"},
      {"sta", 0, "stack", "", "backtrace"},
      {"sta", 1, "(none)", nullptr, nullptr},  // help classes ignored
      {"xyz", 0, "(none)", nullptr, nullptr},
      {"", 0, "(none)", nullptr, nullptr},
      {"+", 0, "(none)", nullptr, nullptr},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.line);
    // The look-up moves the cursor, so each case starts with a new one.
    const char *cursor = test.line;
    command_list_element *result_list = nullptr;
    command_list_element *found =
        lookup_command_path(&cursor, *top, &result_list, test.ignore_help_classes);
    EXPECT_STREQ(name_of(found), test.found);
    if (test.rest) {
      EXPECT_STREQ(cursor, test.rest);
    }
    // A null expectation means the list is not checked, whereas "(none)" demands that the look-up
    // left a null list.
    if (test.result_list) {
      EXPECT_STREQ(name_of(result_list), test.result_list);
    }
  }
}

TEST_F(command_lists, lookup_errors_name_the_list_and_the_candidates)
{
  // With an expected error the found element is not looked at, since a raised error leaves the
  // look-up without a result.
  struct error_case {
    const char *line;
    int accepts_unknown;
    const char *error;  // null: no error
    const char *found;
  };
  // At the top level the message quotes the word alone, so "xyz!more" is reported as "xyz". Below
  // a prefix it quotes all that is left: "info xyz abc" names "xyz abc" and points to "help info".
  // A flag of 1 excuses unknown words but still raises an error for ambiguous ones; -1 excuses
  // both.
  const std::vector<error_case> cases = {
      {"xyz", 0, "Undefined command: \"xyz\".  Try \"help\".", nullptr},
      {"xyz!more", 0, "Undefined command: \"xyz\".  Try \"help\".", nullptr},
      {"info xyz", 0, "Undefined info command: \"xyz\".  Try \"help info\".", nullptr},
      {"info xyz abc", 0, "Undefined info command: \"xyz abc\".  Try \"help info\".", nullptr},
      {"b", 0, "Ambiguous command \"b\": backtrace, break, bt.", nullptr},
      {"info f 1", 0, "Ambiguous info command \"f 1\": float, frame, functions.", nullptr},
      {"xyz", 1, nullptr, "(none)"},
      {"b", 1, "Ambiguous command \"b\": backtrace, break, bt.", nullptr},
      {"b", -1, nullptr, "(none)"},  // no prefix recorded: nothing
      {"step  ", 0, nullptr, "step"},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.line);
    // Declared outside the lambda so that it is still readable after error_of returns.
    command_list_element *found = nullptr;
    std::string error = error_of([&] {
      const char *cursor = test.line;
      found = lookup_command_or_error(&cursor, *top, "", test.accepts_unknown, 0);
    });
    if (test.error) {
      EXPECT_EQ(error, test.error);
    } else {
      EXPECT_EQ(error, "(no error)");
      EXPECT_STREQ(name_of(found), test.found);
    }
  }
  // The list name is placed straight into the message, so its trailing blank is what separates
  // "info" from "command" in the expected text.
  EXPECT_EQ(error_of([&] {
              const char *cursor = nullptr;
              lookup_command_or_error(&cursor, *top, "info ", 0, 0);
            }),
            "Lack of needed info command");
}

TEST_F(command_lists, prefix_that_accepts_unknown_words_passes_them_on)
{
  // The flag is read from the prefix element, not from the call, which still passes 0. The unknown
  // word then becomes an argument: the prefix is returned and the cursor stands on "xyz abc".
  info_prefix->accepts_unknown = 1;
  const char *cursor = "info xyz abc";
  EXPECT_EQ(lookup_command_or_error(&cursor, *top, "", 0, 0), info_prefix);
  EXPECT_STREQ(cursor, "xyz abc");

  // With a negative flag an ambiguous sub-command yields the prefix.
  info_prefix->accepts_unknown = -1;
  // The cursor has to be set again because the look-up above moved it.
  cursor = "info f";
  EXPECT_EQ(lookup_command_or_error(&cursor, *top, "", 0, 0), info_prefix);
}

TEST_F(command_lists, elements_run_through_their_adaptor)
{
  // Unlike lookup_command_path, which leaves " full" for this line, lookup_command_or_error also
  // skips the blanks, so the cursor can be passed on directly as the argument.
  const char *cursor = "bt full";
  command_list_element *c = lookup_command_or_error(&cursor, *top, "", 0, 0);
  invoke_command_function(c, cursor, 1);
  EXPECT_EQ(calls, std::vector<std::string>{"first:full"});
  // The element answers for the function given at registration, even though calls go through the
  // adaptor.
  EXPECT_TRUE(has_plain_command_function(c, run_first));
  EXPECT_FALSE(has_plain_command_function(c, run_second));

  // A class heading is found like any other element, so callers must be ready for one without a
  // function. Invoking it raises an error and does not call through a null pointer.
  cursor = "stack";
  c = lookup_command_or_error(&cursor, *top, "", 0, 0);
  EXPECT_FALSE(command_has_function(c));
  EXPECT_EQ(error_of([&] { invoke_command_function(c, nullptr, 0); }), "Invalid command");
}

TEST_F(command_fixture, ambiguity_list_is_cut_before_one_hundred_characters)
{
  command_list_element **list = new_list();
  // After four 20-character names the text is 86 long: a 7-character name
  // still fits exactly (86 + 7 + 6 = 99), the next one does not.
  for (const char *name : {"z-aaaaaaaaaaaaaaaaa1", "z-aaaaaaaaaaaaaaaaa2", "z-aaaaaaaaaaaaaaaaa3",
                           "z-aaaaaaaaaaaaaaaaa4", "z-b1234", "z-c", "z-d"})
    register_command(name, hc_support, do_nothing, "A command.", list);
  // The fifth name brings the text to 86 + 2 + 7 = 95 characters. "z-c" would need 95 + 3 + 6 =
  // 104, so "..." ends the list there and "z-d" is dropped as well.
  EXPECT_EQ(error_of([&] {
              const char *cursor = "z-";
              lookup_command_or_error(&cursor, *list, "", 0, 0);
            }),
            "Ambiguous command \"z-\": z-aaaaaaaaaaaaaaaaa1, z-aaaaaaaaaaaaaaaaa2, "
            "z-aaaaaaaaaaaaaaaaa3, z-aaaaaaaaaaaaaaaaa4, z-b1234...");
}

TEST_F(command_fixture, resolve_command_splits_alias_prefix_and_command)
{
  // resolve_command takes no list argument and starts from the roots, so the elements must be
  // registered there and not in a list from new_list.
  command_list_element **top = &command_list_roots.top_list;
  command_list_element **set = &command_list_roots.set_list;
  command_list_element *set_prefix =
      register_prefix_command("set", hc_support, do_nothing, "Set things.", set, "set ", 0, top);
  command_list_element *width = register_command("width", hc_support, do_nothing, "W.", set);
  command_list_element *w = register_alias("w", "width", hc_aliases, 0, set);

  // These hold nothing until resolve_command fills them, so they are read only after a call that
  // returned 1.
  command_list_element *alias, *prefix, *command;
  EXPECT_EQ(resolve_command("set w 10", &alias, &prefix, &command), 1);
  EXPECT_EQ(alias, w);
  EXPECT_EQ(prefix, set_prefix);
  EXPECT_EQ(command, width);
  // A prefix with no word after it gives 0, just as an unknown sub-command does.
  EXPECT_EQ(resolve_command("set", &alias, &prefix, &command), 0);
  EXPECT_EQ(resolve_command("set nosuch", &alias, &prefix, &command), 0);
}

// Elements whose aliases and hooks still name them are replaced and removed;
// run under the address sanitizer, every link is also followed.
class replacement : public command_fixture {
protected:
  // Each hook link is stored at both ends: the command names its hook and the hook names its
  // command. SetUp joins them by hand, because replacing or removing either element has to repair
  // the pointer held by the other.
  command_list_element **top = &command_list_roots.top_list;
  command_list_element *foo = nullptr, *f = nullptr, *pre = nullptr, *post = nullptr;

  void SetUp() override
  {
    command_fixture::SetUp();
    calls.clear();
    foo = register_command("foo", hc_support, run_first, "Foo.", top);
    // This alias holds a pointer to foo as well as a copy of its function. The tests below tell
    // the two apart by replacing or removing foo.
    f = register_alias("f", "foo", hc_aliases, 0, top);
    pre = register_command("hook-foo", hc_user_defined, do_nothing, "User-defined.", top);
    post = register_command("hookpost-foo", hc_user_defined, do_nothing, "User-defined.", top);
    pre->runs_before = foo;
    foo->run_before = pre;
    post->runs_after = foo;
    foo->run_after = post;
  }

  // Runs LINE from the top list only. The argument is passed as an empty string, not null, when
  // nothing follows the command; the call log shows "first:" in either case.
  void run_line(const char *line)
  {
    const char *cursor = line;
    command_list_element *c = lookup_command_or_error(&cursor, *top, "", 0, 0);
    invoke_command_function(c, cursor, 0);
  }
};

TEST_F(replacement, redefinition_moves_alias_and_hook_links)
{
  // From here on the member foo names an element that is no longer in the list, so the checks use
  // the pointer returned by the new registration.
  command_list_element *foo2 = register_command("foo", hc_support, run_second, "Foo again.", top);
  EXPECT_EQ(f->alias_of, foo2);
  EXPECT_EQ(pre->runs_before, foo2);
  EXPECT_EQ(post->runs_after, foo2);
  EXPECT_EQ(foo2->run_before, pre);
  EXPECT_EQ(foo2->run_after, post);
  EXPECT_STREQ(f->alias_of->doc, "Foo again.");
  // Look-up goes from "f" through alias_of to the new element, so run_second receives "x".
  run_line("f x");
  EXPECT_EQ(calls, std::vector<std::string>{"second:x"});

  // Now the hook is replaced and the command stays. The new hook has to take over its link, and
  // the command has to point to it.
  command_list_element *pre2 = register_command("hook-foo", hc_user_defined, do_nothing, "U.", top);
  EXPECT_EQ(foo2->run_before, pre2);
  EXPECT_EQ(pre2->runs_before, foo2);
  EXPECT_STREQ(foo2->run_before->name, "hook-foo");
}

TEST_F(replacement, removal_clears_the_links_that_named_the_element)
{
  // The hook goes first, while foo is still in the list and its fields can be read. After foo
  // itself is removed only f and post are examined.
  remove_commands_named("hook-foo", top);
  EXPECT_EQ(foo->run_before, nullptr);
  EXPECT_EQ(foo->run_after, post);

  remove_commands_named("foo", top);
  // The links are set to null and not left behind, which later look-ups depend on: with alias_of
  // null the alias itself is the element found and run.
  EXPECT_EQ(f->alias_of, nullptr);
  EXPECT_EQ(post->runs_after, nullptr);
  // The alias keeps the function it copied.
  run_line("f");
  EXPECT_EQ(calls, std::vector<std::string>{"first:"});
}

TEST_F(replacement, alias_of_a_missing_command_removes_the_name)
{
  // The name is cleared before the target is known to exist. The call returns null and the earlier
  // "f" is gone too, so a failed registration does not leave the list as it was.
  EXPECT_EQ(register_alias("f", "nosuch", hc_aliases, 0, top), nullptr);
  EXPECT_EQ(names_in(*top), (std::vector<std::string>{"foo", "hook-foo", "hookpost-foo"}));
}

TEST_F(replacement, alias_taking_the_name_of_its_own_command)
{
  // The new element replaces the very command it is an alias of. It therefore cannot point to its
  // target: alias_of is null, and it runs by the function copied from the old element. The alias
  // and hook that named the old foo now name this one.
  command_list_element *self = register_alias("foo", "foo", hc_aliases, 0, top);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->alias_of, nullptr);
  EXPECT_EQ(f->alias_of, self);
  EXPECT_EQ(pre->runs_before, self);
  run_line("f");
  run_line("foo");
  EXPECT_EQ(calls, (std::vector<std::string>{"first:", "first:"}));
}

TEST_F(replacement, links_across_lists_are_moved)
{
  command_list_element **info = &command_list_roots.info_list;
  register_prefix_command("info", hc_status, do_nothing, "Info.", info, "info ", 0, top);
  register_command("frame", hc_none, run_first, "Frame.", info);
  // The alias sits in the top list while its command sits in the info list. Replacing "frame" must
  // still reach it, so updating only the aliases in the list being changed would not be enough.
  command_list_element *inf = register_alias("if", "info frame", hc_aliases, 0, top);
  command_list_element *frame2 = register_command("frame", hc_none, run_second, "Frame 2.", info);
  EXPECT_EQ(inf->alias_of, frame2);
  run_line("if 3");
  EXPECT_EQ(calls, std::vector<std::string>{"second:3"});
}

TEST_F(replacement, alias_keeps_a_doc_its_command_made_itself)
{
  command_list_element **set = &command_list_roots.set_list;
  command_list_element **show = &command_list_roots.show_list;
  // Static because the element keeps the address of the variable, not its value.
  static int value = 1;
  command_list_element *set_elem =
      register_set_command("zz-value", hc_support, var_on_off, &value, "Set the zz value.", set);
  // The show element's text is built from the set element's: "Set the zz value." becomes "Show the
  // zz value." It belongs to that element, so the alias registered next must not depend on the
  // element's own copy surviving the replacement below.
  add_show_from_set(set_elem, show);
  command_list_element *alias = register_alias("zz-v", "zz-value", hc_aliases, 0, show);
  add_show_from_set(set_elem, show);  // replaces the show element and its doc
  EXPECT_STREQ(alias->doc, "Show the zz value.");
}

// The warning names the alias, the prefix and the replacement, and each
// element warns only once.
TEST_F(command_fixture, deprecated_commands_and_aliases_warn_once)
{
  command_list_element **top = &command_list_roots.top_list;
  command_list_element **set = &command_list_roots.set_list;
  register_prefix_command("set", hc_support, do_nothing, "Set things.", set, "set ", 0, top);
  mark_command_deprecated(register_command("remotedebug", hc_support, do_nothing, "R.", set),
                          "set debug remote");
  command_list_element *real = register_command("real", hc_support, do_nothing, "Real.", top);
  command_list_element *re = register_alias("re", "real", hc_aliases, 0, top);
  // A null replacement selects the "No alternative known." wording.
  mark_command_deprecated(re, nullptr);
  command_list_element *old = register_command("old", hc_support, do_nothing, "Old.", top);
  // Both the alias and its command are deprecated here, with different replacements, to show which
  // one the warning uses.
  mark_command_deprecated(register_alias("ol", "old", hc_aliases, 0, top), "new-alias");
  mark_command_deprecated(old, "new");

  struct warning_case {
    const char *line;
    const char *warning;
  };
  // The cases depend on their order, since a warning given once is not repeated. For "ol" the
  // command's replacement "new" wins over "new-alias", and that single warning also silences the
  // later "old". "real" prints nothing, as only its alias is deprecated, and an unknown command is
  // passed over without an error.
  const std::vector<warning_case> cases = {
      {"set remotedebug 1",
       "Warning: command 'set remotedebug' is deprecated.\nUse 'set debug remote'.\n\n"},
      {"set remotedebug 1", ""},
      {"re", "Warning: 're', an alias for the command 'real' is deprecated.\n"
             "No alternative known.\n\n"},
      {"re", ""},
      {"real", ""},
      {"ol", "Warning: command 'old' (ol) is deprecated.\nUse 'new'.\n\n"},
      {"old", ""},
      {"nosuch", ""},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.line);
    EXPECT_EQ(output_of([&] { warn_deprecated_use(test.line); }), test.warning);
  }

  // Looking up a deprecated alias warns during the look-up itself.
  mark_command_deprecated(re, nullptr);
  std::string warning = output_of([&] {
    const char *cursor = "re";
    EXPECT_EQ(lookup_command_path(&cursor, *top, nullptr, 0), real);
  });
  EXPECT_EQ(warning, "Warning: 're', an alias for the command 'real' is deprecated.\n"
                     "No alternative known.\n\n");
}

// Adds a third class heading and a command whose text starts in lower case and has a comma in its
// first sentence, which makes the shortening done by listings visible.
class help_output : public command_lists {
protected:
  void SetUp() override
  {
    command_lists::SetUp();
    register_command("support", hc_support, nullptr, "Support facilities.", top);
    register_command("echo", hc_support, do_nothing, "print a constant string, to the end.", top);
  }
  // The text is collected through output_of, which rewinds the stream first, so repeated calls in
  // one test do not run together.
  std::string help(const char *command)
  {
    return output_of([&] { describe_command(command, out_stream); });
  }
};

TEST_F(help_output, help_without_argument_lists_the_classes)
{
  // Only elements without a function count as classes. Each summary is the start of the element's
  // text without its full stop, so "More text." from the stack heading does not appear.
  EXPECT_EQ(help(nullptr),
            "List of classes of commands:\n\n"
            "running -- Running the program\n"
            "stack -- Examining the stack\n"
            "support -- Support facilities\n\n"
            "Type \"help\" followed by a class name for a list of commands in that class.\n"
            "Type \"help\" followed by command name for full documentation.\n"
            "Command name abbreviations are allowed if unambiguous.\n");
}

TEST_F(help_output, help_for_commands_prefixes_and_classes)
{
  struct help_case {
    const char *command;
    const char *text;
  };
  // Help for a single command prints its text unchanged, so "echo" keeps its lower-case start and
  // the part after the comma. "bt" shows the text of backtrace. A prefix adds its sub-commands and
  // a class heading adds its members; the stack listing leaves out the abbreviation "bt" and the
  // heading itself.
  const std::vector<help_case> cases = {
      {"echo", "print a constant string, to the end.\n"},
      {"bt", "Print backtrace of all stack frames.\n"},
      {"info",
       "Generic command for showing things.\n\n"
       "List of info subcommands:\n\n"
       "info float -- Print the status of the floating point unit\n"
       "info frame -- All about the selected stack frame\n"
       "info functions -- All function names\n\n"
       "Type \"help info\" followed by info subcommand name for full documentation.\n"
       "Command name abbreviations are allowed if unambiguous.\n"},
      {"stack",
       "Examining the stack.\nMore text.\n\n"
       "List of commands:\n\n"
       "backtrace -- Print backtrace of all stack frames\n\n"
       "Type \"help\" followed by command name for full documentation.\n"
       "Command name abbreviations are allowed if unambiguous.\n"},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.command);
    EXPECT_EQ(help(test.command), test.text);
  }
  EXPECT_EQ(error_of([&] { describe_command("nosuch", out_stream); }),
            "Undefined command: \"nosuch\".  Try \"help\".");
}

TEST_F(help_output, class_listing_descends_into_prefixes)
{
  // The info prefix is of class hc_status and its other sub-commands are hc_none, so only this one
  // belongs under "stack". It is listed with its prefix so that the line can be typed as shown.
  register_command("registers", hc_stack, do_nothing, "List of registers.", info);
  EXPECT_EQ(help("stack"),
            "Examining the stack.\nMore text.\n\n"
            "List of commands:\n\n"
            "backtrace -- Print backtrace of all stack frames\n"
            "info registers -- List of registers\n\n"
            "Type \"help\" followed by command name for full documentation.\n"
            "Command name abbreviations are allowed if unambiguous.\n");
}

TEST_F(help_output, help_shows_the_hooks_of_a_prefix)
{
  command_list_element *pre = register_command("hook-info", hc_user_defined, do_nothing, "U.", top);
  command_list_element *post =
      register_command("hookpost-info", hc_user_defined, do_nothing, "U.", top);
  // The help text reads the hooks from the prefix element, so setting these two fields is enough
  // here.
  info_prefix->run_before = pre;
  info_prefix->run_after = post;
  std::string text = help("info");
  // The searched text begins with the last footer line, which fixes the hook section's place
  // directly after the listing.
  EXPECT_NE(text.find("Command name abbreviations are allowed if unambiguous.\n"
                      "\nThis command has a hook (or hooks) defined:\n"
                      "\tThis command is run after  : hook-info (pre hook)\n"
                      "\tThis command is run before : hookpost-info (post hook)\n"),
            std::string::npos)
      << text;
}

TEST_F(help_output, help_all_lists_every_class_and_prefix)
{
  // The sub-commands of info come first, then the members of running, stack and support in that
  // order. "break" is absent: its class hc_breakpoints has no heading in this list. Echo's summary
  // is capitalised and cut at the comma.
  EXPECT_EQ(help("all"),
            "info float -- Print the status of the floating point unit\n"
            "info frame -- All about the selected stack frame\n"
            "info functions -- All function names\n"
            "step -- Step program until another line\n"
            "stepi -- Step one instruction exactly\n"
            "backtrace -- Print backtrace of all stack frames\n"
            "echo -- Print a constant string\n");
}

TEST_F(help_output, apropos_walk_matches_names_and_docs)
{
  // The walk tries the test on names and texts alike. "info frame" matches in both but is printed
  // once, and backtrace matches through its text alone. The last argument is the prefix for the
  // names, empty at the top and "info " within that list.
  std::string text = output_of([&] {
    search_command_docs(
        out_stream, *top, [](const char *s) { return std::strstr(s, "frame") != nullptr; }, "");
  });
  // Abbreviations are listed too.
  EXPECT_EQ(text, "backtrace -- Print backtrace of all stack frames\n"
                  "bt -- Print backtrace of all stack frames\n"
                  "info frame -- All about the selected stack frame\n");
}

// At width 80 the footer breaks at its last wrap point.
TEST_F(command_fixture, prefix_listing_wraps_its_footer)
{
  command_list_element **history = new_list();
  // The registered settings keep the addresses of these variables, so they are static and outlive
  // the elements, which are deleted only in TearDown.
  static int flag = 0;
  static int size = 0;
  static char *file = nullptr;
  register_set_command("expansion", hc_none, var_on_off, &flag,
                       "Set history expansion on command input.\n"
                       "Without an argument, history expansion is enabled.",
                       history);
  register_set_command("filename", hc_none, var_filename, &file,
                       "Set the filename in which to record the command history\n"
                       "(the list of previous commands of which a record is kept).",
                       history);
  register_set_command("save", hc_none, var_on_off, &flag,
                       "Set saving of the history record on exit.\n"
                       "Use \"on\" to enable the saving, and \"off\" to disable it.",
                       history);
  register_set_command("size", hc_none, var_int_or_unlimited, &size,
                       "Set the size of the command history,\n"
                       "ie. the number of previous commands to keep a record of.",
                       history);
  // TearDown puts the old width back, so the test need not.
  chars_per_line = 80;
  resize_held_text();
  // The filename line is 79 characters long and just fits. The footer is 73 characters up to and
  // including the blank after "full", and "documentation." would take it to 87, so the line breaks
  // there and keeps its trailing blank.
  EXPECT_EQ(output_of([&] {
              list_commands_of_class(*history, "set history ", hc_none, out_stream);
            }),
            "List of set history subcommands:\n\n"
            "set history expansion -- Set history expansion on command input\n"
            "set history filename -- Set the filename in which to record the command history\n"
            "set history save -- Set saving of the history record on exit\n"
            "set history size -- Set the size of the command history\n\n"
            "Type \"help set history\" followed by set history subcommand name for full \n"
            "documentation.\n"
            "Command name abbreviations are allowed if unambiguous.\n");
}

TEST_F(command_lists, completion_offers_commands_adjusted_to_the_word)
{
  // TEXT is what must match and WORD is where the replaced part of the line begins; both point
  // into the same string. With WORD two characters into "st" the matches lose those two and become
  // "ep" and "epi". With WORD at the start of the line they gain the "x " that lies before TEXT.
  const char *line = "x st";
  const char *text = line + 2;
  EXPECT_EQ(take_completions(complete_in_command_list(*top, text, text)),
            (std::vector<std::string>{"step", "stepi"}));  // not the class "stack"
  EXPECT_EQ(take_completions(complete_in_command_list(*top, text, text + 2)),
            (std::vector<std::string>{"ep", "epi"}));
  EXPECT_EQ(take_completions(complete_in_command_list(*top, text, line)),
            (std::vector<std::string>{"x step", "x stepi"}));
  EXPECT_EQ(take_completions(complete_in_command_list(*top, "b", "b")),
            (std::vector<std::string>{"backtrace", "break"}));  // not the abbreviation
  // No match gives a null array, not an empty one, so callers must test for it before reading
  // entries.
  EXPECT_EQ(complete_in_command_list(*top, "zz", "zz"), nullptr);

  // The choices end with a null pointer, and that is how the completer finds their end. Matching
  // is from the start of a choice, so "auto" is not offered for "o", and the results keep the
  // array's order.
  const char *choices[] = {"on", "off", "auto", nullptr};
  EXPECT_EQ(take_completions(complete_in_enum(choices, "o", "o")),
            (std::vector<std::string>{"on", "off"}));
}

TEST(help_classes, every_class_has_its_name_and_summary)
{
  EXPECT_STREQ(help_class_name(hc_user_defined), "user-defined");
  EXPECT_STREQ(help_class_doc(hc_breakpoints), "Making program stop at certain points.");
  // A class may have no name, so the result can be null and must be checked before use as a
  // string.
  EXPECT_EQ(help_class_name(hc_xdb), nullptr);
  // Only the first 30 characters are compared: 21 for the first sentence, the line break, and 8 of
  // the next line.
  EXPECT_EQ(std::strncmp(help_class_doc(hc_internals), "Maintenance commands.\nSome wyr", 30), 0);
}

TEST(list_roots, reset_empties_every_head)
{
  // This test does not use command_fixture, so it saves and restores the roots and the call depth
  // itself.
  command_roots saved = command_list_roots;
  int saved_depth = max_user_call_depth;
  // Serves only as a non-null address for every head. It lives on the stack, so
  // reset_command_roots must clear the heads without deleting what they point to.
  command_list_element dummy;
  for (command_list_element **head : command_root_heads())
    *head = &dummy;
  // Any value other than 1024 would do; it shows that the reset really writes the limit.
  max_user_call_depth = 3;
  reset_command_roots();
  for (command_list_element **head : command_root_heads())
    EXPECT_EQ(*head, nullptr);
  EXPECT_EQ(max_user_call_depth, 1024);
  // Restored before dummy goes out of scope, and later tests find the roots as they were.
  command_list_roots = saved;
  max_user_call_depth = saved_depth;
}

}  // namespace
