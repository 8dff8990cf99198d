// Full symbols: the read-in of each fixture's units into symtabs with
// their blocks, functions, parameters, variables and constants, checked
// against llvm-dwarfdump; then crafted units for the scopes, address
// classes, constants, code ranges and the simple location decoder.

#include "readers/dwarf2_oracle.h"
#include "readers/dwarf2_test_support.h"

#include "languages/languages.h"

#include <cstdio>

namespace {

using namespace dwarf2_bytes;

// Takes symbol reading from an object file to finished symtabs and checks the blocks, symbols and
// types that come out. A test either loads a compiled fixture and compares it with the DIEs
// llvm-dwarfdump lists, or writes a unit's bytes with a builder and loads that image. In both,
// loading gives only partial symtabs; expanding a unit by name reads its full symbols, which are
// then looked up in its global, static and function blocks. Tests share the list of object files,
// the captured warnings and the decoder's global results, so loops over cases clear or destroy
// these between rounds.
class dwarf2_symbols_test : public dwarf2_test {
protected:
  // The result points into DIES, so it holds only while that vector lives unchanged. The first
  // match in DIE order wins. A negative DEPTH accepts a name at any level, 0 is the unit DIE
  // itself and 1 its direct children; null means there was no match.
  static const oracle_die *oracle_named(const std::vector<oracle_die> &dies,
                                        const std::string &name, int depth = -1)
  {
    for (const oracle_die &d : dies)
      if (d.name() == name && (depth < 0 || d.depth == depth))
        return &d;
    return nullptr;
  }
  // The global and static blocks hold the first two places of the blockvector, so function and
  // inner blocks start at index 2.
  static block *global_block(const symtab *st) { return st->blockvector->blocks[global_block_index]; }
  static block *static_block(const symtab *st) { return st->blockvector->blocks[static_block_index]; }
};

TEST_F(dwarf2_symbols_test, prog_reads_in_with_its_functions_arguments_and_variables)
{
  std::string path = dwarf2_fixture("dwarf2_prog");
  objfile *file = load_ok(path);
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "prog.c");
  ASSERT_NE(st, nullptr);
  std::vector<oracle_die> dies = oracle_dies(path);

  EXPECT_STREQ(st->filename, "prog.c");
  EXPECT_STREQ(st->debugformat, "DWARF 2");
  EXPECT_EQ(st->language, language_c);
  // The oracle keeps a string attribute's text with its quotes, so the first and last characters
  // are cut off before the comparison. The first DIE listed is the unit's own, which carries the
  // compilation directory.
  const std::string &comp_dir = dies[0].at("DW_AT_comp_dir");
  EXPECT_EQ(std::string(st->dirname), comp_dir.substr(1, comp_dir.size() - 2));
  EXPECT_TRUE(psymtab_named(file, "prog.c")->readin);

  // Depth 1 limits the match to direct children of the unit, so a parameter or local of the same
  // name deeper down cannot be taken for the function.
  const oracle_die *add_die = oracle_named(dies, "add", 1);
  ASSERT_NE(add_die, nullptr);
  block *add = function_block(st, "add");
  ASSERT_NE(add, nullptr);
  // In DWARF 2 the high pc is an address one past the code, not a length from the low pc, so both
  // ends compare directly with the block's.
  EXPECT_EQ(add->start, add_die->number("DW_AT_low_pc"));
  EXPECT_EQ(add->end, add_die->number("DW_AT_high_pc"));
  EXPECT_EQ(add->function->aclass, loc_block);
  // The function symbol and its block must refer to each other, since callers go from either one
  // to the other.
  EXPECT_EQ(add->function->value.block, add);
  EXPECT_EQ(add->superblock, static_block(st));
  EXPECT_EQ(symbol_in(global_block(st), "add"), add->function);

