// Minimal symbols from the export table of a portable-executable image,
// for the COFF symbol reader to add while it collects minimal symbols.
#pragma once

struct objfile;

// 0 for ".text", 1 for ".data", 2 for ".bss", -1 for any other name.
int pe_section_slot(const char *name);
// Adds "DLL!name" and "name" for every export of FILE's image that lies in
// its text, data or bss; files of any other vector than "pe-i386" and
// "pei-i386" are left alone.
void load_pe_exports(objfile *file);
