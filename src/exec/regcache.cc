// The register cache: the per-architecture descriptor of the register
// layout, caches over it, the current cache that fetches from and stores
// through the active target while following the current thread, raw,
// cooked and partial access, snapshots, and the legacy block by byte
// position.  Misuse is an internal error with the text of the check.

#include "exec/regcache.h"

#include "arch/arch.h"
#include "arch/reggroups.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "exec/inferior.h"
#include "exec/target.h"
#include "exec/target_memory.h"
#include "values/types.h"

#include <algorithm>
#include <cstring>

// Serves register values from a per-architecture cache, going to the target only when a value is
// missing or changed. A descriptor computed once per architecture gives each register its type,
// offset and size, and every cache is laid out by it. Reads and writes of the live cache first
// check that it still belongs to the current thread, then fetch or store by register number, with
// the bytes passing through the cache buffer. Caches made by regcache_xmalloc begin read-only and
// serve as snapshots, while build_current_regcache makes the writable one.
// register_regcache_architecture_data must run before a descriptor can be looked up.
regcache *current_regcache = nullptr;
unsigned char *deprecated_registers = nullptr;
signed char *deprecated_register_valid = nullptr;
void (*registers_changed_hook)() = nullptr;

namespace {

// Null until registration; build_current_regcache takes that as a sign that no cache can exist
// yet.
const wyrarch_data_key *descr_key = nullptr;

// The thread whose registers the current cache holds; matches no thread
// after an invalidation.
ptid registers_ptid = minus_one_ptid;

// The text is written by hand and not taken from the condition, so the two can differ in spelling,
// as with cache and regcache. Both have to be changed together.
#define regcache_check(condition, text)                                                     \
  ((condition) ? static_cast<void>(0)                                                       \
               : report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, \
                                       ": ", text))

// Counterpart of the release at the end of init_regcache_descr. Deleting the descriptor also frees
// the live cache it owns.
void free_regcache_descr(wyrarch *, void *data)
{
  delete static_cast<regcache_descr *>(data);
}

void follow_current_thread();

}  // namespace

// Points the three globals at the live cache of the current architecture, or clears them all while
// no architecture or key exists. The two deprecated pointers are views into that cache and own
// nothing.
void build_current_regcache()
{
  if (current_wyrarch == nullptr || descr_key == nullptr) {
    current_regcache = nullptr;
    deprecated_registers = nullptr;
    deprecated_register_valid = nullptr;
    return;
  }
  regcache_descr *descr = regcache_descr_of(current_wyrarch);
  // The cache is made on first use and kept in the descriptor, so switching back to an
  // architecture finds the same cache again.
  if (descr->current == nullptr) {
    descr->current.reset(regcache_xmalloc(current_wyrarch));
    // regcache_xmalloc returns a read-only cache; the live one has to accept writes.
    descr->current->readonly_p = 0;
  }
  current_regcache = descr->current.get();
  deprecated_registers = current_regcache->register_buffer.get();
  deprecated_register_valid = current_regcache->register_valid.get();
}

