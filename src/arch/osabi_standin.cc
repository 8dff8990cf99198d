// The OS ABI services the registry needs before the OS ABI registry
// exists: the printable names, a look-up that knows no sniffers, and a
// handler step that finds no handlers.

#include "arch/arch.h"

namespace {

constexpr const char *osabi_names[] = {
    "none",        "SVR4",        "ZUB/Mevo",      "Solaris",    "OSF/1",       "ZUB/Linux",
    "FreeBSD a.out", "FreeBSD ELF", "NetBSD a.out", "NetBSD ELF", "Windows CE",  "DJGPP",
    "NetWare",     "Irix",        "LynxOS",        "Interix",    "HP/UX ELF",   "HP/UX SOM",
    "ARM EABI v1", "ARM EABI v2", "ARM APCS",      "QNX Neutrino", "<invalid>"};

}  // namespace

const char *osabi_printable_name(int osabi)
{
  unsigned number = static_cast<unsigned>(osabi);
  return number < 22 ? osabi_names[number] : osabi_names[22];
}

int wyrarch_lookup_osabi(kaz_file *file)
{
  // No sniffer is registered yet: a file's OS ABI is unknown (0).
  return file == nullptr ? -1 : 0;
}

void apply_osabi_handler(arch_selection_info, wyrarch *)
{
}
