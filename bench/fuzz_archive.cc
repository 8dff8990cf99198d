// A libFuzzer target for archive reading: each input is put in a memfd and
// opened through kaz_fdopenr as an archive with every vector tried; a
// recognised archive has its map walked and its members opened in order
// and through the map (both capped), and each member that is an object
// has its sections with relocations read relocated; then the generic
// linker searches it once for the names of its map (capped), as undefined
// references of a link into a raw binary output.  Failures are
// expected; crashes, leaks and hangs are not.  Not part of the build or of
// CI; bench/fuzz_bounded.sh builds and runs it, seeded with llvm-ar
// archives of the fixtures.

#include "quiet_link_hooks.h"
#include "fuzz_input.h"
#include "objfile-lib/kaz.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr unsigned member_cap = 64;
constexpr unsigned map_cap = 256;
constexpr std::size_t section_read_cap = 1u << 16;

void discard(const char *, ...) {}

void read_member(kaz_file *member)
{
  if (kaz_recognize_format(member, kaz_format_object))
    read_relocated_sections(member, section_read_cap);
}

// VISIT(index, entry) for the first map_cap entries of the map.
template <typename Visit>
void each_map_entry(kaz_file *archive, Visit visit)
{
  kaz_map_entry *entry = nullptr;
  unsigned index = 0xffffffff;
  for (unsigned count = 0; count < map_cap; count++) {
    index = kaz_next_map_entry(archive, index, &entry);
    if (index == 0xffffffff)
      break;
    visit(index, entry);
  }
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
  each_map_entry(archive, [archive](unsigned index, kaz_map_entry *) {
    if (kaz_file *defining = kaz_member_at_map_index(archive, index))
      read_member(defining);
  });
}

constexpr const kaz_link_hooks &quiet_hooks = quiet_link::hooks;

// One generic archive search wanting every name of the map.
void search_generically(kaz_file *archive)
{
  if (!archive->has_map)
    return;
  kaz_file *output = kaz_new_file_record();
  if (output == nullptr)
    return;
  output->file_vector = &kaz_binary_vector;
  output->file_name = "fuzz.out";
  kaz_link_context context{};
  context.hooks = &quiet_hooks;
  context.link_table = generic_link_table_create(output);
  if (context.link_table != nullptr) {
    each_map_entry(archive, [&](unsigned, kaz_map_entry *entry) {
      _kaz_generic_link_add_one_symbol(&context, output, entry->name, 0, &kaz_und_section, 0,
                                       nullptr, true, false, nullptr);
    });
    kaz_link_search_archive(archive, &context, generic_member_check);
    generic_link_table_free(context.link_table);
  }
  kaz_delete_file_record(output);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  kaz_install_report_hook(discard);
  kaz_file *archive = open_fuzz_input(data, size, "fuzz.a");
  if (archive == nullptr)
    return 0;
  if (kaz_recognize_format(archive, kaz_format_archive)) {
    walk_archive(archive);
    search_generically(archive);
  }
  // Closing the archive closes every member it opened.
  close_fuzz_input(archive);
  return 0;
}
