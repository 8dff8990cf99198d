// The variable-object engine: the registry of names and roots, creation in
// a frame, the children made on first listing, assignment, the update walk
// that reports what changed, and deletion.  The language rows
// (varobj_languages.cc) say what children and values are.

#include "mi/varobj.h"
#include "mi/varobj_internal.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/frame.h"
#include "languages/languages.h"
#include "values/evaluate.h"
#include "values/types.h"
#include "values/value_object.h"
#include "values/value_print.h"
#include "values/value_wrappers.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

// Keeps trees of watched expressions alive between requests, sharing one registry that maps names
// to objects and lists the roots. Creation parses and evaluates an expression in a frame, and a
// root record carries the parsed form, the frame and the language row that its whole tree shares.
// Listing adds children on demand through that row, and an update re-evaluates the root first and
// then walks down through the children made so far. Objects are plain pointers owned by the tree,
// so a named one has to leave the registry before it is freed.
const char *const varobj_format_names[varobj_format_count] = {"natural", "binary", "decimal",
                                                              "hexadecimal", "octal"};
// Indexed like the names above by the display format: 3 is "hexadecimal" there and 'x' here.
const char varobj_format_letters[varobj_format_count] = {0, 't', 'd', 'x', 'o'};

unsigned varobj_debug = 0;

namespace {

// A child shares its root's record, so only the object that the record points back to counts. An
// object without a record is no root.
bool is_root(const varobj *var)
{
  return var->root != nullptr && var->root->root_object == var;
}

// Frees VAR and its descendants, the registry left as it is.
void free_tree(varobj *var)
{
  for (varobj *child : var->children)
    free_tree(child);
  // Must come before VAR is freed, because the test reads VAR and the record. Children are freed
  // earlier still, as they point to the same record.
  if (is_root(var))
    delete var->root;
  delete var;
}

// Every object by name, and the roots in the order they were made; the
// objects still there at exit go with it.
struct varobj_registry {
  std::unordered_map<std::string, varobj *> table;
  std::vector<varobj *> roots;
  ~varobj_registry()
  {
    // Children are reached through their roots, so walking the table as well would free them
    // twice.
    for (varobj *root : roots)
      free_tree(root);
  }
};
varobj_registry registry;
// These two names refer to the registry's own members, so they must be defined after it.
std::unordered_map<std::string, varobj *> &varobj_table = registry.table;
std::vector<varobj *> &root_objects = registry.roots;
int generated_name_counter = 0;

// Puts the selected frame back, by identity, when the scope ends.
struct selected_frame_restorer {
  frame_key saved = frame_id_of_frame(selected_frame);
  bool had_frame = selected_frame != nullptr;
  // Looks the frame up again by its identity instead of keeping a pointer to it. When no frame was
  // selected at the start, or the saved one is not found, the selection stays as it is.
  ~selected_frame_restorer()
  {
    if (!had_frame)
      return;
    if (frame_record *frame = find_frame_with_id(saved))
      set_selected_frame(frame);
  }
};

// Walks outward from the innermost frame and stops at the first match. Base 0 means no frame was
// given, and an error during the walk also gives null.
frame_record *frame_with_base(core_addr base)
{
  if (base == 0)
    return nullptr;
  frame_record *frame = nullptr;
  if (!guarded_call(
          [&] {
            for (frame_record *f = innermost_frame(); f != nullptr; f = get_prev_frame(f))
              if (frame_base_of(f) == base) {
                frame = f;
                break;
              }
            return 1;
          },
          "", RETURN_MASK_ERROR))
    return nullptr;
  return frame;
}

// The numbers are row positions in varobj_languages, which varobj_language later recovers by
// subtraction. Any language other than C++ and Java uses the C row.
const varobj_language_ops *row_for_language(const parsed_expression *expression)
{
  switch (expression->language->id) {
  case language_cplus:
    return &varobj_languages[2];
  case language_java:
    return &varobj_languages[3];
  default:
    return &varobj_languages[1];
  }
}

// Tells whether an update may report the object for its own value. Structures, unions and arrays
// are left out, since changes inside them show up on their children.
bool type_changeable(varobj *var)
{
  if (varobj_is_pseudo_child(var))
    return false;
  type *t = varobj_plain_type(var);
  if (t == nullptr)
    return false;
  type_kind code = type_code(t);
  return code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION && code != TYPE_CODE_ARRAY;
}

// Takes ownership of VALUE, which must be off the value chain and must not be the value VAR
// already holds, because that one is freed first.
void replace_value(varobj *var, value_object *value)
{
  if (var->value != nullptr)
    free_value(var->value);
  var->value = value;
}

// A new child of PARENT at INDEX named NAME, entered in the registry.
varobj *make_child(varobj *parent, int index, const std::string &name)
{
  auto child = std::make_unique<varobj>();
  const varobj_language_ops *ops = parent->root->language_ops;
  child->expression = name;
  child->index = index;
  child->value = ops->value_of_child(parent, index);
  child->error = parent->error;
  child->parent = parent;
  child->root = parent->root;
  // The full name is a dotted path: child "x" of "var1.pos" becomes "var1.pos.x".
  child->object_name = parent->object_name + "." + name;
  // A taken name raises an error here, before the parent knows the child, so the parent's list
  // never holds a half-made entry.
  enter_varobj_in_hash(child.get());
  // A child without a value still gets its type from the language row. When that is null too, the
  // child counts as a pseudo-child.
  child->type = child->value != nullptr ? child->value->type : ops->type_of_child(parent, index);
  parent->children.push_back(child.get());
  return child.release();
}

// Deletes children before their parent. With CHILDREN_ONLY, VAR itself survives with an empty
// list; the flag is not passed down, so grandchildren go as well.
void delete_one(varobj *var, std::vector<std::string> *deleted, int *count, bool children_only,
                bool unlink_from_parent)
{
  for (varobj *child : var->children) {
    if (children_only)
      child->parent = nullptr;
    // The child must not unlink itself, since that would erase from the list this loop is walking.
    // The list is cleared once after the loop.
    delete_one(child, deleted, count, false, false);
  }
  var->children.clear();
  if (children_only)
    return;
  // An unnamed object was never entered in the registry, so it is neither counted nor reported,
  // and the removal below is skipped for it.
  if (!var->object_name.empty()) {
    if (deleted != nullptr)
      deleted->push_back(var->object_name);
    ++*count;
  }
  if (unlink_from_parent && var->parent != nullptr) {
    std::vector<varobj *> &siblings = var->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), var), siblings.end());
  }
  // Has to precede freeing the root record, because the removal asks whether VAR is a root and so
  // reads that record.
  if (!var->object_name.empty())
    remove_varobj_from_hash(var);
  if (is_root(var))
    delete var->root;
  delete var;
}

}  // namespace

