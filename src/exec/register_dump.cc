// The register cache's maintenance side: flushregs and the dump of the
// register layout, optionally with raw values, cooked values or register
// groups, to standard output or a file.

#include "exec/regcache.h"

#include "arch/arch.h"
#include "arch/reggroups.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/types.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Prints a register cache as a table, one row per raw or pseudo register under a heading row, and
// registers the commands that ask for it. A command handler passes one of these values through
// print_registers_to to regcache_dump, where it selects the extra last column; dump_plain leaves
// that column out. The layout columns come from the cache's descriptor and are compared with what
// the architecture reports, and disagreements are starred with footnote numbers explained below
// the table. One footnotes object and one value buffer serve the whole dump.
enum dump_what : int { dump_plain = 0, dump_raw = 1, dump_cooked = 2, dump_groups = 3 };

// Footnote numbers, given in order of first use.
struct footnotes {
  int last = 0;
  int offsets = 0;
  int sizes = 0;
  int type_names = 0;
  // Returns the slot's number, handing out the next free one on first use. If an offset note comes
  // first it gets 1 and a later size note gets 2; further bad offsets print 1 again. A slot still
  // at 0 was not used, which regcache_dump relies on when it prints the explanations.
  int take(int *slot)
  {
    if (*slot == 0)
      *slot = ++last;
    return *slot;
  }
};

// Prints the value with its most significant byte first, whatever the storage order. With
// byte_order 1, the stored bytes 78 56 34 12 come out as 0x12345678; with byte_order 0 they are
// printed as they lie.
void print_bytes(ui_file *file, const unsigned char *bytes, int size, int byte_order)
{
  print_paged_to(file, "0x");
  if (byte_order == 0) {
    for (int i = 0; i < size; i++)
      print_paged_to(file, "%02x", bytes[i]);
  } else if (byte_order == 1) {
    for (int i = size - 1; i >= 0; i--)
      print_paged_to(file, "%02x", bytes[i]);
  } else {
    report_internal_error(__FILE__, __LINE__, "Bad switch");
  }
}

void print_name_column(ui_file *file, wyrarch *arch, int regnum)
{
  if (regnum < 0) {
    print_paged_to(file, " %-10s", "Name");
    return;
  }
  // A null name leaves the column blank, while an empty one shows as two quotes, so the two cases
  // can be told apart in the table.
  const char *name = wyrarch_register_name(arch, regnum);
  if (name == nullptr)
    name = "";
  else if (*name == '\0')
    name = "''";
  print_paged_to(file, " %-10s", name);
}

void print_type_column(ui_file *file, type *t, footnotes &notes)
{
  const char *name = t != nullptr ? type_name(t) : nullptr;
  if (name == nullptr) {
    print_paged_to(file, " *%d", notes.take(&notes.type_names));
    return;
  }
  static const char prefix[] = "builtin_type";
  // The common prefix is cut off to save width: its 12 characters are skipped, so
  // builtin_type_int32 prints as _int32. The terminating zero is left out of the length, or only
  // an exact match would be shortened.
  if (std::strncmp(name, prefix, sizeof prefix - 1) == 0)
    name += sizeof prefix - 1;
  print_paged_to(file, " %-15s", name);
}

// The caller's buffer must hold the widest raw or virtual register, since the reads below are
// given no length to check against.
void print_value_column(ui_file *file, regcache *cache, int regnum, int what,
                        std::vector<unsigned char> &buffer)
{
  wyrarch *arch = cache->descr->wyrarch;
  const int byte_order = wyrarch_byte_order(arch);
  switch (what) {
  case dump_raw:
    if (regnum < 0)
      print_paged_to(file, "Raw value");
    else if (regnum >= wyrarch_num_regs(arch))
      print_paged_to(file, "<cooked>");
    else if (!regcache_valid_p(cache, regnum))
      print_paged_to(file, "<invalid>");
    else {
      regcache_raw_read(cache, regnum, buffer.data());
      print_bytes(file, buffer.data(), wyrarch_register_raw_size(arch, regnum), byte_order);
    }
    break;
  case dump_cooked:
    if (regnum < 0)
      print_paged_to(file, "Cooked value");
    else {
      regcache_cooked_read(cache, regnum, buffer.data());
      print_bytes(file, buffer.data(), wyrarch_register_virtual_size(arch, regnum), byte_order);
    }
    break;
  case dump_groups:
    if (regnum < 0)
      print_paged_to(file, "Groups");
    else {
      const char *separator = "";
      // The group list ends with a null pointer. The separator is empty until one group has been
      // printed, which gives "a,b" with no comma at either end.
      for (register_group *const *group = reggroups(arch); *group != nullptr; group++)
        if (wyrarch_register_reggroup_p(arch, regnum, *group)) {
          print_paged_to(file, "%s%s", separator, reggroup_get_name(*group));
          separator = ",";
        }
    }
    break;
  default:
    break;
  }
}

void print_registers_to(const char *args, int what, const char *command)
{
  if (args == nullptr) {
    regcache_dump(current_regcache, out_stream, what);
    return;
  }
  // The code below uses the stream unchecked, so it depends on error_with_errno not returning when
  // the open fails.
  ui_file *file = open_stdio_stream(args, "w");
  if (file == nullptr)
    error_with_errno(command);
  // The destructor deletes the stream on return and also when an exception leaves the dump. The
  // standard output stream took the early return above and is not deleted here.
  struct stream_owner {
    ui_file *stream;
    ~stream_owner() { delete_stream(stream); }
  } owner{file};
  regcache_dump(current_regcache, file, what);
}

