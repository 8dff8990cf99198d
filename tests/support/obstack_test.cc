// Object stacks: chunk sizes on growth, which chunks survive a move, release
// back to a mark, alignment and ownership, and running out of memory.

#include "support/obstack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// Records every chunk size asked for and which chunks are still live.
struct chunk_log {
  // Sizes of granted requests in the order they came; a refused request adds nothing and a free
  // removes nothing, so back() is the size of the newest chunk.
  std::vector<std::size_t> sizes;
  std::set<void *> live;
  int fail_after = -1; // allocations allowed before failing; -1 never fails
};

// Checks fail_after before touching malloc. With fail_after at 2, two requests succeed and count
// it down to 0; it then stays at 0, so further requests get null until a test resets it.
void *logged_alloc(void *arg, std::size_t size)
{
  auto *log = static_cast<chunk_log *>(arg);
  if (log->fail_after == 0)
    return nullptr;
  if (log->fail_after > 0)
    log->fail_after--;
  void *chunk = std::malloc(size);
  log->sizes.push_back(size);
  log->live.insert(chunk);
  return chunk;
}

// erase returns how many entries it removed, so 1 means the chunk came from logged_alloc and had
// not been freed since.
void logged_free(void *arg, void *chunk)
{
  auto *log = static_cast<chunk_log *>(arg);
  EXPECT_EQ(log->live.erase(chunk), 1u) << "a chunk freed twice or never allocated";
  std::free(chunk);
}

// The log and the stack live and die together for each test. A test calls start before it uses the
// stack, and TearDown then checks that every chunk went back.
class obstack_test : public ::testing::Test {
protected:
  chunk_log log;
  // Zeroed so that TearDown can tell a stack that was never started, by its null current_chunk.
  obstack ob{};

  // Zero for either number asks for the default. The address of the log goes in as the argument
  // that both chunk functions receive.
  void start(std::size_t chunk_bytes = 0, std::size_t alignment = 0)
  {
    ASSERT_EQ(obstack_start_with_arg(&ob, chunk_bytes, alignment, logged_alloc, logged_free, &log), 1);
  }
  void TearDown() override
  {
    if (ob.current_chunk != nullptr)
      obstack_release_to(&ob, nullptr);
    EXPECT_TRUE(log.live.empty());
  }

  // Fills the whole block, so a later block that overlapped it would change bytes that
  // all_bytes_are checks.
  char *take_filled(std::size_t n, char fill)
  {
    auto *block = static_cast<char *>(obstack_take(&ob, n));
    std::memset(block, fill, n);
    return block;
  }
};

bool all_bytes_are(const char *block, std::size_t n, char fill)
{
  for (std::size_t i = 0; i < n; i++)
    if (block[i] != fill)
      return false;
  return true;
}

TEST_F(obstack_test, a_second_large_block_gets_a_new_chunk_and_the_first_stays)
{
  start();
  ASSERT_EQ(log.sizes, std::vector<std::size_t>{obstack_default_chunk_bytes});
  char *first = take_filled(4000, 'a');
  // The default chunk has 4072 bytes, so at most 72 are left after the first block and this one
  // forces a new chunk.
  char *second = take_filled(4000, 'b');
  // 0 bytes of object + 4000 + 0 + 100 slack, more than the default size.
  EXPECT_EQ(log.sizes, (std::vector<std::size_t>{4072, 4100}));
  EXPECT_EQ(log.live.size(), 2u);
  EXPECT_TRUE(all_bytes_are(first, 4000, 'a'));
  EXPECT_TRUE(all_bytes_are(second, 4000, 'b'));
  // Whole chunks are counted, not the bytes handed out: 8172 here against 8000 in the two blocks.
  EXPECT_EQ(obstack_bytes_used(&ob), 4072u + 4100u);
}

