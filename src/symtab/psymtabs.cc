// The symbol-table records the readers allocate in an objfile: symtabs,
// psymtabs with their reuse list, interned partial symbols in the two
// growing lists, the read-in of a psymtab, and the sorting that lookups by
// binary search rely on.

#include "symtab/objfiles.h"
#include "values/types.h"

#include "core/bcache.h"
#include "core/errors.h"
#include "core/names.h"
#include "languages/languages.h"
#include "symtab/symfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Allocates the records that symbol readers fill and links them into their objfile. Symtabs and
// psymtabs come from the objfile's obstacks, and a released psymtab goes to a free list that
// new_psymtab tries first. Partial symbols are interned in a cache, while the global and static
// lists hold pointers to the shared records; a psymtab owns a slice of each list, given by offset
// and count. The slices and blocks must be filled before they are sorted, since the sorting works
// in place.
constexpr int first_psymbol_list_size = 255;

// The copy lives as long as the obstack, so the caller's text may go away afterwards.
char *copy_on(obstack *ob, const char *text)
{
  return obstack_copy_name(text, static_cast<int>(std::strlen(text)), ob);
}

bool sorted_by_readable_name(const symbol *a, const symbol *b)
{
  return std::strcmp(symbol_readable_name(a), symbol_readable_name(b)) < 0;
}

// Walking the links rather than the records makes the head no special case. Nothing happens if P
// is not on the list, and P's own next is left as it was.
void unlink_psymtab(psymtab *p)
{
  for (psymtab **link = &p->objfile->psymtabs; *link != nullptr; link = &(*link)->next)
    if (*link == p) {
      *link = p->next;
      return;
    }
}

}  // namespace

symtab *new_symtab(const char *filename, objfile *file)
{
  symtab *s = static_cast<symtab *>(obstack_take(&file->symbol_obstack, sizeof(symtab)));
  // Obstack memory is not cleared, so the fields not set below depend on this.
  std::memset(s, 0, sizeof *s);
  s->filename = copy_on(&file->symbol_obstack, filename);
  s->language = language_of_file_name(filename);
  s->debugformat = copy_on(&file->symbol_obstack, "unknown");
  s->objfile = file;
  s->next = file->symtabs;
  file->symtabs = s;
  return s;
}

// Code 1 frees the blocks with their symbols and the line table, code 2 the line table alone,
// other codes neither. The record itself goes to free(), so it must come from malloc, not from
// new_symtab's obstack, and the caller must have taken it off its objfile's list.
void destroy_symtab(symtab *s)
{
  if (s->free_code == 1 && s->blockvector != nullptr) {
    for (int b = 0; b < s->blockvector->nblocks; ++b) {
      block *blk = s->blockvector->blocks[b];
      for (int i = 0; i < blk->nsyms; ++i) {
        symbol *sym = blk->syms[i];
        while (sym != nullptr) {
          // In a hashed block each slot heads a chain; otherwise it holds a single symbol. The
          // link is read before the symbol is freed.
          symbol *next = blk->hashed ? sym->hash_next : nullptr;
          std::free(const_cast<char *>(sym->name));
          std::free(sym);
          sym = next;
        }
      }
      std::free(blk);
    }
    std::free(s->blockvector);
  }
  if (s->free_code == 1 || s->free_code == 2)
    std::free(s->linetable);
  std::free(s->free_ptr);
  std::free(s->line_charpos);
  std::free(s->fullname);
  std::free(s);
}

psymtab *new_psymtab(const char *filename, objfile *file)
{
  psymtab *p = file->free_psymtabs;
  // The free list is threaded through next, so it must advance before the record is zeroed.
  if (p != nullptr)
    file->free_psymtabs = p->next;
  else
    p = static_cast<psymtab *>(obstack_take(&file->psymbol_obstack, sizeof(psymtab)));
  std::memset(p, 0, sizeof *p);
  p->filename = copy_on(&file->psymbol_obstack, filename);
  p->objfile = file;
  p->next = file->psymtabs;
  file->psymtabs = p;
  return p;
}

