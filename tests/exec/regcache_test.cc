// The register cache over the test target: lazy fetches, one per register
// until the registers are forgotten or the thread changes, stores that
// skip equal bytes, partial access, snapshots of the save group restored
// by the restore group, the checks of misuse, register access by thread,
// flushregs and the maintenance dumps.

#include "exec_fixture.h"
#include "register_layout_standin.h"
#include "test_target.h"

#include "arch/reggroups.h"
#include "cli/cli.h"
#include "exec/inferior.h"
#include "exec/target_memory.h"
#include "objfile-lib/kaz_arch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Exercises the register cache between its callers and a test target that counts fetches, stores
// and prepares. Most tests build a register_layout_standin, which supplies an architecture, a
// target and a cache; they change registers in the target directly and then look at what the cache
// returns or passes on. The current cache, the selected architecture and inferior_ptid are shared
// by the whole program, so the fixture names process 100 before each test and clears it
// afterwards. Later tests cover thread switches, the generic pc, sp and fp access, and the printed
// dumps.
class regcache_test : public exec_fixture {
protected:
  void SetUp() override
  {
    exec_fixture::SetUp();
    init_maintenance_commands();
    init_register_cache_module();
    inferior_ptid = {100, 0, 0};
  }
  void TearDown() override
  {
    inferior_ptid = null_ptid;
    exec_fixture::TearDown();
  }
};

TEST_F(regcache_test, a_register_is_fetched_once_until_forgotten)
{
  register_layout_standin layout;
  test_target &target = *layout.target;
  target.set_register(3, 0x11223344);
  EXPECT_EQ(layout.get(3), 0x11223344u);
  EXPECT_EQ(layout.get(3), 0x11223344u);
  EXPECT_EQ(target.fetches_of[3], 1);
  EXPECT_EQ(target.fetches, 1);

  // This changes the target behind the cache's back. The cache goes on answering the old value
  // until it is told to forget its registers.
  target.set_register(3, 0x55);
  EXPECT_EQ(layout.get(3), 0x11223344u);
  invalidate_all_registers();
  EXPECT_EQ(layout.get(3), 0x55u);
  EXPECT_EQ(target.fetches_of[3], 2);

  // Another thread's registers are fetched anew; the cache then holds them.
  inferior_ptid = {100, 7, 0};
  EXPECT_EQ(layout.get(3), 0x55u);
  EXPECT_EQ(target.fetches_of[3], 3);
  EXPECT_EQ(layout.get(3), 0x55u);
  EXPECT_EQ(target.fetches_of[3], 3);
}

TEST_F(regcache_test, a_store_of_equal_bytes_never_reaches_the_target)
{
  register_layout_standin layout;
  test_target &target = *layout.target;
  target.set_register(1, 0x1234);
  // Reading first puts the value in the cache, which gives the following store something to
  // compare with.
  EXPECT_EQ(layout.get(1), 0x1234u);
  layout.set(1, 0x1234);
  EXPECT_EQ(target.stores, 0);
  EXPECT_EQ(target.prepares, 0);
  layout.set(1, 0x4321);
  EXPECT_EQ(target.prepares, 1);
  EXPECT_EQ(target.stores, 1);
  EXPECT_EQ(target.register_value(1), 0x4321u);
  // The earlier store also updated the cache, so repeating it finds equal bytes and the target's
  // count stays at 1.
  layout.set(1, 0x4321);
  EXPECT_EQ(target.stores, 1);
}

