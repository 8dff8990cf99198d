// The type half of the stab-string parser: type numbers and their slots
// (the unit's vector, the include files' vectors, the negative built-in
// numbers), the descriptors that define types, the ranges that encode
// integer and floating types, and the completion of forward references at
// the end of a symtab.

#include "readers/stabs.h"
#include "readers/stabs_reader_info.h"

#include "arch/arch.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "values/builtin_types.h"

#include <array>
#include <cctype>
#include <cstring>

// Indexed by the type numbers of file 0. A null entry is a number not yet mentioned. Growth moves
// the storage, so a slot address taken from here is stale once a later lookup enlarges the vector.
std::vector<type *> unit_type_vector;
// Entry N-1 translates file number N of a type number into an index into the objfile's
// header_files, where that include file's own vector lies.
std::vector<int> unit_header_files;

namespace {

// Nesting of parse_stab_type: a string of many '*' must not exhaust the
// stack.
constexpr int max_type_nesting = 400;
// Raised and lowered by the guard in parse_stab_type, so it equals the number of parse_stab_type
// calls under way; stabs_nesting_reset puts it back to zero.
int type_nesting = 0;

// Stub types made for cross-references whose tag had no definition yet. cleanup_undefined_types
// tries to complete them and then empties the list.
std::vector<type *> undefined_types;

// Starting sizes for slot_in, which doubles from them. The unit's value also serves as headroom in
// type_index_limit.
constexpr std::size_t first_unit_slots = 160;
constexpr std::size_t first_header_slots = 10;

// One built-in type: the length is in bytes, and is_unsigned becomes TYPE_FLAG_UNSIGNED when
// negative_stab_type makes the type.
struct negative_type_row {
  const char *name;
  type_kind code;
  unsigned length;
  bool is_unsigned;
};

// Types -1 to -34.  The two complex types take their float types below.
constexpr std::array<negative_type_row, 34> negative_type_rows = {{
    {"int", TYPE_CODE_INT, 4, false},
    {"char", TYPE_CODE_INT, 1, false},
    {"short", TYPE_CODE_INT, 2, false},
    {"long", TYPE_CODE_INT, 4, false},
    {"unsigned char", TYPE_CODE_INT, 1, true},
    {"signed char", TYPE_CODE_INT, 1, false},
    {"unsigned short", TYPE_CODE_INT, 2, true},
    {"unsigned int", TYPE_CODE_INT, 4, true},
    {"unsigned", TYPE_CODE_INT, 4, true},
    {"unsigned long", TYPE_CODE_INT, 4, true},
    {"void", TYPE_CODE_VOID, 1, false},
    {"float", TYPE_CODE_FLT, 4, false},
    {"double", TYPE_CODE_FLT, 8, false},
    {"long double", TYPE_CODE_FLT, 8, false},
    {"integer", TYPE_CODE_INT, 4, false},
    {"boolean", TYPE_CODE_BOOL, 4, true},
    {"short real", TYPE_CODE_FLT, 4, false},
    {"real", TYPE_CODE_FLT, 8, false},
    {"stringptr", TYPE_CODE_ERROR, 0, false},
    {"character", TYPE_CODE_CHAR, 1, true},
    {"logical*1", TYPE_CODE_BOOL, 1, true},
    {"logical*2", TYPE_CODE_BOOL, 2, true},
    {"logical*4", TYPE_CODE_BOOL, 4, true},
    {"logical", TYPE_CODE_BOOL, 4, true},
    {"complex", TYPE_CODE_COMPLEX, 8, false},
    {"double complex", TYPE_CODE_COMPLEX, 16, false},
    {"integer*1", TYPE_CODE_INT, 1, false},
    {"integer*2", TYPE_CODE_INT, 2, false},
    {"integer*4", TYPE_CODE_INT, 4, false},
    {"wchar", TYPE_CODE_CHAR, 2, false},
    {"long long", TYPE_CODE_INT, 8, false},
    {"unsigned long long", TYPE_CODE_INT, 8, true},
    {"logical*8", TYPE_CODE_INT, 8, true},
    {"integer*8", TYPE_CODE_INT, 8, false},
}};

// Filled on first use by negative_stab_type. The types are created with no objfile, so one object
// serves each file that names the number.
std::array<type *, negative_type_rows.size()> negative_types{};
// lookup_stab_type_slot copies a built-in type here and hands out this address, so a store through
// the slot leaves negative_types as it was. The next lookup of a negative number overwrites it.
type *negative_type_slot = nullptr;
// The single error type that parse failures return, made by builtin_error_type on first use. It
// belongs to no objfile, which is how in_place_slot knows not to build on it.
type *error_type_made = nullptr;
type *range_index_type = nullptr;
// The slot handed out for a number that has none.
type *scratch_slot = nullptr;

type *builtin_error_type()
{
  if (error_type_made == nullptr)
    error_type_made = create_type(TYPE_CODE_ERROR, 0, 0, "<unknown type>", nullptr);
  return error_type_made;
}

// Width of int on the current target architecture, not on the host.
int int_bytes()
{
  return wyrarch_int_bit(current_wyrarch) / 8;
}

// Each definition takes at least a byte of the string table, so an index
// past its size names no type the input could define.
std::size_t type_index_limit(const objfile *file)
{
  // Without a string table to measure there is still a bound: indexes below 1048576 are accepted.
  constexpr std::size_t without_table = std::size_t{1} << 20;
  if (file == nullptr || file->stab_reader_info == nullptr ||
      file->stab_reader_info->string_table == nullptr)
    return without_table;
  // The 160 extra slots keep small numbers valid even when the table is tiny.
  return file->stab_reader_info->string_table_size + first_unit_slots;
}

// The objfile that lookups work for, since lookup_stab_type_slot takes no file argument.
// parse_stab_type and stab_type_for_number set it and put the old value back afterwards, so nested
// calls for another file do not disturb the outer one.
objfile *slot_owner = nullptr;

type **out_of_range_slot(stab_type_number number)
{
  // The caller still gets a usable slot holding a fresh error type. Being new for each bad number,
  // it can be overwritten or built on without changing any numbered type.
  report_complaint(&symfile_complaints,
                   "Invalid symbol data: type number (%d,%d) out of range at symtab pos %d.",
                   number.file, number.index, stabs_symbol_number);
  scratch_slot = create_type(TYPE_CODE_ERROR, 0, 0, nullptr, slot_owner);
  return &scratch_slot;
}

// Grows VECTOR by doubling from FIRST until INDEX fits.
type **slot_in(std::vector<type *> &vector, std::size_t first, std::size_t index)
{
  // From a first size of 160, index 500 takes the vector through 320 to 640. New entries are null,
  // which callers read as not yet defined. The address returned holds until the next growth of the
  // same vector.
  if (index >= vector.size()) {
    std::size_t size = vector.empty() ? first : vector.size();
    while (size <= index)
      size *= 2;
    vector.resize(size, nullptr);
  }
  return &vector[index];
}

bool starts_type_number(char c)
{
  // The minus sign admits the negative built-in numbers. The cast is needed because isdigit is
  // undefined for negative char values.
  return std::isdigit(static_cast<unsigned char>(c)) || c == '(' || c == '-';
}

type *new_objfile_type(type_kind code, unsigned length, unsigned flags, objfile *file)
{
  return create_type(code, static_cast<int>(length), flags, nullptr, file);
}

// Stores T in the slot of NUMBER when it has one.
type *into_slot(stab_type_number number, type *t)
{
  // A file of -1 marks an anonymous definition, which has no slot to fill.
  if (number.file != -1 && t != nullptr) {
    // The lookup happens here, after T has been read, because parsing T may have grown the vector
    // and moved the slot.
    type **slot = lookup_stab_type_slot(number);
    if (slot != nullptr)
      *slot = t;
  }
  return t;
}

// A pointer or reference to TARGET made in SLOT.  A type kept for the
// whole run (the built-in numbers) must not cache one that goes with an
// objfile: the cache would outlive it.
type *derived_in_slot(type *target, type **slot, bool reference)
{
  // Selects which cache field of the target to guard, so that pointers and references share one
  // path.
  type *type::*cache = reference ? &type::reference_type : &type::pointer_type;
  // Saved before the builder runs, since the builder may replace the cached type with the one it
  // makes.
  type *cached = target->*cache;
  type *t = reference ? build_reference_type(target, slot) : build_pointer_type(target, slot);
  if (type_objfile(target) == nullptr && type_objfile(t) != nullptr)
    target->*cache = cached;
  return t;
}

// TARGET, the type a definition of the object in SLOT is built on; or,
// when that would make the object contain itself, the error type.
type *acyclic_target(type *target, type *const *slot)
{
  // With no slot the definition makes a new object that nothing can refer to yet, so no cycle is
  // possible. Otherwise the target's chain is followed to see whether it leads back to the object
  // about to be built.
  if (slot == nullptr || *slot == nullptr || target == nullptr ||
      !target_chain_reaches(target, *slot))
    return target;
  report_complaint(&symfile_complaints, "type defined in terms of itself; taken as an error type");
  return builtin_error_type();
}

// The existing object of NUMBER (made empty when needed), or null for an
// anonymous definition: the builders then make a new type.
type **in_place_slot(stab_type_number number)
{
  if (number.file == -1)
    return nullptr;
  type **slot = lookup_stab_type_slot(number);
  // A number that stands for a type no objfile owns (a built-in one, the
  // error type) gets an object of its own: a definition built in place
  // must not change the type every file shares, nor tie it to this file.
  if (slot != nullptr && (*slot == nullptr || type_objfile(*slot) == nullptr))
    *slot = new_type_record(slot_owner);
  return slot;
}

// Reads "base;low;high;" and decides what the bounds encode. The order of the tests matters:
// bounds too wide for 32 bits come first, then the pairs that stand for void, floating and integer
// types, and whatever is left becomes a true subrange of the base type.
type *read_range_type(const char **pp, stab_type_number number, objfile *file)
{
  const char *base_start = *pp;
  stab_type_number base{};
  if (read_stab_type_number(pp, &base) != 0)
    return stab_error_type(pp, file);
  // "r(0,2)=...": the index type is defined right here.
  type *defined_base = nullptr;
  // The base carries its own definition, so the cursor goes back to the number and parse_stab_type
  // reads number and definition together, filling the slot on the way.
  if (**pp == '=') {
    *pp = base_start;
    defined_base = parse_stab_type(pp, file);
  }
  // A range over its own number, as in "(0,1)=r(0,1);...", has no real base. Several bound pairs
  // below mean something different in that case.
  bool self = defined_base == nullptr && base.file == number.file && base.index == number.index;
  if (**pp != ';')
    return stab_error_type(pp, file);
  ++*pp;
  int low_bits = 0, high_bits = 0;
  long low = read_stab_number(pp, ';', &low_bits);
  long high = read_stab_number(pp, ';', &high_bits);
  // A bit count of -1 is a malformed number, unlike a positive count, which is a well-formed
  // number that is merely too big.
  if (low_bits == -1 || high_bits == -1)
    return stab_error_type(pp, file);
  // With an index type defined on the spot the bounds are taken as a range over it, and none of
  // the encodings below are tried.
  if (defined_base != nullptr)
    return make_range_type(nullptr, defined_base, static_cast<int>(low), static_cast<int>(high));

  // A nonzero bit count means the value itself was given up and only its width is known. For
  // 0;4294967295 the high bound reports 32 bits, which gives a 4-byte unsigned integer.
  if (low_bits != 0 || high_bits != 0) {
    if (low == 0 && low_bits == 0 && high_bits > 0)
      return new_objfile_type(TYPE_CODE_INT, static_cast<unsigned>(high_bits / 8),
                              TYPE_FLAG_UNSIGNED, file);
    // A signed type needs one bit more below zero than above: -9223372036854775808 reports 64 bits
    // and 9223372036854775807 reports 63, giving 8 bytes. For 32 bits the high bound 2147483647
    // still fits and reports 0, hence the separate test.
    if (low_bits > 0 &&
        (low_bits == high_bits + 1 || (low_bits == 32 && high_bits == 0 && high == 2147483647)))
      return new_objfile_type(TYPE_CODE_INT, static_cast<unsigned>(low_bits / 8), 0, file);
    return stab_error_type(pp, file);
  }
  // A type that is a range of itself from 0 to 0 is void; it gets length 1, like the other void
  // types made here.
  if (self && low == 0 && high == 0)
    return new_objfile_type(TYPE_CODE_VOID, 1, 0, file);
  // A positive low bound with a zero high bound is a size in bytes: 8;0 is an 8-byte float. When
  // the range is over itself, the same pair means a complex type of two such floats, 16 bytes in
  // all.
  if (high == 0 && low > 0) {
    type *flt = new_objfile_type(TYPE_CODE_FLT, static_cast<unsigned>(low), 0, file);
    if (!self)
      return flt;
    type *complex = new_objfile_type(TYPE_CODE_COMPLEX, static_cast<unsigned>(2 * low), 0, file);
    complex->core->target_type = flt;
    return complex;
  }
  // This must precede the test for negative high bounds below, which would read -1 as a one-byte
  // type.
  if (low == 0 && high == -1)
    return new_objfile_type(TYPE_CODE_INT, static_cast<unsigned>(int_bytes()), TYPE_FLAG_UNSIGNED,
                            file);
  // Plain char: TYPE_FLAG_NOSIGN records that it was declared neither signed nor unsigned.
  if (self && low == 0 && high == 127)
    return new_objfile_type(TYPE_CODE_INT, 1, TYPE_FLAG_NOSIGN, file);
  if (low == 0) {
    // A negative high bound is a byte count, so 0;-8 is an 8-byte unsigned integer. The limit of
    // 2^20 keeps other negative values from being taken as sizes.
    if (high < 0 && high > -(1L << 20))
      return new_objfile_type(TYPE_CODE_INT, static_cast<unsigned>(-high), TYPE_FLAG_UNSIGNED,
                              file);
    // Looks for an all-ones value of n bytes: 255 gives one byte and 65535 gives two.
    for (unsigned n = 1; n <= 4; n *= 2)
      if (static_cast<unsigned long>(high) == (1UL << (8 * n)) - 1)
        return new_objfile_type(TYPE_CODE_INT, n, TYPE_FLAG_UNSIGNED, file);
  }
  // The signed counterpart, with the size in the low bound: -8;0 is an 8-byte integer. When the
  // base is another type, the size must equal the target's long long, since such a pair could
  // otherwise be a genuine subrange.
  if (high == 0 && low < 0 && low > -(1L << 20) &&
      (self || low == -(wyrarch_long_long_bit(current_wyrarch) / 8)))
    return new_objfile_type(TYPE_CODE_INT, static_cast<unsigned>(-low), 0, file);
  // Two's complement limits, as in -128;127 where -127 - 1 is -128. A symmetric pair of any other
  // width falls through to a true subrange.
  if (low == -high - 1) {
    if (high == 127)
      return new_objfile_type(TYPE_CODE_INT, 1, 0, file);
    if (high == 32767)
      return new_objfile_type(TYPE_CODE_INT, 2, 0, file);
    if (high == 2147483647)
      return new_objfile_type(TYPE_CODE_INT, 4, 0, file);
  }

  type *index_type;
  // The type being defined cannot serve as its own index type, so int takes its place.
  if (self) {
    index_type = builtin_type_int;
  } else {
    // Looks without creating: stab_type_for_number would put an empty record in the slot and hide
    // the fact that the base is undefined.
    type **slot = lookup_stab_type_slot(base);
    index_type = slot != nullptr ? *slot : nullptr;
  }
  if (index_type == nullptr) {
    report_complaint(&symfile_complaints, "base type %d of range type is not defined",
                     base.index);
    if (range_index_type == nullptr)
      range_index_type = create_type(TYPE_CODE_INT, int_bytes(), 0, "range type index type",
                                     nullptr);
    index_type = range_index_type;
  }
  return make_range_type(nullptr, index_type, static_cast<int>(low), static_cast<int>(high));
}

// Reads a sign letter, an optional 'c' or 'b', two numbers that are checked but not used, and a
// size in bits. In "uc1;0;8;" the 8 yields a one-byte unsigned integer.
type *read_builtin_integer(const char **pp, objfile *file)
{
  bool is_unsigned;
  switch (**pp) {
  case 's':
    is_unsigned = false;
    break;
  case 'u':
    is_unsigned = true;
    break;
  default:
    return stab_error_type(pp, file);
  }
  ++*pp;
  bool boolean = false;
  if (**pp == 'c') {
    ++*pp;
  } else if (**pp == 'b') {
    boolean = true;
    ++*pp;
  }
  int bits = 0;
  read_stab_number(pp, ';', &bits);
  if (bits != 0)
    return stab_error_type(pp, file);
  read_stab_number(pp, ';', &bits);
  if (bits != 0)
    return stab_error_type(pp, file);
  // Read with terminator 0, because the closing semicolon may be absent; it is skipped just below
  // when present.
  long size = read_stab_number(pp, 0, &bits);
  // Caps the size at 512 bits, that is 64 bytes, before it is narrowed to unsigned.
  if (bits != 0 || size < 0 || size > 64 * 8)
    return stab_error_type(pp, file);
  if (**pp == ';')
    ++*pp;
  // A size of zero bits denotes void.
  if (size == 0)
    return new_objfile_type(TYPE_CODE_VOID, 1, 0, file);
  return new_objfile_type(boolean ? TYPE_CODE_BOOL : TYPE_CODE_INT,
                          static_cast<unsigned>(size / 8), is_unsigned ? TYPE_FLAG_UNSIGNED : 0,
                          file);
}

// Reads "format;bytes;". Formats 3 to 5 are complex, and their byte count covers both parts:
// "3;16;" makes a 16-byte complex over an 8-byte float.
type *read_builtin_float(const char **pp, objfile *file)
{
  int bits = 0;
  long format = read_stab_number(pp, ';', &bits);
  if (bits != 0)
    return stab_error_type(pp, file);
  long bytes = read_stab_number(pp, ';', &bits);
  if (bits != 0 || bytes < 0 || bytes > 64)
    return stab_error_type(pp, file);
  if (format >= 3 && format <= 5) {
    type *part = new_objfile_type(TYPE_CODE_FLT, static_cast<unsigned>(bytes / 2), 0, file);
    type *complex = new_objfile_type(TYPE_CODE_COMPLEX, static_cast<unsigned>(bytes), 0, file);
    complex->core->target_type = part;
    return complex;
  }
  return new_objfile_type(TYPE_CODE_FLT, static_cast<unsigned>(bytes), 0, file);
}

// Reads "name:value," entries up to a semicolon and makes a constant symbol for each. T is filled
// in only after the whole list has parsed, so a malformed list leaves it as it came.
type *read_enum_type(const char **pp, type *t, objfile *file)
{
  // A leading part that starts with '-' is passed over up to and including its colon; nothing in
  // it affects the enum.
  if (**pp == '-') {
    while (**pp != '\0' && **pp != ':')
      ++*pp;
    if (**pp == ':')
      ++*pp;
  }
  std::vector<symbol *> members;
  bool any_negative = false;
  while (**pp != '\0' && **pp != ';' && **pp != ',') {
    // A long enum may be spread over several stab entries, so each turn first moves on to the next
    // string if this one ends in a continuation.
    fetch_stab_continuation(pp, file);
    const char *name = *pp;
    while (**pp != '\0' && **pp != ':')
      ++*pp;
    if (**pp != ':')
      return stab_error_type(pp, file);
    int length = static_cast<int>(*pp - name);
    ++*pp;
    int bits = 0;
    long value = read_stab_number(pp, ',', &bits);
    if (bits != 0)
      return stab_error_type(pp, file);
    // The obstack returns raw memory, so the symbol is cleared before its fields are set. Its type
    // stays null until T is complete.
    auto *sym = static_cast<symbol *>(obstack_take(&file->symbol_obstack, sizeof(symbol)));
    std::memset(sym, 0, sizeof *sym);
    sym->name = obstack_copy_name(name, length, &file->symbol_obstack);
    sym->language = current_subfile != nullptr ? current_subfile->language : 0;
    sym->aclass = loc_const;
    sym->name_space = var_namespace;
    sym->value.ivalue = static_cast<std::int32_t>(value);
    sym->section = -1;
    if (value < 0)
      any_negative = true;
    members.push_back(sym);
    add_pending_symbol(sym, &file_symbol_list);
  }
  if (**pp == ';')
    ++*pp;
  // Must come before the count is narrowed to the 16-bit nfields.
  if (members.size() > max_type_fields)
    return stab_error_type(pp, file);

  // Enums take the target's int size here; a size attribute on the definition replaces it later,
  // in read_definition.
  t->length = static_cast<unsigned>(int_bytes());
  t->core->code = TYPE_CODE_ENUM;
  // T may be an earlier forward reference being completed in place. Clearing the flag makes
  // cleanup_undefined_types pass it by.
  t->core->flags &= ~TYPE_FLAG_STUB;
  if (!any_negative)
    t->core->flags |= TYPE_FLAG_UNSIGNED;
  t->core->nfields = static_cast<std::int16_t>(members.size());
  t->core->fields = type_storage_new<type_field>(type_objfile(t), members.size());
  // For an enum, bitpos holds the value of the enumerator rather than a position.
  for (std::size_t i = 0; i < members.size(); i++) {
    t->core->fields[i].name = members[i]->name;
    t->core->fields[i].bitpos = members[i]->value.ivalue;
    t->core->fields[i].bitsize = 0;
    members[i]->type = t;
  }
  return t;
}

// Reads "index;low;high;element" after the "ar". With "(0,1);0;9;(0,2)" the result is an array of
// type (0,2) indexed by (0,1) from 0 to 9. STORAGE is the object to build in, or null to have a
// new one made.
type *read_array_type(const char **pp, type *storage, objfile *file)
{
  type *index = parse_stab_type(pp, file);
  if (**pp != ';')
    return stab_error_type(pp, file);
  ++*pp;
  bool adjustable = false;
  long bounds[2];
  for (long &bound : bounds) {
    // A bound that opens with some other character is not a constant. The character is skipped,
    // the number after it is still read to keep the cursor in step, and both bounds are replaced
    // below.
    if (!std::isdigit(static_cast<unsigned char>(**pp)) && **pp != '-') {
      if (**pp == '\0')
        return stab_error_type(pp, file);
      ++*pp;
      adjustable = true;
    }
    int bits = 0;
    bound = read_stab_number(pp, ';', &bits);
    if (bits != 0)
      return stab_error_type(pp, file);
  }
  type *element = parse_stab_type(pp, file);
  if (storage != nullptr)
    element = acyclic_target(element, &storage);
  // Bounds 0 to -1 describe an array with no known elements.
  if (adjustable) {
    bounds[0] = 0;
    bounds[1] = -1;
  }
  type *range = make_range_type(nullptr, index, static_cast<int>(bounds[0]),
                                static_cast<int>(bounds[1]));
  return make_array_type(storage, element, range);
}

// Resolves a struct, union or enum named by tag. A matching definition already on the file's
// symbol list is used directly; otherwise the number gets a stub that is queued for
// cleanup_undefined_types.
type *read_cross_reference(const char **pp, stab_type_number number, objfile *file)
{
  type_kind code;
  switch (**pp) {
  case 's':
    code = TYPE_CODE_STRUCT;
    break;
  case 'u':
    code = TYPE_CODE_UNION;
    break;
  case 'e':
    code = TYPE_CODE_ENUM;
    break;
  default:
    report_complaint(&symfile_complaints, "Unrecognized cross-reference type `%c'", **pp);
    code = TYPE_CODE_STRUCT;
    break;
  }
  if (**pp != '\0')
    ++*pp;
  const char *name = *pp;
  const char *colon = std::strchr(name, ':');
  if (colon == nullptr)
    return stab_error_type(pp, file);
  const char *angle = std::strchr(name, '<');
  // A template name may hold colons of its own. In "foo<a::b>:" the first colon lies inside the
  // brackets, so the scan counts bracket depth and stops at the first colon at depth zero, leaving
  // "foo<a::b>" as the name.
  if (angle != nullptr && angle < colon && std::strchr(colon + 1, ':') != nullptr) {
    int depth = 0;
    const char *q = name;
    for (; *q != '\0'; ++q) {
      if (*q == '<')
        ++depth;
      else if (*q == '>')
        --depth;
      else if (*q == ':' && depth == 0)
        break;
    }
    if (*q != ':')
      return stab_error_type(pp, file);
    colon = q;
  }
  int length = static_cast<int>(colon - name);
  *pp = colon + 1;
  for (pending_symbol_chunk *chunk = file_symbol_list; chunk != nullptr; chunk = chunk->next)
    for (int i = 0; i < chunk->count; i++) {
      symbol *sym = chunk->symbol_slots[i];
      // The name in the stab string is not terminated, so the comparison covers its length and
      // then requires the symbol's name to end there; "foo" must not match "foobar".
      if (sym->aclass == loc_typedef && sym->name_space == struct_namespace && sym->type != nullptr &&
          type_code(sym->type) == code && std::strncmp(sym->name, name, length) == 0 &&
          sym->name[length] == '\0')
        return into_slot(number, sym->type);
    }
  const char *tag = obstack_copy_name(name, length, &file->type_obstack);
  // When an earlier mention already made a record for this number, that same record becomes the
  // stub, so types pointing to it see the later completion.
  type *t = stab_type_for_number(number, file);
  t->core->code = code;
  t->core->tagname = tag;
  if (code != TYPE_CODE_ENUM)
    t->core->type_specific.cplus = &default_cplus_stuff;
  t->core->flags |= TYPE_FLAG_STUB;
  note_undefined_type(t);
  return t;
}

// Reads ",type,type;" after the return type. Failure is reported through BAD, because a null
// result alone could not be told from an empty list.
type_field *read_method_args(const char **pp, objfile *file, int *varargs, int *count,
                             bool *bad)
{
  constexpr int max_args = 1024;
  std::vector<type *> args;
  *bad = false;
  while (**pp != ';') {
    if (**pp != ',') {
      *bad = true;
      return nullptr;
    }
    ++*pp;
    fetch_stab_continuation(pp, file);
    if (args.size() >= max_args) {
      *bad = true;
      return nullptr;
    }
    args.push_back(parse_stab_type(pp, file));
    // Catches a string that ends inside the list, before the loop looks for another comma.
    if (**pp == '\0') {
      *bad = true;
      return nullptr;
    }
  }
  ++*pp;
  *varargs = 1;
  // A final void closes a fixed argument list: it is dropped and varargs becomes 0. With int and
  // void listed, the count is 1. A list without it is taken as accepting further arguments.
  if (!args.empty() && type_code(args.back()) == TYPE_CODE_VOID) {
    args.pop_back();
    *varargs = 0;
  }
  *count = static_cast<int>(args.size());
  auto *fields = type_storage_new<type_field>(file, args.size());
  for (std::size_t i = 0; i < args.size(); i++)
    fields[i].field_type = args[i];
  return fields;
}

// The definition after its descriptor.
type *read_definition(const char **pp, stab_type_number number, objfile *file)
{
  // The attributes gathered by the loop below apply to the descriptor that follows them; -1 means
  // that no size was given.
  int size_bits = -1;
  bool string_attribute = false;
  bool vector_attribute = false;
  for (;;) {
    char descriptor = **pp;
    // '@' has two meanings: before a type number it is a member-pointer descriptor, before
    // anything else an attribute that runs to the next semicolon. Unknown attributes are skipped,
    // so they do not spoil the type.
    if (descriptor == '@' && !starts_type_number((*pp)[1])) {
      ++*pp;
      const char *semi = std::strchr(*pp, ';');
      if (semi == nullptr)
        return stab_error_type(pp, file);
      switch (**pp) {
      case 's': {
        const char *q = *pp + 1;
        int bits = 0;
        long size = read_stab_number(&q, ';', &bits);
        // An unusable size is ignored rather than failing the definition. The bound of 2^24 bits
        // also makes the conversion to int lossless.
        if (bits == 0 && size > 0 && size < (1L << 24))
          size_bits = static_cast<int>(size);
        break;
      }
      case 'S':
        string_attribute = true;
        break;
      case 'V':
        vector_attribute = true;
        break;
      default:
        break;
      }
      *pp = semi + 1;
      continue;
    }
    if (descriptor == '\0')
      return stab_error_type(pp, file);
    ++*pp;
    type *t = nullptr;
    switch (descriptor) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
    case '(': case '-': {
      --*pp;
      // The object goes into its slot before the right-hand side is read, so that "(0,11)=(0,11)"
      // yields the very same object. That equality is the encoding of void.
      type *object = stab_type_for_number(number, file);
      object->core->code = TYPE_CODE_TYPEDEF;
      type *other = parse_stab_type(pp, file);
      if (other == object) {
        object->core->code = TYPE_CODE_VOID;
        object->length = 1;
      } else if (other = acyclic_target(other, &object); type_code(other) == TYPE_CODE_ERROR) {
        object->core->code = TYPE_CODE_ERROR;
        object->length = 0;
      } else if ((size_bits > 0 || string_attribute) &&
                 object->instance_flags == other->instance_flags) {
        // A size or string attribute will alter this type, so the object takes on the other type's
        // contents instead of becoming a typedef to it. The names are cleared because they belong
        // to the other type.
        replace_type(object, other);
        object->core->name = nullptr;
        object->core->tagname = nullptr;
      } else {
        object->core->flags |= TYPE_FLAG_TARGET_STUB;
        object->core->target_type = other;
      }
      t = object;
      break;
    }
    // The target is read before the slot is taken: reading it may grow
    // the vector the slot lies in.
    case '*':
    case '&': {
      type *target = parse_stab_type(pp, file);
      type **slot = in_place_slot(number);
      t = derived_in_slot(acyclic_target(target, slot), slot, descriptor == '&');
      break;
    }
    case 'f': {
      type *target = parse_stab_type(pp, file);
      type **slot = in_place_slot(number);
      t = build_function_type(acyclic_target(target, slot), slot);
      break;
    }
    // A function type with its parameters listed: the return type, then argument types up to '#'.
    case 'g': {
      const char *from = *pp - 1;
      type *returns = parse_stab_type(pp, file);
      type **slot = in_place_slot(number);
      t = build_function_type(acyclic_target(returns, slot), slot);
      std::vector<type *> args;
      while (**pp != '\0' && **pp != '#' && args.size() < 1024) {
        const char *before = *pp;
        args.push_back(parse_stab_type(pp, file));
        // Stops when parsing consumed nothing, which would otherwise add the same failed argument
        // again and again.
        if (*pp == before)
          break;
      }
      if (**pp == '#')
        ++*pp;
      else
        report_complaint(&symfile_complaints,
                         "Prototyped function type didn't end arguments with `#':\n%s", from);
      // A lone void means that the function takes no parameters.
      if (args.size() == 1 && type_code(args[0]) == TYPE_CODE_VOID)
        args.clear();
      t->core->nfields = static_cast<std::int16_t>(args.size());
      t->core->fields = type_storage_new<type_field>(type_objfile(t), args.size());
      for (std::size_t i = 0; i < args.size(); i++)
        t->core->fields[i].field_type = args[i];
      t->core->flags |= TYPE_FLAG_PROTOTYPED;
      break;
    }
    case 'k':
    case 'B': {
      type *base = parse_stab_type(pp, file);
      type **slot = in_place_slot(number);
      base = acyclic_target(base, slot);
      // A variant joins its base's ring: one made in an objfile's slot
      // must not join a type kept for the whole run.
      if (slot != nullptr && *slot != nullptr && type_objfile(*slot) != type_objfile(base) &&
          (!type_stub(*slot) || type_objfile(base) == nullptr))
        slot = nullptr;
      // The new qualifier is added to those the base already has, so 'k' on a volatile type gives
      // const volatile.
      bool is_const = descriptor == 'k' ? true : type_const(base);
      bool is_volatile = descriptor == 'B' ? true : type_volatile(base);
      t = make_cv_type(is_const, is_volatile, base, slot);
      // Needed as well as the slot passed above, which may have been dropped: the number must
      // still name the variant.
      t = into_slot(number, t);
      break;
    }
    case '@': {
      type *domain = parse_stab_type(pp, file);
      if (**pp != ',')
        return stab_error_type(pp, file);
      ++*pp;
      type *member = parse_stab_type(pp, file);
      t = stab_type_for_number(number, file);
      recast_as_member_type(t, domain, acyclic_target(member, &t));
      break;
    }
    // A doubled '#' gives just the return type and yields a stub method; a single one gives the
    // class, the return type and the full argument list.
    case '#':
      if (**pp == '#') {
        ++*pp;
        type *returns = parse_stab_type(pp, file);
        if (**pp != ';')
          report_complaint(&symfile_complaints,
                           "invalid (minimal) member type data format at symtab pos %d.",
                           stabs_symbol_number);
        else
          ++*pp;
        t = into_slot(number, new_stub_method_type(returns));
      } else {
        type *domain = parse_stab_type(pp, file);
        if (**pp != ',')
          return stab_error_type(pp, file);
        ++*pp;
        type *returns = parse_stab_type(pp, file);
        int varargs = 0, count = 0;
        bool bad = false;
        type_field *args = read_method_args(pp, file, &varargs, &count, &bad);
        if (bad)
          return stab_error_type(pp, file);
        t = stab_type_for_number(number, file);
        recast_as_method_type(t, domain, returns, args, count, varargs);
      }
      break;
    case 'r':
      // The range reader is given the number so that it can recognise a range over itself.
      t = into_slot(number, read_range_type(pp, number, file));
      break;
    case 'b':
      t = into_slot(number, read_builtin_integer(pp, file));
      break;
    case 'R':
      t = into_slot(number, read_builtin_float(pp, file));
      break;
    case 'e':
      t = into_slot(number, read_enum_type(pp, stab_type_for_number(number, file), file));
      break;
    case 's':
    case 'u':
      // The object is in its slot before the body is read, so a member that refers to this number,
      // such as a pointer to the enclosing struct, reaches the same object.
      t = read_stab_struct_type(pp, stab_type_for_number(number, file),
                                descriptor == 's' ? TYPE_CODE_STRUCT : TYPE_CODE_UNION, file);
      break;
    case 'a':
      if (**pp != 'r')
        return stab_error_type(pp, file);
      ++*pp;
      // An anonymous array passes null, which lets make_array_type supply the object.
      t = read_array_type(pp, number.file != -1 ? stab_type_for_number(number, file) : nullptr,
                          file);
      if (string_attribute)
        t->core->code = TYPE_CODE_STRING;
      if (vector_attribute)
        t->core->flags |= TYPE_FLAG_VECTOR;
      break;
    case 'S': {
      type *domain = parse_stab_type(pp, file);
      t = into_slot(number, make_set_type(nullptr, domain));
      if (string_attribute)
        t->core->code = TYPE_CODE_BITSTRING;
      break;
    }
    case 'x':
      t = read_cross_reference(pp, number, file);
      break;
    default:
      --*pp;
      return stab_error_type(pp, file);
    }
    if (t == nullptr) {
      report_warning("WYR internal error, type is NULL in stabsread.c\n");
      return stab_error_type(pp, file);
    }
    // Rounds up to whole bytes: "@s16;" sets a length of 2, and 12 bits would also take 2.
    if (size_bits > 0)
      t->length = static_cast<unsigned>((size_bits + 7) / 8);
    return t;
  }
}

}  // namespace

