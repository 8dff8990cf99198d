// The object-file library's error code.

#include "objfile-lib/kaz.h"

kaz_error_code kaz_error = kaz_error_no_error;

void kaz_record_error(kaz_error_code code)
{
  kaz_error = code;
}
