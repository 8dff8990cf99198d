// Sizing the dynamic side of an ELF link once every input is added: the
// ".dynamic" entries of the link's choices, which symbols are exported,
// the fixing of each symbol's regular and dynamic flags, the back end's
// decision on each dynamic symbol, ".dynsym", ".hash" with its bucket
// count, and the resolution of ".dynstr" indexes into byte positions.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "support/checked_memory.h"

#include <cstdlib>
#include <cstring>

namespace {

// True only for a section that has an owning file and that file is ELF. A section without an
// owner, such as the absolute section tested in elf_fix_symbol_flags, gives false rather than a
// null dereference.
bool owned_by_elf(const kaz_section *section)
{
  return section->owner_file != nullptr && elf_is_elf_file(section->owner_file);
}

// The record comes from the file that holds the dynamic sections, not from the output, so
// table->dynamic_object must be set before the call.
const elf_backend_record *dynamic_backend(const elf_link_table *table)
{
  return elf_backend(table->dynamic_object);
}

// The string table is made on the first use. Failing to make it and failing to intern both come
// back as elf_strtab_failed, so callers have one value to test. The result is an index, not a byte
// position; elf_finalize_dynamic_strings turns it into one.
std::uint32_t intern_copy(elf_link_table *table, const char *text)
{
  if (table->dynamic_strings == nullptr)
    table->dynamic_strings = elf_strtab_new();
  if (table->dynamic_strings == nullptr)
    return elf_strtab_failed;
  return elf_strtab_intern(table->dynamic_strings, text, true);
}

// The entry carries the string's index for now. Its tag must be one that names_a_string knows, or
// the index would stay in the finished ".dynamic".
bool add_interned(kaz_link_context *context, elf_link_table *table, std::uint32_t tag,
                  const char *text)
{
  std::uint32_t index = intern_copy(table, text);
  return index != elf_strtab_failed && elf_add_dynamic_entry(context, tag, index);
}

// ".preinit_array" has no place in a shared object: each input that gives
// one is named.
bool refuse_preinit_array(kaz_link_context *context)
{
  // The walk goes on past the first offender so that one run names them all, while the break below
  // keeps a file with several such sections from being named twice.
  for (kaz_file *input = context->input_files; input != nullptr; input = input->link_next) {
    if (!elf_is_elf_file(input) || input->format_data == nullptr)
      continue;
    for (kaz_section *section = input->section_list; section != nullptr;
         section = section->next_section) {
      elf_section_data *data = elf_section_of(section);
      if (data != nullptr && data->this_header.sh_type == SHT_PREINIT_ARRAY) {
        kaz_error_hook(kaz_translate("%s: .preinit_array section is not allowed in DSO"),
                       kaz_display_name(input));
        break;
      }
    }
  }
  kaz_record_error(kaz_err_unrepresentable);
  return false;
}

// The ".dynamic" entries of the output's array sections.
bool add_array_entries(kaz_file *output, kaz_link_context *context)
{
  // Presence of the section in the output is what decides. The entries go in with value 0, which
  // claims their room in ".dynamic" before its size is fixed.
  if (kaz_find_section(output, ".preinit_array") != nullptr) {
    if (elf_shared_output(context))
      return refuse_preinit_array(context);
    if (!elf_add_dynamic_entry(context, DT_PREINIT_ARRAY, 0)
        || !elf_add_dynamic_entry(context, DT_PREINIT_ARRAYSZ, 0))
      return false;
  }
  if (kaz_find_section(output, ".init_array") != nullptr
      && (!elf_add_dynamic_entry(context, DT_INIT_ARRAY, 0)
          || !elf_add_dynamic_entry(context, DT_INIT_ARRAYSZ, 0)))
    return false;
  if (kaz_find_section(output, ".fini_array") != nullptr
      && (!elf_add_dynamic_entry(context, DT_FINI_ARRAY, 0)
          || !elf_add_dynamic_entry(context, DT_FINI_ARRAYSZ, 0)))
    return false;
  return true;
}

// DT_INIT or DT_FINI when the function the caller named is there.
bool add_function_entry(kaz_link_context *context, const char *name, std::uint32_t tag)
{
  if (name == nullptr)
    return true;
  auto *entry = reinterpret_cast<elf_link_entry *>(
      kaz_link_lookup(context->link_table, name, false, false, false));
  // A function that is unknown, or known only from shared libraries, is not an error: the link
  // goes on without the entry. One regular reference or definition is enough to have it added.
  if (entry == nullptr
      || (entry->elf_flags & (ELF_LINK_REF_REGULAR | ELF_LINK_DEF_REGULAR)) == 0)
    return true;
  return elf_add_dynamic_entry(context, tag, 0);
}

// IN_ANY_ORDER when no visit of FUNCTION depends on the order of the visits.
bool walk_all(kaz_link_context *context, bool (*function)(kaz_link_entry *, void *),
              elf_dynamic_walk *walk, bool in_any_order = false)
{
  if (in_any_order)
    kaz_link_traverse_unordered(context->link_table, function, walk, nullptr, nullptr);
  else
    kaz_link_traverse(context->link_table, function, walk);
  // Success is read from the walk and not from the traversal, so a visiting function that stops
  // early because of an error must set failed before it returns false.
  return !walk->failed;
}

// What one read of the entries in memory order tells the walks that
// follow: whether the version walk and the adjusting walk depend on their
// order anywhere, and whether a library defines any symbol.  The walks
// between never make an entry need the order, nor a library definition.
struct order_survey {
  const elf_link_table *table;
  bool assign_needs_order;
  bool adjust_needs_order;
  bool dynamic_definitions;
};

bool survey_entry(kaz_link_entry *link, void *data)
{
  auto *survey = static_cast<order_survey *>(data);
  survey->assign_needs_order =
      survey->assign_needs_order || elf_assign_needs_order(link, survey->table);
  survey->adjust_needs_order = survey->adjust_needs_order || elf_adjust_needs_order(link, nullptr);
  survey->dynamic_definitions = survey->dynamic_definitions
                                || (elf_link_past_warning(link)->elf_flags & ELF_LINK_DEF_DYNAMIC) != 0;
  // The read stops once all three facts are true, since no later entry could change them.
  return !(survey->assign_needs_order && survey->adjust_needs_order
           && survey->dynamic_definitions);
}

order_survey survey_entries(kaz_link_context *context)
{
  order_survey survey{elf_link_table_of(context), false, false, false};
  // When the traversal reports false, the answers that cost speed but not correctness are given:
  // both walks keep their order and a library definition is assumed. If the cause was survey_entry
  // stopping early, these are the same answers it had reached.
  if (!kaz_link_traverse_made_order(context->link_table, survey_entry, &survey))
    return {survey.table, true, true, true};
  return survey;
}

// Steps that need the dynamic sections, before the back end sizes its own.
bool size_generic_entries(kaz_file *output, const char *soname, const char *rpath,
                          const char *filter_library, const char *const *auxiliary_filters,
                          kaz_link_context *context, kaz_section **interpreter,
                          version_node **versions, std::uint32_t *soname_index,
                          bool *dynamic_definitions)
{
  // The order here matters. Exporting and versioning decide which symbols are dynamic before
  // elf_adjust_dynamic_symbol hands them to the back end, and all these entries are in place
  // before the back end's own sizing runs in kaz_elf32_size_dynamic_sections.
  elf_link_table *table = elf_link_table_of(context);
  kaz_file *owner = table->dynamic_object;
  *interpreter = kaz_find_section(owner, ".interp");
  if (*interpreter == nullptr && !elf_shared_output(context))
    kaz_report_assertion("elflink", __LINE__);
  if (soname != nullptr) {
    *soname_index = intern_copy(table, soname);
    // The index also goes back to the caller, because elf_size_version_definitions needs it once
    // the back end is done. Without a soname it keeps the caller's elf_strtab_failed.
    if (*soname_index == elf_strtab_failed
        || !elf_add_dynamic_entry(context, DT_SONAME, *soname_index))
      return false;
  }
  if ((context->link_flags & kaz_link_flags::symbolic) != 0) {
    if (!elf_add_dynamic_entry(context, DT_SYMBOLIC, 0))
      return false;
    context->dynamic_flags |= DF_SYMBOLIC;
  }
  if (rpath != nullptr) {
    std::uint32_t index = intern_copy(table, rpath);
    if (index == elf_strtab_failed)
      return false;
    bool new_tags = (context->link_flags & kaz_link_flags::new_dynamic_tags) != 0;
    // One string, two entries, each consuming a reference when laid out.
    if (new_tags)
      elf_strtab_hold(table->dynamic_strings, index);
    // DT_RUNPATH joins DT_RPATH only when new tags are asked for. Both carry the same index, and
    // names_a_string lists both so that each is turned into a position.
    if (!elf_add_dynamic_entry(context, DT_RPATH, index)
        || (new_tags && !elf_add_dynamic_entry(context, DT_RUNPATH, index)))
      return false;
  }
  if (filter_library != nullptr && !add_interned(context, table, DT_FILTER, filter_library))
    return false;
  // The list ends at a null pointer, and a null list counts as empty. Each name gets its own
  // DT_AUXILIARY entry, in the order given.
  for (const char *const *filter = auxiliary_filters; filter != nullptr && *filter != nullptr;
       filter++)
    if (!add_interned(context, table, DT_AUXILIARY, *filter))
      return false;

  // One walk record serves the exporting, versioning and adjusting walks, so a version list
  // changed by one is seen by the next. The failed flag starts false and any failure ends the
  // function, so it needs no reset between walks.
  elf_dynamic_walk walk{output, context, *versions, false};
  if ((context->link_flags & kaz_link_flags::export_dynamic) != 0
      && !walk_all(context, elf_export_symbol, &walk))
    return false;
  if (!elf_mark_versioned_patterns(context, *versions))
    return false;
  order_survey survey = survey_entries(context);
  *dynamic_definitions = survey.dynamic_definitions;
  // Without a script, and where no entry reaches another, the version walk
  // would only fix each entry's flags, which the adjusting walk does again.
  bool assigned = (*versions == nullptr && !survey.assign_needs_order
                   && !survey.adjust_needs_order)
                  || walk_all(context, elf_assign_symbol_version, &walk,
                              !survey.assign_needs_order);
  // An executable's own versions may have started the list.
  *versions = walk.versions;
  // Tested only after the list has been handed back, so the caller sees the current list on
  // failure too.
  if (!assigned)
    return false;
  if ((context->link_flags & kaz_link_flags::allow_undefined_version) == 0
      && !elf_check_script_versions(context, *versions))
    return false;
  if (!walk_all(context, elf_adjust_dynamic_symbol, &walk, !survey.adjust_needs_order))
    return false;

  if (!add_function_entry(context, context->init_function_name, DT_INIT)
      || !add_function_entry(context, context->fini_function_name, DT_FINI))
    return false;
  if (!add_array_entries(output, context))
    return false;
  kaz_section *strings = kaz_find_section(owner, ".dynstr");
  // These five entries describe the string, symbol and hash tables together. When ".dynstr" is
  // missing or mapped to the absolute section, none of them is added.
  if (strings != nullptr && strings->output_section_of != &kaz_abs_section) {
    if (!elf_add_dynamic_entry(context, DT_HASH, 0) || !elf_add_dynamic_entry(context, DT_STRTAB, 0)
        || !elf_add_dynamic_entry(context, DT_SYMTAB, 0)
        // A placeholder until the strings are laid out.
        || !elf_add_dynamic_entry(context, DT_STRSZ, elf_strtab_size(table->dynamic_strings))
        || !elf_add_dynamic_entry(context, DT_SYMENT, 16))
      return false;
  }
  return true;
}

// The owner's section NAME, reported when it is missing.
kaz_section *owner_section(kaz_file *owner, const char *name)
{
  kaz_section *section = kaz_find_section(owner, name);
  if (section == nullptr)
    kaz_report_assertion("elflink", __LINE__);
  return section;
}

// Needs the final symbol count, so it runs after the last numbering. Contents come zeroed from the
// output's pool, which leaves the buckets and chains empty; only the null symbol and the two
// header words of the hash table are written here.
bool size_symbols_and_hash(kaz_file *output, kaz_link_context *context,
                           unsigned long symbol_count)
{
  elf_link_table *table = elf_link_table_of(context);
  kaz_file *owner = table->dynamic_object;
  kaz_section *symbols = owner_section(owner, ".dynsym");
  if (symbols == nullptr)
    return false;
  // The product is formed in 64 bits because section sizes are 32-bit: 0x10000000 symbols make
  // 0x100000000 bytes, which is refused instead of wrapping to 0.
  std::uint64_t bytes = 16ull * symbol_count;
  if (bytes > 0xffffffffu) {
    kaz_record_error(kaz_err_too_big);
    return false;
  }
  auto *contents = static_cast<unsigned char *>(kaz_pool_zalloc(output, bytes));
  if (contents == nullptr && bytes != 0)
    return false;
  elf_set_made_contents(symbols, contents, static_cast<std::uint32_t>(bytes));
  // An ELF symbol table begins with a null symbol at index 0. With a count of 0 there is no room
  // for it, and the allocation above may then have given null.
  if (symbol_count != 0) {
    elf_symbol_fields null_symbol{};
    kaz_elf32_swap_symbol_out(output, &null_symbol, contents, nullptr);
  }

  unsigned long buckets = elf_choose_bucket_count(context);
  if (buckets == 0) {
    kaz_record_error(kaz_err_no_memory);
    return false;
  }
  kaz_section *hash = owner_section(owner, ".hash");
  if (hash == nullptr)
    return false;
  std::uint32_t entry_size = elf_section_of(hash)->this_header.sh_entsize;
  // Two header words, one word for each bucket and one for each symbol's chain link. With 4-byte
  // words, 37 buckets and 40 symbols this is 4 * (2 + 37 + 40) = 316 bytes.
  std::uint64_t hash_bytes = std::uint64_t{entry_size} * (2 + buckets + symbol_count);
  if (hash_bytes > 0xffffffffu) {
    kaz_record_error(kaz_err_too_big);
    return false;
  }
  auto *words = static_cast<unsigned char *>(kaz_pool_zalloc(output, hash_bytes));
  if (words == nullptr)
    return false;
  elf_set_made_contents(hash, words, static_cast<std::uint32_t>(hash_bytes));
  const kaz_target_vector *vector = output->file_vector;
  // Word 0 is the bucket count and word 1 the number of chain links, which equals the symbol
  // count. The width follows the section's entry size, and the vector's store functions give the
  // output's byte order.
  for (unsigned word = 0; word < 2; word++) {
    std::uint64_t value = word == 0 ? buckets : symbol_count;
    unsigned char *at = words + word * entry_size;
    switch (entry_size) {
    case 1:
      *at = static_cast<unsigned char>(value);
      break;
    case 2:
      vector->store16(static_cast<std::uint16_t>(value), at);
      break;
    case 4:
      vector->store32(static_cast<std::uint32_t>(value), at);
      break;
    case 8:
      vector->store64(value, at);
      break;
    default:
      kaz_internal_abort("elflink", __LINE__, "kaz_elf32_size_dynamic_sections");
    }
  }
  table->bucket_count = buckets;
  return true;
}

// The back end has sized its sections: what remains of ".dynamic".
bool size_after_back_end(kaz_file *output, kaz_link_context *context, version_node *versions,
                         std::uint32_t soname_index, bool dynamic_definitions)
{
  elf_link_table *table = elf_link_table_of(context);
  // Version sizing has to come before elf_strtab_layout below, since the layout fixes the strings
  // and nothing may be added to them afterwards.
  if (!elf_size_version_definitions(output, context, versions, soname_index))
    return false;
  kaz_vma flags = context->dynamic_flags;
  // DT_FLAGS is normally tied to the new tags, but the static TLS flag forces it out even without
  // them. The whole flag word is written in either case.
  if (((context->link_flags & kaz_link_flags::new_dynamic_tags) != 0 && flags != 0)
      || (flags & DF_STATIC_TLS) != 0) {
    if (!elf_add_dynamic_entry(context, DT_FLAGS, flags))
      return false;
  }
  if (context->dynamic_flags_1 != 0) {
    // Initialise first, no deletion and no dlopen mean something only to a
    // shared object.
    if (!elf_shared_output(context))
      context->dynamic_flags_1 &= ~static_cast<kaz_vma>(0x68);
    // In an executable the mask has already been applied: flags of 0x9 lose 0x8 and are written as
    // 0x1. A shared object writes 0x9 unchanged. The masked value stays in the context for later
    // steps.
    if (!elf_add_dynamic_entry(context, DT_FLAGS_1, context->dynamic_flags_1))
      return false;
  }
  if (!elf_size_version_requirements(output, context, dynamic_definitions))
    return false;
  // An output without versions always loses its version section, so its
  // symbols are numbered only once the section has gone; with versions the
  // count decides, and a dropped section means numbering again.
  unsigned long count =
      elf_output_has_versions(output) ? kaz_elf_renumber_dynamic_symbols(output, context) : 0;
  bool dropped = false;
  if (!elf_size_version_symbols(output, context, &dropped))
    return false;
  // Nothing is added to ".dynstr" from here on: laid out now, the strings
  // give the last numbering the positions of the names on its way.
  elf_strtab_layout(table->dynamic_strings);
  if (dropped)
    count = kaz_elf_renumber_dynamic_symbols(output, context, table->dynamic_strings);
  // Comes after any second numbering: both table sizes and the bucket choice depend on the number
  // of symbols that remain.
  if (!size_symbols_and_hash(output, context, count))
    return false;
  // The strings are laid out already, hence true. The names of the symbols have their positions
  // only if the second numbering ran, because the first was not given the string table; dropped
  // therefore says whether finalizing may skip them.
  if (!elf_finalize_dynamic_strings(output, context, true, dropped))
    return false;
  if (kaz_section *strings = kaz_find_section(table->dynamic_object, ".dynstr"))
    elf_set_made_contents(strings, strings->memory_contents, elf_strtab_size(table->dynamic_strings));
  // One more null entry than the spare count, so the table is terminated even with no spares: a
  // count of 5 gives six. They go last because a reader stops at the first null tag, as
  // kaz_elf_file_needed_list does.
  for (unsigned k = 0; k <= context->spare_dynamic_tags; k++)
    if (!elf_add_dynamic_entry(context, DT_NULL, 0))
      return false;
  return true;
}

} // namespace

