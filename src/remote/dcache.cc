// The data cache's lines: found by address, taken first from the free list
// and then first-in first-out from the valid list, filled whole from the
// target region by region, and written back one run of dirty bytes at a
// time.  Also "info dcache", "set remotecache" and the cache's hook into
// the target stack's memory transfer.

#include "remote/dcache.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/pager.h"
#include "exec/memory_regions.h"
#include "exec/target.h"
#include "remote/remote.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Moves target memory through cached lines one byte at a time: a read fills a line when it meets
// an invalid byte, and a write marks bytes dirty and sends them out before the request returns.
// The state kept for each byte steers both paths, with any_dirty as the line's quick test for
// pending bytes. Lines come from a fixed pool and move between the free and the valid list; a
// lookup walks only the valid one. init_dcache_commands installs the transfer and reset hooks and
// creates the shared cache if there is none.
int remote_dcache_enabled = 0;

namespace {

// The cache "info dcache" shows: the last one created.
dcache *shown_dcache = nullptr;

// Clearing the low 5 bits gives the line's address: 0x1234 becomes 0x1220, and the byte sits at
// offset 0x14, or 20.
constexpr core_addr line_mask = ~static_cast<core_addr>(dcache_line_size - 1);
constexpr std::uint64_t address_space_end = std::uint64_t{1} << 32;

// A null tail means an empty list, so whoever takes the last line off must clear the tail as well
// as the head.
void append_line(dcache_line **head, dcache_line **tail, dcache_line *line)
{
  line->next = nullptr;
  if (*tail != nullptr)
    (*tail)->next = line;
  else
    *head = line;
  *tail = line;
}

// Walks the singly linked valid list with a trailing pointer, as a line does not know its
// predecessor. A line that is not on the list gives false and changes nothing.
bool unlink_line(dcache *cache, dcache_line *line)
{
  dcache_line *previous = nullptr;
  for (dcache_line *at = cache->valid_head; at != nullptr; previous = at, at = at->next) {
    if (at != line)
      continue;
    if (previous != nullptr)
      previous->next = at->next;
    else
      cache->valid_head = at->next;
    if (cache->valid_tail == at)
      cache->valid_tail = previous;
    return true;
  }
  return false;
}

// Calls PIECE(region, first, past) for each stretch [first, past) of the
// line's bytes that lies in one memory region, in address order; stops at
// the first piece that answers false.
template <typename Piece> bool for_each_region_piece(dcache_line *line, Piece piece)
{
  int offset = 0;
  while (offset < dcache_line_size) {
    const core_addr address = line->address + offset;
    const memory_region *region = find_memory_region_for_address(address);
    // A high of 0 stands for a region that runs to the end of the address space. For a line at
    // 0x1000 and a region ending at 0x1010, the piece is [0, 16), and the next turn looks up the
    // region at 0x1010.
    const std::uint64_t region_end = region->high == 0 ? address_space_end : region->high;
    const int past = static_cast<int>(
        std::min<std::uint64_t>(dcache_line_size, region_end - line->address));
    if (!piece(region, offset, past))
      return false;
    offset = past;
  }
  return true;
}

// Moves COUNT bytes at ADDRESS through the stack until done: false when a
// step fails.
bool transfer_all(core_addr address, std::uint8_t *bytes, int count, int write,
                  const memory_region *region)
{
  memory_region_attributes attributes = region->attributes;
  while (count > 0) {
    const int moved = transfer_memory_through_stack(address, bytes, count, write, &attributes);
    // A short move is not a failure: after 10 of 32 bytes the loop asks for the other 22. Zero
    // must fail, or the same request would be repeated without progress.
    if (moved <= 0)
      return false;
    address += moved;
    bytes += moved;
    count -= moved;
  }
  return true;
}

// Forgets lines a failed write request dirtied: their bytes may never
// have reached the target, so later reads must ask the target again.
void forget_lines(dcache *cache, const std::vector<dcache_line *> &lines)
{
  for (dcache_line *line : lines) {
    if (!unlink_line(cache, line))
      continue;
    line->state.fill(byte_invalid);
    line->any_dirty = 0;
    append_line(&cache->free_head, &cache->free_tail, line);
  }
}

// The line of ADDRESS, found or taken; null when none can be taken.
dcache_line *line_of(dcache *cache, core_addr address)
{
  dcache_line *line = dcache_find_line(cache, address);
  return line != nullptr ? line : dcache_take_line(cache, address);
}

// Leaves the other bytes of a newly taken line invalid instead of reading them, so a write costs
// no fill. A later read of one of them fills the line then.
dcache_line *store_byte(dcache *cache, core_addr address, std::uint8_t byte)
{
  dcache_line *line = line_of(cache, address);
  if (line == nullptr)
    return nullptr;
  const int offset = static_cast<int>(address & (dcache_line_size - 1));
  line->data[offset] = byte;
  line->state[offset] = byte_dirty;
  line->any_dirty = 1;
  return line;
}

int transfer_through_target_dcache(dcache *cache, core_addr address, unsigned char *buffer,
                                   int length, int write)
{
  return dcache_transfer(cache, address, buffer, length, write);
}

}  // namespace

