// The tables at the front of an archive: the symbol map in its BSD
// "__.SYMDEF" and COFF "/" layouts, the extended-name table, and walking
// the map.  Every count, offset and name is checked against the bytes read,
// so a damaged table is refused as a malformed archive and never read
// past.

#include <cstring>
#include <optional>

#include "objfile-lib/kaz_archive.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_target.h"

namespace {

bool name_is(const unsigned char *field, const char *name)
{
  return std::memcmp(field, name, 16) == 0;
}

bool fail_with(kaz_error_code code)
{
  kaz_record_error(code);
  return false;
}

// A short read is a malformed archive unless the system failed.
bool short_read()
{
  if (kaz_last_error() != kaz_err_system)
    kaz_record_error(kaz_err_bad_archive);
  return false;
}

long even(long position)
{
  return position + (position & 1);
}

// The size of the table member whose header is next; the header goes back
// to the pool.  False when the header cannot be read or the table's bytes
// are not all in the file.
bool table_member(kaz_file *archive, std::uint32_t *size)
{
  kaz_member_info *info = archive->file_vector->read_member_header(archive);
  if (info == nullptr)
    return false;
  *size = info->parsed_size;
  kaz_pool_release(archive, info);
  long position = kaz_tell_position(archive);
  if (position < 0)
    return false;
  if (!kaz_fits_in_file(archive, static_cast<std::uint64_t>(position), 1, *size))
    return fail_with(kaz_err_bad_archive);
  return true;
}

// Gives a table back to the pool, with everything after it, unless it is
// kept.
struct pool_claim {
  kaz_file *archive;
  void *block;
  ~pool_claim()
  {
    if (block != nullptr)
      kaz_pool_release(archive, block);
  }
  void keep() { block = nullptr; }
};

// COUNT {string offset, member position} pairs at ENTRIES_AT of MAP, whose
// strings must start in [STRINGS_AT, STRINGS_END); null when one does not
// (a malformed archive) or memory runs out.
kaz_map_entry *pair_entries(kaz_file *archive, const unsigned char *map, std::uint64_t count,
                            std::uint64_t entries_at, std::uint64_t strings_at,
                            std::uint64_t strings_end)
{
  const kaz_target_vector *v = archive->file_vector;
  auto *entries = static_cast<kaz_map_entry *>(
      kaz_pool_zalloc(archive, sizeof(kaz_map_entry) * static_cast<std::size_t>(count)));
  if (entries == nullptr)
    return nullptr;
  for (std::uint64_t i = 0; i < count; i++) {
    std::uint64_t offset = v->hdr_load32(map + entries_at + i * 8);
    if (strings_at + offset >= strings_end) {
      kaz_record_error(kaz_err_bad_archive);
      return nullptr;
    }
    entries[i].name = reinterpret_cast<const char *>(map + strings_at + offset);
    entries[i].position = v->hdr_load32(map + entries_at + i * 8 + 4);
  }
  return entries;
}

// SIZE bytes of the archive from its current position into zeroed pool
// memory with one NUL behind them; null (memory given back) when they
// cannot be read.
unsigned char *read_table(kaz_file *archive, std::uint32_t size)
{
  auto *bytes = static_cast<unsigned char *>(kaz_pool_zalloc(archive, std::size_t{size} + 1));
  if (bytes == nullptr)
    return nullptr;
  if (kaz_read_bytes(bytes, size, archive) != size) {
    kaz_pool_release(archive, bytes);
    short_read();
    return nullptr;
  }
  return bytes;
}

enum class peeked { nothing, short_of_a_name, name };

// The name field of the member header at the archive's current position,
// which stays where it was.
peeked peek_name(kaz_file *archive, unsigned char (&name)[16], bool *failed)
{
  *failed = false;
  std::size_t got = kaz_read_bytes(name, sizeof name, archive);
  if (got == 0)
    return peeked::nothing;
  if (got < sizeof name)
    return peeked::short_of_a_name;
  *failed = kaz_seek_to(archive, -16, 1) != 0;
  return peeked::name;
}

bool is_bsd_map(const unsigned char *name)
{
  return name_is(name, "__.SYMDEF       ") || name_is(name, "__.SYMDEF/      ");
}

void set_map(kaz_file *archive, kaz_map_entry *entries, unsigned count)
{
  kaz_archive_data *data = kaz_archive_data_of(archive);
  data->map_entries = entries;
  data->map_entry_count = count;
  data->first_member_position = even(kaz_tell_position(archive));
  archive->has_map = true;
}

// What both map loaders do first: peek at the first member's name into
// NAME, and give the loader's answer where that name already settles it (no
// member, a failed read, or a BSD map, which both read alike).
std::optional<bool> settle_by_first_name(kaz_file *archive, unsigned char (&name)[16])
{
  bool failed;
  peeked seen = peek_name(archive, name, &failed);
  if (seen != peeked::name)
    return seen == peeked::nothing;
  if (failed)
    return false;
  if (is_bsd_map(name))
    return kaz_load_bsd_map(archive);
  return std::nullopt;
}

} // namespace

