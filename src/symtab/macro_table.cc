// The macro dictionary: the inclusion tree, positions compared across it,
// and the map of definitions keyed by name and start position.  A unit's
// dictionary lives on its objfile's obstack with strings in the objfile's
// macro cache; the user's dictionary lives on the heap.

#include "symtab/macro_table.h"

#include "core/bcache.h"
#include "core/complaints.h"
#include "support/checked_memory.h"
#include "symtab/macro_assert.h"
#include "support/obstack.h"
#include "support/splay_map.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace {

void *dictionary_alloc(macro_dictionary *d, std::size_t size)
{
  if (d->obstack != nullptr)
    return obstack_take(d->obstack, size);
  return alloc_or_die(size);
}

void dictionary_free(macro_dictionary *d, void *block)
{
  macro_assert(d->obstack == nullptr, "! t->obstack");
  std::free(block);
}

template <typename T> T *new_record(macro_dictionary *d)
{
  return new (dictionary_alloc(d, sizeof(T))) T{};
}

const char *intern_text(macro_dictionary *d, const char *text)
{
  std::size_t length = std::strlen(text) + 1;
  if (d->bcache != nullptr)
    return static_cast<const char *>(bcache_intern(text, length, d->bcache));
  char *copy = static_cast<char *>(alloc_or_die(length));
  std::memcpy(copy, text, length);
  return copy;
}

void release_text(macro_dictionary *d, const char *text)
{
  macro_assert(d->bcache == nullptr, "! t->bcache");
  std::free(const_cast<char *>(text));
}

const char *const *intern_names(macro_dictionary *d, int count, const char *const *names)
{
  if (count <= 0)
    return nullptr;
  const char **copies = static_cast<const char **>(alloc_or_die(sizeof(char *) * count));
  for (int i = 0; i < count; ++i)
    copies[i] = intern_text(d, names[i]);
  if (d->bcache == nullptr)
    return copies;
  const char *const *interned = static_cast<const char *const *>(
      bcache_intern(copies, sizeof(char *) * count, d->bcache));
  std::free(copies);
  return interned;
}

void release_names(macro_dictionary *d, int count, const char *const *names)
{
  if (names == nullptr)
    return;
  for (int i = 0; i < count; ++i)
    release_text(d, names[i]);
  std::free(const_cast<const char **>(names));
}

int depth_of(const macro_source *source)
{
  int depth = 0;
  for (; source->includer != nullptr; source = source->includer)
    depth++;
  return depth;
}

