// The 47 rows of the command line's long options.  Flag rows store 1 in
// their variable; the others return a value that the driver dispatches on.

#include "core/startup/startup_options.h"

#include "core/startup/startup.h"

// Ties each spelling of a long option to its effect. A row with a variable names where its value
// is stored: help and version use the two variables defined here, the others use start-up
// settings. A row with a null variable gives the code for the driver to act on. Short forms and
// synonyms are separate rows, so a change to one spelling has to be repeated in the others.
int help_requested = 0;
int version_requested = 0;

// The array is declared without a size, so the null row has to stay last. The opt_ codes run from
// 10 to 16 and so cannot collide with letter codes such as 'f', which is 102 in ASCII.
// event_loop_enabled starts at 1, so noasync is the row that changes it, by storing 0.
const long_option startup_option_table[] = {
    {"async", 0, &event_loop_enabled, 1},
    {"noasync", 0, &event_loop_enabled, 0},
    {"xdb", 0, &xdb_commands, 1},
    {"dbx", 0, &dbx_commands, 1},
    {"readnow", 0, &readnow_symbol_files, 1},
    {"r", 0, &readnow_symbol_files, 1},
    {"mapped", 0, &mapped_symbol_files, 1},
    {"m", 0, &mapped_symbol_files, 1},
    {"quiet", 0, &quiet_startup, 1},
    {"q", 0, &quiet_startup, 1},
    {"silent", 0, &quiet_startup, 1},
    {"nx", 0, &skip_init_files, 1},
    {"n", 0, &skip_init_files, 1},
    {"batch", 0, &batch_mode, 1},
    {"epoch", 0, &epoch_interface, 1},
    {"fullname", 0, nullptr, 'f'},
    {"f", 0, nullptr, 'f'},
    {"annotate", 1, nullptr, opt_annotate},
    {"help", 0, &help_requested, 1},
    {"se", 1, nullptr, opt_se},
    {"symbols", 1, nullptr, 's'},
    {"s", 1, nullptr, 's'},
    {"exec", 1, nullptr, 'e'},
    {"e", 1, nullptr, 'e'},
    {"core", 1, nullptr, 'c'},
    {"c", 1, nullptr, 'c'},
    {"pid", 1, nullptr, 'p'},
    {"p", 1, nullptr, 'p'},
    {"command", 1, nullptr, 'x'},
    {"version", 0, &version_requested, 1},
    {"x", 1, nullptr, 'x'},
    {"ui", 1, nullptr, 'i'},
    {"interpreter", 1, nullptr, 'i'},
    {"i", 1, nullptr, 'i'},
    {"directory", 1, nullptr, 'd'},
    {"d", 1, nullptr, 'd'},
    {"cd", 1, nullptr, opt_cd},
    {"tty", 1, nullptr, 't'},
    {"baud", 1, nullptr, 'b'},
    {"b", 1, nullptr, 'b'},
    {"nw", 0, nullptr, opt_nowindows},
    {"nowindows", 0, nullptr, opt_nowindows},
    {"w", 0, nullptr, opt_windows},
    {"windows", 0, nullptr, opt_windows},
    {"statistics", 0, nullptr, opt_statistics},
    {"write", 0, &write_files, 1},
    {"args", 0, &args_follow, 1},
    {nullptr, 0, nullptr, 0},
};
