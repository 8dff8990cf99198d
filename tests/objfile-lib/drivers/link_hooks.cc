// kaz_link's report hooks: each prints one line on standard output naming
// what it was told, so tests can read a link's reports back, and answers
// false for what ends a link (an undefined symbol reported as fatal, a
// multiple definition, an overflow, a relocation against nothing).

#include "link_driver.h"

#include <cstdio>

namespace {

// The driver must store its link_job in caller_words[0] before the link can call member_needed,
// the one hook that needs the job.
link_job &job_of(kaz_link_context *context)
{
  return *static_cast<link_job *>(context->caller_words[0]);
}

// A missing file prints as "-", which keeps the number of fields in a report line constant for the
// tests that read it.
const char *file_text(kaz_file *file)
{
  return file == nullptr ? "-" : kaz_display_name(file);
}

const char *section_text(kaz_section *section)
{
  return section == nullptr ? "-" : section->section_name;
}

// The one hook that changes the link: the member joins the end of the input list, so members are
// linked in the order they were asked for.
bool member_needed(kaz_link_context *context, kaz_file *member, const char *name)
{
  std::printf("member needed: %s for %s\n", file_text(member), name);
  link_append_input(job_of(context), member);
  return true;
}

bool multiple_definition(kaz_link_context *, const char *name, kaz_file *old_file,
                         kaz_section *old_section, kaz_vma old_value, kaz_file *new_file,
                         kaz_section *new_section, kaz_vma new_value)
{
  // Two texts of kaz_display_name may not live at once.
  std::printf("multiple definition: %s %s", name, file_text(old_file));
  std::printf(" %s 0x%x %s", section_text(old_section), old_value, file_text(new_file));
  std::printf(" %s 0x%x\n", section_text(new_section), new_value);
  return false;
}

bool common_clash(kaz_link_context *, const char *name, kaz_file *old_file, kaz_link_kind old_kind,
                  kaz_vma old_size, kaz_file *new_file, kaz_link_kind new_kind, kaz_vma new_size)
{
  // Split in two for the same reason as in multiple_definition: all arguments of one printf are
  // evaluated before it prints, so each call formats a single file name.
  std::printf("common: %s %s %u 0x%x", name, file_text(old_file), old_kind, old_size);
  std::printf(" %s %u 0x%x\n", file_text(new_file), new_kind, new_size);
  return true;
}

bool set_element(kaz_link_context *, kaz_link_entry *entry, unsigned code, kaz_file *file,
                 kaz_section *section, kaz_vma value)
{
  std::printf("set element: %s %u %s %s 0x%x\n", entry->root.name, code, file_text(file),
              section_text(section), value);
  return true;
}

bool constructor(kaz_link_context *, bool is_constructor, const char *name, kaz_file *file,
                 kaz_section *section, kaz_vma value)
{
  std::printf("%s: %s %s %s 0x%x\n", is_constructor ? "constructor" : "destructor", name,
              file_text(file), section_text(section), value);
  return true;
}

bool warning(kaz_link_context *, const char *text, const char *name, kaz_file *file,
             kaz_section *section, kaz_vma address)
{
  std::printf("warning: %s: %s %s %s 0x%x\n", text, name != nullptr ? name : "-",
              file_text(file), section_text(section), address);
  return true;
}

// Only a fatal report ends the link; after any other the link goes on and can report further
// symbols.
bool undefined(kaz_link_context *, const char *name, kaz_file *file, kaz_section *section,
               kaz_vma address, bool fatal)
{
  std::printf("undefined: %s %s %s 0x%x%s\n", name, file_text(file), section_text(section),
              address, fatal ? " fatal" : "");
  return !fatal;
}

bool overflow(kaz_link_context *, const char *name, const char *reloc_name, kaz_vma addend,
              kaz_file *file, kaz_section *section, kaz_vma address)
{
  std::printf("overflow: %s %s 0x%x %s %s 0x%x\n", name != nullptr ? name : "-", reloc_name,
              addend, file_text(file), section_text(section), address);
  return false;
}

bool dangerous(kaz_link_context *, const char *message, kaz_file *file, kaz_section *section,
               kaz_vma address)
{
  std::printf("dangerous: %s %s %s 0x%x\n", message, file_text(file), section_text(section),
              address);
  return true;
}

bool unattached(kaz_link_context *, const char *name, kaz_file *file, kaz_section *section,
                kaz_vma address)
{
  std::printf("unattached: %s %s %s 0x%x\n", name, file_text(file), section_text(section),
              address);
  return false;
}

bool notice(kaz_link_context *, const char *name, kaz_file *file, kaz_section *section,
            kaz_vma value)
{
  std::printf("notice: %s %s %s 0x%x\n", name, file_text(file), section_text(section), value);
  return true;
}

} // namespace

// The initializers are positional and must follow the member order of kaz_link_hooks. dangerous,
// unattached and notice have the same signature, so swapping them would still compile.
const kaz_link_hooks link_print_hooks = {
    member_needed, multiple_definition, common_clash, set_element, constructor, warning,
    undefined,     overflow,            dangerous,    unattached,  notice,
};

// Adds the file at the tail, which last_input tracks so that no walk is needed. A file must be
// added once only: with A, B, C on the list, adding B again would clear its link and drop C from
// the walk.
void link_append_input(link_job &job, kaz_file *file)
{
  // Walks over the inputs end at a null link, so the new tail must not keep an old one.
  file->link_next = nullptr;
  if (job.last_input != nullptr)
    job.last_input->link_next = file;
  else
    job.context.input_files = file;
  job.last_input = file;
  // Groups that an earlier input already kept are dropped from this file, so the order of the
  // calls decides whose copy stays.
  link_discard_kept_groups(job, file);
}
