// The machine interface's initialisers.
#pragma once

// Declares start-up steps that take no arguments and return no status.
void init_varobj_module();
void init_mi_output_module();
void init_mi_command_index();
void save_initial_path();
void register_mi_interpreters();
void init_mi_register_buffer_key();
void init_mi_parser_module();
