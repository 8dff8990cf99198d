// NetWare Loadable Modules: modules from the test writer recognised and
// read (sections, symbols, relocation words, auxiliary headers and the
// extra-section table), damaged modules refused with the right error, and
// modules written by the library read back and compared with the test
// writer's bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "aout_test_support.h"
#include "nlm_image_builder.h"
#include "objfile-lib/nlm.h"

namespace {

using symbol_test::open_image;
using symbol_test::report_catcher;

// IMAGE written as NAME and recognised as a module only.
elf_test::file_ptr open_module(const std::string &name, const std::string &image)
{
  // The static deque keeps each path alive until the program ends, and growing it does not move
  // the strings already in it, so a file opened here can go on using its name.
  static std::deque<std::string> paths;
  paths.push_back(elf_test::fixture_dir().write(name, image));
  return elf_test::open_object(paths.back(), "nlm32-i386");
}

// What this bit says depends on the word. In a public it puts the symbol in .text, and when clear
// in .data. In a fixup it makes the target .text instead of .data. In an import's word it chooses
// the absolute howto "32" over "DISP32".
constexpr std::uint32_t code_bit = 0x80000000u;
// Set when the place to be relocated lies in .text, clear when it lies in .data. The import word
// 0x40000014 is thus a pc-relative word at offset 0x14 of .text.
constexpr std::uint32_t in_code_bit = 0x40000000u;

// The module of the prompt's tests: 0x40 bytes of code, 8 of data and
// 0x10 of bss, publics main and tick, an import printf with one word.
nlm_image_builder prog_module()
{
  nlm_image_builder b;
  b.code = std::string(0x40, '\x90');
  // The length is given because the bytes contain zeros; without it the string would end after the
  // first byte.
  b.data = std::string("\1\0\0\0\2\0\0\0", 8);
  b.bss = 0x10;
  b.entry = 0x10;
  b.publics = {{"main", code_bit | 0x10}, {"tick", code_bit | 0x30}};
  b.imports = {{"printf", {in_code_bit | 0x14}}};
  // The word is 0xC0000008: the field at offset 8 of .text, relocated against .text itself.
  b.fixups = {code_bit | in_code_bit | 8};
  return b;
}

// A file's symbols as its vector gives them. Relocations read later point at slots inside
// pointers, so the vector must not be resized or destroyed while they are in use. The count stays
// -1 when the space cannot be worked out.
struct read_symbols {
  std::vector<kaz_symbol *> pointers;
  long count = -1;
};

read_symbols symbols_of(kaz_file *file)
{
  read_symbols r;
  // The space is in bytes and includes the closing null, so three symbols ask for four pointers.
  long space = file->file_vector->symtab_space(file);
  if (space < 0)
    return r;
  r.pointers.resize(static_cast<std::size_t>(space) / sizeof(kaz_symbol *));
  r.count = file->file_vector->read_symtab(file, r.pointers.data());
  return r;
}

// Reads the relocations of one section against symbols already read by symbols_of. Count becomes
// -1 when the space or the table is refused. The symbols are passed by reference because the
// relocations keep addresses of their slots.
std::vector<kaz_reloc *> relocs_of(kaz_file *file, kaz_section *section, read_symbols &symbols,
                                   long *count)
{
  long space = file->file_vector->reloc_space(file, section);
  // The byte count is used as the number of elements, which leaves spare null slots after the
  // table. At least one slot exists even when the section asks for no space.
  std::vector<kaz_reloc *> relocs(space > 0 ? static_cast<std::size_t>(space) : 1);
  *count = space < 0 ? -1
                     : file->file_vector->read_reloc_table(file, section, relocs.data(),
                                                          symbols.pointers.data());
  return relocs;
}

TEST(NlmRead, TheModuleHasItsSectionsSymbolsAndEntry)
{
  nlm_image_builder b = prog_module();
  auto file = open_image("prog.nlm", b.build());
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->file_vector->vector_name, "nlm32-i386");
  EXPECT_EQ(kaz_arch_number(file.get()), kaz_arch_i386);
  EXPECT_EQ(file->entry_address, 0x10u);
  // The mask drops bit 0x40 and everything above 0x80, so those flags may be set or clear without
  // failing the test.
  EXPECT_EQ(file->file_flags & 0xbf, FILE_HAS_RELOCS | FILE_EXECUTABLE | FILE_HAS_SYMBOLS);

