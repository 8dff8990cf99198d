// The a.out exec header and the sections it implies: recognising an i386
// file, the common recogniser every a.out back end shares, where the i386
// back end places the three standard sections, new output files, the
// machine codes of the info word, the page and segment sizes, and the
// record's clean-up.

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "objfile-lib/aout.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/recognition_attempt.h"

namespace {

// Turns an a.out exec header into the file's record: flags, sizes, addresses and file positions of
// text, data and bss. Recognition runs from aout_i386_recognize_object through the shared
// aout_32_some_aout_object_p, which calls aout_i386_place_sections once the sections exist. They
// meet in the aout_file_data held in format_data, whose section slots aout_32_section_created
// fills. For output, aout_32_new_object must make the record before aout_32_set_arch_machine fills
// in its sizes.
constexpr std::uint32_t accepted_magics[] = {QMAGIC, OMAGIC, NMAGIC, ZMAGIC};

constexpr kaz_vma zmagic_text_vma = 0x1020;
// Serves as a mask as well as a size, so it must stay a power of two; the same holds for
// i386_entry_page.
constexpr kaz_vma i386_segment = 0x400000;
constexpr kaz_vma i386_entry_page = 0x1000;

struct standard_name {
  const char *name;
  kaz_section *aout_file_data::*slot;
  unsigned output_index;
};

constexpr standard_name standard_names[] = {
    {".text", &aout_file_data::text_section, aout_text_code},
    {".data", &aout_file_data::data_section, aout_data_code},
    {".bss", &aout_file_data::bss_section, aout_bss_code},
};

// The rows of the machine-code table; an empty machine list matches any
// machine of the architecture.
struct machine_row {
  std::uint32_t arch;
  const std::uint32_t *machines;
  std::size_t machine_count;
  // Zero is a genuine code in some rows, so a lookup has to report failure separately.
  unsigned code;
};

constexpr std::uint32_t sparc_default[] = {0, 3};
constexpr std::uint32_t sparc_one[] = {1};
constexpr std::uint32_t sparc_four[] = {4};
constexpr std::uint32_t m68k_3[] = {0, 1, 3, 6, 7};
constexpr std::uint32_t m68k_131[] = {2};
constexpr std::uint32_t mips_151[] = {0, 3000, 3900};
constexpr std::uint32_t mips_152[] = {5,    16,   32,   33,   64,   4000,  4010,  4100,    4300,
                                      4400, 4600, 4650, 6000, 8000, 10000, 12000, 12310201};
constexpr std::uint32_t i386_machines[] = {0, 1, 3};
constexpr std::uint32_t only_zero[] = {0};
constexpr std::uint32_t ns32k_64[] = {32032};
constexpr std::uint32_t ns32k_69[] = {32532};
constexpr std::uint32_t cris_machines[] = {0, 255};

#define MACHINES(list) list, std::size(list)
constexpr machine_row machine_rows[] = {
    {2, MACHINES(sparc_default), 1},
    {2, MACHINES(sparc_one), 0},
    {2, MACHINES(sparc_four), 2},
    {3, nullptr, 0, 0},
    {6, MACHINES(only_zero), 101},
    {7, MACHINES(m68k_3), 3},
    {7, MACHINES(m68k_131), 131},
    {8, MACHINES(mips_151), 151},
    {8, MACHINES(mips_152), 152},
    {kaz_arch_i386, MACHINES(i386_machines), aout_machine_i386},
    {34, MACHINES(only_zero), 103},
    {35, MACHINES(only_zero), 69},
    {35, MACHINES(ns32k_64), 64},
    {35, MACHINES(ns32k_69), 69},
    {54, MACHINES(cris_machines), 255},
};
#undef MACHINES

bool row_matches(const machine_row &row, std::uint32_t arch, std::uint32_t machine)
{
  if (row.arch != arch)
    return false;
  if (row.machines == nullptr)
    return true;
  for (std::size_t i = 0; i < row.machine_count; i++)
    if (row.machines[i] == machine)
      return true;
  return false;
}

void set_size(kaz_section *section, std::uint32_t size)
{
  section->stored_size = size;
  section->final_size = size;
}

bool magic_accepted(std::uint32_t magic)
{
  for (std::uint32_t accepted : accepted_magics)
    if (magic == accepted)
      return true;
  return false;
}

} // namespace

