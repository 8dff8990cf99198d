// The set/show engine: registering setting pairs, parsing a set argument by
// the variable's kind, printing a show line and listing whole show lists.
// Every set error is raised before the variable changes, so a failed set
// leaves the old value and runs no hook.

#include "cli/settings.h"

#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/ui_file.h"
#include "core/value_layer.h"
#include "lineedit/lineedit.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// These lists end up in the choices field of a boolean set element. They don't limit what set
// accepts: parse_on_off and parse_on_off_auto go by the keyword tables below, so "enable" works
// without being listed here.
constexpr const char *on_off_choices[] = {"on", "off", nullptr};
constexpr const char *auto_boolean_choices[] = {"on", "off", "auto", nullptr};

// The stored forms of "unlimited": set_integer writes them for 0 and write_setting_value turns
// them back into the word, so both must agree on them. Typing 4294967295 for an unsigned setting
// therefore also shows as "unlimited".
constexpr std::uint32_t unlimited_unsigned = 0xFFFFFFFF;
constexpr std::int32_t unlimited_int = 0x7FFFFFFF;

// The hook that add_set_or_show_cmd installs first, so a setting registered without a hook of its
// own still has a function to run after a set or show.
void ignore_setshow(const char *, int, command_list_element *) {}

bool has_text(const char *text)
{
  return text && *text;
}

// One accepted word and the value it stands for. A min_length of 0 lets any beginning of the word
// count, while a larger one rejects beginnings that are too short.
struct keyword_value {
  const char *word;
  int value;
  std::size_t min_length;  // characters that must be typed for the word to count
};

// The value of the first word that TEXT (LENGTH characters) begins; a text
// longer than a word never matches it.
const keyword_value *match_keyword(const char *text, std::size_t length,
                                   const keyword_value *table, std::size_t count)
{
  // The table order settles ambiguous beginnings: with on_off_words, "o" gives "on" because that
  // row precedes "off", while "of" fails on "on" by its length and reaches "off". Reordering rows
  // changes what short inputs mean.
  for (std::size_t i = 0; i < count; i++) {
    const keyword_value &k = table[i];
    // Comparing just LENGTH characters lets callers cut trailing blanks by shortening the length,
    // without touching the text. A length of 0 matches the first row whose min_length is 0.
    if (length >= k.min_length && length <= std::strlen(k.word) &&
        std::strncmp(text, k.word, length) == 0)
      return &k;
  }
  return nullptr;
}

constexpr keyword_value on_off_words[] = {
    {"on", 1, 0}, {"1", 1, 0}, {"yes", 1, 0}, {"enable", 1, 0},
    {"off", 0, 0}, {"0", 0, 0}, {"no", 0, 0}, {"disable", 0, 0},
};

// The values are those of the auto_boolean enum, where on is 0 and off is 1, the reverse of
// on_off_words, so the two tables can't stand in for each other. The 2 on "-1" keeps a lone "-"
// from meaning auto.
constexpr keyword_value auto_boolean_words[] = {
    {"on", auto_boolean_true, 0},     {"1", auto_boolean_true, 0},
    {"yes", auto_boolean_true, 0},    {"enable", auto_boolean_true, 0},
    {"off", auto_boolean_false, 0},   {"0", auto_boolean_false, 0},
    {"no", auto_boolean_false, 0},    {"disable", auto_boolean_false, 0},
    {"auto", auto_boolean_auto, 0},   {"-1", auto_boolean_auto, 2},
};

// The copy becomes the setting's value, and store_string later releases it with std::free, so it
// has to be malloc'd memory.
char *copy_text(const std::string &text)
{
  return copy_counted_string(text.data(), text.size());
}

// Replaces the string variable of C only once the new text is complete.
void store_string(command_list_element *c, const std::string &text)
{
  char **variable = static_cast<char **>(c->value_ptr);
  char *copy = copy_text(text);
  // Freeing a null pointer does nothing, so a variable that has no text yet needs no special case.
  std::free(*variable);
  *variable = copy;
}

