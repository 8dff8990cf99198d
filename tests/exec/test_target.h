// A target for tests at the process layer: memory and registers come from
// tables, chosen addresses fail, and every fetch, store and transfer is
// counted.  Once a script of events is given (run_script) the target runs
// a program: each wait takes the next event with its thread, status and
// changes of registers and memory, and every resume and wait is logged.
// Breakpoints go into its memory through the software breakpoint methods,
// hardware watchpoints take its slots, and every breakpoint and watchpoint
// call is logged too.  The object pushes itself on the target stack for its
// lifetime (making the dummy target first when the stack is empty).
#pragma once

#include "exec/regcache.h"
#include "arch/arch.h"
#include "exec/exec.h"
#include "exec/target.h"
#include "core/errors.h"
#include "exec/memory_breakpoints.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "exec/memory_breakpoints.h"

class test_target {
public:
  test_target()
  {
    if (target_stack_top() == nullptr)
      init_target_stack();
    vector = target_vector{};
    vector.short_name = "test";
    vector.long_name = "Test target";
    vector.doc_text = "A target of tables.";
    vector.layer = process_layer;
    vector.provides_memory = 1;
    vector.provides_registers = 1;
    vector.provides_stack = 1;
    vector.magic = target_vector_magic;
    vector.target_xfer_memory = transfer;
    vector.target_fetch_registers = fetch;
    vector.target_store_registers = store;
    vector.target_prepare_to_store = prepare;
    vector.target_close = close;
    vector.target_insert_breakpoint = insert_breakpoint;
    vector.target_remove_breakpoint = remove_breakpoint;
    vector.target_insert_watchpoint = insert_watchpoint;
    vector.target_remove_watchpoint = remove_watchpoint;
    vector.target_stopped_data_address = stopped_data;
    previous = active;
    active = this;
    push_target_vector(&vector);
    invalidate_all_registers();
  }

  ~test_target()
  {
    remove_target_vector(&vector);
    active = previous;
    invalidate_all_registers();
  }

  test_target(const test_target &) = delete;
  test_target &operator=(const test_target &) = delete;

