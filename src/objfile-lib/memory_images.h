// The operations of the memory-image formats (raw binary, S-records, Intel
// hex, Tektronix hex) that their vector files put into the vector slots.
// Everything else about these formats is private to their own files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "objfile-lib/kaz_file.h"

struct kaz_section;
struct kaz_symbol;
struct kaz_target_vector;

// Raw binary.
const kaz_target_vector *kaz_binary_recognize(kaz_file *file);
bool kaz_binary_read_contents(kaz_file *file, kaz_section *section, void *buffer,
                              std::size_t offset, std::size_t count);
long kaz_binary_symtab_space(kaz_file *file);
// "_binary_<file name>_<suffix>" with every character but letters and
// digits turned into '_'; from the pool ("" when memory runs out).
const char *kaz_binary_symbol_name(kaz_file *file, const char *suffix);
long kaz_binary_read_symtab(kaz_file *file, kaz_symbol **array);
bool kaz_binary_store_contents(kaz_file *file, kaz_section *section, const void *data,
                               std::size_t offset, std::size_t count);

// S-records: "srec" and "symbolsrec".
bool kaz_srec_new(kaz_file *file);
const kaz_target_vector *kaz_srec_recognize(kaz_file *file);
const kaz_target_vector *kaz_symbolsrec_recognize(kaz_file *file);
bool kaz_srec_read_contents(kaz_file *file, kaz_section *section, void *buffer,
                            std::size_t offset, std::size_t count);
bool kaz_srec_set_arch(kaz_file *file, std::uint32_t arch, std::uint32_t machine);
bool kaz_srec_store_contents(kaz_file *file, kaz_section *section, const void *data,
                             std::size_t offset, std::size_t count);
bool kaz_srec_write_contents(kaz_file *file);
bool kaz_symbolsrec_write_contents(kaz_file *file);
long kaz_srec_symtab_space(kaz_file *file);
long kaz_srec_read_symtab(kaz_file *file, kaz_symbol **array);
void kaz_srec_dump_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style);

// Intel hex.
bool kaz_ihex_new(kaz_file *file);
const kaz_target_vector *kaz_ihex_recognize(kaz_file *file);
bool kaz_ihex_read_contents(kaz_file *file, kaz_section *section, void *buffer,
                            std::size_t offset, std::size_t count);
bool kaz_ihex_store_contents(kaz_file *file, kaz_section *section, const void *data,
                             std::size_t offset, std::size_t count);
bool kaz_ihex_write_contents(kaz_file *file);
bool kaz_ihex_set_arch(kaz_file *file, std::uint32_t arch, std::uint32_t machine);

// Tektronix extended hex.
bool kaz_tekhex_new(kaz_file *file);
const kaz_target_vector *kaz_tekhex_recognize(kaz_file *file);
bool kaz_tekhex_read_contents(kaz_file *file, kaz_section *section, void *buffer,
                              std::size_t offset, std::size_t count);
bool kaz_tekhex_store_contents(kaz_file *file, kaz_section *section, const void *data,
                               std::size_t offset, std::size_t count);
bool tekhex_write_object_contents(kaz_file *file);
long kaz_tekhex_symtab_space(kaz_file *file);
long kaz_tekhex_read_symtab(kaz_file *file, kaz_symbol **array);
kaz_symbol *kaz_tekhex_new_symbol(kaz_file *file);
void kaz_tekhex_dump_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style);
