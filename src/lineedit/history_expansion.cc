// History expansion: '!' references in a line replaced by text of the
// history list before the line runs.  A reference names an event (an
// entry by number, by its start or by a text it holds), may pick words of
// it and may change them with modifiers; '^old^new' at the start of a line
// substitutes in the previous entry.

#include "lineedit/lineedit.h"

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// Scans a line once, copies ordinary text and puts history text in place of each reference. For a
// reference the expander finds the event, then picks words, then applies modifiers, each stage
// moving the shared position forward. Errors are thrown from any depth as expansion_error and
// turned into a result by history_expand_line: -1 for an error, 0 for no reference, 1 for an
// expanded line and 2 for one to print. The last search and substitution stay in static state, so
// later lines can reuse them.
char history_expansion_char = '!';
char history_subst_char = '^';
// One of these right after the expansion character leaves it as plain text, as in "a != b".
const char *history_no_expand_chars = " \t\n\r=";
const char *history_search_delimiter_chars = nullptr;
int history_quotes_inhibit_expansion = 0;
int (*history_inhibit_expansion_hook)(const char *line, int index) = nullptr;

namespace {

// Remembered from one expansion to the next.
std::optional<std::string> last_search_string;
std::string last_search_match_word;
std::optional<std::string> last_subst_old;
std::string last_subst_new;

bool is_member(char ch, const char *set)
{
  // The test of ch comes first because strchr also finds the terminator, so '\0' would count as a
  // member of any set.
  return ch && set && std::strchr(set, ch);
}

bool is_digit(char ch)
{
  return ch >= '0' && ch <= '9';
}

bool is_word_delimiter(char ch)
{
  return is_member(ch, " \t\n;&()|<>");
}

// The decimal number at LINE[AT], kept below INT_MAX / 2 so that the
// arithmetic on it cannot overflow; AT moves past the digits.
int read_number(const std::string &line, std::size_t &at)
{
  long value = 0;
  while (at < line.size() && is_digit(line[at])) {
    // Once the value reaches the cap, further digits are skipped but still consumed: 999999999999
    // stops growing after ten digits and returns INT_MAX / 2.
    if (value < INT_MAX / 2)
      value = value * 10 + (line[at] - '0');
    at++;
  }
  return static_cast<int>(value < INT_MAX / 2 ? value : INT_MAX / 2);
}

// The text becomes the output line of history_expand_line when it returns -1.
struct expansion_error {
  std::string text;
};

// Quotes the part of the line at fault in front of the message, as in "!foo: event not found". The
// range is cut to the line, and an empty or reversed one quotes nothing.
[[noreturn]] void fail(const std::string &line, std::size_t from, std::size_t to,
                       const char *what)
{
  to = std::min(to, line.size());
  throw expansion_error{line.substr(from, to > from ? to - from : 0) + ": " + what};
}

// Quoting for the q and x modifiers.
std::string quote_words(const std::string &text, bool each_word)
{
  // The word it's becomes 'it'\''s'. With each_word set, blanks are left outside the quotes, so a
  // b becomes 'a' 'b' and stays two words.
  std::string quoted = "'";
  for (char ch : text) {
    if (ch == '\'')
      quoted += "'\\''";
    else if (each_word && (ch == ' ' || ch == '\t' || ch == '\n')) {
      quoted += '\'';
      quoted += ch;
      quoted += '\'';
    } else
      quoted.push_back(ch);
  }
  quoted.push_back('\'');
  return quoted;
}

// The text of a substitution up to the next unescaped DELIMITER; AT moves
// past that delimiter when there is one.  In the replacement '&' stands
// for OLD and "\&" for a plain '&'.
std::string substitution_part(const std::string &line, std::size_t &at, char delimiter,
                              const std::string *old)
{
  std::string out;
  while (at < line.size() && line[at] != delimiter) {
    char ch = line[at];
    // With '/' as delimiter, "a\/b" gives "a/b". A backslash before other characters is kept as it
    // stands.
    if (ch == '\\' && at + 1 < line.size() &&
        (line[at + 1] == delimiter || (old && line[at + 1] == '&'))) {
      out.push_back(line[at + 1]);
      at += 2;
      continue;
    }
    if (old && ch == '&')
      out += *old;
    else
      out.push_back(ch);
    at++;
  }
  // The end of the line also ends the part, so the last delimiter may be left out.
  if (at < line.size())
    at++;
  return out;
}

struct reference_result {
  std::string text;
  bool print_only = false;
};

// Works on its own copy of the line. Its methods take a position by reference and leave it after
// what they consumed, which is how run knows where to go on.
class expander {
public:
  explicit expander(std::string line) : line(std::move(line)) {}

