// The register cache over a vector's raw layout.  Offsets and sizes come
// from the vector on every access, so a cache is only valid for the vector
// it was made for (the cache remembers it).

#include "exec/regcache.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "exec/frame.h"
#include "exec/target_memory.h"

#include <algorithm>
#include <cstring>

regcache *current_regcache = nullptr;

namespace {

std::unique_ptr<regcache> &owned_current()
{
  static std::unique_ptr<regcache> cache;
  return cache;
}

void check_raw_regnum(regcache *cache, int regnum)
{
  if (cache == nullptr)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "", "", "cache != NULL");
  if (regnum < 0 || regnum >= wyrarch_num_regs(cache->arch))
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "", "",
                          "regnum >= 0 && regnum < NUM_REGS");
}

void check_cooked_regnum(regcache *cache, int regnum)
{
  if (cache == nullptr)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "", "", "cache != NULL");
  if (regnum < 0 || regnum >= wyrarch_num_regs(cache->arch) + wyrarch_num_pseudo_regs(cache->arch))
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "", "",
                          "regnum >= 0 && regnum < NUM_REGS + NUM_PSEUDO_REGS");
}

// The register's bytes inside the cache, checked against the buffer's end
// so that a vector whose layout overruns register_bytes cannot overflow it.
unsigned char *register_slot(regcache *cache, int regnum, int *size)
{
  check_raw_regnum(cache, regnum);
  const int offset = wyrarch_register_byte(cache->arch, regnum);
  *size = wyrarch_register_raw_size(cache->arch, regnum);
  if (offset < 0 || *size < 0 || static_cast<std::size_t>(offset) + *size > cache->registers.size())
    report_internal_error(__FILE__, __LINE__, "register %d lies outside the register cache", regnum);
  return cache->registers.data() + offset;
}

void check_part(int size, int offset, int length)
{
  if (offset < 0 || length < 0 || offset + length > size)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "", "",
                          "offset >= 0 && offset + len <= size");
}

}  // namespace

std::unique_ptr<regcache> new_regcache(wyrarch *arch)
{
  auto cache = std::make_unique<regcache>();
  cache->arch = arch;
  cache->registers.assign(static_cast<std::size_t>(std::max(0, wyrarch_register_bytes(arch))), 0);
  cache->register_valid.assign(
      static_cast<std::size_t>(std::max(0, wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch))), 0);
  return cache;
}

regcache *regcache_xmalloc(wyrarch *arch)
{
  return new_regcache(arch).release();
}

void regcache_xfree(regcache *cache)
{
  delete cache;
}

regcache *install_current_regcache(wyrarch *arch)
{
  discard_frame_chain();
  owned_current() = new_regcache(arch);
  current_regcache = owned_current().get();
  return current_regcache;
}

void clear_current_regcache()
{
  discard_frame_chain();
  owned_current().reset();
  current_regcache = nullptr;
}

void regcache_raw_read(regcache *cache, int regnum, void *buf)
{
  int size = 0;
  const unsigned char *slot = register_slot(cache, regnum, &size);
  std::memcpy(buf, slot, size);
}

void regcache_raw_write(regcache *cache, int regnum, const void *buf)
{
  int size = 0;
  unsigned char *slot = register_slot(cache, regnum, &size);
  std::memcpy(slot, buf, size);
  cache->register_valid[regnum] = 1;
}

void regcache_raw_read_part(regcache *cache, int regnum, int offset, int length, void *buf)
{
  int size = 0;
  const unsigned char *slot = register_slot(cache, regnum, &size);
  check_part(size, offset, length);
  std::memcpy(buf, slot + offset, length);
}

void regcache_raw_write_part(regcache *cache, int regnum, int offset, int length, const void *buf)
{
  int size = 0;
  unsigned char *slot = register_slot(cache, regnum, &size);
  check_part(size, offset, length);
  std::memcpy(slot + offset, buf, length);
  cache->register_valid[regnum] = 1;
}

void regcache_raw_read_unsigned(regcache *cache, int regnum, std::uint64_t *value)
{
  int size = 0;
  const unsigned char *slot = register_slot(cache, regnum, &size);
  *value = extract_target_unsigned(slot, std::min(size, 8));
}

void regcache_raw_read_signed(regcache *cache, int regnum, std::int64_t *value)
{
  std::uint64_t raw = 0;
  regcache_raw_read_unsigned(cache, regnum, &raw);
  int size = 0;
  register_slot(cache, regnum, &size);
  if (size >= 8) {
    *value = static_cast<std::int64_t>(raw);
    return;
  }
  const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
  *value = static_cast<std::int64_t>((raw ^ sign) - sign);
}

void regcache_raw_write_unsigned(regcache *cache, int regnum, std::uint64_t value)
{
  int size = 0;
  unsigned char *slot = register_slot(cache, regnum, &size);
  std::memset(slot, 0, size);
  store_target_unsigned(slot, std::min(size, 8), value);
  cache->register_valid[regnum] = 1;
}

void regcache_cooked_read(regcache *cache, int regnum, void *buf)
{
  check_cooked_regnum(cache, regnum);
  if (regnum < wyrarch_num_regs(cache->arch))
    regcache_raw_read(cache, regnum, buf);
  else
    wyrarch_pseudo_register_read(cache->arch, cache, regnum, buf);
}

void regcache_cooked_write(regcache *cache, int regnum, const void *buf)
{
  check_cooked_regnum(cache, regnum);
  if (regnum < wyrarch_num_regs(cache->arch))
    regcache_raw_write(cache, regnum, buf);
  else
    wyrarch_pseudo_register_write(cache->arch, cache, regnum, buf);
}

unsigned char *register_cache_bytes(regcache *cache)
{
  return cache->registers.data();
}

regcache *current_regcache_or_error()
{
  if (current_regcache == nullptr)
    report_error("The program has no registers now.");
  return current_regcache;
}

int register_validity(int regnum)
{
  regcache *cache = current_regcache_or_error();
  check_cooked_regnum(cache, regnum);
  return cache->register_valid[regnum];
}

void fill_register_from_target(int regnum, const void *bytes)
{
  regcache *cache = current_regcache_or_error();
  int size = 0;
  unsigned char *slot = register_slot(cache, regnum, &size);
  if (bytes != nullptr)
    std::memcpy(slot, bytes, size);
  else
    std::memset(slot, 0, size);
  cache->register_valid[regnum] = 1;
}

void copy_register_out(int regnum, void *buf)
{
  regcache_raw_read(current_regcache_or_error(), regnum, buf);
}

void deprecated_write_register_gen(int regnum, const void *bytes)
{
  regcache_cooked_write(current_regcache_or_error(), regnum, bytes);
}

std::uint64_t read_register_unsigned(int regnum)
{
  std::uint64_t value = 0;
  regcache_raw_read_unsigned(current_regcache_or_error(), regnum, &value);
  return value;
}

void write_register_value(int regnum, std::uint64_t value)
{
  regcache_raw_write_unsigned(current_regcache_or_error(), regnum, value);
}

int largest_raw_register_size()
{
  int largest = 0;
  for (int i = 0; i < wyrarch_num_regs(current_wyrarch); i++)
    largest = std::max(largest, wyrarch_register_raw_size(current_wyrarch, i));
  return largest;
}
