// Creating, replacing and deleting command elements, the list roots and the
// help classes.  Replacing an element must not leave aliases or hooks
// naming freed memory, so every deletion moves the links that named the
// deleted element to its replacement, or clears them.

#include "cli/command_tables.h"

#include "cli/cli.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

// Builds and edits the sorted, singly linked lists that hold the debugger's commands. Registration
// unlinks elements of the same name, inserts and fills the new one, then has finish_replacement
// redirect links and delete the old ones; removal takes the same path with no replacement. The
// list heads live in one global struct, so the redirecting walk can start from known roots and
// descend through sub-lists. Deletion also depends on the stack of running elements: one found
// there is parked, and freed when the outermost running_command_scope ends.
command_roots command_list_roots{};

// Every field of command_roots is a head: a new head must be added below too.
static_assert(sizeof(command_roots) == command_root_count * sizeof(command_list_element *));

std::array<command_list_element **, command_root_count> command_root_heads()
{
  command_roots &r = command_list_roots;
  // The static_assert compares only the struct's size with the count, not this list. With an entry
  // left out, std::array would fill the last slot with null, which collect_lists skips, so links
  // in that list could go on naming deleted elements.
  return {&r.top_list,
          &r.info_list,
          &r.set_list,
          &r.show_list,
          &r.unset_list,
          &r.set_history_list,
          &r.show_history_list,
          &r.set_debug_list,
          &r.show_debug_list,
          &r.maintenance_list,
          &r.maintenance_info_list,
          &r.maintenance_print_list,
          &r.maintenance_set_list,
          &r.maintenance_show_list,
          &r.set_print_list,
          &r.show_print_list,
          &r.set_check_list,
          &r.show_check_list,
          &r.enable_list,
          &r.disable_list,
          &r.delete_list};
}

// reset_command_roots writes the same 1024, so a new default has to go in both places.
int max_user_call_depth = 1024;

// Only the heads are cleared: elements still linked are neither deleted nor searched for links. A
// list that already has elements is emptied with delete_command_list instead.
void reset_command_roots()
{
  command_list_roots = command_roots{};
  max_user_call_depth = 1024;
}