TEST_F(regcache_test, a_part_of_a_register_is_written_over_the_whole_register)
{
  register_layout_standin layout;
  test_target &target = *layout.target;
  target.set_register(0, 0x11223344);
  const unsigned char high[2] = {0xAA, 0xBB};
  // Registers are little-endian here. The cache fetches 44 33 22 11, replaces the bytes at offsets
  // 2 and 3 with AA BB and stores all four, which reads as 0xBBAA3344.
  regcache_raw_write_part(layout.cache, 0, 2, 2, high);
  EXPECT_EQ(target.fetches_of[0], 1);
  EXPECT_EQ(target.stores, 1);
  EXPECT_EQ(target.register_value(0), 0xBBAA3344u);
  unsigned char middle[2] = {};
  regcache_raw_read_part(layout.cache, 0, 1, 2, middle);
  EXPECT_EQ(middle[0], 0x33);
  EXPECT_EQ(middle[1], 0xAA);
  // A part covering the whole register does not read it first.
  invalidate_all_registers();
  const unsigned char whole[4] = {1, 2, 3, 4};
  regcache_raw_write_part(layout.cache, 0, 0, 4, whole);
  EXPECT_EQ(target.fetches_of[0], 1);
  EXPECT_EQ(target.register_value(0), 0x04030201u);
  // Nothing at all for a part of no bytes.
  regcache_raw_write_part(layout.cache, 0, 4, 0, whole);
  EXPECT_EQ(target.stores, 2);
  // Bytes 3 and 4 run past the end of a 4-byte register. An offset of 5 is refused even for a
  // length of 0, while offset 4 with length 0, just at the end, is allowed.
  EXPECT_NE(internal_error_of([&] { regcache_raw_write_part(layout.cache, 0, 3, 2, whole); }), "");
  EXPECT_NE(internal_error_of([&] { regcache_raw_read_part(layout.cache, 0, 5, 0, middle); }), "");
}

// Even registers are saved and registers below 8 restored.
int test_groups(wyrarch *, int regnum, register_group *group)
{
  if (group == reggroup_save)
    return regnum % 2 == 0;
  if (group == reggroup_restore)
    return regnum < 8;
  // Every other group is empty as far as this function is concerned.
  return 0;
}

TEST_F(regcache_test, snapshots_keep_the_save_group_and_restore_the_restore_group)
{
  register_layout_standin layout;
  // The group function must be in place before the copy is made, since it decides which registers
  // a snapshot saves and which are written back.
  set_wyrarch_register_reggroup_p(layout.arch, test_groups);
  test_target &target = *layout.target;
  for (int regnum = 0; regnum < 16; regnum++)
    target.set_register(regnum, 0x100 + regnum);
  regcache_ptr saved(regcache_dup(current_regcache));
  // Only the even registers among the 32 raw ones are saved, so 16 are fetched.
  EXPECT_EQ(target.fetches, 16);
  std::uint64_t value = 0;
  regcache_raw_read_unsigned(saved.get(), 4, &value);
  EXPECT_EQ(value, 0x104u);
  // Register 5 was not saved. Reading it from the snapshot raises no error but gives 0, and only
  // its validity tells this apart from a saved zero.
  regcache_raw_read_unsigned(saved.get(), 5, &value);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(regcache_valid_p(saved.get(), 5), 0);
  // Reading a snapshot never asks the target.
  invalidate_all_registers();
  const int fetches = target.fetches;
  regcache_raw_read_unsigned(saved.get(), 10, &value);
  EXPECT_EQ(value, 0x10Au);
  EXPECT_EQ(target.fetches, fetches);

  // Zeroing the target makes each restored register stand out from those left alone.
  for (int regnum = 0; regnum < 16; regnum++)
    target.set_register(regnum, 0);
  regcache_cpy(current_regcache, saved.get());
  // A register is written back only if it was saved and is also in the restore group, which leaves
  // 0, 2, 4 and 6.
  EXPECT_EQ(target.stores, 4);
  for (int regnum = 0; regnum < 16; regnum++)
    EXPECT_EQ(target.register_value(regnum), regnum < 8 && regnum % 2 == 0 ? 0x100u + regnum : 0u)
        << regnum;

  // Two snapshots copy byte for byte.
  regcache_ptr copy(regcache_dup_no_passthrough(saved.get()));
  // Register 12 lies outside the restore group and still arrives, so copying between snapshots
  // does not filter by that group.
  regcache_raw_read_unsigned(copy.get(), 12, &value);
  EXPECT_EQ(value, 0x10Cu);
}