  struct argument_row {
    const char *name;
    int offset;
  };
  // Register 5 is ebp in the i386 DWARF numbering. With ebp as the frame pointer, the saved ebp
  // lies at offset 0 and the return address at 4, so the first four-byte argument is at 8 and the
  // second at 12.
  for (argument_row row : {argument_row{"a", 8}, argument_row{"b", 12}}) {
    SCOPED_TRACE(row.name);
    symbol *arg = symbol_in(add, row.name);
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(arg->aclass, loc_basereg_arg);
    EXPECT_EQ(arg->aux_value.basereg, 5);
    EXPECT_EQ(arg->value.ivalue, row.offset);
    EXPECT_EQ(type_code(arg->type), TYPE_CODE_INT);
  }
  symbol *sum = symbol_in(add, "sum");
  ASSERT_NE(sum, nullptr);
  // A local keeps its location expression and has it evaluated on demand, while the arguments
  // above were reduced to a register and an offset.
  EXPECT_EQ(sum->aclass, loc_computed);
  EXPECT_EQ(sum->ops, &dwarf2_computed_location_ops);
  const auto *baton = static_cast<const dwarf2_location_baton *>(sum->aux_value.baton);
  ASSERT_NE(baton, nullptr);
  // The baton's bytes are compared by length, as an expression has no terminator. 0x91 is the
  // opcode; 0x7c is a one-byte signed LEB128 whose bit 6 is the sign, so it reads as 124 - 128 =
  // -4.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(baton->data), baton->size),
            std::string("\x91\x7c", 2));  // DW_OP_fbreg -4
  EXPECT_EQ(baton->file, file);
  EXPECT_NE(sum->ops->frame_needed(sum), 0);
  // Its frame base is the frame's: without a frame it has none.
  EXPECT_EQ(catch_kind([&] { sum->ops->value_in_frame(sum, nullptr); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), "No frame selected.");

  symbol *counter = symbol_in(global_block(st), "counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->aclass, loc_static);
  // The oracle prints the location as an operation followed by its address; number() takes the
  // last word, and base 0 lets it accept the 0x prefix.
  EXPECT_EQ(counter->value.address, oracle_named(dies, "counter")->number("DW_AT_location"));
  EXPECT_EQ(counter->line, oracle_named(dies, "counter")->number("DW_AT_decl_line"));
  symbol *hidden = symbol_in(static_block(st), "hidden");
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->aclass, loc_static);

  // Enumerators are constants in the static block, while the enum's tag is found only through the
  // struct namespace. Both must hold the same type object, not two equal ones, which the pointer
  // comparison below checks.
  symbol *green = symbol_in(static_block(st), "GREEN");
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(green->aclass, loc_const);
  EXPECT_EQ(green->value.ivalue, 5);
  EXPECT_EQ(type_code(green->type), TYPE_CODE_ENUM);
  EXPECT_STREQ(type_name(green->type), "color");
  symbol *color = symbol_in(static_block(st), "color", struct_namespace);
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->aclass, loc_typedef);
  EXPECT_EQ(color->type, green->type);
  symbol *myint = symbol_in(static_block(st), "myint");
  ASSERT_NE(myint, nullptr);
  EXPECT_EQ(myint->aclass, loc_typedef);

  block *main_block = function_block(st, "main");
  ASSERT_NE(main_block, nullptr);
  // These locals take the same route as sum: each stays a computed location and is not folded into
  // a register and an offset.
  for (const char *local : {"bits", "paint", "sign"}) {
    symbol *s = symbol_in(main_block, local);
    ASSERT_NE(s, nullptr) << local;
    EXPECT_EQ(s->aclass, loc_computed) << local;
  }
  // The sorted blocks: functions' own blocks keep their order.
  EXPECT_LE(st->blockvector->blocks[2]->start, st->blockvector->blocks[3]->start);
}

// gcc's frame bases are location lists, which the simple decoder does not
// reduce: its frame-based locations are left alone here.
TEST_F(dwarf2_symbols_test, the_gcc_build_reads_in_with_its_static_objects)
{
  std::string path = dwarf2_fixture("dwarf2_prog_gcc");
  objfile *file = load_ok(path);
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "prog.c");
  ASSERT_NE(st, nullptr);
  EXPECT_STREQ(st->debugformat, "DWARF 2");
  EXPECT_EQ(st->language, language_c);
  std::vector<oracle_die> dies = oracle_dies(path);
  // A static object's place is a plain address and needs no frame base, so these must come out
  // exact even where the frame bases cannot be reduced.
  for (const char *name : {"counter", "grid", "head"}) {
    symbol *s = symbol_in(global_block(st), name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->aclass, loc_static);
    EXPECT_EQ(s->value.address, oracle_named(dies, name)->number("DW_AT_location"));
  }
  // Both warnings belong together: the frame base fails to reduce first, and a later
  // frame-relative location then finds none to build on.
  EXPECT_TRUE(warned("location expression too complex"));
  EXPECT_TRUE(warned("DW_AT_frame_base missing for DW_OP_fbreg"));
  block *add = function_block(st, "add");
  ASSERT_NE(add, nullptr);
  // A function's code range comes from its own attributes, so losing the frame base must not cost
  // it its block.
  EXPECT_EQ(add->start, oracle_named(dies, "add")->number("DW_AT_low_pc"));
}

TEST_F(dwarf2_symbols_test, out_of_line_copies_take_their_origins_names)
{
  objfile *file = load_ok(dwarf2_fixture("dwarf2_inline_o2"));
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "inline_o2.c");
  ASSERT_NE(st, nullptr);
  // The lookup by name is itself the check here: a copy that failed to take over a name could not
  // be found as add_one, nor its parameter as v.
  block *add_one = function_block(st, "add_one");
  ASSERT_NE(add_one, nullptr);
  symbol *v = symbol_in(add_one, "v");
  ASSERT_NE(v, nullptr);
  // DW_OP_fbreg +0 with a frame base of DW_OP_breg4 +4.
  EXPECT_EQ(v->aclass, loc_basereg_arg);
  // Register 4 is esp on i386. The frame base is esp + 4 and the parameter adds 0, giving offset 0
  // + 4 = 4, just above the return address at function entry.
  EXPECT_EQ(v->aux_value.basereg, 4);
  EXPECT_EQ(v->value.ivalue, 4);
  block *twice = function_block(st, "twice");
  ASSERT_NE(twice, nullptr);
  symbol *constant = symbol_in(twice, "v");
  ASSERT_NE(constant, nullptr);
  // This copy's v has a known value and no place. The 4 is that value, not an offset as in
  // add_one; the address class tells which of the two ivalue holds.
  EXPECT_EQ(constant->aclass, loc_const);
  EXPECT_EQ(constant->value.ivalue, 4);
  // main's frame base is a location list.
  EXPECT_TRUE(warned("location expression too complex"));
}

