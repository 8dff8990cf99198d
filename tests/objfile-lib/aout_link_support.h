// A small a.out link for the linker's tests: inputs opened from images of
// the test writer (or any object file), an output of the i386 a.out
// vector with .text, .data and .bss placed input after input, the link
// context with hooks that log what they are told, and the output read
// back as raw header, symbols and contents.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <cstring>
#include <string>
#include <vector>

#include "aout_test_support.h"
#include "objfile-lib/kaz_link.h"

namespace aout_link_test {

inline std::vector<std::string> &hook_log()
{
  static std::vector<std::string> log;
  return log;
}

inline void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline void log_line(const char *format, ...)
{
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  hook_log().push_back(text);
}

// Members the archive search pulls in join the link's inputs.
inline bool member_needed(kaz_link_context *context, kaz_file *member, const char *name)
{
  log_line("needed %s for %s", member->file_name, name);
  kaz_file **tail = &context->input_files;
  while (*tail != nullptr)
    tail = &(*tail)->link_next;
  *tail = member;
  member->link_next = nullptr;
  return true;
}

inline bool multiple(kaz_link_context *, const char *name, kaz_file *, kaz_section *, kaz_vma,
                     kaz_file *, kaz_section *, kaz_vma)
{
  log_line("multiple %s", name);
  return true;
}

inline bool clash(kaz_link_context *, const char *name, kaz_file *, kaz_link_kind, kaz_vma,
                  kaz_file *, kaz_link_kind, kaz_vma)
{
  log_line("clash %s", name);
  return true;
}

inline bool set_element(kaz_link_context *, kaz_link_entry *entry, unsigned, kaz_file *,
                        kaz_section *, kaz_vma)
{
  log_line("set %s", entry->root.name);
  return true;
}

inline bool constructor(kaz_link_context *, bool, const char *name, kaz_file *, kaz_section *,
                        kaz_vma)
{
  log_line("constructor %s", name);
  return true;
}

inline bool warning(kaz_link_context *, const char *text, const char *name, kaz_file *,
                    kaz_section *, kaz_vma)
{
  log_line("warning %s: %s", name == nullptr ? "" : name, text);
  return true;
}

inline bool undefined(kaz_link_context *, const char *name, kaz_file *file, kaz_section *section,
                      kaz_vma address, bool)
{
  log_line("undefined %s in %s(%s+0x%x)", name, file->file_name, section->section_name, address);
  return true;
}

inline bool overflow(kaz_link_context *, const char *name, const char *howto, kaz_vma addend,
                     kaz_file *, kaz_section *, kaz_vma address)
{
  log_line("overflow %s %s addend 0x%x at 0x%x", name, howto, addend, address);
  return true;
}

inline bool dangerous(kaz_link_context *, const char *message, kaz_file *, kaz_section *,
                      kaz_vma)
{
  log_line("dangerous %s", message);
  return true;
}

inline bool unattached(kaz_link_context *, const char *name, kaz_file *, kaz_section *, kaz_vma)
{
  log_line("unattached %s", name);
  return true;
}

inline bool notice(kaz_link_context *, const char *, kaz_file *, kaz_section *, kaz_vma)
{
  return true;
}

constexpr kaz_link_hooks logging_hooks = {member_needed, multiple,   clash,     set_element,
                                          constructor,   warning,    undefined, overflow,
                                          dangerous,     unattached, notice};

// One 12-byte entry of an output's symbol table, with its name.
struct raw_symbol {
  std::string name;
  unsigned type;
  unsigned other;
  unsigned desc;
  std::uint32_t value;
};

inline std::uint32_t le32(const std::string &bytes, std::size_t at)
{
  if (at + 4 > bytes.size())
    return 0;
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// An output file's parts as its header lays them out.
struct output_image {
  std::string bytes;
  std::uint32_t info = 0, text = 0, data = 0, bss = 0, syms = 0, entry = 0, trsize = 0,
                drsize = 0;
  std::string text_bytes, data_bytes, text_relocs, data_relocs;
  std::vector<raw_symbol> symbols;

  explicit output_image(std::string image) : bytes(std::move(image))
  {
    if (bytes.size() < 32)
      return;
    info = le32(bytes, 0);
    text = le32(bytes, 4);
    data = le32(bytes, 8);
    bss = le32(bytes, 12);
    syms = le32(bytes, 16);
    entry = le32(bytes, 20);
    trsize = le32(bytes, 24);
    drsize = le32(bytes, 28);
    std::size_t at = 32;
    text_bytes = bytes.substr(at, text);
    at += text;
    data_bytes = bytes.substr(at, data);
    at += data;
    text_relocs = bytes.substr(at, trsize);
    at += trsize;
    data_relocs = bytes.substr(at, drsize);
    at += drsize;
    std::size_t strings = at + syms;
    for (std::size_t s = at; s + 12 <= strings && s + 12 <= bytes.size(); s += 12) {
      raw_symbol r;
      std::uint32_t strx = le32(bytes, s);
      r.type = static_cast<unsigned char>(bytes[s + 4]);
      r.other = static_cast<unsigned char>(bytes[s + 5]);
      r.desc = static_cast<unsigned char>(bytes[s + 6]) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[s + 7])) << 8;
      r.value = le32(bytes, s + 8);
      if (strx != 0 && strings + strx < bytes.size())
        r.name = std::string(bytes.c_str() + strings + strx);
      symbols.push_back(r);
    }
  }