  struct placed {
    const char *name;
    std::uint32_t size;
    long position;
    std::uint32_t flags;
  };
  // The rows stand in the order the section list must have. .bss has position 0 because the file
  // stores no bytes for it.
  const placed rows[] = {{".text", 0x40, static_cast<long>(b.code_at), 0x227},
                         {".data", 8, static_cast<long>(b.data_at), 0x247},
                         {".bss", 0x10, 0, SECTION_ALLOC}};
  kaz_section *section = file->section_list;
  for (const placed &row : rows) {
    ASSERT_NE(section, nullptr);
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(section->section_name, row.name);
    EXPECT_EQ(section->section_vma, 0u);
    EXPECT_EQ(section->stored_size, row.size);
    EXPECT_EQ(section->contents_pos, row.position);
    EXPECT_EQ(section->section_flags, row.flags);
    section = section->next_section;
  }
  // The list must end right after .bss, so a section too many fails here.
  EXPECT_EQ(section, nullptr);

  read_symbols symbols = symbols_of(file.get());
  ASSERT_EQ(symbols.count, 3);
  EXPECT_EQ(symbols.pointers.size(), 4u) << "three symbols and the closing null";
  EXPECT_EQ(symbols.pointers[3], nullptr);
  struct expected_symbol {
    const char *name;
    std::uint32_t value;
    std::uint32_t flags;
    const char *section;
  };
  // Publics come before imports. The value is the public's word without its top bit: 0x80000010
  // becomes offset 0x10 of .text. An import has no value and no flags, just the undefined section.
  const expected_symbol wanted[] = {{"main", 0x10, SYM_GLOBAL | SYM_FUNCTION, ".text"},
                                    {"tick", 0x30, SYM_GLOBAL | SYM_FUNCTION, ".text"},
                                    {"printf", 0, 0, "*UND*"}};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(wanted[i].name);
    const kaz_symbol *s = symbols.pointers[i];
    EXPECT_STREQ(s->symbol_name, wanted[i].name);
    EXPECT_EQ(s->symbol_value, wanted[i].value);
    EXPECT_EQ(s->symbol_flags, wanted[i].flags);
    EXPECT_STREQ(s->symbol_section->section_name, wanted[i].section);
    EXPECT_EQ(s->symbol_owner, file.get());
  }

  kaz_section *text = kaz_find_section(file.get(), ".text");
  long count = 0;
  // Fixups come before import words, so relocs[0] is the fixup at 8 and relocs[1] is printf's word
  // 0x40000014. That word has its top bit clear, which makes it DISP32 at offset 0x14.
  std::vector<kaz_reloc *> relocs = relocs_of(file.get(), text, symbols, &count);
  ASSERT_EQ(count, 2) << "the fixup and the import's word";
  EXPECT_EQ(relocs[2], nullptr);
  EXPECT_EQ(relocs[1]->reloc_offset, 0x14u);
  EXPECT_EQ(relocs[1]->reloc_symbol_slot, &symbols.pointers[2]) << "against printf";
  EXPECT_STREQ(relocs[1]->reloc_howto->howto_name, "DISP32");
  // A section without relocations asks for no space at all, not even for a closing null.
  EXPECT_EQ(file->file_vector->reloc_space(file.get(), kaz_find_section(file.get(), ".bss")), 0);
}

TEST(NlmRead, DataPublicsAndDebugRecords)
{
  nlm_image_builder b = prog_module();
  b.imports.clear();
  // The top bit is clear, so the public is offset 4 of .data and does not get the function flag.
  b.publics = {{"counter", 4}};
  // The first number of a record places its symbol: 0 in .data, 1 in .text and 2 in the absolute
  // section. The second is the value. With the one public before them these make four symbols, and
  // the records come back as local ones.
  b.debug_records = {{0, 4, "counter"}, {1, 0x10, "main"}, {2, 0x1234, "limit"}};
  auto file = open_image("debug.nlm", b.build());
  ASSERT_NE(file, nullptr);
  read_symbols symbols = symbols_of(file.get());
  ASSERT_EQ(symbols.count, 4);
  const kaz_symbol *counter = symbols.pointers[0];
  EXPECT_EQ(counter->symbol_flags, SYM_GLOBAL);
  EXPECT_EQ(counter->symbol_value, 4u);
  EXPECT_STREQ(counter->symbol_section->section_name, ".data");
  EXPECT_STREQ(symbols.pointers[1]->symbol_section->section_name, ".data");
  EXPECT_EQ(symbols.pointers[1]->symbol_flags, SYM_LOCAL);
  EXPECT_STREQ(symbols.pointers[2]->symbol_section->section_name, ".text");
  EXPECT_EQ(symbols.pointers[2]->symbol_flags, SYM_LOCAL | SYM_FUNCTION);
  EXPECT_EQ(symbols.pointers[3]->symbol_section, &kaz_abs_section);
  EXPECT_EQ(symbols.pointers[3]->symbol_value, 0x1234u);
}

