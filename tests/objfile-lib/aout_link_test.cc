// The a.out linker on inputs from the test writer: a program linked from
// two objects (calls, data pointers and symbols where the layout puts
// them), header-file stabs written once, stripping and discarding,
// relocatable output linked again, the archive rules for commons and weak
// definitions, and the inputs that must fail the link with an error.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "aout_link_support.h"

namespace {

using builder = aout_image_builder;
using aout_link_test::link_run;
using aout_link_test::magic;
using aout_link_test::output_image;
using aout_link_test::le32;

// These six types all have a bit of 0xe0 set, the mask that marks a.out debugging entries, so none
// of them can be taken for a linker symbol such as N_TEXT or N_DATA. N_BINCL and N_EINCL bracket
// the stabs of one header. N_EXCL stands alone in place of a whole bracketed group that an earlier
// input has already given.
constexpr std::uint8_t N_SO = 0x64;
constexpr std::uint8_t N_LSYM = 0x80;
constexpr std::uint8_t N_BINCL = 0x82;
constexpr std::uint8_t N_EINCL = 0xA2;
constexpr std::uint8_t N_EXCL = 0xC2;
constexpr std::uint8_t N_FUN = 0x24;

// a1: _start calls _f and _ext (pc-relative fields holding minus their
// end), its data points at _counter and at its own text + 1; stabs with
// the header group "h.h".
builder a1(const std::string &header_stab = "point:T(1,1)=s4x:(0,1),0,32;;")
{
  builder b;
  // Each call field is biased by the offset of its own end: 0xfffffffb is -5 for the field ending
  // at 5, 0xfffffff6 is -10 for the field ending at 10. Adding the target's offset in the output
  // text then gives the displacement, as -5 + 12 = 7 for _f when this input's text comes first.
  b.text = std::string("\xe8\xfb\xff\xff\xff"  // call _f
                       "\xe8\xf6\xff\xff\xff"  // call _ext
                       "\xc3\x90",
                       12);
  // The entries have no addend field, so the addend is whatever the word already holds: 0 for the
  // pointer to _counter, 1 for the pointer into the text.
  b.data = builder::u32(0) + builder::u32(1);
  // The external entries name symbols by position in the list below, so 1 is _f, 4 is _ext and the
  // data entry's 2 is _counter. Inserting or moving a symbol there means renumbering these. A
  // length of 2 is the log of the size, a 4-byte field.
  b.text_relocs = {builder::std_reloc(1, 1, true, 2, true), builder::std_reloc(6, 4, true, 2, true)};
  b.data_relocs = {builder::std_reloc(0, 2, false, 2, true),
                   builder::std_reloc(4, N_TEXT, false, 2, false)};
  // The list holds one symbol of each kind that the tests look for: defined and undefined globals,
  // a local label (Lhere), and stabs inside and outside a header group. The group is the run from
  // N_BINCL to N_EINCL, so the header stab has to stay between the two.
  b.symbols = {{.name = "_start", .type = N_TEXT | N_EXT, .value = 0},
               {.name = "_f", .type = N_UNDF | N_EXT},
               {.name = "_counter", .type = N_UNDF | N_EXT},
               {.name = "Lhere", .type = N_TEXT, .value = 5},
               {.name = "_ext", .type = N_UNDF | N_EXT},
               {.name = "a1.c", .type = N_SO, .value = 0},
               {.name = "h.h", .type = N_BINCL},
               {.name = header_stab, .type = N_LSYM},
               {.name = "", .type = N_EINCL},
               {.name = "start:F(0,1)", .type = N_FUN, .value = 0}};
  return b;
}

// a2: _f returns 42, _counter holds 7; the same header group, its type
// reference numbered for this file.
builder a2(const std::string &header_stab = "point:T(2,1)=s4x:(0,1),0,32;;")
{
  builder b;
  // The explicit length is needed because the immediate holds zero bytes; without it the string
  // would end after the second byte.
  b.text = std::string("\xb8\x2a\x00\x00\x00\xc3\x90\x90", 8);
  b.data = builder::u32(7);
  // Symbol values in an input are addresses, not section offsets. With 8 bytes of text the data
  // starts at 8, so _counter with value 8 is the first data word, the one that holds 7. Changing
  // the text's size means changing this value too.
  b.symbols = {{.name = "_f", .type = N_TEXT | N_EXT, .value = 0},
               {.name = "_counter", .type = N_DATA | N_EXT, .value = 8},
               {.name = "a2.c", .type = N_SO, .value = 0},
               {.name = "h.h", .type = N_BINCL},
               {.name = header_stab, .type = N_LSYM},
               {.name = "", .type = N_EINCL},
               {.name = "f:F(0,1)", .type = N_FUN, .value = 0}};
  return b;
}

// Reads the word as signed, so a displacement compares directly with a difference of two
// addresses, even one that goes backwards.
std::int32_t field_at(const std::string &bytes, std::size_t at)
{
  return static_cast<std::int32_t>(le32(bytes, at));
}

// The steps follow the order the other link_run tests also use: the inputs are added, place() lays
// them out, link() writes, and finish() gives the output to inspect. The link succeeds although
// _ext has no definition; the miss shows only in the hook log and in the symbol's type.
TEST(aout_link, a_demand_paged_program_from_two_objects)
{
  link_run run("prog.zmagic", magic::zmagic);
  ASSERT_NE(run.add_image("a1.o", a1().build()), nullptr);
  ASSERT_NE(run.add_image("a2.o", a2().build()), nullptr);
  run.place();
  ASSERT_TRUE(run.link()) << kaz_error_text(kaz_last_error());
  output_image out = run.finish();

  EXPECT_EQ(out.info & 0xffff, ZMAGIC);
  // The header's first word packs the magic number in its low 16 bits and the machine number in
  // the next 8; 100 is the i386.
  EXPECT_EQ((out.info >> 16) & 0xff, 100u);
  // Text at 0x1020 (the header is mapped with it), data at 0x400000.
  const kaz_vma text = 0x1020, data = 0x400000;
  // call _f: _f is a2's text, 12 bytes in; the field is relative to its end.
  EXPECT_EQ(field_at(out.text_bytes, 1), static_cast<std::int32_t>((text + 12) - (text + 5)));
  // The first input's 8 bytes of data come first, so the second input's _counter lands at
  // 0x400008, and its value 7 is the word at offset 8. The other pointer held 1 and gains the text
  // address, giving 0x1021.
  EXPECT_EQ(field_at(out.data_bytes, 0), static_cast<std::int32_t>(data + 8));
  EXPECT_EQ(field_at(out.data_bytes, 4), static_cast<std::int32_t>(text + 1));
  EXPECT_EQ(field_at(out.data_bytes, 8), 7);
  // A final link resolves its entries into the contents and leaves no relocation tables behind.
  EXPECT_EQ(out.trsize, 0u);
  EXPECT_EQ(out.drsize, 0u);

  // _ext is defined nowhere: one report, and it stays undefined.
  EXPECT_EQ(aout_link_test::hook_log(),
            std::vector<std::string>{"undefined _ext in " + std::string(run.inputs[0]->file_name)
                                     + "(.text+0x6)"});
  // One symbol expected in the output, with its exact type byte and final address.
  struct symbol_case {
    const char *name;
    unsigned type;
    std::uint32_t value;
  };
  // Values from the inputs are moved by the place of the input's own section: Lhere goes from 5 to
  // 0x1025, and the function stab of the second input from 0 to 0x102c. The stabs keep their type
  // but are relocated like text symbols, so a debugger reading them finds the code.
  const symbol_case symbols[] = {
      {"_start", N_TEXT | N_EXT, text},
      {"_f", N_TEXT | N_EXT, text + 12},
      {"_counter", N_DATA | N_EXT, data + 8},
      {"Lhere", N_TEXT, text + 5},
      {"_ext", N_UNDF | N_EXT, 0},
      {"start:F(0,1)", N_FUN, text},
      {"f:F(0,1)", N_FUN, text + 12},
  };
  for (const symbol_case &c : symbols) {
    SCOPED_TRACE(c.name);
    const aout_link_test::raw_symbol *s = out.symbol(c.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, c.type);
    EXPECT_EQ(s->value, c.value);
  }
  // Each input starts with a symbol named after it at its text.
  ASSERT_FALSE(out.symbols.empty());
  EXPECT_EQ(out.symbols[0].name, run.inputs[0]->file_name);
  EXPECT_EQ(out.symbols[0].type, N_TEXT);
  EXPECT_EQ(out.symbols[0].value, text);
  const aout_link_test::raw_symbol *second = out.symbol(run.inputs[1]->file_name);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->value, text + 12);
  // Every global once.
  std::size_t globals = 0;
  // Both inputs carry an entry for _f, one as a reference and one as the definition, so an output
  // that copied the inputs' entries through would hold two.
  for (const auto &s : out.symbols)
    globals += s.name == "_f";
  EXPECT_EQ(globals, 1u);
}

