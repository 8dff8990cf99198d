// The C++ ABIs' operations on objects: on the C++ object program, whose
// constant-initialised globals hold V3 virtual tables in the file's own
// bytes, the run-time type of an object seen through a base and a virtual
// function's address; the older ABIs on hand-built classes over words of
// a stand-in memory; and class values printed with their bases, static
// members and member pointers.

#include "languages/c_family_fixture.h"

#include "languages/c_printers.h"
#include "values/print_settings.h"

#include "exec/exec_file.h"
#include "values/builtin_types.h"
#include "values/cxx_abi.h"
#include "values/value_environment.h"
#include "values/value_operations.h"
#include "values/value_wrappers.h"

#include <cstring>
#include <map>
#include <string>

namespace {

// Checks how the C++ ABI layer and the class printer treat objects, both those of a loaded program
// and classes assembled by hand. Tests fetch a value with global, narrow it to a base with
// field_value, and ask for its run-time type or a virtual function. The hand-built cases replace
// the readers in program_access with functions over maps of addresses, then put the saved readers
// back. The selected ABI is shared state, so TearDown returns it to "auto". cxx_print_test builds
// on this fixture to compare printed text, and resets the print settings too.
class cxx_objects_test : public c_family_fixture {
protected:
  void SetUp() override
  {
    c_family_fixture::SetUp();
    load_program("cfamily_cxx_objects");
    const std::string path = std::string(WYR_FIXTURE_DIR) + "/cfamily_cxx_objects";
    // The tests read virtual tables from the executable's own bytes, so failing to attach it is
    // fatal here, and the test framework then skips the test body. The message of last_error is
    // added to the failure.
    ASSERT_EQ(catch_kind([&] { attach_exec_file(path.c_str(), 0); }), 0) << last_error();
    select_language_by_id(language_cplus);
  }

  void TearDown() override
  {
    attach_exec_file(nullptr, 0);
    // Several tests select an older ABI by name; without this the next test would start under it
    // instead of under "auto".
    select_cxx_abi("auto");
    c_family_fixture::TearDown();
  }

  static value_object *global(const char *name)
  {
    symbol *sym = value_env.lookup_variable(name);
    // A missing symbol becomes an error that names it, instead of a null pointer handed on to
    // symbol_value.
    if (sym == nullptr)
      report_error("No symbol \"%s\" in the program.", name);
    return value_env.symbol_value(sym, nullptr);
  }

  static type *class_named(const char *name)
  {
    return find_struct_type(name, nullptr);
  }

