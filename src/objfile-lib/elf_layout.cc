// Laying out an ELF file being written: the ELF header is prepared, the
// section headers made and numbered, the symbol table built, the allocated
// sections grouped into segments (or the segments of an input file
// copied), and every section and table given its file offset; then the
// relocations, contents, section names and headers are written.

#include <algorithm>
#include <cstring>
#include <vector>

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_tables.h"
#include "objfile-lib/elf_strtab.h"
#include "objfile-lib/kaz_arch.h"

namespace {

// Computes file offsets in passes. kaz_elf_write_object drives the work: unless a layout was
// already done, kaz_elf_compute_file_positions numbers the sections, maps them to segments, places
// them, then places the symbol tables. The running offset travels between steps in
// next_file_position, so the order of the calls matters. Headers whose place must wait carry
// no_offset until a later step fills them in, relocation sections last. Program header room may be
// reserved early through kaz_elf_headers_size, and the segment pass must then fit in it.
constexpr std::uint32_t header_bytes = 52;
constexpr std::uint32_t phdr_bytes = 32;
// Marks a header that has no place yet. kaz_elf_place_section adds no size to it,
// kaz_elf_assign_reloc_positions looks for it, and kaz_elf_write_object skips headers that still
// carry it.
constexpr std::uint32_t no_offset = 0xffffffff;

// Segment-entry bits.
enum : std::uint32_t {
  // When set, the entry's own p_flags are used and the sections' flags do not widen them.
  segment_flags_given = 0x1,
  // When set, p_paddr comes from the entry and is not lowered to make room for headers in front of
  // the first section.
  segment_paddr_given = 0x2,
  segment_has_file_header = 0x4,
  segment_has_phdrs = 0x8,
};

bool is_relocatable(const kaz_file *file)
{
  return (file->file_flags & (FILE_EXECUTABLE | FILE_DYNAMIC)) == 0
         && file->file_format != kaz_format_core;
}

std::uint32_t page_size(const kaz_file *file) { return elf_backend(file)->max_page_size; }

bool demand_paged(const kaz_file *file) { return (file->file_flags & FILE_DEMAND_PAGED) != 0; }

// VALUE rounded up to ALIGN (a power of two); all ones when that overflows.
std::uint32_t round_up(std::uint32_t value, std::uint32_t align)
{
  if (align <= 1)
    return value;
  // The sum is made in 64 bits so that a carry shows. 0x1001 with align 0x1000 gives 0x2000, while
  // 0xfffff001 would give 0x100000000 and so returns all ones.
  std::uint64_t rounded = (std::uint64_t{value} + align - 1) & ~std::uint64_t{align - 1};
  return rounded > 0xffffffff ? 0xffffffff : static_cast<std::uint32_t>(rounded);
}

// The smallest offset not below OFFSET that is congruent to ADDRESS
// modulo ALIGN.
std::uint32_t congruent(std::uint32_t offset, kaz_vma address, std::uint32_t align)
{
  if (align == 0)
    return offset;
  // For offset 0xf4, address 0x8048100 and align 0x1000 the difference modulo 0x1000 is 0xc, so
  // the result is 0x100, which shares its low 12 bits with the address.
  return offset + ((address - offset) % align);
}

unsigned output_index(const kaz_section *section)
{
  return elf_section_of(section)->section_index;
}

elf_segment_entry *new_segment(kaz_file *file, unsigned count)
{
  // The entry's type already has room for one section pointer, so only COUNT - 1 more are added,
  // and a count of 0 still gets the whole structure. The memory belongs to the file's pool, so
  // nothing here frees it.
  std::size_t size =
      sizeof(elf_segment_entry) + sizeof(kaz_section *) * (count > 0 ? count - 1 : 0);
  return static_cast<elf_segment_entry *>(kaz_pool_zalloc(file, size));
}

// Copies the section pointers into the entry, so a caller may pass the address of a local variable
// or of a vector that goes away.
elf_segment_entry *segment_of(kaz_file *file, std::uint32_t type, kaz_section *const *sections,
                              unsigned count)
{
  elf_segment_entry *entry = new_segment(file, count);
  if (entry == nullptr)
    return nullptr;
  entry->p_type = type;
  entry->count = count;
  std::copy(sections, sections + count, entry->sections);
  return entry;
}

bool is_load(const kaz_section *s) { return (s->section_flags & SECTION_LOAD) != 0; }
bool is_tls(const kaz_section *s) { return (s->section_flags & SECTION_TLS_DATA) != 0; }

// Clears the pointer after the delete, so that the file does not keep a table that is gone.
// Preparing the headers again starts with this call, which releases the names of an earlier
// attempt.
void drop_section_names(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  elf_strtab_delete(static_cast<elf_string_table *>(data->section_names));
  data->section_names = nullptr;
}

} // namespace

