// The list of objfiles: creating and destroying them with their pools,
// ordering the list, the questions asked of all objfiles at once, and the
// entry-point record.

#include "symtab/objfiles.h"
#include "symtab/source_files.h"
#include "symtab/symtab.h"

#include "core/bcache.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/startup_settings.h"
#include "objfile-lib/kaz.h"
#include "support/open_hash.h"
#include "symtab/macro_table.h"
#include "symtab/symfile.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Keeps every objfile on one singly linked list headed by object_files and looks after its life
// from creation to destruction. create_objfile fills a zeroed record, starts its three pools and
// appends it at the tail; destroy_objfile takes it off the list and releases what it holds, and a
// failed creation goes the same way. Both move symbol_tables_generation on, so answers cached
// elsewhere can be seen to be stale. The reordering functions only relink records, and the
// questions at the end walk the list and stop at the first hit.
objfile *object_files = nullptr;
unsigned long symbol_tables_generation = 0;
unsigned long objfiles_destroyed = 0;
objfile *main_symbol_objfile = nullptr;

namespace {

constexpr const char anonymous_objfile_name[] = "<<anonymous objfile>>";

// The copy is malloc'd, so it has to go back through std::free, as destroy_objfile does with the
// objfile's name. The size counts the terminator: "abc" takes 4 bytes.
char *copy_text(const char *text)
{
  std::size_t size = std::strlen(text) + 1;
  char *copy = static_cast<char *>(std::malloc(size));
  if (copy == nullptr)
    report_error("virtual memory exhausted.");
  std::memcpy(copy, text, size);
  return copy;
}

void start_pool(obstack *ob)
{
  obstack_start(ob, 0, objfile_obstack_alignment, std::malloc, std::free);
}

void free_pool(obstack *ob)
{
  // A pool that was never started still has the null chunk of the zeroed objfile and is skipped.
  // Releasing down to null gives up everything in the pool.
  if (ob->current_chunk != nullptr)
    obstack_release_to(ob, nullptr);
}

// The pc-to-function cache and the breakpoints belong to execution
// control; without a running program there is nothing to forget.
void forget_pc_function_cache() {}

void destroy_objfile_cleanup(void *file)
{
  destroy_objfile(static_cast<objfile *>(file));
}

}  // namespace

bcache *new_macro_cache()
{
  return new_bcache_with_load(1);
}

void reset_objfile_entry_info(objfile *file)
{
  objfile_entry_info &info = file->entry_info;
  info.entry_point = invalid_entry_point;
  // Only an executable has an entry address worth keeping; an anonymous objfile or a library keeps
  // the all-ones value. The low bounds set below lie above the high ones, so no address falls
  // inside an unknown range.
  if (file->obkaz != nullptr && (file->obkaz->file_flags & FILE_EXECUTABLE) != 0)
    info.entry_point = file->obkaz->entry_address;
  info.entry_file_low = info.entry_func_low = info.main_func_low = unknown_range_low;
  info.entry_file_high = info.entry_func_high = info.main_func_high = unknown_range_high;
}

objfile *create_objfile(kaz_file *kfile, int flags)
{
  symbol_tables_generation++;
  if (mapped_symbol_files != 0)
    flags |= objfile_flag_mapped;
  if ((flags & objfile_flag_mapped) != 0) {
    report_warning(
        "mapped symbol tables are not supported on this machine; missing or broken mmap().");
    // Clearing the global setting keeps the next creation from asking for mapping, and warning,
    // again.
    mapped_symbol_files = 0;
    flags &= ~objfile_flag_mapped;
  }

  // The empty braces null every pointer and count. destroy_objfile depends on this, since it may
  // meet a record whose sections were never built.
  auto *file = new objfile{};
  file->psymbol_cache = new_bcache();
  file->macro_cache = new_macro_cache();
  start_pool(&file->psymbol_obstack);
  start_pool(&file->symbol_obstack);
  start_pool(&file->type_obstack);
  // Section number 0 is a real index, so -1 stands for "not set".
  file->sect_index_text = file->sect_index_data = file->sect_index_bss = file->sect_index_rodata =
      -1;

  if (kfile != nullptr) {
    file->obkaz = kfile;
    file->name = copy_text(kfile->file_name != nullptr ? kfile->file_name : "");
    file->mtime = kaz_modification_time(kfile);
    if (build_objfile_sections(file) != 0) {
      const char *text = kaz_error_text(kaz_last_error());
      // The caller keeps the kaz_file when creation fails.
      file->obkaz = nullptr;
      // destroy_objfile frees file->name, so the message needs its own copy.
      std::string name = file->name;
      destroy_objfile(file);
      report_error("Can't find the file sections in `%s': %s", name.c_str(), text);
    }
  } else {
    file->name = copy_text(anonymous_objfile_name);
  }
  reset_objfile_entry_info(file);

  // Following the address of each link makes the empty list no special case: tail then points at
  // object_files itself.
  objfile **tail = &object_files;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = file;
  // Or-ing keeps flags set on the record earlier in the creation.
  file->flags |= static_cast<std::uint16_t>(flags);
  return file;
}

// Takes FILE off the list without freeing it. A file that is not on the list is an internal error,
// so destroy_objfile checks first.
void unlink_objfile(objfile *file)
{
  for (objfile **link = &object_files; *link != nullptr; link = &(*link)->next)
    if (*link == file) {
      *link = file->next;
      file->next = nullptr;
      return;
    }
  report_internal_error(__FILE__, __LINE__, "unlink_objfile: objfile already unlinked");
}

