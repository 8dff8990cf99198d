// Splay maps: splaying to the root, replacement and removal with their
// callbacks, neighbours of absent keys, early-stopping walks, a random run
// against std::map, and maps shaped as a path a million nodes long.

#include "support/splay_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace {

// Tests a map kept as a splay tree, where searching for a key moves a node to the root. A fixture
// creates a map whose allocator counts live blocks and whose delete callbacks record what they are
// given, and after each test it checks that no block is left over. Small tests look at the root,
// the links or the recorded deletions directly, while the long random runs make the same changes
// to a std::map and compare the answers. The records are globals shared by the fixture's tests, so
// setting up a test clears them.
std::vector<splay_map_key> deleted_keys;
std::vector<splay_map_value> deleted_values;

// The delete callbacks receive nothing but the key or the value, with no pointer to a context,
// which is why the records are global.
void record_key(splay_map_key key)
{
  deleted_keys.push_back(key);
}

void record_value(splay_map_value value)
{
  deleted_values.push_back(value);
}

// Returning 0 lets the walk go on to the next node.
int collect_key(splay_map_node *node, void *data)
{
  static_cast<std::vector<splay_map_key> *>(data)->push_back(node->key);
  return 0;
}

// An allocator that counts live blocks, so leaks and double frees show.
struct counting_allocator {
  long live = 0;
};

// The data pointer is the one given when the map was created. Tests also call this directly to
// make nodes of their own, which the map can then free through the matching function with the
// count still right.
void *counting_allocate(std::size_t size, void *data)
{
  static_cast<counting_allocator *>(data)->live++;
  return std::malloc(size);
}

void counting_deallocate(void *block, void *data)
{
  static_cast<counting_allocator *>(data)->live--;
  std::free(block);
}

class splay_map_test : public ::testing::Test {
protected:
  void SetUp() override
  {
    deleted_keys.clear();
    deleted_values.clear();
    map = splay_map_create(compare_int_keys, record_key, record_value, counting_allocate,
                           counting_deallocate, &allocator);
    ASSERT_NE(map, nullptr);
  }
  // A test that destroys its map itself must set the pointer to null, or the map would be
  // destroyed twice. The count is checked after that, so it covers the map's own block as well as
  // the nodes.
  void TearDown() override
  {
    if (map)
      splay_map_destroy(map);
    EXPECT_EQ(allocator.live, 0) << "every node and the map go back to the allocator";
  }

  // Gives each key a value of a hundred times itself, so a test can tell which pair was deleted or
  // found. The last key inserted ends up at the root.
  void insert_all(std::initializer_list<long> keys)
  {
    for (long k : keys)
      splay_map_insert(map, static_cast<splay_map_key>(k), static_cast<splay_map_value>(k * 100));
  }
  std::vector<splay_map_key> keys_in_order()
  {
    std::vector<splay_map_key> keys;
    EXPECT_EQ(splay_map_foreach(map, collect_key, &keys), 0);
    return keys;
  }
  // compare_int_keys orders the keys as signed values.
  std::vector<long> signed_keys_in_order()
  {
    std::vector<splay_map_key> keys = keys_in_order();
    // Keys are stored unsigned, so -5 is held as a huge number; copying into a vector of long
    // turns it back into -5.
    return std::vector<long>(keys.begin(), keys.end());
  }
  // std::map iterates in ascending signed order, the order in which compare_int_keys makes the
  // splay map walk.
  static std::vector<long> keys_of(const std::map<long, long> &oracle)
  {
    std::vector<long> keys;
    for (auto &entry : oracle)
      keys.push_back(entry.first);
    return keys;
  }
  static splay_map_key key(long k) { return static_cast<splay_map_key>(k); }

  // The map keeps this object's address as its allocator data, so the object must outlive the map.
  counting_allocator allocator;
  splay_map *map = nullptr;
};

TEST_F(splay_map_test, lookup_brings_the_key_to_the_root)
{
  insert_all({1, 2, 3});
  ASSERT_EQ(map->root->key, key(3));
  splay_map_node *one = splay_map_lookup(map, key(1));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(map->root, one);
  EXPECT_EQ(one->value, 100u);
  EXPECT_EQ(keys_in_order(), (std::vector<splay_map_key>{1, 2, 3}));

  // 5 is larger than all the keys, so the search runs down to 3, the largest, and ends there.
  EXPECT_EQ(splay_map_lookup(map, key(5)), nullptr);
  EXPECT_EQ(map->root->key, key(3)) << "the last node on the search path rises";
}

