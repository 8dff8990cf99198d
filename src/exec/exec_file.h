// The executable file as a target of the file layer, and the checks and
// settings around it: memory reads before (and, for read-only sections,
// under) a running program come from the file's sections.
#pragma once

#include "core/format_cells.h"

struct kaz_file;
struct memory_region_attributes;
struct section_table_row;
struct section_address_list;
struct target_vector;

// The open executable, or null.
extern kaz_file *exec_kaz_file;
// The exec-file target's vector.
extern target_vector exec_target;

// Opens NAME (searched along "PATH", the current directory first, also
// with ".exe" appended) as the executable, builds its section table, takes
// the architecture from it and pushes the exec-file target.  A null NAME
// only drops the executable.
void attach_exec_file(const char *name, int from_tty);
// "target exec": a running program is killed first.
void open_exec_target(const char *name, int from_tty);
void exec_file_command(const char *text, int from_tty);
// The executable and then its symbols from the same text.
void file_command(const char *text, int from_tty);
void set_section_address_command(const char *text, int from_tty);

// Replaces *BEGIN .. *END by the rows of FILE's allocated, non-empty
// sections; 0.
int build_section_table(kaz_file *file, section_table_row **begin, section_table_row **end);
// LENGTH bytes at ADDRESS from or to the sections of TARGET's table: the
// count moved; 0 when no section serves ADDRESS and none starts inside the
// request, else minus the distance to the next section's start.
int exec_transfer_memory(core_addr address, unsigned char *buffer, int length, int write,
                         memory_region_attributes *attributes, target_vector *target);
void print_exec_files(target_vector *target);
void print_section_table(target_vector *target, kaz_file *file);
// The addresses of the rows [FIRST, LAST) of allocated or loaded sections
// (at most 64) with their names and section numbers, for placing the
// program's symbols; the caller frees it (free_section_address_list).
section_address_list *section_addresses_from_table(const section_table_row *first,
                                                   const section_table_row *last);
// Moves every row: code sections by CODE, data and loaded sections by
// DATA, other allocated sections by OTHER.
void shift_exec_sections(core_addr code, core_addr data, core_addr other);

// The format name given to "set zubtarget", or null for "auto".
extern const char *current_target_format;
void set_zubtarget(const char *text);
// The executable's name; without one null, or with RAISE the error that
// asks for the file command.
const char *exec_file_name_or_error(int raise);
// Opens the executable again when its file changed since it was opened.
void reopen_exec_file_if_changed();
void check_exec_against_core();
