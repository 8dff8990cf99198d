// Start-up registration of the mi folder.  Each initialiser registers
// its file's commands, settings and tables; those not yet written are
// empty here and move to their own files as the code arrives.

#include "mi/mi.h"

void init_varobj_module() {}
void save_initial_path() {}
void init_mi_register_buffer_key() {}
void init_mi_parser_module() {}
