// A fixture over the program call_chain, whose main calls f1 -> f2 -> f3
// -> f4, loaded as the file command loads it, with a test target beneath:
// stack images of saved %ebp and return-address pairs are laid out over
// the program's functions, whose addresses come from llvm-nm.
#pragma once

#include "exec_fixture.h"
#include "test_target.h"

#include "arch/i386/i386_tdep.h"
#include "common/external_tools.h"
#include "core/ui_file.h"
#include "exec/frame.h"
#include "symtab/objfiles.h"
#include "symtab/symtab.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>


// The symbols of PROGRAM of the llvm-nm KINDS (text by default), with their
// sizes.
struct nm_symbol {
  core_addr address;
  core_addr size;
};
inline std::map<std::string, nm_symbol> nm_symbols(const std::string &program, const std::string &kinds = "Tt")
{
  std::map<std::string, nm_symbol> found;
  for (const std::string &line : output_lines("llvm-nm -S " + program)) {
    std::istringstream words(line);
    std::string address, size, kind, name;
    if (words >> address >> size >> kind >> name && kind.size() == 1 &&
        kinds.find(kind[0]) != std::string::npos)
      found[name] = {static_cast<core_addr>(std::stoul(address, nullptr, 16)),
                     static_cast<core_addr>(std::stoul(size, nullptr, 16))};
  }
  return found;
}

// One frame of a stack image: where its pc is and its frame base.  The
// image stores at each base the next frame's base and above it the
// return address into the next frame.
struct image_frame {
  core_addr pc;
  core_addr base;
};

class call_chain_fixture : public exec_fixture {
protected:
  void SetUp() override
  {
    exec_fixture::SetUp();
    if (find_on_path("llvm-nm").empty())
      GTEST_SKIP() << "llvm-nm is not on PATH";
    register_program_loading();
    run("file " + fixture("call_chain"));
    symbols = nm_symbols(fixture("call_chain"));
    data_symbols = nm_symbols(fixture("call_chain"), "DdBb");
    for (const char *name : {"main", "f1", "f2", "f3", "f4", "_start"})
      ASSERT_TRUE(symbols.count(name)) << name;
    ASSERT_NE(main_symbol_objfile, nullptr);
    target = std::make_unique<test_target>();
    discard_frame_chain();
  }

  void TearDown() override
  {
    discard_frame_chain();
    target.reset();
    backtrace_below_main = 0;
    frame_debug = 0;
    destroy_all_objfiles();
    exec_fixture::TearDown();
  }

  // A pc past the frame setup of FUNCTION.
  core_addr inside(const char *function) { return symbols.at(function).address + 3; }

  // Lays out FRAMES, innermost first, and makes the first the program's
  // registers; the outermost frame's saved base is OUTER_LINK.
  void lay_out(const std::vector<image_frame> &frames, core_addr outer_link = 0)
  {
    for (std::size_t i = 0; i < frames.size(); i++) {
      const bool last = i + 1 == frames.size();
      store_word(frames[i].base, last ? outer_link : frames[i + 1].base);
      store_word(frames[i].base + 4, last ? inside("_start") : frames[i + 1].pc);
    }
    target->set_register(i386_eip_regnum, frames[0].pc);
    target->set_register(i386_ebp_regnum, frames[0].base);
    target->set_register(i386_esp_regnum, frames[0].base - 16);
    invalidate_all_registers();
    discard_frame_chain();
  }

  void store_word(core_addr address, core_addr word)
  {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                  static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    target->set_memory(address, bytes, 4);
  }

  std::vector<image_frame> call_chain()
  {
    return {{inside("f4"), 0x7000}, {inside("f3"), 0x7020}, {inside("f2"), 0x7040},
            {inside("f1"), 0x7060}, {inside("main"), 0x7080}};
  }

  struct walked {
    int level;
    core_addr pc;
    core_addr base;
    bool operator==(const walked &) const = default;
    friend void PrintTo(const walked &w, std::ostream *out)
    {
      *out << w.level << " 0x" << std::hex << w.pc << " 0x" << w.base;
    }
  };
  static std::vector<walked> walk()
  {
    std::vector<walked> rows;
    for (frame_record *f = get_prev_frame(nullptr); f != nullptr && rows.size() < 64; f = get_prev_frame(f))
      rows.push_back({frame_level_of(f), frame_pc_of(f), frame_base_of(f)});
    return rows;
  }
  static std::vector<walked> rows_of(const std::vector<image_frame> &frames)
  {
    std::vector<walked> rows;
    for (std::size_t i = 0; i < frames.size(); i++)
      rows.push_back({static_cast<int>(i), frames[i].pc, frames[i].base});
    return rows;
  }

  std::string logged_during(const std::function<void()> &action)
  {
    ui_file *saved = log_stream;
    log_stream = out_stream;
    stream_rewind(out_stream);
    action();
    log_stream = saved;
    return captured_out();
  }

  std::map<std::string, nm_symbol> symbols;
  std::map<std::string, nm_symbol> data_symbols;
  std::unique_ptr<test_target> target;
};
