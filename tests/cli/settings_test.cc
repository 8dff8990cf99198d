// The set/show engine: parsing and showing every kind of variable, the
// errors that leave a variable as it was, the order of the registrant's
// hooks, whole show listings and the settings queued before the engine.

#include "cli/settings.h"

#include "command_fixture.h"
#include "core/startup_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// "ab" is both a whole word and the start of "abc", so "ab" must be taken as an exact match while
// "a" fits two words and is ambiguous. "xyz" shares no start with the others, so "x" alone picks
// it. The null entry ends the list.
const char *const word_choices[] = {"ab", "abc", "xyz", nullptr};

// One set/show pair per kind, each over its own variable, with the doc
// "Set the value." so that every show line reads "The value is ...".
class settings : public command_fixture {
protected:
  // Each is the address of a list head, not the first element, so registration can change the
  // head. Readers dereference it at the moment of lookup.
  command_list_element **set_list = nullptr;
  command_list_element **show_list = nullptr;

  int on_off = 1;
  int auto_bool = auto_boolean_auto;
  std::uint32_t unsigned_value = 5;
  std::int32_t int_value = 5;
  std::uint32_t plain_value = 5;
  // The three strings start null, and the first case for each shows the variable before setting
  // it, so a null string has to be showable. Later values are heap strings that TearDown frees.
  char *escaped = nullptr;
  char *literal = nullptr;
  char *filename = nullptr;
  // Starts at a real entry because show reads the word through this pointer before any set has
  // run.
  const char *choice = word_choices[2];

  struct kind_variable {
    const char *name;
    setting_var_kind kind;
    void *variable;
  };
  // The void pointer drops the variable's type, so each kind must be paired with a variable of the
  // type that kind reads and writes. The addresses are members of this fixture object and are
  // valid only while it lives.
  std::vector<kind_variable> kinds()
  {
    return {{"onoff", var_on_off, &on_off},
            {"autobool", var_auto_boolean, &auto_bool},
            {"unsigned", var_unsigned_or_unlimited, &unsigned_value},
            {"integer", var_int_or_unlimited, &int_value},
            {"plain", var_plain_uint, &plain_value},
            {"escaped", var_escaped_string, &escaped},
            {"literal", var_literal_string, &literal},
            {"filename", var_filename, &filename},
            {"choice", var_choice, &choice}};
  }

  void SetUp() override
  {
    command_fixture::SetUp();
    set_list = new_list();
    show_list = new_list();
    for (const auto &k : kinds()) {
      command_list_element *set =
          register_set_command(k.name, hc_support, k.kind, k.variable, "Set the value.", set_list);
      add_show_from_set(set, show_list);
      // register_set_command takes no word list, so the choices are attached afterwards, and
      // before any test sets the variable. They go on the set element only.
      if (k.kind == var_choice)
        set->choices = word_choices;
    }
  }

  void TearDown() override
  {
    // free accepts null, so a string no test has set needs no check. choice is left out because it
    // points into word_choices, which is not heap memory.
    std::free(escaped);
    std::free(literal);
    std::free(filename);
    command_fixture::TearDown();
  }

  command_list_element *element(command_list_element *list, const char *name)
  {
    // The lookup takes the address of the text pointer, so it gets a local copy and the caller's
    // name stays as it was.
    const char *cursor = name;
    return lookup_command_or_error(&cursor, list, "", 0, 0);
  }

  void set(const char *name, const char *arg)
  {
    // Set and show go through the same function; the element's cmd_type decides which of the two
    // happens. show() below therefore differs only in its list and its null argument.
    do_setshow_command(arg, 0, element(*set_list, name));
  }

  std::string show(const char *name)
  {
    return output_of([&] { do_setshow_command(nullptr, 0, element(*show_list, name)); });
  }
};

