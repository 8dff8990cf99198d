// Writing an archive: member headers made from the file system, member
// names put into their 16-byte fields (whole, cut, or through an
// extended-name table of either layout), the symbol map in its BSD or COFF
// layout, and the writer that lays the whole archive out when it is closed.

#include "objfile-lib/kaz_archive.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Closing an archive runs through kaz_write_archive, which gives each member that lacks one a
// header, builds the long-name table, then writes the magic, the symbol map, the table and the
// members' bytes. The order matters: the table builder edits the members' headers, and the map
// stores absolute file positions that depend on the table's length. The steps share the archive's
// linked list of members and each member's member_data, which holds the raw header and the parsed
// size. The target vector supplies the name, table and map routines that are called on the way.
constexpr std::size_t name_field = 16;
constexpr std::size_t copy_block = 8192;

// Writes TEXT (printf-formatted) at AT in a header, stopping at its end.
template <typename... Args>
void put_field(char *header, std::size_t at, std::size_t width, const char *format, Args... args)
{
  // A value longer than its field keeps its leading characters and loses the rest, so it cannot
  // run into the next field. The terminating NUL is not copied.
  char text[32];
  int length = std::snprintf(text, sizeof text, format, args...);
  if (length < 0)
    return;
  std::size_t count = static_cast<std::size_t>(length) < width ? static_cast<std::size_t>(length)
                                                               : width;
  std::memcpy(header + at, text, count);
}

// Headers built in a zeroed array have gaps between their fields, and this turns the gaps into the
// spaces an ar header is padded with.
void blank_nuls(char *header, std::size_t count)
{
  for (std::size_t i = 0; i < count; i++)
    if (header[i] == 0)
      header[i] = ' ';
}

bool write_all(kaz_file *archive, const void *bytes, std::size_t count)
{
  return kaz_write_bytes(bytes, count, archive) == count;
}

bool traditional(const kaz_file *archive)
{
  return (archive->file_flags & FILE_TRADITIONAL) != 0;
}

// Puts NAME of LENGTH into FIELD, with the pad when it is short enough.
void fill_name(char *field, const char *name, std::size_t length, std::size_t max, char pad)
{
  std::memcpy(field, name, length);
  // With a max of 15, a 15-character name still gets its pad in the last byte of the field. With a
  // max of 16, a 16-character name fills the field and gets none, because the next byte already
  // belongs to the date.
  if (length < max || (length == max && length < name_field))
    field[length] = pad;
}

} // namespace

// The later of the last slash and the last backslash wins, so dir/a\b.o gives b.o. The result
// points into PATH and lives only as long as it does; a path that ends in a separator gives an
// empty string.
const char *kaz_member_base_name(kaz_file *, const char *path)
{
  const char *slash = std::strrchr(path, '/');
  const char *backslash = std::strrchr(path, '\\');
  const char *last = slash == nullptr || (backslash != nullptr && backslash > slash) ? backslash
                                                                                      : slash;
  if (last != nullptr)
    return last + 1;
  // Without a separator a drive prefix is still dropped, so c:x.o gives x.o. Testing the first
  // character keeps path[1] within an empty string.
  if (path[0] != 0 && path[1] == ':')
    return path + 2;
  return path;
}

