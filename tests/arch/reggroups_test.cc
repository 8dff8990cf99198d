// Register groups: the default membership rule over registers of every
// kind (unnamed, integer, float, vector, pseudo), the standard list a
// vector without groups of its own shows, a builder's own list, and the
// printed table.

#include "arch/reggroups.h"
#include "arch_test_world.h"

#include "core/capture_fixture.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz_arch.h"
#include "values/types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Value-initialization zeroes the members not set here, so a test type carries only its code and
// its flags.
type_core core_of(type_kind code, unsigned flags)
{
  type_core core{};
  core.code = code;
  core.flags = flags;
  return core;
}

// The type keeps the address of its core, not a copy. The cores are therefore namespace-scope
// objects, which live as long as the types that point to them.
type type_of(unsigned length, type_core *core)
{
  type made{};
  made.length = length;
  made.core = core;
  return made;
}

type_core int_core = core_of(TYPE_CODE_INT, 0);
type_core float_core = core_of(TYPE_CODE_FLT, 0);
// A vector of floats has the array code, so it belongs to the vector group but not to the float
// group.
type_core float_vector_core = core_of(TYPE_CODE_ARRAY, TYPE_FLAG_VECTOR);
// Has the float code and the vector flag together, and so belongs to both groups; it shows that
// the two rules are independent.
type_core flagged_float_core = core_of(TYPE_CODE_FLT, TYPE_FLAG_VECTOR);
type int_type = type_of(4, &int_core);
type float_type = type_of(10, &float_core);
type float_vector_type = type_of(16, &float_vector_core);
type flagged_float_type = type_of(8, &flagged_float_core);

// Raw registers 0-4, pseudo registers 5-6.
struct sample_register {
  const char *name;
  type *value_type;
};
// The index is the register number, which the accessors in make() and the constants of the
// membership test rely on. Both ways of having no name occur: an empty string at 3 and a null
// pointer at 6.
const sample_register sample_registers[] = {
    {"r0", &int_type},          {"f0", &float_type},         {"v0", &float_vector_type},
    {"", &int_type},            {"vf", &flagged_float_type}, {"pf", &float_type},
    {nullptr, &float_type}};
constexpr int sample_raw_count = 5;

class reggroups_fixture : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    arch_world::register_arch_test_world();
    saved_current = current_wyrarch;
  }

  void TearDown() override
  {
    // The saved vector is put back before the test's own are freed, so current_wyrarch cannot be
    // left pointing at one of them.
    current_wyrarch = saved_current;
    for (wyrarch *arch : made)
      wyrarch_free(arch);
    capture_fixture::TearDown();
  }

  // A vector with the sample registers, still being built (as a builder
  // sees it) or already installed.
  wyrarch *make(bool installed)
  {
    arch_selection_info info = arch_world::i386_request(1);
    wyrarch *arch = new_wyrarch(&info, nullptr);
    // Five raw and two pseudo registers make the numbers 0 to 6, exactly the rows of
    // sample_registers. The accessors index the table without a check, so the counts and the table
    // must change together.
    set_wyrarch_num_regs(arch, sample_raw_count);
    set_wyrarch_num_pseudo_regs(arch, 2);
    set_wyrarch_register_name(arch, [](int regnum) { return sample_registers[regnum].name; });
    set_wyrarch_register_type(arch, [](wyrarch *, int regnum) { return sample_registers[regnum].value_type; });
    // The flag is set by hand, so the vector counts as installed without becoming the current one.
    arch->installed = installed ? 1 : 0;
    // Recorded at once, so that TearDown frees the vector even when the test stops early. Tests
    // must not free it themselves.
    made.push_back(arch);
    return arch;
  }

  static std::string printed(wyrarch *arch)
  {
    // The stream goes also when printing fails.
    std::unique_ptr<ui_file, void (*)(ui_file *)> stream(new_memory_stream(), delete_stream);
    print_register_groups(arch, stream.get());
    return stream_to_string(stream.get());
  }

  std::vector<wyrarch *> made;

private:
  wyrarch *saved_current = nullptr;
};

struct membership_case {
  int regnum;
  register_group *group;
  int member;
};

