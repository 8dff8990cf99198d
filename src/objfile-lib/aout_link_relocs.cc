// One a.out input section in a final link: its contents relocated entry
// by entry from the raw relocation table (standard or extended), then
// written at the section's place in the output, with the changed entries
// for relocatable output; and the relocations that link orders ask for.

#include <cstring>

#include "objfile-lib/aout_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"

namespace {

constexpr unsigned std_entry_size = 8;
constexpr unsigned ext_entry_size = 12;
// The extended types whose index always names a symbol.
constexpr unsigned base10 = 14;
constexpr unsigned base22 = 16;
constexpr unsigned rev32 = 26;

bool fail(kaz_error_code code)
{
  kaz_record_error(code);
  return false;
}

// Both ends belong to the range, so types 14, 15 and 16 qualify.
bool is_base_relative_ext(unsigned type) { return type >= base10 && type <= base22; }

// What one input section needs while its entries are walked. It owns nothing: contents and index
// map are the link state's shared buffers, overwritten by the next section or input. The
// relocatable flag picks between two jobs, rewriting entries for a later link or filling in final
// values.
struct section_relocator {
  aout_final_link_state *state;
  kaz_file *input;
  kaz_section *section;
  unsigned char *contents;
  const aout_file_data *data;
  // Both arrays are indexed by the input's symbol number. A null slot is a symbol without a global
  // link entry; a map value of -1 is one that has no output index yet.
  kaz_link_entry **slots;
  const long *map;
  // Zero when the input has no slots array, which makes each index out of range and keeps the null
  // pointer from being read.
  unsigned symbol_count;
  bool relocatable;

  kaz_link_context *context() const { return state->context; }

  // The input section a section code names; false for a code past the
  // three sections.
  bool section_of_code(unsigned code, kaz_section **found) const
  {
    // For text and data the even and the odd code name the same section, so 4 and 5 are both text.
    // Codes 0 to 3 all read as absolute.
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
      *found = &kaz_abs_section;
      return true;
    case 4:
    case 5:
      *found = data->text_section;
      return true;
    case 6:
    case 7:
      *found = data->data_section;
      return true;
    case 8:
      *found = data->bss_section;
      return true;
    default:
      return fail(kaz_err_bad_value);
    }
  }

  bool field_fits(const kaz_howto *howto, kaz_vma address) const
  {
    // The address is compared first so the subtraction can't wrap. In a section of 100 bytes a
    // 4-byte field fits at 96, but at 98 only 2 bytes are left and it is refused.
    unsigned size = kaz_get_reloc_size(howto);
    return address <= section->stored_size && size <= section->stored_size - address;
  }

  bool raw_name(unsigned index, const char **name) const
  {
    aout_nlist entry;
    return aout_raw_symbol(input, index, &entry, name);
  }

  // The output index of the input's symbol INDEX for relocatable output,
  // writing its entry (when USE_ENTRY) now when it was stripped; false
  // when a report stops the link.
  bool output_index_of(unsigned index, kaz_vma address, bool use_entry, unsigned *out)
  {
    // Any value but -1 is the index the symbol got when the input's symbols were copied, and it is
    // used as it stands.
    long mapped = map[index];
    if (mapped != -1) {
      *out = static_cast<unsigned>(mapped);
      return true;
    }
    kaz_link_entry *h = use_entry ? slots[index] : nullptr;
    if (h != nullptr) {
      aout_link_entry *entry = aout_entry(h);
      // A negative index means no entry was written, for instance because the name was stripped.
      // The forced mark overrides stripping, and the flag must be cleared too or the writer would
      // return at once.
      if (entry->symbol_index < 0) {
        entry->symbol_index = aout_index_forced;
        entry->written_flag = false;
        if (!aout_link_write_other_symbol(state, h))
          return false;
      }
      *out = static_cast<unsigned>(entry->symbol_index);
      return true;
    }
    // No link entry and no output index leaves nothing to refer to. The hook decides: false stops
    // the link, true goes on with index 0.
    const char *name;
    if (!raw_name(index, &name))
      return false;
    if (!context()->hooks->report_unattached_reloc(context(), name, input, section, address))
      return false;
    *out = 0;
    return true;
  }

