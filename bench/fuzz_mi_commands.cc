// A libFuzzer target for the MI commands of variable objects, memory,
// registers, the stack, disassembly and the environment over the mi_vars
// fixture with no program running: each line of the input is run as an MI
// line, its first byte choosing the command and the rest of the line its
// arguments (object names, expressions, formats, sizes).  Every variable
// object and breakpoint is deleted after each input.  Errors are
// expected; crashes, leaks and hangs are not.  Not part of the build or of
// CI; bench/fuzz_bounded.sh builds and runs it.

#include "fuzz_command_lines.h"
#include "quiet_streams.h"

#include "core/startup/startup.h"
#include "core/top/interps.h"
#include "core/ui_file.h"
#include "exec/breakpoint.h"
#include "exec/run_control_breakpoints.h"
#include "mi/mi_main.h"
#include "mi/mi_parse.h"
#include "mi/varobj.h"

#include <cstdint>
#include <string>

namespace {

const char *const commands[] = {
    "-var-create - * ",       "-var-create v * ",          "-var-create w @ ",
    "-var-create x 0x",       "-var-list-children ",       "-var-update ",
    "-var-assign ",           "-var-set-format ",          "-var-delete ",
    "-var-evaluate-expression ", "-var-info-type ",        "-var-info-expression ",
    "-data-read-memory ",     "-data-write-memory ",       "-data-evaluate-expression ",
    "-data-disassemble ",     "-data-list-register-names ", "-stack-list-frames ",
    "-break-insert ",         "-break-watch ",             "-environment-directory ",
    "-var-list-children v",   "-var-update *",             "-var-assign v.",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  quiet_standard_streams();
  mi_raw_stdout = new_null_stream();
  load_fuzz_fixture("mi_vars");
  interp *mi = interp_lookup("mi");
  mark_interpreter_quiet(mi, 1);
  switch_interpreter(mi);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  for_each_command_line(data, size, commands,
                        [](const std::string &line) { handle_mi_input_line(line.c_str(), 0); });
  for (varobj *root : varobj_list())
    delete_varobj_tree(root, nullptr, false);
  while (breakpoint_list != nullptr)
    destroy_breakpoint(breakpoint_list);
  return 0;
}