TEST(aout_link, a_repeated_header_group_becomes_one_excl)
{
  // The second input's header stab is what varies; the first input keeps its default, which all
  // rows are compared with.
  struct group_case {
    const char *what;
    std::string second_stab;
    bool excluded;
  };
  // Digits right after an opening parenthesis number the file within one object, so they differ
  // between objects that include the same header. The first two rows differ from the first input
  // only there and must match. The third changes x to y, which raises the sum by one and must keep
  // both groups.
  const group_case cases[] = {
      {"the same stabs, type numbers apart", "point:T(2,1)=s4x:(0,1),0,32;;", true},
      {"the file number of every reference differs", "point:T(27,1)=s4x:(31,1),0,32;;", true},
      {"a member renamed", "point:T(2,1)=s4y:(0,1),0,32;;", false},
  };
  for (const group_case &c : cases) {
    SCOPED_TRACE(c.what);
    link_run run("groups.omagic");
    ASSERT_NE(run.add_image("g1.o", a1().build()), nullptr);
    ASSERT_NE(run.add_image("g2.o", a2(c.second_stab).build()), nullptr);
    run.place();
    ASSERT_TRUE(run.link());
    output_image out = run.finish();
    // When the group repeats, its N_BINCL turns into N_EXCL, and the stab inside it and its
    // N_EINCL are dropped, leaving one of each from the first input. Otherwise both groups stay
    // whole and no N_EXCL appears.
    EXPECT_EQ(out.count_of(N_BINCL), c.excluded ? 1u : 2u);
    EXPECT_EQ(out.count_of(N_EXCL), c.excluded ? 1u : 0u);
    EXPECT_EQ(out.count_of(N_EINCL), c.excluded ? 1u : 2u);
    EXPECT_EQ(out.count_of(N_LSYM), c.excluded ? 1u : 2u);
    // The second stab's text differs from the first input's in every row, if only by file number,
    // so finding it by name tells whether the second copy was written.
    EXPECT_EQ(out.symbol(c.second_stab) != nullptr, !c.excluded);
    // The checksum is the value of both entries: the sum of the group's
    // names, the file numbers after '(' left out.
    std::uint32_t sum = 0;
    // The string is the first input's stab with the file digits taken out, and its bytes add up to
    // 1805. The closing N_EINCL has an empty name and adds nothing. Bytes count as signed chars,
    // which makes no difference for the ASCII used here.
    for (char ch : std::string("point:T(,1)=s4x:(,1),0,32;;"))
      sum += static_cast<std::uint32_t>(static_cast<signed char>(ch));
    const aout_link_test::raw_symbol *first = out.symbol("h.h");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, N_BINCL);
    EXPECT_EQ(first->value, sum);
    for (const auto &s : out.symbols)
      if (s.type == N_EXCL) {
        EXPECT_EQ(s.name, "h.h");
        EXPECT_EQ(s.value, sum);
      }
  }
}

