// Symbol versions of an ELF link: every regular definition gets its
// version from the version in its name or from the caller's version
// script, and may be hidden by it; the output's version definitions, the
// requirements collected from the versioned dynamic definitions it uses,
// and the size of its version-symbol section.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "support/checked_memory.h"
#include "support/string_helpers.h"

#include <cstring>
#include <string>

namespace {

// Works in passes over the link's symbol table and the list of script versions.
// elf_mark_versioned_patterns flags global patterns whose name has a versioned definition of its
// own; elf_assign_symbol_version, a walk callback, then points an entry's version_info at its
// version; elf_check_script_versions reports exact patterns left without a flag. The sizing
// functions build the definitions first, then the requirements, whose numbers carry on from
// verdef_count, and last the version-symbol section, which is dropped when the other two left
// nothing. elf_symbol_version_number turns version_info into the number for that section.
constexpr std::uint32_t verdef_size = 20, verdaux_size = 8, verneed_size = 16,
                        vernaux_size = 16;
// Marks a version whose name has no string index yet. elf_size_version_definitions replaces it as
// it writes the version's record, and tests for it before naming a parent.
constexpr std::uint32_t no_name_index = 0xffffffff;

// A pattern with a star stands for no single name, so the callers neither look up a versioned
// definition for it nor report it as undefined.
bool has_wildcard(const char *pattern) { return std::strchr(pattern, '*') != nullptr; }

// A script's local patterns hide a dynamic symbol of a shared output that
// is not exported whole.
bool hides_locals(const kaz_link_context *context, const elf_link_entry *entry)
{
  // All three conditions must hold: a symbol with index -1 is not in the dynamic table, an
  // executable hides nothing this way, and export_dynamic overrides the local patterns.
  return entry->dynamic_index != -1 && elf_shared_output(context)
         && (context->link_flags & kaz_link_flags::export_dynamic) == 0;
}

// An empty list gives null just as an unmatched name does, so a version without global or local
// patterns needs no special case.
const version_pattern *first_match(const version_pattern *pattern, const char *name)
{
  for (; pattern != nullptr; pattern = pattern->next)
    if (pattern->match(pattern, name))
      return pattern;
  return nullptr;
}

elf_link_entry *defined_entry(kaz_link_context *context, const std::string &name)
{
  auto *entry = reinterpret_cast<elf_link_entry *>(
      kaz_link_lookup(context->link_table, name.c_str(), false, false, false));
  // An entry that exists but is merely referenced counts as missing, so a use of NAME@VERSION
  // alone does not pass for its definition.
  return entry != nullptr && elf_link_defined(&entry->link) ? entry : nullptr;
}

// A version the executable's own definitions name without the script
// knowing it, appended to the list.
version_node *append_version(kaz_file *output, elf_dynamic_walk *walk, const char *name)
{
  auto *made = static_cast<version_node *>(kaz_pool_zalloc(output, sizeof(version_node)));
  if (made == nullptr)
    return nullptr;
  made->name = name;
  made->name_index = no_name_index;
  // The new node has no patterns, so without this mark elf_size_version_definitions would flag it
  // as weak.
  made->used = true;
  // The number follows from the position in the list. Nodes numbered 1 and 2 lead to 3 and an
  // empty list to 1; a first node numbered 0 is not counted, so after it alone the new node gets
  // 1.
  unsigned number = 1;
  // Walking the links rather than the nodes lets one store append to a filled list and also set
  // walk->versions when the list was empty.
  version_node **link = &walk->versions;
  if (*link != nullptr && (*link)->version_number == 0)
    number = 0;
  for (; *link != nullptr; link = &(*link)->next)
    number++;
  made->version_number = number;
  *link = made;
  return made;
}

// NAME@VERSION or NAME@@VERSION; false stops the walk.  *SETTLED tells
// that the script's patterns must not decide either.
bool assign_explicit(elf_link_entry *entry, elf_dynamic_walk *walk, const char *at,
                     bool *settled)
{
  kaz_link_context *context = walk->context;
  const char *name = entry->link.root.name;
  // One '@' makes the version hidden, two make it the default: "f@V1" gives hidden and "V1",
  // "f@@V1" gives not hidden and the same "V1".
  bool hidden = at[1] != '@';
  const char *version_name = hidden ? at + 1 : at + 2;
  // A name ending in its '@' signs asks for no particular version. "f@" is still marked hidden,
  // "f@@" is not, and both stay without version_info.
  if (*version_name == '\0') {
    if (hidden)
      entry->elf_flags |= ELF_LINK_HIDDEN_VERSION;
    *settled = true;
    return true;
  }
  version_node *version = walk->versions;
  while (version != nullptr && std::strcmp(version->name, version_name) != 0)
    version = version->next;
  if (version != nullptr) {
    // Script patterns are written for the bare name, so the part before the '@' is copied out for
    // matching: "read@@V2" has length 4 and needs 5 bytes with the terminator.
    std::size_t length = static_cast<std::size_t>(at - name);
    unique_malloc_ptr<char> bare(static_cast<char *>(kaz_alloc(length + 1)));
    if (bare == nullptr)
      return false;
    std::memcpy(bare.get(), name, length);
    bare.get()[length] = '\0';
    entry->version_info = version;
    version->used = true;
    // The version itself is already settled by the name; the patterns only decide visibility here.
    // A global match keeps the symbol visible even if a local pattern matches as well.
    if (first_match(version->global_patterns, bare.get()) == nullptr
        && first_match(version->local_patterns, bare.get()) != nullptr
        && hides_locals(context, entry))
      elf_hide_dynamic_symbol(context, entry, true);
  } else if (elf_shared_output(context)) {
    // A shared output must define the versions it exports, so an unknown one is an error here,
    // whereas an executable may gain a new version below.
    kaz_error_hook(kaz_translate("%s: undefined versioned symbol name %s"),
                   walk->output->file_name, name);
    kaz_record_error(kaz_err_bad_value);
    walk->failed = true;
    return false;
  } else if (entry->dynamic_index == -1) {
    *settled = true;
    // A symbol outside the dynamic table needs no version, so none is added to the list for it,
    // and settling it keeps the patterns away.
    return true;
  } else {
    // The node goes into the caller's walk, so later symbols naming the same version find it in
    // the search above instead of adding another.
    version = append_version(walk->output, walk, version_name);
    if (version == nullptr) {
      walk->failed = true;
      return false;
    }
    entry->version_info = version;
  }
  if (hidden)
    entry->elf_flags |= ELF_LINK_HIDDEN_VERSION;
  return true;
}

// The first version whose patterns name ENTRY, globals before locals; a
// lone "*" among the locals only holds until something names it outright.
void assign_by_pattern(elf_link_entry *entry, elf_dynamic_walk *walk)
{
  kaz_link_context *context = walk->context;
  const char *name = entry->link.root.name;
  // Remembers a local match while the search goes on, because a global pattern of a later version
  // still beats a lone "*". With V1 { local: *; } and V2 { global: b; }, "b" gets V2, while "c"
  // falls back to V1 and may be hidden.
  version_node *local_version = nullptr;
  for (version_node *version = walk->versions; version != nullptr; version = version->next) {
    // Tracks, for this version alone, whether a matching global pattern was already claimed by a
    // definition such as "f@V1"; the plain "f" must then not take the same version.
    bool symver_only = false;
    for (version_pattern *pattern = version->global_patterns; pattern != nullptr;
         pattern = pattern->next) {
      if (!pattern->match(pattern, name))
        continue;
      if ((pattern->pattern_bits & VERSION_DEFINED_BY_SYMVER) != 0) {
        symver_only = true;
        continue;
      }
      entry->version_info = version;
      // This bit is what later keeps elf_check_script_versions from reporting the pattern as
      // undefined.
      pattern->pattern_bits |= VERSION_USED_BY_SCRIPT;
      return;
    }
    // The versioned definition of this name speaks for the version.
    if (symver_only)
      elf_hide_dynamic_symbol(context, entry, true);
    bool decided = false;
    for (version_pattern *pattern = version->local_patterns; pattern != nullptr && !decided;
         pattern = pattern->next) {
      // The star is compared as text, before any matching, so that it stays a fallback. If several
      // versions have one, the last seen wins, unless an outright local match ends the search.
      if (std::strcmp(pattern->pattern, "*") == 0) {
        local_version = version;
      } else if (pattern->match(pattern, name)) {
        local_version = version;
        decided = true;
      }
    }
    if (decided)
      break;
  }
  // Reached only when no global pattern gave the entry a version. The local version is recorded
  // even where the symbol is not hidden.
  if (local_version != nullptr) {
    entry->version_info = local_version;
    if (hides_locals(context, entry))
      elf_hide_dynamic_symbol(context, entry, true);
  }
}

} // namespace