  struct run_time_answer {
    std::string name;
    // The three answers start at -1, so a test can tell one that was never written from a real 0.
    int full = -1;
    int top = -1;
    int using_enc = -1;
  };
  static run_time_answer run_time_of(value_object *v)
  {
    run_time_answer answer;
    type *t = cxx_runtime_type(v, &answer.full, &answer.top, &answer.using_enc);
    // No run-time type reads as "(none)" and a type without a name as "?", so tests can compare
    // name without checking for null.
    answer.name = t == nullptr ? "(none)" : type_name(t) != nullptr ? type_name(t) : "?";
    return answer;
  }
};

TEST_F(cxx_objects_test, loading_v3_names_makes_auto_stand_for_zub_v3)
{
  EXPECT_STREQ(current_cxx_abi.short_name, "auto");
  // The short name stays "auto" while the long name follows the ABI it stands for. Loading the
  // program's V3 names in SetUp is what moved it, as this test selects nothing itself.
  EXPECT_STREQ(current_cxx_abi.longname, "currently \"zub-v3\"");
}

TEST_F(cxx_objects_test, a_d_seen_through_its_base_at_offset_8_is_a_full_d)
{
  value_object *d = global("a_d");
  type *d_type = resolve_typedef(d->type);
  ASSERT_EQ(type_n_baseclasses(d_type), 2);
  // Positions are kept in bits, so 64 here is the same place as the embedded offset of 8 bytes
  // checked below.
  ASSERT_EQ(type_field_at(d_type, 1).bitpos, 64);

  value_object *b = field_value(d, 1);
  ASSERT_EQ(b->embedded_offset, 8);
  run_time_answer seen = run_time_of(b);
  EXPECT_EQ(seen.name, "D");
  // The top is the distance in bytes from the start of the whole object to the part looked at. The
  // answer is full because the value taken from d still carries all of D's contents around the B.
  EXPECT_EQ(seen.top, 8);
  EXPECT_EQ(seen.full, 1);
  EXPECT_EQ(seen.using_enc, 0);

  // The object itself: top 0, and full.
  run_time_answer whole = run_time_of(d);
  EXPECT_EQ(whole.name, "D");
  EXPECT_EQ(whole.top, 0);
  EXPECT_EQ(whole.full, 1);
}

TEST_F(cxx_objects_test, a_base_pointer_leads_to_the_whole_object)
{
  // b_of_d holds a_d + 8: the B inside it, not a whole object by itself.
  value_object *pointer = global("b_of_d");
  int full = -1;
  int top = -1;
  int using_enc = -1;
  type *t = rtti_target_type_of_pointer(pointer, &full, &top, &using_enc);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(type_name(t), "D");
  EXPECT_EQ(top, 8);

  // Indirection finds the whole D around it.
  value_object *object = value_ind(pointer);
  EXPECT_STREQ(type_name(resolve_typedef(object->enclosing_type)), "D");
  EXPECT_EQ(object->embedded_offset, 8);
  // The location is that of the whole object, not the address the pointer holds: b_of_d is a_d +
  // 8, and the difference is kept in embedded_offset.
  EXPECT_EQ(object->location, global("a_d")->location);
}

TEST_F(cxx_objects_test, a_class_without_a_virtual_table_has_no_run_time_type)
{
  // Neither value is a class object: member_y is a pointer to member and the other an int. Both
  // get a null type, not an error.
  EXPECT_EQ(run_time_of(global("member_y")).name, "(none)");
  EXPECT_EQ(run_time_of(value_from_integer(builtin_type_int, 1)).name, "(none)");
}

TEST_F(cxx_objects_test, a_virtual_function_is_read_from_the_objects_table)
{
  // fb called on the B inside a_d runs D's thunk, the word at index 0 of
  // the B-in-D table.
  value_object *d = global("a_d");
  value_object *b = field_value(d, 1);
  type *b_type = class_named("B");
  cplus_stuff *data = type_cplus(b_type);
  int list = 0;
  // The search stops at nfn_fields when no method is called "fb", which is why the index is
  // checked before the list is used.
  while (list < data->nfn_fields && std::strcmp(data->fn_fieldlists[list].name, "fb") != 0)
    list++;
  ASSERT_LT(list, data->nfn_fields);
  // The call may replace the object it is given through the pointer, as the checks at the end
  // show, so it works on a copy of the pointer and b stays unchanged.
  value_object *object = b;
  value_object *function =
      cxx_virtual_function_value(&object, &data->fn_fieldlists[list], 0, b_type, 0);
  ASSERT_NE(function, nullptr);
  const core_addr thunk = value_to_address(function);
  core_addr start = 0;
  const char *name = value_env.minimal_symbol_at_address(thunk, &start);
  ASSERT_NE(name, nullptr);
  // The table entry must be the very start of a function: a symbol merely covering the address
  // would also give a name, but with a lower start.
  EXPECT_EQ(start, thunk);
  // In the V3 mangling, Thn8_ marks a thunk that moves the object pointer back by 8 bytes before
  // it enters D::fb. That is the distance from the B to the start of its D.
  EXPECT_STREQ(name, "_ZThn8_N1D2fbEv");
  // The object becomes a pointer to it as the class.
  EXPECT_EQ(value_type_code(object), TYPE_CODE_PTR);
  EXPECT_EQ(value_to_address(object), d->location + 8);

  // A value that is no class has no virtual functions.
  value_object *number = value_from_integer(builtin_type_int, 1);
  EXPECT_EQ(error_of([&] {
              cxx_virtual_function_value(&number, &data->fn_fieldlists[list], 0, b_type, 0);
            }),
            "Only classes can have virtual functions.");
}

std::map<core_addr, std::uint32_t> memory_words;
std::map<core_addr, std::string> memory_texts;

void read_words(core_addr address, void *buffer, int length)
{
  // An address not in the map reads as zero, so tests make a null pointer by leaving out or
  // erasing a word. Testing with count first keeps the lookup from adding entries. The buffer is
  // cleared because only four bytes at most are copied over it.
  std::uint32_t word = memory_words.count(address) ? memory_words[address] : 0;
  std::memset(buffer, 0, static_cast<std::size_t>(length));
  std::memcpy(buffer, &word, static_cast<std::size_t>(std::min(length, 4)));
}

int read_text_bytes(core_addr address, void *buffer, int length)
{
  for (const auto &[start, text] : memory_texts) {
    // The whole read must lie inside one text, its closing zero included. With "D" at 0x5000, two
    // bytes can be read from there, while three end at 0x5003, past 0x5002, and the read answers 5
    // instead of 0.
    if (address < start || address + static_cast<core_addr>(length) > start + text.size() + 1)
      continue;
    std::memcpy(buffer, text.c_str() + (address - start), static_cast<std::size_t>(length));
    return 0;
  }
  return 5;
}

// A struct NAME of LENGTH bytes whose vptr is its field 0, at bit 0.
type *class_with_vptr(const char *name, unsigned length)
{
  type *t = init_composite_type(name, TYPE_CODE_STRUCT);
  add_composite_field(t, "_vptr.X", pointer_type_to(builtin_type_int));
  ensure_own_class_data(t);
  // Set after the field is added, since a caller may want more bytes than the one pointer fills:
  // the hpaCC test asks for 20.
  t->length = length;
  t->core->vptr_basetype = t;
  t->core->vptr_fieldno = 0;
  return t;
}

TEST_F(cxx_objects_test, hpacc_names_the_run_time_type_in_its_type_information)
{
  auto saved_read = program_access.read_memory;
  auto saved_bytes = program_access.read_bytes;
  program_access.read_memory = read_words;
  program_access.read_bytes = read_text_bytes;
  ASSERT_EQ(select_cxx_abi("hpaCC"), 1);
  // The object's vptr 0x3000: top 0 at 0x3004, type information 0x4000
  // at 0x3008, whose name pointer at 0x4004 leads to "D".
  memory_words = {{0x3004, 0}, {0x3008, 0x4000}, {0x4004, 0x5000}};
  memory_texts = {{0x5000, "D"}};
  type *t = class_with_vptr("Probe", 20);
  value_object *v = new_value_of_type(t);
  std::uint32_t vptr = 0x3000;
  std::memcpy(value_contents_raw(v), &vptr, 4);
  run_time_answer seen = run_time_of(v);
  EXPECT_EQ(seen.name, "D");
  EXPECT_EQ(seen.top, 0);
  EXPECT_EQ(seen.full, 1);  // the enclosing type is as long as D (20)

  // A name as long as the read allows is cut inside its buffer.
  memory_texts = {{0x5000, std::string(400, 'N')}};
  // Of the 400 characters 255 remain, the 256th place being the closing zero. No class has that
  // name, so the cut text appears in the error.
  EXPECT_EQ(error_of([&] { run_time_of(v); }),
            "Could not find run-time type: invalid type name " + std::string(255, 'N') +
                " in typeinfo??");
  // From here the chain is broken link by link from its far end: an empty name, then a null type
  // information pointer, then a null vptr. The first two are errors, while a null vptr only means
  // that no run-time type is known.
  memory_texts = {{0x5000, ""}};
  EXPECT_EQ(error_of([&] { run_time_of(v); }), "Retrieved null type name from typeinfo");
  memory_words[0x3008] = 0;
  EXPECT_EQ(error_of([&] { run_time_of(v); }),
            "Retrieved null typeinfo pointer in trying to determine run-time type");
  vptr = 0;
  std::memcpy(value_contents_raw(v), &vptr, 4);
  EXPECT_EQ(run_time_of(v).name, "(none)");
  program_access.read_memory = saved_read;
  program_access.read_bytes = saved_bytes;
}

TEST_F(cxx_objects_test, zub_v2_names_the_run_time_type_by_the_tables_symbol)
{
  ASSERT_EQ(select_cxx_abi("zub-v2"), 1);
  // Under zub-v2 the V3 table's symbol is no virtual-table name.
  EXPECT_EQ(run_time_of(global("a_d")).name, "(none)");
  type *t = class_with_vptr("Probe", 4);
  value_object *v = new_value_of_type(t);
  EXPECT_EQ(run_time_of(v).name, "(none)");  // a null vptr
}

// A class NAME with a vptr of type VPTR at bit 0 and one virtual method
// "f" in table slot INDEX.
type *class_with_virtual_method(const char *name, type *vptr, int index, method_list *list,
                                method_variant *variant)
{
  type *t = class_with_vptr(name, 4);
  // Replaces the int pointer that class_with_vptr gave the field, because zub-v2 looks at the type
  // of the table's entries and refuses one it does not know.
  type_field_at(t, 0).field_type = vptr;
  *variant = method_variant{};
  variant->physname = "f__Probe";
  variant->method_type = function_type_returning(builtin_type_int);
  // The stored number is the slot plus 2, so slot 1 is kept as 3. The tests below put the
  // function's address at the place for the plain slot.
  variant->voffset = static_cast<std::uint16_t>(index + 2);
  *list = method_list{"f", 1, variant};
  // The type keeps pointers to the caller's list and variant, so both must live as long as the
  // type is used. A second call with the same two also changes what the first type shows.
  type_cplus(t)->fn_fieldlists = list;
  type_cplus(t)->nfn_fields = 1;
  return t;
}

TEST_F(cxx_objects_test, the_older_abis_read_a_virtual_function_from_the_table)
{
  auto saved_read = program_access.read_memory;
  program_access.read_memory = read_words;
  method_list list{};
  method_variant variant{};

  // hpaCC: the table at the object's first word, functions from its
  // fifth word on.
  ASSERT_EQ(select_cxx_abi("hpaCC"), 1);
  type *t = class_with_virtual_method("Probe", pointer_type_to(builtin_type_int), 1, &list, &variant);
  // Four words come before the functions, so slot 1 is word 5 of the table, at 0x3014.
  memory_words = {{0x1000, 0x3000}, {0x3000 + 4 * 5, 0x8048100}};
  value_object *object = lazy_value_at_address(t, 0x1000, nullptr);
  value_object *function = cxx_virtual_function_value(&object, &list, 0, t, 0);
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->location, 0x8048100u);
  // Without its entry the slot reads as zero. The next checks take away the vptr and then the
  // object's own address, and each gives its own message.
  memory_words.erase(0x3000 + 4 * 5);
  EXPECT_EQ(error_of([&] { cxx_virtual_function_value(&object, &list, 0, t, 0); }),
            "Address of virtual function is null; error in virtual table?");
  memory_words.clear();
  EXPECT_EQ(error_of([&] { cxx_virtual_function_value(&object, &list, 0, t, 0); }),
            "Virtual table pointer is null for object; object may not have been created.");
  value_object *nowhere = lazy_value_at_address(t, 0, nullptr);
  EXPECT_EQ(error_of([&] { cxx_virtual_function_value(&nowhere, &list, 0, t, 0); }),
            "Address of object is null; object may not have been created.");