TEST(aout_link, stripping_and_discarding)
{
  // The four flags each stand for a witness looked up below: the symbol named after the first
  // input, the label Lhere, the stab of _start, and the globals _f and _ext.
  struct mode_case {
    const char *what;
    kaz_strip_mode strip;
    kaz_discard_mode discard;
    bool file_symbols, locals, stabs, globals;
  };
  // Two effects are easy to miss. Discarding local labels removes Lhere but keeps the symbols
  // named after the inputs, while discarding all locals removes those and the stabs as well, even
  // with no stripping asked for. Globals go only when everything is stripped.
  const mode_case cases[] = {
      {"everything", strip_none, discard_none, true, true, true, true},
      {"debugging stripped", strip_debugger, discard_none, true, true, false, true},
      {"local labels discarded", strip_none, discard_local_labels, true, false, true, true},
      {"all locals discarded", strip_none, discard_all_locals, false, false, false, true},
      {"all stripped", strip_all, discard_none, false, false, false, false},
  };
  for (const mode_case &c : cases) {
    SCOPED_TRACE(c.what);
    link_run run("modes.omagic");
    run.context.strip_mode = c.strip;
    run.context.discard_mode = c.discard;
    ASSERT_NE(run.add_image("m1.o", a1().build()), nullptr);
    ASSERT_NE(run.add_image("m2.o", a2().build()), nullptr);
    run.place();
    ASSERT_TRUE(run.link());
    std::string first_name = run.inputs[0]->file_name;
    output_image out = run.finish();
    EXPECT_EQ(out.symbol(first_name) != nullptr, c.file_symbols);
    EXPECT_EQ(out.symbol("Lhere") != nullptr, c.locals);
    EXPECT_EQ(out.symbol("start:F(0,1)") != nullptr, c.stabs);
    EXPECT_EQ(out.symbol("_f") != nullptr, c.globals);
    EXPECT_EQ(out.symbol("_ext") != nullptr, c.globals);
    // A symbol entry takes 12 bytes, so the size in the header has to shrink along with the
    // entries left out; a size computed from the inputs would be too large here.
    EXPECT_EQ(out.syms, out.symbols.size() * 12);
  }
}