// Has to run before the symbols are given versions, since assign_by_pattern passes over the
// patterns marked here. It reports no failure of its own.
bool elf_mark_versioned_patterns(kaz_link_context *context, version_node *versions)
{
  for (version_node *version = versions; version != nullptr; version = version->next) {
    for (version_pattern *pattern = version->global_patterns; pattern != nullptr;
         pattern = pattern->next) {
      if ((pattern->pattern_bits & VERSION_DEFINED_BY_SYMVER) != 0
          || has_wildcard(pattern->pattern))
        continue;
      // Both spellings are tried: for pattern "f" in V1 these are "f@V1" and, if that is not
      // defined, "f@@V1".
      std::string name = std::string(pattern->pattern) + "@" + version->name;
      elf_link_entry *entry = defined_entry(context, name);
      if (entry == nullptr)
        entry = defined_entry(context, std::string(pattern->pattern) + "@@" + version->name);
      // A library's definition does not count; the mark is for versioned definitions that the link
      // itself supplies.
      if (entry != nullptr && (entry->elf_flags & ELF_LINK_DEF_DYNAMIC) == 0)
        pattern->pattern_bits |= VERSION_DEFINED_BY_SYMVER;
    }
  }
  return true;
}

// Returning false ends the walk, and walk->failed tells the caller that it ended through an error.
// Entries without a regular definition pass through with their version_info untouched.
bool elf_assign_symbol_version(kaz_link_entry *link, void *data)
{
  auto *walk = static_cast<elf_dynamic_walk *>(data);
  elf_link_entry *entry = elf_link_past_warning(link);
  // The flag fixing gets its own record with a clear failed flag, so a failure seen after the call
  // is known to come from it and is then passed on.
  elf_dynamic_walk fresh{walk->output, walk->context, walk->versions, false};
  if (!elf_fix_symbol_flags(entry, &fresh)) {
    if (fresh.failed)
      walk->failed = true;
    return false;
  }
  if ((entry->elf_flags & ELF_LINK_DEF_REGULAR) == 0)
    return true;
  const char *at = std::strchr(entry->link.root.name, '@');
  if (at != nullptr && entry->version_info == nullptr) {
    bool settled = false;
    if (!assign_explicit(entry, walk, at, &settled)) {
      walk->failed = true;
      return false;
    }
    if (settled)
      return true;
  }
  // Only names without '@' get here with no version: assign_explicit has failed, settled the name
  // or set version_info for the others.
  if (entry->version_info == nullptr && walk->versions != nullptr)
    assign_by_pattern(entry, walk);
  return true;
}

