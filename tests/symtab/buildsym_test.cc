// The symbol-table builder driven the way a reader drives it: pending lists,
// scopes and blocks, sub-files and their languages, line vectors and the
// symtabs end_symtab makes, and the block found at a pc.

#include "symtab/buildsym.h"

#include "arch/arch.h"
#include "core/capture_fixture.h"
#include "objfile-lib/kaz.h"
#include "core/complaints.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "values/types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The builder keeps its state in globals (pending lists, scope stack, sub-files, free chunks), so
// the fixture gives each test a fresh objfile and a reset builder and clears the leftovers
// afterwards.
class builder_test : public capture_fixture {
protected:
  // Output capture starts first. The raised complaint limit lets the builder's complaints reach
  // captured_err, where several tests look for their text. The builder is reset last, so whatever
  // an earlier test left does not leak into this one.
  void SetUp() override
  {
    capture_fixture::SetUp();
    saved_limit = complaint_limit;
    complaint_limit = 1000;
    reset_complaints(&symfile_complaints, 0, 0);
    file = create_objfile(nullptr, 0);
    reset_symtab_builder_for_new_file();
  }

  // The pending lists hold pointers to symbols on the objfile's obstack, so the lists and the
  // scope stack are emptied before destroy_objfile takes that memory away.
  void TearDown() override
  {
    discard_pending_symbols();
    local_symbol_list = nullptr;
    param_symbol_list = nullptr;
    context_stack_depth = 0;
    destroy_objfile(file);
    complaint_limit = saved_limit;
    capture_fixture::TearDown();
  }

  // The symbol and its name both live on the objfile's symbol obstack, so tests never free them,
  // and the copied name outlives a temporary string passed in. The type stays null unless the test
  // sets it.
  symbol *make_symbol(const std::string &name, address_class aclass = loc_static)
  {
    auto *sym = static_cast<symbol *>(obstack_take(&file->symbol_obstack, sizeof(symbol)));
    std::memset(sym, 0, sizeof *sym);
    sym->name = obstack_copy_name(name.c_str(), static_cast<int>(name.size()),
                                  &file->symbol_obstack);
    sym->aclass = aclass;
    sym->name_space = var_namespace;
    return sym;
  }

  // Valid for a hashed block, where nsyms counts buckets and each bucket is a chain linked through
  // hash_next. Symbols come back in bucket order, not in the order they were added.
  std::vector<symbol *> hashed_symbols(const block *b)
  {
    std::vector<symbol *> all;
    for (int i = 0; i < b->nsyms; i++)
      for (symbol *s = b->syms[i]; s; s = s->hash_next)
        all.push_back(s);
    return all;
  }

  objfile *file = nullptr;
  unsigned saved_limit = 0;
};

// Closing a list without a function makes a hashed block, and its bucket count is symbols / 5 + 1
// with integer division.
TEST_F(builder_test, file_blocks_hash_about_five_symbols_per_bucket)
{
  struct row {
    int symbols;
    int buckets;
  };
  // The rows sit on both sides of the multiples of five: 4 / 5 + 1 is 1, 5 / 5 + 1 is 2, 9 stays
  // at 2 and 10 gives 3. No symbols still make one bucket, and 250 make 51.
  const std::vector<row> rows = {{0, 1}, {1, 1}, {4, 1}, {5, 2}, {9, 2}, {10, 3}, {250, 51}};
  for (const row &r : rows) {
    pending_symbol_chunk *list = nullptr;
    std::set<symbol *> added;
    for (int i = 0; i < r.symbols; i++) {
      symbol *s = make_symbol("s" + std::to_string(i));
      added.insert(s);
      add_pending_symbol(s, &list);
    }
    block *b = close_block(nullptr, &list, nullptr, 0x100, 0x200, file);
    EXPECT_EQ(b->nsyms, r.buckets) << r.symbols << " symbols";
    EXPECT_EQ(b->hashed, 1);
    EXPECT_EQ(b->function, nullptr);
    // close_block consumes the list and nulls the caller's pointer, so the same variable cannot be
    // closed twice by accident.
    EXPECT_EQ(list, nullptr);
    std::vector<symbol *> found = hashed_symbols(b);
    // The size is compared as well as the set, because a symbol chained twice would vanish when
    // the vector is turned into a set.
    EXPECT_EQ(found.size(), added.size());
    EXPECT_EQ(std::set<symbol *>(found.begin(), found.end()), added);
    // close_block also recorded the block on pending_block_list, which must be emptied so that the
    // next row starts without blocks.
    forget_pending_blocks();
  }
}

