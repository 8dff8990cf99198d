// Format recognition: the search over a vector list with scripted
// recognisers (the default winning at once, ambiguity and its two halves of
// names, archive matches, errors that end the search), a named target, and
// the refusals before anything is tried.

#include "objfile-lib/kaz.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// What a scripted vector's recogniser does: match (giving `gives`, itself
// when null) or fail with `code`.
struct script {
  // A default-made script declines with kaz_err_wrong_format, which is the ordinary "not mine"
  // answer that lets the search go on to the next vector.
  bool match = false;
  const kaz_target_vector *gives = nullptr;
  kaz_error_code code = kaz_err_wrong_format;
};

// Keyed by the vector's address. The recogniser looks entries up with operator[], so a vector that
// a test leaves out gets a default script and declines.
std::map<const kaz_target_vector *, script> scripts;
// Vector names in the order the recogniser was called, repeats included. It grows across searches,
// so a test clears it before each search whose order it checks.
std::vector<std::string> asked;

const kaz_target_vector *scripted_recognizer(kaz_file *file)
{
  // The search makes each vector the file's vector before asking it.
  const kaz_target_vector *self = file->file_vector;
  asked.push_back(self->vector_name);
  const script &s = scripts[self];
  if (s.match)
    return s.gives != nullptr ? s.gives : self;
  // The return value is null for each kind of refusal, so the recorded error is what tells the
  // search whether this is a plain mismatch, an archive match or an error that must stop it.
  kaz_record_error(s.code);
  return nullptr;
}

kaz_target_vector scripted_vector(const char *name)
{
  // Starting from a complete real vector keeps the other entries filled in. Each format slot then
  // gets the same recogniser, so a script answers the same way whichever format is asked for.
  kaz_target_vector v = kaz_srec_vector;
  v.vector_name = name;
  for (auto &recognizer : v.format_recognizer)
    recognizer = scripted_recognizer;
  return v;
}

kaz_target_vector vector_a = scripted_vector("A");
kaz_target_vector vector_b = scripted_vector("B");
kaz_target_vector vector_c = scripted_vector("C");
kaz_target_vector vector_d = scripted_vector("D");
// The default D stands second, neither first nor last, so the log shows that A is asked before it
// and that B and C are skipped once D matches. The null ends the list.
const kaz_target_vector *const scripted_list[] = {&vector_a, &vector_d, &vector_b, &vector_c,
                                                  nullptr};

script matches(const kaz_target_vector *gives = nullptr)
{
  // The code is never recorded for a match, because the recogniser returns before it reaches
  // kaz_record_error.
  return {true, gives, kaz_err_none};
}
script fails(kaz_error_code code)
{
  return {false, nullptr, code};
}

struct search_case {
  const char *name;
  // Only the vectors that matter to the case are listed; the others decline with
  // kaz_err_wrong_format.
  std::map<const kaz_target_vector *, script> scripts;
  bool result;
  const char *vector;  // the file's vector afterwards
  // The last error is checked after successes too. When C is scripted to fail with
  // kaz_err_wrong_member_format and D wins, that code stays behind, since C was the last one
  // asked.
  kaz_error_code code;
  std::vector<std::string> names;  // the ambiguity list
  std::vector<std::string> asked;
};

class recognition : public testing::Test {
protected:
  // Must stay declared before path, whose initialiser writes the text file into this directory.
  scratch_dir dir;
  std::string path = dir.write("t.txt", "just some text\n");
  kaz_file *file = nullptr;

