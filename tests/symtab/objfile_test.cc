// Objfiles: their names and lifetimes, the section table built from an
// object file, the section offsets (also for files of more than 64
// sections), relocating a whole objfile, the psymbol lists and the
// read-in of a psymtab.

#include "symtab/objfiles.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "symtab/minsyms.h"
#include "values/types.h"

#include "core/capture_fixture.h"
#include "objfile-lib/elf_image_builder.h"
#include "objfile-lib/scratch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the objfile code against two kinds of input: objfiles made without any file, and ELF
// images assembled byte by byte, written to a scratch directory and opened again. The image helper
// fixes the addresses and sizes that the expected numbers in the tests come from, and the opening
// helper recognises the format before it makes the objfile. New objfiles join the global list
// headed by object_files, so the tests share that list and the teardown has to empty it. Tests
// that need section offsets set them up before they look up section indexes or relocate.
class objfile_test : public capture_fixture {
protected:
  void TearDown() override
  {
    // The head is read afresh on each pass, because destroying one objfile can take its separate
    // debug objfile along. A saved next pointer could then point at freed memory.
    while (object_files != nullptr)
      destroy_objfile(object_files);
    capture_fixture::TearDown();
  }

  // An executable image: .text at 0x1000 (entry 0x1010), an empty
  // allocated section, .data at 0x2000, .bss at 0x3000, and a comment.
  std::string small_executable(int extra_sections = 0)
  {
    elf_image_builder image;
    image.type = 2;
    image.entry = 0x1010;
    // Flags 0x6 mean allocated and executable. The 0x20 bytes of data make the section end at
    // 0x1020.
    image.add({.name = ".text", .flags = 0x6, .addr = 0x1000, .data = std::string(0x20, '\x90')});
    // Allocated but without data, so it has size zero and must not get a row in the section table.
    image.add({.name = ".empty", .flags = 0x2, .addr = 0x1800});
    image.add({.name = ".data", .flags = 0x3, .addr = 0x2000, .data = std::string(8, '\1')});
    // Type 8 is a section that takes up no bytes in the file, so its size is given outright
    // instead of following from data: 0x3000 + 16 ends at 0x3010.
    image.add(
        {.name = ".bss", .type = 8, .flags = 0x3, .addr = 0x3000, .size_set = true, .size = 16});
    // It has contents but no allocated flag, so it must stay out of the section table as well.
    image.add({.name = ".comment", .data = "made by hand"});
    // Extra sections start 0x100 apart and hold four bytes each, so they cannot overlap. With 80
    // of them the last, .extra79, lies at 0x10000 + 0x4f00 = 0x14f00.
    for (int i = 0; i < extra_sections; ++i)
      image.add({.name = ".extra" + std::to_string(i),
                 .flags = 0x2,
                 .addr = 0x10000 + 0x100 * static_cast<std::uint32_t>(i),
                 .data = "xxxx"});
    // The count is part of the file name, so images of different shapes do not overwrite each
    // other in the scratch directory.
    return dir.write("small" + std::to_string(extra_sections), image.build());
  }

  // Opens the image at the given path and wraps it in an objfile with no flags. A file that cannot
  // be opened gives a test failure and null, which is why callers assert on the result before they
  // use it.
  objfile *open_objfile(const std::string &path)
  {
    // The path is copied into the fixture, so the name handed to the open call is not a temporary
    // of the caller.
    names.push_back(path);
    kaz_file *kfile = kaz_open_for_reading(names.back().c_str(), nullptr);
    EXPECT_NE(kfile, nullptr);
    if (kfile == nullptr)
      return nullptr;
    EXPECT_TRUE(kaz_recognize_format(kfile, kaz_format_object));
    return create_objfile(kfile, 0);
  }

  // Walks the half-open range from sections to sections_end and returns null when no name matches.
  // Callers that use the result directly must name a section known to be in the table.
  static objfile_section *section_named(objfile *file, const char *name)
  {
    for (objfile_section *s = file->sections; s != file->sections_end; ++s)
      if (std::strcmp(s->the_kaz_section->section_name, name) == 0)
        return s;
    return nullptr;
  }

  scratch_dir dir;
  std::vector<std::string> names;
};