// Runs in three stages: size_generic_entries adds what the link's options and symbols ask for, the
// back end sizes its own sections, and size_after_back_end numbers the symbols and closes
// ".dynamic". False means a step failed; a link with nothing dynamic to size returns true with a
// null interpreter.
bool kaz_elf32_size_dynamic_sections(kaz_file *output, const char *soname, const char *rpath,
                                     const char *filter_library,
                                     const char *const *auxiliary_filters,
                                     kaz_link_context *context, kaz_section **interpreter,
                                     version_node *versions)
{
  *interpreter = nullptr;
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr || !elf_is_elf_vector(table->root.creator_vector))
    return true;
  // Counts are done with: what sizing and later steps make are offsets.
  table->init_refcount = table->init_offset;
  const elf_backend_record *output_backend = elf_backend(output);
  // This hook belongs to the output's back end and runs even when the link has no dynamic object,
  // so it must come before the test below.
  if (output_backend->always_size_sections != nullptr
      && !output_backend->always_size_sections(output, context))
    return false;
  if (table->dynamic_object == nullptr)
    return true;
  if (!elf_maybe_drop_eh_frame_hdr(context))
    return false;
  std::uint32_t soname_index = elf_strtab_failed;
  // The cautious answer, replaced by what the survey finds when size_generic_entries runs.
  bool dynamic_definitions = true;
  if (table->dynamic_sections_created
      && !size_generic_entries(output, soname, rpath, filter_library, auxiliary_filters, context,
                               interpreter, &versions, &soname_index, &dynamic_definitions))
    return false;
  const elf_backend_record *backend = dynamic_backend(table);
  if (backend->size_dynamic_sections != nullptr
      && !backend->size_dynamic_sections(output, context))
    return false;
  // A dynamic object can exist without the generic dynamic sections. The back end has then sized
  // what it keeps there, and there is no ".dynamic" to complete.
  if (!table->dynamic_sections_created)
    return true;
  return size_after_back_end(output, context, versions, soname_index, dynamic_definitions);
}

