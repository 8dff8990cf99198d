// The symbol-table builder: readers add symbols to pending lists, open and
// close scopes and record lines per sub-file; end_symtab turns one unit
// into blocks, one shared blockvector and a symtab per source file.  Blocks
// and symtabs live on the objfile's symbol obstack, sub-files on the heap.

#include "symtab/buildsym.h"

#include "arch/arch.h"
#include "core/bcache.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "core/pager.h"
#include "languages/languages.h"
#include "support/obstack.h"
#include "symtab/line_locations.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "symtab/symfile.h"
#include "values/types.h"

#include <algorithm>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

// Collects what a debug-information reader finds in one compilation unit, then turns it into
// permanent blocks and symtabs. Symbols gather in chunked pending lists; push_lexical_context sets
// the current lists aside, and close_block turns one list into a block and links it into
// pending_block_list behind the blocks nested in it. Line rows gather per sub-file at the same
// time. A unit starts with begin_symtab and finishes with end_symtab, which closes the file and
// global lists last and gives one blockvector to each symtab. The state is global, so only one
// unit can be under construction at a time. The lookups at the end search finished blockvectors by
// address.
pending_symbol_chunk *free_symbol_chunks;
pending_symbol_chunk *file_symbol_list;
pending_symbol_chunk *global_symbol_list;
pending_symbol_chunk *local_symbol_list;
pending_symbol_chunk *param_symbol_list;
// Newest block first, with an enclosing block behind the blocks nested in it. make_blockvector
// relies on this order when it reverses the list.
pending_block_link *pending_block_list;
lexical_context *lexical_context_stack;
int context_stack_depth;
// The storage lexical_context_stack points into.
symtab_end_support stabs_symtab_end_support = {nullptr, nullptr};

// Grows but does not shrink: slots at and above context_stack_depth stay allocated and are
// overwritten by later pushes.
static std::vector<lexical_context> context_stack_storage;
source_subfile *subfile_list;
// The records subfile_list links, oldest first.
static std::vector<std::unique_ptr<source_subfile>> unit_subfiles;
source_subfile *current_subfile;
// Holds borrowed pointers to sub-file names, so an entry is good only while its sub-file exists
// and keeps that name.
static std::vector<char *> subfile_name_stack;
// Borrowed from a sub-file's name, not a copy. It has to be repointed when that name is replaced
// and cleared when the sub-files are freed.
char *last_source_file_name;
core_addr last_source_start_address;
// Set when the unit's first line table is allocated. It makes end_symtab build a blockvector even
// for a unit that has lines but no symbols.
int have_line_numbers;
int within_function;
unsigned char compiled_by_jov;
macro_dictionary *pending_macro_table;

