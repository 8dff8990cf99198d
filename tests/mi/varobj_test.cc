// Variable objects on the globals of a loaded program and on convenience
// variables: the registry, children through the C, C++ and Java rows, the
// comparison of unreadable values, assignment, the update walk and its
// order, the floating object whose type changes, and the var- commands'
// records under "mi" and "mi1".

#include "mi/mi_session_fixture.h"
#include "mi/varobj.h"

#include "core/errors.h"
#include "core/top/top.h"
#include "values/builtin_types.h"
#include "values/types.h"
#include "values/value_object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises variable objects inside an MI session, partly through engine calls such as
// make_variable_object and varobj_update, partly through -var- lines given to run(). A test loads
// a fixture program or sets convenience variables, creates roots, lists their children and
// compares names, values or update results. The registry and the convenience variables outlive a
// single test, so TearDown empties both. Children come into being when they are listed, so the
// tests list them before finding one by name or expecting it in an update. Most helpers call
// written() to discard output that a later run() would otherwise return.
class varobj_test : public mi_session_fixture {
protected:
  void SetUp() override
  {
    mi_session_fixture::SetUp();
    // Needs the interpreter and the output stream that the base SetUp has just installed.
    run("-wyr-set width 0");
  }
  void TearDown() override
  {
    // Deleting a root takes its children along; the final false means the root itself goes too.
    // This happens before the base class switches the interpreter back.
    for (varobj *root : varobj_list())
      delete_varobj_tree(root, nullptr, false);
    clear_convenience_vars();
    mi_session_fixture::TearDown();
  }

  void load(const char *program)
  {
    std::string line = std::string("-file-exec-and-symbols ") + WYR_FIXTURE_DIR + "/" + program;
    run(line.c_str());
  }
  // Hides the base fixture's interpreter pointer of the same name inside this class; the base
  // methods still use theirs. The output is dropped so that the next run() returns its own records
  // alone.
  void console(const char *line)
  {
    dispatch_command_line(line, 0);
    written();
  }
  // Whether WORK ran to its end under a catcher, as commands run.
  bool succeeds(const std::function<void()> &work)
  {
    // The lambda's 1 comes back when the work finishes, and 0 when an error cuts it short.
    int done = guarded_call(
        [&] {
          work();
          return 1;
        },
        "", RETURN_MASK_ERROR);
    written();
    return done != 0;
  }
  // An expression that cannot be evaluated to an object gives null, while a taken name raises an
  // error, so a test of the latter has to wrap the call in succeeds(). Tests that delete the
  // object by pointer pass a null name.
  varobj *make(const char *name, const char *expression,
               varobj_creation_type creation = varobj_selected_frame)
  {
    varobj *var = make_variable_object(name, expression, 0, creation);
    written();
    return var;
  }
  // The children's expressions, in order.
  static std::vector<std::string> child_names(varobj *var)
  {
    std::vector<varobj *> children;
    // Listing also creates the children not made yet, and several tests call this helper for that
    // effect alone.
    list_varobj_children(var, &children);
    std::vector<std::string> names;
    for (varobj *child : children)
      names.push_back(varobj_expression(child));
    return names;
  }
  static std::vector<std::string> update_names(varobj *var, int *result = nullptr)
  {
    std::vector<varobj *> changed;
    // The address passed is that of the local parameter, so a replacement object would not reach
    // the caller. The test of a changing type calls varobj_update directly for that reason.
    int r = varobj_update(&var, &changed);
    if (result != nullptr)
      *result = r;
    std::vector<std::string> names;
    for (varobj *v : changed)
      names.push_back(v->object_name);
    return names;
  }
};

using names = std::vector<std::string>;

