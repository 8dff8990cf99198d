// The ECOFF readers over tables the tests write: minimal symbols from the
// externals, one psymtab per file with its language and dependencies,
// native symbols, types, blocks and line rows, procedure descriptors,
// stabs carried in local symbols, the ECOFF reader's dynamic symbols and
// entry file, and damaged tables that end in complaints.

#include "readers/dwarf2_test_support.h"
#include "readers/ecoff_model.h"
#include "readers/ecoff_tables.h"

#include "arch/arch.h"
#include "readers/debug_scans.h"
#include "readers/stabs.h"
#include "readers/tool_output.h"
#include "readers/mdebug.h"
#include "readers/readers.h"
#include "symtab/minsyms.h"

#include <map>
#include <set>
#include <tuple>

namespace {

using namespace ecoff_test;

// Each section gets its own offset, so an expected address also shows which section the reader
// relocated by: main at 0x400 must come out as 0x1400, zeroed at 0x30 as 0x3030.
constexpr core_addr text_offset = 0x1000;
constexpr core_addr data_offset = 0x2000;
constexpr core_addr bss_offset = 0x3000;
constexpr core_addr sbss_offset = 0x4000;

// A section the image carries beyond the standard four, with contents.
struct extra_section {
  std::string name;
  std::string contents;
};

// What load_tables varies from one load to the next. The defaults give a little-endian,
// non-executable main file with one symbol and the four distinct offsets above.
struct load_options {
  bool big = false;
  unsigned arch = 0;
  // Zero makes the file count as stripped, which changes the dynamic symbols that are kept.
  unsigned symbol_count = 1;
  // Left at invalid_entry_point, the file is not marked executable and gets no entry address.
  core_addr entry = invalid_entry_point;
  // False loads with offsets of zero, for comparing addresses with a file read at its own
  // addresses.
  bool offsets = true;
  bool mainline = true;
  std::vector<extra_section> extra;
};

// Put in place of the record open_tables leaves, but only when load_options asks for 33; other
// values of arch change nothing.
const kaz_arch_record arch_33 = {32, 32, 8, 33, 0, "test33", "test33", 2, true,
                                 nullptr, nullptr, nullptr};

class mdebug_test : public dwarf2_test {
protected:
  // Writes the tables to a fresh file, opens it, applies the options and runs the symbol reader
  // over it. Without ERROR a failed read fails the test and gives null. With ERROR the message
  // goes there instead, empty on success, so a caller can expect the failure.
  objfile *load_tables(const ecoff_writer &w, const load_options &opt = {},
                       std::string *error = nullptr)
  {
    // The counter gives each load of a test a file of its own: tables1, tables2 and so on.
    std::string path = dir.write("tables" + std::to_string(++count), w.image(opt.big));
    paths.push_back(path);
    file_data.emplace_back();
    kaz_file *k = open_tables(paths.back().c_str(), opt.big, &file_data.back());
    // An ASSERT needs a function returning void, hence the expectation followed by an explicit
    // return.
    EXPECT_NE(k, nullptr);
    if (k == nullptr)
      return nullptr;
    k->symbol_count = opt.symbol_count;
    if (opt.arch == 33)
      k->arch_record = &arch_33;
    if (opt.entry != invalid_entry_point) {
      k->file_flags |= FILE_EXECUTABLE;
      k->entry_address = static_cast<kaz_vma>(opt.entry);
    }
    // Indexed by section number: text, data, bss and sbss are sections 0 to 3.
    std::vector<core_addr> offsets = {text_offset, data_offset, bss_offset, sbss_offset};
    if (!opt.offsets)
      offsets.assign(4, 0);
    for (const extra_section &s : opt.extra) {
      // The strings go into the deques first, and the pointers handed to the section are taken
      // from the stored copies, not from OPT, which may be gone before the file is.
      names.push_back(s.name);
      contents.push_back(s.contents);
      kaz_section *section = kaz_make_section_always(k, names.back().c_str());
      // The contents never reach the image on disk. The flags send reads to memory_contents, so
      // that buffer has to outlive the section.
      section->section_flags = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS |
                               SECTION_CONTENTS_IN_MEMORY;
      section->memory_contents = reinterpret_cast<unsigned char *>(contents.back().data());
      section->stored_size = static_cast<std::uint32_t>(contents.back().size());
      // Grows the vector until it has a slot for this section. New slots are zero, so extra
      // sections are not relocated: number 4 makes five entries, the last one 0.
      offsets.resize(section->section_number + 1);
    }
    objfile *file = create_objfile(k, 0);
    // A kind of 0 means that no error was raised; otherwise last_error() holds the message.
    int kind = catch_kind([&] {
      syms_from_objfile(file, nullptr, offsets.data(), static_cast<int>(offsets.size()),
                        opt.mainline ? 1 : 0, 0);
    });
    if (error != nullptr)
      *error = kind == 0 ? "" : last_error();
    else
      EXPECT_EQ(kind, 0) << last_error();
    return kind == 0 ? file : nullptr;
  }

  // Indexes the minimal symbols by name; of two with the same name the later one wins. Looking up
  // a missing name with [] inserts a zero row, so tests for absence have to use count().
  static std::map<std::string, std::pair<core_addr, int>> msymbols_of(const objfile *file)
  {
    std::map<std::string, std::pair<core_addr, int>> out;
    for (int i = 0; i < file->minimal_symbol_count; ++i)
      out[file->msymbols[i].name] = {file->msymbols[i].value.address, file->msymbols[i].type};
    return out;
  }

  // Names only, as a set: a tag and a variable of the same name show up once, and order is lost.
  static std::set<std::string> psymbol_names(const psymtab *p, bool global)
  {
    std::set<std::string> out;
    for (const psymbol *s : psymbols_of(p, global))
      out.insert(s->name);
    return out;
  }

