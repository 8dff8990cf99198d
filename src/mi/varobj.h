// Variable objects: named expressions a front end watches as trees.  Each
// root remembers the frame it belongs to; children (elements, members, the
// target of a pointer, and for C++ the access classes) are made when first
// listed and kept; an update reports which objects changed since the last
// one.  What depends on the source language sits in a table of rows.
// Evaluation errors never leave the engine: they set an object's error
// flag.
#pragma once

#include "arch/arch.h"
#include "core/format_cells.h"
#include "values/expression.h"

#include <optional>
#include <string>
#include <vector>

struct block;
struct type;
struct value_object;
struct varobj;
struct varobj_root_record;

enum varobj_display_format : int {
  varobj_natural = 0,
  varobj_binary = 1,
  varobj_decimal = 2,
  varobj_hexadecimal = 3,
  varobj_octal = 4,
};
inline constexpr int varobj_format_count = 5;
// "natural", "binary", ...; the value printer's letter of each (0 for
// natural).
extern const char *const varobj_format_names[varobj_format_count];
extern const char varobj_format_letters[varobj_format_count];

// How an object's root finds its frame.
enum varobj_creation_type : int {
  varobj_frame_by_base = 0,     // the frame whose base is the given address
  varobj_selected_frame = 1,    // the selected frame, once
  varobj_floating_frame = 2,    // whatever frame is selected at each update
};

// The language-dependent operations of the objects of one root.
struct varobj_language_ops {
  int language;
  const char *name;
  int (*number_of_children)(varobj *var);
  std::string (*name_of_variable)(varobj *var);
  std::string (*name_of_child)(varobj *parent, int index);
  // The root's new value, off the value chain; null when out of scope or
  // unreadable.
  value_object *(*value_of_root)(varobj *var);
  value_object *(*value_of_child)(varobj *parent, int index);
  type *(*type_of_child)(varobj *parent, int index);
  int (*variable_editable)(varobj *var);
  // Null when there is no value to show.
  std::optional<std::string> (*value_of_variable)(varobj *var);
};
// Rows 0 unknown, 1 C, 2 C++, 3 Java.
inline constexpr int varobj_language_count = 4;
extern const varobj_language_ops varobj_languages[varobj_language_count];

struct varobj_root_record {
  owned_expression parsed_expression;
  // The innermost block the expression needed; null when it needs no frame.
  const block *valid_block = nullptr;
  frame_key frame{};
  bool use_selected_frame = false;
  const varobj_language_ops *language_ops = nullptr;
  varobj *root_object = nullptr;
};

struct varobj {
  // A root's expression text; a child's name among its siblings.
  std::string expression;
  // Empty while the object is not entered in the registry.
  std::string object_name;
  int index = -1;
  struct type *type = nullptr;
  // Off the value chain and owned; may be null.
  value_object *value = nullptr;
  int error = 0;
  int num_children = -1;
  varobj *parent = nullptr;
  // In the order they were made.
  std::vector<varobj *> children;
  varobj_root_record *root = nullptr;
  int format = varobj_natural;
  // Assigned a different value since the last update.
  int updated = 0;

  varobj() = default;
  varobj(const varobj &) = delete;
  varobj &operator=(const varobj &) = delete;
  ~varobj();
};

// A pseudo-child (the C++ access classes) has neither type nor value.
inline bool varobj_is_pseudo_child(const varobj *var)
{
  return var->type == nullptr && var->value == nullptr;
}

// "set debugvarobj".
extern unsigned varobj_debug;

// A new root, or null when the expression does not parse, is a type name,
// or (with a name) the name is taken.  NAME null makes an object that is
// not entered in the registry.
varobj *make_variable_object(const char *name, const char *expression, core_addr frame_address,
                             varobj_creation_type creation);
// "var1", "var2", ...
std::string next_varobj_name();
// "Variable object not found" when no object has NAME.
varobj *find_varobj_by_name(const char *name);
// Deletes VAR with its descendants, or only the descendants; the names
// deleted go to DELETED when given.  The count of names deleted.
int delete_varobj_tree(varobj *var, std::vector<std::string> *deleted, bool children_only);
int set_varobj_format(varobj *var, int format);
int varobj_format(const varobj *var);
// The row index of VAR's root.
int varobj_language(const varobj *var);
// Bit 0: editable.
int varobj_attributes(varobj *var);
std::string varobj_expression(varobj *var);
std::optional<std::string> varobj_value_text(varobj *var);
std::optional<std::string> varobj_type_text(const varobj *var);
int varobj_num_children(varobj *var);
// The children, made on first asking; the count (-1 when it cannot be
// known).
int list_varobj_children(varobj *var, std::vector<varobj *> *children);
// 1 when the value was assigned, 0 when refused or failed.
int assign_to_varobj(varobj *var, const char *expression);
// The roots, newest first.
std::vector<varobj *> varobj_list();
// Updates the root *VAR (which a floating object whose type changed
// replaces): the changed objects, root first; the count, -1 out of scope
// (or not a root), -2 type changed.
int varobj_update(varobj **var, std::vector<varobj *> *changed);
// The registry.  Entering a taken name is the error "Duplicate variable
// object name".
void enter_varobj_in_hash(varobj *var);
void remove_varobj_from_hash(varobj *var);
// Equality of an old and a new value as an update sees it; *NEW_UNREADABLE
// tells whether the new one could not be read.
bool varobj_values_equal(value_object *old_value, value_object *new_value, int *new_unreadable);
