// The kernel-object library of a router's stub: its version is asked
// when the library opens, and "any" lists every object, in batches of ids
// and then one detail query per id.  Protocol problems are displayed and
// end the listing; the command itself does not fail for them.

#include "remote/kod.h"

#include "remote/packet_framing.h"

#include "core/errors.h"

#include <cstring>

namespace {

// The replies the stub gives fit in this.
constexpr int reply_size = 400;
// A stub that never says a batch is the last one is stopped after this
// many.
constexpr int max_list_batches = 1024;
constexpr int id_length = 8;

// Set when the library opens and used by the queries and displays below, so open has to run before
// request. Closing leaves both as they are.
kod_display_fn display = nullptr;
kod_query_fn query = nullptr;

// Sends one query and returns the reply up to its first NUL, at most 399 characters. The buffer
// starts zeroed and its last byte is forced to NUL, so the conversion to a string stops inside it.
std::string ask(const std::string &text)
{
  char reply[reply_size] = {};
  int size = reply_size;
  query(text.c_str(), reply, &size);
  reply[reply_size - 1] = '\0';
  return reply;
}

// Takes LENGTH characters at *P, none of them ';' or the end, into OUT.
bool take_field(const char **p, int length, std::string *out)
{
  // Each character is checked before the next is looked at, so a short reply ends the loop at its
  // NUL. On failure *P and OUT are unchanged.
  for (int i = 0; i < length; i++)
    if ((*p)[i] == '\0' || (*p)[i] == ';')
      return false;
  out->assign(*p, static_cast<std::size_t>(length));
  *p += length;
  return true;
}

// Steps *P past TEXT when it comes next and leaves *P alone otherwise. strncmp stops at the NUL of
// a short reply.
bool take_text(const char **p, const char *text)
{
  std::size_t length = std::strlen(text);
  if (std::strncmp(*p, text, length) != 0)
    return false;
  *p += length;
  return true;
}

std::string cisco_objects_open(kod_display_fn display_fn, kod_query_fn query_fn)
{
  display = display_fn;
  query = query_fn;
  std::string reply = ask("oI;");
  // The version is what follows the second blank: in "a b 0.0.0" the blanks are at 1 and 3, and
  // substr(4) gives "0.0.0". An empty reply has no blank and counts as malformed.
  std::size_t first = reply.find(' ');
  std::size_t second = first == std::string::npos ? first : reply.find(' ', first + 1);
  if (second == std::string::npos)
    report_error("Remote returned malformed packet\n");
  std::string version = reply.substr(second + 1);
  if (version != "0.0.0")
    report_error("Remote returned unknown stub version: %s\n", version.c_str());
  return "wyrkodcisco v0.0.0 - Cisco Kernel Object Display";
}

void cisco_objects_close() {}

void list_all_objects()
{
  // All ids are gathered before the first detail query, so the table heading appears only once the
  // whole list has arrived.
  std::vector<std::string> ids;
  std::string continuation;
  for (int batch = 0;; batch++) {
    check_quit();
    // Tested before asking: batches 0 to 1023 are queried, and a 1025th query is not sent.
    if (batch == max_list_batches) {
      display("Remote target returned malformed packet.\n");
      return;
    }
    // The first query names no id; each later one passes back the continuation id of the reply
    // before it.
    std::string reply = ask(batch == 0 ? "aL;" : "aL," + continuation + ";");
    if (reply.empty()) {
      display("Remote target did not recognize kernel object query command.\n");
      return;
    }
    kod_list_batch parsed;
    if (!parse_kod_list_batch(reply.c_str(), &parsed)) {
      display("Remote target returned malformed packet.\n");
      return;
    }
    ids.insert(ids.end(), parsed.ids.begin(), parsed.ids.end());
    continuation = parsed.continuation;
    if (parsed.done)
      break;
  }

  display("Object ID\tObject Pointer\tThread ID\n");
  for (const std::string &id : ids) {
    check_quit();
    std::string reply = ask("aI," + id + ";");
    if (reply.empty()) {
      display("Remote target did not recognize KOD command.\n");
      return;
    }
    kod_object_details details;
    if (!parse_kod_object_details(reply.c_str(), id, &details)) {
      display("Remote target returned malformed packet.\n");
      return;
    }
    display((id + "\t" + details.pointer + "\t" + details.thread + "\n").c_str());
  }
}

void cisco_objects_request(const char *args, int)
{
  if (args == nullptr || std::strcmp(args, "any") != 0) {
    display("List of Cisco Kernel Objects\n");
    display("Object\tDescription\n");
    display("any\tAny and all objects\n");
    return;
  }
  list_all_objects();
}

}  // namespace

const kod_library cisco_kod_library = {cisco_objects_open, cisco_objects_request,
                                       cisco_objects_close};

bool parse_kod_list_batch(const char *reply, kod_list_batch *batch)
{
  const char *p = reply;
  if (!take_text(&p, "KAL,"))
    return false;
  // The second digit is read only if the first is valid, since p[0] may already be the terminating
  // NUL.
  int high = hex_digit_or_none(p[0]);
  int low = high < 0 ? -1 : hex_digit_or_none(p[1]);
  if (low < 0)
    return false;
  // "2a" gives 2 * 16 + 10 = 42. A reply of n ids takes 18 + 9n characters, so 42 is also the most
  // that ask can return whole.
  int count = high * 16 + low;
  p += 2;
  if (!take_text(&p, ","))
    return false;
  if (*p != '0' && *p != '1')
    return false;
  batch->done = *p++ == '1';
  if (!take_text(&p, ",") || !take_field(&p, id_length, &batch->continuation) ||
      !take_text(&p, ";"))
    return false;
  // Cleared so that a reused batch does not keep old ids. A count of 0 is valid:
  // "KAL,00,1,00000000;" is a last batch without ids.
  batch->ids.clear();
  for (int i = 0; i < count; i++) {
    std::string id;
    if (!take_field(&p, id_length, &id) || !take_text(&p, ";"))
      return false;
    batch->ids.push_back(id);
  }
  return *p == '\0';
}

bool parse_kod_object_details(const char *reply, const std::string &id,
                              kod_object_details *details)
{
  const char *p = reply;
  // The && chain reads the reply from left to right and stops at the first mismatch, so DETAILS
  // may be partly filled when the result is false.
  return take_text(&p, "KAI,") && take_text(&p, id.c_str()) && take_text(&p, ",") &&
         take_field(&p, id_length, &details->pointer) && take_text(&p, ",") &&
         take_field(&p, id_length, &details->thread) && take_text(&p, ";") && *p == '\0';
}
