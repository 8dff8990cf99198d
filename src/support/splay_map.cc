// Splay maps: top-down splaying, insertion and removal at the root, and the
// ordered walks, all with loops and explicit stacks or links so that a tree
// shaped like a long path costs no call depth.

#include "support/splay_map.h"

#include "support/checked_memory.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace {

// The nodes of a walk's pending left spine.  Short stacks, the usual case,
// stay in the record; deep ones spill to the heap.
class node_stack {
public:
  void push(splay_map_node *node)
  {
    if (count < inline_nodes.size())
      inline_nodes[count] = node;
    else
      spilled.push_back(node);
    count++;
  }
  splay_map_node *pop()
  {
    count--;
    if (count < inline_nodes.size())
      return inline_nodes[count];
    splay_map_node *node = spilled.back();
    spilled.pop_back();
    return node;
  }
  splay_map_node *top() const
  {
    return count <= inline_nodes.size() ? inline_nodes[count - 1] : spilled.back();
  }
  std::size_t size() const { return count; }

private:
  std::array<splay_map_node *, 64> inline_nodes;
  std::vector<splay_map_node *> spilled;
  std::size_t count = 0;
};

void *default_allocate(std::size_t size, void *)
{
  return alloc_or_die(size);
}

void default_deallocate(void *block, void *)
{
  std::free(block);
}

void release_node(splay_map *map, splay_map_node *node)
{
  if (map->delete_key)
    map->delete_key(node->key);
  if (map->delete_value)
    map->delete_value(node->value);
  map->deallocate(node, map->allocator_data);
}

splay_map_node *greatest_in(splay_map_node *node)
{
  if (node)
    while (node->right)
      node = node->right;
  return node;
}

splay_map_node *smallest_in(splay_map_node *node)
{
  if (node)
    while (node->left)
      node = node->left;
  return node;
}

}  // namespace

splay_map *splay_map_create(splay_map_compare_fn compare, splay_map_delete_key_fn delete_key,
                            splay_map_delete_value_fn delete_value, splay_map_allocate_fn allocate,
                            splay_map_deallocate_fn deallocate, void *allocator_data)
{
  auto *map = static_cast<splay_map *>(allocate(sizeof(splay_map), allocator_data));
  if (!map)
    return nullptr;
  *map = splay_map{nullptr,  0,          compare,       delete_key,
                   delete_value, allocate, deallocate, allocator_data};
  return map;
}

splay_map *splay_map_create_default(splay_map_compare_fn compare,
                                    splay_map_delete_key_fn delete_key,
                                    splay_map_delete_value_fn delete_value)
{
  return splay_map_create(compare, delete_key, delete_value, default_allocate, default_deallocate,
                          nullptr);
}

void splay_map_destroy(splay_map *map)
{
  splay_map_node *root = map->root;
  map->root = nullptr;
  splay_map_free_nodes(map, root);
  map->deallocate(map, map->allocator_data);
}

void splay_map_free_nodes(splay_map *map, splay_map_node *node)
{
  // The nodes waiting for their right subtree are chained through their
  // left links, which are done with by then: no memory is needed to free.
  splay_map_node *pending = nullptr;
  for (;;) {
    if (node) {
      splay_map_node *left = node->left;
      node->left = pending;
      pending = node;
      node = left;
      continue;
    }
    if (!pending)
      return;
    if (pending->right) {
      node = pending->right;
      pending->right = nullptr;
      continue;
    }
    splay_map_node *done = pending;
    pending = done->left;
    release_node(map, done);
  }
}

// Top down: the search path is split as it is walked into a tree of the
// nodes below KEY and one of the nodes above it, which become the left and
// right subtrees of the last node reached.  Two steps the same way are
// rotated first, which halves the depth of a long path.
void splay_map_splay(splay_map *map, splay_map_key key)
{
  splay_map_node *t = map->root;
  if (!t)
    return;

  // below->right and above->left are where the next nodes are hung; the
  // trees start as the children of HOLDER.
  splay_map_node holder{0, 0, nullptr, nullptr};
  splay_map_node *below = &holder;
  splay_map_node *above = &holder;
  int c = map->compare(key, t->key);
  while (c != 0) {
    if (c < 0) {
      splay_map_node *y = t->left;
      if (!y)
        break;
      int cy = map->compare(key, y->key);
      if (cy < 0 && y->left) {
        t->left = y->right;
        y->right = t;
        above->left = y;
        above = y;
        t = y->left;
        c = map->compare(key, t->key);
      } else {
        above->left = t;
        above = t;
        t = y;
        c = cy;
      }
    } else {
      splay_map_node *y = t->right;
      if (!y)
        break;
      int cy = map->compare(key, y->key);
      if (cy > 0 && y->right) {
        t->right = y->left;
        y->left = t;
        below->right = y;
        below = y;
        t = y->right;
        c = map->compare(key, t->key);
      } else {
        below->right = t;
        below = t;
        t = y;
        c = cy;
      }
    }
  }
  below->right = t->left;
  above->left = t->right;
  t->left = holder.right;
  t->right = holder.left;
  map->root = t;
  map->root_comparison = c;
}