// The info record and its text header share one zeroed pool block, the header directly behind the
// record. The name field is left blank for the caller to fill. Null means that the path could not
// be examined or the pool gave no memory.
kaz_member_info *kaz_member_header_from_file(kaz_file *archive, const char *path,
                                             kaz_file *member)
{
  struct stat status{};
  // A member held in memory has no file to examine, so it gets the current time, the owner of the
  // running process and the size of its stream, or 0 without a stream.
  if (member != nullptr && (member->file_flags & FILE_IN_MEMORY) != 0) {
    status.st_mtime = std::time(nullptr);
    status.st_uid = getuid();
    status.st_gid = getgid();
    status.st_mode = 0644;
    status.st_size = member->memory_stream != nullptr
                         ? static_cast<off_t>(member->memory_stream->size)
                         : 0;
  } else if (stat(path, &status) != 0) {
    kaz_record_error(kaz_err_system);
    return nullptr;
  }
  // A member's header lives as long as the member: the archive record goes
  // when it is closed, the members stay their caller's.
  auto *info = static_cast<kaz_member_info *>(kaz_pool_zalloc(
      member != nullptr ? member : archive, sizeof(kaz_member_info) + kaz_member_header_size));
  if (info == nullptr)
    return nullptr;
  auto *header = reinterpret_cast<char *>(info + 1);
  info->raw_header = reinterpret_cast<unsigned char *>(header);
  info->parsed_size = static_cast<std::uint32_t>(status.st_size);
  // The spaces must come first: the user and group formats add no padding of their own, so what
  // they leave over has to be blank already.
  std::memset(header, ' ', kaz_member_header_size);
  put_field(header, 16, 12, "%-12ld", static_cast<long>(status.st_mtime));
  put_field(header, 28, 6, "%ld", static_cast<long>(status.st_uid));
  put_field(header, 34, 6, "%ld", static_cast<long>(status.st_gid));
  // The mode is octal and keeps its file-type bits, so a regular file with permissions 0644 gives
  // 100644 and two spaces.
  put_field(header, 40, 8, "%-8o", static_cast<unsigned>(status.st_mode));
  put_field(header, 48, 10, "%-10ld", static_cast<long>(status.st_size));
  blank_nuls(header, 58);
  std::memcpy(header + 58, "`\n", 2);
  return info;
}

// With no member given, the block comes from the archive's pool and PATH must name an existing
// file. The pointer returned is the header part, found by stepping over the info record.
char *kaz_raw_member_header(kaz_file *archive, const char *path)
{
  kaz_member_info *info = kaz_member_header_from_file(archive, path, nullptr);
  return info == nullptr ? nullptr : reinterpret_cast<char *>(info + 1);
}

namespace {

// The number at FIELD (WIDTH bytes) in BASE; false when it has no digits.
bool header_number(const unsigned char *field, std::size_t width, int base, long *value)
{
  // Header fields follow each other without a NUL, so the field is copied and terminated before
  // strtol reads it. WIDTH may be 15 at most, to leave room for the terminator.
  char text[16];
  std::memcpy(text, field, width);
  text[width] = 0;
  char *end = nullptr;
  *value = std::strtol(text, &end, base);
  return end != text;
}

} // namespace

// Reports what the member's header says, not what the file system says now. The size comes from
// parsed_size rather than from the header text, and STATUS is written only after all four numbers
// have been read.
int kaz_member_status(kaz_file *member, struct stat *status)
{
  auto *info = static_cast<kaz_member_info *>(member->member_data);
  if (info == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return -1;
  }
  const unsigned char *header = info->raw_header;
  long date, user, group, mode;
  if (!header_number(header + 16, 12, 10, &date) || !header_number(header + 28, 6, 10, &user)
      || !header_number(header + 34, 6, 10, &group) || !header_number(header + 40, 8, 8, &mode))
    return -1;
  *status = {};
  status->st_mtime = date;
  status->st_uid = static_cast<uid_t>(user);
  status->st_gid = static_cast<gid_t>(group);
  status->st_mode = static_cast<mode_t>(mode);
  status->st_size = info->parsed_size;
  return 0;
}

// The pad is added only when the name is shorter than the maximum; a name cut to the maximum, or
// exactly that long, leaves the byte after it as it was.
void kaz_cut_member_name(kaz_file *archive, const char *path, char *header)
{
  const char *name = kaz_member_base_name(archive, path);
  std::size_t max = archive->file_vector->archive_name_max;
  std::size_t length = std::strlen(name);
  if (length > max)
    length = max;
  std::memcpy(header, name, length);
  if (length < max)
    header[length] = archive->file_vector->archive_pad_char;
}

