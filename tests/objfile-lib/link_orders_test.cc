// Link orders and the generic final link through the library: fill
// patterns of data orders, reloc orders of a relocatable link, the
// relocatable-link mismatch, impossible order kinds, undefined references
// reported with their places, the output symbol array, and a link whose
// output symbols cannot be made.

#include "aout_image_builder.h"
#include "link_session.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using link_fixtures::file;
using namespace link_session;

// The output is built by hand here, section by section and order by order, so that a test can give
// one order to _kaz_default_link_order or the whole output to generic_link_final.
class link_orders : public link_test {
protected:
  // An output section of OUTPUT with contents, SIZE bytes at address 0.
  kaz_section *output_section(const char *name, std::uint32_t size)
  {
    kaz_section *section = kaz_make_section_or_existing(output, name);
    if (section == nullptr
        || !kaz_store_section_flags(output, section,
                                    SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS)
        || !kaz_store_section_size(output, section, size))
      return nullptr;
    return section;
  }

  // INPUT's section NAME goes whole to OUTPUT_SECTION at AT.
  kaz_link_order *place(kaz_file *input, const char *name, kaz_section *out, kaz_vma at)
  {
    kaz_section *section = kaz_find_section(input, name);
    if (section == nullptr)
      return nullptr;
    // The place is recorded twice, in the input section and in the order, and both take AT and the
    // section's stored size. They have to change together, or the two would disagree about where
    // the bytes lie.
    section->output_section_of = out;
    section->offset_in_output = at;
    section->final_size = section->stored_size;
    kaz_link_order *order = kaz_append_link_order(output, out);
    if (order == nullptr)
      return nullptr;
    order->order_kind = order_input_section;
    order->output_offset = at;
    order->size = section->stored_size;
    order->u.input_section = section;
    return order;
  }

  // Closes the output, written, and gives its bytes.
  std::string written_output(const std::string &path)
  {
    bool closed = kaz_close_file(output);
    // Cleared before the check, so that nothing later, finish_link included, meets a handle
    // already closed. A test can no longer use output after this call.
    output = nullptr;
    EXPECT_TRUE(closed);
    return link_fixtures::read_file(path);
  }
};

struct fill_case {
  const char *title;
  std::string pattern;
  std::uint32_t size;
  std::string expected;
};

TEST_F(link_orders, data_orders_repeat_their_pattern)
{
  // Ten bytes of "abc" are three full copies and the first byte of a fourth. The last two cases
  // are the edges: a pattern cut off at the order's size, and one of length zero, which has
  // nothing to repeat and must give zeros.
  const fill_case cases[] = {
      {"a 3-byte pattern over 10 bytes", "abc", 10, "abcabcabca"},
      {"a one-byte pattern", "\x7f", 4, "\x7f\x7f\x7f\x7f"},
      {"a pattern as long as the order", "wxyz", 4, "wxyz"},
      {"a pattern longer than the order", "wxyz", 3, "wxy"},
      {"no pattern at all fills with zeros", "", 5, std::string(5, '\0')},
  };
  for (const fill_case &c : cases) {
    SCOPED_TRACE(c.title);
    finish_link();
    start_link();
    std::string path = file("out_binary");
    kaz_section *data = output_section(".data", c.size);
    ASSERT_NE(data, nullptr);
    kaz_link_order *order = kaz_append_link_order(output, data);
    ASSERT_NE(order, nullptr);
    order->order_kind = order_data;
    order->size = c.size;
    // The order gets a pointer into the case's string, so that string has to live until the order
    // has been carried out; the array of cases outlives the whole loop.
    order->u.data.fill = reinterpret_cast<const unsigned char *>(c.pattern.data());
    order->u.data.fill_size = static_cast<unsigned>(c.pattern.size());
    ASSERT_TRUE(_kaz_default_link_order(output, &context, data, order));
    EXPECT_EQ(written_output(path), c.expected);
  }
}

TEST_F(link_orders, an_impossible_order_kind_ends_the_program)
{
  start_link();
  kaz_section *data = output_section(".data", 4);
  ASSERT_NE(data, nullptr);
  kaz_link_order *order = kaz_append_link_order(output, data);
  ASSERT_NE(order, nullptr);
  // The kind is left as kaz_append_link_order sets it, and that starting kind is the impossible
  // one: an order that was never filled in must end the program.
  order->size = 4;
  // In this style the child process runs the test again from its start, so it builds its own
  // output and order before it reaches the statement that dies.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        kaz_install_report_hook(kaz_default_report);
        _kaz_default_link_order(output, &context, data, order);
      },
               "internal error, aborting at linker line [0-9]+ in _kaz_default_link_order");
}