// True for an entry that must be visited in table order. A warning entry stands for another one,
// and fixing some entries changes others, so these keep their place too.
bool elf_assign_needs_order(const kaz_link_entry *link, const void *table)
{
  // The script's patterns decide each name alone; an explicit version may
  // add one to the list or fail the walk, so it keeps the order.
  const auto *entry = reinterpret_cast<const elf_link_entry *>(link);
  // A null table tells nothing about versioned names, so the name itself is then searched; a table
  // known to have none spares that search.
  const auto *elf_table = static_cast<const elf_link_table *>(table);
  return link->link_kind == link_warning || elf_fix_reaches_others(entry)
         || ((elf_table == nullptr || elf_table->versioned_names)
             && std::strchr(link->root.name, '@') != nullptr);
}

// Meaningful only after marking and assignment, because a pattern with no bits set is taken as one
// that no definition met. Each such pattern is reported before the error is recorded once.
bool elf_check_script_versions(kaz_link_context *, const version_node *versions)
{
  bool all_defined = true;
  for (const version_node *version = versions; version != nullptr; version = version->next)
    for (const version_pattern *pattern = version->global_patterns; pattern != nullptr;
         pattern = pattern->next)
      if (pattern->pattern_bits == 0 && !has_wildcard(pattern->pattern)) {
        kaz_error_hook(kaz_translate("%s: undefined version: %s"), pattern->pattern,
                       version->name);
        all_defined = false;
      }
  if (!all_defined)
    kaz_record_error(kaz_err_bad_value);
  return all_defined;
}

