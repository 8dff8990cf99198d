// Threads of a remote target: selecting one with "Hg" or "Hc", the current
// thread ("qC"), liveness ("T"), the thread lists ("qfThreadInfo" and
// "qsThreadInfo", or the older "qL" walk) and descriptions
// ("qThreadExtraInfo", or the older "qP" query).

#include "remote/remote_target.h"

#include "remote/packet_framing.h"
#include "remote/protocol_state.h"

#include "core/errors.h"
#include "core/ui_out.h"
#include "exec/run_control.h"
#include "exec/threads.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// A thread number as the protocol writes it: "0" for the whole target,
// hex otherwise, '-' before the magnitude of a negative number.
std::string thread_number_text(int thread)
{
  // The whole-target value has to be caught before formatting, which would otherwise send its own
  // digits. Thread 26 goes out as "1a" and -5 as "-5".
  if (thread == remote_whole_target_pid)
    return "0";
  char text[16];
  if (thread < 0)
    std::snprintf(text, sizeof text, "-%x", static_cast<unsigned>(-thread));
  else
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(thread));
  return text;
}

bool is_hex_digit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads a hex number at TEXT[*POS] up to the first character that is not
// a hex digit.
long read_hex_number(const std::string &text, std::size_t *pos)
{
  // The sum is unsigned, so an overlong number wraps instead of overflowing. With no digit at *POS
  // the result is 0 and *POS does not move, which lets remote_threads_info tell a missing number
  // from a written zero.
  unsigned long value = 0;
  while (*pos < text.size() && is_hex_digit(text[*pos]))
    value = value * 16 + static_cast<unsigned long>(hex_digit_value(text[(*pos)++]));
  return static_cast<long>(value);
}

// The check keeps a thread that a later walk lists again from getting a second record.
void add_thread_if_new(int number)
{
  ptid thread = process_ptid(number);
  if (!thread_is_known(thread))
    new_thread_record(thread);
}

// ---- The "qP" thread information query -----------------------------------

using thread_reference = unsigned char[8];

// The decoded "qP" reply. remote_get_threadinfo zeroes it before filling it, so a field the target
// leaves out reads as 0 or an empty string, and copy_field keeps the texts terminated.
struct remote_thread_info {
  thread_reference reference;
  int active;
  char display[256];
  char shortname[32];
  char more_display[256];
};

// Each tag is a bit of its own, so the tags combine into the request mask and can be crossed off
// one by one as the reply is read. All five together make 31.
enum : int {
  tag_threadid = 1,
  tag_exists = 2,
  tag_display = 4,
  tag_threadname = 8,
  tag_moreinfo = 16,
};

// The number takes the last four bytes, most significant first, and the first four are zero.
// 0x1234 becomes 00 00 00 00 00 00 12 34.
void reference_from_number(int number, thread_reference reference)
{
  std::memset(reference, 0, 4);
  for (int i = 0; i < 4; i++)
    reference[4 + i] = static_cast<unsigned char>(static_cast<unsigned>(number) >> (24 - 8 * i));
}

// Inverse of reference_from_number. The first four bytes are ignored, so references that differ
// only there give the same number.
int number_from_reference(const thread_reference reference)
{
  unsigned value = 0;
  for (int i = 4; i < 8; i++)
    value = (value << 8) | reference[i];
  return static_cast<int>(value);
}

void append_reference(std::string &packet, const thread_reference reference)
{
  char text[17];
  bytes_to_hex(reference, text, 8);
  packet += text;
}

// Reads COUNT hex digits at *POS as a number; false when the reply ends
// first.
bool read_hex_field(const std::string &reply, std::size_t *pos, int count, unsigned long *value)
{
  // When *POS is already past the end the subtraction wraps to a huge value, and the second test
  // is what catches it. An empty reply read from position 2 fails this way.
  if (reply.size() - *pos < static_cast<std::size_t>(count) || *pos > reply.size())
    return false;
  *value = 0;
  for (int i = 0; i < count; i++)
    *value = *value * 16 + static_cast<unsigned long>(hex_digit_value(reply[(*pos)++]));
  return true;
}

bool read_reference(const std::string &reply, std::size_t *pos, thread_reference reference)
{
  if (*pos > reply.size() || reply.size() - *pos < 16)
    return false;
  // Sixteen digits make the eight bytes. The length test above keeps the conversion inside the
  // reply.
  hex_to_bytes(reply.c_str() + *pos, reference, 8);
  *pos += 16;
  return true;
}

