// The ranking of an argument type against a parameter type, by the
// parameter's code, and of a whole argument list against a parameter list.
// Ranking recurses through pointers, arrays and references; a damaged graph
// that loops back to a pair already being ranked is incompatible.

#include "values/type_ranking.h"

#include "core/pager.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using ranking_path = std::vector<std::pair<const type *, const type *>>;

// A null text contains no word, which lets unnamed types pass through the name comparisons.
bool contains(const char *text, const char *word)
{
  return text != nullptr && std::strstr(text, word) != nullptr;
}

const char *printable(const char *name) { return name != nullptr ? name : "(null)"; }

bool has(const type *t, unsigned flag) { return (type_flags(t) & flag) != 0; }

bool any_of_codes(const type *t, std::initializer_list<type_kind> codes)
{
  return std::find(codes.begin(), codes.end(), type_code(t)) != codes.end();
}

// Declared ahead because the helpers below rank targets and elements through it, and it calls them
// in turn.
int rank_on_path(type *parm, type *arg, ranking_path &path);

// Two integers of equal length, by signedness and then by name.
int rank_equal_integers(const type *parm, const type *arg)
{
  // A parameter with this flag matches only an argument that has it too; the names are not
  // consulted.
  if (has(parm, TYPE_FLAG_NOSIGN))
    return has(arg, TYPE_FLAG_NOSIGN) ? exact_match_badness : conversion_badness;
  if (type_unsigned(parm) != type_unsigned(arg) || (!type_unsigned(parm) && has(arg, TYPE_FLAG_NOSIGN)))
    return conversion_badness;
  if (integer_names_agree(type_name(parm), type_name(arg)))
    return exact_match_badness;
  // Covers int and long of the same length: passing int to long is a promotion, while long to int
  // falls through to a conversion.
  if (integer_names_agree(type_name(arg), "int") && integer_names_agree(type_name(parm), "long"))
    return integer_promotion_badness;
  return conversion_badness;
}

// An unsigned parameter takes any other char as a promotion. A signed one is exact only for an
// argument that is neither unsigned nor flagged TYPE_FLAG_NOSIGN.
int rank_equal_chars(const type *parm, const type *arg)
{
  if (has(parm, TYPE_FLAG_NOSIGN))
    return has(arg, TYPE_FLAG_NOSIGN) ? exact_match_badness : conversion_badness;
  if (type_unsigned(parm))
    return type_unsigned(arg) ? exact_match_badness : integer_promotion_badness;
  return type_unsigned(arg) || has(arg, TYPE_FLAG_NOSIGN) ? conversion_badness : exact_match_badness;
}

// A shorter argument is widened and counts as a promotion, a longer one as a conversion: length 2
// into 4 promotes, 8 into 4 converts. Only equal lengths reach the callback.
int rank_by_length(const type *parm, const type *arg, int (*equal)(const type *, const type *))
{
  if (arg->length < parm->length)
    return integer_promotion_badness;
  if (arg->length > parm->length)
    return conversion_badness;
  return equal(parm, arg);
}

// Compares what the two sides point to. An array argument takes part through its element type, and
// a function argument is ranked itself against the parameter's target.
int rank_pointer_parameter(type *parm, type *arg, ranking_path &path)
{
  switch (type_code(arg)) {
    case TYPE_CODE_PTR:
      // A void target is settled here, since ranking void against the argument's target would end
      // as incompatible for nearly every pointer.
      if (type_target(parm) != nullptr && type_code(type_target(parm)) == TYPE_CODE_VOID)
        return conversion_badness;
      return rank_on_path(type_target(parm), type_target(arg), path);
    case TYPE_CODE_ARRAY:
      return rank_on_path(type_target(parm), type_target(arg), path);
    case TYPE_CODE_FUNC:
      return rank_on_path(type_target(parm), arg, path);
    case TYPE_CODE_ENUM:
    case TYPE_CODE_INT:
    case TYPE_CODE_RANGE:
    case TYPE_CODE_CHAR:
    case TYPE_CODE_BOOL:
      return conversion_badness;
    default:
      return incompatible_type_badness;
  }
}

int rank_int_parameter(const type *parm, const type *arg)
{
  switch (type_code(arg)) {
    case TYPE_CODE_INT:
      return rank_by_length(parm, arg, rank_equal_integers);
    case TYPE_CODE_ENUM:
    case TYPE_CODE_RANGE:
    case TYPE_CODE_CHAR:
    case TYPE_CODE_BOOL:
      return integer_promotion_badness;
    case TYPE_CODE_FLT:
      return conversion_badness;
    case TYPE_CODE_PTR:
      return pointer_to_integer_badness;
    default:
      return incompatible_type_badness;
  }
}

