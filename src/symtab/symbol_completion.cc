// Completion from the symbol tables: symbol names (from the partial
// symbols not read in, the minimal symbols, the selected frame's scopes
// with their structures' fields, and every global and static block),
// symbol names of one source file, and source file names.  Each name is
// offered once, in the order first found.

#include "symtab/symtab.h"

#include "cli/completion.h"
#include "core/errors.h"
#include "symtab/block_symbols.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"
#include "values/expression.h"
#include "values/types.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <vector>

namespace {

// The names offered so far, adjusted to begin at WORD.
class completion_list {
public:
  // Both pointers are kept without copying, so the text and the word must outlive the list.
  completion_list(const char *text, const char *word) : text_(text), word_(word)
  {
    length_ = std::strlen(text);
  }

  // Offers NAME when it begins with the text.
  void offer(const char *name)
  {
    if (name != nullptr && std::strncmp(name, text_, length_) == 0)
      add(name);
  }
  // Offers NAME when it begins with the text, case ignored.
  void offer_ignoring_case(const char *name)
  {
    if (name != nullptr && strncasecmp(name, text_, length_) == 0)
      add(name);
  }
  bool begins_with_text_ignoring_case(const char *name) const
  {
    return strncasecmp(name, text_, length_) == 0;
  }

  // The null-terminated malloc'd array, or null when nothing was offered.
  char **release()
  {
    if (names_.empty())
      return nullptr;
    // The extra slot holds the terminating null: three names take four pointers.
    auto **array = static_cast<char **>(std::malloc(sizeof(char *) * (names_.size() + 1)));
    if (array == nullptr)
      report_error("virtual memory exhausted");
    for (std::size_t i = 0; i < names_.size(); i++)
      array[i] = names_[i];
    array[names_.size()] = nullptr;
    // The strings now belong to the caller; forgetting them here keeps the destructor from freeing
    // them.
    names_.clear();
    return array;
  }

  // Frees names that were not handed over, for instance when an exception cuts the collecting
  // short.
  ~completion_list()
  {
    for (char *name : names_)
      std::free(name);
  }
  completion_list(const completion_list &) = delete;
  completion_list &operator=(const completion_list &) = delete;

private:
  void add(const char *name)
  {
    // The key is the whole name, before it is adjusted to the word, so a name met in several
    // tables is added once.
    if (!seen_.insert(name).second)
      return;
    names_.push_back(adjust_completion_to_word(name, text_, word_));
  }

