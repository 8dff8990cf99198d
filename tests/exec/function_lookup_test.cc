// Which function holds a pc: the minimal symbol at or below it, running to
// the next symbol of its section or the section's end, signal trampolines,
// the one-entry cache and its end when the symbol tables change.

#include "exec_fixture.h"
#include "function_symbols.h"

#include "cli/cli.h"
#include "core/cli_out.h"
#include "exec/frame.h"
#include "objfile-lib/kaz_arch.h"
#include "support/obstack.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks how a pc is turned into a function name and range, using objfiles made in memory, and how
// "disassemble" uses an address from a real program file. code_section() makes one objfile with
// one section and any number of symbols, and bounds_of() gathers the lookup's results into one
// comparable value. Lookups are repeated, and symbols swapped between them, to exercise the cached
// answer.
class function_lookup_test : public exec_fixture {
protected:
  void SetUp() override
  {
    exec_fixture::SetUp();
    select_i386();
  }
  void TearDown() override
  {
    // The objfiles point into the sections member, so they are destroyed while it still exists.
    destroy_all_objfiles();
    exec_fixture::TearDown();
  }

  // An objfile whose code section [LOW, HIGH) holds the minimal symbols.
  objfile *code_section(core_addr low, core_addr high,
                        const std::vector<std::pair<const char *, core_addr>> &symbols)
  {
    sections.emplace_back();
    kaz_section *section = &sections.back();
    section->section_flags = SECTION_ALLOC | SECTION_CODE;
    objfile *file = create_objfile(nullptr, 0);
    // The row is taken from the objfile's own obstack and so shares its lifetime.
    auto *row = static_cast<objfile_section *>(obstack_take(&file->psymbol_obstack, sizeof(objfile_section)));
    *row = {low, high, 0, section, file, 0};
    file->sections = row;
    file->sections_end = row + 1;
    begin_minimal_symbol_collection();
    // An error while symbols are being added leaves none of the collection behind; the cleanup is
    // run once they are installed.
    cleanup_entry *back_to = defer_minimal_symbol_discard();
    for (const auto &[name, address] : symbols)
      add_minimal_symbol_full(name, address, msym_text, 0, 0, section, file);
    install_collected_minimal_symbols(file);
    run_cleanups(back_to);
    return file;
  }

  struct bounds {
    int found;
    std::string name;
    core_addr start;
    core_addr end;
    bool operator==(const bounds &) const = default;
    friend void PrintTo(const bounds &b, std::ostream *out)
    {
      *out << b.found << " " << b.name << " [" << std::hex << b.start << ", " << b.end << ")";
    }
  };
  // A null name becomes an empty string, so a failed lookup compares equal to {0, "", 0, 0}.
  static bounds bounds_of(core_addr pc)
  {
    const char *name = nullptr;
    core_addr start = 0, end = 0;
    const int found = function_bounds_for_pc(pc, &name, &start, &end);
    return {found, name != nullptr ? name : "", start, end};
  }

  // A deque keeps its elements in place as it grows at the end, so section pointers held by
  // earlier objfiles stay valid.
  std::deque<kaz_section> sections;
};

TEST_F(function_lookup_test, a_function_runs_to_the_next_symbol_of_its_section)
{
  // Of two symbols at 0x1000 the later one, "f_alias", is the answer. "g" has no successor and
  // runs to the section's end at 0x2000.
  code_section(0x1000, 0x2000, {{"f", 0x1000}, {"f_alias", 0x1000}, {"g", 0x1100}});
  code_section(0x3000, 0x3100, {{"h", 0x3010}});
  struct probe {
    core_addr pc;
    bounds expected;
  };
  // Ends are exclusive: 0x10ff is still "f_alias", 0x1100 is "g". 0x3008 is in a section but below
  // its first symbol, and is not credited to "g" from the section before.
  const probe probes[] = {
      {0x1000, {1, "f_alias", 0x1000, 0x1100}}, {0x10ff, {1, "f_alias", 0x1000, 0x1100}},
      {0x1100, {1, "g", 0x1100, 0x2000}},       {0x1fff, {1, "g", 0x1100, 0x2000}},
      {0x2000, {0, "", 0, 0}},                  {0x0fff, {0, "", 0, 0}},
      {0x3050, {1, "h", 0x3010, 0x3100}},       {0x3008, {0, "", 0, 0}},
  };
  for (const probe &p : probes) {
    SCOPED_TRACE(p.pc);
    EXPECT_EQ(bounds_of(p.pc), p.expected);
    // Asked again, the answer is the same.
    EXPECT_EQ(bounds_of(p.pc), p.expected);
  }
  EXPECT_EQ(function_start_for_pc(0x1234), 0x1100u);
  // 0x2400 falls between the two sections, and the start of no function is 0.
  EXPECT_EQ(function_start_for_pc(0x2400), 0u);
}

