// A supplier of ECOFF symbolic tables for the tests, as no tool writes them
// for i386: a writer that lays the symbolic header and its tables out byte
// by byte in the 32-bit MIPS layout in either byte order, the swapping
// record that reads that layout back, and a target vector of the ECOFF
// family (registered nowhere but here) whose files carry such tables.
#pragma once

#include "objfile-lib/ecoff.h"
#include "objfile-lib/kaz.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ecoff_test {

// ----------------------------------------------------------------- layout

constexpr std::size_t hdr_size = 96;
// The sizes must agree with the offsets used in image() and in the swap functions below. An
// external entry, for example, is 4 bytes of flags and file number followed by a 12-byte symbol:
// 16.
constexpr std::size_t dnr_size = 8;
constexpr std::size_t pdr_size = 52;
constexpr std::size_t sym_size = 12;
constexpr std::size_t opt_size = 12;
constexpr std::size_t fdr_size = 72;
constexpr std::size_t rfd_size = 4;
constexpr std::size_t ext_size = 16;

// Overwrites bytes that OUT already has, so the caller appends the entry before filling it in.
// 0x7009 becomes 70 09 in big order and 09 70 in little.
inline void put16(std::string &out, std::size_t at, std::uint32_t v, bool big)
{
  if (big) {
    out[at] = static_cast<char>(v >> 8);
    out[at + 1] = static_cast<char>(v);
  } else {
    out[at] = static_cast<char>(v);
    out[at + 1] = static_cast<char>(v >> 8);
  }
}

// Like put16, this needs the four bytes to exist already. The shift runs 24, 16, 8, 0 for big
// order and the other way for little.
inline void put32(std::string &out, std::size_t at, std::uint32_t v, bool big)
{
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] =
        static_cast<char>(big ? v >> (24 - 8 * i) : v >> (8 * i));
}

// The bytes are widened to 32 bits unsigned before the shift; a byte of 0x80 or more shifted by 24
// as a plain int would reach the sign bit.
inline std::uint32_t get32(const unsigned char *p, bool big)
{
  return big ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                   (std::uint32_t{p[2]} << 8) | p[3]
             : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                   (std::uint32_t{p[1]} << 8) | p[0];
}

// The result is unsigned. Callers with a signed field cast it to 16 bits first, so that 0xFFFF
// comes back as -1 and not 65535.
inline std::uint32_t get16(const unsigned char *p, bool big)
{
  return big ? (std::uint32_t{p[0]} << 8) | p[1] : (std::uint32_t{p[1]} << 8) | p[0];
}

// The 4-byte form of a symbol's type, class and index.
inline void put_sym_bits(std::string &out, std::size_t at, unsigned st, unsigned sc,
                         unsigned index, bool big)
{
  // The word holds 6 bits of type, 5 of class, one unused bit and 20 of index; higher bits of each
  // argument are dropped. The class straddles the first two bytes in both orders. Type 1, class 6
  // and index 0xFFFFF give 04 CF FF FF in big order and 81 F1 FF FF in little.
  unsigned char b[4];
  if (big) {
    b[0] = static_cast<unsigned char>(((st & 0x3F) << 2) | ((sc >> 3) & 3));
    b[1] = static_cast<unsigned char>(((sc & 7) << 5) | ((index >> 16) & 0xF));
    b[2] = static_cast<unsigned char>(index >> 8);
    b[3] = static_cast<unsigned char>(index);
  } else {
    b[0] = static_cast<unsigned char>((st & 0x3F) | ((sc & 3) << 6));
    b[1] = static_cast<unsigned char>(((sc >> 2) & 7) | ((index & 0xF) << 4));
    b[2] = static_cast<unsigned char>(index >> 4);
    b[3] = static_cast<unsigned char>(index >> 12);
  }
  std::memcpy(&out[at], b, 4);
}

// Builds the four bytes as they must lie in the file, then reads them as a number in the same
// order, so put32 with that order writes exactly these bytes. The qualifiers tq4 and tq5 come
// before tq0. An int pointer (bt 6, tq0 1) is 06 00 10 00 in big order and 18 00 01 00 in little.
inline std::uint32_t tir_word(const TIR &t, bool big)
{
  unsigned char b[4];
  if (big) {
    b[0] = static_cast<unsigned char>((t.fBitfield ? 0x80 : 0) | (t.continued ? 0x40 : 0) |
                                      (t.bt & 0x3F));
    b[1] = static_cast<unsigned char>((t.tq4 << 4) | (t.tq5 & 0xF));
    b[2] = static_cast<unsigned char>((t.tq0 << 4) | (t.tq1 & 0xF));
    b[3] = static_cast<unsigned char>((t.tq2 << 4) | (t.tq3 & 0xF));
  } else {
    b[0] = static_cast<unsigned char>((t.fBitfield ? 1 : 0) | (t.continued ? 2 : 0) |
                                      ((t.bt & 0x3F) << 2));
    b[1] = static_cast<unsigned char>((t.tq4 & 0xF) | (t.tq5 << 4));
    b[2] = static_cast<unsigned char>((t.tq0 & 0xF) | (t.tq1 << 4));
    b[3] = static_cast<unsigned char>((t.tq2 & 0xF) | (t.tq3 << 4));
  }
  return get32(b, big);
}