dcache *dcache_create()
{
  auto *cache = new dcache{};
  // Needed even for a new cache: its zeroed lists are empty, and this puts the pool's lines on the
  // free list for dcache_take_line to find.
  dcache_reset(cache);
  shown_dcache = cache;
  return cache;
}

void dcache_destroy(dcache *cache)
{
  if (shown_dcache == cache)
    shown_dcache = nullptr;
  delete cache;
}

void dcache_reset(dcache *cache)
{
  cache->free_head = cache->free_tail = nullptr;
  cache->valid_head = cache->valid_tail = nullptr;
  for (dcache_line &line : cache->pool) {
    line = dcache_line{};
    append_line(&cache->free_head, &cache->free_tail, &line);
  }
}

dcache_line *dcache_find_line(dcache *cache, core_addr address)
{
  const core_addr wanted = address & line_mask;
  for (dcache_line *line = cache->valid_head; line != nullptr; line = line->next)
    if (line->address == wanted) {
      // Transfers look up every byte, so reading the whole of a new 32-byte line leaves 31 here:
      // taking the line sets 0 and the other bytes hit.
      line->refs++;
      return line;
    }
  return nullptr;
}

// The caller must have missed in dcache_find_line first, since a second line for the same address
// is not looked for here. The line comes back with its bytes invalid, at the young end of the
// valid list.
dcache_line *dcache_take_line(dcache *cache, core_addr address)
{
  dcache_line *line = cache->free_head;
  if (line != nullptr) {
    cache->free_head = line->next;
    if (cache->free_head == nullptr)
      cache->free_tail = nullptr;
  } else {
    line = cache->valid_head;
    // The oldest line's dirty bytes must be written back before its address is replaced. If that
    // fails, the line stays at the head and the caller gets null.
    if (!dcache_write_back_line(cache, line))
      return nullptr;
    cache->valid_head = line->next;
    // With a stale tail, append_line below would link the line to itself and leave the head null.
    if (cache->valid_head == nullptr)
      cache->valid_tail = nullptr;
  }
  line->address = address & line_mask;
  line->refs = 0;
  line->any_dirty = 0;
  line->state.fill(byte_invalid);
  append_line(&cache->valid_head, &cache->valid_tail, line);
  return line;
}

int dcache_write_back_line(dcache *, dcache_line *line)
{
  if (!line->any_dirty)
    return 1;
  const bool written = for_each_region_piece(line, [&](const memory_region *region, int first, int past) {
    if (!region->attributes.cache || region->attributes.mode == mem_read_only)
      return true;
    for (int at = first; at < past;) {
      if (line->state[at] != byte_dirty) {
        at++;
        continue;
      }
      int run_end = at;
      while (run_end < past && line->state[run_end] == byte_dirty)
        run_end++;
      if (!transfer_all(line->address + at, line->data.data() + at, run_end - at, 1, region))
        return false;
      // Marked run by run, so when a later run fails, the runs already sent are not dirty any
      // more. With bytes 3 to 5 and 9 dirty in one region, there are two transfers, of 3 bytes and
      // of 1.
      std::fill(line->state.begin() + at, line->state.begin() + run_end, byte_valid);
      at = run_end;
    }
    return true;
  });
  if (!written)
    return 0;
  line->any_dirty = 0;
  return 1;
}

