// The i386 back end's relocation of an input section: thread-local access
// code rewritten for an executable and plain relocations, byte for byte
// against ld.lld's program of the same object placed the same way; the
// rewrites ld.lld has no oracle for against their defined bytes; and bad
// relocations (outside the section, a missing call, bad symbol indexes, a
// symbol whose section has no output) failing cleanly.

#include "objfile-lib/elf_i386_link.h"
#include "objfile-lib/kaz.h"
#include "elf_test_files.h"
#include "link_test_hooks.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using elf_test::file_ptr;

bool have_tools() { return elf_test::have_tool("clang") && elf_test::have_tool("ld.lld"); }

// The output sections carry the names of the input sections, which placed_link relies on to pair
// them. ".tdata" and ".tbss" are neighbours, so one thread-local segment covers both. The "=0"
// pads ".text" with zero bytes.
const char exe_script[] =
    "SECTIONS { . = 0x08049000; .text : { *(.text*) } =0 .rodata : { *(.rodata*) } "
    ".eh_frame_hdr : { *(.eh_frame_hdr) } .eh_frame : { *(.eh_frame) } . = ALIGN(0x1000); "
    ".tdata : { *(.tdata*) } .tbss : { *(.tbss*) } .data : { *(.data*) } "
    ".bss : { *(.bss*) *(COMMON) } }\n";

// Every access model an executable relaxes, and plain relocations.
const char tls_access_source[] = R"(
  .text
  .globl _start
_start:
  leal tx@TLSGD(,%ebx,1), %eax
  call ___tls_get_addr@PLT
  leal ty@TLSLDM(%ebx), %eax
  call ___tls_get_addr@PLT
  movl ty@DTPOFF(%eax), %eax
  movl tx@GOTNTPOFF(%ebx), %eax
  movl tx@GOTNTPOFF(%ebx), %ecx
  movl tx@INDNTPOFF, %eax
  movl tx@INDNTPOFF, %ecx
  addl tx@INDNTPOFF, %edx
  movl %gs:tx@NTPOFF, %eax
  subl $tx@TPOFF, %eax
  call helper
  movl $counter, %eax
  ret
helper:
  ret
  .section .tdata,"awT",@progbits
  .globl tx
  .p2align 2
tx:
  .long 1
  .section .tbss,"awT",@nobits
  .p2align 3
ty:
  .zero 8
  .data
counter:
  .long 5
)";

// The flag keeps the assembler from emitting the relaxable GOT relocation types, so the objects
// hold only the classic ones.
std::string assembled(const std::string &name, const std::string &source)
{
  return elf_test::build(name, "s", source, "clang -m32 -c -Wa,-mrelax-relocations=no -o %o %s");
}

std::string linked(const std::string &name, const std::string &object)
{
  // Written before the command that names it. The build helper gets an empty source because the
  // real input is the object in the command line.
  std::string script = elf_test::fixture_dir().write("exe.ld", exe_script);
  return elf_test::build(name, "txt", "",
                         "ld.lld -m elf_i386 -static --no-rosegment -T " + script + " " + object
                             + " -o %o");
}

// Global because the hook is a plain function with no place for test state; each placed_link
// clears it.
std::vector<std::string> undefined_reports;
bool log_undefined(kaz_link_context *, const char *name, kaz_file *, kaz_section *, kaz_vma,
                   bool)
{
  undefined_reports.push_back(name);
  // False makes the back end give up on the section, which the undefined symbol test relies on.
  return false;
}

constexpr kaz_link_hooks hooks = kaz_test::hooks_with_undefined(log_undefined);

std::vector<unsigned char> contents_of(kaz_file *file, kaz_section *section)
{
  std::vector<unsigned char> bytes(section->stored_size);
  if (!bytes.empty()) {
    // A failed read marks the test as failed but does not stop it; the zeroed bytes are returned.
    EXPECT_TRUE(kaz_read_section_contents(file, section, bytes.data(), 0, bytes.size()));
  }
  return bytes;
}

// One object added to a link whose output sections are those of ld.lld's
// program, each input section at the start of the output section of its
// name; the thread-local segment as the program has it.
struct placed_link {
  // The program plays the output file: it supplies the addresses, the target vector and the link
  // table. The object is the only input.
  file_ptr program;
  file_ptr object;
  kaz_link_context context{};
  kaz_report_fn old_hook;