// Sorts by load address, then virtual address. At equal addresses, sections neither loaded nor
// thread-local come last, which keeps zero-filled memory behind file contents. Among the others an
// unloaded section counts as size 0, so an unloaded thread-local section goes before a loaded one
// of 0x10 bytes at the same address. The output index settles what is left, so the section numbers
// must be assigned before this is used.
bool kaz_elf_section_order(const kaz_section *a, const kaz_section *b)
{
  if (a->section_lma != b->section_lma)
    return a->section_lma < b->section_lma;
  if (a->section_vma != b->section_vma)
    return a->section_vma < b->section_vma;
  bool a_plain = !is_load(a) && !is_tls(a);
  bool b_plain = !is_load(b) && !is_tls(b);
  if (a_plain != b_plain)
    return b_plain;
  if (a_plain && output_index(a) != output_index(b))
    return output_index(a) < output_index(b);
  std::uint32_t a_size = is_load(a) ? a->stored_size : 0;
  std::uint32_t b_size = is_load(b) ? b->stored_size : 0;
  if (a_size != b_size)
    return a_size < b_size;
  return output_index(a) < output_index(b);
}

// Fills the ELF header fields known before layout and starts a new section name table. The program
// header fields stay zero unless kaz_elf_assign_segment_positions sets them. On failure the new
// table stays attached, and kaz_elf_compute_file_positions drops it.
bool kaz_elf_prepare_headers(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  drop_section_names(file);
  auto *names = elf_strtab_new();
  if (names == nullptr)
    return false;
  data->section_names = names;
  elf_file_header &h = data->header;
  std::memset(h.e_ident, 0, sizeof h.e_ident);
  h.e_ident[0] = 0x7f;
  h.e_ident[1] = 'E';
  h.e_ident[2] = 'L';
  h.e_ident[3] = 'F';
  h.e_ident[EI_CLASS] = ELFCLASS32;
  h.e_ident[EI_DATA] = file->file_vector->data_order == kaz_byte_order::big ? ELFDATA2MSB
                                                                             : ELFDATA2LSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  // The dynamic flag is tested first, so a file that is both dynamic and executable becomes
  // ET_DYN.
  if ((file->file_flags & FILE_DYNAMIC) != 0)
    h.e_type = ET_DYN;
  else if ((file->file_flags & FILE_EXECUTABLE) != 0)
    h.e_type = ET_EXEC;
  else if (file->file_format == kaz_format_core)
    h.e_type = ET_CORE;
  else
    h.e_type = ET_REL;
  h.e_machine = kaz_arch_number(file) == 0 ? EM_NONE : elf_backend(file)->elf_machine;
  h.e_version = EV_CURRENT;
  h.e_ehsize = header_bytes;
  h.e_phoff = 0;
  h.e_phnum = 0;
  h.e_phentsize = 0;
  h.e_entry = file->entry_address;
  h.e_shentsize = 40;
  const char *table_names[] = {".symtab", ".strtab", ".shstrtab"};
  elf_section_header *headers[] = {&data->symtab_header, &data->strtab_header,
                                   &data->shstrtab_header};
  for (int i = 0; i < 3; i++) {
    std::uint32_t index = elf_strtab_intern(names, table_names[i], false);
    if (index == elf_strtab_failed)
      return false;
    headers[i]->sh_name = index;
  }
  return true;
}

// Gives the header and its owning section the same offset and returns the first byte after it.
// Offset 0x1f5, alignment 16 and size 0x20 give a place at 0x200 and return 0x220. A SHT_NOBITS
// section gets an offset but takes no file space.
std::uint32_t kaz_elf_place_section(elf_section_header *header, std::uint32_t offset, bool align)
{
  if (align && header->sh_addralign > 1)
    offset = round_up(offset, header->sh_addralign);
  header->sh_offset = offset;
  if (header->owner_section != nullptr)
    header->owner_section->contents_pos = offset;
  if (header->sh_type != SHT_NOBITS && offset != no_offset)
    offset += header->sh_size;
  return offset;
}

namespace {

bool compute_file_positions(kaz_file *file, kaz_link_context *context);

} // namespace

// Does its work once per file: output_started is set only after a complete layout, so a failed one
// can be tried again and a finished one is not redone.
bool kaz_elf_compute_file_positions(kaz_file *file, kaz_link_context *context)
{
  if (file->output_started)
    return true;
  // A layout that fails gives its section names back: the file may be
  // closed without its format's clean-up, or laid out again.
  if (compute_file_positions(file, context))
    return true;
  drop_section_names(file);
  return false;
}

