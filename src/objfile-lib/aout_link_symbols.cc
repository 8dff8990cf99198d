// The symbols one a.out input gives the output: its locals and stabs
// (stripped and discarded as the link asks), its globals where they are
// first met, and each header-file group of stabs once per version, a
// repeat becoming one N_EXCL entry.

#include <cstring>

#include "objfile-lib/aout_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"

namespace {

// Turns the raw symbols of one link input into entries of the output symbol table.
// aout_link_copy_input_symbols may first write a symbol for the file's name, then gives a
// symbol_copier the output buffer, the global entries and the index map. copy_all walks the raw
// entries in order and decides whether each is dropped, tied to a symbol already written, or
// passed to append. The map ends up holding an output index or -1 for each raw entry. Symbol
// count, file position, string table and include table live in the shared link state and carry
// over between inputs.
constexpr std::uint8_t N_BINCL = 0x82;
constexpr std::uint8_t N_EINCL = 0xA2;
constexpr std::uint8_t N_EXCL = 0xC2;

bool is_stab(std::uint8_t type) { return (type & N_STAB) != 0; }

// The mask leaves out the external bit, so a set element is recognised whether or not it is
// external.
bool is_set_type(std::uint8_t type)
{
  std::uint8_t kind = type & N_TYPE;
  return kind == N_SETT || kind == N_SETD || kind == N_SETB || kind == N_SETA;
}

// A stab name's share of its group's checksum: each character as a signed
// byte, except the file number right after a '(' in a type reference.
std::uint32_t name_sum(const char *name)
{
  // The sum wraps modulo 2^32. In "a(12,3)" the 12 is skipped, while a, (, the comma, 3 and ) are
  // added, so inputs that number the same header differently still get equal sums.
  std::uint32_t sum = 0;
  for (const char *s = name; *s != '\0'; s++) {
    sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*s)));
    if (*s == '(')
      while (s[1] >= '0' && s[1] <= '9')
        s++;
  }
  return sum;
}

// Works on one input for the length of one copy_all run. slots and map run parallel to the raw
// table; a map value of 0 means undecided and -1 means not copied. out already points past any
// file-name symbol, so written counts only the entries added here.
struct symbol_copier {
  aout_final_link_state *state;
  kaz_file *input;
  kaz_file *output;
  aout_file_data *data;
  kaz_link_entry **slots;
  long *map;
  unsigned count;
  unsigned char *out;
  unsigned written = 0;

  const kaz_link_context *context() const { return state->context; }
  bool keep_memory() const
  {
    return (context()->link_flags & kaz_link_flags::keep_memory) != 0;
  }

  // With strip_some, a missing keep_table strips every name; modes not listed keep the symbol.
  bool stripped(std::uint8_t type, const char *name) const
  {
    switch (context()->strip_mode) {
    case strip_debugger:
      return is_stab(type);
    case strip_some:
      return context()->keep_table == nullptr
             || kaz_hash_lookup(context()->keep_table, name, false, false) == nullptr;
    case strip_all:
      return true;
    default:
      return false;
    }
  }

  // copy_all asks this only for symbols without a global entry. Stabs survive discard_local_labels
  // but not discard_all_locals.
  bool discarded(std::uint8_t type, const char *name) const
  {
    switch (context()->discard_mode) {
    case discard_local_labels:
      return !is_stab(type) && input->file_vector->local_label_test(input, name);
    case discard_all_locals:
      return true;
    default:
      return false;
    }
  }

  // Keeps the offset within the section: value 0x1010 in a section at 0x1000 whose output place is
  // 0x5000 becomes 0x5010.
  static kaz_vma moved(const kaz_section *section, kaz_vma value)
  {
    return aout_output_place(section) + (value - section->section_vma);
  }

