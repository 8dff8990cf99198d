// The source search path.  Until source files are read the directory
// command accepts its directories and keeps nothing.

#include "symtab/symtab.h"

void directory_command(const char * /*dirs*/, int /*from_tty*/)
{
}
