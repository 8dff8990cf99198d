// The emitters that the remote layer installs.

#include "symtab/agent_interface.h"

bytecode_emitter_operations bytecode_emitters{};
