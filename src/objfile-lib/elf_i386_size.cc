// The i386 back end's sizing of a dynamic link: whether each symbol keeps
// a PLT entry or is copied into ".dynbss", the GOT words, PLT entries and
// dynamic relocations each symbol and each local needs, and the sizes and
// ".dynamic" entries of the back end's own linker-made sections.

#include "objfile-lib/elf_link.h"

#include <cstring>

namespace {

constexpr std::uint32_t plt_entry_size = 16;
constexpr std::uint32_t got_entry_size = 4;
constexpr std::uint32_t rel_entry_size = 8;
// Copied with sizeof below, so the terminating null byte counts too: 19 bytes.
const char dynamic_interpreter[] = "/usr/lib/libc.so.1";

// Raises both sizes together. Callers that need the new item's offset read stored_size before the
// call, because the item starts at the old end.
void grow(kaz_section *section, std::uint32_t bytes)
{
  section->stored_size += bytes;
  section->final_size = section->stored_size;
}

bool forced_local(const elf_link_entry *entry)
{
  return (entry->elf_flags & ELF_LINK_FORCED_LOCAL) != 0;
}

bool is_ie_kind(unsigned kind) { return (kind & TLS_KIND_IE) != 0; }

// Makes ENTRY dynamic unless it is, or must stay local.
bool make_dynamic(kaz_link_context *context, elf_link_entry *entry)
{
  // A forced-local symbol also returns true while dynamic_index may stay -1, so callers look at
  // the index again afterwards; false means that recording failed.
  if (entry->dynamic_index != -1 || forced_local(entry))
    return true;
  return kaz_elf_record_dynamic_symbol(context, entry);
}

// The dynamic linker, not this link, fills the entry's PLT slot.
bool dynamic_plt_entry(const kaz_link_context *context, const elf_link_entry *entry)
{
  return elf_shared_output(context) || (!forced_local(entry) && entry->dynamic_index != -1);
}

void copy_into_dynbss(elf_i386_link_table *table, elf_link_entry *entry)
{
  kaz_link_entry *link = &entry->link;
  // An allocated section has initial bytes that the dynamic linker must copy at startup, which
  // takes one R_386_COPY relocation.
  if ((link->u.def.def_section->section_flags & SECTION_ALLOC) != 0) {
    grow(table->bss_reloc_section, rel_entry_size);
    entry->elf_flags |= ELF_LINK_NEEDS_COPY;
  }
  unsigned power = 0;
  // Finds the largest power of two not above the size, capped at 8 bytes: size 6 gives power 2,
  // size 100 gives 3, and sizes 0 and 1 give 0.
  while (power < 3 && (std::uint64_t{2} << power) <= entry->size)
    power++;
  kaz_section *dynbss = table->dynbss_section;
  std::uint32_t mask = (std::uint32_t{1} << power) - 1;
  // Rounds the end of the section up to that alignment: with power 2 the mask is 3 and an end of 5
  // becomes 8.
  dynbss->stored_size = (dynbss->stored_size + mask) & ~mask;
  if (dynbss->align_log2 < power)
    dynbss->align_log2 = power;
  // From here on the symbol means the copy in the output. def_value must be taken after the
  // rounding and before grow, or it would miss the start of the reserved space.
  link->u.def.def_section = dynbss;
  link->u.def.def_value = dynbss->stored_size;
  grow(dynbss, entry->size);
}

} // namespace

