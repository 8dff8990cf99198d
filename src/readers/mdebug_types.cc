// Types of the ECOFF tables: the reader's fixed basic types and the map
// from basic-type codes to them, type words with their qualifiers read from
// a file's auxiliary entries, cross references between files, and the
// pending types by which a definition and its references share one type.

#include "readers/mdebug.h"
#include "readers/readers.h"

#include "arch/arch.h"
#include "core/complaints.h"
#include "symtab/objfiles.h"
#include "values/types.h"

#include <array>
#include <cstring>

// Builds the type for a type word by following its qualifiers and cross references through the
// auxiliary entries. mdebug_parse_type is the outer way in: it catches what the recursion throws
// and falls back to int. parse_type_inner decodes one word and calls mdebug_cross_ref for tags,
// ranges and typedefs, which may in turn parse a word of another file; both count against
// reference_depth, so cycles end. Types found by symbol are shared through the pending table in
// mdebug_state. init_mdebug_types must have filled these fixed types before a word is parsed.
mdebug_fixed_types mdebug_types;

namespace {

// The basic types a code maps to; the aggregate codes carry the type code
// made from their cross reference instead.
struct basic_type_row {
  // A pointer to member and not to a type, because the map is constexpr while the types are made
  // at run time.
  type *mdebug_fixed_types::*fixed;
  type_kind code;  // TYPE_CODE_UNDEF: no type
};

constexpr basic_type_row no_type{nullptr, TYPE_CODE_UNDEF};
// The bt code is the index, so rows must stay in code order and a gap needs a no_type row. A row
// with a type code but no fixed type relies on a block in parse_type_inner to set tp.
constexpr std::array<basic_type_row, 37> basic_type_map = {{
    {&mdebug_fixed_types::void_type, TYPE_CODE_UNDEF},        // 0 nil
    {&mdebug_fixed_types::adr32_type, TYPE_CODE_UNDEF},       // 1 address
    {&mdebug_fixed_types::char_type, TYPE_CODE_UNDEF},        // 2
    {&mdebug_fixed_types::uchar_type, TYPE_CODE_UNDEF},       // 3
    {&mdebug_fixed_types::short_type, TYPE_CODE_UNDEF},       // 4
    {&mdebug_fixed_types::ushort_type, TYPE_CODE_UNDEF},      // 5
    {&mdebug_fixed_types::int_type, TYPE_CODE_UNDEF},         // 6
    {&mdebug_fixed_types::uint_type, TYPE_CODE_UNDEF},        // 7
    {&mdebug_fixed_types::long_type, TYPE_CODE_UNDEF},        // 8
    {&mdebug_fixed_types::ulong_type, TYPE_CODE_UNDEF},       // 9
    {&mdebug_fixed_types::float_type, TYPE_CODE_UNDEF},       // 10
    {&mdebug_fixed_types::double_type, TYPE_CODE_UNDEF},      // 11
    {nullptr, TYPE_CODE_STRUCT},                              // 12
    {nullptr, TYPE_CODE_UNION},                               // 13
    {nullptr, TYPE_CODE_ENUM},                                // 14
    {nullptr, TYPE_CODE_ERROR},                               // 15 typedef
    {nullptr, TYPE_CODE_RANGE},                               // 16
    {nullptr, TYPE_CODE_SET},                                 // 17
    {&mdebug_fixed_types::complex_type, TYPE_CODE_UNDEF},     // 18
    {&mdebug_fixed_types::dcomplex_type, TYPE_CODE_UNDEF},    // 19
    {nullptr, TYPE_CODE_ERROR},                               // 20 indirect
    {&mdebug_fixed_types::fixed_dec_type, TYPE_CODE_UNDEF},   // 21
    {&mdebug_fixed_types::float_dec_type, TYPE_CODE_UNDEF},   // 22
    {&mdebug_fixed_types::string_type, TYPE_CODE_UNDEF},      // 23
    no_type,                                                  // 24
    no_type,                                                  // 25
    {&mdebug_fixed_types::void_type, TYPE_CODE_UNDEF},        // 26 void
    no_type,                                                  // 27
    no_type,                                                  // 28
    no_type,                                                  // 29
    {&mdebug_fixed_types::long8_type, TYPE_CODE_UNDEF},       // 30
    {&mdebug_fixed_types::ulong8_type, TYPE_CODE_UNDEF},      // 31
    {&mdebug_fixed_types::longlong_type, TYPE_CODE_UNDEF},    // 32
    {&mdebug_fixed_types::ulonglong_type, TYPE_CODE_UNDEF},   // 33
    {&mdebug_fixed_types::adr64_type, TYPE_CODE_UNDEF},       // 34
    {&mdebug_fixed_types::int8_type, TYPE_CODE_UNDEF},        // 35
    {&mdebug_fixed_types::uint8_type, TYPE_CODE_UNDEF},       // 36
}};

enum : unsigned {
  btNil = 0,
  btStruct = 12,
  btUnion = 13,
  btEnum = 14,
  btTypedef = 15,
  btRange = 16,
  btSet = 17,
  btIndirect = 20,
  btVoid = 26,
};

// A type word or one it leads to lies outside its file's auxiliary
// entries, or the references nest past any sensible depth (a cycle).
struct aux_out_of_range {};
struct references_too_deep {};

// parse_type_inner and mdebug_cross_ref each take a level, so a chain that passes through both at
// each step is cut off after 32 steps.
constexpr int max_reference_depth = 64;
int reference_depth = 0;

// Holds one level for the life of a scope, also when an exception unwinds it. The count is
// therefore back at 0 once the outermost call is left, which mdebug_parse_type needs to tell an
// outer call from a nested one.
struct depth_guard {
  depth_guard()
  {
    if (++reference_depth > max_reference_depth) {
      // The destructor does not run for an object whose constructor throws, so the increment has
      // to be undone here.
      --reference_depth;
      throw references_too_deep{};
    }
  }
  ~depth_guard() { --reference_depth; }
  depth_guard(const depth_guard &) = delete;
  depth_guard &operator=(const depth_guard &) = delete;
};

// This and the two helpers after it turn a false result into an exception, so code deep in the
// recursion can read entries without testing each one.
std::uint32_t aux_word(const FDR &fdr, long index)
{
  std::uint32_t word = 0;
  if (!mdebug_aux_word(fdr, index, &word))
    throw aux_out_of_range{};
  return word;
}

TIR aux_tir(const FDR &fdr, long index)
{
  TIR tir{};
  if (!mdebug_aux_tir(fdr, index, &tir))
    throw aux_out_of_range{};
  return tir;
}

RNDX aux_rndx(const FDR &fdr, long index)
{
  RNDX rndx{};
  if (!mdebug_aux_rndx(fdr, index, &rndx))
    throw aux_out_of_range{};
  return rndx;
}

// The file a relative file index of file FD names, or -1 with a complaint.
int referenced_file(int fd, long relative, const char *sym_name, unsigned index)
{
  int xref = mdebug_relative_file(fd, static_cast<int>(relative));
  // This check is what lets callers hand the result to mdebug_fdr, which does no checking of its
  // own.
  if (xref < 0 || xref >= mdebug_header().ifdMax) {
    report_complaint(&symfile_complaints, "bad rfd entry for %s: file %d, index %d", sym_name,
                     static_cast<int>(relative), static_cast<int>(index));
    return -1;
  }
  return xref;
}

type *new_typed(type_kind code, unsigned flags = 0)
{
  type *t = mdebug_new_type(nullptr);
  t->core->code = code;
  t->core->flags |= flags;
  // mdebug_new_type gives each type the default C++ part, which only struct and union types keep.
  if (code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION)
    t->core->type_specific.cplus = nullptr;
  return t;
}

int upgrade_type(int fd, type **tpp, unsigned tq, long ax, const char *sym_name);
type *parse_type_inner(int fd, long aux_index, unsigned *bit_size, const char *sym_name);

// Wraps *TPP in one qualifier and returns how many auxiliary entries it consumed from AX, which
// the caller adds to its cursor. Only an array consumes any.
int upgrade_type(int fd, type **tpp, unsigned tq, long ax, const char *sym_name)
{
  switch (tq) {
  case 1:
    *tpp = pointer_type_to(*tpp);
    return 0;
  case 2: {
    // Made in the objfile: a function type is not cached with its target,
    // and the fixed types live on the heap.
    type *storage = mdebug_new_type(nullptr);
    *tpp = build_function_type(*tpp, &storage);
    return 0;
  }
  // These two qualifiers are accepted without a complaint but leave the type as it is.
  case 5:
  case 6:
    return 0;
  case 3: {
    const FDR &fdr = mdebug_fdr(fd);
    RNDX rndx = aux_rndx(fdr, ax);
    long rf = rndx.rfd;
    int off = 0;
    // The escape value says that the file index is in the next entry, which pushes the bounds
    // along by one.
    if (rndx.rfd == ecoff_rfd_escape) {
      rf = static_cast<std::int32_t>(aux_word(fdr, ax + 1));
      off = 1;
    }
    type *index_type = mdebug_types.int_type;
    int xref = referenced_file(fd, rf, sym_name, rndx.index);
    if (xref >= 0)
      index_type = parse_type_inner(xref, rndx.index, nullptr, sym_name);
    if (type_code(index_type) != TYPE_CODE_INT) {
      report_complaint(&symfile_complaints, "illegal array index type for %s, assuming int",
                       sym_name);
      index_type = mdebug_types.int_type;
    }
    // For int a[10] without an escape, the entries from ax on are the index type reference, 0, 9
    // and the element width: 4 consumed, or 5 with an escape. The unused width is still read, so
    // that a table ending too early throws before the array is built.
    auto lower = static_cast<std::int32_t>(aux_word(fdr, ax + off + 1));
    auto upper = static_cast<std::int32_t>(aux_word(fdr, ax + off + 2));
    (void)aux_word(fdr, ax + off + 3);  // the element width in bits
    type *range = make_range_type(mdebug_new_type(nullptr), index_type, lower, upper);
    type *array = make_array_type(mdebug_new_type(nullptr), *tpp, range);
    // A length of 0 can mean an element type that is not complete yet; the flag records that the
    // array rests on such a target.
    if ((*tpp)->length == 0)
      array->core->flags |= TYPE_FLAG_TARGET_STUB;
    *tpp = array;
    return 4 + off;
  }
  default:
    report_complaint(&symfile_complaints, "unknown type qualifier 0x%x", tq);
    return 0;
  }
}

// The tag or type name a cross reference found, copied to the objfile.
const char *saved_name(const char *name)
{
  return obstack_copy_name(name, static_cast<int>(std::strlen(name)),
                           &mdebug_state.file->type_obstack);
}

// ax is a cursor over the entries after the type word: first the bit width, then the cross
// reference, the range bounds and what the qualifiers need. Each step must advance it by exactly
// what it read, or the later steps take the wrong entries.
type *parse_type_inner(int fd, long aux_index, unsigned *bit_size, const char *sym_name)
{
  depth_guard guard;
  // Nil stands for no type entry at all, so it is tested before the range check and gives int
  // without a complaint.
  if (aux_index == static_cast<long>(ecoff_index_nil))
    return mdebug_types.int_type;
  const FDR &fdr = mdebug_fdr(fd);
  if (aux_index < 0 || aux_index >= fdr.caux)
    throw aux_out_of_range{};
  TIR t = aux_tir(fdr, aux_index);
  long ax = aux_index + 1;
  if (t.bt >= basic_type_map.size()) {
    report_complaint(&symfile_complaints, "cannot map ECOFF basic type 0x%x for %s", t.bt,
                     sym_name);
    return mdebug_types.int_type;
  }
  const basic_type_row &row = basic_type_map[t.bt];
  type *tp = nullptr;
  type_kind code = row.code;
  // After this, tp is a fixed type or null. Where it is null, one of the blocks below for
  // indirect, tag, range or typedef codes sets it.
  if (row.fixed != nullptr) {
    tp = mdebug_types.*row.fixed;
  } else if (code == TYPE_CODE_UNDEF) {
    report_complaint(&symfile_complaints, "cannot map ECOFF basic type 0x%x for %s", t.bt,
                     sym_name);
    return mdebug_types.int_type;
  }

  if (t.fBitfield) {
    // The width is consumed in every case. A caller that passes BIT_SIZE gets it there with the
    // type unchanged. Without BIT_SIZE, 8 bits of short (code 4) become char and 8 bits of
    // unsigned short (code 5) become unsigned char.
    std::uint32_t width = aux_word(fdr, ax++);
    if (bit_size != nullptr)
      *bit_size = width;
    else if (width == 8 && t.bt == 4)
      tp = mdebug_types.char_type;
    else if (width == 8 && t.bt == 5)
      tp = mdebug_types.uchar_type;
    else if (t.bt != btEnum)
      report_complaint(&symfile_complaints, "can't handle TIR fBitfield for %s", sym_name);
  }

  if (t.bt == btIndirect) {
    RNDX rndx = aux_rndx(fdr, ax++);
    long rf = rndx.rfd;
    if (rndx.rfd == ecoff_rfd_escape)
      rf = static_cast<std::int32_t>(aux_word(fdr, ax++));
    if (rf == -1) {
      report_complaint(&symfile_complaints, "unable to cross ref btIndirect for %s", sym_name);
      tp = mdebug_types.int_type;
    } else {
      int xref = referenced_file(fd, rf, sym_name, rndx.index);
      // The target word is parsed against its own file's descriptor. BIT_SIZE is not passed on,
      // since the width belongs to this word and not to the target.
      tp = xref >= 0 ? parse_type_inner(xref, rndx.index, nullptr, sym_name)
                     : mdebug_types.int_type;
    }
  }

  if (t.bt == btStruct || t.bt == btUnion || t.bt == btEnum || t.bt == btSet) {
    const char *name = nullptr;
    ax += mdebug_cross_ref(fd, fdr, ax, &tp, code, &name, fdr.fBigendian, sym_name);
    // mdebug_cross_ref leaves tp null for a reference it cannot resolve, and an empty type of the
    // wanted kind takes its place.
    if (tp == nullptr)
      tp = new_typed(code);
    // A typedef behind the reference can lead to a pointer or an array; the kind and tag are then
    // applied to what it finally points to or holds.
    while (type_code(tp) == TYPE_CODE_PTR || type_code(tp) == TYPE_CODE_ARRAY)
      tp = type_target(tp);
    if (type_code(tp) != TYPE_CODE_STRUCT && type_code(tp) != TYPE_CODE_UNION &&
        type_code(tp) != TYPE_CODE_ENUM) {
      report_complaint(&symfile_complaints, "unexpected type code for %s", sym_name);
    } else {
      // The type may be shared through the pending table, so its kind is changed in place and
      // earlier references see the change. Swapping struct and union is silent; a mismatch that
      // involves an enum brings a complaint.
      if (type_code(tp) != code) {
        if (type_code(tp) == TYPE_CODE_ENUM || code == TYPE_CODE_ENUM)
          report_complaint(&symfile_complaints, "guessed tag type of %s incorrectly", sym_name);
        tp->core->code = code;
        // The C++ part has to follow the new kind: struct and union need one that is not null,
        // other kinds get null.
        if (code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION) {
          if (tp->core->type_specific.cplus == nullptr)
            tp->core->type_specific.cplus = &default_cplus_stuff;
        } else {
          tp->core->type_specific.cplus = nullptr;
        }
      }
      // An empty name or one starting with a dot counts as no tag. The comparison below keeps
      // repeated references from copying the same tag to the obstack again.
      if (name == nullptr || name[0] == '.' || name[0] == '\0')
        tp->core->tagname = nullptr;
      else if (tp->core->tagname == nullptr || std::strcmp(tp->core->tagname, name) != 0)
        tp->core->tagname = saved_name(name);
    }
  }

  if (t.bt == btRange) {
    const char *name = nullptr;
    ax += mdebug_cross_ref(fd, fdr, ax, &tp, TYPE_CODE_RANGE, &name, fdr.fBigendian, sym_name);
    if (tp == nullptr)
      tp = new_typed(TYPE_CODE_RANGE);
    if (type_code(tp) != TYPE_CODE_RANGE)
      report_complaint(&symfile_complaints, "unexpected type code for %s", sym_name);
    else if (name != nullptr && (tp->core->name == nullptr || std::strcmp(tp->core->name, name) != 0))
      tp->core->name = saved_name(name);
  }

  if (t.bt == btTypedef) {
    const char *name = nullptr;
    ax += mdebug_cross_ref(fd, fdr, ax, &tp, TYPE_CODE_ERROR, &name, fdr.fBigendian, sym_name);
    // The kind behind an unresolved typedef is unknown, so int is used instead of a new empty
    // type.
    if (tp == nullptr) {
      report_complaint(&symfile_complaints, "unable to cross ref btTypedef for %s", sym_name);
      tp = mdebug_types.int_type;
    }
  }

  // The bounds come right after the cross reference, low before high, so they must be read before
  // a qualifier uses the cursor. The fields are allocated for the range type's own objfile, so
  // that they live as long as the type.
  if (type_code(tp) == TYPE_CODE_RANGE) {
    auto *fields = type_storage_new<type_field>(type_objfile(tp), 2);
    fields[0].name = "Low";
    fields[0].bitpos = static_cast<std::int32_t>(aux_word(fdr, ax++));
    fields[1].name = "High";
    fields[1].bitpos = static_cast<std::int32_t>(aux_word(fdr, ax++));
    tp->core->fields = fields;
    tp->core->nfields = 2;
  }

  // Qualifiers apply from tq0 outwards: tq0 = 3 and tq1 = 1 on int first make an array of int,
  // then a pointer to that array.
  for (;;) {
    const unsigned qualifiers[6] = {t.tq0, t.tq1, t.tq2, t.tq3, t.tq4, t.tq5};
    int i = 0;
    for (; i < 6 && qualifiers[i] != 0; ++i)
      ax += upgrade_type(fd, &tp, qualifiers[i], ax, sym_name);
    // A zero qualifier ends the list, so only a word with all six in use goes on to the next.
    // Seven pointer levels take six from the first word and one from the second, which is read at
    // ax after any array entries.
    if (i < 6 || !t.continued)
      break;
    t = aux_tir(fdr, ax++);
  }
  // The flag is still set here only when the last word had a free qualifier slot, where a
  // continuation is not accepted.
  if (t.continued)
    report_complaint(&symfile_complaints, "illegal TIR continued for %s", sym_name);
  return tp;
}

}  // namespace