  // The name an overflow report gives: the entry's, the raw symbol's or
  // the section's.
  bool report_overflow(const kaz_howto *howto, bool symbol_entry, unsigned index,
                       const kaz_section *target, kaz_vma addend, kaz_vma address)
  {
    // Starts from the section's name, or an empty one without a section. A symbol entry then takes
    // the link entry's name first and the raw table's only when the slot is null.
    const char *name = target != nullptr ? target->section_name : "";
    if (symbol_entry) {
      if (slots[index] != nullptr)
        name = slots[index]->root.name;
      else if (!raw_name(index, &name))
        return false;
    }
    return context()->hooks->report_reloc_overflow(context(), name, howto->howto_name, addend,
                                                   input, section, address);
  }

  // Overflow is left to the hook, whose true lets the link go on. Any other bad status ends it.
  bool check_status(kaz_reloc_status status, const kaz_howto *howto, bool symbol_entry,
                    unsigned index, const kaz_section *target, kaz_vma addend, kaz_vma address)
  {
    switch (status) {
    case kaz_reloc_ok:
      return true;
    case kaz_reloc_overflow:
      return report_overflow(howto, symbol_entry, index, target, addend, address);
    default:
      // A field outside the section, or a relocation the table cannot do.
      return fail(kaz_err_bad_value);
    }
  }

  bool relocate_in_place(const kaz_howto *howto, kaz_vma relocation, kaz_vma address,
                         bool symbol_entry, unsigned index, const kaz_section *target)
  {
    // The relocation is an amount to add, so zero leaves the field as it is.
    if (relocation == 0)
      return true;
    // The call below gets a bare pointer and no section, so the bounds have to be checked here.
    if (!field_fits(howto, address))
      return fail(kaz_err_bad_value);
    kaz_reloc_status status = _kaz_relocate_contents(howto, input, relocation, contents + address);
    return check_status(status, howto, symbol_entry, index, target, 0, address);
  }

  // For relocatable output: the new target of an entry against symbol
  // INDEX (a definition becomes its output section) and the relocation
  // its field or addend must move by.
  bool retarget_symbol(unsigned char *entry, unsigned index, kaz_vma address, bool use_entry,
                       kaz_vma *relocation)
  {
    // Without use_entry the link entry is ignored, so even a defined symbol keeps a symbol
    // reference and goes through the index map.
    kaz_link_entry *h = use_entry ? slots[index] : nullptr;
    // A defined symbol's entry is turned into one against its output section, with the full
    // address moved into the field or addend. The symbol itself then need not be in the output
    // table.
    if (h != nullptr && (h->link_kind == link_defined || h->link_kind == link_defined_weak)) {
      kaz_section *out = h->u.def.def_section->output_section_of;
      aout_reloc_retarget(state->output, entry, aout_output_type_of(state->output, out), false);
      *relocation = aout_entry_address(h);
      return true;
    }
    unsigned new_index;
    if (!output_index_of(index, address, use_entry, &new_index))
      return false;
    // The entry still names a symbol, whose value a later link will add, so nothing moves now.
    aout_reloc_retarget(state->output, entry, new_index, true);
    *relocation = 0;
    return true;
  }

  // How far a section travels from its input address. Data at 0x2000 in the input, placed 0x100
  // into an output section at 0x5000, moves by 0x3100.
  kaz_vma section_move(const kaz_section *target) const
  {
    return aout_output_place(target) - target->section_vma;
  }

  // The final value of a section entry of code CODE for a field of HOWTO:
  // a pc-relative field also takes back the address of its own section.
  bool section_value(unsigned code, const kaz_howto *howto, kaz_section **target,
                     kaz_vma *relocation) const
  {
    if (!section_of_code(code, target))
      return false;
    *relocation = section_move(*target);
    if (howto->is_pc_relative)
      *relocation += section->section_vma;
    return true;
  }