// Copies ordinary characters and hands each backslash sequence to decode_backslash_escape, which
// moves p past what it reads. A null argument gives an empty string, so a set without text stores
// "" rather than null.
std::string decode_escaped_argument(const char *arg)
{
  std::string value;
  const char *p = arg ? arg : "";
  while (*p) {
    char ch = *p++;
    if (ch != '\\') {
      value += ch;
      continue;
    }
    if (!*p)
      break;
    int decoded = decode_backslash_escape(&p);
    // A decoded zero ends the value, and whatever follows it in the argument is ignored. A
    // negative result adds no character, and decoding goes on with the rest.
    if (decoded == 0)
      break;
    if (decoded > 0)
      value += static_cast<char>(decoded);
  }
  return value;
}

// Evaluates the argument first and stores last, so an error on the way leaves the variable as it
// was. The three integer kinds differ in how they treat 0 and the top of the range.
void set_integer(command_list_element *c, const char *arg)
{
  if (!has_text(arg))
    report_error("Argument required (%s).", "integer to set it to.");
  // Setting variables are 32 bits wide: a value is taken modulo 2^32.
  auto value = static_cast<std::uint32_t>(parse_setting_integer(arg));
  switch (static_cast<int>(c->var_type)) {
  // The test comes after the reduction to 32 bits, so 4294967296 becomes 0 and is stored as
  // unlimited, just like a typed 0.
  case var_unsigned_or_unlimited:
    *static_cast<std::uint32_t *>(c->value_ptr) = value == 0 ? unlimited_unsigned : value;
    break;
  // The value is still unsigned here, so one comparison rejects both ends: -1 has become
  // 4294967295 and is out of range. 2147483646 is the largest number accepted, since 2147483647 is
  // the stored form of unlimited and is reached by typing 0.
  case var_int_or_unlimited:
    if (value == 0)
      value = unlimited_int;
    else if (value > 0x7FFFFFFE)
      report_error("integer %u out of range", value);
    *static_cast<std::int32_t *>(c->value_ptr) = static_cast<std::int32_t>(value);
    break;
  // This is var_plain_uint, the one remaining kind that apply_setting sends here; its 0 stays 0.
  default:
    *static_cast<std::uint32_t *>(c->value_ptr) = value;
    break;
  }
}

// Finds the one choice that the first word of ARG begins and stores the pointer from the choices
// array itself, not a copy. With no choices set on the element, every non-empty argument is
// undefined.
void set_choice(command_list_element *c, const char *arg)
{
  const char *const *choices = c->choices;
  if (!has_text(arg)) {
    std::string valid;
    // Collects the valid words for the message, for example "on, off, auto"; a null choices array
    // gives an empty list.
    for (const char *const *choice = choices; choice && *choice; choice++) {
      if (!valid.empty())
        valid += ", ";
      valid += *choice;
    }
    report_error("Requires an argument. Valid arguments are %s.", valid.c_str());
  }

  // Matching stops at the first blank, so text after the word is ignored, though the error
  // messages below quote the whole argument.
  std::size_t length = std::strcspn(arg, " ");
  const char *const *chosen = nullptr;
  int matches = 0;
  for (const char *const *choice = choices; choice && *choice; choice++) {
    if (std::strncmp(arg, *choice, length) != 0)
      continue;
    // The choice ends exactly where the typed word does, so it wins over longer choices, including
    // ones already counted. With "all-threads" and "all", typing "all" picks the second, while
    // "al" counts two matches and is ambiguous.
    if ((*choice)[length] == '\0') {
      chosen = choice;
      matches = 1;
      break;
    }
    chosen = choice;
    matches++;
  }
  if (matches == 0)
    report_error("Undefined item: \"%s\".", arg);
  if (matches > 1)
    report_error("Ambiguous item \"%s\".", arg);
  *static_cast<const char **>(c->value_ptr) = *chosen;
}