  static std::vector<std::pair<int, core_addr>> rows_of(const symtab *st)
  {
    std::vector<std::pair<int, core_addr>> rows;
    for (int i = 0; st->linetable != nullptr && i < st->linetable->nitems; ++i)
      rows.emplace_back(st->linetable->item[i].line, st->linetable->item[i].pc);
    return rows;
  }

  // Searches the blocks in index order and returns the first match, so a name present in several
  // blocks gives the one in the lowest-numbered block. Struct, union and enum tags need
  // struct_namespace.
  static symbol *find_in_symtab(const symtab *st, const std::string &name,
                                int name_space = var_namespace)
  {
    for (int i = 0; i < st->blockvector->nblocks; ++i)
      if (symbol *s = symbol_in(st->blockvector->blocks[i], name, name_space))
        return s;
    return nullptr;
  }

  // The reader hangs a function's descriptor on a specially named label symbol in the function's
  // own block; its baton points to the record. Null means that the block has no descriptor.
  static const mdebug_extra_func_info *extra_info(const block *b)
  {
    symbol *s = symbol_in(b, "__WYR_EFI_INFO__", label_namespace);
    return s != nullptr ? static_cast<const mdebug_extra_func_info *>(s->aux_value.baton)
                        : nullptr;
  }

  // The deques below keep what open files point into: path characters, section names, section
  // bytes and table data. Adding to the end of a deque leaves the existing elements where they
  // are. A vector could move them, and the characters of a short string would move along.
  int count = 0;
  std::deque<std::string> paths;
  std::deque<std::string> names;
  std::deque<std::string> contents;
  std::deque<ecoff_file_data> file_data;
};

TEST_F(mdebug_test, externals_and_statics_become_minimal_symbols)
{
  // Both byte orders must give the same rows, so one set of expectations serves for each pass.
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    load_options opt;
    opt.big = big;
    objfile *file = load_tables(model_program(), opt);
    ASSERT_NE(file, nullptr);
    auto m = msymbols_of(file);
    using row = std::pair<core_addr, int>;
    EXPECT_EQ(m["main"], row(0x400 + text_offset, msym_text));
    EXPECT_EQ(m["worker"], row(0x500 + text_offset, msym_text));
    EXPECT_EQ(m["helper2"], row(0x440 + text_offset, msym_file_text));
    EXPECT_EQ(m["shared"], row(0x20 + data_offset, msym_data));
    EXPECT_EQ(m["zeroed"], row(0x30 + bss_offset, msym_bss));
    EXPECT_EQ(m["tiny"], row(0x8 + sbss_offset, msym_bss));
    // count() and not [], which would create the entry it is looking for.
    EXPECT_EQ(m.count("common_buf"), 0u);
    EXPECT_EQ(m.count("undef_fn"), 0u);
    EXPECT_EQ(m.count("stray"), 0u);
    // Locals of the files: a static procedure and statics.
    EXPECT_EQ(m["helper"], row(0x420 + text_offset, msym_file_text));
    EXPECT_EQ(m["counter"], row(0x10 + data_offset, msym_file_data));
    EXPECT_EQ(m["table"], row(0x20 + bss_offset, msym_file_bss));
    // A file index outside the table costs a complaint, not the load.
    EXPECT_TRUE(warned("bad ifd for external symbol: 7 (max 3)")) << captured_err();
    // Drops this pass's objfile so that the big-endian pass starts with none loaded.
    destroy_all_objfiles();
  }
}

TEST_F(mdebug_test, one_psymtab_per_file_with_its_symbols_and_dependencies)
{
  objfile *file = load_tables(model_program());
  ASSERT_NE(file, nullptr);
  psymtab *a = psymtab_named(file, "a.c");
  psymtab *h = psymtab_named(file, "a.h");
  psymtab *b = psymtab_named(file, "b.c");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // a.h defines nothing: its psymtab came out empty.
  EXPECT_EQ(h, nullptr);
  // The range spans both procedures of a.c: main from 0x400 and helper from 0x420, with 0x440 as
  // the first address past them.
  EXPECT_EQ(a->textlow, 0x400 + text_offset);
  EXPECT_EQ(a->texthigh, 0x440 + text_offset);
  EXPECT_EQ(psymbol_names(a, true), (std::set<std::string>{"main", "malloc", "shared"}));
  // Tags, enumerators, typedefs and statics all count as static psymbols; red and green stand
  // beside color as entries of their own.
  EXPECT_EQ(psymbol_names(a, false),
            (std::set<std::string>{"point", "u", "color", "red", "green", "pt", "counter",
                                   "helper", "table"}));
  EXPECT_EQ(psymbol_names(b, true), (std::set<std::string>{"worker", "zeroed", "tiny"}));
  ASSERT_EQ(b->number_of_dependencies, 1);
  // The dependency has to be the very psymtab of a.c, since b.c's types refer to symbols of that
  // file.
  EXPECT_EQ(b->dependencies[0], a);
  // The dummy keeps the externals of no file.
  const auto *dummy_loc = [&]() -> const mdebug_symloc * {
    // The dummy is the psymtab with an empty file name. The search sits in a lambda so that it can
    // stop at the first match and still give a const pointer to assert on.
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next)
      if (p->filename[0] == '\0')
        return static_cast<const mdebug_symloc *>(p->read_symtab_private);
    return nullptr;
  }();
  ASSERT_NE(dummy_loc, nullptr);
  ASSERT_EQ(dummy_loc->extern_count, 2);
  EXPECT_EQ(dummy_loc->extern_tab[1].asym.value, 0x50);
  EXPECT_EQ(file->flags & objfile_flag_reordered, 0);
}

