// The dynamic side of kaz_link's ELF links: shared outputs, their soname
// and run path, exporting every symbol, the function DT_INIT names, spare
// and sorted dynamic entries, version scripts, and the sizing of the
// dynamic sections between placing the inputs' sections and placing the
// linker's (link_elf.cc).  With
// --size-only the link stops there and prints what the sizing decided:
// the ".dynamic" entries, the dynamic symbols with their versions, each
// entry's GOT and PLT offsets, the sizes of the linker-made sections and
// the version records.

#include "link_driver.h"
#include "version_script.h"

#include "objfile-lib/elf_link.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Fills job.versions from the file --version-script names; link_elf_size_dynamic later passes
// job.versions.head to the sizing, so this has to run first. Without the option it succeeds and
// leaves job.versions untouched.
bool read_version_script(link_job &job)
{
  const char *path = job.value("--version-script");
  if (path == nullptr)
    return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kaz_link: %s: cannot read the version script\n", path);
    return false;
  }
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration. Stream buffer iterators keep whitespace, so the parser sees the file's bytes
  // unchanged.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  if (!job.versions.parse(text, &error)) {
    std::fprintf(stderr, "kaz_link: %s: %s\n", path, error.c_str());
    return false;
  }
  return true;
}

// What the print functions share. The strings member is a copy of the finished dynamic string
// table, and names in the dynamic sections are byte offsets into it; it stays empty when the link
// has no such table.
struct dynamic_view {
  link_job &job;
  elf_link_table *table;
  std::string strings;

  const char *string_at(std::uint32_t position) const
  {
    // An offset past the table prints as "?" instead of reading out of bounds. With the five bytes
    // "\0foo\0", position 1 gives "foo" and position 5 gives "?".
    return position < strings.size() ? strings.c_str() + position : "?";
  }
  kaz_section *made(const char *name) const
  {
    return table->dynamic_object == nullptr ? nullptr
                                            : kaz_find_section(table->dynamic_object, name);
  }
};

// Tags whose value is an offset into the dynamic strings; print_dynamic shows the value of any
// other tag as a hexadecimal number. A new string-valued tag has to be added here to print as
// text.
bool names_a_string(std::uint32_t tag)
{
  return tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH
         || tag == DT_FILTER || tag == DT_AUXILIARY;
}

void print_dynamic(const dynamic_view &view)
{
  kaz_section *dynamic = view.made(".dynamic");
  if (dynamic == nullptr) {
    std::printf("no dynamic section\n");
    return;
  }
  std::printf("dynamic:\n");
  const kaz_target_vector *vector = view.table->dynamic_object->file_vector;
  // An entry is two 32-bit words, tag then value, loaded through the output format's own load32.
  // The bound leaves a partial entry unread: with 20 bytes the loop reads at 0 and 8 and stops at
  // 16. It does not stop at a null tag, so spare entries at the end are printed too.
  for (std::uint32_t at = 0; at + 8 <= dynamic->stored_size; at += 8) {
    std::uint32_t tag = vector->load32(dynamic->memory_contents + at);
    std::uint32_t value = vector->load32(dynamic->memory_contents + at + 4);
    const char *name = kaz_elf_dynamic_tag_name(tag);
    if (name != nullptr)
      std::printf("  %s", name);
    else
      std::printf("  0x%x", tag);
    if (names_a_string(tag))
      std::printf(" %s\n", view.string_at(value));
    else
      std::printf(" 0x%x\n", value);
  }
}

// The name of the version a dynamic symbol gets, or "".
std::string version_name(const elf_link_entry *entry)
{
  if (entry->version_info == nullptr)
    return "";
  // version_info is an untyped pointer, and this flag tells what it points to: a node of the
  // version script for a symbol a regular input defines, otherwise a definition record. The casts
  // are right only while this test matches the code that sets the pointer.
  if ((entry->elf_flags & ELF_LINK_DEF_REGULAR) != 0)
    return static_cast<const version_node *>(entry->version_info)->name;
  return static_cast<const elf_verdef *>(entry->version_info)->name;
}

