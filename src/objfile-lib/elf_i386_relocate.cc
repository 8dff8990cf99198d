// The i386 back end's relocation of one input section during a final or
// relocatable link: symbol values, the GOT, PLT and dynamic relocations the
// sizing reserved, and the rewriting of thread-local access code into the
// cheaper models an executable allows.  The TLS code table is held once as
// data: what each rewrite expects before it and what it writes.

#include "objfile-lib/elf_i386_link.h"

#include <cstring>

namespace {

// Relocates the contents of one i386 input section and emits the GOT words and dynamic relocations
// that its entries need. elf_i386_relocate_section gathers the arguments into a
// section_relocation, whose run() walks the relocations in order. For a final link, symbol_value()
// first sets entry, local, relocation and unresolved; the case for the type then turns relocation
// into the value of the field, and apply() writes it. GOT slots are shared between relocations, so
// the low bit of a slot's offset records that its words are already written. A thread-local case
// may instead rewrite instructions and use up the call relocation that follows.
bool shared_output(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::shared_output) != 0;
}

// A mask test rather than an equality, because tls_initial still has to tell the positive,
// negative and combined flavours apart after this has answered yes.
bool initial_exec_kind(unsigned kind) { return (kind & TLS_KIND_IE) != 0; }

// The bytes a TLS rewrite writes, from its start; `value_at' is where the
// 32-bit value goes, counted from the relocated place.
struct tls_rewrite {
  const char *name;
  unsigned char code[12];
  unsigned code_size;
  // Negative in each row: a rewrite begins in the instruction bytes before the relocated place, so
  // the place must lie far enough into the section. call_sequence() checks that.
  int start;
  // A negative value means that the form carries no value, and rewrite() then stores just the code
  // bytes.
  int value_at;
};

// The enumerators index tls_rewrites, so their order must match the rows of that table.
enum tls_form : unsigned { gd_sib, gd_nop, gd_short, ld_le, gd_got_sib, gd_got_nop };

// Code and value together fill exactly the sequence being replaced. In the first row 8 bytes from
// -3 end at 5, where the value goes, and the value ends at 9, the reach call_sequence() demands.
// In the second row 8 bytes from -2 end at 6 and the value ends at 10, which is why that form
// needs one more byte after the call.
constexpr tls_rewrite tls_rewrites[] = {
    {"GD to LE with SIB", {0x65, 0xa1, 0, 0, 0, 0, 0x81, 0xe8}, 8, -3, 5},
    {"GD to LE before a nop", {0x65, 0xa1, 0, 0, 0, 0, 0x81, 0xe8}, 8, -2, 6},
    {"GD to LE", {0x65, 0xa1, 0, 0, 0, 0, 0x2d}, 7, -2, 5},
    {"LDM to LE", {0x65, 0xa1, 0, 0, 0, 0, 0x90, 0x8d, 0x74, 0x26, 0x00}, 11, -2, -1},
    {"GD to IE with SIB", {0x65, 0xa1, 0, 0, 0, 0, 0x2b, 0x80}, 8, -3, 5},
    {"GD to IE", {0x65, 0xa1, 0, 0, 0, 0, 0x2b, 0x80}, 8, -2, 6},
};

// One input section being relocated.
struct section_relocation {
  kaz_file *output;
  kaz_link_context *context;
  kaz_file *input;
  kaz_section *section;
  unsigned char *contents;
  elf_reloc_fields *relocs;
  elf_symbol_fields *local_symbols;
  kaz_section **local_sections;
  // May be null; dynamic(), got() and has_got_slot() test for that before they look inside.
  elf_i386_link_table *table;
  // tls_initial casts this to elf_i386_file_data to reach the kinds of local symbols, so it must
  // be the i386 flavour of the file data.
  elf_file_data *data;
  unsigned long symbol_total;
  // Symbol indexes below this use local_symbols and local_sections; the others go through the
  // file's link entries.
  unsigned long local_count;
  // Subtracted from a global's symbol index to get its position in symbol_link_entries.
  unsigned long first_global;
  unsigned long count;
  // Set by the current relocation: the symbol, its value, whether it is
  // resolved.
  elf_link_entry *entry = nullptr;
  // At most one of entry and local is set. Both are null for a global that has no link entry, and
  // name_of_symbol() then reads the symbol from the file.
  const elf_symbol_fields *local = nullptr;
  // Starts as the symbol's value and is then changed by the relocation type's case into what
  // apply() puts in the field.
  kaz_vma relocation = 0;
  // Set when the defining section has no output section. Cases that do not need the symbol's
  // address clear it again, and apply() fails on what remains, apart from one exception for debug
  // sections.
  bool unresolved = false;

  bool shared() const { return shared_output(context); }
  bool dynamic() const { return table != nullptr && table->elf.dynamic_sections_created; }
  const kaz_target_vector *out_vector() const { return output->file_vector; }

  bool fits(kaz_vma offset, unsigned size) const
  {
    // The offset is compared first so that the unsigned subtraction cannot wrap. With 0x20 bytes
    // stored, offset 0x1e and size 4, 2 bytes remain and the answer is false.
    return offset <= section->stored_size && section->stored_size - offset >= size;
  }

