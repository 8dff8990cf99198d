// The COFF linker's symbol table on inputs from the COFF test writer: tag
// merging, the file and ".bf" chains, line numbers after stripping, the
// symbols relocations keep, and the entries' types, classes and commons.

#include "coff_image_builder.h"
#include "coff_link_support.h"
#include "coff_test_support.h"

#include <gtest/gtest.h>

namespace {

using coff_link_test::out_file;
using coff_link_test::out_symbol;
using B = coff_image_builder;

std::string write(const std::string &name, B &b)
{
  return elf_test::fixture_dir().write(name, b.build());
}

// A tag block: the tag, members x and y (unless empty), ".eos", then p, a
// static variable of the tag's type in ".data".
struct tag_spec {
  std::string name;
  bool members = true;
};

// A table index counts auxiliary entries too, so at adds one plus the auxiliary entries of each
// symbol before the tag. For one tag with members, .file takes 0 and 1, the tag 2 and 3, x 4, y 5,
// .eos 6 and 7, and p 8. The tag's end index and the references back to it are given in these
// numbers.
std::string tag_input(const std::string &name, const std::vector<tag_spec> &tags)
{
  B b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(16, '\x90')});
  b.add({.name = ".data", .flags = 0x40, .data = std::string(8 * tags.size(), '\0')});
  b.add({.name = ".file", .scnum = -2, .sclass = coff_class_file, .aux = {B::aux_file(name)}});
  std::uint32_t p_value = 0;
  for (const tag_spec &tag : tags) {
    std::uint32_t at = 0;
    for (const B::symbol &s : b.symbols)
      at += 1 + static_cast<std::uint32_t>(s.aux.size());
    // The end index is that of the entry after the block, here p. With members the block has six
    // entries: tag, aux, x, y, .eos and aux. Without them it has two.
    std::uint32_t end = tag.members ? at + 6 : at + 2;
    std::uint32_t t = b.add({.name = tag.name, .scnum = -2, .type = 8,
                             .sclass = coff_class_struct_tag, .aux = {B::aux_function(0, 0, 0, end)}});
    if (tag.members) {
      b.add({.name = "x", .value = 0, .scnum = -2, .type = 4, .sclass = 8});
      b.add({.name = "y", .value = 4, .scnum = -2, .type = 4, .sclass = 8});
      b.add({.name = ".eos", .value = 8, .scnum = -2, .sclass = 102,
             .aux = {B::aux_function(t, 0, 0, 0)}});
    }
    // p's auxiliary entry starts with the index of its own tag, the word that tag_of reads back.
    b.add({.name = "p", .value = p_value, .scnum = 2, .type = 8, .sclass = coff_class_static,
           .aux = {B::aux_function(t, 0, 0, 0)}});
    p_value += 8;
  }
  return write(name, b);
}

std::string tag_of(const out_symbol *s) { return std::to_string(s->aux_word(0, 0)); }

// A tag is merged only with one from an earlier input: two equal tags in one input both stay, and
// so do tags without members. The names ~a, .b and $c count as one tag although they differ, while
// point and pair stay apart.
TEST(coff_link_tags, a_tag_an_earlier_input_wrote_is_dropped_and_referred_to)
{
  struct tag_case {
    const char *title;
    std::vector<std::vector<tag_spec>> inputs;
    // How many of each name are written.
    std::vector<std::pair<std::string, std::size_t>> written;
    // Every p names the first tag, else the tag written last before it.
    bool merged;
  };
  const tag_case cases[] = {
      {"two inputs, one tag", {{{"point"}}, {{"point"}}}, {{"point", 1}, {"p", 2}}, true},
      {"twice in one input", {{{"point"}, {"point"}}}, {{"point", 2}}, false},
      {"no members", {{{"e", false}}, {{"e", false}}}, {{"e", 2}}, false},
      {"compiler names", {{{"~a"}}, {{".b"}}, {{"$c"}}}, {{"~a", 1}, {".b", 0}, {"$c", 0}}, true},
      {"other names", {{{"point"}}, {{"pair"}}}, {{"point", 1}, {"pair", 1}}, false},
  };
  for (const tag_case &c : cases) {
    SCOPED_TRACE(c.title);
    coff_link_test::link l("tags.coff");
    for (std::size_t i = 0; i < c.inputs.size(); i++)
      ASSERT_TRUE(l.add(tag_input("t" + std::to_string(i) + ".obj", c.inputs[i])));
    ASSERT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
    out_file out(l.path);
    for (const auto &[name, count] : c.written)
      EXPECT_EQ(out.named(name).size(), count) << name;
    // Each p names the tag written before it.
    std::uint32_t first_tag = 0, last_tag = 0;
    // The walk is in table order, so last_tag is the nearest tag before each p. Zero can mean that
    // no tag was seen yet, since a .file symbol comes before the tags.
    for (const out_symbol &s : out.symbols) {
      if (s.sclass == coff_class_struct_tag) {
        first_tag = first_tag == 0 ? s.index : first_tag;
        last_tag = s.index;
      }
      if (s.name == "p") {
        EXPECT_EQ(tag_of(&s), std::to_string(c.merged ? first_tag : last_tag));
      }
    }
  }
}