bool kaz_load_archive_map(kaz_file *archive)
{
  unsigned char name[16];
  if (std::optional<bool> settled = settle_by_first_name(archive, name))
    return *settled;
  if (name_is(name, "/               "))
    return kaz_load_coff_map(archive);
  if (name_is(name, "/SYM64/         "))
    return fail_with(kaz_err_wrong_format);
  archive->has_map = false;
  return true;
}

bool kaz_load_bsd_map(kaz_file *archive)
{
  std::uint32_t size;
  if (!table_member(archive, &size))
    return false;
  unsigned char *map = read_table(archive, size);
  if (map == nullptr)
    return false;
  pool_claim claim{archive, map};
  if (size < 4)
    return fail_with(kaz_err_bad_archive);
  std::uint64_t count = archive->file_vector->hdr_load32(map) / 8;
  // Counted wide: an entry block larger than the map means another byte
  // order.
  if (count * 8 > std::uint64_t{size} - 4)
    return fail_with(kaz_err_wrong_format);
  // The strings follow the entries and a word of their size.
  kaz_map_entry *entries = pair_entries(archive, map, count, 4, 4 + count * 8 + 4, size);
  if (entries == nullptr)
    return false;
  claim.keep();
  set_map(archive, entries, static_cast<unsigned>(count));
  return true;
}

bool kaz_load_coff_map(kaz_file *archive)
{
  std::uint32_t size;
  if (!table_member(archive, &size))
    return false;
  if (size < 4)
    return fail_with(kaz_err_bad_archive);
  unsigned char count_bytes[4];
  if (kaz_read_bytes(count_bytes, 4, archive) != 4)
    return short_read();
  // The count is big-endian whatever the archive's byte order.
  std::uint32_t count = kaz_load_be32(count_bytes);
  if (count > (size - 4) / 4)
    return fail_with(kaz_err_bad_archive);
  std::uint32_t string_size = size - 4 * count - 4;

  auto *entries = static_cast<kaz_map_entry *>(
      kaz_pool_zalloc(archive, sizeof(kaz_map_entry) * std::size_t{count} + string_size + 1));
  if (entries == nullptr)
    return false;
  auto *positions = static_cast<unsigned char *>(kaz_pool_alloc(archive, std::size_t{count} * 4));
  if (positions == nullptr) {
    kaz_pool_release(archive, entries);
    return false;
  }
  char *strings = reinterpret_cast<char *>(entries + count);
  if (kaz_read_bytes(positions, std::size_t{count} * 4, archive) != std::size_t{count} * 4
      || kaz_read_bytes(strings, string_size, archive) != string_size) {
    kaz_pool_release(archive, entries);
    return short_read();
  }
  const char *end = strings + string_size;
  const char *name = strings;
  for (std::uint32_t i = 0; i < count; i++) {
    // Every name must start inside the strings; the NUL behind them ends
    // the last one.
    if (name >= end) {
      kaz_pool_release(archive, entries);
      return fail_with(kaz_err_bad_archive);
    }
    entries[i].position = kaz_load_be32(positions + 4 * std::size_t{i});
    entries[i].name = name;
    name += std::strlen(name) + 1;
  }
  set_map(archive, entries, count);
  kaz_pool_release(archive, positions);

  // A second "/" map follows in some archives: the members start after it.
  kaz_archive_data *data = kaz_archive_data_of(archive);
  if (kaz_seek_to(archive, data->first_member_position, 0) == 0) {
    kaz_error_code code = kaz_last_error();
    if (kaz_member_info *second = archive->file_vector->read_member_header(archive)) {
      if (second->raw_header[0] == '/' && second->raw_header[1] == ' ')
        data->first_member_position +=
            static_cast<long>((std::uint64_t{second->parsed_size} + kaz_member_header_size + 1) & ~std::uint64_t{1});
      kaz_pool_release(archive, second);
    } else {
      // No member after the map is no failure of the map.
      kaz_record_error(code);
    }
  }
  return true;
}

