// The test-only linker front end kaz_link, over the object-file library's
// public interface: one link job, the table of its command-line options
// and the table of steps per output vector.  A new option is a row of
// link_options (link_options.cc); a new kind of output is a row of
// link_output_steps (link_outputs.cc) whose functions live in a file of
// their own beside this one.
#pragma once

#include "objfile-lib/kaz.h"
#include "version_script.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// One input named on the command line, with the vector "--format" chose
// for it (null: recognised).
struct link_input {
  std::string path;
  const char *vector_name;
};

struct link_job {
  // From the command line.
  const char *output_vector = nullptr;
  const char *output_path = nullptr;
  const char *entry_symbol = nullptr;
  const char *input_vector = nullptr;
  std::vector<link_input> inputs;
  std::vector<std::string> keep_names;
  // Values of options that rows store by name ("-soname" -> "libx.so"),
  // every use in order.
  std::map<std::string, std::vector<std::string>> values;

  kaz_link_context context{};
  kaz_hash_table keep_table{};
  kaz_file *output = nullptr;
  // Every file opened for the link, closed after the output.
  std::vector<kaz_file *> opened;
  // The link's input files in link order (objects as they were added,
  // archive members as they were pulled in), chained by link_next.
  kaz_file *last_input = nullptr;
  // The version script of --version-script, empty without one.
  version_script versions;
  // Set by a step that ends the link before the final link (--size-only):
  // the link succeeds and no output is written.
  bool stop_before_final = false;
  // The signatures of the COMDAT groups (and names of link-once sections)
  // kept so far.
  std::set<std::string> kept_groups;

  bool has(const char *option) const { return values.find(option) != values.end(); }
  // The last value stored for OPTION, or null.
  const char *value(const char *option) const;
};

// The output sections the default layout makes, in bin.ld's order.
struct link_output_section {
  const char *name;
  std::uint32_t flags;
};

// One command-line option: its text, whether it takes the next word as
// its argument, and what it does to the job (false: a usage error).
struct link_option {
  const char *text;
  bool takes_argument;
  bool (*apply)(link_job &job, const char *argument);
  const char *help;
};
extern const link_option link_options[];
extern const std::size_t link_option_count;
// Stores the option's argument (or "" without one) under its text.
bool link_store_value(link_job &job, const char *text, const char *argument);

// What a link does for one kind of output, in the order run: PREPARE once
// the output is open and the table made, before any input is added;
// AFTER_SYMBOLS once every input is added; LAY_OUT to make the output
// sections and link orders; FINISH after the final link, before the output
// is closed.  A null step does nothing.  The first row whose vector name
// matches (null matches any) is used.
struct link_output_steps {
  const char *vector_name;
  bool (*prepare)(link_job &job);
  bool (*after_symbols)(link_job &job);
  bool (*lay_out)(link_job &job);
  bool (*finish)(link_job &job);
};
extern const link_output_steps link_output_step_rows[];
extern const std::size_t link_output_step_count;

// The hooks: each prints what it is told on standard output and answers
// false for what ends a link.
extern const kaz_link_hooks link_print_hooks;
// Appends FILE to the job's input chain, its COMDAT groups and link-once
// sections that an earlier input kept dropped.
void link_append_input(link_job &job, kaz_file *file);

// What a link drops (link_discard.cc).  Sends nowhere INPUT's groups and
// link-once sections whose signature an earlier input kept.
void link_discard_kept_groups(link_job &job, kaz_file *input);
// --gc-sections: keeps the entry symbol's section and what it reaches;
// --print-gc-sections lists the allocated sections removed.
bool link_collect_garbage(link_job &job);
// --eh-frame-hdr for a static ELF program: the search table's section,
// made in the first input with frames and decided on.
bool link_elf_make_eh_frame_hdr(link_job &job);
// The stabs and ".eh_frame" entries of dropped code go, and
// ".eh_frame_hdr" is sized.
bool link_elf_discard_unneeded(link_job &job);

// The layout bin.ld gives: ".text" at 0x10000 holding every input ".text*"
// in input order, ".data" at the next multiple of 4 holding every
// ".data*", ".bss" after it holding every ".bss*" and the commons, each
// input section at its own alignment, gaps zero; one input-section link
// order per input section with contents.
bool link_lay_out_like_bin_ld(link_job &job);
// Whether NAME matches PATTERN: the same text, or a PATTERN ending in '*'
// whose text before it begins NAME.
bool link_name_matches(const char *pattern, const char *name);
// VALUE rounded up to a multiple of 2 to the POWER.
kaz_vma link_align_up(kaz_vma value, std::uint32_t power);
// Gives OUTPUT an input-section link order that writes SIZE bytes of
// INPUT at offset AT.  A section without contents takes its room and
// writes nothing, so it gets no order.  False when the order cannot be made.
bool link_append_input_order(link_job &job, kaz_section *output, kaz_section *input, kaz_vma at,
                             kaz_vma size);
// Commons become definitions in a "COMMON" section of the file that owns
// their common section, which the layout places in ".bss".
bool link_allocate_commons(link_job &job);

// The COFF output (link_coff.cc): a program is laid out demand-paged, a
// relocatable output's sections at address 0.
bool link_coff_prepare(link_job &job);
bool link_coff_lay_out(link_job &job);

// The a.out output (link_aout.cc): ZMAGIC unless -n (NMAGIC) or -N or -r
// (OMAGIC); the a.out layer places the sections, a ZMAGIC text at 0x1020.
bool link_aout_prepare(link_job &job);
bool link_aout_lay_out(link_job &job);

// The dynamic side of ELF links (link_dynamic.cc).
bool link_set_shared(link_job &job, const char *argument);
bool link_set_export_dynamic(link_job &job, const char *argument);
bool link_set_init_function(link_job &job, const char *argument);
bool link_set_spare_dynamic_tags(link_job &job, const char *argument);
bool link_set_z_keyword(link_job &job, const char *argument);
bool link_read_version_script(link_job &job);
// Sizes the dynamic sections; with --size-only prints what the sizing
// decided and ends the link.
bool link_elf_size_dynamic(link_job &job);

// The ELF output (link_elf.cc): reads the version script, then places the
// inputs, sizes the dynamic sections and places what the linker made.
bool link_elf_prepare(link_job &job);
bool link_elf_lay_out(link_job &job);
