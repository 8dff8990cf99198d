// The value of a symbol by its address class: constants carry their bytes,
// static objects, frame-relative objects and objects a register points to
// are lazy memory values, register variables are register values, and
// computed locations ask the reader's operations.  Without a frame the
// frame-relative classes have no value.

#include "symtab/symbol_values.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "symtab/minsyms.h"
#include "symtab/overlays.h"
#include "symtab/symbols.h"
#include "symtab/symbol_lookup.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstring>

namespace {

// V made a lazy memory value at ADDRESS.
value_object *lazy_at(value_object *v, core_addr address)
{
  // Only the address is recorded; the lazy mark says that the contents have yet to be fetched. The
  // caller has already set the lvalue kind and section.
  v->location = address;
  v->lazy = 1;
  return v;
}

// The address held by the pointer at ADDRESS.
core_addr pointer_at(type *target, core_addr address)
{
  // The pointer itself has to be read now, because its value places the object; only the object
  // stays lazy.
  return value_to_address(value_at_address(pointer_type_to(target), address, nullptr));
}

const char *print_name(const symbol *sym)
{
  return demangle ? symbol_readable_name(sym) : sym->name;
}

void assert_register_named(const char *name, const char *expression)
{
  // The message names locate_var_value, not this helper, and the caller supplies the text of the
  // failed condition.
  if (name == nullptr || *name == '\0')
    report_internal_error("findvar", __LINE__, "%s%sAssertion `%s' failed.", "locate_var_value",
                          ": ", expression);
}

}  // namespace

int symbol_needs_frame(symbol *sym)
{
  switch (sym->aclass) {
  case loc_undef:
  case loc_const:
  case loc_static:
  case loc_typedef:
  case loc_label:
  case loc_block:
  case loc_const_bytes:
  case loc_unresolved:
  case loc_optimized_out:
  case loc_indirect:
    return 0;
  case loc_computed:
  case loc_computed_arg:
    // Without operations the answer is 0, and symbol_value_by_class then returns null for the
    // symbol whatever the frame.
    return sym->ops != nullptr && sym->ops->frame_needed(sym);
  default:
    // Classes not listed above, such as arguments, locals and registers, count as needing a frame.
    return 1;
  }
}

value_object *symbol_value_by_class(symbol *sym, frame_record *frame)
{
  // The selected frame may be null as well, so the frame-relative cases below test again.
  if (frame == nullptr)
    frame = program_access.selected_frame();
  type *t = sym->type;
  wyrarch *arch = current_wyrarch;
  value_object *v = new_value_of_type(t);
  // Memory is the starting assumption. Constants, labels and optimized-out objects change it to
  // lv_none, which later makes locate_var_value refuse to take their address.
  v->lval_kind = lv_memory;
  v->section = sym->the_kaz_section;
  const int length = value_type_length(v);

  switch (sym->aclass) {
  case loc_const:
    signed_to_target_bytes(value_contents_raw(v), length, sym->value.ivalue);
    v->lval_kind = lv_none;
    return v;

  case loc_label:
    // A label's value is its address, so the adjusted address is stored as the contents and
    // nothing is left to fetch.
    store_typed_address(value_contents_raw(v), t,
                        overlay_adjusted_symbol_address(sym->value.address, sym->the_kaz_section));
    v->lval_kind = lv_none;
    return v;

  case loc_const_bytes:
    // Copies as many bytes as the type is long, so the reader must have supplied at least that
    // many. With null bytes the contents stay as new_value_of_type made them.
    if (sym->value.bytes != nullptr)
      std::memcpy(value_contents_raw(v), sym->value.bytes, static_cast<std::size_t>(length));
    v->lval_kind = lv_none;
    return v;

  case loc_static:
    return lazy_at(v, overlay_adjusted_symbol_address(sym->value.address, sym->the_kaz_section));

  case loc_indirect:
    // Tested before pointer_at reads the slot, since the dynamic loader fills it in only once the
    // program runs.
    if (!program_access.target_has_execution())
      report_error("Attempt to access variable defined in different shared object or load "
                   "module when\naddresses have not been bound by the dynamic loader. Try "
                   "again when executable is running.");
    return lazy_at(v, pointer_at(t, sym->value.address));

  case loc_arg:
  case loc_ref_arg: {
    if (frame == nullptr)
      return nullptr;
    const core_addr args = wyrarch_frame_args_address(arch, frame);
    // A zero argument address means it is not known, and gives null just as a missing frame does.
    if (args == 0)
      return nullptr;
    // The offset is signed: with arguments at 0x7000, an ivalue of -8 gives 0x6ff8. For
    // loc_ref_arg that slot holds a pointer to the object, which is followed first.
    const core_addr address = args + static_cast<core_addr>(sym->value.ivalue);
    if (sym->aclass == loc_ref_arg)
      return lazy_at(v, pointer_at(t, address));
    return lazy_at(v, address);
  }

  case loc_local:
  case loc_local_arg:
    if (frame == nullptr)
      return nullptr;
    return lazy_at(v, wyrarch_frame_locals_address(arch, frame) +
                          static_cast<core_addr>(sym->value.ivalue));

  case loc_typedef:
    report_error("Cannot look up value of a typedef");

  case loc_block:
    // The value is given a location but not marked lazy, which is why locate_var_value tests for
    // function types separately.
    v->location = overlay_adjusted_symbol_address(sym->value.block->start, sym->the_kaz_section);
    return v;

  case loc_register:
  case loc_regparm:
  case loc_regparm_addr: {
    if (frame == nullptr)
      return nullptr;
    const bool by_address = sym->aclass == loc_regparm_addr;
    // Here ivalue is a register number. For loc_regparm_addr the register holds the object's
    // address, so it is read as a pointer; otherwise the register value itself is returned in
    // place of v.
    value_object *reg =
        value_from_register(by_address ? pointer_type_to(t) : t, sym->value.ivalue, frame);
    if (reg == nullptr)
      report_error("Value of register variable not available.");
    if (!by_address)
      return reg;
    return lazy_at(v, value_to_address(reg));
  }

  case loc_basereg:
  case loc_basereg_arg:
  case loc_thread_local_reg: {
    // Like every other frame-relative class, nothing without a frame.
    if (frame == nullptr)
      return nullptr;
    // The register number comes from aux_value and the offset from ivalue: a base of 0x1000 and an
    // ivalue of 16 place the object at 0x1010.
    value_object *base = value_from_register(pointer_type_to(t), sym->aux_value.basereg, frame);
    if (base == nullptr)
      report_error("Value of base register not available.");
    return lazy_at(v, value_to_address(base) + static_cast<core_addr>(sym->value.ivalue));
  }

  case loc_thread_local: {
    core_addr address = 0;
    // The symbol's address is passed with the objfile that owns the thread-local block, and the
    // target turns the pair into an address. No frame is consulted.
    if (!program_access.thread_local_address(sym->aux_value.objfile, sym->value.address, &address))
      report_error("Cannot find thread-local variables on this target");
    return lazy_at(v, address);
  }

  case loc_unresolved: {
    // The symbol has no address of its own, so the minimal symbol of the same name supplies both
    // address and section.
    const minimal_symbol *m = find_minimal_symbol(sym->name, nullptr, nullptr);
    if (m == nullptr)
      return nullptr;
    return lazy_at(v, overlay_adjusted_symbol_address(msymbol_address(m), m->the_kaz_section));
  }

  case loc_optimized_out:
    // Returns a marked value rather than null, so callers can tell an optimized-out variable from
    // one without a value in this context.
    v->lval_kind = lv_none;
    v->optimized_out = 1;
    return v;

  case loc_computed:
  case loc_computed_arg:
    if (sym->ops == nullptr)
      return nullptr;
    // The operations decide whether a frame is required; when it is not, they are called with a
    // null one.
    if (frame == nullptr && sym->ops->frame_needed(sym))
      return nullptr;
    return sym->ops->value_in_frame(sym, frame);

  default:
    report_error("Cannot look up value of a botched symbol.");
  }
}