TEST(NlmRead, AModuleWithoutSymbolsHasOnlyTheClosingNull)
{
  nlm_image_builder b = prog_module();
  // The fixup stays in the module. It refers to a section's symbol, which is not counted here, so
  // the file still has no symbols of its own.
  b.publics.clear();
  b.imports.clear();
  auto file = open_image("bare.nlm", b.build());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_flags & FILE_HAS_SYMBOLS, 0u);
  read_symbols symbols = symbols_of(file.get());
  EXPECT_EQ(symbols.count, 0);
  ASSERT_EQ(symbols.pointers.size(), 1u);
  EXPECT_EQ(symbols.pointers[0], nullptr);
}

// One relocation word of each kind, read back.
TEST(NlmRead, RelocationWords)
{
  struct reloc_case {
    const char *name;
    bool import;
    std::uint32_t word;
    const char *place;
    std::uint32_t offset;
    const char *against;  // a section's symbol, or null for the import
    const char *howto;
  };
  const reloc_case cases[] = {
      {"a fixup in code against code", false, 0xC0000008u, ".text", 8, ".text", "32"},
      {"a fixup in code against data", false, 0x40000008u, ".text", 8, ".data", "32"},
      {"a fixup in data against code", false, 0x80000004u, ".data", 4, ".text", "32"},
      {"an absolute import word", true, 0xC0000020u, ".text", 0x20, nullptr, "32"},
      {"a pc-relative import word", true, 0x40000020u, ".text", 0x20, nullptr, "DISP32"},
  };
  for (const reloc_case &c : cases) {
    SCOPED_TRACE(c.name);
    nlm_image_builder b = prog_module();
    // With the publics gone an import is the first and sole symbol, which is why its relocation is
    // compared with slot 0 below.
    b.publics.clear();
    b.fixups.clear();
    b.imports.clear();
    if (c.import)
      b.imports = {{"ext", {c.word}}};
    else
      b.fixups = {c.word};
    auto file = open_image("reloc.nlm", b.build());
    ASSERT_NE(file, nullptr);
    read_symbols symbols = symbols_of(file.get());
    kaz_section *place = kaz_find_section(file.get(), c.place);
    long count = 0;
    std::vector<kaz_reloc *> relocs = relocs_of(file.get(), place, symbols, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(relocs[0]->reloc_offset, c.offset);
    EXPECT_EQ(relocs[0]->reloc_addend, 0);
    EXPECT_STREQ(relocs[0]->reloc_howto->howto_name, c.howto);
    // A fixup names no symbol, so its relocation goes against the symbol slot of the section it
    // targets. An import's relocation goes against the slot in the caller's symbol table.
    if (c.against != nullptr)
      EXPECT_EQ(relocs[0]->reloc_symbol_slot,
                kaz_find_section(file.get(), c.against)->section_symbol_slot);
    else
      EXPECT_EQ(relocs[0]->reloc_symbol_slot, &symbols.pointers[0]);
    // The letter after the dot tells .text from .data. The word must not turn up in the other
    // section too, so that section's count has to be 0 and not -1.
    kaz_section *other = kaz_find_section(file.get(), c.place[1] == 't' ? ".data" : ".text");
    relocs_of(file.get(), other, symbols, &count);
    EXPECT_EQ(count, 0);
  }
}

TEST(NlmRead, ExtraSectionsTakeTheirPaddedNames)
{
  nlm_image_builder b = prog_module();
  // The three names differ in how much padding they need: with its zero byte "ab" takes one more
  // byte, "abc" none and "abcd" three.
  b.extra_sections = {{"ab", "12"}, {"abc", "345"}, {"abcd", "6789"}};
  std::string image = b.build();
  auto file = open_image("extra.nlm", image);
  ASSERT_NE(file, nullptr);
  const nlm_file_data *data = nlm_data(file.get());
  // Each entry is a name with its zero byte, padded to a multiple of four, and two words of four
  // bytes. That gives 4 + 8 for "ab", 4 + 8 for "abc" and 8 + 8 for "abcd", 40 bytes in total.
  EXPECT_EQ(data->extra_sections.data_length, 4u + 8 + 4 + 8 + 8 + 8);
  const char *names[] = {"ab", "abc", "abcd"};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(names[i]);
    kaz_section *s = kaz_find_section(file.get(), names[i]);
    ASSERT_NE(s, nullptr);
    // The builder's positions are compared after build(), when the layout of the image is settled.
    EXPECT_EQ(s->contents_pos, static_cast<long>(b.extra_at[i]));
    EXPECT_EQ(s->stored_size, b.extra_sections[i].contents.size());
    EXPECT_EQ(s->section_flags, SECTION_HAS_CONTENTS);
    std::string contents(s->stored_size, '\0');
    ASSERT_TRUE(kaz_read_section_contents(file.get(), s, contents.data(), 0, contents.size()));
    EXPECT_EQ(contents, b.extra_sections[i].contents);
  }
}

