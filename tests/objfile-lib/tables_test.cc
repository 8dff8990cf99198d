// The library's hash table (hash values, look-up with creation and copies,
// replacement, walks) and the string table of a string section being
// written, counted and plain, with what it writes.

#include "objfile-lib/kaz.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(hash_values, of_the_empty_and_a_one_byte_name)
{
  // The expected values are literals, so a change to the hash function shows here even if the
  // table still works with it.
  EXPECT_EQ(kaz_hash_string(""), 0u);
  EXPECT_EQ(kaz_hash_string("a"), 0xC9A064u);
}

// Counts the entries built since the last reset, across whatever tables use counting_constructor.
// It is a global because the constructor receives only the entry, the table and the name.
int constructed = 0;

// Counts the call and leaves the real work to kaz_hash_new_entry, so the table under test behaves
// as usual while a test can tell a newly built entry from one that was found.
kaz_hash_entry *counting_constructor(kaz_hash_entry *entry, kaz_hash_table *table,
                                     const char *name)
{
  constructed++;
  return kaz_hash_new_entry(entry, table, name);
}

// Asks for a single bucket, so the few names a test enters start out in one chain. That makes the
// order within a chain and the comparison of names matter, which a wide table would mostly hide.
struct hash_table : testing::Test {
  kaz_hash_table table{};
  void SetUp() override
  {
    // The counter outlives each test, so it has to go back to zero before the new table can build
    // anything.
    constructed = 0;
    ASSERT_TRUE(kaz_hash_setup_sized(&table, counting_constructor, 1));
  }
  void TearDown() override { kaz_hash_release(&table); }
};

TEST_F(hash_table, lookups_create_once_and_may_copy_the_name)
{
  // The third argument asks for the entry to be created if it is missing, the fourth for the name
  // to be copied. With neither, a miss gives null and must not run the constructor, which the
  // count of 0 confirms.
  EXPECT_EQ(kaz_hash_lookup(&table, "alpha", false, false), nullptr);
  EXPECT_EQ(constructed, 0);
  kaz_hash_entry *alpha = kaz_hash_lookup(&table, "alpha", true, false);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(kaz_hash_lookup(&table, "alpha", true, false), alpha);
  EXPECT_EQ(kaz_hash_lookup(&table, "alpha", false, false), alpha);
  // Of the four look-ups of "alpha", one missed without creating, one built the entry and two
  // found it again, so the constructor has run once.
  EXPECT_EQ(constructed, 1);
  EXPECT_EQ(alpha->hash, kaz_hash_string("alpha"));

  // A writable array rather than a literal, because the test overwrites it after the entry is
  // made.
  char name[] = "beta";
  kaz_hash_entry *beta = kaz_hash_lookup(&table, name, true, true);
  ASSERT_NE(beta, nullptr);
  EXPECT_NE(beta->name, name);
  // "zeta" is as long as "beta", so it fits the five bytes of the array. If the entry still
  // pointed at the caller's text it would now be called "zeta", and the checks below would fail.
  std::strcpy(name, "zeta");
  EXPECT_STREQ(beta->name, "beta");
  EXPECT_EQ(kaz_hash_lookup(&table, "beta", false, false), beta);
  EXPECT_EQ(kaz_hash_lookup(&table, "zeta", false, false), nullptr);
}

TEST_F(hash_table, walks_go_newest_first_and_stop_when_asked)
{
  // Literals last for the whole program, so the table can be told not to copy them.
  for (const char *name : {"one", "two", "three"})
    ASSERT_NE(kaz_hash_lookup(&table, name, true, false), nullptr);
  std::vector<std::string> seen;
  kaz_hash_walk(
      &table,
      [](kaz_hash_entry *entry, void *data) {
        auto *seen = static_cast<std::vector<std::string> *>(data);
        // The name is recorded before the answer is given, so the visit that ends the walk is also
        // in the list. After "three" the size is 1 and the walk goes on; after "two" it is 2 and
        // the walk stops before "one".
        seen->push_back(entry->name);
        return seen->size() < 2;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"three", "two"}));
}

