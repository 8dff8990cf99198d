// Collecting minimal symbols while a reader scans a file, and installing
// them into the objfile: one vector sorted by address with duplicates
// removed, and the two hash tables by linkage and by demangled name.

#include "symtab/minsyms.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/memory.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"
#include "values/cxx_abi.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace {

// One bunch of collected records.  The collection is a run of chunks,
// oldest first, each full but the newest.
struct msymbol_collection_chunk {
  minimal_symbol contents[msymbol_chunk_size];
};

// Chunks are carved from slabs mapped from the system.  Installing copies
// the newest chunks first and unmaps each slab once its chunks are copied,
// so that the collection gives its memory back while the installed vector
// fills: a large file never holds both in full.
constexpr int chunks_per_slab = 32;
struct chunk_slab {
  msymbol_collection_chunk chunks[chunks_per_slab];
};
struct unmap_slab {
  void operator()(chunk_slab *slab) const { munmap(slab, sizeof *slab); }
};
using slab_ref = std::unique_ptr<chunk_slab, unmap_slab>;

std::vector<slab_ref> collection_slabs;
int collection_chunk_count = 0;
int collection_fill = msymbol_chunk_size;
int collection_count = 0;

msymbol_collection_chunk &collection_chunk(int index)
{
  return collection_slabs[static_cast<std::size_t>(index / chunks_per_slab)]
      ->chunks[index % chunks_per_slab];
}

void start_chunk()
{
  if (collection_chunk_count == static_cast<int>(collection_slabs.size()) * chunks_per_slab) {
    void *memory = mmap(nullptr, sizeof(chunk_slab), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
      report_memory_exhausted(static_cast<long>(sizeof(chunk_slab)));
    collection_slabs.emplace_back(new (memory) chunk_slab);
  }
  ++collection_chunk_count;
  collection_fill = 0;
}

void free_collection(void *)
{
  collection_slabs.clear();
  collection_chunk_count = 0;
  collection_fill = msymbol_chunk_size;
  collection_count = 0;
}

bool is_compiler_marker(const char *name, objfile *file)
{
  if (std::strcmp(name, "jov_compiled.") == 0 || std::strcmp(name, "jov2_compiled.") == 0)
    return true;
  char leading = static_cast<char>(symbol_leading_char(file->obkaz));
  if (leading != '\0' && name[0] == leading)
    ++name;
  return std::strncmp(name, "__zub_compiled", 14) == 0;
}

// By address, then name, a nameless record last.  While a vector is being
// sorted, each record's hash_next holds its own place before the sort, so
// that records equal by both keep their order as in a stable sort (which
// would need a second vector's worth of memory); the hash tables are built
// afterwards.
bool compare_minimal_symbols(const minimal_symbol &a, const minimal_symbol &b)
{
  if (a.value.address != b.value.address)
    return a.value.address < b.value.address;
  if (a.name == nullptr || b.name == nullptr) {
    if ((a.name == nullptr) != (b.name == nullptr))
      return a.name != nullptr;
  } else if (int order = std::strcmp(a.name, b.name); order != 0) {
    return order < 0;
  }
  return std::less<const minimal_symbol *>()(a.hash_next, b.hash_next);
}

void sort_minimal_symbols(minimal_symbol *first, minimal_symbol *last)
{
  for (minimal_symbol *m = first; m != last; ++m)
    m->hash_next = m;
  std::sort(first, last, compare_minimal_symbols);
}

bool same_symbol(const minimal_symbol &a, const minimal_symbol &b)
{
  return a.value.address == b.value.address && a.name != nullptr && b.name != nullptr &&
         std::strcmp(a.name, b.name) == 0;
}

// Drops a record equal to the one after it, whose unknown kind it fills;
// the number kept, moved to the front.
std::size_t compact_minimal_symbols(minimal_symbol *v, std::size_t count)
{
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && same_symbol(v[i], v[i + 1])) {
      if (v[i + 1].type == msym_unknown)
        v[i + 1].type = v[i].type;
      continue;
    }
    v[kept++] = v[i];
  }
  return kept;
}