TEST(coff_link_tags, a_tag_ends_at_the_next_written_entry)
{
  coff_link_test::link l("tag-end.coff");
  ASSERT_TRUE(l.add(tag_input("te.obj", {{"point"}})));
  ASSERT_TRUE(l.finish());
  out_file out(l.path);
  const out_symbol *point = out.first("point");
  ASSERT_NE(point, nullptr);
  // The expected value is where p landed in the output, not the 8 that tag_input stored.
  EXPECT_EQ(point->aux_word(0, 12), out.first("p")->index);
}

// The small object of the COFF tests with its function renamed.
std::string function_input(const std::string &name, const std::string &function)
{
  coff_test::small_object o;
  // symbols is indexed by symbol and not by table entry, so 1 is the second symbol however many
  // auxiliary entries the first has.
  o.builder.symbols[1].name = function;
  return write(name, o.builder);
}

TEST(coff_link_chains, file_and_bf_entries_name_the_next_across_inputs)
{
  coff_link_test::link l("chains.coff");
  ASSERT_TRUE(l.add(function_input("fa.obj", "f")));
  ASSERT_TRUE(l.add(function_input("fb.obj", "g")));
  ASSERT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
  out_file out(l.path);
  std::vector<const out_symbol *> files = out.named(".file");
  std::vector<const out_symbol *> bfs = out.named(".bf");
  ASSERT_EQ(files.size(), 2u);
  ASSERT_EQ(bfs.size(), 2u);
  EXPECT_EQ(files[0]->value, files[1]->index);
  // The two chains end differently: the last .file holds the number of table entries, one past the
  // last index, while the last .bf holds zero.
  EXPECT_EQ(files[1]->value, out.symbol_count);
  EXPECT_EQ(bfs[0]->aux_word(0, 12), bfs[1]->index);
  EXPECT_EQ(bfs[1]->aux_word(0, 12), 0u);

  // Each function's lines, moved with its section, and its line pointer.
  const out_symbol *f = out.first("f");
  const out_symbol *g = out.first("g");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(g, nullptr);
  using row = std::array<std::uint32_t, 2>;
  EXPECT_EQ(out.lines(1), (std::vector<row>{{f->index, 0}, {0x10014, 2}, {0x10020, 5},
                                            {g->index, 0}, {0x10114, 2}, {0x10120, 5}}));
  EXPECT_EQ(f->aux_word(0, 8), out.lines_position(1));
  // The three rows of f come first, at six bytes each, so g's begin 18 bytes further on.
  EXPECT_EQ(g->aux_word(0, 8), out.lines_position(1) + 18);
}

// A long .file name is held as a zero word followed by an offset into the string table. The output
// has a string table of its own, so the linker must copy the string and store a new offset.
TEST(coff_link_chains, long_file_names_move_to_the_output_strings)
{
  struct name_case {
    const char *title;
    bool past_the_table;
    const char *written;
  };
  const name_case cases[] = {
      {"in the table", false, "a_rather_long_file_name.c"},
      {"past the table", true, ""},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.title);
    B b;
    b.add({.name = ".text", .flags = 0x20, .data = std::string(4, '\x90')});
    std::uint32_t offset = b.add_string("a_rather_long_file_name.c");
    // An offset beyond the input's strings does not stop the link; the name comes out empty.
    if (c.past_the_table)
      offset += 1000;
    b.add({.name = ".file", .scnum = -2, .sclass = coff_class_file,
           .aux = {B::aux_file_offset(offset)}});
    b.add({.name = "a_long_symbol_name", .value = 0, .scnum = 1, .sclass = coff_class_static});
    coff_link_test::link l("names.coff");
    ASSERT_TRUE(l.add(write("names.obj", b)));
    ASSERT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
    out_file out(l.path);
    const out_symbol *file = out.first(".file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->aux_word(0, 0), 0u);
    EXPECT_EQ(out.string_at(file->aux_word(0, 4)), c.written);
    EXPECT_NE(out.first("a_long_symbol_name"), nullptr);
  }
}

