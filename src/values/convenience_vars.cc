// Convenience variables ($name): one list, newest first, of variables that
// own their values off the chain.  A variable once made stays until the
// symbol tables its value's type may point into are discarded.  Also
// "show convenience".

#include "values/value_object.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"
#include "values/types.h"

#include <cstdlib>
#include <cstring>

namespace {

convenience_var *convenience_vars;

// A copy of V with its bytes read, taken off the chain for an owner.
owned_value fetched_copy(value_object *v)
{
  value_object *copy = duplicate_value(v);
  if (copy->lazy)
    fetch_lazy_contents(copy);
  unchain_value(copy);
  return owned_value(copy);
}

}  // namespace

convenience_var *find_or_create_convenience_var(const char *name)
{
  for (convenience_var *var = convenience_vars; var != nullptr; var = var->next)
    if (std::strcmp(var->name, name) == 0)
      return var;
  auto *var = new convenience_var;
  var->name = strdup(name);
  value_object *initial = new_value_of_type(builtin_type_void);
  unchain_value(initial);
  var->value.reset(initial);
  var->next = convenience_vars;
  convenience_vars = var;
  return var;
}

value_object *convenience_var_value(convenience_var *var)
{
  value_object *v = duplicate_value(var->value.get());
  if (v->lazy)
    fetch_lazy_contents(v);
  v->lval_kind = lv_convenience;
  v->location_var = var;
  return v;
}

void set_convenience_var(convenience_var *var, value_object *v)
{
  owned_value copy = fetched_copy(v);
  copy->modifiable = 1;
  var->value = std::move(copy);
}

void set_convenience_var_part(convenience_var *var, int byte_offset, int bitpos, int bitsize,
                              value_object *new_value)
{
  value_object *own = var->value.get();
  // A member value outlives an assignment of the whole variable, which
  // may have made the variable's value shorter than the member's place.
  const std::size_t length =
      bitsize != 0 ? static_cast<std::size_t>((bitpos + bitsize + 7) / 8)
                   : static_cast<std::size_t>(value_type_length(new_value));
  if (byte_offset < 0 || static_cast<std::size_t>(byte_offset) + length > own->contents_size)
    report_error("Convenience variable \"$%s\" no longer holds that member.", var->name);
  unsigned char *at = own->contents + byte_offset;
  if (bitsize == 0)
    std::memcpy(at, value_contents(new_value), length);
  else
    store_bitfield_bytes(at, value_to_integer(new_value), bitpos, bitsize);
}

const char *convenience_var_name(const convenience_var *var)
{
  return var->name;
}

convenience_var *convenience_var_list()
{
  return convenience_vars;
}

void clear_convenience_vars()
{
  while (convenience_vars != nullptr) {
    convenience_var *var = convenience_vars;
    convenience_vars = var->next;
    std::free(var->name);
    delete var;
  }
}

namespace {

void show_convenience(const char *, int)
{
  convenience_var *var = convenience_vars;
  if (var == nullptr) {
    print_raw("No debugger convenience variables now defined.\n"
              "Convenience variables have names starting with \"$\";\n"
              "use \"set\" as in \"set $foo = 5\" to define them.\n");
    return;
  }
  for (; var != nullptr; var = var->next) {
    check_quit();
    print_paged("$%s = ", var->name);
    print_whole_value(convenience_var_value(var), out_stream, 0, 2);
    print_paged("\n");
  }
}

}  // namespace

void register_show_convenience_command()
{
  register_command("convenience", hc_none, show_convenience,
                   "Debugger convenience (\"$foo\") variables.\n"
                   "These variables are created when you assign them values;\n"
                   "thus, \"print $foo=1\" gives \"$foo\" the value 1.  Values may be any type.\n"
                   "\n"
                   "A few convenience variables are given values automatically:\n"
                   "\"$_\"holds the last address examined with \"x\" or \"info lines\",\n"
                   "\"$__\" holds the contents of the last address examined with \"x\".",
                   &command_list_roots.show_list);
}
