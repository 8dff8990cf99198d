// The open-file record of the object-file library and everything that works
// on a whole file: opening and closing, byte I/O through the stream cache,
// in-memory files, the debug-link search, the library's error codes and
// reports, and the small front-end queries the debugger asks of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <sys/stat.h>

struct block_pool;
struct kaz_target_vector;
struct kaz_section;
struct kaz_symbol;
struct kaz_arch_record;
struct kaz_hash_table;
struct kaz_reloc;
struct kaz_link_context;
struct kaz_link_order;

// The library's address type.
using kaz_vma = std::uint32_t;

// Plain enumerations: the values index the vectors' per-format slots, and
// callers may hold out-of-range values that the checks must see.
enum kaz_format : std::uint32_t {
  kaz_format_unknown = 0,
  kaz_format_object = 1,
  kaz_format_archive = 2,
  kaz_format_core = 3,
};

enum kaz_direction : std::uint32_t {
  kaz_direction_none = 0,
  kaz_direction_read = 1,
  kaz_direction_write = 2,
  kaz_direction_read_write = 3,
};

enum : std::uint32_t {
  FILE_HAS_RELOCS = 0x1,
  FILE_EXECUTABLE = 0x2,
  FILE_HAS_LINE_NUMBERS = 0x4,
  FILE_HAS_DEBUG = 0x8,
  FILE_HAS_SYMBOLS = 0x10,
  FILE_HAS_LOCALS = 0x20,
  FILE_DYNAMIC = 0x40,
  FILE_PURE_TEXT = 0x80,
  FILE_DEMAND_PAGED = 0x100,
  FILE_RELAXABLE = 0x200,
  FILE_TRADITIONAL = 0x400,
  FILE_IN_MEMORY = 0x800,
};

// The contents of an in-memory file; the buffer's capacity is the size
// rounded up to kaz_memory_step.
struct kaz_memory_stream {
  std::size_t size;
  unsigned char *buffer;
};

constexpr std::size_t kaz_memory_step = 128;
constexpr std::size_t kaz_memory_capacity(std::size_t size)
{
  return (size + kaz_memory_step - 1) / kaz_memory_step * kaz_memory_step;
}

// One open file or archive member.  Everything the file owns comes from
// file_pool and its section index, and goes with the record.
struct kaz_file {
  unsigned file_id;
  // A reopenable path (the stream cache may close and reopen it) or an
  // archive member's name; the caller's string, not a copy.
  const char *file_name;
  const kaz_target_vector *file_vector;
  // Null while FILE_IN_MEMORY is set: memory_stream stands in for it.
  std::FILE *file_stream;
  kaz_memory_stream *memory_stream;
  bool in_stream_cache;
  bool vector_defaulted;
  kaz_file *ring_prev;
  kaz_file *ring_next;
  // Relative to member_offset for archive members.
  long file_position;
  bool was_opened;
  bool mtime_known;
  std::time_t mod_time;
  kaz_format file_format;
  kaz_direction open_direction;
  std::uint32_t file_flags;
  long member_offset;
  bool output_started;
  // Sections by name (251 buckets); owned by the record.
  kaz_hash_table *section_index;
  kaz_section *section_list;
  kaz_section **section_list_tail;
  unsigned section_total;
  kaz_vma entry_address;
  unsigned symbol_count;
  kaz_symbol **output_symbols;
  unsigned dynamic_symbol_count;
  const kaz_arch_record *arch_record;
  void *member_data;
  kaz_file *parent_archive;
  kaz_file *next_cached_member;
  kaz_file *archive_head;
  bool has_map;
  kaz_file *link_next;
  unsigned archive_pass;
  void *format_data;
  void *file_user_data;
  block_pool *file_pool;
};

constexpr unsigned kaz_section_index_size = 251;

