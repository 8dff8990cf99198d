// OS ABIs: the generic ELF sniffer on clang-built objects whose
// identification bytes are patched here (EI_OSABI, the padding) and whose
// notes come from assembler rows, damaged notes included; the rules between
// generic and architecture-specific sniffers; the handler a builder
// applies; and the selection of a vector for a program file.

#include "arch/osabi.h"
#include "arch_test_world.h"

#include "core/capture_fixture.h"
#include "objfile-lib/elf_test_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Answers of the test sniffers: generic and i386-specific ones registered
// in the order generic, specific, generic, specific, and two that must
// never be asked.  0 is "cannot tell", so they are silent unless a test
// sets them.
int answer_generic_old = 0;
int answer_specific_old = 0;
int answer_generic_new = 0;
int answer_specific_new = 0;
int answer_other_arch = 0;
int answer_other_flavour = 0;

// What the test handler saw.
wyrarch *handled_vector = nullptr;
int handled_osabi = -1;

// Fills the shared sniffer registry for the tests. The sniffer lambdas capture nothing and read
// the answer variables when called, so a test changes what a sniffer says by assigning a variable,
// without registering again.
void register_osabi_test_world()
{
  arch_world::register_arch_test_world();
  static bool done = false;
  // Registration adds to lists that outlive a test, so it must happen once per process. A second
  // pass would make each answer arrive twice, which the lookup reports as conflicting matches, and
  // would register the SVR4 handler again, which is refused as a duplicate.
  if (done)
    return;
  done = true;
  // The order of these calls is part of the tests: the lookup asks the sniffer registered last
  // first, so the "new" pair is asked before the "old" pair.
  add_osabi_sniffer(0, kaz_format_family::elf, [](kaz_file *) { return answer_generic_old; });
  add_osabi_sniffer(kaz_arch_i386, kaz_format_family::elf, [](kaz_file *) { return answer_specific_old; });
  add_osabi_sniffer(0, kaz_format_family::elf, [](kaz_file *) { return answer_generic_new; });
  add_osabi_sniffer(kaz_arch_i386, kaz_format_family::elf, [](kaz_file *) { return answer_specific_new; });
  add_osabi_sniffer(1, kaz_format_family::elf, [](kaz_file *) { return answer_other_arch; });
  // The fixtures are ELF objects, so a sniffer for the COFF flavour must stay out of their
  // lookups.
  add_osabi_sniffer(0, kaz_format_family::coff, [](kaz_file *) { return answer_other_flavour; });
  // A 64-bit machine, so that no 32-bit i386 vector is compatible with it.
  wyrarch_register_osabi(kaz_arch_i386, kaz_mach_x86_64, osabi_svr4, [](arch_selection_info info, wyrarch *arch) {
    // The vector's address tells a test that the handler ran, and for which vector; the OS ABI
    // shows that the selection info was passed along.
    handled_vector = arch;
    handled_osabi = info.osabi;
  });
}

// The rows of one ELF note.
std::string note_rows(std::uint32_t name_size, std::uint32_t description_size, std::uint32_t type,
                      const std::string &name_rows, const std::string &description_rows)
{
  // The sizes are written as given and never computed from the rows, so a caller can state sizes
  // that disagree with the data. The second alignment pads the name to four bytes: "NetBSD" with
  // its NUL takes 7 bytes and the description starts after 8.
  return "  .p2align 2\n  .long " + std::to_string(name_size) + "\n  .long " +
         std::to_string(description_size) + "\n  .long " + std::to_string(type) + "\n" + name_rows +
         "  .p2align 2\n" + description_rows;
}

std::string abi_tag_note(std::uint32_t os_number)
{
  // The name size 4 counts "ZUB" and its NUL, and the description size 16 covers four 32-bit
  // words, of which the first is the OS number. With the 12-byte header the note takes 32 bytes.
  return note_rows(4, 16, 1, "  .asciz \"ZUB\"\n", "  .long " + std::to_string(os_number) + ", 2, 6, 0\n");
}