// Packs 12 bits of relative file and 20 bits of index, returning a number for put32 as tir_word
// does. File 1, index 1 is 00 10 00 01 in big order and 01 10 00 00 in little.
inline std::uint32_t rndx_word(unsigned rfd, unsigned index, bool big)
{
  unsigned char b[4];
  if (big) {
    b[0] = static_cast<unsigned char>(rfd >> 4);
    b[1] = static_cast<unsigned char>(((rfd & 0xF) << 4) | ((index >> 16) & 0xF));
    b[2] = static_cast<unsigned char>(index >> 8);
    b[3] = static_cast<unsigned char>(index);
  } else {
    b[0] = static_cast<unsigned char>(rfd);
    b[1] = static_cast<unsigned char>(((rfd >> 8) & 0xF) | ((index & 0xF) << 4));
    b[2] = static_cast<unsigned char>(index >> 4);
    b[3] = static_cast<unsigned char>(index >> 12);
  }
  return get32(b, big);
}

// ----------------------------------------------------------------- writer

struct w_sym {
  // The name's offset counts from the current file's string space for a local symbol, and from the
  // start of ssext for an external one.
  std::int32_t iss;
  std::int32_t value;
  unsigned st, sc, index;
};

struct w_ext {
  std::int32_t ifd;
  w_sym asym;
};

// One auxiliary entry: a plain word, a type word or a relative index,
// encoded in the byte order of the image.
struct w_aux {
  // KIND tells which of the other members count: value for a word, t for a type word, rfd and
  // index for a reference. They stay unencoded until image(), since the byte order is not settled
  // before then.
  enum { word, tir, rndx } kind;
  std::uint32_t value = 0;
  TIR t{};
  unsigned rfd = 0, index = 0;
};

// Each table is shared by the whole program, and a file descriptor holds the base and count of its
// own stretch. Entries are therefore appended to the last file begun, and an earlier file cannot
// be continued once another has started. begin_file must come before any call that adds local
// symbols, auxiliary entries, procedures, relative files or line bytes; ext alone does not need
// it.
struct ecoff_writer {
  std::vector<FDR> fdrs;
  std::vector<w_sym> syms;
  std::vector<w_ext> exts;
  std::vector<PDR> pdrs;
  std::vector<std::int32_t> rfds;
  std::vector<w_aux> aux;
  std::string lines;
  std::string ss;
  std::string ssext;
  // Counts written into the header in place of the tables' own, to damage it.
  std::map<std::string, std::int32_t> header_override;

  // Needs at least one file. The reference is good only until the next begin_file, which may move
  // the descriptors.
  FDR &cur() { return fdrs.back(); }

  int begin_file(const std::string &name, unsigned lang = 0, std::uint32_t adr = 0)
  {
    FDR f{};
    f.adr = adr;
    // Each string space starts with a NUL, so offset 0 is the empty name and real names start at
    // 1. For a first file "a.c" the space is a NUL, the name and its NUL: rss is 1 and the next
    // string lands at 5.
    f.issBase = static_cast<std::int32_t>(ss.size());
    ss.push_back('\0');
    f.rss = name.empty() ? 0 : static_cast<std::int32_t>(ss.size() - f.issBase);
    if (!name.empty()) {
      ss += name;
      ss.push_back('\0');
    }
    // The bases are the present table sizes, so they must be taken before anything of this file is
    // appended. The counts start at 0 and are recomputed by the methods that add entries.
    f.isymBase = static_cast<std::int32_t>(syms.size());
    f.ipdFirst = static_cast<std::uint16_t>(pdrs.size());
    f.iauxBase = static_cast<std::int32_t>(aux.size());
    f.rfdBase = static_cast<std::int32_t>(rfds.size());
    f.cbLineOffset = static_cast<std::int32_t>(lines.size());
    f.lang = lang;
    fdrs.push_back(f);
    return static_cast<int>(fdrs.size()) - 1;
  }