  void set_memory(core_addr address, const void *bytes, std::size_t length)
  {
    const auto *in = static_cast<const std::uint8_t *>(bytes);
    for (std::size_t i = 0; i < length; i++)
      memory[address + static_cast<core_addr>(i)] = in != nullptr ? in[i] : 0;
  }
  void set_memory(core_addr address, std::initializer_list<std::uint8_t> bytes)
  {
    set_memory(address, std::data(bytes), bytes.size());
  }
  std::vector<std::uint8_t> memory_at(core_addr address, std::size_t length) const
  {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; i++) {
      auto found = memory.find(address + static_cast<core_addr>(i));
      bytes[i] = found != memory.end() ? found->second : 0;
    }
    return bytes;
  }
  // Transfers touching ADDRESS fail with errno ERROR from there on.
  void fail_at(core_addr address, int error = EIO) { failing[address] = error; }

  void set_register(int regnum, std::uint64_t value, int size = 4)
  {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (int i = 0; i < size; i++)
      bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    registers[regnum] = bytes;
  }
  void set_register_bytes(int regnum, std::vector<std::uint8_t> bytes) { registers[regnum] = std::move(bytes); }
  std::uint64_t register_value(int regnum) const
  {
    std::uint64_t value = 0;
    auto found = registers.find(regnum);
    if (found == registers.end())
      return 0;
    for (std::size_t i = 0; i < found->second.size() && i < 8; i++)
      value |= static_cast<std::uint64_t>(found->second[i]) << (8 * i);
    return value;
  }

  target_vector vector;
  std::map<core_addr, std::uint8_t> memory;
  std::map<core_addr, int> failing;
  std::map<int, std::vector<std::uint8_t>> registers;
  // At most this many bytes per transfer; 0 for no limit.
  int transfer_limit = 0;
  int fetches = 0;
  int stores = 0;
  int prepares = 0;
  int reads = 0;
  int writes = 0;
  std::map<int, int> fetches_of;
  // Every transfer as (address, length, write).
  struct transfer_record {
    core_addr address;
    int length;
    int write;
  };
  std::vector<transfer_record> transfers;

  // One event of the script: what the next wait reports, after it has
  // set the registers and memory given and made transfers at the
  // addresses of FAILING fail from then on.
  struct scripted_event {
    ptid thread;
    inferior_wait_status status;
    std::map<int, std::uint64_t> registers;
    std::map<core_addr, std::vector<std::uint8_t>> memory;
    std::vector<core_addr> failing = {};
  };
  std::deque<scripted_event> events;
  // Every resume and wait: "resume 42.0.0 step 1 signal 0 traps 0x401296",
  // "wait -1.0.0", "mourn"; outside a script the breakpoint and watchpoint
  // calls "insert 0x8048400", "remove 0x8048400", "watch 0x80490a0 4 0" and
  // "unwatch 0x80490a0 4 0"; the traps are the addresses of the breakpoints
  // (watched_traps) whose byte is the breakpoint instruction at the resume.
  std::vector<std::string> calls;
  std::vector<core_addr> watched_traps;
  // The threads that are alive; every thread is while this is empty.
  std::set<std::tuple<int, long, long>> live_threads;

  // Makes the target run a program and gives it EVENTS.
  void run_script(std::vector<scripted_event> script)
  {
    vector.provides_execution = 1;
    vector.target_resume = resume;
    vector.target_wait = wait;
    vector.target_mourn_inferior = mourn;
    vector.target_thread_alive = thread_alive;
    vector.target_insert_breakpoint = insert_software_breakpoint;
    vector.target_remove_breakpoint = remove_software_breakpoint;
    remove_target_vector(&vector);
    push_target_vector(&vector);
    for (scripted_event &event : script)
      events.push_back(std::move(event));
  }

  static std::string ptid_text(ptid thread)
  {
    return std::to_string(thread.pid) + "." + std::to_string(thread.lwp) + "." + std::to_string(thread.tid);
  }
  // Hardware watchpoints that fit at once.
  int watchpoint_slots = 4;
  int watchpoints_in_use = 0;
  // What target_stopped_data_address answers.
  core_addr data_address = 0;

  static test_target *innermost() { return active; }

