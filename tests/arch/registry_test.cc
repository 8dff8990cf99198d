// The registry: switching between vectors and back restores each vector's
// swapped globals byte for byte and notifies once per real switch; a
// refusing builder changes nothing; lazy per-architecture data; the
// registry's own assertions and traces; and the whole dump of the
// hand-built i386 vector against a reviewed golden file.

#include "arch/arch.h"
#include "arch/i386/i386.h"
#include "arch_test_world.h"

#include "core/capture_fixture.h"
#include "core/errors.h"
#include "core/observer.h"
#include "objfile-lib/kaz_arch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Every "0x" and its hex digits as "0x" and REPLACEMENT when there are more
// than KEEP_UP_TO digits (host addresses differ from run to run).
std::string mask_hex(const std::string &text, std::size_t keep_up_to, const char *replacement)
{
  // Nothing in the loop header advances i; each branch moves it. With a limit of 0 and "..." as
  // replacement, "at 0x1f" becomes "at 0x...".
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "0x") != 0) {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 2;
    // The cast keeps a byte above 127 from reaching isxdigit as a negative int, for which its
    // behaviour is undefined.
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])))
      end++;
    // The two characters of "0x" are taken off before the digits are counted. A limit of 0 masks
    // each number with at least one digit, and a bare "0x" stays as it is.
    if (end - i - 2 > keep_up_to)
      out += std::string("0x") + replacement;
    else
      out += text.substr(i, end - i);
    // Resuming at end keeps digits already copied or masked from being scanned a second time.
    i = end;
  }
  return out;
}

using namespace arch_world;

// The hook below captures nothing, so its counter has to live outside any function or fixture.
// SetUp and the tests set it back to 0 before they count.
int architecture_changes = 0;
const event_hooks counting_hooks = {.architecture_changed = [] { architecture_changes++; }};

// Gives each test a private log in memory and the counting hooks. Vectors that the registry
// installs are not removed afterwards, so a test must not assume that its request is the first of
// its kind, unless it picks a request that no other test makes.
class registry_fixture : public capture_fixture {
protected:
  void SetUp() override
  {
    // The base fixture is set up first and torn down last, so the swaps made here are undone while
    // it is still in force.
    capture_fixture::SetUp();
    register_arch_test_world();
    saved_log = log_stream;
    log_stream = new_memory_stream();
    saved_hooks = set_event_hooks(&counting_hooks);
    architecture_changes = 0;
    // A refusal left armed by an earlier test would otherwise make this test's first selection
    // fail.
    refuse_next = false;
  }

  void TearDown() override
  {
    set_event_hooks(saved_hooks);
    // This stream belongs to the fixture. The old log is put back straight after, so nothing may
    // log between the two lines.
    delete_stream(log_stream);
    log_stream = saved_log;
    arch_debug_level = 0;
    capture_fixture::TearDown();
  }

  // Byte order 1 is little-endian and 0 is big-endian. The result is 1 when the request was
  // accepted and 0 when the builder refused it.
  static int select(int byte_order) { return wyrarch_update_p(i386_request(byte_order)); }

  std::string captured_log() { return stream_to_string(log_stream); }

private:
  ui_file *saved_log = nullptr;
  const event_hooks *saved_hooks = nullptr;
};

// TEXT must fit the sample's text array. Its terminating zero is not copied.
swapped_sample pattern(int number, const char *text, double weight)
{
  swapped_sample s;
  // Filling the whole object first gives padding and the unused tail of the text a known nonzero
  // value, so that memcmp over the full size also notices a swap that misses those bytes.
  std::memset(&s, 0xA5, sizeof s);
  s.number = number;
  std::memcpy(s.text, text, std::strlen(text));
  s.weight = weight;
  return s;
}

// Goes little, big, little, big with a different pattern in the globals each time, so both
// directions of the swap are checked for both vectors.
TEST_F(registry_fixture, SwitchingBackRestoresTheGlobalsByteForByte)
{
  ASSERT_EQ(select(1), 1);
  wyrarch *little = current_wyrarch;
  const swapped_sample little_state = pattern(11, "little-endian", 1.5);
  sample = little_state;

  int inits = sample_inits;
  // Reset only after the first selection, because whether that one counts as a switch depends on
  // which vector was current before the test.
  architecture_changes = 0;
  ASSERT_EQ(select(0), 1);
  wyrarch *big = current_wyrarch;
  EXPECT_NE(big, little);
  EXPECT_EQ(wyrarch_byte_order(big), 0);
  // A raised sample_inits is the sign that the big vector was built just now. If an earlier test
  // built it, its globals hold whatever that test left, and there is nothing fixed to expect.
  if (sample_inits > inits) {  // a vector new to this program starts afresh
    EXPECT_EQ(sample.number, 1000);
  }
  const swapped_sample big_state = pattern(22, "big", -2.25);
  sample = big_state;

  ASSERT_EQ(select(1), 1);
  EXPECT_EQ(current_wyrarch, little);
  EXPECT_EQ(std::memcmp(&sample, &little_state, sizeof sample), 0);
  ASSERT_EQ(select(0), 1);
  EXPECT_EQ(std::memcmp(&sample, &big_state, sizeof sample), 0);
  // Three real switches since the reset: to big, back to little, and to big again.
  EXPECT_EQ(architecture_changes, 3);

  // Asking for the current vector again is no switch.
  ASSERT_EQ(select(0), 1);
  EXPECT_EQ(current_wyrarch, big);
  EXPECT_EQ(std::memcmp(&sample, &big_state, sizeof sample), 0);
  EXPECT_EQ(architecture_changes, 3);
}

