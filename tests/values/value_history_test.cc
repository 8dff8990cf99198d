// The value history in blocks of 60 with its numbering and errors, "show
// values" paging through it, and convenience variables with "show
// convenience".

#include "values/value_fixture.h"

namespace {

// Numbered values go into the history and are read back by absolute and relative number, then
// listed by the show commands; convenience variables are set, listed and partly overwritten. The
// show commands must be registered after the base SetUp and before a test calls show, which looks
// them up by name. Numbers start at 1 in each test because the base TearDown empties the history
// and the variables. The recorded value n holds 10 * n, so a listing tells a wrong number from a
// wrong value.
class value_history_test : public value_fixture {
protected:
  void SetUp() override
  {
    value_fixture::SetUp();
    register_show_values_command();
    register_show_convenience_command();
  }

  static void record(int count)
  {
    for (int i = 1; i <= count; i++)
      add_to_value_history(int_value(i * 10));
  }
};

TEST_F(value_history_test, numbering_spans_blocks_and_counts_back_from_the_newest)
{
  EXPECT_EQ(error_of([] { value_history_entry(0); }), "The history is empty.");
  // With blocks of 60, 61 is the smallest count that needs a second block.
  record(61);
  EXPECT_EQ(value_history_count(), 61);
  // Value 61 opens the second block; 1 and 60 are the first block's ends.
  EXPECT_EQ(as_integer(value_history_entry(61)), 610);
  EXPECT_EQ(as_integer(value_history_entry(60)), 600);
  EXPECT_EQ(as_integer(value_history_entry(1)), 10);
  // Zero means the newest value and a negative number counts back from it: with 61 recorded, -60
  // is 61 - 60 = 1.
  EXPECT_EQ(as_integer(value_history_entry(0)), 610);
  EXPECT_EQ(as_integer(value_history_entry(-1)), 600);
  EXPECT_EQ(as_integer(value_history_entry(-60)), 10);

  // History values are copies that may not be assigned.
  value_object *copy = value_history_entry(5);
  EXPECT_EQ(copy->modifiable, 0);
  // The copy is a new value at the head of the chain, so it is released with the other values
  // while the history keeps its own.
  EXPECT_EQ(value_chain_mark(), copy);

  empty_value_history();
  EXPECT_EQ(value_history_count(), 0);
  EXPECT_EQ(add_to_value_history(int_value(5)), 1);
}

TEST_F(value_history_test, entries_outside_the_history_are_errors)
{
  record(3);
  struct case_row {
    int n;
    const char *message;
  };
  // With three values, -3 leads to number 0, just before the first, and 4 is the first number not
  // yet given out.
  for (const case_row &row : {case_row{-3, "History does not go back to $$3."},
                              case_row{-7, "History does not go back to $$7."},
                              case_row{4, "History has not yet reached $4."}})
    EXPECT_EQ(error_of([&] { value_history_entry(row.n); }), row.message) << row.n;
}

TEST_F(value_history_test, recording_reads_a_lazy_value_and_takes_it_off_the_chain)
{
  put_words(0x3000, {42});
  value_object *mark = value_chain_mark();
  value_object *lazy = lazy_value_at_address(builtin_type_int, 0x3000, nullptr);
  add_to_value_history(lazy);
  EXPECT_EQ(value_chain_mark(), mark);
  // With the target's memory gone, 42 can come only from the bytes fetched when the value was
  // recorded.
  program().memory.clear();
  EXPECT_EQ(as_integer(value_history_entry(1)), 42);
}

TEST_F(value_history_test, show_values_lists_ten_around_the_index)
{
  EXPECT_EQ(show("values", nullptr), "");
  record(25);
  std::string listing = show("values", nullptr);
  // With no argument the last ten are listed: 25 values give 16 to 25.
  EXPECT_EQ(listing.substr(0, listing.find('\n')), "$16 = 160");
  EXPECT_NE(listing.find("$25 = 250\n"), std::string::npos);
  EXPECT_EQ(listing.find("$15 ="), std::string::npos);
  // Going on from there finds nothing more.
  EXPECT_EQ(show("values", "+"), "");
  // 3 - 5 clamps to the first value.
  listing = show("values", "3");
  EXPECT_EQ(listing.substr(0, listing.find('\n')), "$1 = 10");
  EXPECT_NE(listing.find("$10 = 100\n"), std::string::npos);
  EXPECT_EQ(listing.find("$11 ="), std::string::npos);
  // The listing from 1 ended at 10, and "+" goes on with the next number.
  EXPECT_EQ(show("values", "+").substr(0, 10), "$11 = 110\n");
}

TEST_F(value_history_test, convenience_variables_hold_copies_and_list_newest_first)
{
  // Start-up defines the tracepoint variables; this test starts from none.
  clear_convenience_vars();
  EXPECT_EQ(show("convenience", nullptr),
            "No debugger convenience variables now defined.\n"
            "Convenience variables have names starting with \"$\";\n"
            "use \"set\" as in \"set $foo = 5\" to define them.\n");

  convenience_var *foo = find_or_create_convenience_var("foo");
  EXPECT_EQ(find_or_create_convenience_var("foo"), foo);
  // Names are case-sensitive, so this creates a second variable. Being newer, it comes first in
  // the listing below.
  EXPECT_NE(find_or_create_convenience_var("Foo"), foo);
  EXPECT_EQ(std::string(convenience_var_name(foo)), "foo");
  EXPECT_EQ(type_code(convenience_var_value(foo)->type), TYPE_CODE_VOID);

  value_object *mark = value_chain_mark();
  set_convenience_var(foo, int_value(5));
  // This frees the value that was assigned, so the 5 read next must come from the variable's own
  // copy.
  free_values_to_mark(mark);
  value_object *v = convenience_var_value(foo);
  EXPECT_EQ(as_integer(v), 5);
  EXPECT_EQ(v->lval_kind, lv_convenience);
  EXPECT_EQ(v->location_var, foo);
  EXPECT_EQ(v->modifiable, 1);

  EXPECT_EQ(show("convenience", nullptr), "$Foo = void\n$foo = 5\n");
  clear_convenience_vars();
  EXPECT_EQ(convenience_var_list(), nullptr);
}

TEST_F(value_history_test, a_part_of_a_variable_is_written_in_place_within_its_bytes)
{
  convenience_var *pair = find_or_create_convenience_var("pair");
  type *two = make_array_type(nullptr, builtin_type_int,
                              make_range_type(nullptr, builtin_type_int, 0, 1));
  set_convenience_var(pair, new_value_of_type(two));
  // The numbers are byte offset, bit position and bit size, where size 0 writes a whole value. The
  // next call puts 5 into three bits from bit 2, giving 5 << 2 = 20.
  set_convenience_var_part(pair, 4, 0, 0, int_value(9));
  set_convenience_var_part(pair, 0, 2, 3, int_value(5));
  const unsigned char *bytes = pair->value->contents;
  EXPECT_EQ(target_bytes_to_signed(bytes + 4, 4), 9);
  EXPECT_EQ(target_bytes_to_unsigned(bytes, 4), 5u << 2);

  // After the whole variable became shorter, its old member's place is
  // gone: the write is refused instead of running past the value.
  set_convenience_var(pair, value_from_integer(builtin_type_char, 1));
  // The variable is now a single char, so a write at byte 4 would land outside its contents.
  EXPECT_EQ(error_of([&] { set_convenience_var_part(pair, 4, 0, 0, int_value(9)); }),
            "Convenience variable \"$pair\" no longer holds that member.");
}

}  // namespace
