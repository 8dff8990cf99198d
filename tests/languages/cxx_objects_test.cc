// The C++ ABIs' operations on objects: on the C++ object program, whose
// constant-initialised globals hold V3 virtual tables in the file's own
// bytes, the run-time type of an object seen through a base and a virtual
// function's address; the older ABIs on hand-built classes over words of
// a stand-in memory.

#include "languages/c_family_fixture.h"

#include "exec/exec_file.h"
#include "values/builtin_types.h"
#include "values/cxx_abi.h"
#include "values/value_environment.h"
#include "values/value_operations.h"

#include <cstring>
#include <map>
#include <string>

namespace {

class cxx_objects_test : public c_family_fixture {
protected:
  void SetUp() override
  {
    c_family_fixture::SetUp();
    load_program("cfamily_cxx_objects");
    const std::string path = std::string(WYR_FIXTURE_DIR) + "/cfamily_cxx_objects";
    ASSERT_EQ(catch_kind([&] { attach_exec_file(path.c_str(), 0); }), 0) << last_error();
    select_language_by_id(language_cplus);
  }

  void TearDown() override
  {
    attach_exec_file(nullptr, 0);
    select_cxx_abi("auto");
    c_family_fixture::TearDown();
  }

  static value_object *global(const char *name)
  {
    symbol *sym = value_env.lookup_variable(name);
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
    int full = -1;
    int top = -1;
    int using_enc = -1;
  };
  static run_time_answer run_time_of(value_object *v)
  {
    run_time_answer answer;
    type *t = cxx_runtime_type(v, &answer.full, &answer.top, &answer.using_enc);
    answer.name = t == nullptr ? "(none)" : type_name(t) != nullptr ? type_name(t) : "?";
    return answer;
  }
};

TEST_F(cxx_objects_test, loading_v3_names_makes_auto_stand_for_zub_v3)
{
  EXPECT_STREQ(current_cxx_abi.short_name, "auto");
  EXPECT_STREQ(current_cxx_abi.longname, "currently \"zub-v3\"");
}

TEST_F(cxx_objects_test, a_d_seen_through_its_base_at_offset_8_is_a_full_d)
{
  value_object *d = global("a_d");
  type *d_type = resolve_typedef(d->type);
  ASSERT_EQ(type_n_baseclasses(d_type), 2);
  ASSERT_EQ(type_field_at(d_type, 1).bitpos, 64);

  value_object *b = field_value(d, 1);
  ASSERT_EQ(b->embedded_offset, 8);
  run_time_answer seen = run_time_of(b);
  EXPECT_EQ(seen.name, "D");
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
  EXPECT_EQ(object->location, global("a_d")->location);
}

TEST_F(cxx_objects_test, a_class_without_a_virtual_table_has_no_run_time_type)
{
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
  while (list < data->nfn_fields && std::strcmp(data->fn_fieldlists[list].name, "fb") != 0)
    list++;
  ASSERT_LT(list, data->nfn_fields);
  value_object *object = b;
  value_object *function =
      cxx_virtual_function_value(&object, &data->fn_fieldlists[list], 0, b_type, 0);
  ASSERT_NE(function, nullptr);
  const core_addr thunk = value_to_address(function);
  core_addr start = 0;
  const char *name = value_env.minimal_symbol_at_address(thunk, &start);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(start, thunk);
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
  std::uint32_t word = memory_words.count(address) ? memory_words[address] : 0;
  std::memset(buffer, 0, static_cast<std::size_t>(length));
  std::memcpy(buffer, &word, static_cast<std::size_t>(std::min(length, 4)));
}

int read_text_bytes(core_addr address, void *buffer, int length)
{
  for (const auto &[start, text] : memory_texts) {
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
  EXPECT_EQ(error_of([&] { run_time_of(v); }),
            "Could not find run-time type: invalid type name " + std::string(255, 'N') +
                " in typeinfo??");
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
  const std::uint32_t held = 0x1000 + 12;
  std::memcpy(contents + type_field_at(t, 1).bitpos / 8, &held, 4);
  for (const char *abi : {"zub-v2", "hpaCC"}) {
    ASSERT_EQ(select_cxx_abi(abi), 1);
    EXPECT_EQ(baseclass_offset(t, 0, reinterpret_cast<const char *>(contents), 0x1000), 12) << abi;
  }
  type_field_at(t, 1).name = "other";
  EXPECT_EQ(baseclass_offset(t, 0, reinterpret_cast<const char *>(contents), 0x1000), -1);
  data->virtual_field_bits[0] = 0;
  type_field_at(t, 0).bitpos = 32;
  EXPECT_EQ(baseclass_offset(t, 0, reinterpret_cast<const char *>(contents), 0x1000), 4);
}

}  // namespace