// Integers are first compared by length, while an argument with the char code goes straight to the
// signedness rules.
int rank_char_parameter(const type *parm, const type *arg)
{
  switch (type_code(arg)) {
    case TYPE_CODE_INT:
      return rank_by_length(parm, arg, rank_equal_chars);
    case TYPE_CODE_CHAR:
      return rank_equal_chars(parm, arg);
    case TYPE_CODE_ENUM:
    case TYPE_CODE_FLT:
    case TYPE_CODE_RANGE:
    case TYPE_CODE_BOOL:
      return conversion_badness;
    default:
      return incompatible_type_badness;
  }
}

// The same length rule as for integers, but equal lengths are exact without a look at names or
// signs.
int rank_float_parameter(const type *parm, const type *arg)
{
  if (type_code(arg) == TYPE_CODE_FLT) {
    if (arg->length < parm->length)
      return integer_promotion_badness;
    return arg->length == parm->length ? exact_match_badness : conversion_badness;
  }
  return any_of_codes(arg, {TYPE_CODE_ENUM, TYPE_CODE_INT, TYPE_CODE_RANGE, TYPE_CODE_CHAR,
                            TYPE_CODE_BOOL})
             ? conversion_badness
             : incompatible_type_badness;
}

// Expects both types resolved and neither a reference, as rank_on_path arranges. Cases with a
// target or element go back to rank_on_path with the same path, so a loop is noticed at any depth.
int rank_by_parameter_code(type *parm, type *arg, ranking_path &path)
{
  switch (type_code(parm)) {
    case TYPE_CODE_PTR:
      return rank_pointer_parameter(parm, arg, path);
    case TYPE_CODE_ARRAY:
      // Only the element types are compared; the lengths of the arrays have no influence.
      if (any_of_codes(arg, {TYPE_CODE_PTR, TYPE_CODE_ARRAY}))
        return rank_on_path(type_target(parm), type_target(arg), path);
      return incompatible_type_badness;
    case TYPE_CODE_FUNC:
      // The reverse of the function case for pointer parameters: the pointer is followed and its
      // target ranked against the function type.
      if (type_code(arg) == TYPE_CODE_PTR)
        return rank_on_path(parm, type_target(arg), path);
      return incompatible_type_badness;
    case TYPE_CODE_INT:
      return rank_int_parameter(parm, arg);
    case TYPE_CODE_CHAR:
      return rank_char_parameter(parm, arg);
    case TYPE_CODE_ENUM:
    case TYPE_CODE_RANGE:
      return any_of_codes(arg, {TYPE_CODE_ENUM, TYPE_CODE_INT, TYPE_CODE_FLT, TYPE_CODE_RANGE,
                                TYPE_CODE_CHAR, TYPE_CODE_BOOL})
                 ? conversion_badness
                 : incompatible_type_badness;
    case TYPE_CODE_BOOL:
      if (type_code(arg) == TYPE_CODE_BOOL)
        return exact_match_badness;
      return any_of_codes(arg, {TYPE_CODE_PTR, TYPE_CODE_ENUM, TYPE_CODE_INT, TYPE_CODE_FLT,
                                TYPE_CODE_RANGE, TYPE_CODE_CHAR})
                 ? conversion_badness
                 : incompatible_type_badness;
    case TYPE_CODE_FLT:
      return rank_float_parameter(parm, arg);
    case TYPE_CODE_COMPLEX:
      if (type_code(arg) == TYPE_CODE_FLT)
        return integer_promotion_badness;
      return type_code(arg) == TYPE_CODE_COMPLEX ? exact_match_badness : incompatible_type_badness;
    case TYPE_CODE_STRUCT:
      // A struct with the same name was already ranked exact in rank_on_path, so only a class
      // derived from the parameter's class is left to accept.
      if (type_code(arg) == TYPE_CODE_STRUCT && is_base_class_of(parm, arg))
        return conversion_badness;
      return incompatible_type_badness;
    case TYPE_CODE_SET:
      // A set keeps its element type in field 0, so both sides need at least one field before it
      // is read.
      if (type_code(arg) == TYPE_CODE_SET && type_nfields(parm) > 0 && type_nfields(arg) > 0)
        return rank_on_path(type_field_at(parm, 0).field_type, type_field_at(arg, 0).field_type,
                            path);
      return incompatible_type_badness;
    default:
      return incompatible_type_badness;
  }
}