TEST_F(objfile_test, an_anonymous_objfile_owns_its_name)
{
  objfile *file = create_objfile(nullptr, objfile_flag_user_loaded);
  EXPECT_STREQ(file->name, "<<anonymous objfile>>");
  // Without a file there is nothing to build a table from, so it is empty: both ends are equal.
  EXPECT_EQ(file->sections, file->sections_end);
  EXPECT_EQ(file->flags, objfile_flag_user_loaded);
  EXPECT_EQ(file->entry_info.entry_point, invalid_entry_point);
  EXPECT_EQ(object_files, file);
  destroy_objfile(file);
  EXPECT_EQ(object_files, nullptr);
}

TEST_F(objfile_test, the_section_table_holds_allocated_sections_with_contents)
{
  objfile *file = open_objfile(small_executable());
  ASSERT_NE(file, nullptr);
  struct expected_section {
    const char *name;
    core_addr addr, endaddr;
  };
  // End addresses are exclusive, so .text with 0x20 bytes at 0x1000 ends at 0x1020. The rows
  // follow the order in the image, with .empty and .comment left out.
  const std::vector<expected_section> expected = {
      {".text", 0x1000, 0x1020}, {".data", 0x2000, 0x2008}, {".bss", 0x3000, 0x3010}};
  ASSERT_EQ(file->sections_end - file->sections, static_cast<long>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(file->sections[i].the_kaz_section->section_name, expected[i].name);
    EXPECT_EQ(file->sections[i].addr, expected[i].addr);
    EXPECT_EQ(file->sections[i].endaddr, expected[i].endaddr);
    EXPECT_EQ(file->sections[i].objfile, file);
  }
  EXPECT_EQ(file->entry_info.entry_point, 0x1010u);
  // No symbols have been read, so the function around the entry point is still unknown although
  // the entry point itself is set.
  EXPECT_EQ(file->entry_info.entry_func_low, unknown_range_low);
  // 0x101f is the last byte of .text and 0x1020 the first address past it. 0x1800 belongs to the
  // empty section, which has no row and so matches nothing.
  EXPECT_EQ(objfile_section_for_pc(0x101f), &file->sections[0]);
  EXPECT_EQ(objfile_section_for_pc(0x1020), nullptr);
  EXPECT_EQ(objfile_section_for_pc(0x1800), nullptr);
  EXPECT_EQ(pc_in_plt_section(0x1000), 0);
  // entry_point_address takes its answer from the main symbol objfile, so that has to be set
  // first.
  main_symbol_objfile = file;
  EXPECT_EQ(entry_point_address(), 0x1010u);
}

TEST_F(objfile_test, standard_indexes_fall_back_to_zero_only_without_offsets)
{
  objfile *file = open_objfile(small_executable());
  ASSERT_NE(file, nullptr);
  default_section_offsets(file, nullptr);
  EXPECT_EQ(file->num_sections, default_section_offset_slots);
  EXPECT_EQ(file->sect_index_text, section_index_of_name(file, ".text"));
  // The image has no .rodata. As all offsets here are zero, index 0 stands in for the missing
  // section without moving anything.
  EXPECT_EQ(file->sect_index_rodata, 0);

  objfile *placed = open_objfile(small_executable());
  section_address_list *addrs = new_section_address_list();
  // The name is a heap copy that the test does not free itself; it is left to
  // free_section_address_list.
  addrs->other[0] = {0x500, strdup(".data"), section_index_of_name(placed, ".data")};
  default_section_offsets(placed, addrs);
  // With one nonzero offset, falling back to index 0 could apply a wrong offset to read-only data,
  // so the index stays -1.
  EXPECT_EQ(placed->sect_index_rodata, -1);
  EXPECT_EQ(placed->section_offsets[placed->sect_index_data], 0x500u);
  free_section_address_list(addrs);
}

TEST_F(objfile_test, offsets_of_a_file_with_many_sections_have_a_slot_for_each)
{
  objfile *file = open_objfile(small_executable(80));
  ASSERT_NE(file, nullptr);
  int last = section_index_of_name(file, ".extra79");
  // Guards the point of the test: the index must lie past the default number of slots, or a table
  // of the default size would pass too.
  ASSERT_GE(last, default_section_offset_slots);
  section_address_list *addrs = new_section_address_list();
  addrs->other[0] = {0x40000, strdup(".extra79"), last};
  // A row naming no section of the file relocates nothing.
  addrs->other[1] = {0x50000, strdup(".nowhere"), 100000};
  default_section_offsets(file, addrs);
  EXPECT_GT(file->num_sections, last);
  EXPECT_EQ(file->section_offsets[last], 0x40000u);
  // Indexes outside the table, too large or negative, read as offset zero instead of touching
  // memory beyond it.
  EXPECT_EQ(section_offset_at(file, 100000), 0u);
  EXPECT_EQ(section_offset_at(file, -1), 0u);
  free_section_address_list(addrs);
}