TEST_F(hash_table, replace_puts_a_new_entry_in_the_old_ones_place)
{
  kaz_hash_entry *old_entry = kaz_hash_lookup(&table, "name", true, false);
  // Chains run newest first, so this second entry stands ahead of "name". The replacement then has
  // to mend a link in the middle of a chain and not only the head of the bucket.
  ASSERT_NE(kaz_hash_lookup(&table, "later", true, false), nullptr);
  // The replacement comes from the table's own pool, so the test has nothing to free separately.
  auto *new_entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(&table, sizeof(kaz_hash_entry)));
  ASSERT_NE(new_entry, nullptr);
  *new_entry = *old_entry;
  // The structure copy above has already carried over the name, hash and next link. Without the
  // link, whatever followed the old entry would drop out of the chain.
  kaz_hash_replace(&table, old_entry, new_entry);
  EXPECT_EQ(kaz_hash_lookup(&table, "name", false, false), new_entry);
  EXPECT_NE(kaz_hash_lookup(&table, "later", false, false), nullptr);
}

TEST_F(hash_table, names_that_share_a_hash_are_told_apart)
{
  // The two names have the same full hash, not merely the same bucket, so comparing hashes cannot
  // separate them and the look-up has to compare the text. This is an ASSERT because the rest of
  // the test means nothing if the hashes differ.
  ASSERT_EQ(kaz_hash_string("f_10"), kaz_hash_string("f_53"));
  kaz_hash_entry *first = kaz_hash_lookup(&table, "f_10", true, false);
  kaz_hash_entry *second = kaz_hash_lookup(&table, "f_53", true, false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(kaz_hash_lookup(&table, "f_10", false, false), first);
  EXPECT_EQ(kaz_hash_lookup(&table, "f_53", false, false), second);
  // Asking for creation and a copy changes nothing when the name is already there: the existing
  // entry comes back.
  EXPECT_EQ(kaz_hash_lookup(&table, "f_10", true, true), first);
}

// Entries name_0, name_1, ... made by lookups, enough for the buckets to grow.
constexpr unsigned large_count = 3 * kaz_hash_default_size;

// Returns the entries in the order they were made, so that element i belongs to name_i. The tests
// rely on that index as the age of an entry.
std::vector<kaz_hash_entry *> fill_large(kaz_hash_table *table)
{
  std::vector<kaz_hash_entry *> made;
  for (unsigned i = 0; i < large_count; i++) {
    std::string name = "name_" + std::to_string(i);
    // The name must be copied, since the local string is gone at the end of each pass.
    made.push_back(kaz_hash_lookup(table, name.c_str(), true, true));
    // A failed look-up is reported but its null stays in the list, so later indexes still match
    // their names.
    if (made.back() == nullptr)
      ADD_FAILURE() << name;
  }
  return made;
}

TEST(hash_growth, a_large_table_grows_and_still_finds_walks_and_replaces_every_entry)
{
  kaz_hash_table table{};
  ASSERT_TRUE(kaz_hash_setup(&table, kaz_hash_new_entry));
  constexpr unsigned count = large_count;
  std::vector<kaz_hash_entry *> made = fill_large(&table);
  // Confirms that the buckets really grew; otherwise the checks below would say nothing about
  // entries moved to new buckets.
  EXPECT_GT(table.bucket_count, kaz_hash_default_size);
  for (unsigned i = 0; i < count; i++) {
    std::string name = "name_" + std::to_string(i);
    // Finding the same pointer, not just an equal name, shows that growth relinks the entries and
    // does not copy them. Callers may therefore keep entry pointers while the table grows.
    ASSERT_EQ(kaz_hash_lookup(&table, name.c_str(), false, false), made[i]) << name;
  }
  unsigned walked = 0;
  kaz_hash_walk(
      &table,
      [](kaz_hash_entry *, void *data) {
        ++*static_cast<unsigned *>(data);
        return true;
      },
      &walked);
  EXPECT_EQ(walked, count);
  // Past the default size the entries come from slabs: entries made one
  // after another lie one after another, but where a slab ends.
  unsigned apart = 0;
  // The addresses are compared as integers because neighbouring entries may come from separate
  // allocations, where pointer arithmetic from one to the other is not defined.
  for (unsigned i = kaz_hash_default_size + 2; i < count; i++)
    if (reinterpret_cast<std::uintptr_t>(made[i])
        != reinterpret_cast<std::uintptr_t>(made[i - 1]) + sizeof(kaz_hash_entry))
      apart++;
  // Each end of a slab costs one gap. Allowing three leaves room for slab changes but fails if
  // entries were allocated one at a time.
  EXPECT_LE(apart, 3u);
  auto *stand_in =
      static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(&table, sizeof(kaz_hash_entry)));
  *stand_in = *made[0];
  // The oldest entry was linked in before the growth, so the replacement must look for it under
  // the present bucket count.
  kaz_hash_replace(&table, made[0], stand_in);
  EXPECT_EQ(kaz_hash_lookup(&table, "name_0", false, false), stand_in);
  kaz_hash_release(&table);
}