// Settles missing, identical and equally named types first, then removes references, and leaves
// the rest to the parameter's code. All recursion comes through here, so the checks hold at each
// level.
int rank_on_path(type *parm, type *arg, ranking_path &path)
{
  // A missing target or element is damaged information.
  if (parm == nullptr || arg == nullptr)
    return incompatible_type_badness;
  if (parm == arg)
    return exact_match_badness;
  parm = resolve_typedef(parm);
  arg = resolve_typedef(arg);
  // Equal names are enough for an exact match even between separate type records. Types without a
  // name must go through the full ranking.
  if (parm == arg || (type_name(parm) != nullptr && type_name(arg) != nullptr &&
                      std::strcmp(type_name(parm), type_name(arg)) == 0))
    return exact_match_badness;

  const std::pair<const type *, const type *> pair{parm, arg};
  // The path holds the pairs of the enclosing calls, so finding this pair there means that the
  // graph has led back to itself.
  if (std::find(path.begin(), path.end(), pair) != path.end())
    return incompatible_type_badness;
  path.push_back(pair);

  int rank;
  // The argument's reference is removed first and each removal adds its cost. Two separate unnamed
  // reference types to the same type therefore rank as exact plus twice
  // reference_conversion_badness. The cost is also added to an incompatible result.
  if (type_code(arg) == TYPE_CODE_REF)
    rank = rank_on_path(parm, type_target(arg), path) + reference_conversion_badness;
  else if (type_code(parm) == TYPE_CODE_REF)
    rank = rank_on_path(type_target(parm), arg, path) + reference_conversion_badness;
  else {
    if (overload_debug)
      print_paged_to(err_stream, "------ Arg is %s [%d], parm is %s [%d]\n",
                     printable(type_name(arg)), type_code(arg), printable(type_name(parm)),
                     type_code(parm));
    rank = rank_by_parameter_code(parm, arg, path);
  }
  // Each branch above must come through this line, so that the path again holds only the enclosing
  // pairs.
  path.pop_back();
  return rank;
}

}  // namespace

// Looks for the words in a fixed order and decides at the first one found in either name. "long"
// and "long int" agree, "short" and "long" do not, and "int" and "unsigned int" agree because
// neither holds any of the words; signedness is left to the caller.
bool integer_names_agree(const char *first, const char *second)
{
  for (const char *word : {"short", "long", "char"}) {
    if (contains(first, word))
      return contains(second, word);
    if (contains(second, word))
      return false;
  }
  return true;
}

// Each ranking starts with an empty path, so pairs from one argument cannot affect the next.
int rank_argument_match(type *parm, type *arg)
{
  ranking_path path;
  return rank_on_path(parm, arg, path);
}

// Slot 0 tells whether the counts agree, and slot i belongs to argument i, counted from one. With
// two parameters and three arguments, slot 0 is incompatible, slots 1 and 2 are ranked, and slot 3
// is incompatible.
badness_vector rank_function_arguments(type *const *parms, int parm_count, type *const *args,
                                       int arg_count)
{
  badness_vector bv{arg_count + 1, std::vector<std::int32_t>(static_cast<std::size_t>(arg_count) + 1)};
  bv.rank[0] = arg_count != parm_count ? incompatible_type_badness : exact_match_badness;
  const int ranked = std::min(parm_count, arg_count);
  for (int i = 1; i <= ranked; i++)
    bv.rank[static_cast<std::size_t>(i)] = rank_argument_match(parms[i - 1], args[i - 1]);
  for (int i = ranked + 1; i <= arg_count; i++)
    bv.rank[static_cast<std::size_t>(i)] = incompatible_type_badness;
  return bv;
}

// Smaller ranks are better, and one side wins only if it is nowhere worse. {0, 1, 3} against {0,
// 2, 3} gives the first as better; {0, 1, 3} against {0, 2, 1} cannot be ordered.
int compare_badness_vectors(const badness_vector &a, const badness_vector &b)
{
  // Checked before any indexing: vectors for different argument counts have no common positions,
  // and a stated length may not exceed the ranks actually held.
  if (a.length != b.length || a.rank.size() < static_cast<std::size_t>(a.length) ||
      b.rank.size() < static_cast<std::size_t>(b.length))
    return badness_incomparable;
  bool found_pos = false, found_neg = false;
  for (std::int32_t i = 0; i < a.length; i++) {
    // A positive difference means that the first vector is worse at this position.
    const std::int32_t difference = a.rank[static_cast<std::size_t>(i)] - b.rank[static_cast<std::size_t>(i)];
    if (difference > 0)
      found_pos = true;
    else if (difference < 0)
      found_neg = true;
  }
  if (found_pos && found_neg)
    return badness_incomparable;
  if (found_pos)
    return badness_second_better;
  return found_neg ? badness_first_better : badness_equal;
}
