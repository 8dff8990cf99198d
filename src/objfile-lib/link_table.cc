// Link tables: the entry constructor and set-up every link table shares,
// lookups (wrapped ones for references), the undefined list, link orders,
// the reading of an input's canonical symbols that a link keeps for the
// file's life, and the generic linker's table.

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/kaz_target.h"

#include "objfile-lib/kaz_section.h"
#include "support/checked_memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>

// Builds and serves the symbol table that a link shares among its inputs. Entry constructors chain
// from the most derived type down to the hash table's own, and kaz_link_table_init picks the one a
// table uses. Lookups find entries by name, resolving indirect, warning and wrapped names on
// request, while the traversals adapt typed callbacks to the plain hash walkers. An undefined list
// threaded through the entries feeds the archive search. The rest keeps per-file symbol arrays,
// per-section chains of link orders, and the exclusion of output sections.
kaz_hash_entry *kaz_link_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                   const char *name)
{
  // A derived constructor such as generic_link_new_entry passes in its own larger block, and then
  // nothing is allocated here. A null entry means this is the outermost type.
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(kaz_link_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_hash_new_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto *link = reinterpret_cast<kaz_link_entry *>(entry);
  link->link_kind = link_new;
  link->undefined_next = nullptr;
  return entry;
}

// The constructor decides the real size of the table's entries, so code that casts entries to a
// larger type must be given a table set up with the matching one. The fields are set one by one
// because the table may come from raw kaz_alloc memory.
bool kaz_link_table_init(kaz_link_hash_table *table, kaz_file *output,
                         kaz_hash_entry_constructor constructor)
{
  table->creator_vector = output->file_vector;
  table->undefined_head = nullptr;
  table->undefined_tail = nullptr;
  table->table_kind = 0;
  return kaz_hash_setup(&table->table, constructor);
}

// Reads the symbols once and keeps them in the file's pool; a later call returns at once. The
// array and count are stored after both reads succeed, so a failed call leaves output_symbols null
// and the next one tries again. A file with no symbols still gets a non-null array.
bool generic_load_input_symbols(kaz_file *file)
{
  if (file->output_symbols != nullptr)
    return true;
  long space = file->file_vector->symtab_space(file);
  if (space < 0)
    return false;
  // Room for the terminating null even when the format asks for none.
  std::size_t bytes = space < static_cast<long>(sizeof(kaz_symbol *))
                          ? sizeof(kaz_symbol *)
                          : static_cast<std::size_t>(space);
  auto **symbols = static_cast<kaz_symbol **>(kaz_pool_zalloc(file, bytes));
  if (symbols == nullptr)
    return false;
  long count = file->file_vector->read_symtab(file, symbols);
  if (count < 0)
    return false;
  file->output_symbols = symbols;
  file->symbol_count = static_cast<unsigned>(count);
  return true;
}

// With follow set, indirect and warning entries are chased through as many links as there are
// until another kind turns up. Null means the name is absent and create was false, or that a new
// entry could not be made.
kaz_link_entry *kaz_link_lookup(kaz_link_hash_table *table, const char *name, bool create,
                                bool copy, bool follow)
{
  auto *entry =
      reinterpret_cast<kaz_link_entry *>(kaz_hash_lookup(&table->table, name, create, copy));
  while (follow && entry != nullptr
         && (entry->link_kind == link_indirect || entry->link_kind == link_warning))
    entry = entry->u.indirect.link_target;
  return entry;
}

namespace {

bool in_wrap_table(kaz_link_context *context, const char *name)
{
  return kaz_hash_lookup(context->wrap_table, name, false, false) != nullptr;
}

// PREFIX, then HEAD, then NAME, looked up with copy set.
kaz_link_entry *lookup_built(kaz_link_context *context, char prefix, const char *head,
                             const char *name, bool create, bool follow)
{
  std::size_t head_length = std::strlen(head);
  std::size_t name_length = std::strlen(name);
  // One byte for the prefix, one for the final NUL: prefix '_', head "__wrap_" and name "malloc"
  // need 1 + 7 + 6 + 1 = 15 bytes.
  unique_malloc_ptr<char> built(
      static_cast<char *>(kaz_alloc(1 + head_length + name_length + 1)));
  if (built == nullptr)
    return nullptr;
  char *text = built.get();
  // The prefix goes in even when it is NUL: the name then starts after it.
  text[0] = prefix;
  std::memcpy(text + 1, head, head_length);
  std::memcpy(text + 1 + head_length, name, name_length + 1);
  const char *lookup_name = prefix == 0 ? text + 1 : text;
  // Copy is forced on because the built text is freed on return, and a newly created entry must
  // not keep pointing into it.
  return kaz_link_lookup(context->link_table, lookup_name, create, true, follow);
}

} // namespace

// Redirects references to wrapped names. If "malloc" is in the wrap table, "malloc" is looked up
// as "__wrap_malloc" and "__real_malloc" as "malloc". Other names, and links without a wrap table,
// take the plain lookup with the caller's copy setting.
kaz_link_entry *kaz_link_lookup_wrapped(kaz_file *file, kaz_link_context *context,
                                        const char *name, bool create, bool copy, bool follow)
{
  if (context->wrap_table == nullptr)
    return kaz_link_lookup(context->link_table, name, create, copy, follow);
  char prefix = file->file_vector->symbol_prefix_char;
  // The format's symbol prefix is taken off before the wrap table is consulted and put back by
  // lookup_built. With prefix '_', "_malloc" is tested as "malloc" and becomes "___wrap_malloc".
  const char *local = prefix != 0 && name[0] == prefix ? name + 1 : name;
  if (in_wrap_table(context, local))
    return lookup_built(context, prefix, "__wrap_", local, create, follow);
  // 7 is the length of "__real_". The rest of the name must itself be wrapped; otherwise a symbol
  // that merely starts this way keeps its own name.
  if (std::strncmp(local, "__real_", 7) == 0 && in_wrap_table(context, local + 7))
    return lookup_built(context, prefix, "", local + 7, create, follow);
  return kaz_link_lookup(context->link_table, name, create, copy, follow);
}

namespace {

// Carries the typed callback and its data through the single void pointer the hash walkers pass
// on. It lives on the caller's stack for the length of the walk.
struct traverse_data {
  bool (*function)(kaz_link_entry *entry, void *data);
  void *data;
};

bool traverse_one(kaz_hash_entry *entry, void *data)
{
  auto *walk = static_cast<traverse_data *>(data);
  return walk->function(reinterpret_cast<kaz_link_entry *>(entry), walk->data);
}

} // namespace

void kaz_link_traverse(kaz_link_hash_table *table,
                       bool (*function)(kaz_link_entry *entry, void *data), void *data,
                       kaz_walk_reach reach)
{
  traverse_data walk{function, data};
  kaz_hash_walk(&table->table, traverse_one, &walk, reach);
}

namespace {

// State for a walk that tries the order of creation first. met_ordered records that it was cut
// short by an entry needing the table's order; ordered may be null, and then no entry is held
// back.
struct optimistic_walk {
  bool (*function)(kaz_link_entry *entry, void *data);
  void *data;
  bool (*ordered)(const kaz_link_entry *entry, const void *data);
  const void *ordered_data;
  bool met_ordered;
};

// Tests the entry before the callback sees it, so an entry that depends on order is not visited in
// the wrong one. Returning false asks the walk to stop.
bool visit_unless_ordered(kaz_link_entry *entry, void *data)
{
  auto *walk = static_cast<optimistic_walk *>(data);
  if (walk->ordered != nullptr && walk->ordered(entry, walk->ordered_data)) {
    walk->met_ordered = true;
    return false;
  }
  return walk->function(entry, walk->data);
}

} // namespace

bool kaz_link_traverse_made_order(kaz_link_hash_table *table,
                                  bool (*function)(kaz_link_entry *entry, void *data), void *data)
{
  traverse_data walk{function, data};
  return kaz_hash_walk_made_order(&table->table, traverse_one, &walk);
}

namespace {

// Pairs the selecting and numbering callbacks, which share one data pointer, for select_one and
// number_one to unpack.
struct numbering_data {
  bool (*selected)(const kaz_link_entry *entry, void *data);
  void (*number)(kaz_link_entry *entry, std::uint32_t position, void *data);
  void *data;
};

bool select_one(const kaz_hash_entry *entry, void *data)
{
  auto *numbering = static_cast<numbering_data *>(data);
  return numbering->selected(reinterpret_cast<const kaz_link_entry *>(entry), numbering->data);
}

void number_one(kaz_hash_entry *entry, std::uint32_t position, void *data)
{
  auto *numbering = static_cast<numbering_data *>(data);
  numbering->number(reinterpret_cast<kaz_link_entry *>(entry), position, numbering->data);
}

} // namespace

// Hands the numbering to the hash table, which works in its walk order: selected picks the
// entries, and number receives the position for one.
bool kaz_link_number_in_table_order(kaz_link_hash_table *table,
                                    bool (*selected)(const kaz_link_entry *entry, void *data),
                                    void (*number)(kaz_link_entry *entry, std::uint32_t position,
                                                   void *data),
                                    void *data)
{
  numbering_data numbering{selected, number, data};
  return kaz_hash_number_in_walk_order(&table->table, select_one, number_one, &numbering);
}

// The callback must bear being called twice on the same entry, because a first walk that fails or
// meets an ordered entry is followed by a full one from the start.
void kaz_link_traverse_unordered(kaz_link_hash_table *table,
                                 bool (*function)(kaz_link_entry *entry, void *data), void *data,
                                 bool (*ordered)(const kaz_link_entry *entry, const void *data),
                                 const void *ordered_data)
{
  // The entries visited before one that needs the order take a second
  // visit from the walk in the table's order, which changes nothing more.
  optimistic_walk walk{function, data, ordered, ordered_data, false};
  if (!kaz_link_traverse_made_order(table, visit_unless_ordered, &walk) || walk.met_ordered)
    kaz_link_traverse(table, function, data);
}

// Appends at the tail, which lets a kaz_link_search_archive walk in progress reach names that a
// newly linked member adds. An entry that search has cut out points to itself, so its next pointer
// is non-null and it must not be added again.
void kaz_link_add_undefined(kaz_link_hash_table *table, kaz_link_entry *entry)
{
  if (entry->undefined_next != nullptr)
    kaz_report_assertion("linker", __LINE__);
  if (table->undefined_tail != nullptr)
    table->undefined_tail->undefined_next = entry;
  else
    table->undefined_head = entry;
  table->undefined_tail = entry;
}

// Gives the file behind an entry: the first referrer of an undefined name, or the owner of the
// section holding a definition or common symbol. A warning entry is resolved through its target.
// Null covers the remaining kinds, plain indirect entries included, and missing sections or
// targets.
kaz_file *link_entry_file(const kaz_link_entry *entry)
{
  switch (entry->link_kind) {
  case link_undefined:
  case link_undefined_weak:
    return entry->u.undef.first_referrer;
  case link_defined:
  case link_defined_weak:
    return entry->u.def.def_section == nullptr ? nullptr : entry->u.def.def_section->owner_file;
  case link_common:
    if (entry->u.common.common_info == nullptr || entry->u.common.common_info->section == nullptr)
      return nullptr;
    return entry->u.common.common_info->section->owner_file;
  case link_warning:
    return entry->u.indirect.link_target == nullptr
               ? nullptr
               : link_entry_file(entry->u.indirect.link_target);
  default:
    return nullptr;
  }
}

// The order comes zeroed from the output's pool and joins the end of the section's chain, so
// orders stay in the sequence they were made. The caller must set order_kind, since
// _kaz_default_link_order aborts on order_none.
kaz_link_order *kaz_append_link_order(kaz_file *output, kaz_section *section)
{
  auto *order = static_cast<kaz_link_order *>(kaz_pool_zalloc(output, sizeof(kaz_link_order)));
  if (order == nullptr)
    return nullptr;
  order->order_kind = order_none;
  if (section->last_link_order != nullptr)
    section->last_link_order->next = order;
  else
    section->first_link_order = order;
  section->last_link_order = order;
  return order;
}

unsigned kaz_count_reloc_link_orders(const kaz_link_order *first)
{
  unsigned count = 0;
  for (const kaz_link_order *order = first; order != nullptr; order = order->next)
    if (order->order_kind == order_section_reloc || order->order_kind == order_symbol_reloc)
      count++;
  return count;
}

// The section is flagged before the scan so that it does not count as a live input itself. The
// output section is excluded once no input section mapped to it remains: with two inputs,
// excluding the first leaves it in place and excluding the second removes it.
void kaz_exclude_section_from_output(kaz_link_context *context, kaz_section *section)
{
  section->section_flags |= SECTION_EXCLUDED;
  kaz_section *output = section->output_section_of;
  if (output == nullptr || output->owner_file == nullptr)
    return;
  for (kaz_file *input = context->input_files; input != nullptr; input = input->link_next)
    for (kaz_section *other = input->section_list; other != nullptr; other = other->next_section)
      if (other->output_section_of == output && (other->section_flags & SECTION_EXCLUDED) == 0)
        return;
  output->section_flags |= SECTION_EXCLUDED;
}

// Allocates the full generic_link_entry before calling the base constructor, which would otherwise
// allocate a smaller kaz_link_entry and leave no room for the two extra fields. written starts
// false, so a reloc order naming the symbol is refused until that changes.
kaz_hash_entry *generic_link_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                       const char *name)
{
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(generic_link_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_link_new_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto *generic = reinterpret_cast<generic_link_entry *>(entry);
  generic->written = false;
  generic->canonical_symbol = nullptr;
  return entry;
}

// Returns a table the caller owns and gives back through generic_link_table_free, or null on
// failure. If set-up fails, just the struct is freed.
kaz_link_hash_table *generic_link_table_create(kaz_file *output)
{
  auto *table = static_cast<kaz_link_hash_table *>(kaz_alloc(sizeof(kaz_link_hash_table)));
  if (table == nullptr)
    return nullptr;
  if (!kaz_link_table_init(table, output, generic_link_new_entry)) {
    std::free(table);
    return nullptr;
  }
  return table;
}

// The hash table is embedded in the struct, so it has to be released before the struct is freed.
// Entry pointers taken from the table must not be used afterwards.
void generic_link_table_free(kaz_link_hash_table *table)
{
  kaz_hash_release(&table->table);
  std::free(table);
}

// Declines to split whatever section it is given; neither argument is looked at.
bool generic_split_link_section(kaz_file *, kaz_section *)
{
  return false;
}