// Records, opening and closing.  A null target name or "default" takes the
// default vector; failures leave their code in kaz_last_error().
kaz_file *kaz_new_file_record();
kaz_file *kaz_new_member_record(kaz_file *archive);
void kaz_delete_file_record(kaz_file *file);
kaz_file *kaz_open_for_reading(const char *path, const char *target);
kaz_file *kaz_fdopenr(const char *path, const char *target, int descriptor);
kaz_file *kaz_open_stream(const char *path, const char *target, std::FILE *stream);
kaz_file *kaz_openw(const char *path, const char *target);
// Writes the contents of a file opened for writing first; false from the
// format leaves the record open and the caller's.
bool kaz_close_file(kaz_file *file);
bool kaz_close_file_only(kaz_file *file);
kaz_file *kaz_new_empty_file(const char *name, const kaz_file *templ);
bool kaz_make_memory_writable(kaz_file *file);
bool kaz_make_memory_readable(kaz_file *file);

void *kaz_pool_alloc(kaz_file *file, std::size_t size);
void *kaz_pool_zalloc(kaz_file *file, std::size_t size);
// Gives back OBJECT and everything allocated from the pool after it.
void kaz_pool_release(kaz_file *file, void *object);

std::uint32_t kaz_crc32(std::uint32_t crc, const void *bytes, std::size_t length);

// Debug link: the separate debug file named by ".zub_debuglink".  The
// returned texts are malloc'd and the caller frees them.
char *get_debug_link_info(kaz_file *file, std::uint32_t *crc_out);
bool kaz_debug_file_matches(const char *path, std::uint32_t crc);
// The CRC-32 of the whole file at PATH into *CRC_OUT; false for a file that
// cannot be read or is no regular file (a FIFO or a device, which could
// block or never end), opened without waiting.
bool kaz_crc32_of_regular_file(const char *path, std::uint32_t *crc_out);
char *kaz_find_debug_file(kaz_file *file, const char *directory);
char *kaz_follow_debug_link(kaz_file *file, const char *directory);

// File I/O, relative to an archive member's start.
std::size_t kaz_fread(void *buffer, std::size_t size, std::size_t count, std::FILE *stream);
std::size_t kaz_read_bytes(void *buffer, std::size_t count, kaz_file *file);
std::size_t kaz_write_bytes(const void *buffer, std::size_t count, kaz_file *file);
long kaz_tell_position(kaz_file *file);
int kaz_flush_stream(kaz_file *file);
int kaz_stat(kaz_file *file, struct stat *status);
// WHENCE is 0 (from the start) or 1 (from the current position).
int kaz_seek_to(kaz_file *file, long position, int whence);
// Asks the file every time unless mtime_known was set by a format.
std::time_t kaz_modification_time(kaz_file *file);
long kaz_file_size(kaz_file *file);

// The stream cache: a ring of at most kaz_cache_limit open streams, most
// recently used at kaz_cache_head.  Only streams it opened itself
// (in_stream_cache) are ever evicted.
constexpr unsigned kaz_cache_limit = 10;
extern kaz_file *kaz_cache_head;
extern unsigned kaz_cache_count;
bool kaz_cache_evict();
bool kaz_cache_drop(kaz_file *file);
bool kaz_cache_add(kaz_file *file);
bool kaz_cache_release(kaz_file *file);
std::FILE *kaz_open_file_stream(kaz_file *file);
std::FILE *kaz_cache_lookup_worker(kaz_file *file);
// The file's stream, reopened and moved to the head when needed.
std::FILE *kaz_cache_lookup(kaz_file *file);

// Error codes.
enum kaz_error_code : int {
  kaz_err_none = 0,
  kaz_err_system = 1,
  kaz_err_bad_target = 2,
  kaz_err_wrong_format = 3,
  kaz_err_wrong_member_format = 4,
  kaz_err_bad_operation = 5,
  kaz_err_no_memory = 6,
  kaz_err_no_symbols = 7,
  kaz_err_no_archive_map = 8,
  kaz_err_no_more_members = 9,
  kaz_err_bad_archive = 10,
  kaz_err_unrecognized = 11,
  kaz_err_ambiguous = 12,
  kaz_err_no_contents = 13,
  kaz_err_unrepresentable = 14,
  kaz_err_needs_debug_section = 15,
  kaz_err_bad_value = 16,
  kaz_err_truncated = 17,
  kaz_err_too_big = 18,
  kaz_err_invalid_code = 19,
};

