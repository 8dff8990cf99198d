// The target data cache: copies of target memory in 64 lines of 32 bytes,
// so that the many small reads of expression evaluation and stack walks
// become a few whole-line transfers.  Writes go into the cache and are
// written back at the end of each write request.  The memory transfer of
// the target stack sends a piece through the cache when its memory region
// is cacheable.
#pragma once

#include "core/format_cells.h"

#include <array>
#include <cstdint>
#include <memory>

inline constexpr int dcache_line_size = 32;
inline constexpr int dcache_line_count = 64;

enum dcache_byte_state : std::uint8_t { byte_invalid = 0, byte_dirty = 1, byte_valid = 2 };

struct dcache_line {
  dcache_line *next;
  // The line's first address: the low 5 bits are clear.
  core_addr address;
  std::array<std::uint8_t, dcache_line_size> data;
  std::array<std::uint8_t, dcache_line_size> state;
  int any_dirty;
  // Raised at each hit; shown by "info dcache", not used for replacement.
  int refs;
};

struct dcache {
  dcache_line *free_head;
  dcache_line *free_tail;
  // In the order the lines were taken: the head is the oldest.
  dcache_line *valid_head;
  dcache_line *valid_tail;
  std::array<dcache_line, dcache_line_count> pool;
};

// A new, empty cache; it becomes the one "info dcache" shows.
dcache *dcache_create();
void dcache_destroy(dcache *cache);
// Empties the cache; dirty bytes are dropped.
void dcache_reset(dcache *cache);
// LENGTH bytes at ADDRESS to or from BUFFER through the cache: LENGTH, or
// 0 when a target transfer failed (errno tells why).  A write request
// writes every line back before it returns; when that fails, the lines it
// dirtied are forgotten, so later reads come from the target.
int dcache_transfer(dcache *cache, core_addr address, unsigned char *buffer, int length, int write);

int dcache_read_byte(dcache *cache, core_addr address, std::uint8_t *byte);
int dcache_write_byte(dcache *cache, core_addr address, std::uint8_t byte);
dcache_line *dcache_find_line(dcache *cache, core_addr address);
dcache_line *dcache_take_line(dcache *cache, core_addr address);
int dcache_write_back_line(dcache *cache, dcache_line *line);
int dcache_fill_line(dcache *cache, dcache_line *line);
int dcache_write_back_all(dcache *cache);

void dcache_info_command(const char *args, int from_tty);
// "set remotecache": stored and shown; the memory regions decide caching.
extern int remote_dcache_enabled;