psymtab *begin_psymtab(objfile *file, core_addr *section_offsets, const char *filename,
                       core_addr textlow, psymbol **global_next, psymbol **static_next)
{
  psymtab *p = new_psymtab(filename, file);
  p->section_offsets = section_offsets;
  p->textlow = p->texthigh = textlow;
  // Offsets are kept instead of pointers because extend_psymbol_list may move the array. The text
  // range starts empty, so a lookup by pc cannot match until texthigh is raised.
  p->globals_offset =
      global_next != nullptr ? static_cast<int>(global_next - file->global_psymbols.list) : 0;
  p->statics_offset =
      static_next != nullptr ? static_cast<int>(static_next - file->static_psymbols.list) : 0;
  return p;
}

void release_psymtab(psymtab *p)
{
  objfile *file = p->objfile;
  unlink_psymtab(p);
  p->next = file->free_psymtabs;
  file->free_psymtabs = p;
}

// If A depends on B and B on P, removing P takes out B, which takes out A. P leaves the list
// before the scan, so circular dependencies still end. The scan restarts after each removal
// because the recursion has changed the list being walked.
void remove_psymtab_and_dependents(psymtab *p)
{
  objfile *file = p->objfile;
  unlink_psymtab(p);
  bool again = true;
  while (again) {
    again = false;
    for (psymtab *q = file->psymtabs; q != nullptr && !again; q = q->next)
      for (int i = 0; i < q->number_of_dependencies; ++i)
        if (q->dependencies[i] == p) {
          remove_psymtab_and_dependents(q);
          again = true;
          break;
        }
  }
}

int discard_symtabs_of_file(const char *)
{
  return 0;
}

// Reads P in at most once: a psymtab marked readin is not read again, even if its symtab is null,
// so callers must expect null. The guard restores the depth even when the reader leaves by an
// exception.
symtab *full_symtab_of_psymtab(psymtab *p)
{
  if (p->symtab == nullptr && !p->readin && p->read_symtab != nullptr) {
    struct depth_guard {
      depth_guard() { ++symtab_reading_depth; }
      ~depth_guard() { --symtab_reading_depth; }
    } guard;
    p->read_symtab(p);
  }
  return p->symtab;
}

psymbol_list &psymbol_list::operator=(psymbol_list &&other) noexcept
{
  // Without this test a self-move would free the very array it is meant to keep.
  if (this != &other) {
    std::free(list);
    list = std::exchange(other.list, nullptr);
    next = std::exchange(other.next, nullptr);
    size = std::exchange(other.size, 0);
  }
  return *this;
}

psymbol_list::~psymbol_list()
{
  std::free(list);
}

void extend_psymbol_list(psymbol_list *list, objfile *)
{
  // The fill count is taken before realloc, as next points into the old array. Capacity runs 255,
  // 510, 1020 and so on from an empty list.
  int used = list->list != nullptr ? static_cast<int>(list->next - list->list) : 0;
  int size = list->size == 0 ? first_psymbol_list_size : list->size * 2;
  auto *grown = static_cast<psymbol **>(
      std::realloc(list->list, sizeof(psymbol *) * static_cast<std::size_t>(size)));
  if (grown == nullptr)
    report_error("virtual memory exhausted.");
  list->list = grown;
  list->next = grown + used;
  list->size = size;
}

void reset_psymbol_lists(objfile *file, int total_symbols)
{
  for (psymbol_list *list : {&file->global_psymbols, &file->static_psymbols}) {
    *list = psymbol_list{};
    // Each list gets room for a tenth of the total: 5000 symbols give 500 slots. Below 10 the list
    // stays empty and the first append allocates it.
    int size = total_symbols / 10;
    if (size > 0) {
      list->list =
          static_cast<psymbol **>(std::malloc(sizeof(psymbol *) * static_cast<std::size_t>(size)));
      if (list->list == nullptr)
        report_error("virtual memory exhausted.");
      list->next = list->list;
      list->size = size;
    }
  }
}