TEST_F(reggroups_fixture, DefaultMembershipFollowsNameTypeAndRawness)
{
  wyrarch *arch = make(true);
  // A group that the default rule does not know: no register is a member, as with the system
  // group.
  register_group *own = new_register_group("own", user_register_group);
  const int r0 = 0, f0 = 1, v0 = 2, unnamed = 3, vf = 4, pf = 5, nameless = 6;
  const std::vector<membership_case> cases = {
      // "all" holds every named register, pseudo ones too, and nothing else.
      {r0, reggroup_all, 1}, {pf, reggroup_all, 1}, {unnamed, reggroup_all, 0}, {nameless, reggroup_all, 0},
      {r0, reggroup_general, 1}, {f0, reggroup_general, 0}, {v0, reggroup_general, 0},
      {vf, reggroup_general, 0}, {unnamed, reggroup_general, 0},
      // Float follows the type's own code, vector the type's flag.
      {f0, reggroup_float, 1}, {pf, reggroup_float, 1}, {v0, reggroup_float, 0}, {vf, reggroup_float, 1},
      {r0, reggroup_float, 0},
      {v0, reggroup_vector, 1}, {vf, reggroup_vector, 1}, {f0, reggroup_vector, 0},
      // A call saves and restores the raw registers only.
      {r0, reggroup_save, 1}, {f0, reggroup_restore, 1}, {vf, reggroup_save, 1}, {pf, reggroup_save, 0},
      {pf, reggroup_restore, 0}, {unnamed, reggroup_save, 0},
      {r0, reggroup_system, 0}, {f0, reggroup_system, 0}, {r0, own, 0}, {pf, own, 0},
  };
  for (const membership_case &c : cases)
    EXPECT_EQ(wyrarch_register_reggroup_p(arch, c.regnum, c.group), c.member)
        << "register " << c.regnum << " in " << c.group->name;
}

TEST_F(reggroups_fixture, VectorWithoutGroupsOfItsOwnListsTheStandardSeven)
{
  // No group is added, so the printed table shows the fallback list, in its fixed order and with
  // the type of each group.
  wyrarch *arch = make(true);
  EXPECT_EQ(printed(arch), " Group      Type      \n"
                           " general    user      \n"
                           " float      user      \n"
                           " system     user      \n"
                           " vector     user      \n"
                           " all        user      \n"
                           " save       internal  \n"
                           " restore    internal  \n");
}

TEST_F(reggroups_fixture, BuilderGroupsReplaceTheStandardSetInTheirOrder)
{
  wyrarch *arch = make(false);
  register_group *wide = new_register_group("wide", user_register_group);
  add_arch_register_group(arch, wide);
  add_arch_register_group(arch, reggroup_save);
  arch->installed = 1;
  // Adding still works after installation and appends: "general" comes third, behind the two added
  // during the build. The array from reggroups() ends with a null pointer, which is checked as its
  // fourth entry.
  add_arch_register_group(arch, reggroup_general);
  register_group *const *groups = reggroups(arch);
  EXPECT_EQ(groups[0], wide);
  EXPECT_EQ(groups[1], reggroup_save);
  EXPECT_EQ(groups[2], reggroup_general);
  EXPECT_EQ(groups[3], nullptr);
  EXPECT_EQ(printed(arch), " Group      Type      \n"
                           " wide       user      \n"
                           " save       internal  \n"
                           " general    user      \n");
  // Another vector keeps the standard set.
  EXPECT_EQ(reggroups(make(true))[0], reggroup_general);
}

TEST_F(reggroups_fixture, BadGroupsAreInternalErrors)
{
  wyrarch *arch = make(true);
  clear_captured();
  EXPECT_EQ(catch_kind([&] { add_arch_register_group(arch, nullptr); }), RETURN_ERROR);
  EXPECT_NE(captured_err().find("add_group: Assertion `group != NULL' failed."), std::string::npos)
      << captured_err();
  wyrarch *odd = make(false);
  // Type 7 is neither user nor internal. Adding the group raises no error; the bad type is found
  // only when the table is printed, so the test has to print to see it.
  add_arch_register_group(odd, new_register_group("odd", 7));
  odd->installed = 1;
  // Drops the assertion text of the first half, so that the check below sees only what printing
  // reported.
  clear_captured();
  EXPECT_EQ(catch_kind([&] { printed(odd); }), RETURN_ERROR);
  EXPECT_NE(captured_err().find("internal-error: bad switch"), std::string::npos) << captured_err();
}

}  // namespace
