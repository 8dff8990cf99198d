// The print settings' variables; the commands that set them come with the
// print commands.

#include "values/print_settings.h"

int print_address = 1;
int print_vtbl = 0;
int print_object = 0;
int print_union = 1;
int print_array = 0;
int print_pretty = 0;
int print_null_stop = 0;
int print_static_members = 1;
unsigned print_elements = 200;
unsigned print_repeats = 10;
int output_format = 0;
int inspect_mode = 0;
