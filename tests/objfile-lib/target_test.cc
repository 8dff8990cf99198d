// The vector list and its data words, the NLM vector's choice of
// operations, the choice of a vector by name, configuration pattern or
// "ZUBTARGET", the default vector, and assigning an output file's format.

#include "objfile-lib/kaz.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/nlm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sets or clears an environment variable for one scope.
class env_guard {
public:
  // Saves the present value before changing it. The name is kept as a pointer, so it must outlive
  // the guard; the tests pass literals.
  env_guard(const char *name, const char *value) : name_(name)
  {
    // The text is copied into a string because the setenv or unsetenv below may invalidate what
    // getenv returned.
    if (const char *old = std::getenv(name))
      old_ = old, had_ = true;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Puts the variable back at the end of the scope, also when an ASSERT leaves the test early.
  ~env_guard()
  {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  const char *name_;
  std::string old_;
  // Tells a variable that was set to an empty text from one that was not set, which old_ alone
  // cannot do.
  bool had_ = false;
};

struct vector_words {
  const char *name;
  kaz_format_family family;
  kaz_byte_order data_order;
  kaz_byte_order header_order;
  std::uint32_t object_flags_mask;
  std::uint32_t section_flags_mask;
  char prefix;
  char pad;
  std::uint16_t name_max;
};

TEST(target_list, eleven_vectors_in_search_order_with_their_data_words)
{
  using fam = kaz_format_family;
  using order = kaz_byte_order;
  // The rows stand in the order of the list, because the test compares them by index; a new vector
  // needs its row at the same position.
  const std::vector<vector_words> expected = {
      {"elf32-i386", fam::elf, order::little, order::little, 0x1ff, 0xe20d027f, 0, '/', 15},
      {"nlm32-i386", fam::nlm, order::little, order::little, 0xbf, 0x257, 0, '/', 15},
      {"coff-i386", fam::coff, order::little, order::little, 0x1bf, 0x267, 0, '/', 15},
      {"a.out-i386", fam::aout, order::little, order::little, 0x1ff, 0x267, '_', ' ', 15},
      {"elf32-little", fam::elf, order::little, order::little, 0x1ff, 0xe20d027f, 0, '/', 15},
      {"elf32-big", fam::elf, order::big, order::big, 0x1ff, 0xe20d027f, 0, '/', 15},
      {"srec", fam::srec, order::unknown, order::unknown, 0x1bf, 0x2e7, 0, ' ', 16},
      {"symbolsrec", fam::srec, order::unknown, order::unknown, 0x1bf, 0x2e7, 0, ' ', 16},
      {"tekhex", fam::tekhex, order::unknown, order::unknown, 0x1bf, 0x2e7, 0, ' ', 16},
      {"binary", fam::none, order::unknown, order::unknown, 0x2, 0x2f3, 0, ' ', 16},
      {"ihex", fam::ihex, order::unknown, order::unknown, 0, 0x203, 0, ' ', 16},
  };
  // The length counts the closing null as well, so eleven vectors give 12. It is an ASSERT because
  // the loop below indexes the list by the number of rows.
  ASSERT_EQ(kaz_target_list_length, expected.size() + 1);
  EXPECT_EQ(kaz_target_list[expected.size()], nullptr);
  for (std::size_t i = 0; i < expected.size(); i++) {
    const kaz_target_vector *v = kaz_target_list[i];
    const vector_words &e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(v->vector_name, e.name);
    EXPECT_EQ(v->format_family, e.family);
    EXPECT_EQ(v->data_order, e.data_order);
    EXPECT_EQ(v->header_order, e.header_order);
    EXPECT_EQ(v->object_flags_mask, e.object_flags_mask);
    EXPECT_EQ(v->section_flags_mask, e.section_flags_mask);
    EXPECT_EQ(v->symbol_prefix_char, e.prefix);
    EXPECT_EQ(v->archive_pad_char, e.pad);
    EXPECT_EQ(v->archive_name_max, e.name_max);

    // Order 1 reads little-endian, orders 0 and 2 big-endian, for data and
    // headers alike.
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Vectors of unknown order count as big-endian here, so srec and binary are expected to read
    // the bytes 1, 2 as 0x0102.
    bool little = e.data_order == order::little;
    EXPECT_EQ(v->load16(bytes), little ? 0x0201 : 0x0102);
    EXPECT_EQ(v->hdr_load32(bytes), little ? 0x04030201u : 0x01020304u);
    EXPECT_EQ(v->load64(bytes), little ? 0x0807060504030201u : 0x0102030405060708u);
    unsigned char stored[2];
    // Storing is checked by its first byte: 0x0102 puts 2 first in little-endian order and 1 first
    // in big-endian order.
    v->hdr_store16(0x0102, stored);
    EXPECT_EQ(stored[0], little ? 2 : 1);

    // Only the two plain ELF vectors name each other as alternatives. The others, elf32-i386
    // included, must have none.
    const kaz_target_vector *twin = std::strcmp(e.name, "elf32-little") == 0 ? &kaz_elf32_big_vector
                                    : std::strcmp(e.name, "elf32-big") == 0  ? &kaz_elf32_little_vector
                                                                             : nullptr;
    EXPECT_EQ(v->alternative_vector, twin);
  }
}

TEST(target_list, names_come_in_list_order)
{
  const char **names = kaz_target_names();
  ASSERT_NE(names, nullptr);
  std::vector<std::string> got;
  for (const char **n = names; *n != nullptr; n++)
    got.push_back(*n);
  // The caller frees the array of pointers but not the names in it. They have been copied into
  // got, so the comparison does not need the array.
  std::free(names);
  EXPECT_EQ(got, (std::vector<std::string>{"elf32-i386", "nlm32-i386", "coff-i386", "a.out-i386",
                                           "elf32-little", "elf32-big", "srec", "symbolsrec",
                                           "tekhex", "binary", "ihex"}));
}

TEST(target_list, search_finds_the_first_vector_the_predicate_accepts)
{
  // A nonzero answer accepts the vector. The test is on the declared order, so srec, whose order
  // is unknown, is passed over although it reads big-endian.
  auto big_endian = [](const kaz_target_vector *v, void *) -> int {
    return v->data_order == kaz_byte_order::big;
  };
  EXPECT_EQ(kaz_search_targets(big_endian, nullptr), &kaz_elf32_big_vector);
  auto never = [](const kaz_target_vector *, void *) -> int { return 0; };
  EXPECT_EQ(kaz_search_targets(never, nullptr), nullptr);
}

// Until their formats exist these vectors decline to read any file, refuse
// to build or write one and have no dynamic symbols or core data.
TEST(target_list, the_nlm_vector_takes_the_nlm_operations_and_refuses_the_rest)
{
  // The tables of the vector are indexed by format, so the checks can compare the object, archive
  // and core slots one by one.
  const kaz_target_vector &v = kaz_nlm32_i386_vector;
  EXPECT_EQ(v.format_recognizer[kaz_format_object], &nlm_recognize_object);
  EXPECT_EQ(v.format_initializer[kaz_format_object], &nlm_new_object);
  EXPECT_EQ(v.contents_writer[kaz_format_object], &nlm_write_object);
  EXPECT_EQ(v.format_recognizer[kaz_format_archive], &kaz_recognize_archive);
  EXPECT_EQ(v.symtab_space, &nlm_symtab_space);
  EXPECT_EQ(v.read_reloc_table, &nlm_read_reloc_table);
  EXPECT_EQ(v.store_section_contents, &nlm_store_section_contents);
  EXPECT_EQ(v.read_contents, &kaz_generic_read_contents);
  EXPECT_EQ(v.format_backend, &nlm_i386_backend);
  EXPECT_EQ(v.new_link_table, &generic_link_table_create);
  EXPECT_EQ(v.split_link_section, &generic_split_link_section);
  // A blank file with nothing but its vector is enough, as the operations called below are
  // expected to refuse.
  kaz_file file{};
  file.file_vector = &v;
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(v.format_recognizer[kaz_format_core](&file), nullptr);
  // Declining to recognise a file is reported as a wrong format, while being asked to create one,
  // just below, is a bad operation.
  EXPECT_EQ(kaz_last_error(), kaz_err_wrong_format);
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(v.format_initializer[kaz_format_core](&file));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  // Cleared once for the two calls that follow; the code is read after the second.
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(v.dyn_symtab_space(&file), -1);
  EXPECT_EQ(v.read_dyn_relocs(&file, nullptr, nullptr), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  // Having no line numbers or headers is an ordinary answer, null or 0, unlike the -1 of the
  // dynamic symbol calls.
  EXPECT_EQ(v.line_numbers(&file, nullptr), nullptr);
  EXPECT_EQ(v.headers_size(&file, false), 0);
}

struct find_case {
  const char *name;
  const char *expected;  // null: no vector
};

TEST(find_target, exact_names_then_configuration_patterns)
{
  // A name is first compared with the vector names in full and then with the configuration
  // patterns, whose order decides when several match. "elf32-i386x" fits neither: a vector name
  // with something after it is not a match.
  const std::vector<find_case> cases = {
      {"srec", "srec"},
      {"a.out-i386", "a.out-i386"},
      {"i686-pc-netware", "elf32-i386"},         // its own row
      {"i486-pc-sysv4.2", "elf32-i386"},         // a row without a vector takes the next one's
      {"i386-none-coff", "coff-i386"},           // a coff row matches before "-none-"
      {"i386-none-elf", "elf32-i386"},
      {"i586-none-rtems", "elf32-i386"},         // the rtems rows come before "-none-"
      {"i386-pc-sco3.2v5.0coff", "coff-i386"},   // the first row beats the sco rows
      {"i386-pc-sco3.2v5.0", "elf32-i386"},
      {"i386-pc-sco3.2", "coff-i386"},
      {"i686-pc-msdos", "a.out-i386"},
      {"i386-pc-aout", "a.out-i386"},
      {"i386-pc-beoself", "elf32-i386"},
      {"i686-pc-linux-zub", "elf32-i386"},
      {"i786-pc-linux-zub", nullptr},
      {"m68k-foo", nullptr},
      {"", nullptr},
      {"elf32-i386x", nullptr},
  };
  for (const find_case &c : cases) {
    SCOPED_TRACE(c.name);
    kaz_record_error(kaz_err_none);
    const kaz_target_vector *v = kaz_find_target(c.name);
    if (c.expected == nullptr) {
      EXPECT_EQ(v, nullptr);
      // The text is checked for each failing name, the empty one included, after the error was
      // cleared above.
      EXPECT_STREQ(kaz_error_text(kaz_last_error()), "Invalid kaz target");
    } else {
      ASSERT_NE(v, nullptr);
      EXPECT_STREQ(v->vector_name, c.expected);
    }
  }
  EXPECT_EQ(kaz_find_target(nullptr), nullptr);
}

TEST(choose_target, null_and_default_take_the_default_vector)
{
  // Removes any ZUBTARGET set in the shell that runs the tests, which would otherwise choose the
  // vector.
  env_guard no_target("ZUBTARGET", nullptr);
  // The cast gives both elements the type const char *, without which the list would have no
  // common type to deduce.
  for (const char *name : {static_cast<const char *>(nullptr), "default"}) {
    kaz_file file{};
    EXPECT_EQ(kaz_choose_target(name, &file), &kaz_elf32_i386_vector);
    EXPECT_EQ(file.file_vector, &kaz_elf32_i386_vector);
    EXPECT_TRUE(file.vector_defaulted);
  }
}

TEST(choose_target, zubtarget_names_the_vector_of_a_null_name)
{
  env_guard srec("ZUBTARGET", "srec");
  kaz_file file{};
  // Set beforehand so that the check below proves the call cleared it. A vector named by the
  // environment does not count as defaulted.
  file.vector_defaulted = true;
  EXPECT_EQ(kaz_choose_target(nullptr, &file), &kaz_srec_vector);
  EXPECT_EQ(file.file_vector, &kaz_srec_vector);
  EXPECT_FALSE(file.vector_defaulted);
  // An explicit name still wins over the environment.
  EXPECT_EQ(kaz_choose_target("ihex", &file), &kaz_ihex_vector);
}

TEST(choose_target, an_unknown_name_leaves_the_vector)
{
  kaz_file file{};
  // Starts from a vector that is not the default, so that both an overwrite and a fall back to the
  // default would show.
  file.file_vector = &kaz_tekhex_vector;
  EXPECT_EQ(kaz_choose_target("m68k-foo", &file), nullptr);
  EXPECT_EQ(file.file_vector, &kaz_tekhex_vector);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_target);
}

TEST(choose_target, the_default_can_be_changed)
{
  env_guard no_target("ZUBTARGET", nullptr);
  EXPECT_TRUE(kaz_choose_default_target("elf32-i386"));
  // A refused name must leave the default chosen before it in place, which the next line checks.
  EXPECT_FALSE(kaz_choose_default_target("m68k-foo"));
  EXPECT_EQ(kaz_default_vectors[0], &kaz_elf32_i386_vector);
  // A configuration name is accepted as well as a vector name; this one leads to the a.out vector.
  EXPECT_TRUE(kaz_choose_default_target("i386-pc-msdos"));
  kaz_file file{};
  EXPECT_EQ(kaz_choose_target(nullptr, &file), &kaz_aout_i386_vector);
  // The default belongs to the whole process, so it is put back for other tests, which expect
  // elf32-i386.
  EXPECT_TRUE(kaz_choose_default_target("elf32-i386"));
  EXPECT_EQ(kaz_default_vectors[0], &kaz_elf32_i386_vector);
}

TEST(format_names, four_formats_and_invalid)
{
  EXPECT_STREQ(kaz_format_name(kaz_format_unknown), "unknown");
  EXPECT_STREQ(kaz_format_name(kaz_format_object), "object");
  EXPECT_STREQ(kaz_format_name(kaz_format_archive), "archive");
  EXPECT_STREQ(kaz_format_name(kaz_format_core), "core");
  // 4 is the first value past the known formats and 7 lies further out; both must give a text and
  // not read beyond the names.
  EXPECT_STREQ(kaz_format_name(static_cast<kaz_format>(4)), "invalid");
  EXPECT_STREQ(kaz_format_name(static_cast<kaz_format>(7)), "invalid");
}

// The state of a file before the call, the format asked for, and the result, error and format
// expected afterwards.
struct assign_case {
  const char *name;
  const kaz_target_vector *vector;
  kaz_direction direction;
  kaz_format current;
  kaz_format requested;
  bool result;
  kaz_error_code code;  // kaz_err_none: nothing recorded
  kaz_format after;
};

TEST(assign_format, output_files_get_their_format_from_the_initialiser)
{
  const auto object = kaz_format_object;
  const auto archive = kaz_format_archive;
  const auto unknown = kaz_format_unknown;
  // An unset direction is accepted like writing, but both ways of opening for reading are refused.
  // Asking for the format the file already has succeeds, and asking for another one fails without
  // recording an error. Where the initialiser refuses, the format must go back to unknown.
  const std::vector<assign_case> cases = {
      {"binary object", &kaz_binary_vector, kaz_direction_write, unknown, object, true, kaz_err_none, object},
      {"initialiser refuses", &kaz_coff_i386_vector, kaz_direction_write, unknown, object, false, kaz_err_bad_operation, unknown},
      {"no direction yet", &kaz_binary_vector, kaz_direction_none, unknown, object, true, kaz_err_none, object},
      {"opened for reading", &kaz_binary_vector, kaz_direction_read, unknown, object, false, kaz_err_bad_operation, unknown},
      {"opened read-write", &kaz_binary_vector, kaz_direction_read_write, unknown, object, false, kaz_err_bad_operation, unknown},
      {"already that format", &kaz_elf32_i386_vector, kaz_direction_write, object, object, true, kaz_err_none, object},
      {"already another format", &kaz_binary_vector, kaz_direction_write, object, archive, false, kaz_err_none, object},
      {"current format invalid", &kaz_binary_vector, kaz_direction_write, static_cast<kaz_format>(5), object, false, kaz_err_bad_operation, static_cast<kaz_format>(5)},
      // Out of the initialisers' range: refused, never called.
      {"requested format invalid", &kaz_binary_vector, kaz_direction_write, unknown, static_cast<kaz_format>(9), false, kaz_err_bad_operation, unknown},
  };
  for (const assign_case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new file for each case, since a successful call leaves the format set.
    kaz_file file{};
    file.file_vector = c.vector;
    file.open_direction = c.direction;
    file.file_format = c.current;
    kaz_record_error(kaz_err_none);
    EXPECT_EQ(kaz_assign_format(&file, c.requested), c.result);
    // With the error cleared first, kaz_err_none here means that the call recorded nothing, which
    // matters for the case that fails silently.
    EXPECT_EQ(kaz_last_error(), c.code);
    EXPECT_EQ(file.file_format, c.after);
  }
}

} // namespace