TEST_F(builder_test, symbols_named_with_a_hash_mark_are_not_added)
{
  pending_symbol_chunk *list = nullptr;
  add_pending_symbol(make_symbol("#internal"), &list);
  // The rejected name does not even cost a chunk: the list is still null.
  EXPECT_EQ(list, nullptr);
  add_pending_symbol(make_symbol("abc"), &list);
  add_pending_symbol(make_symbol("ab"), &list);
  // The length bounds the name, so "abcdef" with 2 asks for "ab". "abc" shares those two
  // characters and must not match, which shows that the stored name has to end there too.
  symbol *found = find_pending_symbol(list, "abcdef", 2);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, "ab");
  EXPECT_EQ(find_pending_symbol(list, "a", 1), nullptr);
  // The list is a local of this test, out of TearDown's reach, so its chunks are handed back here.
  recycle_symbol_chunks(list);
}

TEST_F(builder_test, function_block_keeps_reader_order_and_types_its_parameters)
{
  type_core core{};
  type ftype{};
  ftype.core = &core;
  core.code = static_cast<type_kind>(0);
  symbol *function = make_symbol("f", loc_block);
  function->type = &ftype;

  type_core int_core{};
  type int_type{};
  int_type.core = &int_core;

  pending_symbol_chunk *list = nullptr;
  std::vector<symbol *> order;
  // More than one chunk, arguments among locals.
  for (int i = 0; i < 150; i++) {
    // Indices 0, 50 and 100 become arguments, which is where the three parameter fields expected
    // below come from.
    symbol *s = make_symbol("v" + std::to_string(i), i % 50 == 0 ? loc_arg : loc_local);
    s->type = &int_type;
    order.push_back(s);
    add_pending_symbol(s, &list);
  }
  // A function makes close_block store the symbols in a flat array instead of buckets, so nsyms is
  // the number of symbols here. The order matters because parameters are told apart by position.
  block *b = close_block(function, &list, nullptr, 0x100, 0x180, file);
  ASSERT_EQ(b->nsyms, 150);
  EXPECT_EQ(b->hashed, 0);
  for (int i = 0; i < 150; i++)
    EXPECT_EQ(b->syms[i], order[i]) << i;
  EXPECT_EQ(b->function, function);
  // The link runs both ways: the block names its function, and the function symbol's value is the
  // block.
  EXPECT_EQ(function->value.block, b);
  ASSERT_EQ(core.nfields, 3);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(core.fields[i].field_type, &int_type);
  // A type without an objfile keeps its parameter list in the heap arena
  // of such types, which owns it.
}

TEST_F(builder_test, inner_block_outside_its_function_is_clamped)
{
  symbol *function = make_symbol("outer_fn", loc_block);
  lexical_context *outer = push_lexical_context(0, 0x100);
  outer->name = function;
  pending_symbol_chunk *inner_list = nullptr;
  add_pending_symbol(make_symbol("x", loc_local), &inner_list);
  // Passing the current head as the old blocks means this block encloses nothing. Its range, 0x90
  // to 0x200, sticks out at both ends of the function's 0x100 to 0x180.
  block *inner = close_block(nullptr, &inner_list, pending_block_list, 0x90, 0x200, file);
  lexical_context *popped = pop_context();
  // old_blocks is the list head saved when the scope was pushed. Blocks recorded since then, here
  // the inner one, become children of this block and are cut to its range.
  block *outer_block = close_block(popped->name, &local_symbol_list, popped->old_blocks,
                                   popped->start_addr, 0x180, file);
  EXPECT_EQ(inner->start, 0x100u);
  EXPECT_EQ(inner->end, 0x180u);
  EXPECT_EQ(inner->superblock, outer_block);
  EXPECT_NE(captured_err().find("inner block not inside outer block in outer_fn"),
            std::string::npos)
      << captured_err();
  // The outer block was recorded before the inner one it encloses.
  ASSERT_NE(pending_block_list, nullptr);
  // The pending list is newest first and make_blockvector numbers it from the far end, so an
  // enclosing block gets a lower index than the blocks inside it.
  EXPECT_EQ(pending_block_list->block, inner);
  EXPECT_EQ(pending_block_list->next->block, outer_block);
}