  // The offset of NAME in the current file's string space (0 for "").
  std::int32_t local_string(const std::string &name)
  {
    if (name.empty())
      return 0;
    // The offset is relative to the file's issBase, so it stays small however many files come
    // before. Equal names are stored again each time and not shared.
    std::int32_t at = static_cast<std::int32_t>(ss.size()) - cur().issBase;
    ss += name;
    ss.push_back('\0');
    cur().cbSs = static_cast<std::int32_t>(ss.size()) - cur().issBase;
    return at;
  }

  // A local symbol of the current file; its index in the file.
  int sym(const std::string &name, std::int32_t value, unsigned st, unsigned sc,
          unsigned index = ecoff_index_nil)
  {
    // INDEX depends on the kind of symbol: an auxiliary entry, another symbol or a line number.
    // The returned index is relative to the file, the form in which block ends and procedures
    // refer to symbols.
    syms.push_back({local_string(name), value, st, sc, index});
    cur().csym = static_cast<std::int32_t>(syms.size()) - cur().isymBase;
    return cur().csym - 1;
  }

  // A stab of type CODE carried as a local symbol.
  int stab(const std::string &text, unsigned code, std::int32_t value)
  {
    // Type and class are left 0; the stab is recognised by its index, the marker plus the code,
    // from which a reader gets the code back by subtracting.
    return sym(text, value, 0, 0, ecoff_stab_marker + code);
  }

  // Returns the index within the file, which is what a typed symbol stores in its INDEX. A type
  // that needs further entries expects them directly after its type word, so the calls must be
  // made in that order.
  int add_aux(const w_aux &a)
  {
    aux.push_back(a);
    cur().caux = static_cast<std::int32_t>(aux.size()) - cur().iauxBase;
    return cur().caux - 1;
  }
  int aux_word(std::uint32_t value) { return add_aux({w_aux::word, value, {}, 0, 0}); }
  // Only the first two qualifiers can be given; tq2 to tq5 stay 0.
  int aux_tir(unsigned bt, unsigned tq0 = 0, unsigned tq1 = 0, bool continued = false,
              bool bitfield = false)
  {
    w_aux a{w_aux::tir};
    a.t.bt = bt;
    a.t.tq0 = tq0;
    a.t.tq1 = tq1;
    a.t.continued = continued;
    a.t.fBitfield = bitfield;
    return add_aux(a);
  }
  // RFD is a position in the current file's relative file table, filled by rfd(), and INDEX counts
  // within the file found there.
  int aux_rndx(unsigned rfd, unsigned index)
  {
    w_aux a{w_aux::rndx};
    a.rfd = rfd;
    a.index = index;
    return add_aux(a);
  }

  void proc(const PDR &p)
  {
    pdrs.push_back(p);
    // The count is kept in 16 bits, as the file descriptor stores it, and is the distance from the
    // file's first procedure.
    cur().cpd = static_cast<std::int16_t>(pdrs.size() - cur().ipdFirst);
  }

  void rfd(std::int32_t file)
  {
    rfds.push_back(file);
    cur().crfd = static_cast<std::int32_t>(rfds.size()) - cur().rfdBase;
  }

  // May be called repeatedly: the bytes are joined, and cbLine covers them all from the file's
  // start. A procedure's cbLineOffset counts from that same start.
  void line_bytes(const std::string &bytes)
  {
    lines += bytes;
    cur().cbLine = static_cast<std::int32_t>(lines.size()) - cur().cbLineOffset;
  }

  int ext(const std::string &name, std::int32_t ifd, std::int32_t value, unsigned st,
          unsigned sc, unsigned index = ecoff_index_nil)
  {
    // External names have their own string table without a leading NUL, so the first one is at
    // offset 0; after "main" the next is at 5. IFD is the file whose auxiliary entries INDEX
    // refers to, or -1 for none.
    auto iss = static_cast<std::int32_t>(ssext.size());
    ssext += name;
    ssext.push_back('\0');
    exts.push_back({ifd, {iss, value, st, sc, index}});
    return static_cast<int>(exts.size()) - 1;
  }

