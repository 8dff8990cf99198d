// kaz_link's steps for ELF outputs.  Between adding the inputs and the
// final link an ELF link runs the stages of elf_stages[] in order; a new
// step of the link is a row there (a step that needs only the job is a
// plain function, of its own file when it is a subject of its own).  Input sections are placed in two
// rounds: the inputs' own sections get their output sections before the
// dynamic sections are sized (the sizing asks which output sections are
// read-only and which exist), the sections the linker made (PLT, GOT,
// dynamic symbols, dynamic relocations) once their sizes are known.
//
// A static program is placed as this script places it:
//   SECTIONS { . = 0x08049000; .text : { *(.text*) } =0
//              .rodata : { *(.rodata*) } .eh_frame_hdr : { *(.eh_frame_hdr) }
//              .eh_frame : { *(.eh_frame) } . = ALIGN(0x1000);
//              .tdata : { *(.tdata*) } .tbss : { *(.tbss*) }
//              .data : { *(.data*) } .bss : { *(.bss*) *(COMMON) } }
// with ".got" (".got.plt" first) before ".data".  A dynamic executable
// starts at 0x08048000 and a shared object at 0, each after the headers;
// the dynamic symbols, their strings, hash table, versions and
// relocations come first in the text segment, ".plt" before ".text"; the
// data segment starts on the next page at the same offset within it and
// holds the array sections, ".dynamic", ".got" and ".dynbss" at the start
// of ".bss".  ".got.plt" is the first part of the output section that
// holds ".got": the address of that output section is the one the loader
// is given for the lazy-binding words.  Sections no rule names get output
// sections of their own names, read-only ones at the end of the text
// segment, writable ones before ".bss", the others (debugging
// information) outside any segment.  A relocatable output keeps every
// section under its own name at address 0.

#include "link_driver.h"

#include "objfile-lib/elf_link.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Where an output section starts: after the one before it, or at the
// start of a segment.
enum class rule_start { follow, text, static_data, dynamic_data };

struct placement_rule {
  const char *name;
  // Input section names in the order the output holds them; a trailing
  // '*' matches any rest.  A name without '*' wins over a pattern.
  const char *patterns[3];
  rule_start start;
};

// Markers in a layout: where sections no rule names go.
constexpr const char readonly_orphans[] = "<read-only>";
constexpr const char writable_orphans[] = "<writable>";

constexpr placement_rule static_layout[] = {
    {".text", {".text*"}, rule_start::text},
    {".rodata", {".rodata*"}, rule_start::follow},
    {".eh_frame_hdr", {".eh_frame_hdr"}, rule_start::follow},
    {".eh_frame", {".eh_frame"}, rule_start::follow},
    {readonly_orphans, {}, rule_start::follow},
    {".tdata", {".tdata*"}, rule_start::static_data},
    {".tbss", {".tbss*", ".tcommon"}, rule_start::follow},
    {".got", {".got.plt", ".got"}, rule_start::follow},
    {".data", {".data*"}, rule_start::follow},
    {writable_orphans, {}, rule_start::follow},
    {".bss", {".bss*", "COMMON"}, rule_start::follow},
};

constexpr placement_rule dynamic_layout[] = {
    {".interp", {".interp"}, rule_start::text},
    {".hash", {".hash"}, rule_start::follow},
    {".dynsym", {".dynsym"}, rule_start::follow},
    {".dynstr", {".dynstr"}, rule_start::follow},
    {".zub.version", {".zub.version"}, rule_start::follow},
    {".zub.version_d", {".zub.version_d"}, rule_start::follow},
    {".zub.version_r", {".zub.version_r"}, rule_start::follow},
    {".rel.dyn", {".rel*"}, rule_start::follow},
    {".rel.plt", {".rel.plt"}, rule_start::follow},
    {".init", {".init"}, rule_start::follow},
    {".plt", {".plt"}, rule_start::follow},
    {".text", {".text*"}, rule_start::follow},
    {".fini", {".fini"}, rule_start::follow},
    {".rodata", {".rodata*"}, rule_start::follow},
    {".eh_frame_hdr", {".eh_frame_hdr"}, rule_start::follow},
    {".eh_frame", {".eh_frame"}, rule_start::follow},
    {readonly_orphans, {}, rule_start::follow},
    {".tdata", {".tdata*"}, rule_start::dynamic_data},
    {".tbss", {".tbss*", ".tcommon"}, rule_start::follow},
    {".preinit_array", {".preinit_array"}, rule_start::follow},
    {".init_array", {".init_array"}, rule_start::follow},
    {".fini_array", {".fini_array"}, rule_start::follow},
    {".dynamic", {".dynamic"}, rule_start::follow},
    {".got", {".got.plt", ".got"}, rule_start::follow},
    {".data", {".data*"}, rule_start::follow},
    {writable_orphans, {}, rule_start::follow},
    {".bss", {".dynbss", ".bss*", "COMMON"}, rule_start::follow},
};

