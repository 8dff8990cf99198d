// The headers of a NetWare Loadable Module: recognising a module by its
// fixed header, the variable header that follows it, and the auxiliary
// headers after that, each introduced by its stamp, in both directions.
// The extra-sections header adds the sections its table names.

#include <cstring>
#include <vector>

#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/nlm.h"
#include "objfile-lib/recognition_attempt.h"

namespace {

// The notice stamp is ten characters long and the others eight, so stamps are compared by their
// own length and not by one fixed size.
constexpr char version_stamp[] = "VeRsIoN#";
constexpr char extended_stamp[] = "MeSsAgEs";
constexpr char notice_stamp[] = "CoPyRiGhT=";
constexpr char custom_stamp[] = "CuStHeAd";
constexpr char extra_sections_stamp[] = "MoRlAkEx";

// An eight-byte stamp and six four-byte words: 8 + 6 * 4 = 32.
constexpr unsigned version_header_bytes = 32;
// The stamp takes eight bytes, which leaves 116 for words of four bytes each, room for 29.
constexpr unsigned extended_header_bytes = 124;

// Compares only as many bytes as the stamp has characters, without its zero byte. The caller must
// supply at least that many bytes; the longest stamp here needs ten.
bool stamped(const unsigned char *bytes, const char *stamp)
{
  return std::memcmp(bytes, stamp, std::strlen(stamp)) == 0;
}

// Header words go through the target's header byte order (hdr_load32), which is kept apart from
// the load32 that the back end uses for relocation words and section contents.
std::uint32_t header_word(kaz_file *file, const unsigned char *bytes)
{
  return file->file_vector->hdr_load32(bytes);
}

// On failure the value is left unset, so callers test the result before using it.
bool read_header_word(kaz_file *file, std::uint32_t *value)
{
  unsigned char bytes[4];
  if (!nlm_read_exact(file, bytes, sizeof bytes))
    return false;
  *value = header_word(file, bytes);
  return true;
}

bool write_header_word(kaz_file *file, std::uint32_t value)
{
  unsigned char bytes[4];
  file->file_vector->hdr_store32(value, bytes);
  return nlm_write_exact(file, bytes, sizeof bytes);
}

// A length byte and that many characters with their zero byte.  A length
// the field has no room for fails the read: the text would overrun it.
bool read_counted_text(kaz_file *file, std::uint8_t *length, char *text, unsigned room)
{
  if (!nlm_read_exact(file, length, 1))
    return false;
  // The zero byte needs a place too, so a length equal to the room is already too long. With room
  // for 10 bytes, length 9 is the largest accepted: nine characters and the zero byte fill it
  // exactly.
  if (*length >= room) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  return nlm_read_exact(file, text, *length + 1u);
}

// The zero byte is written after the characters but is not counted in the length byte, which
// mirrors read_counted_text. An empty text therefore still takes two bytes, the length 0 and the
// byte after it.
bool write_counted_text(kaz_file *file, std::uint8_t length, const char *text)
{
  return nlm_write_exact(file, &length, 1) && nlm_write_exact(file, text, length + 1u);
}

// The sections the extra-sections table at DATA names.  Every entry's
// name, padding and words must lie inside the table.
bool add_extra_sections(kaz_file *file, const unsigned char *table, std::uint32_t length)
{
  // An entry is a name with its zero byte, padding to a multiple of four, then a word for the file
  // position and a word for the size. The offset stays at or below the length, so the subtractions
  // from length cannot wrap.
  std::uint32_t at = 0;
  while (at < length) {
    // The search is limited to what is left of the table, so a last name without a zero byte is an
    // error and not a read past the end.
    const void *end = std::memchr(table + at, '\0', length - at);
    if (end == nullptr) {
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    auto name_length = static_cast<std::uint32_t>(static_cast<const unsigned char *>(end) -
                                                  (table + at));
    // Rounds the name and its zero byte up to a multiple of four. A name of 5 characters gives (5
    // + 1 + 3) & ~3 = 8, and one of 3 characters gives 4, with no padding.
    std::uint32_t padded = (name_length + 1 + 3) & ~std::uint32_t{3};
    // The order of the two tests matters: the second subtracts the padded size from what is left,
    // which would wrap if the first had not shown that it fits. The 8 is the position and size
    // words.
    if (padded > length - at || length - at - padded < 8) {
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    // The name is copied to the file's pool because the table is a temporary buffer of
    // read_custom_header, gone once that method returns.
    auto *name = static_cast<char *>(kaz_pool_alloc(file, name_length + 1));
    if (name == nullptr)
      return false;
    std::memcpy(name, table + at, name_length + 1);
    std::uint32_t position = header_word(file, table + at + padded);
    std::uint32_t size = header_word(file, table + at + padded + 4);
    at += padded + 8;
    kaz_section *section = kaz_make_section_always(file, name);
    if (section == nullptr)
      return false;
    section->stored_size = size;
    // Position zero stands for a section with nothing in the file: its size is still recorded, but
    // it does not get SECTION_HAS_CONTENTS.
    if (position != 0) {
      section->contents_pos = position;
      section->section_flags |= SECTION_HAS_CONTENTS;
    }
  }
  return true;
}

// Reads the stamp and a length word, then as many of the following fields as that length covers:
// data offset, data length, data stamp and extra bytes. The data stamp then decides whether this
// is an ordinary custom header, kept as it is, or the extra-sections header, whose table is read
// and turned into sections.
bool read_custom_header(kaz_file *file, nlm_file_data *data)
{
  unsigned char stamp[nlm_stamp_size];
  std::uint32_t length;
  if (!nlm_read_exact(file, stamp, sizeof stamp) || !read_header_word(file, &length))
    return false;
  // Fields the length does not reach keep these zeros. A length of 8, for instance, gives an
  // offset and a length but leaves the data stamp blank, so the header is treated as an ordinary
  // custom one.
  std::uint32_t data_offset = 0;
  std::uint32_t data_length = 0;
  char data_stamp[nlm_stamp_size] = {};
  if (length >= 4 && !read_header_word(file, &data_offset))
    return false;
  if (length >= 8 && !read_header_word(file, &data_length))
    return false;
  if (length >= 16 && !nlm_read_exact(file, data_stamp, sizeof data_stamp))
    return false;
  unsigned char *extra = nullptr;
  // The two words and the data stamp make up the first 16 bytes. A length of 20 leaves 4 extra
  // bytes, and anything up to 16 leaves none.
  std::uint32_t extra_length = length > 16 ? length - 16 : 0;
  if (extra_length != 0) {
    // The length comes from the file, so it is checked against what the file can hold before the
    // pool is asked for that much.
    if (!kaz_fits_in_file(file, static_cast<std::uint64_t>(kaz_tell_position(file)), 1,
                          extra_length)) {
      kaz_record_error(kaz_err_truncated);
      return false;
    }
    extra = static_cast<unsigned char *>(kaz_pool_alloc(file, extra_length));
    if (extra == nullptr || !nlm_read_exact(file, extra, extra_length))
      return false;
  }
  if (std::memcmp(data_stamp, extra_sections_stamp, nlm_stamp_size) != 0) {
    nlm_custom_header &custom = data->custom;
    std::memcpy(custom.stamp, stamp, sizeof custom.stamp);
    // Only the count of extra bytes is kept, not the length word as read. write_custom_header adds
    // the 16 back: a length of 20 is stored as 4 and written as 20 again.
    custom.header_length = extra_length;
    custom.data_offset = data_offset;
    custom.data_length = data_length;
    std::memcpy(custom.data_stamp, data_stamp, sizeof custom.data_stamp);
    custom.custom_extra_data = extra;
    return true;
  }

  if (extra_length != 0)
    kaz_report_assertion("nlmcode", 577);
  // The table lies elsewhere in the file. The position just after this header is remembered and
  // restored below, because nlm_read_auxiliary_headers looks for the next stamp there.
  long back = kaz_tell_position(file);
  if (!kaz_fits_in_file(file, data_offset, 1, data_length)) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }
  std::vector<unsigned char> table(data_length);
  // An empty table needs no read. add_extra_sections then has nothing to walk and succeeds without
  // adding a section.
  if (data_length != 0 && !kaz_read_at(file, data_offset, table.data(), data_length))
    return false;
  if (kaz_seek_to(file, back, SEEK_SET) != 0)
    return false;
  nlm_extra_sections_header &extra_sections = data->extra_sections;
  std::memcpy(extra_sections.stamp, extra_sections_stamp, nlm_stamp_size);
  extra_sections.data_offset = data_offset;
  extra_sections.data_length = data_length;
  return add_extra_sections(file, table.data(), data_length);
}

// Copies the characters without a zero byte, so the destination can be exactly the size of the
// stamp and must not be treated as a C string.
void copy_stamp(char *to, const char *stamp)
{
  std::memcpy(to, stamp, std::strlen(stamp));
}

// The writing side of read_custom_header. The length word counts what follows it: 8 for the two
// words, 16 when a data stamp is present, plus the extra bytes. With a data stamp and 4 extra
// bytes it is 20.
bool write_custom_header(kaz_file *file, const char *stamp, std::uint32_t extra_length,
                         std::uint32_t data_offset, std::uint32_t data_length,
                         const char *data_stamp, const unsigned char *extra)
{
  bool has_data_stamp = nlm_any_nonzero(data_stamp, nlm_stamp_size);
  if (!nlm_write_exact(file, stamp, nlm_stamp_size) ||
      !write_header_word(file, (has_data_stamp ? 16 : 8) + extra_length) ||
      !write_header_word(file, data_offset) || !write_header_word(file, data_length))
    return false;
  if (!has_data_stamp) {
    if (extra_length != 0)
      kaz_report_assertion("nlmcode", 852);
    return true;
  }
  // The extra pointer is used only when its length is nonzero, so a caller with no extra bytes may
  // pass null, as nlm_write_auxiliary_headers does for the extra sections.
  return nlm_write_exact(file, data_stamp, nlm_stamp_size) &&
         (extra_length == 0 || nlm_write_exact(file, extra, extra_length));
}

} // namespace

// Succeeds only when the full count arrives. A short read is recorded as truncation unless a
// system error is already recorded; keeping that one lets nlm_recognize_object tell a failing
// device from a file that is merely too short to be a module.
bool nlm_read_exact(kaz_file *file, void *buffer, std::size_t count)
{
  if (kaz_read_bytes(buffer, count, file) == count)
    return true;
  if (kaz_last_error() != kaz_err_system)
    kaz_record_error(kaz_err_truncated);
  return false;
}

// A short write is reported as false, with no error recorded at this level.
bool nlm_write_exact(kaz_file *file, const void *buffer, std::size_t count)
{
  return kaz_write_bytes(buffer, count, file) == count;
}

// Mainly tells whether an optional header is present. The file data starts out zeroed, so a header
// that was neither read nor filled in is still all zero bytes.
bool nlm_any_nonzero(const void *bytes, std::size_t count)
{
  const auto *p = static_cast<const unsigned char *>(bytes);
  for (std::size_t i = 0; i < count; i++)
    if (p[i] != 0)
      return true;
  return false;
}

// Gives a new file its zeroed module data, which makes each optional header start out absent. The
// back end's architecture is assigned only when it names one.
bool nlm_new_object(kaz_file *file)
{
  auto *data = static_cast<nlm_file_data *>(kaz_pool_zalloc(file, sizeof(nlm_file_data)));
  if (data == nullptr)
    return false;
  file->format_data = data;
  const nlm_backend_table *backend = nlm_backend(file);
  if (backend->arch != kaz_arch_unknown)
    kaz_assign_arch_mach(file, backend->arch, backend->machine);
  return true;
}

// Makes a section at address zero with the given size, file position and flags, which replace any
// flags it had. An alignment of 0 is a power of two, so it means one byte.
bool nlm_add_section(kaz_file *file, const char *name, std::uint32_t position, std::uint32_t size,
                     std::uint32_t flags)
{
  kaz_section *section = kaz_make_new_section(file, name);
  if (section == nullptr)
    return false;
  section->section_vma = 0;
  section->section_lma = 0;
  section->stored_size = size;
  section->contents_pos = position;
  section->section_flags = flags;
  section->align_log2 = 0;
  return true;
}

// Reads from the current position, which must be just after the fixed header. The order of the
// calls is the layout in the file, and the first failure stops the chain. The three texts vary in
// length, so no field after the description has a fixed offset.
bool nlm_read_variable_header(kaz_file *file)
{
  nlm_variable_header &v = nlm_data(file)->variable;
  return read_counted_text(file, &v.description_length, v.description_text,
                           nlm_description_room) &&
         read_header_word(file, &v.stack_size) && read_header_word(file, &v.reserved_word) &&
         nlm_read_exact(file, v.old_thread_name, sizeof v.old_thread_name) &&
         read_counted_text(file, &v.screen_name_length, v.screen_name, nlm_name_room) &&
         read_counted_text(file, &v.thread_name_length, v.thread_name, nlm_name_room);
}

// Must keep the same order and field sizes as nlm_read_variable_header, since nothing in the file
// marks where a field begins.
bool nlm_write_variable_header(kaz_file *file)
{
  const nlm_variable_header &v = nlm_data(file)->variable;
  return write_counted_text(file, v.description_length, v.description_text) &&
         write_header_word(file, v.stack_size) && write_header_word(file, v.reserved_word) &&
         nlm_write_exact(file, v.old_thread_name, sizeof v.old_thread_name) &&
         write_counted_text(file, v.screen_name_length, v.screen_name) &&
         write_counted_text(file, v.thread_name_length, v.thread_name);
}

bool nlm_read_auxiliary_headers(kaz_file *file)
{
  nlm_file_data *data = nlm_data(file);
  for (;;) {
    // Each round looks at sixteen bytes, enough for the longest stamp, then seeks back so that the
    // chosen branch reads its header from the beginning, stamp included.
    long start = kaz_tell_position(file);
    unsigned char look[16];
    if (!nlm_read_exact(file, look, sizeof look) || kaz_seek_to(file, start, SEEK_SET) != 0)
      return false;
    if (stamped(look, version_stamp)) {
      unsigned char bytes[version_header_bytes];
      if (!nlm_read_exact(file, bytes, sizeof bytes))
        return false;
      nlm_version_header &version = data->version;
      std::memcpy(version.stamp, bytes, sizeof version.stamp);
      // The array follows the order of the words in the file. Word i lies at 8 + 4 * i, so the
      // year, with i = 3, is at byte 20.
      std::uint32_t *words[] = {&version.major_version, &version.minor_version,
                                &version.revision,      &version.year,
                                &version.month,         &version.day};
      for (std::size_t i = 0; i < std::size(words); i++)
        *words[i] = header_word(file, bytes + 8 + 4 * i);
    } else if (stamped(look, extended_stamp)) {
      unsigned char bytes[extended_header_bytes];
      if (!nlm_read_exact(file, bytes, sizeof bytes))
        return false;
      nlm_extended_header &extended = data->extended;
      std::memcpy(extended.stamp, bytes, sizeof extended.stamp);
      for (unsigned i = 0; i < nlm_extended_words; i++)
        extended.words[i] = header_word(file, bytes + 8 + 4 * i);
    } else if (stamped(look, notice_stamp)) {
      nlm_notice_header &notice = data->notice;
      // This header has no fixed size: its stamp is followed directly by a counted text, so it is
      // read in two parts and not as one block.
      if (!nlm_read_exact(file, notice.stamp, sizeof notice.stamp) ||
          !read_counted_text(file, &notice.notice_length, notice.notice_text, nlm_notice_room))
        return false;
    } else if (stamped(look, custom_stamp)) {
      if (!read_custom_header(file, data))
        return false;
    } else {
      // An unknown stamp ends the headers and counts as success. The position has already been put
      // back to the start of those bytes.
      return true;
    }
  }
}

// Writes the headers that have any nonzero byte, in the order version, notice, extended, custom,
// extra sections. Stamps come from the constants and not from the stored copies, so whoever fills
// in a header need not set its stamp, only some nonzero field.
bool nlm_write_auxiliary_headers(kaz_file *file)
{
  const nlm_file_data *data = nlm_data(file);
  const nlm_version_header &version = data->version;
  if (nlm_any_nonzero(&version, sizeof version)) {
    unsigned char bytes[version_header_bytes] = {};
    std::memcpy(bytes, version_stamp, nlm_stamp_size);
    const std::uint32_t words[] = {version.major_version, version.minor_version, version.revision,
                                   version.year,          version.month,         version.day};
    for (std::size_t i = 0; i < std::size(words); i++)
      file->file_vector->hdr_store32(words[i], bytes + 8 + 4 * i);
    if (!nlm_write_exact(file, bytes, sizeof bytes))
      return false;
  }
  const nlm_notice_header &notice = data->notice;
  if (nlm_any_nonzero(&notice, sizeof notice)) {
    // Sized by the field and without a zero byte, because the length byte of the text follows the
    // stamp at once.
    char stamp[sizeof notice.stamp];
    std::memcpy(stamp, notice_stamp, sizeof stamp);
    if (!nlm_write_exact(file, stamp, sizeof stamp) ||
        !write_counted_text(file, notice.notice_length, notice.notice_text))
      return false;
  }
  const nlm_extended_header &extended = data->extended;
  if (nlm_any_nonzero(&extended, sizeof extended)) {
    unsigned char bytes[extended_header_bytes] = {};
    std::memcpy(bytes, extended_stamp, nlm_stamp_size);
    for (unsigned i = 0; i < nlm_extended_words; i++)
      file->file_vector->hdr_store32(extended.words[i], bytes + 8 + 4 * i);
    if (!nlm_write_exact(file, bytes, sizeof bytes))
      return false;
  }
  const nlm_custom_header &custom = data->custom;
  if (nlm_any_nonzero(&custom, sizeof custom) &&
      !write_custom_header(file, custom_stamp, custom.header_length, custom.data_offset,
                           custom.data_length, custom.data_stamp, custom.custom_extra_data))
    return false;
  const nlm_extra_sections_header &extra = data->extra_sections;
  if (nlm_any_nonzero(&extra, sizeof extra)) {
    // The extra-sections header goes out as a custom header whose data stamp marks it. That mark
    // is what makes read_custom_header load its table when the module is read again.
    char data_stamp[nlm_stamp_size];
    copy_stamp(data_stamp, extra_sections_stamp);
    if (!write_custom_header(file, custom_stamp, 0, extra.data_offset, extra.data_length,
                             data_stamp, nullptr))
      return false;
  }
  return true;
}

// Checks the file step by step and ends the attempt in one of three ways: reject when the file is
// not a module of this back end, fail when a system error, lack of memory or a broken later part
// stops the work, keep when the module is accepted. Failures from the making of the sections
// onwards no longer count as a mismatch.
const kaz_target_vector *nlm_recognize_object(kaz_file *file)
{
  const nlm_backend_table *backend = nlm_backend(file);
  kaz_recognition_attempt run(file);
  if (!run.start())
    return nullptr;
  if (backend->recognize_prefix != nullptr && !backend->recognize_prefix(file))
    return run.reject();

  // The size in the file depends on the back end, so the raw bytes are read into a buffer of that
  // size and fixed_header_in turns them into the common form.
  std::vector<unsigned char> raw(backend->fixed_header_size);
  if (kaz_seek_to(file, backend->prefix_size, SEEK_SET) != 0 ||
      !nlm_read_exact(file, raw.data(), raw.size())) {
    if (kaz_last_error() == kaz_err_system)
      return run.fail();
    return run.reject();
  }
  auto *data = static_cast<nlm_file_data *>(kaz_pool_zalloc(file, sizeof(nlm_file_data)));
  if (data == nullptr)
    return run.fail();
  run.release_from(data);
  file->format_data = data;
  backend->fixed_header_in(file, raw.data(), &data->fixed);
  const nlm_fixed_header &h = data->fixed;

  // A back end whose magic is all zero bytes skips this comparison.
  if (nlm_any_nonzero(backend->magic, nlm_magic_size) &&
      std::memcmp(h.nlm_magic, backend->magic, nlm_magic_size) != 0)
    return run.reject();
  if (static_cast<std::int32_t>(h.header_version) > 0xffff)
    return run.reject();
  // No seek is needed: reading the fixed header left the position at the variable header.
  if (!nlm_read_variable_header(file)) {
    if (kaz_last_error() == kaz_err_system)
      return run.fail();
    return run.reject();
  }
  constexpr std::uint32_t loaded = SECTION_ALLOC | SECTION_LOAD | SECTION_RELOC |
                                   SECTION_HAS_CONTENTS;
  // The names matter beyond this method, since the symbol and relocation readers look up .text and
  // .data by name. The .bss section has only a size: it takes no bytes in the file, so it gets
  // position 0 and no contents or load flag.
  if (!nlm_add_section(file, ".text", h.code_image_offset, h.code_image_size,
                       loaded | SECTION_CODE) ||
      !nlm_add_section(file, ".data", h.data_image_offset, h.data_image_size,
                       loaded | SECTION_DATA) ||
      !nlm_add_section(file, ".bss", 0, h.uninitialized_data_size, SECTION_ALLOC))
    return run.fail();
  if (!nlm_read_auxiliary_headers(file))
    return run.fail();

  // An import record carries its own relocation words, so imports alone are enough to set this
  // flag. They count as symbols as well, which is why they appear in both tests.
  if (h.fixup_count != 0 || h.external_reference_count != 0)
    file->file_flags |= FILE_HAS_RELOCS;
  if (h.publics_count != 0 || h.debug_record_count != 0 || h.external_reference_count != 0)
    file->file_flags |= FILE_HAS_SYMBOLS;
  file->file_flags |= FILE_EXECUTABLE;
  if (backend->arch != kaz_arch_unknown)
    kaz_assign_arch_mach(file, backend->arch, 0);
  // The offset can serve as an address because nlm_add_section placed .text at address zero.
  file->entry_address = h.code_start_offset;
  // Comes after the last step that can fail, so the results are kept only for a module that was
  // read in full.
  run.keep();
  return file->file_vector;
}

// Returns true only for the back end's own architecture. The assignment comes first, so the file
// may already carry the requested architecture when the answer is false.
bool nlm_set_arch_machine(kaz_file *file, std::uint32_t arch, std::uint32_t machine)
{
  if (!kaz_assign_arch_mach(file, arch, machine))
    return false;
  return arch == nlm_backend(file)->arch;
}
