// The maintenance dump of types: every line of a scalar's dump, a
// self-referential struct printed once, class data with its bit vectors and
// methods, floating formats, and damaged graphs that would never end.

#include "type_fixture.h"

#include "support/floatformat.h"
#include "values/builtin_types.h"

#include <cstdio>
#include <string>

namespace {

class type_dump : public type_fixture {
protected:
  // Dumps are long: the pager must neither wrap nor stop them.
  void SetUp() override
  {
    // The base goes first here and last in TearDown, so the pager settings change only while
    // output is being captured.
    type_fixture::SetUp();
    saved_height = screen_height;
    saved_width = chars_per_line;
    screen_height = -1;
    chars_per_line = -1;
    // Lines counted before this test must not carry over to the new limits; TearDown resets the
    // counters again for the limits it puts back.
    reset_line_counters();
  }
  void TearDown() override
  {
    screen_height = saved_height;
    chars_per_line = saved_width;
    reset_line_counters();
    type_fixture::TearDown();
  }

  // Spelled out and not left to %p, whose form varies between C libraries: a null pointer must
  // read "0x0", as the dump prints it.
  static std::string hex(const void *pointer)
  {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
  }

  // Clearing first means the result holds this dump alone, so a test may dump several times and
  // compare the texts.
  std::string dump(type *t, int spaces = 0)
  {
    clear_captured();
    dump_type_tree(t, spaces);
    return captured_out();
  }

