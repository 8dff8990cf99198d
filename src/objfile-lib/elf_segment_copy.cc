// Copying an input file's segment layout to an output file, so that a file
// copied without relinking keeps its program headers: each input segment
// becomes an entry of the output's segment map holding the output sections
// of the input sections it covers.

#include <algorithm>
#include <vector>

#include "objfile-lib/elf.h"

namespace {

// Builds the output's segment map from a working copy of the input's program headers. Overlapping
// load segments are merged first; then each remaining segment gathers the input sections it
// covers, and their output sections go into one entry, or into several when they no longer fit the
// segment's range. A mark on the input sections, cleared at the start and set once a segment has
// taken them, keeps a section from being gathered again by a later segment. The finished list is
// attached to the output only at the end, so a failed allocation leaves the output's map as it
// was.
constexpr std::uint32_t PT_INTERP_TYPE = 3;
constexpr std::uint32_t PT_TLS_TYPE = 7;

// The larger of a segment's memory and file size.
std::uint32_t extent(const elf_program_header &p) { return std::max(p.p_memsz, p.p_filesz); }

bool overlaps(const elf_program_header &a, const elf_program_header &b)
{
  // Both ranges are half-open, so segments that merely touch stay separate: 0x1000 with extent
  // 0x100 does not overlap one starting at 0x1100.
  return a.p_vaddr < b.p_vaddr + extent(b) && b.p_vaddr < a.p_vaddr + extent(a);
}

bool is_core_note_section(const kaz_file *file, const kaz_section *s, const elf_program_header &p)
{
  // With both addresses zero, a place in memory says nothing, so the section's stored bytes must
  // lie wholly within the segment's file bytes.
  return file->file_format == kaz_format_core && s->section_vma == 0 && s->section_lma == 0
         && s->contents_pos >= static_cast<long>(p.p_offset)
         && static_cast<std::uint64_t>(s->contents_pos) + s->stored_size <= std::uint64_t{p.p_offset} + p.p_filesz;
}

bool in_segment(const kaz_file *file, const kaz_section *s, const elf_program_header &p)
{
  if ((s->section_state_bits & SECTION_STATE_SEGMENT_MARK) != 0 || s->output_section_of == nullptr)
    return false;
  bool tls = (s->section_flags & SECTION_TLS_DATA) != 0;
  if (!tls && p.p_type == PT_TLS_TYPE)
    return false;
  if (tls && p.p_type != PT_TLS_TYPE && p.p_type != PT_LOAD)
    return false;
  // This comes before the SECTION_ALLOC test, so a core's note section is accepted without that
  // flag.
  if (is_core_note_section(file, s, p))
    return true;
  if ((s->section_flags & SECTION_ALLOC) == 0)
    return false;
  // Segment base and section address must be of the same kind: load addresses when the segment has
  // a physical address, virtual ones otherwise.
  kaz_vma base = p.p_paddr != 0 ? p.p_paddr : p.p_vaddr;
  kaz_vma where = p.p_paddr != 0 ? s->section_lma : s->section_vma;
  // Summed in 64 bits, so a segment reaching the top of a 32-bit address space keeps its end:
  // 0xfffff000 + 0x1000 gives 0x100000000, not 0.
  std::uint64_t end = std::uint64_t{base} + p.p_memsz;
  if (where < base)
    return false;
  // A section of no size where a segment ends starts the next one.
  if (s->stored_size == 0 && p.p_memsz != 0)
    return where < end;
  return std::uint64_t{where} + s->stored_size <= end;
}

// An output section lies within the segment by its load address measured
// from BASE.
bool fits(const kaz_section *out, const elf_program_header &p, kaz_vma base)
{
  return out->section_lma >= base
         && std::uint64_t{out->section_lma} + out->stored_size <= std::uint64_t{base} + p.p_memsz;
}

} // namespace

