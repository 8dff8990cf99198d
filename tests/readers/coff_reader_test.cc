// The COFF symbol reader on executables written by the tests' COFF writer:
// symbol tables per file entry with "_globals_" after the last, function
// blocks with their arguments and locals, line rows from the line entries,
// types from type words, tags and tag indexes, minimal symbols, and the
// damaged files that fail with their message or read on with a complaint.

#include "readers/dwarf2_test_support.h"

#include "objfile-lib/coff_program_image.h"
#include "objfile-lib/kaz.h"
#include "symtab/minsyms.h"
#include "symtab/symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using coff_program::aux_entry;
using coff_program::b;

// Each test takes the builder's sample program, changes some entries and loads the result. Tests
// that expect a usable file go through load_program, and those that want the error text go through
// load_failing.
class coff_reader_test : public dwarf2_test {
protected:
  // Returns null when the read reports an error, so callers assert on the result before using it.
  // The check in here is an EXPECT because the ASSERT macros can't be used in a function that
  // returns a value.
  objfile *load_program(coff_image_builder w, const std::string &name = "prog.coff")
  {
    path = dir.write(name, w.build());
    std::string error = load(path);
    EXPECT_EQ(error, "") << captured_err();
    return error.empty() ? object_files : nullptr;
  }

  // Returns the reader's message, which is empty when the read succeeds. Some tests use it for
  // files that do read, when they need no object file back.
  std::string load_failing(coff_image_builder w)
  {
    path = dir.write("bad.coff", w.build());
    return load(path);
  }

  // Returns the first table with exactly this file name, or null.
  static symtab *symtab_named(objfile *file, const std::string &name)
  {
    for (symtab *s = file->symtabs; s != nullptr; s = s->next)
      if (name == s->filename)
        return s;
    return nullptr;
  }

  static std::vector<std::pair<int, core_addr>> rows_of(const symtab *s)
  {
    std::vector<std::pair<int, core_addr>> rows;
    if (s->linetable != nullptr)
      for (int i = 0; i < s->linetable->nitems; i++)
        rows.emplace_back(s->linetable->item[i].line, s->linetable->item[i].pc);
    return rows;
  }

  // The result points into the file's own array, so it must not be used after the file is
  // destroyed.
  static const minimal_symbol *msymbol_named(const objfile *file, const std::string &name)
  {
    for (int i = 0; i < file->minimal_symbol_count; i++)
      if (name == file->msymbols[i].name)
        return &file->msymbols[i];
    return nullptr;
  }

  // The file written last. Tests need it afterwards because several error messages quote it.
  std::string path;
};

TEST_F(coff_reader_test, file_entries_give_symbol_tables_with_blocks_and_lines)
{
  objfile *file = load_program(coff_program::program());
  ASSERT_NE(file, nullptr);
  symtab *prog = symtab_named(file, "prog.c");
  symtab *globals = symtab_named(file, "_globals_");
  ASSERT_NE(prog, nullptr);
  ASSERT_NE(globals, nullptr);
  EXPECT_STREQ(prog->debugformat, "COFF");
  EXPECT_EQ(prog->language, language_c);

  block *add = function_block(prog, "add");
  ASSERT_NE(add, nullptr);
  // The end is the first address after the function: add covers 0 to 0x1a, and main begins at
  // 0x20.
  EXPECT_EQ(add->start, 0u);
  EXPECT_EQ(add->end, 0x1bu);
  EXPECT_EQ(add->function->aclass, loc_block);
  EXPECT_EQ(type_code(add->function->type), TYPE_CODE_FUNC);
  symbol *a = symbol_in(add, "a");
  symbol *sum = symbol_in(add, "sum");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(a->aclass, loc_arg);
  // Arguments and locals hold signed offsets, not addresses: a at 8 and sum at -4.
  EXPECT_EQ(a->value.ivalue, 8);
  EXPECT_EQ(sum->aclass, loc_local);
  EXPECT_EQ(sum->value.ivalue, -4);
  ASSERT_NE(function_block(prog, "main"), nullptr);

  std::vector<std::pair<int, core_addr>> rows = {
      {2, 0x0}, {4, 0xa}, {5, 0x13}, {0, 0x1b}, {9, 0x20}, {10, 0x2d}, {0, 0x46}};
  std::vector<std::pair<int, core_addr>> got = rows_of(prog);
  // The builder may or may not end each function's run with a row of its
  // own; the rows that carry lines must be these.
  std::vector<std::pair<int, core_addr>> lines, wanted;
  for (auto &r : got)
    if (r.first != 0)
      lines.push_back(r);
  for (auto &r : rows)
    if (r.first != 0)
      wanted.push_back(r);
  EXPECT_EQ(lines, wanted);

  const minimal_symbol *add_msym = msymbol_named(file, "add");
  const minimal_symbol *grid_msym = msymbol_named(file, "grid");
  const minimal_symbol *hidden_msym = msymbol_named(file, "hidden");
  ASSERT_NE(add_msym, nullptr);
  ASSERT_NE(grid_msym, nullptr);
  ASSERT_NE(hidden_msym, nullptr);
  EXPECT_EQ(add_msym->type, msym_text);
  EXPECT_EQ(grid_msym->type, msym_data);
  EXPECT_EQ(grid_msym->value.address, 0x100u);
  // "hidden" is data like "grid", but its type is the file-local one, which keeps the two kinds
  // apart.
  EXPECT_EQ(hidden_msym->type, msym_file_data);
}