// The cases run in order over the same variables, so each one starts from the value the previous
// case of that name left. Reordering them changes the starting values but not the expected
// results, since a failing case is compared with a show taken just before it.
TEST_F(settings, set_then_show_by_kind)
{
  // Gives "~/hist" a fixed expansion, "/home/tester/hist", whoever runs the test.
  setenv("HOME", "/home/tester", 1);
  struct set_case {
    const char *name;
    const char *arg;
    const char *shown;  // the value part of the show line
    const char *error;  // null: the set succeeds
  };
  // Numbers are reported as unsigned 32-bit values: -5 becomes 4294967296 - 5 = 4294967291 in the
  // error text. For the unsigned kind, -1 is 4294967295 and shows as unlimited, as 0 does, so
  // 4294967294 is the largest plain number; the plain kind shows both 0 and 4294967295 as numbers.
  // For the integer kind 0x7FFFFFFF is refused and 0x7ffffffe is the largest accepted. A leading 0
  // means octal, so 010 is 8.
  const std::vector<set_case> cases = {
      {"onoff", "off", "off", nullptr},
      {"onoff", "o", "on", nullptr},  // the first word of the order wins
      {"onoff", "of", "off", nullptr},
      {"onoff", "offx", nullptr, "\"on\" or \"off\" expected."},
      {"onoff", "disable \t", "off", nullptr},
      {"onoff", "e", "on", nullptr},
      {"onoff", "0", "off", nullptr},
      {"onoff", nullptr, "on", nullptr},
      {"onoff", "ON", nullptr, "\"on\" or \"off\" expected."},
      {"autobool", "of", "off", nullptr},
      {"autobool", "-", nullptr, "\"on\", \"off\" or \"auto\" expected."},
      {"autobool", "-1", "auto", nullptr},
      {"autobool", "yes\n", "on", nullptr},
      {"autobool", "a", "auto", nullptr},
      {"autobool", nullptr, nullptr, "\"on\", \"off\" or \"auto\" expected."},
      {"unsigned", "0", "unlimited", nullptr},
      {"unsigned", "4294967294", "4294967294", nullptr},
      {"unsigned", "-1", "unlimited", nullptr},
      {"unsigned", "0x10", "16", nullptr},
      {"unsigned", nullptr, nullptr, "Argument required (integer to set it to.)."},
      {"unsigned", "width", nullptr, "No symbol table is loaded.  Use the \"file\" command."},
      {"integer", "0", "unlimited", nullptr},
      {"integer", "-5", nullptr, "integer 4294967291 out of range"},
      {"integer", "0x7FFFFFFF", nullptr, "integer 2147483647 out of range"},
      {"integer", "0x7ffffffe", "2147483646", nullptr},
      {"integer", "010", "8", nullptr},
      {"plain", "-1", "4294967295", nullptr},
      {"plain", "0", "0", nullptr},
      {"escaped", nullptr, "\"\"", nullptr},
      {"escaped", "a\\nb", "\"a\\nb\"", nullptr},
      {"escaped", "say \\\"hi\\\"", "\"say \\\"hi\\\"\"", nullptr},
      {"escaped", "abc\\", "\"abc\"", nullptr},  // a final backslash is dropped
      {"literal", "x\\n y", "\"x\\n y\"", nullptr},
      {"literal", nullptr, "\"\"", nullptr},
      {"filename", "~/hist", "\"/home/tester/hist\"", nullptr},
      {"filename", nullptr, nullptr, "Argument required (filename to set it to.)."},
      {"choice", "ab", "\"ab\"", nullptr},  // exact, though it begins "abc"
      {"choice", "abc", "\"abc\"", nullptr},
      {"choice", "x junk", "\"xyz\"", nullptr},
      {"choice", "a", nullptr, "Ambiguous item \"a\"."},
      {"choice", "q r", nullptr, "Undefined item: \"q r\"."},
      {"choice", nullptr, nullptr, "Requires an argument. Valid arguments are ab, abc, xyz."},
  };
  for (const auto &test : cases) {
    // A null argument cannot be appended to a std::string, hence the "(none)" in its place.
    SCOPED_TRACE(std::string(test.name) + " " + (test.arg ? test.arg : "(none)"));
    std::string before = show(test.name);
    std::string error = error_of([&] { set(test.name, test.arg); });
    if (test.error) {
      EXPECT_EQ(error, test.error);
      EXPECT_EQ(show(test.name), before);  // a failed set changes nothing
    } else {
      EXPECT_EQ(error, "(no error)");
      // For string and choice kinds the expected text in shown includes the quotes that show
      // prints around the value.
      EXPECT_EQ(show(test.name), std::string("The value is ") + test.shown + ".\n");
    }
  }
}