TEST(aout_link, relocatable_output_links_again_to_the_same_program)
{
  std::string object_path;
  std::vector<std::string> names;
  {
    // The third argument asks for relocatable output. The inner block ends this run before the
    // second link opens the file it wrote, which is why the path is copied out into object_path.
    link_run run("both.o", magic::omagic, true);
    ASSERT_NE(run.add_image("r1.o", a1().build()), nullptr);
    ASSERT_NE(run.add_image("r2.o", a2().build()), nullptr);
    run.place();
    ASSERT_TRUE(run.link()) << kaz_error_text(kaz_last_error());
    object_path = run.path;
    output_image out = run.finish();
    EXPECT_EQ(out.info & 0xffff, OMAGIC);
    // Both text entries and both data entries survive.
    ASSERT_EQ(out.trsize, 16u);
    // Each input table holds two 8-byte entries, both from the first input, since the second has
    // none. Relocatable output keeps them all, where a final link would leave 0.
    ASSERT_EQ(out.drsize, 16u);
    // The call of the defined _f became a section entry; the call of the
    // undefined _ext stays external, its index re-mapped to the output's
    // own symbol of that name.
    std::uint32_t bits_f = le32(out.text_relocs, 4);
    // The second word of an entry holds the index or section code in its low 24 bits and the flags
    // in its top byte, where 0x08 marks an external entry. An entry without that bit has a section
    // code here, N_TEXT for the call to _f.
    EXPECT_EQ(bits_f & 0xffffff, unsigned{N_TEXT});
    EXPECT_EQ(bits_f >> 24 & 0x08, 0u);
    // Entries are 8 bytes long, so offset 12 is the second word of the second entry, the call to
    // _ext.
    std::uint32_t bits_ext = le32(out.text_relocs, 12);
    EXPECT_NE(bits_ext >> 24 & 0x08, 0u);
    std::uint32_t index = bits_ext & 0xffffff;
    ASSERT_LT(index, out.symbols.size());
    EXPECT_EQ(out.symbols[index].name, "_ext");
    EXPECT_EQ(out.symbols[index].type, N_UNDF | N_EXT);
    // The data pointer to _counter now points at the output's data.
    std::uint32_t data_bits = le32(out.data_relocs, 4);
    EXPECT_EQ(data_bits & 0xffffff, unsigned{N_DATA});
    // The first input's text opens the output's text, so the offsets of its two fields, 1 and 6,
    // are unchanged.
    EXPECT_EQ(le32(out.text_relocs, 0), 1u);
    EXPECT_EQ(le32(out.text_relocs, 8), 6u);
  }
  link_run again("again.zmagic", magic::zmagic);
  ASSERT_NE(again.add_image(object_path, ""), nullptr);
  again.place();
  ASSERT_TRUE(again.link());
  output_image out = again.finish();
  const kaz_vma text = 0x1020, data = 0x400000;
  // These are the numbers of the direct two-object link: a displacement of 7, then 0x400008,
  // 0x1021 and 7. Matching them shows that the intermediate object kept every addend and that
  // nothing was added twice.
  EXPECT_EQ(field_at(out.text_bytes, 1), static_cast<std::int32_t>((text + 12) - (text + 5)));
  EXPECT_EQ(field_at(out.data_bytes, 0), static_cast<std::int32_t>(data + 8));
  EXPECT_EQ(field_at(out.data_bytes, 4), static_cast<std::int32_t>(text + 1));
  EXPECT_EQ(field_at(out.data_bytes, 8), 7);
  const aout_link_test::raw_symbol *f = out.symbol("_f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->value, text + 12);
}

TEST(aout_link, relocations_asked_for_by_link_orders)
{
  link_run run("orders.o", magic::omagic, true);
  ASSERT_NE(run.add_image("o1.o", a1().build()), nullptr);
  ASSERT_NE(run.add_image("o2.o", a2().build()), nullptr);
  run.place();
  // Two more words of data: one against _f with addend 8, one against
  // the output's text with addend 3, and one against a name nobody has.
  kaz_file *out = run.output.get();
  // Taken after place(), when the section already has its size from the inputs, and before it is
  // enlarged. The three new words go behind that size, at end, end + 4 and end + 8, hence the 12
  // bytes more.
  std::uint32_t end = run.data->stored_size;
  kaz_store_section_size(out, run.data, end + 12);
  kaz_link_reloc_request symbol{KAZ_RELOC_32, {}, 8};
  symbol.target.symbol_name = "_f";
  kaz_link_reloc_request section{KAZ_RELOC_32, {}, 3};
  section.target.section = run.text;
  kaz_link_reloc_request nobody{KAZ_RELOC_32, {}, 0};
  nobody.target.symbol_name = "_nobody";
  // The orders keep pointers to these local requests, which are read during the link, so the
  // requests have to stay alive until run.link() returns.
  kaz_link_reloc_request *requests[] = {&symbol, &section, &nobody};
  for (unsigned i = 0; i < 3; i++) {
    kaz_link_order *order = kaz_append_link_order(out, run.data);
    // The kind tells which member of the request's target to read. Only the middle request names a
    // section; the other two name symbols.
    order->order_kind = i == 1 ? order_section_reloc : order_symbol_reloc;
    order->output_offset = end + 4 * i;
    order->size = 4;
    order->u.reloc = requests[i];
  }
  ASSERT_TRUE(run.link()) << kaz_error_text(kaz_last_error());
  // The unknown name is reported through the hook, yet the link succeeds. The first input's
  // undefined _ext is not in the log, as relocatable output may leave it for a later link.
  EXPECT_EQ(aout_link_test::hook_log(), std::vector<std::string>{"unattached _nobody"});
  output_image image = run.finish();
  // The inputs' two data entries, then the three asked for.
  ASSERT_EQ(image.drsize, 5u * 8);
  struct order_case {
    const char *what;
    std::uint32_t addend_in_contents;
    bool external;
    std::string symbol;
    unsigned index;
  };
  // An empty symbol name here means that the raw index is compared instead. The request for the
  // unknown name still yields an external entry, with index 0, and so keeps the table at its
  // expected five entries.
  const order_case cases[] = {
      {"against a symbol", 8, true, "_f", 0},
      {"against a section", 3, false, "", N_TEXT},
      {"against a name nobody has", 0, true, "", 0},
  };
  for (unsigned i = 0; i < 3; i++) {
    const order_case &c = cases[i];
    SCOPED_TRACE(c.what);
    // Skips the two entries from the inputs, 16 bytes, so the requests are read at 16, 24 and 32.
    std::size_t at = 16 + 8 * i;
    EXPECT_EQ(le32(image.data_relocs, at), end + 4 * i);
    std::uint32_t bits = le32(image.data_relocs, at + 4);
    EXPECT_EQ((bits >> 24 & 0x08) != 0, c.external);
    // A 4-byte absolute entry: length 2, no other bit.
    EXPECT_EQ(bits >> 24 & ~0x08u, 2u << 1);
    if (!c.symbol.empty()) {
      ASSERT_LT(bits & 0xffffff, image.symbols.size());
      EXPECT_EQ(image.symbols[bits & 0xffffff].name, c.symbol);
    } else {
      EXPECT_EQ(bits & 0xffffff, c.index);
    }
    // The 8-byte entries have no room for an addend, so the requested 8, 3 and 0 have to turn up
    // in the section contents.
    EXPECT_EQ(le32(image.data_bytes, end + 4 * i), c.addend_in_contents);
  }
}

// An archive of the test writer's objects, through the test archiver.
std::string archive_of(const std::string &name, const std::vector<std::pair<std::string, builder>> &members)
{
  std::string path = elf_test::fixture_dir().file(aout_link_test::scratch_name(name));
  std::string command = std::string(WYR_KAZ_AR) + " a.out-i386 " + path;
  for (const auto &[member, image] : members) {
    builder b = image;
    command += " " + elf_test::fixture_dir().write(aout_link_test::scratch_name(member), b.build());
  }
  bool ok = false;
  elf_test::run(command, &ok);
  // An empty path stands for a failed archiver run, and the caller asserts on it before opening
  // anything.
  return ok ? path : std::string();
}

// Makes an object with a single symbol. With 4 bytes of text and 4 of data, address 0 is the start
// of the text, 4 the start of the data and 8 the bss, and the symbol values in the tables below
// follow from that.
builder defines(const char *name, std::uint8_t type, std::uint32_t value = 0)
{
  builder b;
  b.text = std::string(4, '\x90');
  b.data = std::string(4, '\0');
  b.symbols = {{.name = name, .type = type, .value = value}};
  return b;
}

TEST(aout_link, archive_members_and_commons)
{
  // Each row links a main object whose _c is common or undefined against an archive with one
  // member that also has _c. It then checks whether the member was pulled in and what became of
  // the entry.
  struct archive_case {
    const char *what;
    // The main input's symbol _c: common of 4, or undefined.
    std::uint8_t main_type;
    std::uint32_t main_value;
    std::uint8_t member_type;
    std::uint32_t member_value;
    unsigned skip;
    bool pulled;
    kaz_link_kind kind;
    std::uint32_t common_size;
  };
  // An undefined external with a nonzero value is a common of that size. The rows show that skip 1
  // lets a data definition replace a common but not a text one, that skip 2 lets a text one
  // through, and that 0 and 3 hold back data. A common in the member pulls nothing in; it only
  // makes the entry common or enlarges it, as from 4 to 64.
  const archive_case cases[] = {
      {"data definition over a common, skip 3", N_UNDF | N_EXT, 4, N_DATA | N_EXT, 4, 3, false,
       link_common, 4},
      {"data definition over a common, skip 0", N_UNDF | N_EXT, 4, N_DATA | N_EXT, 4, 0, false,
       link_common, 4},
      {"data definition over a common, skip 1", N_UNDF | N_EXT, 4, N_DATA | N_EXT, 4, 1, true,
       link_defined, 0},
      {"text definition over a common, skip 1", N_UNDF | N_EXT, 4, N_TEXT | N_EXT, 0, 1, false,
       link_common, 4},
      {"text definition over a common, skip 2", N_UNDF | N_EXT, 4, N_TEXT | N_EXT, 0, 2, true,
       link_defined, 0},
      {"a larger common grows the entry", N_UNDF | N_EXT, 4, N_UNDF | N_EXT, 64, 3, false,
       link_common, 64},
      {"a smaller common leaves it", N_UNDF | N_EXT, 64, N_UNDF | N_EXT, 4, 3, false, link_common,
       64},
      {"a common over an undefined makes it common", N_UNDF | N_EXT, 0, N_UNDF | N_EXT, 16, 3,
       false, link_common, 16},
      {"a definition over an undefined", N_UNDF | N_EXT, 0, N_BSS | N_EXT, 8, 3, true,
       link_defined, 0},
      {"a weak definition over an undefined", N_UNDF | N_EXT, 0, N_WEAKD, 4, 3, true,
       link_defined_weak, 0},
      {"a weak definition over a common", N_UNDF | N_EXT, 4, N_WEAKD, 4, 1, false, link_common, 4},
      {"a local definition", N_UNDF | N_EXT, 0, N_DATA, 4, 3, false, link_undefined, 0},
  };
  for (const archive_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string lib = archive_of("lib.a", {{"m.o", defines("_c", c.member_type, c.member_value)}});
    ASSERT_FALSE(lib.empty());
    link_run run("commons.omagic");
    run.context.common_archive_skip = c.skip;
    // The main object goes in before the archive, because members are chosen by the symbols still
    // wanted when the archive is added.
    ASSERT_NE(run.add_image("main.o", defines("_c", c.main_type, c.main_value).build()), nullptr);
    kaz_file *archive = run.open(lib, "", kaz_format_archive);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(run.add(archive)) << kaz_error_text(kaz_last_error());
    // The main object heads the input list, so a second input can only be the archive's member.
    EXPECT_EQ(run.context.input_files->link_next != nullptr, c.pulled);
    kaz_link_entry *entry = run.entry("_c");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->link_kind, c.kind);
    if (c.kind == link_common) {
      EXPECT_EQ(entry->u.common.common_size, c.common_size);
      ASSERT_NE(entry->u.common.common_info, nullptr);
      // As the size of the first common asks (a larger one later keeps
      // it), up to what the architecture aligns sections to.
      unsigned limit = kaz_arch_record_of(run.inputs[0].get())->section_align_log2;
      // A first common of 4 gives power 2, and it stays 2 when the member's 64 enlarges the entry.
      // Where the main symbol is undefined, the member's common is the first, so 16 gives 4.
      unsigned power = kaz_floor_log2(c.main_value != 0 ? c.main_value : c.member_value);
      EXPECT_EQ(entry->u.common.common_info->align_log2, power < limit ? power : limit);
    }
  }
}