// An i386 relocatable object with a function and the given note sections.
std::string object_source(const std::vector<std::pair<std::string, std::string>> &sections)
{
  std::string source = "  .text\n  .globl f\nf:\n  ret\n";
  // Sections are emitted in the order of the vector, which the cases about an earlier or later
  // match depend on. The @note type marks each as a note section whatever its name.
  for (const auto &[name, rows] : sections)
    source += "  .section " + name + ",\"a\",@note\n" + rows;
  return source;
}

std::string build_object(const std::string &name, const std::string &source)
{
  // With -m32 the object is a 32-bit i386 one, which brings the i386 sniffers into play; with -c
  // nothing is linked, so no linker adds or merges notes. An empty result means the build failed.
  return elf_test::build(name, "s", source, "clang -m32 -c -x assembler -o %o %s");
}

// A copy of PATH with EI_OSABI and the identification padding replaced.
std::string patched_copy(const std::string &path, const std::string &name, unsigned char osabi,
                         const std::string &padding = std::string(8, '\0'))
{
  std::string bytes = read_whole_file(path);
  // The identification takes the first 16 bytes of an ELF file: EI_OSABI is byte 7 and the padding
  // bytes 8 to 15. A shorter file, such as one that could not be read, gives an empty path.
  if (bytes.size() < 16)
    return "";
  bytes[7] = static_cast<char>(osabi);
  // The padding must be exactly 8 bytes long, as a different length would shift the rest of the
  // file and break the offsets in its header.
  bytes.replace(8, 8, padding);
  return elf_test::fixture_dir().write(name, bytes);
}

class osabi_fixture : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    register_osabi_test_world();
    // Skipping here keeps the test body from running, also for tests that build no object.
    // TearDown still runs after a skip, so it must cope with a test that changed nothing.
    if (!elf_test::have_tool("clang") || !elf_test::have_tool("llvm-readelf"))
      GTEST_SKIP() << "clang and llvm-readelf build and check the fixtures";
  }

  void TearDown() override
  {
    // The answers and the user settings are globals that outlive the test. An answer left set
    // would add a match to the lookups of the next test.
    answer_generic_old = answer_specific_old = answer_generic_new = answer_specific_new = 0;
    answer_other_arch = answer_other_flavour = 0;
    // Clearing the mode is enough: user_osabi_value may keep its last value, because the lookup
    // ignores it in mode 0.
    user_osabi_mode = 0;
    byte_order_auto = 1;
    architecture_auto = 1;
    capture_fixture::TearDown();
  }

  // The identification bytes and the notes as llvm-readelf shows them.
  static std::string readelf_magic(const std::string &path)
  {
    // The result starts at the first identification byte, so byte N stands at offset 3 * N: two
    // hex digits and a blank each. The checks on EI_OSABI and the padding count on this.
    for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readelf -h " + path)))
      if (line.find("Magic:") != std::string::npos)
        return line.substr(line.find("7f"));
    return "";
  }
  static std::string readelf_notes(const std::string &path)
  {
    return elf_test::run("llvm-readelf --notes " + path);
  }
};

// One object to build, the bytes to patch into it and the expected answer. An empty readelf_owner
// means there is no note to check with llvm-readelf.
struct sniff_case {
  const char *what;
  std::vector<std::pair<std::string, std::string>> sections;
  unsigned char ei_osabi;
  std::string padding;
  // What llvm-readelf must show of the notes: owner and data size.
  std::string readelf_owner;
  std::string readelf_size;
  int osabi;
};

