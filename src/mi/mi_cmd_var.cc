// The var- commands: thin wrappers that give a front end the variable
// objects by name and write their answers as MI fields.  Argument errors
// are thrown; the executor makes them error records.

#include "mi/mi_cmds.h"
#include "mi/mi_out.h"
#include "mi/varobj.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "core/format_cells.h"

#include <cctype>
#include <cstring>

namespace {

// The usage texts, by command.
void require_arguments(int argc, int wanted, const char *usage)
{
  // The usage text is passed as an argument and not as the format, so a percent sign in it would
  // be printed as it stands.
  if (argc != wanted)
    report_error("%s", usage);
}

// Chooses the output shape: under version 1 the groups of children and changes are tuples instead
// of lists, and update entries get no tuple of their own.
bool mi_version_1()
{
  return mi_output_version(uiout) == 1;
}

// A frame's base as the front end writes it, in hexadecimal after "0x" or
// in decimal; other text is refused before the address parser sees it.
core_addr frame_base_text_to_address(const char *text)
{
  // The prefix decides which digits are allowed: "0x1F" passes, while "1F" is refused because F is
  // no decimal digit.
  bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char *digits = hex ? text + 2 : text;
  // Empty text and a bare "0x" have no digits and are refused here, before the loop.
  bool valid = *digits != 0;
  // The casts to unsigned char are needed because the character tests are undefined for negative
  // values other than EOF, which a plain char above 127 can be.
  for (const char *p = digits; *p && valid; p++)
    valid = hex ? std::isxdigit(static_cast<unsigned char>(*p)) : std::isdigit(static_cast<unsigned char>(*p));
  if (!valid)
    report_error("Invalid number \"%s\".", text);
  return parse_address_text(text);
}

// Writes an empty string when there is no text, so the field is present either way and a front end
// can count on finding it.
void emit_optional_string(const char *field, const std::optional<std::string> &text)
{
  emit_string_field(uiout, field, text ? text->c_str() : "");
}

}  // namespace

// Makes a variable object from a name, a frame and an expression. All argument checks come before
// make_variable_object, so a refused name or frame leaves no object behind.
int mi_cmd_var_create(const char *, char **argv, int argc)
{
  require_arguments(argc, 3, "mi_cmd_var_create: Usage: NAME FRAME EXPRESSION.");
  std::string name = argv[0];
  // A dash asks for a generated name. Any other name must start with a letter; an empty one fails
  // too, as its first character reads as the terminating null.
  if (name == "-")
    name = next_varobj_name();
  else if (!std::isalpha(static_cast<unsigned char>(name[0])))
    report_error("mi_cmd_var_create: name of object must begin with a letter");

  const char *frame_text = argv[1];
  core_addr frame_address = 0;
  // This default holds only for the last case below, where the text is a frame base. For "*" and
  // "@" the address stays 0 and the creation type alone tells which frame is meant.
  varobj_creation_type creation = varobj_frame_by_base;
  if (std::strcmp(frame_text, "*") == 0)
    creation = varobj_selected_frame;
  else if (std::strcmp(frame_text, "@") == 0)
    creation = varobj_floating_frame;
  else
    frame_address = frame_base_text_to_address(frame_text);

  if (varobj_debug)
    print_paged_to(log_stream, "Name=\"%s\", Frame=\"%s\" (0x%s), Expression=\"%s\"\n",
                   name.c_str(), frame_text, hex_short(frame_address, 4), argv[2]);

  varobj *var = make_variable_object(name.c_str(), argv[2], frame_address, creation);
  if (var == nullptr)
    report_error("mi_cmd_var_create: unable to create variable object");
  // The name is written back because with "-" the front end has no other way in this answer to
  // learn it.
  emit_string_field(uiout, "name", name.c_str());
  emit_int_field(uiout, "numchild", varobj_num_children(var));
  emit_optional_string("type", varobj_type_text(var));
  return mi_result_done;
}

