// Printing frames: the location line ("#" and the level, the address, the
// function with its arguments, the file and line) and the source line, by
// mode, through the structured output; the listings of a frame's arguments
// and locals; and the block and language of the selected frame.
#pragma once

#include "core/format_cells.h"

struct frame_record;
struct block;
struct ui_file;

// Print modes of a frame.
enum frame_print_mode : int {
  print_source_only = -1,
  print_location_only = 0,
  print_source_and_location = 1,
  print_location_and_address = 2,
};

// The level a frame is shown with: the innermost frame is #0 even when
// its unwinding failed and it is the chain's sentinel.
int shown_frame_level(frame_record *frame);

// LEVEL -1 prints no level.  An error while printing is reported and does
// not end the caller.
void display_stack_frame(frame_record *frame, int level, int mode);
void print_frame_position(frame_record *frame, int level, int mode, int print_args);

// "name = value" lines of FRAME's locals, innermost block outwards to the
// function's block, each after INDENT tabs; and of its arguments.
void print_frame_locals(frame_record *frame, int indent, ui_file *stream);
void print_frame_arguments(frame_record *frame, ui_file *stream);

// The innermost block at the selected frame's lookup address (or at the
// current pc when none is selected), its address in *ADDRESS when given;
// null without a stack.
block *selected_frame_block(core_addr *address);
// The language of the symtab at the selected frame's pc; 0 when unknown.
int selected_frame_language();
