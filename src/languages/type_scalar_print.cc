// A scalar printed as its type reads it, where a value of the type is at
// hand only as a number: range bounds, enumerators, case labels.

#include "languages/languages.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/types.h"

// Reduces the type to its base by stripping typedefs and ranges, then picks the notation from the
// type code and flushes the stream. Types with no scalar notation here end in an error instead of
// output.
void print_type_scalar(type *t, std::int64_t value, ui_file *stream)
{
  t = resolve_typedef(t);
  // A range prints as what it ranges over, so the bounds of a subrange of an enum come out as
  // names.
  while (type_code(t) == TYPE_CODE_RANGE && type_target(t) != nullptr)
    t = resolve_typedef(type_target(t));
  switch (type_code(t)) {
  case TYPE_CODE_ENUM: {
    int i = 0;
    // An enumerator's value is kept in bitpos. The first match wins, and a value without one is
    // printed as a number.
    for (; i < type_nfields(t); i++)
      if (type_field_at(t, i).bitpos == value)
        break;
    if (i < type_nfields(t))
      fputs_paged(type_field_at(t, i).name, stream);
    else
      print_paged_to(stream, "%lld", static_cast<long long>(value));
    break;
  }
  case TYPE_CODE_INT:
    // The same bits read differently: -1 prints as 18446744073709551615 when the type is unsigned.
    if (type_unsigned(t))
      print_paged_to(stream, "%llu", static_cast<unsigned long long>(value));
    else
      print_paged_to(stream, "%lld", static_cast<long long>(value));
    break;
  case TYPE_CODE_CHAR:
    active_language->printchar(static_cast<int>(value), stream);
    break;
  case TYPE_CODE_BOOL:
    fputs_paged(value != 0 ? "TRUE" : "FALSE", stream);
    break;
  case TYPE_CODE_UNDEF:
  case TYPE_CODE_PTR:
  case TYPE_CODE_ARRAY:
  case TYPE_CODE_STRUCT:
  case TYPE_CODE_UNION:
  case TYPE_CODE_FUNC:
  case TYPE_CODE_FLT:
  case TYPE_CODE_VOID:
  case TYPE_CODE_SET:
  case TYPE_CODE_RANGE:
  case TYPE_CODE_STRING:
  case TYPE_CODE_ERROR:
  case TYPE_CODE_MEMBER:
  case TYPE_CODE_METHOD:
  case TYPE_CODE_REF:
    report_error("internal error: unhandled type in print_type_scalar");
  default:
    report_error("Invalid type code in symbol table.");
  }
  stream_flush(stream);
}