namespace {

struct help_class_text {
  command_help_class help_class;
  const char *name;
  const char *doc;
};

// A class without a row here has neither name nor text. hc_none, hc_all_classes and hc_xdb have
// none, so both public look-ups return null for them.
constexpr help_class_text help_class_texts[] = {
    {hc_running, "running", "Running the program."},
    {hc_data, "data", "Examining data."},
    {hc_stack, "stack",
     "Examining the stack.\n"
     "The stack is made up of stack frames.  Wyr assigns numbers to stack frames\n"
     "counting from zero for the innermost (currently executing) frame.\n\n"
     "At any time wyr identifies one frame as the \"selected\" frame.\n"
     "Variable lookups are done with respect to the selected frame.\n"
     "When the program being debugged stops, wyr selects the innermost frame.\n"
     "The commands below can be used to select other frames by number or address."},
    {hc_files, "files", "Specifying and examining files."},
    {hc_support, "support", "Support facilities."},
    {hc_status, "status", "Status inquiries."},
    {hc_breakpoints, "breakpoints", "Making program stop at certain points."},
    {hc_tracepoints, "tracepoints", "Tracing of program execution without stopping the program."},
    {hc_aliases, "aliases", "Aliases of other commands."},
    {hc_obscure, "obscure", "Obscure features."},
    {hc_user_defined, "user-defined",
     "User-defined commands.\n"
     "The commands in this class are those defined by the user.\n"
     "Use the \"define\" command to define a command."},
    {hc_internals, "internals",
     "Maintenance commands.\n"
     "Some wyr commands are provided just for use by wyr maintainers.\n"
     "These commands are subject to frequent change, and may not be as\n"
     "well documented as user commands."},
};

const help_class_text *find_help_class(command_help_class help_class)
{
  // Searched by value rather than indexed, because the enumerators include negatives and a gap: 14
  // (hc_xdb) matches no row and falls through to null, where an index would run past the 12 rows.
  for (const auto &entry : help_class_texts)
    if (entry.help_class == help_class)
      return &entry;
  return nullptr;
}

// Adaptor kept in dispatch_fn while the plain member of command_fn is in use. It gives plain
// functions the common dispatch signature by dropping the element.
void run_plain_command(command_list_element *c, const char *args, int from_tty)
{
  c->command_fn.plain(args, from_tty);
}

// Counterpart for the setshow member: it passes the element on as well, so one function can serve
// several settings and tell them apart.
void run_setshow_command(command_list_element *c, const char *args, int from_tty)
{
  c->command_fn.setshow(args, from_tty, c);
}

// Frees only what the element owns. The two storage strings go with the delete, while a name or
// doc that points at the registrant's text is left alone; replacement_text is freed only when its
// flag says it came from malloc.
void free_element(command_list_element *c)
{
  if (c->deprecation_flags & replacement_heap_owned)
    std::free(const_cast<char *>(c->replacement_text));
  delete c;
}

// Elements the dispatcher is running, innermost last, and those deleted
// meanwhile: a command may replace itself ("define define"), and its
// post-hook still reads it, so it is freed once no command runs any more.
std::vector<command_list_element *> running_elements;
std::vector<command_list_element *> retired_elements;

// The element must already be out of its list and unnamed by other links, since it may be freed at
// once. One that is running keeps its contents until the last scope closes.
void delete_element(command_list_element *c)
{
  if (std::find(running_elements.begin(), running_elements.end(), c) != running_elements.end())
    retired_elements.push_back(c);
  else
    free_element(c);
}

// Every list head reachable from the roots, from LIST and from the
// sub-lists of the elements being deleted: the places a link can live.
void collect_lists(command_list_element **head, std::set<command_list_element **> &seen,
                   std::vector<command_list_element **> &lists)
{
  // An alias shares the sub-list head of its command, so the same head can be reached several
  // times. The set of visited addresses keeps each list to one entry and ends the recursion even
  // if a sub-list leads back to itself.
  if (!head || !seen.insert(head).second)
    return;
  lists.push_back(head);
  for (command_list_element *c = *head; c; c = c->next)
    collect_lists(c->sub_list, seen, lists);
}

// Takes every element named NAME out of LIST, without deleting it yet.
std::vector<command_list_element *> unlink_commands_named(const char *name,
                                                          command_list_element **list)
{
  std::vector<command_list_element *> removed;
  // The link points at the pointer to be changed, either the head or some next field, so removing
  // the first element needs no special case. It stays put after a removal, so two neighbours of
  // the same name are both taken.
  for (command_list_element **link = list; *link;) {
    if (std::strcmp((*link)->name, name) == 0) {
      removed.push_back(*link);
      *link = (*link)->next;
    } else {
      link = &(*link)->next;
    }
  }
  return removed;
}

// The new element goes before the first whose name is greater, so the list
// stays sorted; an element of the same name was unlinked just before.
command_list_element *insert_new_element(const char *name, command_list_element **list)
{
  auto *c = new command_list_element;
  c->name = name;
  command_list_element **link = list;
  // With "break" and "delete" in the list, "continue" passes "break", stops at "delete" and is
  // linked between them. On an empty list, or past the last name, *link is null and the element
  // becomes the tail.
  while (*link && std::strcmp((*link)->name, name) < 0)
    link = &(*link)->next;
  c->next = *link;
  *link = c;
  return c;
}

// Moves the links that name a REMOVED element to REPLACEMENT (or clears
// them when it is null), then deletes the removed elements.
void finish_replacement(const std::vector<command_list_element *> &removed,
                        command_list_element *replacement, command_list_element **list)
{
  // A name that is new to the list removes nothing, so the walk over all lists is skipped.
  if (removed.empty())
    return;
  auto moved = [&](command_list_element *&link) {
    if (link && std::find(removed.begin(), removed.end(), link) != removed.end())
      link = replacement;
  };
  // Say hook H runs before command C, so C's run_before is H and H's runs_before is C. When C is
  // replaced, the new element copies H here, and the walk below turns H's runs_before to the new
  // element. Replacing H works the same way from the other side.
  if (replacement) {
    // The replacement takes over the hook pairs of what it replaces, so a
    // hook and the command it hooks keep naming each other.
    for (command_list_element *old : removed) {
      // A link already set is kept, so when several elements were removed the first one with a
      // hook supplies it.
      if (!replacement->run_before)
        replacement->run_before = old->run_before;
      if (!replacement->run_after)
        replacement->run_after = old->run_after;
      if (!replacement->runs_before)
        replacement->runs_before = old->runs_before;
      if (!replacement->runs_after)
        replacement->runs_after = old->runs_after;
    }
  }
  std::set<command_list_element **> seen;
  std::vector<command_list_element **> lists;
  for (command_list_element **head : command_root_heads())
    collect_lists(head, seen, lists);
  // LIST is added explicitly because it may be a head that no root leads to; if it was already
  // collected, the visited set ignores it.
  collect_lists(list, seen, lists);
  // The removed elements are unlinked, so the walk from the roots may no longer reach their
  // sub-lists. The replacement cannot lead there either when it is a prefix, since
  // register_prefix_command sets its sub_list only after this function returns.
  for (command_list_element *old : removed)
    collect_lists(old->sub_list, seen, lists);
  // The replacement is already in LIST, so links it has just inherited are corrected too if they
  // name a removed element.
  for (command_list_element **head : lists) {
    for (command_list_element *c = *head; c; c = c->next) {
      moved(c->alias_of);
      moved(c->run_before);
      moved(c->run_after);
      moved(c->runs_before);
      moved(c->runs_after);
    }
  }
  // Deletion comes last: until here the old elements' hooks and sub-lists are still read, and
  // links in the lists still name them.
  for (command_list_element *old : removed)
    delete_element(old);
}

// The old elements are unlinked before the insertion so that the name is unique in the list, but
// stay allocated until finish_replacement, which needs their hooks. Completer, context and
// deprecation are not carried over: the new element starts with the defaults.
command_list_element *make_command(const char *name, command_help_class help_class,
                                   plain_command_fn fn, const char *doc, int is_abbrev,
                                   command_list_element **list)
{
  std::vector<command_list_element *> removed = unlink_commands_named(name, list);
  command_list_element *c = insert_new_element(name, list);
  c->help_class = help_class;
  c->doc = doc;
  c->is_abbrev = is_abbrev;
  set_plain_command_function(c, fn);
  finish_replacement(removed, c, list);
  return c;
}

}  // namespace