bool copy_private_kaz_data(kaz_file *input, kaz_file *output)
{
  if (!elf_is_elf_file(input) || !elf_is_elf_file(output) || elf_data(input) == nullptr)
    return true;
  const elf_file_data *in = elf_data(input);
  const elf_file_header &ih = in->header;
  if (ih.e_phnum == 0 || in->program_headers == nullptr)
    return true;
  // in_segment refuses marked sections, so a mark left from earlier would drop its section from
  // the map.
  for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section)
    s->section_state_bits &= ~SECTION_STATE_SEGMENT_MARK;

  std::vector<elf_program_header> segments(in->program_headers, in->program_headers + ih.e_phnum);
  // An interpreter segment with file bytes but no addresses takes its virtual address from the
  // first section with contents that lies within those bytes.
  for (elf_program_header &p : segments)
    if (p.p_type == PT_INTERP_TYPE && p.p_vaddr == 0 && p.p_paddr == 0 && p.p_memsz == 0
        && p.p_filesz > 0)
      for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section)
        if ((s->section_flags & SECTION_HAS_CONTENTS) != 0 && s->contents_pos >= static_cast<long>(p.p_offset)
            && static_cast<std::uint64_t>(s->contents_pos) + s->stored_size
                   <= std::uint64_t{p.p_offset} + p.p_filesz) {
          p.p_vaddr = s->section_vma;
          break;
        }
  // The scan restarts after each merge, because the widened segment may now overlap one already
  // passed. It ends because each merge turns one load segment into PT_NULL.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < segments.size() && !merged; i++) {
      if (segments[i].p_type != PT_LOAD)
        continue;
      for (std::size_t j = 0; j < i && !merged; j++) {
        elf_program_header &earlier = segments[j];
        elf_program_header &later = segments[i];
        if (earlier.p_type != PT_LOAD || !overlaps(earlier, later))
          continue;
        kaz_vma low = std::min(earlier.p_vaddr, later.p_vaddr);
        std::uint64_t high = std::max(std::uint64_t{earlier.p_vaddr} + extent(earlier),
                                      std::uint64_t{later.p_vaddr} + extent(later));
        // The segment with the lower start survives, or the later header when both start together.
        // For 0x1000 with size 0x1000 and 0x1800 with size 0x1800, the first becomes 0x1000 with
        // size 0x2000.
        elf_program_header &keep = earlier.p_vaddr < later.p_vaddr ? earlier : later;
        elf_program_header &drop = earlier.p_vaddr < later.p_vaddr ? later : earlier;
        keep.p_vaddr = low;
        keep.p_memsz = keep.p_filesz = static_cast<std::uint32_t>(high - low);
        drop.p_type = PT_NULL;
        merged = true;
      }
    }
  }

  const elf_backend_record *backend = elf_backend(output);
  std::uint32_t page = backend->max_page_size;
  std::uint32_t phdr_total = ih.e_phnum * 32;
  elf_segment_entry *first = nullptr;
  // Points at the link to fill next, so entries are appended in program header order and the first
  // needs no special case.
  elf_segment_entry **tail = &first;
  bool phdrs_taken = false;
  for (const elf_program_header &p : segments) {
    if (p.p_type == PT_NULL)
      continue;
    std::vector<kaz_section *> members;
    for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section)
      if (in_segment(input, s, p))
        members.push_back(s);
    bool file_header = p.p_offset == 0 && p.p_filesz >= 52;
    // The segment must cover the whole program header table. Only the first load segment to do so
    // claims it, while segments of other types may claim it as well.
    bool phdrs = p.p_offset <= ih.e_phoff
                 && std::uint64_t{p.p_offset} + p.p_filesz >= std::uint64_t{ih.e_phoff} + phdr_total
                 && !(p.p_type == PT_LOAD && phdrs_taken);
    if (phdrs && p.p_type == PT_LOAD)
      phdrs_taken = true;
    // Bytes of headers ahead of the first section: with three program headers and both parts held,
    // 52 + 96 = 148.
    std::uint32_t held = (file_header ? 52 : 0) + (phdrs ? phdr_total : 0);
    kaz_vma paddr = p.p_paddr;

    std::vector<kaz_section *> outs;
    for (kaz_section *s : members)
      outs.push_back(s->output_section_of);
    // A new entry of the segment's type and flags; WITH_HEADERS gives it
    // the headers the segment holds.
    auto start_entry = [&](std::size_t capacity, bool with_headers) -> elf_segment_entry * {
      // The entry type already has room for one section pointer, so only the rest are added; the
      // test keeps a capacity of zero from wrapping around.
      std::size_t size =
          sizeof(elf_segment_entry) + sizeof(kaz_section *) * (capacity > 0 ? capacity - 1 : 0);
      auto *entry = static_cast<elf_segment_entry *>(kaz_pool_zalloc(output, size));
      if (entry == nullptr)
        return nullptr;
      entry->p_type = p.p_type;
      entry->p_flags = p.p_flags;
      entry->bits = 0x1 | 0x2;
      if (with_headers && file_header)
        entry->bits |= 0x4;
      if (with_headers && phdrs)
        entry->bits |= 0x8;
      *tail = entry;
      tail = &entry->next;
      return entry;
    };
    if (members.empty()) {
      if (p.p_type == PT_LOAD)
        kaz_error_hook("%s: warning: Empty loadable segment detected, is this intentional ?\n",
                       kaz_display_name(input));
      elf_segment_entry *entry = start_entry(0, true);
      if (entry == nullptr)
        return false;
      entry->p_paddr = paddr;
      continue;
    }
    for (kaz_section *s : members)
      s->section_state_bits |= SECTION_STATE_SEGMENT_MARK;
    // A zero physical address is replaced by the virtual one when the first output section
    // confirms it: with p_vaddr 0x8000 and 148 bytes held, its load address must be 0x8094.
    if (paddr == 0 && p.p_vaddr != 0 && (backend->backend_flags & ELF_BACKEND_NO_PADDR_RELY) == 0
        && outs[0]->section_lma != 0 && outs[0]->section_lma == p.p_vaddr + held)
      paddr = p.p_vaddr;
    // The sections of a core's notes have no addresses: they fit by their
    // place in the file.
    auto member_fits = [&](std::size_t i) {
      return fits(outs[i], p, paddr) || is_core_note_section(input, members[i], p);
    };
    bool all_fit = true;
    for (std::size_t i = 0; i < outs.size(); i++)
      all_fit = all_fit && member_fits(i);
    if (all_fit) {
      elf_segment_entry *entry = start_entry(outs.size(), true);
      if (entry == nullptr)
        return false;
      entry->p_paddr = paddr;
      std::copy(outs.begin(), outs.end(), entry->sections);
      entry->count = static_cast<unsigned>(outs.size());
      continue;
    }
    // The output sections moved: spread them over entries of the same
    // type, each a run of sections without gaps of a page or overlaps.
    auto fitting = std::find_if(outs.begin(), outs.end(),
                                [&](const kaz_section *o) { return fits(o, p, paddr); });
    kaz_vma first_lma = (fitting != outs.end() ? *fitting : outs[0])->section_lma;
    std::vector<bool> placed(outs.size(), false);
    std::size_t left = outs.size();
    bool first_entry = true;
    // Leaves room for the headers below the first section, so base plus held is the address
    // expected of it.
    kaz_vma base = first_lma - held;
    while (left > 0) {
      // LEFT is enough capacity, since at most all the unplaced sections join this entry. Only the
      // first entry carries the headers.
      elf_segment_entry *entry = start_entry(left, first_entry);
      if (entry == nullptr)
        return false;
      entry->p_paddr = base;
      const kaz_section *previous = nullptr;
      kaz_vma expected = base + (first_entry ? held : 0);
      for (std::size_t i = 0; i < outs.size(); i++) {
        if (placed[i])
          continue;
        kaz_section *o = outs[i];
        if (previous == nullptr) {
          if (o->section_lma != expected)
            kaz_internal_abort("elf", __LINE__, "copy_private_kaz_data");
        } else {
          kaz_vma end = previous->section_lma + previous->stored_size;
          // With pages of 0x1000 and a previous end of 0x2000, a section at 0x2fff joins but one
          // at 0x3000 waits for a later entry. The scan goes on past it, so sections further on
          // may still join.
          bool joins = fits(o, p, base) && o->section_lma >= end && o->section_lma - end < page;
          if (!joins)
            continue;
        }
        entry->sections[entry->count++] = o;
        placed[i] = true;
        left--;
        previous = o;
      }
      first_entry = false;
      for (std::size_t i = 0; i < outs.size(); i++)
        if (!placed[i]) {
          // The next entry starts at the first unplaced section, which therefore meets the
          // expected address, so each further round places at least one.
          base = outs[i]->section_lma;
          break;
        }
    }
  }

  bool any_paddr = false;
  for (elf_segment_entry *m = first; m != nullptr; m = m->next)
    any_paddr = any_paddr || m->p_paddr != 0;
  // One non-zero physical address is enough to keep this bit on every entry.
  if (!any_paddr)
    for (elf_segment_entry *m = first; m != nullptr; m = m->next)
      m->bits &= ~0x2u;
  elf_data(output)->segment_map = first;
  return true;
}
