// The home of the types made from a Java program's class objects: an
// object file without a file, made on first use, whose one symtab
// "<java-classes>" holds a class symbol for each such type in its global
// block (kept in name order, room doubled when full) beside an empty
// static block.  It lasts as long as the list of object files keeps it.

#include "symtab/symtab.h"

#include "languages/java.h"
#include "languages/languages.h"
#include "support/obstack.h"
#include "symtab/objfiles.h"
#include "values/types.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int first_room = 128;

objfile *dynamics = nullptr;
symtab *classes = nullptr;
int room = 0;

block *new_block(obstack *ob, int slots)
{
  const std::size_t bytes = sizeof(block) + sizeof(symbol *) * static_cast<std::size_t>(slots);
  auto *b = static_cast<block *>(obstack_take(ob, bytes));
  std::memset(b, 0, bytes);
  return b;
}

// The dynamics object file, unless an object file was destroyed since it
// was made and it is no longer in the list (a new file of symbols empties
// the list).
unsigned long destroyed_when_made = 0;
bool dynamics_alive()
{
  if (dynamics == nullptr)
    return false;
  if (destroyed_when_made == objfiles_destroyed)
    return true;
  for (objfile *file : all_objfiles())
    if (file == dynamics && file->obkaz == nullptr && file->symtabs == classes &&
        std::strcmp(file->name, "<java-classes>") == 0) {
      destroyed_when_made = objfiles_destroyed;
      return true;
    }
  dynamics = nullptr;
  classes = nullptr;
  return false;
}

objfile *dynamics_objfile()
{
  if (dynamics_alive())
    return dynamics;
  objfile *file = create_objfile(nullptr, 0);
  obstack *ob = &file->symbol_obstack;
  symtab *s = new_symtab("<java-classes>", file);
  s->language = language_java;
  s->free_code = 0;
  const std::size_t bytes = sizeof(blockvector) + 2 * sizeof(block *);
  auto *vector = static_cast<blockvector *>(obstack_take(ob, bytes));
  std::memset(vector, 0, bytes);
  vector->nblocks = 2;
  vector->blocks[global_block_index] = new_block(ob, first_room);
  vector->blocks[static_block_index] = new_block(ob, 0);
  vector->blocks[static_block_index]->superblock = vector->blocks[global_block_index];
  s->blockvector = vector;
  std::free(file->name);
  file->name = strdup("<java-classes>");
  dynamics = file;
  classes = s;
  destroyed_when_made = objfiles_destroyed;
  room = first_room;
  return file;
}

void add_class_symbol(type *class_type, core_addr address)
{
  objfile *file = dynamics_objfile();
  obstack *ob = &file->symbol_obstack;
  blockvector *vector = classes->blockvector;
  block *global = vector->blocks[global_block_index];
  if (global->nsyms == room) {
    block *bigger = new_block(ob, 2 * room);
    std::memcpy(bigger, global,
                sizeof(block) + sizeof(symbol *) * static_cast<std::size_t>(global->nsyms));
    vector->blocks[global_block_index] = bigger;
    vector->blocks[static_block_index]->superblock = bigger;
    global = bigger;
    room *= 2;
  }
  auto *sym = static_cast<symbol *>(obstack_take(ob, sizeof(symbol)));
  std::memset(static_cast<void *>(sym), 0, sizeof(symbol));
  const char *name = type_name(class_type) != nullptr ? type_name(class_type)
                                                      : class_type->core->tagname;
  sym->name = obstack_copy_name(name, static_cast<int>(std::strlen(name)), ob);
  sym->language = language_java;
  sym->section = -1;
  sym->value.address = address;
  sym->aclass = loc_typedef;
  sym->name_space = struct_namespace;
  sym->type = class_type;
  // In name order, so that the search of a sorted block finds it.
  int at = global->nsyms;
  while (at > 0 && std::strcmp(global->syms[at - 1]->name, sym->name) > 0) {
    global->syms[at] = global->syms[at - 1];
    at--;
  }
  global->syms[at] = sym;
  global->nsyms++;
  symbol_tables_generation++;
}

}  // namespace

void install_java_class_home()
{
  java_class_table.dynamics_objfile = dynamics_objfile;
  java_class_table.add_class_symbol = add_class_symbol;
  java_class_table.objfiles_destroyed = [] { return objfiles_destroyed; };
}
