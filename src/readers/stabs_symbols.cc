// The symbol half of the stab-string parser: one "name:descriptor type"
// string becomes a symbol on the builder's right list.  Also the chain of
// global symbols that wait for their addresses from minimal symbols,
// common blocks, the "#N" references with their live ranges, and the
// per-unit state of the parser.

#include "readers/stabs.h"
#include "readers/stabs_reader_info.h"

#include "arch/arch.h"
#include "core/complaints.h"
#include "core/errors.h"
#include "languages/languages.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "values/builtin_types.h"
#include "values/float_conversion.h"
#include "values/fundamental_type_ids.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

// Supplies the next piece of a string that spans several entries. While it is null,
// fetch_stab_continuation leaves its cursor alone.
const char *(*next_symbol_text_function)(objfile *file) = nullptr;
int stabs_symbol_number = 0;

namespace {

// pending_name_hash results index the buckets directly, without a modulo, so this size must cover
// the hash's full range.
constexpr std::size_t global_chain_buckets = 127;
std::array<std::vector<symbol *>, global_chain_buckets> global_sym_chain;
// The members of each common-block symbol on the chain.
std::unordered_map<symbol *, std::vector<symbol *>> common_block_members;

// What "#N" stands for. The string is borrowed, and sym is null when the entry defined just an
// address.
struct stab_reference {
  const char *string;
  core_addr value;
  symbol *sym;
};
// Indexed by the reference number itself, so unused numbers leave empty slots.
std::vector<stab_reference> stab_references;

// The open common block.
const char *common_block_name = nullptr;
// Together with the count below, marks where the local list ended when the block was opened;
// symbols added after that point are the block's members.
pending_symbol_chunk *common_block_head = nullptr;
int common_block_count = 0;

// Created on first use and kept for later reads. These types are made without an objfile, so they
// don't depend on one file's storage.
type *integer_constant_type = nullptr;
type *promoted_int_type = nullptr;
type *promoted_unsigned_type = nullptr;

// The symbol lives on the objfile's obstack and is not freed singly. Zeroing clears its alias and
// range lists, and section -1 says that no section is known yet.
symbol *new_symbol(objfile *file)
{
  auto *sym = static_cast<symbol *>(obstack_take(&file->symbol_obstack, sizeof(symbol)));
  std::memset(sym, 0, sizeof *sym);
  sym->section = -1;
  return sym;
}

int current_language()
{
  return current_subfile != nullptr ? current_subfile->language : language_unknown;
}

void push_on_global_chain(symbol *sym)
{
  global_sym_chain[pending_name_hash(sym->name)].push_back(sym);
}

// The section index of an entry's code; false (with a complaint) when the
// objfile does not know it.
bool section_of_code(int code, objfile *file, std::int16_t *section)
{
  // The mask drops the debugging bits and leaves the section kind. N_FUN is 0x24, and 0x24 & 0x1e
  // is 0x04, N_TEXT; N_STSYM, 0x26, gives 0x06, N_DATA. N_GSYM, 0x20, gives 0 and falls to the
  // default.
  switch (code & N_TYPE) {
  case N_TEXT:
    if (file->sect_index_text < 0) {
      report_complaint(&symfile_complaints, "sect_index_text not initialized");
      return false;
    }
    *section = static_cast<std::int16_t>(file->sect_index_text);
    return true;
  case N_DATA:
    if (file->sect_index_data < 0) {
      report_complaint(&symfile_complaints, "sect_index_data not initialized");
      return false;
    }
    *section = static_cast<std::int16_t>(file->sect_index_data);
    return true;
  case N_BSS:
    *section = static_cast<std::int16_t>(file->sect_index_bss);
    return true;
  default:
    *section = -1;
    return true;
  }
}

bool arch_passes_struct_by_address(type *t)
{
  return current_wyrarch != nullptr && wyrarch_reg_struct_has_addr_p(current_wyrarch) &&
         wyrarch_reg_struct_has_addr(current_wyrarch, compiled_by_jov, t) != 0;
}

bool is_aggregate(type *t)
{
  type_kind code = type_code(t);
  return code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION || code == TYPE_CODE_SET ||
         code == TYPE_CODE_BITSTRING;
}

// Turns a stab register number into the architecture's own. A number out of range is replaced by
// the stack pointer's, so later lookups get a valid index. The symbol must be named already, as
// the complaint prints its name.
int mapped_register(int stab_register, symbol *sym)
{
  int regno = wyrarch_stab_reg_to_regnum(current_wyrarch, stab_register);
  int limit = wyrarch_num_regs(current_wyrarch) + wyrarch_num_pseudo_regs(current_wyrarch);
  if (regno < 0 || regno >= limit) {
    report_complaint(&symfile_complaints, "register number %d too large (max %d) in symbol %s",
                     regno, limit, symbol_readable_name(sym));
    regno = wyrarch_sp_regnum(current_wyrarch);
  }
  return regno;
}

// The argument types after "f", "F" or "P": ";type;type;0" (0: varargs).
void read_argument_types(const char **pp, type *function, objfile *file)
{
  if (**pp != ';')
    return;
  // The field array can't grow, so the semicolons ahead are counted first as an upper bound. For
  // ";1;2;0" the bound is 3, and 2 fields are filled.
  std::size_t bound = 0;
  for (const char *q = *pp; *q != '\0' && bound < max_type_fields; ++q)
    if (*q == ';')
      ++bound;
  auto *fields = type_storage_new<type_field>(type_objfile(function), bound);
  std::size_t count = 0;
  while (**pp == ';' && count < bound) {
    ++*pp;
    // A '0' counts as the end mark only if it is the last character, so a type number that merely
    // begins with 0 is still parsed.
    if ((*pp)[0] == '0' && (*pp)[1] == '\0')
      break;
    const char *before = *pp;
    type *arg = parse_stab_type(pp, file);
    // A parameter can't have type void, so int takes its place.
    if (type_code(arg) == TYPE_CODE_VOID)
      arg = builtin_type_int;
    fields[count].field_type = arg;
    fields[count].reader_flag = 0;
    ++count;
    // Stops when the type parser made no progress through the string.
    if (*pp == before)
      break;
  }
  function->core->fields = fields;
  function->core->nfields = static_cast<std::int16_t>(count);
  function->core->flags |= TYPE_FLAG_PROTOTYPED;
}

// Reads one "l(#1,#2)" and adds the addresses that references 1 and 2 stand for as a range of the
// symbol. False means that the string is malformed or a reference is unknown.
bool read_live_range(const char **pp, symbol *sym, objfile *file)
{
  if (**pp != 'l') {
    stabs_general_complaint("live range string 1");
    return false;
  }
  ++*pp;
  if (**pp != '(') {
    stabs_general_complaint("live range string 2");
    return false;
  }
  ++*pp;
  int start_ref = read_reference_number(pp);
  core_addr start = stab_reference_value(start_ref);
  // Zero is what stab_reference_value returns for an unknown number, so a reference to address 0
  // is treated as not found too.
  if (start == 0) {
    stabs_general_complaint("Live range symbol not found 1");
    return false;
  }
  if (**pp != ',') {
    stabs_general_complaint("live range string 3");
    return false;
  }
  ++*pp;
  int end_ref = read_reference_number(pp);
  core_addr end = stab_reference_value(end_ref);
  if (end == 0) {
    stabs_general_complaint("Live range symbol not found 2");
    return false;
  }
  if (**pp != ')') {
    stabs_general_complaint("live range string 4");
    return false;
  }
  ++*pp;
  // An empty or reversed range is dropped, but the text was well formed, so the caller can go on
  // with the next one.
  if (start >= end) {
    stabs_general_complaint("end of live range follows start");
    return true;
  }
  auto *range =
      static_cast<symbol_range *>(obstack_take(&file->type_obstack, sizeof(symbol_range)));
  *range = {start, end, nullptr};
  // Appending at the tail keeps the ranges in the order of the string.
  symbol_range **tail = &sym->ranges;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = range;
  return true;
}

// The name part: the special C++ names, "#N" references, or a plain name.
// False when a reference cannot be resolved.
bool name_the_symbol(symbol *sym, const char *string, const char *name_end, core_addr value,
                     objfile *file, int *defined_reference)
{
  *defined_reference = -1;
  if (is_cxx_marker_char(string[0])) {
    switch (string[1]) {
    case 't':
      sym->name = obstack_copy_name("this", 4, &file->symbol_obstack);
      return true;
    case 'e':
      sym->name = obstack_copy_name("eh_throw", 8, &file->symbol_obstack);
      return true;
    // These names, like unknown ones, leave the switch and are interned below with the marker
    // character included.
    case 'v':
    case '_':
      break;
    default:
      report_complaint(&symfile_complaints, "Unknown C++ symbol name `%s'", string);
      break;
    }
  } else if (string[0] == '#') {
    const char *s = string;
    // A definition "#N=" is tried before a plain use "#N". It works on a copy of the pointer, so a
    // failed attempt leaves the string's start available for the second try.
    int number = read_reference_definition(&s);
    if (number >= 0) {
      *defined_reference = number;
      const char *name = s;
      int length = static_cast<int>(name_end - name);
      // With "#5=x:..." the name is "x". With nothing between '=' and ':' the text from '#' on
      // serves as the name, so the symbol isn't left nameless.
      if (length <= 0) {
        name = string;
        length = static_cast<int>(name_end - string);
      }
      set_symbol_language(sym, current_language());
      intern_symbol_names(sym, name, length, file);
      (void)value;
      return true;
    }
    s = string;
    number = read_reference_number(&s);
    symbol *referred = stab_reference_symbol(number);
    if (referred == nullptr) {
      stabs_general_complaint("symbol for reference not found");
      return false;
    }
    // The new symbol is hung on the one it refers to, so when scan_global_sym_chain finds that
    // symbol's address it can set this one's as well.
    auto *alias =
        static_cast<symbol_alias *>(obstack_take(&file->symbol_obstack, sizeof(symbol_alias)));
    *alias = {nullptr, sym};
    symbol_alias **tail = &referred->aliases;
    while (*tail != nullptr)
      tail = &(*tail)->next;
    *tail = alias;
    // The name pointers are shared with the symbol referred to, not copied.
    sym->name = referred->name;
    sym->demangled_name = referred->demangled_name;
    sym->language = referred->language;
    return true;
  }
  set_symbol_language(sym, current_language());
  intern_symbol_names(sym, string, static_cast<int>(name_end - string), file);
  return true;
}

// Handles "c=" followed by a kind letter and a value. A malformed constant still goes on the file
// list, with an error type.
symbol *read_constant(symbol *sym, const char *p, objfile *file)
{
  sym->name_space = var_namespace;
  sym->aclass = loc_const;
  if (*p != '=') {
    sym->type = stab_error_type(&p, file);
    add_pending_symbol(sym, &file_symbol_list);
    return sym;
  }
  ++p;
  switch (*p) {
  case 'i': {
    ++p;
    if (integer_constant_type == nullptr)
      integer_constant_type = create_type(TYPE_CODE_INT, 4, 0, "integer constant", nullptr);
    sym->type = integer_constant_type;
    // "=i42" gives the shared integer type and the value 42.
    sym->value.ivalue = std::atoi(p);
    break;
  }
  case 'r': {
    ++p;
    type *dbl = fundamental_type_of_objfile(file, ft_dbl_prec_float);
    if (dbl == nullptr)
      dbl = builtin_type_double;
    sym->type = dbl;
    // The value is stored as target bytes in the form of the chosen floating type, so the buffer
    // takes its size from that type and not from the host's double.
    auto *bytes = static_cast<unsigned char *>(obstack_take(&file->symbol_obstack, dbl->length));
    std::memset(bytes, 0, dbl->length);
    store_typed_floating(bytes, dbl, std::strtold(p, nullptr));
    sym->value.bytes = bytes;
    sym->aclass = loc_const_bytes;
    break;
  }
  case 'e': {
    // "=e(0,3),2" means the value 2 of type (0,3). The comma is required, because it separates the
    // type from the number.
    ++p;
    type *t = parse_stab_type(&p, file);
    if (*p != ',') {
      sym->type = stab_error_type(&p, file);
      break;
    }
    ++p;
    sym->type = t;
    sym->value.ivalue = std::atoi(p);
    break;
  }
  default:
    sym->type = stab_error_type(&p, file);
    break;
  }
  add_pending_symbol(sym, &file_symbol_list);
  return sym;
}

// The old compilers' promotion of short parameters on big-endian targets.
void promote_parameter(symbol *sym)
{
  if (wyrarch_byte_order(current_wyrarch) != 0 || compiled_by_jov != 0)
    return;
  if (wyrarch_believe_pcc_promotion(current_wyrarch))
    return;
  type *t = sym->type;
  int int_size = wyrarch_int_bit(current_wyrarch) / 8;
  if (type_code(t) != TYPE_CODE_INT || static_cast<int>(t->length) >= int_size)
    return;
  if (wyrarch_believe_pcc_promotion_type(current_wyrarch)) {
    // The value sits in the high-address end of its int-sized slot on such targets. With a 4-byte
    // int, a 2-byte parameter at offset 8 is moved to 8 + 4 - 2 = 10; one given at offset 10 is
    // not a multiple of 4 and stays.
    if (sym->value.ivalue % int_size == 0)
      sym->value.ivalue += int_size - static_cast<int>(t->length);
    return;
  }
  if (promoted_int_type == nullptr) {
    promoted_int_type = create_type(TYPE_CODE_INT, int_size, 0, "int", nullptr);
    promoted_unsigned_type =
        create_type(TYPE_CODE_INT, int_size, TYPE_FLAG_UNSIGNED, "unsigned int", nullptr);
  }
  // The parameter is treated as a full int with its signedness kept, so an unsigned short becomes
  // an unsigned int.
  sym->type = type_unsigned(t) ? promoted_unsigned_type : promoted_int_type;
}

}  // namespace

