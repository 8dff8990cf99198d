// Gathering matches from a generator and the text they have in common,
// compared as whole characters of the locale and, with
// completion-ignore-case, without regard to case.

#include "lineedit/completion.h"
#include "lineedit/variables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <strings.h>

namespace {

// The character at TEXT[AT], its length and its code; a byte of no
// character is one character of its own.
struct character {
  std::size_t length;
  wint_t code;
};

character character_at(const std::string &text, std::size_t at, std::mbstate_t &state)
{
  wchar_t wc = 0;
  std::size_t got = std::mbrtowc(&wc, text.data() + at, text.size() - at, &state);
  if (got == static_cast<std::size_t>(-1) || got == static_cast<std::size_t>(-2) || got == 0) {
    state = std::mbstate_t{};
    return {1, static_cast<unsigned char>(text[at])};
  }
  return {got, static_cast<wint_t>(wc)};
}

// How many leading bytes A and B share, at most LIMIT, ending on a
// character boundary.
std::size_t common_length(const std::string &a, const std::string &b, std::size_t limit)
{
  limit = std::min({limit, a.size(), b.size()});
  bool ignore_case = tq_completion_ignore_case != 0;
  if (!tq_multibyte()) {
    std::size_t i = 0;
    if (ignore_case)
      while (i < limit && tq_to_lower(static_cast<unsigned char>(a[i])) ==
                              tq_to_lower(static_cast<unsigned char>(b[i])))
        i++;
    else
      while (i < limit && a[i] == b[i])
        i++;
    return i;
  }
  std::mbstate_t state_a{};
  std::mbstate_t state_b{};
  std::size_t i = 0;
  while (i < limit) {
    character ca = character_at(a, i, state_a);
    character cb = character_at(b, i, state_b);
    bool same = ca.length == cb.length &&
                (ignore_case ? std::towlower(ca.code) == std::towlower(cb.code)
                             : std::memcmp(a.data() + i, b.data() + i, ca.length) == 0);
    if (!same || i + ca.length > limit)
      break;
    i += ca.length;
  }
  return i;
}

}  // namespace

completion_list tq_collect_matches(const char *text, completion_entry_fn generator)
{
  completion_list list(1);
  if (!generator)
    return {};
  for (int state = 0;; state++) {
    char *match = generator(text ? text : "", state);
    if (!match)
      break;
    list.emplace_back(match);
    std::free(match);
  }
  if (list.size() == 1)
    return {};
  tq_find_common_prefix(list, text ? text : "");
  return list;
}

void tq_find_common_prefix(completion_list &list, const std::string &typed)
{
  if (list.size() < 2)
    return;
  if (list.size() == 2) {
    list[0] = std::move(list[1]);
    list.pop_back();
    return;
  }
  std::size_t shortest = std::string::npos;
  for (std::size_t i = 1; i + 1 < list.size(); i++)
    shortest = common_length(list[i], list[i + 1], shortest);
  if (shortest == 0 && !typed.empty()) {
    list[0] = typed;
    return;
  }
  if (!tq_completion_ignore_case) {
    list[0] = list[1].substr(0, shortest);
    return;
  }
  // Without regard to case the first match written as typed decides.
  std::sort(list.begin() + 1, list.end(), [](const std::string &a, const std::string &b) {
    return tq_compare_for_sort(a.c_str(), b.c_str()) < 0;
  });
  if (typed.size() > shortest) {
    list[0] = typed.substr(0, shortest);
    return;
  }
  const std::string *source = &list[1];
  for (std::size_t i = 1; i < list.size(); i++)
    if (list[i].compare(0, typed.size(), typed) == 0) {
      source = &list[i];
      break;
    }
  list[0] = source->substr(0, shortest);
}
