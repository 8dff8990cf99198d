// Architecture records: which processor a file's contents are for.  The
// library knows i386 with five machines, chained in one list, and the
// record "unknown" that every new file starts with.
#pragma once

#include <cstdint>

struct kaz_file;

enum : std::uint32_t {
  kaz_arch_unknown = 0,
  kaz_arch_i386 = 9,
};

enum : std::uint32_t {
  kaz_mach_i386 = 1,
  kaz_mach_i8086 = 2,
  kaz_mach_i386_intel = 3,
  kaz_mach_x86_64 = 0x40,
  kaz_mach_x86_64_intel = 0x41,
};

struct kaz_arch_record {
  std::uint32_t word_bits;
  std::uint32_t address_bits;
  std::uint32_t byte_bits;
  std::uint32_t arch_code;
  std::uint32_t machine_code;
  const char *arch_name;
  const char *display_name;
  std::uint32_t section_align_log2;
  // A default machine of its architecture.
  bool is_default;
  const kaz_arch_record *(*compatible_fn)(const kaz_arch_record *a, const kaz_arch_record *b);
  bool (*scan_fn)(const kaz_arch_record *record, const char *text);
  const kaz_arch_record *next_record;
};

extern const kaz_arch_record kaz_unknown_arch;
// Every chain of records, null-terminated.
extern const kaz_arch_record *const kaz_arch_chains[];

const kaz_arch_record *kaz_arch_record_of(const kaz_file *file);
void kaz_set_arch_record(kaz_file *file, const kaz_arch_record *record);
std::uint32_t kaz_arch_number(const kaz_file *file);
std::uint32_t kaz_machine_number(const kaz_file *file);
std::uint32_t kaz_byte_width(const kaz_file *file);
std::uint32_t kaz_address_width(const kaz_file *file);
const char *kaz_printable_arch_name(const kaz_file *file);

// Machine 0 finds the default record of the architecture.
const kaz_arch_record *kaz_arch_record_for(std::uint32_t arch, std::uint32_t machine);
// An unknown pair leaves FILE at "unknown" with kaz_err_bad_value.
bool kaz_assign_arch_mach(kaz_file *file, std::uint32_t arch, std::uint32_t machine);
// "UNKNOWN!" for a pair without a record.
const char *kaz_arch_mach_printable(std::uint32_t arch, std::uint32_t machine);
const kaz_arch_record *kaz_scan_arch(const char *text);
// Every record's display name, null-terminated, from malloc (caller frees
// the array only), or null with kaz_err_no_memory.
const char **kaz_arch_names();
const kaz_arch_record *kaz_compatible_arch(const kaz_file *first, const kaz_file *second,
                                           bool accept_unknown);
const kaz_arch_record *kaz_pick_compatible(const kaz_arch_record *a, const kaz_arch_record *b);
bool kaz_match_arch_name(const kaz_arch_record *record, const char *text);
std::uint32_t kaz_arch_octets(std::uint32_t arch, std::uint32_t machine);
std::uint32_t kaz_file_octets(const kaz_file *file);