TEST_F(dwarf2_symbols_test, each_of_two_units_reads_in_alone)
{
  objfile *file = load_ok(dwarf2_fixture("dwarf2_two_units"));
  ASSERT_NE(file, nullptr);
  symtab *util = expand(file, "two_units_util.c");
  ASSERT_NE(util, nullptr);
  // This must be checked before the main unit is expanded below, because that expansion sets the
  // flag.
  EXPECT_FALSE(psymtab_named(file, "two_units_main.c")->readin);
  EXPECT_NE(symbol_in(global_block(util), "scale"), nullptr);
  EXPECT_NE(symbol_in(static_block(util), "factors"), nullptr);
  // A symbol of the other unit must not leak into this one's global block, even though both come
  // from the same object file.
  EXPECT_EQ(symbol_in(global_block(util), "total"), nullptr);
  symtab *main_unit = expand(file, "two_units_main.c");
  ASSERT_NE(main_unit, nullptr);
  // Separate blockvectors show that the second read-in built its own blocks and did not extend
  // those of the first.
  EXPECT_NE(main_unit->blockvector, util->blockvector);
  EXPECT_NE(symbol_in(global_block(main_unit), "total"), nullptr);
}

// A crafted unit of functions, blocks and variables of each kind.
struct scope_unit : crafted_unit {
  // These hold abbreviation codes. A DIE written with one must supply its values in the order and
  // forms its abbreviation lists, because the reader has nothing else to tell one value from the
  // next.
  unsigned fn = 0, param = 0, var_loc = 0, var_list = 0, var_const = 0, var_decl = 0, block = 0,
           label = 0, base = 0;
  std::uint32_t int_type = 0;

  // All abbreviations are added before open(), and the int DIE is written after it, ahead of the
  // DIEs that refer to it through int_type.
  scope_unit()
  {
    // The true flag says the DIE has children, so each use needs a matching end_children(), even
    // for an empty function. The frame base is a block1: one length byte, then that many bytes of
    // expression.
    fn = b.add_abbrev(dw::tag_subprogram, true,
                      {{dw::at_name, dw::form_string},
                       {dw::at_external, dw::form_flag},
                       {dw::at_low_pc, dw::form_addr},
                       {dw::at_high_pc, dw::form_addr},
                       {dw::at_frame_base, dw::form_block1}});
    param = b.add_abbrev(dw::tag_formal_parameter, false,
                         {{dw::at_name, dw::form_string},
                          {dw::at_type, dw::form_ref4},
                          {dw::at_location, dw::form_block1}});
    var_loc = b.add_abbrev(dw::tag_variable, false,
                           {{dw::at_name, dw::form_string},
                            {dw::at_type, dw::form_ref4},
                            {dw::at_external, dw::form_flag},
                            {dw::at_location, dw::form_block1}});
    // A location given as data4 is not an expression but an offset to a location list, so the form
    // alone selects this path in the reader.
    var_list = b.add_abbrev(dw::tag_variable, false,
                            {{dw::at_name, dw::form_string},
                             {dw::at_type, dw::form_ref4},
                             {dw::at_location, dw::form_data4}});
    var_const = b.add_abbrev(dw::tag_variable, false,
                             {{dw::at_name, dw::form_string},
                              {dw::at_type, dw::form_ref4},
                              {dw::at_const_value, dw::form_block1}});
    // No location is given: the declaration flag says that the object is defined elsewhere.
    var_decl = b.add_abbrev(dw::tag_variable, false,
                            {{dw::at_name, dw::form_string},
                             {dw::at_type, dw::form_ref4},
                             {dw::at_external, dw::form_flag},
                             {dw::at_declaration, dw::form_flag}});
    block = b.add_abbrev(dw::tag_lexical_block, true,
                         {{dw::at_low_pc, dw::form_addr}, {dw::at_high_pc, dw::form_addr}});
    label = b.add_abbrev(0x0a /* label */, false,
                         {{dw::at_name, dw::form_string}, {dw::at_low_pc, dw::form_addr}});
    base = b.add_abbrev(dw::tag_base_type, false,
                        {{dw::at_name, dw::form_string},
                         {dw::at_encoding, dw::form_data1},
                         {dw::at_byte_size, dw::form_data1}});
    open();
    // Encoding 5 is a signed integer and the second byte is its size, 4. The size matters later,
    // when a constant of two bytes is read as this type.
    int_type = b.die(base, cstr("int") + u8(5) + u8(4));
  }
  // A ref4 is a four-byte offset counted from the start of the unit, header included.
  std::string ref(std::uint32_t at) { return u32(at); }
  // The length byte 5 counts one opcode byte and four address bytes.
  std::string addr_block(std::uint32_t address) { return u8(5) + u8(dw::op_addr) + u32(address); }
};

