// A small writer of i386 NetWare Loadable Modules for the object-file
// library's tests, from the format's field tables alone: the fixed and
// variable headers, the auxiliary headers, code and data, extra sections
// and their table, fixups, imports, publics and debug records, in the
// order a module is written.  It knows nothing of the library; tests patch
// the bytes it gives for the damaged modules the reader must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class nlm_image_builder {
public:
  struct import {
    std::string name;
    std::vector<std::uint32_t> words;
  };
  struct named_word {
    std::string name;
    std::uint32_t word = 0;
  };
  struct debug_record {
    std::uint8_t kind = 0;
    std::uint32_t offset = 0;
    std::string name;
  };
  struct extra_section {
    std::string name;
    std::string contents;
  };

  std::string module_name = "PROG";
  std::string description = "a test module";
  std::uint32_t stack_size = 0x2000;
  std::string screen_name = "";
  std::string thread_name = "";
  std::uint32_t header_version = 4;
  std::string magic = std::string("NetWare Loadable Module") + '\x1a';
  // Written when non-empty: a version header's six words, a notice.
  std::vector<std::uint32_t> version;
  std::string notice;
  // Raw auxiliary headers written after the others.
  std::string raw_auxiliary;
  std::string code;
  std::string data;
  std::uint32_t bss = 0;
  std::uint32_t entry = 0;
  std::uint32_t exit_procedure = 0;
  std::vector<std::uint32_t> fixups;
  std::vector<import> imports;
  std::vector<named_word> publics;
  std::vector<debug_record> debug_records;
  std::vector<extra_section> extra_sections;
  // Replaces the extra-section table when set.
  bool extra_table_set = false;
  std::string extra_table;
  // Written into the header instead of the real counts when set.
  bool counts_set = false;
  std::uint32_t publics_count = 0;
  std::uint32_t imports_count = 0;
  std::uint32_t fixups_count = 0;
  std::uint32_t debug_count = 0;

  // Where the last build put things.
  std::uint32_t code_at = 0;
  std::uint32_t data_at = 0;
  std::vector<std::uint32_t> extra_at;

  static void word(std::string &out, std::uint32_t value)
  {
    for (int i = 0; i < 4; i++)
      out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
  static void put_word(std::string &image, std::size_t at, std::uint32_t value)
  {
    for (int i = 0; i < 4; i++)
      image[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  }
  static void counted(std::string &out, const std::string &text, bool terminated)
  {
    out.push_back(static_cast<char>(text.size()));
    out += text;
    if (terminated)
      out.push_back('\0');
  }

  // An extra-section table entry: the name and its zero byte padded to a
  // multiple of four, then position and size.
  static std::string extra_entry(const std::string &name, std::uint32_t position,
                                 std::uint32_t size)
  {
    std::string entry = name;
    entry.push_back('\0');
    while (entry.size() % 4 != 0)
      entry.push_back('\0');
    word(entry, position);
    word(entry, size);
    return entry;
  }

  // A custom header; LENGTH counts the bytes after the length word.
  static std::string custom_header(std::uint32_t length, std::uint32_t offset,
                                   std::uint32_t data_length, const std::string &stamp,
                                   const std::string &extra = "")
  {
    std::string out = "CuStHeAd";
    word(out, length);
    if (length >= 4)
      word(out, offset);
    if (length >= 8)
      word(out, data_length);
    if (length >= 16)
      out += stamp.substr(0, 8);
    out += extra;
    return out;
  }

  std::string variable_header() const
  {
    std::string out;
    counted(out, description, true);
    word(out, stack_size);
    word(out, 0);
    out += std::string(5, '\0');
    counted(out, screen_name, true);
    counted(out, thread_name, true);
    return out;
  }

  std::string build()
  {
    std::string after;  // everything after the fixed header up to the code
    after += variable_header();
    if (!version.empty()) {
      after += "VeRsIoN#";
      for (std::uint32_t v : version)
        word(after, v);
    }
    if (!notice.empty()) {
      after += "CoPyRiGhT=";
      counted(after, notice, true);
    }
    std::size_t extra_header_at = std::string::npos;
    if (!extra_sections.empty() || extra_table_set) {
      extra_header_at = 130 + after.size();
      after += custom_header(16, 0, 0, "MoRlAkEx");
    }
    after += raw_auxiliary;
    // The 16 bytes the reader looks at after the last header.
    std::uint32_t headers = 130 + static_cast<std::uint32_t>(after.size());
    code_at = (headers + 15) & ~15u;
    std::string body(code_at - headers, '\0');
    body += code;
    data_at = code_at + static_cast<std::uint32_t>(code.size());
    body += data;
    extra_at.clear();
    for (const extra_section &s : extra_sections) {
      extra_at.push_back(headers + static_cast<std::uint32_t>(body.size()));
      body += s.contents;
    }
    std::uint32_t fixup_at = headers + static_cast<std::uint32_t>(body.size());
    for (std::uint32_t f : fixups)
      word(body, f);
    std::uint32_t import_at = headers + static_cast<std::uint32_t>(body.size());
    for (const import &i : imports) {
      counted(body, i.name, false);
      word(body, static_cast<std::uint32_t>(i.words.size()));
      for (std::uint32_t w : i.words)
        word(body, w);
    }
    std::uint32_t publics_at = headers + static_cast<std::uint32_t>(body.size());
    for (const named_word &p : publics) {
      counted(body, p.name, false);
      word(body, p.word);
    }
    std::uint32_t debug_at = headers + static_cast<std::uint32_t>(body.size());
    for (const debug_record &d : debug_records) {
      body.push_back(static_cast<char>(d.kind));
      word(body, d.offset);
      counted(body, d.name, false);
    }
    std::uint32_t table_at = headers + static_cast<std::uint32_t>(body.size());
    std::string table = extra_table;
    if (!extra_table_set)
      for (std::size_t i = 0; i < extra_sections.size(); i++)
        table += extra_entry(extra_sections[i].name, extra_at[i],
                             static_cast<std::uint32_t>(extra_sections[i].contents.size()));
    body += table;

    std::string fixed = magic.substr(0, 24);
    fixed.resize(24, '\0');
    word(fixed, header_version);
    std::string name = module_name;
    name.resize(14, '\0');
    fixed += name;
    const std::uint32_t words[] = {
        code_at,
        static_cast<std::uint32_t>(code.size()),
        data_at,
        static_cast<std::uint32_t>(data.size()),
        bss,
        0,
        0,
        0,
        0,
        fixup_at,
        counts_set ? fixups_count : static_cast<std::uint32_t>(fixups.size()),
        import_at,
        counts_set ? imports_count : static_cast<std::uint32_t>(imports.size()),
        publics_at,
        counts_set ? publics_count : static_cast<std::uint32_t>(publics.size()),
        debug_at,
        counts_set ? debug_count : static_cast<std::uint32_t>(debug_records.size()),
        entry,
        exit_procedure,
        0,
        0,
        0,
    };
    for (std::uint32_t w : words)
      word(fixed, w);
    std::string image = fixed + after + body;
    if (extra_header_at != std::string::npos) {
      put_word(image, extra_header_at + 12, table_at);
      put_word(image, extra_header_at + 16, static_cast<std::uint32_t>(table.size()));
    }
    return image;
  }
};