namespace {

constexpr int initial_line_vector_rows = 1000;
constexpr std::size_t initial_context_stack_capacity = 10;

// Room for one more context: 10 at first, then twice as many.
void make_context_room()
{
  // Checked before the depth goes up, so slot [depth] exists when the caller takes it. The size
  // runs 10, 20, 40 and so on.
  std::size_t depth = static_cast<std::size_t>(context_stack_depth);
  if (context_stack_storage.empty() || depth == context_stack_storage.size())
    context_stack_storage.resize(
        std::max(initial_context_stack_capacity, 2 * context_stack_storage.size()));
  // A resize may move the storage, so the public pointer is refreshed here, and a context pointer
  // obtained earlier may be stale after a push.
  lexical_context_stack = context_stack_storage.data();
}

// Closes every open context without a block: the lists each one saved go
// back to the free list.
void recycle_open_contexts()
{
  for (int i = 0; i < context_stack_depth; i++) {
    recycle_symbol_chunks(lexical_context_stack[i].locals);
    recycle_symbol_chunks(lexical_context_stack[i].params);
  }
  context_stack_depth = 0;
}

// Forgets the unit's sub-files, freeing them.
void free_subfiles()
{
  unit_subfiles.clear();
  subfile_list = nullptr;
  current_subfile = nullptr;
}

// Calls F on every symbol of LIST, chunks newest first, each chunk from its
// last symbol down.
template <typename F> void for_each_pending_newest_first(pending_symbol_chunk *list, F f)
{
  for (pending_symbol_chunk *chunk = list; chunk; chunk = chunk->next)
    for (int i = chunk->count - 1; i >= 0; i--)
      f(chunk->symbol_slots[i]);
}

// close_block sizes its symbol array from this total, so it must agree with what
// for_each_pending_newest_first visits; both go by each chunk's count.
int count_pending(pending_symbol_chunk *list)
{
  int count = 0;
  for (pending_symbol_chunk *chunk = list; chunk; chunk = chunk->next)
    count += chunk->count;
  return count;
}

void free_chunk_chain(pending_symbol_chunk *list)
{
  while (list) {
    // The link is read before the delete, since it lives inside the chunk being freed.
    pending_symbol_chunk *next = list->next;
    delete list;
    list = next;
  }
}

// A function's name as the "demangle" setting prints it.
const char *printed_name(const symbol *sym)
{
  return demangle ? symbol_readable_name(sym) : sym->name;
}

// The format attribute lets the compiler check each call's arguments against its format string, as
// it does for printf.
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));
void complain(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  vcomplaint(&symfile_complaints, nullptr, 0, format, args);
  va_end(args);
}

// A function type without parameter fields gets one per argument symbol of
// its block, in block order.
void give_function_type_parameters(symbol *function, block *blk)
{
  // A type that already has fields is left as it is. Otherwise one pass counts the arguments to
  // size the array and a second fills it, so both must use the same test. The slots are read
  // directly, which works because a function's block has one symbol per slot and no hash chains.
  type *ftype = function->type;
  if (!ftype || type_nfields(ftype) != 0)
    return;
  int count = 0;
  for (int i = 0; i < blk->nsyms; i++)
    if (is_argument_class(blk->syms[i]->aclass))
      count++;
  if (count == 0)
    return;
  // The function type's own storage: its objfile's, or the heap arena of
  // types without one, which owns what it hands out.
  auto *fields = type_storage_new<type_field>(type_objfile(ftype), static_cast<std::size_t>(count));
  int next = 0;
  for (int i = 0; i < blk->nsyms; i++)
    if (is_argument_class(blk->syms[i]->aclass))
      fields[next++].field_type = blk->syms[i]->type;
  ftype->core->nfields = static_cast<std::int16_t>(count);
  ftype->core->fields = fields;
}

}  // namespace

// Only the head chunk has room: when it holds pending_chunk_size symbols, a new one is put in
// front. Symbol 101 therefore starts a second chunk, and the list runs from the newest chunk to
// the oldest. Symbols whose name begins with '#' are dropped.
void add_pending_symbol(symbol *sym, pending_symbol_chunk **list)
{
  if (sym->name && sym->name[0] == '#')
    return;
  if (!*list || (*list)->count == pending_chunk_size) {
    pending_symbol_chunk *chunk;
    if (free_symbol_chunks) {
      chunk = free_symbol_chunks;
      free_symbol_chunks = chunk->next;
    } else {
      chunk = new pending_symbol_chunk;
    }
    chunk->next = *list;
    // A chunk from the free list still carries the count of its last use.
    chunk->count = 0;
    *list = chunk;
  }
  (*list)->symbol_slots[(*list)->count++] = sym;
}

// Searches from the newest symbol back, so a later symbol hides an earlier one of the same name.
// NAME need not end at LENGTH: with "count:x" and length 5, "count" matches but "counter" does
// not, because its sixth character is not the terminator.
symbol *find_pending_symbol(pending_symbol_chunk *list, const char *name, int length)
{
  symbol *found = nullptr;
  for (pending_symbol_chunk *chunk = list; chunk && !found; chunk = chunk->next)
    for (int i = chunk->count - 1; i >= 0; i--) {
      symbol *sym = chunk->symbol_slots[i];
      if (std::strncmp(sym->name, name, length) == 0 && sym->name[length] == '\0') {
        found = sym;
        // This leaves only the inner loop; the test of found in the outer loop ends the search.
        break;
      }
    }
  return found;
}

