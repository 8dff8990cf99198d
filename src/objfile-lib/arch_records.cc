// The architecture records of the library: the i386 chain of five machines,
// the record "unknown" of every new file, lookup by code and machine or by
// name, and the compatibility of two files' records.

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_target.h"

namespace {

// Files hold only a pointer to one of these constant records, and the accessors read through it
// without a null check, so it must be set first. Lookup by code, lookup by name and the name
// listing all go through find_record, which walks the chains and stops at the first record its
// visitor accepts. Chain order therefore decides between several records that would match. Name
// matching and compatibility are called through function pointers in the records, so a record can
// bring its own rules.
constexpr kaz_arch_record i386_record(std::uint32_t word_bits, std::uint32_t machine,
                                      const char *arch_name, const char *display_name,
                                      bool is_default, const kaz_arch_record *next)
{
  return {word_bits, word_bits, 8, kaz_arch_i386, machine, arch_name, display_name, 3,
          is_default, kaz_pick_compatible, kaz_match_arch_name, next};
}

// Chained in this order: i386, i386:x86-64, i8086, i386:x86-64:intel,
// i386:intel.  Defined last to first so each can name its successor.
constinit const kaz_arch_record i386_intel =
    i386_record(32, kaz_mach_i386_intel, "i386:intel", "i386:intel", true, nullptr);
constinit const kaz_arch_record x86_64_intel =
    i386_record(64, kaz_mach_x86_64_intel, "i386:intel", "i386:x86-64:intel", true, &i386_intel);
constinit const kaz_arch_record i8086 =
    i386_record(32, kaz_mach_i8086, "i8086", "i8086", false, &x86_64_intel);
constinit const kaz_arch_record x86_64 =
    i386_record(64, kaz_mach_x86_64, "i386", "i386:x86-64", true, &i8086);
constinit const kaz_arch_record i386 =
    i386_record(32, kaz_mach_i386, "i386", "i386", true, &x86_64);

} // namespace

// Stands outside the chains, so neither lookup can return it and kaz_arch_names does not list it.
constinit const kaz_arch_record kaz_unknown_arch = {
    32, 32, 8, kaz_arch_unknown, 0, "unknown", "unknown", 2,
    true, kaz_pick_compatible, kaz_match_arch_name, nullptr};

// The closing null ends the outer loop of find_record; a new chain goes before it.
constinit const kaz_arch_record *const kaz_arch_chains[] = {&i386, nullptr};

namespace {

// Every record of every chain, in order, until VISIT returns true.
template <typename Visit>
const kaz_arch_record *find_record(Visit visit)
{
  for (const kaz_arch_record *const *chain = kaz_arch_chains; *chain != nullptr; chain++)
    for (const kaz_arch_record *record = *chain; record != nullptr; record = record->next_record)
      if (visit(record))
        return record;
  return nullptr;
}

} // namespace

const kaz_arch_record *kaz_arch_record_of(const kaz_file *file)
{
  return file->arch_record;
}

void kaz_set_arch_record(kaz_file *file, const kaz_arch_record *record)
{
  file->arch_record = record;
}

std::uint32_t kaz_arch_number(const kaz_file *file)
{
  return file->arch_record->arch_code;
}

std::uint32_t kaz_machine_number(const kaz_file *file)
{
  return file->arch_record->machine_code;
}

std::uint32_t kaz_byte_width(const kaz_file *file)
{
  return file->arch_record->byte_bits;
}

std::uint32_t kaz_address_width(const kaz_file *file)
{
  return file->arch_record->address_bits;
}

const char *kaz_printable_arch_name(const kaz_file *file)
{
  return file->arch_record->display_name;
}

const kaz_arch_record *kaz_arch_record_for(std::uint32_t arch, std::uint32_t machine)
{
  return find_record([&](const kaz_arch_record *record) {
    // Machine 0 asks for the default. Several i386 records are marked default, and the one at the
    // head of the chain wins because it is visited first.
    return record->arch_code == arch &&
           (record->machine_code == machine || (machine == 0 && record->is_default));
  });
}

