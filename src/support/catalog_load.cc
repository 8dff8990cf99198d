// Reading one catalogue file and finding a message in it.  A file is read
// whole and checked whole: a table, string or hash entry outside the file
// makes it count as no catalogue at all, so lookups never need to check.

#include "support/catalog.h"
#include "support/catalog_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loads a catalogue file into memory, checks it and finds messages in the loaded bytes. The first
// lookup through a record reads its file, and the record remembers the outcome, good or bad. Both
// string tables and the hash table are checked before the data is handed out, so the word and
// string readers do no bounds tests of their own. A lookup probes the hash table when it has more
// than two slots and otherwise does a binary search over the identifiers.
std::uint32_t read_word(const catalog_data &data, std::uint64_t offset)
{
  std::uint32_t word;
  // Offsets come from the file and need not be aligned for a 32-bit load, hence the byte copy.
  std::memcpy(&word, data.bytes.get() + offset, sizeof word);
  return data.byte_swapped ? __builtin_bswap32(word) : word;
}

struct string_entry {
  std::uint32_t length;
  std::uint32_t offset;
};

string_entry table_entry(const catalog_data &data, std::uint32_t table, std::uint32_t index)
{
  std::uint64_t at = table + std::uint64_t{index} * 8;
  return {read_word(data, at), read_word(data, at + 4)};
}

// A string needs its bytes and the NUL after them inside the file.
bool string_is_sound(const catalog_data &data, string_entry entry)
{
  // The sum is taken in 64 bits so it cannot wrap. With offset 100 and length 5 the NUL sits at
  // 105, so the file must have at least 106 bytes.
  std::uint64_t end = std::uint64_t{entry.offset} + entry.length;
  return end < data.size && data.bytes[end] == '\0';
}

bool table_is_sound(const catalog_data &data, std::uint32_t table)
{
  // In 32 bits a count of 0x20000000 times 8 would wrap to 0 and pass.
  if (std::uint64_t{table} + std::uint64_t{data.string_count} * 8 > data.size)
    return false;
  for (std::uint32_t i = 0; i < data.string_count; i++)
    if (!string_is_sound(data, table_entry(data, table, i)))
      return false;
  return true;
}

bool hash_table_is_sound(const catalog_data &data)
{
  if (data.hash_size == 0)
    return true;
  if (std::uint64_t{data.hash_table_offset} + std::uint64_t{data.hash_size} * 4 > data.size)
    return false;
  // A slot holds a string number counted from 1, with 0 for an empty slot. A value equal to
  // string_count is therefore valid, as lookups subtract 1.
  for (std::uint32_t i = 0; i < data.hash_size; i++)
    if (read_word(data, data.hash_table_offset + std::uint64_t{i} * 4) > data.string_count)
      return false;
  return true;
}

bool read_whole_file(int fd, char *buffer, std::size_t size)
{
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR)
      continue;
    // A result of 0 means the file ended before the size fstat gave, which fails the load like an
    // error.
    if (got <= 0)
      return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::unique_ptr<catalog_data> read_catalog(const char *file_name)
{
  int fd = open(file_name, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat st;
  // Only a regular file: anything else could block or never end.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) < catalog_header_size) {
    close(fd);
    return nullptr;
  }
  auto data = std::make_unique<catalog_data>();
  data->size = static_cast<std::size_t>(st.st_size);
  data->bytes = std::make_unique<char[]>(data->size);
  bool complete = read_whole_file(fd, data->bytes.get(), data->size);
  close(fd);
  if (!complete)
    return nullptr;

  std::uint32_t magic = read_word(*data, 0);
  // The flag must be set before any further header word is read, since read_word swaps by it.
  if (magic == catalog_magic_swapped)
    data->byte_swapped = true;
  else if (magic != catalog_magic)
    return nullptr;
  if (read_word(*data, 4) != 0)
    return nullptr;
  data->string_count = read_word(*data, 8);
  data->id_table_offset = read_word(*data, 12);
  data->translation_table_offset = read_word(*data, 16);
  data->hash_size = read_word(*data, 20);
  data->hash_table_offset = read_word(*data, 24);
  if (!table_is_sound(*data, data->id_table_offset) ||
      !table_is_sound(*data, data->translation_table_offset) || !hash_table_is_sound(*data))
    return nullptr;
  return data;
}

std::uint32_t hash_message_id(const char *msgid)
{
  std::uint32_t h = 0;
  for (const char *p = msgid; *p != '\0'; p++) {
    h = (h << 4) + static_cast<unsigned char>(*p);
    // Folding the top four bits back in and clearing them keeps h below 2^28, so the next shift
    // loses no bits. For "ab", h goes from 97 to 97 * 16 + 98 = 1650.
    std::uint32_t g = h & 0xF0000000u;
    if (g != 0)
      h = h ^ (g >> 24) ^ g;
  }
  return h;
}

const char *string_at(const catalog_data &data, string_entry entry)
{
  return data.bytes.get() + entry.offset;
}

const char *find_by_hash(const catalog_data &data, const char *msgid)
{
  std::size_t length = std::strlen(msgid);
  std::uint32_t h = hash_message_id(msgid);
  std::uint32_t size = data.hash_size;
  std::uint32_t index = h % size;
  // The step lies between 1 and size - 2, so the size must be above 2. With size 7 and h 12, the
  // index is 5 and the step 3.
  std::uint32_t step = 1 + h % (size - 2);
  // A table with no empty slot would let the probe circle for ever.
  for (std::uint32_t probes = 0; probes < size; probes++) {
    std::uint32_t word = read_word(data, data.hash_table_offset + std::uint64_t{index} * 4);
    if (word == 0)
      return nullptr;
    string_entry id = table_entry(data, data.id_table_offset, word - 1);
    if (id.length == length && std::memcmp(string_at(data, id), msgid, length) == 0)
      return string_at(data, table_entry(data, data.translation_table_offset, word - 1));
    // This is (index + step) % size without a sum that could overflow: index 5, step 3 and size 7
    // give 5 - 4 = 1.
    index = index >= size - step ? index - (size - step) : index + step;
  }
  return nullptr;
}

const char *find_by_search(const catalog_data &data, const char *msgid)
{
  std::uint32_t low = 0;
  std::uint32_t high = data.string_count;
  while (low < high) {
    std::uint32_t middle = low + (high - low) / 2;
    // The halving relies on the identifiers being sorted in strcmp order; the load does not check
    // that.
    int order = std::strcmp(msgid, string_at(data, table_entry(data, data.id_table_offset, middle)));
    if (order == 0)
      return string_at(data, table_entry(data, data.translation_table_offset, middle));
    if (order < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return nullptr;
}

} // namespace

void catalog_load_file(catalog_file *file)
{
  // Set before the outcome is known, so a file that fails to load is not tried again by later
  // lookups.
  file->decided = true;
  file->data = read_catalog(file->file_name.c_str());
  if (file->data != nullptr)
    catalog_load_count++;
}

const char *catalog_find_message(catalog_file *file, const char *msgid)
{
  if (!file->decided)
    catalog_load_file(file);
  if (file->data == nullptr)
    return nullptr;
  const catalog_data &data = *file->data;
  // A size of 2 would make find_by_hash divide by zero when it computes its step, and a size of 1
  // would wrap.
  if (data.hash_size > 2)
    return find_by_hash(data, msgid);
  return find_by_search(data, msgid);
}