// The type belongs to the object file in mdebug_state. NAME is stored as a pointer and not copied,
// so it must live as long as the type.
type *mdebug_new_type(const char *name)
{
  type *t = new_type_record(mdebug_state.file);
  t->core->name = name;
  t->core->type_specific.cplus = &default_cplus_stuff;
  return t;
}

// POSITION counts through the whole symbol table, so the file number is not needed. Null means no
// type yet or a position outside the table.
type *mdebug_pending_type(int, long position)
{
  if (position < 0 || position >= mdebug_header().isymMax)
    return nullptr;
  return mdebug_state.pending_types[position];
}

void mdebug_add_pending_type(int, long position, type *t)
{
  if (position < 0 || position >= mdebug_header().isymMax)
    return;
  type *&slot = mdebug_state.pending_types[position];
  // The first type stays, because other types may already point to it.
  if (slot == nullptr)
    slot = t;
}

type *mdebug_parse_type(int fd, long aux_index, unsigned *bit_size, bool, const char *sym_name)
{
  // While a parse is already running, exceptions are left to the outer call, which gives up the
  // whole type and not just the inner part.
  if (reference_depth > 0)
    return parse_type_inner(fd, aux_index, bit_size, sym_name);
  try {
    return parse_type_inner(fd, aux_index, bit_size, sym_name);
  } catch (const aux_out_of_range &) {
    report_complaint(&symfile_complaints, "bad aux index at symbol %s", sym_name);
  } catch (const references_too_deep &) {
    report_complaint(&symfile_complaints, "unable to cross ref btIndirect for %s", sym_name);
  }
  return mdebug_types.int_type;
}