namespace {

// Drops the cached values when another thread has become current. It has to run before a validity
// flag is trusted, as the flags do not say which thread they belong to.
void follow_current_thread()
{
  if (!same_ptid(registers_ptid, inferior_ptid)) {
    invalidate_all_registers();
    // This must follow the invalidation, which resets registers_ptid to match no thread.
    registers_ptid = inferior_ptid;
  }
}

// Gives an address inside the cache's own buffer and does no range check; callers validate the
// number first.
unsigned char *register_place(regcache *cache, int regnum)
{
  return cache->register_buffer.get() + cache->descr->register_offsets[regnum];
}

long size_of(regcache *cache, int regnum)
{
  return cache->descr->sizeof_register[regnum];
}

void check_raw_regnum(regcache *cache, int regnum)
{
  regcache_check(regnum >= 0 && regnum < cache->descr->nr_raw_registers,
                 "regnum >= 0 && regnum < regcache->descr->nr_raw_registers");
}

void check_cooked_regnum(regcache *cache, int regnum)
{
  regcache_check(regnum >= 0, "regnum >= 0");
  regcache_check(regnum < cache->descr->nr_cooked_registers,
                 "regnum < regcache->descr->nr_cooked_registers");
}

// Read path for the legacy layout, where raw and pseudo registers alike have a place in the buffer
// and can be fetched by number.
void legacy_read_register_gen(int regnum, void *buffer)
{
  regcache *cache = current_regcache;
  const int cooked = wyrarch_num_regs(current_wyrarch) + wyrarch_num_pseudo_regs(current_wyrarch);
  regcache_check(regnum >= 0 && regnum < cooked, "regnum >= 0 && regnum < (NUM_REGS + NUM_PSEUDO_REGS)");
  follow_current_thread();
  // The fetch leaves its result in the cache, from which the copy below takes it.
  if (!cache->register_valid[regnum])
    active_target.target_fetch_registers(regnum);
  std::memcpy(buffer, register_place(cache, regnum), size_of(cache, regnum));
}

// Write path for the legacy layout. Registers the architecture cannot store are skipped silently,
// and the cache is left untouched.
void legacy_write_register_gen(int regnum, const void *buffer)
{
  regcache *cache = current_regcache;
  if (wyrarch_cannot_store_register(current_wyrarch, regnum))
    return;
  follow_current_thread();
  const long size = size_of(cache, regnum);
  if (regnum < wyrarch_num_regs(current_wyrarch)) {
    // An unchanged value spares the target a store, but only when the cached bytes are valid.
    // Pseudo registers do not get this shortcut and are stored each time.
    if (cache->register_valid[regnum] && std::memcmp(register_place(cache, regnum), buffer, size) == 0)
      return;
    // Preparation comes before the cache is changed, so that registers fetched during it cannot
    // overwrite the new value.
    active_target.target_prepare_to_store();
  }
  // The store call passes only the register number, so the new bytes must already be in the cache.
  std::memcpy(register_place(cache, regnum), buffer, size);
  cache->register_valid[regnum] = 1;
  active_target.target_store_registers(regnum);
}

using register_transfer_fn = void (*)(regcache *cache, int regnum, void *buffer);

// This and the next three adapters give the raw and cooked accessors one signature, so that
// regcache_xfer_part can work with either pair.
void raw_read_into(regcache *cache, int regnum, void *buffer)
{
  regcache_raw_read(cache, regnum, buffer);
}

void raw_write_from(regcache *cache, int regnum, void *buffer)
{
  regcache_raw_write(cache, regnum, buffer);
}

void cooked_read_into(regcache *cache, int regnum, void *buffer)
{
  regcache_cooked_read(cache, regnum, buffer);
}

void cooked_write_from(regcache *cache, int regnum, void *buffer)
{
  regcache_cooked_write(cache, regnum, buffer);
}

// A part of one register; IN receives it, OUT replaces it.
void regcache_xfer_part(regcache *cache, int regnum, int offset, int len, void *in, const void *out,
                        register_transfer_fn read, register_transfer_fn write)
{
  regcache_descr *descr = cache->descr;
  regcache_check(offset >= 0 && offset <= descr->sizeof_register[regnum],
                 "offset >= 0 && offset <= descr->sizeof_register[regnum]");
  // The end of the part may coincide with the end of the register but not pass it: offset 2 with
  // length 2 fits a 4-byte register, length 3 does not.
  regcache_check(len >= 0 && offset + len <= descr->sizeof_register[regnum],
                 "len >= 0 && offset + len <= descr->sizeof_register[regnum]");
  if (len == 0)
    return;
  std::vector<unsigned char> whole(static_cast<std::size_t>(descr->largest_register_size));
  // The old contents are needed when the caller wants them or when a write leaves some bytes
  // alone. Writing 2 bytes at offset 1 of a 4-byte register reads all 4, replaces bytes 1 and 2,
  // and writes all 4 back. A full-width write skips the read.
  if (in != nullptr || offset > 0 || offset + len < descr->sizeof_register[regnum]) {
    regcache_check(read != nullptr, "read != NULL");
    read(cache, regnum, whole.data());
  }
  if (in != nullptr)
    std::memcpy(in, whole.data() + offset, len);
  if (out != nullptr) {
    std::memcpy(whole.data() + offset, out, len);
    regcache_check(write != nullptr, "write != NULL");
    write(cache, regnum, whole.data());
  }
}

// Flipping the sign bit and then subtracting it copies it upwards. For one byte, 0xFF becomes 0x7F
// and minus 0x80 gives -1, while 0x7F becomes 0xFF and gives 127.
std::int64_t sign_extend(std::uint64_t value, long size)
{
  // Eight bytes already fill the result, so there is nothing to extend.
  if (size >= 8)
    return static_cast<std::int64_t>(value);
  const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
  return static_cast<std::int64_t>((value ^ sign) - sign);
}

// What the snapshot copies read: a read-only source answers only the
// registers it holds.
int read_for_copy(void *source, int regnum, void *buffer)
{
  auto *src = static_cast<regcache *>(source);
  // Returning 0 tells regcache_save and regcache_restore to leave the register out. A live source
  // has no such limit, since reading it can fetch what is missing.
  if (src->readonly_p && src->register_valid[regnum] == 0)
    return 0;
  regcache_cooked_read(src, regnum, buffer);
  return 1;
}

void free_regcache_cleanup(void *cache)
{
  regcache_xfree(static_cast<regcache *>(cache));
}

}  // namespace

