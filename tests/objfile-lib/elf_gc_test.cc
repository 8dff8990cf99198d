// Section garbage collection of the ELF linker: the sections it excludes
// against those ld.lld --gc-sections --print-gc-sections removes, groups
// kept whole, debugging and linker-made sections kept, no collection for
// relocatable output, virtual-table slots, and GOT offsets.

#include "objfile-lib/elf_i386_link.h"
#include "objfile-lib/kaz.h"
#include "elf_test_files.h"
#include "link_test_hooks.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using elf_test::file_ptr;

// Gates every test here, so a machine without clang or ld.lld skips them instead of failing. The
// tests that never run ld.lld are skipped with the rest.
bool have_tools() { return elf_test::have_tool("clang") && elf_test::have_tool("ld.lld"); }

constexpr const kaz_link_hooks &hooks = kaz_test::accepting_hooks;

// _start reaches only used_helper and used_data. chained_only does have a caller, but that caller,
// chain_root, is itself unreached, so both must go: being referenced is not enough, a section has
// to be reachable from a kept one.
const char gc_source[] = R"(
static int unused_static(int x) { return x * 3; }
int unused_global(int x) { return unused_static(x) + 1; }
int used_helper(int x) { return x + 2; }
int used_data = 4;
int unused_data = 7;
int unused_bss;
const char unused_text[] = "never read";
static int chained_only(void) { return 1; }
int chain_root(void) { return chained_only(); }
void _start(void)
{
  int status = used_helper(used_data);
  __asm__ volatile("int $0x80" : : "a"(1), "b"(status));
}
)";

// A group of two sections of which code reaches only one.
const char group_source[] = R"(
  .section .text.g,"axG",@progbits,g_group,comdat
  .globl g
g:
  ret
  .section .data.g,"awG",@progbits,g_group,comdat
  .long 9
  .text
  .globl _start
_start:
  call g
  ret
  .section .text.lonely,"ax",@progbits
lonely:
  ret
)";

// Freestanding mode lets the source supply its own _start, and -fno-pic keeps the references to
// its data direct instead of through the GOT. The caller's flags go in ahead of -c.
std::string object(const std::string &name, const std::string &source, const std::string &flags)
{
  return elf_test::build(name, "c", source, "clang -m32 -ffreestanding -fno-pic " + flags
                                                + " -c -o %o %s");
}

// A link of one object, which stands as both the output file and the only input. The constructor
// loads its symbols, the test may then record extra facts, and collect() runs last. The destructor
// body runs before the members are destroyed, so the link table is freed while its file is still
// open.
struct gc_link {
  file_ptr object;
  kaz_link_context context{};
  kaz_report_fn old_hook;

  explicit gc_link(const std::string &path, std::uint32_t flags = 0)
      : object(elf_test::open_object(path))
  {
    // Cleared so that a test reading the captured reports finds none left by an earlier test.
    kaz_test::reports.clear();
    old_hook = kaz_install_report_hook(kaz_test::capture_report);
    // The hook is already installed here and link_table is still null, so the destructor skips the
    // table but still puts the old hook back. Tests must check object for null before using the
    // link.
    if (object == nullptr)
      return;
    context.hooks = &hooks;
    context.link_flags = flags;
    context.link_table = object->file_vector->new_link_table(object.get());
    context.input_files = object.get();
    EXPECT_TRUE(object->file_vector->add_link_symbols(object.get(), &context));
  }
  ~gc_link()
  {
    if (context.link_table != nullptr)
      object->file_vector->free_link_table(context.link_table);
    kaz_install_report_hook(old_hook);
  }
  elf_link_entry *entry(const char *name)
  {
    return reinterpret_cast<elf_link_entry *>(
        kaz_link_lookup(context.link_table, name, false, false, true));
  }
  // Keeps the entry symbol's section and collects; the ALLOC sections
  // excluded, by name.
  std::set<std::string> collect()
  {
    elf_link_entry *start = entry("_start");
    EXPECT_NE(start, nullptr);
    // This is the root of the collection: whatever _start's section leads to stays as well. The
    // flag has to be set before the collector runs.
    start->link.u.def.def_section->section_flags |= SECTION_KEEP_IN_GC;
    EXPECT_TRUE(object->file_vector->link_gc_sections(object.get(), &context));
    std::set<std::string> excluded;
    // Excluded sections that take no memory at run time are passed over, so the set can be
    // compared with the list from ld.lld. Being a set of names, it holds two sections of the same
    // name once.
    for (kaz_section *s = object->section_list; s != nullptr; s = s->next_section)
      if ((s->section_flags & SECTION_EXCLUDED) != 0 && (s->section_flags & SECTION_ALLOC) != 0)
        excluded.insert(s->section_name);
    return excluded;
  }
};