// Reads an optional minus sign and a decimal or, after a leading 0, octal number. BITS is 0 when
// the value fits in 32 signed bits. For a larger number the result is 0 and BITS holds its width;
// for a malformed one BITS is -1. Callers must test BITS before they use the value.
long read_stab_number(const char **cursor, int terminator, int *bits)
{
  const char *p = *cursor;
  int sign = 1;
  if (*p == '-') {
    sign = -1;
    ++p;
  }
  int radix = 10;
  if (*p == '0') {
    radix = 8;
    ++p;
  }
  long upper_limit = 2147483647L / radix;
  long n = 0;
  bool overflow = false;
  int nbits = 0;
  // The magnitude in 128 bits, for the bit count of an overflowing
  // decimal number.
  unsigned __int128 magnitude = 0;
  bool magnitude_huge = false;
  while (*p >= '0' && *p < '0' + radix) {
    int digit = *p - '0';
    // Checked before multiplying. In decimal the limit is 214748364, so 2147483648 still gets
    // through here and is caught by the comparison after the loop.
    if (n <= upper_limit) {
      n = n * radix + digit;
    } else {
      overflow = true;
    }
    // Accumulation stops once the magnitude reaches 2^100, well before another digit could
    // overflow 128 bits.
    if (!magnitude_huge) {
      magnitude = magnitude * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
      if (magnitude >> 100 != 0)
        magnitude_huge = true;
    }
    // Counts octal width from the first nonzero digit: 0377 gives 2 bits for the 3 and 3 for each
    // 7, 8 in all. Leading zeros add nothing. On overflow a negative number is credited with one
    // more bit for its sign.
    if (radix == 8) {
      if (nbits == 0) {
        if (digit == 1)
          nbits = 1;
        else if (digit == 2 || digit == 3)
          nbits = 2;
        else if (digit >= 4)
          nbits = 3;
      } else {
        nbits += 3;
      }
    }
    ++p;
  }
  if (n > 2147483647L)
    overflow = true;
  // The end of the string is accepted in place of the terminator. On a mismatch the caller's
  // cursor has not moved; on success it ends up past the terminator. A terminator of 0 accepts
  // whatever follows.
  if (terminator != 0) {
    if (*p != '\0' && *p != terminator) {
      *bits = -1;
      return 0;
    }
    if (*p != '\0')
      ++p;
  }
  *cursor = p;
  if (!overflow) {
    *bits = 0;
    return n * sign;
  }
  if (radix == 10) {
    // A decimal number too big for the host word takes the bits of its
    // octal spelling: 4294967295 is 32 bits, 9223372036854775807 63.
    if (magnitude_huge) {
      *bits = -1;
      return 0;
    }
    int width = 0;
    for (unsigned __int128 m = magnitude; m != 0; m >>= 1)
      ++width;
    *bits = width;
    return 0;
  }
  *bits = sign < 0 ? nbits + 1 : nbits;
  return 0;
}

