// The machine-independent dynamic helpers of the ELF linker: the GOT, PLT
// and BSS sections a back end asks for, the dynamic-linking sections made
// on the link's dynamic object with their ".dynamic" entries, dynamic
// symbols (global and local) and their numbering, and the generic vectors'
// add step, which refuses relocatable input.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// SECTION_LINKER_MADE in these flags is what later tells a section built by the link from one of
// the same name that came with the file. make_section and kaz_elf_create_got_section both test it.
constexpr std::uint32_t got_flags = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS
                                    | SECTION_CONTENTS_IN_MEMORY | SECTION_LINKER_MADE;
constexpr std::uint32_t reloc_flags = got_flags | SECTION_READONLY;
constexpr std::uint32_t plt_loaded_flags = got_flags | SECTION_CODE;
// Without SECTION_LOAD and SECTION_HAS_CONTENTS such a PLT takes up address space but has nothing
// to load from the output file.
constexpr std::uint32_t plt_unloaded_flags =
    SECTION_ALLOC | SECTION_CONTENTS_IN_MEMORY | SECTION_LINKER_MADE;
constexpr std::uint32_t dynamic_flags = reloc_flags;

// A section of FILE with FLAGS and alignment POWER (none when negative);
// an existing one of the name is taken over.
kaz_section *make_section(kaz_file *file, const char *name, std::uint32_t flags, int power)
{
  kaz_section *section = kaz_make_new_section(file, name);
  if (section == nullptr)
    return nullptr;
  // A section of the owner's own by that name is taken over: the link
  // builds its contents in memory from nothing, so what the file held for
  // it is left behind rather than claimed as memory it never had.
  if ((section->section_flags & SECTION_LINKER_MADE) == 0) {
    // Contents and sizes are cleared together because later code trusts the size:
    // elf_add_dynamic_entry copies stored_size bytes out of memory_contents, and the GOT's header
    // is added on top of stored_size. A section the link made earlier skips this and keeps what
    // was built in it.
    section->memory_contents = nullptr;
    section->stored_size = 0;
    section->final_size = 0;
  }
  if (!kaz_store_section_flags(file, section, flags))
    return nullptr;
  // The alignment is a power of two, so 2 means 4 bytes and 3 means 8. A negative power leaves the
  // section's present alignment alone.
  if (power >= 0)
    section->align_log2 = static_cast<unsigned>(power);
  return section;
}

// 2 for 32-bit ELF, 3 for 64-bit; -1 with kaz_err_bad_value otherwise.
int pointer_alignment(const elf_backend_record *backend)
{
  // Callers have to test for -1 before passing the result on, since make_section reads a negative
  // power as "leave the alignment" and would hide the error.
  switch (backend->size_record->address_bits) {
  case 32:
    return 2;
  case 64:
    return 3;
  default:
    kaz_record_error(kaz_err_bad_value);
    return -1;
  }
}

bool shared_output(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::shared_output) != 0;
}

// Defines NAME in SECTION at VALUE as a regular object the link made; for
// shared output it is also dynamic.
elf_link_entry *define_linker_symbol(kaz_file *file, kaz_link_context *context,
                                     const char *name, kaz_section *section, kaz_vma value)
{
  const elf_backend_record *backend = elf_backend(file);
  kaz_link_entry *slot = nullptr;
  if (!_kaz_generic_link_add_one_symbol(context, file, name, SYM_GLOBAL, section, value, nullptr,
                                        false,
                                        (backend->backend_flags & ELF_BACKEND_COLLECT) != 0,
                                        &slot))
    return nullptr;
  // The add step hands back the generic entry. The cast relies on the link's table holding
  // elf_link_entry objects that begin with that generic part.
  auto *entry = reinterpret_cast<elf_link_entry *>(slot);
  entry->type = STT_OBJECT;
  entry->elf_flags |= ELF_LINK_DEF_REGULAR;
  // An executable's own symbol gets no dynamic number here. If recording fails, null is returned
  // although the symbol is already defined in the table.
  if (shared_output(context) && !kaz_elf_record_dynamic_symbol(context, entry))
    return nullptr;
  return entry;
}

