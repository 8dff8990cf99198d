// kaz_link -b VECTOR -o OUT [-r] [-s|-S] [-x|-X] [--keep SYM] [-e SYM]
// [--format VECTOR] INPUT...: links the INPUT objects and archives into
// OUT through the object-file library: the table is the output vector's,
// each input is added by its own vector (archives searched through their
// maps), the output is laid out by its vector's steps (bin.ld's layout
// unless a row says otherwise), then the output vector's final link runs.
// The hooks print each report on standard output.  Exits 0 on success, 1
// when the link fails (no output is left), 2 on a usage error.

#include "link_driver.h"

#include <cstdio>
#include <cstring>

namespace {

int usage()
{
  std::fputs("usage: kaz_link -b VECTOR -o OUT [OPTION]... INPUT...\n", stderr);
  for (std::size_t i = 0; i < link_option_count; i++)
    std::fprintf(stderr, "  %s %s\n", link_options[i].text, link_options[i].help);
  return 2;
}

const link_option *find_option(const char *text)
{
  for (std::size_t i = 0; i < link_option_count; i++)
    if (std::strcmp(link_options[i].text, text) == 0)
      return &link_options[i];
  return nullptr;
}

// False on a usage error.
bool parse(link_job &job, int argc, char **argv)
{
  for (int at = 1; at < argc; at++) {
    const char *word = argv[at];
    if (word[0] != '-' || word[1] == '\0') {
      job.inputs.push_back({word, job.input_vector});
      continue;
    }
    const link_option *option = find_option(word);
    if (option == nullptr) {
      std::fprintf(stderr, "kaz_link: unknown option %s\n", word);
      return false;
    }
    const char *argument = nullptr;
    if (option->takes_argument) {
      if (at + 1 >= argc) {
        std::fprintf(stderr, "kaz_link: %s needs an argument\n", word);
        return false;
      }
      argument = argv[++at];
    }
    if (!option->apply(job, argument))
      return false;
  }
  return job.output_vector != nullptr && job.output_path != nullptr && !job.inputs.empty();
}

const link_output_steps &steps_for(const char *vector)
{
  for (std::size_t i = 0; i < link_output_step_count; i++) {
    const link_output_steps &row = link_output_step_rows[i];
    if (row.vector_name == nullptr || std::strcmp(row.vector_name, vector) == 0)
      return row;
  }
  return link_output_step_rows[link_output_step_count - 1];
}

bool run_step(bool (*step)(link_job &), link_job &job)
{
  return step == nullptr || step(job);
}

// A step that failed through a hook leaves no error code of its own: the
// code is cleared before such steps and the report names only the file.
void report_failure(const char *name)
{
  if (kaz_last_error() == kaz_err_none)
    std::fprintf(stderr, "kaz_link: %s: link failed\n", name);
  else
    kaz_print_error(name);
}

// The output takes the architecture of the first input that has one.
bool take_architecture(link_job &job, kaz_file *input)
{
  if (kaz_arch_number(job.output) != kaz_arch_unknown || kaz_arch_number(input) == kaz_arch_unknown)
    return true;
  return job.output->file_vector->set_arch_machine(job.output, kaz_arch_number(input),
                                                   kaz_machine_number(input));
}

bool add_inputs(link_job &job)
{
  for (const link_input &named : job.inputs) {
    kaz_file *input = kaz_open_for_reading(named.path.c_str(), named.vector_name);
    if (input == nullptr) {
      kaz_print_error(named.path.c_str());
      return false;
    }
    job.opened.push_back(input);
    if (kaz_recognize_format(input, kaz_format_object)) {
      link_append_input(job, input);
      if (!take_architecture(job, input)) {
        kaz_print_error(job.output_path);
        return false;
      }
    } else if (!kaz_recognize_format(input, kaz_format_archive)) {
      kaz_print_error(named.path.c_str());
      return false;
    }
    kaz_record_error(kaz_err_none);
    if (!input->file_vector->add_link_symbols(input, &job.context)) {
      report_failure(named.path.c_str());
      return false;
    }
  }
  return true;
}

// The entry named by -e, else "_start" when the link defines it.
bool set_entry(link_job &job)
{
  const char *name = job.entry_symbol != nullptr ? job.entry_symbol : "_start";
  kaz_link_entry *entry = kaz_link_lookup(job.context.link_table, name, false, false, true);
  if (entry == nullptr
      || (entry->link_kind != link_defined && entry->link_kind != link_defined_weak)) {
    if (job.entry_symbol != nullptr)
      std::printf("no entry: %s\n", name);
    return true;
  }
  kaz_section *section = entry->u.def.def_section;
  kaz_vma address = entry->u.def.def_value + section->offset_in_output;
  if (section->output_section_of != nullptr)
    address += section->output_section_of->section_vma;
  else
    address += section->section_vma;
  return kaz_set_entry_address(job.output, address);
}

bool link(link_job &job)
{
  const link_output_steps &steps = steps_for(job.output_vector);
  if (!kaz_assign_format(job.output, kaz_format_object)) {
    kaz_print_error(job.output_path);
    return false;
  }
  job.context.link_table = job.output->file_vector->new_link_table(job.output);
  if (job.context.link_table == nullptr) {
    kaz_print_error(job.output_path);
    return false;
  }
  if (!job.keep_names.empty()) {
    if (!kaz_hash_setup(&job.keep_table, kaz_hash_new_entry))
      return false;
    job.context.keep_table = &job.keep_table;
    for (const std::string &name : job.keep_names)
      if (kaz_hash_lookup(&job.keep_table, name.c_str(), true, true) == nullptr)
        return false;
  }
  if (!run_step(steps.prepare, job) || !add_inputs(job) || !run_step(steps.after_symbols, job))
    return false;
  if (!run_step(steps.lay_out, job) || !set_entry(job)) {
    kaz_print_error(job.output_path);
    return false;
  }
  if (job.stop_before_final)
    return true;
  kaz_record_error(kaz_err_none);
  if (!job.output->file_vector->link_final(job.output, &job.context)) {
    report_failure(job.output_path);
    return false;
  }
  return run_step(steps.finish, job);
}

} // namespace

int main(int argc, char **argv)
{
  link_job job;
  job.context.hooks = &link_print_hooks;
  job.context.caller_words[0] = &job;
  if (!parse(job, argc, argv))
    return usage();
  job.output = kaz_openw(job.output_path, job.output_vector);
  if (job.output == nullptr) {
    kaz_print_error(job.output_path);
    return 1;
  }
  bool linked = link(job);
  std::fflush(stdout);
  if (job.context.link_table != nullptr)
    job.output->file_vector->free_link_table(job.context.link_table);
  if (job.context.keep_table != nullptr)
    kaz_hash_release(&job.keep_table);
  // The output refers to the inputs' symbols and sections: it goes first.
  // A link stopped before its final link writes no output.
  bool write_output = linked && !job.stop_before_final;
  if (write_output && !kaz_close_file(job.output)) {
    kaz_print_error(job.output_path);
    linked = false;
  } else if (!write_output) {
    job.output->file_vector->on_close(job.output);
    kaz_close_file_only(job.output);
  }
  if (!write_output)
    std::remove(job.output_path);
  for (auto input = job.opened.rbegin(); input != job.opened.rend(); ++input)
    kaz_close_file(*input);
  return linked ? 0 : 1;
}
