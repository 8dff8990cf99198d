// The argument list of a frame line: the arguments of a function's block
// with their values in a frame, the copies that stand for them, values
// that cannot be had, the words of the argument area that no argument
// names, and the fields a front end receives.

#include "values/value_fixture.h"

#include "core/cli_out.h"
#include "core/ui_file.h"
#include "exec/field_recorder.h"
#include "symtab/symbols.h"
#include "values/frame_arguments.h"
#include "values/made_symbols.h"

#include <deque>
#include <vector>

namespace {

constexpr int ebp = 5;
constexpr int ebx = 3;

class frame_arguments_test : public value_fixture {
protected:
  void SetUp() override
  {
    value_fixture::SetUp();
    saved_uiout = uiout;
    uiout = new_console_uiout(out_stream);
  }

  void TearDown() override
  {
    delete_console_uiout(uiout);
    uiout = saved_uiout;
    value_fixture::TearDown();
  }

  // A variable whose value word holds NUMBER (an offset or a register).
  symbol *make(const char *name, address_class aclass, std::int32_t number = 0,
               type *t = builtin_type_int)
  {
    symbol *sym = symbols.make(name, aclass, t);
    sym->value.ivalue = number;
    return sym;
  }

  // A function "f" whose own block holds SYMS in that order.
  symbol *function_of(std::initializer_list<symbol *> syms, bool hashed = false)
  {
    blocks.emplace_back(sizeof(block) + syms.size() * sizeof(symbol *));
    auto *b = reinterpret_cast<block *>(blocks.back().data());
    b->start = 0x08048000;
    b->end = 0x08048100;
    b->hashed = hashed;
    b->nsyms = static_cast<int>(syms.size());
    int i = 0;
    for (symbol *sym : syms)
      b->syms[i++] = sym;
    symbol *function = make("f", loc_block);
    function->value.block = b;
    b->function = function;
    return function;
  }

  // A frame whose ebp is 0xbfff0000, with WORDS from eight bytes above it
  // (where the first argument lies).
  frame_record *frame_with_words(std::initializer_list<std::uint32_t> words)
  {
    fresh_registers();
    set_register(ebp, 0xbfff0000);
    set_register(ebx, 0x55);
    put_words(0xbfff0008, words);
    return made_frame(0x08048010, 0xbfff0000);
  }

  std::string arguments(symbol *function, frame_record *frame, int words)
  {
    std::string text;
    EXPECT_EQ(catch_kind([&] {
                text = output_of([&] { print_frame_args(function, frame, words, out_stream); });
              }),
              0)
        << last_error();
    return text;
  }

  made_symbols symbols;
  std::deque<std::vector<unsigned char>> blocks;
  ui_out *saved_uiout = nullptr;
};

TEST_F(frame_arguments_test, named_arguments_then_the_words_no_argument_names)
{
  frame_record *frame = frame_with_words({1, 2, 7, 0xfffffff6});
  symbol *f = function_of({make("a", loc_arg, 8), make("b", loc_arg, 12)});
  symbol *one_char = function_of({make("c", loc_arg, 8, builtin_type_char), make("b", loc_arg, 12)});
  symbol *none = function_of({});
  struct row {
    const char *title;
    symbol *function;
    int words;
    const char *expected;
  } rows[] = {
      {"words unknown", f, -1, "a=1, b=2"},
      {"every word named", f, 2, "a=1, b=2"},
      {"one word more", f, 3, "a=1, b=2, 7"},
      {"signed words", f, 4, "a=1, b=2, 7, -10"},
      // A char takes a word of its own: the next word starts at 16.
      {"a char argument", one_char, 3, "c=1 '\\001', b=2, 7"},
      // Without named arguments the words start where arguments do.
      {"no arguments", none, 2, "1, 2"},
      {"no arguments, words unknown", none, -1, ""},
      {"no function", nullptr, 1, "1"},
  };
  for (const row &r : rows)
    EXPECT_EQ(arguments(r.function, frame, r.words), r.expected) << r.title;
}

TEST_F(frame_arguments_test, only_arguments_print_and_a_copy_beside_one_stands_for_it)
{
  frame_record *frame = frame_with_words({1, 2});
  // The prologue's copy of "a" at -4 holds 9; a register copy of "b" in
  // ebx may hold anything, so b's own slot is shown.
  put_words(0xbffefffc, {9});
  symbol *f = function_of({make("a", loc_arg, 8), make("b", loc_arg, 12),
                           make("a", loc_local, -4), make("b", loc_register, ebx),
                           make("sum", loc_local, -8), make("g", loc_static, 0)});
  EXPECT_EQ(arguments(f, frame, -1), "a=9, b=2");
  // Arguments of the other classes print too.
  symbol *g = function_of({make("r", loc_regparm, ebx), make("p", loc_ref_arg, 12)});
  put_words(0xbfff000c, {0x0b000000});
  put_words(0x0b000000, {99});
  EXPECT_EQ(arguments(g, frame, -1), "r=85, p=99");
}

TEST_F(frame_arguments_test, an_argument_without_a_value_prints_question_marks)
{
  static const computed_location_ops unavailable = {
      [](symbol *, frame_record *) -> value_object * { return nullptr; },
      [](symbol *) { return 1; }, nullptr, nullptr};
  frame_record *frame = frame_with_words({1, 2});
  symbol *lost = make("lost", loc_computed_arg);
  lost->ops = &unavailable;
  symbol *f = function_of({lost, make("b", loc_arg, 12)});
  EXPECT_EQ(arguments(f, frame, -1), "lost=???, b=2");
}

TEST_F(frame_arguments_test, a_front_end_receives_a_tuple_of_name_and_value_for_each)
{
  frame_record *frame = frame_with_words({1, 2});
  symbol *f = function_of({make("a", loc_arg, 8), make("b", loc_arg, 12)});
  ui_out *recorder = field_recorder::make();
  ui_out *saved = uiout;
  uiout = recorder;
  print_frame_args(f, frame, -1, out_stream);
  uiout = saved;
  delete_uiout(recorder);
  EXPECT_EQ(field_recorder::text, "{ name=a value=1 } { name=b value=2 } ");
}

TEST_F(frame_arguments_test, a_symbol_in_a_frame_prints_as_print_shows_it)
{
  frame_record *frame = frame_with_words({0, 2});
  symbol *p = make("p", loc_arg, 8, pointer_type_to(builtin_type_int));
  EXPECT_EQ(output_of([&] { print_symbol_value_in_frame(p, frame, out_stream); }),
            "(int *) 0x0");
  EXPECT_EQ(output_of([&] { print_symbol_value_in_frame(make("b", loc_arg, 12), frame, out_stream); }),
            "2");
}

}  // namespace
