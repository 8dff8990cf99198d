// The link model's symbol entry: the action table met by sequences of
// symbols (weak and strong, commons, absolutes, references), wrapped
// lookups, indirect loops, warnings that fire once, constructor names, and
// the undefined list and link orders.

#include "objfile-lib/kaz.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The hooks below append here. The constructor of link_fixture clears it, so a test that builds a
// fixture per case starts each case with an empty log.
std::vector<std::string> calls;

// A std::string cannot be built from a null pointer, so a missing name or text is logged as
// "(null)".
std::string text(const char *s) { return s == nullptr ? "(null)" : s; }

bool log_multiple(kaz_link_context *, const char *name, kaz_file *, kaz_section *,
                  kaz_vma old_value, kaz_file *, kaz_section *, kaz_vma new_value)
{
  calls.push_back("multiple " + text(name) + " " + std::to_string(old_value) + " "
                  + std::to_string(new_value));
  return true;
}
// Kinds are logged as their numbers: "clash s 5:4 3:0" is a common (5) of size 4 meeting a
// definition (3), whose size is given as 0. Renumbering kaz_link_kind would change the expected
// strings.
bool log_clash(kaz_link_context *, const char *name, kaz_file *, kaz_link_kind old_kind,
               kaz_vma old_size, kaz_file *, kaz_link_kind new_kind, kaz_vma new_size)
{
  calls.push_back("clash " + text(name) + " " + std::to_string(old_kind) + ":"
                  + std::to_string(old_size) + " " + std::to_string(new_kind) + ":"
                  + std::to_string(new_size));
  return true;
}
bool log_set(kaz_link_context *, kaz_link_entry *entry, unsigned code, kaz_file *, kaz_section *,
             kaz_vma)
{
  calls.push_back("set " + text(entry->root.name) + " " + std::to_string(code));
  return true;
}
bool log_constructor(kaz_link_context *, bool is_constructor, const char *name, kaz_file *,
                     kaz_section *, kaz_vma)
{
  calls.push_back(std::string(is_constructor ? "constructor " : "destructor ") + name);
  return true;
}
bool log_warning(kaz_link_context *, const char *warning, const char *name, kaz_file *,
                 kaz_section *, kaz_vma)
{
  calls.push_back("warning " + text(warning) + " " + text(name));
  return true;
}
bool log_notice(kaz_link_context *, const char *name, kaz_file *, kaz_section *, kaz_vma)
{
  calls.push_back("notice " + text(name));
  return true;
}
// Fills the slots that these tests do not expect to be called. A call does not stop the link; it
// shows as an extra line when a test compares the log.
template <typename... Args>
bool unexpected(kaz_link_context *, Args...)
{
  calls.push_back("unexpected hook");
  return true;
}

// Positional, so the entries must follow the order of the members of kaz_link_hooks; a null slot
// would be a crash rather than a log line.
constexpr kaz_link_hooks logging_hooks = {
    unexpected,   log_multiple, log_clash,  log_set,    log_constructor, log_warning,
    unexpected,   unexpected,   unexpected, unexpected, log_notice,
};