bool rela_default(const elf_backend_record *backend)
{
  return (backend->backend_flags & ELF_BACKEND_DEFAULT_RELA) != 0;
}

elf_string_table *dynamic_strings(elf_link_table *table)
{
  // The string table is made on first need, because a symbol can be recorded as dynamic before the
  // dynamic sections exist. After a failed creation the pointer stays null and the next caller
  // tries again.
  if (table->dynamic_strings == nullptr)
    table->dynamic_strings = elf_strtab_new();
  return table->dynamic_strings;
}

} // namespace

bool kaz_elf_create_got_section(kaz_file *dynamic_object, kaz_link_context *context)
{
  // A second call must stop here, as the header size below is added with += and would be counted
  // twice. A ".got" that came with the file lacks the flag and does not count as made.
  kaz_section *existing = kaz_find_section(dynamic_object, ".got");
  if (existing != nullptr && (existing->section_flags & SECTION_LINKER_MADE) != 0)
    return true;
  const elf_backend_record *backend = elf_backend(dynamic_object);
  int power = pointer_alignment(backend);
  if (power < 0)
    return false;
  kaz_section *got = make_section(dynamic_object, ".got", got_flags, power);
  if (got == nullptr)
    return false;
  // The header and the symbol go to the last section made: ".got.plt" where the back end wants
  // one, else ".got" itself.
  kaz_section *last = got;
  if ((backend->backend_flags & ELF_BACKEND_WANT_GOT_PLT) != 0) {
    last = make_section(dynamic_object, ".got.plt", got_flags, power);
    if (last == nullptr)
      return false;
  }
  if ((backend->backend_flags & ELF_BACKEND_WANT_GOT_SYM) != 0) {
    elf_link_entry *symbol = define_linker_symbol(dynamic_object, context,
                                                  "_GLOBAL_OFFSET_TABLE_", last,
                                                  backend->got_symbol_offset);
    if (symbol == nullptr)
      return false;
    if (elf_link_table *table = elf_link_table_of(context))
      table->got_symbol = symbol;
  }
  // With a header of 12 bytes and a symbol offset of 0, a back end using ".got.plt" starts with 12
  // bytes there and an empty ".got".
  last->stored_size += backend->got_header_size + backend->got_symbol_offset;
  last->final_size = last->stored_size;
  return true;
}

bool kaz_elf_create_plt_and_bss(kaz_file *dynamic_object, kaz_link_context *context)
{
  const elf_backend_record *backend = elf_backend(dynamic_object);
  std::uint32_t plt_flags = (backend->backend_flags & ELF_BACKEND_PLT_NOT_LOADED) != 0
                                ? plt_unloaded_flags
                                : plt_loaded_flags;
  if ((backend->backend_flags & ELF_BACKEND_PLT_READONLY) != 0)
    plt_flags |= SECTION_READONLY;
  // The back end packs the PLT's alignment power into a bit field of its flags. A field value of 4
  // gives 16-byte alignment.
  int plt_power = static_cast<int>((backend->backend_flags & ELF_BACKEND_PLT_ALIGN_MASK)
                                   >> ELF_BACKEND_PLT_ALIGN_SHIFT);
  kaz_section *plt = make_section(dynamic_object, ".plt", plt_flags, plt_power);
  if (plt == nullptr)
    return false;
  if ((backend->backend_flags & ELF_BACKEND_WANT_PLT_SYM) != 0
      && define_linker_symbol(dynamic_object, context, "_PROCEDURE_LINKAGE_TABLE_", plt, 0)
             == nullptr)
    return false;
  // This is checked before the relocation sections are made, so that an unsupported address size
  // fails instead of passing as "no alignment".
  int power = pointer_alignment(backend);
  if (power < 0)
    return false;
  if (make_section(dynamic_object, rela_default(backend) ? ".rela.plt" : ".rel.plt", reloc_flags,
                   power)
      == nullptr)
    return false;
  // A back end may have asked for the GOT already, in which case this call changes nothing.
  if (!kaz_elf_create_got_section(dynamic_object, context))
    return false;
  if ((backend->backend_flags & ELF_BACKEND_WANT_DYNBSS) != 0) {
    // ".dynbss" is space for variables that an executable copies out of shared libraries at
    // startup. It needs memory but no bytes in the file.
    if (make_section(dynamic_object, ".dynbss", SECTION_ALLOC, -1) == nullptr)
      return false;
    // Copy relocations belong to executables, so shared output gets no relocation section for
    // them.
    if (!shared_output(context)
        && make_section(dynamic_object, rela_default(backend) ? ".rela.bss" : ".rel.bss",
                        reloc_flags, power)
               == nullptr)
      return false;
  }
  return true;
}

