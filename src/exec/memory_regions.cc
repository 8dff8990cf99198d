// The memory-region list, its lookup for the memory transfers, and the
// commands that define, list, enable, disable and delete regions.

#include "exec/memory_regions.h"

#include "cli/cli.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "exec/exec.h"
#include "exec/target.h"
#include "languages/languages.h"
#include "values/values.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The list owns its regions: define_memory_region allocates them and the two delete functions free
// them.
memory_region *memory_region_list = nullptr;

namespace {

// It only grows, so a number is not reused after its region is deleted: once region 3 is gone, the
// next one is still 4.
int last_region_number = 0;

// The region answered for addresses outside every region.
memory_region default_region;

// Bounds as 64-bit numbers, a high of 0 being the end of the address space.
std::uint64_t upper_bound(core_addr high)
{
  // A high of 0 becomes 0x100000000, which 32 bits cannot hold. Comparing in 64 bits lets
  // 0xffffffff lie below the bound.
  return high == 0 ? std::uint64_t{1} << 32 : high;
}

bool region_contains(const memory_region *region, core_addr address)
{
  return region->low <= address && address < upper_bound(region->high);
}

// The three tests are: the new range starts inside E, ends inside E, or covers E. Ranges that
// merely touch do not overlap: 0x1000-0x2000 beside 0x2000-0x3000 fails all three, because the
// high bound is exclusive.
bool overlaps(const memory_region *e, core_addr low, core_addr high)
{
  const std::uint64_t new_high = upper_bound(high);
  const std::uint64_t e_high = upper_bound(e->high);
  return (low >= e->low && low < e_high) || (new_high > e->low && new_high <= e_high) ||
         (low <= e->low && new_high >= e_high);
}

memory_region *region_numbered(int number)
{
  for (memory_region *region = memory_region_list; region != nullptr; region = region->next)
    if (region->number == number)
      return region;
  return nullptr;
}

// The decimal numbers of TEXT, separated by blanks and tabs; checked whole
// before any is used.
void for_each_region_number(const char *text, void (*action)(int number))
{
  // Numbers are collected first and acted on afterwards, so "1 2 x" raises the error before region
  // 1 or 2 is changed. Text of blanks alone yields no numbers and no action.
  std::vector<int> numbers;
  const char *p = text;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    const char *start = p;
    while (*p >= '0' && *p <= '9')
      p++;
    // Nine digits is the longest run that always fits an int. A range such as "1-3" is refused
    // because the digits must be followed by a blank, a tab or the end.
    if (p == start || (*p != '\0' && *p != ' ' && *p != '\t') || p - start > 9)
      report_error("Arguments must be memory region numbers.");
    numbers.push_back(static_cast<int>(std::strtol(start, nullptr, 10)));
  }
  for (int number : numbers)
    action(number);
}

// UNIT is in bytes while BITS is only text for the message. A high of 0 passes, rightly, since
// 0x100000000 is a multiple of 2, 4 and 8.
void alignment_check(core_addr low, core_addr high, core_addr unit, const char *bits)
{
  if (low % unit != 0 || high % unit != 0)
    report_error("region bounds not %s bit aligned", bits);
}

// A zero means the end of the address space only as a high bound; as a low bound it is printed as
// plain address 0.
void print_region_address(core_addr address, bool is_high)
{
  if (is_high && address == 0)
    print_paged("0x100000000 ");
  else
    print_paged("%s ", local_hex_string_custom(address, "08l"));
}

void info_mem_command(const char *, int)
{
  if (memory_region_list == nullptr) {
    print_raw("There are no memory regions defined.\n");
    return;
  }
  print_paged("Num Enb Low Addr   High Addr  Attrs \n");
  for (memory_region *region = memory_region_list; region != nullptr; region = region->next) {
    print_paged("%-3d %-3c\t", region->number, region->enabled ? 'y' : 'n');
    print_region_address(region->low, false);
    print_region_address(region->high, true);
    // Both tables are indexed by the enum values of the attributes, so their order must follow
    // memory_access_mode and memory_access_width.
    static const char *const modes[] = {"rw ", "ro ", "wo "};
    static const char *const widths[] = {"", "8 ", "16 ", "32 ", "64 "};
    const memory_region_attributes &attributes = region->attributes;
    print_paged("%s%s%s\n", modes[attributes.mode], widths[attributes.width],
                attributes.cache ? "cache " : "nocache ");
    stream_flush(out_stream);
  }
}

void enable_mem_command(const char *args, int)
{
  // The cache may hold bytes fetched while other regions applied, so it is dropped before the
  // flags change. This happens even when the arguments are then refused.
  reset_target_dcache();
  if (args == nullptr) {
    for (memory_region *region = memory_region_list; region != nullptr; region = region->next)
      region->enabled = 1;
    return;
  }
  for_each_region_number(args, enable_memory_region);
}

void disable_mem_command(const char *args, int)
{
  reset_target_dcache();
  if (args == nullptr) {
    for (memory_region *region = memory_region_list; region != nullptr; region = region->next)
      region->enabled = 0;
    return;
  }
  for_each_region_number(args, disable_memory_region);
}

// Repeating is suppressed so that an empty input line does not delete again. The cache is dropped
// before the question is asked, so answering no still costs the cached data.
void delete_mem_command(const char *args, int)
{
  suppress_command_repeat();
  reset_target_dcache();
  if (args == nullptr) {
    if (ask_yes_no("Delete all memory regions? "))
      delete_all_memory_regions();
    return;
  }
  for_each_region_number(args, delete_memory_region);
}

}  // namespace

