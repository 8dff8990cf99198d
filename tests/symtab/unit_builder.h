// Builds compilation units for the lookup tests the way a reader does:
// through the symbol-table builder's pending lists, scopes and line
// vectors, and partial symbol tables that build their unit when read in.
#pragma once

#include "core/capture_fixture.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "symtab/symtab_test_support.h"
#include "values/types.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class unit_builder {
public:
  unit_builder(objfile *file, const char *name, core_addr low, const char *directory = nullptr)
      : file(file)
  {
    begin_symtab(name, directory, low);
  }

  symbol *make(const char *name, address_class aclass, type *t = nullptr,
               symbol_namespace name_space = var_namespace)
  {
    auto *sym = static_cast<symbol *>(obstack_take(&file->symbol_obstack, sizeof(symbol)));
    std::memset(sym, 0, sizeof *sym);
    sym->name = obstack_copy_name(name, static_cast<int>(std::strlen(name)), &file->symbol_obstack);
    sym->language = 2;
    sym->section = -1;
    sym->aclass = aclass;
    sym->type = t;
    sym->name_space = name_space;
    return sym;
  }

  symbol *global(const char *name, address_class aclass, type *t = nullptr,
                 symbol_namespace name_space = var_namespace)
  {
    symbol *sym = make(name, aclass, t, name_space);
    add_pending_symbol(sym, &global_symbol_list);
    return sym;
  }

  symbol *file_static(const char *name, address_class aclass, type *t = nullptr,
                      symbol_namespace name_space = var_namespace)
  {
    symbol *sym = make(name, aclass, t, name_space);
    add_pending_symbol(sym, &file_symbol_list);
    return sym;
  }

  // A function and its scope, open until close().
  symbol *function(const char *name, core_addr start, bool is_global = true)
  {
    symbol *sym = is_global ? global(name, loc_block) : file_static(name, loc_block);
    lexical_context *context = push_lexical_context(0, start);
    context->name = sym;
    return sym;
  }

  symbol *local(const char *name, address_class aclass = loc_local, int value = 0)
  {
    symbol *sym = make(name, aclass);
    sym->value.ivalue = value;
    add_pending_symbol(sym, &local_symbol_list);
    return sym;
  }

  void open_block(core_addr start) { push_lexical_context(0, start); }

  // Closes the innermost open scope at END; its block.
  block *close(core_addr end)
  {
    lexical_context *context = pop_context();
    block *b = close_block(context->name, &local_symbol_list, context->old_blocks,
                           context->start_addr, end, file);
    local_symbol_list = context->locals;
    param_symbol_list = context->params;
    return b;
  }

  void subfile(const char *name) { begin_subfile(name, nullptr); }
  void line(int number, core_addr pc) { add_line_entry(current_subfile, number, pc); }

  symtab *finish(core_addr end) { return end_symtab(end, file, 0); }

private:
  objfile *file;
};

// Partial symbol tables whose read-in runs a test's builder.
class psymtab_maker {
public:
  // A psymtab of FILE over [LOW, HIGH) whose globals are NAMES (functions
  // when BLOCKS), read in by BUILD.
  static psymtab *make(objfile *file, const char *name, core_addr low, core_addr high,
                       const std::vector<std::pair<const char *, core_addr>> &globals,
                       std::function<symtab *()> build, address_class aclass = loc_block)
  {
    psymtab *p = new_psymtab(name, file);
    p->textlow = low;
    p->texthigh = high;
    p->globals_offset =
        file->global_psymbols.list != nullptr
            ? static_cast<int>(file->global_psymbols.next - file->global_psymbols.list)
            : 0;
    for (const auto &[global, address] : globals)
      record_psymbol(global, static_cast<int>(std::strlen(global)), var_namespace, aclass,
                     &file->global_psymbols, 0, address, 2, file);
    p->n_global_syms = static_cast<int>(globals.size());
    sort_psymtab_globals(p);
    builders()[p] = std::move(build);
    p->read_symtab = [](psymtab *self) {
      reads()[self]++;
      self->symtab = builders()[self]();
      self->readin = 1;
    };
    return p;
  }

  static int read_count(psymtab *p) { return reads()[p]; }

  static void forget()
  {
    builders().clear();
    reads().clear();
  }

private:
  static std::map<psymtab *, std::function<symtab *()>> &builders()
  {
    static std::map<psymtab *, std::function<symtab *()>> table;
    return table;
  }
  static std::map<psymtab *, int> &reads()
  {
    static std::map<psymtab *, int> table;
    return table;
  }
};

// Units go into an objfile whose text is 0x1000-0x2000 and data
// 0x3000-0x4000, over a vector with every method at its default.
class unit_fixture : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    saved_vector = current_wyrarch;
    current_wyrarch = default_vector();
    reset_symtab_builder_for_new_file();
    // No reader's compiler mark carries over into the units built here.
    compiled_by_jov = 0;
    file = objfile_with_text_and_data(&text, &data);
  }

  void TearDown() override
  {
    destroy_objfile(file);
    psymtab_maker::forget();
    current_wyrarch = saved_vector;
    capture_fixture::TearDown();
  }

  kaz_section text{};
  kaz_section data{};
  objfile *file = nullptr;

private:
  wyrarch *saved_vector = nullptr;
};
