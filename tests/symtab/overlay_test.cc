// Overlays over sections made by hand: which sections are overlays in each
// mode, the run and load ranges and their conversions, the overlay of a
// pc, the overlap rule of map-overlay, the automatic mode's refresh, and
// the program's overlay table read from memory, damaged tables included.

#include "symtab/overlays.h"

#include "cli/command_fixture.h"
#include "exec/exec.h"
#include "exec/target_memory.h"
#include "exec/test_target.h"
#include "symtab/minsyms.h"
#include "symtab/symtab_test_support.h"
#include "values/value_environment.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace {

// Runs the overlay code on two hand-made sections that share the run range 0x9000 to 0x9100 but
// are stored at 0xa000 and 0xb000, next to a plain section. The setup replaces the architecture
// vector and the memory access functions with test ones, and the teardown puts them back along
// with the overlay globals that tests change. Manual mode is driven through command lines, whose
// effect shows in the mapped state of each section. Automatic mode instead takes that state from
// table words that the tests place in the pretend program's memory.
class overlay_test : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    saved_vector = current_wyrarch;
    current_wyrarch = default_vector();
    // Listings mask addresses to the vector's address width.
    set_wyrarch_addr_bit(current_wyrarch, 32);
    saved_access = program_access;
    // The old access functions are saved just before this replaces them; the other order would
    // save the test's own.
    install_program_access();
    program = std::make_unique<test_target>();
    register_overlay_commands();
    ov0 = section(".ov0", 0x9000, 0xa000);
    ov1 = section(".ov1", 0x9000, 0xb000);
    plain = section(".text", 0x1000, 0x1000);
    make_file();
    overlay_mode = overlay_manual;
  }

  // The objfile of the two overlays and a plain section, all unmapped.
  void make_file()
  {
    file = create_objfile(nullptr, 0);
    // The rows live on the objfile's obstack and go away with it, so they need no release of their
    // own.
    auto *sections = static_cast<objfile_section *>(
        obstack_take(&file->psymbol_obstack, 3 * sizeof(objfile_section)));
    // The rows point at the fixture's own sections, which therefore have to outlive the objfile.
    sections[0] = {0x9000, 0x9100, 0, &ov0, file, 0};
    sections[1] = {0x9000, 0x9100, 0, &ov1, file, 0};
    sections[2] = {0x1000, 0x1100, 0, &plain, file, 0};
    file->sections = sections;
    file->sections_end = sections + 3;
    // There is no data section, so both indexes name row 2, the plain section. That gives the data
    // symbols of the table a valid section.
    file->sect_index_text = 2;
    file->sect_index_data = 2;
  }

  // Stores a word with its lowest byte first, so 0x9000 becomes the bytes 00 90 00 00.
  void put_word(core_addr address, std::uint32_t word)
  {
    const unsigned char bytes[] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                   static_cast<unsigned char>(word >> 16),
                                   static_cast<unsigned char>(word >> 24)};
    program->set_memory(address, bytes, 4);
  }

  void TearDown() override
  {
    overlay_mode = overlay_off;
    overlay_cache_invalid = 0;
    overlay_update_hook = simple_overlay_update;
    // Without this, a table read from one test's program could still be held when the next test
    // starts.
    forget_overlay_table();
    destroy_objfile(file);
    program.reset();
    program_access = saved_access;
    current_wyrarch = saved_vector;
    command_fixture::TearDown();
  }

  // Each section is 0x100 bytes long, so its run range ends at vma + 0x100 and its load range at
  // lma + 0x100.
  static kaz_section section(const char *name, core_addr vma, core_addr lma)
  {
    kaz_section s{};
    s.section_name = name;
    s.section_vma = vma;
    s.section_lma = lma;
    s.stored_size = 0x100;
    return s;
  }

  objfile_section *osect(int index) { return file->sections + index; }

  // The lookup moves the cursor past the command words, and what is left becomes the argument. A
  // command without one is passed null, not an empty string.
  void run(const char *line)
  {
    const char *cursor = line;
    command_list_element *c =
        lookup_command_or_error(&cursor, command_list_roots.top_list, "", 0, 0);
    invoke_command_function(c, *cursor != '\0' ? cursor : nullptr, 0);
  }

  // The table symbols, the count and the rows in memory.
  void program_table(std::int32_t count, std::initializer_list<std::uint32_t> words)
  {
    // The reader finds the table through these two symbols. A row is four words, namely run
    // address, size, load address and mapped flag, so row n starts at 0x3010 + 16 * n.
    begin_minimal_symbol_collection();
    add_minimal_symbol("_novlys", 0x3000, msym_data, file);
    add_minimal_symbol("_ovly_table", 0x3010, msym_data, file);
    install_collected_minimal_symbols(file);
    put_word(0x3000, static_cast<std::uint32_t>(count));
    core_addr at = 0x3010;
    for (std::uint32_t word : words) {
      put_word(at, word);
      at += 4;
    }
  }

  kaz_section ov0{}, ov1{}, plain{};
  objfile *file = nullptr;
  std::unique_ptr<test_target> program;
  wyrarch *saved_vector = nullptr;
  program_access_operations saved_access{};
};