private:
  static inline test_target *active = nullptr;
  test_target *previous = nullptr;

  static int transfer(core_addr address, unsigned char *buffer, int length, int write,
                      memory_region_attributes *, target_vector *)
  {
    test_target &self = *active;
    (write ? self.writes : self.reads)++;
    self.transfers.push_back({address, length, write});
    if (self.transfer_limit > 0 && length > self.transfer_limit)
      length = self.transfer_limit;
    int moved = 0;
    for (; moved < length; moved++) {
      const core_addr at = address + static_cast<core_addr>(moved);
      auto failed = self.failing.find(at);
      if (failed != self.failing.end()) {
        errno = failed->second;
        break;
      }
      auto found = self.memory.find(at);
      if (found == self.memory.end()) {
        errno = EIO;
        break;
      }
      if (write)
        found->second = buffer[moved];
      else
        buffer[moved] = found->second;
    }
    return moved;
  }

  static void fetch_one(int regnum)
  {
    test_target &self = *active;
    self.fetches++;
    self.fetches_of[regnum]++;
    auto found = self.registers.find(regnum);
    if (found == self.registers.end()) {
      fill_register_from_target(regnum, nullptr);
      return;
    }
    std::vector<std::uint8_t> bytes = found->second;
    bytes.resize(64);
    fill_register_from_target(regnum, bytes.data());
  }

  static void fetch(int regnum)
  {
    if (regnum >= 0) {
      fetch_one(regnum);
      return;
    }
    for (int n = 0; n < current_regcache->descr->nr_raw_registers; n++)
      fetch_one(n);
  }

  static void store(int regnum)
  {
    test_target &self = *active;
    self.stores++;
    std::vector<std::uint8_t> bytes(64);
    copy_register_out(regnum, bytes.data());
    bytes.resize(static_cast<std::size_t>(current_regcache->descr->sizeof_register[regnum]));
    self.registers[regnum] = bytes;
  }

  static void prepare() { active->prepares++; }

  static std::string hex(core_addr address)
  {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
  }
  static int insert_breakpoint(core_addr address, char *shadow)
  {
    active->calls.push_back("insert " + hex(address));
    return insert_software_breakpoint(address, shadow);
  }
  static int remove_breakpoint(core_addr address, char *shadow)
  {
    active->calls.push_back("remove " + hex(address));
    return remove_software_breakpoint(address, shadow);
  }
  static std::string watch_text(core_addr address, int length, int kind)
  {
    return hex(address) + " " + std::to_string(length) + " " + std::to_string(kind);
  }
  static int insert_watchpoint(core_addr address, int length, int kind)
  {
    test_target &self = *active;
    self.calls.push_back("watch " + watch_text(address, length, kind));
    if (self.watchpoints_in_use >= self.watchpoint_slots)
      return -1;
    self.watchpoints_in_use++;
    return 0;
  }
  static int remove_watchpoint(core_addr address, int length, int kind)
  {
    test_target &self = *active;
    self.calls.push_back("unwatch " + watch_text(address, length, kind));
    if (self.watchpoints_in_use == 0)
      return -1;
    self.watchpoints_in_use--;
    return 0;
  }
  static core_addr stopped_data() { return active->data_address; }
  static void close(int) {}

  static void resume(ptid thread, int step, target_signal_number signal)
  {
    test_target &self = *active;
    std::string line = "resume " + ptid_text(thread) + " step " + std::to_string(step) + " signal " +
                       std::to_string(static_cast<int>(signal));
    for (core_addr address : self.watched_traps) {
      auto found = self.memory.find(address);
      if (found != self.memory.end() && found->second == 0xcc) {
        char text[24];
        std::snprintf(text, sizeof text, " trap 0x%llx", static_cast<unsigned long long>(address));
        line += text;
      }
    }
    self.calls.push_back(line);
  }

  static ptid wait(ptid thread, inferior_wait_status *status)
  {
    test_target &self = *active;
    self.calls.push_back("wait " + ptid_text(thread));
    if (self.events.empty())
      report_error("The test target has no more events.");
    scripted_event event = std::move(self.events.front());
    self.events.pop_front();
    for (const auto &[regnum, value] : event.registers)
      self.set_register(regnum, value);
    for (const auto &[address, bytes] : event.memory)
      self.set_memory(address, bytes.data(), bytes.size());
    for (core_addr address : event.failing)
      self.fail_at(address);
    invalidate_all_registers();
    *status = event.status;
    return event.thread;
  }

  static void mourn()
  {
    active->calls.push_back("mourn");
    clean_up_after_inferior_exit();
  }

  static int thread_alive(ptid thread)
  {
    const test_target &self = *active;
    return self.live_threads.empty() || self.live_threads.count({thread.pid, thread.lwp, thread.tid}) != 0;
  }
};

// The memory of the innermost live test target.
inline void test_memory(core_addr address, const void *bytes, std::size_t length)
{
  test_target::innermost()->set_memory(address, bytes, length);
}
inline void clear_test_memory()
{
  test_target::innermost()->memory.clear();
}

// Makes ARCH current with its register cache for the scope's lifetime and
// puts back the vector and cache that were current.  The register cache's
// architecture data must be registered before ARCH was made.
class current_vector_scope {
public:
  explicit current_vector_scope(wyrarch *arch)
      : saved_arch(current_wyrarch), saved_cache(current_regcache), saved_registers(deprecated_registers),
        saved_valid(deprecated_register_valid)
  {
    arch->installed = 1;
    current_wyrarch = arch;
    build_current_regcache();
    invalidate_all_registers();
  }
  ~current_vector_scope()
  {
    current_wyrarch = saved_arch;
    current_regcache = saved_cache;
    deprecated_registers = saved_registers;
    deprecated_register_valid = saved_valid;
  }
  current_vector_scope(const current_vector_scope &) = delete;
  current_vector_scope &operator=(const current_vector_scope &) = delete;

private:
  wyrarch *saved_arch;
  regcache *saved_cache;
  unsigned char *saved_registers;
  signed char *saved_valid;
};