TEST_F(obstack_test, an_object_alone_in_its_chunk_moves_and_the_old_chunk_is_freed)
{
  start();
  std::vector<char> bytes(5000);
  // A period of 251 does not divide 256 or any other power of two, so a copy misplaced by such a
  // distance would show.
  for (int i = 0; i < 5000; i++)
    bytes[i] = static_cast<char>(i % 251);
  obstack_append(&ob, bytes.data(), bytes.size());
  // 5000 bytes cannot fit in the first chunk of 4072. The object was still empty, so the new size
  // is 5000 + 100 slack.
  EXPECT_EQ(log.sizes.back(), 5100u);
  EXPECT_EQ(log.live.size(), 1u);
  // Read before obstack_finish_object, which closes the object being grown.
  ASSERT_EQ(obstack_object_size(&ob), 5000u);
  auto *object = static_cast<char *>(obstack_finish_object(&ob));
  for (int i = 0; i < 5000; i++)
    ASSERT_EQ(object[i], static_cast<char>(i % 251)) << "at byte " << i;
}

// Appending single bytes to a chunk that starts at 64 makes the object outgrow its chunk again and
// again, and each move has to carry all earlier bytes along.
TEST_F(obstack_test, a_growing_object_keeps_its_bytes_across_many_moves)
{
  start(64);
  std::vector<char> expected;
  for (int i = 0; i < 20000; i++) {
    // 7 is odd, so the low byte of i * 7 runs through all 256 values before it repeats.
    char byte = static_cast<char>(i * 7);
    obstack_append(&ob, &byte, 1);
    expected.push_back(byte);
  }
  auto *object = static_cast<char *>(obstack_finish_object(&ob));
  EXPECT_EQ(std::vector<char>(object, object + expected.size()), expected);
  EXPECT_EQ(log.live.size(), 1u) << "chunks that held only the moving object are freed";
}

// An empty object takes no bytes, so the next object begins at the same address and looks alone in
// its chunk. The flag records that doubt: the move must keep the old chunk, or the pointer to the
// empty object would dangle. Once the growing object sits in a new chunk, the flag is cleared.
TEST_F(obstack_test, a_finished_empty_object_keeps_its_chunk_when_the_next_object_moves)
{
  start();
  void *empty = obstack_finish_object(&ob);
  EXPECT_TRUE(ob.obstack_flags & obstack_flag_maybe_empty_object);
  std::vector<char> big(5000, 'x');
  obstack_append(&ob, big.data(), big.size());
  EXPECT_EQ(log.live.size(), 2u);
  EXPECT_TRUE(obstack_owns(&ob, empty));
  EXPECT_FALSE(ob.obstack_flags & obstack_flag_maybe_empty_object);
}

TEST_F(obstack_test, release_to_a_mark_frees_what_came_after_and_keeps_what_came_before)
{
  start(256);
  std::vector<char *> before;
  for (int i = 0; i < 10; i++)
    before.push_back(take_filled(100, static_cast<char>('a' + i)));
  // The mark is itself released: obstack_release_to gives back the named object along with
  // everything taken after it.
  char *mark = take_filled(100, 'M');
  // A 256-byte chunk holds at most two of these blocks, so ten of them spread over several chunks
  // and the release has whole chunks to free.
  for (int i = 0; i < 10; i++)
    take_filled(100, 'z');
  std::size_t chunks_before_release = log.live.size();

  obstack_release_to(&ob, mark);
  EXPECT_LT(log.live.size(), chunks_before_release);
  EXPECT_TRUE(obstack_owns(&ob, mark));
  for (int i = 0; i < 10; i++)
    EXPECT_TRUE(all_bytes_are(before[i], 100, static_cast<char>('a' + i))) << "object " << i;
  EXPECT_EQ(obstack_take(&ob, 100), mark) << "allocation resumes at the mark";
}

TEST_F(obstack_test, release_to_the_first_object_of_a_chunk_keeps_that_chunk_only)
{
  start();
  take_filled(4000, 'a');
  char *first_of_second_chunk = take_filled(4000, 'b');
  take_filled(4000, 'c');
  ASSERT_EQ(log.live.size(), 3u);
  // The third chunk goes. The second stays although nothing in it is in use any more, because the
  // mark lies inside it, and the first still holds its own block.
  obstack_release_to(&ob, first_of_second_chunk);
  EXPECT_EQ(log.live.size(), 2u);
  EXPECT_EQ(obstack_bytes_used(&ob), 4072u + 4100u);
}