void stabs_general_complaint(const char *text)
{
  report_complaint(&symfile_complaints, "%s", text);
}

// Moves the cursor to the next string if it stands on a backslash, or on a '?' that is the last
// character. A '?' followed by more text is left as part of the string.
void fetch_stab_continuation(const char **cursor, objfile *file)
{
  const char *p = *cursor;
  if ((p[0] == '\\' || (p[0] == '?' && p[1] == '\0')) && next_symbol_text_function != nullptr)
    *cursor = next_symbol_text_function(file);
}

// Returns the first colon after the name, or null if there is none. In a name like "-[Foo
// bar:]:f1" the colon inside the brackets belongs to the name, so the search starts at ']'.
const char *find_stab_name_end(const char *string)
{
  const char *p = string;
  if (string[0] == '-' || string[0] == '+') {
    if (string[1] != '[')
      report_error("invalid symbol name \"%s\"", string);
    p = std::strchr(string, ']');
    if (p == nullptr)
      report_error("invalid symbol name \"%s\"", string);
  }
  return std::strchr(p, ':');
}

// Expects a value that process_stab_entry has relocated already. The result is null when no symbol
// could be made, and also for a nameless type, whose definition is parsed all the same.
symbol *symbol_from_stab_string(core_addr value, const char *string, int desc, int code,
                                objfile *file)
{
  if (string == nullptr || string[0] == '\0')
    return nullptr;
  const char *p = find_stab_name_end(string);
  // A "::" is part of a C++ name. In "A::b:F1" the search passes the pair and stops at the colon
  // before 'F'.
  while (p != nullptr && p[1] == ':')
    p = std::strchr(p + 2, ':');
  if (p == nullptr)
    return nullptr;
  // An empty name, or a single space before the colon, defines a type without naming it; 't' and
  // 'T' use this to skip making a symbol.
  bool nameless = p == string || (string[0] == ' ' && string[1] == ':');

  symbol *sym = new_symbol(file);
  if (!section_of_code(code, file, &sym->section))
    return nullptr;
  sym->line = compiled_by_jov != 0 ? static_cast<std::uint16_t>(desc) : 0;
  int defined_reference = -1;
  if (!name_the_symbol(sym, string, p, value, file, &defined_reference))
    return nullptr;
  // Recorded before the type is parsed, so the number can already be looked up while the rest of
  // the string is read.
  if (defined_reference >= 0)
    add_stab_reference(defined_reference, sym, string, value);

  ++p;
  char descriptor = *p;
  // A string such as "x:1" has no descriptor, and the type starts right after the colon. It counts
  // as a local, and p stays put so that the type parser sees its first character. At the end of
  // the string p must not move past the terminator either.
  if (std::isdigit(static_cast<unsigned char>(descriptor)) || descriptor == '(' ||
      descriptor == '-')
    descriptor = 'l';
  else if (descriptor != '\0')
    ++p;

  switch (descriptor) {
  case 'c':
    return read_constant(sym, p, file);
  case 'C':
    sym->type = parse_stab_type(&p, file);
    sym->aclass = loc_label;
    sym->name_space = var_namespace;
    sym->value.address = value;
    add_pending_symbol(sym, &local_symbol_list);
    break;
  case 'f':
  case 'F': {
    type *t = parse_stab_type(&p, file);
    // The string usually gives just the return type, which is wrapped here; a type that is already
    // a function is used as it is.
    if (type_code(t) != TYPE_CODE_FUNC)
      t = function_type_returning(t);
    t->core->flags |= TYPE_FLAG_PROTOTYPED;
    sym->type = t;
    sym->aclass = loc_block;
    sym->name_space = var_namespace;
    sym->value.address = value;
    add_pending_symbol(sym, descriptor == 'f' ? &file_symbol_list : &global_symbol_list);
    read_argument_types(&p, t, file);
    break;
  }
  case 'G':
    sym->type = parse_stab_type(&p, file);
    sym->aclass = loc_static;
    sym->name_space = var_namespace;
    sym->value.address = value;
    // The address of a global is provisional until scan_global_sym_chain matches the name with a
    // minimal symbol. A name that still begins with '#' could not match one, so it isn't queued.
    if (sym->name != nullptr && sym->name[0] != '#')
      push_on_global_chain(sym);
    add_pending_symbol(sym, &global_symbol_list);
    break;
  case 'S':
  case 'V':
    sym->type = parse_stab_type(&p, file);
    sym->aclass = loc_static;
    sym->name_space = var_namespace;
    sym->value.address = value;
    // Both are statics with a fixed address; 'S' has file scope, while 'V' belongs to the function
    // being read.
    add_pending_symbol(sym, descriptor == 'S' ? &file_symbol_list : &local_symbol_list);
    break;
  case 'l':
  case 's':
  case 'X':
    sym->type = parse_stab_type(&p, file);
    sym->aclass = loc_local;
    sym->name_space = var_namespace;
    // The value is a signed frame offset that arrives as an unsigned address; 0xfffffff8 becomes
    // -8.
    sym->value.ivalue = static_cast<std::int32_t>(value);
    add_pending_symbol(sym, &local_symbol_list);
    break;
  case 'v':
    sym->type = parse_stab_type(&p, file);
    sym->aclass = loc_ref_arg;
    sym->name_space = var_namespace;
    sym->value.ivalue = static_cast<std::int32_t>(value);
    add_pending_symbol(sym, &local_symbol_list);
    break;
  case 'p':
    // "pF" gives a function's return type, and the parameter is a pointer to that function.
    if (*p == 'F') {
      ++p;
      sym->type = pointer_type_to(function_type_returning(parse_stab_type(&p, file)));
    } else {
      sym->type = parse_stab_type(&p, file);
    }
    sym->aclass = loc_arg;
    sym->name_space = var_namespace;
    sym->value.ivalue = static_cast<std::int32_t>(value);
    add_pending_symbol(sym, &local_symbol_list);
    // Needs the type and offset set above, and may change either of them.
    promote_parameter(sym);
    break;
  case 'P':
    if (code == N_FUN) {
      // Only the argument types of a function declared here.
      type *t = parse_stab_type(&p, file);
      if (type_code(t) != TYPE_CODE_FUNC)
        t = function_type_returning(t);
      read_argument_types(&p, t, file);
      // This symbol is returned without going on a list; the declaration was read for its types.
      return sym;
    }
    [[fallthrough]];
  case 'R':
    sym->type = parse_stab_type(&p, file);
    sym->aclass = loc_regparm;
    sym->name_space = var_namespace;
    sym->value.ivalue = mapped_register(static_cast<int>(value), sym);
    add_pending_symbol(sym, &local_symbol_list);
    break;
  case 'a':
    sym->type = parse_stab_type(&p, file);
    sym->aclass = loc_regparm_addr;
    sym->name_space = var_namespace;
    sym->value.ivalue = mapped_register(static_cast<int>(value), sym);
    add_pending_symbol(sym, &local_symbol_list);
    break;
  case 'r': {
    sym->type = parse_stab_type(&p, file);
    sym->aclass = loc_register;
    sym->name_space = var_namespace;
    sym->value.ivalue = mapped_register(static_cast<int>(value), sym);
    // Outside a function this is a global register variable, so it goes on the file list.
    if (!within_function) {
      add_pending_symbol(sym, &file_symbol_list);
      break;
    }
    // A parameter passed by address may be described twice, first as an argument and then as a
    // register of the same name. The two are merged if the argument is the newest local. Both
    // argument classes are accepted, because the code after the switch may already have turned
    // loc_arg into loc_ref_arg.
    pending_symbol_chunk *locals = local_symbol_list;
    if (locals != nullptr && locals->count > 0 && arch_passes_struct_by_address(sym->type) &&
        is_aggregate(sym->type)) {
      symbol *previous = locals->symbol_slots[locals->count - 1];
      if ((previous->aclass == loc_ref_arg || previous->aclass == loc_arg) &&
          std::strcmp(previous->name, sym->name) == 0) {
        previous->aclass = loc_regparm;
        previous->type = sym->type;
        previous->value = sym->value;
        // From here on the symbol in the list is the one worked on, so the adjustment after the
        // switch turns its class into loc_regparm_addr and live ranges attach to it.
        sym = previous;
        break;
      }
    }
    add_pending_symbol(sym, &local_symbol_list);
    break;
  }
  case 't': {
    // The type is parsed before the nameless test, so the type definition in the string is read
    // even when no symbol results.
    sym->type = parse_stab_type(&p, file);
    if (nameless)
      return nullptr;
    sym->aclass = loc_typedef;
    sym->name_space = var_namespace;
    sym->value.ivalue = static_cast<std::int32_t>(value);
    add_pending_symbol(sym, &file_symbol_list);
    type *t = sym->type;
    if (t->core->name != nullptr && (type_code(t) == TYPE_CODE_STRUCT ||
                                     type_code(t) == TYPE_CODE_UNION)) {
      for (int i = 0; i < type_n_baseclasses(t); i++)
        if (type_field_at(t, i).name == nullptr || type_field_at(t, i).name[0] == '\0') {
          type *base = type_field_at(t, i).field_type;
          type_field_at(t, i).name = base != nullptr ? base->core->name : nullptr;
        }
    }
    // A type no objfile owns (an error type, a built-in one) is shared by
    // every file and outlives this one's names: it takes none of them.
    if (t->core->name == nullptr && type_objfile(t) != nullptr) {
      // A typedef's name is not given to a plain pointer or function type, or "typedef int *ip"
      // would make other uses of int * print as ip. The vtable pointer type and Pascal are the
      // exceptions.
      bool pointer_or_function =
          (type_code(t) == TYPE_CODE_PTR && std::strcmp(sym->name, "__vtbl_ptr_type") != 0) ||
          type_code(t) == TYPE_CODE_FUNC;
      if (!pointer_or_function || current_language() == language_pascal)
        t->core->name = sym->name;
    }
    break;
  }
  case 'T': {
    // "Tt" declares a tag and a typedef of the same name in one string, so a second symbol is made
    // below in the other name space.
    bool also_typedef = *p == 't';
    if (also_typedef)
      ++p;
    sym->type = parse_stab_type(&p, file);
    if (nameless)
      return nullptr;
    sym->aclass = loc_typedef;
    sym->name_space = struct_namespace;
    sym->value.ivalue = static_cast<std::int32_t>(value);
    add_pending_symbol(sym, &file_symbol_list);
    type *t = sym->type;
    // As for 't': a type no objfile owns takes no name.
    bool owned = type_objfile(t) != nullptr;
    if (t->core->tagname == nullptr && owned)
      t->core->tagname = sym->name;
    if (also_typedef) {
      symbol *typedef_sym = new_symbol(file);
      *typedef_sym = *sym;
      typedef_sym->name_space = var_namespace;
      // The copy carried over the list heads. Left in place, the two symbols would share one chain
      // of aliases and ranges.
      typedef_sym->aliases = nullptr;
      typedef_sym->ranges = nullptr;
      if (t->core->name == nullptr && owned)
        t->core->name = sym->name;
      add_pending_symbol(typedef_sym, &file_symbol_list);
    }
    break;
  }
  default:
    // An unknown descriptor still leaves a symbol, a constant 0 with an error type, so the name
    // can be found.
    sym->type = stab_error_type(&p, file);
    sym->aclass = loc_const;
    sym->name_space = var_namespace;
    sym->value.ivalue = 0;
    add_pending_symbol(sym, &file_symbol_list);
    break;
  }

  // On architectures that pass structs by address, the register or stack slot holds a pointer to
  // the aggregate, so the class changes to its by-address form. Typedefs are resolved first to see
  // the real kind.
  if ((sym->aclass == loc_regparm || sym->aclass == loc_arg) && sym->type != nullptr &&
      arch_passes_struct_by_address(sym->type) && is_aggregate(resolve_typedef(sym->type)))
    sym->aclass = sym->aclass == loc_regparm ? loc_regparm_addr : loc_ref_arg;

  // Each remaining ";l(#1,#2)" adds a range. A bad one makes the result null, but the symbol is
  // already on its pending list.
  while (*p == ';') {
    ++p;
    if (!read_live_range(&p, sym, file))
      return nullptr;
  }
  return sym;
}

