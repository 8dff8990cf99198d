// A libFuzzer target for archive reading: each input is put in a memfd and
// opened through kaz_fdopenr as an archive with every vector tried; a
// recognised archive has its map walked and its members opened in order
// and through the map (both capped), and each member that is an object
// has its sections with relocations read relocated.  Failures are
// expected; crashes, leaks and hangs are not.  Not part of the build or of
// CI; bench/fuzz_bounded.sh builds and runs it, seeded with llvm-ar
// archives of the fixtures.

#include "objfile-lib/kaz.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr unsigned member_cap = 64;
constexpr unsigned map_cap = 256;
constexpr std::size_t section_read_cap = 1u << 16;

void discard(const char *, ...) {}

void place_at_zero(kaz_file *, kaz_section *section, void *)
{
  section->output_section_of = section;
  section->offset_in_output = 0;
}

void read_member(kaz_file *member)
{
  if (!kaz_recognize_format(member, kaz_format_object))
    return;
  kaz_map_over_sections(member, place_at_zero, nullptr);
  for (kaz_section *s = member->section_list; s != nullptr; s = s->next_section)
    if ((s->section_flags & SECTION_RELOC) != 0 && s->stored_size <= section_read_cap)
      std::free(kaz_simple_get_relocated_section_contents(member, s, nullptr));
}

void walk_archive(kaz_file *archive)
{
  kaz_file *member = nullptr;
  for (unsigned count = 0; count < member_cap; count++) {
    member = kaz_open_next_member(archive, member);
    if (member == nullptr)
      break;
    read_member(member);
  }
  if (!archive->has_map)
    return;
  kaz_map_entry *entry = nullptr;
  unsigned index = 0xffffffff;
  for (unsigned count = 0; count < map_cap; count++) {
    index = kaz_next_map_entry(archive, index, &entry);
    if (index == 0xffffffff)
      break;
    if (kaz_file *defining = kaz_member_at_map_index(archive, index))
      read_member(defining);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  kaz_install_report_hook(discard);
  int writable = memfd_create("fuzz_archive", 0);
  if (writable < 0)
    return 0;
  bool written = write(writable, data, size) == static_cast<ssize_t>(size);
  // A read-only descriptor, so that closing the file writes nothing back.
  std::string self = "/proc/self/fd/" + std::to_string(writable);
  int descriptor = written ? open(self.c_str(), O_RDONLY) : -1;
  close(writable);
  if (descriptor < 0)
    return 0;
  kaz_file *archive = kaz_fdopenr("fuzz.a", nullptr, descriptor);
  if (archive == nullptr) {
    close(descriptor);
    return 0;
  }
  if (kaz_recognize_format(archive, kaz_format_archive))
    walk_archive(archive);
  // Closing the archive closes every member it opened.
  if (!kaz_close_file(archive))
    kaz_close_file_only(archive);
  return 0;
}