  // The image: the header at 0 and the tables after it, every offset in
  // the header counted from the image's start.
  std::string image(bool big) const
  {
    // The header's space is reserved first and filled last, when the offsets of all tables are
    // known.
    std::string out(hdr_size, '\0');
    struct table {
      const char *count_name;
      std::int32_t count;
      std::size_t offset;
    };
    // Only the line bytes and the strings can have odd lengths. The other entries are multiples of
    // 4 bytes, so padding after those two keeps every later table aligned.
    auto align = [&] {
      while (out.size() % 4 != 0)
        out.push_back('\0');
    };
    std::size_t line_off = out.size();
    out += lines;
    align();
    std::size_t pd_off = out.size();
    for (const PDR &p : pdrs) {
      std::size_t at = out.size();
      out.append(pdr_size, '\0');
      // Nine words fill bytes 0 to 35, followed by two 16-bit registers at 36 and 38 and three
      // words from 40, 52 bytes in all. The order must match swap_pdr_in.
      const std::int32_t words[] = {static_cast<std::int32_t>(p.adr), p.isym, p.iline,
                                    p.regmask, p.regoffset, p.iopt, p.fregmask,
                                    p.fregoffset, p.frameoffset};
      for (int i = 0; i < 9; ++i)
        put32(out, at + 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(words[i]), big);
      put16(out, at + 36, static_cast<std::uint16_t>(p.framereg), big);
      put16(out, at + 38, static_cast<std::uint16_t>(p.pcreg), big);
      put32(out, at + 40, static_cast<std::uint32_t>(p.lnLow), big);
      put32(out, at + 44, static_cast<std::uint32_t>(p.lnHigh), big);
      put32(out, at + 48, static_cast<std::uint32_t>(p.cbLineOffset), big);
    }
    std::size_t sym_off = out.size();
    for (const w_sym &s : syms) {
      std::size_t at = out.size();
      out.append(sym_size, '\0');
      put32(out, at, static_cast<std::uint32_t>(s.iss), big);
      put32(out, at + 4, static_cast<std::uint32_t>(s.value), big);
      put_sym_bits(out, at + 8, s.st, s.sc, s.index, big);
    }
    std::size_t aux_off = out.size();
    for (std::size_t i = 0; i < aux.size(); ++i) {
      const w_aux &a = aux[i];
      // Each file's words are in its own byte order.
      bool order = big;
      // An entry between iauxBase and iauxBase + caux takes that file's fBigendian, which
      // begin_file leaves 0. A test that wants big entries sets the flag through cur(), whatever
      // the order of the image. Entries outside every file keep the image's order.
      for (const FDR &f : fdrs)
        if (static_cast<std::int32_t>(i) >= f.iauxBase &&
            static_cast<std::int32_t>(i) < f.iauxBase + f.caux)
          order = f.fBigendian;
      std::uint32_t w = a.kind == w_aux::word ? a.value
                        : a.kind == w_aux::tir ? tir_word(a.t, order)
                                               : rndx_word(a.rfd, a.index, order);
      std::size_t at = out.size();
      out.append(4, '\0');
      // Written with ORDER, not BIG: this undoes the get32 at the end of tir_word and rndx_word,
      // which used the same order.
      put32(out, at, w, order);
    }
    std::size_t ss_off = out.size();
    out += ss;
    std::size_t ssext_off = out.size();
    out += ssext;
    align();
    std::size_t fd_off = out.size();
    for (const FDR &f : fdrs) {
      std::size_t at = out.size();
      out.append(fdr_size, '\0');
      // Ten words fill bytes 0 to 39, in the order in which swap_fdr_in reads them.
      const std::int32_t words[] = {static_cast<std::int32_t>(f.adr), f.rss, f.issBase, f.cbSs,
                                    f.isymBase, f.csym, f.ilineBase, f.cline, f.ioptBase,
                                    f.copt};
      for (int i = 0; i < 10; ++i)
        put32(out, at + 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(words[i]), big);
      put16(out, at + 40, f.ipdFirst, big);
      put16(out, at + 42, static_cast<std::uint16_t>(f.cpd), big);
      put32(out, at + 44, static_cast<std::uint32_t>(f.iauxBase), big);
      put32(out, at + 48, static_cast<std::uint32_t>(f.caux), big);
      put32(out, at + 52, static_cast<std::uint32_t>(f.rfdBase), big);
      put32(out, at + 56, static_cast<std::uint32_t>(f.crfd), big);
      // The language takes five bits, at the top of the byte in big order and at the bottom in
      // little, with the byte order flag at the opposite end. Language 1 with the flag set is 0x09
      // in a big image and 0x81 in a little one. The other flags and the debug level stay 0.
      unsigned char bits = big ? static_cast<unsigned char>(((f.lang & 0x1F) << 3) |
                                                            (f.fBigendian ? 1 : 0))
                               : static_cast<unsigned char>((f.lang & 0x1F) |
                                                            (f.fBigendian ? 0x80 : 0));
      out[at + 60] = static_cast<char>(bits);
      put32(out, at + 64, static_cast<std::uint32_t>(f.cbLineOffset), big);
      put32(out, at + 68, static_cast<std::uint32_t>(f.cbLine), big);
    }
    std::size_t rfd_off = out.size();
    for (std::int32_t r : rfds) {
      std::size_t at = out.size();
      out.append(rfd_size, '\0');
      put32(out, at, static_cast<std::uint32_t>(r), big);
    }
    std::size_t ext_off = out.size();
    for (const w_ext &e : exts) {
      std::size_t at = out.size();
      out.append(ext_size, '\0');
      // The first two bytes, which hold the flags, stay 0. A file number of -1 is stored as
      // 0xFFFF.
      put16(out, at + 2, static_cast<std::uint16_t>(e.ifd), big);
      put32(out, at + 4, static_cast<std::uint32_t>(e.asym.iss), big);
      put32(out, at + 8, static_cast<std::uint32_t>(e.asym.value), big);
      put_sym_bits(out, at + 12, e.asym.st, e.asym.sc, e.asym.index, big);
    }
    // An override replaces the count alone: the table and its offset stay as they are, so a test
    // can make a header claim more than the image holds. Only the names used in the list below
    // have an effect.
    auto count = [&](const char *name, std::size_t n) {
      auto o = header_override.find(name);
      return static_cast<std::uint32_t>(o != header_override.end() ? o->second
                                                                    : static_cast<std::int32_t>(n));
    };
    put16(out, 0, 0x7009, big);
    put16(out, 2, 0, big);
    // The fields are placed by position, word i at 4 + 4 * i, so the order must be that of the
    // list in swap_hdr_in. ipdMax is word 5 and lands at byte 24. The 23 words and the two 16-bit
    // fields before them make up the 96 bytes of the header.
    const std::uint32_t header[] = {
        0,  // ilineMax
        count("cbLine", lines.size()), static_cast<std::uint32_t>(line_off),
        0, 0,  // dense numbers
        count("ipdMax", pdrs.size()), static_cast<std::uint32_t>(pd_off),
        count("isymMax", syms.size()), static_cast<std::uint32_t>(sym_off),
        0, 0,  // optimisation entries
        count("iauxMax", aux.size()), static_cast<std::uint32_t>(aux_off),
        count("issMax", ss.size()), static_cast<std::uint32_t>(ss_off),
        count("issExtMax", ssext.size()), static_cast<std::uint32_t>(ssext_off),
        count("ifdMax", fdrs.size()), static_cast<std::uint32_t>(fd_off),
        count("crfd", rfds.size()), static_cast<std::uint32_t>(rfd_off),
        count("iextMax", exts.size()), static_cast<std::uint32_t>(ext_off),
    };
    for (std::size_t i = 0; i < std::size(header); ++i)
      put32(out, 4 + 4 * i, header[i], big);
    return out;
  }
};