// Notes the head chunk of the local list and how full it is. A block inside another is refused,
// and the outer one stays open.
void begin_common_block(const char *name, objfile *file)
{
  if (common_block_name != nullptr) {
    report_complaint(&symfile_complaints,
                     "Invalid symbol data: common block within common block");
    return;
  }
  common_block_head = local_symbol_list;
  common_block_count = local_symbol_list != nullptr ? local_symbol_list->count : 0;
  common_block_name =
      obstack_copy_name(name, static_cast<int>(std::strlen(name)), &file->symbol_obstack);
}

void end_common_block(objfile *file)
{
  if (common_block_name == nullptr) {
    report_complaint(&symfile_complaints, "ECOMM symbol unmatched by BCOMM");
    return;
  }
  symbol *sym = new_symbol(file);
  sym->name = common_block_name;
  sym->aclass = loc_block;
  sym->name_space = var_namespace;
  std::vector<symbol *> &members = common_block_members[sym];
  // New chunks are put in front, so the walk goes from the newest back to the remembered chunk. If
  // that chunk held 3 symbols at the start, its slots from 3 on are members, as is everything in
  // the chunks before it. If the list was empty, the walk covers it entirely.
  for (pending_symbol_chunk *chunk = local_symbol_list; chunk != nullptr; chunk = chunk->next) {
    int from = chunk == common_block_head ? common_block_count : 0;
    for (int i = from; i < chunk->count; i++)
      members.push_back(chunk->symbol_slots[i]);
    if (chunk == common_block_head)
      break;
  }
  // The members' values are still offsets within the block; the scan adds the block's address once
  // it is known.
  push_on_global_chain(sym);
  common_block_name = nullptr;
  common_block_head = nullptr;
  common_block_count = 0;
}