// A name over the maximum leaves the field untouched unless the archive is traditional;
// kaz_build_long_names fills it later with a reference into the table.
void kaz_dont_truncate_arname(kaz_file *archive, const char *path, char *header)
{
  if (traditional(archive)) {
    kaz_cut_member_name(archive, path, header);
    return;
  }
  const char *name = kaz_member_base_name(archive, path);
  std::size_t max = archive->file_vector->archive_name_max;
  std::size_t length = std::strlen(name);
  if (length <= max)
    fill_name(header, name, length, max, archive->file_vector->archive_pad_char);
}

void kaz_cut_member_name_keep_suffix(kaz_file *archive, const char *path, char *header)
{
  const char *name = kaz_member_base_name(archive, path);
  std::size_t max = archive->file_vector->archive_name_max;
  std::size_t full = std::strlen(name);
  std::size_t length = full > max ? max : full;
  std::memcpy(header, name, length);
  // With a max of 15, extraordinary_module.o is first cut to extraordinary_m, then its last two
  // characters are replaced to give extraordinary.o.
  if (full > max && full >= 2 && max >= 2 && std::strcmp(name + full - 2, ".o") == 0)
    std::memcpy(header + max - 2, ".o", 2);
  // The bound is the field's full 16 bytes, not the maximum, so a name cut to 15 still gets its
  // pad.
  if (length < name_field)
    header[length] = archive->file_vector->archive_pad_char;
}

namespace {

kaz_member_info *info_of(kaz_file *member)
{
  return static_cast<kaz_member_info *>(member->member_data);
}

char *header_of(kaz_file *member)
{
  // The record holds the header as const, but the naming steps edit it in place. The member's
  // member_data must be set before this is called.
  return reinterpret_cast<char *>(const_cast<unsigned char *>(info_of(member)->raw_header));
}

} // namespace

// The first pass settles the short names in their headers and adds up the room for the long ones;
// the second writes the long ones and puts their offsets into the headers. Both must measure names
// alike, or the block would not fit. Success with a null TABLE means that no name needed it.
bool kaz_build_long_names(kaz_file *archive, bool trailing_slash, char **table,
                          std::uint32_t *length)
{
  *table = nullptr;
  *length = 0;
  std::size_t max = archive->file_vector->archive_name_max;
  char pad = archive->file_vector->archive_pad_char;
  std::size_t needed = 0;
  // In a traditional archive the length is capped at the maximum, so no name counts as long and
  // the table stays empty.
  auto name_length = [&](const char *name) {
    std::size_t found = std::strlen(name);
    return traditional(archive) && found > max ? max : found;
  };
  for (kaz_file *member = archive->archive_head; member != nullptr;
       member = member->next_cached_member) {
    const char *name = kaz_member_base_name(archive, member->file_name);
    if (name == nullptr)
      return false;
    std::size_t count = name_length(name);
    if (count > max) {
      needed += count + (trailing_slash ? 2 : 1);
      continue;
    }
    char *field = header_of(member);
    // A field that already holds the name and its pad is left alone. The pad is looked at only
    // when the name leaves room for it inside the field.
    bool held = std::memcmp(field, name, count) == 0
                && (count >= name_field || field[count] == pad);
    if (!held)
      fill_name(field, name, count, max, pad);
  }
  if (needed == 0)
    return true;
  auto *bytes = static_cast<char *>(kaz_pool_zalloc(archive, needed));
  if (bytes == nullptr)
    return false;
  std::size_t offset = 0;
  for (kaz_file *member = archive->archive_head; member != nullptr;
       member = member->next_cached_member) {
    const char *name = kaz_member_base_name(archive, member->file_name);
    std::size_t count = name_length(name);
    if (count <= max)
      continue;
    char *field = header_of(member);
    char position[16];
    // The header stores where the entry starts in the table. With trailing slashes a 20-character
    // name takes 22 bytes, so the next long name gets offset 22 and its field reads as the pad
    // character followed by 22.
    std::snprintf(position, sizeof position, "%-zu", offset);
    field[0] = pad;
    // The NUL is copied along with the digits, and the loop below turns it into a space. That loop
    // can start at 2 because byte 1 always holds a digit.
    std::memcpy(field + 1, position, std::strlen(position) + 1);
    for (std::size_t i = 2; i < max; i++)
      if (field[i] == 0)
        field[i] = ' ';
    std::memcpy(bytes + offset, name, count);
    offset += count;
    if (trailing_slash)
      bytes[offset++] = '/';
    bytes[offset++] = '\n';
  }
  *table = bytes;
  *length = static_cast<std::uint32_t>(needed);
  return true;
}

