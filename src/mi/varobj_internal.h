// What the variable-object engine and its language rows share inside this
// folder.
#pragma once

#include <functional>
#include <string>

struct type;
struct ui_file;
struct value_object;
struct varobj;

// What PRINT writes to a fresh memory stream.
std::string varobj_text_of(const std::function<void(ui_file *)> &print);
// VAR's type with typedefs stripped; null when it has none.
type *varobj_plain_type(const varobj *var);
// VALUE taken off the value chain and fetched when lazy; null (VALUE
// freed) when it cannot be read.  Null stays null.
value_object *varobj_keep_value(value_object *value);