TEST_F(builder_test, block_ending_before_its_start_is_patched)
{
  pending_symbol_chunk *list = nullptr;
  block *b = close_block(nullptr, &list, nullptr, 0x20, 0x10, file);
  // The end is raised to the start, which leaves an empty range at 0x20 rather than a negative
  // one.
  EXPECT_EQ(b->end, 0x20u);
  EXPECT_NE(captured_err().find(
                "block end address 0x10 less than block start address 0x20 (patched it)"),
            std::string::npos)
      << captured_err();
}

TEST_F(builder_test, blocks_out_of_order_are_reported_not_moved)
{
  pending_symbol_chunk *list = nullptr;
  block *high = close_block(nullptr, &list, nullptr, 0x200, 0x300, file);
  // Old blocks at the head: the second block encloses nothing.
  block *low = close_block(nullptr, &list, pending_block_list, 0x100, 0x180, file);
  // The vector follows the order of closing, so 0x200 comes before 0x100 and draws the complaint.
  // Sorting is left to objfiles flagged as reordered. Building the vector also uses up the pending
  // list.
  blockvector *bv = make_blockvector(file);
  ASSERT_EQ(bv->nblocks, 2);
  EXPECT_EQ(bv->blocks[0], high);
  EXPECT_EQ(bv->blocks[1], low);
  EXPECT_NE(captured_err().find("block at 0x100 out of order"), std::string::npos)
      << captured_err();
  EXPECT_EQ(pending_block_list, nullptr);
}

TEST_F(builder_test, unit_without_anything_makes_no_symtab)
{
  begin_symtab("empty.c", "/src", 0x1000);
  begin_subfile("empty.h", nullptr);
  // Opening files is not enough for a symtab: there are no symbols, blocks or lines. The null
  // result must still release both sub-files and clear the builder's pointers.
  EXPECT_EQ(end_symtab(0x1000, file, 0), nullptr);
  EXPECT_EQ(subfile_list, nullptr);
  EXPECT_EQ(current_subfile, nullptr);
  EXPECT_EQ(file->symtabs, nullptr);
}

// A vector whose address mask clears the top bit, current for one test.
class masking_vector {
public:
  // Builds an i386 vector, installs the mask and makes it current, remembering the one it
  // replaces.
  masking_vector()
  {
    arch_selection_info info;
    clear_arch_selection_info(&info);
    info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, 0);
    info.byte_order = 1;
    arch = new_wyrarch(&info, nullptr);
    set_wyrarch_addr_bits_remove(arch, [](core_addr addr) { return addr & 0x7fffffffu; });
    saved = current_wyrarch;
    current_wyrarch = arch;
  }
  // The earlier vector is put back before this one is freed, so current_wyrarch does not point at
  // freed memory.
  ~masking_vector()
  {
    current_wyrarch = saved;
    wyrarch_free(arch);
  }
  // A copy would restore and free the same vector a second time.
  masking_vector(const masking_vector &) = delete;
  masking_vector &operator=(const masking_vector &) = delete;

private:
  wyrarch *arch = nullptr;
  wyrarch *saved = nullptr;
};

TEST_F(builder_test, lines_drop_ffff_keep_zero_and_grow_past_the_first_vector)
{
  masking_vector vector;
  begin_symtab("lines.c", "/src", 0x1000);
  add_line_entry(current_subfile, 0xffff, 0x1000);
  add_line_entry(current_subfile, 0, 0x80001004);
  for (int i = 1; i <= 2500; i++)
    add_line_entry(current_subfile, i, 0x1000 + 4 * i);
  EXPECT_EQ(have_line_numbers, 1);
  symtab *st = end_symtab(0x4000, file, 0);
  ASSERT_NE(st, nullptr);
  ASSERT_NE(st->linetable, nullptr);
  ASSERT_EQ(st->linetable->nitems, 2501);
  EXPECT_EQ(st->linetable->item[0].line, 0);
  EXPECT_EQ(st->linetable->item[0].pc, 0x1004u);
  EXPECT_EQ(st->linetable->item[2500].line, 2500);
  EXPECT_EQ(st->linetable->item[2500].pc, 0x1000u + 4 * 2500);
}