  placed_link(const std::string &program_path, const std::string &object_path)
      : program(elf_test::open_object(program_path)), object(elf_test::open_object(object_path))
  {
    kaz_test::reports.clear();
    undefined_reports.clear();
    old_hook = kaz_install_report_hook(kaz_test::capture_report);
    // With either file missing the link table stays null, which the destructor checks for.
    if (program == nullptr || object == nullptr)
      return;
    context.hooks = &hooks;
    context.link_table = program->file_vector->new_link_table(program.get());
    context.input_files = object.get();
    // Enters the object's global symbols in the link table, where relocations against them are
    // resolved. The pairing of sections below gives those definitions their addresses.
    EXPECT_TRUE(object->file_vector->add_link_symbols(object.get(), &context));
    // The output offset stays zero. A section whose name the program lacks gets a null output
    // section, as one left out of the link would.
    for (kaz_section *s = object->section_list; s != nullptr; s = s->next_section)
      s->output_section_of = kaz_find_section(program.get(), s->section_name);
    elf_file_data *data = elf_data(program.get());
    for (unsigned i = 0; i < data->header.e_phnum; i++) {
      const elf_program_header &p = data->program_headers[i];
      // 7 is PT_TLS.
      if (p.p_type != 7)
        continue;
      elf_tls_segment &tls = elf_link_table_of(&context)->tls_segment;
      tls.start = p.p_vaddr;
      // The memory size and not the file size, because ".tbss" takes room in the segment without
      // having bytes in the file. Offsets from the thread pointer are computed from the start,
      // size and alignment stored here.
      tls.size = p.p_memsz;
      // Finds the smallest power of two that reaches p_align: 8 gives 3, while 0 and 1 both give
      // 0.
      for (tls.align_log2 = 0; (1u << tls.align_log2) < p.p_align; tls.align_log2++) {
      }
    }
  }
  ~placed_link()
  {
    if (context.link_table != nullptr)
      program->file_vector->free_link_table(context.link_table);
    kaz_install_report_hook(old_hook);
  }

  // Relocates NAME's contents (or BYTES in their place) with RELOCS (or
  // the section's own); the result of the back end.
  bool relocate(const char *name, std::vector<unsigned char> &bytes,
                std::vector<elf_reloc_fields> *relocs = nullptr)
  {
    kaz_section *section = kaz_find_section(object.get(), name);
    EXPECT_NE(section, nullptr);
    // An empty vector asks for the section's own contents and receives them, so the caller sees
    // the relocated bytes in the same vector.
    if (bytes.empty())
      bytes = contents_of(object.get(), section);
    elf_local_symbols locals;
    EXPECT_TRUE(elf_read_local_symbols(object.get(), false, &locals));
    // Runs parallel to the local symbols: entry i is the section of symbol i. The extra element
    // keeps data() usable when there are no locals.
    std::vector<kaz_section *> sections(locals.count + 1, nullptr);
    for (unsigned long i = 0; i < locals.count; i++) {
      std::uint32_t index = locals.symbols[i].st_shndx;
      // SHN_ABS is a reserved index with no section header behind it, so it is mapped to the
      // library's absolute section by hand.
      sections[i] = index == SHN_ABS ? &kaz_abs_section
                                     : kaz_elf_section_of_index(object.get(), index);
    }
    std::vector<elf_reloc_fields> own;
    // The back end takes the number of relocations from the section, not from the vector, so the
    // count is changed for the call and restored afterwards. Without that, a later call would read
    // the wrong number of the section's own relocations.
    unsigned saved = section->reloc_total;
    if (relocs == nullptr) {
      elf_reloc_fields *read = elf_link_read_relocs(object.get(), section, nullptr, nullptr, false);
      own.assign(read, read + section->reloc_total);
      // The reader returns either the section's cached array, which the section keeps, or a fresh
      // one, which the caller must free. The entries were copied out first, so both cases go on
      // alike.
      if (read != elf_section_of(section)->cached_relocs)
        std::free(read);
      relocs = &own;
    }
    section->reloc_total = static_cast<unsigned>(relocs->size());
    bool result = elf_i386_relocate_section(program.get(), &context, object.get(), section,
                                            bytes.data(), relocs->data(), locals.symbols,
                                            sections.data());
    section->reloc_total = saved;
    return result;
  }