namespace {

// The room is set from the dynamic symbol count, while count tells how many values were really
// gathered. Only the first count values are filled.
struct hash_collection {
  std::uint32_t *values;
  unsigned long count;
  unsigned long capacity;
};

// Entries that are not dynamic are passed over. The capacity test keeps the write inside the array
// should more entries be dynamic than were counted, and the walk continues in either case.
bool collect_hash_value(kaz_link_entry *link, void *data)
{
  elf_link_entry *entry = elf_link_past_warning(link);
  if (entry->dynamic_index == -1)
    return true;
  auto *collection = static_cast<hash_collection *>(data);
  if (collection->count < collection->capacity)
    collection->values[collection->count++] = entry->name_hash;
  return true;
}

// Must stay in ascending order, because plain_bucket_count stops at the first size above the
// symbol count.
constexpr unsigned long bucket_sizes[] = {1,    3,    17,   37,   67,    97,    131,  197,
                                          263,  521,  1031, 2053, 4099,  8209,  16411, 32771};

// Gives the largest listed size that does not exceed the count: 40 symbols pass 3, 17 and 37, stop
// at 67 and get 37. Counts of 0 to 2 give 1, and from 32771 on the last size is kept, so the
// result is never 0.
unsigned long plain_bucket_count(unsigned long symbol_count)
{
  constexpr std::size_t sizes = sizeof bucket_sizes / sizeof bucket_sizes[0];
  for (std::size_t k = 0; k + 1 < sizes; k++)
    if (symbol_count < bucket_sizes[k + 1])
      return bucket_sizes[k];
  return bucket_sizes[sizes - 1];
}

// The size from N/4 to 2N - 1 whose chains, weighed against the table's
// size, cost least; 0 when memory runs out.
unsigned long optimised_bucket_count(const std::uint32_t *values, unsigned long count)
{
  unsigned long minimum = count / 4 > 0 ? count / 4 : 1;
  unsigned long maximum = 2 * count;
  unsigned long best = maximum;
  std::uint64_t best_cost = ~std::uint64_t{0};
  unique_malloc_ptr<unsigned long> counts(
      static_cast<unsigned long *>(kaz_alloc((maximum + 1) * sizeof(unsigned long))));
  if (counts == nullptr)
    return 0;
  // For 8 values the sizes tried are 2 to 15. The counters are cleared for each size, and only as
  // many as that size uses.
  for (unsigned long size = minimum; size < maximum; size++) {
    std::memset(counts.get(), 0, size * sizeof(unsigned long));
    for (unsigned long k = 0; k < count; k++)
      counts.get()[values[k] % size]++;
    // The fixed part covers the two header words and the chain links at 4 bytes each. Squared
    // chain lengths then punish crowding: 8 values spread evenly over 4 buckets cost 40 + 4 * 4 =
    // 56, and over 8 buckets 40 + 8 = 48.
    std::uint64_t cost = (2 + std::uint64_t{count}) * 4;
    for (unsigned long bucket = 0; bucket < size; bucket++)
      cost += std::uint64_t{counts.get()[bucket]} * counts.get()[bucket];
    // The factor is 1 below 1024 buckets and 2 from 1024 to 2047, where the cost is thus
    // multiplied by 4. A larger table has to shorten its chains by enough to pay for that.
    std::uint64_t factor = size / 1024 + 1;
    cost *= factor * factor;
    // A strict comparison keeps the smaller size when two cost the same.
    if (cost < best_cost) {
      best_cost = cost;
      best = size;
    }
  }
  // No names leave the range empty: one bucket still makes a valid table.
  return best > 0 ? best : 1;
}

} // namespace