splay_map_node *splay_map_insert(splay_map *map, splay_map_key key, splay_map_value value)
{
  splay_map_splay(map, key);
  return splay_map_insert_splayed(map, key, value);
}

// A search for an absent key ends at its predecessor or its successor, so
// after the splay every key on the far side of the root is beyond KEY too.
splay_map_node *splay_map_link_splayed(splay_map *map, splay_map_node *node)
{
  splay_map_node *root = map->root;
  node->left = node->right = nullptr;
  if (root) {
    int c = map->root_comparison;
    if (c == 0)
      return root;
    if (c > 0) {
      node->left = root;
      node->right = root->right;
      root->right = nullptr;
    } else {
      node->right = root;
      node->left = root->left;
      root->left = nullptr;
    }
  }
  map->root = node;
  map->root_comparison = 0;
  return node;
}

splay_map_node *splay_map_insert_splayed(splay_map *map, splay_map_key key,
                                         splay_map_value value)
{
  splay_map_node *root = map->root;
  if (root && map->root_comparison == 0) {
    if (map->delete_value)
      map->delete_value(root->value);
    root->value = value;
    return root;
  }
  auto *node = static_cast<splay_map_node *>(map->allocate(sizeof(splay_map_node),
                                                           map->allocator_data));
  if (!node)
    return nullptr;
  node->key = key;
  node->value = value;
  return splay_map_link_splayed(map, node);
}

void splay_map_rebuild(splay_map *map, splay_map_node *const *nodes, std::size_t count)
{
  // Each range of NODES becomes the subtree under its middle node, hung at
  // the link that waits for it.  The ranges halve, so at most two per
  // level of the tree wait at once.
  struct range {
    std::size_t first;
    std::size_t last;
    splay_map_node **link;
  };
  std::vector<range> pending{{0, count, &map->root}};
  while (!pending.empty()) {
    const range r = pending.back();
    pending.pop_back();
    if (r.first == r.last) {
      *r.link = nullptr;
      continue;
    }
    const std::size_t middle = r.first + (r.last - r.first) / 2;
    splay_map_node *node = nodes[middle];
    *r.link = node;
    pending.push_back({r.first, middle, &node->left});
    pending.push_back({middle + 1, r.last, &node->right});
  }
  map->root_comparison = 0;
}

void splay_map_remove(splay_map *map, splay_map_key key)
{
  splay_map_splay(map, key);
  splay_map_node *root = map->root;
  if (!root || map->root_comparison != 0)
    return;

  if (root->left) {
    map->root = root->left;
    greatest_in(root->left)->right = root->right;
  } else {
    map->root = root->right;
  }
  release_node(map, root);
}

splay_map_node *splay_map_lookup(splay_map *map, splay_map_key key)
{
  splay_map_splay(map, key);
  if (map->root && map->root_comparison == 0)
    return map->root;
  return nullptr;
}

splay_map_node *splay_map_max(splay_map *map)
{
  return greatest_in(map->root);
}

splay_map_node *splay_map_min(splay_map *map)
{
  return smallest_in(map->root);
}

splay_map_node *splay_map_predecessor(splay_map *map, splay_map_key key)
{
  if (!map->root)
    return nullptr;
  splay_map_splay(map, key);
  if (map->root_comparison > 0)
    return map->root;
  return greatest_in(map->root->left);
}

splay_map_node *splay_map_lookup_or_predecessor(splay_map *map, splay_map_key key)
{
  if (!map->root)
    return nullptr;
  splay_map_splay(map, key);
  if (map->root_comparison >= 0)
    return map->root;
  return greatest_in(map->root->left);
}

splay_map_node *splay_map_successor(splay_map *map, splay_map_key key)
{
  if (!map->root)
    return nullptr;
  splay_map_splay(map, key);
  if (map->root_comparison < 0)
    return map->root;
  return smallest_in(map->root->right);
}

int splay_map_foreach(splay_map *map, splay_map_foreach_fn callback, void *data)
{
  node_stack left_spine;
  splay_map_node *node = map->root;
  for (;;) {
    for (; node; node = node->left)
      left_spine.push(node);
    if (left_spine.size() == 0)
      return 0;
    node = left_spine.pop();
    if (int result = callback(node, data))
      return result;
    node = node->right;
  }
}

int compare_int_keys(splay_map_key a, splay_map_key b)
{
  auto x = static_cast<std::intptr_t>(a);
  auto y = static_cast<std::intptr_t>(b);
  return (x > y) - (x < y);
}

int compare_pointer_keys(splay_map_key a, splay_map_key b)
{
  return (a > b) - (a < b);
}