TEST_F(dwarf2_symbols_test, scopes_address_classes_and_constants)
{
  scope_unit u;
  dwarf2_builder &b = u.b;
  // f: frame base DW_OP_breg5 +8; arguments by fbreg and in a register;
  // an inner block with a local; an empty block; a label.
  b.die(u.fn, cstr("f") + u8(1) + u32(0x1000) + u32(0x1040) + u8(2) + u8(dw::op_breg5) + sleb(8));
  b.die(u.param, cstr("by_frame") + u.ref(u.int_type) + u8(2) + u8(dw::op_fbreg) + sleb(4));
  // The register operations start at 0x50, so 0x53 names register 3. The whole expression is one
  // byte, hence the length 1.
  b.die(u.param, cstr("in_register") + u.ref(u.int_type) + u8(1) + u8(0x53 /* reg3 */));
  b.die(u.block, u32(0x1008) + u32(0x1020));
  // The zero after the type is the external flag; the 2 is the length of the expression that
  // follows. The offset -8 fits one LEB128 byte.
  b.die(u.var_loc, cstr("inner") + u.ref(u.int_type) + u8(0) + u8(2) + u8(dw::op_fbreg) + sleb(-8));
  b.end_children();
  b.die(u.block, u32(0x1020) + u32(0x1030));
  b.end_children();
  b.die(u.label, cstr("again") + u32(0x1010));
  b.end_children();
  // File-level variables of each class.
  b.die(u.var_loc, cstr("at_address") + u.ref(u.int_type) + u8(1) + u.addr_block(0x2000));
  // The length 7 is one opcode, four address bytes, a second opcode and one byte of operand.
  // Although the sum is fixed, 0x2000 + 4, the extra operation makes the symbol computed and not
  // static.
  b.die(u.var_loc, cstr("address_plus") + u.ref(u.int_type) + u8(1) + u8(7) + u8(dw::op_addr) +
                       u32(0x2000) + u8(dw::op_plus_uconst) + uleb(4));
  b.die(u.var_loc, cstr("empty_location") + u.ref(u.int_type) + u8(0) + u8(0));
  b.die(u.var_list, cstr("listed") + u.ref(u.int_type) + u32(0));
  // The builder writes 0x0102 as the bytes 02 01, two bytes for a type of four.
  b.die(u.var_const, cstr("short_constant") + u.ref(u.int_type) + u8(2) + u16(0x0102));
  b.die(u.var_decl, cstr("elsewhere") + u.ref(u.int_type) + u8(1) + u8(1));
  // A function the linker dropped: at 0 in a linked program.
  b.die(u.fn, cstr("dropped") + u8(1) + u32(0) + u32(0x10) + u8(1) + u8(dw::op_reg5));
  // This ends the children of the dropped function, which has none, before the unit itself is
  // closed.
  b.end_children();
  u.close();
  ASSERT_EQ(load_image(b.elf()), "") << captured_err();
  symtab *st = expand(object_files, "t.c");
  ASSERT_NE(st, nullptr);

  block *f = function_block(st, "f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->start, 0x1000u);
  EXPECT_EQ(f->end, 0x1040u);
  symbol *by_frame = symbol_in(f, "by_frame");
  ASSERT_NE(by_frame, nullptr);
  EXPECT_EQ(by_frame->aclass, loc_basereg_arg);
  EXPECT_EQ(by_frame->aux_value.basereg, 5);
  // The argument's own offset 4 is added to the frame base's 8, giving 12 from register 5.
  EXPECT_EQ(by_frame->value.ivalue, 12);
  symbol *in_register = symbol_in(f, "in_register");
  ASSERT_NE(in_register, nullptr);
  EXPECT_EQ(in_register->aclass, loc_regparm);
  EXPECT_EQ(in_register->value.ivalue, 3);
  EXPECT_EQ(symbol_in(f, "again"), nullptr);  // a label joins no list

  // One block for the inner scope with its local; none for the empty one.
  int inner_blocks = 0;
  // The search goes by superblock and not by index, so it does not depend on where sorting puts
  // the inner block. Two lexical blocks were written under f; a count of 1 means the empty one
  // left nothing behind.
  for (int i = 0; i < st->blockvector->nblocks; i++) {
    block *blk = st->blockvector->blocks[i];
    if (blk->superblock == f) {
      inner_blocks++;
      EXPECT_EQ(blk->start, 0x1008u);
      EXPECT_EQ(blk->end, 0x1020u);
      EXPECT_NE(symbol_in(blk, "inner"), nullptr);
    }
  }
  EXPECT_EQ(inner_blocks, 1);

  block *globals = global_block(st);
  block *statics = static_block(st);
  // The external flag decides the block to look in: variables written with 1 are global, while
  // those with 0 or without the attribute are in the static block.
  symbol *at_address = symbol_in(globals, "at_address");
  ASSERT_NE(at_address, nullptr);
  EXPECT_EQ(at_address->aclass, loc_static);
  EXPECT_EQ(at_address->value.address, 0x2000u);
  symbol *address_plus = symbol_in(globals, "address_plus");
  ASSERT_NE(address_plus, nullptr);
  EXPECT_EQ(address_plus->aclass, loc_computed);
  symbol *empty = symbol_in(statics, "empty_location");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->aclass, loc_optimized_out);
  // A location list gives no place until the expression machine: it shows
  // as optimized out, never as a computed symbol without operations.
  symbol *listed = symbol_in(statics, "listed");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->aclass, loc_optimized_out);
  EXPECT_EQ(listed->ops, nullptr);
  // A constant shorter than its type is read at the type's length.
  symbol *short_constant = symbol_in(statics, "short_constant");
  ASSERT_NE(short_constant, nullptr);
  EXPECT_EQ(short_constant->aclass, loc_const_bytes);
  // The two missing bytes are filled with zeros at the high end, so 02 01 becomes 02 01 00 00. The
  // explicit length is needed because the expected string contains zero bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(short_constant->value.bytes), 4),
            std::string("\x02\x01\0\0", 4));
  EXPECT_TRUE(warned("const value length mismatch for 'short_constant', got 2, expected 4"));
  symbol *elsewhere = symbol_in(globals, "elsewhere");
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_EQ(elsewhere->aclass, loc_unresolved);
  EXPECT_EQ(function_block(st, "dropped"), nullptr);
}