TEST(NlmRead, AuxiliaryHeaders)
{
  nlm_image_builder b = prog_module();
  b.version = {1, 2, 3, 2026, 12, 27};
  b.notice = "(c) nobody";
  // A length of 4 leaves room for the data offset alone. The fields after it must then read as
  // zero and the extra data as null, which the checks below confirm.
  b.raw_auxiliary = nlm_image_builder::custom_header(4, 0x1234, 0, "");
  auto file = open_image("aux.nlm", b.build());
  ASSERT_NE(file, nullptr);
  const nlm_file_data *data = nlm_data(file.get());
  EXPECT_EQ(data->version.year, 2026u);
  EXPECT_EQ(data->version.day, 27u);
  EXPECT_EQ(data->notice.notice_length, 10u);
  // The recorded length of 10 does not count the closing zero byte, yet the text must have one to
  // be compared as a C string.
  EXPECT_STREQ(data->notice.notice_text, "(c) nobody");
  EXPECT_EQ(data->custom.data_offset, 0x1234u) << "a custom header of length 4";
  EXPECT_EQ(data->custom.data_length, 0u);
  EXPECT_FALSE(nlm_any_nonzero(data->custom.data_stamp, 8));
  EXPECT_EQ(data->custom.custom_extra_data, nullptr);
  // prog_module sets no description, so this is the one the builder supplies by itself.
  EXPECT_EQ(std::string(data->variable.description_text), "a test module");
}

// Damaged modules: the error recognition or the symbol read gives.
TEST(NlmRead, DamagedModulesAreRefused)
{
  // One way to spoil a finished image and where it must be noticed. With recognised false the
  // recogniser refuses the module; with true the module opens and the error comes from asking for
  // its symbols.
  struct damage {
    const char *name;
    void (*apply)(nlm_image_builder &, std::string &);
    bool recognised;
    kaz_error_code error;
  };
  const damage cases[] = {
      {"a wrong magic", [](nlm_image_builder &, std::string &i) { i[0] = 'n'; }, false,
       kaz_err_wrong_format},
      {"header version 0x10000",
       [](nlm_image_builder &, std::string &i) { nlm_image_builder::put_word(i, 24, 0x10000); },
       false, kaz_err_wrong_format},
      {"a description of 200",
       [](nlm_image_builder &, std::string &i) { i[130] = static_cast<char>(200); }, false,
       kaz_err_wrong_format},
      {"a description of 255",
       [](nlm_image_builder &, std::string &i) { i[130] = static_cast<char>(255); }, false,
       kaz_err_wrong_format},
      {"a truncated fixed header", [](nlm_image_builder &, std::string &i) { i.resize(100); },
       false, kaz_err_wrong_format},
      {"a truncated variable header", [](nlm_image_builder &, std::string &i) { i.resize(140); },
       false, kaz_err_wrong_format},
      {"publics counted 0xFFFFFFFF",
       [](nlm_image_builder &, std::string &i) { nlm_image_builder::put_word(i, 98, ~0u); }, true,
       kaz_err_truncated},
      {"debug records counted 0xFFFFFFFF",
       [](nlm_image_builder &, std::string &i) { nlm_image_builder::put_word(i, 106, ~0u); }, true,
       kaz_err_truncated},
      {"imports counted 0xFFFFFFFF",
       [](nlm_image_builder &, std::string &i) { nlm_image_builder::put_word(i, 90, ~0u); }, true,
       kaz_err_truncated},
      {"an import's words counted 0xFFFFFFFF",
       [](nlm_image_builder &b, std::string &i) {
         // The import record starts with its name, "printf".
         std::size_t at = i.find("\6printf");
         // The count follows the name's length byte and its six letters, hence 1 + 6 = 7 bytes
         // past the start of the record.
         nlm_image_builder::put_word(i, at + 7, ~0u);
         (void)b;
       },
       true, kaz_err_truncated},
      {"publics past the end",
       [](nlm_image_builder &, std::string &i) { nlm_image_builder::put_word(i, 94, 0x7ffffff0); },
       true, kaz_err_truncated},
  };
  for (const damage &c : cases) {
    SCOPED_TRACE(c.name);
    nlm_image_builder b = prog_module();
    std::string image = b.build();
    // The damage is done to the built bytes, so the builder has no chance to put a count or an
    // offset right again.
    c.apply(b, image);
    auto file = open_module("damaged.nlm", image);
    if (!c.recognised) {
      // No vector takes it; the module recogniser itself calls it the
      // wrong format and leaves the file as it was.
      EXPECT_EQ(file, nullptr);
      // The open tries to match a vector and ends with the general error. The recogniser's own
      // error is not visible from there, so the same bytes are opened again without a format check
      // and handed to the recogniser directly.
      EXPECT_EQ(kaz_last_error(), kaz_err_unrecognized);
      elf_test::file_ptr raw(kaz_open_for_reading(
          elf_test::fixture_dir().write("damaged-raw.nlm", image).c_str(), "nlm32-i386"));
      ASSERT_NE(raw, nullptr);
      EXPECT_EQ(nlm_recognize_object(raw.get()), nullptr);
      EXPECT_EQ(kaz_last_error(), c.error);
      EXPECT_EQ(raw->section_list, nullptr);
      EXPECT_EQ(raw->format_data, nullptr);
      continue;
    }
    ASSERT_NE(file, nullptr);
    // Counts no file could hold are refused before room is asked for them.
    std::vector<kaz_symbol *> pointers(8);
    // The refusal may come from the space or from the read, depending on the damage. Both ways
    // must leave the same error and no symbols counted.
    long space = file->file_vector->symtab_space(file.get());
    if (space >= 0) {
      // An undamaged module needs four pointers. The limit of eight keeps the read below inside
      // the vector and catches a space worked out from an unchecked count.
      ASSERT_LE(space, static_cast<long>(pointers.size() * sizeof(kaz_symbol *)));
      EXPECT_EQ(file->file_vector->read_symtab(file.get(), pointers.data()), -1);
    }
    EXPECT_EQ(kaz_last_error(), c.error);
    EXPECT_EQ(file->symbol_count, 0u);
  }
}