TEST_F(mdebug_test, file_names_languages_and_reordered_ranges)
{
  ecoff_writer w;
  // Adds a file with one procedure covering ADR up to ADR + SIZE. The first aux word holds the
  // index just past the procedure's end symbol: the procedure is symbol 0 and its end symbol 1, so
  // the word is 2. The return type follows in the next aux word.
  auto file_with_proc = [&](const std::string &name, unsigned lang, std::uint32_t adr,
                            std::int32_t size) {
    w.begin_file(name, lang, adr);
    int aux = w.aux_word(2);
    w.aux_tir(bt_int);
    w.sym(name + "_f", static_cast<std::int32_t>(adr), stProc, scText, static_cast<unsigned>(aux));
    w.sym(name + "_f", size, stEnd, scText, 0);
    w.proc(procedure(adr, 0));
  };
  // The suffix .cc settles the language here, as the language code is 0. The next file, x.inc, has
  // a suffix that settles nothing and is expected to come out as C++ like the file before it.
  file_with_proc("one.cc", 0, 0x100, 0x40);
  file_with_proc("x.inc", 0, 0x200, 0x10);
  // Code 10 outweighs the .c suffix, so this file is expected to be C++ too.
  file_with_proc("two.c", 10, 0x300, 0x10);
  // one.cc covers 0x100 to 0x140 and this file 0x120 to 0x220: it starts inside the other and ends
  // outside it, which is what marks the objfile as reordered.
  file_with_proc("three.c", 0, 0x120, 0x100);  // overlaps one.cc without nesting
  // A name offset of 0 makes the file show up as <NFY>, and -1 as <stripped file>. The string
  // three.c is therefore never seen by the reader.
  w.cur().rss = 0;
  w.begin_file("", 0, 0);
  w.cur().rss = -1;
  // One static keeps the last psymtab from being empty; like a.h in the model, it would otherwise
  // not be found.
  w.sym("s", 0, stStatic, scData);
  objfile *file = load_tables(w);
  ASSERT_NE(file, nullptr);
  std::map<std::string, int> languages;
  // Leaves out psymtabs without private data and the nameless dummy, neither of which stands for a
  // file with a language.
  for (psymtab *p = file->psymtabs; p != nullptr; p = p->next)
    if (p->read_symtab_private != nullptr && p->filename[0] != '\0')
      languages[p->filename] =
          static_cast<const mdebug_symloc *>(p->read_symtab_private)->pst_language;
  EXPECT_EQ(languages["one.cc"], language_cplus);
  EXPECT_EQ(languages["x.inc"], language_cplus);
  EXPECT_EQ(languages["two.c"], language_cplus);
  EXPECT_EQ(languages["<NFY>"], language_cplus);
  EXPECT_NE(psymtab_named(file, "<stripped file>"), nullptr);
  EXPECT_NE(file->flags & objfile_flag_reordered, 0);
}

TEST_F(mdebug_test, nested_ranges_do_not_mark_the_objfile_reordered)
{
  ecoff_writer w;
  // The first file covers 0x100 to 0x200 and the second 0x110 to 0x120, wholly inside it. Nesting
  // of this kind must not set the flag, unlike the partial overlap of the test above.
  for (std::uint32_t adr : {0x100u, 0x110u}) {
    w.begin_file("f" + std::to_string(adr) + ".c", 0, adr);
    int aux = w.aux_word(2);
    w.aux_tir(bt_int);
    w.sym("f" + std::to_string(adr), static_cast<std::int32_t>(adr), stProc, scText,
          static_cast<unsigned>(aux));
    w.sym("f", adr == 0x100 ? 0x100 : 0x10, stEnd, scText, 0);
    w.proc(procedure(adr, 0));
  }
  objfile *file = load_tables(w);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->flags & objfile_flag_reordered, 0);
}

TEST_F(mdebug_test, native_declarations_become_types)
{
  objfile *file = load_tables(model_program());
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "a.c");
  ASSERT_NE(st, nullptr);
  EXPECT_STREQ(st->debugformat, "ECOFF");

  // Tags live in struct_namespace, so the default namespace would not find point.
  symbol *point = find_in_symtab(st, "point", struct_namespace);
  ASSERT_NE(point, nullptr);
  type *t = point->type;
  EXPECT_EQ(type_code(t), TYPE_CODE_STRUCT);
  EXPECT_EQ(t->length, 8u);
  ASSERT_EQ(type_nfields(t), 2);
  EXPECT_STREQ(type_field_at(t, 1).name, "y");
  // Bit positions, not bytes: the second of two 4-byte ints starts at bit 32 of an 8-byte struct.
  EXPECT_EQ(type_field_at(t, 1).bitpos, 32);
  EXPECT_STREQ(type_name(type_field_at(t, 0).field_type), "int");

  symbol *u = find_in_symtab(st, "u", struct_namespace);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(type_code(u->type), TYPE_CODE_UNION);

  symbol *color = find_in_symtab(st, "color", struct_namespace);
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(type_code(color->type), TYPE_CODE_ENUM);
  EXPECT_TRUE(type_unsigned(color->type));
  symbol *green = find_in_symtab(st, "green");
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(green->aclass, loc_const);
  EXPECT_EQ(green->value.ivalue, 1);

  symbol *pt = find_in_symtab(st, "pt");
  ASSERT_NE(pt, nullptr);
  EXPECT_EQ(pt->aclass, loc_typedef);
  // Compares pointers: the typedef has to share the struct's type object and not hold an equal
  // copy.
  EXPECT_EQ(pt->type, point->type);

  symbol *table = find_in_symtab(st, "table");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(type_code(table->type), TYPE_CODE_ARRAY);
  EXPECT_TRUE(type_target_stub(table->type));

  symbol *malloc_sym = find_in_symtab(st, "malloc");
  ASSERT_NE(malloc_sym, nullptr);
  // The target of a function type is its return type, so this checks that malloc returns void *.
  type *ret = type_target(malloc_sym->type);
  ASSERT_EQ(type_code(ret), TYPE_CODE_PTR);
  EXPECT_EQ(type_code(type_target(ret)), TYPE_CODE_VOID);

  // b.c's static points at a.c's struct through its relative file.
  symtab *bst = expand(file, "b.c");
  ASSERT_NE(bst, nullptr);
  symbol *ppt = find_in_symtab(bst, "ppt");
  ASSERT_NE(ppt, nullptr);
  // Pointer equality again, this time across two symtabs: the reference must resolve to the type
  // built for a.c, not to a second struct.
  EXPECT_EQ(ppt->type, point->type);
}