// Entries end in a newline alone. NAME is what kaz_write_archive puts in the name field of the
// table's own header.
bool kaz_build_long_names_bsd(kaz_file *archive, char **table, std::uint32_t *length,
                              const char **name)
{
  *name = "ARFILENAMES/";
  return kaz_build_long_names(archive, false, table, length);
}

// Entries end in a slash and a newline, which is why the table needs two bytes more than each
// name.
bool kaz_build_long_names_sysv(kaz_file *archive, char **table, std::uint32_t *length,
                               const char **name)
{
  *name = "//";
  return kaz_build_long_names(archive, true, table, length);
}

namespace {

// Rounds up to an even number, as archive members start on even positions: 61 gives 62 and 60
// stays. Taking 64 bits keeps the added 1 from wrapping before the rounding.
std::uint32_t even(std::uint64_t value)
{
  return static_cast<std::uint32_t>((value + 1) & ~std::uint64_t{1});
}

// The first member's header position after the map and the name table.
std::uint32_t first_member_position(std::uint32_t map_size, std::uint32_t names_space)
{
  // The 8 is the length of the magic string and the header size is that of the map's own header;
  // names_space already includes the header of the name table.
  return map_size + names_space + static_cast<std::uint32_t>(kaz_member_header_size) + 8;
}

std::uint32_t member_space(kaz_file *member)
{
  return even(std::uint64_t{info_of(member)->parsed_size} + kaz_member_header_size);
}

bool is_symdef(const kaz_file *member)
{
  // The null archive is fine here because kaz_member_base_name does not use that argument.
  return std::strcmp(kaz_member_base_name(nullptr, member->file_name), "__.SYMDEF") == 0;
}

} // namespace