// Reads "(2,5)" as file 2, index 5, and a bare "5" as index 5 of file 0, the unit itself. Returns
// -1 on failure.
int read_stab_type_number(const char **cursor, stab_type_number *number)
{
  int bits = 0;
  if (**cursor == '(') {
    ++*cursor;
    number->file = static_cast<int>(read_stab_number(cursor, ',', &bits));
    if (bits != 0)
      return -1;
    number->index = static_cast<int>(read_stab_number(cursor, ')', &bits));
    if (bits != 0)
      return -1;
  } else {
    number->file = 0;
    const char *start = *cursor;
    number->index = static_cast<int>(read_stab_number(cursor, 0, &bits));
    // An unmoved cursor means there was no digit at all, which read_stab_number by itself reports
    // as a valid 0.
    if (bits != 0 || *cursor == start)
      return -1;
  }
  return 0;
}

// Maps a type number to the place that holds its type. The result is null for anonymous numbers
// only; bad numbers get a scratch slot with an error type. Finish any parsing before using the
// result, because another lookup may move or overwrite the slot.
type **lookup_stab_type_slot(stab_type_number number)
{
  if (number.file == -1)
    return nullptr;
  if (number.file == 0 && number.index < 0) {
    negative_type_slot = negative_stab_type(number.index);
    return &negative_type_slot;
  }
  // File 0 is the unit, so valid file numbers run from 0 to the number of include files.
  int header_count = 1 + static_cast<int>(unit_header_files.size());
  if (number.file < 0 || number.file >= header_count || number.index < 0 ||
      static_cast<std::size_t>(number.index) >= type_index_limit(slot_owner))
    return out_of_range_slot(number);
  if (number.file == 0)
    return slot_in(unit_type_vector, first_unit_slots, static_cast<std::size_t>(number.index));
  int real = unit_header_files[static_cast<std::size_t>(number.file - 1)];
  stabs_reader_info *info = slot_owner != nullptr ? slot_owner->stab_reader_info : nullptr;
  if (info == nullptr || real < 0 || static_cast<std::size_t>(real) >= info->header_files.size()) {
    report_warning("WYR internal error: bad real_filenum");
    scratch_slot = create_type(TYPE_CODE_ERROR, 0, 0, nullptr, slot_owner);
    return &scratch_slot;
  }
  return slot_in(info->header_files[static_cast<std::size_t>(real)].types, first_header_slots,
                 static_cast<std::size_t>(number.index));
}

