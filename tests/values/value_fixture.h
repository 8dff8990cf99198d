// A fixture for the value tests: the debugger initialised once as the
// program starts it (the i386 vector, the built-in types, the layers'
// entries into the value layer), output captured, and after each test no
// values, history, variables, memory, registers or frames left over.
#pragma once

#include "cli/command_fixture.h"

#include "arch/arch.h"
#include "common/debugger_start.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/target_memory.h"
#include "exec/made_frames.h"
#include "exec/test_target.h"
#include "exec/exec_file.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"
#include "values/builtin_types.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

class value_fixture : public command_fixture {
protected:
  static void SetUpTestSuite() { start_debugger_once(); }

  void SetUp() override
  {
    command_fixture::SetUp();
    saved_program = program_access;
    saved_env = value_env;
  }

  void TearDown() override
  {
    free_all_chained_values();
    if (program_loaded) {
      destroy_all_objfiles();
      attach_exec_file(nullptr, 0);
      program_loaded = false;
    }
    empty_value_history();
    clear_convenience_vars();
    discard_frame_chain();
    target.reset();
    program_access = saved_program;
    value_env = saved_env;
    command_fixture::TearDown();
  }

  // A register cache for the current (i386) vector, over a test target.
  regcache *fresh_registers()
  {
    program();
    build_current_regcache();
    return current_regcache;
  }

  static void set_register(int regnum, std::uint64_t value)
  {
    regcache_raw_write_unsigned(current_regcache, regnum, value);
  }

  // No program runs the calls of a test: what a call saves and puts back
  // is the registers alone.
  static void save_registers_alone_over_calls()
  {
    program_access.snapshot_inferior_status = [] {
      return reinterpret_cast<inferior_status_snapshot *>(regcache_dup(current_regcache));
    };
    program_access.restore_inferior_status = [](inferior_status_snapshot *snapshot) {
      if (snapshot == nullptr)
        return;
      regcache *saved = reinterpret_cast<regcache *>(snapshot);
      regcache_cpy(current_regcache, saved);
      regcache_xfree(saved);
      discard_frame_chain();
    };
    program_access.drop_inferior_status_snapshot = [](inferior_status_snapshot *snapshot) {
      regcache_xfree(reinterpret_cast<regcache *>(snapshot));
    };
  }

  // Little-endian 32-bit words at ADDRESS.
  void put_words(core_addr address, std::initializer_list<std::uint32_t> words)
  {
    std::vector<unsigned char> bytes;
    for (std::uint32_t word : words)
      for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
    program().set_memory(address, bytes.data(), bytes.size());
  }

  static value_object *int_value(std::int64_t number)
  {
    return value_from_integer(builtin_type_int, number);
  }

  static std::int64_t as_integer(value_object *v) { return value_to_integer(v); }

  // A struct of LENGTH bytes with FIELDS {bitpos, bitsize, type, name}.
  struct field_row {
    int bitpos;
    unsigned bitsize;
    type *field_type;
    const char *name;
  };
  static type *struct_of(unsigned length, std::initializer_list<field_row> fields)
  {
    type *t = create_type(TYPE_CODE_STRUCT, static_cast<int>(length), 0, nullptr, nullptr);
    t->core->nfields = static_cast<std::int16_t>(fields.size());
    t->core->fields = type_storage_new<type_field>(nullptr, fields.size());
    int i = 0;
    for (const field_row &row : fields)
      t->core->fields[i++] = {row.bitpos, 0, 0, row.bitsize, row.field_type, row.name, nullptr};
    return t;
  }

  // Runs the show sub-command NAME with ARGS.
  std::string show(const char *name, const char *args, int from_tty = 0)
  {
    return output_of([&] {
      const char *cursor = name;
      command_list_element *c =
          lookup_command_or_error(&cursor, command_list_roots.show_list, "show ", 0, 0);
      invoke_command_function(c, args, from_tty);
    });
  }

  // Opens the fixture program NAME as the executable and loads its symbols,
  // as the file command does; they go at the end of the test.
  void open_program(const char *name)
  {
    const std::string path = std::string(WYR_FIXTURE_DIR) + "/" + name;
    program_loaded = true;
    ASSERT_EQ(catch_kind([&] {
                attach_exec_file(path.c_str(), 0);
                load_symbol_file(path.c_str(), 0, nullptr, 1, 0);
              }),
              0)
        << last_error();
  }

  // The program's variable NAME; a variable in memory has its bytes zeroed
  // in the test target.
  value_object *program_variable(const char *name)
  {
    symbol *sym = value_env.lookup_variable(name);
    if (sym == nullptr)
      report_error("No symbol \"%s\" in the program.", name);
    value_object *v = value_env.symbol_value(sym, nullptr);
    if (v->lval_kind == lv_memory)
      program().set_memory(v->location, nullptr, static_cast<std::size_t>(value_type_length(v)));
    return v;
  }

  // The test target that stands for the program, pushed on first use.
  test_target &program()
  {
    if (target == nullptr)
      target = std::make_unique<test_target>();
    return *target;
  }

private:
  bool program_loaded = false;
  std::unique_ptr<test_target> target;
  program_access_operations saved_program{};
  value_environment saved_env{};
};
