// "maintenance info sections": the sections of the executable, of the core
// file and, with ALLOBJ, of every object file, each selected by name or by
// flag words of the argument.

#include "cli/maint.h"

#include "core/memory.h"
#include "core/pager.h"
#include "objfile-lib/kaz.h"

#include <cstring>

namespace {

// Lists sections by turning a library file into a section_file_view and passing each of its
// sections through one filter. maintenance_info_sections fetches the open files from maint_hooks,
// and print_section_line drops a section unless the argument is empty or names it or one of its
// set flags. Both tests rest on match_substring, so names and flags are compared as whole words,
// case included. The blank test here decides where such a word begins and ends.
bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

// The file position in the current language's hexadecimal form; every
// language so far writes C's.
std::string file_position_text(unsigned long filepos)
{
  // Eight digits are a minimum, not a limit: 0x400 prints as 0x00000400, and a larger position
  // keeps its extra digits.
  return format_string("0x%08lx", filepos);
}

void print_file_sections(const char *heading, const section_file_view &file, const char *arg)
{
  print_section_file_header(heading, file);
  for (const section_view &section : file.sections)
    print_section_line(section, arg);
}

}  // namespace

section_file_view sections_of_file(kaz_file *file)
{
  // The view borrows its names from FILE instead of copying them, so it must not be used after the
  // file is closed.
  section_file_view view{file->file_name, file->file_vector->vector_name, {}, file};
  for (kaz_section *section = file->section_list; section; section = section->next_section)
    view.sections.push_back({section->section_name, section->section_flags, section->section_vma,
                             section->stored_size,
                             static_cast<unsigned long>(section->contents_pos)});
  return view;
}

int match_substring(const char *text, const char *word)
{
  std::size_t length = std::strlen(word);
  // strstr finds an empty word at the start of any text, so without this test an empty name could
  // count as a match.
  if (length == 0)
    return 0;
  // Every occurrence is tried: "xCODE CODE" names CODE through its second.
  for (const char *found = std::strstr(text, word); found;
       found = std::strstr(found + 1, word)) {
    // The start of the text is tested first, so found[-1] is read only when a character precedes
    // the match. found[length] is at worst the closing null.
    bool starts_word = found == text || is_blank(found[-1]);
    char after = found[length];
    if (starts_word && (after == '\0' || is_blank(after)))
      return 1;
  }
  return 0;
}

int match_section_flags(const char *text, unsigned flags)
{
  for (std::size_t i = 0; i < kaz_section_flag_name_count; i++) {
    const kaz_section_flag_name &flag = kaz_section_flag_names[i];
    // A flag counts only when the section has it: "CODE DATA" selects a section with DATA set and
    // CODE clear, but not one with neither.
    if ((flags & flag.bit) && match_substring(text, flag.name))
      return 1;
  }
  return 0;
}

void print_section_file_header(const char *heading, const section_file_view &file)
{
  print_paged("%s", heading);
  print_paged("    `%s', ", file.file_name);
  mark_wrap_point("        ");
  print_paged("file type %s.\n", file.target_name);
}

void print_section_line(const section_view &section, const char *arg)
{
  if (arg && *arg && !match_substring(arg, section.name) &&
      !match_section_flags(arg, section.flags))
    return;
  // The end is the first address past the section: vma 0x1000 with size 0x200 gives an end of
  // 0x1200.
  core_addr end = section.vma + section.size;
  print_paged("    0x%s", address_hex_padded(section.vma));
  print_paged("->0x%s", address_hex_padded(end));
  print_paged(" at %s", file_position_text(section.filepos).c_str());
  print_paged(": %s", section.name);
  for (std::size_t i = 0; i < kaz_section_flag_name_count; i++) {
    const kaz_section_flag_name &flag = kaz_section_flag_names[i];
    if (section.flags & flag.bit)
      print_paged(" %s", flag.name);
  }
  print_paged("\n");
}

void maintenance_info_sections(const char *arg, int /*from_tty*/)
{
  if (kaz_file *exec_file = maint_hooks.exec_file()) {
    section_file_view exec = sections_of_file(exec_file);
    if (arg && match_substring(arg, "ALLOBJ")) {
      // With ALLOBJ alone the filter is dropped, for the core file below as well. In "ALLOBJ CODE"
      // the argument stays, and CODE still selects.
      if (std::strcmp(arg, "ALLOBJ") == 0)
        arg = nullptr;
      // Only the heading comes from the executable here; its sections appear if it is among the
      // object files.
      print_section_file_header("Exec file:\n", exec);
      for (const section_file_view &objfile : maint_hooks.objfile_sections()) {
        print_paged("  Object file: %s\n", objfile.file_name);
        for (const section_view &section : objfile.sections)
          print_section_line(section, arg);
      }
    } else {
      print_file_sections("Exec file:\n", exec, arg);
    }
  }
  if (kaz_file *core_file = maint_hooks.core_file())
    print_file_sections("Core file:\n", sections_of_file(core_file), arg);
}
