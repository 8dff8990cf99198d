// The ECOFF debugging-information reader's shared declarations: the symbol
// types and storage classes of the tables, the private record of each
// psymtab it makes, the reader state that the partial pass and every
// read-in set, and the bounded accessors through which both read the
// tables.
#pragma once

#include "core/format_cells.h"
#include "objfile-lib/ecoff.h"

#include <cstdint>

struct objfile;
struct psymtab;
struct symtab;
struct type;
struct kaz_file;

// Symbol types.
enum : unsigned {
  stNil = 0,
  stGlobal = 1,
  stStatic = 2,
  stParam = 3,
  stLocal = 4,
  stLabel = 5,
  stProc = 6,
  stBlock = 7,
  stEnd = 8,
  stMember = 9,
  stTypedef = 10,
  stFile = 11,
  stStaticProc = 14,
  stConstant = 15,
  stStruct = 26,
  stUnion = 27,
  stEnum = 28,
  stIndirect = 34,
};

// Storage classes.
enum : unsigned {
  scNil = 0,
  scText = 1,
  scData = 2,
  scBss = 3,
  scRegister = 4,
  scAbs = 5,
  scUndefined = 6,
  scInfo = 11,
  scSData = 13,
  scSBss = 14,
  scRData = 15,
  scVar = 16,
  scCommon = 17,
  scSCommon = 18,
  scVarRegister = 19,
  scSUndefined = 21,
  scInit = 22,
  scXData = 24,
  scPData = 25,
  scFini = 26,
  scRConst = 27,
};

inline bool sc_is_text(unsigned sc)
{
  return sc == scText || sc == scInit || sc == scFini || sc == scRConst;
}
inline bool sc_is_data(unsigned sc)
{
  return sc == scData || sc == scSData || sc == scRData || sc == scXData || sc == scPData;
}
inline bool sc_is_common(unsigned sc) { return sc == scCommon || sc == scSCommon; }
inline bool sc_is_undef(unsigned sc) { return sc == scUndefined || sc == scSUndefined; }

// The pending types: the type made for a struct, union, enum or typedef at
// each local-symbol position (an index into the whole local-symbol table),
// shared by the definition and every cross reference to it, from any file.
// One slot per local symbol, null until a type is made there.
// The private record of each psymtab the partial pass makes.  A zeroed
// record (an include file's psymtab) has nothing of its own to read.
struct mdebug_symloc {
  int fdr_index;  // -1 for the dummy psymtab
  kaz_file *cur_kfile;
  const ecoff_debug_swap *debug_swap;
  ecoff_debug_info *debug_info;
  type **pending_types;
  EXTR *extern_tab;
  int extern_count;
  int pst_language;
};

// The state every entry point sets before it reads the tables.
struct mdebug_reader_state {
  objfile *file = nullptr;
  kaz_file *cur_kfile = nullptr;
  const ecoff_debug_swap *swap = nullptr;
  ecoff_debug_info *info = nullptr;
  type **pending_types = nullptr;
  int cur_fd = 0;
  const FDR *cur_fdr = nullptr;
  // The running local-symbol index within the current file.
  int cur_sdx = 0;
  int pst_language = 0;
  // 2 while a "@stabs" file is read, else 0.
  int processing_stabs = 0;
};
extern mdebug_reader_state mdebug_state;

// Makes SYMLOC's tables the current ones.
void mdebug_set_state(objfile *file, const mdebug_symloc *symloc);

// Table access.  Indices are checked against the header; the name getters
// give null for an offset outside its string space or a name without its
// NUL there.
const HDRR &mdebug_header();
const FDR &mdebug_fdr(int index);
SYMR mdebug_local_symbol(long index);  // index into the whole table
PDR mdebug_procedure(long index);
const char *mdebug_local_name(const FDR &fdr, long iss);
const char *mdebug_external_name(long iss);
// A local symbol's name, "" when it has none readable.
const char *mdebug_symbol_name(const FDR &fdr, const SYMR &sym);
// Auxiliary word INDEX of FDR's share, or false when it lies outside it.
bool mdebug_aux_word(const FDR &fdr, long index, std::uint32_t *word);
// The same word as a type-information record or a relative index.
bool mdebug_aux_tir(const FDR &fdr, long index, TIR *tir);
bool mdebug_aux_rndx(const FDR &fdr, long index, RNDX *rndx);
// A relative-file entry converted: false with no entry there.
bool mdebug_rfd_entry(long index, std::int32_t *entry);

// The offset of section INDEX of FILE; false, with MESSAGE as complaint,
// when the objfile never set that index.
bool mdebug_section_offset(objfile *file, int index, const char *message, core_addr *offset);
// The offset to add to a value of storage class SC (0 for the classes that
// take none); false with the complaint when its section index is unset.
bool mdebug_storage_offset(objfile *file, unsigned sc, bool is_end, core_addr *offset);

// Whether the file's second local symbol, "@stabs", makes it a stabs file.
bool mdebug_file_has_stabs(const FDR &fdr);

// What a procedure's "__WYR_EFI_INFO__" symbol holds (its aux_value baton):
// the parameter count and a copy of the procedure descriptor whose adr is
// the function's start; FUNCTION is the function symbol the descriptor's
// isym named.  framereg stays -1 until a descriptor is attached.
struct mdebug_extra_func_info {
  std::int32_t numargs;
  PDR pdr;
  struct symbol *function;
};

// The psymtab pass.
void mdebug_scan_files(objfile *file, const ecoff_debug_swap *swap, ecoff_debug_info *info);
void mdebug_expand_partial_symtab(psymtab *p);
const char *mdebug_next_symbol_text(objfile *file);
const char *mdebug_file_name(const FDR &fdr);
int mdebug_relative_file(int file_index, int relative_index);

// The read-in.
void mdebug_read_psymtab(psymtab *p, const char *file_name);
// A typedef whose type word names a struct, union or enum of no file.
bool mdebug_opaque_typedef(const FDR &fdr, const SYMR &sym);

// Types.
type *mdebug_parse_type(int fd, long aux_index, unsigned *bit_size, bool big_endian,
                        const char *sym_name);
int mdebug_cross_ref(int fd, const FDR &fdr, long aux_index, type **tpp, int type_code,
                     const char **pname, bool big_endian, const char *sym_name);
type *mdebug_pending_type(int fd, long position);
void mdebug_add_pending_type(int fd, long position, type *t);
type *mdebug_new_type(const char *name);

// The fixed types.
struct mdebug_fixed_types {
  type *void_type, *char_type, *uchar_type, *short_type, *ushort_type, *int_type, *uint_type,
      *int8_type, *uint8_type, *long_type, *ulong_type, *long8_type, *ulong8_type,
      *longlong_type, *ulonglong_type, *adr32_type, *adr64_type, *float_type, *double_type,
      *complex_type, *dcomplex_type, *string_type, *fixed_dec_type, *float_dec_type,
      *func_type, *var_type;
};
extern mdebug_fixed_types mdebug_types;
