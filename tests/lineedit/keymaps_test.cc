// The built-in keymaps and the table of command names, checked against
// their description: every key of the five keymaps, the names in order,
// and the names by which keymaps are chosen.

#include "pty_session.h"

#include "lineedit/keymaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// The default bindings, written as the description gives them: KEYS
// TARGET items separated by "; ", KEYS a key, "X through Y" or a list
// "X, Y, Z".
const char kelvo_standard_text[] =
    "NUL set-mark; C-a beginning-of-line; C-b backward-char; C-d delete-char; C-e end-of-line; "
    "C-f forward-char; C-g abort; C-h backward-delete-char; C-i (TAB) complete; C-j accept-line; "
    "C-k kill-line; C-l clear-screen; C-m accept-line; C-n next-history; C-p previous-history; "
    "C-q quoted-insert; C-r reverse-search-history; C-s forward-search-history; "
    "C-t transpose-chars; C-u unix-line-discard; C-v quoted-insert; C-w unix-word-rubout; "
    "C-x the kelvo-ctlx keymap; C-y yank; ESC the kelvo-meta keymap; C-] character-search; "
    "C-_ undo; SPC through ~ self-insert; DEL backward-delete-char; 128 through 255 self-insert";

// The keys that follow ESC. Those not listed, such as a or C-a, must be unbound, because the
// comparison treats a missing key as an empty binding.
const char kelvo_meta_text[] =
    "C-g abort; C-h backward-kill-word; C-i tab-insert; C-j vi-editing-mode; C-m vi-editing-mode; "
    "C-r revert-line; C-y yank-nth-arg; ESC complete; C-] character-search-backward; "
    "SPC set-mark; # insert-comment; & tilde-expand; * insert-completions; - digit-argument; "
    ". yank-last-arg; 0 through 9 digit-argument; < beginning-of-history; "
    "= possible-completions; > end-of-history; ? possible-completions; "
    "A through Z do-lowercase-version; \\ delete-horizontal-space; _ yank-last-arg; "
    "b backward-word; c capitalize-word; d kill-word; f forward-word; l downcase-word; "
    "n non-incremental-forward-search-history; p non-incremental-reverse-search-history; "
    "r revert-line; t transpose-words; u upcase-word; y yank-pop; ~ tilde-expand; "
    "DEL backward-kill-word";

// The keys that follow C-x. The capitals are listed as do-lowercase-version, so they are bound
// even though few small letters are.
const char kelvo_ctlx_text[] =
    "C-g abort; C-r re-read-init-file; C-u undo; C-x exchange-point-and-mark; "
    "( start-kbd-macro; ) end-kbd-macro; A through Z do-lowercase-version; "
    "e call-last-kbd-macro; DEL backward-kill-line";

// Two keys here are also separator characters. The item for the semicolon key begins with the same
// "; " that divides items, and the comma key looks like the start of a list; parse_bindings
// depends on how it searches to read both correctly. ESC has no entry, so it must be unbound in
// this keymap.
const char vi_move_text[] =
    "C-d vi-eof-maybe; C-e kelvo-editing-mode; C-g abort; C-h backward-char; C-j accept-line; "
    "C-k kill-line; C-l clear-screen; C-m accept-line; C-n next-history; C-p previous-history; "
    "C-q quoted-insert; C-r reverse-search-history; C-s forward-search-history; "
    "C-t transpose-chars; C-u unix-line-discard; C-v quoted-insert; C-w unix-word-rubout; "
    "C-y yank; C-_ the vi undo command; SPC forward-char; # insert-comment; $ end-of-line; "
    "% vi-match; & vi-tilde-expand; * vi-complete; + next-history; , vi-char-search; "
    "- previous-history; . vi-redo; / vi-search; 0 beginning-of-line; 1 through 9 vi-arg-digit; "
    "; vi-char-search; = vi-complete; ? vi-search; A vi-append-eol; B vi-prev-word; "
    "C vi-change-to; D vi-delete-to; E vi-end-word; F vi-char-search; G vi-fetch-history; "
    "I vi-insert-beg; N vi-search-again; P vi-put; R vi-replace; S vi-subst; T vi-char-search; "
    "U revert-line; W vi-next-word; X backward-delete-char; Y vi-yank-to; \\ vi-complete; "
    "^ vi-first-print; _ vi-yank-arg; ` vi-goto-mark; a vi-append-mode; b vi-prev-word; "
    "c vi-change-to; d vi-delete-to; e vi-end-word; f vi-char-search; h backward-char; "
    "i vi-insertion-mode; j next-history; k previous-history; l forward-char; m vi-set-mark; "
    "n vi-search-again; p vi-put; r vi-change-char; s vi-subst; t vi-char-search; "
    "u the vi undo command; w vi-next-word; x vi-delete; y vi-yank-to; | vi-column; "
    "~ vi-change-case";