// Copies a text field as it stands, cut to fit OUT and terminated. *POS still moves over the whole
// field, so the next tag is found even after a cut: a 40-character name leaves 31 characters in
// shortname but advances by 40. A field that claims more than the reply holds stops at its end.
void copy_field(const std::string &reply, std::size_t *pos, unsigned long length, char *out,
                std::size_t capacity)
{
  std::size_t available = reply.size() - std::min(*pos, reply.size());
  std::size_t taken = std::min<std::size_t>(length, available);
  std::size_t kept = std::min(taken, capacity - 1);
  std::memcpy(out, reply.data() + *pos, kept);
  out[kept] = '\0';
  *pos += taken;
}

bool remote_get_threadinfo(const thread_reference reference, int mask, remote_thread_info *info)
{
  char mask_text[9];
  hex_number_text_width(mask_text, static_cast<unsigned>(mask), 8);
  std::string packet = std::string("qP") + mask_text;
  append_reference(packet, reference);
  std::string reply;
  if (!remote_request(packet, reply))
    return false;

  // Skips the two letters that head the reply. The echoed mask and the echoed reference follow.
  std::size_t pos = 2;
  unsigned long echoed_mask = 0;
  thread_reference echoed{};
  if (!read_hex_field(reply, &pos, 8, &echoed_mask) || !read_reference(reply, &pos, echoed))
    return false;
  // A zero mask only warns: the loop below then does not run, and the caller gets a zeroed record
  // whose active field is 0.
  if (echoed_mask == 0)
    report_warning("Incomplete response to threadinfo request\n");
  *info = remote_thread_info{};
  std::memcpy(info->reference, echoed, 8);

  // Holds the tags promised but not yet seen. Each field clears its own, so a repeated tag, or one
  // missing from the echoed mask, fails the mismatch test, and the loop ends once all have
  // arrived.
  unsigned long remaining = echoed_mask;
  while (pos < reply.size() && remaining != 0) {
    unsigned long tag = 0;
    unsigned long length = 0;
    if (!read_hex_field(reply, &pos, 8, &tag) || !read_hex_field(reply, &pos, 2, &length))
      return false;
    if ((tag & remaining) == 0) {
      report_warning("ERROR RMT: threadinfo tag mismatch\n");
      return false;
    }
    switch (tag) {
    case tag_threadid:
      if (length != 16) {
        report_warning("ERROR RMT: length of threadid is not 16\n");
        return false;
      }
      if (!read_reference(reply, &pos, info->reference))
        return false;
      break;
    case tag_exists: {
      // The length is the number of hex digits to read, and eight of them fill the 32 bits that
      // info->active is meant to take.
      if (length > 8) {
        report_warning("ERROR RMT: 'exists' length too long\n");
        return false;
      }
      unsigned long active = 0;
      if (!read_hex_field(reply, &pos, static_cast<int>(length), &active))
        return false;
      info->active = static_cast<int>(active);
      break;
    }
    case tag_display:
      copy_field(reply, &pos, length, info->display, sizeof info->display);
      break;
    case tag_threadname:
      copy_field(reply, &pos, length, info->shortname, sizeof info->shortname);
      break;
    case tag_moreinfo:
      copy_field(reply, &pos, length, info->more_display, sizeof info->more_display);
      break;
    default:
      // An unknown tag ends the parse but still counts as success, so the fields decoded before it
      // are kept.
      report_warning("ERROR RMT: unknown thread info tag\n");
      return true;
    }
    remaining &= ~tag;
  }
  return true;
}

// ---- The "qL" thread list ------------------------------------------------

inline constexpr int threadlist_limit = 32;
// Bounds the number of requests, not of threads, so a target that never reports the end cannot
// hold the walk forever. remote_threads_info applies the same bound to its list parts.
inline constexpr int threadlist_request_limit = 1000;

