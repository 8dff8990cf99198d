// The "overlay" commands: asserting which overlays are mapped, listing
// the mapped ones, choosing the mode and reading the program's table.

#include "symtab/overlays.h"

#include "arch/arch.h"
#include "cli/cli.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"

#include <cstring>

// Carries out the user's side of overlay debugging: choosing the mode, asserting that a section is
// mapped or unmapped, listing the mapped ones and asking for a fresh read of the target. The
// commands work on shared state, overlay_mode and the ovly_mapped field of each objfile section,
// which the address queries consult later. register_overlay_commands has to run before any of them
// can be typed. The hook here is told when overlay event breakpoints should be active, and may
// stay null.
void (*overlay_event_breakpoints_hook)(int active) = nullptr;

namespace {

command_list_element *overlay_list;

void set_overlay_event_breakpoints(int active)
{
  if (overlay_event_breakpoints_hook != nullptr)
    overlay_event_breakpoints_hook(active);
}

// Returns only when a mode is on and ARGS holds text, because report_error does not come back. The
// map and unmap commands use ARGS unchecked on that ground.
void require_section_name(const char *args)
{
  if (overlay_mode == overlay_off)
    report_error("Overlay debugging not enabled.  Use either the 'overlay auto' or\n"
                 "the 'overlay manual' command.");
  if (args == nullptr || *args == '\0')
    report_error("Argument required: name of an overlay section");
}

// The whole name must match exactly; a section without a name matches nothing.
bool named(const objfile_section *s, const char *name)
{
  const char *section_name = s->the_kaz_section->section_name;
  return section_name != nullptr && std::strcmp(section_name, name) == 0;
}

// An address as the language writes hexadecimal, within the address width.
const char *address_text(core_addr address)
{
  const int bits = wyrarch_addr_bit(current_wyrarch);
  // With 16 address bits the mask is 0xffff, so 0x12345 is shown as 0x2345. Widths of 32 bits and
  // more are left as they are.
  if (bits < 32)
    address &= (core_addr{1} << bits) - 1;
  return local_hex_string_default(address);
}

void overlay_command(const char *, int)
{
  print_raw("\"overlay\" must be followed by the name of an overlay command.\n");
  list_commands_of_class(overlay_list, "overlay ", hc_none, out_stream);
}

// Acts on the first overlay section of that name in list order; a section of the same name that is
// no overlay is passed over.
void map_overlay_command(const char *args, int)
{
  require_section_name(args);
  for (objfile *file : all_objfiles())
    for (objfile_section *s = file->sections; s != file->sections_end; ++s) {
      if (!named(s, args) || !is_overlay_section(s->the_kaz_section))
        continue;
      // The value has to be 1, the only one objfile_section_is_mapped accepts. In the loops below,
      // any nonzero state counts, so an overlapping section whose state is still unknown (-1) is
      // set to 0 as well. Comparing the kaz sections spares the one just mapped.
      s->ovly_mapped = 1;
      // Mapping one overlay unmaps every other that shares its run range.
      for (objfile *other_file : all_objfiles())
        for (objfile_section *o = other_file->sections; o != other_file->sections_end; ++o)
          if (o->ovly_mapped != 0 && o->the_kaz_section != s->the_kaz_section &&
              sections_overlap(o->the_kaz_section, s->the_kaz_section)) {
            if (info_verbose)
              print_paged("Note: section %s unmapped by overlap\n",
                          o->the_kaz_section->section_name);
            o->ovly_mapped = 0;
          }
      return;
    }
  report_error("No overlay section called %s", args);
}

void unmap_overlay_command(const char *args, int)
{
  require_section_name(args);
  for (objfile *file : all_objfiles())
    for (objfile_section *s = file->sections; s != file->sections_end; ++s)
      if (named(s, args)) {
        // Only a state of 0 is refused; an unknown one (-1) is accepted and becomes 0.
        if (s->ovly_mapped == 0)
          report_error("Section %s is not mapped", args);
        s->ovly_mapped = 0;
        return;
      }
  report_error("No overlay section called %s", args);
}

// In automatic mode the mapped test may read the target, so listing can refresh states on the way.
// With overlay debugging off no section counts as an overlay, and the closing message appears.
void list_overlays_command(const char *, int)
{
  int listed = 0;
  for (objfile *file : all_objfiles())
    for (objfile_section *s = file->sections; s != file->sections_end; ++s) {
      // Checked for each section, so that a long listing can be interrupted.
      check_quit();
      if (!objfile_section_is_mapped(s))
        continue;
      const kaz_section *section = s->the_kaz_section;
      // Both ranges are printed with the address one past their end: a load address of 0x8000 and
      // a size of 0x200 give 0x8000 and 0x8200.
      const core_addr size = section->stored_size;
      print_paged("Section %s, loaded at ", section->section_name);
      print_paged("%s - ", address_text(section->section_lma));
      print_paged("%s, mapped at ", address_text(section->section_lma + size));
      print_paged("%s - ", address_text(section->section_vma));
      print_paged("%s\n", address_text(section->section_vma + size));
      listed++;
    }
  if (listed == 0)
    print_paged("No sections are mapped.\n");
}

// The mode is stored before the hook runs, so the hook already sees the new one. The sections'
// ovly_mapped values are not touched here, and the note appears only in verbose sessions.
void set_mode(int mode, int breakpoints_active, const char *note)
{
  overlay_mode = mode;
  set_overlay_event_breakpoints(breakpoints_active);
  if (info_verbose)
    print_paged("%s\n", note);
}

void overlay_manual_command(const char *, int)
{
  set_mode(overlay_manual, 0, "Overlay debugging enabled.");
}

void overlay_off_command(const char *, int)
{
  set_mode(overlay_off, 0, "Overlay debugging disabled.");
}

// The one mode that turns the event breakpoints on; the other two pass 0.
void overlay_auto_command(const char *, int)
{
  set_mode(overlay_auto, 1, "Automatic overlay debugging enabled.");
}

void overlay_load_command(const char *, int)
{
  if (overlay_update_hook == nullptr)
    report_error("This target does not know how to read its overlay state.");
  // Null asks for all sections instead of one. The mode is not checked, but simple_overlay_update
  // marks no section while overlay debugging is off.
  overlay_update_hook(nullptr);
}

}  // namespace

// The prefix command comes first, since the aliases refer to it by name and the sub-commands hang
// from the list it is given.
void register_overlay_commands()
{
  overlay_list = nullptr;
  register_prefix_command("overlay", hc_support, overlay_command,
                          "Commands for debugging overlays.", &overlay_list, "overlay ", 0,
                          &command_list_roots.top_list);
  register_top_alias("ovly", "overlay", hc_aliases, 1);
  register_top_alias("ov", "overlay", hc_aliases, 1);
  struct subcommand {
    const char *name;
    plain_command_fn fn;
    const char *doc;
  };
  // A new sub-command needs only a row here; the loop below registers each row under "overlay".
  static const subcommand subcommands[] = {
      {"map-overlay", map_overlay_command, "Assert that an overlay section is mapped."},
      {"unmap-overlay", unmap_overlay_command, "Assert that an overlay section is unmapped."},
      {"list-overlays", list_overlays_command, "List mappings of overlay sections."},
      {"manual", overlay_manual_command, "Enable overlay debugging."},
      {"off", overlay_off_command, "Disable overlay debugging."},
      {"auto", overlay_auto_command, "Enable automatic overlay debugging."},
      {"load-target", overlay_load_command, "Read the overlay mapping state from the target."},
  };
  for (const subcommand &row : subcommands)
    register_command(row.name, hc_support, row.fn, row.doc, &overlay_list);
}
