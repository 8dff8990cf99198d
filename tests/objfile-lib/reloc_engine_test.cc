// The relocation engine on hand-made sections: overflow limits, the
// pc-relative store, undefined symbols, negated fields, fields at the end
// of their section, relocatable output, the field helper, howto lookup and
// the names of the relocation codes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz.h"
#include "symbol_test_support.h"

namespace {

using symbol_test::caught_reports;
using symbol_test::report_catcher;

// A bare little-endian i386 file, one 16-byte section at address 0 and a
// symbol in it.
struct engine_setup {
  kaz_file file{};
  kaz_section section{};
  kaz_symbol symbol{};
  // A relocation reaches its symbol through a pointer to a pointer, so tests pass &slot. It points
  // into this same object, so a copied setup would still refer to the symbol of the original.
  kaz_symbol *slot = &symbol;
  std::vector<unsigned char> bytes = std::vector<unsigned char>(16, 0);

  engine_setup()
  {
    file.file_vector = &kaz_elf32_i386_vector;
    file.arch_record = &kaz_unknown_arch;
    section.section_name = ".text";
    section.final_size = 16;
    section.stored_size = 16;
    // The section is its own output section, at address 0 and offset 0, so an address in the
    // output equals the offset in the section until a test changes offset_in_output.
    section.output_section_of = &section;
    symbol.symbol_name = "target";
    symbol.symbol_section = &section;
  }
  std::uint32_t word(std::size_t at) const { return kaz_load_le32(&bytes[at]); }
  std::uint16_t half(std::size_t at) const { return kaz_load_le16(&bytes[at]); }
  // A null output asks for the final value to be stored in bytes; a file given as output asks for
  // relocatable output, where the relocation record is updated as well.
  kaz_reloc_status perform(kaz_reloc &relocation, kaz_file *output = nullptr)
  {
    return kaz_perform_relocation(&file, &relocation, bytes.data(), &section, output, nullptr);
  }
};

constexpr kaz_howto plain_howto(int size_code, unsigned bits, kaz_overflow_kind overflow,
                                std::uint32_t mask, bool pc_relative = false)
{
  // The mask is passed twice, so the bits already in the field are added in and the same bits
  // receive the result. The addend counts as in place; a test that needs otherwise changes its
  // copy.
  return {1, 0, size_code, bits, pc_relative, 0, overflow, nullptr, "test", true, mask, mask,
          pc_relative};
}

struct overflow_case {
  kaz_overflow_kind kind;
  unsigned bits;
  // Kept in 64 bits so that -1 and 0xffffffff can both be written plainly in the table; the check
  // itself gets the low 32 bits.
  std::int64_t value;
  bool overflows;
};

TEST(reloc_engine, overflow_limits_of_each_kind)
{
  // With 8 bits, signed takes -128 to 127, unsigned takes 0 to 255, and bitfield takes -256 to
  // 255, wider than either. A bitfield of 0 bits accepts the large value too.
  const std::vector<overflow_case> cases = {
      {overflow_bitfield, 32, 0xffffffff, false}, {overflow_bitfield, 32, 0x80000000, false},
      {overflow_bitfield, 32, 0, false},          {overflow_signed, 8, 127, false},
      {overflow_signed, 8, 128, true},            {overflow_signed, 8, -128, false},
      {overflow_signed, 8, -129, true},           {overflow_unsigned, 8, 255, false},
      {overflow_unsigned, 8, 256, true},          {overflow_unsigned, 8, -1, true},
      {overflow_bitfield, 8, -256, false},        {overflow_bitfield, 8, 255, false},
      {overflow_bitfield, 8, 256, true},          {overflow_bitfield, 8, -257, true},
      {overflow_signed, 16, 32767, false},        {overflow_signed, 16, -32769, true},
      {overflow_none, 8, 0x12345678, false},      {overflow_bitfield, 0, 0x12345678, false},
  };
  for (const overflow_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.bits) + ": " +
                 std::to_string(c.value));
    // Negative values wrap to their 32-bit form: -129 becomes 0xffffff7f, which the signed check
    // must still see as just below -128.
    auto value = static_cast<std::uint32_t>(c.value);
    EXPECT_EQ(kaz_check_overflow(c.kind, c.bits, 0, 32, value),
              c.overflows ? kaz_reloc_overflow : kaz_reloc_ok);
  }
}

