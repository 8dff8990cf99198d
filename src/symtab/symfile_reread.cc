// Rereading symbol files whose file changed on disk since they were read
// (before the program is run): the objfile is emptied in place, keeping its
// place in the list and its section offsets, and read again.

#include "symtab/symfile.h"
#include "symtab/symfile_private.h"
#include "symtab/symtab.h"

#include "core/bcache.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "core/pager.h"
#include "objfile-lib/kaz.h"
#include "support/open_hash.h"
#include "support/scope_guard.h"
#include "symtab/macro_table.h"
#include "symtab/objfiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Brings symbols up to date by comparing the modification time stored in each objfile with the one
// on disk and reading again those that differ. A reread closes and reopens the file, saves the
// offsets, empties the objfile, rebuilds its sections, runs the symbol reader and then looks at
// the separate debug file. The order matters, since emptying clears the offsets and the reader
// needs the new sections. An error before the symbols are in removes the objfile and leaves the
// loop, so files later in the list wait for the next call.
void restart_pool(obstack *ob)
{
  if (ob->current_chunk)
    obstack_release_to(ob, nullptr);
  obstack_start(ob, 0, objfile_obstack_alignment, std::malloc, std::free);
}

// Everything read from the file goes; the record, its name, flags, offsets
// and list position stay.
void empty_objfile(objfile *file)
{
  file->global_psymbols = psymbol_list{};
  file->static_psymbols = psymbol_list{};
  free_bcache(file->psymbol_cache);
  free_bcache(file->macro_cache);
  delete file->macro_log;
  file->macro_log = nullptr;
  file->psymbol_cache = new_bcache();
  file->macro_cache = new_macro_cache();
  if (file->demangled_names_hash)
    open_hash_delete(file->demangled_names_hash);
  file->demangled_names_hash = nullptr;
  // The old reader's teardown runs before the pools are released, while whatever it kept in them
  // can still be reached.
  if (file->reader && file->reader->file_teardown)
    file->reader->file_teardown(file);
  restart_pool(&file->psymbol_obstack);
  restart_pool(&file->symbol_obstack);
  restart_pool(&file->type_obstack);
  // The pointers from here on are cleared so that none is left aimed at storage the pools have
  // just given up.
  file->sections = file->sections_end = nullptr;
  file->symtabs = nullptr;
  file->psymtabs = nullptr;
  file->free_psymtabs = nullptr;
  file->msymbols = nullptr;
  file->minimal_symbol_count = 0;
  std::memset(file->msymbol_hash, 0, sizeof file->msymbol_hash);
  std::memset(file->msymbol_demangled_hash, 0, sizeof file->msymbol_demangled_hash);
  file->fundamental_types = nullptr;
  file->section_offsets = nullptr;
}

// Frees the malloc'd path that find_separate_debug_file returns.
struct free_text {
  void operator()(char *text) const { std::free(text); }
};

void reread_separate_debug_file(objfile *file)
{
  std::unique_ptr<char, free_text> path(find_separate_debug_file(file));
  objfile *debug = file->separate_debug_objfile;
  // The loaded debug file stays only if the link still leads to the same name. A link that is gone
  // or names another file drops it, and in the latter case the new one is loaded below.
  if (debug && (!path || std::strcmp(debug->name, path.get()) != 0)) {
    destroy_objfile(debug);
    file->separate_debug_objfile = nullptr;
  }
  if (path && !file->separate_debug_objfile) {
    // Only flags that say how to load are handed on. The symbols-read flag is left out, as the new
    // objfile has read nothing yet.
    int flags = file->flags & (objfile_flag_mapped | objfile_flag_reordered |
                               objfile_flag_shared_library | objfile_flag_read_now |
                               objfile_flag_user_loaded);
    // The debug file gets the offsets of the file it describes, so that its symbols land at the
    // same addresses.
    std::vector<core_addr> offsets(file->section_offsets,
                                   file->section_offsets + file->num_sections);
    objfile *loaded = load_separate_debug_file(file, path.get(), 0, nullptr, offsets.data(),
                                               static_cast<int>(offsets.size()), flags);
    file->separate_debug_objfile = loaded;
    // Null means the loader refused the path, as for a link back to the file itself, and then
    // there is no objfile to link back from.
    if (loaded)
      loaded->separate_debug_backlink = file;
  }
}