value_object *locate_var_value(symbol *sym, frame_record *frame)
{
  value_object *v = symbol_value_by_class(sym, frame);
  if (v == nullptr)
    report_error("Address of \"%s\" is unknown.", print_name(sym));
  // A lazy value has a known memory address, and a function has its start in location. Using that
  // address does not fetch the variable's contents.
  if (v->lazy || (sym->type != nullptr && type_code(sym->type) == TYPE_CODE_FUNC)) {
    value_object *address = value_from_target_address(pointer_type_to(sym->type), v->location);
    // The section goes along with the address, so the pointer keeps the section of the symbol it
    // came from.
    address->section = v->section;
    return address;
  }
  wyrarch *arch = current_wyrarch;
  // What remains has no memory address to give, so each branch ends in an error; the two register
  // kinds name the register for the user.
  switch (v->lval_kind) {
  case lv_register: {
    const char *name = wyrarch_register_name(arch, v->regno);
    assert_register_named(name, "REGISTER_NAME (VALUE_REGNO (lazy_value)) != NULL && "
                                "*REGISTER_NAME (VALUE_REGNO (lazy_value)) != '\\0'");
    report_error("Address requested for identifier \"%s\" which is in register $%s",
                 print_name(sym), name);
  }
  case lv_frame_register: {
    const char *name = wyrarch_register_name(arch, value_frame_regnum(v));
    assert_register_named(name, "REGISTER_NAME (VALUE_FRAME_REGNUM (lazy_value)) != NULL && "
                                "*REGISTER_NAME (VALUE_FRAME_REGNUM (lazy_value)) != '\\0'");
    report_error("Address requested for identifier \"%s\" which is in frame register $%s",
                 print_name(sym), name);
  }
  default:
    report_error("Can't take address of \"%s\" which isn't an lvalue.", print_name(sym));
  }
}

namespace {

symbol *lookup_variable(const char *name)
{
  // With no block given, the lookup is not tied to any scope of the program.
  return find_symbol(name, nullptr, var_namespace, nullptr, nullptr);
}

int function_start(symbol *sym, core_addr *start)
{
  // On a 0 return the caller's start is left untouched. The block test must come first, as the
  // address is read through it.
  if (sym->aclass != loc_block || sym->value.block == nullptr)
    return 0;
  *start = sym->value.block->start;
  return 1;
}

int minimal_symbol_address(const char *name, core_addr *address, kaz_section **section)
{
  const minimal_symbol *m = find_minimal_symbol(name, nullptr, nullptr);
  // Both outputs are written only on success, so callers must check the result before using them.
  if (m == nullptr)
    return 0;
  *address = msymbol_address(m);
  *section = m->the_kaz_section;
  return 1;
}

}  // namespace

void install_value_symbol_access()
{
  // The value layer reaches the symbol tables through these pointers, so they must be filled
  // before it asks about a symbol. Its calls to symbol_value follow the same null-frame rule as
  // direct ones.
  value_env.lookup_variable = lookup_variable;
  value_env.symbol_needs_frame = symbol_needs_frame;
  value_env.symbol_value = symbol_value_by_class;
  value_env.function_start = function_start;
  value_env.minimal_symbol_address = minimal_symbol_address;
}
