// ELF core files: a core the emulator writes of a program that reads
// through a null pointer, against llvm-readelf; its copy through kaz_copy;
// and crafted cores for the segment sections, the register sections per
// thread, the NetBSD and QNX notes and damaged notes.

#include "elf_program_fixtures.h"
#include "elf_test_files.h"
#include "objfile-lib/elf.h"
#include "objfile-lib/kaz.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using elf_test::lines_of;
using elf_test::run;
using elf_test::words_of;

// The volatile pointer target keeps the compiler from dropping the read, which is undefined
// behaviour it could otherwise remove.
const char crash_source[] = "int main(void) { volatile int *p = 0; return *p; }\n";
struct file_closer {
  void operator()(kaz_file *file) const { kaz_close_file(file); }
};
using file_ptr = std::unique_ptr<kaz_file, file_closer>;

// Names the vector outright instead of leaving it to be found. Null covers both a failed open and
// a file that is no core; in the second case the handle is closed on the way out.
file_ptr open_core(const std::string &path)
{
  file_ptr file(kaz_open_for_reading(path.c_str(), "elf32-i386"));
  if (file == nullptr || !kaz_recognize_format(file.get(), kaz_format_core))
    return nullptr;
  return file;
}

// The emulator's core of the crashing program, and the program; empty
// when a tool is missing or no core came.
struct emulator_core {
  std::string program;
  std::string core;
  // Taken from the core's file name, and later compared with the thread number in the ".reg/"
  // section.
  long pid = 0;
};

// Made once, on first use, and shared by the tests. Each early return leaves core empty, which is
// the one field the tests look at to decide on skipping.
const emulator_core &crash_core()
{
  static const emulator_core made = [] {
    emulator_core c;
    if (!elf_test::have_tool("clang") || !elf_test::have_tool("ld.lld")
        || !elf_test::have_tool("qemu-i386"))
      return c;
    std::string object = elf_test::build("crash.o", "c", crash_source,
                                         "clang -m32 -ffreestanding -fno-pic -c -o %o %s");
    const std::string &start = elf_program_fixtures::start_object();
    std::string dir = elf_test::fixture_dir().file("run");
    bool ok = false;
    // A static program needs no loader or libraries for i386 on the host.
    run("mkdir -p " + dir + "/core && ld.lld -m elf_i386 -static --no-rosegment -o "
            + elf_test::fixture_dir().file("crash") + " " + start + " " + object,
        &ok);
    if (!ok)
      return c;
    // The directory named "core" keeps the emulator's own core file out.
    run("cd " + dir + " && sh -c 'ulimit -c unlimited; exec qemu-i386 -s 65536 ../crash'");
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
      return c;
    // The emulator picks the name, so the directory is searched for the prefix and the suffix. If
    // several files match, the last one read wins.
    while (dirent *entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name.rfind("qemu_crash_", 0) == 0 && name.size() > 5
          && name.compare(name.size() - 5, 5, ".core") == 0) {
        c.core = dir + "/" + name;
        std::size_t underscore = name.rfind('_');
        // For a name ending in "_1234.core" the text after the last underscore is "1234.core", and
        // stol stops at the dot, giving 1234.
        c.pid = std::stol(name.substr(underscore + 1));
      }
    }
    closedir(d);
    c.program = elf_test::fixture_dir().file("crash");
    return c;
  }();
  return made;
}

struct readelf_segment {
  std::string type;
  unsigned long offset, vaddr, filesz, memsz;
};

std::vector<readelf_segment> segments_of(const std::string &path)
{
  std::vector<readelf_segment> rows;
  for (const std::vector<std::string> &w : elf_program_fixtures::program_header_rows(path)) {
    // The first row that is too short ends the table.
    if (w.size() < 6)
      break;
    // The columns are type, offset, virtual address, physical address, file size and memory size;
    // w[3], the physical address, is left out.
    rows.push_back({w[0], std::stoul(w[1], nullptr, 16), std::stoul(w[2], nullptr, 16),
                    std::stoul(w[4], nullptr, 16), std::stoul(w[5], nullptr, 16)});
  }
  return rows;
}

