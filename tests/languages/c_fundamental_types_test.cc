// The C family's fundamental types by id: code, length from the current
// vector's bit sizes, flags and name, complex types with their part type,
// and the placeholder an unknown id gets; the start-up "c" record makes
// them.

#include "languages/language_state.h"
#include "languages/languages.h"

#include "core/capture_fixture.h"
#include "symtab/symtab_test_support.h"
#include "values/types.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Asks c_make_fundamental_type for types by number and compares each with a table whose lengths
// are worked out from the current vector. The fixture makes default_vector() current for each test
// and puts the earlier vector back afterwards, so the expected sizes do not depend on which test
// ran before. A second test empties the language registry, registers the C languages afresh and
// checks that the C record points at this same maker.
class c_fundamental_types : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    saved = current_wyrarch;
    current_wyrarch = default_vector();
  }
  void TearDown() override
  {
    current_wyrarch = saved;
    capture_fixture::TearDown();
  }
  wyrarch *saved = nullptr;
};

TEST_F(c_fundamental_types, each_id_has_its_row)
{
  struct row {
    int id;
    type_kind code;
    unsigned length;
    unsigned flags;
    const char *name;
  };
  const int short_bytes = wyrarch_short_bit(current_wyrarch) / 8;
  const int int_bytes = wyrarch_int_bit(current_wyrarch) / 8;
  const int long_long_bytes = wyrarch_long_long_bit(current_wyrarch) / 8;
  const int double_bytes = wyrarch_double_bit(current_wyrarch) / 8;
  // Lengths are in bytes, so a 32-bit int gives 32 / 8 = 4, while void, bool and the char types
  // are held at 1 whatever the vector says. Besides its name, plain char differs from signed char
  // only by TYPE_FLAG_NOSIGN.
  const row rows[] = {
      {0, TYPE_CODE_VOID, 1, 0, "void"},
      {1, TYPE_CODE_BOOL, 1, 0, "bool"},
      {2, TYPE_CODE_INT, 1, TYPE_FLAG_NOSIGN, "char"},
      {3, TYPE_CODE_INT, 1, 0, "signed char"},
      {4, TYPE_CODE_INT, 1, TYPE_FLAG_UNSIGNED, "unsigned char"},
      {6, TYPE_CODE_INT, static_cast<unsigned>(short_bytes), 0, "short"},
      {7, TYPE_CODE_INT, static_cast<unsigned>(short_bytes), TYPE_FLAG_UNSIGNED, "unsigned short"},
      {9, TYPE_CODE_INT, static_cast<unsigned>(int_bytes), 0, "int"},
      {10, TYPE_CODE_INT, static_cast<unsigned>(int_bytes), TYPE_FLAG_UNSIGNED, "unsigned int"},
      {15, TYPE_CODE_INT, static_cast<unsigned>(long_long_bytes), 0, "signed long long"},
      {18, TYPE_CODE_FLT, static_cast<unsigned>(double_bytes), 0, "double"},
      {21, TYPE_CODE_FLT, static_cast<unsigned>(2 * double_bytes), 0, "complex double"},
      {28, TYPE_CODE_TEMPLATE_ARG, 0, 0, "<template arg>"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    type *t = c_make_fundamental_type(nullptr, r.id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(type_code(t), r.code);
    EXPECT_EQ(t->length, r.length);
    EXPECT_EQ(type_flags(t), r.flags);
    EXPECT_STREQ(type_name(t), r.name);
  }
  // A complex type has the floating code and twice its part's length: 8-byte doubles give 16. The
  // part hangs off the target link.
  type *complex = c_make_fundamental_type(nullptr, 21);
  ASSERT_NE(type_target(complex), nullptr);
  EXPECT_STREQ(type_name(type_target(complex)), "double");
  EXPECT_EQ(type_target(complex)->length, static_cast<unsigned>(double_bytes));
  // Read before the unknown id is tried, so it shows that the known ids gave no warning.
  EXPECT_EQ(captured_err(), "");

  type *unknown = c_make_fundamental_type(nullptr, 23);
  EXPECT_EQ(type_code(unknown), TYPE_CODE_INT);
  EXPECT_EQ(unknown->length, static_cast<unsigned>(int_bytes));
  EXPECT_STREQ(type_name(unknown), "<?type?>");
  std::string err = captured_err();
  EXPECT_EQ(err.substr(err.find_first_not_of('\n')),
            "warning: internal error: no C/C++ fundamental type 23\n");
}

TEST_F(c_fundamental_types, the_c_record_makes_them)
{
  const language_registry_snapshot saved = snapshot_language_registry();
  clear_language_registry();
  init_c_languages();
  const language_definition *c = language_record_for_id(language_c);
  // The registry is shared by the whole process, so it is put back before the ASSERT below, which
  // would leave the test at once on failure. The record is still read after this, so it has to
  // outlive its registration.
  restore_language_registry(saved);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->create_fundamental_type, c_make_fundamental_type);
}

}  // namespace