  const char *text_;
  const char *word_;
  std::size_t length_;
  std::unordered_set<std::string> seen_;
  std::vector<char *> names_;
};

bool is_symbol_char(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Where the symbol name being typed begins in TEXT: after an unclosed
// single quote, else the trailing run of name characters; null inside an
// unclosed double quote.
const char *symbol_text_of(const char *text)
{
  char quote = '\0';
  const char *quoted_from = nullptr;
  for (const char *p = text; *p != '\0'; p++) {
    if (quote != '\0') {
      // A quote is open here, so p is past the start of the text and p[-1] can be read. A
      // backslash before the mark keeps the quote open.
      if (*p == quote && p[-1] != '\\')
        quote = '\0';
    } else if (*p == '\'' || *p == '"') {
      quote = *p;
      quoted_from = p + 1;
    }
  }
  // The text "break 'foo::b" yields "foo::b", with the colons that the backward walk below would
  // stop at.
  if (quote == '\'')
    return quoted_from;
  if (quote == '"')
    return nullptr;
  const char *start = text + std::strlen(text);
  // For "print a+cou" the walk stops at the plus sign and yields "cou". Text ending in any other
  // character yields an empty string, which every name begins with.
  while (start > text && is_symbol_char(start[-1]))
    start--;
  return start;
}

void offer_block(completion_list &list, const block *b)
{
  // The callback returns false so that the walk goes on to the next symbol instead of stopping at
  // a hit.
  find_block_symbol(b, [&](symbol *sym) {
    list.offer(symbol_readable_name(sym));
    return false;
  });
}

// The fields past the bases of the structures the block's typedefs name.
void offer_structure_fields(completion_list &list, const block *b)
{
  find_block_symbol(b, [&](symbol *sym) {
    if (sym->aclass != loc_typedef || sym->type == nullptr)
      return false;
    type *t = resolve_typedef(sym->type);
    if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)
      return false;
    // Base classes take the first field slots: with one base and three fields in all, slots 1 and
    // 2 are offered. A null field name is dropped by offer.
    for (int i = type_n_baseclasses(t); i < type_nfields(t); i++)
      list.offer(type_field_at(t, i).name);
    return false;
  });
}

// Callers index both the global and the static block, so a symtab with too few blocks has to be
// ruled out first.
bool has_blocks(const symtab *s)
{
  return s->blockvector != nullptr && s->blockvector->nblocks > static_block_index;
}

// Without a slash the result is the very pointer passed in, which complete_source_file_names
// relies on to tell that there was no directory.
const char *base_name(const char *name)
{
  const char *slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

}  // namespace

char **complete_symbol_names(const char *text, const char *word)
{
  const char *symbol_text = symbol_text_of(text);
  if (symbol_text == nullptr)
    return nullptr;
  completion_list list(symbol_text, word);

  for (objfile *file : all_objfiles())
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next) {
      // Once a table is read in, its names come from the blocks of the full symtabs below.
      if (p->readin)
        continue;
      // Each partial table owns a slice of its objfile's list: offset 40 with 3 symbols covers
      // entries 40 to 42.
      for (int i = 0; i < p->n_global_syms; i++) {
        check_quit();
        list.offer(symbol_readable_name(file->global_psymbols.list[p->globals_offset + i]));
      }
      for (int i = 0; i < p->n_static_syms; i++) {
        check_quit();
        list.offer(symbol_readable_name(file->static_psymbols.list[p->statics_offset + i]));
      }
    }
  for (objfile *file : all_objfiles())
    for (int i = 0; i < file->minimal_symbol_count; i++) {
      check_quit();
      list.offer(symbol_readable_name(&file->msymbols[i]));
    }
  // The hook may be unset and the block may be null; either way the scope walk below does nothing.
  const block *frame_block =
      expression_env.selected_frame_block != nullptr ? expression_env.selected_frame_block(nullptr)
                                                     : nullptr;
  // This goes out through the last enclosing block, so it can meet blocks that the final loops
  // visit again; the list drops the repeats.
  for (const block *b = frame_block; b != nullptr; b = b->superblock) {
    check_quit();
    offer_block(list, b);
    offer_structure_fields(list, b);
  }
  for (int index : {global_block_index, static_block_index})
    for (objfile *file : all_objfiles())
      for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
        check_quit();
        if (has_blocks(s))
          offer_block(list, s->blockvector->blocks[index]);
      }
  return list.release();
}

char **complete_symbol_names_in_file(const char *text, const char *word, const char *file_name)
{
  const char *symbol_text = symbol_text_of(text);
  if (symbol_text == nullptr)
    return nullptr;
  symtab *s = find_symtab_by_file_name(file_name);
  // A name given with a directory gets a second try by its base name: "src/a.c" is then sought as
  // "a.c".
  if (s == nullptr && std::strchr(file_name, '/') != nullptr)
    s = find_symtab_by_file_name(base_name(file_name));
  if (s == nullptr || !has_blocks(s))
    return nullptr;
  completion_list list(symbol_text, word);
  for (int index : {global_block_index, static_block_index})
    offer_block(list, s->blockvector->blocks[index]);
  return list.release();
}

char **complete_source_file_names(const char *text, const char *word)
{
  if (!any_symtabs_loaded() && !any_psymtabs_loaded())
    return nullptr;
  completion_list list(text, word);
  std::unordered_set<std::string> seen;
  // Offers a file's full name if that matches, else its base name: for the text "ma", "src/main.c"
  // is offered as "main.c".
  auto consider = [&](const char *name) {
    if (name == nullptr || std::strcmp(name, "_globals_") == 0)
      return;
    // The insertion comes first, so a full name counts as seen even when it does not match. This
    // set records names considered, while the list's own records names offered.
    if (seen.insert(name).second && list.begins_with_text_ignoring_case(name)) {
      list.offer_ignoring_case(name);
      return;
    }
    const char *base = base_name(name);
    if (base != name && seen.insert(base).second)
      list.offer_ignoring_case(base);
  };
  for (objfile *file : all_objfiles())
    for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
      check_quit();
      consider(s->filename);
    }
  for (objfile *file : all_objfiles())
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next) {
      check_quit();
      // Files of tables already read in are left to the symtab walk above.
      if (!p->readin)
        consider(p->filename);
    }
  return list.release();
}
