// The ELF symbol reader against independent tools: the minimal symbols of
// each fixture are its defined symbols as llvm-nm lists them, with kinds
// worked out from llvm-readelf's sections and symbols through the reader's
// kind table; per-file section information; placement by section rows;
// and damaged files, which give an error or nothing, never a crash.

#include "readers/elf_reader.h"

#include "arch/arch.h"
#include "core/cleanups.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "readers/readers.h"
#include "readers/stabs_reader_info.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"
#include "symtab/symtab.h"

#include "core/capture_fixture.h"
#include "objfile-lib/elf_image_builder.h"
#include "objfile-lib/scratch_files.h"
#include "symtab/symtab_test_support.h"
#include "tool_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// One minimal symbol in a form both sides can be reduced to: expected_rows builds it from the
// tools' output and rows_of from the objfile. Both operators use all four fields, so sorted
// vectors can be compared whole and a difference in any one field fails the test.
struct msym_row {
  std::string name;
  core_addr address;
  std::uint32_t size;
  int kind;
  bool operator<(const msym_row &o) const
  {
    return std::tie(name, address, size, kind) < std::tie(o.name, o.address, o.size, o.kind);
  }
  bool operator==(const msym_row &o) const
  {
    return std::tie(name, address, size, kind) == std::tie(o.name, o.address, o.size, o.kind);
  }
};

// Lets gtest print readable rows when two vectors differ. Address and size come out in hex;
// std::dec is set again before the kind, because the base would otherwise stick to the stream.
std::ostream &operator<<(std::ostream &os, const msym_row &r)
{
  return os << r.name << "@" << std::hex << r.address << "/" << r.size << std::dec << " kind "
            << r.kind;
}

struct readelf_section {
  std::string type;
  std::string flags;
};

// "[Nr] Name Type Address Off Size ES Flg Lk Inf Al", by ELF index.
std::map<int, readelf_section> readelf_sections(const std::string &path)
{
  std::map<int, readelf_section> sections;
  std::istringstream in(run_tool("llvm-readelf -S --wide " + path));
  std::string line;
  while (std::getline(in, line)) {
    // The heading line has brackets too, as "[Nr]", so it must be skipped before std::stoi is
    // given text that is no number. For a row such as "[ 1]" the text between the brackets is "
    // 1", and stoi skips the space.
    std::size_t open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos ||
        line.find("Nr") != std::string::npos)
      continue;
    int index = std::stoi(line.substr(open + 1, close - open - 1));
    std::istringstream fields(line.substr(close + 1));
    std::vector<std::string> f;
    std::string word;
    while (fields >> word)
      f.push_back(word);
    if (f.empty())
      continue;
    // A null section has no name column.
    if (f[0] == "NULL") {
      sections[index] = {"NULL", ""};
      continue;
    }
    // Splitting ".text PROGBITS addr off size es AX lk inf al" gives ten words, with the type in
    // f[1] and the flags in f[6].
    readelf_section s{f.size() > 1 ? f[1] : "", ""};
    // Flags sit between the entry size and the link; they hold letters.
    if (f.size() >= 9) {
      // A section without flags leaves that column blank, so the row has nine words and f[6] is
      // the link number instead. Only a word made wholly of letters is therefore taken as flags;
      // otherwise they stay empty.
      const std::string &candidate = f[6];
      bool letters = std::all_of(candidate.begin(), candidate.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c));
      });
      if (letters)
        s.flags = candidate;
    }
    sections[index] = s;
  }
  return sections;
}

// One row of a symbol table as printed. The section index stays text because it may be a word such
// as "UND" or "ABS" as well as a number.
struct readelf_symbol {
  core_addr value;
  std::uint32_t size;
  std::string type, bind, ndx, name;
};

