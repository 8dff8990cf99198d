// Archive members: recognising an archive, the 60-byte member headers with
// their three ways of naming a member, opening members by position, in
// order or through the map, and the per-archive cache that opens each
// position once.  The cache is a list in opening order with an index by
// position, so walking a large archive costs one lookup per member.

#include <cstring>

#include "objfile-lib/kaz_archive.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_target.h"

namespace {

constexpr std::size_t name_at = 0;
constexpr std::size_t name_width = 16;
constexpr std::size_t size_at = 48;
constexpr std::size_t size_width = 10;
constexpr std::size_t trailer_at = 58;

kaz_member_info *fail_with(kaz_error_code code)
{
  kaz_record_error(code);
  return nullptr;
}

// The decimal number of FIELD (WIDTH bytes): blanks, at least one digit,
// then only blanks.  False for anything else, or a number over 32 bits.
bool parse_size(const unsigned char *field, std::size_t width, std::uint32_t *value)
{
  std::size_t i = 0;
  while (i < width && field[i] == ' ')
    i++;
  std::uint64_t number = 0;
  std::size_t digits = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '9'; i++, digits++) {
    number = number * 10 + (field[i] - '0');
    if (number > 0xffffffff)
      return false;
  }
  for (; i < width; i++)
    if (field[i] != ' ')
      return false;
  if (digits == 0)
    return false;
  *value = static_cast<std::uint32_t>(number);
  return true;
}

// The leading decimal digits of TEXT, at most WIDTH bytes; false without
// a digit.
bool parse_index(const unsigned char *text, std::size_t width, std::uint64_t *value)
{
  std::uint64_t number = 0;
  std::size_t i = 0;
  for (; i < width && text[i] >= '0' && text[i] <= '9'; i++)
    number = number * 10 + (text[i] - '0');
  *value = number;
  return i > 0;
}

// Length of a plain name: up to the first NUL, else the first '/', else
// the first blank, within the longest name the vector allows.
std::size_t plain_name_length(const unsigned char *field, std::size_t longest)
{
  const void *stops[] = {std::memchr(field, '\0', longest), std::memchr(field, '/', longest),
                         std::memchr(field, ' ', longest)};
  for (const void *stop : stops)
    if (stop != nullptr)
      return static_cast<std::size_t>(static_cast<const unsigned char *>(stop) - field);
  return longest;
}

std::size_t longest_name(const kaz_file *archive)
{
  std::size_t longest = archive->file_vector->archive_name_max;
  return longest < name_width ? longest : name_width;
}

// The top bits of the position through a full 64-bit mix: SIZE is a
// power of two, and member positions, all even and often evenly spaced by
// the members' size, spread over the whole table whatever that spacing.
// (A single multiplication clusters them for spacings such as 124.)
std::size_t index_slot(long position, std::size_t size)
{
  auto key = static_cast<std::uint64_t>(position);
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdull;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ull;
  key ^= key >> 33;
  unsigned bits = static_cast<unsigned>(__builtin_ctzll(size));
  return static_cast<std::size_t>(key >> (64 - bits));
}

// Puts NODE into the index, which has room for it.
void index_put(kaz_member_cache_node **index, std::size_t size, kaz_member_cache_node *node)
{
  std::size_t slot = index_slot(node->position, size);
  while (index[slot] != nullptr)
    slot = (slot + 1) & (size - 1);
  index[slot] = node;
}

// Doubles the index when it is half full.  The old table stays in the
// pool, which costs no more than the final table did.
bool grow_index(kaz_file *archive, kaz_archive_data *data)
{
  if ((data->cache_count + 1) * 2 <= data->cache_index_size)
    return true;
  std::size_t size = data->cache_index_size == 0 ? 64 : data->cache_index_size * 2;
  auto **index = static_cast<kaz_member_cache_node **>(
      kaz_pool_zalloc(archive, sizeof(kaz_member_cache_node *) * size));
  if (index == nullptr)
    return false;
  for (std::size_t i = 0; i < data->cache_index_size; i++)
    if (data->cache_index[i] != nullptr)
      index_put(index, size, data->cache_index[i]);
  data->cache_index = index;
  data->cache_index_size = size;
  return true;
}

