// A libFuzzer target for the reading of Java class objects from program
// memory: the input after its first byte is a memory image at 0x1000 (every
// other address unreadable), read through the runtime's structure types
// built here.  The class object at 0x1000 becomes a type, which is printed;
// the reference at 0x1000 + 4 * the first byte is printed, and the object
// and element 1 it refers to.  Errors are expected; crashes, hangs, leaks
// and reads outside the image are not.  Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh, or by hand as the other
// targets (see bench/fuzz_packet_receiver.cc).

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "languages/java.h"
#include "languages/java_runtime_types.h"
#include "languages/languages.h"
#include "symtab/objfiles.h"
#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/expression.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstring>
#include <string>

namespace {

constexpr core_addr image_start = 0x1000;
std::string image;

void read_image(core_addr address, void *buffer, int length)
{
  if (address < image_start || address - image_start > image.size() ||
      static_cast<std::size_t>(length) > image.size() - (address - image_start))
    report_error("Cannot access memory at address 0x%llx", static_cast<unsigned long long>(address));
  std::memcpy(buffer, image.data() + (address - image_start), static_cast<std::size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
  static runtime_types *rt = [] {
    quiet_standard_streams();
    initialize_everything("wyr");
    program_access.read_memory = read_image;
    return new runtime_types;
  }();
  if (size == 0)
    return 0;
  image.assign(reinterpret_cast<const char *>(data + 1), size - 1);
  select_language_by_id(language_java);
  // Odd first bytes give the program its own java.lang.Object.
  if ((data[0] & 1) != 0)
    java_class_table.add_class_symbol(rt->object, 0);
  guarded_call(
      [&] {
        type *t = type_from_class(value_from_target_address(pointer_type_to(rt->clas), image_start));
        if (t != nullptr)
          java_print_type_with_name(t, "", out_stream, 1, 0);
        return 1;
      },
      "", RETURN_MASK_ALL);
  const core_addr reference = image_start + 4 * static_cast<core_addr>(data[0]);
  for (const char *text : {"$r", "*$r", "(*$r)[1]"})
    guarded_call(
        [&] {
          set_convenience_var(find_or_create_convenience_var("r"),
                              value_from_target_address(pointer_type_to(rt->object), reference));
          owned_expression e = parse_whole_expression(text);
          value_object *v = evaluate_parsed_expression(e.get());
          active_language->value_print(v, out_stream, 0, 0);
          return 1;
        },
        "", RETURN_MASK_ALL);
  free_all_chained_values();
  destroy_objfile(java_class_table.dynamics_objfile());
  select_language_by_id(language_c);
  return 0;
}