// A data1 form carries no sign of its own, so the same byte 0xff must become -1 for a signed type
// and 255 for an unsigned one.
TEST_F(dwarf2_symbols_test, data_constants_take_the_sign_of_their_type)
{
  crafted_unit u;
  unsigned base = u.b.add_abbrev(dw::tag_base_type, false,
                                 {{dw::at_name, dw::form_string},
                                  {dw::at_encoding, dw::form_data1},
                                  {dw::at_byte_size, dw::form_data1}});
  unsigned constant = u.b.add_abbrev(dw::tag_variable, false,
                                     {{dw::at_name, dw::form_string},
                                      {dw::at_type, dw::form_ref4},
                                      {dw::at_const_value, dw::form_data1}});
  u.open();
  // Encoding 6 is a signed character and 8 an unsigned one; both types are one byte long, so only
  // the encoding can tell the two constants apart.
  std::uint32_t signed_char = u.b.die(base, cstr("signed char") + u8(6) + u8(1));
  std::uint32_t unsigned_char = u.b.die(base, cstr("unsigned char") + u8(8) + u8(1));
  u.b.die(constant, cstr("minus_one") + u32(signed_char) + u8(0xff));
  u.b.die(constant, cstr("two_fifty_five") + u32(unsigned_char) + u8(0xff));
  u.close();
  ASSERT_EQ(load_image(u.b.elf()), "") << captured_err();
  symtab *st = expand(object_files, "t.c");
  ASSERT_NE(st, nullptr);
  symbol *minus_one = symbol_in(static_block(st), "minus_one");
  symbol *two_fifty_five = symbol_in(static_block(st), "two_fifty_five");
  ASSERT_NE(minus_one, nullptr);
  ASSERT_NE(two_fifty_five, nullptr);
  EXPECT_EQ(minus_one->aclass, loc_const);
  EXPECT_EQ(minus_one->value.ivalue, -1);
  EXPECT_EQ(two_fifty_five->value.ivalue, 255);
}

// A unit whose code lies in .debug_ranges: its base address is its low pc
// until an entry of all ones sets a new one.
TEST_F(dwarf2_symbols_test, range_lists_give_the_code_range)
{
  // The offset is what the unit's DW_AT_ranges holds. An empty complaint marks a list that must be
  // accepted, and only then are low and high compared.
  struct ranges_case {
    const char *name;
    std::string ranges;
    bool with_section;
    std::uint32_t offset;
    core_addr low, high;
    std::string complaint;
  };
  // In the first case the base is 0x1000, so 0x10 to 0x20 gives 0x1010 to 0x1020. The all-ones
  // entry moves the base to 0x1080, so 0 to 8 gives 0x1080 to 0x1088, and the unit spans 0x1010 to
  // 0x1088. A pair of zeros ends the list. In the third case the section is only 16 bytes long, so
  // offset 0x40 is outside it; in the last, 12 bytes end in the middle of the second pair.
  const ranges_case cases[] = {
      {"pairs_and_a_new_base",
       u32(0x10) + u32(0x20) + u32(0xffffffff) + u32(0x1080) + u32(0x0) + u32(0x8) + u32(0) + u32(0),
       true, 0, 0x1010, 0x1088, ""},
      {"missing_section", "", false, 0, 0, 0, "DW_AT_ranges without a .debug_ranges section"},
      {"offset_outside", u32(0x10) + u32(0x20) + u32(0) + u32(0), true, 0x40, 0, 0,
       "DW_AT_ranges offset 0x40 lies outside .debug_ranges"},
      {"list_runs_off", u32(0x10) + u32(0x20) + u32(0x30), true, 0, 0, 0,
       "DW_AT_ranges list at offset 0x0 runs past the end of .debug_ranges"},
  };
  for (const ranges_case &c : cases) {
    SCOPED_TRACE(c.name);
    dwarf2_builder b;
    unsigned cu = b.add_abbrev(dw::tag_compile_unit, true,
                               {{dw::at_name, dw::form_string},
                                {dw::at_low_pc, dw::form_addr},
                                {dw::at_ranges, dw::form_data4},
                                {dw::at_language, dw::form_data1}});
    unsigned fn = b.add_function_abbrev();
    b.end_abbrevs();
    b.begin_unit();
    // The unit has a low pc but no high pc: the low pc serves as the base for the list and does
    // not by itself give a range.
    b.die(cu, cstr("r.c") + u32(0x1000) + u32(c.offset) + u8(dw::lang_c89));
    b.function(fn, "inside", 0x1010, 0x1018);
    b.end_children();
    b.end_unit();
    b.ranges = c.with_section ? c.ranges : "";
    // Warnings of the previous case must be gone before this one loads, or one of them could
    // satisfy the check below.
    clear_captured();
    ASSERT_EQ(load_image(b.elf()), "") << captured_err();
    symtab *st = expand(object_files, "r.c");
    ASSERT_NE(st, nullptr);
    if (c.complaint.empty()) {
      // The high end is the telling one: the only function ends at 0x1018, so 0x1088 can come only
      // from the list.
      EXPECT_EQ(global_block(st)->start, c.low);
      EXPECT_EQ(global_block(st)->end, c.high);
    } else {
      EXPECT_TRUE(warned(c.complaint)) << captured_err();
      // Without a usable list the unit spans its functions.
      EXPECT_EQ(global_block(st)->start, 0x1010u);
      EXPECT_EQ(global_block(st)->end, 0x1018u);
    }
    // The next case finds its unit through object_files, which must then hold that case's image
    // alone.
    destroy_all_objfiles();
  }
}