// Checks the stored bytes themselves, because show escapes them again and could hide a decoding
// mistake. In the first string \t becomes a tab and octal \101 is 65, the letter A.
TEST_F(settings, strings_are_stored_decoded)
{
  set("escaped", "a\\tb\\101\\\nc");
  EXPECT_STREQ(escaped, "a\tbAc");  // an escaped newline stores nothing
  set("escaped", "one\\0two");
  // \0 decodes to a null byte, so the C string ends after "one" whatever follows it.
  EXPECT_STREQ(escaped, "one");
  set("literal", "a\\tb");
  // The literal kind keeps the backslash and the t as two characters.
  EXPECT_STREQ(literal, "a\\tb");
  // Compares addresses, not text, which is what tells a pointer into word_choices from a copy.
  EXPECT_EQ(choice, word_choices[2]);
  set("choice", "abc");
  EXPECT_EQ(choice, word_choices[1]);  // a pointer into the choice list, not a copy
}

// The hooks are plain functions with no context argument, so they report through these globals. A
// test using them must point watched at its variable and clear events first.
std::vector<std::string> events;
int *watched = nullptr;

void record_set(const char *args, int from_tty, command_list_element *c)
{
  // Reads the variable at the moment the hook runs, so the recorded number shows whether the new
  // value was already stored. A non-null args would add " args" and make the comparison fail.
  events.push_back(std::string("set ") + c->name + " value " + std::to_string(*watched) +
                   (args ? " args" : "") + (from_tty ? " tty" : ""));
}

void record_show(const char *, int, command_list_element *c)
{
  events.push_back(std::string("show ") + c->name);
}

void record_before_show(command_list_element *c)
{
  events.push_back(std::string("before ") + c->name);
}

TEST_F(command_fixture, registrant_functions_run_after_the_value_changes)
{
  // Static storage keeps the address held by the registered elements valid after this body
  // returns.
  static int confirm = 1;
  watched = &confirm;
  events.clear();
  command_list_element **set = &command_list_roots.set_list;
  command_list_element **show = &command_list_roots.show_list;
  command_list_element *show_elem = nullptr;
  register_set_show_pair_full("confirm", hc_support, var_on_off, &confirm,
                              "Set whether to confirm potentially dangerous operations.",
                              "Show whether to confirm potentially dangerous operations.",
                              record_set, record_show, set, show, nullptr, &show_elem);
  // The registration call has no parameter for this hook, so it is set on the show element that
  // came back through the last argument.
  show_elem->before_show = record_before_show;

  const char *cursor = "confirm";
  command_list_element *set_elem = lookup_command_or_error(&cursor, *set, "", 0, 0);
  // The from_tty of 1 must reach the hook, where it appears as " tty" in the event.
  do_setshow_command("off", 1, set_elem);
  EXPECT_EQ(error_of([&] { do_setshow_command("offx", 1, set_elem); }),
            "\"on\" or \"off\" expected.");
  std::string line = output_of([&] {
    // Marks the start of the show, so the event order proves that before_show and the show hook
    // run during this call, and in that order.
    events.push_back("printing");
    do_setshow_command(nullptr, 0, show_elem);
  });
  EXPECT_EQ(line, "Whether to confirm potentially dangerous operations is off.\n");
  // The failed set ran no hook; the hooks get no arguments.
  EXPECT_EQ(events, (std::vector<std::string>{"set confirm value 0 tty", "printing",
                                              "before confirm", "show confirm"}));
}