  static int occurrences(const std::string &text, const std::string &part)
  {
    int count = 0;
    // The search resumes one character after each match, so overlapping matches count too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      count++;
    return count;
  }

private:
  int saved_height = 0;
  int saved_width = 0;
};

// The whole text is compared, so an added, missing or reordered line fails. Everything that varies
// from run to run, the addresses and vptr_fieldno, is read from the record itself.
TEST_F(type_dump, AScalarPrintsEveryFieldOfTheRecord)
{
  type *t = create_type(TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED | TYPE_FLAG_NOSIGN, "unsigned int", nullptr);
  t->instance_flags = TYPE_FLAG_CONST | TYPE_FLAG_ADDRESS_CLASS_2;
  // Matches the 2 passed to dump: the indentation stands before every line, not just the first.
  const std::string pad = "  ";
  const std::string expected =
      pad + "type node " + hex(t) + "\n" +
      pad + "name 'unsigned int' (" + hex(type_name(t)) + ")\n" +
      pad + "tagname '<NULL>' (0x0)\n" +
      pad + "code 0x7 (TYPE_CODE_INT)\n" +
      pad + "length 4\n" +
      pad + "upper_bound_type 0x0 (BOUND_SIMPLE)\n" +
      pad + "lower_bound_type 0x0 (BOUND_SIMPLE)\n" +
      pad + "objfile 0x0\n" +
      pad + "target_type 0x0\n" +
      pad + "pointer_type 0x0\n" +
      pad + "reference_type 0x0\n" +
      pad + "type_chain " + hex(t->type_chain) + "\n" +
      pad + "instance_flags 0x4020 TYPE_FLAG_CONST TYPE_FLAG_ADDRESS_CLASS_2\n" +
      pad + "flags 0x3 TYPE_FLAG_UNSIGNED TYPE_FLAG_NOSIGN\n" +
      pad + "nfields 0 0x0\n" +
      pad + "vptr_basetype 0x0\n" +
      pad + "vptr_fieldno " + std::to_string(t->core->vptr_fieldno) + "\n" +
      pad + "type_specific 0x0\n";
  EXPECT_EQ(dump(t, 2), expected);
}

TEST_F(type_dump, UnknownCodesAndBoundsAreNamedAsSuch)
{
  type *t = create_type(TYPE_CODE_INT, 4, 0, "odd", nullptr);
  // Values outside both enumerations, 99 and 17, must print as 0x63 and 0x11 with a fallback name,
  // and must not index past a table of names.
  t->core->code = static_cast<type_kind>(99);
  t->core->upper_bound_type = static_cast<array_bound_type>(17);
  t->core->lower_bound_type = BOUND_BY_REF_ON_STACK;
  int marker = 0;
  // An int has no known form of type-specific data, so the dump is expected to give the address
  // and nothing of what it points at.
  t->core->type_specific.other = &marker;
  const std::string out = dump(t);
  EXPECT_NE(out.find("code 0x63 (UNKNOWN TYPE CODE)\n"), std::string::npos);
  EXPECT_NE(out.find("upper_bound_type 0x11 (unknown bound type)\n"), std::string::npos);
  EXPECT_NE(out.find("lower_bound_type 0x4 (BOUND_BY_REF_ON_STACK)\n"), std::string::npos);
  EXPECT_NE(out.find("type_specific " + hex(&marker) + " (unknown data form)\n"), std::string::npos);
}

TEST_F(type_dump, ASelfReferentialStructIsPrintedOnce)
{
  // The struct has to exist before a pointer to it can be built, so the field that closes the
  // cycle is added afterwards.
  type *node = struct_type("node", {{"value", int_type()}});
  type *next = pointer_type_to(node);
  add_composite_field(node, "next", next);
  const std::string out = dump(node);

  // Searching backwards from position 0 can match only at the very start, so this checks a prefix.
  EXPECT_EQ(out.rfind("type node " + hex(node) + "\n", 0), 0u);
  // The newline in the pattern matters: when node is met again, its line goes on with the "already
  // seen" mark and is not counted here.
  EXPECT_EQ(occurrences(out, "type node " + hex(node) + "\n"), 1);
  // Field 1's pointer at four blanks; its target two further in.
  EXPECT_NE(out.find(" bitsize 0 type " + hex(next) + " name 'next' ("),
            std::string::npos);
  EXPECT_NE(out.find("\n    type node " + hex(next) + "\n"), std::string::npos);
  EXPECT_NE(out.find("\n    target_type " + hex(node) + "\n      type node " + hex(node) +
                     " <same as already seen type>\n"),
            std::string::npos);
  EXPECT_EQ(occurrences(out, "<same as already seen type>"), 1);
  EXPECT_NE(out.find("tagname 'node' ("), std::string::npos);
  EXPECT_NE(out.find("cplus_stuff " + hex(type_cplus(node)) + "\nn_baseclasses 0\nnfn_fields 0\n"
                     "nfn_fields_total 0\n"),
            std::string::npos);

  // A later top-level dump starts afresh.
  EXPECT_EQ(dump(node), out);
}

TEST_F(type_dump, ClassDataPrintsBitVectorsAndMethods)
{
  type *base = struct_type("base", {});
  type *fields_type = int_type();
  // The final 1 makes the first member a base class. The virtual bits then number one, for the
  // base, while the private bits cover all nine fields: the base and eight members.
  type *t = struct_type("klass", {{"base", base}}, 1);
  for (int i = 0; i < 8; i++)
    add_composite_field(t, "m", fields_type);
  cplus_stuff *data = type_cplus(t);
  data->virtual_field_bits = type_storage_new<unsigned char>(nullptr, 1);
  data->virtual_field_bits[0] = 1;
  data->private_field_bits = type_storage_new<unsigned char>(nullptr, 2);
  // Bits print lowest first in groups of eight: 0x02 marks field 1 and gives "01000000", and 0x01
  // in the second byte marks field 8 and gives the lone "1".
  data->private_field_bits[0] = 0x02;
  data->private_field_bits[1] = 0x01;
  type *method = create_type(TYPE_CODE_METHOD, 1, 0, nullptr, nullptr);
  data->nfn_fields = 1;
  data->fn_fieldlists = type_storage_new<method_list>(nullptr, 1);
  method_list &list = data->fn_fieldlists[0];
  list.name = "get";
  list.length = 2;
  list.variants = type_storage_new<method_variant>(nullptr, 2);
  list.variants[0].physname = "_ZN5klass3getEv";
  list.variants[0].method_type = method;
  list.variants[0].is_const = 1;
  // The dump takes two off the stored value, so 5 is expected as 3 below.
  list.variants[0].voffset = 5;
  list.variants[1].physname = nullptr;

  const std::string out = dump(t);
  EXPECT_NE(out.find("\nvirtual_field_bits (1 bits at *" + hex(data->virtual_field_bits) + ") 1\n"),
            std::string::npos);
  EXPECT_NE(out.find("\nprivate_field_bits (9 bits at *" + hex(data->private_field_bits) +
                     ") 01000000 1\n"),
            std::string::npos);
  // No protected bits were set up for this class, so their line is left out altogether and not
  // printed as empty.
  EXPECT_EQ(out.find("protected_field_bits"), std::string::npos);
  EXPECT_NE(out.find("\nfn_fieldlists " + hex(data->fn_fieldlists) + "\n  [0] name 'get' (" +
                     hex(list.name) + ") length 2\n    [0] physname '_ZN5klass3getEv' (" +
                     hex(list.variants[0].physname) + ")\n        type " + hex(method) +
                     "\n          type node " + hex(method) + "\n"),
            std::string::npos);
  EXPECT_NE(out.find("        is_const 1\n"), std::string::npos);
  EXPECT_NE(out.find("        voffset 3\n"), std::string::npos);
  EXPECT_NE(out.find("    [1] physname '<NULL>' (0x0)\n"), std::string::npos);
  // An ordinary method's stored 0, less the two the format reserves.
  EXPECT_NE(out.find("        voffset 4294967294\n"), std::string::npos);
}

// The format is printed by name, and a float without one must still print, as "(null)".
TEST_F(type_dump, FloatsNameTheirFormat)
{
  type *with = create_type(TYPE_CODE_FLT, 10, 0, "ext", nullptr);
  with->core->type_specific.float_format = &floatformat_i387_ext;
  EXPECT_NE(dump(with).find("\nfloatformat floatformat_i387_ext\n"), std::string::npos);
  type *without = create_type(TYPE_CODE_FLT, 8, 0, "double", nullptr);
  EXPECT_NE(dump(without).find("\nfloatformat (null)\n"), std::string::npos);
}

TEST_F(type_dump, DamagedGraphsEnd)
{
  // A pointer that is its own target has no fields to be remembered by.
  type *loop = create_type(TYPE_CODE_PTR, 4, 0, nullptr, nullptr);
  loop->core->target_type = loop;
  std::string out = dump(loop);
  // One full line and one "already seen" line: the pointer is described once and recognised when
  // its target leads back to it.
  EXPECT_EQ(occurrences(out, "type node " + hex(loop) + "\n"), 1);
  EXPECT_EQ(occurrences(out, " <same as already seen type>\n"), 1);

  // Two typedefs naming each other, and a class that is its own base and
  // its own virtual-table holder.
  type *a = create_type(TYPE_CODE_TYPEDEF, 0, 0, "a", nullptr);
  type *b = create_type(TYPE_CODE_TYPEDEF, 0, 0, "b", nullptr);
  a->core->target_type = b;
  b->core->target_type = a;
  out = dump(a);
  // The dump goes from a to b and meets a again, so one mark is expected although two types are
  // involved.
  EXPECT_EQ(occurrences(out, " <same as already seen type>\n"), 1);

  type *self = struct_type("self", {{"self", int_type()}}, 1);
  // The struct cannot name itself in its own member list, so a placeholder int is swapped for it
  // once it exists.
  type_field_at(self, 0).field_type = self;
  self->core->vptr_basetype = self;
  out = dump(self);
  // The struct is reached again by two separate routes, its base field and its vptr_basetype, and
  // each must stop with a mark of its own.
  EXPECT_EQ(occurrences(out, " <same as already seen type>\n"), 2);
}

}  // namespace
