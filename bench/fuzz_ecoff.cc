// A libFuzzer target for the ECOFF readers: the input edits the tables of
// the tests' model programs (counts, indices and bytes of file descriptors,
// symbols, externals, procedure descriptors, auxiliary words, relative-file
// entries, line bytes and header counts), the tables are written in the
// byte order the first input byte chooses, read through the test vector's
// swapping record, scanned, and every psymtab read in.  Complaints and
// errors are expected; crashes, leaks, hangs and sanitizer reports are not.
// Not part of the build or of CI; bench/fuzz_bounded.sh builds and runs it.

#include "core/complaints.h"
#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include "fuzz_dwarf_support.h"
#include "fuzz_scratch_file.h"
#include "readers/ecoff_model.h"
#include "readers/ecoff_tables.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void discard(const char *, ...) {}

std::int32_t word_at(const std::uint8_t *p)
{
  return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

// One edit of 8 bytes: what to change (byte 0), which entry (byte 1),
// which field (byte 2) and the new value (bytes 4 to 7).
void apply_edit(ecoff_test::ecoff_writer &w, const std::uint8_t *e)
{
  std::int32_t v = word_at(e + 4);
  unsigned entry = e[1];
  unsigned field = e[2];
  switch (e[0] % 9) {
  case 0:
    if (!w.fdrs.empty()) {
      FDR &f = w.fdrs[entry % w.fdrs.size()];
      std::int32_t *fields[] = {&f.rss, &f.issBase, &f.isymBase, &f.csym, &f.cline,
                                &f.iauxBase, &f.caux, &f.rfdBase, &f.crfd, &f.cbLineOffset,
                                &f.cbLine};
      if (field < std::size(fields))
        *fields[field] = v;
      else if (field == 11)
        f.cpd = static_cast<std::int16_t>(v);
      else if (field == 12)
        f.ipdFirst = static_cast<std::uint16_t>(v);
      else
        f.lang = static_cast<unsigned>(v) & 0x1F;
    }
    break;
  case 1:
    if (!w.syms.empty()) {
      ecoff_test::w_sym &s = w.syms[entry % w.syms.size()];
      switch (field % 5) {
      case 0: s.iss = v; break;
      case 1: s.value = v; break;
      case 2: s.st = static_cast<unsigned>(v) & 0x3F; break;
      case 3: s.sc = static_cast<unsigned>(v) & 0x1F; break;
      default: s.index = static_cast<unsigned>(v) & 0xFFFFF; break;
      }
    }
    break;
  case 2:
    if (!w.exts.empty()) {
      ecoff_test::w_ext &x = w.exts[entry % w.exts.size()];
      switch (field % 5) {
      case 0: x.ifd = static_cast<std::int16_t>(v); break;
      case 1: x.asym.iss = v; break;
      case 2: x.asym.st = static_cast<unsigned>(v) & 0x3F; break;
      case 3: x.asym.sc = static_cast<unsigned>(v) & 0x1F; break;
      default: x.asym.index = static_cast<unsigned>(v) & 0xFFFFF; break;
      }
    }
    break;
  case 3:
    if (!w.pdrs.empty()) {
      PDR &p = w.pdrs[entry % w.pdrs.size()];
      std::int32_t *fields[] = {&p.isym, &p.iline, &p.lnLow, &p.lnHigh, &p.cbLineOffset};
      if (field < std::size(fields))
        *fields[field] = v;
      else if (field == 5)
        p.adr = static_cast<std::uint32_t>(v);
      else
        p.pcreg = static_cast<std::int16_t>(v);
    }
    break;
  case 4:
    if (!w.aux.empty()) {
      ecoff_test::w_aux &a = w.aux[entry % w.aux.size()];
      a.kind = ecoff_test::w_aux::word;
      a.value = static_cast<std::uint32_t>(v);
    }
    break;
  case 5:
    if (!w.rfds.empty())
      w.rfds[entry % w.rfds.size()] = v;
    break;
  case 6:
    if (!w.lines.empty())
      w.lines[(entry | field << 8) % w.lines.size()] = static_cast<char>(v);
    break;
  case 7: {
    static const char *const counts[] = {"cbLine", "ipdMax", "isymMax", "iauxMax", "issMax",
                                         "issExtMax", "ifdMax", "crfd", "iextMax"};
    w.header_override[counts[field % std::size(counts)]] = v;
    break;
  }
  default:
    if (!w.ss.empty())
      w.ss[(entry | field << 8) % w.ss.size()] = static_cast<char>(v);
    break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  start_quiet_debugger((*argv)[0], discard);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size < 1)
    return 0;
  bool big = (data[0] & 1) != 0;
  ecoff_test::ecoff_writer w =
      (data[0] & 2) != 0 ? ecoff_test::stabs_program() : ecoff_test::model_program();
  for (std::size_t at = 1; at + 8 <= size; at += 8)
    apply_edit(w, data + at);
  static const std::string path = make_scratch_file("ecoff-tables");
  std::string image = w.image(big);
  if (!write_scratch_file(path, image.data(), image.size()))
    return 0;
  ecoff_file_data tables{};
  kaz_file *k = ecoff_test::open_tables(path.c_str(), big, &tables);
  if (k == nullptr)
    return 0;
  objfile *file = create_objfile(k, 0);
  const core_addr offsets[] = {0x1000, 0x2000, 0x3000, 0x4000};
  try {
    syms_from_objfile(file, nullptr, offsets, 4, 1, 0);
  } catch (const wyr_exception &) {
  }
  read_in_everything();
  return 0;
}