  // The final value of a reference to symbol INDEX, or HUNDEF set.
  kaz_vma symbol_value(unsigned index, bool *hundef) const
  {
    // An undefined weak symbol quietly gives 0. A null slot or another kind that isn't a
    // definition sets the flag, which is never cleared here, so the caller must start it at false.
    kaz_link_entry *h = slots[index];
    if (h != nullptr && (h->link_kind == link_defined || h->link_kind == link_defined_weak))
      return aout_entry_address(h);
    if (h == nullptr || h->link_kind != link_undefined_weak)
      *hundef = true;
    return 0;
  }

  // When the hook returns true the caller carries on with the value 0, so one link can report
  // several undefined references.
  bool report_undefined(unsigned index, kaz_vma address)
  {
    const char *name;
    if (slots[index] != nullptr)
      name = slots[index]->root.name;
    else if (!raw_name(index, &name))
      return false;
    return context()->hooks->report_undefined(context(), name, input, section, address, true);
  }

  bool shared_output() const
  {
    return (context()->link_flags & kaz_link_flags::shared_output) != 0;
  }

  // The two forms differ in where the addend lives: a standard entry leaves it in the section
  // contents, an extended one carries it in its own last word.
  bool standard_entry(unsigned char *entry);
  bool extended_entry(unsigned char *entry);
};

// Decodes one 8-byte entry and either rewrites it and shifts its field, or computes the final
// value. The fields are read out first because the relocatable branch overwrites the same bytes.
bool section_relocator::standard_entry(unsigned char *entry)
{
  aout_reloc_fields f = aout_reloc_fields_in(input, entry);
  const kaz_howto *howto = aout_std_howto_row(f.type);
  // The 64-bit rows have no field an i386 link can fill.
  if (howto == nullptr || kaz_get_reloc_size(howto) > 4) {
    kaz_report_assertion("aoutx", __LINE__);
    return fail(kaz_err_bad_value);
  }
  bool base_relative = (f.type & 8) != 0;
  // A symbol index past the table reads as the absolute section.
  bool external = f.external && f.index < symbol_count;
  // Used only when external is false. An external entry gets that far with an index past the
  // table, and N_ABS then selects the absolute section.
  unsigned code = f.external ? unsigned{N_ABS} : f.index;
  kaz_vma address = f.address;

  if (relocatable) {
    kaz_vma relocation;
    kaz_section *target = nullptr;
    if (external) {
      if (!retarget_symbol(entry, f.index, address, true, &relocation))
        return false;
    } else {
      if (!section_of_code(code, &target))
        return false;
      // The section code stays the same, since text remains text in the output. Only the field has
      // to follow the section's move.
      aout_reloc_retarget(state->output, entry, code, false);
      relocation = section_move(target);
    }
    // The entry now counts from the start of the output section: address 0x10 in a section placed
    // at offset 0x200 becomes 0x210. The field below is still patched at the input address,
    // because the buffer holds only this section.
    state->output->file_vector->hdr_store32(address + section->offset_in_output, entry);
    // A pc-relative field is a distance, so the move of its own section comes off. If the target
    // moves by 0x300 and this section by 0x100, the field grows by 0x200; equal moves leave it
    // alone.
    if (howto->is_pc_relative)
      relocation -= section_move(section);
    return relocate_in_place(howto, relocation, address, external, f.index, target);
  }

  bool hundef = false;
  kaz_vma relocation;
  kaz_section *target = nullptr;
  if (external) {
    relocation = symbol_value(f.index, &hundef);
  } else if (!section_value(code, howto, &target, &relocation)) {
    return false;
  }
  // Undefined references are reported only for ordinary output and entries that aren't
  // base-relative. In the other cases the value 0 is used without a word.
  if (hundef && !shared_output() && !base_relative && !report_undefined(f.index, address))
    return false;
  // The addend is passed as 0 because a standard entry's addend already sits in the field.
  kaz_reloc_status status =
      kaz_link_relocate_field(howto, input, section, contents, address, relocation, 0);
  return check_status(status, howto, external, f.index, target, 0, address);
}