void build_minimal_symbol_name_index(objfile *file)
{
  msymbol_name_index &index = file->msymbol_names;
  index = msymbol_name_index{};
  const int count = file->minimal_symbol_count;
  for (int i = 0; i < count; ++i)
    if (file->msymbols[i].demangled_name != nullptr)
      return;
  std::size_t buckets = 64;
  while (buckets < static_cast<std::size_t>(count))
    buckets *= 2;
  index.heads.assign(buckets, -1);
  index.next.assign(static_cast<std::size_t>(count), -1);
  for (int i = 0; i < count; ++i) {
    const std::size_t b = name_hash_exact(file->msymbols[i].name) & (buckets - 1);
    index.next[static_cast<std::size_t>(i)] = index.heads[b];
    index.heads[b] = i;
  }
  index.built_for = file->msymbols;
  index.count = count;
}

void build_minimal_symbol_hashes(objfile *file)
{
  std::fill(std::begin(file->msymbol_hash), std::end(file->msymbol_hash), nullptr);
  std::fill(std::begin(file->msymbol_demangled_hash), std::end(file->msymbol_demangled_hash),
            nullptr);
  for (int i = 0; i < file->minimal_symbol_count; ++i) {
    minimal_symbol *m = &file->msymbols[i];
    std::uint32_t h = name_hash_exact(m->name) % minimal_symbol_hash_size;
    m->hash_next = file->msymbol_hash[h];
    file->msymbol_hash[h] = m;
    m->demangled_hash_next = nullptr;
    if (m->demangled_name != nullptr) {
      std::uint32_t d = name_hash_ignoring_blanks(m->demangled_name) % minimal_symbol_hash_size;
      m->demangled_hash_next = file->msymbol_demangled_hash[d];
      file->msymbol_demangled_hash[d] = m;
    }
  }
  build_minimal_symbol_name_index(file);
}

}  // namespace

namespace {

// Bytes count as signed chars, so both hashes agree with the tables of
// any host.
std::uint32_t hash_step(std::uint32_t h, char c)
{
  return h * 67 + static_cast<std::uint32_t>(static_cast<signed char>(c)) - 113;
}

}  // namespace

std::uint32_t name_hash_exact(const char *name)
{
  std::uint32_t h = 0;
  for (const char *p = name; *p != '\0'; ++p)
    h = hash_step(h, *p);
  return h;
}

std::uint32_t name_hash_ignoring_blanks(const char *name)
{
  std::uint32_t h = 0;
  for (const char *p = name; *p != '\0' && *p != '('; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p)))
      h = hash_step(h, *p);
  return h;
}

void begin_minimal_symbol_collection()
{
  free_collection(nullptr);
}

cleanup_entry *defer_minimal_symbol_discard()
{
  return push_cleanup(free_collection, nullptr);
}

int collected_minimal_symbol_count()
{
  return collection_count;
}

void add_minimal_symbol(const char *name, core_addr address, msymbol_kind kind, objfile *file)
{
  int section = -1;
  switch (kind) {
  case msym_text:
  case msym_trampoline:
  case msym_file_text:
    if (file->sect_index_text == -1)
      report_internal_error(__FILE__, __LINE__, "sect_index_text not initialized");
    section = file->sect_index_text;
    break;
  case msym_data:
  case msym_file_data:
    if (file->sect_index_data == -1)
      report_internal_error(__FILE__, __LINE__, "sect_index_data not initialized");
    section = file->sect_index_data;
    break;
  case msym_bss:
  case msym_file_bss:
    section = file->sect_index_bss;
    break;
  default:
    break;
  }
  add_minimal_symbol_full(name, address, kind, 0, section, nullptr, file);
}