TEST_F(function_lookup_test, new_symbols_are_seen_past_the_cached_answer)
{
  function_symbols functions;
  functions.add(0x1000, 0x1100, "before");
  EXPECT_EQ(bounds_of(0x1080), (bounds{1, "before", 0x1000, 0x1100}));
  // The same range under another name, once the cache held "before".
  functions.clear();
  // The range is unchanged, so a cache kept past clear() would still answer "before" for 0x1080.
  functions.add(0x1000, 0x1100, "after");
  EXPECT_EQ(bounds_of(0x1080), (bounds{1, "after", 0x1000, 0x1100}));
  functions.clear();
  EXPECT_EQ(bounds_of(0x1080).found, 0);
}

TEST_F(function_lookup_test, a_pc_in_a_signal_trampoline_is_the_trampoline)
{
  function_symbols functions;
  functions.add(0x1000, 0x2000, "handler");
  wyrarch *arch = current_wyrarch;
  // The vector's own methods are kept here and put back at the end of the test.
  auto saved_in = arch->pc_in_sigtramp;
  auto saved_start = arch->sigtramp_start;
  auto saved_end = arch->sigtramp_end;
  set_wyrarch_pc_in_sigtramp(arch, [](core_addr pc, const char *) { return pc >= 0x1800 && pc < 0x1810 ? 1 : 0; });
  set_wyrarch_sigtramp_start(arch, [](core_addr) -> core_addr { return 0x1800; });
  set_wyrarch_sigtramp_end(arch, [](core_addr) -> core_addr { return 0x1810; });
  // 0x1804 also lies within "handler", so the trampoline is preferred to the symbol. At 0x1820,
  // past the trampoline, "handler" is found with its full range, not cut at 0x1810.
  EXPECT_EQ(bounds_of(0x1804), (bounds{1, "<sigtramp>", 0x1800, 0x1810}));
  EXPECT_EQ(bounds_of(0x1820), (bounds{1, "handler", 0x1000, 0x2000}));
  set_wyrarch_pc_in_sigtramp(arch, saved_in);
  set_wyrarch_sigtramp_start(arch, saved_start);
  set_wyrarch_sigtramp_end(arch, saved_end);
}

TEST_F(function_lookup_test, disassemble_finds_the_function_of_an_address)
{
  register_program_loading();
  register_builtin_commands();
  run("file " + fixture("known_bytes"));
  // The global uiout is swapped for one writing to out_stream for this one command, then restored
  // before the error checks.
  ui_out *saved = uiout;
  uiout = new_console_uiout(out_stream);
  const std::string out = output_of_line("disassemble main");
  delete_console_uiout(uiout);
  uiout = saved;
  // rfind from position 0 matches only at the start, so just the header and first instruction are
  // compared.
  EXPECT_EQ(out.rfind("Dump of assembler code for function main:\n0x08048108 <main+0>:\tpush   $0x7\n", 0), 0u)
      << out;
  EXPECT_EQ(error_of_line("disassemble 0x10"), "No function contains specified address.\n");
  // Without an argument the command needs a frame; the file is loaded but no program runs.
  EXPECT_EQ(error_of_line("disassemble"), "No frame selected.\n");
}

}  // namespace