// The big request fails after the little vector's globals were filled, so any partial swap would
// show in the pointer, the bytes or the notification count.
TEST_F(registry_fixture, RefusingBuilderLeavesTheOldVectorAndItsGlobals)
{
  ASSERT_EQ(select(1), 1);
  wyrarch *before = current_wyrarch;
  const swapped_sample state = pattern(33, "kept", 3.0);
  sample = state;
  architecture_changes = 0;
  // Armed only after the little vector is in place, so that it hits the big request and not the
  // preparation.
  refuse_next = true;
  // The rejection is looked up in the debug log, so tracing is turned on for this call.
  arch_debug_level = 1;
  EXPECT_EQ(select(0), 0);
  EXPECT_EQ(current_wyrarch, before);
  EXPECT_EQ(std::memcmp(&sample, &state, sizeof sample), 0);
  EXPECT_EQ(architecture_changes, 0);
  EXPECT_NE(captured_log().find("wyrarch_update: Target rejected architecture\n"), std::string::npos);
}

// Selections run in a fixed order, big, little, little, because each expected trace depends on the
// vector that the one before it left current.
TEST_F(registry_fixture, TracesNameEachKindOfSelection)
{
  ASSERT_EQ(select(1), 1);
  arch_debug_level = 1;
  // Starts from an empty log for each selection and returns what that selection wrote. Masking
  // with a limit of 0 turns every address into "0x...", so the expected texts can be literals.
  auto trace_of = [&](int byte_order) {
    stream_rewind(log_stream);
    clear_captured();
    EXPECT_EQ(select(byte_order), 1);
    EXPECT_EQ(captured_err().find("internal-error"), std::string::npos) << captured_err();
    return mask_hex(captured_log(), 0, "...");
  };
  std::string to_big = trace_of(0);
  EXPECT_NE(to_big.find("wyrarch_update: info.kaz_arch_info i386\n"
                        "wyrarch_update: info.byte_order 0 (big)\n"
                        "wyrarch_update: info.osabi 0 (none)\n"),
            std::string::npos)
      << to_big;
  // The big vector may already exist when other tests ran first.
  if (to_big.find("New architecture") != std::string::npos) {
    // A vector made just now is also dumped into the log, which is why the start of a dump follows
    // the line that names it.
    EXPECT_NE(to_big.find("wyrarch_update: New architecture 0x... (i386) selected\n"
                          "wyrarch_dump: WYR_MULTI_ARCH = 1\n"),
              std::string::npos)
        << to_big;
  } else {
    EXPECT_NE(to_big.find("wyrarch_update: Previous architecture 0x... (i386) selected\n"),
              std::string::npos)
        << to_big;
  }
  // The little vector was made at the top of the test, so this must reuse it whether or not the
  // big one was new.
  EXPECT_NE(trace_of(1).find("wyrarch_update: Previous architecture 0x... (i386) selected\n"),
            std::string::npos);
  // The same request again. It relies on the previous call having left the little vector current.
  EXPECT_NE(trace_of(1).find("wyrarch_update: Architecture 0x... (i386) unchanged\n"),
            std::string::npos);
}

TEST_F(registry_fixture, DataIsMadeOnFirstRequestOfAnInstalledVector)
{
  // Byte order 0 with OS ABI 5 is a request no other test makes.
  int inits = key_inits;
  // The request must be new to the registry: were the vector already there with its data filled,
  // the counts below would not show the first request.
  ASSERT_EQ(wyrarch_update_p(i386_request(0, 5)), 1);
  // The test expects that data asked for during building came back null, and that the key's init
  // function had not run by the time the vector was installed.
  EXPECT_EQ(data_seen_while_building, nullptr);
  EXPECT_EQ(key_inits, inits);
  EXPECT_EQ(wyrarch_data(current_wyrarch, sample_key), current_wyrarch);
  EXPECT_EQ(wyrarch_data(current_wyrarch, sample_key), current_wyrarch);
  // Two requests above, one init: the second was answered from the stored value.
  EXPECT_EQ(key_inits, inits + 1);
  EXPECT_EQ(wyrarch_osabi(current_wyrarch), 5);

  // The boot vector has no slot for this key, so the index check has to stop the call before any
  // slot is read.
  EXPECT_EQ(internal_error_of([] { wyrarch_data(&boot_wyrarch, sample_key); }),
            "wyrarch_data: Assertion `data->index < wyrarch->nr_data' failed.");
}

