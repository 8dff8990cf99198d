// Objfiles: the record of one loaded symbol file with its memory pools,
// its table of allocated sections and the offsets by which it is
// relocated; the list of all objfiles, and the allocation of symtabs,
// psymtabs and partial symbols that the readers build in them.
#pragma once

#include "core/format_cells.h"
#include "support/obstack.h"
#include "symtab/symbols.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

struct kaz_file;
struct kaz_section;
struct bcache;
struct open_hash_table;
struct symbol_reader_record;
struct stabs_reader_info;
struct cleanup_entry;

enum : std::uint16_t {
  objfile_flag_mapped = 1,
  objfile_flag_symbols_read = 2,
  objfile_flag_reordered = 4,
  objfile_flag_shared_library = 8,
  objfile_flag_read_now = 0x10,
  objfile_flag_user_loaded = 0x20,
};

constexpr int minimal_symbol_hash_size = 2039;
// The least size of a section-offset table; files with more sections get
// one slot per section.
constexpr int default_section_offset_slots = 64;
// Rows of a section address list.
constexpr int max_section_address_rows = 64;

struct objfile_section {
  core_addr addr;
  core_addr endaddr;  // one past the end
  core_addr offset;
  kaz_section *the_kaz_section;
  struct objfile *objfile;
  int ovly_mapped;
};

struct section_address_row {
  core_addr addr;
  char *name;  // null ends the list
  int sectindex;
};

struct section_address_list {
  section_address_row other[max_section_address_rows];
};

// A growing array of partial symbols (malloc'd, grown by realloc), owned by
// the list: `next` is where the next one goes, `size` the room.
struct psymbol_list {
  psymbol **list = nullptr;
  psymbol **next = nullptr;
  int size = 0;

  psymbol_list() = default;
  psymbol_list(const psymbol_list &) = delete;
  psymbol_list &operator=(const psymbol_list &) = delete;
  psymbol_list &operator=(psymbol_list &&other) noexcept;
  ~psymbol_list();
};

// A range is unknown while low is 3 and high 1.
constexpr core_addr unknown_range_low = 3;
constexpr core_addr unknown_range_high = 1;

struct objfile_entry_info {
  core_addr entry_point;  // all ones when unknown
  core_addr entry_file_low;
  core_addr entry_file_high;
  core_addr entry_func_low;
  core_addr entry_func_high;
  core_addr main_func_low;
  core_addr main_func_high;
};
constexpr core_addr invalid_entry_point = ~core_addr{0};

struct objfile_stats {
  int n_msyms;
  int n_psyms;
  int n_syms;
  int n_stabs;
  int n_types;
  int sz_strtab;
};

// The linkage-name hash of the minimal symbols over as many buckets as
// there are symbols, so that a lookup by name stays short in a large
// program.  Each chain holds the symbols of one bucket in the order of the
// 2039-bucket chains (later vector entries first); the two agree on every
// name only while no symbol has a demangled name, since those chains also
// match by demangled name, so the index is kept only then.
struct msymbol_name_index {
  const minimal_symbol *built_for = nullptr;  // the vector it indexes
  int count = 0;
  std::vector<int> heads;  // a power of two of them; -1 ends a chain
  std::vector<int> next;
};

// The alignment of the objects on an objfile's obstacks: its records hold
// nothing that needs more than 8 bytes, and a large program keeps millions
// of them, so none is padded further.
constexpr std::size_t objfile_obstack_alignment = 8;

struct objfile {
  objfile *next;
  char *name;  // always our own heap copy
  std::uint16_t flags;
  symtab *symtabs;
  psymtab *psymtabs;
  psymtab *free_psymtabs;
  kaz_file *obkaz;
  std::time_t mtime;
  obstack psymbol_obstack;
  obstack symbol_obstack;
  obstack type_obstack;
  bcache *psymbol_cache;
  bcache *macro_cache;
  // Goes with macro_cache, whose texts it points to.
  struct macro_definition_log *macro_log;
  open_hash_table *demangled_names_hash;
  psymbol_list global_psymbols;
  psymbol_list static_psymbols;
  minimal_symbol *msymbols;
  int minimal_symbol_count;
  minimal_symbol *msymbol_hash[minimal_symbol_hash_size];
  minimal_symbol *msymbol_demangled_hash[minimal_symbol_hash_size];
  msymbol_name_index msymbol_names;
  struct type **fundamental_types;
  symbol_reader_record *reader;
  objfile_entry_info entry_info;
  stabs_reader_info *stab_reader_info;
  void *reader_private;
  // Indexed by the object file's section numbers; num_sections words.
  core_addr *section_offsets;
  int num_sections;
  int sect_index_text;
  int sect_index_data;
  int sect_index_bss;
  int sect_index_rodata;
  objfile_section *sections;
  objfile_section *sections_end;
  objfile *separate_debug_objfile;
  objfile *separate_debug_backlink;
  objfile_stats stats;
};