  // Builds a relocation against a symbol found by name, local or global, so that cases need not
  // know the symbol's index.
  elf_reloc_fields reloc(std::uint32_t offset, unsigned type, const char *symbol)
  {
    elf_file_data *data = elf_data(object.get());
    // 16 is the size of an ELF32 symbol.
    unsigned long total = data->symtab_header.sh_size / 16;
    elf_local_symbols locals;
    EXPECT_TRUE(elf_read_local_symbols(object.get(), false, &locals));
    for (unsigned long i = 0; i < total; i++) {
      elf_symbol_fields fields;
      EXPECT_NE(kaz_elf_read_elf_symbols(object.get(), &data->symtab_header, 1, i, &fields,
                                         nullptr, nullptr),
                nullptr);
      const char *name = kaz_elf_symbol_name(object.get(), &fields);
      // The index goes above the 8-bit type: symbol 5 with R_386_32, which is 1, gives 0x501.
      if (name != nullptr && std::strcmp(name, symbol) == 0)
        return {offset, static_cast<std::uint32_t>(i << 8) | type, 0};
    }
    // Marks the test as failed and returns an all-zero relocation, so the caller carries on.
    ADD_FAILURE() << "no symbol " << symbol;
    return {};
  }
};

TEST(elf_i386_relocate, an_executable_gets_the_bytes_of_ld_lld)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string object = assembled("tls_access.o", tls_access_source);
  std::string program = linked("tls_access.lld", object);
  ASSERT_FALSE(program.empty());
  placed_link link(program, object);
  ASSERT_NE(link.program, nullptr);
  // Only ".text" has relocations; the two data sections have to come through unchanged.
  for (const char *name : {".text", ".data", ".tdata"}) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> ours;
    ASSERT_TRUE(link.relocate(name, ours));
    std::vector<unsigned char> theirs =
        contents_of(link.program.get(), kaz_find_section(link.program.get(), name));
    ASSERT_GE(theirs.size(), ours.size());
    // The program's section may be longer, with padding at its end. The object's part starts at
    // byte 0, so the prefix is what can be compared.
    theirs.resize(ours.size());
    EXPECT_EQ(ours, theirs);
  }
  EXPECT_TRUE(kaz_test::reports.empty()) << kaz_test::reports.front();
}

// Forms ld.lld does not produce, against the bytes they are defined to
// become: the value is tpoff or its negation, at the place given.
const char tls_forms_source[] = R"(
  .text
  .globl _start
_start:
  leal tx@TLSGD(%ebx), %eax
  call ___tls_get_addr@PLT
  nop
  leal tx@TLSGD(%ecx), %eax
  call ___tls_get_addr@PLT
  movl tx@GOTTPOFF(%ebx), %eax
  subl tx@GOTTPOFF(%ebx), %edx
  addl tx@GOTNTPOFF(%ebx), %esi
  ret
  .section .tdata,"awT",@progbits
  .globl tx
  .p2align 2
  .long 0
tx:
  .long 1
)";