bool elf_i386_adjust_dynamic_symbol(kaz_link_context *context, elf_link_entry *entry)
{
  elf_i386_link_table *table = elf_i386_table_of(context);
  if (table == nullptr)
    return false;
  if (entry->type == STT_FUNC || (entry->elf_flags & ELF_LINK_NEEDS_PLT) != 0) {
    kaz_link_kind kind = entry->link.link_kind;
    // Until the sizing walk, plt is a reference count. In an executable, a function that no shared
    // library defines or refers to, and that is not undefined, is called directly and loses its
    // entry.
    bool keeps = entry->plt > 0
                 && (elf_shared_output(context)
                     || (entry->elf_flags & (ELF_LINK_DEF_DYNAMIC | ELF_LINK_REF_DYNAMIC)) != 0
                     || kind == link_undefined || kind == link_undefined_weak);
    if (!keeps) {
      entry->plt = -1;
      entry->elf_flags &= ~ELF_LINK_NEEDS_PLT;
    }
    return true;
  }
  entry->plt = -1;
  // A weak alias takes the section and value its real symbol has at this moment, so the real
  // symbol has to be adjusted first; if that one moved to ".dynbss", both names then reach the
  // same copy.
  if (elf_link_entry *real = entry->weak_definition) {
    if (real->link.link_kind != link_defined && real->link.link_kind != link_defined_weak)
      kaz_report_assertion("elf32-i386", __LINE__);
    entry->link.u.def.def_section = real->link.u.def.def_section;
    entry->link.u.def.def_value = real->link.u.def.def_value;
    // The flag follows the real symbol, so that allocate_relocs sees the same copy decision for
    // both names.
    entry->elf_flags = static_cast<std::uint16_t>(
        (entry->elf_flags & ~ELF_LINK_NON_GOT_REFERENCE)
        | (real->elf_flags & ELF_LINK_NON_GOT_REFERENCE));
    return true;
  }
  // A shared output leaves the reference to run-time relocations, and a symbol reached only
  // through the GOT needs no fixed address.
  if (elf_shared_output(context) || (entry->elf_flags & ELF_LINK_NON_GOT_REFERENCE) == 0)
    return true;
  bool copy = false;
  if ((context->link_flags & kaz_link_flags::no_copy_relocs) == 0) {
    // Only a reference from read-only contents needs the copy; a writable
    // place can take the dynamic relocation itself.
    for (const elf_i386_dyn_reloc *p = elf_i386_entry(entry)->dyn_relocs; p != nullptr && !copy;
         p = p->next) {
      const kaz_section *output = p->section->output_section_of;
      copy = output != nullptr && (output->section_flags & SECTION_READONLY) != 0;
    }
  }
  if (!copy) {
    // Clearing the flag lets allocate_relocs keep this symbol's dynamic relocations. When a copy
    // is made the flag stays set and that list is dropped, since the address is then fixed in the
    // executable.
    entry->elf_flags &= ~ELF_LINK_NON_GOT_REFERENCE;
    return true;
  }
  if (table->dynbss_section == nullptr || table->bss_reloc_section == nullptr)
    kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_adjust_dynamic_symbol");
  copy_into_dynbss(table, entry);
  return true;
}