// What a walk must visit: buckets in order, each chain followed from the
// live links after every visit, so that what the visitor changes shows.
void plain_walk(kaz_hash_table *table, bool (*function)(kaz_hash_entry *, void *), void *data)
{
  // Both the bucket count and the bucket array are read afresh on each pass, and the next link
  // only after the visitor returns. If a visitor makes the table grow, the walk goes on in the new
  // buckets from the index it had reached.
  for (std::uint32_t i = 0; i < table->bucket_count; i++)
    for (kaz_hash_entry *entry = table->buckets[i]; entry != nullptr; entry = entry->next)
      if (!function(entry, data))
        return;
}

// A visitor that records names and changes the table on some visits.
struct changing_visit {
  enum change { none, add, replace_later, remove_later, stop };
  kaz_hash_table *table;
  change kind;
  // The change is made on visits whose number is a multiple of this: with 41, on visits 41, 82,
  // 123 and so on. It must not be zero, as it is used as a divisor.
  unsigned every;
  std::vector<std::string> seen;
  // Number of the next added_ name to try. It carries on from one change to the next, so no name
  // is tried twice in a walk.
  unsigned made = 0;
};

bool visit_and_change(kaz_hash_entry *entry, void *data)
{
  auto *visit = static_cast<changing_visit *>(data);
  // Recorded before any change, so the list holds the order of visits whatever the visitor does to
  // the table afterwards.
  visit->seen.push_back(entry->name);
  if (visit->seen.size() % visit->every != 0)
    return true;
  kaz_hash_table *table = visit->table;
  switch (visit->kind) {
  case changing_visit::none:
    break;
  case changing_visit::add: {
    // A name for the next bucket, which the walk has not reached; copied,
    // as each table owns its own.
    std::uint32_t next_bucket = (entry->hash % table->bucket_count + 1) % table->bucket_count;
    // Tries added_0, added_1 and so on until a name hashes into the wanted bucket. With 1021
    // buckets and an entry in bucket 5 the target is bucket 6; from bucket 1020 the remainder
    // wraps round to bucket 0.
    std::string name;
    do
      name = "added_" + std::to_string(visit->made++);
    while (kaz_hash_string(name.c_str()) % table->bucket_count != next_bucket);
    kaz_hash_lookup(table, name.c_str(), true, true);
    break;
  }
  case changing_visit::replace_later:
  case changing_visit::remove_later:
    // The entry after this one in its chain, or the head of the next
    // non-empty bucket: one the walk has not reached yet.
    for (std::uint32_t i = entry->hash % table->bucket_count; i < table->bucket_count; i++) {
      // In the entry's own bucket only what follows it is still to come, so the search starts at
      // its next link; in the buckets after that it starts at the head. If nothing follows
      // anywhere, the loop runs out and the table is left as it is.
      kaz_hash_entry *later = i == entry->hash % table->bucket_count ? entry->next
                                                                      : table->buckets[i];
      if (later == nullptr)
        continue;
      if (visit->kind == changing_visit::remove_later) {
        // Putting the entry's own successor in its place unlinks it: whatever pointed at the entry
        // now points past it, or at null if it was the last of its chain.
        kaz_hash_replace(table, later, later->next);
      } else {
        auto *fresh =
            static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(kaz_hash_entry)));
        *fresh = *later;
        // The new name makes the replacement visible in the recorded order. The copied hash is
        // left alone, so the entry still belongs to the bucket it stands in.
        fresh->name = "fresh";
        kaz_hash_replace(table, later, fresh);
      }
      break;
    }
    break;
  case changing_visit::stop:
    // Only visits that reach the multiple get here, so with 1234 the list ends at exactly 1234
    // names.
    return false;
  }
  return true;
}