// An a.out input's ".bss" of 3.5 GB in an output ".bss": nothing is read
// or written for it, and nothing is allocated for its size.
TEST_F(link_orders, an_order_into_a_section_without_contents_writes_nothing)
{
  start_link();
  aout_image_builder b;
  b.text = std::string(4, '\x90');
  b.bss = 0xdc000000;
  kaz_file *input = open(link_fixtures::write("orders_big_bss.aout", b.build()), kaz_format_object);
  ASSERT_NE(input, nullptr);
  append_input(input);
  kaz_section *bss = kaz_make_section_or_existing(output, ".bss");
  ASSERT_NE(bss, nullptr);
  // SECTION_ALLOC alone makes this a section without contents. The output_section helper would add
  // SECTION_HAS_CONTENTS, so it cannot be used here.
  ASSERT_TRUE(kaz_store_section_flags(output, bss, SECTION_ALLOC));
  kaz_link_order *order = place(input, ".bss", bss, 0);
  ASSERT_NE(order, nullptr);
  EXPECT_TRUE(_kaz_default_link_order(output, &context, bss, order));
}

TEST_F(link_orders, a_relocatable_input_into_an_output_without_relocations_is_refused)
{
  start_link();
  context.link_flags = kaz_link_flags::relocatable_output;
  kaz_file *tn = open(file("tn.o"), kaz_format_object);
  ASSERT_NE(tn, nullptr);
  append_input(tn);
  kaz_section *text = output_section(".text", kaz_find_section(tn, ".text")->stored_size);
  ASSERT_NE(text, nullptr);
  kaz_link_order *order = place(tn, ".text", text, 0);
  ASSERT_NE(order, nullptr);
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(_kaz_default_link_order(output, &context, text, order));
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "File in wrong format");
  EXPECT_EQ(kaz_test::reports, (std::vector<std::string>{"Attempt to do relocateable link with "
                                                         "elf32-i386 input and binary output"}));
}

// A relocatable link of tn.o into an i386 ELF output through the generic
// final link, with a reloc order for 4 bytes after tn.o's ".data".
class reloc_orders : public link_orders {
protected:
  // Leaves the link ready for generic_link_final, which the tests call themselves because one of
  // them expects it to fail.
  void link_with_reloc_order(const char *target, kaz_vma addend)
  {
    start_link("elf32-i386");
    context.link_flags = kaz_link_flags::relocatable_output;
    kaz_file *tn = open(file("tn.o"), kaz_format_object);
    ASSERT_NE(tn, nullptr);
    append_input(tn);
    ASSERT_TRUE(generic_add_link_symbols(tn, &context));
    std::uint32_t text_size = kaz_find_section(tn, ".text")->stored_size;
    text = output_section(".text", text_size);
    // Twelve bytes are the eight of tn.o's ".data", placed at 0, and the order's four at offset 8.
    data = output_section(".data", 12);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(place(tn, ".text", text, 0), nullptr);
    ASSERT_NE(place(tn, ".data", data, 0), nullptr);
    kaz_link_order *order = kaz_append_link_order(output, data);
    ASSERT_NE(order, nullptr);
    order->order_kind = order_symbol_reloc;
    order->output_offset = 8;
    order->size = 4;
    // The order keeps only the address of the request, and the link reads it after this function
    // has returned. That is why the request is a member of the fixture and not a local variable.
    request = {KAZ_RELOC_32, {}, addend};
    request.target.symbol_name = target;
    order->u.reloc = &request;
  }

  kaz_section *text = nullptr;
  kaz_section *data = nullptr;
  kaz_link_reloc_request request{};
};

TEST_F(reloc_orders, a_symbol_reloc_order_becomes_one_relocation_with_its_addend_in_place)
{
  link_with_reloc_order("main", 0x1234);
  ASSERT_TRUE(generic_link_final(output, &context));
  // tn.o's two text relocations, and only the order's in ".data".
  EXPECT_EQ(text->reloc_total, 2u);
  ASSERT_EQ(data->reloc_total, 1u);
  const kaz_reloc *relocation = data->output_relocs[0];
  EXPECT_EQ(relocation->reloc_offset, 8u);
  // i386 ELF relocations have no addend field, so the addend goes into the section's bytes and
  // this one stays 0. The value 0x1234 is stored low byte first, as 34 12 00 00, and is the last
  // word looked for in the dump.
  EXPECT_EQ(relocation->reloc_addend, 0);
  EXPECT_STREQ(relocation->reloc_howto->howto_name, "R_386_32");
  EXPECT_STREQ((*relocation->reloc_symbol_slot)->symbol_name, "main");
  std::string path = file("out_elf32-i386");
  written_output(path);
  std::string dump = elf_test::run("llvm-readelf -x .data " + path);
  EXPECT_NE(dump.find("01000000 05000000 34120000"), std::string::npos) << dump;
  std::string relocs = elf_test::run("llvm-readelf -r " + path);
  // The pattern is the offset, two spaces and the start of the info word. That word is the symbol
  // index times 256 plus the type, so five leading zeros fit an index below 16: index 5 with type
  // 1 prints as 00000501.
  EXPECT_NE(relocs.find("00000008  00000"), std::string::npos) << relocs;
}

