// The value of a symbol by its address class, with and without a frame,
// whether it needs one, and the address of a variable.

#include "values/value_fixture.h"

#include "symtab/symbol_values.h"
#include "symtab/symbols.h"
#include "values/made_symbols.h"

namespace {

constexpr int ebx = 3;
constexpr int ebp = 5;

// The symbols sit in a deque, so a pointer from make stays good while further symbols are added.
class symbol_values_test : public value_fixture, protected made_symbols {
protected:
  // Registers and a frame of a function whose ebp is 0xbfff0000, with
  // the words 2 and 3 eight bytes above it.
  frame_record *running_frame()
  {
    fresh_registers();
    set_register(ebp, 0xbfff0000);
    set_register(ebx, 0x1234);
    put_words(0xbfff0008, {2, 3});
    return made_frame(0x08048010, 0xbfff0000);
  }
};

TEST_F(symbol_values_test, classes_without_a_frame)
{
  symbol *constant = make("GREEN", loc_const);
  // What the value union holds depends on the address class: the constant itself here, an address
  // for loc_static, a pointer to bytes for loc_const_bytes.
  constant->value.ivalue = 5;
  value_object *v = symbol_value_by_class(constant, nullptr);
  EXPECT_EQ(v->lval_kind, lv_none);
  EXPECT_EQ(value_to_integer(v), 5);

  put_words(0x0b000000, {7});
  symbol *counter = make("counter", loc_static);
  counter->value.address = 0x0b000000;
  v = symbol_value_by_class(counter, nullptr);
  EXPECT_EQ(v->lval_kind, lv_memory);
  // Nothing has been read yet; the 7 is fetched when value_to_integer asks for it.
  EXPECT_TRUE(v->lazy);
  EXPECT_EQ(v->location, 0x0b000000u);
  EXPECT_EQ(value_to_integer(v), 7);

  // Lowest byte first, 78 56 34 12 reads as 0x12345678. The symbol only points at this array, so
  // it must last until the value has been read.
  const unsigned char bytes[] = {0x78, 0x56, 0x34, 0x12};
  symbol *blob = make("blob", loc_const_bytes);
  blob->value.bytes = bytes;
  EXPECT_EQ(value_to_integer(symbol_value_by_class(blob, nullptr)), 0x12345678);

  symbol *gone = make("gone", loc_optimized_out);
  v = symbol_value_by_class(gone, nullptr);
  EXPECT_EQ(v->lval_kind, lv_none);
  // An optimized-out variable still yields a value, marked as such, and not a null pointer or an
  // error.
  EXPECT_TRUE(v->optimized_out);

  EXPECT_EQ(error_of([&] { symbol_value_by_class(make("t", loc_typedef), nullptr); }),
            "Cannot look up value of a typedef");
  EXPECT_EQ(error_of([&] { symbol_value_by_class(make("bad", loc_undef), nullptr); }),
            "Cannot look up value of a botched symbol.");
  EXPECT_EQ(error_of([&] { symbol_value_by_class(make("tls", loc_thread_local), nullptr); }),
            "Cannot find thread-local variables on this target");
  // Only part of the message is compared. The class fails here because nothing is executing; the
  // last test turns that on.
  EXPECT_NE(error_of([&] { symbol_value_by_class(make("imp", loc_indirect), nullptr); })
                .find("Attempt to access variable defined in different shared object"),
            std::string::npos);
}

TEST_F(symbol_values_test, frame_classes_need_a_frame)
{
  const address_class frame_classes[] = {loc_register,  loc_regparm,      loc_regparm_addr,
                                         loc_arg,       loc_ref_arg,      loc_local,
                                         loc_local_arg, loc_basereg,      loc_basereg_arg,
                                         loc_thread_local_reg};
  for (address_class aclass : frame_classes) {
    symbol *sym = make("a", aclass);
    EXPECT_EQ(symbol_needs_frame(sym), 1) << aclass;
    // Without a program there is no selected frame: no value, no error.
    EXPECT_EQ(symbol_value_by_class(sym, nullptr), nullptr) << aclass;
  }
  // loc_computed is in neither list, since its answer comes from the symbol's own operations.
  for (address_class aclass : {loc_const, loc_static, loc_typedef, loc_label, loc_block,
                               loc_const_bytes, loc_unresolved, loc_optimized_out, loc_indirect})
    EXPECT_EQ(symbol_needs_frame(make("a", aclass)), 0) << aclass;

  symbol *a = make("a", loc_basereg_arg);
  a->aux_value.basereg = ebp;
  a->value.ivalue = 8;
  // Where symbol_value_by_class answers null for want of a frame, locate_var_value turns that into
  // an error naming the variable.
  EXPECT_EQ(error_of([&] { locate_var_value(a, nullptr); }), "Address of \"a\" is unknown.");
}

TEST_F(symbol_values_test, arguments_relative_to_a_base_register)
{
  frame_record *frame = running_frame();
  symbol *a = make("a", loc_basereg_arg);
  a->aux_value.basereg = ebp;
  a->value.ivalue = 8;
  symbol *b = make("b", loc_basereg_arg);
  b->aux_value.basereg = ebp;
  b->value.ivalue = 12;
  // The address is the base register plus the symbol's offset: 0xbfff0000 + 8 = 0xbfff0008, which
  // holds 2. For b it is 0xbfff000c, which holds 3.
  value_object *va = symbol_value_by_class(a, frame);
  ASSERT_NE(va, nullptr);
  EXPECT_TRUE(va->lazy);
  EXPECT_EQ(value_to_integer(va), 2);
  EXPECT_EQ(value_to_integer(symbol_value_by_class(b, frame)), 3);
  // The selected frame serves when none is given.
  EXPECT_EQ(value_to_integer(symbol_value_by_class(b, nullptr)), 3);
  EXPECT_EQ(value_to_address(locate_var_value(a, frame)), 0xbfff0008u);

  // Frame-relative arguments and locals go through the architecture.
  symbol *arg = make("arg", loc_arg);
  arg->value.ivalue = 8;
  EXPECT_EQ(value_to_integer(symbol_value_by_class(arg, frame)), 2);
  symbol *by_reference = make("ref", loc_ref_arg);
  by_reference->value.ivalue = 12;
  // This overwrites the word that b was read from, so it has to follow the checks on b. The slot
  // at offset 12 now holds an address, and the value 99 is found one step further on.
  put_words(0xbfff000c, {0x0b000000});
  put_words(0x0b000000, {99});
  EXPECT_EQ(value_to_integer(symbol_value_by_class(by_reference, frame)), 99);
}

TEST_F(symbol_values_test, register_variables_have_no_address)
{
  frame_record *frame = running_frame();
  symbol *x = make("x", loc_register);
  // For a register variable ivalue is a register number, which the error text below turns into the
  // name $ebx.
  x->value.ivalue = ebx;
  value_object *v = symbol_value_by_class(x, frame);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->lval_kind, lv_register);
  EXPECT_EQ(value_to_integer(v), 0x1234);
  EXPECT_EQ(error_of([&] { locate_var_value(x, frame); }),
            "Address requested for identifier \"x\" which is in register $ebx");

