// Run control on the scripted test target over a real program: the
// stepping fixture's code is the target's memory, its addresses come from
// llvm-objdump and llvm-dwarfdump, and the program starts stopped in main
// with a stack image below main's frame.  Each test gives the events of
// the run and reads the target's log of resumes and waits.
#pragma once

#include "exec_fixture.h"
#include "test_target.h"

#include "arch/i386/i386_tdep.h"
#include "common/external_tools.h"
#include "core/cli_out.h"
#include "core/startup_settings.h"
#include "exec/frame.h"
#include "exec/run_control.h"
#include "exec/run_control_breakpoints.h"
#include "symtab/objfiles.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

class run_control_fixture : public exec_fixture {
protected:
  static constexpr ptid main_thread = {42, 0, 0};
  // main's frame: its base, and its stack pointer before a call.
  static constexpr core_addr main_base = 0x7080;
  static constexpr core_addr main_sp = 0x7068;

  void SetUp() override
  {
    exec_fixture::SetUp();
    if (find_on_path("llvm-objdump").empty() || find_on_path("llvm-dwarfdump").empty())
      GTEST_SKIP() << "llvm-objdump or llvm-dwarfdump is not on PATH";
    register_program_loading();
    program = fixture("run_control_stepping");
    run("file " + program);
    // Reading the symbols re-set the breakpoints, which made run control's
    // own; each test starts from an empty list.
    while (breakpoint_list != nullptr)
      delete_breakpoint_record(breakpoint_list);
    read_disassembly();
    read_line_rows();
    ASSERT_TRUE(functions.count("main") && functions.count("callee") && functions.count("plain"));
    // The program's code as the running target holds it.
    const core_addr low = functions.at("_start");
    code.resize(instructions.rbegin()->first + 1 - low);
    ASSERT_EQ(read_target_bytes(low, code.data(), static_cast<int>(code.size())), 0);
    saved_event_loop = event_loop_enabled;
    event_loop_enabled = 0;
    target = std::make_unique<test_target>();
    saved_uiout = uiout;
    uiout = new_console_uiout(out_stream);
    target->set_memory(low, code.data(), code.size());
    target->set_memory(0x7000, nullptr, 0x100);
    store_word(main_base, 0);
    store_word(main_base + 4, functions.at("_start") + 7);
    inferior_ptid = main_thread;
    reset_wait_state();
    clear_thread_list();
  }

  void TearDown() override
  {
    if (target != nullptr) {
      clear_stop_chain(&stop_chain);
      while (breakpoint_list != nullptr)
        delete_breakpoint_record(breakpoint_list);
      clear_thread_list();
      reset_wait_state();
      step_mode = 0;
      stop_quietly = 0;
      inferior_ptid = null_ptid;
      discard_frame_chain();
      target.reset();
      destroy_all_objfiles();
      delete_console_uiout(uiout);
      uiout = saved_uiout;
      event_loop_enabled = saved_event_loop;
    }
    exec_fixture::TearDown();
  }

  // The program stopped at PC in main's frame, its code as in the file:
  // an exit leaves breakpoint bytes in the memory of a program that is
  // gone, and a test's next run is a new program.
  void stop_in_main(core_addr pc)
  {
    target->set_memory(functions.at("_start"), code.data(), code.size());
    target->set_register(i386_eip_regnum, pc);
    target->set_register(i386_esp_regnum, main_sp);
    target->set_register(i386_ebp_regnum, main_base);
    invalidate_all_registers();
    discard_frame_chain();
    stopped_pc = pc;
  }

  void store_word(core_addr address, core_addr word)
  {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                  static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    target->set_memory(address, bytes, 4);
  }

  static std::vector<std::uint8_t> word_bytes(core_addr word)
  {
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
  }

public:
  // A stop with SIGNAL at PC with the stack pointer at SP.
  static test_target::scripted_event stop_at(core_addr pc, core_addr sp, int signal = 5,
                                             ptid thread = main_thread)
  {
    return {thread, {wait_stopped, signal}, {{i386_eip_regnum, pc}, {i386_esp_regnum, sp}}, {}};
  }
  // The program entered FUNCTION by the call at CALL: the return address
  // is on the stack.
  test_target::scripted_event entered(const std::string &function, core_addr call, ptid thread = main_thread)
  {
    test_target::scripted_event event = stop_at(functions.at(function), main_sp - 4, 5, thread);
    event.memory[main_sp - 4] = word_bytes(after(call));
    return event;
  }
  static test_target::scripted_event status_event(int kind, int value, ptid thread = main_thread)
  {
    return {thread, {kind, value}, {}, {}};
  }

protected:
  // Runs continue_from_address with the scripted events; what it printed.
  std::string proceed(std::vector<test_target::scripted_event> events, int step, int signal = TARGET_SIGNAL_DEFAULT)
  {
    target->run_script(std::move(events));
    return output_of([&] { continue_from_address(static_cast<core_addr>(-1), signal, step); });
  }