unsigned aout_symbol_entry_size(const kaz_file *file)
{
  return aout_data(file)->symbol_entry_size;
}

std::uint64_t aout_symbols_position(const kaz_file *file)
{
  return aout_data(file)->symbols_pos;
}

std::uint64_t aout_strings_position(const kaz_file *file)
{
  return aout_data(file)->strings_pos;
}

bool aout_32_make_standard_sections(kaz_file *file)
{
  aout_file_data *data = aout_data(file);
  // The returned section is only tested for null; aout_32_section_created is what stores it in its
  // slot. A slot already filled is left alone.
  for (const standard_name &standard : standard_names)
    if (data->*standard.slot == nullptr &&
        kaz_make_section_or_existing(file, standard.name) == nullptr)
      return false;
  return true;
}

// Sets what a.out files share, then lets PLACE decide addresses and positions. PLACE may rely on
// the section slots, the data and bss sizes and reloc_entry_size, but must set the text size
// itself. A null from PLACE fails the recognition.
const kaz_target_vector *aout_32_some_aout_object_p(kaz_file *file, const aout_exec_header *header,
                                                    const kaz_target_vector *(*place)(kaz_file *))
{
  auto *data = static_cast<aout_file_data *>(kaz_pool_zalloc(file, sizeof(aout_file_data)));
  if (data == nullptr)
    return nullptr;
  // A back end may have set sizes on a record of its own already.
  if (file->format_data != nullptr)
    std::memcpy(data, file->format_data, sizeof *data);
  kaz_recognition_attempt run(file);
  if (!run.start()) {
    kaz_pool_release(file, data);
    return nullptr;
  }
  run.release_from(data);
  file->format_data = data;
  // After the copy above, exec_header may still point into the earlier record, so it is aimed at
  // this record's own header before anything is stored through it.
  data->exec_header = &data->embedded_header;
  *data->exec_header = *header;
  const aout_exec_header &h = *data->exec_header;

  if (h.text_reloc_size != 0 || h.data_reloc_size != 0)
    file->file_flags |= FILE_HAS_RELOCS;
  if (h.symbols_size != 0)
    file->file_flags |= FILE_HAS_LINE_NUMBERS | FILE_HAS_DEBUG | FILE_HAS_SYMBOLS | FILE_HAS_LOCALS;
  if ((h.info_word & aout_dynamic_bit) != 0)
    file->file_flags |= FILE_DYNAMIC;

  switch (aout_magic_of(h.info_word)) {
  case ZMAGIC:
    file->file_flags |= FILE_DEMAND_PAGED | FILE_PURE_TEXT;
    data->magic_kind = aout_magic_kind::z;
    break;
  // QMAGIC shares the kind z with ZMAGIC; only subformat tells the two apart.
  case QMAGIC:
    file->file_flags |= FILE_DEMAND_PAGED | FILE_PURE_TEXT;
    data->magic_kind = aout_magic_kind::z;
    data->subformat = aout_subformat_qmagic;
    break;
  case NMAGIC:
    file->file_flags |= FILE_PURE_TEXT;
    data->magic_kind = aout_magic_kind::n;
    break;
  case OMAGIC:
  case BMAGIC:
    data->magic_kind = aout_magic_kind::o;
    break;
  default:
    kaz_internal_abort("aoutx", 521, "aout_32_some_aout_object_p");
  }

  file->entry_address = h.entry_point;
  // A record copied from an earlier one brings its buffer pointers along; clearing them keeps two
  // records from freeing the same buffer.
  data->symbol_cache = nullptr;
  // Counts whole entries only: 100 bytes of symbols give 100 / 12 = 8.
  file->symbol_count = h.symbols_size / aout_symbol_entry_bytes;
  // Has to be set before PLACE runs, since aout_i386_place_sections divides by it.
  data->reloc_entry_size = 8;
  data->symbol_entry_size = aout_symbol_entry_bytes;
  data->external_symbols = nullptr;
  data->external_symbol_count = 0;
  data->external_strings = nullptr;
  data->external_string_size = 0;
  data->link_symbol_entries = nullptr;

  if (!aout_32_make_standard_sections(file))
    return run.fail();
  set_size(data->data_section, h.data_size);
  set_size(data->bss_section, h.bss_size);
  data->text_section->section_flags = SECTION_ALLOC | SECTION_LOAD | SECTION_CODE |
                                      SECTION_HAS_CONTENTS |
                                      (h.text_reloc_size != 0 ? std::uint32_t{SECTION_RELOC} : 0);
  data->data_section->section_flags = SECTION_ALLOC | SECTION_LOAD | SECTION_DATA |
                                      SECTION_HAS_CONTENTS |
                                      (h.data_reloc_size != 0 ? std::uint32_t{SECTION_RELOC} : 0);
  data->bss_section->section_flags = SECTION_ALLOC;

  const kaz_target_vector *result = place(file);
  if (result == nullptr)
    return run.fail();

  const kaz_section *text = data->text_section;
  if (h.entry_point != 0 || (h.entry_point >= text->section_vma &&
                             h.entry_point - text->section_vma < text->stored_size))
    file->file_flags |= FILE_EXECUTABLE;
  run.keep();
  return result;
}