// An init function that raises an error must leave its slot as if never asked, so that the next
// request runs it again instead of returning a half-made value.
TEST_F(registry_fixture, AKeyWhoseInitFailedCanBeAskedAgain)
{
  ASSERT_EQ(wyrarch_update_p(i386_request(1, 7)), 1);
  clear_captured();
  // The first request ends in an ordinary error, not an internal one, and the error's text reaches
  // the caller.
  EXPECT_EQ(catch_kind([] { wyrarch_data(current_wyrarch, flaky_key); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), "not yet");
  EXPECT_EQ(internal_error_of([] { EXPECT_EQ(wyrarch_data(current_wyrarch, flaky_key), current_wyrarch); }),
            "");
}

// Builds a vector directly instead of through wyrarch_update_p, so the current vector stays as it
// was and the test has to free what it made.
TEST_F(registry_fixture, DataSlotsOfAVectorMadeAfterTheKey)
{
  arch_selection_info info = i386_request(1);
  wyrarch *arch = new_wyrarch(&info, nullptr);
  int value = 0;
  // A value stored by hand is returned as given, where the key's init would have answered with the
  // vector itself.
  set_wyrarch_data(arch, sample_key, &value);
  EXPECT_EQ(wyrarch_data(arch, sample_key), &value);
  // Replacing a value needs the key's free function, and this key has none.
  EXPECT_EQ(internal_error_of([&] { set_wyrarch_data(arch, sample_key, &sample); }),
            "set_wyrarch_data: Assertion `data->free != NULL' failed.");
  wyrarch_free(arch);
}

// Covers a second registration of the same architecture, a number with no known architecture, and
// the list of printable names.
TEST_F(registry_fixture, RegistrationErrors)
{
  // The i386 architecture is already registered by the time the test body runs. The message is
  // compared whole, so its spelling here has to match the registry's exactly.
  EXPECT_EQ(internal_error_of([] { init_i386_architecture(); }),
            "wyrarch: Duplicate registraration of architecture (i386)");
  EXPECT_EQ(internal_error_of([] { register_wyrarch_init_no_dump(77, test_builder); }),
            "wyrarch: Attempt to register unknown architecture (77)");
  std::vector<const char *> names = wyrarch_architecture_names();
  std::vector<std::string> texts;
  // The name list ends with a null pointer. It is turned into "<end>" because a std::string cannot
  // be built from null, and so the comparison also proves where the list stops.
  for (const char *name : names)
    texts.push_back(name ? name : "<end>");
  EXPECT_EQ(texts, (std::vector<std::string>{"i386", "i386:x86-64", "i8086", "i386:x86-64:intel",
                                             "i386:intel", "<end>"}));
}

TEST_F(registry_fixture, FindArchInListMatchesAllThreeCoordinates)
{
  arch_selection_info info = i386_request(1);
  wyrarch *arch = new_wyrarch(&info, nullptr);
  // A list of one entry on the stack, whose null link ends the search.
  arch_list_entry entry{arch, nullptr};
  EXPECT_EQ(find_arch_in_list(nullptr, &info), nullptr);
  EXPECT_EQ(find_arch_in_list(&entry, &info), &entry);
  info.osabi = 1;
  EXPECT_EQ(find_arch_in_list(&entry, &info), nullptr);
  // Put back to 0 before the record changes, so that the next miss is caused by the record alone.
  info.osabi = 0;
  info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, kaz_mach_i8086);
  EXPECT_EQ(find_arch_in_list(&entry, &info), nullptr);
  wyrarch_free(arch);
}

// Null addresses and 32-bit values are kept.
std::string mask_addresses(const std::string &text)
{
  // Eight digits is the most that 32 bits need: 0xffffffff is kept, while a twelve-digit host
  // address becomes "0x<address>".
  return mask_hex(text, 8, "<address>");
}

// The whole text is compared, so any change to a field's name, order or default in the dump needs
// the golden file changed with it.
TEST_F(registry_fixture, ProvisionalDumpMatchesTheGoldenFile)
{
  ASSERT_EQ(select(1), 1);
  ui_file *stream = new_memory_stream();
  // Drops what the selection printed, so that the later check of the error output speaks for the
  // dump alone.
  clear_captured();
  wyrarch_dump(current_wyrarch, stream);
  std::string dump = mask_addresses(stream_to_string(stream));
  delete_stream(stream);
  EXPECT_EQ(captured_err(), "");

  std::ifstream file(WYR_TEST_SOURCE_DIR "/arch/provisional_dump.golden");
  // Stops here if the file cannot be opened; otherwise the dump would be compared with an empty
  // string and the failure would hide its cause.
  ASSERT_TRUE(file) << "missing golden file";
  std::stringstream golden;
  golden << file.rdbuf();
  EXPECT_EQ(dump, golden.str());
}

}  // namespace
