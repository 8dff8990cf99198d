// Host and target character sets: the registered sets, the conversions
// between them, the current pair, and the commands that choose and show it.
// Printing target text asks here for escapes, conversion and printability;
// parsing escapes asks here for target characters.
#pragma once

#include <iconv.h>
#include <span>

// One registered character set.  Its printable and control-character
// functions take the character as a byte.
struct charset_info {
  const char *name;
  bool valid_host_charset;
  int (*printable)(const void *baton, int c);
  const void *printable_baton;
  // Null when the set has no control characters.
  int (*to_control)(const void *baton, int c, int *control_char);
  const void *to_control_baton;
};

using c_escape_letter_fn = const char *(*)(const void *baton, int target_char);
using c_escape_parse_fn = int (*)(const void *baton, int letter,
                                  int *target_char);
using char_convert_fn = int (*)(const void *baton, int c, int *out);

// A way from one set to another, found by name; a null function means the
// default for that job.
struct charset_conversion {
  const char *from;
  const char *to;
  c_escape_letter_fn c_escape_letter;
  const void *c_escape_letter_baton;
  c_escape_parse_fn c_escape_parse;
  const void *c_escape_parse_baton;
  char_convert_fn convert;
  const void *convert_baton;
};

// A cached iconv descriptor for one ordered pair of sets; I is null while
// the slot serves no pair.  The slot owns its descriptor.
struct iconv_cache_slot {
  const charset_info *from = nullptr;
  const charset_info *to = nullptr;
  iconv_t i = nullptr;

  iconv_cache_slot() = default;
  iconv_cache_slot(const iconv_cache_slot &) = delete;
  iconv_cache_slot &operator=(const iconv_cache_slot &) = delete;
  ~iconv_cache_slot();
  void swap(iconv_cache_slot &other) noexcept;
};

// The registered sets, in registration order.
std::span<const charset_info *const> registered_charsets();

// Lookup; names compare without regard to case.
const charset_info *find_charset(const char *name);
const charset_info *charset_by_name_or_error(const char *name);
const charset_info *require_host_usable(const charset_info *cs);
const charset_conversion *find_conversion(const char *from, const char *to);

// Makes HOST and TARGET the current pair.  When a pair cannot be
// converted this raises an error and the previous pair stays in force.
void select_charsets(const charset_info *host, const charset_info *target);
void set_host_charset_by_name(const char *name);
void set_target_charset_by_name(const char *name);

// The current host and target sets, and their names.
const charset_info *current_host_charset();
const charset_info *current_target_charset();
const char *host_charset_name();
const char *target_charset_name();

// The one-letter text of the C escape of a target character, or null.
const char *target_char_c_escape(int target_char);
// 1 and the target character of the C escape LETTER, or 0 when it is none.
int parse_c_escape_letter(int letter, int *target_char);
// The host set's printable test.
int host_char_printable(int host_char);
// 1 and the control character of a target character, or 0.
int target_control_char_of(int target_char, int *control_char);
// 1 and the converted character, or 0 when it has no equivalent.
int convert_host_char(int host_char, int *target_char);
int convert_target_char(int target_char, int *host_char);

// Makes CI serve FROM to TO: 0 on success, -1 when iconv cannot open the
// pair, in which case CI keeps what it served before.
int reopen_iconv_slot(iconv_cache_slot *ci, const charset_info *from,
                      const charset_info *to);
// Closes CI's descriptor, if it has one; a failure to close is an error.
void close_iconv_slot(iconv_cache_slot *ci);
// 1 and the byte C converted through CI, or 0 when it has no equivalent.
int cached_iconv_convert(const iconv_cache_slot *ci, int c, int *out);

// Registers the sets, the conversions and the initial pair (start-up's
// init_charsets, which also registers the commands).
void register_builtin_charsets();