// A reader that ends with chunks on the free list, followed by another
// reader starting its file: the recycled chunks are released, not lost
// (the sanitizers see the loss), and the builder still hands out chunks.
TEST_F(builder_test, a_new_file_releases_the_recycled_chunks)
{
  for (int i = 0; i < 3 * pending_chunk_size; ++i)
    add_pending_symbol(make_symbol("s" + std::to_string(i)), &file_symbol_list);
  recycle_symbol_chunks(file_symbol_list);
  // The chunks now belong to the free list, so this head has to be dropped; otherwise the same
  // chunks would be reachable from two lists.
  file_symbol_list = nullptr;
  ASSERT_NE(free_symbol_chunks, nullptr);

  reset_symtab_builder_for_new_file();
  EXPECT_EQ(free_symbol_chunks, nullptr);
  add_pending_symbol(make_symbol("after"), &file_symbol_list);
  EXPECT_EQ(find_pending_symbol(file_symbol_list, "after", 5), file_symbol_list->symbol_slots[0]);
}

// A unit begun over symbols another unit left pending (a damaged COFF
// symbol table starts its globals' unit that way): they make no symtab, and
// their chunks go back to the free list rather than being lost.
TEST_F(builder_test, a_new_unit_takes_back_what_the_last_left_pending)
{
  begin_symtab("first.c", "/src", 0x1000);
  // One symbol more than a chunk holds forces a second chunk in each list, so the two lists own
  // four chunks together.
  for (int i = 0; i < pending_chunk_size + 1; ++i) {
    add_pending_symbol(make_symbol("f" + std::to_string(i)), &file_symbol_list);
    add_pending_symbol(make_symbol("g" + std::to_string(i)), &global_symbol_list);
  }
  // Nothing is recycled yet, so the count below measures what begin_symtab gives back and nothing
  // else.
  ASSERT_EQ(free_symbol_chunks, nullptr);

  begin_symtab("second.c", "/src", 0x2000);
  EXPECT_EQ(file_symbol_list, nullptr);
  EXPECT_EQ(global_symbol_list, nullptr);
  int recycled = 0;
  for (pending_symbol_chunk *chunk = free_symbol_chunks; chunk != nullptr; chunk = chunk->next)
    recycled++;
  EXPECT_EQ(recycled, 4);
  // The second unit needs something of its own, since end_symtab returns null for a unit without
  // content.
  add_pending_symbol(make_symbol("main"), &global_symbol_list);
  symtab *st = end_symtab(0x3000, file, 0);
  ASSERT_NE(st, nullptr);
  EXPECT_STREQ(st->filename, "second.c");
}

// Scopes still open when a unit begins (a COFF function whose ".ef" never
// came before the globals' unit) hold the lists they saved; those chunks
// go back to the free list with the scopes.
TEST_F(builder_test, a_new_unit_takes_back_what_open_scopes_saved)
{
  begin_symtab("first.c", "/src", 0x1000);
  push_lexical_context(0, 0x1000);
  add_pending_symbol(make_symbol("arg", loc_arg), &local_symbol_list);
  add_pending_symbol(make_symbol("param", loc_arg), &param_symbol_list);
  // This push saves the list holding "arg" and the one holding "param" and starts new ones, so
  // "inner" goes into a chunk of its own.
  push_lexical_context(1, 0x1004);
  add_pending_symbol(make_symbol("inner", loc_local), &local_symbol_list);
  ASSERT_EQ(free_symbol_chunks, nullptr);

  begin_symtab("_globals_", nullptr, 0);
  EXPECT_EQ(context_stack_depth, 0);
  int recycled = 0;
  for (pending_symbol_chunk *chunk = free_symbol_chunks; chunk != nullptr; chunk = chunk->next)
    recycled++;
  // The locals and parameters the inner scope saved; the innermost list
  // is still the reader's own.
  EXPECT_EQ(recycled, 2);
  ASSERT_NE(local_symbol_list, nullptr);
  EXPECT_STREQ(local_symbol_list->symbol_slots[0]->name, "inner");
  recycle_symbol_chunks(local_symbol_list);
  local_symbol_list = nullptr;
}