std::vector<readelf_symbol> readelf_symbols(const std::string &path, bool dynamic)
{
  std::vector<readelf_symbol> symbols;
  std::istringstream in(
      run_tool(std::string("llvm-readelf --wide ") + (dynamic ? "--dyn-syms " : "-s ") + path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string num;
    // Symbol rows begin with a number and a colon, as in "12:". This drops blank lines, the table
    // titles and the "Num:" heading.
    if (!(fields >> num) || num.empty() || num.back() != ':' || num == "Num:")
      continue;
    readelf_symbol s;
    std::string value, size, vis;
    fields >> value >> size >> s.type >> s.bind >> vis >> s.ndx;
    // The name is the rest of the line, not one word, so that a name holding spaces survives. If
    // nothing but spaces is left, find_first_not_of gives npos and the erase empties the name,
    // which expected_kind then rejects.
    std::getline(fields, s.name);
    s.name.erase(0, s.name.find_first_not_of(' '));
    // Dynamic symbols are printed with their version, as in "name@VERSION"; the text from the
    // first '@' on is not part of the symbol's name.
    std::size_t at = s.name.find('@');
    if (at != std::string::npos)
      s.name.erase(at);
    s.value = static_cast<core_addr>(std::stoul(value, nullptr, 16));
    // Base 0 lets the prefix decide, so both a plain decimal size and one written with 0x are
    // read. The value column has no prefix and is read as base 16.
    s.size = static_cast<std::uint32_t>(std::stoul(size, nullptr, 0));
    symbols.push_back(s);
  }
  return symbols;
}

bool is_per_file_marker(const std::string &name)
{
  return name == "Bbss.bss" || name == "Ddata.data" || name == "Drodata.rodata";
}

// The reader's kind table applied to llvm-readelf's view; -1: no symbol.
int expected_kind(const readelf_symbol &s, const std::map<int, readelf_section> &sections,
                  bool dynamic, bool stripped)
{
  if (s.name.empty() || s.type == "FILE" || s.type == "SECTION")
    return -1;
  bool global = s.bind == "GLOBAL", weak = s.bind == "WEAK", local = s.bind == "LOCAL";
  // An undefined symbol counts only if it is a dynamic function with a non-zero value, which in
  // ELF marks the address of its linkage stub in the executable. This test comes before the next
  // one so that files that are not stripped keep their trampolines.
  if (s.ndx == "UND")
    return dynamic && s.type == "FUNC" && s.value != 0 ? msym_trampoline : -1;
  // With a static table present, the defined dynamic symbols add nothing to the expectation; they
  // are used only when the static table was stripped.
  if (dynamic && !stripped)
    return -1;
  if (s.ndx == "ABS")
    return msym_abs;
  // Past the "UND" and "ABS" cases the index has to be a number, since std::stoi throws on other
  // words.
  auto found = sections.find(std::stoi(s.ndx));
  if (found == sections.end())
    return -1;
  const readelf_section &sec = found->second;
  bool code = sec.flags.find('X') != std::string::npos;
  bool alloc = sec.flags.find('A') != std::string::npos;
  bool load = sec.type != "NOBITS";
  // Code is tested before the allocated flag, because a section with flags "AX" passes both tests
  // and has to be classed as text.
  if (code) {
    if (global)
      return msym_text;
    // A ".L" name is dropped for weak and local symbols alike, a "$L" name only for local ones.
    // Global symbols have returned by now, so a global "$L9" is still msym_text. A weak function
    // ends up as msym_file_text.
    if (s.name.rfind(".L", 0) == 0 || (local && s.name.rfind("$L", 0) == 0))
      return -1;
    return msym_file_text;
  }
  if (alloc) {
    // Unlike in code sections, a weak symbol is classed with the global ones here. The section
    // type then separates data from bss: NOBITS occupies no file space, so there is nothing to
    // load.
    if (global || weak)
      return load ? msym_data : msym_bss;
    if (is_per_file_marker(s.name))
      return -1;
    return load ? msym_file_data : msym_file_bss;
  }
  // What is left lies in a section that is neither executable nor allocated, and so has no address
  // in the running program.
  return -1;
}

std::vector<msym_row> expected_rows(const std::string &path, bool stripped)
{
  auto sections = readelf_sections(path);
  std::vector<msym_row> rows;
  // Both tables are walked for each file, and expected_kind decides which of them may contribute a
  // given symbol.
  for (bool dynamic : {false, true})
    for (const readelf_symbol &s : readelf_symbols(path, dynamic)) {
      // A trampoline is expected with size 0 whatever size the tool prints for it.
      int kind = expected_kind(s, sections, dynamic, stripped);
      if (kind >= 0)
        rows.push_back({s.name, s.value, kind == msym_trampoline ? 0 : s.size, kind});
    }
  // Sorting has to come first, since std::unique removes only neighbouring duplicates. A symbol
  // that yields the same row from both tables is then expected once. The order also matches that
  // of rows_of.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// llvm-nm's defined symbols (name, address, size) less the compiler labels
// and per-file markers the reader leaves out.
std::vector<std::tuple<std::string, core_addr, std::uint32_t>> nm_rows(const std::string &path,
                                                                       bool dynamic)
{
  std::vector<std::tuple<std::string, core_addr, std::uint32_t>> rows;
  std::istringstream in(
      run_tool(std::string("llvm-nm --defined-only -S ") + (dynamic ? "-D " : "") + path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string value, size, letter, name;
    if (!(fields >> value >> size >> letter))
      continue;
    std::getline(fields, name);
    name.erase(0, name.find_first_not_of(' '));
    // llvm-nm prints a lower-case letter for a local symbol, so "$L3" is dropped when local and
    // kept when global, in step with expected_kind.
    if (name.empty() || is_per_file_marker(name) || name.rfind(".L", 0) == 0 ||
        (std::islower(static_cast<unsigned char>(letter[0])) && name.rfind("$L", 0) == 0))
      continue;
    // Here the size is in hex without a prefix, unlike the size column of llvm-readelf, so base 16
    // has to be given.
    rows.emplace_back(name, static_cast<core_addr>(std::stoul(value, nullptr, 16)),
                      static_cast<std::uint32_t>(std::stoul(size, nullptr, 16)));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A fixture and whether its static symbol table is gone. For a stripped file the expected rows
// come from the dynamic table, and nm_rows is asked for that table too.
struct fixture_row {
  const char *file;
  bool stripped;
};
const fixture_row elf_fixtures[] = {
    {"simple", false},
    {"elf_odd_symbols.o", false},
    {"elf_stripped_lib.so", true},
    {"elf_many_sections.o", false},
};

// Each of the many-sections object's functions fn0..fn99 sits at the
// address PLACED gives it, or at 0 when it is not there.
void expect_functions_placed(objfile *file, const std::map<std::string, core_addr> &placed)
{
  for (int i = 0; i < 100; ++i) {
    std::string name = "fn" + std::to_string(i);
    SCOPED_TRACE(name);
    const minimal_symbol *m = find_minimal_symbol(name.c_str(), nullptr, file);
    // A fatal assertion in a helper ends only the helper, at the first function not found; the
    // calling test goes on after the call.
    ASSERT_NE(m, nullptr);
    auto where = placed.find(name);
    EXPECT_EQ(m->value.address, where != placed.end() ? where->second : 0u);
  }
}

// Runs each test under the default architecture and puts the previous one back afterwards. Its
// helpers build up in steps: open_objfile makes the objfile, prepare_objfile also chooses and sets
// up the reader, and read_objfile also reads the symbols. A test can stop at the step it wants to
// examine.
class elf_reader_test : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    previous_vector = current_wyrarch;
    current_wyrarch = default_vector();
  }
  void TearDown() override
  {
    // The loop ends only because destroy_objfile takes the file off the object_files list. It
    // clears up whatever a test left behind, also after a failed assertion, and does so before the
    // architecture is switched back.
    while (object_files != nullptr)
      destroy_objfile(object_files);
    current_wyrarch = previous_vector;
    capture_fixture::TearDown();
  }

  wyrarch *previous_vector = nullptr;

  // Opens PATH as an object file and makes its objfile, placed by ADDRS.
  objfile *open_objfile(const std::string &path, section_address_list *addrs = nullptr)
  {
    names.push_back(path);
    kaz_file *kfile = kaz_open_for_reading(names.back().c_str(), nullptr);
    if (kfile == nullptr)
      return nullptr;
    // No objfile exists yet at this point, so TearDown would not find this handle and it is closed
    // here. Callers get null both for a file that can't be opened and for one that isn't an object
    // file.
    if (!kaz_recognize_format(kfile, kaz_format_object)) {
      kaz_close_file(kfile);
      return nullptr;
    }
    objfile *file = create_objfile(kfile, 0);
    default_section_offsets(file, addrs);
    return file;
  }

  // Registers the reader once for the whole test binary.
  static void register_reader()
  {
    // The initializer of a static local runs once, on the first call from any test; the comma
    // expression calls init_elf_reader and then yields the value to store.
    static bool registered = (init_elf_reader(), true);
    (void)registered;
  }

  // As open_objfile, with the ELF reader chosen and set up.
  objfile *prepare_objfile(const std::string &path, section_address_list *addrs = nullptr)
  {
    // The order matters: the reader must be registered before find_symbol_reader can choose it,
    // and it is set up only once chosen. Null from open_objfile is passed on, so damaged files
    // stop here.
    objfile *file = open_objfile(path, addrs);
    if (file != nullptr) {
      register_reader();
      find_symbol_reader(file);
      elf_reader_file_setup(file);
    }
    return file;
  }

  objfile *read_objfile(const std::string &path, section_address_list *addrs = nullptr)
  {
    // Null means the file was not accepted as an object file. Damage met while reading is raised
    // as an error instead, so callers that expect it wrap the call in catch_kind.
    objfile *file = prepare_objfile(path, addrs);
    if (file != nullptr)
      elf_reader_read(file, 1);
    return file;
  }

  static std::vector<msym_row> rows_of(const objfile *file)
  {
    std::vector<msym_row> rows;
    for (int i = 0; i < file->minimal_symbol_count; ++i) {
      const minimal_symbol &m = file->msymbols[i];
      // The reader leaves the symbol's size in the info field, which is why it is compared with
      // the size the tools print.
      rows.push_back({m.name, m.value.address, static_cast<std::uint32_t>(m.info), m.type});
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static std::vector<std::tuple<std::string, core_addr, std::uint32_t>>
  named_rows(const objfile *file)
  {
    std::vector<std::tuple<std::string, core_addr, std::uint32_t>> rows;
    // Trampolines stand for undefined symbols, which "llvm-nm --defined-only" does not list, so
    // they are left out before the comparison with nm_rows.
    for (const msym_row &r : rows_of(file))
      if (r.kind != msym_trampoline)
        rows.emplace_back(r.name, r.address, r.size);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Adds up how often complaints with this format were made. Entries are matched by the text of
  // the format, with its "%s" unfilled, and not by the finished message. The counters may hold
  // complaints from earlier work, so tests compare the count before and after a step.
  static unsigned complaint_count(const char *format)
  {
    if (symfile_complaints == nullptr)
      return 0;
    unsigned total = 0;
    for (const complaint_entry &e : symfile_complaints->root)
      if (std::strcmp(e.format, format) == 0)
        total += e.counter;
    return total;
  }

  std::vector<std::string> names;
};

TEST_F(elf_reader_test, minimal_symbols_match_the_tools)
{
  for (const fixture_row &c : elf_fixtures) {
    SCOPED_TRACE(c.file);
    std::string path = fixture(c.file);
    objfile *file = nullptr;
    int kind = catch_kind([&] { file = read_objfile(path); });
    ASSERT_EQ(kind, 0) << last_error() << captured_err();
    ASSERT_NE(file, nullptr);
    std::vector<msym_row> ours = rows_of(file);
    // The first comparison covers kinds as well, but through expected_kind, which repeats the
    // reader's rules. The second takes names, addresses and sizes from another tool, so a slip in
    // that table's choice of symbols would not pass unseen.
    EXPECT_EQ(ours, expected_rows(path, c.stripped));
    EXPECT_EQ(named_rows(file), nm_rows(path, c.stripped));
    // Two empty lists would also be equal, so this makes sure that something was compared.
    EXPECT_FALSE(ours.empty());
    destroy_objfile(file);
  }
}

TEST_F(elf_reader_test, the_load_path_gives_the_same_minimal_symbols)
{
  // load_symbol_file looks for a reader by itself and does not go through prepare_objfile, so the
  // ELF reader has to be registered by hand.
  register_reader();
  for (const fixture_row &c : elf_fixtures) {
    SCOPED_TRACE(c.file);
    std::string path = fixture(c.file);
    objfile *file = nullptr;
    ASSERT_EQ(catch_kind([&] { file = load_symbol_file(path.c_str(), 0, nullptr, 0, 0); }), 0)
        << last_error();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(rows_of(file), expected_rows(path, c.stripped));
    EXPECT_EQ(named_rows(file), nm_rows(path, c.stripped));
    destroy_objfile(file);
  }
}

// add-symbol-file's "-s" rows name sections past the 64th of a
// 100-function object; each function moves by its own section's address.
TEST_F(elf_reader_test, add_symbol_file_rows_past_the_sixty_fourth_section_move_their_own)
{
  register_reader();
  std::string path = fixture("elf_many_sections.o");
  // Opened only to look up section numbers; its symbols are never read. It is destroyed before the
  // real load so that it isn't among the objfiles searched afterwards.
  objfile *probe = open_objfile(path);
  ASSERT_NE(probe, nullptr);
  std::string line = path + " 0x90000";
  std::map<std::string, core_addr> placed;
  int highest = 0;
  // The text address takes the first of the 64 rows.
  for (int i = 99; i > 99 - (max_section_address_rows - 1); --i) {
    std::string section = ".text.fn" + std::to_string(i);
    kaz_section *s = kaz_find_section(probe->obkaz, section.c_str());
    ASSERT_NE(s, nullptr);
    highest = std::max(highest, static_cast<int>(s->section_number));
    core_addr address = 0x100000 + 0x1000 * static_cast<core_addr>(i);
    std::ostringstream row;
    row << " -s " << section << " 0x" << std::hex << address;
    line += row.str();
    placed["fn" + std::to_string(i)] = address;
  }
  destroy_objfile(probe);
  // Guards the point of the test: unless a placed section has a number above the default slot
  // count, the larger offset table would not be exercised.
  ASSERT_GT(highest, default_section_offset_slots);

  ASSERT_EQ(catch_kind([&] { add_symbol_file_command(line.c_str(), 0); }), 0) << last_error();
  // The command returns nothing, so the new file is found by walking the list and keeping the last
  // objfile.
  objfile *file = nullptr;
  for (objfile *f : all_objfiles())
    file = f;
  ASSERT_NE(file, nullptr);
  EXPECT_GT(file->num_sections, highest);
  expect_functions_placed(file, placed);
  // One more row is refused before anything is read.
  EXPECT_NE(catch_kind([&] { add_symbol_file_command((line + " -s .text 0x1").c_str(), 0); }), 0);
  EXPECT_EQ(last_error(), "Too many sections specified.");
}

TEST_F(elf_reader_test, odd_names_sort_by_the_kind_table)
{
  objfile *file = read_objfile(fixture("elf_odd_symbols.o"));
  ASSERT_NE(file, nullptr);
  struct expectation {
    const char *name;
    int kind;  // -1: no minimal symbol
  };
  // The cases come in near pairs that differ in binding or spelling: "$L3" is dropped while "$L9"
  // is kept as global text, and "$foo" is kept because only "$L" marks a label.
  const std::vector<expectation> cases = {
      {".L12", -1},
      {"$L3", -1},
      {"$foo", msym_file_text},
      {"$L9", msym_text},
      {"wfun", msym_file_text},
      {"gfun", msym_text},
      {"lfun", msym_file_text},
      {"gdata", msym_data},
      {"grodata", msym_data},
      {"gbss", msym_bss},
      {"ldata", msym_file_data},
      {"lbss", msym_file_bss},
      {"Bbss.bss", -1},
      {"Ddata.data", -1},
      {"Drodata.rodata", -1},
      {"odd.c", -1},
      {".text", -1},
  };
  for (const expectation &e : cases) {
    SCOPED_TRACE(e.name);
    const minimal_symbol *m = find_minimal_symbol(e.name, nullptr, file);
    if (e.kind < 0) {
      EXPECT_EQ(m, nullptr);
    } else {
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->type, e.kind);
    }
  }
}

TEST_F(elf_reader_test, markers_fill_the_record_of_their_file)
{
  objfile *file = open_objfile(fixture("elf_odd_symbols.o"));
  ASSERT_NE(file, nullptr);
  stabs_reader_info info{};
  file->stab_reader_info = &info;
  unsigned duplicated_before = complaint_count("duplicated elf/stab section information for %s");
  // Recording symbols needs an open collection. The deferred cleanup then throws the collected
  // symbols away, since this test looks only at the section record and never installs them.
  begin_minimal_symbol_collection();
  cleanup_entry *back_to = defer_minimal_symbol_discard();
  elf_record_minimal_symbols(file, 0);
  run_cleanups(back_to);

  elf_stab_section_info *record = info.stab_section_chain;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->next, nullptr);
  ASSERT_NE(record->file_name, nullptr);
  EXPECT_STREQ(record->file_name, "odd.c");
  // The second "Ddata.data" (at 4, after one at 2) wins and is complained
  // about.
  EXPECT_EQ(record->section_starts[file->sect_index_data], 4u);
  EXPECT_EQ(complaint_count("duplicated elf/stab section information for %s"),
            duplicated_before + 1);

  // A unit from dir/odd.c takes the record; a second one is questionable.
  psymtab first{}, second{}, other{};
  first.filename = const_cast<char *>("dir/odd.c");
  second.filename = const_cast<char *>("odd.c");
  other.filename = const_cast<char *>("even.c");
  unsigned questionable_before =
      complaint_count("elf/stab section information questionable for %s");
  unsigned missing_before = complaint_count("elf/stab section information missing for %s");
  apply_elf_stab_section_info(file, &first);
  ASSERT_NE(first.section_offsets, nullptr);
  EXPECT_EQ(first.section_offsets[file->sect_index_data], 4u);
  // The second unit still gets offsets from the record already taken; the complaint is the only
  // sign that the match is doubtful.
  apply_elf_stab_section_info(file, &second);
  EXPECT_NE(second.section_offsets, nullptr);
  EXPECT_EQ(complaint_count("elf/stab section information questionable for %s"),
            questionable_before + 1);
  apply_elf_stab_section_info(file, &other);
  EXPECT_EQ(other.section_offsets, nullptr);
  EXPECT_EQ(complaint_count("elf/stab section information missing for %s"), missing_before + 1);

  release_elf_stab_section_info(file);
  EXPECT_EQ(info.stab_section_chain, nullptr);
  // The info is a local of this test, while the objfile lives until TearDown, so the pointer is
  // cleared before it would dangle.
  file->stab_reader_info = nullptr;
}

// A relocatable image with .text and .bss but no .data or .rodata whose
// local symbols are, in order: "Bbss.bss" before any file symbol, the
// file symbol "x.c", "Ddata.data" in .bss, and "lonely" in .bss.
std::string markers_without_sections()
{
  elf_image_builder b;
  elf_image_builder::strings names;
  std::uint32_t bss_marker = names.add("Bbss.bss"), file_name = names.add("x.c"),
                data_marker = names.add("Ddata.data"), lonely = names.add("lonely");
  // The flags 0x6 mean allocated and executable. For .bss below, type 8 is NOBITS and 0x3 means
  // writable and allocated, so its size is given without any data.
  unsigned text = b.add({.name = ".text", .flags = 0x6, .data = std::string(16, '\x90')});
  unsigned bss = b.add({.name = ".bss", .type = 8, .flags = 0x3, .size_set = true, .size = 16});
  // An ELF symbol table starts with a null entry, here the 16 zero bytes of one 32-bit symbol.
  std::string symbols = std::string(16, '\0');
  symbols += b.symbol(bss_marker, 4, 0, 0, 0, static_cast<std::uint16_t>(bss));
  // Type 4 marks a file symbol and 0xfff1 is the absolute section index that such symbols carry.
  symbols += b.symbol(file_name, 0, 0, 0, 4, 0xfff1);
  symbols += b.symbol(data_marker, 8, 0, 0, 0, static_cast<std::uint16_t>(bss));
  symbols += b.symbol(lonely, 12, 0, 0, 1, static_cast<std::uint16_t>(bss));
  // The link names the string table, which is added right after this section: .text is followed by
  // .bss, .symtab and .strtab, hence text + 3. The info field is one past the last local symbol,
  // and all five entries, the null one included, are local.
  b.add({.name = ".symtab",
         .type = 2,
         .link = text + 3,
         .info = 5,
         .addralign = 4,
         .entsize = 16,
         .data = symbols});
  b.add({.name = ".strtab", .type = 3, .data = names.bytes});
  return b.build();
}

TEST_F(elf_reader_test, markers_of_missing_sections_and_files_give_complaints)
{
  scratch_dir dir;
  std::string path = dir.write("markers.o", markers_without_sections());
  objfile *probe = open_objfile(path);
  ASSERT_NE(probe, nullptr);
  int bss = section_index_of_name(probe, ".bss");
  destroy_objfile(probe);

  // Placed at an offset, the file has no slot for its data marker.
  section_address_list *addrs = new_section_address_list();
  addrs->other[0] = {0x8000, strdup(".bss"), bss};
  objfile *file = open_objfile(path, addrs);
  free_section_address_list(addrs);
  ASSERT_NE(file, nullptr);
  // The image has no .data section, so "Ddata.data" has no slot to fill. The rest of the test
  // depends on this.
  ASSERT_EQ(file->sect_index_data, -1);
  stabs_reader_info info{};
  file->stab_reader_info = &info;
  const char *no_file = "elf/stab section information %s without a preceding file symbol";
  const char *no_section = "elf/stab section information %s names no section of the file";
  unsigned no_file_before = complaint_count(no_file),
           no_section_before = complaint_count(no_section);

  // Unlike in the test above, the symbols are installed before the cleanup runs, because "lonely"
  // is looked up afterwards.
  begin_minimal_symbol_collection();
  cleanup_entry *back_to = defer_minimal_symbol_discard();
  EXPECT_EQ(catch_kind([&] { elf_record_minimal_symbols(file, 0); }), 0) << captured_err();
  install_collected_minimal_symbols(file);
  run_cleanups(back_to);

  // Each marker should cause just one of the two complaints: "Bbss.bss" comes before any file
  // symbol, and "Ddata.data" follows "x.c" but names a section that is absent.
  EXPECT_EQ(complaint_count(no_file), no_file_before + 1);
  EXPECT_EQ(complaint_count(no_section), no_section_before + 1);
  // The record made before the file symbol has no name and matches nothing.
  ASSERT_NE(info.stab_section_chain, nullptr);
  EXPECT_EQ(info.stab_section_chain->next, nullptr);
  EXPECT_EQ(info.stab_section_chain->file_name, nullptr);
  // The marker's value 4 plus the placement 0x8000 of .bss. In the same way "lonely", at 12, is
  // expected at 0x800c below.
  EXPECT_EQ(info.stab_section_chain->section_starts[bss], 0x8004u);
  psymtab unit{};
  unit.filename = const_cast<char *>("x.c");
  apply_elf_stab_section_info(file, &unit);
  EXPECT_EQ(unit.section_offsets, nullptr);
  // Reading went on past both markers.
  const minimal_symbol *m = find_minimal_symbol("lonely", nullptr, file);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(msymbol_address(m), 0x800cu);
  EXPECT_EQ(m->type, msym_file_bss);
  release_elf_stab_section_info(file);
  file->stab_reader_info = nullptr;
}

TEST_F(elf_reader_test, a_record_without_a_file_name_matches_no_unit)
{
  objfile *file = open_objfile(fixture("elf_odd_symbols.o"));
  ASSERT_NE(file, nullptr);
  stabs_reader_info info{};
  file->stab_reader_info = &info;
  // Builds by hand a record whose file_name is still null. The info's own list holds the record
  // and the chain only points at it; the starts need one slot for each section of the file.
  elf_stab_section_info &orphan = info.section_records.emplace_front();
  orphan.section_starts.assign(static_cast<std::size_t>(file->num_sections), 0);
  info.stab_section_chain = &orphan;
  psymtab unit{};
  unit.filename = const_cast<char *>("x.c");
  apply_elf_stab_section_info(file, &unit);
  EXPECT_EQ(unit.section_offsets, nullptr);
  release_elf_stab_section_info(file);
  file->stab_reader_info = nullptr;
}

TEST_F(elf_reader_test, rows_past_the_sixty_fourth_section_place_their_own_symbols)
{
  std::string path = fixture("elf_many_sections.o");
  objfile *probe = open_objfile(path);
  ASSERT_NE(probe, nullptr);
  section_address_list *addrs = new_section_address_list();
  std::map<std::string, core_addr> placed;
  int row = 0, highest = 0;
  // The list is filled directly here, with no row spent on a text address, so all 64 rows go to
  // functions: fn99 down to fn36. The rows carry section numbers, not just names.
  for (int i = 99; i >= 0 && row < max_section_address_rows; --i) {
    std::string section = ".text.fn" + std::to_string(i);
    kaz_section *s = kaz_find_section(probe->obkaz, section.c_str());
    ASSERT_NE(s, nullptr);
    core_addr address = 0x100000 + 0x1000 * static_cast<core_addr>(i);
    addrs->other[row] = {address, strdup(section.c_str()), static_cast<int>(s->section_number)};
    highest = std::max(highest, static_cast<int>(s->section_number));
    placed["fn" + std::to_string(i)] = address;
    ++row;
  }
  destroy_objfile(probe);
  ASSERT_GT(highest, default_section_offset_slots);

  objfile *file = read_objfile(path, addrs);
  ASSERT_NE(file, nullptr);
  EXPECT_GT(file->num_sections, highest);
  expect_functions_placed(file, placed);
  free_section_address_list(addrs);
}

void ignore_library_report(const char *, ...) {}

// Finds the section header of the static symbol table in IMAGE and makes
// it claim far more bytes than the file has.
bool stretch_symbol_table(std::string &image)
{
  // Reads a little-endian number of BYTES bytes, starting from the highest: the bytes 34 12 give
  // 0x1234. The shift makes room for each lower byte in turn.
  auto word = [&](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
      v = v << 8 | static_cast<unsigned char>(image[at + static_cast<std::size_t>(i)]);
    return v;
  };
  // 0x34 is the size of a 32-bit ELF file header. The fields read next are the offset of the
  // section headers, the size of one header and their number.
  if (image.size() < 0x34)
    return false;
  std::uint32_t shoff = word(0x20, 4), entsize = word(0x2e, 2), count = word(0x30, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t header = shoff + i * entsize;
    // A 32-bit section header is 40 bytes long, so both the type at offset 4 and the size at
    // offset 20 lie inside the image once this test passes.
    if (header + 40 > image.size())
      return false;
    if (word(header + 4, 4) == 2) {  // SHT_SYMTAB
      std::uint32_t huge = 0x7ffff000;
      // Written lowest byte first to match the file: 0x7ffff000 is stored as 00 f0 ff 7f.
      for (int b = 0; b < 4; ++b)
        image[header + 20 + static_cast<std::size_t>(b)] = static_cast<char>(huge >> (8 * b));
      return true;
    }
  }
  return false;
}

std::string read_file(const std::string &path)
{
  // Binary mode keeps the bytes unchanged on every platform. A file that can't be opened gives an
  // empty string, which both callers turn into a failed assertion.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(elf_reader_test, a_symbol_table_past_the_end_keeps_no_minimal_symbols)
{
  scratch_dir dir;
  std::string image = read_file(fixture("simple"));
  ASSERT_TRUE(stretch_symbol_table(image));
  std::string path = dir.write("stretched", image);
  // Opening and setup are expected to succeed in spite of the damage; only the read that follows
  // needs the symbol table.
  objfile *file = prepare_objfile(path);
  ASSERT_NE(file, nullptr);
  int kind = catch_kind([&] { elf_reader_read(file, 1); });
  EXPECT_NE(kind, 0);
  std::string expected = "Can't read symbols from " + path + ": ";
  EXPECT_EQ(last_error().substr(0, expected.size()), expected);
  // Some reason has to follow the fixed prefix, but its wording is left open.
  EXPECT_GT(last_error().size(), expected.size());
  EXPECT_EQ(file->minimal_symbol_count, 0);
  EXPECT_EQ(collected_minimal_symbol_count(), 0);
}

// An interrupt while the symbols are read abandons the load: the quit
// reaches the command, and neither the objfile nor the symbols collected so
// far stay behind.  The same file then loads whole.
TEST_F(elf_reader_test, an_interrupt_abandons_the_load_and_keeps_nothing)
{
  register_reader();
  // Static because the hook below must be a plain function pointer, so its lambda can't capture a
  // local. It is reset by hand so that a repeated run starts from 0.
  static int recorded;
  recorded = 0;
  arch_selection_info info;
  clear_arch_selection_info(&info);
  info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, 0);
  info.byte_order = 1;
  wyrarch *interrupting = new_wyrarch(&info, nullptr);
  set_wyrarch_elf_make_msymbol_special(interrupting, [](kaz_symbol *, minimal_symbol *) {
    // Asks for a quit at the third symbol. That the count is still 3 after the load shows that the
    // reader noticed the request before it handed over a fourth.
    if (++recorded == 3)
      quit_requested = 1;
  });
  current_wyrarch = interrupting;
  std::string path = fixture("elf_many_sections.o");
  int kind = catch_kind([&] { load_symbol_file(path.c_str(), 0, nullptr, 1, 0); });
  // Switched back before the free so that the current architecture never points at freed memory.
  // It also takes the hook out of the second load.
  current_wyrarch = default_vector();
  wyrarch_free(interrupting);
  EXPECT_EQ(kind, RETURN_QUIT);
  EXPECT_EQ(recorded, 3);
  // The request must have been used up by the quit, or the second load below would be interrupted
  // as well.
  EXPECT_EQ(quit_requested, 0);
  EXPECT_EQ(object_files, nullptr);
  EXPECT_EQ(main_symbol_objfile, nullptr);
  EXPECT_EQ(collected_minimal_symbol_count(), 0);

  objfile *file = nullptr;
  ASSERT_EQ(catch_kind([&] { file = load_symbol_file(path.c_str(), 0, nullptr, 1, 0); }), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_GE(file->minimal_symbol_count, 100);
}

TEST_F(elf_reader_test, mutated_files_give_an_error_or_symbols_never_a_crash)
{
  scratch_dir dir;
  // The library's own reports of the damage are not what is tested here.
  kaz_report_fn previous_hook = kaz_error_hook;
  kaz_error_hook = ignore_library_report;
  // A fixed seed, with the generator's output used directly, gives the same 180 damaged images on
  // every run, so a failure can be repeated. The round number in the file name tells which one it
  // was.
  std::mt19937 random(20261221);
  for (const char *name : {"simple", "elf_odd_symbols.o", "elf_stripped_lib.so"}) {
    std::string original = read_file(fixture(name));
    ASSERT_FALSE(original.empty());
    for (int round = 0; round < 60; ++round) {
      std::string image = original;
      // Between 1 and 8 writes at random places. Two may hit the same byte, or one may store the
      // value already there, so fewer bytes can change.
      int flips = 1 + static_cast<int>(random() % 8);
      for (int f = 0; f < flips; ++f)
        image[random() % image.size()] = static_cast<char>(random());
      std::string path = dir.write(std::string(name) + "." + std::to_string(round), image);
      // The result is ignored on purpose: an error, a refused file and a successful read are all
      // acceptable. What is checked is that the process survives and that no collected symbols
      // remain.
      catch_kind([&] { read_objfile(path); });
      while (object_files != nullptr)
        destroy_objfile(object_files);
      EXPECT_EQ(collected_minimal_symbol_count(), 0);
    }
  }
  kaz_error_hook = previous_hook;
}

}  // namespace