// Returns the type of a number, putting an empty record in its slot at first mention. This is what
// makes forward references work: whoever holds the record sees the definition when it is later
// built in the same object.
type *stab_type_for_number(stab_type_number number, objfile *file)
{
  if (number.file == -1)
    return new_type_record(file);
  objfile *saved = slot_owner;
  slot_owner = file;
  type **slot = lookup_stab_type_slot(number);
  slot_owner = saved;
  if (*slot == nullptr)
    *slot = new_type_record(file);
  return *slot;
}

type *negative_stab_type(int number)
{
  // Number -1 maps to row 0 and -34 to row 33. Zero and positive numbers give a negative index and
  // are rejected along with those past the table.
  int index = -number - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= negative_type_rows.size()) {
    report_complaint(&symfile_complaints, "Unknown builtin type %d", number);
    return builtin_error_type();
  }
  type *&made = negative_types[static_cast<std::size_t>(index)];
  if (made == nullptr) {
    const negative_type_row &row = negative_type_rows[static_cast<std::size_t>(index)];
    made = create_type(row.code, static_cast<int>(row.length),
                       row.is_unsigned ? TYPE_FLAG_UNSIGNED : 0, row.name, nullptr);
    // The 8-byte complex is built on -12, the 4-byte float, and the 16-byte one on -13, the 8-byte
    // double.
    if (row.code == TYPE_CODE_COMPLEX)
      made->core->target_type = negative_stab_type(row.length == 8 ? -12 : -13);
  }
  return made;
}

