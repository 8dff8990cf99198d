// Reading one ECOFF psymtab in.  A stabs file is handed to the stabs
// reader symbol by symbol through the symtab builder; a native file is
// read on a parse stack into blocks, a block vector and a line table that
// this file builds itself: blocks grow on the heap while they are filled
// and move to the objfile's symbol obstack once the symtab is complete.

#include "readers/mdebug.h"

#include "readers/readin_messages.h"
#include "readers/stabs.h"

#include "arch/arch.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "core/language_id.h"
#include "core/pager.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "values/types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// One context of the parse stack.
struct parse_frame {
  symtab *cur_st = nullptr;
  block *cur_block = nullptr;
  // Decides what the matching stEnd closes. A frame with stNil shares its procedure's block, so
  // its end symbol has no block to finish.
  unsigned blocktype = stNil;
  // A limit on the symbols expected in cur_block, not its allocated size. Passing it draws a
  // complaint, while the real room is kept in native_build::capacity.
  int maxsyms = 0;
  type *cur_type = nullptr;
  // Index of the next member to fill in cur_type. A procedure frame holds -1, which makes
  // parse_symbol refuse a member that turns up there.
  int cur_field = 0;
  // Start address of the innermost open procedure. Lexical blocks inside it record their bounds
  // relative to this, and pushed frames inherit it by copy.
  core_addr procadr = 0;
  // Parameters counted so far. parse_end uses the count for the function type's fields and stores
  // it in the procedure's extra info symbol.
  int numargs = 0;
};

// The blocks and block vector of the native symtab being built.  They are
// heap memory while they grow; finish() moves them to the objfile.
struct native_build {
  std::vector<parse_frame> stack;
  // Slots allocated for each heap block. The keys are also the ownership record: the destructor
  // frees just the blocks listed here, so a block that is replaced must have its key replaced with
  // it.
  std::unordered_map<block *, int> capacity;
  blockvector *bv = nullptr;
  symtab *st = nullptr;
  linetable *lines = nullptr;
  // Set once a parameter, a block, an aggregate declaration or a typedef is seen. While it is
  // false, parse_procedure does not believe a void return type.
  bool found_debugging_info = false;
  int undefined_variables = 0;
  int undefined_procedures = 0;
  int undefined_labels = 0;
  int undefined_total = 0;

  native_build() = default;
  native_build(const native_build &) = delete;
  native_build &operator=(const native_build &) = delete;
  ~native_build()
  {
    // The heap copies go on both paths. After finish() the symtab points at the obstack copies, so
    // freeing these leaves it intact.
    for (auto &entry : capacity)
      std::free(entry.first);
    std::free(bv);
    std::free(lines);
    // A symtab still recorded here was not completed. read_native_file clears the pointer after
    // finish(), so a finished one stays in the objfile.
    if (st != nullptr)
      drop_unfinished_symtab();
  }

  // A read that stopped early takes its symtab out of the objfile again.
  void drop_unfinished_symtab()
  {
    // The walk holds the address of the link rather than the node, so the head of the list and a
    // later entry are unlinked by the same assignment.
    for (symtab **link = &st->objfile->symtabs; *link != nullptr; link = &(*link)->next)
      if (*link == st) {
        *link = st->next;
        break;
      }
    // Both pointed at heap memory that the destructor has just freed, so they are cleared along
    // with the link.
    st->blockvector = nullptr;
    st->linetable = nullptr;
    st = nullptr;
  }

  parse_frame &top() { return stack.back(); }

  static std::size_t block_bytes(int slots)
  {
    return sizeof(block) + sizeof(symbol *) * static_cast<std::size_t>(std::max(slots, 0));
  }

  block *new_block(int slots)
  {
    // Callers pass a generous limit for the whole file, which would waste memory if allocated for
    // each block. A block starts with at most 16 slots and add_symbol grows it: a request for 500
    // gives 16, and a request for 6 gives 6.
    int room = std::min(std::max(slots, 0), 16);
    auto *b = static_cast<block *>(std::calloc(1, block_bytes(room)));
    if (b == nullptr)
      throw std::bad_alloc();
    capacity[b] = room;
    return b;
  }