TEST_F(mdebug_test, native_procedures_blocks_and_parameters)
{
  objfile *file = load_tables(model_program());
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "a.c");
  ASSERT_NE(st, nullptr);
  const block *global = st->blockvector->blocks[global_block_index];
  const block *stat = st->blockvector->blocks[static_block_index];
  // An external procedure belongs in the global block alone and a static one in the static block,
  // so main is also checked for absence from the latter.
  EXPECT_NE(symbol_in(global, "main"), nullptr);
  EXPECT_EQ(symbol_in(stat, "main"), nullptr);
  EXPECT_NE(symbol_in(stat, "helper"), nullptr);
  EXPECT_NE(symbol_in(global, "shared"), nullptr);

  block *main_block = function_block(st, "main");
  ASSERT_NE(main_block, nullptr);
  EXPECT_EQ(main_block->start, 0x400 + text_offset);
  // The end is exclusive: main takes 0x20 bytes and helper starts at 0x420.
  EXPECT_EQ(main_block->end, 0x420 + text_offset);
  symbol *self = symbol_in(main_block, "this");
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->aclass, loc_regparm);
  symbol *r = symbol_in(main_block, "r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->aclass, loc_register);
  // The symbol holds the debugger's register number, not the 5 from the tables, so the expectation
  // goes through the same mapping for the current architecture.
  EXPECT_EQ(r->value.ivalue, wyrarch_ecoff_reg_to_regnum(current_wyrarch, 5));
  type *ftype = symbol_in(global, "main")->type;
  // The parameters also become the fields of the function's type, in order. The numargs of the
  // descriptor below has to agree with this count.
  ASSERT_EQ(type_nfields(ftype), 2);
  EXPECT_STREQ(type_name(type_field_at(ftype, 0).field_type), "int");
  EXPECT_EQ(type_code(type_field_at(ftype, 1).field_type), TYPE_CODE_PTR);

  const mdebug_extra_func_info *e = extra_info(main_block);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->numargs, 2);
  // The descriptor's address is relocated along with the code: 0x400 in the tables, 0x1400 here.
  EXPECT_EQ(e->pdr.adr, 0x400 + text_offset);
  EXPECT_EQ(e->function, symbol_in(global, "main"));
  EXPECT_EQ(e->pdr.pcreg, 31);
}

TEST_F(mdebug_test, compressed_line_bytes_give_rows)
{
  objfile *file = load_tables(model_program());
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "a.c");
  ASSERT_NE(st, nullptr);
  core_addr base = 0x400 + text_offset;
  std::vector<std::pair<int, core_addr>> wanted = {
      {10, base}, {12, base + 4}, {17, base + 12}, {18, base + 16}};
  EXPECT_EQ(rows_of(st), wanted);
}

TEST_F(mdebug_test, a_full_line_table_ends_the_procedure)
{
  ecoff_writer w = model_program();
  w.fdrs[0].cline = 1;  // room for two rows
  objfile *file = load_tables(w);
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "a.c");
  ASSERT_NE(st, nullptr);
  // The undamaged file gives four rows. With room for two, decoding has to stop there with a
  // complaint and not write past the table.
  EXPECT_EQ(rows_of(st).size(), 2u);
  EXPECT_TRUE(warned("guessed size of linetable for a.c incorrectly")) << captured_err();
}

// A file of one procedure NAME whose return type word is RET, with the
// extra symbols BODY writes between the procedure and its end.
ecoff_writer one_procedure(const std::string &name, unsigned ret, std::int16_t pcreg,
                           const std::function<void(ecoff_writer &)> &body = {})
{
  ecoff_writer w;
  w.begin_file("p.c", 0, 0x100);
  // A placeholder: the word must hold the index just past the end symbol, which is known only once
  // BODY has run.
  int aux = w.aux_word(0);
  w.aux_tir(ret);
  w.sym(name, 0x100, stProc, scText, static_cast<unsigned>(aux));
  if (body)
    body(w);
  int end = w.sym(name, 0x10, stEnd, scText, 0);
  // With no body the procedure is symbol 0 and its end symbol 1, so the word becomes 2; one
  // parameter in between makes it 3. The reader uses this word to find where the procedure stops.
  w.aux[static_cast<std::size_t>(aux)].value = static_cast<std::uint32_t>(end + 1);
  PDR p = procedure(0x100, 0);
  p.pcreg = pcreg;
  w.proc(p);
  // The procedure is listed among the externals too, under file 0.
  w.ext(name, 0, 0x100, stProc, scText);
  return w;
}

TEST_F(mdebug_test, procedure_descriptors_are_attached_and_repaired)
{
  // The name and the zero pcreg together trigger the repair: regmask gets bit 31 and regoffset
  // becomes -4, while pcreg itself stays 0.
  objfile *file = load_tables(one_procedure("setjmp", bt_int, 0));
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "p.c");
  ASSERT_NE(st, nullptr);
  const mdebug_extra_func_info *e = extra_info(function_block(st, "setjmp"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(e->pdr.regmask), 0x80000000u);
  EXPECT_EQ(e->pdr.regoffset, -4);
  EXPECT_EQ(e->pdr.pcreg, 0);
  // Compares the whole list, so a second complaint of any kind fails the test as well.
  EXPECT_EQ(warnings(), std::vector<std::string>{"fixing bad setjmp PDR from libc"});
}

