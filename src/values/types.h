// Type records and the operations that build, qualify, look up and resolve
// them.  Every value, symbol and expression carries a `type`: an instance
// (qualifiers, caches, length) over a `type_core` shared by all its
// variants.  The debug-information readers make nearly all of them here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct objfile;
struct block;
struct obstack;
struct floatformat;

enum type_kind : int {
  TYPE_CODE_UNDEF = 0,
  TYPE_CODE_PTR = 1,
  TYPE_CODE_ARRAY = 2,
  TYPE_CODE_STRUCT = 3,
  TYPE_CODE_UNION = 4,
  TYPE_CODE_ENUM = 5,
  TYPE_CODE_FUNC = 6,
  TYPE_CODE_INT = 7,
  TYPE_CODE_FLT = 8,
  TYPE_CODE_VOID = 9,
  TYPE_CODE_SET = 10,
  TYPE_CODE_RANGE = 11,
  TYPE_CODE_STRING = 12,
  TYPE_CODE_BITSTRING = 13,
  TYPE_CODE_ERROR = 14,
  TYPE_CODE_MEMBER = 15,
  TYPE_CODE_METHOD = 16,
  TYPE_CODE_REF = 17,
  TYPE_CODE_CHAR = 18,
  TYPE_CODE_BOOL = 19,
  TYPE_CODE_COMPLEX = 20,
  TYPE_CODE_TYPEDEF = 21,
  TYPE_CODE_TEMPLATE = 22,
  TYPE_CODE_TEMPLATE_ARG = 23,
};

// Core flags (type_core::flags), shared by every variant.
inline constexpr unsigned TYPE_FLAG_UNSIGNED = 0x1;
inline constexpr unsigned TYPE_FLAG_NOSIGN = 0x2;       // plain char
inline constexpr unsigned TYPE_FLAG_STUB = 0x4;         // definition must be looked up by name
inline constexpr unsigned TYPE_FLAG_TARGET_STUB = 0x8;  // length must be recomputed
inline constexpr unsigned TYPE_FLAG_STATIC = 0x10;
inline constexpr unsigned TYPE_FLAG_PROTOTYPED = 0x80;
inline constexpr unsigned TYPE_FLAG_INCOMPLETE = 0x100;
inline constexpr unsigned TYPE_FLAG_VARARGS = 0x800;
inline constexpr unsigned TYPE_FLAG_VECTOR = 0x1000;

// Instance flags (type::instance_flags), one set per variant.
inline constexpr int TYPE_FLAG_CONST = 0x20;
inline constexpr int TYPE_FLAG_VOLATILE = 0x40;
inline constexpr int TYPE_FLAG_CODE_SPACE = 0x200;
inline constexpr int TYPE_FLAG_DATA_SPACE = 0x400;
inline constexpr int TYPE_FLAG_ADDRESS_CLASS_1 = 0x2000;
inline constexpr int TYPE_FLAG_ADDRESS_CLASS_2 = 0x4000;
inline constexpr int TYPE_FLAG_ADDRESS_CLASS_ALL = 0x6000;

// How an array bound is found.
enum array_bound_type : int {
  BOUND_SIMPLE = 0,
  BOUND_BY_VALUE_IN_REG = 1,
  BOUND_BY_REF_IN_REG = 2,
  BOUND_BY_VALUE_ON_STACK = 3,
  BOUND_BY_REF_ON_STACK = 4,
  BOUND_CANNOT_BE_DETERMINED = 5,
};

// How a struct member is static (type_field::static_kind).
enum field_static_kind : unsigned {
  field_not_static = 0,
  field_static_physname = 1,  // physname holds the link name
  field_static_physaddr = 2,  // bitpos holds the target address
};

struct type;

// One member, base class, enumerator, bound or parameter.
struct type_field {
  // Bit offset, enumerator value, range bound, or a static member's address.
  std::int32_t bitpos;
  // The flag word.
  unsigned reader_flag : 1;  // carried for the readers only
  unsigned static_kind : 2;
  unsigned bitsize : 29;
  type *field_type;
  const char *name;
  // A static member's link name; a host pointer does not fit in bitpos.
  const char *physname;
};

// One overload of a method.
struct method_variant {
  // The link name; for a stub, only its argument-list text until completed.
  const char *physname;
  type *method_type;
  type *fcontext;
  // Flag byte 1.
  unsigned char is_const : 1;
  unsigned char is_volatile : 1;
  unsigned char is_private : 1;
  unsigned char is_protected : 1;
  unsigned char is_artificial : 1;  // made by the compiler, not the source
  unsigned char reader_bits_1 : 3;
  // Flag byte 2.
  unsigned char reader_bits_2_low : 3;
  unsigned char is_stub : 1;
  unsigned char reader_bits_2_high : 4;
  // 0 ordinary, 1 static, n >= 2 virtual with table index n - 2.
  std::uint16_t voffset;
};

// The variants of one method name.
struct method_list {
  const char *name;
  std::int32_t length;
  method_variant *variants;
};