TEST_F(coff_reader_test, type_words_tags_and_tag_indexes_make_types)
{
  objfile *file = load_program(coff_program::program());
  ASSERT_NE(file, nullptr);
  symtab *prog = symtab_named(file, "prog.c");
  symtab *globals = symtab_named(file, "_globals_");
  ASSERT_NE(prog, nullptr);
  ASSERT_NE(globals, nullptr);
  // Globals end up in the global block of "_globals_", while tags, typedefs and enumerators belong
  // to the static block of the file that defines them.
  block *global_block = globals->blockvector->blocks[global_block_index];
  block *file_block = prog->blockvector->blocks[static_block_index];

  symbol *grid = symbol_in(global_block, "grid");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->aclass, loc_static);
  EXPECT_EQ(grid->value.address, 0x100u);
  ASSERT_EQ(type_code(grid->type), TYPE_CODE_ARRAY);
  // The outer array has two elements of 12 bytes each, and each element is an array of three
  // 4-byte ints: 2 * 3 * 4 = 24.
  EXPECT_EQ(grid->type->length, 24u);
  type *row = type_target(grid->type);
  ASSERT_EQ(type_code(row), TYPE_CODE_ARRAY);
  EXPECT_EQ(row->length, 12u);
  EXPECT_EQ(type_code(type_target(row)), TYPE_CODE_INT);

  symbol *flags_tag = symbol_in(file_block, "flags", struct_namespace);
  symbol *fl = symbol_in(global_block, "fl");
  ASSERT_NE(flags_tag, nullptr);
  ASSERT_NE(fl, nullptr);
  // The tag index and the definition share one type.
  EXPECT_EQ(fl->type, flags_tag->type);
  type *flags = fl->type;
  ASSERT_EQ(type_code(flags), TYPE_CODE_STRUCT);
  EXPECT_STREQ(flags->core->tagname, "flags");
  EXPECT_EQ(flags->length, 8u);
  ASSERT_EQ(type_nfields(flags), 3);
  struct field_row {
    const char *name;
    int bitpos;
    unsigned bitsize;
  };
  // Positions and sizes are in bits. The fields a and b share the first word, a in bits 0 to 2 and
  // b in bits 3 to 7. The size 0 marks c as an ordinary member, and its position, bit 32, is byte
  // 4 of the 8-byte structure.
  const field_row fields[] = {{"a", 0, 3}, {"b", 3, 5}, {"c", 32, 0}};
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(type_field_at(flags, i).name, fields[i].name);
    EXPECT_EQ(type_field_at(flags, i).bitpos, fields[i].bitpos) << fields[i].name;
    EXPECT_EQ(type_field_at(flags, i).bitsize, fields[i].bitsize) << fields[i].name;
  }

  symbol *color = symbol_in(file_block, "color", struct_namespace);
  ASSERT_NE(color, nullptr);
  ASSERT_EQ(type_code(color->type), TYPE_CODE_ENUM);
  // No enumerator is negative, so the type is unsigned. The test with "sgn" below covers the other
  // case.
  EXPECT_TRUE(type_unsigned(color->type));
  ASSERT_EQ(type_nfields(color->type), 3);
  EXPECT_STREQ(type_field_at(color->type, 1).name, "GREEN");
  // An enumerator's value is kept in the bit position of its field, so 5 is the value of GREEN.
  EXPECT_EQ(type_field_at(color->type, 1).bitpos, 5);
  symbol *green = symbol_in(file_block, "GREEN");
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(green->aclass, loc_const);
  EXPECT_EQ(green->type, color->type);

  symbol *node = symbol_in(file_block, "node", struct_namespace);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(type_nfields(node->type), 2);
  type *next = type_field_at(node->type, 0).field_type;
  ASSERT_EQ(type_code(next), TYPE_CODE_PTR);
  // The pointer leads back to the very same type object. A reader that made a new type for each
  // mention of "node" would fail here.
  EXPECT_EQ(type_target(next), node->type);

  symbol *myint = symbol_in(file_block, "myint");
  ASSERT_NE(myint, nullptr);
  EXPECT_EQ(myint->aclass, loc_typedef);
}

