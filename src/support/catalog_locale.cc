// From a locale name to the catalogue files to try: the name is split into
// its parts, and one record is made for it in full with successors that
// drop parts in turn, down to the language alone.

#include "support/catalog_files.h"

#include <cstring>
#include <string_view>

namespace {

// The records, and for each locale name asked for the record it resolved
// to, so that later lookups of that name try the same files in the same order.
struct catalog_domains {
  catalog_file_list files;
  std::map<std::string, catalog_file *, std::less<>> resolved;
};

catalog_domains &loaded_domains()
{
  // Allocated on the first call and never destroyed, so the pointers handed out stay valid even
  // while the program exits.
  static auto *state = new catalog_domains; // translations point into it
  return *state;
}

bool is_ascii_letter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c)
{
  return c >= '0' && c <= '9';
}

bool is_present(const char *part)
{
  return part != nullptr && *part != '\0';
}

// Splits a NUL-separated list whose length counts the final NUL: "a\0b\0" with length 4 gives "a"
// and "b". An empty directory with length 1 still gives one entry. The views point into the
// caller's buffer.
std::vector<std::string_view> split_directories(const char *directories, std::size_t length)
{
  std::vector<std::string_view> list;
  std::string_view all(directories, length);
  while (!all.empty()) {
    std::size_t end = all.find('\0');
    list.push_back(all.substr(0, end));
    all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
  }
  return list;
}

std::string file_name_for(const std::vector<std::string_view> &directories, int mask,
                          const catalog_locale_parts &parts, const char *tail)
{
  std::string name;
  // Several directories are joined with ':' into a name that serves only as a key;
  // catalog_make_file_list marks such a record decided, so it is not opened.
  for (std::size_t i = 0; i < directories.size(); i++) {
    if (i != 0)
      name += ':';
    name += directories[i];
  }
  name += '/';
  name += parts.language;
  if (mask & locale_territory)
    name.append("_").append(parts.territory);
  if (mask & locale_codeset)
    name.append(".").append(parts.codeset);
  if (mask & locale_normalized_codeset)
    name.append(".").append(parts.normalized_codeset);
  if (mask & locale_modifier)
    name.append("@").append(parts.modifier);
  if (mask & locale_audience)
    name.append("+").append(parts.audience);
  if (mask & locale_special)
    name.append("+").append(parts.special);
  // Sponsor and revision share one comma, so a revision without a sponsor is written ",_rev".
  if (mask & (locale_sponsor | locale_revision)) {
    name += ',';
    if (mask & locale_sponsor)
      name += parts.sponsor;
    if (mask & locale_revision)
      name.append("_").append(parts.revision);
  }
  name += '/';
  name += tail;
  return name;
}

bool is_successor_mask(int m, int mask)
{
  // Accepts m only if it adds no part to mask, does not mix the two name forms, and does not hold
  // both spellings of the codeset, which would put two codesets in one file name.
  return (m & ~mask) == 0 && !((m & locale_form_two_parts) && (m & locale_form_one_parts)) &&
         (m & (locale_codeset | locale_normalized_codeset)) !=
             (locale_codeset | locale_normalized_codeset);
}

// Loads RECORD, and while it has no data its successors in turn.
void load_first_with_data(catalog_file *record)
{
  if (!record->decided)
    catalog_load_file(record);
  if (record->data != nullptr)
    return;
  // Successors after the first one with data are left undecided; catalog_find_message loads them
  // if a lookup gets that far.
  for (catalog_file *successor : record->successors) {
    if (!successor->decided)
      catalog_load_file(successor);
    if (successor->data != nullptr)
      return;
  }
}

} // namespace

