// The ".eh_frame" optimiser on compiler output and on crafted sections,
// with the output placed by hand: a CIE shared across inputs (the written
// frames read back by llvm-dwarfdump), FDEs of discarded code, the search
// table's header, shared-output rewrites, long instructions, the offset
// mapping, and damaged frames left unedited.

#include "objfile-lib/eh_frame.h"
#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "elf_test_files.h"
#include "placed_output.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kaz_test::contents_of;
using kaz_test::placed_output;

// Compiles C source into a 32-bit i386 object. The option -fasynchronous-unwind-tables is what
// makes clang write ".eh_frame" for plain C functions; without it these tests would find no
// section to edit.
std::string frames_object(const std::string &name, const std::string &source)
{
  return elf_test::build(name, "c", source,
                         "clang -m32 -ffreestanding -fno-pic -fno-addrsig -O1 "
                         "-fasynchronous-unwind-tables -c -o %o %s");
}

// Gives one CIE and two FDEs, one for each function, while ue() gives an equal CIE and a single
// FDE. Linked together they should leave three FDEs behind one CIE.
std::string te()
{
  return frames_object("te.o", "int t1(int x) { return x + 1; }\n"
                               "int t2(int x) { return x * 3; }\n");
}
std::string ue() { return frames_object("ue.o", "int u1(int x) { return x - 1; }\n"); }

// Assembles a hand-written section. Labels f and g give the frames code to point at: each is a
// one-byte "ret", which is why the crafted FDEs state a code length of 1.
std::string crafted(const std::string &name, const std::string &frames)
{
  return elf_test::build(name, "s",
                         "  .text\nf:\n  ret\ng:\n  ret\n"
                         "  .section .eh_frame,\"a\",@progbits\n" + frames,
                         "clang -m32 -c -o %o %s");
}

// Two answers to the optimiser's question about the code an FDE covers: never keeps the FDEs,
// always drops them. Neither looks at its arguments.
bool never(kaz_vma, void *) { return false; }
bool always(kaz_vma, void *) { return true; }

// One input's ".eh_frame" with its relocations under a cursor.
struct frames {
  kaz_file *file = nullptr;
  // Stays null when the input did not open or has no ".eh_frame". Both discard and info need it
  // set.
  kaz_section *section = nullptr;
  elf_reloc_fields *relocs = nullptr;
  elf_reloc_cursor cursor{};

  frames(kaz_file *input) : file(input)
  {
    if (file == nullptr)
      return;
    section = kaz_find_section(file, ".eh_frame");
    if (section == nullptr)
      return;
    relocs = elf_link_read_relocs(file, section, nullptr, nullptr, false);
    cursor.first = cursor.current = relocs;
    // An input without relocations gives a null list, and the range is then empty, with end equal
    // to first.
    cursor.end = relocs + (relocs != nullptr ? section->reloc_total : 0);
    cursor.file = file;
    // In an ELF symbol table sh_info is the index of the first global symbol, which is also the
    // number of local ones, so one value fills both fields.
    cursor.local_count = cursor.first_global = elf_data(file)->symtab_header.sh_info;
    cursor.symbol_link_entries = elf_data(file)->symbol_link_entries;
  }
  ~frames() { std::free(relocs); }
  // The destructor frees relocs, so a copied object would free the same array twice.
  frames(const frames &) = delete;

  // Runs the optimiser on this input. In these tests the result is true when the section shrank; a
  // rewrite that keeps the size, as with a shared output, returns false.
  bool discard(placed_output &out, kaz_deleted_test test = never)
  {
    // Rewinds first, so that a cursor left part-way by an earlier pass cannot hide relocations
    // from this one.
    cursor.current = cursor.first;
    return elf_discard_eh_frame_entries(file, &out.context, section, test, &cursor);
  }
  // The parsed entries hang off the section's special_info, so this has meaning only after discard
  // has followed the frames and given the section the kind kaz_contents_exception_frames.
  const eh_section_info *info() const
  {
    return static_cast<const eh_section_info *>(elf_section_of(section)->special_info);
  }
};