// A result of 0 stands for failure, which size_symbols_and_hash reports as memory running out.
// Both ways of choosing give at least 1 otherwise, so the values can be taken modulo the result.
unsigned long elf_choose_bucket_count(kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr)
    return 0;
  // The names were hashed as they became dynamic; only the optimised
  // choice needs the values gathered.
  if ((context->link_flags & kaz_link_flags::optimise) == 0)
    return plain_bucket_count(table->dynamic_symbol_count);
  unsigned long capacity = table->dynamic_symbol_count;
  // At least one element is asked for, so that a null pointer can mean only that the allocation
  // failed.
  unique_malloc_ptr<std::uint32_t> values(static_cast<std::uint32_t *>(
      kaz_alloc((capacity > 0 ? capacity : 1) * sizeof(std::uint32_t))));
  if (values == nullptr)
    return 0;
  hash_collection collection{values.get(), 0, capacity};
  // The choice counts the values whatever their order.
  kaz_link_traverse_unordered(&table->root, collect_hash_value, &collection, nullptr, nullptr);
  return optimised_bucket_count(values.get(), collection.count);
}

namespace {

// Has to cover each tag whose value is entered as a string index. A string tag left out would keep
// its index, and a tag wrongly listed would have a plain number replaced by a position.
bool names_a_string(std::uint32_t tag)
{
  switch (tag) {
  case DT_NEEDED:
  case DT_SONAME:
  case DT_RPATH:
  case DT_RUNPATH:
  case DT_FILTER:
  case DT_AUXILIARY:
    return true;
  default:
    return false;
  }
}

// Replaces the name indexes of the version definitions by positions.  The
// records were written by this link, but the walk stays inside the section
// all the same.
void place_definition_names(kaz_file *output, kaz_section *section, elf_string_table *strings)
{
  // A definition's name is held in its auxiliary records, so the callback for the main record does
  // nothing. Each record is rewritten in place at the offset where it was read.
  unsigned char *bytes = section->memory_contents;
  elf_walk_version_definitions(
      output, bytes, section->stored_size, [](elf_verdef &, std::uint64_t) {},
      [&](elf_verdaux &entry, std::uint64_t at) {
        entry.vda_name = elf_strtab_position(strings, entry.vda_name);
        kaz_elf_swap_verdaux_out(output, &entry, bytes + at);
      });
}

void place_requirement_names(kaz_file *output, kaz_section *section, elf_string_table *strings)
{
  unsigned char *bytes = section->memory_contents;
  // Names occur at both levels here: the needed file in the main record and the version name in
  // each auxiliary one.
  elf_walk_version_requirements(
      output, bytes, section->stored_size,
      [&](elf_verneed &need, std::uint64_t at) {
        need.vn_file = elf_strtab_position(strings, need.vn_file);
        kaz_elf_swap_verneed_out(output, &need, bytes + at);
      },
      [&](elf_vernaux &entry, std::uint64_t at) {
        entry.vna_name = elf_strtab_position(strings, entry.vna_name);
        kaz_elf_swap_vernaux_out(output, &entry, bytes + at);
      });
}

} // namespace

