// The table that maps file-name extensions to source languages: the
// defaults, the "extension-language" setting that adds or changes a row and
// "info extensions" that lists them.  Sub-files and symtabs take their
// language from here.

#include "symtab/symfile.h"
#include "symtab/symfile_private.h"

#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "languages/languages.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps a table of file-name extensions and language numbers, and answers which language a file
// name implies. The table is built on first use from the constant defaults, and the functions that
// use it ask for that themselves, so no caller has to initialise it first. Lookups scan from the
// front and take the first equal row, while the setting's hook rewrites an existing row or appends
// a new one. Rows are never removed.
struct default_extension {
  const char *extension;
  int language;
};

constexpr default_extension default_extensions[] = {
    {".c", 2},   {".C", 3},   {".cc", 3},    {".cp", 3},   {".cpp", 3}, {".cxx", 3},
    {".c++", 3}, {".java", 5}, {".class", 5}, {".m", 4},    {".f", 6},   {".F", 6},
    {".s", 8},   {".S", 8},   {".pas", 10},  {".p", 10},   {".pp", 10},
};

// Rows own their extension text; the vector grows as the table did, by 10
// rows from 20.
std::vector<extension_row> *extension_table;

// Holds the whole text last given to the setting, extension and language together; the table is
// changed separately by the hook.
char *extension_language_text;

}  // namespace

void init_extension_table()
{
  if (extension_table)
    return;
  // The pointer must be set before the loop: add_extension_language calls back into this function,
  // and the test above is what ends that recursion.
  extension_table = new std::vector<extension_row>;
  extension_table->reserve(20);
  for (const default_extension &row : default_extensions)
    add_extension_language(row.extension, row.language);
}

void add_extension_language(const char *extension, int language)
{
  init_extension_table();
  // The 17 defaults leave three free places of the first 20; the 21st row raises the capacity to
  // 30.
  if (extension_table->size() == extension_table->capacity())
    extension_table->reserve(extension_table->capacity() + 10);
  // No check for duplicates is made here. A second row for the same extension would stay hidden
  // behind the first in lookups.
  extension_table->push_back({strdup(extension), language});
}

const extension_row *extension_rows(int *count)
{
  init_extension_table();
  *count = static_cast<int>(extension_table->size());
  // The pointer lasts only until a later addition makes the vector reallocate, so callers should
  // fetch it again rather than keep it.
  return extension_table->data();
}

int language_of_file_name(const char *name)
{
  if (!name)
    return 0;
  // Only the last dot counts, and it stays in the compared text: "a.tar.c" is looked up as ".c".
  // Case matters, since ".c" and ".C" map to different languages.
  const char *dot = std::strrchr(name, '.');
  if (!dot)
    return 0;
  init_extension_table();
  for (const extension_row &row : *extension_table)
    if (std::strcmp(row.extension, dot) == 0)
      return row.language;
  return 0;
}

// Applied after the setting has stored the text.
static void on_set_extension_language(const char *, int, command_list_element *)
{
  const char *text = extension_language_text ? extension_language_text : "";
  if (*text != '.')
    report_error("'%s': Filename extension must begin with '.'", text);
  const char *end = text;
  while (*end && !std::isspace(static_cast<unsigned char>(*end)))
    end++;
  const char *language = end;
  while (*language && std::isspace(static_cast<unsigned char>(*language)))
    language++;
  // With ".foo bar", end stops at the space and language points to "bar". Both ".foo" and ".foo "
  // are refused here, because no language text follows.
  if (*end == '\0' || *language == '\0')
    report_error("'%s': two arguments required -- filename extension and language", text);

  std::string extension(text, end);
  int id = static_cast<int>(language_id_by_name(language));
  init_extension_table();
  for (extension_row &row : *extension_table)
    if (extension == row.extension) {
      // The old text is freed, so a pointer to it taken earlier through extension_rows becomes
      // stale even though the new text is equal.
      std::free(row.extension);
      row.extension = strdup(extension.c_str());
      row.language = id;
      return;
    }
  add_extension_language(extension.c_str(), id);
}

static void info_extensions_command(const char *, int)
{
  print_paged("Filename extensions and the languages they represent:");
  print_paged("\n\n");
  init_extension_table();
  for (const extension_row &row : *extension_table)
    print_paged("\t%s\t- %s\n", row.extension, language_name_of_id(row.language));
}

void register_extension_commands()
{
  init_extension_table();
  register_set_show_pair(
      "extension-language", hc_files, var_literal_string, &extension_language_text,
      "Set mapping between filename extension and source language.\n"
      "Usage: set extension-language .foo bar",
      "Show mapping between filename extension and source language.\n"
      "Usage: set extension-language .foo bar",
      on_set_extension_language, nullptr, &command_list_roots.set_list,
      &command_list_roots.show_list);
  register_info_command("extensions", info_extensions_command,
                        "All filename extensions associated with a source language.");
}