TEST_F(osabi_fixture, ElfSnifferReadsTheIdentificationThenTheNotes)
{
  const std::string zero(8, '\0');
  // The cases fix an order of precedence: a known EI_OSABI decides alone, then the notes, then the
  // padding. A padding of std::string("FreeBSD", 8) takes the literal's NUL as its eighth byte;
  // "FreeBSDx" has the same letters but no NUL, and does not match.
  const std::vector<sniff_case> cases = {
      {"no notes, no padding", {}, 0, zero, "", "", osabi_none},
      {"EI_OSABI 3 wins without reading the notes", {{".note.ABI-tag", abi_tag_note(1)}}, 3, zero,
       "ZUB", "0x00000010", osabi_zub_linux},
      // Read, this note would warn of its unknown OS number.
      {"EI_OSABI 3 never reads a damaged note", {{".note.ABI-tag", abi_tag_note(9)}}, 3, zero, "ZUB",
       "0x00000010", osabi_zub_linux},
      {"EI_OSABI 1", {}, 1, zero, "", "", osabi_hpux_elf},
      {"EI_OSABI 2", {}, 2, zero, "", "", osabi_netbsd_elf},
      {"EI_OSABI 4", {}, 4, zero, "", "", osabi_zub_mevo},
      {"EI_OSABI 6", {}, 6, zero, "", "", osabi_solaris},
      {"EI_OSABI 9", {}, 9, zero, "", "", osabi_freebsd_elf},
      {"an unlisted EI_OSABI is unknown", {}, 97, zero, "", "", osabi_none},
      {"ABI tag, OS 0", {{".note.ABI-tag", abi_tag_note(0)}}, 0, zero, "ZUB", "0x00000010", osabi_zub_linux},
      {"ABI tag, OS 1", {{".note.ABI-tag", abi_tag_note(1)}}, 0, zero, "ZUB", "0x00000010", osabi_zub_mevo},
      {"ABI tag, OS 2", {{".note.ABI-tag", abi_tag_note(2)}}, 0, zero, "ZUB", "0x00000010", osabi_solaris},
      {"ABI tag with a 12-byte description is ignored",
       {{".note.ABI-tag", note_rows(4, 12, 1, "  .asciz \"ZUB\"\n", "  .long 1, 2, 6\n")}}, 0, zero, "ZUB",
       "0x0000000c", osabi_none},
      {"ABI tag of another type is ignored",
       {{".note.ABI-tag", note_rows(4, 16, 2, "  .asciz \"ZUB\"\n", "  .long 1, 2, 6, 0\n")}}, 0, zero, "ZUB",
       "0x00000010", osabi_none},
      {"FreeBSD note", {{".note.ABI-tag", note_rows(8, 4, 1, "  .asciz \"FreeBSD\"\n", "  .long 460002\n")}},
       0, zero, "FreeBSD", "0x00000004", osabi_freebsd_elf},
      {"NetBSD note",
       {{".note.netbsd.ident", note_rows(7, 4, 1, "  .asciz \"NetBSD\"\n", "  .long 199905\n")}}, 0, zero,
       "NetBSD", "0x00000004", osabi_netbsd_elf},
      {"NetBSD note in the ABI-tag section is not one",
       {{".note.ABI-tag", note_rows(7, 4, 1, "  .asciz \"NetBSD\"\n", "  .long 199905\n")}}, 0, zero,
       "NetBSD", "0x00000004", osabi_none},
      {"the later matching section wins",
       {{".note.ABI-tag", abi_tag_note(2)},
        {".note.netbsd.ident", note_rows(7, 4, 1, "  .asciz \"NetBSD\"\n", "  .long 199905\n")}},
       0, zero, "NetBSD", "0x00000004", osabi_netbsd_elf},
      {"FreeBSD in the padding", {}, 0, std::string("FreeBSD", 8), "", "", osabi_freebsd_elf},
      {"FreeBSD in the padding without its NUL", {}, 0, "FreeBSDx", "", "", osabi_none},
      {"the padding only decides when nothing else did", {}, 2, std::string("FreeBSD", 8), "", "",
       osabi_netbsd_elf},
      // The first 128 bytes of a long section hold a whole note.
      {"a 500-byte section is judged on its first 128 bytes",
       {{".note.ABI-tag", abi_tag_note(1) + "  .zero 468\n"}}, 0, zero, "ZUB", "0x00000010", osabi_zub_mevo},
  };
  int index = 0;
  for (const sniff_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "sniff" + std::to_string(index++);
    std::string built = build_object(name + ".o", object_source(c.sections));
    ASSERT_FALSE(built.empty());
    // The patched bytes go to a file of their own, for instance sniff3.patched beside sniff3.o,
    // and the steps below use only the copy.
    std::string path = patched_copy(built, name + ".patched", c.ei_osabi, c.padding);
    std::string magic = readelf_magic(path);
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", c.ei_osabi);
    // EI_OSABI is byte 7, so its digits are at offset 21. This and the next checks prove the
    // fixture itself, so that a wrong answer below cannot come from a badly built file.
    EXPECT_EQ(magic.substr(21, 2), byte) << magic;
    std::string padding_hex;
    // Going through unsigned char keeps a byte above 0x7f from being sign-extended and printed
    // with more than two digits.
    for (unsigned char ch : c.padding) {
      std::snprintf(byte, sizeof byte, "%02x", ch);
      padding_hex += std::string(" ") + byte;
    }
    // Offset 23 is the blank before byte 8, and 8 bytes of a blank and two digits make 24
    // characters.
    EXPECT_EQ(magic.substr(23, 24), padding_hex) << magic;
    if (!c.readelf_owner.empty()) {
      std::string notes = readelf_notes(path);
      EXPECT_NE(notes.find("  " + c.readelf_owner + " "), std::string::npos) << notes;
      EXPECT_NE(notes.find(c.readelf_size), std::string::npos) << notes;
    }
    elf_test::file_ptr file = elf_test::open_object(path);
    ASSERT_NE(file, nullptr);
    clear_captured();
    EXPECT_EQ(elf_ident_osabi_sniffer(file.get()), c.osabi);
    // The test sniffers are silent here, so the lookup over the whole registry must pass on what
    // the ELF sniffer alone said.
    EXPECT_EQ(wyrarch_lookup_osabi(file.get()), c.osabi);
    // Silence is part of the result: in the case with EI_OSABI 3 and OS number 9, a warning here
    // would show that the note had been read after all.
    EXPECT_EQ(captured_err(), "");
  }
}