TEST(aout_link, weak_definitions_and_the_other_globals)
{
  link_run run("weak.omagic");
  // Adds the remaining kinds to the weak data symbol: weak text, absolute and weak undefined. Only
  // the absolute one has N_EXT in its type, since the weak types are external by themselves.
  builder b = defines("_w", N_WEAKD, 4);
  b.symbols.push_back({.name = "_t", .type = N_WEAKT, .value = 0});
  b.symbols.push_back({.name = "_a", .type = N_ABS | N_EXT, .value = 0x1234});
  b.symbols.push_back({.name = "_u", .type = N_WEAKU});
  ASSERT_NE(run.add_image("weak.o", b.build()), nullptr);
  run.place();
  ASSERT_TRUE(run.link());
  output_image out = run.finish();
  struct weak_case {
    const char *name;
    unsigned type;
    std::uint32_t value;
  };
  // OMAGIC: text at 0, data right after it.
  const weak_case cases[] = {
      {"_w", N_WEAKD, out.text}, {"_t", N_WEAKT, 0}, {"_a", N_ABS | N_EXT, 0x1234}};
  // The weak data symbol moves from address 4 in its input to the start of the output's data,
  // which is the text size taken from the header. The absolute symbol keeps 0x1234, as it belongs
  // to no section that moves.
  for (const weak_case &c : cases) {
    SCOPED_TRACE(c.name);
    const aout_link_test::raw_symbol *s = out.symbol(c.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, c.type);
    EXPECT_EQ(s->value, c.value);
  }
  // With no definition around, a weak reference stays weak in the output and does not fail the
  // link.
  const aout_link_test::raw_symbol *u = out.symbol("_u");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->type, N_WEAKU);
}

