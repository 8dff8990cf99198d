// ELF files for the object-file library's tests: fixtures compiled at test
// time into one scratch directory per test program, opening and
// recognising a file, and running the llvm tools that serve as oracles.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "objfile-lib/kaz.h"
#include "scratch_files.h"

namespace elf_test {

inline scratch_dir &fixture_dir()
{
  static scratch_dir dir;
  return dir;
}

// Runs COMMAND; its output, or empty with ok false when it failed.
inline std::string run(const std::string &command, bool *ok = nullptr)
{
  std::string out;
  std::FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) {
    if (ok != nullptr)
      *ok = false;
    return out;
  }
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, got);
  int status = pclose(pipe);
  if (ok != nullptr)
    *ok = status == 0;
  return out;
}

inline bool have_tool(const char *name)
{
  bool ok = false;
  run(std::string("command -v ") + name, &ok);
  return ok;
}

// Writes SOURCE as NAME.EXT and runs COMPILE on it with "%s" for the source
// and "%o" for the output path; the output path, or empty on failure.  Each
// fixture is built once per test program.
inline std::string build(const std::string &name, const std::string &ext,
                         const std::string &source, const std::string &compile)
{
  std::string output = fixture_dir().file(name);
  if (std::FILE *existing = std::fopen(output.c_str(), "rb")) {
    std::fclose(existing);
    return output;
  }
  std::string input = fixture_dir().write(name + "." + ext, source);
  std::string command = compile;
  for (std::size_t at; (at = command.find("%s")) != std::string::npos;)
    command.replace(at, 2, input);
  for (std::size_t at; (at = command.find("%o")) != std::string::npos;)
    command.replace(at, 2, output);
  bool ok = false;
  run(command, &ok);
  return ok ? output : std::string();
}

struct file_closer {
  void operator()(kaz_file *file) const { kaz_close_file(file); }
};
using file_ptr = std::unique_ptr<kaz_file, file_closer>;

// Opens PATH and recognises it as an object; null when either fails.
inline file_ptr open_object(const std::string &path, const char *target = nullptr)
{
  file_ptr file(kaz_open_for_reading(path.c_str(), target));
  if (file == nullptr || !kaz_recognize_format(file.get(), kaz_format_object))
    return nullptr;
  return file;
}

inline std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The blank-separated words of LINE.
inline std::vector<std::string> words_of(const std::string &line)
{
  std::vector<std::string> words;
  std::string word;
  for (char c : line + " ") {
    if (c == ' ') {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// One row of "llvm-readelf -S -W".
struct readelf_section {
  unsigned index;
  std::string name;
  std::string type;
  unsigned long address;
  unsigned long offset;
  unsigned long size;
  unsigned long entsize;
  std::string flags;
  unsigned link;
  unsigned info;
  unsigned long align;
};

inline std::vector<readelf_section> readelf_sections(const std::string &path)
{
  std::vector<readelf_section> rows;
  for (const std::string &line : lines_of(run("llvm-readelf -S -W " + path))) {
    std::size_t open = line.find('[');
    std::size_t close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || line.find("Nr]") != std::string::npos)
      continue;
    readelf_section row{};
    row.index = static_cast<unsigned>(std::strtoul(line.c_str() + open + 1, nullptr, 10));
    if (row.index == 0) {
      rows.push_back(row);
      continue;
    }
    // name type address offset size entsize [flags] link info align
    std::string rest = line.substr(close + 1);
    // The one type whose name has spaces.
    const std::string indices = "SYMTAB SECTION INDICES";
    if (std::size_t at = rest.find(indices); at != std::string::npos)
      rest.replace(at, indices.size(), "SYMTAB_SHNDX");
    std::vector<std::string> words = words_of(rest);
    if (words.size() != 9 && words.size() != 10)
      continue;
    auto hex = [](const std::string &text) { return std::strtoul(text.c_str(), nullptr, 16); };
    auto dec = [](const std::string &text) {
      return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    };
    row.name = words[0];
    row.type = words[1];
    row.address = hex(words[2]);
    row.offset = hex(words[3]);
    row.size = hex(words[4]);
    row.entsize = hex(words[5]);
    row.flags = words.size() == 10 ? words[6] : "";
    std::size_t n = words.size();
    row.link = dec(words[n - 3]);
    row.info = dec(words[n - 2]);
    row.align = dec(words[n - 1]);
    rows.push_back(row);
  }
  return rows;
}

// A shared library with two versions of foo (one hidden) and a program
// linked against it, built once for every test that reads versions.
inline const char versioned_library_source[] = R"(
int foo_v1(void) { return 1; }
int foo_v2(void) { return 2; }
__asm__(".symver foo_v1,foo@VERS_1");
__asm__(".symver foo_v2,foo@@VERS_2");
int bar(void) { return 3; }
int shared_data = 5;
)";

inline std::string versioned_library_path()
{
  std::string map = fixture_dir().write(
      "versions.map", "VERS_1 { global: bar; shared_data; foo; local: *; };\n"
                      "VERS_2 { global: foo; } VERS_1;\n");
  return build("versioned_library.so", "c", versioned_library_source,
               "clang -m32 -fPIC -shared -fuse-ld=lld -nostdlib -Wl,--version-script=" + map +
                   " -o %o %s");
}

inline std::string program_using_versioned_library_path()
{
  std::string library = versioned_library_path();
  if (library.empty())
    return "";
  return build("versioned_program", "c",
               "int foo(void); int bar(void);\nvoid _start(void){ foo(); bar(); }\n",
               "clang -m32 -fuse-ld=lld -nostdlib -o %o %s " + library);
}

} // namespace elf_test