// Runs the same visitor over equal tables with three walkers and demands the same order from each.
// The plain walk sets the standard, so any reading ahead in the library's walk must not show, even
// when the visitor alters links that may already have been read.
TEST(hash_walks, follow_the_chains_a_visitor_changes_as_a_plain_walk_does)
{
  struct walk_case {
    const char *what;
    std::uint32_t buckets;
    unsigned entries;
    changing_visit::change kind;
    unsigned every;
  };
  // Few buckets give chains longer than the walk reads ahead; many give
  // more buckets than one stretch read ahead; past the default size the
  // table grows while it is walked.
  const walk_case cases[] = {
      {"long chains, unchanged", 7, 500, changing_visit::none, 1},
      {"many buckets, unchanged", 1021, 3000, changing_visit::none, 1},
      {"stopped", 1021, 3000, changing_visit::stop, 1234},
      {"entries added", 1021, 3000, changing_visit::add, 37},
      {"later entries replaced", 1021, 3000, changing_visit::replace_later, 41},
      {"later entries of long chains replaced", 131, 2000, changing_visit::replace_later, 41},
      {"later entries removed", 1021, 3000, changing_visit::remove_later, 29},
      {"grown while walked", kaz_hash_default_size, 2 * kaz_hash_default_size,
       changing_visit::add, 500},
  };
  for (const walk_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The table's walk, and one that reads ahead only the links.
    std::vector<std::string> orders[3];
    // Each walker gets a new table filled in the same way, because the visitor may leave the last
    // one changed.
    for (int walker = 0; walker < 3; walker++) {
      kaz_hash_table table{};
      ASSERT_TRUE(kaz_hash_setup_sized(&table, kaz_hash_new_entry, c.buckets));
      for (unsigned i = 0; i < c.entries; i++)
        ASSERT_NE(kaz_hash_lookup(&table, ("name_" + std::to_string(i)).c_str(), true, true),
                  nullptr);
      // The visitor starts afresh as well, with its name counter at 0, so each walker adds the
      // same names at the same points.
      changing_visit visit{&table, c.kind, c.every, {}};
      if (walker == 0)
        plain_walk(&table, visit_and_change, &visit);
      else if (walker == 1)
        kaz_hash_walk(&table, visit_and_change, &visit);
      else
        kaz_hash_walk(&table, visit_and_change, &visit, {sizeof(kaz_hash_entry), false});
      orders[walker] = visit.seen;
      kaz_hash_release(&table);
    }
    // Guards against three lists that agree only because they are all too short. Removing one
    // entry for every 29 visits still leaves about 2900 of 3000, well above the floor of 1500.
    EXPECT_GE(orders[0].size(), c.kind == changing_visit::stop ? c.every : c.entries / 2);
    EXPECT_EQ(orders[1], orders[0]);
    EXPECT_EQ(orders[2], orders[0]);
  }
}

// Collects entry pointers rather than names, so that a replaced entry can be told from its copy.
bool note_entry(kaz_hash_entry *entry, void *data)
{
  static_cast<std::vector<kaz_hash_entry *> *>(data)->push_back(entry);
  return true;
}

// Sets kept to whether the table had a made order to give. The list alone cannot show that, since
// it is empty both for a table with no entries and for one without the order.
std::vector<kaz_hash_entry *> made_order_of(kaz_hash_table *table, bool *kept)
{
  std::vector<kaz_hash_entry *> seen;
  *kept = kaz_hash_walk_made_order(table, note_entry, &seen);
  return seen;
}

std::vector<kaz_hash_entry *> walked_order_of(kaz_hash_table *table)
{
  std::vector<kaz_hash_entry *> seen;
  kaz_hash_walk(table, note_entry, &seen);
  return seen;
}