TEST_F(osabi_fixture, DamagedNotesGiveNoOsAbiAndNoCrash)
{
  // An intact tag takes 12 + 4 + 16 = 32 bytes; a description size of 64 already needs 80. The
  // huge sizes aim at sums that wrap in 32 bits: 0xFFFFFFFF rounded up to a multiple of four gives
  // 0, and so does 0xFFFFFFF0 + 16. The last row needs 12 + 4 + 200 = 216 bytes and has them, but
  // only 128 are looked at.
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"description beyond the section", note_rows(4, 64, 1, "  .asciz \"ZUB\"\n", "  .long 1, 2, 6, 0\n")},
      {"name beyond the section", note_rows(200, 16, 1, "  .asciz \"ZUB\"\n", "  .long 1, 2, 6, 0\n")},
      {"huge name size", note_rows(0xFFFFFFFF, 16, 1, "  .asciz \"ZUB\"\n", "  .long 1, 2, 6, 0\n")},
      {"huge description size", note_rows(4, 0xFFFFFFF0, 1, "  .asciz \"ZUB\"\n", "  .long 1, 2, 6, 0\n")},
      {"a 4-byte section", "  .long 4\n"},
      // Sizes that fit the section but not the 128 bytes read of it.
      {"description past the bytes read",
       note_rows(4, 200, 1, "  .asciz \"ZUB\"\n", "  .long 1, 2, 6, 0\n  .zero 184\n")},
  };
  int index = 0;
  for (const auto &[what, rows] : cases) {
    SCOPED_TRACE(what);
    std::string name = "damaged" + std::to_string(index++) + ".o";
    std::string path = build_object(name, object_source({{".note.ABI-tag", rows}}));
    ASSERT_FALSE(path.empty());
    elf_test::file_ptr file = elf_test::open_object(path);
    ASSERT_NE(file, nullptr);
    clear_captured();
    EXPECT_EQ(elf_ident_osabi_sniffer(file.get()), osabi_none);
    // A damaged note is passed over without a warning, unlike an intact one with an unknown OS
    // number.
    EXPECT_EQ(captured_err(), "");
  }
}