varobj::~varobj()
{
  if (value != nullptr)
    free_value(value);
}

// Runs PRINT on a memory stream and returns what it wrote; the stream is deleted once its text has
// been taken.
std::string varobj_text_of(const std::function<void(ui_file *)> &print)
{
  ui_file *stream = new_memory_stream();
  std::unique_ptr<ui_file, void (*)(ui_file *)> owner(stream, delete_stream);
  print(stream);
  return stream_to_string(stream);
}

type *varobj_plain_type(const varobj *var)
{
  return var->type != nullptr ? resolve_typedef(var->type) : nullptr;
}

// Makes a value fit to be stored in an object: off the chain and fetched. A value whose contents
// cannot be fetched is freed, and the caller gets null.
value_object *varobj_keep_value(value_object *value)
{
  if (value == nullptr)
    return nullptr;
  unchain_value(value);
  if (value->lazy && !catch_fetch_lazy_value(value)) {
    free_value(value);
    return nullptr;
  }
  return value;
}

void enter_varobj_in_hash(varobj *var)
{
  // emplace leaves an existing entry untouched, so a clash does not disturb the object that
  // already has the name.
  if (!varobj_table.emplace(var->object_name, var).second)
    report_error("Duplicate variable object name");
  if (is_root(var))
    root_objects.push_back(var);
}

