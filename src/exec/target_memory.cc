// Memory transfers through the target stack.  A whole transfer walks the
// memory regions, sending each piece through the data cache when its
// region is cacheable and through the stack otherwise; one step of the
// stack asks the active target, then every target that provides memory
// from the top down.

#include "exec/target.h"

#include "exec/exec_file.h"
#include "exec/memory_regions.h"
#include "objfile-lib/kaz_section.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// One past the highest address. It is held in 64 bits so that ends and running positions can reach
// it without wrapping to 0.
constexpr std::uint64_t address_space_end = std::uint64_t{1} << 32;

// The upper bound is exclusive, so a region reaching the top of the address space has no 32-bit
// end to store and keeps 0 instead.
std::uint64_t region_end(const memory_region *region)
{
  return region->high == 0 ? address_space_end : region->high;
}

bool region_refuses(const memory_region *region, int write)
{
  return (write && region->attributes.mode == mem_read_only) ||
         (!write && region->attributes.mode == mem_write_only);
}

// One piece inside one region.
int transfer_piece(const memory_region *region, core_addr address, unsigned char *buffer,
                   int length, int write)
{
  // Targets get a pointer to this copy, so whatever they do with the attributes leaves the
  // region's own record alone.
  memory_region_attributes attributes = region->attributes;
  // Caching needs all three: a cacheable region, an installed cache and its transfer operation.
  // Lacking one, the piece goes straight to the stack.
  if (attributes.cache && target_dcache != nullptr && data_cache.transfer != nullptr)
    return data_cache.transfer(target_dcache, address, buffer, length, write);
  return transfer_memory_through_stack(address, buffer, length, write, &attributes);
}

// A target may fail without setting errno. Returning that 0 would tell the caller of a whole
// transfer that it had succeeded, so EIO stands in.
int error_number_or_eio()
{
  return errno != 0 ? errno : EIO;
}

// The length of the part of a request at ADDRESS that lies in REGION (and
// below the top of the address space).
int piece_in_region(const memory_region *region, core_addr address, int length)
{
  // ADDRESS must lie in REGION, or the unsigned difference wraps. For a region ending at 0x2000, a
  // request for 0x40 bytes at 0x1ff0 is cut to 0x10.
  const std::uint64_t room = region_end(region) - address;
  return static_cast<int>(std::min<std::uint64_t>(room, static_cast<std::uint64_t>(length)));
}

// A read-only section of the active target's table holding ADDRESS.
bool in_read_only_section(core_addr address)
{
  // A target without a section table has a null start, and then no address counts as read-only.
  for (section_table_row *row = active_target.sections_begin; row != nullptr && row < active_target.sections_end;
       row++)
    if ((row->the_section->section_flags & SECTION_READONLY) != 0 && row->low <= address &&
        address < row->high)
      return true;
  return false;
}

}  // namespace

int transfer_memory_through_stack(core_addr address, unsigned char *buffer, int length, int write,
                                  memory_region_attributes *attributes)
{
  if (length == 0)
    return 0;
  // Cleared so that a failure which sets no errno is not explained by a value left over from some
  // earlier call.
  errno = 0;
  // Only the first address is tested, and the answer from the executable is final: when it fails,
  // no target is asked.
  if (!write && trust_readonly_sections && in_read_only_section(address))
    return exec_transfer_memory(address, buffer, length, 0, nullptr, &active_target);

  int result = active_target.target_xfer_memory(address, buffer, length, write, attributes,
                                                &active_target);
  if (result > 0)
    return result;
  // Reached when the active target moved nothing. Each vector is now asked in its own right and
  // passed itself instead of the merged record. One that covers all memory ends the walk even when
  // it fails, so that a lower target does not supply bytes for an address the upper one could not
  // reach.
  for (target_stack_entry *entry = target_stack_top(); entry != nullptr; entry = entry->next) {
    target_vector *v = entry->vector;
    if (!v->provides_memory || v->target_xfer_memory == nullptr)
      continue;
    result = v->target_xfer_memory(address, buffer, length, write, attributes, v);
    if (result > 0 || v->covers_all_memory)
      break;
  }
  return result > 0 ? result : -1;
}