TEST(NlmRead, FixupsCountedPastTheFileAreRefusedBeforeRoomIsAsked)
{
  nlm_image_builder b = prog_module();
  std::string image = b.build();
  // Offset 82 holds the number of fixups. The module is still recognised, since the count is not
  // looked at until relocation space is asked for.
  nlm_image_builder::put_word(image, 82, ~0u);
  auto file = open_module("fixups.nlm", image);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_vector->reloc_space(file.get(), kaz_find_section(file.get(), ".text")), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
}

TEST(NlmRead, ABadExtraSectionTableIsABadValue)
{
  // The first entry is 4 bytes of name and 8 of words, 12 in all, cut to 8 so that its second word
  // is missing. The last table gives its lengths because a plain literal would stop at the first
  // zero byte.
  const std::pair<const char *, std::string> tables[] = {
      {"an entry's words past the table", nlm_image_builder::extra_entry("ab", 0, 0).substr(0, 8)},
      {"a name without its zero byte", std::string("abcdefgh")},
      {"padding past the table", std::string("abc\0", 4) + std::string("\0\0\0", 3)},
  };
  for (const auto &[name, table] : tables) {
    SCOPED_TRACE(name);
    nlm_image_builder b = prog_module();
    b.extra_table_set = true;
    b.extra_table = table;
    auto file = open_module("badtable.nlm", b.build());
    EXPECT_EQ(file, nullptr);
    // A damaged header ends as an unrecognized file, but the error for a bad table reaches the
    // caller of the open unchanged.
    EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  }
}

TEST(NlmRead, ExtraDataUnderTheSectionsStampIsReported)
{
  // The catcher must be in place before the module is opened, because the report is made during
  // the open.
  report_catcher reports;
  nlm_image_builder b = prog_module();
  // The length of 20 is made up of the 4-byte offset, the 4-byte length, the 8-byte stamp and the
  // four extra bytes "XXXX".
  b.raw_auxiliary = nlm_image_builder::custom_header(20, 0, 0, "MoRlAkEx", "XXXX");
  auto file = open_image("extradata.nlm", b.build());
  // The extra data is a matter for a report, not a reason to refuse: the module still opens.
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
  EXPECT_NE(symbol_test::caught_reports()[0].find("nlmcode"), std::string::npos);
}

// ---- Writing -------------------------------------------------------------

struct output_module {
  elf_test::file_ptr file;
  std::string path;
  kaz_section *text = nullptr;
  kaz_section *data = nullptr;
  kaz_section *bss = nullptr;
  std::deque<kaz_symbol *> owned;
  // The place of a symbol here is the index that the rows of set_text_relocs use.
  std::vector<kaz_symbol *> symbols;
  std::vector<kaz_reloc> text_relocs;
  // These point at the elements of text_relocs, so that vector must not grow once they have been
  // taken.
  std::vector<kaz_reloc *> text_reloc_pointers;
};