// Splices the whole chain onto the front of the free list without touching the symbols. The chunks
// may be handed out again by the next add_pending_symbol, so the caller must drop its own pointer
// to LIST.
void recycle_symbol_chunks(pending_symbol_chunk *list)
{
  if (!list)
    return;
  pending_symbol_chunk *last = list;
  while (last->next)
    last = last->next;
  last->next = free_symbol_chunks;
  free_symbol_chunks = list;
}

// Adds the symbols one by one instead of linking the chunks across, so the target's chunks fill up
// in the usual way. A null or empty source changes nothing.
void merge_symbol_lists(pending_symbol_chunk **source, pending_symbol_chunk **target)
{
  if (!source || !*source)
    return;
  // Oldest first, so that the target keeps the order the symbols came in.
  std::vector<symbol *> symbols;
  // The walk yields newest first, so reading the vector backwards gives the order of arrival.
  for_each_pending_newest_first(*source, [&](symbol *sym) { symbols.push_back(sym); });
  for (auto it = symbols.rbegin(); it != symbols.rend(); ++it)
    add_pending_symbol(*it, target);
  recycle_symbol_chunks(*source);
  *source = nullptr;
}

// The result lies in 0 to 126, for tables of 127 buckets.
unsigned pending_name_hash(const char *name)
{
  return bcache_hash_bytes(name, std::strlen(name)) % 127u;
}

// The current local and parameter lists move into the context and start again empty, so the inner
// scope collects only its own symbols. The returned pointer holds until a later push, which may
// move the stack.
lexical_context *push_lexical_context(int depth, core_addr start)
{
  make_context_room();
  lexical_context *context = &lexical_context_stack[context_stack_depth++];
  context->depth = depth;
  context->locals = local_symbol_list;
  context->params = param_symbol_list;
  // Marks where the block list stood on entry; whatever is later linked in front of it was closed
  // inside this scope.
  context->old_blocks = pending_block_list;
  context->start_addr = start;
  context->end_addr = 0;
  context->name = nullptr;
  local_symbol_list = nullptr;
  param_symbol_list = nullptr;
  return context;
}

// The context returned is the slot just given up: it stays readable until the next push reuses it.
// The saved lists are not put back here; the caller must restore or recycle them.
lexical_context *pop_context()
{
  wyr_assert(context_stack_depth > 0);
  return &lexical_context_stack[--context_stack_depth];
}

// With AFTER, the link goes behind it, which is how an outer block lands behind its inner ones;
// without, it becomes the new head. The link lives on the symbol obstack and is not freed
// separately.
void record_pending_block(objfile *file, block *blk, pending_block_link *after)
{
  auto *link = static_cast<pending_block_link *>(
      obstack_take(&file->symbol_obstack, sizeof(pending_block_link)));
  link->block = blk;
  if (after) {
    link->next = after->next;
    after->next = link;
  } else {
    link->next = pending_block_list;
    pending_block_list = link;
  }
}

void forget_pending_blocks()
{
  pending_block_list = nullptr;
}