// Byte order, as strcmp; names differ within their first few bytes, where
// a loop in place beats a call.
int compare_names(const char *a, const char *b)
{
  // Interned names are often the very same text, which needs no comparing.
  if (a == b)
    return 0;
  while (*a == *b && *a != '\0') {
    ++a;
    ++b;
  }
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int compare_keys(splay_map_key a, splay_map_key b)
{
  const auto *ka = reinterpret_cast<const macro_scope_key *>(a);
  const auto *kb = reinterpret_cast<const macro_scope_key *>(b);
  if (int c = compare_names(ka->name, kb->name); c != 0)
    return c;
  return compare_locations(ka->start_source, ka->start_line, kb->start_source, kb->start_line);
}

// A definition's node and key, allocated as one block with the node first,
// so that freeing the node frees both.  A definition replayed from a log
// points at the body it shares with other units; any other has a body of
// its own, allocated in the same block.
struct macro_definition {
  splay_map_node node;
  macro_scope_key key;
};
struct owned_macro_definition {
  macro_definition definition;
  macro_body body;
};
static_assert(sizeof(macro_scope_key) == 4 * sizeof(void *) + 2 * sizeof(int),
              "a key holds no padding");
static_assert(sizeof(macro_body) == 3 * sizeof(void *) + 2 * sizeof(int),
              "a body holds no padding, so equal bodies are equal bytes");

void release_body_texts(macro_dictionary *d, const macro_body *body)
{
  release_names(d, body->param_count, body->param_names);
  release_text(d, body->replacement_list);
}

// The map's texts are released only for heap dictionaries; an obstack's
// records go with the obstack, so its map gets no delete callbacks.  The
// blocks themselves go with their nodes.
void free_key(splay_map_key k)
{
  auto *key = reinterpret_cast<macro_scope_key *>(k);
  release_text(key->dictionary, key->name);
}

void free_body(splay_map_value v)
{
  auto *body = reinterpret_cast<macro_body *>(v);
  release_body_texts(body->dictionary, body);
}

void *map_alloc(std::size_t size, void *data)
{
  return dictionary_alloc(static_cast<macro_dictionary *>(data), size);
}

void map_free(void *block, void *data)
{
  auto *d = static_cast<macro_dictionary *>(data);
  if (d->obstack == nullptr)
    std::free(block);
}

// Depth first, each node's included files before the node; a list of
// pending nodes instead of recursion, since a damaged unit can nest deeply.
void free_source_tree(macro_source *root)
{
  std::vector<macro_source *> pending{root};
  std::vector<macro_source *> order;
  while (!pending.empty()) {
    macro_source *source = pending.back();
    pending.pop_back();
    order.push_back(source);
    for (macro_source *child = source->first_included; child != nullptr;
         child = child->next_sibling)
      pending.push_back(child);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    release_text((*it)->dictionary, (*it)->file_name);
    dictionary_free((*it)->dictionary, *it);
  }
}

macro_source *new_source(macro_dictionary *d, const char *file_name)
{
  macro_source *source = new_record<macro_source>(d);
  source->dictionary = d;
  source->file_name = intern_text(d, file_name);
  return source;
}

// The definition of NAME in force at (SOURCE, LINE), with its key.
splay_map_node *find_macro_in_scope(macro_dictionary *d, const char *name, macro_source *source,
                                    int line)
{
  macro_scope_key query{d, name, source, nullptr, line, 0};
  splay_map_key k = reinterpret_cast<splay_map_key>(&query);
  splay_map_node *node = splay_map_lookup_or_predecessor(d->macro_map, k);
  if (node == nullptr)
    return nullptr;
  const auto *found = reinterpret_cast<const macro_scope_key *>(node->key);
  // The node is the key itself or the one before it: an earlier definition
  // of the same name, or another name altogether.
  if (compare_names(found->name, name) != 0)
    return nullptr;
  if (found->end_source != nullptr &&
      compare_locations(source, line, found->end_source, found->end_line) >= 0)
    return nullptr;
  return node;
}

bool same_definition(const macro_body *old_body, const macro_body &parts)
{
  if (old_body->kind != parts.kind ||
      std::strcmp(old_body->replacement_list, parts.replacement_list) != 0)
    return false;
  if (parts.kind != macro_function_like)
    return true;
  if (old_body->param_count != parts.param_count)
    return false;
  for (int i = 0; i < parts.param_count; ++i)
    if (std::strcmp(old_body->param_names[i], parts.param_names[i]) != 0)
      return false;
  return true;
}

void fill_definition(macro_definition *definition, macro_source *source, int line,
                     const char *name, const macro_body *body)
{
  definition->node.key = reinterpret_cast<splay_map_key>(&definition->key);
  definition->node.value = reinterpret_cast<splay_map_value>(body);
  definition->key = {source->dictionary, name, source, nullptr, line, 0};
}

macro_definition *new_shared_definition(macro_source *source, int line, const char *name,
                                        const macro_body *body)
{
  void *block = dictionary_alloc(source->dictionary, sizeof(macro_definition));
  auto *definition = new (block) macro_definition{};
  fill_definition(definition, source, line, name, body);
  return definition;
}

// PARTS holds the new definition's kind, parameters and replacement (its
// dictionary is not used).  SHARED, when not null, is a body
// new_shared_macro_body made, PARTS is that body and NAME is interned;
// else NAME and the parts are the caller's, and the dictionary keeps its
// own copies.  A shared body is read only when an old definition is in
// force, since a unit replaying a header mostly has none.
void define_macro(macro_source *source, int line, const char *name, const macro_body &parts,
                  const macro_body *shared)
{
  macro_dictionary *d = source->dictionary;
  if (splay_map_node *node = find_macro_in_scope(d, name, source, line)) {
    const auto *old_key = reinterpret_cast<const macro_scope_key *>(node->key);
    const auto *old_body = reinterpret_cast<const macro_body *>(node->value);
    if ((shared == nullptr || old_body != shared) && !same_definition(old_body, parts))
      report_complaint(&symfile_complaints,
                       "macro `%s' redefined at %s:%d; original definition at %s:%d", name,
                       source->file_name, line, old_key->start_source->file_name,
                       old_key->start_line);
    // A second definition at the very same place: the first one stays.
    if (old_key->start_source == source && old_key->start_line == line)
      return;
  }

  auto own_body = [&] {
    const bool function_like = parts.kind == macro_function_like;
    return macro_body{d, parts.kind, function_like ? parts.param_count : 0,
                      function_like ? intern_names(d, parts.param_count, parts.param_names)
                                    : nullptr,
                      intern_text(d, parts.replacement_list)};
  };
  // The search above splayed the map on this very key, and nothing has
  // changed it since: the root is the key itself when it is present (a
  // definition ended where it began), and then only its body is replaced.
  splay_map *map = d->macro_map;
  if (map->root != nullptr && map->root_comparison == 0) {
    if (d->obstack == nullptr) {
      // A heap dictionary's bodies are all its own.
      auto *old_body = reinterpret_cast<macro_body *>(map->root->value);
      release_body_texts(d, old_body);
      *old_body = own_body();
      return;
    }
    // The old body may be shared with other units: the node takes another.
    const macro_body *body = shared;
    if (body == nullptr)
      body = new (obstack_take(d->obstack, sizeof(macro_body))) macro_body{own_body()};
    map->root->value = reinterpret_cast<splay_map_value>(body);
    return;
  }

  if (shared != nullptr) {
    splay_map_link_splayed(map, &new_shared_definition(source, line, name, shared)->node);
    return;
  }
  auto *owned =
      new (dictionary_alloc(d, sizeof(owned_macro_definition))) owned_macro_definition{};
  owned->body = own_body();
  fill_definition(&owned->definition, source, line, intern_text(d, name), &owned->body);
  splay_map_link_splayed(map, &owned->definition.node);
}

// The leading definitions of LOG by name, made once for each count of them;
// empty when two share a name.
const std::vector<std::uint32_t> &leading_order(logged_macro_file &log)
{
  if (log.ordered_count == log.leading_count)
    return log.leading_order;
  std::vector<std::uint32_t> &order = log.leading_order;
  order.resize(log.leading_count);
  for (std::uint32_t k = 0; k < order.size(); k++)
    order[k] = k;
  auto name_of = [&](std::uint32_t k) { return log.definitions[k].name; };
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return compare_names(name_of(a), name_of(b)) < 0;
  });
  for (std::size_t k = 1; k < order.size(); k++)
    if (compare_names(name_of(order[k - 1]), name_of(order[k])) == 0) {
      order.clear();
      break;
    }
  log.ordered_count = log.leading_count;
  return order;
}

}  // namespace

