// The target stack: pushing by layer, the merge into the active target with
// its defaults, the memory transfers that walk the stack, trusted
// read-only sections, and the target, info target and monitor commands.

#include "exec_fixture.h"
#include "test_target.h"

#include "exec/inferior.h"
#include "exec/target_memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Pushes small vectors on the target stack and checks which one serves a call made through
// active_target, the vector merged from all that are stacked. A bare vector has just its names,
// layer and magic number, so each test fills the slots it asks about, and served_by and closes
// record what was called. The memory tests use test_target, which pushes itself, answers from
// tables and counts its transfers. The stack holds pointers to vectors that live in the test
// bodies, so a vector has to be off the stack before its test returns.
class target_stack_test : public exec_fixture {
protected:
  // A bare vector of LAYER that only names itself.
  static target_vector bare_vector(const char *name, target_layer layer)
  {
    // Value initialization leaves each slot null and each flag zero, which the merge takes as "not
    // provided here".
    target_vector v{};
    v.short_name = name;
    v.long_name = name;
    v.doc_text = "A vector of the tests.";
    v.layer = layer;
    // A push checks this number and refuses the vector when it differs.
    v.magic = target_vector_magic;
    return v;
  }
};

// Operations that report which vector served them.
const char *served_by = nullptr;
// Shared by the whole file, so a test that counts closes sets it to zero first.
int closes = 0;
void file_kill() { served_by = "file"; }
void process_kill() { served_by = "process"; }
void process_stop() { served_by = "process stop"; }
void count_close(int) { closes++; }

TEST_F(target_stack_test, the_highest_layer_fills_each_slot)
{
  target_vector file = bare_vector("filey", file_layer);
  file.target_kill = file_kill;
  file.provides_memory = 1;
  file.covers_all_memory = 1;
  target_vector process = bare_vector("proc", process_layer);
  process.target_kill = process_kill;
  process.target_stop = process_stop;
  process.provides_registers = 1;
  push_target_vector(&file);
  // The return of 0 means the vector became the top one. The next test gets 1 for a vector that
  // lands below another.
  EXPECT_EQ(push_target_vector(&process), 0);
  EXPECT_STREQ(active_target.short_name, "proc");
  EXPECT_EQ(active_target.layer, process_layer);
  active_target.target_kill();
  EXPECT_STREQ(served_by, "process");
  // A flag left zero above does not hide the flag set below.
  EXPECT_EQ(active_target.provides_memory, 1);
  EXPECT_EQ(active_target.covers_all_memory, 1);
  EXPECT_EQ(active_target.provides_registers, 1);
  EXPECT_EQ(active_target.magic, target_vector_magic);

  remove_target_vector(&process);
  active_target.target_kill();
  // Removing a vector merges the rest anew: the kill slot falls back to the file vector, and the
  // register flag that only the process vector had is gone.
  EXPECT_STREQ(served_by, "file");
  EXPECT_EQ(active_target.provides_registers, 0);
  remove_target_vector(&file);
  // The dummy target stays at the bottom, so active_target still has a name and callable defaults
  // with no other vector stacked.
  EXPECT_STREQ(active_target.short_name, "None");
}

TEST_F(target_stack_test, a_vector_below_a_higher_one_says_so)
{
  target_vector process = bare_vector("proc", process_layer);
  target_vector file = bare_vector("filey", file_layer);
  push_target_vector(&process);
  EXPECT_EQ(push_target_vector(&file), 1);
  EXPECT_STREQ(active_target.short_name, "proc");
  // Layers decide the order, not the time of the push: the file vector came second and still sits
  // between the process vector and the dummy.
  std::vector<const char *> order;
  for (target_stack_entry *e = target_stack_top(); e != nullptr; e = e->next)
    order.push_back(e->vector->short_name);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_STREQ(order[0], "proc");
  EXPECT_STREQ(order[1], "filey");
  EXPECT_STREQ(order[2], "None");
  remove_target_vector(&file);
  remove_target_vector(&process);
}

TEST_F(target_stack_test, a_second_vector_of_a_layer_replaces_the_first)
{
  closes = 0;
  target_vector file = bare_vector("filey", file_layer);
  target_vector first = bare_vector("first", process_layer);
  first.target_close = count_close;
  target_vector second = bare_vector("second", process_layer);
  push_target_vector(&file);
  push_target_vector(&first);
  push_target_vector(&second);
  // Pushing the second vector closed the first exactly once. The file vector is of another layer
  // and stays stacked.
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(target_is_stacked(&first));
  EXPECT_TRUE(target_is_stacked(&second));
  EXPECT_TRUE(target_is_stacked(&file));
  EXPECT_STREQ(active_target.short_name, "second");
  pop_target();
  EXPECT_STREQ(active_target.short_name, "filey");
  remove_target_vector(&file);
}

