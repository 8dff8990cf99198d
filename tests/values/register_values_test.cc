// Register values as frames see them: one register in its own type, and a
// value spread over consecutive registers that live in the register cache,
// in memory where an inner frame saved them, or partly in each; members of
// structure values; returned values.

#include "values/value_fixture.h"

#include "exec/builtin_registers.h"

namespace {

constexpr int eax = 0;
constexpr int ecx = 1;
constexpr int ebx = 3;
constexpr int ebp = 5;
constexpr int eip = 8;

class register_values_test : public value_fixture {
protected:
  void SetUp() override
  {
    value_fixture::SetUp();
    fresh_registers();
    set_register(eax, 0x11111111);
    set_register(ecx, 0x22222222);
    set_register(ebx, 0x33333333);
    set_register(ebp, 0xbfff0000);
    set_register(eip, 0x08048010);
    inner = made_frame(0x08048010, 0xbfff0000);
    allocate_saved_addresses(inner);
    outer = made_frame(0x08048100, 0xbfff0040, ORDINARY_FRAME, inner);
  }

  static type *long_long() { return builtin_type_long_long; }

  frame_record *inner = nullptr;
  frame_record *outer = nullptr;
};

TEST_F(register_values_test, one_register_in_its_own_type)
{
  value_object *v = register_value_in_frame(ebx, inner);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->lval_kind, lv_register);
  EXPECT_EQ(v->regno, ebx);
  EXPECT_EQ(value_to_integer(v), 0x33333333);

  // Saved by the inner frame: the caller's register lives in memory.
  put_words(0xbfff0010, {0x44444444});
  inner->saved_addresses[ebx] = 0xbfff0010;
  v = register_value_in_frame(ebx, outer);
  EXPECT_EQ(v->lval_kind, lv_memory);
  EXPECT_EQ(v->location, 0xbfff0010u);
  EXPECT_EQ(value_to_integer(v), 0x44444444);

  // A register the target cannot supply has no value.
  current_regcache->register_valid[ecx] = -1;
  EXPECT_EQ(register_value_in_frame(ecx, inner), nullptr);
}

TEST_F(register_values_test, a_value_over_two_registers_is_found_where_they_live)
{
  // Both in the register cache.
  value_object *v = value_from_register(long_long(), eax, inner);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->lval_kind, lv_register);
  EXPECT_EQ(v->regno, eax);
  EXPECT_EQ(static_cast<std::uint64_t>(value_to_integer(v)), 0x2222222211111111u);

  // The callers' registers as the inner frame saved them, set before the
  // outer frame is first asked, since it keeps what it unwinds: eax and
  // ecx one right after the other, edx and ebx apart, esi saved and edi
  // still in its register.
  constexpr int edx = 2, esi = 6, edi = 7;
  put_words(0xbfff0020, {0xaaaaaaaa, 0xbbbbbbbb});
  put_words(0xbfff0030, {0xcccccccc});
  set_register(edi, 0x22222222);
  core_addr *saved = inner->saved_addresses;
  saved[eax] = 0xbfff0020;
  saved[ecx] = 0xbfff0024;
  saved[edx] = 0xbfff0020;
  saved[ebx] = 0xbfff0030;
  saved[esi] = 0xbfff0020;

  // Both saved, one right after the other: plain memory.
  v = value_from_register(long_long(), eax, outer);
  EXPECT_EQ(v->lval_kind, lv_memory);
  EXPECT_EQ(v->location, 0xbfff0020u);
  EXPECT_EQ(static_cast<std::uint64_t>(value_to_integer(v)), 0xbbbbbbbbaaaaaaaau);

  // Saved apart: spread over the frame.
  v = value_from_register(long_long(), edx, outer);
  EXPECT_EQ(v->lval_kind, lv_frame_register);
  EXPECT_EQ(v->frame_base, 0xbfff0040u);
  EXPECT_EQ(value_frame_regnum(v), edx);
  EXPECT_EQ(static_cast<std::uint64_t>(value_to_integer(v)), 0xccccccccaaaaaaaau);

  // One saved, one still in its register: spread too.
  v = value_from_register(long_long(), esi, outer);
  EXPECT_EQ(v->lval_kind, lv_frame_register);
  EXPECT_EQ(v->frame_base, 0xbfff0040u);
  EXPECT_EQ(static_cast<std::uint64_t>(value_to_integer(v)), 0x22222222aaaaaaaau);

  // Any register the target cannot supply: no value.
  current_regcache->register_valid[ecx] = -1;
  EXPECT_EQ(value_from_register(long_long(), eax, inner), nullptr);
}

