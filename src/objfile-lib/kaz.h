// The object-file library's public interface: one include for the open-file
// record, I/O and reports, the target vectors and recognition, sections,
// symbols, relocations, archives, the link model and the generic linker, architectures, byte order
// and the library's hash and string tables.
#pragma once

#include "objfile-lib/generic_link.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_archive.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_dwarf_lines.h"
#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_tables.h"
#include "objfile-lib/kaz_target.h"