// With all symbols stripped nothing is written behind the data, so no later write extends the
// file. The output must still be as long as its header says, even where the last bytes are zeros
// or padding.
TEST(aout_link, a_link_without_symbols_reaches_the_end_of_its_data)
{
  struct end_case {
    const char *what;
    std::string text;
    std::string data;
    // The text and data images as the header sizes them (the text is
    // aligned to 8 bytes).
    std::string text_image;
    std::string data_image;
  };
  const std::string code8 = "\x90\x90\x90\x90\x90\x90\x90\xc3";
  const end_case cases[] = {
      {"data ending in zeros", std::string(4, '\x90'), std::string(8, '\0'),
       std::string(4, '\x90') + std::string(4, '\0'), std::string(8, '\0')},
      {"data ending in a value", code8, "\x01\x02\x03\x05", code8, "\x01\x02\x03\x05"},
      {"no data, text padded", std::string(4, '\x90'), "",
       std::string(4, '\x90') + std::string(4, '\0'), ""},
      {"no data, the text's last byte code", code8, "", code8, ""},
  };
  for (const end_case &c : cases) {
    SCOPED_TRACE(c.what);
    link_run run("bare.omagic");
    run.context.strip_mode = strip_all;
    builder b;
    b.text = c.text;
    b.data = c.data;
    ASSERT_NE(run.add_image("bare.o", b.build()), nullptr);
    run.place();
    ASSERT_TRUE(run.link());
    output_image out = run.finish();
    // The header takes 32 bytes. Four bytes of code padded to 8 and 8 bytes of data make 48, and a
    // file ending at the last nonzero byte would be shorter.
    ASSERT_EQ(out.bytes.size(), 32 + c.text_image.size() + c.data_image.size());
    EXPECT_EQ(out.syms, 0u);
    EXPECT_EQ(out.text_bytes, c.text_image);
    EXPECT_EQ(out.data_bytes, c.data_image);
  }
}