kaz_member_cache_node *index_find(const kaz_archive_data *data, long position)
{
  if (data->cache_index_size == 0)
    return nullptr;
  std::size_t slot = index_slot(position, data->cache_index_size);
  while (kaz_member_cache_node *node = data->cache_index[slot]) {
    if (node->position == position)
      return node;
    slot = (slot + 1) & (data->cache_index_size - 1);
  }
  return nullptr;
}

bool close_member(kaz_file *member)
{
  return kaz_close_file(member) || kaz_close_file_only(member);
}

// Gives back what a failed recognition put on FILE, leaving what an
// earlier vector's recognition found (its data and its map) as it was.
const kaz_target_vector *undo_recognition(kaz_file *file, kaz_archive_data *data, void *old,
                                          bool old_has_map)
{
  kaz_archive_close_members(file);
  kaz_pool_release(file, data);
  file->format_data = old;
  file->has_map = old_has_map;
  return nullptr;
}

} // namespace

kaz_archive_data *kaz_archive_data_of(const kaz_file *file)
{
  if (file->file_format != kaz_format_archive || file->format_data == nullptr
      || file->file_vector->format_initializer[kaz_format_archive] != kaz_archive_init)
    return nullptr;
  return static_cast<kaz_archive_data *>(file->format_data);
}

bool kaz_archive_init(kaz_file *file)
{
  // A record the library did not make has nowhere to keep format data.
  if (file->file_pool == nullptr)
    return kaz_stub_refuse(file);
  void *data = kaz_pool_zalloc(file, sizeof(kaz_archive_data));
  if (data == nullptr)
    return false;
  file->format_data = data;
  return true;
}

const kaz_target_vector *kaz_recognize_archive(kaz_file *file)
{
  char magic[8];
  if (kaz_read_bytes(magic, sizeof magic, file) != sizeof magic) {
    if (kaz_last_error() != kaz_err_system)
      kaz_record_error(kaz_err_wrong_format);
    return nullptr;
  }
  if (std::memcmp(magic, "!<arch>\n", 8) != 0 && std::memcmp(magic, "!<bout>\n", 8) != 0)
    return nullptr;

  void *old = file->format_data;
  bool old_has_map = file->has_map;
  auto *data = static_cast<kaz_archive_data *>(kaz_pool_zalloc(file, sizeof(kaz_archive_data)));
  if (data == nullptr)
    return nullptr;
  data->first_member_position = 8;
  file->format_data = data;
  const kaz_target_vector *v = file->file_vector;
  if (!v->load_archive_map(file) || !v->load_long_name_table(file)) {
    if (kaz_last_error() != kaz_err_system)
      kaz_record_error(kaz_err_wrong_format);
    return undo_recognition(file, data, old, old_has_map);
  }
  if (file->has_map) {
    // An archive whose first object is of another format belongs to that
    // format's vector.
    if (kaz_file *first = kaz_open_next_member(file, nullptr)) {
      first->vector_defaulted = false;
      if (kaz_recognize_format(first, kaz_format_object) && first->file_vector != v) {
        kaz_record_error(kaz_err_wrong_member_format);
        return undo_recognition(file, data, old, old_has_map);
      }
    }
  }
  return v;
}

kaz_member_info *kaz_read_member_header(kaz_file *archive)
{
  return kaz_read_member_header_magic(archive, nullptr);
}