// Writes each input's frames, unrelocated, at its place.
bool write_frames(placed_output &out, std::initializer_list<frames *> inputs)
{
  for (frames *f : inputs) {
    // The buffer holds the frames in their input layout and the writer applies the edit to it. So
    // discard must have run, and the input must have its place in the output, before this is
    // called.
    std::vector<unsigned char> bytes = contents_of(f->section);
    if (!elf_write_eh_frame(out.file, &out.context, f->section, bytes.data()))
      return false;
  }
  return true;
}

// llvm-dwarfdump's entries of the written ".eh_frame": "CIE" or
// "FDE cie=XXXXXXXX", by offset.
std::vector<std::string> dumped_entries(const std::string &path)
{
  std::vector<std::string> entries;
  for (const std::string &line :
       elf_test::lines_of(elf_test::run("llvm-dwarfdump --eh-frame " + path))) {
    // A dump line starts with offset, length and id, then the kind, so words[3] tells CIE from FDE
    // and words[4] of an FDE is its "cie=" field. Titles and instruction lines match neither test
    // and drop out.
    std::vector<std::string> words = elf_test::words_of(line);
    if (words.size() >= 4 && words[3] == "CIE")
      entries.push_back(words[0] + " CIE");
    else if (words.size() >= 5 && words[3] == "FDE")
      entries.push_back(words[0] + " FDE " + words[4]);
  }
  return entries;
}

bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("llvm-dwarfdump");
}

TEST(eh_frame, equal_cies_are_shared_across_inputs)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-dwarfdump missing";
  placed_output out("shared_cie.out");
  frames t(out.open(te()));
  frames u(out.open(ue()));
  ASSERT_NE(t.section, nullptr);
  ASSERT_NE(u.section, nullptr);
  // Order matters here: the first input supplies the CIE that later inputs are compared with, so
  // it keeps its size and only the second one shrinks.
  EXPECT_FALSE(t.discard(out));
  EXPECT_TRUE(u.discard(out));
  EXPECT_EQ(t.section->final_size, t.section->stored_size);
  // The 24 bytes are the whole CIE: 4 of length, 4 of id, 1 of version, 3 for "zR" and its NUL, 3
  // for the numbers, 2 of augmentation data, 5 of instructions and 2 of padding.
  EXPECT_EQ(u.section->final_size, u.section->stored_size - 24);
  ASSERT_EQ(kaz_section_kind(u.section), kaz_contents_exception_frames);
  // The removed CIE names the one kept in the other input.
  const eh_entry &removed = u.info()->entries[0];
  EXPECT_NE(removed.bits & EH_ENTRY_REMOVED, 0u);
  EXPECT_EQ(removed.cie_section, t.section);
  EXPECT_EQ(removed.new_offset, 0u);

  // The removed CIE is gone from the map; the FDE after it moved to 0.
  EXPECT_EQ(kaz_elf_output_offset(out.file, &out.context, u.section, 4), 0xffffffffu);
  // The FDE starts at 24 and its code address lies 8 bytes in, behind the length and the CIE
  // pointer. With the 24 bytes in front of it gone, 32 maps to 8.
  EXPECT_EQ(kaz_elf_output_offset(out.file, &out.context, u.section, 24 + 8), 8u);
  // Past the section only the shrinking counts.
  kaz_vma past = u.section->stored_size + 4;
  EXPECT_EQ(elf_eh_frame_output_offset(out.file, u.section, past), past - 24);

  kaz_section *eh = out.section(".eh_frame", t.section->final_size + u.section->final_size,
                                0x1000, SECTION_HAS_CONTENTS | SECTION_READONLY | SECTION_ALLOC);
  placed_output::place(t.section, eh, 0);
  // Directly behind the first input, without a gap: four zero bytes between them would read as a
  // zero length, which ends the frames for a reader.
  placed_output::place(u.section, eh, t.section->final_size);
  ASSERT_TRUE(out.start());
  ASSERT_TRUE(write_frames(out, {&t, &u}));
  EXPECT_TRUE(kaz_test::reports.empty()) << kaz_test::reports[0];
  ASSERT_TRUE(out.finish());
  std::vector<std::string> entries = dumped_entries(out.path);
  // One CIE, two FDEs of the first input and one of the second.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], "00000000 CIE");
  // substr(9) cuts the eight offset digits and the space after them. For the last entry,
  // "cie=00000000" shows that its CIE pointer was rewritten to reach back over the border between
  // the inputs.
  for (std::size_t i = 1; i < entries.size(); i++)
    EXPECT_EQ(entries[i].substr(9), "FDE cie=00000000") << entries[i];
}