namespace {

// Used both for the section's total size and for each record's count and link, which must agree
// for the records to fill the buffer exactly.
unsigned dependency_count(const version_node *version)
{
  unsigned count = 0;
  for (const version_dependency *d = version->dependencies; d != nullptr; d = d->next)
    count++;
  return count;
}

// The absolute dynamic symbol that names VERSION in ".dynsym".
elf_link_entry *define_version_symbol(kaz_link_context *context, kaz_file *owner,
                                      version_node *version)
{
  // The symbol comes from no input's symbol table, so type, version and definition flags are set
  // by hand. With version_info in place, elf_symbol_version_number gives it the number of the
  // version it names.
  const elf_backend_record *backend = elf_backend(owner);
  kaz_link_entry *slot = nullptr;
  if (!_kaz_generic_link_add_one_symbol(context, owner, version->name, SYM_GLOBAL,
                                        &kaz_abs_section, 0, nullptr, false,
                                        (backend->backend_flags & ELF_BACKEND_COLLECT) != 0,
                                        &slot))
    return nullptr;
  auto *entry = reinterpret_cast<elf_link_entry *>(slot);
  entry->type = STT_OBJECT;
  entry->version_info = version;
  entry->elf_flags &= ~ELF_LINK_NON_ELF;
  entry->elf_flags |= ELF_LINK_DEF_REGULAR;
  if (!kaz_elf_record_dynamic_symbol(context, entry))
    return nullptr;
  return entry;
}

} // namespace