  // Value and type of a global from its resolved entry.
  void from_entry(kaz_link_entry *resolved, std::uint8_t *type, kaz_vma *value) const
  {
    switch (resolved->link_kind) {
    case link_defined:
    case link_defined_weak: {
      kaz_section *out = resolved->u.def.def_section->output_section_of;
      if (out != &kaz_abs_section && (out == nullptr || out->owner_file != output))
        kaz_report_assertion("aoutx", __LINE__);
      *value = aout_entry_address(resolved);
      // The N_TYPE bits are replaced below, which loses the set kind. With N_EXT added first, an
      // N_SETT element defined in text goes out as N_TEXT | N_EXT.
      if (*type == N_SETT || *type == N_SETD || *type == N_SETB || *type == N_SETA)
        *type |= N_EXT;
      std::uint8_t section_type = aout_output_type_of(output, out);
      if (resolved->link_kind == link_defined) {
        *type = static_cast<std::uint8_t>((*type & ~N_TYPE) | section_type);
      } else {
        std::uint8_t weak = section_type == N_TEXT   ? N_WEAKT
                            : section_type == N_DATA ? N_WEAKD
                            : section_type == N_BSS  ? N_WEAKB
                                                     : N_WEAKA;
        *type = static_cast<std::uint8_t>((*type & ~N_TYPE) | weak);
      }
      break;
    }
    // The type stays as it was: a.out expresses a common symbol as an undefined external whose
    // nonzero value is the size.
    case link_common:
      *value = resolved->u.common.common_size;
      break;
    case link_undefined_weak:
      *value = 0;
      *type = N_WEAKU;
      break;
    default:
      *value = 0;
      break;
    }
  }

  // The checksum of the header group opened at raw entry FIRST; with
  // EXCLUDE its entries at nesting level 0 and its closing N_EINCL are
  // marked as not copied instead.
  bool walk_group(unsigned first, bool exclude, std::uint32_t *sum)
  {
    // Counts the inner groups still open. For BINCL, x, BINCL, y, EINCL, z, EINCL only x and z are
    // summed or marked; the inner group is judged by itself when copy_all reaches it. A table that
    // ends before the closing entry also counts as success.
    unsigned nest = 0;
    for (unsigned j = first + 1; j < count; j++) {
      aout_nlist entry;
      const char *name;
      if (!aout_raw_symbol(input, j, &entry, &name))
        return false;
      if (entry.n_type == N_EINCL) {
        if (nest == 0) {
          if (exclude)
            map[j] = -1;
          break;
        }
        nest--;
      } else if (entry.n_type == N_BINCL) {
        nest++;
      } else if (nest == 0) {
        if (exclude)
          map[j] = -1;
        else
          *sum += name_sum(name);
      }
    }
    return true;
  }

  // Makes the group at raw entry I written once per name and checksum:
  // a version already written turns the entry into N_EXCL.
  bool include_group(unsigned i, const char *name, std::uint8_t *type, kaz_vma *value)
  {
    std::uint32_t sum = 0;
    if (!walk_group(i, false, &sum))
      return false;
    auto *include = reinterpret_cast<aout_include_entry *>(
        kaz_hash_lookup(&state->include_table, name, true, !keep_memory()));
    if (include == nullptr)
      return false;
    // Versions are told apart by name and sum alone. Either way the sum becomes the symbol's
    // value, which lets an N_EXCL be matched to the N_BINCL that carries the stabs.
    bool seen = false;
    for (aout_include_total *t = include->totals; t != nullptr; t = t->next)
      if (t->total == sum)
        seen = true;
    if (!seen) {
      auto *total = static_cast<aout_include_total *>(
          kaz_hash_pool_alloc(&state->include_table, sizeof(aout_include_total)));
      if (total == nullptr)
        return false;
      total->total = sum;
      total->next = include->totals;
      include->totals = total;
    } else {
      *type = N_EXCL;
      std::uint32_t unused = 0;
      if (!walk_group(i, true, &unused))
        return false;
    }
    *value = sum;
    return true;
  }

  bool append(std::uint8_t type, const aout_nlist &raw, const char *name, kaz_link_entry *entry,
              kaz_vma value, unsigned i)
  {
    bool copy = false;
    // When input memory is not kept, the raw name may go away before the string table is written.
    // The entry's own name is used if there is one; otherwise a copy is requested.
    if (!keep_memory()) {
      if (entry != nullptr)
        name = entry->root.name;
      else
        copy = true;
    }
    bool hash = (output->file_flags & FILE_TRADITIONAL) == 0;
    std::uint32_t index = kaz_strtab_put(state->strings.get(), name, hash, copy);
    if (index == kaz_strtab_no_index)
      return false;
    // String offsets in a.out count from the start of the table, whose first 4 bytes hold its
    // length, so string index 0 is stored as 4.
    aout_nlist symbol{index + 4, type, raw.n_other, raw.n_desc, value};
    aout_swap_nlist_out(output, &symbol, out + std::size_t{written} * aout_symbol_entry_bytes);
    written++;
    map[i] = state->symbol_count++;
    return true;
  }