TEST(aout_link, damaged_inputs_fail_the_link)
{
  struct damage_case {
    const char *what;
    std::string text_reloc;
    bool extended;
    kaz_error_code error;
  };
  // The section is 4 bytes long, so a 4-byte field at 2 would end at 6, and a length of 3 means 8
  // bytes at 0. In the base-relative rows the index names a symbol even without the external bit:
  // 40 is past the single symbol, and 0 is _u, which is undefined.
  const damage_case cases[] = {
      {"section code 9", builder::std_reloc(0, 9, false, 2, false), false, kaz_err_bad_value},
      {"section code 15", builder::std_reloc(0, 15, false, 2, false), false, kaz_err_bad_value},
      {"a field past the section", builder::std_reloc(2, N_TEXT, false, 2, false), false,
       kaz_err_bad_value},
      {"a 64-bit field", builder::std_reloc(0, N_TEXT, false, 3, false), false, kaz_err_bad_value},
      {"extended type 27", builder::ext_reloc(0, N_TEXT, false, 27, 0), true, kaz_err_bad_value},
      {"extended type 31", builder::ext_reloc(0, N_TEXT, false, 31, 0), true, kaz_err_bad_value},
      {"a base-relative type naming no symbol", builder::ext_reloc(0, 40, false, 14, 0), true,
       kaz_err_bad_value},
      {"a base-relative type on a symbol of no section", builder::ext_reloc(0, 0, false, 15, 0),
       true, kaz_err_bad_value},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.what);
    link_run run("damaged.omagic");
    builder b;
    b.text = std::string(4, '\0');
    b.text_relocs = {c.text_reloc};
    b.symbols = {{.name = "_u", .type = N_UNDF | N_EXT}};
    kaz_file *input = run.add_image("damaged.o", b.build());
    ASSERT_NE(input, nullptr);
    // The table is described as one 12-byte entry, in the entry size and in the header alike,
    // before the link reads it.
    if (c.extended) {
      aout_data(input)->reloc_entry_size = 12;
      aout_header(input)->text_reloc_size = 12;
    }
    run.place();
    // Clears the last error, so the code checked below must come from this link and not from an
    // earlier row.
    kaz_record_error(kaz_err_none);
    EXPECT_FALSE(run.link());
    EXPECT_EQ(kaz_last_error(), c.error);
  }
}