// A static function sf and a global function gf in ".text", each with two
// lines; a file symbol; absolute symbols of classes 9 and 3.
std::string strip_input()
{
  B b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(16, '\x90')});
  b.add({.name = ".file", .scnum = -2, .sclass = coff_class_file, .aux = {B::aux_file("s.c")}});
  std::uint32_t sf = b.add({.name = "sf", .value = 0, .scnum = 1, .type = 0x20,
                            .sclass = coff_class_static, .aux = {B::aux_function(0, 8, 0, 0)}});
  std::uint32_t gf = b.add({.name = "gf", .value = 8, .scnum = 1, .type = 0x20,
                            .sclass = coff_class_external, .aux = {B::aux_function(0, 8, 0, 0)}});
  // This symbol and abs3 are both absolute and differ in class. Stripping debugging symbols drops
  // arg and keeps abs3, so the class decides and not the section number.
  b.add({.name = "arg", .value = 12, .scnum = -1, .sclass = 9});
  b.add({.name = "abs3", .value = 13, .scnum = -1, .sclass = coff_class_static});
  // sf and gf are table indices, 2 and 4, and open their functions' rows; the row after each holds
  // an address and a line.
  b.sections[0].lines = {{sf, 0}, {4, 1}, {gf, 0}, {12, 2}};
  return write("strip.obj", b);
}

// Line rows go with their function's symbol: dropping the locals takes sf and its two rows and
// leaves two of four. Stripping debugging symbols keeps both functions and yet writes no rows.
TEST(coff_link_strip, modes_drop_symbols_and_the_lines_of_dropped_functions)
{
  struct strip_case {
    const char *title;
    kaz_strip_mode strip;
    kaz_discard_mode discard;
    std::vector<std::string> names;
    std::size_t lines;
  };
  const strip_case cases[] = {
      {"keep all", strip_none, discard_none, {".file", "sf", "gf", "arg", "abs3"}, 4},
      {"debugging", strip_debugger, discard_none, {"sf", "gf", "abs3"}, 0},
      {"all locals", strip_none, discard_all_locals, {"gf"}, 2},
      {"all", strip_all, discard_none, {}, 0},
  };
  for (const strip_case &c : cases) {
    SCOPED_TRACE(c.title);
    coff_link_test::link l("strip.coff");
    l.context.strip_mode = c.strip;
    l.context.discard_mode = c.discard;
    ASSERT_TRUE(l.add(strip_input()));
    ASSERT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
    out_file out(l.path);
    EXPECT_EQ(out.names(), c.names);
    std::vector<std::array<std::uint32_t, 2>> lines = out.lines(1);
    ASSERT_EQ(lines.size(), c.lines);
    // Only the case that drops the locals leaves two rows. gf was symbol 4 and is now the only
    // one, so its opening row needs the new index; its line row moves from 12 to 0x1000c. With
    // sf's rows gone, gf's line pointer is the start of the section's rows.
    if (c.lines == 2) {
      const out_symbol *gf = out.first("gf");
      ASSERT_NE(gf, nullptr);
      EXPECT_EQ(lines, (std::vector<std::array<std::uint32_t, 2>>{{gf->index, 0}, {0x1000c, 2}}));
      EXPECT_EQ(gf->aux_word(0, 8), out.lines_position(1));
    }
  }
}

// A relocation in a relocatable output must name a symbol, so l1 and l2 survive strip_all. unused
// and even the global gd, which no relocation names, do not.
TEST(coff_link_strip, a_relocatable_output_keeps_the_locals_relocations_use)
{
  B b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(8, '\0')});
  b.add({.name = ".data", .flags = 0x40, .data = std::string(8, '\0')});
  b.add({.name = "unused", .value = 0, .scnum = 2, .sclass = coff_class_static});
  std::uint32_t l1 = b.add({.name = "l1", .value = 0, .scnum = 2, .sclass = coff_class_static});
  std::uint32_t l2 = b.add({.name = "l2", .value = 4, .scnum = 2, .sclass = coff_class_static});
  b.add({.name = "gd", .value = 4, .scnum = 2, .sclass = coff_class_external});
  b.sections[0].relocs = {{0, l2, 6}, {4, l1, 6}};
  coff_link_test::link l("kept.obj", kaz_link_flags::relocatable_output);
  l.context.strip_mode = strip_all;
  ASSERT_TRUE(l.add(write("kept-in.obj", b)));
  ASSERT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
  out_file out(l.path);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"l1", "l2"}));
  using row = std::array<std::uint32_t, 3>;
  // Symbols are written in the input's order, not in the order of use: l1 goes from index 1 to 0
  // and l2 from 2 to 1, and each relocation follows its symbol.
  EXPECT_EQ(out.relocs(1), (std::vector<row>{{0, 1, 6}, {4, 0, 6}}));
}

