// A libFuzzer target for the macro expander: the input (up to its first
// NUL) is expanded in full, and its first token alone, against a fixed
// dictionary of object-like, function-like, self-referring and refused
// macros.  Errors are the expected end of bad text; crashes, hangs and
// sanitizer reports are not.  Not part of the build or of CI;
// bench/fuzz_bounded.sh builds and runs it.

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "support/checked_memory.h"
#include "symtab/macro_table.h"

#include <cstdint>
#include <string>

namespace {

macro_dictionary *dictionary;
macro_position position;

void define_fn(const char *name, std::initializer_list<const char *> params, const char *body)
{
  std::vector<const char *> names(params);
  define_function_macro(position.source, 1, name, static_cast<int>(names.size()), names.data(),
                        body);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  quiet_standard_streams();
  dictionary = new_macro_dictionary(nullptr, nullptr);
  position = macro_position{macro_set_main(dictionary, "f.c"), 100};
  define_object_macro(position.source, 1, "N", "10");
  define_object_macro(position.source, 1, "M", "M+1");
  define_object_macro(position.source, 1, "A", "B");
  define_object_macro(position.source, 1, "B", "A");
  define_object_macro(position.source, 1, "AMP", "&");
  define_object_macro(position.source, 1, "TWO", "N N");
  define_fn("F", {"x"}, "x*2");
  define_fn("G", {"y"}, "s.y");
  define_fn("E", {}, "5");
  define_fn("ADD", {"a", "b"}, "a + b + F(a)");
  define_fn("STR", {"a"}, "#a");
  define_fn("CAT", {"a", "b"}, "a##b");
  define_fn("V", {"..."}, "__VA_ARGS__");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  std::string text(reinterpret_cast<const char *>(data), size);
  text.resize(std::char_traits<char>::length(text.c_str()));
  try {
    free_if_set(expand_macros_fully(text.c_str(), lookup_macro_at_position, &position));
  } catch (const wyr_exception &) {
  }
  try {
    const char *cursor = text.c_str();
    free_if_set(expand_next_macro_token(&cursor, lookup_macro_at_position, &position));
  } catch (const wyr_exception &) {
  }
  return 0;
}
