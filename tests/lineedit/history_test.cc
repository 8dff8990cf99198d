// The history list: appending under a limit, limiting, the numbering that
// "show commands" lists by, the cursor the editor walks, and the entries
// handed back to their owner.

#include "lineedit/lineedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class history : public testing::Test {
protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset()
  {
    // The hook goes first: clearing with a hook still set would hand it data that may point to
    // locals of a test that has ended.
    history_release_data_hook = nullptr;
    history_clear_entries();
    history_unlimit_entries();
  }

  // Each text is the number the entry gets in a fresh list, so in listed() a pair such as "4:4"
  // shows that dropping older entries did not renumber it.
  static void append_numbers(int first, int last)
  {
    for (int n = first; n <= last; n++)
      history_append_line(std::to_string(n).c_str());
  }

  // Every entry as "number:text".
  static std::vector<std::string> listed()
  {
    // The numbers run from the base for as many entries as the list has, and each must be found,
    // since the result is used without a check for null.
    std::vector<std::string> lines;
    for (int n = history_base(); n < history_base() + history_length(); n++)
      lines.push_back(std::to_string(n) + ":" + history_entry_by_number(n)->text);
    return lines;
  }
};

TEST_F(history, limits_and_numbers)
{
  // The list first gets `entries` lines, is then limited, and then gets `appended_after` more,
  // with the numbering of the texts carried on.
  struct limit_case {
    const char *name;
    int entries;
    int limit;
    int appended_after;
    std::vector<std::string> listed;
  };
  // Ten entries limited to seven leave 4 to 10. Appending 11 and 12 then pushes out 4 and 5, so
  // the list starts at 6. With a limit of 0 an appended line does not stay at all.
  const std::vector<limit_case> cases = {
      {"a full list of 3 drops its oldest", 3, 3, 1, {"2:2", "3:3", "4:4"}},
      {"ten limited to seven keep their numbers", 10, 7, 0,
       {"4:4", "5:5", "6:6", "7:7", "8:8", "9:9", "10:10"}},
      {"limiting then appending", 10, 7, 2,
       {"6:6", "7:7", "8:8", "9:9", "10:10", "11:11", "12:12"}},
      {"a limit of 0 empties the list and keeps it empty", 5, 0, 3, {}},
      {"a negative limit counts as 0", 2, -4, 1, {}},
      {"a limit above the length drops nothing", 2, 5, 0, {"1:1", "2:2"}},
  };
  for (const limit_case &c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    append_numbers(1, c.entries);
    history_limit_entries(c.limit);
    append_numbers(c.entries + 1, c.entries + c.appended_after);
    EXPECT_EQ(listed(), c.listed);
    EXPECT_TRUE(history_is_limited());
  }
}

TEST_F(history, numbers_outside_the_list_find_nothing)
{
  append_numbers(1, 5);
  history_limit_entries(3);
  EXPECT_EQ(history_base(), 3);
  EXPECT_EQ(history_entry_by_number(3)->text, "3");
  EXPECT_EQ(history_entry_by_number(2), nullptr);
  EXPECT_EQ(history_entry_by_number(6), nullptr);
  // This is the smallest int, written as a subtraction because its digits alone do not fit an int.
  // Taking the base from it would overflow, so the range has to be checked another way.
  EXPECT_EQ(history_entry_by_number(-2147483647 - 1), nullptr);
}

TEST_F(history, unlimiting_keeps_the_entries)
{
  append_numbers(1, 4);
  history_limit_entries(2);
  // Lifting the limit does not bring back dropped entries or restart the numbers: 3 and 4 stay and
  // the next line is 5.
  history_unlimit_entries();
  append_numbers(5, 6);
  EXPECT_FALSE(history_is_limited());
  EXPECT_EQ(listed(), (std::vector<std::string>{"3:3", "4:4", "5:5", "6:6"}));
}

TEST_F(history, clearing)
{
  append_numbers(1, 4);
  history_limit_entries(2);
  // The two ways to clear differ in the numbering. This one keeps the base at 3, where the limit
  // had moved it, while history_clear_entries starts again at 1.
  history_clear_all();
  EXPECT_EQ(history_length(), 0);
  EXPECT_EQ(history_base(), 3) << "the numbering goes on";
  history_clear_entries();
  history_append_line("x");
  EXPECT_EQ(listed(), std::vector<std::string>{"1:x"});
}

