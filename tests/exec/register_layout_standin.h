// A small vector with the i386 register layout for tests of the register
// cache, frames and the x87 unit: 16 words, st0 ... st7 of 10 bytes at
// byte 64, 8 control words (176 bytes), optionally xmm0 ... xmm7 and mxcsr.
// It is current, with its register cache over a test target, for the
// test's lifetime.
#pragma once

#include "arch/arch.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/test_target.h"
#include "objfile-lib/kaz.h"

#include <gtest/gtest.h>

#include <memory>

class register_layout_standin {
public:
  explicit register_layout_standin(bool with_sse = false)
  {
    sse = with_sse;
    // Frames read the pc and frame pointer through the vector's defaults.
    install_arch_defaults();
    register_regcache_architecture_data();
    arch_selection_info info;
    clear_arch_selection_info(&info);
    info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, 0);
    info.byte_order = 1;
    arch = new_wyrarch(&info, nullptr);
    set_wyrarch_num_regs(arch, with_sse ? 41 : 32);
    set_wyrarch_register_bytes(arch, with_sse ? 308 : 176);
    set_wyrarch_register_byte(arch, register_byte);
    set_wyrarch_register_raw_size(arch, register_raw_size);
    set_wyrarch_register_virtual_size(arch, register_raw_size);
    set_wyrarch_sp_regnum(arch, 4);
    set_wyrarch_fp_regnum(arch, 5);
    set_wyrarch_pc_regnum(arch, 8);
    set_wyrarch_fp0_regnum(arch, 16);
    // Tests give frames their saved registers themselves.
    set_wyrarch_deprecated_frame_init_saved_regs(arch, [](frame_record *) {});
    scope = std::make_unique<current_vector_scope>(arch);
    target = std::make_unique<test_target>();
    cache = current_regcache;
    discard_frame_chain();
  }

  ~register_layout_standin()
  {
    discard_frame_chain();
    target.reset();
    scope.reset();
    wyrarch_free(arch);
  }

  register_layout_standin(const register_layout_standin &) = delete;
  register_layout_standin &operator=(const register_layout_standin &) = delete;

  // Sets a register of up to 4 bytes.
  void set(int regnum, std::uint64_t value) { regcache_raw_write_unsigned(cache, regnum, value); }
  std::uint64_t get(int regnum)
  {
    std::uint64_t value = 0;
    regcache_raw_read_unsigned(cache, regnum, &value);
    return value;
  }

  wyrarch *arch = nullptr;
  regcache *cache = nullptr;
  std::unique_ptr<test_target> target;

private:
  static inline bool sse = false;

  static int register_raw_size(int regnum)
  {
    if (regnum >= 16 && regnum < 24)
      return 10;
    if (sse && regnum >= 32 && regnum < 40)
      return 16;
    return 4;
  }

  static int register_byte(int regnum)
  {
    if (regnum < 16)
      return 4 * regnum;
    if (regnum < 24)
      return 64 + 10 * (regnum - 16);
    if (regnum < 32)
      return 144 + 4 * (regnum - 24);
    if (regnum < 40)
      return 176 + 16 * (regnum - 32);
    return 304;
  }

  std::unique_ptr<current_vector_scope> scope;
};
