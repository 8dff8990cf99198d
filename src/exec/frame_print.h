// Printing one frame for the stop report and the thread commands: the
// location line ("#" and the level, the address, the function, the file
// and line) and the source line, by mode.
#pragma once

struct frame_record;

// MODE -1 source line only, 0 location only, 1 source line and location,
// 2 location with address; LEVEL -1 prints no level.  An error while
// printing is reported and does not end the caller.
void display_stack_frame(frame_record *frame, int level, int mode);