  // A failed precondition of a rewrite that would put bytes outside the
  // section: reported, and the relocation fails without writing.
  bool outside(const elf_reloc_fields &r) const
  {
    kaz_report_assertion("elf32-i386", __LINE__);
    kaz_error_hook(kaz_translate("%s(%s+0x%lx): TLS code sequence runs outside the section"),
                   kaz_display_name(input), section->section_name,
                   static_cast<unsigned long>(r.r_offset));
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  // A wrong opcode is reported; the rewrite is still done.
  static void expect(bool holds, int line)
  {
    if (!holds)
      kaz_report_assertion("elf32-i386", line);
  }

  unsigned char byte(kaz_vma place) const { return contents[place]; }

  kaz_section *got() const
  {
    if (table == nullptr || table->got_section == nullptr)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_relocate_section");
    return table->got_section;
  }
  kaz_vma got_base() const
  {
    // This is the start of the output section, not of the linker's own GOT section inside it. Code
    // that wants a slot's distance from this base therefore adds offset_in_output to the slot's
    // offset.
    kaz_section *out = got()->output_section_of;
    return out != nullptr ? out->section_vma : 0;
  }
  std::int32_t *local_got() const
  {
    if (data->local_got == nullptr)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_relocate_section");
    // One offset per local symbol, indexed by symbol index.
    return static_cast<std::int32_t *>(data->local_got);
  }
  // The GOT offset slot of the current symbol.
  std::int32_t *got_slot(unsigned long index) const
  {
    // INDEX matters only when there is no entry, and it must then be a local symbol's index, since
    // it goes into the local array unchecked.
    return entry != nullptr ? &entry->got : &local_got()[index];
  }
  void put_got(std::uint32_t offset, std::uint32_t value) const
  {
    kaz_section *g = got();
    // The check covers one word, so a two-word TLS entry is checked again by the call for its
    // second word.
    if (g->memory_contents == nullptr || std::size_t{offset} + 4 > g->stored_size)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_relocate_section");
    out_vector()->store32(value, g->memory_contents + offset);
  }
  kaz_section *own_dynamic_relocs() const
  {
    kaz_section *relocs = elf_section_of(section)->dyn_reloc_section;
    if (relocs == nullptr)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_relocate_section");
    return relocs;
  }
  // -1 stands for a symbol that is not in the dynamic symbol table, and a symbol without a link
  // entry is treated the same way.
  long dynamic_index() const { return entry != nullptr ? entry->dynamic_index : -1; }
  bool has(std::uint16_t flag) const
  {
    // False for a symbol without a link entry, so a negated test such as !has(...) holds for local
    // symbols.
    return entry != nullptr && (entry->elf_flags & flag) != 0;
  }
  bool undefined_or_weak() const
  {
    return entry != nullptr
           && (entry->link.link_kind == link_undefined
               || entry->link.link_kind == link_undefined_weak);
  }

  // The name of symbol INDEX, the current relocation's.
  bool name_of_symbol(unsigned long index, const char **name) const
  {
    if (entry != nullptr) {
      *name = entry->link.root.name;
      return true;
    }
    // A global the link made no entry for is named by the file's table.
    elf_symbol_fields read{};
    // A global without a link entry is read into the stack buffer, which lives long enough because
    // just the name text leaves this method.
    const elf_symbol_fields *symbol = local;
    if (symbol == nullptr
        && (symbol = kaz_elf_read_elf_symbols(input, &data->symtab_header, 1, index, &read,
                                              nullptr, nullptr))
               == nullptr)
      return false;
    const char *text = kaz_elf_symbol_name(input, symbol);
    if (text == nullptr)
      return false;
    // Section symbols usually have an empty name, so a local symbol without one is reported by the
    // name of its section. The pointer difference recovers the symbol's index.
    if (*text == '\0' && local != nullptr) {
      kaz_section *owner = local_sections[local - local_symbols];
      text = owner != nullptr ? owner->section_name : "";
    }
    *name = text;
    return true;
  }

  // The symbol's value; false when the link must stop.
  bool symbol_value(const elf_reloc_fields &r, unsigned long index, const kaz_howto *howto)
  {
    // Cleared for each relocation, because the early returns below rely on a value of 0 and on no
    // leftover entry, local or unresolved state.
    entry = nullptr;
    local = nullptr;
    relocation = 0;
    unresolved = false;
    if (index < local_count) {
      local = &local_symbols[index];
      kaz_section *owner = local_sections[index];
      // A local symbol without a section keeps the value 0.
      if (owner == nullptr)
        return true;
      relocation = kaz_elf_local_symbol_relocation(output, local, owner, nullptr);
      // The addend against a section symbol picks out an item inside the section. Merging can move
      // items separately, so adding the section's new address would not be enough.
      if (elf_st_type(local->st_info) == STT_SECTION
          && (owner->section_flags & SECTION_MERGEABLE) != 0
          && ((owner->section_state_bits & SECTION_STATE_KIND_MASK) >> SECTION_STATE_KIND_SHIFT)
                 == kaz_contents_mergeable)
        return merged_addend(r, howto, owner);
      return true;
    }
    entry = elf_link_follow(
        static_cast<kaz_link_entry *>(data->symbol_link_entries[index - first_global]));
    if (entry == nullptr)
      return true;
    switch (entry->link.link_kind) {
    case link_defined:
    case link_defined_weak: {
      kaz_section *owner = entry->link.u.def.def_section;
      // The value stays 0 here. This is not yet an error, since a GOT or PLT relocation may never
      // use the address.
      if (owner->output_section_of == nullptr)
        unresolved = true;
      else
        relocation = entry->link.u.def.def_value + kaz_elf_output_address(owner);
      return true;
    }
    case link_undefined: {
      bool no_undefined = (context->link_flags & kaz_link_flags::no_undefined) != 0;
      // A shared object may leave a default-visibility symbol to the dynamic linker unless
      // no_undefined is set. An executable, or a symbol with any other visibility, needs the
      // definition now.
      bool fatal = !shared() || no_undefined || elf_visibility(entry->other) != STV_DEFAULT;
      if (!fatal)
        return true;
      // The hook's answer decides whether the link goes on; if it does, the symbol counts as 0.
      return context->hooks->report_undefined(context, entry->link.root.name, input, section,
                                              r.r_offset, true);
    }
    // Other kinds, undefined weak among them, are not reported and keep the value 0.
    default:
      return true;
    }
  }

  // A section symbol of a merged section: the addend in the contents names
  // a place in the merged data, which may have moved.
  bool merged_addend(const elf_reloc_fields &r, const kaz_howto *howto, kaz_section *owner)
  {
    unsigned size = kaz_get_reloc_size(howto);
    if (size != 1 && size != 2 && size != 4)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_relocate_section");
    // A place outside the section is not an error at this point: the contents stay untouched and
    // the relocation continues with the handling of its type.
    if (!fits(r.r_offset, size))
      return true;
    unsigned char *place = contents + r.r_offset;
    const kaz_target_vector *v = input->file_vector;
    kaz_vma addend = size == 1 ? *place : size == 2 ? v->load16(place) : v->load32(place);
    // A PC-relative addend is taken to be lowered by the size of the field, so the size is added
    // back to find the real place in the section. A 2-byte 0xfffe reads as -2 and names offset 0.
    // The same amount comes off again below.
    if (howto->is_pc_relative) {
      if (size == 1)
        addend = static_cast<kaz_vma>(static_cast<std::int8_t>(addend));
      else if (size == 2)
        addend = static_cast<kaz_vma>(static_cast<std::int16_t>(addend));
      addend += size;
    }
    kaz_section *merged = owner;
    // The later step adds relocation to the field again, so it is subtracted here. What remains
    // makes the sum come out at the item's merged address. The call receives a pointer to the
    // section, so the address added afterwards is that of the section it leaves there.
    addend = kaz_elf_local_symbol_value(output, local, &merged, addend) - relocation
             + kaz_elf_output_address(merged);
    if (howto->is_pc_relative)
      addend -= size;
    if (size == 1)
      *place = static_cast<unsigned char>(addend);
    else if (size == 2)
      v->store16(static_cast<std::uint16_t>(addend), place);
    else
      v->store32(addend, place);
    return true;
  }

  // Relocatable output: only a section symbol's section moves.
  bool relocatable_one(const elf_reloc_fields &r, unsigned long index, const kaz_howto *howto)
  {
    // Other symbols keep their relocation and their own value in the output, so the contents need
    // no change.
    if (index >= local_count || elf_st_type(local_symbols[index].st_info) != STT_SECTION)
      return true;
    kaz_section *owner = local_sections[index];
    if (owner == nullptr || owner->offset_in_output == 0)
      return true;
    // REL entries have no addend field. The addend sits in the contents, and the section's shift
    // has to be added there: 0x10 in a section placed at 0x200 becomes 0x210.
    unsigned size = kaz_get_reloc_size(howto);
    if (size != 1 && size != 2 && size != 4)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_relocate_section");
    if (!fits(r.r_offset, size)) {
      kaz_error_hook(kaz_translate("%s(%s+0x%lx): reloc against `%s': error %d"),
                     kaz_display_name(input), section->section_name,
                     static_cast<unsigned long>(r.r_offset), owner->section_name,
                     static_cast<int>(kaz_reloc_out_of_range));
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    unsigned char *place = contents + r.r_offset;
    const kaz_target_vector *v = input->file_vector;
    kaz_vma moved = owner->offset_in_output;
    if (size == 1)
      *place = static_cast<unsigned char>(*place + moved);
    else if (size == 2)
      v->store16(static_cast<std::uint16_t>(v->load16(place) + moved), place);
    else
      v->store32(v->load32(place) + moved, place);
    return true;
  }

  // R_386_32 and R_386_PC32 of an ALLOC section may need a run-time copy;
  // false in *APPLY when the static relocation is left to it.
  void absolute_or_pc(const elf_reloc_fields &r, unsigned long index, unsigned type, bool *apply)
  {
    *apply = true;
    // Symbol 0 names no symbol, and a section that is not loaded is not relocated at run time, so
    // the static value is enough for both.
    if (index == 0 || (section->section_flags & SECTION_ALLOC) == 0)
      return;
    bool symbolic = (context->link_flags & kaz_link_flags::symbolic) != 0;
    bool regular = has(ELF_LINK_DEF_REGULAR);
    bool needed;
    // In shared output an absolute field always depends on the load address. A PC-relative one
    // does not, unless the symbol is dynamic and may be bound to a definition elsewhere.
    if (shared())
      needed = type != R_386_PC32 || (dynamic_index() != -1 && (!symbolic || !regular));
    else
      needed = entry != nullptr && dynamic_index() != -1 && !has(ELF_LINK_NON_GOT_REFERENCE)
               && ((has(ELF_LINK_DEF_DYNAMIC) && !regular) || undefined_or_weak());
    if (!needed)
      return;
    elf_reloc_fields out{};
    // Two values at the top of the range are answers rather than offsets: ~0 drops the static
    // relocation as well, and ~0 - 1 keeps the static relocation without a run-time one.
    kaz_vma place = kaz_elf_output_offset(output, context, section, r.r_offset);
    bool skip = place == ~kaz_vma{0};
    bool moved = place == ~kaz_vma{0} - 1;
    if (skip || moved) {
      *apply = moved;
    } else {
      out.r_offset = static_cast<std::uint32_t>(place + kaz_elf_output_address(section));
      // A relocation that names the symbol leaves the field alone, since the contents already hold
      // the addend. Otherwise the link-time address is written to the field and R_386_RELATIVE
      // adds the load address to it.
      if (dynamic_index() != -1 && (type == R_386_PC32 || !shared() || !symbolic || !regular)) {
        out.r_info = static_cast<std::uint32_t>(dynamic_index() << 8) | type;
        *apply = false;
      } else {
        out.r_info = R_386_RELATIVE;
      }
    }
    // Also appended when the place was dropped or moved. The entry is then all zero, which is
    // R_386_NONE, and uses up the room reserved for it.
    elf_i386_append_dynamic_reloc(output, own_dynamic_relocs(), out);
  }

  // False, reported, when the sizing gave the symbol no GOT slot: the
  // scan never saw the relocation (one against a place the link dropped,
  // or against a global the link made no entry for).
  bool has_got_slot(const elf_reloc_fields &r, unsigned long index)
  {
    // Reads the table directly instead of calling got(), because a missing GOT is reported here as
    // bad input and not as a library fault.
    kaz_section *g = table != nullptr ? table->got_section : nullptr;
    const std::int32_t *slot = nullptr;
    if (g != nullptr && g->memory_contents != nullptr) {
      if (entry != nullptr)
        slot = &entry->got;
      else if (data->local_got != nullptr && index < local_count)
        slot = &static_cast<const std::int32_t *>(data->local_got)[index];
    }
    // Clearing the mark bit turns an unassigned -1 into -2, so one test for a negative offset
    // covers unassigned slots as well as missing ones.
    std::int32_t offset = slot != nullptr ? *slot & ~1 : -2;
    if (offset >= 0 && std::size_t(offset) + 4 <= g->stored_size)
      return true;
    const char *name = nullptr;
    if (!name_of_symbol(index, &name))
      name = "";
    kaz_error_hook(kaz_translate("%s(%s+0x%lx): no GOT entry for symbol `%s'"),
                   kaz_display_name(input), section->section_name,
                   static_cast<unsigned long>(r.r_offset), name);
    kaz_record_error(kaz_err_bad_value);
    return false;
  }

  bool got32(const elf_reloc_fields &r, unsigned long index)
  {
    if (!has_got_slot(r, index))
      return false;
    std::int32_t *slot;
    if (entry != nullptr) {
      slot = &entry->got;
      bool symbolic = (context->link_flags & kaz_link_flags::symbolic) != 0;
      bool forced_local = has(ELF_LINK_FORCED_LOCAL);
      // These are the cases in which the slot must get its link-time value here. They have to
      // agree with the conditions under which elf_i386_finish_dynamic_symbol fills the slot, or a
      // slot would be filled twice or not at all.
      bool finish_skips =
          !dynamic() || (!shared() && (forced_local || entry->dynamic_index == -1))
          || (shared() && has(ELF_LINK_DEF_REGULAR)
              && (symbolic || entry->dynamic_index == -1 || forced_local));
      if (finish_skips) {
        // The first relocation against the symbol writes the word and later ones reuse it. An
        // offset of 0x10 is stored as 0x11 afterwards and is read back as 0x10.
        if ((*slot & 1) == 0) {
          put_got(static_cast<std::uint32_t>(*slot), static_cast<std::uint32_t>(relocation));
          *slot |= 1;
        }
      } else {
        // The field needs just the slot's offset, so a symbol without an output address does no
        // harm. In the branch above the address went into the slot, and unresolved therefore stays
        // as it is.
        unresolved = false;
      }
    } else {
      slot = &local_got()[index];
      if ((*slot & 1) == 0) {
        put_got(static_cast<std::uint32_t>(*slot), static_cast<std::uint32_t>(relocation));
        // The word holds a link-time address, which the dynamic linker has to shift by the load
        // address. The test of the mark bit keeps this to one entry per slot.
        if (shared()) {
          elf_reloc_fields out{};
          out.r_offset = static_cast<std::uint32_t>(kaz_elf_output_address(got()) + *slot);
          out.r_info = R_386_RELATIVE;
          elf_i386_append_dynamic_reloc(output, table->got_reloc_section, out);
        }
        *slot |= 1;
      }
    }
    std::int32_t offset = *slot & ~1;
    if (offset == -1 || offset == -2)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_relocate_section");
    // The distance of the slot from got_base(), not its address.
    relocation = got()->offset_in_output + static_cast<std::uint32_t>(offset);
    return true;
  }

  // Writes rewrite FORM at place B, and VALUE where the form puts one.
  void rewrite(tls_form form, kaz_vma b, std::uint32_t value)
  {
    // Does no range check of its own: call_sequence() must have accepted the same place and
    // returned this form first.
    const tls_rewrite &w = tls_rewrites[form];
    unsigned char *start = contents + b + w.start;
    std::memcpy(start, w.code, w.code_size);
    if (w.value_at >= 0)
      out_vector()->store32(value, contents + b + w.value_at);
  }

  // Checks the general- or local-dynamic call sequence at the place; the
  // form it has, or false when it would run outside the section.
  bool call_sequence(const elf_reloc_fields &r, unsigned long at, bool allow_sib, bool need_nop,
                     tls_form sib_form, tls_form nop_form, tls_form plain_form,
                     tls_form *form)
  {
    kaz_vma b = r.r_offset;
    // Two bytes before the place and nine from it on cover the shortest sequence, eleven bytes in
    // all.
    if (b < 2 || !fits(b, 9))
      return outside(r);
    unsigned char type = byte(b - 2);
    unsigned char modrm = byte(b - 1);
    // The longer form has its opcode three bytes before the place, so it needs one byte more in
    // front than was checked above.
    if (allow_sib && type == 0x04) {
      if (b < 3)
        return outside(r);
      expect(byte(b - 3) == 0x8d, __LINE__);
      expect((modrm & 0xc7) == 0x05 && modrm != (4 << 3), __LINE__);
      *form = sib_form;
    } else {
      expect(type == 0x8d, __LINE__);
      expect((modrm & 0xf8) == 0x80 && (modrm & 7) != 4, __LINE__);
      // The range test comes first so that a call ending the section is not read past. The byte
      // after the call decides between the two shorter forms.
      bool nop = fits(b, 10) && byte(b + 9) == 0x90;
      // Rewrites that go through the GOT are one byte longer than the plain call sequence and
      // cannot do without the byte after it.
      if (need_nop && !fits(b, 10))
        return outside(r);
      if (need_nop)
        expect(nop, __LINE__);
      *form = nop || need_nop ? nop_form : plain_form;
    }
    expect(byte(b + 4) == 0xe8, __LINE__);
    // The caller will skip the next relocation as part of this sequence, so it is expected to be
    // the one of the call.
    expect(at + 1 < count && (relocs[at + 1].r_info & 0xff) == R_386_PLT32, __LINE__);
    return true;
  }

  // The GOT slot of a TLS access, written once with its dynamic relocations.
  std::int32_t tls_got(unsigned long index, unsigned new_type, unsigned kind)
  {
    std::int32_t *slot = got_slot(index);
    std::int32_t offset = *slot;
    // An unassigned slot of -1 is odd as well. It comes back as -2 without anything being written,
    // and tls_initial aborts on it.
    if ((offset & 1) != 0)
      return offset & ~1;
    // Symbol 0 stands for this module itself, so a symbol that is not dynamic needs its offset
    // supplied in the GOT word.
    long dynamic = dynamic_index() != -1 ? dynamic_index() : 0;
    kaz_vma base = elf_i386_dtpoff_base(context);
    elf_reloc_fields out{};
    out.r_offset = static_cast<std::uint32_t>(kaz_elf_output_address(got()) + offset);
    unsigned reloc_type = new_type == R_386_TLS_GD   ? R_386_TLS_DTPMOD32
                          : kind == TLS_KIND_IE_POS ? R_386_TLS_TPOFF
                                                    : R_386_TLS_TPOFF32;
    std::uint32_t word = 0;
    // The two types hold the offset with opposite signs. With the segment at 0x1000 and the symbol
    // at 0x1008, R_386_TLS_TPOFF gets 8 and R_386_TLS_TPOFF32 gets -8.
    if (dynamic == 0 && reloc_type == R_386_TLS_TPOFF)
      word = static_cast<std::uint32_t>(relocation - base);
    else if (dynamic == 0 && reloc_type == R_386_TLS_TPOFF32)
      word = static_cast<std::uint32_t>(base - relocation);
    put_got(static_cast<std::uint32_t>(offset), word);
    out.r_info = static_cast<std::uint32_t>(dynamic << 8) | reloc_type;
    elf_i386_append_dynamic_reloc(output, table->got_reloc_section, out);
    // A general-dynamic entry is the module word followed by the offset word. The combined kind
    // holds the R_386_TLS_TPOFF32 word first and the R_386_TLS_TPOFF word after it, so users of
    // the second one add 4.
    if (new_type == R_386_TLS_GD || kind == TLS_KIND_IE_BOTH) {
      std::uint32_t second = dynamic == 0 ? static_cast<std::uint32_t>(relocation - base) : 0;
      put_got(static_cast<std::uint32_t>(offset) + 4, second);
      // The offset within this module is fixed at link time, so a general-dynamic entry for a
      // symbol that is not dynamic needs no second relocation.
      if (new_type != R_386_TLS_GD || dynamic != 0) {
        out.r_offset += 4;
        out.r_info = static_cast<std::uint32_t>(dynamic << 8)
                     | (new_type == R_386_TLS_GD ? R_386_TLS_DTPOFF32 : R_386_TLS_TPOFF);
        elf_i386_append_dynamic_reloc(output, table->got_reloc_section, out);
      }
    }
    *slot |= 1;
    return offset;
  }

  // The GD, IE, IE_32 and GOTIE relocations.  *CONSUMED is set when the
  // call relocation that follows belongs to the rewrite; *DONE when the
  // value is already in place.
  bool tls_initial(const elf_reloc_fields &r, unsigned long at, unsigned long index,
                   unsigned type, bool *consumed, bool *done)
  {
    unsigned new_type = elf_i386_tls_transition(context, type, entry == nullptr);
    unsigned kind = TLS_KIND_NORMAL;
    if (entry != nullptr) {
      kind = reinterpret_cast<elf_i386_link_entry *>(entry)->tls_kind;
      // An executable knows the final offset of a symbol that is not dynamic, so the GOT can be
      // bypassed.
      if (!shared() && entry->dynamic_index == -1 && initial_exec_kind(kind))
        new_type = R_386_TLS_LE_32;
    } else if (data->local_got != nullptr) {
      kind = reinterpret_cast<elf_i386_file_data *>(data)->local_tls_types[index];
    }
    if (kind == TLS_KIND_IE)
      kind = TLS_KIND_IE_NEG;
    // The slot is shared by the accesses to the symbol. When another access made it an
    // initial-exec slot, this call sequence must follow and read the offset in the sign that the
    // slot holds.
    if (new_type == R_386_TLS_GD) {
      if (kind == TLS_KIND_IE_POS)
        new_type = R_386_TLS_GOTIE;
      else if (initial_exec_kind(kind))
        new_type = R_386_TLS_IE_32;
    }
    kaz_vma b = r.r_offset;
    if (new_type == R_386_TLS_LE_32) {
      *done = true;
      std::uint32_t tpoff = static_cast<std::uint32_t>(elf_i386_tpoff(context, relocation));
      // The form is checked before any byte is written, so a sequence that does not fit leaves the
      // contents unchanged.
      if (type == R_386_TLS_GD) {
        tls_form form;
        if (!call_sequence(r, at, true, false, gd_sib, gd_nop, gd_short, &form))
          return false;
        rewrite(form, b, tpoff);
        *consumed = true;
        return true;
      }
      if (type == R_386_TLS_IE) {
        if (b < 1 || !fits(b, 4))
          return outside(r);
        unsigned char modrm = byte(b - 1);
        // This form has a single byte before the value; the others have an opcode and a modrm byte
        // and so need two.
        if (modrm == 0xa1) {
          contents[b - 1] = 0xb8;
        } else {
          if (b < 2)
            return outside(r);
          unsigned char opcode = byte(b - 2);
          expect((modrm & 0xc7) == 0x05, __LINE__);
          expect(opcode == 0x8b || opcode == 0x03, __LINE__);
          if (opcode == 0x8b || opcode == 0x03) {
            contents[b - 2] = opcode == 0x8b ? 0xc7 : 0x81;
            // The register moves from the middle three bits of modrm to the low three: 0x0d holds
            // register 1 and becomes 0xc1.
            contents[b - 1] = static_cast<unsigned char>(0xc0 | ((modrm >> 3) & 7));
          }
        }
        // elf_i386_tpoff gives the distance below the thread pointer as a positive number, while
        // this access wants the signed offset, hence the negation.
        out_vector()->store32(0u - tpoff, contents + b);
        return true;
      }
      if (b < 2 || !fits(b, 4))
        return outside(r);
      unsigned char opcode = byte(b - 2);
      unsigned char modrm = byte(b - 1);
      expect((modrm & 0xc0) == 0x80 && (modrm & 7) != 4, __LINE__);
      expect(opcode == 0x8b || opcode == 0x2b || opcode == 0x03, __LINE__);
      unsigned reg = (modrm >> 3) & 7;
      if (opcode == 0x8b) {
        contents[b - 2] = 0xc7;
        contents[b - 1] = static_cast<unsigned char>(0xc0 | reg);
      } else if (opcode == 0x2b || opcode == 0x03) {
        contents[b - 2] = 0x81;
        contents[b - 1] = static_cast<unsigned char>((opcode == 0x2b ? 0xe8 : 0xc0) | reg);
      }
      // R_386_TLS_GOTIE code works with the signed offset and R_386_TLS_IE_32 code with the
      // positive distance, so just the former is negated.
      out_vector()->store32(type == R_386_TLS_GOTIE ? 0u - tpoff : tpoff, contents + b);
      return true;
    }

    // Through the GOT.  A rewrite of GD checks its code before the GOT
    // entry is made, so that a bad sequence changes nothing.
    tls_form form = gd_got_sib;
    // Both shorter forms map to the one with the extra byte, because the GOT rewrite has no
    // shorter variant.
    if (type == R_386_TLS_GD && new_type != R_386_TLS_GD
        && !call_sequence(r, at, true, true, gd_got_sib, gd_got_nop, gd_got_nop, &form))
      return false;
    std::int32_t offset = tls_got(index, new_type, kind);
    if (offset == -1 || offset == -2)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_relocate_section");
    // The code stays as it is and apply() writes the slot's position into it.
    if (new_type == type) {
      relocation = got()->offset_in_output + static_cast<std::uint32_t>(offset);
      if ((type == R_386_TLS_IE || type == R_386_TLS_GOTIE) && kind == TLS_KIND_IE_BOTH)
        relocation += 4;
      // An R_386_TLS_IE field holds the slot's absolute address, while the other types count from
      // the GOT base.
      if (type == R_386_TLS_IE)
        relocation += got_base();
      unresolved = false;
      return true;
    }
    if (type != R_386_TLS_GD)
      kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_relocate_section");
    // Must be read before rewrite() overwrites this byte.
    unsigned char modrm = byte(b - 1);
    unsigned base = form == gd_got_sib ? (modrm >> 3) & 7 : modrm & 7;
    std::uint32_t slot = static_cast<std::uint32_t>(got()->offset_in_output + offset);
    if (new_type == R_386_TLS_GOTIE && kind == TLS_KIND_IE_BOTH)
      slot += 4;
    rewrite(form, b, slot);
    kaz_vma start = b + tls_rewrites[form].start;
    // The template's last code byte gets the register that the old code used as GOT base. A modrm
    // of 0x1d in the longer form and one of 0x83 in the other both give register 3, and the byte
    // becomes 0x83.
    contents[start + 7] = static_cast<unsigned char>(0x80 | base);
    // The GOTIE word has the opposite sign of the IE_32 word, so it has to be combined with a
    // different opcode.
    if (new_type == R_386_TLS_GOTIE)
      contents[start + 6] = 0x03;
    *consumed = true;
    *done = true;
    return true;
  }

  bool local_dynamic(const elf_reloc_fields &r, unsigned long at, bool *consumed, bool *done)
  {
    // An executable has its own TLS block at a fixed distance from the thread pointer, so the call
    // is replaced. R_386_TLS_LDO_32 in code must then count from the thread pointer too, which
    // run() arranges.
    if (!shared()) {
      tls_form form;
      if (!call_sequence(r, at, false, false, ld_le, ld_le, ld_le, &form))
        return false;
      rewrite(ld_le, r.r_offset, 0);
      *consumed = true;
      *done = true;
      return true;
    }
    long offset = table->tls_module_got;
    // The whole link shares one module entry, and the low bit of its offset marks it as written,
    // just as in the slots of symbols.
    if ((offset & 1) != 0) {
      offset &= ~1L;
    } else {
      put_got(static_cast<std::uint32_t>(offset), 0);
      // The offset word stays 0, so that the call yields the start of the module's block and the
      // R_386_TLS_LDO_32 offsets can be added to it.
      put_got(static_cast<std::uint32_t>(offset) + 4, 0);
      elf_reloc_fields out{};
      out.r_offset = static_cast<std::uint32_t>(kaz_elf_output_address(got()) + offset);
      out.r_info = R_386_TLS_DTPMOD32;
      elf_i386_append_dynamic_reloc(output, table->got_reloc_section, out);
      table->tls_module_got |= 1;
    }
    relocation = got()->offset_in_output + static_cast<kaz_vma>(offset);
    unresolved = false;
    return true;
  }

  // LE_32 and LE; false in *APPLY when a dynamic relocation with a symbol
  // takes the place.
  void local_exec(const elf_reloc_fields &r, unsigned type, bool *apply)
  {
    kaz_vma base = elf_i386_dtpoff_base(context);
    if (!shared()) {
      kaz_vma tpoff = elf_i386_tpoff(context, relocation);
      // With elf_i386_tpoff giving 0x18, R_386_TLS_LE_32 gets 0x18 and R_386_TLS_LE gets -0x18.
      relocation = type == R_386_TLS_LE_32 ? tpoff : 0 - tpoff;
      return;
    }
    // The offset from the thread pointer is unknown until a shared object is loaded, so a dynamic
    // relocation is made whether or not the symbol is dynamic.
    long dynamic = dynamic_index() != -1 ? dynamic_index() : 0;
    elf_reloc_fields out{};
    out.r_offset = static_cast<std::uint32_t>(r.r_offset + kaz_elf_output_address(section));
    out.r_info = static_cast<std::uint32_t>(dynamic << 8)
                 | (type == R_386_TLS_LE_32 ? R_386_TLS_TPOFF32 : R_386_TLS_TPOFF);
    elf_i386_append_dynamic_reloc(output, own_dynamic_relocs(), out);
    // Without a symbol the field must carry the offset in the segment as the addend, with the sign
    // the dynamic type expects.
    if (dynamic != 0)
      *apply = false;
    else
      relocation = type == R_386_TLS_LE_32 ? base - relocation : relocation - base;
  }

  bool apply(const elf_reloc_fields &r, const kaz_howto *howto)
  {
    // The exception is a debug section that refers to a symbol defined in a shared library: the
    // field gets the value as it stands.
    if (unresolved
        && !((section->section_flags & SECTION_DEBUG_INFO) != 0
             && has(ELF_LINK_DEF_DYNAMIC))) {
      kaz_error_hook(kaz_translate("%s(%s+0x%lx): unresolvable relocation against symbol `%s'"),
                     kaz_display_name(input), section->section_name,
                     static_cast<unsigned long>(r.r_offset),
                     entry != nullptr ? entry->link.root.name : "");
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    kaz_reloc_status status =
        kaz_link_relocate_field(howto, input, section, contents, r.r_offset, relocation, 0);
    if (status == kaz_reloc_ok)
      return true;
    const char *name;
    if (!name_of_symbol(r.r_info >> 8, &name))
      return false;
    // Overflow goes to the linker's hook, which may let the link continue. Other failures are
    // reported here and end it.
    if (status == kaz_reloc_overflow)
      return context->hooks->report_reloc_overflow(context, name, howto->howto_name, 0, input,
                                                   section, r.r_offset);
    kaz_error_hook(kaz_translate("%s(%s+0x%lx): reloc against `%s': error %d"),
                   kaz_display_name(input), section->section_name,
                   static_cast<unsigned long>(r.r_offset), name, static_cast<int>(status));
    kaz_record_error(kaz_err_bad_value);
    return false;
  }

  bool run()
  {
    bool relocatable = (context->link_flags & kaz_link_flags::relocatable_output) != 0;
    for (unsigned long at = 0; at < count; at++) {
      const elf_reloc_fields &r = relocs[at];
      unsigned type = r.r_info & 0xff;
      unsigned long index = r.r_info >> 8;
      // These two types do not change the section contents, so they are passed over before the
      // howto lookup.
      if (type == R_386_ZUB_VTINHERIT || type == R_386_ZUB_VTENTRY)
        continue;
      const kaz_howto *howto = elf_i386_howto_of_type(type);
      if (howto == nullptr) {
        kaz_error_hook(kaz_translate("%s: invalid relocation type %d"), kaz_display_name(input),
                       static_cast<int>(type));
        kaz_record_error(kaz_err_bad_value);
        return false;
      }
      // Done before anything is indexed by the symbol number, since local_symbols, local_sections
      // and the link entries are read without further checks.
      if (index >= symbol_total
          || (index >= local_count && data->symbol_link_entries == nullptr)) {
        kaz_error_hook(kaz_translate("%s: bad symbol index: %d"), kaz_display_name(input),
                       static_cast<int>(index));
        kaz_record_error(kaz_err_bad_value);
        return false;
      }
      // Relocatable output resolves no symbols and makes no GOT, PLT or dynamic entries.
      if (relocatable) {
        if (!relocatable_one(r, index, howto))
          return false;
        continue;
      }
      if (!symbol_value(r, index, howto))
        return false;
      bool apply_static = true;
      bool consumed = false;
      bool done = false;
      switch (type) {
      case R_386_GOT32:
        if (!got32(r, index))
          return false;
        break;
      case R_386_GOTOFF:
        relocation -= got_base();
        break;
      case R_386_GOTPC:
        // The symbol's own value is discarded, so it does not matter whether it could be resolved.
        relocation = got_base();
        unresolved = false;
        break;
      case R_386_PLT32:
        // Without a PLT entry the relocation goes straight to the symbol's value, as for a local
        // function.
        if (entry != nullptr && entry->plt != -1 && table != nullptr
            && table->plt_section != nullptr) {
          relocation = kaz_elf_output_address(table->plt_section) + static_cast<kaz_vma>(entry->plt);
          unresolved = false;
        }
        break;
      case R_386_32:
      case R_386_PC32:
        absolute_or_pc(r, index, type, &apply_static);
        break;
      case R_386_TLS_IE:
        // The field will hold the absolute address of a GOT slot, which moves with the load
        // address of a shared object.
        if (shared()) {
          elf_reloc_fields out{};
          out.r_offset = static_cast<std::uint32_t>(r.r_offset + kaz_elf_output_address(section));
          out.r_info = R_386_RELATIVE;
          elf_i386_append_dynamic_reloc(output, own_dynamic_relocs(), out);
        }
        [[fallthrough]];
      case R_386_TLS_GD:
      case R_386_TLS_IE_32:
      case R_386_TLS_GOTIE:
        if (!tls_initial(r, at, index, type, &consumed, &done))
          return false;
        break;
      case R_386_TLS_LDM:
        if (!local_dynamic(r, at, &consumed, &done))
          return false;
        break;
      case R_386_TLS_LDO_32:
        // In an executable's code R_386_TLS_LDM was rewritten to yield the thread pointer, so the
        // offset counts from there. Elsewhere it counts from the start of the segment: 0x1008 with
        // the segment at 0x1000 gives 8.
        if (!shared() && (section->section_flags & SECTION_CODE) != 0)
          relocation = 0 - elf_i386_tpoff(context, relocation);
        else
          relocation -= elf_i386_dtpoff_base(context);
        break;
      case R_386_TLS_LE_32:
      case R_386_TLS_LE:
        local_exec(r, type, &apply_static);
        break;
      default:
        break;
      }
      // The rewrite has overwritten the call, so applying its relocation would damage the new
      // instructions.
      if (consumed && at + 1 < count)
        at += 1;
      if (done || !apply_static)
        continue;
      if (!apply(r, howto))
        return false;
    }
    return true;
  }
};

} // namespace

// Offsets within the module count from this address, the start of the TLS segment; 0 when the link
// has no ELF table.
kaz_vma elf_i386_dtpoff_base(kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  return table != nullptr ? table->tls_segment.start : 0;
}

kaz_vma elf_i386_tpoff(kaz_link_context *context, kaz_vma address)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr)
    return 0;
  const elf_tls_segment &tls = table->tls_segment;
  // The thread pointer sits at the end of the segment once its size is rounded up to its
  // alignment. With size 0x14, align_log2 4, start 0x1000 and address 0x1008, the size rounds to
  // 0x20 and the result is 0x18.
  kaz_vma align = kaz_vma{1} << tls.align_log2;
  kaz_vma rounded = (tls.size + align - 1) & ~(align - 1);
  return rounded + tls.start - address;
}

