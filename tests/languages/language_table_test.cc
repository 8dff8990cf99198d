// The language table: registration and its magic check, selection with the
// check defaults, the settings' callbacks (with an injected frame
// language), the summary, number text in several notations, the check
// reporters and the placeholder operations.

#include "languages/fortran.h"
#include "languages/language_state.h"

#include "cli/command_fixture.h"
#include "cli/settings.h"
#include "values/builtin_types.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Registers small language records in an emptied table, drives the settings commands against them,
// and compares the settings' texts, the captured output and the errors. Selecting a language
// changes the active one and gives every check that is not set by hand that language's default;
// the summary, the number formatters and the warnings then read this shared state. The fixture
// saves the table and the frame language hook before each test and puts them back after it. Test
// records start as copies of the unknown language's, so they differ from it just where a value is
// set.
language_definition test_record(const char *name, language_id id)
{
  language_definition record = unknown_language_definition;
  record.name = name;
  record.id = id;
  return record;
}

// Records like the real languages' in what the table reads of them.
const language_definition c_record = test_record("c", language_c);
// The one record here with check defaults of its own, so selecting it shows which settings follow
// the language.
const language_definition fortran_record = [] {
  language_definition record = test_record("fortran", language_fortran);
  record.range_check_default = check_on;
  record.type_check_default = check_on;
  record.case_sensitivity_default = case_off;
  return record;
}();
// The parts are the whole format, the prefix, the conversion letter and the suffix: 31 in
// hexadecimal becomes "0", "1F" and "H".
const language_definition modula2_record = [] {
  language_definition record = test_record("modula-2", language_m2);
  record.octal_format = {"%loB", "", "o", "B"};
  record.hex_format = {"0%lXH", "0", "X", "H"};
  return record;
}();
const language_definition pascal_record = [] {
  language_definition record = test_record("pascal", language_pascal);
  record.binary_format = {"%", "%", "b", ""};
  record.hex_format = {"$%lx", "$", "x", ""};
  return record;
}();
// The whole format says "#x" but the prefix "#X". The expected "#X1F" therefore shows that the
// text is put together from the parts.
const language_definition scheme_record = [] {
  language_definition record = test_record("scheme", language_scheme);
  record.hex_format = {"#x%lX", "#X", "X", ""};
  return record;
}();
// Prefix and suffix are literal percent signs, which must be doubled when they go into a printf
// format. The set-up does not register this record.
const language_definition percent_record = [] {
  language_definition record = test_record("percent", language_asm);
  record.hex_format = {"", "%", "x", "%"};
  return record;
}();

// What the injected hook answers as the selected frame's language. It is global because the hook
// is a plain function pointer and cannot carry state; a test sets it to act as a frame of some
// language.
language_id frame_language_answer = language_unknown;
language_id injected_frame_language()
{
  return frame_language_answer;
}

// The table as start-up leaves it (the placeholders, then "c" and the
// test records), with empty command lists and the settings registered.
class language_fixture : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    // The snapshot must come before the clearing, or there would be nothing to restore.
    saved_registry = snapshot_language_registry();
    clear_language_registry();
    // A flag left at 1 by an earlier test would stop the matching default from following the
    // language.
    language_is_manual = range_check_is_manual = type_check_is_manual = 0;
    case_sensitivity_is_manual = 0;
    saved_frame_language = selected_frame_language_fn;
    selected_frame_language_fn = injected_frame_language;
    frame_language_answer = language_unknown;
    // This also puts the three placeholder records into the table, so it has to come after the
    // clearing. With the five records below that makes the 8 the tests count on.
    init_language_commands();
    for (const language_definition *record :
         {&c_record, &fortran_record, &modula2_record, &pascal_record, &scheme_record})
      register_language_definition(record);
    // Possible only now that "c" is registered, since selecting an id without a record changes
    // nothing.
    select_language_by_id(language_c);
    // Marks C as already announced, so a summary stays silent until a test selects another
    // language.
    last_announced_language = active_language;
  }

  void TearDown() override
  {
    // The table holds pointers, and some tests register records that are their own locals;
    // restoring the table drops those pointers.
    restore_language_registry(saved_registry);
    selected_frame_language_fn = saved_frame_language;
    command_fixture::TearDown();
  }

  static command_list_element *setting(command_list_element *list, const char *name)
  {
    for (command_list_element *c = list; c; c = c->next)
      if (std::strcmp(c->name, name) == 0)
        return c;
    // Records the failure at the lookup, where the missing name is still known.
    ADD_FAILURE() << "no setting " << name;
    return nullptr;
  }

  // "set NAME ARG" on the element of LIST, as the command line runs it.
  void set(command_list_element *list, const char *name, const char *arg)
  {
    do_setshow_command(arg, 0, setting(list, name));
  }
  // Goes through the same function as set; the element's own kind decides that the value is
  // printed.
  void show(command_list_element *list, const char *name)
  {
    do_setshow_command(nullptr, 0, setting(list, name));
  }

  command_roots &roots = command_list_roots;