macro_dictionary *new_macro_dictionary(obstack *ob, bcache *cache)
{
  macro_dictionary *d;
  if (ob != nullptr)
    d = new (obstack_take(ob, sizeof(macro_dictionary))) macro_dictionary{};
  else
    d = new (alloc_or_die(sizeof(macro_dictionary))) macro_dictionary{};
  d->obstack = ob;
  d->bcache = cache;
  d->main_source = nullptr;
  if (ob != nullptr)
    d->macro_map = splay_map_create(compare_keys, nullptr, nullptr, map_alloc, map_free, d);
  else
    d->macro_map = splay_map_create(compare_keys, free_key, free_body, map_alloc, map_free, d);
  return d;
}

void free_macro_dictionary(macro_dictionary *d)
{
  if (d == nullptr)
    return;
  macro_assert(d->obstack == nullptr, "! t->obstack");
  if (d->main_source != nullptr)
    free_source_tree(d->main_source);
  splay_map_destroy(d->macro_map);
  std::free(d);
}

macro_source *macro_set_main(macro_dictionary *d, const char *file_name)
{
  macro_assert(d->main_source == nullptr, "! t->main_source");
  d->main_source = new_source(d, file_name);
  return d->main_source;
}

macro_source *macro_main(macro_dictionary *d)
{
  macro_assert(d->main_source != nullptr, "t->main_source");
  return d->main_source;
}

