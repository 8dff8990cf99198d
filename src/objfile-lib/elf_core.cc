// ELF core files: recognised by their program headers alone, each segment
// becomes a section named after its type, and the note segments are walked
// for the process status and information (signal, process, thread,
// program and command) and the register sets, which become sections named
// per thread.  Also the writers of notes and the program-header queries.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/recognition_attempt.h"

namespace {

// The one segment type whose bytes are also walked: kaz_elf_section_from_segment makes its section
// first and then hands the range to kaz_elf_read_notes.
constexpr std::uint32_t PT_NOTE_TYPE = 4;
constexpr std::uint32_t PF_X = 0x1;
constexpr std::uint32_t PF_W = 0x2;
constexpr std::uint32_t NT_PRSTATUS = 1;
constexpr std::uint32_t NT_FPREGSET = 2;
constexpr std::uint32_t NT_PRPSINFO = 3;
constexpr std::uint32_t NT_PSINFO = 13;
// Accepted only together with the owner name "LINUX"; generic_note passes over the same number
// under another name.
constexpr std::uint32_t NT_PRXFPREG = 0x46e62b7f;

// The thread number the QNX status notes set for the register notes after
// them.
long qnx_thread = 0;

// Indexed directly by p_type, so the bound in kaz_elf_section_from_segment has to stay at the last
// index here, 6.
const char *const segment_type_names[] = {"null", "load", "dynamic", "interp",
                                          "note", "shlib", "phdr"};

// Rounds up to a multiple of 4, so 5 gives 8. From 0xfffffffd on, adding 3 would wrap to 0 and
// make a huge size look empty, so the result sticks at the maximum instead.
std::uint32_t round4(std::uint32_t size)
{
  return size >= 0xfffffffd ? 0xffffffff : (size + 3) & ~std::uint32_t{3};
}

// A prefix test, so "NetBSD-CORE@12" counts as "NetBSD-CORE". The size is compared first because
// the name in a note may be shorter than the prefix and need not end in a null.
bool name_is(const elf_note &note, const char *prefix)
{
  std::size_t length = std::strlen(prefix);
  return note.name_size >= length && std::memcmp(note.name, prefix, length) == 0;
}

// A word of the descriptor at OFFSET, when the descriptor holds it.
bool descriptor_word(kaz_file *file, const elf_note &note, std::uint32_t offset, int *out)
{
  // A short descriptor leaves OUT untouched, so callers that ignore the answer keep the value from
  // an earlier note. A word at offset 80 needs at least 84 bytes.
  if (note.descriptor_size < offset + 4)
    return false;
  *out = static_cast<int>(file->file_vector->load32(note.descriptor + offset));
  return true;
}

// Passes the file position, not the pointer into the walker's buffer, because that buffer is gone
// once the walk ends. The section name carries the thread number made from the pid and lwpid
// recorded so far: pid 5 and lwpid 2 give 5 + (2 << 16) = 131077, hence ".reg2/131077". A note
// that sets those fields must therefore come before the register notes it covers.
bool register_section_of(kaz_file *file, const elf_note &note, const char *name)
{
  return kaz_elf_make_register_section(file, name, note.descriptor_size,
                                       note.descriptor_position);
}

// A back end's hook: a false answer after which an error is recorded (a
// register set seen twice, memory run out) stops the walk; one that only
// means the note is not understood is passed over.
bool run_hook(kaz_file *file, bool (*hook)(kaz_file *, const elf_note *), const elf_note &note)
{
  // A back end without this hook simply skips the note.
  if (hook == nullptr)
    return true;
  // The error is cleared first so that the test after the hook sees only what this hook recorded;
  // an older error would turn a note not understood into a failed walk.
  kaz_record_error(kaz_err_none);
  if (hook(file, &note))
    return true;
  return kaz_last_error() == kaz_err_none;
}

bool generic_note(kaz_file *file, const elf_note &note)
{
  const elf_backend_record *backend = elf_backend(file);
  switch (note.type) {
  case NT_PRSTATUS:
    return run_hook(file, backend->read_prstatus_note, note);
  case NT_FPREGSET:
    return register_section_of(file, note, ".reg2");
  case NT_PRPSINFO:
  case NT_PSINFO:
    return run_hook(file, backend->read_psinfo_note, note);
  case NT_PRXFPREG:
    // The size 6 counts the terminating null, which the comparison covers too, so a longer name
    // that merely starts with "LINUX" does not match.
    if (note.name_size == 6 && std::memcmp(note.name, "LINUX", 6) == 0)
      return register_section_of(file, note, ".reg-xfp");
    return true;
  default:
    return true;
  }
}

bool netbsd_note(kaz_file *file, const elf_note &note)
{
  elf_file_data *data = elf_data(file);
  // The search is bounded by name_size, not by a null. A name without '@' keeps the lwpid set by
  // an earlier note.
  const char *at = static_cast<const char *>(std::memchr(note.name, '@', note.name_size));
  if (at != nullptr) {
    int lwp = 0;
    // Reads decimal digits up to the first other character or the end of the name: "@12" goes 0,
    // 1, 12. This has to happen before a register section is made below, since the section name
    // includes the lwpid.
    for (const char *p = at + 1; p < note.name + note.name_size && *p >= '0' && *p <= '9'; p++)
      lwp = lwp * 10 + (*p - '0');
    data->core_lwpid = lwp;
  }
  // The process information note: signal at byte 8, pid at 80, command text from 124. A short
  // descriptor fills in just the fields it reaches and is not an error.
  if (note.type == 1) {
    descriptor_word(file, note, 8, &data->core_signal);
    descriptor_word(file, note, 80, &data->core_pid);
    if (note.descriptor_size > 124) {
      // The copy stops at the descriptor's end or after 31 characters, whichever is nearer, and
      // earlier at a null. A descriptor of 140 bytes leaves 16 characters of room; one of 200
      // leaves 76, cut to 31.
      std::uint32_t room = note.descriptor_size - 124;
      data->core_command = kaz_elf_copy_text(file, note.descriptor + 124, room < 31 ? room : 31);
      if (data->core_command == nullptr)
        return false;
    }
    return true;
  }
  // Types below 32 other than 1 carry nothing used here and are passed over.
  if (note.type < 32)
    return true;
  std::uint32_t arch = kaz_arch_number(file);
  // The register note types depend on the architecture number: for 7 and 33 they are 32 for ".reg"
  // and 34 for ".reg2", for the rest 33 and 35.
  std::uint32_t m = arch == 7 || arch == 33 ? 34 : 35;
  if (note.type == m - 2)
    return register_section_of(file, note, ".reg");
  if (note.type == m)
    return register_section_of(file, note, ".reg2");
  return true;
}

bool qnx_note(kaz_file *file, const elf_note &note)
{
  elf_file_data *data = elf_data(file);
  switch (note.type) {
  case 7:
    return register_section_of(file, note, ".qnx_core_info");
  case 8: {
    descriptor_word(file, note, 0, &data->core_pid);
    descriptor_word(file, note, 4, &data->core_lwpid);
    // The signal is a halfword at byte 14, so the descriptor must reach byte 16; otherwise the
    // earlier signal stands.
    if (note.descriptor_size >= 16)
      data->core_signal = file->file_vector->load16(note.descriptor + 14);
    qnx_thread = data->core_lwpid;
    // A local buffer is enough for the name, because kaz_elf_make_named_register_section copies it
    // into the file's pool.
    char name[64];
    std::snprintf(name, sizeof name, ".qnx_core_status/%ld", qnx_thread);
    return kaz_elf_make_named_register_section(file, name, ".qnx_core_status",
                                               note.descriptor_size, note.descriptor_position);
  }
  case 9: {
    char name[64];
    std::snprintf(name, sizeof name, ".reg/%ld", qnx_thread);
    return kaz_elf_make_named_register_section(file, name, ".reg", note.descriptor_size,
                                               note.descriptor_position);
  }
  case 10:
    return register_section_of(file, note, ".reg2");
  default:
    return true;
  }
}

kaz_section *segment_section(kaz_file *file, const char *type_name, unsigned index,
                             const char *suffix)
{
  char text[64];
  // The index keeps names apart when several segments share a type: a split load segment 2 becomes
  // "load2a" and "load2b".
  std::snprintf(text, sizeof text, "%s%u%s", type_name, index, suffix);
  std::size_t length = std::strlen(text) + 1;
  // The name is moved from the stack into the file's pool, so it can outlive this call.
  auto *name = static_cast<char *>(kaz_pool_alloc(file, length));
  if (name == nullptr)
    return nullptr;
  std::memcpy(name, text, length);
  return kaz_make_new_section(file, name);
}

} // namespace