TEST_F(regcache_test, misuse_is_an_internal_error_with_the_check)
{
  register_layout_standin layout;
  // A newly allocated cache is a read-only snapshot, which is why the raw write in the first case
  // is refused.
  regcache_ptr snapshot(regcache_xmalloc(layout.arch));
  const unsigned char bytes[16] = {};
  struct misuse {
    const char *check;
    std::function<void()> body;
  };
  // The expected texts contain the function's name and the exact wording of its check, so renaming
  // a function or rewording a condition in the cache means changing them here too. Register 32 is
  // one past the last raw register.
  const misuse cases[] = {
      {"regcache_raw_write: Assertion `!regcache->readonly_p' failed.",
       [&] { regcache_raw_write(snapshot.get(), 0, bytes); }},
      {"check_raw_regnum: Assertion `regnum >= 0 && regnum < regcache->descr->nr_raw_registers' failed.",
       [&] { regcache_raw_write(layout.cache, 32, bytes); }},
      {"check_cooked_regnum: Assertion `regnum >= 0' failed.",
       [&] { regcache_cooked_write(layout.cache, -1, bytes); }},
      {"regcache_cpy: Assertion `src != dst' failed.",
       [&] { regcache_cpy(snapshot.get(), snapshot.get()); }},
      {"regcache_cpy_no_passthrough: Assertion `dst != current_regcache' failed.",
       [&] { regcache_cpy_no_passthrough(layout.cache, snapshot.get()); }},
      {"regcache_raw_read: Assertion `regcache != NULL && buf != NULL' failed.",
       [&] { regcache_raw_read(layout.cache, 0, nullptr); }},
  };
  for (const misuse &c : cases) {
    SCOPED_TRACE(c.check);
    EXPECT_EQ(internal_error_of(c.body), c.check);
  }
}

TEST_F(regcache_test, a_target_fills_registers_and_takes_them_for_stores)
{
  register_layout_standin layout;
  const unsigned char st0[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // This is the way a target hands over a register: the bytes go into the cache and the register
  // becomes valid, with no fetch.
  fill_register_from_target(16, st0);
  EXPECT_EQ(register_validity(16), 1);
  // Sixteen 4-byte registers come first, so register 16 starts at byte 64.
  EXPECT_EQ(std::memcmp(register_cache_bytes(layout.cache) + 64, st0, 10), 0);
  // A null pointer stands for a register the target has no bytes for; it is filled with zeros and
  // still counts as valid.
  fill_register_from_target(24, nullptr);
  EXPECT_EQ(register_validity(24), 1);
  EXPECT_EQ(layout.get(24), 0u);
  EXPECT_EQ(layout.target->fetches, 0);
  unsigned char out[10] = {};
  copy_register_out(16, out);
  EXPECT_EQ(std::memcmp(out, st0, 10), 0);
  set_register_cached(16, -1);
  EXPECT_EQ(register_validity(16), -1);
  EXPECT_EQ(largest_raw_register_size(), 10);
}

TEST_F(regcache_test, the_legacy_block_is_read_and_written_by_byte_position)
{
  register_layout_standin layout;
  // An empty name marks register 2 as absent, so the range read below does not fetch it.
  set_wyrarch_register_name(layout.arch, [](int regnum) -> const char * { return regnum == 2 ? "" : "r"; });
  layout.target->set_register(1, 0x44332211);
  layout.target->set_register(2, 0x88776655);
  unsigned char bytes[4] = {};
  // Register 1 occupies bytes 4 to 7 and register 2 bytes 8 to 11. Bytes 6 and 7 are therefore
  // 0x33 and 0x44, and the next two come from the unfetched block as zeros, not as 0x55 and 0x66.
  read_register_byte_range(6, bytes, 4);
  // Register 1 was fetched; the nameless register 2 comes from the block.
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{0x33, 0x44, 0, 0}));
  const unsigned char two[2] = {0xAB, 0xCD};
  // Only the upper half of register 1 is covered; its lower bytes 11 22 are kept, giving
  // 0xCDAB2211.
  write_register_byte_range(6, two, 2);
  EXPECT_EQ(layout.target->register_value(1), 0xCDAB2211u);
}