macro_source *add_macro_include(macro_source *source, int line, const char *file_name)
{
  macro_source **link = &source->first_included;
  while (*link != nullptr && (*link)->include_line < line)
    link = &(*link)->next_sibling;

  if (*link != nullptr && (*link)->include_line == line) {
    report_complaint(&symfile_complaints, "both `%s' and `%s' allegedly #included at %s:%d",
                     file_name, (*link)->file_name, source->file_name, line);
    // The new file takes the first free line after the one claimed.
    while (*link != nullptr && (*link)->include_line == line) {
      link = &(*link)->next_sibling;
      line++;
    }
  }

  macro_source *node = new_source(source->dictionary, file_name);
  node->includer = source;
  node->include_line = line;
  node->next_sibling = *link;
  *link = node;
  return node;
}

namespace {

bool names_file(const macro_source *source, const char *name, std::size_t name_length)
{
  std::size_t own_length = std::strlen(source->file_name);
  if (std::strcmp(source->file_name, name) == 0)
    return true;
  return name_length < own_length && source->file_name[own_length - name_length - 1] == '/' &&
         std::strcmp(source->file_name + own_length - name_length, name) == 0;
}

}  // namespace

// The shallowest match wins, the first in list order on a tie: the tree is
// walked in pre-order (without recursion) keeping the first match of least
// depth.
macro_source *find_included_source(macro_source *source, const char *name)
{
  std::size_t name_length = std::strlen(name);
  if (names_file(source, name, name_length))
    return source;
  macro_source *best = nullptr;
  int best_depth = 0;
  std::vector<std::pair<macro_source *, int>> pending;
  for (macro_source *child = source->first_included; child != nullptr;
       child = child->next_sibling)
    pending.emplace_back(child, 1);
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (best != nullptr && depth >= best_depth)
      continue;
    if (names_file(node, name, name_length)) {
      best = node;
      best_depth = depth;
      continue;
    }
    std::size_t mark = pending.size();
    for (macro_source *child = node->first_included; child != nullptr;
         child = child->next_sibling)
      pending.emplace_back(child, depth + 1);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
  }
  return best;
}

int compare_locations(macro_source *file1, int line1, macro_source *file2, int line2)
{
  if (file1 == nullptr)
    return file2 == nullptr ? 0 : 1;
  if (file2 == nullptr)
    return -1;

  bool included1 = false;
  bool included2 = false;
  if (file1 != file2) {
    int depth1 = depth_of(file1);
    int depth2 = depth_of(file2);
    for (; depth1 > depth2; --depth1) {
      line1 = file1->include_line;
      file1 = file1->includer;
      included1 = true;
    }
    for (; depth2 > depth1; --depth2) {
      line2 = file2->include_line;
      file2 = file2->includer;
      included2 = true;
    }
    while (file1 != file2 && file1 != nullptr && file2 != nullptr) {
      line1 = file1->include_line;
      file1 = file1->includer;
      included1 = true;
      line2 = file2->include_line;
      file2 = file2->includer;
      included2 = true;
    }
    macro_assert(file1 != nullptr && file2 != nullptr, "file1 && file2");
  }

  if (line1 != line2)
    return line1 < line2 ? -1 : 1;
  // A position inside a file #included at this line comes after the line
  // of the #include itself.
  macro_assert(!included1 || !included2, "! included1 || ! included2");
  if (included1)
    return 1;
  if (included2)
    return -1;
  return 0;
}

void define_object_macro(macro_source *source, int line, const char *name,
                         const char *replacement)
{
  define_macro(source, line, name, {nullptr, macro_object_like, 0, nullptr, replacement}, nullptr);
}

void define_function_macro(macro_source *source, int line, const char *name, int param_count,
                           const char *const *param_names, const char *replacement)
{
  define_macro(source, line, name,
               {nullptr, macro_function_like, param_count, param_names, replacement}, nullptr);
}

const char *intern_macro_text(macro_dictionary *d, const char *text)
{
  return intern_text(d, text);
}

const char *const *intern_macro_names(macro_dictionary *d, int count, const char *const *names)
{
  return intern_names(d, count, names);
}

const macro_body *new_shared_macro_body(macro_dictionary *d, int kind, int param_count,
                                        const char *const *param_names,
                                        const char *replacement)
{
  macro_assert(d->bcache != nullptr, "t->bcache");
  const bool function_like = kind == macro_function_like;
  const macro_body body{nullptr, kind, function_like ? param_count : 0,
                        function_like ? param_names : nullptr, replacement};
  return static_cast<const macro_body *>(bcache_intern(&body, sizeof body, d->bcache));
}