namespace {

// Interns PS in the objfile's psymbol cache and appends the shared record
// to LIST, growing it when full.
const psymbol *append_interned_psymbol(const psymbol &ps, psymbol_list *list, objfile *file)
{
  // Equal records come back as one shared pointer, so an entry must not be altered through one
  // list: others may refer to it.
  const psymbol *interned =
      static_cast<const psymbol *>(bcache_intern(&ps, sizeof ps, file->psymbol_cache));
  if (list->list == nullptr || list->next - list->list >= list->size)
    extend_psymbol_list(list, file);
  *list->next++ = const_cast<psymbol *>(interned);
  ++file->stats.n_psyms;
  return interned;
}

// Fills *PS, zeroed first: it is interned by its bytes, padding included.
void fill_psymbol(psymbol *ps, symbol_namespace name_space, address_class aclass,
                  core_addr value, core_addr address, int language)
{
  std::memset(ps, 0, sizeof *ps);
  // A nonzero value wins over address; value 0 with address 0x1000 stores 0x1000.
  ps->value.address = value != 0 ? value : address;
  ps->language = language;
  ps->name_space = name_space;
  ps->aclass = aclass;
}

// TEXT need not end in a null; the copy adds one. Equal texts yield the same pointer, which lets
// whole psymbols be compared by their bytes.
const char *interned_text(const char *text, int length, bcache *cache)
{
  std::string copy(text, static_cast<std::size_t>(length));
  return static_cast<const char *>(bcache_intern(copy.c_str(), copy.size() + 1, cache));
}

}  // namespace

const psymbol *record_psymbol(const char *name, int length, symbol_namespace name_space,
                              address_class aclass, psymbol_list *list, core_addr value,
                              core_addr address, int language, objfile *file)
{
  psymbol ps;
  fill_psymbol(&ps, name_space, aclass, value, address, language);
  // The names must be in place before the record is interned, because they are part of its bytes.
  intern_symbol_names(&ps, name, length, file);
  return append_interned_psymbol(ps, list, file);
}

const psymbol *record_psymbol_with_demangled_name(const char *name, int length,
                                                  const char *demangled, int demangled_length,
                                                  symbol_namespace name_space, address_class aclass,
                                                  psymbol_list *list, core_addr value,
                                                  core_addr address, int language, objfile *file)
{
  psymbol ps;
  fill_psymbol(&ps, name_space, aclass, value, address, language);
  ps.name = interned_text(name, length, file->psymbol_cache);
  // For other languages the demangled name is dropped and the field stays null from the zeroing.
  if (demangled != nullptr && (language == language_c || language == language_cplus))
    ps.demangled_name = interned_text(demangled, demangled_length, file->psymbol_cache);
  return append_interned_psymbol(ps, list, file);
}

void sort_psymtab_globals(psymtab *p)
{
  psymbol **first = p->objfile->global_psymbols.list + p->globals_offset;
  // Just P's own slice is reordered, so its neighbours' offsets stay valid. Entries with equal
  // names keep their recorded order.
  std::stable_sort(first, first + p->n_global_syms, [](const psymbol *a, const psymbol *b) {
    return compare_names_ignoring_spaces(symbol_readable_name(a), symbol_readable_name(b)) < 0;
  });
}

void sort_block_symbols(block *b)
{
  std::stable_sort(b->syms, b->syms + b->nsyms, sorted_by_readable_name);
}

void sort_unhashed_block_symbols(symtab *s)
{
  if (s->blockvector == nullptr)
    return;
  for (int i = 0; i < s->blockvector->nblocks; ++i) {
    block *b = s->blockvector->blocks[i];
    // In a hashed block the position of a slot is its bucket, which sorting would destroy. Blocks
    // of functions keep the order in which their symbols were stored.
    if (!b->hashed && b->function == nullptr)
      sort_block_symbols(b);
  }
}
