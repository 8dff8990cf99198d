// The current structured-output object.

#include "core/ui_out.h"
#include "core/event_top.h"

ui_out *uiout = nullptr;
int sync_execution = 0;

void init_ui_out_module()
{
}

void init_cli_out_module()
{
}