void maintenance_print_registers(const char *args, int)
{
  print_registers_to(args, dump_plain, "maintenance print registers");
}

void maintenance_print_raw_registers(const char *args, int)
{
  print_registers_to(args, dump_raw, "maintenance print raw-registers");
}

void maintenance_print_cooked_registers(const char *args, int)
{
  print_registers_to(args, dump_cooked, "maintenance print cooked-registers");
}

void maintenance_print_register_groups(const char *args, int)
{
  print_registers_to(args, dump_groups, "maintenance print register-groups");
}

void flushregs_command(const char *, int from_tty)
{
  // The cache is invalidated whether or not from_tty is set; that flag controls just the message.
  invalidate_all_registers();
  if (from_tty)
    print_paged("Register cache flushed.\n");
}

}  // namespace

void regcache_dump(regcache *cache, ui_file *file, int what)
{
  regcache_descr *descr = cache->descr;
  wyrarch *arch = descr->wyrarch;
  const int num_regs = wyrarch_num_regs(arch);
  // The loop below runs to nr_cooked_registers and treats numbers from num_regs up as pseudo
  // registers, so the descriptor and the architecture must agree on the total.
  if (descr->nr_cooked_registers != num_regs + wyrarch_num_pseudo_regs(arch))
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, ": ",
                          "regcache->descr->nr_cooked_registers == (NUM_REGS + NUM_PSEUDO_REGS)");
  // Sized once for the largest register, and at least 16 bytes. The constant is a long because
  // std::max needs both arguments to have one type.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::max(descr->largest_register_size, 16L)));
  footnotes notes;
  long next_offset = 0;
  // Pass -1 prints the headings through the same column helpers as the rows, which keeps widths
  // together. Code that indexes the descriptor's arrays must stay in the branches for regnum 0 and
  // up.
  for (int regnum = -1; regnum < descr->nr_cooked_registers; regnum++) {
    print_name_column(file, arch, regnum);
    if (regnum < 0) {
      print_paged_to(file, " %4s", "Nr");
      print_paged_to(file, " %4s", "Rel");
      print_paged_to(file, " %6s  ", "Offset");
      print_paged_to(file, " %5s ", "Size");
      print_paged_to(file, " %-15s", "Type");
    } else {
      print_paged_to(file, " %4d", regnum);
      // Pseudo registers are numbered from 0 again here: with 50 raw registers, number 52 shows 2.
      print_paged_to(file, " %4d", regnum < num_regs ? regnum : regnum - num_regs);

      const long offset = descr->register_offsets[regnum];
      const long size = descr->sizeof_register[regnum];
      print_paged_to(file, " %6ld", offset);
      // Registers are expected to lie back to back from offset 0, where the architecture also
      // places them. After a register at offset 4 of size 4, the next belongs at 8; finding it at
      // 12 earns a star.
      if (offset != next_offset || offset != wyrarch_register_byte(arch, regnum) ||
          (regnum > 0 &&
           offset != descr->register_offsets[regnum - 1] + descr->sizeof_register[regnum - 1]))
        print_paged_to(file, "*%d", notes.take(&notes.offsets));
      else
        print_paged_to(file, "  ");
      next_offset = offset + size;

      type *t = descr->register_types[regnum];
      print_paged_to(file, " %5ld", size);
      // The descriptor's size must equal the raw size, the virtual size and, when a type is known,
      // the type's length. A size of 10 against a virtual size of 16 is starred.
      if (size != wyrarch_register_raw_size(arch, regnum) ||
          size != wyrarch_register_virtual_size(arch, regnum) ||
          (t != nullptr && size != static_cast<long>(t->length)))
        print_paged_to(file, "*%d", notes.take(&notes.sizes));
      else
        print_paged_to(file, " ");
      print_type_column(file, t, notes);
    }
    if (what != dump_plain) {
      print_paged_to(file, " ");
      print_value_column(file, cache, regnum, what, buffer);
    }
    print_paged_to(file, "\n");
  }
  // The order here is fixed while numbers follow first use, so note 2 can be printed above note 1.
  if (notes.sizes)
    print_paged_to(file, "*%d: Inconsistent register sizes.\n", notes.sizes);
  if (notes.offsets)
    print_paged_to(file, "*%d: Inconsistent register offsets.\n", notes.offsets);
  if (notes.type_names)
    print_paged_to(file, "*%d: Register type's name NULL.\n", notes.type_names);
}

void init_register_cache_module()
{
  register_regcache_architecture_data();
  register_top_command("flushregs", hc_internals, flushregs_command,
                       "Force wyr to flush its register cache (maintainer command)");
  // The four layout commands below go into this list, while flushregs is a top-level command.
  command_list_element **list = &command_list_roots.maintenance_print_list;
  register_command("registers", hc_internals, maintenance_print_registers,
                   "Print the internal register configuration.Takes an optional file parameter.", list);
  register_command("raw-registers", hc_internals, maintenance_print_raw_registers,
                   "Print the internal register configuration including raw values.Takes an optional "
                   "file parameter.",
                   list);
  register_command("cooked-registers", hc_internals, maintenance_print_cooked_registers,
                   "Print the internal register configuration including cooked values.Takes an "
                   "optional file parameter.",
                   list);
  register_command("register-groups", hc_internals, maintenance_print_register_groups,
                   "Print the internal register configuration including each register's group.Takes "
                   "an optional file parameter.",
                   list);
}
