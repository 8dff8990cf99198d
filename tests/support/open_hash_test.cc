// Open hash tables: sizing, growth and shrinking at their thresholds, slot
// reuse after removal, allocator failures, and a long random run checked
// against the standard library's set.

#include "support/open_hash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <unordered_set>
#include <vector>

namespace {

// Elements are ints stored by the fixture; the hash is the value itself, so
// tests choose collisions.
open_hash_value hash_int(const void *element)
{
  return static_cast<open_hash_value>(*static_cast<const int *>(element));
}

// Returns nonzero for equal values, unlike a strcmp-style comparison, where zero means equal.
int equal_ints(const void *a, const void *b)
{
  return *static_cast<const int *>(a) == *static_cast<const int *>(b);
}

// Global because the deletion callback receives just the element and has no argument for a
// counter; SetUp resets it so that tests do not see each other's counts.
int deleted_elements = 0;

void count_deletion(void *)
{
  deleted_elements++;
}

class open_hash_test : public ::testing::Test {
protected:
  void SetUp() override { deleted_elements = 0; }
  void TearDown() override
  {
    // A test that deletes the table itself must leave the pointer null or make a new table, or
    // this would delete it twice.
    if (table)
      open_hash_delete(table);
  }

  // Overwrites the table pointer without deleting what it held, so a test that calls it twice
  // deletes the first table in between.
  void make(std::size_t size)
  {
    table = open_hash_create_plain(size, hash_int, equal_ints, count_deletion);
    ASSERT_NE(table, nullptr);
  }
  // Each call stores a new int, even for a value used before. Lookups therefore pass a different
  // address from the stored one and succeed only through equal_ints.
  int *element(int value) { return &values.emplace_back(value); }
  void insert(int value)
  {
    int *e = element(value);
    // The last argument 1 asks for a slot to insert into. The table hands back the slot and leaves
    // it to the caller to store the element; a slot that is not null already holds an equal one.
    void **slot = open_hash_find_slot(table, e, 1);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(*slot, nullptr) << value << " was already present";
    *slot = e;
  }
  bool contains(int value) { return open_hash_find(table, element(value)) != nullptr; }

