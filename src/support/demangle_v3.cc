// The V3 decoder's entries: decoding a name or a bare type into a new C
// text, the Java flavour with its array rewrite, and the constructor and
// destructor classification.  A decode's state lives only inside its call.

#include "support/demangle_v3.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/demangle_v3_state.h"

bool v3_verbose_flag = false;

namespace {

// Running out of memory is the one failure the decoder does not report by
// its result: the spelling of the message is part of its interface.
[[noreturn]] void v3_die(const char *message)
{
  std::fputs(message, stderr);
  std::abort();
}

char *v3_copy_out(const std::string &text)
{
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (!copy)
    v3_die("Memory allocation failed.\n");
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The whole text, decoded by PARSE into a fresh state with STYLE.
template <typename Parse>
v3_status v3_run(std::string_view text, std::string &output, int style, Parse parse)
{
  try {
    v3_demangle_state dm(text, style);
    v3_result_push(dm);
    if (v3_status s = parse(dm))
      return s;
    output = v3_result_pop(dm).text;
    return v3_ok;
  } catch (const std::bad_alloc &) {
    return v3_allocation_failed;
  }
}

v3_status v3_demangle_into(const char *name, std::string &output, int style)
{
  std::string_view text(name);
  if (text.size() > 2 && text.substr(0, 2) == "_Z")
    return v3_run(text, output, style, v3_parse_mangled_name);
  output = text;
  return v3_ok;
}

v3_status v3_demangle_type_into(const char *text, std::string &output)
{
  return v3_run(text, output, v3_style_plain, v3_parse_type);
}

// The text of a finished decode, or null; running out of memory ends the program.
char *v3_result_text(v3_status status, const std::string &text)
{
  if (status == v3_allocation_failed)
    v3_die("Memory allocation failed.\n");
  return status ? nullptr : v3_copy_out(text);
}

// "JArray<T>" becomes "T[]".  Inside an open array the first ">" closes it;
// the blank that keeps "> >" apart is dropped with it.
std::string v3_rewrite_java_arrays(std::string_view text)
{
  constexpr std::string_view opener = "JArray<";
  std::string out;
  std::size_t next = 0;
  int open = 0;
  for (;;) {
    std::size_t array = text.find(opener, next);
    std::size_t close = open > 0 ? text.find('>', next) : std::string_view::npos;
    if (array != std::string_view::npos && (close == std::string_view::npos || array < close)) {
      out.append(text.substr(next, array - next));
      next = array + opener.size();
      ++open;
    } else if (close != std::string_view::npos) {
      std::size_t end = close;
      if (end > next && text[end - 1] == ' ')
        --end;
      out.append(text.substr(next, end - next));
      out += "[]";
      next = close + 1;
      --open;
    } else {
      break;
    }
  }
  out.append(text.substr(next));
  return out;
}

std::unique_ptr<v3_demangle_state> v3_parse_for_kind(const char *name)
{
  if (std::strncmp(name, "_Z", 2) != 0)
    return nullptr;
  std::unique_ptr<v3_demangle_state> dm;
  try {
    dm = std::make_unique<v3_demangle_state>(name, v3_style_plain);
  } catch (const std::bad_alloc &) {
    v3_die("Memory allocation failed.\n");
  }
  try {
    v3_result_push(*dm);
  } catch (const std::bad_alloc &) {
    v3_die("Allocation failed.\n");
  }
  try {
    if (v3_parse_mangled_name(*dm))
      return nullptr;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  return dm;
}

}  // namespace

char *demangle_v3(const char *mangled, int options)
{
  bool is_name = mangled[0] == '_' && mangled[1] == 'Z';
  if (!is_name && !(options & 0x10))
    return nullptr;
  v3_verbose_flag = (options & 0x8) != 0;
  std::string text;
  v3_status status = is_name ? v3_demangle_into(mangled, text, v3_style_cxx)
                             : v3_demangle_type_into(mangled, text);
  return v3_result_text(status, text);
}

char *demangle_v3_java(const char *mangled)
{
  std::string text;
  v3_status status = v3_demangle_into(mangled, text, v3_style_java);
  if (status == v3_allocation_failed)
    v3_die("Memory allocation failed.\n");
  if (status)
    return nullptr;
  try {
    return v3_copy_out(v3_rewrite_java_arrays(text));
  } catch (const std::bad_alloc &) {
    v3_die("Memory allocation failed.\n");
  }
}

int v3_constructor_kind(const char *mangled)
{
  std::unique_ptr<v3_demangle_state> dm = v3_parse_for_kind(mangled);
  return dm ? dm->constructor_kind : 0;
}

int v3_destructor_kind(const char *mangled)
{
  std::unique_ptr<v3_demangle_state> dm = v3_parse_for_kind(mangled);
  return dm ? dm->destructor_kind : 0;
}