TEST_F(overlay_test, sections_stored_away_from_their_run_address_are_overlays)
{
  EXPECT_TRUE(is_overlay_section(&ov0));
  EXPECT_FALSE(is_overlay_section(&plain));
  // A load address of zero means that none was given, so the section is no overlay although the
  // two addresses differ.
  kaz_section at_zero = section(".z", 0x9000, 0);
  EXPECT_FALSE(is_overlay_section(&at_zero));
  EXPECT_FALSE(is_overlay_section(nullptr));
  // The end of the range is exclusive: 0x90ff is the last address inside and 0x9100 is already
  // outside.
  EXPECT_TRUE(pc_in_run_range(0x90ff, &ov0));
  EXPECT_FALSE(pc_in_run_range(0x9100, &ov0));
  EXPECT_TRUE(pc_in_load_range(0xa010, &ov0));
  // The offset into the section is kept: 0x9010 - 0x9000 + 0xb000 = 0xb010. An address already in
  // the run range comes back unchanged from the opposite conversion.
  EXPECT_EQ(to_load_address(0x9010, &ov1), 0xb010u);
  EXPECT_EQ(to_mapped_address(0xb010, &ov1), 0x9010u);
  EXPECT_EQ(to_mapped_address(0x9010, &ov1), 0x9010u);
  EXPECT_TRUE(sections_overlap(&ov0, &ov1));
  EXPECT_FALSE(sections_overlap(&ov0, &plain));

  // With overlays off, the same sections count as ordinary ones, conversions return their input
  // and lookups by pc find nothing.
  overlay_mode = overlay_off;
  EXPECT_FALSE(is_overlay_section(&ov0));
  EXPECT_EQ(to_load_address(0x9010, &ov1), 0x9010u);
  EXPECT_EQ(overlay_section_at_pc(0xa010), nullptr);
  EXPECT_EQ(mapped_section_at_pc(0x9010), nullptr);
}

TEST_F(overlay_test, the_overlay_of_a_pc_prefers_the_mapped_one)
{
  // Nothing mapped: the last overlay whose run range holds the pc.
  EXPECT_EQ(overlay_section_at_pc(0x9010), &ov1);
  EXPECT_EQ(mapped_section_at_pc(0x9010), nullptr);
  // A load address belongs to its own overlay.
  EXPECT_EQ(overlay_section_at_pc(0xa010), &ov0);
  run("overlay map-overlay .ov0");
  EXPECT_EQ(overlay_section_at_pc(0x9010), &ov0);
  EXPECT_EQ(mapped_section_at_pc(0x9010), &ov0);
  // The code of .ov1 is not in place, so its symbol is given at the load address, while the mapped
  // .ov0 keeps its run address.
  EXPECT_EQ(overlay_adjusted_symbol_address(0x9010, &ov1), 0xb010u);
  EXPECT_EQ(overlay_adjusted_symbol_address(0x9010, &ov0), 0x9010u);
}