// Deletes an object with its children, or with "-c" the children alone, and reports how many were
// deleted.
int mi_cmd_var_delete(const char *, char **argv, int argc)
{
  if (argc < 1 || argc > 2)
    report_error("mi_cmd_var_delete: Usage: [-c] EXPRESSION.");
  const char *name = argv[0];
  bool children_only = false;
  // A single argument has to be a name, so a lone "-c" gets its own message about the missing name
  // and other text starting with a dash is refused as a name. With two arguments the first must be
  // exactly "-c".
  if (argc == 1) {
    if (std::strcmp(name, "-c") == 0)
      report_error("mi_cmd_var_delete: Missing required argument after '-c': variable object "
                   "name");
    if (name[0] == '-')
      report_error("mi_cmd_var_delete: Illegal variable object name");
  } else {
    if (std::strcmp(name, "-c") != 0)
      report_error("mi_cmd_var_delete: Invalid option.");
    children_only = true;
    name = argv[1];
  }
  varobj *var = find_varobj_by_name(name);
  emit_int_field(uiout, "ndeleted", delete_varobj_tree(var, nullptr, children_only));
  return mi_result_done;
}

// Accepts any leading part of a format name: "hex" or just "h" selects "hexadecimal". When a
// prefix fits several names, the first in table order wins.
int mi_cmd_var_set_format(const char *, char **argv, int argc)
{
  require_arguments(argc, 2, "mi_cmd_var_set_format: Usage: NAME FORMAT.");
  varobj *var = find_varobj_by_name(argv[0]);
  const char *text = argv[1];
  std::size_t length = std::strlen(text);
  int format = -1;
  // The length test matters because strncmp over zero characters reports a match, so empty text
  // would otherwise select the first format.
  for (int i = 0; i < varobj_format_count && format < 0; i++)
    if (length > 0 && std::strncmp(text, varobj_format_names[i], length) == 0)
      format = i;
  if (format < 0)
    report_error("mi_cmd_var_set_format: Unknown display format: must be: \"natural\", "
                 "\"binary\", \"decimal\", \"hexadecimal\", or \"octal\"");
  // The name written is that of the format set_varobj_format returns, not of the one asked for.
  emit_string_field(uiout, "format", varobj_format_names[set_varobj_format(var, format)]);
  return mi_result_done;
}

int mi_cmd_var_show_format(const char *, char **argv, int argc)
{
  require_arguments(argc, 1, "mi_cmd_var_show_format: Usage: NAME.");
  varobj *var = find_varobj_by_name(argv[0]);
  emit_string_field(uiout, "format", varobj_format_names[varobj_format(var)]);
  return mi_result_done;
}

int mi_cmd_var_info_num_children(const char *, char **argv, int argc)
{
  require_arguments(argc, 1, "mi_cmd_var_info_num_children: Usage: NAME.");
  emit_int_field(uiout, "numchild", varobj_num_children(find_varobj_by_name(argv[0])));
  return mi_result_done;
}

int mi_cmd_var_list_children(const char *, char **argv, int argc)
{
  require_arguments(argc, 1, "mi_cmd_var_list_children: Usage: NAME.");
  varobj *var = find_varobj_by_name(argv[0]);
  std::vector<varobj *> children;
  int count = list_varobj_children(var, &children);
  emit_int_field(uiout, "numchild", count);
  // Without children the answer is the count alone, with no empty "children" group after it.
  if (count <= 0)
    return mi_result_done;
  cleanup_entry *group = mi_version_1() ? begin_tuple_with_cleanup(uiout, "children")
                                        : begin_list_with_cleanup(uiout, "children");
  for (varobj *child : children) {
    cleanup_entry *tuple = begin_tuple_with_cleanup(uiout, "child");
    emit_string_field(uiout, "name", child->object_name.c_str());
    emit_string_field(uiout, "exp", varobj_expression(child).c_str());
    emit_int_field(uiout, "numchild", varobj_num_children(child));
    // Here the field is left out when the child has no type text, unlike in the type request,
    // which writes an empty string.
    if (std::optional<std::string> type_text = varobj_type_text(child))
      emit_string_field(uiout, "type", type_text->c_str());
    run_cleanups(tuple);
  }
  run_cleanups(group);
  return mi_result_done;
}

int mi_cmd_var_info_type(const char *, char **argv, int argc)
{
  require_arguments(argc, 1, "mi_cmd_var_info_type: Usage: NAME.");
  emit_optional_string("type", varobj_type_text(find_varobj_by_name(argv[0])));
  return mi_result_done;
}

int mi_cmd_var_info_expression(const char *, char **argv, int argc)
{
  require_arguments(argc, 1, "mi_cmd_var_info_expression: Usage: NAME.");
  varobj *var = find_varobj_by_name(argv[0]);
  // The language is an index into varobj_languages, whose entry supplies the printed name.
  emit_string_field(uiout, "lang", varobj_languages[varobj_language(var)].name);
  emit_string_field(uiout, "exp", varobj_expression(var).c_str());
  return mi_result_done;
}