// Follows the same two branches as the standard form, but relocatable output changes only the
// 12-byte entry and never the section contents.
bool section_relocator::extended_entry(unsigned char *entry)
{
  aout_reloc_fields f = aout_reloc_fields_in(input, entry);
  const kaz_howto *howto = aout_ext_howto_row(f.type);
  if (howto == nullptr) {
    kaz_report_assertion("aoutx", __LINE__);
    return fail(kaz_err_bad_value);
  }
  bool base_relative = is_base_relative_ext(f.type);
  // Base-relative types name a symbol whether or not the external bit is set, so either condition
  // is enough as long as the index lies within the table.
  bool names_symbol = (f.external || base_relative) && f.index < symbol_count;
  unsigned code = f.external || base_relative ? unsigned{N_ABS} : f.index;
  kaz_vma address = f.address;
  auto addend = static_cast<kaz_vma>(f.addend);

  if (relocatable) {
    kaz_vma relocation;
    if (names_symbol) {
      // A base-relative entry doesn't use the link entry. Its symbol must already have an output
      // index from the map, or it is reported as unattached.
      if (!retarget_symbol(entry, f.index, address, !base_relative, &relocation))
        return false;
    } else {
      kaz_section *target;
      if (!section_of_code(code, &target))
        return false;
      aout_reloc_retarget(state->output, entry, code, false);
      relocation = section_move(target);
    }
    if (howto->is_pc_relative && !howto->pc_offset_included)
      relocation -= section_move(section);
    // The addend is the word at offset 8 of the entry. An addend of 0x20 with a move of 0x3100 is
    // stored as 0x3120.
    if (relocation != 0)
      state->output->file_vector->hdr_store32(addend + relocation, entry + 8);
    state->output->file_vector->hdr_store32(address + section->offset_in_output, entry);
    return true;
  }

  bool hundef = false;
  kaz_vma relocation;
  kaz_section *target = nullptr;
  if (f.external && names_symbol) {
    relocation = symbol_value(f.index, &hundef);
  } else if (base_relative) {
    // Other entries fall back to the absolute section when the index is past the table. Here the
    // value comes from the symbol itself, so there is nothing to fall back to.
    if (!names_symbol)
      return fail(kaz_err_bad_value);
    aout_nlist symbol;
    const char *name;
    if (!aout_raw_symbol(input, f.index, &symbol, &name))
      return false;
    target = aout_section_of_symbol_type(data, symbol.n_type);
    if (target == nullptr)
      return fail(kaz_err_bad_value);
    // The symbol's offset within its input section is carried over to the section's output place.
    // With text at 0 in the input and placed at 0x1400, a value of 0x30 gives 0x1430.
    relocation = aout_output_place(target) + (symbol.n_value - target->section_vma);
  } else if (!section_value(code, howto, &target, &relocation)) {
    return false;
  }
  if (hundef && !shared_output() && !base_relative && !report_undefined(f.index, address))
    return false;

  kaz_reloc_status status;
  // This type is done by hand, so the bounds check that the shared routine would need is made here
  // first.
  if (f.type == rev32) {
    if (!field_fits(howto, address))
      return fail(kaz_err_bad_value);
    // The field is read in the input's byte order but stored little-endian. What it held before is
    // added to the value, and no overflow is looked for.
    std::uint32_t field = input->file_vector->load32(contents + address);
    kaz_store_le32(field + relocation + addend, contents + address);
    status = kaz_reloc_ok;
  } else {
    status =
        kaz_link_relocate_field(howto, input, section, contents, address, relocation, addend);
  }
  return check_status(status, howto, f.external && names_symbol, f.index, target, addend,
                      address);
}

} // namespace