// Turns *LIST into a block, recycles its chunks and becomes the parent of the blocks closed since
// OLD_BLOCKS that have none yet. With a FUNCTION the symbols keep their order, which gives the
// parameter order; without one they are hashed by name. A null OLD_BLOCKS means the whole pending
// list.
block *close_block(symbol *function, pending_symbol_chunk **list, pending_block_link *old_blocks,
                   core_addr start, core_addr end, objfile *file)
{
  int count = count_pending(*list);
  // A hashed block gets about one bucket per five symbols: 12 symbols give 12 / 5 + 1 = 3. The
  // added 1 keeps the count above zero for an empty list, so the modulo below cannot divide by
  // zero.
  int slots = function ? count : count / 5 + 1;
  std::size_t bytes = sizeof(block) + sizeof(symbol *) * slots;
  auto *blk = static_cast<block *>(obstack_take(&file->symbol_obstack, bytes));
  // Bucket heads must start null, since each insertion links the new symbol to whatever the slot
  // holds.
  std::memset(blk, 0, bytes);
  blk->nsyms = slots;

  if (function) {
    // Filled from the top down because the walk is newest first. Of 150 symbols, the newest
    // chunk's 50 fill slots 149 to 100, and the older chunk's 100 fill 99 to 0.
    int at = count;
    for_each_pending_newest_first(*list, [&](symbol *sym) { blk->syms[--at] = sym; });
  } else {
    for_each_pending_newest_first(*list, [&](symbol *sym) {
      const char *name = sym->demangled_name ? sym->demangled_name : sym->name;
      unsigned bucket = name_hash_ignoring_blanks(name) % static_cast<unsigned>(slots);
      // Each symbol goes to the front of its chain, and the newest are inserted first, so a chain
      // ends up running from oldest to newest.
      sym->hash_next = blk->syms[bucket];
      blk->syms[bucket] = sym;
    });
  }

  blk->start = start;
  blk->end = end;
  blk->superblock = nullptr;
  blk->compiled_by_jov = compiled_by_jov;

  if (function) {
    function->value.block = blk;
    blk->function = function;
    blk->hashed = 0;
    give_function_type_parameters(function, blk);
  } else {
    blk->function = nullptr;
    blk->hashed = 1;
  }

  recycle_symbol_chunks(*list);
  *list = nullptr;

  // Done before the nested blocks are looked at, because they are clamped to this range and need
  // an end that is not below the start.
  if (blk->end < blk->start) {
    if (function)
      complain("block end address less than block start address in %s (patched it)",
               printed_name(function));
    else
      complain("block end address 0x%s less than block start address 0x%s (patched it)",
               hex_short(blk->end, 4), hex_short(blk->start, 4));
    blk->end = blk->start;
  }

  pending_block_link *last_visited = nullptr;
  for (pending_block_link *link = pending_block_list; link && link != old_blocks;
       link = link->next) {
    block *inner = link->block;
    // A block that already has a superblock was claimed by a closer scope and keeps it.
    if (!inner->superblock) {
      if (inner->start < blk->start || inner->end > blk->end) {
        if (function)
          complain("inner block not inside outer block in %s", printed_name(function));
        else
          complain("inner block (0x%s-0x%s) not inside outer block (0x%s-0x%s)",
                   hex_short(inner->start, 4), hex_short(inner->end, 4),
                   hex_short(blk->start, 4), hex_short(blk->end, 4));
        // The order of the four steps keeps start <= end within the outer range. In an outer
        // 0x100-0x200, an inner 0x80-0x250 becomes 0x100-0x200, 0x300-0x350 becomes the empty
        // 0x200-0x200, and 0x10-0x20 becomes 0x100-0x100.
        if (inner->start < blk->start)
          inner->start = blk->start;
        if (inner->start > blk->end)
          inner->start = blk->end;
        if (inner->end > blk->end)
          inner->end = blk->end;
        if (inner->end < inner->start)
          inner->end = inner->start;
      }
      inner->superblock = blk;
    }
    // Advances over already claimed blocks too, so that the new block goes behind everything
    // closed inside it.
    last_visited = link;
  }

  // With no nested blocks last_visited is null and the block becomes the head of the list.
  record_pending_block(file, blk, last_visited);
  return blk;
}

