// The demangling entry.  Until the decoders exist nothing is decoded.

#include "support/demangle.h"

char *demangle_name(const char * /*mangled*/, int /*options*/)
{
  return nullptr;
}
