// The regex engine against the C library's regcomp/regexec on generated
// well-formed patterns (literals, ".", bracket lists and classes, "*", "+",
// "?", two-bound intervals, alternation, groups) and texts, extended and
// basic, with and without REG_ICASE and REG_NEWLINE.  Where both compile a
// pattern, match or no match and the whole-match offsets must agree; a
// search of ours that stops at its work limit (-2) is no answer, and rare.
// Then a bounded fuzz of compile and search on arbitrary bytes.

#include "support/regex.h"

#include <regex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds the same random expression in extended and basic spelling.
class pattern_generator {
public:
  // Keeps a reference, so patterns and texts draw from one engine in turn. Adding or dropping a
  // draw anywhere changes everything generated after it, and the engine must outlive the
  // generator.
  explicit pattern_generator(std::mt19937 &random) : random(random) {}

  std::string make(bool extended)
  {
    // Stored in the member because op reads it at each level of the recursion. The anchors are
    // written without op, as both spellings use them plain.
    this->extended = extended;
    std::string text;
    if (chance(8))
      text += '^';
    text += alternation(0);
    if (chance(8))
      text += '$';
    return text;
  }

private:
  std::mt19937 &random;
  bool extended = true;

  // Gives 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
  bool chance(int one_in) { return pick(one_in) == 0; }
  // Basic syntax writes these operators with a backslash: "+" stays "+" in extended and becomes
  // "\+" in basic. "*" is the same in both and does not go through here.
  std::string op(const char *text) { return extended ? text : std::string("\\") + text; }

  std::string alternation(int depth)
  {
    std::string text = sequence(depth);
    while (chance(4))
      text += op("|") + sequence(depth);
    return text;
  }

  std::string sequence(int depth)
  {
    std::string text;
    int items = 1 + pick(4);
    for (int i = 0; i < items; i++)
      text += repeated(depth);
    return text;
  }

  std::string repeated(int depth)
  {
    // Built before the operator is drawn. Of nine outcomes, four add an operator and five leave
    // the atom alone.
    std::string text = atom(depth);
    switch (pick(9)) {
    case 0:
      return text + "*";
    case 1:
      return text + op("+");
    case 2:
      return text + op("?");
    case 3: {
      int lower = pick(3);
      // Added to the lower bound, so the interval is never reversed: lower 2 and a draw of 2 give
      // "{2,4}", the largest possible, or "\{2,4\}" in basic.
      int upper = lower + pick(3);
      return text + op("{") + std::to_string(lower) + "," + std::to_string(upper) + op("}");
    }
    default:
      return text;
    }
  }

  std::string atom(int depth)
  {
    static const char literals[] = "abcAB_x\n";
    // Ends the recursion: at depth 3 the draw stops at 7, so the group cases 8 and 9 cannot come
    // up. Above that, one atom in five is a group.
    switch (pick(depth < 3 ? 10 : 8)) {
    case 0:
      return ".";
    case 1:
    case 2:
      return bracket();
    case 8:
    case 9:
      return op("(") + alternation(depth + 1) + op(")");
    default:
      // The - 1 leaves out the terminating null, which would cut the pattern short when it is
      // passed as a C string.
      return std::string(1, literals[pick(sizeof literals - 1)]);
    }
  }

  // Class names carry their inner brackets alone and the outer pair is added here, so "^", "a-c"
  // and "[:digit:]" become "[^a-c[:digit:]]". The same member may be drawn twice.
  std::string bracket()
  {
    static const char *const members[] = {
      "a", "b", "c", "A", "x", "_", "\n", "a-c", "A-C", "0-9", "[:alpha:]", "[:upper:]",
      "[:lower:]", "[:space:]", "[:digit:]", "[:punct:]",
    };
    std::string text = "[";
    if (chance(3))
      text += '^';
    int count = 1 + pick(3);
    for (int i = 0; i < count; i++)
      text += members[pick(sizeof members / sizeof members[0])];
    return text + "]";
  }
};