// Parses ARG by the element's kind and stores the result. Each parser reports its errors before
// the assignment happens, which is what keeps the old value after a failed set.
void apply_setting(command_list_element *c, const char *arg)
{
  // Most kinds are constants cast to the enum in settings.h rather than enumerators, so the switch
  // works on the int value.
  switch (static_cast<int>(c->var_type)) {
  case var_on_off:
    *static_cast<int *>(c->value_ptr) = parse_on_off(arg);
    break;
  case var_auto_boolean:
    *static_cast<int *>(c->value_ptr) = parse_on_off_auto(arg);
    break;
  case var_unsigned_or_unlimited:
  case var_int_or_unlimited:
  case var_plain_uint:
    set_integer(c, arg);
    break;
  case var_escaped_string:
    store_string(c, decode_escaped_argument(arg));
    break;
  case var_literal_string:
    // The text is kept as typed, backslashes and trailing blanks included; a missing argument
    // stores an empty string.
    store_string(c, arg ? arg : "");
    break;
  case var_filename:
    if (!has_text(arg))
      report_error("Argument required (%s).", "filename to set it to.");
    store_string(c, tilde_expand_text(arg));
    break;
  case var_choice:
    set_choice(c, arg);
    break;
  default:
    report_error("wyr internal error: bad var_type in do_setshow_command");
  }
}

// Writes the value of C's variable to STREAM.
void write_setting_value(command_list_element *c, ui_file *stream)
{
  // The kind alone decides how this untyped pointer is read, so each case must use the same type
  // that apply_setting writes for that kind.
  const void *variable = c->value_ptr;
  switch (static_cast<int>(c->var_type)) {
  case var_on_off:
    fputs_paged(*static_cast<const int *>(variable) ? "on" : "off", stream);
    break;
  case var_auto_boolean:
    switch (*static_cast<const int *>(variable)) {
    case auto_boolean_true:
      fputs_paged("on", stream);
      break;
    case auto_boolean_false:
      fputs_paged("off", stream);
      break;
    case auto_boolean_auto:
      fputs_paged("auto", stream);
      break;
    // Set stores 0, 1 or 2, so another value here was put into the variable by some other code.
    default:
      report_internal_error("cli/cli-setshow", __LINE__,
                            "do_setshow_command: invalid var_auto_boolean");
    }
    break;
  case var_unsigned_or_unlimited: {
    std::uint32_t value = *static_cast<const std::uint32_t *>(variable);
    if (value == unlimited_unsigned)
      fputs_paged("unlimited", stream);
    else
      print_paged_to(stream, "%u", value);
    break;
  }
  case var_int_or_unlimited: {
    std::int32_t value = *static_cast<const std::int32_t *>(variable);
    if (value == unlimited_int)
      fputs_paged("unlimited", stream);
    else
      print_paged_to(stream, "%d", value);
    break;
  }
  case var_escaped_string: {
    // A string variable may still be null before its first set; it then prints as nothing, and
    // show_setting puts an empty pair of quotes around it.
    const char *text = *static_cast<char *const *>(variable);
    if (text)
      print_string_escaped_paged(text, '"', stream);
    break;
  }
  case var_literal_string:
  case var_filename: {
    const char *text = *static_cast<char *const *>(variable);
    if (text)
      fputs_paged(text, stream);
    break;
  }
  case var_plain_uint:
    print_paged_to(stream, "%u", *static_cast<const std::uint32_t *>(variable));
    break;
  case var_choice: {
    const char *word = *static_cast<const char *const *>(variable);
    if (word)
      fputs_paged(word, stream);
    break;
  }
  default:
    report_error("wyr internal error: bad var_type in do_setshow_command");
  }
}

// The kinds whose value is text get quotes in a show line; numbers, "on", "off", "auto" and
// "unlimited" stand bare.
bool shown_quoted(setting_var_kind kind)
{
  return kind == var_escaped_string || kind == var_literal_string || kind == var_filename ||
         kind == var_choice;
}

// One show line: the doc's summary without "Show ", " is ", the value, ".".
void show_setting(command_list_element *c)
{
  // The value is written to memory first and copied to out_stream later. The unique_ptr releases
  // this stream even when an error ends the function early.
  std::unique_ptr<ui_file, stream_deleter> field(new_memory_stream());
  // Runs before the variable is read, so the hook can bring the value up to date for this very
  // line.
  if (c->before_show)
    c->before_show(c);
  const char *doc = c->doc ? c->doc : "";
  // Five is the length of "Show ". The prefix itself isn't checked, but a doc shorter than that
  // gives an empty summary instead of a pointer past its end.
  print_doc_first_line(out_stream, std::strlen(doc) >= 5 ? doc + 5 : "");
  fputs_paged(" is ", out_stream);
  mark_wrap_point("    ");
  write_setting_value(c, field.get());
  bool quoted = shown_quoted(c->var_type);
  if (quoted)
    fputs_paged("\"", out_stream);
  fputs_paged(stream_to_string(field.get()).c_str(), out_stream);
  if (quoted)
    fputs_paged("\"", out_stream);
  fputs_paged(".\n", out_stream);
}

}  // namespace