// The copy's program headers have the original's types, addresses and
// sizes, in the same order.
void expect_same_segments(const std::vector<readelf_segment> &original,
                          const std::vector<readelf_segment> &copy)
{
  // Stops only this helper on a mismatch, before the loop could index past the shorter list; the
  // calling test goes on. File offsets are not compared, as a copy may lay out its segments
  // differently.
  ASSERT_EQ(copy.size(), original.size());
  for (std::size_t i = 0; i < original.size(); i++) {
    EXPECT_EQ(copy[i].type, original[i].type) << "segment " << i;
    EXPECT_EQ(copy[i].vaddr, original[i].vaddr) << "segment " << i;
    EXPECT_EQ(copy[i].filesz, original[i].filesz) << "segment " << i;
    EXPECT_EQ(copy[i].memsz, original[i].memsz) << "segment " << i;
  }
}

TEST(elf_cores, the_emulators_core_of_a_crash)
{
  const emulator_core &c = crash_core();
  if (c.core.empty() || !elf_test::have_tool("llvm-readelf"))
    GTEST_SKIP() << "no emulator core here";
  file_ptr core = open_core(c.core);
  ASSERT_NE(core, nullptr) << kaz_error_text(kaz_last_error());
  EXPECT_STREQ(core->file_vector->vector_name, "elf32-i386");
  EXPECT_EQ(core->file_format, kaz_format_core);

  std::vector<readelf_segment> segments = segments_of(c.core);
  ASSERT_FALSE(segments.empty());
  // The expected names and the register offset below both assume that the notes are the first
  // segment.
  ASSERT_EQ(segments[0].type, "NOTE");
  std::vector<std::string> names;
  for (kaz_section *s = core->section_list; s != nullptr; s = s->next_section)
    names.push_back(s->section_name);
  std::string per_thread = ".reg/" + std::to_string(c.pid);
  // Sections come in program header order, with those made from the notes right behind "note0".
  // The loads are numbered by header index, so the first one behind the notes is "load1".
  std::vector<std::string> expected = {"note0", per_thread, ".reg"};
  for (std::size_t i = 1; i < segments.size(); i++)
    expected.push_back("load" + std::to_string(i));
  EXPECT_EQ(names, expected);

  // The general registers: 68 bytes, 72 into the process-status note's
  // descriptor, which follows the note's 12-byte header and "CORE".
  kaz_section *regs = kaz_find_section(core.get(), ".reg");
  kaz_section *thread = kaz_find_section(core.get(), per_thread.c_str());
  ASSERT_NE(regs, nullptr);
  ASSERT_NE(thread, nullptr);
  // The i386 register set is 17 words of 4 bytes.
  EXPECT_EQ(regs->stored_size, 68u);
  EXPECT_EQ(regs->contents_pos, static_cast<long>(segments[0].offset + 12 + 8 + 72));
  // ".reg" is a second name for the same bytes of the file, not a copy of them.
  EXPECT_EQ(thread->contents_pos, regs->contents_pos);
  std::size_t i = 1;
  // Skips ".reg", which follows the thread's section, so s starts at "load1" in step with i = 1.
  for (kaz_section *s = thread->next_section->next_section; s != nullptr; s = s->next_section, i++) {
    ASSERT_LT(i, segments.size());
    EXPECT_EQ(s->section_vma, segments[i].vaddr) << s->section_name;
    // A page dumped without its bytes still covers its memory.
    const bool memory_only = segments[i].filesz == 0;
    EXPECT_EQ(s->stored_size, memory_only ? segments[i].memsz : segments[i].filesz)
        << s->section_name;
    EXPECT_EQ((s->section_flags & SECTION_HAS_CONTENTS) == 0, memory_only) << s->section_name;
  }

  // Signal 11 is SIGSEGV on Linux, raised by the read through null.
  EXPECT_EQ(core->file_vector->core_signal(core.get()), 11);
  // The command as it was given to the emulator, relative path included.
  EXPECT_STREQ(core->file_vector->core_command(core.get()), "../crash");
  file_ptr program(kaz_open_for_reading(c.program.c_str(), nullptr));
  ASSERT_NE(program, nullptr);
  ASSERT_TRUE(kaz_recognize_format(program.get(), kaz_format_object));
  // The core says "../crash" and the program was opened by a longer path, so the directories do
  // not count in this match.
  EXPECT_TRUE(core->file_vector->core_fits_executable(core.get(), program.get()));
  std::string other = elf_test::fixture_dir().file("other");
  // The copy has the same bytes under another name and is refused, which shows that the name
  // decides and not the contents.
  run("cp " + c.program + " " + other);
  file_ptr renamed(kaz_open_for_reading(other.c_str(), nullptr));
  ASSERT_NE(renamed, nullptr);
  ASSERT_TRUE(kaz_recognize_format(renamed.get(), kaz_format_object));
  EXPECT_FALSE(core->file_vector->core_fits_executable(core.get(), renamed.get()));
  // A file of another vector never matches, and says why.
  file_ptr binary(kaz_open_for_reading(c.program.c_str(), "binary"));
  ASSERT_NE(binary, nullptr);
  ASSERT_TRUE(kaz_recognize_format(binary.get(), kaz_format_object));
  EXPECT_FALSE(core->file_vector->core_fits_executable(core.get(), binary.get()));
  EXPECT_EQ(kaz_last_error(), kaz_err_wrong_format);
}

