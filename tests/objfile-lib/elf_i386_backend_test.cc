// The i386 back end's core notes, output hooks and the link table its
// vector makes for now.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf_image_builder.h"
#include "objfile-lib/elf.h"
#include "objfile-lib/kaz.h"
#include "symbol_test_support.h"

namespace {

// The builder's defaults make this a little-endian 32-bit relocatable file for machine 3 (EM_386),
// which is what selects the i386 back end when it is opened. It has no symbol table.
elf_test::file_ptr small_object(const std::string &name)
{
  elf_image_builder builder;
  builder.add({.name = ".text", .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_EXECINSTR,
               .data = std::string(16, '\0')});
  return symbol_test::open_image(name, builder.build());
}

// Owns the descriptor bytes that the note points into, so a pointer from get() is good only while
// this object lives. The position is just a number to the reader: no such offset exists in the
// small object.
struct note_bytes {
  std::vector<unsigned char> descriptor;
  elf_note note{};

  note_bytes(std::size_t size, long position) : descriptor(size, 0)
  {
    note.descriptor_size = static_cast<std::uint32_t>(size);
    note.descriptor_position = position;
  }
  // Nothing checks the range: at + 4 must not pass the descriptor's size.
  void put32(std::size_t at, std::uint32_t value) { kaz_store_le32(value, &descriptor[at]); }
  void put16(std::size_t at, std::uint16_t value) { kaz_store_le16(value, &descriptor[at]); }
  void put_text(std::size_t at, const std::string &text)
  {
    std::copy(text.begin(), text.end(), descriptor.begin() + static_cast<long>(at));
  }
  const elf_note *get()
  {
    // Set on each call and not in the constructor, so the pointer follows the vector even if this
    // object was copied.
    note.descriptor = descriptor.data();
    return &note;
  }
};

TEST(elf_i386_backend, process_status_notes_make_register_sections)
{
  auto file = small_object("notes_status.o");
  ASSERT_NE(file, nullptr);
  // The layout the reader expects: signal at 12, process id at 24, and 68 bytes of registers (17
  // words) at 72, which end at 140 of the 144.
  note_bytes status(144, 0x200);
  status.put16(12, 11);
  status.put32(24, 1234);
  ASSERT_TRUE(elf_i386_read_prstatus_note(file.get(), status.get()));
  EXPECT_EQ(elf_data(file.get())->core_signal, 11);
  EXPECT_EQ(elf_data(file.get())->core_pid, 1234);
  // Both sections cover the same bytes, at 0x200 + 72 = 0x248; the plain name stands for the first
  // thread read.
  for (const char *name : {".reg/1234", ".reg"}) {
    kaz_section *section = kaz_find_section(file.get(), name);
    ASSERT_NE(section, nullptr) << name;
    EXPECT_EQ(section->stored_size, 68u);
    EXPECT_EQ(section->contents_pos, 0x200 + 72);
    EXPECT_EQ(section->section_flags, SECTION_HAS_CONTENTS);
    EXPECT_EQ(section->align_log2, 2u);
  }

  // A second thread adds its own section only; the same thread twice fails.
  note_bytes other(144, 0x400);
  other.put32(24, 1235);
  ASSERT_TRUE(elf_i386_read_prstatus_note(file.get(), other.get()));
  ASSERT_NE(kaz_find_section(file.get(), ".reg/1235"), nullptr);
  EXPECT_EQ(kaz_find_section(file.get(), ".reg")->contents_pos, 0x200 + 72);
  EXPECT_FALSE(elf_i386_read_prstatus_note(file.get(), other.get()));

  // Any other size is not understood and changes nothing.
  unsigned sections = file->section_total;
  note_bytes wrong(148, 0x600);
  // Bytes 24 to 27 hold a pid here too, so a reader that parsed before checking the size would
  // leave 99 in core_pid instead of 1235.
  wrong.put32(24, 99);
  EXPECT_FALSE(elf_i386_read_prstatus_note(file.get(), wrong.get()));
  EXPECT_EQ(file->section_total, sections);
  EXPECT_EQ(elf_data(file.get())->core_pid, 1235);
}

TEST(elf_i386_backend, process_information_notes_give_program_and_command)
{
  auto file = small_object("notes_info.o");
  ASSERT_NE(file, nullptr);
  // The program name takes bytes 28 to 43 and the command bytes 44 to 123.
  note_bytes info(124, 0);
  info.put_text(28, "a-program-name-longer");  // 16 bytes are kept
  // Has to come after the program name: that text is 21 characters long and spills five of them
  // into the command field, which this one overwrites. Its trailing space is dropped by the
  // reader.
  info.put_text(44, "prog -x arg ");
  ASSERT_TRUE(elf_i386_read_psinfo_note(file.get(), info.get()));
  EXPECT_STREQ(elf_data(file.get())->core_program, "a-program-name-l");
  EXPECT_STREQ(elf_data(file.get())->core_command, "prog -x arg");

  note_bytes short_note(120, 0);
  EXPECT_FALSE(elf_i386_read_psinfo_note(file.get(), short_note.get()));
}

TEST(elf_i386_backend, output_hooks)
{
  auto file = small_object("hooks.o");
  ASSERT_NE(file, nullptr);
  // Only the name is filled in, since the hook chooses by name. ".relocs" is there to catch a
  // match on the prefix alone.
  kaz_section reloc{};
  reloc.section_name = ".reloc";
  kaz_section relocs{};
  relocs.section_name = ".relocs";
  elf_section_header header{};
  header.sh_type = SHT_NOBITS;
  // The other name goes first because the header is shared: once ".reloc" has turned it into
  // SHT_PROGBITS, an unchanged type would prove nothing.
  EXPECT_TRUE(elf_i386_fake_section_hook(file.get(), &header, &relocs));
  EXPECT_EQ(header.sh_type, SHT_NOBITS);
  EXPECT_TRUE(elf_i386_fake_section_hook(file.get(), &header, &reloc));
  EXPECT_EQ(header.sh_type, SHT_PROGBITS);

  elf_i386_mark_freebsd(file.get());
  EXPECT_EQ(elf_header(file.get())->e_ident[EI_OSABI], 9);
}

TEST(elf_i386_backend, the_link_table_is_an_elf_one)
{
  auto file = small_object("link_table.o");
  ASSERT_NE(file, nullptr);
  const kaz_target_vector *v = file->file_vector;
  kaz_link_hash_table *table = v->new_link_table(file.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->creator_vector, v);
  EXPECT_EQ(table->undefined_head, nullptr);
  EXPECT_EQ(table->table_kind, 1u);
  kaz_link_context context{};
  context.link_table = table;
  // Succeeds with nothing to add, so the lookup of "main" below has to create its entry, which
  // starts as link_new.
  EXPECT_TRUE(v->add_link_symbols(file.get(), &context));
  auto *entry =
      reinterpret_cast<kaz_link_entry *>(kaz_hash_lookup(&table->table, "main", true, true));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->link_kind, link_new);
  v->free_link_table(table);
}

} // namespace