bool kaz_elf_record_dynamic_symbol(kaz_link_context *context, elf_link_entry *entry)
{
  // An index of -1 means "not dynamic". Returning early for any other value keeps a repeated call
  // from using up a second number.
  if (entry->dynamic_index != -1)
    return true;
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr)
    return false;
  unsigned visibility = elf_visibility(entry->other);
  // A hidden or internal symbol that is defined stays inside the output. The call still succeeds
  // with dynamic_index left at -1, so a true result does not prove that the symbol became dynamic.
  if ((visibility == STV_INTERNAL || visibility == STV_HIDDEN)
      && entry->link.link_kind != link_undefined && entry->link.link_kind != link_undefined_weak) {
    entry->elf_flags |= ELF_LINK_FORCED_LOCAL;
    return true;
  }
  elf_string_table *strings = dynamic_strings(table);
  if (strings == nullptr)
    return false;
  const char *name = entry->link.root.name;
  // The name is cut at the first '@', so "foo@@V2" is entered as the 3 characters "foo". The hash
  // below stops at the same place, as it has to match the name that ends up in the string table.
  const char *at = std::strchr(name, '@');
  std::uint32_t index;
  if (at == nullptr) {
    index = elf_strtab_intern(strings, name, false);
  } else {
    // The version goes in the version sections, not in the name.
    std::size_t length = static_cast<std::size_t>(at - name);
    char *cut = static_cast<char *>(kaz_alloc(length + 1));
    if (cut == nullptr)
      return false;
    std::memcpy(cut, name, length);
    cut[length] = 0;
    // The buffer is freed right after this call, so the string table must not go on pointing into
    // it. That is why the last argument differs from the call above, where the name belongs to the
    // entry.
    index = elf_strtab_intern(strings, cut, true);
    std::free(cut);
  }
  if (index == elf_strtab_failed)
    return false;
  // The number is taken only once the name is in, so a failure leaves the entry not dynamic. Both
  // values are provisional: kaz_elf_renumber_dynamic_symbols assigns the final number, and the
  // name index becomes a string position later.
  entry->dynamic_index = static_cast<std::int32_t>(table->dynamic_symbol_count++);
  entry->dynamic_name_index = index;
  // Hashed now, while the name is at hand, for the ".hash" section.
  entry->name_hash = kaz_elf_hash_prefix(name, '@');
  return true;
}

