// Stand-in for the stabs reader's global-symbol chain: the reader does not
// exist yet, so there is nothing to empty.

#include "readers/stabs_reader_info.h"

void reset_global_sym_chain() {}