// One damage to the program and what reading it gives: the damage returns
// the warning to look for, or "".
struct damage_case {
  const char *what;
  // A plain function pointer, so the lambdas in the table capture nothing. Each returns its
  // warning after changing the program because some texts contain an index known only then.
  std::string (*damage)(coff_image_builder &w);
  const char *error;  // null: the file reads
};

// The damage is added behind the intact program's last entry. The value returned by add is the
// entry's index in the symbol table, where auxiliary entries count too, and it is the number that
// the complaints quote.
const damage_case damage_cases[] = {
    {"an .ef outside a function",
     [](coff_image_builder &w) {
       // No function is open at this point, so there is nothing to end. This is the only case in
       // the table that fails the whole read.
       w.add({.name = ".ef", .value = 0, .scnum = 1, .sclass = coff_program::c_fcn,
              .aux = {aux_entry(0, 2, 0)}});
       return std::string();
     },
     "Bad coff function information\n"},
    {"a .bf without its auxiliary entry",
     [](coff_image_builder &w) {
       w.add({.name = "late", .value = 0x10, .scnum = 1, .type = coff_program::t_function_int,
              .sclass = coff_program::c_ext, .aux = {b::aux_function(0, 4, 0, 0)}});
       // Added without an auxiliary entry, which is where its line number would be. The function
       // around it is otherwise complete, so the complaint must concern this entry alone.
       std::uint32_t bf = w.add({.name = ".bf", .value = 0x10, .scnum = 1,
                                 .sclass = coff_program::c_fcn});
       w.add({.name = ".ef", .value = 0x14, .scnum = 1, .sclass = coff_program::c_fcn,
              .aux = {aux_entry(0, 1, 0)}});
       return "`.bf' symbol " + std::to_string(bf) + " has no aux entry";
     },
     nullptr},
    {"a tag index past the symbol table",
     [](coff_image_builder &w) {
       // The tag index 0x7fffffff can match no entry. The reader must name the symbol in its
       // complaint and go on.
       w.add({.name = "lost", .value = 0x100, .scnum = 2, .type = coff_program::t_struct,
              .sclass = coff_program::c_ext, .aux = {aux_entry(0x7fffffff, 0, 8)}});
       return std::string("Symbol table entry for lost has bad tagndx value");
     },
     nullptr},
    {"an .eb without its .bb",
     [](coff_image_builder &w) {
       std::uint32_t eb = w.add({.name = ".eb", .value = 0, .scnum = 1,
                                 .sclass = coff_program::c_block, .aux = {aux_entry(0, 0, 0)}});
       return "`.eb' symbol without matching `.bb' symbol ignored starting at symnum " +
              std::to_string(eb);
     },
     nullptr},
    {"auxiliary entries counted past the end",
     [](coff_image_builder &w) {
       // The entry claims 200 auxiliary entries and has none; numaux_set makes the builder write
       // the claimed count as it stands.
       w.add({.name = "last", .value = 0x100, .scnum = 2, .type = 4, .sclass = coff_program::c_ext,
              .numaux_set = true, .numaux = 200});
       return std::string();
     },
     nullptr},
    {"a type word whose first derived level is empty",
     [](coff_image_builder &w) {
       // A pointer in the second level only: the int below it stands.
       w.add({.name = "odd", .value = 0x100, .scnum = 2, .type = 0x44,
              .sclass = coff_program::c_ext});
       // The basic type is in the low four bits and each derived level takes two bits above them.
       // 0x44 is basic type 4, an empty level in bits 4 and 5, and a pointer in bits 6 and 7.
       return std::string();
     },
     nullptr},
    {"members that each define a structure of their own, 20,000 deep",
     [](coff_image_builder &w) {
       // The end index lies past the table here and in each member, so no structure closes before
       // the next opens inside it. The read has to get through all the levels without an error.
       std::uint32_t tag = w.add({.name = "deep", .scnum = -2, .type = coff_program::t_struct,
                                  .sclass = coff_program::c_strtag,
                                  .aux = {aux_entry(0, 0, 4, 0, 0x7fffffff)}});
       for (int i = 0; i < 20000; i++)
         w.symbols.push_back({.name = "m", .scnum = -1, .type = coff_program::t_struct,
                              .sclass = coff_program::c_mos,
                              .aux = {aux_entry(0, 0, 4, 0, 0x7fffffff)}});
       (void)tag;
       return std::string();
     },
     nullptr},
    {"an argument outside every function",
     [](coff_image_builder &w) {
       // There is no open function to take the argument. The case asks only that the file reads.
       w.add({.name = "stray", .value = 8, .scnum = -1, .type = 4,
              .sclass = coff_program::c_arg});
       return std::string();
     },
     nullptr},
    {"a storage class that no entry may have",
     [](coff_image_builder &w) {
       w.add({.name = "weird", .value = 0, .scnum = 1, .sclass = 105});
       return std::string("Bad n_sclass for symbol weird");
     },
     nullptr},
};

