// The maintenance dumps of the full and partial symbol tables: each symtab
// with its line table, blocks and symbols, each psymtab with its
// dependencies and partial symbols, and the check that every partial
// symbol is found again in the full table read from it.

#include "symtab/symtab_dump_files.h"

#include "cli/maint.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "symtab/block_symbols.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symtab.h"
#include "values/types.h"
#include "values/value_print.h"

#include <cstring>

namespace {

// Writes readable dumps of full and partial symbol tables and checks the two against each other.
// The three commands at the end are reached through maint_hooks. Each dump command parses its
// words, opens one output stream and passes it down from symtab or psymtab to blocks, symbols and
// locations, so the dump helpers write to the stream they are given. The check takes no arguments,
// writes to out_stream and compares names and address ranges instead of listing them.
void print_blanks(int count, ui_file *stream)
{
  print_paged_to(stream, "%*s", count, "");
}

// " section NAME" for a symbol placed in a section of the object file.
void print_section_suffix(const general_symbol_info *sym, ui_file *stream)
{
  if (sym->the_kaz_section)
    print_paged_to(stream, " section %s", sym->the_kaz_section->section_name);
}

const char *aggregate_keyword(const type *t)
{
  switch (type_code(t)) {
  case TYPE_CODE_ENUM:
    return "enum";
  case TYPE_CODE_STRUCT:
    return "struct";
  case TYPE_CODE_UNION:
    return "union";
  default:
    return "";
  }
}

void print_type_at_depth(type *t, const char *name, int show, int depth, ui_file *stream)
{
  if (active_language && active_language->print_type)
    active_language->print_type(t, name, stream, show, depth);
  else
    print_type_via_language(t, name, stream, show);
}

// What a symbol of address class ACLASS is, after its name and type.
void print_symbol_location(const symbol *sym, ui_file *stream)
{
  const long value = sym->value.ivalue;
  switch (sym->aclass) {
  case loc_const:
    print_paged_to(stream, "const %ld (0x%lx)", value, static_cast<unsigned long>(value));
    break;
  case loc_static:
    print_paged_to(stream, "static at ");
    print_dump_address(sym->value.address, stream);
    print_section_suffix(sym, stream);
    break;
  case loc_register:
    print_paged_to(stream, "register %ld", value);
    break;
  case loc_arg:
    print_paged_to(stream, "arg at offset 0x%lx", static_cast<unsigned long>(value));
    break;
  case loc_ref_arg:
    print_paged_to(stream, "reference arg at 0x%lx", static_cast<unsigned long>(value));
    break;
  case loc_regparm:
    print_paged_to(stream, "parameter register %ld", value);
    break;
  case loc_regparm_addr:
    print_paged_to(stream, "address parameter register %ld", value);
    break;
  case loc_local:
    print_paged_to(stream, "local at offset 0x%lx", static_cast<unsigned long>(value));
    break;
  // Prints nothing, because print_symbol has already put the word typedef in front of the type and
  // name.
  case loc_typedef:
    break;
  case loc_label:
    print_paged_to(stream, "label at ");
    print_dump_address(sym->value.address, stream);
    print_section_suffix(sym, stream);
    break;
  case loc_block: {
    const block *b = sym->value.block;
    print_paged_to(stream, "block object ");
    print_host_address(b, stream);
    print_paged_to(stream, ", ");
    print_dump_address(b ? b->start : 0, stream);
    print_paged_to(stream, "..");
    print_dump_address(b ? b->end : 0, stream);
    print_section_suffix(sym, stream);
    break;
  }
  case loc_const_bytes: {
    // The length comes from the type behind any typedefs. With no type the count is 0; with no
    // byte pointer the count is printed but no bytes follow. A four-byte 1 in little-endian order
    // prints as const 4 hex bytes: 01 00 00 00.
    type *t = sym->type ? resolve_typedef(sym->type) : nullptr;
    unsigned length = t ? t->length : 0;
    print_paged_to(stream, "const %u hex bytes:", length);
    for (unsigned i = 0; i < length && sym->value.bytes; ++i)
      print_paged_to(stream, " %02x", static_cast<unsigned>(sym->value.bytes[i]));
    break;
  }
  case loc_local_arg:
    print_paged_to(stream, "arg at offset 0x%lx from fp", static_cast<unsigned long>(value));
    break;
  case loc_basereg:
    print_paged_to(stream, "local at 0x%lx from register %d", static_cast<unsigned long>(value),
                   sym->aux_value.basereg);
    break;
  case loc_basereg_arg:
    print_paged_to(stream, "arg at 0x%lx from register %d", static_cast<unsigned long>(value),
                   sym->aux_value.basereg);
    break;
  case loc_unresolved:
    print_paged_to(stream, "unresolved");
    break;
  case loc_optimized_out:
    print_paged_to(stream, "optimized out");
    break;
  case loc_indirect:
    print_paged_to(stream, "extern global at *(");
    print_dump_address(sym->value.address, stream);
    print_paged_to(stream, "),");
    break;
  case loc_computed:
  case loc_computed_arg:
    print_paged_to(stream, "computed at runtime");
    break;
  default:
    print_paged_to(stream, "botched symbol class %x", static_cast<unsigned>(sym->aclass));
    break;
  }
}

// The namespace decides the form: labels show only an address, struct-namespace entries only a
// type, the rest type, name and location. DEPTH is both the count of leading blanks and the depth
// given to the type printer.
void print_symbol(symbol *sym, int depth, ui_file *stream)
{
  print_blanks(depth, stream);
  const char *printed = symbol_readable_name(sym);
  if (sym->name_space == label_namespace) {
    print_paged_to(stream, "label %s at ", printed);
    print_dump_address(sym->value.address, stream);
    print_section_suffix(sym, stream);
    print_paged_to(stream, "\n");
    return;
  }
  if (sym->name_space == struct_namespace) {
    // The type printer below is given an empty name, so for a type without a tag the keyword and
    // the symbol's name are written first, as in "enum color = ". A tagged type gets no such
    // prefix.
    if (sym->type && sym->type->core->tagname == nullptr)
      print_paged_to(stream, "%s %s = ", aggregate_keyword(sym->type), sym->name);
    if (sym->type)
      print_type_at_depth(sym->type, "", 1, depth, stream);
    print_paged_to(stream, ";\n");
    return;
  }
  if (sym->aclass == loc_typedef)
    print_paged_to(stream, "typedef ");
  if (sym->type) {
    int show = type_code(sym->type) == TYPE_CODE_ENUM ? 0 : 1;
    // The name goes into the type printer instead of after it, because a C declarator can wrap
    // around the name, as in int (*handler)(int).
    print_type_at_depth(sym->type, printed, show, depth, stream);
    print_paged_to(stream, "; ");
  } else {
    print_paged_to(stream, "%s ", printed);
  }
  print_symbol_location(sym, stream);
  print_paged_to(stream, "\n");
}

// Carries the arguments of print_symbol through the single untyped pointer that guarded_call hands
// to its callback. It lives on the stack of the lambda in dump_blockvector, for that one call.
struct symbol_to_print {
  symbol *sym;
  int depth;
  ui_file *stream;
};

// DEPTH is a nesting level here, not a column: it is doubled for the indent, and dump_blockvector
// sets the symbols one column further in. A block at depth 2 starts after 4 blanks and its symbols
// after 5.
void print_block_header(const block *b, int index, int depth, ui_file *stream)
{
  print_blanks(depth * 2, stream);
  print_paged_to(stream, "block #%03d, object at ", index);
  print_host_address(b, stream);
  if (b->superblock) {
    print_paged_to(stream, " under ");
    print_host_address(b->superblock, stream);
  }
  // For a hashed block nsyms is the number of hash buckets and not of symbols, so the wording
  // changes with it.
  print_paged_to(stream, b->hashed ? ", %d buckets in " : ", %d syms in ", b->nsyms);
  print_dump_address(b->start, stream);
  print_paged_to(stream, "..");
  print_dump_address(b->end, stream);
  if (b->function) {
    print_paged_to(stream, ", function %s", b->function->name);
    if (const char *demangled = symbol_demangled_form(b->function))
      print_paged_to(stream, ", %s", demangled);
  }
  if (b->compiled_by_jov)
    print_paged_to(stream, ", compiled with jov%d", b->compiled_by_jov);
  print_paged_to(stream, "\n");
}

void dump_blockvector(const blockvector *bv, ui_file *stream)
{
  print_paged_to(stream, "\nBlockvector:\n\n");
  for (int i = 0; i < bv->nblocks; ++i) {
    check_quit();
    const block *b = bv->blocks[i];
    int depth = block_depth(b);
    print_block_header(b, i, depth, stream);
    find_block_symbol(b, [&](symbol *sym) {
      symbol_to_print job{sym, depth * 2 + 1, stream};
      // Each symbol is printed under its own guard, so that an error raised for one is reported
      // and the rest of the block is still dumped. The callback captures nothing and gets
      // everything through its data pointer.
      guarded_call(
          [](void *data) {
            auto *j = static_cast<symbol_to_print *>(data);
            print_symbol(j->sym, j->depth, j->stream);
            return 1;
          },
          &job, "Error printing symbol:\n", RETURN_MASK_ERROR);
      // False tells find_block_symbol that this is not the symbol sought, so the walk goes on to
      // the block's last one.
      return false;
    });
  }
  print_paged_to(stream, "\n");
}

void dump_symtab(const objfile *file, const symtab *s, ui_file *stream)
{
  print_paged_to(stream, "\nSymtab for file %s\n", s->filename);
  if (s->dirname)
    print_paged_to(stream, "Compilation directory is %s\n", s->dirname);
  print_paged_to(stream, "Read from object file %s (", file->name);
  print_host_address(file, stream);
  print_paged_to(stream, ")\n");
  print_paged_to(stream, "Language: %s\n", language_name_of_id(s->language));
  if (const linetable *lines = s->linetable) {
    print_paged_to(stream, "\nLine table:\n\n");
    for (int i = 0; i < lines->nitems; ++i) {
      check_quit();
      print_paged_to(stream, " line %d at ", lines->item[i].line);
      print_dump_address(lines->item[i].pc, stream);
      print_paged_to(stream, "\n");
    }
  }
  // Symtabs can share a blockvector, so it is printed under the primary one and the others only
  // refer back to it. Printing it for each of them would repeat the same blocks.
  if (s->primary && s->blockvector)
    dump_blockvector(s->blockvector, stream);
  else
    print_paged_to(stream, "\nBlockvector same as previous symtab\n\n");
}

// The variable namespace has no case here and would come out as invalid; print_partial_symbols
// therefore leaves the namespace out for it.
const char *psymbol_namespace_text(symbol_namespace name_space)
{
  switch (name_space) {
  case undef_namespace:
    return "undefined namespace, ";
  case struct_namespace:
    return "struct namespace, ";
  case label_namespace:
    return "label namespace, ";
  default:
    return "<invalid namespace>, ";
  }
}

// The table depends on the numeric order of address_class: a class inserted in the middle shifts
// every later text by one. The range test catches values past the 23 entries and the null test
// catches gaps, so 16 gives "unresolved" while 14 and 23 both give the invalid text.
const char *psymbol_class_text(address_class aclass)
{
  // Indexed by address class; classes without a text are "<invalid location>".
  static const char *const texts[] = {
      "undefined",          "constant int",      "static",
      "register",           "pass by value",     "pass by reference",
      "register parameter", "register address parameter",
      "stack parameter",    "type",              "label",
      "function",           "constant bytes",    "shuffled arg",
      nullptr,              nullptr,             "unresolved",
      nullptr,              nullptr,             "optimized out",
      "extern global",      "computed at runtime", "computed at runtime",
  };
  constexpr int count = static_cast<int>(sizeof texts / sizeof texts[0]);
  const char *text = aclass >= 0 && aclass < count ? texts[aclass] : nullptr;
  return text ? text : "<invalid location>";
}

// LIST points at one psymtab's first entry inside a list that belongs to the whole objfile, so
// COUNT alone marks the end; reading further could print another psymtab's symbols.
void print_partial_symbols(psymbol **list, int count, const char *label, ui_file *stream)
{
  print_paged_to(stream, "  %s partial symbols:\n", label);
  for (int i = 0; i < count; ++i) {
    check_quit();
    const psymbol *p = list[i];
    print_paged_to(stream, "    `%s'", p->name);
    if (const char *demangled = symbol_demangled_form(p))
      print_paged_to(stream, "  `%s'", demangled);
    print_paged_to(stream, ", ");
    if (p->name_space != var_namespace)
      print_paged_to(stream, "%s", psymbol_namespace_text(p->name_space));
    print_paged_to(stream, "%s, ", psymbol_class_text(p->aclass));
    print_dump_address(p->value.address, stream);
    print_paged_to(stream, "\n");
  }
}

void dump_psymtab(objfile *file, const psymtab *p, ui_file *stream)
{
  print_paged_to(stream, "\nPartial symtab for source file %s ", p->filename);
  print_paged_to(stream, "(object ");
  print_host_address(p, stream);
  print_paged_to(stream, ")\n\n");
  print_paged_to(stream, "  Read from object file %s (", file->name);
  print_host_address(file, stream);
  print_paged_to(stream, ")\n");
  if (p->readin) {
    print_paged_to(stream, "  Full symtab was read (at ");
    print_host_address(p->symtab, stream);
    print_paged_to(stream, " by function at ");
    print_host_address(reinterpret_cast<const void *>(p->read_symtab), stream);
    print_paged_to(stream, ")\n");
  }
  print_paged_to(stream, "  Relocate symbols by ");
  // A psymtab without an offset array shows a zero for each section. The wrap points let a long
  // list break between offsets.
  for (int i = 0; i < file->num_sections; ++i) {
    if (i != 0)
      print_paged_to(stream, ", ");
    mark_wrap_point("    ");
    print_dump_address(p->section_offsets ? p->section_offsets[i] : 0, stream);
  }
  print_paged_to(stream, "\n");
  print_paged_to(stream, "  Symbols cover text addresses ");
  print_dump_address(p->textlow, stream);
  print_paged_to(stream, "-");
  print_dump_address(p->texthigh, stream);
  print_paged_to(stream, "\n");
  print_paged_to(stream, "  Depends on %d other partial symtabs.\n", p->number_of_dependencies);
  for (int i = 0; i < p->number_of_dependencies; ++i) {
    print_paged_to(stream, "    %d ", i);
    print_host_address(p->dependencies[i], stream);
    print_paged_to(stream, " %s\n", p->dependencies[i]->filename);
  }
  // The psymtab holds just an offset and a count into the objfile's lists: offset 40 with count 3
  // prints entries 40 to 42. A count of zero prints no heading either.
  if (p->n_global_syms > 0)
    print_partial_symbols(file->global_psymbols.list + p->globals_offset, p->n_global_syms,
                          "Global", stream);
  if (p->n_static_syms > 0)
    print_partial_symbols(file->static_psymbols.list + p->statics_offset, p->n_static_syms,
                          "Static", stream);
  print_paged_to(stream, "\n");
}

bool names_file(const dump_arguments &parsed, const char *file_name)
{
  // The comparison is exact, so foo.c does not select src/foo.c. The null test must come first,
  // because comparing a std::string with a null pointer is undefined behaviour.
  return !parsed.restricted || (file_name && parsed.restriction == file_name);
}

void print_symbols_command(const char *args)
{
  dump_arguments parsed = parse_dump_arguments(
      args, "Arguments missing: an output file name and an optional symbol file name");
  owned_stream stream = open_dump_file(parsed.output);
  for (objfile *file : all_objfiles())
    for (const symtab *s = file->symtabs; s; s = s->next)
      if (names_file(parsed, s->filename))
        dump_symtab(file, s, stream.get());
}

void print_psymbols_command(const char *args)
{
  dump_arguments parsed = parse_dump_arguments(
      args, "print-psymbols takes an output file name and optional symbol file name");
  owned_stream stream = open_dump_file(parsed.output);
  for (objfile *file : all_objfiles())
    for (const psymtab *p = file->psymtabs; p; p = p->next)
      if (names_file(parsed, p->filename))
        dump_psymtab(file, p, stream.get());
}

// Reports each partial symbol of LIST that the full symbol table lacks.
void check_partial_symbols(psymbol **list, int count, const block *b, const char *kind,
                           const psymtab *p)
{
  for (int i = 0; i < count; ++i) {
    check_quit();
    const psymbol *sym = list[i];
    // The lookup uses the partial symbol's own namespace, so a variable cannot stand in for a
    // struct tag of the same name.
    if (find_symbol_in_block(b, sym->name, nullptr, sym->name_space))
      continue;
    print_paged("%s symbol `", kind);
    fputs_paged(sym->name, out_stream);
    print_paged("' only found in ");
    fputs_paged(p->filename, out_stream);
    print_paged(" psymtab\n");
  }
}

void print_psymtab_range(const psymtab *p, const char *between)
{
  print_paged("Psymtab ");
  fputs_paged(p->filename, out_stream);
  print_paged("%s", between);
  print_dump_address(p->textlow, out_stream);
  print_paged(" - ");
  print_dump_address(p->texthigh, out_stream);
}

// Reports differences and carries on, so one run covers all objfiles. Psymtabs without a full
// table or its blocks are passed over silently.
void check_symtabs_command()
{
  for (objfile *file : all_objfiles()) {
    for (psymtab *p = file->psymtabs; p; p = p->next) {
      check_quit();
      symtab *s = full_symtab_of_psymtab(p);
      if (!s || !s->blockvector)
        continue;
      const blockvector *bv = s->blockvector;
      // Static partial symbols are sought in the static block and global ones in the global block,
      // so a symbol that ended up in the other block is reported as well.
      check_partial_symbols(file->static_psymbols.list + p->statics_offset, p->n_static_syms,
                            bv->blocks[static_block_index], "Static", p);
      const block *global = bv->blocks[global_block_index];
      check_partial_symbols(file->global_psymbols.list + p->globals_offset, p->n_global_syms,
                            global, "Global", p);
      // A reversed range is reported as bad before any comparison, and a high address of 0 leaves
      // the comparison out. A psymtab covering 0x1000 to 0x1200 is reported against a global block
      // of 0x1000 to 0x1100, because its high end lies outside; a wider global block is accepted.
      if (p->texthigh < p->textlow) {
        print_psymtab_range(p, " covers bad range ");
        print_paged("\n");
      } else if (p->texthigh != 0 && (p->textlow < global->start || p->texthigh > global->end)) {
        print_psymtab_range(p, " covers ");
        print_paged(" but symtab covers only ");
        print_dump_address(global->start, out_stream);
        print_paged(" - ");
        print_dump_address(global->end, out_stream);
        print_paged("\n");
      }
    }
  }
}

}  // namespace

// Counting starts at the superblock, so a block with none gets 0 and one nested two levels below
// it gets 2. B must not be null.
int block_depth(const block *b)
{
  int depth = 0;
  for (b = b->superblock; b; b = b->superblock)
    depth++;
  return depth;
}

void install_symtab_block_dumps()
{
  maint_hooks.print_symbols = print_symbols_command;
  maint_hooks.print_psymbols = print_psymbols_command;
  maint_hooks.check_symtabs = check_symtabs_command;
}