int dcache_fill_line(dcache *cache, dcache_line *line)
{
  // The read below covers whole pieces and would overwrite dirty bytes with the target's old ones,
  // so they go out first.
  if (line->any_dirty && !dcache_write_back_line(cache, line))
    return 0;
  const bool read = for_each_region_piece(line, [&](const memory_region *region, int first, int past) {
    if (!region->attributes.cache || region->attributes.mode == mem_write_only)
      return true;
    return transfer_all(line->address + first, line->data.data() + first, past - first, 0, region);
  });
  // The states are untouched, so bytes that were invalid stay invalid and the next read of them
  // tries again.
  if (!read)
    return 0;
  line->state.fill(byte_valid);
  line->any_dirty = 0;
  return 1;
}

int dcache_read_byte(dcache *cache, core_addr address, std::uint8_t *byte)
{
  dcache_line *line = line_of(cache, address);
  if (line == nullptr)
    return 0;
  const int offset = static_cast<int>(address & (dcache_line_size - 1));
  if (line->state[offset] == byte_invalid && !dcache_fill_line(cache, line))
    return 0;
  *byte = line->data[offset];
  return 1;
}

int dcache_write_byte(dcache *cache, core_addr address, std::uint8_t byte)
{
  return store_byte(cache, address, byte) != nullptr;
}

int dcache_write_back_all(dcache *cache)
{
  for (dcache_line *line = cache->valid_head; line != nullptr; line = line->next)
    if (!dcache_write_back_line(cache, line))
      return 0;
  return 1;
}

int dcache_transfer(dcache *cache, core_addr address, unsigned char *buffer, int length, int write)
{
  std::vector<dcache_line *> dirtied;
  for (int i = 0; i < length; i++) {
    const core_addr at = address + static_cast<core_addr>(i);
    if (!write) {
      if (!dcache_read_byte(cache, at, buffer + i))
        return 0;
      continue;
    }
    dcache_line *line = store_byte(cache, at, buffer[i]);
    if (line == nullptr) {
      forget_lines(cache, dirtied);
      return 0;
    }
    // A line enters once however many bytes it takes: 40 bytes written at 0x1010 list two lines,
    // 0x1000 and 0x1020.
    if (std::find(dirtied.begin(), dirtied.end(), line) == dirtied.end())
      dirtied.push_back(line);
  }
  if (write && !dcache_write_back_all(cache)) {
    forget_lines(cache, dirtied);
    return 0;
  }
  return length;
}

void dcache_info_command(const char *, int)
{
  print_paged("Dcache line width %d, depth %d\n", dcache_line_size, dcache_line_count);
  if (shown_dcache == nullptr)
    return;
  print_paged("Cache state:\n");
  for (dcache_line *line = shown_dcache->valid_head; line != nullptr; line = line->next) {
    print_paged("Line at %s, referenced %d times\n", address_hex_padded(line->address), line->refs);
    for (std::uint8_t byte : line->data)
      print_paged("%02x", byte);
    print_paged("\n");
    // Width 2 puts each state under its byte's two hex digits.
    for (std::uint8_t state : line->state)
      print_paged("%2x", state);
    print_paged("\n");
  }
}

void init_dcache_commands()
{
  data_cache.transfer = transfer_through_target_dcache;
  data_cache.reset = dcache_reset;
  if (target_dcache == nullptr)
    target_dcache = dcache_create();
  register_set_show_on_off(
      "remotecache", hc_support, &remote_dcache_enabled,
      "Set cache use for remote targets.\n"
      "When on, use data caching for remote targets.  For many remote targets\n"
      "this option can offer better throughput for reading target memory.\n"
      "Unfortunately, wyr does not currently know anything about volatile\n"
      "registers and thus data caching will produce incorrect results with\n"
      "volatile registers are in use.  By default, this option is off.",
      "Show cache use for remote targets.\n"
      "When on, use data caching for remote targets.  For many remote targets\n"
      "this option can offer better throughput for reading target memory.\n"
      "Unfortunately, wyr does not currently know anything about volatile\n"
      "registers and thus data caching will produce incorrect results with\n"
      "volatile registers are in use.  By default, this option is off.",
      nullptr, nullptr, &command_list_roots.set_list, &command_list_roots.show_list);
  register_command("dcache", hc_none, dcache_info_command,
                   "Print information on the dcache performance.", &command_list_roots.info_list);
}
