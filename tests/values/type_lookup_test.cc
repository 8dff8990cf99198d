// Types found by name, members found through base classes, and the class
// walks that must end on classes made their own bases by bad information.

#include "type_fixture.h"

#include "core/execution_control.h"

namespace {

// Checks the lookups that turn a name into a type, and those that find a member's type through
// typedefs, pointers and base classes. The tests build small types with the fixture's helpers,
// publish some of them as symbols or primitive_vector entries, and compare the pointer that comes
// back or the text that error_of returns. Where a lookup takes a trailing flag, a failed search is
// an error at 0 and a null result at 1. Member lookups also print to the error stream, so their
// tests clear it between cases.
class type_lookup : public type_fixture {};

TEST_F(type_lookup, TypeByNamePrefersTypedefSymbolsThenTheLanguage)
{
  type *typedef_type = int_type(4, 0, "myint");
  add_symbol(var_namespace, "myint", typedef_type);
  EXPECT_EQ(find_type_by_name("myint", nullptr, 0), typedef_type);

  // A variable of that name is no type.
  add_symbol(var_namespace, "counter", int_type(), loc_static);
  EXPECT_EQ(find_type_by_name("counter", nullptr, 1), nullptr);

  // primitive_vector holds the addresses of these pointers, not the types themselves, so they are
  // static: automatic variables would leave the vector pointing into a dead stack frame once the
  // test returns.
  static type *builtin_short;
  static type *builtin_unsigned_short;
  builtin_short = int_type(2, 0, "short");
  builtin_unsigned_short = int_type(2, TYPE_FLAG_UNSIGNED, "unsigned short");
  primitive_vector[0] = &builtin_short;
  primitive_vector[1] = &builtin_unsigned_short;
  primitive_vector[2] = nullptr;
  EXPECT_EQ(find_type_by_name("short", nullptr, 0), builtin_short);
  EXPECT_EQ(find_unsigned_type_by_name("short"), builtin_unsigned_short);
  EXPECT_EQ(error_of([] { find_type_by_name("quad", nullptr, 0); }), "No type named quad.");
  // The unsigned lookup searches for the name with "unsigned " put in front, and its error quotes
  // that longer name.
  EXPECT_EQ(error_of([] { find_unsigned_type_by_name("quad"); }), "No type named unsigned quad.");
}

TEST_F(type_lookup, SignedTypeByNameFallsBackToThePlainName)
{
  static type *plain_char;
  static type *signed_char;
  plain_char = int_type(1, 0, "char");
  signed_char = int_type(1, 0, "signed char");
  primitive_vector[0] = &plain_char;
  // Ending the list after slot 0 hides the signed entry, so "signed char" is not found and the
  // plain name is used. Once slot 1 is filled, the signed type wins although plain char stands
  // first.
  primitive_vector[1] = nullptr;
  EXPECT_EQ(find_signed_type_by_name("char"), plain_char);
  primitive_vector[1] = &signed_char;
  primitive_vector[2] = nullptr;
  EXPECT_EQ(find_signed_type_by_name("char"), signed_char);
  EXPECT_EQ(error_of([] { find_signed_type_by_name("quad"); }), "No type named quad.");
}

TEST_F(type_lookup, TagLookupsCheckTheKind)
{
  type *s = struct_type("point", {});
  type *u = create_type(TYPE_CODE_UNION, 4, 0, nullptr, nullptr);
  type *e = enum_type({1});
  add_symbol(struct_namespace, "point", s);
  add_symbol(struct_namespace, "either", u);
  add_symbol(struct_namespace, "colour", e);
  // A template instance is looked up under the template name and the argument's type name joined
  // as "list<int >", with a space before the closing bracket, so the symbol is spelled that way.
  add_symbol(var_namespace, "list<int >", struct_type("list<int >", {}));
  add_symbol(var_namespace, "list<char >", e);
  EXPECT_EQ(find_struct_type("point", nullptr), s);
  EXPECT_EQ(find_union_type("either", nullptr), u);
  EXPECT_EQ(find_enum_type("colour", nullptr), e);
  EXPECT_EQ(type_code(find_template_type("list", int_type(), nullptr)), TYPE_CODE_STRUCT);

  struct row {
    std::function<void()> lookup;
    const char *message;
  };
  const row rows[] = {
      {[] { find_struct_type("nothing", nullptr); }, "No struct type named nothing."},
      {[] { find_struct_type("colour", nullptr); },
       "This context has class, union or enum colour, not a struct."},
      {[] { find_union_type("nothing", nullptr); }, "No union type named nothing."},
      {[] { find_union_type("point", nullptr); },
       "This context has class, struct or enum point, not a union."},
      {[] { find_enum_type("nothing", nullptr); }, "No enum type named nothing."},
      {[] { find_enum_type("either", nullptr); },
       "This context has class, struct or union either, not an enum."},
      {[] { find_template_type("vec", int_type(), nullptr); }, "No template type named vec."},
      {[] { find_template_type("list", char_type(), nullptr); },
       "This context has class, union or enum list, not a struct."},
  };
  for (const row &r : rows)
    EXPECT_EQ(error_of(r.lookup), r.message);
}

TEST_F(type_lookup, MemberFoundInTheSecondBaseThroughPointersAndTypedefs)
{
  type *first = struct_type("first", {{"a", int_type(4)}});
  type *wanted = int_type(2, 0, "short");
  type *second = struct_type("second", {{"b", int_type(4)}, {"deep", wanted}});
  // The trailing 2 makes the first two fields base classes. That leaves "own" as the one direct
  // member, and "deep" can be reached only through the second base.
  type *derived =
      struct_type("derived", {{"first", first}, {"second", second}, {"own", int_type(8)}}, 2);
  type *alias = create_type(TYPE_CODE_TYPEDEF, 0, 0, "alias", nullptr);
  alias->core->target_type = pointer_type_to(derived);

  EXPECT_EQ(member_type_by_name(alias, "deep", 0), wanted);
  EXPECT_EQ(member_type_by_name(derived, "own", 0)->length, 8u);
  // Base-class entries are not members by their names.
  EXPECT_EQ(member_type_by_name(derived, "first", 1), nullptr);
}

TEST_F(type_lookup, MemberLookupErrorsNameTheType)
{
  type *s = struct_type("point", {{"x", int_type()}});
  // The report comes in two parts: the sentence with the type and member names goes to the error
  // stream, while the error itself carries only the closing text, here a single full stop.
  EXPECT_EQ(error_of([&] { member_type_by_name(s, "z", 0); }), ".");
  EXPECT_EQ(captured_err(), "Type point has no component named z.\n");
  clear_captured();
  EXPECT_EQ(error_of([] { member_type_by_name(int_type(), "x", 0); }),
            " is not a structure or union type.");
  EXPECT_EQ(captured_err(), "Type int is not a structure or union type.\n");
}

// The program may own the terminal when a member lookup fails: the
// debugger takes it back before the first word of the message.
int terminal_handbacks = 0;
bool message_started_before_handback = false;
ui_file *watched_stream = nullptr;

// Only the first call after a reset samples the stream, because a later call may come when part of
// the message is already out and would then give a false alarm.
void count_handback()
{
  if (terminal_handbacks++ == 0)
    message_started_before_handback = !stream_to_string(watched_stream).empty();
}

TEST_F(type_lookup, MemberLookupErrorsTakeTheTerminalBackFirst)
{
  // The operations table is shared state, so all of it is copied here and put back at the end;
  // otherwise the counting hook would stay installed for later tests.
  const execution_control_operations saved = execution_control;
  execution_control.target_terminal_ours = count_handback;
  watched_stream = err_stream;
  type *s = struct_type("point", {{"x", int_type()}});
  terminal_handbacks = 0;
  EXPECT_EQ(member_type_by_name(s, "z", 1), nullptr);
  EXPECT_EQ(terminal_handbacks, 0);
  for (const std::function<void()> &lookup : std::vector<std::function<void()>>{
           [&] { member_type_by_name(s, "z", 0); }, [] { member_type_by_name(int_type(), "x", 0); }}) {
    // Both resets matter: leftover text would look like a message begun too early, and a nonzero
    // count would keep the hook from sampling the stream.
    clear_captured();
    terminal_handbacks = 0;
    error_of(lookup);
    EXPECT_GE(terminal_handbacks, 1);
    EXPECT_FALSE(message_started_before_handback);
  }
  execution_control = saved;
}

TEST_F(type_lookup, ClassWalksEndOnDamagedGraphs)
{
  // A class that is its own base, and a pointer to itself.
  type *self_base = struct_type("loop", {{"x", int_type()}}, 1);
  type_field_at(self_base, 0).field_type = self_base;
  EXPECT_EQ(member_type_by_name(self_base, "missing", 1), nullptr);
  fill_in_vptr_field_number(self_base);
  EXPECT_EQ(self_base->core->vptr_fieldno, -1);

  type *pointer = create_type(TYPE_CODE_PTR, 4, 0, nullptr, nullptr);
  pointer->core->target_type = pointer;
  // The flag covers a missing member only. A type that leads to no struct or union is an error
  // even with the flag at 1.
  EXPECT_EQ(error_of([&] { member_type_by_name(pointer, "x", 1); }),
            " is not a structure or union type.");
}

TEST_F(type_lookup, VirtualTablePointerIsInheritedFromTheFirstBaseThatHasOne)
{
  type *plain = struct_type("plain", {{"a", int_type()}});
  type *holder = struct_type("holder", {{"_vptr", int_type()}});
  holder->core->vptr_fieldno = 0;
  holder->core->vptr_basetype = holder;
  type *middle = struct_type("middle", {{"holder", holder}}, 1);
  type *derived = struct_type("derived", {{"plain", plain}, {"middle", middle}}, 2);
  // plain has no table pointer, so the walk goes on to middle, which takes field 0 and holder from
  // its own base; derived ends up with the same pair. The field number therefore counts within
  // vptr_basetype, not within derived.
  fill_in_vptr_field_number(derived);
  EXPECT_EQ(derived->core->vptr_fieldno, 0);
  EXPECT_EQ(derived->core->vptr_basetype, holder);
  EXPECT_EQ(middle->core->vptr_fieldno, 0);
  EXPECT_EQ(plain->core->vptr_fieldno, -1);
}

TEST_F(type_lookup, TagOrName)
{
  type *t = struct_type("tag", {});
  t->core->name = "name";
  EXPECT_STREQ(type_tag_or_name(t), "tag");
  t->core->tagname = nullptr;
  EXPECT_STREQ(type_tag_or_name(t), "name");
  t->core->name = nullptr;
  EXPECT_EQ(type_tag_or_name(t), nullptr);
}

}  // namespace