TEST_F(objfile_test, relocation_moves_each_record_by_its_own_section)
{
  objfile *file = open_objfile(small_executable());
  ASSERT_NE(file, nullptr);
  default_section_offsets(file, nullptr);
  int text = file->sect_index_text, data = file->sect_index_data;

  begin_minimal_symbol_collection();
  // The cleanup discards the collected symbols if something fails before they are installed; it is
  // run once they are.
  cleanup_entry *back_to = defer_minimal_symbol_discard();
  add_minimal_symbol("start", 0x1010, msym_text, file);
  add_minimal_symbol("table", 0x2004, msym_data, file);
  install_collected_minimal_symbols(file);
  run_cleanups(back_to);

  psymtab *unit = new_psymtab("unit.c", file);
  unit->textlow = 0x1000;
  unit->texthigh = 0x1020;
  // Equal partial symbols are one record, listed twice here.
  const psymbol *once = record_psymbol("shared", 6, var_namespace, loc_static,
                                       &file->global_psymbols, 0, 0x2000, 2, file);
  const psymbol *again = record_psymbol("shared", 6, var_namespace, loc_static,
                                        &file->static_psymbols, 0, 0x2000, 2, file);
  ASSERT_EQ(once, again);
  // The section index selects the offset that applies to the symbol. It is set through a cast
  // because recorded symbols are handed out as const.
  const_cast<psymbol *>(once)->section = static_cast<std::int16_t>(data);

  // Passing the offsets already in force gives a difference of zero for each section, so no
  // address may change.
  std::vector<core_addr> same(file->section_offsets, file->section_offsets + file->num_sections);
  apply_objfile_offsets(file, same.data());
  EXPECT_EQ(msymbol_address(find_minimal_symbol("start", nullptr, file)), 0x1010u);

  std::vector<core_addr> moved = same;
  // Offsets are absolute, but the old ones are zero here, so each new offset is also the distance
  // moved.
  moved[static_cast<std::size_t>(text)] = 0x100;
  moved[static_cast<std::size_t>(data)] = 0x10;
  apply_objfile_offsets(file, moved.data());
  // Text moves by 0x100, from 0x1010 to 0x1110, and data by 0x10, from 0x2004 to 0x2014.
  EXPECT_EQ(msymbol_address(find_minimal_symbol("start", nullptr, file)), 0x1110u);
  EXPECT_EQ(msymbol_address(find_minimal_symbol("table", nullptr, file)), 0x2014u);
  EXPECT_EQ(unit->textlow, 0x1100u);
  EXPECT_EQ(unit->texthigh, 0x1120u);
  // The record is in both the global and the static list but must move once: 0x2000 + 0x10 is
  // 0x2010, whereas a second move would give 0x2020.
  EXPECT_EQ(once->value.address, 0x2010u);
  EXPECT_EQ(file->entry_info.entry_point, 0x1110u);
  EXPECT_EQ(section_named(file, ".text")->addr, 0x1100u);
  EXPECT_EQ(section_named(file, ".data")->endaddr, 0x2018u);
  EXPECT_EQ(file->section_offsets[text], 0x100u);
  // Lookup by pc must work on the new addresses: 0x1115 lies just after start, now at 0x1110, and
  // well before table.
  EXPECT_EQ(minimal_symbol_at_pc(0x1115), find_minimal_symbol("start", nullptr, file));
}

TEST_F(objfile_test, psymbol_lists_grow_from_255_by_doubling)
{
  objfile *file = create_objfile(nullptr, 0);
  psymbol_list &list = file->global_psymbols;
  extend_psymbol_list(&list, file);
  EXPECT_EQ(list.size, 255);
  std::vector<const psymbol *> recorded;
  // 256 symbols are one more than the first allocation holds, so exactly one doubling to 510 takes
  // place.
  for (int i = 0; i < 256; ++i) {
    std::string name = "p" + std::to_string(i);
    recorded.push_back(record_psymbol(name.c_str(), static_cast<int>(name.size()), var_namespace,
                                      loc_static, &list, 0, static_cast<core_addr>(i), 2, file));
  }
  EXPECT_EQ(list.size, 510);
  ASSERT_EQ(list.next - list.list, 256);
  // Growing may move the array, so the earlier entries are checked for both value and order.
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(list.list[i], recorded[static_cast<std::size_t>(i)]);
  // 35 symbols leave room for 3 entries, in line with a tenth rounded down. Both lists start again
  // empty.
  reset_psymbol_lists(file, 35);
  EXPECT_EQ(file->global_psymbols.size, 3);
  EXPECT_EQ(file->static_psymbols.next, file->static_psymbols.list);
}