TEST_F(command_fixture, boolean_pairs_offer_their_words)
{
  static int flag = 0;
  static int automatic = auto_boolean_auto;
  command_list_element **set = &command_list_roots.set_list;
  command_list_element **show = &command_list_roots.show_list;
  command_list_element *on_off =
      register_set_show_on_off("flag", hc_support, &flag, "Set the flag.", "Show the flag.",
                               nullptr, nullptr, set, show);
  command_list_element *auto_bool =
      register_set_show_auto_bool("auto", hc_support, &automatic, "Set auto.", "Show auto.",
                                  nullptr, nullptr, set, show);
  // Both helpers fill in a null-terminated word list themselves: two words for on/off, with "auto"
  // as a third for the other.
  EXPECT_STREQ(on_off->choices[1], "off");
  EXPECT_EQ(on_off->choices[2], nullptr);
  EXPECT_STREQ(auto_bool->choices[2], "auto");
  EXPECT_EQ(auto_bool->var_type, var_auto_boolean);
  EXPECT_EQ(command_element_kind(auto_bool), set_cmd);
  // The prefix "of" fits only "off", so it is accepted and stored as auto_boolean_false.
  do_setshow_command("of", 0, auto_bool);
  EXPECT_EQ(automatic, auto_boolean_false);
}

TEST_F(command_fixture, show_listing_follows_the_list_and_its_prefixes)
{
  static int confirm = 1;
  static int save = 0;
  static std::int32_t size = 0x7FFFFFFF;
  command_list_element **set = &command_list_roots.set_list;
  command_list_element **show = &command_list_roots.show_list;
  command_list_element **set_history = &command_list_roots.set_history_list;
  command_list_element **show_history = &command_list_roots.show_history_list;
  // "history" is registered before "confirm" yet the listing prints "confirm" first, so the output
  // follows the order of the list by name, not of registration. The prefix "show history " appears
  // in the listing without its "show ".
  register_prefix_command("history", hc_support, nullptr, "Generic command for history.",
                          show_history, "show history ", 0, show);
  add_show_from_set(register_set_command("confirm", hc_support, var_on_off, &confirm,
                                         "Set whether to confirm potentially dangerous "
                                         "operations.",
                                         set),
                    show);
  add_show_from_set(register_set_command("save", hc_none, var_on_off, &save,
                                         "Set saving of the history record on exit.\n"
                                         "Use \"on\" to enable the saving.",
                                         set_history),
                    show_history);
  // The first line of this doc ends in a comma, not a full stop. The show line must use that line
  // alone and drop the comma: "The size of the command history is unlimited."
  command_list_element *size_set = register_set_command(
      "size", hc_none, var_int_or_unlimited, &size,
      "Set the size of the command history,\nie. the number of previous commands to keep a "
      "record of.",
      set_history);
  add_show_from_set(size_set, show_history);
  // Has no show twin, so it must not appear in the listing below.
  register_set_command("zzz", hc_none, var_on_off, &save, "Set a thing only settable.", set);

  EXPECT_EQ(error_of([&] { do_setshow_command("-5", 0, size_set); }),
            "integer 4294967291 out of range");
  do_setshow_command("0", 0, size_set);
  EXPECT_EQ(output_of([&] { list_all_settings(*show, 0, ""); }),
            "confirm:  Whether to confirm potentially dangerous operations is on.\n"
            "history save:  Saving of the history record on exit is off.\n"
            "history size:  The size of the command history is unlimited.\n");
}

TEST_F(command_fixture, show_doc_is_made_from_the_set_doc)
{
  static int value = 0;
  command_list_element **set = &command_list_roots.set_list;
  command_list_element **show = &command_list_roots.show_list;
  command_list_element *set_elem =
      register_set_command("thing", hc_obscure, var_on_off, &value, "Set the thing.\nMore.", set);
  // Only the leading "Set" becomes "Show"; later lines of the doc are kept. The show element
  // shares the variable's address and the help class of the set element.
  command_list_element *show_elem = add_show_from_set(set_elem, show);
  EXPECT_STREQ(show_elem->doc, "Show the thing.\nMore.");
  EXPECT_EQ(show_elem->help_class, hc_obscure);
  EXPECT_EQ(show_elem->value_ptr, &value);
  EXPECT_EQ(command_element_kind(show_elem), show_cmd);

  // A set doc that does not begin with "Set " is a fault of the registrant.
  command_list_element *bad =
      register_set_command("bad", hc_obscure, var_on_off, &value, "Change the thing.", set);
  // Empties the captured text so that the search below can match only what this failure prints.
  clear_captured();
  catch_kind([&] { add_show_from_set(bad, show); });
  EXPECT_NE(captured_err().find("internal-error: add_show_from_set: Assertion `strncmp "
                                "(setcmd->doc, setstring, sizeof (setstring) - 1) == 0' failed."),
            std::string::npos)
      << captured_err();
}