TEST(eh_frame, an_input_whose_code_is_discarded_keeps_a_minimal_cie)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-dwarfdump missing";
  placed_output out("discarded.out");
  frames t(out.open(te()));
  frames u(out.open(ue()));
  EXPECT_FALSE(t.discard(out));
  // With its only FDE dropped, nothing in the second input uses a CIE, yet the section shrinks to
  // 16 bytes and not to 0.
  EXPECT_TRUE(u.discard(out, always));
  EXPECT_EQ(u.section->final_size, 16u);
  kaz_section *eh = out.section(".eh_frame", t.section->final_size + 16);
  placed_output::place(t.section, eh, 0);
  placed_output::place(u.section, eh, t.section->final_size);
  ASSERT_TRUE(out.start());
  ASSERT_TRUE(write_frames(out, {&t, &u}));
  std::uint32_t at = t.section->final_size;
  ASSERT_TRUE(out.finish());
  std::vector<unsigned char> bytes = out.written(".eh_frame");
  ASSERT_EQ(bytes.size(), at + 16);
  // The length 12 and its own 4 bytes make 16. Then come the id 0 that marks a CIE, version 1, the
  // NUL of an empty augmentation, three zero numbers and three bytes of padding.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + at, bytes.end()),
            (std::vector<unsigned char>{0x0c, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(eh_frame, the_header_sorts_the_fdes_by_address)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-dwarfdump missing";
  placed_output out("header.out", kaz_link_flags::eh_frame_header);
  frames t(out.open(te()));
  frames u(out.open(ue()));
  // Created with size 0, because the real size is known only after both discards; it is stored
  // further down, before the output starts.
  kaz_section *eh = out.section(".eh_frame", 0, 0x1000);
  // The 36 bytes are 4 encoding bytes, a 4-byte pointer to the frames, a 4-byte count and three
  // rows of 8 bytes, one for each FDE.
  kaz_section *header = out.section(".eh_frame_hdr", 36, 0x2000);
  placed_output::place(header, header, 0);
  elf_eh_frame_info &state = out.table()->eh_frame_info;
  // The header must be known before the next call decides whether a table is wanted, and that
  // decision must precede the discards, which can turn the table off again.
  state.header_section = header;
  ASSERT_TRUE(elf_maybe_drop_eh_frame_hdr(&out.context));
  EXPECT_TRUE(state.want_table);
  t.discard(out);
  u.discard(out);
  ASSERT_TRUE(elf_size_eh_frame_hdr(out.file, &out.context));
  EXPECT_EQ(header->final_size, 36u);
  ASSERT_TRUE(kaz_store_section_size(out.file, eh, t.section->final_size + u.section->final_size));
  placed_output::place(t.section, eh, 0);
  placed_output::place(u.section, eh, t.section->final_size);
  ASSERT_TRUE(out.start());
  // Relocated code addresses, written in descending order: 0x3000 and
  // 0x2800 for the first input's FDEs, 0x2900 for the second's.
  std::vector<kaz_vma> targets = {0x3000, 0x2800, 0x2900};
  // Runs on across both inputs, so each kept FDE takes the next target in turn.
  std::size_t next = 0;
  std::vector<std::pair<kaz_vma, kaz_vma>> expected;
  for (frames *f : {&t, &u}) {
    std::vector<unsigned char> bytes = contents_of(f->section);
    for (std::uint32_t i = 0; i < f->info()->count; i++) {
      const eh_entry &e = f->info()->entries[i];
      // Only kept FDEs get a row in the table; a CIE has no code address.
      if ((e.bits & EH_ENTRY_CIE) != 0 || (e.bits & EH_ENTRY_REMOVED) != 0)
        continue;
      // The field's address is reckoned from the entry's input offset, as a relocation against the
      // unedited section would do. The expected row uses new_offset instead. In the second input
      // these differ by 24, the size of its removed CIE, and the header must still show the target
      // unchanged.
      kaz_vma field = 0x1000 + f->section->offset_in_output + e.offset + 8;
      kaz_vma value = targets[next++] - field;
      for (int k = 0; k < 4; k++)
        bytes[e.offset + 8 + k] = static_cast<unsigned char>(value >> (8 * k));
      expected.push_back({targets[next - 1], 0x1000 + f->section->offset_in_output + e.new_offset});
    }
    ASSERT_TRUE(elf_write_eh_frame(out.file, &out.context, f->section, bytes.data()));
  }
  ASSERT_EQ(next, 3u);
  ASSERT_TRUE(elf_write_eh_frame_hdr(out.file, &out.context));
  ASSERT_TRUE(out.finish());
  std::vector<unsigned char> bytes = out.written(".eh_frame_hdr");
  ASSERT_EQ(bytes.size(), 36u);
  // The top byte is widened before its shift: values here can be negative distances, whose top
  // byte 0xff shifted by 24 would overflow a signed int.
  auto word = [&](std::size_t at) {
    return static_cast<kaz_vma>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16
                                | static_cast<kaz_vma>(bytes[at + 3]) << 24);
  };
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4),
            (std::vector<unsigned char>{0x01, 0x1b, 0x03, 0x3b}));
  // This pointer is measured from its own address, 0x2004, so 0x1000 - 0x2004 wraps to 0xffffeffc.
  EXPECT_EQ(word(4), static_cast<kaz_vma>(0x1000 - 0x2000 - 4));
  EXPECT_EQ(word(8), 3u);
  std::sort(expected.begin(), expected.end());
  for (std::size_t i = 0; i < 3; i++) {
    // Rows are measured from the start of the header and sorted by code address: 0x2800, 0x2900
    // and 0x3000 become 0x800, 0x900 and 0x1000, so the second input's FDE lands between those of
    // the first.
    EXPECT_EQ(word(12 + 8 * i), expected[i].first - 0x2000) << i;
    EXPECT_EQ(word(16 + 8 * i), expected[i].second - 0x2000) << i;
  }
}