// One "qL" request: the references listed after NEXT, into LIST.
bool remote_get_threadlist(int first, const thread_reference next, int limit, int *done,
                           std::vector<int> *list)
{
  long packet_size = current_remote_layout()->packet_size;
  // Shrinks the request so that the answer, at 16 digits a reference plus its head, fits a packet.
  // With a packet size of 400, a limit of 32 would need 538, so it drops to 400 / 16 - 2 = 23,
  // which needs 394.
  if (16 * limit + 26 >= packet_size)
    limit = static_cast<int>(packet_size / 16 - 2);
  char head[8];
  std::snprintf(head, sizeof head, "qL%x%02x", first & 0xf, limit & 0xff);
  std::string packet = head;
  append_reference(packet, next);
  std::string reply;
  list->clear();
  if (!remote_request(packet, reply))
    return false;

  std::size_t pos = 2;
  unsigned long count = 0;
  unsigned long done_flag = 0;
  thread_reference echoed{};
  if (!read_hex_field(reply, &pos, 2, &count) || !read_hex_field(reply, &pos, 1, &done_flag) ||
      !read_reference(reply, &pos, echoed))
    return false;
  *done = static_cast<int>(done_flag);
  // Accepts one reference more than the limit on purpose, so that the test below can see an
  // overlong reply. The walk also stops where the text ends, whatever count the reply claims.
  while (list->size() < count && pos + 16 <= reply.size() &&
         list->size() <= static_cast<std::size_t>(limit)) {
    thread_reference reference;
    read_reference(reply, &pos, reference);
    list->push_back(number_from_reference(reference));
  }
  if (list->empty()) {
    // An empty list is a valid answer only together with the done flag; without it the walk would
    // have nothing to continue from.
    if (*done == 1)
      return true;
    report_warning("RMT ERROR : failed to get remote thread list\n");
    return false;
  }
  if (list->size() > static_cast<std::size_t>(limit)) {
    report_warning("RMT ERROR: threadlist response longer than requested\n");
    list->clear();
    return false;
  }
  return true;
}

// Calls STEP for each thread the "qL" lists report, until it returns 0.
template <typename Step> void remote_threadlist_iterator(Step step, int request_limit)
{
  thread_reference next{};
  std::vector<int> list;
  // FIRST is 1 for the opening request alone. Each later request continues from the last reference
  // received.
  for (int requests = 0, first = 1;; requests++, first = 0) {
    if (requests >= request_limit) {
      report_warning("Remote fetch threadlist -infinite loop-\n");
      return;
    }
    int done = 0;
    if (!remote_get_threadlist(first, next, threadlist_limit, &done, &list))
      return;
    for (int number : list)
      if (!step(number))
        return;
    // The list may be empty here when the target reports it is done, and back() needs an element.
    if (!list.empty())
      reference_from_number(list.back(), next);
    if (done)
      return;
  }
}

// Holds up to 100 characters and a terminator. remote_threads_extra_info returns a pointer to it,
// so a caller must use or copy the text before the next call overwrites it.
char thread_description[101];
char thread_id_buffer[32];

}  // namespace

// Keeps one remembered selection for "Hg" and another for "Hc", and sends nothing when the wanted
// thread is already the remembered one. Code that changes the target's selection by other means
// must update these variables too, or a needed packet is skipped.
void remote_select_thread(int thread, int general)
{
  int &last = general ? general_thread : continue_thread;
  if (thread == last)
    return;
  std::string packet = std::string("H") + (general ? 'g' : 'c') + thread_number_text(thread);
  std::string reply;
  remote_request(packet, reply);
  last = thread;
}

// Sends no packet: it notes THREAD as the general thread, so a following "Hg" selection of the
// same thread is skipped. A thread without a record gets one and is announced to the user.
void record_current_thread(int thread)
{
  general_thread = thread;
  ptid as_ptid = process_ptid(thread);
  if (thread_is_known(as_ptid))
    return;
  new_thread_record(as_ptid);
  emit_text(uiout, "[New ");
  emit_text(uiout, active_target.thread_id_text != nullptr ? active_target.thread_id_text(as_ptid)
                                                           : remote_thread_id_text(as_ptid));
  emit_text(uiout, "]\n");
}

// Anything but a reply starting with "OK" counts as not alive, and so does a failed request.
int remote_thread_alive(ptid thread)
{
  char packet[24];
  int number = thread.pid;
  if (number < 0)
    std::snprintf(packet, sizeof packet, "T-%08x", static_cast<unsigned>(-number));
  else
    std::snprintf(packet, sizeof packet, "T%08x", static_cast<unsigned>(number));
  std::string reply;
  if (!remote_request(packet, reply))
    return 0;
  return reply.compare(0, 2, "OK") == 0;
}

ptid remote_current_thread(ptid old)
{
  std::string reply;
  if (!remote_request("qC", reply))
    report_error("Invalid remote reply: %s", reply.c_str());
  // A target that does not answer with "QC" leaves the caller's thread in place. "QC1f" gives
  // thread 31.
  if (reply.compare(0, 2, "QC") != 0)
    return old;
  std::size_t pos = 2;
  return process_ptid(static_cast<int>(read_hex_number(reply, &pos)));
}

