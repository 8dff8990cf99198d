// A fixture for the type-system tests: a small symbol table and language
// answered through the type environment, an objfile whose type obstack
// holds types, output captured, and the shared type state put back after
// each test.
#pragma once

#include "../core/capture_fixture.h"

#include "core/errors.h"
#include "support/obstack.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "symtab/symtab.h"
#include "values/types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

// The lookup tables are static because the lambdas that SetUp installs capture nothing and so have
// no fixture object to reach them through. Tests fill the tables and the type code reads them back
// through type_env.
class type_fixture : public capture_fixture {
protected:
  struct table_symbol {
    type *symbol_type;
    int address_class;
  };
  // (namespace, name) -> the symbol's type and address class.
  static inline std::map<std::pair<int, std::string>, table_symbol> symbols;
  static inline std::map<std::string, type *> complete_types;
  static inline std::map<std::string, type *> parsed_types;
  static inline type **primitive_vector[8];

  // Adding the same namespace and name again replaces the earlier entry.
  static void add_symbol(symbol_namespace name_space, const char *name, type *t,
                         address_class aclass = loc_typedef)
  {
    symbols[{name_space, name}] = {t, aclass};
  }

  void SetUp() override
  {
    capture_fixture::SetUp();
    // An objfile keeps its types as the symbol tables give them.
    install_symbol_table_hooks();
    // Copied after the hooks are installed and before any member is replaced below, so TearDown
    // undoes just what this fixture and its tests change.
    saved_env = type_env;
    // Messages name types as the type layer does by itself, whatever
    // language a test before this one started.
    type_env.print_type_for_message = type_env_defaults.print_type_for_message;
    saved_depth = symtab_reading_depth;
    saved_opaque = opaque_type_resolution;
    // Emptied at the start of each test because the tables outlive the fixture object: entries
    // left by an earlier test could point to types that went away with its objfile.
    symbols.clear();
    complete_types.clear();
    parsed_types.clear();
    primitive_vector[0] = nullptr;
    type_env.symbol_type = [](const char *name, const block *, int ns, type **found,
                              int *address_class) {
      // A miss returns false and leaves both outputs as they were; find, unlike operator[], adds
      // no empty entry.
      auto at = symbols.find({ns, name});
      if (at == symbols.end())
        return false;
      *found = at->second.symbol_type;
      *address_class = at->second.address_class;
      return true;
    };
    type_env.complete_type_definition = [](const char *name) -> type * {
      auto at = complete_types.find(name);
      return at == complete_types.end() ? nullptr : at->second;
    };
    type_env.evaluate_type = [](const char *text, int length, type **found) {
      // The text comes with a length, so exactly that many characters form the key, and an
      // expression matches only if a test registered it letter for letter.
      auto at = parsed_types.find(std::string(text, static_cast<std::size_t>(length)));
      if (at == parsed_types.end())
        return 0;
      *found = at->second;
      return 1;
    };
    type_env.primitive_types = []() -> type **const * { return primitive_vector; };
    type_env.string_char_type = []() { return char_type(); };
    symtab_reading_depth = 0;
    opaque_type_resolution = 1;
  }

  void TearDown() override
  {
    type_env = saved_env;
    symtab_reading_depth = saved_depth;
    opaque_type_resolution = saved_opaque;
    // This frees every type on the objfile's obstack, so nothing after it may follow a pointer to
    // one.
    owner.reset();
    capture_fixture::TearDown();
  }

  // Made once for the whole process, so results can be compared by pointer; int_type below makes a
  // new type on each call, even for equal arguments.
  static type *char_type()
  {
    static type *made = create_type(TYPE_CODE_INT, 1, 0, "char", nullptr);
    return made;
  }

  static type *int_type(int length = 4, unsigned flags = 0, const char *name = "int")
  {
    return create_type(TYPE_CODE_INT, length, flags, name, nullptr);
  }

  // An enum keeps each value in the bitpos of its field, in the order given; the fields get no
  // names.
  static type *enum_type(std::initializer_list<int> values)
  {
    type *t = create_type(TYPE_CODE_ENUM, 4, 0, "colour", nullptr);
    t->core->nfields = static_cast<std::int16_t>(values.size());
    t->core->fields = type_storage_new<type_field>(nullptr, values.size());
    int i = 0;
    for (int value : values)
      t->core->fields[i++].bitpos = value;
    return t;
  }

  // The length is the sum of the member lengths, and no bit positions are set. Tag and member
  // names are kept as pointers, so they should be literals or last as long. Base classes must come
  // first in the list, as n_baseclasses counts from the front.
  static type *struct_type(const char *tag,
                           std::initializer_list<std::pair<const char *, type *>> members,
                           int n_baseclasses = 0)
  {
    type *t = create_type(TYPE_CODE_STRUCT, 0, 0, nullptr, nullptr);
    t->core->tagname = tag;
    t->core->nfields = static_cast<std::int16_t>(members.size());
    t->core->fields = type_storage_new<type_field>(nullptr, members.size());
    int i = 0;
    for (auto &[name, member_type] : members) {
      t->core->fields[i].name = name;
      t->core->fields[i].field_type = member_type;
      t->length += member_type->length;
      i++;
    }
    if (n_baseclasses > 0) {
      // Must come before the write below, which would otherwise change the class data shared by
      // other types.
      ensure_own_class_data(t);
      type_cplus(t)->n_baseclasses = static_cast<std::int16_t>(n_baseclasses);
    }
    return t;
  }

  // An objfile with a type obstack, made on first use.
  objfile *owning_objfile()
  {
    if (!owner) {
      // The parentheses matter: they start an aggregate's counters at zero. The obstack has to be
      // started before any type is placed on it.
      owner.reset(new objfile());
      obstack_start(&owner->type_obstack, 0, 0, std::malloc, std::free);
    }
    return owner.get();
  }

  // The text of the error BODY throws, or "" when it throws none.
  static std::string error_of(const std::function<void()> &body)
  {
    try {
      body();
    } catch (const wyr_exception &) {
      return last_error();
    }
    return "";
  }

  static int ring_size(const type *t)
  {
    int size = 0;
    const type *member = t;
    do {
      size++;
      // The cap of 100 ends the walk on a chain that never comes back to t, so a damaged ring
      // fails a comparison and does not hang the test.
      member = member->type_chain;
    } while (member != t && size < 100);
    return size;
  }

private:
  type_environment saved_env{};
  int saved_depth = 0;
  int saved_opaque = 1;
  struct objfile_deleter {
    void operator()(objfile *file) const
    {
      // The obstack is a member of the objfile, so its memory has to be released before the
      // objfile is deleted.
      obstack_release_to(&file->type_obstack, nullptr);
      delete file;
    }
  };
  std::unique_ptr<objfile, objfile_deleter> owner;
};
