// The tables by which a language makes its fundamental types for the
// debug-information readers: one row per id, the length a byte count or a
// multiple of an architecture bit size, made in the object file's storage.
#pragma once

#include "values/types.h"

#include <span>

struct wyrarch;

struct fundamental_row {
  int id;
  type_kind code;
  int (*bits)(wyrarch *arch);
  int count;
  unsigned flags;
  const char *name;
  // The part type of a complex row (a floating type of 1/COUNT the length).
  const char *part_name;
};

// An architecture bit size of one byte, for rows of fixed length.
int fundamental_one_byte(wyrarch *arch);

// The row of ID made in OWNER's storage; an id without row warns
// "internal error: no LANGUAGE_WORD fundamental type ID" and gives an
// int-sized "<?type?>".
type *make_fundamental_from_rows(std::span<const fundamental_row> rows, objfile *owner, int id,
                                 const char *language_word);