// Repeated calls do nothing, so there is a single key and each variable is registered once.
void register_regcache_architecture_data()
{
  if (descr_key != nullptr)
    return;
  descr_key = new_wyrarch_data_key(init_regcache_descr, free_regcache_descr);
  // Only this variable carries the rebuild function, because build_current_regcache sets the other
  // two as well.
  add_wyrarch_swap_variable(&current_regcache, sizeof current_regcache, build_current_regcache);
  add_wyrarch_swap_variable(&deprecated_registers, sizeof deprecated_registers, nullptr);
  add_wyrarch_swap_variable(&deprecated_register_valid, sizeof deprecated_register_valid, nullptr);
  registers_ptid = minus_one_ptid;
}

// Works out the layout in two passes: first the type of each register, then offsets and sizes,
// taken from the architecture's own tables in the legacy case and packed by type length otherwise.
void *init_regcache_descr(wyrarch *arch)
{
  regcache_check(arch != nullptr, "wyrarch != NULL");
  auto descr = std::make_unique<regcache_descr>();
  descr->wyrarch = arch;
  const int cooked = wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch);
  descr->nr_cooked_registers = cooked;
  descr->cooked_validity_size = cooked;
  descr->register_types.assign(static_cast<std::size_t>(std::max(cooked, 0)), nullptr);
  for (int n = 0; n < cooked; n++) {
    if (wyrarch_register_type_p(arch)) {
      // An architecture may describe its types through one interface or the other, not both. With
      // neither, the types stay null.
      regcache_check(!wyrarch_register_virtual_type_p(arch), "!REGISTER_VIRTUAL_TYPE_P ()");
      descr->register_types[n] = wyrarch_register_type(arch, n);
    } else if (wyrarch_register_virtual_type_p(arch)) {
      descr->register_types[n] = wyrarch_register_virtual_type(arch, n);
    }
  }
  descr->register_offsets.assign(descr->register_types.size(), 0);
  descr->sizeof_register.assign(descr->register_types.size(), 0);

  // The legacy layout applies only when the architecture has neither pseudo register accessors nor
  // the newer type function.
  descr->legacy_layout = !wyrarch_pseudo_register_read_p(arch) &&
                         !wyrarch_pseudo_register_write_p(arch) && !wyrarch_register_type_p(arch);
  descr->raw_validity_size = descr->cooked_validity_size;
  long largest = 0;
  long total = 0;
  if (descr->legacy_layout) {
    // Pseudo registers count as raw here, so the raw range checks admit them and they are cached
    // like the rest.
    descr->nr_raw_registers = cooked;
    total = wyrarch_register_bytes(arch);
    for (int n = 0; n < cooked; n++) {
      const long offset = wyrarch_register_byte(arch, n);
      const long size = wyrarch_register_raw_size(arch, n);
      regcache_check(offset >= 0 && size >= 0, "offset >= 0 && size >= 0");
      descr->register_offsets[n] = offset;
      descr->sizeof_register[n] = size;
      // The virtual size counts too, so a buffer of the largest size holds a register in either
      // form.
      largest = std::max({largest, size, static_cast<long>(wyrarch_register_virtual_size(arch, n))});
      // The buffer grows if a register reaches past the declared size: with 100 bytes declared, 8
      // bytes at offset 96 raise the total to 104.
      total = std::max(total, offset + size);
    }
  } else {
    descr->nr_raw_registers = wyrarch_num_regs(arch);
    for (int n = 0; n < cooked; n++) {
      const type *t = descr->register_types[n];
      // A register without a type takes no room, and its offset equals that of the next one.
      const long size = t != nullptr ? static_cast<long>(t->length) : 0;
      // Registers are packed in number order without padding: lengths 4, 4 and 8 give offsets 0, 4
      // and 8 and a total of 16.
      descr->register_offsets[n] = total;
      descr->sizeof_register[n] = size;
      total += size;
      largest = std::max(largest, size);
    }
  }
  descr->largest_register_size = largest;
  descr->cooked_buffer_size = total;
  // The raw size equals the cooked size, so a plain copy between caches carries the pseudo
  // registers along.
  descr->raw_buffer_size = total;
  // Ownership passes to the architecture's data slot; free_regcache_descr deletes the descriptor.
  return descr.release();
}