// A piece may move fewer bytes than asked, and the loop goes on from where it ended. The first
// failure ends the transfer; pieces already written stay written.
int transfer_memory_by_region(core_addr address, unsigned char *buffer, int length, int write)
{
  // The position is wider than an address so that it can arrive at the top. A read of 0x20 bytes
  // at 0xfffffff0 moves 16, finds the position at 2^32, zeroes the other 16 and returns EIO, where
  // a 32-bit position would carry on at address 0.
  std::uint64_t at = address;
  while (length > 0) {
    // Nothing lies beyond the top of the address space.
    if (at >= address_space_end) {
      errno = EIO;
      if (!write)
        std::memset(buffer, 0, length);
      return EIO;
    }
    const core_addr here = static_cast<core_addr>(at);
    const memory_region *region = find_memory_region_for_address(here);
    if (region_refuses(region, write)) {
      if (!write)
        std::memset(buffer, 0, length);
      return EIO;
    }
    const int piece = piece_in_region(region, here, length);
    const int result = transfer_piece(region, here, buffer, piece, write);
    if (result <= 0) {
      const int error = error_number_or_eio();
      // BUFFER and LENGTH have moved on with each piece, so this clears the unread rest and keeps
      // the bytes that did arrive.
      if (!write)
        std::memset(buffer, 0, length);
      return error;
    }
    at += result;
    buffer += result;
    length -= result;
  }
  return 0;
}

// Makes a single attempt within one region, so a count below LENGTH is a success and the caller
// must ask again for the remainder. BUFFER is not cleared on failure, unlike in the whole
// transfer.
int transfer_memory_partially(core_addr address, unsigned char *buffer, int length, int write,
                              int *error)
{
  *error = 0;
  if (length == 0)
    return 0;
  const memory_region *region = find_memory_region_for_address(address);
  if (region_refuses(region, write)) {
    *error = EIO;
    return -1;
  }
  const int result = transfer_piece(region, address, buffer, piece_in_region(region, address, length),
                                    write);
  if (result > 0)
    return result;
  *error = error_number_or_eio();
  return -1;
}

// A length of 0 succeeds without touching the target, as the loop below it never runs.
int read_target_bytes(core_addr address, void *buffer, int length)
{
  if (length < 0)
    return EINVAL;
  return transfer_memory_by_region(address, static_cast<unsigned char *>(buffer), length, 0);
}

int write_target_bytes(core_addr address, const void *buffer, int length)
{
  if (length < 0)
    return EINVAL;
  // The transfer's interface is shared with reads; a write never stores
  // into the caller's buffer.
  return transfer_memory_by_region(
      address, const_cast<unsigned char *>(static_cast<const unsigned char *>(buffer)), length, 1);
}

int read_target_bytes_partial(core_addr address, void *buffer, int length, int *error)
{
  return transfer_memory_partially(address, static_cast<unsigned char *>(buffer), length, 0, error);
}

int write_target_bytes_partial(core_addr address, const void *buffer, int length, int *error)
{
  return transfer_memory_partially(
      address, const_cast<unsigned char *>(static_cast<const unsigned char *>(buffer)), length, 1,
      error);
}

int read_string_from_target(core_addr address, std::string *text, int limit, int *error)
{
  text->clear();
  *error = 0;
  int taken = 0;
  while (taken < limit) {
    // Reading aligned words keeps the bytes fetched beyond the string within its last word. From
    // address 0x1003 the first round reads the word at 0x1000 and takes 1 byte from offset 3; the
    // next starts at 0x1004 and takes up to 4.
    const core_addr word_start = address & ~core_addr{3};
    unsigned char word[4];
    const unsigned char *from = word;
    int chunk = 0;
    int status = read_target_bytes(word_start, word, 4);
    if (status == 0) {
      const int offset = static_cast<int>(address - word_start);
      from = word + offset;
      chunk = std::min(4 - offset, limit - taken);
    } else {
      // A word can fail as a whole while the byte wanted is readable, for instance when a region
      // ends inside the word. When the single byte fails too, the text gathered so far is kept and
      // returned with the error.
      status = read_target_bytes(address, word, 1);
      if (status != 0) {
        *error = status;
        break;
      }
      chunk = 1;
    }
    *error = 0;
    // The NUL is stored in the text and counted. Without one the loop ends at LIMIT, which a chunk
    // never exceeds, and *ERROR stays 0, so callers must look at the last character to tell the
    // two apart.
    for (int i = 0; i < chunk; i++) {
      text->push_back(static_cast<char>(from[i]));
      taken++;
      if (from[i] == '\0')
        return taken;
    }
    address += chunk;
  }
  return taken;
}
