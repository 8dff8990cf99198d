// The library's error code with its texts, and the reports that every part
// of the library sends through kaz_error_hook: warnings, failed internal
// checks that let the operation go on, and internal errors that end the
// program.

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_file.h"

#include "support/catalog.h"
#include "support/string_helpers.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Failures and reports take separate paths here. A failing operation stores its code in one
// library-wide variable, which kaz_error_text turns into words and kaz_print_error sends to
// stderr. Assertion and abort messages are translated and handed to kaz_error_hook, which starts
// as kaz_default_report and can be swapped at run time; sending one leaves the stored code alone.
kaz_error_code kaz_error = kaz_err_none;

const char kaz_version_text[] = "20030315 20030315";

// Indexed directly by kaz_error_code, so the order must follow the enumeration: kaz_err_truncated
// is 17 and picks "File truncated". A text left out would still compile, shifting later entries
// and leaving a null at the end.
static constexpr std::array<const char *, kaz_err_invalid_code + 1> kaz_error_texts = {
    "No error",
    "System call error",
    "Invalid kaz target",
    "File in wrong format",
    "Archive object file in wrong format",
    "Invalid operation",
    "Memory exhausted",
    "No symbols",
    "Archive has no index; run ranlib to add one",
    "No more archived files",
    "Malformed archive",
    "File format not recognized",
    "File format is ambiguous",
    "Section has no contents",
    "Nonrepresentable section on output",
    "Symbol needs debug section which does not exist",
    "Bad value",
    "File truncated",
    "File too big",
    "#<Invalid error code>",
};

const char *kaz_translate(const char *msgid)
{
  return catalog_translate_in_domain("kaz", msgid);
}

kaz_error_code kaz_last_error()
{
  return kaz_error;
}

void kaz_record_error(kaz_error_code code)
{
  kaz_error = code;
}

const char *kaz_error_text(int code)
{
  if (code == kaz_err_system) {
    // The text describes errno as it stands now, not as it was when the code was recorded, so ask
    // before another call changes it.
    int errnum = errno;
    if (strerrordesc_np(errnum) == nullptr) {
      static char undocumented[48];
      std::snprintf(undocumented, sizeof undocumented, "undocumented error #%d", errnum);
      return undocumented;
    }
    return std::strerror(errnum);
  }
  // Negative codes are as invalid as those past the end.
  if (code < 0 || code > kaz_err_invalid_code)
    code = kaz_err_invalid_code;
  return kaz_translate(kaz_error_texts[code]);
}

void kaz_print_error(const char *prefix)
{
  // perror reads errno itself and, like the branch below, drops a null or empty prefix.
  if (kaz_error == kaz_err_system) {
    std::perror(prefix);
    return;
  }
  const char *text = kaz_error_text(kaz_error);
  if (prefix != nullptr && *prefix != '\0')
    std::fprintf(stderr, "%s: %s\n", prefix, text);
  else
    std::fprintf(stderr, "%s\n", text);
}

static const char *kaz_report_program = nullptr;
kaz_report_fn kaz_error_hook = kaz_default_report;

void kaz_default_report(const char *format, ...)
{
  if (kaz_report_program != nullptr)
    std::fprintf(stderr, "%s: ", kaz_report_program);
  else
    std::fputs("KAZ: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// Returns the replaced hook so the caller can put it back later. The function must not be null,
// because reports call the hook unchecked.
kaz_report_fn kaz_install_report_hook(kaz_report_fn function)
{
  kaz_report_fn previous = kaz_error_hook;
  kaz_error_hook = function;
  return previous;
}

kaz_report_fn kaz_report_hook()
{
  return kaz_error_hook;
}

// Keeps the pointer, not a copy, so the string must outlive later reports; null brings back the
// "KAZ: " prefix.
void kaz_set_report_program(const char *name)
{
  kaz_report_program = name;
}

const char *kaz_display_name(const kaz_file *file)
{
  static char *buffer = nullptr;
  static std::size_t capacity = 0;
  const kaz_file *archive = file->parent_archive;
  if (archive == nullptr)
    return file->file_name;
  const char *archive_name = archive->file_name != nullptr ? archive->file_name : "";
  const char *member_name = file->file_name != nullptr ? file->file_name : "";
  // The 3 covers two parentheses and the NUL: "lib.a" and "x.o" need 5 + 3 + 3 = 11 bytes, and a
  // new buffer gets 16.
  std::size_t needed = std::strlen(archive_name) + std::strlen(member_name) + 3;
  if (needed > capacity) {
    std::free(buffer);
    capacity = needed + needed / 2;
    buffer = static_cast<char *>(kaz_alloc(capacity));
    if (buffer == nullptr) {
      // Zero capacity makes the next call allocate again instead of printing into the null buffer.
      capacity = 0;
      return file->file_name;
    }
  }
  std::snprintf(buffer, capacity, "%s(%s)", archive_name, member_name);
  return buffer;
}

void kaz_report_assertion(const char *unit, int line)
{
  kaz_error_hook(kaz_translate("KAZ %s assertion fail %s:%d"), kaz_version_text, unit, line);
}

void kaz_internal_abort(const char *unit, int line, const char *function)
{
  if (function != nullptr)
    kaz_error_hook(kaz_translate("KAZ %s internal error, aborting at %s line %d in %s\n"),
                   kaz_version_text, unit, line, function);
  else
    kaz_error_hook(kaz_translate("KAZ %s internal error, aborting at %s line %d\n"),
                   kaz_version_text, unit, line);
  // Both messages end in a newline and kaz_default_report adds its own, so a blank line follows
  // each.
  kaz_error_hook(kaz_translate("Please report this bug.\n"));
  exit_with_cleanup(1);
}
