// What an ELF symbol means next to the entry that already holds its name:
// a regular definition beats a shared object's, a shared object's stands
// back when the name is defined, common-like definitions of shared objects
// meet by size, weak and strong ones are ordered; and a name with a
// default version (f@@V) is also reached as f and as f@V.

#include "objfile-lib/elf_link.h"

#include <cstring>

namespace {

// Goes by the section's flag and not by its address, so a common section other than
// kaz_com_section counts too.
bool is_common_section(const kaz_section *section)
{
  return (section->section_flags & SECTION_IS_COMMON) != 0;
}

// The file behind an entry, or null.
kaz_file *entry_file(const elf_link_entry *entry)
{
  // For an undefined entry the file is its first referrer, not a definer, so the result says who
  // brought the entry to its present state rather than who defines it.
  const kaz_link_entry &link = entry->link;
  switch (link.link_kind) {
  case link_undefined:
  case link_undefined_weak:
    return link.u.undef.first_referrer;
  case link_defined:
  case link_defined_weak:
    return link.u.def.def_section == nullptr ? nullptr : link.u.def.def_section->owner_file;
  case link_common:
    // A common entry keeps its section behind common_info, and either pointer may still be null,
    // so both are tested before the owner is read.
    return link.u.common.common_info == nullptr || link.u.common.common_info->section == nullptr
               ? nullptr
               : link.u.common.common_info->section->owner_file;
  default:
    return nullptr;
  }
}

// Unlike entry_file, this gives null for undefined entries: only definitions and commons have a
// section.
const kaz_section *entry_section(const elf_link_entry *entry)
{
  const kaz_link_entry &link = entry->link;
  switch (link.link_kind) {
  case link_defined:
  case link_defined_weak:
    return link.u.def.def_section;
  case link_common:
    return link.u.common.common_info == nullptr ? nullptr : link.u.common.common_info->section;
  default:
    return nullptr;
  }
}

// The file decides whenever there is one. An entry whose section has no owner file falls back to
// SYM_DYNAMIC on the section's own symbol, and an entry with neither counts as not dynamic.
bool entry_is_dynamic(const elf_link_entry *entry)
{
  if (kaz_file *file = entry_file(entry))
    return (file->file_flags & FILE_DYNAMIC) != 0;
  const kaz_section *section = entry_section(entry);
  return section != nullptr && section->section_symbol != nullptr
         && (section->section_symbol->symbol_flags & SYM_DYNAMIC) != 0;
}

// True for memory that is reserved but not filled from the file, as in ".bss". That is where a
// shared object's former common symbols end up, which is how the merge recognizes them.
bool alloc_not_load(const kaz_section *section)
{
  return section != nullptr && (section->section_flags & SECTION_ALLOC) != 0
         && (section->section_flags & SECTION_LOAD) == 0;
}

void make_undefined(elf_link_entry *entry)
{
  // entry_file switches on link_kind, so the owner must be taken before the kind changes. Keeping
  // it as first referrer lets entry_file still name the file whose definition was dropped.
  kaz_file *owner = entry_file(entry);
  entry->link.link_kind = link_undefined;
  entry->link.u.undef.first_referrer = owner;
}

} // namespace