  open_hash_table *table = nullptr;
  std::deque<int> values;  // stable addresses
};

TEST_F(open_hash_test, sizes_are_the_next_listed_prime)
{
  struct size_case {
    std::size_t asked;
    std::size_t given;
  };
  // An asked size that is itself listed is kept, as with 7; otherwise the next one up is taken, so
  // 62 passes over 61 and gives 127. The last two cases reach the largest listed prime.
  for (auto [asked, given] : std::vector<size_case>{
           {0, 7}, {7, 7}, {8, 13}, {62, 127}, {4294967290u, 4294967291u},
           {4294967291u, 4294967291u}})
    EXPECT_EQ(next_prime_size(asked), given) << asked;

  make(0);
  EXPECT_EQ(open_hash_size(table), 7u);
  open_hash_delete(table);
  make(8);
  EXPECT_EQ(open_hash_size(table), 13u);
}

TEST(open_hash_death_test, no_prime_past_the_last_row)
{
  EXPECT_DEATH(next_prime_size(4294967292u), "Cannot find prime bigger than 4294967292\n");
}

TEST_F(open_hash_test, grows_before_it_is_three_quarters_full)
{
  make(7);
  for (int i = 0; i < 6; i++)
    insert(i * 7);  // all start in slot 0 and collide
  EXPECT_EQ(open_hash_size(table), 7u);
  // The growth check comes before the insertion. With five elements, 5 * 4 = 20 is below 7 * 3 =
  // 21, so the sixth still went into 7 slots; with six, 24 is not, so the seventh makes the table
  // grow.
  insert(100);
  EXPECT_EQ(open_hash_size(table), 13u);
  EXPECT_EQ(open_hash_live_count(table), 7u);
  for (int i = 0; i < 6; i++)
    EXPECT_TRUE(contains(i * 7)) << i * 7;
  EXPECT_TRUE(contains(100));
  EXPECT_FALSE(contains(1));
  EXPECT_GT(open_hash_collision_ratio(table), 0.0);
}

TEST_F(open_hash_test, finding_an_existing_element_gives_its_slot)
{
  make(7);
  // No search has been made yet, and the ratio is still a plain zero.
  EXPECT_EQ(open_hash_collision_ratio(table), 0.0);
  insert(5);
  int *again = element(5);
  void **slot = open_hash_find_slot(table, again, 1);
  ASSERT_NE(slot, nullptr);
  // The slot keeps the pointer stored first. The equal element passed in is not put in its place,
  // and the live count does not rise.
  EXPECT_NE(*slot, again);
  EXPECT_EQ(*static_cast<int *>(*slot), 5);
  EXPECT_EQ(open_hash_live_count(table), 1u);
  // With 0 as the last argument an absent element gives null and no slot is set aside.
  EXPECT_EQ(open_hash_find_slot(table, element(6), 0), nullptr);
}

// 3, 16 and 29 all leave 3 when divided by 13, so their probes begin at the same slot.
TEST_F(open_hash_test, removal_leaves_a_marker_that_insertion_reuses)
{
  make(13);
  insert(3);
  insert(16);  // collides with 3, so its probe passes through 3's slot
  // Taken while 3 is still present, since the removal ends the lookup that finds this slot; it is
  // compared below with the slot given to 29.
  void *three_slot = open_hash_find_slot(table, element(3), 0);
  open_hash_remove(table, element(3));
  EXPECT_EQ(deleted_elements, 1);
  EXPECT_FALSE(contains(3));
  EXPECT_TRUE(contains(16)) << "the marker must not end 16's probe";
  EXPECT_EQ(open_hash_live_count(table), 1u);

  open_hash_remove(table, element(3));
  EXPECT_EQ(deleted_elements, 1) << "removing an absent element does nothing";

  // The search cannot stop at the marker, because an equal element might lie further along the
  // probe. Only after finding none does it go back to the marker it passed.
  void **slot = open_hash_find_slot(table, element(29), 1);
  EXPECT_EQ(slot, three_slot) << "the first deleted slot on the probe is reused";
  *slot = element(29);
  EXPECT_EQ(open_hash_live_count(table), 2u);
  EXPECT_TRUE(contains(29));
  EXPECT_TRUE(contains(16));
}

// Clearing works on a slot already found, without another lookup, and still runs the deletion
// callback and lowers the live count.
TEST_F(open_hash_test, clearing_a_slot_deletes_its_element)
{
  make(7);
  insert(4);
  void **slot = open_hash_find_slot(table, element(4), 0);
  open_hash_clear_slot(table, slot);
  EXPECT_EQ(deleted_elements, 1);
  EXPECT_FALSE(contains(4));
  EXPECT_EQ(open_hash_live_count(table), 0u);
}

TEST_F(open_hash_test, clearing_a_slot_that_holds_no_element_aborts)
{
  make(7);
  insert(4);
  void **live = open_hash_find_slot(table, element(4), 0);
  // The neighbour of the one live slot, wrapping from slot 6 to slot 0; with a single element in
  // the table it must be empty.
  void **empty = table->slots + (live - table->slots + 1) % 7;
  void *outside = nullptr;
  EXPECT_DEATH(open_hash_clear_slot(table, empty), "");
  EXPECT_DEATH(open_hash_clear_slot(table, &outside), "");
  // The earlier calls died in child processes, so the slot is still live here. Clearing it leaves
  // the deleted marker that the last case needs.
  open_hash_clear_slot(table, live);
  EXPECT_DEATH(open_hash_clear_slot(table, live), "") << "a deleted slot";
}

// A nonzero result continues the traversal and 0 stops it. The first element leaves one entry and
// gives 1; the second leaves two and gives 0.
int count_until(void **slot, void *data)
{
  auto *seen = static_cast<std::vector<int> *>(data);
  seen->push_back(*static_cast<int *>(*slot));
  return seen->size() < 2;
}

int count_all(void **slot, void *data)
{
  static_cast<std::vector<int> *>(data)->push_back(*static_cast<int *>(*slot));
  return 1;
}

TEST_F(open_hash_test, traversal_shrinks_a_sparse_table_and_can_stop)
{
  make(127);
  insert(10);
  insert(20);
  insert(30);
  std::vector<int> seen;
  // Three elements in 127 slots are sparse enough for the traversal to shrink the table first.
  // They fit well in 7 slots: 3 * 4 = 12, below 21.
  open_hash_traverse(table, count_all, &seen);
  EXPECT_EQ(open_hash_size(table), 7u);
  EXPECT_EQ(std::unordered_set<int>(seen.begin(), seen.end()), (std::unordered_set<int>{10, 20, 30}));
  // The set comparison ignores order but would also hide an element visited twice; the count rules
  // that out.
  EXPECT_EQ(seen.size(), 3u);

  seen.clear();
  open_hash_traverse(table, count_until, &seen);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(open_hash_test, a_small_sparse_table_keeps_its_size_on_traversal)
{
  // 31 is a listed size and is kept as asked, so the table sits just under the 32-slot limit.
  make(31);
  insert(1);
  std::vector<int> seen;
  open_hash_traverse(table, count_all, &seen);
  EXPECT_EQ(open_hash_size(table), 31u) << "tables of 32 slots or fewer never shrink";
  EXPECT_EQ(seen, std::vector<int>{1});
}

TEST_F(open_hash_test, an_emptied_table_counts_nothing)
{
  make(61);
  // 46 is the most that 61 slots take without growing: before the last insertion 45 * 4 = 180 is
  // below 61 * 3 = 183. With 46 counted, 184 is not, so one more insertion would grow the table if
  // emptying had left the old count in place.
  for (int i = 0; i < 46; i++)
    insert(i);
  ASSERT_EQ(open_hash_size(table), 61u);
  open_hash_empty(table);
  EXPECT_EQ(deleted_elements, 46);
  EXPECT_EQ(open_hash_live_count(table), 0u);
  EXPECT_FALSE(contains(3));
  insert(3);
  EXPECT_EQ(open_hash_size(table), 61u) << "the old elements must not count towards growth";
  EXPECT_EQ(open_hash_live_count(table), 1u);
}

TEST_F(open_hash_test, random_run_agrees_with_a_standard_set)
{
  make(0);
  // The fixed seed makes a failing step come back on the next run.
  std::mt19937 random(12345);
  std::unordered_set<int> oracle;
  int removed = 0;
  for (int step = 0; step < 20000; step++) {
    int value = static_cast<int>(random() % 3000);
    if (random() % 3 == 0) {
      open_hash_remove(table, element(value));
      // erase returns 0 for a value that was not there, so removals that should do nothing are
      // left out of the expected deletion count.
      removed += static_cast<int>(oracle.erase(value));
    } else if (!oracle.count(value)) {
      insert(value);
      oracle.insert(value);
    }
    ASSERT_EQ(open_hash_live_count(table), oracle.size()) << "step " << step;
    // Growth is checked before an insertion, and the insertion then adds 4 to the left side; the 4
    // on the right allows for it. With 7 slots and six elements, 24 is below 25.
    ASSERT_LT(table->element_count * 4, table->size * 3 + 4) << "table overfull at step " << step;
  }
  for (int value = 0; value < 3000; value++)
    ASSERT_EQ(contains(value), oracle.count(value) == 1) << value;
  // Deleted here rather than in TearDown so that the final deletions can be counted; the null
  // pointer keeps TearDown from deleting it again.
  open_hash_delete(table);
  table = nullptr;
  EXPECT_EQ(deleted_elements, removed + static_cast<int>(oracle.size()))
      << "each element is deleted once: when removed or with the table";
}

// An allocator that counts its live blocks and can be told to fail.
struct counting_allocator {
  int live_blocks = 0;
  int failures_after = -1;  // allocations left before failing; -1 never
};

// Has calloc's parameters after the argument, and returns zeroed memory. A refused request returns
// before live_blocks changes, so the count covers real blocks alone.
void *counting_alloc(void *arg, std::size_t count, std::size_t size)
{
  auto *a = static_cast<counting_allocator *>(arg);
  if (a->failures_after == 0)
    return nullptr;
  if (a->failures_after > 0)
    a->failures_after--;
  a->live_blocks++;
  return std::calloc(count, size);
}

void counting_free(void *arg, void *block)
{
  static_cast<counting_allocator *>(arg)->live_blocks--;
  std::free(block);
}

// The deletion callback is null because the deque owns the elements.
TEST(open_hash_allocator_test, every_block_goes_back_through_the_argument_functions)
{
  counting_allocator a;
  open_hash_table *table =
      open_hash_create_with_arg(0, hash_int, equal_ints, nullptr, &a, counting_alloc, counting_free);
  ASSERT_NE(table, nullptr);
  std::deque<int> values;
  for (int i = 0; i < 100; i++) {
    int *e = &values.emplace_back(i);
    *open_hash_find_slot(table, e, 1) = e;
  }
  // One block for the record and one for the slots. A hundred insertions made the table grow
  // several times, so each outgrown slot array must have been freed.
  EXPECT_EQ(a.live_blocks, 2);
  open_hash_delete(table);
  EXPECT_EQ(a.live_blocks, 0);
}

TEST(open_hash_allocator_test, failed_allocations_leave_no_block_and_no_change)
{
  counting_allocator a;
  a.failures_after = 1;  // the record, then no slots
  EXPECT_EQ(open_hash_create_with_arg(7, hash_int, equal_ints, nullptr, &a, counting_alloc,
                                      counting_free),
            nullptr);
  // The record was granted before the slots were refused, so creation has to give it back when it
  // fails.
  EXPECT_EQ(a.live_blocks, 0);

  a.failures_after = -1;
  open_hash_table *table =
      open_hash_create_with_arg(7, hash_int, equal_ints, nullptr, &a, counting_alloc, counting_free);
  ASSERT_NE(table, nullptr);
  std::deque<int> values;
  for (int i = 0; i < 6; i++) {
    int *e = &values.emplace_back(i);
    *open_hash_find_slot(table, e, 1) = e;
  }
  a.failures_after = 0;
  EXPECT_EQ(open_hash_expand(table), 0);
  // Six elements in 7 slots are at the growth threshold, so the seventh needs a larger array. When
  // that is refused, the insertion gives null and the old slots stay in use.
  int *seventh = &values.emplace_back(6);
  EXPECT_EQ(open_hash_find_slot(table, seventh, 1), nullptr);
  EXPECT_EQ(open_hash_size(table), 7u);
  EXPECT_EQ(open_hash_live_count(table), 6u);
  for (int i = 0; i < 6; i++)
    EXPECT_NE(open_hash_find(table, &values[i]), nullptr) << i;
  a.failures_after = -1;
  open_hash_delete(table);
  EXPECT_EQ(a.live_blocks, 0);
}

TEST(open_hash_checked_test, the_checked_table_works_like_the_plain_one)
{
  open_hash_table *table = open_hash_create_checked(0, hash_c_string, [](const void *a, const void *b) {
    return static_cast<int>(std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0);
  }, nullptr);
  ASSERT_NE(table, nullptr);
  const char *words[] = {"break", "continue", "step"};
  for (const char *w : words)
    *open_hash_find_slot(table, w, 1) = const_cast<char *>(w);
  // A separate array with the same text: the lookup must compare contents, and it must return the
  // stored pointer, not this one.
  char probe[] = "continue";
  EXPECT_EQ(open_hash_find(table, probe), words[1]);
  open_hash_delete(table);
}

// Each character turns h into h * 67 + c - 113, starting from 0. "a" gives 97 - 113 = -16, and
// "ab" gives -16 * 67 + 98 - 113 = -1087, converted to the hash type. The last case shows that a
// byte above 127 counts as 255 and not as -1.
TEST(open_hash_string_hash_test, values)
{
  struct hash_case {
    const char *text;
    open_hash_value hash;
  };
  for (auto [text, hash] : std::vector<hash_case>{
           {"", 0},
           {"a", static_cast<open_hash_value>(97 - 113)},
           {"ab", static_cast<open_hash_value>(-16 * 67 + 98 - 113)},
           {"\xff", 255 - 113}})
    EXPECT_EQ(hash_c_string(text), hash) << text;
}

TEST(open_hash_pointer_test, pointer_tables_use_address_identity)
{
  // Both hold 0, so a comparison by value would wrongly call them equal.
  int a = 0, b = 0;
  EXPECT_TRUE(open_hash_pointer_equal(&a, &a));
  EXPECT_FALSE(open_hash_pointer_equal(&a, &b));
  open_hash_table *table = open_hash_create_plain(0, open_hash_pointer_hash, open_hash_pointer_equal, nullptr);
  *open_hash_find_slot(table, &a, 1) = &a;
  EXPECT_EQ(open_hash_find(table, &a), &a);
  EXPECT_EQ(open_hash_find(table, &b), nullptr);
  open_hash_delete(table);
}

}  // namespace
