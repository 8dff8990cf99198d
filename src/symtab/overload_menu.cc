// The overload menu: when a location names several overloads of a method,
// the user picks some by number ("0" cancels, "1" takes them all).

#include "symtab/location_specs.h"

#include "cli/cli.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "symtab/symbols.h"
#include "symtab/symtab.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// Prints one menu line per candidate, reads a single line of answer and turns the numbers in it
// into locations. The locations are worked out up front in positions, which is indexed like
// candidates, so that printing and picking share them. Picks are returned in the order typed, and
// names grows in step with result so that the canonical list matches it entry for entry.
const char *printed_name(symbol *sym)
{
  return demangle ? symbol_readable_name(sym) : sym->name;
}

}  // namespace

line_location_list choose_overloads(const std::vector<symbol *> &candidates, int skip_prologue,
                                    canonical_names *canonical)
{
  const int count = static_cast<int>(candidates.size());
  print_raw("[0] cancel\n[1] all\n");
  std::vector<line_location> positions(candidates.size());
  for (int i = 0; i < count; i++) {
    symbol *sym = candidates[static_cast<std::size_t>(i)];
    clear_line_location(&positions[static_cast<std::size_t>(i)]);
    // A candidate of another class keeps its cleared location but also its index, so the numbers
    // of the candidates after it do not shift.
    if (sym->aclass == loc_block) {
      line_location &at = positions[static_cast<std::size_t>(i)];
      at = function_start_location(sym, skip_prologue);
      print_raw("[%d] %s at %s:%d\n", i + 2, printed_name(sym),
                at.symtab != nullptr ? at.symtab->filename : "??", at.line);
    } else {
      print_raw("?HERE\n");
    }
  }

  const char *prompt = std::getenv("PS2");
  std::optional<std::string> answer =
      read_command_line(prompt != nullptr ? prompt : "> ", 0, "overload-choice");
  if (!answer || answer->find_first_not_of(" \t") == std::string::npos)
    error_argument_required("one or more choice numbers");

  line_location_list result;
  canonical_names names;
  std::vector<bool> used(candidates.size(), false);
  const std::string &line = *answer;
  std::size_t pos = 0;
  for (;;) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos)
      break;
    std::size_t end = line.find_first_of(" \t", pos);
    if (end == std::string::npos)
      end = line.size();
    const std::string word = line.substr(pos, end - pos);
    pos = end;
    if (word.find_first_not_of("0123456789") != std::string::npos)
      report_error("Arguments must be choice numbers.");
    // Saturated: any number past the menu is simply not on it.
    const long long number = word.size() > 9 ? 999999999LL : std::atoll(word.c_str());
    if (number == 0)
      report_error("canceled");
    if (number == 1) {
      // "All" replaces the picks made earlier on the line, and the words after it are not read: "3
      // 1 x" returns all positions in menu order.
      result.assign(positions.begin(), positions.end());
      if (canonical != nullptr) {
        canonical->clear();
        for (symbol *sym : candidates)
          canonical->push_back(sym->name);
      }
      return result;
    }
    // A number past the menu costs only itself; the rest of the line still counts.
    if (number >= count + 2) {
      print_raw("No choice number %lld.\n", number);
      continue;
    }
    // Choices start at 2 because 0 and 1 are taken. With three candidates, 2 to 4 give indexes 0
    // to 2, and 5 was turned away above.
    const std::size_t index = static_cast<std::size_t>(number - 2);
    if (used[index]) {
      print_raw("duplicate request for %lld ignored.\n", number);
      continue;
    }
    used[index] = true;
    result.push_back(positions[index]);
    names.push_back(candidates[index]->name);
  }
  if (canonical != nullptr)
    *canonical = std::move(names);
  return result;
}