void remote_threads_info()
{
  if (remote_serial_link == nullptr)
    report_error("Command can only be used when connected to the remote target.");
  if (use_threadinfo_query) {
    std::string reply;
    if (!remote_request("qfThreadInfo", reply))
      return;
    if (!reply.empty()) {
      // The walk ends at any reply that is not a list part ("l" by
      // convention), or after as many parts as the "qL" walk allows.
      for (int parts = 0; !reply.empty() && reply[0] == 'm'; parts++) {
        if (parts >= threadlist_request_limit) {
          report_warning("Remote fetch threadlist -infinite loop-\n");
          return;
        }
        // Position 0 holds the 'm'. In "m1,2a" the walk adds threads 1 and 42, skips a zero, and
        // stops at the first character that is neither a hex digit nor a separating comma.
        std::size_t pos = 1;
        while (pos < reply.size()) {
          std::size_t start = pos;
          long number = read_hex_number(reply, &pos);
          if (pos == start)
            break;
          if (number != 0)
            add_thread_if_new(static_cast<int>(number));
          if (pos < reply.size() && reply[pos] == ',')
            pos++;
          else
            break;
        }
        if (!remote_request("qsThreadInfo", reply))
          return;
      }
      return;
    }
    // An empty first reply means the target does not know the query. Clearing the flag sends later
    // calls straight to the "qL" walk; a failed request returns earlier and leaves the flag alone.
    use_threadinfo_query = 0;
  }
  remote_find_new_threads();
}

void remote_find_new_threads()
{
  remote_threadlist_iterator(
      [](int number) {
        add_thread_if_new(number);
        return 1;
      },
      threadlist_request_limit);
  // While the current thread still stands for the whole target, the target is asked which thread
  // it is on. Without a "QC" answer the value stays as it was.
  if (inferior_ptid.pid == remote_whole_target_pid)
    inferior_ptid = remote_current_thread(inferior_ptid);
}

const char *remote_threads_extra_info(thread_record *thread)
{
  if (remote_serial_link == nullptr)
    report_internal_error(__FILE__, __LINE__, "remote_threads_extra_info");
  if (use_threadextra_query) {
    char packet[40];
    std::snprintf(packet, sizeof packet, "qThreadExtraInfo,%x",
                  static_cast<unsigned>(thread->ptid.pid));
    std::string reply;
    if (!remote_request(packet, reply))
      return nullptr;
    if (!reply.empty()) {
      // Two digits make one character, so "52756e" gives the three letters "Run". The cap leaves
      // room for the terminator.
      int count = std::min<int>(static_cast<int>(reply.size() / 2),
                                static_cast<int>(sizeof thread_description) - 1);
      int stored = hex_to_bytes(reply.c_str(), reinterpret_cast<unsigned char *>(thread_description),
                                count);
      thread_description[stored] = '\0';
      return thread_description;
    }
    use_threadextra_query = 0;
  }

  thread_reference reference;
  reference_from_number(thread->ptid.pid, reference);
  remote_thread_info info;
  // INFO is not set when the call fails early, so info.active may be read only after success.
  if (!remote_get_threadinfo(reference, tag_threadid | tag_exists | tag_display |
                                            tag_threadname | tag_moreinfo,
                             &info) ||
      !info.active)
    return nullptr;
  std::string text;
  auto add = [&text](const char *format, const char *value) {
    if (*value == '\0')
      return;
    // Large enough for the longest field, 255 characters, with its label and terminator.
    char piece[300];
    std::snprintf(piece, sizeof piece, format, value);
    text += piece;
  };
  add(" Name: %s,", info.shortname);
  add(" State: %s,", info.display);
  add(" Priority: %s", info.more_display);
  // Drops the separator left behind when no priority follows: a name "idle" alone gives " Name:
  // idle " rather than ending in a comma.
  if (!text.empty() && text.back() == ',')
    text.back() = ' ';
  if (text.empty())
    return nullptr;
  std::snprintf(thread_description, sizeof thread_description, "%s", text.c_str());
  return thread_description;
}

// Writes the number in decimal, although packets carry it in hex, so thread 2a shows as "Thread
// 42". The result sits in a shared buffer that the next call overwrites.
const char *remote_thread_id_text(ptid thread)
{
  std::snprintf(thread_id_buffer, sizeof thread_id_buffer, "Thread %d", thread.pid);
  return thread_id_buffer;
}