TEST(elf_cores, a_copy_keeps_the_notes)
{
  const emulator_core &c = crash_core();
  if (c.core.empty() || !elf_test::have_tool("llvm-readelf"))
    GTEST_SKIP() << "no emulator core here";
  std::string out = elf_test::fixture_dir().file("crash-copy.core");
  bool ok = false;
  std::string messages = run(std::string(WYR_KAZ_COPY) + " " + c.core + " " + out + " 2>&1", &ok);
  ASSERT_TRUE(ok) << messages;
  std::string notes = run("llvm-readelf -n " + c.core);
  // Guards the comparison that follows: two empty listings would be equal as well.
  ASSERT_NE(notes.find("NT_PRSTATUS"), std::string::npos);
  EXPECT_EQ(run("llvm-readelf -n " + out), notes);
  file_ptr again = open_core(out);
  ASSERT_NE(again, nullptr);
  // Reads the copy with the library too, so that the result does not rest on llvm-readelf alone.
  EXPECT_EQ(again->file_vector->core_signal(again.get()), 11);
  expect_same_segments(segments_of(c.core), segments_of(out));
}

TEST(elf_cores, a_core_cut_short_is_refused_as_truncated)
{
  const emulator_core &c = crash_core();
  if (c.core.empty())
    GTEST_SKIP() << "no emulator core here";
  std::string cut = elf_test::fixture_dir().file("cut.core");
  // The first 512 bytes keep the ELF header, so the file is still known as a core and fails for
  // its missing data, not as an unknown format.
  run("head -c 512 " + c.core + " > " + cut);
  file_ptr file(kaz_open_for_reading(cut.c_str(), "elf32-i386"));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(kaz_recognize_format(file.get(), kaz_format_core));
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  // A refused file must not keep sections made before the failure was found.
  EXPECT_EQ(file->section_list, nullptr);
}

// Crafted cores: a header, program headers and one note segment.
struct note_spec {
  std::string name;  // written with a NUL after it
  std::uint32_t type;
  std::string descriptor;
  // A claim changes only the size written in the note's header; the bytes behind it keep their
  // real length. That is how the damaged notes are made.
  std::uint32_t claimed_name_size = 0xffffffff;        // all ones: the real size
  std::uint32_t claimed_descriptor_size = 0xffffffff;  // likewise
};