TEST_F(objfile_test, psymtab_read_in_runs_once_and_keeps_the_depth)
{
  // The counter is static because a lambda without captures, as a plain function pointer needs,
  // can still reach it. It is zeroed by hand since it outlives a single run of the test.
  static int reads;
  reads = 0;
  objfile *file = create_objfile(nullptr, 0);
  psymtab *done = new_psymtab("done.c", file);
  // Marked as read in but given no symtab, so the answer is null and the reader must not be
  // called.
  done->readin = 1;
  done->read_symtab = [](psymtab *) { ++reads; };
  EXPECT_EQ(full_symtab_of_psymtab(done), nullptr);
  EXPECT_EQ(reads, 0);

  psymtab *failing = new_psymtab("failing.c", file);
  failing->read_symtab = [](psymtab *) {
    ++reads;
    report_error("unreadable unit");
  };
  // The reader leaves through an error, skipping the normal way out, so the depth has to be put
  // back while the error unwinds.
  int depth = symtab_reading_depth;
  EXPECT_NE(catch_kind([&] { full_symtab_of_psymtab(failing); }), 0);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(symtab_reading_depth, depth);

  // Released records are handed out again.
  release_psymtab(failing);
  EXPECT_EQ(file->psymtabs, done);
  EXPECT_EQ(new_psymtab("again.c", file), failing);
  EXPECT_STREQ(failing->filename, "again.c");
}

TEST_F(objfile_test, the_list_keeps_its_order_and_separate_debug_files_go_together)
{
  objfile *a = create_objfile(nullptr, 0);
  objfile *b = create_objfile(nullptr, 0);
  objfile *c = create_objfile(nullptr, 0);
  // New objfiles go to the end, giving a, b, c. This step makes it c, a, b, and moving b to the
  // front then gives b, c, a.
  put_objfile_before(c, a);
  EXPECT_EQ(object_files, c);
  EXPECT_EQ(c->next, a);
  move_objfile_to_front(b);
  EXPECT_EQ(object_files, b);
  std::vector<objfile *> order;
  for (objfile *f : all_objfiles())
    order.push_back(f);
  EXPECT_EQ(order, (std::vector<objfile *>{b, c, a}));

  unlink_objfile(a);
  // Unlinking an objfile that is not on the list is an error rather than a silent no-op.
  EXPECT_NE(catch_kind([&] { unlink_objfile(a); }), 0);
  // a is no longer listed; destroying it must still free it.
  destroy_objfile(a);

  objfile *debug = create_objfile(nullptr, 0);
  b->separate_debug_objfile = debug;
  debug->separate_debug_backlink = b;
  // Destroying the debug objfile must clear the pointer its owner holds, or b would be left with a
  // dangling one.
  destroy_objfile(debug);
  EXPECT_EQ(b->separate_debug_objfile, nullptr);
  objfile *debug2 = create_objfile(nullptr, 0);
  c->separate_debug_objfile = debug2;
  debug2->separate_debug_backlink = c;
  // In the other direction the owner takes its debug objfile along, so b alone remains.
  destroy_objfile(c);
  order.clear();
  for (objfile *f : all_objfiles())
    order.push_back(f);
  EXPECT_EQ(order, (std::vector<objfile *>{b}));
}

TEST_F(objfile_test, dropping_shared_libraries_takes_their_debug_files_along)
{
  // A library the user loaded by hand is kept in spite of its shared library flag.
  objfile *kept = create_objfile(nullptr, objfile_flag_shared_library | objfile_flag_user_loaded);
  objfile *library = create_objfile(nullptr, objfile_flag_shared_library);
  // The library's debug objfile comes right after it in the list.
  objfile *debug = create_objfile(nullptr, 0);
  library->separate_debug_objfile = debug;
  debug->separate_debug_backlink = library;
  // An objfile after the debug one shows that the walk carries on correctly when its next element
  // has been destroyed together with the library.
  objfile *program = create_objfile(nullptr, 0);
  drop_shared_library_objfiles();
  std::vector<objfile *> order;
  for (objfile *f : all_objfiles())
    order.push_back(f);
  EXPECT_EQ(order, (std::vector<objfile *>{kept, program}));
}

}  // namespace
