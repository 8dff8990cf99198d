// The object-file library's public interface: one include for the open-file
// record, I/O and reports, the target vectors and recognition, sections,
// architectures, byte order and the library's hash and string tables.
#pragma once

#include "objfile-lib/kaz_file.h"