  bool copy_all();
};

bool symbol_copier::copy_all()
{
  // Indirect and warning symbols come in pairs with the raw entry after them. These two flags
  // carry the decision on the first over to the second: leave it out, or write it with its raw
  // type and value.
  bool skip_next = false;
  bool pass = false;
  for (unsigned i = 0; i < count; i++) {
    // An earlier N_BINCL in this loop found its group already written and marked this entry.
    if (map[i] == -1)
      continue;
    map[i] = -1;
    aout_nlist raw;
    const char *name;
    if (!aout_raw_symbol(input, i, &raw, &name))
      return false;
    std::uint8_t type = raw.n_type;
    kaz_link_entry *entry = nullptr;
    kaz_vma value = raw.n_value;

    if (pass) {
      // The target of an indirect or warning symbol that went through.
      pass = false;
    } else if (skip_next) {
      // The target of an indirect symbol written with its definition.
      skip_next = false;
      continue;
    } else {
      entry = slots[i];
      if (entry != nullptr && entry->link_kind != link_warning)
        name = entry->root.name;
      kaz_link_entry *resolved = entry;
      if (entry != nullptr
          && (entry->link_kind == link_indirect || entry->link_kind == link_warning)) {
        resolved = entry->u.indirect.link_target;
        // Chains can have several links. Storing the end of the chain in slots gives later users
        // of the slot the real definition, while entry remains the symbol whose written flag is
        // tested and set.
        while (resolved->link_kind == link_indirect || resolved->link_kind == link_warning)
          resolved = resolved->u.indirect.link_target;
        slots[i] = resolved;
      }
      if (entry != nullptr && aout_entry(entry)->written_flag) {
        if ((type & N_TYPE) == N_INDR || type == N_WARNING)
          skip_next = true;
        // References from this input are sent to the index the symbol got when it was first
        // written.
        map[i] = aout_entry(entry)->symbol_index;
        continue;
      }
      if (stripped(type, name)) {
        // The flag is set although nothing is written, so that another input meeting the same
        // entry does not handle it again.
        if (entry != nullptr)
          aout_entry(entry)->written_flag = true;
        continue;
      }

      // Stabs can match here too, since many carry a section in the same bits: N_SLINE, 0x44,
      // masks to N_TEXT. Their values then move with the section.
      kaz_section *section = aout_section_of_symbol_type(data, type);
      bool indirect_passes =
          (type & N_TYPE) == N_INDR
          && (resolved == nullptr
              || (resolved->link_kind != link_defined && resolved->link_kind != link_defined_weak
                  && resolved->link_kind != link_common));
      if (section != nullptr) {
        value = moved(section, raw.n_value);
      } else if (indirect_passes || type == N_WARNING) {
        pass = true;
      } else if (is_stab(type)) {
        // Stabs outside the three sections keep their value.
      } else {
        if ((type & N_TYPE) == N_INDR)
          skip_next = true;
        // Without a global entry there is nothing to resolve, so a set element is moved with the
        // section its type names; other types get 0.
        if (entry == nullptr) {
          kaz_section *set_section = nullptr;
          switch (type & N_TYPE) {
          case N_SETT:
            set_section = data->text_section;
            break;
          case N_SETD:
            set_section = data->data_section;
            break;
          case N_SETB:
            set_section = data->bss_section;
            break;
          case N_SETA:
            set_section = &kaz_abs_section;
            break;
          default:
            value = 0;
            break;
          }
          if (set_section != nullptr)
            value = moved(set_section, raw.n_value);
        } else {
          from_entry(resolved, &type, &value);
        }
      }

      if (entry != nullptr) {
        aout_entry(entry)->written_flag = true;
        // append gives out this same number next, so nothing between here and there may change
        // symbol_count.
        aout_entry(entry)->symbol_index = state->symbol_count;
      } else if (!is_set_type(type) && discarded(type, name)) {
        // With the first of a pair dropped, the next raw entry has to be judged by itself. Set
        // elements never come here, as discarding does not apply to them.
        pass = false;
        continue;
      }

      // Runs after the strip and discard tests; otherwise a group whose opening stab is dropped
      // would be recorded as written, and later copies would refer to it.
      if (type == N_BINCL && !include_group(i, name, &type, &value))
        return false;
    }
    if (!append(type, raw, name, entry, value, i))
      return false;
  }
  return true;
}

} // namespace