// The made order holds every entry the chains hold, once, in the order the
// lookups made them, through growth of the buckets and of its own array;
// a replaced entry, or a table that never asked, has no made order.
TEST(hash_made_order, follows_the_lookups_through_growth_until_an_entry_is_replaced)
{
  kaz_hash_table table{};
  ASSERT_TRUE(kaz_hash_setup(&table, kaz_hash_new_entry));
  // Starts as true so that the first check proves the call reported false.
  bool kept = true;
  EXPECT_TRUE(made_order_of(&table, &kept).empty());
  EXPECT_FALSE(kept) << "not asked for";
  // Asked for before the first look-up, so the order covers the table from its first entry.
  kaz_hash_keep_made_order(&table);
  EXPECT_TRUE(made_order_of(&table, &kept).empty());
  EXPECT_TRUE(kept);

  std::vector<kaz_hash_entry *> made = fill_large(&table);
  // Looked up again, an entry is not made twice.
  ASSERT_EQ(kaz_hash_lookup(&table, "name_0", true, false), made[0]);
  ASSERT_GT(table.bucket_count, kaz_hash_default_size) << "the buckets grew";
  EXPECT_EQ(made_order_of(&table, &kept), made);
  EXPECT_TRUE(kept);
  // The same entries as the table's own walk, in another order.
  std::vector<kaz_hash_entry *> walked = walked_order_of(&table);
  // One order follows the buckets and the other the look-ups, so equal lists would suggest that
  // one walk is standing in for the other.
  EXPECT_NE(walked, made);
  // Sorting both lists by address removes the order but keeps duplicates, so an entry visited
  // twice or missed would still make them differ.
  std::sort(walked.begin(), walked.end());
  std::vector<kaz_hash_entry *> sorted = made;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(walked, sorted);

  // A visitor that answers false ends the walk.
  unsigned visits = 0;
  // The result says that the table has a made order, not that the walk reached its end: it is true
  // here although the visitor stops it. The counter is raised before the comparison, so the fifth
  // visit gives 5 < 5 and ends the walk.
  EXPECT_TRUE(kaz_hash_walk_made_order(
      &table,
      [](kaz_hash_entry *, void *data) { return ++*static_cast<unsigned *>(data) < 5; },
      &visits));
  EXPECT_EQ(visits, 5u);

  auto *stand_in =
      static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(&table, sizeof(kaz_hash_entry)));
  *stand_in = *made[1];
  kaz_hash_replace(&table, made[1], stand_in);
  EXPECT_TRUE(made_order_of(&table, &kept).empty());
  EXPECT_FALSE(kept) << "the order would still hold the replaced entry";
  // A later look-up that makes an entry must not bring the order back, as the entries before it
  // are no longer all known.
  ASSERT_NE(kaz_hash_lookup(&table, "after", true, false), nullptr);
  EXPECT_FALSE(kaz_hash_walk_made_order(
      &table, [](kaz_hash_entry *, void *) { return true; }, nullptr));
  kaz_hash_release(&table);
}

