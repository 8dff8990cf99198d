// The copy that kaz_copy makes, for the driver and for tests that copy many
// files in one process: IN is opened and recognised as an object or a
// core, and OUT written under IN's vector or the one asked for with its
// architecture, entry address and flags, its sections (those asked for,
// but the removed ones) with their addresses, alignments, private data and bytes, and
// unless symbols are stripped its symbols and relocations.
#pragma once

#include "objfile-lib/kaz.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct kaz_copy_options {
  const char *vector_name = nullptr;
  bool strip_all = false;
  bool no_segments = false;
  std::vector<std::string> removed;
  // When not empty, the only sections copied.
  std::vector<std::string> only;
};

// False with the library's error recorded and *FAILED naming the file
// that failed; nothing is left open either way.
inline bool kaz_copy_file(const kaz_copy_options &options, const char *in_path,
                          const char *out_path, const char **failed)
{
  struct closer {
    bool write;
    void operator()(kaz_file *file) const
    {
      if (write) {
        kaz_close_file(file);
      } else {
        // What the format keeps besides the pool goes first.
        file->file_vector->on_close(file);
        kaz_close_file_only(file);
      }
    }
  };
  using file_ptr = std::unique_ptr<kaz_file, closer>;
  // A failed copy leaves no half-written output behind.
  struct output_remover {
    const char *path;
    bool keep = false;
    ~output_remover()
    {
      if (!keep)
        std::remove(path);
    }
  } remover{out_path, true};
  auto fail = [&](const char *what) {
    *failed = what;
    return false;
  };
  file_ptr in(kaz_open_for_reading(in_path, nullptr), closer{true});
  if (in == nullptr
      || (!kaz_recognize_format(in.get(), kaz_format_object)
          && !kaz_recognize_format(in.get(), kaz_format_core)))
    return fail(in_path);
  // The output refers to the input's symbols: it is closed first.
  file_ptr out(kaz_openw(out_path, options.vector_name != nullptr ? options.vector_name
                                                                  : in->file_vector->vector_name),
               closer{false});
  if (out == nullptr)
    return fail(out_path);
  remover.keep = false;
  if (!kaz_assign_format(out.get(), in->file_format))
    return fail(out_path);
  if (!out->file_vector->set_arch_machine(out.get(), kaz_arch_number(in.get()),
                                          kaz_machine_number(in.get())))
    return fail(out_path);
  if (in->entry_address != 0 && !kaz_set_entry_address(out.get(), in->entry_address))
    return fail(out_path);
  out->file_flags |= in->file_flags & out->file_vector->object_flags_mask &
                     ~static_cast<std::uint32_t>(FILE_HAS_RELOCS);
  if (!out->file_vector->copy_file_private(in.get(), out.get()))
    return fail(out_path);

  struct pair {
    kaz_section *in;
    kaz_section *out;
  };
  std::vector<pair> pairs;
  for (kaz_section *s = in->section_list; s != nullptr; s = s->next_section) {
    const std::vector<std::string> &removed = options.removed;
    const std::vector<std::string> &only = options.only;
    if (std::find(removed.begin(), removed.end(), s->section_name) != removed.end()
        || (!only.empty() && std::find(only.begin(), only.end(), s->section_name) == only.end()))
      continue;
    kaz_section *o = kaz_make_section_or_existing(out.get(), s->section_name);
    if (o == nullptr || !kaz_store_section_flags(out.get(), o, s->section_flags) ||
        !kaz_store_section_size(out.get(), o, s->stored_size))
      return fail(out_path);
    o->section_vma = s->section_vma;
    o->section_lma = s->section_lma;
    o->align_log2 = s->align_log2;
    o->entity_size = s->entity_size;
    s->output_section_of = o;
    s->offset_in_output = 0;
    // The private data of a section carries the segment layout with it;
    // without it the output's segments are built from its sections.
    if (!options.no_segments && !out->file_vector->copy_section_private(in.get(), s, out.get(), o))
      return fail(out_path);
    pairs.push_back({s, o});
  }

  std::vector<kaz_symbol *> symbols;
  std::vector<kaz_symbol *> kept;
  std::vector<std::vector<kaz_reloc *>> relocs(pairs.size());
  if (!options.strip_all) {
    long space = in->file_vector->symtab_space(in.get());
    if (space < 0)
      return fail(in_path);
    symbols.assign(static_cast<std::size_t>(space) / sizeof(kaz_symbol *) + 1, nullptr);
    long count = in->file_vector->read_symtab(in.get(), symbols.data());
    if (count < 0)
      return fail(in_path);
    // Symbols of removed sections go with them; the relocations read
    // below index the whole table.
    for (long i = 0; i < count; i++) {
      kaz_section *section = symbols[i]->symbol_section;
      if (section->owner_file != in.get() || section->output_section_of != nullptr)
        kept.push_back(symbols[i]);
    }
    count = static_cast<long>(kept.size());
    kept.push_back(nullptr);
    for (long i = 0; i < count; i++)
      if (!out->file_vector->copy_symbol_private(in.get(), kept[i], out.get(), kept[i]))
        return fail(out_path);
    // A core has no symbol table to give.
    if (count > 0 && !kaz_set_output_symbols(out.get(), kept.data(), static_cast<unsigned>(count)))
      return fail(out_path);
    for (std::size_t i = 0; i < pairs.size(); i++) {
      long reloc_space = in->file_vector->reloc_space(in.get(), pairs[i].in);
      if (reloc_space < 0)
        return fail(in_path);
      relocs[i].assign(static_cast<std::size_t>(reloc_space) / sizeof(kaz_reloc *) + 1, nullptr);
      long n = in->file_vector->read_reloc_table(in.get(), pairs[i].in, relocs[i].data(),
                                                 symbols.data());
      if (n < 0)
        return fail(in_path);
      kaz_set_output_relocs(out.get(), pairs[i].out, n > 0 ? relocs[i].data() : nullptr,
                            static_cast<unsigned>(n));
    }
  }

  for (const pair &p : pairs) {
    // The layout may take a section's contents into another's (the notes
    // of a core are written once, as the first section of their segment).
    if ((p.in->section_flags & SECTION_HAS_CONTENTS) == 0 || p.in->stored_size == 0
        || (p.out->section_flags & SECTION_HAS_CONTENTS) == 0 || p.out->stored_size == 0)
      continue;
    // A size the file cannot hold is refused before room is taken for it.
    if (!kaz_section_contents_fit_file(in.get(), p.in))
      return fail(in_path);
    std::string bytes(p.in->stored_size, '\0');
    if (!kaz_read_section_contents(in.get(), p.in, bytes.data(), 0, bytes.size()))
      return fail(in_path);
    if (!kaz_write_section_contents(out.get(), p.out, bytes.data(), 0, bytes.size()))
      return fail(out_path);
  }
  kaz_file *written = out.release();
  if (!kaz_close_file(written)) {
    written->file_vector->on_close(written);
    kaz_close_file_only(written);
    return fail(out_path);
  }
  remover.keep = true;
  return true;
}