  // Moves B to storage for SLOTS symbols and points everything that named
  // B at the new block.
  block *resize_block(block *b, int slots)
  {
    // A hashed block's syms are chain heads rather than a plain list filled up to nsyms, so
    // copying a prefix of them would lose its meaning.
    if (b->hashed != 0)
      report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "shrink_block", ": ",
                            "BLOCK_HASHTABLE (new) == 0");
    // A new block, everything repointed while the old one is still there
    // to compare with, then the old one freed.
    auto *nb = static_cast<block *>(std::malloc(block_bytes(slots)));
    if (nb == nullptr)
      throw std::bad_alloc();
    // Copies the header and the symbols in use. Shrinking passes nsyms as the slot count, while
    // growing leaves the added slots unset until add_symbol fills them.
    std::memcpy(nb, b, block_bytes(std::min(slots, b->nsyms)));
    capacity[nb] = slots;
    // The function symbol and its block refer to each other. The test leaves the symbol alone if
    // it already names some other block.
    if (nb->function != nullptr && nb->function->value.block == b)
      nb->function->value.block = nb;
    // Both the vector's own entry and the parent link of nested blocks may name the old address. A
    // block that has not yet been put in the vector gets no entry here.
    for (int i = 0; i < bv->nblocks; ++i) {
      if (bv->blocks[i] == b)
        bv->blocks[i] = nb;
      if (bv->blocks[i]->superblock == b)
        bv->blocks[i]->superblock = nb;
    }
    // Several frames can share one block, as when a procedure's outermost lexical block uses the
    // procedure's own, so the whole stack is searched.
    for (parse_frame &frame : stack)
      if (frame.cur_block == b)
        frame.cur_block = nb;
    capacity.erase(b);
    std::free(b);
    return nb;
  }

  // Gives back the slots a closed block did not use. The address changes, so callers must use the
  // returned pointer or read it again from the frame.
  block *shrink_block(block *b) { return resize_block(b, b->nsyms); }

  void add_block(block *b)
  {
    // blockvector already has its header counted apart, so room is needed for one more pointer
    // than nblocks. The vector may move, which is why both bv and the symtab's copy are set again
    // below.
    auto *grown = static_cast<blockvector *>(
        std::realloc(bv, sizeof(blockvector) + sizeof(block *) * static_cast<std::size_t>(bv->nblocks + 1)));
    if (grown == nullptr)
      throw std::bad_alloc();
    bv = grown;
    st->blockvector = bv;
    bv->blocks[bv->nblocks++] = b;
  }

  // Appends S to B, growing B when it is full. Growth replaces the block, so a pointer to B held
  // by the caller may be stale afterwards and has to be fetched again from the frame or the
  // vector.
  void add_symbol(symbol *s, block *b)
  {
    // Two limits apply. Reaching the frame's maxsyms means the estimate for the file was too low
    // and is reported; running out of allocated slots below that limit is ordinary growth, such as
    // 16 to 32, and stays silent.
    if (b == top().cur_block && b->nsyms >= top().maxsyms) {
      report_complaint(&symfile_complaints, "block containing %s overfilled", s->name);
      b = resize_block(b, std::max(b->nsyms * 2, 16));
      // Frames that share the block must take the new limit too, or the next symbol added through
      // one of them would complain again at once.
      for (parse_frame &frame : stack)
        if (frame.cur_block == b)
          frame.maxsyms = capacity[b];
    } else if (b->nsyms >= capacity[b]) {
      b = resize_block(b, std::max(capacity[b] * 2, 16));
    }
    b->syms[b->nsyms++] = s;
  }

  // Sorts the blocks after the global and static ones by start (ties by
  // descending end) and widens those two over them.
  void sort_blocks()
  {
    if (bv->nblocks > 2) {
      // Enclosing blocks come before the blocks they contain. Ranges 0x100-0x140, 0x80-0xc0 and
      // 0x100-0x180 become 0x80-0xc0, 0x100-0x180, 0x100-0x140, and the first two blocks are then
      // widened to 0x80-0x180.
      std::stable_sort(bv->blocks + 2, bv->blocks + bv->nblocks, [](const block *a, const block *b) {
        if (a->start != b->start)
          return a->start < b->start;
        return a->end > b->end;
      });
      // The highest end needs a scan of its own, since sorting by start does not put it last. The
      // lowest start is simply that of the first sorted block.
      core_addr high = 0;
      for (int i = 2; i < bv->nblocks; ++i)
        high = std::max(high, bv->blocks[i]->end);
      core_addr low = bv->blocks[2]->start;
      for (int i = 0; i < 2; ++i) {
        bv->blocks[i]->start = low;
        bv->blocks[i]->end = high;
      }
    } else {
      // Without procedures or lexical blocks nothing gave these two an end. The static block's
      // start was set to textlow, so it is cleared to leave an empty range instead of one that
      // ends before it starts.
      for (int i = 0; i < bv->nblocks; ++i)
        if (bv->blocks[i]->end == 0)
          bv->blocks[i]->start = 0;
    }
  }

  // Moves the blocks and the vector to the objfile's symbol obstack.
  void finish(objfile *file)
  {
    std::unordered_map<block *, block *> moved;
    obstack *ob = &file->symbol_obstack;
    // The first pass copies all the blocks, so that the second can translate any parent link,
    // whichever order the sort left the blocks in. Just the used slots are copied.
    for (int i = 0; i < bv->nblocks; ++i) {
      block *b = bv->blocks[i];
      std::size_t bytes = block_bytes(b->nsyms);
      auto *nb = static_cast<block *>(obstack_take(ob, bytes));
      std::memcpy(nb, b, bytes);
      moved[b] = nb;
    }
    std::size_t vbytes = sizeof(blockvector) + sizeof(block *) * static_cast<std::size_t>(bv->nblocks);
    auto *nbv = static_cast<blockvector *>(obstack_take(ob, vbytes));
    nbv->nblocks = bv->nblocks;
    for (int i = 0; i < bv->nblocks; ++i) {
      block *nb = moved[bv->blocks[i]];
      if (nb->superblock != nullptr) {
        // Parent and function links still hold heap addresses after the copy. They must be
        // translated before the destructor frees the heap blocks.
        auto found = moved.find(nb->superblock);
        if (found != moved.end())
          nb->superblock = found->second;
      }
      if (nb->function != nullptr && moved.count(nb->function->value.block) != 0)
        nb->function->value.block = moved[nb->function->value.block];
      nbv->blocks[i] = nb;
    }
    st->blockvector = nbv;
    // Sized by the rows actually filled, not by the estimate the heap table was allocated with.
    std::size_t lbytes =
        sizeof(linetable) + sizeof(linetable_row) * static_cast<std::size_t>(lines->nitems);
    auto *nlt = static_cast<linetable *>(obstack_take(ob, lbytes));
    std::memcpy(nlt, lines, lbytes);
    st->linetable = nlt;
  }
};

// The native read in progress, or null. The parse functions reach their stack and blocks through
// it, and parse_procedure, which the stabs path calls too, tests it for null.
native_build *build = nullptr;

constexpr const char efi_symbol_name[] = "__WYR_EFI_INFO__";

// Makes a zeroed symbol on the objfile's obstack with its names interned. Since symbols do not
// live on the heap, they keep their address when blocks are resized or moved.
symbol *new_symbol(const char *name)
{
  objfile *file = mdebug_state.file;
  auto *s = static_cast<symbol *>(obstack_take(&file->symbol_obstack, sizeof(symbol)));
  std::memset(s, 0, sizeof *s);
  s->section = -1;
  set_symbol_language(s, mdebug_state.pst_language);
  intern_symbol_names(s, name, static_cast<int>(std::strlen(name)), file);
  return s;
}

mdebug_extra_func_info *new_extra_info(int numargs)
{
  auto *e = static_cast<mdebug_extra_func_info *>(
      obstack_take(&mdebug_state.file->symbol_obstack, sizeof(mdebug_extra_func_info)));
  std::memset(e, 0, sizeof *e);
  e->numargs = numargs;
  // Zero would be a valid register number, so -1 marks the frame register as unset until
  // parse_procedure copies a descriptor in.
  e->pdr.framereg = -1;
  return e;
}

// Makes the hidden symbol that ties a procedure's block to its descriptor. It is added when the
// procedure is read and found by name in parse_procedure; label_namespace keeps it apart from the
// variables and functions filed under var_namespace.
symbol *new_efi_symbol(int numargs)
{
  symbol *s = new_symbol(efi_symbol_name);
  s->name_space = label_namespace;
  s->aclass = loc_const;
  s->type = mdebug_types.void_type;
  s->aux_value.baton = new_extra_info(numargs);
  return s;
}

// Translates a register number from the symbol table to the architecture's own numbering, or
// passes it through unchanged when no architecture is set.
int map_register(std::int32_t value)
{
  return current_wyrarch != nullptr ? wyrarch_ecoff_reg_to_regnum(current_wyrarch, value) : value;
}

symtab *new_native_symtab(const char *name, int maxsyms, int maxlines, objfile *file)
{
  symtab *s = new_symtab(name, file);
  // calloc leaves nitems at zero, which add_line relies on to append from the start. A negative
  // row count is taken as none.
  auto *lt = static_cast<linetable *>(std::calloc(
      1, sizeof(linetable) + sizeof(linetable_row) * static_cast<std::size_t>(std::max(maxlines, 0))));
  if (lt == nullptr)
    throw std::bad_alloc();
  // Everything of the symtab ends on the objfile's obstack, which frees it.
  s->linetable = lt;
  build->lines = lt;
  s->free_code = 0;
  s->debugformat = obstack_copy_name("ECOFF", 5, &file->symbol_obstack);
  build->st = s;
  // The vector starts with room for the global and static blocks at their fixed indexes; add_block
  // extends it from there.
  build->bv = static_cast<blockvector *>(std::calloc(1, sizeof(blockvector) + 2 * sizeof(block *)));
  if (build->bv == nullptr)
    throw std::bad_alloc();
  build->bv->nblocks = 2;
  block *global = build->new_block(maxsyms);
  block *stat = build->new_block(maxsyms);
  // This link makes a search that starts in the static block go on into the global one, as
  // function_index and lookup_in_blocks do.
  stat->superblock = global;
  build->bv->blocks[global_block_index] = global;
  build->bv->blocks[static_block_index] = stat;
  s->blockvector = build->bv;
  return s;
}