// Replaces string indexes by byte positions in ".dynamic", the local dynamic symbols, the global
// ones and the version records. It must run once only, since a second pass would take the
// positions for indexes. With laid_out false it does the layout itself, which has to precede any
// question about a position.
bool elf_finalize_dynamic_strings(kaz_file *output, kaz_link_context *context, bool laid_out,
                                  bool names_placed)
{
  elf_link_table *table = elf_link_table_of(context);
  elf_string_table *strings = table->dynamic_strings;
  if (!laid_out)
    elf_strtab_layout(strings);
  std::uint32_t size = elf_strtab_size(strings);
  kaz_file *owner = table->dynamic_object;
  if (kaz_section *dynamic = owner_section(owner, ".dynamic")) {
    const kaz_target_vector *vector = owner->file_vector;
    // An entry is 8 bytes, a 4-byte tag and a 4-byte value. A trailing part is left alone: a size
    // of 20 handles the entries at 0 and 8 and stops at 16.
    for (std::uint32_t at = 0; at + 8 <= dynamic->stored_size; at += 8) {
      unsigned char *entry = dynamic->memory_contents + at;
      std::uint32_t tag = vector->load32(entry);
      // Overwrites the placeholder from size_generic_entries with the size the strings have after
      // layout.
      if (tag == DT_STRSZ)
        vector->store32(size, entry + 4);
      else if (names_a_string(tag))
        vector->store32(elf_strtab_position(strings, vector->load32(entry + 4)), entry + 4);
    }
  }
  for (elf_local_dynamic_symbol *local = table->local_dynamic_symbols; local != nullptr;
       local = local->next)
    local->symbol.st_name = elf_strtab_position(strings, local->symbol.st_name);
  if (!names_placed)
    kaz_link_traverse_unordered(&table->root, elf_place_dynamic_name, strings, nullptr,
                                nullptr);
  elf_file_data *data = elf_data(output);
  if (data->verdef_count != 0)
    if (kaz_section *definitions = kaz_find_section(owner, ".zub.version_d"))
      place_definition_names(output, definitions, strings);
  if (data->verneed_count != 0)
    if (kaz_section *requirements = kaz_find_section(owner, ".zub.version_r"))
      place_requirement_names(output, requirements, strings);
  return true;
}

