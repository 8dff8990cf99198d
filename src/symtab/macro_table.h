// Macro tables: the C preprocessor macros of one compilation unit, as its
// debugging information replays them.  A dictionary holds the unit's
// inclusion tree and, for each macro name, every definition with the range
// of source positions where it is in force.  Lookups ask what a name means
// at a position (a file of the tree and a line in it).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct obstack;
struct bcache;
struct splay_map;
struct line_location;

struct macro_dictionary;

// One file of the inclusion tree.  The files a file #includes form a list
// in increasing order of include_line, no two on one line.
struct macro_source {
  macro_dictionary *dictionary;
  const char *file_name;
  macro_source *includer;  // null for the unit's main file
  int include_line;        // the line of includer holding the #include
  macro_source *first_included;
  macro_source *next_sibling;
};

struct macro_dictionary {
  struct obstack *obstack;  // null: every record comes from the heap
  struct bcache *bcache;    // null: strings are heap copies
  macro_source *main_source;
  splay_map *macro_map;  // macro_scope_key -> macro_body, by compare_keys
};

enum macro_kind : int { macro_object_like = 0, macro_function_like = 1 };

// Where one definition is in force: from its start to an #undef, or to the
// end of the unit when end_source is null.
// The lines follow the pointers, so that no padding comes between them.
struct macro_scope_key {
  macro_dictionary *dictionary;
  const char *name;
  macro_source *start_source;
  macro_source *end_source;
  int start_line;
  int end_line;
};

struct macro_body {
  macro_dictionary *dictionary;
  int kind;
  int param_count;
  const char *const *param_names;
  const char *replacement_list;
};

// A place to look macros up: a file of a unit's tree and a line in it.
// Heap records; callers free what the functions below hand them.
struct macro_position {
  macro_source *source;
  int line;
};

macro_dictionary *new_macro_dictionary(obstack *ob, bcache *cache);
// Heap dictionaries only: an obstack's dictionary goes with its obstack.
void free_macro_dictionary(macro_dictionary *dictionary);

macro_source *macro_set_main(macro_dictionary *dictionary, const char *file_name);
macro_source *macro_main(macro_dictionary *dictionary);
macro_source *add_macro_include(macro_source *source, int line, const char *file_name);
macro_source *find_included_source(macro_source *source, const char *name);

void define_object_macro(macro_source *source, int line, const char *name,
                         const char *replacement);
void define_function_macro(macro_source *source, int line, const char *name, int param_count,
                           const char *const *param_names, const char *replacement);
void undefine_macro(macro_source *source, int line, const char *name);

macro_body *lookup_macro_body(macro_source *source, int line, const char *name);
// The file where the definition in force was made (its line in *LINE).
macro_source *macro_definition_position(macro_source *source, int line, const char *name,
                                        int *definition_line);

// Negative, 0 or positive as (FILE1, LINE1) is before, at or after
// (FILE2, LINE2); a null file is the end of the unit.
int compare_locations(macro_source *file1, int line1, macro_source *file2, int line2);

// ------------------------------------------------ replaying definitions

// Texts as the dictionary keeps them: interned in its bcache, or heap copies.
const char *intern_macro_text(macro_dictionary *dictionary, const char *text);
const char *const *intern_macro_names(macro_dictionary *dictionary, int count,
                                      const char *const *names);
// A body for definitions replayed from a log, interned in D's bcache from
// NAME-less parts already interned there (PARAM_NAMES only when KIND is
// function-like).  Every dictionary of that bcache that replays the
// definition shares it, so no one dictionary owns it: its dictionary is
// null, and it goes with the bcache.
const macro_body *new_shared_macro_body(macro_dictionary *dictionary, int kind, int param_count,
                                        const char *const *param_names,
                                        const char *replacement);
// As define_object_macro or define_function_macro, in a dictionary with a
// bcache, for NAME already interned in it and a body new_shared_macro_body
// made for the same bcache.
void define_shared_macro(macro_source *source, int line, const char *name,
                         const macro_body *body);

// One definition as the text of its debugging information gave it (the
// TEXT_LENGTH bytes at TEXT_OFFSET in its file's log), with its name
// interned in the objfile's macro cache and its body shared through it.
struct logged_macro_definition {
  std::size_t text_offset;
  std::size_t text_length;
  int line;
  const char *name;
  const macro_body *body;
};

// The definitions each file made the first time one of an objfile's units
// opened it, in order, while each text was sound.  Every unit that
// includes a header replays the same texts, so a reader compares each text
// with the log and takes the parts from there instead of parsing and
// interning it again.  Keyed by the file's interned name; it lives as long
// as the macro cache its parts are interned in.  A file's texts lie end to
// end in one string, in the order they are replayed, so that comparing a
// unit's texts with them reads memory in order.
struct logged_macro_file {
  std::vector<logged_macro_definition> definitions;
  std::string texts;
  // The entries of the first LEADING_COUNT definitions as the section held
  // them, when the file began with nothing else: a unit whose bytes there
  // are the same replays them all after one comparison.
  std::string leading_entries;
  std::size_t leading_count = 0;
  // The first ORDERED_COUNT definitions by name, made when first needed;
  // empty when two of them share a name.
  std::vector<std::uint32_t> leading_order;
  std::size_t ordered_count = 0;
};

// Defines the leading definitions of LOG in SOURCE at once, as
// define_shared_macro on each in turn would, when that is sure to define
// them all without a complaint: their names are distinct, no definition of
// any of them is in SOURCE's dictionary, and the dictionary holds no more
// definitions than they are.  False when it did nothing.
bool define_leading_macros(macro_source *source, logged_macro_file &log);

struct macro_definition_log {
  std::unordered_map<const char *, logged_macro_file> files;
};

// Every definition in key order (name, then start), for dumps and tests.
// A non-zero result of VISIT stops the walk.
int for_each_macro_definition(macro_dictionary *dictionary,
                              int (*visit)(const macro_scope_key *key, const macro_body *body,
                                           void *data),
                              void *data);

// The position of a line location, of the program's current place, and
// the lookup handed to the expander (its argument a macro_position).
macro_position *macro_position_for_line(const line_location &location);
macro_position *default_macro_position();
macro_body *lookup_macro_at_position(const char *name, void *position);

// ------------------------------------------------------------ expansion

using macro_lookup_fn = macro_body *(*)(const char *name, void *data);

// A new heap string: TEXT with every macro invocation expanded.
char *expand_macros_fully(const char *text, macro_lookup_fn lookup, void *data);
// When the first token at *TEXT invokes a macro: its expansion (a heap
// string) with *TEXT moved past the invocation; else null, *TEXT unchanged.
char *expand_next_macro_token(const char **text, macro_lookup_fn lookup, void *data);
[[noreturn]] void expand_macros_once(const char *text, macro_lookup_fn lookup, void *data);