TEST_F(settings, corrupt_values_are_internal_errors)
{
  // Written directly, since a set command would refuse to store a value outside the three known
  // ones.
  auto_bool = 7;
  clear_captured();
  EXPECT_EQ(catch_kind([&] { show("autobool"); }), RETURN_ERROR);
  EXPECT_NE(captured_err().find(": internal-error: do_setshow_command: invalid var_auto_boolean\n"),
            std::string::npos)
      << captured_err();
  // rfind with position 0 tests for a prefix: the message has to begin with this source path.
  EXPECT_EQ(captured_err().rfind("cli/cli-setshow:", 0), 0u) << captured_err();
  command_list_element *c = element(*show_list, "onoff");
  // Out of the range of handled kinds. Unlike the corrupt value above, this is checked through the
  // text of the error itself.
  c->var_type = static_cast<setting_var_kind>(9);
  EXPECT_EQ(error_of([&] { do_setshow_command(nullptr, 0, c); }),
            "wyr internal error: bad var_type in do_setshow_command");
  // var_type is still bad here, so getting the cmd_type message shows that cmd_type is examined
  // first.
  c->cmd_type = plain_cmd;
  EXPECT_EQ(error_of([&] { do_setshow_command(nullptr, 0, c); }),
            "wyr internal error: bad cmd_type in do_setshow_command");
}

int notified = 0;
// A queued setting's function takes no arguments, unlike the set hooks above, so a count is all it
// can record.
void note_width_change() { notified++; }

TEST_F(command_fixture, queued_settings_become_set_and_show_pairs)
{
  static int width = 80;
  // The first field names the list the pair goes into and the last names its help class; "support"
  // ends up as hc_support.
  pending_setting_registrations.push_back(
      {"set", "zz-width", var_unsigned_or_unlimited, &width, "Set the zz width.",
       note_width_change, "support"});
  // Borrows width as its variable because only the placement and the doc of this pair are checked;
  // it is never set or shown.
  pending_setting_registrations.push_back(
      {"set print", "zz-flag", var_on_off, &width, "Set the zz flag.", nullptr, nullptr});
  register_pending_settings();
  // The queue is drained, so a later call does not register the same settings again.
  EXPECT_TRUE(pending_setting_registrations.empty());

  const char *cursor = "zz-width";
  command_list_element *set =
      lookup_command_or_error(&cursor, command_list_roots.set_list, "", 0, 0);
  EXPECT_EQ(set->help_class, hc_support);
  do_setshow_command("0", 0, set);
  // The unsigned kind stores unlimited as all bits set, which reads as -1 through this signed int.
  EXPECT_EQ(width, -1);  // unlimited
  EXPECT_EQ(notified, 1);
  // The lookup was given the cursor's address, so the cursor is set back to the start of the name
  // before it is used again.
  cursor = "zz-width";
  command_list_element *show =
      lookup_command_or_error(&cursor, command_list_roots.show_list, "", 0, 0);
  EXPECT_EQ(output_of([&] { do_setshow_command(nullptr, 0, show); }),
            "The zz width is unlimited.\n");
  cursor = "zz-flag";
  // The std::string on the right makes this a comparison of text; two char pointers would be
  // compared by address.
  EXPECT_EQ(lookup_command_or_error(&cursor, command_list_roots.show_print_list, "", 0, 0)->doc,
            std::string("Show the zz flag."));
}

TEST_F(command_fixture, xdb_mode_adds_the_pager_commands)
{
  int saved = xdb_commands;
  // Must be set before the call, which reads it to decide whether to add the commands. The old
  // value is put back straight after because the flag is global and other tests share it.
  xdb_commands = 1;
  register_pending_settings();
  xdb_commands = saved;
  std::vector<std::string> names;
  for (command_list_element *c = command_list_roots.top_list; c; c = c->next)
    names.push_back(std::string(c->name) + ":" + std::to_string(c->help_class));
  // Compares the whole top-level list, so an extra command fails the test as well as a missing
  // one. The number after each colon is the help class.
  EXPECT_EQ(names, (std::vector<std::string>{"am:4", "sm:4"}));
}

}  // namespace
