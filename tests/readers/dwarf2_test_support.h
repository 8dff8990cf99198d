// Shared pieces of the DWARF 2 reader's tests: the system set up as the
// program starts it, loading a fixture or a crafted file as the main symbol
// file, complaints captured as warnings, and small walks over partial and
// full symbols.
#pragma once

#include "cli/cli.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/startup/startup.h"
#include "languages/language_state.h"
#include "languages/languages.h"
#include "readers/dwarf2.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"
#include "values/types.h"

#include "common/debugger_start.h"
#include "common/external_tools.h"
#include "core/capture_fixture.h"
#include "objfile-lib/scratch_files.h"
#include "readers/dwarf2_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

inline std::string dwarf2_fixture(const std::string &name)
{
  return std::string(WYR_FIXTURE_DIR) + "/" + name;
}

class dwarf2_test : public capture_fixture {
protected:
  static void SetUpTestSuite() { start_debugger_once(); }

  void SetUp() override
  {
    capture_fixture::SetUp();
    saved_limit = complaint_limit;
    complaint_limit = 1000;
    saved_verbose = info_verbose;
    info_verbose = 0;
  }

  void TearDown() override
  {
    destroy_all_objfiles();
    complaint_limit = saved_limit;
    info_verbose = saved_verbose;
    capture_fixture::TearDown();
  }

  // Loads PATH as the main symbol file; the error text, or "" when none.
  std::string load(const std::string &path, int flags = 0)
  {
    int kind = catch_kind([&] { load_symbol_file(path.c_str(), 0, nullptr, 1, flags); });
    return kind == 0 ? "" : last_error();
  }

  objfile *load_ok(const std::string &path, int flags = 0)
  {
    std::string error = load(path, flags);
    EXPECT_EQ(error, "") << captured_err();
    return object_files;
  }

  // Writes IMAGE as a scratch file and loads it.
  std::string load_image(const std::string &image, const std::string &name = "crafted")
  {
    return load(dir.write(name, image));
  }

  static psymtab *psymtab_named(objfile *file, const std::string &name)
  {
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next)
      if (name == p->filename)
        return p;
    return nullptr;
  }

  // The full symtab of the unit NAME, read in under a catcher; the error
  // text of a failed read goes to READ_ERROR when given.
  symtab *expand(objfile *file, const std::string &name, std::string *read_error = nullptr)
  {
    psymtab *p = psymtab_named(file, name);
    EXPECT_NE(p, nullptr) << name;
    if (p == nullptr)
      return nullptr;
    symtab *st = nullptr;
    int kind = catch_kind([&] { st = full_symtab_of_psymtab(p); });
    if (read_error != nullptr)
      *read_error = kind == 0 ? "" : last_error();
    else
      EXPECT_EQ(kind, 0) << last_error();
    return st;
  }

  static std::vector<const psymbol *> psymbols_of(const psymtab *p, bool global)
  {
    const psymbol_list &list = global ? p->objfile->global_psymbols : p->objfile->static_psymbols;
    int first = global ? p->globals_offset : p->statics_offset;
    int count = global ? p->n_global_syms : p->n_static_syms;
    return {list.list + first, list.list + first + count};
  }

  // Every symbol of a block, hashed or not.
  static std::vector<symbol *> block_symbols(const block *b)
  {
    std::vector<symbol *> out;
    for (int i = 0; i < b->nsyms; i++)
      for (symbol *s = b->syms[i]; s != nullptr; s = b->hashed ? s->hash_next : nullptr)
        out.push_back(s);
    return out;
  }

  static symbol *symbol_in(const block *b, const std::string &name, int name_space = var_namespace)
  {
    for (symbol *s : block_symbols(b))
      if (name == s->name && s->name_space == name_space)
        return s;
    return nullptr;
  }

  // The function block whose symbol is NAME.
  static block *function_block(const symtab *st, const std::string &name)
  {
    for (int i = 0; i < st->blockvector->nblocks; i++) {
      block *b = st->blockvector->blocks[i];
      if (b->function != nullptr && name == b->function->name)
        return b;
    }
    return nullptr;
  }

  // The warnings (complaints among them) printed so far, one per line.
  std::vector<std::string> warnings()
  {
    std::vector<std::string> out;
    std::string err = captured_err();
    std::size_t at = 0;
    while ((at = err.find("warning: ", at)) != std::string::npos) {
      at += 9;
      std::size_t end = err.find('\n', at);
      out.push_back(err.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return out;
  }
  bool warned(const std::string &text)
  {
    for (const std::string &w : warnings())
      if (w == text)
        return true;
    return false;
  }

  // Reads the unit at OFFSET of FILE's sections as a read-in does and
  // hands BODY its header, whose DIE list is filled.
  static void with_unit_dies(objfile *file, std::uint32_t offset,
                             const std::function<void(unit_header &)> &body)
  {
    ASSERT_NE(file->psymtabs, nullptr);
    const auto *info = static_cast<const dwarf2_unit_info *>(file->psymtabs->read_symtab_private);
    dwarf2_objfile = file;
    dwarf2_sections = info->sections;
    unit_offset = offset;
    obstack_start(&die_obstack, 0, 0, alloc_or_die, std::free);
    unit_header header{};
    struct release {
      unit_header &header;
      ~release()
      {
        release_die_list(header.dies);
        free_abbrev_table(header.abbrevs);
        obstack_release_to(&die_obstack, nullptr);
      }
    } guard{header};
    read_checked_unit_head(&header, offset, file->obkaz);
    read_abbrev_table(file->obkaz, &header);
    dwarf2_cursor c = cursor_over(header.first_die_pos, header.end);
    header.dies = read_unit_dies(c, file->obkaz, header);
    body(header);
  }

  // The offsets of FILE's units, in section order.
  static std::vector<std::uint32_t> unit_offsets(objfile *file)
  {
    std::vector<std::uint32_t> offsets;
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next)
      offsets.push_back(static_cast<const dwarf2_unit_info *>(p->read_symtab_private)->unit_offset);
    std::sort(offsets.begin(), offsets.end());
    return offsets;
  }

  scratch_dir dir;
  unsigned saved_limit = 0;
  int saved_verbose = 0;
};

// A language record for the length of one test, where the C family has
// not registered its own yet: C's record under another name and id, so
// that its units have their fundamental types.  The registry is put back
// as it was.
class test_language {
public:
  void add(language_id id, const char *name)
  {
    if (language_record_for_id(id) != nullptr)
      return;
    if (saved.empty())
      for (int i = 0; i < language_count(); i++)
        saved.push_back(language_record_at(i));
    records.push_back(*language_record_for_id(language_c));
    records.back().name = name;
    records.back().id = id;
    register_language_definition(&records.back());
  }
  ~test_language()
  {
    if (saved.empty())
      return;
    language_id active = active_language->id;
    clear_language_registry();
    for (const language_definition *record : saved)
      register_language_definition(record);
    select_language_by_id(language_record_for_id(active) != nullptr ? active : language_c);
  }

private:
  std::vector<const language_definition *> saved;
  std::deque<language_definition> records;
};