// A file with a ".data" section and a link table over the generic entries.
struct link_fixture {
  kaz_file *file = kaz_new_file_record();
  kaz_section *data = nullptr;
  kaz_link_context context{};
  link_fixture()
  {
    // The record was not opened from a file on disk, so no format recognition chooses a vector for
    // it and it is set by hand.
    file->file_vector = &kaz_elf32_i386_vector;
    file->file_name = "x.o";
    data = kaz_make_section_or_existing(file, ".data");
    context.hooks = &logging_hooks;
    context.link_table = generic_link_table_create(file);
    context.input_files = file;
    calls.clear();
    kaz_test::reports.clear();
  }
  ~link_fixture()
  {
    // The reverse of the constructor: the table was made on the file and is freed while the file
    // still exists.
    generic_link_table_free(context.link_table);
    kaz_delete_file_record(file);
  }
  // STRING is the target's name for an indirect symbol and the message for a warning. The last
  // argument is null, so the resulting entry has to be fetched with entry(); the wrapping test
  // calls the function directly because it wants the entry at once.
  bool add(const char *name, std::uint32_t flags, kaz_section *section, kaz_vma value,
           const char *string = nullptr, bool collect = false)
  {
    return _kaz_generic_link_add_one_symbol(&context, file, name, flags, section, value, string,
                                            false, collect, nullptr);
  }
  // With FOLLOW false the entry of that very name is returned, even if it is an indirection or a
  // warning; with true, the entry it leads to.
  kaz_link_entry *entry(const char *name, bool follow = false)
  {
    return kaz_link_lookup(context.link_table, name, false, false, follow);
  }
  // The last entry of the undefined list has no successor, so it is recognized as the tail. A
  // definition that is referred to later is marked by pointing at itself, like "d" in the list
  // test below, and counts as referenced without being on the list.
  bool referenced(const kaz_link_entry *entry) const
  {
    return entry->undefined_next != nullptr || entry == context.link_table->undefined_tail;
  }
};

// One symbol of a sequence: its flags and where it lies.
enum where { undefined, defined_here, absolute, common };
struct symbol_step {
  std::uint32_t flags;
  where place;
  kaz_vma value;
};

struct action_case {
  const char *title;
  std::vector<symbol_step> steps;
  kaz_link_kind kind;
  // Compared just for the kinds link_defined and link_common; the zeros in the rows that end
  // undefined are not checked.
  kaz_vma value;  // def_value or common_size
  std::vector<std::string> calls;
  // Last and with a default, so that a row needing no flags can leave it out.
  std::uint32_t link_flags = 0;
};

// References use the same flags: 0 with the place undefined is a strong reference, weak with
// undefined a weak one.
constexpr std::uint32_t strong = SYM_GLOBAL;
constexpr std::uint32_t weak = SYM_WEAK;