const char *help_class_name(command_help_class help_class)
{
  const help_class_text *entry = find_help_class(help_class);
  return entry ? entry->name : nullptr;
}

const char *help_class_doc(command_help_class help_class)
{
  const help_class_text *entry = find_help_class(help_class);
  return entry ? entry->doc : nullptr;
}

command_list_element *register_command(const char *name, command_help_class help_class,
                                       plain_command_fn fn, const char *doc,
                                       command_list_element **list)
{
  return make_command(name, help_class, fn, doc, 0, list);
}

command_list_element *register_abbrev_command(const char *name, command_help_class help_class,
                                              plain_command_fn fn, const char *doc,
                                              command_list_element **list)
{
  return make_command(name, help_class, fn, doc, 1, list);
}

command_list_element *register_prefix_command(const char *name, command_help_class help_class,
                                              plain_command_fn fn, const char *doc,
                                              command_list_element **sub_list,
                                              const char *sub_prefix, int accepts_unknown,
                                              command_list_element **list)
{
  command_list_element *c = register_command(name, help_class, fn, doc, list);
  // The element holds the address of the head, not the first element, so commands registered in
  // the sub-list later are found without touching the prefix.
  c->sub_list = sub_list;
  c->sub_prefix = sub_prefix;
  // The field is a signed char so that the negative setting survives; values must fit that type.
  c->accepts_unknown = static_cast<signed char>(accepts_unknown);
  return c;
}

