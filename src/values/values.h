// Values, expressions and printing as the rest of the debugger sees them,
// and this folder's initialisers.
#pragma once

// Disables the automatic display being shown, if any (called by every throw).
void disable_display_in_progress();
// Shows every enabled automatic display (at each reported stop).
void show_automatic_displays();

// Frees every value of the all-values chain (start of every command).
void free_all_chained_values();

// Evaluates TEXT as an expression: as a 64-bit integer, as a target
// address, or up to a top-level comma (the cursor moves past what was
// read).  Bad expressions throw.
long long eval_text_as_integer(const char *text);
unsigned eval_text_as_address(const char *text);
long long eval_text_up_to_comma(const char **cursor);
// TEXT's expression as a target address; the cursor moves past it.
unsigned eval_text_as_address_advancing(const char **cursor);

// Fills core's value_layer and the architecture vector's defaults of this
// folder; init_type_system, the first of its initialisers, calls it.
void install_value_layer();

// The answer of "info address NAME", which needs the symbol tables above
// this layer: install_symbol_table_hooks fills it.  Until then no symbol is
// in the current context.
extern void (*info_address_hook)(const char *name);

// The integer narrowed to int; "Value out of range." when it does not fit.
int integer_to_int_checked(long long value);

void init_type_system();
void init_value_commands();
void init_value_operation_settings();
void init_value_arithmetic();
void init_print_settings();
void init_print_commands();
void init_parse_settings();
void init_demangle_style_setting();
void init_type_print_commands();
void init_cxx_print_settings();
void init_zub_v2_abi();
void init_zub_v3_abi();
void init_hpacc_abi();
void init_cxx_abi_commands();
