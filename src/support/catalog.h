// Message catalogues: run-time translation of the system's messages through
// binary ".mo" files chosen by the user's locale.  A text domain names one
// set of catalogues, found under the directory bound to it; the debugger's
// own messages use the default domain, set at start-up.
#pragma once

// Categories as the lookups number them; any other number is "LC_XXX".
enum : int {
  catalog_lc_all = 0,
  catalog_lc_collate = 1,
  catalog_lc_ctype = 2,
  catalog_lc_monetary = 3,
  catalog_lc_numeric = 4,
  catalog_lc_time = 5,
  catalog_lc_messages = 6,
};

// Binds DOMAIN to DIRECTORY, or with a null DIRECTORY asks for its binding.
// Returns the domain's directory, or null for a null or empty domain or when
// memory runs out.
const char *catalog_bind_domain(const char *domain, const char *directory);
// Null only asks; "" or "messages" restores "messages".  Returns the default.
const char *catalog_set_domain(const char *domain);

// Each returns the translation of MSGID, or MSGID itself when no catalogue
// has one (null for a null MSGID).  A null DOMAIN is the default domain.
// errno is the same afterwards.  Translations stay valid for the process.
const char *catalog_lookup(const char *domain, const char *msgid, int category);
const char *catalog_translate(const char *domain, const char *msgid, int category);
const char *catalog_translate_in_domain(const char *domain, const char *msgid);
const char *catalog_translate_default(const char *msgid);

const char *catalog_category_name(int category);
// The user's language list for CATEGORY (named CATEGORY_NAME): the first
// non-empty of LANGUAGE, LC_ALL, the category's variable and LANG, else "C".
const char *catalog_guess_language(int category, const char *category_name);

// Number of catalogue files read so far.
extern int catalog_load_count;

// The translation of one of the debugger's messages.
inline const char *translate_message(const char *msgid)
{
  return catalog_translate_default(msgid);
}
