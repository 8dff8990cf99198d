// Completion of stub methods: a method read with only its argument-list
// text gets its link name and a method type whose parameters come from the
// demangled name, each argument parsed as a type.  Also the quiet type
// parser those arguments go through.

#include "values/types.h"

#include "core/errors.h"
#include "core/ui_file.h"
#include "support/checked_memory.h"
#include "support/demangle.h"
#include "values/builtin_types.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using heap_text = std::unique_ptr<char, free_deleter>;

[[noreturn]] void cannot_demangle(const char *mangled)
{
  report_error("Internal: Cannot demangle mangled name `%s'.", mangled);
}

// The arguments of the list that starts after "(" in ARGUMENTS, split at
// the commas outside nested brackets and ended by the ")" that closes the
// list.  The one splitting rule serves the count and the parameters alike,
// so they cannot disagree; a list that never closes is no demangled name.
std::vector<std::string_view> split_arguments(const char *arguments, const char *mangled)
{
  std::vector<std::string_view> pieces;
  const char *start = arguments;
  int depth = 0;
  for (const char *p = arguments;; p++) {
    if (*p == '\0')
      cannot_demangle(mangled);
    if (*p == '(' || *p == '<') {
      depth++;
    } else if (*p == ')' && depth == 0) {
      pieces.emplace_back(start, static_cast<std::size_t>(p - start));
      return pieces;
    } else if (*p == ')' || *p == '>') {
      if (depth > 0)
        depth--;
    } else if (*p == ',' && depth == 0) {
      pieces.emplace_back(start, static_cast<std::size_t>(p - start));
      start = p + 1;
    }
  }
}

// True when PIECE is a beginning of WORD ("...", "void").
bool begins(std::string_view word, std::string_view piece)
{
  return piece.size() <= word.size() && word.compare(0, piece.size(), piece) == 0;
}

// Restores the error stream on every way out.
struct error_stream_swap {
  ui_file *saved;
  ui_file *replacement;
  explicit error_stream_swap(ui_file *with) : saved(err_stream), replacement(with)
  {
    err_stream = with;
  }
  ~error_stream_swap()
  {
    err_stream = saved;
    delete_stream(replacement);
  }
  error_stream_swap(const error_stream_swap &) = delete;
  error_stream_swap &operator=(const error_stream_swap &) = delete;
};

}  // namespace

type *parse_type_text_quietly(const char *text, int length)
{
  type *parsed = nullptr;
  int ok;
  {
    error_stream_swap quiet(new_null_stream());
    ok = type_env.evaluate_type(text, length, &parsed);
  }
  return ok && parsed != nullptr ? parsed : builtin_type_void;
}

void resolve_stub_method(type *class_type, int list_index, int variant_index)
{
  method_variant &variant =
      type_cplus(class_type)->fn_fieldlists[list_index].variants[variant_index];
  heap_text mangled(type_env.method_physname(class_type, list_index, variant_index));
  if (mangled == nullptr)
    cannot_demangle(variant.physname != nullptr ? variant.physname : "");
  heap_text demangled(demangle_name(mangled.get(), demangle_params | demangle_ansi));
  const char *open = demangled != nullptr ? std::strchr(demangled.get(), '(') : nullptr;
  if (open == nullptr)
    cannot_demangle(mangled.get());

  std::vector<std::string_view> pieces = split_arguments(open + 1, mangled.get());
  objfile *owner = type_objfile(class_type);
  type_field *parameters = type_storage_new<type_field>(owner, pieces.size() + 1);
  int count = 0;
  if (variant.voffset != 1)
    parameters[count++].field_type = pointer_type_to(class_type);
  if (open[1] != ')') {
    for (std::string_view piece : pieces) {
      while (!piece.empty() && piece.front() == ' ')
        piece.remove_prefix(1);
      if (begins("...", piece) || begins("void", piece))
        continue;
      parameters[count++].field_type =
          parse_type_text_quietly(piece.data(), static_cast<int>(piece.size()));
    }
  }

  std::size_t demangled_length = std::strlen(demangled.get());
  type *method = variant.method_type;
  variant.physname = type_storage_copy_text(owner, mangled.get());
  method->core->vptr_basetype = class_type;
  method->core->fields = parameters;
  method->core->nfields = static_cast<std::int16_t>(count);
  method->core->flags &= ~TYPE_FLAG_STUB;
  if (demangled_length >= 2 && demangled.get()[demangled_length - 2] == '.')
    method->core->flags |= TYPE_FLAG_VARARGS;
  variant.is_stub = 0;
}

void resolve_stub_method_group(type *class_type, int list_index)
{
  method_list &methods = type_cplus(class_type)->fn_fieldlists[list_index];
  bool had_stub = false;
  for (int i = 0; i < methods.length; i++) {
    if (methods.variants[i].is_stub) {
      had_stub = true;
      resolve_stub_method(class_type, list_index, i);
    }
  }
  if (!had_stub || methods.length == 0 || methods.variants[0].physname == nullptr ||
      std::strncmp(methods.variants[0].physname, "_Z", 2) == 0 || methods.name == nullptr)
    return;
  std::string converted;
  if (old_style_operator_name(methods.name, &converted))
    methods.name = type_storage_copy_text(type_objfile(class_type), converted.c_str());
}

bool old_style_operator_name(const char *name, std::string *out)
{
  // The text is never longer than a few times the code it decodes; the
  // buffer grows until it fits or cannot be the reason of a failure.
  const std::size_t limit = 16 * std::strlen(name) + 64;
  for (std::size_t size = 64; size <= limit; size *= 2) {
    std::string buffer(size, '\0');
    if (demangle_operator_name(name, buffer.data(), size, demangle_ansi) ||
        demangle_operator_name(name, buffer.data(), size, 0)) {
      *out = buffer.c_str();
      return true;
    }
  }
  return false;
}

std::string comparable_method_name(const char *name)
{
  if (name == nullptr)
    return {};
  std::string converted;
  if ((std::strncmp(name, "__", 2) == 0 || std::strncmp(name, "op", 2) == 0 ||
       std::strncmp(name, "type", 4) == 0) &&
      old_style_operator_name(name, &converted))
    return converted;
  return name;
}