kaz_member_info *kaz_read_member_header_magic(kaz_file *archive, const char *alternative_trailer)
{
  long header_position = kaz_tell_position(archive);
  unsigned char raw[kaz_member_header_size];
  if (kaz_read_bytes(raw, sizeof raw, archive) != sizeof raw) {
    if (kaz_last_error() != kaz_err_system)
      kaz_record_error(kaz_err_no_more_members);
    return nullptr;
  }
  bool trailer_ok = std::memcmp(raw + trailer_at, "`\n", 2) == 0
                    || (alternative_trailer != nullptr
                        && std::memcmp(raw + trailer_at, alternative_trailer, 2) == 0);
  std::uint32_t size;
  if (!trailer_ok || !parse_size(raw + size_at, size_width, &size))
    return fail_with(kaz_err_bad_archive);

  kaz_archive_data *data = kaz_archive_data_of(archive);
  std::size_t longest = longest_name(archive);
  const char *table_name = nullptr;
  bool in_table = raw[name_at] == '/'
                  || (raw[name_at] == ' ' && std::memchr(raw, '/', longest) == nullptr);
  std::size_t name_length = 0;
  bool bsd_name = false;
  if (in_table && data != nullptr && data->long_names != nullptr) {
    table_name = kaz_long_name_at(archive, raw);
    if (table_name == nullptr)
      return nullptr;
  } else if (std::memcmp(raw, "#1/", 3) == 0 && raw[3] >= '0' && raw[3] <= '9') {
    std::uint64_t length;
    parse_index(raw + 3, name_width - 3, &length);
    // The name is part of the member's bytes.
    if (length > size)
      return fail_with(kaz_err_bad_archive);
    long at = kaz_tell_position(archive);
    if (at < 0 || !kaz_fits_in_file(archive, static_cast<std::uint64_t>(at), 1, length))
      return fail_with(kaz_err_no_more_members);
    name_length = static_cast<std::size_t>(length);
    bsd_name = true;
  } else {
    name_length = plain_name_length(raw, longest);
  }

  std::size_t room = sizeof(kaz_member_info) + sizeof raw + (table_name != nullptr ? 0 : name_length + 1);
  auto *info = static_cast<kaz_member_info *>(kaz_pool_zalloc(archive, room));
  if (info == nullptr)
    return nullptr;
  auto *header_copy = reinterpret_cast<unsigned char *>(info + 1);
  std::memcpy(header_copy, raw, sizeof raw);
  info->raw_header = header_copy;
  info->parsed_size = size;
  info->header_position = header_position;
  if (table_name != nullptr) {
    info->name = table_name;
    return info;
  }
  char *name = reinterpret_cast<char *>(header_copy + sizeof raw);
  if (bsd_name) {
    if (kaz_read_bytes(name, name_length, archive) != name_length) {
      kaz_pool_release(archive, info);
      if (kaz_last_error() != kaz_err_system)
        kaz_record_error(kaz_err_no_more_members);
      return nullptr;
    }
    info->parsed_size -= static_cast<std::uint32_t>(name_length);
  } else {
    std::memcpy(name, raw, name_length);
  }
  name[name_length] = '\0';
  info->name = name;
  return info;
}

const char *kaz_long_name_at(kaz_file *archive, const unsigned char *name_field)
{
  kaz_archive_data *data = kaz_archive_data_of(archive);
  std::uint64_t index;
  if (data == nullptr || data->long_names == nullptr
      || !parse_index(name_field + 1, name_width - 1, &index) || index >= data->long_name_size) {
    kaz_record_error(kaz_err_bad_archive);
    return nullptr;
  }
  return data->long_names + index;
}

kaz_file *kaz_member_at_position(kaz_file *archive, long position)
{
  if (kaz_file *cached = kaz_member_cache_find(archive, position))
    return cached;
  if (kaz_seek_to(archive, position, 0) != 0)
    return nullptr;
  kaz_member_info *info = archive->file_vector->read_member_header(archive);
  if (info == nullptr)
    return nullptr;
  kaz_file *member = kaz_new_member_record(archive);
  if (member == nullptr) {
    kaz_pool_release(archive, info);
    return nullptr;
  }
  member->member_offset = kaz_tell_position(archive);
  member->member_data = info;
  member->file_name = info->name;
  if (member->member_offset < 0 || !kaz_member_cache_add(archive, position, member)) {
    kaz_delete_file_record(member);
    kaz_pool_release(archive, info);
    return nullptr;
  }
  return member;
}

