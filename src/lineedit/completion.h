// Completion inside the editor: match lists, the driver the completion
// commands run, and the listing of matches.  Private to src/lineedit/.
#pragma once

#include "lineedit/editor.h"

#include <string>
#include <vector>

// The completion kinds, also left in tq_completion_kind for a generator.
enum : int {
  COMPLETE_INSERT = '\t',
  COMPLETE_LIST = '?',
  COMPLETE_INSERT_ALL = '*',
  COMPLETE_INSERT_AND_LIST = '!',
  COMPLETE_MENU = '%',
};
// How an inserted match is quoted: alone, or as one of several.
enum : int { SINGLE_MATCH = 1, MULTIPLE_MATCHES = 2 };

// One completion of KIND at the cursor; 0, or 1 for an unknown kind.
int tq_completion_driver(int kind);
// The kind the complete command runs after COMMAND: a list when COMMAND
// was a completion that changed nothing.
int tq_completion_kind_for(bindable_command_fn command);

// Every match GENERATOR gives for TEXT, with element 0 the text they have
// in common; empty when there is none.
completion_list tq_collect_matches(const char *text, completion_entry_fn generator);
// The matches of LIST (elements 1..) sorted as the locale orders them,
// each text once; a single match equal to element 0 goes.
void tq_drop_equal_matches(completion_list &list);
// Element 0 of LIST from its matches (elements 1..), TYPED being the text
// they completed; a list of one match becomes that match alone.
void tq_find_common_prefix(completion_list &list, const std::string &typed);

// Lists the matches below the line (asking first when there are many)
// and draws the line again.
void tq_show_matches(const completion_list &list);
// COUNT matches (elements 1..) in columns LONGEST + 2 wide.
void tq_list_matches_in_columns(const completion_list &list, int count, int longest);
// Reads y/n: 1 yes, 0 no; with PAGER also 2 for one more line.
int tq_ask_yes_no(int pager);