  void SetUp() override
  {
    // "tekhex" is not in the scripted list, so finding it on the file after a failed search shows
    // that the search put the old vector back.
    file = kaz_open_for_reading(path.c_str(), "tekhex");
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override
  {
    // TearDown also runs when the assertion in SetUp or a reopening in a test has failed, and then
    // there is no file to close.
    if (file != nullptr)
      kaz_close_file_only(file);
  }
};

TEST_F(recognition, search_over_a_vector_list)
{
  const kaz_error_code wrong = kaz_err_wrong_format;
  const kaz_error_code member = kaz_err_wrong_member_format;
  const kaz_error_code ambiguous = kaz_err_ambiguous;
  // The list is A, D (the default), B, C.
  const std::vector<search_case> cases = {
      {"nothing matches", {}, false, "tekhex", kaz_err_unrecognized, {}, {"A", "D", "B", "C"}},
      {"the default wins at once",
       {{&vector_a, matches()}, {&vector_d, matches()}, {&vector_b, matches()}},
       true, "D", wrong, {}, {"A", "D"}},
      {"a recogniser may answer with another vector",
       {{&vector_c, matches(&vector_d)}}, true, "D", wrong, {}, {"A", "D", "B", "C"}},
      {"one other match", {{&vector_b, matches()}}, true, "B", wrong, {}, {"A", "D", "B", "C"}},
      {"two other matches are ambiguous",
       {{&vector_a, matches()}, {&vector_c, matches()}},
       false, "tekhex", ambiguous, {"A", "C"}, {"A", "D", "B", "C"}},
      {"an outright match beats archive matches",
       {{&vector_a, fails(member)}, {&vector_b, matches()}, {&vector_c, fails(ambiguous)}},
       true, "B", ambiguous, {}, {"A", "D", "B", "C"}},
      {"one archive match alone", {{&vector_b, fails(member)}}, true, "B", wrong, {},
       {"A", "D", "B", "C"}},
      {"several archive matches are ambiguous",
       {{&vector_a, fails(member)}, {&vector_c, fails(ambiguous)}},
       false, "tekhex", ambiguous, {"A", "C"}, {"A", "D", "B", "C"}},
      {"the default among archive matches wins",
       {{&vector_d, fails(member)}, {&vector_b, fails(member)}, {&vector_c, fails(member)}},
       true, "D", member, {}, {"A", "D", "B", "C"}},
      {"another error ends the search and stays",
       {{&vector_a, fails(kaz_err_truncated)}, {&vector_b, matches()}},
       false, "tekhex", kaz_err_truncated, {}, {"A"}},
      {"another error after a match still ends it",
       {{&vector_a, matches()}, {&vector_b, fails(kaz_err_no_memory)}},
       false, "tekhex", kaz_err_no_memory, {}, {"A", "D", "B"}},
  };
  for (const search_case &c : cases) {
    SCOPED_TRACE(c.name);
    scripts = c.scripts;
    asked.clear();
    // A successful case leaves its winner and a known format on the file. Both must be reset, as a
    // file whose format is known is only compared and no vector would be asked.
    file->file_vector = &kaz_tekhex_vector;
    file->vector_defaulted = true;
    file->file_format = kaz_format_unknown;
    // Starts as a non-null junk pointer, so the search has to overwrite it even when there is no
    // ambiguity. Were it left alone, the loop below would read through address 1.
    const char **names = reinterpret_cast<const char **>(1);
    bool result = kaz_recognize_format_in(file, kaz_format_object, &names, scripted_list,
                                          &vector_d);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(file->file_vector->vector_name, c.vector);
    EXPECT_EQ(file->file_format, c.result ? kaz_format_object : kaz_format_unknown);
    // In "the default wins at once" neither script records an error, yet kaz_err_wrong_format is
    // expected: the search itself leaves that code.
    EXPECT_EQ(kaz_last_error(), c.code);
    EXPECT_EQ(asked, c.asked);
    std::vector<std::string> got;
    if (names != nullptr)
      for (const char **n = names; *n != nullptr; n++)
        got.push_back(*n);
    EXPECT_EQ(got, c.names);
    // The caller owns the list and releases it with one free, after the names have been copied
    // into got. A null list is fine for free.
    std::free(names);

    // Without a list the outcome is the same.
    asked.clear();
    file->file_vector = &kaz_tekhex_vector;
    file->file_format = kaz_format_unknown;
    EXPECT_EQ(kaz_recognize_format_in(file, kaz_format_object, nullptr, scripted_list, &vector_d),
              c.result);
    EXPECT_EQ(kaz_last_error(), c.code);
  }
}

TEST_F(recognition, a_named_target_is_asked_first)
{
  // B would match as well, but with vector_defaulted false the file's own vector C is asked first
  // and its match ends the search, so the log holds only C and there is no ambiguity.
  scripts = {{&vector_c, matches()}, {&vector_b, matches()}};
  asked.clear();
  file->file_vector = &vector_c;
  file->vector_defaulted = false;
  EXPECT_TRUE(kaz_recognize_format_in(file, kaz_format_core, nullptr, scripted_list, &vector_d));
  EXPECT_EQ(file->file_vector, &vector_c);
  EXPECT_EQ(asked, (std::vector<std::string>{"C"}));

  // A named target that declines does not end the search.
  scripts = {{&vector_b, matches()}};
  asked.clear();
  file->file_vector = &vector_c;
  file->file_format = kaz_format_unknown;
  EXPECT_TRUE(kaz_recognize_format_in(file, kaz_format_object, nullptr, scripted_list, &vector_d));
  EXPECT_EQ(file->file_vector, &vector_b);
  // C appears twice: once as the named target and again at its place in the list, which is walked
  // in full after the refusal.
  EXPECT_EQ(asked, (std::vector<std::string>{"C", "A", "D", "B", "C"}));
}

TEST_F(recognition, a_text_file_is_not_recognized)
{
  // The member is about to be overwritten, so the file from SetUp is closed here; TearDown closes
  // the one opened next.
  kaz_close_file_only(file);
  unsetenv("ZUBTARGET");
  file = kaz_open_for_reading(path.c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  const kaz_target_vector *before = file->file_vector;
  EXPECT_FALSE(kaz_recognize_format(file, kaz_format_object));
  EXPECT_EQ(file->file_vector, before);
  EXPECT_EQ(file->file_format, kaz_format_unknown);
  // kaz_print_error words the last recorded error, so it has to run before another library call
  // can replace that error.
  testing::internal::CaptureStderr();
  kaz_print_error("t.txt");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "t.txt: File format not recognized\n");

  const char **names = nullptr;
  EXPECT_FALSE(kaz_recognize_format_matches(file, kaz_format_archive, &names));
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(kaz_last_error(), kaz_err_unrecognized);
}

TEST_F(recognition, binary_never_lets_another_vector_claim_an_archive)
{
  kaz_close_file_only(file);
  file = kaz_open_for_reading(path.c_str(), "binary");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(kaz_recognize_format(file, kaz_format_archive));
  EXPECT_EQ(file->file_vector, &kaz_binary_vector);
  EXPECT_EQ(file->file_format, kaz_format_unknown);
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "File format not recognized");