// Common exit for malformed types. It uses up the rest of the string, so callers find the cursor
// at a terminating null and their own loops end, and it returns the shared error type rather than
// null.
type *stab_error_type(const char **cursor, objfile *file)
{
  report_complaint(&symfile_complaints, "couldn't parse type; debugger out of date?");
  // The rest of the string goes, and with it the entries that continue it.
  const char *begin = *cursor;
  for (;;) {
    while (**cursor != '\0')
      ++*cursor;
    // The first test keeps the look at the previous character from reaching before the start of an
    // empty string. A trailing backslash or '?' marks an entry continued in the next one, which is
    // dropped too.
    if (*cursor == begin || ((*cursor)[-1] != '\\' && (*cursor)[-1] != '?') ||
        next_symbol_text_function == nullptr)
      break;
    *cursor = begin = next_symbol_text_function(file);
  }
  return builtin_error_type();
}

// Parses one type at the cursor. A number alone refers to a type, a number followed by '=' defines
// it, and a descriptor without a number defines an anonymous type. Nested types come back here
// through read_definition.
type *parse_stab_type(const char **cursor, objfile *file)
{
  // Tested before the count goes up, so 400 levels may be open and the next one becomes an error
  // type.
  if (type_nesting >= max_type_nesting)
    return stab_error_type(cursor, file);
  // The destructor lowers the count on each return path below, including the error returns.
  struct nesting {
    nesting() { ++type_nesting; }
    ~nesting() { --type_nesting; }
  } guard;
  objfile *saved_owner = slot_owner;
  slot_owner = file;
  struct restore_owner {
    objfile *saved;
    ~restore_owner() { slot_owner = saved; }
  } restore{saved_owner};

  // Stays at -1 when no number is read, the mark that the slot functions take as anonymous.
  stab_type_number number{-1, -1};
  if (starts_type_number(**cursor)) {
    if (read_stab_type_number(cursor, &number) != 0)
      return stab_error_type(cursor, file);
    if (**cursor != '=')
      return stab_type_for_number(number, file);
    ++*cursor;
  }
  return read_definition(cursor, number, file);
}