command_list_element *register_abbrev_prefix_command(const char *name,
                                                     command_help_class help_class,
                                                     plain_command_fn fn, const char *doc,
                                                     command_list_element **sub_list,
                                                     const char *sub_prefix, int accepts_unknown,
                                                     command_list_element **list)
{
  command_list_element *c = register_prefix_command(name, help_class, fn, doc, sub_list,
                                                    sub_prefix, accepts_unknown, list);
  // Set afterwards because register_prefix_command goes through register_command, which registers
  // with is_abbrev 0.
  c->is_abbrev = 1;
  return c;
}

command_list_element *register_alias(const char *new_name, const char *old_name,
                                     command_help_class help_class, int is_abbrev,
                                     command_list_element **list)
{
  const char *cursor = old_name;
  // The target is looked up before anything named NEW_NAME is unlinked; otherwise an alias taking
  // its target's own name would not find it.
  command_list_element *old = lookup_command_or_error(&cursor, *list, "", 1, 1);
  if (!old) {
    remove_commands_named(new_name, list);
    return nullptr;
  }
  std::vector<command_list_element *> removed = unlink_commands_named(new_name, list);
  command_list_element *c = insert_new_element(new_name, list);
  c->help_class = help_class;
  c->is_abbrev = is_abbrev;
  // A doc the target made itself dies with the target, so the alias takes its own copy of the
  // text. Any other doc is the registrant's, and sharing the pointer is enough.
  if (!old->doc_storage.empty() && old->doc == old->doc_storage.c_str())
    set_owned_doc(c, old->doc_storage);
  else
    c->doc = old->doc;
  c->dispatch_fn = old->dispatch_fn;
  c->command_fn = old->command_fn;
  // Both elements now refer to the same list head, so a sub-command added under one name also
  // appears under the other.
  c->sub_list = old->sub_list;
  c->sub_prefix = old->sub_prefix;
  c->accepts_unknown = old->accepts_unknown;
  // An alias that takes the name of the very command it stands for
  // replaces that command; it then stands for nothing.
  bool old_replaced = std::find(removed.begin(), removed.end(), old) != removed.end();
  // Left pointing at a removed target, alias_of would be moved by finish_replacement to the
  // replacement, which is this very element, and the alias would name itself.
  c->alias_of = old_replaced ? nullptr : old;
  // OLD may be among the removed elements and be freed here, so everything needed from it has been
  // copied above.
  finish_replacement(removed, c, list);
  return c;
}

command_list_element *register_top_command(const char *name, command_help_class help_class,
                                           plain_command_fn fn, const char *doc)
{
  return register_command(name, help_class, fn, doc, &command_list_roots.top_list);
}

command_list_element *register_top_alias(const char *new_name, const char *old_name,
                                         command_help_class help_class, int is_abbrev)
{
  return register_alias(new_name, old_name, help_class, is_abbrev, &command_list_roots.top_list);
}

// Elements of the info list get hc_none, as they belong to no help class.
command_list_element *register_info_command(const char *name, plain_command_fn fn,
                                            const char *doc)
{
  return register_command(name, hc_none, fn, doc, &command_list_roots.info_list);
}

command_list_element *register_info_alias(const char *new_name, const char *old_name,
                                          int is_abbrev)
{
  return register_alias(new_name, old_name, hc_none, is_abbrev, &command_list_roots.info_list);
}