// Symbols are gathered in the order of the member list, and both map writers depend on that, since
// they walk the list just once beside the map. The long-name table must be built first, because
// its length shifts each position in the map.
bool kaz_build_archive_map(kaz_file *archive, std::uint32_t name_table_length)
{
  // With the 60-byte ar header, a table of 45 bytes takes 105, rounded up to 106; no table takes
  // nothing, not even a header.
  std::uint32_t names_space =
      name_table_length == 0 ? 0 : even(std::uint64_t{name_table_length} + kaz_member_header_size);
  std::vector<kaz_map_symbol> map;
  map.reserve(1024);
  void *marker = kaz_pool_alloc(archive, 1);
  if (marker == nullptr)
    return false;
  // Old map members at the front are unlinked for good, so the copying loop in kaz_write_archive
  // does not write them out beside the new map.
  while (archive->archive_head != nullptr && is_symdef(archive->archive_head))
    archive->archive_head = archive->archive_head->next_cached_member;
  std::vector<kaz_symbol *> symbols;
  std::uint32_t string_size = 0;
  bool ok = true;
  for (kaz_file *member = archive->archive_head; ok && member != nullptr;
       member = member->next_cached_member) {
    if (!kaz_recognize_format(member, kaz_format_object)
        || (member->file_flags & FILE_HAS_SYMBOLS) == 0)
      continue;
    long space = member->file_vector->symtab_space(member);
    if (space < 0) {
      ok = false;
      break;
    }
    if (space == 0)
      continue;
    // There is one slot more than the reported space asks for, and assign clears whatever the
    // previous member left behind.
    symbols.assign(static_cast<std::size_t>(space) / sizeof(kaz_symbol *) + 1, nullptr);
    long count = member->file_vector->read_symtab(member, symbols.data());
    if (count < 0) {
      ok = false;
      break;
    }
    for (long i = 0; i < count; i++) {
      kaz_symbol *symbol = symbols[static_cast<std::size_t>(i)];
      // Only symbols another file could link against are listed: global, weak, indirect or common
      // ones, and of those none that is undefined here.
      bool wanted = (symbol->symbol_flags & (SYM_GLOBAL | SYM_WEAK | SYM_INDIRECT)) != 0
                    || (symbol->symbol_section->section_flags & SECTION_IS_COMMON) != 0;
      if (!wanted || symbol->symbol_section == &kaz_und_section)
        continue;
      std::size_t length = std::strlen(symbol->symbol_name) + 1;
      // The name is copied into the archive's pool so that the map does not depend on the member's
      // symbol data, which is dropped before the map is written.
      auto *name = static_cast<char *>(kaz_pool_alloc(archive, length));
      if (name == nullptr) {
        ok = false;
        break;
      }
      std::memcpy(name, symbol->symbol_name, length);
      // The offset is taken before the length is added: main and then exit get offsets 0 and 5, as
      // the NUL counts too.
      map.push_back({name, member, string_size});
      string_size += static_cast<std::uint32_t>(length);
    }
    if (ok && !member->file_vector->drop_cached_info(member))
      ok = false;
  }
  if (ok)
    ok = archive->file_vector->write_archive_map(archive, names_space, map.data(),
                                                 static_cast<unsigned>(map.size()),
                                                 static_cast<int>(string_size));
  // Reached after success and after a failure in the loop alike. The map writer has to run before
  // this, as it still reads the copied names.
  kaz_pool_release(archive, marker);
  return ok;
}

namespace {

// Names go out in map order, each with its NUL, which is what makes the recorded name offsets
// hold. PAD adds one more NUL to reach an even size.
bool write_names(kaz_file *archive, const kaz_map_symbol *map, unsigned count, bool pad)
{
  for (unsigned i = 0; i < count; i++)
    if (!write_all(archive, map[i].name, std::strlen(map[i].name) + 1))
      return false;
  return !pad || write_all(archive, "", 1);
}

} // namespace

bool kaz_write_bsd_map(kaz_file *archive, std::uint32_t names_space, kaz_map_symbol *map,
                       unsigned count, int string_size)
{
  const kaz_target_vector *vector = archive->file_vector;
  std::uint32_t strings = static_cast<std::uint32_t>(string_size);
  std::uint32_t pad = strings & 1;
  std::uint32_t entries = count * 8;
  // The 8 covers two length words, one before the pairs and one before the strings. A single
  // symbol named ab gives 8 + 3 + 1 + 8 = 20.
  std::uint32_t map_size = entries + strings + pad + 8;
  std::uint32_t position = first_member_position(map_size, names_space);
  struct stat status{};
  // The date is set a minute ahead because the members still to be written will move the file's
  // modification time on. Without a readable status it counts from zero.
  long stamp = (stat(archive->file_name, &status) == 0 ? static_cast<long>(status.st_mtime) : 0)
               + 60;
  if (kaz_archive_data *data = kaz_archive_data_of(archive)) {
    data->map_timestamp = stamp;
    // The date field starts 16 bytes into the map's header, which itself follows the 8-byte magic.
    data->map_date_position = 24;
  }
  char header[kaz_member_header_size] = {};
  std::memcpy(header, "__.SYMDEF", 9);
  put_field(header, 16, 12, "%ld", stamp);
  // Ids of seven digits or more would spill into the next field.
  put_field(header, 28, 6, "%ld", static_cast<long>(getuid() & 0xffff));
  put_field(header, 34, 6, "%ld", static_cast<long>(getgid() & 0xffff));
  put_field(header, 48, 10, "%-10d", static_cast<int>(map_size));
  std::memcpy(header + 58, "`\n", 2);
  blank_nuls(header, kaz_member_header_size);
  unsigned char word[4];
  vector->hdr_store32(entries, word);
  if (!write_all(archive, header, sizeof header) || !write_all(archive, word, 4))
    return false;
  kaz_file *current = archive->archive_head;
  kaz_file *previous = nullptr;
  for (unsigned i = 0; i < count; i++) {
    // Symbols of one member share one position. The walk only goes forward, so the map must follow
    // the list order; members without symbols are passed over, but their space still counts.
    if (map[i].member != previous) {
      while (current != nullptr && current != map[i].member) {
        position += member_space(current);
        current = current->next_cached_member;
      }
      previous = map[i].member;
    }
    unsigned char pair[8];
    vector->hdr_store32(map[i].name_offset, pair);
    vector->hdr_store32(position, pair + 4);
    if (!write_all(archive, pair, 8))
      return false;
  }
  // The stored string length includes the pad byte, in step with the map size in the header.
  vector->hdr_store32(strings + pad, word);
  return write_all(archive, word, 4) && write_names(archive, map, count, pad != 0);
}