private:
  language_id (*saved_frame_language)() = nullptr;
  language_registry_snapshot saved_registry;
};

TEST_F(language_fixture, registry_lookups_take_the_first_match)
{
  EXPECT_EQ(language_count(), 8);
  EXPECT_EQ(language_id_by_name("modula-2"), language_m2);
  EXPECT_EQ(language_id_by_name("Modula-2"), language_unknown);
  EXPECT_EQ(language_id_by_name("auto"), language_auto);
  EXPECT_EQ(language_record_for_id(language_auto), &local_language_definition);
  EXPECT_STREQ(language_name_of_id(language_pascal), "pascal");
  // No record here has the id 4, so the name falls back to "Unknown".
  EXPECT_STREQ(language_name_of_id(4), "Unknown");

  const language_definition second_c = test_record("c", language_c);
  // Registering answers the new count. A second record for the same id is accepted, but the
  // earlier one keeps answering lookups.
  EXPECT_EQ(register_language_definition(&second_c), 9);
  EXPECT_EQ(language_record_for_id(language_c), &c_record);
}

TEST_F(language_fixture, wrong_magic_is_reported_and_not_added)
{
  language_definition bad = test_record("bad", language_asm);
  // The copied magic was valid, so changing it is the sole reason for the refusal. No other record
  // here has this id, which is why the lookup at the end must find nothing.
  bad.magic = 910824;
  EXPECT_EQ(internal_error_of([&] { register_language_definition(&bad); }),
            "failed internal consistency check");
  EXPECT_NE(captured_err().find("Magic number of bad language struct wrong\n"), std::string::npos);
  EXPECT_EQ(language_count(), 8);
  EXPECT_EQ(language_record_for_id(language_asm), nullptr);
}

TEST_F(language_fixture, selection_applies_only_automatic_check_defaults)
{
  // The answer is the language that was active before the call.
  EXPECT_EQ(select_language_by_id(language_fortran), language_c);
  EXPECT_EQ(type_check_setting, check_on);
  EXPECT_EQ(case_sensitivity_setting, case_off);
  EXPECT_STREQ(language_text, "auto; currently fortran");
  EXPECT_STREQ(type_check_text, "auto; currently on");

  // A missing id changes nothing and answers the active one.
  EXPECT_EQ(select_language_by_id(4), language_fortran);
  EXPECT_EQ(active_language, &fortran_record);

  set(roots.set_check_list, "range", "warn");
  EXPECT_EQ(select_language_by_id(language_c), language_fortran);
  // The range check was set by hand and keeps "warn", while the type check, still automatic, goes
  // back to C's default.
  EXPECT_EQ(range_check_setting, check_warn);
  EXPECT_STREQ(range_check_text, "warn");
  EXPECT_EQ(type_check_setting, check_off);
  EXPECT_STREQ(case_sensitivity_text, "auto; currently on");
}

TEST_F(language_fixture, set_language_manual_and_automatic)
{
  set(roots.set_list, "language", "fortran");
  EXPECT_EQ(active_language, &fortran_record);
  EXPECT_EQ(language_is_manual, 1);
  // Setting the language by hand also counts as announcing it.
  EXPECT_EQ(last_announced_language, &fortran_record);
  EXPECT_STREQ(language_text, "fortran");
  // Fixing the language does not fix the checks: they stay automatic and take Fortran's defaults.
  EXPECT_STREQ(type_check_text, "auto; currently on");
  EXPECT_STREQ(case_sensitivity_text, "auto; currently off");

  // In manual mode a frame of another language is worth a warning.
  frame_language_answer = language_c;
  // Drops the output of the commands before, so that the comparison sees just what show prints.
  stream_rewind(out_stream);
  show(roots.show_list, "language");
  EXPECT_EQ(captured_out(), "The current source language is \"fortran\".\n"
                            "Warning: the current language does not match this frame.\n");

  // "auto" follows the frame's language, or keeps the typed word.
  set(roots.set_list, "language", "auto");
  EXPECT_EQ(active_language, &c_record);
  EXPECT_EQ(language_is_manual, 0);
  EXPECT_STREQ(language_text, "auto; currently c");
  frame_language_answer = language_unknown;
  set(roots.set_list, "language", "local");
  // There is no frame language to follow now, so C stays active from the step before.
  EXPECT_EQ(active_language, &c_record);
  EXPECT_STREQ(language_text, "local");
}

