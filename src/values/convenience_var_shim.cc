// TEMPORARY: the convenience variables' lookup until the value layer lands.

#include "values/convenience_var_shim.h"

#include <memory>
#include <string>
#include <vector>

struct convenience_var {
  std::string name;
};

convenience_var *find_or_create_convenience_var(const char *name)
{
  static std::vector<std::unique_ptr<convenience_var>> variables;
  for (auto &v : variables)
    if (v->name == name)
      return v.get();
  variables.push_back(std::make_unique<convenience_var>(convenience_var{name}));
  return variables.back().get();
}
