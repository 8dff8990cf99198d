// S-record files ("srec", and "symbolsrec" with a block of symbol lines in
// front).  Reading scans the records into ".secN" sections and decodes a
// section's bytes when they are first asked for; writing keeps the stored
// bytes sorted by address and emits the whole file at close.

#include <cstring>
#include <string>

#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"
#include "objfile-lib/memory_images.h"
#include "objfile-lib/srec_chunks.h"

// The pieces shared with the Intel hex format.

const char kaz_upper_digits[17] = "0123456789ABCDEF";

// Numbers the section from the current total, so with two sections present the next is ".sec3".
// The name is copied into the file's pool because the section keeps the pointer, and the local
// buffer ends with this call.
kaz_section *kaz_new_numbered_section(kaz_file *file)
{
  char name[24];
  std::snprintf(name, sizeof name, ".sec%u", file->section_total + 1);
  auto *copy = static_cast<char *>(kaz_pool_alloc(file, std::strlen(name) + 1));
  if (copy == nullptr)
    return nullptr;
  std::strcpy(copy, name);
  return kaz_make_new_section(file, copy);
}

// Takes an int so that the reader's negative end-of-input value can be passed straight in. It
// gives -1 like other characters that are not digits, and that ends the digit loops.
int kaz_hex_value(int c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

int kaz_hex_byte(const char *digits)
{
  int high = kaz_hex_value(static_cast<unsigned char>(digits[0]));
  int low = kaz_hex_value(static_cast<unsigned char>(digits[1]));
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Copies the bytes into the file's pool, so the caller's buffer may be reused after the call.
// Chunks stay sorted by address; overlapping ones are kept apart, not merged.
bool kaz_keep_chunk(kaz_file *file, kaz_srec_chunk **first, kaz_srec_chunk **last,
                    const void *data, kaz_vma address, std::size_t count)
{
  auto *chunk = static_cast<kaz_srec_chunk *>(kaz_pool_alloc(file, sizeof(kaz_srec_chunk)));
  if (chunk == nullptr)
    return false;
  auto *copy = static_cast<unsigned char *>(kaz_pool_alloc(file, count));
  if (copy == nullptr)
    return false;
  std::memcpy(copy, data, count);
  *chunk = {nullptr, copy, address, count};
  if (*last == nullptr || address >= (*last)->address) {
    if (*last == nullptr)
      *first = chunk;
    else
      (*last)->next = chunk;
    *last = chunk;
    return true;
  }
  // ADDRESS is below the last chunk's here, so the walk stops at the last chunk at the latest and
  // does not reach the null end. LAST stays right, as the new chunk goes in front of another.
  kaz_srec_chunk **link = first;
  while ((*link)->address < address)
    link = &(*link)->next;
  chunk->next = *link;
  *link = chunk;
  return true;
}

// Decodes the whole section on the first read and serves later reads from the copy in
// section_format_data, which is set once DECODE succeeds. OFFSET and COUNT are not checked here;
// the caller must have done so, as kaz_read_section_contents does.
bool kaz_decoded_read(kaz_file *file, kaz_section *section, void *buffer, std::size_t offset,
                      std::size_t count,
                      bool (*decode)(kaz_file *file, kaz_section *section, unsigned char *buffer))
{
  if (section->section_format_data == nullptr && section->stored_size != 0) {
    auto *bytes = static_cast<unsigned char *>(kaz_pool_alloc(file, section->stored_size));
    if (bytes == nullptr || !decode(file, section, bytes))
      return false;
    section->section_format_data = bytes;
  }
  if (count != 0)
    std::memcpy(buffer, static_cast<unsigned char *>(section->section_format_data) + offset,
                count);
  return true;
}

// The buffered bytes belong to the old place and are dropped, so the next refill reads from
// POSITION. failed_ is left alone, so an earlier read failure stays visible.
bool kaz_char_reader::seek(long position)
{
  pos_ = len_ = 0;
  at_end_ = false;
  base_ = position;
  return kaz_seek_to(file_, position, 0) == 0;
}

// A short read sets at_end_ but still returns true if it gave bytes, so the last partial block is
// used up before the next call reports the end.
bool kaz_char_reader::refill()
{
  if (at_end_)
    return false;
  base_ += static_cast<long>(len_);
  pos_ = len_ = 0;
  // The end of the file is an ordinary event here: only a failed read
  // leaves its code behind.
  kaz_error_code before = kaz_error;
  kaz_error = kaz_err_none;
  std::size_t got = kaz_read_bytes(buffer_, sizeof buffer_, file_);
  kaz_error_code code = kaz_error;
  if (got < sizeof buffer_) {
    at_end_ = true;
    if (code != kaz_err_truncated && code != kaz_err_none)
      failed_ = true;
  }
  if (!failed_)
    kaz_error = before;
  len_ = got;
  return got != 0;
}

bool kaz_char_reader::read(char *out, std::size_t count)
{
  for (std::size_t i = 0; i < count; ++i) {
    int c = next();
    if (c < 0)
      return false;
    out[i] = static_cast<char>(c);
  }
  return true;
}

// A negative C means the input ended: kaz_err_truncated is recorded unless ERROR_FLAG says that a
// failed read has already left its own code. A real character gives a message, with unprintable
// ones in octal, so 0x07 shows as \007.
void kaz_report_bad_hex_char(kaz_file *file, unsigned line, int c, bool error_flag,
                             const char *message)
{
  if (c < 0) {
    if (!error_flag)
      kaz_record_error(kaz_err_truncated);
    return;
  }
  char shown[16];
  if (c >= 0x20 && c < 0x7f) {
    shown[0] = static_cast<char>(c);
    shown[1] = '\0';
  } else {
    std::snprintf(shown, sizeof shown, "\\%03o", static_cast<unsigned>(c));
  }
  kaz_error_hook(message, kaz_display_name(file), static_cast<int>(line), shown);
  kaz_record_error(kaz_err_bad_value);
}

namespace {

struct kaz_srec_symbol {
  kaz_srec_symbol *next;
  const char *name;
  kaz_vma value;
};

// State of one file, reached through format_data. The chunk list holds bytes to be written, the
// symbol list what the scan found. record_type is 1, 2 or 3, one width for all data records of the
// file.
struct kaz_srec_data {
  kaz_srec_chunk *first_chunk;
  kaz_srec_chunk *last_chunk;
  int record_type;
  kaz_srec_symbol *first_symbol;
  kaz_srec_symbol *last_symbol;
  kaz_symbol *converted_symbols;
};

kaz_srec_data *srec_data(kaz_file *file)
{
  return static_cast<kaz_srec_data *>(file->format_data);
}

void kaz_srec_bad_char(kaz_file *file, unsigned line, int c, bool error_flag)
{
  kaz_report_bad_hex_char(file, line, c, error_flag,
                          "%s:%d: Unexpected character `%s' in S-record file\n");
}

bool kaz_srec_add_symbol(kaz_file *file, const std::string &name, kaz_vma value)
{
  auto *symbol = static_cast<kaz_srec_symbol *>(kaz_pool_alloc(file, sizeof(kaz_srec_symbol)));
  auto *copy = static_cast<char *>(kaz_pool_alloc(file, name.size() + 1));
  if (symbol == nullptr || copy == nullptr)
    return false;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  *symbol = {nullptr, copy, value};
  kaz_srec_data *data = srec_data(file);
  if (data->last_symbol == nullptr)
    data->first_symbol = symbol;
  else
    data->last_symbol->next = symbol;
  data->last_symbol = symbol;
  file->symbol_count++;
  return true;
}

// Address bytes of a record type; 0 for the types whose address is unused.
unsigned address_bytes(int type)
{
  switch (type) {
  case 1: case 9: case 0: case 5: return 2;
  case 2: case 8: return 3;
  case 3: case 7: return 4;
  default: return 0;
  }
}

bool blank(int c)
{
  return c == ' ' || c == '\t';
}

// One symbol line after its leading blank.
bool scan_symbol_line(kaz_file *file, kaz_char_reader &reader, unsigned &line)
{
  // The caller has consumed one blank. A line may hold several pairs of name and value: "main
  // $1F4" gives 0x1F4, or 500, and a blank after the digits leads to the next pair.
  int c = reader.next();
  for (;;) {
    while (blank(c))
      c = reader.next();
    if (c == '\n' || c == '\r')
      break;
    if (c < 0) {
      kaz_srec_bad_char(file, line, c, reader.failed());
      return false;
    }
    std::string name;
    while (c >= 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
      name.push_back(static_cast<char>(c));
      c = reader.next();
    }
    while (blank(c))
      c = reader.next();
    if (c < 0) {
      kaz_srec_bad_char(file, line, c, reader.failed());
      return false;
    }
    if (c == '$')
      c = reader.next();
    kaz_vma value = 0;
    for (int digit; (digit = kaz_hex_value(c)) >= 0; c = reader.next())
      value = value * 16 + static_cast<kaz_vma>(digit);
    if (!kaz_srec_add_symbol(file, name, value))
      return false;
    if (!blank(c))
      break;
  }
  // A carriage return ends the line without counting it, since a newline behind it is left for
  // kaz_srec_scan, which counts it there.
  if (c == '\n')
    ++line;
  else if (c != '\r') {
    kaz_srec_bad_char(file, line, c, reader.failed());
    return false;
  }
  return true;
}

// The bytes of a record after its type character: count, then count bytes.
// On failure the character at fault has been reported.
bool read_record_bytes(kaz_file *file, kaz_char_reader &reader, unsigned line,
                       std::string &bytes, bool report = true)
{
  char count_digits[2];
  for (char &digit : count_digits) {
    int c = reader.next();
    if (kaz_hex_value(c) < 0) {
      if (report)
        kaz_srec_bad_char(file, line, c, reader.failed());
      return false;
    }
    digit = static_cast<char>(c);
  }
  // Both digits have been checked, so this cannot be -1. "07" means seven more bytes, or fourteen
  // characters: address, data and the checksum, which stays as the last element of BYTES.
  int count = kaz_hex_byte(count_digits);
  bytes.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char pair[2];
    for (char &digit : pair) {
      int c = reader.next();
      if (kaz_hex_value(c) < 0) {
        if (report)
          kaz_srec_bad_char(file, line, c, reader.failed());
        return false;
      }
      digit = static_cast<char>(c);
    }
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(kaz_hex_byte(pair));
  }
  return true;
}

// Joins the first WIDTH bytes, high byte first: hex 12 and 34 give 0x1234. short_record must have
// passed, so that BYTES is long enough. The cast keeps a byte such as 0x80 from being
// sign-extended into the higher bits.
kaz_vma record_address(const std::string &bytes, unsigned width)
{
  kaz_vma address = 0;
  for (unsigned i = 0; i < width; ++i)
    address = address << 8 | static_cast<unsigned char>(bytes[i]);
  return address;
}

// A data or end record whose count leaves no room for its address (and
// checksum) cannot be read: its length would go negative.
bool short_record(int type, const std::string &bytes)
{
  unsigned width = address_bytes(type);
  return width != 0 && bytes.size() < width + 1;
}

// Walks the file once, giving each section an address, a size and the position of its first
// record, but no bytes. An end record or the plain end of the file finishes it with success.
// Sections made before a failure are left for recognize_with to undo.
bool kaz_srec_scan(kaz_file *file)
{
  kaz_char_reader reader(file);
  if (!reader.seek(0))
    return false;
  unsigned line = 1;
  kaz_section *section = nullptr;
  std::string bytes;
  for (;;) {
    int c = reader.next();
    if (c < 0)
      break;
    // Another character closes the current section, because kaz_srec_load_section skips nothing
    // but line ends between records.
    if (c != 'S' && c != '\r' && c != '\n')
      section = nullptr;
    switch (c) {
    case '\n':
      ++line;
      break;
    case '\r':
      break;
    case '$':
      while ((c = reader.next()) != '\n')
        if (c < 0) {
          kaz_srec_bad_char(file, line, c, reader.failed());
          return false;
        }
      ++line;
      break;
    case ' ':
      if (!scan_symbol_line(file, reader, line))
        return false;
      break;
    case 'S': {
      // The S is already consumed, so its own position is one back. contents_pos must name the S,
      // where the decoder starts.
      long position = reader.position() - 1;
      int type_char = reader.next();
      if (type_char < 0) {
        kaz_srec_bad_char(file, line, type_char, reader.failed());
        return false;
      }
      if (!read_record_bytes(file, reader, line, bytes))
        return false;
      int type = type_char >= '0' && type_char <= '9' ? type_char - '0' : -1;
      if (short_record(type, bytes)) {
        kaz_record_error(kaz_err_bad_value);
        return false;
      }
      unsigned width = address_bytes(type);
      switch (type) {
      case 0:
      case 5:
        // Closes the section, since the decoder stops at a type outside 1 to 3.
        section = nullptr;
        break;
      case 1:
      case 2:
      case 3: {
        kaz_vma address = record_address(bytes, width);
        // BYTES still includes address and checksum: a count of 07 on type 1 leaves 7 - 1 - 2 = 4
        // data bytes. short_record has ruled out a result below zero.
        std::uint32_t size = static_cast<std::uint32_t>(bytes.size() - 1 - width);
        if (!kaz_image_range_fits(address, size)) {
          kaz_record_error(kaz_err_bad_value);
          return false;
        }
        // A record extends the section when it starts right where the section ends: after 4 bytes
        // at 0x1000, a record at 0x1004 joins and one at 0x1008 starts a new section. The sum is
        // taken in 64 bits so that it cannot wrap before the range test.
        if (section != nullptr && section->section_vma + section->stored_size == address
            && kaz_image_range_fits(section->section_vma,
                                    std::uint64_t{section->stored_size} + size)) {
          section->stored_size += size;
        } else {
          section = kaz_new_numbered_section(file);
          if (section == nullptr)
            return false;
          section->section_flags = SECTION_HAS_CONTENTS | SECTION_LOAD | SECTION_ALLOC;
          section->section_vma = section->section_lma = address;
          section->stored_size = size;
          section->contents_pos = position;
        }
        break;
      }
      case 7:
      case 8:
      case 9:
        file->entry_address = record_address(bytes, width);
        return true;
      default:
        break;
      }
      break;
    }
    default:
      kaz_srec_bad_char(file, line, c, reader.failed());
      return false;
    }
  }
  // The reader gives a negative value both at the end and after a failed read, so the two are told
  // apart here.
  if (reader.failed()) {
    kaz_record_error(kaz_err_system);
    return false;
  }
  return true;
}

// Shared by both formats: checks the first four characters, then scans the whole file. The state
// is saved before the scan, so a failed one can be undone and the file keeps its former symbol
// count and entry address.
const kaz_target_vector *recognize_with(kaz_file *file, bool (*header_ok)(const char *))
{
  char header[4];
  if (kaz_seek_to(file, 0, 0) != 0 || kaz_read_bytes(header, 4, file) != 4
      || !header_ok(header)) {
    kaz_record_error(kaz_err_wrong_format);
    return nullptr;
  }
  kaz_saved_state saved;
  if (!kaz_save_state(file, &saved))
    return nullptr;
  std::uint32_t symbols_before = file->symbol_count;
  kaz_vma entry_before = file->entry_address;
  file->symbol_count = 0;
  auto *data = static_cast<kaz_srec_data *>(kaz_pool_zalloc(file, sizeof(kaz_srec_data)));
  saved.marker = data;
  if (data != nullptr) {
    data->record_type = 1;
    file->format_data = data;
  }
  if (data == nullptr || !kaz_srec_scan(file)) {
    kaz_restore_state(file, &saved);
    file->symbol_count = symbols_before;
    file->entry_address = entry_before;
    return nullptr;
  }
  kaz_drop_saved_state(file, &saved);
  if (file->symbol_count > 0)
    file->file_flags |= FILE_HAS_SYMBOLS;
  return file->file_vector;
}

// Decodes again from the section's first record and succeeds when exactly stored_size bytes are
// filled. That size is not zero here, because kaz_decoded_read does not call the decoder for an
// empty section.
bool kaz_srec_load_section(kaz_file *file, kaz_section *section, unsigned char *buffer)
{
  kaz_char_reader reader(file);
  if (!reader.seek(section->contents_pos))
    return false;
  std::size_t decoded = 0;
  std::string bytes;
  for (;;) {
    int c = reader.next();
    if (c == '\r' || c == '\n')
      continue;
    // A file changed since the scan (or cut short) cannot give the bytes
    // the scan counted.
    int type = c == 'S' ? reader.next() - '0' : -1;
    if (c < 0 || type < 0 || type > 9 || !read_record_bytes(file, reader, 0, bytes, false)
        || short_record(type, bytes))
      break;
    if (type < 1 || type > 3)
      break;
    unsigned width = address_bytes(type);
    // A record must continue where the last one ended: in a section at 0x1000 with 16 bytes
    // decoded, the next address has to be 0x1010.
    if (record_address(bytes, width) != section->section_vma + decoded)
      break;
    std::size_t size = bytes.size() - 1 - width;
    // BUFFER holds stored_size bytes, so a record that would run past them is refused before the
    // copy.
    if (decoded + size > section->stored_size)
      break;
    std::memcpy(buffer + decoded, bytes.data() + width, size);
    decoded += size;
    if (decoded == section->stored_size)
      return true;
  }
  if (reader.failed())
    kaz_record_error(kaz_err_system);
  else
    kaz_record_error(kaz_err_bad_value);
  return false;
}

// Writing.

bool kaz_srec_put_record(kaz_file *file, int type, kaz_vma address, const unsigned char *data,
                         std::size_t size)
{
  unsigned width = type == 3 || type == 7 ? 4 : type == 2 || type == 8 ? 3
                   : type == 0 || type == 1 || type == 9              ? 2
                                                                      : 0;
  // The count, one byte, covers the address and the checksum too.
  if (size > 255 - 1 - width) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  unsigned count = width + static_cast<unsigned>(size) + 1;
  // Room for the type, the count, eight address digits, 255 bytes as digits, the checksum and the
  // line end. The count already covers address and checksum, so the longest record fits.
  char line[2 + 2 + 8 + 2 * 255 + 2 + 2];
  char *p = line;
  *p++ = 'S';
  *p++ = static_cast<char>('0' + type);
  unsigned sum = 0;
  auto put = [&p, &sum](unsigned byte) {
    *p++ = kaz_upper_digits[byte >> 4 & 0xf];
    *p++ = kaz_upper_digits[byte & 0xf];
    sum += byte;
  };
  put(count & 0xff);
  for (unsigned i = width; i-- > 0;)
    put(address >> (8 * i) & 0xff);
  for (std::size_t i = 0; i < size; ++i)
    put(data[i]);
  // The checksum is the complement of the low byte of the sum over count, address and data. A type
  // 9 record with entry 0 has count 3 and sum 3, so 255 - 3 = 252 and the line reads S9030000FC.
  unsigned checksum = 255 - (sum & 0xff);
  *p++ = kaz_upper_digits[checksum >> 4 & 0xf];
  *p++ = kaz_upper_digits[checksum & 0xf];
  *p++ = '\r';
  *p++ = '\n';
  auto length = static_cast<std::size_t>(p - line);
  return kaz_write_bytes(line, length, file) == length;
}

bool kaz_srec_put_header(kaz_file *file)
{
  std::size_t length = std::strlen(file->file_name);
  if (length > 40)
    length = 40;
  return kaz_srec_put_record(file, 0, 0, reinterpret_cast<const unsigned char *>(file->file_name),
                             length);
}

// Cuts a chunk into records of at most 16 bytes, so 40 bytes go out as 16, 16 and 8. DONE counts
// bytes while addresses count the target's units: with two octets to a unit, the second record
// lies 8 above the first.
bool kaz_srec_put_block(kaz_file *file, int type, const kaz_srec_chunk *chunk)
{
  std::uint32_t octets = kaz_file_octets(file);
  if (octets == 0)
    octets = 1;
  for (std::size_t done = 0; done < chunk->size;) {
    std::size_t size = chunk->size - done < 16 ? chunk->size - done : 16;
    kaz_vma address = chunk->address + static_cast<kaz_vma>(done / octets);
    if (!kaz_srec_put_record(file, type, address, chunk->data + done, size))
      return false;
    done += size;
  }
  return true;
}

// The terminator is wide enough for the data records and for the entry
// address, so an entry above the data's addresses is never cut.
bool kaz_srec_put_end(kaz_file *file, int data_type)
{
  kaz_vma entry = file->entry_address;
  // Data types 1, 2 and 3 end in types 9, 8 and 7. With type 1 data and entry 0x12345, needed is 2
  // and the file ends in an S8 record.
  int needed = entry <= 0xffff ? 1 : entry <= 0xffffff ? 2 : 3;
  int type = data_type > needed ? data_type : needed;
  return kaz_srec_put_record(file, 10 - type, entry, nullptr, 0);
}

// Builds the block in memory and writes it in one call. In a line such as "  main $1f4" the first
// blank leads kaz_srec_scan to scan_symbol_line and the second is skipped there. Without symbols
// nothing is written, not even the "$$" lines.
bool kaz_srec_put_symbols(kaz_file *file)
{
  if (file->symbol_count == 0 || file->output_symbols == nullptr)
    return true;
  std::string text = "$$ ";
  text += file->file_name;
  text += "\r\n";
  for (unsigned i = 0; i < file->symbol_count; ++i) {
    const kaz_symbol *symbol = file->output_symbols[i];
    if (symbol == nullptr)
      break;
    if (kaz_symbol_is_local_label(file, symbol) || (symbol->symbol_flags & SYM_DEBUG) != 0)
      continue;
    // The value is relative to its section, so the load address has to be added: 0x10 in a section
    // placed 0x200 into an output section at 0x8000 gives 0x8210. A section with no output section
    // stands for itself.
    kaz_vma value = symbol->symbol_value;
    if (const kaz_section *section = symbol->symbol_section) {
      const kaz_section *output = section->output_section_of != nullptr
                                      ? section->output_section_of
                                      : section;
      value += output->section_lma + section->offset_in_output;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(value));
    text += "  ";
    text += symbol->symbol_name;
    text += " $";
    text += digits;
    text += "\r\n";
  }
  text += "$$ \r\n";
  return kaz_write_bytes(text.data(), text.size(), file) == text.size();
}

// Symbols come first, then header, data and end. The contents must all be stored before this runs,
// because the highest address among them has set record_type for the whole file.
bool kaz_srec_write_file(kaz_file *file, bool with_symbols)
{
  kaz_srec_data *data = srec_data(file);
  if (data == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  if (with_symbols && !kaz_srec_put_symbols(file))
    return false;
  if (!kaz_srec_put_header(file))
    return false;
  for (const kaz_srec_chunk *chunk = data->first_chunk; chunk != nullptr; chunk = chunk->next)
    if (!kaz_srec_put_block(file, data->record_type, chunk))
      return false;
  return kaz_srec_put_end(file, data->record_type);
}

bool srec_header(const char *h)
{
  return h[0] == 'S' && kaz_hex_value(h[1]) >= 0 && kaz_hex_value(h[2]) >= 0
         && kaz_hex_value(h[3]) >= 0;
}

bool symbolsrec_header(const char *h)
{
  return h[0] == '$' && h[1] == '$';
}

} // namespace

bool kaz_srec_new(kaz_file *file)
{
  auto *data = static_cast<kaz_srec_data *>(kaz_pool_zalloc(file, sizeof(kaz_srec_data)));
  if (data == nullptr)
    return false;
  data->record_type = 1;
  file->format_data = data;
  return true;
}

const kaz_target_vector *kaz_srec_recognize(kaz_file *file)
{
  return recognize_with(file, srec_header);
}

const kaz_target_vector *kaz_symbolsrec_recognize(kaz_file *file)
{
  return recognize_with(file, symbolsrec_header);
}

bool kaz_srec_read_contents(kaz_file *file, kaz_section *section, void *buffer,
                            std::size_t offset, std::size_t count)
{
  return kaz_decoded_read(file, section, buffer, offset, count, kaz_srec_load_section);
}

bool kaz_srec_set_arch(kaz_file *file, std::uint32_t arch, std::uint32_t machine)
{
  if (arch == 0) {
    kaz_set_arch_record(file, kaz_arch_record_for(0, 0));
    return true;
  }
  return kaz_assign_arch_mach(file, arch, machine);
}

// Nothing reaches the file yet; the bytes wait as a chunk for the final write. A section that is
// not both allocated and loaded is accepted, but its bytes are not kept.
bool kaz_srec_store_contents(kaz_file *file, kaz_section *section, const void *data,
                             std::size_t offset, std::size_t count)
{
  if (count == 0 || (section->section_flags & SECTION_ALLOC) == 0
      || (section->section_flags & SECTION_LOAD) == 0)
    return true;
  std::uint64_t first = std::uint64_t{section->section_lma} + offset;
  if (!kaz_image_range_fits(first, count)) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  kaz_srec_data *srec = srec_data(file);
  auto start = static_cast<kaz_vma>(first);
  // The last byte decides, not the first: 0x20 bytes at 0xFFF0 end at 0x1000F, which needs three
  // address bytes and so type 2. The type is not lowered again, so a 3 set by an earlier write
  // stays.
  std::uint64_t last = first + count - 1;
  if (last > 0xffffff)
    srec->record_type = 3;
  else if (last > 0xffff && srec->record_type <= 2)
    srec->record_type = 2;
  return kaz_keep_chunk(file, &srec->first_chunk, &srec->last_chunk, data, start, count);
}

bool kaz_srec_write_contents(kaz_file *file)
{
  return kaz_srec_write_file(file, false);
}

bool kaz_symbolsrec_write_contents(kaz_file *file)
{
  return kaz_srec_write_file(file, true);
}

// The extra pointer is for the null that ends the array, so three symbols need room for four.
long kaz_srec_symtab_space(kaz_file *file)
{
  return static_cast<long>((file->symbol_count + 1) * sizeof(kaz_symbol *));
}

// Converts the scanned list once and hands out the same symbols on later calls. They live in the
// file's pool, so the caller must not free them. ARRAY needs the room that kaz_srec_symtab_space
// reports.
long kaz_srec_read_symtab(kaz_file *file, kaz_symbol **array)
{
  kaz_srec_data *data = srec_data(file);
  if (data == nullptr)
    return 0;
  if (data->converted_symbols == nullptr && file->symbol_count > 0) {
    auto *symbols = static_cast<kaz_symbol *>(
        kaz_pool_zalloc(file, file->symbol_count * sizeof(kaz_symbol)));
    if (symbols == nullptr)
      return 0;
    unsigned i = 0;
    for (const kaz_srec_symbol *s = data->first_symbol; s != nullptr; s = s->next, ++i) {
      symbols[i].symbol_owner = file;
      symbols[i].symbol_name = s->name;
      symbols[i].symbol_value = s->value;
      symbols[i].symbol_flags = SYM_GLOBAL;
      // A symbol line gives a plain address and no section, so the value stands as it is in the
      // absolute section.
      symbols[i].symbol_section = &kaz_abs_section;
    }
    data->converted_symbols = symbols;
  }
  for (unsigned i = 0; i < file->symbol_count; ++i)
    array[i] = &data->converted_symbols[i];
  array[file->symbol_count] = nullptr;
  return file->symbol_count;
}

// Style 0 prints the bare name; other styles add the flags and the section. The width of five
// matches "*ABS*", the section that kaz_srec_read_symtab gives its symbols.
void kaz_srec_dump_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style)
{
  if (style == 0) {
    std::fputs(symbol->symbol_name, stream);
    return;
  }
  kaz_print_symbol_flags(file, stream, symbol);
  std::fprintf(stream, " %-5s %s", symbol->symbol_section->section_name, symbol->symbol_name);
}
