// Entering one symbol read from an input file into a link table: the
// symbol is classed, its entry found (through the wrap table for
// references), and the action that the pair (class, entry's kind) names in
// the action table is carried out, pass after pass while an action asks to
// go on with another entry.

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"

#include <cstring>

namespace {

// What a symbol being added is, first match wins.
enum symbol_class : unsigned {
  // The enumerators index the rows of action_table, so the two must be reordered together. This is
  // not the order of matching: classify tests for an indirect symbol first.
  class_undefined,
  class_undefined_weak,
  class_defined,
  class_defined_weak,
  class_common,
  class_indirect,
  class_warning,
  class_set_element,
  class_count,
};

// In the order their table is stored in; no cell names act_abort.
enum link_action : unsigned char {
  // Being zero, this is also what a cell left out of action_table's initializer would hold, so a
  // short row aborts instead of acting on the entry.
  act_abort,
  act_undefined,
  act_undefined_weak,
  act_define,
  act_define_weak,
  act_common,
  act_reference,
  act_common_after_definition,
  act_define_over_common,
  act_none,
  act_grow_common,
  act_multiple_definition,
  act_multiple_indirect,
  act_indirect,
  act_indirect_over_common,
  act_set_element,
  act_make_warning,
  act_warn,
  act_warn_or_make_warning,
  // This action and the two after it move on to the entry that the current one links to, and ask
  // act's caller for another pass.
  act_follow,
  act_reference_and_follow,
  act_warn_once_and_follow,
};

// Rows: the symbol's class; columns: the entry's kind, link_new to
// link_warning.
constexpr link_action action_table[class_count][8] = {
    // undefined
    {act_undefined, act_none, act_undefined, act_reference, act_reference, act_none,
     act_reference_and_follow, act_warn_once_and_follow},
    // undefined weak
    {act_undefined_weak, act_none, act_none, act_reference, act_reference, act_none,
     act_reference_and_follow, act_warn_once_and_follow},
    // defined
    {act_define, act_define, act_define, act_multiple_definition, act_define,
     act_define_over_common, act_multiple_definition, act_follow},
    // defined weak
    {act_define_weak, act_define_weak, act_define_weak, act_none, act_none, act_none, act_none,
     act_follow},
    // common
    {act_common, act_common, act_common, act_common_after_definition, act_common,
     act_grow_common, act_reference_and_follow, act_warn_once_and_follow},
    // indirect
    {act_indirect, act_indirect, act_indirect, act_multiple_definition, act_indirect,
     act_indirect_over_common, act_multiple_indirect, act_follow},
    // warning
    {act_make_warning, act_warn, act_warn, act_warn_or_make_warning, act_warn_or_make_warning,
     act_warn, act_warn_or_make_warning, act_none},
    // set element
    {act_set_element, act_set_element, act_set_element, act_set_element, act_set_element,
     act_set_element, act_follow, act_follow},
};

// Passed to kaz_internal_abort from the methods of adding, so an abort names the library entry
// point and not the helper it happened in.
constexpr const char *add_one_symbol_name = "_kaz_generic_link_add_one_symbol";

symbol_class classify(std::uint32_t flags, const kaz_section *section)
{
  // Tested before the weak and undefined cases, so a symbol that is both weak and indirect is
  // entered as indirect.
  if (section == &kaz_ind_section || (flags & SYM_INDIRECT) != 0)
    return class_indirect;
  if ((flags & SYM_WARNING) != 0)
    return class_warning;
  if ((flags & SYM_CONSTRUCTOR) != 0)
    return class_set_element;
  if (section == &kaz_und_section)
    return (flags & SYM_WEAK) != 0 ? class_undefined_weak : class_undefined;
  // Weakness is tested before the common flag, so a weak symbol in a common section is classed as
  // a weak definition and never reaches the common actions.
  if ((flags & SYM_WEAK) != 0)
    return class_defined_weak;
  // The flag is tested, not the section's address, so a file's own common sections count too;
  // common_section_for tells them apart.
  if ((section->section_flags & SECTION_IS_COMMON) != 0)
    return class_common;
  return class_defined;
}

// True for an entry on the table's undefined list or marked by reference(). The last entry of the
// list has a null undefined_next, hence the comparison with the tail.
bool is_referenced(const kaz_link_hash_table *table, const kaz_link_entry *entry)
{
  return entry->undefined_next != nullptr || entry == table->undefined_tail;
}

// The alignment a common symbol gets from its size, as a power of two, capped at 4 (16 bytes):
// size 8 gives 3, size 64 would give 6 and gets 4.
unsigned common_alignment(kaz_vma size)
{
  unsigned power = kaz_floor_log2(size);
  return power > 4 ? 4 : power;
}

// The section a common symbol of SECTION takes in FILE: "COMMON" for the
// standard common section, the symbol's own section when FILE owns it, else
// FILE's section of the same name; the made ones hold ALLOC only.  In the
// simple reader's link every common keeps its own section.
kaz_section *common_section_for(const kaz_link_context *context, kaz_file *file,
                                kaz_section *section)
{
  // The reader's link leaves the file's sections alone.
  if (context->reader_context || (section != &kaz_com_section && section->owner_file == file))
    return section;
  const char *name = section == &kaz_com_section ? "COMMON" : section->section_name;
  // An existing section of that name is reused, so the file's standard commons share one "COMMON"
  // section.
  kaz_section *made = kaz_make_section_or_existing(file, name);
  if (made == nullptr || !kaz_store_section_flags(file, made, SECTION_ALLOC))
    return nullptr;
  return made;
}

// A collect-mode name that declares a global constructor ('I') or
// destructor ('D'): after its leading underscores "GLOBAL_", a separator,
// the letter and the same separator again.
int constructor_kind(const char *name)
{
  // Returns 1 for a constructor, 0 for a destructor and -1 for any other name. "__GLOBAL__I_x"
  // gives 1 and "_GLOBAL_$D$x" gives 0, while "_GLOBAL_.I$x" gives -1 because its separators
  // differ.
  if (name[0] != '_')
    return -1;
  while (*name == '_')
    name++;
  // The length test guarantees that the separator, the letter and the second separator at indexes
  // 7 to 9 exist before they are read.
  if (std::strncmp(name, "GLOBAL_", 7) != 0 || std::strlen(name) < 10)
    return -1;
  if ((name[8] != 'I' && name[8] != 'D') || name[7] != name[9])
    return -1;
  return name[8] == 'I' ? 1 : 0;
}

kaz_file *section_owner(const kaz_section *section)
{
  return section == nullptr ? nullptr : section->owner_file;
}

// One symbol on its way into the table.
struct adding {
  kaz_link_context *context;
  kaz_file *file;
  const char *name;
  std::uint32_t flags;
  kaz_section *section;
  // For a common symbol this is its size, not an address.
  kaz_vma value;
  // The target's name for an indirect symbol, the text for a warning.
  const char *string;
  bool copy;
  bool collect;
  // Receives the entry for the caller. It keeps the entry of the first pass when later ones follow
  // links, but make_warning puts its new entry here.
  kaz_link_entry **slot;
  // Chosen by classify; indirect() may change it to class_undefined for the next pass.
  symbol_class klass;
  kaz_link_entry *entry;

