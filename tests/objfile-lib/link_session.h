// What the library-level linker tests share: a log the hooks and a member
// check write to, and a fixture that opens inputs and makes a link into a
// fresh output through the generic linker's table.
#pragma once

#include "link_fixtures.h"
#include "objfile-lib/kaz.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace link_session {

using link_fixtures::file;

// Lines arrive in call order from the hooks below and from logged_member_check. SetUp and
// finish_link both empty the log, so a test has to compare it before it calls finish_link.
inline std::vector<std::string> hook_log;

inline bool log_member_needed(kaz_link_context *, kaz_file *member, const char *name)
{
  hook_log.push_back(std::string("needed ") + member->file_name + " " + name);
  return true;
}
inline bool log_clash(kaz_link_context *, const char *name, kaz_file *, kaz_link_kind, kaz_vma,
               kaz_file *, kaz_link_kind, kaz_vma size)
{
  hook_log.push_back(std::string("clash ") + name + " " + std::to_string(size));
  return true;
}
// Only the last component of the file's path is logged, so expectations do not depend on the
// fixture directory: an undefined f at address 4 gives "undefined f x.o .text 4", with " fatal"
// added when the flag is set.
inline bool log_undefined(kaz_link_context *, const char *name, kaz_file *file, kaz_section *section,
                   kaz_vma address, bool fatal)
{
  hook_log.push_back(std::string("undefined ") + name + " "
                     + std::filesystem::path(file->file_name).filename().string() + " "
                     + section->section_name + " " + std::to_string(address)
                     + (fatal ? " fatal" : ""));
  return true;
}
inline bool log_unattached(kaz_link_context *, const char *name, kaz_file *, kaz_section *, kaz_vma)
{
  hook_log.push_back(std::string("unattached ") + name);
  return true;
}
// Accepts whatever parameters follow the context, so one template fits slots of different types;
// the arguments are deduced from the function pointer being initialized.
template <typename... Args>
inline bool quiet(kaz_link_context *, Args...)
{
  return true;
}
// Takes the parameters of log_undefined, so a test can put it in that slot of its own table to see
// a link whose undefined hook returns false. It logs nothing.
inline bool refuse_undefined(kaz_link_context *, const char *, kaz_file *, kaz_section *, kaz_vma, bool)
{
  return false;
}

// The initializer is positional: log_undefined must stay seventh and log_unattached tenth of the
// eleven, in the order of the members of kaz_link_hooks.
inline constexpr kaz_link_hooks logging_hooks = {
    log_member_needed, quiet,         log_clash, quiet,          quiet, quiet,
    log_undefined,     quiet,         quiet,     log_unattached, quiet,
};

// The search's member check with a line in the log for every member it is
// asked about.
inline bool logged_member_check(kaz_file *member, kaz_link_context *context, bool *needed)
{
  // Logged before the check runs, so a member that turns out not to be needed leaves its line too.
  hook_log.push_back(std::string("check ") + member->file_name);
  return generic_member_check(member, context, needed);
}

class link_test : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!link_fixtures::have_tools())
      GTEST_SKIP() << "clang or the llvm tools missing";
    ASSERT_TRUE(link_fixtures::build());
    hook_log.clear();
    kaz_test::reports.clear();
    // Stays null when SetUp ends early, and TearDown then leaves the installed hook alone.
    previous_hook = kaz_install_report_hook(kaz_test::capture_report);
  }
  void TearDown() override
  {
    // GoogleTest calls TearDown after a skipped or failed SetUp as well; finish_link copes because
    // it tests its pointers for null and walks an empty list.
    finish_link();
    if (previous_hook != nullptr)
      kaz_install_report_hook(previous_hook);
  }

  // Frees the table and closes every file of the link; the output is not
  // written.
  void finish_link()
  {
    // The table goes first, while the output it was made for and the inputs its entries can name
    // are still open.
    if (context.link_table != nullptr)
      generic_link_table_free(context.link_table);
    if (output != nullptr) {
      output->file_vector->on_close(output);
      kaz_close_file_only(output);
    }
    for (auto f = files.rbegin(); f != files.rend(); ++f)
      kaz_close_file(*f);
    // With these reset, a second call finds nothing to free, so a test can end one link, start
    // another and leave the last to TearDown.
    files.clear();
    output = nullptr;
    last_input = nullptr;
    context = {};
    hook_log.clear();
    kaz_test::reports.clear();
  }

  // A link into a fresh output of VECTOR, its table made by the generic
  // linker.
  void start_link(const char *vector = "binary")
  {
    output = kaz_openw(file(std::string("out_") + vector).c_str(), vector);
    // A failed ASSERT returns from start_link only; the calling test goes on unless it checks for
    // a fatal failure.
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(kaz_assign_format(output, kaz_format_object));
    ASSERT_TRUE(output->file_vector->set_arch_machine(output, kaz_arch_i386, 0));
    context.hooks = &logging_hooks;
    context.link_table = generic_link_table_create(output);
    ASSERT_NE(context.link_table, nullptr);
  }

  kaz_file *open(const std::string &path, kaz_format format)
  {
    // A file keeps the caller's name.
    paths.push_back(path);
    kaz_file *opened = kaz_open_for_reading(paths.back().c_str(), nullptr);
    if (opened == nullptr)
      return nullptr;
    // Recorded before the format is known, so a file that open() rejects with null is still closed
    // by finish_link.
    files.push_back(opened);
    return kaz_recognize_format(opened, format) ? opened : nullptr;
  }

  // Adds the object at PATH through the generic add step.
  bool add_object(const std::string &path)
  {
    kaz_file *object = open(path, kaz_format_object);
    if (object == nullptr)
      return false;
    append_input(object);
    return generic_add_link_symbols(object, &context);
  }

  void append_input(kaz_file *input)
  {
    if (last_input != nullptr)
      last_input->link_next = input;
    else
      context.input_files = input;
    last_input = input;
  }

  kaz_link_entry *entry(const char *name)
  {
    return kaz_link_lookup(context.link_table, name, false, false, true);
  }

  kaz_link_context context{};
  kaz_file *output = nullptr;
  std::vector<kaz_file *> files;
  // A deque, because push_back leaves earlier elements in place; a growing vector would move short
  // strings and invalidate the names held by open files.
  std::deque<std::string> paths;
  kaz_file *last_input = nullptr;
  kaz_report_fn previous_hook = nullptr;
};

// COMMON adds -fcommon, which turns a tentative definition such as "int x;" into a common symbol
// instead of a .bss definition.
inline std::string object(const std::string &name, const char *source, bool common = false)
{
  return elf_test::build("link/" + name, "c", source,
                         std::string("clang -m32 -ffreestanding -fno-pic -fno-addrsig")
                             + (common ? " -fcommon" : "") + " -c -o %o %s");
}

// The alignment is printed as an exponent: 8 bytes aligned to 8 give "common 8 align 3".
inline std::string state_of(const kaz_link_entry *entry)
{
  if (entry == nullptr)
    return "none";
  switch (entry->link_kind) {
  case link_undefined:
    return "undefined";
  case link_undefined_weak:
    return "undefined weak";
  case link_defined:
    return "defined";
  case link_common:
    return "common " + std::to_string(entry->u.common.common_size) + " align "
           + std::to_string(entry->u.common.common_info->align_log2);
  default:
    return "kind " + std::to_string(entry->link_kind);
  }
}

} // namespace link_session