// Fails with an internal error if registration has not run or the architecture has no descriptor.
// The descriptor stays owned by the architecture.
regcache_descr *regcache_descr_of(wyrarch *arch)
{
  regcache_check(descr_key != nullptr, "descr_key != NULL");
  auto *descr = static_cast<regcache_descr *>(wyrarch_data(arch, descr_key));
  regcache_check(descr != nullptr, "descr != NULL");
  return descr;
}

// May return null, for an architecture that supplies no type for its registers.
type *register_type(wyrarch *arch, int regnum)
{
  regcache_descr *descr = regcache_descr_of(arch);
  regcache_check(regnum >= 0 && regnum < descr->nr_cooked_registers,
                 "regnum >= 0 && regnum < descr->nr_cooked_registers");
  return descr->register_types[regnum];
}

int register_size(wyrarch *arch, int regnum)
{
  regcache_descr *descr = regcache_descr_of(arch);
  regcache_check(regnum >= 0 && regnum < wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch),
                 "regnum >= 0 && regnum < (NUM_REGS + NUM_PSEUDO_REGS)");
  const int size = static_cast<int>(descr->sizeof_register[regnum]);
  // The descriptor and the architecture must agree on the size. With a packed layout this holds
  // only if the type length equals the raw size.
  regcache_check(size == wyrarch_register_raw_size(arch, regnum), "size == REGISTER_RAW_SIZE (regnum)");
  return size;
}

int register_offset_hack(wyrarch *arch, int regnum)
{
  regcache_descr *descr = regcache_descr_of(arch);
  regcache_check(regnum >= 0 && regnum < wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch),
                 "regnum >= 0 && regnum < (NUM_REGS + NUM_PSEUDO_REGS)");
  return static_cast<int>(descr->register_offsets[regnum]);
}

// A maximum declared by the architecture takes precedence over the one computed in the descriptor.
int largest_raw_register_size()
{
  if (wyrarch_deprecated_max_register_raw_size_p(current_wyrarch))
    return wyrarch_deprecated_max_register_raw_size(current_wyrarch);
  return static_cast<int>(regcache_descr_of(current_wyrarch)->largest_register_size);
}

int largest_virtual_register_size()
{
  if (wyrarch_deprecated_max_register_virtual_size_p(current_wyrarch))
    return wyrarch_deprecated_max_register_virtual_size(current_wyrarch);
  return static_cast<int>(regcache_descr_of(current_wyrarch)->largest_register_size);
}

// The caller owns the result and frees it with regcache_xfree or through a cleanup. Both arrays
// start zeroed, so no register is valid yet.
regcache *regcache_xmalloc(wyrarch *arch)
{
  regcache_check(arch != nullptr, "wyrarch != NULL");
  regcache_descr *descr = regcache_descr_of(arch);
  auto *cache = new regcache;
  cache->descr = descr;
  // At least one element is allocated, so an architecture without registers still gets usable
  // pointers.
  cache->register_buffer = std::make_unique<unsigned char[]>(std::max(descr->cooked_buffer_size, 1L));
  cache->register_valid = std::make_unique<signed char[]>(std::max(descr->cooked_validity_size, 1L));
  // Read-only is the default, which keeps snapshots from writing to the target;
  // build_current_regcache alone lifts it.
  cache->readonly_p = 1;
  return cache;
}

void regcache_xfree(regcache *cache)
{
  delete cache;
}

cleanup_entry *free_register_cache_on_cleanup(regcache *cache)
{
  return push_cleanup(free_regcache_cleanup, cache);
}

// Fills a snapshot through a callback, and takes only the registers of the save group. Earlier
// contents are lost, as everything is cleared first.
void regcache_save(regcache *dst, regcache_read_fn read, void *source)
{
  regcache_check(dst->readonly_p, "dst->readonly_p");
  regcache_descr *descr = dst->descr;
  wyrarch *arch = descr->wyrarch;
  std::memset(dst->register_buffer.get(), 0, descr->cooked_buffer_size);
  std::memset(dst->register_valid.get(), 0, descr->cooked_validity_size);
  for (int n = 0; n < descr->nr_cooked_registers; n++) {
    if (!wyrarch_register_reggroup_p(arch, n, reggroup_save))
      continue;
    // The callback writes straight into the snapshot's buffer. A return of 0 leaves the register
    // marked as not held.
    if (read(source, n, register_place(dst, n)))
      dst->register_valid[n] = 1;
  }
}