int parse_on_off(const char *text)
{
  if (!has_text(text))
    return 1;
  std::size_t length = std::strlen(text);
  // The blanks are cut by length alone, so "off  " is matched as the three characters "off". A
  // text of nothing but blanks shrinks to length 0 and matches the first row, "on".
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
    length--;
  const keyword_value *k = match_keyword(text, length, on_off_words, std::size(on_off_words));
  // This relies on report_error not returning, since k is dereferenced next.
  if (!k)
    report_error("\"on\" or \"off\" expected.");
  return k->value;
}

int parse_on_off_auto(const char *text)
{
  if (!has_text(text))
    report_error("\"on\", \"off\" or \"auto\" expected.");
  std::size_t length = std::strlen(text);
  // The cast matters because isspace is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1])))
    length--;
  const keyword_value *k =
      match_keyword(text, length, auto_boolean_words, std::size(auto_boolean_words));
  if (!k)
    report_error("\"on\", \"off\" or \"auto\" expected.");
  return k->value;
}

// The result is wider than the setting variables; reducing it to 32 bits and checking its range is
// left to set_integer.
long long parse_setting_integer(const char *text)
{
  return value_layer.eval_text_as_integer(text);
}

void do_setshow_command(const char *args, int from_tty, command_list_element *c)
{
  if (c->cmd_type == set_cmd)
    apply_setting(c, args);
  else if (c->cmd_type == show_cmd)
    show_setting(c);
  else
    report_error("wyr internal error: bad cmd_type in do_setshow_command");
  // Reached only when the set or show succeeded. The hook gets null instead of the argument text,
  // so it has to take the new value from the variable.
  if (c->dispatch_fn)
    c->dispatch_fn(c, nullptr, from_tty);
}

// Walks the list in order and goes down into each sub-list before moving on. The lines come from
// do_setshow_command, so listing also runs each setting's show hook.
void list_all_settings(command_list_element *list, int from_tty, const char *prefix)
{
  for (command_list_element *c = list; c; c = c->next) {
    // An abbreviation is passed over here so that the sub-list it shares with the full command
    // isn't listed a second time.
    if (c->sub_list && !c->is_abbrev) {
      // "show print " lists its settings as "print NAME".  The prefix is
      // not printed on its own: every line below already begins with it.
      const char *sub_prefix = c->sub_prefix ? c->sub_prefix : "";
      // The sub-prefix replaces PREFIX rather than being added to it, and its first five
      // characters, "show ", are cut off: "show print " becomes "print ".
      list_all_settings(*c->sub_list, from_tty,
                        std::strlen(sub_prefix) >= 5 ? sub_prefix + 5 : "");
    }
    if (c->cmd_type == show_cmd) {
      fputs_paged(prefix, out_stream);
      fputs_paged(c->name, out_stream);
      fputs_paged(":  ", out_stream);
      do_setshow_command(nullptr, from_tty, c);
    }
  }
}

// Registers the element without a function and then fills in what the engine needs. VARIABLE must
// have the type that VAR_TYPE calls for: it is held as a void pointer, so the compiler can't catch
// a mismatch.
command_list_element *add_set_or_show_cmd(const char *name, command_type type,
                                          command_help_class help_class,
                                          setting_var_kind var_type, void *variable,
                                          const char *doc, command_list_element **list)
{
  wyr_assert(type == set_cmd || type == show_cmd);
  command_list_element *c = register_command(name, help_class, nullptr, doc, list);
  c->cmd_type = type;
  c->var_type = var_type;
  c->value_ptr = variable;
  // Installed last as the default; callers with a hook of their own replace it after this returns.
  set_setshow_function(c, ignore_setshow);
  return c;
}

command_list_element *register_set_command(const char *name, command_help_class help_class,
                                           setting_var_kind var_type, void *variable,
                                           const char *doc, command_list_element **list)
{
  return add_set_or_show_cmd(name, set_cmd, help_class, var_type, variable, doc, list);
}