// With A, B, C on the list, putting C before A gives C, A, B. FILE must be on the list and differ
// from BEFORE_THIS, because it is unlinked before the search starts.
void put_objfile_before(objfile *file, objfile *before_this)
{
  unlink_objfile(file);
  for (objfile **link = &object_files; *link != nullptr; link = &(*link)->next)
    if (*link == before_this) {
      file->next = before_this;
      *link = file;
      return;
    }
  report_internal_error(__FILE__, __LINE__, "put_objfile_before: before objfile not in list");
}

// A file that is not on the list is ignored here. One already in front stays there: object_files
// briefly becomes its successor, which is then linked behind it again.
void move_objfile_to_front(objfile *file)
{
  for (objfile **link = &object_files; *link != nullptr; link = &(*link)->next)
    if (*link == file) {
      *link = file->next;
      file->next = object_files;
      object_files = file;
      return;
    }
}

// The order matters: the separate debug objfile goes first, the reader's teardown runs while pools
// and object file still exist, and the name outlives the warning that prints it. The pools go near
// the end, after the steps that may still look at symtabs.
void destroy_objfile(objfile *file)
{
  symbol_tables_generation++;
  objfiles_destroyed++;
  if (file->separate_debug_objfile != nullptr)
    destroy_objfile(file->separate_debug_objfile);
  // Clearing the parent's pointer keeps the parent from destroying this objfile a second time.
  if (file->separate_debug_backlink != nullptr)
    file->separate_debug_backlink->separate_debug_objfile = nullptr;
  if (file->reader != nullptr && file->reader->file_teardown != nullptr)
    file->reader->file_teardown(file);
  if (file->obkaz != nullptr && !release_symbol_file(file->obkaz))
    report_warning("cannot close \"%s\": %s", file->name, kaz_error_text(kaz_last_error()));
  file->obkaz = nullptr;

  // A failed creation has not been linked yet.
  bool linked = false;
  for (objfile *f : all_objfiles())
    linked = linked || f == file;
  if (linked)
    unlink_objfile(file);
  if (main_symbol_objfile == file)
    main_symbol_objfile = nullptr;
  forget_pc_function_cache();

  // The source names and line indexes found for its symtabs are malloc'd.
  drop_cached_source_info_of(file);
  std::free(file->name);
  free_bcache(file->psymbol_cache);
  free_bcache(file->macro_cache);
  delete file->macro_log;
  if (file->demangled_names_hash != nullptr)
    open_hash_delete(file->demangled_names_hash);
  free_pool(&file->psymbol_obstack);
  free_pool(&file->symbol_obstack);
  free_pool(&file->type_obstack);
  delete file;
}

cleanup_entry *push_destroy_objfile_cleanup(objfile *file)
{
  return push_cleanup(destroy_objfile_cleanup, file);
}

void destroy_all_objfiles()
{
  // The head is read afresh each round, since destroying one objfile can remove its separate debug
  // objfile too.
  while (object_files != nullptr)
    destroy_objfile(object_files);
  clear_symtab_users();
}

int any_psymtabs_loaded()
{
  for (objfile *file : all_objfiles())
    if (file->psymtabs != nullptr)
      return 1;
  return 0;
}

int any_symtabs_loaded()
{
  for (objfile *file : all_objfiles())
    if (file->symtabs != nullptr)
      return 1;
  return 0;
}

int any_minimal_symbols_loaded()
{
  for (objfile *file : all_objfiles())
    if (file->minimal_symbol_count != 0)
      return 1;
  return 0;
}

void drop_shared_library_objfiles()
{
  // Destroying one may take its separate debug objfile, anywhere in the
  // list, with it: start again after each.
  bool dropped = true;
  while (dropped) {
    dropped = false;
    for (objfile *file : all_objfiles())
      if ((file->flags & objfile_flag_shared_library) != 0 &&
          (file->flags & objfile_flag_user_loaded) == 0) {
        // A file with flags 8 is dropped, while 0x28, a library the user loaded, stays.
        destroy_objfile(file);
        dropped = true;
        break;
      }
  }
}

// Gives 0 without a main objfile, but all ones when there is one whose entry point is unknown;
// callers have to tell the two apart.
core_addr entry_point_address()
{
  return main_symbol_objfile != nullptr ? main_symbol_objfile->entry_info.entry_point : 0;
}

// NAME needs no terminator: "main.c" with length 4 gives "main". The copy lives as long as its
// obstack.
char *obstack_copy_name(const char *name, int length, obstack *ob)
{
  char *copy = static_cast<char *>(obstack_take(ob, static_cast<std::size_t>(length) + 1));
  std::memcpy(copy, name, static_cast<std::size_t>(length));
  copy[length] = '\0';
  return copy;
}

char *obstack_concat_three(obstack *ob, const char *a, const char *b, const char *c)
{
  std::size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
  char *joined = static_cast<char *>(obstack_take(ob, la + lb + lc + 1));
  std::memcpy(joined, a, la);
  std::memcpy(joined + la, b, lb);
  // The extra byte brings the terminator of C along. For "a", "::" and "b" the parts start at 0, 1
  // and 3 of 5 bytes.
  std::memcpy(joined + la + lb, c, lc + 1);
  return joined;
}
