// llvm-dwarfdump as the DWARF 2 tests' oracle: its DIE tree (names,
// depths, attribute texts) and its line rows, parsed into plain records.
#pragma once

#include "common/external_tools.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct oracle_die {
  std::uint32_t offset = 0;
  int depth = 0;
  std::string tag;
  // Attribute name to the text inside its parentheses.
  std::map<std::string, std::string> attrs;

  bool has(const std::string &name) const { return attrs.count(name) != 0; }
  const std::string &at(const std::string &name) const
  {
    static const std::string none;
    auto found = attrs.find(name);
    return found != attrs.end() ? found->second : none;
  }
  // A quoted name without its quotes.
  std::string name() const
  {
    const std::string &text = at("DW_AT_name");
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
  }
  // The number an attribute's text starts with ("0x1234", "12", "true").
  std::uint32_t number(const std::string &name) const
  {
    const std::string &text = at(name);
    if (text == "true")
      return 1;
    std::size_t space = text.find_last_of(' ');
    std::string last = space == std::string::npos ? text : text.substr(space + 1);
    return static_cast<std::uint32_t>(std::stoul(last.empty() ? text : last, nullptr, 0));
  }
};

// The DIEs of FILE in order, NULL entries left out.
inline std::vector<oracle_die> oracle_dies(const std::string &file)
{
  std::vector<oracle_die> dies;
  for (const std::string &line : output_lines("llvm-dwarfdump --debug-info " + file)) {
    if (line.rfind("0x", 0) == 0 && line.size() > 12 && line[10] == ':') {
      std::size_t tag_at = line.find_first_not_of(' ', 11);
      if (tag_at == std::string::npos || line.compare(tag_at, 7, "DW_TAG_") != 0)
        continue;
      oracle_die die;
      die.offset = static_cast<std::uint32_t>(std::stoul(line.substr(0, 10), nullptr, 16));
      die.depth = static_cast<int>(tag_at - 12) / 2;
      die.tag = line.substr(tag_at);
      dies.push_back(die);
    } else if (!dies.empty()) {
      std::size_t name_at = line.find("DW_AT_");
      std::size_t open = line.find('(');
      if (name_at == std::string::npos || open == std::string::npos ||
          line.find_first_not_of(" \t") != name_at)
        continue;
      std::string name = line.substr(name_at, line.find_first_of(" \t", name_at) - name_at);
      std::size_t close = line.rfind(')');
      dies.back().attrs[name] = line.substr(open + 1, close > open ? close - open - 1 : 0);
    }
  }
  return dies;
}

struct oracle_row {
  std::uint32_t address;
  int line;
  bool end_sequence;
};

// The rows of FILE's line programs, end-of-sequence rows marked.
inline std::vector<oracle_row> oracle_line_rows(const std::string &file)
{
  std::vector<oracle_row> rows;
  for (const std::string &line : output_lines("llvm-dwarfdump --debug-line " + file)) {
    if (line.rfind("0x0000000000", 0) != 0)
      continue;
    std::istringstream fields(line);
    std::string address;
    int row_line = 0;
    fields >> address >> row_line;
    rows.push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)), row_line,
                    line.find("end_sequence") != std::string::npos});
  }
  return rows;
}
