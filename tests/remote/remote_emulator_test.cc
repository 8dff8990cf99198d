// The remote target against a live program: the emulator runs the
// fixture sum_loop and serves the protocol on a loopback port.  The
// addresses come from llvm-nm and llvm-objdump of the same program.

#include "remote/remote_target_fixture.h"

#include "exec/regcache.h"
#include "exec/run_control.h"
#include "exec/target_memory.h"
#include "remote/loopback_port.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include "common/test_regex.h"
#include <thread>

namespace {

// Runs the remote target against a real program under qemu-i386. SetUp starts the emulator on a
// free loopback port, and a test then connects, retrying until the emulator listens, before it
// drives the target through active_target. The expected addresses are read from the program with
// the llvm tools, so they follow a rebuilt program. The emulator's process id links the steps:
// whoever waits for its end must clear it, or TearDown kills and reaps it.
constexpr int eip_regnum = 8;
constexpr int esp_regnum = 4;
const std::string program = WYR_FIXTURE_DIR "/sum_loop";

std::string tool_output(const std::string &command)
{
  std::string text;
  FILE *pipe = popen(command.c_str(), "r");
  // A command that can't run gives empty text, not an error, and SetUp uses this to find out
  // whether the emulator is installed.
  if (pipe == nullptr)
    return text;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    text.append(chunk, n);
  pclose(pipe);
  return text;
}

// The symbols' addresses as llvm-nm lists them.
std::map<std::string, core_addr> symbol_addresses()
{
  std::map<std::string, core_addr> symbols;
  std::istringstream lines(tool_output("llvm-nm " + program));
  std::string address, kind, name;
  // Takes three words at a time, so the listing must have an address, a kind and a name on each
  // line. The address is hex without a prefix.
  while (lines >> address >> kind >> name)
    symbols[name] = std::stoul(address, nullptr, 16);
  return symbols;
}

// The instruction addresses of the program's code, in order.
std::vector<core_addr> instruction_addresses(std::vector<std::string> *texts)
{
  std::vector<core_addr> addresses;
  std::istringstream lines(tool_output("llvm-objdump -d --no-show-raw-insn " + program));
  std::string line;
  // Matches rows such as "8049000: call ...". A heading like "08049000 <sum>:" fails, as a space
  // and not a colon follows its digits.
  std::regex row(R"(^\s*([0-9a-f]+):\s*(.*)$)");
  std::smatch match;
  while (std::getline(lines, line))
    if (std::regex_match(line, match, row)) {
      // Both lists grow together, so an index names the same instruction in each.
      addresses.push_back(std::stoul(match[1].str(), nullptr, 16));
      texts->push_back(match[2].str());
    }
  return addresses;
}

class remote_emulator_test : public remote_target_fixture {
protected:
  void SetUp() override
  {
    remote_target_fixture::SetUp();
    remote_timeout = 5;
    if (tool_output("command -v qemu-i386").empty())
      GTEST_SKIP() << "qemu-i386 is not installed";
    port = unused_loopback_port();
    std::string port_text = std::to_string(port);
    char *argv[] = {const_cast<char *>("qemu-i386"), const_cast<char *>("-g"), port_text.data(),
                    const_cast<char *>(program.c_str()), nullptr};
    // What the emulator says of its own end is not the test's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp returns the error number itself. The actions are freed before the result is
    // checked, because a failed ASSERT returns at once.
    int spawned = posix_spawnp(&emulator, "qemu-i386", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
  }

  void TearDown() override
  {
    disconnect();
    // The id is -1 when SetUp skipped or the end was already awaited, and kill with -1 would
    // signal every process that the user may signal.
    if (emulator > 0) {
      kill(emulator, SIGKILL);
      waitpid(emulator, nullptr, 0);
    }
    remote_target_fixture::TearDown();
  }

  // Connects once the emulator listens: until then the connection is
  // refused.
  void connect_to_emulator()
  {
    std::string device = "localhost:" + std::to_string(port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      // Drops the text of earlier attempts, so the checks below judge this attempt alone and a
      // test later sees the output of the one that succeeded.
      clear_captured();
      if (catch_kind([&] { remote_target_ops.target_open(device.c_str(), 1); }) == 0)
        return;
      ASSERT_NE(captured_err().find("Connection refused"), std::string::npos) << captured_err();
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the emulator never listened";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The emulator's exit status, waiting for it to end.
  int emulator_status()
  {
    int status = 0;
    waitpid(emulator, &status, 0);
    // The child has been reaped and its id may be used again, so TearDown must not kill it.
    emulator = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  inferior_wait_status resume(int step)
  {
    inferior_wait_status status{};
    active_target.target_resume(minus_one_ptid, step, static_cast<target_signal_number>(0));
    active_target.target_wait(minus_one_ptid, &status);
    // The program has moved on, so register values cached at the last stop are stale; the next
    // read has to fetch them again.
    invalidate_all_registers();
    return status;
  }

  int port = 0;
  pid_t emulator = -1;
};

TEST_F(remote_emulator_test, a_session_stops_in_sum_reads_the_program_steps_and_detaches)
{
  std::map<std::string, core_addr> symbols = symbol_addresses();
  std::vector<std::string> texts;
  std::vector<core_addr> code = instruction_addresses(&texts);
  ASSERT_TRUE(symbols.count("sum") && symbols.count("counter") && symbols.count("_start"));
  core_addr sum = symbols["sum"];
  core_addr after_call = 0;
  core_addr second_in_sum = 0;
  // Ends one short of the last instruction so that code[i + 1] exists. The instruction after the
  // call to sum is the address that the call will return to.
  for (std::size_t i = 0; i + 1 < code.size(); i++) {
    if (texts[i].find("call") != std::string::npos && texts[i].find("<sum>") != std::string::npos)
      after_call = code[i + 1];
    if (code[i] == sum)
      second_in_sum = code[i + 1];
  }
  ASSERT_NE(after_call, 0u);

  connect_to_emulator();
  EXPECT_TRUE(std::regex_search(captured_out(), std::regex(R"(\[New Thread [0-9]+\]\n)")))
      << captured_out();
  EXPECT_EQ(read_register_unsigned(eip_regnum), symbols["_start"]);

  char shadow[16] = {};
  ASSERT_EQ(active_target.target_insert_breakpoint(sum, shadow), 0);
  inferior_wait_status status = resume(0);
  EXPECT_EQ(status.kind, 1);
  EXPECT_EQ(status.value, 5);
  // The emulator reports the breakpoint's own address.
  EXPECT_EQ(read_register_unsigned(eip_regnum), sum);
  // Taken out before the step, which has to run sum's own first instruction, and before the
  // detach, after which the program runs on without a debugger.
  EXPECT_EQ(active_target.target_remove_breakpoint(sum, shadow), 0);

  // On entry to sum the call has just pushed its return address, so it lies at esp. The check must
  // come before the step, which may move the stack pointer.
  core_addr sp = read_register_unsigned(esp_regnum);
  EXPECT_EQ(read_memory_unsigned(sp, 4), after_call);
  EXPECT_EQ(read_memory_unsigned(symbols["counter"], 4), 0u);

  status = resume(1);
  EXPECT_EQ(status.kind, 1);
  EXPECT_EQ(read_register_unsigned(eip_regnum), second_in_sum);

  clear_captured();
  active_target.target_detach(nullptr, 1);
  EXPECT_EQ(captured_out(), "Ending remote debugging.\n");
  // Once detached, the program runs to its own end and exits with 7. The kill test uses the same
  // value to show that the program was cut off.
  EXPECT_EQ(emulator_status(), 7);
}

TEST_F(remote_emulator_test, kill_ends_the_program_and_the_target)
{
  connect_to_emulator();
  EXPECT_EQ(catch_kind([] { active_target.target_kill(); }), 0) << captured_err();
  EXPECT_FALSE(target_is_stacked(&remote_target_ops));
  EXPECT_EQ(remote_serial_link, nullptr);
  EXPECT_NE(emulator_status(), 7);
}

TEST_F(remote_emulator_test, the_emulator_refuses_writes_into_code_and_X_and_P)
{
  connect_to_emulator();
  // A register store falls back from "P" to "G", and "G" echoes the
  // emulator's long block.
  EXPECT_EQ(catch_kind([] { write_register_value(0, 0x1234); }), 0) << captured_err();
  // Without this the read could return the cached copy of the value just written and would prove
  // nothing about the emulator.
  invalidate_all_registers();
  EXPECT_EQ(read_register_unsigned(0), 0x1234u);
  EXPECT_EQ(optional_packets[packet_P].support, packet_support_disabled);
  std::map<std::string, core_addr> symbols = symbol_addresses();
  // This is 1 in little-endian order. The write still succeeds although it leaves X disabled, so
  // the bytes get there without that packet.
  const unsigned char word[4] = {1, 0, 0, 0};
  EXPECT_EQ(write_target_bytes(symbols["counter"], word, 4), 0);
  EXPECT_EQ(read_memory_unsigned(symbols["counter"], 4), 1u);
  EXPECT_EQ(optional_packets[packet_X].support, packet_support_disabled);
}

}  // namespace
