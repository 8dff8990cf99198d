// Ranking argument types against parameter types: one table of pairs over
// every parameter kind, the badness vectors of whole calls and their
// comparison, the overload trace, and graphs that loop back on themselves.

#include "type_fixture.h"

#include "values/builtin_types.h"
#include "values/type_ranking.h"

#include <string>
#include <vector>

namespace {

// Checks how well argument types fit parameter types, from single pairs up to whole calls.
// rank_argument_match gives a pair its badness, where 0 is an exact fit and larger is worse.
// rank_function_arguments puts a rank for the argument count in front of the ranks of the
// arguments, and compare_badness_vectors sets two such vectors against each other. The fixture
// saves overload_debug before a test and restores it afterwards, since one test switches the trace
// on.
class type_ranking : public type_fixture {
protected:
  void SetUp() override
  {
    type_fixture::SetUp();
    saved_debug = overload_debug;
  }
  void TearDown() override
  {
    overload_debug = saved_debug;
    type_fixture::TearDown();
  }

  static type *make(type_kind code, int length, unsigned flags, const char *name)
  {
    return create_type(code, length, flags, name, nullptr);
  }

  // Keeps the count in step with the ranks. The row with an overstated count has to build its
  // records by hand instead.
  static badness_vector vector_of(std::initializer_list<std::int32_t> ranks)
  {
    return badness_vector{static_cast<std::int32_t>(ranks.size()), ranks};
  }

private:
  unsigned saved_debug = 0;
};

// The label reads parameter first, as in "int <- char", matching the order of parm and arg in the
// call. Swapping the two changes the result: double <- float is 1, but float <- double is 2.
struct rank_row {
  const char *what;
  type *parm;
  type *arg;
  int expected;
};

TEST_F(type_ranking, PairsRankByTheParameterKind)
{
  type *int4 = make(TYPE_CODE_INT, 4, 0, "int");
  type *uint4 = make(TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED, "unsigned int");
  // long and int both have length 4 here, so their names have to separate them: long <- int ranks
  // 1 as a promotion, while int <- long ranks 2.
  type *long4 = make(TYPE_CODE_INT, 4, 0, "long");
  type *ulong4 = make(TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED, "unsigned long");
  type *short2 = make(TYPE_CODE_INT, 2, 0, "short");
  type *long8 = make(TYPE_CODE_INT, 8, 0, "long long");
  // Plain char carries TYPE_FLAG_NOSIGN, which keeps it apart from signed char of the same length:
  // that pair ranks 2, not 0.
  type *plain_char = make(TYPE_CODE_INT, 1, TYPE_FLAG_NOSIGN, "char");
  type *signed_char = make(TYPE_CODE_INT, 1, 0, "signed char");
  type *unsigned_char = make(TYPE_CODE_INT, 1, TYPE_FLAG_UNSIGNED, "unsigned char");
  type *true_char = make(TYPE_CODE_CHAR, 1, TYPE_FLAG_UNSIGNED, "character");
  type *float4 = make(TYPE_CODE_FLT, 4, 0, "float");
  type *double8 = make(TYPE_CODE_FLT, 8, 0, "double");
  type *complex8 = make(TYPE_CODE_COMPLEX, 8, 0, "complex");
  type *boolean = make(TYPE_CODE_BOOL, 1, 0, "bool");
  type *colour = enum_type({0, 1});
  type *void_type = make(TYPE_CODE_VOID, 1, 0, "void");
  type *base = struct_type("base", {{"x", int4}});
  base->core->name = "base";
  type *derived = struct_type("derived", {{"base", base}}, 1);
  derived->core->name = "derived";
  type *unrelated = struct_type("unrelated", {{"y", int4}});
  unrelated->core->name = "unrelated";
  type *some_union = make(TYPE_CODE_UNION, 4, 0, "u");
  type *int_alias = make(TYPE_CODE_TYPEDEF, 0, 0, "myint");
  int_alias->core->target_type = int4;
  type *int_array = make_array_type(nullptr, int4, make_range_type(nullptr, int4, 0, 3));
  type *function = function_type_returning(int4);

  // A reference adds to the rank of the type behind it: int & <- int is 0 + 2, and long & <- int
  // is 1 + 2 = 3. Rows with 100 are pairs that do not fit, such as derived <- base, whereas base
  // <- derived is a conversion at 2. An array given for a pointer is ranked by its element type,
  // so int * <- int array is 0.
  const std::vector<rank_row> rows = {
      {"int <- char", int4, plain_char, 1},
      {"int <- pointer", int4, pointer_type_to(int4), 10},
      {"int <- struct", int4, base, 100},
      {"int <- short", int4, short2, 1},
      {"int <- long long", int4, long8, 2},
      {"int <- enum", int4, colour, 1},
      {"int <- bool", int4, boolean, 1},
      {"int <- float", int4, float4, 2},
      {"int <- typedef of int", int4, int_alias, 0},
      {"unsigned long <- unsigned int", ulong4, uint4, 1},
      {"unsigned int <- unsigned long", uint4, ulong4, 2},
      {"long <- int", long4, int4, 1},
      {"int <- long", int4, long4, 2},
      {"int <- unsigned int", int4, uint4, 2},
      {"unsigned int <- int", uint4, int4, 2},
      {"int <- plain char of its length", make(TYPE_CODE_INT, 1, 0, "int8"), plain_char, 2},
      {"plain char <- signed char", plain_char, signed_char, 2},
      {"char <- int of its length", true_char, unsigned_char, 0},
      {"char <- signed int of its length", true_char, signed_char, 1},
      {"char <- longer int", true_char, short2, 2},
      {"char <- float", true_char, float4, 2},
      {"float <- double", float4, double8, 2},
      {"double <- float", double8, float4, 1},
      {"float <- int", float4, int4, 2},
      {"complex <- float", complex8, float4, 1},
      {"complex <- complex", complex8, make(TYPE_CODE_COMPLEX, 16, 0, "double complex"), 0},
      {"bool <- pointer", boolean, pointer_type_to(int4), 2},
      {"bool <- bool", boolean, make(TYPE_CODE_BOOL, 1, 0, "boolean"), 0},
      {"enum <- int", colour, int4, 2},
      {"enum <- struct", colour, base, 100},
      {"int & <- int", reference_type_to(int4), int4, 2},
      {"int <- int &", int4, reference_type_to(int4), 2},
      {"long & <- int", reference_type_to(long4), int4, 3},
      {"void * <- struct *", pointer_type_to(void_type), pointer_type_to(base), 2},
      {"void * <- char *", pointer_type_to(void_type), pointer_type_to(plain_char), 2},
      {"int * <- unsigned *", pointer_type_to(int4), pointer_type_to(uint4), 2},
      {"int * <- int array", pointer_type_to(int4), int_array, 0},
      {"int * <- int", pointer_type_to(int4), int4, 2},
      {"int * <- float", pointer_type_to(int4), float4, 100},
      {"function pointer <- function", pointer_type_to(function), function, 0},
      {"array <- pointer", int_array, pointer_type_to(short2), 1},
      {"base <- derived", base, derived, 2},
      {"derived <- base", derived, base, 100},
      {"base <- unrelated", base, unrelated, 100},
      {"union <- union", some_union, make(TYPE_CODE_UNION, 4, 0, "v"), 100},
      {"void <- int", void_type, int4, 100},
  };
  for (const rank_row &row : rows)
    EXPECT_EQ(rank_argument_match(row.parm, row.arg), row.expected) << row.what;
}

TEST_F(type_ranking, IntegerNamesAgreeOnShortLongAndChar)
{
  struct row {
    const char *first;
    const char *second;
    bool agree;
  };
  // The rows turn on whether short, long or char occurs in both names or in just one. Signedness
  // makes no difference, nor does a second long. A null name agrees with int but not with long.
  for (const row &r : std::vector<row>{{"short", "unsigned short", true},
                                       {"short", "int", false},
                                       {"int", "short", false},
                                       {"long", "unsigned long", true},
                                       {"long long", "long", true},
                                       {"unsigned int", "int", true},
                                       {"char", "signed char", true},
                                       {"char", "int", false},
                                       {nullptr, "int", true},
                                       {nullptr, "long", false}})
    EXPECT_EQ(integer_names_agree(r.first, r.second), r.agree)
        << (r.first ? r.first : "(unnamed)") << " / " << r.second;
}

TEST_F(type_ranking, BadnessVectorsCompareEntryByEntry)
{
  struct row {
    badness_vector a;
    badness_vector b;
    int expected;
  };
  // A vector wins when it is lower somewhere and higher nowhere. In the third row 1 beats 2 but 3
  // loses to 2, so neither wins. Vectors of unequal length are incomparable even where their
  // shared entries are equal.
  const std::vector<row> rows = {
      {vector_of({0, 1, 2}), vector_of({0, 2, 2}), badness_first_better},
      {vector_of({0, 2, 2}), vector_of({0, 1, 2}), badness_second_better},
      {vector_of({0, 1, 3}), vector_of({0, 2, 2}), badness_incomparable},
      {vector_of({0, 1}), vector_of({0, 1, 2}), badness_incomparable},
      {vector_of({0, 5, 5}), vector_of({0, 5, 5}), badness_equal},
      // A record whose count overstates its ranks is not read past them.
      {badness_vector{3, {0, 1}}, badness_vector{3, {0, 1, 2}}, badness_incomparable},
  };
  for (std::size_t i = 0; i < rows.size(); i++)
    EXPECT_EQ(compare_badness_vectors(rows[i].a, rows[i].b), rows[i].expected) << "row " << i;
}

TEST_F(type_ranking, CallsRankTheirCountAndEachArgument)
{
  type *int4 = make(TYPE_CODE_INT, 4, 0, "int");
  type *float4 = make(TYPE_CODE_FLT, 4, 0, "float");
  type *plain_char = make(TYPE_CODE_INT, 1, TYPE_FLAG_NOSIGN, "char");
  type *parms[] = {int4, float4};

  type *three[] = {plain_char, int4, int4};
  // Three arguments for two parameters give 1 + 3 = 4 entries: 100 for the wrong count, 1 for char
  // to int, 2 for int to float, and 100 for the third argument, which has no parameter to fit.
  badness_vector more = rank_function_arguments(parms, 2, three, 3);
  EXPECT_EQ(more.length, 4);
  EXPECT_EQ(more.rank, (std::vector<std::int32_t>{100, 1, 2, 100}));

  type *one[] = {int4};
  // A parameter left without an argument adds no entry of its own; the shortage shows in the
  // leading 100 alone.
  badness_vector fewer = rank_function_arguments(parms, 2, one, 1);
  EXPECT_EQ(fewer.rank, (std::vector<std::int32_t>{100, 0}));

  type *two[] = {int4, float4};
  badness_vector exact = rank_function_arguments(parms, 2, two, 2);
  EXPECT_EQ(exact.rank, (std::vector<std::int32_t>{0, 0, 0}));
  // A count of 2 uses only the first two types of the longer list, which rank {0, 1, 2}. The exact
  // call's {0, 0, 0} is lower twice and higher nowhere.
  EXPECT_EQ(compare_badness_vectors(exact, rank_function_arguments(parms, 2, three, 2)),
            badness_first_better);
}

TEST_F(type_ranking, TheOverloadTraceNamesBothSides)
{
  overload_debug = 1;
  clear_captured();
  rank_argument_match(make(TYPE_CODE_INT, 4, 0, "int"), make(TYPE_CODE_INT, 1, 0, "char"));
  EXPECT_EQ(captured_err(), "------ Arg is char [7], parm is int [7]\n");
  overload_debug = 0;
  clear_captured();
  rank_argument_match(make(TYPE_CODE_INT, 4, 0, "int"), make(TYPE_CODE_INT, 1, 0, "char"));
  EXPECT_EQ(captured_err(), "");
}

TEST_F(type_ranking, GraphsThatLoopBackEnd)
{
  // Pointers and references whose target is themselves, and a class that
  // is its own base.
  type *p1 = make(TYPE_CODE_PTR, 4, 0, nullptr);
  p1->core->target_type = p1;
  // A second loop, separate from the first, so that following the targets of both sides reaches
  // neither a common type nor an end.
  type *p2 = make(TYPE_CODE_PTR, 4, 0, nullptr);
  p2->core->target_type = p2;
  EXPECT_EQ(rank_argument_match(p1, p2), incompatible_type_badness);

  type *r = make(TYPE_CODE_REF, 4, 0, nullptr);
  r->core->target_type = r;
  // Only a lower bound is checked, because unwrapping a reference adds to the rank, as the int <-
  // int & row of the table shows.
  EXPECT_GE(rank_argument_match(make(TYPE_CODE_INT, 4, 0, "int"), r), incompatible_type_badness);

  type *self = struct_type("self", {{"self", make(TYPE_CODE_INT, 4, 0, "int")}}, 1);
  // The base entry is made with an int placeholder and redirected once the class exists. Looking
  // for the parameter's class among the argument's bases then leads straight back to the argument.
  type_field_at(self, 0).field_type = self;
  type *other = struct_type("other", {});
  EXPECT_EQ(rank_argument_match(other, self), incompatible_type_badness);

  // A pointer without a target is damaged, not a crash.
  type *dangling = make(TYPE_CODE_PTR, 4, 0, nullptr);
  EXPECT_EQ(rank_argument_match(pointer_type_to(make(TYPE_CODE_INT, 4, 0, "int")), dangling),
            incompatible_type_badness);
}

}  // namespace