type *data_type(int fd, const SYMR &sh, const char *name)
{
  // A symbol without a storage class, an undefined one, or one without type information gets the
  // stand-by variable type, so no aux entry is read for it.
  if (sh.sc == scNil || sc_is_undef(sh.sc) || sh.index == ecoff_index_nil)
    return mdebug_types.var_type;
  return mdebug_parse_type(fd, sh.index, nullptr, mdebug_fdr(fd).fBigendian, name);
}

// Fetched from the vector on each call, because growing a block replaces it.
block *global_block()
{
  return build->bv->blocks[global_block_index];
}

block *static_block()
{
  return build->bv->blocks[static_block_index];
}

int parse_procedure_symbol(const SYMR &sh, int fd, long position, const char *name,
                           core_addr value);
int parse_declaration(const SYMR &sh, int fd, long position, const char *name,
                      type_kind code);
void parse_end(const SYMR &sh, core_addr value);

// Reads one symbol into the current frame and returns how many symbols were used up, at least 1.
// POSITION is its absolute local index, or -1 for an external symbol, which has no neighbours to
// scan and no pending type. EXT_NAME overrides the name from the local strings.
int parse_symbol(const SYMR &sh, int fd, long position, const char *ext_name)
{
  const FDR &fdr = mdebug_fdr(fd);
  const char *name = ext_name != nullptr ? ext_name : mdebug_symbol_name(fdr, sh);
  objfile *file = mdebug_state.file;
  core_addr offset = 0;
  // Block bounds are relative to the procedure and a procedure's end is its length, so these
  // values are not absolute addresses to be relocated with the text.
  bool no_text_offset = sh.st == stBlock || sh.st == stEnd;
  if (!mdebug_storage_offset(file, sh.sc, no_text_offset, &offset))
    return 1;
  // The stored value is signed. Going through 32 unsigned bits keeps 0x80001000 from being
  // sign-extended where core_addr is wider.
  core_addr value = static_cast<std::uint32_t>(sh.value) + offset;
  // This reference is valid until a frame is pushed, as growing the vector may move its elements.
  parse_frame &top = build->top();
  symbol *s = nullptr;
  switch (sh.st) {
  case stNil:
    return 1;
  case stGlobal:
    s = new_symbol(name);
    s->name_space = var_namespace;
    s->aclass = loc_static;
    s->value.address = value;
    s->type = data_type(fd, sh, name);
    build->add_symbol(s, global_block());
    return 1;
  case stStatic:
    s = new_symbol(name);
    s->name_space = var_namespace;
    s->aclass = loc_static;
    s->type = data_type(fd, sh, name);
    // The value of a common symbol is not taken as its address; the symbol goes on the global
    // chain instead.
    if (sc_is_common(sh.sc))
      add_to_global_sym_chain(s);
    else
      s->value.address = value;
    build->add_symbol(s, top.cur_block);
    return 1;
  case stLocal:
    s = new_symbol(name);
    s->name_space = var_namespace;
    if (sh.sc == scRegister) {
      s->aclass = loc_register;
      s->value.ivalue = map_register(sh.value);
    } else {
      s->aclass = loc_local;
      // The raw signed value is used, not the relocated one, since this is an offset and may be
      // negative.
      s->value.ivalue = sh.value;
    }
    s->type = data_type(fd, sh, name);
    build->add_symbol(s, top.cur_block);
    return 1;
  case stParam: {
    build->found_debugging_info = true;
    // Names such as "$t" and ".t" stand for the object pointer and are stored as "this". The match
    // is on the full two-character name, so "$tmp" is left alone.
    bool is_this = (name[0] == '$' || name[0] == '.') && name[1] == 't' && name[2] == '\0';
    s = new_symbol(is_this ? "this" : name);
    s->name_space = var_namespace;
    switch (sh.sc) {
    case scRegister:
      s->aclass = loc_regparm;
      s->value.ivalue = map_register(sh.value);
      break;
    case scVar:
      s->aclass = loc_ref_arg;
      s->value.ivalue = sh.value;
      break;
    case scVarRegister:
      s->aclass = loc_regparm_addr;
      s->value.ivalue = map_register(sh.value);
      break;
    default:
      s->aclass = loc_arg;
      s->value.ivalue = sh.value;
      break;
    }
    // Unlike data_type, this reads the aux entry without looking at the storage class first.
    s->type = mdebug_parse_type(fd, sh.index, nullptr, fdr.fBigendian, name);
    build->add_symbol(s, top.cur_block);
    // Must agree with the argument classes that parse_end collects, because it sizes the field
    // array there.
    ++top.numargs;
    return 1;
  }
  case stLabel:
    s = new_symbol(name);
    s->name_space = var_namespace;
    s->aclass = loc_label;
    s->value.address = value;
    s->type = mdebug_types.int_type;
    build->add_symbol(s, top.cur_block);
    return 1;
  case stProc:
  case stStaticProc:
    return parse_procedure_symbol(sh, fd, position, name, value);
  case stBlock:
    build->found_debugging_info = true;
    // This kind of stBlock opens a type whose kind the symbol does not tell. TYPE_CODE_UNDEF asks
    // parse_declaration to work it out from the members.
    if (sh.sc == scInfo || sc_is_common(sh.sc))
      return parse_declaration(sh, fd, position, name, TYPE_CODE_UNDEF);
    {
      // Read before the push, which can leave `top` dangling.
      unsigned enclosing = top.blocktype;
      build->stack.push_back(build->top());
      parse_frame &frame = build->top();
      // The outermost lexical block of a procedure is the procedure's own block: the copied frame
      // keeps cur_block, so locals land beside the parameters. Deeper blocks get a block of their
      // own.
      if (enclosing == stProc || enclosing == stStaticProc) {
        frame.blocktype = stNil;
      } else {
        block *b = build->new_block(frame.maxsyms);
        // The symbol's value is an offset into the procedure: 0x20 in a procedure at 0x400100
        // starts the block at 0x400120.
        b->start = value + frame.procadr;
        b->superblock = frame.cur_block;
        build->add_block(b);
        frame.cur_block = b;
        frame.blocktype = stBlock;
      }
    }
    return 1;
  case stStruct:
  case stUnion:
  case stEnum:
    build->found_debugging_info = true;
    return parse_declaration(sh, fd, position, name,
                             sh.st == stStruct  ? TYPE_CODE_STRUCT
                             : sh.st == stUnion ? TYPE_CODE_UNION
                                                : TYPE_CODE_ENUM);
  case stEnd:
    parse_end(sh, value);
    return 1;
  case stMember: {
    type *t = top.cur_type;
    // cur_field runs up to the count parse_declaration made in advance. The check covers stray
    // members, procedure frames with their -1, and members past the clamped count.
    if (t == nullptr || top.cur_field < 0 || top.cur_field >= type_nfields(t)) {
      report_complaint(&symfile_complaints, "member %s outside of its declaration", name);
      return 1;
    }
    type_field &f = type_field_at(t, top.cur_field++);
    f.name = name;
    // For a structure or union member the value is the offset in bits.
    f.bitpos = sh.value;
    unsigned bits = 0;
    f.field_type = mdebug_parse_type(fd, sh.index, &bits, fdr.fBigendian, name);
    f.bitsize = bits;
    return 1;
  }
  case stTypedef: {
    build->found_debugging_info = true;
    if (sh.iss == 0)
      return 1;
    // An earlier reference may already have created the type for this position. Using it keeps
    // both uses on one type; otherwise the parsed type is recorded for later references.
    type *t = position >= 0 ? mdebug_pending_type(fd, position) : nullptr;
    if (t == nullptr) {
      t = mdebug_parse_type(fd, sh.index, nullptr, fdr.fBigendian, name);
      if (position >= 0)
        mdebug_add_pending_type(fd, position, t);
    }
    if (mdebug_opaque_typedef(fdr, sh))
      return 1;
    s = new_symbol(name);
    s->name_space = var_namespace;
    s->aclass = loc_typedef;
    s->type = t;
    build->add_symbol(s, top.cur_block);
    // An unnamed type takes the typedef's name. Pointers, functions, structures and unions without
    // fields, and types that belong to no objfile are left unnamed.
    if (t->core->name == nullptr &&
        (type_nfields(t) != 0 ||
         (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)) &&
        type_code(t) != TYPE_CODE_PTR && type_code(t) != TYPE_CODE_FUNC &&
        type_objfile(t) != nullptr)
      t->core->name = s->name;
    return 1;
  }
  case stFile:
    // The frame is a copy, so symbols still go to the enclosing block; it exists so that the
    // matching stEnd has something to pop.
    build->stack.push_back(build->top());
    build->top().blocktype = stFile;
    return 1;
  case 12:
  case 13:
  case stConstant:
  case stIndirect:
    return 1;
  default:
    report_complaint(&symfile_complaints, "unknown symbol type 0x%x", sh.st);
    return 1;
  }
}