// Decides between the new symbol and the entry already held, and leaves the actual entering to the
// caller. The verdict comes back through the arguments: *override says the new symbol yields or is
// recast, *section and *value may be rewritten to what should be entered instead, and the
// permissions say which type or size differences are no clash. False means a failed lookup or a
// hook that refused, never merely a lost contest.
bool elf_link_merge_symbol(kaz_file *file, kaz_link_context *context, const char *name,
                           const elf_symbol_fields *symbol, kaz_section **section,
                           kaz_vma *value, elf_link_entry **entry_slot, bool *override,
                           elf_merge_permissions *permissions, bool needed_if_referenced)
{
  *override = false;
  // Undefined references go through the wrapping lookup, while definitions and commons use the
  // plain name. Both create the entry if it is absent, so null is a failure and not "unknown
  // name".
  kaz_link_entry *found =
      *section == &kaz_und_section
          ? kaz_link_lookup_wrapped(file, context, name, true, false, false)
          : kaz_link_lookup(context->link_table, name, true, false, false);
  if (found == nullptr)
    return false;
  *entry_slot = reinterpret_cast<elf_link_entry *>(found);
  // A table created for another target vector need not hold ELF entries, so the merge stops before
  // it reads or writes any ELF-only field.
  if (context->link_table->creator_vector != file->file_vector)
    return true;
  // The slot keeps the entry as looked up, while every decision below is made on the entry at the
  // end of its indirect links. Where the followed entry must be the one the caller works on, the
  // slot is replaced explicitly.
  elf_link_entry *entry = elf_link_follow(found);
  // A new entry has nothing to compete with. Clearing the flag records that an ELF file has now
  // met the name.
  if (entry->link.link_kind == link_new) {
    entry->elf_flags &= ~ELF_LINK_NON_ELF;
    return true;
  }
  bool new_dynamic = (file->file_flags & FILE_DYNAMIC) != 0;
  // The same file meeting its own symbol under weak versioned names.
  if (entry_file(entry) == file
      && (!new_dynamic || (entry->elf_flags & ELF_LINK_DEF_REGULAR) == 0))
    return true;

  bool old_dynamic = entry_is_dynamic(entry);
  unsigned binding = elf_st_bind(symbol->st_info);
  unsigned type = elf_st_type(symbol->st_info);
  bool new_weak = binding == STB_WEAK;
  bool new_definition = *section != &kaz_und_section && !is_common_section(*section);
  kaz_link_kind kind = entry->link.link_kind;
  // link_new was handled above and indirect links were followed, so excluding undefined and common
  // leaves the strong and weak definitions.
  bool old_definition =
      kind != link_undefined && kind != link_undefined_weak && kind != link_common;
  // A shared object has already given its commons space, so they arrive as definitions. Sized,
  // strong, non-function data in an unloaded section is therefore treated as common: an 8-byte
  // variable in ".bss" qualifies, the same variable in ".data" does not.
  bool new_dynamic_common = new_dynamic && new_definition && alloc_not_load(*section)
                            && symbol->st_size != 0 && !new_weak && type != STT_FUNC;
  // The same test for the held entry, which must in addition be a strong definition that came from
  // a shared object.
  bool old_dynamic_common = old_dynamic && old_definition && kind == link_defined
                            && (entry->elf_flags & ELF_LINK_DEF_DYNAMIC) != 0
                            && alloc_not_load(entry->link.u.def.def_section) && entry->size != 0
                            && entry->type != STT_FUNC;

  // A weak symbol on either side may differ in type from the other. The exception is a held weak
  // definition when needed_if_referenced is set, which grants nothing by itself.
  if ((kind == link_defined_weak && !needed_if_referenced) || kind == link_undefined_weak
      || new_weak)
    permissions->type_change_ok = true;
  // Whoever may change the type may also change the size, and an undefined entry has no defined
  // size to protect.
  if (permissions->type_change_ok || kind == link_undefined)
    permissions->size_change_ok = true;

  // Two shared objects define the same common-like name with different sizes. The larger one is
  // stored in the entry here, because the next branch turns the new symbol into a mere reference:
  // 4 held and 16 new leaves entry->size at 16.
  if (old_dynamic_common && new_dynamic_common && entry->size != symbol->st_size) {
    if (!context->hooks->report_common_clash(context, name, entry_file(entry), link_common,
                                             entry->size, file, link_common, symbol->st_size))
      return false;
    if (symbol->st_size > entry->size)
      entry->size = symbol->st_size;
    permissions->size_change_ok = true;
  }

  // A shared object's definition stands back.
  if (new_dynamic && new_definition
      && (old_definition || (kind == link_common && (new_weak || type == STT_FUNC)))
      && (kind != link_defined_weak || needed_if_referenced || new_weak)) {
    *override = true;
    *section = &kaz_und_section;
    // The yielding symbol is now only a reference, so its size need not agree with that of the
    // definition that stays.
    permissions->size_change_ok = true;
    // A regular common is data, while what yields to it here is weak or a function, so the types
    // may differ as well.
    if (kind == link_common)
      permissions->type_change_ok = true;
    // Cleared so that the later branches, which test these two, no longer see a definition in the
    // new symbol.
    new_definition = false;
    new_dynamic_common = false;
  }

  // Here the held entry is a regular common, so the new definition is recast as a common too and
  // the two can meet by size. A common carries its size in its value: a 32-byte ".bss" definition
  // is passed on with *value 32.
  if (new_dynamic_common && kind == link_common) {
    *override = true;
    *value = symbol->st_size;
    *section = &kaz_com_section;
    permissions->size_change_ok = true;
    new_definition = false;
  }

  // A regular definition beats a shared object's.
  if (!new_dynamic
      && (new_definition
          || (is_common_section(*section)
              && (kind == link_defined_weak || entry->type == STT_FUNC)))
      && old_dynamic && old_definition && (entry->elf_flags & ELF_LINK_DEF_DYNAMIC) != 0
      && (!new_weak || kind == link_defined_weak)) {
    // The shared object's definition is withdrawn first, so that the regular one is entered over
    // an undefined name and not as a second definition.
    make_undefined(entry);
    permissions->size_change_ok = true;
    if (is_common_section(*section))
      permissions->type_change_ok = true;
    // The version belonged to the shared object's definition and must not stick to the regular
    // one.
    entry->version_info = nullptr;
    *entry_slot = entry;
    // These locals describe the entry as it was, so they are brought in line with its new
    // undefined state. Otherwise the common branch below could handle the same symbol a second
    // time.
    old_definition = false;
    old_dynamic_common = false;
    kind = entry->link.link_kind;
  }

  // A regular common meets a shared object's common-like definition.
  if (!new_dynamic && is_common_section(*section) && old_dynamic_common) {
    // For the new common the size is in *value, for the held definition in entry->size. The hook
    // is told of the clash before either is changed.
    if (!context->hooks->report_common_clash(context, name, entry_file(entry), link_common,
                                             entry->size, file, link_common, *value))
      return false;
    // The common must be large enough for the shared object's users too: 40 held against 16 new
    // raises *value to 40.
    if (entry->size > *value)
      *value = entry->size;
    make_undefined(entry);
    permissions->type_change_ok = true;
    permissions->size_change_ok = true;
    entry->version_info = nullptr;
    old_definition = false;
    kind = entry->link.link_kind;
  }

  // A shared object's strong definition replaces a regular weak one.
  if (old_definition && !needed_if_referenced && kind == link_defined_weak && new_dynamic
      && new_definition && !new_weak) {
    // The weak definition gives way, so its file is from now on only a user of the name: the DEF
    // flag becomes the matching REF flag. The references have to be recorded before both DEF flags
    // are cleared, as they are derived from them.
    if ((entry->elf_flags & ELF_LINK_DEF_REGULAR) != 0)
      entry->elf_flags |= ELF_LINK_REF_REGULAR;
    else if ((entry->elf_flags & ELF_LINK_DEF_DYNAMIC) != 0)
      entry->elf_flags |= ELF_LINK_REF_DYNAMIC;
    entry->elf_flags &= ~(ELF_LINK_DEF_REGULAR | ELF_LINK_DEF_DYNAMIC);
    *entry_slot = entry;
  }

  // A shared object's strong definition stays over a regular weak one.
  if (old_definition && old_dynamic && kind != link_defined_weak && !new_dynamic
      && new_definition && new_weak)
    *override = true;
  return true;
}