// Copies the pending list into an array in reverse and empties the list. Outer blocks sit behind
// their inner ones in the list, so here they come first.
blockvector *make_blockvector(objfile *file)
{
  int count = 0;
  for (pending_block_link *link = pending_block_list; link; link = link->next)
    count++;
  std::size_t bytes = sizeof(blockvector) + sizeof(block *) * count;
  auto *bv = static_cast<blockvector *>(obstack_take(&file->symbol_obstack, bytes));
  bv->nblocks = count;
  int at = count;
  for (pending_block_link *link = pending_block_list; link; link = link->next)
    bv->blocks[--at] = link->block;
  pending_block_list = nullptr;

  // blockvector_at_pc_in_section does a binary search on start addresses, so a block out of order
  // is worth a complaint. The vector is kept as it is.
  for (int i = 1; i < count; i++)
    if (bv->blocks[i]->start < bv->blocks[i - 1]->start)
      complain("block at %s out of order", local_hex_string_default(bv->blocks[i]->start));
  return bv;
}

// Steps 3 to 5 of choosing a sub-file's language: by extension, else the
// older sub-file's; C++ and Fortran spread over the unit's C sub-files.
static void deduce_subfile_language(source_subfile *subfile)
{
  // The sub-file must already be linked at the head of the list, because its next pointer supplies
  // the older neighbour.
  int by_name = language_of_file_name(subfile->name);
  subfile->language = by_name;
  source_subfile *older = subfile->next;
  if (subfile->language == 0 && older)
    subfile->language = older->language;
  // These two steps work in opposite directions: this one changes C sub-files already in the list,
  // and the last one lets a new C sub-file take the language of its older neighbour.
  if (by_name == 3 || by_name == 6)
    for (source_subfile *s = subfile_list; s; s = s->next)
      if (s->language == 2)
        s->language = by_name;
  if (subfile->language == 2 && older && (older->language == 3 || older->language == 6))
    subfile->language = older->language;
}

// Makes the named sub-file current, creating it at the head of the list if needed. Names are
// compared without regard to case and DIRNAME plays no part in the match, so a repeated name keeps
// its first record and directory.
void begin_subfile(const char *name, const char *dirname)
{
  for (source_subfile *s = subfile_list; s; s = s->next)
    if (s->name && strcasecmp(s->name, name) == 0) {
      current_subfile = s;
      return;
    }
  unit_subfiles.push_back(std::make_unique<source_subfile>());
  source_subfile *subfile = unit_subfiles.back().get();
  subfile->next = subfile_list;
  subfile_list = subfile;
  current_subfile = subfile;
  subfile->name = name ? strdup(name) : nullptr;
  subfile->dirname = dirname ? strdup(dirname) : nullptr;
  deduce_subfile_language(subfile);
}

// Handles a unit whose first name turned out to be a directory. A sub-file begun as "/src/app/"
// and then given "main.c" ends with dirname "/src/app/" and name "main.c". The old text changes
// role without being copied, and the language is worked out again from the new name.
void fix_subfile_names(source_subfile *subfile, const char *name)
{
  if (!subfile->dirname && subfile->name && *subfile->name &&
      subfile->name[std::strlen(subfile->name) - 1] == '/') {
    subfile->dirname = subfile->name;
    subfile->name = strdup(name);
    last_source_file_name = subfile->name;
    deduce_subfile_language(subfile);
  }
}

void rename_current_subfile(const char *name)
{
  if (current_subfile == nullptr)
    return;
  // NAME must not be this sub-file's own text, which is freed before the copy is made.
  std::free(current_subfile->name);
  current_subfile->name = strdup(name);
  last_source_file_name = current_subfile->name;
  deduce_subfile_language(current_subfile);
}

// Saves the pointer, not a copy. A current sub-file with a name is required, and anything else is
// an internal error, as is a pop without a matching push.
void push_subfile_name()
{
  if (!current_subfile || !current_subfile->name)
    report_internal_error(__FILE__, __LINE__, "failed internal consistency check");
  subfile_name_stack.push_back(current_subfile->name);
}

char *pop_subfile_name()
{
  if (subfile_name_stack.empty())
    report_internal_error(__FILE__, __LINE__, "failed internal consistency check");
  char *name = subfile_name_stack.back();
  subfile_name_stack.pop_back();
  return name;
}