  // The calls logged that are resumes, waits or the mourning.
  std::vector<std::string> run_calls() const
  {
    std::vector<std::string> calls;
    for (const std::string &call : target->calls)
      if (call.rfind("resume", 0) == 0 || call.rfind("wait", 0) == 0 || call == "mourn")
        calls.push_back(call);
    return calls;
  }

  // The stepping state a step command in main leaves: the range of the
  // line at PC and main's frame.
  void step_line_at(core_addr pc, int call_mode)
  {
    stop_in_main(pc);
    const line_location line = line_location_for_pc(pc, 0);
    step_range_low = line.pc;
    step_range_high = line.end;
    step_call_mode = call_mode;
    step_frame_key = frame_id_of_frame(innermost_frame());
    previous_pc = pc;
  }

  breakpoint_record *breakpoint_at(core_addr address)
  {
    breakpoint_location where = {nullptr, nullptr, 0, address};
    breakpoint_record *b = new_breakpoint_record(where, bp_breakpoint);
    b->number = ++made_breakpoints;
    b->disposition = disp_donttouch;
    b->thread = -1;
    target->watched_traps.push_back(address);
    return b;
  }

public:
  static std::string hex(core_addr address)
  {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
  }

  // The first call in FUNCTION of CALLED; the instruction after it.
  core_addr call_in(const std::string &function, const std::string &called) const
  {
    for (const auto &[address, row] : instructions)
      if (row.function == function && row.text.find("<" + called + ">") != std::string::npos &&
          row.text.find("call") != std::string::npos)
        return address;
    ADD_FAILURE() << "no call of " << called << " in " << function;
    return 0;
  }
  core_addr after(core_addr instruction) const
  {
    auto found = instructions.upper_bound(instruction);
    return found != instructions.end() ? found->first : 0;
  }
  // The first address of an is_stmt row of LINE at or above LOW.
  core_addr line_start(int line, core_addr low = 0) const
  {
    for (const auto &[address, row_line] : line_rows)
      if (row_line == line && address >= low)
        return address;
    ADD_FAILURE() << "no row of line " << line;
    return 0;
  }

protected:
  std::string program;
  std::unique_ptr<test_target> target;

public:
  std::map<std::string, core_addr> functions;
  struct instruction {
    std::string function;
    std::string text;
  };
  std::map<core_addr, instruction> instructions;
  // Address and line of the is_stmt rows, in address order.
  std::vector<std::pair<core_addr, int>> line_rows;

private:
  void read_disassembly()
  {
    std::string function;
    for (const std::string &line : output_lines("llvm-objdump -d --no-show-raw-insn " + program)) {
      std::istringstream words(line);
      std::string first;
      if (!(words >> first))
        continue;
      if (line.size() > 2 && line.back() == ':' && line.find('<') != std::string::npos) {
        function = line.substr(line.find('<') + 1, line.find('>') - line.find('<') - 1);
        functions[function] = std::stoul(first, nullptr, 16);
        continue;
      }
      if (first.back() != ':' || function.empty())
        continue;
      const core_addr address = std::stoul(first.substr(0, first.size() - 1), nullptr, 16);
      instructions[address] = {function, line};
    }
  }

  void read_line_rows()
  {
    for (const std::string &line : output_lines("llvm-dwarfdump --debug-line " + program)) {
      if (line.rfind("0x", 0) != 0 || line.find("is_stmt") == std::string::npos ||
          line.find("end_sequence") != std::string::npos)
        continue;
      std::istringstream words(line);
      std::string address;
      int row_line = 0;
      if (words >> address >> row_line)
        line_rows.emplace_back(std::stoul(address, nullptr, 16), row_line);
    }
  }

  std::vector<std::uint8_t> code;
  int made_breakpoints = 0;
  ui_out *saved_uiout = nullptr;
  int saved_event_loop = 0;
};
