// The walk over a language's table of fundamental types.

#include "languages/fundamental_rows.h"

#include "arch/arch.h"
#include "core/errors.h"

int fundamental_one_byte(wyrarch *)
{
  return 8;
}

type *make_fundamental_from_rows(std::span<const fundamental_row> rows, objfile *owner, int id,
                                 const char *language_word)
{
  for (const fundamental_row &row : rows) {
    if (row.id != id)
      continue;
    // Bits become bytes before the multiplication: a row with count 2 over a 64-bit size gives 2 *
    // (64 / 8) = 16 bytes, while a fundamental_one_byte row gives just its count.
    const int length = row.count * (row.bits(current_wyrarch) / 8);
    type *t = create_type(row.code, length, row.flags, row.name, owner);
    // For that 16-byte row the part is 16 / 2 = 8 bytes.
    if (row.part_name != nullptr)
      t->core->target_type = create_type(TYPE_CODE_FLT, length / row.count, 0, row.part_name, owner);
    return t;
  }
  report_warning("internal error: no %s fundamental type %d", language_word, id);
  return create_type(TYPE_CODE_INT, wyrarch_int_bit(current_wyrarch) / 8, 0, "<?type?>", owner);
}