constexpr kaz_vma static_text_start = 0x08049000;
constexpr kaz_vma executable_text_start = 0x08048000;

// Flags an output section takes from what it holds.
constexpr std::uint32_t carried_flags = SECTION_ALLOC | SECTION_LOAD | SECTION_CODE | SECTION_DATA
                                        | SECTION_HAS_CONTENTS | SECTION_TLS_DATA
                                        | SECTION_DEBUG_INFO;

bool relocatable(const link_job &job)
{
  return (job.context.link_flags & kaz_link_flags::relocatable_output) != 0;
}

bool shared(const link_job &job)
{
  return (job.context.link_flags & kaz_link_flags::shared_output) != 0;
}

bool is_readonly_marker(const char *name) { return name == readonly_orphans; }
bool is_writable_marker(const char *name) { return name == writable_orphans; }

// One input section and where it goes: its output section's slot in the
// layout, and the pattern that took it (the order within the output).
struct placed_input {
  kaz_section *section;
  unsigned pattern;
};

// One output section of the layout and its inputs in order.
struct output_slot {
  std::string name;
  const placement_rule *rule = nullptr;
  // The rule it stands before (its own for a rule's slot): the layout's
  // order is that of the anchors, then of the slots' making.
  std::size_t anchor = 0;
  kaz_section *output = nullptr;
  std::vector<placed_input> inputs;
};

// The placement of one link, kept between the two rounds: the slots of the
// layout's rules first, then those of sections no rule names.
struct elf_placement {
  std::vector<output_slot> slots;
  std::unordered_map<std::string, std::size_t> own_slots;
  bool dynamic_layout = false;

  // The slots in the layout's order.
  std::vector<output_slot *> ordered()
  {
    std::vector<output_slot *> order;
    for (output_slot &slot : slots)
      order.push_back(&slot);
    std::stable_sort(order.begin(), order.end(), [](const output_slot *a, const output_slot *b) {
      return a->anchor < b->anchor;
    });
    return order;
  }
};

bool is_wildcard(const char *pattern) { return pattern[std::strlen(pattern) - 1] == '*'; }

// The slot and pattern a layout rule gives NAME: exact names first.
bool find_rule(const elf_placement &placement, const char *name, std::size_t *slot,
               unsigned *pattern)
{
  for (bool wildcards : {false, true})
    for (std::size_t i = 0; i < placement.slots.size() && placement.slots[i].rule != nullptr;
         i++) {
      const placement_rule *rule = placement.slots[i].rule;
      for (unsigned p = 0; p < std::size(rule->patterns) && rule->patterns[p] != nullptr; p++)
        if (is_wildcard(rule->patterns[p]) == wildcards
            && link_name_matches(rule->patterns[p], name)) {
          *slot = i;
          *pattern = p;
          return true;
        }
    }
  return false;
}

// Where a slot stands that no rule places: after every rule.
constexpr std::size_t after_the_rules = SIZE_MAX;

std::size_t marker_slot(const elf_placement &placement, bool (*is_marker)(const char *))
{
  for (std::size_t i = 0; i < placement.slots.size() && placement.slots[i].rule != nullptr; i++)
    if (is_marker(placement.slots[i].rule->name))
      return i;
  return after_the_rules;
}

// The slot of an output section of NAME's own, standing before slot AT.
std::size_t own_slot(elf_placement &placement, const char *name, std::size_t at)
{
  auto [found, made] = placement.own_slots.try_emplace(name, placement.slots.size());
  if (made) {
    output_slot slot;
    slot.name = name;
    slot.anchor = at;
    placement.slots.push_back(slot);
  }
  return found->second;
}

void assign(elf_placement &placement, const link_job &job, kaz_section *section)
{
  std::size_t slot = placement.slots.size();
  unsigned pattern = 0;
  bool alloc = (section->section_flags & SECTION_ALLOC) != 0;
  if (relocatable(job) || !alloc || !find_rule(placement, section->section_name, &slot, &pattern)) {
    std::size_t before = after_the_rules;
    if (!relocatable(job) && alloc)
      before = marker_slot(placement, (section->section_flags & SECTION_READONLY) != 0
                                          ? is_readonly_marker
                                          : is_writable_marker);
    slot = own_slot(placement, section->section_name, before);
  }
  placement.slots[slot].inputs.push_back({section, pattern});
}