  // zub-v2: the vptr points at a table of function pointers.
  ASSERT_EQ(select_cxx_abi("zub-v2"), 1);
  type *entry = pointer_type_to(function_type_returning(builtin_type_int));
  type *v2 = class_with_virtual_method("Probe2", pointer_type_to(entry), 2, &list, &variant);
  // This table has no leading words to skip: slot 2 is at 0x3008. The result is also of another
  // kind, a pointer holding the function's address, where hpaCC gave a value located at the
  // function.
  memory_words = {{0x1000, 0x3000}, {0x3000 + 4 * 2, 0x8048200}};
  object = lazy_value_at_address(v2, 0x1000, nullptr);
  function = cxx_virtual_function_value(&object, &list, 0, v2, 0);
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(value_to_address(function), 0x8048200u);
  EXPECT_EQ(value_type_code(function), TYPE_CODE_PTR);
  // An entry of any other kind is no table this ABI knows.
  type_field_at(v2, 0).field_type = pointer_type_to(builtin_type_int);
  EXPECT_EQ(error_of([&] { cxx_virtual_function_value(&object, &list, 0, v2, 0); }),
            "I'm confused:  virtual function table has bad type");
  program_access.read_memory = saved_read;
}

TEST_F(cxx_objects_test, a_virtual_base_found_through_the_objects_base_pointer)
{
  // Old layouts hold a pointer to each virtual base: "_vb$Shared".
  type *shared = init_composite_type("Shared", TYPE_CODE_STRUCT);
  shared->length = 4;
  type *t = init_composite_type("Left", TYPE_CODE_STRUCT);
  add_composite_field(t, "Shared", shared);
  add_composite_field(t, "_vb$Shared", pointer_type_to(shared));
  add_composite_field(t, "left_value", builtin_type_int);
  ensure_own_class_data(t);
  cplus_stuff *data = type_cplus(t);
  data->n_baseclasses = 1;
  data->virtual_field_bits = type_storage_new<unsigned char>(nullptr, 1);
  data->virtual_field_bits[0] = 1;
  unsigned char contents[12] = {};
  // The held address is 0x100c, and the offset is that less the object's address: 0x100c - 0x1000
  // = 12.
  const std::uint32_t held = 0x1000 + 12;
  std::memcpy(contents + type_field_at(t, 1).bitpos / 8, &held, 4);
  for (const char *abi : {"zub-v2", "hpaCC"}) {
    ASSERT_EQ(select_cxx_abi(abi), 1);
    EXPECT_EQ(baseclass_offset(t, 0, reinterpret_cast<const char *>(contents), 0x1000), 12) << abi;
  }
  // A pointer said to lie past the object is not read.
  type_field_at(t, 1).bitpos = 8 * 64;
  EXPECT_EQ(baseclass_offset(t, 0, reinterpret_cast<const char *>(contents), 0x1000), -1);
  type_field_at(t, 1).bitpos = 32;
  // The position is valid again, so only the name differs: the base's pointer is found by its
  // field name, and without that field the answer is -1.
  type_field_at(t, 1).name = "other";
  EXPECT_EQ(baseclass_offset(t, 0, reinterpret_cast<const char *>(contents), 0x1000), -1);
  // Once the base is no longer marked virtual, its field position is used directly, 32 bits being
  // 4 bytes, and the missing pointer does not matter.
  data->virtual_field_bits[0] = 0;
  type_field_at(t, 0).bitpos = 32;
  EXPECT_EQ(baseclass_offset(t, 0, reinterpret_cast<const char *>(contents), 0x1000), 4);
}

}  // namespace