void define_shared_macro(macro_source *source, int line, const char *name,
                         const macro_body *body)
{
  // Shared bodies are never freed one by one, and their texts are interned.
  macro_assert(source->dictionary->obstack != nullptr && source->dictionary->bcache != nullptr,
               "t->obstack && t->bcache");
  define_macro(source, line, name, *body, body);
}

bool define_leading_macros(macro_source *source, logged_macro_file &log)
{
  macro_dictionary *d = source->dictionary;
  macro_assert(d->obstack != nullptr && d->bcache != nullptr, "t->obstack && t->bcache");
  const std::vector<std::uint32_t> &order = leading_order(log);
  if (order.empty())
    return false;

  // The dictionary's definitions in key order, unless there are more of
  // them than new ones: then defining one by one costs less.
  struct gathering {
    std::vector<splay_map_node *> nodes;
    std::size_t limit;
  } old{{}, order.size()};
  if (splay_map_foreach(
          d->macro_map,
          [](splay_map_node *node, void *data) {
            auto *g = static_cast<gathering *>(data);
            if (g->nodes.size() == g->limit)
              return 1;
            g->nodes.push_back(node);
            return 0;
          },
          &old) != 0)
    return false;

  // Where each old definition goes among the new ones, by name; one that
  // shares a name with a new one would make a complaint, or end nothing.
  auto name_of = [&](std::uint32_t k) { return log.definitions[k].name; };
  std::vector<std::size_t> places;
  places.reserve(old.nodes.size());
  for (splay_map_node *node : old.nodes) {
    const char *name = reinterpret_cast<const macro_scope_key *>(node->key)->name;
    auto place = std::lower_bound(order.begin(), order.end(), name,
                                  [&](std::uint32_t k, const char *n) {
                                    return compare_names(name_of(k), n) < 0;
                                  });
    if (place != order.end() && compare_names(name_of(*place), name) == 0)
      return false;
    places.push_back(static_cast<std::size_t>(place - order.begin()));
  }

  std::vector<splay_map_node *> nodes;
  nodes.reserve(old.nodes.size() + order.size());
  std::size_t next_old = 0;
  for (std::size_t k = 0; k <= order.size(); k++) {
    for (; next_old < old.nodes.size() && places[next_old] == k; next_old++)
      nodes.push_back(old.nodes[next_old]);
    if (k == order.size())
      break;
    const logged_macro_definition &logged = log.definitions[order[k]];
    nodes.push_back(&new_shared_definition(source, logged.line, logged.name, logged.body)->node);
  }
  splay_map_rebuild(d->macro_map, nodes.data(), nodes.size());
  return true;
}

void undefine_macro(macro_source *source, int line, const char *name)
{
  splay_map_node *node = find_macro_in_scope(source->dictionary, name, source, line);
  if (node == nullptr)
    return;
  auto *key = reinterpret_cast<macro_scope_key *>(node->key);
  if (key->end_source != nullptr)
    report_complaint(&symfile_complaints, "macro '%s' is #undefined twice, at %s:%d and %s:%d",
                     name, source->file_name, line, key->end_source->file_name, key->end_line);
  key->end_source = source;
  key->end_line = line;
}

macro_body *lookup_macro_body(macro_source *source, int line, const char *name)
{
  splay_map_node *node = find_macro_in_scope(source->dictionary, name, source, line);
  return node == nullptr ? nullptr : reinterpret_cast<macro_body *>(node->value);
}

macro_source *macro_definition_position(macro_source *source, int line, const char *name,
                                        int *definition_line)
{
  splay_map_node *node = find_macro_in_scope(source->dictionary, name, source, line);
  if (node == nullptr)
    return nullptr;
  const auto *key = reinterpret_cast<const macro_scope_key *>(node->key);
  *definition_line = key->start_line;
  return key->start_source;
}

int for_each_macro_definition(macro_dictionary *d,
                              int (*visit)(const macro_scope_key *key, const macro_body *body,
                                           void *data),
                              void *data)
{
  struct walk {
    int (*visit)(const macro_scope_key *, const macro_body *, void *);
    void *data;
  } w{visit, data};
  return splay_map_foreach(
      d->macro_map,
      [](splay_map_node *node, void *p) {
        auto *w = static_cast<walk *>(p);
        return w->visit(reinterpret_cast<const macro_scope_key *>(node->key),
                        reinterpret_cast<const macro_body *>(node->value), w->data);
      },
      &w);
}
