// The CRC-32 that checks separate debug files against their link records.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues CRC over COUNT bytes (reflected polynomial 0xEDB88320, initial
// and final complement); a CRC of 0 starts a new one.
std::uint32_t crc32_update(std::uint32_t crc, const void *bytes, std::size_t count);
