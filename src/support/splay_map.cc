// Splay maps: bottom-up splaying along a recorded search path, insertion and
// removal at the root, and the ordered walks, all with explicit stacks or
// links so that a tree shaped like a long path costs no call depth.

#include "support/splay_map.h"

#include "support/checked_memory.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace {

// The nodes of a search path or of a walk's pending left spine.  Short
// stacks, the usual case, stay in the record; deep ones spill to the heap.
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

// Lifts X above its parent P.
void rotate_up(splay_map_node *x, splay_map_node *p)
{
  if (p->left == x) {
    p->left = x->right;
    x->right = p;
  } else {
    p->right = x->left;
    x->left = p;
  }
}

// Lifts X two levels, above its parent P and grandparent G: both rotations
// on the same side when X and P are children on the same side, else X
// takes P and G as its two children.
void rotate_up_twice(splay_map_node *x, splay_map_node *p, splay_map_node *g)
{
  bool p_is_left = g->left == p;
  bool x_is_left = p->left == x;
  if (p_is_left == x_is_left) {
    rotate_up(p, g);
    rotate_up(x, p);
  } else {
    rotate_up(x, p);
    if (p_is_left)
      g->left = x;
    else
      g->right = x;
    rotate_up(x, g);
  }
}

}  // namespace

splay_map *splay_map_create(splay_map_compare_fn compare, splay_map_delete_key_fn delete_key,
                            splay_map_delete_value_fn delete_value, splay_map_allocate_fn allocate,
                            splay_map_deallocate_fn deallocate, void *allocator_data)
{
  auto *map = static_cast<splay_map *>(allocate(sizeof(splay_map), allocator_data));
  if (!map)
    return nullptr;
  *map = splay_map{nullptr, compare, delete_key, delete_value, allocate, deallocate, allocator_data};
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

void splay_map_splay(splay_map *map, splay_map_key key)
{
  if (!map->root)
    return;

  node_stack path;
  for (splay_map_node *node = map->root; node;) {
    path.push(node);
    int c = map->compare(key, node->key);
    node = c < 0 ? node->left : c > 0 ? node->right : nullptr;
  }

  splay_map_node *x = path.pop();
  while (path.size() >= 2) {
    splay_map_node *p = path.pop();
    splay_map_node *g = path.pop();
    rotate_up_twice(x, p, g);
    if (path.size() > 0) {
      splay_map_node *above = path.top();
      if (above->left == g)
        above->left = x;
      else
        above->right = x;
    }
  }
  if (path.size() == 1)
    rotate_up(x, path.pop());
  map->root = x;
}

splay_map_node *splay_map_insert(splay_map *map, splay_map_key key, splay_map_value value)
{
  splay_map_splay(map, key);
  return splay_map_insert_splayed(map, key, value);
}

// A search for an absent key ends at its predecessor or its successor, so
// after the splay every key on the far side of the root is beyond KEY too.
splay_map_node *splay_map_insert_splayed(splay_map *map, splay_map_key key,
                                         splay_map_value value)
{
  splay_map_node *root = map->root;
  int c = root ? map->compare(root->key, key) : 0;
  if (root && c == 0) {
    if (map->delete_value)
      map->delete_value(root->value);
    root->value = value;
    return root;
  }

  auto *node = static_cast<splay_map_node *>(map->allocate(sizeof(splay_map_node),
                                                           map->allocator_data));
  if (!node)
    return nullptr;
  *node = splay_map_node{key, value, nullptr, nullptr};
  if (root && c < 0) {
    node->left = root;
    node->right = root->right;
    root->right = nullptr;
  } else if (root) {
    node->right = root;
    node->left = root->left;
    root->left = nullptr;
  }
  map->root = node;
  return node;
}

void splay_map_remove(splay_map *map, splay_map_key key)
{
  splay_map_splay(map, key);
  splay_map_node *root = map->root;
  if (!root || map->compare(root->key, key) != 0)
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
  if (map->root && map->compare(map->root->key, key) == 0)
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
  if (map->compare(map->root->key, key) < 0)
    return map->root;
  return greatest_in(map->root->left);
}

splay_map_node *splay_map_lookup_or_predecessor(splay_map *map, splay_map_key key)
{
  if (!map->root)
    return nullptr;
  splay_map_splay(map, key);
  if (map->compare(map->root->key, key) <= 0)
    return map->root;
  return greatest_in(map->root->left);
}

splay_map_node *splay_map_successor(splay_map *map, splay_map_key key)
{
  if (!map->root)
    return nullptr;
  splay_map_splay(map, key);
  if (map->compare(map->root->key, key) > 0)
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
