// Character sets: the built-in maps checked against the C library's iconv,
// lookup, selection and its errors, C escapes, control characters,
// printability, the iconv slots, and the output of the commands.

#include "core/charset.h"
#include "core/top/charset_commands.h"

#include "charset_fixture.h"

#include <string>
#include <vector>

namespace {

// Compares the built-in character set conversions with tables built at run time from iconv, then
// checks lookup, selection, escapes, printability and the commands against expected rows. The host
// and target sets are global state: most tests choose a pair through select and then call
// conversion functions that use whichever pair is current. The fixture registers the sets once per
// suite and puts the iso-8859-1 pair back after each test. Later tests pass sets without tables,
// which forces the iconv path, and check that a failed selection leaves the former pair working.
const char *const builtin_names[] = {"ascii", "iso-8859-1", "ebcdic-us", "ibm1047"};

// Adds two helpers that turn a command's effect into a string, so that a table row can pair an
// action with its expected error or output.
class CharsetTest : public charset_fixture {
 protected:

  // The message of the error BODY raises, or "(no error)".
  static std::string error_of(const std::function<void()> &body)
  {
    // Any other outcome, including a different kind of unwinding, also yields "(no error)", so a
    // row that expects a message still fails.
    return catch_kind(body) == RETURN_ERROR ? last_error() : "(no error)";
  }