  const raw_symbol *symbol(const std::string &name) const
  {
    for (const raw_symbol &s : symbols)
      if (s.name == name)
        return &s;
    return nullptr;
  }
  std::size_t count_of(unsigned type) const
  {
    std::size_t n = 0;
    for (const raw_symbol &s : symbols)
      n += s.type == type;
    return n;
  }
};

enum class magic { omagic, nmagic, zmagic };

// The scratch directory is shared by every test of the program: the
// linker's files keep to names of their own.
inline std::string scratch_name(const std::string &name) { return "aout_link_" + name; }

// One link: add inputs, place them, run the final link, read the output.
struct link_run {
  std::string path;
  elf_test::file_ptr output;
  const kaz_target_vector *vector = nullptr;
  std::vector<elf_test::file_ptr> inputs;
  kaz_link_context context{};
  kaz_section *text = nullptr;
  kaz_section *data = nullptr;
  kaz_section *bss = nullptr;
  std::vector<std::string> reports;
  symbol_test::report_catcher catcher;

  explicit link_run(const char *name, magic kind = magic::omagic, bool relocatable = false)
  {
    hook_log().clear();
    output = aout_test::open_output(scratch_name(name), &path);
    if (output == nullptr)
      return;
    kaz_file *out = output.get();
    vector = out->file_vector;
    out->file_vector->set_arch_machine(out, kaz_arch_i386, 0);
    if (kind == magic::zmagic)
      out->file_flags |= FILE_DEMAND_PAGED | FILE_PURE_TEXT;
    else if (kind == magic::nmagic)
      out->file_flags |= FILE_PURE_TEXT;
    if (relocatable)
      context.link_flags |= kaz_link_flags::relocatable_output;
    context.hooks = &logging_hooks;
    context.strip_mode = strip_none;
    context.discard_mode = discard_none;
    context.link_table = out->file_vector->new_link_table(out);
    constexpr std::uint32_t contents = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS;
    text = aout_test::output_section(out, ".text", contents | SECTION_CODE, 0);
    data = aout_test::output_section(out, ".data", contents | SECTION_DATA, 0);
    bss = aout_test::output_section(out, ".bss", SECTION_ALLOC, 0);
    // Where demand-paged programs start: the header and the text share
    // the first page.
    if (kind == magic::zmagic)
      aout_test::set_user_vma(text, 0x1020);
  }
  // An output finish did not write refers to the inputs: it goes first,
  // unwritten.
  ~link_run()
  {
    if (kaz_file *unwritten = output.release()) {
      unwritten->file_vector->on_close(unwritten);
      kaz_close_file_only(unwritten);
    }
    if (context.link_table != nullptr)
      vector->free_link_table(context.link_table);
    // Members belong to their archives, which close them.
    for (auto &input : inputs)
      input.reset();
  }
  link_run(const link_run &) = delete;
  link_run &operator=(const link_run &) = delete;

  void chain(kaz_file *file)
  {
    kaz_file **tail = &context.input_files;
    while (*tail != nullptr)
      tail = &(*tail)->link_next;
    *tail = file;
    file->link_next = nullptr;
  }

  // Opens IMAGE as NAME (or the file at a path when IMAGE is empty) and
  // adds its symbols; null when opening failed.
  kaz_file *open(const std::string &name, const std::string &image,
                 kaz_format format = kaz_format_object)
  {
    std::string at = image.empty() ? name : elf_test::fixture_dir().write(scratch_name(name), image);
    static std::deque<std::string> paths;
    paths.push_back(at);
    kaz_file *file = kaz_open_for_reading(paths.back().c_str(), nullptr);
    if (file == nullptr || !kaz_recognize_format(file, format)) {
      if (file != nullptr)
        kaz_close_file(file);
      return nullptr;
    }
    inputs.emplace_back(file);
    if (format == kaz_format_object)
      chain(file);
    return file;
  }
  bool add(kaz_file *file) { return file->file_vector->add_link_symbols(file, &context); }
  kaz_file *add_image(const std::string &name, const std::string &image)
  {
    kaz_file *file = open(name, image);
    if (file == nullptr || !add(file))
      return nullptr;
    return file;
  }

  kaz_link_entry *entry(const char *name)
  {
    return kaz_link_lookup(context.link_table, name, false, false, false);
  }

  // Every input's .text, .data and .bss after the ones before, 4-aligned.
  void place()
  {
    kaz_file *out = output.get();
    std::uint32_t sizes[3] = {0, 0, 0};
    kaz_section *outs[3] = {text, data, bss};
    const char *names[3] = {".text", ".data", ".bss"};
    for (kaz_file *input = context.input_files; input != nullptr; input = input->link_next)
      for (int k = 0; k < 3; k++) {
        kaz_section *section = kaz_find_section(input, names[k]);
        if (section == nullptr)
          continue;
        sizes[k] = (sizes[k] + 3) & ~3u;
        section->output_section_of = outs[k];
        section->offset_in_output = sizes[k];
        kaz_link_order *order = kaz_append_link_order(out, outs[k]);
        order->order_kind = order_input_section;
        order->u.input_section = section;
        order->output_offset = sizes[k];
        order->size = section->stored_size;
        sizes[k] += section->stored_size;
      }
    for (int k = 0; k < 3; k++)
      kaz_store_section_size(out, outs[k], sizes[k]);
  }

  bool link()
  {
    kaz_file *out = output.get();
    return out->file_vector->link_final(out, &context);
  }

  // Closes the output, which writes its header, and reads it back.
  output_image finish() { return output_image(aout_test::close_and_read(output, path)); }
};

} // namespace aout_link_test