// Appends a row to the sub-file's malloc'd table, creating it on first use. Rows stay in the order
// they arrive; any sorting waits for end_symtab.
void add_line_entry(source_subfile *subfile, int line, core_addr pc)
{
  if (line == 0xffff)
    return;
  if (!subfile->line_vector) {
    subfile->line_vector_length = initial_line_vector_rows;
    subfile->line_vector = static_cast<linetable *>(
        std::malloc(sizeof(linetable) + sizeof(linetable_row) * subfile->line_vector_length));
    subfile->line_vector->nitems = 0;
    have_line_numbers = 1;
  }
  // Doubles one row early: with room for 1000, the growth to 2000 comes when 999 rows are in use.
  if (subfile->line_vector->nitems + 1 >= subfile->line_vector_length) {
    subfile->line_vector_length *= 2;
    subfile->line_vector = static_cast<linetable *>(std::realloc(
        subfile->line_vector,
        sizeof(linetable) + sizeof(linetable_row) * subfile->line_vector_length));
  }
  linetable_row &row = subfile->line_vector->item[subfile->line_vector->nitems++];
  row.line = line;
  // The architecture strips any non-address bits from PC, so the table holds plain addresses.
  row.pc = wyrarch_addr_bits_remove(current_wyrarch, pc);
}

void set_subfile_debug_format(const char *text)
{
  if (!current_subfile)
    return;
  std::free(current_subfile->debugformat);
  current_subfile->debugformat = strdup(text);
}

// Clears what an earlier unit left behind, then opens the first sub-file. That sub-file stays the
// oldest in the list, which later makes its symtab the primary one.
void begin_symtab(const char *name, const char *dirname, core_addr start)
{
  last_source_file_name = nullptr;
  last_source_start_address = start;
  // What a reader left pending without ending its unit (a damaged symbol
  // table) makes no symtab; its chunks go back to the free list.
  recycle_symbol_chunks(file_symbol_list);
  file_symbol_list = nullptr;
  recycle_symbol_chunks(global_symbol_list);
  global_symbol_list = nullptr;
  within_function = 0;
  have_line_numbers = 0;
  // So do the lists that scopes left open had saved.
  recycle_open_contexts();
  // Makes sure lexical_context_stack points at real storage even before the first push.
  make_context_room();
  // Sub-files an abandoned unit left behind go now.
  free_subfiles();
  begin_subfile(name, dirname);
  last_source_file_name = current_subfile->name;
}

// Symtabs outlive the sub-files, whose texts are freed with them, so the strings are copied,
// terminator included, to the objfile's obstack.
static char *obstack_copy_text(obstack *ob, const char *text)
{
  std::size_t length = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(obstack_take(ob, length));
  std::memcpy(copy, text, length);
  return copy;
}

source_subfile::~source_subfile()
{
  std::free(name);
  std::free(dirname);
  std::free(line_vector);
  std::free(debugformat);
}

// Start addresses descend along the pending list.
static void sort_pending_blocks()
{
  // A bubble sort that exchanges the block pointers and leaves the links in place. Only a strictly
  // smaller start is moved, so blocks with equal starts keep inner before outer.
  bool swapped;
  do {
    swapped = false;
    for (pending_block_link *link = pending_block_list; link && link->next; link = link->next)
      if (link->block->start < link->next->block->start) {
        block *held = link->block;
        link->block = link->next->block;
        link->next->block = held;
        swapped = true;
      }
  } while (swapped);
}

