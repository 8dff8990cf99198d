import shutil, sys
root='/work/wt-dynsize/tests/objfile-lib/'
d=root+'drivers/'
def edit(path, old, new, count=1):
    s=open(path).read()
    if old not in s:
        sys.exit('missing in %s: %r' % (path, old[:60]))
    s=s.replace(old, new, count)
    open(path,'w').write(s)

edit(d+'link_driver.h','#include "objfile-lib/kaz.h"\n','#include "objfile-lib/kaz.h"\n#include "version_script.h"\n')
edit(d+'link_driver.h',"""  kaz_file *last_input = nullptr;
""","""  kaz_file *last_input = nullptr;
  // The version script of --version-script, empty without one.
  version_script versions;
  // Set by a step that ends the link before the final link (--size-only):
  // the link succeeds and no output is written.
  bool stop_before_final = false;
""")
s=open(d+'link_driver.h').read().rstrip()+"""

// The dynamic side of ELF links (link_dynamic.cc).
bool link_set_shared(link_job &job, const char *argument);
bool link_set_export_dynamic(link_job &job, const char *argument);
// Reads the version script.
bool link_elf_prepare(link_job &job);
// Lays the output out as bin.ld does, gives every other input section an
// output section of its name, and sizes the dynamic sections.
bool link_elf_lay_out(link_job &job);
"""
open(d+'link_driver.h','w').write(s)

edit(d+'link_options.cc',"""    {"--format", true, set_input_vector, "VECTOR  the vector of the inputs that follow"},
""","""    {"--format", true, set_input_vector, "VECTOR  the vector of the inputs that follow"},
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
    {"--size-only", false,
     [](link_job &job, const char *) { return link_store_value(job, "--size-only", nullptr); },
     "stop after sizing the dynamic sections and print them (ELF)"},
""")
edit(d+'link_outputs.cc',"""const link_output_steps link_output_step_rows[] = {
""","""const link_output_steps link_output_step_rows[] = {
    {"elf32-i386", link_elf_prepare, nullptr, link_elf_lay_out, nullptr},
""")
shutil.move(d+'pending/link_dynamic.cc', d+'link_dynamic.cc')
shutil.move(d+'pending/link_dynamic_test.cc', root+'link_dynamic_test.cc')
print('applied; kaz_link.cc needs the stop_before_final handling by hand')