// The C++ class data of a struct or union.
struct cplus_stuff {
  std::int16_t n_baseclasses;
  std::int16_t nfn_fields;
  std::int16_t nfn_fields_total;
  std::int16_t declared_type;
  // Bit vectors, bit i in byte i/8 at position i%8.
  unsigned char *virtual_field_bits;    // one bit per base class
  unsigned char *private_field_bits;    // one bit per field
  unsigned char *protected_field_bits;  // one bit per field
  unsigned char *ignore_field_bits;     // one bit per field
  method_list *fn_fieldlists;
  // Carried for completeness; nothing sets them.
  int ntemplate_args;
  void *template_args;
  int ninstantiations;
  type **instantiations;
  void *runtime_ptr;
  void *localtype_ptr;
};

// What a type's type_specific points at, by kind.
union type_specific_data {
  cplus_stuff *cplus;               // struct and union
  const floatformat *float_format;  // floating types with a known format
  void *other;
};

// The part that all variants of one type share.
struct type_core {
  type_kind code;
  const char *name;
  const char *tagname;
  array_bound_type upper_bound_type;
  array_bound_type lower_bound_type;
  // Owner of the storage; null for heap types.
  struct objfile *objfile;
  type *target_type;
  unsigned flags;
  std::int16_t nfields;
  type_field *fields;
  // Structs: the class holding the virtual-table pointer; member and
  // method types: the domain class.
  type *vptr_basetype;
  std::int32_t vptr_fieldno;
  type_specific_data type_specific;
};

// One instance (variant) of a type.
struct type {
  type *pointer_type;
  type *reference_type;
  // Next variant sharing `core`; the instance itself when it has none.
  type *type_chain;
  std::int32_t instance_flags;
  // Size in target bytes (1 for function, method and member types).
  unsigned length;
  type_core *core;
};

// Short readers for the fields everybody asks for.
inline type_kind type_code(const type *t) { return t->core->code; }
inline const char *type_name(const type *t) { return t->core->name; }
inline type *type_target(const type *t) { return t->core->target_type; }
inline objfile *type_objfile(const type *t) { return t->core->objfile; }
inline unsigned type_flags(const type *t) { return t->core->flags; }
inline bool type_unsigned(const type *t) { return (t->core->flags & TYPE_FLAG_UNSIGNED) != 0; }
inline bool type_stub(const type *t) { return (t->core->flags & TYPE_FLAG_STUB) != 0; }
inline bool type_target_stub(const type *t)
{
  return (t->core->flags & TYPE_FLAG_TARGET_STUB) != 0;
}
inline bool type_const(const type *t) { return (t->instance_flags & TYPE_FLAG_CONST) != 0; }
inline bool type_volatile(const type *t) { return (t->instance_flags & TYPE_FLAG_VOLATILE) != 0; }
inline int type_nfields(const type *t) { return t->core->nfields; }
inline type_field &type_field_at(const type *t, int i) { return t->core->fields[i]; }
inline type *type_domain_type(const type *t) { return t->core->vptr_basetype; }
inline cplus_stuff *type_cplus(const type *t) { return t->core->type_specific.cplus; }
int type_n_baseclasses(const type *t);  // 0 unless a struct or union with class data

// Bit I of a class-data bit vector; a null vector has every bit clear.
inline bool class_bit_set(const unsigned char *bits, int i)
{
  return bits != nullptr && ((bits[i >> 3] >> (i & 7)) & 1) != 0;
}

// The shared, all-zero class data of struct and union types.
extern cplus_stuff default_cplus_stuff;

// The "opaque-type-resolution" setting's variable (default on).
extern int opaque_type_resolution;

// Non-zero while the symbol tables read symbols in (they count it): stub
// types are not resolved meanwhile.
extern int symtab_reading_depth;

// Allocation in a type's storage: the objfile's type obstack, or the heap.
// Zeroed; heap memory is never freed.
void *type_storage_alloc(objfile *owner, std::size_t bytes);
template <typename T>
T *type_storage_new(objfile *owner, std::size_t count = 1)
{
  return static_cast<T *>(type_storage_alloc(owner, sizeof(T) * count));
}
// A copy of TEXT in OWNER's storage (the heap when OWNER is null).
const char *type_storage_copy_text(objfile *owner, const char *text);

// Construction.
type *new_type_record(objfile *owner);
type *new_type_variant_record(type *t);
void reset_type_record(type *t);
type *create_type(type_kind code, int length, unsigned flags, const char *name, objfile *owner);

type *build_pointer_type(type *t, type **storage);
type *build_reference_type(type *t, type **storage);
type *build_function_type(type *t, type **storage);
type *pointer_type_to(type *t);
type *reference_type_to(type *t);
type *function_type_returning(type *t);

type *make_cv_type(int is_const, int is_volatile, type *t, type **storage);
type *find_or_make_qualified_type(type *t, int instance_flags, type *storage);
// Takes INSTANCE out of its ring and links it into VARIANT's as one more
// instance of VARIANT: the same core, qualifiers and length.  Its own
// pointer and reference types stay, and now point at the variant's type.
void join_variant_ring(type *instance, type *variant);
type *type_in_address_space(type *t, int space_flags);
int address_space_name_to_flags(const char *space_name);
const char *address_space_flags_to_name(int space_flags);