// A unit abandoned half-way (a reader's error) leaves its sub-files with the
// builder; the next unit starts without them, and the sanitizers see none
// of their texts or line vectors lost.
TEST_F(builder_test, an_abandoned_unit_gives_way_to_the_next)
{
  masking_vector vector;
  begin_symtab("broken.c", "/src", 0x1000);
  begin_subfile("broken.h", "/inc");
  set_subfile_debug_format("DWARF 2");
  add_line_entry(current_subfile, 3, 0x1004);
  push_lexical_context(1, 0x1000);
  // Symbols and scopes are dropped as after a reader's error, but end_symtab is not called, so
  // broken.c and broken.h remain with the builder.
  discard_pending_symbols();
  context_stack_depth = 0;

  begin_symtab("next.c", "/src", 0x2000);
  EXPECT_EQ(current_subfile->next, nullptr);
  for (int i = 0; i < 40; ++i)
    push_lexical_context(i, 0x2000 + static_cast<core_addr>(i));
  EXPECT_EQ(context_stack_depth, 40);
  // The depth is the value given to push_lexical_context, so the last of the forty scopes,
  // numbered from 0, reports 39.
  EXPECT_EQ(pop_context()->depth, 39);
  add_line_entry(current_subfile, 7, 0x2004);
  symtab *st = end_symtab(0x3000, file, 0);
  ASSERT_NE(st, nullptr);
  EXPECT_STREQ(st->filename, "next.c");
  EXPECT_EQ(st->next, nullptr);
}

TEST_F(builder_test, sub_file_languages_follow_the_unit)
{
  begin_symtab("main.c", "/src", 0x1000);
  source_subfile *main_file = current_subfile;
  begin_subfile("defs.h", nullptr);
  source_subfile *header = current_subfile;
  EXPECT_EQ(main_file->language, 2);
  EXPECT_EQ(header->language, 2);
  // File names are matched without regard to case, so this finds the existing defs.h instead of
  // starting another sub-file.
  begin_subfile("DEFS.H", nullptr);
  EXPECT_EQ(current_subfile, header);
  begin_subfile("other.C", nullptr);
  EXPECT_EQ(current_subfile->language, 3);
  // The suffix, unlike the name match, is case-sensitive: ".C" gives language 3, and that spreads
  // to the sub-files already marked 2. late.c, opened afterwards, takes 3 as well.
  EXPECT_EQ(main_file->language, 3);
  EXPECT_EQ(header->language, 3);
  begin_subfile("late.c", nullptr);
  EXPECT_EQ(current_subfile->language, 3);

  add_pending_symbol(make_symbol("g"), &global_symbol_list);
  // The format is recorded on the current sub-file, late.c, which is why the loop checks it for
  // that name alone.
  set_subfile_debug_format("stabs");
  symtab *st = end_symtab(0x2000, file, 0);
  ASSERT_NE(st, nullptr);
  EXPECT_STREQ(st->filename, "main.c");
  EXPECT_EQ(st->primary, 1);
  int count = 0;
  for (symtab *s = file->symtabs; s; s = s->next) {
    count++;
    EXPECT_EQ(s->language, 3) << s->filename;
    EXPECT_EQ(s->blockvector, st->blockvector);
    EXPECT_EQ(s->linetable, nullptr);
    EXPECT_EQ(s->primary, s == st ? 1 : 0);
    if (std::strcmp(s->filename, "late.c") == 0) {
      EXPECT_STREQ(s->debugformat, "stabs");
    }
  }
  // main.c, defs.h, other.C and late.c; DEFS.H added no fifth.
  EXPECT_EQ(count, 4);
  EXPECT_STREQ(st->dirname, "/src");
}