TEST_F(language_fixture, set_language_lists_or_refuses)
{
  // No argument means list the choices. The two automatic placeholders share one line, and
  // "unknown" is left out.
  EXPECT_EQ(output_of([&] { set(roots.set_list, "language", nullptr); }),
            "The currently understood settings are:\n\n"
            "local or auto    Automatic setting based on source file\n"
            "c                Use the C language\n"
            "fortran          Use the Fortran language\n"
            "modula-2         Use the Modula-2 language\n"
            "pascal           Use the Pascal language\n"
            "scheme           Use the Scheme language\n");
  EXPECT_STREQ(language_text, "auto; currently c");

  // Names must match exactly: a capital letter or a trailing blank is enough for a refusal. A
  // refused word must leave the text, the active language and the manual flag as they were.
  for (const char *word : {"C", "c ", "cobol"}) {
    EXPECT_EQ(error_of([&] { set(roots.set_list, "language", word); }),
              std::string("Unknown language `") + word + "'.");
    EXPECT_STREQ(language_text, "auto; currently c");
    EXPECT_EQ(active_language, &c_record);
    EXPECT_EQ(language_is_manual, 0);
  }
}

TEST_F(language_fixture, check_settings_take_exact_words)
{
  struct check_case {
    const char *setting;
    const char *word;
    const char *text;
    const char *out;
    // Text the error output must contain; null when that output must be empty.
    const char *warning;
  };
  // The rows run in order and build on each other. "ON" is refused, so the text is still the
  // "warn" of the row before, and the empty word leaves the range check at "on". The mismatch
  // warning depends on the resulting setting, so it also follows a refused word; C's default is
  // off, so "off" and "auto" bring none.
  const std::vector<check_case> cases = {
      {"type", "warn", "warn",
       "Warning: the current type check setting does not match the language.\n", nullptr},
      {"type", "ON", "warn",
       "Warning: the current type check setting does not match the language.\n",
       "Unrecognized type check setting: \"ON\""},
      {"type", "auto", "auto; currently off", "", nullptr},
      {"type", "off", "off", "", nullptr},
      {"range", "on", "on",
       "Warning: the current range check setting does not match the language.\n", nullptr},
      {"range", "", "on",
       "Warning: the current range check setting does not match the language.\n",
       "Unrecognized range check setting: \"\""},
  };
  for (const check_case &c : cases) {
    clear_captured();
    set(roots.set_check_list, c.setting, c.word);
    char **text = std::strcmp(c.setting, "type") == 0 ? &type_check_text : &range_check_text;
    EXPECT_STREQ(*text, c.text) << c.setting << " " << c.word;
    EXPECT_EQ(captured_out(), c.out) << c.setting << " " << c.word;
    std::string err = captured_err();
    if (c.warning)
      EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
  }

  clear_captured();
  set(roots.set_list, "case-sensitive", "maybe");
  EXPECT_NE(captured_err().find("Unrecognized case-sensitive setting: \"maybe\""),
            std::string::npos);
  // The refused word leaves the setting automatic as well as unchanged.
  EXPECT_STREQ(case_sensitivity_text, "auto; currently on");
  EXPECT_EQ(case_sensitivity_is_manual, 0);
  set(roots.set_list, "case-sensitive", "off");
  EXPECT_EQ(case_sensitivity_setting, case_off);
  EXPECT_STREQ(case_sensitivity_text, "off");
}

TEST_F(language_fixture, summary_announces_each_language_once)
{
  // Silent because the set-up marked C as announced. The switch to Fortran is then reported by the
  // next call and not by the one after it.
  EXPECT_EQ(output_of([] { print_language_summary(1); }), "");
  select_language_by_id(language_fortran);
  EXPECT_EQ(output_of([] { print_language_summary(1); }),
            "Current language:  auto; currently fortran\n");
  EXPECT_EQ(output_of([] { print_language_summary(1); }), "");
  set(roots.set_check_list, "type", "off");
  // With 0 the whole summary is printed even though Fortran was announced already. The warning
  // comes from the type check, off by hand where Fortran's default is on.
  EXPECT_EQ(output_of([] { print_language_summary(0); }),
            "Current language:  auto; currently fortran\n"
            "Type checking:     off\n"
            "Warning: the current type check setting does not match the language.\n"
            "Range checking:    auto; currently on\n"
            "Case sensitivity:  auto; currently off\n");
}