// A table that keeps its made order keeps every chain newest first
// through growth, so the position of an entry in the walk follows from
// its bucket and its age alone: the numbering that asks no chain gives
// each chosen entry its place among the chosen ones in the walk.
TEST(hash_made_order, numbers_the_chosen_entries_as_the_walk_meets_them)
{
  kaz_hash_table table{};
  ASSERT_TRUE(kaz_hash_setup(&table, kaz_hash_new_entry));
  kaz_hash_keep_made_order(&table);
  std::vector<kaz_hash_entry *> made = fill_large(&table);
  ASSERT_GT(table.bucket_count, kaz_hash_default_size) << "the buckets grew";
  // Maps each entry to its index among the look-ups; a higher number means a newer entry.
  std::map<const kaz_hash_entry *, std::size_t> age;
  for (std::size_t i = 0; i < made.size(); i++)
    age[made[i]] = i;
  std::vector<kaz_hash_entry *> walked = walked_order_of(&table);
  ASSERT_EQ(walked.size(), made.size());
  for (std::size_t i = 1; i < walked.size(); i++) {
    std::uint32_t bucket = walked[i]->hash % table.bucket_count;
    std::uint32_t before = walked[i - 1]->hash % table.bucket_count;
    // Buckets must rise along the walk, and within one bucket the age index must fall. An entry of
    // age 900 thus comes before one of age 20 in the same chain, even if growth has moved both.
    ASSERT_TRUE(before < bucket || (before == bucket && age[walked[i - 1]] > age[walked[i]]))
        << walked[i]->name;
  }
  // Every third entry chosen; each numbered once, oldest first.
  auto chosen = [](const kaz_hash_entry *entry, void *) {
    // Skips the five characters of "name_" and reads the number, so name_12 is chosen and name_13
    // is not.
    return std::strtoul(entry->name + 5, nullptr, 10) % 3 == 0;
  };
  std::map<const kaz_hash_entry *, std::uint32_t> numbers;
  std::vector<std::size_t> ages;
  // Bundles what the callback below needs, since a lambda without captures has only the one data
  // pointer to reach it through.
  struct noted {
    std::map<const kaz_hash_entry *, std::uint32_t> *numbers;
    std::map<const kaz_hash_entry *, std::size_t> *age;
    std::vector<std::size_t> *ages;
  } note{&numbers, &age, &ages};
  ASSERT_TRUE(kaz_hash_number_in_walk_order(
      &table, chosen,
      [](kaz_hash_entry *entry, std::uint32_t position, void *data) {
        auto *note = static_cast<noted *>(data);
        // The insertion fails if the entry is already there, which catches one numbered twice.
        EXPECT_TRUE(note->numbers->emplace(entry, position).second) << entry->name;
        note->ages->push_back((*note->age)[entry]);
      },
      &note));
  // The callback is called in order of age, although the positions it receives follow the walk.
  // The two orders are checked separately.
  EXPECT_TRUE(std::is_sorted(ages.begin(), ages.end()));
  // Counts chosen entries only: if the walk meets a chosen, an unchosen and a chosen entry, the
  // chosen ones are 0 and 1.
  std::uint32_t position = 0;
  for (kaz_hash_entry *entry : walked)
    if (chosen(entry, nullptr)) {
      ASSERT_TRUE(numbers.count(entry)) << entry->name;
      EXPECT_EQ(numbers[entry], position++) << entry->name;
    }
  // Every chosen entry was found above, so equal counts also show that no unchosen entry was given
  // a number.
  EXPECT_EQ(numbers.size(), position);

  // Without the made order there is no numbering.
  auto *stand_in =
      static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(&table, sizeof(kaz_hash_entry)));
  *stand_in = *made[1];
  kaz_hash_replace(&table, made[1], stand_in);
  // The callback reports a failure if it runs at all: a refusal must come before any entry is
  // numbered.
  EXPECT_FALSE(kaz_hash_number_in_walk_order(
      &table, chosen, [](kaz_hash_entry *, std::uint32_t, void *) { ADD_FAILURE(); }, nullptr));
  kaz_hash_release(&table);
}

// Entries a table puts in its chains itself, without a lookup, are not in
// the made order, so the table gives none.
TEST(hash_made_order, entries_added_without_a_lookup_give_up_the_order)
{
  kaz_hash_table table{};
  ASSERT_TRUE(kaz_hash_setup_sized(&table, kaz_hash_new_entry, 7));
  kaz_hash_keep_made_order(&table);
  ASSERT_NE(kaz_hash_lookup(&table, "looked_up", true, false), nullptr);
  // The test is about to link into the bucket array directly, so the array has to exist first.
  ASSERT_TRUE(kaz_hash_make_buckets(&table));
  kaz_hash_entry *own = kaz_hash_new_entry(nullptr, &table, "own");
  ASSERT_NE(own, nullptr);
  own->name = "own";
  // Set by hand and not computed from the name. With 7 buckets, 3 falls in bucket 3, the chain the
  // entry is put in below.
  own->hash = 3;
  // The old head must be saved in the new entry before the bucket is overwritten, or the rest of
  // the chain would be lost.
  own->next = table.buckets[3];
  table.buckets[3] = own;
  // Tells the table about the entry once it is linked in; no look-up took part that could have
  // noted it.
  kaz_hash_entry_added(&table);
  bool kept = true;
  made_order_of(&table, &kept);
  EXPECT_FALSE(kept);
  // The ordinary walk follows the chains, so it still meets both entries.
  EXPECT_EQ(walked_order_of(&table).size(), 2u);
  kaz_hash_release(&table);
}