bool elf_i386_relocate_section(kaz_file *output, kaz_link_context *context, kaz_file *input,
                               kaz_section *section, unsigned char *contents,
                               elf_reloc_fields *relocs, elf_symbol_fields *local_symbols,
                               kaz_section **local_sections)
{
  elf_file_data *data = elf_data(input);
  // An ELF32 symbol takes 16 bytes, so a table of 0x40 bytes holds four.
  unsigned long total = data->symtab_header.sh_size / 16;
  unsigned long locals = data->bad_symbol_table ? total : data->symtab_header.sh_info;
  // sh_info comes from the input file, and a value beyond the table would make indexes without a
  // symbol look local.
  if (locals > total)
    locals = total;
  // The initializers follow the order of the members, so a field added or moved in
  // section_relocation must be matched here. Members with defaults come last and are left out.
  section_relocation run{output,
                         context,
                         input,
                         section,
                         contents,
                         relocs,
                         local_symbols,
                         local_sections,
                         elf_i386_table_of(context),
                         data,
                         total,
                         locals,
                         data->bad_symbol_table ? 0 : locals,
                         std::size_t{section->reloc_total}
                             * elf_backend(input)->size_record->relocs_per_entry};
  return run.run();
}

void elf_i386_append_dynamic_reloc(kaz_file *output, kaz_section *relocs,
                                   const elf_reloc_fields &entry)
{
  // An ELF32 REL entry takes 8 bytes. With 0x18 bytes stored and two entries present, the third
  // still fits; a fourth aborts.
  if (relocs == nullptr || relocs->memory_contents == nullptr
      || (std::size_t{relocs->reloc_total} + 1) * 8 > relocs->stored_size)
    kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_append_dynamic_reloc");
  elf_backend(output)->size_record->rel_out(output, &entry,
                                            relocs->memory_contents + relocs->reloc_total * 8);
  // The count is also the index of the next free entry, so it goes up after the entry is written.
  relocs->reloc_total += 1;
}
