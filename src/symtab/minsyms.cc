// Collecting minimal symbols while a reader scans a file, and installing
// them into the objfile: one vector sorted by address with duplicates
// removed, and the two hash tables by linkage and by demangled name.

#include "symtab/minsyms.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

msymbol_collection_chunk *collection_chunks = nullptr;
int collection_fill = msymbol_chunk_size;
int collection_count = 0;

void free_collection(void *)
{
  while (collection_chunks != nullptr) {
    msymbol_collection_chunk *previous = collection_chunks->previous;
    delete collection_chunks;
    collection_chunks = previous;
  }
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

bool compare_minimal_symbols(const minimal_symbol &a, const minimal_symbol &b)
{
  if (a.value.address != b.value.address)
    return a.value.address < b.value.address;
  if (a.name == nullptr || b.name == nullptr)
    return a.name != nullptr && b.name == nullptr;
  return std::strcmp(a.name, b.name) < 0;
}

bool same_symbol(const minimal_symbol &a, const minimal_symbol &b)
{
  return a.value.address == b.value.address && a.name != nullptr && b.name != nullptr &&
         std::strcmp(a.name, b.name) == 0;
}

// Drops a record equal to the one after it, whose unknown kind it fills.
std::size_t compact_minimal_symbols(std::vector<minimal_symbol> &v)
{
  std::size_t kept = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i + 1 < v.size() && same_symbol(v[i], v[i + 1])) {
      if (v[i + 1].type == msym_unknown)
        v[i + 1].type = v[i].type;
      continue;
    }
    v[kept++] = v[i];
  }
  v.resize(kept);
  return kept;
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
  if (collection_fill == msymbol_chunk_size) {
    auto *chunk = new msymbol_collection_chunk;
    chunk->previous = collection_chunks;
    collection_chunks = chunk;
    collection_fill = 0;
  }
  minimal_symbol *m = &collection_chunks->contents[collection_fill];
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

void install_collected_minimal_symbols(objfile *file)
{
  if (collection_count == 0)
    return;
  std::vector<minimal_symbol> all(file->msymbols, file->msymbols + file->minimal_symbol_count);
  all.reserve(all.size() + static_cast<std::size_t>(collection_count) + 1);
  char leading = static_cast<char>(symbol_leading_char(file->obkaz));
  int fill = collection_fill;
  for (msymbol_collection_chunk *c = collection_chunks; c != nullptr; c = c->previous) {
    for (int i = 0; i < fill; ++i) {
      minimal_symbol m = c->contents[i];
      if (leading != '\0' && m.name[0] == leading)
        ++m.name;
      all.push_back(m);
    }
    fill = msymbol_chunk_size;
  }
  collection_fill = msymbol_chunk_size;

  std::stable_sort(all.begin(), all.end(), compare_minimal_symbols);
  std::size_t kept = compact_minimal_symbols(all);

  auto *vector = static_cast<minimal_symbol *>(
      obstack_take(&file->symbol_obstack, sizeof(minimal_symbol) * (kept + 1)));
  std::copy(all.begin(), all.end(), vector);
  vector[kept] = minimal_symbol{};
  vector[kept].language = language_unknown;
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
  std::stable_sort(file->msymbols, file->msymbols + file->minimal_symbol_count,
                   compare_minimal_symbols);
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