TEST_F(hash_table, replacing_an_entry_not_in_the_table_is_an_internal_error)
{
  // In this style the child process runs the test program again from the start instead of going on
  // from a fork, which is sounder if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  kaz_hash_entry stray{nullptr, "stray", kaz_hash_string("stray"), 0};
  // The message holds a source line number, matched as any digits so that edits to the library do
  // not break the test.
  EXPECT_EXIT(kaz_hash_replace(&table, &stray, &stray), testing::ExitedWithCode(1),
              "aborting at hash line [0-9]+ in kaz_hash_replace");
}

TEST(hash_setup, zero_buckets_are_refused)
{
  kaz_hash_table table{};
  // Clears the last error, so the code read below can only come from the refused set-up.
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(kaz_hash_setup_sized(&table, kaz_hash_new_entry, 0));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  // A refused set-up leaves the structure fit for another try, with no release in between.
  ASSERT_TRUE(kaz_hash_setup(&table, kaz_hash_new_entry));
  EXPECT_EQ(table.bucket_count, kaz_hash_default_size);
  kaz_hash_release(&table);
}

// One call to kaz_strtab_put and the index it must return; hash says whether equal strings may
// share a place.
struct put {
  const char *string;
  bool hash;
  std::uint32_t index;
};

struct strtab_case {
  const char *name;
  bool counted;
  std::vector<put> puts;
  std::uint32_t total;
  std::string written;  // as the elf32-i386 vector writes it
};

TEST(string_tables, indexes_totals_and_what_is_written)
{
  using namespace std::string_literals;
  // In a counted table a two-byte length, which includes the closing NUL, precedes each string,
  // and the index points past it. "abc" has length 4 at offset 0 and text at 2, ending at 6; "de"
  // has its length at 6 and text at 8, for a total of 11. The s suffix keeps the NULs inside the
  // literals.
  const std::vector<strtab_case> cases = {
      {"counted", true, {{"abc", true, 2}}, 6, "\4\0abc\0"s},
      {"counted, two strings", true, {{"abc", true, 2}, {"de", true, 8}}, 11, "\4\0abc\0\3\0de\0"s},
      {"empty string first", false, {{"", true, 0}, {"x", true, 1}}, 3, "\0x\0"s},
      {"same string hashed shares its place", false,
       {{"abc", true, 0}, {"d", true, 4}, {"abc", true, 0}}, 6, "abc\0d\0"s},
      {"unhashed strings are placed every time", false,
       {{"abc", false, 0}, {"abc", false, 4}, {"abc", true, 8}, {"abc", true, 8}}, 12,
       "abc\0abc\0abc\0"s},
  };
  scratch_dir dir;
  for (const strtab_case &c : cases) {
    SCOPED_TRACE(c.name);
    kaz_string_table *table = c.counted ? kaz_strtab_create_counted() : kaz_strtab_create();
    ASSERT_NE(table, nullptr);
    // An unhashed string cannot be found again: after two unhashed "abc" at 0 and 4, the first
    // hashed one still gets a new place at 8, and only the next hashed one shares it.
    for (const put &p : c.puts)
      EXPECT_EQ(kaz_strtab_put(table, p.string, p.hash, true), p.index) << p.string;
    EXPECT_EQ(kaz_strtab_total(table), c.total);

    std::string path = dir.file("strtab");
    kaz_file *file = kaz_openw(path.c_str(), "elf32-i386");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(kaz_strtab_write(file, table));
    // The file is closed before it is read back, so that all output has reached it.
    EXPECT_TRUE(kaz_close_file_only(file));
    EXPECT_EQ(read_whole_file(path), c.written);
    EXPECT_EQ(read_whole_file(path).size(), c.total);
    // Writing the table does not hand it over; it outlives the file and is destroyed here.
    kaz_strtab_destroy(table);
  }
}