// Reads the section and its raw entries into the shared buffers, applies the entries one by one,
// then writes the contents and, for relocatable output, the changed entries. The reloc_pos pointer
// is the state's text or data cursor, moved past what was written.
bool aout_link_input_section(aout_final_link_state *state, kaz_file *input, kaz_section *section,
                             std::uint32_t *reloc_pos, std::uint32_t reloc_size)
{
  // Raw entries applied to contents that are already relocated would shift each field twice.
  if ((section->section_state_bits & SECTION_STATE_RELOC_DONE) != 0)
    kaz_internal_abort("aoutx", __LINE__, "aout_link_input_section");
  kaz_file *output = state->output;
  std::uint32_t size = section->stored_size;
  // An input the link did not size (one missing from its input list).
  if (size > state->contents_room || reloc_size > state->relocs_room)
    return fail(kaz_err_bad_value);
  unsigned char *contents = state->contents.get();
  unsigned char *relocs = state->relocs.get();
  if (!kaz_read_section_contents(input, section, contents, 0, size))
    return false;
  if (reloc_size != 0 && !kaz_read_at(input, static_cast<std::uint64_t>(section->relocs_pos),
                                      relocs, reloc_size))
    return false;

  aout_file_data *data = aout_data(input);
  unsigned entry_size = data->reloc_entry_size;
  bool relocatable = (state->context->link_flags & kaz_link_flags::relocatable_output) != 0;
  // Entries are decoded through the input but patched with the output's header routines in the
  // same buffer, so both files must agree on byte order. Only the 8-byte and 12-byte forms can be
  // walked.
  if (input->file_vector->header_order != output->file_vector->header_order
      || (entry_size != std_entry_size && entry_size != ext_entry_size)) {
    kaz_report_assertion("aoutx", __LINE__);
    return fail(kaz_err_bad_value);
  }
  // Relocatable output copies the entries: they must be of its form.
  if (relocatable && entry_size != aout_data(output)->reloc_entry_size) {
    kaz_report_assertion("aoutx", __LINE__);
    return fail(kaz_err_bad_value);
  }
  section_relocator relocator{state,
                              input,
                              section,
                              contents,
                              data,
                              reinterpret_cast<kaz_link_entry **>(data->link_symbol_entries),
                              state->symbol_map.get(),
                              data->link_symbol_entries == nullptr ? 0u
                                                                   : data->external_symbol_count,
                              relocatable};
  // A partial entry at the end of the table is neither applied nor copied.
  unsigned entries = reloc_size / entry_size;
  for (unsigned i = 0; i < entries; i++) {
    unsigned char *entry = relocs + std::size_t{i} * entry_size;
    bool ok = entry_size == ext_entry_size ? relocator.extended_entry(entry)
                                           : relocator.standard_entry(entry);
    if (!ok)
      return false;
  }

  // Written only after each entry succeeded, so a section that fails partway puts no contents in
  // the output.
  if (!kaz_write_section_contents(output, section->output_section_of, contents,
                                  section->offset_in_output, size))
    return false;
  // The relocator changed the entries in place, so the buffer can go out in one piece at the
  // cursor.
  if (relocatable && reloc_size != 0) {
    std::uint32_t bytes = entries * entry_size;
    if (kaz_seek_to(output, static_cast<long>(*reloc_pos), 0) != 0
        || kaz_write_bytes(relocs, bytes, output) != bytes)
      return false;
    *reloc_pos += bytes;
    const aout_file_data *out_data = aout_data(output);
    // The text table must not run into the data entries, and neither table into the symbols.
    // Passing a limit means the sizes counted earlier don't match what was written.
    if (*reloc_pos > out_data->symbols_pos
        || (reloc_pos == &state->text_reloc_pos && *reloc_pos > state->data_reloc_pos))
      kaz_report_assertion("aoutx", __LINE__);
  }
  return true;
}