TEST(reloc_engine, a_pc_relative_field_holds_the_distance_from_its_place)
{
  // R_386_PC32 at offset 4 against a symbol at 0x100 of the same section,
  // addend -4: 0x100 - 4 - 4, plus what the field held.
  for (std::uint32_t previous : {0u, 0x10u}) {
    engine_setup s;
    s.symbol.symbol_value = 0x100;
    kaz_store_le32(previous, &s.bytes[4]);
    kaz_reloc relocation{&s.slot, 4, -4, &elf_i386_howto_table[2]};
    EXPECT_EQ(s.perform(relocation), kaz_reloc_ok);
    // 0x100 - 4 - 4 is 0xF8, and with 0x10 already in the field the result is 0x108: the old
    // contents act as a second addend.
    EXPECT_EQ(s.word(4), 0xF8u + previous);
    // With no output file the addend is used up and set to 0, while the offset stays as it was.
    EXPECT_EQ(relocation.reloc_addend, 0);
    EXPECT_EQ(relocation.reloc_offset, 4u);
  }
}

TEST(reloc_engine, an_undefined_symbol_is_reported_and_still_patched)
{
  engine_setup s;
  s.symbol.symbol_section = &kaz_und_section;
  kaz_store_le32(0x20, &s.bytes[0]);
  kaz_reloc relocation{&s.slot, 0, 5, &elf_i386_howto_table[1]};
  EXPECT_EQ(s.perform(relocation), kaz_reloc_undefined);
  // The undefined symbol counts as 0, so the field gets 0x20 + 5. The status reports the problem
  // but does not stop the store.
  EXPECT_EQ(s.word(0), 0x25u);

  // A weak one is no problem.
  s.symbol.symbol_flags = SYM_WEAK;
  kaz_reloc weak{&s.slot, 8, 1, &elf_i386_howto_table[1]};
  EXPECT_EQ(s.perform(weak), kaz_reloc_ok);
  EXPECT_EQ(s.word(8), 1u);
}

TEST(reloc_engine, an_overflowing_field_keeps_its_truncated_value)
{
  engine_setup s;
  s.symbol.symbol_value = 0x1ff;
  kaz_reloc relocation{&s.slot, 2, 0, &elf_i386_howto_table[19]};  // R_386_8
  EXPECT_EQ(s.perform(relocation), kaz_reloc_overflow);
  // Only the low byte of 0x1ff is stored, and the zero in the next byte shows that the ninth bit
  // did not spill over.
  EXPECT_EQ(s.bytes[2], 0xff);
  EXPECT_EQ(s.bytes[3], 0);
}

TEST(reloc_engine, negative_size_codes_store_the_negated_value)
{
  // The sign of the size code asks for negation and its magnitude gives the width: -1 is a
  // two-byte field and -2 a four-byte one. A value of 3 is thus stored as 0xfffd or 0xfffffffd.
  const kaz_howto two = plain_howto(-1, 16, overflow_bitfield, 0xffff);
  const kaz_howto four = plain_howto(-2, 32, overflow_bitfield, 0xffffffff);
  engine_setup s;
  s.symbol.symbol_value = 3;
  kaz_reloc half{&s.slot, 0, 0, &two};
  kaz_reloc word{&s.slot, 4, 0, &four};
  EXPECT_EQ(s.perform(half), kaz_reloc_ok);
  EXPECT_EQ(s.perform(word), kaz_reloc_ok);
  EXPECT_EQ(s.half(0), 0xfffdu);
  EXPECT_EQ(s.half(2), 0u);
  EXPECT_EQ(s.word(4), 0xfffffffdu);
  EXPECT_EQ(kaz_get_reloc_size(&two), 2u);

  // The field helper negates the same way.
  EXPECT_EQ(_kaz_relocate_contents(&two, &s.file, 5, &s.bytes[8]), kaz_reloc_ok);
  // 0 - 5 in 16 bits is 0xfffb.
  EXPECT_EQ(s.half(8), 0xfffbu);
}

TEST(reloc_engine, field_sizes_by_size_code)
{
  // The codes are not byte counts: code 3 is a field of no bytes, 4 means eight bytes and 8 means
  // sixteen.
  const std::vector<std::pair<int, unsigned>> sizes = {{0, 1}, {1, 2}, {2, 4}, {3, 0},
                                                       {4, 8}, {8, 16}, {-1, 2}, {-2, 4}};
  for (auto [code, bytes] : sizes) {
    const kaz_howto howto = plain_howto(code, 8, overflow_none, 0);
    EXPECT_EQ(kaz_get_reloc_size(&howto), bytes) << code;
  }
}