TEST(elf_i386_relocate, rewrites_without_an_oracle_follow_their_table)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string object = assembled("tls_forms.o", tls_forms_source);
  // ld.lld only places the sections here; its bytes are not compared.
  std::string program = linked("tls_forms.lld", assembled("tls_access.o", tls_access_source));
  ASSERT_FALSE(program.empty());
  placed_link link(program, object);
  ASSERT_NE(link.program, nullptr);
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(link.relocate(".text", bytes));
  // The object has a zero word before tx, so tx sits 4 bytes into ".tdata" and its offset differs
  // from that of the segment's start.
  kaz_vma tx = kaz_find_section(link.program.get(), ".tdata")->section_vma + 4;
  // The expected value comes from the back end's own function, so this test checks the instruction
  // forms and the sign, and leaves the value itself to the comparison with ld.lld.
  std::uint32_t tpoff = elf_i386_tpoff(&link.context, tx);
  auto le = [](std::uint32_t v) {
    return std::vector<unsigned char>{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v >> 16),
                                      static_cast<unsigned char>(v >> 24)};
  };
  // The 4 bytes of the value follow directly after the code bytes, which begin at offset "at" of
  // the section.
  struct form_case {
    const char *what;
    std::size_t at;
    std::vector<unsigned char> code;
    std::uint32_t value;
  };
  // leal 0(%ebx) is 6 bytes, the call 5, nop 1; the movl, subl and addl 6.
  const form_case cases[] = {
      {"GD before a nop", 0, {0x65, 0xa1, 0, 0, 0, 0, 0x81, 0xe8}, tpoff},
      {"GD without a nop", 12, {0x65, 0xa1, 0, 0, 0, 0, 0x2d}, tpoff},
      {"IE_32 movl", 23, {0xc7, 0xc0}, tpoff},
      {"IE_32 subl", 29, {0x81, 0xea}, tpoff},
      {"GOTIE addl", 35, {0x81, 0xc6}, 0u - tpoff},
  };
  // Each rewrite fills exactly the bytes it replaces. With the nop there are 6 + 5 + 1 = 12,
  // enough for the 6-byte load of %gs:0 and the 6-byte subl (81 e8). Without it there are 11, so
  // the 5-byte subl (2d) is used. GOTTPOFF code subtracts the offset and keeps its sign; GOTNTPOFF
  // code adds it, so the value is negated.
  for (const form_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> expected = c.code;
    std::vector<unsigned char> value = le(c.value);
    expected.insert(expected.end(), value.begin(), value.end());
    ASSERT_LE(c.at + expected.size(), bytes.size());
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + c.at, bytes.begin() + c.at + expected.size()),
              expected);
  }
  // The ret right after the last rewrite, at 35 + 6 = 41, must be untouched.
  EXPECT_EQ(bytes[41], 0xc3);
}

TEST(elf_i386_relocate, bad_relocations_fail_or_are_reported)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string object = assembled("tls_access.o", tls_access_source);
  std::string program = linked("tls_access.lld", object);
  ASSERT_FALSE(program.empty());
  placed_link link(program, object);
  ASSERT_NE(link.program, nullptr);
  kaz_section *text = kaz_find_section(link.object.get(), ".text");
  std::uint32_t size = text->stored_size;
  // The relocation of the call that ends a GD sequence. The rewrite replaces the call as well, so
  // it uses up this relocation together with the GD one.
  elf_reloc_fields call = link.reloc(6, R_386_PLT32, "___tls_get_addr");
  struct bad_case {
    const char *what;
    std::vector<elf_reloc_fields> relocs;
    const char *report;
    // One byte of the contents changed first: its index plus one (0 for none).
    std::size_t patch_at = 0;
    // In the SIB case byte 0 becomes 0x04, the ModRM byte two before the relocated word that
    // announces a SIB byte. The instruction would then start three bytes before offset 2, ahead of
    // the section.
    unsigned char patch = 0;
  };
  // A rewrite also touches bytes around the relocated word. GD at size - 8 has room for the word
  // but needs 4 + 5 = 9 bytes with the call; LDM at size - 4 has no room for its call. GOTIE at 1
  // has one byte before the word where opcode and ModRM need two. The plain one at size - 2 would
  // write two bytes past the end.
  const bad_case cases[] = {
      {"GD at 0", {link.reloc(0, R_386_TLS_GD, "tx"), call}, "runs outside the section"},
      {"GD at 1", {link.reloc(1, R_386_TLS_GD, "tx"), call}, "runs outside the section"},
      {"GD at 2 (SIB)", {link.reloc(2, R_386_TLS_GD, "tx"), call}, "runs outside the section",
       1, 0x04},
      {"GD in the last bytes", {link.reloc(size - 8, R_386_TLS_GD, "tx")},
       "runs outside the section"},
      {"LDM in the last bytes", {link.reloc(size - 4, R_386_TLS_LDM, "ty")},
       "runs outside the section"},
      {"IE at 0", {link.reloc(0, R_386_TLS_IE, "tx")}, "runs outside the section"},
      {"IE in the last bytes", {link.reloc(size - 3, R_386_TLS_IE, "tx")},
       "runs outside the section"},
      {"GOTIE at 1", {link.reloc(1, R_386_TLS_GOTIE, "tx")}, "runs outside the section"},
      {"a symbol index past the table", {{0, (4096u << 8) | R_386_32, 0}},
       "bad symbol index: 4096"},
      {"an unknown type", {{0, 200, 0}}, "invalid relocation type 200"},
      {"a plain relocation past the end", {link.reloc(size - 2, R_386_32, "tx")},
       "reloc against `tx': error 2"},
  };
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.what);
    kaz_test::reports.clear();
    std::vector<unsigned char> bytes = contents_of(link.object.get(), text);
    if (c.patch_at != 0)
      bytes[c.patch_at - 1] = c.patch;
    // Taken after the patch, so the comparison shows that a refused relocation wrote nothing.
    std::vector<unsigned char> before = bytes;
    // A copy, because relocate() takes relocations that the back end may write to, while the cases
    // are constant.
    std::vector<elf_reloc_fields> relocs = c.relocs;
    EXPECT_FALSE(link.relocate(".text", bytes, &relocs));
    EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
    EXPECT_EQ(bytes, before);
    bool found = false;
    for (const std::string &r : kaz_test::reports)
      found = found || r.find(c.report) != std::string::npos;
    EXPECT_TRUE(found) << (kaz_test::reports.empty() ? "" : kaz_test::reports.back());
  }

  // A GD sequence without its call is reported and still rewritten; one
  // with no relocation after it consumes nothing past the end.
  for (bool last : {false, true}) {
    SCOPED_TRACE(last ? "no relocation after" : "no call");
    kaz_test::reports.clear();
    std::vector<unsigned char> bytes = contents_of(link.object.get(), text);
    // The relocated word fills bytes 3 to 6, so byte 7 is the opcode of the call; a nop there
    // breaks the expected sequence.
    if (!last)
      bytes[3 + 4] = 0x90;
    // In the "last" round this is the only relocation, so there is no second one to use up.
    std::vector<elf_reloc_fields> relocs{link.reloc(3, R_386_TLS_GD, "tx")};
    if (!last)
      relocs.push_back(call);
    EXPECT_TRUE(link.relocate(".text", bytes, &relocs));
    ASSERT_FALSE(kaz_test::reports.empty());
    EXPECT_NE(kaz_test::reports.front().find("assertion fail"), std::string::npos);
    // The SIB form starts three bytes before the relocated word, so the load of %gs:0 begins at
    // byte 0.
    EXPECT_EQ(bytes[0], 0x65);
    EXPECT_EQ(bytes[1], 0xa1);
  }
}