  // The expanded line; how many references it held in *REFERENCES.
  std::string run(bool &print_only, int &references)
  {
    std::string out;
    out.reserve(256);
    std::mbstate_t state{};
    bool multibyte = MB_CUR_MAX > 1;
    for (std::size_t i = 0; i < line.size();) {
      char ch = line[i];
      // Copies a multibyte character whole, because in encodings such as Shift JIS a later byte
      // can equal an ASCII backslash.
      if (multibyte && static_cast<unsigned char>(ch) >= 0x80) {
        std::size_t length = std::mbrlen(line.data() + i, line.size() - i, &state);
        // Invalid or cut-off sequences are copied as a single byte with the state reset, so the
        // loop still moves forward.
        if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) ||
            length == 0) {
          state = std::mbstate_t{};
          length = 1;
        }
        out.append(line, i, length);
        i += length;
        continue;
      }
      // An escaped character is copied with its backslash, so "\!" comes out unchanged and starts
      // no reference.
      if (ch == '\\' && i + 1 < line.size()) {
        out.append(line, i, 2);
        i += 2;
        continue;
      }
      if (ch == '\'' && history_quotes_inhibit_expansion) {
        std::size_t close = line.find('\'', i + 1);
        // Without a closing quote, the rest of the line is taken as quoted.
        std::size_t end = close == std::string::npos ? line.size() : close + 1;
        out.append(line, i, end - i);
        i = end;
        continue;
      }
      // Counts just at the start of a word; from there the rest of the line is copied without
      // expansion.
      if (history_comment_char && ch == history_comment_char &&
          (i == 0 || is_word_delimiter(line[i - 1]))) {
        out.append(line, i, std::string::npos);
        break;
      }
      if (ch == history_expansion_char && starts_reference(i)) {
        // The inserted text goes straight to the output and is not scanned again, so an expansion
        // character inside a history entry stays as it is.
        reference_result result = reference(i, out);
        out += result.text;
        // One reference with the p modifier makes the whole line print-only.
        print_only = print_only || result.print_only;
        references++;
        continue;
      }
      out.push_back(ch);
      i++;
    }
    return out;
  }

