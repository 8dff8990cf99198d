// The settings that steer value operations: overload resolution of C++
// calls, and two choices of calls into the program (unwinding after a
// signal inside the call, and passing floats as doubles to unprototyped
// functions).
#pragma once

// "overload-resolution" (default on).
extern int overload_resolution;
// "unwindonsignal" (default off).
extern int unwind_on_signal;
// "coerce-float-to-double" (default on).
extern int coerce_float_to_double;
