// A libFuzzer target for the ".eh_frame" optimiser: the input is a flags
// byte (bit 0 a shared output, bit 1 a search table, bits 2-3 which FDEs
// the deleted test removes), a relocation count, that many 3-byte
// relocations (16-bit offset, symbol and type byte), then the section's
// bytes.  Two inputs carry the same section, so CIEs meet across
// sections; both are parsed, written into one output section, and the
// header is written.  Crashes, leaks, hangs and sanitizer reports are
// bugs.  Not part of the build or of CI; bench/fuzz_bounded.sh runs it.

#include "objfile-lib/eh_frame.h"
#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"

#include "objfile-lib/elf_image_builder.h"
#include "fuzz_scratch_file.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// unique_ptr calls this only for a non-null pointer, so a failed open needs no check here, and
// early returns still close the files opened so far.
struct file_closer {
  void operator()(kaz_file *file) const { kaz_close_file(file); }
};
using file_ptr = std::unique_ptr<kaz_file, file_closer>;

// Holds 0 to 3, set from the flags byte of each input before the entries are discarded, since
// deleted() reads it on every call.
unsigned pattern;

// Pattern 0 deletes nothing; otherwise one 4-byte word in every pattern + 1 is hit. With pattern
// 3, offsets 0 to 3 and 16 to 19 count as deleted, 4 to 15 do not.
bool deleted(kaz_vma offset, void *)
{
  return pattern != 0 && (offset / 4) % (pattern + 1) == 0;
}

// The argument pack is deduced from each member of the hook table, so one template fits hooks of
// different signatures.
template <typename... Args>
bool go_on(kaz_link_context *, Args...)
{
  return true;
}
constexpr kaz_link_hooks hooks = {go_on, go_on, go_on, go_on, go_on, go_on,
                                  go_on, go_on, go_on, go_on, go_on};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  kaz_install_report_hook(discard_report);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size < 2)
    return 0;
  unsigned flags = data[0];
  // Clamped to the whole triples present, so r[2] stays inside the input: 10 bytes with a count
  // byte of 200 give (10 - 2) / 3 = 2.
  std::size_t count = std::min<std::size_t>(data[1], (size - 2) / 3);
  std::vector<elf_reloc_fields> relocs;
  for (std::size_t i = 0; i < count; i++) {
    const std::uint8_t *r = data + 2 + 3 * i;
    // The i386 packing: symbol above bit 8, type in the low byte. r[2] = 5 gives symbol 2 and type
    // 2 (PC-relative), so 0x202; even bytes give type 1 (absolute).
    relocs.push_back({static_cast<std::uint32_t>(r[0] | r[1] << 8),
                      static_cast<std::uint32_t>((r[2] >> 1) << 8 | (r[2] & 1 ? 2 : 1)), 0});
  }
  // The triples arrive in any order; the cursor built below is given them by ascending offset.
  std::sort(relocs.begin(), relocs.end(),
            [](const elf_reloc_fields &a, const elf_reloc_fields &b) {
              return a.r_offset < b.r_offset;
            });
  std::size_t start = 2 + 3 * count;
  std::string frames(reinterpret_cast<const char *>(data) + start, size - start);

  elf_image_builder b;
  b.add({.name = ".text", .type = 1, .flags = 6, .data = std::string(0x40, '\xc3')});
  b.add({.name = ".eh_frame", .type = 1, .flags = 2, .addralign = 4, .data = frames});
  // Static, so a process makes each path once and later inputs reuse it.
  static const std::string input_path = make_scratch_file("eh-frame-in");
  static const std::string output_path = make_scratch_file("eh-frame-out");
  std::string image = b.build();
  if (!write_scratch_file(input_path, image.data(), image.size()))
    return 0;

  file_ptr inputs[2];
  for (file_ptr &input : inputs) {
    input.reset(kaz_open_for_reading(input_path.c_str(), "elf32-i386"));
    if (input == nullptr || !kaz_recognize_format(input.get(), kaz_format_object))
      return 0;
  }
  file_ptr output(kaz_openw(output_path.c_str(), "elf32-i386"));
  if (output == nullptr || !kaz_assign_format(output.get(), kaz_format_object))
    return 0;
  kaz_link_context context{};
  context.hooks = &hooks;
  context.link_flags = (flags & 1 ? kaz_link_flags::shared_output : 0)
                       | (flags & 2 ? kaz_link_flags::eh_frame_header : 0);
  context.input_files = inputs[0].get();
  inputs[0]->link_next = inputs[1].get();
  context.link_table = output->file_vector->new_link_table(output.get());
  if (context.link_table == nullptr)
    return 0;
  elf_link_table *table = elf_link_table_of(&context);
  // Bits 2 and 3 of the flags: 0x08 gives 2.
  pattern = (flags >> 2) & 3;

  kaz_section *eh = kaz_make_section_or_existing(output.get(), ".eh_frame");
  kaz_section *header = kaz_make_section_or_existing(output.get(), ".eh_frame_hdr");
  if (eh == nullptr || header == nullptr)
    return 0;
  kaz_store_section_flags(output.get(), eh, SECTION_HAS_CONTENTS);
  kaz_store_section_flags(output.get(), header, SECTION_HAS_CONTENTS);
  header->output_section_of = header;
  table->eh_frame_info.header_section = header;
  elf_maybe_drop_eh_frame_hdr(&context);

  kaz_section *sections[2];
  std::uint32_t total = 0;
  for (int i = 0; i < 2; i++) {
    sections[i] = kaz_find_section(inputs[i].get(), ".eh_frame");
    if (sections[i] == nullptr)
      return output->file_vector->free_link_table(context.link_table), 0;
    // A fresh cursor for each section, as both start again from the first relocation.
    elf_reloc_cursor cursor{};
    cursor.first = cursor.current = relocs.data();
    cursor.end = relocs.data() + relocs.size();
    cursor.file = inputs[i].get();
    elf_discard_eh_frame_entries(inputs[i].get(), &context, sections[i], deleted, &cursor);
    sections[i]->output_section_of = eh;
    sections[i]->offset_in_output = total;
    // A section not marked as exception frames takes its full stored size; the sum places the next
    // section directly behind this one.
    std::uint32_t part = kaz_section_kind(sections[i]) == kaz_contents_exception_frames
                             ? sections[i]->final_size
                             : sections[i]->stored_size;
    total += part;
    // Steps of 3 reach unaligned offsets and run past the end: a stored size of 16 asks 0, 3, up
    // to 21.
    for (kaz_vma offset = 0; offset < sections[i]->stored_size + 8; offset += 3)
      elf_eh_frame_output_offset(output.get(), sections[i], offset);
  }
  // Comes after both sections are parsed, and before final_size is copied to the header section
  // below.
  elf_size_eh_frame_hdr(output.get(), &context);
  kaz_store_section_size(output.get(), eh, total);
  kaz_store_section_size(output.get(), header, header->final_size);
  for (int i = 0; i < 2; i++) {
    // Sized by the stored size, since the bytes read are the input's own, before any entry is
    // removed.
    std::vector<unsigned char> bytes(sections[i]->stored_size);
    if (kaz_read_section_contents(inputs[i].get(), sections[i], bytes.data(), 0, bytes.size()))
      elf_write_eh_frame(output.get(), &context, sections[i], bytes.data());
  }
  elf_write_eh_frame_hdr(output.get(), &context);
  // Freed while output is still open, because the function comes from its vector.
  output->file_vector->free_link_table(context.link_table);
  return 0;
}