private:
  bool starts_reference(std::size_t i) const
  {
    // An expansion character at the very end of the line is plain text too. The hook is asked last
    // and can veto with a nonzero result.
    if (i + 1 >= line.size() || is_member(line[i + 1], history_no_expand_chars))
      return false;
    return !history_inhibit_expansion_hook ||
           !history_inhibit_expansion_hook(line.c_str(), static_cast<int>(i));
  }

  // The entry a search finds from the history cursor, or an error.
  const history_line *search(const std::string &text, bool anchored, std::size_t from,
                             std::size_t to, int *offset)
  {
    int found = anchored ? history_find_prefix(text.c_str(), -1)
                         : history_find_substring(text.c_str(), -1);
    // The search leaves the history cursor on the match, so the entry must be fetched before the
    // cursor goes back to the end. From there the next search in the same line starts.
    const history_line *entry = found >= 0 ? history_entry_at_position() : nullptr;
    history_start_using();
    if (!entry)
      fail(line, from, to, "event not found");
    *offset = found;
    return entry;
  }

  // The reference at the expansion character LINE[START]; AT moves past
  // it.  DONE is the line expanded so far, for '!#'.
  reference_result reference(std::size_t &at, const std::string &done)
  {
    std::size_t start = at;
    std::size_t i = start + 1;
    std::string event;
    char ch = line[i];
    // Captures i by reference, so an error quotes the reference as far as it has been read: "!99"
    // fails with "!99: event not found".
    auto by_number = [&](long number) {
      const history_line *entry =
          number >= INT_MIN && number <= INT_MAX ? history_entry_by_number(static_cast<int>(number))
                                                 : nullptr;
      if (!entry)
        fail(line, start, i, "event not found");
      return entry->text;
    };
    // Short forms such as "!$" mean the newest entry. The character is not consumed here, since
    // select_words has to read it.
    if (is_member(ch, ":$*%^")) {
      // With base 1 and 5 entries this is number 5. An empty list gives the number below the base,
      // which fails as not found.
      event = by_number(static_cast<long>(history_base()) + history_length() - 1);
    } else if (ch == '#') {
      i++;
      event = done;
    } else if (ch == history_expansion_char) {
      i++;
      event = by_number(static_cast<long>(history_base()) + history_length() - 1);
    } else if (ch == '-' || is_digit(ch)) {
      bool back = ch == '-';
      if (back)
        i++;
      int number = read_number(line, i);
      // With base 1 and 5 entries, "!-2" is 1 + 5 - 2 = 4, the entry before the newest.
      event = by_number(back ? static_cast<long>(history_base()) + history_length() - number
                             : number);
    } else if (ch == '?') {
      i++;
      std::size_t end = i;
      while (end < line.size() && line[end] != '?' && line[end] != '\n')
        end++;
      std::string text = line.substr(i, end - i);
      // Skips a closing '?' but leaves a newline in the line.
      i = end < line.size() && line[end] == '?' ? end + 1 : end;
      if (text.empty()) {
        if (!last_search_string)
          fail(line, start, i, "event not found");
        text = *last_search_string;
      }
      int offset = 0;
      const history_line *entry = search(text, false, start, i, &offset);
      // Reached after a successful search only, as search throws otherwise, so a failed one does
      // not replace the remembered text.
      last_search_string = text;
      last_search_match_word = history_word_containing(entry->text.c_str(), offset).value_or("");
      event = entry->text;
    } else {
      // When a quote stands directly before the reference, the same quote ends the search text: in
      // "!foo" within double quotes, the closing quote is not searched for.
      char quote = start > 0 && (line[start - 1] == '\'' || line[start - 1] == '"')
                       ? line[start - 1]
                       : 0;
      std::size_t end = i;
      while (end < line.size()) {
        char c = line[end];
        if (c == ' ' || c == '\t' || c == ':' || c == '\n' ||
            is_member(c, history_search_delimiter_chars) || (quote && c == quote))
          break;
        end++;
      }
      std::string text = line.substr(i, end - i);
      i = end;
      int offset = 0;
      event = search(text, true, start, i, &offset)->text;
    }

    reference_result result;
    result.text = select_words(event, i);
    // Modifiers work on the words already picked, so the selector has to come first.
    modify(result, i);
    at = i;
    return result;
  }

  // The words of EVENT a selector at LINE[AT] picks (the whole entry when
  // there is none); AT moves past the selector.
  std::string select_words(const std::string &event, std::size_t &at)
  {
    std::size_t start = at;
    std::size_t i = at;
    bool colon = i < line.size() && line[i] == ':';
    if (colon)
      i++;
    char ch = i < line.size() ? line[i] : '\0';
    // Digits need the colon: "!!:2" picks word 2, while "!!2" is the whole entry followed by a 2.
    // When nothing is selected, at stays before the colon so that modify can read it.
    if (!is_member(ch, "^$*%-") && !(colon && is_digit(ch)))
      return event;
    if (ch == '%') {
      at = i + 1;
      return last_search_match_word;
    }
    if (ch == '*') {
      at = i + 1;
      // An entry of one word has nothing after word 0; '*' then gives empty text and not an error.
      if (history_split_words(event.c_str()).size() <= 1)
        return std::string();
      return checked_words(1, HISTORY_LAST_WORD, event, start, at);
    }
    if (ch == '$') {
      at = i + 1;
      return checked_words(HISTORY_LAST_WORD, HISTORY_LAST_WORD, event, start, at);
    }
    // Stays 0 when the selector begins with '-', so "-3" means words 0 to 3.
    int first = 0;
    if (ch == '^') {
      at = i + 1;
      return checked_words(1, 1, event, start, at);
    }
    if (is_digit(ch))
      first = read_number(line, i);
    // "2" alone picks one word, "2*" and "2-$" run to the last word, and "2-" passes -1 as the
    // end.
    int last = first;
    if (i < line.size() && line[i] == '*') {
      last = HISTORY_LAST_WORD;
      i++;
    } else if (i < line.size() && line[i] == '-') {
      i++;
      if (i < line.size() && is_digit(line[i]))
        last = read_number(line, i);
      else if (i < line.size() && line[i] == '$') {
        last = HISTORY_LAST_WORD;
        i++;
      } else
        last = -1;
    }
    at = i;
    // Refuses a reversed range such as "3-1"; the -1 of an open range is let through.
    if (last != HISTORY_LAST_WORD && last >= 0 && last < first)
      fail(line, start, at, "bad word specifier");
    return checked_words(first, last, event, start, at);
  }

  std::string checked_words(int first, int last, const std::string &event, std::size_t start,
                            std::size_t end)
  {
    std::optional<std::string> words = history_words_between(first, last, event.c_str());
    if (!words)
      fail(line, start, end, "bad word specifier");
    return *words;
  }

  // Applies the modifiers at LINE[AT] to RESULT; AT moves past them.
  void modify(reference_result &result, std::size_t &at)
  {
    char quoting = 0;
    std::string &text = result.text;
    // A colon at the end of the line is not a modifier; run copies it as ordinary text.
    while (at + 1 < line.size() && line[at] == ':') {
      std::size_t start = at;
      std::size_t i = at + 1;
      bool global = false;
      // Has an effect on s and & alone; before other modifiers it is accepted and changes nothing.
      if (line[i] == 'g' && i + 1 < line.size()) {
        global = true;
        i++;
      }
      char modifier = line[i++];
      switch (modifier) {
      // On "/usr/lib/a.so", h gives "/usr/lib", t gives "a.so", r gives "/usr/lib/a" and e gives
      // ".so". Text without the slash or dot is left unchanged.
      case 'h':
        if (std::size_t slash = text.rfind('/'); slash != std::string::npos)
          text.resize(slash);
        break;
      case 't':
        if (std::size_t slash = text.rfind('/'); slash != std::string::npos)
          text.erase(0, slash + 1);
        break;
      case 'r':
        if (std::size_t dot = text.rfind('.'); dot != std::string::npos)
          text.resize(dot);
        break;
      case 'e':
        if (std::size_t dot = text.rfind('.'); dot != std::string::npos)
          text.erase(0, dot);
        break;
      case 'p':
        result.print_only = true;
        break;
      case 'q':
      case 'x':
        // Quoting waits until the loop ends, so later modifiers still see the unquoted text. If
        // both q and x are given, the last one counts.
        quoting = modifier;
        break;
      case 's': {
        char delimiter = i < line.size() ? line[i++] : '\0';
        std::string old = delimiter ? substitution_part(line, i, delimiter, nullptr) : "";
        // An empty pattern reuses the last substitution's pattern, or else the last '?' search
        // text.
        if (old.empty()) {
          if (last_subst_old)
            old = *last_subst_old;
          else if (last_search_string)
            old = *last_search_string;
          else
            fail(line, start, i, "no previous substitution");
        }
        last_subst_old = old;
        // Each '&' is replaced by the old text before the result is stored, so a later "&"
        // modifier inserts exactly the same text.
        last_subst_new = delimiter ? substitution_part(line, i, delimiter, &old) : "";
        substitute(text, global, line, start, i);
        break;
      }
      case '&':
        if (!last_subst_old)
          fail(line, start, i, "no previous substitution");
        substitute(text, global, line, start, i);
        break;
      default:
        throw expansion_error{std::string(1, modifier) + ": unrecognized history modifier"};
      }
      at = i;
    }
    if (quoting)
      text = quote_words(text, quoting == 'x');
  }

  static void substitute(std::string &text, bool global, const std::string &line,
                         std::size_t start, std::size_t end)
  {
    const std::string &old = *last_subst_old;
    // An empty pattern has to be refused here, since find would match it at every position and a
    // global run would not end.
    std::size_t found = old.empty() ? std::string::npos : text.find(old);
    if (found == std::string::npos)
      fail(line, start, end, "substitution failed");
    do {
      text.replace(found, old.size(), last_subst_new);
      // Goes on after the inserted text; otherwise replacing "a" with "aa" would find its own
      // result again and never stop.
      found = global ? text.find(old, found + last_subst_new.size()) : std::string::npos;
    } while (found != std::string::npos);
  }

  std::string line;
};

}  // namespace

