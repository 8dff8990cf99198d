// The register cache: every raw register of a vector at its register_byte
// offset with its raw size, and a validity byte per raw and pseudo
// register.  Until a target fetches registers, tests (or a later target)
// fill the current cache; without one the program has no registers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct wyrarch;

struct regcache {
  wyrarch *arch = nullptr;
  // register_bytes bytes: raw register N at register_byte (N).
  std::vector<unsigned char> registers;
  // Per raw and pseudo register: 1 valid, 0 not fetched, negative when the
  // target cannot supply it.
  std::vector<signed char> register_valid;
};

// A zero-filled cache over ARCH's raw layout, every register not fetched.
std::unique_ptr<regcache> new_regcache(wyrarch *arch);
regcache *regcache_xmalloc(wyrarch *arch);
void regcache_xfree(regcache *cache);

// The register cache of the selected thread; null without a program.
extern regcache *current_regcache;
// Replaces the current cache by a fresh one over ARCH (owned here) and
// returns it; the frame chain is discarded.
regcache *install_current_regcache(wyrarch *arch);
// Drops the current cache: the program has no registers.
void clear_current_regcache();

// Raw registers; a number outside 0 .. num_regs - 1 is an internal error.
void regcache_raw_read(regcache *cache, int regnum, void *buf);
void regcache_raw_write(regcache *cache, int regnum, const void *buf);
void regcache_raw_read_part(regcache *cache, int regnum, int offset, int length, void *buf);
void regcache_raw_write_part(regcache *cache, int regnum, int offset, int length, const void *buf);
void regcache_raw_read_unsigned(regcache *cache, int regnum, std::uint64_t *value);
void regcache_raw_read_signed(regcache *cache, int regnum, std::int64_t *value);
void regcache_raw_write_unsigned(regcache *cache, int regnum, std::uint64_t value);

// Raw or pseudo registers; pseudo registers go through the vector's
// pseudo_register_read and pseudo_register_write.
void regcache_cooked_read(regcache *cache, int regnum, void *buf);
void regcache_cooked_write(regcache *cache, int regnum, const void *buf);

unsigned char *register_cache_bytes(regcache *cache);

// Operations on the current cache; without one, "The program has no
// registers now.".
regcache *current_regcache_or_error();
int register_validity(int regnum);
// Null BYTES zero-fills the register; either way it becomes valid.
void fill_register_from_target(int regnum, const void *bytes);
void copy_register_out(int regnum, void *buf);
void deprecated_write_register_gen(int regnum, const void *bytes);
std::uint64_t read_register_unsigned(int regnum);
void write_register_value(int regnum, std::uint64_t value);
int largest_raw_register_size();
