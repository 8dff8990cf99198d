// The long-option table of the command line and what its rows hand back.
#pragma once

#include "support/long_options.h"

// Values the parser returns for the rows that the driver acts on itself.
enum startup_option_value {
  opt_se = 10,
  opt_cd = 11,
  opt_annotate = 12,
  opt_statistics = 13,
  opt_nowindows = 15,
  opt_windows = 16,
};

// The 47 rows, ended by a row with a null name.
extern const long_option startup_option_table[];

// Help and version requests (flag rows).
extern int help_requested;
extern int version_requested;