namespace {

bool matches_any(const version_pattern *pattern, const char *name)
{
  for (; pattern != nullptr; pattern = pattern->next)
    if (pattern->match(pattern, name))
      return true;
  return false;
}

} // namespace

// The back end's hook comes first so that it can drop what it keeps for the symbol. Without a
// dynamic object or a hook the generic kaz_elf_hide_symbol does the work.
void elf_hide_dynamic_symbol(kaz_link_context *context, elf_link_entry *entry, bool force_local)
{
  elf_link_table *table = elf_link_table_of(context);
  const elf_backend_record *backend =
      table != nullptr && table->dynamic_object != nullptr ? dynamic_backend(table) : nullptr;
  if (backend != nullptr && backend->hide_symbol != nullptr)
    backend->hide_symbol(context, entry, force_local);
  else
    kaz_elf_hide_symbol(context, entry, force_local);
}

// Makes a symbol dynamic when regular inputs define or refer to it and the version script does not
// keep it local. Entries that are dynamic already are skipped, so none is recorded twice.
bool elf_export_symbol(kaz_link_entry *link, void *data)
{
  if (link->link_kind == link_indirect)
    return true;
  auto *walk = static_cast<elf_dynamic_walk *>(data);
  elf_link_entry *entry = elf_link_past_warning(link);
  if (entry->dynamic_index != -1
      || (entry->elf_flags & (ELF_LINK_DEF_REGULAR | ELF_LINK_REF_REGULAR)) == 0)
    return true;
  // Without a script everything eligible is exported. With one, the first version that matches
  // decides, its global patterns before its local ones: a name caught by the first version's local
  // patterns stays local even if the second lists it as global. A name that matches nothing is not
  // exported.
  bool exported = walk->versions == nullptr;
  for (const version_node *version = walk->versions; version != nullptr && !exported;
       version = version->next) {
    if (matches_any(version->global_patterns, entry->link.root.name))
      exported = true;
    else if (matches_any(version->local_patterns, entry->link.root.name))
      break;
  }
  if (exported && !kaz_elf_record_dynamic_symbol(walk->context, entry)) {
    walk->failed = true;
    return false;
  }
  return true;
}