// Finishes the unit in a fixed order: the open scope, the sort, the stabs hooks, the file and
// global blocks, then one symtab per sub-file. Returns the primary symtab, or null when there was
// nothing to record. The sub-files are freed either way.
symtab *end_symtab(core_addr end, objfile *file, int section)
{
  if (context_stack_depth > 0) {
    lexical_context *context = pop_context();
    // The scope still open ends with the unit, so END is used and not the context's own end
    // address.
    close_block(context->name, &local_symbol_list, context->old_blocks, context->start_addr,
                end, file);
    // What the contexts saved belongs to scopes that end with the unit:
    // their chunks go back to the free list.
    recycle_symbol_chunks(context->locals);
    recycle_symbol_chunks(context->params);
    if (context_stack_depth > 0) {
      complain("Context stack not empty in end_symtab");
      recycle_open_contexts();
    }
  }

  // Sorting happens before the file and global blocks exist, so those two stay at the tail of the
  // list whatever their start address.
  bool reordered = (file->flags & objfile_flag_reordered) != 0;
  if (reordered)
    sort_pending_blocks();

  // Both hooks run while the file and global lists are still pending, because closing those lists
  // empties them.
  if (stabs_symtab_end_support.cleanup_undefined_types != nullptr)
    stabs_symtab_end_support.cleanup_undefined_types();
  if (stabs_symtab_end_support.apply_pending_global_stabs != nullptr)
    stabs_symtab_end_support.apply_pending_global_stabs(file);

  blockvector *bv = nullptr;
  if (pending_block_list || file_symbol_list || global_symbol_list || have_line_numbers ||
      pending_macro_table) {
    // The file block takes every block without a parent, then the global block takes the file
    // block. Each is appended at the tail, so after the reversal the global block is blocks[0] and
    // the file block blocks[1].
    close_block(nullptr, &file_symbol_list, nullptr, last_source_start_address, end, file);
    close_block(nullptr, &global_symbol_list, nullptr, last_source_start_address, end, file);
    bv = make_blockvector(file);
  }

  symtab *main_symtab = nullptr;
  // The list runs newest first, so the last symtab made, and thus the primary one, belongs to the
  // unit's first sub-file.
  for (source_subfile *subfile = subfile_list; subfile; subfile = subfile->next) {
    if (bv) {
      linetable *lines = subfile->line_vector;
      if (lines && reordered)
        std::stable_sort(lines->item, lines->item + lines->nitems,
                         [](const linetable_row &a, const linetable_row &b) {
                           return a.pc != b.pc ? a.pc < b.pc : a.line < b.line;
                         });
      symtab *st = new_symtab(subfile->name, file);
      st->blockvector = bv;
      st->macro_table = pending_macro_table;
      if (lines) {
        // Sized by the rows in use, not by the capacity of the growing table.
        std::size_t bytes = sizeof(linetable) + sizeof(linetable_row) * lines->nitems;
        st->linetable = static_cast<linetable *>(obstack_take(&file->symbol_obstack, bytes));
        std::memcpy(st->linetable, lines, bytes);
        // Rows with equal addresses still count as sorted, because the comparison is strict.
        st->linetable->sorted_by_pc =
            std::is_sorted(lines->item, lines->item + lines->nitems,
                           [](const linetable_row &a, const linetable_row &b) { return a.pc < b.pc; });
      } else {
        st->linetable = nullptr;
      }
      st->block_line_section = section;
      st->dirname = subfile->dirname ? obstack_copy_text(&file->symbol_obstack, subfile->dirname)
                                     : nullptr;
      st->free_code = 0;
      st->free_ptr = nullptr;
      st->language = subfile->language;
      if (subfile->debugformat)
        st->debugformat = obstack_copy_text(&file->symbol_obstack, subfile->debugformat);
      st->primary = 0;
      main_symtab = st;
    }
  }
  if (main_symtab)
    main_symtab->primary = 1;

  free_subfiles();
  // The name it pointed to was freed with the sub-files.
  last_source_file_name = nullptr;
  pending_macro_table = nullptr;
  return main_symtab;
}