  // What BODY prints on out_stream, on a page without end.
  std::string output_of(const std::function<void()> &body)
  {
    // The listings run over several lines; without a page limit no pager prompt can get into the
    // captured text. Earlier output is cleared, so only BODY's text is returned.
    int saved_height = screen_height;
    screen_height = -1;
    clear_captured();
    body();
    screen_height = saved_height;
    return captured_out();
  }
};

// An iconv descriptor that closes itself.
struct iconv_descriptor {
  // Owned by this object and closed exactly once by its destructor. Keep the object where it is
  // built, since a copy would close the same descriptor again.
  iconv_t d;
  // iconv_open takes the destination first, so the arguments here run opposite to the "from to"
  // order of the failure message. It reports failure as -1 cast to iconv_t, not as null.
  iconv_descriptor(const char *to, const char *from) : d(iconv_open(to, from))
  {
    EXPECT_NE(d, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
  }
  ~iconv_descriptor() { iconv_close(d); }

  // The one byte C becomes, or -1.
  int convert(int c) const
  {
    // One byte of input and room for one byte of output: a character that is invalid, missing from
    // the destination or longer than a byte makes iconv return -1. The cast on return keeps high
    // codes positive, so 0xe9 comes back as 233 and not -23.
    char in = static_cast<char>(c), out;
    char *inp = &in, *outp = &out;
    size_t in_left = 1, out_left = 1;
    if (iconv(d, &inp, &in_left, &outp, &out_left) == static_cast<size_t>(-1))
      return -1;
    return static_cast<unsigned char>(out);
  }
};

// The characters of ebcdic-us: ISO-8859-1 codes below 160 other than '[',
// ']' and '^', and the cent, broken bar and not signs.
bool in_ebcdic_us(int latin1)
{
  if (latin1 == 0xa2 || latin1 == 0xa6 || latin1 == 0xac)
    return true;
  // The lower bound also rejects -1, the mark for "no equivalent", so callers can pass a
  // conversion result directly. The set has 160 - 3 + 3 = 160 members, the count the map test
  // expects.
  return latin1 >= 0 && latin1 < 160 && latin1 != '[' && latin1 != ']' && latin1 != '^';
}

// Each built-in set as iconv sees it: the ISO-8859-1 character of every
// code, and the code of every ISO-8859-1 character.
struct oracle_set {
  // Indexed by a code of the set itself, while from_latin1 is indexed by an ISO-8859-1 code. In
  // both, -1 means there is no equivalent.
  int to_latin1[256];
  int from_latin1[256];
};

oracle_set oracle_for(const char *iconv_name, bool cut_to_ebcdic_us)
{
  oracle_set set;
  iconv_descriptor in("ISO-8859-1", iconv_name), out(iconv_name, "ISO-8859-1");
  for (int c = 0; c < 256; c++) {
    set.to_latin1[c] = in.convert(c);
    set.from_latin1[c] = out.convert(c);
    // The iconv set used for ebcdic-us is larger than ebcdic-us, so the extra characters are
    // removed in both directions. The ISO-8859-1 side is what gets tested each time: the converted
    // value in to_latin1, but the index c in from_latin1.
    if (cut_to_ebcdic_us) {
      if (!in_ebcdic_us(set.to_latin1[c]))
        set.to_latin1[c] = -1;
      if (!in_ebcdic_us(c))
        set.from_latin1[c] = -1;
    }
  }
  return set;
}

TEST_F(CharsetTest, EveryMapAgreesWithIconv)
{
  // The order must match builtin_names, because the loops below use one index for both arrays.
  // Entry 2 is the reduced ebcdic-us.
  const oracle_set oracle[] = {
      oracle_for("ASCII", false),
      oracle_for("ISO-8859-1", false),
      oracle_for("IBM037", true),
      oracle_for("IBM1047", false),
  };
  int ebcdic_us_size = 0;
  for (int c = 0; c < 256; c++)
    ebcdic_us_size += oracle[2].to_latin1[c] >= 0;
  EXPECT_EQ(ebcdic_us_size, 160);

  // Goes through ISO-8859-1: 0xc1 in ebcdic-us becomes 0x41 and then 0x41 in ascii. A set
  // converted to itself returns each code unchanged, even one it has no character for, such as 200
  // in ascii. The test for a negative value keeps -1 from being used as an index.
  auto expected = [&](int from, int to, int c) {
    if (from == to)
      return c;
    int latin1 = oracle[from].to_latin1[c];
    return latin1 < 0 ? -1 : oracle[to].from_latin1[latin1];
  };
  for (int host = 0; host < 4; host++)
    for (int target = 0; target < 4; target++) {
      // All 16 pairs are tried, EBCDIC hosts included: select works on the set objects and so does
      // not meet the host check that the by-name functions apply.
      select(builtin_names[host], builtin_names[target]);
      for (int c = 0; c < 256; c++) {
        int out;
        // A failed conversion is mapped to -1 without reading out, which has no value in that
        // case.
        EXPECT_EQ(convert_host_char(c, &out) ? out : -1, expected(host, target, c))
            << builtin_names[host] << " to " << builtin_names[target] << ": " << c;
        EXPECT_EQ(convert_target_char(c, &out) ? out : -1, expected(target, host, c))
            << builtin_names[target] << " to " << builtin_names[host] << ": " << c;
      }
    }
}

TEST_F(CharsetTest, TablesRejectCharactersBeyondAByte)
{
  select("iso-8859-1", "ebcdic-us");
  int out = 12345;
  // Cut down to a byte, these would become the valid codes 0, 255, 0 and 255, so the range check
  // has to come before any table access. A rejected character must leave out as it was.
  for (int c : {256, -1, -256, 0x7fffffff}) {
    EXPECT_EQ(convert_host_char(c, &out), 0) << c;
    EXPECT_EQ(convert_target_char(c, &out), 0) << c;
  }
  EXPECT_EQ(out, 12345);
}

TEST_F(CharsetTest, LookupIgnoresCase)
{
  struct lookup_case {
    const char *name;
    const char *found;   // null: no such set
  };
  // Names must match in full apart from case: a prefix such as "ebcdic" or an extra character as
  // in "ibm10470" finds nothing. A hit returns the set with its own lower-case name, whatever the
  // spelling asked for.
  const std::vector<lookup_case> cases = {
      {"ascii", "ascii"},           {"ASCII", "ascii"},
      {"Iso-8859-1", "iso-8859-1"}, {"EBCDIC-US", "ebcdic-us"},
      {"IbM1047", "ibm1047"},       {"latin1", nullptr},
      {"", nullptr},                {"ascii ", nullptr},
      {"ebcdic", nullptr},          {"ibm10470", nullptr},
  };
  for (const lookup_case &c : cases) {
    const charset_info *cs = find_charset(c.name);
    EXPECT_STREQ(cs ? cs->name : nullptr, c.found) << c.name;
  }

  // Conversions are looked up as an ordered pair of names. A set paired with itself has no entry,
  // and an unknown name gives null just the same.
  EXPECT_NE(find_conversion("ASCII", "IBM1047"), nullptr);
  EXPECT_NE(find_conversion("ebcdic-US", "Iso-8859-1"), nullptr);
  EXPECT_EQ(find_conversion("ascii", "ascii"), nullptr);
  EXPECT_EQ(find_conversion("ascii", "latin1"), nullptr);
}

TEST_F(CharsetTest, UnknownAndNonHostSetsAreErrorsThatKeepThePair)
{
  struct error_case {
    std::function<void()> choose;
    const char *message;
  };
  // A set that exists but cannot be a host is reported under its registered spelling, so IBM1047
  // appears as ibm1047; an unknown name is quoted as typed.
  const std::vector<error_case> cases = {
      {[] { set_host_charset_by_name("ebcdic-us"); },
       "WYR can't use `ebcdic-us' as its host character set."},
      {[] { set_host_charset_by_name("IBM1047"); },
       "WYR can't use `ibm1047' as its host character set."},
      {[] { set_charset_command("ebcdic-us", 1); },
       "WYR can't use `ebcdic-us' as its host character set."},
      {[] { set_target_charset_by_name("latin1"); },
       "WYR doesn't know of any character set named `latin1'."},
      {[] { set_host_charset_command("utf-8", 1); },
       "WYR doesn't know of any character set named `utf-8'."},
      {[] { set_charset_command("EBCDIC", 1); },
       "WYR doesn't know of any character set named `EBCDIC'."},
  };
  for (const error_case &c : cases) {
    // A pair that differs from the default is chosen before every row, so a command that reset or
    // half changed the pair would be noticed.
    select("ascii", "ibm1047");
    EXPECT_EQ(error_of(c.choose), c.message);
    EXPECT_STREQ(host_charset_name(), "ascii");
    EXPECT_STREQ(target_charset_name(), "ibm1047");
  }
}

TEST_F(CharsetTest, SettingCommandsChooseThePair)
{
  // Starts from the iso-8859-1 pair without selecting it, and changes only the target. From then
  // on 0xc1 reads as 'A', while '[' has no code in ebcdic-us and is refused.
  set_target_charset_command("EBCDIC-US", 1);
  EXPECT_STREQ(host_charset_name(), "iso-8859-1");
  EXPECT_STREQ(target_charset_name(), "ebcdic-us");
  int out;
  ASSERT_TRUE(convert_target_char(0xc1, &out));
  EXPECT_EQ(out, 'A');
  EXPECT_FALSE(convert_host_char('[', &out));

  set_host_charset_command("ASCII", 1);
  EXPECT_STREQ(host_charset_name(), "ascii");
  EXPECT_STREQ(target_charset_name(), "ebcdic-us");

  set_charset_command("Iso-8859-1", 1);
  EXPECT_STREQ(host_charset_name(), "iso-8859-1");
  EXPECT_STREQ(target_charset_name(), "iso-8859-1");
  ASSERT_TRUE(convert_host_char(0xe9, &out));
  EXPECT_EQ(out, 0xe9);
}

// Parsing a letter gives a code in the target set, and looking that code up must give the letter
// back. For "n" the code in between is 10 in iso-8859-1 but 0x25 in ebcdic-us.
TEST_F(CharsetTest, EscapeLettersRoundTripInEveryTargetSet)
{
  for (const char *host : {"ascii", "iso-8859-1"})
    for (const char *target : builtin_names) {
      select(host, target);
      for (const char *letter : {"a", "b", "e", "f", "n", "r", "t", "v"}) {
        int c = -1;
        ASSERT_EQ(parse_c_escape_letter(letter[0], &c), 1) << target << " " << letter;
        EXPECT_STREQ(target_char_c_escape(c), letter) << target;
      }
    }
}

TEST_F(CharsetTest, EscapesNameTheTargetSetsCodes)
{
  struct escape_case {
    const char *host, *target;
    int target_char;
    const char *letter;   // null: no escape
  };
  const std::vector<escape_case> cases = {
      {"iso-8859-1", "iso-8859-1", 10, "n"},
      {"iso-8859-1", "iso-8859-1", 27, "e"},
      {"iso-8859-1", "iso-8859-1", 'n', nullptr},
      {"iso-8859-1", "iso-8859-1", 0, nullptr},
      {"iso-8859-1", "ebcdic-us", 0x25, "n"},
      {"iso-8859-1", "ebcdic-us", 0x2f, "a"},
      {"iso-8859-1", "ebcdic-us", 0x27, "e"},
      {"iso-8859-1", "ebcdic-us", 0x05, "t"},
      {"iso-8859-1", "ebcdic-us", 10, nullptr},     // a C1 control in EBCDIC
      {"iso-8859-1", "ebcdic-us", 0x15, nullptr},   // next line, no C escape
      {"iso-8859-1", "ebcdic-us", 0xb0, nullptr},   // not in the set
      {"ascii", "ibm1047", 0x25, "n"},
      {"ascii", "iso-8859-1", 0xe9, nullptr},       // no host equivalent
  };
  for (const escape_case &c : cases) {
    select(c.host, c.target);
    EXPECT_STREQ(target_char_c_escape(c.target_char), c.letter)
        << c.target << " " << c.target_char;
  }

  for (const char *target : builtin_names) {
    select("iso-8859-1", target);
    int c = 12345;
    // Letters without a C escape are refused and leave c alone. The value 256 + 'n' would pass for
    // 'n' if it were cut to a byte.
    for (int letter : {int('q'), int('N'), int('x'), int('0'), 0, 256 + 'n'})
      EXPECT_EQ(parse_c_escape_letter(letter, &c), 0) << target << " " << letter;
    EXPECT_EQ(c, 12345);
  }
}

TEST_F(CharsetTest, ControlCharactersFollowTheTargetSet)
{
  struct control_case {
    const char *target;
    int c;
    int control;   // -1: none
  };
  // The rows fit a mask of 0x1f for ascii and 0x9f for iso-8859-1, which keeps the high bit: 0xe1
  // & 0x9f is 0x81, while ascii turns 0xc1 into 0x01. The EBCDIC targets give no control character
  // at all.
  const std::vector<control_case> cases = {
      {"ascii", 'A', 1},          {"ascii", 'a', 1},
      {"ascii", '?', 0x1f},       {"ascii", '@', 0},
      {"ascii", 0xc1, 0x01},      {"iso-8859-1", '?', 0x1f},
      {"iso-8859-1", 'a', 0x01},  {"iso-8859-1", 0xe1, 0x81},
      {"iso-8859-1", 0x141, 0x01}, {"ebcdic-us", 0xc1, -1},
      {"ebcdic-us", '?', -1},     {"ibm1047", 0xc1, -1},
  };
  for (const control_case &c : cases) {
    select("iso-8859-1", c.target);
    // Starts at the value that stands for "none", so the second check also shows that a refusal
    // does not write to it.
    int control = -1;
    EXPECT_EQ(target_control_char_of(c.c, &control), c.control >= 0) << c.target << " " << c.c;
    EXPECT_EQ(control, c.control) << c.target << " " << c.c;
  }
}

TEST_F(CharsetTest, PrintableCharactersFollowTheHostSet)
{
  struct printable_case {
    const char *host;
    bool sevenbit;
    int c;
    bool printable;
  };
  // Seven-bit printing hides 0xe9 but leaves 'A' printable. The value -23 is 0xe9 - 256, so a
  // negative char must be judged by its byte value. The EBCDIC rows test both sides of 64 and the
  // top codes 254 and 255.
  const std::vector<printable_case> cases = {
      {"ascii", false, 31, false},       {"ascii", false, 32, true},
      {"ascii", false, 126, true},       {"ascii", false, 127, false},
      {"ascii", false, 0xe9, false},     {"iso-8859-1", false, 0xe9, true},
      {"iso-8859-1", false, 160, true},  {"iso-8859-1", false, 159, false},
      {"iso-8859-1", false, 0x85, false}, {"iso-8859-1", false, 'A', true},
      {"iso-8859-1", false, -23, true},  // a signed char holding 0xe9
      {"iso-8859-1", true, 0xe9, false}, {"iso-8859-1", true, 'A', true},
      {"ebcdic-us", false, 63, false},   {"ebcdic-us", false, 64, true},
      {"ebcdic-us", false, 254, true},   {"ibm1047", false, 255, false},
  };
  for (const printable_case &c : cases) {
    sevenbit_strings = c.sevenbit;
    select(c.host, "iso-8859-1");
    EXPECT_EQ(host_char_printable(c.c) != 0, c.printable) << c.host << " " << c.c;
  }
}

// Sets that only iconv converts; no table names them.
const charset_info ibm500 = {"IBM500", false, nullptr, nullptr, nullptr, nullptr};
// Stands in for a target that iconv_open refuses, which lets the tests below reach the failure
// path of an open.
const charset_info unknown_to_iconv = {"no-such-code-page", false, nullptr, nullptr, nullptr,
                                       nullptr};

TEST_F(CharsetTest, IconvSlotConvertsBytes)
{
  iconv_cache_slot slot;
  const charset_info *latin1 = find_charset("iso-8859-1");
  const charset_info *ibm1047 = find_charset("ibm1047");
  const charset_info *ascii = find_charset("ascii");
  ASSERT_EQ(reopen_iconv_slot(&slot, latin1, ibm1047), 0);
  iconv_t opened = slot.i;
  // Asking for the pair the slot already serves succeeds and keeps the open descriptor.
  ASSERT_EQ(reopen_iconv_slot(&slot, latin1, ibm1047), 0);
  EXPECT_EQ(slot.i, opened);

  // The same pair is selected so that the table route can be compared with the slot for every
  // byte; here all 256 codes convert.
  select("iso-8859-1", "ibm1047");
  for (int c = 0; c < 256; c++) {
    int by_iconv = -1, by_table = -1;
    ASSERT_EQ(cached_iconv_convert(&slot, c, &by_iconv), 1) << c;
    ASSERT_EQ(convert_host_char(c, &by_table), 1) << c;
    EXPECT_EQ(by_iconv, by_table) << c;
  }

  // An open that fails keeps the pair the slot served.
  EXPECT_EQ(reopen_iconv_slot(&slot, latin1, &unknown_to_iconv), -1);
  EXPECT_EQ(slot.from, latin1);
  EXPECT_EQ(slot.to, ibm1047);
  int out;
  ASSERT_EQ(cached_iconv_convert(&slot, 'A', &out), 1);
  EXPECT_EQ(out, 0xc1);

  // A new pair replaces the old one in the same slot. A character that ascii lacks makes the
  // conversion return 0, and the slot must still work for the next byte.
  ASSERT_EQ(reopen_iconv_slot(&slot, ibm1047, ascii), 0);
  EXPECT_EQ(cached_iconv_convert(&slot, 0x42, &out), 0);   // a-circumflex
  ASSERT_EQ(cached_iconv_convert(&slot, 0xc1, &out), 1);
  EXPECT_EQ(out, 'A');
}

TEST_F(CharsetTest, PairThatIconvCannotOpenKeepsThePreviousPair)
{
  const charset_info *ascii = find_charset("ascii");
  // The set is passed as an object and never looked up by name. It has no table, so both
  // directions of this pair depend on iconv.
  select_charsets(ascii, &ibm500);
  int out;
  ASSERT_EQ(convert_host_char('A', &out), 1);
  EXPECT_EQ(out, 0xc1);
  ASSERT_EQ(convert_target_char(0xc1, &out), 1);
  EXPECT_EQ(out, 'A');
  EXPECT_EQ(convert_target_char(0x42, &out), 0);

  EXPECT_EQ(error_of([&] { select_charsets(ascii, &unknown_to_iconv); }),
            "WYR can't convert from the `ascii' character set to `no-such-code-page'.");
  EXPECT_STREQ(target_charset_name(), "IBM500");
  // Both directions are tried again, since a failure halfway through the switch could leave one of
  // them on the new pair and the other on the old.
  ASSERT_EQ(convert_host_char('A', &out), 1);
  EXPECT_EQ(out, 0xc1);
  ASSERT_EQ(convert_target_char(0xc1, &out), 1);
  EXPECT_EQ(out, 'A');
}

TEST_F(CharsetTest, CommandsPrintListingsAndThePair)
{
  const std::string full = "Valid character sets are:\n"
                           "  ascii *\n"
                           "  iso-8859-1 *\n"
                           "  ebcdic-us  \n"
                           "  ibm1047  \n"
                           "* - can be used as a host character set\n";
  // Without a name the commands list the sets and change nothing. The general and target commands
  // mark the possible hosts with a star, while the host command lists only those and needs no
  // mark.
  EXPECT_EQ(output_of([] { set_charset_command(nullptr, 1); }), full);
  EXPECT_EQ(output_of([] { set_target_charset_command("", 1); }), full);
  EXPECT_EQ(output_of([] { set_host_charset_command(nullptr, 1); }),
            "Valid character sets are:\n  ascii\n  iso-8859-1\n");
  EXPECT_STREQ(target_charset_name(), "iso-8859-1");

  EXPECT_EQ(output_of([] { show_charset_command(nullptr, 1); }),
            "The current host and target character set is `iso-8859-1'.\n");
  // Once the two sets differ, the report changes from one combined sentence to a line for each.
  set_target_charset_command("ebcdic-us", 1);
  EXPECT_EQ(output_of([] { show_charset_command(nullptr, 1); }),
            "The current host character set is `iso-8859-1'.\n"
            "The current target character set is `ebcdic-us'.\n");
}

}  // namespace
