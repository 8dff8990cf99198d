// The register cache.  The one cache that stands for the live program,
// current_regcache (one per architecture), is filled register by register
// from the active target on demand and written through on every store; it
// is forgotten whenever the program may have changed it.  Other caches are
// read-only snapshots that never reach the target.  Registers are numbered
// as the architecture numbers them: raw registers first, then the pseudo
// registers computed from them; together they are the cooked registers.
#pragma once

#include "exec/arch_defaults.h"

#include <cstdint>
#include <memory>
#include <vector>

struct wyrarch;
struct type;
struct regcache;
struct cleanup_entry;

// The layout of one architecture's registers, built once as its
// per-architecture data.
struct regcache_descr {
  struct wyrarch *wyrarch;
  // Built by the legacy rules: every register, pseudo or not, lives in the
  // buffer at the architecture's register_byte offset.
  int legacy_layout;
  int nr_raw_registers;
  long raw_buffer_size;
  long raw_validity_size;
  int nr_cooked_registers;
  long cooked_buffer_size;
  long cooked_validity_size;
  std::vector<long> register_offsets;
  std::vector<long> sizeof_register;
  long largest_register_size;
  std::vector<type *> register_types;
  // The writable cache of this architecture, made when it first becomes
  // current.
  std::unique_ptr<regcache> current;
};

struct regcache {
  regcache_descr *descr;
  // cooked_buffer_size bytes for snapshots, raw_buffer_size otherwise.
  std::unique_ptr<unsigned char[]> register_buffer;
  // Per register: 0 not fetched, 1 valid, negative unavailable.
  std::unique_ptr<signed char[]> register_valid;
  int readonly_p;
};

// The cache of the live program for the current architecture; null while
// no architecture has been made current.
extern regcache *current_regcache;
// The legacy register block and validity bytes: current_regcache's own.
extern unsigned char *deprecated_registers;
extern signed char *deprecated_register_valid;
// Run after every invalidation when installed (the user interface's).
extern void (*registers_changed_hook)();

// Registers the descriptor's data key and the swapped globals.  Must run
// before any architecture vector is made; runs once.
void register_regcache_architecture_data();
// Makes (the first time) and installs the current cache of the current
// architecture: what becoming current does for a vector.
void build_current_regcache();

// Descriptors.
void *init_regcache_descr(wyrarch *arch);
regcache_descr *regcache_descr_of(wyrarch *arch);
type *register_type(wyrarch *arch, int regnum);
// The cache's size of REGNUM; distinct from the vector's register_size.
int register_size(wyrarch *arch, int regnum);
int register_offset_hack(wyrarch *arch, int regnum);
int largest_raw_register_size();
int largest_virtual_register_size();

// Caches.  A new cache is a read-only snapshot.
regcache *regcache_xmalloc(wyrarch *arch);
void regcache_xfree(regcache *cache);
cleanup_entry *free_register_cache_on_cleanup(regcache *cache);
// Frees a snapshot when it goes out of scope.
struct regcache_deleter {
  void operator()(regcache *cache) const { regcache_xfree(cache); }
};
using regcache_ptr = std::unique_ptr<regcache, regcache_deleter>;

// Delivers register REGNUM of the source into BUFFER: 1, or 0 when the
// source has no value for it.
using regcache_read_fn = int (*)(void *source, int regnum, void *buffer);
void regcache_save(regcache *dst, regcache_read_fn read, void *source);
void regcache_restore(regcache *dst, regcache_read_fn read, void *source);
void regcache_cpy(regcache *dst, regcache *src);
void regcache_cpy_no_passthrough(regcache *dst, regcache *src);
regcache *regcache_dup(regcache *src);
regcache *regcache_dup_no_passthrough(regcache *src);

int regcache_valid_p(regcache *cache, int regnum);
unsigned char *register_cache_bytes(regcache *cache);
signed char *register_cache_validity(regcache *cache);

// Raw registers (0 to the number of raw registers - 1).
void regcache_raw_read(regcache *cache, int regnum, void *buffer);
void regcache_raw_write(regcache *cache, int regnum, const void *buffer);
void regcache_raw_read_signed(regcache *cache, int regnum, std::int64_t *value);
void regcache_raw_read_unsigned(regcache *cache, int regnum, std::uint64_t *value);
void regcache_raw_write_signed(regcache *cache, int regnum, std::int64_t value);
void regcache_raw_write_unsigned(regcache *cache, int regnum, std::uint64_t value);
// Cooked registers: raw ones read raw, pseudo ones through the architecture.
void regcache_cooked_read(regcache *cache, int regnum, void *buffer);
void regcache_cooked_write(regcache *cache, int regnum, const void *buffer);
void regcache_cooked_read_signed(regcache *cache, int regnum, std::int64_t *value);
void regcache_cooked_read_unsigned(regcache *cache, int regnum, std::uint64_t *value);
void regcache_cooked_write_signed(regcache *cache, int regnum, std::int64_t value);
void regcache_cooked_write_unsigned(regcache *cache, int regnum, std::uint64_t value);
// LENGTH bytes at OFFSET of a register; a part that does not cover the
// whole register reads the register first.
void regcache_raw_read_part(regcache *cache, int regnum, int offset, int length, void *buffer);
void regcache_raw_write_part(regcache *cache, int regnum, int offset, int length, const void *buffer);
void regcache_cooked_read_part(regcache *cache, int regnum, int offset, int length, void *buffer);
void regcache_cooked_write_part(regcache *cache, int regnum, int offset, int length,
                                const void *buffer);

// The current cache of the current architecture.
void deprecated_read_register_gen(int regnum, void *buffer);
void deprecated_write_register_gen(int regnum, const void *buffer);
int register_validity(int regnum);
void set_register_cached(int regnum, int state);
// Forgets every register; the next read fetches again.
void invalidate_all_registers();
// The legacy block by byte position: registers overlapping [FIRST, FIRST +
// LENGTH) are fetched (and copied into BUFFER when given) or written.
void read_register_byte_range(int first, void *buffer, int length);
void write_register_byte_range(int first, const void *buffer, int length);

// Register values of the current thread, and of another one.
std::uint64_t read_register_unsigned(int regnum);
std::int64_t read_register_signed(int regnum);
std::uint64_t read_register_of_thread(int regnum, ptid thread);
std::int64_t read_signed_register_of_thread(int regnum, ptid thread);
void write_register_value(int regnum, std::uint64_t value);
void write_register_of_thread(int regnum, std::uint64_t value, ptid thread);
// What a target calls with a register it received (null BYTES: zeros), and
// to take a register's bytes for a store.
void fill_register_from_target(int regnum, const void *bytes);
void copy_register_out(int regnum, void *buffer);

// The pc, stack pointer and frame pointer through the architecture.
core_addr read_thread_pc(ptid thread);
core_addr read_current_pc();
void write_thread_pc(core_addr pc, ptid thread);
void write_current_pc(core_addr pc);
core_addr read_current_sp();
void write_current_sp(core_addr sp);
core_addr read_current_fp();

// The register dump of the maintenance commands: WHAT 0 the layout, 1 with
// raw values, 2 with cooked values, 3 with register groups.
void regcache_dump(regcache *cache, struct ui_file *stream, int what);