// Refusals are printed, not raised, so callers must be ready for null. Equal bounds are refused
// too, and only a high of 0 may be below low.
memory_region *define_memory_region(core_addr low, core_addr high,
                                    const memory_region_attributes &attributes)
{
  if (low >= high && high != 0) {
    print_raw("invalid memory region: low >= high\n");
    return nullptr;
  }
  // Disabled regions take part in the check as well, so enabling one later cannot make two enabled
  // regions overlap.
  for (memory_region *e = memory_region_list; e != nullptr; e = e->next)
    if (overlaps(e, low, high)) {
      print_raw("overlapping memory region\n");
      return nullptr;
    }
  // The number is taken only here, after both checks, so a refused definition uses none up. The
  // region starts enabled at the head of the list.
  auto *region = new memory_region{memory_region_list, low, high, ++last_region_number, 1, attributes};
  memory_region_list = region;
  return region;
}

// One pass looks for the region and, in case there is none, narrows the gap around ADDRESS. With
// regions 0x1000-0x2000 and 0x8000-0x9000, address 0x3000 gets a default from 0x2000 to 0x8000.
// Disabled regions neither answer nor bound the gap.
memory_region *find_memory_region_for_address(core_addr address)
{
  core_addr below = 0;
  std::uint64_t above = upper_bound(0);
  for (memory_region *region = memory_region_list; region != nullptr; region = region->next) {
    if (!region->enabled)
      continue;
    if (region_contains(region, address))
      return region;
    // A region with a high of 0 runs to the end of the address space and so cannot end below
    // ADDRESS.
    if (region->high != 0 && region->high <= address && region->high > below)
      below = region->high;
    if (region->low >= address && region->low < above)
      above = region->low;
  }
  // Without a region above, the default reaches the end of the address
  // space, so that the top address stays reachable.
  default_region = memory_region{};
  default_region.low = below;
  // The 64-bit end of the address space is turned back into the stored form, 0.
  default_region.high = above == upper_bound(0) ? 0 : static_cast<core_addr>(above);
  return &default_region;
}

// An unknown number is only printed, so the remaining numbers of an enable command are still
// handled; disabling and deleting work the same way.
void enable_memory_region(int number)
{
  if (memory_region *region = region_numbered(number))
    region->enabled = 1;
  else
    print_paged("No memory region number %d.\n", number);
}

void disable_memory_region(int number)
{
  if (memory_region *region = region_numbered(number))
    region->enabled = 0;
  else
    print_paged("No memory region number %d.\n", number);
}

void delete_memory_region(int number)
{
  // LINK points at the pointer that leads to the region, so the head and later entries are
  // unlinked alike. The function returns at once after the deletion, since LINK's next step would
  // go through the freed region.
  for (memory_region **link = &memory_region_list; *link != nullptr; link = &(*link)->next)
    if ((*link)->number == number) {
      memory_region *gone = *link;
      *link = gone->next;
      delete gone;
      return;
    }
  print_paged("No memory region number %d.\n", number);
}

void delete_all_memory_regions()
{
  while (memory_region *region = memory_region_list) {
    // The head moves on before the region is freed, so the list does not point at freed memory.
    memory_region_list = region->next;
    delete region;
  }
}

// Words are split at blanks before the bounds are evaluated, so each address expression must be
// written without blanks: "a + 4" would be taken as three words.
void mem_command(const char *args, int)
{
  if (args == nullptr)
    error_argument_required("No mem");
  std::vector<std::string> words;
  for (const char *p = args; *p != '\0';) {
    while (*p == ' ' || *p == '\t')
      p++;
    const char *start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t')
      p++;
    if (p != start)
      words.emplace_back(start, p);
  }
  if (words.empty())
    report_error("no lo address");
  const core_addr low = eval_text_as_address(words[0].c_str());
  if (words.size() < 2)
    report_error("no hi address");
  const core_addr high = eval_text_as_address(words[1].c_str());

  memory_region_attributes attributes;
  // A later word of the same kind overrides an earlier one. Widths above 8 check both bounds on
  // the spot, and any error leaves the region list unchanged, because the region is defined only
  // after the loop.
  for (std::size_t i = 2; i < words.size(); i++) {
    const std::string &word = words[i];
    if (word == "rw")
      attributes.mode = mem_read_write;
    else if (word == "ro")
      attributes.mode = mem_read_only;
    else if (word == "wo")
      attributes.mode = mem_write_only;
    else if (word == "8")
      attributes.width = mem_width_8;
    else if (word == "16") {
      alignment_check(low, high, 2, "16");
      attributes.width = mem_width_16;
    } else if (word == "32") {
      alignment_check(low, high, 4, "32");
      attributes.width = mem_width_32;
    } else if (word == "64") {
      alignment_check(low, high, 8, "64");
      attributes.width = mem_width_64;
    } else if (word == "cache")
      attributes.cache = 1;
    else if (word == "nocache")
      attributes.cache = 0;
    else
      report_error("unknown attribute: %s", word.c_str());
  }
  define_memory_region(low, high, attributes);
}

void init_memory_region_module()
{
  // The word "mem" is registered in separate lists, so "mem", "enable mem", "disable mem", "delete
  // mem" and "info mem" each reach their own function.
  command_roots &roots = command_list_roots;
  register_top_command("mem", hc_data, mem_command,
                       "Define attributes for memory region.\n"
                       "Usage: mem <lo addr> <hi addr> [<mode> <width> <cache>], ");
  register_command("mem", hc_data, enable_mem_command, "Enable memory region.", &roots.enable_list);
  register_command("mem", hc_data, disable_mem_command, "Disable memory region.",
                   &roots.disable_list);
  register_command("mem", hc_data, delete_mem_command, "Delete memory region.", &roots.delete_list);
  register_info_command("mem", info_mem_command, "Memory region attributes");
}