// Collects the table's entries and sorts them by name, so the printed order does not depend on how
// the table stores them.
std::vector<elf_link_entry *> entries_of(elf_link_table *table)
{
  std::vector<elf_link_entry *> entries;
  kaz_link_traverse(
      &table->root,
      [](kaz_link_entry *link, void *data) {
        // The traversal hands out the generic entry; the cast back relies on it being the first
        // member of elf_link_entry.
        static_cast<std::vector<elf_link_entry *> *>(data)->push_back(
            reinterpret_cast<elf_link_entry *>(link));
        return true;
      },
      &entries);
  std::sort(entries.begin(), entries.end(), [](elf_link_entry *a, elf_link_entry *b) {
    return std::strcmp(a->link.root.name, b->link.root.name) < 0;
  });
  return entries;
}

void print_symbols(const dynamic_view &view)
{
  std::vector<elf_link_entry *> entries = entries_of(view.table);
  // Index -1 marks an entry outside the dynamic symbol table. The rest are listed by index, while
  // the offsets further down keep the name order of entries.
  std::vector<elf_link_entry *> dynamic;
  for (elf_link_entry *entry : entries)
    if (entry->dynamic_index != -1 && entry->link.link_kind != link_indirect)
      dynamic.push_back(entry);
  std::sort(dynamic.begin(), dynamic.end(), [](elf_link_entry *a, elf_link_entry *b) {
    return a->dynamic_index < b->dynamic_index;
  });
  // This count comes from the table, not from the list built above, so it need not equal the
  // number of lines that follow.
  std::printf("dynamic symbols: %lu\n", view.table->dynamic_symbol_count);
  for (elf_link_entry *entry : dynamic) {
    std::printf("  %d %s", static_cast<int>(entry->dynamic_index),
                view.string_at(entry->dynamic_name_index));
    std::string version = version_name(entry);
    if (!version.empty())
      std::printf(" %s", version.c_str());
    std::printf(" (%u)\n", elf_symbol_version_number(entry));
  }
  std::printf("offsets:\n");
  for (elf_link_entry *entry : entries) {
    // A version's alias stands for the entry it names.
    if (entry->link.link_kind == link_indirect || entry->link.link_kind == link_warning)
      continue;
    bool copied = (entry->elf_flags & ELF_LINK_NEEDS_COPY) != 0;
    // An offset of -1 means no slot. A copied variable is listed even without one, as "got none
    // plt none copied".
    if (entry->got == -1 && entry->plt == -1 && !copied)
      continue;
    std::printf("  %s got ", entry->link.root.name);
    if (entry->got == -1)
      std::printf("none");
    else
      std::printf("%d", entry->got);
    std::printf(" plt ");
    if (entry->plt == -1)
      std::printf("none");
    else
      std::printf("%d", entry->plt);
    std::printf("%s\n", copied ? " copied" : "");
  }
}

// The linker-made sections that go to the output (".dynbss" among them),
// with their sizes; an empty one is excluded and not listed.
void print_sections(const dynamic_view &view)
{
  if (view.table->dynamic_object == nullptr)
    return;
  bool heading = false;
  for (kaz_section *section = view.table->dynamic_object->section_list; section != nullptr;
       section = section->next_section) {
    if ((section->section_flags & SECTION_LINKER_MADE) == 0
        && std::strcmp(section->section_name, ".dynbss") != 0)
      continue;
    if ((section->section_flags & SECTION_EXCLUDED) != 0 || section->stored_size == 0)
      continue;
    // The heading waits for the first section that passes the tests, so nothing is printed when
    // none does.
    if (!heading)
      std::printf("sections:\n");
    heading = true;
    std::printf("  %s %u\n", section->section_name, section->stored_size);
  }
}

bool excluded_or_missing(const kaz_section *section)
{
  return section == nullptr || (section->section_flags & SECTION_EXCLUDED) != 0;
}