TEST_F(language_fixture, number_text_in_each_notation)
{
  struct number_case {
    const language_definition *record;
    std::uint64_t value;
    const char *modifier;
    const char *text;
  };
  // The width counts digits, not the prefix: "08l" gives "0x" and eight digits. With "-" the
  // blanks go to the right and a "0" beside it has no effect. A value of 16 digits is not cut to a
  // width of 8.
  const std::vector<number_case> cases = {
      {&c_record, 31, "08l", "0x0000001f"},
      {&c_record, 31, "-8", "0x1f      "},
      {&c_record, 31, "-08", "0x1f      "},
      {&c_record, 31, "l", "0x1f"},
      {&c_record, 31, "1", "0x1f"},
      {&c_record, 0, "l", "0x0"},
      {&c_record, 0xfedcba9876543210ull, "08l", "0xfedcba9876543210"},
      {&pascal_record, 31, "08l", "$0000001f"},
      {&modula2_record, 31, "l", "01FH"},
      {&scheme_record, 31, "l", "#X1F"},
  };
  for (const number_case &c : cases) {
    select_language_by_id(c.record->id);
    EXPECT_STREQ(local_hex_string_custom(c.value, c.modifier), c.text)
        << c.record->name << " " << c.modifier;
  }
  select_language_by_id(language_c);
  EXPECT_STREQ(local_hex_string_default(255), "0xff");
  // The prefix adds 2 characters to the width. Width 47 makes 49 characters and still fits; 48
  // makes 50 and is refused, so the pair pins the edge of the result's storage.
  EXPECT_EQ(internal_error_of([] { local_hex_string_custom(1, "48"); }),
            "local_hex_string_custom: insufficient space to store result");
  EXPECT_STREQ(local_hex_string_custom(1, "47"),
               ("0x" + std::string(46, ' ') + "1").c_str());

  // The modifier goes between the percent sign and the conversion letter, and prefix and suffix
  // stay outside.
  EXPECT_STREQ(hex_format_with_modifier("08l"), "0x%08lx");
  EXPECT_STREQ(octal_format_with_modifier("l"), "0%lo");
  EXPECT_STREQ(decimal_format_with_modifier("l"), "%ld");
  select_language_by_id(language_m2);
  EXPECT_STREQ(hex_format_with_modifier("l"), "0%lXH");
  EXPECT_STREQ(octal_format_with_modifier("l"), "%loB");
  select_language_by_id(language_scheme);
  EXPECT_STREQ(hex_format_with_modifier("l"), "#X%lX");

  // A notation with a "%" of its own stays a valid format.
  register_language_definition(&percent_record);
  select_language_by_id(language_asm);
  const char *format = hex_format_with_modifier("l");
  // Read as "%%", "%lx" and "%%": the doubled signs print as single ones, so 31 comes out as
  // "%1f%".
  EXPECT_STREQ(format, "%%%lx%%");
  char text[16];
  std::snprintf(text, sizeof text, format, 31ul);
  EXPECT_STREQ(text, "%1f%");
}

TEST_F(language_fixture, check_reporters_follow_the_setting)
{
  // The settings are assigned directly here, so no manual flag changes and no mismatch warning
  // mixes with the captured text.
  type_check_setting = check_warn;
  type_check_error("bad %s", "types");
  EXPECT_NE(captured_err().find("warning: bad types\n"), std::string::npos);

  clear_captured();
  // With the check off the text is still written, but without the "warning: " in front.
  type_check_setting = check_off;
  type_check_error("quiet %d", 1);
  EXPECT_EQ(captured_err(), "quiet 1\n");

  range_check_setting = check_on;
  EXPECT_EQ(error_of([] { range_check_error("out of %s", "range"); }), "out of range");

  // A value outside the enumeration has to reach the reporter's internal error.
  range_check_setting = static_cast<check_setting>(7);
  EXPECT_EQ(internal_error_of([] { range_check_error("x"); }), "bad switch");
  // The setting is global, so a valid value is put back.
  range_check_setting = check_off;
}