TEST_F(history, the_cursor)
{
  append_numbers(1, 3);
  // The cursor may stand at the length of the list, one past the newest entry. There is no entry
  // at that place, hence the null pointer that follows.
  history_start_using();
  EXPECT_EQ(history_position(), 3);
  EXPECT_EQ(history_entry_at_position(), nullptr);
  EXPECT_EQ(history_step_forward(), nullptr);
  EXPECT_EQ(history_position(), 3) << "stepping forward from the last entry stays";
  EXPECT_EQ(history_step_back()->text, "3");
  EXPECT_EQ(history_step_back()->text, "2");
  EXPECT_EQ(history_step_back()->text, "1");
  EXPECT_EQ(history_step_back(), nullptr);
  EXPECT_EQ(history_position(), 0);
  // A step returns the entry it arrives at, so going forward from position 0 gives "2". The step
  // from the last entry does move the cursor to 3, but finds nothing there.
  EXPECT_EQ(history_step_forward()->text, "2");
  EXPECT_EQ(history_step_forward()->text, "3");
  EXPECT_EQ(history_step_forward(), nullptr) << "past the last entry";
  EXPECT_EQ(history_position(), 3);
  EXPECT_EQ(history_seek_position(1), 1);
  EXPECT_EQ(history_entry_at_position()->text, "2");
  // Zero means the position was refused and the cursor stayed where it was. Position 3 would be
  // accepted for three entries, 4 is not.
  EXPECT_EQ(history_seek_position(4), 0);
  EXPECT_EQ(history_seek_position(-1), 0);
  EXPECT_EQ(history_position(), 1);
}

TEST_F(history, entries_handed_back)
{
  append_numbers(1, 3);
  int data = 0;
  // Replacing and removing take an index from 0, while lookups take a number from 1, so index 1 is
  // entry number 2. The old entry passes to the caller, who now owns it.
  std::unique_ptr<history_line> old = history_replace_line(1, "two", &data);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->text, "2");
  EXPECT_EQ(history_entry_by_number(2)->text, "two");
  EXPECT_EQ(history_entry_by_number(2)->data, &data);
  EXPECT_EQ(history_replace_line(3, "x", nullptr), nullptr);
  EXPECT_EQ(history_replace_line(-1, "x", nullptr), nullptr);

  std::unique_ptr<history_line> removed = history_remove_line(0);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->text, "1");
  // Removing at the front does not raise the base, so the entries behind move down: what was
  // number 3 is now 2.
  EXPECT_EQ(listed(), (std::vector<std::string>{"1:two", "2:3"}));
  EXPECT_EQ(history_remove_line(2), nullptr);
  // Three bytes for "two" and one for "3"; terminators are not counted.
  EXPECT_EQ(history_total_text_bytes(), 4);
}

TEST_F(history, the_data_of_entries_the_list_frees_goes_to_its_owner)
{
  // The vector is static so that the hook, a lambda without captures, can reach it. It therefore
  // outlives a run of the test and has to be cleared at the start.
  static std::vector<void *> released;
  released.clear();
  history_release_data_hook = [](void *data) { released.push_back(data); };
  int first = 0;
  int second = 0;
  append_numbers(1, 3);
  history_replace_line(0, "a", &first);
  history_replace_line(1, "b", &second);
  // The limit drops "a" and with it the first pointer. The line appended next drops "b" and the
  // second. What is left, "3" and "c", carries no data, so clearing adds nothing.
  history_limit_entries(2);
  EXPECT_EQ(released, std::vector<void *>{&first});
  history_append_line("c");
  EXPECT_EQ(released, (std::vector<void *>{&first, &second}));
  history_clear_all();
  EXPECT_EQ(released.size(), 2u) << "entries without data free nothing of their owner";
}

TEST_F(history, a_saved_state_shares_the_entries)
{
  append_numbers(1, 3);
  history_limit_entries(5);
  history_seek_position(1);
  std::unique_ptr<history_state_record> saved = history_save_state();
  // The record holds the cursor and a flag for the limit. Both are changed after saving, so the
  // restore has something to undo.
  EXPECT_EQ(saved->position, 1);
  EXPECT_EQ(saved->flags, 1);
  history_seek_position(3);
  history_unlimit_entries();
  history_restore_state(*saved);
  EXPECT_EQ(history_position(), 1);
  EXPECT_TRUE(history_is_limited());
  EXPECT_EQ(history_entries().size(), 3u);
}

}  // namespace