namespace {

bool allocate_plt(kaz_link_context *context, elf_i386_link_table *table, elf_link_entry *entry)
{
  if (!table->elf.dynamic_sections_created || entry->plt <= 0) {
    entry->plt = -1;
    entry->elf_flags &= ~ELF_LINK_NEEDS_PLT;
    return true;
  }
  // The slot's relocation names the symbol by its dynamic index, so the symbol has to have one.
  if (!make_dynamic(context, entry))
    return false;
  if (!dynamic_plt_entry(context, entry)) {
    entry->plt = -1;
    entry->elf_flags &= ~ELF_LINK_NEEDS_PLT;
    return true;
  }
  kaz_section *plt = table->plt_section;
  // The first symbol to need an entry also reserves a 16-byte header entry, so symbol entries
  // start at offset 16, then 32, and 0 never names one.
  if (plt->stored_size == 0)
    grow(plt, plt_entry_size);
  entry->plt = static_cast<std::int32_t>(plt->stored_size);
  // An executable calls the function at its PLT entry.
  if (!elf_shared_output(context) && (entry->elf_flags & ELF_LINK_DEF_REGULAR) == 0) {
    // Giving the symbol this address also makes a function pointer taken in the executable equal
    // to one taken in a library.
    entry->link.u.def.def_section = plt;
    entry->link.u.def.def_value = plt->stored_size;
  }
  grow(plt, plt_entry_size);
  grow(table->got_plt_section, got_entry_size);
  grow(table->plt_reloc_section, rel_entry_size);
  return true;
}

bool allocate_got(kaz_link_context *context, elf_i386_link_table *table, elf_link_entry *entry)
{
  unsigned kind = elf_i386_entry(entry)->tls_kind;
  bool shared = elf_shared_output(context);
  // In an executable, an initial-exec access to a symbol that is not dynamic has an offset known
  // at link time, so it needs no GOT word. An unreferenced symbol likewise ends as -1; 0 would not
  // do, being a valid offset.
  if (entry->got <= 0 || (!shared && entry->dynamic_index == -1 && is_ie_kind(kind))) {
    entry->got = -1;
    return true;
  }
  if (!make_dynamic(context, entry))
    return false;
  kaz_section *got = table->got_section;
  if (got == nullptr || table->got_reloc_section == nullptr)
    kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_allocate_dyn_relocs");
  entry->got = static_cast<std::int32_t>(got->stored_size);
  // General dynamic stores a module and an offset, and TLS_KIND_IE_BOTH two forms of the offset;
  // the rest take one word.
  grow(got, kind == TLS_KIND_GD || kind == TLS_KIND_IE_BOTH ? 2 * got_entry_size : got_entry_size);
  kaz_section *relocs = table->got_reloc_section;
  bool dynamic = entry->dynamic_index != -1;
  // TLS_KIND_IE_BOTH is tested before the IE bit so that its pair gets two relocations. A general
  // dynamic pair needs two when the symbol is dynamic, but one, for the module, when it is bound
  // here. An ordinary word needs one in a shared output or for a dynamic symbol.
  if (kind == TLS_KIND_IE_BOTH)
    grow(relocs, 2 * rel_entry_size);
  else if ((kind == TLS_KIND_GD && !dynamic) || is_ie_kind(kind))
    grow(relocs, rel_entry_size);
  else if (kind == TLS_KIND_GD)
    grow(relocs, 2 * rel_entry_size);
  else if (shared || (table->elf.dynamic_sections_created && !forced_local(entry) && dynamic))
    grow(relocs, rel_entry_size);
  return true;
}

bool allocate_relocs(kaz_link_context *context, elf_i386_link_table *table,
                     elf_link_entry *entry)
{
  elf_i386_dyn_reloc **list = &elf_i386_entry(entry)->dyn_relocs;
  if (*list == nullptr)
    return true;
  std::uint16_t flags = entry->elf_flags;
  if (elf_shared_output(context)) {
    // A call that binds inside the library needs no run-time relocation.
    if ((flags & ELF_LINK_DEF_REGULAR) != 0
        && (forced_local(entry) || (context->link_flags & kaz_link_flags::symbolic) != 0)) {
      // Walking by the address of the link lets a node be removed without tracking the one before
      // it. Count 5 with pc_count 2 becomes 3; count 2 with pc_count 2 becomes 0, and the node
      // goes while the walk stays on the same link.
      for (elf_i386_dyn_reloc **link = list; *link != nullptr;) {
        (*link)->count -= (*link)->pc_count;
        (*link)->pc_count = 0;
        if ((*link)->count == 0)
          *link = (*link)->next;
        else
          link = &(*link)->next;
      }
    }
  } else {
    kaz_link_kind kind = entry->link.link_kind;
    // In an executable the relocations stay only when no copy was made and the symbol is defined
    // solely by a shared library, or is undefined in a dynamic link.
    bool keep =
        (flags & ELF_LINK_NON_GOT_REFERENCE) == 0
        && (((flags & ELF_LINK_DEF_DYNAMIC) != 0 && (flags & ELF_LINK_DEF_REGULAR) == 0)
            || (table->elf.dynamic_sections_created
                && (kind == link_undefined || kind == link_undefined_weak)));
    if (keep && !make_dynamic(context, entry))
      return false;
    // make_dynamic may leave a forced-local symbol without an index. Emptying the list also hides
    // these relocations from elf_i386_readonly_dyn_relocs, which could otherwise set DF_TEXTREL
    // for them.
    if (!keep || entry->dynamic_index == -1)
      *list = nullptr;
  }
  for (const elf_i386_dyn_reloc *p = *list; p != nullptr; p = p->next) {
    kaz_section *relocs = elf_section_of(p->section)->dyn_reloc_section;
    if (relocs == nullptr)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_allocate_dyn_relocs");
    grow(relocs, static_cast<std::uint32_t>(p->count * rel_entry_size));
  }
  return true;
}

} // namespace

bool elf_i386_allocate_dyn_relocs(kaz_link_entry *link, void *data)
{
  if (link->link_kind == link_indirect)
    return true;
  if (link->link_kind == link_warning)
    link = link->u.indirect.link_target;
  auto *context = static_cast<kaz_link_context *>(data);
  elf_i386_link_table *table = elf_i386_table_of(context);
  auto *entry = reinterpret_cast<elf_link_entry *>(link);
  // The steps run in this order because an earlier one may make the symbol dynamic, which the
  // later ones read from dynamic_index; a failure skips the rest.
  return allocate_plt(context, table, entry) && allocate_got(context, table, entry)
         && allocate_relocs(context, table, entry);
}

bool elf_i386_readonly_dyn_relocs(kaz_link_entry *link, void *data)
{
  if (link->link_kind == link_warning)
    link = link->u.indirect.link_target;
  auto *context = static_cast<kaz_link_context *>(data);
  auto *entry = reinterpret_cast<elf_link_entry *>(link);
  for (const elf_i386_dyn_reloc *p = elf_i386_entry(entry)->dyn_relocs; p != nullptr; p = p->next) {
    const kaz_section *output = p->section->output_section_of;
    if (output != nullptr && (output->section_flags & SECTION_READONLY) != 0) {
      context->dynamic_flags |= DF_TEXTREL;
      // False ends the walk, one hit being enough to settle the flag; it does not signal a
      // failure.
      return false;
    }
  }
  return true;
}

