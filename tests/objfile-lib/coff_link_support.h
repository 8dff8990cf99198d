// A small COFF link for the object-file library's tests, done as a linker
// front end does it: the output vector's table, each input's symbols
// (archives searched, pulled members joining the inputs), ".text", ".data"
// and ".bss" placed from 0x10000 with the inputs' sections in order and
// the commons at the end of ".bss", then the final link and the close.
// Every hook logs what it is told.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "elf_test_files.h"
#include "objfile-lib/coff_link.h"
#include "objfile-lib/kaz.h"
#include "report_capture.h"

namespace coff_link_test {

inline std::vector<std::string> log;
inline std::vector<kaz_file *> pulled;

inline std::string text(const char *s) { return s == nullptr ? "(null)" : s; }

inline bool member_needed(kaz_link_context *, kaz_file *member, const char *name)
{
  log.push_back("member " + text(name));
  pulled.push_back(member);
  return true;
}
inline bool multiple(kaz_link_context *, const char *name, kaz_file *, kaz_section *, kaz_vma,
                     kaz_file *, kaz_section *, kaz_vma)
{
  log.push_back("multiple " + text(name));
  return true;
}
inline bool clash(kaz_link_context *, const char *name, kaz_file *, kaz_link_kind, kaz_vma,
                  kaz_file *, kaz_link_kind, kaz_vma)
{
  log.push_back("clash " + text(name));
  return true;
}
inline bool set_element(kaz_link_context *, kaz_link_entry *, unsigned, kaz_file *, kaz_section *,
                        kaz_vma)
{
  return true;
}
inline bool constructor(kaz_link_context *, bool, const char *, kaz_file *, kaz_section *, kaz_vma)
{
  return true;
}
inline bool warning(kaz_link_context *, const char *, const char *, kaz_file *, kaz_section *,
                    kaz_vma)
{
  return true;
}
inline bool undefined(kaz_link_context *, const char *name, kaz_file *, kaz_section *, kaz_vma,
                      bool fatal)
{
  log.push_back("undefined " + text(name));
  return !fatal;
}
inline bool overflow(kaz_link_context *, const char *name, const char *reloc, kaz_vma, kaz_file *,
                     kaz_section *, kaz_vma)
{
  log.push_back("overflow " + text(name) + " " + text(reloc));
  return true;
}
inline bool dangerous(kaz_link_context *, const char *, kaz_file *, kaz_section *, kaz_vma)
{
  return true;
}
inline bool unattached(kaz_link_context *, const char *name, kaz_file *, kaz_section *, kaz_vma)
{
  log.push_back("unattached " + text(name));
  return true;
}
inline bool notice(kaz_link_context *, const char *, kaz_file *, kaz_section *, kaz_vma)
{
  return true;
}

inline constexpr kaz_link_hooks hooks = {
    member_needed, multiple,  clash,     set_element, constructor, warning,
    undefined,     overflow,  dangerous, unattached,  notice,
};

constexpr kaz_vma text_address = 0x10000;

struct link {
  std::string path;
  elf_test::file_ptr output;
  kaz_link_context context{};
  std::vector<elf_test::file_ptr> inputs;
  kaz_hash_table keep{};
  bool keep_made = false;
  kaz_report_fn old_hook;
  // Run once the sections are placed, before the final link: more link
  // orders, for one.
  std::function<bool(kaz_file *output)> before_final_link;

  // NAME is a file of the scratch directory, or a full path.
  explicit link(const std::string &name, std::uint32_t flags = 0)
      : path(name[0] == '/' ? name : elf_test::fixture_dir().file(name))
  {
    log.clear();
    pulled.clear();
    kaz_test::reports.clear();
    old_hook = kaz_install_report_hook(kaz_test::capture_report);
    output.reset(kaz_openw(path.c_str(), "coff-i386"));
    if (output == nullptr || !kaz_assign_format(output.get(), kaz_format_object))
      return;
    context.link_flags = flags;
    context.hooks = &hooks;
    context.link_table = output->file_vector->new_link_table(output.get());
  }
  ~link()
  {
    close_output();
    if (context.link_table != nullptr)
      kaz_coff_i386_vector.free_link_table(context.link_table);
    if (keep_made)
      kaz_hash_release(&keep);
    kaz_install_report_hook(old_hook);
  }
  link(const link &) = delete;
  link &operator=(const link &) = delete;

  // Writes and closes the output; a close that fails leaves the record to
  // its caller, which lets it go unwritten.
  bool close_output()
  {
    kaz_file *closing = output.release();
    if (closing == nullptr || kaz_close_file(closing))
      return closing != nullptr;
    closing->file_vector->on_close(closing);
    kaz_close_file_only(closing);
    return false;
  }

  void keep_name(const char *name)
  {
    if (!keep_made)
      keep_made = kaz_hash_setup(&keep, kaz_hash_new_entry);
    kaz_hash_lookup(&keep, name, true, true);
    context.keep_table = &keep;
  }