// Gives chunks back to the heap instead of the free list. The block links live on an objfile's
// obstack, so only the pointer to them is dropped.
void discard_pending_symbols()
{
  free_chunk_chain(free_symbol_chunks);
  free_symbol_chunks = nullptr;
  pending_block_list = nullptr;
  free_chunk_chain(file_symbol_list);
  file_symbol_list = nullptr;
  free_chunk_chain(global_symbol_list);
  global_symbol_list = nullptr;
  // The macro tables' own storage is released with their objfile.
  pending_macro_table = nullptr;
}

void discard_unfinished_symtab()
{
  free_chunk_chain(local_symbol_list);
  local_symbol_list = nullptr;
  free_chunk_chain(param_symbol_list);
  param_symbol_list = nullptr;
  // Lists saved by open contexts can be reached only through the stack, so they are freed before
  // the depth is reset.
  for (int i = 0; i < context_stack_depth; i++) {
    free_chunk_chain(lexical_context_stack[i].locals);
    free_chunk_chain(lexical_context_stack[i].params);
  }
  context_stack_depth = 0;
  free_subfiles();
  subfile_name_stack.clear();
  last_source_file_name = nullptr;
}

void reset_symtab_builder()
{
  // Chunks on the free list belong to no list, so they go back to the
  // heap: a reader that ends with recycled chunks (every COFF read does)
  // would otherwise lose them to the next reader's start.
  free_chunk_chain(free_symbol_chunks);
  free_symbol_chunks = nullptr;
  file_symbol_list = nullptr;
  global_symbol_list = nullptr;
  pending_block_list = nullptr;
  pending_macro_table = nullptr;
}

void reset_symtab_builder_for_new_file()
{
  reset_symtab_builder();
}

// Finds the last block starting at or below PC, then steps back to one that ends after it. Since
// outer blocks come before inner ones, that is the innermost match. *INDEX is written only on
// success.
blockvector *blockvector_at_pc_in_section(core_addr pc, kaz_section *section, int *index,
                                          symtab *st)
{
  if (!st)
    st = symtab_for_pc_in_section(pc, section);
  if (!st)
    return nullptr;
  blockvector *bv = st->blockvector;
  if (!bv || bv->nblocks == 0)
    return nullptr;
  int bot = 0;
  int top = bv->nblocks;
  while (top - bot > 1) {
    // Rounding up keeps bot + half strictly between bot and top, so each pass narrows the range.
    // Block 0 is the starting assumption and its start is not compared.
    int half = (top - bot + 1) / 2;
    if (bv->blocks[bot + half]->start <= pc)
      bot += half;
    else
      top = bot + half;
  }
  // The end address is exclusive. With blocks 0x100-0x200 twice, 0x100-0x180 and 0x120-0x140, pc
  // 0x150 leaves the search at index 3; that block has ended, so the answer is index 2.
  for (; bot >= 0; bot--)
    if (bv->blocks[bot]->end > pc) {
      if (index)
        *index = bot;
      return bv;
    }
  return nullptr;
}

blockvector *blockvector_at_pc(core_addr pc, int *index)
{
  return blockvector_at_pc_in_section(pc, mapped_section_at_pc(pc), index, nullptr);
}

block *innermost_block_at_pc_in_section(core_addr pc, kaz_section *section)
{
  int index = 0;
  blockvector *bv = blockvector_at_pc_in_section(pc, section, &index, nullptr);
  return bv ? bv->blocks[index] : nullptr;
}

block *innermost_block_at_pc(core_addr pc)
{
  return innermost_block_at_pc_in_section(pc, mapped_section_at_pc(pc));
}

// The block itself counts as the first candidate. File and global blocks have no function, so a
// block outside any function gives null.
symbol *enclosing_function_of_block(const block *blk)
{
  for (; blk; blk = blk->superblock)
    if (blk->function)
      return blk->function;
  return nullptr;
}

// Compares address ranges only and does not follow superblock links, so a block lies within itself
// and within any other block of the same range. A null on either side gives false.
bool block_lies_within(const block *a, const block *b)
{
  return a && b && a->start >= b->start && a->end <= b->end;
}