// Opens a procedure: files its symbol, gives it a function type and a block, and pushes a frame
// that parse_end completes. A mere declaration is skipped together with its parameters.
int parse_procedure_symbol(const SYMR &sh, int fd, long position, const char *name,
                           core_addr value)
{
  const FDR &fdr = mdebug_fdr(fd);
  if (sh.st == stProc && sh.sc != scText) {
    // Declared here, defined elsewhere: pass over its parameters.
    int count = 1;
    if (position < 0)
      return count;
    // The scan stops at the file's last local symbol even if no stEnd is found.
    long end = fdr.isymBase + fdr.csym;
    for (long p = position + 1; p < end; ++p) {
      SYMR t = mdebug_local_symbol(p);
      ++count;
      if (t.st == stEnd)
        break;
      if (t.st != stParam)
        report_complaint(&symfile_complaints, "unknown symbol type 0x%x", t.st);
    }
    return count;
  }
  symbol *s = new_symbol(name);
  s->name_space = var_namespace;
  s->aclass = loc_block;
  type *ret;
  if (sh.sc == scNil || sc_is_undef(sh.sc)) {
    ret = mdebug_types.int_type;
  } else {
    // The return type starts one aux entry after the one the symbol's index names.
    ret = mdebug_parse_type(fd, static_cast<long>(sh.index) + 1, nullptr, fdr.fBigendian, name);
    // A malloc described as returning void is given void *, so that its result can be used.
    if (std::strcmp(name, "malloc") == 0 && type_code(ret) == TYPE_CODE_VOID)
      ret = pointer_type_to(mdebug_types.void_type);
  }
  parse_frame &top = build->top();
  block *b = top.cur_block;
  // An stProc met at file level goes to the global block, and so does one at the same address as
  // the enclosing procedure. An stStaticProc stays in the current block.
  if (sh.st == stProc && (b == static_block() || value == top.procadr))
    b = global_block();
  build->add_symbol(s, b);
  // Each procedure has a function type of its own: its parameters become
  // its fields.
  type *ftype = mdebug_new_type(nullptr);
  ftype->core->code = TYPE_CODE_FUNC;
  ftype->core->type_specific.cplus = nullptr;
  ftype->core->target_type = ret;
  ftype->length = 1;
  if (s->language == language_cplus)
    ftype->core->flags |= TYPE_FLAG_PROTOTYPED;
  s->type = ftype;

  block *pb = build->new_block(top.maxsyms);
  // The end starts out equal to the start; parse_end adds the length to it later.
  pb->start = pb->end = value;
  // Taken from the frame again rather than from `b` or an earlier copy, as add_symbol may have
  // moved the current block.
  pb->superblock = build->top().cur_block;
  pb->function = s;
  s->value.block = pb;
  build->add_block(pb);
  // Without a definition no frame is pushed, so symbols that follow stay in the current one. The
  // block is left empty, with start equal to end.
  if (sh.sc == scNil || sc_is_undef(sh.sc))
    return 1;
  build->stack.push_back(build->top());
  parse_frame &frame = build->top();
  frame.cur_block = pb;
  frame.blocktype = sh.st;
  frame.cur_type = ftype;
  frame.cur_field = -1;
  frame.procadr = value;
  frame.numargs = 0;
  return 1;
}