bool elf_size_version_definitions(kaz_file *output, kaz_link_context *context,
                                  version_node *versions, std::uint32_t soname_index)
{
  elf_link_table *table = elf_link_table_of(context);
  kaz_file *owner = table->dynamic_object;
  kaz_section *section = kaz_find_section(owner, ".zub.version_d");
  if (section == nullptr) {
    kaz_report_assertion("elflink", __LINE__);
    return false;
  }
  // A first node numbered 0 is the anonymous version, which gets no record; if it is alone, the
  // section is left out.
  if (versions != nullptr && versions->version_number == 0)
    versions = versions->next;
  if (versions == nullptr) {
    kaz_exclude_section_from_output(context, section);
    return true;
  }
  // The base record comes first with 20 + 8 bytes. With V1 and a V2 that depends on V1, the total
  // is 28 + 28 + 36 = 92 bytes and three definitions.
  std::uint64_t size = verdef_size + verdaux_size;
  unsigned definitions = 1;
  for (const version_node *v = versions; v != nullptr; v = v->next) {
    size += verdef_size + verdaux_size * (1 + std::uint64_t{dependency_count(v)});
    definitions++;
  }
  // The sum is kept in 64 bits so that this test sees an excess before the size is narrowed to 32
  // bits.
  if (size > 0xffffffffu) {
    kaz_record_error(kaz_err_too_big);
    return false;
  }
  auto *bytes = static_cast<unsigned char *>(kaz_pool_zalloc(output, size));
  if (bytes == nullptr)
    return false;
  elf_set_made_contents(section, bytes, static_cast<std::uint32_t>(size));
  elf_string_table *strings = table->dynamic_strings;

  // The base definition names the output itself and takes index 1. At least one version follows it
  // here, so its vd_next is never zero.
  elf_verdef base{};
  base.vd_version = 1;
  base.vd_flags = 1;
  base.vd_ndx = 1;
  base.vd_cnt = 1;
  base.vd_aux = verdef_size;
  base.vd_next = verdef_size + verdaux_size;
  elf_verdaux base_aux{};
  // The index selects an entry of the string table, so the name can be read back for hashing.
  // Without a soname the output's file name, less its directories, serves instead.
  if (soname_index != elf_strtab_failed) {
    const char *soname = strings->entry_array[soname_index]->root.name;
    base.vd_hash = kaz_elf_hash(soname);
    base_aux.vda_name = soname_index;
    elf_strtab_hold(strings, soname_index);
  } else {
    const char *name = path_base_name(output->file_name);
    base.vd_hash = kaz_elf_hash(name);
    base_aux.vda_name = elf_strtab_intern(strings, name, false);
    if (base_aux.vda_name == elf_strtab_failed)
      return false;
  }
  kaz_elf_swap_verdef_out(output, &base, bytes);
  kaz_elf_swap_verdaux_out(output, &base_aux, bytes + verdef_size);
  std::uint64_t at = verdef_size + verdaux_size;

  for (version_node *version = versions; version != nullptr; version = version->next) {
    elf_link_entry *symbol = define_version_symbol(context, owner, version);
    if (symbol == nullptr)
      return false;
    unsigned dependencies = dependency_count(version);
    elf_verdef definition{};
    definition.vd_version = 1;
    // Flag 2 marks the definition weak: no pattern belongs to the version and no symbol named it.
    if (version->global_patterns == nullptr && version->local_patterns == nullptr
        && !version->used)
      definition.vd_flags = 2;
    // Index 1 belongs to the base, so version 1 gets 2, version 2 gets 3;
    // elf_symbol_version_number adds the same one.
    definition.vd_ndx = static_cast<std::uint16_t>(version->version_number + 1);
    definition.vd_cnt = static_cast<std::uint16_t>(dependencies + 1);
    definition.vd_hash = kaz_elf_hash(version->name);
    definition.vd_aux = verdef_size;
    // The distance covers this record and all its auxiliaries: 28 bytes without dependencies, 36
    // with one. Zero ends the chain.
    definition.vd_next =
        version->next != nullptr ? verdef_size + verdaux_size * (dependencies + 1) : 0;
    kaz_elf_swap_verdef_out(output, &definition, bytes + at);
    at += verdef_size;

    elf_verdaux aux{};
    // The version shares the name string of its dynamic symbol, and keeps the index in name_index
    // so that versions later in the list can name it as a parent.
    aux.vda_name = symbol->dynamic_name_index;
    if (symbol->dynamic_index != -1)
      elf_strtab_hold(strings, aux.vda_name);
    version->name_index = aux.vda_name;
    aux.vda_next = dependencies != 0 ? verdaux_size : 0;
    kaz_elf_swap_verdaux_out(output, &aux, bytes + at);
    at += verdaux_size;
    for (const version_dependency *d = version->dependencies; d != nullptr; d = d->next) {
      elf_verdaux parent{};
      // A parent not written yet has no name to give.
      if (d->version != nullptr && d->version->name_index != no_name_index) {
        parent.vda_name = d->version->name_index;
        elf_strtab_hold(strings, parent.vda_name);
      }
      parent.vda_next = d->next != nullptr ? verdaux_size : 0;
      kaz_elf_swap_verdaux_out(output, &parent, bytes + at);
      at += verdaux_size;
    }
  }
  if (!elf_add_dynamic_entry(context, DT_VERDEF, 0)
      || !elf_add_dynamic_entry(context, DT_VERDEFNUM, definitions))
    return false;
  // Includes the base, and is the number from which elf_size_version_requirements continues.
  elf_data(output)->verdef_count = definitions;
  return true;
}

