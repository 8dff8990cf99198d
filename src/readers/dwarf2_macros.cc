// The DWARF 2 macro information: a unit's ".debug_macinfo" entries are
// replayed into the macro dictionary the symtab builder keeps for the unit
// (file starts and ends build the inclusion tree; defines and undefines
// fill the map).  Files are named through the line program's file table.
// Every problem is a complaint; the dictionary keeps what came before it.

#include "readers/dwarf2.h"

#include "support/checked_memory.h"
#include "symtab/buildsym.h"
#include "symtab/macro_table.h"
#include "symtab/objfiles.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

enum macinfo_type : int {
  macinfo_end = 0,
  macinfo_define = 1,
  macinfo_undef = 2,
  macinfo_start_file = 3,
  macinfo_end_file = 4,
  macinfo_vendor_ext = 255,
};

const char runs_off_end[] = "macro info runs off end of `.debug_macinfo' section";

bool is_absolute(const char *name)
{
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

void complain_malformed(const char *text)
{
  dwarf2_complaint("macro debug info contains a malformed macro definition:\n`%s'", text);
}

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

// Skips blanks at *P, complaining once when there were any.
void skip_argument_blanks(const char **p, const char *text)
{
  if (!is_blank(**p))
    return;
  while (is_blank(**p))
    ++*p;
  dwarf2_complaint("macro definition contains spaces in formal argument list:\n`%s'", text);
}

}  // namespace

char *macro_file_name(std::uint32_t file_index, line_program_header *lh, const char *comp_dir)
{
  if (file_index == 0 || file_index > lh->file_names.size()) {
    dwarf2_complaint("macro debug info names file %u, which the line table does not have",
                     file_index);
    return copy_counted_string("<bad macro file number>", 23);
  }
  const line_file_entry &entry = lh->file_names[file_index - 1];
  const char *name = entry.name != nullptr ? entry.name : "";
  if (is_absolute(name))
    return copy_counted_string(name, std::strlen(name));

  const char *dir = comp_dir;
  if (entry.dir_index != 0) {
    if (entry.dir_index > lh->include_directories.size()) {
      dwarf2_complaint("macro debug info names directory %u, which the line table does not have",
                       entry.dir_index);
      dir = nullptr;
    } else {
      dir = lh->include_directories[entry.dir_index - 1];
    }
  }
  if (dir == nullptr)
    return copy_counted_string(name, std::strlen(name));
  std::string full = std::string(dir) + "/" + name;
  return copy_counted_string(full.data(), full.size());
}

macro_source *open_macro_source(std::uint32_t file_index, int line, macro_source *current,
                                const char *comp_dir, line_program_header *lh, objfile *file)
{
  unique_malloc_ptr<char> name(macro_file_name(file_index, lh, comp_dir));
  if (pending_macro_table == nullptr)
    pending_macro_table = new_macro_dictionary(&file->symbol_obstack, file->macro_cache);
  if (current == nullptr)
    return macro_set_main(pending_macro_table, name.get());
  return add_macro_include(current, line, name.get());
}

void define_macro_from_text(macro_source *file, int line, const char *text)
{
  const char *p = text;
  while (*p != '\0' && !is_blank(*p) && *p != '(')
    ++p;
  std::string name(text, static_cast<std::size_t>(p - text));

  if (*p != '(') {
    const char *replacement = "";
    if (*p == '\0')
      complain_malformed(text);
    else
      replacement = p + 1;
    define_object_macro(file, line, name.c_str(), replacement);
    return;
  }

  std::vector<std::string> args;
  ++p;
  skip_argument_blanks(&p, text);
  while (*p != ')' && *p != '\0') {
    const char *start = p;
    while (*p != '\0' && *p != ',' && *p != ')' && !is_blank(*p))
      ++p;
    if (p == start || *p == '\0')
      complain_malformed(text);
    else
      args.emplace_back(start, static_cast<std::size_t>(p - start));
    skip_argument_blanks(&p, text);
    if (*p == ',') {
      ++p;
      skip_argument_blanks(&p, text);
    }
  }

  if (*p == '\0') {
    complain_malformed(text);
    return;
  }
  ++p;  // the ')'
  std::vector<const char *> names;
  for (const std::string &arg : args)
    names.push_back(arg.c_str());
  const int count = static_cast<int>(names.size());
  if (is_blank(*p)) {
    define_function_macro(file, line, name.c_str(), count, names.data(), p + 1);
  } else if (*p == '\0') {
    complain_malformed(text);
    define_function_macro(file, line, name.c_str(), count, names.data(), "");
  } else {
    complain_malformed(text);
  }
}

void decode_macro_info(line_program_header *lh, std::uint32_t offset, const char *comp_dir,
                       kaz_file *kfile, const unit_header &, objfile *file)
{
  const dwarf2_section_buffer &section = dwarf2_sections.macinfo;
  if (section.contents == nullptr) {
    dwarf2_complaint("missing .debug_macinfo section");
    return;
  }
  if (offset >= section.size) {
    dwarf2_complaint("%s", runs_off_end);
    return;
  }
  dwarf2_cursor c = cursor_over(section.contents + offset, section.contents + section.size);
  macro_source *current = nullptr;

  while (c.remaining() > 0) {
    const int type = get_u8(kfile, c);
    switch (type) {
    case macinfo_end:
      return;
    case macinfo_define:
    case macinfo_undef: {
      const int line = static_cast<int>(get_uleb128(c));
      const char *text = read_inline_string(c);
      if (c.overrun) {
        dwarf2_complaint("%s", runs_off_end);
        return;
      }
      if (text == nullptr)
        text = "";
      if (current == nullptr)
        dwarf2_complaint("debug info gives macro %s outside of any file: %s",
                         type == macinfo_define ? "definition" : "undefinition", text);
      else if (type == macinfo_define)
        define_macro_from_text(current, line, text);
      else
        undefine_macro(current, line, text);
      break;
    }
    case macinfo_start_file: {
      const int line = static_cast<int>(get_uleb128(c));
      const std::uint32_t index = get_uleb128(c);
      if (c.overrun) {
        dwarf2_complaint("%s", runs_off_end);
        return;
      }
      current = open_macro_source(index, line, current, comp_dir, lh, file);
      break;
    }
    case macinfo_end_file:
      if (current == nullptr) {
        dwarf2_complaint("macro debug info has an unmatched `close_file' directive");
        break;
      }
      current = current->includer;
      if (current == nullptr) {
        // The main file is closed: only the end entry may follow.
        if (c.remaining() == 0)
          goto off_the_end;
        if (*c.pos != macinfo_end)
          dwarf2_complaint("no terminating 0-type entry for macros in `.debug_macinfo' section");
        return;
      }
      break;
    case macinfo_vendor_ext:
      get_uleb128(c);
      read_inline_string(c);
      if (c.overrun) {
        dwarf2_complaint("%s", runs_off_end);
        return;
      }
      break;
    default:
      break;
    }
  }
off_the_end:
  dwarf2_complaint("%s", runs_off_end);
}