TEST_F(mdebug_test, a_void_function_of_a_file_without_debugging_information)
{
  // With void as return type and no symbols between the procedure and its end, the reader takes
  // the function as having no debugging information and gives it the placeholder type.
  objfile *file = load_tables(one_procedure("f", bt_void, 31));
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "p.c");
  ASSERT_NE(st, nullptr);
  symbol *f = find_in_symtab(st, "f");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(type_name(f->type), "<function, no debug info>");

  // A parameter is debugging information: the type stays.
  destroy_all_objfiles();
  file = load_tables(one_procedure("g", bt_void, 31, [](ecoff_writer &w) {
    // The type word is added to the aux table first, because the symbol refers to it by index.
    int t = w.aux_tir(bt_int);
    w.sym("n", 8, stParam, scAbs, static_cast<unsigned>(t));
  }));
  ASSERT_NE(file, nullptr);
  st = expand(file, "p.c");
  ASSERT_NE(st, nullptr);
  symbol *g = find_in_symtab(st, "g");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(type_code(g->type), TYPE_CODE_FUNC);
  EXPECT_EQ(type_nfields(g->type), 1);
  EXPECT_EQ(type_code(type_target(g->type)), TYPE_CODE_VOID);
}

TEST_F(mdebug_test, a_descriptor_without_its_function_is_a_complaint)
{
  ecoff_writer w = one_procedure("f", bt_int, 31);
  // The file's symbols are now f, its end and lost, at indexes 0, 1 and 2. The label does not
  // define a function, so a descriptor naming index 2 has nothing to attach to.
  w.sym("lost", 0, stLabel, scText, 0);
  w.pdrs.push_back(procedure(0x180, 2));
  // The descriptor was pushed straight into the table, so the file's count has to be raised by
  // hand for the file to cover it.
  w.cur().cpd = 2;
  objfile *file = load_tables(w);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(expand(file, "p.c"), nullptr);
  EXPECT_TRUE(warned("PDR for lost, but no symbol")) << captured_err();
}

TEST_F(mdebug_test, basic_types_beyond_the_map_are_int)
{
  ecoff_writer w = one_procedure("f", bt_int, 31, [](ecoff_writer &w) {
    // 40 is 0x28, the number the complaint prints. The symbol is kept, with int as its type.
    int t = w.aux_tir(40);
    w.sym("x", 4, stLocal, scAbs, static_cast<unsigned>(t));
  });
  objfile *file = load_tables(w);
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "p.c");
  ASSERT_NE(st, nullptr);
  symbol *x = find_in_symtab(st, "x");
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(type_name(x->type), "int");
  EXPECT_TRUE(warned("cannot map ECOFF basic type 0x28 for x")) << captured_err();
}

TEST_F(mdebug_test, a_stripped_file_has_only_minimal_symbols)
{
  // No file here has a name or symbols of its own. The externals alone still give minimal symbols,
  // even v, whose file index of -1 says that it belongs to no file.
  ecoff_writer w;
  w.begin_file("", 0, 0x100);
  w.cur().rss = -1;
  w.begin_file("", 0, 0x200);
  w.cur().rss = -1;
  w.ext("f", 0, 0x100, stProc, scText);
  w.ext("g", 1, 0x200, stProc, scText);
  w.ext("v", -1, 0x10, stGlobal, scData);
  objfile *file = load_tables(w);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->psymtabs, nullptr);
  auto m = msymbols_of(file);
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m["g"].first, 0x200 + text_offset);
}

TEST_F(mdebug_test, stabs_in_local_symbols_read_as_stabs)
{
  objfile *file = load_tables(stabs_program());
  ASSERT_NE(file, nullptr);
  psymtab *p = psymtab_named(file, "s.c");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(psymbol_names(p, true), (std::set<std::string>{"total", "main"}));
  EXPECT_EQ(psymbol_names(p, false),
            (std::set<std::string>{"int", "colour", "RED", "GREEN", "BLUE"}));

  symtab *st = expand(file, "s.c");
  ASSERT_NE(st, nullptr);
  symbol *colour = find_in_symtab(st, "colour", struct_namespace);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(type_nfields(colour->type), 3);
  block *main_block = function_block(st, "main");
  ASSERT_NE(main_block, nullptr);
  EXPECT_EQ(main_block->start, 0x100 + text_offset);
  const mdebug_extra_func_info *e = extra_info(main_block);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->pdr.adr, 0x100 + text_offset);
  std::vector<std::pair<int, core_addr>> rows;
  for (auto row : rows_of(st))
    if (row.first != 0)
      rows.push_back(row);
  std::vector<std::pair<int, core_addr>> wanted = {
      {5, 0x100 + text_offset}, {6, 0x108 + text_offset}, {7, 0x110 + text_offset}};
  EXPECT_EQ(rows, wanted);
}

