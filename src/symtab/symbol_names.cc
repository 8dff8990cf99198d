// Symbol names: each linkage name is interned once per objfile together
// with its demangled form, so every symbol, partial symbol and minimal
// symbol of one name shares a single block on the symbol obstack.

#include "symtab/symbols.h"
#include "symtab/symbol_search.h"

#include "core/names.h"
#include "languages/languages.h"
#include "support/demangle.h"
#include "support/open_hash.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symtab.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t demangled_names_initial_slots = 256;

// What the interning looks up: a name that need not end at its length.
struct name_key {
  const char *text;
  std::size_t length;
};

int equal_to_key(const void *in_table, const void *sought)
{
  const auto *text = static_cast<const char *>(in_table);
  const auto *key = static_cast<const name_key *>(sought);
  return std::strncmp(text, key->text, key->length) == 0 && text[key->length] == '\0';
}

bool language_has_demangled_names(int language)
{
  return language == language_cplus || language == language_objc || language == language_java;
}

}  // namespace

void set_symbol_language(general_symbol_info *sym, int language)
{
  sym->language = language;
  sym->demangled_name = nullptr;
}

char *find_demangled_name(general_symbol_info *sym, const char *linkage_name)
{
  if (sym->language == language_unknown)
    sym->language = language_auto;
  if (sym->language == language_auto || sym->language == language_cplus) {
    char *demangled = demangle_name(linkage_name, demangle_params | demangle_ansi);
    if (demangled != nullptr) {
      sym->language = language_cplus;
      return demangled;
    }
  }
  if (sym->language == language_java)
    return demangle_name(linkage_name, demangle_params | demangle_ansi | demangle_java);
  return nullptr;
}

namespace {

open_hash_table *names_table(objfile *file, std::size_t slots)
{
  if (file->demangled_names_hash == nullptr)
    file->demangled_names_hash = open_hash_create_checked(
        std::max(slots, demangled_names_initial_slots), hash_c_string, equal_to_key, nullptr);
  return file->demangled_names_hash;
}

}  // namespace

void reserve_interned_names(objfile *file, std::size_t count)
{
  // Half full at most once they are in, the table never grows while they go in.
  names_table(file, 2 * count);
}

// A name met for the first time is copied onto the symbol obstack as one
// object, the linkage name and then its demangled form, each with its NUL;
// the copy is what the demangler reads, so the caller's text need not end
// at LENGTH.
void intern_symbol_names(general_symbol_info *sym, const char *name, int length, objfile *file)
{
  open_hash_table *table = names_table(file, 0);
  name_key key{name, static_cast<std::size_t>(length)};
  void **slot = open_hash_find_slot_with_hash(table, &key, hash_text_bytes(name, key.length), 1);
  if (*slot == nullptr) {
    obstack *ob = &file->symbol_obstack;
    obstack_append(ob, name, key.length);
    obstack_append_byte(ob, '\0');
    char *demangled = find_demangled_name(sym, static_cast<const char *>(obstack_object_base(ob)));
    if (demangled != nullptr)
      obstack_append(ob, demangled, std::strlen(demangled) + 1);
    else
      obstack_append_byte(ob, '\0');
    std::free(demangled);
    *slot = obstack_finish_object(ob);
  }
  const char *interned = static_cast<const char *>(*slot);
  sym->name = interned;
  const char *second = interned + key.length + 1;
  sym->demangled_name = *second != '\0' ? second : nullptr;
}

void init_demangled_name(general_symbol_info *sym, obstack *ob)
{
  char *demangled = find_demangled_name(sym, sym->name);
  if (demangled != nullptr && (sym->language == language_cplus || sym->language == language_java))
    sym->demangled_name =
        obstack_copy_name(demangled, static_cast<int>(std::strlen(demangled)), ob);
  else
    sym->demangled_name = nullptr;
  std::free(demangled);
}

const char *symbol_demangled_form(const general_symbol_info *sym)
{
  return language_has_demangled_names(sym->language) ? sym->demangled_name : nullptr;
}

const char *symbol_readable_name(const general_symbol_info *sym)
{
  const char *demangled = symbol_demangled_form(sym);
  return demangled != nullptr ? demangled : sym->name;
}

namespace {

void complete_symbol_section(general_symbol_info *sym, objfile *file)
{
  if (sym->the_kaz_section != nullptr || sym->name == nullptr)
    return;
  minimal_symbol *m = find_minimal_symbol(sym->name, nullptr, file);
  if (m != nullptr) {
    sym->the_kaz_section = m->the_kaz_section;
    sym->section = m->section;
  }
}

}  // namespace

symbol *ensure_symbol_section(symbol *sym, objfile *file)
{
  if (sym != nullptr)
    complete_symbol_section(sym, file);
  return sym;
}

psymbol *ensure_psymbol_section(psymbol *sym, objfile *file)
{
  if (sym != nullptr)
    complete_symbol_section(sym, file);
  return sym;
}

namespace {

// The entry function's name as a symbol reader found it; empty: "main".
std::string remembered_main_name;

}  // namespace

void remember_main_name(const char *name)
{
  remembered_main_name = name != nullptr ? name : "";
}

const char *program_main_name()
{
  return remembered_main_name.empty() ? "main" : remembered_main_name.c_str();
}

psymtab *psymtab_of_main_function()
{
  const char *main_name = program_main_name();
  for (objfile *file : all_objfiles())
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next) {
      for (int i = 0; i < p->n_global_syms; ++i) {
        const psymbol *ps = file->global_psymbols.list[p->globals_offset + i];
        if (ps->name_space == var_namespace &&
            std::strcmp(symbol_readable_name(ps), main_name) == 0)
          return p;
      }
    }
  return nullptr;
}
