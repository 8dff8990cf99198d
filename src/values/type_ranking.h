// How well argument types match parameter types: one rank per pair and a
// badness vector per call, on which overload resolution chooses the best
// candidate.  Smaller is better.
#pragma once

#include "values/types.h"

#include <cstdint>
#include <vector>

inline constexpr int exact_match_badness = 0;
inline constexpr int integer_promotion_badness = 1;
inline constexpr int conversion_badness = 2;
inline constexpr int pointer_to_integer_badness = 10;
inline constexpr int incompatible_type_badness = 100;
// Added to the rank of the referenced type when either side is a reference.
inline constexpr int reference_conversion_badness = 2;

// Entry 0 ranks the argument count; entry i ranks argument i.
struct badness_vector {
  std::int32_t length;
  std::vector<std::int32_t> rank;
};

int rank_argument_match(type *parm, type *arg);
badness_vector rank_function_arguments(type *const *parms, int parm_count, type *const *args,
                                       int arg_count);

enum badness_comparison : int {
  badness_equal = 0,
  badness_incomparable = 1,
  badness_first_better = 2,
  badness_second_better = 3,
};
int compare_badness_vectors(const badness_vector &a, const badness_vector &b);

// Whether two integer type names agree on "short", "long" and "char".
bool integer_names_agree(const char *first, const char *second);