TEST_F(mdebug_test, dynamic_symbols_of_architecture_33)
{
  auto le32 = [](std::uint32_t v) {
    std::string s(4, '\0');
    ecoff_test::put32(s, 0, v, false);
    return s;
  };
  // A 64-bit little-endian value whose upper half is zero.
  auto le64 = [&](std::uint32_t v) { return le32(v) + le32(0); };
  // The length is given because the text holds NUL bytes and would otherwise end at the first. The
  // names start at offsets 1, 10, 15 and 23, which the dynsym calls below use.
  std::string dynstr = std::string("\0resolved\0lazy\0defined\0.hidden\0", 31);
  // Builds one 24-byte entry: name offset, 4 zero bytes, 8-byte value, 4 zero bytes, info, a zero
  // byte and the 2-byte section index.
  auto dynsym = [&](std::uint32_t name, std::uint32_t value, unsigned info, unsigned shndx) {
    std::string e = le32(name) + le32(0) + le64(value) + le32(0);
    e.push_back(static_cast<char>(info));
    e.push_back('\0');
    e.push_back(static_cast<char>(shndx));
    e.push_back(static_cast<char>(shndx >> 8));
    return e;
  };
  // Entry 0 is the empty one an ELF symbol table starts with. An info of 0x12 means a global
  // function; section index 0 leaves a symbol undefined, so only the one at offset 15 is defined.
  std::string syms = std::string(24, '\0') + dynsym(1, 0, 0x12, 0) + dynsym(10, 0, 0x12, 0) +
                     dynsym(15, 0x80, 0x12, 0xFF01) + dynsym(23, 0, 0x12, 0);
  // GOT: two local entries, then one per symbol from index 1.
  std::string got = le64(0) + le64(0) + le64(0x5000) + le64(0) + le64(0) + le64(0);
  // Each entry is an 8-byte tag and an 8-byte value. The values 2 and 1 match the GOT above: two
  // local entries, then symbols from index 1. Symbol 1 thus uses slot 2 + (1 - 1) = 2, which holds
  // 0x5000, and symbol 2 uses slot 3, which is zero. The last 16 zero bytes are tag 0, the end
  // mark.
  std::string dynamic = le32(0x7000000A) + le32(0) + le32(2) + le32(0) + le32(0x70000013) +
                        le32(0) + le32(1) + le32(0) + std::string(16, '\0');
  load_options opt;
  opt.arch = 33;
  opt.symbol_count = 5;
  // The order matters further down, where extra[2] is replaced as .dynamic.
  opt.extra = {{".dynsym", syms}, {".dynstr", dynstr}, {".dynamic", dynamic}, {".got", got}};
  ecoff_writer w;
  w.begin_file("", 0, 0);
  w.cur().rss = -1;
  objfile *file = load_tables(w, opt);
  ASSERT_NE(file, nullptr);
  auto m = msymbols_of(file);
  using row = std::pair<core_addr, int>;
  // The address is the GOT slot's content as it stands, with no text offset added. A zero slot, as
  // for lazy, gives no minimal symbol.
  EXPECT_EQ(m["resolved"], row(0x5000, msym_trampoline));
  EXPECT_EQ(m.count("lazy"), 0u);
  // The file has its symbol table: defined dynamic symbols come from it.
  EXPECT_EQ(m.count("defined"), 0u);
  EXPECT_EQ(m.count(".hidden"), 0u);
  destroy_all_objfiles();

  // Stripped, the defined one counts; without tag 0 the table's end ends
  // the walk.
  opt.symbol_count = 0;
  // Keeps the first two 16-byte entries and cuts off the end mark.
  opt.extra[2].contents = dynamic.substr(0, 32);
  file = load_tables(w, opt);
  ASSERT_NE(file, nullptr);
  m = msymbols_of(file);
  // A defined symbol is relocated like any text symbol, unlike the GOT addresses: 0x80 becomes
  // 0x1080.
  EXPECT_EQ(m["defined"], row(0x80 + text_offset, msym_text));
  EXPECT_EQ(m["resolved"], row(0x5000, msym_trampoline));
}

TEST_F(mdebug_test, the_entry_file_range_comes_from_minimal_symbols_when_unknown)
{
  ecoff_writer w;
  w.begin_file("", 0, 0);
  w.cur().rss = -1;
  w.ext("start", 0, 0x100, stProc, scText);
  w.ext("next", 0, 0x180, stProc, scText);
  load_options opt;
  // Falls between start at 0x1100 and next at 0x1180. With no psymtab to give a range, those two
  // minimal symbols become its bounds.
  opt.entry = 0x1110;
  objfile *file = load_tables(w, opt);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->entry_info.entry_file_low, 0x1100u);
  EXPECT_EQ(file->entry_info.entry_file_high, 0x1180u);

  // Only the main symbol file's range is repaired.
  destroy_all_objfiles();
  opt.mainline = false;
  file = load_tables(w, opt);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->entry_info.entry_file_low, unknown_range_low);
  // OPT is used again for the load below, which has to be of the main file.
  opt.mainline = true;

  // A psymtab that holds the entry point gives the range itself.
  destroy_all_objfiles();
  // Four bytes into main; the expected range is that of the whole of a.c, 0x1400 to 0x1440.
  opt.entry = 0x1400 + 4;
  file = load_tables(model_program(), opt);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->entry_info.entry_file_low, 0x1400u);
  EXPECT_EQ(file->entry_info.entry_file_high, 0x1440u);
}

TEST_F(mdebug_test, unreadable_tables_are_an_error)
{
  ecoff_writer w = model_program();
  // Claims about a million symbols, far more than the image holds, so reading the tables runs off
  // the end of the file.
  w.header_override["isymMax"] = 1 << 20;
  std::string error;
  // Passing ERROR makes the failure an expected result and not a failed test.
  objfile *file = load_tables(w, {}, &error);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(error, "Error reading symbol table: File truncated");
}