// Crafted frames: one CIE and one FDE for f, the CIE's augmentation and
// data given by each case.
std::string cie_and_fde(const std::string &augmentation, const std::string &cie_data,
                        const std::string &fde_data, const std::string &instructions = "")
{
  // The labels let the assembler work out the lengths, which exclude the length field itself. An
  // FDE's CIE pointer is the distance from the pointer field back to the start of the CIE, and
  // fde_start is the address of that field, hence "fde_start - cie".
  return "cie:\n  .long cie_end - cie_start\ncie_start:\n  .long 0\n  .byte 1\n"
         "  .asciz \"" + augmentation + "\"\n" + cie_data +
         (instructions.empty() ? "  .byte 0x0c,4,4\n" : instructions) +
         "cie_end:\nfde:\n  .long fde_end - fde_start\nfde_start:\n"
         "  .long fde_start - cie\n" + fde_data + "fde_end:\n";
}

// Code alignment 1, data alignment -4 and return-address register 8. Each takes one byte in
// LEB128, which the offsets worked out by hand below rely on.
const std::string plain_numbers = "  .uleb128 1\n  .sleb128 -4\n  .uleb128 8\n";

TEST(eh_frame, an_eh_augmentation_is_never_merged)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  std::string source =
      cie_and_fde("eh", "  .long 0\n" + plain_numbers, "  .long f\n  .long 1\n");
  placed_output out("eh_augmentation.out");
  frames a(out.open(crafted("eh1.o", source)));
  frames b(out.open(crafted("eh2.o", source)));
  ASSERT_NE(b.section, nullptr);
  EXPECT_FALSE(a.discard(out));
  EXPECT_FALSE(b.discard(out));
  // The frames were followed, so the lack of a merge is a decision about this augmentation and not
  // a failed parse.
  EXPECT_EQ(kaz_section_kind(b.section), kaz_contents_exception_frames);
  EXPECT_EQ(b.section->final_size, b.section->stored_size);
}