namespace {

bool compute_file_positions(kaz_file *file, kaz_link_context *context)
{
  const elf_backend_record *backend = elf_backend(file);
  if (!kaz_elf_prepare_headers(file))
    return false;
  if (backend->post_process_headers != nullptr)
    backend->post_process_headers(file);
  bool failed = false;
  kaz_map_over_sections(file, kaz_elf_fake_section, &failed);
  if (failed || !kaz_elf_assign_section_numbers(file))
    return false;
  elf_file_data *data = elf_data(file);
  // Symbols are mapped and written here only without a link context; a caller that passes one gets
  // no symbol tables placed by this function.
  bool with_symbols = context == nullptr && file->symbol_count != 0;
  kaz_string_table *strings = nullptr;
  if (with_symbols
      && (!kaz_elf_map_symbols(file)
          || !kaz_elf_write_symbols(file, &strings, is_relocatable(file))))
    return false;
  if (context == nullptr) {
    kaz_map_over_sections(file, kaz_elf_set_group_contents, &failed);
    if (failed) {
      kaz_strtab_destroy(strings);
      return false;
    }
  }
  elf_section_header &shstrtab = data->shstrtab_header;
  shstrtab.sh_type = SHT_STRTAB;
  shstrtab.sh_flags = shstrtab.sh_addr = shstrtab.sh_entsize = 0;
  shstrtab.sh_link = shstrtab.sh_info = 0;
  // The size is read after the section headers, symbols and groups are made, and before positions
  // are assigned, because the table's place and whatever follows it depend on this size.
  shstrtab.sh_size = elf_strtab_size(static_cast<elf_string_table *>(data->section_names));
  shstrtab.sh_addralign = 1;

  if (!kaz_elf_assign_positions_except_relocs(file)) {
    kaz_strtab_destroy(strings);
    return false;
  }
  // These tables were left out of the main pass, so they land after the section header table,
  // where next_file_position now points. The extended index table is placed only when it has a
  // size. The strings live in a separate table, so they are written now, before it is destroyed.
  if (with_symbols) {
    std::uint32_t offset = data->next_file_position;
    offset = kaz_elf_place_section(&data->symtab_header, offset, true);
    if (data->shndx_header.sh_size != 0)
      offset = kaz_elf_place_section(&data->shndx_header, offset, true);
    offset = kaz_elf_place_section(&data->strtab_header, offset, true);
    data->next_file_position = offset;
    bool written = kaz_seek_to(file, data->strtab_header.sh_offset, 0) == 0
                   && kaz_strtab_write(file, strings);
    kaz_strtab_destroy(strings);
    if (!written)
      return false;
  }
  file->output_started = true;
  return true;
}

} // namespace

// Returns the bytes to reserve for program headers and remembers the answer, which later layout
// treats as a fixed limit. With a segment map the entries are counted, otherwise the number is
// estimated from the section names.
std::uint32_t get_program_header_size(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  if (data->program_header_bytes != 0)
    return data->program_header_bytes;
  unsigned segments = 0;
  if (data->segment_map != nullptr) {
    for (elf_segment_entry *m = data->segment_map; m != nullptr; m = m->next)
      segments++;
  } else {
    // Starts from two loads. A loaded ".interp" adds two, matching the two entries the mapping
    // makes for it, and thread-local data adds one however many sections it has. With ".interp",
    // ".dynamic" and thread-local data that is 2 + 2 + 1 + 1 = 6 headers, or 192 bytes.
    segments = 2;
    bool tls = false;
    for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
      const char *name = s->section_name;
      if (std::strcmp(name, ".interp") == 0 && is_load(s))
        segments += 2;
      else if (std::strcmp(name, ".dynamic") == 0)
        segments += 1;
      else if (std::strcmp(name, ".eh_frame_hdr") == 0)
        segments += 1;
      else if (std::strncmp(name, ".note", 5) == 0 && is_load(s))
        segments += 1;
      tls = tls || is_tls(s);
    }
    if (tls)
      segments++;
  }
  data->program_header_bytes = segments * phdr_bytes;
  return data->program_header_bytes;
}

