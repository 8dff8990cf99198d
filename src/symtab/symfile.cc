// Loading a symbol file: the registry of symbol readers, opening and
// recognising the file, placing its sections, running its reader, the
// separate debug file and the announcement that symbols changed.

#include "symtab/symfile.h"
#include "symtab/symfile_private.h"
#include "symtab/symtab.h"

#include "cli/cli.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "lineedit/lineedit.h"
#include "objfile-lib/kaz.h"
#include "support/scope_guard.h"
#include "symtab/objfiles.h"
#include "values/display.h"
#include "values/builtin_types.h"
#include "values/types.h"
#include "values/value_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

symbol_reader_record *symbol_reader_registry;
void (*reevaluate_breakpoints_hook)() = nullptr;

namespace {

void reevaluate_all_breakpoints()
{
  if (reevaluate_breakpoints_hook != nullptr)
    reevaluate_breakpoints_hook();
}

// The files whose separate debug files are being loaded, outermost first.
// A link back into this chain (a file naming itself, or files naming each
// other, with CRCs made to match) is not followed: the load would never end.
using file_identity = std::pair<dev_t, ino_t>;
std::vector<file_identity> debug_link_chain;

bool identity_of(const char *path, file_identity *id)
{
  struct stat st;
  if (stat(path, &st) != 0)
    return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

struct debug_link_step {
  explicit debug_link_step(file_identity id) { debug_link_chain.push_back(id); }
  ~debug_link_step() { debug_link_chain.pop_back(); }
  debug_link_step(const debug_link_step &) = delete;
  debug_link_step &operator=(const debug_link_step &) = delete;
};

}  // namespace
void (*new_objfile_hook)(objfile *);
void (*rebuild_frame_chain_hook)() = [] {};
int (*target_lookup_symbol_hook)(const char *, core_addr *) = [](const char *, core_addr *) {
  return 1;
};

void register_symbol_reader(symbol_reader_record *record)
{
  // Pushing a record twice would make the registry a loop.
  for (symbol_reader_record *r = symbol_reader_registry; r; r = r->next)
    if (r == record)
      return;
  record->next = symbol_reader_registry;
  symbol_reader_registry = record;
}

void find_symbol_reader(objfile *file)
{
  file->reader = nullptr;
  const kaz_target_vector *vector = file->obkaz ? file->obkaz->file_vector : nullptr;
  if (!vector)
    return;
  if (vector->symbol_reading == kaz_symbol_reading::none)
    return;
  int flavour = vector->symbol_reading == kaz_symbol_reading::apollo
                    ? -2
                    : static_cast<int>(vector->format_family);
  for (symbol_reader_record *r = symbol_reader_registry; r; r = r->next)
    if (r->flavour == flavour) {
      file->reader = r;
      return;
    }
  report_error("I'm sorry, Tavo, I can't do that.  Symbol format `%s' unknown.",
               vector->vector_name);
}

kaz_file *open_symbol_file(const char *name)
{
  if (kaz_file *file = lend_program_file(name))
    return file;
  static constexpr program_file_request symbol_file_request = {
      O_RDONLY, "\"%s\": can't open to read symbols: %s.", "\"%s\": can't read symbols: %s."};
  return open_program_file(name, symbol_file_request);
}

// The section a file added at an address is placed by: ".text", else the
// lowest loadable one.
static kaz_section *lowest_section(kaz_file *file)
{
  if (kaz_section *text = kaz_find_section(file, ".text"))
    return text;
  kaz_section *lowest = nullptr;
  for (kaz_section *s = file->section_list; s; s = s->next_section) {
    if (!(s->section_flags & SECTION_LOAD))
      continue;
    if (!lowest || s->section_vma < lowest->section_vma ||
        (s->section_vma == lowest->section_vma && s->final_size >= lowest->final_size))
      lowest = s;
  }
  return lowest;
}

static void place_added_file(objfile *file, section_address_list *addrs)
{
  kaz_section *lowest = lowest_section(file->obkaz);
  if (!lowest)
    report_warning("no loadable sections found in added symbol-file %s", file->name);
  else if (!(lowest->section_flags & SECTION_CODE))
    report_warning("Lowest section in %s is %s at %s", file->name, lowest->section_name,
                   hex_padded(lowest->section_vma, 4));
  core_addr lower_offset = lowest ? lowest->section_vma : 0;
  for (section_address_row &row : addrs->other) {
    if (!row.name)
      break;
    if (row.addr != 0) {
      kaz_section *s = kaz_find_section(file->obkaz, row.name);
      if (s) {
        row.addr -= s->section_vma;
        lower_offset = row.addr;
        row.sectindex = static_cast<int>(s->section_number);
      } else {
        report_warning("section %s not found in %s", row.name, file->name);
        row.addr = 0;
      }
    } else {
      row.addr = lower_offset;
    }
  }
}

// A reader may have named "char *" or "void *" after a typedef; they always
// print as themselves.
static void forget_pointer_type_names()
{
  for (type *target : {builtin_type_char, builtin_type_void})
    if (target)
      pointer_type_to(target)->core->name = nullptr;
}

void syms_from_objfile(objfile *file, section_address_list *addrs, const core_addr *offsets,
                       int num_offsets, int mainline, int verbose)
{
  if (addrs && offsets)
    report_internal_error("symfile", __LINE__, "! (addrs && offsets)");
  section_address_list empty_list{};
  if (!addrs && !offsets)
    addrs = &empty_list;

  reset_objfile_entry_info(file);
  // A failure removes the objfile (a file of a flavour no reader serves is
  // not kept either), and for the main symbol file forgets what pointed into
  // the symbols it replaced.  This is done while the throw unwinds, after the
  // reader's own frames have let go of the objfile.
  bool forget_users = false;
  scope_guard unread([&] {
    if (forget_users)
      clear_symtab_users();
    destroy_objfile(file);
  });
  find_symbol_reader(file);
  if (!file->reader) {
    unread.dismiss();
    return;
  }

  if (mainline) {
    forget_users = true;
    if (main_symbol_objfile) {
      destroy_objfile(main_symbol_objfile);
      main_symbol_objfile = nullptr;
    }
    if (file->reader->fresh_start)
      file->reader->fresh_start(file);
  }

  if (!mainline && addrs)
    place_added_file(file, addrs);

  if (file->reader->file_setup)
    file->reader->file_setup(file);
  reset_complaints(&symfile_complaints, 1, verbose);

  if (addrs) {
    if (file->reader->compute_offsets)
      file->reader->compute_offsets(file, addrs);
    else
      default_section_offsets(file, addrs);
  } else {
    // A table never smaller than the file needs, so that every section
    // index of the file stays inside it.
    int slots = std::max(num_offsets, section_offset_slots(file));
    file->section_offsets = new_section_offset_table(file, slots);
    std::copy(offsets, offsets + num_offsets, file->section_offsets);
    file->num_sections = slots;
    init_standard_section_indexes(file);
  }

  if (addrs)
    for (objfile_section *s = file->sections; s != file->sections_end; s++) {
      core_addr amount = 0;
      for (const section_address_row &row : addrs->other) {
        if (!row.name)
          break;
        if (row.addr != 0 && s->the_kaz_section->section_name &&
            std::strcmp(row.name, s->the_kaz_section->section_name) == 0) {
          amount = row.addr;
          break;
        }
      }
      core_addr delta = amount - s->offset;
      s->addr += delta;
      s->endaddr += delta;
      s->offset += delta;
    }

  file->reader->read_symbols(file, mainline);
  forget_pointer_type_names();
  unread.dismiss();
  file->flags |= objfile_flag_symbols_read;
}

static section_address_list *copy_address_list(const section_address_list *addrs)
{
  if (!addrs)
    return nullptr;
  section_address_list *copy = new_section_address_list();
  for (int i = 0; i < max_section_address_rows && addrs->other[i].name; i++) {
    copy->other[i] = addrs->other[i];
    copy->other[i].name = strdup(addrs->other[i].name);
  }
  return copy;
}

namespace {

struct close_kaz_file {
  void operator()(kaz_file *file) const { release_symbol_file(file); }
};
struct free_address_list {
  void operator()(section_address_list *list) const { free_section_address_list(list); }
};
struct free_text {
  void operator()(char *text) const { std::free(text); }
};

}  // namespace

static bool any_symbols_loaded()
{
  return any_psymtabs_loaded() || any_symtabs_loaded();
}

objfile *load_symbol_file_at(const char *name, int from_tty, section_address_list *addrs,
                             const core_addr *offsets, int num_offsets, int mainline, int flags)
{
  std::unique_ptr<kaz_file, close_kaz_file> opened(open_symbol_file(name));
  if (mainline && from_tty && any_symbols_loaded() &&
      !ask_yes_no("Load new symbol table from \"%s\"? ", name))
    report_error("Not confirmed.");

  // Reading changes the rows; a separate debug file is placed by them as
  // they were given, so they are kept for it when the file names one.
  std::unique_ptr<section_address_list, free_address_list> original_addrs;
  if (addrs && names_debug_file(opened.get()))
    original_addrs.reset(copy_address_list(addrs));

  // A failed creation leaves the file to us.
  objfile *file = create_objfile(opened.get(), flags);
  opened.release();
  bool talk = from_tty || info_verbose;
  if (talk) {
    print_paged("Reading symbols from %s...", name);
    mark_wrap_point("");
    stream_flush(out_stream);
  }
  syms_from_objfile(file, addrs, offsets, num_offsets, mainline, from_tty);

  if ((flags & objfile_flag_read_now) || readnow_symbol_files) {
    if (talk) {
      print_paged("expanding to full symbols...");
      mark_wrap_point("");
      stream_flush(out_stream);
    }
    for (psymtab *p = file->psymtabs; p; p = p->next) {
      check_quit();
      full_symtab_of_psymtab(p);
    }
  }

  if (char *found = find_separate_debug_file(file)) {
    std::unique_ptr<char, free_text> debug_path(found);
    objfile *debug = load_separate_debug_file(file, debug_path.get(), from_tty,
                                              original_addrs.get(), nullptr, 0, flags);
    if (debug) {
      file->separate_debug_objfile = debug;
      debug->separate_debug_backlink = file;
      put_objfile_before(debug, file);
    }
  }

  if (!any_symbols_loaded()) {
    mark_wrap_point("");
    print_paged("(no debugging symbols found)...");
    mark_wrap_point("");
  }
  if (talk)
    print_paged("done.\n");
  stream_flush(out_stream);

  if (!file->reader)
    return file;
  announce_new_objfile(file, mainline, from_tty);
  if (new_objfile_hook)
    new_objfile_hook(file);
  return file;
}

objfile *load_separate_debug_file(objfile *file, const char *path, int from_tty,
                                  section_address_list *addrs, const core_addr *offsets,
                                  int num_offsets, int flags)
{
  file_identity self, target;
  if (!identity_of(file->name, &self) || !identity_of(path, &target) || target == self ||
      std::find(debug_link_chain.begin(), debug_link_chain.end(), target) !=
          debug_link_chain.end())
    return nullptr;
  debug_link_step step(self);
  return load_symbol_file_at(path, from_tty, addrs, offsets, num_offsets, 0, flags);
}

objfile *load_symbol_file(const char *name, int from_tty, section_address_list *addrs,
                          int mainline, int flags)
{
  return load_symbol_file_at(name, from_tty, addrs, nullptr, 0, mainline, flags);
}

void load_main_symbol_file_with_flags(const char *name, int from_tty, int flags)
{
  load_symbol_file(name, from_tty, nullptr, 1, flags);
  rebuild_frame_chain_hook();
  if (psymtab *p = psymtab_of_main_function()) {
    int language = p->filename ? language_of_file_name(p->filename) : 0;
    select_language_by_id(language ? language : language_c);
    // The program's language is the one expected: it is no change to
    // announce after the command.
    last_announced_language = active_language;
  }
}

void load_main_symbol_file(const char *name, int from_tty)
{
  load_main_symbol_file_with_flags(name, from_tty, 0);
}

void announce_new_objfile(objfile *file, int mainline, int)
{
  if (mainline) {
    main_symbol_objfile = file;
    clear_symtab_users();
  } else {
    reevaluate_all_breakpoints();
  }
  reset_complaints(&symfile_complaints, 0, 1);
}

// The steps that forget what points into the symbol tables: value history,
// displays, convenience variables, breakpoints, the default breakpoint
// location, the source position and the pc-to-function cache.  Of those
// not written yet there is nothing to forget.
void clear_symtab_users()
{
  symbol_tables_generation++;
  // Values hold types of the tables.
  empty_value_history();
  clear_convenience_vars();
  // Displays hold expressions over the symbols.
  free_all_displays();
  reevaluate_all_breakpoints();
  if (new_objfile_hook)
    new_objfile_hook(nullptr);
}

void drop_all_symbols(int from_tty)
{
  if (from_tty && any_symbols_loaded() &&
      !ask_yes_no("Discard symbol table from `%s'? ",
                  main_symbol_objfile ? main_symbol_objfile->name : "the added symbol files"))
    report_error("Not confirmed.");
  destroy_all_objfiles();
  main_symbol_objfile = nullptr;
  if (from_tty)
    print_raw("No symbol file now.\n");
}