  // Opens and adds one input (an object or an archive).
  bool add(const std::string &input)
  {
    elf_test::file_ptr file(kaz_open_for_reading(input.c_str(), nullptr));
    if (file == nullptr)
      return false;
    if (!kaz_recognize_format(file.get(), kaz_format_object) &&
        !kaz_recognize_format(file.get(), kaz_format_archive))
      return false;
    kaz_file *raw = file.get();
    inputs.push_back(std::move(file));
    return raw->file_vector->add_link_symbols(raw, &context);
  }

  kaz_link_entry *entry(const char *name)
  {
    return kaz_link_lookup(context.link_table, name, false, false, false);
  }
  coff_link_entry *coff_entry(const char *name) { return coff_link_entry_of(entry(name)); }

  // The objects of the link in order: the inputs, then the members the
  // archives gave.
  std::vector<kaz_file *> objects() const
  {
    std::vector<kaz_file *> files;
    for (const elf_test::file_ptr &f : inputs)
      if (f->file_format == kaz_format_object)
        files.push_back(f.get());
    files.insert(files.end(), pulled.begin(), pulled.end());
    return files;
  }

  static bool named(const kaz_section *s, const char *prefix)
  {
    return std::strncmp(s->section_name, prefix, std::strlen(prefix)) == 0;
  }

  // Places the sections, runs the final link and closes the output; false
  // when any step fails.  ENTRY names the program's entry.
  bool finish(const char *entry_name = nullptr)
  {
    if (output == nullptr || context.link_table == nullptr)
      return false;
    std::vector<kaz_file *> files = objects();
    for (std::size_t i = 0; i < files.size(); i++)
      files[i]->link_next = i + 1 < files.size() ? files[i + 1] : nullptr;
    context.input_files = files.empty() ? nullptr : files[0];
    bool relocatable = (context.link_flags & kaz_link_flags::relocatable_output) != 0;
    if (!relocatable)
      output->file_flags |= FILE_EXECUTABLE | FILE_DEMAND_PAGED;
    struct place {
      const char *name;
      std::uint32_t flags;
    };
    const place places[] = {
        {".text", SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS | SECTION_CODE |
                      SECTION_READONLY},
        {".data", SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS | SECTION_DATA},
        {".bss", SECTION_ALLOC},
    };
    kaz_vma address = relocatable ? 0 : text_address;
    for (const place &p : places) {
      kaz_section *o = kaz_make_section_or_existing(output.get(), p.name);
      if (o == nullptr || !kaz_store_section_flags(output.get(), o, p.flags))
        return false;
      address = (address + 3) & ~kaz_vma{3};
      o->section_vma = o->section_lma = address;
      kaz_vma offset = 0;
      for (kaz_file *f : files)
        for (kaz_section *s = f->section_list; s != nullptr; s = s->next_section) {
          if (!named(s, p.name))
            continue;
          kaz_vma align = kaz_vma{1} << s->align_log2;
          offset = (offset + align - 1) & ~(align - 1);
          kaz_link_order *order = kaz_append_link_order(output.get(), o);
          if (order == nullptr)
            return false;
          order->order_kind = order_input_section;
          order->output_offset = offset;
          order->size = s->stored_size;
          order->u.input_section = s;
          s->output_section_of = o;
          s->offset_in_output = offset;
          offset += s->stored_size;
        }
      if (std::strcmp(p.name, ".bss") == 0)
        offset = place_commons(files.empty() ? nullptr : files[0], o, offset);
      if (!kaz_store_section_size(output.get(), o, static_cast<std::uint32_t>(offset)))
        return false;
      address += offset;
    }
    if (entry_name != nullptr) {
      kaz_link_entry *e = entry(entry_name);
      if (e == nullptr || e->link_kind != link_defined)
        return false;
      kaz_section *s = e->u.def.def_section;
      kaz_section *o = s->output_section_of != nullptr ? s->output_section_of : s;
      if (!kaz_set_entry_address(output.get(), e->u.def.def_value + s->offset_in_output +
                                                    o->section_vma))
        return false;
    }
    if (before_final_link && !before_final_link(output.get()))
      return false;
    if (!output->file_vector->link_final(output.get(), &context))
      return false;
    return close_output();
  }

  // Every common becomes a definition in a "COMMON" section of the first
  // input, placed at the end of BSS.
  kaz_vma place_commons(kaz_file *first, kaz_section *bss, kaz_vma offset)
  {
    struct walk {
      kaz_section *common;
      kaz_vma size;
    } w{nullptr, 0};
    w.common = first != nullptr ? kaz_make_section_or_existing(first, "COMMON") : nullptr;
    if (w.common == nullptr)
      return offset;
    kaz_link_traverse(
        context.link_table,
        [](kaz_link_entry *e, void *data) {
          auto *w = static_cast<walk *>(data);
          if (e->link_kind != link_common)
            return true;
          kaz_vma size = e->u.common.common_size;
          kaz_vma align = kaz_vma{1} << e->u.common.common_info->align_log2;
          w->size = (w->size + align - 1) & ~(align - 1);
          e->link_kind = link_defined;
          e->u.def.def_value = w->size;
          e->u.def.def_section = w->common;
          w->size += size;
          return true;
        },
        &w);
    offset = (offset + 15) & ~kaz_vma{15};
    w.common->output_section_of = bss;
    w.common->offset_in_output = offset;
    return offset + w.size;
  }
};

}  // namespace coff_link_test