TEST_F(varobj_test, registry_refuses_a_taken_name_and_keeps_roots_newest_first)
{
  load("mi_vars");
  varobj *first = make("a", "counter");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(find_varobj_by_name("a"), first);
  // The second object of a taken name is refused and freed; the first
  // stays found.
  EXPECT_FALSE(succeeds([] { make_variable_object("a", "arr", 0, varobj_selected_frame); }));
  EXPECT_EQ(find_varobj_by_name("a"), first);

  varobj *second = make("b", "nest");
  varobj *third = make("c", "ten");
  // The expected order is the reverse of creation, which the update commands later rely on as
  // well.
  EXPECT_EQ(varobj_list(), (std::vector<varobj *>{third, second, first}));

  // Deleting a root with its children frees every name; the name can be
  // taken again.
  child_names(second);
  EXPECT_EQ(find_varobj_by_name("b.in")->parent, second);
  // Four are b and its three members. The members of b.in were not listed, so they do not exist
  // and are not counted.
  EXPECT_EQ(delete_varobj_tree(second, nullptr, false), 4);
  // Looking up an unknown name raises an error instead of returning null, hence the wrapper.
  for (const char *gone : {"b", "b.id", "b.in", "b.name"})
    EXPECT_FALSE(succeeds([&] { find_varobj_by_name(gone); })) << gone;
  varobj *again = make("b", "un");
  ASSERT_NE(again, nullptr);
  // The new b goes to the front, not to the place its predecessor had between c and a.
  EXPECT_EQ(varobj_list(), (std::vector<varobj *>{again, third, first}));

  // Only the children: the root stays, its children are made anew.
  child_names(third);
  std::vector<std::string> deleted;
  // The count covers the ten elements and leaves out the root, unlike the deletion of b above.
  EXPECT_EQ(delete_varobj_tree(third, &deleted, true), 10);
  EXPECT_EQ(deleted.front(), "c.0");
  EXPECT_EQ(find_varobj_by_name("c"), third);
  EXPECT_EQ(child_names(third).size(), 10u);

  std::string name = next_varobj_name();
  // Each call uses up a number. If the first returns var7, substr(3) gives 7 and the second call
  // must return var8.
  EXPECT_EQ(next_varobj_name(), "var" + std::to_string(std::stoi(name.substr(3)) + 1));
}

TEST_F(varobj_test, children_follow_the_type)
{
  load("mi_vars");
  struct row {
    const char *expression;
    int count;
    names children;
  };
  // A structure, a union and an array show their members or indexes. A pointer to a structure
  // shows the structure's members, as &nest does, whereas ip has the single child *ip.
  const row rows[] = {
      {"ten", 10, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"nest", 3, {"id", "in", "name"}},
      {"un", 2, {"i", "c"}},
      {"ip", 1, {"*ip"}},
      {"vp", 0, {}},
      {"fp", 0, {}},
      {"counter", 0, {}},
      {"&nest", 3, {"id", "in", "name"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.expression);
    varobj *var = make(nullptr, r.expression);
    ASSERT_NE(var, nullptr);
    // The count is asked for before any listing, so it must come from the type and not from
    // children already made.
    EXPECT_EQ(varobj_num_children(var), r.count);
    EXPECT_EQ(child_names(var), r.children);
    delete_varobj_tree(var, nullptr, false);
  }

  varobj *nest = make("n", "nest");
  std::vector<varobj *> children;
  list_varobj_children(nest, &children);
  EXPECT_EQ(child_names(children[1]), (names{"a", "flag"}));
  // The full name can be found because both n and n.in have been listed by now.
  varobj *flag = find_varobj_by_name("n.in.flag");
  EXPECT_EQ(varobj_value_text(flag), "5");
  EXPECT_EQ(varobj_type_text(flag), "unsigned int");
  // Aggregates have a placeholder instead of a value: braces for a structure, the element count in
  // brackets for an array. Their attribute is 0, not editable, against 1 for the scalar flag.
  EXPECT_EQ(varobj_value_text(nest), "{...}");
  EXPECT_EQ(varobj_value_text(children[2]), "[4]");
  EXPECT_EQ(varobj_attributes(nest), 0);
  EXPECT_EQ(varobj_attributes(flag), 1);
  // Listing again reuses the children made.
  std::vector<varobj *> again;
  list_varobj_children(nest, &again);
  // The vectors hold pointers, so equality means the same objects and not merely equal names.
  EXPECT_EQ(again, children);
}

TEST_F(varobj_test, cxx_classes_have_base_and_access_children)
{
  load("mi_classes");
  for (const char *expression : {"object", "object_pointer"}) {
    SCOPED_TRACE(expression);
    varobj *var = make(nullptr, expression);
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(varobj_language(var), 2);
    // The base class comes first, then one group per access level. A pointer to the object must
    // give the same tree as the object.
    EXPECT_EQ(child_names(var), (names{"B", "public", "private", "protected"}));
    std::vector<varobj *> children;
    list_varobj_children(var, &children);
    EXPECT_EQ(child_names(children[1]), (names{"first", "second"}));
    EXPECT_EQ(child_names(children[2]), (names{"hidden"}));
    EXPECT_EQ(child_names(children[3]), (names{"guarded"}));
    // The base has a public group only, so access levels without members get no child.
    EXPECT_EQ(child_names(children[0]), (names{"public"}));
    // An access group is no real member: its type is absent, its value is present but empty, and
    // it cannot be edited.
    EXPECT_EQ(varobj_type_text(children[1]), std::nullopt);
    EXPECT_EQ(varobj_value_text(children[1]), "");
    EXPECT_EQ(varobj_attributes(children[1]), 0);
    std::vector<varobj *> guarded;
    list_varobj_children(children[3], &guarded);
    EXPECT_EQ(varobj_value_text(guarded[0]), "4");
    std::vector<varobj *> base;
    // Reaching a base field takes three levels of listing: the object, its base B, then B's public
    // group.
    list_varobj_children(children[0], &base);
    std::vector<varobj *> base_fields;
    list_varobj_children(base[0], &base_fields);
    ASSERT_EQ(base_fields.size(), 1u);
    EXPECT_EQ(varobj_value_text(base_fields[0]), "5");
    delete_varobj_tree(var, nullptr, false);
  }
}

TEST_F(varobj_test, java_row_shows_dots_of_names_as_dashes)
{
  load("mi_vars");
  // The type is built by hand because a C member name cannot contain a dot.
  type *t = init_composite_type("holder", TYPE_CODE_STRUCT);
  add_composite_field(t, "a.b", builtin_type_int);
  add_composite_field(t, "c", builtin_type_int);
  value_object *value = new_value_of_type(t);
  // Sets the first byte of a.b, which is its lowest on a little-endian target, so the member reads
  // as 7.
  value_contents_raw(value)[0] = 7;
  set_convenience_var(find_or_create_convenience_var("holder"), value);
  varobj *var = make("j", "$holder");
  ASSERT_NE(var, nullptr);
  // The row has to be replaced before the first listing, since that is when the children get their
  // names.
  var->root->language_ops = &varobj_languages[3];
  EXPECT_EQ(child_names(var), (names{"public"}));
  std::vector<varobj *> pseudo;
  list_varobj_children(var, &pseudo);
  std::vector<varobj *> members;
  list_varobj_children(pseudo[0], &members);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]->expression, "a-b");
  // Dots separate the levels of an object name, so a dot inside a member name would look like one
  // more level.
  EXPECT_EQ(members[0]->object_name, "j.public.a-b");
  // Shown with its dots, and still found by its own name.
  EXPECT_EQ(varobj_expression(members[0]), "a.b");
  EXPECT_EQ(varobj_value_text(members[0]), "7");
}