// The sections ld.lld reports removing from OBJECT.
std::set<std::string> removed_by_lld(const std::string &object)
{
  bool ok = false;
  std::string out = elf_test::run("ld.lld -m elf_i386 -static --gc-sections --print-gc-sections -o "
                                      + elf_test::fixture_dir().file("gc.lld") + " " + object
                                      + " 2>&1",
                                  &ok);
  EXPECT_TRUE(ok) << out;
  std::set<std::string> removed;
  for (const std::string &line : elf_test::lines_of(out)) {
    // The name lies between ":(" and the last ")": a line ending in "gc.o:(.text.chain_root)"
    // yields ".text.chain_root". Searching for the closing one from the end keeps a name that
    // itself contains a parenthesis whole.
    std::size_t open = line.find(":(");
    std::size_t close = line.rfind(')');
    if (line.find("removing unused section") == std::string::npos || open == std::string::npos
        || close == std::string::npos)
      continue;
    removed.insert(line.substr(open + 2, close - open - 2));
  }
  return removed;
}

TEST(elf_gc, excludes_what_ld_lld_removes_and_keeps_debugging_sections)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  // One section per function and per variable lets each be dropped alone. -O0 keeps the small
  // static functions from being inlined away, and -g supplies the debugging sections that the loop
  // below checks.
  std::string path = object("gc.o", gc_source, "-O0 -g -fno-addrsig -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections");
  ASSERT_FALSE(path.empty());
  std::set<std::string> expected = removed_by_lld(path);
  // With an empty list the comparison below would also pass for a collector that removes nothing.
  ASSERT_FALSE(expected.empty());
  gc_link link(path);
  ASSERT_NE(link.object, nullptr);
  EXPECT_EQ(link.collect(), expected);
  for (kaz_section *s = link.object->section_list; s != nullptr; s = s->next_section) {
    // collect() leaves out sections without SECTION_ALLOC, so a dropped debugging section would
    // not show in its result and is looked for here.
    if ((s->section_flags & (SECTION_DEBUG_INFO | SECTION_LINKER_MADE)) != 0) {
      EXPECT_EQ(s->section_flags & SECTION_EXCLUDED, 0u) << s->section_name;
    }
  }
}

TEST(elf_gc, a_group_is_kept_whole_and_nothing_goes_from_relocatable_output)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string path =
      elf_test::build("gc_group.o", "s", group_source, "clang -m32 -c -o %o %s");
  ASSERT_FALSE(path.empty());
  {
    gc_link link(path);
    ASSERT_NE(link.object, nullptr);
    // No code refers to .data.g; it stays because it shares g_group with .text.g, which _start
    // calls.
    EXPECT_EQ(link.collect(), std::set<std::string>{".text.lonely"});
  }
  // Opens the object afresh, so exclusion flags set by the first link cannot carry over.
  gc_link relocatable(path, kaz_link_flags::relocatable_output);
  ASSERT_NE(relocatable.object, nullptr);
  EXPECT_EQ(relocatable.collect(), std::set<std::string>{});
}

// Two tables in one section: the child's slot 1 names f2, which no code
// uses, and the grandchild shares the child's usage.
const char vtable_source[] = R"(
  .text
  .globl _start
_start:
  movl $child, %eax
  movl $grandchild, %eax
  ret
  .section .text.f1,"ax",@progbits
f1:
  ret
  .section .text.f2,"ax",@progbits
f2:
  ret
  .section .text.f3,"ax",@progbits
f3:
  ret
  .section .data.vt,"aw",@progbits
  .globl child
  .type child,@object
  .size child,8
child:
  .long f1
  .long f2
  .globl grandchild
  .type grandchild,@object
  .size grandchild,8
grandchild:
  .long f1
  .long f3
)";