TEST_F(target_stack_test, a_vector_with_a_bad_magic_number_is_never_pushed)
{
  target_vector bad = bare_vector("bad", process_layer);
  bad.magic = 0xBAD;
  EXPECT_EQ(internal_error_of([&] { push_target_vector(&bad); }), "failed internal consistency check");
  EXPECT_NE(captured_err().find("Magic number of bad target struct wrong\n"), std::string::npos);
  // The check comes before the vector is linked in, so the stack keeps no pointer to this local.
  EXPECT_FALSE(target_is_stacked(&bad));
}

TEST_F(target_stack_test, empty_slots_get_their_defaults)
{
  EXPECT_EQ(error_of([] { active_target.target_open("x", 0); }),
            "You can't do that when your target is `None'");
  EXPECT_EQ(error_of([] { active_target.target_kill(); }), "You can't do that without a process to debug.");
  EXPECT_EQ(error_of([] { active_target.target_store_registers(0); }),
            "You can't do that without a process to debug.");
  // The default first asks whether there is a process, then whether the target can do it. With a
  // null inferior_ptid the first question fails; with process 42 the answer is the missing
  // run-time support. The id is set back to null afterwards.
  inferior_ptid = null_ptid;
  EXPECT_EQ(error_of([] { active_target.get_current_exception_event(); }),
            "You can't do that without a process to debug.");
  inferior_ptid = {42, 0, 0};
  EXPECT_EQ(error_of([] { active_target.get_current_exception_event(); }), "No run-time support for this");
  inferior_ptid = null_ptid;
  EXPECT_EQ(error_of([] { active_target.target_load(nullptr, 0); }),
            "You can't do that when your target is `None'");
  EXPECT_EQ(error_of([] { active_target.target_attach("1", 0); }),
            "Don't know how to attach.  Try \"help target\".");
  EXPECT_EQ(error_of([] { active_target.walk_memory_regions(nullptr, nullptr); }), "No target.");
  EXPECT_STREQ(active_target.thread_id_text(ptid{7, 0, 0}), "process 7");

  unsigned char byte = 0;
  // The default transfer returns 0 bytes and gives its reason only in errno, so errno is cleared
  // beforehand to show that EIO comes from this call.
  errno = 0;
  EXPECT_EQ(active_target.target_xfer_memory(0, &byte, 1, 0, nullptr, &active_target), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(active_target.target_insert_hw_breakpoint(0, nullptr), -1);
  EXPECT_EQ(active_target.target_lookup_symbol("x", nullptr), 1);
  EXPECT_EQ(active_target.target_reported_exec_events_per_exec_call(), 1);
  // This slot gets no default, so a caller has to test it for null before the call.
  EXPECT_EQ(active_target.target_query, nullptr);
  EXPECT_EQ(output_of([] { active_target.target_terminal_info(nullptr, 0); }),
            "No saved terminal information.\n");
}

TEST_F(target_stack_test, a_zero_length_transfer_asks_no_target)
{
  test_target target;
  unsigned char byte = 0x5A;
  EXPECT_EQ(read_target_bytes(0x1000, &byte, 0), 0);
  EXPECT_EQ(write_target_bytes(0x1000, &byte, 0), 0);
  // Starts at -1 so that the 0 checked below must have been written by the call, even though no
  // target was asked.
  int error = -1;
  EXPECT_EQ(read_target_bytes_partial(0x1000, &byte, 0, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(target.transfers.empty());
  EXPECT_EQ(byte, 0x5A);
}

// The target has four bytes and fails with EPERM at the fifth. The caller gets the error number,
// the four good bytes and zeros for the rest.
TEST_F(target_stack_test, a_read_failing_half_way_zeroes_the_rest)
{
  test_target target;
  target.set_memory(0x1000, {1, 2, 3, 4});
  target.fail_at(0x1004, EPERM);
  unsigned char bytes[8];
  // The 0xEE filling tells zeros that the read wrote from bytes it never touched.
  std::memset(bytes, 0xEE, sizeof bytes);
  EXPECT_EQ(read_target_bytes(0x1000, bytes, 8), EPERM);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8),
            (std::vector<unsigned char>{1, 2, 3, 4, 0, 0, 0, 0}));
  // The failing byte is at 0x1004, yet the message names 0x1002, the start of the request.
  EXPECT_EQ(error_of([&] { read_memory_checked(0x1002, bytes, 4); }),
            std::string("Error accessing memory address 0x1002: ") + std::strerror(EPERM) + ".");
  // With the chosen failure gone, 0x1004 is merely absent from the table and gives EIO, which has
  // the shorter message.
  target.failing.clear();
  EXPECT_EQ(error_of([&] { read_memory_checked(0x1002, bytes, 4); }),
            "Cannot access memory at address 0x1002");
}

TEST_F(target_stack_test, partial_transfers_stop_at_region_bounds)
{
  test_target target;
  target.set_memory(0x1000, nullptr, 0x40);
  memory_region_attributes attributes;
  define_memory_region(0x1010, 0x1020, attributes);
  unsigned char bytes[0x40];
  int error = -1;
  // Of the 0x20 bytes asked for from 0x1008 only 8 come back, because the region defined at 0x1010
  // ends the piece. A short count is no error here.
  EXPECT_EQ(read_target_bytes_partial(0x1008, bytes, 0x20, &error), 8);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(read_target_bytes_partial(0x1040, bytes, 4, &error), -1);
  EXPECT_EQ(error, EIO);
  attributes.mode = mem_read_only;
  define_memory_region(0x1030, 0x1040, attributes);
  // The table has memory at 0x1030 and the test target would accept the write, so this EIO comes
  // from the read-only region.
  EXPECT_EQ(write_target_bytes_partial(0x1030, bytes, 4, &error), -1);
  EXPECT_EQ(error, EIO);
  EXPECT_EQ(write_target_bytes(0x1030, bytes, 4), EIO);
}

TEST_F(target_stack_test, the_top_address_is_reachable_and_nothing_lies_beyond)
{
  test_target target;
  target.set_memory(0xFFFFFFFC, {1, 2, 3, 4});
  unsigned char bytes[8];
  EXPECT_EQ(read_target_bytes(0xFFFFFFFC, bytes, 4), 0);
  EXPECT_EQ(bytes[3], 4);
  // If the address wrapped after 0xFFFFFFFF, the read below would pick up these nines. It gets the
  // last two bytes, 3 and 4, then zeros and EIO.
  target.set_memory(0, {9, 9, 9, 9});
  std::memset(bytes, 0xEE, sizeof bytes);
  EXPECT_EQ(read_target_bytes(0xFFFFFFFE, bytes, 4), EIO);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{3, 4, 0, 0}));
}