// Stores little-endian over bytes that must exist already; it does not grow the string.
void put32(std::string &bytes, std::size_t at, std::uint32_t value)
{
  for (int i = 0; i < 4; i++)
    bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string word(std::uint32_t value)
{
  std::string bytes(4, '\0');
  put32(bytes, 0, value);
  return bytes;
}

std::string pad4(std::string bytes)
{
  // Rounds up to a multiple of 4: 5 bytes become 8, while 0 and 8 stay as they are.
  bytes.resize((bytes.size() + 3) & ~std::size_t{3}, '\0');
  return bytes;
}

struct load_spec {
  // The flags are the ELF ones: 1 execute, 2 write, 4 read. So 5 is code, 6 writable data and 4
  // read-only data.
  std::uint32_t vaddr, filesz, memsz, flags;
};

// Lays out a 52-byte ELF header, 32-byte program headers with the notes' one first, then the
// notes, then the bytes of the loads. With neither notes nor loads the file is 84 bytes long and
// the note segment starts right at its end, which one test uses to append notes of its own.
std::string crafted_core(const std::vector<note_spec> &notes, const std::vector<load_spec> &loads,
                         unsigned char elf_class = 1)
{
  std::string note_bytes;
  for (const note_spec &n : notes) {
    std::string name = n.name + std::string(1, '\0');
    // The size in a note's header counts the NUL but not the padding, so "CORE" gives 5 although
    // it takes up 8 bytes.
    note_bytes += word(n.claimed_name_size != 0xffffffff ? n.claimed_name_size
                                                         : static_cast<std::uint32_t>(name.size()));
    note_bytes += word(n.claimed_descriptor_size != 0xffffffff
                           ? n.claimed_descriptor_size
                           : static_cast<std::uint32_t>(n.descriptor.size()));
    note_bytes += word(n.type);
    note_bytes += pad4(name) + pad4(n.descriptor);
  }
  unsigned phnum = 1 + static_cast<unsigned>(loads.size());
  // Notes start behind the last program header: with one load that is 52 + 64 = 116.
  std::uint32_t note_offset = 52 + 32 * phnum;
  std::string file(note_offset, '\0');
  file[0] = 0x7f;
  file[1] = 'E';
  file[2] = 'L';
  file[3] = 'F';
  file[4] = static_cast<char>(elf_class);
  file[5] = 1;
  file[6] = 1;
  file[16] = 4;  // ET_CORE
  file[18] = 3;  // EM_386
  put32(file, 20, 1);
  put32(file, 28, 52);
  file[40] = 52;
  file[42] = 32;
  // Only the low byte of the count is set, which is enough for up to 255 headers.
  file[44] = static_cast<char>(phnum);
  // The note segment, then each load after the notes.
  put32(file, 52, 4);
  put32(file, 56, note_offset);
  // Offset 68 is the file size field, 16 bytes into the first program header.
  put32(file, 68, static_cast<std::uint32_t>(note_bytes.size()));
  std::uint32_t offset = note_offset + static_cast<std::uint32_t>(note_bytes.size());
  for (std::size_t i = 0; i < loads.size(); i++) {
    std::size_t at = 52 + 32 * (i + 1);
    put32(file, at, 1);
    put32(file, at + 4, offset);
    put32(file, at + 8, loads[i].vaddr);
    put32(file, at + 16, loads[i].filesz);
    put32(file, at + 20, loads[i].memsz);
    put32(file, at + 24, loads[i].flags);
    // Only file bytes move the offset on. A load with more memory than file bytes, or with none in
    // the file, takes no extra room.
    offset += loads[i].filesz;
  }
  file += note_bytes;
  std::uint32_t load_bytes = 0;
  for (const load_spec &l : loads)
    load_bytes += l.filesz;
  file += std::string(load_bytes, '\x5a');
  return file;
}

// A process-status descriptor of 144 bytes for process PID, signal SIG.
std::string prstatus(std::uint32_t pid, std::uint16_t sig)
{
  // Offset 12 holds the signal, of which just the low byte is set, and offset 24 the process
  // number, as in the i386 Linux layout. The registers at 72 stay zero.
  std::string d(144, '\0');
  d[12] = static_cast<char>(sig);
  put32(d, 24, pid);
  return d;
}

std::string names_of(kaz_file *file)
{
  std::string names;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    names += std::string(names.empty() ? "" : " ") + s->section_name;
  return names;
}

struct core_case {
  const char *label;
  std::vector<note_spec> notes;
  std::vector<load_spec> loads;
  // Empty: the core is refused with ERROR.
  const char *sections;
  // Looked at only when sections is null. In the same way signal and command count only for cores
  // that are accepted; a null command means that none is reported.
  kaz_error_code error;
  int signal;
  const char *command;
  unsigned char elf_class = 1;
};

// Fills in each field only if the size leaves room for it: signal 6 at 8, process 42 at 80 and the
// command at 124. A size of 10 therefore yields zeros alone, and 160 yields all three.
std::string netbsd_descriptor(std::size_t size)
{
  std::string d(size, '\0');
  if (size >= 12)
    put32(d, 8, 6);
  if (size >= 84)
    put32(d, 80, 42);
  // Five characters, so that the NUL after "prog" is copied as well.
  if (size >= 124 + 5)
    d.replace(124, 5, "prog", 5);
  return d;
}

// Only the first thread also gets the plain ".reg"; naming one thread twice is an error. Register
// notes without a status note before them belong to thread 0. A claimed descriptor of 0xfffffffd
// rounds up to 0x100000000, which is 0 in 32 bits, so a check made after rounding would let it
// pass. For NetBSD the number behind "@" is shifted up by 16: 3 becomes 196608. The QNX status has
// thread 2 at byte 4 and signal 11 at byte 14, and its 16th byte is the literal's own NUL.
const core_case core_cases[] = {
    {"split_load", {}, {{0x1000, 0x10, 0x10, 5}, {0x2000, 0x10, 0x10, 6}, {0x3000, 0x10, 0x10, 6},
                        {0x8000, 0x1000, 0x3000, 6}},
     "note0 load1 load2 load3 load4a load4b", kaz_err_none, 0, nullptr},
    {"threads", {{"CORE", 1, prstatus(100, 11)}, {"CORE", 1, prstatus(101, 11)}}, {},
     "note0 .reg/100 .reg .reg/101", kaz_err_none, 11, nullptr},
    {"same_thread_twice", {{"CORE", 1, prstatus(100, 11)}, {"CORE", 1, prstatus(100, 11)}}, {},
     nullptr, kaz_err_bad_value, 0, nullptr},
    {"fp_and_xfp", {{"CORE", 2, std::string(108, 'f')}, {"LINUX", 0x46e62b7f, std::string(512, 'x')},
                    {"LINUS", 0x46e62b7f, std::string(8, 'x')}}, {},
     "note0 .reg2/0 .reg2 .reg-xfp/0 .reg-xfp", kaz_err_none, 0, nullptr},
    {"sixty_four_bits", {}, {}, nullptr, kaz_err_unrecognized, 0, nullptr, 2},
    {"descriptor_all_ones", {{"CORE", 1, prstatus(100, 11), 0xffffffff, 0xfffffffd}}, {},
     nullptr, kaz_err_truncated, 0, nullptr},
    {"name_past_segment", {{"CORE", 1, "", 0x100, 0xffffffff}}, {}, nullptr, kaz_err_truncated, 0,
     nullptr},
    {"descriptor_past_segment", {{"CORE", 1, std::string(8, '\0'), 0xffffffff, 0x1000}}, {},
     nullptr, kaz_err_truncated, 0, nullptr},
    {"netbsd_process", {{"NetBSD-CORE", 1, netbsd_descriptor(160)}}, {}, "note0", kaz_err_none, 6,
     "prog"},
    {"netbsd_short", {{"NetBSD-CORE", 1, netbsd_descriptor(10)}}, {}, "note0", kaz_err_none, 0,
     nullptr},
    {"netbsd_registers", {{"NetBSD-CORE@3", 33, std::string(16, 'r')},
                          {"NetBSD-CORE@3", 35, std::string(16, 'f')}}, {},
     "note0 .reg/196608 .reg .reg2/196608 .reg2", kaz_err_none, 0, nullptr},
    {"netbsd_at_without_digits", {{"NetBSD-CORE@", 33, std::string(16, 'r')}}, {},
     "note0 .reg/0 .reg", kaz_err_none, 0, nullptr},
    {"qnx_status", {{"QNX", 8, std::string("\x07\0\0\0\x02\0\0\0\0\0\0\0\0\0\x0b", 16)},
                    {"QNX", 9, std::string(12, 'r')}}, {},
     "note0 .qnx_core_status/2 .qnx_core_status .reg/2 .reg", kaz_err_none, 11, nullptr},
    {"qnx_short_status", {{"QNX", 8, std::string(3, '\0')}}, {},
     "note0 .qnx_core_status/0 .qnx_core_status", kaz_err_none, 0, nullptr},
};

class crafted_cores : public ::testing::TestWithParam<core_case> {};

TEST_P(crafted_cores, read)
{
  const core_case &c = GetParam();
  std::string path = elf_test::fixture_dir().write(std::string(c.label) + ".core",
                                                   crafted_core(c.notes, c.loads, c.elf_class));
  file_ptr file(kaz_open_for_reading(path.c_str(), "elf32-i386"));
  ASSERT_NE(file, nullptr);
  // Clears the error of earlier calls, so that the code checked for a refused core comes from this
  // attempt.
  kaz_record_error(kaz_err_none);
  bool recognised = kaz_recognize_format(file.get(), kaz_format_core);
  // A refused core ends here: the signal and command are asked for only once the format has been
  // recognised.
  if (c.sections == nullptr) {
    EXPECT_FALSE(recognised);
    EXPECT_EQ(kaz_last_error(), c.error);
    EXPECT_EQ(file->section_list, nullptr);
    return;
  }
  ASSERT_TRUE(recognised) << kaz_error_text(kaz_last_error());
  EXPECT_EQ(names_of(file.get()), c.sections);
  EXPECT_EQ(file->file_vector->core_signal(file.get()), c.signal);
  const char *command = file->file_vector->core_command(file.get());
  if (c.command == nullptr)
    EXPECT_EQ(command, nullptr);
  else
    EXPECT_STREQ(command, c.command);
}

INSTANTIATE_TEST_SUITE_P(cores, crafted_cores, ::testing::ValuesIn(core_cases),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(elf_cores, a_split_segment_has_contents_only_in_its_file_part)
{
  std::string path = elf_test::fixture_dir().write(
      "split.core", crafted_core({}, {{0x1000, 0x10, 0x10, 5}, {0x2000, 0x10, 0x10, 6},
                                      {0x3000, 0x10, 0x10, 4}, {0x8000, 0x1000, 0x3000, 6}}));
  file_ptr file(kaz_open_for_reading(path.c_str(), "elf32-i386"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(kaz_recognize_format(file.get(), kaz_format_core));
  kaz_section *a = kaz_find_section(file.get(), "load4a");
  kaz_section *b = kaz_find_section(file.get(), "load4b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->stored_size, 0x1000u);
  EXPECT_EQ(a->section_flags, SECTION_HAS_CONTENTS | SECTION_ALLOC | SECTION_LOAD);
  // The rest is 0x3000 - 0x1000 = 0x2000 bytes and starts where the file part ends, at 0x8000 +
  // 0x1000 = 0x9000.
  EXPECT_EQ(b->stored_size, 0x2000u);
  EXPECT_EQ(b->section_vma, 0x9000u);
  EXPECT_EQ(b->section_flags, SECTION_ALLOC);
  kaz_section *text = kaz_find_section(file.get(), "load1");
  ASSERT_NE(text, nullptr);
  // Execute permission makes it code and the missing write permission makes it read-only. "load4a"
  // has flags 6 and so gets neither.
  EXPECT_EQ(text->section_flags,
            SECTION_HAS_CONTENTS | SECTION_ALLOC | SECTION_LOAD | SECTION_CODE | SECTION_READONLY);
  kaz_section *ro = kaz_find_section(file.get(), "load3");
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(ro->section_flags, SECTION_HAS_CONTENTS | SECTION_ALLOC | SECTION_LOAD | SECTION_READONLY);
  long space = kaz_elf_phdr_space(file.get());
  // The space is in bytes, for the note segment and four loads. A caller sizes its buffer by it
  // before copying the headers.
  EXPECT_EQ(space, 5 * 32);
  std::vector<elf_program_header> copies(5);
  EXPECT_EQ(kaz_elf_copy_phdrs(file.get(), copies.data()), 5);
  // The header comes back as it was in the file, whole, although its segment was split into two
  // sections.
  EXPECT_EQ(copies[4].p_memsz, 0x3000u);
}

TEST(elf_cores, a_segment_without_file_bytes_keeps_its_memory_through_a_copy)
{
  if (!elf_test::have_tool("llvm-readelf"))
    GTEST_SKIP() << "no llvm-readelf here";
  std::string path = elf_test::fixture_dir().write(
      "memory-only.core", crafted_core({}, {{0x1000, 0x10, 0x10, 5}, {0x5000, 0, 0x1000, 6},
                                            {0x8000, 0x10, 0x10, 6}}));
  file_ptr file = open_core(path);
  ASSERT_NE(file, nullptr);
  // With no file part there is nothing to split, so the name has no suffix and the section takes
  // the memory size. Taking the file size of 0 would lose the range in a copy.
  kaz_section *empty = kaz_find_section(file.get(), "load2");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->section_vma, 0x5000u);
  EXPECT_EQ(empty->stored_size, 0x1000u);
  EXPECT_EQ(empty->section_flags, SECTION_ALLOC);

  std::string out = elf_test::fixture_dir().file("memory-only-copy.core");
  bool ok = false;
  std::string messages = run(std::string(WYR_KAZ_COPY) + " " + path + " " + out + " 2>&1", &ok);
  ASSERT_TRUE(ok) << messages;
  std::vector<readelf_segment> original = segments_of(path);
  // The note segment and three loads, which makes index 2 the one without file bytes.
  ASSERT_EQ(original.size(), 4u);
  EXPECT_EQ(original[2].memsz, 0x1000u);
  expect_same_segments(original, segments_of(out));
}

TEST(elf_cores, an_object_is_no_core_and_a_core_no_object)
{
  std::string path = elf_test::fixture_dir().write("plain.core", crafted_core({}, {}));
  file_ptr file(kaz_open_for_reading(path.c_str(), "elf32-i386"));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(kaz_recognize_format(file.get(), kaz_format_object));
  // The same handle is tried again: the failed attempt as an object must leave it fit for another
  // format.
  EXPECT_TRUE(kaz_recognize_format(file.get(), kaz_format_core));
  file_ptr binary(kaz_open_for_reading(path.c_str(), "binary"));
  ASSERT_NE(binary, nullptr);
  // A file of the "binary" vector has no program headers; -1 sets this failure apart from a core
  // with none.
  EXPECT_EQ(kaz_elf_phdr_space(binary.get()), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_wrong_format);
}

TEST(elf_cores, notes_written_read_back)
{
  std::string path = elf_test::fixture_dir().file("written.core");
  kaz_file *file = kaz_openw(path.c_str(), "elf32-i386");
  ASSERT_NE(file, nullptr);
  std::size_t size = 0;
  // The buffer starts as null with size 0. Each call takes the previous pointer and returns the
  // one to use from then on, while size grows by the note just added.
  unsigned char *notes = nullptr;
  std::string status = prstatus(77, 6);
  notes = kaz_elf_write_note(file, notes, &size, "CORE", 1, status.data(),
                             static_cast<std::uint32_t>(status.size()));
  ASSERT_NE(notes, nullptr);
  std::string fp(108, 'f');
  notes = kaz_elf_write_fp_note(file, notes, &size, fp.data(), 108);
  std::string xfp(512, 'x');
  notes = kaz_elf_write_xfp_note(file, notes, &size, xfp.data(), 512);
  ASSERT_NE(notes, nullptr);
  // Headers of 12 bytes, names padded to 4, descriptors as they are.
  EXPECT_EQ(size, 12 + 8 + 144 + 12 + 8 + 108 + 12 + 8 + 512u);
  std::string bytes(reinterpret_cast<char *>(notes), size);
  // The notes belong to the caller, who frees them once the bytes are copied out.
  std::free(notes);
  // Closed before the same file name is written again with the finished core.
  kaz_close_file_only(file);

  std::string core = crafted_core({}, {});
  // The empty core's note segment already starts at the end of the file, so setting its file size
  // and appending the notes is enough.
  put32(core, 52 + 16, static_cast<std::uint32_t>(bytes.size()));
  core += bytes;
  std::string read = elf_test::fixture_dir().write("written.core", core);
  file_ptr again(kaz_open_for_reading(read.c_str(), "elf32-i386"));
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(kaz_recognize_format(again.get(), kaz_format_core));
  // The status note comes first and names process 77, which the two floating-point notes behind it
  // then carry in their section names.
  EXPECT_EQ(names_of(again.get()), "note0 .reg/77 .reg .reg2/77 .reg2 .reg-xfp/77 .reg-xfp");
  EXPECT_EQ(again->file_vector->core_signal(again.get()), 6);
}

} // namespace