// ---------------------------------------------------------------- swapping

inline bool big_file(kaz_file *file)
{
  // Decides the order for every table but the auxiliary entries, whose order belongs to each file
  // descriptor.
  return file->file_vector->header_order == kaz_byte_order::big;
}

inline std::int32_t s32(const void *p, bool big)
{
  return static_cast<std::int32_t>(get32(static_cast<const unsigned char *>(p), big));
}

inline void swap_hdr_in(kaz_file *file, const void *ext, HDRR *h)
{
  bool big = big_file(file);
  auto *p = static_cast<const unsigned char *>(ext);
  h->magic = static_cast<std::int16_t>(get16(p, big));
  h->vstamp = static_cast<std::int16_t>(get16(p + 2, big));
  // Pointers to the fields in file order, so that one loop can fill them. A field moved here must
  // also move in the header written by image().
  std::int32_t *fields[] = {&h->ilineMax, &h->cbLine,     &h->cbLineOffset, &h->idnMax,
                            &h->cbDnOffset, &h->ipdMax,   &h->cbPdOffset,   &h->isymMax,
                            &h->cbSymOffset, &h->ioptMax, &h->cbOptOffset,  &h->iauxMax,
                            &h->cbAuxOffset, &h->issMax,  &h->cbSsOffset,   &h->issExtMax,
                            &h->cbSsExtOffset, &h->ifdMax, &h->cbFileDescriptorOffset,  &h->crfd,
                            &h->cbRfdOffset, &h->iextMax, &h->cbExtOffset};
  for (std::size_t i = 0; i < std::size(fields); ++i)
    *fields[i] = s32(p + 4 + 4 * i, big);
}

inline void swap_dnr_in(kaz_file *file, const void *ext, DNR *d)
{
  auto *p = static_cast<const unsigned char *>(ext);
  // The writer stores no dense numbers, so these entries are not exercised by its images.
  d->rfd = get32(p, big_file(file));
  d->index = get32(p + 4, big_file(file));
}

