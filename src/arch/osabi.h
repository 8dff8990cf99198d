// OS ABIs: the third coordinate of an architecture vector.  Handlers adjust
// a new vector for one OS ABI of one architecture; sniffers tell the OS ABI
// of an object file; the "osabi" setting lets the user fix it.
#pragma once

#include "arch/arch.h"

#include "objfile-lib/kaz_target.h"

#include <cstdint>

struct kaz_section;

// The OS ABI numbers; 0 means unknown and osabi_invalid is the first
// number that names none.
enum osabi_id : int {
  osabi_none = 0,
  osabi_svr4 = 1,
  osabi_zub_mevo = 2,
  osabi_solaris = 3,
  osabi_osf1 = 4,
  osabi_zub_linux = 5,
  osabi_freebsd_aout = 6,
  osabi_freebsd_elf = 7,
  osabi_netbsd_aout = 8,
  osabi_netbsd_elf = 9,
  osabi_wince = 10,
  osabi_djgpp = 11,
  osabi_netware = 12,
  osabi_irix = 13,
  osabi_lynxos = 14,
  osabi_interix = 15,
  osabi_hpux_elf = 16,
  osabi_hpux_som = 17,
  osabi_arm_eabi_v1 = 18,
  osabi_arm_eabi_v2 = 19,
  osabi_arm_apcs = 20,
  osabi_qnx_neutrino = 21,
  osabi_invalid = 22,
};

using osabi_init_ftype = void(arch_selection_info info, wyrarch *arch);
// An osabi_id, 0 when the sniffer cannot tell.
using osabi_sniffer_ftype = int(kaz_file *file);

// A handler for (ARCH_CODE, MACHINE) and OSABI; its name joins the words of
// the "osabi" setting.  OS ABI 0, a duplicate or an unknown architecture is
// an internal error.
void wyrarch_register_osabi(std::uint32_t arch_code, std::uint32_t machine, int osabi,
                            osabi_init_ftype *init);
// A sniffer for files of FLAVOUR and architecture ARCH_CODE (0: every
// architecture).  Architecture-specific answers beat generic ones.
void add_osabi_sniffer(std::uint32_t arch_code, kaz_format_family flavour,
                       osabi_sniffer_ftype *sniffer);

// The generic ELF sniffer: EI_OSABI, the ABI-tag notes, the padding.
int elf_ident_osabi_sniffer(kaz_file *file);
// RESULT points at an int: a matching note section overwrites it.
void generic_elf_osabi_sniff_abi_tag_sections(kaz_file *file, kaz_section *section, void *result);

// 0 automatic, 2 chosen by the user (user_osabi_value).
extern int user_osabi_mode;
extern int user_osabi_value;
// The words of the "osabi" setting, null-terminated.
const char *const *osabi_choice_names();