// Returns the entries consumed, 1 or 2 with an escape, on failed lookups too, so the caller's
// cursor stays right. Each return leaves *PNAME set, but *TPP may be null.
int mdebug_cross_ref(int fd, const FDR &fdr, long ax, type **tpp, int type_code_wanted,
                     const char **pname, bool, const char *sym_name)
{
  depth_guard guard;
  auto code = static_cast<type_kind>(type_code_wanted);
  *tpp = nullptr;
  RNDX rn = aux_rndx(fdr, ax);
  long rf = rn.rfd;
  int result = 1;
  if (rn.rfd == ecoff_rfd_escape) {
    rf = static_cast<std::int32_t>(aux_word(fdr, ax + 1));
    result = 2;
  }
  // There is no symbol to look up, so a stub of the wanted kind is made and not recorded as
  // pending.
  if (rf == -1) {
    *pname = "<undefined>";
    *tpp = new_typed(code, TYPE_FLAG_STUB);
    return result;
  }
  if (rn.rfd == ecoff_rfd_escape && rn.index == 0) {
    *pname = "<undefined>";
    return result;
  }
  int xref = referenced_file(fd, rf, sym_name, rn.index);
  if (xref < 0) {
    *pname = "<illegal>";
    return result;
  }
  const FDR &xfh = mdebug_fdr(xref);
  if (static_cast<long>(rn.index) >= xfh.csym) {
    *pname = "<illegal>";
    report_complaint(&symfile_complaints, "bad rfd entry for %s: file %d, index %d", sym_name,
                     xref, static_cast<int>(rn.index));
    return result;
  }
  // The reference counts from its file's first symbol, while the symbol table and the pending
  // table take table-wide positions: isymBase 500 and index 4 give 504.
  long position = xfh.isymBase + static_cast<long>(rn.index);
  SYMR sh = mdebug_local_symbol(position);
  bool info_kind = sh.sc == scInfo &&
                   (sh.st == stBlock || sh.st == stTypedef || sh.st == stStruct ||
                    sh.st == stUnion || sh.st == stEnum || sh.st == stIndirect);
  if (!info_kind && !(sh.st == stBlock && sc_is_common(sh.sc))) {
    *pname = "<illegal>";
    report_complaint(&symfile_complaints, "bad rfd entry for %s: file %d, index %d", sym_name,
                     xref, static_cast<int>(rn.index));
    return result;
  }
  *pname = mdebug_symbol_name(xfh, sh);
  // Two references to one symbol get the same type object, so filling it in once serves both. The
  // name is set before this return so that the caller can still apply the tag.
  if (type *pending = mdebug_pending_type(xref, position)) {
    *tpp = pending;
    return result;
  }
  // Such a symbol only forwards: its index names a type word in its own file, and the basic type
  // there decides how to go on.
  if ((sh.iss == 0 && sh.st == stTypedef) || sh.st == stIndirect) {
    TIR tir = aux_tir(xfh, sh.index);
    if (tir.tq0 != 0)
      report_complaint(&symfile_complaints, "illegal tq0 in forward typedef for %s", sym_name);
    switch (tir.bt) {
    case btVoid:
      *tpp = new_typed(code);
      *pname = "<undefined>";
      break;
    case btStruct:
    case btUnion:
    case btEnum:
      // The count is dropped because it covers entries of the referenced file, not of the one the
      // caller is reading. The name and type found there replace the ones here.
      mdebug_cross_ref(xref, xfh, static_cast<long>(sh.index) + 1, tpp, code, pname,
                       xfh.fBigendian, sym_name);
      break;
    case btTypedef:
      *tpp = parse_type_inner(xref, sh.index, nullptr, mdebug_symbol_name(xfh, sh));
      break;
    default:
      report_complaint(&symfile_complaints, "illegal bt %d in forward typedef for %s",
                       static_cast<int>(tir.bt), sym_name);
      *tpp = new_typed(code);
      break;
    }
    // The inner reference may have found no type; the slot then stays free for a later one.
    if (*tpp != nullptr)
      mdebug_add_pending_type(xref, position, *tpp);
    return result;
  }
  if (sh.st == stTypedef)
    *tpp = parse_type_inner(xref, sh.index, nullptr, mdebug_symbol_name(xfh, sh));
  else
    *tpp = new_typed(code);
  // Recording comes after the parse above, so a typedef that leads straight back to itself is
  // stopped by the depth limit and not by the pending lookup. For the other kinds it lets a
  // definition fill in this same empty type.
  mdebug_add_pending_type(xref, position, *tpp);
  return result;
}