TEST(LinkActions, SequencesOfOneNameEndAsTheTableSays)
{
  // The hook lines belong to the outcome. Two commons report a clash in either order although the
  // larger size, 64, simply wins, while a weak definition beside a strong one and a repeated equal
  // absolute value report nothing.
  const std::vector<action_case> cases = {
      {"weak after strong is ignored", {{strong, defined_here, 4}, {weak, defined_here, 8}},
       link_defined, 4, {}},
      {"strong after weak replaces it", {{weak, defined_here, 4}, {strong, defined_here, 8}},
       link_defined, 8, {}},
      {"a second strong definition is reported",
       {{strong, defined_here, 4}, {strong, defined_here, 8}}, link_defined, 4,
       {"multiple s 4 8"}},
      {"allowed multiple definitions are not reported",
       {{strong, defined_here, 4}, {strong, defined_here, 8}}, link_defined, 4, {},
       kaz_link_flags::allow_multiple_definition},
      {"the same absolute value twice is accepted",
       {{strong, absolute, 16}, {strong, absolute, 16}}, link_defined, 16, {}},
      {"different absolute values are reported", {{strong, absolute, 16}, {strong, absolute, 17}},
       link_defined, 16, {"multiple s 16 17"}},
      {"a definition over a common reports the clash",
       {{strong, common, 4}, {strong, defined_here, 12}}, link_defined, 12, {"clash s 5:4 3:0"}},
      {"a common after a definition reports and changes nothing",
       {{strong, defined_here, 12}, {strong, common, 4}}, link_defined, 12, {"clash s 3:0 5:4"}},
      {"commons 4 then 64 grow to 64", {{strong, common, 4}, {strong, common, 64}}, link_common,
       64, {"clash s 5:4 5:64"}},
      {"commons 64 then 4 keep 64", {{strong, common, 64}, {strong, common, 4}}, link_common, 64,
       {"clash s 5:64 5:4"}},
      {"undefined then defined at 8", {{0, undefined, 0}, {strong, defined_here, 8}},
       link_defined, 8, {}},
      {"a reference to a definition keeps it", {{strong, defined_here, 8}, {0, undefined, 0}},
       link_defined, 8, {}},
      {"a weak reference stays weak", {{weak, undefined, 0}}, link_undefined_weak, 0, {}},
      {"a weak reference after a strong one stays strong",
       {{0, undefined, 0}, {weak, undefined, 0}}, link_undefined, 0, {}},
  };
  for (const action_case &c : cases) {
    SCOPED_TRACE(c.title);
    // A new fixture per case, so that "s" starts out unknown to the table and the log is empty.
    link_fixture f;
    f.context.link_flags = c.link_flags;
    for (const symbol_step &step : c.steps) {
      // The section tells the linker what kind of symbol it gets: the shared pseudo sections stand
      // for undefined, absolute and common, and only defined_here uses a section of the file.
      kaz_section *section = step.place == undefined  ? &kaz_und_section
                             : step.place == absolute ? &kaz_abs_section
                             : step.place == common   ? &kaz_com_section
                                                      : f.data;
      // The add succeeds even for a duplicate definition: the clash goes to the hook, which
      // returns true.
      ASSERT_TRUE(f.add("s", step.flags, section, step.value));
    }
    kaz_link_entry *entry = f.entry("s");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->link_kind, c.kind);
    if (c.kind == link_defined) {
      EXPECT_EQ(entry->u.def.def_value, c.value);
    } else if (c.kind == link_common) {
      EXPECT_EQ(entry->u.common.common_size, c.value);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(LinkActions, CommonsTakeTheLargerSymbolsSectionAndAlignment)
{
  link_fixture f;
  kaz_section *bss = kaz_make_section_or_existing(f.file, ".bss");
  ASSERT_TRUE(f.add("c", strong, &kaz_com_section, 4));
  kaz_link_entry *entry = f.entry("c");
  kaz_section *common = entry->u.common.common_info->section;
  ASSERT_NE(common, nullptr);
  // The symbol was added with the shared kaz_com_section, but the entry holds a section named
  // COMMON, whose only flag is the one for allocation.
  EXPECT_STREQ(common->section_name, "COMMON");
  EXPECT_EQ(common->section_flags, SECTION_ALLOC);
  // The exponent follows from the size: 4 bytes are 2 to the 2nd.
  EXPECT_EQ(entry->u.common.common_info->align_log2, 2u);
  // A larger common in the file's own section moves the common there.
  bss->section_flags |= SECTION_IS_COMMON;
  ASSERT_TRUE(f.add("c", strong, bss, 64));
  EXPECT_EQ(entry->u.common.common_info->section, bss);
  // 64 is 2 to the 6th, yet 4 is expected: the alignment derived from a size stops at 16 bytes.
  EXPECT_EQ(entry->u.common.common_info->align_log2, 4u);
  // A smaller one changes nothing.
  ASSERT_TRUE(f.add("c", strong, &kaz_com_section, 8));
  EXPECT_EQ(entry->u.common.common_info->section, bss);
  EXPECT_EQ(entry->u.common.common_size, 64u);
}

TEST(LinkActions, UndefinedThenDefinedStaysReferencedOnTheList)
{
  link_fixture f;
  ASSERT_TRUE(f.add("u", 0, &kaz_und_section, 0));
  // A second undefined name, so that u is not the tail and is found on the list by its link.
  ASSERT_TRUE(f.add("other", 0, &kaz_und_section, 0));
  kaz_link_entry *u = f.entry("u");
  EXPECT_EQ(f.context.link_table->undefined_head, u);
  EXPECT_EQ(u->u.undef.first_referrer, f.file);
  ASSERT_TRUE(f.add("u", strong, f.data, 8));
  EXPECT_EQ(u->link_kind, link_defined);
  EXPECT_EQ(u->u.def.def_section, f.data);
  EXPECT_TRUE(f.referenced(u));
  // A definition nobody referred to is not referenced; a reference marks it
  // without putting it on the list.
  ASSERT_TRUE(f.add("d", strong, f.data, 0));
  kaz_link_entry *d = f.entry("d");
  EXPECT_FALSE(f.referenced(d));
  ASSERT_TRUE(f.add("d", 0, &kaz_und_section, 0));
  // Pointing at itself marks d as referenced. The tail is still "other", and a walk from
  // undefined_head does not reach d.
  EXPECT_EQ(d->undefined_next, d);
  EXPECT_EQ(f.context.link_table->undefined_tail, f.entry("other"));
}

TEST(LinkActions, WrappedNamesLeadToTheirWrappers)
{
  link_fixture f;
  kaz_hash_table wrap{};
  ASSERT_TRUE(kaz_hash_setup(&wrap, kaz_hash_new_entry));
  // The name in this table is what switches wrapping on for malloc; it is entered without the
  // __wrap_ prefix.
  kaz_hash_lookup(&wrap, "malloc", true, true);
  f.context.wrap_table = &wrap;
  kaz_link_entry *slot = nullptr;
  // Only references are redirected: malloc becomes __wrap_malloc and __real_malloc becomes malloc.
  // The definition of malloc added further down keeps its own name, so it satisfies __real_malloc
  // and leaves the wrapper undefined.
  ASSERT_TRUE(_kaz_generic_link_add_one_symbol(&f.context, f.file, "malloc", 0, &kaz_und_section,
                                               0, nullptr, false, false, &slot));
  EXPECT_STREQ(slot->root.name, "__wrap_malloc");
  // Reset so that the next check cannot pass on the entry that the previous call stored.
  slot = nullptr;
  ASSERT_TRUE(_kaz_generic_link_add_one_symbol(&f.context, f.file, "__real_malloc", 0,
                                               &kaz_und_section, 0, nullptr, false, false, &slot));
  EXPECT_STREQ(slot->root.name, "malloc");
  slot = nullptr;
  ASSERT_TRUE(_kaz_generic_link_add_one_symbol(&f.context, f.file, "malloc", strong, f.data, 0,
                                               nullptr, false, false, &slot));
  EXPECT_STREQ(slot->root.name, "malloc");
  EXPECT_EQ(slot->link_kind, link_defined);
  EXPECT_EQ(f.entry("__wrap_malloc")->link_kind, link_undefined);
  kaz_hash_release(&wrap);
}

TEST(LinkActions, AnIndirectionLoopFailsAndARepeatIsSilent)
{
  link_fixture f;
  kaz_report_fn old_hook = kaz_install_report_hook(kaz_test::capture_report);
  ASSERT_TRUE(f.add("A", SYM_INDIRECT, &kaz_ind_section, 0, "B"));
  EXPECT_EQ(f.entry("A")->link_kind, link_indirect);
  // The target was not in the table before; making A indirect enters it as an undefined symbol
  // that a later input can define.
  EXPECT_EQ(f.entry("B")->link_kind, link_undefined);
  // The same name with the same target again is accepted without a hook call or a report.
  ASSERT_TRUE(f.add("A", SYM_INDIRECT, &kaz_ind_section, 0, "B"));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(kaz_test::reports.empty());
  // B to A would close the circle with A to B, so this add has to fail and report just once.
  EXPECT_FALSE(f.add("B", SYM_INDIRECT, &kaz_ind_section, 0, "A"));
  ASSERT_EQ(kaz_test::reports.size(), 1u);
  EXPECT_EQ(kaz_test::reports[0], "x.o: indirect symbol `B' to `A' is a loop");
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "Invalid operation");
  // A reference to the indirect name lands on its target.
  ASSERT_TRUE(f.add("A", 0, &kaz_und_section, 0));
  EXPECT_EQ(f.entry("A", true), f.entry("B"));
  kaz_install_report_hook(old_hook);
}

// An indirection to itself, or one that closes a longer chain, would
// make every later reference to the name follow it for ever.
TEST(LinkActions, AnIndirectionToItselfOrAroundAChainFails)
{
  struct loop_case {
    const char *name;
    std::vector<std::pair<const char *, const char *>> chain;
    const char *report;
  };
  const loop_case cases[] = {
      {"itself", {{"A", "A"}}, "x.o: indirect symbol `A' to `A' is a loop"},
      {"three", {{"A", "B"}, {"B", "C"}, {"C", "A"}}, "x.o: indirect symbol `C' to `A' is a loop"},
  };
  for (const loop_case &c : cases) {
    SCOPED_TRACE(c.name);
    link_fixture f;
    kaz_report_fn old_hook = kaz_install_report_hook(kaz_test::capture_report);
    // The pairs before the last have to be accepted, since only the last closes the loop: C to A
    // in the case of three names. With a single pair this loop does not run, and the
    // self-reference is the add that must fail.
    for (std::size_t i = 0; i + 1 < c.chain.size(); i++)
      ASSERT_TRUE(f.add(c.chain[i].first, SYM_INDIRECT, &kaz_ind_section, 0, c.chain[i].second));
    EXPECT_FALSE(f.add(c.chain.back().first, SYM_INDIRECT, &kaz_ind_section, 0,
                       c.chain.back().second));
    ASSERT_EQ(kaz_test::reports.size(), 1u);
    EXPECT_EQ(kaz_test::reports[0], c.report);
    EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
    // A later reference to the first name ends.
    ASSERT_TRUE(f.add("A", 0, &kaz_und_section, 0));
    kaz_install_report_hook(old_hook);
  }
}

TEST(LinkActions, AReferencePushedDownAnIndirection)
{
  link_fixture f;
  ASSERT_TRUE(f.add("A", 0, &kaz_und_section, 0));
  ASSERT_TRUE(f.add("A", SYM_INDIRECT, &kaz_ind_section, 0, "B"));
  // A was referenced before it became an indirection. The reference moves to B, which is now
  // undefined and on the list itself.
  kaz_link_entry *b = f.entry("B");
  EXPECT_EQ(b->link_kind, link_undefined);
  EXPECT_TRUE(f.referenced(b));
  // Defining through the indirection is a multiple definition.
  ASSERT_TRUE(f.add("A", strong, f.data, 4));
  // The old value is logged as 0, as A is an indirection and has no value of its own; 4 is the
  // value of the refused definition.
  EXPECT_EQ(calls, std::vector<std::string>{"multiple A 0 4"});
}

TEST(LinkActions, AWarningFiresOnceAtTheFirstLaterReference)
{
  link_fixture f;
  ASSERT_TRUE(f.add("w", SYM_WARNING, f.data, 0, "do not use w"));
  kaz_link_entry *warning = f.entry("w");
  // Nothing has referred to w yet, so its entry becomes a warning that waits in front of the real
  // symbol. A lookup that follows passes through it.
  ASSERT_EQ(warning->link_kind, link_warning);
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(f.add("w", 0, &kaz_und_section, 0));
  ASSERT_TRUE(f.add("w", 0, &kaz_und_section, 0));
  // Two references but one line: the first uses the warning up. The line holds the message "do not
  // use w" and then the name.
  EXPECT_EQ(calls, std::vector<std::string>{"warning do not use w w"});
  EXPECT_EQ(f.entry("w", true)->link_kind, link_undefined);
  // A later definition goes through to the real entry.
  ASSERT_TRUE(f.add("w", strong, f.data, 4));
  EXPECT_EQ(f.entry("w", true)->link_kind, link_defined);
}

TEST(LinkActions, AWarningForAReferencedNameReportsAtOnce)
{
  link_fixture f;
  ASSERT_TRUE(f.add("w", strong, f.data, 0));
  // This reference decides the outcome: it marks the defined entry as referenced, so the warning
  // added next is given at once.
  ASSERT_TRUE(f.add("w", 0, &kaz_und_section, 0));
  ASSERT_TRUE(f.add("w", SYM_WARNING, f.data, 0, "careful"));
  EXPECT_EQ(calls, std::vector<std::string>{"warning careful w"});
  // The message has been delivered, so the entry is not turned into a warning and stays a plain
  // definition.
  EXPECT_EQ(f.entry("w")->link_kind, link_defined);
}

TEST(LinkActions, ConstructorNamesAreRecordedInCollectMode)
{
  struct name_case {
    const char *name;
    const char *call;
  };
  const name_case cases[] = {
      {"__GLOBAL_$I$foo", "constructor __GLOBAL_$I$foo"},
      {"_GLOBAL_.D.bar", "destructor _GLOBAL_.D.bar"},
      {"_GLOBALx$I$foo", nullptr},
      {"_GLOBAL_X", nullptr},
      {"GLOBAL_$I$foo", nullptr},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.name);
    link_fixture f;
    ASSERT_TRUE(f.add(c.name, strong, f.data, 0, nullptr, true));
    if (c.call == nullptr)
      EXPECT_TRUE(calls.empty());
    else
      EXPECT_EQ(calls, std::vector<std::string>{c.call});
  }
  // Without collect mode nothing is recorded.
  link_fixture f;
  ASSERT_TRUE(f.add("__GLOBAL_$I$foo", strong, f.data, 0));
  EXPECT_TRUE(calls.empty());
}