TEST_F(osabi_fixture, UnknownOsNumberIsAWarningNotAnInternalError)
{
  std::string path = build_object("unknown_os.o", object_source({{".note.ABI-tag", abi_tag_note(9)}}));
  ASSERT_FALSE(path.empty());
  elf_test::file_ptr file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  clear_captured();
  EXPECT_EQ(elf_ident_osabi_sniffer(file.get()), osabi_none);
  EXPECT_EQ(captured_err().find("internal-error"), std::string::npos) << captured_err();
  EXPECT_NE(captured_err().find("unknown OS number 9"), std::string::npos) << captured_err();
  EXPECT_TRUE(questions.empty());

  // An earlier match stays.
  path = build_object("unknown_after_known.o",
                      object_source({{".note.netbsd.ident",
                                      note_rows(7, 4, 1, "  .asciz \"NetBSD\"\n", "  .long 199905\n")},
                                     {".note.ABI-tag", abi_tag_note(9)}}));
  file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  // The NetBSD note comes first and sets the answer; the tag with OS number 9 after it gives none
  // and must not reset it.
  EXPECT_EQ(elf_ident_osabi_sniffer(file.get()), osabi_netbsd_elf);
}

TEST_F(osabi_fixture, SpecificSniffersBeatGenericOnesWhateverTheirOrder)
{
  // Without notes the ELF sniffer finds nothing in this object, so the answer variables alone
  // decide each lookup below.
  std::string path = build_object("plain.o", object_source({}));
  elf_test::file_ptr file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  kaz_file *f = file.get();

  answer_generic_old = osabi_solaris;
  EXPECT_EQ(wyrarch_lookup_osabi(f), osabi_solaris);
  answer_specific_new = osabi_netbsd_elf;  // asked before the generic one
  EXPECT_EQ(wyrarch_lookup_osabi(f), osabi_netbsd_elf);
  answer_specific_new = 0;
  answer_generic_old = 0;
  answer_specific_old = osabi_netbsd_elf;
  answer_generic_new = osabi_solaris;  // asked before the specific one
  EXPECT_EQ(wyrarch_lookup_osabi(f), osabi_netbsd_elf);

  // Sniffers of another architecture or flavour are never asked.
  answer_specific_old = answer_generic_new = 0;
  // If either sniffer were asked, its 99 would enter the lookup, and the result could not be a
  // plain osabi_none.
  answer_other_arch = answer_other_flavour = 99;
  EXPECT_EQ(wyrarch_lookup_osabi(f), osabi_none);
  answer_other_arch = answer_other_flavour = 0;

  // The user's choice holds whatever the file, and without one.
  user_osabi_mode = 2;
  user_osabi_value = osabi_djgpp;
  EXPECT_EQ(wyrarch_lookup_osabi(f), osabi_djgpp);
  EXPECT_EQ(wyrarch_lookup_osabi(nullptr), osabi_djgpp);
  user_osabi_mode = 0;
  // Without a file and without a user's choice the answer is -1, which differs from osabi_none,
  // the answer for a file that no sniffer recognizes.
  EXPECT_EQ(wyrarch_lookup_osabi(nullptr), -1);
}