TEST(reloc_engine, a_field_past_the_end_of_its_section_is_out_of_range)
{
  // At 13 to 15 the four-byte field starts inside the 16-byte section but runs past it, and 16 is
  // the end itself. 0xfffffffc + 4 wraps to 0 in 32 bits, so a check that adds before comparing
  // would let it through.
  for (kaz_vma offset : {13u, 14u, 15u, 16u, 0xfffffffcu}) {
    SCOPED_TRACE(offset);
    engine_setup s;
    s.symbol.symbol_value = 0x11223344;
    kaz_reloc relocation{&s.slot, offset, 0, &elf_i386_howto_table[1]};
    EXPECT_EQ(s.perform(relocation), kaz_reloc_out_of_range);
    // A field that fits only in part must not be written in part.
    EXPECT_EQ(s.bytes, std::vector<unsigned char>(16, 0));
    EXPECT_EQ(kaz_link_relocate_field(&elf_i386_howto_table[1], &s.file, &s.section,
                                      s.bytes.data(), offset, 1, 0),
              kaz_reloc_out_of_range);
    EXPECT_EQ(s.bytes, std::vector<unsigned char>(16, 0));
  }
  // The last whole word still fits.
  engine_setup s;
  s.symbol.symbol_value = 0x11223344;
  kaz_reloc last{&s.slot, 12, 0, &elf_i386_howto_table[1]};
  EXPECT_EQ(s.perform(last), kaz_reloc_ok);
  EXPECT_EQ(s.word(12), 0x11223344u);
  EXPECT_EQ(kaz_link_relocate_field(&elf_i386_howto_table[1], &s.file, &s.section, s.bytes.data(),
                                    12, 1, 2),
            kaz_reloc_ok);
  // The field helper adds to what the first relocation stored: 0x11223344 + 1 + 2.
  EXPECT_EQ(s.word(12), 0x11223347u);
}

TEST(reloc_engine, relocatable_output_moves_the_relocation_with_its_section)
{
  // The symbol's section lands at 0x10 of an output section at 0x100; the
  // relocated section at 8 of its own.
  engine_setup s;
  kaz_section output{};
  output.section_vma = 0x100;
  kaz_section home{};
  home.output_section_of = &output;
  home.offset_in_output = 0x10;
  s.symbol.symbol_section = &home;
  s.symbol.symbol_value = 4;
  s.section.offset_in_output = 8;
  kaz_file out{};
  out.file_vector = &kaz_elf32_i386_vector;

  const kaz_howto in_place = plain_howto(2, 32, overflow_bitfield, 0xffffffff);
  kaz_reloc relocation{&s.slot, 4, 0, &in_place};
  EXPECT_EQ(s.perform(relocation, &out), kaz_reloc_ok);
  // The record moves by the section's own offset, 4 + 8. The value is 0x100 + 0x10 + 4 = 0x114 and
  // goes both into the addend and into the bytes, still at input offset 4.
  EXPECT_EQ(relocation.reloc_offset, 12u);
  EXPECT_EQ(relocation.reloc_addend, 0x114);
  EXPECT_EQ(s.word(4), 0x114u);

  // A howto whose addend is not in place only moves the record.
  kaz_howto separate = in_place;
  separate.addend_in_place = false;
  kaz_reloc kept{&s.slot, 8, 1, &separate};
  EXPECT_EQ(s.perform(kept, &out), kaz_reloc_ok);
  EXPECT_EQ(kept.reloc_offset, 16u);
  // 0x10 + 4 + 1: the symbol's place within the output section plus the old addend. Unlike the
  // in-place case, the output section's address 0x100 is not included.
  EXPECT_EQ(kept.reloc_addend, 0x15);
  EXPECT_EQ(s.word(8), 0u);

  // Against an absolute symbol only the place moves.
  s.symbol.symbol_section = &kaz_abs_section;
  kaz_reloc absolute{&s.slot, 0, 7, &in_place};
  EXPECT_EQ(s.perform(absolute, &out), kaz_reloc_ok);
  EXPECT_EQ(absolute.reloc_offset, 8u);
  // The field stays zero even though this howto keeps its addend in place.
  EXPECT_EQ(s.word(0), 0u);
}

