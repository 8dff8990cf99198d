// Storage that lives for one parse of the C grammar: the parameter lists
// of declarators, which the grammar reads but does not keep.

#include "languages/c_grammar.h"

#include <deque>
#include <vector>

struct type_list {
  std::vector<type *> types;
};

namespace {

std::deque<type_list> parse_type_lists;

}  // namespace

type_list *new_type_list(type *first)
{
  parse_type_lists.push_back({{first}});
  return &parse_type_lists.back();
}

void append_to_type_list(type_list *list, type *t)
{
  list->types.push_back(t);
}

void release_parse_storage()
{
  parse_type_lists.clear();
}
