// Writes the damaged DWARF 1 programs the black-box cases load: units built
// with the test-only writer whose DIEs, attributes, siblings, modifier
// blocks, location expressions and line tables are damaged.
//
//   dwarf1_crafted_files OUTPUT_DIR

#include "readers/dwarf1_writer.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace dwarf1;

// A unit "t.c" with a statement list over [0x1000, 0x1100); CHILDREN
// writes what it holds, LINE_LENGTH replaces its table's length.
std::string unit(const std::function<void(writer &)> &children, std::int64_t line_length = -1)
{
  writer w;
  w.begin(tag_compile_unit);
  std::size_t sibling = w.sibling();
  w.string(at_name, "t.c");
  w.data4(at_language, lang_c89);
  w.addr(at_low_pc, 0x1000);
  w.addr(at_high_pc, 0x1100);
  w.data4(at_stmt_list, 0);
  w.end();
  children(w);
  w.null_entry();
  w.patch(sibling, w.here());
  w.line_table(0x1000, {{1, 0, 0}, {2, 0, 8}}, line_length);
  return w.elf();
}

void variable_with(writer &w, const char *name, const std::function<void(writer &)> &attributes)
{
  w.begin(tag_global_variable);
  w.string(at_name, name);
  attributes(w);
  w.end();
}

bool write(const std::string &dir, const char *name, const std::string &image)
{
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << image;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::pair<const char *, std::string> files[] = {
      {"dwarf1_die_past_end", unit([](writer &w) { w.debug += u32(0x1000) + u16(tag_member); })},
      {"dwarf1_block_past_die", unit([](writer &w) {
         variable_with(w, "b", [](writer &v) { v.debug += u16(at_location) + u16(0x400); });
       })},
      {"dwarf1_backward_sibling", unit([](writer &w) {
         w.begin(tag_global_subroutine);
         w.ref(at_sibling, 8);
         w.string(at_name, "back");
         w.addr(at_low_pc, 0x1000);
         w.addr(at_high_pc, 0x1008);
         w.end();
       })},
      {"dwarf1_short_modifiers", unit([](writer &w) {
         variable_with(w, "m", [](writer &v) { v.block2(at_mod_fund_type, u8(mod_pointer_to)); });
       })},
      {"dwarf1_deep_location", unit([](writer &w) {
         variable_with(w, "deep", [](writer &v) {
           std::string atoms;
           for (int i = 0; i < 70; i++)
             atoms += location({{op_const, i}});
           v.data2(at_fund_type, fund_integer);
           v.block2(at_location, atoms);
         });
       })},
      {"dwarf1_line_length_2_31", unit([](writer &) {}, 0x80000000)},
  };
  for (const auto &[name, image] : files)
    if (!write(argv[1], name, image)) {
      std::fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], argv[1], name);
      return 1;
    }
  return 0;
}