// Puts values back by way of regcache_cooked_write, so each one reaches the target and the
// destination has to be the live cache.
void regcache_restore(regcache *dst, regcache_read_fn read, void *source)
{
  regcache_check(!dst->readonly_p, "!dst->readonly_p");
  regcache_descr *descr = dst->descr;
  wyrarch *arch = descr->wyrarch;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::max(descr->largest_register_size, 1L)));
  for (int n = 0; n < descr->nr_cooked_registers; n++) {
    if (!wyrarch_register_reggroup_p(arch, n, reggroup_restore))
      continue;
    // Registers the source does not hold keep their present value in the destination.
    if (read(source, n, buffer.data()))
      regcache_cooked_write(dst, n, buffer.data());
  }
}

// Copies between caches of one architecture, at least one of them read-only. The direction decides
// the method: live to snapshot saves, snapshot to live restores, and two snapshots are copied byte
// for byte.
void regcache_cpy(regcache *dst, regcache *src)
{
  regcache_check(src != nullptr && dst != nullptr, "src != NULL && dst != NULL");
  regcache_check(src->descr->wyrarch == dst->descr->wyrarch,
                 "src->descr->wyrarch == dst->descr->wyrarch");
  regcache_check(src != dst, "src != dst");
  regcache_check(src->readonly_p || dst->readonly_p, "src->readonly_p || dst->readonly_p");
  if (!src->readonly_p)
    regcache_save(dst, read_for_copy, src);
  else if (!dst->readonly_p)
    regcache_restore(dst, read_for_copy, src);
  else
    regcache_cpy_no_passthrough(dst, src);
}

void regcache_cpy_no_passthrough(regcache *dst, regcache *src)
{
  regcache_check(src != nullptr && dst != nullptr, "src != NULL && dst != NULL");
  regcache_check(src->descr->wyrarch == dst->descr->wyrarch,
                 "src->descr->wyrarch == dst->descr->wyrarch");
  // Overwriting the live cache directly would leave it out of step with the target, so that is
  // refused.
  regcache_check(dst != current_regcache, "dst != current_regcache");
  // Bytes and flags are copied as they stand, whatever the register groups, and the target is not
  // asked for missing values.
  std::memcpy(dst->register_buffer.get(), src->register_buffer.get(), dst->descr->raw_buffer_size);
  std::memcpy(dst->register_valid.get(), src->register_valid.get(), dst->descr->raw_validity_size);
}

// Duplicating the live cache goes through regcache_save, so it may fetch from the target and keeps
// only the save group. The caller owns the copy.
regcache *regcache_dup(regcache *src)
{
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache *copy = regcache_xmalloc(src->descr->wyrarch);
  regcache_cpy(copy, src);
  return copy;
}

// Takes only what the source already holds; registers not yet fetched remain invalid in the copy.
regcache *regcache_dup_no_passthrough(regcache *src)
{
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache *copy = regcache_xmalloc(src->descr->wyrarch);
  regcache_cpy_no_passthrough(copy, src);
  return copy;
}

int regcache_valid_p(regcache *cache, int regnum)
{
  regcache_check(cache != nullptr, "regcache != NULL");
  check_raw_regnum(cache, regnum);
  return cache->register_valid[regnum];
}

unsigned char *register_cache_bytes(regcache *cache)
{
  return cache->register_buffer.get();
}

signed char *register_cache_validity(regcache *cache)
{
  return cache->register_valid.get();
}

// A live cache is refreshed when needed, whereas a read-only one answers from its own buffer
// whether or not the register is marked valid. Callers who care check regcache_valid_p first.
void regcache_raw_read(regcache *cache, int regnum, void *buf)
{
  regcache_check(cache != nullptr && buf != nullptr, "regcache != NULL && buf != NULL");
  check_raw_regnum(cache, regnum);
  if (!cache->readonly_p) {
    // Fetches fill the current cache, so a writable cache other than that one could not be served.
    regcache_check(cache == current_regcache, "regcache == current_regcache");
    if (cache->descr->legacy_layout) {
      legacy_read_register_gen(regnum, buf);
      return;
    }
    follow_current_thread();
    if (!cache->register_valid[regnum])
      active_target.target_fetch_registers(regnum);
  }
  std::memcpy(buf, register_place(cache, regnum), size_of(cache, regnum));
}

