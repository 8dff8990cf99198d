// Questions answered from the installed minimal symbols: by name (exact
// linkage name or demangled name without blanks), text symbols by name,
// the symbol at or below a pc, and trampolines and their targets.

#include "symtab/minsyms.h"

#include "core/names.h"
#include "symtab/objfiles.h"

#include <cstring>

namespace {

// Answers name and pc queries from the vectors and hash chains that installation leaves in each
// objfile, changing none of them. A name query hashes the name, walks one bucket's chain per file
// and confirms each candidate by comparison, since a bucket also holds other names. A pc query
// bisects each file's address-sorted vector and keeps the closest symbol at or below the pc. Both
// rely on the vector being re-sorted and the chains rebuilt whenever addresses change.
bool is_file_local(msymbol_kind kind)
{
  return kind == msym_file_text || kind == msym_file_data || kind == msym_file_bss;
}

// The best of one name's candidates met so far.
struct name_candidates {
  // best() ranks these external, file-local, trampoline. A later file-local match replaces an
  // earlier one, while the first trampoline stays. Any kind that is neither file-local nor a
  // trampoline counts as external, msym_abs included.
  minimal_symbol *external = nullptr;
  minimal_symbol *file_local = nullptr;
  minimal_symbol *trampoline = nullptr;

  void consider(minimal_symbol *m)
  {
    if (is_file_local(m->type))
      file_local = m;
    else if (m->type == msym_trampoline) {
      if (trampoline == nullptr)
        trampoline = m;
    } else
      external = m;
  }
  minimal_symbol *best() const
  {
    return external != nullptr ? external : file_local != nullptr ? file_local : trampoline;
  }
};

bool name_matches(const minimal_symbol *m, const char *name)
{
  // names_match_ignoring_spaces gives 0 for a match, as strcmp does.
  return std::strcmp(m->name, name) == 0 ||
         (m->demangled_name != nullptr &&
          names_match_ignoring_spaces(m->demangled_name, name) == 0);
}

// Walks the records of FILE that the 2039-bucket chain of NAME's exact
// hash (bucket H) could match, in that chain's order, until VISIT returns
// true: the finer chain of the name index when it is current, else the
// chain itself.
template <typename visitor>
void walk_name_chain(objfile *file, const char *name, std::uint32_t h, visitor visit)
{
  const msymbol_name_index &index = file->msymbol_names;
  if (index.built_for != nullptr && index.built_for == file->msymbols &&
      index.count == file->minimal_symbol_count) {
    // The bucket count is a power of two, so the mask keeps the low bits of the full hash; H is
    // already reduced modulo the other table's size and would pick the wrong bucket. Both tables
    // are filled by pushing at the head in vector order, so equal names come out highest index
    // first on either path.
    const std::size_t b = name_hash_exact(name) & (index.heads.size() - 1);
    for (int i = index.heads[b]; i >= 0; i = index.next[static_cast<std::size_t>(i)])
      if (visit(&file->msymbols[i]))
        return;
    return;
  }
  for (minimal_symbol *m = file->msymbol_hash[h]; m != nullptr; m = m->hash_next)
    if (visit(m))
      return;
}

}  // namespace

minimal_symbol *find_minimal_symbol(const char *name, const char *, objfile *only)
{
  std::uint32_t h1 = name_hash_exact(name) % minimal_symbol_hash_size;
  std::uint32_t h2 = name_hash_ignoring_blanks(name) % minimal_symbol_hash_size;
  name_candidates found;
  for (objfile *file : all_objfiles()) {
    // Only an external match ends the search; a file-local or trampoline one waits in case a later
    // file has better.
    if (found.external != nullptr)
      break;
    if (only != nullptr && file != only)
      continue;
    walk_name_chain(file, name, h1, [&](minimal_symbol *m) {
      if (name_matches(m, name))
        found.consider(m);
      return found.external != nullptr;
    });
    // This hash skips blanks and stops at '(', so "foo (int)" and "foo" share a bucket and
    // name_matches decides between them.
    for (minimal_symbol *m = file->msymbol_demangled_hash[h2];
         m != nullptr && found.external == nullptr; m = m->demangled_hash_next)
      if (name_matches(m, name))
        found.consider(m);
  }
  return found.best();
}