// Returns 1 when the symbol is recorded or was already known, 0 on failure, and 2 when its section
// is missing or was sent to the absolute section, in which case nothing is recorded.
int kaz_elf_record_local_dynamic_symbol(kaz_link_context *context, kaz_file *input, long index)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr)
    return 0;
  for (elf_local_dynamic_symbol *known = table->local_dynamic_symbols; known != nullptr;
       known = known->next)
    if (known->input_file == input && known->input_index == index)
      return 1;
  // The record lives in the input's pool, so the table's list is valid only as long as that input
  // stays open. A record given up by a later return is simply left in the pool.
  auto *record = static_cast<elf_local_dynamic_symbol *>(
      kaz_pool_zalloc(input, sizeof(elf_local_dynamic_symbol)));
  if (record == nullptr)
    return 0;
  elf_file_data *data = elf_data(input);
  // The sign is tested first, because a negative index would turn into a huge one when cast to
  // size_t.
  if (index < 0
      || kaz_elf_read_elf_symbols(input, &data->symtab_header, 1, static_cast<std::size_t>(index),
                                  &record->symbol, nullptr, nullptr)
             == nullptr)
    return 0;
  // Undefined symbols and reserved indexes such as SHN_ABS have no section to look up. An extended
  // index is real even if its value looks reserved: 0xfff1 then means section 65521.
  if (record->symbol.shndx_extended || (record->symbol.st_shndx != SHN_UNDEF
                                        && elf_is_real_index(record->symbol.st_shndx))) {
    kaz_section *section = kaz_elf_section_of_index(input, record->symbol.st_shndx);
    if (section == nullptr || section->output_section_of == &kaz_abs_section)
      return 2;
  }
  const char *name = kaz_elf_string_at(input, data->symtab_header.sh_link, record->symbol.st_name);
  if (name == nullptr)
    return 0;
  elf_string_table *strings = dynamic_strings(table);
  if (strings == nullptr)
    return 0;
  std::uint32_t name_index = elf_strtab_intern(strings, name, false);
  if (name_index == elf_strtab_failed)
    return 0;
  // The input's own st_name was needed for the lookup above, so it is replaced only now. From here
  // on it is an index into the dynamic string table.
  record->symbol.st_name = name_index;
  record->input_file = input;
  record->input_index = index;
  record->dynamic_index = static_cast<long>(table->dynamic_symbol_count++);
  // The type is kept and the binding becomes local: a global function's 0x12 turns into 0x02.
  record->symbol.st_info = static_cast<std::uint8_t>((STB_LOCAL << 4)
                                                     | elf_st_type(record->symbol.st_info));
  // The record joins the list last, when it is complete, so a failed call never leaves a
  // half-filled one there. The newest record comes first, which is also the order in which locals
  // are renumbered.
  record->next = table->local_dynamic_symbols;
  table->local_dynamic_symbols = record;
  return 1;
}

// Gives -1 for a symbol that was never recorded. The number changes when
// kaz_elf_renumber_dynamic_symbols runs, so one fetched earlier must not be kept.
long kaz_elf_local_dynamic_index(kaz_link_context *context, kaz_file *input, long index)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr)
    return -1;
  for (elf_local_dynamic_symbol *known = table->local_dynamic_symbols; known != nullptr;
       known = known->next)
    if (known->input_file == input && known->input_index == index)
      return known->dynamic_index;
  return -1;
}

namespace {

struct numbering {
  // The highest number given so far.
  unsigned long last;
  // Null when only numbers are wanted and the names are to stay as string table indexes.
  elf_string_table *names;
  // The number before the first global's.
  unsigned long first;
};

// ENTRY's number, and its name's position in a laid-out ".dynstr"; the
// walk keeps the highest number given.
void give_number(elf_link_entry *entry, unsigned long number, numbering *walk)
{
  entry->dynamic_index = static_cast<std::int32_t>(number);
  walk->last = std::max(walk->last, number);
  // This overwrites the index with the position, so it may happen only once for each entry. A
  // second pass, or elf_place_dynamic_name afterwards, would take a position for an index.
  if (walk->names != nullptr)
    entry->dynamic_name_index = elf_strtab_position(walk->names, entry->dynamic_name_index);
}

bool number_global(kaz_link_entry *link, void *data)
{
  elf_link_entry *entry = elf_link_past_warning(link);
  auto *walk = static_cast<numbering *>(data);
  if (entry->dynamic_index != -1)
    give_number(entry, walk->last + 1, walk);
  return true;
}

bool is_dynamic(const kaz_link_entry *link, void *)
{
  return elf_link_past_warning(const_cast<kaz_link_entry *>(link))->dynamic_index != -1;
}

// The numbering of number_global, given each entry's place in the table's
// order.
void number_at(kaz_link_entry *link, std::uint32_t position, void *data)
{
  auto *walk = static_cast<numbering *>(data);
  // Positions count from 0: with first at 5, position 0 gets number 6. The result does not depend
  // on the order of the calls, as give_number keeps the maximum.
  give_number(elf_link_past_warning(link), walk->first + 1 + position, walk);
}

} // namespace