TEST_F(overlay_test, mapping_one_overlay_unmaps_those_sharing_its_run_range)
{
  osect(1)->ovly_mapped = -1;  // unknown counts as possibly mapped
  run("overlay map-overlay .ov0");
  EXPECT_EQ(osect(0)->ovly_mapped, 1);
  // The unknown state must become a definite 0, as the unmap command below has to report the
  // section as not mapped.
  EXPECT_EQ(osect(1)->ovly_mapped, 0);
  EXPECT_EQ(error_of([&] { run("overlay unmap-overlay .ov1"); }), "Section .ov1 is not mapped");
  EXPECT_EQ(error_of([&] { run("overlay map-overlay .text"); }),
            "No overlay section called .text");
  // Mapping works as a swap: the section that held the shared run range gives it up without an
  // unmap command.
  run("overlay map-overlay .ov1");
  EXPECT_EQ(osect(0)->ovly_mapped, 0);
  std::string listing = output_of([&] { run("overlay list-overlays"); });
  EXPECT_EQ(listing, "Section .ov1, loaded at 0xb000 - 0xb100, mapped at 0x9000 - 0x9100\n");
  run("overlay unmap-overlay .ov1");
  EXPECT_EQ(output_of([&] { run("overlay list-overlays"); }), "No sections are mapped.\n");
}

TEST_F(overlay_test, automatic_mode_reads_the_states_from_the_program)
{
  overlay_mode = overlay_auto;
  // Two rows of four words, with .ov0 flagged 0 and .ov1 flagged 1 in the last word.
  program_table(2, {0x9000, 0x100, 0xa000, 0, 0x9000, 0x100, 0xb000, 1});
  // An unknown state, -1, is what makes the query below consult the program.
  osect(0)->ovly_mapped = -1;
  osect(1)->ovly_mapped = -1;
  EXPECT_FALSE(objfile_section_is_mapped(osect(0)));
  EXPECT_TRUE(objfile_section_is_mapped(osect(1)));

  // A changed row is read again by itself.
  put_word(0x3010 + 12, 1);
  osect(0)->ovly_mapped = -1;
  EXPECT_TRUE(objfile_section_is_mapped(osect(0)));

  // After the program is loaded again every state is asked anew.
  int updates = 0;
  // The hook is a plain function pointer and cannot capture, so the count is reached through a
  // static pointer. It points at a local, and the teardown restores the normal hook before another
  // test can run.
  static int *counter = nullptr;
  counter = &updates;
  overlay_update_hook = [](objfile_section *s) {
    ++*counter;
    s->ovly_mapped = 0;
  };
  overlay_cache_invalid = 1;
  EXPECT_FALSE(objfile_section_is_mapped(osect(1)));
  EXPECT_EQ(updates, 1);
  // Invalidation sets the states back to unknown, but just the section asked about is refreshed.
  // That explains the single update and the -1 left here.
  EXPECT_EQ(osect(0)->ovly_mapped, -1);
  EXPECT_EQ(overlay_cache_invalid, 0);
}

TEST_F(overlay_test, damaged_tables_are_refused_before_anything_is_read)
{
  overlay_mode = overlay_auto;
  // No minimal symbols have been installed yet, so the count cannot be found.
  EXPECT_EQ(error_of([] { simple_overlay_update(nullptr); }),
            "Error reading inferior's overlay table: couldn't find `_novlys' variable\n"
            "in inferior.  Use `overlay manual' mode.");
  struct case_row {
    std::int32_t count;
    const char *message;
  };
  // The first two counts are rejected for their value. A count of 3 is plausible but needs 48
  // bytes, and memory holds one row of 16, so the read fails and names the start of the table.
  const case_row rows[] = {
      {-1, "Error reading inferior's overlay table: `_novlys' holds -1, which is not the size "
           "of a table."},
      {0x7fffffff, "Error reading inferior's overlay table: `_novlys' holds 2147483647, which "
                   "is not the size of a table."},
      {3, "Cannot access memory at address 0x3010"},
  };
  for (const case_row &row : rows) {
    // Each case gets a new objfile, so the symbols of the previous case are not still installed.
    destroy_objfile(file);
    make_file();
    program_table(row.count, {0x9000, 0x100, 0xa000, 1});
    EXPECT_EQ(error_of([] { simple_overlay_update(nullptr); }), row.message) << row.count;
    // Clears the words of this case, so a later one cannot read them by accident.
    program->memory.clear();
  }
  // An empty table maps nothing and is no error.
  destroy_objfile(file);
  make_file();
  program_table(0, {});
  // Starts from 1, so an update that wrote a state without having any row would be noticed.
  osect(0)->ovly_mapped = 1;
  simple_overlay_update(nullptr);
  EXPECT_EQ(osect(0)->ovly_mapped, 1);
}

}  // namespace