command_list_element *add_show_from_set(command_list_element *setcmd,
                                        command_list_element **list)
{
  // An array rather than a pointer, so sizeof gives its length with the closing null, 5, and the
  // "- 1" below leaves the 4 characters of "Set ".
  static const char setstring[] = "Set ";
  if (!setcmd->doc || std::strncmp(setcmd->doc, setstring, sizeof(setstring) - 1) != 0)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, ": ",
                          "strncmp (setcmd->doc, setstring, sizeof (setstring) - 1) == 0");
  // Registered with no doc because the text is built further down. The variable pointer is shared,
  // so the show element reports whatever the set element stores; the set element's hook and
  // context are not carried over.
  command_list_element *c = add_set_or_show_cmd(setcmd->name, show_cmd, setcmd->help_class,
                                                setcmd->var_type, setcmd->value_ptr, nullptr,
                                                list);
  // A name held in the set element's own storage would dangle if that element went away first, so
  // the show element is given ownership of its name.
  if (setcmd->name == setcmd->name_storage.c_str())
    own_command_name(c);
  // Swaps the first word: "Set height." gives "Show " plus "height.". The string is a temporary,
  // so the element has to own its doc.
  set_owned_doc(c, std::string("Show ") + (setcmd->doc + sizeof(setstring) - 1));
  return c;
}

// Registers both elements on one variable. A null hook leaves the empty default in place, and
// either out pointer may be null when the caller doesn't need that element.
void register_set_show_pair_full(const char *name, command_help_class help_class,
                                 setting_var_kind var_type, void *variable, const char *set_doc,
                                 const char *show_doc, setshow_command_fn set_fn,
                                 setshow_command_fn show_fn, command_list_element **set_list,
                                 command_list_element **show_list,
                                 command_list_element **set_out,
                                 command_list_element **show_out)
{
  command_list_element *set =
      add_set_or_show_cmd(name, set_cmd, help_class, var_type, variable, set_doc, set_list);
  if (set_fn)
    set_setshow_function(set, set_fn);
  command_list_element *show =
      add_set_or_show_cmd(name, show_cmd, help_class, var_type, variable, show_doc, show_list);
  if (show_fn)
    set_setshow_function(show, show_fn);
  if (set_out)
    *set_out = set;
  if (show_out)
    *show_out = show;
}

void register_set_show_pair(const char *name, command_help_class help_class,
                            setting_var_kind var_type, void *variable, const char *set_doc,
                            const char *show_doc, setshow_command_fn set_fn,
                            setshow_command_fn show_fn, command_list_element **set_list,
                            command_list_element **show_list)
{
  register_set_show_pair_full(name, help_class, var_type, variable, set_doc, show_doc, set_fn,
                              show_fn, set_list, show_list, nullptr, nullptr);
}

// Makes the set element alone; a show element comes from passing the result to add_show_from_set.
// Showing needs no choices, because the variable already points at the chosen word.
command_list_element *register_set_enum_command(const char *name,
                                                command_help_class help_class,
                                                const char *const *choices,
                                                const char **variable, const char *doc,
                                                command_list_element **list)
{
  command_list_element *c = register_set_command(name, help_class, var_choice, variable, doc,
                                                 list);
  c->choices = choices;
  return c;
}

namespace {

command_list_element *register_boolean_pair(const char *name, command_help_class help_class,
                                            setting_var_kind var_type,
                                            const char *const *choices, int *variable,
                                            const char *set_doc, const char *show_doc,
                                            setshow_command_fn set_fn,
                                            setshow_command_fn show_fn,
                                            command_list_element **set_list,
                                            command_list_element **show_list)
{
  // Filled through the set_out parameter of the call below, which is why it needs no initial
  // value.
  command_list_element *set;
  register_set_show_pair_full(name, help_class, var_type, variable, set_doc, show_doc, set_fn,
                              show_fn, set_list, show_list, &set, nullptr);
  set->choices = choices;
  return set;
}

}  // namespace