// One global symbol NAME of the given type, class, section and value in
// an object of its own.
std::string one_symbol(const std::string &file, const std::string &name, std::uint16_t type,
                       std::uint8_t sclass, std::int16_t scnum, std::uint32_t value = 0)
{
  B b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(16, '\x90')});
  b.add({.name = ".data", .flags = 0x40, .data = std::string(4, '\0')});
  // Section number 0 leaves the symbol undefined, or makes it a common of value bytes when value
  // is not zero; 1 and 2 define it in .text and .data.
  b.add({.name = name, .value = value, .scnum = scnum, .type = type, .sclass = sclass});
  return write(file, b);
}

// The low four bits of a type are its basic type, and zero there means unspecified. 0x24 and 0x34
// both have one, so the change is reported. 0x20 has none, so 0x24 is kept in either order and
// nothing is reported.
TEST(coff_link_entries, a_type_change_warns_unless_the_old_type_was_unspecified)
{
  struct type_case {
    std::uint16_t first, second;
    // Followed by the second file's name.
    const char *report;
    std::uint16_t kept;
  };
  const type_case cases[] = {
      {0x24, 0x34, "Warning: type of symbol `f' changed from 36 to 52 in ", 0x34},
      {0x20, 0x24, nullptr, 0x24},
      {0x24, 0x20, nullptr, 0x24},
  };
  for (const type_case &c : cases) {
    SCOPED_TRACE(c.first);
    coff_link_test::link l("types.coff");
    ASSERT_TRUE(l.add(one_symbol("x.obj", "f", c.first, coff_class_external, 0)));
    std::string y = one_symbol("y.obj", "f", c.second, coff_class_external, 1);
    ASSERT_TRUE(l.add(y));
    if (c.report != nullptr)
      EXPECT_EQ(kaz_test::reports, (std::vector<std::string>{c.report + y}));
    else
      EXPECT_TRUE(kaz_test::reports.empty());
    EXPECT_EQ(l.coff_entry("f")->symbol_type, c.kept);
  }
}

// An undefined external's value is its size as a common. The size of 64 would allow an alignment
// of 64, log2 6, but the linker stops at log2 2.
TEST(coff_link_entries, a_common_is_aligned_to_at_most_four_bytes)
{
  coff_link_test::link l("common.coff");
  ASSERT_TRUE(l.add(one_symbol("c.obj", "big", 0, coff_class_external, 0, 64)));
  kaz_link_entry *e = l.entry("big");
  ASSERT_EQ(e->link_kind, link_common);
  EXPECT_EQ(e->u.common.common_size, 64u);
  EXPECT_EQ(e->u.common.common_info->align_log2, 2u);
  // Placed in ".bss", it is written as a definition there.
  ASSERT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
  out_file out(l.path);
  ASSERT_NE(out.first("big"), nullptr);
  EXPECT_EQ(out.first("big")->scnum, 3);
  EXPECT_EQ(out.first("big")->value % 4, 0u);
}

// Nothing defines wk, and both links must still succeed. The relocatable output keeps the weak
// class, which a later link can act on.
TEST(coff_link_entries, an_undefined_weak_external_is_external_in_a_program_only)
{
  for (bool relocatable : {false, true}) {
    SCOPED_TRACE(relocatable);
    coff_link_test::link l("weak.coff", relocatable ? kaz_link_flags::relocatable_output : 0);
    ASSERT_TRUE(l.add(one_symbol("w.obj", "wk", 0, coff_class_weak_external, 0)));
    ASSERT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
    out_file out(l.path);
    ASSERT_NE(out.first("wk"), nullptr);
    EXPECT_EQ(out.first("wk")->sclass, relocatable ? coff_class_weak_external : coff_class_external);
  }
}

