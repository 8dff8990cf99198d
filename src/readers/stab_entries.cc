// Reading stab entries: from the relocated contents of a stab section held
// in memory, or from the file through a buffer of 4,096 entries, at one
// position or along a list of stab sections; and the entries' strings,
// each tested against the string table.

#include "readers/stabs.h"
#include "readers/stabs_reader_info.h"

#include "core/complaints.h"
#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// Delivers stab entries one at a time from the stretch that start_stab_reading sets, with all
// progress kept in the shared stabs_state. next_stab_entry takes the bytes from memory when
// entries is set, and otherwise from a buffer that fill_stab_buffer refills from the file. The
// file, entry size and table location must already be in stabs_state, because start_stab_reading
// resets only the positions and the remaining length. Names are resolved separately by
// stab_name_of.
stab_reading stabs_state;

namespace {

constexpr std::size_t buffer_entries = 4096;

[[noreturn]] void read_failed(objfile *file)
{
  // fill_stab_buffer clears errno before seeking, so zero here means the file ended early rather
  // than that a system call failed.
  if (errno == 0)
    report_error("Premature end of file reading symbol table");
  error_with_errno(file->name);
}

// The file position of byte OFFSET of the entries and how many bytes may
// be read from there in one go.
long file_position_of(std::uint64_t offset, std::uint64_t *contiguous)
{
  stabs_reader_info *info = stabs_state.file->stab_reader_info;
  const std::vector<kaz_section *> *list =
      info != nullptr && info->stab_section_list.size() > 1 ? &info->stab_section_list : nullptr;
  if (list == nullptr) {
    *contiguous = ~std::uint64_t{0};
    return stabs_state.symbol_table_pos + static_cast<long>(offset);
  }
  std::uint64_t start = 0;
  for (kaz_section *section : *list) {
    // Only whole entries count: with 12-byte entries a 100-byte section supplies 96 bytes, and
    // offset 96 is the first byte of the next section.
    std::uint64_t size = section->stored_size / stabs_state.entry_size * stabs_state.entry_size;
    if (offset < start + size) {
      *contiguous = start + size - offset;
      return section->contents_pos + static_cast<long>(offset - start);
    }
    start += size;
  }
  *contiguous = 0;
  return -1;
}

void fill_stab_buffer()
{
  stab_reading &r = stabs_state;
  std::uint64_t wanted = std::min<std::uint64_t>(buffer_entries * r.entry_size, r.bytes_left);
  std::uint64_t contiguous = 0;
  long position = file_position_of(r.read_pos, &contiguous);
  // One refill never crosses a section boundary, since the next section may lie elsewhere in the
  // file.
  wanted = std::min(wanted, contiguous) / r.entry_size * r.entry_size;
  if (wanted == 0 || position < 0)
    report_error("Premature end of file reading symbol table");
  r.buffer.resize(static_cast<std::size_t>(wanted));
  kaz_file *kfile = r.file->obkaz;
  errno = 0;
  if (kaz_seek_to(kfile, position, 0) != 0)
    read_failed(r.file);
  std::size_t got = kaz_read_bytes(r.buffer.data(), r.buffer.size(), kfile);
  if (got < r.entry_size)
    read_failed(r.file);
  // A short read is accepted if it brought at least one entry. A partial entry at its end is
  // dropped and read again, because the next refill starts at read_pos, which advances only over
  // delivered entries.
  r.buffer_end = got / r.entry_size * r.entry_size;
  r.buffer_pos = 0;
}

void decode_entry(const unsigned char *bytes, stab_entry *entry)
{
  kaz_file *kfile = stabs_state.file->obkaz;
  const kaz_target_vector *v = kfile->file_vector;
  entry->strx = v->hdr_load32(bytes);
  entry->type = bytes[4];
  entry->other = bytes[5];
  entry->desc = v->hdr_load16(bytes + 6);
  // Where addresses are signed, 0x80000000 must be sign-extended to match the target's other
  // addresses in a wider core_addr.
  entry->value = kaz_vma_is_signed(kfile) > 0
                     ? static_cast<core_addr>(v->hdr_load32_signed(bytes + 8))
                     : static_cast<core_addr>(v->hdr_load32(bytes + 8));
}

}  // namespace

void start_stab_reading(std::uint64_t offset, std::uint64_t length)
{
  stab_reading &r = stabs_state;
  r.read_pos = offset;
  r.bytes_left = length;
  r.buffer_pos = r.buffer_end = 0;
}

bool next_stab_entry(stab_entry *entry)
{
  stab_reading &r = stabs_state;
  // decode_entry reads 12 bytes, so smaller entries are refused; this also keeps a zero size out
  // of the divisions.
  if (r.bytes_left < r.entry_size || r.entry_size < 12)
    return false;
  const unsigned char *bytes;
  if (r.entries != nullptr) {
    if (r.read_pos + r.entry_size > r.entries_size)
      report_error("Premature end of file reading symbol table");
    bytes = r.entries + r.read_pos;
  } else {
    if (r.buffer_pos >= r.buffer_end)
      fill_stab_buffer();
    bytes = r.buffer.data() + r.buffer_pos;
    r.buffer_pos += r.entry_size;
  }
  // Taken before read_pos moves, so complaints name the entry being returned: position 24 with
  // 12-byte entries is symbol 2.
  stabs_symbol_number = static_cast<int>(r.read_pos / r.entry_size);
  r.read_pos += r.entry_size;
  r.bytes_left -= r.entry_size;
  decode_entry(bytes, entry);
  ++r.file->stats.n_stabs;
  return true;
}

const char *stab_name_of(objfile *file, const stab_entry &entry)
{
  stabs_reader_info *info = file->stab_reader_info;
  if (entry.strx == 0)
    return "";
  // Widened to 64 bits so that a huge strx cannot wrap around and pass the size test.
  std::uint64_t offset = std::uint64_t{stabs_state.file_string_offset} + entry.strx;
  if (info == nullptr || info->string_table == nullptr || offset >= info->string_table_size) {
    report_complaint(&symfile_complaints, "bad string table offset in symbol %d",
                     stabs_symbol_number);
    return "<bad string table offset>";
  }
  return info->string_table + offset;
}

const char *next_stab_string(objfile *file)
{
  stab_entry entry{};
  // The end of the entries and an entry without a name both give an empty string, so callers
  // cannot tell them apart.
  if (!next_stab_entry(&entry))
    return "";
  return stab_name_of(file, entry);
}