  symbol *constant = make("k", loc_const);
  EXPECT_EQ(error_of([&] { locate_var_value(constant, frame); }),
            "Can't take address of \"k\" which isn't an lvalue.");

  // With -1 the register counts as one the target cannot supply. For a register variable that is
  // an error, not a null value.
  current_regcache->register_valid[ebx] = -1;
  EXPECT_EQ(error_of([&] { symbol_value_by_class(x, frame); }),
            "Value of register variable not available.");
}

TEST_F(symbol_values_test, computed_locations_ask_their_operations)
{
  // The first operation produces the value and the second says whether a frame is needed. These
  // checks do not need the other two, so they are null.
  static const computed_location_ops needs_frame = {
      [](symbol *, frame_record *) { return int_value(41); },
      [](symbol *) { return 1; },
      nullptr,
      nullptr,
  };
  static const computed_location_ops frameless = {
      [](symbol *, frame_record *) { return int_value(42); },
      [](symbol *) { return 0; },
      nullptr,
      nullptr,
  };
  symbol *local = make("local", loc_computed);
  local->ops = &needs_frame;
  symbol *global = make("global", loc_computed);
  global->ops = &frameless;
  EXPECT_EQ(symbol_needs_frame(local), 1);
  EXPECT_EQ(symbol_needs_frame(global), 0);
  // Must stay ahead of the running_frame call below, which would supply a selected frame and so a
  // value of 41.
  EXPECT_EQ(symbol_value_by_class(local, nullptr), nullptr);
  EXPECT_EQ(value_to_integer(symbol_value_by_class(global, nullptr)), 42);
  EXPECT_EQ(value_to_integer(symbol_value_by_class(local, running_frame())), 41);
}

TEST_F(symbol_values_test, indirect_symbols_follow_their_import_slot)
{
  // Import slots are followed only while the target is executing; without this the lookup ends in
  // the shared object error checked in the first test.
  program_access.target_has_execution = [] { return 1; };
  // The symbol's address is that of the slot: 0x0b000010 holds 0x0b000020, and the variable with
  // its 123 lives there. The value's location is therefore the second address.
  put_words(0x0b000010, {0x0b000020});
  put_words(0x0b000020, {123});
  symbol *imported = make("imported", loc_indirect);
  imported->value.address = 0x0b000010;
  value_object *v = symbol_value_by_class(imported, nullptr);
  EXPECT_EQ(v->location, 0x0b000020u);
  EXPECT_EQ(value_to_integer(v), 123);
}

}  // namespace
