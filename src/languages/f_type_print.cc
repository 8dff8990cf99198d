// Types in Fortran notation: real*N and complex*N by their size, arrays
// with their bounds in brackets after the name (a lower bound of 1 left
// out), character*N strings and pointers as "PTR TO -> ( ... )".

#include "languages/fortran.h"
#include "languages/languages.h"

#include "core/errors.h"
#include "core/pager.h"
#include "values/types.h"

#include <cstring>

namespace {

// The depth of array suffixes being printed, so that only the outermost
// opens and closes the brackets.
int array_suffix_depth;

// Kinds that are written around the name and not just before it. The declaration printer uses this
// to decide on a space when there is no name.
bool is_declarator_code(type_kind code)
{
  return code == TYPE_CODE_PTR || code == TYPE_CODE_FUNC || code == TYPE_CODE_METHOD ||
         code == TYPE_CODE_ARRAY || code == TYPE_CODE_MEMBER || code == TYPE_CODE_REF;
}

// Prints one dimension and, through f_type_print_varspec_suffix, those nested in it. The outermost
// array level is the last Fortran subscript, so the inner level is printed first: a level of 3
// whose elements are arrays of 2 gives "(2,3)".
void print_array_suffix(type *t, ui_file *stream, int show, int passed_a_ptr,
                        int demangled_args)
{
  array_suffix_depth++;
  // The destructor lowers the depth on each way out, an exception included. A count left too high
  // would make the next array pass for a nested one and lose its opening bracket.
  struct depth_restore {
    ~depth_restore() { array_suffix_depth--; }
  } restore;
  const bool outermost = array_suffix_depth == 1;
  if (outermost)
    fputs_paged("(", stream);
  type *element = type_target(t);
  const bool nested = element != nullptr && type_code(element) == TYPE_CODE_ARRAY;
  if (nested)
    f_type_print_varspec_suffix(element, stream, 0, 0, 0);
  int lower = 0;
  // On failure LOWER holds a placeholder default, so the result is tested before the value is
  // used. A lower bound of 0 with an upper bound of 9 prints as "0:9".
  if (fortran_lower_bound(t, &lower) == fortran_bound_failed)
    fputs_paged("???:", stream);
  else if (lower != 1)
    print_paged_to(stream, "%d:", lower);
  // This has to be asked before fetching the bound: fortran_upper_bound answers an assumed-size
  // array with its lower bound, which would print as an ordinary number.
  if (t->core->upper_bound_type == BOUND_CANNOT_BE_DETERMINED) {
    fputs_paged("*", stream);
  } else {
    int upper = 0;
    if (fortran_upper_bound(t, &upper) == fortran_bound_failed)
      fputs_paged("???", stream);
    else
      print_paged_to(stream, "%d", upper);
  }
  // An element that is not an array adds its own suffix after the bounds; a null element is
  // ignored by the callee.
  if (!nested)
    f_type_print_varspec_suffix(element, stream, 0, 0, 0);
  // An inner level ends with the comma that separates it from the enclosing level's bounds, and
  // the outermost one closes the bracket.
  fputs_paged(outermost ? ")" : ",", stream);
  (void)show;
  (void)passed_a_ptr;
  (void)demangled_args;
}

// The upper bound alone is taken as the length, so bounds 1 to 10 give "character*10"; the lower
// bound is not consulted.
void print_string_base(type *t, ui_file *stream)
{
  if (t->core->upper_bound_type == BOUND_CANNOT_BE_DETERMINED) {
    fputs_paged("character*(*)", stream);
    return;
  }
  int upper = 0;
  if (fortran_upper_bound(t, &upper) == fortran_bound_failed)
    fputs_paged("character*???", stream);
  else
    print_paged_to(stream, "character*%d", upper);
}

}  // namespace

// Joins the pieces in a fixed order: base type, space, prefix, name, suffix. An array of ten
// 4-byte reals named A comes out as "real*4 A(10)". The base printer and the suffix printer must
// both run, since the first opens a bracket for a pointer that the second closes.
void f_print_type_declaration(type *t, const char *varstring, ui_file *stream, int show,
                              int level)
{
  f_type_print_base_type(t, stream, show, level);
  const bool has_name = varstring != nullptr && *varstring != '\0';
  // Without a name the space is still needed when a prefix or suffix may follow, unless the type
  // is going to be printed by its own name.
  if (has_name ||
      (t != nullptr && (show > 0 || type_name(t) == nullptr) && is_declarator_code(type_code(t))))
    fputs_paged(" ", stream);
  f_type_print_varspec_prefix(t, stream, show, 0);
  if (has_name)
    fputs_paged(varstring, stream);
  const bool demangled_args =
      has_name && varstring[std::strlen(varstring) - 1] == ')';
  f_type_print_varspec_suffix(t, stream, show, 0, demangled_args ? 1 : 0);
}

