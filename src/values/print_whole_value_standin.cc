// The whole-value printer until values print by type: integers print in
// decimal, pointers in hexadecimal, floating values in the host's shortest
// form and void as "void"; anything else prints its type code.

#include "values/value_object.h"

#include "core/pager.h"
#include "core/ui_file.h"
#include "values/types.h"

int print_whole_value(value_object *v, ui_file *stream, int /*format*/, int /*pretty*/)
{
  if (v == nullptr) {
    fputs_paged("<address of value unknown>", out_stream);
    return 0;
  }
  if (v->optimized_out) {
    fputs_paged("<value optimized out>", out_stream);
    return 0;
  }
  type *t = resolve_typedef(v->type);
  switch (type_code(t)) {
  case TYPE_CODE_VOID:
    fputs_paged("void", stream);
    break;
  case TYPE_CODE_INT:
  case TYPE_CODE_CHAR:
  case TYPE_CODE_BOOL:
  case TYPE_CODE_ENUM:
  case TYPE_CODE_RANGE: {
    const std::int64_t number = unpack_long(t, value_contents(v));
    if (type_unsigned(t))
      print_paged_to(stream, "%llu", static_cast<unsigned long long>(number));
    else
      print_paged_to(stream, "%lld", static_cast<long long>(number));
    break;
  }
  case TYPE_CODE_PTR:
  case TYPE_CODE_REF:
    print_paged_to(stream, "0x%llx",
                   static_cast<unsigned long long>(unpack_long(t, value_contents(v))));
    break;
  case TYPE_CODE_FLT:
    print_paged_to(stream, "%Lg", value_to_double(v));
    break;
  default:
    print_paged_to(stream, "<value of type code %d>", static_cast<int>(type_code(t)));
    break;
  }
  return 0;
}