// Mirrors elf_fix_symbol_flags: true where that function may touch a second entry or record a new
// dynamic symbol. The two must be changed together, or the adjusting walk could run unordered
// where the order shows in the output.
bool elf_fix_reaches_others(const elf_link_entry *entry)
{
  if (entry->weak_definition != nullptr)
    return true;
  if ((entry->elf_flags & ELF_LINK_NON_ELF) == 0)
    return false;
  kaz_link_kind kind = entry->link.link_kind;
  return kind == link_indirect || kind == link_warning
         || (entry->elf_flags & (ELF_LINK_DEF_DYNAMIC | ELF_LINK_REF_DYNAMIC)) != 0;
}

bool elf_adjust_needs_order(const kaz_link_entry *link, const void *)
{
  // Past the flags, only an entry that may need a PLT entry or a copy
  // reaches the back end, whose choices follow the order.
  const auto *entry = reinterpret_cast<const elf_link_entry *>(link);
  // A warning entry counts because elf_adjust_dynamic_symbol goes on to its target, which is
  // another entry.
  return link->link_kind == link_warning || elf_fix_reaches_others(entry)
         || (entry->elf_flags & (ELF_LINK_NEEDS_PLT | ELF_LINK_DEF_DYNAMIC)) != 0;
}

// Settles whether regular files define or refer to the symbol, for inputs that could not set the
// flags themselves. Then it hides symbols that need no PLT entry and settles the link to a weak
// symbol's real definition. Both later decisions read the flags, so they must come after.
bool elf_fix_symbol_flags(elf_link_entry *entry, elf_dynamic_walk *walk)
{
  kaz_link_context *context = walk->context;
  if ((entry->elf_flags & ELF_LINK_NON_ELF) != 0) {
    // From here on entry is the one at the end of the chain, not the one passed in. If no
    // definition exists, or an ELF file holds it, the non-ELF input can only have referred to the
    // symbol; otherwise it defined it.
    entry = elf_link_follow(&entry->link);
    kaz_link_entry *link = &entry->link;
    if (!elf_link_defined(link))
      entry->elf_flags |= ELF_LINK_REF_REGULAR | ELF_LINK_REF_REGULAR_STRONG;
    else if (owned_by_elf(link->u.def.def_section))
      entry->elf_flags |= ELF_LINK_REF_REGULAR | ELF_LINK_REF_REGULAR_STRONG;
    else
      entry->elf_flags |= ELF_LINK_DEF_REGULAR;
    if (entry->dynamic_index == -1
        && (entry->elf_flags & (ELF_LINK_DEF_DYNAMIC | ELF_LINK_REF_DYNAMIC)) != 0
        && !kaz_elf_record_dynamic_symbol(context, entry)) {
      walk->failed = true;
      return false;
    }
  } else if (elf_link_defined(&entry->link) && (entry->elf_flags & ELF_LINK_DEF_REGULAR) == 0) {
    kaz_section *section = entry->link.u.def.def_section;
    if (section->owner_file != nullptr ? !elf_is_elf_file(section->owner_file)
                                       : section == &kaz_abs_section
                                             && (entry->elf_flags & ELF_LINK_DEF_DYNAMIC) == 0)
      entry->elf_flags |= ELF_LINK_DEF_REGULAR;
  }

  // A common this link allocated is a regular definition.
  if (entry->link.link_kind == link_defined
      && (entry->elf_flags & (ELF_LINK_DEF_REGULAR | ELF_LINK_DEF_DYNAMIC)) == 0
      && (entry->elf_flags & ELF_LINK_REF_REGULAR) != 0) {
    kaz_file *owner = entry->link.u.def.def_section->owner_file;
    if (owner == nullptr || (owner->file_flags & FILE_DYNAMIC) == 0)
      entry->elf_flags |= ELF_LINK_DEF_REGULAR;
  }

  elf_link_table *table = elf_link_table_of(context);
  unsigned visibility = elf_visibility(entry->other);
  bool local_visibility = visibility == STV_INTERNAL || visibility == STV_HIDDEN;
  // Calls to the symbol bind inside the shared object, so it needs no PLT entry. Only internal or
  // hidden visibility also makes it local; under the symbolic option alone it loses the PLT entry
  // but stays dynamic.
  if ((entry->elf_flags & ELF_LINK_NEEDS_PLT) != 0 && elf_shared_output(context) && table != nullptr
      && (entry->elf_flags & ELF_LINK_DEF_REGULAR) != 0
      && ((context->link_flags & kaz_link_flags::symbolic) != 0 || local_visibility)
      && table->dynamic_object != nullptr)
    elf_hide_dynamic_symbol(context, entry, local_visibility);

  if (elf_link_entry *weak = entry->weak_definition) {
    kaz_link_entry *self = &entry->link;
    if (self->link_kind == link_indirect)
      self = self->u.indirect.link_target;
    if (!elf_link_defined(self))
      kaz_report_assertion("elflink", __LINE__);
    if (!elf_link_defined(&weak->link) || (weak->elf_flags & ELF_LINK_DEF_DYNAMIC) == 0)
      kaz_report_assertion("elflink", __LINE__);
    // A regular definition of the other symbol ends the pairing. Otherwise the references to this
    // one are passed on to it; with the generic kaz_elf_copy_indirect_symbol these are just the
    // reference flags, unless this entry is itself indirect.
    if ((weak->elf_flags & ELF_LINK_DEF_REGULAR) != 0)
      entry->weak_definition = nullptr;
    else if (table != nullptr && table->dynamic_object != nullptr)
      dynamic_backend(table)->copy_indirect_symbol(dynamic_backend(table), weak, entry);
  }
  return true;
}