// False means that the date was rewritten and has to be checked again, since that write touches
// the file too. True ends the caller's loop, either because the date is not behind the file or
// because it could not be read or written, which is only reported. The flush comes first so that
// pending output shows in the modification time.
bool kaz_refresh_bsd_map_time(kaz_file *archive)
{
  kaz_flush_stream(archive);
  kaz_archive_data *data = kaz_archive_data_of(archive);
  struct stat status{};
  if (data == nullptr || stat(archive->file_name, &status) != 0) {
    kaz_print_error(kaz_translate("Reading archive file mod timestamp"));
    return true;
  }
  if (static_cast<long>(status.st_mtime) <= data->map_timestamp)
    return true;
  data->map_timestamp = static_cast<long>(status.st_mtime) + 60;
  char date[24];
  std::snprintf(date, sizeof date, "%-12ld", data->map_timestamp);
  if (kaz_seek_to(archive, data->map_date_position, 0) != 0 || !write_all(archive, date, 12)) {
    kaz_print_error(kaz_translate("Writing updated armap timestamp"));
    return true;
  }
  return false;
}

bool kaz_write_coff_map(kaz_file *archive, std::uint32_t names_space, kaz_map_symbol *map,
                        unsigned count, int string_size)
{
  // One position per symbol, the count word and the strings: two symbols with 7 bytes of names
  // give 8 + 4 + 7 = 19, made 20 by a pad byte.
  std::uint32_t map_size = 4 * count + 4 + static_cast<std::uint32_t>(string_size);
  bool odd = (map_size & 1) != 0;
  if (odd)
    map_size++;
  std::uint32_t position = first_member_position(map_size, names_space);
  char header[kaz_member_header_size] = {};
  header[0] = '/';
  put_field(header, 48, 10, "%-10d", static_cast<int>(map_size));
  put_field(header, 16, 12, "%ld", static_cast<long>(std::time(nullptr)));
  put_field(header, 28, 6, "%d", 0);
  put_field(header, 34, 6, "%d", 0);
  put_field(header, 40, 8, "%-7o", 0u);
  std::memcpy(header + 58, "`\n", 2);
  blank_nuls(header, kaz_member_header_size);
  // The count and the positions are big-endian whatever the target's own order is, unlike the BSD
  // map, which uses the target's header order.
  if (!write_all(archive, header, sizeof header) || !kaz_write_be32_to_file(archive, count))
    return false;
  unsigned next = 0;
  for (kaz_file *member = archive->archive_head; member != nullptr && next < count;
       member = member->next_cached_member) {
    // Writes the member's position once for each of its symbols, before the position moves on.
    // This needs the map grouped in list order, as kaz_build_archive_map leaves it.
    while (next < count && map[next].member == member) {
      if (!kaz_write_be32_to_file(archive, position))
        return false;
      next++;
    }
    position += member_space(member);
  }
  return write_names(archive, map, count, odd);
}