// The globals this link defines become static, while u1, which it only refers to, stays external
// for another link to resolve. The order of d1 and d2 is left open.
TEST(coff_link_entries, a_task_link_writes_defined_globals_first_as_statics)
{
  B b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(16, '\x90')});
  b.add({.name = ".data", .flags = 0x40, .data = std::string(8, '\0')});
  b.add({.name = "u1", .scnum = 0, .sclass = coff_class_external});
  b.add({.name = "d1", .value = 0, .scnum = 2, .sclass = coff_class_external});
  b.add({.name = "d2", .value = 4, .scnum = 2, .sclass = coff_class_external});
  b.add({.name = "fn", .value = 0, .scnum = 1, .type = 0x20, .sclass = coff_class_external});
  coff_link_test::link l("task.obj",
                         kaz_link_flags::relocatable_output | kaz_link_flags::task_link);
  ASSERT_TRUE(l.add(write("task-in.obj", b)));
  ASSERT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
  out_file out(l.path);
  ASSERT_EQ(out.symbols.size(), 4u);
  // fn is written with the input's symbols, then the defined data, then
  // the reference.
  EXPECT_EQ(out.symbols[0].name, "fn");
  EXPECT_EQ(out.symbols[0].sclass, coff_class_static);
  for (std::size_t i = 1; i < 3; i++) {
    EXPECT_TRUE(out.symbols[i].name == "d1" || out.symbols[i].name == "d2");
    EXPECT_EQ(out.symbols[i].sclass, coff_class_static);
  }
  EXPECT_EQ(out.symbols[3].name, "u1");
  EXPECT_EQ(out.symbols[3].sclass, coff_class_external);
}

// Appends a relocation order for KAZ_RELOC_32 against NAME at OFFSET of
// ".data", with ADDEND.
bool append_reloc_order(kaz_file *output, const char *name, kaz_vma offset, kaz_vma addend)
{
  // Returns false when the output has no .data or an allocation fails. The request comes zeroed
  // from the output's pool, so it is not freed here.
  kaz_section *data = kaz_find_section(output, ".data");
  kaz_link_order *order = data != nullptr ? kaz_append_link_order(output, data) : nullptr;
  auto *request =
      static_cast<kaz_link_reloc_request *>(kaz_pool_zalloc(output, sizeof(kaz_link_reloc_request)));
  if (order == nullptr || request == nullptr)
    return false;
  request->reloc_code = KAZ_RELOC_32;
  request->target.symbol_name = name;
  request->addend = addend;
  order->order_kind = order_symbol_reloc;
  order->output_offset = offset;
  order->size = 4;
  order->u.reloc = request;
  return true;
}

TEST(coff_link_orders, a_symbol_relocation_order_names_the_symbol_written_for_it)
{
  B b;
  b.add({.name = ".data", .flags = 0x40, .data = std::string(8, '\0')});
  b.add({.name = "gd", .value = 4, .scnum = 1, .sclass = coff_class_external});
  std::string input = write("orders.obj", b);

  coff_link_test::link l("orders.obj.out", kaz_link_flags::relocatable_output);
  l.context.strip_mode = strip_all;
  l.before_final_link = [](kaz_file *output) {
    return append_reloc_order(output, "gd", 0, 4) && append_reloc_order(output, "nowhere", 4, 0);
  };
  ASSERT_TRUE(l.add(input));
  ASSERT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
  // Stripped, gd is written all the same, because the order needs it.
  out_file out(l.path);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"gd"}));
  using row = std::array<std::uint32_t, 3>;
  // gd is the only symbol written and has index 0. The relocation for nowhere is written too, also
  // with index 0, and the name is logged instead of failing the link.
  EXPECT_EQ(out.relocs(2), (std::vector<row>{{0, 0, 6}, {4, 0, 6}}));
  EXPECT_EQ(coff_link_test::log, (std::vector<std::string>{"unattached nowhere"}));
  // The word at 20 in a section header is the file position of its contents. A COFF relocation
  // entry has no addend field, so the 4 must be in the relocated field itself.
  std::size_t data_at = coff_link_test::u32_at(out.image, out.header_at(2) + 20);
  EXPECT_EQ(coff_link_test::u32_at(out.image, data_at), 4u);

  // A program carries no relocations: the order is refused.
  coff_link_test::link program("orders.coff");
  // The input defines gd, so the refusal cannot come from a missing symbol.
  program.before_final_link = [](kaz_file *output) {
    return append_reloc_order(output, "gd", 0, 0);
  };
  ASSERT_TRUE(program.add(input));
  EXPECT_FALSE(program.finish());
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
}

}  // namespace