// Does for one entry what give_number does with names, for a caller that numbered without them. It
// returns true for entries that are not dynamic too, so that a table walk goes on.
bool elf_place_dynamic_name(kaz_link_entry *link, void *strings)
{
  elf_link_entry *entry = elf_link_past_warning(link);
  if (entry->dynamic_index != -1)
    entry->dynamic_name_index =
        elf_strtab_position(static_cast<elf_string_table *>(strings), entry->dynamic_name_index);
  return true;
}

// Numbers run from 1 through the output sections (shared output only), the local symbols and then
// the globals, since ELF wants locals ahead of globals. With 3 sections, 2 locals and 4 globals
// they get 1-3, 4-5 and 6-9, and the result is 10.
unsigned long kaz_elf_renumber_dynamic_symbols(kaz_file *output, kaz_link_context *context,
                                               elf_string_table *names)
{
  unsigned long last = 0;
  if (shared_output(context)) {
    for (kaz_section *section = output->section_list; section != nullptr;
         section = section->next_section) {
      if ((section->section_flags & SECTION_EXCLUDED) != 0)
        continue;
      if (elf_section_data *data = elf_section_of(section))
        data->dynamic_index = static_cast<long>(++last);
    }
  }
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr)
    return last;
  for (elf_local_dynamic_symbol *local = table->local_dynamic_symbols; local != nullptr;
       local = local->next)
    local->dynamic_index = static_cast<long>(++last);
  numbering walk{last, names, last};
  // Where the table keeps the order its entries were made in, which is
  // their order in memory, it tells each dynamic entry its place in the
  // table's order without a walk through the chains.
  if (!kaz_link_number_in_table_order(&table->root, is_dynamic, number_at, &walk)) {
    // Without the names a visit reads the entry's kind, its warning target
    // and its dynamic index.
    constexpr kaz_walk_reach numbers_only{
        offsetof(elf_link_entry, dynamic_index) + sizeof(elf_link_entry::dynamic_index), false};
    // With names, each visit also reads and rewrites the name index, which the short reach does
    // not promise to cover.
    kaz_link_traverse(&table->root, number_global, &walk,
                      names == nullptr ? numbers_only : kaz_walk_usual_reach);
  }
  // The extra one is the null symbol at index 0, counted only if there are others, so an empty
  // table gives 0. As the stored count is one past the highest number, a symbol recorded later
  // gets an unused one.
  last = walk.last;
  if (last != 0)
    last++;
  table->dynamic_symbol_count = last;
  return last;
}

bool kaz_elf_generic_add_symbols(kaz_file *file, kaz_link_context *context)
{
  // All sections are checked before any symbol is added, so a refused file leaves the link's table
  // untouched.
  for (kaz_section *section = file->section_list; section != nullptr;
       section = section->next_section) {
    if ((section->section_flags & SECTION_RELOC) != 0) {
      kaz_error_hook(kaz_translate("%s: Relocations in generic ELF (EM: %d)"),
                     kaz_display_name(file), static_cast<int>(elf_header(file)->e_machine));
      kaz_record_error(kaz_err_wrong_format);
      return false;
    }
  }
  return elf_link_add_symbols(file, context);
}