// Reads a structure, union or enumeration in two stages. A scan ahead counts the members and
// settles the kind, so the fields can be allocated at their final size. Enumerators are then read
// here, while other members arrive later as stMember symbols through the frame pushed below.
int parse_declaration(const SYMR &sh, int fd, long position, const char *name, type_kind code)
{
  const FDR &fdr = mdebug_fdr(fd);
  // The frame copies the enclosing cur_block, so tags and enumerators belong to the surrounding
  // scope. Its stEnd pops it again.
  build->stack.push_back(build->top());
  build->top().blocktype = stBlock;
  int nfields = 0;
  std::int32_t max_value = 0;
  long end = fdr.isymBase + fdr.csym;
  if (position >= 0) {
    for (long p = position + 1; p < end; ++p) {
      SYMR t = mdebug_local_symbol(p);
      if (t.st == stMember) {
        // The kind is guessed from the first member alone: one without type information, or with
        // one of the listed basic types and no qualifier, marks an enumeration.
        if (nfields == 0 && code == TYPE_CODE_UNDEF) {
          TIR tir{};
          if (t.index == ecoff_index_nil || (t.index == 0 && sh.value == 0))
            code = TYPE_CODE_ENUM;
          else if (mdebug_aux_tir(fdr, t.index, &tir) &&
                   (tir.bt == 0 || tir.bt == 26 || (tir.bt == 14 && sh.value == 0)) &&
                   tir.tq0 == 0)
            code = TYPE_CODE_ENUM;
        }
        ++nfields;
        max_value = std::max(max_value, t.value);
        continue;
      }
      if (t.st == stEnd) {
        // An end that bears another name does not close this declaration and is passed over.
        if (t.iss == 0 || std::strcmp(mdebug_symbol_name(fdr, t), name) == 0)
          break;
        continue;
      }
      if (t.st == stBlock || t.st == stUnion || t.st == stEnum || t.st == stStruct) {
        if (t.index != 0) {
          // A nested declaration's index names the symbol after its end, counted from the file's
          // first. The 1 is taken off because the loop adds it back: base 100 and index 12 give
          // 111, and the scan goes on at 112.
          long next = fdr.isymBase + static_cast<long>(t.index) - 1;
          // An index that does not lead forward would make the scan repeat itself for ever.
          if (next <= p) {
            report_complaint(&symfile_complaints, "bad aux index at block symbol %s",
                             mdebug_symbol_name(fdr, t));
            break;
          }
          p = next;
        }
        continue;
      }
      if (t.st == stTypedef || t.st == stIndirect)
        continue;
      report_complaint(&symfile_complaints, "declaration block contains unhandled symbol type %d",
                       static_cast<int>(t.st));
    }
  }
  if (code == TYPE_CODE_UNDEF)
    code = nfields > 1 && max_value == 0 ? TYPE_CODE_UNION : TYPE_CODE_STRUCT;
  // Pointers to this type may have been built before its declaration was reached. Filling in the
  // pending type object completes it for them too.
  type *t = position >= 0 ? mdebug_pending_type(fd, position) : nullptr;
  if (t == nullptr) {
    t = mdebug_new_type(nullptr);
    if (position >= 0)
      mdebug_add_pending_type(fd, position, t);
  }
  // An empty name or one that begins with a dot is not used as a tag.
  if (sh.iss == 0 || name[0] == '\0' || name[0] == '.')
    t->core->tagname = nullptr;
  else
    t->core->tagname = obstack_copy_name(name, static_cast<int>(std::strlen(name)),
                                         &mdebug_state.file->type_obstack);
  t->core->code = code;
  if (code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION)
    t->core->type_specific.cplus = nullptr;
  else if (t->core->type_specific.cplus == nullptr)
    t->core->type_specific.cplus = &default_cplus_stuff;
  t->length = static_cast<std::uint32_t>(sh.value);
  t->core->nfields = static_cast<std::int16_t>(std::min(nfields, 0x7fff));
  // The clamped count is read back, since it is what bounds the array. Using the full count would
  // let the enumeration loop write past the end.
  nfields = t->core->nfields;
  t->core->fields = type_storage_new<type_field>(type_objfile(t), static_cast<std::size_t>(nfields));
  int count = 1;
  if (code == TYPE_CODE_ENUM) {
    // A value equal to the number of members is not taken as a size. Three enumerators with a
    // value of 3 give the size of an int, or 4 when no architecture is set.
    if (t->length == static_cast<unsigned>(nfields) || t->length == 0)
      t->length = static_cast<unsigned>(current_wyrarch != nullptr ? wyrarch_int_bit(current_wyrarch) / 8 : 4);
    bool unsigned_enum = true;
    int i = 0;
    for (long p = position + 1; position >= 0 && p < end && i < nfields; ++p) {
      SYMR m = mdebug_local_symbol(p);
      if (m.st != stMember)
        break;
      const char *member = mdebug_symbol_name(fdr, m);
      type_field &f = t->core->fields[i++];
      // For an enumeration this slot holds the constant's value instead of a position.
      f.bitpos = m.value;
      f.field_type = t;
      f.name = member;
      f.bitsize = 0;
      symbol *es = new_symbol(member);
      es->name_space = var_namespace;
      es->aclass = loc_const;
      es->type = t;
      es->value.ivalue = m.value;
      // Enumerators are also constants in their own right, so each gets a symbol in the enclosing
      // scope besides its field.
      build->add_symbol(es, build->top().cur_block);
      if (m.value < 0)
        unsigned_enum = false;
      // Members used up here must not reach parse_symbol again. Three of them give 4, and the
      // caller resumes at the stEnd.
      ++count;
    }
    if (unsigned_enum)
      t->core->flags |= TYPE_FLAG_UNSIGNED;
  }
  // Members of a structure or union follow as separate symbols and are stored from index 0 on.
  // This frame stays on the stack until their stEnd.
  build->top().cur_type = t;
  build->top().cur_field = 0;
  if (sh.iss == 0)
    return count;
  if (nfields == 0) {
    // No members means the contents are unknown here, so the type is marked as a stub and no tag
    // symbol is filed.
    t->core->flags |= TYPE_FLAG_STUB;
    return count;
  }
  symbol *s = new_symbol(name);
  s->name_space = struct_namespace;
  s->aclass = loc_typedef;
  s->type = t;
  build->add_symbol(s, build->top().cur_block);
  return count;
}

// Closes the innermost frame. What is finished depends on the frame's blocktype and the symbol's
// storage class; an unexpected pairing is reported, but the frame is still popped to keep the
// stack in step.
void parse_end(const SYMR &sh, core_addr value)
{
  parse_frame &top = build->top();
  // The first frame belongs to the file as a whole and is needed for the rest of the read, so an
  // unmatched end does not pop it.
  if (build->stack.size() <= 1) {
    report_complaint(&symfile_complaints, "stEnd with storage class %d not handled",
                     static_cast<int>(sh.sc));
    return;
  }
  if (sh.sc == scInfo || sc_is_common(sh.sc)) {
    top.cur_type = nullptr;
  } else if (sh.sc == scText && (top.blocktype == stProc || top.blocktype == stStaticProc)) {
    block *b = top.cur_block;
    // The end was set to the procedure's start, so adding the length gives the real end: 0x400100
    // plus 0x80 is 0x400180.
    b->end += value;
    build->add_symbol(new_efi_symbol(top.numargs), b);
    // The symbol just added may have moved the block, so the frame is asked for it and not `b`.
    // Shrinking comes last because nothing more is added to this block.
    b = build->shrink_block(top.cur_block);
    blockvector *bv = build->bv;
    for (int i = 0; i < bv->nblocks; ++i) {
      block *child = bv->blocks[i];
      // Blocks of procedures without a definition kept start and end at one address. Those inside
      // this procedure at its own address now take its full range.
      if (child->superblock == b && child->start == top.procadr && child->end == top.procadr) {
        child->start = b->start;
        child->end = b->end;
      }
    }
    type *ftype = top.cur_type;
    // The parameter types come from the block's symbols, which are still in the order they were
    // read; sorting happens once the whole file is done. The test on the count keeps fields that
    // already exist.
    if (ftype != nullptr && type_nfields(ftype) == 0 && top.numargs > 0) {
      auto *fields = type_storage_new<type_field>(type_objfile(ftype),
                                                  static_cast<std::size_t>(top.numargs));
      int n = 0;
      for (int i = 0; i < b->nsyms && n < top.numargs; ++i) {
        address_class c = b->syms[i]->aclass;
        if (c == loc_arg || c == loc_ref_arg || c == loc_regparm || c == loc_regparm_addr)
          fields[n++].field_type = b->syms[i]->type;
      }
      ftype->core->fields = fields;
      ftype->core->nfields = static_cast<std::int16_t>(n);
    }
  } else if (sh.sc == scText && top.blocktype == stBlock) {
    // Like the start, the end is an offset from the procedure and not a length, so it is added to
    // procadr.
    top.cur_block->end = static_cast<std::uint32_t>(sh.value) + top.procadr;
    build->shrink_block(top.cur_block);
  } else if (sh.sc == scText && (top.blocktype == stNil || top.blocktype == stFile)) {
    // Nothing to close.
  } else {
    report_complaint(&symfile_complaints, "stEnd with storage class %d not handled",
                     static_cast<int>(sh.sc));
  }
  build->stack.pop_back();
}