// Makes one new output relocation that no input holds. The final link calls it after all symbols
// are written, so most names already have their index, and the entry lands behind those copied
// from the inputs.
bool aout_link_reloc_link_order(aout_final_link_state *state, kaz_section *section,
                                kaz_link_order *order)
{
  kaz_file *output = state->output;
  kaz_link_context *context = state->context;
  const kaz_link_reloc_request *request = order->u.reloc;
  unsigned index;
  bool external;
  if (order->order_kind == order_section_reloc) {
    external = false;
    kaz_section *target = request->target.section;
    if (target == &kaz_abs_section) {
      index = N_ABS | N_EXT;
    } else {
      if (target->owner_file != output)
        kaz_report_assertion("aoutx", __LINE__);
      index = target->output_index;
    }
  } else {
    if (order->order_kind != order_symbol_reloc)
      kaz_report_assertion("aoutx", __LINE__);
    external = true;
    // The lookup creates nothing, so an unknown name comes back null and goes to the unattached
    // report below.
    kaz_link_entry *h = kaz_link_lookup_wrapped(output, context, request->target.symbol_name,
                                                false, false, true);
    if (h != nullptr) {
      aout_link_entry *entry = aout_entry(h);
      // Not in the output table yet, so it is written now even if stripping had dropped it. Both
      // fields must be reset for the writer to take it up again.
      if (entry->symbol_index < 0) {
        entry->symbol_index = aout_index_forced;
        entry->written_flag = false;
        if (!aout_link_write_other_symbol(state, h))
          return false;
      }
      index = static_cast<unsigned>(entry->symbol_index);
    } else {
      if (!context->hooks->report_unattached_reloc(context, request->target.symbol_name, nullptr,
                                                   nullptr, 0))
        return false;
      index = 0;
    }
  }

  // Null means the output's format has no relocation for the requested code.
  const kaz_howto *howto = kaz_howto_lookup(output, request->reloc_code);
  if (howto == nullptr)
    return fail(kaz_err_bad_value);

  aout_file_data *out_data = aout_data(output);
  std::uint32_t *position;
  // Only text and data have a relocation table in a.out, so an order on another section can't be
  // carried out.
  if (section == out_data->text_section)
    position = &state->text_reloc_pos;
  else if (section == out_data->data_section)
    position = &state->data_reloc_pos;
  else
    kaz_internal_abort("aoutx", __LINE__, "aout_link_reloc_link_order");

  // Sized for the longer form; a standard entry fills the first 8 bytes, and only entry_size bytes
  // are written.
  unsigned char entry[ext_entry_size] = {};
  unsigned entry_size = out_data->reloc_entry_size;
  if (entry_size == std_entry_size) {
    aout_std_reloc_compose(output, howto, order->output_offset, index, external, entry);
    // A standard entry has no room for an addend, so a nonzero one is written into the section at
    // the order's offset. With zero the contents stay untouched.
    if (request->addend != 0) {
      unsigned size = kaz_get_reloc_size(howto);
      unique_malloc_ptr<unsigned char> field(static_cast<unsigned char *>(kaz_alloc(size)));
      if (field == nullptr)
        return false;
      // The relocation adds to what the field holds, so it must start at zero for the result to be
      // the addend alone.
      std::memset(field.get(), 0, size);
      kaz_reloc_status status = _kaz_relocate_contents(howto, output, request->addend, field.get());
      if (status == kaz_reloc_overflow) {
        const char *name = order->order_kind == order_section_reloc
                               ? request->target.section->section_name
                               : request->target.symbol_name;
        if (!context->hooks->report_reloc_overflow(context, name, howto->howto_name,
                                                   request->addend, nullptr, nullptr, 0))
          return false;
      } else if (status != kaz_reloc_ok) {
        return fail(kaz_err_bad_value);
      }
      if (!kaz_write_section_contents(output, section, field.get(), order->output_offset, size))
        return false;
    }
  } else {
    // The extended form carries the addend in the entry itself, so the section contents need no
    // write.
    aout_ext_reloc_compose(output, howto->howto_code, order->output_offset, index, external,
                           request->addend, entry);
  }
  // Advances the same cursor the input sections used, which keeps the table free of gaps.
  if (kaz_seek_to(output, static_cast<long>(*position), 0) != 0
      || kaz_write_bytes(entry, entry_size, output) != entry_size)
    return false;
  *position += entry_size;
  if (*position > out_data->symbols_pos
      || (position == &state->text_reloc_pos && *position > state->data_reloc_pos))
    kaz_report_assertion("aoutx", __LINE__);
  return true;
}