TEST_F(coff_reader_test, damaged_programs_fail_or_read_on_with_a_complaint)
{
  for (const damage_case &c : damage_cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an undamaged program, so the damages do not add up.
    coff_image_builder w = coff_program::program();
    std::string warning = c.damage(w);
    // Output of earlier cases is dropped, or a warning from one of them could satisfy the check
    // for this one.
    clear_captured();
    std::string error = load_failing(std::move(w));
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_EQ(error, "") << captured_err();
    }
    // An empty warning means that nothing is checked about complaints, not that there must be
    // none.
    if (!warning.empty()) {
      EXPECT_TRUE(warned(warning)) << captured_err();
    }
    // The file is destroyed so that the next case does not start with it still loaded.
    destroy_all_objfiles();
  }
}

TEST_F(coff_reader_test, bad_string_table_offsets_are_named_as_such)
{
  coff_image_builder w = coff_program::program();
  // The name is longer than the eight characters that fit in an entry, so the builder puts it in
  // the string table and stores an offset to it. It is added last, without auxiliary entries, so
  // that it is also the last entry of the table.
  w.add({.name = "a_name_in_the_strings", .value = 0x100, .scnum = 2, .type = 4,
         .sclass = coff_program::c_ext});
  std::string image = w.build();
  // The last entry names an offset far past the table.
  std::uint32_t last = (w.strtab_at - w.symptr) / 18 - 1;
  // An entry takes 18 bytes. When its name is in the string table, the first four are zero and the
  // next four are the offset, hence the 4.
  b::put32(image, w.symptr + 18 * last + 4, 0x7fff0000);
  path = dir.write("offsets.coff", image);
  ASSERT_EQ(load(path), "") << captured_err();
  EXPECT_TRUE(warned("bad string table offset in symbol " + std::to_string(last)))
      << captured_err();
  // The symbol is kept, with this text in place of the name that can't be found.
  EXPECT_NE(msymbol_named(object_files, "<bad string table offset>"), nullptr);
}