TEST_F(osabi_fixture, ConflictingOrInvalidAnswersAreInternalErrors)
{
  std::string path = build_object("plain.o", object_source({}));
  elf_test::file_ptr file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  kaz_file *f = file.get();

  // Two specific matches are an error even when they agree, as both name NetBSD here.
  answer_specific_old = answer_specific_new = osabi_netbsd_elf;
  EXPECT_EQ(internal_error_of([f] { wyrarch_lookup_osabi(f); }),
            "wyrarch_lookup_osabi: multiple specific OS ABI match for architecture i386 flavour 5: "
            "first match \"NetBSD ELF\", second match \"NetBSD ELF\"");
  answer_specific_old = answer_specific_new = 0;
  // The message names the matches in the order they were asked: the newer sniffer's ZUB/Linux
  // comes first although the older one was registered before it.
  answer_generic_old = osabi_solaris;
  answer_generic_new = osabi_zub_linux;
  EXPECT_EQ(internal_error_of([f] { wyrarch_lookup_osabi(f); }),
            "wyrarch_lookup_osabi: multiple non-specific OS ABI match for architecture i386 flavour 5: "
            "first match \"ZUB/Linux\", second match \"Solaris\"");
  answer_generic_old = 0;
  // Answers out of range on either side are refused, 22 above and -1 below. The older generic
  // answer was cleared first, so that no conflict can be reported instead.
  answer_generic_new = 22;
  EXPECT_EQ(internal_error_of([f] { wyrarch_lookup_osabi(f); }),
            "wyrarch_lookup_osabi: invalid OS ABI (22) from sniffer for architecture i386 flavour 5");
  answer_generic_new = -1;
  EXPECT_EQ(internal_error_of([f] { wyrarch_lookup_osabi(f); }),
            "wyrarch_lookup_osabi: invalid OS ABI (-1) from sniffer for architecture i386 flavour 5");
}

TEST_F(osabi_fixture, HandlersRunForTheirOsAbiOnCompatibleVectorsOnly)
{
  // Builds a vector for one machine and OS ABI and returns it with its selection info, since the
  // handler call takes both. The caller frees the vector.
  auto vector_for = [](std::uint32_t machine, int osabi) {
    arch_selection_info info;
    clear_arch_selection_info(&info);
    info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, machine);
    info.byte_order = 1;
    info.osabi = osabi;
    return std::make_pair(info, new_wyrarch(&info, nullptr));
  };
  struct handler_case {
    std::uint32_t machine;
    int osabi;
    bool runs;
  };
  const std::vector<handler_case> cases = {
      {kaz_mach_x86_64, osabi_svr4, true},
      {kaz_mach_x86_64, osabi_none, false},
      {kaz_mach_x86_64, osabi_djgpp, false},
      // Compatible, but the pair's pick is the vector's own record.
      {kaz_mach_x86_64_intel, osabi_svr4, false},
      {kaz_mach_i8086, osabi_svr4, false},
  };
  for (const handler_case &c : cases) {
    auto [info, arch] = vector_for(c.machine, c.osabi);
    // Must be reset for each case: the vector of the previous case has been freed, and a new one
    // may get the same address, so a stale pointer could look like a handler run.
    handled_vector = nullptr;
    apply_osabi_handler(info, arch);
    EXPECT_EQ(handled_vector == arch, c.runs) << c.machine << " " << c.osabi;
    if (c.runs) {
      EXPECT_EQ(handled_osabi, c.osabi);
    }
    wyrarch_free(arch);
  }
}

