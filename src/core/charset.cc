// The registered character sets and conversions, and the current pair with
// the four functions it installs: target escape letter, escape-letter
// parse, host to target and target to host.  Until the user chooses, both
// sets are ISO-8859-1 and every conversion is the identity.

#include "core/charset.h"

#include "core/charset_tables.h"
#include "core/errors.h"

#include <cstring>
#include <forward_list>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// In registration order, which is the order of the listings.
std::vector<const charset_info *> charsets;
// Newest first, so a later registration overrides an earlier one.
std::forward_list<charset_conversion> conversions;

iconv_cache_slot cached_host_to_target;
iconv_cache_slot cached_target_to_host;

const char escape_letters[] = "abefnrtv";
const char escape_codes[] = {7, 8, 27, 12, 10, 13, 9, 11};
const char *const escape_texts[] = {"a", "b", "e", "f", "n", "r", "t", "v"};

const char *default_c_escape_letter(const void *, int target_char)
{
  int host_char;
  if (!convert_target_char(target_char, &host_char))
    return nullptr;
  for (int i = 0; i < 8; i++)
    if (escape_codes[i] == host_char)
      return escape_texts[i];
  return nullptr;
}

int default_c_escape_parse(const void *, int letter, int *target_char)
{
  // strchr would find the NUL that ends the letters, and would take a
  // value beyond a byte for the byte it ends in.
  bool one_byte = letter > 0 && letter <= 255;
  const char *p = one_byte ? std::strchr(escape_letters, letter) : nullptr;
  if (!p)
    return 0;
  return convert_host_char(escape_codes[p - escape_letters], target_char);
}

int table_char_convert(const void *map, int c, int *out)
{
  if (static_cast<unsigned>(c) > 255)
    return 0;
  int converted = (*static_cast<const charset_map *>(map))[c];
  if (converted == -1)
    return 0;
  *out = converted;
  return 1;
}

int identity_char_convert(const void *, int c, int *out)
{
  *out = c;
  return 1;
}

int iconv_char_convert(const void *slot, int c, int *out)
{
  return cached_iconv_convert(static_cast<const iconv_cache_slot *>(slot), c,
                              out);
}

const charset_info *current_host = &builtin_charsets[1];
const charset_info *current_target = &builtin_charsets[1];

c_escape_letter_fn c_escape_letter = default_c_escape_letter;
const void *c_escape_letter_baton = nullptr;
c_escape_parse_fn c_escape_parse = default_c_escape_parse;
const void *c_escape_parse_baton = nullptr;
char_convert_fn host_to_target = identity_char_convert;
const void *host_to_target_baton = nullptr;
char_convert_fn target_to_host = identity_char_convert;
const void *target_to_host_baton = nullptr;

bool compare_charset_names(const char *a, const char *b)
{
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 'a' - 'A' : c; };
  for (; *a && *b; a++, b++)
    if (lower(*a) != lower(*b))
      return false;
  return *a == *b;
}

bool serves(const iconv_cache_slot &ci, const charset_info *from,
            const charset_info *to)
{
  return ci.i && ci.from == from && ci.to == to;
}

// When FROM to TO has no conversion function of its own, opens an iconv
// descriptor for it into STAGED, unless LIVE already serves the pair.
void prepare_iconv_slot(const charset_conversion *conversion,
                        const iconv_cache_slot &live, iconv_cache_slot &staged,
                        const charset_info *from, const charset_info *to)
{
  if ((conversion && conversion->convert) || serves(live, from, to))
    return;
  if (reopen_iconv_slot(&staged, from, to) < 0)
    report_error("WYR can't convert from the `%s' character set to `%s'.",
                 from->name, to->name);
}

// The conversion function for one direction, given the slot it would use.
std::pair<char_convert_fn, const void *>
conversion_function(const charset_conversion *conversion, bool same_set,
                    const iconv_cache_slot &slot)
{
  if (conversion && conversion->convert)
    return {conversion->convert, conversion->convert_baton};
  if (same_set)
    return {identity_char_convert, nullptr};
  return {iconv_char_convert, &slot};
}