// Control keys that insert themselves are given as comma lists between the keys with commands of
// their own. NUL is left out, so the test expects it to be unbound.
const char vi_insert_text[] =
    "C-a, C-b, C-c self-insert; C-d vi-eof-maybe; C-e, C-f, C-g self-insert; "
    "C-h backward-delete-char; C-i complete; C-j accept-line; C-k, C-l self-insert; "
    "C-m accept-line; C-n, C-o, C-p, C-q self-insert; C-r reverse-search-history; "
    "C-s forward-search-history; C-t transpose-chars; C-u unix-line-discard; C-v quoted-insert; "
    "C-w unix-word-rubout; C-x self-insert; C-y yank; C-z self-insert; ESC vi-movement-mode; "
    "C-\\, C-], C-^ self-insert; C-_ the vi undo command; SPC through ~ self-insert; "
    "DEL backward-delete-char; 128 through 255 self-insert";

// The names of the table, in its order.
const char command_names_text[] =
    "accept-line arrow-key-prefix backward-byte backward-char backward-delete-char backward-word "
    "beginning-of-history beginning-of-line capitalize-word character-search "
    "character-search-backward clear-screen delete-char delete-char-or-list "
    "delete-horizontal-space digit-argument do-lowercase-version downcase-word "
    "kelvo-editing-mode end-of-history end-of-line exchange-point-and-mark "
    "forward-backward-delete-char forward-byte forward-char forward-word insert-comment "
    "next-history overwrite-mode previous-history quoted-insert redraw-current-line self-insert "
    "set-mark tab-insert transpose-chars transpose-words universal-argument upcase-word "
    "vi-editing-mode "
    "complete insert-completions menu-complete possible-completions "
    "backward-kill-line backward-kill-word copy-backward-word copy-forward-word "
    "copy-region-as-kill kill-whole-line kill-line kill-region kill-word paste-from-clipboard "
    "unix-line-discard unix-word-rubout yank yank-last-arg yank-nth-arg yank-pop "
    "revert-line undo call-last-kbd-macro end-kbd-macro start-kbd-macro abort tilde-expand "
    "tty-status dump-functions dump-macros dump-variables re-read-init-file "
    "forward-search-history history-search-backward history-search-forward "
    "non-incremental-forward-search-history non-incremental-reverse-search-history "
    "non-incremental-forward-search-history-again non-incremental-reverse-search-history-again "
    "reverse-search-history "
    "vi-append-eol vi-append-mode vi-arg-digit vi-back-to-indent vi-bWord vi-bword "
    "vi-change-case vi-change-char vi-change-to vi-char-search vi-column vi-complete vi-delete "
    "vi-delete-to vi-eWord vi-end-word vi-eof-maybe vi-eword vi-fWord vi-fetch-history "
    "vi-first-print vi-fword vi-goto-mark vi-insert-beg vi-insertion-mode vi-match "
    "vi-movement-mode vi-next-word vi-overstrike vi-overstrike-delete vi-prev-word vi-put "
    "vi-redo vi-replace vi-search vi-search-again vi-set-mark vi-subst vi-tilde-expand "
    "vi-yank-arg vi-yank-to";

// Turns one key of the description into its slot index. The named keys are compared before the
// numeric case, because std::stoi would throw on a word such as ESC.
int key_code(std::string token)
{
  // Drops the six characters of the remark, so that "C-i (TAB)" is read as C-i.
  if (token.ends_with(" (TAB)"))
    token.resize(token.size() - 6);
  if (token == "NUL")
    return 0;
  if (token == "ESC")
    return 27;
  if (token == "SPC")
    return 32;
  if (token == "DEL")
    return 127;
  // A control key is the low five bits of its character: C-i is 0x69 & 0x1f = 9, and C-_ is 0x5f &
  // 0x1f = 31.
  if (token.size() == 3 && token.starts_with("C-"))
    return token[2] & 0x1f;
  // Only longer tokens are decimal codes, such as 128. A single digit is the key itself, so "0"
  // gives 48 and not 0.
  if (token.size() > 1)
    return std::stoi(token);
  // The cast keeps a byte above 127 from becoming a negative index where char is signed.
  return static_cast<unsigned char>(token[0]);
}