void remove_varobj_from_hash(varobj *var)
{
  auto found = varobj_table.find(var->object_name);
  // Also compares the object, so an entry of the same name that belongs to another object is not
  // erased.
  if (found == varobj_table.end() || found->second != var) {
    report_warning("Assertion failed: Could not find variable object \"%s\" to delete",
                   var->object_name.c_str());
    return;
  }
  if (varobj_debug)
    print_paged_to(log_stream, "Deleting %s\n", var->object_name.c_str());
  varobj_table.erase(found);
  if (!is_root(var))
    return;
  auto root = std::find(root_objects.begin(), root_objects.end(), var);
  if (root == root_objects.end())
    report_warning("Assertion failed: Could not find varobj \"%s\" in root list",
                   var->object_name.c_str());
  else
    root_objects.erase(root);
}

std::string next_varobj_name()
{
  return "var" + std::to_string(++generated_name_counter);
}

varobj *find_varobj_by_name(const char *name)
{
  auto found = varobj_table.find(name);
  if (found == varobj_table.end())
    report_error("Variable object not found");
  return found->second;
}

// Builds the object under unique pointers and gives them up only at the end, so a return of null
// on the way frees both parts. Without a frame, the expression is parsed with no scope.
varobj *make_variable_object(const char *name, const char *expression, core_addr frame_address,
                             varobj_creation_type creation)
{
  auto var = std::make_unique<varobj>();
  auto root = std::make_unique<varobj_root_record>();
  var->root = root.get();

  frame_record *frame = nullptr;
  if (creation == varobj_frame_by_base) {
    frame = frame_with_base(frame_address);
  } else {
    guarded_call(
        [&] {
          frame = selected_frame_if_any();
          return 1;
        },
        "", RETURN_MASK_ERROR);
    root->use_selected_frame = creation == varobj_floating_frame;
  }

  core_addr pc = 0;
  const block *scope = frame != nullptr ? frame_innermost_block(frame, &pc) : nullptr;
  // Reset so that what is read back after the parse stems from this expression alone; it stays
  // null when no block was needed.
  innermost_expression_block = nullptr;
  const char *cursor = expression;
  if (!catch_parse_expression(&cursor, scope, 0, &root->parsed_expression))
    return nullptr;
  if (root->parsed_expression->nelts > 0 && root->parsed_expression->elts[0].opcode == OP_TYPE) {
    print_paged_to(err_stream, "Attempt to use a type name as an expression.\n");
    return nullptr;
  }
  var->format = varobj_natural;
  root->valid_block = innermost_expression_block;
  var->expression = expression;

  {
    // Evaluation needs the object's frame selected, and the inner scope ends right after it, so
    // the caller's selection is back before the name is entered.
    selected_frame_restorer restore;
    if (frame != nullptr) {
      root->frame = frame_id_of_frame(frame);
      set_selected_frame(frame);
    }
    value_object *value = nullptr;
    if (catch_evaluate_expression(root->parsed_expression.get(), &value)) {
      unchain_value(value);
      // Unlike varobj_keep_value, a failed fetch keeps the value: it still supplies the type, and
      // the error flag marks it unreadable.
      if (value->lazy && !catch_fetch_lazy_value(value))
        var->error = 1;
    } else {
      // Only the type can be known; the value could not be read.
      var->error = 1;
      if (!guarded_call(
              [&] {
                value = evaluate_for_type_only(root->parsed_expression.get());
                return 1;
              },
              "", RETURN_MASK_ERROR))
        value = nullptr;
      if (value != nullptr)
        unchain_value(value);
    }
    var->value = value;
    var->type = value != nullptr ? value->type : nullptr;
    root->language_ops = row_for_language(root->parsed_expression.get());
    // Must be set before the name is entered, or the registry would not recognise the object as a
    // root and would leave it out of the root list.
    root->root_object = var.get();
  }

  if (name != nullptr) {
    var->object_name = name;
    enter_varobj_in_hash(var.get());
  }
  root.release();
  return var.release();
}