namespace {

// The backend's answer is handed on as the collect argument whenever an alias is entered below.
bool collect_flag(const kaz_file *file)
{
  return (elf_backend(file)->backend_flags & ELF_BACKEND_COLLECT) != 0;
}

// A copy of the LENGTH bytes of TEXT, then TAIL, in the link table's pool.
char *pool_name(kaz_link_context *context, const char *text, std::size_t length,
                const char *tail)
{
  std::size_t tail_length = std::strlen(tail);
  // The pool belongs to the link table's hash table, so a name made here can serve as a key there
  // and is not freed by the caller. The extra byte holds the terminator.
  auto *made = static_cast<char *>(
      kaz_hash_pool_alloc(&context->link_table->table, length + tail_length + 1));
  if (made == nullptr)
    return nullptr;
  // TEXT need not end at LENGTH; the terminator comes with the tail. From "f@@V", one byte and an
  // empty tail give "f", while two bytes and the tail "V" give "f@V".
  std::memcpy(made, text, length);
  std::memcpy(made + length, tail, tail_length + 1);
  return made;
}

// After an entry became indirect: its facts go to its target, and the
// symbol may have to be dynamic.
void settle_indirect(kaz_file *file, kaz_link_context *context, elf_link_entry *from,
                     elf_link_entry *indirect, bool *dynamic)
{
  // A name that only points elsewhere must not claim a definition of its own. The check comes
  // before the backend copies the facts over.
  if ((indirect->elf_flags & (ELF_LINK_DEF_DYNAMIC | ELF_LINK_DEF_REGULAR)) != 0)
    kaz_report_assertion("elflink", __LINE__);
  const elf_backend_record *backend = elf_backend(file);
  if (backend->copy_indirect_symbol != nullptr)
    backend->copy_indirect_symbol(backend, from, indirect);
  // The flag is only ever raised, so a symbol already found dynamic by the caller or by the other
  // alias stays so.
  if (*dynamic)
    return;
  // The symbol must be dynamic when the two sides meet under the alias: a regular file's symbol
  // that a shared object refers to, or a shared object's symbol that a regular file refers to. A
  // regular file's symbol also qualifies whenever the output itself is shared.
  if ((file->file_flags & FILE_DYNAMIC) == 0)
    *dynamic = (context->link_flags & kaz_link_flags::shared_output) != 0
               || (indirect->elf_flags & ELF_LINK_REF_DYNAMIC) != 0;
  else
    *dynamic = (indirect->elf_flags & ELF_LINK_REF_REGULAR) != 0;
}

} // namespace

