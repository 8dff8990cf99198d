// The language scheme's calls into the program: a name goes to the
// interpreter's scm_lookup_cstr and an expression to scm_evstr, each text
// first written to memory the program's malloc gave.  The calls run
// against a scripted program whose functions answer from a table, and the
// test sees the arguments each call was given.

#include "values/value_fixture.h"

#include "core/errors.h"
#include "languages/languages.h"
#include "languages/scheme.h"
#include "values/inferior_calls.h"

#include <map>

namespace {

constexpr int eax = 0;
constexpr int esp = 4;
constexpr core_addr stack_top = 0x9000;
constexpr core_addr heap = 0x6000;

// The program's functions by address: name, and what each returns.
struct scripted_function {
  const char *name;
  core_addr address;
  std::uint32_t result;
};
std::vector<scripted_function> functions;
// Each call: the function's name and its first three argument words.
struct call_record {
  std::string name;
  std::uint32_t args[3];
};
std::vector<call_record> calls;

std::uint32_t word_at(core_addr address)
{
  unsigned char b[4];
  program_access.read_memory(address, b, 4);
  return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
}

// The run starts at the function; the stack holds the return address,
// then the arguments.
int scripted_run(core_addr pc, regcache *return_registers)
{
  const core_addr sp = program_access.read_sp();
  for (const scripted_function &f : functions)
    if (f.address == pc) {
      calls.push_back({f.name, {word_at(sp + 4), word_at(sp + 8), word_at(sp + 12)}});
      regcache_raw_write_unsigned(current_regcache, eax, f.result);
    }
  regcache_cpy(return_registers, current_regcache);
  return 0;
}

class scheme_calls_test : public value_fixture {
protected:
  void SetUp() override
  {
    value_fixture::SetUp();
    saved_grammar = grammar_symbols;
    select_language_by_id(language_scheme);
    fresh_registers();
    set_register(esp, stack_top);
    // Room above the stack top too: a call reads three argument words.
    program().set_memory(stack_top - 0x100, nullptr, 0x200);
    program().set_memory(heap, nullptr, 0x100);
    program_access.target_has_execution = [] { return 1; };
    program_access.run_call_dummy_to_completion = scripted_run;
    save_registers_alone_over_calls();
    // Only the table's functions exist, and no symbols of the program.
    value_env.lookup_variable = [](const char *) -> symbol * { return nullptr; };
    value_env.minimal_symbol_address = [](const char *name, core_addr *address,
                                          kaz_section **section) {
      for (const scripted_function &f : functions)
        if (std::strcmp(f.name, name) == 0) {
          *address = f.address;
          *section = nullptr;
          return 1;
        }
      return 0;
    };
    grammar_symbols.find = [](const char *, const block *, int, int *,
                              const block **) -> symbol * { return nullptr; };
    calls.clear();
  }

  void TearDown() override
  {
    grammar_symbols = saved_grammar;
    select_language_by_id(language_c);
    functions.clear();
    value_fixture::TearDown();
  }

  std::string text_at(core_addr address, int length)
  {
    std::string text(static_cast<std::size_t>(length), '\0');
    program_access.read_memory(address, text.data(), length);
    return text;
  }

  std::string error_of(const std::function<void()> &body)
  {
    if (catch_kind(body) == 0)
      return "(no error)";
    return last_error();
  }

private:
  grammar_symbol_services saved_grammar{};
};

TEST_F(scheme_calls_test, a_name_the_interpreter_does_not_know_is_no_symbol)
{
  functions = {{"malloc", 0x08048100, heap}, {"scm_lookup_cstr", 0x08048200, 0}};
  EXPECT_EQ(error_of([] { scheme_lookup_name("foo", 3); }),
            "No symbol \"foo\" in current context.");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "malloc");
  EXPECT_EQ(calls[0].args[0], 3u);
  EXPECT_EQ(calls[1].name, "scm_lookup_cstr");
  // The text without a NUL, its length, and #f for no environment.
  EXPECT_EQ(calls[1].args[0], heap);
  EXPECT_EQ(calls[1].args[1], 3u);
  EXPECT_EQ(calls[1].args[2], static_cast<std::uint32_t>(scm_false));
  EXPECT_EQ(text_at(heap, 3), "foo");
}

TEST_F(scheme_calls_test, a_known_name_is_the_word_its_cell_holds_and_a_text_evaluates_there)
{
  const core_addr cell = heap + 0x80;
  const std::uint32_t word = static_cast<std::uint32_t>(scm_true);
  const unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8), 0, 0};
  program().set_memory(cell, bytes, 4);
  functions = {{"malloc", 0x08048100, heap},
               {"scm_lookup_cstr", 0x08048200, static_cast<std::uint32_t>(cell)},
               {"scm_evstr", 0x08048300, 0x1a}};
  value_object *found = scheme_lookup_name("bar", 3);
  EXPECT_EQ(value_to_integer(found), scm_true);
  value_object *result = scheme_evaluate_string("(+ 1 2)", 7);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].args[0], 8u);  // the text and its NUL
  EXPECT_EQ(calls[3].name, "scm_evstr");
  EXPECT_EQ(calls[3].args[0], heap);
  EXPECT_EQ(text_at(heap, 8), std::string("(+ 1 2)\0", 8));
  EXPECT_EQ(value_to_integer(result), 0x1a);
}

}  // namespace
