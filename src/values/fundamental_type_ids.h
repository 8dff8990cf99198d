// The ids by which a language makes its fundamental types for the
// debug-information readers (each reader caches them per unit).
#pragma once

enum fundamental_type_id : int {
  ft_void = 0,
  ft_boolean = 1,
  ft_char = 2,
  ft_signed_char = 3,
  ft_unsigned_char = 4,
  ft_short = 5,
  ft_signed_short = 6,
  ft_unsigned_short = 7,
  ft_integer = 8,
  ft_signed_integer = 9,
  ft_unsigned_integer = 10,
  ft_long = 11,
  ft_signed_long = 12,
  ft_unsigned_long = 13,
  ft_long_long = 14,
  ft_signed_long_long = 15,
  ft_unsigned_long_long = 16,
  ft_float = 17,
  ft_dbl_prec_float = 18,
  ft_ext_prec_float = 19,
  ft_complex = 20,
  ft_dbl_prec_complex = 21,
  ft_ext_prec_complex = 22,
  ft_template_arg = 28,
  // Ids run from 0 to one below this.
  fundamental_type_id_count = 29,
};