bool elf_adjust_dynamic_symbol(kaz_link_entry *link, void *data)
{
  auto *walk = static_cast<elf_dynamic_walk *>(data);
  elf_link_table *table = elf_link_table_of(walk->context);
  if (table == nullptr) {
    walk->failed = true;
    return false;
  }
  // The warning entry gets the "no offset" value for itself, then the walk goes on with the real
  // symbol behind it.
  if (link->link_kind == link_warning) {
    auto *warning = reinterpret_cast<elf_link_entry *>(link);
    warning->got = warning->plt = table->init_offset;
    link = link->u.indirect.link_target;
  }
  if (link->link_kind == link_indirect)
    return true;
  auto *entry = reinterpret_cast<elf_link_entry *>(link);
  if (!elf_fix_symbol_flags(entry, walk))
    return false;
  // Read only now, because elf_fix_symbol_flags may have changed them.
  std::uint16_t flags = entry->elf_flags;
  // Nothing for the back end to do when no PLT entry is needed and the symbol is defined by a
  // regular file, is not defined by a library, or has no regular reference. In the last case a
  // weak symbol still goes on if its real definition is dynamic.
  if ((flags & ELF_LINK_NEEDS_PLT) == 0
      && ((flags & ELF_LINK_DEF_REGULAR) != 0 || (flags & ELF_LINK_DEF_DYNAMIC) == 0
          || ((flags & ELF_LINK_REF_REGULAR) == 0
              && (entry->weak_definition == nullptr
                  || entry->weak_definition->dynamic_index == -1)))) {
    entry->plt = table->init_offset;
    return true;
  }
  // A symbol can be reached twice, by the walk and through a weak symbol that points to it. The
  // mark is set before the recursion below, so the back end sees each symbol once and a cycle
  // would end.
  if ((flags & ELF_LINK_DYNAMIC_ADJUSTED) != 0)
    return true;
  entry->elf_flags |= ELF_LINK_DYNAMIC_ADJUSTED;
  // The real definition goes first, so the back end has placed it by the time it handles the weak
  // one. The added reference flag is what carries it past the early return above, and a failure
  // has already been noted in the walk.
  if (elf_link_entry *weak = entry->weak_definition) {
    weak->elf_flags |= ELF_LINK_REF_REGULAR;
    if (!elf_adjust_dynamic_symbol(&weak->link, walk))
      return false;
  }
  if (entry->size == 0 && entry->type == 0 && (entry->elf_flags & ELF_LINK_NEEDS_PLT) == 0)
    kaz_error_hook(kaz_translate("warning: type and size of dynamic symbol `%s' are not defined"),
                   entry->link.root.name);
  const elf_backend_record *backend = dynamic_backend(table);
  if (backend->adjust_dynamic_symbol != nullptr
      && !backend->adjust_dynamic_symbol(walk->context, entry)) {
    walk->failed = true;
    return false;
  }
  return true;
}