TEST_F(mdebug_test, an_elf_mdebug_section_records_no_minimal_symbols)
{
  std::string image = model_program().image(false);
  std::string tables = dir.write("tables.bin", image);
  std::string elf = dir.path() + "/with_mdebug";
  // Puts the model's image into an existing ELF object as its .mdebug section, so that the tables
  // are scanned on behalf of a file the ELF reader has opened.
  run_tool("llvm-objcopy --add-section .mdebug=" + tables + " " +
           dwarf2_fixture("stabs_hand.o") + " " + elf);
  objfile *file = load_ok(elf);
  ASSERT_NE(file, nullptr);
  kaz_section *section = kaz_find_section(file->obkaz, ".mdebug");
  ASSERT_NE(section, nullptr);
  int kind = catch_kind([&] { mdebug_scan_elf_section(file, &ecoff_test::swap, section); });
  EXPECT_EQ(kind, 0) << last_error();
  // The ELF reader records the externals; the files' own statics come
  // from the tables.
  auto m = msymbols_of(file);
  EXPECT_EQ(m.count("worker"), 0u);
  EXPECT_EQ(m.count("zeroed"), 0u);
  EXPECT_EQ(m.count("helper2"), 0u);
  EXPECT_EQ(m.count("counter"), 1u);
  EXPECT_NE(psymtab_named(file, "a.c"), nullptr);
}

// Each table index of the model taken past its table.
struct damage {
  const char *name;
  // Changes a fresh copy of the model before the image is written.
  std::function<void(ecoff_writer &)> apply;
  const char *complaint;  // null: any complaint or none, but no failure
};

TEST_F(mdebug_test, damaged_tables_end_in_complaints)
{
  // Each case breaks one index or count and leaves the rest of the model intact, so the complaint
  // expected can be traced to that one change.
  const damage cases[] = {
      {"csym past the symbols", [](ecoff_writer &w) { w.fdrs[0].csym = 1 << 20; },
       "bad symbol range for file 0"},
      {"first procedure past the table", [](ecoff_writer &w) { w.fdrs[2].ipdFirst = 60; },
       "bad procedure range for file 2"},
      {"aux past the table", [](ecoff_writer &w) { w.fdrs[0].caux = 1000; },
       "bad aux range for file 0"},
      {"rfd past the table", [](ecoff_writer &w) { w.fdrs[2].crfd = 50; },
       "bad rfd range for file 2"},
      {"line bytes past the table", [](ecoff_writer &w) { w.fdrs[0].cbLine = 400; },
       "bad line range for file 0"},
      {"a relative file out of range", [](ecoff_writer &w) { w.rfds[4] = 9; },
       "bad file number 9"},
      {"a name past the strings", [](ecoff_writer &w) { w.syms[2].iss = 1 << 24; }, nullptr},
      {"an aux index past the file's", [](ecoff_writer &w) { w.syms[14].index = 500; },
       "bad aux index at symbol counter"},
      {"a procedure end past the file", [](ecoff_writer &w) { w.aux[5].value = 400; },
       "bad proc end in aux found from symbol main"},
      {"an escape as the last byte",
       [](ecoff_writer &w) {
         // The escape byte announces a longer line delta in the bytes after it, and here there are
         // none left.
         w.lines[6] = '\x80';
       },
       "line delta cut short in a.c"},
      {"a self-referring typedef",
       [](ecoff_writer &w) {
         // Turns the type word of pt into a reference to a typedef, and the next word points that
         // reference back at pt. Following it would go round in circles, so the reader has to give
         // up with a complaint.
         w.aux[3].t.bt = bt_typedef;
         w.aux[4].index = 13;
       },
       "unable to cross ref btIndirect for pt"},
      {"a procedure descriptor past the symbols", [](ecoff_writer &w) { w.pdrs[0].isym = 999; },
       nullptr},
      {"line offset past the bytes", [](ecoff_writer &w) { w.pdrs[0].cbLineOffset = 300; },
       "bad line offset for procedure at 0x400 in a.c"},
  };
  // A bad table may cost symbols but never the file: the load must succeed, and so must the
  // expansion of each psymtab, whether or not the case names a complaint.
  for (const damage &d : cases) {
    SCOPED_TRACE(d.name);
    ecoff_writer w = model_program();
    d.apply(w);
    destroy_all_objfiles();
    // Without this, a complaint left over from an earlier case could satisfy warned() for this
    // one.
    clear_captured();
    std::string error;
    objfile *file = load_tables(w, {}, &error);
    ASSERT_NE(file, nullptr) << error;
    // Line bytes, type words and the like are not all looked at in the first scan, so each psymtab
    // is expanded in full to reach the damage.
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next) {
      int kind = catch_kind([&] { full_symtab_of_psymtab(p); });
      EXPECT_EQ(kind, 0) << last_error();
    }
    if (d.complaint != nullptr) {
      EXPECT_TRUE(warned(d.complaint)) << captured_err();
    }
  }
}

}  // namespace

namespace {

using psymbol_row = std::tuple<std::string, int, int, bool>;

// Gathers name, namespace, class and globalness of each psymbol in the file. Addresses are left
// out, and being a set it ignores order and repeats, so two readers can be compared on what they
// found.
std::set<psymbol_row> all_psymbols(const objfile *file)
{
  std::set<psymbol_row> out;
  for (const psymtab *p = file->psymtabs; p != nullptr; p = p->next)
    for (bool global : {true, false}) {
      // The lists belong to the objfile and each psymtab owns a run of them: an offset of 3 and a
      // count of 2 mean entries 3 and 4.
      const psymbol_list &list = global ? file->global_psymbols : file->static_psymbols;
      int first = global ? p->globals_offset : p->statics_offset;
      int n = global ? p->n_global_syms : p->n_static_syms;
      for (int i = first; i < first + n; ++i)
        out.emplace(list.list[i]->name, list.list[i]->name_space, list.list[i]->aclass, global);
    }
  return out;
}

std::vector<std::pair<int, core_addr>> line_rows(const symtab *st)
{
  std::vector<std::pair<int, core_addr>> rows;
  for (int i = 0; st != nullptr && st->linetable != nullptr && i < st->linetable->nitems; ++i)
    if (st->linetable->item[i].line != 0)
      rows.emplace_back(st->linetable->item[i].line, st->linetable->item[i].pc);
  return rows;
}

}  // namespace

