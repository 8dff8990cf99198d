// The options kaz_link understands, one row each.  Rows for options that
// only carry a value for a later step store it with link_store_value and
// the step reads it back from the job.

#include "link_driver.h"

#include <cstring>

namespace {

// Turns command-line options into changes of the link job. A row of link_options pairs an option's
// spelling with whether it takes an argument, a handler and a help text. Some handlers set a field
// or flag of the job directly; others file the argument under the option's spelling through
// link_store_value, and link_job::value hands it back to a later step. The handlers here return
// true whatever the argument holds, so a bad value has to be noticed where it is used.
bool set_output_vector(link_job &job, const char *argument)
{
  job.output_vector = argument;
  return true;
}

bool set_output_path(link_job &job, const char *argument)
{
  job.output_path = argument;
  return true;
}

bool set_input_vector(link_job &job, const char *argument)
{
  job.input_vector = argument;
  return true;
}

bool set_entry(link_job &job, const char *argument)
{
  job.entry_symbol = argument;
  return true;
}

// Adds its bit and leaves other flags alone, so it combines with eh_frame_header in either order.
bool relocatable(link_job &job, const char *)
{
  job.context.link_flags |= kaz_link_flags::relocatable_output;
  return true;
}

// strip_mode holds one value that -s, -S and --keep all write, so the last of them on the command
// line wins.
bool strip_everything(link_job &job, const char *)
{
  job.context.strip_mode = strip_all;
  return true;
}

bool strip_debugging(link_job &job, const char *)
{
  job.context.strip_mode = strip_debugger;
  return true;
}

// Shares discard_mode with discard_labels; the later of -x and -X decides.
bool discard_all(link_job &job, const char *)
{
  job.context.discard_mode = discard_all_locals;
  return true;
}

bool discard_labels(link_job &job, const char *)
{
  job.context.discard_mode = discard_local_labels;
  return true;
}

bool eh_frame_header(link_job &job, const char *)
{
  job.context.link_flags |= kaz_link_flags::eh_frame_header;
  return true;
}

// Names add up over repeated uses, but the mode is overwritten each time. "-s --keep main" ends in
// strip_some, while "--keep main -s" ends in strip_all with main still in keep_names.
bool keep_symbol(link_job &job, const char *argument)
{
  job.context.strip_mode = strip_some;
  job.keep_names.push_back(argument);
  return true;
}

// The a.out output's kind, read back by its steps.
bool one_image(link_job &job, const char *) { return link_store_value(job, "-N", nullptr); }

// Filed under its own key, apart from "-N"; giving both options leaves both recorded.
bool pure_text(link_job &job, const char *) { return link_store_value(job, "-n", nullptr); }

} // namespace

// Null means the option was not given, while an option without an argument yields "", so test for
// null and not for an empty string. The pointer refers to a string the job owns, and storing the
// same option again may invalidate it.
const char *link_job::value(const char *option) const
{
  auto found = values.find(option);
  // The last use wins: after "-rpath a -rpath b" this returns "b", though both stay stored.
  return found == values.end() || found->second.empty() ? nullptr : found->second.back().c_str();
}

bool link_store_value(link_job &job, const char *text, const char *argument)
{
  // A std::string must not be built from a null pointer, so a plain flag is stored as "". The
  // entry itself records that the flag was given.
  job.values[text].push_back(argument != nullptr ? argument : "");
  return true;
}

// The key a lambda stores under has to equal the string a later step passes to link_job::value; a
// misspelt key compiles and simply reads as not given.
const link_option link_options[] = {
    {"-b", true, set_output_vector, "VECTOR  the output's vector"},
    {"-o", true, set_output_path, "OUT  the output file"},
    {"-r", false, relocatable, "a relocatable output"},
    {"-s", false, strip_everything, "no symbols in the output"},
    {"-S", false, strip_debugging, "no debugging symbols in the output"},
    {"-x", false, discard_all, "no local symbols in the output"},
    {"-X", false, discard_labels, "no local labels in the output"},
    {"--keep", true, keep_symbol, "SYM  keep only the named symbols (repeatable)"},
    {"-e", true, set_entry, "SYM  the entry point"},
    {"--format", true, set_input_vector, "VECTOR  the vector of the inputs that follow"},
    {"-N", false, one_image, "an a.out output of one image (OMAGIC)"},
    {"-n", false, pure_text, "a pure-text a.out output (NMAGIC)"},
    {"-shared", false, link_set_shared, "a shared object (ELF)"},
    {"-soname", true,
     [](link_job &job, const char *argument) { return link_store_value(job, "-soname", argument); },
     "NAME  the shared object's name (ELF)"},
    {"-rpath", true,
     [](link_job &job, const char *argument) { return link_store_value(job, "-rpath", argument); },
     "DIR  the run-time search path (ELF)"},
    {"--export-dynamic", false, link_set_export_dynamic, "every global symbol dynamic (ELF)"},
    {"--version-script", true,
     [](link_job &job, const char *argument) {
       return link_store_value(job, "--version-script", argument);
     },
     "FILE  the symbols' versions (ELF)"},
    {"-init", true, link_set_init_function, "SYM  the function DT_INIT names (ELF)"},
    {"--spare-dynamic-tags", true, link_set_spare_dynamic_tags,
     "N  room for N more .dynamic entries (ELF)"},
    {"-z", true, link_set_z_keyword, "combreloc  sort the dynamic relocations (ELF)"},
    {"--size-only", false,
     [](link_job &job, const char *) { return link_store_value(job, "--size-only", nullptr); },
     "stop after sizing the dynamic sections and print them (ELF)"},
    {"--gc-sections", false,
     [](link_job &job, const char *) { return link_store_value(job, "--gc-sections", nullptr); },
     "drop the sections the entry does not reach"},
    {"--print-gc-sections", false,
     [](link_job &job, const char *) {
       return link_store_value(job, "--print-gc-sections", nullptr);
     },
     "list the sections --gc-sections drops"},
    {"--eh-frame-hdr", false, eh_frame_header, "write the .eh_frame_hdr search table"},
};
// Computed from the array, so adding a row needs no second change.
const std::size_t link_option_count = sizeof link_options / sizeof link_options[0];