// T must be a struct, union or enum; cleanup_undefined_types complains about other kinds and skips
// them.
void note_undefined_type(type *t)
{
  undefined_types.push_back(t);
}

// Completes the forward references once the symbols of the symtab are known, by searching the
// file's symbol list for a tag of the same kind and name. It must run while file_symbol_list still
// holds those symbols. A stub without a match remains a stub.
void cleanup_undefined_types()
{
  for (type *t : undefined_types) {
    type_kind code = type_code(t);
    if (code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION && code != TYPE_CODE_ENUM) {
      report_complaint(&symfile_complaints,
                       "WYR internal error.  cleanup_undefined_types with bad type %d.",
                       static_cast<int>(code));
      continue;
    }
    // The definition arrived after the reference and filled the same object, so nothing is left to
    // do.
    if (!type_stub(t))
      continue;
    const char *tag = t->core->tagname;
    if (tag == nullptr) {
      report_complaint(&symfile_complaints, "need a type name");
      continue;
    }
    for (pending_symbol_chunk *chunk = file_symbol_list; chunk != nullptr; chunk = chunk->next)
      for (int i = 0; i < chunk->count; i++) {
        symbol *sym = chunk->symbol_slots[i];
        // The symbol must carry a different type object with the same qualifiers, since replacing
        // a type by itself or by a differently qualified variant would be wrong. Comparing first
        // characters spares most calls to strcmp.
        if (sym->aclass == loc_typedef && sym->name_space == struct_namespace &&
            sym->type != nullptr && sym->type != t && type_code(sym->type) == code &&
            sym->name[0] == tag[0] && std::strcmp(sym->name, tag) == 0 &&
            sym->type->instance_flags == t->instance_flags)
          replace_type(t, sym->type);
      }
  }
  undefined_types.clear();
}

// Drops the pending references without trying to resolve them.
void forget_undefined_types()
{
  undefined_types.clear();
}

// Sets the count to zero whatever its value, so it belongs between parses: a guard still open
// would later take the count below zero.
void stabs_nesting_reset()
{
  type_nesting = 0;
}