TEST_F(target_stack_test, strings_are_read_a_word_at_a_time)
{
  test_target target;
  const char text[] = "hello, world";
  target.set_memory(0x1001, text, sizeof text);
  std::string read;
  int error = -1;
  // The first word of the string is unreadable whole: its bytes come one
  // by one until a word is.
  EXPECT_EQ(read_string_from_target(0x1001, &read, 100, &error), 13);
  EXPECT_EQ(read, std::string(text, sizeof text));
  EXPECT_EQ(error, 0);
  // The limit cuts the string off here, so the result has no terminating zero. Where nothing can
  // be read, the count is 0 and the error EIO.
  EXPECT_EQ(read_string_from_target(0x1001, &read, 5, &error), 5);
  EXPECT_EQ(read, "hello");
  EXPECT_EQ(read_string_from_target(0x3000, &read, 5, &error), 0);
  EXPECT_EQ(error, EIO);
}

TEST_F(target_stack_test, reads_of_read_only_sections_can_come_from_the_executable)
{
  run("exec-file " + fixture("known_bytes"));
  test_target target;
  unsigned char bytes[4] = {};
  // Without trust the test target is asked first, then the stack below it.
  ASSERT_EQ(read_target_bytes(0x08048100, bytes, 4), 0);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{0x55, 0x89, 0xE5, 0x8B}));
  // The test target's memory table is empty, so its two counted reads deliver nothing and the
  // bytes come from the executable below.
  EXPECT_EQ(target.reads, 2);
  target.reads = 0;
  run("set trust-readonly-sections on");
  ASSERT_EQ(read_target_bytes(0x08048100, bytes, 4), 0);
  // The address lies in .text, which is read-only, so with trust on its bytes come straight from
  // the executable and no target is asked.
  EXPECT_EQ(target.reads, 0);
  // A writable section still goes through the whole stack.
  ASSERT_EQ(read_target_bytes(0x0804a127, bytes, 4), 0);
  EXPECT_EQ(target.reads, 2);
}