TEST_F(coff_reader_test, unreadable_tables_fail_the_read)
{
  {
    // Without the final NUL the last name would have no end, so the reader refuses the whole
    // string table.
    coff_image_builder w = coff_program::program();
    w.add({.name = "a_name_in_the_strings", .scnum = 2, .sclass = coff_program::c_ext});
    w.drop_last_string_nul = true;
    std::string error = load_failing(std::move(w));
    // The path is the one load_failing has just written.
    EXPECT_EQ(error, "\"" + path + "\": can't get string table");
  }
  {
    // The section's 12 zero bytes are the size of one stab entry. What fails the read is the lack
    // of the string section that goes with it.
    coff_image_builder w = coff_program::program();
    w.add({.name = ".stab", .flags = 0x200, .data = std::string(12, '\0')});
    std::string error = load_failing(std::move(w));
    EXPECT_EQ(error,
              "The debugging information in `" + path +
                  "' is corrupted.\nThe file has a `.stabs' section, but no `.stabstr' section.");
  }
  {
    coff_image_builder w = coff_program::program();
    // counts_set makes the builder write the counts given here instead of the real ones. 0xffff
    // line entries of six bytes each would take 393,210 bytes, more than the file has.
    w.sections[0].counts_set = true;
    w.sections[0].nreloc = 0;
    w.sections[0].nlnno = 0xffff;
    std::string error = load_failing(std::move(w));
    EXPECT_EQ(error, "\"" + path + "\": error reading line numbers\n");
  }
}

TEST_F(coff_reader_test, labels_one_line_functions_and_line_pointers)
{
  coff_program::layout l;
  coff_image_builder w = coff_program::program(&l);
  // A line position past the table gives main no rows; add becomes a
  // one-line function whose row is its .bf's.
  w.symbols[7].aux[0] = b::aux_function(0, 0x26, 0x7fff0000, 0);
  w.symbols[6].aux[0] = aux_entry(0, 1, 0);
  w.symbols[2].value = 0x3;
  // Two labels that differ only in the "%". The one that has it must be left out of the minimal
  // symbols, and the other must be kept.
  w.add({.name = "LBB%12", .value = 0x10, .scnum = 1, .sclass = coff_program::c_stat});
  w.add({.name = "LBB12", .value = 0x10, .scnum = 1, .sclass = coff_program::c_stat});
  objfile *file = load_program(std::move(w));
  ASSERT_NE(file, nullptr);
  symtab *prog = symtab_named(file, "prog.c");
  ASSERT_NE(prog, nullptr);
  std::vector<std::pair<int, core_addr>> lines;
  for (auto &r : rows_of(prog))
    if (r.first != 0)
      lines.push_back(r);
  // One row remains for the whole file: main has lost all of its own, and add has only the one
  // from its opening.
  EXPECT_EQ(lines, (std::vector<std::pair<int, core_addr>>{{1, 0x3}}));
  EXPECT_EQ(msymbol_named(file, "LBB%12"), nullptr);
  EXPECT_NE(msymbol_named(file, "LBB12"), nullptr);
}

TEST_F(coff_reader_test, negative_constants_and_wide_bit_fields)
{
  coff_image_builder w = coff_program::program();
  // A tag's auxiliary entry holds the index just past its definition. That isn't known yet, so the
  // entry is added without it and replaced once ".eos" is in place.
  std::uint32_t tag = w.add({.name = "sgn", .scnum = -2, .type = coff_program::t_enum,
                             .sclass = coff_program::c_entag, .aux = {aux_entry(0, 0, 4)}});
  w.add({.name = "NEG", .value = 0xffffffff, .scnum = -1, .sclass = coff_program::c_moe});
  w.add({.name = "POS", .value = 1, .scnum = -1, .sclass = coff_program::c_moe});
  // The 2 steps over ".eos" and its one auxiliary entry, which gives the index of whatever
  // follows.
  std::uint32_t end = w.add({.name = ".eos", .value = 4, .scnum = -2,
                             .sclass = coff_program::c_eos, .aux = {aux_entry(tag, 0, 4)}}) + 2;
  // Two ways of counting meet here. The builder's vector has one element per symbol, so the tag is
  // the fourth from the end, whatever auxiliary entries lie between; END is an index in the file's
  // table, which counts them.
  w.symbols[w.symbols.size() - 4].aux[0] = aux_entry(0, 0, 4, 0, end);
  std::uint32_t wide = w.add({.name = "wide", .scnum = -2, .type = coff_program::t_struct,
                              .sclass = coff_program::c_strtag, .aux = {aux_entry(0, 0, 8)}});
  // A long bit-field of 40 bits.
  w.add({.name = "big", .value = 0, .scnum = -1, .type = 5, .sclass = coff_program::c_field,
         .aux = {aux_entry(0, 0, 40)}});
  std::uint32_t wide_end = w.add({.name = ".eos", .value = 8, .scnum = -2,
                                  .sclass = coff_program::c_eos,
                                  .aux = {aux_entry(wide, 0, 8)}}) + 2;
  // Three symbols make up "wide", so its tag is the third from the end.
  w.symbols[w.symbols.size() - 3].aux[0] = aux_entry(0, 0, 8, 0, wide_end);
  objfile *file = load_program(std::move(w));
  ASSERT_NE(file, nullptr);
  symtab *globals = symtab_named(file, "_globals_");
  ASSERT_NE(globals, nullptr);
  // The new tags come after the program's own entries, when the globals' unit is open, so they are
  // found in its static block and not in that of "prog.c".
  block *file_block = globals->blockvector->blocks[static_block_index];
  symbol *sgn = symbol_in(file_block, "sgn", struct_namespace);
  ASSERT_NE(sgn, nullptr);
  // The value 0xffffffff is read as -1, and one negative enumerator is enough to make the type
  // signed.
  EXPECT_FALSE(type_unsigned(sgn->type));
  EXPECT_EQ(type_field_at(sgn->type, 0).bitpos, -1);
  symbol *wide_tag = symbol_in(file_block, "wide", struct_namespace);
  ASSERT_NE(wide_tag, nullptr);
  ASSERT_EQ(type_nfields(wide_tag->type), 1);
  // Forty bits do not fit in a 4-byte long, so the field's type must be the 8-byte one.
  EXPECT_EQ(type_field_at(wide_tag->type, 0).field_type->length, 8u);
}

