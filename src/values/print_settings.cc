// The print settings' variables at their defaults.

#include "values/print_settings.h"

unsigned print_elements_limit = 200;
int print_null_stop = 0;
unsigned repeat_threshold = 10;
int pretty_structs = 0;
int print_unions = 1;
int pretty_arrays = 0;
int print_addresses = 1;
int print_static_members = 1;
int print_vtbl = 0;
int print_object = 0;
unsigned output_radix = 10;
int output_format_letter = 0;
int inspect_mode = 0;