namespace {

bool discarded(const kaz_section *section)
{
  return section != &kaz_abs_section && section->output_section_of == &kaz_abs_section;
}

// The dynamic relocations and GOT words of FILE's local symbols.
void size_locals(kaz_file *file, kaz_link_context *context, elf_i386_link_table *table)
{
  for (kaz_section *section = file->section_list; section != nullptr;
       section = section->next_section) {
    elf_section_data *data = elf_section_of(section);
    if (data == nullptr)
      continue;
    for (auto *p = static_cast<elf_i386_dyn_reloc *>(data->local_dyn_relocs); p != nullptr;
         p = p->next) {
      // The checks use p->section, the place being patched, not the section whose list is walked.
      if (discarded(p->section) || p->count == 0)
        continue;
      kaz_section *relocs = elf_section_of(p->section)->dyn_reloc_section;
      if (relocs == nullptr)
        kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_size_dynamic_sections");
      grow(relocs, static_cast<std::uint32_t>(p->count * rel_entry_size));
      const kaz_section *output = p->section->output_section_of;
      if (output != nullptr && (output->section_flags & SECTION_READONLY) != 0)
        context->dynamic_flags |= DF_TEXTREL;
    }
  }
  elf_file_data *data = elf_data(file);
  if (data->local_got == nullptr)
    return;
  // The counts turn into GOT offsets in place, so this must run once per file; a second pass would
  // take offsets for counts.
  auto *counts = static_cast<std::int32_t *>(data->local_got);
  const std::uint8_t *kinds = reinterpret_cast<elf_i386_file_data *>(data)->local_tls_types;
  bool shared = elf_shared_output(context);
  // One count per local symbol, as the scan made them.
  unsigned long locals, first_global;
  elf_local_symbol_counts(file, &locals, &first_global);
  for (unsigned long k = 0; k < locals; k++) {
    if (counts[k] <= 0) {
      counts[k] = -1;
      continue;
    }
    unsigned kind = kinds[k];
    counts[k] = static_cast<std::int32_t>(table->got_section->stored_size);
    grow(table->got_section,
         kind == TLS_KIND_GD || kind == TLS_KIND_IE_BOTH ? 2 * got_entry_size : got_entry_size);
    // A local has no dynamic symbol, so a general dynamic pair takes one relocation, where
    // allocate_got takes two for a dynamic symbol. An ordinary word needs one just in a shared
    // output, whose load address is not known yet.
    if (shared || kind == TLS_KIND_GD || is_ie_kind(kind))
      grow(table->got_reloc_section,
           kind == TLS_KIND_IE_BOTH ? 2 * rel_entry_size : rel_entry_size);
  }
}

// Gives the back end's linker-made sections their contents, or excludes
// the empty ones; true in *RELOCS when dynamic relocations other than the
// PLT's exist.
bool fill_sections(kaz_link_context *context, elf_i386_link_table *table, bool *relocs)
{
  kaz_file *owner = table->elf.dynamic_object;
  *relocs = false;
  for (kaz_section *section = owner->section_list; section != nullptr;
       section = section->next_section) {
    if ((section->section_flags & SECTION_LINKER_MADE) == 0)
      continue;
    if (section == table->plt_section || section == table->got_section
        || section == table->got_plt_section) {
      // Sized already.
    } else if (std::strncmp(section->section_name, ".rel", 4) == 0) {
      // The PLT's relocations are left out because they have their own ".dynamic" entries,
      // DT_JMPREL and DT_PLTRELSZ.
      if (section->stored_size != 0 && section != table->plt_reloc_section)
        *relocs = true;
      // Counted again as the final link writes them.
      section->reloc_total = 0;
    } else {
      continue;
    }
    if (section->stored_size == 0) {
      kaz_exclude_section_from_output(context, section);
      continue;
    }
    // The sizes must be final by now. Zeroing matters: a relocation slot left unwritten reads as
    // type 0, R_386_NONE.
    section->memory_contents =
        static_cast<unsigned char *>(kaz_pool_zalloc(owner, section->stored_size));
    if (section->memory_contents == nullptr)
      return false;
  }
  return true;
}

// Whether allocating for ENTRY may depend on the order: a PLT entry, a GOT
// word or dynamic relocations are placed in the order of the walk, and
// any of them may make the symbol dynamic.  Without them the walk only
// marks the entry's offsets as none.
bool allocation_needs_order(const kaz_link_entry *link, const void *)
{
  if (link->link_kind == link_indirect)
    return false;
  // The work depends on the symbol behind the warning, which is not looked at here, so order is
  // taken to matter.
  if (link->link_kind == link_warning)
    return true;
  const auto *entry = reinterpret_cast<const elf_i386_link_entry *>(link);
  return entry->elf.plt > 0 || entry->elf.got > 0 || entry->dyn_relocs != nullptr;
}

// Carries a failure out of the walk, since elf_i386_allocate_dyn_relocs itself can only return
// false and stop it.
struct allocation_walk {
  kaz_link_context *context;
  bool failed;
};

bool allocate_or_note(kaz_link_entry *link, void *data)
{
  auto *walk = static_cast<allocation_walk *>(data);
  if (elf_i386_allocate_dyn_relocs(link, walk->context))
    return true;
  walk->failed = true;
  return false;
}

bool add_entries(kaz_link_context *context, elf_i386_link_table *table, bool relocs)
{
  if (!elf_shared_output(context) && !elf_add_dynamic_entry(context, DT_DEBUG, 0))
    return false;
  if (table->plt_section != nullptr && table->plt_section->stored_size != 0
      && (!elf_add_dynamic_entry(context, DT_PLTGOT, 0)
          || !elf_add_dynamic_entry(context, DT_PLTRELSZ, 0)
          || !elf_add_dynamic_entry(context, DT_PLTREL, DT_REL)
          || !elf_add_dynamic_entry(context, DT_JMPREL, 0)))
    return false;
  if (relocs) {
    if (!elf_add_dynamic_entry(context, DT_REL, 0) || !elf_add_dynamic_entry(context, DT_RELSZ, 0)
        || !elf_add_dynamic_entry(context, DT_RELENT, rel_entry_size))
      return false;
    // The first relocation found in read-only contents decides, whichever it is.
    if ((context->dynamic_flags & DF_TEXTREL) == 0)
      kaz_link_traverse_unordered(context->link_table, elf_i386_readonly_dyn_relocs, context,
                                  nullptr, nullptr);
    // DT_TEXTREL tells the dynamic linker that relocating will write to read-only segments.
    if ((context->dynamic_flags & DF_TEXTREL) != 0
        && !elf_add_dynamic_entry(context, DT_TEXTREL, 0))
      return false;
  }
  return true;
}

} // namespace

