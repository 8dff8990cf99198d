// libFuzzer target of the test linker's version scripts: any text either
// parses into version records whose patterns match names, or is refused
// with a message; neither crashes nor runs on.

#include "objfile-lib/drivers/version_script.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
  version_script script;
  std::string error;
  if (!script.parse(std::string(reinterpret_cast<const char *>(data), size), &error))
    return error.empty() ? __builtin_trap(), 0 : 0;
  for (const version_node *v = script.head; v != nullptr; v = v->next) {
    for (const version_pattern *p = v->global_patterns; p != nullptr; p = p->next)
      p->match(p, "add2");
    for (const version_pattern *p = v->local_patterns; p != nullptr; p = p->next)
      p->match(p, "shared_var");
    for (const version_dependency *d = v->dependencies; d != nullptr; d = d->next)
      if (d->version == nullptr)
        __builtin_trap();
  }
  return 0;
}
