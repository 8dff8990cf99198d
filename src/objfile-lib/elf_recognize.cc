// Recognising an ELF32 object file: the identification checks, the header,
// the section and program header tables read into the per-file record, and
// the sections made from them.  A file that fails any step is left exactly
// as it was found.  Also the generic back end and the address printer that
// every ELF vector shares.

#include <cstring>
#include <vector>

#include "objfile-lib/elf.h"
#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/recognition_attempt.h"

namespace {

// Decides whether a file is an ELF32 object for the current target vector and, if so, fills its
// per-file record. The bytes of the identification are checked first, then the header's fields,
// and only then are tables sized, read and turned into sections, so each step relies on limits
// proved by the one before. A recognition attempt object accompanies the work: once it has
// started, each early exit goes through its reject or fail, and keep comes last. Machine matching
// uses a back end's main code and its nonzero alternatives, with the generic back end as fallback
// for machines no other ELF vector claims.
bool backend_claims(const elf_backend_record *backend, std::uint32_t machine)
{
  return backend->elf_machine == machine
         || (backend->alt_machine_code_1 != 0 && backend->alt_machine_code_1 == machine)
         || (backend->alt_machine_code_2 != 0 && backend->alt_machine_code_2 == machine);
}

// A generic vector takes only machines no specific ELF back end serves.
bool served_elsewhere(std::uint32_t machine)
{
  for (const kaz_target_vector *const *v = kaz_target_list; *v != nullptr; v++) {
    // Vectors of other formats are passed over before the cast, since their back-end pointer would
    // not refer to an ELF record.
    if ((*v)->format_family != kaz_format_family::elf || (*v)->format_backend == nullptr)
      continue;
    const auto *backend = static_cast<const elf_backend_record *>((*v)->format_backend);
    // A back end with machine 0 is itself generic and must not count as a specific server of the
    // machine.
    if (backend->elf_machine != 0 && backend_claims(backend, machine))
      return true;
  }
  return false;
}

} // namespace

// A back end's own claim settles it. Otherwise only a generic one, with machine 0, may accept, and
// only after the search of the target list finds no specific back end.
bool kaz_elf_machine_accepted(const elf_backend_record *backend, std::uint32_t machine)
{
  if (backend_claims(backend, machine))
    return true;
  return backend->elf_machine == 0 && !served_elsewhere(machine);
}

// Checks the identification bytes, then installs a zeroed record holding the converted header.
// Returns null on any failure; a caller passing check_version as false skips only the version
// byte.
elf_file_data *kaz_elf_start_recognition(kaz_file *file, kaz_recognition_attempt &run,
                                         bool check_version, kaz_byte_order order_wanted)
{
  const elf_size_record *sizes = elf_backend(file)->size_record;
  // Sized for the 52-byte ELF32 header; a size record with a larger header_size would overrun it.
  unsigned char external[52];
  // A file too short for a header is simply not this format, but a system error is left in place
  // so the caller sees the real cause.
  if (!kaz_read_at(file, 0, external, sizes->header_size)) {
    if (kaz_last_error() != kaz_err_system)
      kaz_record_error(kaz_err_wrong_format);
    return nullptr;
  }
  if (external[0] != 0x7f || external[1] != 'E' || external[2] != 'L' || external[3] != 'F'
      || (check_version && external[EI_VERSION] != EV_CURRENT)
      || external[EI_CLASS] != sizes->elf_class) {
    run.reject();
    return nullptr;
  }
  // The data byte is compared as raw bytes because the header conversion below reads in the
  // vector's own byte order, which makes sense only once the two agree.
  kaz_byte_order order;
  if (external[EI_DATA] == ELFDATA2LSB)
    order = kaz_byte_order::little;
  else if (external[EI_DATA] == ELFDATA2MSB)
    order = kaz_byte_order::big;
  else
    order = kaz_byte_order::unknown;
  if (order != order_wanted) {
    run.reject();
    return nullptr;
  }

  auto *data = static_cast<elf_file_data *>(kaz_pool_zalloc(file, sizeof(elf_file_data)));
  if (data == nullptr)
    return nullptr;
  if (!run.start()) {
    // The attempt has not been given the record yet, so it is released by hand here.
    kaz_pool_release(file, data);
    return nullptr;
  }
  run.release_from(data);
  file->format_data = data;
  kaz_elf32_swap_header_in(file, external, &data->header);
  return data;
}