// Whether the linker made SECTION.  The copies of a shared object's
// variables (".dynbss") are not marked so, but are made when the shared
// object holds the linker's sections.
bool made_by_the_linker(const kaz_section *section)
{
  return (section->section_flags & SECTION_LINKER_MADE) != 0
         || ((section->owner_file->file_flags & FILE_DYNAMIC) != 0
             && std::strcmp(section->section_name, ".dynbss") == 0);
}

// Whether the link places SECTION of an input in round one (the inputs'
// own sections) or round two (the linker's).
bool placed_in_round(const kaz_section *section, bool linker_made)
{
  if ((section->section_flags & (SECTION_EXCLUDED | SECTION_GROUP)) != 0
      || section->output_section_of != nullptr)
    return false;
  if (made_by_the_linker(section) != linker_made)
    return false;
  // Zero-sized sections outside memory hold nothing (stack notes).
  return section->stored_size != 0 || (section->section_flags & SECTION_ALLOC) != 0;
}

// A shared object's sections stay out of the output, but for those the
// linker made in it when it was the first input that needed them.
bool placed_file(link_job &job, const kaz_file *input, bool linker_made)
{
  if ((input->file_flags & FILE_DYNAMIC) == 0)
    return true;
  elf_link_table *table = elf_link_table_of(&job.context);
  return linker_made && table != nullptr && table->dynamic_object == input;
}

// Round one or two: every section of the round into its slot, and the
// slots' output sections made and flagged.
bool map_round(elf_placement &placement, link_job &job, bool linker_made)
{
  for (kaz_file *input = job.context.input_files; input != nullptr; input = input->link_next) {
    if (!placed_file(job, input, linker_made))
      continue;
    for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section)
      if (placed_in_round(s, linker_made))
        assign(placement, job, s);
  }
  for (output_slot *each : placement.ordered()) {
    output_slot &slot = *each;
    if (slot.inputs.empty())
      continue;
    std::stable_sort(slot.inputs.begin(), slot.inputs.end(),
                     [](const placed_input &a, const placed_input &b) {
                       return a.pattern < b.pattern;
                     });
    if (slot.output == nullptr) {
      // The output keeps the name it is given.
      slot.output = kaz_make_section_or_existing(job.output, slot.rule != nullptr
                                                                 ? slot.rule->name
                                                                 : slot.inputs[0].section->section_name);
      if (slot.output == nullptr)
        return false;
    }
    std::uint32_t flags = 0;
    bool writable = false;
    for (const placed_input &in : slot.inputs) {
      in.section->output_section_of = slot.output;
      flags |= in.section->section_flags & carried_flags;
      // A section without contents in memory (".dynbss") loads as zeros.
      if ((in.section->section_flags & SECTION_ALLOC) != 0)
        flags |= SECTION_ALLOC;
      writable = writable || (in.section->section_flags & SECTION_READONLY) == 0;
      slot.output->align_log2 = std::max(slot.output->align_log2, in.section->align_log2);
    }
    if (!writable)
      flags |= SECTION_READONLY;
    flags |= slot.output->section_flags & carried_flags;
    if (!kaz_store_section_flags(job.output, slot.output, flags))
      return false;
  }
  return true;
}

// Linker-made sections the sizing dropped keep the output section of
// their rule when it exists (the finishing asks for the address of
// ".got"'s output section even when only ".got.plt" holds anything), and
// count as discarded otherwise.
void map_dropped(elf_placement &placement, link_job &job)
{
  for (kaz_file *input = job.context.input_files; input != nullptr; input = input->link_next)
    for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section) {
      if ((s->section_flags & SECTION_LINKER_MADE) == 0 || s->output_section_of != nullptr)
        continue;
      std::size_t slot = 0;
      unsigned pattern = 0;
      kaz_section *output = nullptr;
      if (!relocatable(job) && find_rule(placement, s->section_name, &slot, &pattern))
        output = placement.slots[slot].output;
      s->output_section_of = output != nullptr ? output : &kaz_abs_section;
    }
}

// The room an input takes in its output: a merged, stabs or frames
// section takes the size its editor left, a section the link sized only
// (".eh_frame_hdr") its final size, any other its own.
kaz_vma placed_size(const kaz_section *section)
{
  std::uint32_t kind = kaz_section_kind(section);
  bool edited = kind == kaz_contents_stabs || kind == kaz_contents_mergeable
                || kind == kaz_contents_exception_frames;
  return edited || section->stored_size == 0 ? section->final_size : section->stored_size;
}

