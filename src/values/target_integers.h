// Integers and addresses as byte strings in the target's byte order: the
// form in which they are stored in target memory, registers and the
// constant bytes of symbols.
#pragma once

#include "core/format_cells.h"

#include <cstdint>

// N bytes read as an integer, sign-extended from the most significant
// byte or not; 0 bytes give 0, more than 8 are an error.
std::int64_t target_bytes_to_signed(const void *bytes, int n);
std::uint64_t target_bytes_to_unsigned(const void *bytes, int n);
// 1 and *VALUE when the N bytes hold a number that fits in 8 bytes (every
// byte above the low 8 is zero); else 0.
int long_target_bytes_to_unsigned(const void *bytes, int n, std::uint64_t *value);
core_addr target_bytes_to_address(const void *bytes, int n);

// Each writes the N low-order bytes of its value in target order; for N
// over 8 the extra high bytes get the sign (signed) or zero (the others).
void signed_to_target_bytes(void *buffer, int n, std::int64_t value);
void unsigned_to_target_bytes(void *buffer, int n, std::uint64_t value);
void address_to_target_bytes(void *buffer, int n, core_addr address);

struct type;

// The address held in the bytes of a pointer or reference of a given type,
// and its inverse, through the architecture's pointer methods.  Any other
// type is an internal error.
core_addr extract_typed_address(const void *bytes, type *pointer_type);
void store_typed_address(void *bytes, type *pointer_type, core_addr address);