command_list_element *register_set_show_auto_bool(const char *name,
                                                  command_help_class help_class, int *variable,
                                                  const char *set_doc, const char *show_doc,
                                                  setshow_command_fn set_fn,
                                                  setshow_command_fn show_fn,
                                                  command_list_element **set_list,
                                                  command_list_element **show_list)
{
  return register_boolean_pair(name, help_class, var_auto_boolean, auto_boolean_choices,
                               variable, set_doc, show_doc, set_fn, show_fn, set_list,
                               show_list);
}

command_list_element *register_set_show_on_off(const char *name, command_help_class help_class,
                                               int *variable, const char *set_doc,
                                               const char *show_doc, setshow_command_fn set_fn,
                                               setshow_command_fn show_fn,
                                               command_list_element **set_list,
                                               command_list_element **show_list)
{
  return register_boolean_pair(name, help_class, var_on_off, on_off_choices, variable, set_doc,
                               show_doc, set_fn, show_fn, set_list, show_list);
}

namespace {

// Ties the prefix text of a queued row to its two lists. The members hold addresses of the list
// heads, so registration can change a head, for instance when the list is still empty.
struct setting_prefix_lists {
  const char *prefix;
  command_list_element **set_list;
  command_list_element **show_list;
};

// Prefixes are compared whole, so "set print" is not caught by "set". A row queued under a prefix
// without an entry here ends in an internal error, so a new prefix needs its entry first.
const setting_prefix_lists queued_setting_prefixes[] = {
    {"set", &command_list_roots.set_list, &command_list_roots.show_list},
    {"set print", &command_list_roots.set_print_list, &command_list_roots.show_print_list},
    {"set history", &command_list_roots.set_history_list, &command_list_roots.show_history_list},
    {"set debug", &command_list_roots.set_debug_list, &command_list_roots.show_debug_list},
    {"set check", &command_list_roots.set_check_list, &command_list_roots.show_check_list},
    {"maintenance set", &command_list_roots.maintenance_set_list,
     &command_list_roots.maintenance_show_list},
};

// Looks for the class by comparing NAME with the name of each value from hc_running to
// hc_internals. A null or unknown name gives hc_none rather than an error.
command_help_class help_class_named(const char *name)
{
  for (int value = hc_running; value <= hc_internals; value++) {
    const char *known = help_class_name(static_cast<command_help_class>(value));
    if (name && known && std::strcmp(name, known) == 0)
      return static_cast<command_help_class>(value);
  }
  return hc_none;
}

// The set function of a queued row: its notifier, kept in the context.
void run_queued_notifier(const char *, int, command_list_element *c)
{
  // The context holds the notifier as a void pointer, and it is cast back to the same function
  // type it had in register_queued_setting. The element must therefore have its context set before
  // this hook can run.
  reinterpret_cast<void (*)()>(command_context(c))();
}

// Turns one queued row into a set element and a show element in the lists its prefix selects. The
// row's help must begin with "Set ", or add_show_from_set reports an internal error.
void register_queued_setting(const setting_registration &row)
{
  const setting_prefix_lists *lists = nullptr;
  for (const auto &entry : queued_setting_prefixes)
    if (row.prefix && std::strcmp(row.prefix, entry.prefix) == 0)
      lists = &entry;
  if (!lists)
    report_internal_error(__FILE__, __LINE__, "setting \"%s\" queued under unknown prefix \"%s\"",
                          row.name, row.prefix ? row.prefix : "");
  command_list_element *set =
      register_set_command(row.name, help_class_named(row.help_class),
                           static_cast<setting_var_kind>(row.kind), row.variable, row.help,
                           lists->set_list);
  // Without a notifier the element keeps the empty default hook. The notifier belongs to the set
  // element alone, so showing the setting doesn't run it.
  if (row.notifier) {
    set_command_context(set, reinterpret_cast<void *>(row.notifier));
    set_setshow_function(set, run_queued_notifier);
  }
  add_show_from_set(set, lists->show_list);
}

}  // namespace

void register_pending_settings()
{
  std::vector<setting_registration> rows;
  // Takes the rows out before registering any, so the queue is already empty while the loop runs,
  // and a row added to it meanwhile would wait for the next call without disturbing the iteration.
  rows.swap(pending_setting_registrations);
  for (const setting_registration &row : rows)
    register_queued_setting(row);
  if (xdb_commands)
    for (const pager_command &command : xdb_paging_commands)
      register_top_command(command.name, hc_support, command.function, command.help);
}