bool kaz_elf_make_core(kaz_file *file) { return kaz_elf_make_object(file); }

bool kaz_elf_make_segment_section(kaz_file *file, const elf_program_header *header,
                                  unsigned index, const char *type_name)
{
  // Split when memory extends past the file bytes: p_filesz 0x1000 and p_memsz 0x3000 give part
  // "a" of 0x1000 bytes with contents and part "b" of 0x2000 without.
  bool split = header->p_memsz != 0 && header->p_filesz != 0 && header->p_memsz > header->p_filesz;
  // A segment with memory but no file bytes (a page the dumper left out)
  // still covers its memory size, as a section without contents.
  bool memory_only = header->p_filesz == 0 && header->p_memsz != 0;
  bool load = header->p_type == PT_LOAD;
  // The flags of the part of the segment that lies in memory only.
  std::uint32_t memory_flags = 0;
  // Only load segments occupy memory in the section's sense; a note segment gets neither the
  // allocation nor the code flag, whatever its p_flags say.
  if (load) {
    memory_flags |= SECTION_ALLOC;
    if ((header->p_flags & PF_X) != 0)
      memory_flags |= SECTION_CODE;
  }
  if ((header->p_flags & PF_W) == 0)
    memory_flags |= SECTION_READONLY;

  kaz_section *first = segment_section(file, type_name, index, split ? "a" : "");
  if (first == nullptr)
    return false;
  first->section_vma = header->p_vaddr;
  first->section_lma = header->p_paddr;
  first->contents_pos = header->p_offset;
  // Returns before SECTION_HAS_CONTENTS is set, so nobody takes p_offset for the place of real
  // bytes.
  if (memory_only) {
    first->stored_size = first->final_size = header->p_memsz;
    first->section_flags = memory_flags;
    return true;
  }
  first->stored_size = first->final_size = header->p_filesz;
  first->section_flags = memory_flags | SECTION_HAS_CONTENTS;
  if (load)
    first->section_flags |= SECTION_LOAD;
  if (!split)
    return true;
  kaz_section *second = segment_section(file, type_name, index, "b");
  if (second == nullptr)
    return false;
  // The second part starts where the file bytes end: with p_vaddr 0x8000 and p_filesz 0x1000 it
  // lies at 0x9000. It gets no contents position, as its flags promise no contents.
  second->section_vma = header->p_vaddr + header->p_filesz;
  second->section_lma = header->p_paddr + header->p_filesz;
  second->stored_size = second->final_size = header->p_memsz - header->p_filesz;
  second->section_flags = memory_flags;
  return true;
}