inline void swap_pdr_in(kaz_file *file, const void *ext, PDR *r)
{
  bool big = big_file(file);
  auto *p = static_cast<const unsigned char *>(ext);
  *r = PDR{};
  r->adr = get32(p, big);
  r->isym = s32(p + 4, big);
  r->iline = s32(p + 8, big);
  r->regmask = s32(p + 12, big);
  r->regoffset = s32(p + 16, big);
  r->iopt = s32(p + 20, big);
  r->fregmask = s32(p + 24, big);
  r->fregoffset = s32(p + 28, big);
  r->frameoffset = s32(p + 32, big);
  // The cast to 16 bits restores the sign before the value is widened.
  r->framereg = static_cast<std::int16_t>(get16(p + 36, big));
  r->pcreg = static_cast<std::int16_t>(get16(p + 38, big));
  r->lnLow = s32(p + 40, big);
  r->lnHigh = s32(p + 44, big);
  r->cbLineOffset = s32(p + 48, big);
}

// The inverse of put_sym_bits, shared by local and external symbols. The big bytes 04 CF FF FF
// give type 1, class (0 << 3) | 6 = 6 and index 0xFFFFF; the unused bit in the second byte is
// ignored.
inline void sym_bits_in(const unsigned char *b, bool big, SYMR *s)
{
  if (big) {
    s->st = b[0] >> 2;
    s->sc = ((b[0] & 3u) << 3) | (b[1] >> 5);
    s->index = ((b[1] & 0xFu) << 16) | (unsigned{b[2]} << 8) | b[3];
  } else {
    s->st = b[0] & 0x3Fu;
    s->sc = (b[0] >> 6) | ((b[1] & 7u) << 2);
    s->index = (b[1] >> 4) | (unsigned{b[2]} << 4) | (unsigned{b[3]} << 12);
  }
}

inline void swap_sym_in(kaz_file *file, const void *ext, SYMR *s)
{
  bool big = big_file(file);
  auto *p = static_cast<const unsigned char *>(ext);
  s->iss = s32(p, big);
  s->value = s32(p + 4, big);
  sym_bits_in(p + 8, big, s);
}

inline void swap_opt_in(kaz_file *file, const void *ext, OPTR *o)
{
  bool big = big_file(file);
  auto *p = static_cast<const unsigned char *>(ext);
  *o = OPTR{};
  o->ot = p[big ? 0 : 3];
  o->value = get32(p, big) & (big ? 0xFFFFFFu : 0xFFFFFF00u);
  o->rndx_index = get32(p + 4, big);
  o->offset = get32(p + 8, big);
}

inline void swap_fdr_in(kaz_file *file, const void *ext, FDR *f)
{
  bool big = big_file(file);
  auto *p = static_cast<const unsigned char *>(ext);
  *f = FDR{};
  f->adr = get32(p, big);
  f->rss = s32(p + 4, big);
  f->issBase = s32(p + 8, big);
  f->cbSs = s32(p + 12, big);
  f->isymBase = s32(p + 16, big);
  f->csym = s32(p + 20, big);
  f->ilineBase = s32(p + 24, big);
  f->cline = s32(p + 28, big);
  f->ioptBase = s32(p + 32, big);
  f->copt = s32(p + 36, big);
  f->ipdFirst = static_cast<std::uint16_t>(get16(p + 40, big));
  f->cpd = static_cast<std::int16_t>(get16(p + 42, big));
  f->iauxBase = s32(p + 44, big);
  f->caux = s32(p + 48, big);
  f->rfdBase = s32(p + 52, big);
  f->crfd = s32(p + 56, big);
  // One byte holds the language and three flags, packed from opposite ends in the two orders.
  // fBigendian read here later decides how this file's auxiliary entries are swapped,
  // independently of the order of this descriptor.
  unsigned char bits = p[60];
  if (big) {
    f->lang = bits >> 3;
    f->fMerge = (bits & 4) != 0;
    f->fReadin = (bits & 2) != 0;
    f->fBigendian = (bits & 1) != 0;
    f->glevel = static_cast<unsigned>(p[61] >> 6);
  } else {
    f->lang = bits & 0x1Fu;
    f->fMerge = (bits & 0x20) != 0;
    f->fReadin = (bits & 0x40) != 0;
    f->fBigendian = (bits & 0x80) != 0;
    f->glevel = p[61] & 3u;
  }
  f->cbLineOffset = s32(p + 64, big);
  f->cbLine = s32(p + 68, big);
}

inline void swap_rfd_in(kaz_file *file, const void *ext, std::int32_t *r)
{
  *r = s32(ext, big_file(file));
}