bool catalog_locale_name_usable(const char *name)
{
  // The name becomes one component of a path, so it must not lead to another directory.
  return std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

// Keeps only ASCII letters and digits, in lower case, and puts "iso" before a result without
// letters: "UTF-8" gives "utf8" and "8859-1" gives "iso88591".
std::string catalog_normalize_codeset(const char *codeset, std::size_t length)
{
  std::string normalized;
  bool only_digits = true;
  for (std::size_t i = 0; i < length; i++) {
    char c = codeset[i];
    if (is_ascii_letter(c)) {
      only_digits = false;
      normalized += static_cast<char>(c | 0x20);
    } else if (is_ascii_digit(c)) {
      normalized += c;
    }
  }
  return only_digits ? "iso" + normalized : normalized;
}

// Splits the name in place by writing NULs over the separators. The parts point into the buffer,
// which must be writable and outlive them. "de_AT.UTF-8@euro" gives language "de", territory "AT",
// codeset "UTF-8", normalized codeset "utf8" and modifier "euro", and the mask has a bit for each
// part but the language.
int catalog_explode_name(char *name, catalog_locale_parts &parts)
{
  parts = catalog_locale_parts{};
  parts.language = name;
  char *cp = name;
  while (*cp != '\0' && *cp != '_' && *cp != '@' && *cp != '+' && *cp != ',')
    cp++;
  if (cp == name)
    return 0; // no language before the first separator: the name is all language

  // A '.' after the territory or an '@' selects form one, after which '+', ',' and '_' no longer
  // separate: in "de_AT.x+y" the codeset is "x+y".
  enum class form { undecided, one, two } syntax = form::undecided;
  int mask = 0;
  if (*cp == '_') {
    *cp++ = '\0';
    parts.territory = cp;
    while (*cp != '\0' && *cp != '.' && *cp != '@' && *cp != '+' && *cp != ',' && *cp != '_')
      cp++;
    mask |= locale_territory;
    if (*cp == '.') {
      syntax = form::one;
      *cp++ = '\0';
      parts.codeset = cp;
      while (*cp != '\0' && *cp != '@')
        cp++;
      mask |= locale_codeset;
      std::size_t length = static_cast<std::size_t>(cp - parts.codeset);
      if (length != 0) {
        parts.normalized_codeset = catalog_normalize_codeset(parts.codeset, length);
        // The length is needed because a following '@' has not been overwritten yet. The extra bit
        // is set only when the spellings differ, so a codeset already in normal form does not
        // yield the same file twice.
        if (std::string_view(parts.codeset, length) != parts.normalized_codeset)
          mask |= locale_normalized_codeset;
      }
    }
  }
  if (*cp == '@') {
    syntax = form::one;
    *cp++ = '\0';
    parts.modifier = cp;
    cp += std::strlen(cp);
    mask |= locale_modifier;
  } else if (syntax != form::one && *cp == '+') {
    syntax = form::two;
    *cp++ = '\0';
    parts.audience = cp;
    while (*cp != '\0' && *cp != '+' && *cp != ',' && *cp != '_')
      cp++;
    mask |= locale_audience;
  }
  if (syntax != form::one && (*cp == '+' || *cp == ',' || *cp == '_')) {
    if (*cp == '+') {
      *cp++ = '\0';
      parts.special = cp;
      while (*cp != '\0' && *cp != ',' && *cp != '_')
        cp++;
      mask |= locale_special;
    }
    if (*cp == ',') {
      *cp++ = '\0';
      parts.sponsor = cp;
      while (*cp != '\0' && *cp != '_')
        cp++;
      mask |= locale_sponsor;
    }
    if (*cp == '_') {
      *cp++ = '\0';
      parts.revision = cp;
      mask |= locale_revision;
    }
  }

  // A separator with nothing after it sets a bit for an empty part. Clearing it makes "de_" name
  // the same file as "de".
  if (!is_present(parts.territory))
    mask &= ~locale_territory;
  if (!is_present(parts.codeset))
    mask &= ~(locale_codeset | locale_normalized_codeset);
  if (!is_present(parts.modifier))
    mask &= ~locale_modifier;
  return mask;
}

// Returns the record already listed under the built name, or creates it and then, recursively, its
// successors. The list owns every record, and successors are plain pointers that may be shared
// between records.
catalog_file *catalog_make_file_list(catalog_file_list &list, const char *directories,
                                     std::size_t directories_length, int mask,
                                     const catalog_locale_parts &parts, const char *tail, bool allocate)
{
  std::vector<std::string_view> dirs = split_directories(directories, directories_length);
  std::string name = file_name_for(dirs, mask, parts, tail);
  if (auto it = list.find(name); it != list.end())
    return it->second.get();
  if (!allocate)
    return nullptr;

  auto owned = std::make_unique<catalog_file>();
  catalog_file *record = owned.get();
  record->file_name = name;
  // A record for several directories, or for both codeset spellings at once, stands for no single
  // file. It starts out decided and without data, so only its successors are loaded.
  record->decided = dirs.size() > 1 || (mask & (locale_codeset | locale_normalized_codeset)) ==
                                           (locale_codeset | locale_normalized_codeset);
  list.emplace(std::move(name), std::move(owned));

  // With one directory, mask itself is this record, so the successors start below it; with mask 0
  // there are none. With several directories, mask is included, because no single directory has
  // been tried with it yet.
  for (int m = dirs.size() == 1 ? mask - 1 : mask; m >= 0; m--) {
    if (!is_successor_mask(m, mask))
      continue;
    // Each mask goes through all directories before the next smaller one, so a fuller match in a
    // later directory comes before a language-only match in an earlier one.
    for (std::string_view dir : dirs) {
      std::string one(dir);
      record->successors.push_back(
          catalog_make_file_list(list, one.c_str(), one.size() + 1, m, parts, tail, true));
    }
  }
  return record;
}

catalog_file *catalog_find_domain(const char *directory, const char *locale, const char *tail)
{
  if (!catalog_locale_name_usable(locale))
    return nullptr;
  catalog_domains &state = loaded_domains();
  // The key uses the locale as asked for, before alias expansion, so a repeated request skips both
  // the alias lookup and the splitting.
  std::string exact = std::string(directory) + "/" + locale + "/" + tail;
  if (auto it = state.resolved.find(exact); it != state.resolved.end()) {
    load_first_with_data(it->second);
    return it->second;
  }

  std::string name = locale;
  if (const char *alias = catalog_expand_alias(locale)) {
    // The alias replaces the name in the path, so it has to pass the same test.
    if (!catalog_locale_name_usable(alias))
      return nullptr;
    name = alias;
  }
  catalog_locale_parts parts;
  // This writes into name, which is why a private copy was made. The records keep strings of their
  // own, so the copy may go when the function returns.
  int mask = catalog_explode_name(name.data(), parts);
  catalog_file *record = catalog_make_file_list(state.files, directory, std::strlen(directory) + 1,
                                                mask, parts, tail, true);
  state.resolved.emplace(std::move(exact), record);
  load_first_with_data(record);
  return record;
}