bool kaz_elf_section_from_segment(kaz_file *file, const elf_program_header *header,
                                  unsigned index)
{
  // Types above 6 have no entry in the name table and fall through to the plain name "segment"
  // plus the index.
  if (header->p_type <= 6) {
    if (!kaz_elf_make_segment_section(file, header, index, segment_type_names[header->p_type]))
      return false;
    if (header->p_type == PT_NOTE_TYPE)
      return kaz_elf_read_notes(file, header->p_offset, header->p_filesz);
    return true;
  }
  return kaz_elf_make_segment_section(file, header, index, "segment");
}

bool kaz_elf_read_notes(kaz_file *file, std::uint32_t offset, std::uint32_t size)
{
  if (size == 0)
    return true;
  // A segment the file cannot hold fails as its short read would, before
  // room for it is taken.
  if (!kaz_fits_in_file(file, offset, 1, size)) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }
  // The notes point into this buffer, so a handler that wants to keep something must copy it, as
  // kaz_elf_copy_text does, or remember its file position.
  std::vector<unsigned char> buffer(size);
  if (!kaz_read_at(file, offset, buffer.data(), size))
    return false;
  const unsigned char *start = buffer.data();
  std::size_t at = 0;
  const kaz_target_vector *v = file->file_vector;
  while (at < size) {
    // A note must hold its header, its name and its descriptor; one that
    // runs past the segment ends the walk as the file's truncation.
    if (size - at < 12) {
      kaz_record_error(kaz_err_truncated);
      return false;
    }
    elf_note note{};
    note.name_size = v->load32(start + at);
    note.descriptor_size = v->load32(start + at + 4);
    note.type = v->load32(start + at + 8);
    // The offsets are 64 bits wide so that sizes near 4 GiB cannot wrap past the check below. For
    // a note at 0 with a name of 5 bytes and a descriptor of 6, the name is at 12, the descriptor
    // at 20 and the next note at 28.
    std::uint64_t name_at = at + 12;
    std::uint64_t descriptor_at = name_at + round4(note.name_size);
    std::uint64_t next = descriptor_at + round4(note.descriptor_size);
    // The descriptor is checked by its unpadded size, so the last note of a segment may lack its
    // trailing padding.
    if (name_at + note.name_size > size || descriptor_at + note.descriptor_size > size) {
      kaz_record_error(kaz_err_truncated);
      return false;
    }
    note.name = reinterpret_cast<const char *>(start + name_at);
    note.descriptor = start + descriptor_at;
    note.descriptor_position = static_cast<long>(offset + descriptor_at);
    bool ok;
    if (name_is(note, "NetBSD-CORE"))
      ok = netbsd_note(file, note);
    else if (name_is(note, "QNX"))
      ok = qnx_note(file, note);
    else
      ok = generic_note(file, note);
    if (!ok)
      return false;
    // Tested before the cast: missing padding can put the next offset past the end, and a 32-bit
    // size_t could not hold the largest values.
    if (next >= size)
      break;
    at = static_cast<std::size_t>(next);
  }
  return true;
}