TEST_F(target_stack_test, memory_transfers_stop_at_a_target_that_covers_all_memory)
{
  run("exec-file " + fixture("known_bytes"));
  test_target target;
  target.vector.covers_all_memory = 1;
  // The active target is a merged copy, so a flag changed in a stacked vector takes effect only
  // when the vector is pushed again.
  remove_target_vector(&target.vector);
  push_target_vector(&target.vector);
  unsigned char byte = 0;
  // The previous test read this address from the executable. Now the search ends at the vector
  // that covers all memory, and the executable below is not reached.
  EXPECT_EQ(read_target_bytes(0x08048100, &byte, 1), EIO);
  EXPECT_EQ(target.reads, 2);
  clear_captured();
  EXPECT_EQ(output_of_line("info target"), "Test target:\n"
                                           "\tWhile running this, WYR does not access memory from...\n"
                                           "Local exec file:\n"
                                           "\t`" + fixture("known_bytes") + "', file type elf32-i386.\n"
                                           "\tEntry point: 0x8048113\n"
                                           "\t0x08048100 - 0x08048121 is .text\n"
                                           "\t0x08049121 - 0x08049127 is .rodata\n"
                                           "\t0x0804a127 - 0x0804a12b is .data\n"
                                           "\t0x0804a12b - 0x0804a16b is .bss\n");
}

TEST_F(target_stack_test, target_alone_prints_the_hint_and_monitor_needs_a_monitor)
{
  // Without a name the command prints its hint as ordinary output and raises no error, which the
  // next line confirms. An unknown name does raise one.
  EXPECT_EQ(output_of_line("target"), "Argument required (target name).  Try `help target'\n");
  EXPECT_EQ(error_of_line("target"), "(no error)");
  EXPECT_EQ(error_of_line("monitor reset"), "\"monitor\" command not supported by this target.\n");
  EXPECT_EQ(error_of_line("target nosuch"), "Undefined target command: \"nosuch\".  Try \"help target\".");
}

// Records the call but leaves the vector stacked and ends nothing, which is how the two tests that
// use it get a kill without effect.
void kill_process()
{
  served_by = "killed";
}

TEST_F(target_stack_test, opening_a_target_offers_to_kill_the_running_program)
{
  target_vector process = bare_vector("proc", process_layer);
  process.provides_execution = 1;
  process.target_kill = kill_process;
  push_target_vector(&process);
  // An answer of 0 is "no" and 1 is "yes". After a "no", served_by must still be null, since the
  // kill may run only with consent.
  answers = {0};
  served_by = nullptr;
  EXPECT_EQ(error_of([] { prepare_to_open_target(1); }), "Program not killed.");
  EXPECT_EQ(served_by, nullptr);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "A program is being debugged already.  Kill it? ");
  // The kill did not end the program, so its target goes.
  answers = {1};
  EXPECT_EQ(error_of([] { prepare_to_open_target(1); }), "(no error)");
  EXPECT_STREQ(served_by, "killed");
  // The vector was taken off the stack by prepare_to_open_target, so this test does not remove it.
  EXPECT_FALSE(target_is_stacked(&process));
}

int mournings = 0;
void count_mourning() { mournings++; }

TEST_F(target_stack_test, the_common_mourning_forgets_the_program_and_its_registers)
{
  test_target target;
  target.set_register(0, 5);
  regcache *cache = current_regcache;
  inferior_ptid = {9, 0, 0};
  mournings = 0;
  // The three hooks share one counter, so the expected 3 covers them all.
  inferior_exit = {count_mourning, count_mourning, count_mourning};
  clean_up_after_inferior_exit();
  // The hooks are global. Left in place, they would run at the mourning of later tests.
  inferior_exit = {};
  EXPECT_TRUE(same_ptid(inferior_ptid, null_ptid));
  EXPECT_EQ(mournings, 3);
  // There may be no register cache at all. If there is one, register 0 has to be marked as not
  // valid.
  if (cache != nullptr) {
    EXPECT_EQ(cache->register_valid[0], 0);
  }
}

TEST_F(target_stack_test, a_running_program_must_be_killed_before_another_is_started)
{
  EXPECT_EQ(error_of([] { offer_to_kill_program(); }), "You can't do that when your target is `None'");
  target_vector process = bare_vector("proc", process_layer);
  process.provides_execution = 1;
  process.target_kill = kill_process;
  push_target_vector(&process);
  answers = {0};
  EXPECT_EQ(error_of([] { offer_to_kill_program(); }), "Program not killed.");
  answers = {1};
  // Unlike prepare_to_open_target, this call does not drop a target that survived its kill. It
  // reports the failure, and the test removes the vector itself.
  EXPECT_EQ(error_of([] { offer_to_kill_program(); }), "Killing the program did not help.");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // and leaves open what follows the heading.
  EXPECT_EQ(captured_out().rfind("You are already running a program:\n", 0), 0u) << captured_out();
  remove_target_vector(&process);
}

}  // namespace