void add_to_global_sym_chain(symbol *sym)
{
  push_on_global_chain(sym);
}

void reset_global_sym_chain()
{
  for (std::vector<symbol *> &bucket : global_sym_chain)
    bucket.clear();
  common_block_members.clear();
}

// Gives queued globals their addresses from the minimal symbols, first those of the main symbol
// file and then those of this file. A matched symbol leaves the chain, so the second pass sees
// just the remainder.
void scan_global_sym_chain(objfile *file)
{
  objfile *sources[2] = {
      main_symbol_objfile != nullptr && main_symbol_objfile != file ? main_symbol_objfile : file,
      file};
  for (objfile *source : sources) {
    bool empty = true;
    for (const std::vector<symbol *> &bucket : global_sym_chain)
      if (!bucket.empty())
        empty = false;
    if (empty)
      break;
    for (int i = 0; i < source->minimal_symbol_count; i++) {
      check_quit();
      minimal_symbol *m = &source->msymbols[i];
      // File-local minimal symbols are passed over, since a global may share its name with an
      // unrelated static.
      if (m->type == msym_file_text || m->type == msym_file_data || m->type == msym_file_bss ||
          m->name == nullptr)
        continue;
      std::vector<symbol *> &bucket = global_sym_chain[pending_name_hash(m->name)];
      // Several symbols can have the same name, so the scan goes through the whole bucket. After
      // an erase, the next symbol has moved into slot k, which is why k advances on a mismatch
      // alone.
      for (std::size_t k = 0; k < bucket.size();) {
        symbol *sym = bucket[k];
        if (sym->name[0] != m->name[0] || std::strcmp(sym->name, m->name) != 0) {
          ++k;
          continue;
        }
        bucket.erase(bucket.begin() + static_cast<long>(k));
        core_addr address = msymbol_address(m);
        if (sym->aclass == loc_block) {
          auto found = common_block_members.find(sym);
          if (found != common_block_members.end())
            for (symbol *member : found->second)
              member->value.address += address;
        } else {
          sym->value.address = address;
          for (symbol_alias *a = sym->aliases; a != nullptr; a = a->next)
            a->sym->value.address = address;
        }
        sym->section = m->section;
      }
    }
  }
  for (std::vector<symbol *> &bucket : global_sym_chain)
    for (symbol *sym : bucket) {
      // No minimal symbol matched. A variable is marked unresolved, so that its address 0 isn't
      // taken for a real one; a common block brings a complaint.
      sym->value.address = 0;
      if (sym->aclass == loc_static)
        sym->aclass = loc_unresolved;
      else
        report_complaint(&symfile_complaints, "%s: common block `%s' from global_sym_chain unresolved",
                         file->name, sym->name);
    }
  reset_global_sym_chain();
}