// Returns the file's vector on success. Contents that break the format's rules end in reject,
// while failed reads and allocations end in fail.
const kaz_target_vector *kaz_elf32_object_recognizer(kaz_file *file)
{
  const auto *backend = elf_backend(file);
  const elf_size_record *sizes = backend->size_record;
  kaz_recognition_attempt run(file);
  elf_file_data *data =
      kaz_elf_start_recognition(file, run, true, file->file_vector->header_order);
  if (data == nullptr)
    return nullptr;
  elf_file_header *header = &data->header;

  if (header->e_type == ET_CORE)
    return run.reject();
  // A relocatable file is useless without a section table, whereas an executable or shared object
  // may lack one.
  if (header->e_shoff == 0 && header->e_type == ET_REL)
    return run.reject();
  // A count of 0 may mean extended numbering, so the entry size is checked here only for a nonzero
  // count and again once header 0 has supplied the real one.
  if (header->e_shnum != 0 && header->e_shentsize != sizes->shdr_size)
    return run.reject();
  if (header->e_shoff == 0 && header->e_shnum != 0)
    return run.reject();

  if (!kaz_elf_machine_accepted(backend, header->e_machine))
    return run.reject();

  if (header->e_type == ET_EXEC)
    file->file_flags |= FILE_EXECUTABLE;
  else if (header->e_type == ET_DYN)
    file->file_flags |= FILE_DYNAMIC;
  // Provisional: the section loop below clears this flag if an allocated section's address and
  // file offset do not line up by page.
  if (header->e_phnum != 0)
    file->file_flags |= FILE_DEMAND_PAGED;

  // Failure to set the architecture is tolerated for the generic back end, which has no machine of
  // its own.
  if (!kaz_assign_arch_mach(file, backend->kaz_arch, 0) && backend->elf_machine != 0)
    return run.fail();
  file->entry_address = header->e_entry;

  elf_section_header header_0{};
  // Header 0 is read alone first because it may hold the real section count, without which the
  // table cannot be sized. With 70000 sections, for example, e_shnum is 0 and sh_size of header 0
  // is 70000.
  if (header->e_shoff != 0) {
    unsigned char raw[40];
    if (!kaz_fits_in_file(file, header->e_shoff, 1, sizes->shdr_size))
      return run.reject();
    if (!kaz_read_at(file, header->e_shoff, raw, sizes->shdr_size))
      return run.fail();
    kaz_elf32_swap_shdr_in(file, raw, &header_0);
    // Extended numbering: the true values travel in header 0.
    if (header->e_shnum == 0)
      header->e_shnum = header_0.sh_size;
    if (header->e_shstrndx == SHN_XINDEX)
      header->e_shstrndx = header_0.sh_link;
    else if (!elf_is_real_index(header->e_shstrndx))
      return run.reject();
    if (header->e_shnum != 0 && header->e_shentsize != sizes->shdr_size)
      return run.reject();
    // Done before anything is allocated, so a false count cannot ask for more headers than the
    // file has room for.
    if (!kaz_fits_in_file(file, header->e_shoff, header->e_shnum, sizes->shdr_size))
      return run.reject();
    if (header->e_shstrndx != 0 && header->e_shstrndx >= header->e_shnum)
      return run.reject();
  }

  if (header->e_shnum != 0) {
    unsigned count = header->e_shnum;
    // The headers sit in one block and the slots point into it; the rest of the code reaches them
    // through the slots, by section index.
    auto *headers = static_cast<elf_section_header *>(
        kaz_pool_zalloc(file, sizeof(elf_section_header) * count));
    auto **slots = static_cast<elf_section_header **>(
        kaz_pool_zalloc(file, sizeof(elf_section_header *) * count));
    if (headers == nullptr || slots == nullptr)
      return run.fail();
    data->section_headers = slots;
    data->section_header_count = count;
    headers[0] = header_0;
    slots[0] = &headers[0];
    // Header 0 is already converted, so only the others are read: header 3 starts at byte 80 of
    // this buffer. A table holding just header 0 needs no read.
    std::vector<unsigned char> raw(static_cast<std::size_t>(count - 1) * sizes->shdr_size);
    if (!raw.empty()
        && !kaz_read_at(file, header->e_shoff + sizes->shdr_size, raw.data(), raw.size()))
      return run.fail();
    for (unsigned i = 1; i < count; i++) {
      elf_section_header *h = &headers[i];
      kaz_elf32_swap_shdr_in(file, &raw[(i - 1) * std::size_t{sizes->shdr_size}], h);
      slots[i] = h;
      // Paging from the file needs address and offset to agree modulo the page size. With pages of
      // 0x1000, address 0x8048100 fits offset 0x100 but not 0x200, which leaves 0xf00. Empty,
      // unallocated and NOBITS sections have nothing to map from the file.
      if (h->sh_size != 0 && (h->sh_flags & SHF_ALLOC) != 0 && h->sh_type != SHT_NOBITS
          && (h->sh_addr - h->sh_offset) % backend->max_page_size != 0)
        file->file_flags &= ~FILE_DEMAND_PAGED;
    }
  }

  // The offset test matters: without a section table, e_shstrndx was never checked against a
  // count. When both hold, the index is known to lie inside the table.
  bool have_names = header->e_shstrndx != 0 && header->e_shoff != 0;
  if (have_names && !kaz_elf_section_from_header(file, header->e_shstrndx))
    return run.fail();

  if (header->e_phnum != 0) {
    if (!kaz_fits_in_file(file, header->e_phoff, header->e_phnum, sizes->phdr_size))
      return run.reject();
    auto *program = static_cast<elf_program_header *>(
        kaz_pool_zalloc(file, sizeof(elf_program_header) * header->e_phnum));
    if (program == nullptr)
      return run.fail();
    std::vector<unsigned char> raw(std::size_t{header->e_phnum} * sizes->phdr_size);
    if (!kaz_read_at(file, header->e_phoff, raw.data(), raw.size()))
      return run.fail();
    for (unsigned i = 0; i < header->e_phnum; i++)
      kaz_elf32_swap_phdr_in(file, &raw[i * std::size_t{sizes->phdr_size}], &program[i]);
    // Stored only when every entry is converted, and before the section loop below, so the record
    // already holds the program headers when the remaining sections are made.
    data->program_headers = program;
  }

  // Without a name table no sections are made, yet the file is still accepted with its headers
  // alone.
  if (have_names) {
    if (kaz_elf_string_section(file, header->e_shstrndx) == nullptr)
      return run.fail();
    for (unsigned i = 1; i < data->section_header_count; i++)
      if (!kaz_elf_section_from_header(file, i))
        return run.fail();
  }

  if (backend->object_hook != nullptr && !backend->object_hook(file))
    return run.reject();
  // Fetched again because the hook has had the file in its hands; the loop below uses whatever
  // record the file holds now.
  data = elf_data(file);

  // A relocation section against a debugging section is debugging too.
  for (unsigned i = 1; i < data->section_header_count; i++) {
    const elf_section_header *h = data->section_headers[i];
    // For relocation sections sh_info is the index of the section they apply to; 0 means there is
    // no single target.
    if ((h->sh_type != SHT_REL && h->sh_type != SHT_RELA) || h->sh_info == 0)
      continue;
    kaz_section *target = kaz_elf_section_of_index(file, h->sh_info);
    kaz_section *relocs = kaz_elf_section_of_index(file, i);
    if (target != nullptr && relocs != nullptr && (target->section_flags & SECTION_DEBUG_INFO) != 0)
      relocs->section_flags |= SECTION_DEBUG_INFO;
  }

  // Must stay the last step, after everything that can still reject the file.
  run.keep();
  return file->file_vector;
}