// Weak types are compared as whole bytes because their codes use the external bit as part of the
// number. Undefined, indirect and set types give null, which callers must handle.
kaz_section *aout_section_of_symbol_type(const aout_file_data *data, std::uint8_t type)
{
  std::uint8_t kind = type & N_TYPE;
  if (kind == N_TEXT || type == N_WEAKT)
    return data->text_section;
  if (kind == N_DATA || type == N_WEAKD)
    return data->data_section;
  if (kind == N_BSS || type == N_WEAKB)
    return data->bss_section;
  if (kind == N_ABS || type == N_WEAKA)
    return &kaz_abs_section;
  return nullptr;
}

bool aout_link_copy_input_symbols(aout_final_link_state *state, kaz_file *input)
{
  aout_file_data *data = aout_data(input);
  kaz_file *output = state->output;
  const kaz_link_context *context = state->context;
  unsigned char *out = state->output_symbols.get();
  unsigned written = 0;

  // Under strip_some the file-name symbol is kept only if the keep table lists the file's name.
  bool keep_listed = context->strip_mode != strip_some || context->keep_table == nullptr
                     || kaz_hash_lookup(context->keep_table, input->file_name, false, false)
                            != nullptr;
  if (context->strip_mode != strip_all && keep_listed
      && context->discard_mode != discard_all_locals) {
    bool hash = (output->file_flags & FILE_TRADITIONAL) == 0;
    std::uint32_t index = kaz_strtab_put(state->strings.get(), input->file_name, hash,
                                         (context->link_flags & kaz_link_flags::keep_memory) == 0);
    if (index == kaz_strtab_no_index)
      return false;
    aout_nlist file_symbol{index + 4, N_TEXT, 0, 0, aout_output_place(data->text_section)};
    aout_swap_nlist_out(output, &file_symbol, out);
    written = 1;
    state->symbol_count++;
  }

  unsigned count = data->external_symbol_count;
  // An input the link did not size (one missing from its input list).
  if (count > state->symbols_room) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  long *map = state->symbol_map.get();
  // The map is shared by all inputs, so what the previous one left must be cleared; a stale -1
  // would drop a symbol.
  std::memset(map, 0, std::size_t{count} * sizeof(long));
  // Symbols added before the raw table was read again keep their slots;
  // a file whose symbols were never added (a stray input) has none.
  auto **slots = reinterpret_cast<kaz_link_entry **>(data->link_symbol_entries);
  unique_malloc_ptr<kaz_link_entry *> no_slots;
  if (slots == nullptr) {
    // Asking for at least one element keeps a null result meaning failure, even for an input
    // without symbols.
    no_slots.reset(static_cast<kaz_link_entry **>(
        kaz_alloc((count == 0 ? 1 : count) * sizeof(kaz_link_entry *))));
    if (no_slots == nullptr)
      return false;
    std::memset(no_slots.get(), 0, (count == 0 ? 1 : count) * sizeof(kaz_link_entry *));
    slots = no_slots.get();
  }
  symbol_copier copier{state, input, output, data, slots, map, count, out + written * aout_symbol_entry_bytes};
  if (!copier.copy_all())
    return false;
  written += copier.written;

  std::size_t bytes = std::size_t{written} * aout_symbol_entry_bytes;
  // The whole input goes out in one write, and symbol_pos then moves on so that the next input's
  // entries follow directly.
  if (bytes != 0) {
    if (kaz_seek_to(output, static_cast<long>(state->symbol_pos), 0) != 0
        || kaz_write_bytes(out, bytes, output) != bytes)
      return false;
    state->symbol_pos += static_cast<std::uint32_t>(bytes);
  }
  return true;
}
