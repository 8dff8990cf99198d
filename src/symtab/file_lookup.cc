// Source files by name.  A name matches a symtab or psymtab recorded under
// it (case ignored), an absolute name also its full or real path, and a
// bare base name any file of that base name.  A psymtab found is read in,
// and the symtabs are searched again, since its read may have made the
// file's symtab under another unit.

#include "symtab/symbol_lookup.h"

#include "core/errors.h"
#include "core/file_names.h"
#include "symtab/objfiles.h"

#include <cstring>
#include <strings.h>

namespace {

bool is_absolute_name(const char *name)
{
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

bool same_file_name(const char *a, const char *b)
{
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

const char *base_name_of(const char *path)
{
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// NAME in the forms a recorded file can be compared with.
struct file_name_query {
  const char *name;
  bool absolute;
  std::string full_path;
  std::string real_path;
  bool bare;  // no directory part

  explicit file_name_query(const char *text)
      : name(text), absolute(is_absolute_name(text)), bare(base_name_of(text) == text)
  {
    if (absolute) {
      full_path = absolute_file_name(text);
      real_path = resolved_path_copy(text);
    }
  }

  // FILE_NAME is the recorded name, FULL_PATH its full source path.
  bool matches(const char *file_name, const std::string &full) const
  {
    if (same_file_name(file_name, name))
      return true;
    if (absolute && !full.empty() &&
        (same_file_name(full.c_str(), full_path.c_str()) ||
         same_file_name(resolved_path_copy(full.c_str()).c_str(), real_path.c_str())))
      return true;
    return false;
  }

  bool matches_base(const char *file_name) const
  {
    return bare && file_name != nullptr && same_file_name(base_name_of(file_name), name);
  }
};

std::string joined_path(const char *directory, const char *name)
{
  if (name == nullptr)
    return std::string();
  if (is_absolute_name(name) || directory == nullptr || *directory == '\0')
    return name;
  std::string path = directory;
  if (path.back() != '/')
    path += '/';
  return path + name;
}

// A psymtab's full path, kept in its fullname.
std::string psymtab_full_path(psymtab *p)
{
  if (p->fullname == nullptr && p->filename != nullptr) {
    const std::string path = joined_path(nullptr, p->filename);
    p->fullname =
        obstack_copy_name(path.c_str(), static_cast<int>(path.size()), &p->objfile->psymbol_obstack);
  }
  return p->fullname != nullptr ? p->fullname : std::string();
}

symtab *first_of(const objfile *file, const symtab *)
{
  return file->symtabs;
}

psymtab *first_of(const objfile *file, const psymtab *)
{
  return file->psymtabs;
}

// The first table (symtabs or psymtabs) of every objfile recorded under
// the name, else the first whose base name is it.
template <typename table>
table *search_tables(const file_name_query &query, std::string (*full_path)(table *))
{
  for (objfile *file : all_objfiles())
    for (table *t = first_of(file, static_cast<table *>(nullptr)); t != nullptr; t = t->next)
      if (query.matches(t->filename, query.absolute ? full_path(t) : std::string()))
        return t;
  if (query.bare)
    for (objfile *file : all_objfiles())
      for (table *t = first_of(file, static_cast<table *>(nullptr)); t != nullptr; t = t->next)
        if (query.matches_base(t->filename))
          return t;
  return nullptr;
}

symtab *search_symtabs(const file_name_query &query)
{
  return search_tables<symtab>(query, [](symtab *s) { return symtab_full_path(s); });
}

psymtab *search_psymtabs(const file_name_query &query)
{
  return search_tables<psymtab>(query, psymtab_full_path);
}

}  // namespace

std::string symtab_full_path(const symtab *s)
{
  return joined_path(s->dirname, s->filename);
}

symtab *find_symtab_by_file_name(const char *name)
{
  const file_name_query query(name);
  const psymtab *tried = nullptr;
  for (;;) {
    if (symtab *s = search_symtabs(query))
      return s;
    psymtab *p = search_psymtabs(query);
    // A psymtab that cannot be read in at all is found again unread.
    if (p == nullptr || p == tried)
      return nullptr;
    if (p->readin)
      report_error("Internal: readin %s pst for `%s' found when no symtab found.", p->filename,
                   name);
    if (symtab *s = full_symtab_of_psymtab(p))
      return s;
    tried = p;
  }
}

psymtab *find_psymtab_by_file_name(const char *name)
{
  return search_psymtabs(file_name_query(name));
}