// The simple decoder on expressions of each kind, and on those it must
// refuse: a stack pushed past its 64 entries or popped below its bottom.
TEST_F(dwarf2_symbols_test, the_simple_decoder_reduces_fixed_places_only)
{
  // The unit is empty because the decoder is called directly below; the image is loaded only to
  // have an object file to pass to it.
  crafted_unit u;
  u.open();
  u.close();
  ASSERT_EQ(load_image(u.b.elf()), "") << captured_err();
  objfile *file = object_files;
  unit_header header{};
  // The address size tells the decoder how many bytes to read after DW_OP_addr.
  header.addr_size = 4;

  // 0x31 pushes the literal 1, so 65 of them make one push more than the stack holds.
  std::string sixty_five_literals(65, static_cast<char>(0x31));
  // Besides its return value the decoder reports through globals, and the three flags are what
  // those must hold afterwards. A base register of -1 means that the expression names none and the
  // global is not checked.
  struct decode_case {
    const char *name;
    std::string bytes;
    core_addr value;
    bool in_register, register_relative, dereferenced;
    int base_register;
    std::string complaint;
  };
  // Operators work on the stack: const_plus pushes 40 and 2 and leaves 42, lit_minus pushes 5 and
  // 2 and leaves 3. A dereference is accepted only as the last operation, where it sets a flag and
  // leaves the value alone. In the unsupported case decoding ends at the nop, so the result is the
  // 0 pushed before it and not the 1 after it. The cut address has two of its four bytes.
  const decode_case cases[] = {
      {"addr", u8(dw::op_addr) + u32(0x8040), 0x8040, false, false, false, -1, ""},
      {"reg3", u8(0x53), 3, true, false, false, -1, ""},
      {"regx", u8(0x90) + uleb(33), 33, true, false, false, -1, ""},
      {"breg5", u8(dw::op_breg5) + sleb(-12), static_cast<core_addr>(-12), false, true, false, 5,
       ""},
      {"bregx", u8(0x92) + uleb(7) + sleb(16), 16, false, true, false, 7, ""},
      {"const_plus", u8(0x08) + u8(40) + u8(0x0a) + u16(2) + u8(0x22), 42, false, false, false,
       -1, ""},
      {"lit_minus", u8(0x35) + u8(0x32) + u8(0x1c), 3, false, false, false, -1, ""},
      {"plus_uconst", u8(dw::op_plus_uconst) + uleb(24), 24, false, false, false, -1, ""},
      {"deref_last", u8(dw::op_breg5) + sleb(4) + u8(0x06), 4, false, true, true, 5, ""},
      {"deref_not_last", u8(0x06) + u8(0x31), 1, false, false, true, -1,
       "location expression too complex"},
      {"unsupported", u8(0x30) + u8(0x96 /* nop */) + u8(0x31), 0, false, false, false, -1,
       "unsupported stack op: 'DW_OP_nop'"},
      {"sixty_five_pushes", sixty_five_literals, 1, false, false, false, -1,
       "location expression too complex"},
      {"pop_below_bottom", u8(0x22), 0, false, false, false, -1,
       "location expression too complex"},
      {"cut_address", u8(dw::op_addr) + u16(0x8040), 0, false, false, false, -1,
       "location expression too complex"},
  };
  for (const decode_case &c : cases) {
    SCOPED_TRACE(c.name);
    clear_captured();
    // The block only points at the bytes in the case, which outlive the call.
    attr_block blk{static_cast<std::uint32_t>(c.bytes.size()),
                   reinterpret_cast<const unsigned char *>(c.bytes.data())};
    // The frame base is a global that an earlier read-in may have set; -1 marks it as absent, so
    // each case starts from the same state.
    fb_register = -1;
    EXPECT_EQ(decode_location_simple(&blk, file, header), c.value);
    EXPECT_EQ(loc_in_register, c.in_register);
    EXPECT_EQ(loc_register_relative, c.register_relative);
    EXPECT_EQ(loc_dereferenced, c.dereferenced);
    if (c.base_register >= 0) {
      EXPECT_EQ(loc_base_register, c.base_register);
    }
    if (c.complaint.empty())
      EXPECT_EQ(warnings(), std::vector<std::string>{});
    else
      EXPECT_TRUE(warned(c.complaint)) << captured_err();
  }
  // DW_OP_fbreg needs the frame base.
  std::string fbreg = u8(dw::op_fbreg) + sleb(-4);
  // The size 2 is the opcode and one LEB128 byte for -4. Both calls below decode this same block,
  // so only the frame base differs between them.
  attr_block blk{2, reinterpret_cast<const unsigned char *>(fbreg.data())};
  clear_captured();
  // Without a frame base the bare offset comes back with a warning, and the result is not marked
  // as relative to a register.
  EXPECT_EQ(decode_location_simple(&blk, file, header), static_cast<core_addr>(-4));
  EXPECT_FALSE(loc_register_relative);
  EXPECT_TRUE(warned("DW_AT_frame_base missing for DW_OP_fbreg"));
  // With a frame base of register 5 plus 8, the same expression gives 8 - 4 = 4 relative to
  // register 5.
  fb_register = 5;
  fb_offset = 8;
  EXPECT_EQ(decode_location_simple(&blk, file, header), 4u);
  EXPECT_TRUE(loc_register_relative);
  EXPECT_EQ(loc_base_register, 5);
  // These globals outlive the test, so the frame base is put back to its absent state for whatever
  // decodes next.
  fb_register = -1;
  fb_offset = 0;
}

