// The i386 back end's last step of a dynamic link: each dynamic symbol's
// PLT entry, GOT word and copy relocation, then the ".dynamic" entries that
// name the PLT and its relocations, PLT0 and the reserved ".got.plt" words.

#include "objfile-lib/elf_i386_link.h"
#include "objfile-lib/kaz_elf_dynamic.h"

#include <cstring>

namespace {

// Turns the PLT and GOT offsets that the link has settled into the bytes the dynamic linker works
// with. The per-symbol step writes code, GOT words and relocations from the offsets in a link
// entry; the per-output step patches ".dynamic" and fills the reserved slots that the per-symbol
// code jumps back to. Both take their sections from the i386 link table and end the link through
// missing() when one they need is absent or too small.
constexpr std::uint32_t plt_entry_size = 16;

// The PLT entry and PLT0 of an executable go through absolute addresses of
// ".got.plt"; those of a shared object through %ebx, the GOT base.
constexpr unsigned char plt_entry_executable[plt_entry_size] = {
    0xff, 0x25, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0xe9, 0, 0, 0, 0};
// In both entry templates the zero fields at bytes 2, 7 and 12 take the GOT operand of the jump,
// the relocation offset to push and the displacement back to PLT0.
constexpr unsigned char plt_entry_shared[plt_entry_size] = {
    0xff, 0xa3, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0xe9, 0, 0, 0, 0};
constexpr unsigned char plt0_executable[plt_entry_size] = {
    0xff, 0x35, 0, 0, 0, 0, 0xff, 0x25, 0, 0, 0, 0, 0, 0, 0, 0};
// The displacements 4 and 8 from %ebx are already in the bytes, so this template is used without
// patching.
constexpr unsigned char plt0_shared[plt_entry_size] = {
    0xff, 0xb3, 4, 0, 0, 0, 0xff, 0xa3, 8, 0, 0, 0, 0, 0, 0, 0};

bool shared_output(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::shared_output) != 0;
}

[[noreturn]] void missing(int line, const char *function)
{
  kaz_internal_abort("elf32-i386", line, function);
}

// SECTION's contents at OFFSET, checked to hold SIZE bytes.
unsigned char *place_in(kaz_section *section, std::uint32_t offset, std::uint32_t size,
                        int line, const char *function)
{
  // Testing OFFSET first keeps the subtraction from wrapping: with 40 stored bytes, offset 32 and
  // size 16, 40 - 32 = 8 is too little and the link aborts.
  if (section == nullptr || section->memory_contents == nullptr || offset > section->stored_size
      || section->stored_size - offset < size)
    missing(line, function);
  return section->memory_contents + offset;
}

void set_output_entry_size(kaz_section *section, std::uint32_t size)
{
  kaz_section *out = section->output_section_of;
  if (out != nullptr && elf_section_of(out) != nullptr)
    elf_section_of(out)->this_header.sh_entsize = size;
}

} // namespace