// Type numbers have meaning within one unit, so the type vector starts empty. A common block left
// open by the previous unit is forgotten as well.
void begin_stabs_unit()
{
  unit_header_files.clear();
  unit_type_vector.clear();
  common_block_name = nullptr;
  common_block_head = nullptr;
  common_block_count = 0;
  stabs_nesting_reset();
}

void end_stabs_unit()
{
  unit_type_vector.clear();
  // clear() alone would keep the capacity of a large unit. The objfile's header table isn't
  // touched, because later units refer to it.
  unit_type_vector.shrink_to_fit();
  unit_header_files.clear();
}

// No reader of this system holds global stabs back for later.
void apply_pending_global_stabs(objfile *) {}

void reset_stab_references()
{
  stab_references.clear();
}

void add_stab_reference(int number, symbol *sym, const char *string, core_addr value)
{
  // A number far past what the strings could define is no reference.
  constexpr int most_references = 1 << 20;
  if (number < 0 || number >= most_references)
    return;
  // Grows in steps of 100: number 250 gives (250 / 100 + 1) * 100 = 300 slots, and number 100
  // gives 200. New slots are empty, so lookups in the gaps find nothing.
  if (static_cast<std::size_t>(number) >= stab_references.size())
    stab_references.resize((static_cast<std::size_t>(number) / 100 + 1) * 100,
                           stab_reference{nullptr, 0, nullptr});
  // Defining a number again replaces the earlier entry.
  stab_references[static_cast<std::size_t>(number)] = {string, value, sym};
}