TEST_F(osabi_fixture, RegistrationRefusals)
{
  osabi_init_ftype *nothing = [](arch_selection_info, wyrarch *) {};
  EXPECT_EQ(internal_error_of([&] { wyrarch_register_osabi(kaz_arch_i386, 0, osabi_none, nothing); }),
            "wyrarch_register_osabi: An attempt to register a handler for OS ABI \"none\" for "
            "architecture i386 was made.  The handler will not be registered");
  // Relies on the SVR4 handler that the fixture's registration installed for this same
  // architecture and machine.
  EXPECT_EQ(internal_error_of([&] { wyrarch_register_osabi(kaz_arch_i386, kaz_mach_x86_64, osabi_svr4, nothing); }),
            "wyrarch_register_osabi: A handler for OS ABI \"SVR4\" has already been registered for "
            "architecture i386:x86-64");
  // No architecture has the number 77, so the search for its record fails and the assertion stops
  // the registration.
  EXPECT_EQ(internal_error_of([&] { wyrarch_register_osabi(77, 0, osabi_svr4, nothing); }),
            "wyrarch_register_osabi: Assertion `arch_info' failed.");
}

TEST_F(osabi_fixture, NamesAndWords)
{
  EXPECT_STREQ(osabi_printable_name(osabi_none), "none");
  EXPECT_STREQ(osabi_printable_name(osabi_zub_linux), "ZUB/Linux");
  EXPECT_STREQ(osabi_printable_name(osabi_qnx_neutrino), "QNX Neutrino");
  EXPECT_STREQ(osabi_printable_name(osabi_invalid), "<invalid>");
  EXPECT_STREQ(osabi_printable_name(-1), "<invalid>");
  const char *const *words = osabi_choice_names();
  EXPECT_STREQ(words[0], "auto");
  EXPECT_STREQ(words[1], "default");
  EXPECT_STREQ(words[2], "none");
  // Each OS ABI with a handler appears once, however many handlers it has.
  int svr4 = 0;
  // The list of words ends with a null pointer. SVR4 is a good word to count because the fixture
  // registers a handler for it.
  for (const char *const *word = words; *word != nullptr; word++)
    svr4 += std::string(*word) == "SVR4";
  EXPECT_EQ(svr4, 1);
}

TEST_F(osabi_fixture, ProgramFileSelectsItsVector)
{
  std::string path = WYR_FIXTURE_DIR "/simple";
  elf_test::file_ptr file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  // Start from a vector that differs in every coordinate the file decides.
  ASSERT_EQ(wyrarch_update_p(arch_world::i386_request(0, osabi_freebsd_elf)), 1);
  // The request before this was big-endian with the FreeBSD OS ABI, so the little-endian order and
  // osabi_none below can only come from the file.
  update_wyrarch_from_file(file.get());
  EXPECT_STREQ(wyrarch_kaz_arch_info(current_wyrarch)->display_name, "i386");
  EXPECT_EQ(wyrarch_byte_order(current_wyrarch), 1);
  EXPECT_EQ(wyrarch_osabi(current_wyrarch), osabi_none);

  // A file the builder refuses leaves the vector.
  wyrarch *selected = current_wyrarch;
  arch_world::refuse_next = true;
  clear_captured();
  EXPECT_EQ(catch_kind([&] { update_wyrarch_from_file(file.get()); }), RETURN_ERROR);
  // TearDown does not touch this flag, so it is cleared here, before the next update has to
  // succeed.
  arch_world::refuse_next = false;
  EXPECT_EQ(last_error(), "Architecture of file not recognized.\n");
  EXPECT_EQ(current_wyrarch, selected);

  // What the user fixed stays: the big-endian i8086 vector, not the
  // little-endian i386 of the file.
  arch_selection_info fixed = arch_world::i386_request(0);
  fixed.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, kaz_mach_i8086);
  ASSERT_EQ(wyrarch_update_p(fixed), 1);
  // With both automatic settings off, the file may no longer change the byte order or the
  // architecture. TearDown turns them on again.
  byte_order_auto = 0;
  architecture_auto = 0;
  update_wyrarch_from_file(file.get());
  EXPECT_EQ(wyrarch_kaz_arch_info(current_wyrarch)->machine_code, kaz_mach_i8086);
  EXPECT_EQ(wyrarch_byte_order(current_wyrarch), 0);
}

}  // namespace
