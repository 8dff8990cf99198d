// The i386 back end's link half: its link entries and table, the GOT and
// dynamic sections it makes, the copy of an indirect symbol's dynamic
// relocations and TLS kind, the TLS access rewriting of an executable link,
// the scan that counts what each relocation needs, and the garbage
// collector's hooks.

#include "objfile-lib/elf_i386_link.h"
#include "objfile-lib/kaz_bytes.h"

#include <cstdlib>
#include <cstring>

namespace {

// Symbols are 16 bytes whatever the header says.
constexpr std::uint32_t symbol_entry_size = 16;

constexpr std::uint32_t reloc_section_flags = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS
                                              | SECTION_CONTENTS_IN_MEMORY | SECTION_LINKER_MADE
                                              | SECTION_READONLY;

// Ends the link instead of returning null, so callers store the result without a test.
kaz_section *required(kaz_file *file, const char *name, const char *function)
{
  kaz_section *section = kaz_find_section(file, name);
  if (section == nullptr)
    kaz_internal_abort("elf32-i386", __LINE__, function);
  return section;
}

} // namespace

// A null ENTRY asks for storage of the i386 size; any other is used as it is. The generic part is
// set up before the i386 fields, and null comes back if a step fails.
kaz_hash_entry *elf_i386_new_link_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                        const char *name)
{
  if (entry == nullptr)
    entry =
        static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(elf_i386_link_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_elf_new_link_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto *i386 = reinterpret_cast<elf_i386_link_entry *>(entry);
  i386->dyn_relocs = nullptr;
  i386->tls_kind = TLS_KIND_UNKNOWN;
  return entry;
}

// The caller gets the table through its root; if the generic set-up fails, it is freed here.
// Passing elf_i386_new_link_entry is what lets the back end cast this table's entries to the i386
// kind.
kaz_link_hash_table *elf_i386_new_link_table(kaz_file *output)
{
  auto *table = static_cast<elf_i386_link_table *>(kaz_zalloc(sizeof(elf_i386_link_table)));
  if (table == nullptr)
    return nullptr;
  if (!kaz_elf_link_table_init(&table->elf, output, elf_i386_new_link_entry)) {
    std::free(table);
    return nullptr;
  }
  table->got_section = table->got_plt_section = table->got_reloc_section = nullptr;
  table->plt_section = table->plt_reloc_section = nullptr;
  table->dynbss_section = table->bss_reloc_section = nullptr;
  table->tls_module_got = 0;
  table->symbol_section_cache.file = nullptr;
  return &table->elf.root;
}

// The generic routine provides ".got" and ".got.plt", which are then looked up by name; only
// ".rel.got" is created here, with 4-byte alignment (2 to the power 2).
bool elf_i386_create_got_section(kaz_file *dynamic_object, kaz_link_context *context)
{
  if (!kaz_elf_create_got_section(dynamic_object, context))
    return false;
  elf_i386_link_table *table = elf_i386_table_of(context);
  if (table == nullptr)
    return false;
  table->got_section = required(dynamic_object, ".got", "create_got_section");
  table->got_plt_section = required(dynamic_object, ".got.plt", "create_got_section");
  kaz_section *relocs = kaz_make_new_section(dynamic_object, ".rel.got");
  if (relocs == nullptr || !kaz_store_section_flags(dynamic_object, relocs, reloc_section_flags))
    return false;
  relocs->align_log2 = 2;
  table->got_reloc_section = relocs;
  return true;
}

bool elf_i386_create_dynamic_sections(kaz_file *dynamic_object, kaz_link_context *context)
{
  elf_i386_link_table *table = elf_i386_table_of(context);
  if (table == nullptr)
    return false;
  // The relocation scan may have made the GOT already through make_got(), and a second set must
  // not be created.
  if (table->got_section == nullptr && !elf_i386_create_got_section(dynamic_object, context))
    return false;
  if (!kaz_elf_create_plt_and_bss(dynamic_object, context))
    return false;
  constexpr const char *function = "elf_i386_create_dynamic_sections";
  table->plt_section = required(dynamic_object, ".plt", function);
  table->plt_reloc_section = required(dynamic_object, ".rel.plt", function);
  table->dynbss_section = required(dynamic_object, ".dynbss", function);
  // Copy relocations belong to links that are not shared, so for a shared object bss_reloc_section
  // is left unset here.
  if (!elf_shared_output(context))
    table->bss_reloc_section = required(dynamic_object, ".rel.bss", function);
  return true;
}

// Moves what was recorded for INDIRECT over to DIRECT and empties INDIRECT's list, so that nothing
// is counted twice. With A:2, B:1 in INDIRECT and B:3 in DIRECT, DIRECT's B node becomes 4,
// INDIRECT's B node is unlinked and the joined list is A:2, B:4.
void elf_i386_copy_indirect_symbol(const elf_backend_record *backend, elf_link_entry *direct,
                                   elf_link_entry *indirect)
{
  elf_i386_link_entry *to = elf_i386_entry(direct);
  elf_i386_link_entry *from = elf_i386_entry(indirect);
  if (from->dyn_relocs != nullptr) {
    if (to->dyn_relocs != nullptr) {
      if (indirect->link.link_kind == link_indirect)
        kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_copy_indirect_symbol");
      // Counts of a section both lists name go to the direct node.
      for (elf_i386_dyn_reloc **link = &from->dyn_relocs; *link != nullptr;) {
        elf_i386_dyn_reloc *node = *link;
        elf_i386_dyn_reloc *same = to->dyn_relocs;
        while (same != nullptr && same->section != node->section)
          same = same->next;
        if (same == nullptr) {
          link = &node->next;
          continue;
        }
        same->count += node->count;
        same->pc_count += node->pc_count;
        *link = node->next;
      }
      elf_i386_dyn_reloc **tail = &from->dyn_relocs;
      while (*tail != nullptr)
        tail = &(*tail)->next;
      *tail = to->dyn_relocs;
    }
    to->dyn_relocs = from->dyn_relocs;
    from->dyn_relocs = nullptr;
  }
  // A positive GOT count in DIRECT means its own TLS kind is in use and must stand. The test has
  // to see that count before the generic copy below, which may change it.
  if (indirect->link.link_kind == link_indirect && direct->got <= 0) {
    to->tls_kind = from->tls_kind;
    from->tls_kind = TLS_KIND_UNKNOWN;
  }
  kaz_elf_copy_indirect_symbol(backend, direct, indirect);
}

// An executable knows where its own TLS block lies from the thread pointer, so access to a local
// symbol becomes local-exec; a global one may live in a shared library and stays at initial-exec.
// The scan and the sweep must both apply this in the same way, or their counts would not balance.
unsigned elf_i386_tls_transition(kaz_link_context *context, unsigned type, bool is_local)
{
  if (elf_shared_output(context))
    return type;
  switch (type) {
  case R_386_TLS_GD:
  case R_386_TLS_IE_32:
    return is_local ? R_386_TLS_LE_32 : R_386_TLS_IE_32;
  case R_386_TLS_IE:
  case R_386_TLS_GOTIE:
    return is_local ? R_386_TLS_LE_32 : type;
  case R_386_TLS_LDM:
    return R_386_TLS_LE_32;
  default:
    return type;
  }
}

namespace {

// One input section's relocations being counted.
struct reloc_scan {
  kaz_file *file;
  kaz_link_context *context;
  kaz_section *section;
  elf_i386_link_table *table;
  elf_file_data *data;
  unsigned long symbol_total;
  // Symbols below this index are local. Global entries are stored from slot 0, so index 12 with 10
  // locals is slot 2.
  unsigned local_count;

  // The entry of a global symbol, null for a local one.
  elf_link_entry *entry_of(unsigned long index) const
  {
    // Null also comes back for a global index when the file has no link entries, so users of the
    // local arrays must still compare the index with local_count.
    if (index < local_count || data->symbol_link_entries == nullptr)
      return nullptr;
    return static_cast<elf_link_entry *>(data->symbol_link_entries[index - local_count]);
  }

  // The first file that needs a GOT becomes the owner of the linker-made sections if none was
  // chosen before.
  bool make_got()
  {
    if (table->got_section != nullptr)
      return true;
    if (table->elf.dynamic_object == nullptr)
      table->elf.dynamic_object = file;
    return elf_i386_create_got_section(table->elf.dynamic_object, context);
  }

  // The reference counts of FILE's local symbols, then their TLS kinds.
  bool local_counts(std::int32_t **counts, std::uint8_t **kinds)
  {
    auto *i386 = reinterpret_cast<elf_i386_file_data *>(data);
    if (data->local_got == nullptr) {
      // One zeroed block holds both arrays, counts first to keep them aligned: 5 locals take 20
      // bytes of counts, then 5 kinds from byte 20. The extra byte keeps the size above 0 when
      // there are no locals.
      std::size_t words = local_count * sizeof(std::int32_t);
      auto *made = static_cast<unsigned char *>(kaz_pool_zalloc(file, words + local_count + 1));
      if (made == nullptr)
        return false;
      data->local_got = made;
      i386->local_tls_types = made + words;
    }
    *counts = static_cast<std::int32_t *>(data->local_got);
    *kinds = i386->local_tls_types;
    return true;
  }

  // Adds one GOT reference and folds KIND into what is known of the symbol. Initial-exec wins over
  // general-dynamic whichever comes first; mixing normal and TLS use is an error that ends the
  // scan.
  bool count_got(unsigned long index, elf_link_entry *entry, unsigned kind)
  {
    std::uint8_t *old_kind;
    if (entry != nullptr) {
      entry->got += 1;
      old_kind = &elf_i386_entry(entry)->tls_kind;
    } else {
      if (index >= local_count)
        return true;
      std::int32_t *counts;
      std::uint8_t *kinds;
      if (!local_counts(&counts, &kinds))
        return false;
      counts[index] += 1;
      old_kind = &kinds[index];
    }
    unsigned old = *old_kind;
    unsigned merged;
    bool old_ie = old >= TLS_KIND_IE && old <= TLS_KIND_IE_BOTH;
    bool new_ie = kind >= TLS_KIND_IE && kind <= TLS_KIND_IE_BOTH;
    if (old_ie && new_ie)
      merged = old | kind;
    else if (old == kind)
      merged = old;
    else if (old == TLS_KIND_UNKNOWN)
      merged = kind;
    else if (old == TLS_KIND_GD && new_ie)
      merged = kind;
    else if (old_ie && kind == TLS_KIND_GD)
      merged = old;
    else {
      kaz_error_hook(kaz_translate("%s: `%s' accessed both as normal and thread local symbol"),
                     kaz_display_name(file),
                     entry != nullptr ? entry->link.root.name : "<local>");
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    *old_kind = static_cast<std::uint8_t>(merged);
    return true;
  }

  // The list the counts of possibly dynamic relocations go to.
  elf_i386_dyn_reloc **dyn_list(unsigned long index, elf_link_entry *entry)
  {
    if (entry != nullptr)
      return &elf_i386_entry(entry)->dyn_relocs;
    // A local symbol has no link entry, so its list hangs on the section that defines it, while
    // each node names the section holding the relocations.
    kaz_section *owner =
        kaz_elf_symbol_section(file, &table->symbol_section_cache, section, index);
    if (owner == nullptr || elf_section_of(owner) == nullptr)
      return nullptr;
    return reinterpret_cast<elf_i386_dyn_reloc **>(&elf_section_of(owner)->local_dyn_relocs);
  }

  // Finds or makes the dynamic relocation section for SECTION and remembers it there. The name
  // comes from the input's relocation section, so the ".rel.data" of several files lead to one
  // section.
  bool dyn_reloc_section()
  {
    elf_section_data *own = elf_section_of(section);
    if (own->dyn_reloc_section != nullptr)
      return true;
    const char *name = kaz_elf_string_at(file, data->shstrtab_index, own->reloc_header.sh_name);
    if (name == nullptr)
      return false;
    if (std::strncmp(name, ".rel", 4) != 0 || std::strcmp(name + 4, section->section_name) != 0)
      kaz_error_hook(kaz_translate("%s: bad relocation section name `%s'"),
                     kaz_display_name(file), name);
    if (table->elf.dynamic_object == nullptr)
      table->elf.dynamic_object = file;
    kaz_file *owner = table->elf.dynamic_object;
    kaz_section *made = kaz_find_section(owner, name);
    if (made == nullptr) {
      std::uint32_t flags = reloc_section_flags;
      if ((section->section_flags & SECTION_ALLOC) == 0)
        flags &= ~(SECTION_ALLOC | SECTION_LOAD);
      made = kaz_make_new_section(owner, name);
      if (made == nullptr || !kaz_store_section_flags(owner, made, flags))
        return false;
      made->align_log2 = 2;
    }
    own->dyn_reloc_section = made;
    return true;
  }

  bool absolute_or_pc(unsigned long index, elf_link_entry *entry, unsigned type)
  {
    bool shared = elf_shared_output(context);
    // In an executable the symbol may turn out to be a function in a shared library, reached
    // through a PLT entry, so a PLT reference is counted in advance.
    if (entry != nullptr && !shared) {
      entry->elf_flags |= ELF_LINK_NON_GOT_REFERENCE;
      entry->plt += 1;
    }
    bool weakly_defined = entry != nullptr && entry->link.link_kind == link_defined_weak;
    bool regular = entry != nullptr && (entry->elf_flags & ELF_LINK_DEF_REGULAR) != 0;
    bool symbolic = (context->link_flags & kaz_link_flags::symbolic) != 0;
    // In a loaded section, a shared object needs a dynamic relocation for an absolute address,
    // since its load address is unknown. A PC-relative one needs it only if the symbol may be
    // bound elsewhere: a call to a local function keeps its distance. An executable needs one for
    // a global that is weakly defined or has no regular definition.
    bool needed =
        (section->section_flags & SECTION_ALLOC) != 0
        && ((shared
             && (type != R_386_PC32
                 || (entry != nullptr && (!symbolic || weakly_defined || !regular))))
            || (!shared && entry != nullptr && (weakly_defined || !regular)));
    if (!needed)
      return true;
    if (!dyn_reloc_section())
      return false;
    elf_i386_dyn_reloc **list = dyn_list(index, entry);
    if (list == nullptr)
      return false;
    // Relocations are scanned one section at a time, so a node for this section can only be at the
    // head.
    if (*list == nullptr || (*list)->section != section) {
      auto *node = static_cast<elf_i386_dyn_reloc *>(
          kaz_pool_zalloc(table->elf.dynamic_object, sizeof(elf_i386_dyn_reloc)));
      if (node == nullptr)
        return false;
      node->section = section;
      node->next = *list;
      *list = node;
    }
    (*list)->count += 1;
    // These are part of count as well; pc_count keeps them apart because they are not needed if
    // the symbol binds locally.
    if (type == R_386_PC32)
      (*list)->pc_count += 1;
    return true;
  }

  bool one(const elf_reloc_fields &relocation)
  {
    // The symbol index lies above the low 8 bits, which hold the type: 0x50a is symbol 5, type 10.
    unsigned long index = relocation.r_info >> 8;
    unsigned original = relocation.r_info & 0xff;
    if (index >= symbol_total) {
      kaz_error_hook(kaz_translate("%s: bad symbol index: %d"), kaz_display_name(file),
                     static_cast<int>(index));
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    elf_link_entry *entry = entry_of(index);
    unsigned type = elf_i386_tls_transition(context, original, entry == nullptr);
    bool shared = elf_shared_output(context);
    switch (type) {
    case R_386_TLS_LDM:
      // One counter serves the whole link. Only a shared link gets here, since the transition
      // turns this type into local-exec for an executable.
      table->tls_module_got += 1;
      return make_got();
    case R_386_PLT32:
      if (entry != nullptr) {
        entry->plt += 1;
        entry->elf_flags |= ELF_LINK_NEEDS_PLT;
      }
      return true;
    case R_386_TLS_IE_32:
    case R_386_TLS_IE:
    case R_386_TLS_GOTIE:
      // These forms use a fixed offset from the thread pointer, so a shared object must be flagged
      // as needing static TLS space.
      if (shared)
        context->dynamic_flags |= DF_STATIC_TLS;
      [[fallthrough]];
    case R_386_GOT32:
    case R_386_TLS_GD: {
      // A general-dynamic access turned into initial-exec gets plain TLS_KIND_IE; code that was
      // initial-exec from the start records which sign of offset it uses.
      unsigned kind = TLS_KIND_NORMAL;
      if (type == R_386_TLS_GD)
        kind = TLS_KIND_GD;
      else if (type == R_386_TLS_IE || type == R_386_TLS_GOTIE)
        kind = TLS_KIND_IE_POS;
      else if (type == R_386_TLS_IE_32)
        kind = original == R_386_TLS_IE_32 ? TLS_KIND_IE_NEG : TLS_KIND_IE;
      if (!count_got(index, entry, kind) || !make_got())
        return false;
      // R_386_TLS_IE holds the absolute address of the GOT word, so in a shared object the place
      // itself needs a dynamic relocation too.
      if (type != R_386_TLS_IE)
        return true;
      return local_exec(index, entry);
    }
    // These need only the GOT's address, so no word is counted.
    case R_386_GOTOFF:
    case R_386_GOTPC:
      return make_got();
    case R_386_TLS_LE_32:
    case R_386_TLS_LE:
      return local_exec(index, entry);
    case R_386_32:
    case R_386_PC32:
      return absolute_or_pc(index, entry, type);
    case R_386_ZUB_VTINHERIT:
      return elf_gc_record_vtable_parent(file, section, entry, relocation.r_offset);
    case R_386_ZUB_VTENTRY:
      // REL entries have no addend field: the slot is named by the offset.
      return entry == nullptr
             || elf_gc_record_vtable_entry(file, section, entry, relocation.r_offset);
    default:
      return true;
    }
  }

  // The offset is known when an executable is linked but not for a shared object, where the place
  // is counted like an absolute one; passing R_386_32 selects that rule whatever the real type.
  bool local_exec(unsigned long index, elf_link_entry *entry)
  {
    if (!elf_shared_output(context))
      return true;
    context->dynamic_flags |= DF_STATIC_TLS;
    return absolute_or_pc(index, entry, R_386_32);
  }
};

} // namespace

bool elf_i386_check_relocs(kaz_file *file, kaz_link_context *context, kaz_section *section,
                           const elf_reloc_fields *relocs)
{
  if ((context->link_flags & kaz_link_flags::relocatable_output) != 0)
    return true;
  elf_i386_link_table *table = elf_i386_table_of(context);
  if (table == nullptr)
    return false;
  elf_file_data *data = elf_data(file);
  // The locals as the rest of the link counts them: never more than the
  // table holds, all of a table that breaks the local-first rule.
  unsigned long locals, first_global;
  elf_local_symbol_counts(file, &locals, &first_global);
  reloc_scan scan{file,
                  context,
                  section,
                  table,
                  data,
                  data->symtab_header.sh_size / symbol_entry_size,
                  static_cast<unsigned>(locals)};
  for (unsigned i = 0; i < section->reloc_total; i++)
    if (!scan.one(relocs[i]))
      return false;
  return true;
}

kaz_section *elf_i386_gc_mark_hook(kaz_section *section, kaz_link_context *,
                                   const elf_reloc_fields *relocation, elf_link_entry *entry,
                                   const elf_symbol_fields *symbol)
{
  if (entry == nullptr)
    return kaz_elf_section_of_index(section->owner_file, symbol->st_shndx);
  // The two vtable types only describe tables to the collector; following them would keep sections
  // that no code uses.
  unsigned type = relocation->r_info & 0xff;
  if (type == R_386_ZUB_VTINHERIT || type == R_386_ZUB_VTENTRY)
    return nullptr;
  switch (entry->link.link_kind) {
  case link_defined:
  case link_defined_weak:
    return entry->link.u.def.def_section;
  case link_common:
    return entry->link.u.common.common_info == nullptr
               ? nullptr
               : entry->link.u.common.common_info->section;
  default:
    return nullptr;
  }
}

// Takes back what the scan counted for SECTION. The cases must match those of reloc_scan: a type
// missed here leaves unused GOT or PLT room, and one too many takes away a slot still needed.
bool elf_i386_gc_sweep_hook(kaz_file *file, kaz_link_context *context, kaz_section *section,
                            const elf_reloc_fields *relocs)
{
  // This list holds relocations against local symbols that SECTION defines, so it is dropped with
  // the section.
  elf_section_of(section)->local_dyn_relocs = nullptr;
  elf_i386_link_table *table = elf_i386_table_of(context);
  elf_file_data *data = elf_data(file);
  unsigned long locals, first_global;
  elf_local_symbol_counts(file, &locals, &first_global);
  unsigned local_count = static_cast<unsigned>(locals);
  unsigned long global_count = data->symtab_header.sh_size / symbol_entry_size - local_count;
  auto decrement = [](std::int32_t *count) {
    // A count that is not positive, such as -1, is left as it is.
    if (*count > 0)
      *count -= 1;
  };
  for (unsigned i = 0; i < section->reloc_total; i++) {
    unsigned long index = relocs[i].r_info >> 8;
    elf_link_entry *entry = nullptr;
    if (index >= local_count && data->symbol_link_entries != nullptr
        && index - local_count < global_count)
      entry = static_cast<elf_link_entry *>(data->symbol_link_entries[index - local_count]);
    if (entry != nullptr) {
      for (elf_i386_dyn_reloc **link = &elf_i386_entry(entry)->dyn_relocs; *link != nullptr;
           link = &(*link)->next)
        if ((*link)->section == section) {
          *link = (*link)->next;
          // One node carries all the counts for SECTION, so later relocations against the same
          // symbol find nothing more to remove.
          break;
        }
    }
    unsigned type = elf_i386_tls_transition(context, relocs[i].r_info & 0xff, entry == nullptr);
    switch (type) {
    case R_386_TLS_LDM:
      if (table != nullptr && table->tls_module_got > 0)
        table->tls_module_got -= 1;
      break;
    case R_386_GOT32:
    case R_386_TLS_GD:
    case R_386_TLS_IE_32:
    case R_386_TLS_IE:
    case R_386_TLS_GOTIE:
      if (entry != nullptr)
        decrement(&entry->got);
      else if (data->local_got != nullptr && index < local_count)
        decrement(&static_cast<std::int32_t *>(data->local_got)[index]);
      break;
    case R_386_32:
    case R_386_PC32:
      // The scan counts a PLT reference for these two types only when the output is not shared.
      if (elf_shared_output(context))
        break;
      [[fallthrough]];
    case R_386_PLT32:
      if (entry != nullptr)
        decrement(&entry->plt);
      break;
    default:
      break;
    }
  }
  return true;
}