TEST(aout_link, tables_past_the_end_of_an_input_fail_before_any_buffer)
{
  struct table_case {
    const char *what;
    // The header word patched, and its value.
    std::size_t at;
    std::uint32_t value;
  };
  // The offsets are words of the 32-byte header: 16 is the size of the symbols, 24 and 28 are the
  // sizes of the text and data relocations. Each value reaches far past the small image, and the
  // expected error is truncation, not a failed allocation.
  const table_case cases[] = {
      {"text relocations", 24, 0xfffffff8},
      {"data relocations", 28, 0x7ffffff8},
      {"symbols", 16, 0x7ffffff4},
  };
  for (const table_case &c : cases) {
    SCOPED_TRACE(c.what);
    link_run run("short.omagic");
    builder b;
    b.text = std::string(4, '\0');
    b.data = std::string(4, '\0');
    b.symbols_size_set = true;
    b.symbols_size = 0;
    std::string image = b.build();
    builder::put32(image, c.at, c.value);
    // The input is opened but not passed to run.add(), so that link() is the step that meets the
    // patched size.
    kaz_file *input = run.open("short.o", image);
    ASSERT_NE(input, nullptr);
    run.place();
    kaz_record_error(kaz_err_none);
    EXPECT_FALSE(run.link());
    EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  }
}

TEST(aout_link, an_external_index_past_the_symbols_is_the_absolute_section)
{
  // The field holds 0x10; read as absolute it keeps that value.
  link_run run("past.omagic");
  builder b;
  b.text = builder::u32(0x10);
  // Index 7 with a single symbol in the table. The link treats the target as absolute, adds
  // nothing to the 0x10 and reports no undefined symbol.
  b.text_relocs = {builder::std_reloc(0, 7, false, 2, true)};
  b.symbols = {{.name = "_start", .type = N_TEXT | N_EXT}};
  ASSERT_NE(run.add_image("past.o", b.build()), nullptr);
  run.place();
  ASSERT_TRUE(run.link());
  output_image out = run.finish();
  EXPECT_EQ(le32(out.text_bytes, 0), 0x10u);
  EXPECT_TRUE(aout_link_test::hook_log().empty());
}

TEST(aout_link, string_offsets_past_the_strings_fail)
{
  link_run run("strings.omagic");
  builder b;
  b.text = std::string(4, '\0');
  b.symbols = {{.name = "_x", .type = N_TEXT | N_EXT, .strx_set = true, .strx = 0x999}};
  kaz_file *input = run.open("strings.o", b.build());
  ASSERT_NE(input, nullptr);
  kaz_record_error(kaz_err_none);
  // The failure comes while the symbols are added, because that is when their names are looked up;
  // place() and link() are not reached.
  EXPECT_FALSE(run.add(input));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
}

TEST(aout_link, writing_to_a_full_disk_fails)
{
  // Only a probe for the device, which accepts an open but refuses the data written to it. Systems
  // without it skip the test.
  std::FILE *full = std::fopen("/dev/full", "wb");
  if (full == nullptr)
    GTEST_SKIP() << "no /dev/full";
  std::fclose(full);
  kaz_file *output = kaz_openw("/dev/full", "a.out-i386");
  ASSERT_NE(output, nullptr);
  // Kept in a variable because the link table is freed through it after the output file has been
  // closed.
  const kaz_target_vector *vector = output->file_vector;
  ASSERT_TRUE(kaz_assign_format(output, kaz_format_object));
  output->file_vector->set_arch_machine(output, kaz_arch_i386, 0);
  kaz_link_context context{};
  context.hooks = &aout_link_test::logging_hooks;
  context.link_table = output->file_vector->new_link_table(output);
  ASSERT_NE(context.link_table, nullptr);
  std::string image = a2().build();
  std::string path = elf_test::fixture_dir().write("aout_link_full_in.o", image);
  kaz_file *input = kaz_open_for_reading(path.c_str(), nullptr);
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(kaz_recognize_format(input, kaz_format_object));
  context.input_files = input;
  ASSERT_TRUE(input->file_vector->add_link_symbols(input, &context));
  constexpr std::uint32_t contents = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS;
  kaz_section *text = aout_test::output_section(output, ".text", contents | SECTION_CODE, 8);
  kaz_section *in_text = kaz_find_section(input, ".text");
  // Without link_run the layout is made by hand: the input's text is assigned to the output
  // section, and one order copies its 8 bytes. The other sections are left out, since any output
  // is enough to run into the full device.
  in_text->output_section_of = text;
  kaz_link_order *order = kaz_append_link_order(output, text);
  order->order_kind = order_input_section;
  order->u.input_section = in_text;
  order->size = 8;
  kaz_record_error(kaz_err_none);
  // The stream buffers what it is given; the failure shows at the latest
  // when the file is written out and closed.
  bool linked = output->file_vector->link_final(output, &context);
  // The close is tried only after a successful link. If either step fails, the output is released
  // by kaz_close_file_only() below, and the link table and the input are freed after it.
  bool closed = linked && kaz_close_file(output);
  EXPECT_FALSE(closed);
  if (!closed)
    kaz_close_file_only(output);
  vector->free_link_table(context.link_table);
  kaz_close_file(input);
}

} // namespace