// Builds the segment map from the allocated sections, unless the file already has a map or has no
// sections. The list is stored in the file data only at the end, so a failure halfway leaves no
// partial map behind.
bool kaz_elf_map_sections_to_segments(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  if (data->segment_map != nullptr || file->section_total == 0)
    return true;
  std::vector<kaz_section *> sections;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    if ((s->section_flags & SECTION_ALLOC) != 0)
      sections.push_back(s);
  if (sections.size() > file->section_total)
    kaz_report_assertion("elf", __LINE__);
  std::stable_sort(sections.begin(), sections.end(), kaz_elf_section_order);

  elf_segment_entry *first = nullptr;
  elf_segment_entry **tail = &first;
  auto append = [&](elf_segment_entry *entry) {
    if (entry == nullptr)
      return false;
    *tail = entry;
    tail = &entry->next;
    return true;
  };

  // The entry for the program headers must come before the loads, as ELF requires. It has no
  // sections, so its address is filled in by the second pass of kaz_elf_assign_segment_positions.
  kaz_section *interp = kaz_find_section(file, ".interp");
  if (interp != nullptr && is_load(interp)) {
    elf_segment_entry *phdr = segment_of(file, 6, nullptr, 0);
    if (!append(phdr))
      return false;
    phdr->p_flags = 0x4 | 0x1;
    phdr->bits = segment_flags_given | segment_has_phdrs;
    if (!append(segment_of(file, 3, &interp, 1)))
      return false;
  }

  std::uint32_t page = page_size(file);
  // If no size was reserved, room for a single program header is assumed.
  std::uint32_t phdr_size = data->program_header_bytes != 0 ? data->program_header_bytes : 32;
  bool headers_in_segment = true;
  // The headers join the first load only if the file is demand paged and there is room below the
  // first section in its page. With 192 bytes (0xc0) and 0x1000 pages, a section at 0x80480f4
  // leaves 0xf4 bytes and qualifies, while one at 0x8048000 leaves none.
  if (!demand_paged(file) || sections.empty() || sections[0]->section_lma < phdr_size
      || sections[0]->section_lma % page < phdr_size % page)
    headers_in_segment = false;

  std::size_t start = 0;
  bool writable = false;
  // Turns the sorted run from START up to END into one load. The header bits can go only to the
  // run that starts at index 0, since the flag is cleared after the first call.
  auto close_load = [&](std::size_t end) {
    elf_segment_entry *entry = segment_of(file, PT_LOAD, sections.data() + start,
                                          static_cast<unsigned>(end - start));
    if (entry == nullptr)
      return false;
    if (start == 0 && headers_in_segment)
      entry->bits |= segment_has_file_header | segment_has_phdrs;
    headers_in_segment = false;
    return append(entry);
  };
  for (std::size_t i = 0; i < sections.size(); i++) {
    kaz_section *s = sections[i];
    if (i == start) {
      writable = (s->section_flags & SECTION_READONLY) == 0;
      continue;
    }
    kaz_section *last = sections[i - 1];
    // A load has one distance between its load and virtual addresses, so a section with another
    // distance needs a new one.
    bool split = s->section_lma - s->section_vma != last->section_lma - last->section_vma;
    // Splits when at least a page boundary's worth of space would be wasted. With 0x1000 pages, if
    // the last section ends at 0x8049234, which rounds to 0x804a000, a section at 0x804a000 stays
    // in the load and one at 0x804a010, rounding to 0x804b000, starts another.
    if (!split)
      split = round_up(last->section_lma + last->stored_size, page)
              < round_up(s->section_lma, page);
    // Within a load, file contents come first and zero-filled memory after them, so a loaded
    // section cannot follow an unloaded one.
    if (!split)
      split = !is_load(last) && is_load(s);
    // The first writable section after read-only ones starts a new load, unless it shares a page
    // with the last byte before it. After a section ending at 0x8049234, one at 0x8049240 stays
    // and makes the whole load writable, while one at 0x804a000 splits.
    if (!split && demand_paged(file))
      split = !writable && (s->section_flags & SECTION_READONLY) == 0
              && (last->section_lma + last->stored_size - 1) / page != s->section_lma / page;
    if (split) {
      if (!close_load(i))
        return false;
      start = i;
      writable = (s->section_flags & SECTION_READONLY) == 0;
      continue;
    }
    if ((s->section_flags & SECTION_READONLY) == 0)
      writable = true;
  }
  if (!sections.empty() && !close_load(sections.size()))
    return false;

  kaz_section *dynamic = kaz_find_section(file, ".dynamic");
  if (dynamic != nullptr && is_load(dynamic) && !append(segment_of(file, 2, &dynamic, 1)))
    return false;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    if (is_load(s) && std::strncmp(s->section_name, ".note", 5) == 0
        && !append(segment_of(file, 4, &s, 1)))
      return false;
  std::vector<kaz_section *> tls;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    if (is_tls(s)) {
      // Thread-local sections share one segment, so they are expected to be neighbours in the
      // section list.
      if (!tls.empty() && tls.back()->next_section != s)
        kaz_report_assertion("elf", __LINE__);
      tls.push_back(s);
    }
  if (!tls.empty()) {
    elf_segment_entry *entry = segment_of(file, 7, tls.data(), static_cast<unsigned>(tls.size()));
    if (!append(entry))
      return false;
    // Gives the flags explicitly; otherwise a writable thread-local section would add the write
    // bit.
    entry->p_flags = 0x4;
    entry->bits |= segment_flags_given;
  }
  kaz_section *eh = data->eh_frame_header_section;
  if (eh != nullptr && eh->output_section_of != nullptr && is_load(eh->output_section_of)) {
    kaz_section *out = eh->output_section_of;
    if (!append(segment_of(file, 0x6474e550, &out, 1)))
      return false;
  }
  data->segment_map = first;
  return true;
}