// Writes through to the target at once and does not merely mark the cache as changed. Registers
// that cannot be stored are ignored without an error.
void regcache_raw_write(regcache *cache, int regnum, const void *buf)
{
  regcache_check(cache != nullptr && buf != nullptr, "regcache != NULL && buf != NULL");
  check_raw_regnum(cache, regnum);
  regcache_check(!cache->readonly_p, "!regcache->readonly_p");
  if (cache->descr->legacy_layout) {
    regcache_check(cache == current_regcache, "regcache == current_regcache");
    legacy_write_register_gen(regnum, buf);
    return;
  }
  if (wyrarch_cannot_store_register(cache->descr->wyrarch, regnum))
    return;
  regcache_check(cache == current_regcache, "regcache == current_regcache");
  // The thread check precedes the comparison below, which would otherwise measure the new value
  // against another thread's register.
  follow_current_thread();
  const long size = size_of(cache, regnum);
  // Rewriting the value already cached causes no traffic to the target.
  if (cache->register_valid[regnum] && std::memcmp(register_place(cache, regnum), buf, size) == 0)
    return;
  active_target.target_prepare_to_store();
  std::memcpy(register_place(cache, regnum), buf, size);
  cache->register_valid[regnum] = 1;
  active_target.target_store_registers(regnum);
}

void regcache_raw_read_unsigned(regcache *cache, int regnum, std::uint64_t *value)
{
  regcache_check(cache != nullptr, "regcache != NULL");
  check_raw_regnum(cache, regnum);
  // A register of size zero still gets one byte, because an empty vector may hand out a null
  // pointer, which regcache_raw_read rejects.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(size_of(cache, regnum), 1L)));
  regcache_raw_read(cache, regnum, bytes.data());
  *value = extract_target_unsigned(bytes.data(), static_cast<int>(size_of(cache, regnum)));
}

// Reads the value unsigned and then widens it from the register's own size: a 2-byte 0xFFFE
// becomes -2.
void regcache_raw_read_signed(regcache *cache, int regnum, std::int64_t *value)
{
  std::uint64_t raw = 0;
  regcache_raw_read_unsigned(cache, regnum, &raw);
  *value = sign_extend(raw, size_of(cache, regnum));
}

void regcache_raw_write_unsigned(regcache *cache, int regnum, std::uint64_t value)
{
  regcache_check(cache != nullptr, "regcache != NULL");
  check_raw_regnum(cache, regnum);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(size_of(cache, regnum), 1L)));
  store_target_unsigned(bytes.data(), static_cast<int>(size_of(cache, regnum)), value);
  regcache_raw_write(cache, regnum, bytes.data());
}

// The cast keeps the two's complement bits, so -1 is passed on as all ones and stored in the
// register's width.
void regcache_raw_write_signed(regcache *cache, int regnum, std::int64_t value)
{
  regcache_raw_write_unsigned(cache, regnum, static_cast<std::uint64_t>(value));
}

// Raw registers take the raw path. A pseudo register comes from the snapshot if one holds it, and
// is otherwise worked out by the architecture, which is given the same cache to read from.
void regcache_cooked_read(regcache *cache, int regnum, void *buf)
{
  check_cooked_regnum(cache, regnum);
  if (regnum < cache->descr->nr_raw_registers)
    regcache_raw_read(cache, regnum, buf);
  else if (cache->readonly_p && cache->register_valid[regnum])
    std::memcpy(buf, register_place(cache, regnum), size_of(cache, regnum));
  else
    wyrarch_pseudo_register_read(cache->descr->wyrarch, cache, regnum, buf);
}

// Pseudo registers are handed to the architecture, which gets the cache as well. Under the legacy
// layout every register counts as raw, so that branch is not reached.
void regcache_cooked_write(regcache *cache, int regnum, const void *buf)
{
  check_cooked_regnum(cache, regnum);
  if (regnum < cache->descr->nr_raw_registers)
    regcache_raw_write(cache, regnum, buf);
  else
    wyrarch_pseudo_register_write(cache->descr->wyrarch, cache, regnum, buf);
}

void regcache_cooked_read_unsigned(regcache *cache, int regnum, std::uint64_t *value)
{
  check_cooked_regnum(cache, regnum);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(size_of(cache, regnum), 1L)));
  regcache_cooked_read(cache, regnum, bytes.data());
  *value = extract_target_unsigned(bytes.data(), static_cast<int>(size_of(cache, regnum)));
}