std::string random_text(std::mt19937 &random)
{
  // Shares most characters with the generator's literals, so that many searches find something.
  static const char bytes[] = "abcAB_x\n-1 ";
  int length = std::uniform_int_distribution<int>(0, 12)(random);
  std::string text;
  // The distribution includes its upper bound, so sizeof bytes - 2 is the last real character,
  // just before the terminating null.
  for (int i = 0; i < length; i++)
    text += bytes[std::uniform_int_distribution<int>(0, sizeof bytes - 2)(random)];
  return text;
}

// Writes a newline as a backslash and n, so that each disagreement stays on one line of the
// report.
std::string shown(const std::string &text)
{
  std::string out;
  for (char c : text)
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

TEST(regex_oracle, agrees_with_the_c_library)
{
  std::mt19937 random(20030315);
  pattern_generator generator(random);
  const int flag_sets[] = {0, REG_ICASE, REG_NEWLINE, REG_ICASE | REG_NEWLINE};
  int compared = 0;
  int disagreements = 0;
  int gave_up = 0;
  std::ostringstream report;
  for (int round = 0; round < 3000; round++) {
    bool extended = round % 2 == 0;
    std::string pattern = generator.make(extended);
    std::vector<std::string> texts;
    for (int i = 0; i < 8; i++)
      texts.push_back(random_text(random));
    // The same pattern and the same eight texts are tried under all four flag sets.
    for (int flags : flag_sets) {
      int cflags = flags | (extended ? REG_EXTENDED : 0);
      regex_t theirs;
      // A pattern the C library refuses has nothing to be compared with, and a failed regcomp
      // leaves nothing to free.
      if (regcomp(&theirs, pattern.c_str(), cflags) != 0)
        continue;
      regex_pattern ours;
      int code = posix_regex_compile(ours, pattern.c_str(), cflags);
      // Here the library did compile the pattern, so both sides are released before moving on.
      if (code != 0) {
        regfree(&theirs);
        posix_regex_free(ours);
        continue;
      }
      for (const std::string &text : texts) {
        regmatch_t their_match{-1, -1};
        posix_match our_match{-1, -1};
        int their_result = regexec(&theirs, text.c_str(), 1, &their_match, 0);
        int our_result = posix_regex_execute(ours, text.c_str(), 1, &our_match, 0);
        // posix_regex_execute does not tell a failed match from a search that gave up. The search
        // is run again through the interface that reports -2, and only when there was no match.
        if (our_result != 0
            && regex_search_string(ours, text.c_str(), static_cast<int>(text.size()), 0,
                                   static_cast<int>(text.size()), nullptr) == -2) {
          // Our work limit, not an answer: allowed, but it must stay rare.
          gave_up++;
          continue;
        }
        compared++;
        // Offsets matter only when both sides matched; when neither did, the second part is true
        // without looking at them.
        bool same = (their_result == 0) == (our_result == 0)
          && (our_result != 0
              || (their_match.rm_so == our_match.start && their_match.rm_eo == our_match.end));
        // The count goes up only on a disagreement, because && skips the increment otherwise.
        // Counting goes on past 20, but the report stops there.
        if (!same && ++disagreements <= 20)
          report << (extended ? "ERE" : "BRE") << " flags " << flags << " pattern \""
                 << shown(pattern) << "\" text \"" << shown(text) << "\": C library "
                 << (their_result == 0 ? std::to_string(their_match.rm_so) + ".." + std::to_string(their_match.rm_eo)
                                       : std::string("no match"))
                 << ", ours "
                 << (our_result == 0 ? std::to_string(our_match.start) + ".." + std::to_string(our_match.end)
                                     : std::string("no match"))
                 << "\n";
      }
      regfree(&theirs);
      posix_regex_free(ours);
    }
  }
  EXPECT_EQ(disagreements, 0) << report.str();
  // Keeps the test from passing on skipped patterns: of at most 3000 * 4 * 8 = 96000 searches,
  // more than 10000 must have been compared.
  EXPECT_GT(compared, 10000);
  // Fewer than one search given up for every 200 compared, or half a percent.
  EXPECT_LT(gave_up * 200, compared) << gave_up << " searches reached the work limit";
}

// Arbitrary pattern bytes under every syntax a caller uses: compiling and
// searching must end, without a fault; -2 is an allowed answer.
TEST(regex_oracle, fuzzed_patterns_and_texts_end)
{
  std::mt19937 random(1729);
  static const char bytes[] = "ab^$.*+?{}[]()|\\-:=,0129wW<>`'\nAx";
  const regex_syntax_bits syntaxes[] = {SYN_POSIX_EXTENDED, SYN_POSIX_BASIC, SYN_GREP,
                                        SYN_POSIX_EXTENDED_NEWLINE, SYN_POSIX_BASIC_NEWLINE,
                                        SYN_POSIX_EXTENDED | SYN_NO_POSIX_BACKTRACKING};
  int compiled = 0;
  for (int round = 0; round < 4000; round++) {
    // With any_byte set, positions 3, 10, 17 and so on take any value from 0 to 255. The rest come
    // from the operator-heavy list, so patterns get past the first few characters more often than
    // pure noise would.
    auto draw = [&](int max_length, bool any_byte) {
      int length = std::uniform_int_distribution<int>(0, max_length)(random);
      std::string text;
      for (int i = 0; i < length; i++)
        text += any_byte && i % 7 == 3
                  ? static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random))
                  : bytes[std::uniform_int_distribution<int>(0, sizeof bytes - 2)(random)];
      return text;
    };
    std::string pattern = draw(64, true);
    if (round % 5 == 4) {
      // The POSIX-style side, with case folding and newline anchors.
      std::string text = draw(256, true);
      // These calls take C strings, which end at the first null; removing nulls lets the rest of
      // the drawn bytes take part.
      pattern.erase(std::remove(pattern.begin(), pattern.end(), '\0'), pattern.end());
      text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
      regex_pattern posix;
      // Multiplying by 0 or 1 switches a flag. Round 9 is odd and divisible by 3, so it gets all
      // three flags; round 4 gets REG_ICASE alone.
      int cflags = REG_EXTENDED * (round % 2) | REG_ICASE | REG_NEWLINE * (round % 3 == 0);
      if (posix_regex_compile(posix, pattern.c_str(), cflags) == 0) {
        posix_match matches[4];
        int result = posix_regex_execute(posix, text.c_str(), 4, matches, 0);
        // Giving up must not show through this interface as -2; the caller sees a match or none.
        ASSERT_TRUE(result == 0 || result == 1);
        if (result == 0) {
          ASSERT_LE(matches[0].start, matches[0].end);
        }
      }
      posix_regex_free(posix);
      continue;
    }
    regex_syntax_bits syntax = syntaxes[round % (sizeof syntaxes / sizeof syntaxes[0])];
    regex_pattern compiled_pattern;
    char fastmap[256];
    // One entry for each byte value, supplied by the caller and attached before compiling.
    compiled_pattern.fastmap = fastmap;
    // The syntax is a global setting that the compile call reads. It is put back before the error
    // is looked at, so a refused pattern cannot leave it changed.
    regex_syntax_bits previous = regex_select_syntax(syntax);
    // Takes a pointer and a length, so null bytes stay in the pattern here. A null result means it
    // compiled.
    const char *error = regex_compile_buffer(pattern.data(), pattern.size(), compiled_pattern);
    regex_select_syntax(previous);
    if (error)
      continue;
    compiled++;
    regex_registers registers;
    for (int t = 0; t < 3; t++) {
      std::string text = draw(256, true);
      int length = static_cast<int>(text.size());
      // Tries start positions from 0 up to the text's length; a result of 0 or more is where the
      // match begins.
      int start = regex_search_string(compiled_pattern, text.data(), length, 0, length, &registers);
      ASSERT_GE(start, -2) << "pattern " << shown(pattern);
      if (start >= 0) {
        ASSERT_LE(registers.end[0], length);
        ASSERT_GE(registers.end[0], start);
      }
      // The negative range walks the start positions from the end of the text back to 0, and the
      // null registers check that callers may leave them out.
      int backward = regex_search_string(compiled_pattern, text.data(), length, length, -length, nullptr);
      ASSERT_GE(backward, -2);
    }
  }
  // One round in five goes to the POSIX-style side, which leaves 3200 here. More than 500 must
  // compile, or the searches would hardly be tested.
  EXPECT_GT(compiled, 500);
}

}  // namespace
