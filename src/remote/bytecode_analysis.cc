// Reading a finished agent program back: the listing the maintenance
// command prints, and the one-pass check of its soundness and of what it
// needs of the agent (stack depth, data size, registers read).  Both walk
// untrusted bytes and never read past the program's end.

#include "remote/bytecode.h"

#include "core/memory.h"
#include "core/pager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

// Both passes here decode the same way: the byte at an offset selects a row, and the row's operand
// size gives the distance to the next instruction. Each tests that size against the length before
// calling read_const, which raises an error past the end. The listing steps over a bad byte and
// goes on, while the check stops at the first flaw. For the check, ax_analyse_requirements sets
// the starting values and owns the result, and walk_program fills it in, keeping one offset_state
// per byte so that jumps and fall-through can be compared.
void ax_print_listing(ui_file *stream, const bytecode_buffer *buffer)
{
  int i = 0;
  while (i < buffer->length) {
    int opcode = buffer->bytes[i];
    const bytecode_op_row *row = bytecode_op_row_of(opcode);
    if (row == nullptr) {
      print_paged_to(stream, "%3d  <bad opcode %02x>\n", i, opcode);
      i++;
      continue;
    }
    if (i + 1 + row->operand_bytes > buffer->length) {
      print_paged_to(stream, "%3d  <incomplete opcode %s>\n", i, row->name);
      return;
    }
    print_paged_to(stream, "%3d  %s", i, row->name);
    if (row->operand_bytes > 0) {
      auto operand = static_cast<std::int64_t>(read_const(buffer, i + 1, row->operand_bytes));
      print_paged_to(stream, " %" PRId64, operand);
    }
    print_paged_to(stream, "\n");
    i += 1 + row->operand_bytes;
  }
}

namespace {

// One per byte of the program, operand bytes included. The height means something only once one of
// the two flags is set.
struct offset_state {
  bool jump_target = false;
  bool instruction_start = false;
  std::int32_t height = 0;
};

// Sets bit REGNUM of the mask, growing it with zero bytes as needed.
void mark_register(bytecode_requirements *req, int regnum)
{
  // Register 10 lives in byte 1 as bit 2, so a mask of one byte grows to two.
  int byte = regnum / 8;
  if (byte >= req->reg_mask_len) {
    int length = byte + 1;
    req->reg_mask = static_cast<unsigned char *>(realloc_or_die(req->reg_mask, length));
    std::memset(req->reg_mask + req->reg_mask_len, 0, length - req->reg_mask_len);
    req->reg_mask_len = length;
  }
  req->reg_mask[byte] |= static_cast<unsigned char>(1u << (regnum % 8));
}

// Simulates only the stack height, visiting each instruction once in address order; HEIGHT is kept
// current so that the caller has a value even when a flaw ends the walk.
bytecode_flaw walk_program(const bytecode_buffer *buffer, bytecode_requirements *req,
                           std::int32_t *height)
{
  const int length = buffer->length;
  std::vector<offset_state> at(static_cast<std::size_t>(std::max(length, 0)));
  std::int32_t h = 0;
  int i = 0;
  while (i < length) {
    int opcode = buffer->bytes[i];
    const bytecode_op_row *row = bytecode_op_row_of(opcode);
    if (row == nullptr)
      return flaw_bad_opcode;
    if (i + 1 + row->operand_bytes > length)
      return flaw_truncated;
    // Falling into an offset that an earlier jump named must bring the same height as that jump
    // did.
    if (at[i].jump_target && at[i].height != h)
      return flaw_depth_mismatch;
    at[i].instruction_start = true;
    at[i].height = h;

    // Pops are counted before pushes so that the dip in between is seen: at height 0, consuming 2
    // and producing 1 records a minimum of -2 although the height ends at -1.
    h -= row->consumed;
    req->min_height = std::min(req->min_height, h);
    h += row->produced;
    req->max_height = std::max(req->max_height, h);
    req->max_data_size = std::max(req->max_data_size, row->data_bits);
    *height = h;

    if (opcode == bytecode_op_goto || opcode == bytecode_op_if_goto) {
      auto target = static_cast<int>(read_const(buffer, i + 1, 2));
      if (target >= length)
        return flaw_bad_target;
      if (!at[target].jump_target) {
        at[target].jump_target = true;
        at[target].height = h;
      } else if (at[target].height != h) {
        return flaw_depth_mismatch;
      }
      if (opcode == bytecode_op_goto && i + 3 < length) {
        // Nothing falls through a goto, so only an earlier jump can make the next instruction
        // reachable, and the height continues from what that jump recorded.
        if (!at[i + 3].jump_target)
          return flaw_unreachable;
        h = at[i + 3].height;
        *height = h;
      }
    }
    if (opcode == bytecode_op_reg)
      mark_register(req, static_cast<int>(read_const(buffer, i + 1, 2)));
    i += 1 + row->operand_bytes;
  }
  // This waits until the walk is over because a forward target has not been decoded when its jump
  // is read. With reg at offset 0 occupying bytes 0 to 2, a jump to 1 is caught here.
  for (int k = 0; k < length; k++)
    if (at[k].jump_target && !at[k].instruction_start)
      return flaw_bad_target;
  return flaw_none;
}

}  // namespace

void ax_analyse_requirements(const bytecode_buffer *buffer, bytecode_requirements *req)
{
  req->flaw = flaw_none;
  req->final_height = 0;
  req->max_height = 0;
  req->min_height = 0;
  req->max_data_size = 0;
  // The mask starts with one zero byte, so a sound program that reads no register still yields a
  // mask.
  req->reg_mask_len = 1;
  req->reg_mask = static_cast<unsigned char *>(alloc_or_die(1));
  req->reg_mask[0] = 0;

  std::int32_t height = 0;
  req->flaw = walk_program(buffer, req, &height);
  req->final_height = height;
  if (req->flaw != flaw_none) {
    std::free(req->reg_mask);
    req->reg_mask = nullptr;
    req->reg_mask_len = 0;
  }
}