TEST(eh_frame, long_instructions_merge_only_when_equal)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  auto source = [](const std::string &last) {
    // The instructions are 59 zero bytes and one byte chosen by the case, 60 in all. A comparison
    // that stopped before the last byte would wrongly merge the differing pair.
    return cie_and_fde("zR", plain_numbers + "  .uleb128 1\n  .byte 0x1b\n",
                       "  .long f - .\n  .long 1\n  .uleb128 0\n",
                       "  .fill 59,1,0\n  .byte " + last + "\n");
  };
  for (const auto &[last, merged] : {std::pair{"0", true}, std::pair{"0x0a", false}}) {
    placed_output out(std::string("long_") + (merged ? "equal" : "different") + ".out");
    frames a(out.open(crafted("long_a.o", source("0"))));
    frames b(out.open(crafted(std::string("long_b") + (merged ? "0" : "a") + ".o", source(last))));
    ASSERT_NE(b.section, nullptr);
    EXPECT_FALSE(a.discard(out));
    EXPECT_EQ(b.discard(out), merged) << last;
    // A merge removes exactly the one CIE, here 77 bytes: 17 up to the end of the augmentation
    // data and 60 of instructions.
    EXPECT_EQ(b.section->stored_size - b.section->final_size,
              merged ? b.info()->entries[0].size : 0u)
        << last;
    EXPECT_GT(b.info()->entries[0].size, 4u + 50);
  }
}

TEST(eh_frame, a_shared_output_makes_absolute_addresses_relative)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  std::string source = cie_and_fde("zR", plain_numbers + "  .uleb128 1\n  .byte 0x00\n",
                                   "  .long f\n  .long 1\n  .uleb128 0\n");
  placed_output out("shared_relative.out", kaz_link_flags::shared_output);
  frames a(out.open(crafted("absolute.o", source)));
  ASSERT_NE(a.section, nullptr);
  // The rewrite swaps one 4-byte value for another, so the size stays and the result is false
  // although the entries are marked for a change.
  EXPECT_FALSE(a.discard(out));
  ASSERT_EQ(a.info()->count, 2u);
  const eh_entry &fde = a.info()->entries[1];
  EXPECT_NE(fde.bits & EH_ENTRY_MAKE_RELATIVE, 0u);
  // This answer differs from the 0xffffffff of a removed entry: the field is still there, but the
  // writer turns its value relative.
  EXPECT_EQ(kaz_elf_output_offset(out.file, &out.context, a.section, fde.offset + 8),
            0xfffffffeu);
  kaz_section *eh = out.section(".eh_frame", a.section->final_size, 0x1000);
  // A place other than 0 makes the input's own offset count in the relative value. The output
  // section grows by the same 0x10 bytes to hold it.
  placed_output::place(a.section, eh, 0x10);
  ASSERT_TRUE(kaz_store_section_size(out.file, eh, a.section->final_size + 0x10));
  ASSERT_TRUE(out.start());
  std::vector<unsigned char> bytes = contents_of(a.section);
  // The relocated absolute address of f.
  bytes[fde.offset + 8] = 0x00;
  bytes[fde.offset + 9] = 0x40;
  ASSERT_TRUE(elf_write_eh_frame(out.file, &out.context, a.section, bytes.data()));
  // Offset 16 of the encoding byte: length, id, version, "zR" with its NUL, three one-byte numbers
  // and the length of the augmentation data.
  std::uint32_t r_byte = 4 + 4 + 1 + 3 + 3 + 1;
  std::uint32_t at = fde.offset + 8;
  ASSERT_TRUE(out.finish());
  std::vector<unsigned char> written = out.written(".eh_frame");
  EXPECT_EQ(written[0x10 + r_byte], 0x10);
  // The CIE takes 20 bytes, so the address field is at 28 in the input and at 0x102c in memory;
  // 0x4000 - 0x102c gives 0x2fd4.
  kaz_vma relative = 0x4000 - (0x1000 + 0x10 + at);
  EXPECT_EQ(written[0x10 + at] | written[0x10 + at + 1] << 8 | written[0x10 + at + 2] << 16
                | static_cast<kaz_vma>(written[0x10 + at + 3]) << 24,
            relative);
}

TEST(eh_frame, fdes_behind_a_merged_cie_are_made_relative_too)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  // The second input's CIE merges into the first's, whose "R" byte turns
  // PC-relative: its FDEs must be rewritten to match.
  std::string source = cie_and_fde("zR", plain_numbers + "  .uleb128 1\n  .byte 0x00\n",
                                   "  .long f\n  .long 1\n  .uleb128 0\n");
  placed_output out("shared_merged.out", kaz_link_flags::shared_output);
  frames a(out.open(crafted("absolute.o", source)));
  frames b(out.open(crafted("absolute2.o", source)));
  ASSERT_NE(b.section, nullptr);
  EXPECT_FALSE(a.discard(out));
  EXPECT_TRUE(b.discard(out));
  ASSERT_EQ(b.info()->count, 2u);
  EXPECT_NE(b.info()->entries[0].bits & EH_ENTRY_REMOVED, 0u);
  const eh_entry &fde = b.info()->entries[1];
  // The mark must be on the FDE itself, since the encoding byte it depends on now stands in the
  // other input.
  EXPECT_NE(fde.bits & EH_ENTRY_MAKE_RELATIVE, 0u);
  EXPECT_EQ(kaz_elf_output_offset(out.file, &out.context, b.section, fde.offset + 8),
            0xfffffffeu);
}

