// The two i386 settings: the syntax the disassembler prints and the rule
// for returning small structures.  Each variable holds one word of its
// table; users of the setting compare it with the words by identity.

#include "arch/i386/i386_tdep.h"

#include "cli/settings.h"

const char att_flavor[] = "att";
const char intel_flavor[] = "intel";
const char *disassembly_flavor = att_flavor;

const char default_struct_convention[] = "default";
const char pcc_struct_convention[] = "pcc";
const char reg_struct_convention[] = "reg";
const char *struct_return_convention = default_struct_convention;

namespace {
const char *const flavor_words[] = {att_flavor, intel_flavor, nullptr};
const char *const struct_convention_words[] = {default_struct_convention, pcc_struct_convention,
                                               reg_struct_convention, nullptr};
}  // namespace

void register_i386_settings()
{
  command_list_element *c = register_set_enum_command(
      "disassembly-flavor", hc_support, flavor_words, &disassembly_flavor,
      "Set the disassembly flavor, the valid values are \"att\" and \"intel\", and the default "
      "value is \"att\".",
      &command_list_roots.set_list);
  add_show_from_set(c, &command_list_roots.show_list);

  c = register_set_enum_command(
      "struct-convention", hc_support, struct_convention_words, &struct_return_convention,
      "Set the convention for returning small structs, valid values are \"default\", \"pcc\" "
      "and \"reg\", and the default value is \"default\".",
      &command_list_roots.set_list);
  add_show_from_set(c, &command_list_roots.show_list);
}