// Searches B and then its enclosing blocks for a name that matches in both namespace and class.
// The innermost match wins; null means there is none.
symbol *lookup_in_blocks(const char *name, const block *b, symbol_namespace ns,
                         address_class aclass)
{
  // The builder's global and static blocks are hashed: each slot heads a
  // chain.
  for (; b != nullptr; b = b->superblock)
    for (int i = 0; i < b->nsyms; ++i)
      for (symbol *s = b->syms[i]; s != nullptr; s = b->hashed != 0 ? s->hash_next : nullptr)
        if (s->name_space == ns && s->aclass == aclass && std::strcmp(s->name, name) == 0)
          return s;
  return nullptr;
}

// The function symbols seen from a block outwards, by name: the first
// of each name, as a walk from the block through its enclosing blocks
// meets them.
class function_index {
public:
  // Indexing once spares a walk over all symbols for each descriptor. It has to be built after the
  // symbols are in place, since later ones are not noticed.
  explicit function_index(const block *scope)
  {
    for (const block *b = scope; b != nullptr; b = b->superblock)
      for (int i = 0; i < b->nsyms; ++i)
        for (symbol *s = b->syms[i]; s != nullptr; s = b->hashed != 0 ? s->hash_next : nullptr)
          if (s->name_space == var_namespace && s->aclass == loc_block)
            functions.emplace(s->name, s);
  }
  symbol *find(const char *name) const
  {
    auto found = functions.find(name);
    return found != functions.end() ? found->second : nullptr;
  }

private:
  // The keys view the symbols' own name strings, so the symbols must outlive the index.
  std::unordered_map<std::string_view, symbol *> functions;
};

// Attaches one procedure descriptor to its function: finds the function by name, then copies the
// descriptor into the extra info reached from its block. The function must already be in
// FUNCTIONS.
void parse_procedure(const PDR &pr, const function_index &functions, const FDR &fdr)
{
  const char *name = nullptr;
  // With an rss of -1 the file has no local strings, so isym counts external symbols. Otherwise it
  // is relative to the file's own local symbols.
  if (fdr.rss == -1) {
    if (pr.isym == -1) {
      report_complaint(&symfile_complaints, "can't handle PDR for static proc at 0x%lx",
                       static_cast<unsigned long>(pr.adr));
      return;
    }
    const HDRR &hdr = mdebug_header();
    if (pr.isym < 0 || pr.isym >= hdr.iextMax)
      return;
    EXTR ext{};
    mdebug_state.swap->swap_ext_in(mdebug_state.cur_kfile,
                                   mdebug_state.info->external_ext +
                                       pr.isym * mdebug_state.swap->external_ext_size,
                                   &ext);
    name = mdebug_external_name(ext.asym.iss);
  } else {
    if (pr.isym < 0 || pr.isym >= fdr.csym)
      return;
    SYMR sh = mdebug_local_symbol(fdr.isymBase + pr.isym);
    name = mdebug_local_name(fdr, sh.iss);
  }
  if (name == nullptr)
    return;
  symbol *s = functions.find(name);
  if (s == nullptr) {
    report_complaint(&symfile_complaints, "PDR for %s, but no symbol", name);
    return;
  }
  block *b = s->value.block;
  // The search starts in the function's own block, where the hidden symbol was put when the
  // procedure was read. The info it carries is on the obstack, so what is stored here survives the
  // move of the blocks.
  symbol *info = lookup_in_blocks(efi_symbol_name, b, label_namespace, loc_const);
  if (info != nullptr && info->aux_value.baton != nullptr) {
    auto *e = static_cast<mdebug_extra_func_info *>(info->aux_value.baton);
    e->pdr = pr;
    // The descriptor's own address is replaced by the block's start, which already includes any
    // relocation.
    e->pdr.adr = static_cast<std::uint32_t>(b->start);
    e->function = s;
    if (e->pdr.pcreg == 0 && std::strcmp(name, "setjmp") == 0) {
      report_complaint(&symfile_complaints, "fixing bad setjmp PDR from libc");
      e->pdr.regmask = static_cast<std::int32_t>(0x80000000u);
      e->pdr.regoffset = -4;
    }
  }
  // If a native file showed no debugging information, a void result just reflects the lack of it,
  // and the function gets the generic function type.
  if (mdebug_state.processing_stabs == 0 && build != nullptr && !build->found_debugging_info &&
      s->type != nullptr && type_target(s->type) != nullptr &&
      type_code(type_target(s->type)) == TYPE_CODE_VOID)
    s->type = mdebug_types.func_type;
}

// Handles one external symbol of the file. Undefined ones are counted and, in verbose mode,
// reported; defined variables and labels go on to parse_symbol.
void parse_external(const EXTR &ext)
{
  const HDRR &hdr = mdebug_header();
  if (hdr.ifdMax <= 0)
    return;
  // An external symbol that belongs to no file is read as if it were in file 0, so the state has a
  // valid descriptor. The count was checked above for this.
  int fd = ext.ifd == -1 ? 0 : ext.ifd;
  mdebug_state.cur_fd = fd;
  mdebug_state.cur_fdr = &mdebug_fdr(fd);
  const char *name = mdebug_external_name(ext.asym.iss);
  if (name == nullptr)
    return;
  unsigned sc = ext.asym.sc;
  if (sc == scNil || sc_is_undef(sc)) {
    const char *what;
    switch (ext.asym.st) {
    case stNil:
      return;
    case stGlobal:
      what = "variable";
      ++build->undefined_variables;
      break;
    case stLabel:
      what = "label";
      ++build->undefined_labels;
      break;
    case stProc:
    case stStaticProc:
      what = "procedure";
      ++build->undefined_procedures;
      break;
    default:
      what = "symbol";
      break;
    }
    // Includes symbols of other kinds, so the total can exceed the sum of the three counters
    // printed with it.
    ++build->undefined_total;
    if (info_verbose)
      print_paged_to(err_stream, "Warning: %s `%s' is undefined (in %s)\n", what, name,
                     mdebug_file_name(mdebug_fdr(fd)));
    return;
  }
  // Commons and procedures are passed over here. The -1 tells parse_symbol that there are no
  // neighbouring local symbols.
  if ((ext.asym.st == stGlobal || ext.asym.st == stLabel) && !sc_is_common(sc))
    parse_symbol(ext.asym, fd, -1, name);
}

// Adds the row {LINE, pc = INDEX * 4} unless LINE repeats the last one.
int add_line(linetable *lt, int line, core_addr index, int last)
{
  // Zero is what `last` starts with in parse_lines, so storing it as 1 ensures that the first row
  // is not mistaken for a repeat.
  if (line == 0)
    line = 1;
  if (line == last)
    return line;
  lt->item[lt->nitems].line = line;
  // INDEX counts four-byte instructions: 0x100010 becomes address 0x400040.
  lt->item[lt->nitems].pc = index << 2;
  ++lt->nitems;
  return line;
}