const char unplaced_source[] = R"(
  .text
  .globl _start
_start:
  nop
  call f
  ret
  .section .text.f,"ax",@progbits
  .globl f
f:
  ret
)";

TEST(elf_i386_relocate, a_symbol_without_an_output_section_is_unresolvable)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string object = assembled("unplaced_t.o", unplaced_source);
  std::string program = linked("tls_access.lld", assembled("tls_access.o", tls_access_source));
  placed_link link(program, object);
  ASSERT_NE(link.program, nullptr);
  // With no output section f has a definition but no address, which is a different failure from an
  // undefined symbol.
  kaz_find_section(link.object.get(), ".text.f")->output_section_of = nullptr;
  std::vector<unsigned char> bytes;
  EXPECT_FALSE(link.relocate(".text", bytes));
  ASSERT_FALSE(kaz_test::reports.empty());
  const std::string expected = "/unplaced_t.o(.text+0x2): unresolvable relocation against symbol `f'";
  const std::string &report = kaz_test::reports.back();
  // Only the end is compared, since the report starts with the directory the object was built in.
  // The offset is 0x2 because the nop is byte 0 and the call's opcode byte 1.
  EXPECT_TRUE(report.size() > expected.size()
              && report.compare(report.size() - expected.size(), expected.size(), expected) == 0)
      << report;
}

TEST(elf_i386_relocate, an_undefined_symbol_goes_to_the_report_hook)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string object = assembled("undefined.o", "  .text\n  .globl _start\n_start:\n  call g\n");
  // This program only provides output sections and addresses; it does not have to contain g.
  std::string program = linked("tls_access.lld", assembled("tls_access.o", tls_access_source));
  placed_link link(program, object);
  ASSERT_NE(link.program, nullptr);
  std::vector<unsigned char> bytes;
  EXPECT_FALSE(link.relocate(".text", bytes));
  // Exactly one entry: the hook was called once, for the single call.
  EXPECT_EQ(undefined_reports, std::vector<std::string>{"g"});
}

} // namespace