symbol *stab_reference_symbol(int number)
{
  if (number < 0 || static_cast<std::size_t>(number) >= stab_references.size())
    return nullptr;
  return stab_references[static_cast<std::size_t>(number)].sym;
}

// The result is 0 for an unknown number, so callers can't tell that from a stored address of 0.
core_addr stab_reference_value(int number)
{
  if (number < 0 || static_cast<std::size_t>(number) >= stab_references.size())
    return 0;
  return stab_references[static_cast<std::size_t>(number)].value;
}

// Returns the number after '#' and leaves the cursor past its digits. Without a '#' the result is
// 0 and the cursor doesn't move.
int read_reference_number(const char **cursor)
{
  if (**cursor != '#')
    return 0;
  ++*cursor;
  long n = 0;
  while (std::isdigit(static_cast<unsigned char>(**cursor))) {
    if (n < (1L << 30))
      n = n * 10 + (**cursor - '0');
    // Digits are consumed even after the value has stopped growing, so the caller continues after
    // the whole number.
    ++*cursor;
  }
  return static_cast<int>(n);
}

// "#12=foo" gives 12 with the cursor on 'f'. A plain "#12" gives -1 and leaves the cursor alone,
// so the caller can read it again as a use.
int read_reference_definition(const char **cursor)
{
  const char *p = *cursor;
  if (*p != '#')
    return -1;
  int n = read_reference_number(&p);
  if (*p != '=')
    return -1;
  *cursor = p + 1;
  return n;
}

// Must run before a symtab with undefined types is ended, because the builder reaches this parser
// through these two pointers.
void install_stabs_builder_hooks()
{
  stabs_symtab_end_support.cleanup_undefined_types = cleanup_undefined_types;
  stabs_symtab_end_support.apply_pending_global_stabs = apply_pending_global_stabs;
}

void init_stabs_parser()
{
  install_stabs_builder_hooks();
}