// The library-wide code of the last failure; no operation clears it.
extern kaz_error_code kaz_error;
kaz_error_code kaz_last_error();
void kaz_record_error(kaz_error_code code);
// Codes past the last give "#<Invalid error code>"; kaz_err_system gives
// the C library's text for errno.
const char *kaz_error_text(int code);
void kaz_print_error(const char *prefix);

// Reports: every warning and internal problem goes through kaz_error_hook.
using kaz_report_fn = void (*)(const char *format, ...);
extern kaz_report_fn kaz_error_hook;
void kaz_default_report(const char *format, ...) __attribute__((format(printf, 1, 2)));
kaz_report_fn kaz_install_report_hook(kaz_report_fn function);
kaz_report_fn kaz_report_hook();
void kaz_set_report_program(const char *name);
extern const char kaz_version_text[];
// "archive(member)" for members; valid until the next call.
const char *kaz_display_name(const kaz_file *file);
// MESSAGE as the library's message domain translates it.
const char *kaz_translate(const char *message);
void kaz_report_assertion(const char *unit, int line);
[[noreturn]] void kaz_internal_abort(const char *unit, int line, const char *function);

// Front-end queries.
long kaz_reloc_space_needed(kaz_file *file, kaz_section *section);
long kaz_read_relocs(kaz_file *file, kaz_section *section, kaz_reloc **array, kaz_symbol **symbols);
void kaz_set_output_relocs(kaz_file *file, kaz_section *section, kaz_reloc **array, unsigned count);
bool kaz_store_file_flags(kaz_file *file, std::uint32_t flags);
int kaz_address_size(kaz_file *file);
int kaz_vma_is_signed(kaz_file *file);
bool kaz_set_entry_address(kaz_file *file, kaz_vma address);
kaz_vma kaz_global_pointer(kaz_file *file);
void kaz_store_global_pointer(kaz_file *file, kaz_vma value);
kaz_vma kaz_small_data_limit(kaz_file *file);
void kaz_store_small_data_limit(kaz_file *file, kaz_vma value);
kaz_vma kaz_parse_address(const char *text, const char **end, int base);
unsigned char *kaz_relocated_contents(kaz_file *file, kaz_link_context *context,
                                      kaz_link_order *order, unsigned char *buffer,
                                      bool relocatable, kaz_symbol **symbols);
bool kaz_record_segment(kaz_file *file, unsigned type, bool flags_valid, unsigned flags,
                        bool address_valid, kaz_vma address, bool includes_file_header,
                        bool includes_program_headers, unsigned count, kaz_section **sections);
void kaz_print_address(kaz_file *file, std::FILE *stream, kaz_vma value);
bool kaz_select_alt_machine(kaz_file *file, int alternative);

// The parts of a file that a format reader replaces while it tries the
// file, so a failed attempt can put them back.  The caller may set marker
// to pool memory that a restore gives back.
struct kaz_saved_state {
  void *marker;
  void *format_data;
  std::uint32_t file_flags;
  const kaz_arch_record *arch_record;
  kaz_section *section_list;
  kaz_section **section_list_tail;
  unsigned section_total;
  kaz_hash_table *section_index;
};

bool kaz_save_state(kaz_file *file, kaz_saved_state *saved);
void kaz_restore_state(kaz_file *file, kaz_saved_state *saved);
void kaz_drop_saved_state(kaz_file *file, kaz_saved_state *saved);

const char *kaz_core_failing_command(kaz_file *file);
int kaz_core_failing_signal(kaz_file *file);
bool kaz_core_matches_executable(kaz_file *core_file, kaz_file *executable);