int mi_cmd_var_show_attributes(const char *, char **argv, int argc)
{
  require_arguments(argc, 1, "mi_cmd_var_show_attributes: Usage: NAME.");
  varobj *var = find_varobj_by_name(argv[0]);
  // Only the lowest bit decides: attributes of 3 give "editable", 2 gives "noneditable".
  // Assignment tests the same bit.
  emit_string_field(uiout, "attr", (varobj_attributes(var) & 1) ? "editable" : "noneditable");
  return mi_result_done;
}

int mi_cmd_var_evaluate_expression(const char *, char **argv, int argc)
{
  require_arguments(argc, 1, "mi_cmd_var_evaluate_expression: Usage: NAME.");
  emit_optional_string("value", varobj_value_text(find_varobj_by_name(argv[0])));
  return mi_result_done;
}

// Tests that the object is editable before trying the assignment, so the two failures have
// different messages.
int mi_cmd_var_assign(const char *, char **argv, int argc)
{
  require_arguments(argc, 2, "mi_cmd_var_assign: Usage: NAME EXPRESSION.");
  varobj *var = find_varobj_by_name(argv[0]);
  if (!(varobj_attributes(var) & 1))
    report_error("mi_cmd_var_assign: Variable object is not editable");
  if (!assign_to_varobj(var, argv[1]))
    report_error("mi_cmd_var_assign: Could not assign expression to varible object");
  // The value is read from the object after the assignment, so the answer shows what it now holds
  // and not the expression that was sent.
  emit_optional_string("value", varobj_value_text(var));
  return mi_result_done;
}

namespace {

// The entries of one object's update.
void report_update(varobj *var)
{
  std::vector<varobj *> changed;
  int result;
  // varobj_update receives the address of this pointer and may change it, so the entries below
  // read the name and type through handle and not through var.
  varobj *handle = var;
  // Only a root object is updated. For any other the result is set to -1 directly, and it is
  // written as not in scope.
  if (var->root->root_object != var)
    result = -1;
  else
    result = varobj_update(&handle, &changed);
  // Wraps the fields that write emits in one unnamed tuple. Under version 1 there is no tuple, and
  // the fields go straight into the enclosing "changelist".
  auto entry = [&](auto write) {
    cleanup_entry *tuple = mi_version_1() ? nullptr : begin_tuple_with_cleanup(uiout, nullptr);
    write();
    if (tuple != nullptr)
      run_cleanups(tuple);
  };
  // -1 is written as out of scope and -2 as a new type with a new number of children. Any other
  // result lists the changed objects, so an object without changes adds nothing.
  if (result == -1) {
    entry([&] {
      emit_string_field(uiout, "name", handle->object_name.c_str());
      emit_string_field(uiout, "in_scope", "false");
    });
  } else if (result == -2) {
    entry([&] {
      emit_string_field(uiout, "name", handle->object_name.c_str());
      emit_string_field(uiout, "in_scope", "true");
      emit_optional_string("new_type", varobj_type_text(handle));
      emit_int_field(uiout, "new_num_children", varobj_num_children(handle));
    });
  } else {
    for (varobj *v : changed)
      entry([&] {
        emit_string_field(uiout, "name", v->object_name.c_str());
        emit_string_field(uiout, "in_scope", "true");
        emit_string_field(uiout, "type_changed", "false");
      });
  }
}

}  // namespace

// Updates one named object, or with "*" every object that varobj_list returns, and gathers the
// entries in one "changelist", which is written even if it stays empty.
int mi_cmd_var_update(const char *, char **argv, int argc)
{
  require_arguments(argc, 1, "mi_cmd_var_update: Usage: NAME.");
  std::vector<varobj *> targets;
  if (std::strcmp(argv[0], "*") == 0)
    targets = varobj_list();
  else
    targets.push_back(find_varobj_by_name(argv[0]));
  cleanup_entry *group = mi_version_1() ? begin_tuple_with_cleanup(uiout, "changelist")
                                        : begin_list_with_cleanup(uiout, "changelist");
  for (varobj *var : targets)
    report_update(var);
  run_cleanups(group);
  return mi_result_done;
}