namespace {

class cxx_print_test : public cxx_objects_test {
protected:
  void TearDown() override
  {
    // Runs even when a test stops early, so settings changed halfway through do not reach the next
    // test.
    print_object = 0;
    print_static_members = 1;
    cxx_objects_test::TearDown();
  }

  std::string printed(const char *name, int pretty = 0)
  {
    std::string out;
    std::string error = error_of([&] {
      out = output_of([&] { c_print_value(global(name), out_stream, 0, pretty); });
    });
    return error == "(no error)" ? out : error;
  }
};

TEST_F(cxx_print_test, a_static_member_of_the_classs_own_type_prints_once)
{
  // The static member origin is itself a Point and so has origin as a member too. The second
  // meeting prints a marker, which ends what would otherwise repeat without end.
  EXPECT_EQ(printed("a_point"),
            "{_vptr$Point = 0x400130, x = 3, y = 4, static origin = {_vptr$Point = 0x400130, x = 3, "
            "y = 4, static origin = <same as static member of an already seen type>}}");
  print_static_members = 0;
  EXPECT_EQ(printed("a_point"), "{_vptr$Point = 0x400130, x = 3, y = 4}");
  print_static_members = 1;
}

TEST_F(cxx_print_test, bases_print_before_the_members)
{
  EXPECT_EQ(printed("a_d"),
            "{<A> = {_vptr$A = 0x400114, a = 1}, <B> = {_vptr$B = 0x400124, b = 2}, d = 3}");
  print_static_members = 0;
  // The heading appears only in a class that has bases: Point3 gets one before z, while the Point
  // inside it goes straight to its fields.
  EXPECT_EQ(printed("a_point3", 1),
            "{\n"
            "  <Point> = {\n"
            "    _vptr$Point = 0x40013c, \n"
            "    x = 3, \n"
            "    y = 4\n"
            "  }, \n"
            "  members of Point3: \n"
            "  z = 5\n"
            "}");
  print_static_members = 1;
}

TEST_F(cxx_print_test, member_pointers_name_their_members)
{
  EXPECT_EQ(printed("member_y"), "(int ( Point::*)) &Point::y");
  // Under V3 a null data member pointer is -1, since 0 is a valid member position; it prints as a
  // bare number.
  EXPECT_EQ(printed("member_none"), "(int ( Point::*)) -1");
  EXPECT_EQ(printed("method_sum"), "(int ( Point::*)(void)) &Point::sum() const");
  EXPECT_EQ(printed("method_norm"), "(int ( Point::*)(void)) &virtual Point::norm() const");
}

TEST_F(cxx_print_test, print_object_shows_the_whole_object_behind_a_base_pointer)
{
  EXPECT_EQ(printed("b_of_d"), "(B *) 0x402304");
  print_object = 1;
  // The address moves along with the type: 0x402304 less the B's offset of 8 is 0x4022fc. a_of_d
  // gives the same address, as A lies at the start of D.
  EXPECT_EQ(printed("b_of_d"), "(D *) 0x4022fc");
  EXPECT_EQ(printed("a_of_d"), "(D *) 0x4022fc");
  EXPECT_EQ(printed("a_d"),
            "(D) {<A> = {_vptr$A = 0x400114, a = 1}, <B> = {_vptr$B = 0x400124, b = 2}, d = 3}");
  // The B inside a_d, printed as the whole D it is part of.
  std::string out = output_of([&] { c_print_value(field_value(global("a_d"), 1), out_stream, 0, 0); });
  EXPECT_EQ(out, "(D) {<A> = {_vptr$A = 0x400114, a = 1}, <B> = {_vptr$B = 0x400124, b = 2}, d = 3}");
  print_object = 0;
}

// A hand-built diamond: Left and Right share the virtual base Shared,
// placed by a test ABI at a fixed position from each.
int diamond_baseclass_offset(type *t, int i, const char *, core_addr)
{
  // A base not marked virtual keeps its recorded position, here Left at 0 and Right at 4. The
  // fixed answers below are for the virtual base alone, and both lead to one place: 0 + 12 from
  // Left and 4 + 8 from Right.
  if (!class_bit_set(type_cplus(t)->virtual_field_bits, i))
    return type_field_at(t, i).bitpos / 8;
  const char *name = t->core->tagname;
  return std::strcmp(name, "Left") == 0 ? 12 : 8;
}

type *class_of(const char *name, unsigned length,
               std::initializer_list<std::pair<const char *, type *>> bases,
               std::initializer_list<const char *> ints, unsigned char virtual_bits = 0)
{
  type *t = init_composite_type(name, TYPE_CODE_STRUCT);
  // Bases go in before the members because the first n_baseclasses fields of a class are its
  // bases.
  for (const auto &[base_name, base] : bases)
    add_composite_field(t, base_name, base);
  for (const char *member : ints)
    add_composite_field(t, member, builtin_type_int);
  ensure_own_class_data(t);
  type_cplus(t)->n_baseclasses = static_cast<std::int16_t>(bases.size());
  // One byte of flags is allotted, enough for eight bases; a value of 1 marks the first base as
  // virtual.
  type_cplus(t)->virtual_field_bits = type_storage_new<unsigned char>(nullptr, 1);
  type_cplus(t)->virtual_field_bits[0] = virtual_bits;
  t->length = length;
  return t;
}

std::map<core_addr, std::uint32_t> diamond_memory;

int read_diamond(core_addr address, void *buffer, int length)
{
  // Unlike read_words, an address that is not recorded is a failed read here, not a zero, which
  // lets a test show an unreadable base.
  if (length != 4 || diamond_memory.count(address) == 0)
    return 5;
  std::memcpy(buffer, &diamond_memory[address], 4);
  return 0;
}

TEST_F(cxx_print_test, a_virtual_base_shared_by_two_bases_prints_once)
{
  current_cxx_abi.baseclass_offset = diamond_baseclass_offset;
  auto saved_read = program_access.read_memory_quietly;
  program_access.read_memory_quietly = read_diamond;
  type *shared = class_of("Shared", 4, {}, {"s"});
  type *left = class_of("Left", 8, {{"Shared", shared}}, {"l"}, 1);
  type *right = class_of("Right", 8, {{"Shared", shared}}, {"r"}, 1);
  type *diamond = class_of("Diamond", 16, {{"Left", left}, {"Right", right}}, {"dv"});
  // Left at 0 (l at 0), Right at 4 (r at 4), dv at 8, Shared at 12.
  type_field_at(left, 1).bitpos = 0;
  type_field_at(right, 1).bitpos = 0;
  type_field_at(diamond, 1).bitpos = 32;
  type_field_at(diamond, 2).bitpos = 64;
  const std::uint32_t words[4] = {1, 2, 3, 4};
  // Shared starts at byte 12, beyond the 8 bytes of Left, and is read from memory at 0x100c. That
  // is why emptying this map later changes the output although words still ends in 4.
  diamond_memory = {{0x1000 + 12, 4}};
  std::string out = output_of([&] {
    print_class_fields(diamond, diamond, reinterpret_cast<const char *>(words), 0, 0x1000,
                       out_stream, 0, 0, 0, -1, 0);
  });
  EXPECT_EQ(out, "{<Left> = {<Shared> = {s = 4}, l = 1}, <Right> = {r = 2}, dv = 3}");
  // Unreadable, it is an invalid address; the stacks are empty again.
  diamond_memory.clear();
  out = output_of([&] {
    print_class_fields(diamond, diamond, reinterpret_cast<const char *>(words), 0, 0x1000,
                       out_stream, 0, 0, 0, -1, 0);
  });
  // Shared is printed again under Left, so nothing of the first call is remembered. Right still
  // leaves it out, even though this time it could not be read.
  EXPECT_EQ(out, "{<Left> = {<Shared> = <invalid address>, l = 1}, <Right> = {r = 2}, dv = 3}");
  program_access.read_memory_quietly = saved_read;
}

TEST_F(cxx_print_test, a_class_made_its_own_base_prints_an_invalid_address)
{
  type *loop = class_of("Loop", 4, {}, {"v"});
  // The class cannot be in its own list of bases while class_of is still building it, so the field
  // is added afterwards and then moved to the front.
  add_composite_field(loop, "Loop", loop);
  // The base first, then the member.
  std::swap(loop->core->fields[0], loop->core->fields[1]);
  type_field_at(loop, 0).bitpos = 0;
  type_field_at(loop, 1).bitpos = 0;
  type_cplus(loop)->n_baseclasses = 1;
  loop->length = 4;
  const std::uint32_t word = 9;
  std::string out = output_of([&] {
    print_class_fields(loop, loop, reinterpret_cast<const char *>(&word), 0, 0x1000, out_stream, 0,
                       0, 0, -1, 0);
  });
  EXPECT_EQ(out, "{<Loop> = <invalid address>, v = 9}");
}

TEST_F(cxx_print_test, a_data_member_pointer_inside_a_field_counts_its_bytes)
{
  type *point = class_named("Point");
  struct row {
    std::int32_t value;
    const char *printed;
  };
  // Point has its vptr at 0, x at 4 and y at 8. So 6 falls inside x and prints as x plus 2 bytes,
  // while 12 and -4 lie in no member and print as numbers.
  for (const row &r : {row{4, "&Point::x"}, row{6, "&Point::x + 2 bytes"}, row{8, "&Point::y"},
                       row{12, "12"}, row{-4, "-4"}}) {
    std::string out = output_of(
        [&] { print_data_member_pointer(reinterpret_cast<const char *>(&r.value), point, out_stream, "&"); });
    EXPECT_EQ(out, r.printed) << r.value;
  }
}

TEST_F(cxx_print_test, the_inspect_form_escapes_field_names_from_the_file)
{
  type *t = class_of("Odd", 8, {}, {"plain", "we\"ird\\"});
  // Making the second field a pointer brings out the other form of the inspect text: "ptr" where
  // the int has "nodef".
  type_field_at(t, 1).field_type = pointer_type_to(builtin_type_int);
  const std::uint32_t words[2] = {7, 0};
  inspect_mode = 1;
  std::string out = output_of([&] {
    print_class_fields(t, t, reinterpret_cast<const char *>(words), 0, 0x1000, out_stream, 0, 0, 0,
                       -1, 0);
  });
  inspect_mode = 0;
  EXPECT_EQ(out, "{\"( nodef \"plain\" \"plain\") \"7, \"( ptr \"we\\\"ird\\\\\" \"we\\\"ird\\\\\") \"0x0}");
}

TEST_F(cxx_print_test, a_member_is_found_under_a_catcher)
{
  value_object *object = global("a_point");
  value_object *out = nullptr;
  EXPECT_EQ(catch_struct_member(&object, nullptr, "y", nullptr, "structure", &out), 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(value_to_integer(out), 4);
  value_object *kept = out;
  // A failed search answers a negative number and must leave out untouched, so it still holds the
  // y found before.
  EXPECT_LT(catch_struct_member(&object, nullptr, "nothing", nullptr, "structure", &out), 0);
  EXPECT_EQ(out, kept);
}

}  // namespace