inline void swap_ext_in(kaz_file *file, const void *ext, EXTR *e)
{
  bool big = big_file(file);
  auto *p = static_cast<const unsigned char *>(ext);
  *e = EXTR{};
  // The flags start at the top bit in big order and at the bottom bit in little.
  e->jmptbl = (p[0] & (big ? 0x80 : 0x01)) != 0;
  e->cobol_main = (p[0] & (big ? 0x40 : 0x02)) != 0;
  e->weakext = (p[0] & (big ? 0x20 : 0x04)) != 0;
  // Without the cast, the file number -1 of a symbol that belongs to no file would be read as
  // 65535.
  e->ifd = static_cast<std::int16_t>(get16(p + 2, big));
  e->asym.iss = s32(p + 4, big);
  e->asym.value = s32(p + 8, big);
  sym_bits_in(p + 12, big, &e->asym);
}

// Takes the byte order as an argument and not from the file, since auxiliary entries follow their
// file descriptor's flag. It works on the raw bytes and undoes tir_word: 06 00 10 00 in big order
// gives bt 6 and tq0 1.
inline void swap_tir_in(int big, const void *ext, TIR *t)
{
  auto *b = static_cast<const unsigned char *>(ext);
  if (big) {
    t->fBitfield = (b[0] & 0x80) != 0;
    t->continued = (b[0] & 0x40) != 0;
    t->bt = b[0] & 0x3Fu;
    t->tq4 = b[1] >> 4;
    t->tq5 = b[1] & 0xFu;
    t->tq0 = b[2] >> 4;
    t->tq1 = b[2] & 0xFu;
    t->tq2 = b[3] >> 4;
    t->tq3 = b[3] & 0xFu;
  } else {
    t->fBitfield = (b[0] & 1) != 0;
    t->continued = (b[0] & 2) != 0;
    t->bt = b[0] >> 2;
    t->tq4 = b[1] & 0xFu;
    t->tq5 = b[1] >> 4;
    t->tq0 = b[2] & 0xFu;
    t->tq1 = b[2] >> 4;
    t->tq2 = b[3] & 0xFu;
    t->tq3 = b[3] >> 4;
  }
}

// Undoes rndx_word, again in the order the caller passes. The little bytes 01 10 00 00 give file 1
// and index 1.
inline void swap_rndx_in(int big, const void *ext, RNDX *r)
{
  auto *b = static_cast<const unsigned char *>(ext);
  if (big) {
    r->rfd = (unsigned{b[0]} << 4) | (b[1] >> 4);
    r->index = ((b[1] & 0xFu) << 16) | (unsigned{b[2]} << 8) | b[3];
  } else {
    r->rfd = b[0] | ((b[1] & 0xFu) << 8);
    r->index = (b[1] >> 4) | (unsigned{b[2]} << 4) | (unsigned{b[3]} << 12);
  }
}

// The bytes each file's tables were read into; they live as long as the
// test binary, as a format's own would live as long as the file.
inline std::map<const kaz_file *, std::vector<unsigned char>> &images()
{
  // Keyed by the file's address. Reading the same file again, or a new file at a reused address,
  // replaces the bytes, and tables handed out for that key before are then gone.
  static std::map<const kaz_file *, std::vector<unsigned char>> held;
  return held;
}

// Takes the image from SECTION, or from the whole file when SECTION is null, and fills INFO with
// pointers into it. Only the header is swapped here; the tables stay in file form. INFO is usable
// only after a true result, because on failure the pointers already placed refer to a buffer that
// is freed on return.
inline bool read_debug_info(kaz_file *file, kaz_section *section, ecoff_debug_info *info)
{
  std::vector<unsigned char> bytes;
  if (section == nullptr) {
    long size = kaz_file_size(file);
    if (size < 0)
      return false;
    bytes.resize(static_cast<std::size_t>(size));
    if (kaz_seek_to(file, 0, SEEK_SET) != 0 ||
        kaz_read_bytes(bytes.data(), bytes.size(), file) != bytes.size())
      return false;
  } else {
    bytes.resize(section->stored_size);
    if (!kaz_read_section_contents(file, section, bytes.data(), 0, bytes.size()))
      return false;
  }
  // The header is read at fixed offsets up to byte 96, so a shorter image is refused before it is
  // touched.
  if (bytes.size() < hdr_size) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }
  HDRR &h = info->symbolic_header;
  swap_hdr_in(file, bytes.data(), &h);
  // Every table must lie inside what was read.
  auto place = [&](std::int32_t count, std::int32_t offset, std::size_t entry,
                   const unsigned char **table) {
    // An empty table gets a null pointer, and its offset is not looked at.
    if (count == 0) {
      *table = nullptr;
      return true;
    }
    // The sum is made in 64 bits so that a large count times the entry size cannot wrap round and
    // pass. Two procedures at offset 96 need 96 + 2 * 52 = 200 bytes.
    if (count < 0 || offset < 0 ||
        static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count) * entry >
            bytes.size())
      return false;
    *table = bytes.data() + offset;
    return true;
  };
  const unsigned char *ss = nullptr, *ssext = nullptr;
  // The checks stop at the first table that does not fit, and a damaged count is reported as a
  // truncated file.
  bool ok = place(h.cbLine, h.cbLineOffset, 1, &info->line) &&
            place(h.idnMax, h.cbDnOffset, dnr_size, &info->external_dnr) &&
            place(h.ipdMax, h.cbPdOffset, pdr_size, &info->external_pdr) &&
            place(h.isymMax, h.cbSymOffset, sym_size, &info->external_sym) &&
            place(h.ioptMax, h.cbOptOffset, opt_size, &info->external_opt) &&
            place(h.iauxMax, h.cbAuxOffset, 4, &info->external_aux) &&
            place(h.issMax, h.cbSsOffset, 1, &ss) &&
            place(h.issExtMax, h.cbSsExtOffset, 1, &ssext) &&
            place(h.ifdMax, h.cbFileDescriptorOffset, fdr_size, &info->external_fdr) &&
            place(h.crfd, h.cbRfdOffset, rfd_size, &info->external_rfd) &&
            place(h.iextMax, h.cbExtOffset, ext_size, &info->external_ext);
  if (!ok) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }
  // The tables stay where they were read: swapping keeps the buffer.
  images()[file].swap(bytes);
  info->ss = reinterpret_cast<const char *>(ss);
  info->ssext = reinterpret_cast<const char *>(ssext);
  // The descriptors are present only in file form, in external_fdr; no swapped array is made here.
  info->fdr = nullptr;
  return true;
}