// The names are collected even when the caller wants none, so that their number can be checked
// against the count.
int delete_varobj_tree(varobj *var, std::vector<std::string> *deleted, bool children_only)
{
  std::vector<std::string> names;
  int count = 0;
  delete_one(var, &names, &count, children_only, true);
  if (count != static_cast<int>(names.size()))
    report_warning("varobj_delete: assertion failed - mycount(=%d) <> 0",
                   count - static_cast<int>(names.size()));
  if (deleted != nullptr)
    *deleted = std::move(names);
  return count;
}

int set_varobj_format(varobj *var, int format)
{
  // An unknown format falls back to natural, so 7 is stored as 0; the caller gets the format
  // really set.
  var->format = format >= 0 && format < varobj_format_count ? format : varobj_natural;
  return var->format;
}

int varobj_format(const varobj *var)
{
  return var->format;
}

int varobj_language(const varobj *var)
{
  return static_cast<int>(var->root->language_ops - varobj_languages);
}

int varobj_attributes(varobj *var)
{
  return var->root->language_ops->variable_editable(var) ? 1 : 0;
}

std::string varobj_expression(varobj *var)
{
  return var->root->language_ops->name_of_variable(var);
}

std::optional<std::string> varobj_value_text(varobj *var)
{
  return var->root->language_ops->value_of_variable(var);
}

std::optional<std::string> varobj_type_text(const varobj *var)
{
  if (var->type == nullptr)
    return std::nullopt;
  return varobj_text_of([&](ui_file *stream) { language_print.print_type(var->type, "", stream, -1); });
}

int varobj_num_children(varobj *var)
{
  // -1 means not asked yet. A row that answers -1 is therefore asked again next time, while any
  // other answer is kept.
  if (var->num_children == -1)
    var->num_children = var->root->language_ops->number_of_children(var);
  return var->num_children;
}

int list_varobj_children(varobj *var, std::vector<varobj *> *children)
{
  const varobj_language_ops *ops = var->root->language_ops;
  int count = varobj_num_children(var);
  children->clear();
  for (int i = 0; i < count; i++) {
    std::string name = ops->name_of_child(var, i);
    varobj *child = nullptr;
    // Existing children are matched by name, not by position, so asking again returns the same
    // objects. A count of -1 skips the loop and leaves the list empty.
    for (varobj *made : var->children)
      if (made->expression == name) {
        child = made;
        break;
      }
    children->push_back(child != nullptr ? child : make_child(var, i, name));
  }
  return count;
}

bool varobj_values_equal(value_object *old_value, value_object *new_value, int *new_unreadable)
{
  *new_unreadable = 0;
  if (old_value == nullptr && new_value == nullptr)
    return true;
  if (old_value == nullptr || new_value == nullptr)
    return false;
  int same = 0;
  // Comparing a value with itself serves as a test of whether it can be read, since the comparison
  // fails when the contents cannot be fetched.
  int old_unreadable = !catch_values_equal(old_value, old_value, &same);
  *new_unreadable = !catch_values_equal(new_value, new_value, &same);
  // A value that became readable or unreadable counts as changed. Unreadable both times counts as
  // equal, as does a pair that cannot be compared.
  if (old_unreadable != *new_unreadable)
    return false;
  if (old_unreadable)
    return true;
  if (!catch_values_equal(old_value, new_value, &same))
    return true;
  return same != 0;
}

int assign_to_varobj(varobj *var, const char *expression)
{
  if (var->value == nullptr || !var->root->language_ops->variable_editable(var) || var->error)
    return 0;
  // The new text is read in decimal whatever the user's input radix: "10" means ten even when that
  // radix is 16. The destructor restores the setting on every return.
  struct radix_scope {
    int saved = input_radix;
    radix_scope() { input_radix = 10; }
    ~radix_scope() { input_radix = saved; }
  } radix;
  owned_expression parsed;
  const char *cursor = expression;
  if (!catch_parse_expression(&cursor, nullptr, 0, &parsed))
    return 0;
  value_object *new_value = nullptr;
  if (!catch_evaluate_expression(parsed.get(), &new_value))
    return 0;
  int unreadable = 0;
  // Compared before the assignment, while the object still holds its old value.
  bool changed = !varobj_values_equal(var->value, new_value, &unreadable);
  value_object *result = nullptr;
  if (!catch_assign_value(var->value, new_value, &result))
    return 0;
  // The stored value will already match the target at the next update, so this flag is what makes
  // that update report the change.
  if (changed)
    var->updated = 1;
  unchain_value(result);
  replace_value(var, result);
  return 1;
}

