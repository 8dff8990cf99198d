// Decoding a location as the listing commands name it: a line number, a
// function, FILE:LINE or FILE:FUNCTION, relative to a default file and
// line; the default source file.

#include "symtab/source_files.h"

#include "cli/cli.h"
#include "core/errors.h"
#include "symtab/current_source.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"
#include "values/symbol_classes.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool all_digits(const std::string &text)
{
  if (text.empty())
    return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  return true;
}

line_location function_location(const std::string &name, symtab *in_file)
{
  symbol *f = find_symbol(name.c_str(), nullptr, var_namespace, nullptr, nullptr);
  if (f == nullptr || f->aclass != loc_block)
    report_error("Function \"%s\" not defined.", name.c_str());
  line_location location = function_start_location(f, 0);
  if (in_file != nullptr && location.symtab != in_file)
    report_error("Function \"%s\" not defined in \"%s\".", name.c_str(), in_file->filename);
  return location;
}

}  // namespace

line_location decode_location_with_default(const char **text, symtab *default_symtab,
                                           int default_line)
{
  const char *p = *text;
  while (*p == ' ' || *p == '\t')
    p++;
  bool quoted = *p == '\'';
  if (quoted) {
    const char *close = std::strchr(p + 1, '\'');
    if (close == nullptr)
      report_error("Unmatched single quote.");
  }
  const char *start = quoted ? p + 1 : p;
  const char *end = start;
  while (*end && *end != ',' && *end != ' ' && *end != '\t' && (!quoted || *end != '\''))
    end++;
  std::string word(start, static_cast<std::size_t>(end - start));
  *text = quoted && *end == '\'' ? end + 1 : end;
  line_location location;
  clear_line_location(&location);

  symtab *file = nullptr;
  std::size_t colon = word.rfind(':');
  if (colon != std::string::npos && colon > 0 && word.compare(colon - 1, 2, "::") != 0) {
    std::string file_name = word.substr(0, colon);
    file = find_symtab_by_file_name(file_name.c_str());
    if (file == nullptr)
      report_error("No source file named %s.", file_name.c_str());
    word = word.substr(colon + 1);
  }
  if (all_digits(word) || ((word[0] == '+' || word[0] == '-') && all_digits(word.substr(1)))) {
    int number = std::atoi(word.c_str() + (word[0] == '+' || word[0] == '-'));
    if (file == nullptr) {
      file = default_symtab != nullptr ? default_symtab : ensure_current_source_symtab();
      if (word[0] == '+')
        number = default_line + number;
      else if (word[0] == '-')
        number = default_line - number;
    }
    location.symtab = file;
    location.line = number;
    return location;
  }
  if (word.empty())
    report_error("Junk at end of line specification.");
  return function_location(word, file);
}

symtab *ensure_current_source_symtab()
{
  if (!loaded_symbols.any_symtabs_loaded() && !loaded_symbols.any_psymtabs_loaded())
    report_error("No symbol table is loaded.  Use the \"file\" command.");
  select_source_symtab(nullptr);
  return current_source_symtab;
}

void select_source_symtab(symtab *s)
{
  if (s != nullptr) {
    current_source_symtab = s;
    current_source_line = 1;
    return;
  }
  if (current_source_symtab != nullptr)
    return;
  if (find_symbol(program_main_name(), nullptr, var_namespace, nullptr, nullptr) != nullptr) {
    const char *text = program_main_name();
    line_location main_location = decode_location_with_default(&text, nullptr, 0);
    int size = listsize_value();
    current_source_symtab = main_location.symtab;
    current_source_line = main_location.line - (size - 1) > 1 ? main_location.line - (size - 1) : 1;
    if (current_source_symtab != nullptr)
      return;
  }
  auto is_header = [](const char *name) {
    std::size_t n = std::strlen(name);
    return n > 2 && std::strcmp(name + n - 2, ".h") == 0;
  };
  current_source_line = 1;
  for (objfile *o = object_files; o != nullptr; o = o->next)
    for (symtab *t = o->symtabs; t != nullptr; t = t->next)
      if (!is_header(t->filename))
        current_source_symtab = t;
  if (current_source_symtab != nullptr)
    return;
  psymtab *last = nullptr;
  for (objfile *o = object_files; o != nullptr; o = o->next)
    for (psymtab *p = o->psymtabs; p != nullptr; p = p->next)
      if (!is_header(p->filename))
        last = p;
  if (last != nullptr) {
    if (last->readin)
      report_internal_error(__FILE__, __LINE__, "select_source_symtab: readin pst found and no symtabs.");
    current_source_symtab = find_symtab_by_file_name(last->filename);
  }
  if (current_source_symtab == nullptr)
    report_error("Can't find a default source file");
}