// Expects ENTRY to stand for the full name already, since both aliases are made to point at it.
// For "f@@V" it first settles "f", then "f@V", each through elf_link_merge_symbol, so an existing
// definition of an alias is respected. *dynamic may be raised on the way.
bool elf_link_add_default_version(kaz_file *file, kaz_link_context *context,
                                  elf_link_entry *entry, const char *name,
                                  const elf_symbol_fields *symbol, kaz_section **section,
                                  kaz_vma *value, bool *dynamic, bool override,
                                  bool needed_if_referenced)
{
  const char *at = std::strchr(name, '@');
  // A name without a version, or with a single @, is no default version and gets no aliases.
  if (at == nullptr || at[1] != '@')
    return true;
  // If the versioned symbol yielded, the full name may already lead to ENTRY through indirect or
  // warning links. Then the aliases need no further work.
  if (override) {
    kaz_link_entry *named = kaz_link_lookup(context->link_table, name, true, false, false);
    if (named == nullptr) {
      kaz_report_assertion("elflink", __LINE__);
    } else {
      for (kaz_link_entry *step = named; step != nullptr;) {
        if (step == &entry->link)
          return true;
        if (step->link_kind != link_indirect && step->link_kind != link_warning)
          break;
        step = step->u.indirect.link_target;
      }
    }
  }
  bool collect = collect_flag(file);
  std::size_t base_length = static_cast<std::size_t>(at - name);

  // The base name.
  char *base = pool_name(context, name, base_length, "");
  if (base == nullptr)
    return false;
  // The merge may rewrite section and value, so each alias gets its own copies; the "f@V" step
  // must start from the caller's originals.
  kaz_section *base_section = *section;
  kaz_vma base_value = *value;
  elf_merge_permissions permissions{};
  elf_link_entry *base_entry = nullptr;
  bool base_override = false;
  if (!elf_link_merge_symbol(file, context, base, symbol, &base_section, &base_value, &base_entry,
                             &base_override, &permissions, needed_if_referenced))
    return false;
  elf_link_entry *indirect;
  // Nothing stands in the way of the base name, so it becomes an indirect entry that leads to the
  // full name.
  if (!base_override) {
    kaz_link_entry *slot = &base_entry->link;
    if (!_kaz_generic_link_add_one_symbol(context, file, base, SYM_INDIRECT, &kaz_ind_section, 0,
                                          name, false, collect, &slot))
      return false;
    indirect = reinterpret_cast<elf_link_entry *>(slot);
  } else {
    // A regular definition of the base name exists: the versioned name
    // stands for it.
    elf_link_entry *held = elf_link_follow(&base_entry->link);
    entry->link.link_kind = link_indirect;
    entry->link.u.indirect.link_target = &held->link;
    // The definition flag moves off the entry, which is now only an alias, and becomes a shared
    // object's reference on the held one. If regular files also know the held symbol, it has to be
    // in the dynamic symbol table for that shared object to find it. Clearing the flag also meets
    // the check in settle_indirect.
    if ((entry->elf_flags & ELF_LINK_DEF_DYNAMIC) != 0) {
      entry->elf_flags &= ~ELF_LINK_DEF_DYNAMIC;
      held->elf_flags |= ELF_LINK_REF_DYNAMIC;
      if ((held->elf_flags & (ELF_LINK_REF_REGULAR | ELF_LINK_DEF_REGULAR)) != 0
          && !kaz_elf_record_dynamic_symbol(context, held))
        return false;
    }
    indirect = entry;
    base_entry = held;
  }
  // Adding the alias need not have produced an indirect entry, and only an indirect one has a
  // target to receive its facts.
  if (indirect->link.link_kind == link_indirect)
    settle_indirect(file, context, elf_link_follow(&indirect->link), indirect, dynamic);

  // The single-@ form.
  char *single = pool_name(context, name, base_length + 1, at + 2);
  if (single == nullptr)
    return false;
  kaz_section *single_section = *section;
  kaz_vma single_value = *value;
  permissions = {};
  elf_link_entry *single_entry = nullptr;
  bool single_override = false;
  if (!elf_link_merge_symbol(file, context, single, symbol, &single_section, &single_value,
                             &single_entry, &single_override, &permissions,
                             needed_if_referenced))
    return false;
  // The single-@ name is already held by something that wins. A definition there is accepted
  // silently; any other kind draws a warning but does not fail the link.
  if (single_override) {
    kaz_link_kind kind = single_entry->link.link_kind;
    if (kind != link_defined && kind != link_defined_weak)
      kaz_error_hook(
          kaz_translate("%s: warning: unexpected redefinition of indirect versioned symbol `%s'"),
          kaz_display_name(file), single);
    return true;
  }
  kaz_link_entry *slot = &single_entry->link;
  if (!_kaz_generic_link_add_one_symbol(context, file, single, SYM_INDIRECT, &kaz_ind_section, 0,
                                        name, false, collect, &slot))
    return false;
  auto *made = reinterpret_cast<elf_link_entry *>(slot);
  if (made->link.link_kind == link_indirect)
    settle_indirect(file, context, entry, made, dynamic);
  return true;
}