extern objfile *object_files;
extern objfile *main_symbol_objfile;
// Moves on whenever objfiles, their sections or their symbols change, so
// that answers cached from the symbol tables can tell they are stale.
extern unsigned long symbol_tables_generation;
// Moves on whenever an objfile is destroyed: what points into one may be
// gone.
extern unsigned long objfiles_destroyed;

// Iteration over object_files that tolerates destroying the current one.
struct objfile_iterator {
  objfile *at;
  objfile *after;
  objfile *operator*() const { return at; }
  objfile_iterator &operator++()
  {
    at = after;
    after = at != nullptr ? at->next : nullptr;
    return *this;
  }
  bool operator!=(const objfile_iterator &other) const { return at != other.at; }
};
struct objfile_range {
  objfile_iterator begin() const
  {
    return {object_files, object_files != nullptr ? object_files->next : nullptr};
  }
  objfile_iterator end() const { return {nullptr, nullptr}; }
};
inline objfile_range all_objfiles()
{
  return {};
}

// Object files.
objfile *create_objfile(kaz_file *file, int flags);
// An objfile's macro cache: each unit that includes a header looks up every
// text of its definitions again, so the table grows at one entry per bucket.
bcache *new_macro_cache();
void destroy_objfile(objfile *file);
cleanup_entry *push_destroy_objfile_cleanup(objfile *file);
void destroy_all_objfiles();
void unlink_objfile(objfile *file);
void put_objfile_before(objfile *file, objfile *before_this);
void move_objfile_to_front(objfile *file);
int build_objfile_sections(objfile *file);
int any_psymtabs_loaded();
int any_symtabs_loaded();
int any_minimal_symbols_loaded();
void drop_shared_library_objfiles();
// NEW_OFFSETS holds file->num_sections words.
void apply_objfile_offsets(objfile *file, const core_addr *new_offsets);
objfile_section *objfile_section_for_pc_in_section(core_addr pc, kaz_section *section);
objfile_section *objfile_section_for_pc(core_addr pc);
// The first mapped overlay section whose run range holds PC; null while
// overlay debugging is off or none is.
kaz_section *mapped_section_at_pc(core_addr pc);
int pc_in_plt_section(core_addr pc);
core_addr entry_point_address();
void reset_objfile_entry_info(objfile *file);

// Sections and offsets.
// Slots a section-offset table of FILE needs: max(64, its section count).
int section_offset_slots(const objfile *file);
// A zeroed table of COUNT words on FILE's psymbol obstack.
core_addr *new_section_offset_table(objfile *file, int count);
// The offset of section INDEX; an index outside the table gives 0 and a
// complaint.
core_addr section_offset_at(const objfile *file, int index);
// The offset of FILE's text section; an internal error when its index was
// never set.
core_addr text_section_offset(const objfile *file);
void default_section_offsets(objfile *file, section_address_list *addrs);
void init_standard_section_indexes(objfile *file);
int section_index_of_name(objfile *file, const char *name);
section_address_list *new_section_address_list();
void free_section_address_list(section_address_list *list);

// Symbol tables.
symtab *new_symtab(const char *filename, objfile *file);
void destroy_symtab(symtab *s);
psymtab *new_psymtab(const char *filename, objfile *file);
psymtab *begin_psymtab(objfile *file, core_addr *section_offsets, const char *filename,
                       core_addr textlow, psymbol **global_next, psymbol **static_next);
void release_psymtab(psymtab *p);
void remove_psymtab_and_dependents(psymtab *p);
int discard_symtabs_of_file(const char *name);
symtab *full_symtab_of_psymtab(psymtab *p);

// Partial symbols.
const psymbol *record_psymbol(const char *name, int length, symbol_namespace name_space,
                              address_class aclass, psymbol_list *list, core_addr value,
                              core_addr address, int language, objfile *file);
// As record_psymbol, but the name and, for C and C++, the given demangled
// form are interned in the psymbol cache as they are: nothing is demangled.
const psymbol *record_psymbol_with_demangled_name(const char *name, int length,
                                                  const char *demangled, int demangled_length,
                                                  symbol_namespace name_space, address_class aclass,
                                                  psymbol_list *list, core_addr value,
                                                  core_addr address, int language, objfile *file);
void extend_psymbol_list(psymbol_list *list, objfile *file);
void reset_psymbol_lists(objfile *file, int total_symbols);
void sort_psymtab_globals(psymtab *p);
void sort_block_symbols(block *b);
void sort_unhashed_block_symbols(symtab *s);

// Obstack utilities.
char *obstack_copy_name(const char *name, int length, obstack *ob);
char *obstack_concat_three(obstack *ob, const char *a, const char *b, const char *c);