void regcache_cooked_read_signed(regcache *cache, int regnum, std::int64_t *value)
{
  std::uint64_t raw = 0;
  regcache_cooked_read_unsigned(cache, regnum, &raw);
  *value = sign_extend(raw, size_of(cache, regnum));
}

void regcache_cooked_write_unsigned(regcache *cache, int regnum, std::uint64_t value)
{
  check_cooked_regnum(cache, regnum);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(size_of(cache, regnum), 1L)));
  store_target_unsigned(bytes.data(), static_cast<int>(size_of(cache, regnum)), value);
  regcache_cooked_write(cache, regnum, bytes.data());
}

void regcache_cooked_write_signed(regcache *cache, int regnum, std::int64_t value)
{
  regcache_cooked_write_unsigned(cache, regnum, static_cast<std::uint64_t>(value));
}

// The null source marks this as a read, so nothing is written back.
void regcache_raw_read_part(regcache *cache, int regnum, int offset, int length, void *buffer)
{
  regcache_check(regnum >= 0 && regnum < cache->descr->nr_raw_registers,
                 "regnum >= 0 && regnum < descr->nr_raw_registers");
  regcache_xfer_part(cache, regnum, offset, length, buffer, nullptr, raw_read_into, raw_write_from);
}

// The null destination marks this as a write; a part narrower than the register causes a read
// first.
void regcache_raw_write_part(regcache *cache, int regnum, int offset, int length, const void *buffer)
{
  regcache_check(regnum >= 0 && regnum < cache->descr->nr_raw_registers,
                 "regnum >= 0 && regnum < descr->nr_raw_registers");
  regcache_xfer_part(cache, regnum, offset, length, nullptr, buffer, raw_read_into, raw_write_from);
}

// Like the raw form, but with the cooked accessors, so pseudo registers can be read in part too.
void regcache_cooked_read_part(regcache *cache, int regnum, int offset, int length, void *buffer)
{
  regcache_check(regnum >= 0 && regnum < cache->descr->nr_cooked_registers,
                 "regnum >= 0 && regnum < descr->nr_cooked_registers");
  regcache_xfer_part(cache, regnum, offset, length, buffer, nullptr, cooked_read_into,
                     cooked_write_from);
}

void regcache_cooked_write_part(regcache *cache, int regnum, int offset, int length,
                                const void *buffer)
{
  regcache_check(regnum >= 0 && regnum < cache->descr->nr_cooked_registers,
                 "regnum >= 0 && regnum < descr->nr_cooked_registers");
  regcache_xfer_part(cache, regnum, offset, length, nullptr, buffer, cooked_read_into,
                     cooked_write_from);
}

// Works on the live cache only, which must belong to the current architecture; an architecture
// switch without a rebuild of the globals is caught here.
void deprecated_read_register_gen(int regnum, void *buffer)
{
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache_check(current_regcache->descr->wyrarch == current_wyrarch,
                 "current_regcache->descr->wyrarch == current_wyrarch");
  if (current_regcache->descr->legacy_layout)
    legacy_read_register_gen(regnum, buffer);
  else
    regcache_cooked_read(current_regcache, regnum, buffer);
}

void deprecated_write_register_gen(int regnum, const void *buffer)
{
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache_check(current_regcache->descr->wyrarch == current_wyrarch,
                 "current_regcache->descr->wyrarch == current_wyrarch");
  if (current_regcache->descr->legacy_layout)
    legacy_write_register_gen(regnum, buffer);
  else
    regcache_cooked_write(current_regcache, regnum, buffer);
}

// Returns the stored flag without checking the current thread, so it describes the thread the
// cache was last filled for.
int register_validity(int regnum)
{
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache_check(regnum >= 0 && regnum < current_regcache->descr->nr_raw_registers,
                 "regnum >= 0 && regnum < current_regcache->descr->nr_raw_registers");
  return current_regcache->register_valid[regnum];
}

// Changes the flag alone and leaves the register's bytes as they are.
void set_register_cached(int regnum, int state)
{
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache_check(regnum >= 0 && regnum < current_regcache->descr->nr_raw_registers,
                 "regnum >= 0 && regnum < current_regcache->descr->nr_raw_registers");
  current_regcache->register_valid[regnum] = static_cast<signed char>(state);
}

// Forgets the thread and the validity flags but leaves the old bytes in the buffer. The hook runs
// last, and runs even when there is no cache, so it sees the registers already dropped.
void invalidate_all_registers()
{
  registers_ptid = minus_one_ptid;
  if (current_regcache != nullptr)
    std::memset(current_regcache->register_valid.get(), 0, current_regcache->descr->nr_raw_registers);
  if (registers_changed_hook != nullptr)
    registers_changed_hook();
}

