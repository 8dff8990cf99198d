// Structured output.  Until tables, tuples and fields exist this is only the
// current structured-output object that catchers save and restore.
#pragma once

struct ui_out;

// The current structured-output object.
extern ui_out *uiout;

void init_ui_out_module();
void init_cli_out_module();