type *make_range_type(type *storage, type *index_type, int low, int high);
type *make_array_type(type *storage, type *element_type, type *range_type);
type *make_string_type(type *storage, type *range_type);
type *make_set_type(type *storage, type *domain_type);

// The length of an array of LOW..HIGH elements: 0 when HIGH is below LOW;
// an error when it would not fit in 32 bits.
unsigned array_length_for_bounds(std::int64_t low, std::int64_t high, unsigned element_length);
// 1 for a range type, 0 for the other discrete kinds, -1 for none.
int discrete_bounds(type *t, std::int64_t *low, std::int64_t *high);

type *member_type_of(type *target_type, type *domain);
void recast_as_member_type(type *t, type *domain, type *target_type);
void recast_as_method_type(type *t, type *domain, type *return_type, type_field *parameters,
                           int parameter_count, int varargs);
type *new_stub_method_type(type *return_type);

type *init_composite_type(const char *tag_name, type_kind code);
void add_composite_field(type *t, const char *name, type *field_type);

void ensure_own_class_data(type *t);
void replace_type(type *new_type, type *t);

inline constexpr int fundamental_type_count = 29;
type *fundamental_type_of_objfile(objfile *owner, int id);

// Queries and lookups.
const char *type_tag_or_name(const type *t);
type *find_language_primitive_type(const char *name);
type *find_type_by_name(const char *name, const block *scope, int no_error);
type *find_unsigned_type_by_name(const char *name);
type *find_signed_type_by_name(const char *name);
type *find_struct_type(const char *name, const block *scope);
type *find_union_type(const char *name, const block *scope);
type *find_enum_type(const char *name, const block *scope);
type *find_template_type(const char *name, type *argument_type, const block *scope);
type *member_type_by_name(type *t, const char *name, int no_error);

type *resolve_typedef(type *t);

// Whether FROM, or a type its chain of target types leads to, is OBJECT or
// a variant of it.  A reader asks before it makes OBJECT's target FROM:
// damaged debugging information can define a type in terms of itself, and
// a type that contains itself has no end for whatever walks it.  Chains
// the readers build are never circular; the walk is bounded all the same.
bool target_chain_reaches(const type *from, const type *object);
// Whether T's chain of target types comes back on itself, so that a walk
// along it has no end (types made by hand or by a reader that lets one
// through); the type printers print such a type as an unknown one.
bool target_chain_is_circular(const type *t);

void resolve_stub_method(type *class_type, int list_index, int variant_index);
void resolve_stub_method_group(type *class_type, int list_index);
// The "operator..." form of an old-style operator method name ("__pl",
// "op$assign_plus", "type$i"): true and *OUT, or false for another name.
bool old_style_operator_name(const char *name, std::string *out);
// A method list's name as searches compare it: an old-style operator name
// ("__", "op" or "type" first) in its "operator..." form.
std::string comparable_method_name(const char *name);
void fill_in_vptr_field_number(type *t);
int find_destructor_method(type *class_type, int *list_index, int *variant_index);

type *parse_type_text_quietly(const char *text, int length);
void complain_stub_without_name();

// The layers the type system asks but does not own (symbol tables, the
// current language, the expression evaluator, the type printer).  Each
// points at that layer's entry, or its stand-in; unit tests set their own.
// The symbol tables and the language table sit above the type layer and
// put in their entries from their first initialisers; until then no symbol
// is found, the language has no types of its own, and no objfile is known.
struct type_environment {
  // The type of the symbol NAME in NAMESPACE_ID (the symbol tables'
  // namespace numbers) visible from SCOPE, with its address class; false
  // when no symbol is found.
  bool (*symbol_type)(const char *name, const block *scope, int namespace_id, type **found,
                      int *address_class);
  // A complete (non-opaque) struct, union or enum named NAME, or null.
  type *(*complete_type_definition)(const char *name);
  // 1 and *FOUND when TEXT parses as a type expression, else 0.
  int (*evaluate_type)(const char *text, int length, type **found);
  // The current language's null-terminated vector of built-in type
  // variables, its string character type and its fundamental types.
  type **const *(*primitive_types)();
  type *(*string_char_type)();
  type *(*create_fundamental_type)(objfile *owner, int id);
  // Prints T as the type printer does with an empty name and show -1.
  void (*print_type_for_message)(type *t);
  // The link name of a method variant, as a malloc'd text (or null).
  char *(*method_physname)(type *class_type, int list_index, int variant_index);
  // What an objfile keeps for its types: the obstack they live on, their
  // count (COUNT is added to it) and its table of fundamental types.
  obstack *(*objfile_type_obstack)(objfile *owner);
  void (*count_objfile_types)(objfile *owner, int count);
  type **&(*objfile_fundamental_types)(objfile *owner);
};
extern type_environment type_env;
// The entries before any neighbour puts in its own (the tests start from them).
extern const type_environment type_env_defaults;