void history_forget_expansions()
{
  last_search_string.reset();
  last_search_match_word.clear();
  last_subst_old.reset();
  last_subst_new.clear();
}

int history_expand_line(const char *line, std::string *new_text)
{
  if (!new_text)
    return 0;
  std::string text = line ? line : "";
  if (!history_expansion_char) {
    *new_text = text;
    return 0;
  }
  // "^old^new" becomes "!!:s^old^new", so '^' serves as the delimiter and the usual path does the
  // rest.
  if (history_subst_char && !text.empty() && text[0] == history_subst_char)
    text = std::string(1, history_expansion_char) + history_expansion_char + ":s" + text;
  // Searches move the history cursor, so its place is put back on success and on error alike.
  int saved_position = history_position();
  bool print_only = false;
  int references = 0;
  try {
    std::string expanded = expander(text).run(print_only, references);
    history_seek_position(saved_position);
    // Hands back the line as given and not the rewritten text, since the hook can refuse the
    // reference put in for a leading '^'.
    if (references == 0) {
      *new_text = line ? line : "";
      return 0;
    }
    *new_text = expanded;
  } catch (const expansion_error &error) {
    history_seek_position(saved_position);
    *new_text = error.text;
    return -1;
  }
  if (print_only) {
    // Adds the expanded line to the history before returning 2, so it can be recalled from there.
    history_append_line(new_text->c_str());
    return 2;
  }
  return 1;
}