// Frames the parser does not follow: the section stays as it is and the
// search table is off.
struct unedited_case {
  const char *label;
  std::string frames;
};

std::vector<unedited_case> unedited_cases()
{
  std::string fde = "  .long f - .\n  .long 1\n  .uleb128 0\n";
  std::string numbers_r = plain_numbers + "  .uleb128 1\n  .byte 0x1b\n";
  // Some of the counts: in the wrong-pointer case the CIE takes 16 bytes, so the FDE's pointer
  // field is at 20 and must hold 20; 24 aims 4 bytes before the section. In the case without a
  // NUL, length 8 covers the id, the version and three letters, leaving no room for one. In the
  // last case each 0x81 has the continuation bit set, so the number has not ended when the CIE
  // does.
  return {
      {"an_unknown_letter", cie_and_fde("zX", plain_numbers + "  .uleb128 0\n", fde)},
      {"a_cie_length_of_all_ones", "  .long 0xffffffff\n  .long 0\n"},
      {"a_length_past_the_section", "  .long 100\n  .long 0\n  .byte 1,0\n"},
      {"an_fde_before_any_cie", "  .long 12\n  .long 4\n  .long f - .\n  .long 1\n"},
      {"a_wrong_cie_pointer",
       "cie:\n  .long 12\n  .long 0\n  .byte 1,0,1,0x7c,8,0x0c,4,4\n"
       "  .long 12\n  .long 24\n  .long f - .\n  .long 1\n"},
      {"an_augmentation_of_40_letters",
       cie_and_fde(std::string(40, 'L'), plain_numbers + "  .uleb128 0\n", fde)},
      {"an_encoding_of_width_0",
       cie_and_fde("zR", plain_numbers + "  .uleb128 1\n  .byte 0x05\n", fde)},
      {"an_augmentation_without_its_nul",
       "  .long 8\n  .long 0\n  .byte 1\n  .ascii \"zRz\"\n"},
      {"a_number_that_runs_past_the_cie",
       "  .long 9\n  .long 0\n  .byte 1,0,0x81,0x81,0x81\n"},
  };
}

class unedited : public ::testing::TestWithParam<unedited_case> {};

TEST_P(unedited, frames_stay_as_they_are)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  const unedited_case &c = GetParam();
  std::string path = crafted(std::string(c.label) + ".o", c.frames);
  ASSERT_FALSE(path.empty());
  placed_output out(std::string(c.label) + ".out");
  frames a(out.open(path));
  ASSERT_NE(a.section, nullptr);
  elf_eh_frame_info &state = out.table()->eh_frame_info;
  // Switched on by hand, so that the check after discard can see it being switched off.
  state.want_table = true;
  EXPECT_FALSE(a.discard(out));
  EXPECT_NE(kaz_section_kind(a.section), kaz_contents_exception_frames);
  EXPECT_FALSE(state.want_table);
  // No CIE of this input may be left behind for a later input to merge with.
  EXPECT_EQ(state.last_cie.length, 0u);
  // Written whole.
  kaz_section *eh = out.section(".eh_frame", a.section->stored_size);
  placed_output::place(a.section, eh, 0);
  ASSERT_TRUE(out.start());
  std::vector<unsigned char> bytes = contents_of(a.section);
  // The writer is still called for a section it has no entries for, and must then put out the
  // bytes as they came.
  ASSERT_TRUE(elf_write_eh_frame(out.file, &out.context, a.section, bytes.data()));
  ASSERT_TRUE(out.finish());
  EXPECT_EQ(out.written(".eh_frame"), bytes);
}

INSTANTIATE_TEST_SUITE_P(cases, unedited, ::testing::ValuesIn(unedited_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
