// kaz_copy [-O VECTOR] [-R SECTION]... [--no-segments] [--strip-all] IN OUT:
// copies the object or core IN to OUT through the object-file library,
// under IN's own vector or VECTOR: its architecture, entry address and
// flags, its sections (but those named by -R) with their addresses,
// alignments, private data and bytes, and unless --strip-all its symbols
// and relocations.  --no-segments asks a vector that lays out
// segments to build them from the sections; the others ignore it.  Exits 0
// on success, 1 with the library's error otherwise.

#include "objfile-lib/kaz.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fail(const char *what)
{
  kaz_print_error(what);
  return 1;
}

}  // namespace

int main(int argc, char **argv)
{
  const char *vector_name = nullptr;
  bool strip_all = false;
  bool no_segments = false;
  int at = 1;
  std::vector<std::string> removed;
  for (; at < argc && argv[at][0] == '-'; at++) {
    if (std::strcmp(argv[at], "-O") == 0 && at + 1 < argc)
      vector_name = argv[++at];
    else if (std::strcmp(argv[at], "-R") == 0 && at + 1 < argc)
      removed.push_back(argv[++at]);
    else if (std::strcmp(argv[at], "--strip-all") == 0)
      strip_all = true;
    else if (std::strcmp(argv[at], "--no-segments") == 0)
      no_segments = true;
    else
      break;
  }
  if (argc - at != 2) {
    std::fputs("usage: kaz_copy [-O VECTOR] [-R SECTION]... [--no-segments] [--strip-all] IN OUT\n",
               stderr);
    return 2;
  }
  const char *in_path = argv[at];
  const char *out_path = argv[at + 1];
  kaz_file *in = kaz_open_for_reading(in_path, nullptr);
  if (in == nullptr
      || (!kaz_recognize_format(in, kaz_format_object) && !kaz_recognize_format(in, kaz_format_core)))
    return fail(in_path);
  kaz_file *out = kaz_openw(out_path, vector_name != nullptr ? vector_name
                                                             : in->file_vector->vector_name);
  if (out == nullptr || !kaz_assign_format(out, in->file_format))
    return fail(out_path);
  if (!out->file_vector->set_arch_machine(out, kaz_arch_number(in), kaz_machine_number(in)))
    return fail(out_path);
  if (in->entry_address != 0 && !kaz_set_entry_address(out, in->entry_address))
    return fail(out_path);
  out->file_flags |= in->file_flags & out->file_vector->object_flags_mask &
                     ~static_cast<std::uint32_t>(FILE_HAS_RELOCS);
  if (!out->file_vector->copy_file_private(in, out))
    return fail(out_path);

  struct pair {
    kaz_section *in;
    kaz_section *out;
  };
  std::vector<pair> pairs;
  for (kaz_section *s = in->section_list; s != nullptr; s = s->next_section) {
    if (std::find(removed.begin(), removed.end(), s->section_name) != removed.end())
      continue;
    kaz_section *o = kaz_make_section_or_existing(out, s->section_name);
    if (o == nullptr || !kaz_store_section_flags(out, o, s->section_flags) ||
        !kaz_store_section_size(out, o, s->stored_size))
      return fail(out_path);
    o->section_vma = s->section_vma;
    o->section_lma = s->section_lma;
    o->align_log2 = s->align_log2;
    o->entity_size = s->entity_size;
    s->output_section_of = o;
    s->offset_in_output = 0;
    // The private data of a section carries the segment layout with it;
    // without it the output's segments are built from its sections.
    if (!no_segments && !out->file_vector->copy_section_private(in, s, out, o))
      return fail(out_path);
    pairs.push_back({s, o});
  }

  std::vector<kaz_symbol *> symbols;
  std::vector<kaz_symbol *> kept;
  std::vector<std::vector<kaz_reloc *>> relocs(pairs.size());
  if (!strip_all) {
    long space = in->file_vector->symtab_space(in);
    if (space < 0)
      return fail(in_path);
    symbols.assign(static_cast<std::size_t>(space) / sizeof(kaz_symbol *) + 1, nullptr);
    long count = in->file_vector->read_symtab(in, symbols.data());
    if (count < 0)
      return fail(in_path);
    // Symbols of removed sections go with them; the relocations read
    // below index the whole table.
    for (long i = 0; i < count; i++) {
      kaz_section *section = symbols[i]->symbol_section;
      if (section->owner_file != in || section->output_section_of != nullptr)
        kept.push_back(symbols[i]);
    }
    count = static_cast<long>(kept.size());
    kept.push_back(nullptr);
    for (long i = 0; i < count; i++)
      if (!out->file_vector->copy_symbol_private(in, kept[i], out, kept[i]))
        return fail(out_path);
    // A core has no symbol table to give.
    if (count > 0 && !kaz_set_output_symbols(out, kept.data(), static_cast<unsigned>(count)))
      return fail(out_path);
    for (std::size_t i = 0; i < pairs.size(); i++) {
      long reloc_space = in->file_vector->reloc_space(in, pairs[i].in);
      if (reloc_space < 0)
        return fail(in_path);
      relocs[i].assign(static_cast<std::size_t>(reloc_space) / sizeof(kaz_reloc *) + 1, nullptr);
      long n = in->file_vector->read_reloc_table(in, pairs[i].in, relocs[i].data(),
                                                 symbols.data());
      if (n < 0)
        return fail(in_path);
      kaz_set_output_relocs(out, pairs[i].out, n > 0 ? relocs[i].data() : nullptr,
                            static_cast<unsigned>(n));
    }
  }

  for (const pair &p : pairs) {
    // The layout may take a section's contents into another's (the notes
    // of a core are written once, as the first section of their segment).
    if ((p.in->section_flags & SECTION_HAS_CONTENTS) == 0 || p.in->stored_size == 0
        || (p.out->section_flags & SECTION_HAS_CONTENTS) == 0 || p.out->stored_size == 0)
      continue;
    std::string bytes(p.in->stored_size, '\0');
    if (!kaz_read_section_contents(in, p.in, bytes.data(), 0, bytes.size()))
      return fail(in_path);
    if (!kaz_write_section_contents(out, p.out, bytes.data(), 0, bytes.size()))
      return fail(out_path);
  }
  bool written = kaz_close_file(out);
  if (!written)
    return fail(out_path);
  kaz_close_file(in);
  return 0;
}