TEST_F(varobj_test, unreadable_values_compare_by_readability)
{
  load("mi_vars");
  // Both values are lazy: creating them reads nothing, and the failure shows when the comparison
  // needs their contents.
  value_object *unreadable = lazy_value_at_address(builtin_type_int, 0, nullptr);
  value_object *other_unreadable = lazy_value_at_address(builtin_type_int, 4, nullptr);
  value_object *readable = value_from_integer(builtin_type_int, 3);
  value_object *same = value_from_integer(builtin_type_int, 3);
  value_object *different = value_from_integer(builtin_type_int, 4);
  struct row {
    const char *what;
    value_object *old_value;
    value_object *new_value;
    bool equal;
    int new_unreadable;
  } rows[] = {
      {"both null", nullptr, nullptr, true, 0},
      {"old null", nullptr, readable, false, 0},
      {"new null", readable, nullptr, false, 0},
      {"equal", readable, same, true, 0},
      {"different", readable, different, false, 0},
      {"new unreadable", readable, unreadable, false, 1},
      {"old unreadable", unreadable, readable, false, 0},
      {"both unreadable", unreadable, other_unreadable, true, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // Starting from -1, a row that expects 0 also proves that the function stored a result. The
    // flag speaks of the new value alone: an unreadable old one leaves it 0.
    int flag = -1;
    EXPECT_EQ(varobj_values_equal(r.old_value, r.new_value, &flag), r.equal);
    EXPECT_EQ(flag, r.new_unreadable);
  }
  written();
}

TEST_F(varobj_test, update_reports_changed_members_in_order)
{
  load("mi_vars");
  // The updates below work on this copy in $s, so the test changes the convenience variable and
  // not the program's own data.
  console("set $s = nest");
  varobj *var = make("s", "$s");
  ASSERT_NE(var, nullptr);
  child_names(var);
  child_names(find_varobj_by_name("s.in"));
  // Sets the baseline: the stored values are current before anything is changed.
  EXPECT_EQ(update_names(var), names{});

  // The earliest-made child comes first, then the members of the next.
  console("set var $s.in.a = 100");
  console("set var $s.id = 9");
  int result = 0;
  // The member a was set first but is reported last, so the order is that of the walk and not of
  // the changes. The structure itself is not listed, and the result is the number of changed
  // objects.
  EXPECT_EQ(update_names(var, &result), (names{"s.id", "s.in.a"}));
  EXPECT_EQ(result, 2);
  // The previous update stored the new values, so the same change is not reported twice.
  EXPECT_EQ(update_names(var), names{});

  // Assignment through an object: the same value reports nothing, another
  // one is reported even when the update finds it equal.
  varobj *id = find_varobj_by_name("s.id");
  EXPECT_EQ(assign_to_varobj(id, "9"), 1);
  EXPECT_EQ(update_names(var), names{});
  EXPECT_EQ(assign_to_varobj(id, "10"), 1);
  // The new text is visible at once, before an update has run.
  EXPECT_EQ(varobj_value_text(id), "10");
  EXPECT_EQ(update_names(var), (names{"s.id"}));

  // Refused: a structure, and a text that does not parse.
  EXPECT_EQ(assign_to_varobj(var, "1"), 0);
  EXPECT_EQ(assign_to_varobj(id, "1 +"), 0);
  written();

  // A scalar root is itself reported; a child given to the update is not
  // a root.
  console("set $k = 1");
  varobj *scalar = make("k", "$k");
  console("set $k = 2");
  EXPECT_EQ(update_names(scalar), (names{"k"}));
  varobj *child = find_varobj_by_name("s.in.a");
  EXPECT_EQ(update_names(child, &result), names{});
  // For a child the result is -1, which sets it apart from the 0 of a root without changes.
  EXPECT_EQ(result, -1);
}

TEST_F(varobj_test, floating_object_keeps_its_name_when_its_type_changes)
{
  load("mi_vars");
  console("set $t = 1");
  varobj *var = make("f", "$t", varobj_floating_frame);
  ASSERT_NE(var, nullptr);
  // Set now so that the end of the test can show the format passing to the replacement object.
  set_varobj_format(var, varobj_hexadecimal);
  console("set $t = 2");
  std::vector<varobj *> changed;
  varobj *handle = var;
  EXPECT_EQ(varobj_update(&handle, &changed), 1);
  EXPECT_EQ(handle, var);
  console("set $t = nest");
  // A result of -2 means the type changed and handle now leads to a new object under the old name.
  // From here on var serves only as an address to compare with.
  EXPECT_EQ(varobj_update(&handle, &changed), -2);
  EXPECT_NE(handle, var);
  EXPECT_EQ(find_varobj_by_name("f"), handle);
  EXPECT_EQ(varobj_type_text(handle), "struct outer");
  EXPECT_EQ(varobj_num_children(handle), 3);
  EXPECT_EQ(varobj_format(handle), varobj_hexadecimal);
  EXPECT_EQ(varobj_list(), std::vector<varobj *>{handle});
}

TEST_F(varobj_test, failures_never_leave_the_engine)
{
  load("mi_vars");
  // These calls are not wrapped in succeeds(): an error that escaped would end the test instead of
  // giving null.
  EXPECT_EQ(make("p", "1 +"), nullptr);
  EXPECT_EQ(make("q", "int"), nullptr);
  EXPECT_EQ(make("r", "nosuchname"), nullptr);
  // An unreadable pointer's target: the object exists with its error set.
  varobj *null_pointer = make("z", "*(int *) 0");
  ASSERT_NE(null_pointer, nullptr);
  EXPECT_EQ(null_pointer->error, 1);
  // The type is known without reading memory, so it survives where the value does not.
  EXPECT_EQ(varobj_type_text(null_pointer), "int");
  EXPECT_EQ(assign_to_varobj(null_pointer, "1"), 0);
  EXPECT_EQ(varobj_value_text(null_pointer), std::nullopt);
  std::vector<varobj *> changed;
  // Old and new value are both unreadable, which counts as equal, so nothing has changed.
  EXPECT_EQ(varobj_update(&null_pointer, &changed), 0);
  // The three failed creations must have left no entry behind.
  EXPECT_EQ(varobj_list(), std::vector<varobj *>{null_pointer});
  written();
}

// The commands' records, under both versions of the output.
TEST_F(varobj_test, commands_write_their_records)
{
  load("mi_vars");
  struct row {
    const char *line;
    const char *records;
  };
  // The rows run in order against one registry. The first needs it empty, v must exist before its
  // format is set, and the duplicate is refused because of the earlier row. A failing command
  // writes its message twice, as a log record and inside ^error. A lone -x after -var-delete is
  // taken as an object name, but with v behind it as an option.
  const row mi_rows[] = {
      {"-var-update *", "^done,changelist=[]\n"},
      {"-var-create v * ten", "^done,name=\"v\",numchild=\"10\",type=\"int [10]\"\n"},
      {"-var-create 1x * ten",
       "&\"mi_cmd_var_create: name of object must begin with a letter\\n\"\n"
       "^error,msg=\"mi_cmd_var_create: name of object must begin with a letter\"\n"},
      {"-var-create w 0xzz ten", "&\"Invalid number \\\"0xzz\\\".\\n\"\n"
                                 "^error,msg=\"Invalid number \\\"0xzz\\\".\"\n"},
      {"-var-create v * ten",
       "&\"Duplicate variable object name\\n\"\n^error,msg=\"Duplicate variable object name\"\n"},
      {"-var-set-format v d", "^done,format=\"decimal\"\n"},
      {"-var-set-format v h", "^done,format=\"hexadecimal\"\n"},
      {"-var-show-format v", "^done,format=\"hexadecimal\"\n"},
      {"-var-info-expression v", "^done,lang=\"C\",exp=\"ten\"\n"},
      {"-var-show-attributes v", "^done,attr=\"noneditable\"\n"},
      {"-var-evaluate-expression v", "^done,value=\"[10]\"\n"},
      {"-var-create c * counter", "^done,name=\"c\",numchild=\"0\",type=\"int\"\n"},
      {"-var-list-children c", "^done,numchild=\"0\"\n"},
      {"-var-assign c", "&\"mi_cmd_var_assign: Usage: NAME EXPRESSION.\\n\"\n"
                        "^error,msg=\"mi_cmd_var_assign: Usage: NAME EXPRESSION.\"\n"},
      {"-var-delete -c", "&\"mi_cmd_var_delete: Missing required argument after '-c': variable "
                         "object name\\n\"\n^error,msg=\"mi_cmd_var_delete: Missing required "
                         "argument after '-c': variable object name\"\n"},
      {"-var-delete -x", "&\"mi_cmd_var_delete: Illegal variable object name\\n\"\n"
                         "^error,msg=\"mi_cmd_var_delete: Illegal variable object name\"\n"},
      {"-var-delete -x v", "&\"mi_cmd_var_delete: Invalid option.\\n\"\n"
                           "^error,msg=\"mi_cmd_var_delete: Invalid option.\"\n"},
      {"-var-info-type nosuch",
       "&\"Variable object not found\\n\"\n^error,msg=\"Variable object not found\"\n"},
  };
  for (const row &r : mi_rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(run(r.line), std::string(r.records) + "(wyr) \n");
  }
  EXPECT_TRUE(run("-var-list-children v")
                  .starts_with("^done,numchild=\"10\",children=[child={name=\"v.0\",exp=\"0\","
                               "numchild=\"0\",type=\"int\"},child={name=\"v.1\""));
  // A child has its own format.
  EXPECT_EQ(run("-var-evaluate-expression v.9"), "^done,value=\"9\"\n(wyr) \n");
  // The -c form deletes the children only; v itself is still needed under mi1 below.
  EXPECT_EQ(run("-var-delete -c v"), "^done,ndeleted=\"10\"\n(wyr) \n");

  console("set $a = 0");
  console("set $b = 0");
  run("-var-create a * $a");
  run("-var-create b * $b");
  console("set $a = 1");
  console("set $b = 2");
  // The later root b comes first although $a was set first, and the unchanged v and c are left
  // out.
  EXPECT_EQ(run("-var-update *"),
            "^done,changelist=[{name=\"b\",in_scope=\"true\",type_changed=\"false\"},"
            "{name=\"a\",in_scope=\"true\",type_changed=\"false\"}]\n(wyr) \n");

  // Under mi1 the changelist is one tuple with repeated fields instead of a list of tuples. The
  // variables get new values first, because the update above has already consumed the earlier
  // changes.
  switch_interpreter(interp_lookup("mi1"));
  console("set $a = 3");
  console("set $b = 4");
  EXPECT_EQ(run("-var-update *"),
            "^done,changelist={name=\"b\",in_scope=\"true\",type_changed=\"false\","
            "name=\"a\",in_scope=\"true\",type_changed=\"false\"}\n(wyr) \n");
  EXPECT_TRUE(run("-var-list-children v").starts_with("^done,numchild=\"10\",children={child={"));
  for (varobj *root : varobj_list())
    delete_varobj_tree(root, nullptr, false);
  // With no roots left mi1 writes an empty tuple, where mi writes an empty list.
  EXPECT_EQ(run("-var-update *"), "^done,changelist={}\n(wyr) \n");
  switch_interpreter(mi);
}

}  // namespace
