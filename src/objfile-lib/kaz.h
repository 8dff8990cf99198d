// The object-file library's public interface.
#pragma once

// The library-wide error code of the last failure.
enum kaz_error_code {
  kaz_error_no_error = 0,
};

extern kaz_error_code kaz_error;

// Records CODE as the library's last error.
void kaz_record_error(kaz_error_code code);