const kaz_target_vector *kaz_elf32_core_recognizer(kaz_file *file)
{
  const auto *backend = elf_backend(file);
  const elf_size_record *sizes = backend->size_record;
  kaz_recognition_attempt run(file);
  elf_file_data *data = kaz_elf_start_recognition(file, run, false, file->file_vector->data_order);
  if (data == nullptr)
    return nullptr;
  elf_file_header *header = &data->header;
  // Two ways out from here on: reject says the file is not of this format, fail says it looked
  // right but an error stopped the reading.
  if (!kaz_elf_machine_accepted(backend, header->e_machine))
    return run.reject();
  if (header->e_phoff == 0 || header->e_type != ET_CORE || header->e_phentsize != sizes->phdr_size)
    return run.reject();
  if (!kaz_fits_in_file(file, header->e_phoff, header->e_phnum, sizes->phdr_size)) {
    kaz_record_error(kaz_err_truncated);
    return run.fail();
  }
  // One header more than e_phnum keeps the request above zero bytes for a core without program
  // headers.
  auto *program = static_cast<elf_program_header *>(
      kaz_pool_zalloc(file, sizeof(elf_program_header) * (header->e_phnum + 1)));
  if (program == nullptr)
    return run.fail();
  std::vector<unsigned char> raw(std::size_t{header->e_phnum} * sizes->phdr_size);
  if (!raw.empty() && !kaz_read_at(file, header->e_phoff, raw.data(), raw.size()))
    return run.fail();
  for (unsigned i = 0; i < header->e_phnum; i++)
    kaz_elf32_swap_phdr_in(file, &raw[i * std::size_t{sizes->phdr_size}], &program[i]);
  data->program_headers = program;
  // An architecture that cannot be set is fatal only to a back end that names a machine; one whose
  // elf_machine is 0 goes on without it.
  if (!kaz_assign_arch_mach(file, backend->kaz_arch, 0) && backend->elf_machine != 0)
    return run.fail();
  for (unsigned i = 0; i < header->e_phnum; i++)
    if (!kaz_elf_section_from_segment(file, &program[i], i))
      return run.fail();
  file->entry_address = header->e_entry;
  // The hook runs last, when the sections, the note data and the entry address are in place for it
  // to look at.
  if (backend->object_hook != nullptr && !backend->object_hook(file))
    return run.reject();
  run.keep();
  return file->file_vector;
}

const char *kaz_elf_core_command(kaz_file *file) { return elf_data(file)->core_command; }