TEST_F(reloc_orders, a_reloc_order_for_a_symbol_not_in_the_output_is_unattached)
{
  link_with_reloc_order("nowhere", 0);
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(generic_link_final(output, &context));
  EXPECT_EQ(hook_log, (std::vector<std::string>{"unattached nowhere"}));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
}

TEST_F(link_orders, undefined_references_are_reported_at_their_fields)
{
  // The first hook lets the link go on and the second stops it, so the same input must succeed
  // once and fail once.
  for (auto hook : {log_undefined, refuse_undefined}) {
    finish_link();
    start_link();
    context.hooks = &logging_hooks;
    kaz_link_hooks hooks = logging_hooks;
    hooks.report_undefined = hook;
    context.hooks = &hooks;
    kaz_file *um = open(file("um.o"), kaz_format_object);
    ASSERT_NE(um, nullptr);
    append_input(um);
    ASSERT_TRUE(um->file_vector->add_link_symbols(um, &context));
    kaz_section *text = output_section(".text", kaz_find_section(um, ".text")->stored_size);
    ASSERT_NE(place(um, ".text", text, 0), nullptr);
    bool linked = generic_link_final(output, &context);
    if (hook == refuse_undefined) {
      EXPECT_FALSE(linked);
      continue;
    }
    EXPECT_TRUE(linked);
    // The offsets of the two calls' fields, as llvm-readelf lists them.
    std::vector<std::string> expected;
    // Word 0 of a relocation line is the offset in hex and word 4 the symbol name. The log has the
    // offset in decimal, so 0000000a must become 10. The size is tested first because shorter
    // lines have no w[4].
    for (const std::string &line :
         elf_test::lines_of(elf_test::run("llvm-readelf -r " + file("um.o")))) {
      std::vector<std::string> w = elf_test::words_of(line);
      if (w.size() >= 5 && (w[4] == "twice" || w[4] == "thrice"))
        expected.push_back("undefined " + w[4] + " um.o .text "
                           + std::to_string(std::stoul(w[0], nullptr, 16)) + " fatal");
    }
    // Without this check, a listing that gave no matching lines would agree with an empty log.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(hook_log, expected);
  }
}

// A copy of the binary vector whose new symbols cannot be made.
kaz_symbol *no_symbol(kaz_file *file)
{
  (void)file;
  kaz_record_error(kaz_err_no_memory);
  return nullptr;
}

TEST_F(link_orders, a_global_that_cannot_be_made_fails_the_link)
{
  // Being static, the copy outlives the test, so an early return from an ASSERT still leaves
  // output with a vector that exists. The shared kaz_binary_vector is not changed.
  static kaz_target_vector failing = kaz_binary_vector;
  failing.new_symbol = no_symbol;
  start_link();
  output->file_vector = &failing;
  kaz_file *tn = open(file("tn.o"), kaz_format_object);
  ASSERT_NE(tn, nullptr);
  append_input(tn);
  ASSERT_TRUE(tn->file_vector->add_link_symbols(tn, &context));
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(generic_link_final(output, &context));
  EXPECT_EQ(kaz_last_error(), kaz_err_no_memory);
  output->file_vector = &kaz_binary_vector;
}

TEST_F(link_orders, the_output_array_holds_every_symbol_and_one_null)
{
  std::string source;
  for (int i = 0; i < 300; i++)
    source += "int f" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n";
  std::string many = object("many.o", source.c_str());
  ASSERT_FALSE(many.empty());
  start_link();
  ASSERT_TRUE(add_object(many));
  ASSERT_TRUE(generic_link_final(output, &context));
  // 300 globals and the local file symbol never make it: debugging
  // symbols only go out with strip mode 0, which this is.
  ASSERT_GE(output->symbol_count, 300u);
  // The count leaves out the closing null: symbols take the indexes from 0 to symbol_count - 1,
  // and the slot at symbol_count must still be readable.
  for (unsigned i = 0; i < output->symbol_count; i++)
    ASSERT_NE(output->output_symbols[i], nullptr) << i;
  EXPECT_EQ(output->output_symbols[output->symbol_count], nullptr);
}

TEST_F(link_orders, generic_split_is_always_refused)
{
  // Passing null for both arguments shows that the refusal does not depend on what is passed.
  for (const kaz_target_vector *vector :
       {&kaz_binary_vector, &kaz_srec_vector, &kaz_symbolsrec_vector, &kaz_tekhex_vector,
        &kaz_ihex_vector, &kaz_nlm32_i386_vector, &kaz_elf32_little_vector,
        &kaz_elf32_big_vector, &kaz_coff_i386_vector, &kaz_aout_i386_vector})
    EXPECT_FALSE(vector->split_link_section(nullptr, nullptr)) << vector->vector_name;
}

} // namespace