TEST_F(coff_reader_test, a_lost_ef_still_gives_every_function_its_block)
{
  coff_image_builder w = coff_program::program();
  // add's ".ef" no longer reads as one: add's block ends where main's
  // begins.
  w.symbols[6].name = "?ef";
  objfile *file = load_program(std::move(w));
  ASSERT_NE(file, nullptr);
  symtab *prog = symtab_named(file, "prog.c");
  ASSERT_NE(prog, nullptr);
  block *add = function_block(prog, "add");
  block *main_block = function_block(prog, "main");
  ASSERT_NE(add, nullptr);
  ASSERT_NE(main_block, nullptr);
  // With the ".ef" in place the end would be 0x1b; now the gap before main counts as part of add.
  // Main has kept its own ".ef" and still ends at 0x46.
  EXPECT_EQ(add->end, 0x20u);
  EXPECT_EQ(main_block->start, 0x20u);
  EXPECT_EQ(main_block->end, 0x46u);
}

TEST_F(coff_reader_test, a_table_that_never_opens_a_source_file_leaves_nothing_pending)
{
  // Only the file entry and the two functions: no section entry gives the
  // file its range and no entry names the globals, so the read ends with
  // no symbol table to close.  add and main stay pending as globals, their
  // blocks on the objfile's obstack.
  auto never_opened = [] {
    coff_image_builder w = coff_program::program();
    auto typedef_entry = std::find_if(w.symbols.begin(), w.symbols.end(),
                                      [](const auto &s) { return s.name == "myint"; });
    // Everything from the typedef on is dropped, which takes the section entries and the globals
    // with it.
    w.symbols.erase(typedef_entry, w.symbols.end());
    return w;
  };
  ASSERT_EQ(load_failing(never_opened()), "") << captured_err();
  // These lists are global and shared by all reads. What one read left in them would turn up in
  // the tables of the next.
  EXPECT_EQ(global_symbol_list, nullptr);
  EXPECT_EQ(file_symbol_list, nullptr);
  EXPECT_EQ(pending_block_list, nullptr);

  // The next COFF read makes the blocks of its own functions only: the
  // global and static blocks, add and main.
  objfile *file = load_program(coff_program::program(), "next.coff");
  ASSERT_NE(file, nullptr);
  symtab *prog = symtab_named(file, "prog.c");
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(prog->blockvector->nblocks, 4);

  // An ELF read starts by resetting the builder: whatever was still
  // pending then would be lost for good.
  ASSERT_EQ(load_failing(never_opened()), "") << captured_err();
  // The ELF file checks the same across readers: the program with no table to close is read once
  // more, and then a different format follows it.
  ASSERT_EQ(load(dwarf2_fixture("dwarf2_prog")), "") << captured_err();
  EXPECT_EQ(global_symbol_list, nullptr);
}