TEST_F(regcache_test, registers_of_another_thread_leave_the_current_one)
{
  register_layout_standin layout;
  layout.target->set_register(5, 0x7000);
  const ptid current = inferior_ptid;
  EXPECT_EQ(read_register_of_thread(5, ptid{100, 3, 0}), 0x7000u);
  EXPECT_TRUE(same_ptid(inferior_ptid, current));
  const int fetches = layout.target->fetches_of[5];
  EXPECT_EQ(read_register_unsigned(5), 0x7000u);
  // Reading for the other thread left the cache without the current thread's registers, so this
  // read has to fetch again.
  EXPECT_EQ(layout.target->fetches_of[5], fetches + 1);
  write_register_of_thread(5, 0x7100, ptid{100, 3, 0});
  EXPECT_TRUE(same_ptid(inferior_ptid, current));
  EXPECT_EQ(layout.target->register_value(5), 0x7100u);
  layout.target->set_register(6, 0xFFFFFFFE);
  // The sign comes from the register's own 4 bytes, so 0xFFFFFFFE widens to -2 and not to a large
  // positive number.
  EXPECT_EQ(read_register_signed(6), -2);
}

TEST_F(regcache_test, the_generic_pc_sp_and_fp_methods_use_the_vector_registers)
{
  register_layout_standin layout;
  layout.target->set_register(8, 0x8048100);
  layout.target->set_register(4, 0x7ff0);
  layout.target->set_register(5, 0x7ff8);
  EXPECT_EQ(read_current_pc(), 0x8048100u);
  EXPECT_EQ(read_current_sp(), 0x7ff0u);
  EXPECT_EQ(read_current_fp(), 0x7ff8u);
  write_current_pc(0x8048200);
  EXPECT_EQ(layout.target->register_value(8), 0x8048200u);
  write_current_sp(0x7000);
  EXPECT_EQ(layout.target->register_value(4), 0x7000u);
  // A register number of -1 means the architecture has no such register. The generic method then
  // raises an internal error whose text is just the method's name.
  set_wyrarch_pc_regnum(layout.arch, -1);
  EXPECT_EQ(internal_error_of([] { read_current_pc(); }), "generic_target_read_pc");
  set_wyrarch_sp_regnum(layout.arch, -1);
  EXPECT_EQ(internal_error_of([] { read_current_sp(); }), "generic_target_read_sp");
  EXPECT_EQ(internal_error_of([] { write_current_sp(0); }), "generic_target_write_sp");
  set_wyrarch_fp_regnum(layout.arch, -1);
  EXPECT_EQ(internal_error_of([] { read_current_fp(); }), "generic_target_read_fp");
}

TEST_F(regcache_test, without_a_process_registers_cannot_be_written)
{
  // This selects an architecture without pushing a test target. The store is refused even though
  // the fixture has set inferior_ptid to process 100.
  select_i386();
  EXPECT_EQ(error_of([] { write_register_value(0, 1); }), "You can't do that without a process to debug.");
}

TEST_F(regcache_test, flushregs_forgets_every_register)
{
  register_layout_standin layout;
  layout.target->set_register(2, 9);
  EXPECT_EQ(layout.get(2), 9u);
  // The second argument says whether the command was typed by a user. The message is printed only
  // for 1.
  EXPECT_EQ(output_of_line("flushregs", 1), "Register cache flushed.\n");
  EXPECT_EQ(register_validity(2), 0);
  EXPECT_EQ(output_of_line("flushregs", 0), "");
}

