// Frames made from given values rather than unwound, for tests of what
// reads frames: a level-0 frame over the current registers, or a caller
// linked to INNER.
#pragma once

#include "exec/frame.h"

inline frame_record *made_frame(core_addr pc, core_addr base, frame_kind kind = ORDINARY_FRAME,
                                frame_record *inner = nullptr)
{
  frame_record *frame =
      inner != nullptr ? create_caller_frame(inner, base, pc, kind) : frame_for_address(base, pc);
  frame->type = kind;
  return frame;
}