// gcc's stabs of prog.c carried as ECOFF local symbols, each with the
// index 0x8F300 + its type, give the psymbols and line rows the ELF stabs
// of the same object give.
TEST_F(mdebug_test, stabs_in_ecoff_read_as_the_elf_stabs_of_the_same_object)
{
  std::string object = dwarf2_fixture("stabs_prog_prog.o");
  std::vector<unsigned char> stab, strings;
  {
    // The sections are read through a handle of their own, closed before the ELF reader opens the
    // same object.
    kaz_file *k = kaz_open_for_reading(object.c_str(), nullptr);
    ASSERT_NE(k, nullptr);
    ASSERT_TRUE(kaz_recognize_format(k, kaz_format_object));
    for (auto [name, bytes] : {std::pair{".stab", &stab}, std::pair{".stabstr", &strings}}) {
      kaz_section *s = kaz_find_section(k, name);
      ASSERT_NE(s, nullptr) << name;
      bytes->resize(s->stored_size);
      // The entries with their relocations applied, as the ELF reader
      // reads them.
      unsigned char *relocated = read_debug_section_relocated(k, s, bytes->data());
      // Null means that no relocated copy was made, so the plain section contents are read
      // instead.
      if (relocated == nullptr) {
        ASSERT_TRUE(kaz_read_section_contents(k, s, bytes->data(), 0, bytes->size()));
      }
    }
    kaz_close_file(k);
  }
  // Any offset below the size now leads to a terminated string, even if the section's last one was
  // not.
  strings.push_back(0);

  objfile *elf = load_ok(object);
  ASSERT_NE(elf, nullptr);
  // Copied out in full, strings included, because the objfile they come from is destroyed before
  // the ECOFF one is read.
  std::set<psymbol_row> elf_psymbols = all_psymbols(elf);
  std::vector<std::pair<int, core_addr>> elf_rows = line_rows(expand(elf, "prog.c"));
  // Two empty tables would compare equal and prove nothing.
  ASSERT_FALSE(elf_rows.empty());
  destroy_all_objfiles();

  // The object's sections all start at 0: the entries' relocated values,
  // with the line and block addresses that ELF makes relative to
  // their function made absolute, and each line a label.
  ecoff_writer w;
  w.begin_file("prog.c", 0, 0);
  w.sym("prog.c", 0, stFile, scText, 0);
  // By the convention for stabs in ECOFF, a symbol of this name right after the file symbol says
  // that the local symbols that follow carry stabs.
  w.sym("@stabs", 0, stNil, scInfo);
  std::uint32_t function = 0;
  // Stabs are 12 bytes each: string offset, type, other, desc and value. The first is the
  // section's header entry and describes no symbol, so the walk starts at the second.
  for (std::size_t at = 12; at + 12 <= stab.size(); at += 12) {
    const unsigned char *e = &stab[at];
    std::uint32_t strx = ecoff_test::get32(e, false);
    unsigned code = e[4];
    unsigned desc = ecoff_test::get16(e + 6, false);
    std::uint32_t value = ecoff_test::get32(e + 8, false);
    std::string name = strx < strings.size() ? reinterpret_cast<const char *>(&strings[strx]) : "";
    // An N_FUN without a name closes a function, and its value is a size, so it must not replace
    // the start address.
    if (code == N_FUN && !name.empty())
      function = value;
    if (code == N_SLINE)
      w.sym("", static_cast<std::int32_t>(function + value), stLabel, scText, desc);
    else if (code == N_LBRAC || code == N_RBRAC)
      w.stab(name, code, static_cast<std::int32_t>(function + value));
    else
      w.stab(name, code, static_cast<std::int32_t>(value));
  }
  load_options opt;
  // The object's addresses start at 0, so any offset would make the line rows differ.
  opt.offsets = false;
  objfile *ecoff = load_tables(w, opt);
  ASSERT_NE(ecoff, nullptr);
  EXPECT_EQ(all_psymbols(ecoff), elf_psymbols);
  EXPECT_EQ(line_rows(expand(ecoff, "prog.c")), elf_rows);
}

TEST_F(mdebug_test, labels_and_undefined_externals)
{
  ecoff_writer w = model_program();
  w.ext("here", 0, 0x410, stLabel, scText);
  w.ext("missing_var", 2, 0, stGlobal, scUndefined);
  w.ext("missing_fn", 2, 0, stProc, scSUndefined);
  objfile *file = load_tables(w);
  ASSERT_NE(file, nullptr);
  auto m = msymbols_of(file);
  // The cast gives make_pair the same element types as the map's rows. An external label counts as
  // file-local text here, though it is also a global psymbol of a.c below.
  EXPECT_EQ(m["here"], std::make_pair(0x410 + text_offset, static_cast<int>(msym_file_text)));
  EXPECT_EQ(m.count("missing_var"), 0u);
  psymtab *a = psymtab_named(file, "a.c");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(psymbol_names(a, true).count("here"), 1u);

  // The messages about undefined symbols are printed only in verbose mode. The switch is global,
  // so it is turned off before the first assertion can leave the test.
  info_verbose = 1;
  symtab *b = expand(file, "b.c");
  info_verbose = 0;
  ASSERT_NE(b, nullptr);
  std::string err = captured_err();
  EXPECT_NE(err.find("Warning: variable `missing_var' is undefined (in b.c)\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("Warning: procedure `missing_fn' is undefined (in b.c)\n"), std::string::npos)
      << err;
  std::string out = captured_out();
  // The total is the sum of the three lines: one variable and one procedure make 2.
  EXPECT_NE(out.find("File b.c contains 2 unresolved references:\n\t   1 variables\n\t   1 "
                     "procedures\n\t   0 labels\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Reading in symbols for b.c..."), std::string::npos) << out;
}