namespace {

struct requirement_walk {
  kaz_file *output;
  // The highest version index taken so far; a new requirement gets one more than this.
  unsigned next_number;
  bool failed;
};

// Whether ENTRY is a dynamic definition of a library's that names its version.
bool needs_version(const kaz_link_entry *link, const void *)
{
  // version_info points to an elf_verdef only for a dynamic definition, and to a version_node for
  // a regular one, so these flag tests are what make the cast in find_version_dependencies valid.
  const elf_link_entry *entry = elf_link_past_warning(const_cast<kaz_link_entry *>(link));
  return (entry->elf_flags & ELF_LINK_DEF_DYNAMIC) != 0
         && (entry->elf_flags & ELF_LINK_DEF_REGULAR) == 0 && entry->dynamic_index != -1
         && entry->version_info != nullptr;
}

// Requirements are grouped by the library that owns the version, and a version name is listed once
// per library, however many symbols use it.
bool find_version_dependencies(kaz_link_entry *link, void *data)
{
  auto *walk = static_cast<requirement_walk *>(data);
  elf_link_entry *entry = elf_link_past_warning(link);
  if (!needs_version(link, nullptr))
    return true;
  auto *version = static_cast<elf_verdef *>(const_cast<void *>(entry->version_info));
  elf_file_data *data_out = elf_data(walk->output);
  elf_verneed *need = data_out->verneeds;
  while (need != nullptr && need->owner != version->owner)
    need = need->next_need;
  if (need != nullptr) {
    for (const elf_vernaux *aux = need->first_aux; aux != nullptr; aux = aux->next_aux)
      if (std::strcmp(aux->name, version->name) == 0)
        return true;
  } else {
    need = static_cast<elf_verneed *>(kaz_pool_zalloc(walk->output, sizeof(elf_verneed)));
    if (need == nullptr) {
      walk->failed = true;
      return false;
    }
    need->owner = version->owner;
    // New libraries, and new versions within one, go to the front, so the section lists them in
    // the reverse of the order found.
    need->next_need = data_out->verneeds;
    data_out->verneeds = need;
  }
  auto *aux = static_cast<elf_vernaux *>(kaz_pool_zalloc(walk->output, sizeof(elf_vernaux)));
  if (aux == nullptr) {
    walk->failed = true;
    return false;
  }
  aux->name = version->name;
  aux->vna_flags = version->vd_flags;
  aux->next_aux = need->first_aux;
  need->first_aux = aux;
  need->vn_cnt++;
  // With three definitions the first requirement stores 3 and gets index 4; with no definitions it
  // stores 1 and gets 2. The stored value lets elf_symbol_version_number give the library's
  // symbols the same index.
  version->export_reference = walk->next_number++;
  aux->vna_other = static_cast<std::uint16_t>(version->export_reference + 1);
  return true;
}

// The name must agree with the one the output asks for at run time, so the library's own needed
// name comes before its file name.
const char *required_file_name(kaz_file *file)
{
  const char *needed = kaz_elf_needed_name(file);
  return needed != nullptr ? needed : path_base_name(file->file_name);
}

} // namespace