// Starts a module for writing with the section sizes of prog_module, so that its output can be
// compared with the test writer's. An open that fails leaves file and the sections null, and
// callers check file first.
output_module new_module(const char *name)
{
  output_module m;
  static std::deque<std::string> paths;
  paths.push_back(elf_test::fixture_dir().file(name));
  m.path = paths.back();
  m.file.reset(kaz_openw(m.path.c_str(), "nlm32-i386"));
  if (m.file == nullptr || !kaz_assign_format(m.file.get(), kaz_format_object))
    return m;
  kaz_file *file = m.file.get();
  // These are the flags the reading test expects, without the relocation flag, since no
  // relocations are attached at this point.
  m.text = aout_test::output_section(file, ".text", 0x227 & ~SECTION_RELOC, 0x40);
  m.data = aout_test::output_section(file, ".data", 0x247 & ~SECTION_RELOC, 8);
  m.bss = aout_test::output_section(file, ".bss", SECTION_ALLOC, 0x10);
  // The test writer starts the code on a 16-byte boundary.
  m.text->align_log2 = 4;
  return m;
}

// Appends a symbol in the order of the calls. The name is stored as a pointer, so it must outlive
// the module; the tests pass string literals.
kaz_symbol *add_symbol(output_module &m, const char *name, kaz_section *section,
                       std::uint32_t value, std::uint32_t flags)
{
  kaz_symbol *symbol = m.file->file_vector->new_symbol(m.file.get());
  symbol->symbol_name = name;
  symbol->symbol_section = section;
  symbol->symbol_value = value;
  symbol->symbol_flags = flags;
  m.symbols.push_back(symbol);
  return symbol;
}

// Relocations of .text: {offset, symbol index, howto}.
void set_text_relocs(output_module &m,
                     const std::vector<std::tuple<std::uint32_t, int, const kaz_howto *>> &rows)
{
  // The symbols go in first because each relocation takes the address of a slot in output_symbols.
  // Every symbol must therefore have been added before this function is called.
  kaz_set_output_symbols(m.file.get(), m.symbols.data(), static_cast<unsigned>(m.symbols.size()));
  m.text_relocs.clear();
  for (auto [offset, index, howto] : rows)
    m.text_relocs.push_back({&m.file->output_symbols[index], offset, 0, howto});
  // The pointers are collected in a loop of their own, after the last push_back. Taken while
  // text_relocs was still growing, they could be left pointing at storage it had given up.
  m.text_reloc_pointers.clear();
  for (kaz_reloc &r : m.text_relocs)
    m.text_reloc_pointers.push_back(&r);
  kaz_set_output_relocs(m.file.get(), m.text, m.text_reloc_pointers.data(),
                        static_cast<unsigned>(m.text_reloc_pointers.size()));
}

// Writing the contents also folds symbol values and addends into the relocated fields, so
// relocations have to be set before this call. .bss has nothing to write.
bool write_contents(output_module &m, const std::string &code, const std::string &data)
{
  return kaz_write_section_contents(m.file.get(), m.text, code.data(), 0, code.size()) &&
         kaz_write_section_contents(m.file.get(), m.data, data.data(), 0, data.size());
}

void set_headers(output_module &m, const nlm_image_builder &b)
{
  // The description belongs to the variable header, whose size decides where the code starts, so
  // these fields are filled in before any contents are written.
  nlm_file_data *data = nlm_data(m.file.get());
  data->variable.description_length = static_cast<std::uint8_t>(b.description.size());
  // One byte more than the recorded length is copied, to bring the closing zero along.
  std::memcpy(data->variable.description_text, b.description.c_str(), b.description.size() + 1);
  data->variable.stack_size = b.stack_size;
  std::memcpy(data->fixed.module_name, b.module_name.data(), b.module_name.size());
  // The test writer puts no debug records into these modules.
  data->fixed.debug_info_offset = 0xffffffffu;
}