TEST(LinkActions, AStrongConstructorOverAWeakOneFailsTheAdd)
{
  link_fixture f;
  ASSERT_TRUE(f.add("_GLOBAL_$I$foo", weak, f.data, 0, nullptr, true));
  // For an ordinary name a strong definition quietly replaces a weak one. Here the weak one has
  // already been handed to the constructor hook, so the add fails and the hook is not called a
  // second time.
  EXPECT_FALSE(f.add("_GLOBAL_$I$foo", strong, f.data, 0, nullptr, true));
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "Bad value");
  EXPECT_EQ(calls, std::vector<std::string>{"constructor _GLOBAL_$I$foo"});
}

TEST(LinkActions, SetElementsAndNoticesReachTheirHooks)
{
  link_fixture f;
  f.context.link_flags = kaz_link_flags::notice_all;
  ASSERT_TRUE(f.add("__set", SYM_CONSTRUCTOR, f.data, 4));
  // The order is part of the check: the notice comes before the set element is recorded.
  EXPECT_EQ(calls, (std::vector<std::string>{"notice __set", "set __set 334"}));
}

TEST(LinkOrders, AppendedOrdersAreCountedByKind)
{
  link_fixture f;
  kaz_link_order *first = kaz_append_link_order(f.file, f.data);
  kaz_link_order *second = kaz_append_link_order(f.file, f.data);
  kaz_link_order *third = kaz_append_link_order(f.file, f.data);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(f.data->first_link_order, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(f.data->last_link_order, third);
  // A new order has no kind until the caller gives it one, so it does not count as a relocation.
  EXPECT_EQ(first->order_kind, order_none);
  second->order_kind = order_section_reloc;
  third->order_kind = order_symbol_reloc;
  // The count follows the chain from the order it is given. The first is still order_none and is
  // passed over; the section and symbol relocations make 2.
  EXPECT_EQ(kaz_count_reloc_link_orders(first), 2u);
}

TEST(LinkOrders, AnOutputSectionIsExcludedWithItsLastInput)
{
  link_fixture f;
  kaz_file *out = kaz_new_file_record();
  out->file_vector = &kaz_elf32_i386_vector;
  kaz_section *output = kaz_make_section_or_existing(out, ".data");
  kaz_section *other = kaz_make_section_or_existing(f.file, ".data.other");
  // Both input sections go to one output section, so excluding the first must leave the output in
  // place for the other.
  f.data->output_section_of = output;
  other->output_section_of = output;
  kaz_exclude_section_from_output(&f.context, f.data);
  EXPECT_NE(f.data->section_flags & SECTION_EXCLUDED, 0u);
  EXPECT_EQ(output->section_flags & SECTION_EXCLUDED, 0u);
  kaz_exclude_section_from_output(&f.context, other);
  EXPECT_NE(output->section_flags & SECTION_EXCLUDED, 0u);
  // The fixture's destructor deletes only its own file, so the output record is released here.
  kaz_delete_file_record(out);
}

}  // namespace
