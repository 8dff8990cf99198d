// The COFF reader's types: a type word's derived levels (pointer, function,
// array) over its base type, structures, unions and enumerations read from
// the entries that follow their tag, the type vector that lets a tag index
// name a type before its definition is read, and the typedefs of pointers
// to incomplete types patched once the complete type is known.

#include "readers/coff_reader.h"

#include "arch/arch.h"
#include "core/complaints.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "values/fundamental_type_ids.h"
#include "values/types.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <vector>

namespace coff_reader {

namespace {

// Typedefs of pointers to incomplete types, by the hash of their names.
std::array<std::vector<symbol *>, opaque_buckets> opaque_chains;

// How deeply a structure's members may define structures of their own;
// damaged files could otherwise nest them until the stack runs out.
constexpr int max_struct_nesting = 200;
// decode_base_type raises this around each structure it reads. forget_opaque_types resets it,
// since a read that ended in an error may have skipped the matching decrement.
int struct_nesting;

void complain(const char *format, auto... args)
{
  report_complaint(&symfile_complaints, format, args...);
}

type *fundamental(int id)
{
  return fundamental_type_of_objfile(state.file, id);
}

// The shared type of the entry at INDEX, made empty on first use.
type *type_at(int index)
{
  // A reference and the definition share one record per index. The definition fills that record in
  // place, so pointers made from it earlier see the complete type.
  std::size_t at = static_cast<std::size_t>(index);
  if (at >= state.type_vector.size())
    state.type_vector.resize(std::max(state.type_vector.size() * 2, at * 2), nullptr);
  // The slot is taken after any resize, because growing the vector moves its storage. With 160
  // slots, index 400 grows it to 800, so the index always fits.
  type *&slot = state.type_vector[at];
  if (slot == nullptr)
    slot = new_type_record(state.file);
  return slot;
}

// The name is copied to the objfile's obstack because a short name lives in the reader's local
// entry and is overwritten by the next read. The target's symbol prefix is dropped, as in
// make_symbol.
const char *member_name(const char *name, objfile *file)
{
  char prefix = file->obkaz->file_vector->symbol_prefix_char;
  if (prefix != '\0' && name[0] == prefix)
    name++;
  std::size_t length = std::strlen(name) + 1;
  auto *copy = static_cast<char *>(obstack_take(&file->symbol_obstack, length));
  std::memcpy(copy, name, length);
  return copy;
}

// This is the form of an aggregate whose members are not given. Its length of 0 is what the
// opaque-type code looks for.
type *empty_aggregate(int index, type_kind code)
{
  type *t = type_at(index);
  t->core->code = code;
  t->length = 0;
  t->core->nfields = 0;
  t->core->fields = nullptr;
  if (code != TYPE_CODE_ENUM)
    t->core->type_specific.cplus = &default_cplus_stuff;
  else
    t->core->name = t->core->tagname = nullptr;
  return t;
}

// Members are the entries that follow the tag, and reading them advances the index shared with the
// main pass. The loop stops at the end-of-structure entry, at end_index or at the end of the
// table, so a missing end marker cannot make it run on.
type *read_struct_type(int index, int size, int end_index)
{
  type *t = type_at(index);
  t->core->code = TYPE_CODE_STRUCT;
  t->core->type_specific.cplus = &default_cplus_stuff;
  t->length = static_cast<unsigned>(size);
  // The number of members is unknown until the end, so they are gathered here first and then
  // copied into storage that belongs to the type's objfile.
  std::vector<type_field> fields;
  coff_symbol member;
  coff_symbol_record record{};
  coff_aux_record aux{};
  bool done = false;
  while (!done && state.running_index < end_index && state.running_index < state.symbol_count) {
    read_one_symbol(member, record, aux);
    switch (member.sclass) {
    case class_member_of_struct:
    case class_member_of_union: {
      type_field field{};
      field.name = member_name(member.name, state.file);
      field.field_type = decode_type(member, member.type, aux);
      // An ordinary member's value is a byte offset, so 4 becomes bit position 32. A bit-field's
      // value is already in bits and is used unchanged, with its width taken from the auxiliary
      // record.
      field.bitpos = static_cast<std::int32_t>(member.value * 8);
      fields.push_back(field);
      break;
    }
    case class_bit_field: {
      type_field field{};
      field.name = member_name(member.name, state.file);
      field.field_type = decode_type(member, member.type, aux);
      field.bitpos = static_cast<std::int32_t>(member.value);
      field.bitsize = aux.x_sym.x_size;
      fields.push_back(field);
      break;
    }
    case class_end_of_struct:
      done = true;
      break;
    default:
      break;
    }
  }
  t->core->nfields = static_cast<std::int16_t>(fields.size());
  t->core->fields = type_storage_new<type_field>(type_objfile(t), fields.size());
  std::copy(fields.begin(), fields.end(), t->core->fields);
  return t;
}

// Constants become ordinary symbols on the pending list, and the type's fields are then built by
// walking the part of that list added here.
type *read_enum_type(int index, int size, int end_index)
{
  type *t = type_at(index);
  pending_symbol_chunk **list = state.within_function ? &local_symbol_list : &file_symbol_list;
  // The head chunk and its fill count are remembered to tell new symbols from old. If the chunk
  // held 5 symbols and 3 constants join it, the second pass takes slots 5, 6 and 7.
  pending_symbol_chunk *old_chunk = *list;
  int old_count = old_chunk != nullptr ? old_chunk->count : 0;
  int count = 0;
  coff_symbol member;
  coff_symbol_record record{};
  coff_aux_record aux{};
  bool done = false;
  while (!done && state.running_index < end_index && state.running_index < state.symbol_count) {
    read_one_symbol(member, record, aux);
    if (member.sclass == class_member_of_enum) {
      auto *s = static_cast<symbol *>(obstack_take(&state.file->symbol_obstack, sizeof(symbol)));
      std::memset(s, 0, sizeof(symbol));
      s->language = 0;
      intern_symbol_names(s, member.name, static_cast<int>(std::strlen(member.name)), state.file);
      s->aclass = loc_const;
      s->name_space = var_namespace;
      s->value.ivalue = static_cast<std::int32_t>(member.value);
      add_pending_symbol(s, list);
      count++;
    } else if (member.sclass == class_end_of_struct) {
      done = true;
    }
  }
  // An enumeration with no recorded size gets the size of the target's int, for example 32 / 8 = 4
  // bytes.
  t->length = size > 0 ? static_cast<unsigned>(size)
                       : static_cast<unsigned>(wyrarch_int_bit(current_wyrarch) / 8);
  t->core->code = TYPE_CODE_ENUM;
  t->core->nfields = static_cast<std::int16_t>(count);
  t->core->fields = type_storage_new<type_field>(type_objfile(t), static_cast<std::size_t>(count));
  bool all_positive = true;
  int n = 0;
  for (pending_symbol_chunk *chunk = *list; chunk != nullptr && n < count; chunk = chunk->next) {
    // Chunks added during this read are taken from slot 0, and the remembered one from where the
    // new symbols begin. The walk ends there, so earlier symbols never have their type changed.
    int j = chunk == old_chunk ? old_count : 0;
    for (; j < chunk->count && n < count; j++, n++) {
      symbol *s = chunk->symbol_slots[j];
      s->type = t;
      type_field &field = t->core->fields[n];
      field.name = s->name;
      // For an enumeration the field's bit position holds the constant's value.
      field.bitpos = s->value.ivalue;
      field.bitsize = 0;
      field.static_kind = field_not_static;
      if (s->value.ivalue < 0)
        all_positive = false;
    }
    if (chunk == old_chunk)
      break;
  }
  // An enumeration with no negative constant is marked unsigned. This includes one with no
  // constants at all.
  if (all_positive)
    t->core->flags |= TYPE_FLAG_UNSIGNED;
  return t;
}

// The fundamental types of the base-type numbers; a wide id is the type
// of a bit-field wider than the target's long.  Aggregates are read from
// their entries; -1 marks the numbers that name no type.
enum : int { base_struct = -2, base_union = -3, base_enum = -4, base_none = -1 };
struct base_type_row {
  int id;
  int wide_id;
};
// The row number is the base-type number, so the order must not change. Base 5 normally gives
// long, but a 40-bit field of that base on a target with a 32-bit long gives long long.
constexpr base_type_row base_types[] = {
    {ft_void, ft_void},
    {ft_void, ft_void},
    {ft_char, ft_char},
    {ft_short, ft_short},
    {ft_integer, ft_integer},
    {ft_long, ft_long_long},
    {ft_float, ft_float},
    {ft_dbl_prec_float, ft_dbl_prec_float},
    {base_struct, base_struct},
    {base_union, base_union},
    {base_enum, base_enum},
    {base_none, base_none},
    {ft_unsigned_char, ft_unsigned_char},
    {ft_unsigned_short, ft_unsigned_short},
    {ft_unsigned_integer, ft_unsigned_integer},
    {ft_unsigned_long, ft_unsigned_long_long},
    {ft_ext_prec_float, ft_ext_prec_float},
};

type *decode_base_type(coff_symbol &sym, unsigned base, coff_aux_record &aux)
{
  // A number past the end of the table is treated like a row that names no type. It leads to the
  // complaint below and a void type, so the caller still gets a usable pointer.
  int id = base < std::size(base_types) ? base_types[base].id : base_none;
  if (id >= 0) {
    bool wide_bit_field = sym.sclass == class_bit_field &&
                          aux.x_sym.x_size > wyrarch_long_bit(current_wyrarch);
    return fundamental(wide_bit_field ? base_types[base].wide_id : id);
  }
  if (id == base_struct || id == base_union) {
    type_kind code = id == base_struct ? TYPE_CODE_STRUCT : TYPE_CODE_UNION;
    // Without exactly one auxiliary entry there is no size or end index to read members by. That
    // case, and nesting past the limit, yields an empty aggregate.
    if (sym.naux != 1 || struct_nesting >= max_struct_nesting)
      return empty_aggregate(sym.symnum, code);
    struct_nesting++;
    type *t = read_struct_type(sym.symnum, aux.x_sym.x_size, aux.x_sym.x_endndx);
    struct_nesting--;
    // read_struct_type marks its result as a structure, so the kind is set again here for unions.
    t->core->code = code;
    return t;
  }
  if (id == base_enum) {
    if (sym.naux != 1)
      return empty_aggregate(sym.symnum, TYPE_CODE_ENUM);
    return read_enum_type(sym.symnum, aux.x_sym.x_size, aux.x_sym.x_endndx);
  }
  complain("Unexpected type for symbol %s", sym.name);
  return fundamental(ft_void);
}

// The word with its first derived level removed.
unsigned next_level(unsigned type_word)
{
  return ((type_word >> state.tshift) & ~state.btmask) | (type_word & state.btmask);
}

}  // namespace

// Levels are peeled from the outermost inwards by recursion, and the types are built on the way
// back out. When no derived bits remain, a valid tag index names the type; otherwise the base
// number decides, which may read member entries.
type *decode_type(coff_symbol &sym, unsigned type_word, coff_aux_record &aux)
{
  if ((type_word & ~state.btmask) != 0) {
    unsigned next = next_level(type_word);
    switch (derived_type_of(type_word)) {
    case derived_pointer:
      return pointer_type_to(decode_type(sym, next, aux));
    case derived_function:
      return function_type_returning(decode_type(sym, next, aux));
    case derived_array: {
      if (aux.x_sym.x_tagndx == 0)
        sym.naux = 0;
      // The first dimension is used up and the others move left, so a nested array level finds its
      // own in front. From {3, 4, 0, 0} this level takes 3, giving a range of 0 to 2, and leaves
      // {4, 0, 0, 0}. The caller's record is changed, so the shift must come before the element is
      // decoded.
      std::uint16_t *dims = aux.x_sym.x_dimen;
      int dimension = dims[0];
      int i = 0;
      for (; dims[i] != 0 && i < 3; i++)
        dims[i] = dims[i + 1];
      dims[i] = 0;
      type *element = decode_type(sym, next, aux);
      type *range = make_range_type(nullptr, fundamental(ft_integer), 0, dimension - 1);
      return make_array_type(nullptr, element, range);
    }
    default:
      // No derived type at the first level: the base type stands, as
      // without derived bits (a null type would fail whoever asks).
      break;
    }
  }
  if (sym.naux > 0 && aux.x_sym.x_tagndx != 0) {
    // A tag entry defines a type rather than referring to one, so a tag index on it is reported,
    // as is an index outside the table. Decoding then goes on with the base type.
    bool tag = sym.sclass == class_struct_tag || sym.sclass == class_union_tag ||
               sym.sclass == class_enum_tag;
    if (!tag && aux.x_sym.x_tagndx >= 0 && aux.x_sym.x_tagndx < state.symbol_count)
      return type_at(aux.x_sym.x_tagndx);
    complain("Symbol table entry for %s has bad tagndx value", sym.name);
  }
  return decode_base_type(sym, type_word & state.btmask, aux);
}

type *decode_function_type(coff_symbol &sym, unsigned type_word, coff_aux_record &aux)
{
  // Without a tag index the auxiliary record describes the function, not a structure. Clearing the
  // count stops decode_base_type from reading the entries after the function as members of its
  // return type.
  if (aux.x_sym.x_tagndx == 0)
    sym.naux = 0;
  return decode_type(sym, next_level(type_word), aux);
}

void add_opaque_type(symbol *sym)
{
  // patch_from computes the bucket in the same way, so a definition is found only if both use this
  // hash of the name.
  opaque_chains[pending_name_hash(sym->name) % opaque_buckets].push_back(sym);
}

void forget_opaque_types()
{
  for (std::vector<symbol *> &chain : opaque_chains)
    chain.clear();
  struct_nesting = 0;
}

namespace {

// Calls FN on every symbol of BLK.
template <typename F>
void for_each_block_symbol(block *blk, F fn)
{
  // In a hashed block the slots are bucket heads that may be null, and colliding symbols are
  // linked through hash_next. Otherwise a slot holds one symbol.
  for (int i = 0; i < blk->nsyms; i++) {
    if (blk->hashed != 0) {
      for (symbol *s = blk->syms[i]; s != nullptr; s = s->hash_next)
        fn(s);
    } else {
      fn(blk->syms[i]);
    }
  }
}

// REAL is a typedef of a pointer to a complete type. Waiting typedefs of the same name have their
// targets filled in place, so other users of those target types see the change too.
void patch_from(symbol *real)
{
  type *real_target = type_target(real->type);
  std::vector<symbol *> &chain = opaque_chains[pending_name_hash(real->name) % opaque_buckets];
  for (auto it = chain.begin(); it != chain.end();) {
    symbol *opaque = *it;
    // The first two characters are compared before the full comparison, to pass quickly over other
    // names in the same bucket.
    if (opaque->name[0] != real->name[0] || opaque->name[1] != real->name[1] ||
        std::strcmp(opaque->name, real->name) != 0) {
      ++it;
      continue;
    }
    // Erasing yields the next element, so the iterator is not advanced here. A patched typedef
    // leaves the chain, and later definitions of the same name do not alter it again.
    it = chain.erase(it);
    type *target = type_target(opaque->type);
    target->length = real_target->length;
    int count = type_nfields(real_target);
    target->core->nfields = static_cast<std::int16_t>(count);
    // The target gets its own field array, but the copied fields still point to the same member
    // types and names as the complete type.
    target->core->fields = type_storage_new<type_field>(type_objfile(target),
                                                        static_cast<std::size_t>(count));
    if (count > 0)
      std::memcpy(target->core->fields, real_target->core->fields,
                  sizeof(type_field) * static_cast<std::size_t>(count));
    if (type_name(real_target) != nullptr)
      target->core->name = type_storage_copy_text(nullptr, type_name(real_target));
  }
}

}  // namespace

void patch_opaque_types(symtab *s)
{
  if (s->blockvector == nullptr || s->blockvector->nblocks <= static_block_index)
    return;
  // The static block is the one searched because make_symbol puts typedefs on the file's list.
  for_each_block_symbol(s->blockvector->blocks[static_block_index], [](symbol *sym) {
    if (sym->aclass != loc_typedef || sym->name_space != var_namespace || sym->type == nullptr)
      return;
    // A pointer whose target still has length 0 is itself incomplete and has nothing to offer.
    if (type_code(sym->type) != TYPE_CODE_PTR || type_target(sym->type) == nullptr ||
        type_target(sym->type)->length == 0)
      return;
    patch_from(sym);
  });
}

}  // namespace coff_reader