TEST_F(register_values_test, built_in_registers_follow_the_architecture)
{
  const int first = wyrarch_num_regs(current_wyrarch) + wyrarch_num_pseudo_regs(current_wyrarch);
  EXPECT_EQ(builtin_register_number("fp", 2), first);
  EXPECT_EQ(builtin_register_number("pc", 2), first + 1);
  EXPECT_EQ(builtin_register_number("pcx", 3), -1);
  EXPECT_EQ(builtin_register_number("pc", 1), -1);
  EXPECT_EQ(std::string(builtin_register_name(first + 3)), "ps");
  EXPECT_EQ(builtin_register_name(first + 4), nullptr);
  EXPECT_EQ(frame_map_name_to_regnum("ebx", 3), ebx);
  EXPECT_EQ(frame_map_name_to_regnum("sp", 2), first + 2);

  value_object *pc = register_value_in_frame(first + 1, inner);
  EXPECT_EQ(pc->regno, eip);
  EXPECT_EQ(value_to_address(pc), 0x08048010u);
  value_object *fp = register_value_in_frame(first, inner);
  EXPECT_EQ(fp->regno, ebp);
  EXPECT_EQ(value_to_address(fp), 0xbfff0000u);
  EXPECT_EQ(internal_error_of([&] { value_of_builtin_reg(first + 4, inner); }),
            "value_of_builtin_reg: Assertion `reg >= 0 && reg < nr_builtin_regs' failed.");
}

TEST_F(register_values_test, members_of_structures_live_where_the_structure_lives)
{
  type *s = struct_of(8, {{0, 3, builtin_type_unsigned_int, "a"},
                         {3, 5, builtin_type_unsigned_int, "b"},
                         {32, 0, builtin_type_int, "c"}});
  put_words(0x6000, {5u | (17u << 3), 0xfffffffe});

  value_object *whole = lazy_value_at_address(s, 0x6000, nullptr);
  value_object *c = field_value(whole, 2);
  EXPECT_TRUE(c->lazy);
  EXPECT_EQ(c->lval_kind, lv_memory);
  EXPECT_EQ(c->location, 0x6000u);
  EXPECT_EQ(c->offset, 4);
  EXPECT_EQ(value_to_integer(c), -2);

  value_object *b = field_value(whole, 1);
  EXPECT_EQ(value_to_integer(b), 17);
  EXPECT_EQ(b->bitpos, 3);
  EXPECT_EQ(b->bitsize, 5);
  EXPECT_EQ(b->offset, 0);
  EXPECT_EQ(value_to_integer(field_value(whole, 0)), 5);

  // A member placed past its structure by damaged information.
  s->core->fields[2].bitpos = 64;
  EXPECT_EQ(error_of([&] { field_value(value_at_address(s, 0x6000, nullptr), 2); }),
            "Member \"c\" lies outside the bytes of its structure.");

  // Members of a convenience variable are parts of it.
  convenience_var *var = find_or_create_convenience_var("s");
  s->core->fields[2].bitpos = 32;
  set_convenience_var(var, value_at_address(s, 0x6000, nullptr));
  value_object *part = field_value(convenience_var_value(var), 2);
  EXPECT_EQ(part->lval_kind, lv_convenience_part);
  EXPECT_EQ(part->location_var, var);
}

TEST_F(register_values_test, returned_values_come_from_the_return_registers)
{
  value_object *v = fetch_returned_value(builtin_type_int, current_regcache, 0);
  EXPECT_EQ(value_to_integer(v), 0x11111111);
  EXPECT_EQ(default_struct_return_rule(1, builtin_type_int), 0);
  EXPECT_EQ(default_struct_return_rule(0, builtin_type_int), 1);
  type *three = create_type(TYPE_CODE_STRUCT, 3, 0, nullptr, nullptr);
  EXPECT_EQ(default_struct_return_rule(1, three), 1);
  type *error_type = create_type(TYPE_CODE_ERROR, 4, 0, nullptr, nullptr);
  EXPECT_EQ(error_of([&] { returns_struct_in_memory(nullptr, 0, error_type, 0); }),
            "Function return type unknown.");
  EXPECT_EQ(error_of([&] { write_function_return_value(new_value_of_type(three)); }),
            "WYR does not support specifying a struct or union return value.");
  write_function_return_value(int_value(77));
  EXPECT_EQ(value_to_integer(fetch_returned_value(builtin_type_int, current_regcache, 0)), 77);
}

}  // namespace