// What each key is bound to: a command name, "keymap:NAME", or "vi-undo".
std::map<int, std::string> parse_bindings(const std::string &text)
{
  std::map<int, std::string> bindings;
  std::size_t start = 0;
  while (start < text.size()) {
    // Searching from start + 1 lets an item begin with a semicolon. For "; vi-char-search; =
    // vi-complete" the first semicolon is the key, and the match is the separator after the
    // command name.
    std::size_t end = text.find("; ", start + 1);
    std::string item = text.substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? text.size() : end + 2;
    std::string target;
    std::string keys;
    // These targets contain spaces, so the split at the last space further down would cut them
    // wrongly: "C-x the kelvo-ctlx keymap" would give the target "keymap". They are taken off the
    // end as a whole first.
    for (const char *special : {" the kelvo-ctlx keymap", " the kelvo-meta keymap",
                                " the vi undo command"}) {
      if (item.ends_with(special)) {
        keys = item.substr(0, item.size() - std::strlen(special));
        // Both keymap names are ten characters long and start after " the ", at index 5, so one
        // substr serves both and gives "keymap:kelvo-ctlx" or "keymap:kelvo-meta", the form
        // binding_of returns.
        target = std::string(special).find("keymap") != std::string::npos
                     ? "keymap:" + std::string(special).substr(5, 10)
                     : "vi-undo";
      }
    }
    if (target.empty()) {
      // Command names have no spaces, but the keys may: "C-i (TAB) complete" must split before
      // "complete", so the last space is the one to use.
      std::size_t space = item.rfind(' ');
      keys = item.substr(0, space);
      target = item.substr(space + 1);
    }
    // A range includes both ends; "SPC through ~" fills 32 to 126. The + 9 skips " through " with
    // its two spaces.
    std::size_t through = keys.find(" through ");
    if (through != std::string::npos) {
      int first = key_code(keys.substr(0, through));
      int last = key_code(keys.substr(through + 9));
      for (int key = first; key <= last; key++)
        bindings[key] = target;
      continue;
    }
    // A single key is a list of one and takes one pass. The comma key is read correctly because
    // its text is just ",", with no space after it, so the search for ", " finds nothing.
    std::size_t from = 0;
    for (;;) {
      std::size_t comma = keys.find(", ", from);
      bindings[key_code(keys.substr(from, comma == std::string::npos ? comma : comma - from))] =
          target;
      if (comma == std::string::npos)
        break;
      from = comma + 2;
    }
  }
  return bindings;
}

// Goes from function back to name by a linear search, so if two entries shared a function the
// earlier name would be reported.
std::string name_of_command(bindable_command_fn command)
{
  // The vi undo command has no entry in the table and needs a name made up for the tests;
  // parse_bindings uses the same one.
  if (command == tq_cmd_vi_undo)
    return "vi-undo";
  for (int i = 0; i < tq_command_name_count; i++)
    if (tq_command_name_table[i].command == command)
      return tq_command_name_table[i].name;
  // A command that is bound but has no name must not look like an unbound key, which is the empty
  // string, so it gets text that no description contains.
  return "?";
}

// Puts a slot into the same text form that parse_bindings produces, so the two can be compared as
// strings. A keymap slot must point to one of the named keymaps: for others keymap_name_of returns
// null, which cannot be appended to a string.
std::string binding_of(const keymap_slot &slot)
{
  if (slot.kind == SLOT_KEYMAP)
    return std::string("keymap:") + keymap_name_of(slot.keymap);
  if (slot.kind == SLOT_MACRO)
    return "macro";
  // A command slot with a null function is how an unbound key is stored.
  return slot.command ? name_of_command(slot.command) : "";
}

TEST(keymaps, every_default_binding)
{
  struct keymap_case {
    const char *name;
    const keymap_table *map;
    const char *text;
  };
  const keymap_case cases[] = {
      {"kelvo-standard", &kelvo_standard_keymap, kelvo_standard_text},
      {"kelvo-meta", &kelvo_meta_keymap, kelvo_meta_text},
      {"kelvo-ctlx", &kelvo_ctlx_keymap, kelvo_ctlx_text},
      {"vi-move", &vi_move_keymap, vi_move_text},
      {"vi-insert", &vi_insert_keymap, vi_insert_text},
  };
  for (const keymap_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::string> wanted = parse_bindings(c.text);
    // Covers the 256 byte values and the extra slot 256. No description reaches that one, so it
    // must be empty in all five keymaps.
    for (int key = 0; key < 257; key++) {
      // Asking count first keeps operator[] from adding entries for keys the description does not
      // mention.
      std::string expected = wanted.count(key) ? wanted[key] : "";
      EXPECT_EQ(binding_of(c.map->slots[key]), expected) << "key " << key;
    }
  }
}