// Unpacks the compressed line numbers of each procedure into LT. A byte holds a signed line change
// in its high half and, in its low half, one less than the number of instructions covered: 0x12
// moves one line on and covers three instructions, or 12 bytes.
void parse_lines(const FDR &fdr, const std::vector<PDR> &pdrs, linetable *lt, int maxlines,
                 psymtab *pst, core_addr lowest_adr)
{
  if (fdr.cbLine == 0)
    return;
  const unsigned char *base = mdebug_state.info->line + fdr.cbLineOffset;
  const unsigned char *limit = base + fdr.cbLine;
  int last = 0;
  for (std::size_t j = 0; j < pdrs.size(); ++j) {
    const PDR &pr = pdrs[j];
    // A procedure with any of these unset has no line data to decode.
    if (pr.iline == -1 || pr.lnLow == -1 || pr.lnHigh == -1)
      continue;
    std::int32_t start_off = pr.cbLineOffset;
    // A procedure's data runs up to where the next one's begins, and the last one's up to the end
    // of the file's data. This relies on the descriptors being in the order of their line data.
    std::int32_t halt_off = j + 1 < pdrs.size() ? pdrs[j + 1].cbLineOffset : fdr.cbLine;
    if (start_off < 0 || start_off > fdr.cbLine || halt_off < start_off || halt_off > fdr.cbLine) {
      report_complaint(&symfile_complaints, "bad line offset for procedure at 0x%lx in %s",
                       static_cast<unsigned long>(pr.adr), mdebug_file_name(fdr));
      continue;
    }
    const unsigned char *p = base + start_off;
    const unsigned char *halt = std::min(base + halt_off, limit);
    // The lowest procedure address corresponds to textlow. With textlow 0x400000, lowest 0x1000
    // and adr 0x1040 the code is at 0x400040, which is index 0x100010.
    core_addr index = (pst->textlow + pr.adr - lowest_adr) >> 2;
    long line = pr.lnLow;
    while (p < halt) {
      unsigned char b = *p++;
      int count = b & 0x0f;
      int delta = b >> 4;
      if (delta >= 8)
        delta -= 16;
      // The value -8 is an escape: the real change follows in two bytes, high byte first, again
      // signed. Bytes 0xff 0xfe mean -2.
      if (delta == -8) {
        if (halt - p < 2) {
          report_complaint(&symfile_complaints, "line delta cut short in %s",
                           mdebug_file_name(fdr));
          break;
        }
        delta = (p[0] << 8) | p[1];
        if (delta >= 0x8000)
          delta -= 0x10000;
        p += 2;
      }
      line += delta;
      // The table was allocated for maxlines rows, so decoding must stop here rather than write
      // past it.
      if (lt->nitems >= maxlines) {
        report_complaint(&symfile_complaints, "guessed size of linetable for %s incorrectly",
                         mdebug_file_name(fdr));
        break;
      }
      last = add_line(lt, static_cast<int>(line), index, last);
      index += static_cast<core_addr>(count + 1);
    }
  }
}

// Reads a native file in a fixed order: local symbols, line numbers, procedure descriptors,
// externals, and then sorting and the move to the obstack. If it is left early by an exception,
// the destructor of the local build removes the partial symtab.
void read_native_file(psymtab *pst, const mdebug_symloc *symloc)
{
  objfile *file = pst->objfile;
  native_build nb;
  native_build *outer = build;
  build = &nb;
  // Puts the previous build back on any exit. It is declared after nb and so runs before nb is
  // destroyed, which leaves no moment when `build` names a dead object.
  struct restore {
    native_build *outer;
    ~restore() { build = outer; }
  } restore_build{outer};

  int fd = symloc->fdr_index;
  const FDR *fdr = fd >= 0 ? &mdebug_fdr(fd) : nullptr;
  // A rough bound on the number of symbols. Twice this becomes the limit per block, and new_block
  // does not allocate that much at the start.
  long f = pst->n_global_syms + pst->n_static_syms;
  symtab *st;
  int maxlines = 0;
  if (fdr != nullptr) {
    f += fdr->cpd + fdr->csym;
    // No file has more rows than line bytes.
    maxlines = static_cast<int>(std::min<long>(2L * std::max(fdr->cline, 0), fdr->cbLine));
    st = new_native_symtab(pst->filename, static_cast<int>(2 * f), maxlines, file);
    st->language = symloc->pst_language;
  } else {
    st = new_native_symtab("unknown", static_cast<int>(f), 0, file);
  }
  parse_frame first;
  first.cur_st = st;
  first.cur_block = static_block();
  first.cur_block->start = pst->textlow;
  first.blocktype = stFile;
  first.maxsyms = static_cast<int>(2 * f);
  nb.stack.push_back(first);
  nb.found_debugging_info = false;

  if (fdr != nullptr) {
    for (int sdx = 0; sdx < fdr->csym;) {
      check_quit();
      mdebug_state.cur_sdx = sdx;
      SYMR sh = mdebug_local_symbol(fdr->isymBase + sdx);
      // Stab entries are not meant for this path and are stepped over one at a time.
      if ((sh.index & 0xFFF00) == ecoff_stab_marker) {
        ++sdx;
        continue;
      }
      // The callee may use up several symbols, and its result of at least 1 guarantees that the
      // loop moves on.
      sdx += parse_symbol(sh, fd, fdr->isymBase + sdx, nullptr);
    }
    if (fdr->cpd > 0) {
      std::vector<PDR> pdrs(static_cast<std::size_t>(fdr->cpd));
      // Starts at the largest address so that the first descriptor replaces it.
      core_addr lowest = ~core_addr{0};
      for (int j = 0; j < fdr->cpd; ++j) {
        pdrs[static_cast<std::size_t>(j)] = mdebug_procedure(fdr->ipdFirst + j);
        lowest = std::min<core_addr>(lowest, pdrs[static_cast<std::size_t>(j)].adr);
      }
      parse_lines(*fdr, pdrs, nb.lines, maxlines, pst, lowest);
      if (st->linetable->nitems < fdr->cline) {
        auto *lt = static_cast<linetable *>(std::realloc(
            st->linetable, sizeof(linetable) + sizeof(linetable_row) *
                                                   static_cast<std::size_t>(st->linetable->nitems)));
        // Shrinking may move the table, so both pointers are set: finish() copies from one and the
        // destructor frees it. On failure the larger table is still valid and is kept.
        if (lt != nullptr)
          st->linetable = nb.lines = lt;
      }
      // The file frame is the innermost again; descriptors search from it.
      nb.stack.resize(1);
      // The static block is the starting scope, so static functions are found before global ones.
      function_index functions(nb.top().cur_block);
      for (const PDR &pr : pdrs)
        parse_procedure(pr, functions, *fdr);
    }
  }

  nb.stack.resize(1);
  // Externals that parse_symbol files in the current block, such as labels, should land in the
  // global block.
  nb.top().cur_block = global_block();
  nb.top().blocktype = stFile;
  const HDRR &hdr = mdebug_header();
  nb.top().maxsyms = hdr.isymMax + hdr.ipdMax + hdr.iextMax;
  for (int i = 0; i < symloc->extern_count; ++i)
    parse_external(symloc->extern_tab[i]);
  if (info_verbose && nb.undefined_total > 0) {
    print_paged("File %s contains %d unresolved references:", st->filename, nb.undefined_total);
    print_paged("\n\t%4d variables\n\t%4d procedures\n\t%4d labels\n", nb.undefined_variables,
                nb.undefined_procedures, nb.undefined_labels);
  }
  nb.stack.clear();
  st->primary = 1;
  // Sorting the symbols and then the blocks has to wait until nothing more is added, and comes
  // before finish() so that the obstack copies have their final order.
  sort_unhashed_block_symbols(st);
  nb.sort_blocks();
  nb.finish(file);
  // Hands the symtab over. From here on the destructor releases just the heap memory.
  nb.st = nullptr;
  pst->symtab = st;
}