// The dump's lines for registers N (whose lines start " NAME") of a
// maintenance print command.
std::vector<std::string> dump_lines(const std::string &dump)
{
  std::vector<std::string> lines;
  std::string line;
  for (char c : dump) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A line is added when its newline is reached, so text after the last newline is left out and a
  // dump that ends in a newline gives no empty last line.
  return lines;
}

TEST_F(regcache_test, the_raw_dump_shows_unfetched_and_pseudo_registers)
{
  select_i386();
  invalidate_all_registers();
  const std::string dump = output_of_line("maintenance print raw-registers");
  const std::vector<std::string> lines = dump_lines(dump);
  // One heading, 32 raw registers and 8 pseudo registers make 41 lines, which puts mm0 at index
  // 33.
  ASSERT_GE(lines.size(), 41u) << dump;
  EXPECT_EQ(lines[0], " Name         Nr  Rel Offset    Size  Type            Raw value");
  EXPECT_EQ(lines[1], " eax           0    0      0       4  int             <invalid>");
  for (int regnum = 0; regnum < 32; regnum++)
    EXPECT_NE(lines[1 + regnum].find("<invalid>"), std::string::npos) << lines[1 + regnum];
  for (int k = 0; k < 8; k++) {
    const std::string &line = lines[33 + k];
    EXPECT_EQ(line.substr(0, 4), " mm" + std::to_string(k)) << line;
    EXPECT_NE(line.find("<cooked>"), std::string::npos) << line;
  }
}

// Gives every register the same non-empty name, since an empty one would mark it as absent.
const char *register_r(int)
{
  return "r";
}

TEST_F(regcache_test, values_print_most_significant_byte_first)
{
  register_layout_standin layout;
  set_wyrarch_register_name(layout.arch, register_r);
  layout.target->set_register(0, 0x11223344);
  // Only register 0 is fetched, so the raw dump shows a value for it and <invalid> for register 1.
  layout.get(0);
  std::string raw;
  ASSERT_EQ(error_of([&] { raw = output_of_line("maintenance print raw-registers"); }), "(no error)") << captured_err();
  const std::vector<std::string> lines = dump_lines(raw);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[1].find("0x11223344"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("<invalid>"), std::string::npos) << lines[2];
  const std::vector<std::string> cooked = dump_lines(output_of_line("maintenance print cooked-registers"));
  EXPECT_NE(cooked[0].find("Cooked value"), std::string::npos);
  // Register 1 was <invalid> in the raw dump but has a value here, because the cooked dump reads
  // registers instead of only showing what is already cached.
  EXPECT_NE(cooked[2].find("0x00000000"), std::string::npos) << cooked[2];
  // The vector's registers have no types: every type is a footnote.
  EXPECT_EQ(cooked.back(), "*1: Register type's name NULL.");
}

TEST_F(regcache_test, a_dump_goes_to_a_file_or_names_the_command_that_failed)
{
  register_layout_standin layout;
  set_wyrarch_register_name(layout.arch, register_r);
  set_wyrarch_register_reggroup_p(layout.arch, test_groups);
  char path[] = "/tmp/wyr-dump-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The descriptor was needed only to reserve an unused file name; the command opens the file by
  // its path.
  close(fd);
  EXPECT_EQ(output_of_line(std::string("maintenance print register-groups ") + path), "");
  FILE *file = std::fopen(path, "r");
  ASSERT_NE(file, nullptr);
  char first[128] = {};
  ASSERT_NE(std::fgets(first, sizeof first, file), nullptr);
  std::fclose(file);
  unlink(path);
  EXPECT_EQ(std::string(first), " Name         Nr  Rel Offset    Size  Type            Groups\n");
  // The directory does not exist, so opening fails with ENOENT. The message starts with the
  // command's name rather than the path.
  EXPECT_EQ(error_of_line("maintenance print registers /nonexistent/dir/file"),
            std::string("maintenance print registers: ") + std::strerror(ENOENT) + ".");
}

}  // namespace
