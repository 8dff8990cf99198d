// The iconv side of character conversion: slots that cache one descriptor
// for one ordered pair of sets, for pairs that no built-in table converts,
// and the conversion of a single byte through such a slot.

#include "core/charset.h"

#include "core/errors.h"

#include <cerrno>
#include <utility>

iconv_cache_slot::~iconv_cache_slot()
{
  // A slot only goes with the session or after a failed selection; nobody
  // is left to tell of a failure to close.
  if (i)
    iconv_close(i);
}

void iconv_cache_slot::swap(iconv_cache_slot &other) noexcept
{
  std::swap(from, other.from);
  std::swap(to, other.to);
  std::swap(i, other.i);
}

void close_iconv_slot(iconv_cache_slot *ci)
{
  if (!ci->i)
    return;
  iconv_t descriptor = ci->i;
  ci->i = nullptr;
  if (iconv_close(descriptor) != 0)
    report_error("Error closing `iconv' descriptor for `%s'-to-`%s' character "
                 "conversion: %s",
                 ci->from->name, ci->to->name, errno_text(errno));
}

int reopen_iconv_slot(iconv_cache_slot *ci, const charset_info *from,
                      const charset_info *to)
{
  if (ci->i && ci->from == from && ci->to == to)
    return 0;
  // Opened before the old descriptor is closed, so that a pair iconv does
  // not know leaves the slot serving the pair it served.
  iconv_cache_slot opened;
  opened.i = iconv_open(to->name, from->name);
  if (opened.i == reinterpret_cast<iconv_t>(-1)) {
    opened.i = nullptr;
    return -1;
  }
  opened.from = from;
  opened.to = to;
  opened.swap(*ci);
  close_iconv_slot(&opened);
  return 0;
}

int cached_iconv_convert(const iconv_cache_slot *ci, int c, int *out)
{
  wyr_assert(ci->i != (iconv_t) 0);

  char from_char = static_cast<char>(c);
  char to_char;
  char *from = &from_char;
  char *to = &to_char;
  size_t from_left = 1;
  size_t to_left = 1;
  if (iconv(ci->i, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1)) {
    wyr_assert(errno != E2BIG && errno != EINVAL);
    wyr_assert(errno != EBADF);
    if (errno == EILSEQ)
      return 0;
    report_error("Error converting character `%d' from `%s' to `%s' character "
                 "set: %s",
                 c, ci->from->name, ci->to->name, errno_text(errno));
  }
  wyr_assert(from_left == 0 && to_left == 0);
  *out = static_cast<unsigned char>(to_char);
  return 1;
}