inline const ecoff_debug_swap swap = {
    hdr_size, dnr_size, pdr_size, sym_size, opt_size, fdr_size, rfd_size, ext_size,
    swap_hdr_in, swap_dnr_in, swap_pdr_in, swap_sym_in, swap_opt_in, swap_fdr_in, swap_rfd_in,
    swap_ext_in, swap_tir_in, swap_rndx_in, read_debug_info,
};

inline const ecoff_backend_record backend = {&swap};

// The ECOFF-family vector in BIG or little byte order: the raw binary
// vector's operations, the test back end.
inline const kaz_target_vector &vector(bool big)
{
  // Built once, on the first call, and alive until the program ends, because open files keep a
  // pointer to their vector. Index 0 is little, 1 is big.
  static const kaz_target_vector vectors[2] = {
      [] {
        kaz_target_vector v = *kaz_find_target("binary");
        v.vector_name = "ecoff-test-little";
        v.format_family = kaz_format_family::ecoff;
        v.data_order = v.header_order = kaz_byte_order::little;
        // The loaders come from the ELF vector of the same order, so that they agree with
        // header_order.
        v.hdr_load64 = kaz_find_target("elf32-little")->hdr_load64;
        v.hdr_load32 = kaz_find_target("elf32-little")->hdr_load32;
        v.hdr_load16 = kaz_find_target("elf32-little")->hdr_load16;
        // The back end is the same for both vectors: the swap functions ask the file, or are told,
        // which order to use.
        v.format_backend = &backend;
        return v;
      }(),
      [] {
        kaz_target_vector v = *kaz_find_target("binary");
        v.vector_name = "ecoff-test-big";
        v.format_family = kaz_format_family::ecoff;
        v.data_order = v.header_order = kaz_byte_order::big;
        v.hdr_load64 = kaz_find_target("elf32-big")->hdr_load64;
        v.hdr_load32 = kaz_find_target("elf32-big")->hdr_load32;
        v.hdr_load16 = kaz_find_target("elf32-big")->hdr_load16;
        v.format_backend = &backend;
        return v;
      }(),
  };
  return vectors[big ? 1 : 0];
}

// PATH, a file of tables, opened under the test vector with the sections
// ".text", ".data", ".bss" and ".sbss" (numbers 0 to 3, without contents);
// DATA receives the tables when they are read.  Null when it cannot be
// opened.
inline kaz_file *open_tables(const char *path, bool big, ecoff_file_data *data)
{
  // The file is opened as raw binary, which accepts any contents, and is given the test vector and
  // the object format only afterwards.
  kaz_file *k = kaz_open_for_reading(path, "binary");
  if (k == nullptr)
    return nullptr;
  k->file_vector = &vector(big);
  k->file_format = kaz_format_object;
  // The order of the names fixes the section numbers that the tests rely on.
  for (const char *name : {".text", ".data", ".bss", ".sbss"}) {
    kaz_section *section = kaz_make_section_always(k, name);
    section->section_flags = SECTION_ALLOC | SECTION_LOAD;
  }
  // Only the pointer is stored, so DATA must live as long as the file is in use.
  k->format_data = data;
  return k;
}

}  // namespace ecoff_test