kaz_file *kaz_member_at_map_index(kaz_file *archive, unsigned index)
{
  kaz_archive_data *data = kaz_archive_data_of(archive);
  if (data == nullptr || index >= data->map_entry_count) {
    kaz_record_error(kaz_err_bad_operation);
    return nullptr;
  }
  return kaz_member_at_position(archive, data->map_entries[index].position);
}

kaz_file *kaz_open_next_member(kaz_file *archive, kaz_file *previous)
{
  if (archive->file_format != kaz_format_archive
      || archive->open_direction == kaz_direction_write) {
    kaz_record_error(kaz_err_bad_operation);
    return nullptr;
  }
  return archive->file_vector->open_next_member(archive, previous);
}

kaz_file *kaz_generic_next_member(kaz_file *archive, kaz_file *previous)
{
  kaz_archive_data *data = kaz_archive_data_of(archive);
  if (data == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return nullptr;
  }
  long position = data->first_member_position;
  if (previous != nullptr) {
    const auto *info = static_cast<const kaz_member_info *>(previous->member_data);
    position = previous->member_offset + static_cast<long>(info->parsed_size);
    position += position & 1;
  }
  return kaz_member_at_position(archive, position);
}

kaz_file *kaz_member_cache_find(kaz_file *archive, long position)
{
  kaz_archive_data *data = kaz_archive_data_of(archive);
  if (data == nullptr)
    return nullptr;
  kaz_member_cache_node *node = index_find(data, position);
  return node != nullptr ? node->member : nullptr;
}

bool kaz_member_cache_add(kaz_file *archive, long position, kaz_file *member)
{
  kaz_archive_data *data = kaz_archive_data_of(archive);
  if (data == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  if (!grow_index(archive, data))
    return false;
  auto *node = static_cast<kaz_member_cache_node *>(
      kaz_pool_zalloc(archive, sizeof(kaz_member_cache_node)));
  if (node == nullptr)
    return false;
  node->position = position;
  node->member = member;
  if (data->cache_tail != nullptr)
    data->cache_tail->next = node;
  else
    data->member_cache = node;
  data->cache_tail = node;
  // A position seen again (its member closed on its own) is found anew.
  if (kaz_member_cache_node *old = index_find(data, position))
    old->position = -1;
  index_put(data->cache_index, data->cache_index_size, node);
  data->cache_count++;
  return true;
}

kaz_file *kaz_new_member_shell(kaz_file *archive)
{
  return kaz_new_member_record(archive);
}

bool kaz_set_archive_members(kaz_file *archive, kaz_file *first_member)
{
  archive->archive_head = first_member;
  return true;
}

void kaz_archive_close_members(kaz_file *archive)
{
  kaz_archive_data *data = kaz_archive_data_of(archive);
  if (data == nullptr)
    return;
  kaz_member_cache_node *node = data->member_cache;
  data->member_cache = nullptr;
  data->cache_tail = nullptr;
  data->cache_index = nullptr;
  data->cache_index_size = 0;
  data->cache_count = 0;
  for (; node != nullptr; node = node->next) {
    kaz_file *member = node->member;
    node->member = nullptr;
    if (member != nullptr)
      close_member(member);
  }
}

void kaz_member_cache_forget(kaz_file *archive, kaz_file *member)
{
  kaz_archive_data *data = kaz_archive_data_of(archive);
  const auto *info = static_cast<const kaz_member_info *>(member->member_data);
  if (data == nullptr || info == nullptr)
    return;
  kaz_member_cache_node *node = index_find(data, info->header_position);
  if (node != nullptr && node->member == member)
    node->member = nullptr;
}