int kaz_elf_core_signal(kaz_file *file) { return elf_data(file)->core_signal; }

bool kaz_elf_core_matches_executable(kaz_file *core, kaz_file *executable)
{
  // Files of different vectors cannot match; the error names the format,
  // not a stale system-call text.
  if (core->file_vector != executable->file_vector) {
    kaz_record_error(kaz_err_wrong_format);
    return false;
  }
  const char *program = elf_data(core)->core_program;
  // Without a recorded program name there is nothing to contradict the match, so it is accepted.
  if (program == nullptr)
    return true;
  // Only the last path component is compared, so "/bin/ls" matches a core whose program is "ls".
  const char *name = executable->file_name;
  if (const char *slash = std::strrchr(name, '/'))
    name = slash + 1;
  return std::strcmp(program, name) == 0;
}

// Appends one note to a malloc'd buffer and returns its new address, moving SIZE forward. BUFFER
// may be null with a size of 0 for the first note. On failure the old buffer is already freed and
// SIZE is unchanged, so the caller must not use or free its old pointer.
unsigned char *kaz_elf_write_note(kaz_file *file, unsigned char *buffer, std::size_t *size,
                                  const char *name, std::uint32_t type, const void *descriptor,
                                  std::uint32_t descriptor_size)
{
  // The recorded size counts the terminating null but not the padding: "CORE" is stored as 5 and
  // takes 8 bytes. A null name takes none.
  std::uint32_t name_size = name != nullptr ? static_cast<std::uint32_t>(std::strlen(name) + 1) : 0;
  std::uint32_t padded = (name_size + 3) & ~std::uint32_t{3};
  std::size_t grown = *size + 12 + padded + descriptor_size;
  auto *bigger = static_cast<unsigned char *>(std::realloc(buffer, grown));
  if (bigger == nullptr) {
    kaz_record_error(kaz_err_no_memory);
    std::free(buffer);
    return nullptr;
  }
  unsigned char *p = bigger + *size;
  const kaz_target_vector *v = file->file_vector;
  v->store32(name_size, p);
  v->store32(descriptor_size, p + 4);
  v->store32(type, p + 8);
  // Clears the padding as well, since realloc leaves the added bytes undefined.
  std::memset(p + 12, 0, padded);
  if (name != nullptr)
    std::memcpy(p + 12, name, name_size);
  if (descriptor_size != 0)
    std::memcpy(p + 12 + padded, descriptor, descriptor_size);
  *size = grown;
  return bigger;
}

unsigned char *kaz_elf_write_xfp_note(kaz_file *file, unsigned char *buffer, std::size_t *size,
                                      const void *registers, std::uint32_t length)
{
  // The owner "LINUX" together with this type is what generic_note requires to make ".reg-xfp"
  // from the note.
  return kaz_elf_write_note(file, buffer, size, "LINUX", NT_PRXFPREG, registers, length);
}

unsigned char *kaz_elf_write_fp_note(kaz_file *file, unsigned char *buffer, std::size_t *size,
                                     const void *registers, std::uint32_t length)
{
  // "CORE" matches neither special owner in kaz_elf_read_notes, so such a note reaches
  // generic_note and becomes ".reg2".
  return kaz_elf_write_note(file, buffer, size, "CORE", NT_FPREGSET, registers, length);
}

long kaz_elf_phdr_space(kaz_file *file)
{
  if (!elf_is_elf_file(file) || file->format_data == nullptr) {
    kaz_record_error(kaz_err_wrong_format);
    return -1;
  }
  // Counts 32 bytes for each header, so three headers give 96. A file with none gives 0, distinct
  // from the -1 of an error.
  return static_cast<long>(elf_header(file)->e_phnum) * 32;
}

// Returns the number of headers copied, or -1. BUFFER must have room for all of them, as no size
// is passed to check against.
int kaz_elf_copy_phdrs(kaz_file *file, void *buffer)
{
  if (!elf_is_elf_file(file) || file->format_data == nullptr) {
    kaz_record_error(kaz_err_wrong_format);
    return -1;
  }
  unsigned count = elf_header(file)->e_phnum;
  if (count != 0)
    std::memcpy(buffer, elf_data(file)->program_headers, sizeof(elf_program_header) * count);
  return static_cast<int>(count);
}