minimal_symbol *add_minimal_symbol_full(const char *name, core_addr address, msymbol_kind kind,
                                        std::uintptr_t info, int section, kaz_section *the_section,
                                        objfile *file)
{
  if (kind == msym_file_text && is_compiler_marker(name, file))
    return nullptr;
  if (collection_fill == msymbol_chunk_size)
    start_chunk();
  minimal_symbol *m = &collection_chunk(collection_chunk_count - 1).contents[collection_fill];
  *m = minimal_symbol{};
  m->language = language_auto;
  intern_symbol_names(m, name, static_cast<int>(std::strlen(name)), file);
  m->value.address = address;
  m->section = static_cast<std::int16_t>(section);
  m->the_kaz_section = the_section;
  m->type = kind;
  m->info = info;
  ++collection_fill;
  ++collection_count;
  ++file->stats.n_msyms;
  return m;
}

// The vector is one growing object on the symbol obstack: the installed
// records and then the collected ones are copied into it once, newest chunk
// first, each slab of chunks freed as soon as it is copied, and it is sorted
// and compacted where it stays.
void install_collected_minimal_symbols(objfile *file)
{
  symbol_tables_generation++;
  if (collection_count == 0)
    return;
  obstack *ob = &file->symbol_obstack;
  std::size_t installed = static_cast<std::size_t>(file->minimal_symbol_count);
  std::size_t total = installed + static_cast<std::size_t>(collection_count);
  obstack_make_room(ob, sizeof(minimal_symbol) * (total + 1));
  obstack_append(ob, file->msymbols, sizeof(minimal_symbol) * installed);
  char leading = static_cast<char>(symbol_leading_char(file->obkaz));
  int fill = collection_fill;
  for (int c = collection_chunk_count - 1; c >= 0; --c) {
    const msymbol_collection_chunk &chunk = collection_chunk(c);
    for (int i = 0; i < fill; ++i) {
      minimal_symbol m = chunk.contents[i];
      if (leading != '\0' && m.name[0] == leading)
        ++m.name;
      obstack_append(ob, &m, sizeof m);
    }
    fill = msymbol_chunk_size;
    if (c % chunks_per_slab == 0)
      collection_slabs[static_cast<std::size_t>(c / chunks_per_slab)].reset();
  }
  free_collection(nullptr);

  auto *vector = static_cast<minimal_symbol *>(obstack_object_base(ob));
  sort_minimal_symbols(vector, vector + total);
  std::size_t kept = compact_minimal_symbols(vector, total);
  obstack_shrink_object(ob, sizeof(minimal_symbol) * kept);
  minimal_symbol terminator{};
  terminator.language = language_unknown;
  obstack_append(ob, &terminator, sizeof terminator);
  vector = static_cast<minimal_symbol *>(obstack_finish_object(ob));
  file->msymbols = vector;
  file->minimal_symbol_count = static_cast<int>(kept);

  for (std::size_t i = 0; i < kept; ++i)
    if (vector[i].name[0] == '_' && vector[i].name[1] == 'Z') {
      make_cxx_abi_auto_default("zub-v3");
      break;
    }
  build_minimal_symbol_hashes(file);
}

void resort_minimal_symbols(objfile *file)
{
  if (file->minimal_symbol_count == 0)
    return;
  sort_minimal_symbols(file->msymbols, file->msymbols + file->minimal_symbol_count);
  build_minimal_symbol_hashes(file);
}

int symbol_leading_char(kaz_file *file)
{
  if (file == nullptr && main_symbol_objfile != nullptr)
    file = main_symbol_objfile->obkaz;
  if (file == nullptr || file->file_vector == nullptr)
    return 0;
  return static_cast<unsigned char>(file->file_vector->symbol_prefix_char);
}

char msymbol_kind_letter(int kind)
{
  static constexpr char by_kind[] = {'u', 'T', 'D', 'B', 'A', 'S', 't', 'd', 'b'};
  return kind >= 0 && kind < static_cast<int>(sizeof by_kind) ? by_kind[kind] : '?';
}