std::vector<varobj *> varobj_list()
{
  // The registry keeps roots in order of creation, so copying backwards lists var3, var2, var1.
  // The table is then counted as a cross-check on that list.
  std::vector<varobj *> roots(root_objects.rbegin(), root_objects.rend());
  int tally = 0;
  for (const auto &entry : varobj_table)
    tally += is_root(entry.second) ? 1 : 0;
  if (tally != static_cast<int>(roots.size()))
    report_warning("varobj_list: assertion failed - wrong tally of root vars (%d:%d)",
                   static_cast<int>(roots.size()), tally);
  return roots;
}

int varobj_update(varobj **var_handle, std::vector<varobj *> *changed)
{
  changed->clear();
  varobj *var = *var_handle;
  if (!is_root(var))
    return -1;

  selected_frame_restorer restore;
  bool type_changed = false;
  if (var->root->use_selected_frame) {
    // A floating object is built anew in the frame selected now. It has no name yet, so it cannot
    // clash with the old object, and it can be dropped without touching the registry.
    varobj *fresh = make_variable_object(nullptr, var->expression.c_str(), 0,
                                         varobj_floating_frame);
    if (fresh == nullptr) {
      var->error = 1;
      return -1;
    }
    if (varobj_type_text(fresh) != varobj_type_text(var)) {
      // Copied first because deletion destroys the old object. The old name must also be gone
      // before the new object enters under it, or the entry would be refused as a duplicate.
      std::string name = var->object_name;
      int format = var->format;
      delete_varobj_tree(var, nullptr, false);
      fresh->object_name = name;
      fresh->format = format;
      enter_varobj_in_hash(fresh);
      *var_handle = var = fresh;
      type_changed = true;
    } else {
      delete_varobj_tree(fresh, nullptr, false);
    }
  }

  value_object *new_value = var->root->language_ops->value_of_root(var);
  if (new_value == nullptr) {
    var->error = 1;
    return -1;
  }
  int unreadable = 0;
  bool differs = !varobj_values_equal(var->value, new_value, &unreadable);
  // An object whose type changed is reported even if it is a structure. Otherwise it must be of a
  // kind that can change, and either differ or have been assigned since the last update.
  if (type_changed || (type_changeable(var) && (var->updated || differs))) {
    changed->push_back(var);
    var->updated = 0;
    var->error = unreadable;
  }
  // The root gets its new value before the walk begins, so the children are worked out from the
  // updated parent.
  replace_value(var, new_value);

  // Depth first; of each object's children the earliest made comes next.
  std::vector<varobj *> stack(var->children.rbegin(), var->children.rend());
  while (!stack.empty()) {
    varobj *v = stack.back();
    stack.pop_back();
    // Pushed in reverse because the stack is taken from the back. With children a and b, where a
    // has a child x, the visits run a, x, b.
    stack.insert(stack.end(), v->children.rbegin(), v->children.rend());
    value_object *child_value = v->root->language_ops->value_of_child(v->parent, v->index);
    if (type_changeable(v)) {
      bool child_differs = !varobj_values_equal(v->value, child_value, &unreadable);
      if (v->updated || child_differs) {
        changed->push_back(v);
        v->updated = 0;
      }
    }
    v->error = unreadable;
    // Replaced whether or not the object was reported, so that its own children, visited later,
    // find the current value in their parent.
    replace_value(v, child_value);
  }
  // -2 takes the place of the count when the type changed; the changed objects are still in the
  // list, with the replacement root first.
  return type_changed ? -2 : static_cast<int>(changed->size());
}

void init_varobj_module()
{
  // The show command is derived from the set command, so both work on varobj_debug.
  command_list_element *set =
      register_set_command("debugvarobj", hc_internals, var_plain_uint, &varobj_debug,
                           "Set varobj debugging.", &command_list_roots.set_list);
  add_show_from_set(set, &command_list_roots.show_list);
}