namespace {

// Calls ACTION for each cooked register overlapping [FIRST, FIRST + LENGTH)
// with the overlap's offsets in the register and in the range.
template <typename Action> void for_overlapping_registers(int first, int length, Action action)
{
  // For the range [6, 10) and a register at [4, 8), the action gets low 6 and high 8. Registers
  // that merely touch the range, or have size zero, fail the test and are skipped.
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache_descr *descr = current_regcache->descr;
  const long end = static_cast<long>(first) + length;
  for (int n = 0; n < descr->nr_cooked_registers; n++) {
    const long start = descr->register_offsets[n];
    const long stop = start + descr->sizeof_register[n];
    const long low = std::max(start, static_cast<long>(first));
    const long high = std::min(stop, end);
    if (low < high)
      action(n, start, stop, low, high);
  }
}

bool has_name(int regnum)
{
  const char *name = wyrarch_register_name(current_wyrarch, regnum);
  return name != nullptr && *name != '\0';
}

}  // namespace

// Collects bytes by their position in the register buffer. Parts of the range that no register
// covers leave the caller's buffer as it was.
void read_register_byte_range(int first, void *buffer, int length)
{
  std::vector<unsigned char> whole(static_cast<std::size_t>(
      std::max(regcache_descr_of(current_wyrarch)->largest_register_size, 1L)));
  for_overlapping_registers(first, length, [&](int n, long start, long, long low, long high) {
    // A register without a name is not fetched; its bytes are taken from the cache as they stand.
    const unsigned char *from = deprecated_registers + start;
    if (has_name(n)) {
      deprecated_read_register_gen(n, whole.data());
      from = whole.data();
    }
    // With a null buffer the pass still reads the named registers, which brings them into the
    // cache. In the example of [6, 10) against [4, 8), two bytes go from register offset 2 to
    // buffer offset 0.
    if (buffer != nullptr)
      std::memcpy(static_cast<unsigned char *>(buffer) + (low - first), from + (low - start), high - low);
  });
}

void write_register_byte_range(int first, const void *buffer, int length)
{
  active_target.target_prepare_to_store();
  std::vector<unsigned char> whole(static_cast<std::size_t>(
      std::max(regcache_descr_of(current_wyrarch)->largest_register_size, 1L)));
  const auto *bytes = static_cast<const unsigned char *>(buffer);
  for_overlapping_registers(first, length, [&](int n, long start, long stop, long low, long high) {
    // A register covered in full needs no old contents and takes the normal write path.
    if (low == start && high == stop) {
      deprecated_write_register_gen(n, bytes + (start - first));
      return;
    }
    // The read makes the cached register valid before part of it is patched, since the store sends
    // the whole register and the bytes outside the range must be right. The copy in the local
    // buffer is not used.
    deprecated_read_register_gen(n, whole.data());
    std::memcpy(deprecated_registers + low, bytes + (low - first), high - low);
    active_target.target_store_registers(n);
  });
}

// Puts a value obtained from the target into the live cache without storing it back. Null bytes
// mean zero, and the register counts as valid even then.
void fill_register_from_target(int regnum, const void *bytes)
{
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache *cache = current_regcache;
  regcache_check(regnum >= 0 && regnum < cache->descr->nr_raw_registers,
                 "regnum >= 0 && regnum < regcache->descr->nr_raw_registers");
  // This comes before the flag is set, because a change of thread clears all the flags.
  follow_current_thread();
  cache->register_valid[regnum] = 1;
  // The smaller of the two sizes applies, so the copy cannot run into the next register's place.
  const long size = std::min<long>(wyrarch_register_raw_size(current_wyrarch, regnum), size_of(cache, regnum));
  if (bytes != nullptr)
    std::memcpy(register_place(cache, regnum), bytes, size);
  else
    std::memset(register_place(cache, regnum), 0, size);
}

// Hands out the cached bytes without fetching or looking at the validity flag, so the register has
// to be in the cache already.
void copy_register_out(int regnum, void *buffer)
{
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache *cache = current_regcache;
  regcache_check(regnum >= 0 && regnum < cache->descr->nr_raw_registers,
                 "regnum >= 0 && regnum < regcache->descr->nr_raw_registers");
  const long size = std::min<long>(wyrarch_register_raw_size(current_wyrarch, regnum), size_of(cache, regnum));
  std::memcpy(buffer, register_place(cache, regnum), size);
}