// True for a tag word followed by an escaped reference to file -1, the case in which
// mdebug_cross_ref makes a stub. It uses the lookups that return false and not the throwing
// helpers, so an entry out of range just gives false.
bool mdebug_opaque_typedef(const FDR &fdr, const SYMR &sym)
{
  TIR tir{};
  if (!mdebug_aux_tir(fdr, sym.index, &tir))
    return false;
  if (tir.bt != btStruct && tir.bt != btUnion && tir.bt != btEnum)
    return false;
  RNDX rndx{};
  std::uint32_t isym = 0;
  return mdebug_aux_rndx(fdr, static_cast<long>(sym.index) + 1, &rndx) &&
         rndx.rfd == ecoff_rfd_escape && mdebug_aux_word(fdr, static_cast<long>(sym.index) + 2, &isym) &&
         static_cast<std::int32_t>(isym) == -1;
}

// Without a current architecture, float and int are taken as 32 bits and double as 64. Order
// matters where one type is the target of another: void_type comes before the address types and
// float_type before complex_type.
void init_mdebug_types()
{
  wyrarch *arch = current_wyrarch;
  int float_bit = arch != nullptr ? wyrarch_float_bit(arch) : 32;
  int double_bit = arch != nullptr ? wyrarch_double_bit(arch) : 64;
  int int_bit = arch != nullptr ? wyrarch_int_bit(arch) : 32;
  mdebug_fixed_types &t = mdebug_types;
  // No objfile is passed, so these types belong to none and can be shared between them.
  auto make = [](type_kind code, int length, unsigned flags, const char *name) {
    return create_type(code, length, flags, name, nullptr);
  };
  t.void_type = make(TYPE_CODE_VOID, 1, 0, "void");
  t.char_type = make(TYPE_CODE_INT, 1, 0, "char");
  t.uchar_type = make(TYPE_CODE_INT, 1, TYPE_FLAG_UNSIGNED, "unsigned char");
  t.short_type = make(TYPE_CODE_INT, 2, 0, "short");
  t.ushort_type = make(TYPE_CODE_INT, 2, TYPE_FLAG_UNSIGNED, "unsigned short");
  t.int_type = make(TYPE_CODE_INT, 4, 0, "int");
  t.uint_type = make(TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED, "unsigned int");
  // The 8 in these member names counts bytes, not bits; the names shown to the user stay plain.
  t.int8_type = make(TYPE_CODE_INT, 8, 0, "int");
  t.uint8_type = make(TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED, "unsigned int");
  t.long_type = make(TYPE_CODE_INT, 4, 0, "long");
  t.ulong_type = make(TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED, "unsigned long");
  t.long8_type = make(TYPE_CODE_INT, 8, 0, "long");
  t.ulong8_type = make(TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED, "unsigned long");
  t.longlong_type = make(TYPE_CODE_INT, 8, 0, "long long");
  t.ulonglong_type = make(TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED, "unsigned long long");
  t.adr32_type = make(TYPE_CODE_PTR, 4, TYPE_FLAG_UNSIGNED, "adr_32");
  t.adr32_type->core->target_type = t.void_type;
  t.adr64_type = make(TYPE_CODE_PTR, 8, TYPE_FLAG_UNSIGNED, "adr_64");
  t.adr64_type->core->target_type = t.void_type;
  t.float_type = make(TYPE_CODE_FLT, float_bit / 8, 0, "float");
  t.double_type = make(TYPE_CODE_FLT, double_bit / 8, 0, "double");
  // A complex value holds two floats: float_bit / 4 is twice float_bit / 8, so 32 bits give 8
  // bytes.
  t.complex_type = make(TYPE_CODE_COMPLEX, float_bit / 4, 0, "complex");
  t.complex_type->core->target_type = t.float_type;
  t.dcomplex_type = make(TYPE_CODE_COMPLEX, double_bit / 4, 0, "double complex");
  t.dcomplex_type->core->target_type = t.double_type;
  t.string_type = make(TYPE_CODE_STRING, 1, 0, "string");
  t.fixed_dec_type = make(TYPE_CODE_INT, int_bit / 8, 0, "fixed decimal");
  t.float_dec_type = make(TYPE_CODE_ERROR, double_bit / 8, 0, "floating decimal");
  t.func_type = make(TYPE_CODE_FUNC, 1, 0, "<function, no debug info>");
  // A function without debug information is taken to return int.
  t.func_type->core->target_type = t.int_type;
  t.var_type = make(TYPE_CODE_INT, int_bit / 8, 0, "<variable, no debug info>");
}