namespace coff_link_test {

inline std::uint32_t u16_at(const std::string &s, std::size_t at)
{
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
inline std::uint32_t u32_at(const std::string &s, std::size_t at)
{
  return u16_at(s, at) | u16_at(s, at + 2) << 16;
}

// One entry of an output's symbol table, read from its bytes.
struct out_symbol {
  std::uint32_t index = 0;
  std::string name;
  std::uint32_t value = 0;
  std::int16_t scnum = 0;
  std::uint16_t type = 0;
  std::uint8_t sclass = 0;
  // The raw 18-byte auxiliary entries.
  std::vector<std::string> aux;
  std::uint32_t aux_word(unsigned entry, unsigned at) const { return u32_at(aux.at(entry), at); }
};

struct out_file {
  std::string image;
  std::vector<out_symbol> symbols;
  std::uint32_t symbol_count = 0;

  explicit out_file(const std::string &path) : image(read_whole_file(path))
  {
    if (image.size() < 20)
      return;
    std::uint32_t at = u32_at(image, 8);
    symbol_count = u32_at(image, 12);
    std::size_t strings = at + std::size_t{symbol_count} * 18;
    for (std::uint32_t i = 0; i < symbol_count && at + 18 * (i + 1) <= image.size();) {
      std::size_t e = at + std::size_t{i} * 18;
      out_symbol s;
      s.index = i;
      if (u32_at(image, e) == 0) {
        std::size_t name_at = strings + u32_at(image, e + 4);
        s.name = name_at < image.size() ? std::string(image.c_str() + name_at) : "?";
      } else {
        s.name = std::string(image.data() + e, strnlen(image.data() + e, 8));
      }
      s.value = u32_at(image, e + 8);
      s.scnum = static_cast<std::int16_t>(u16_at(image, e + 12));
      s.type = static_cast<std::uint16_t>(u16_at(image, e + 14));
      s.sclass = static_cast<std::uint8_t>(image[e + 16]);
      unsigned numaux = static_cast<unsigned char>(image[e + 17]);
      for (unsigned a = 0; a < numaux && e + 18 * (a + 2) <= image.size(); a++)
        s.aux.push_back(image.substr(e + 18 * (a + 1), 18));
      symbols.push_back(s);
      i += 1 + numaux;
    }
  }
  // The string at OFFSET of the string table.
  std::string string_at(std::uint32_t offset) const
  {
    std::size_t at = u32_at(image, 8) + std::size_t{symbol_count} * 18 + offset;
    return at < image.size() ? std::string(image.c_str() + at) : "?";
  }
  std::vector<const out_symbol *> named(const std::string &name) const
  {
    std::vector<const out_symbol *> found;
    for (const out_symbol &s : symbols)
      if (s.name == name)
        found.push_back(&s);
    return found;
  }
  const out_symbol *first(const std::string &name) const
  {
    std::vector<const out_symbol *> found = named(name);
    return found.empty() ? nullptr : found[0];
  }
  std::vector<std::string> names() const
  {
    std::vector<std::string> list;
    for (const out_symbol &s : symbols)
      list.push_back(s.name);
    return list;
  }
  // The header of section NUMBER (from 1).
  std::size_t header_at(unsigned number) const { return 20 + u16_at(image, 16) + 40 * (number - 1); }
  // The entries of a table of section NUMBER whose position and count its
  // header holds at POSITION_AT and COUNT_AT: each entry's 32-bit word and
  // its 16-bit word at LAST_AT.
  std::vector<std::array<std::uint32_t, 3>> table(unsigned number, unsigned position_at,
                                                  unsigned count_at, unsigned entry_size,
                                                  unsigned last_at) const
  {
    std::vector<std::array<std::uint32_t, 3>> rows;
    std::size_t h = header_at(number);
    std::uint32_t at = u32_at(image, h + position_at);
    for (std::uint32_t r = 0; r < u16_at(image, h + count_at); r++) {
      std::size_t e = at + std::size_t{entry_size} * r;
      rows.push_back({u32_at(image, e), last_at > 4 ? u32_at(image, e + 4) : 0,
                      u16_at(image, e + last_at)});
    }
    return rows;
  }
  // The relocations of section NUMBER as {address, index, type}.
  std::vector<std::array<std::uint32_t, 3>> relocs(unsigned number) const
  {
    return table(number, 24, 32, 10, 8);
  }
  // The line numbers of section NUMBER as {address or index, line}.
  std::vector<std::array<std::uint32_t, 2>> lines(unsigned number) const
  {
    std::vector<std::array<std::uint32_t, 2>> rows;
    for (const std::array<std::uint32_t, 3> &row : table(number, 28, 34, 6, 4))
      rows.push_back({row[0], row[2]});
    return rows;
  }
  std::uint32_t lines_position(unsigned number) const { return u32_at(image, header_at(number) + 28); }
};

}  // namespace coff_link_test
