// The ECOFF symbolic debugging tables ("mdebug") in their internal form, and
// the swapping record through which an object-file format of the ECOFF
// family (or an ELF back end that carries a ".mdebug" section) converts its
// external records and reads the tables into memory.  The debugger's ECOFF
// readers see the tables only through these records.
#pragma once

#include <cstddef>
#include <cstdint>

struct kaz_file;
struct kaz_section;

// The symbolic header: counts and file offsets of every table.
struct HDRR {
  std::int16_t magic;
  std::int16_t vstamp;
  std::int32_t ilineMax;
  std::int32_t cbLine;
  std::int32_t cbLineOffset;
  std::int32_t idnMax;
  std::int32_t cbDnOffset;
  std::int32_t ipdMax;
  std::int32_t cbPdOffset;
  std::int32_t isymMax;
  std::int32_t cbSymOffset;
  std::int32_t ioptMax;
  std::int32_t cbOptOffset;
  std::int32_t iauxMax;
  std::int32_t cbAuxOffset;
  std::int32_t issMax;
  std::int32_t cbSsOffset;
  std::int32_t issExtMax;
  std::int32_t cbSsExtOffset;
  std::int32_t ifdMax;
  std::int32_t cbFileDescriptorOffset;
  std::int32_t crfd;
  std::int32_t cbRfdOffset;
  std::int32_t iextMax;
  std::int32_t cbExtOffset;
};

// A file descriptor: one source file's share of every table.
struct FDR {
  std::uint32_t adr;
  std::int32_t rss;  // -1 stripped, 0 no name
  std::int32_t issBase;
  std::int32_t cbSs;
  std::int32_t isymBase;
  std::int32_t csym;
  std::int32_t ilineBase;
  std::int32_t cline;
  std::int32_t ioptBase;
  std::int32_t copt;
  std::uint16_t ipdFirst;
  std::int16_t cpd;
  std::int32_t iauxBase;
  std::int32_t caux;
  std::int32_t rfdBase;
  std::int32_t crfd;
  unsigned lang;  // 5 bits; 10 is C++
  bool fMerge;
  bool fReadin;
  bool fBigendian;
  unsigned glevel;
  std::int32_t cbLineOffset;
  std::int32_t cbLine;
};

// A local symbol, also the body of an external one.
struct SYMR {
  std::int32_t iss;
  std::int32_t value;
  unsigned st;     // 6 bits
  unsigned sc;     // 5 bits
  unsigned index;  // 20 bits; ecoff_index_nil for none
};

struct EXTR {
  bool jmptbl;
  bool cobol_main;
  bool weakext;
  std::int16_t ifd;  // -1 when no file owns it
  SYMR asym;
};

// A procedure descriptor.
struct PDR {
  std::uint32_t adr;
  std::int32_t isym;
  std::int32_t iline;
  std::int32_t regmask;
  std::int32_t regoffset;
  std::int32_t iopt;
  std::int32_t fregmask;
  std::int32_t fregoffset;
  std::int32_t frameoffset;
  std::int16_t framereg;
  std::int16_t pcreg;
  std::int32_t lnLow;
  std::int32_t lnHigh;
  std::int32_t cbLineOffset;
  std::int32_t gp_prologue;
  std::int32_t localoff;
};

// A dense-number entry and an optimisation entry (read by nothing here).
struct DNR {
  std::uint32_t rfd;
  std::uint32_t index;
};
struct OPTR {
  unsigned ot;
  std::uint32_t value;
  std::uint32_t rndx_rfd;
  std::uint32_t rndx_index;
  std::uint32_t offset;
};

// An auxiliary word read as a type-information record.
struct TIR {
  bool fBitfield;
  bool continued;
  unsigned bt;  // 6 bits
  unsigned tq4, tq5, tq0, tq1, tq2, tq3;
};

// An auxiliary word read as a relative index.
struct RNDX {
  unsigned rfd;    // 12 bits; ecoff_rfd_escape: the file is in the next word
  unsigned index;  // 20 bits
};

inline constexpr unsigned ecoff_index_nil = 0xFFFFF;
inline constexpr unsigned ecoff_rfd_escape = 0xFFF;
// A local symbol whose index has this above its low 8 bits carries a stab
// of type index - ecoff_stab_marker.
inline constexpr unsigned ecoff_stab_marker = 0x8F300;

// The tables of one file or section in memory, as read_debug_info leaves
// them.  The raw tables are in the file's external layout.
struct ecoff_debug_info {
  HDRR symbolic_header;
  const unsigned char *line;
  const unsigned char *external_dnr;
  const unsigned char *external_pdr;
  const unsigned char *external_sym;
  const unsigned char *external_opt;
  const unsigned char *external_aux;  // 4-byte words
  const char *ss;
  const char *ssext;
  const unsigned char *external_fdr;
  const unsigned char *external_rfd;
  const unsigned char *external_ext;
  // The internal file descriptors, built by the reader on first use.
  FDR *fdr;
};

// The swapping record of a format.
struct ecoff_debug_swap {
  std::size_t external_hdr_size;
  std::size_t external_dnr_size;
  std::size_t external_pdr_size;
  std::size_t external_sym_size;
  std::size_t external_opt_size;
  std::size_t external_fdr_size;
  std::size_t external_rfd_size;
  std::size_t external_ext_size;
  void (*swap_hdr_in)(kaz_file *file, const void *external, HDRR *internal);
  void (*swap_dnr_in)(kaz_file *file, const void *external, DNR *internal);
  void (*swap_pdr_in)(kaz_file *file, const void *external, PDR *internal);
  void (*swap_sym_in)(kaz_file *file, const void *external, SYMR *internal);
  void (*swap_opt_in)(kaz_file *file, const void *external, OPTR *internal);
  void (*swap_fdr_in)(kaz_file *file, const void *external, FDR *internal);
  void (*swap_rfd_in)(kaz_file *file, const void *external, std::int32_t *internal);
  void (*swap_ext_in)(kaz_file *file, const void *external, EXTR *internal);
  void (*swap_tir_in)(int big_endian, const void *external, TIR *internal);
  void (*swap_rndx_in)(int big_endian, const void *external, RNDX *internal);
  // Reads the tables of the whole file (SECTION null) or of one section;
  // false with the library's error set when they cannot be read.
  bool (*read_debug_info)(kaz_file *file, kaz_section *section, ecoff_debug_info *info);
};

// What a format of the ECOFF family keeps: its back end (the vector's
// format_backend) names the swapping record, and each file's format_data
// holds the tables read from it.
struct ecoff_backend_record {
  const ecoff_debug_swap *debug_swap;
};
struct ecoff_file_data {
  ecoff_debug_info debug_info;
};
