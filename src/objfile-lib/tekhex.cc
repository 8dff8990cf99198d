// Tektronix extended hex files.  The whole file is read in one pass when it
// is recognised: data bytes go into blocks, found by address through an
// ordered map, that flag which bytes are present; section records make
// sections and their symbols.  Written, stored bytes go into the same
// blocks and the file is produced at close.

#include <cstring>
#include <string>
#include <string_view>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"
#include "objfile-lib/memory_images.h"
#include "objfile-lib/srec_chunks.h"
#include "support/splay_map.h"

namespace {

// The writer orders its output by 8 KiB chunks of addresses and writes
// 32-byte blocks; the bytes live in the blocks, made only where a byte is
// present, so a sparse file costs memory in proportion to its data.
constexpr kaz_vma chunk_size = 8192;
// Both sizes must stay powers of two, because addresses are split with masks of size - 1. A block
// cannot grow past 32 bytes without a wider presence word, which has one bit for each byte.
constexpr kaz_vma block_size = 32;

struct kaz_tekhex_block {
  unsigned char data[block_size];
  // Bit I is set when byte I holds a value.
  std::uint32_t present;
  // A multiple of block_size and also the block's key in block_map; set_byte subtracts it to get
  // an index into data.
  kaz_vma address;
};

// One chunk of addresses.  Chunks are made on demand and put at the front
// of the list, whose order the writer follows.
struct kaz_tekhex_chunk {
  // A multiple of chunk_size. A chunk holds no bytes: the writer uses this address to look up the
  // blocks from here to address + chunk_size.
  kaz_vma address;
  kaz_tekhex_chunk *next;
};

struct kaz_tekhex_symbol {
  kaz_symbol symbol;
  // The symbol read before this one. The list runs from newest to oldest, which is why
  // kaz_tekhex_read_symtab fills its array from the back.
  kaz_tekhex_symbol *previous;
};

struct kaz_tekhex_data {
  int type;
  kaz_tekhex_symbol *symbols;
  kaz_tekhex_chunk *chunks;
  // Chunks and blocks by their first address, in the file's pool.
  splay_map *chunk_map;
  splay_map *block_map;
  // The block found last: transfers and data records run through
  // addresses in order, so most bytes need no search.
  kaz_tekhex_block *last_block;
};

// The checksum value of every character.
constexpr auto checksum_values = [] {
  // Digits count 0 to 9, capitals 10 to 35, the four signs 36 to 39 and small letters 40 to 65.
  // Other characters keep the 0 of the initialiser and add nothing to a checksum.
  struct table {
    unsigned char value[256];
  } t{};
  for (int c = '0'; c <= '9'; ++c)
    t.value[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'A'; c <= 'Z'; ++c)
    t.value[c] = static_cast<unsigned char>(c - 'A' + 10);
  t.value['$'] = 36;
  t.value['%'] = 37;
  t.value['.'] = 38;
  t.value['_'] = 39;
  for (int c = 'a'; c <= 'z'; ++c)
    t.value[c] = static_cast<unsigned char>(c - 'a' + 40);
  return t;
}();

kaz_tekhex_data *tekhex_data(kaz_file *file)
{
  return static_cast<kaz_tekhex_data *>(file->format_data);
}

// A record body being parsed; every read stays inside it.
struct body_cursor {
  // Moves on as the helpers, which take the cursor by reference, consume characters. After a
  // failed read it may stand in the middle of an item, so the callers give up the rest of the
  // record.
  const char *p;
  const char *end;
  bool at_end() const { return p >= end; }
};

// Reads the single hex digit that gives the length of the number or name after it. A length of 0
// would be useless, so the digit 0 stands for 16; -1 means that the body has ended.
int count_digit(body_cursor &cursor)
{
  if (cursor.at_end())
    return -1;
  int n = kaz_hex_value(static_cast<unsigned char>(*cursor.p++));
  return n == 0 ? 16 : n;
}

// False when the digits run past the body or are not hexadecimal.
bool kaz_tekhex_get_number(body_cursor &cursor, kaz_vma &value)
{
  int n = count_digit(cursor);
  if (n < 0 || cursor.end - cursor.p < n)
    return false;
  // With the body "3100" the count is 3 and the digits 1, 0, 0 build 0x100. In a number with more
  // digits than kaz_vma can hold, the leading ones are shifted out.
  value = 0;
  for (int i = 0; i < n; ++i) {
    int digit = kaz_hex_value(static_cast<unsigned char>(*cursor.p++));
    if (digit < 0)
      return false;
    value = value << 4 | static_cast<kaz_vma>(digit);
  }
  return true;
}

// Names use the same count digit as numbers, so "4main" gives "main" and a count of 0 takes 16
// characters. The characters themselves are not checked.
bool kaz_tekhex_get_name(body_cursor &cursor, std::string &name)
{
  int n = count_digit(cursor);
  if (n < 0 || cursor.end - cursor.p < n)
    return false;
  name.assign(cursor.p, static_cast<std::size_t>(n));
  cursor.p += n;
  return true;
}

// Allocation callback for splay_map_create: address_map passes the file as the map's context, and
// it comes back here as the last argument.
void *pool_allocate(std::size_t size, void *file)
{
  return kaz_pool_alloc(static_cast<kaz_file *>(file), size);
}

// Pool memory goes with the file.
void pool_keep(void *, void *) {}

// The file's maps, made on first use; null when memory runs out.
splay_map *address_map(kaz_file *file, splay_map *&map)
{
  if (map == nullptr)
    map = splay_map_create(compare_pointer_keys, nullptr, nullptr, pool_allocate, pool_keep, file);
  return map;
}

template <typename T>
T *find_in(splay_map *map, kaz_vma address)
{
  // The map keeps records as integers, so T must be the type that was inserted: chunk_map holds
  // only chunks and block_map only blocks.
  splay_map_node *node = splay_map_lookup(map, address);
  return node != nullptr ? reinterpret_cast<T *>(node->value) : nullptr;
}

// A pool record of type T at ADDRESS in MAP, made zeroed when missing and
// CREATE is set.
template <typename T>
T *find_or_make(kaz_file *file, splay_map *&map, kaz_vma address, bool create, bool &made)
{
  made = false;
  if (address_map(file, map) == nullptr)
    return nullptr;
  if (T *found = find_in<T>(map, address))
    return found;
  // Null without CREATE can simply mean that nothing is there; null with CREATE means that memory
  // ran out.
  if (!create)
    return nullptr;
  auto *record = static_cast<T *>(kaz_pool_zalloc(file, sizeof(T)));
  if (record == nullptr
      || splay_map_insert(map, address, reinterpret_cast<splay_map_value>(record)) == nullptr)
    return nullptr;
  made = true;
  return record;
}

kaz_tekhex_chunk *kaz_tekhex_chunk_for(kaz_file *file, kaz_vma address, bool create)
{
  kaz_tekhex_data *data = tekhex_data(file);
  kaz_vma base = address & ~(chunk_size - 1);
  bool made;
  auto *chunk = find_or_make<kaz_tekhex_chunk>(file, data->chunk_map, base, create, made);
  // MADE is set only together with a record that is not null, so a failed or plain lookup skips
  // this. An existing chunk is not linked twice, which would write its blocks twice.
  if (made) {
    chunk->address = base;
    chunk->next = data->chunks;
    data->chunks = chunk;
  }
  return chunk;
}

// The block holding ADDRESS; a new one also makes its chunk.
kaz_tekhex_block *kaz_tekhex_block_for(kaz_file *file, kaz_vma address, bool create)
{
  kaz_tekhex_data *data = tekhex_data(file);
  kaz_vma base = address & ~(block_size - 1);
  // The base addresses are compared, so any address inside the last block matches: after 0x1000,
  // the addresses up to 0x101F need no lookup.
  if (data->last_block != nullptr && data->last_block->address == base)
    return data->last_block;
  bool made;
  auto *block = find_or_make<kaz_tekhex_block>(file, data->block_map, base, false, made);
  if (block == nullptr && create) {
    // The chunk comes before the block because the writer reaches blocks only through the chunk
    // list; a block without a chunk would be left out of the output. If the block then fails, the
    // empty chunk just writes nothing.
    if (kaz_tekhex_chunk_for(file, base, true) == nullptr)
      return nullptr;
    block = find_or_make<kaz_tekhex_block>(file, data->block_map, base, true, made);
    if (block != nullptr)
      block->address = base;
  }
  if (block != nullptr)
    data->last_block = block;
  return block;
}

// ADDRESS must lie inside BLOCK: the difference is used unchecked as an array index and as a shift
// count, both of which must be below 32.
void set_byte(kaz_tekhex_block *block, kaz_vma address, unsigned char value)
{
  kaz_vma at = address - block->address;
  block->data[at] = value;
  block->present |= std::uint32_t{1} << at;
}

bool kaz_tekhex_put_byte(kaz_file *file, unsigned value, kaz_vma address)
{
  kaz_tekhex_block *block = kaz_tekhex_block_for(file, address, true);
  if (block == nullptr)
    return false;
  set_byte(block, address, static_cast<unsigned char>(value));
  return true;
}

// A malformed record also counts as ok: its handler stops early and keeps what it has stored. Only
// out_of_memory ends the pass and makes recognition fail.
enum class phase_result { ok, out_of_memory };

phase_result data_record(kaz_file *file, body_cursor cursor)
{
  kaz_vma address;
  if (!kaz_tekhex_get_number(cursor, address))
    return phase_result::ok;
  // The address is counted in 64 bits so that a record running past 0xFFFFFFFF stops there instead
  // of wrapping to address 0. A lone last digit is ignored, and a pair that is not hexadecimal
  // ends the record with the earlier bytes kept.
  for (std::uint64_t at = address; cursor.end - cursor.p >= 2; ++at) {
    int byte = kaz_hex_byte(cursor.p);
    if (byte < 0 || at > 0xffffffffull)
      break;
    cursor.p += 2;
    if (!kaz_tekhex_put_byte(file, static_cast<unsigned>(byte), static_cast<kaz_vma>(at)))
      return phase_result::out_of_memory;
  }
  return phase_result::ok;
}

char *pool_copy(kaz_file *file, const std::string &text)
{
  auto *copy = static_cast<char *>(kaz_pool_alloc(file, text.size() + 1));
  if (copy != nullptr)
    std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

phase_result section_record(kaz_file *file, body_cursor cursor)
{
  std::string name;
  if (!kaz_tekhex_get_name(cursor, name))
    return phase_result::ok;
  // Several records may name the same section, as the writer does with one record for the range
  // and one for each symbol, so an existing section is reused.
  kaz_section *section = kaz_find_section(file, name.c_str());
  if (section == nullptr) {
    char *copy = pool_copy(file, name);
    if (copy == nullptr)
      return phase_result::out_of_memory;
    section = kaz_make_new_section(file, copy);
    if (section == nullptr)
      return phase_result::ok;
  }
  while (!cursor.at_end()) {
    char item = *cursor.p++;
    if (item == '1') {
      kaz_vma start, end;
      if (!kaz_tekhex_get_number(cursor, start) || !kaz_tekhex_get_number(cursor, end)
          || end < start)
        return phase_result::ok;
      // The end address is exclusive: the item "131003180" has start 0x100 and end 0x180, which
      // gives a size of 0x80. Equal addresses give an empty section.
      section->section_vma = section->section_lma = start;
      section->stored_size = end - start;
      section->section_flags = SECTION_HAS_CONTENTS | SECTION_LOAD | SECTION_ALLOC;
    } else if (item == '0' || item == '2' || item == '3' || item == '4' || item == '6'
               || item == '7' || item == '8') {
      std::string symbol_name;
      kaz_vma value;
      if (!kaz_tekhex_get_name(cursor, symbol_name) || !kaz_tekhex_get_number(cursor, value))
        return phase_result::ok;
      auto *symbol = static_cast<kaz_tekhex_symbol *>(
          kaz_pool_zalloc(file, sizeof(kaz_tekhex_symbol)));
      char *copy = pool_copy(file, symbol_name);
      if (symbol == nullptr || copy == nullptr)
        return phase_result::out_of_memory;
      symbol->symbol.symbol_owner = file;
      symbol->symbol.symbol_name = copy;
      symbol->symbol.symbol_section = section;
      // Digits up to '4' are global and '6' to '8' local, the same split that kind_digit makes
      // when writing.
      symbol->symbol.symbol_flags = item <= '4' ? SYM_GLOBAL : SYM_LOCAL;
      // The file holds absolute addresses while symbols are kept relative to their section. The
      // subtraction uses the section address known at this moment, so the range item has to come
      // before the symbols.
      symbol->symbol.symbol_value = value - section->section_vma;
      kaz_tekhex_data *data = tekhex_data(file);
      symbol->previous = data->symbols;
      data->symbols = symbol;
      // The count must match the length of the list, since kaz_tekhex_read_symtab uses it to place
      // the symbols.
      file->symbol_count++;
      file->file_flags |= FILE_HAS_SYMBOLS;
    } else {
      // Nothing past an unknown item can be parsed.
      return phase_result::ok;
    }
  }
  return phase_result::ok;
}

phase_result first_phase(kaz_file *file, char type, std::string_view body)
{
  body_cursor cursor{body.data(), body.data() + body.size()};
  switch (type) {
  case '6':
    return data_record(file, cursor);
  case '3':
    return section_record(file, cursor);
  default:
    return phase_result::ok;
  }
}

// Hands each record to HANDLER, skipping whatever stands between records. The end of the file, a
// failed read or a bad length ends the pass with true, keeping what was read; false means only
// that HANDLER ran out of memory.
bool pass_over(kaz_file *file, phase_result (*handler)(kaz_file *, char, std::string_view))
{
  kaz_char_reader reader(file);
  if (!reader.seek(0))
    return true;
  std::string body;
  for (;;) {
    int c;
    while ((c = reader.next()) != '%')
      if (c < 0)
        return true;
    char header[5];
    if (!reader.read(header, 5))
      return true;
    int length = kaz_hex_byte(header);
    if (length < 5)
      return true;
    // The length counts the two length digits, the type and the two checksum digits, but not the
    // '%'. In "%0781010" the length 07 leaves a body of two characters, "10".
    body.resize(static_cast<std::size_t>(length - 5));
    if (!reader.read(body.data(), body.size()))
      return true;
    if (handler(file, header[2], body) == phase_result::out_of_memory)
      return false;
  }
}

void kaz_tekhex_put_number(std::string &out, kaz_vma value)
{
  // Zero still needs one digit and becomes "10"; 0x1234 becomes "41234". Testing digits < 8 first
  // keeps the shift below 32 bits.
  int digits = 1;
  while (digits < 8 && (value >> (4 * digits)) != 0)
    ++digits;
  out += kaz_upper_digits[digits];
  for (int i = digits; i-- > 0;)
    out += kaz_upper_digits[value >> (4 * i) & 0xf];
}

void kaz_tekhex_put_name(std::string &out, const char *name)
{
  // A count digit cannot express an empty name, so null and empty names become "$". Names of 16
  // characters or more are cut to 16 with the count 0, which count_digit reads back as 16.
  std::size_t length = name == nullptr ? 0 : std::strlen(name);
  if (length == 0)
    out += "1$";
  else if (length >= 16)
    out.append("0").append(name, 16);
  else
    out.append(1, kaz_upper_digits[length]).append(name);
}

bool out(kaz_file *file, char type, const std::string &body)
{
  std::string record = "%";
  // Two hex digits hold the length, so a body may have at most 250 characters. The longest one
  // built here is a data record with an eight-digit address: 9 + 64 = 73.
  std::size_t length = body.size() + 5;
  record += kaz_upper_digits[length >> 4 & 0xf];
  record += kaz_upper_digits[length & 0xf];
  record += type;
  unsigned sum = 0;
  // The sum covers the length, type and body but neither the '%' nor the checksum itself, and its
  // low eight bits are written. For the end record "%0781010" it is 0 + 7 + 8 + 1 + 0 = 16,
  // written as "10".
  for (std::size_t i = 1; i < record.size(); ++i)
    sum += checksum_values.value[static_cast<unsigned char>(record[i])];
  for (unsigned char c : body)
    sum += checksum_values.value[c];
  record += kaz_upper_digits[sum >> 4 & 0xf];
  record += kaz_upper_digits[sum & 0xf];
  record += body;
  record += '\n';
  if (kaz_write_bytes(record.data(), record.size(), file) != record.size()) {
    kaz_record_error(kaz_err_system);
    return false;
  }
  return true;
}

// Transfers COUNT bytes at section_vma + OFFSET, a block at a time.
bool kaz_tekhex_move_contents(kaz_file *file, kaz_section *section, unsigned char *buffer,
                              std::size_t offset, std::size_t count, bool reading)
{
  kaz_vma address = section->section_vma + static_cast<kaz_vma>(offset);
  for (std::size_t done = 0; done < count;) {
    // Only the first step can start inside a block. For 40 bytes at 0x1010, the first step moves
    // 16 bytes up to 0x101F and the second moves 24 from 0x1020.
    kaz_vma in_block = address & (block_size - 1);
    std::size_t now = block_size - in_block;
    if (now > count - done)
      now = count - done;
    if (reading) {
      // Reading never makes a block: bytes that no record supplied come back as 0, so a gap in the
      // file does not fail the read.
      kaz_tekhex_block *block = kaz_tekhex_block_for(file, address, false);
      for (std::size_t i = 0; i < now; ++i)
        buffer[done + i] = block != nullptr && (block->present >> (in_block + i) & 1) != 0
                               ? block->data[in_block + i]
                               : 0;
    } else {
      // Zeros are not stored: a block is made for the first byte that is
      // not 0.
      kaz_tekhex_block *block = nullptr;
      for (std::size_t i = 0; i < now; ++i) {
        if (buffer[done + i] == 0)
          continue;
        if (block == nullptr && (block = kaz_tekhex_block_for(file, address, true)) == nullptr)
          return false;
        set_byte(block, address + static_cast<kaz_vma>(i), buffer[done + i]);
      }
    }
    done += now;
    address += static_cast<kaz_vma>(now);
  }
  return true;
}

bool transferable(const kaz_section *section)
{
  // Either flag is enough; a section with neither has no addresses in the image to transfer to or
  // from.
  if ((section->section_flags & (SECTION_LOAD | SECTION_ALLOC)) == 0) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  return true;
}

// A section record carries the section's end address, which must itself
// be an address: the last byte of a section sits below 0xFFFFFFFF.
bool section_range_fits(const kaz_section *section)
{
  // The size is widened before the 1 is added, so the largest size cannot wrap to 0. At 0xFFFFFF00
  // a size of 0xFF fits, but 0x100 would need the end address 0x100000000.
  return kaz_image_range_fits(section->section_vma, std::uint64_t{section->stored_size} + 1);
}

// Capital letters are global and small ones local. The 0 for other letters is the null character,
// not the digit '0', and tells the writer to skip the symbol.
char kind_digit(char class_letter)
{
  switch (class_letter) {
  case 'A': return '2';
  case 'T': return '3';
  case 'D': case 'B': case 'O': return '4';
  case 'a': return '6';
  case 't': return '7';
  case 'd': case 'b': case 'o': return '8';
  default: return 0;
  }
}

} // namespace

bool kaz_tekhex_new(kaz_file *file)
{
  // The zeroed record is a valid empty state: no symbols, chunks or last block, and maps that
  // address_map makes when first needed.
  auto *data = static_cast<kaz_tekhex_data *>(kaz_pool_zalloc(file, sizeof(kaz_tekhex_data)));
  if (data == nullptr)
    return false;
  data->type = 1;
  file->format_data = data;
  return true;
}

const kaz_target_vector *kaz_tekhex_recognize(kaz_file *file)
{
  char header[4];
  // A cheap test before the whole file is parsed: '%', two length digits and a type that must also
  // be a hex digit.
  if (kaz_seek_to(file, 0, 0) != 0 || kaz_read_bytes(header, 4, file) != 4 || header[0] != '%'
      || kaz_hex_value(static_cast<unsigned char>(header[1])) < 0
      || kaz_hex_value(static_cast<unsigned char>(header[2])) < 0
      || kaz_hex_value(static_cast<unsigned char>(header[3])) < 0) {
    kaz_record_error(kaz_err_wrong_format);
    return nullptr;
  }
  kaz_saved_state saved;
  if (!kaz_save_state(file, &saved))
    return nullptr;
  // section_record counts symbols up from the file's own counter, so it must start at 0; the
  // failure path puts the old count back.
  unsigned symbols_before = file->symbol_count;
  file->symbol_count = 0;
  auto *data = static_cast<kaz_tekhex_data *>(kaz_pool_zalloc(file, sizeof(kaz_tekhex_data)));
  saved.marker = data;
  if (data != nullptr) {
    data->type = 1;
    file->format_data = data;
  }
  if (data == nullptr || !pass_over(file, first_phase)) {
    kaz_record_error(kaz_err_no_memory);
    kaz_restore_state(file, &saved);
    file->symbol_count = symbols_before;
    return nullptr;
  }
  kaz_drop_saved_state(file, &saved);
  return file->file_vector;
}

bool kaz_tekhex_read_contents(kaz_file *file, kaz_section *section, void *buffer,
                              std::size_t offset, std::size_t count)
{
  if (!transferable(section))
    return false;
  return kaz_tekhex_move_contents(file, section, static_cast<unsigned char *>(buffer), offset,
                                  count, true);
}

bool kaz_tekhex_store_contents(kaz_file *file, kaz_section *section, const void *data,
                               std::size_t offset, std::size_t count)
{
  if (!transferable(section))
    return false;
  if (!section_range_fits(section)) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  // The first store makes chunks for all loaded sections before any data arrives, so the output
  // order follows the section list and not the order of the stores. Each chunk goes to the front,
  // so the last one made is written first.
  if (!file->output_started) {
    for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
      if ((s->section_flags & SECTION_LOAD) == 0 || s->stored_size == 0)
        continue;
      // The last address is inclusive, which is why empty sections are skipped above. A section at
      // 0x3000 of size 0x2000 ends at 0x4FFF and gets the chunks 0x2000 and 0x4000.
      std::uint64_t last = std::uint64_t{s->section_vma} + s->stored_size - 1;
      for (std::uint64_t a = s->section_vma & ~std::uint64_t{chunk_size - 1}; a <= last && a <= 0xffffffffull;
           a += chunk_size)
        if (kaz_tekhex_chunk_for(file, static_cast<kaz_vma>(a), true) == nullptr)
          return false;
    }
    // Set only once every chunk exists. After a failure the next store repeats the loop, which
    // finds the chunks already made and adds the rest.
    file->output_started = true;
  }
  // Casting const away is harmless, as the buffer is only read when READING is false.
  return kaz_tekhex_move_contents(
      file, section, static_cast<unsigned char *>(const_cast<void *>(data)), offset, count, false);
}