minimal_symbol *find_minimal_text_symbol(const char *name, const char *, objfile *only)
{
  std::uint32_t h = name_hash_exact(name) % minimal_symbol_hash_size;
  minimal_symbol *file_text = nullptr;
  for (objfile *file : all_objfiles()) {
    if (only != nullptr && file != only)
      continue;
    minimal_symbol *text = nullptr;
    walk_name_chain(file, name, h, [&](minimal_symbol *m) {
      if (std::strcmp(m->name, name) != 0)
        return false;
      if (m->type == msym_text)
        text = m;
      else if (m->type == msym_file_text)
        file_text = m;
      // File-local text is only remembered, across files too, and serves when no file has external
      // text of that name.
      return text != nullptr;
    });
    if (text != nullptr)
      return text;
  }
  return file_text;
}

minimal_symbol *find_minimal_trampoline(const char *name, const char *, objfile *only)
{
  std::uint32_t h = name_hash_exact(name) % minimal_symbol_hash_size;
  for (objfile *file : all_objfiles()) {
    if (only != nullptr && file != only)
      continue;
    minimal_symbol *found = nullptr;
    walk_name_chain(file, name, h, [&](minimal_symbol *m) {
      if (m->type == msym_trampoline && std::strcmp(m->name, name) == 0)
        found = m;
      return found != nullptr;
    });
    if (found != nullptr)
      return found;
  }
  return nullptr;
}

minimal_symbol *minimal_symbol_at_pc_in_section(core_addr pc, kaz_section *section)
{
  // Past the last section an address belongs to no function.
  if (objfile_section_for_pc(pc) == nullptr)
    return nullptr;
  minimal_symbol *best = nullptr;
  for (objfile *file : all_objfiles()) {
    int count = file->minimal_symbol_count;
    if (count == 0)
      continue;
    minimal_symbol *v = file->msymbols;
    if (pc < v[0].value.address)
      continue;
    int lo = 0, hi = count - 1;
    // v[lo] stays at or below pc, which the test on v[0] ensures at the start. With addresses 10,
    // 20, 30 and pc 25, mid 1 moves lo to 1, then mid equals lo and hi drops to 1, the symbol at
    // 20. Without the mid == lo case lo and hi would stay one apart for ever.
    while (v[hi].value.address > pc) {
      int mid = (lo + hi) / 2;
      if (v[mid].value.address >= pc || mid == lo)
        hi = mid;
      else
        lo = mid;
    }
    // Of several symbols at one address the last is the starting point, whichever the bisection
    // landed on.
    while (hi + 1 < count && v[hi + 1].value.address == v[hi].value.address)
      ++hi;
    while (hi >= 0 && v[hi].type == msym_abs)
      --hi;
    // A symbol with no recorded section fits any request; a null request skips this filter.
    if (section != nullptr)
      while (hi >= 0 && v[hi].the_kaz_section != nullptr && v[hi].the_kaz_section != section)
        --hi;
    if (hi < 0)
      continue;
    // On equal addresses the earlier file's symbol stays.
    if (best == nullptr || v[hi].value.address > best->value.address)
      best = &v[hi];
  }
  return best;
}

minimal_symbol *minimal_symbol_at_pc(core_addr pc)
{
  return minimal_symbol_at_pc_in_section(pc, mapped_section_at_pc(pc));
}

minimal_symbol *trampoline_at_pc(core_addr pc)
{
  minimal_symbol *m = minimal_symbol_at_pc(pc);
  return m != nullptr && m->type == msym_trampoline ? m : nullptr;
}

// Matches by linkage name against external text only, so 0 means either that pc is not in a
// trampoline or that no file defines its target.
core_addr trampoline_target(core_addr pc)
{
  minimal_symbol *t = trampoline_at_pc(pc);
  if (t == nullptr)
    return 0;
  for (objfile *file : all_objfiles())
    for (int i = 0; i < file->minimal_symbol_count; ++i)
      if (file->msymbols[i].type == msym_text && std::strcmp(file->msymbols[i].name, t->name) == 0)
        return file->msymbols[i].value.address;
  return 0;
}