bool kaz_load_bsd_map_variant(kaz_file *archive)
{
  unsigned char name[16];
  if (std::optional<bool> settled = settle_by_first_name(archive, name))
    return *settled;
  if (!name_is(name, "/               ")) {
    archive->has_map = false;
    return true;
  }
  std::uint32_t size;
  if (!table_member(archive, &size))
    return false;
  unsigned char *map = read_table(archive, size);
  if (map == nullptr)
    return false;
  pool_claim claim{archive, map};
  const kaz_target_vector *v = archive->file_vector;
  if (size < 6)
    return fail_with(kaz_err_bad_archive);
  // A count, the size of the strings, the strings, then the entries.
  std::uint64_t count = v->hdr_load16(map);
  std::uint64_t string_size = v->hdr_load32(map + 2);
  if (count * 8 > std::uint64_t{size} - 2)
    return fail_with(kaz_err_wrong_format);
  std::uint64_t entries_at = 6 + string_size;
  if (entries_at + count * 8 > size)
    return fail_with(kaz_err_bad_archive);
  kaz_map_entry *entries = pair_entries(archive, map, count, entries_at, 6, entries_at);
  if (entries == nullptr)
    return false;
  claim.keep();
  set_map(archive, entries, static_cast<unsigned>(count));
  return true;
}

bool kaz_load_long_names(kaz_file *archive)
{
  kaz_archive_data *data = kaz_archive_data_of(archive);
  if (kaz_seek_to(archive, data->first_member_position, 0) != 0)
    return false;
  unsigned char name[16];
  bool failed;
  if (peek_name(archive, name, &failed) != peeked::name)
    return true;
  if (failed)
    return false;
  if (!name_is(name, "ARFILENAMES/    ") && !name_is(name, "//              "))
    return true;
  std::uint32_t size;
  if (!table_member(archive, &size))
    return false;
  unsigned char *table = read_table(archive, size);
  if (table == nullptr)
    return false;
  for (std::uint32_t i = 0; i < size; i++) {
    if (table[i] == '\n') {
      if (i > 0 && table[i - 1] == '/')
        table[i - 1] = '\0';
      else
        table[i] = '\0';
    } else if (table[i] == '\\') {
      table[i] = '/';
    }
  }
  data->long_names = reinterpret_cast<char *>(table);
  data->long_name_size = size;
  data->first_member_position = even(kaz_tell_position(archive));
  return true;
}

unsigned kaz_next_map_entry(kaz_file *archive, unsigned previous, kaz_map_entry **entry)
{
  kaz_archive_data *data = kaz_archive_data_of(archive);
  if (!archive->has_map || data == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return 0xffffffff;
  }
  unsigned next = previous + 1;
  if (next >= data->map_entry_count)
    return 0xffffffff;
  *entry = &data->map_entries[next];
  return next;
}