TEST(keymaps, the_table_of_command_names)
{
  std::istringstream words(command_names_text);
  std::vector<std::string> names;
  for (std::string word; words >> word;)
    names.push_back(word);
  // Both sizes are asserted before the loop, because it indexes the two lists side by side and
  // would run past the shorter one.
  ASSERT_EQ(names.size(), 121u);
  ASSERT_EQ(tq_command_name_count, 121);
  for (int i = 0; i < tq_command_name_count; i++) {
    EXPECT_EQ(names[static_cast<std::size_t>(i)], tq_command_name_table[i].name);
    // Looking the name up must lead to the function of this same entry, so an earlier entry with
    // an equal name and another function would show here.
    EXPECT_EQ(tq_named_command(names[static_cast<std::size_t>(i)].c_str()),
              tq_command_name_table[i].command)
        << names[static_cast<std::size_t>(i)];
  }
  // Names are matched without regard to case.
  EXPECT_EQ(tq_named_command("SELF-INSERT"), tq_cmd_self_insert);
  EXPECT_EQ(tq_named_command("no-such-command"), nullptr);
  EXPECT_EQ(tq_named_command(nullptr), nullptr);

  // The table is grouped by kind, with abort far from the front, so this list has to be put in
  // order separately. The order is by bytes, in which capitals come first: vi-bWord stands before
  // vi-bword.
  std::vector<const char *> sorted = command_table_sorted_names();
  EXPECT_EQ(sorted.size(), 121u);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const char *a, const char *b) {
    return std::strcmp(a, b) < 0;
  }));
}

// Several names may choose one keymap, but the way back gives a single name: the vi-move keymap
// answers to vi, vi-command and vi-move and is reported as vi. A keymap made at run time has no
// name and gives null.
TEST(keymaps, names_of_keymaps)
{
  EXPECT_EQ(keymap_by_name("kelvo"), &kelvo_standard_keymap);
  EXPECT_EQ(keymap_by_name("KELVO-STANDARD"), &kelvo_standard_keymap);
  EXPECT_EQ(keymap_by_name("kelvo-meta"), &kelvo_meta_keymap);
  EXPECT_EQ(keymap_by_name("kelvo-ctlx"), &kelvo_ctlx_keymap);
  EXPECT_EQ(keymap_by_name("vi-command"), &vi_move_keymap);
  EXPECT_EQ(keymap_by_name("vi"), &vi_move_keymap);
  EXPECT_EQ(keymap_by_name("vi-move"), &vi_move_keymap);
  EXPECT_EQ(keymap_by_name("vi-insert"), &vi_insert_keymap);
  EXPECT_EQ(keymap_by_name("emacsish"), nullptr);
  EXPECT_STREQ(keymap_name_of(&vi_move_keymap), "vi");
  EXPECT_STREQ(keymap_name_of(&kelvo_standard_keymap), "kelvo");
  std::unique_ptr<keymap_table> other = keymap_new_empty();
  EXPECT_EQ(keymap_name_of(other.get()), nullptr);
}

// Neither new keymap is a copy of a built-in one. The standard one inserts printable characters
// and deletes backward but leaves keys such as C-a and ESC unbound.
TEST(keymaps, new_keymaps)
{
  std::unique_ptr<keymap_table> empty = keymap_new_empty();
  std::unique_ptr<keymap_table> standard = keymap_new_standard();
  for (int key = 0; key < 257; key++) {
    std::string in_empty = binding_of(empty->slots[key]);
    std::string in_standard = binding_of(standard->slots[key]);
    EXPECT_EQ(in_empty, key >= 'A' && key <= 'Z' ? "do-lowercase-version" : "") << key;
    // Capitals fall in the range 32 to 126, so here they insert themselves, while in the empty
    // keymap they are do-lowercase-version. Key 9 is the tab, and 8 and 127 are the two deleting
    // keys.
    std::string wanted = (key >= 32 && key <= 126) || key == 9 || (key >= 128 && key <= 255)
                             ? "self-insert"
                         : key == 127 || key == 8 ? "backward-delete-char"
                                                   : "";
    EXPECT_EQ(in_standard, wanted) << key;
  }
}