bool kaz_assign_arch_mach(kaz_file *file, std::uint32_t arch, std::uint32_t machine)
{
  const kaz_arch_record *record = kaz_arch_record_for(arch, machine);
  if (record == nullptr) {
    // A failed lookup replaces the file's earlier record instead of keeping it, so the accessors
    // still have a record to read.
    file->arch_record = &kaz_unknown_arch;
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  file->arch_record = record;
  return true;
}

const char *kaz_arch_mach_printable(std::uint32_t arch, std::uint32_t machine)
{
  const kaz_arch_record *record = kaz_arch_record_for(arch, machine);
  return record != nullptr ? record->display_name : "UNKNOWN!";
}

std::uint32_t kaz_arch_octets(std::uint32_t arch, std::uint32_t machine)
{
  const kaz_arch_record *record = kaz_arch_record_for(arch, machine);
  // An i386 record gives 8 / 8 = 1, and a pair found in no chain also counts as one octet per
  // byte.
  return record != nullptr ? record->byte_bits / 8 : 1;
}

std::uint32_t kaz_file_octets(const kaz_file *file)
{
  return kaz_arch_octets(kaz_arch_number(file), kaz_machine_number(file));
}

const kaz_arch_record *kaz_scan_arch(const char *text)
{
  return find_record([&](const kaz_arch_record *record) { return record->scan_fn(record, text); });
}

bool kaz_match_arch_name(const kaz_arch_record *record, const char *text)
{
  if (text == nullptr)
    return false;
  // Only a default record answers to its bare architecture name; i8086 is not one and must match
  // in a later step.
  if (record->is_default && strcasecmp(text, record->arch_name) == 0)
    return true;
  if (strcasecmp(text, record->display_name) == 0)
    return true;

  const char *colon = std::strchr(record->display_name, ':');
  if (colon == nullptr) {
    // ARCH [":"] DISPLAY
    std::size_t arch_length = std::strlen(record->arch_name);
    if (strncasecmp(text, record->arch_name, arch_length) == 0) {
      // The prefix match has shown that the text holds at least arch_length characters, so this
      // stays within the string. Both "i386:i386" and "i386i386" reach the display name here.
      const char *rest = text + arch_length;
      if (*rest == ':')
        rest++;
      if (strcasecmp(rest, record->display_name) == 0)
        return true;
    }
  } else {
    // "i386:x86-64" is also named "i386x86-64".
    std::size_t k = colon - record->display_name;
    // For "i386:x86-64" k is 4, so "i386x86-64" compares "i386" first and then "x86-64" with what
    // follows the colon. Only the first colon may be dropped: "i386:x86-64:intel" keeps its
    // second.
    if (strncasecmp(text, record->display_name, k) == 0 && strcasecmp(text + k, colon + 1) == 0)
      return true;
  }

  // As much of the architecture name as the text spells exactly, then an
  // optional ':'.  Nothing left names the default machine; a CPU number left
  // over would only name machines of architectures this library lacks.
  const char *name = record->arch_name;
  const char *t = text;
  // Unlike the comparisons above, this one is case-sensitive. The text may end early: "i3" runs
  // out after two characters and names the default, as do "i386:" and an empty text.
  while (*name != 0 && *t != 0 && *name == *t) {
    name++;
    t++;
  }
  if (*t == ':')
    t++;
  if (*t == 0)
    return record->is_default;
  return false;
}

const char **kaz_arch_names()
{
  std::size_t count = 0;
  // Returning false keeps the walk going through every record, so the count matches the second
  // walk that fills the array.
  find_record([&](const kaz_arch_record *) {
    count++;
    return false;
  });
  // One extra slot holds the closing null: five records need six pointers. Only the array is
  // allocated; the strings belong to the constant records.
  auto **names = static_cast<const char **>(kaz_alloc((count + 1) * sizeof(const char *)));
  if (names == nullptr)
    return nullptr;
  std::size_t i = 0;
  find_record([&](const kaz_arch_record *record) {
    names[i++] = record->display_name;
    return false;
  });
  names[i] = nullptr;
  return names;
}

const kaz_arch_record *kaz_pick_compatible(const kaz_arch_record *a, const kaz_arch_record *b)
{
  // Word size must agree as well as architecture, so i386 (32) and i386:x86-64 (64) are
  // incompatible. Otherwise the higher machine code wins, and a tie gives the first argument.
  if (a->arch_code != b->arch_code || a->word_bits != b->word_bits)
    return nullptr;
  return a->machine_code >= b->machine_code ? a : b;
}

const kaz_arch_record *kaz_compatible_arch(const kaz_file *first, const kaz_file *second,
                                           bool accept_unknown)
{
  const kaz_file *unknown = nullptr;
  if (first->arch_record->arch_code == kaz_arch_unknown)
    unknown = first;
  else if (second->arch_record->arch_code == kaz_arch_unknown)
    unknown = second;
  if (unknown != nullptr) {
    // A raw binary file fits any architecture.
    bool binary = unknown->file_vector != nullptr &&
                  std::strcmp(unknown->file_vector->vector_name, "binary") == 0;
    // The result is the unknown file's own record, not the other file's, so a non-null answer may
    // still carry the unknown architecture code. If both are unknown, only the first file's vector
    // is tested for "binary".
    return accept_unknown || binary ? unknown->arch_record : nullptr;
  }
  // Both records are known here, and the first file's record supplies the rule.
  return first->arch_record->compatible_fn(first->arch_record, second->arch_record);
}
