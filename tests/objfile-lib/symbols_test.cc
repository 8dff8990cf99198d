// The symbol utilities shared by every format: classes from sections and
// flags, the summary, flag printing, local labels, output symbols and the
// stabs type names.

#include <gtest/gtest.h>

#include <cstdlib>

#include "symbol_test_support.h"

namespace {

// Symbol, section and file records are built by hand, without any object file, and passed to the
// library's shared symbol helpers. Tests that depend on a format put an ELF vector into
// file_vector, and the helpers reach that format's rules through it. Table rows each get a fresh
// symbol or file, so one row cannot affect the next. In the sections made here, fields that are
// not given stay zero.
kaz_section section_named(const char *name, std::uint32_t flags, kaz_vma vma = 0)
{
  kaz_section section{};
  section.section_name = name;
  section.section_flags = flags;
  section.section_vma = vma;
  return section;
}

TEST(symbol_class, letters_from_sections_flags_and_binding)
{
  kaz_section text = section_named(".text", SECTION_CODE | SECTION_HAS_CONTENTS);
  kaz_section startup = section_named(".text.startup", SECTION_CODE | SECTION_HAS_CONTENTS);
  kaz_section strings = section_named(".rodata.str", SECTION_DATA | SECTION_READONLY);
  // From here to .other the names match no known section, so the letter must come from the flags.
  kaz_section mydata = section_named(".mydata", SECTION_DATA | SECTION_READONLY | SECTION_HAS_CONTENTS);
  kaz_section writable = section_named(".mine", SECTION_DATA | SECTION_HAS_CONTENTS);
  kaz_section small = section_named(".small", SECTION_DATA | SECTION_SHORT_DATA | SECTION_HAS_CONTENTS);
  kaz_section zeros = section_named(".zeros", SECTION_ALLOC);
  kaz_section small_zeros = section_named(".szeros", SECTION_ALLOC | SECTION_SHORT_DATA);
  kaz_section notes = section_named(".notes", SECTION_HAS_CONTENTS | SECTION_DEBUG_INFO);
  kaz_section other = section_named(".other", SECTION_HAS_CONTENTS);
  // The flags equal those of .other, which gets '?', so the 'N' expected here can come only from
  // the name.
  kaz_section debug = section_named(".debug_info", SECTION_HAS_CONTENTS);
  kaz_section bss = section_named(".bss", SECTION_ALLOC);

  struct class_case {
    const char *what;
    kaz_section *section;
    std::uint32_t flags;
    char letter;
  };
  // Without flags the undefined section still gives 'U', while .text gives '?' for want of a
  // binding. SYM_WEAK is enough by itself, and adding SYM_OBJECT turns 'w' into 'v' and 'W' into
  // 'V'. Case follows binding for 'T' and 't', but 'N' is upper case even for a local symbol.
  const class_case cases[] = {
      {"common", &kaz_com_section, SYM_GLOBAL, 'C'},
      {"undefined", &kaz_und_section, 0, 'U'},
      {"weak undefined", &kaz_und_section, SYM_WEAK, 'w'},
      {"weak undefined object", &kaz_und_section, SYM_WEAK | SYM_OBJECT, 'v'},
      {"indirect", &kaz_ind_section, SYM_GLOBAL, 'I'},
      {"weak defined", &text, SYM_WEAK, 'W'},
      {"weak defined object", &text, SYM_WEAK | SYM_OBJECT, 'V'},
      {"neither local nor global", &text, 0, '?'},
      {"absolute local", &kaz_abs_section, SYM_LOCAL, 'a'},
      {"absolute global", &kaz_abs_section, SYM_GLOBAL, 'A'},
      {"no section", nullptr, SYM_GLOBAL, '?'},
      {"global text", &text, SYM_GLOBAL, 'T'},
      {"local text by prefix", &startup, SYM_LOCAL, 't'},
      {"global read-only strings by prefix", &strings, SYM_GLOBAL, 'R'},
      {"read-only data by flags", &mydata, SYM_GLOBAL, 'R'},
      {"writable data by flags", &writable, SYM_LOCAL, 'd'},
      {"small data by flags", &small, SYM_LOCAL, 'g'},
      {"zeros by flags", &zeros, SYM_GLOBAL, 'B'},
      {"small zeros by flags", &small_zeros, SYM_LOCAL, 's'},
      {"debugging by flags", &notes, SYM_LOCAL, 'N'},
      {"nothing fits", &other, SYM_GLOBAL, '?'},
      {"debugging by name", &debug, SYM_LOCAL, 'N'},
      {"bss by name", &bss, SYM_LOCAL, 'b'},
  };
  for (const class_case &c : cases) {
    kaz_symbol symbol{};
    symbol.symbol_name = "s";
    symbol.symbol_section = c.section;
    symbol.symbol_flags = c.flags;
    EXPECT_EQ(kaz_symbol_class(&symbol), c.letter) << c.what;
  }
  // The exact letter counts: 'w' is an undefined weak symbol, 'W' a defined one, and 'u' is not
  // 'U'.
  EXPECT_TRUE(kaz_class_is_undefined('U'));
  EXPECT_TRUE(kaz_class_is_undefined('w'));
  EXPECT_TRUE(kaz_class_is_undefined('v'));
  EXPECT_FALSE(kaz_class_is_undefined('W'));
  EXPECT_FALSE(kaz_class_is_undefined('u'));
}

TEST(symbol_summary, undefined_symbols_have_no_value)
{
  kaz_section data = section_named(".data", SECTION_DATA | SECTION_HAS_CONTENTS, 0x1000);
  // The value is relative to the section, so 0x24 in a section at 0x1000 is reported as 0x1024.
  kaz_symbol defined{nullptr, "defined", 0x24, SYM_GLOBAL | SYM_OBJECT, &data, nullptr};
  kaz_symbol weak_undefined{nullptr, "maybe", 0x55, SYM_WEAK | SYM_OBJECT, &kaz_und_section,
                            nullptr};
  kaz_symbol_info info{};
  kaz_symbol_summary(nullptr, &defined, &info);
  EXPECT_EQ(info.value, 0x1024u);
  EXPECT_EQ(info.class_letter, 'D');
  EXPECT_STREQ(info.name, "defined");
  // info still holds the first answer, so 0 must be written over 0x1024; the symbol's own 0x55 is
  // not reported.
  kaz_symbol_summary(nullptr, &weak_undefined, &info);
  EXPECT_EQ(info.value, 0u);
  EXPECT_EQ(info.class_letter, 'v');
}

std::string printed_flags(kaz_file *file, const kaz_symbol &symbol)
{
  char *text = nullptr;
  std::size_t length = 0;
  std::FILE *stream = open_memstream(&text, &length);
  kaz_print_symbol_flags(file, stream, &symbol);
  // open_memstream makes the buffer and length valid only after a flush or close, so the stream is
  // closed before they are read. The buffer is then the caller's to free.
  std::fclose(stream);
  std::string out(text, length);
  std::free(text);
  return out;
}

TEST(symbol_flags, seven_letters_after_the_address)
{
  kaz_file file{};
  file.file_vector = &kaz_elf32_i386_vector;
  kaz_section text = section_named(".text", SECTION_CODE, 0x08048000);
  struct flags_case {
    std::uint32_t flags;
    kaz_section *section;
    const char *printed;
  };
  // After the address and a space come seven fixed columns, blank when unset: 'l', 'g' or '!' for
  // both, then 'w', 'C', 'W', 'I', then 'd' or 'D', then 'F', 'f' or 'O'. Debugging wins over
  // dynamic, and function over file. The value 0x10 is added to the section's address, or printed
  // alone without a section.
  const flags_case cases[] = {
      {SYM_GLOBAL | SYM_FUNCTION, &text, "08048010 g     F"},
      {SYM_LOCAL | SYM_GLOBAL, &text, "08048010 !      "},
      {SYM_LOCAL | SYM_OBJECT, &text, "08048010 l     O"},
      {SYM_WEAK | SYM_CONSTRUCTOR | SYM_WARNING | SYM_INDIRECT, &text, "08048010  wCWI  "},
      {SYM_DEBUG | SYM_DYNAMIC | SYM_FILE, &text, "08048010      df"},
      {SYM_DYNAMIC | SYM_FUNCTION | SYM_FILE, &text, "08048010      DF"},
      {SYM_LOCAL, nullptr, "00000010 l      "},
  };
  for (const flags_case &c : cases) {
    kaz_symbol symbol{&file, "s", 0x10, c.flags, c.section, nullptr};
    EXPECT_EQ(printed_flags(&file, symbol), c.printed) << std::hex << c.flags;
  }
}

TEST(local_labels, only_unbound_named_symbols_ask_the_vector)
{
  kaz_file file{};
  file.file_vector = &kaz_elf32_little_vector;
  struct label_case {
    const char *name;
    std::uint32_t flags;
    bool local_label;
  };
  // The name .L3 counts only while no global, weak or section flag is set. .X1 is refused because
  // this vector has the plain ELF rule, and a null name must give false.
  const label_case cases[] = {
      {".L3", SYM_LOCAL, true},
      {"..inner", SYM_LOCAL, true},
      {"_.L_x", SYM_LOCAL, true},
      {".X1", SYM_LOCAL, false},
      {".L3", SYM_GLOBAL, false},
      {".L3", SYM_LOCAL | SYM_WEAK, false},
      {".L3", SYM_LOCAL | SYM_SECTION, false},
      {"plain", SYM_LOCAL, false},
      {nullptr, SYM_LOCAL, false},
  };
  for (const label_case &c : cases) {
    kaz_symbol symbol{&file, c.name, 0, c.flags, nullptr, nullptr};
    EXPECT_EQ(kaz_symbol_is_local_label(&file, &symbol), c.local_label)
        << (c.name != nullptr ? c.name : "(none)") << " " << c.flags;
  }
}

// The ELF rule, and the i386 vector's own ".X" on top of it; through the
// vectors' slots, as every caller reaches them.
TEST(local_labels, each_elf_vector_keeps_its_own_rule)
{
  struct name_case {
    const char *name;
    bool elf;
    bool i386;
  };
  // The ELF rule wants .L, .. or _.L_ at the start, so _.L without its last underscore fails, and
  // so does x.L1. For i386, .X is enough even with nothing after it.
  const name_case cases[] = {
      {".L1", true, true},      {"..x", true, true},      {"_.L_1", true, true},
      {".Xfoo", false, true},   {".X", false, true},      {".foo", false, false},
      {".", false, false},      {"L1", false, false},     {"_L1", false, false},
      {"_.L", false, false},    {"x.L1", false, false},   {"", false, false},
  };
  kaz_file little{};
  little.file_vector = &kaz_elf32_little_vector;
  kaz_file i386{};
  i386.file_vector = &kaz_elf32_i386_vector;
  for (const name_case &c : cases) {
    EXPECT_EQ(little.file_vector->local_label_test(&little, c.name), c.elf) << c.name;
    EXPECT_EQ(i386.file_vector->local_label_test(&i386, c.name), c.i386) << c.name;
    // The shared helper must give the i386 answer too, since the symbol is local and the file
    // carries that vector.
    kaz_symbol symbol{&i386, c.name, 0, SYM_LOCAL, nullptr, nullptr};
    EXPECT_EQ(kaz_symbol_is_local_label(&i386, &symbol), c.i386) << c.name;
  }
}

TEST(output_symbols, only_objects_opened_for_writing_take_them)
{
  // The count passed below is 7 for this single slot, so the test relies on the call storing
  // pointer and count without reading entries.
  kaz_symbol *array[1] = {nullptr};
  struct output_case {
    kaz_format format;
    kaz_direction direction;
    bool accepted;
  };
  // Direction none is accepted but read-write is refused, and an archive is refused even when open
  // for writing.
  const output_case cases[] = {
      {kaz_format_object, kaz_direction_write, true},
      {kaz_format_object, kaz_direction_none, true},
      {kaz_format_object, kaz_direction_read, false},
      {kaz_format_object, kaz_direction_read_write, false},
      {kaz_format_archive, kaz_direction_write, false},
  };
  for (const output_case &c : cases) {
    kaz_file file{};
    file.file_format = c.format;
    file.open_direction = c.direction;
    // Clearing the error first ensures that the one checked after a refusal comes from this call.
    kaz_record_error(kaz_err_none);
    EXPECT_EQ(kaz_set_output_symbols(&file, array, 7), c.accepted);
    EXPECT_EQ(file.output_symbols, c.accepted ? array : nullptr);
    EXPECT_EQ(file.symbol_count, c.accepted ? 7u : 0u);
    if (!c.accepted) {
      EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
    }
  }
}

TEST(stab_type_names, known_codes_only)
{
  EXPECT_STREQ(kaz_stab_type_name(0x64), "SO");
  EXPECT_STREQ(kaz_stab_type_name(0x24), "FUN");
  EXPECT_STREQ(kaz_stab_type_name(0x44), "SLINE");
  EXPECT_STREQ(kaz_stab_type_name(0x84), "SOL");
  EXPECT_STREQ(kaz_stab_type_name(254), "LENG");
  EXPECT_EQ(kaz_stab_type_name(0x25), nullptr);
  EXPECT_EQ(kaz_stab_type_name(0), nullptr);
  // The low byte of 0x164 is 0x64, the code for SO, so the code must be compared whole and not cut
  // to a byte.
  EXPECT_EQ(kaz_stab_type_name(0x164), nullptr);
}

TEST(stab_index, entries_order_by_unsigned_start)
{
  kaz_stab_index_entry low{0x10, nullptr, nullptr, nullptr, nullptr, nullptr};
  // As a signed 32-bit number, 0x80000000 would be negative and sort before 0x10.
  kaz_stab_index_entry high{0x80000000u, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(kaz_stab_index_compare(&low, &high), -1);
  EXPECT_EQ(kaz_stab_index_compare(&high, &low), 1);
  EXPECT_EQ(kaz_stab_index_compare(&low, &low), 0);
}

} // namespace