TEST(keymaps, a_copy_shares_and_a_discard_frees)
{
  std::unique_ptr<keymap_table> map = keymap_new_empty();
  keymap_table *inner = keymap_new_sub_keymap();
  auto outer_text = std::make_shared<const std::string>("outer");
  auto inner_text = std::make_shared<const std::string>("inner");
  // The weak pointers watch the macro texts without keeping them alive. The shared pointers are
  // moved into the slots below, which leaves the slots as the sole owners, so expiry shows exactly
  // when a slot lets go.
  std::weak_ptr<const std::string> outer_alive = outer_text;
  std::weak_ptr<const std::string> inner_alive = inner_text;
  map->slots['m'] = keymap_slot{SLOT_MACRO, nullptr, nullptr, std::move(outer_text)};
  inner->slots['n'] = keymap_slot{SLOT_MACRO, nullptr, nullptr, std::move(inner_text)};
  map->slots['k'] = keymap_slot{SLOT_KEYMAP, nullptr, inner, nullptr};
  // A circle of keymaps is discarded once.
  inner->slots['z'] = keymap_slot{SLOT_KEYMAP, nullptr, map.get(), nullptr};

  // The copy is shallow: its slots point to the same sub-keymap and the same macro string, which
  // the pointer comparisons below check.
  std::unique_ptr<keymap_table> copy = keymap_copy(map.get());
  EXPECT_EQ(copy->slots['k'].keymap, inner);
  EXPECT_EQ(copy->slots['m'].macro.get(), map->slots['m'].macro.get());

  // Empties the slots of map and of the keymaps reached from it, but leaves the tables themselves
  // readable, as the next two checks need. The unique_ptr still owns map afterwards.
  keymap_discard(map.get());
  EXPECT_EQ(binding_of(map->slots['m']), "");
  EXPECT_EQ(binding_of(inner->slots['n']), "");
  EXPECT_TRUE(inner_alive.expired()) << "the sub-keymap is discarded too";
  EXPECT_FALSE(outer_alive.expired()) << "the copy still shares the outer text";
  // The slot in the copy was the last owner of the outer text, so destroying the copy releases it.
  copy.reset();
  EXPECT_TRUE(outer_alive.expired());
  EXPECT_TRUE(inner_alive.expired());
  // A null keymap is accepted and nothing happens.
  keymap_discard(nullptr);
}

TEST(keymaps, a_command_the_application_defines)
{
  // tq_define_command changes kelvo_standard_keymap and the list of names, which other tests
  // compare in full. The work therefore goes through run_in_child, and results come back as report
  // strings instead of being checked on the spot.
  std::vector<std::string> reports = run_in_child([] {
    bindable_command_fn command = [](int, int) { return 0; };
    // C-o has no entry in the standard description, so the key is free before this call and the
    // binding seen below must come from it.
    tq_define_command("operate-and-get-next", command, tq_control('o'));
    // A key of -1 adds the name without binding anything.
    tq_define_command("no-key-of-its-own", command, -1);
    report(kelvo_standard_keymap.slots[tq_control('o')].command == command ? "bound" : "unbound");
    report(tq_named_command("OPERATE-AND-GET-NEXT") == command ? "named" : "not named");
    std::vector<const char *> sorted = command_table_sorted_names();
    auto at = std::find_if(sorted.begin(), sorted.end(), [](const char *name) {
      return std::strcmp(name, "operate-and-get-next") == 0;
    });
    // The new name must stand between its neighbours and not at the end of the list. Built-in
    // names such as overwrite-mode sort after it, so at[1] is an element; the test against begin()
    // does the same for at[-1].
    bool in_order = at != sorted.end() && at != sorted.begin() &&
                    std::strcmp(at[-1], "operate-and-get-next") < 0 &&
                    std::strcmp(at[1], "operate-and-get-next") > 0;
    // The 121 built-in names and the two defined above make 123. The list was taken before
    // self-insert is defined again below, so that one is not counted.
    report(std::to_string(sorted.size()) + (in_order ? " in order" : " out of order"));
    // An application's name never hides a built-in one.
    tq_define_command("self-insert", command, -1);
    report(tq_named_command("self-insert") == tq_cmd_self_insert ? "built-in first" : "hidden");
  });
  EXPECT_EQ(reports, (std::vector<std::string>{"bound", "named", "123 in order",
                                               "built-in first"}));
}

}  // namespace
