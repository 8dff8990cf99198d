// libFuzzer target for the MI input parser: any line must parse into a
// record or end with one error record, and the split arguments of every
// command taking them must then go through the option parser of each
// option table with an error or the end of the options, never a crash.

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "mi/mi_cmds.h"
#include "mi/mi_parse.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  quiet_standard_streams();
  mi_raw_stdout = new_null_stream();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  std::string line(reinterpret_cast<const char *>(data), size);
  line = line.substr(0, line.find('\0'));
  owned_mi_parse_record record = parse_mi_line(line.c_str());
  mi_parse_record split;
  if (split_mi_arguments(line.c_str(), &split)) {
    for (const mi_option_row *table :
         {break_insert_options, break_watch_options, data_disassemble_options,
          data_read_memory_options, environment_path_options}) {
      guarded_call(
          [&] {
            int index = 0;
            const char *argument = nullptr;
            while (mi_getopt_long("fuzz", split.argc, split.argv.data(), table, &index,
                                  &argument) >= 0) {
            }
            return 0;
          },
          "", RETURN_MASK_ALL);
    }
  }
  return 0;
}