TEST_F(language_fixture, placeholder_operations_fail)
{
  const language_definition *unknown = language_record_for_id(language_unknown);
  ASSERT_EQ(unknown, &unknown_language_definition);
  // The parser itself just answers 1; it is parse_error that raises.
  EXPECT_EQ(unknown->parse(), 1);
  EXPECT_EQ(error_of([&] { unknown->parse_error("x"); }),
            "Attempted to parse an expression with unknown language");
  struct stub_case {
    const char *name;
    std::function<void()> call;
  };
  // The null arguments do no harm, because each operation raises an error with its own name before
  // it could use them.
  const std::vector<stub_case> cases = {
      {"unk_lang_printchar", [&] { unknown->printchar('a', out_stream); }},
      {"unk_lang_printstr", [&] { unknown->printstr(out_stream, "a", 1, 1, 0); }},
      {"unk_lang_emit_char", [&] { unknown->emit_char('a', out_stream, '"'); }},
      {"unk_lang_create_fundamental_type", [&] { unknown->create_fundamental_type(nullptr, 1); }},
      {"unk_lang_print_type", [&] { unknown->print_type(nullptr, "", out_stream, 0, 0); }},
      {"unk_lang_val_print",
       [&] { unknown->val_print(nullptr, nullptr, 0, 0, out_stream, 0, 0, 0, 0); }},
      {"unk_lang_value_print", [&] { unknown->value_print(nullptr, out_stream, 0, 0); }},
  };
  for (const stub_case &c : cases)
    EXPECT_EQ(error_of(c.call),
              std::string("internal error - unimplemented function ") + c.name + " called.");
}

TEST_F(language_fixture, boolean_type_by_language)
{
  build_builtin_types();
  // Without these two checks, null types could compare equal below and the test would pass without
  // proving anything.
  ASSERT_NE(builtin_type_int, nullptr);
  ASSERT_NE(builtin_type_bool, nullptr);
  const language_definition cplus_record = test_record("c++", language_cplus);
  register_language_definition(&cplus_record);
  // Fortran's comparisons give its built-in LOGICAL*2.
  type *const saved_logical = builtin_type_f_logical_s2;
  // A copy has an address of its own, so the pointer comparison can tell the logical type from
  // builtin_type_bool.
  type logical_s2 = *builtin_type_bool;
  builtin_type_f_logical_s2 = &logical_s2;
  struct boolean_case {
    language_id id;
    type *expected;
  };
  const std::vector<boolean_case> cases = {
      {language_c, builtin_type_int},         {language_cplus, builtin_type_bool},
      {language_pascal, builtin_type_bool},   {language_fortran, &logical_s2},
      {language_m2, builtin_type_int},        {language_auto, builtin_type_int},
  };
  for (const boolean_case &c : cases) {
    select_language_by_id(c.id);
    EXPECT_EQ(boolean_type_of_current_language(), c.expected) << language_name_of_id(c.id);
  }
  // The global points at a local of this test until here, so it must be put back before returning.
  builtin_type_f_logical_s2 = saved_logical;
}

// The C family registers "c", "c++" and "asm" in this order; C++ knows
// bool as well.
TEST_F(language_fixture, c_family_records_of_the_start_up)
{
  // Drops the placeholders too, so the count is 3 and the positions below follow the order of
  // registration.
  clear_language_registry();
  init_c_languages();
  ASSERT_EQ(language_count(), 3);
  const language_id ids[] = {language_c, language_cplus, language_asm};
  const char *names[] = {"c", "c++", "asm"};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(language_record_at(i)->id, ids[i]);
    EXPECT_STREQ(language_record_at(i)->name, names[i]);
  }
  int cplus_count = 0;
  // The list ends with a null entry.
  for (type **const *p = language_record_for_id(language_cplus)->builtin_types; *p; p++)
    cplus_count++;
  EXPECT_EQ(cplus_count, 18);
  const language_definition *c = language_record_for_id(language_c);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->c_like_arrays, 1);
  EXPECT_EQ(c->string_first_index, 0);
  // Compares the address of the variable and not the type in it, so the test does not need the
  // built-in types to exist yet.
  EXPECT_EQ(c->string_char_type, &builtin_type_char);
  EXPECT_STREQ(c->hex_format.prefix, "0x");
  std::vector<type **> builtins;
  for (type **const *p = c->builtin_types; *p; p++)
    builtins.push_back(*p);
  // Stops the test on a wrong size, as the lines below index into the vector.
  ASSERT_EQ(builtins.size(), 17u);
  EXPECT_EQ(builtins.front(), &builtin_type_int);
  EXPECT_EQ(builtins[3], &builtin_type_char);
  EXPECT_EQ(builtins.back(), &builtin_type_double_complex);
}

}  // namespace