bool elf_link_create_dynamic_sections(kaz_file *file, kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr)
    return false;
  if (table->dynamic_sections_created)
    return true;
  // The first file to get here owns the dynamic sections unless an owner was already chosen.
  // Everything below goes to that owner, whichever file was passed.
  if (table->dynamic_object == nullptr)
    table->dynamic_object = file;
  kaz_file *owner = table->dynamic_object;
  const elf_backend_record *backend = elf_backend(owner);
  constexpr std::uint32_t flags = dynamic_flags;
  // Only an executable names its program interpreter, so shared output has no ".interp".
  if (!shared_output(context) && make_section(owner, ".interp", flags, -1) == nullptr)
    return false;
  if ((context->link_flags & kaz_link_flags::traditional_format) == 0
      && elf_is_elf_vector(table->root.creator_vector)) {
    kaz_section *header = make_section(owner, ".eh_frame_hdr", flags, 2);
    if (header == nullptr)
      return false;
    table->eh_frame_info.header_section = header;
  }
  struct made_section {
    const char *name;
    int power;
  };
  constexpr made_section version_and_symbols[] = {
      {".zub.version_d", 2}, {".zub.version", 1}, {".zub.version_r", 2},
      {".dynsym", 2},        {".dynstr", -1},
  };
  for (const made_section &made : version_and_symbols)
    if (make_section(owner, made.name, flags, made.power) == nullptr)
      return false;
  // Makes sure the string table exists even if no dynamic symbol has been recorded yet.
  if (dynamic_strings(table) == nullptr)
    return false;
  // ".dynamic" is the one section here left writable, because the run-time linker may store into
  // it.
  kaz_section *dynamic =
      make_section(owner, ".dynamic", flags & ~static_cast<std::uint32_t>(SECTION_READONLY), 2);
  if (dynamic == nullptr)
    return false;
  kaz_link_entry *slot = nullptr;
  if (!_kaz_generic_link_add_one_symbol(context, owner, "_DYNAMIC", SYM_GLOBAL, dynamic, 0,
                                        nullptr, false,
                                        (backend->backend_flags & ELF_BACKEND_COLLECT) != 0,
                                        &slot))
    return false;
  auto *symbol = reinterpret_cast<elf_link_entry *>(slot);
  symbol->type = STT_OBJECT;
  symbol->elf_flags |= ELF_LINK_DEF_REGULAR;
  if (shared_output(context) && !kaz_elf_record_dynamic_symbol(context, symbol))
    return false;
  kaz_section *hash = make_section(owner, ".hash", flags, 2);
  if (hash == nullptr)
    return false;
  // The width of a hash entry differs between targets, so it comes from the back end's size
  // record.
  if (elf_section_data *data = elf_section_of(hash))
    data->this_header.sh_entsize = backend->size_record->hash_entry_size;
  // The back end's hook runs after the common sections exist, so it can look them up and add its
  // own.
  if (backend->create_dynamic_sections != nullptr
      && !backend->create_dynamic_sections(owner, context))
    return false;
  // Set only after every step has succeeded. A call after a failure runs the steps again, and
  // make_section then keeps the sections already made.
  table->dynamic_sections_created = true;
  return true;
}

// Appends one 8-byte entry, a 32-bit tag followed by a 32-bit value. With two entries present the
// size is 16, so the tag goes to offset 16, the value to 20, and the size becomes 24.
bool elf_add_dynamic_entry(kaz_link_context *context, std::uint32_t tag, std::uint32_t value)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr || table->dynamic_object == nullptr)
    return false;
  kaz_file *owner = table->dynamic_object;
  kaz_section *dynamic = kaz_find_section(owner, ".dynamic");
  // The section must already exist, so elf_link_create_dynamic_sections has to come before the
  // first entry.
  if (dynamic == nullptr) {
    kaz_report_assertion("elflink", __LINE__);
    return false;
  }
  // The contents live in the owner's pool, which frees them with the file;
  // a table of entries stays small, so copying it at each growth is cheap.
  std::size_t size = dynamic->stored_size;
  auto *grown = static_cast<unsigned char *>(kaz_pool_alloc(owner, size + 8));
  if (grown == nullptr)
    return false;
  // For the first entry there may be no old contents, and memcpy must not be given a null pointer
  // even for zero bytes.
  if (size != 0)
    std::memcpy(grown, dynamic->memory_contents, size);
  const kaz_target_vector *vector = owner->file_vector;
  vector->store32(tag, grown + size);
  vector->store32(value, grown + size + 4);
  // The section is switched to the new block only when it is fully written, so a failed allocation
  // leaves the old entries and sizes as they were.
  dynamic->memory_contents = grown;
  dynamic->stored_size = static_cast<std::uint32_t>(size + 8);
  dynamic->final_size = dynamic->stored_size;
  return true;
}