TEST_F(builder_test, pc_covered_only_by_the_file_blocks_finds_the_static_block)
{
  begin_symtab("pc.c", "/src", 0x100);
  symbol *function = make_symbol("f", loc_block);
  push_lexical_context(0, 0x100)->name = function;
  add_pending_symbol(make_symbol("local", loc_local), &local_symbol_list);
  lexical_context *context = pop_context();
  close_block(context->name, &local_symbol_list, context->old_blocks, context->start_addr,
              0x200, file);
  add_pending_symbol(make_symbol("file_static"), &file_symbol_list);
  add_pending_symbol(function, &global_symbol_list);
  // end_symtab wraps the function's block in two more: the global block at index 0 and the static
  // block at 1, leaving the function at 2.
  symtab *st = end_symtab(0x400, file, 0);
  ASSERT_NE(st, nullptr);
  blockvector *bv = st->blockvector;
  ASSERT_EQ(bv->nblocks, 3);
  EXPECT_EQ(bv->blocks[2]->function, function);
  EXPECT_EQ(bv->blocks[1]->superblock, bv->blocks[0]);
  EXPECT_EQ(bv->blocks[2]->superblock, bv->blocks[1]);

  struct row {
    core_addr pc;
    int index;  // -1: no block
  };
  // Ends are exclusive. The function covers 0x100 up to 0x200, so 0x1ff is in block 2 and 0x200
  // falls to the static block; 0x400 is past the unit and finds nothing.
  const std::vector<row> rows = {{0x100, 2}, {0x1ff, 2}, {0x200, 1}, {0x3ff, 1}, {0x400, -1}};
  for (const row &r : rows) {
    // The start value matches no expected index, so a lookup that fails to store one is noticed.
    int index = -7;
    blockvector *found = blockvector_at_pc_in_section(r.pc, nullptr, &index, st);
    if (r.index < 0) {
      EXPECT_EQ(found, nullptr) << std::hex << r.pc;
    } else {
      EXPECT_EQ(found, bv) << std::hex << r.pc;
      EXPECT_EQ(index, r.index) << std::hex << r.pc;
    }
  }
  EXPECT_EQ(enclosing_function_of_block(bv->blocks[2]), function);
  EXPECT_EQ(enclosing_function_of_block(bv->blocks[1]), nullptr);
  EXPECT_TRUE(block_lies_within(bv->blocks[2], bv->blocks[1]));
  EXPECT_FALSE(block_lies_within(bv->blocks[0], bv->blocks[2]));
  EXPECT_FALSE(block_lies_within(nullptr, bv->blocks[2]));
}

TEST_F(builder_test, reordered_objfiles_get_sorted_blocks_and_lines)
{
  masking_vector vector;
  // With this flag end_symtab sorts blocks and lines by address; it has to be set before the unit
  // is ended.
  file->flags |= objfile_flag_reordered;
  begin_symtab("moved.c", nullptr, 0x100);
  // The blocks are closed out of address order, which would draw the "out of order" complaint in
  // an objfile without the flag.
  for (core_addr start : {0x300u, 0x100u, 0x200u}) {
    pending_symbol_chunk *list = nullptr;
    add_pending_symbol(make_symbol("f" + std::to_string(start), loc_block), &list);
    close_block(make_symbol("fn", loc_block), &list, pending_block_list, start, start + 0x80,
                file);
  }
  add_line_entry(current_subfile, 7, 0x300);
  add_line_entry(current_subfile, 5, 0x100);
  add_line_entry(current_subfile, 2, 0x100);
  symtab *st = end_symtab(0x400, file, 0);
  ASSERT_NE(st, nullptr);
  blockvector *bv = st->blockvector;
  // Three functions plus the global and static blocks, which keep indices 0 and 1 while the rest
  // are sorted behind them.
  ASSERT_EQ(bv->nblocks, 5);
  EXPECT_EQ(bv->blocks[2]->start, 0x100u);
  EXPECT_EQ(bv->blocks[3]->start, 0x200u);
  EXPECT_EQ(bv->blocks[4]->start, 0x300u);
  EXPECT_EQ(captured_err().find("out of order"), std::string::npos) << captured_err();
  ASSERT_EQ(st->linetable->nitems, 3);
  EXPECT_EQ(st->linetable->item[0].line, 2);
  EXPECT_EQ(st->linetable->item[1].line, 5);
  EXPECT_EQ(st->linetable->item[2].line, 7);
}

TEST_F(builder_test, merged_lists_keep_their_order)
{
  pending_symbol_chunk *source = nullptr;
  pending_symbol_chunk *target = nullptr;
  std::vector<symbol *> order;
  for (int i = 0; i < 120; i++) {
    symbol *s = make_symbol("m" + std::to_string(i));
    order.push_back(s);
    add_pending_symbol(s, &source);
  }
  // The symbols move to the target and the source is nulled, so the chunks keep a single owner.
  merge_symbol_lists(&source, &target);
  EXPECT_EQ(source, nullptr);
  symbol *function = make_symbol("fn", loc_block);
  // The merged list is closed for a function because a flat block keeps the order of its list,
  // which hashing would hide.
  block *b = close_block(function, &target, nullptr, 0, 0x10, file);
  ASSERT_EQ(b->nsyms, 120);
  for (int i = 0; i < 120; i++)
    EXPECT_EQ(b->syms[i], order[i]);
}

}  // namespace