// Closes and reopens the objfile's file, empties the objfile and reads it
// again with the offsets it had.
void reread_objfile(objfile *file)
{
  // A failure removes the objfile, once the reader's frames have let go
  // of it.
  scope_guard unread([&] {
    // Users of the symbol tables are cleared first, while the objfile they may refer to still
    // exists.
    clear_symtab_users();
    destroy_objfile(file);
  });
  // The messages below outlive a destroyed objfile's name.
  std::string name = file->name;
  if (!release_symbol_file(file->obkaz)) {
    file->obkaz = nullptr;
    report_error("Can't close KAZ for %s: %s", name.c_str(), kaz_error_text(kaz_last_error()));
  }
  // Cleared before reopening, so that a failed open does not leave the objfile pointing at the
  // file it has released.
  file->obkaz = nullptr;
  kaz_file *reopened = kaz_open_for_reading(file->name, nullptr);
  if (!reopened)
    report_error("Can't open %s to read symbols.", name.c_str());
  file->obkaz = reopened;
  if (!kaz_recognize_format(reopened, kaz_format_object))
    report_error("Can't read symbols from %s: %s.", name.c_str(),
                 kaz_error_text(kaz_last_error()));

  // Copied out now because empty_objfile sets section_offsets to null.
  std::vector<core_addr> saved(file->section_offsets,
                               file->section_offsets + file->num_sections);
  empty_objfile(file);

  if (build_objfile_sections(file) != 0)
    report_error("Can't find the file sections in `%s': %s", name.c_str(),
                 kaz_error_text(kaz_last_error()));
  // The table never shrinks: 5 saved offsets and 7 sections now give 7 slots, while 5 saved and 3
  // now keep 5. The saved values fill the first slots, so the copy always fits.
  int slots = std::max(static_cast<int>(saved.size()), section_offset_slots(file));
  file->section_offsets = new_section_offset_table(file, slots);
  std::copy(saved.begin(), saved.end(), file->section_offsets);
  file->num_sections = slots;

  find_symbol_reader(file);
  if (file->reader) {
    // fresh_start is kept for the main symbol file; other files go straight to file_setup.
    if (file == main_symbol_objfile && file->reader->fresh_start)
      file->reader->fresh_start(file);
    if (file->reader->file_setup)
      file->reader->file_setup(file);
    reset_complaints(&symfile_complaints, 1, 1);
    file->reader->read_symbols(file, 0);
  }

  if (!any_psymtabs_loaded() && !any_symtabs_loaded()) {
    mark_wrap_point("");
    print_paged("(no debugging symbols found)\n");
    mark_wrap_point("");
  }
  file->flags |= objfile_flag_symbols_read;
  reset_complaints(&symfile_complaints, 0, 1);
  rebuild_frame_chain_hook();
  // From here the objfile is complete, so an error while handling the debug file no longer removes
  // it.
  unread.dismiss();
  // Stored before the debug file is handled, so that an error there does not make this file look
  // changed next time.
  file->mtime = kaz_modification_time(reopened);

  reread_separate_debug_file(file);
}

}  // namespace

void reload_changed_symbol_files()
{
  bool reread = false;
  for (objfile *file : all_objfiles()) {
    // Without an open file behind it there is nothing to compare or reopen.
    if (!file->obkaz)
      continue;
    struct stat st;
    if (stat(file->name, &st) != 0) {
      print_paged("`%s' has disappeared; keeping its symbols.\n", file->name);
      continue;
    }
    // Any difference counts, not just a later time, so putting an older build back in place also
    // triggers a reread.
    if (st.st_mtime == file->mtime)
      continue;
    print_paged("`%s' has changed; re-reading symbols.\n", file->name);
    reread_objfile(file);
    reread = true;
  }
  // Done once after the loop, however many files were reread; a reread that fails does its own
  // clearing on the way out.
  if (reread)
    clear_symtab_users();
}