TEST_F(splay_map_test, min_and_max_leave_the_tree_alone)
{
  EXPECT_EQ(splay_map_min(map), nullptr);
  EXPECT_EQ(splay_map_max(map), nullptr);
  insert_all({5, 1, 9, 3, 7});
  // The root is 7, the last key inserted. Both calls must find their node without splaying, so 7
  // has to stay.
  splay_map_node *root = map->root;
  EXPECT_EQ(splay_map_min(map)->key, key(1));
  EXPECT_EQ(splay_map_max(map)->key, key(9));
  EXPECT_EQ(map->root, root);
}

// Keys are equal when they agree in their tens, so the stored key can be
// told from the one passed in.
int compare_tens(splay_map_key a, splay_map_key b)
{
  // Integer division drops the last digit: 12 and 15 both become 1 and count as equal, while 40
  // becomes 4.
  return compare_int_keys(a / 10, b / 10);
}

TEST_F(splay_map_test, inserting_an_existing_key_replaces_only_the_value)
{
  // The order is swapped while the map is still empty; nodes already placed by another order could
  // no longer be found reliably.
  map->compare = compare_tens;
  splay_map_node *first = splay_map_insert(map, 12, 1);
  splay_map_insert(map, 40, 4);
  // 15 compares equal to the stored 12, so the same node comes back with its key still 12. Only
  // the old value 1 goes to a delete callback; neither key does.
  splay_map_node *again = splay_map_insert(map, 15, 2);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->key, 12u);
  EXPECT_EQ(again->value, 2u);
  EXPECT_EQ(deleted_values, std::vector<splay_map_value>{1});
  EXPECT_TRUE(deleted_keys.empty());
}

TEST_F(splay_map_test, neighbours_of_present_and_absent_keys)
{
  struct neighbour_case {
    long key;
    // Since -1 stands for a null result, no key in this test may be -1.
    long predecessor;  // -1: none
    long successor;
  };
  insert_all({10, 20, 30});
  // All rows query the same map, and each query may reshape the tree, so the answers must not
  // depend on the shape that earlier rows left. A present key is never its own neighbour: 20 gives
  // 10 and 30.
  for (auto [k, below, above] : std::vector<neighbour_case>{
           {5, -1, 10}, {10, -1, 20}, {15, 10, 20}, {20, 10, 30}, {25, 20, 30}, {30, 20, -1},
           {35, 30, -1}}) {
    splay_map_node *p = splay_map_predecessor(map, key(k));
    splay_map_node *s = splay_map_successor(map, key(k));
    EXPECT_EQ(p ? static_cast<long>(p->key) : -1, below) << "predecessor of " << k;
    EXPECT_EQ(s ? static_cast<long>(s->key) : -1, above) << "successor of " << k;
  }
  // Starts again with an empty map to test the null results. This one has no delete callbacks, and
  // TearDown destroys it.
  splay_map_destroy(map);
  map = splay_map_create(compare_int_keys, nullptr, nullptr, counting_allocate, counting_deallocate,
                         &allocator);
  EXPECT_EQ(splay_map_predecessor(map, key(1)), nullptr);
  EXPECT_EQ(splay_map_successor(map, key(1)), nullptr);
}

int stop_at_third(splay_map_node *node, void *data)
{
  auto *seen = static_cast<std::vector<splay_map_key> *>(data);
  seen->push_back(node->key);
  // The third node is recorded before the walk stops. A nonzero result ends the walk, and foreach
  // hands it to its caller unchanged, hence the 77 expected below.
  return seen->size() == 3 ? 77 : 0;
}