  kaz_link_hash_table *table() const { return context->link_table; }
  const kaz_link_hooks *hooks() const { return context->hooks; }

  bool define(bool weak)
  {
    // Saved before the kind is overwritten, because the constructor check below needs to know what
    // the entry was.
    kaz_link_kind old_kind = entry->link_kind;
    entry->link_kind = weak ? link_defined_weak : link_defined;
    entry->u.def.def_section = section;
    entry->u.def.def_value = value;
    if (!collect)
      return true;
    int kind = constructor_kind(entry->root.name);
    if (kind < 0)
      return true;
    if (old_kind == link_defined_weak) {
      // A strong constructor over a weak one cannot be recorded twice.
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    return hooks()->record_constructor(context, kind == 1, entry->root.name, file, section,
                                       value);
  }

  bool common()
  {
    // Must run before the kind changes: only a brand-new entry is put on the undefined list here.
    if (entry->link_kind == link_new)
      kaz_link_add_undefined(table(), entry);
    entry->link_kind = link_common;
    // The alignment and section live in a separate record from the table's pool, so they are freed
    // with the table.
    auto *info = static_cast<kaz_link_common_info *>(
        kaz_hash_pool_alloc(&table()->table, sizeof(kaz_link_common_info)));
    if (info == nullptr)
      return false;
    entry->u.common.common_info = info;
    entry->u.common.common_size = value;
    info->align_log2 = common_alignment(value);
    info->section = common_section_for(context, file, section);
    return info->section != nullptr;
  }

  kaz_file *common_owner() const
  {
    const kaz_link_common_info *info = entry->u.common.common_info;
    return info == nullptr ? nullptr : section_owner(info->section);
  }

  // Reports an entry that is not common and returns false. grow_common then leaves the entry
  // alone; the callers in act ignore the result, as clash_with_common checks the kind itself.
  bool check_common(int line)
  {
    if (entry->link_kind != link_common)
      kaz_report_assertion("linker", line);
    return entry->link_kind == link_common;
  }

  // Has to be called before the entry is changed, since the old owner and size are read from the
  // union that a new definition or indirection overwrites.
  bool clash_with_common(kaz_link_kind new_kind, kaz_vma new_size)
  {
    bool common = entry->link_kind == link_common;
    return hooks()->report_common_clash(context, entry->root.name,
                                        common ? common_owner() : nullptr, link_common,
                                        common ? entry->u.common.common_size : 0, file,
                                        new_kind, new_size);
  }

  bool grow_common()
  {
    if (!check_common(__LINE__))
      return true;
    if (!clash_with_common(link_common, value))
      return false;
    // The larger size wins and brings its own alignment and section: 8 then 64 ends as 64 in the
    // new file's section, while 64 then 8 changes nothing beyond the report.
    if (value > entry->u.common.common_size) {
      kaz_link_common_info *info = entry->u.common.common_info;
      entry->u.common.common_size = value;
      info->align_log2 = common_alignment(value);
      info->section = common_section_for(context, file, section);
      if (info->section == nullptr)
        return false;
    }
    return true;
  }

  // The definition stays in the entry; the common symbol is only reported, with its size.
  bool common_after_definition()
  {
    kaz_link_kind kind = entry->link_kind;
    kaz_file *old_file = kind == link_defined || kind == link_defined_weak
                             ? section_owner(entry->u.def.def_section)
                             : nullptr;
    return hooks()->report_common_clash(context, entry->root.name, old_file, kind, 0, file,
                                        link_common, value);
  }

  void reference()
  {
    // Linking the entry to itself makes is_referenced true without putting it on the undefined
    // list.
    if (!is_referenced(table(), entry))
      entry->undefined_next = entry;
  }

  bool multiple_definition()
  {
    // The definition already in the table is kept and the new one dropped without a report.
    if ((context->link_flags & kaz_link_flags::allow_multiple_definition) != 0)
      return true;
    kaz_section *old_section;
    kaz_vma old_value;
    if (entry->link_kind == link_defined) {
      old_section = entry->u.def.def_section;
      old_value = entry->u.def.def_value;
    } else if (entry->link_kind == link_indirect) {
      // An indirect entry has no section or value of its own, so the report gets the indirect
      // section and 0.
      old_section = &kaz_ind_section;
      old_value = 0;
    } else {
      kaz_internal_abort("linker", __LINE__, add_one_symbol_name);
    }
    // Two absolute definitions with the same value agree, so they are not reported as a clash.
    if (entry->link_kind == link_defined && old_section == &kaz_abs_section
        && section == &kaz_abs_section && old_value == value)
      return true;
    return hooks()->report_multiple_definition(context, entry->root.name,
                                               section_owner(old_section), old_section,
                                               old_value, file, section, value);
  }

  // Whether following TARGET's indirections and warnings reaches this
  // entry: an indirection to it would then never end.  The table holds no
  // loop, so the walk ends.
  bool leads_back(const kaz_link_entry *target) const
  {
    for (;;) {
      // With a linked to b, adding b as indirect to a starts at a, follows it to b, and finds this
      // entry.
      if (target == entry)
        return true;
      if (target->link_kind != link_indirect && target->link_kind != link_warning)
        return false;
      target = target->u.indirect.link_target;
    }
  }

  // May switch the class to undefined and ask for another pass.
  bool indirect(bool *again)
  {
    // The target is looked up like a reference, through the wrap table, and is created when
    // missing.
    auto *target = kaz_link_lookup_wrapped(file, context, string, true, copy, false);
    if (target == nullptr)
      return false;
    // Checked before anything is linked; this keeps the table free of loops, on which this walk
    // and the passes in act both depend for ending.
    if (leads_back(target)) {
      kaz_error_hook(kaz_translate("%s: indirect symbol `%s' to `%s' is a loop"),
                     kaz_display_name(file), name, string);
      kaz_record_error(kaz_err_bad_operation);
      return false;
    }
    if (target->link_kind == link_new) {
      target->link_kind = link_undefined;
      target->u.undef.first_referrer = file;
      kaz_link_add_undefined(table(), target);
    }
    // The next pass finds class undefined against an indirect entry, marks this entry as
    // referenced and carries the reference to the target.
    if (entry->link_kind != link_new) {
      // A reference already made goes down to the target.
      klass = class_undefined;
      *again = true;
    }
    entry->link_kind = link_indirect;
    entry->u.indirect.link_target = target;
    return true;
  }

  bool make_warning()
  {
    kaz_hash_table *hash = &table()->table;
    // The table's own constructor makes the record, so it has the full size of the table's entry
    // type.
    auto *made = reinterpret_cast<kaz_link_entry *>(
        hash->entry_constructor(nullptr, hash, entry->root.name));
    if (made == nullptr)
      return false;
    const char *text = string;
    if (copy && string != nullptr) {
      std::size_t length = std::strlen(string) + 1;
      auto *copied = static_cast<char *>(kaz_hash_pool_alloc(hash, length));
      if (copied == nullptr)
        return false;
      std::memcpy(copied, string, length);
      text = copied;
    }
    *made = *entry;
    // The copy above also carried over the chain's next pointer, which kaz_hash_replace leaves to
    // its caller. Only now may the kind and union be changed.
    made->link_kind = link_warning;
    made->u.indirect.link_target = entry;
    made->u.indirect.warning_text = text;
    // From here a lookup of the name finds the warning entry, and the old entry is reached through
    // link_target.
    kaz_hash_replace(hash, &entry->root, &made->root);
    *slot = made;
    return true;
  }

  bool warn()
  {
    return hooks()->report_warning_symbol(context, string, entry->root.name,
                                          link_entry_file(entry), nullptr, 0);
  }

  // One pass; false fails the whole call.
  bool act(bool *again)
  {
    // Both indexes are read afresh on each pass, since the previous one may have changed the
    // class, the entry or its kind.
    switch (action_table[klass][entry->link_kind]) {
    case act_abort:
      kaz_internal_abort("linker", __LINE__, add_one_symbol_name);
    case act_none:
      return true;
    case act_undefined:
      entry->link_kind = link_undefined;
      entry->u.undef.first_referrer = file;
      kaz_link_add_undefined(table(), entry);
      return true;
    // Unlike a strong reference, a weak one does not put the entry on the undefined list.
    case act_undefined_weak:
      entry->link_kind = link_undefined_weak;
      entry->u.undef.first_referrer = file;
      return true;
    case act_define:
      return define(false);
    case act_define_weak:
      return define(true);
    case act_common:
      return common();
    case act_reference:
      reference();
      return true;
    case act_common_after_definition:
      return common_after_definition();
    case act_define_over_common:
      check_common(__LINE__);
      return clash_with_common(link_defined, 0) && define(false);
    case act_grow_common:
      return grow_common();
    case act_multiple_definition:
      return multiple_definition();
    case act_multiple_indirect:
      // Repeating an indirection to the same target is accepted; a different target counts as a
      // multiple definition.
      if (std::strcmp(entry->u.indirect.link_target->root.name, string) == 0)
        return true;
      return multiple_definition();
    case act_indirect_over_common:
      check_common(__LINE__);
      return clash_with_common(link_indirect, 0) && indirect(again);
    case act_indirect:
      return indirect(again);
    case act_set_element:
      return hooks()->add_set_element(context, entry, KAZ_RELOC_CTOR, file, section, value);
    case act_make_warning:
      return make_warning();
    case act_warn:
      return warn();
    case act_warn_or_make_warning:
      // If the name was already referenced, the warning is due now; otherwise it is stored in the
      // table for a later reference to trigger.
      return is_referenced(table(), entry) ? warn() : make_warning();
    case act_follow:
      entry = entry->u.indirect.link_target;
      *again = true;
      return true;
    case act_reference_and_follow:
      reference();
      entry = entry->u.indirect.link_target;
      *again = true;
      return true;
    case act_warn_once_and_follow:
      if (entry->u.indirect.warning_text != nullptr) {
        if (!hooks()->report_warning_symbol(context, entry->u.indirect.warning_text,
                                            entry->root.name, file, nullptr, 0))
          return false;
        // Clearing the text makes the warning appear once; later references find null here and
        // just follow the link.
        entry->u.indirect.warning_text = nullptr;
      }
      entry = entry->u.indirect.link_target;
      *again = true;
      return true;
    }
    kaz_internal_abort("linker", __LINE__, add_one_symbol_name);
  }
};

} // namespace

// Adds one symbol and returns false on failure. ENTRY_SLOT may be null; if it points at a non-null
// entry, that entry is used without a lookup, otherwise it receives the one found or made.
bool _kaz_generic_link_add_one_symbol(kaz_link_context *context, kaz_file *file,
                                      const char *name, std::uint32_t flags,
                                      kaz_section *section, kaz_vma value, const char *string,
                                      bool copy, bool collect, kaz_link_entry **entry_slot)
{
  kaz_link_entry *scratch = nullptr;
  kaz_link_entry **slot = entry_slot != nullptr ? entry_slot : &scratch;
  // The initializers follow the order in which adding declares its fields, so moving a field there
  // means moving its value here.
  adding add{context, file,    name, flags, section, value, string,
             copy,    collect, slot, classify(flags, section), *slot};
  if (add.entry == nullptr) {
    // Only references go through the wrap table; definitions, commons and the rest are entered
    // under the name as given.
    if (add.klass == class_undefined || add.klass == class_undefined_weak)
      add.entry = kaz_link_lookup_wrapped(file, context, name, true, copy, false);
    else
      add.entry = kaz_link_lookup(context->link_table, name, true, copy, false);
    if (add.entry == nullptr) {
      *slot = nullptr;
      return false;
    }
  }
  // The hook runs before any action, so it sees the entry as earlier symbols left it, and it can
  // stop the addition.
  if ((context->link_flags & kaz_link_flags::notice_all) != 0
      || (context->notice_table != nullptr
          && kaz_hash_lookup(context->notice_table, name, false, false) != nullptr)) {
    if (!context->hooks->notice_symbol(context, add.entry->root.name, file, section, value))
      return false;
  }
  *slot = add.entry;
  bool again;
  // Ends because a further pass either follows a link, and links form no loop, or comes from
  // indirect(), which switches to a class that cannot lead back to it.
  do {
    again = false;
    if (!add.act(&again))
      return false;
  } while (again);
  return true;
}