bool tekhex_write_object_contents(kaz_file *file)
{
  kaz_tekhex_data *data = tekhex_data(file);
  if (data == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  // Every section goes out as a record of its range: refuse one that no
  // record can hold before anything is written.
  for (const kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    if (!section_range_fits(s)) {
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
  std::string body;
  for (const kaz_tekhex_chunk *chunk = data->chunks; chunk != nullptr; chunk = chunk->next) {
    // The map is still null when no byte other than 0 was stored; there are then no data records
    // to write.
    if (data->block_map == nullptr)
      break;
    // The chunk's blocks in ascending order.
    std::uint64_t end = std::uint64_t{chunk->address} + chunk_size;
    // The successor search gives only greater keys, so a block at the very start of the chunk has
    // to be looked up first.
    splay_map_node *node = splay_map_lookup(data->block_map, chunk->address);
    if (node == nullptr)
      node = splay_map_successor(data->block_map, chunk->address);
    for (; node != nullptr && node->key < end;
         node = splay_map_successor(data->block_map, node->key)) {
      const auto *block = reinterpret_cast<const kaz_tekhex_block *>(node->value);
      if (block->present == 0)
        continue;
      body.clear();
      kaz_tekhex_put_number(body, block->address);
      // A block goes out whole, with absent bytes as 0. At 0x1000 the body is "41000" and 64
      // digits, 69 characters, so the record length is 74, written "4A".
      for (unsigned char byte : block->data) {
        body += kaz_upper_digits[byte >> 4];
        body += kaz_upper_digits[byte & 0xf];
      }
      if (!out(file, '6', body))
        return false;
    }
  }
  // Section ranges go out before the symbols because section_record needs a section's address to
  // make its symbols relative.
  for (const kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    body.clear();
    kaz_tekhex_put_name(body, s->section_name);
    body += '1';
    kaz_tekhex_put_number(body, s->section_vma);
    kaz_tekhex_put_number(body, s->section_vma + s->stored_size);
    if (!out(file, '3', body))
      return false;
  }
  for (unsigned i = 0; file->output_symbols != nullptr && i < file->symbol_count; ++i) {
    const kaz_symbol *symbol = file->output_symbols[i];
    if (symbol == nullptr)
      break;
    char letter = kaz_symbol_class(symbol);
    if (letter == '?')
      continue;
    // Common and undefined symbols fail the whole write, while other letters without a kind digit
    // are just left out.
    if (letter == 'C' || letter == 'U') {
      kaz_record_error(kaz_err_wrong_format);
      return false;
    }
    char kind = kind_digit(letter);
    // No reader could parse a symbol without a kind digit.
    if (kind == 0)
      continue;
    body.clear();
    kaz_tekhex_put_name(body, symbol->symbol_section->section_name);
    body += kind;
    kaz_tekhex_put_name(body, symbol->symbol_name);
    // Undoes the subtraction in section_record: value 0x20 in a section at 0x100 is written as
    // "3120" and read back as 0x20.
    kaz_tekhex_put_number(body, symbol->symbol_value + symbol->symbol_section->section_vma);
    if (!out(file, '3', body))
      return false;
  }
  static const char end_record[] = "%0781010\n";
  if (kaz_write_bytes(end_record, 9, file) != 9) {
    kaz_record_error(kaz_err_system);
    return false;
  }
  return true;
}

long kaz_tekhex_symtab_space(kaz_file *file)
{
  // One slot more than the symbols, for the null that kaz_tekhex_read_symtab puts at the end.
  return static_cast<long>((file->symbol_count + 1) * sizeof(kaz_symbol *));
}

long kaz_tekhex_read_symtab(kaz_file *file, kaz_symbol **array)
{
  kaz_tekhex_data *data = tekhex_data(file);
  unsigned index = file->symbol_count;
  array[index] = nullptr;
  // Filling from the last slot down turns the newest-first list back into file order. The array
  // points into the file's own records, which the caller must not free.
  for (kaz_tekhex_symbol *s = data != nullptr ? data->symbols : nullptr; s != nullptr && index > 0;
       s = s->previous)
    array[--index] = &s->symbol;
  return file->symbol_count;
}

kaz_symbol *kaz_tekhex_new_symbol(kaz_file *file)
{
  // The symbol is neither linked into the file's list nor counted, so kaz_tekhex_read_symtab does
  // not return it.
  auto *symbol = static_cast<kaz_tekhex_symbol *>(kaz_pool_zalloc(file, sizeof(kaz_tekhex_symbol)));
  if (symbol == nullptr)
    return nullptr;
  symbol->symbol.symbol_owner = file;
  return &symbol->symbol;
}

void kaz_tekhex_dump_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style)
{
  // Style 0 prints the bare name and style 2 the flags, section and name; any other style prints
  // nothing.
  if (style == 0) {
    std::fputs(symbol->symbol_name, stream);
  } else if (style == 2) {
    kaz_print_symbol_flags(file, stream, symbol);
    std::fprintf(stream, " %-5s %s", symbol->symbol_section->section_name, symbol->symbol_name);
  }
}