TEST(string_tables, a_large_table_is_written_whole_and_in_order)
{
  scratch_dir dir;
  for (bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "counted" : "plain");
    kaz_string_table *table = counted ? kaz_strtab_create_counted() : kaz_strtab_create();
    ASSERT_NE(table, nullptr);
    std::string expected;
    for (unsigned i = 0; i < 20000; i++) {
      // One string longer than any buffer, in the middle.
      std::string text = i == 10000 ? std::string(30000, 'x') : "s_" + std::to_string(i);
      // The texts are all different, so hashing never makes two share a place and expected can
      // simply be appended to.
      ASSERT_NE(kaz_strtab_put(table, text.c_str(), true, true), kaz_strtab_no_index);
      if (counted) {
        // Low byte first, as the little-endian i386 vector stores it. For the 30000-character
        // string the length with its NUL is 30001, or 0x7531, giving 0x31 and then 0x75.
        expected += static_cast<char>((text.size() + 1) & 0xff);
        expected += static_cast<char>((text.size() + 1) >> 8);
      }
      expected += text;
      expected += '\0';
    }
    ASSERT_EQ(kaz_strtab_total(table), expected.size());
    std::string path = dir.file("strtab");
    kaz_file *file = kaz_openw(path.c_str(), "elf32-i386");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(kaz_strtab_write(file, table));
    EXPECT_TRUE(kaz_close_file_only(file));
    // Compared inside EXPECT_TRUE so that a mismatch does not print both large strings.
    EXPECT_TRUE(read_whole_file(path) == expected);
    kaz_strtab_destroy(table);
  }
}

TEST(string_tables, lengths_follow_the_vectors_byte_order)
{
  scratch_dir dir;
  kaz_string_table *table = kaz_strtab_create_counted();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(kaz_strtab_put(table, "hi", true, false), 2u);
  std::string path = dir.file("strtab");
  // The table was built without knowing a byte order; the file's vector settles it at writing. The
  // length 3 comes out as 0, 3 here, where a little-endian vector would give 3, 0.
  kaz_file *file = kaz_openw(path.c_str(), "elf32-big");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(kaz_strtab_write(file, table));
  EXPECT_TRUE(kaz_close_file_only(file));
  // The explicit count of 5 is needed because the text starts with a NUL, which would otherwise
  // end it at once.
  EXPECT_EQ(read_whole_file(path), std::string("\0\3hi\0", 5));
  kaz_strtab_destroy(table);
}

TEST(string_tables, copies_outlive_the_callers_text)
{
  kaz_string_table *table = kaz_strtab_create();
  ASSERT_NE(table, nullptr);
  char text[] = "first";
  ASSERT_EQ(kaz_strtab_put(table, text, true, true), 0u);
  // Hashed and unhashed strings are both put, since each kind has to make its own copy. "first"
  // and its NUL take 6 bytes, hence the second index.
  ASSERT_EQ(kaz_strtab_put(table, text, false, true), 6u);
  std::strcpy(text, "XXXXX");
  // The entries are linked in the order they were put, starting at first.
  EXPECT_STREQ(table->first->root.name, "first");
  EXPECT_STREQ(table->first->next->root.name, "first");
  kaz_strtab_destroy(table);
}

TEST(string_tables, a_counted_string_must_fit_its_length_field)
{
  kaz_string_table *table = kaz_strtab_create_counted();
  ASSERT_NE(table, nullptr);
  // The length field has 16 bits and counts the NUL: 0xfffe characters give 0xffff, the largest
  // value that fits, while 0xffff characters would need 0x10000.
  std::string longest(0xfffe, 'a');
  std::string too_long(0xffff, 'b');
  EXPECT_EQ(kaz_strtab_put(table, longest.c_str(), false, false), 2u);
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_strtab_put(table, too_long.c_str(), false, false), kaz_strtab_no_index);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  // Two bytes of length and 0xffff of text: the refused string has added nothing.
  EXPECT_EQ(kaz_strtab_total(table), 2u + 0xffff);
  kaz_strtab_destroy(table);
}

} // namespace