TEST_F(obstack_test, release_to_null_frees_every_chunk)
{
  start(128);
  for (int i = 0; i < 50; i++)
    take_filled(60, 'q');
  obstack_release_to(&ob, nullptr);
  EXPECT_TRUE(log.live.empty());
  EXPECT_EQ(obstack_bytes_used(&ob), 0u);
}

TEST_F(obstack_test, finished_objects_are_aligned_in_every_chunk)
{
  // The odd sizes below leave the free pointer off the boundary, so the next block is aligned only
  // if padding was added; 1000 exceeds the 300-byte chunk and also tests a fresh one.
  for (std::size_t alignment : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{64},
                                std::size_t{256}}) {
    SCOPED_TRACE(alignment);
    start(300, alignment);
    std::size_t want = alignment == 0 ? obstack_default_alignment : alignment;
    for (std::size_t n : {1, 3, 17, 250, 1000, 5, 2}) {
      auto *block = static_cast<char *>(obstack_take(&ob, n));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % want, 0u) << "size " << n;
      std::memset(block, 0x5a, n); // must lie inside a chunk
    }
    // Needed before the next round, since start sets up the same stack again and the old chunks
    // could no longer be reached through it.
    obstack_release_to(&ob, nullptr);
  }
}

// The owned range is open at the chunk's own address and closed at chunk_end.
TEST_F(obstack_test, ownership_includes_the_chunk_end_and_excludes_the_chunk_header)
{
  start();
  char *chunk = reinterpret_cast<char *>(ob.current_chunk);
  EXPECT_EQ(obstack_owns(&ob, ob.chunk_end), 1);
  EXPECT_EQ(obstack_owns(&ob, chunk), 0);
  EXPECT_EQ(obstack_owns(&ob, ob.chunk_end + 1), 0);
  EXPECT_EQ(obstack_owns(&ob, ob.object_begin), 1);
}

TEST_F(obstack_test, a_tiny_chunk_size_still_holds_its_first_object)
{
  start(1, 64);
  // One byte is less than the chunk's header and the 64-byte alignment need, so this checks that
  // aligning the first object did not push it past the end.
  EXPECT_LE(ob.free_pointer, ob.chunk_end);
  auto *block = static_cast<char *>(obstack_take(&ob, 10));
  std::memset(block, 1, 10);
}

TEST_F(obstack_test, running_out_of_memory_calls_the_failure_hook)
{
  start();
  // Set only after start, which needs a chunk of its own. The 10000 bytes asked for below exceed
  // that chunk and so lead to a refused request.
  log.fail_after = 0;
  auto saved_hook = obstack_failure_hook;
  obstack_failure_hook = [] { throw std::runtime_error("no chunk"); };
  EXPECT_THROW(obstack_take(&ob, 10000), std::runtime_error);
  // The hook is shared by all stacks. EXPECT_THROW does not leave the test when it fails, so the
  // old hook comes back either way.
  obstack_failure_hook = saved_hook;
  EXPECT_TRUE(ob.obstack_flags & obstack_flag_alloc_failed);
}

void *no_memory(std::size_t)
{
  return nullptr;
}

TEST(obstack_death_test, the_default_failure_hook_reports_and_exits_with_status_one)
{
  obstack ob{};
  // The statement runs in a child process, so the exit does not end the test run. The pattern is
  // anchored at both ends: nothing else may appear on standard error.
  EXPECT_EXIT(obstack_start(&ob, 0, 0, no_memory, std::free), ::testing::ExitedWithCode(1),
              "^memory exhausted\n$");
}

TEST(obstack_death_test, releasing_to_a_foreign_address_aborts)
{
  obstack ob{};
  obstack_start(&ob, 0, 0, std::malloc, std::free);
  static char elsewhere;
  EXPECT_DEATH(obstack_release_to(&ob, &elsewhere), "");
  // The abort happened in the child process; the stack here is untouched and still has its chunk
  // to free.
  obstack_release_to(&ob, nullptr);
}

} // namespace