TEST(NlmWrite, AWrittenModuleHasTheTestWritersBytes)
{
  nlm_image_builder b = prog_module();
  b.fixups = {code_bit | in_code_bit | 8};
  // The builder gets the imports by name and the words of "b" by rising address, the order the
  // writer is expected to produce from unsorted input.
  b.imports = {{"a", {code_bit | in_code_bit | 0x20}},
               {"b", {in_code_bit | 0x14, in_code_bit | 0x24}}};
  std::string expected = b.build();
  // The writer points the offsets it has nothing for (custom data, module
  // dependencies) at the end.
  for (std::size_t field : {62u, 70u})
    nlm_image_builder::put_word(expected, field, static_cast<std::uint32_t>(expected.size()));

  output_module m = new_module("written.nlm");
  ASSERT_NE(m.file, nullptr);
  set_headers(m, b);
  // The indexes used by the relocation rows follow from these calls: main is 0, tick 1, "b" 2 and
  // "a" 3.
  add_symbol(m, "main", m.text, 0x10, SYM_GLOBAL | SYM_FUNCTION);
  add_symbol(m, "tick", m.text, 0x30, SYM_GLOBAL | SYM_FUNCTION);
  add_symbol(m, "b", &kaz_und_section, 0, 0);
  add_symbol(m, "a", &kaz_und_section, 0, 0);
  // Given out of order: "b" before "a", b's two words backwards.
  set_text_relocs(m, {{0x24, 2, &nlm_i386_howto_disp32},
                      {8, 0, &nlm_i386_howto_32},
                      {0x14, 2, &nlm_i386_howto_disp32},
                      {0x20, 3, &nlm_i386_howto_32}});
  m.symbols[0]->symbol_section = m.text;
  // The fixup's symbol is main in .text; its value folds into the field.
  m.symbols[0]->symbol_value = 0;
  kaz_set_entry_address(m.file.get(), 0x10);
  ASSERT_TRUE(write_contents(m, b.code, b.data));
  // The value was 0 while the contents were written, so the field at offset 8 kept the code's own
  // bytes, as in the expected image. It goes back to 0x10 before the close, because main must be
  // written as a public at that offset.
  m.symbols[0]->symbol_value = 0x10;
  std::string written = aout_test::close_and_read(m.file, m.path);
  ASSERT_FALSE(written.empty()) << kaz_error_text(kaz_last_error());
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_EQ(written, expected);

  auto back = open_image("written-back.nlm", written);
  ASSERT_NE(back, nullptr);
  read_symbols symbols = symbols_of(back.get());
  ASSERT_EQ(symbols.count, 4);
  EXPECT_STREQ(symbols.pointers[2]->symbol_name, "a") << "externals by name";
  // The symbols of a module are nlm_symbol records seen through their generic part. The cast gives
  // access to the relocations kept with an import.
  nlm_symbol *b_import = reinterpret_cast<nlm_symbol *>(symbols.pointers[3]);
  ASSERT_EQ(b_import->import_reloc_count, 2u);
  EXPECT_EQ(b_import->import_relocs[0].reloc.reloc_offset, 0x14u) << "by address";
  EXPECT_EQ(b_import->import_relocs[1].reloc.reloc_offset, 0x24u);
}

TEST(NlmWrite, DebugRecordsAndOffsetsAtTheEnd)
{
  output_module m = new_module("debug-written.nlm");
  ASSERT_NE(m.file, nullptr);
  // As a global symbol main becomes a public and gets a debug record as well. With count and limit
  // that makes three records, and reading back finds one public plus three records, four symbols
  // with limit last.
  add_symbol(m, "main", m.text, 0x10, SYM_GLOBAL | SYM_FUNCTION);
  add_symbol(m, "count", m.data, 4, SYM_LOCAL);
  add_symbol(m, "limit", &kaz_abs_section, 99, SYM_LOCAL);
  add_symbol(m, "note", m.text, 0, SYM_LOCAL | SYM_DEBUG);
  kaz_set_output_symbols(m.file.get(), m.symbols.data(), static_cast<unsigned>(m.symbols.size()));
  ASSERT_TRUE(write_contents(m, std::string(0x40, '\xc3'), std::string(8, '\0')));
  std::string written = aout_test::close_and_read(m.file, m.path);
  ASSERT_FALSE(written.empty());
  auto back = open_image("debug-back.nlm", written);
  ASSERT_NE(back, nullptr);
  const nlm_fixed_header &h = nlm_data(back.get())->fixed;
  EXPECT_EQ(h.publics_count, 1u);
  EXPECT_EQ(h.debug_record_count, 3u) << "the debugging symbol is not one";
  EXPECT_EQ(h.fixup_count, 0u);
  // With no fixups the two tables start at the same offset.
  EXPECT_EQ(h.fixup_offset, h.external_reference_offset) << "nothing between them";
  EXPECT_EQ(h.header_version, 4u);
  read_symbols symbols = symbols_of(back.get());
  ASSERT_EQ(symbols.count, 4);
  EXPECT_EQ(symbols.pointers[3]->symbol_section, &kaz_abs_section);
  EXPECT_EQ(symbols.pointers[3]->symbol_value, 99u);
}

TEST(NlmWrite, NoDebugRecordsWhenTheirOffsetIsMinusOne)
{
  output_module m = new_module("nodebug.nlm");
  ASSERT_NE(m.file, nullptr);
  add_symbol(m, "main", m.text, 0x10, SYM_GLOBAL | SYM_FUNCTION);
  kaz_set_output_symbols(m.file.get(), m.symbols.data(), 1);
  // This must be set before the close. The test above leaves the field alone and gets a debug
  // record for main; here main is written as a public and nothing more.
  nlm_data(m.file.get())->fixed.debug_info_offset = 0xffffffffu;
  ASSERT_TRUE(write_contents(m, std::string(0x40, '\xc3'), std::string(8, '\0')));
  std::string written = aout_test::close_and_read(m.file, m.path);
  ASSERT_FALSE(written.empty());
  auto back = open_image("nodebug-back.nlm", written);
  ASSERT_NE(back, nullptr);
  const nlm_fixed_header &h = nlm_data(back.get())->fixed;
  EXPECT_EQ(h.debug_record_count, 0u);
  // The offset of 0 is then pointed at the end of the module.
  EXPECT_EQ(h.debug_info_offset, written.size());
  // All-zero auxiliary headers are neither written nor counted.
  const nlm_file_data *data = nlm_data(back.get());
  EXPECT_FALSE(nlm_any_nonzero(&data->version, sizeof data->version));
  // The fixed header takes 130 bytes and the variable one, with an empty description, 19. The sum
  // of 149 rounds up to 160, so no auxiliary header can lie between them and the code.
  EXPECT_EQ(h.code_image_offset, (130u + 19 + 15) & ~15u);
}

