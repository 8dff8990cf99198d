// The history file: whole lines read back, the list written or appended,
// the file cut to its last lines, and files of every kind that are no
// history file answered with an errno value and no harm.

#include "lineedit/lineedit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The list is global to the process, so it is emptied and unlimited on both sides of a test, while
// the files live in a directory made for that test alone.
class history_file : public testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be an array that
    // can be changed, not a pointer to a literal.
    char pattern[] = "/tmp/wyr-history-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    reset();
  }
  void TearDown() override
  {
    reset();
    std::string command = "rm -rf '" + directory + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void reset()
  {
    history_clear_entries();
    history_unlimit_entries();
  }
  std::string path(const char *name) const { return directory + "/" + name; }
  static void write_file(const std::string &file, const std::string &text)
  {
    // Binary mode keeps carriage returns and NUL bytes as given. The stream closes when the
    // function returns, so the file is complete before it is loaded.
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  static std::string read_file(const std::string &file)
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The texts are copied out so that a whole list can be compared with, and printed against, a
  // plain vector of strings.
  static std::vector<std::string> entries()
  {
    std::vector<std::string> texts;
    for (const auto &entry : history_entries())
      texts.push_back(entry->text);
    return texts;
  }
  static void append(const std::vector<std::string> &lines)
  {
    for (const std::string &line : lines)
      history_append_line(line.c_str());
  }
  std::string directory;
};

using texts = std::vector<std::string>;

TEST_F(history_file, only_whole_lines_are_read_back)
{
  struct load_case {
    const char *name;
    std::string file;
    texts loaded;
  };
  // The case with a NUL gives its length, 9, because a plain literal would end at that byte. The
  // entry stops at "ab", yet the line still runs to its newline, so "cd" is dropped and "ef"
  // starts a new entry.
  const std::vector<load_case> cases = {
      {"a last line without newline is no line", "a\nb\n\nc", {"a", "b"}},
      {"empty lines are skipped", "\n\na\n\n\nb\n\n", {"a", "b"}},
      {"a carriage return stays in the entry", "a\r\nb\r\n", {"a\r", "b\r"}},
      {"an empty file", "", {}},
      {"no newline at all", "only", {}},
      {"a NUL ends the entry's text", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
  };
  for (const load_case &c : cases) {
    SCOPED_TRACE(c.name);
    // The list is emptied before each load so that entries of the case before cannot show up in
    // the comparison.
    reset();
    write_file(path("h"), c.file);
    EXPECT_EQ(history_load_file(path("h").c_str()), 0);
    EXPECT_EQ(entries(), c.loaded);
  }
}

TEST_F(history_file, a_range_of_lines)
{
  write_file(path("h"), "l0\nl1\n\nl3\nl4\n");
  struct range_case {
    int from;
    int to;
    texts loaded;
  };
  // Lines count from 0 and empty ones are counted though never loaded. The first bound is
  // included, the second is not, and -1 means to the end: 1 to 4 covers "l1", the empty line and
  // "l3". A start past the end is no error.
  const std::vector<range_case> cases = {
      {0, -1, {"l0", "l1", "l3", "l4"}},
      {1, 4, {"l1", "l3"}},
      {3, 4, {"l3"}},
      {2, 3, {}},
      {0, 0, {}},
      {9, -1, {}},
  };
  for (const range_case &c : cases) {
    reset();
    EXPECT_EQ(history_load_line_range(path("h").c_str(), c.from, c.to), 0);
    EXPECT_EQ(entries(), c.loaded) << c.from << ".." << c.to;
  }
}

TEST_F(history_file, saving_and_appending)
{
  std::string file = path("h");
  EXPECT_EQ(history_save_file(file.c_str()), 0);
  EXPECT_EQ(read_file(file), "") << "an empty list saves as an empty file";
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask removes the file type bits from the mode. A new history file may be read and written
  // by its owner and by nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  append({"echo one", "x\r", "three"});
  EXPECT_EQ(history_save_file(file.c_str()), 0);
  EXPECT_EQ(read_file(file), "echo one\nx\r\nthree\n");
  // The count takes entries from the end of the list: 2 adds "x\r" and "three". A count of 100
  // against three entries below writes the whole list and is no error.
  EXPECT_EQ(history_append_to_file(2, file.c_str()), 0);
  EXPECT_EQ(read_file(file), "echo one\nx\r\nthree\nx\r\nthree\n");
  EXPECT_EQ(history_append_to_file(100, file.c_str()), 0);
  EXPECT_EQ(read_file(file), "echo one\nx\r\nthree\nx\r\nthree\necho one\nx\r\nthree\n");
  // Overwriting with a count of 1 replaces what the file held, so "three" is the one line left to
  // load.
  EXPECT_EQ(history_write_or_append(file.c_str(), 1, history_write_mode::overwrite), 0);
  EXPECT_EQ(read_file(file), "three\n");

  reset();
  EXPECT_EQ(history_load_file(file.c_str()), 0);
  EXPECT_EQ(entries(), texts{"three"});
}

TEST_F(history_file, files_that_cannot_be_written)
{
  append({"a"});
  std::string missing = path("missing");
  // The answer is the errno value itself, not -1. Saving creates a file that is not there, but
  // appending needs one that exists.
  EXPECT_EQ(history_append_to_file(1, missing.c_str()), ENOENT);
  EXPECT_NE(access(missing.c_str(), F_OK), 0) << "appending creates nothing";
  EXPECT_EQ(history_save_file(directory.c_str()), EISDIR);
  EXPECT_EQ(history_save_file(path("no/such/dir").c_str()), ENOENT);
  EXPECT_EQ(history_load_file(missing.c_str()), ENOENT);
  EXPECT_EQ(history_load_file(directory.c_str()), EISDIR);
  EXPECT_EQ(entries(), texts{"a"}) << "a failed load leaves the list";
  // A full device: the write that fails is reported, not a short success.
  if (access("/dev/full", W_OK) == 0) {
    // Opening this device works and writing to it fails. With so short a list the bytes may sit in
    // a buffer, so the error might first appear when that is flushed or closed.
    EXPECT_EQ(history_save_file("/dev/full"), ENOSPC);
  }
}

TEST_F(history_file, keeping_the_last_lines)
{
  struct keep_case {
    const char *name;
    std::string file;
    int lines;
    std::string kept;
  };
  // Lines are counted by their newlines, so "\nb\nc\n" has three and keeping two removes just the
  // empty one. Asking for more lines than there are leaves the content as it was, and 0 empties
  // the file.
  const std::vector<keep_case> cases = {
      {"two of three", "a\nb\nc\n", 2, "b\nc\n"},
      {"one of three", "a\nb\nc\n", 1, "c\n"},
      {"three of three", "a\nb\nc\n", 3, "a\nb\nc\n"},
      {"five of three", "a\nb\nc\n", 5, "a\nb\nc\n"},
      {"none", "a\nb\nc\n", 0, ""},
      {"an empty first line counts", "\nb\nc\n", 2, "b\nc\n"},
      {"an empty file", "", 2, ""},
  };
  for (const keep_case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path("k"), c.file);
    EXPECT_EQ(history_file_keep_last_lines(path("k").c_str(), c.lines), 0);
    EXPECT_EQ(read_file(path("k")), c.kept);
  }
  EXPECT_EQ(history_file_keep_last_lines(path("missing").c_str(), 2), ENOENT);
  // Cutting a file down works on regular files, so a directory gives EINVAL here although loading
  // one gives EISDIR.
  EXPECT_EQ(history_file_keep_last_lines(directory.c_str(), 2), EINVAL);
  std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(history_file_keep_last_lines(fifo.c_str(), 2), EINVAL) << "and no wait for a writer";
}

TEST_F(history_file, damaged_and_odd_files)
{
  // A FIFO without a writer reads as an empty file at once.
  std::string fifo = path("fifo");
  // An ordinary open for reading would block until somebody opened the other end, so a mistake
  // here shows as a hang and not as a failed comparison.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(history_load_file(fifo.c_str()), 0);
  EXPECT_EQ(entries(), texts{});

  // A line of a mebibyte has to come back whole, and the lines after it, one of them with a NUL,
  // must still be split in the right places.
  std::string big = std::string(1 << 20, 'x');
  write_file(path("big"), "a\n" + big + "\n" + std::string("n\0l\n", 4) + "z\n");
  EXPECT_EQ(history_load_file(path("big").c_str()), 0);
  EXPECT_EQ(entries(), (texts{"a", big, "n", "z"}));

  // Root may read a file whatever its mode, so EACCES cannot be provoked when the tests run as
  // root.
  if (geteuid() != 0) {
    write_file(path("closed"), "a\n");
    chmod(path("closed").c_str(), 0);
    EXPECT_EQ(history_load_file(path("closed").c_str()), EACCES);
    EXPECT_EQ(history_file_keep_last_lines(path("closed").c_str(), 1), EACCES);
  }
}

TEST_F(history_file, a_hundred_thousand_lines)
{
  std::string text;
  for (int i = 0; i < 100000; i++)
    text += "line " + std::to_string(i) + "\n";
  write_file(path("many"), text);
  // The limit is set before the load, so 256 of the hundred thousand lines remain and the newest
  // is the last line of the file.
  history_limit_entries(256);
  EXPECT_EQ(history_load_file(path("many").c_str()), 0);
  ASSERT_EQ(history_length(), 256);
  EXPECT_EQ(history_entries().back()->text, "line 99999");
  EXPECT_EQ(history_file_keep_last_lines(path("many").c_str(), 3), 0);
  EXPECT_EQ(read_file(path("many")), "line 99997\nline 99998\nline 99999\n");
}

TEST_F(history_file, the_default_path)
{
  EXPECT_EQ(history_file_path("given"), "given");
  const char *home = std::getenv("HOME");
  // The value is copied because changing the environment may invalidate the pointer from getenv.
  // Afterwards the pointer just tells whether HOME was set; if it was not, the unsetenv below has
  // already restored that.
  std::string saved = home ? home : "";
  setenv("HOME", "/home/h", 1);
  EXPECT_EQ(history_file_path(nullptr), "/home/h/.history");
  unsetenv("HOME");
  EXPECT_EQ(history_file_path(nullptr), "./.history");
  if (home)
    setenv("HOME", saved.c_str(), 1);
}

}  // namespace