TEST(reloc_engine, applying_in_place_writes_into_the_output_bytes)
{
  engine_setup s;
  s.symbol.symbol_value = 0x40;
  s.section.offset_in_output = 8;
  const kaz_howto in_place = plain_howto(2, 32, overflow_bitfield, 0xffffffff);
  // The buffer holds the section's bytes from offset 4 on.
  std::vector<unsigned char> window(12, 0);
  // Index 4 of the window is section offset 8, the place the relocation names, because the window
  // starts at offset 4.
  kaz_store_le32(2, &window[4]);
  kaz_reloc relocation{&s.slot, 8, 0, &in_place};
  EXPECT_EQ(kaz_apply_reloc_in_place(&s.file, &relocation, window.data(), 4, &s.section, nullptr),
            kaz_reloc_ok);
  // The symbol's section moved by 8 as well.
  EXPECT_EQ(kaz_load_le32(&window[4]), 0x4au);
  EXPECT_EQ(relocation.reloc_offset, 16u);
  EXPECT_EQ(relocation.reloc_addend, 0x48);

  // Before the window or past the section: out of range, nothing written.
  std::vector<unsigned char> before = window;
  // Offset 0 lies before the window's start at 4; at 13 the four-byte field would end at 17, past
  // the 16-byte section.
  for (kaz_vma offset : {0u, 13u}) {
    kaz_reloc outside{&s.slot, offset, 0, &in_place};
    EXPECT_EQ(kaz_apply_reloc_in_place(&s.file, &outside, window.data(), 4, &s.section, nullptr),
              kaz_reloc_out_of_range);
  }
  EXPECT_EQ(window, before);
}

TEST(reloc_engine, the_field_helper_checks_the_addend_it_finds)
{
  // An 8-bit signed field holding -128 cannot take another -1.
  engine_setup s;
  const kaz_howto byte = plain_howto(0, 8, overflow_signed, 0xff);
  s.bytes[0] = 0x80;
  EXPECT_EQ(_kaz_relocate_contents(&byte, &s.file, 0xffffffff, &s.bytes[0]), kaz_reloc_overflow);
  // -128 - 1 is -129, whose low byte is 0x7f. As in the main engine, the truncated value is stored
  // despite the overflow.
  EXPECT_EQ(s.bytes[0], 0x7f);
  s.bytes[1] = 0x10;
  EXPECT_EQ(_kaz_relocate_contents(&byte, &s.file, 0x20, &s.bytes[1]), kaz_reloc_ok);
  EXPECT_EQ(s.bytes[1], 0x30);
  // Unsigned: 200 + 100 does not fit a byte.
  const kaz_howto unsigned_byte = plain_howto(0, 8, overflow_unsigned, 0xff);
  s.bytes[2] = 200;
  EXPECT_EQ(_kaz_relocate_contents(&unsigned_byte, &s.file, 100, &s.bytes[2]),
            kaz_reloc_overflow);
}

TEST(reloc_engine, howto_lookup_by_library_code)
{
  engine_setup s;
  const kaz_howto *pc8 = kaz_howto_lookup(&s.file, KAZ_RELOC_8_PCREL);
  ASSERT_NE(pc8, nullptr);
  EXPECT_STREQ(pc8->howto_name, "R_386_PC8");
  EXPECT_EQ(pc8->overflow_kind, overflow_signed);
  // The constructor code has no howto of its own in this vector and resolves to the plain 32-bit
  // one.
  const kaz_howto *ctor = kaz_howto_lookup(&s.file, KAZ_RELOC_CTOR);
  ASSERT_NE(ctor, nullptr);
  EXPECT_STREQ(ctor->howto_name, "R_386_32");
  for (unsigned code : {0u, 3u, 46u, 776u, 1000u})
    EXPECT_EQ(kaz_howto_lookup(&s.file, code), nullptr) << code;

  // Must be in place before the default lookup runs, since the test counts the reports: none for
  // the code it knows, one for the code it refuses.
  report_catcher catcher;
  const kaz_howto *constructor = kaz_default_howto_lookup(&s.file, 334);
  ASSERT_NE(constructor, nullptr);
  EXPECT_STREQ(constructor->howto_name, "VRT32");
  EXPECT_TRUE(caught_reports().empty());
  EXPECT_EQ(kaz_default_howto_lookup(&s.file, KAZ_RELOC_32), nullptr);
  EXPECT_EQ(caught_reports().size(), 1u);
}

TEST(reloc_engine, relocation_code_names)
{
  // Literal numbers are used here so that a shift in the numbering of the codes makes the test
  // fail.
  EXPECT_STREQ(kaz_reloc_code_name(334), "KAZ_RELOC_CTOR");
  EXPECT_STREQ(kaz_reloc_code_name(13), "KAZ_RELOC_8_PCREL");
  EXPECT_STREQ(kaz_reloc_code_name(203), "KAZ_RELOC_386_TLS_TPOFF32");
  EXPECT_STREQ(kaz_reloc_code_name(KAZ_RELOC_26), "KAZ_RELOC_26");
  // Numbers without a name, whether gaps or past the last code, give null, so a caller must check
  // before printing.
  for (unsigned code : {0u, 4u, 100u, 776u, 777u})
    EXPECT_EQ(kaz_reloc_code_name(code), nullptr) << code;
}

} // namespace