TEST(NlmWrite, RelocationsTheWordCannotHoldAreRefused)
{
  // A relocation the writer must turn down. With undefined set the target is an import, otherwise
  // it lies in .text.
  struct refused {
    const char *name;
    bool undefined;
    const kaz_howto *howto;
    std::int32_t addend;
  };
  static const kaz_howto disp32_without_offset = [] {
    kaz_howto h = nlm_i386_howto_disp32;
    h.pc_offset_included = false;
    h.howto_name = "PC32";
    return h;
  }();
  // A copy of the absolute howto in which the width alone differs, so the refusal can come from
  // nothing else. It is static because relocations refer to their howto by address.
  static const kaz_howto sixteen = [] {
    kaz_howto h = nlm_i386_howto_32;
    h.size_code = 1;
    h.bit_width = 16;
    return h;
  }();
  const refused cases[] = {
      {"a pc-relative word against a defined symbol", false, &nlm_i386_howto_disp32, 0},
      {"a 16-bit field", true, &sixteen, 0},
      {"an addend left over", true, &nlm_i386_howto_32, 4},
  };
  for (const refused &c : cases) {
    SCOPED_TRACE(c.name);
    output_module m = new_module("refused.nlm");
    ASSERT_NE(m.file, nullptr);
    add_symbol(m, "target", c.undefined ? &kaz_und_section : m.text, 0, SYM_GLOBAL);
    set_text_relocs(m, {{8, 0, c.howto}});
    // Contents are not written, so nothing folds the addend away.
    m.text_relocs[0].reloc_addend = c.addend;
    // A refused close leaves the record open. It is taken out of the owning pointer so that the
    // test can try the full close and then drop the record with kaz_close_file_only, which does
    // not write the module.
    kaz_file *record = m.file.release();
    EXPECT_FALSE(kaz_close_file(record));
    EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
    EXPECT_STREQ(kaz_error_text(kaz_err_bad_operation), "Invalid operation");
    kaz_close_file_only(record);
  }
  (void)disp32_without_offset;
}

TEST(NlmWrite, APcRelativeWordWithoutItsOffsetBecomesDisp32WhenFolded)
{
  static const kaz_howto pc32 = [] {
    kaz_howto h = nlm_i386_howto_disp32;
    h.pc_offset_included = false;
    h.howto_name = "PC32";
    return h;
  }();
  output_module m = new_module("folded.nlm");
  ASSERT_NE(m.file, nullptr);
  add_symbol(m, "ext", &kaz_und_section, 0, 0);
  set_text_relocs(m, {{8, 0, &pc32}});
  std::string code(0x40, '\0');
  ASSERT_TRUE(write_contents(m, code, std::string(8, '\0')));
  // The library changes the caller's own relocation through the pointer it was given. The swap
  // happens while the contents are written, before the close.
  EXPECT_EQ(m.text_relocs[0].reloc_howto, &nlm_i386_howto_disp32);
  std::string written = aout_test::close_and_read(m.file, m.path);
  ASSERT_FALSE(written.empty());
  auto back = open_image("folded-back.nlm", written);
  ASSERT_NE(back, nullptr);
  kaz_section *text = kaz_find_section(back.get(), ".text");
  std::string contents(0x40, '\0');
  ASSERT_TRUE(kaz_read_section_contents(back.get(), text, contents.data(), 0, 0x40));
  // The code was all zeros and ext has the value 0, so the 8 can come from the relocation's offset
  // alone.
  EXPECT_EQ(kaz_load_le32(contents.data() + 8), 8u) << "the place's offset folded in";
}

TEST(NlmWrite, TheArchitectureIsI386Only)
{
  output_module m = new_module("arch.nlm");
  ASSERT_NE(m.file, nullptr);
  EXPECT_TRUE(m.file->file_vector->set_arch_machine(m.file.get(), kaz_arch_i386, 3));
  EXPECT_FALSE(m.file->file_vector->set_arch_machine(m.file.get(), kaz_arch_unknown, 0));
}

} // namespace
