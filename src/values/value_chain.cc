// The chain of all values.  No value is allocated yet.

#include "values/values.h"

void free_all_chained_values()
{
}
