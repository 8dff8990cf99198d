// The breakpoint list: the kinds table, creation of user, internal and
// momentary records, numbering, and the marking of duplicates.  Records
// are indexed by address so that marking the duplicates of one address
// looks only at the records there, however many exist.

#include "exec/breakpoint.h"

#include "cli/scripts.h"
#include "core/annotate.h"
#include "exec/inferior.h"
#include "exec/threads.h"
#include "core/errors.h"
#include "languages/languages.h"
#include "values/value_object.h"

#include <cstring>
#include <unordered_map>
#include <vector>

// Keeps every breakpoint record on one singly linked list and mirrors that list in an index from
// address to records. A creator fills in a record, appends it to both structures and then marks
// duplicates at its address, so that one counted record there stays unmarked. The address is the
// index key, so it must change through set_breakpoint_address once a record is listed. Unlinking
// takes a record out of both structures, and deletion then frees its commands and values.
breakpoint_record *breakpoint_list = nullptr;
int breakpoint_count = 0;
default_breakpoint_location default_breakpoint;

namespace {

// A row's position must equal its kind's numeric value, because breakpoint_kind_of indexes by
// kind. A new kind needs its row at the matching place. The last column decides whether the
// ordinary breakpoint table shows the kind.
constexpr breakpoint_kind_row kind_rows[] = {
    {bp_none, "?deleted?", false},
    {bp_breakpoint, "breakpoint", true},
    {bp_hardware_breakpoint, "hw breakpoint", true},
    {bp_until, "until", false},
    {bp_finish, "finish", false},
    {bp_watchpoint, "watchpoint", true},
    {bp_hardware_watchpoint, "hw watchpoint", true},
    {bp_read_watchpoint, "read watchpoint", true},
    {bp_access_watchpoint, "acc watchpoint", true},
    {bp_longjmp, "longjmp", false},
    {bp_longjmp_resume, "longjmp resume", false},
    {bp_step_resume, "step resume", false},
    {bp_through_sigtramp, "sigtramp", false},
    {bp_watchpoint_scope, "watchpoint scope", false},
    {bp_call_dummy, "call dummy", false},
    {bp_shlib_event, "shlib events", false},
    {bp_thread_event, "thread events", false},
    {bp_overlay_event, "overlay events", false},
    {bp_catch_load, "catch load", true},
    {bp_catch_unload, "catch unload", true},
    {bp_catch_fork, "catch fork", true},
    {bp_catch_vfork, "catch vfork", true},
    {bp_catch_exec, "catch exec", true},
    {bp_catch_catch, "catch catch", true},
    {bp_catch_throw, "catch throw", true},
};

// The internal numbers count down from -1.
int internal_breakpoint_number = -1;

// Caches the last record so that appending need not walk the list. Null means unknown or empty,
// and append_record then searches from the head.
breakpoint_record *list_tail = nullptr;

// The records at each address, in list order.
std::unordered_map<core_addr, std::vector<breakpoint_record *>> &records_by_address()
{
  // A function-local static is built on first use, so code running during static initialization
  // can already reach it.
  static std::unordered_map<core_addr, std::vector<breakpoint_record *>> index;
  return index;
}

void index_record(breakpoint_record *record)
{
  records_by_address()[record->address].push_back(record);
}

void unindex_record(breakpoint_record *record)
{
  // The lookup uses the record's present address, so this must run before that address is changed.
  auto found = records_by_address().find(record->address);
  if (found == records_by_address().end())
    return;
  std::vector<breakpoint_record *> &here = found->second;
  for (std::size_t i = 0; i < here.size(); i++)
    if (here[i] == record) {
      here.erase(here.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  // An emptied entry is dropped so that the map does not grow with addresses that no longer hold
  // records.
  if (here.empty())
    records_by_address().erase(found);
}

void append_record(breakpoint_record *record)
{
  if (list_tail == nullptr) {
    // The list may have been emptied from its head.
    list_tail = breakpoint_list;
    while (list_tail != nullptr && list_tail->next != nullptr)
      list_tail = list_tail->next;
  }
  if (list_tail == nullptr)
    breakpoint_list = record;
  else
    list_tail->next = record;
  list_tail = record;
  index_record(record);
}

// Watchpoints, the longjmp resume breakpoint and the fork, vfork and exec
// catchpoints are never inserted at an address.
bool takes_part_in_duplicates(const breakpoint_record *b)
{
  return !is_watchpoint_kind(b->kind) && b->kind != bp_longjmp_resume && b->kind != bp_catch_fork &&
         b->kind != bp_catch_vfork && b->kind != bp_catch_exec;
}

bool counts_at(const breakpoint_record *b, const breakpoint_record *at)
{
  // Sections matter only under overlay debugging, which is off.
  return (b->enable_state == bp_enabled || b->enable_state == bp_permanent) && b->address == at->address &&
         takes_part_in_duplicates(b);
}

}  // namespace

std::unique_ptr<char[]> copy_breakpoint_text(const char *text)
{
  // Null stays null, which keeps "no text" distinct from an empty text.
  if (text == nullptr)
    return nullptr;
  const std::size_t length = std::strlen(text);
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

const breakpoint_kind_row &breakpoint_kind_of(int kind)
{
  constexpr int rows = static_cast<int>(sizeof kind_rows / sizeof kind_rows[0]);
  // The range is tested before the row is read, and the row must then name the kind asked for.
  // With 25 rows, kind 24 passes the range test and kind 25 is reported.
  if (kind < 0 || kind >= rows || kind_rows[kind].kind != kind)
    report_internal_error(__FILE__, __LINE__, "bptypes table does not describe type #%d.", kind);
  return kind_rows[kind];
}

bool is_watchpoint_kind(breakpoint_kind kind)
{
  // Relies on the four watchpoint kinds being consecutive, positions 5 to 8 in the table. The
  // hardware test below starts at 6 and so leaves out the plain software watchpoint.
  return kind >= bp_watchpoint && kind <= bp_access_watchpoint;
}

bool is_hardware_watchpoint_kind(breakpoint_kind kind)
{
  return kind >= bp_hardware_watchpoint && kind <= bp_access_watchpoint;
}

bool is_catchpoint_kind(breakpoint_kind kind)
{
  return kind >= bp_catch_load && kind <= bp_catch_throw;
}

bool is_exception_catchpoint_kind(breakpoint_kind kind)
{
  return kind == bp_catch_catch || kind == bp_catch_throw;
}

// Frees what the record holds but does not unlink it. A listed record must go through
// delete_breakpoint_record, or the list and the index would keep pointing at freed memory.
breakpoint_record::~breakpoint_record()
{
  free_control_nodes(&commands);
  free_watch_value_chain(this);
  if (watch_value != nullptr)
    free_value(watch_value);
}

void free_watch_value_chain(breakpoint_record *record)
{
  value_object *v = record->watch_value_chain;
  // The record's pointer is cleared before anything is freed, so the record never refers to a
  // partly freed chain.
  record->watch_value_chain = nullptr;
  while (v != nullptr) {
    // The successor is read first because v is gone after free_value.
    value_object *next = v->next;
    free_value(v);
    v = next;
  }
}

void set_breakpoint_condition_text(breakpoint_record *record, const char *text)
{
  record->condition_text = copy_breakpoint_text(text);
}

void check_breakpoint_kinds_table()
{
  // Looks up each row once, so a misplaced row is reported here and not at some later lookup.
  for (int kind = 0; kind < static_cast<int>(sizeof kind_rows / sizeof kind_rows[0]); kind++)
    breakpoint_kind_of(kind);
}

void clear_breakpoint_hit_counts()
{
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    b->hit_count = 0;
}

// The new record belongs to the list, and the pointer returned is for further setup. Its number
// and disposition are left for the caller to set.
breakpoint_record *new_breakpoint_record(const breakpoint_location &location, breakpoint_kind kind)
{
  auto *b = new breakpoint_record{};
  b->address = location.pc;
  b->source_file = copy_breakpoint_text(location.source_file);
  b->line_number = location.line;
  b->thread = -1;
  b->enable_state = bp_enabled;
  b->section = location.section;
  b->frame = frame_key{0, 0};
  b->kind = kind;
  // Language and radix are stored because reset_code_breakpoint decodes the location text under
  // them again when symbols change.
  b->language = current_language_id();
  b->input_radix = 10;
  // Address, kind and state must be set by now: the index is keyed by address, and the marking
  // looks at the other two.
  append_record(b);
  mark_duplicate_breakpoints(b);
  annot_breakpoints_invalid();
  return b;
}

breakpoint_record *new_internal_breakpoint(core_addr address, breakpoint_kind kind)
{
  breakpoint_record *b = new_breakpoint_record({nullptr, nullptr, 0, address}, kind);
  b->disposition = disp_donttouch;
  // The first internal record gets -1, the next -2, and so on.
  b->number = internal_breakpoint_number--;
  return b;
}

breakpoint_record *plant_momentary_breakpoint(const breakpoint_location &location, frame_key frame,
                                              breakpoint_kind kind)
{
  breakpoint_record *b = new_breakpoint_record(location, kind);
  b->enable_state = bp_enabled;
  b->disposition = disp_donttouch;
  b->frame = frame;
  const int thread = thread_number_of(inferior_ptid);
  // A thread number that is not positive becomes -1, which leaves the record tied to no thread.
  b->thread = thread > 0 ? thread : -1;
  return b;
}

void set_breakpoint_address(breakpoint_record *record, core_addr address)
{
  unindex_record(record);
  record->address = address;
  // The index keeps list order at each address.
  std::vector<breakpoint_record *> &here = records_by_address()[address];
  // The entry is rebuilt by walking the list, since pushing the record at the end could break list
  // order. If records 1 and 3 are at the address and 2 moves there, the result is 1, 2, 3. The
  // record must already be on the list to be found.
  here.clear();
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->address == address)
      here.push_back(b);
  mark_duplicate_breakpoints(record);
}

void unlink_breakpoint_record(breakpoint_record *record)
{
  breakpoint_record **link = &breakpoint_list;
  breakpoint_record *previous = nullptr;
  // Link points at the pointer that leads to the record, so removing the head needs no special
  // case. A record that is not on the list leaves everything unchanged.
  while (*link != nullptr && *link != record) {
    previous = *link;
    link = &(*link)->next;
  }
  if (*link == nullptr)
    return;
  *link = record->next;
  // Removing the only record sets the tail to null, which append_record can handle.
  if (list_tail == record)
    list_tail = previous;
  unindex_record(record);
  record->next = nullptr;
}

void delete_breakpoint_record(breakpoint_record *record)
{
  unlink_breakpoint_record(record);
  delete record;
}

// Looks only at records sharing this record's address. Records that do not count there, such as
// disabled ones, keep the flag they had.
void mark_duplicate_breakpoints(breakpoint_record *record)
{
  if (!takes_part_in_duplicates(record))
    return;
  auto found = records_by_address().find(record->address);
  if (found == records_by_address().end())
    return;
  const std::vector<breakpoint_record *> &here = found->second;
  breakpoint_record *permanent = nullptr;
  int counted = 0;
  for (breakpoint_record *b : here) {
    if (!counts_at(b, record))
      continue;
    if (b->enable_state == bp_permanent) {
      permanent = b;
      break;
    }
    // Of three counted records the first gets false and the other two true, so the earliest in
    // list order stands for the address.
    b->duplicate = counted++ > 0;
  }
  if (permanent == nullptr)
    return;
  if (!permanent->inserted)
    report_internal_error(__FILE__, __LINE__, "allegedly permanent breakpoint is not actually inserted");
  permanent->duplicate = false;
  // A permanent breakpoint takes precedence wherever it stands in the order, so this pass
  // overwrites flags set before it was found. The check for a second insertion also covers
  // disabled records.
  for (breakpoint_record *b : here) {
    if (b == permanent)
      continue;
    if (b->inserted)
      report_internal_error(__FILE__, __LINE__,
                            "another breakpoint was inserted on top of a permanent breakpoint");
    if (counts_at(b, record))
      b->duplicate = true;
  }
}

void remember_default_breakpoint_location(bool valid, core_addr pc, const char *source_file, int line)
{
  default_breakpoint.valid = valid;
  default_breakpoint.pc = pc;
  // A missing file name is stored as empty text, so readers of the default need not handle null.
  default_breakpoint.source_file = source_file != nullptr ? source_file : "";
  default_breakpoint.line = line;
}