TEST_F(coff_reader_test, scopes_open_when_the_globals_begin_give_back_what_they_saved)
{
  // add opens a block and never ends it or itself, and no section entry
  // opens the file: the globals' unit begins over add's two scopes, the
  // inner of which saved the chunk of a, b and sum (the sanitizers see it
  // lost otherwise).
  coff_image_builder w = coff_program::program();
  // Each erase or insert can move the vector's elements, so positions are looked up by name again
  // every time instead of being kept. The first match counts, which for ".ef" is add's.
  auto named = [&w](const char *name) {
    return std::find_if(w.symbols.begin(), w.symbols.end(),
                        [name](const auto &s) { return s.name == name; });
  };
  // Removes add's end, all of main, the typedef, the tags and the section entries, up to the first
  // global. "fl" must go too, as its tag index would point at a structure that is no longer there.
  w.symbols.erase(named(".ef"), named("grid"));
  w.symbols.erase(named("fl"));
  w.symbols.erase(named("head"));
  // The new entries stand directly before the globals: a block opening that has no ".eb", and a
  // local at offset 0xfffffff8, which is -8.
  w.symbols.insert(named("grid"),
                   {{.name = ".bb", .value = 0x3, .scnum = 1, .sclass = coff_program::c_block,
                     .aux = {aux_entry(0, 3, 0)}},
                    {.name = "inner", .value = 0xfffffff8, .scnum = -1,
                     .type = coff_program::t_int, .sclass = coff_program::c_auto}});
  std::uint32_t grid = 0;
  for (auto s = w.symbols.begin(); s != named("grid"); ++s)
    grid += 1 + static_cast<std::uint32_t>(s->aux.size());
  // The first entry's value says where the globals begin. The erasures have moved "grid", so its
  // index is counted anew, one for each symbol plus its auxiliary entries.
  w.symbols[0].value = grid;
  w.sections[0].lines.resize(4);

  objfile *file = load_program(std::move(w));
  ASSERT_NE(file, nullptr);
  symtab *globals = symtab_named(file, "_globals_");
  ASSERT_NE(globals, nullptr);
  EXPECT_NE(symbol_in(globals->blockvector->blocks[global_block_index], "grid"), nullptr);
  // Both scopes, add's and the inner block's, must have been taken off the stack by the end of the
  // read.
  EXPECT_EQ(context_stack_depth, 0);
}

// The COFF vector under a portable-executable name, the one under which
// symbol values are relative to their sections.
const kaz_target_vector &pe_named_coff_vector()
{
  // Built once and kept for the life of the program, since files hold a pointer to it. It is a
  // copy, so the library's own vector keeps its name.
  static const kaz_target_vector vector = [] {
    kaz_target_vector v = *kaz_find_target("coff-i386");
    v.vector_name = "pe-i386";
    return v;
  }();
  return vector;
}

TEST_F(coff_reader_test, pe_images_place_values_in_their_sections)
{
  coff_program::layout l;
  coff_image_builder w = coff_program::program(&l);
  // grid's value counts from the start of ".data".
  for (coff_image_builder::symbol &s : w.symbols)
    if (s.name == "grid")
      s.value = 0;
  // Loading is spelled out step by step here because the vector must be exchanged between opening
  // the file and reading its symbols, and load() takes only a path.
  path = dir.write("pe.coff", w.build());
  kaz_file *kfile = kaz_open_for_reading(path.c_str(), "coff-i386");
  ASSERT_NE(kfile, nullptr);
  ASSERT_TRUE(kaz_recognize_format(kfile, kaz_format_object));
  // Recognition runs under the real COFF vector. The exchange has to come before the object file
  // is made, so that the symbol reader sees the portable-executable name.
  kfile->file_vector = &pe_named_coff_vector();
  objfile *file = create_objfile(kfile, 0);
  default_section_offsets(file, nullptr);
  find_symbol_reader(file);
  ASSERT_NE(file->reader, nullptr);
  // The reader must have been found before this, and its setup runs before it reads the symbols.
  file->reader->file_setup(file);
  ASSERT_EQ(catch_kind([&] { file->reader->read_symbols(file, 1); }), 0) << last_error();
  const minimal_symbol *grid = msymbol_named(file, "grid");
  ASSERT_NE(grid, nullptr);
  // The entry's value is 0, so the address can only come from adding the start of ".data". Read as
  // an ordinary COFF value it would be 0.
  EXPECT_EQ(grid->value.address, coff_program::data_address);
}

}  // namespace