TEST(elf_gc, idle_virtual_table_slots_let_their_functions_go)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string path = elf_test::build("vtable.o", "s", vtable_source, "clang -m32 -c -o %o %s");
  ASSERT_FALSE(path.empty());
  gc_link link(path);
  ASSERT_NE(link.object, nullptr);
  kaz_file *file = link.object.get();
  kaz_section *tables = kaz_find_section(file, ".data.vt");
  elf_link_entry *child = link.entry("child");
  elf_link_entry *grandchild = link.entry("grandchild");
  ASSERT_NE(child, nullptr);
  ASSERT_NE(grandchild, nullptr);
  // Tables are named by their offset in the section: the one at 0, child, has no parent, and the
  // one at 8, grandchild, inherits from child. Only the slot at offset 0 is then marked used, so
  // the words at 4 and 12, naming f2 and f3, keep nothing alive although .data.vt itself stays.
  // All of this must be recorded before collect().
  EXPECT_TRUE(elf_gc_record_vtable_parent(file, tables, nullptr, 0));
  EXPECT_TRUE(elf_gc_record_vtable_parent(file, tables, child, 8));
  EXPECT_TRUE(elf_gc_record_vtable_entry(file, tables, child, 0));
  EXPECT_EQ(link.collect(), (std::set<std::string>{".text.f2", ".text.f3"}));
  // The grandchild took the child's usage, the same slots.
  EXPECT_EQ(grandchild->vtable_entries_used, child->vtable_entries_used);

  kaz_test::reports.clear();
  // The symbols of .data.vt start at 0 and 8, so none is found at offset 3 and the call fails.
  EXPECT_FALSE(elf_gc_record_vtable_parent(file, tables, child, 3));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  ASSERT_FALSE(kaz_test::reports.empty());
  EXPECT_NE(kaz_test::reports.back().find(": .data.vt+3: No symbol found for INHERIT"),
            std::string::npos)
      << kaz_test::reports.back();
}

TEST(elf_gc, recording_a_slot_grows_the_table_to_reach_it)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  std::string path = elf_test::build("vtable.o", "s", vtable_source, "clang -m32 -c -o %o %s");
  gc_link link(path);
  ASSERT_NE(link.object, nullptr);
  auto *fresh = reinterpret_cast<elf_link_entry *>(
      kaz_link_lookup(link.context.link_table, "fresh", true, true, false));
  // An undefined symbol has no definition to give the table's size, so the array must grow from
  // the recorded offsets alone.
  fresh->link.link_kind = link_undefined;
  kaz_section *text = kaz_find_section(link.object.get(), ".text");
  ASSERT_TRUE(elf_gc_record_vtable_entry(link.object.get(), text, fresh, 20));
  EXPECT_EQ(fresh->vtable_entries_size, 20u);
  // vtable_entries_used points at slot 0, one word past the start of the array, hence the step
  // back. Offset 20 is slot 20 / 4 = 5, which is words[6].
  auto *words = static_cast<std::uint32_t *>(fresh->vtable_entries_used) - 1;
  // The done word, then slots 0 to 5.
  EXPECT_EQ(std::vector<std::uint32_t>(words, words + 7),
            (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 1}));
  // A later slot keeps what was marked.
  ASSERT_TRUE(elf_gc_record_vtable_entry(link.object.get(), text, fresh, 32));
  // The pointer is fetched again because growing the array may have moved it. Offset 32 is slot 8,
  // so words[9] is now set beside words[6].
  words = static_cast<std::uint32_t *>(fresh->vtable_entries_used) - 1;
  EXPECT_EQ(std::vector<std::uint32_t>(words, words + 10),
            (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 1, 0, 0, 1}));
}

TEST(elf_gc, got_offsets_follow_the_counts)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or ld.lld missing";
  const char source[] = R"(
  .text
  .globl _start
_start:
  movl a@GOT(%ebx), %eax
  movl b@GOT(%ebx), %eax
  movl local@GOT(%ebx), %eax
  ret
  .data
local:
  .long 1
  .globl a
a:
  .long 2
  .globl b
b:
  .long 3
)";
  // Without relaxation the assembler emits the plain GOT relocation for these loads, not the
  // relaxable kind.
  std::string path = elf_test::build("got.o", "s", source,
                                     "clang -m32 -c -Wa,-mrelax-relocations=no -o %o %s");
  gc_link link(path);
  ASSERT_NE(link.object, nullptr);
  // No collection runs first, so the counts are those taken while the constructor added the
  // symbols.
  ASSERT_TRUE(elf_gc_assign_got_offsets(link.object.get(), &link.context));
  // ".got.plt" is separate, so offsets start at 0: the local first.
  std::set<std::int32_t> offsets{link.entry("a")->got, link.entry("b")->got};
  // Entries are 4 bytes and the local holds offset 0, leaving 4 and 8. A set is compared because
  // it does not matter which of a and b comes first.
  EXPECT_EQ(offsets, (std::set<std::int32_t>{4, 8}));
  // A symbol that no GOT relocation names gets -1, since 0 is a valid offset.
  EXPECT_EQ(link.entry("_start")->got, -1);
}

} // namespace