  // "binary" is never among the vectors tried, even when it is listed.
  const kaz_target_vector *const with_binary[] = {&kaz_binary_vector, &vector_a, nullptr};
  scripts = {};
  asked.clear();
  file->vector_defaulted = true;
  EXPECT_FALSE(kaz_recognize_format_in(file, kaz_format_object, nullptr, with_binary, &vector_d));
  // vector_d is passed as the default but is not in this list, and the log shows that being the
  // default does not get it asked.
  EXPECT_EQ(asked, (std::vector<std::string>{"A"}));
}

TEST_F(recognition, refused_before_anything_is_tried)
{
  // A is both the file's vector and willing to match, so if a refused call did ask it, the log
  // would show it.
  scripts = {{&vector_a, matches()}};
  asked.clear();
  file->file_vector = &vector_a;

  // A format already known is only compared.
  file->file_format = kaz_format_object;
  EXPECT_FALSE(kaz_recognize_format_in(file, kaz_format_archive, nullptr, scripted_list, &vector_d));
  EXPECT_TRUE(kaz_recognize_format_in(file, kaz_format_object, nullptr, scripted_list, &vector_d));

  struct refusal {
    const char *name;
    kaz_direction direction;
    kaz_format current;
    kaz_format requested;
  };
  const std::vector<refusal> refusals = {
      {"not open for reading", kaz_direction_write, kaz_format_unknown, kaz_format_object},
      {"no direction", kaz_direction_none, kaz_format_unknown, kaz_format_object},
      {"current format invalid", kaz_direction_read, static_cast<kaz_format>(4), kaz_format_object},
      // It would index past the recognisers.
      {"requested format invalid", kaz_direction_read, kaz_format_unknown, static_cast<kaz_format>(6)},
  };
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    file->open_direction = r.direction;
    file->file_format = r.current;
    // Cleared in each round, so that kaz_err_bad_operation must come from this call and not from
    // the row before.
    kaz_record_error(kaz_err_none);
    EXPECT_FALSE(kaz_recognize_format_in(file, r.requested, nullptr, scripted_list, &vector_d));
    EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
    EXPECT_EQ(file->file_format, r.current);
  }
  // Also covers the two comparisons above: neither the differing nor the equal format led to a
  // recogniser call.
  EXPECT_TRUE(asked.empty());
  // Gives the file back a valid direction and format before TearDown closes it.
  file->open_direction = kaz_direction_read;
  file->file_format = kaz_format_unknown;
}

} // namespace