// A unit DIE nested in the unit starts no second symtab.
TEST_F(dwarf2_symbols_test, a_unit_die_inside_the_unit_is_ignored)
{
  crafted_unit u;
  unsigned var = u.b.add_global_variable_abbrev();
  u.open();
  // The offset is taken just before the DIE is written, so it is the place where that DIE starts
  // and the one the complaint must name.
  std::uint32_t inner = u.b.here();
  u.b.die(u.unit_code, cstr("inner.c") + u8(dw::lang_c89) + u32(0x1000) + u32(0x1010));
  // The inner DIE uses the unit's own abbreviation, which has children, so its empty list of
  // children must be ended before the next variable can be its sibling.
  u.b.end_children();
  u.b.global_variable(var, "kept", 0x1000);
  u.close();
  ASSERT_EQ(load_image(u.b.elf()), "") << captured_err();
  symtab *st = expand(object_files, "t.c");
  ASSERT_NE(st, nullptr);
  // The symtab must keep the outer name. Finding the variable written after the inner DIE shows
  // that reading went on past it in the same unit.
  EXPECT_STREQ(st->filename, "t.c");
  EXPECT_NE(symbol_in(global_block(st), "kept"), nullptr);
  char text[80];
  std::snprintf(text, sizeof text, "compile unit DIE at offset 0x%x inside another unit ignored",
                inner);
  EXPECT_TRUE(warned(text)) << captured_err();
}

TEST_F(dwarf2_symbols_test, an_imported_declaration_with_children_is_a_complaint)
{
  crafted_unit u;
  // The abbreviation claims children, which is what provokes the complaint; the variable written
  // next is such a child.
  unsigned imported =
      u.b.add_abbrev(dw::tag_imported_declaration, true, {{dw::at_name, dw::form_string}});
  unsigned var = u.b.add_global_variable_abbrev();
  u.open();
  std::uint32_t at = u.b.die(imported, cstr("imp"));
  u.b.global_variable(var, "under", 0x1000);
  u.b.end_children();
  u.b.global_variable(var, "after", 0x1004);
  u.close();
  ASSERT_EQ(load_image(u.b.elf()), "") << captured_err();
  symtab *st = expand(object_files, "t.c");
  ASSERT_NE(st, nullptr);
  char text[96];
  std::snprintf(text, sizeof text,
                "DW_TAG_imported_declaration at offset 0x%x has children; they are ignored", at);
  EXPECT_TRUE(warned(text)) << captured_err();
  // This variable is the sibling after the ignored subtree. Finding it shows that the reader
  // stepped over the children and went on at the right DIE.
  EXPECT_NE(symbol_in(global_block(st), "after"), nullptr);
}