// Walks the segment map twice: the first pass places the loads and gives their sections offsets,
// the second places the other segments from those offsets. It then writes the program headers
// right behind the ELF header and leaves the end of the segments' contents in next_file_position.
bool kaz_elf_assign_segment_positions(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  if (data->segment_map == nullptr) {
    if (!kaz_elf_map_sections_to_segments(file))
      return false;
  } else {
    for (elf_segment_entry *m = data->segment_map; m != nullptr; m = m->next) {
      if (m->p_type != PT_LOAD)
        continue;
      // A map that was already present may list sections without SECTION_ALLOC. They are squeezed
      // out of the loads in place, with the order of the rest kept; a load can end up with no
      // sections.
      unsigned kept = 0;
      for (unsigned i = 0; i < m->count; i++)
        if ((m->sections[i]->section_flags & SECTION_ALLOC) != 0)
          m->sections[kept++] = m->sections[i];
      m->count = kept;
    }
  }
  unsigned segments = 0;
  for (elf_segment_entry *m = data->segment_map; m != nullptr; m = m->next)
    segments++;
  elf_file_header &h = data->header;
  h.e_phoff = header_bytes;
  h.e_phentsize = phdr_bytes;
  h.e_phnum = segments;
  if (segments == 0)
    return true;
  // Reserved room is used in full, because the size may already have been given out. With 192
  // bytes reserved there are 6 slots, so 5 segments leave one zeroed entry at the end, counted in
  // e_phnum. Needing a seventh is an error.
  unsigned slots = segments;
  if (data->program_header_bytes != 0) {
    slots = data->program_header_bytes / phdr_bytes;
    if (slots < segments) {
      kaz_error_hook("%s: Not enough room for program headers (allocated %u, need %u)",
                     kaz_display_name(file), slots, segments);
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
  }
  h.e_phnum = slots;
  auto *phdrs = static_cast<elf_program_header *>(
      kaz_pool_zalloc(file, sizeof(elf_program_header) * slots));
  if (phdrs == nullptr)
    return false;

  bool core = file->file_format == kaz_format_core;
  bool paged = demand_paged(file);
  std::uint32_t page = page_size(file);
  std::uint32_t phdr_space = slots * phdr_bytes;
  std::uint32_t offset = header_bytes + phdr_space;
  kaz_vma phdrs_vaddr = 0;
  kaz_vma phdrs_paddr = 0;
  bool phdrs_placed = false;
  elf_program_header *p = phdrs;
  for (elf_segment_entry *m = data->segment_map; m != nullptr; m = m->next, p++) {
    // The note segment of a core file keeps its order, since its first section is treated
    // differently from the rest below.
    if (m->count > 1 && !(core && m->p_type == 4))
      std::stable_sort(m->sections, m->sections + m->count, kaz_elf_section_order);
    p->p_type = m->p_type;
    if ((m->bits & segment_flags_given) != 0)
      p->p_flags = m->p_flags;
    // A load's file offset must match its address modulo the page size for the file to be mapped.
    // Without demand paging the strictest alignment among its sections is enough. With six program
    // headers the offset starts at 52 + 192 = 0xf4, and a first section at 0x8048100 moves it to
    // 0x100.
    if (p->p_type == PT_LOAD && m->count > 0
        && (m->sections[0]->section_flags & SECTION_ALLOC) != 0) {
      std::uint32_t align = page;
      if (!paged) {
        unsigned power = 0;
        for (unsigned i = 0; i < m->count; i++)
          power = std::max(power, m->sections[i]->align_log2);
        align = std::uint32_t{1} << power;
      }
      offset = congruent(offset, m->sections[0]->section_vma, align);
    }
    p->p_vaddr = m->count > 0 ? m->sections[0]->section_vma : 0;
    if ((m->bits & segment_paddr_given) != 0)
      p->p_paddr = m->p_paddr;
    else
      p->p_paddr = m->count > 0 ? m->sections[0]->section_lma : 0;
    // Loads in a paged file keep the page size. A segment with sections otherwise starts at 0 and
    // is raised to its sections' largest alignment in the loop below.
    if (p->p_type == PT_LOAD && paged)
      p->p_align = page;
    else if (m->count == 0)
      p->p_align = 4;
    else
      p->p_align = 0;

    if ((m->bits & segment_has_file_header) != 0) {
      if ((m->bits & segment_flags_given) == 0)
        p->p_flags |= 0x4;
      p->p_offset = 0;
      p->p_filesz = p->p_memsz = header_bytes;
      if (m->count > 0) {
        if (p->p_type != PT_LOAD)
          kaz_report_assertion("elf", __LINE__);
        // The headers sit in memory just below the first section, so its address must be at least
        // the offset or the subtraction would go below zero. With the first section at 0x8048100
        // and offset 0x100, the segment starts at 0x8048000.
        if (p->p_vaddr < offset) {
          kaz_error_hook("%s: Not enough room for program headers, try linking with -N",
                         kaz_display_name(file));
          kaz_record_error(kaz_err_bad_value);
          return false;
        }
        p->p_vaddr -= offset;
        if ((m->bits & segment_paddr_given) == 0)
          p->p_paddr -= offset;
      }
    }
    if ((m->bits & segment_has_phdrs) != 0) {
      if ((m->bits & segment_flags_given) == 0)
        p->p_flags |= 0x4;
      if ((m->bits & segment_has_file_header) == 0) {
        p->p_offset = header_bytes;
        if (m->count > 0) {
          p->p_vaddr -= offset - header_bytes;
          if ((m->bits & segment_paddr_given) == 0)
            p->p_paddr -= offset - header_bytes;
        }
      }
      p->p_filesz += phdr_space;
      p->p_memsz += phdr_space;
      // Remembers where the program headers land in memory, for the entry without sections that
      // describes them. A segment starting at 0x8048000 with the file header in front puts them at
      // 0x8048034.
      if (!phdrs_placed && m->count > 0) {
        phdrs_vaddr = p->p_vaddr + ((m->bits & segment_has_file_header) != 0 ? header_bytes : 0);
        phdrs_paddr = p->p_paddr + ((m->bits & segment_has_file_header) != 0 ? header_bytes : 0);
        phdrs_placed = true;
      }
    }

    bool placed = p->p_type == PT_LOAD || (core && p->p_type == 4);
    if (placed) {
      if ((m->bits & (segment_has_file_header | segment_has_phdrs)) == 0)
        p->p_offset = offset;
      else if (p->p_offset + p->p_filesz < offset) {
        std::uint32_t stretch = offset - (p->p_offset + p->p_filesz);
        p->p_filesz += stretch;
        p->p_memsz += stretch;
      }
    }
    // Tracks the memory address reached so far, used to align unloaded sections; OFFSET tracks the
    // file separately.
    kaz_vma counter = p->p_vaddr + p->p_memsz;
    for (unsigned i = 0; i < m->count; i++) {
      kaz_section *s = m->sections[i];
      elf_section_header *sh = &elf_section_of(s)->this_header;
      bool load = is_load(s);
      if (p->p_type == PT_LOAD || (core && p->p_type == 4)) {
        kaz_vma end = p->p_paddr + p->p_memsz;
        // A hole in load addresses is filled in the file too, so offsets stay in step with
        // addresses: an end at 0x8049010 and a next section at 0x8049020 add 0x10 to the offset
        // and both sizes. Before the first section of a segment without headers, a hole can only
        // come from an explicitly given p_paddr that is too low, which is an error.
        if (load && end < s->section_lma) {
          std::uint32_t gap = s->section_lma - end;
          if (i == 0 && (m->bits & (segment_has_file_header | segment_has_phdrs)) == 0) {
            kaz_error_hook("Error: First section in segment (%s) starts at 0x%x whereas the "
                           "segment starts at 0x%x",
                           s->section_name, static_cast<unsigned>(s->section_lma),
                           static_cast<unsigned>(p->p_paddr));
            kaz_record_error(kaz_err_bad_value);
            return false;
          }
          p->p_memsz += gap;
          p->p_filesz += gap;
          offset += gap;
          counter += gap;
        } else if (!load && p->p_type == PT_LOAD && (s->section_flags & SECTION_ALLOC) != 0) {
          std::uint32_t align = paged ? page : (std::uint32_t{1} << s->align_log2);
          kaz_vma moved = congruent(counter, s->section_vma, align);
          p->p_memsz += moved - counter;
          counter = moved;
        }
      }
      if (core && p->p_type == 4) {
        // The first section stands for the whole note of a core file. The others are emptied, and
        // their flags cleared, so they take no space of their own.
        if (i == 0) {
          s->contents_pos = offset;
          sh->sh_offset = offset;
          p->p_filesz = s->stored_size;
          offset += s->stored_size;
        } else {
          s->contents_pos = 0;
          s->stored_size = 0;
          s->section_flags = 0;
          sh->sh_offset = 0;
          sh->sh_size = 0;
        }
        p->p_memsz = 0;
        p->p_align = 1;
        continue;
      }
      // Only loads place their sections in the file; a segment of another
      // kind (thread-local data, notes, ".dynamic") covers sections a
      // load has placed already.
      if (placed) {
        s->contents_pos = offset;
        sh->sh_offset = offset;
        if (load || (s->section_flags & SECTION_HAS_CONTENTS) != 0)
          offset += s->stored_size;
      }
      // An unloaded thread-local section takes no memory in an ordinary load; each thread gets its
      // own copy. One of 0x20 bytes adds 0x20 to the thread-local segment's memory size and
      // nothing to the load around it.
      bool counts = load || !is_tls(s) || p->p_type == 7;
      if (counts) {
        std::uint32_t size = s->stored_size;
        if (is_tls(s) && size == 0 && (s->section_flags & SECTION_HAS_CONTENTS) == 0)
          size = sh->sh_size;
        p->p_memsz += size;
        if ((s->section_flags & SECTION_ALLOC) != 0)
          counter += size;
      }
      if (load)
        p->p_filesz += s->stored_size;
      std::uint32_t align = std::uint32_t{1} << s->align_log2;
      if (align > p->p_align && !(p->p_type == PT_LOAD && paged))
        p->p_align = align;
      if ((m->bits & segment_flags_given) == 0) {
        p->p_flags |= 0x4;
        if ((s->section_flags & SECTION_CODE) != 0)
          p->p_flags |= 0x1;
        if ((s->section_flags & SECTION_READONLY) == 0)
          p->p_flags |= 0x2;
      }
    }
  }

  // Segments other than loads take their place from their first section;
  // an empty one holding the program headers takes theirs.
  p = phdrs;
  for (elf_segment_entry *m = data->segment_map; m != nullptr; m = m->next, p++) {
    // The loads are finished by now, so a section's contents_pos can be relied on even where its
    // other segment came earlier in the map.
    if (p->p_type == PT_LOAD || (core && p->p_type == 4))
      continue;
    if (m->count > 0) {
      if ((m->bits & (segment_has_file_header | segment_has_phdrs)) != 0)
        kaz_report_assertion("elf", __LINE__);
      p->p_offset = static_cast<std::uint32_t>(m->sections[0]->contents_pos);
    } else if ((m->bits & segment_has_phdrs) != 0) {
      p->p_offset = header_bytes;
      p->p_vaddr = phdrs_placed ? phdrs_vaddr : page + header_bytes;
      p->p_paddr = phdrs_placed ? phdrs_paddr : page + header_bytes;
    }
  }
  data->program_headers = phdrs;
  data->next_file_position = offset;
  const elf_size_record *sizes = elf_backend(file)->size_record;
  if (kaz_seek_to(file, header_bytes, 0) != 0 || sizes->write_phdrs(file, phdrs, slots) != 0)
    return false;
  return true;
}

// Places each section except relocations and the symbol tables, then reserves the section header
// table behind them. A relocatable file has no program headers, so its sections start right after
// the ELF header; other files take the places the segments gave.
bool kaz_elf_assign_positions_except_relocs(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  elf_file_header &h = data->header;
  std::uint32_t offset;
  auto deferred = [&](unsigned index, const elf_section_header *header) {
    return header->sh_type == SHT_REL || header->sh_type == SHT_RELA
           || index == data->symtab_index || index == data->shndx_index
           || index == data->strtab_index;
  };
  if (is_relocatable(file)) {
    offset = h.e_ehsize;
    for (unsigned i = 1; i < data->section_header_count; i++) {
      elf_section_header *header = data->section_headers[i];
      if (deferred(i, header))
        header->sh_offset = no_offset;
      else
        offset = kaz_elf_place_section(header, offset, true);
    }
  } else {
    if (!kaz_elf_assign_segment_positions(file))
      return false;
    offset = data->next_file_position;
    std::uint32_t page = page_size(file);
    for (unsigned i = 1; i < data->section_header_count; i++) {
      elf_section_header *header = data->section_headers[i];
      kaz_section *section = header->owner_section;
      // A section the segments placed keeps its place.
      if (section != nullptr && elf_section_of(section)->section_index == i
          && section->contents_pos != 0) {
        header->sh_offset = static_cast<std::uint32_t>(section->contents_pos);
      } else if ((header->sh_flags & SHF_ALLOC) != 0) {
        kaz_error_hook("%s: warning: allocated section `%s' not in segment",
                       kaz_display_name(file),
                       section != nullptr ? section->section_name : "*unknown*");
        // The section still gets a place, at an offset matching its address, so the warning does
        // not stop the layout.
        std::uint32_t align = demand_paged(file) ? page : header->sh_addralign;
        offset = congruent(offset, header->sh_addr, align);
        offset = kaz_elf_place_section(header, offset, false);
      } else if (deferred(i, header)) {
        header->sh_offset = no_offset;
      } else {
        offset = kaz_elf_place_section(header, offset, true);
      }
    }
  }
  // The header table starts on a 4-byte boundary. An end at 0x1235 puts it at 0x1238, and with 10
  // headers of 40 bytes the next free position is 0x13c8.
  offset = round_up(offset, 4);
  h.e_shoff = offset;
  offset += h.e_shnum * 40;
  data->next_file_position = offset;
  return true;
}

// Places the relocation sections still marked no_offset, after everything laid out before. Those
// that already have an offset are left alone, so a second call changes nothing.
void kaz_elf_assign_reloc_positions(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  std::uint32_t offset = data->next_file_position;
  for (unsigned i = 1; i < data->section_header_count; i++) {
    elf_section_header *header = data->section_headers[i];
    if ((header->sh_type == SHT_REL || header->sh_type == SHT_RELA)
        && header->sh_offset == no_offset)
      offset = kaz_elf_place_section(header, offset, true);
  }
  data->next_file_position = offset;
}

// Runs the steps in a needed order: the layout, the relocations, their positions, then contents,
// names and headers. The headers go last because they record offsets set by the earlier steps.
bool kaz_elf_write_object(kaz_file *file)
{
  // A file opened for update keeps the layout it was read with; its
  // patched contents are already in place.
  if (file->open_direction == kaz_direction_read_write)
    return true;
  if (!file->output_started && !kaz_elf_compute_file_positions(file, nullptr))
    return false;
  bool failed = false;
  kaz_map_over_sections(file, elf_backend(file)->size_record->write_relocs, &failed);
  if (failed)
    return false;
  kaz_elf_assign_reloc_positions(file);
  elf_file_data *data = elf_data(file);
  for (unsigned i = 1; i < data->section_header_count; i++) {
    elf_section_header *header = data->section_headers[i];
    // Headers without contents in memory are passed over, among them the section name table if it
    // has none, which is written from its string table below.
    if (header->contents == nullptr || header->sh_offset == no_offset)
      continue;
    if (kaz_seek_to(file, header->sh_offset, 0) != 0
        || kaz_write_bytes(header->contents, header->sh_size, file) != header->sh_size)
      return false;
  }
  if (kaz_seek_to(file, data->shstrtab_header.sh_offset, 0) != 0
      || !elf_strtab_write(file, static_cast<elf_string_table *>(data->section_names)))
    return false;
  return elf_backend(file)->size_record->write_headers(file);
}

// For output that is not relocatable this call also fixes the room for program headers, through
// the size get_program_header_size remembers. Segments added later must fit in it.
int kaz_elf_headers_size(kaz_file *file, bool relocatable)
{
  int size = static_cast<int>(header_bytes);
  if (!relocatable)
    size += static_cast<int>(get_program_header_size(file));
  return size;
}

bool kaz_elf_set_arch_mach(kaz_file *file, std::uint32_t arch, std::uint32_t machine)
{
  std::uint32_t own = elf_backend(file)->kaz_arch;
  // An architecture of 0 on either side matches everything; only two different known ones are
  // refused.
  if (own != 0 && arch != 0 && arch != own) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  return kaz_assign_arch_mach(file, arch, machine);
}

bool kaz_elf_close(kaz_file *file)
{
  // Objects and cores keep the table of their section names on the heap;
  // an archive's format data is of another kind.
  if ((file->file_format == kaz_format_object || file->file_format == kaz_format_core)
      && file->format_data != nullptr)
    drop_section_names(file);
  return true;
}