bool elf_size_version_requirements(kaz_file *output, kaz_link_context *context,
                                   bool dynamic_definitions)
{
  elf_link_table *table = elf_link_table_of(context);
  kaz_section *section = kaz_find_section(table->dynamic_object, ".zub.version_r");
  if (section == nullptr) {
    kaz_report_assertion("elflink", __LINE__);
    return false;
  }
  elf_file_data *data = elf_data(output);
  // Must follow elf_size_version_definitions, whose count is read here; without definitions, index
  // 1 still stays reserved.
  requirement_walk walk{output, data->verdef_count != 0 ? data->verdef_count : 1, false};
  // Only the entries that need a version of a library add to the list, in
  // the table's order; without any, there is no order to keep.
  if (dynamic_definitions)
    kaz_link_traverse_unordered(context->link_table, find_version_dependencies, &walk,
                                needs_version, nullptr);
  if (data->verneeds == nullptr) {
    kaz_exclude_section_from_output(context, section);
    return true;
  }
  std::uint64_t size = 0;
  unsigned requirements = 0;
  for (const elf_verneed *need = data->verneeds; need != nullptr; need = need->next_need) {
    // One library with two versions takes 16 + 32 bytes and another with one takes 16 + 16, 80 in
    // all.
    size += verneed_size + vernaux_size * std::uint64_t{need->vn_cnt};
    requirements++;
  }
  auto *bytes = static_cast<unsigned char *>(kaz_pool_zalloc(output, size));
  if (bytes == nullptr)
    return false;
  elf_set_made_contents(section, bytes, static_cast<std::uint32_t>(size));
  elf_string_table *strings = table->dynamic_strings;
  std::uint64_t at = 0;
  for (elf_verneed *need = data->verneeds; need != nullptr; need = need->next_need) {
    need->vn_version = 1;
    need->vn_file = elf_strtab_intern(strings, required_file_name(need->owner), false);
    if (need->vn_file == elf_strtab_failed)
      return false;
    need->vn_aux = verneed_size;
    // Skips this record and its auxiliaries, 48 bytes for two versions; the last library gets
    // zero.
    need->vn_next = need->next_need != nullptr ? verneed_size + vernaux_size * need->vn_cnt : 0;
    kaz_elf_swap_verneed_out(output, need, bytes + at);
    at += verneed_size;
    for (elf_vernaux *aux = need->first_aux; aux != nullptr; aux = aux->next_aux) {
      aux->vna_hash = kaz_elf_hash(aux->name);
      aux->vna_name = elf_strtab_intern(strings, aux->name, false);
      if (aux->vna_name == elf_strtab_failed)
        return false;
      aux->vna_next = aux->next_aux != nullptr ? vernaux_size : 0;
      kaz_elf_swap_vernaux_out(output, aux, bytes + at);
      at += vernaux_size;
    }
  }
  if (!elf_add_dynamic_entry(context, DT_VERNEED, 0)
      || !elf_add_dynamic_entry(context, DT_VERNEEDNUM, requirements))
    return false;
  data->verneed_count = requirements;
  return true;
}

// Looks at the list of requirements rather than verneed_count, which is set only once their
// section is complete.
bool elf_output_has_versions(const kaz_file *output)
{
  const elf_file_data *data = elf_data(output);
  return data->verdef_count != 0 || data->verneeds != nullptr;
}

// Run this once the dynamic symbols are counted and the other two version sections are sized.
// dropped becomes true only when the section is excluded, not on failure.
bool elf_size_version_symbols(kaz_file *output, kaz_link_context *context, bool *dropped)
{
  elf_link_table *table = elf_link_table_of(context);
  *dropped = false;
  kaz_section *section = kaz_find_section(table->dynamic_object, ".zub.version");
  if (section == nullptr) {
    kaz_report_assertion("elflink", __LINE__);
    return false;
  }
  unsigned long count = table->dynamic_symbol_count;
  if (count == 0 || !elf_output_has_versions(output)) {
    kaz_exclude_section_from_output(context, section);
    *dropped = true;
    return true;
  }
  // Each dynamic symbol has a two-byte number, so 10 symbols take 20 bytes, zeroed here.
  auto *bytes = static_cast<unsigned char *>(kaz_pool_zalloc(output, 2 * count));
  if (bytes == nullptr)
    return false;
  elf_set_made_contents(section, bytes, static_cast<std::uint32_t>(2 * count));
  return elf_add_dynamic_entry(context, DT_VERSYM, 0);
}

std::uint16_t elf_symbol_version_number(const elf_link_entry *entry)
{
  // Without a version, a regular definition gets 1, the global index, and anything else 0, the
  // local one. A hidden "f@V1" whose version is number 1 becomes 2 with the top bit set, 0x8002.
  unsigned number;
  if ((entry->elf_flags & ELF_LINK_DEF_REGULAR) != 0) {
    const auto *version = static_cast<const version_node *>(entry->version_info);
    number = version != nullptr ? version->version_number + 1 : 1;
  } else {
    const auto *version = static_cast<const elf_verdef *>(entry->version_info);
    number = version != nullptr ? static_cast<unsigned>(version->export_reference) + 1 : 0;
  }
  if ((entry->elf_flags & ELF_LINK_HIDDEN_VERSION) != 0)
    number |= 0x8000;
  return static_cast<std::uint16_t>(number);
}
