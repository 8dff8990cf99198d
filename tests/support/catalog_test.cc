// Message catalogues end to end: real catalogues compiled by msgfmt into a
// temporary locale tree, the language list and its fallbacks, both byte
// orders, damaged files, unsafe locale names and aliases; then the building
// blocks (name decomposition, codeset normalisation, categories, domains).

#include "support/catalog.h"
#include "support/catalog_files.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using messages = std::vector<std::pair<std::string, std::string>>;

// Checks message lookup against real files. Each fixture test gets a temporary directory, and
// SetUp binds the domain to the locale tree inside it. A test then puts catalogues there, either
// through msgfmt or as bytes laid out by hand, selects a locale through the environment and
// translates. A hit is compared as text, while a miss is mostly compared by address, because the
// lookup hands back the msgid pointer it was given. Environment, domain binding and working
// directory are process-wide state, so they must be set before the lookup that depends on them.
// The plain tests at the end need no catalogue files.
constexpr const char test_domain[] = "wyrtest";
// The part of a catalogue's path below its locale directory, as catalog_find_domain wants it. It
// spells out test_domain, so the two have to change together, along with catalog_path.
constexpr const char test_tail[] = "LC_MESSAGES/wyrtest.mo";

void write_file(const fs::path &path, const std::string &bytes)
{
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string read_file(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Escapes just the quote and the backslash, so say "hi" becomes "say \"hi\"" inside the outer
// quotes. A line break would pass through raw and end the PO string early, so callers pass
// single-line texts.
std::string po_quoted(const std::string &text)
{
  std::string out = "\"";
  for (char c : text)
    out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  return out + "\"";
}

// A catalogue as built by hand: ENTRIES sorted by id, with HASH as its hash
// table (each word 0 or 1 + an index).
std::string make_catalog(const messages &entries, const std::vector<std::uint32_t> &hash)
{
  // The header is seven 32-bit words, hence 28 bytes, and each table entry is a length and an
  // offset, hence 8 bytes. For two entries and no hash table the id table is at 28, the
  // translation table at 44, and the hash table and strings both start at 60.
  auto n = static_cast<std::uint32_t>(entries.size());
  std::uint32_t ids = 28, translations = ids + 8 * n, hash_at = translations + 8 * n;
  std::uint32_t strings = hash_at + 4 * static_cast<std::uint32_t>(hash.size());
  std::vector<std::uint32_t> words = {0x950412DE, 0, n, ids, translations,
                                      static_cast<std::uint32_t>(hash.size()), hash_at};
  std::string text;
  std::vector<std::uint32_t> id_table, translation_table;
  for (const auto &[id, translation] : entries) {
    // The offset is taken before the string is appended, so it points at the string's first byte.
    // The stored length leaves out the NUL that follows the string in the file.
    id_table.insert(id_table.end(), {static_cast<std::uint32_t>(id.size()),
                                     strings + static_cast<std::uint32_t>(text.size())});
    text += id + '\0';
  }
  // A second pass puts the translations after the last id, so offsets simply go on counting from
  // the current size of the text.
  for (const auto &[id, translation] : entries) {
    translation_table.insert(translation_table.end(),
                             {static_cast<std::uint32_t>(translation.size()),
                              strings + static_cast<std::uint32_t>(text.size())});
    text += translation + '\0';
  }
  // The order of these three inserts must match the offsets computed above: ids, translations,
  // hash. The words are then copied as they lie in memory, which gives a catalogue in the byte
  // order of the host.
  words.insert(words.end(), id_table.begin(), id_table.end());
  words.insert(words.end(), translation_table.begin(), translation_table.end());
  words.insert(words.end(), hash.begin(), hash.end());
  std::string bytes(reinterpret_cast<const char *>(words.data()), words.size() * 4);
  return bytes + text;
}

// Overwrites four bytes in host byte order, matching make_catalog. There is no bounds check, so
// the offset plus 4 must lie within the string. Copying with memcpy avoids demands on alignment.
void put_word(std::string &bytes, std::size_t offset, std::uint32_t value)
{
  std::memcpy(bytes.data() + offset, &value, 4);
}

class catalog_test : public ::testing::Test {
protected:
  fs::path root;
  fs::path locales;
  // Holds just those locale variables that were set before the test; a name missing here tells
  // TearDown to unset the variable instead of giving it an empty value.
  std::map<std::string, std::string> saved_environment;
  static constexpr const char *locale_variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

  void SetUp() override
  {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and afterwards
    // the pattern is the name of the new directory.
    std::string pattern = (fs::temp_directory_path() / "wyr-catalog-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    locales = root / "locale";
    fs::create_directories(locales);
    for (const char *name : locale_variables)
      if (const char *value = std::getenv(name))
        saved_environment[name] = value;
    // Each test has a new directory, so the domain is bound again here, replacing the binding an
    // earlier test left behind.
    ASSERT_NE(catalog_bind_domain(test_domain, locales.c_str()), nullptr);
  }

  void TearDown() override
  {
    for (const char *name : locale_variables) {
      auto it = saved_environment.find(name);
      if (it != saved_environment.end())
        setenv(name, it->second.c_str(), 1);
      else
        unsetenv(name);
    }
    fs::remove_all(root);
  }

  // Sets exactly the given locale variables and clears the others.
  void use_locale(std::map<std::string, std::string> values)
  {
    for (const char *name : locale_variables) {
      auto it = values.find(name);
      if (it != values.end())
        setenv(name, it->second.c_str(), 1);
      else
        unsetenv(name);
    }
  }

  // Mirrors the layout the lookup expects, directory/locale/LC_MESSAGES/domain.mo, so that files
  // written here are the ones it finds.
  fs::path catalog_path(const fs::path &directory, const std::string &locale)
  {
    return directory / locale / "LC_MESSAGES" / (std::string(test_domain) + ".mo");
  }

  // Writes a PO source with a charset header, then has msgfmt turn it into a catalogue. The source
  // goes into root, outside the bound tree. An empty directory argument means the bound tree;
  // passing another one plants a catalogue where lookups must not reach. The function returns void
  // because ASSERT_EQ leaves it with a plain return.
  void compile(const std::string &locale, const messages &entries, const std::string &options = "",
               const fs::path &directory = {})
  {
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    for (const auto &[id, translation] : entries)
      po += "msgid " + po_quoted(id) + "\nmsgstr " + po_quoted(translation) + "\n\n";
    fs::path source = root / (locale + ".po");
    write_file(source, po);
    fs::path target = catalog_path(directory.empty() ? locales : directory, locale);
    fs::create_directories(target.parent_path());
    // The paths are quoted for the shell but the options are not, so one string can carry several
    // options or none.
    std::string command = "msgfmt " + options + " -o '" + target.string() + "' '" + source.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  const char *translate(const char *msgid)
  {
    return catalog_translate_in_domain(test_domain, msgid);
  }
};

TEST_F(catalog_test, a_catalogue_translates_and_leaves_unknown_ids_alone)
{
  compile("de", {{"Hello", "Hallo"}, {"Quit anyway? ", "Trotzdem beenden? "}});
  use_locale({{"LANG", "de"}});
  EXPECT_STREQ(translate("Hello"), "Hallo");
  EXPECT_STREQ(translate("Quit anyway? "), "Trotzdem beenden? ");
  const char *absent = "Not in the catalogue";
  // EXPECT_EQ on two char pointers compares addresses, so this demands the very pointer passed in
  // and not a copy of equal text.
  EXPECT_EQ(translate(absent), absent);
  EXPECT_EQ(translate(nullptr), nullptr);
}

TEST_F(catalog_test, lookups_leave_errno_as_it_was)
{
  compile("de", {{"Hello", "Hallo"}});
  use_locale({{"LANGUAGE", "xx:de"}}); // xx has no catalogue: opens fail
  // The value is set just before the call and is one that a failed open of a missing file would
  // not produce, so a leaked errno from the search for xx would show.
  errno = ENOTTY;
  EXPECT_STREQ(translate("Hello"), "Hallo");
  EXPECT_EQ(errno, ENOTTY);
}

TEST_F(catalog_test, the_c_locale_opens_no_file)
{
  // These catalogues exist so that a lookup which did open a file for C or POSIX would give a
  // visible wrong text and not merely fail to find one.
  compile("C", {{"Hello", "must not be read"}});
  compile("POSIX", {{"Hello", "must not be read"}});
  compile("de", {{"Hello", "Hallo"}});
  const char *hello = "Hello";
  // The last two settings also name de, which has a catalogue: LC_ALL must win over LANG, and C in
  // a LANGUAGE list must end the search before de is reached.
  for (std::map<std::string, std::string> env :
       std::vector<std::map<std::string, std::string>>{
           {{"LANG", "C"}}, {{"LANG", "POSIX"}}, {{"LC_ALL", "C"}, {"LANG", "de"}}, {{"LANGUAGE", "C:de"}}}) {
    use_locale(env);
    // The counter is compared with its value just before the lookup because it keeps counting
    // across tests.
    int loads = catalog_load_count;
    EXPECT_EQ(translate(hello), hello);
    EXPECT_EQ(catalog_load_count, loads);
  }
  use_locale({});
  EXPECT_EQ(translate(hello), hello) << "no variable set means C";
}

TEST_F(catalog_test, the_language_list_falls_back_in_order)
{
  compile("sv", {{"Hello", "Hej"}});
  compile("de", {{"Hello", "Hallo"}, {"Bye", "Tschuess"}});
  // Hello is in both catalogues and must come from sv, the first in the list. Bye is missing from
  // sv, so the search moves on to de for that one message.
  use_locale({{"LANGUAGE", "sv:de"}, {"LANG", "fr"}});
  EXPECT_STREQ(translate("Hello"), "Hej");
  EXPECT_STREQ(translate("Bye"), "Tschuess");
  // Empty items between the colons and a language without a catalogue are passed over until de
  // answers.
  use_locale({{"LANGUAGE", "::nowhere::de:"}});
  EXPECT_STREQ(translate("Hello"), "Hallo");
}

TEST_F(catalog_test, a_full_locale_name_tries_its_variants_from_most_to_least_specific)
{
  compile("de_DE.iso88591", {{"One", "Eins (iso88591)"}});
  compile("de", {{"One", "Eins"}, {"Two", "Zwei"}});
  compile("fr", {{"Two", "Deux"}});
  // LC_MESSAGES has to win over LANG: if fr were used, Two would come out as Deux. Two is also
  // absent from the iso88591 catalogue, so Zwei proves the fallback to plain de.
  use_locale({{"LANGUAGE", ""}, {"LC_MESSAGES", "de_DE.ISO-8859-1"}, {"LANG", "fr"}});
  EXPECT_STREQ(translate("One"), "Eins (iso88591)");
  EXPECT_STREQ(translate("Two"), "Zwei");
  // Later lookups of the same locale search the same files in the same order.
  EXPECT_STREQ(translate("One"), "Eins (iso88591)");

  catalog_file *record = catalog_find_domain(locales.c_str(), "de_DE.ISO-8859-1", test_tail);
  ASSERT_NE(record, nullptr);
  std::vector<std::string> tried;
  // A file name ends in locale/LC_MESSAGES/wyrtest.mo, so going up two levels and taking the last
  // component gives the locale variant. The codeset is tried as written, then normalised, then
  // left out, and the whole round is repeated without the territory.
  for (catalog_file *successor : record->successors)
    tried.push_back(fs::path(successor->file_name).parent_path().parent_path().filename().string());
  EXPECT_EQ(tried, (std::vector<std::string>{"de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE",
                                             "de.ISO-8859-1", "de.iso88591", "de"}));
  EXPECT_TRUE(record->decided) << "the name with both codesets is never read";
}

TEST_F(catalog_test, both_byte_orders_and_both_search_methods_give_the_same_translations)
{
  messages entries;
  // Ids run from 0 to 39, which makes "message 40" a near miss that must stay untranslated under
  // each search method.
  for (int i = 0; i < 40; i++)
    entries.emplace_back("message " + std::to_string(i), "Nachricht " + std::to_string(i));
  compile("le", entries, "--endianness=little");
  compile("be", entries, "--endianness=big");
  compile("nohash", entries, "--no-hash");
  for (const char *locale : {"le", "be", "nohash"}) {
    SCOPED_TRACE(locale);
    use_locale({{"LANGUAGE", locale}});
    for (const auto &[id, translation] : entries)
      EXPECT_STREQ(translate(id.c_str()), translation.c_str());
    EXPECT_STREQ(translate("message 40"), "message 40");
  }
  catalog_file *big = catalog_find_domain(locales.c_str(), "be", test_tail);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(big->data, nullptr);
  // Only a catalogue whose order differs from the host's needs swapping, so the expected flag
  // depends on the machine running the test.
  EXPECT_EQ(big->data->byte_swapped, std::endian::native == std::endian::little);
}

TEST_F(catalog_test, a_damaged_catalogue_counts_as_none)
{
  const messages entries = {{"apple", "Apfel"}, {"pear", "Birne"}};
  const std::string good = make_catalog(entries, {});
  // Layout: header, id table at 28, translations at 44, strings from 60.
  const std::size_t apple_end = 60 + 5;
  struct damage_case {
    const char *what;
    std::function<void(std::string &)> damage;
  };
  // The intact file is 83 bytes long. Several values are chosen to wrap in 32-bit arithmetic:
  // 0x20000000 strings times 8 bytes gives 0, and a table at 0xFFFFFFF8 plus its 16 bytes ends at
  // 8. A bounds check that adds or multiplies without care would accept both. Offset 28 holds the
  // length of apple and offset 32 its position.
  const std::vector<damage_case> cases = {
      {"shorter than a header", [](std::string &b) { b.resize(27); }},
      {"tables cut off", [](std::string &b) { b.resize(40); }},
      {"last string cut off", [](std::string &b) { b.resize(b.size() - 1); }},
      {"wrong magic", [](std::string &b) { put_word(b, 0, 0x12345678); }},
      {"unknown revision", [](std::string &b) { put_word(b, 4, 1); }},
      {"string count past the file", [](std::string &b) { put_word(b, 8, 0x20000000); }},
      {"table offset wrapping around", [](std::string &b) { put_word(b, 12, 0xFFFFFFF8); }},
      {"string offset past the file", [](std::string &b) { put_word(b, 32, 0x7FFFFFF0); }},
      {"string length past the file", [](std::string &b) { put_word(b, 28, 0xFFFFFFFF); }},
      {"string without its NUL", [=](std::string &b) { b[apple_end] = 'X'; }},
      {"hash table past the file",
       [](std::string &b) {
         // Five hash words are announced at 65536, far beyond the end of the file.
         put_word(b, 20, 5);
         put_word(b, 24, 0x10000);
       }},
      {"hash entry past the tables",
       [](std::string &b) {
         // The three words lie inside the file, so the table bounds hold and only its contents are
         // bad. With two strings a hash word may be 0, 1 or 2, and 5 or 71 would index past the
         // tables.
         put_word(b, 20, 3);
         put_word(b, 24, 44); // the translation table read as hash words: 5, 71, 5
       }},
  };
  write_file(catalog_path(locales, "good"), good);
  use_locale({{"LANGUAGE", "good"}});
  // Without this check the loop could pass because make_catalog itself was wrong and nothing it
  // built could be read.
  ASSERT_STREQ(translate("pear"), "Birne") << "the undamaged catalogue works";
  for (std::size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].what);
    std::string bytes = good;
    cases[i].damage(bytes);
    // Each case gets a locale name of its own, so that no result remembered for an earlier file
    // can answer for this one.
    std::string locale = "bad" + std::to_string(i);
    write_file(catalog_path(locales, locale), bytes);
    use_locale({{"LANGUAGE", locale}});
    int loads = catalog_load_count;
    const char *apple = "apple";
    EXPECT_EQ(translate(apple), apple);
    EXPECT_EQ(translate("pear"), std::string_view("pear"));
    // A refused catalogue must not count as loaded, even after two lookups.
    EXPECT_EQ(catalog_load_count, loads);
  }
}

TEST_F(catalog_test, a_damaged_real_catalogue_counts_as_none)
{
  compile("whole", {{"Hello", "Hallo"}, {"Bye", "Tschuess"}});
  std::string bytes = read_file(catalog_path(locales, "whole"));
  // The last length leaves the header whole but removes everything it points to.
  for (std::size_t length : {bytes.size() / 2, bytes.size() - 1, std::size_t{28}}) {
    SCOPED_TRACE(length);
    std::string locale = "cut" + std::to_string(length);
    write_file(catalog_path(locales, locale), bytes.substr(0, length));
    use_locale({{"LANGUAGE", locale}});
    const char *hello = "Hello";
    EXPECT_EQ(translate(hello), hello);
  }
}

TEST_F(catalog_test, a_hash_table_without_empty_slots_ends_the_search)
{
  // Each of the three slots holds 1, meaning string 0, and none holds 0, the mark of an empty
  // slot. A search for an absent id that stopped at empty slots alone would go round for ever.
  write_file(catalog_path(locales, "full"), make_catalog({{"a", "b"}}, {1, 1, 1}));
  use_locale({{"LANGUAGE", "full"}});
  EXPECT_STREQ(translate("a"), "b");
  const char *absent = "zzz";
  EXPECT_EQ(translate(absent), absent);
}

TEST_F(catalog_test, locale_names_never_lead_outside_the_bound_directory)
{
  // Both files lie exactly where an unchecked name would lead: locale/../evil and locale/..
  // resolve to places under root. An escape would therefore show up as translated text.
  compile("evil", {{"Hello", "escaped via a/"}}, "", root);
  write_file(root / "LC_MESSAGES" / (std::string(test_domain) + ".mo"),
             make_catalog({{"Hello", "escaped via .."}}, {}));
  for (const char *language : {"../evil", "..", "./../evil", "/tmp"}) {
    SCOPED_TRACE(language);
    use_locale({{"LANGUAGE", language}});
    const char *hello = "Hello";
    EXPECT_EQ(translate(hello), hello);
  }
}

TEST_F(catalog_test, aliases_name_other_locales)
{
  compile("de", {{"Hello", "Hallo"}});
  compile("evil", {{"Hello", "escaped via an alias"}}, "", root);
  // The file mixes usable and unusable lines: a comment, a blank line, leading blanks, a tab as
  // separator, surplus words, an overlong line and a name without a value. Just two of them may
  // become aliases.
  std::string long_line(2000, 'x');
  write_file(root / "aliases" / "locale.alias",
             "# comment line\n\n   Deutsch-Test\tde extra words\n" + long_line +
                 " de\nlonely-alias\nsneaky-test ../evil\n");
  std::string directory = (root / "aliases").string();
  EXPECT_EQ(catalog_read_alias_file(directory.data(), directory.size()), 2u);
  // The alias is found whatever its letter case, and its value ends at the first blank, so the
  // extra words are dropped.
  EXPECT_STREQ(catalog_expand_alias("deutsch-TEST"), "de");
  EXPECT_EQ(catalog_expand_alias("lonely-alias"), nullptr);

  use_locale({{"LANGUAGE", "deutsch-test"}});
  EXPECT_STREQ(translate("Hello"), "Hallo");
  // An alias must not get round the check on locale names: ../evil would reach the catalogue
  // compiled into root above.
  use_locale({{"LANGUAGE", "sneaky-test"}});
  const char *hello = "Hello";
  EXPECT_EQ(translate(hello), hello);
}

TEST_F(catalog_test, a_relative_directory_is_taken_from_the_working_directory)
{
  compile("de", {{"Hello", "Hallo"}});
  fs::path previous = fs::current_path();
  // The bound tree is root/locale, so from root the relative name means the same directory that
  // SetUp bound by its absolute path.
  fs::current_path(root);
  catalog_bind_domain(test_domain, "locale");
  use_locale({{"LANG", "de"}});
  EXPECT_STREQ(translate("Hello"), "Hallo");
  // Goes back before TearDown deletes root, which would otherwise be the working directory of the
  // process.
  fs::current_path(previous);
}

TEST_F(catalog_test, the_default_domain_serves_translate_message)
{
  compile("de", {{"Hello", "Hallo"}});
  use_locale({{"LANG", "de"}});
  // A null name asks for the current domain without changing it. The answer is copied into a
  // string so that it outlives the changes below and can be put back at the end.
  std::string previous = catalog_set_domain(nullptr);
  EXPECT_STREQ(catalog_set_domain(test_domain), test_domain);
  EXPECT_STREQ(translate_message("Hello"), "Hallo");
  // A null domain stands for the current default, so this must agree with translate_message.
  EXPECT_STREQ(catalog_translate(nullptr, "Hello", catalog_lc_messages), "Hallo");
  EXPECT_STREQ(catalog_set_domain(""), "messages");
  EXPECT_STREQ(catalog_set_domain(nullptr), "messages");
  catalog_set_domain(previous.c_str());
}

TEST(catalog_domains, binding_and_asking)
{
  EXPECT_EQ(catalog_bind_domain(nullptr, "/x"), nullptr);
  EXPECT_EQ(catalog_bind_domain("", "/x"), nullptr);
  // A null directory asks instead of binding. A domain that was never bound reports the default
  // directory, and one bound twice reports the later directory.
  EXPECT_STREQ(catalog_bind_domain("never-bound-domain", nullptr), "/usr/local/share/locale");
  EXPECT_STREQ(catalog_bind_domain("bound-domain", "/first"), "/first");
  EXPECT_STREQ(catalog_bind_domain("bound-domain", "/second"), "/second");
  EXPECT_STREQ(catalog_bind_domain("bound-domain", nullptr), "/second");
}

TEST(catalog_names, categories_have_their_names)
{
  const char *expected[] = {"LC_ALL",     "LC_COLLATE", "LC_CTYPE",   "LC_MONETARY",
                            "LC_NUMERIC", "LC_TIME",    "LC_MESSAGES"};
  // The array index is the category number, so the order of the names matters. Numbers on either
  // side of the range get the placeholder name.
  for (int i = 0; i < 7; i++)
    EXPECT_STREQ(catalog_category_name(i), expected[i]);
  EXPECT_STREQ(catalog_category_name(7), "LC_XXX");
  EXPECT_STREQ(catalog_category_name(-1), "LC_XXX");
}

TEST(catalog_names, codesets_normalise_to_lower_case_letters_and_digits)
{
  // A codeset made of digits alone gains the prefix iso, so 8859-1 and ISO-8859-1 end up the same.
  const std::pair<const char *, const char *> cases[] = {
      {"ISO-8859-1", "iso88591"}, {"8859-1", "iso88591"}, {"UTF-8", "utf8"}, {"eucJP", "eucjp"}};
  for (const auto &[codeset, normalized] : cases)
    EXPECT_EQ(catalog_normalize_codeset(codeset, std::strlen(codeset)), normalized) << codeset;
}

TEST(catalog_names, locale_names_split_into_their_parts)
{
  struct explode_case {
    const char *name;
    int mask;
    std::vector<const char *> parts; // language, territory, codeset, modifier, audience, special,
                                     // sponsor, revision
    const char *normalized;
  };
  // A null part means its separator did not occur, while an empty one means nothing followed it.
  // The mask reports non-empty parts only: "de_" has an empty territory and mask 0. The normalised
  // bit is set only when normalising changed the codeset, so utf8 lacks it though the normalised
  // text is filled in. With nothing before the underscore, "_DE" stays whole as the language.
  const explode_case cases[] = {
      {"de", 0, {"de", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, ""},
      {"de_DE.ISO-8859-1@euro",
       locale_territory | locale_codeset | locale_normalized_codeset | locale_modifier,
       {"de", "DE", "ISO-8859-1", "euro", nullptr, nullptr, nullptr, nullptr},
       "iso88591"},
      {"de_DE.utf8", locale_territory | locale_codeset,
       {"de", "DE", "utf8", nullptr, nullptr, nullptr, nullptr, nullptr},
       "utf8"},
      {"de_", 0, {"de", "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, ""},
      {"de_DE.@", locale_territory, {"de", "DE", "", "", nullptr, nullptr, nullptr, nullptr}, ""},
      {"fr_FR+aud+spec,spon_rev",
       locale_territory | locale_audience | locale_special | locale_sponsor | locale_revision,
       {"fr", "FR", nullptr, nullptr, "aud", "spec", "spon", "rev"},
       ""},
      {"_DE", 0, {"_DE", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, ""},
  };
  for (const explode_case &c : cases) {
    SCOPED_TRACE(c.name);
    // The call takes a writable buffer, so it gets a copy and not the literal. The copy lives as
    // long as the parts that are read from it.
    std::string name = c.name;
    catalog_locale_parts parts;
    EXPECT_EQ(catalog_explode_name(name.data(), parts), c.mask);
    // The order here must follow the order of the expected parts in the table, since the two are
    // compared by index.
    const char *got[] = {parts.language, parts.territory, parts.codeset, parts.modifier,
                         parts.audience, parts.special,   parts.sponsor, parts.revision};
    for (std::size_t i = 0; i < c.parts.size(); i++) {
      if (c.parts[i] == nullptr)
        EXPECT_EQ(got[i], nullptr) << "part " << i;
      else
        EXPECT_STREQ(got[i], c.parts[i]) << "part " << i;
    }
    EXPECT_EQ(parts.normalized_codeset, c.normalized);
  }
}

} // namespace