const kaz_target_vector *aout_i386_recognize_object(kaz_file *file)
{
  unsigned char raw[aout_exec_header_bytes];
  if (!kaz_read_at(file, 0, raw, sizeof raw)) {
    // A file too short for the header is reported as the wrong format, but a system error is kept
    // so that the caller can tell a failed read from a foreign file.
    if (kaz_last_error() != kaz_err_system)
      kaz_record_error(kaz_err_wrong_format);
    return nullptr;
  }
  // The machine type is not looked at: any i386 magic will do.
  if (!magic_accepted(aout_magic_of(file->file_vector->hdr_load32(raw))))
    return nullptr;
  aout_exec_header header;
  aout_32_exec_header_in(file, raw, &header);
  return aout_32_some_aout_object_p(file, &header, aout_i386_place_sections);
}

const kaz_target_vector *aout_i386_place_sections(kaz_file *file)
{
  aout_file_data *data = aout_data(file);
  const aout_exec_header &h = *data->exec_header;
  kaz_section *text = data->text_section;
  kaz_section *data_section = data->data_section;
  kaz_section *bss = data->bss_section;
  std::uint32_t magic = aout_magic_of(h.info_word);

  set_size(text, h.text_size);
  kaz_vma text_vma = magic == ZMAGIC ? zmagic_text_vma : 0;
  // OMAGIC data follows text directly; otherwise it starts at the first 0x400000 boundary not
  // below the end of text. ZMAGIC text of 0x3000 bytes has its last byte at 0x401f, which rounds
  // down to 0 and puts data at 0x400000. The - 1 keeps text that ends exactly on a boundary from
  // skipping a segment.
  kaz_vma data_vma = magic == OMAGIC
                         ? text_vma + h.text_size
                         : ((text_vma + h.text_size - 1) & ~(i386_segment - 1)) + i386_segment;
  kaz_vma bss_vma = data_vma + h.data_size;
  // Where the entry point tells the text address, the three sections move together by whole pages:
  // text at 0 with entry 0x8020 moves by 0x8000.
  if (aout_backend(file)->entry_is_text_address && h.entry_point > text_vma) {
    kaz_vma shift = (h.entry_point - text_vma) & ~(i386_entry_page - 1);
    text_vma += shift;
    data_vma += shift;
    bss_vma += shift;
  }
  text->section_vma = text->section_lma = text_vma;
  data_section->section_vma = data_section->section_lma = data_vma;
  bss->section_vma = bss->section_lma = bss_vma;

  // The parts lie end to end, and 64-bit sums keep the 32-bit sizes from wrapping. Text 0x100,
  // data 0x40, relocations 0x10 and 8 and symbols 0x18 put data at 0x120, relocations at 0x160 and
  // 0x170, symbols at 0x178 and strings at 0x190.
  std::uint64_t text_at = aout_exec_header_bytes;
  std::uint64_t data_at = text_at + h.text_size;
  std::uint64_t text_relocs_at = data_at + h.data_size;
  std::uint64_t data_relocs_at = text_relocs_at + h.text_reloc_size;
  text->contents_pos = static_cast<long>(text_at);
  data_section->contents_pos = static_cast<long>(data_at);
  text->relocs_pos = static_cast<long>(text_relocs_at);
  data_section->relocs_pos = static_cast<long>(data_relocs_at);
  data->symbols_pos = data_relocs_at + h.data_reloc_size;
  data->strings_pos = data->symbols_pos + h.symbols_size;

  // Comes before the alignment step below, which reads the record of the file's architecture.
  kaz_assign_arch_mach(file, kaz_arch_i386, 0);
  text->reloc_total = h.text_reloc_size / data->reloc_entry_size;
  data_section->reloc_total = h.data_reloc_size / data->reloc_entry_size;

  unsigned power = kaz_arch_record_of(file)->section_align_log2;
  std::uint32_t unit = std::uint32_t{1} << power;
  // The architecture's alignment is taken for all three sections or for none. With power 2 the
  // unit is 4: sizes 8, 4 and 0 pass, while a single size of 6 leaves the alignments as they were.
  if (text->stored_size % unit == 0 && data_section->stored_size % unit == 0 &&
      bss->stored_size % unit == 0) {
    text->align_log2 = power;
    data_section->align_log2 = power;
    bss->align_log2 = power;
  }
  return file->file_vector;
}

