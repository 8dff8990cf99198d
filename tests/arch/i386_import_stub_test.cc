// Import stubs: a jump through a memory slot is one only when a minimal
// symbol "__imp_..." or "_imp_..." labels the slot; then the answer is 1
// for a name question and the slot's contents otherwise.

#include "i386_vector_fixture.h"

#include "core/cleanups.h"
#include "objfile-lib/kaz.h"
#include "support/obstack.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symtab_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr core_addr stub = 0x1000;
constexpr core_addr slot = 0x3010;

class i386_import_stub_fixture : public i386_vector_fixture {
protected:
  void SetUp() override
  {
    i386_vector_fixture::SetUp();
    // jmp *0x3010, and the slot holding the imported function's address.
    const unsigned char code[] = {0xFF, 0x25, 0x10, 0x30, 0x00, 0x00, 0x90, 0x90};
    test_memory(stub, code, sizeof code);
    const unsigned char target[] = {0x78, 0x56, 0x34, 0x12};
    test_memory(slot, target, sizeof target);
  }
  void TearDown() override
  {
    while (object_files != nullptr)
      destroy_objfile(object_files);
    i386_vector_fixture::TearDown();
  }

  // An objfile whose data section 0x3000-0x4000 has one symbol NAME at
  // the slot.
  void label_slot(const char *name)
  {
    objfile *file = objfile_with_text_and_data(&text_section, &data_section);
    begin_minimal_symbol_collection();
    cleanup_entry *back_to = defer_minimal_symbol_discard();
    add_minimal_symbol_full(name, slot, msym_data, 0, 1, &data_section, file);
    install_collected_minimal_symbols(file);
    run_cleanups(back_to);
  }

  kaz_section text_section{};
  kaz_section data_section{};
};

struct stub_case {
  const char *label;  // null: no symbol at the slot
  core_addr name_answer;
  core_addr target_answer;
};

TEST_F(i386_import_stub_fixture, OnlyAnImportSlotMakesAStub)
{
  const std::vector<stub_case> cases = {
      {nullptr, 0, 0},
      {"__imp_puts", 1, 0x12345678},
      {"_imp__puts", 1, 0x12345678},
      {"imp_puts", 0, 0},
      {"puts", 0, 0},
  };
  for (const stub_case &c : cases) {
    SCOPED_TRACE(c.label ? c.label : "(no symbol)");
    while (object_files != nullptr)
      destroy_objfile(object_files);
    if (c.label != nullptr)
      label_slot(c.label);
    EXPECT_EQ(i386_skip_import_stub(stub, 1), c.name_answer);
    EXPECT_EQ(i386_skip_import_stub(stub, 0), c.target_answer);
  }
}

TEST_F(i386_import_stub_fixture, OtherCodeIsNoStub)
{
  label_slot("__imp_puts");
  EXPECT_EQ(i386_skip_import_stub(0, 1), 0u);
  EXPECT_EQ(i386_skip_import_stub(stub + 6, 1), 0u);
  EXPECT_EQ(i386_skip_import_stub(stub + 1, 1), 0u);
  EXPECT_EQ(catch_kind([] { i386_skip_import_stub(0x500, 0); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), "Cannot access memory at address 0x500");
}

}  // namespace