bool elf_i386_finish_dynamic_symbol(kaz_file *output, kaz_link_context *context,
                                    elf_link_entry *entry, elf_symbol_fields *symbol)
{
  constexpr const char *function = "elf_i386_finish_dynamic_symbol";
  elf_i386_link_table *table = elf_i386_table_of(context);
  if (table == nullptr)
    missing(__LINE__, function);
  const kaz_target_vector *v = output->file_vector;
  bool shared = shared_output(context);
  bool regular = (entry->elf_flags & ELF_LINK_DEF_REGULAR) != 0;

  // Here plt and got are offsets, no longer the counts that the relocation scan kept, and -1 means
  // the symbol has no entry.
  if (entry->plt != -1) {
    if (entry->dynamic_index == -1 || table->plt_section == nullptr
        || table->got_plt_section == nullptr || table->plt_reloc_section == nullptr)
      missing(__LINE__, function);
    std::uint32_t plt_offset = static_cast<std::uint32_t>(entry->plt);
    // PLT0 takes the first 16 bytes and three reserved words open ".got.plt", so an entry at PLT
    // offset 32 has index 1, its GOT word at (1 + 3) * 4 = 16 and its relocation at byte 8.
    std::uint32_t index = plt_offset / plt_entry_size - 1;
    std::uint32_t got_offset = (index + 3) * 4;
    kaz_vma got_plt = kaz_elf_output_address(table->got_plt_section);
    kaz_vma plt = kaz_elf_output_address(table->plt_section);
    unsigned char *code = place_in(table->plt_section, plt_offset, plt_entry_size, __LINE__,
                                   function);
    std::memcpy(code, shared ? plt_entry_shared : plt_entry_executable, plt_entry_size);
    v->store32(shared ? got_offset : got_plt + got_offset, code + 2);
    v->store32(index * 8, code + 7);
    // The jump counts from the end of this entry, so the entry at 32 stores -48 and lands on PLT0
    // at offset 0.
    v->store32(0u - (plt_offset + plt_entry_size), code + 12);
    // Until the symbol is bound, its GOT word leads back to byte 6 of the entry, the push that
    // follows the six-byte jump.
    v->store32(plt + plt_offset + 6,
               place_in(table->got_plt_section, got_offset, 4, __LINE__, function));
    elf_reloc_fields jump{};
    jump.r_offset = got_plt + got_offset;
    jump.r_info = static_cast<std::uint32_t>(entry->dynamic_index << 8) | R_386_JUMP_SLOT;
    elf_backend(output)->size_record->rel_out(
        output, &jump, place_in(table->plt_reloc_section, index * 8, 8, __LINE__, function));
    // A symbol without a regular definition stays undefined in spite of its PLT entry; the value
    // is left alone.
    if (!regular)
      symbol->st_shndx = SHN_UNDEF;
  }

  unsigned kind = reinterpret_cast<elf_i386_link_entry *>(entry)->tls_kind;
  // General-dynamic and initial-exec TLS words are left out, because the relocations below would
  // give them an address where a TLS value belongs.
  if (entry->got != -1 && kind != TLS_KIND_GD && (kind & TLS_KIND_IE) == 0) {
    if (table->got_section == nullptr || table->got_reloc_section == nullptr)
      missing(__LINE__, function);
    // Bit 0 marks a word whose contents are already written, so 21 means the word at 20.
    std::uint32_t offset = static_cast<std::uint32_t>(entry->got) & ~1u;
    elf_reloc_fields word{};
    word.r_offset = kaz_elf_output_address(table->got_section) + offset;
    bool symbolic = (context->link_flags & kaz_link_flags::symbolic) != 0;
    bool forced_local = (entry->elf_flags & ELF_LINK_FORCED_LOCAL) != 0;
    // A shared object's own symbol that binds locally needs only the load address added, so the
    // value already in the word must stay and no symbol is named.
    if (shared && (symbolic || entry->dynamic_index == -1 || forced_local) && regular) {
      if ((entry->got & 1) == 0)
        kaz_report_assertion("elf32-i386", __LINE__);
      word.r_info = R_386_RELATIVE;
    } else {
      if ((entry->got & 1) != 0)
        kaz_report_assertion("elf32-i386", __LINE__);
      v->store32(0, place_in(table->got_section, offset, 4, __LINE__, function));
      word.r_info = static_cast<std::uint32_t>(entry->dynamic_index << 8) | R_386_GLOB_DAT;
    }
    elf_i386_append_dynamic_reloc(output, table->got_reloc_section, word);
  }

  if ((entry->elf_flags & ELF_LINK_NEEDS_COPY) != 0) {
    kaz_link_kind link_kind = entry->link.link_kind;
    if (entry->dynamic_index == -1
        || (link_kind != link_defined && link_kind != link_defined_weak)
        || table->bss_reloc_section == nullptr)
      missing(__LINE__, function);
    elf_reloc_fields copy{};
    copy.r_offset =
        entry->link.u.def.def_value + kaz_elf_output_address(entry->link.u.def.def_section);
    copy.r_info = static_cast<std::uint32_t>(entry->dynamic_index << 8) | R_386_COPY;
    elf_i386_append_dynamic_reloc(output, table->bss_reloc_section, copy);
  }

  const char *name = entry->link.root.name;
  if (std::strcmp(name, "_DYNAMIC") == 0 || std::strcmp(name, "_GLOBAL_OFFSET_TABLE_") == 0)
    symbol->st_shndx = SHN_ABS;
  return true;
}

