// The steps kaz_link takes per output vector.  Rows are tried in order and
// the first whose vector matches is used; the last row serves every vector
// the generic linker writes, laid out as bin.ld does.

#include "link_driver.h"

const link_output_steps link_output_step_rows[] = {
    {"elf32-i386", link_elf_prepare, nullptr, link_elf_lay_out, nullptr},
    {"coff-i386", link_coff_prepare, nullptr, link_coff_lay_out, nullptr},
    {"a.out-i386", link_aout_prepare, nullptr, link_aout_lay_out, nullptr},
    {nullptr, nullptr, nullptr, link_lay_out_like_bin_ld, nullptr},
};
const std::size_t link_output_step_count =
    sizeof link_output_step_rows / sizeof link_output_step_rows[0];