bool aout_32_new_object(kaz_file *file)
{
  // Recorded ahead of the work, so a failed allocation leaves this error unless a later call
  // records another; success leaves it standing too.
  kaz_record_error(kaz_err_system);
  // A record the library did not make has nowhere to keep format data.
  if (file->file_pool == nullptr)
    return kaz_stub_refuse(file);
  auto *data = static_cast<aout_file_data *>(kaz_pool_zalloc(file, sizeof(aout_file_data)));
  if (data == nullptr)
    return false;
  // The rest of the record starts as zero: empty section slots, an undecided magic and no buffers.
  data->exec_header = &data->embedded_header;
  file->format_data = data;
  return true;
}

bool aout_i386_new_object(kaz_file *file)
{
  return aout_32_new_object(file);
}

// Callers must look at UNKNOWN, not at the result: architecture 2 with machine 1 gives 0 as a
// known code, while a pair without a row gives 0 with UNKNOWN set.
unsigned aout_32_machine_code(std::uint32_t arch, std::uint32_t machine, bool *unknown)
{
  *unknown = true;
  for (const machine_row &row : machine_rows)
    if (row_matches(row, arch, machine)) {
      *unknown = false;
      return row.code;
    }
  return 0;
}

bool aout_32_set_arch_machine(kaz_file *file, std::uint32_t arch, std::uint32_t machine)
{
  if (!kaz_assign_arch_mach(file, arch, machine))
    return false;
  if (arch != kaz_arch_unknown) {
    bool unknown = true;
    // The code itself is dropped; only UNKNOWN matters. A machine without a code is refused,
    // though the file keeps the architecture just assigned.
    aout_32_machine_code(arch, machine, &unknown);
    if (unknown)
      return false;
  }
  aout_file_data *data = aout_data(file);
  if (data == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  // Architectures 6, 7 and 8 get 12-byte relocation entries, the others 8-byte ones.
  data->reloc_entry_size = arch == 6 || arch == 7 || arch == 8 ? 12 : 8;
  return aout_backend(file)->set_sizes(file);
}

// A new record holds 0 in these four fields until this runs, so aout_32_headers_size gives a
// useful answer only afterwards.
bool aout_i386_set_sizes(kaz_file *file)
{
  aout_file_data *data = aout_data(file);
  data->page_size = 0x1000;
  data->segment_size = i386_segment;
  data->zmagic_block_size = 0x1000;
  data->exec_header_size = aout_exec_header_bytes;
  return true;
}

bool aout_32_section_created(kaz_file *file, kaz_section *section)
{
  section->align_log2 = kaz_arch_record_of(file)->section_align_log2;
  aout_file_data *data = aout_data(file);
  if (file->file_format != kaz_format_object || data == nullptr)
    return true;
  for (const standard_name &standard : standard_names)
    if (data->*standard.slot == nullptr && std::strcmp(section->section_name, standard.name) == 0) {
      // The first section of a standard name takes the slot; a later one with that name finds it
      // filled and keeps its own output_index.
      data->*standard.slot = section;
      section->output_index = standard.output_index;
      break;
    }
  return true;
}

int aout_32_headers_size(kaz_file *file, bool)
{
  return static_cast<int>(aout_data(file)->exec_header_size);
}

bool aout_32_free_cached_info(kaz_file *file)
{
  aout_file_data *data = aout_data(file);
  if (file->file_format != kaz_format_object || data == nullptr)
    return true;
  // The record owns these heap buffers. Each pointer is cleared after its free, so a second call
  // is harmless; the record itself lives in the file's pool and stays.
  std::free(data->symbol_cache);
  data->symbol_cache = nullptr;
  std::free(data->external_symbols);
  data->external_symbols = nullptr;
  data->external_symbol_count = 0;
  std::free(data->external_strings);
  data->external_strings = nullptr;
  data->external_string_size = 0;
  for (kaz_section *section = file->section_list; section != nullptr;
       section = section->next_section) {
    std::free(section->input_relocs);
    section->input_relocs = nullptr;
  }
  return true;
}

bool aout_32_close_file(kaz_file *file)
{
  aout_file_data *data = aout_data(file);
  if (file->file_format == kaz_format_object && data != nullptr) {
    // Freed only on closing, not with the cache, so the texts of the last nearest-line answer
    // outlast a call to aout_32_free_cached_info.
    std::free(data->line_buffer);
    data->line_buffer = nullptr;
  }
  return aout_32_free_cached_info(file);
}

bool aout_i386_copy_section_private(kaz_file *input, kaz_section *, kaz_file *output,
                                    kaz_section *)
{
  // Both families are checked before the records are read as a.out. The value belongs to the whole
  // file, so each copied section stores it again; a mixed pair changes nothing and still succeeds.
  if (input->file_vector->format_family == kaz_format_family::aout &&
      output->file_vector->format_family == kaz_format_family::aout &&
      aout_data(input) != nullptr && aout_data(output) != nullptr)
    aout_data(output)->subformat = aout_data(input)->subformat;
  return true;
}

void aout_i386_link_positions(kaz_file *file, std::uint32_t *text_relocs,
                              std::uint32_t *data_relocs, std::uint32_t *symbols)
{
  // The header's sizes must be final by now. Text 0x1000 and data 0x200 put text relocations at
  // 0x20 + 0x1200 = 0x1220; with 0x10 bytes of them, data relocations start at 0x1230.
  const aout_exec_header &h = *aout_header(file);
  *text_relocs = aout_exec_header_bytes + h.text_size + h.data_size;
  *data_relocs = *text_relocs + h.text_reloc_size;
  *symbols = *data_relocs + h.data_reloc_size;
}

// Reached through format_backend of a file's target vector. As entry_is_text_address is false,
// aout_i386_place_sections skips its shift step for files that use this table.
constinit const aout_backend_table aout_i386_backend = {
    .zmagic_contiguous = false,
    .text_includes_header = true,
    .entry_is_text_address = false,
    .exec_header_flags = 0,
    .default_text_vma = 0,
    .set_sizes = aout_i386_set_sizes,
    .exec_header_not_counted = true,
};