bool elf_i386_size_dynamic_sections(kaz_file *, kaz_link_context *context)
{
  elf_i386_link_table *table = elf_i386_table_of(context);
  if (table == nullptr)
    return false;
  kaz_file *owner = table->elf.dynamic_object;
  if (owner == nullptr)
    kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_size_dynamic_sections");
  if (table->elf.dynamic_sections_created && !elf_shared_output(context)) {
    kaz_section *interp = kaz_find_section(owner, ".interp");
    if (interp == nullptr)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_size_dynamic_sections");
    auto *path = static_cast<unsigned char *>(kaz_pool_alloc(owner, sizeof dynamic_interpreter));
    if (path == nullptr)
      return false;
    std::memcpy(path, dynamic_interpreter, sizeof dynamic_interpreter);
    elf_set_made_contents(interp, path, sizeof dynamic_interpreter);
  }
  // Only files of this back end are sized, because size_locals reads their data through its own
  // types.
  for (kaz_file *input = context->input_files; input != nullptr; input = input->link_next)
    if (elf_is_elf_file(input) && input->format_data != nullptr
        && input->file_vector->format_backend == &kaz_elf32_i386_backend)
      size_locals(input, context, table);
  // One pair of GOT words serves the whole output's local dynamic accesses. The count becomes the
  // offset: with 12 bytes already in the GOT it is 12, and the GOT grows to 20. One relocation is
  // enough, as only the module is unknown.
  if (table->tls_module_got > 0) {
    if (table->got_section == nullptr)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_size_dynamic_sections");
    table->tls_module_got = table->got_section->stored_size;
    grow(table->got_section, 2 * got_entry_size);
    grow(table->got_reloc_section, rel_entry_size);
  } else {
    table->tls_module_got = -1;
  }
  allocation_walk walk{context, false};
  // Entries for which allocation_needs_order is false may be visited at any point, since they are
  // at most marked as having no offsets.
  kaz_link_traverse_unordered(context->link_table, allocate_or_note, &walk,
                              allocation_needs_order, nullptr);
  if (walk.failed)
    return false;
  bool relocs = false;
  if (!fill_sections(context, table, &relocs))
    return false;
  // Without dynamic sections there is no ".dynamic" to add to, but the GOT and relocation sections
  // have still been sized above.
  return !table->elf.dynamic_sections_created || add_entries(context, table, relocs);
}
