// The target signal table's initialiser.
#pragma once

void init_signal_table_module();