// Ends the builder's unit when the read stops early, and drops what no
// block took either way.
struct builder_scope {
  bool done = false;
  ~builder_scope()
  {
    if (!done)
      discard_unfinished_symtab();
    discard_pending_symbols();
  }
};

void read_stabs_file(psymtab *pst, const FDR &fdr)
{
  objfile *file = pst->objfile;
  // The first two symbols are not stabs to be read, so a file with fewer than three has nothing to
  // offer.
  if (fdr.csym < 3)
    return;
  // The builder's state is shared, so leftovers of an earlier unit have to be cleared before this
  // one begins.
  reset_symtab_builder();
  builder_scope scope;
  stabs_state.file = file;
  stabs_state.block_address_function_relative = false;
  const core_addr *offsets = pst->section_offsets;
  core_addr text_offset = 0;
  if (file->sect_index_text >= 0 && file->sect_index_text < file->num_sections)
    text_offset = offsets[file->sect_index_text];
  symtab *st = nullptr;
  bool ended = false;
  int previous = 0;
  // The position is kept in the shared state rather than in a local, so code called from the loop
  // can see which symbol is being read.
  for (mdebug_state.cur_sdx = 2; mdebug_state.cur_sdx < fdr.csym; ++mdebug_state.cur_sdx) {
    check_quit();
    SYMR sh = mdebug_local_symbol(fdr.isymBase + mdebug_state.cur_sdx);
    const char *name = mdebug_symbol_name(fdr, sh);
    core_addr value = static_cast<std::uint32_t>(sh.value);
    bool stab = (sh.index & 0xFFF00) == ecoff_stab_marker;
    if (stab || name[0] == '#') {
      unsigned code = sh.index - ecoff_stab_marker;
      if (stab && (code & 0xE0) != 0) {
        // An empty N_SO closes the open unit, and its value is the end address. One that directly
        // follows another N_SO does not, as it is still part of the same opening.
        if (code == N_SO && last_source_file_name != nullptr && previous != N_SO &&
            name[0] == '\0') {
          st = end_symtab(value + text_offset, file, file->sect_index_text);
          end_stabs_unit();
          ended = true;
        } else {
          // More stabs after a closing N_SO may open a new unit, so the check after the loop must
          // look again.
          ended = false;
          try {
            process_stab_entry(static_cast<int>(code), 0, value, name, offsets, file);
          } catch (const stab_entry_skipped &) {
          }
        }
        previous = static_cast<int>(code);
      } else if (name[0] == '#') {
        try {
          process_stab_entry(N_SLINE, 0, value, name, offsets, file);
        } catch (const stab_entry_skipped &) {
        }
      }
      // A function's own; the empty N_FUN that ends a function has none.
      if (stab && code == N_FUN && name[0] != '\0' && last_source_file_name != nullptr)
        add_pending_symbol(new_efi_symbol(0), &local_symbol_list);
    } else if (sh.st == stLabel) {
      // For a label the index holds a line number. Without an open subfile there is no table to
      // put it in.
      if (sh.index != ecoff_index_nil && current_subfile != nullptr)
        add_line_entry(current_subfile, static_cast<int>(sh.index), value + text_offset);
    } else if (sh.st == stProc || sh.st == stStaticProc || sh.st == stStatic || sh.st == stEnd) {
      // Written beside the stabs; nothing to read.
    } else {
      report_complaint(&symfile_complaints, "unknown stabs symbol %s", name);
    }
  }
  // A unit without a closing N_SO is ended here, at the top address known from the partial symtab.
  if (!ended && last_source_file_name != nullptr) {
    st = end_symtab(pst->texthigh, file, file->sect_index_text);
    end_stabs_unit();
  }
  // From here the builder holds no open unit to discard; the scope now just drops pending symbols.
  scope.done = true;
  pst->symtab = st;
  if (st == nullptr)
    return;
  sort_unhashed_block_symbols(st);
  if (st->blockvector == nullptr)
    return;
  // Descriptors come after end_symtab because the blocks they attach to exist only once the unit
  // is complete.
  function_index functions(st->blockvector->blocks[static_block_index]);
  for (int j = 0; j < fdr.cpd; ++j)
    parse_procedure(mdebug_procedure(fdr.ipdFirst + j), functions, fdr);
}

}  // namespace

void mdebug_read_psymtab(psymtab *p, const char *)
{
  if (p->readin)
    return;
  // Set before the dependencies are read, so that two psymtabs that depend on each other do not
  // recurse without end.
  p->readin = 1;
  for (int i = 0; i < p->number_of_dependencies; ++i) {
    psymtab *dep = p->dependencies[i];
    if (dep->readin)
      continue;
    announce_dependency_readin(dep->filename);
    // Dependencies come before mdebug_set_state below, because reading one sets the shared state
    // for its own file.
    mdebug_read_psymtab(dep, dep->filename);
  }
  const auto *symloc = static_cast<const mdebug_symloc *>(p->read_symtab_private);
  if (symloc == nullptr || symloc->debug_info == nullptr)
    return;
  // No symbols and no address range: there is nothing to read, and the psymtab is left without a
  // symtab.
  if (p->n_global_syms == 0 && p->n_static_syms == 0 && p->textlow == 0 && p->texthigh == 0)
    return;
  mdebug_set_state(p->objfile, symloc);
  mdebug_state.cur_fd = symloc->fdr_index;
  mdebug_state.cur_fdr = symloc->fdr_index >= 0 ? &mdebug_fdr(symloc->fdr_index) : nullptr;
  const FDR *fdr = mdebug_state.cur_fdr;
  bool stabs = fdr != nullptr && mdebug_file_has_stabs(*fdr);
  ++symtab_reading_depth;
  // Restores the depth and the stabs flag on a normal return and on an exception alike.
  struct depth_scope {
    ~depth_scope()
    {
      --symtab_reading_depth;
      mdebug_state.processing_stabs = 0;
    }
  } depth;
  if (stabs) {
    mdebug_state.processing_stabs = 2;
    read_stabs_file(p, *fdr);
  } else {
    mdebug_state.processing_stabs = 0;
    read_native_file(p, symloc);
  }
}
