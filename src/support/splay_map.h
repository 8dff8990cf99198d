// Splay maps: an ordered map of untyped words kept as a self-adjusting
// binary search tree, so recently used keys sit near the root.  The macro
// tables are built on it.  No operation recurses: keys inserted in order make
// the tree a path as long as the map, and every walk here copes with that.
#pragma once

#include <cstddef>
#include <cstdint>

using splay_map_key = std::uintptr_t;
using splay_map_value = std::uintptr_t;

struct splay_map_node {
  splay_map_key key;
  splay_map_value value;
  splay_map_node *left;
  splay_map_node *right;
};

// Negative, 0 or positive as the first key is below, equal to or above the
// second.
using splay_map_compare_fn = int (*)(splay_map_key a, splay_map_key b);
using splay_map_delete_key_fn = void (*)(splay_map_key key);
using splay_map_delete_value_fn = void (*)(splay_map_value value);
using splay_map_allocate_fn = void *(*)(std::size_t size, void *data);
using splay_map_deallocate_fn = void (*)(void *block, void *data);
// A non-zero result stops the walk and becomes its result.
using splay_map_foreach_fn = int (*)(splay_map_node *node, void *data);

struct splay_map {
  splay_map_node *root;
  // The last splayed key compared with the root it left: negative, 0 or
  // positive as that key is below, equal to or above the root's.
  int root_comparison;
  splay_map_compare_fn compare;
  splay_map_delete_key_fn delete_key;
  splay_map_delete_value_fn delete_value;
  splay_map_allocate_fn allocate;
  splay_map_deallocate_fn deallocate;
  void *allocator_data;
};

// The map record itself also comes from ALLOCATE.  Either delete callback
// may be null.
splay_map *splay_map_create(splay_map_compare_fn compare, splay_map_delete_key_fn delete_key,
                            splay_map_delete_value_fn delete_value, splay_map_allocate_fn allocate,
                            splay_map_deallocate_fn deallocate, void *allocator_data);
// Through the checked allocator.
splay_map *splay_map_create_default(splay_map_compare_fn compare,
                                    splay_map_delete_key_fn delete_key,
                                    splay_map_delete_value_fn delete_value);
void splay_map_destroy(splay_map *map);
// Deletes NODE's subtree: left, right, then the node, each node's key and
// value going to the callbacks.  The caller unlinks the subtree first.
void splay_map_free_nodes(splay_map *map, splay_map_node *node);

// Brings KEY's node, or the last node on its search path, to the root.
void splay_map_splay(splay_map *map, splay_map_key key);
// An existing KEY keeps its node and stored key; only the value is replaced
// (the old one goes to the callback, the new key is neither kept nor deleted).
// Null only when the allocator gives no memory; the map then holds what it held.
splay_map_node *splay_map_insert(splay_map *map, splay_map_key key, splay_map_value value);
// As splay_map_insert, for a KEY the map was last splayed on (by a lookup
// or a neighbour search of that very key, the map unchanged since): the
// root is then KEY's node or its neighbour, so the search is not repeated.
splay_map_node *splay_map_insert_splayed(splay_map *map, splay_map_key key,
                                         splay_map_value value);
// As splay_map_insert_splayed, with NODE, which the caller allocated and
// filled with its key and value, as the new root.  When the key is already
// present the map is unchanged and the existing node is returned instead.
splay_map_node *splay_map_link_splayed(splay_map *map, splay_map_node *node);
// Makes the map's tree the COUNT nodes at NODES, in strictly ascending key
// order: every node the map holds, and others the caller made and filled
// with their keys and values.  The tree is then balanced, rooted at the
// middle node.  This is no splay: the next insertion must search first.
void splay_map_rebuild(splay_map *map, splay_map_node *const *nodes, std::size_t count);
// Both the key and the value go to their callbacks.
void splay_map_remove(splay_map *map, splay_map_key key);
splay_map_node *splay_map_lookup(splay_map *map, splay_map_key key);
// These two do not splay.
splay_map_node *splay_map_max(splay_map *map);
splay_map_node *splay_map_min(splay_map *map);
// KEY need not be present.
splay_map_node *splay_map_predecessor(splay_map *map, splay_map_key key);
// KEY's node when present, else its predecessor, with a single splay.
splay_map_node *splay_map_lookup_or_predecessor(splay_map *map, splay_map_key key);
splay_map_node *splay_map_successor(splay_map *map, splay_map_key key);
// In key order.  The callback must not change the map.
int splay_map_foreach(splay_map *map, splay_map_foreach_fn callback, void *data);

// Keys as signed integers, and as addresses.
int compare_int_keys(splay_map_key a, splay_map_key b);
int compare_pointer_keys(splay_map_key a, splay_map_key b);