TEST_F(splay_map_test, foreach_walks_in_order_and_stops_at_a_result)
{
  insert_all({50, 20, 80, 10, 30, 70, 90, 60, 40});
  EXPECT_EQ(keys_in_order(), (std::vector<splay_map_key>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
  std::vector<splay_map_key> seen;
  EXPECT_EQ(splay_map_foreach(map, stop_at_third, &seen), 77);
  EXPECT_EQ(seen, (std::vector<splay_map_key>{10, 20, 30}));
}

TEST_F(splay_map_test, removal_deletes_key_and_value)
{
  insert_all({4, 2, 6, 1, 3, 5, 7});
  splay_map_lookup(map, key(4));  // a root with two subtrees
  // With 4 at the root, its removal leaves 1 to 3 on one side and 5 to 7 on the other, and these
  // must be joined into one tree without losing a key.
  splay_map_remove(map, key(4));
  EXPECT_EQ(deleted_keys, std::vector<splay_map_key>{4});
  EXPECT_EQ(deleted_values, std::vector<splay_map_value>{400});
  EXPECT_EQ(splay_map_lookup(map, key(4)), nullptr);
  EXPECT_EQ(keys_in_order(), (std::vector<splay_map_key>{1, 2, 3, 5, 6, 7}));

  splay_map_remove(map, key(40));
  EXPECT_EQ(deleted_keys.size(), 1u) << "an absent key removes nothing";

  splay_map_remove(map, key(1));  // the smallest: no left subtree after splaying
  EXPECT_EQ(keys_in_order(), (std::vector<splay_map_key>{2, 3, 5, 6, 7}));
}

TEST_F(splay_map_test, destroying_deletes_every_key_and_value_once)
{
  insert_all({3, 1, 4, 15, 9, 2, 6});
  splay_map_destroy(map);
  map = nullptr;
  // Sorted because this test asks only that each pair is deleted exactly once, not in which order.
  std::sort(deleted_keys.begin(), deleted_keys.end());
  std::sort(deleted_values.begin(), deleted_values.end());
  EXPECT_EQ(deleted_keys, (std::vector<splay_map_key>{1, 2, 3, 4, 6, 9, 15}));
  EXPECT_EQ(deleted_values, (std::vector<splay_map_value>{100, 200, 300, 400, 600, 900, 1500}));
}

TEST_F(splay_map_test, nodes_are_freed_children_first)
{
  insert_all({1, 2, 3});
  splay_map_lookup(map, key(2));  // 2 at the root, 1 left of it and 3 right
  ASSERT_EQ(map->root->left->key, key(1));
  ASSERT_EQ(map->root->right->key, key(3));
  splay_map_node *root = map->root;
  // Detached first, so that the map does not point at freed nodes and TearDown finds an empty map
  // to destroy.
  map->root = nullptr;
  splay_map_free_nodes(map, root);
  // Both children come before their parent: 1, then 3, then 2.
  EXPECT_EQ(deleted_keys, (std::vector<splay_map_key>{1, 3, 2}));
  EXPECT_EQ(deleted_values, (std::vector<splay_map_value>{100, 300, 200}));
}

TEST_F(splay_map_test, random_run_agrees_with_std_map)
{
  // A fixed seed makes a failure repeat at the same step.
  std::mt19937 random(2024);
  std::map<long, long> oracle;
  for (int step = 0; step < 20000; step++) {
    // Keys run from -250 to 249. So few keys over 20000 steps mean that each operation meets both
    // present and absent ones.
    long k = static_cast<long>(random() % 500) - 250;
    switch (random() % 4) {
    case 0:
      splay_map_remove(map, key(k));
      oracle.erase(k);
      break;
    case 1: {
      splay_map_node *found = splay_map_lookup(map, key(k));
      ASSERT_EQ(found != nullptr, oracle.count(k) == 1) << k;
      if (found) {
        ASSERT_EQ(static_cast<long>(found->value), oracle[k]);
      }
      break;
    }
    case 2: {
      splay_map_node *p = splay_map_predecessor(map, key(k));
      // lower_bound gives the first key not below k, so the entry before it is the largest key
      // strictly below. If it is the beginning, nothing is below k; an empty std::map falls under
      // the same test.
      auto it = oracle.lower_bound(k);
      if (it == oracle.begin())
        ASSERT_EQ(p, nullptr) << k;
      else
        ASSERT_TRUE(p && static_cast<long>(p->key) == std::prev(it)->first) << k;
      splay_map_node *s = splay_map_successor(map, key(k));
      // upper_bound gives the first key strictly above k, so a present k is not taken for its own
      // successor.
      auto up = oracle.upper_bound(k);
      if (up == oracle.end())
        ASSERT_EQ(s, nullptr) << k;
      else
        ASSERT_TRUE(s && static_cast<long>(s->key) == up->first) << k;
      break;
    }
    default:
      splay_map_insert(map, key(k), static_cast<splay_map_value>(step));
      oracle[k] = step;
    }
  }
  std::vector<splay_map_key> expected;
  for (auto &entry : oracle)
    expected.push_back(key(entry.first));
  std::vector<splay_map_key> keys = keys_in_order();
  // compare_int_keys orders signed values; the walk yields them that way.
  std::vector<long> walked(keys.begin(), keys.end());
  std::vector<long> wanted(expected.begin(), expected.end());
  EXPECT_EQ(walked, wanted);
}

// The search-once pair a table builder uses: find the key or the one below
// it, then insert at the place that search left at the root.
TEST_F(splay_map_test, lookup_or_predecessor_then_insert_splayed_agree_with_std_map)
{
  EXPECT_EQ(splay_map_lookup_or_predecessor(map, key(1)), nullptr) << "an empty map";
  std::mt19937 random(43);
  std::map<long, long> oracle;
  std::size_t inserts = 0;
  for (int step = 0; step < 20000; step++) {
    long k = static_cast<long>(random() % 2000) - 1000;
    splay_map_node *found = splay_map_lookup_or_predecessor(map, key(k));
    // upper_bound steps past k itself, so one step back gives the largest key at or below k. With
    // 10 and 20 present, 20 finds 20, 15 finds 10, and 5 finds nothing.
    auto it = oracle.upper_bound(k);
    if (it == oracle.begin()) {
      ASSERT_EQ(found, nullptr) << k;
    } else {
      --it;
      ASSERT_NE(found, nullptr) << k;
      ASSERT_EQ(static_cast<long>(found->key), it->first) << k;
      ASSERT_EQ(static_cast<long>(found->value), it->second) << k;
    }
    // About a third of the searches are not followed by an insertion, so searches also follow
    // directly on one another.
    if (random() % 3 == 0)
      continue;
    inserts++;
    // Relies on the search for the same k just above, which left the insertion place at the root.
    // No other call on the map may come between the two.
    splay_map_node *node = splay_map_insert_splayed(map, key(k), static_cast<splay_map_value>(step));
    ASSERT_EQ(map->root, node);
    ASSERT_EQ(static_cast<long>(node->key), k);
    oracle[k] = step;
  }
  EXPECT_EQ(signed_keys_in_order(), keys_of(oracle));
  EXPECT_TRUE(deleted_keys.empty()) << "a key inserted again keeps its node and stored key";
  // Nothing is removed in this run, so each insertion either adds a key or replaces a value.
  // Inserting 5, 5 and 8 makes three insertions and two keys, hence one deleted value.
  EXPECT_EQ(deleted_values.size(), inserts - oracle.size()) << "each replaced value is deleted";
}

// A builder that allocates its nodes together with its own records links
// them in after its search; the search leaves its last comparison beside
// the root it chose.
TEST_F(splay_map_test, caller_nodes_link_in_after_a_search)
{
  std::mt19937 random(7);
  std::map<long, long> oracle;
  for (int step = 0; step < 5000; step++) {
    long k = static_cast<long>(random() % 800) - 400;
    splay_map_node *found = splay_map_lookup_or_predecessor(map, key(k));
    // An empty map has no root, so there is no comparison to look at. Otherwise the sign tells on
    // which side of the root k lies, and zero means the root holds k.
    if (map->root != nullptr) {
      long root = static_cast<long>(map->root->key);
      ASSERT_EQ(map->root_comparison > 0, k > root) << k;
      ASSERT_EQ(map->root_comparison < 0, k < root) << k;
      auto above = oracle.upper_bound(k);
      // The end iterator stands for no key at or below k, so it has to be ruled out before it is
      // read.
      auto at_or_below = above == oracle.begin() ? oracle.end() : std::prev(above);
      // The root is the key itself or a neighbour of it.
      ASSERT_TRUE((at_or_below != oracle.end() && at_or_below->first == root) ||
                  (above != oracle.end() && above->first == root))
          << k;
    }
    // The caller's node, from the same allocator the map frees with.
    auto *node = static_cast<splay_map_node *>(counting_allocate(sizeof(splay_map_node), &allocator));
    *node = splay_map_node{key(k), static_cast<splay_map_value>(step), nullptr, nullptr};
    // Returns the new node if it was linked in, or the node already there if the key was present.
    // It depends on the search above in the same way as splay_map_insert_splayed.
    splay_map_node *linked = splay_map_link_splayed(map, node);
    ASSERT_EQ(map->root, linked);
    if (linked != node) {
      // A node that was not linked still belongs to the caller, who has to free it; otherwise the
      // live count would stay too high at the end.
      counting_deallocate(node, &allocator);
      ASSERT_EQ(oracle.count(k), 1u) << "only a present key keeps its node";
      ASSERT_EQ(found, linked);
      ASSERT_EQ(static_cast<long>(linked->value), oracle[k]) << "and its value";
      continue;
    }
    ASSERT_EQ(oracle.count(k), 0u) << k;
    oracle[k] = step;
  }
  EXPECT_EQ(signed_keys_in_order(), keys_of(oracle));
  EXPECT_TRUE(deleted_values.empty()) << "linking replaces no value";
}

int tree_height(const splay_map_node *node)
{
  // Recursion goes as deep as the tree is high, so this suits the balanced trees of the next test
  // but not the path-shaped ones further down.
  return node == nullptr ? 0 : 1 + std::max(tree_height(node->left), tree_height(node->right));
}

// A rebuilt map holds the old nodes and the caller's, balanced, and goes on
// as a map: searches, insertions and removals agree with std::map after it.
TEST_F(splay_map_test, a_rebuilt_map_is_balanced_and_goes_on_as_before)
{
  // Together with the three keys inserted below, these give maps of 3, 4, 5, 6 and 1003 nodes,
  // covering both full and partly filled bottom levels.
  for (std::size_t added : {0u, 1u, 2u, 3u, 1000u}) {
    SCOPED_TRACE(added);
    std::map<long, long> oracle;
    insert_all({-5, 40, 7});
    for (long k : {-5L, 40L, 7L})
      oracle[k] = k * 100;
    std::vector<splay_map_node *> nodes;
    // The walk gathers the old nodes in key order: -5, 7, 40.
    splay_map_foreach(
        map,
        [](splay_map_node *node, void *data) {
          static_cast<std::vector<splay_map_node *> *>(data)->push_back(node);
          return 0;
        },
        &nodes);
    for (std::size_t i = 0; i < added; i++) {
      // New keys start at 100, above all the old ones, and rise by 2. Appending them therefore
      // keeps the array in ascending order.
      long k = 100 + static_cast<long>(i) * 2;
      auto *node =
          static_cast<splay_map_node *>(counting_allocate(sizeof(splay_map_node), &allocator));
      *node = splay_map_node{key(k), static_cast<splay_map_value>(k * 100), nullptr, nullptr};
      nodes.push_back(node);
      oracle[k] = k * 100;
    }
    // The map takes over the nodes in the array, the old ones included, in the order given. The
    // caller's nodes come from the map's allocator, because from here on the map frees them.
    splay_map_rebuild(map, nodes.data(), nodes.size());
    EXPECT_EQ(signed_keys_in_order(), keys_of(oracle));
    int height = tree_height(map->root);
    // A tree of height h that is no higher than needed has at least 2^(h-1) nodes. Three nodes may
    // have height 2 at most, and 1003 nodes height 10, since height 11 would need 1024.
    EXPECT_LE(1 << (height - 1), static_cast<int>(nodes.size())) << "height " << height;

    std::mt19937 random(static_cast<unsigned>(added));
    for (int step = 0; step < 2000; step++) {
      // Keys from -200 to 2199 take in all the old and added keys, the odd gaps between the added
      // ones, and absent keys beyond both ends.
      long k = static_cast<long>(random() % 2400) - 200;
      if (step % 3 == 0) {
        splay_map_remove(map, key(k));
        oracle.erase(k);
      } else if (step % 3 == 1) {
        splay_map_insert(map, key(k), static_cast<splay_map_value>(step));
        oracle[k] = step;
      } else {
        splay_map_node *found = splay_map_lookup(map, key(k));
        ASSERT_EQ(found != nullptr, oracle.count(k) == 1) << k;
        if (found != nullptr) {
          ASSERT_EQ(static_cast<long>(found->value), oracle[k]);
        }
      }
    }
    EXPECT_EQ(signed_keys_in_order(), keys_of(oracle));
    // Empties the tree but keeps the map itself, so the next round can insert the same first keys
    // again.
    splay_map_free_nodes(map, map->root);
    map->root = nullptr;
  }
  splay_map_node *none = nullptr;
  splay_map_rebuild(map, &none, 0);
  EXPECT_EQ(map->root, nullptr) << "no nodes make an empty map";
}

// The data points at the key expected next. A gap, a repeat or a wrong order ends the walk with 1,
// and after a full walk the expected key is one past the last.
int count_increasing(splay_map_node *node, void *data)
{
  auto *next = static_cast<splay_map_key *>(data);
  if (node->key != *next)
    return 1;
  (*next)++;
  return 0;
}

// Keys in order make each new root's subtree a path; splaying, walking and
// freeing such a tree must not need stack depth in proportion.
TEST_F(splay_map_test, a_million_ordered_keys)
{
  constexpr splay_map_key count = 1000000;
  // Without this the callbacks would record a million keys and values.
  map->delete_key = nullptr;
  map->delete_value = nullptr;
  // Each new key is the largest so far and becomes the root with the rest below it on the left, so
  // the finished tree is one long path with key 1 at its far end.
  for (splay_map_key k = 1; k <= count; k++)
    splay_map_insert(map, k, k);
  splay_map_key next = 1;
  EXPECT_EQ(splay_map_foreach(map, count_increasing, &next), 0);
  EXPECT_EQ(next, count + 1);
  // Both this search and the next have to reach key 1 at the far end of the path.
  EXPECT_EQ(splay_map_successor(map, 0)->key, 1u);
  ASSERT_NE(splay_map_lookup(map, 1), nullptr);
  EXPECT_EQ(map->root->key, 1u);
  EXPECT_EQ(splay_map_lookup(map, count / 2)->value, count / 2);
  // The lookups have reshaped the tree, and a second walk must still meet each key once and in
  // order.
  next = 1;
  EXPECT_EQ(splay_map_foreach(map, count_increasing, &next), 0);
  EXPECT_EQ(next, count + 1);
  splay_map_destroy(map);
  map = nullptr;
  // Checked here as well as in TearDown, so that a leak from the first map is not put down to the
  // second.
  EXPECT_EQ(allocator.live, 0);

  map = splay_map_create(compare_int_keys, nullptr, nullptr, counting_allocate, counting_deallocate,
                         &allocator);
  // Descending keys build the mirror image, a path along the right links. The loop ends when k
  // reaches 0, so the unsigned key never wraps.
  for (splay_map_key k = count; k >= 1; k--)
    splay_map_insert(map, k, k);
  EXPECT_EQ(splay_map_lookup(map, count)->key, count);
  EXPECT_EQ(splay_map_predecessor(map, count + 5)->key, count);
}

TEST(splay_map_compare_test, signed_and_unsigned_orders)
{
  // As an unsigned number this is the largest key there is. The signed order puts it below 1 and
  // the pointer order above it.
  auto minus_one = static_cast<splay_map_key>(-1L);
  EXPECT_EQ(compare_int_keys(minus_one, 1), -1);
  EXPECT_EQ(compare_int_keys(1, minus_one), 1);
  EXPECT_EQ(compare_int_keys(7, 7), 0);
  EXPECT_EQ(compare_pointer_keys(minus_one, 1), 1);
  EXPECT_EQ(compare_pointer_keys(1, minus_one), -1);
  EXPECT_EQ(compare_pointer_keys(7, 7), 0);
}

TEST(splay_map_default_test, the_checked_allocator_serves_a_map)
{
  // This map uses the default allocator and no fixture, so the test has to destroy it itself.
  splay_map *map = splay_map_create_default(compare_pointer_keys, nullptr, nullptr);
  ASSERT_NE(map, nullptr);
  splay_map_insert(map, 2, 20);
  splay_map_insert(map, 1, 10);
  EXPECT_EQ(splay_map_lookup(map, 2)->value, 20u);
  splay_map_destroy(map);
}

}  // namespace