void print_versions(const dynamic_view &view)
{
  kaz_file *output = view.job.output;
  kaz_section *definitions = view.made(".zub.version_d");
  if (!excluded_or_missing(definitions)) {
    std::printf("version definitions:\n");
    // Each definition's line ends when the next one starts, or after the walk.
    bool line_open = false;
    unsigned k = 0;
    elf_walk_version_definitions(
        output, definitions->memory_contents, definitions->stored_size,
        [&](const elf_verdef &definition, std::uint64_t) {
          if (line_open)
            std::printf("\n");
          std::printf("  flags 0x%x index %u count %u hash 0x%x", definition.vd_flags,
                      definition.vd_ndx, definition.vd_cnt, definition.vd_hash);
          line_open = true;
          k = 0;
        },
        [&](const elf_verdaux &entry, std::uint64_t) {
          // The first name of a definition is its own and later ones are its parents, so k
          // restarts at 0 with each definition. Names V2, V1 and V0 print as " V2 parent V1 parent
          // V0".
          std::printf(k++ == 0 ? " %s" : " parent %s", view.string_at(entry.vda_name));
        });
    if (line_open)
      std::printf("\n");
  }
  kaz_section *requirements = view.made(".zub.version_r");
  if (!excluded_or_missing(requirements)) {
    std::printf("version requirements:\n");
    elf_walk_version_requirements(
        output, requirements->memory_contents, requirements->stored_size,
        [&](const elf_verneed &need, std::uint64_t) {
          std::printf("  %s\n", view.string_at(need.vn_file));
        },
        [&](const elf_vernaux &entry, std::uint64_t) {
          std::printf("    %s hash 0x%x flags 0x%x index %u\n", view.string_at(entry.vna_name),
                      entry.vna_hash, entry.vna_flags, entry.vna_other);
        });
  }
}

void print_sizing(link_job &job)
{
  elf_link_table *table = elf_link_table_of(&job.context);
  if (table == nullptr)
    return;
  dynamic_view view{job, table, {}};
  if (table->dynamic_strings != nullptr && table->dynamic_strings->final_size != 0) {
    // The copy writes straight into the string's buffer, so it must have its full size beforehand.
    view.strings.assign(table->dynamic_strings->final_size, '\0');
    elf_strtab_copy_out(table->dynamic_strings,
                        reinterpret_cast<unsigned char *>(view.strings.data()));
  }
  print_dynamic(view);
  print_symbols(view);
  print_sections(view);
  print_versions(view);
}

} // namespace

bool link_set_shared(link_job &job, const char *)
{
  job.context.link_flags |= kaz_link_flags::shared_output;
  return true;
}

bool link_set_export_dynamic(link_job &job, const char *)
{
  job.context.link_flags |= kaz_link_flags::export_dynamic;
  return true;
}

bool link_set_init_function(link_job &job, const char *argument)
{
  job.context.init_function_name = argument;
  return true;
}

bool link_set_spare_dynamic_tags(link_job &job, const char *argument)
{
  char *end = nullptr;
  unsigned long count = std::strtoul(argument, &end, 10);
  // The empty string needs its own test, since strtoul would return 0 for it with end at the
  // terminator. "12x" fails because end stops at the x, 1000 is accepted and 1001 refused; a
  // number too large for strtoul comes back as ULONG_MAX and is refused as well.
  if (*argument == '\0' || *end != '\0' || count > 1000) {
    std::fprintf(stderr, "kaz_link: --spare-dynamic-tags: not a count: %s\n", argument);
    return false;
  }
  job.context.spare_dynamic_tags = static_cast<unsigned>(count);
  return true;
}

bool link_set_z_keyword(link_job &job, const char *argument)
{
  if (std::strcmp(argument, "combreloc") != 0) {
    std::fprintf(stderr, "kaz_link: -z: unknown keyword %s\n", argument);
    return false;
  }
  job.context.link_flags |= kaz_link_flags::combine_dynamic_relocs;
  return true;
}

bool link_read_version_script(link_job &job) { return read_version_script(job); }

// Runs after the inputs' own sections have output sections and before the linker's sections are
// placed. A failed sizing returns before anything is printed.
bool link_elf_size_dynamic(link_job &job)
{
  kaz_section *interpreter = nullptr;
  if (!kaz_elf32_size_dynamic_sections(job.output, job.value("-soname"), job.value("-rpath"),
                                       nullptr, nullptr, &job.context, &interpreter,
                                       job.versions.head))
    return false;
  if (job.has("--size-only")) {
    print_sizing(job);
    // link_elf_lay_out checks this after each stage and returns success, so no later stage runs.
    job.stop_before_final = true;
  }
  return true;
}
