// The stack commands' entry points that the machine interface and the
// other command files share: frame specifications and frame selection.
#pragma once

struct frame_record;

// The frame named by TEXT: no text the selected frame; one expression a
// level out from the innermost frame, else the base address of a frame
// (a new frame at that base with pc 0 when none has it).
frame_record *parse_frame_spec(const char *text);
// Selects the frame of TEXT, announcing a changed level.
void select_frame_by_spec(const char *text);

// "info frame".
void frame_info_command(const char *text, int from_tty);
// The dbx-mode "func NAME".
void dbx_func_command(const char *text, int from_tty);