// Walks to the innermost target before writing. Only a function reached directly through a pointer
// writes something, the "(" that the suffix printer closes.
void f_type_print_varspec_prefix(type *t, ui_file *stream, int show, int passed_a_ptr)
{
  // At SHOW 0 or below a named type has been printed by its name, so its inner structure must not
  // be spelled out as well. The suffix printer stops at the same point to stay in step.
  if (t == nullptr || (type_name(t) != nullptr && show <= 0))
    return;
  check_quit();
  switch (type_code(t)) {
  case TYPE_CODE_PTR:
    f_type_print_varspec_prefix(type_target(t), stream, 0, 1);
    break;
  case TYPE_CODE_FUNC:
    f_type_print_varspec_prefix(type_target(t), stream, 0, 0);
    if (passed_a_ptr)
      fputs_paged("(", stream);
    break;
  case TYPE_CODE_ARRAY:
    f_type_print_varspec_prefix(type_target(t), stream, 0, 0);
    break;
  default:
    break;
  }
}

void f_type_print_varspec_suffix(type *t, ui_file *stream, int show, int passed_a_ptr,
                                 int demangled_args)
{
  if (t == nullptr || (type_name(t) != nullptr && show <= 0))
    return;
  check_quit();
  switch (type_code(t)) {
  case TYPE_CODE_ARRAY:
    print_array_suffix(t, stream, show, passed_a_ptr, demangled_args);
    break;
  case TYPE_CODE_PTR:
  case TYPE_CODE_REF:
    // The target's suffix goes inside the bracket opened by "PTR TO -> ( ". A pointer P to a
    // function returning integer thus reads "PTR TO -> ( integer (P)())".
    f_type_print_varspec_suffix(type_target(t), stream, 0, 1, 0);
    fputs_paged(")", stream);
    break;
  case TYPE_CODE_FUNC:
    f_type_print_varspec_suffix(type_target(t), stream, 0, passed_a_ptr, 0);
    if (passed_a_ptr)
      fputs_paged(")", stream);
    fputs_paged("()", stream);
    break;
  default:
    break;
  }
}

void f_type_print_base_type(type *t, ui_file *stream, int show, int level)
{
  check_quit();
  mark_wrap_point("    ");
  if (t == nullptr) {
    fputs_paged("<type unknown>", stream);
    return;
  }
  // Floating types are shown by size even when named, so a 4-byte "real" prints as "real*4".
  if (show <= 0 && type_name(t) != nullptr) {
    if (type_code(t) == TYPE_CODE_FLT)
      print_paged_to(stream, "real*%d", static_cast<int>(t->length));
    else
      fputs_paged(type_name(t), stream);
    return;
  }
  // A typedef is kept as it is, so that its case below prints the target with SHOW 0 and stops at
  // the target's name.
  if (type_code(t) != TYPE_CODE_TYPEDEF)
    t = resolve_typedef(t);
  switch (type_code(t)) {
  case TYPE_CODE_TYPEDEF:
    f_type_print_base_type(type_target(t), stream, 0, level);
    break;
  case TYPE_CODE_ARRAY:
  case TYPE_CODE_FUNC:
    // Only the element or result type belongs before the name; bounds and "()" are left to the
    // suffix printer.
    f_type_print_base_type(type_target(t), stream, show, level);
    break;
  case TYPE_CODE_PTR:
    fputs_paged("PTR TO -> ( ", stream);
    f_type_print_base_type(type_target(t), stream, 0, level);
    break;
  case TYPE_CODE_VOID:
    fputs_paged("VOID", stream);
    break;
  case TYPE_CODE_UNDEF:
    fputs_paged("struct <unknown>", stream);
    break;
  case TYPE_CODE_ERROR:
    fputs_paged("<unknown type>", stream);
    break;
  case TYPE_CODE_RANGE:
    fputs_paged("<range type>", stream);
    break;
  case TYPE_CODE_CHAR:
    fputs_paged("character", stream);
    break;
  case TYPE_CODE_COMPLEX:
    // The length covers both parts, so two 4-byte reals make "complex*8".
    print_paged_to(stream, "complex*%d", static_cast<int>(t->length));
    break;
  case TYPE_CODE_FLT:
    print_paged_to(stream, "real*%d", static_cast<int>(t->length));
    break;
  case TYPE_CODE_STRING:
    print_string_base(t, stream);
    break;
  case TYPE_CODE_INT:
    // An integer type named "char" is shown under the Fortran word instead of its own name.
    if (type_name(t) != nullptr && std::strcmp(type_name(t), "char") == 0) {
      fputs_paged("character", stream);
      break;
    }
    [[fallthrough]];
  default:
    // The remaining kinds can be shown only by name, so a nameless one is an error.
    if (type_name(t) == nullptr)
      report_error("Invalid type code (%d) in symbol table.", static_cast<int>(type_code(t)));
    fputs_paged(type_name(t), stream);
    break;
  }
}