// Members must be open for reading only, because their contents are copied from the start of each
// one. Any failure ends the work at once, with whatever was already written left in the file.
bool kaz_write_archive(kaz_file *archive)
{
  bool want_map = archive->has_map;
  bool object_seen = false;
  const kaz_target_vector *vector = archive->file_vector;
  for (kaz_file *member = archive->archive_head; member != nullptr;
       member = member->next_cached_member) {
    if (member->open_direction == kaz_direction_write
        || member->open_direction == kaz_direction_read_write) {
      kaz_record_error(kaz_err_bad_operation);
      return false;
    }
    if (member->member_data == nullptr) {
      kaz_member_info *info = kaz_member_header_from_file(archive, member->file_name, member);
      if (info == nullptr)
        return false;
      member->member_data = info;
      // Only headers made here get their name this way; a member that came with a header keeps it
      // until the table builder compares the name.
      vector->shorten_member_name(archive, member->file_name, header_of(member));
    }
    // One recognized object is enough to call for a map, so the check stops after the first.
    if (want_map && !object_seen && kaz_recognize_format(member, kaz_format_object))
      object_seen = true;
  }
  char *table = nullptr;
  std::uint32_t table_length = 0;
  const char *table_name = nullptr;
  if (!vector->build_long_name_table(archive, &table, &table_length, &table_name))
    return false;
  if (kaz_seek_to(archive, 0, 0) != 0 || !write_all(archive, "!<arch>\n", 8))
    return false;
  bool map_written = want_map && object_seen;
  if (map_written && !kaz_build_archive_map(archive, table_length))
    return false;
  if (table != nullptr) {
    char header[kaz_member_header_size] = {};
    std::memcpy(header, table_name, std::strlen(table_name));
    // The header gives the rounded size, and the newline written after an odd table makes up the
    // difference.
    put_field(header, 48, 10, "%-10d", static_cast<int>(even(table_length)));
    std::memcpy(header + 58, "`\n", 2);
    blank_nuls(header, kaz_member_header_size);
    if (!write_all(archive, header, sizeof header) || !write_all(archive, table, table_length)
        || ((table_length & 1) != 0 && !write_all(archive, "\n", 1)))
      return false;
  }
  std::vector<char> block(copy_block);
  for (kaz_file *member = archive->archive_head; member != nullptr;
       member = member->next_cached_member) {
    kaz_member_info *info = info_of(member);
    if (!write_all(archive, info->raw_header, kaz_member_header_size)
        || kaz_seek_to(member, 0, 0) != 0)
      return false;
    // The count comes from the header's size, so the bytes copied agree with it and with the
    // positions in the map.
    std::uint32_t left = info->parsed_size;
    while (left != 0) {
      std::size_t count = left < copy_block ? left : copy_block;
      if (kaz_read_bytes(block.data(), count, member) != count) {
        // A short read without a system error means the member ended early, which is reported as a
        // bad archive; a system error is kept as it is.
        if (kaz_last_error() != kaz_err_system)
          kaz_record_error(kaz_err_bad_archive);
        return false;
      }
      if (!write_all(archive, block.data(), count))
        return false;
      left -= static_cast<std::uint32_t>(count);
    }
    if ((info->parsed_size & 1) != 0 && !write_all(archive, "\n", 1))
      return false;
  }
  if (map_written) {
    int tries = 0;
    // Each rewrite of the date can itself make the file newer, so the check repeats, but five
    // times at most.
    while (tries < 5 && !vector->refresh_map_timestamp(archive)) {
      kaz_error_hook(kaz_translate("Warning: writing archive was slow: rewriting timestamp\n"));
      tries++;
    }
  }
  return kaz_flush_stream(archive) == 0;
}
