// A libFuzzer target for the symbol searches and completion over the
// symbol searches' program (its path beside $WYR_FUZZ_PROGRAM's, as
// bench/fuzz_bounded.sh sets it).  The first byte chooses the operation:
// 0 to 3 the variables, functions, types or methods search with the rest
// as the regular expression, 4 symbol completion, 5 completion in the
// file t.c, 6 source-file completion, 7 rbreak.  The text is cut at its
// first NUL.  Errors are expected; crashes, hangs, leaks and reads outside
// the text are not.

#include "fuzz_command_lines.h"
#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/top/top.h"
#include "symtab/symbol_search.h"
#include "symtab/symtab.h"

#include <cstdlib>
#include <string>

namespace {

void free_completions(char **names)
{
  if (names == nullptr)
    return;
  for (char **p = names; *p != nullptr; p++)
    std::free(*p);
  std::free(names);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  quiet_standard_streams();
  initialize_everything((*argv)[0]);
  load_fuzz_fixture("search_t");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
  if (size == 0)
    return 0;
  const int operation = data[0] & 7;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  text = text.c_str();
  guarded_call(
      [&] {
        switch (operation) {
        case 4:
          free_completions(complete_symbol_names(text.c_str(), text.c_str()));
          break;
        case 5:
          free_completions(complete_symbol_names_in_file(text.c_str(), text.c_str(), "t.c"));
          break;
        case 6:
          free_completions(complete_source_file_names(text.c_str(), text.c_str()));
          break;
        case 7:
          dispatch_command_line(("rbreak " + text).c_str(), 0);
          break;
        default:
          search_symbols(text.c_str(), variables_search + operation, {});
          break;
        }
        return 1;
      },
      "", RETURN_MASK_ALL);
  return 0;
}