// Installs the functions of HOST and TARGET.  Every descriptor the pair
// needs is opened into the staged slots before anything changes, so a pair
// that iconv cannot convert leaves the previous one working.
void install_pair(const charset_info *host, const charset_info *target,
                  iconv_cache_slot &staged_h2t, iconv_cache_slot &staged_t2h)
{
  const charset_conversion *h2t = find_conversion(host->name, target->name);
  const charset_conversion *t2h = find_conversion(target->name, host->name);
  bool same_set = host == target;

  if (!same_set) {
    prepare_iconv_slot(h2t, cached_host_to_target, staged_h2t, host, target);
    prepare_iconv_slot(t2h, cached_target_to_host, staged_t2h, target, host);
  }
  if (staged_h2t.i)
    cached_host_to_target.swap(staged_h2t);
  if (staged_t2h.i)
    cached_target_to_host.swap(staged_t2h);

  if (t2h && t2h->c_escape_letter) {
    c_escape_letter = t2h->c_escape_letter;
    c_escape_letter_baton = t2h->c_escape_letter_baton;
  } else {
    c_escape_letter = default_c_escape_letter;
    c_escape_letter_baton = nullptr;
  }
  if (h2t && h2t->c_escape_parse) {
    c_escape_parse = h2t->c_escape_parse;
    c_escape_parse_baton = h2t->c_escape_parse_baton;
  } else {
    c_escape_parse = default_c_escape_parse;
    c_escape_parse_baton = nullptr;
  }
  std::tie(host_to_target, host_to_target_baton)
      = conversion_function(h2t, same_set, cached_host_to_target);
  std::tie(target_to_host, target_to_host_baton)
      = conversion_function(t2h, same_set, cached_target_to_host);
}

}  // namespace

std::span<const charset_info *const> registered_charsets()
{
  return charsets;
}

const charset_info *find_charset(const char *name)
{
  for (const charset_info *cs : charsets)
    if (compare_charset_names(cs->name, name))
      return cs;
  return nullptr;
}

const charset_info *charset_by_name_or_error(const char *name)
{
  const charset_info *cs = find_charset(name);
  if (!cs)
    report_error("WYR doesn't know of any character set named `%s'.", name);
  return cs;
}

const charset_info *require_host_usable(const charset_info *cs)
{
  if (!cs->valid_host_charset)
    report_error("WYR can't use `%s' as its host character set.", cs->name);
  return cs;
}

const charset_conversion *find_conversion(const char *from, const char *to)
{
  for (const charset_conversion &conversion : conversions)
    if (compare_charset_names(conversion.from, from)
        && compare_charset_names(conversion.to, to))
      return &conversion;
  return nullptr;
}

void select_charsets(const charset_info *host, const charset_info *target)
{
  iconv_cache_slot staged_h2t, staged_t2h;
  if (host && target)
    install_pair(host, target, staged_h2t, staged_t2h);
  current_host = host;
  current_target = target;
  // The staged slots now hold the descriptors that the pair replaced.
  close_iconv_slot(&staged_h2t);
  close_iconv_slot(&staged_t2h);
}

void set_host_charset_by_name(const char *name)
{
  select_charsets(require_host_usable(charset_by_name_or_error(name)),
                  current_target);
}

void set_target_charset_by_name(const char *name)
{
  select_charsets(current_host, charset_by_name_or_error(name));
}

const charset_info *current_host_charset()
{
  return current_host;
}

const charset_info *current_target_charset()
{
  return current_target;
}

const char *host_charset_name()
{
  return current_host->name;
}

const char *target_charset_name()
{
  return current_target->name;
}

const char *target_char_c_escape(int target_char)
{
  return c_escape_letter(c_escape_letter_baton, target_char);
}

int parse_c_escape_letter(int letter, int *target_char)
{
  return c_escape_parse(c_escape_parse_baton, letter, target_char);
}

int host_char_printable(int host_char)
{
  return current_host->printable(current_host->printable_baton, host_char);
}

int target_control_char_of(int target_char, int *control_char)
{
  if (!current_target->to_control)
    return 0;
  return current_target->to_control(current_target->to_control_baton,
                                    target_char, control_char);
}

int convert_host_char(int host_char, int *target_char)
{
  return host_to_target(host_to_target_baton, host_char, target_char);
}

int convert_target_char(int target_char, int *host_char)
{
  return target_to_host(target_to_host_baton, target_char, host_char);
}

void register_builtin_charsets()
{
  // The tables are registered once however often start-up runs.
  if (charsets.empty()) {
    for (const charset_info &cs : builtin_charsets)
      charsets.push_back(&cs);
    for (const charset_translation &row : charset_translations)
      conversions.push_front({row.from, row.to, nullptr, nullptr, nullptr,
                              nullptr, table_char_convert, row.map});
  }
  set_host_charset_by_name("ISO-8859-1");
  set_target_charset_by_name("ISO-8859-1");
}