// A unit whose first DIE is no unit DIE is read with nothing left over
// from the unit read before it, in this objfile or another.
TEST_F(dwarf2_symbols_test, a_unit_without_its_unit_die_starts_afresh)
{
  // A unit whose function returns void, so that void is made for it.
  crafted_unit u;
  unsigned void_fn = u.b.add_function_abbrev();
  u.open();
  u.b.function(void_fn, "nothing", 0x1000, 0x1008);
  u.close();
  ASSERT_EQ(load_image(u.b.elf(), "first"), "");
  objfile *first = object_files;
  ASSERT_NE(expand(first, "t.c"), nullptr);
  // The table of fundamental types is global, with void in slot 0. It must be filled by the first
  // unit here, or the check at the end could not tell a fresh table from one left over.
  ASSERT_NE(unit_fundamental_types[0], nullptr);
  EXPECT_EQ(type_objfile(unit_fundamental_types[0]), first);

  dwarf2_builder b;
  // With no unit DIE to supply it, the function carries the language itself. It has no children,
  // so the unit ends right after this one DIE.
  unsigned fn = b.add_abbrev(dw::tag_subprogram, false,
                             {{dw::at_name, dw::form_string},
                              {dw::at_language, dw::form_data1},
                              {dw::at_external, dw::form_flag},
                              {dw::at_low_pc, dw::form_addr},
                              {dw::at_high_pc, dw::form_addr}});
  b.end_abbrevs();
  b.begin_unit();
  b.die(fn, cstr("alone") + u8(dw::lang_c89) + u8(1) + u32(0x1000) +
                                   u32(0x1010));
  b.end_unit();
  // Added beside the first, which keeps its types.
  std::string path = dir.write("alone", b.elf());
  ASSERT_EQ(catch_kind([&] { load_symbol_file(path.c_str(), 0, nullptr, 0, 0); }), 0)
      << last_error();
  objfile *second = nullptr;
  // Exactly two object files are loaded at this point, so the one that is not the first is the new
  // one.
  for (objfile *o : all_objfiles())
    if (o != first)
      second = o;
  ASSERT_NE(second, nullptr);
  std::string error;
  // The partial symtab takes its name from the unit's first DIE, whatever its tag, so the
  // function's name serves as the unit's name.
  expand(second, "alone", &error);
  EXPECT_EQ(error, "");
  // The function returns void, made afresh in this objfile.
  ASSERT_NE(unit_fundamental_types[0], nullptr);
  // A table left from the first unit would still hold a void owned by the first object file, and
  // this symtab would then depend on another file's types.
  EXPECT_EQ(type_objfile(unit_fundamental_types[0]), second);
  EXPECT_TRUE(psymtab_named(second, "alone")->readin);
}

// Scopes within scopes, or types within types, deeper than any program
// has them stop the read-in with an error before the stack runs out; the
// scan, which keeps no stack, indexes the unit still.
TEST_F(dwarf2_symbols_test, nesting_past_the_limit_is_an_error)
{
  // The two rounds reach the limit by different paths: one through DIEs nested in DIEs, the other
  // through a flat row of types that refer to one another.
  for (bool types : {false, true}) {
    SCOPED_TRACE(types ? "types" : "scopes");
    crafted_unit u;
    unsigned ns = u.b.add_abbrev(dw::tag_namespace, true, {});
    unsigned const_type = u.b.add_abbrev(dw::tag_const_type, false, {{dw::at_type, dw::form_ref4}});
    unsigned var = u.b.add_abbrev(dw::tag_variable, false,
                                  {{dw::at_name, dw::form_string},
                                   {dw::at_type, dw::form_ref4},
                                   {dw::at_external, dw::form_flag},
                                   {dw::at_location, dw::form_block1}});
    u.open();
    // The depth has to exceed the limit of 1000 named in the error; 500 levels more leave a clear
    // margin.
    const int depth = 1500;
    if (types) {
      // Each const type names the next, five bytes on.
      std::uint32_t first = u.b.here();
      // A const type takes one byte for its code and four for its reference, so entry i starts at
      // first + 5 * i and names first + 5 * (i + 1). The last one names the variable that follows,
      // but the limit stops the read-in after about a thousand steps, well before that.
      for (int i = 0; i < depth; i++)
        u.b.die(const_type, u32(first + 5 * static_cast<std::uint32_t>(i + 1)));
      u.b.die(var, cstr("v") + u32(first) + u8(1) + u8(5) + u8(dw::op_addr) + u32(0x1000));
    } else {
      for (int i = 0; i < depth; i++)
        u.b.die(ns);
      // The type reference 0 names no type DIE. It does no harm, because the read-in fails among
      // the namespaces before it gets down to this variable.
      u.b.die(var, cstr("v") + u32(0) + u8(1) + u8(5) + u8(dw::op_addr) + u32(0x1000));
      // Each namespace opened a list of children, so as many ends are needed before the unit can
      // be closed.
      for (int i = 0; i < depth; i++)
        u.b.end_children();
    }
    u.close();
    // The image is written to a file of known path because the expected error quotes that path.
    std::string path = dir.write(types ? "types" : "scopes", u.b.elf());
    ASSERT_EQ(load(path), "") << captured_err();
    // This count is from the scan at load time, before any expansion, so v is indexed even though
    // the full read-in below fails.
    EXPECT_EQ(psymtab_named(object_files, "t.c")->n_global_syms, 1);
    std::string error;
    expand(object_files, "t.c", &error);
    EXPECT_NE(error.find("is nested more than 1000 levels deep [in module " + path + "]"),
              std::string::npos)
        << error;
    destroy_all_objfiles();
  }
}

}  // namespace