// Gives the file an empty, zeroed record instead of one filled from its bytes. False means the
// file was refused or memory ran out.
bool kaz_elf_make_object(kaz_file *file)
{
  // A record the library did not make has nowhere to keep format data.
  if (file->file_pool == nullptr)
    return kaz_stub_refuse(file);
  void *data = kaz_pool_zalloc(file, sizeof(elf_file_data));
  if (data == nullptr)
    return false;
  file->format_data = data;
  return true;
}

// The buffer must hold at least 9 bytes, eight digits and the terminator: 0x1234 becomes
// "00001234".
void kaz_elf_format_vma(kaz_file *, char *buffer, kaz_vma value)
{
  std::snprintf(buffer, 9, "%08lx", static_cast<unsigned long>(value));
}

void kaz_elf_print_vma(kaz_file *, std::FILE *stream, kaz_vma value)
{
  std::fprintf(stream, "%08lx", static_cast<unsigned long>(value));
}

namespace {

// Every hook not set here is null.
constexpr elf_backend_record make_backend()
{
  elf_backend_record r{};
  r.kaz_arch = kaz_arch_unknown;
  r.elf_machine = EM_NONE;
  // Any number modulo 1 is 0, so the alignment test in the recognizer never clears the paging flag
  // for this back end. It must not be 0, since that test divides by it.
  r.max_page_size = 1;
  r.rela_to_howto = kaz_elf_generic_rela_to_howto;
  r.rel_to_howto = kaz_elf_generic_rel_to_howto;
  r.object_hook = nullptr;
  r.reloc_class = kaz_elf_reloc_class_normal;
  r.copy_indirect_symbol = kaz_elf_copy_indirect_symbol;
  r.hide_symbol = kaz_elf_hide_symbol;
  r.format_vma = kaz_elf_format_vma;
  r.print_vma = kaz_elf_print_vma;
  r.size_record = &kaz_elf32_size_record;
  r.backend_flags = 0x61018;
  return r;
}

} // namespace

// Built at compile time, so it is ready before any dynamic initialisation that might refer to it.
constinit const elf_backend_record kaz_elf32_generic_backend = make_backend();