bool elf_i386_finish_dynamic_sections(kaz_file *output, kaz_link_context *context)
{
  constexpr const char *function = "elf_i386_finish_dynamic_sections";
  elf_i386_link_table *table = elf_i386_table_of(context);
  if (table == nullptr)
    missing(__LINE__, function);
  kaz_file *owner = table->elf.dynamic_object;
  kaz_section *dynamic = owner != nullptr ? kaz_find_section(owner, ".dynamic") : nullptr;
  const kaz_target_vector *v = output->file_vector;
  const elf_size_record *sizes = elf_backend(output)->size_record;

  if (table->elf.dynamic_sections_created) {
    if (dynamic == nullptr || table->got_section == nullptr)
      missing(__LINE__, function);
    kaz_section *plt_relocs = table->plt_reloc_section;
    kaz_vma plt_relocs_address = plt_relocs != nullptr ? kaz_elf_output_address(plt_relocs) : 0;
    std::uint32_t plt_relocs_size = plt_relocs != nullptr ? plt_relocs->stored_size : 0;
    std::uint32_t size = dynamic->memory_contents != nullptr ? dynamic->stored_size : 0;
    for (std::uint32_t at = 0; at + 8 <= size; at += 8) {
      unsigned char *bytes = dynamic->memory_contents + at;
      elf_dyn_entry entry;
      sizes->dyn_in(output, bytes, &entry);
      switch (entry.d_tag) {
      case DT_PLTGOT: {
        kaz_section *out = table->got_section->output_section_of;
        entry.d_val = out != nullptr ? out->section_vma : 0;
        break;
      }
      case DT_JMPREL:
        entry.d_val = plt_relocs_address;
        break;
      case DT_PLTRELSZ:
        entry.d_val = plt_relocs_size;
        break;
      case DT_RELSZ:
        // DT_RELSZ must leave out the PLT relocations, which DT_JMPREL names: 64 bytes in all with
        // 24 for the PLT leaves 40.
        entry.d_val -= plt_relocs_size;
        break;
      case DT_REL:
        // When the PLT relocations come first in the output, the table that DT_REL names has to
        // start after them: 0x1000 with 24 bytes of them becomes 0x1018.
        if (plt_relocs != nullptr && entry.d_val == plt_relocs_address)
          entry.d_val += plt_relocs_size;
        break;
      case DT_NULL:
      default:
        // Other tags keep the value they already have and are not written back.
        continue;
      }
      sizes->dyn_out(output, &entry, bytes);
    }
    kaz_section *plt = table->plt_section;
    if (plt != nullptr && plt->stored_size > 0) {
      bool shared = shared_output(context);
      unsigned char *code = place_in(plt, 0, plt_entry_size, __LINE__, function);
      std::memcpy(code, shared ? plt0_shared : plt0_executable, plt_entry_size);
      if (!shared) {
        kaz_vma got_plt = table->got_plt_section != nullptr
                              ? kaz_elf_output_address(table->got_plt_section)
                              : 0;
        v->store32(got_plt + 4, code + 2);
        v->store32(got_plt + 8, code + 8);
      }
      set_output_entry_size(plt, 4);
    }
  }

  kaz_section *got_plt = table->got_plt_section;
  if (got_plt != nullptr && got_plt->stored_size > 0) {
    // These are the three words that the index + 3 of a PLT entry steps over. The first gets the
    // address of ".dynamic", or 0 without one; the dynamic linker fills the other two at run time.
    unsigned char *words = place_in(got_plt, 0, 12, __LINE__, function);
    v->store32(dynamic != nullptr ? kaz_elf_output_address(dynamic) : 0, words);
    v->store32(0, words + 4);
    v->store32(0, words + 8);
    set_output_entry_size(got_plt, 4);
  }
  return true;
}
