// Integers and addresses as byte strings in the target's byte order: the
// form in which they are stored in target memory, registers and the
// constant bytes of symbols.
#pragma once

#include "core/format_cells.h"

#include <cstdint>

// Each writes the N low-order bytes of its value in target order; for N
// over 8 the extra high bytes get the sign (signed) or zero (the others).
void signed_to_target_bytes(void *buffer, int n, std::int64_t value);
void unsigned_to_target_bytes(void *buffer, int n, std::uint64_t value);
void address_to_target_bytes(void *buffer, int n, core_addr address);
