// Overload resolution: among the methods of an object's class of one name,
// or the functions that overload a function symbol, the candidate whose
// parameters rank best against the argument types wins.  A winner that
// needs a non-standard conversion is taken with a warning; one that no
// argument list fits is an error.

#include "values/value_operations.h"

#include "core/errors.h"
#include "core/names.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "support/demangle.h"
#include "values/builtin_types.h"
#include "values/cxx_abi.h"
#include "values/type_ranking.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Deleter for the text demangle_name returns, which is released with std::free; a plain
// unique_ptr<char> would use delete instead.
struct free_text {
  void operator()(char *text) const { std::free(text); }
};

// Collects the field types of a function type in order, since a function type keeps its parameters
// as fields. A null type yields an empty list, so such a candidate is ranked as if it took no
// parameters.
std::vector<type *> parameter_types(type *function_type)
{
  std::vector<type *> parms;
  if (function_type == nullptr)
    return parms;
  for (int i = 0; i < type_nfields(function_type); i++)
    parms.push_back(type_field_at(function_type, i).field_type);
  return parms;
}

}  // namespace

// Works in three stages: gather the candidates, rank each against arg_types while keeping the best
// as champion, then judge the champion's ranks and hand out the result. For a method, arg_types[0]
// stands for the object, objp must hold a value, and the winner goes to *valp and *staticp; for a
// function it goes to *symp.
int find_overload_match(type **arg_types, int nargs, const char *name, int is_method, int /*lax*/,
                        value_object **objp, symbol *fsym, value_object **valp, symbol **symp,
                        int *staticp)
{
  value_object *object = objp != nullptr ? *objp : nullptr;
  std::string type_name_text;
  method_variant *variants = nullptr;
  int count = 0;
  type *class_type = nullptr;
  int class_offset = 0;
  std::string function_name;
  std::vector<symbol *> functions;

  if (is_method) {
    type *object_type = object->type;
    const char *object_name = type_name(object_type);
    if (object_name == nullptr && type_code(object_type) == TYPE_CODE_PTR &&
        type_target(object_type) != nullptr)
      object_name = type_name(type_target(object_type));
    type_name_text = object_name != nullptr ? object_name : "";
    // The lookup gets the address of the local object and may replace it, so the later steps work
    // from object and not from *objp, which stays as the caller passed it until the end.
    variants = find_overload_method_list(&object, name, 0, &count, &class_type, &class_offset);
    if (variants == nullptr || count == 0)
      report_error("Couldn't find method %s%s%s", type_name_text.c_str(),
                   type_name_text.empty() ? "" : "::", name);
    if (variants[0].method_type == nullptr || type_domain_type(variants[0].method_type) == nullptr)
      report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.",
                            "find_overload_match", ": ",
                            "TYPE_DOMAIN_TYPE (fns_ptr[0].type) != NULL");
  } else {
    std::unique_ptr<char, free_text> full(demangle_name(value_env.symbol_linkage_name(fsym), 0));
    // A linkage name that does not demangle is treated as not overloaded: fsym itself is the
    // answer, and the argument types are not ranked at all.
    if (full == nullptr) {
      *symp = fsym;
      return overload_standard;
    }
    // The function's own name, without the parameters a demangler may add.
    std::string plain;
    if (name_without_parameters(full.get(), &plain))
      function_name = plain;
    else
      function_name = full.get();
    functions = value_env.overload_candidates(fsym);
    count = static_cast<int>(functions.size());
    if (count == 0)
      report_error("Couldn't find function %s", function_name.c_str());
  }

  // Both branches above raise an error on an empty candidate list, so the loop runs at least once
  // and champion is a valid index after it.
  int champion = -1;
  int ambiguous = 0;
  badness_vector champion_badness{};
  for (int i = 0; i < count; i++) {
    // A voffset of 1 marks a static method, which takes no object. Its ranking skips arg_types[0]:
    // with nargs 3, only types 1 and 2 are ranked.
    const int static_offset = is_method && variants[i].voffset == 1 ? 1 : 0;
    type *candidate_type = is_method ? variants[i].method_type
                                     : value_env.symbol_type(functions[static_cast<std::size_t>(i)]);
    const std::vector<type *> parms = parameter_types(candidate_type);
    const int ranked_args = nargs - static_offset > 0 ? nargs - static_offset : 0;
    badness_vector badness = rank_function_arguments(
        parms.data(), static_cast<int>(parms.size()), arg_types + static_offset, ranked_args);
    if (champion < 0) {
      champion = i;
      champion_badness = std::move(badness);
    } else {
      // The new candidate is the first operand, so badness_first_better means it replaces the
      // champion and clears the ambiguity. On a tie or an incomparable pair the earlier candidate
      // stays, and ambiguous is only shown in the debug trace.
      switch (compare_badness_vectors(badness, champion_badness)) {
      case badness_equal:
        ambiguous = 1;
        break;
      case badness_incomparable:
        ambiguous = 2;
        break;
      case badness_first_better:
        champion = i;
        ambiguous = 0;
        champion_badness = badness;
        break;
      default:
        break;
      }
    }
    if (overload_debug) {
      if (is_method)
        print_paged_to(err_stream, "Overloaded method instance %s, # of parms %d\n",
                       variants[i].physname, static_cast<int>(parms.size()));
      else
        print_paged_to(err_stream, "Overloaded function instance %s # of parms %d\n",
                       function_name.c_str(), static_cast<int>(parms.size()));
      // When this candidate has just become the first champion its vector was moved away, so the
      // ranks must be read from champion_badness.
      const badness_vector &shown = champion == i ? champion_badness : badness;
      for (int j = 0; j < ranked_args && j < static_cast<int>(shown.rank.size()); j++)
        print_paged_to(err_stream, "...Badness @ %d : %d\n", j,
                       shown.rank[static_cast<std::size_t>(j)]);
      print_paged_to(err_stream, "Overload resolution champion is %d, ambiguous? %d\n", champion,
                     ambiguous);
    }
  }

  const int champion_static = is_method && variants[champion].voffset == 1 ? 1 : 0;
  bool incompatible = false;
  bool non_standard = false;
  // The ranks of the arguments start at entry 1, so entry 0 is left out of this test. With two
  // ranked arguments, entries 1 and 2 are read; an argument with no entry counts as incompatible.
  for (int j = 1; j <= nargs - champion_static; j++) {
    const int rank = j < static_cast<int>(champion_badness.rank.size())
                         ? champion_badness.rank[static_cast<std::size_t>(j)]
                         : incompatible_type_badness;
    // Higher ranks are worse, so the incompatible limit has to be tested before the lower
    // non-standard one. A single incompatible argument rejects the whole call.
    if (rank >= incompatible_type_badness)
      incompatible = true;
    else if (rank >= pointer_to_integer_badness)
      non_standard = true;
  }
  if (incompatible) {
    if (is_method)
      report_error("Cannot resolve method %s%s%s to any overloaded instance", type_name_text.c_str(),
                   type_name_text.empty() ? "" : "::", name);
    report_error("Cannot resolve function %s to any overloaded instance", function_name.c_str());
  }
  if (non_standard) {
    if (is_method)
      report_warning("Using non-standard conversion to match method %s%s%s to supplied arguments",
                     type_name_text.c_str(), type_name_text.empty() ? "" : "::", name);
    else
      report_warning("Using non-standard conversion to match function %s to supplied arguments",
                     function_name.c_str());
  }

  if (is_method) {
    if (staticp != nullptr)
      *staticp = champion_static;
    method_list list{name, count, variants};
    // A voffset above 1 marks a virtual method, whose function is found through the object, which
    // is why class_offset is needed; 0 and 1 are resolved directly from the list.
    if (variants[champion].voffset > 1)
      *valp = cxx_virtual_function_value(&object, &list, champion, class_type, class_offset);
    else
      *valp = method_value(&object, &list, champion, class_type);
  } else {
    *symp = functions[static_cast<std::size_t>(champion)];
  }

  // Hands back the object as the lookup left it. If the caller passed a pointer and the lookup
  // turned it into the object itself, the address is taken again so the caller still gets a
  // pointer; the old *objp must be examined before it is overwritten.
  if (objp != nullptr && *objp != nullptr) {
    if (type_code(object->type) != TYPE_CODE_PTR && type_code((*objp)->type) == TYPE_CODE_PTR)
      object = address_of_value(object);
    *objp = object;
  }
  if (incompatible)
    return overload_incompatible;
  return non_standard ? overload_non_standard : overload_standard;
}