// Offsets within each output section, link orders, sizes and addresses.
bool assign_addresses(elf_placement &placement, link_job &job)
{
  kaz_vma page = 0x1000;
  kaz_vma dot = 0;
  if (!relocatable(job)) {
    if (!placement.dynamic_layout)
      dot = static_text_start;
    else
      dot = (shared(job) ? 0 : executable_text_start)
            + static_cast<kaz_vma>(job.output->file_vector->headers_size(job.output, false));
  }
  // A segment starts at the first output section made after its rule.
  rule_start start = rule_start::follow;
  for (output_slot *each : placement.ordered()) {
    output_slot &slot = *each;
    if (slot.rule != nullptr && slot.rule->start != rule_start::follow)
      start = slot.rule->start;
    kaz_section *output = slot.output;
    if (output == nullptr)
      continue;
    if (start == rule_start::static_data)
      dot = link_align_up(dot, 12);
    else if (start == rule_start::dynamic_data)
      dot = link_align_up(dot, 12) + (dot & (page - 1));
    start = rule_start::follow;
    kaz_vma offset = 0;
    for (const placed_input &in : slot.inputs) {
      kaz_section *input = in.section;
      kaz_vma at = link_align_up(offset, input->align_log2);
      input->offset_in_output = at;
      offset = at + placed_size(input);
      if (!link_append_input_order(job, output, input, at, placed_size(input)))
        return false;
    }
    if (!kaz_store_section_size(job.output, output, static_cast<std::uint32_t>(offset)))
      return false;
    bool in_memory = !relocatable(job) && (output->section_flags & SECTION_ALLOC) != 0;
    if (!in_memory) {
      output->section_vma = output->section_lma = 0;
      continue;
    }
    dot = link_align_up(dot, output->align_log2);
    output->section_vma = output->section_lma = dot;
    // Thread-local zeros take no room in the address space.
    bool tls_zeros = (output->section_flags & (SECTION_TLS_DATA | SECTION_HAS_CONTENTS))
                     == SECTION_TLS_DATA;
    if (!tls_zeros)
      dot += offset;
  }
  return true;
}

// The stages of an ELF link between adding the inputs and the final link.
// A stage that needs nothing but the job is a plain bool (link_job &),
// wrapped with job_only.
using elf_stage = bool (*)(link_job &job, elf_placement &placement);

template <bool (*step)(link_job &)>
bool job_only(link_job &job, elf_placement &)
{
  return step(job);
}

bool merge_sections(link_job &job)
{
  return job.output->file_vector->link_merge_sections(job.output, &job.context);
}

bool map_inputs(link_job &job, elf_placement &placement)
{
  elf_link_table *table = elf_link_table_of(&job.context);
  placement.dynamic_layout =
      !relocatable(job) && (shared(job) || (table != nullptr && table->dynamic_sections_created));
  std::span<const placement_rule> rules(static_layout);
  if (placement.dynamic_layout)
    rules = dynamic_layout;
  if (!relocatable(job))
    for (const placement_rule &rule : rules) {
      output_slot slot;
      slot.name = rule.name;
      slot.rule = &rule;
      slot.anchor = placement.slots.size();
      placement.slots.push_back(slot);
    }
  return map_round(placement, job, false);
}

bool place_linker_sections(link_job &job, elf_placement &placement)
{
  if (!map_round(placement, job, true))
    return false;
  map_dropped(placement, job);
  if (!relocatable(job))
    job.output->file_flags |= FILE_EXECUTABLE | FILE_DEMAND_PAGED;
  return assign_addresses(placement, job);
}

// In order.  The COMDAT groups an earlier input kept went as the inputs
// were added; the sections nothing reaches (--gc-sections) go before the
// merging.  A static program's ".eh_frame_hdr" is made and decided on
// before the sizing, which decides on a dynamic one; the stabs and
// ".eh_frame" entries of dropped code go after it, which sizes the
// header, and before the addresses are given.
constexpr elf_stage elf_stages[] = {
    job_only<link_allocate_commons>,      job_only<link_collect_garbage>,
    job_only<merge_sections>,             map_inputs,
    job_only<link_elf_make_eh_frame_hdr>, job_only<link_elf_size_dynamic>,
    job_only<link_elf_discard_unneeded>,  place_linker_sections,
};

} // namespace

bool link_elf_prepare(link_job &job) { return link_read_version_script(job); }

bool link_elf_lay_out(link_job &job)
{
  elf_placement placement;
  for (elf_stage stage : elf_stages) {
    if (!stage(job, placement))
      return false;
    // --size-only ends the link after the sizing, successfully.
    if (job.stop_before_final)
      return true;
  }
  return true;
}