command_list_element *mark_command_deprecated(command_list_element *c, const char *replacement)
{
  // A malloc'd text from an earlier deprecation is released before its pointer is overwritten.
  if (c->deprecation_flags & replacement_heap_owned)
    std::free(const_cast<char *>(c->replacement_text));
  c->deprecation_flags |= cmd_deprecated | deprecated_warn_user;
  // The new text is stored uncopied and stays the caller's, so free_element must not free it. An
  // element with flags 5 (deprecated, heap-owned) becomes 7 above and 3 here: deprecated, with the
  // warning due again.
  c->deprecation_flags &= ~replacement_heap_owned;
  c->replacement_text = replacement;
  return c;
}

void remove_commands_named(const char *name, command_list_element **list)
{
  // The unlinking is done with NAME before any element is deleted, so NAME may be the removed
  // element's own name.
  finish_replacement(unlink_commands_named(name, list), nullptr, list);
}

void delete_command_list(command_list_element **list)
{
  std::vector<command_list_element *> removed;
  // The elements are gathered first and the head cleared next, so the link walk does not visit
  // elements about to be deleted. Their sub-lists survive, and links in them to the deleted
  // elements are cleared.
  for (command_list_element *c = *list; c; c = c->next)
    removed.push_back(c);
  *list = nullptr;
  finish_replacement(removed, nullptr, list);
}

void set_plain_command_function(command_list_element *c, plain_command_fn fn)
{
  c->command_fn.plain = fn;
  // dispatch_fn also records which union member is valid, so function and adaptor have to change
  // together. A null function leaves the element without an adaptor.
  c->dispatch_fn = fn ? run_plain_command : nullptr;
}

void set_setshow_function(command_list_element *c, setshow_command_fn fn)
{
  c->command_fn.setshow = fn;
  c->dispatch_fn = fn ? run_setshow_command : nullptr;
}

int has_plain_command_function(command_list_element *c, plain_command_fn fn)
{
  // The adaptor is tested first because plain may be read only when it is the member in use; a set
  // or show element thus gives 0 whatever FN is.
  return c->dispatch_fn == run_plain_command && c->command_fn.plain == fn;
}

command_type command_element_kind(command_list_element *c)
{
  return c->cmd_type;
}

completer_fn file_name_completer = nullptr;
completer_fn location_completer = nullptr;

void install_command_completer(command_list_element *c, completer_fn fn)
{
  c->complete_fn = fn;
}

// Only the pointer is kept, and free_element does not release it, so the context must outlive its
// use through the element.
void set_command_context(command_list_element *c, void *context)
{
  c->user_context = context;
}

void *command_context(command_list_element *c)
{
  return c->user_context;
}

void own_command_name(command_list_element *c)
{
  // Already its own copy, so a second call changes nothing. Otherwise name must not be null, as it
  // is copied into a std::string.
  if (c->name == c->name_storage.c_str())
    return;
  c->name_storage = c->name;
  // After this the registrant may free its string. The pointer can lie inside the element itself
  // when the name is short, so elements must stay at one address and not be copied by value.
  c->name = c->name_storage.c_str();
}

void set_owned_doc(command_list_element *c, std::string text)
{
  // The doc pointer is taken again after the move, since the old buffer may be gone; any pointer
  // to the previous owned text is invalid from here on.
  c->doc_storage = std::move(text);
  c->doc = c->doc_storage.c_str();
}

running_command_scope::running_command_scope(command_list_element *c)
{
  running_elements.push_back(c);
}

running_command_scope::~running_command_scope()
{
  // Removes the innermost entry without checking which it is, so scopes must end in the reverse
  // order of their start, as local objects do.
  running_elements.pop_back();
  // With two commands nested, the inner scope leaves one entry and frees nothing; the outer one
  // leaves none and frees all that was retired, whichever command deleted it.
  if (running_elements.empty()) {
    for (command_list_element *c : retired_elements)
      free_element(c);
    retired_elements.clear();
  }
}
